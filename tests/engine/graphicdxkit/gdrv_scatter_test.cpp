// The point scatter: its jitter table, the grid of columns and rows over a
// triangle's sample coordinates, the row skip, the weight threshold and the
// repeatability of the points.
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/gdrv_scatter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class GDRV_Scatter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(GDRV_fn_pstCreateScatterTable(), nullptr); }
    void TearDown() override { GDRV_fn_vFreeScatterTable(GDRV_g_pstScatterTable); }

    // A triangle whose sample coordinates are its x and y, whose second
    // attribute is t (so a point tells its row) and whose weight is w.
    static GDRV_st_ScatterTriangle Triangle(const f32 (&afS)[3], const f32 (&afT)[3], f32 fWeight = 1.0f)
    {
        GDRV_st_ScatterTriangle st{};
        for (u32 v = 0; v < 3; ++v) {
            st.m_afPositions[v][0] = afS[v];
            st.m_afPositions[v][1] = afT[v];
            st.m_afPositions[v][2] = 2.0f;
            st.m_afPositions[v][3] = 1.0f;
            st.m_afAttributes[v][0] = 0.25f;
            st.m_afAttributes[v][1] = afT[v];
            st.m_afAttributes[v][3] = fWeight;
            st.m_afCoords[v][0] = afS[v];
            st.m_afCoords[v][1] = afT[v];
        }
        return st;
    }
    std::vector<GDRV_st_ScatterPoint> Scatter(const GDRV_st_ScatterTriangle& st, u32 ulSkip = 0,
                                              f32 fThreshold = 0.5f, f32 fAmplitude = 0.0f, u32 ulCapacity = 256)
    {
        std::vector<GDRV_st_ScatterPoint> points(ulCapacity);
        const s32 lCount = GDRV_fn_lScatterOnTriangle(points.data(), ulCapacity, &st, 1.0f, 1.0f, fAmplitude, false,
                                                      ulSkip, fThreshold);
        points.resize(static_cast<size_t>(lCount));
        return points;
    }
};

TEST_F(GDRV_Scatter, TheTableIsFilledOnFirstUseWithinItsRange)
{
    EXPECT_EQ(GDRV_g_pstScatterTable->m_pfValues, nullptr);
    Scatter(Triangle({0.0f, 4.0f, 0.0f}, {0.0f, 0.0f, 4.0f}));
    ASSERT_NE(GDRV_g_pstScatterTable->m_pfValues, nullptr);
    for (u32 i = 0; i < GDRV_C_ulScatterValueCount; ++i) {
        EXPECT_GE(GDRV_g_pstScatterTable->m_pfValues[i], -5.0f);
        EXPECT_LE(GDRV_g_pstScatterTable->m_pfValues[i], 5.0f);
    }
    EXPECT_EQ(GDRV_g_pstScatterTable->m_fThreshold, 0.5f);
}

TEST_F(GDRV_Scatter, ColumnsAndRowsFollowTheGrid)
{
    // A column at s = 1 only (s from 0.5 to 1.5), through t from 0.5 to 5.5.
    const auto points = Scatter(Triangle({0.5f, 1.5f, 1.5f}, {0.5f, 0.5f, 10.5f}));
    // At s = 1 the triangle spans t 0.5 .. 5.5: rows 1 to 5.
    ASSERT_EQ(points.size(), 5u);
    for (u32 i = 0; i < points.size(); ++i) {
        EXPECT_FLOAT_EQ(points[i].m_afAttributes[1], 1.0f + i);
        EXPECT_FLOAT_EQ(points[i].m_fX, 1.0f);
        EXPECT_FLOAT_EQ(points[i].m_fY, 1.0f + i);
        EXPECT_EQ(points[i].m_fZ, 2.0f);
        EXPECT_EQ(points[i].m_ulOne, 1u);
        EXPECT_EQ(points[i].m_fWeight, 1.0f);
        EXPECT_GE(points[i].m_fRandom1, 0.0f);
        EXPECT_LE(points[i].m_fRandom1, 1.0f);
        EXPECT_GE(points[i].m_fVariation, 0.0f);
        EXPECT_LE(points[i].m_fVariation, 15.0f);
    }
    // A triangle whose s range lies between two columns writes nothing.
    EXPECT_TRUE(Scatter(Triangle({0.2f, 0.8f, 0.5f}, {0.0f, 0.0f, 9.0f})).empty());
    // The capacity bounds what is written.
    EXPECT_EQ(Scatter(Triangle({0.5f, 1.5f, 1.5f}, {0.5f, 0.5f, 10.5f}), 0, 0.5f, 0.0f, 3).size(), 3u);
}

