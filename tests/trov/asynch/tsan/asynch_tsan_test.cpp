// The asynchronous device's threads under ThreadSanitizer: callers queueing,
// polling, cancelling and reading synchronously while the I/O thread reads,
// serves the cache, runs callbacks and goes to sleep between bursts.
#include "trov/filesystem/fs_test_support.h"

#include "trov/asynch/trov_asynch_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr u32 kFileSize = 3u << 20;

// The value depends on the position alone, so the threads can check their data without sharing
// anything. Position 1 gives 2654435761 >> 13 = 324027, whose low byte is 187.
u8 ByteAt(u64 position)
{
    return static_cast<u8>((position * 2654435761u) >> 13);
}

bool Matches(const u8* data, u32 size, u64 position)
{
    for (u32 i = 0; i < size; ++i)
        if (data[i] != ByteAt(position + i))
            return false;
    return true;
}

// Walks the chain with a running file position, so the buffers may be split anywhere. The final
// test catches a chain that is too short or too long: 50 bytes from 100 must end at exactly 150. A
// null chain matches only size 0.
bool ChainMatches(const Trov::MBuf* chain, u64 position, u32 size)
{
    u64 at = position;
    for (const Trov::MBuf* m = chain; m; m = m->m_pNext) {
        if (!Matches(m->m_pData, m->m_ulLength, at))
            return false;
        at += m->m_ulLength;
    }
    return at == position + size;
}

// One completion at a time, waited for with a bound.
struct Done {
    // Guards count and failed, which the callback writes and the waiting thread reads.
    std::mutex lock;
    std::condition_variable changed;
    // Never set back, so the waiter asks for the running total: i + 1 after request i.
    u32 count = 0;
    bool failed = false;
};

// A null chain marks a failure but is counted as well, so the waiter wakes instead of running into
// its time limit. The chain is released before the count goes up; by the time the waiter goes on,
// the callback is done with it.
void OnDone(Trov::MBuf* chain, void* context, u32, u32)
{
    Done* d = static_cast<Done*>(context);
    const bool ok = chain != nullptr;
    Trov::MBuf::ReleaseChain(chain);
    std::lock_guard<std::mutex> g(d->lock);
    d->failed |= !ok;
    ++d->count;
    // Notified under the lock: the waiter cannot return, and its Done cannot go out of scope,
    // before the lock is released.
    d->changed.notify_one();
}

bool WaitCount(Done& d, u32 count)
{
    std::unique_lock<std::mutex> g(d.lock);
    // The predicate is tested before sleeping, so a callback that ran before this call is not
    // missed.
    return d.changed.wait_for(g, std::chrono::seconds(30), [&] { return d.count >= count; });
}

