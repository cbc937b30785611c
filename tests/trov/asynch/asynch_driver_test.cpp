// The asynchronous driver over an in-memory physical file whose reads a test
// can hold, fail or count; then the real drivers on a temporary drive.
#include "trov/filesystem/fs_test_support.h"

#include "trov/asynch/trov_asynch_device.h"
#include "trov/asynch/trov_asynch_driver.h"
#include "trov/filesystem/trov_disk_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <string>
#include <thread>

namespace {

using kova_test::LogCapture;

// Waits (bounded) for a condition that another thread makes true.
template <typename F>
bool WaitFor(F done)
{
    // The condition is tried before each sleep, so one that already holds costs no wait. 20000
    // tries with 500 µs between them allow at least 10 seconds before the answer is false.
    for (int i = 0; i < 20000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

// Physical files are strings; reads can be held at a gate or made to fail.
class TestDriver : public Trov::AsynchDriver {
public:
    // The literal's own \0 and the terminator the compiler adds end the prefix list with two zero
    // bytes; the array is static, so it outlives the driver. The members declared below are
    // already initialised when this body runs, so a read may arrive as soon as the driver is
    // started.
    explicit TestDriver(const Trov::AsynchConfig& config) : AsynchDriver("TestAsynch", config)
    {
        static const char prefixes[] = "t:\0";
        SetPrefixes(prefixes);
        StartDriver("TestAsynch");
    }
    // The gate opens first: a read held there would otherwise never return to the driver that is
    // being stopped. Stop is called here, while the gate, the files and this class's overrides
    // still exist for the I/O thread to use.
    ~TestDriver() override
    {
        OpenGate();
        Stop();
    }

    // The prefix is a count of characters to skip: "t:data.bin" with prefix 2 looks up "data.bin".
    // The lookup itself is case sensitive.
    bool GetFileMode(const char* path, u32 prefix, u32* mode) override
    {
        if (!m_Files.count(path + prefix)) {
            ReportError(Trov::FileNotFound);
            *mode = 0xFF;
            return false;
        }
        *mode = 0xA9;
        return true;
    }
    s32 GetTypeId() override
    {
        // The id is drawn once, on the first call, and shared by all drivers of this class.
        static const s32 id = NewTypeId();
        return id;
    }

    void CloseGate()
    {
        std::lock_guard<std::mutex> lock(m_Gate);
        m_bGateOpen = false;
    }
    void OpenGate()
    {
        {
            std::lock_guard<std::mutex> lock(m_Gate);
            // The flag changes under the mutex that the waiting read holds while it tests the
            // flag, so the notification cannot slip in between that test and the wait.
            m_bGateOpen = true;
        }
        m_GateChanged.notify_all();
    }
    // The I/O thread waits at the gate with this many reads.
    bool WaitHeld(u32 count)
    {
        // m_ulHeld is a running total that never goes down, and reads passing an open gate add to
        // it too. A test that has already made one read must therefore wait for 2 to know that its
        // next read has arrived.
        return WaitFor([&] { return m_ulHeld.load() >= count; });
    }

    // A physical handle is the address of the mapped string. A std::map keeps its elements in
    // place when others are added, so tests may add files while some are open, but must not erase
    // an open one.
    std::map<std::string, std::string> m_Files;
    std::atomic<u32> m_ulOpens{0};
    std::atomic<u32> m_ulCloses{0};
    std::atomic<u32> m_ulReads{0};
    std::atomic<u32> m_ulHeld{0};
    std::atomic<u32> m_ulFailures{0};  // reads left to fail
    // Guards m_ReadLog, which the I/O thread appends to while the test thread compares or clears
    // it. Do not hold it while waiting for a read to finish.
    std::mutex m_LogLock;
    std::vector<std::pair<u64, u32>> m_ReadLog;  // position, size

protected:
    bool OpenPhysical(const char* path, u32 prefix, u64* start, u64* size, Trov::PhysicalHandle* handle) override
    {
        auto it = m_Files.find(path + prefix);
        if (it == m_Files.end()) {
            ReportError(Trov::FileNotFound);
            return false;
        }
        // Counts physical opens that succeeded; a missing file returns above without touching the
        // count, the outputs or the handle.
        ++m_ulOpens;
        *start = 0;
        *size = it->second.size();
        *handle = reinterpret_cast<Trov::PhysicalHandle>(&it->second);
        return true;
    }
    void ClosePhysical(Trov::PhysicalHandle) override { ++m_ulCloses; }
    // Runs on the I/O thread: it waits at the gate, counts and logs the try, uses up one planned
    // failure if there is one, and otherwise copies from the string behind the handle. The result
    // is 0 or an error code, with the bytes copied in *got.
    u32 ReadPhysical(Trov::PhysicalHandle handle, u64 position, u32 size, u8* destination, u32 needed,
                     u32* got) override
    {
        {
            std::unique_lock<std::mutex> lock(m_Gate);
            // Counted before the wait, so that WaitHeld can see a read that is stuck here. The
            // mutex is let go during the wait, which is what lets OpenGate in.
            ++m_ulHeld;
            m_GateChanged.wait(lock, [&] { return m_bGateOpen; });
        }
        // Counted after the gate, so a held read is not in m_ulReads yet. A try that is about to
        // fail is counted and logged as well, which is why retries show up in the totals.
        ++m_ulReads;
        {
            std::lock_guard<std::mutex> lock(m_LogLock);
            m_ReadLog.emplace_back(position, size);
        }
        *got = 0;
        u32 left = m_ulFailures.load();
        // Takes one failure without going below zero. A lost exchange reloads left; a won one
        // leaves the old value in it. With m_ulFailures at 1, left stays 1 and this read fails
        // while the counter becomes 0, so the next read sees 0 and goes on.
        while (left && !m_ulFailures.compare_exchange_weak(left, left - 1)) {
        }
        if (left)
            return Trov::LowLevelError;
        const std::string& data = *reinterpret_cast<std::string*>(handle);
        const u64 avail = position < data.size() ? data.size() - position : 0;
        // A read past the end is cut to what the string has: 4096 bytes asked for at 16384 of a
        // 20000-byte file give 3616. That is still a success as long as it covers needed, so a
        // size rounded up to whole sectors does no harm.
        const u32 n = avail < size ? static_cast<u32>(avail) : size;
        std::memcpy(destination, data.data() + position, n);
        *got = n;
        return n >= needed ? 0u : static_cast<u32>(Trov::LowLevelError);
    }

private:
    std::mutex m_Gate;
    std::condition_variable m_GateChanged;
    // Written and tested only under m_Gate. It starts open, so tests that do not care about timing
    // never block.
    bool m_bGateOpen = true;
};

// Small clusters keep the fixtures small: 512-byte sectors, 4 KB clusters.
Trov::AsynchConfig SmallConfig()
{
    // Tests depend on these numbers. Four clusters of 8 * 512 = 4096 bytes cache 16384 bytes, less
    // than the 20000-byte test file, which touches five clusters. 32 requests set the limit that
    // the thirty-third runs into, and 2 retries mean three tries in all.
    Trov::AsynchConfig c;
    c.ulSectorSize = 512;
    c.ulSectorsPerCluster = 8;
    c.ulClusterCount = 4;
    c.ulRequestCount = 32;
    c.ulMBufCount = 64;
    c.ulBufferAlignment = 16;
    c.ulRetries = 2;
    c.ulReadMode = 2;
    c.ulStackSize = 0;
    c.lPriority = 0;
    return c;
}

// Letters that step by 7, with one extra step after every 251 bytes. The byte 4096 places on is
// always 10 or 11 letters away (28672 mod 26 is 20, plus 16 or 17), so data taken from the
// neighbouring cluster does not compare equal.
std::string Pattern(size_t n)
{
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

// Joins the bytes of the links in order; a null chain gives an empty string. The chain is only
// read, so the caller still has to release it.
std::string ChainText(const Trov::MBuf* chain)
{
    std::string out;
    for (; chain; chain = chain->m_pNext)
        out.append(reinterpret_cast<const char*>(chain->m_pData), chain->m_ulLength);
    return out;
}

// Runs each test against a fresh TestDriver with empty statistics, so the exact counts that the
// tests expect start from zero.
class AsynchDriverTest : public kova_test::TempFileSystem {
protected:
    void SetUp() override
    {
        TempFileSystem::SetUp();
        m_pDriver = new TestDriver(SmallConfig());
        ASSERT_TRUE(m_pDriver->IsRegistered());
        m_pDriver->m_Files["data.bin"] = Pattern(20000);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the driver goes while the file system it is registered with is
        // still there.
        delete m_pDriver;
        TempFileSystem::TearDown();
    }

    Trov::AsynchFile* OpenFile(const char* path = "t:data.bin")
    {
        // The downcast holds because files under "t:" come from TestDriver, an asynchronous
        // driver. A failed open stays null through the cast.
        return static_cast<Trov::AsynchFile*>(m_pFs->Open(path, Trov::FileModeRead));
    }
    // Polls until the request is done; the chain (or null after an error).
    Trov::MBuf* Poll(u32 handle)
    {
        // A true answer from PollRequest with a chain pointer hands the result over and gives the
        // request back, so a handle can be polled to its end once. The caller owns the chain and
        // must release it, or its buffers and cluster references stay taken.
        Trov::MBuf* chain = nullptr;
        EXPECT_TRUE(WaitFor([&] { return m_pDriver->PollRequest(handle, &chain); })) << "request never completed";
        return chain;
    }

    TestDriver* m_pDriver = nullptr;
    const std::string& Data() { return m_pDriver->m_Files["data.bin"]; }
};

TEST_F(AsynchDriverTest, ReadAtTheSizeIsOutOfRange)
{
    Trov::AsynchFile* f = OpenFile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetMode(), 0x29u);
    char buf[16];
    EXPECT_EQ(f->ReadAt(buf, 10, 20000), 0u);
    EXPECT_EQ(Trov::GetLastError(), Trov::OutOfRange);
    // The largest u64 is accepted and leaves the position at the end, from where a read has
    // nothing to fetch. 20001, one past the end, is refused below, so the large value is a special
    // case and not merely clamped.
    u64 end = ~0ull;
    EXPECT_TRUE(f->SetPosition(&end));
    EXPECT_EQ(f->ReadNext(10, 0), 0u);
    EXPECT_EQ(Trov::GetLastError(), Trov::OutOfRange);
    u64 beyond = 20001;
    EXPECT_FALSE(f->SetPosition(&beyond));
    EXPECT_EQ(Trov::GetLastError(), Trov::OutOfRange);
    m_pFs->Close(f);
}

TEST_F(AsynchDriverTest, ReadCrossingTheEndIsCut)
{
    Trov::AsynchFile* f = OpenFile();
    char buf[100] = {};
    // A read into the caller's buffer is cut to 20000 - 19990 = 10 bytes. What Poll returns is
    // then a token whose chain length tells how many bytes arrived, and it needs releasing like a
    // data chain.
    const u32 h = f->ReadAt(buf, 100, 19990);
    ASSERT_NE(h, 0u);
    Trov::MBuf* token = Poll(h);
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(Trov::MBuf::ChainLength(token), 10u);
    EXPECT_EQ(std::string(buf, 10), Data().substr(19990));
    Trov::MBuf::ReleaseChain(token);

    u64 pos = 19995;
    f->SetPosition(&pos);
    // ReadNext starts at the set position: 5 bytes are left from 19995, and the position moves by
    // that cut size, which puts the file at its end.
    Trov::MBuf* chain = Poll(f->ReadNext(100, 0));
    EXPECT_EQ(ChainText(chain), Data().substr(19995));
    EXPECT_TRUE(f->IsEndOfFile());
    Trov::MBuf::ReleaseChain(chain);
    m_pFs->Close(f);
}

TEST_F(AsynchDriverTest, TwoOpensShareOnePhysicalFile)
{
    Trov::AsynchFile* a = OpenFile("t:data.bin");
    // The other spelling of the same name must lead to the same physical file, so only one
    // physical open is counted for the two handles.
    Trov::AsynchFile* b = OpenFile("T:DATA.BIN");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->GetPhysical(), b->GetPhysical());
    EXPECT_EQ(m_pDriver->m_ulOpens, 1u);
    EXPECT_EQ(a->GetPhysical()->m_ulRefCount, 2u);
    m_pFs->Close(a);
    // The first close just drops a reference. The physical file is closed by the last one, or the
    // remaining handle would read from a closed file.
    EXPECT_EQ(m_pDriver->m_ulCloses, 0u);
    m_pFs->Close(b);
    EXPECT_EQ(m_pDriver->m_ulCloses, 1u);
}

TEST_F(AsynchDriverTest, TheThirtyThirdQueuedRequestIsRefused)
{
    Trov::AsynchFile* f = OpenFile();
    // With the gate shut no request can complete, so all 32 stay taken: one at most is being read
    // and the others wait in the queue.
    m_pDriver->CloseGate();
    std::vector<u32> handles;
    for (u32 i = 0; i < 32; ++i) {
        const u32 h = f->ReadNext(64, 0);
        ASSERT_NE(h, 0u) << i;
        handles.push_back(h);
    }
    // Starts after the accepted requests, so the captured text has to be the refusal's single line
    // and nothing else.
    LogCapture log;
    EXPECT_EQ(f->ReadNext(64, 0), 0u);
    EXPECT_EQ(Trov::GetLastError(), Trov::OutOfRequests);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Trov Asynch Driver running out of Requests\n"}));
    EXPECT_EQ(m_pDriver->GetStats().ulRequestFailures, 1u);
    EXPECT_EQ(m_pDriver->GetStats().ulRequestsInUse, 32u);
    m_pDriver->OpenGate();
    std::string all;
    for (u32 h : handles) {
        Trov::MBuf* chain = Poll(h);
        all += ChainText(chain);
        Trov::MBuf::ReleaseChain(chain);
    }
    // Each ReadNext moves the position when it is queued, not when it completes. The 32 pieces of
    // 64 bytes therefore join up to the first 2048 bytes of the file.
    EXPECT_EQ(all, Data().substr(0, 32 * 64));
    EXPECT_EQ(m_pDriver->GetStats().ulRequestsInUse, 0u);
    m_pFs->Close(f);
}

TEST_F(AsynchDriverTest, TwoReadsOfOneClusterCauseOneHardwareRead)
{
    Trov::AsynchFile* f = OpenFile();
    Trov::MBuf* first = Poll(f->ReadNext(1000, 0));
    char buf[1000];
    // Bytes 2000 to 3000 lie in the cluster 0 to 4096 that the first read brought in, while the
    // first chain still refers to it. The hit counter ends at 2 beside one hardware read, so it is
    // not a count of reads saved.
    Trov::MBuf* token = Poll(f->ReadAt(buf, 1000, 2000));
    EXPECT_EQ(ChainText(first), Data().substr(0, 1000));
    EXPECT_EQ(std::string(buf, 1000), Data().substr(2000, 1000));
    EXPECT_EQ(m_pDriver->m_ulReads, 1u);
    const Trov::AsynchStats s = m_pDriver->GetStats();
    EXPECT_EQ(s.ulHardwareReads, 1u);
    EXPECT_EQ(s.ulCacheHits, 2u);
    Trov::MBuf::ReleaseChain(first);
    Trov::MBuf::ReleaseChain(token);
    m_pFs->Close(f);
}

TEST_F(AsynchDriverTest, ChainSpansClustersAndReleasesItsReferences)
{
    Trov::AsynchFile* f = OpenFile();
    u64 pos = 4000;
    f->SetPosition(&pos);
    Trov::MBuf* chain = Poll(f->ReadNext(1000, 0));  // crosses the 4096 boundary
    ASSERT_NE(chain, nullptr);
    ASSERT_NE(chain->m_pNext, nullptr);
    // From 4000 to the boundary at 4096 there are 96 bytes; the other 904 come from the next
    // cluster.
    EXPECT_EQ(chain->m_ulLength, 96u);
    EXPECT_EQ(ChainText(chain), Data().substr(4000, 1000));
    EXPECT_EQ(chain->m_pCluster->m_lRefCount.load(), 1);
    // Kept before the release, because the link must not be used afterwards. The cluster itself
    // belongs to the driver's cache and stays, with its count back at 0 so that it can be reused.
    Trov::AsynchCluster* cluster = chain->m_pCluster;
    Trov::MBuf::ReleaseChain(chain);
    EXPECT_EQ(cluster->m_lRefCount.load(), 0);
    EXPECT_EQ(m_pDriver->GetStats().ulMBufsInUse, 0u);
    m_pFs->Close(f);
}

TEST_F(AsynchDriverTest, CancellingAQueuedRequestFreesIt)
{
    Trov::AsynchFile* f = OpenFile();
    m_pDriver->CloseGate();
    const u32 current = f->ReadNext(100, 0);
    const u32 queued = f->ReadNext(100, 0);
    // Makes sure that the first request is really being read, so that the second is the one left
    // in the queue.
    ASSERT_TRUE(m_pDriver->WaitHeld(1));
    EXPECT_EQ(m_pDriver->GetStats().ulRequestsInUse, 2u);
    // Nothing is being read for a queued request, so cancelling frees it at once: the count falls
    // from 2 to 1 while the gate is still shut.
    EXPECT_TRUE(m_pDriver->Cancel(queued));
    EXPECT_EQ(m_pDriver->GetStats().ulRequestsInUse, 1u);
    EXPECT_EQ(m_pDriver->GetStats().ulCancelsQueued, 1u);
    // A non-null start value shows that a refused poll writes null itself. Here that poll also
    // sets TimeOut and counts as a timed-out poll.
    Trov::MBuf* none = reinterpret_cast<Trov::MBuf*>(1);
    EXPECT_FALSE(m_pDriver->PollRequest(queued, &none));  // the handle is stale now
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::TimeOut);
    m_pDriver->OpenGate();
    Trov::MBuf::ReleaseChain(Poll(current));
    EXPECT_EQ(m_pDriver->GetStats().ulTimedOutPolls, 1u);
    m_pFs->Close(f);
}

TEST_F(AsynchDriverTest, CancellingReadsInProgressAndCompleted)
{
    Trov::AsynchFile* f = OpenFile();
    // Into a cluster: the cancel frees the request when its read ends.
    m_pDriver->CloseGate();
    const u32 viaCluster = f->ReadNext(100, 0);
    ASSERT_TRUE(m_pDriver->WaitHeld(1));
    // Returns true because the data goes to a cluster and not to the caller's memory. The caller
    // is done with the request, although it stays in use until the held read ends.
    EXPECT_TRUE(m_pDriver->Cancel(viaCluster));
    m_pDriver->OpenGate();
    EXPECT_TRUE(WaitFor([&] { return m_pDriver->GetStats().ulRequestsInUse == 0; }));

    // Straight into an aligned buffer: the caller must wait for the read.
    alignas(64) static char buffer[4096];
    m_pDriver->CloseGate();
    const u32 direct = f->ReadAt(buffer, 4096, 8192);
    // The cluster read above was the first arrival at the gate, so this one brings the total to 2.
    ASSERT_TRUE(m_pDriver->WaitHeld(2));
    // False means that the request goes on: the disk read is writing into the caller's buffer,
    // which must stay valid until the poll reports the end. The attempt still counts among the
    // cancels made while reading.
    EXPECT_FALSE(m_pDriver->Cancel(direct));
    m_pDriver->OpenGate();
    Trov::MBuf* token = Poll(direct);
    EXPECT_EQ(std::string(buffer, 4096), Data().substr(8192, 4096));
    Trov::MBuf::ReleaseChain(token);

    // Completed, never polled.
    const u32 done = f->ReadAt(buffer, 10, 0);
    // Polled without a chain pointer, a finished request only reports that it is done. It keeps
    // its result and stays in use until the Cancel below gives it back.
    EXPECT_TRUE(WaitFor([&] { return m_pDriver->PollRequest(done, nullptr); }));
    EXPECT_TRUE(m_pDriver->Cancel(done));
    const Trov::AsynchStats s = m_pDriver->GetStats();
    EXPECT_EQ(s.ulCancels, 3u);
    EXPECT_EQ(s.ulCancelsReading, 2u);
    EXPECT_EQ(s.ulCancelsCompleted, 1u);
    EXPECT_EQ(s.ulRequestsInUse, 0u);
    m_pFs->Close(f);
}

TEST_F(AsynchDriverTest, HighPriorityPassesTheNormalQueue)
{
    Trov::AsynchFile* f = OpenFile();
    m_pDriver->CloseGate();
    // A null buffer asks for a chain into the clusters instead of a copy. The three positions lie
    // in three different clusters, so each request needs a read of its own and the log shows their
    // order.
    const u32 first = f->ReadAt(nullptr, 10, 0);
    const u32 normal = f->ReadAt(nullptr, 10, 4096);
    u64 pos = 8192;
    f->SetPosition(&pos);
    const u32 high = f->ReadNext(10, 1);
    ASSERT_TRUE(m_pDriver->WaitHeld(1));
    m_pDriver->OpenGate();
    for (u32 h : {first, normal, high})
        Trov::MBuf::ReleaseChain(Poll(h));
    // Held to the end of the test, which is possible because the three reads are over and
    // ClosePhysical does not take this lock.
    std::lock_guard<std::mutex> lock(m_pDriver->m_LogLock);
    ASSERT_EQ(m_pDriver->m_ReadLog.size(), 3u);
    EXPECT_EQ(m_pDriver->m_ReadLog[1].first, 8192u);
    EXPECT_EQ(m_pDriver->m_ReadLog[2].first, 4096u);
    const Trov::AsynchStats s = m_pDriver->GetStats();
    EXPECT_EQ(s.ulHighFetches, 1u);
    EXPECT_EQ(s.ulNormalFetches, 2u);
    m_pFs->Close(f);
}

TEST_F(AsynchDriverTest, AlignedLargeReadsBypassTheCache)
{
    Trov::AsynchFile* f = OpenFile();
    alignas(64) static char buffer[8192];
    Trov::MBuf* token = Poll(f->ReadAt(buffer, 8192, 4096));
    EXPECT_EQ(std::string(buffer, 8192), Data().substr(4096, 8192));
    {
        // The braces let the lock go before the next read. Held any longer, it would stop the I/O
        // thread at its log entry and Poll would run into its time limit.
        std::lock_guard<std::mutex> lock(m_pDriver->m_LogLock);
        ASSERT_EQ(m_pDriver->m_ReadLog.size(), 1u);
        // One read of 8192 bytes covers two clusters; through the cache it would have been two
        // reads of 4096.
        EXPECT_EQ(m_pDriver->m_ReadLog[0], (std::pair<u64, u32>{4096, 8192}));
    }
    // The end of the file: the read is rounded up to whole sectors, the
    // caller's buffer holds the requested size.
    Trov::MBuf::ReleaseChain(token);
    token = Poll(f->ReadAt(buffer, 8192, 16384));
    // 3616 bytes remain from 16384. That is rounded up to 8 sectors, or 4096 bytes, for the disk,
    // yet the token counts the file's bytes only.
    EXPECT_EQ(Trov::MBuf::ChainLength(token), 20000u - 16384u);
    EXPECT_EQ(std::string(buffer, 20000 - 16384), Data().substr(16384));
    Trov::MBuf::ReleaseChain(token);
    EXPECT_EQ(m_pDriver->GetStats().ulAlignedRequests, 2u);
    m_pFs->Close(f);
}

// Reads into the caller's buffer, each on a file of its own (a closed file's
// clusters are emptied): the bytes, the cut size and the reads that reached
// the disk, cluster by cluster or straight into the buffer.
TEST_F(AsynchDriverTest, UserBufferReadsOfEveryShapeGetTheFilesBytes)
{
    struct Case {
        const char* what;
        u32 ulOffset;  // of the buffer from a 64-byte boundary
        u32 ulSize;
        u64 ulPosition;
        u32 ulWarm;  // bytes read at 0 beforehand into the cache, 0: none
        u32 ulCut;
        // The position and size of each physical read in order, as m_ReadLog must show them. Reads
        // made to warm the cache are included.
        std::vector<std::pair<u64, u32>> reads;
    };
    // A read goes straight in when buffer, position and size are aligned and it is at least 2048
    // bytes. 6144 bytes at 1024 qualify; 1024 bytes at 512 load cluster 0 instead. In the last row
    // the warm-up has loaded cluster 0, so 2048 to 4096 is copied from it and the remaining 6144
    // bytes are one direct read.
    const Case cases[] = {
        {"unaligned buffer over three clusters", 1, 10000, 100, 0, 10000, {{0, 4096}, {4096, 4096}, {8192, 4096}}},
        {"more clusters than the cache holds",
         1,
         20000,
         0,
         0,
         20000,
         {{0, 4096}, {4096, 4096}, {8192, 4096}, {12288, 4096}, {16384, 3616}}},
        {"aligned, at least half a cluster: straight in", 0, 6144, 1024, 0, 6144, {{1024, 6144}}},
        {"aligned but under half a cluster", 0, 1024, 512, 0, 1024, {{0, 4096}}},
        {"aligned buffer at a position inside a sector", 0, 4096, 100, 0, 4096, {{0, 4096}, {4096, 4096}}},
        {"cut at the end of the file", 1, 5000, 18000, 0, 2000, {{16384, 3616}}},
        {"cached head, the rest straight in", 0, 8192, 2048, 1000, 8192, {{0, 4096}, {4096, 6144}}},
    };
    alignas(64) static char storage[20000 + 64];
    u32 index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "shape" + std::to_string(index++) + ".bin";
        m_pDriver->m_Files[name] = Data();
        Trov::AsynchFile* f = OpenFile(("t:" + name).c_str());
        ASSERT_NE(f, nullptr);
        if (c.ulWarm)
            Trov::MBuf::ReleaseChain(Poll(f->ReadNext(c.ulWarm, 0)));
        char* buffer = storage + c.ulOffset;
        // All cases expect bytes of the same content, so what an earlier case left in the buffer
        // could pass for a correct read.
        std::memset(storage, 0, sizeof storage);
        Trov::MBuf* token = Poll(f->ReadAt(buffer, c.ulSize, c.ulPosition));
        ASSERT_NE(token, nullptr);
        EXPECT_EQ(Trov::MBuf::ChainLength(token), c.ulCut);
        EXPECT_EQ(std::string(buffer, c.ulCut), Data().substr(c.ulPosition, c.ulCut));
        Trov::MBuf::ReleaseChain(token);
        {
            std::lock_guard<std::mutex> lock(m_pDriver->m_LogLock);
            // Comparing the whole log also catches reads that should not have happened. It is then
            // cleared, so each case starts with an empty one.
            EXPECT_EQ(m_pDriver->m_ReadLog, c.reads);
            m_pDriver->m_ReadLog.clear();
        }
        m_pFs->Close(f);
    }
    EXPECT_EQ(m_pDriver->GetStats().ulRequestsInUse, 0u);
}

