// The graphic-object functions through the typed call on a current object
// with a visual: its flags and palette part, the element alpha table, the
// skeleton's bones and their world transforms, the plane test, and what an
// object without a visual or a bone past the skeleton answers.
#include "engine/ai/functions/ai_visual_functions.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"
#include "tests/engine/ai/functions/ai_engine_call.h"

#include <bit>
#include <vector>

namespace kova_test {
namespace {

constexpr u8 W = AI_C_ucKindWord;
using E = EngineCall;

// Three bones along x: 0 at the origin (root), 1 at x = 2 (child of 0), 2 at
// x = 4 (child of 1); the object placed at y = 10.
class VisualFunctions : public EngineCallTest {
protected:
    void SetUp() override
    {
        EngineCallTest::SetUp();
        GAO_fn_vInitStore();
        m_pSkeleton = GDRV_fn_pstAllocSkeleton(3, 0, 0);
        m_pGeometry = GDRV_fn_pstAllocGeometry(2, 1);
        ASSERT_TRUE(m_pSkeleton && m_pGeometry);
        for (u32 i = 0; i < 3; ++i) {
            GDRV_st_Bone& b = m_pSkeleton->m_astBones[i];
            b.m_ulKey = 0x100 + i;
            b.m_ucParent = i == 0 ? 255 : u8(i - 1);
            MTH_fn_vSetIdentity(&b.m_stModel);
            b.m_stModel.m[3][0] = 2.0f * f32(i);
        }
        m_pGeometry->m_pstSkeleton = m_pSkeleton;
        m_pGeometry->m_astElements[0].m_ucMirrorElement = 1;
        m_pGeometry->m_astElements[1].m_ucMirrorElement = 255;
        m_Visual.m_pGeometry = m_pGeometry;
        m_pObject = GAO_fn_pstNewGameObject();
        ASSERT_NE(m_pObject, nullptr);
        GAO_fn_lChangeIdentityFlags(m_pObject, GAO_C_ulPlacement | GAO_C_ulMatrix);
        ASSERT_TRUE(GAO_fn_bHasMatrix(m_pObject));
        MTH_fn_vSetIdentity(GAO_fn_pstGetMatrix(m_pObject));
        GAO_fn_pstGetMatrix(m_pObject)->m[3][1] = 10.0f;
        m_pObject->m_ulIdentityFlags |= GAO_C_ulVisual;
        m_pObject->m_pstVisual = &m_Visual;
    }
    void TearDown() override
    {
        GAO_fn_vSetVisualFlags(&m_Visual, 0);
        m_pObject->m_ulIdentityFlags &= ~u32(GAO_C_ulVisual);
        m_pObject->m_pstVisual = nullptr;
        GAO_fn_lChangeIdentityFlags(m_pObject, 0);
        GAO_fn_vFreeStore();
        m_pGeometry->m_pstSkeleton = nullptr;
        ENG_fn_vAlignedFree16(m_pGeometry);
        GDRV_fn_vFreeSkeleton(m_pSkeleton);
        EngineCallTest::TearDown();
    }
    CallResult Run(u16 uwId, std::vector<u32> aulCells) { return Call()(uwId, W, aulCells, m_pObject); }
    void WithPalette() { Run(921, {GAO_C_ulVisualPalette, GAO_C_ulVisualPalette}); }

