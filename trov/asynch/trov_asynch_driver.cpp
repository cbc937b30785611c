/*
 * Reads files in the background for callers that poll, take a callback or block. A read becomes a
 * pooled request; it is started on the caller's thread when nothing is in progress, or else waits
 * in a high or normal queue. The current request is first served from the clusters cached for its
 * physical file, and what is missing becomes one hardware read, which the I/O thread performs
 * outside the lock before the transfer goes on. Finished requests wait in a completed list for a
 * poll or in a callback list for the I/O thread. One recursive lock guards requests, queues,
 * clusters and transfer state.
 */
#include "trov/asynch/trov_asynch_driver.h"

#include "trov/core/trov_console.h"
#include "trov/core/trov_delegate.h"
#include "trov/core/trov_hashes.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_text.h"
#include "trov/core/trov_thread.h"

#include <cstring>
#include <ctime>
#include <new>
#include <sched.h>

namespace Trov {
namespace {

// Callbacks that take longer delay every read of the driver.
constexpr u64 SlowCallbackMicroseconds = 50000;

// How long the I/O thread, out of work, looks for more before it sleeps.
// About what waking a sleeping thread costs the host on a busy machine.
constexpr u64 IdleSpinMicroseconds = 50;

// Bytes each record costs, as the statistics count them.
constexpr u32 ClusterRecordBytes = 56;
constexpr u32 RequestRecordBytes = 96;
constexpr u32 MBufRecordBytes = 20;

// Set in the upper half of a request handle, so that a handle is never 0 and 0 can stand for
// failure, even for slot 0 (handle 0x80000000).
constexpr u32 SequenceTopBit = 0x8000;

// The driver whose I/O loop runs on this thread, if any.
thread_local const AsynchDriver* t_pIoDriver = nullptr;

u64 MonotonicMicroseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<u64>(ts.tv_sec) * 1000000u + static_cast<u64>(ts.tv_nsec) / 1000u;
}

// The product is formed in 64 bits, so 32-bit counters cannot overflow it, and the result is
// rounded down: 3 of 8 gives 37. An empty whole gives 0 instead of a division by zero.
u32 Percent(u64 part, u64 whole)
{
    return whole ? static_cast<u32>(part * 100 / whole) : 0;
}

// Null when the list is empty. The request keeps its old m_ulState; the caller must set the new
// one or free it.
AsynchRequest* PopFront(AsynchRequestList& list)
{
    AsynchRequest* r = list.Head();
    if (r)
        list.Unlink(r);
    return r;
}

// ---- cluster lists

void OwnerUnlink(AsynchCluster* c)
{
    AsynchClusterList* list = c->m_pOwner;
    if (!list)
        return;
    if (c->m_pOwnerPrev)
        c->m_pOwnerPrev->m_pOwnerNext = c->m_pOwnerNext;
    else
        list->m_pFirst = c->m_pOwnerNext;
    if (c->m_pOwnerNext)
        c->m_pOwnerNext->m_pOwnerPrev = c->m_pOwnerPrev;
    else
        list->m_pLast = c->m_pOwnerPrev;
    c->m_pOwnerNext = c->m_pOwnerPrev = nullptr;
    c->m_pOwner = nullptr;
}

// Inserts before `before` (null: at the tail).
void OwnerInsert(AsynchClusterList* list, AsynchCluster* c, AsynchCluster* before)
{
    c->m_pOwner = list;
    c->m_pOwnerNext = before;
    c->m_pOwnerPrev = before ? before->m_pOwnerPrev : list->m_pLast;
    if (c->m_pOwnerPrev)
        c->m_pOwnerPrev->m_pOwnerNext = c;
    else
        list->m_pFirst = c;
    if (before)
        before->m_pOwnerPrev = c;
    else
        list->m_pLast = c;
}

// Case and separators folded unless the driver is case-sensitive, so that
// names that compare equal share one hash.
u32 HashName(const char* szName, bool bCaseSensitive)
{
    char folded[256];
    u32 n = 0;
    for (; szName[n] && n < sizeof folded - 1; ++n) {
        const char c = szName[n] == '\\' ? '/' : szName[n];
        folded[n] = bCaseSensitive ? c : static_cast<char>(ToLower(static_cast<u8>(c)));
    }
    return FastHash(folded, n);
}

s32 StatsCommand(AsynchDriver* pDriver, u32 ulLevel, u32, char**)
{
    return pDriver->ShowStats(ulLevel);
}

s32 ClustersCommand(AsynchDriver* pDriver, u32 ulLevel, u32, char**)
{
    return pDriver->ShowClusters(ulLevel);
}

// How long a synchronous read looks for its completion before it sleeps.
// Waking a sleeping caller would cost the I/O thread a system call per read,
// about as long as a small read from the page cache takes.
constexpr u64 SyncSpinMicroseconds = 50;

// A synchronous read's completion: the callback stores the result and wakes
// the caller only when the caller went to sleep on the event.
struct SyncRead {
    enum : u32 { Waiting, Done, Sleeping };
    std::atomic<u32> ulState{Waiting};
    Event done{false, false};
    MBuf* pChain = nullptr;
    u32 ulError = 0;

    void Wait()
    {
        const u64 start = MonotonicMicroseconds();
        while (ulState.load(std::memory_order_acquire) == Waiting &&
               MonotonicMicroseconds() - start < SyncSpinMicroseconds)
            sched_yield();  // the I/O thread may share this processor
        // Only one side can leave Waiting first. If the exchange fails, the callback has already
        // stored Done and will not set the event, so waiting for it here would never end.
        u32 expected = Waiting;
        if (ulState.compare_exchange_strong(expected, Sleeping, std::memory_order_acq_rel))
            done.Wait(0);
    }
};

// The result fields are written before the exchange on ulState, whose release order makes them
// visible to the caller that reads Done. A null chain tells the caller that the read failed with
// ulError.
void SyncReadDone(MBuf* pChain, void* pContext, u32, u32 ulError)
{
    SyncRead* s = static_cast<SyncRead*>(pContext);
    s->pChain = pChain;
    s->ulError = ulError;
    // A caller that finds Done returns and its record goes: the record is
    // touched after this only when the caller sleeps, waiting for the event.
    if (s->ulState.exchange(SyncRead::Done, std::memory_order_acq_rel) == SyncRead::Sleeping)
        s->done.Set();
}

}  // namespace

// ================================================================ AsynchFile

AsynchFile::AsynchFile(AsynchDriver* pDriver, u64 ulSize, u64 ulStart, AsynchPhysicalFile* pPhysical)
    : File(pDriver, FileModeRead | FileModeBlock | FileModePositionable),
      m_ulSize(ulSize),
      m_ulStart(ulStart),
      m_pPhysical(pPhysical)
{
}

// Blocking read built on the asynchronous path: it queues a request with SyncReadDone as callback
// and waits for it. The position moves only after success, so a failed read can be repeated from
// the same place.
bool AsynchFile::Read(void* pBuffer, u32 ulSize, u32* pRead)
{
    if (pRead)
        *pRead = 0;
    AsynchDriver* driver = GetDriver();
    if (driver->IsIoThread()) {
        // A callback waiting for its own I/O thread would wait forever.
        driver->ReportError(Unsupported, this);
        return false;
    }
    if (m_ulPosition >= m_ulSize)
        return ulSize == 0;  // at the end: nothing read, like a disk file
    const u64 left = m_ulSize - m_ulPosition;
    // With 1808 bytes left and 4096 asked for, cut is 1808. Both sizes go to QueueRequest: the cut
    // one is what gets transferred, the full one tells how much room the buffer has, which the
    // direct path needs for rounding up to a sector.
    const u32 cut = left < ulSize ? static_cast<u32>(left) : ulSize;
    SyncRead sync;
    if (!driver->QueueRequest(this, pBuffer, ulSize, cut, m_ulStart + m_ulPosition, &SyncReadDone, &sync, 0))
        return false;
    sync.Wait();
    if (!sync.pChain) {
        driver->ReportError(sync.ulError, this);
        return false;
    }
    // The data is already in pBuffer; the chain is just the completion token and its MBuf has to
    // go back to the pool.
    MBuf::ReleaseChain(sync.pChain);
    m_ulPosition += cut;
    if (pRead)
        *pRead = cut;
    return true;
}