// Cancelled while its second cluster is read: the request stops there (no
// read of the rest), is freed once that read ends, and the cluster read
// for it stays in the cache.
TEST_F(AsynchDriverTest, CancellingAReadBetweenItsClustersStopsItThere)
{
    Trov::AsynchFile* f = OpenFile();
    Trov::MBuf::ReleaseChain(Poll(f->ReadNext(100, 0)));  // cluster 0 cached
    alignas(64) static char storage[10000 + 64];
    m_pDriver->CloseGate();
    // Bytes 1000 to 11000 touch clusters 0, 1 and 2, and the odd address keeps the read out of the
    // direct path. Cluster 0 is a cache hit, so the read that stops at the gate is cluster 1.
    const u32 handle = f->ReadAt(storage + 1, 10000, 1000);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(m_pDriver->WaitHeld(2));
    EXPECT_TRUE(m_pDriver->Cancel(handle));
    m_pDriver->OpenGate();
    ASSERT_TRUE(WaitFor([&] { return m_pDriver->GetStats().ulRequestsInUse == 0; }));
    // One read for the warm-up and one for cluster 1; cluster 2 was never asked for.
    EXPECT_EQ(m_pDriver->m_ulReads, 2u);
    Trov::MBuf* none = reinterpret_cast<Trov::MBuf*>(1);
    EXPECT_FALSE(m_pDriver->PollRequest(handle, &none));
    EXPECT_EQ(none, nullptr);

    // Exactly the cluster that was being read during the cancel. The read count stays at 2, so the
    // data came from the cache.
    Trov::MBuf* chain = Poll(f->ReadAt(nullptr, 4096, 4096));
    EXPECT_EQ(ChainText(chain), Data().substr(4096, 4096));
    Trov::MBuf::ReleaseChain(chain);
    EXPECT_EQ(m_pDriver->m_ulReads, 2u);
    EXPECT_EQ(m_pDriver->GetStats().ulCancelsReading, 1u);
    m_pFs->Close(f);
}

