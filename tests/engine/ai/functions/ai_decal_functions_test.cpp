// The decal functions through the typed call, read back from the decal
// manager's own templates and rows on the headless device.
#include "engine/ai/functions/ai_decal_functions.h"

#include "engine/ai/ai_module.h"
#include "engine/effects/env_decal_manager.h"
#include "engine/foundation/eng_processor.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/physics/phy_queries.h"
#include "engine/world/gao_object.h"
#include "tests/engine/ai/functions/ai_device_fixture.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/world/gao_test_object.h"

#include <cmath>
#include <cstring>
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
        AI_g_ucCompiledMode = 0;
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

// A valid hit on a zone of the object's zone list, laid out as a cast writes
// it: point, normal, object cell, distance, zone, flags, no surface.
PHY_st_RayHit HitOn(u32 ulObjectCell)
{
    PHY_st_RayHit h{};
    const f32 af[6] = {1, 2, 3, 0, 0, 1};
    std::memcpy(h.m_aucBytes, af, 24);
    std::memcpy(h.m_aucBytes + 24, &ulObjectCell, 4);
    const f32 fDistance = 20.0f;
    std::memcpy(h.m_aucBytes + 36, &fDistance, 4);
    h.m_aucBytes[49] = PHY_C_ucHitValid | PHY_C_ucHitZoneList | PHY_C_ucHitNormal;
    std::memset(h.m_aucBytes + 52, 0xFF, 16);
    return h;
}

// A script's copy of a ray hit makes a decal on the hit object; a hit that is
// not valid, or whose cell names no live object, or whose point is not a
// number, makes nothing.
TEST_F(DecalFunctions, ARayHitAsScriptsHoldItMakesADecalOnItsObject)
{
    const s32 t = Template();
    GAO_st_GameObject* o = NewObject();
    GAO_st_GameObject* freed = NewStoreObject();
    const u32 ulFreed = C::Object(freed);
    FreeStoreObject(freed);
    PHY_st_RayHit invalid = HitOn(C::Object(o));
    invalid.m_aucBytes[49] &= u8(~PHY_C_ucHitValid);
    PHY_st_RayHit notANumber = HitOn(C::Object(o));
    const f32 fNaN = std::nanf("");
    std::memcpy(notANumber.m_aucBytes + 4, &fNaN, 4);
    struct Case {
        const char* szWhat;
        PHY_st_RayHit stHit;
        bool bMade;
    };
    const Case cases[] = {
        {"a hit on a live object", HitOn(C::Object(o)), true},
        {"no object", HitOn(0), false},
        {"a freed object", HitOn(ulFreed), false},
        {"a number naming no object", HitOn(0x12340), false},
        {"a hit without its valid bit", invalid, false},
        {"a point that is no number", notANumber, false},
    };
    for (const Case& c : cases) {
        const PHY_st_RayHit* pCopy = Call().Block(std::vector<PHY_st_RayHit>{c.stHit});
        const u32 ulGroup = Run(2605, {0, C::Cell(pCopy), 0, C::Int(t), 3}).Word();
        EXPECT_EQ(ulGroup != 0, c.bMade) << c.szWhat;
        EXPECT_EQ(m->m_ulLiveRows, c.bMade ? 1u : 0u) << c.szWhat;
        if (c.bMade) {
            const ENV_st_DecalRow* r = ENV_fn_pstGetDecalRow(m, o->m_pstVisual->m_lDecalOwner);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->m_ulId, ulGroup);
            EXPECT_EQ(r->m_ucKind, 3);
        }
        ENV_fn_vRemoveAllDecalRows(m);
    }
}

// A compiled script holds a hit as the address the engine pushed: the entry
// of the hit list (611) or the nearest-hit record (622). Both are read as the
// hit's bytes and make the decal.
TEST_F(DecalFunctions, ARayHitNamedByTheEngineAddressACompiledScriptHoldsMakesADecal)
{
    ENG_fn_vInitProcessorCount();
    ENG_fn_vSetThreadSlot(0);
    PHY_st_HitCollector* c = PHY_fn_pstGetHitCollector();
    ASSERT_NE(c, nullptr);
    const s32 t = Template();
    GAO_st_GameObject* o = NewObject();
    auto* pList = static_cast<PHY_st_RayHit*>(ENG_fn_pAlignedAlloc16(sizeof(PHY_st_RayHit)));
    *pList = HitOn(C::Object(o));
    const PHY_st_HitList saved = c->m_stList;
    c->m_stList = PHY_st_HitList{pList, 1, 1};
    AI_g_ucCompiledMode = 1;

    const u32 ulEntry = Run(611, {0}).m_aulStack.at(0);
    EXPECT_EQ(ulEntry, C::Cell(pList));
    // Without a scene the cast leaves the list as it is: its first entry
    // becomes the nearest-hit record.
    const u32 from = C::Cell(Call().Vector(0, 0, 0)), to = C::Cell(Call().Vector(0, 0, 5));
    const u32 ulNearest = Run(622, {from, to, 1, 1, 0, 0}).m_aulStack.at(0);
    EXPECT_NE(ulNearest, ulEntry);
    for (const u32 ulHit : {ulEntry, ulNearest}) {
        EXPECT_NE(Run(2605, {0, ulHit, 0, C::Int(t), 0}).Word(), 0u) << std::hex << ulHit;
        EXPECT_EQ(m->m_ulLiveRows, 1u);
        ENV_fn_vRemoveAllDecalRows(m);
    }
    c->m_stList = saved;
    ENG_fn_vAlignedFree16(pList);
}

}  // namespace
}  // namespace kova_test