bool AsynchFile::Write(const void*, u32, u32* pWritten)
{
    if (pWritten)
        *pWritten = 0;
    return m_pDevice->ReportUnsupported();
}

bool AsynchFile::GetRemaining(u64* pRemaining)
{
    if (pRemaining)
        *pRemaining = m_ulSize - m_ulPosition;
    return true;
}

// ~0 stands for the end of the file, and the resolved position is written back to the caller. The
// end itself is a valid position: Read then returns no bytes, while ReadNext reports OutOfRange.
bool AsynchFile::SetPosition(u64* pPosition)
{
    if (!pPosition)
        return false;
    const u64 position = *pPosition == ~0ull ? m_ulSize : *pPosition;
    if (position > m_ulSize) {
        m_pDevice->ReportError(OutOfRange, this);
        return false;
    }
    m_ulPosition = position;
    *pPosition = position;
    return true;
}

bool AsynchFile::GetPosition(u64* pPosition)
{
    if (pPosition)
        *pPosition = m_ulPosition;
    return true;
}

// Queues a read at an explicit position and leaves m_ulPosition alone. The handle is for
// PollRequest or Cancel, and 0 means that nothing was queued. Without a callback, the finished
// request keeps its slot until it is polled with a chain pointer or cancelled.
u32 AsynchFile::ReadAt(void* pBuffer, u32 ulSize, u64 ulPosition)
{
    if (ulPosition >= m_ulSize) {
        m_pDevice->ReportError(OutOfRange, this);
        return 0;
    }
    const u64 left = m_ulSize - ulPosition;
    const u32 cut = left < ulSize ? static_cast<u32>(left) : ulSize;
    const u32 handle = GetDriver()->QueueRequest(this, pBuffer, ulSize, cut, m_ulStart + ulPosition, nullptr, nullptr, 0);
    // Counted when the read is queued, not when it completes, so a later failure or cancel does
    // not lower the figure.
    if (handle)
        m_ulBytesRead += cut;
    return handle;
}

// Queues the next piece of the file without a user buffer, so the result is a chain of MBufs
// pointing into cached clusters. The position advances as soon as the request is queued; several
// calls in a row therefore ask for consecutive pieces without waiting for each other.
u32 AsynchFile::ReadNext(u32 ulSize, u32 ulPriority)
{
    if (m_ulPosition >= m_ulSize) {
        m_pDevice->ReportError(OutOfRange, this);
        return 0;
    }
    const u64 left = m_ulSize - m_ulPosition;
    const u32 cut = left < ulSize ? static_cast<u32>(left) : ulSize;
    const u32 handle =
        GetDriver()->QueueRequest(this, nullptr, ulSize, cut, m_ulStart + m_ulPosition, nullptr, nullptr, ulPriority);
    if (handle) {
        m_ulPosition += cut;
        m_ulBytesRead += cut;
    }
    return handle;
}

// ================================================================ AsynchDriver: life

AsynchDriver::AsynchDriver(const char* szDisplayName, const AsynchConfig& config, Allocator* pAllocator)
    : Device(g_szAsynchTypeName, FileModeRead | FileModeBlock | FileModePositionable | FileModeModifiable, szDisplayName,
             pAllocator),
      m_Config(config)
{
    // The sizes below are used as divisors and moduli in QueueRequest, TransferStep and
    // ChooseCluster, so a zero in the configuration becomes 1.
    if (!m_Config.ulSectorSize)
        m_Config.ulSectorSize = 1;
    if (!m_Config.ulSectorsPerCluster)
        m_Config.ulSectorsPerCluster = 1;
    if (!m_Config.ulBufferAlignment)
        m_Config.ulBufferAlignment = 1;
    // Handles keep the request index in 16 bits.
    if (m_Config.ulRequestCount > 0xFFFF)
        m_Config.ulRequestCount = 0xFFFF;
    m_ulClusterSize = m_Config.ulSectorSize * m_Config.ulSectorsPerCluster;
    // In mode 2 a suitable user buffer bypasses the cache once half a cluster is still missing:
    // sectors of 2048 bytes and 16 per cluster give a threshold of 16384. In other modes the
    // threshold is 0, and an aligned buffer is read directly whatever its size.
    m_ulDirectThreshold = m_Config.ulReadMode == 2 ? m_ulClusterSize / 2 : 0;
    // The configured value carries both a count and a flag; they are separated here, since the
    // count is compared with m_ulRetryCounter.
    m_ulRetries = m_Config.ulRetries & ~AsynchEndlessRetries;
    m_bEndlessRetries = (m_Config.ulRetries & AsynchEndlessRetries) != 0;
}

// Builds the pools, registers the device and then starts the I/O thread. On failure it returns
// false and leaves what it allocated to the destructor, so the object still has to be destroyed.
bool AsynchDriver::StartDriver(const char* szThreadName)
{
    // The console commands live as long as the driver (none while the
    // library's console is not started).
    char menu[96];
    StrCopy(sizeof menu, "trov\\asynch\\", menu, sizeof menu);
    StrAppend(menu, sizeof menu, m_szDisplayName);
    m_lStatsCommand = Console::RegisterCommand(menu, Delegate::FromObjectFunction(&StatsCommand, this), "stats",
                                               "Statistics on the device");
    m_lClustersCommand = Console::RegisterCommand(menu, Delegate::FromObjectFunction(&ClustersCommand, this),
                                                  "clusters", "Display Cluster table");

    void* pool = m_pAllocator->AllocAligned(sizeof(MBufPool), alignof(MBufPool));
    if (pool)
        m_pMBufPool = new (pool) MBufPool(m_pAllocator, m_Config.ulMBufCount);

    const u32 requests = m_Config.ulRequestCount;
    m_pRequests = static_cast<AsynchRequest*>(
        m_pAllocator->AllocAligned(requests * static_cast<u32>(sizeof(AsynchRequest)), alignof(AsynchRequest)));
    const u32 alignment = m_Config.ulBufferAlignment < 16 ? 16 : m_Config.ulBufferAlignment;
    // Computed in 64 bits because the allocator takes a 32-bit size: 65536 clusters of 65536 bytes
    // would wrap to 0. A block that does not fit is not requested at all and ends in the
    // OutOfMemory branch below.
    const u64 blockSize = static_cast<u64>(m_Config.ulClusterCount) * m_ulClusterSize;
    if (blockSize <= 0xFFFFFFFFu)
        m_pClusterBlock = static_cast<u8*>(m_pAllocator->AllocAligned(static_cast<u32>(blockSize), alignment));
    m_pClusters = static_cast<AsynchCluster*>(m_pAllocator->AllocAligned(
        m_Config.ulClusterCount * static_cast<u32>(sizeof(AsynchCluster)), alignof(AsynchCluster)));
    if (!m_pMBufPool || (m_Config.ulMBufCount && !m_pMBufPool->GetTotal()) || !m_pRequests || !m_pClusterBlock ||
        !m_pClusters) {
        ReportError(OutOfMemory);
        return false;
    }

    for (u32 i = 0; i < requests; ++i) {
        AsynchRequest* r = new (m_pRequests + i) AsynchRequest{};
        // The lower half is the slot's index, which never changes, and the upper half a sequence
        // number that FreeRequest advances.
        r->m_ulHandle = i | (SequenceTopBit << 16);
        m_FreeRequests.PushBack(r);
    }
    for (u32 i = 0; i < m_Config.ulClusterCount; ++i) {
        AsynchCluster* c = new (m_pClusters + i) AsynchCluster{};
        c->m_pData = m_pClusterBlock + static_cast<u64>(i) * m_ulClusterSize;
        // ~0 marks a cluster that holds nothing. Each cluster is in two lists: an owner list,
        // which is the empty one or that of a physical file, and m_Lru, which it never leaves.
        c->m_ulPosition = ~0ull;
        OwnerInsert(&m_EmptyClusters, c, nullptr);
        m_Lru.PushBack(c);
    }
    m_Stats.ulClusterMemory = (m_ulClusterSize + ClusterRecordBytes) * m_Config.ulClusterCount;
    m_Stats.ulRequestMemory = RequestRecordBytes * requests;
    m_Stats.ulMBufMemory = MBufRecordBytes * m_pMBufPool->GetTotal();

    // Registered after the pools are complete, since a registered device may be asked to open
    // files and queue reads.
    if (!Register())
        return false;

    SetName(szThreadName);
    SetPriority(m_Config.lPriority);
    if (m_Config.ulStackSize)
        SetStackSize(m_Config.ulStackSize);
    // Set before the start and taken back if that fails, so that Stop joins the thread only when
    // there is one.
    m_bThreadStarted.store(true, std::memory_order_release);
    if (!Thread::Start()) {
        LogF(LogError, "Trov: the %s thread cannot start (%s): the device reads no file\n", szThreadName,
             std::strerror(GetStartError()));
        m_bThreadStarted.store(false, std::memory_order_release);
        Unregister();
        ReportError(OutOfMemory);
        return false;
    }
    return true;
}