// Reads queued by their own callbacks on the I/O thread: each completion
// queues the read `ulInFlight` places on into the next stretch of one
// buffer, the caller only waits for the count. With one in flight the
// driver is idle at each queueing and its own thread must start the read;
// with two the next read is already queued behind the current one; a
// buffer that is not aligned goes through the clusters, whose hits complete
// inside the queueing.
struct SelfQueuedReads {
    struct Slot {
        SelfQueuedReads* pReads;
        // The piece this slot reads next. With two in flight, slot 0 takes pieces 0, 2, 4 and so
        // on and slot 1 takes 1, 3, 5, so the slots never share a piece and need no lock between
        // them.
        u32 ulNext;
    };
    Trov::AsynchDriver* pDriver;
    Trov::AsynchFile* pFile;
    char* pBuffer;
    u32 ulPiece;
    u32 ulCount;
    u32 ulInFlight;
    // ulInFlight must not be larger than this array.
    Slot aSlots[2];
    std::atomic<u32> ulDone{0};
    std::atomic<u32> ulFailed{0};

    void QueueNext(Slot* slot)
    {
        if (slot->ulNext >= ulCount)
            return;
        const u64 position = static_cast<u64>(slot->ulNext) * ulPiece;
        // Only the last piece can be short. With pieces of 2048, piece 9 starts at 18432 and has
        // 1568 bytes left. The driver gets both the full piece and the cut size.
        const u64 left = pFile->GetSize() - position;
        const u32 cut = left < ulPiece ? static_cast<u32>(left) : ulPiece;
        char* destination = pBuffer + position;
        // Must come before QueueRequest. The callback can run before that call returns, on the I/O
        // thread or inside the queueing on a cache hit, and it calls QueueNext on this same slot;
        // a later step would queue this piece twice.
        slot->ulNext += ulInFlight;
        // The driver takes positions in the physical file, hence the file's start is added. A
        // refused request ends this slot's chain of reads, so ulDone falls short and the waiting
        // test fails.
        if (!pDriver->QueueRequest(pFile, destination, ulPiece, cut, pFile->GetStart() + position, &OnRead, slot, 0))
            ++ulFailed;
    }