TEST_F(GDRV_Scatter, SkipUsesEveryFewRowsOfTheWholeCall)
{
    const GDRV_st_ScatterTriangle st = Triangle({0.5f, 1.5f, 1.5f}, {0.5f, 0.5f, 20.5f});  // rows 1 .. 10 at s = 1
    EXPECT_EQ(Scatter(st, 0).size(), 10u);
    const auto points = Scatter(st, 2);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_FLOAT_EQ(points[0].m_afAttributes[1], 3.0f);
    EXPECT_FLOAT_EQ(points[1].m_afAttributes[1], 6.0f);
    EXPECT_FLOAT_EQ(points[2].m_afAttributes[1], 9.0f);
    // Rows left out by the weight still count for the skip.
    GDRV_st_ScatterTriangle stLight = st;
    stLight.m_afAttributes[0][3] = stLight.m_afAttributes[1][3] = 0.0f;
    stLight.m_afAttributes[2][3] = 2.0f;  // weight (t - 0.5) / 10: above 0.5 from t = 6 on
    const auto heavy = Scatter(stLight, 2);
    ASSERT_EQ(heavy.size(), 2u);
    EXPECT_FLOAT_EQ(heavy[0].m_afAttributes[1], 6.0f);
}

TEST_F(GDRV_Scatter, AColumnThroughTheMiddleVertexWritesNothing)
{
    // Vertices at s = 0, 1, 2: the column s = 1 meets all three edges.
    const auto points = Scatter(Triangle({0.0f, 1.0f, 2.0f}, {0.0f, 5.0f, 0.0f}));
    for (const GDRV_st_ScatterPoint& p : points)
        EXPECT_NE(p.m_fX, 1.0f);
    EXPECT_FALSE(points.empty()) << "the columns s = 0 and s = 2 pass through end vertices only";
}

TEST_F(GDRV_Scatter, AWeightEqualToTheThresholdWritesNothing)
{
    const GDRV_st_ScatterTriangle st = Triangle({0.5f, 1.5f, 1.5f}, {0.5f, 0.5f, 10.5f}, 0.5f);
    EXPECT_TRUE(Scatter(st, 0, 0.5f).empty());
    EXPECT_EQ(Scatter(st, 0, 0.49f).size(), 5u);
}

TEST_F(GDRV_Scatter, TheSameTriangleGivesTheSamePoints)
{
    const GDRV_st_ScatterTriangle st = Triangle({-3.0f, 6.0f, 1.0f}, {-2.0f, 1.0f, 7.0f});
    std::vector<GDRV_st_ScatterPoint> first(128), second(128);
    const s32 lFirst = GDRV_fn_lScatterOnTriangle(first.data(), 128, &st, 1.0f, 1.0f, 0.3f, true, 1, 0.5f);
    const s32 lSecond = GDRV_fn_lScatterOnTriangle(second.data(), 128, &st, 1.0f, 1.0f, 0.3f, true, 1, 0.5f);
    ASSERT_GT(lFirst, 0);
    ASSERT_EQ(lFirst, lSecond);
    for (s32 i = 0; i < lFirst; ++i) {
        EXPECT_EQ(std::memcmp(&first[i], &second[i], offsetof(GDRV_st_ScatterPoint, m_ulUnused)), 0) << i;
        // With the orientation flag the first attribute comes from the jitter.
        EXPECT_NEAR(first[i].m_afAttributes[0], (first[i].m_fRandom1 * 10.0f - 5.0f) * 0.6282f, 1e-5f);
    }
}

TEST(GDRV_ScatterNoTable, NothingIsWrittenWithoutTheTable)
{
    GDRV_st_ScatterTriangle st{};
    GDRV_st_ScatterPoint point{};
    EXPECT_EQ(GDRV_fn_lScatterOnTriangle(&point, 1, &st, 1.0f, 1.0f, 0.0f, false, 0, 0.0f), 0);
}

}  // namespace