// Shuts down in a fixed order: unregister, end the I/O thread, drop the requests, close the files.
// Calling it again does no harm to the requests, since the thread flag is clear by then and the
// open files are gone.
void AsynchDriver::Stop()
{
    Unregister();
    if (m_bThreadStarted.load(std::memory_order_acquire)) {
        // The stop flag is stored before Wake, so a sleeping I/O thread finds it set when it
        // checks its condition. A read that is already running is finished first.
        m_bStop.store(true, std::memory_order_release);
        Wake();
        Thread::Wait(0);
        m_bThreadStarted.store(false, std::memory_order_release);
        // Nothing performs reads any more: every request goes, a read in
        // flight is abandoned.
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        // Two passes, because a direct read that is current is only marked cancelled by the first
        // loop. Aborting it below moves it to the completed or callback list, and the second pass
        // frees it from there. Its callback is not run.
        for (u32 pass = 0; pass < 2 && m_pRequests; ++pass) {
            for (u32 i = 0; i < m_Config.ulRequestCount; ++i)
                if (m_pRequests[i].m_ulState != AsynchFree)
                    CancelLocked(m_pRequests + i, false);
            if (m_pCurrent) {
                m_bReadPending = false;
                AsynchFile* notify = nullptr;
                CompleteHardwareRead(OperationAborted, 0, &notify);
            }
        }
    }
    // Files still open are closed here, while the derived driver can still
    // close their physical files.
    while (File* f = GetOpenFile(0))
        Close(f);
}

// Virtual calls made from here no longer reach the derived class. A derived driver must therefore
// call Stop in its own destructor, while its ReadPhysical and ClosePhysical still exist.
AsynchDriver::~AsynchDriver()
{
    Stop();
    if (m_lStatsCommand >= 0)
        Console::UnregisterCommand(m_lStatsCommand);
    if (m_lClustersCommand >= 0)
        Console::UnregisterCommand(m_lClustersCommand);
    // Chains still held by callers keep their MBufs; the pool goes with the
    // driver, as the driver must outlive its files and their data.
    if (m_pMBufPool) {
        m_pMBufPool->~MBufPool();
        m_pAllocator->Free(m_pMBufPool);
    }
    m_pAllocator->Free(m_pClusters);
    m_pAllocator->Free(m_pClusterBlock);
    m_pAllocator->Free(m_pRequests);
}

// True inside callbacks as well, as they run on the I/O thread. Blocking calls use this to avoid
// waiting for the thread they are on.
bool AsynchDriver::IsIoThread() const
{
    return t_pIoDriver == this;
}

// The clock serves to time callbacks in RunCallbacks; null goes back to the monotonic clock.
void AsynchDriver::SetClock(AsynchClock pfnClock)
{
    m_pfnClock.store(pfnClock, std::memory_order_release);
}

// ================================================================ opening and closing

File* AsynchDriver::Open(const char* szPath, u32 ulPrefixLength, u32 ulMode)
{
    if (ulMode >= 256) {
        LogF(LogWarning, "WARNING: Trov File '%s' openened with unsupported mode\n", szPath);
        ReportError(Unsupported);
        return nullptr;
    }
    const u32 hash = HashName(szPath, m_bCaseSensitive);
    AsynchPhysicalFile* physical = nullptr;
    {
        // Held across the search and OpenPhysical, so two threads opening the same name cannot
        // both miss it and create two records.
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        // The hash is compared first as a cheap filter, and the name comparison then decides.
        for (AsynchPhysicalFile* p = m_Physicals.Head(); p; p = m_Physicals.Next(p))
            if (p->m_ulHash == hash &&
                (m_bCaseSensitive ? PathCmp(p->m_szName, szPath) : PathICmp(p->m_szName, szPath)) == 0) {
                physical = p;
                break;
            }
        if (physical) {
            ++physical->m_ulRefCount;
        } else {
            u64 start = 0, size = 0;
            PhysicalHandle handle = 0;
            if (!OpenPhysical(szPath, ulPrefixLength, &start, &size, &handle))
                return nullptr;
            void* memory = m_pAllocator->AllocAligned(sizeof(AsynchPhysicalFile), alignof(AsynchPhysicalFile));
            if (!memory) {
                ClosePhysical(handle);
                ReportError(OutOfMemory);
                Log(LogError, "TROV::ERROR: Asynch Driver running out of memory");
                return nullptr;
            }
            physical = new (memory) AsynchPhysicalFile{};
            StrCopy(sizeof physical->m_szName, szPath, physical->m_szName, sizeof physical->m_szName);
            physical->m_ulStart = start;
            physical->m_ulSize = size;
            physical->m_hHandle = handle;
            physical->m_ulRefCount = 1;
            physical->m_ulHash = hash;
            m_Physicals.PushFront(physical);
        }
    }
    AsynchFile* file = NewFile<AsynchFile>(this, physical->m_ulSize, physical->m_ulStart, physical);
    if (!file) {
        LogF(LogError, "Out Of Memory while creating Trov Asynch File %s\n", szPath);
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        // Drops the reference taken above. If this was the first open of the name, the physical
        // file is closed again; otherwise the other files keep it.
        ReleasePhysical(physical);
        return nullptr;
    }
    AddOpenFile(file);
    return file;
}