    static void OnRead(Trov::MBuf* chain, void* context, u32, u32)
    {
        Slot* slot = static_cast<Slot*>(context);
        if (!chain)
            ++slot->pReads->ulFailed;
        Trov::MBuf::ReleaseChain(chain);
        slot->pReads->QueueNext(slot);
        // Counted last. Once ulDone reaches ulCount the test may let the structure go out of
        // scope, so nothing here may touch the slot or its owner after this line.
        ++slot->pReads->ulDone;
    }
};

TEST_F(AsynchDriverTest, ReadsQueuedByTheirCallbacksReadTheWholeFile)
{
    struct Case {
        const char* what;
        u32 ulInFlight;
        u32 ulPiece;
        u32 ulOffset;  // of the buffer from a 64-byte boundary
    };
    const Case cases[] = {
        {"one in flight, straight in", 1, 2048, 0},
        {"two in flight, straight in", 2, 2048, 0},
        {"two in flight through the clusters", 2, 1000, 1},
    };
    // Ten pieces of 2048 bytes need 20480, more than the file's 20000, since the last direct read
    // may be rounded up to whole sectors.
    alignas(64) static char storage[20480 + 64];
    u32 index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "chain" + std::to_string(index++) + ".bin";
        m_pDriver->m_Files[name] = Data();
        Trov::AsynchFile* f = OpenFile(("t:" + name).c_str());
        ASSERT_NE(f, nullptr);
        std::memset(storage, 0, sizeof storage);
        SelfQueuedReads reads{m_pDriver, f, storage + c.ulOffset, c.ulPiece,
                              static_cast<u32>((Data().size() + c.ulPiece - 1) / c.ulPiece), c.ulInFlight, {}};
        for (u32 i = 0; i < c.ulInFlight; ++i) {
            // A slot is filled in before its first read is queued, because its callback may use it
            // at once. From then on its own completions alone move it forward.
            reads.aSlots[i] = {&reads, i};
            reads.QueueNext(&reads.aSlots[i]);
        }
        ASSERT_TRUE(WaitFor([&] { return reads.ulDone.load() == reads.ulCount; }));
        EXPECT_EQ(reads.ulFailed.load(), 0u);
        EXPECT_EQ(std::string(storage + c.ulOffset, Data().size()), Data());
        // ulDone is counted inside the callback, when the driver may not have given the last
        // request back yet; the file is closed only after that.
        ASSERT_TRUE(WaitFor([&] { return m_pDriver->GetStats().ulRequestsInUse == 0; }));
        m_pFs->Close(f);
    }
}

