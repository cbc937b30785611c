// A thousand frames of the full task table on eight processors, with bodies
// that check that each of their predecessors finished first.
#include "tests/engine/exe/frame_probe.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameOrder, ThousandFramesOnEightProcessorsKeepEveryPredecessorFirst)
{
    frame_probe::ExpectOrderKept(8, 1000, 0);
}

TEST(FrameOrder, PausedFramesKeepTheOrderOfTheTasksThatRun)
{
    // Every third frame paused: the tasks passed over still order the ones
    // that run, and the frames after a paused one start from clean counts.
    for (u32 ulProcessors : {2u, 4u, 8u})
        frame_probe::ExpectOrderKept(ulProcessors, 300, 3);
}

}  // namespace