void AsynchDriver::Close(File* pFile)
{
    if (!pFile)
        return;
    AsynchFile* file = static_cast<AsynchFile*>(pFile);
    // Must come first: it returns only when no request of this file is in progress, so the I/O
    // thread no longer uses the handle, the clusters or the file object released below.
    CancelFile(file);
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        ReleasePhysical(file->GetPhysical());
    }
    RemoveOpenFile(file);
    DestroyFile(file);
}

// Call with the lock held and once per reference. The last one closes the physical file and
// returns its clusters to the empty list, so a later open of the same name starts without cached
// data.
void AsynchDriver::ReleasePhysical(AsynchPhysicalFile* p)
{
    if (--p->m_ulRefCount)
        return;
    ClosePhysical(p->m_hHandle);
    m_Physicals.Unlink(p);
    while (AsynchCluster* c = p->m_Clusters.m_pFirst)
        EmptyCluster(c);
    p->~AsynchPhysicalFile();
    m_pAllocator->Free(p);
}

// Forgets what the cluster holds but touches neither its bytes nor its reference count. MBufs
// still pointing into it stay readable, and ChooseCluster passes over it until they are released.
void AsynchDriver::EmptyCluster(AsynchCluster* c)
{
    OwnerUnlink(c);
    c->m_ulPosition = ~0ull;
    c->m_ulSize = 0;
    c->m_ulRetries = 0;
    OwnerInsert(&m_EmptyClusters, c, nullptr);
}

// ================================================================ requests

AsynchRequest* AsynchDriver::Lookup(u32 ulHandle)
{
    const u32 index = ulHandle & 0xFFFF;
    if (!ulHandle || index >= m_Config.ulRequestCount || !m_pRequests)
        return nullptr;
    AsynchRequest* r = m_pRequests + index;
    return r->m_ulHandle == ulHandle && r->m_ulState != AsynchFree ? r : nullptr;
}

// Common entry for all reads. Returns the handle, or 0 when the request pool is empty. With a null
// pBuffer the data is delivered as MBufs into clusters; with pfnCallback the request is completed
// on the I/O thread instead of being polled.
u32 AsynchDriver::QueueRequest(AsynchFile* pFile, void* pBuffer, u32 ulRequestedSize, u32 ulCutSize,
                               u64 ulPhysicalPosition, AsynchCallback pfnCallback, void* pContext, u32 ulPriority)
{
    bool direct = false;
    std::unique_lock<std::recursive_mutex> lock(m_Lock);
    if (pBuffer) {
        ++m_Stats.ulUserBufferRequests;
        // A direct read needs the address, the disk position and the full size to be aligned. The
        // full size is tested and not the cut one: near the end of a file the read is rounded up
        // to a sector, and this guarantees that the buffer has room for it.
        if (reinterpret_cast<uintptr_t>(pBuffer) % m_Config.ulBufferAlignment == 0 &&
            ulPhysicalPosition % m_Config.ulSectorSize == 0 && ulRequestedSize % m_Config.ulSectorSize == 0) {
            ++m_Stats.ulAlignedRequests;
            direct = true;
        }
    }
    // Counts failed requests too, on both paths below; ShowStats subtracts the failures again when
    // it works out the queued ones.
    u32& fetches = ulPriority == 1 ? m_Stats.ulHighFetches : m_Stats.ulNormalFetches;
    AsynchRequest* r = PopFront(m_FreeRequests);
    if (!r) {
        ++m_Stats.ulRequestFailures;
        ++fetches;
        lock.unlock();
        ReportError(OutOfRequests, pFile);
        Log(LogError, "Trov Asynch Driver running out of Requests\n");
        return 0;
    }
    if (++m_Stats.ulRequestsInUse > m_Stats.ulRequestsPeak)
        m_Stats.ulRequestsPeak = m_Stats.ulRequestsInUse;
    r->m_ulPosition = ulPhysicalPosition;
    r->m_pFile = pFile;
    r->m_pfnCallback = pfnCallback;
    r->m_pContext = pContext;
    r->m_pBuffer = static_cast<u8*>(pBuffer);
    r->m_pChain = r->m_pChainTail = nullptr;
    r->m_ulError = 0;
    r->m_ulRemaining = ulCutSize;
    r->m_ulSize = ulCutSize;
    r->m_bDirect = direct;
    // Copied under the lock. Once that is released, the request may be completed and freed by
    // another thread, and FreeRequest changes m_ulHandle.
    const u32 handle = r->m_ulHandle;
    bool wake = false;
    // With no current request both queues are empty, because StartNextRequests drains them until a
    // hardware read starts. Starting at once therefore overtakes nobody, and a read fully in the
    // cache is finished before this call returns.
    if (!m_pCurrent) {
        ++m_Stats.ulDirectFetches;
        StartRequest(r);
        TransferStep();
        // The I/O thread is woken once the lock is free: a read to perform,
        // or callbacks to run when the cache served the request.
        wake = m_bReadPending || !m_CallbackList.IsEmpty();
    } else if (ulPriority == 1) {
        r->m_ulState = AsynchQueuedHigh;
        m_HighQueue.PushBack(r);
    } else {
        r->m_ulState = AsynchQueuedNormal;
        m_NormalQueue.PushBack(r);
    }
    ++fetches;
    lock.unlock();
    if (wake)
        Wake();
    return handle;
}

// Loads the transfer state shared by TransferStep and CompleteHardwareRead. There is one set of it
// for the driver, so the previous request must have left m_pCurrent before the next one starts.
void AsynchDriver::StartRequest(AsynchRequest* r)
{
    m_pCurrent = r;
    r->m_ulState = AsynchInProgress;
    m_ulXferPosition = r->m_ulPosition;
    m_ulXferRemaining = r->m_ulRemaining;
    m_ulXferDone = 0;
    m_pXferCluster = nullptr;
}

// Adds a piece to the end of the request's chain. On false the request has already been failed and
// completed, so the caller must not touch it again, just return.
bool AsynchDriver::AppendMBuf(AsynchRequest* r, u8* pData, u32 ulLength, AsynchCluster* pCluster)
{
    MBuf* m = m_pMBufPool->Take();
    if (!m) {
        ++m_Stats.ulMBufFailures;
        Log(LogError, "Trov Asynch Driver running out of MBufs\n");
        FailRequest(r, OutOfMBufs);
        return false;
    }
    m->m_ulLength = ulLength;
    m->m_pData = pData;
    m->m_pCluster = pCluster;
    // Keeps the cluster from being reused by ChooseCluster while a caller still reads through this
    // MBuf.
    if (pCluster)
        pCluster->m_lRefCount.fetch_add(1, std::memory_order_acq_rel);
    if (r->m_pChainTail)
        r->m_pChainTail->m_pNext = m;
    else
        r->m_pChain = m;
    r->m_pChainTail = m;
    return true;
}

