#pragma once
// The loader stream: turns the loader's requests into few, large, mostly
// forward reads of the big file and its packs. Waiting requests stay ordered
// by (file, position); each step hands the first issued request its bytes
// once they are in, and schedules the next read near the read head, merging
// neighbouring requests into one aligned read into one of two read-ahead
// buffers. Everything runs on the loader's thread; the reads themselves
// progress on the asynchronous driver's I/O thread and are only polled.
#include "trov/core/trov_types.h"

#include <set>
#include <vector>

namespace Trov {
class AsynchFile;
}

// Completion record shared by the requests that took it: the last one to
// drop its reference calls the callback with the four user values.
using LOA_fn_vNotifyCallback = void (*)(u32, u32, u32, u32);
struct LOA_st_RequestNotify {
    LOA_fn_vNotifyCallback m_pfnCallback;
    s32 m_lRefCount;
    u32 m_aulUser[4];
};

// Request flag bits.
constexpr u8 LOA_C_ucRequestAddRef = 0x01;
constexpr u8 LOA_C_ucRequestIssued = 0x02;
constexpr u8 LOA_C_ucRequestFailed = 0x08;

// One load request, made by the loader and owned by the stream until it is
// passed back for completion.
struct LOA_st_Request {
    s32 m_lIndex;
    void* m_pData;
    void** m_ppSlot;
    s32 m_lFile;        // file selector: -1 main big file, else a pack number
    u32 m_ulPosition;   // absolute position of the entry's data
    LOA_st_RequestNotify* m_pstNotify;
    u8 m_ucFlags;
    u8 m_ucHops;        // alias hops made so far
    u16 m_uwExpected;   // type the requester's data is meant for; 0 any
    u32 m_ulSize;       // stored size of the entry
    u32 m_ulReadId;     // read that holds (or will hold) the data; 0 none
};

// Receives each request whose bytes are in (or whose read failed).
class LOA_cl_StreamListener {
public:
    virtual void vOnRequestRead(LOA_st_Request* pstRequest, u8* pData) = 0;

protected:
    ~LOA_cl_StreamListener() = default;
};

// Read unit, merge gap (set before start-up) and the longest merged read.
extern u32 LOA_g_ulReadUnit;
extern u32 LOA_g_ulMergeGap;
constexpr u32 LOA_C_ulMaxMergedRead = 0x400000;
// Resource type of worlds: queuing one moves the reference position.
constexpr u16 LOA_C_uwWorldType = 24050;

struct LOA_st_ReadBuffer {
    u8* m_pData = nullptr;
    u32 m_ulCapacity = 0;
    s32 m_lFile = -1;
    u32 m_ulPosition = 0;  // file position of the first byte
    u32 m_ulLength = 0;
    u32 m_ulHandedOut = 0;
    u32 m_ulAlignment = 0;
    u32 m_ulReadId = 0;
    u32 m_ulExpected = 0;  // requests that still expect data from it
    u16 m_uwSequence = 0;
    u8 m_bInFlight = 0;
    u8 m_bFailed = 0;
    // 1 + the index of the buffer whose in-flight read still owes this one
    // its front bytes (0: none). Until they arrive the buffer counts as in
    // flight, so no request reads bytes that are not there yet.
    u8 m_ucCopySource = 0;
    Trov::AsynchFile* m_poFile = nullptr;  // file of the read in flight
};

class LOA_cl_Stream;
struct LOA_st_StreamReader {
    LOA_cl_Stream* m_poStream = nullptr;
    LOA_st_ReadBuffer m_astBuffers[2];
    u32 m_ulNextSubstituteId = 1;
    u16 m_uwSequence = 0;
};

// The reader of the one stream (the key manager reads the reference position
// through the stream it belongs to); null while no stream exists.
extern LOA_st_StreamReader* LOA_g_pstStreamReader;

