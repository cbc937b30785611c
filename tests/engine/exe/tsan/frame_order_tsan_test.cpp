// The frame-order check under ThreadSanitizer: a task that ran without a
// happens-before edge from one of its predecessors shows up as a data race on
// the predecessor's stamp.
#include "tests/engine/exe/frame_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(FrameOrderTsan, ThousandFramesOnEightProcessorsKeepEveryPredecessorFirst)
{
    frame_probe::ExpectOrderKept(8, 1000, 0);
}

TEST(FrameOrderTsan, PausedFramesAndShutDownAreRaceFree)
{
    frame_probe::ExpectOrderKept(8, 200, 2);
}

// More runnable threads than processors: workers are descheduled in the
// middle of frames and the waiting threads run their tasks instead, which
// must keep every order and race nothing.
TEST(FrameOrderTsan, FramesOnAnOversubscribedMachineKeepEveryPredecessorFirst)
{
    std::atomic<bool> bBusy{true};
    std::vector<std::thread> aBusy;
    for (u32 i = 0; i < 2 * std::thread::hardware_concurrency(); ++i)
        aBusy.emplace_back([&] {
            while (bBusy.load(std::memory_order_relaxed)) {
            }
        });
    frame_probe::ExpectOrderKept(8, 300, 7);
    bBusy = false;
    for (std::thread& t : aBusy)
        t.join();
}

}  // namespace