// Advances the current request as far as it can, with the lock held. True means that a hardware
// read was set up and the request is still current; false means that it has finished or failed and
// m_pCurrent is free. It is called again after each read to pick up the new data.
bool AsynchDriver::TransferStep()
{
    AsynchRequest* r = m_pCurrent;
    AsynchPhysicalFile* physical = r->m_pFile->GetPhysical();

    // Serve what the cache holds.
    AsynchCluster* c = physical->m_Clusters.m_pFirst;
    // The list is sorted by position, so clusters ending at or before the wanted byte are skipped.
    // One that is still empty has size 0 and does not match either.
    while (c && c->m_ulPosition + c->m_ulSize <= m_ulXferPosition)
        c = c->m_pOwnerNext;
    while (m_ulXferRemaining && c && c->m_ulPosition <= m_ulXferPosition &&
           m_ulXferPosition < c->m_ulPosition + c->m_ulSize) {
        // Each round takes what this cluster can give. For 8000 bytes at 10000 and a cluster
        // covering 8192 to 16384, 6384 bytes are taken and 1616 remain at 16384. The loop ends at
        // the first gap.
        const u64 inCluster = c->m_ulPosition + c->m_ulSize - m_ulXferPosition;
        const u32 piece = inCluster < m_ulXferRemaining ? static_cast<u32>(inCluster) : m_ulXferRemaining;
        m_Lru.MoveToTail(c);  // most recently used
        u8* data = c->m_pData + (m_ulXferPosition - c->m_ulPosition);
        if (r->m_pBuffer)
            std::memcpy(r->m_pBuffer + m_ulXferDone, data, piece);
        else if (!AppendMBuf(r, data, piece, c))
            return false;
        // Pieces served from a cluster that was filled for this very request count as hits as
        // well.
        ++m_Stats.ulCacheHits;
        m_ulXferPosition += piece;
        m_ulXferRemaining -= piece;
        m_ulXferDone += piece;
        c = c->m_pOwnerNext;
    }

    if (m_ulXferRemaining) {
        if (r->m_pBuffer && r->m_bDirect && m_ulXferRemaining >= m_ulDirectThreshold) {
            // Straight into the caller's buffer, bypassing the cache.
            const u32 sector = m_Config.ulSectorSize;
            // Whole sectors are read, but just the bytes still missing are needed: 5000 bytes with
            // 2048-byte sectors give 6144 read and 5000 needed.
            const u64 rounded = (static_cast<u64>(m_ulXferRemaining) + sector - 1) / sector * sector;
            StartHardwareRead(physical->m_hHandle, m_ulXferPosition, static_cast<u32>(rounded), m_ulXferRemaining,
                              r->m_pBuffer + m_ulXferDone);
            // The transfer state moves on before the read is done. A retry repeats m_InFlight and
            // does not look here, and after success the next TransferStep finds nothing left and
            // completes the request.
            m_ulXferDone += m_ulXferRemaining;
            m_ulXferPosition += m_ulXferRemaining;
            m_ulXferRemaining = 0;
            m_pXferCluster = nullptr;
            ++m_Stats.ulHardwareReads;
            return true;
        }
        AsynchCluster* cluster = nullptr;
        // Fails when MBufs refer to every cluster, that is, when callers hold on to too many
        // chains.
        if (!ChooseCluster(m_ulXferPosition, physical, &cluster)) {
            ++m_Stats.ulClusterFailures;
            Log(LogError, "Trov Asynch Driver running out of Clusters\n");
            FailRequest(r, OutOfMemory);
            return false;
        }
        // From here the disk writes into a cluster and no longer into the caller's buffer, so a
        // cancelled request can be freed without the caller having to wait for it. It also keeps
        // the rest of this request on the cached path.
        r->m_bDirect = false;
        m_pXferCluster = cluster;
        // The cluster-aligned stretch holding the position, cut to the file.
        const u64 fileEnd = r->m_pFile->GetStart() + r->m_pFile->GetSize();
        const u64 alignedEnd = m_ulXferPosition / m_ulClusterSize * m_ulClusterSize + m_ulClusterSize;
        // Reads from the start of the cluster, not from the wanted byte. With clusters of 32768
        // and a file from 0 to 50000, position 40000 gives start 32768, aligned end 65536 and size
        // 17232.
        const u32 size = static_cast<u32>((alignedEnd < fileEnd ? alignedEnd : fileEnd) - cluster->m_ulPosition);
        StartHardwareRead(physical->m_hHandle, cluster->m_ulPosition, size, size, cluster->m_pData);
        ++m_Stats.ulHardwareReads;
        return true;
    }

    // Done: a user-buffer read gets one MBuf describing the buffer as its
    // completion token.
    if (r->m_pBuffer && !AppendMBuf(r, r->m_pBuffer, r->m_ulSize, nullptr))
        return false;
    CompleteRequest(r);
    return false;
}

// Picks a cluster with no MBufs on it, takes it from its former owner and files it under
// pPhysical. False when none is free. The caller must start the read that fills it.
bool AsynchDriver::ChooseCluster(u64 ulPosition, AsynchPhysicalFile* pPhysical, AsynchCluster** ppCluster)
{
    // Least recently used first; clusters that needed retries are kept
    // longer, so damaged areas are read as rarely as possible.
    AsynchCluster* best = nullptr;
    u32 inUse = 0;
    for (AsynchCluster* c = m_Lru.Head(); c; c = m_Lru.Next(c)) {
        if (c->m_lRefCount.load(std::memory_order_acquire) > 0) {
            ++inUse;
            continue;
        }
        // The oldest free cluster wins unless it needed retries; then a newer one with fewer
        // retries replaces it. Retries of 3, 1 and 0 from old to new lead to the third, while 0, 1
        // and 3 stay with the first.
        if (!best || (best->m_ulRetries && c->m_ulRetries < best->m_ulRetries))
            best = c;
    }
    m_Stats.ulClustersInUse = inUse;
    if (inUse > m_Stats.ulClustersPeak)
        m_Stats.ulClustersPeak = inUse;
    if (!best)
        return false;

    AsynchFile* file = m_pCurrent->m_pFile;
    // Rounded down to a cluster boundary, but not to before the file: those bytes would belong to
    // something else.
    u64 start = ulPosition / m_ulClusterSize * m_ulClusterSize;
    if (start < file->GetStart())
        start = file->GetStart();
    OwnerUnlink(best);
    best->m_ulPosition = start;
    // Size 0 hides the cluster from the cache search until CompleteHardwareRead knows how much
    // arrived. No reference protects it meanwhile; it cannot be chosen again because a single
    // request is in progress at a time.
    best->m_ulSize = 0;
    best->m_ulRetries = 0;
    AsynchCluster* before = pPhysical->m_Clusters.m_pFirst;
    while (before && before->m_ulPosition < start)
        before = before->m_pOwnerNext;
    OwnerInsert(&pPhysical->m_Clusters, best, before);
    *ppCluster = best;
    return true;
}

// Only records the read in m_InFlight; Run performs it. The record stays valid after the read is
// taken, so a retry needs nothing more than m_bReadPending.
void AsynchDriver::StartHardwareRead(PhysicalHandle hHandle, u64 ulPosition, u32 ulSize, u32 ulNeeded,
                                     u8* pDestination)
{
    m_Stats.ulSeekDistance +=
        ulPosition > m_ulLastHardwareEnd ? ulPosition - m_ulLastHardwareEnd : m_ulLastHardwareEnd - ulPosition;
    m_ulLastHardwareEnd = ulPosition + ulSize;
    m_ulRetryCounter = 0;
    m_InFlight = HardwareRead{hHandle, ulPosition, ulSize, ulNeeded, pDestination};
    // Woken by the caller after it unlocks (QueueRequest); on the I/O thread
    // the loop finds the read itself.
    m_bReadPending = true;
}