// Time in microseconds that moves only when a callback adds to it, so a slow machine cannot cause
// the warning or change the number in it.
std::atomic<u64> g_ullFakeNow{0};
u64 FakeClock()
{
    return g_ullFakeNow.load();
}

std::atomic<u32> g_ulCallbacks{0};
void SlowCallback(Trov::MBuf* chain, void*, u32, u32)
{
    g_ullFakeNow += 60000;  // "spends" 60 ms
    Trov::MBuf::ReleaseChain(chain);
    // Counted after the time was added, so a test that sees the count also sees the clock moved.
    ++g_ulCallbacks;
}
void QuickCallback(Trov::MBuf* chain, void*, u32, u32)
{
    g_ullFakeNow += 10;
    Trov::MBuf::ReleaseChain(chain);
    ++g_ulCallbacks;
}

TEST_F(AsynchDriverTest, SlowCallbackLogsAWarning)
{
    Trov::AsynchFile* f = OpenFile();
    m_pDriver->SetClock(&FakeClock);
    g_ulCallbacks = 0;
    LogCapture log;
    ASSERT_NE(m_pDriver->QueueRequest(f, nullptr, 10, 10, 0, &QuickCallback, nullptr, 0), 0u);
    ASSERT_TRUE(WaitFor([] { return g_ulCallbacks == 1; }));
    EXPECT_FALSE(log.Contains("Too much time"));
    const u32 handle = m_pDriver->QueueRequest(f, nullptr, 10, 10, 0, &SlowCallback, nullptr, 0);
    ASSERT_TRUE(WaitFor([] { return g_ulCallbacks == 2; }));
    // A wait of its own: the callback counts itself before it returns, and the driver can only
    // measure and report it afterwards.
    ASSERT_TRUE(WaitFor([&] { return log.Contains("Too much time"); }));
    char expected[128];
    // The text stops at "Fnc=0x" because the function's address differs from run to run. The
    // handle ties the warning to the second request.
    std::snprintf(expected, sizeof expected,
                  "WARNING: Too much time spent in Trov::Asynch Callback (60000 usec, Id=0x%08x, Fnc=0x", handle);
    EXPECT_TRUE(log.Contains(expected)) << log.Text();
    m_pDriver->SetClock(nullptr);
    m_pFs->Close(f);
}

