// Under ThreadSanitizer, the headless device's clock thread against the
// game's threads: a writer filling the very region it is playing, through
// Lock and Unlock (the output must read only what Unlock has handed over),
// and memory for OpenAL running out and coming back while it pumps.
#include "tests/platform/dsound/dsound_fixture.h"

#include "platform/base/plt_log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <mutex>
#include <thread>

// OpenAL is not built for ThreadSanitizer: the system device's mixing
// thread is its own, meeting the callers through atomics the checker cannot
// see, so what it reports inside OpenAL is left out. The output's own state,
// under the device's lock, is still checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libopenal.so\n";
}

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

// Memory for OpenAL coming and going while the clock thread pumps and the
// game thread plays, stops and changes voices: the pump leaves what it cannot
// queue and picks it up again, and the state the two threads share stays
// under the device's lock.
TEST_F(BufferUnderThreads, MemoryForOpenAlComesAndGoesWhileTheClockThreadPumps)
{
    constexpr DWORD kBytes = kRate / 20 * 4;
    IDirectSoundBuffer* looping = pBuffer(2, kRate, kBytes, k2D);
    IDirectSoundBuffer* oneShot = pBuffer(2, kRate, kBytes, k2D);
    ASSERT_NE(looping, nullptr);
    ASSERT_NE(oneShot, nullptr);
    ASSERT_EQ(looping->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

    std::atomic<bool> stop{false};
    std::thread toggler([&] {
        for (BOOL refuse = TRUE; !stop.load(); refuse = !refuse) {
            DS_fn_vRefuseOpenAlMemory(refuse);
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
        }
        DS_fn_vRefuseOpenAlMemory(FALSE);
    });
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(oneShot->Play(0, 0, 0), DS_OK);
        EXPECT_EQ(looping->SetVolume(-100 * (i % 10)), DS_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(oneShot->Stop(), DS_OK);
    }
    stop.store(true);
    toggler.join();

    DWORD status = 0;
    ASSERT_EQ(looping->GetStatus(&status), DS_OK);
    EXPECT_EQ(status & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    ASSERT_EQ(looping->Stop(), DS_OK);
}

// A buffer handing its source on to another while the clock thread pumps
// both: the queue, the source and the cursors move between the two voices
// under the device's lock, the lock the clock thread pumps under.
TEST_F(BufferUnderThreads, ABufferContinuesOnAnothersSourceWhileTheClockThreadPumps)
{
    constexpr DWORD kBytes = kRate / 5 * 2;  // 200 ms of mono
    constexpr DWORD k3D = DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2;
    IDirectSoundBuffer* first = pFilled(1, aswTone(kBytes / 2, 441.0f, 8000.0f), k3D, 22050);
    IDirectSoundBuffer* second = pFilled(1, aswTone(kBytes / 2, 441.0f, 8000.0f), k3D, 22050);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    u32 handed = 0;
    for (int i = 0; i < 40; ++i) {
        IDirectSoundBuffer* from = i % 2 ? second : first;
        IDirectSoundBuffer* to = i % 2 ? first : second;
        ASSERT_EQ(to->Stop(), DS_OK);
        ASSERT_EQ(from->Play(0, 0, 0), DS_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + i % 7));
        // Refused only when the one-shot play has already ended.
        const HRESULT hr = DS_fn_hContinueOn(from, to, 0, 0, DSBPLAY_LOOPING);
        EXPECT_TRUE(hr == DS_OK || hr == DSERR_INVALIDCALL) << std::hex << hr;
        handed += hr == DS_OK;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_GT(handed, 0u);
    ASSERT_EQ(first->Stop(), DS_OK);
    ASSERT_EQ(second->Stop(), DS_OK);
}

// A buffer waiting to follow another's end while the clock thread reaches
// that end and hands the source on: the follow's two sides are the
// device's, under its lock, as are the stops that end a wait.
TEST_F(BufferUnderThreads, ABufferFollowsAnothersEndWhileTheClockThreadPumps)
{
    constexpr DWORD k3D = DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2;
    IDirectSoundBuffer* first = pFilled(1, aswTone(kRate / 100, 441.0f, 8000.0f), k3D);
    IDirectSoundBuffer* second = pFilled(1, aswTone(kRate / 100, 441.0f, 8000.0f), k3D);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    u32 followed = 0;
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(second->Stop(), DS_OK);
        ASSERT_EQ(first->Play(0, 0, 0), DS_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 9));
        // Refused only when the first part's play has already ended.
        const HRESULT hr = DS_fn_hFollowOn(first, second, 0);
        EXPECT_TRUE(hr == DS_OK || hr == DSERR_INVALIDCALL) << std::hex << hr;
        followed += hr == DS_OK;
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 3 == 0 ? 1 : 12));
        // A stop now ends a wait, or the second part, or a first part
        // still playing.
        ASSERT_EQ((i % 2 ? first : second)->Stop(), DS_OK);
    }
    EXPECT_GT(followed, 0u);
    ASSERT_EQ(first->Stop(), DS_OK);
    ASSERT_EQ(second->Stop(), DS_OK);
}

}  // namespace
// One-shots falling into the silence after their ends, stopped around their
// end while the clock thread plays it, some played again at once: a source
// stopped in that silence rings it out and is given back by the clock thread,
// under the device's lock, while the game's thread takes sources again.
TEST_F(BufferUnderThreads, OneShotsStoppedInTheSilenceAfterTheirEndWhileTheClockThreadRingsItOut)
{
    for (int i = 0; i < 40; ++i) {
        IDirectSoundBuffer* part = pFilled(1, aswTone(kRate / 100, 441.0f, 8000.0f), k2D);
        ASSERT_NE(part, nullptr);
        ASSERT_TRUE(DS_fn_bFallIntoTheEnd(part, TRUE));
        ASSERT_EQ(part->Play(0, 0, 0), DS_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(6 + i % 11));
        ASSERT_EQ(part->Stop(), DS_OK);
        if (i % 2) {
            ASSERT_EQ(part->Play(0, 0, 0), DS_OK);
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 5));
        }
    }
}

