// The frame-order check under ThreadSanitizer: a task that ran without a
// happens-before edge from one of its predecessors shows up as a data race on
// the predecessor's stamp.
#include "tests/engine/exe/frame_probe.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameOrderTsan, ThousandFramesOnEightProcessorsKeepEveryPredecessorFirst)
{
    frame_probe::ExpectOrderKept(8, 1000, 0);
}

TEST(FrameOrderTsan, PausedFramesAndShutDownAreRaceFree)
{
    frame_probe::ExpectOrderKept(8, 200, 2);
}

}  // namespace
