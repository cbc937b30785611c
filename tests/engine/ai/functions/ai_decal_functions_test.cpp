// The decal functions through the typed call, read back from the decal
// manager's own templates and rows on the headless device.
#include "engine/ai/functions/ai_decal_functions.h"

#include "engine/effects/env_decal_manager.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/world/gao_object.h"
#include "tests/engine/ai/functions/ai_device_fixture.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/world/gao_test_object.h"

#include <new>
#include <vector>

namespace kova_test {
namespace {

using C = EngineCall;

// An object of the store with a visual record in the Trov arena.
struct VisualObject {
    GAO_st_GameObject* m_pstObject;
    GAO_st_Visual m_stVisual;
};

class DecalFunctions : public EngineCallTest {
protected:
    void SetUp() override
    {
        EngineCallTest::SetUp();
        m_Device.Make();
        m_pTexture = TEX_fn_pstCreateEmptyTexture();
        m_pTexture->m_uwRefCount = 1;
        m_pMaterial = MAT_fn_pstCreateMaterial(1);
        MAT_fn_cSetLayerTexture(m_pTexture, &m_pMaterial->m_pstLayers[0], 0, 0, 0, 0, 1);
        m_pBare = MAT_fn_pstCreateMaterial(0);
        m = ENV_fn_pstCreateDecalManager();
        ASSERT_NE(m, nullptr);
    }
    void TearDown() override
    {
        ENV_fn_vFreeDecalManager(m);
        for (VisualObject* o : m_Objects) {
            FreeStoreObject(o->m_pstObject);
            o->~VisualObject();
            ENG_fn_vAlignedFree16(o);
        }
        MAT_fn_lReleaseMaterial(m_pBare);
        MAT_fn_lReleaseMaterial(m_pMaterial);
        TEX_fn_vReleaseTexture(m_pTexture);
        m_Device.Undo();
        EngineCallTest::TearDown();
    }
    GAO_st_GameObject* NewObject()
    {
        auto* o = new (ENG_fn_pAlignedAlloc16(sizeof(VisualObject))) VisualObject{};
        m_Objects.push_back(o);
        GAO_fn_vInitVisual(&o->m_stVisual);
        o->m_pstObject = NewStoreObject();
        o->m_pstObject->m_ulIdentityFlags = GAO_C_ulVisual;
        o->m_pstObject->m_pstVisual = &o->m_stVisual;
        return o->m_pstObject;
    }
    s32 Template(f32 fSize = 1.0f)
    {
        return Run(2607, {C::Cell(m_pMaterial), C::Float(fSize), 0, C::Float(10.0f), C::Float(1.0f), 0}).Int();
    }
    // A row of the template on the object: a new group unless it joins the last one.
    s32 Row(GAO_st_GameObject* o, s32 lTemplate, u8 ucKind, bool bNewGroup = true)
    {
        return ENV_fn_lAllocDecalRow(m, o->m_pstVisual, lTemplate, bNewGroup ? 1 : 0, ucKind);
    }
    bool Live(s32 lRow) const { return ENV_fn_pstGetDecalRow(m, lRow)->m_pstOwner != nullptr; }
    CallResult Run(u16 uwId, const std::vector<u32>& cells) { return Call()(uwId, AI_C_ucKindWord, cells); }

