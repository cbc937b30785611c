#pragma once
// The path-finding task on one thread against an AI pass on another that
// takes and releases the agents' requests and frees navigating objects (as a
// world's free does: off the list, detached, memory returned) while new ones
// are made. Run under ThreadSanitizer and under AddressSanitizer.
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_frame_work.h"
#include "engine/physics/nav_path_queue.h"
#include "engine/physics/nav_search.h"
#include "tests/engine/physics/nav_fixture.h"

#include <thread>
#include <vector>

namespace kova_test_nav {

inline NAV_st_NavBlock* NewListedBlock()
{
    auto* b = static_cast<NAV_st_NavBlock*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_NavBlock)));
    std::memset(static_cast<void*>(b), 0, sizeof(NAV_st_NavBlock));
    NAV_fn_vInitNavBlock(b);
    NAV_fn_vRegisterNavBlock(b);
    return b;
}

inline void FreeListedBlock(NAV_st_NavBlock* b)
{
    NAV_fn_vUnregisterNavBlock(nullptr, b);
    NAV_fn_vDetachNavObject(nullptr, b, 0);
    ENG_fn_vAlignedFree16(b);
}

// Answers the paths the AI pass took.
inline u32 RunReleaseRace(NAV_st_NavBlock* const* kept, u32 ulKept, u32 ulFrames)
{
    const MTH_st_Vector3 starts[] = {{3.5f, 0.5f, 0}, {0.5f, 3.5f, 0}, {2, 0.5f, 0}, {0.5f, 2, 0}};
    std::vector<NAV_st_NavBlock*> passing(4);
    for (auto*& b : passing)
        b = NewListedBlock();
    u32 taken = 0;
    for (u32 frame = 0; frame < ulFrames; ++frame) {
        NAV_fn_vTaskPathfindSynchro();
        std::thread pathfind([] { NAV_fn_vTaskPathfind(); });
        std::thread ai([&] {
            ENG_st_Array positions{};
            for (u32 i = 0; i < ulKept; ++i) {
                if ((frame + i) % 2 == 0)
                    taken += NAV_fn_bTakePath(kept[i], &positions);
                else if ((frame + i) % 5 == 1)
                    NAV_fn_vFreePathRequest(kept[i]);
                NAV_fn_bQueuePathRequest(kept[i], &starts[i % 4], &starts[(i + 2) % 4]);
            }
            ENG_fn_vArrayFree(&positions);
            // Objects go and come while the task may be on their requests.
            for (u32 i = 0; i < passing.size(); ++i) {
                if ((frame + i) % 3 == 0) {
                    FreeListedBlock(passing[i]);
                    passing[i] = NewListedBlock();
                }
                NAV_fn_bQueuePathRequest(passing[i], &starts[(i + 1) % 4], &starts[(i + 3) % 4]);
            }
            NAV_fn_vSetPathQueueAIDone();
        });
        ai.join();
        pathfind.join();
    }
    for (NAV_st_NavBlock* b : passing)
        FreeListedBlock(b);
    return taken;
}

}  // namespace kova_test_nav
