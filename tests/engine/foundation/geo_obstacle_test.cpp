#include <cmath>

#include <gtest/gtest.h>

#include "engine/foundation/geo_obstacle.h"

namespace {

// Installs a fresh global set for the test and frees it afterwards.
class ObstacleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = ENG_g_pstObstacleSet;
        ENG_g_pstObstacleSet = ENG_fn_pstCreateObstacleSet();
        ASSERT_NE(ENG_g_pstObstacleSet, nullptr);
    }
    void TearDown() override
    {
        ENG_fn_vFreeObstacleSet(ENG_g_pstObstacleSet);
        ENG_g_pstObstacleSet = saved_;
        ENG_fn_vArrayFree(&points_);
    }
    void Add(float x, float y, float r)
    {
        const ENG_st_ObstacleCircle c{x, y, r};
        ENG_fn_vAddObstacle(&c);
    }
    const GEO_st_Point2D* Points() const { return ENG_fn_pArrayData<GEO_st_Point2D>(&points_); }

    ENG_st_ObstacleSet* saved_ = nullptr;
    ENG_st_Array points_;
};

TEST_F(ObstacleTest, CreatedEmptyAndClean)
{
    const ENG_st_ObstacleSet* s = ENG_g_pstObstacleSet;
    EXPECT_EQ(s->m_stCircles.m_ulCount, 0u);
    EXPECT_GE(s->m_stCircles.m_ulCapacity, 100u);
    EXPECT_GE(s->m_stNodes.m_ulCapacity, 100u);
    EXPECT_EQ(s->m_ucDirty, 0);
    EXPECT_EQ(s->m_stBounds.m_fMinX, 3.4028235e38f);
    EXPECT_EQ(s->m_stBounds.m_fMaxY, -3.4028235e38f);
    float q[3] = {0, 0, 1};
    EXPECT_EQ(ENG_fn_lPushOutOfObstacles(q), 0);
}

TEST_F(ObstacleTest, PushOut)
{
    struct Case { float x, y, r; s32 pushed; float ex, ey; };
    const Case cases[] = {
        {0, 0, 1, 1, 0, 2.0001f},              // identical centres: +y by the penetration + 0.0001
        {2, 0, 1, 0, 2, 0},                    // touching exactly: not pushed
        {1.5f, 0, 1, 1, 2.000001f, 0},         // pushed away along the centre line
        {0, -1, 0.5f, 1, 0, -1.500001f},
    };
    for (const Case& c : cases) {
        ENG_fn_vClearObstacles();
        Add(0, 0, 1);
        float q[3] = {c.x, c.y, c.r};
        EXPECT_EQ(ENG_fn_lPushOutOfObstacles(q), c.pushed) << c.x << "," << c.y;
        EXPECT_NEAR(q[0], c.ex, 1e-5f);
        EXPECT_NEAR(q[1], c.ey, 1e-5f);
        EXPECT_EQ(q[2], c.r);
    }
}

TEST_F(ObstacleTest, OnlyTheFirstOverlapPushes)
{
    Add(0, 0, 1);
    Add(-1.5f, 0, 1);
    float q[3] = {-0.5f, 0, 0.5f};
    EXPECT_EQ(ENG_fn_lPushOutOfObstacles(q), 1);
    EXPECT_NEAR(q[0], -1.500001f, 1e-5f);  // out of the first circle only
    EXPECT_LT(std::fabs(q[0] + 1.5f), 1.5f);  // still overlapping the second
    EXPECT_EQ(ENG_g_pstObstacleSet->m_ucDirty, 0);
    EXPECT_EQ(ENG_g_pstObstacleSet->m_stBounds.m_fMinX, -2.5f);
    EXPECT_EQ(ENG_g_pstObstacleSet->m_stBounds.m_fMaxX, 1.0f);
}

TEST_F(ObstacleTest, ClearEmptiesTheSet)
{
    Add(0, 0, 1);
    float q[3] = {0.5f, 0, 1};
    EXPECT_EQ(ENG_fn_lPushOutOfObstacles(q), 1);
    ENG_fn_vClearObstacles();
    EXPECT_EQ(ENG_g_pstObstacleSet->m_stCircles.m_ulCount, 0u);
    EXPECT_EQ(ENG_g_pstObstacleSet->m_stNodes.m_ulCount, 0u);
    EXPECT_EQ(ENG_g_pstObstacleSet->m_ucDirty, 0);
    float again[3] = {0.5f, 0, 1};
    EXPECT_EQ(ENG_fn_lPushOutOfObstacles(again), 0);
}

TEST_F(ObstacleTest, PathAroundTwoCirclesWithEnds)
{
    Add(6, 0.5f, 1);   // second along the path
    Add(3, -0.5f, 1);  // first along the path
    Add(-3, 0, 1);     // behind the start: w < 0
    Add(5, 10, 1);     // far to the left
    const float a[3] = {0, 0, 0.5f}, b[2] = {10, 0};
    ENG_fn_vObstaclePath(a, b, &points_, 1);
    ASSERT_EQ(points_.m_ulCount, 2u + 8u);
    const GEO_st_Point2D* p = Points();
    EXPECT_EQ(p[0].x, 0.0f);
    EXPECT_EQ(p[9].x, 10.0f);
    // The first quad belongs to the circle at x = 3, the second to x = 6.
    EXPECT_LT(std::fabs(p[1].x - 3.0f), 2.0f);
    EXPECT_LT(std::fabs(p[5].x - 6.0f), 2.0f);
    // The circle at (3, -0.5) lies right of the path: its quad is on its left
    // side, between the circle's centre and the edge.
    EXPECT_GT(p[2].y, -0.5f);

    ENG_fn_vObstaclePath(a, b, &points_, 0);
    EXPECT_EQ(points_.m_ulCount, 8u);  // without the ends
}

TEST_F(ObstacleTest, PathWithoutHitsIsEmpty)
{
    Add(-3, 0, 1);  // behind the start
    Add(5, 3, 1);   // clear of the path
    const float a[3] = {0, 0, 0.5f}, b[2] = {10, 0};
    ENG_fn_pArrayPush8(&points_);  // the list is emptied first
    ENG_fn_vObstaclePath(a, b, &points_, 1);
    EXPECT_EQ(points_.m_ulCount, 0u);
}

TEST(Obstacles, NoSetAnswersNothing)
{
    ENG_st_ObstacleSet* saved = ENG_g_pstObstacleSet;
    ENG_g_pstObstacleSet = nullptr;
    float q[3] = {0, 0, 1};
    EXPECT_EQ(ENG_fn_lPushOutOfObstacles(q), 0);
    ENG_st_Array list;
    const float a[3] = {0, 0, 1}, b[2] = {1, 0};
    ENG_fn_vObstaclePath(a, b, &list, 1);
    EXPECT_EQ(list.m_ulCount, 0u);
    ENG_fn_vClearObstacles();
    const ENG_st_ObstacleCircle c{0, 0, 1};
    ENG_fn_vAddObstacle(&c);
    ENG_g_pstObstacleSet = saved;
}

}  // namespace
