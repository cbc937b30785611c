// Script reads and writes of a terrain's vegetation grid, through the
// environment's grid calls as the engine connects them: they sit with the
// effects, whose environment holds the grid the renderer's calls reach.
#include "engine/effects/env_environment.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/wor_module_calls.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Cells run from 0 to 63 on each axis, so a coordinate of 64 is the first one off the grid.
constexpr u32 kCells = 64;

// Connects the renderer's calls to the environment's functions through the effects call table,
// then gives the terrain a grid to read and queue into.
struct REN_VegetationGrid : ::testing::Test {
    void SetUp() override
    {
        WOR_st_EffectsCalls stCalls;
        stCalls.m_pfnSampleVegetationHeight = &ENV_fn_fSampleVegetationHeight;
        stCalls.m_pfnQueueVegetationRect = &ENV_fn_vQueueVegetationRect;
        WOR_fn_vSetEffectsCalls(&stCalls);
        stTerrain.m_ulCells = kCells;
        stTerrain.m_pstVegetationGrid = &stGrid;
    }
    // Takes the calls out again, so that tests run later in the same process do not inherit them.
    void TearDown() override { WOR_fn_vSetEffectsCalls(nullptr); }

    ENV_st_VegetationRequest Queued(f32 fValue, f32 fX0, f32 fX1, f32 fY0, f32 fY1)
    {
        // Emptied first, so that a size of 1 proves that this very call queued one request.
        stGrid.m_astQueue.clear();
        REN_fn_vSetVegetationRect(&stTerrain, fValue, fX0, fX1, fY0, fY1);
        EXPECT_EQ(stGrid.m_astQueue.size(), 1u);
        // EXPECT does not end the function, and back() on an empty queue is undefined, so a failed
        // call returns an empty request instead.
        return stGrid.m_astQueue.empty() ? ENV_st_VegetationRequest{} : stGrid.m_astQueue.back();
    }

    ENV_st_VegetationGrid stGrid;
    ENV_st_Terrain stTerrain{};
};

// Reads are refused off the grid, not clamped to it: -0.5 gives zero although truncation would
// make it cell 0.
TEST_F(REN_VegetationGrid, ReadingOffTheGridOrWithoutVegetationGivesZero)
{
    const f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
    const f32 n = static_cast<f32>(kCells);
    const f32 kPoints[][2] = {{n, 3.0f}, {3.0f, n}, {-0.5f, 3.0f}, {3.0f, -1.0f}, {kNaN, 3.0f}, {3.0f, 1.0e30f}};
    for (const auto& p : kPoints)
        EXPECT_EQ(REN_fn_fGetVegetationHeight(&stTerrain, p[0], p[1]), 0.0f) << p[0] << ", " << p[1];

    // A sampler that answers for every cell shows which reads reach the grid.
    WOR_st_EffectsCalls stCalls;
    // With a constant answer of 2.5, a zero can only come from the checks made around the sampler.
    stCalls.m_pfnSampleVegetationHeight = [](const ENV_st_VegetationGrid*, f32, f32) { return 2.5f; };
    WOR_fn_vSetEffectsCalls(&stCalls);
    // 63.5 still lies in the last cell, 63.
    EXPECT_EQ(REN_fn_fGetVegetationHeight(&stTerrain, 0.0f, n - 0.5f), 2.5f);
    EXPECT_EQ(REN_fn_fGetVegetationHeight(&stTerrain, n, 0.0f), 0.0f);
    stTerrain.m_pstVegetationGrid = nullptr;
    for (f32 f : {0.0f, 10.0f, n - 1.0f})
        EXPECT_EQ(REN_fn_fGetVegetationHeight(&stTerrain, f, f), 0.0f);
    EXPECT_EQ(REN_fn_fGetVegetationHeight(nullptr, 1.0f, 1.0f), 0.0f);
}

// A NaN ends at the lower limit, 0.1, and does not pass through the clamp.
TEST_F(REN_VegetationGrid, TheValueIsClampedToATenthAndTen)
{
    const f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
    const f32 kCases[][2] = {{0.0f, 0.1f}, {50.0f, 10.0f}, {-4.0f, 0.1f}, {3.5f, 3.5f}, {kNaN, 0.1f}};
    for (const auto& c : kCases)
        EXPECT_EQ(Queued(c[0], 1, 2, 3, 4).m_fValue, c[1]) << "value " << c[0];
}

// Writes are clamped where reads are refused: -3 becomes 0, 1000 becomes 63, and 5.9 becomes 5.
// The corners are not sorted, so Y0 = 5 stays above Y1 = 0.
TEST_F(REN_VegetationGrid, CoordinatesAreTruncatedAndKeptOnTheGridInXXYYOrder)
{
    const ENV_st_VegetationRequest st = Queued(1.0f, -3.0f, 1000.0f, 5.9f, -0.7f);
    EXPECT_EQ(st.m_ulX0, 0u);
    EXPECT_EQ(st.m_ulX1, kCells - 1);
    EXPECT_EQ(st.m_ulY0, 5u);
    EXPECT_EQ(st.m_ulY1, 0u);
    // Values such as 1e30 do not fit a u32, and converting them directly would be undefined, so
    // they must come out as the nearest edge; NaN becomes 0.
    const ENV_st_VegetationRequest stFar = Queued(1.0f, 1.0e30f, -1.0e30f, std::numeric_limits<f32>::quiet_NaN(),
                                                  static_cast<f32>(kCells) - 0.5f);
    EXPECT_EQ(stFar.m_ulX0, kCells - 1);
    EXPECT_EQ(stFar.m_ulX1, 0u);
    EXPECT_EQ(stFar.m_ulY0, 0u);
    EXPECT_EQ(stFar.m_ulY1, kCells - 1);
}

TEST_F(REN_VegetationGrid, NothingIsQueuedWithoutAGridOrCells)
{
    stTerrain.m_ulCells = 0;
    REN_fn_vSetVegetationRect(&stTerrain, 1.0f, 0, 1, 0, 1);
    // Restored, so that only the absent grid can stop the next call.
    stTerrain.m_ulCells = kCells;
    stTerrain.m_pstVegetationGrid = nullptr;
    REN_fn_vSetVegetationRect(&stTerrain, 1.0f, 0, 1, 0, 1);
    REN_fn_vSetVegetationRect(nullptr, 1.0f, 0, 1, 0, 1);
    EXPECT_TRUE(stGrid.m_astQueue.empty());
}

}  // namespace