TEST_F(AsynchDriverTest, ReadErrorsAreRetriedThenFail)
{
    Trov::AsynchFile* f = OpenFile();
    m_pDriver->m_ulFailures = 1;
    Trov::MBuf* chain = Poll(f->ReadNext(100, 0));
    EXPECT_EQ(ChainText(chain), Data().substr(0, 100));
    Trov::MBuf::ReleaseChain(chain);
    EXPECT_EQ(m_pDriver->GetStats().ulRetryEvents, 1u);
    // The failed try and the retry that worked. The caller gets its data and sees nothing of the
    // failure.
    EXPECT_EQ(m_pDriver->m_ulReads, 2u);

    m_pDriver->m_ulFailures = 3;  // the first read and both retries
    u64 pos = 8192;
    f->SetPosition(&pos);
    const u32 h = f->ReadNext(100, 0);
    Trov::MBuf* failed = reinterpret_cast<Trov::MBuf*>(1);
    // For a failed request the poll is true, since it is finished, and the chain is null. That
    // sets it apart from a stale or unfinished handle, where the poll itself is false.
    EXPECT_TRUE(WaitFor([&] { return m_pDriver->PollRequest(h, &failed); }));
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::LowLevelError);
    EXPECT_EQ(m_pDriver->GetStats().ulReadErrors, 1u);
    // The failed stretch was not kept: the next read goes to the file again.
    m_pDriver->m_ulFailures = 0;
    f->SetPosition(&pos);
    Trov::MBuf::ReleaseChain(Poll(f->ReadNext(100, 0)));
    // Two reads from the first part, three failed tries and this one.
    EXPECT_EQ(m_pDriver->m_ulReads, 6u);
    m_pFs->Close(f);
}

