// A writer filling the very region the headless device's clock thread is
// playing, through Lock and Unlock, under ThreadSanitizer: the output must
// read only what Unlock has handed over.
#include "tests/platform/dsound/dsound_fixture.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace DSoundTest {
namespace {

constexpr DWORD k2D = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2;

class BufferUnderThreads : public DeviceFixture {
protected:
    void SetUp() override
    {
        // The output library would probe the desktop's sound server first,
        // whose threads the sanitizer cannot see into.
        setenv("ALSOFT_DRIVERS", "null", 1);
        vOpen(DS_te_DeviceKind::Headless);
    }
};

TEST_F(BufferUnderThreads, WriterFillsThePlayedRegionWhileTheClockThreadPlaysIt)
{
    // A ring of 50 ms: the clock thread's 10 ms steps go round it many times.
    constexpr DWORD kBytes = kRate / 20 * 4;
    IDirectSoundBuffer* buffer = pBuffer(2, kRate, kBytes, k2D);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

    std::atomic<bool> stop{false};
    std::atomic<u32> written{0};
    // Two writers, as the mixer thread and a stream's refill may be.
    auto writer = [&](s16 swValue) {
        std::vector<s16> block(2048, swValue);
        while (!stop.load()) {
            DWORD play = 0;
            DWORD write = 0;
            if (buffer->GetCurrentPosition(&play, &write) != DS_OK)
                continue;
            // From the play cursor: the bytes the output is reading now.
            void* part1 = nullptr;
            void* part2 = nullptr;
            DWORD bytes1 = 0;
            DWORD bytes2 = 0;
            const DWORD at = play - play % 4;
            if (buffer->Lock(at, 4096, &part1, &bytes1, &part2, &bytes2, 0) != DS_OK)
                continue;
            std::memcpy(part1, block.data(), bytes1);
            std::this_thread::yield();
            if (part2)
                std::memcpy(part2, block.data(), bytes2);
            EXPECT_EQ(buffer->Unlock(part1, bytes1, part2, bytes2), DS_OK);
            written.fetch_add(1);
        }
    };
    std::thread a(writer, static_cast<s16>(1000));
    std::thread b(writer, static_cast<s16>(-1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.store(true);
    a.join();
    b.join();
    EXPECT_GT(written.load(), 0u);

    DWORD status = 0;
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_NE(status & DSBSTATUS_PLAYING, 0u);
    ASSERT_EQ(buffer->Stop(), DS_OK);
}

}  // namespace
}  // namespace DSoundTest
