#pragma once
// The asynchronous I/O driver: a device whose files are read through a fixed
// pool of requests, with a normal and a high-priority queue, a cache of
// fixed-size clusters of the physical files and MBuf chains that hand cached
// data out without copying. One I/O thread per driver performs the physical
// reads (pread or a file of the file system) outside the driver's lock and
// runs the callbacks. Requests that the cache can serve complete on the
// caller's thread.
#include "trov/asynch/trov_mbuf.h"
#include "trov/core/trov_thread.h"
#include "trov/core/trov_types.h"
#include "trov/filesystem/trov_device.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Trov {

class AsynchDriver;
class AsynchFile;

// Called on the I/O thread after the request was freed; the chain belongs to
// the callback, which releases it with MBuf::ReleaseChain.
using AsynchCallback = void (*)(MBuf* pChain, void* pContext, u32 ulHandle, u32 ulError);

// Microseconds of a monotonic clock (injectable, for the callback timing).
using AsynchClock = u64 (*)();

// Retry word: the top bit asks for endless retries.
constexpr u32 AsynchEndlessRetries = 0x80000000u;

struct AsynchConfig {
    u32 ulSectorSize = 2048;
    u32 ulSectorsPerCluster = 64;
    u32 ulClusterCount = 16;
    u32 ulRequestCount = 32;
    u32 ulMBufCount = 32;  // MBufs made at start; 0 = dynamic pool
    u32 ulBufferAlignment = 512;
    bool bBlocking = false;
    u32 ulRetries = 2;   // 31 bits, or AsynchEndlessRetries
    u32 ulReadMode = 2;  // 2: user buffers of half a cluster or more are read directly
    u32 ulPollTimeout = 0;  // ms; 0 waits without limit
    u32 ulStackSize = 16 * 1024;
    s32 lPriority = 1;
};

// Request states.
enum AsynchRequestState : u32 {
    AsynchFree = 0,
    AsynchQueuedNormal = 1,
    AsynchQueuedHigh = 2,
    AsynchInProgress = 3,
    AsynchCompleted = 4,     // waiting for PollRequest
    AsynchCallbackWait = 5,  // waiting for its callback
    AsynchCancelled = 6,     // cancelled while in progress
};

struct AsynchRequest {
    ListLinks<AsynchRequest> m_Links;
    // Index in the low 16 bits, sequence (top bit always set) in the high 16.
    u32 m_ulHandle;
    u64 m_ulPosition;  // physical
    AsynchFile* m_pFile;
    AsynchCallback m_pfnCallback;
    void* m_pContext;
    u8* m_pBuffer;  // null: the result is an MBuf chain
    MBuf* m_pChain;
    MBuf* m_pChainTail;
    u32 m_ulState;
    u32 m_ulError;
    u32 m_ulRemaining;
    u32 m_ulSize;  // the cut size
    bool m_bDirect;  // aligned user buffer, sector-multiple position and size
};

using AsynchRequestList = IntrusiveList<AsynchRequest, &AsynchRequest::m_Links>;

// A physical file shared by the asynchronous files open on it.
using PhysicalHandle = intptr_t;
struct AsynchPhysicalFile {
    ListLinks<AsynchPhysicalFile> m_Links;
    char m_szName[256];
    u64 m_ulStart;
    u64 m_ulSize;
    PhysicalHandle m_hHandle;
    u32 m_ulRefCount;
    u32 m_ulHash;
    AsynchClusterList m_Clusters;
};

struct AsynchStats {
    u32 ulNormalFetches;
    u32 ulHighFetches;
    u32 ulCancels;
    u32 ulCancelsQueued;
    u32 ulCancelsCompleted;
    u32 ulCancelsReading;
    u32 ulRequestFailures;
    u32 ulMBufFailures;
    u32 ulClusterFailures;
    u32 ulReadErrors;
    u32 ulRetryEvents;
    u32 ulTimedOutPolls;
    u32 ulDirectFetches;
    u32 ulCacheHits;
    u32 ulUserBufferRequests;
    u32 ulAlignedRequests;
    u32 ulHardwareReads;
    u64 ulSeekDistance;
    u32 ulRequestsInUse;
    u32 ulRequestsPeak;
    u32 ulMBufsInUse;
    u32 ulMBufsPeak;
    u32 ulClustersInUse;
    u32 ulClustersPeak;
    u32 ulClusterMemory;
    u32 ulRequestMemory;
    u32 ulMBufMemory;
};

