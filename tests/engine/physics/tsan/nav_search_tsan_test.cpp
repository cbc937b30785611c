// The path-finding task never reads a request it does not hold: under
// ThreadSanitizer, against an AI pass that releases requests and frees
// navigating objects.
#include "tests/engine/physics/nav_release_race.h"

namespace {

class NavSearchTsan : public NavTest {};

TEST_F(NavSearchTsan, ThePathfindTaskAgainstRequestReleaseAndObjectFree)
{
    NAV_st_NavShape* l = AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {1, 1, 0}, {1, 4, 0}, {0, 4, 0}});
    for (u32 i = 0; i < 6; ++i)
        LinkCorners(l, i, l, (i + 1) % 6);
    NAV_st_NavBlock* agents[6];
    for (auto*& a : agents)
        a = Block();
    EXPECT_GT(kova_test_nav::RunReleaseRace(agents, 6, 300), 0u);
}

}  // namespace