// Ends, repeats or continues the current request after a read. Called with the lock held, by Run
// with the real result, and by Stop and CancelFile with OperationAborted for a read that is given
// up. *ppNotify is set on success only.
void AsynchDriver::CompleteHardwareRead(u32 ulResult, u32 ulGot, AsynchFile** ppNotify)
{
    AsynchRequest* r = m_pCurrent;
    if (!r)
        return;
    // A failed read nobody wants any more is not retried. The half-filled cluster is emptied so
    // that its bytes cannot be taken for file data.
    if (ulResult && r->m_ulState == AsynchCancelled) {
        if (m_pXferCluster)
            EmptyCluster(m_pXferCluster);
        m_pXferCluster = nullptr;
        FailRequest(r, OperationAborted);
        StartNextRequests(false);
        return;
    }
    if (ulResult) {
        ++m_ulRetryCounter;
        // The counter was raised first, so 3 retries allow 4 reads in all: failures 1 to 3 repeat
        // the read and the fourth fails the request.
        if (m_ulRetryCounter <= m_ulRetries || m_bEndlessRetries) {
            ReportError(ulResult, r->m_pFile);
            m_bReadPending = true;  // the same read again, found by the I/O loop
            return;
        }
        if (m_pXferCluster)
            EmptyCluster(m_pXferCluster);
        m_pXferCluster = nullptr;
        ++m_Stats.ulReadErrors;
        FailRequest(r, ulResult);
        StartNextRequests(false);
        return;
    }
    // One event per read that succeeded after failures, however many attempts it took.
    if (m_ulRetryCounter)
        ++m_Stats.ulRetryEvents;
    if (m_pXferCluster) {
        // Never more than was asked for. From now on the cache search sees the cluster, and its
        // retry count makes ChooseCluster keep it longer.
        m_pXferCluster->m_ulSize = ulGot < m_InFlight.ulSize ? ulGot : m_InFlight.ulSize;
        m_pXferCluster->m_ulRetries = m_ulRetryCounter;
        m_pXferCluster = nullptr;
    }
    *ppNotify = r->m_pFile;
    // The cluster stays in the cache although its request was cancelled. A cancelled direct read
    // goes the other way and completes normally, as this is how its owner learns that the buffer
    // is no longer written.
    if (r->m_ulState == AsynchCancelled && !r->m_bDirect) {
        CompleteRequest(r);  // frees it
        StartNextRequests(false);
    } else {
        StartNextRequests(true);
    }
}

// Goes on with the current request if asked, then starts queued ones until one needs the disk or
// both queues are empty. Requests served by the cache finish inside the loop. A normal request
// starts only when no high one waits.
void AsynchDriver::StartNextRequests(bool bContinueCurrent)
{
    bool started = bContinueCurrent && m_pCurrent && TransferStep();
    while (!started) {
        AsynchRequest* r = PopFront(m_HighQueue);
        if (!r)
            r = PopFront(m_NormalQueue);
        if (!r)
            break;
        StartRequest(r);
        started = TransferStep();
    }
}

// Takes the request out of progress and hands it on: freed if it was cancelled, to the callback
// list for the I/O thread, or to the completed list for PollRequest. Because it may be freed here,
// callers must not use it afterwards.
void AsynchDriver::CompleteRequest(AsynchRequest* r)
{
    if (r == m_pCurrent)
        m_pCurrent = nullptr;
    if (r->m_ulState == AsynchCancelled && !r->m_bDirect) {
        FreeRequest(r);
    } else if (r->m_pfnCallback) {
        r->m_ulState = AsynchCallbackWait;
        m_CallbackList.PushBack(r);
    } else {
        r->m_ulState = AsynchCompleted;
        m_CompletedList.PushBack(r);
    }
}

// Drops the pieces gathered so far, so a failed request carries an error and no chain. Aborted
// reads are not reported as errors, since they were given up on purpose.
void AsynchDriver::FailRequest(AsynchRequest* r, u32 ulError)
{
    r->m_ulError = ulError;
    MBuf::ReleaseChain(r->m_pChain);
    r->m_pChain = r->m_pChainTail = nullptr;
    if (ulError != OperationAborted)
        ReportError(ulError, r->m_pFile);
    CompleteRequest(r);
}

void AsynchDriver::FreeRequest(AsynchRequest* r)
{
    MBuf::ReleaseChain(r->m_pChain);
    r->m_pChain = r->m_pChainTail = nullptr;
    r->m_ulState = AsynchFree;
    // Advancing the sequence makes old handles of this slot invalid. It runs from 0x8000 to 0xFFFF
    // and then back to 0x8000: 0xFFFF + 1 is 0x10000, and with the top bit set and cut to 16 bits
    // that is 0x8000.
    const u32 sequence = ((r->m_ulHandle >> 16) + 1) | SequenceTopBit;
    r->m_ulHandle = (r->m_ulHandle & 0xFFFF) | ((sequence & 0xFFFF) << 16);
    --m_Stats.ulRequestsInUse;
    m_FreeRequests.PushBack(r);
}

// True once the request has finished, with or without success. A null ppChain only asks and leaves
// the request in place; otherwise the chain passes to the caller and the handle expires. After a
// failure *ppChain is null and the error is reported. An unknown handle gives false and TimeOut; a
// request still pending gives false and leaves *ppChain alone.
bool AsynchDriver::PollRequest(u32 ulHandle, MBuf** ppChain)
{
    std::unique_lock<std::recursive_mutex> lock(m_Lock);
    AsynchRequest* r = Lookup(ulHandle);
    if (!r) {
        ++m_Stats.ulTimedOutPolls;
        lock.unlock();
        Trov::ReportError(TimeOut);
        if (ppChain)
            *ppChain = nullptr;
        return false;
    }
    if (r->m_ulState != AsynchCompleted)
        return false;
    if (!ppChain)
        return true;
    MBuf* chain = r->m_pChain;
    const u32 error = r->m_ulError;
    r->m_pChain = r->m_pChainTail = nullptr;
    m_CompletedList.Unlink(r);
    FreeRequest(r);
    lock.unlock();
    if (error) {
        MBuf::ReleaseChain(chain);
        Trov::ReportError(error);
        *ppChain = nullptr;
    } else {
        *ppChain = chain;
    }
    return true;
}

// Needs the lock. Queued and finished requests are freed at once, and a callback still waiting is
// not run. One in progress is only marked, as its read may be running; false then means that the
// disk may still write into the caller's buffer.
bool AsynchDriver::CancelLocked(AsynchRequest* r, bool bCount)
{
    switch (r->m_ulState) {
    case AsynchQueuedNormal:
    case AsynchQueuedHigh:
        (r->m_ulState == AsynchQueuedHigh ? m_HighQueue : m_NormalQueue).Unlink(r);
        FreeRequest(r);
        if (bCount)
            ++m_Stats.ulCancelsQueued;
        return true;
    case AsynchInProgress:
        r->m_ulState = AsynchCancelled;
        MBuf::ReleaseChain(r->m_pChain);
        r->m_pChain = r->m_pChainTail = nullptr;
        if (bCount)
            ++m_Stats.ulCancelsReading;
        // A direct read keeps writing the caller's buffer until it ends.
        return !(r->m_bDirect && !m_pXferCluster);
    case AsynchCompleted:
    case AsynchCallbackWait:
        (r->m_ulState == AsynchCompleted ? m_CompletedList : m_CallbackList).Unlink(r);
        FreeRequest(r);
        if (bCount)
            ++m_Stats.ulCancelsCompleted;
        return true;
    default:
        return true;
    }
}

// False also for a handle that is unknown or already expired. Such calls still count in ulCancels.
bool AsynchDriver::Cancel(u32 ulHandle)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    ++m_Stats.ulCancels;
    AsynchRequest* r = Lookup(ulHandle);
    return r ? CancelLocked(r, true) : false;
}