// A file read through the driver: mode R, B, O.
class AsynchFile : public File {
public:
    AsynchFile(AsynchDriver* pDriver, u64 ulSize, u64 ulStart, AsynchPhysicalFile* pPhysical);

    // Synchronous read through the driver (waits for the I/O thread).
    bool Read(void* pBuffer, u32 ulSize, u32* pRead) override;
    bool Write(const void* pBuffer, u32 ulSize, u32* pWritten) override;
    bool GetRemaining(u64* pRemaining) override;
    bool SetPosition(u64* pPosition) override;
    bool GetPosition(u64* pPosition) override;
    u64 GetSize() override { return m_ulSize; }
    bool IsEndOfFile() override { return m_ulPosition == m_ulSize; }

    // Queues a normal-priority read of size bytes at position into buffer
    // (cut at the end of the file); handle or 0. The position must lie
    // before the size (else OutOfRange).
    u32 ReadAt(void* pBuffer, u32 ulSize, u64 ulPosition);
    // The same at the current position without a buffer (the result is an
    // MBuf chain), priority 1 = high; advances the position.
    u32 ReadNext(u32 ulSize, u32 ulPriority);

    AsynchDriver* GetDriver() const;
    AsynchPhysicalFile* GetPhysical() const { return m_pPhysical; }
    u64 GetStart() const { return m_ulStart; }

private:
    u64 m_ulPosition = 0;
    u64 m_ulSize;
    u64 m_ulStart;
    AsynchPhysicalFile* m_pPhysical;
};

// The driver is also the Trov::Thread that runs its I/O loop: users set its
// affinity (SetAffinity, then ApplyAffinity when GetState() is neither 0 nor
// 1) like any library thread's.
class AsynchDriver : public Device, public Thread {
public:
    // Device of type "Asynch" and capability 0xA9. The derived class
    // finishes with StartDriver(): pools, cache, registration, I/O thread.
    AsynchDriver(const char* szDisplayName, const AsynchConfig& config, Allocator* pAllocator = nullptr);
    ~AsynchDriver() override;

    // ---- Device ----
    // Modes below 256; an asynchronous file of mode R, B, O.
    File* Open(const char* szPath, u32 ulPrefixLength, u32 ulMode) override;
    // Cancels the file's reads, releases its physical file.
    void Close(File* pFile) override;

    // ---- reads ----
    // priority 1 = high queue. Handle, or 0 when no request is free.
    u32 QueueRequest(AsynchFile* pFile, void* pBuffer, u32 ulRequestedSize, u32 ulCutSize, u64 ulPhysicalPosition,
                     AsynchCallback pfnCallback, void* pContext, u32 ulPriority);
    // True when the request completed; with ppChain given the request is
    // then freed and its chain handed over (null after an error, which is
    // reported). An invalid or stale handle reports TimeOut.
    bool PollRequest(u32 ulHandle, MBuf** ppChain);
    // False only for a read going straight into the user buffer: the caller
    // must wait for it to complete before reusing the buffer.
    bool Cancel(u32 ulHandle);
    // Every request of the file (all when null); returns once none of them
    // is in progress.
    void CancelFile(AsynchFile* pFile);

    // ---- statistics and console texts ("stats", "clusters") ----
    AsynchStats GetStats() const;
    s32 ShowStats(u32 ulLevel);
    s32 ShowClusters(u32 ulLevel);

    const AsynchConfig& GetConfig() const { return m_Config; }
    u32 GetClusterSize() const { return m_ulClusterSize; }
    u32 GetDirectThreshold() const { return m_ulDirectThreshold; }

    // Tests time the callbacks with their own clock; null restores the
    // system's.
    void SetClock(AsynchClock pfnClock);

protected:
    // Pools, cache, registration and the I/O thread; false when memory or
    // the thread could not be had (the device is then unusable).
    bool StartDriver(const char* szThreadName);
    // Unregisters, stops the I/O thread and closes the files still open
    // (first step of every driver's destructor).
    void Stop();

    // The I/O loop (the thread's body).
    void Run() override;

    // ---- what each driver provides ----
    virtual bool OpenPhysical(const char* szPath, u32 ulPrefixLength, u64* pStart, u64* pSize,
                              PhysicalHandle* pHandle) = 0;
    virtual void ClosePhysical(PhysicalHandle hHandle) = 0;
    // On the I/O thread, outside the lock: reads size bytes at position;
    // answers 0 when at least `needed` bytes arrived (stored in *pGot), else
    // an error code.
    virtual u32 ReadPhysical(PhysicalHandle hHandle, u64 ulPosition, u32 ulSize, u8* pDestination, u32 ulNeeded,
                             u32* pGot) = 0;
    // Called when a timed wait of the I/O thread expires.
    virtual void Idle() {}

private:
    friend class AsynchFile;