// Requests and completion records live on the default allocator; the stream
// frees the requests it drops.
LOA_st_Request* LOA_fn_pNewRequest();
void LOA_fn_vFreeRequest(LOA_st_Request* pstRequest);
// Drops one reference of a completion record; at 0 the callback runs (when
// asked) and the record is freed.
void LOA_fn_vReleaseNotify(LOA_st_RequestNotify* pstNotify, bool bRunCallback);

class LOA_cl_Stream {
public:
    explicit LOA_cl_Stream(LOA_cl_StreamListener* poListener);
    virtual ~LOA_cl_Stream();
    LOA_cl_Stream(const LOA_cl_Stream&) = delete;
    LOA_cl_Stream& operator=(const LOA_cl_Stream&) = delete;

    // Takes a request: issued at once when a buffer covers its bytes, else
    // waiting. Always true.
    virtual bool bQueue(LOA_st_Request* pstRequest);
    // One step: poll, pass on the first issued request whose data is in,
    // schedule the next read (when allowed). True when a request was passed.
    virtual bool bStep(bool bIssueReads);
    // Empties both buffers (reads in flight are cancelled) and moves every
    // issued request back to waiting.
    virtual void vRestart();
    // Restart, then drop every request: each drops its completion record's
    // reference (freed at 0 without its callback); slots are not touched.
    virtual void vClear();
    virtual void vReplaceReadId(u32 ulOld, u32 ulNew);
    // Head and reference positions become 0 (start of a world load batch).
    virtual void vForgetPosition();
    virtual u32 ulPendingCount() const;

    // True while either buffer has a read in flight.
    bool bIsReading() const;
    u32 ulGetReferencePosition() const { return m_ulReferencePosition; }
    // Asynchronous reads issued so far.
    u32 ulGetReadCount() const { return m_ulReadCount; }
    const LOA_st_ReadBuffer& stGetBuffer(u32 i) const { return m_stReader.m_astBuffers[i]; }

private:
    struct KeyLess {
        bool operator()(const LOA_st_Request* a, const LOA_st_Request* b) const
        {
            if (a->m_lFile != b->m_lFile)
                return a->m_lFile < b->m_lFile;
            return a->m_ulPosition < b->m_ulPosition;
        }
    };
    using RequestSet = std::multiset<LOA_st_Request*, KeyLess>;

    void vPollReads();
    void vSchedule();
    // Issues an aligned read covering [start, end) into a picked buffer and
    // answers that buffer (its read id names the read).
    LOA_st_ReadBuffer* pIssueRead(bool bForward, u32 ulStart, u32 ulEnd, s32 lFile, u32 ulRequests);
    LOA_st_ReadBuffer* pTakeData(const LOA_st_Request* pstRequest, bool* pbCovered);
    LOA_st_ReadBuffer* pFindCoveringRead(s32 lFile, u32 ulPosition, u32 ulSize, bool bCompletedOnly);
    bool bHasIdleBuffer() const;
    LOA_st_ReadBuffer* pPickBuffer();
    void vCancelRead(LOA_st_ReadBuffer* pstBuffer);
    void vEmptyBuffers();
    u16 uwNextSequence();
    u32 ulNextSubstituteId();
    void vIssueFrom(LOA_st_Request* pstRequest, LOA_st_ReadBuffer* pstBuffer);
    void vDrop(RequestSet* poSet);

    LOA_cl_StreamListener* m_poListener;
    u32 m_ulReferencePosition = 0;
    LOA_st_StreamReader m_stReader;
    u8 m_bOwnsReader = 1;
    RequestSet m_oWaiting;
    RequestSet m_oIssued;
    s32 m_lHeadFile = -1;
    u32 m_ulHeadPosition = 0;
    u32 m_ulIssuedCount = 0;
    u32 m_ulWaitingCount = 0;
    u32 m_ulReadCount = 0;
    std::vector<RequestSet::iterator> m_oJoined;  // scratch of the scheduler
};
