// Pathfind under ThreadSanitizer: for 500 frames PathfindSynchro runs first,
// then Pathfind searches on one thread while a fake AI pass on another queues
// path requests, switches an obstacle on and off and finally sets the
// AI-pass-done byte that stops Pathfind for the frame.
#include "tests/engine/physics/nav_fixture.h"

#include "engine/physics/nav_frame_work.h"

#include <thread>

namespace {

class NavPathfindTsan : public NavTest {};

TEST_F(NavPathfindTsan, PathfindAndAnAIPassShareFiveHundredFrames)
{
    NAV_st_NavShape* l = AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {1, 1, 0}, {1, 4, 0}, {0, 4, 0}});
    for (u32 i = 0; i < 6; ++i)
        LinkCorners(l, i, l, (i + 1) % 6);
    NAV_st_NavGraph* g = G(l);
    GAO_st_GameObject* obstacle = Object({0.5f, 0.5f, 0});
    NAV_st_NavBlock* agents[4];
    for (auto*& a : agents)
        a = Block();
    const V3 starts[] = {{3.5f, 0.5f, 0}, {0.5f, 3.5f, 0}, {2, 0.5f, 0}, {0.5f, 2, 0}};
    u32 found = 0;
    for (u32 frame = 0; frame < 500; ++frame) {
        NAV_fn_vTaskPathfindSynchro();
        std::thread pathfind([] { NAV_fn_vTaskPathfind(); });
        std::thread ai([&] {
            for (u32 i = 0; i < 4; ++i)
                if ((frame + i) % 7 == 0)
                    NAV_fn_bQueuePathRequest(agents[i], &starts[i], &starts[(i + 2) % 4]);
            if (frame % 5 == 0)
                NAV_fn_vAddObstacleEntry(g, obstacle);
            else if (frame % 5 == 2)
                NAV_fn_vSwitchObstacleEntryOff(g, obstacle);
            if (frame % 5 == 0 || frame % 5 == 2)
                NAV_fn_vQueueGraphChange(g);
            NAV_fn_vSetPathQueueAIDone();
        });
        ai.join();
        pathfind.join();
        for (NAV_st_NavBlock* a : agents)
            found += a->m_ulPathState == NAV_C_ulPathFound;
    }
    EXPECT_GT(found, 0u);
}

}  // namespace