// Cancels the requests of one file, or of the whole driver when pFile is null, and returns once
// none of them is in progress. It can thus block for the length of a hardware read.
void AsynchDriver::CancelFile(AsynchFile* pFile)
{
    const bool onIoThread = IsIoThread();
    for (;;) {
        std::unique_lock<std::recursive_mutex> lock(m_Lock);
        if (!m_pRequests)
            return;
        // Repeated in each round: a cancelled direct read moves to the completed or callback list
        // when it ends, and the next round frees it there.
        for (u32 i = 0; i < m_Config.ulRequestCount; ++i) {
            AsynchRequest* r = m_pRequests + i;
            if (r->m_ulState != AsynchFree && (!pFile || r->m_pFile == pFile))
                CancelLocked(r, false);
        }
        const bool busy = m_pCurrent && (!pFile || m_pCurrent->m_pFile == pFile);
        if (!busy)
            return;
        if (onIoThread && m_bReadPending) {
            // Closed from a callback: this thread would perform the read, so
            // it is abandoned here instead.
            m_bReadPending = false;
            AsynchFile* notify = nullptr;
            CompleteHardwareRead(OperationAborted, 0, &notify);
            continue;
        }
        // The I/O thread needs the lock to complete the read this loop waits for.
        lock.unlock();
        sched_yield();
    }
}

// ================================================================ I/O thread

void AsynchDriver::Wake()
{
    // The I/O loop looks for work before it sleeps: it needs no wake-up of
    // its own.
    if (IsIoThread())
        return;
    // The flag first, then whether the thread sleeps: it sets its sleeping
    // flag before it looks at the wake flag a last time, so one of the two
    // sees the other (both sequentially consistent).
    m_bWake.store(true);
    if (!m_bSleeping.load())
        return;
    {
        // The sleeper is either waiting or about to look at the flag.
        std::lock_guard<std::mutex> lock(m_WakeLock);
    }
    m_WakeCondition.notify_one();
}

// True when there is a reason to look for work, a stop included; false after the short spin.
// Relaxed loads suffice, because Run checks the work itself under the lock.
bool AsynchDriver::AwaitWakeBriefly()
{
    const u64 start = MonotonicMicroseconds();
    do {
        if (m_bWake.load(std::memory_order_relaxed) || m_bStop.load(std::memory_order_relaxed))
            return true;
        // Another thread of this processor goes first, the caller the
        // thread waits for included.
        sched_yield();
    } while (MonotonicMicroseconds() - start < IdleSpinMicroseconds);
    return false;
}

// Each round takes a pending read if there is one, performs it, completes it and then runs the
// callbacks. Completing a read can set up the next, which the following round finds without any
// wake-up.
void AsynchDriver::Run()
{
    t_pIoDriver = this;
    while (!m_bStop.load(std::memory_order_acquire)) {
        HardwareRead read;
        bool have = false;
        bool callbacks = false;
        {
            std::lock_guard<std::recursive_mutex> lock(m_Lock);
            if (m_bReadPending) {
                read = m_InFlight;
                // Cleared when the read is taken: from then on the read belongs to this thread,
                // and CancelFile can no longer drop it as one not yet begun.
                m_bReadPending = false;
                m_bReadRunning = true;
                have = true;
            }
            callbacks = !m_CallbackList.IsEmpty();
        }
        if (!have && !callbacks) {
            // A wake-up met from here on is for work queued before it: the
            // loop looks again under the lock.
            if (AwaitWakeBriefly()) {
                m_bWake.store(false);
                continue;
            }
            std::unique_lock<std::mutex> wake(m_WakeLock);
            // Set before the wake flag is checked in `ready`; the other order would let Wake see
            // no sleeper while this thread had already missed the flag.
            m_bSleeping.store(true);
            auto ready = [this] { return m_bWake.load() || m_bStop.load(); };
            bool woken = true;
            if (m_Config.ulPollTimeout)
                woken = m_WakeCondition.wait_for(wake, std::chrono::milliseconds(m_Config.ulPollTimeout), ready);
            else
                m_WakeCondition.wait(wake, ready);
            m_bSleeping.store(false);
            // No wake-up came within ulPollTimeout milliseconds, so Idle gets its turn without
            // either lock held. With a timeout of 0 this does not happen.
            if (!woken) {
                wake.unlock();
                Idle();
                continue;
            }
            // Cleared before the next look at the work. A wake-up that arrives later sets it again
            // and costs at most an extra round, whereas clearing it after the look could lose one.
            m_bWake.store(false);
            continue;
        }

        if (have) {
            // The read runs outside the lock: callers keep polling, queueing
            // and hitting the cache meanwhile.
            u32 got = 0;
            const u32 result = ReadPhysical(read.hHandle, read.ulPosition, read.ulSize, read.pDestination,
                                            read.ulNeeded, &got);
            AsynchFile* notify = nullptr;
            {
                std::lock_guard<std::recursive_mutex> lock(m_Lock);
                m_bReadRunning = false;
                CompleteHardwareRead(result, got, &notify);
            }
            // Called after the lock is released.
            if (notify)
                NotifyCompletion(notify);
        }
        RunCallbacks();
    }
}

// Runs on the I/O thread until the callback list is empty, including requests that a callback
// queues and the cache serves at once. The lock is not held during a callback, so it may queue,
// poll or cancel.
void AsynchDriver::RunCallbacks()
{
    for (;;) {
        MBuf* chain;
        AsynchCallback callback;
        void* context;
        u32 handle, error;
        {
            std::lock_guard<std::recursive_mutex> lock(m_Lock);
            AsynchRequest* r = PopFront(m_CallbackList);
            if (!r)
                return;
            chain = r->m_pChain;
            r->m_pChain = r->m_pChainTail = nullptr;
            callback = r->m_pfnCallback;
            context = r->m_pContext;
            handle = r->m_ulHandle;
            error = r->m_ulError;
            // Freed before the callback runs, so the callback can already use the slot for a new
            // request. The handle it receives merely identifies the read and is no longer valid
            // for PollRequest or Cancel. The chain now belongs to the callback, which has to
            // release it.
            FreeRequest(r);
        }
        // Loaded once, so both times come from the same clock even if SetClock is called during
        // the callback.
        const AsynchClock clock = m_pfnClock.load(std::memory_order_acquire);
        const u64 start = clock ? clock() : MonotonicMicroseconds();
        callback(chain, context, handle, error);
        const u64 spent = (clock ? clock() : MonotonicMicroseconds()) - start;
        if (spent > SlowCallbackMicroseconds)
            LogF(LogWarning, "WARNING: Too much time spent in Trov::Asynch Callback (%u usec, Id=0x%08lx, Fnc=0x%08lx)\n",
                 static_cast<u32>(spent), static_cast<unsigned long>(handle),
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(callback)));
    }
}

// ================================================================ statistics

AsynchStats AsynchDriver::GetStats() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    AsynchStats s = m_Stats;
    if (m_pMBufPool) {
        s.ulMBufsInUse = m_pMBufPool->GetInUse();
        s.ulMBufsPeak = m_pMBufPool->GetPeak();
        s.ulMBufMemory = MBufRecordBytes * m_pMBufPool->GetTotal();
    }
    return s;
}