    struct HardwareRead {
        PhysicalHandle hHandle;
        u64 ulPosition;
        u32 ulSize;
        u32 ulNeeded;
        u8* pDestination;
    };

    // All with m_Lock held.
    AsynchRequest* Lookup(u32 ulHandle);
    void StartRequest(AsynchRequest* pRequest);
    bool TransferStep();
    bool ChooseCluster(u64 ulPosition, AsynchPhysicalFile* pPhysical, AsynchCluster** ppCluster);
    void StartHardwareRead(PhysicalHandle hHandle, u64 ulPosition, u32 ulSize, u32 ulNeeded, u8* pDestination);
    void CompleteHardwareRead(u32 ulResult, u32 ulGot, AsynchFile** ppNotify);
    void StartNextRequests(bool bContinueCurrent);
    void CompleteRequest(AsynchRequest* pRequest);
    void FailRequest(AsynchRequest* pRequest, u32 ulError);
    void FreeRequest(AsynchRequest* pRequest);
    bool CancelLocked(AsynchRequest* pRequest, bool bCount);
    void EmptyCluster(AsynchCluster* pCluster);
    void ReleasePhysical(AsynchPhysicalFile* pPhysical);
    bool AppendMBuf(AsynchRequest* pRequest, u8* pData, u32 ulLength, AsynchCluster* pCluster);

    // I/O thread.
    bool IsIoThread() const;
    // Never with m_Lock held: the woken thread would wait for it at once.
    void Wake();
    // Out of work, the I/O thread looks for a wake-up a little while before
    // it sleeps: a caller reading one piece after another then does not pay
    // for waking it each time. True when one came.
    bool AwaitWakeBriefly();
    void RunCallbacks();

    AsynchConfig m_Config;
    u32 m_ulClusterSize;
    u32 m_ulDirectThreshold;
    u32 m_ulRetries;
    bool m_bEndlessRetries;

    // Wake event (auto-reset) and stop flag. The I/O thread says when it
    // sleeps on the condition: a thread with work for it then sets the wake
    // flag alone while it is busy or still looking for work, and signals the
    // condition only when it sleeps.
    std::mutex m_WakeLock;
    std::condition_variable m_WakeCondition;
    std::atomic<bool> m_bWake{false};
    std::atomic<bool> m_bSleeping{false};
    std::atomic<bool> m_bStop{false};

    // Everything below is guarded by m_Lock (re-entered when a report
    // reaches a listener that reads again).
    mutable std::recursive_mutex m_Lock;

    AsynchRequest* m_pRequests = nullptr;
    AsynchRequestList m_FreeRequests;
    AsynchRequestList m_NormalQueue;
    AsynchRequestList m_HighQueue;
    AsynchRequestList m_CallbackList;
    AsynchRequestList m_CompletedList;

    u8* m_pClusterBlock = nullptr;
    AsynchCluster* m_pClusters = nullptr;
    // Least recently used first.
    IntrusiveList<AsynchCluster, &AsynchCluster::m_LruLinks> m_Lru;
    AsynchClusterList m_EmptyClusters;

    MBufPool* m_pMBufPool = nullptr;

    IntrusiveList<AsynchPhysicalFile, &AsynchPhysicalFile::m_Links> m_Physicals;

    // Transfer state of the current request.
    AsynchRequest* m_pCurrent = nullptr;
    u64 m_ulXferPosition = 0;
    u32 m_ulXferRemaining = 0;
    u32 m_ulXferDone = 0;  // bytes already placed in the user buffer
    AsynchCluster* m_pXferCluster = nullptr;
    u64 m_ulLastHardwareEnd = 0;
    u32 m_ulRetryCounter = 0;
    HardwareRead m_InFlight = {};
    bool m_bReadPending = false;  // a read waits for the I/O thread
    bool m_bReadRunning = false;  // the I/O thread performs it

    AsynchStats m_Stats = {};
    s32 m_lStatsCommand = -1;
    s32 m_lClustersCommand = -1;

    std::atomic<bool> m_bThreadStarted{false};
    std::atomic<AsynchClock> m_pfnClock{nullptr};
};

inline AsynchDriver* AsynchFile::GetDriver() const
{
    return static_cast<AsynchDriver*>(m_pDevice);
}

}  // namespace Trov