    HeadlessTextures m_Device;
    ENV_st_DecalManager* m = nullptr;
    TEX_st_Texture* m_pTexture = nullptr;
    MAT_st_Material* m_pMaterial = nullptr;
    MAT_st_Material* m_pBare = nullptr;
    std::vector<VisualObject*> m_Objects;
};

TEST_F(DecalFunctions, TemplatesAreSharedByEqualParameters)
{
    const s32 a = Template(1.0f);
    EXPECT_GE(a, 0);
    EXPECT_EQ(Template(1.0f), a);
    const s32 b = Template(2.0f);
    EXPECT_NE(b, a);
    EXPECT_EQ(m->m_stTypes.m_ulCount, 2u);
    EXPECT_EQ(ENV_fn_pstGetDecalType(m, b)->m_fSize, 2.0f);

    EXPECT_EQ(Run(2607, {C::Cell(m_pBare), C::Float(1.0f), 0, C::Float(10.0f), C::Float(1.0f), 0}).Int(), -1)
        << "a material without layers names no template";
    Run(2601, {});
    EXPECT_EQ(m->m_stTypes.m_ulCount, 0u);
}

TEST_F(DecalFunctions, SuspendedDecalsStayAndAgeOnlyAfterTheResume)
{
    GAO_st_GameObject* o = NewObject();
    const s32 r = Row(o, Template(), 0);
    const f32 fLife = ENV_fn_pstGetDecalRow(m, r)->m_fLife;
    Run(2602, {0, C::Bool(true)});
    EXPECT_TRUE(m->m_bFrozen);
    const s32 lBuffer = m->m_lCurrentBuffer;
    ENV_fn_vBuildDecalGeometry(1.0f);
    EXPECT_TRUE(Live(r));
    EXPECT_EQ(ENV_fn_pstGetDecalRow(m, r)->m_fLife, fLife);
    EXPECT_EQ(m->m_lCurrentBuffer, lBuffer) << "nothing was rebuilt";

    Run(2602, {0, C::Bool(false)});
    ENV_fn_vBuildDecalGeometry(1.0f);
    EXPECT_NE(m->m_lCurrentBuffer, lBuffer);
    EXPECT_LT(ENV_fn_pstGetDecalRow(m, r)->m_fLife, fLife);
}

TEST_F(DecalFunctions, RemovalByGroupKindAndObject)
{
    const s32 t = Template();
    struct Case {
        const char* szWhat;
        u16 uwId;
        bool bKeptFirst, bKeptSecond, bKeptOther;
    };
    // Each case: the object has a row of kind 1, then a row of kind 2 in the
    // same group made later (so first in its chain), and another object a
    // row of kind 1 of its own group.
    const Case cases[] = {
        {"2603 removes the group everywhere", 2603, false, false, true},
        {"2604 removes every row", 2604, false, false, false},
        {"2608 removes the object's rows", 2608, false, false, true},
        {"2609 removes the object's rows of kind 1", 2609, false, true, true},
        {"2610 removes the object's first row of the group", 2610, true, false, true},
        {"2611 removes nothing: the first row of the group has kind 2", 2611, true, true, true},
    };
    for (const Case& c : cases) {
        GAO_st_GameObject* o = NewObject();
        GAO_st_GameObject* other = NewObject();
        const s32 first = Row(o, t, 1);
        const u32 ulGroup = ENV_fn_pstGetDecalRow(m, first)->m_ulId;
        const s32 second = Row(o, t, 2, false);
        const s32 lOther = Row(other, t, 1);
        const u32 obj = C::Object(o);
        switch (c.uwId) {
        case 2603: Run(2603, {0, ulGroup}); break;
        case 2604: Run(2604, {}); break;
        case 2608: Run(2608, {0, obj}); break;
        case 2609: Run(2609, {0, obj, 0x101}); break;  // the kind's low 8 bits
        case 2610: Run(2610, {0, ulGroup, obj}); break;
        default: Run(2611, {0, ulGroup, obj, 1}); break;
        }
        EXPECT_EQ(Live(first), c.bKeptFirst) << c.szWhat;
        EXPECT_EQ(Live(second), c.bKeptSecond) << c.szWhat;
        EXPECT_EQ(Live(lOther), c.bKeptOther) << c.szWhat;
        ENV_fn_vRemoveAllDecalRows(m);
    }
}

TEST_F(DecalFunctions, ObjectsWithoutDecalsOrManagerAreLeftAlone)
{
    const s32 t = Template();
    GAO_st_GameObject* o = NewObject();
    GAO_st_GameObject* none = NewObject();
    const s32 r = Row(o, t, 1);
    Run(2608, {0, C::Object(none)});
    Run(2609, {0, C::Object(none), 1});
    EXPECT_TRUE(Live(r));
    EXPECT_EQ(m->m_ulLiveRows, 1u);

    ENV_st_DecalManager* pManager = m;
    ENV_fn_vFreeDecalManager(pManager);
    m = nullptr;
    const MTH_st_Vector3* p = Call().Vector(0, 0, 0);
    Call().ExpectAnswers({
        {2607, AI_C_ucKindWord, {C::Cell(m_pMaterial), C::Float(1.0f), 0, C::Float(1.0f), C::Float(1.0f), 0}, u32(-1)},
        {2606, AI_C_ucKindWord, {0, C::Cell(p), C::Cell(p), 0, 0}, 0},
    });
    Run(2608, {0, C::Object(o)});  // no manager: nothing to do
    m = ENV_fn_pstCreateDecalManager();
}

}  // namespace
}  // namespace kova_test