// A stream's writer reading how much the device has taken and moving the
// mark of what it filled while the clock thread takes from the ring: the
// count and the mark are the device's, under its lock. The count goes back
// only when a Stop takes back what was queued, and past the mark the clock
// thread queues silence.
TEST_F(BufferUnderThreads, AStreamWriterMovesItsMarkWhileTheClockThreadTakesFromTheRing)
{
    constexpr DWORD kBytes = kRate / 5 * 4;  // 200 ms
    IDirectSoundBuffer* buffer = pBuffer(2, kRate, kBytes, k2D);
    ASSERT_NE(buffer, nullptr);
    u64 ullTaken = 0;
    ASSERT_TRUE(DS_fn_bGetTakenBytes(buffer, &ullTaken));
    ASSERT_TRUE(DS_fn_bSetFilledTo(buffer, ullTaken + kBytes / 4));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        u64 ullLast = 0;
        for (u32 i = 0; !stop.load(); ++i) {
            u64 ullNow = 0;
            EXPECT_TRUE(DS_fn_bGetTakenBytes(buffer, &ullNow));
            EXPECT_GE(ullNow, ullLast);
            ullLast = ullNow;
            if (i % 8 == 7) {
                EXPECT_EQ(buffer->Stop(), DS_OK);
                EXPECT_TRUE(DS_fn_bGetTakenBytes(buffer, &ullLast));
                EXPECT_LE(ullLast, ullNow);
                EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
            }
            // Now ahead of the device, now behind it.
            EXPECT_TRUE(DS_fn_bSetFilledTo(buffer, i % 2 ? ullNow + 1764 : ullNow / 2));
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + i % 4));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.store(true);
    writer.join();
    ASSERT_TRUE(DS_fn_bGetTakenBytes(buffer, &ullTaken));
    EXPECT_GT(ullTaken, 0u);
    ASSERT_EQ(buffer->Stop(), DS_OK);
}