    GDRV_st_Skeleton* m_pSkeleton = nullptr;
    GDRV_st_Geometry* m_pGeometry = nullptr;
    GAO_st_Visual m_Visual{};
    GAO_st_GameObject* m_pObject = nullptr;
};

TEST_F(VisualFunctions, SettingTheFlagMakesThePalettePart)
{
    ASSERT_EQ(m_Visual.m_pstPalette, nullptr);
    EXPECT_FALSE(Run(920, {GAO_C_ulVisualPalette}).Bool());
    WithPalette();
    EXPECT_NE(m_Visual.m_pstPalette, nullptr);
    EXPECT_TRUE(Run(920, {GAO_C_ulVisualPalette | 0x1}).Bool());
    Run(921, {0, GAO_C_ulVisualPalette});
    EXPECT_EQ(m_Visual.m_pstPalette, nullptr);
}

TEST_F(VisualFunctions, ElementAlphaIsTruncatedAndTheMirrorTakesTheProduct)
{
    struct Case {
        f32 fAlpha;
        u8 ucStored;
    };
    for (const Case& c : {Case{1.0f, 255}, Case{0.999f, 254}, Case{0.0f, 0}}) {
        Run(929, {0, E::Float(c.fAlpha)});
        ASSERT_TRUE(m_Visual.m_pstPalette && m_Visual.m_pstPalette->m_pstElementColours);
        const GAO_st_ElementColour* p = m_Visual.m_pstPalette->m_pstElementColours;
        EXPECT_EQ(p[0].m_ucAlpha, c.ucStored) << c.fAlpha;
        EXPECT_EQ(p[0].m_uwProduct, c.ucStored * p[0].m_ucValue) << c.fAlpha;
        EXPECT_EQ(p[1].m_uwProduct, p[0].m_uwProduct) << c.fAlpha;
    }
}

TEST_F(VisualFunctions, BoneQueriesAndNumbersPastTheSkeleton)
{
    WithPalette();
    constexpr u8 B = AI_C_ucKindByte;
    const std::vector<CallCase> aCases = {
        {925, B, {}, 3},          {926, B, {2}, 1},          {926, B, {0}, 255},    {926, B, {3}, 255},
        {932, W, {1}, 0x101},     {932, W, {3}, 0xFFFFFFFF}, {923, B, {0x102}, 2},  {923, B, {0x999}, 255},
        {924, B, {0, 0xFFFF}, 1}, {924, B, {1, 1}, 2},       {924, B, {1, 2}, 255}, {968, B, {}, 2},
    };
    for (const CallCase& c : aCases)
        EXPECT_EQ(Call()(c.uwId, c.ucKind, c.aulCells, m_pObject).Word(), c.ulExpected) << c.uwId;
}

TEST_F(VisualFunctions, BoneMatrixInTheWorldAndWithItsAxesReordered)
{
    WithPalette();
    const MTH_st_Matrix m = Call()(960, AI_C_ucKindMatrix, {2, 0x123}, m_pObject).Matrix();
    EXPECT_EQ(m.m[3][0], 4.0f);
    EXPECT_EQ(m.m[3][1], 10.0f);
    EXPECT_EQ(m.m[0][0], 1.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
    const MTH_st_Matrix s = Call()(960, AI_C_ucKindMatrix, {2, 0x213}, m_pObject).Matrix();
    EXPECT_EQ(s.m[0][1], 1.0f);  // the first axis is the old second
    EXPECT_EQ(s.m[1][0], 1.0f);
    EXPECT_EQ(s.m[2][2], 1.0f);
    MTH_st_Vector3* pY = Call().Vector(0, 0, 0);
    MTH_st_Vector3* pZ = Call().Vector(0, 0, 0);
    MTH_st_Vector3* pP = Call().Vector(0, 0, 0);
    Run(922, {E::Cell(pY), E::Cell(pZ), E::Cell(pP), 1});
    EXPECT_EQ(pP->x, 2.0f);
    EXPECT_EQ(pP->y, 10.0f);
    EXPECT_EQ(pZ->z, 1.0f);
}

TEST_F(VisualFunctions, APlaneCutsTheFirstBoneItCrosses)
{
    WithPalette();
    MTH_st_Vector3* pHit = Call().Vector(0, 0, 0);
    auto* pBone = static_cast<u8*>(Call().Block(std::vector<u8>{7}));
    // x = 3 crosses the segment from bone 1 to bone 2.
    EXPECT_TRUE(
        Run(927, {E::Cell(Call().Vector(3, 0, 0)), E::Cell(Call().Vector(1, 0, 0)), E::Cell(pHit), E::Cell(pBone), 0})
            .Bool());
    EXPECT_EQ(pHit->x, 3.0f);
    EXPECT_EQ(pHit->y, 10.0f);
    EXPECT_EQ(*pBone, 1);
    Run(927, {E::Cell(Call().Vector(3, 0, 0)), E::Cell(Call().Vector(1, 0, 0)), E::Cell(pHit), E::Cell(pBone), 1});
    EXPECT_EQ(*pBone, 2);
    // A plane parallel to every bone cuts none.
    EXPECT_FALSE(
        Run(927, {E::Cell(Call().Vector(0, 5, 0)), E::Cell(Call().Vector(0, 1, 0)), E::Cell(pHit), 0, 0}).Bool());
}

TEST_F(VisualFunctions, WithoutAVisualTheyAnswerNothing)
{
    m_pObject->m_ulIdentityFlags &= ~u32(GAO_C_ulVisual);
    const std::vector<CallCase> aCases = {
        {920, AI_C_ucKindBool, {0xFFFFFFFF}, 0}, {925, AI_C_ucKindByte, {}, 0},       {968, AI_C_ucKindByte, {}, 0},
        {923, AI_C_ucKindByte, {0x100}, 255},    {932, W, {0}, 0xFFFFFFFF}, {965, W, {0, 0}, 0}};
    for (const CallCase& c : aCases)
        EXPECT_EQ(Call()(c.uwId, c.ucKind, c.aulCells, m_pObject).Word(), c.ulExpected) << c.uwId;
    Run(929, {0, E::Float(1.0f)});
    EXPECT_EQ(m_Visual.m_pstPalette, nullptr);
}

}  // namespace
}  // namespace kova_test