TEST_F(AsynchDriverTest, SynchronousReadGoesThroughTheDriver)
{
    Trov::File* f = m_pFs->Open("t:data.bin", Trov::FileModeRead);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetDevice(), m_pDriver);
    std::string all;
    char buf[3000];
    u32 n = 0;
    // Six full reads and one of 2000 bytes make 20000. The loop ends when a read fails or brings
    // nothing.
    while (Trov::FileSystem::Read(f, sizeof buf, buf, &n) && n)
        all.append(buf, n);
    EXPECT_EQ(all, Data());
    EXPECT_TRUE(f->IsEndOfFile());
    EXPECT_FALSE(Trov::FileSystem::Write(f, 1, "x", &n));
    m_pFs->Close(f);
    EXPECT_EQ(m_pDriver->GetBytesRead(), 20000u);
}

TEST_F(AsynchDriverTest, SynchronousReadSleepsThroughASlowReadAndReportsAFailedOne)
{
    Trov::File* f = m_pFs->Open("t:data.bin", Trov::FileModeRead);
    ASSERT_NE(f, nullptr);
    // Held at the disk long after the caller stopped looking for it: the
    // caller sleeps, and the callback wakes it.
    m_pDriver->CloseGate();
    char buf[100];
    u32 n = 0;
    bool ok = false;
    // ok and n are written by this thread and looked at only after the join, so they need no lock
    // of their own.
    std::thread reader([&] { ok = Trov::FileSystem::Read(f, sizeof buf, buf, &n); });
    ASSERT_TRUE(m_pDriver->WaitHeld(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m_pDriver->OpenGate();
    reader.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string(buf, n), Data().substr(0, 100));

    // The first try and both retries fail: nothing read, the position stays.
    m_pDriver->m_ulFailures = 3;
    // A cluster that is not cached yet; at 0 the cache would answer and the planned failures would
    // go unused.
    u64 pos = 8192;
    f->SetPosition(&pos);
    EXPECT_FALSE(Trov::FileSystem::Read(f, sizeof buf, buf, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(Trov::GetLastError(), Trov::LowLevelError);
    u64 here = 0;
    f->GetPosition(&here);
    EXPECT_EQ(here, 8192u);
    EXPECT_EQ(m_pDriver->GetStats().ulRequestsInUse, 0u);
    m_pFs->Close(f);
}

TEST_F(AsynchDriverTest, StatsAndClusterTables)
{
    Trov::AsynchFile* f = OpenFile();
    Trov::MBuf::ReleaseChain(Poll(f->ReadNext(100, 0)));
    LogCapture log;
    // Without a log target nothing is printed and the result is -1.
    EXPECT_EQ(m_pDriver->ShowStats(0), -1);
    EXPECT_TRUE(log.Lines().empty());
    m_pDriver->ShowStats(Trov::LogConsole);
    m_pDriver->ShowClusters(Trov::LogConsole);
    const std::string text = log.Text();
    EXPECT_NE(text.find("<DATA READING>\n  Direct Fetch                           :       1/1        100%\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  Hardware Read called                   :       1\n"), std::string::npos);
    EXPECT_NE(text.find("- This device operate in non-blocking mode\n"), std::string::npos);
    EXPECT_NE(text.find("- On read error, this device will retry 2 times\n"), std::string::npos);
    EXPECT_NE(text.find(" BUFFER   PHYSICAL POSITION    SIZE  RETRY NBREF  AGE\n"), std::string::npos);
    // The row of the cluster just read: position 0, 4096 bytes, no retries, and no references
    // because the chain was released above.
    EXPECT_NE(text.find("00000000:00000000   4096     0     0     1\n"), std::string::npos) << text;
    m_pFs->Close(f);
}

TEST_F(AsynchDriverTest, UnsupportedModeIsRefusedWithAWarning)
{
    LogCapture log;
    // Called on the driver directly, so the prefix length is given by hand: 2 for "t:".
    EXPECT_EQ(m_pDriver->Open("t:data.bin", 2, 0x100), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::Unsupported);
    EXPECT_TRUE(log.Contains("WARNING: Trov File 't:data.bin' openened with unsupported mode\n"));
}

// ---------------------------------------------------------------- the library's drivers

class AsynchDevicesTest : public kova_test::TempFileSystem {
protected:
    void SetUp() override
    {
        TempFileSystem::SetUp();
        static const char prefixes[] = "C:\\\0";
        // Both devices serve the same prefix and the same host folder, so the mode of an open
        // decides between them. The tests check that choice through GetDevice.
        m_pDisk = new Trov::DiskDevice(prefixes, m_Drives.c_str());
        m_pDevice = new Trov::AsynchDevice(prefixes, m_Drives.c_str(), Trov::AsynchDeviceConfig());
        m_pGeneric = new Trov::AsynchGeneric(Trov::AsynchGenericConfig(4));
        ASSERT_TRUE(m_pDevice->IsRegistered());
        ASSERT_TRUE(m_pGeneric->IsRegistered());
        m_Content = Pattern(300000);
        WriteHost(OnC("Data/Big.bin"), m_Content);
    }
    void TearDown() override
    {
        // Deleted in the reverse order of SetUp, before the file system goes.
        delete m_pGeneric;
        delete m_pDevice;
        delete m_pDisk;
        TempFileSystem::TearDown();
    }

    Trov::DiskDevice* m_pDisk = nullptr;
    Trov::AsynchDevice* m_pDevice = nullptr;
    Trov::AsynchGeneric* m_pGeneric = nullptr;
    std::string m_Content;
};

TEST_F(AsynchDevicesTest, ReadOnlyOpensOfLocalFilesGoToTheAsynchronousDevice)
{
    Trov::File* r = m_pFs->Open("C:\\data\\big.bin", Trov::FileModeRead);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetDevice(), m_pDevice);
    std::string all(m_Content.size(), 0);
    u32 n = 0;
    EXPECT_TRUE(Trov::FileSystem::Read(r, static_cast<u32>(all.size()), all.data(), &n));
    EXPECT_EQ(n, m_Content.size());
    EXPECT_EQ(all, m_Content);
    m_pFs->Close(r);
    // The same path with write access added now goes to the plain disk device.
    Trov::File* w = m_pFs->Open("C:\\data\\big.bin", Trov::FileModeRead | Trov::FileModeWrite);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetDevice(), m_pDisk);
    m_pFs->Close(w);
}

TEST_F(AsynchDevicesTest, OpenAsynchFileReadsInTheBackground)
{
    Trov::AsynchFile* f = Trov::OpenAsynchFile("C:\\Data\\Big.bin");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetDriver(), m_pDevice);
    EXPECT_EQ(f->GetSize(), m_Content.size());
    // 50 bytes on each side of 131072, so the chain's text also shows that the data joins
    // correctly there.
    u64 pos = 131072 - 50;
    f->SetPosition(&pos);
    const u32 h = f->ReadNext(100, 0);
    Trov::MBuf* chain = nullptr;
    ASSERT_TRUE(WaitFor([&] { return m_pDevice->PollRequest(h, &chain); }));
    EXPECT_EQ(ChainText(chain), m_Content.substr(131072 - 50, 100));
    Trov::MBuf::ReleaseChain(chain);
    EXPECT_EQ(Trov::OpenAsynchFile("C:\\Data\\missing.bin"), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::FileNotFound);
    m_pFs->Close(f);
}