// The system device's pump thread held up and let go again while the
// game's thread looks at its buffers: the guard behind each queue is
// written over now by the pump, now by the game's calls, and a voice that ran
// dry starts again on either.
class SystemUnderThreads : public DeviceFixture {
protected:
    void SetUp() override
    {
        setenv("ALSOFT_DRIVERS", "null", 1);
        vOpen(DS_te_DeviceKind::System);
        s_asLines.clear();
        PLT_fn_vSetLogHook(&vKeep);
    }
    void TearDown() override
    {
        DeviceFixture::TearDown();
        PLT_fn_vSetLogHook(nullptr);
    }
    // Said by the pump's thread, which goes on while the test reads them.
    static void vKeep(u32, const char* szText)
    {
        std::lock_guard<std::mutex> lock(s_oLines);
        s_asLines.emplace_back(szText);
    }
    static size_t ulSaid(const void* pvBuffer)
    {
        char name[32];
        std::snprintf(name, sizeof name, "buffer %p ", pvBuffer);
        std::lock_guard<std::mutex> lock(s_oLines);
        size_t n = 0;
        for (const std::string& line : s_asLines)
            n += line.find("ran dry") != std::string::npos && line.find(name) != std::string::npos;
        return n;
    }
    static inline std::vector<std::string> s_asLines;
    static inline std::mutex s_oLines;
};

TEST_F(SystemUnderThreads, VoicesRunDryAndRiseAgainWhileThePumpIsHeldUpAndLetGo)
{
    std::vector<s16> sine(kRate / 10);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<s16>(std::lrint(8000.0 * std::sin(2.0 * M_PI * 441.0 * static_cast<double>(i) / kRate)));
    IDirectSoundBuffer* flat = pFilled(1, sine, k2D);
    IDirectSoundBuffer* placed = pFilled(1, sine, DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2);
    IDirectSoundBuffer* follower = pFilled(1, sine, DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2);
    ASSERT_NE(flat, nullptr);
    ASSERT_NE(placed, nullptr);
    ASSERT_NE(follower, nullptr);
    ASSERT_EQ(flat->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(placed->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(DS_fn_hFollowOn(placed, follower, DSBPLAY_LOOPING), DS_OK);
    std::atomic<bool> stop{false};
    std::thread holder([&] {
        // Some holds within what a busy machine makes the output queue, and
        // some past the deepest it queues, which every voice runs dry in.
        for (u32 i = 0; i < 12; ++i) {
            DS_fn_vHoldSystemPump(TRUE);
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 3 == 2 ? 150 : 30 + 20 * (i % 3)));
            DS_fn_vHoldSystemPump(FALSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stop.store(true);
    });
    for (u32 i = 0; !stop.load(); ++i) {
        for (IDirectSoundBuffer* buffer : {flat, placed, follower}) {
            DWORD play = 0;
            DWORD write = 0;
            EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
        }
        // A raised frequency tops the loop's queue up from this thread.
        EXPECT_EQ(flat->SetFrequency(i % 2 ? kRate : kRate / 2), DS_OK);
        // Now within the queue's time, now longer than the deepest it keeps.
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 4 == 3 ? 150 : 5 + 15 * (i % 4)));
    }
    holder.join();
    // The loop ran dry, and said so once.
    EXPECT_EQ(ulSaid(static_cast<IDirectSoundBuffer8*>(flat)), 1u);
    DWORD status = 0;
    ASSERT_EQ(flat->GetStatus(&status), DS_OK);
    EXPECT_TRUE(status & DSBSTATUS_PLAYING);
    ASSERT_EQ(follower->GetStatus(&status), DS_OK);
    EXPECT_TRUE(status & DSBSTATUS_PLAYING);
    EXPECT_EQ(flat->Stop(), DS_OK);
    EXPECT_EQ(follower->Stop(), DS_OK);
}

}  // namespace DSoundTest