// Calls done at least once and yields between tries rather than sleeping, which keeps the callers
// busy against the I/O thread. False means 30 seconds went by.
template <typename F>
bool PollUntil(F done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

class AsynchDriverTsan : public kova_test::TempFileSystem {
protected:
    void SetUp() override
    {
        TempFileSystem::SetUp();
        std::string content(kFileSize, '\0');
        for (u32 i = 0; i < kFileSize; ++i)
            content[i] = static_cast<char>(ByteAt(i));
        WriteHost(OnC("data.bin"), content);
        static const char prefixes[] = "C:\\\0";
        m_pDevice = new Trov::AsynchDevice(prefixes, m_Drives.c_str(), Trov::AsynchDeviceConfig());
        ASSERT_TRUE(m_pDevice->IsRegistered());
    }
    void TearDown() override
    {
        delete m_pDevice;
        TempFileSystem::TearDown();
    }
    Trov::AsynchDevice* m_pDevice = nullptr;
};

TEST_F(AsynchDriverTsan, CallersAndTheIoThreadShareTheDriver)
{
    std::atomic<u32> errors{0};
    std::vector<std::thread> threads;

    // Small reads into a buffer, each waited for by its callback; now and
    // then a pause long enough for the I/O thread to go to sleep.
    threads.emplace_back([&] {
        Trov::AsynchFile* f = Trov::OpenAsynchFile("C:\\data.bin");
        ASSERT_NE(f, nullptr);
        std::mt19937 rng(1);
        alignas(4096) static u8 buffer[4096];
        Done d;
        for (u32 i = 0; i < 300; ++i) {
            // 3 MB holds 768 blocks of 4096, so the position is a block start from 0 to 767 * 4096
            // and the last block ends exactly at the end of the file.
            const u64 pos = rng() % (kFileSize / 4096) * 4096;
            ASSERT_NE(m_pDevice->QueueRequest(f, buffer, 4096, 4096, pos, &OnDone, &d, 0), 0u);
            // The one buffer is used again by the next request, so this one must have completed
            // before the loop goes on.
            ASSERT_TRUE(WaitCount(d, i + 1));
            if (!Matches(buffer, 4096, pos))
                ++errors;
            if (i % 50 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // No lock is needed here: all 300 callbacks have been waited for, and none is left to
        // write failed.
        EXPECT_FALSE(d.failed);
        m_pDevice->Close(f);
    });

    // Large aligned reads straight into the caller's buffer, polled.
    threads.emplace_back([&] {
        Trov::AsynchFile* f = Trov::OpenAsynchFile("C:\\data.bin");
        ASSERT_NE(f, nullptr);
        std::vector<u8> storage((1u << 20) + 4096);
        // Rounds up to the next 4096 boundary. An address 16 past one moves on by 4080; one
        // already aligned has 4096 % 4096 = 0 added. The extra 4096 bytes of storage make room for
        // the shift.
        u8* buffer = storage.data() + (4096 - reinterpret_cast<uintptr_t>(storage.data()) % 4096) % 4096;
        for (u32 i = 0; i < 12; ++i) {
            const u64 pos = static_cast<u64>(i % 3) << 20;
            const u32 h = f->ReadAt(buffer, 1u << 20, pos);
            ASSERT_NE(h, 0u);
            Trov::MBuf* chain = nullptr;
            ASSERT_TRUE(PollUntil([&] { return m_pDevice->PollRequest(h, &chain); }));
            ASSERT_NE(chain, nullptr);
            // The data went into the caller's buffer, yet the request still hands over a chain
            // that has to be released.
            Trov::MBuf::ReleaseChain(chain);
            if (!Matches(buffer, 1u << 20, pos))
                ++errors;
        }
        m_pDevice->Close(f);
    });

    // MBuf chains at high priority, some cancelled before they complete.
    threads.emplace_back([&] {
        Trov::AsynchFile* f = Trov::OpenAsynchFile("C:\\data.bin");
        ASSERT_NE(f, nullptr);
        std::mt19937 rng(2);
        for (u32 i = 0; i < 200; ++i) {
            // The size is at most 70000, so no read crosses the end of the file and ChainMatches
            // can insist on the full size.
            u64 pos = rng() % (kFileSize - 70000);
            ASSERT_TRUE(f->SetPosition(&pos));
            const u32 size = 1 + rng() % 70000;
            const u32 h = f->ReadNext(size, 1);
            ASSERT_NE(h, 0u);
            // Every fourth request, 50 of the 200, is cancelled at whatever stage it has reached.
            // Its handle is not polled afterwards.
            if (i % 4 == 3) {
                m_pDevice->Cancel(h);
                continue;
            }
            Trov::MBuf* chain = nullptr;
            ASSERT_TRUE(PollUntil([&] { return m_pDevice->PollRequest(h, &chain); }));
            if (!chain || !ChainMatches(chain, pos, size))
                ++errors;
            Trov::MBuf::ReleaseChain(chain);
        }
        m_pDevice->Close(f);
    });

    // Synchronous reads through the file system.
    threads.emplace_back([&] {
        Trov::File* f = m_pFs->Open("C:\\data.bin", Trov::FileModeRead);
        ASSERT_NE(f, nullptr);
        std::vector<u8> buffer(50000);
        u64 pos = 0;
        // 40 reads of 50000 bytes come to 2,000,000, short of the end of the file, so each one
        // must be complete.
        for (u32 i = 0; i < 40; ++i) {
            u32 got = 0;
            ASSERT_TRUE(Trov::FileSystem::Read(f, static_cast<u32>(buffer.size()), buffer.data(), &got));
            if (got != buffer.size() || !Matches(buffer.data(), got, pos))
                ++errors;
            pos += got;
        }
        m_pFs->Close(f);
    });

    for (auto& t : threads)
        t.join();
    EXPECT_EQ(errors.load(), 0u);
    const Trov::AsynchStats stats = m_pDevice->GetStats();
    // Includes the cancelled requests: they too must have been given back once the threads are
    // joined.
    EXPECT_EQ(stats.ulRequestsInUse, 0u);
    EXPECT_EQ(stats.ulReadErrors, 0u);
}

// The file's synchronous Read waits for its callback by looking for it a
// while, then sleeping: reads queued behind large ones make it sleep, reads
// the cache serves find it still looking.
TEST_F(AsynchDriverTsan, SynchronousReadsMeetTheirCallbacksAwakeOrAsleep)
{
    std::atomic<u32> errors{0};
    std::atomic<bool> reading{true};
    std::vector<std::thread> threads;

    threads.emplace_back([&] {
        Trov::AsynchFile* f = Trov::OpenAsynchFile("C:\\data.bin");
        ASSERT_NE(f, nullptr);
        std::mt19937 rng(3);
        std::vector<u8> buffer(20000);
        for (u32 i = 0; i < 150; ++i) {
            u64 pos = rng() % (kFileSize - buffer.size());
            ASSERT_TRUE(f->SetPosition(&pos));
            const u32 size = 1 + rng() % static_cast<u32>(buffer.size());
            u32 got = 0;
            ASSERT_TRUE(f->Read(buffer.data(), size, &got));
            if (got != size || !Matches(buffer.data(), got, pos))
                ++errors;
        }
        // Lets the loading thread stop after its current round. If an ASSERT ends this thread
        // earlier the flag stays set, and the limit of 40 rounds ends the other one.
        reading = false;
        m_pDevice->Close(f);
    });

    // Megabytes straight into buffers, four queued at a time.
    threads.emplace_back([&] {
        Trov::AsynchFile* f = Trov::OpenAsynchFile("C:\\data.bin");
        ASSERT_NE(f, nullptr);
        constexpr u32 kCount = 4;
        std::vector<u8> storage(kCount * (1u << 20) + 4096);
        u8* buffers = storage.data() + (4096 - reinterpret_cast<uintptr_t>(storage.data()) % 4096) % 4096;
        for (u32 round = 0; round < 40 && reading; ++round) {
            u32 handles[kCount];
            for (u32 k = 0; k < kCount; ++k) {
                // The offsets are 0, 1, 2 and again 0 MB, so the fourth request reads the same
                // data as the first into a buffer of its own.
                handles[k] = f->ReadAt(buffers + (static_cast<size_t>(k) << 20), 1u << 20, static_cast<u64>(k % 3) << 20);
                ASSERT_NE(handles[k], 0u);
            }
            // All four are collected before the next round, because that round writes into the
            // same buffers.
            for (u32 k = 0; k < kCount; ++k) {
                Trov::MBuf* chain = nullptr;
                ASSERT_TRUE(PollUntil([&] { return m_pDevice->PollRequest(handles[k], &chain); }));
                ASSERT_NE(chain, nullptr);
                Trov::MBuf::ReleaseChain(chain);
                if (!Matches(buffers + (static_cast<size_t>(k) << 20), 1u << 20, static_cast<u64>(k % 3) << 20))
                    ++errors;
            }
        }
        m_pDevice->Close(f);
    });

    for (auto& t : threads)
        t.join();
    EXPECT_EQ(errors.load(), 0u);
    EXPECT_EQ(m_pDevice->GetStats().ulRequestsInUse, 0u);
}

}  // namespace