// Prints nothing when ulLevel has no bit of OutputMask. The return value is -1 in both cases.
s32 AsynchDriver::ShowStats(u32 ulLevel)
{
    constexpr u32 OutputMask = 0xFF00002Du;
    if (!(ulLevel & OutputMask))
        return -1;
    const AsynchStats s = GetStats();
    const u32 total = s.ulNormalFetches + s.ulHighFetches;
    const u32 mbufTotal = m_pMBufPool ? m_pMBufPool->GetTotal() : 0;
    const u32 requests = m_Config.ulRequestCount;
    const u32 clusters = m_Config.ulClusterCount;
    // The texts print unsigned values with a '+' flag, which printf ignores;
    // held in variables so the compiler's format check leaves them alone.
    static const char* const kRatio[] = {
        "  Direct Fetch                           :%+8u/%-8u %u%%\n",
        "  Queued Fetch                           :%+8u/%-8u %u%%\n",
        "  MBuf Fetch                             :%+8u/%-8u %u%%\n",
        "  Normal-Priority Fetch                  :%+8u/%-8u %u%%\n",
        "  High-Priority Fetch                    :%+8u/%-8u %u%%\n",
        "  Aligned User buffer Fetch              :%+8u/%-8u %u%%\n",
        "  Unaligned User buffer Fetch            :%+8u/%-8u %u%%\n",
        "  Cancel() while queued                  :%+8u/%-8u %u%%\n",
        "  Cancel() while reading                 :%+8u/%-8u %u%%\n",
        "  Cancel() while completed               :%+8u/%-8u %u%%\n",
        "  Current MBufs in use                   :%+8u/%-8u %u%%\n",
        "  Peak MBufs usage                       :%+8u/%-8u %u%%\n",
        "  Current request in use                 :%+8u/%-8u %u%%\n",
        "  Peak request usage                     :%+8u/%-8u %u%%\n",
        "  Current cluster in use                 :%+8u/%-8u %u%%\n",
        "  Peak cluster usage                     :%+8u/%-8u %u%%\n",
    };
    static const char* const kValue[] = {
        "  Hardware Read called                   :%+8u\n",
        "  Nb times cache save a Hw Call          :%+8u\n",
        "  Total seek distance (0 = Best case)    :%+8u KB\n",
        "  Average seek per read                  :%+8u KB\n",
        "  Request Allocation failures            :%+8u\n",
        "  MBuf Allocation failure                :%+8u\n",
        "  Cluster Allocation failure             :%+8u\n",
        "  Physical Read Errors                   :%+8u\n",
        "  Number of DVD Retry                    :%+8u\n",
        "  Number of timed out poll call          :%+8u\n",
        "  Memory used by clusters                :%+8u KB\n",
        "  Memory used by request pool            :%+8u Bytes\n",
        "  Memory used by mbuf pool               :%+8u Bytes\n",
        "  Total                                  :%+8u KB\n",
    };
    // The first argument is an index into the tables above, so adding or moving a line there means
    // adjusting the calls below.
    auto ratio = [&](u32 i, u32 part, u32 whole) { LogF(ulLevel, kRatio[i], part, whole, Percent(part, whole)); };
    auto value = [&](u32 i, u32 v) { LogF(ulLevel, kValue[i], v); };

    // What was neither refused nor started at once: 10 fetches with 1 failure and 6 direct ones
    // leave 3 queued.
    const u32 queued = total - s.ulRequestFailures - s.ulDirectFetches;
    Log(ulLevel, "<DATA READING>\n");
    ratio(0, s.ulDirectFetches, total);
    ratio(1, queued, total);
    ratio(2, total - s.ulUserBufferRequests, total);
    ratio(3, s.ulNormalFetches, total);
    ratio(4, s.ulHighFetches, total);
    ratio(5, s.ulAlignedRequests, s.ulUserBufferRequests);
    ratio(6, s.ulUserBufferRequests - s.ulAlignedRequests, s.ulUserBufferRequests);
    value(0, s.ulHardwareReads);
    value(1, s.ulCacheHits - s.ulHardwareReads);
    value(2, static_cast<u32>(s.ulSeekDistance / 1024));
    if (s.ulHardwareReads)
        value(3, static_cast<u32>(s.ulSeekDistance / s.ulHardwareReads / 1024));
    Log(ulLevel, "<CANCELS>\n");
    ratio(7, s.ulCancelsQueued, s.ulCancels);
    ratio(8, s.ulCancelsReading, s.ulCancels);
    ratio(9, s.ulCancelsCompleted, s.ulCancels);
    Log(ulLevel, "<ERRORS>\n");
    value(4, s.ulRequestFailures);
    value(5, s.ulMBufFailures);
    value(6, s.ulClusterFailures);
    value(7, s.ulReadErrors);
    value(8, s.ulRetryEvents);
    value(9, s.ulTimedOutPolls);
    Log(ulLevel, "<RESSOURCES RESERVED BY DRIVER>\n");
    value(10, s.ulClusterMemory / 1024);
    value(11, s.ulRequestMemory);
    value(12, s.ulMBufMemory);
    value(13, (s.ulClusterMemory + s.ulRequestMemory + s.ulMBufMemory) / 1024);
    Log(ulLevel, "<RESSOURCES USED BY DRIVER>\n");
    ratio(10, s.ulMBufsInUse, mbufTotal);
    ratio(11, s.ulMBufsPeak, mbufTotal);
    ratio(12, s.ulRequestsInUse, requests);
    ratio(13, s.ulRequestsPeak, requests);
    ratio(14, s.ulClustersInUse, clusters);
    ratio(15, s.ulClustersPeak, clusters);
    Log(ulLevel, "\n");
    LogF(ulLevel, "- This device operate in %sblocking mode\n", m_Config.bBlocking ? "" : "non-");
    // Every physical file is shared by name, so positions are relative.
    LogF(ulLevel, "- This device %s access to the absolute file position information\n", "does not have");
    LogF(ulLevel, "- This driver is using %s MBuf pool\n", m_pMBufPool && m_pMBufPool->IsDynamic() ? "dynamic" : "static");
    if (m_bEndlessRetries)
        Log(ulLevel, "- On read error, this device will retry endlessly\n");
    else
        LogF(ulLevel, "- On read error, this device will retry %u times\n", m_ulRetries);
    LogF(ulLevel, "- This device has %u KB sectors, and each read are optimized to %u KB clusters.\n",
         m_Config.ulSectorSize / 1024, m_ulDirectThreshold / 1024);
    Log(ulLevel, "\n");
    return -1;
}

// Lists the clusters from least to most recently used. An empty one shows its position as
// ffffffff:ffffffff and size 0.
s32 AsynchDriver::ShowClusters(u32 ulLevel)
{
    constexpr u32 OutputMask = 0xFF00002Du;
    if (!(ulLevel & OutputMask))
        return -1;
    static const char kDashes54[] = "------------------------------------------------------\n";
    static const char* const kLine[] = {"%08lX  %08lx:%08lx %+6u   %+3u   %+3u   %+3u\n"};
    Log(ulLevel, "\n");
    Log(ulLevel, kDashes54);
    Log(ulLevel, " BUFFER   PHYSICAL POSITION    SIZE  RETRY NBREF  AGE\n");
    Log(ulLevel, kDashes54);
    {
        // Held for the whole listing, because a read on another thread would otherwise reorder
        // m_Lru under the loop.
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        // Counts down along the list: with 16 clusters the least recently used shows 16 and the
        // most recently used 1.
        u32 age = m_Config.ulClusterCount;
        for (const AsynchCluster* c = m_Lru.Head(); c; c = m_Lru.Next(c), --age)
            LogF(ulLevel, kLine[0], static_cast<unsigned long>(reinterpret_cast<uintptr_t>(c->m_pData)),
                 static_cast<unsigned long>(c->m_ulPosition >> 32), static_cast<unsigned long>(c->m_ulPosition & 0xFFFFFFFFu),
                 c->m_ulSize, c->m_ulRetries, static_cast<u32>(c->m_lRefCount.load(std::memory_order_relaxed)), age);
    }
    Log(ulLevel, kDashes54);
    return -1;
}

}  // namespace Trov
