// The cloth creation engine functions as scripts reach them: through the ids
// of the registration list, with their arguments in cells, ropes and grids
// on the AI context's target object.
#include "engine/ai/ai_context.h"
#include "engine/ai/functions/ai_function_call.h"
#include "engine/physics/phy_cloth.h"
#include "tests/engine/physics/phy_skinned_fixture.h"
#include "trov/core/trov_cell.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>

namespace {

u32 F(f32 f) { return std::bit_cast<u32>(f); }

// What cells point at lives in static storage, below 4 GB.
kova_test::SkinnedObject s_Object;
const MTH_st_Matrix s_stFrame = kova_test::Translation(1, 2, 3);

class ClothCreateFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        PHY_fn_vInitClothPool();
        m_pContext = std::make_unique<AI_st_Context>();
        m_pPrevious = AI_g_pstContext;
        AI_g_pstContext = m_pContext.get();
        m_pContext->m_pstTargetObject = &s_Object.m_stObject;
    }
    void TearDown() override
    {
        AI_g_pstContext = m_pPrevious;
        PHY_fn_vReleaseAllCloth();
        PHY_fn_vInitClothPool();
    }
    std::unique_ptr<AI_st_Context> m_pContext;
    AI_st_Context* m_pPrevious = nullptr;
};

TEST_F(ClothCreateFunctions, EachCreationAnswersItsHandle)
{
    const u32 frame = Trov::PointerToCell(&s_stFrame);
    struct Row {
        u16 id;
        std::vector<u32> cells;
        u8 rows, columns;
    } rows[] = {
        {2450, {3, F(0.5f), 1, frame}, 1, 4},
        {2451, {3, 4, F(3.0f), F(2.0f), 2, frame}, 3, 4},
        {2459, {Trov::PointerToCell(&s_Object.m_stObject), 3, 0}, 1, 4},
    };
    u8 expected = 0;
    for (const Row& r : rows) {
        const u32 h = kova_test::CallEngineFunction(r.id, r.cells);
        ASSERT_EQ(h, expected++) << r.id;
        const PHY_st_Cloth* c = PHY_fn_pstGetCloth(u8(h));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->m_ucRows, r.rows);
        EXPECT_EQ(c->m_ucColumns, r.columns);
        EXPECT_EQ(c->m_ucPointCount, r.rows * r.columns);
    }
    // The rope starts at the frame's translation.
    const MTH_st_Vector3& p = PHY_fn_pstGetCloth(0)->m_pstPoints[1].m_astPosition[0];
    EXPECT_FLOAT_EQ(p.z, 2.5f);
}

TEST_F(ClothCreateFunctions, WithoutATargetOrFrameNothingIsMade)
{
    const u32 frame = Trov::PointerToCell(&s_stFrame);
    m_pContext->m_pstTargetObject = nullptr;
    EXPECT_EQ(kova_test::CallEngineFunction(2450, {3, F(0.5f), 1, frame}), PHY_C_ucClothNone);
    EXPECT_EQ(kova_test::CallEngineFunction(2451, {3, 4, F(1), F(1), 2, frame}), PHY_C_ucClothNone);
    EXPECT_EQ(kova_test::CallEngineFunction(2459, {0, 3, 0}), PHY_C_ucClothNone);
    m_pContext->m_pstTargetObject = &s_Object.m_stObject;
    EXPECT_EQ(kova_test::CallEngineFunction(2450, {3, F(0.5f), 1, 0}), PHY_C_ucClothNone);
    EXPECT_EQ(PHY_fn_pstGetClothPool()->m_ucUsedHead, PHY_C_ucClothNone);
}

}  // namespace