TEST_F(AsynchDevicesTest, OtherDevicesAreReadThroughTheGenericDriver)
{
    // Declared before the file and local to the test: the file must be closed before this device
    // leaves scope, because the generic driver reads through it.
    kova_test::MemoryDevice archive("archive", 0x29, "arc:");
    archive.m_Files["sound.bank"] = m_Content.substr(0, 70000);
    Trov::AsynchFile* f = Trov::OpenAsynchFile("arc:sound.bank");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetDriver(), m_pGeneric);
    EXPECT_EQ(f->GetSize(), 70000u);
    std::string buf(1000, 0);
    const u32 h = f->ReadAt(buf.data(), 1000, 65000);
    Trov::MBuf* token = nullptr;
    ASSERT_TRUE(WaitFor([&] { return m_pGeneric->PollRequest(h, &token); }));
    EXPECT_EQ(buf, m_Content.substr(65000, 1000));
    Trov::MBuf::ReleaseChain(token);
    m_pFs->Close(f);
    // A path that leads back into the generic driver is refused.
    EXPECT_EQ(Trov::OpenAsynchFile("asynchgeneric:asynchgeneric:arc:sound.bank"), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::Unsupported);
}

}  // namespace

namespace {

// A device whose files cannot be positioned (so the generic driver learns the
// size by reading through) and whose reads fail after a given count of bytes.
class StreamFile : public kova_test::MemoryFile {
public:
    StreamFile(Trov::Device* device, u32 mode, std::string* data, u64 failAt)
        : MemoryFile(device, mode, data), m_ulLeft(failAt)
    {
    }
    // Hands out at most m_ulLeft bytes. With 6000 allowed of 10000, reads of 4096 give 4096 and
    // then 1904; the second is short without being at the end, so it reports Corrupted and fails.
    // At the real end the result is false as well, but no error is reported.
    bool Read(void* buffer, u32 size, u32* read) override
    {
        const u32 n = m_ulLeft < size ? static_cast<u32>(m_ulLeft) : size;
        MemoryFile::Read(buffer, n, read);
        m_ulLeft -= *read;
        if (*read < size && !IsEndOfFile()) {
            m_pDevice->ReportError(Trov::Corrupted, this);
            return false;
        }
        return *read > 0;
    }

private:
    u64 m_ulLeft;
};

class StreamDevice : public kova_test::MemoryDevice {
public:
    explicit StreamDevice(u64 failAt)
        : MemoryDevice("stream", Trov::FileModeRead | Trov::FileModeBlock, "pack:"), m_ulFailAt(failAt)
    {
    }
    Trov::File* Open(const char* path, u32 prefix, u32 mode) override
    {
        // Any mode bit besides read and block is refused, so no caller gets a file that promises
        // more than this device can do.
        if ((mode & ~m_ulCapabilities) != 0) {
            ReportError(Trov::Unsupported);
            return nullptr;
        }
        auto it = m_Files.find(path + prefix);
        if (it == m_Files.end()) {
            ReportError(Trov::FileNotFound);
            return nullptr;
        }
        // The file keeps a pointer to the string in m_Files, so the entry and the device must
        // outlive it.
        StreamFile* f = NewFile<StreamFile>(this, mode, &it->second, m_ulFailAt);
        if (f)
            AddOpenFile(f);
        return f;
    }

private:
    u64 m_ulFailAt;
};

TEST_F(AsynchDevicesTest, StreamsAreSizedByReadingThroughAndAFailedReadFailsTheOpen)
{
    const std::string content = m_Content.substr(0, 10000);
    {
        // An allowance this large never runs out, so this file ends only at its real end. The
        // braces destroy the device before the next one takes the same "pack:" prefix.
        StreamDevice whole(~0ull);
        whole.m_Files["music.lzo"] = content;
        Trov::AsynchFile* f = Trov::OpenAsynchFile("pack:music.lzo");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GetDriver(), m_pGeneric);
        EXPECT_EQ(f->GetSize(), content.size());
        std::string buf(500, 0);
        // Opening has already read the stream to its end to learn the size; bytes from the middle
        // must still be readable afterwards.
        const u32 h = f->ReadAt(buf.data(), 500, 9000);
        Trov::MBuf* token = nullptr;
        ASSERT_TRUE(WaitFor([&] { return m_pGeneric->PollRequest(h, &token); }));
        EXPECT_EQ(buf, content.substr(9000, 500));
        Trov::MBuf::ReleaseChain(token);
        m_pFs->Close(f);
    }
    {
        // Broken after 6000 bytes: not a 6000-byte file.
        StreamDevice broken(6000);
        broken.m_Files["music.lzo"] = content;
        EXPECT_EQ(Trov::OpenAsynchFile("pack:music.lzo"), nullptr);
    }
}

}  // namespace
