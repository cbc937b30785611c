// A world's re-initialisation brings a navigation shape back to what it
// was loaded with: its area id, mask, working polygons and sub-shapes.
#include "tests/engine/physics/nav_shape_fixture.h"

#include <gtest/gtest.h>

namespace kova_test {
namespace {

TEST_F(NavShapeTest, AReinitialisedWorldsShapeIsAsLoaded)
{
    NAV_st_NavShape* s = Created();
    s->m_uwLoadedAreaId = 3;
    s->m_ulLoadedMask = 0x55;
    s->m_uwAreaId = 9;
    s->m_ulMask = 0xFF;
    NAV_st_SubShape* sub = NAV_fn_pNewSubShape();
    ASSERT_NE(sub, nullptr);
    sub->m_uwLoadedState = 1;
    sub->m_ulLoadedValue = 7;
    sub->m_uwState = 4;
    sub->m_ulValue = 8;
    NAV_st_SubShapeLink stAlive{}, stDropped{};
    stDropped.m_ucDropped = 1;
    ENG_fn_pArrayPush(&sub->m_astLinks[0], sizeof(NAV_st_SubShapeLink), &stDropped);
    ENG_fn_pArrayPush(&sub->m_astLinks[0], sizeof(NAV_st_SubShapeLink), &stAlive);
    ASSERT_TRUE(ENG_fn_bArrayPushPointer(&s->m_stSubShapes, sub));
    ASSERT_NE(NAV_fn_pOwnWorkingPolygons(s), nullptr);
    s->m_ucWorkingChanged = 1;

    NAV_fn_vResetShapeForWorld(s, false);
    EXPECT_EQ(s->m_uwAreaId, 3);
    EXPECT_EQ(s->m_ulMask, 0x55u);
    EXPECT_EQ(s->m_ucWorkingChanged, 0);
    EXPECT_EQ(sub->m_uwState, 1);
    EXPECT_EQ(sub->m_ulValue, 7u);
    ASSERT_EQ(sub->m_astLinks[0].m_ulCount, 1u);  // the obstacle change's link went
    EXPECT_EQ(ENG_fn_pArrayData<NAV_st_SubShapeLink>(&sub->m_astLinks[0])[0].m_ucAlive, 1);

    NAV_fn_vResetShapeForWorld(nullptr, true);  // nothing to reset
}

}  // namespace
}  // namespace kova_test
