/*
 * Serves queued byte ranges of the big files through two read buffers and hands each request's
 * bytes to a listener. bQueue ties a request to a buffer that already covers it, or leaves it in
 * the waiting set. bStep polls the reads, passes on at most one issued request and then lets
 * vSchedule merge waiting neighbours into one read. The read id links an issued request to its
 * buffer, and the buffer's expected count keeps it from being refilled while requests still depend
 * on it. Failures take the same path and reach the listener with null data.
 */
#include "engine/foundation/loa_stream.h"

#include "engine/foundation/big_key_manager.h"
#include "trov/asynch/trov_asynch_driver.h"
#include "trov/core/trov_memory.h"

#include <cstring>
#include <new>
#include <thread>

// Reads start and end on multiples of this unit, here 163840 bytes, except where the file ends. It
// must be a multiple of the driver's sector size, otherwise pIssueRead fails any read that needs
// new bytes.
u32 LOA_g_ulReadUnit = 0x28000;
u32 LOA_g_ulMergeGap = 3 * 0x28000;
LOA_st_StreamReader* LOA_g_pstStreamReader = nullptr;

namespace {

// The sum is 64 bits wide so that a range near the top of the 32-bit space does not wrap:
// 0xFFFFF000 + 0x2000 gives 0x100001000.
inline u64 EndOf(const LOA_st_Request* r)
{
    return u64(r->m_ulPosition) + r->m_ulSize;
}

inline u64 EndOf(const LOA_st_ReadBuffer& b)
{
    return u64(b.m_ulPosition) + b.m_ulLength;
}

// A buffer whose bytes are not all there yet: its own read is in flight, or
// the read of the buffer it reuses bytes from is.
inline bool Pending(const LOA_st_ReadBuffer& b)
{
    return b.m_bInFlight || b.m_ucCopySource;
}

// The length test keeps out emptied buffers. Neither m_bFailed nor a pending read is looked at
// here, so callers must test those themselves.
inline bool Covers(const LOA_st_ReadBuffer& b, s32 lFile, u32 ulPosition, u32 ulSize)
{
    return b.m_lFile == lFile && b.m_ulLength && ulPosition >= b.m_ulPosition &&
           u64(ulPosition) + ulSize <= EndOf(b);
}

// Requests whose bytes can never be read (no such file, or beyond its end)
// are issued failed at once, with no read behind them.
inline bool NeverRead(const LOA_st_Request* r)
{
    return (r->m_ucFlags & LOA_C_ucRequestFailed) && r->m_ulReadId == 0;
}

}  // namespace

LOA_st_Request* LOA_fn_pNewRequest()
{
    void* p = Trov::GetDefaultAllocator()->Alloc(sizeof(LOA_st_Request));
    return p ? new (p) LOA_st_Request{} : nullptr;
}

// No destructor runs and the notify record is not released, so whoever frees a request must first
// have dealt with its m_pstNotify, as vDrop does.
void LOA_fn_vFreeRequest(LOA_st_Request* pstRequest)
{
    if (pstRequest)
        Trov::GetDefaultAllocator()->Free(pstRequest);
}

// Only the release that brings the count to 0 has an effect, so only that call's bRunCallback
// decides whether the callback runs. The record is freed after the callback, which takes its
// arguments from it.
void LOA_fn_vReleaseNotify(LOA_st_RequestNotify* pstNotify, bool bRunCallback)
{
    if (!pstNotify || --pstNotify->m_lRefCount > 0)
        return;
    if (bRunCallback && pstNotify->m_pfnCallback)
        pstNotify->m_pfnCallback(pstNotify->m_aulUser[0], pstNotify->m_aulUser[1], pstNotify->m_aulUser[2],
                                 pstNotify->m_aulUser[3]);
    Trov::GetDefaultAllocator()->Free(pstNotify);
}

// ---------------------------------------------------------------- stream

LOA_cl_Stream::LOA_cl_Stream(LOA_cl_StreamListener* poListener) : m_poListener(poListener)
{
    // The reader points back at this stream and a global points at the reader inside it, so the
    // stream must stay at one address for its whole life.
    m_stReader.m_poStream = this;
    LOA_g_pstStreamReader = &m_stReader;
}

LOA_cl_Stream::~LOA_cl_Stream()
{
    // Reads write straight into the buffer blocks, so they must be cancelled or finished before
    // the blocks are freed.
    vClear();
    for (LOA_st_ReadBuffer& b : m_stReader.m_astBuffers)
        Trov::Free(b.m_pData);
    if (LOA_g_pstStreamReader == &m_stReader)
        LOA_g_pstStreamReader = nullptr;
}

bool LOA_cl_Stream::bIsReading() const
{
    return Pending(m_stReader.m_astBuffers[0]) || Pending(m_stReader.m_astBuffers[1]);
}

u32 LOA_cl_Stream::ulPendingCount() const
{
    return m_ulIssuedCount + m_ulWaitingCount;
}

void LOA_cl_Stream::vForgetPosition()
{
    m_ulHeadPosition = 0;
    m_ulReferencePosition = 0;
}

// The caller still has to move the request to the issued set and adjust the counters. Raising
// m_ulExpected reserves the buffer until bStep has served the request.
void LOA_cl_Stream::vIssueFrom(LOA_st_Request* pstRequest, LOA_st_ReadBuffer* pstBuffer)
{
    pstRequest->m_ulReadId = pstBuffer->m_ulReadId;
    pstRequest->m_ucFlags |= LOA_C_ucRequestIssued;
    ++pstBuffer->m_ulExpected;
}

bool LOA_cl_Stream::bQueue(LOA_st_Request* pstRequest)
{
    BIG_st_KeyEntry stEntry;
    if (const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager())
        if (poKeys->bGetEntry(pstRequest->m_lIndex, &stEntry) &&
            BIG_cl_KeyManager::uwEntryTypeId(stEntry) == LOA_C_uwWorldType)
            m_ulReferencePosition = stEntry.m_ulPosition;

    pstRequest->m_ulReadId = 0;
    pstRequest->m_ucFlags &= u8(~(LOA_C_ucRequestIssued | LOA_C_ucRequestFailed));
    Trov::AsynchFile* poFile = BIG_fn_pGetSelectorFile(pstRequest->m_lFile);
    // A range that ends exactly at the file size is accepted. A failing request is still queued as
    // issued, so the listener hears of it from a later bStep and not from inside this call.
    if (!poFile || EndOf(pstRequest) > poFile->GetSize()) {
        pstRequest->m_ucFlags |= LOA_C_ucRequestIssued | LOA_C_ucRequestFailed;
        m_oIssued.insert(pstRequest);
        ++m_ulIssuedCount;
        return true;
    }
    // A buffer still being read counts as well: pTakeData passes over it until its bytes are
    // there, and the request simply stays issued.
    if (LOA_st_ReadBuffer* pstBuffer =
            pFindCoveringRead(pstRequest->m_lFile, pstRequest->m_ulPosition, pstRequest->m_ulSize, false)) {
        vIssueFrom(pstRequest, pstBuffer);
        m_oIssued.insert(pstRequest);
        ++m_ulIssuedCount;
    } else {
        m_oWaiting.insert(pstRequest);
        ++m_ulWaitingCount;
    }
    return true;
}

// Only the first issued request is considered, so later ones wait behind it even when their bytes
// are ready. The result is true only when a request was passed on; starting a read does not count
// as progress.
bool LOA_cl_Stream::bStep(bool bIssueReads)
{
    vPollReads();
    bool bProgress = false;
    if (!m_oIssued.empty()) {
        const RequestSet::iterator it = m_oIssued.begin();
        LOA_st_Request* r = *it;
        u8* pData = nullptr;
        bool bPass = false;
        if (NeverRead(r)) {
            bPass = true;
        } else {
            bool bCovered = false;
            if (LOA_st_ReadBuffer* b = pTakeData(r, &bCovered)) {
                bPass = true;
                // A buffer holding the read but not the bytes: the file ended
                // before the entry did.
                if (bCovered && !b->m_bFailed) {
                    // The request's bytes are found by their distance from the buffer start:
                    // position 0x2A000 in a buffer that starts at 0x28000 lies at offset 0x2000.
                    pData = b->m_pData + (r->m_ulPosition - b->m_ulPosition);
                    b->m_ulHandedOut += r->m_ulSize;
                    r->m_ucFlags &= u8(~LOA_C_ucRequestFailed);
                } else {
                    r->m_ucFlags |= LOA_C_ucRequestFailed;
                }
                if (b->m_ulExpected)
                    --b->m_ulExpected;
            }
        }
        if (bPass) {
            // The request leaves the set and the count before the listener runs, so the listener
            // may free it or queue others. It must be done with pData when it returns: the
            // expected count is already lowered, and vSchedule below may refill that buffer.
            m_oIssued.erase(it);
            --m_ulIssuedCount;
            m_poListener->vOnRequestRead(r, pData);
            bProgress = true;
        }
    }
    if (bIssueReads)
        vSchedule();
    return bProgress;
}

LOA_st_ReadBuffer* LOA_cl_Stream::pTakeData(const LOA_st_Request* r, bool* pbCovered)
{
    for (LOA_st_ReadBuffer& b : m_stReader.m_astBuffers) {
        if (Pending(b) || b.m_lFile != r->m_lFile || (r->m_ulReadId && b.m_ulReadId != r->m_ulReadId))
            continue;
        *pbCovered = Covers(b, r->m_lFile, r->m_ulPosition, r->m_ulSize);
        // A buffer with the request's read id is returned even when it does not cover the range.
        // That lets bStep fail the request, which would otherwise stay at the head of the issued
        // set and block the rest.
        if (*pbCovered || r->m_ulReadId)
            return &b;
    }
    return nullptr;
}

LOA_st_ReadBuffer* LOA_cl_Stream::pFindCoveringRead(s32 lFile, u32 ulPosition, u32 ulSize, bool bCompletedOnly)
{
    for (LOA_st_ReadBuffer& b : m_stReader.m_astBuffers)
        if (!b.m_bFailed && Covers(b, lFile, ulPosition, ulSize) && !(bCompletedOnly && Pending(b)))
            return &b;
    return nullptr;
}

bool LOA_cl_Stream::bHasIdleBuffer() const
{
    for (const LOA_st_ReadBuffer& b : m_stReader.m_astBuffers)
        if (!Pending(b) && !b.m_ulExpected)
            return true;
    return false;
}

// Null when both buffers are pending or still owed to requests. vSchedule checks bHasIdleBuffer
// first, which is why pIssueRead uses the result without a test.
LOA_st_ReadBuffer* LOA_cl_Stream::pPickBuffer()
{
    LOA_st_ReadBuffer* pstBest = nullptr;
    for (LOA_st_ReadBuffer& b : m_stReader.m_astBuffers) {
        if (Pending(b) || b.m_ulExpected)
            continue;
        if (!pstBest || b.m_ulLength - b.m_ulHandedOut < pstBest->m_ulLength - pstBest->m_ulHandedOut)
            pstBest = &b;
    }
    return pstBest;
}

u16 LOA_cl_Stream::uwNextSequence()
{
    LOA_st_StreamReader& r = m_stReader;
    // Before the counter can wrap, all three numbers drop by the smaller buffer number, which
    // keeps their order. With buffers at 0xFFFE and 0xFFF0 they become 0xE and 0, and the counter
    // goes from 0xFFFF to 0xF.
    if (++r.m_uwSequence == 0xFFFF) {
        const u16 a = r.m_astBuffers[0].m_uwSequence, b = r.m_astBuffers[1].m_uwSequence;
        const u16 m = a < b ? a : b;
        r.m_astBuffers[0].m_uwSequence = u16(a - m);
        r.m_astBuffers[1].m_uwSequence = u16(b - m);
        r.m_uwSequence = u16(r.m_uwSequence - m);
    }
    return r.m_uwSequence;
}

u32 LOA_cl_Stream::ulNextSubstituteId()
{
    // Real read handles always have their top bit set; substitutes never do.
    const u32 ulId = m_stReader.m_ulNextSubstituteId;
    // Wraps to 1 and not to 0, because a read id of 0 marks a request tied to no buffer.
    m_stReader.m_ulNextSubstituteId = (ulId >= 0x7FFFFFFFu) ? 1 : ulId + 1;
    return ulId;
}

void LOA_cl_Stream::vPollReads()
{
    LOA_st_ReadBuffer* pstBuffers = m_stReader.m_astBuffers;
    for (u32 i = 0; i < 2; ++i) {
        LOA_st_ReadBuffer& b = pstBuffers[i];
        if (!b.m_bInFlight)
            continue;
        Trov::MBuf* pChain = nullptr;
        if (!b.m_poFile->GetDriver()->PollRequest(b.m_ulReadId, &pChain))
            continue;
        b.m_bInFlight = 0;
        // The bytes went directly into the buffer's block, so the chain only signals success and
        // is released unread. A null chain marks a failed read.
        if (pChain)
            Trov::MBuf::ReleaseChain(pChain);
        else
            b.m_bFailed = 1;
    }
    // A buffer that reused bytes of a read then in flight takes them now.
    for (u32 i = 0; i < 2; ++i) {
        LOA_st_ReadBuffer& o = pstBuffers[i];
        if (!o.m_ucCopySource)
            continue;
        // The stored value is the source's index plus one, so that 0 can mean no copy is owed.
        const LOA_st_ReadBuffer& src = pstBuffers[o.m_ucCopySource - 1];
        if (Pending(src))
            continue;
        o.m_ucCopySource = 0;
        if (src.m_bFailed || src.m_lFile != o.m_lFile) {
            o.m_bFailed = 1;
            continue;
        }
        // Copies the overlap of the two ranges. With the source at 0 to 0x50000 and this buffer at
        // 0x28000 to 0x78000, 0x28000 bytes go to offset 0; the buffer's own read fills the part
        // behind them, so the two never collide even if that read is still running. Since bStep
        // polls before it schedules, the source cannot be refilled before this copy.
        const u64 ullStart = o.m_ulPosition > src.m_ulPosition ? o.m_ulPosition : src.m_ulPosition;
        const u64 ullEnd = EndOf(o) < EndOf(src) ? EndOf(o) : EndOf(src);
        if (ullEnd > ullStart)
            std::memcpy(o.m_pData + (ullStart - o.m_ulPosition), src.m_pData + (ullStart - src.m_ulPosition),
                        size_t(ullEnd - ullStart));
    }
}

void LOA_cl_Stream::vSchedule()
{
    if (m_oWaiting.empty() || !bHasIdleBuffer())
        return;
    const u32 U = LOA_g_ulReadUnit;
    const u64 G = LOA_g_ulMergeGap;
    const u64 M = LOA_C_ulMaxMergedRead;
    // Stepping back one unit, but not below 0, lets requests that start shortly before the end of
    // the last read count as forward ones.
    m_ulHeadPosition = m_ulHeadPosition > U ? m_ulHeadPosition - U : 0;

    LOA_st_Request stProbe{};
    stProbe.m_lFile = m_lHeadFile;
    stProbe.m_ulPosition = m_ulHeadPosition;
    const RequestSet::iterator itForward = m_oWaiting.lower_bound(&stProbe);
    const RequestSet::iterator itBackward =
        itForward == m_oWaiting.begin() ? m_oWaiting.end() : std::prev(itForward);
    const bool bHasForward = itForward != m_oWaiting.end();
    const bool bHasBackward = itBackward != m_oWaiting.end();
    if (!bHasForward && !bHasBackward) {
        m_ulHeadPosition += U;
        return;
    }
    bool bForward;
    if (!bHasBackward) {
        bForward = true;
    } else if (!bHasForward) {
        bForward = false;
    } else if ((*itForward)->m_lFile == (*itBackward)->m_lFile) {
        // Going back must be less than half as far as going forward to be chosen. With 0x10000
        // back and 0x20000 ahead the forward request wins; with 0x20001 ahead the backward one
        // does.
        const u64 ullBack = u64(m_ulHeadPosition - (*itBackward)->m_ulPosition);
        const u64 ullFore = u64((*itForward)->m_ulPosition - m_ulHeadPosition);
        bForward = 2 * ullBack >= ullFore;
    } else {
        // With the two in different files, forward wins only if it stays in the head's file;
        // otherwise the backward request is taken, even if it lies in another file too.
        bForward = (*itForward)->m_lFile == m_lHeadFile;
    }

    m_oJoined.clear();
    const RequestSet::iterator itCandidate = bForward ? itForward : itBackward;
    const s32 lFile = (*itCandidate)->m_lFile;
    u64 ullStart = (*itCandidate)->m_ulPosition;
    u64 ullEnd = EndOf(*itCandidate);
    // Iterators are collected and the sets left unchanged until the end, because the walks below
    // still step through m_oWaiting from itLow and itHigh. The first candidate is taken whatever
    // its size; the limits apply to those joining it.
    m_oJoined.push_back(itCandidate);
    RequestSet::iterator itLow = itCandidate;   // first joined in key order
    RequestSet::iterator itHigh = itCandidate;  // last joined in key order
    if (bForward) {
        for (RequestSet::iterator it = std::next(itCandidate); it != m_oWaiting.end() && (*it)->m_lFile == lFile;
             ++it) {
            const LOA_st_Request* r = *it;
            // The gap itself gets read too, so it is bounded by G. With the default gap of
            // 0x78000, a run ending at 0x30000 still takes a request at 0xA8000 but not one at
            // 0xA8001.
            if (r->m_ulPosition > ullEnd + G || EndOf(r) > ullStart + M)
                break;
            if (EndOf(r) > ullEnd)
                ullEnd = EndOf(r);
            m_oJoined.push_back(it);
            itHigh = it;
        }
    } else {
        for (RequestSet::iterator it = itCandidate; it != m_oWaiting.begin();) {
            --it;
            const LOA_st_Request* r = *it;
            if (r->m_lFile != lFile || EndOf(r) + G < ullStart || ullEnd - r->m_ulPosition > M)
                break;
            ullStart = r->m_ulPosition;
            // A long entry that starts earlier may also end later.
            if (EndOf(r) > ullEnd)
                ullEnd = EndOf(r);
            m_oJoined.push_back(it);
            itLow = it;
        }
    }
    const u32 ulJoined = u32(m_oJoined.size());
    LOA_st_ReadBuffer* pstBuffer = pIssueRead(bForward, u32(ullStart), u32(ullEnd), lFile, ulJoined);
    // vIssueFrom is not used here because pIssueRead has already set the expected count to
    // ulJoined; counting again would leave the buffer reserved for good. A failed read also
    // returns a buffer with an id, so these requests fail through bStep.
    for (const RequestSet::iterator& it : m_oJoined) {
        (*it)->m_ulReadId = pstBuffer->m_ulReadId;
        (*it)->m_ucFlags |= LOA_C_ucRequestIssued;
    }

    // Neighbours of the run that a completed buffer already holds go too.
    const u64 ullReadStart = pstBuffer->m_ulPosition;
    const u64 ullReadEnd = EndOf(*pstBuffer);
    for (RequestSet::iterator it = itLow; it != m_oWaiting.begin();) {
        --it;
        LOA_st_Request* r = *it;
        if (r->m_lFile != lFile || r->m_ulPosition < ullReadStart)
            break;
        if (LOA_st_ReadBuffer* b = pFindCoveringRead(lFile, r->m_ulPosition, r->m_ulSize, true)) {
            vIssueFrom(r, b);
            m_oJoined.push_back(it);
        }
    }
    for (RequestSet::iterator it = std::next(itHigh); it != m_oWaiting.end(); ++it) {
        LOA_st_Request* r = *it;
        if (r->m_lFile != lFile || EndOf(r) > ullReadEnd)
            break;
        if (LOA_st_ReadBuffer* b = pFindCoveringRead(lFile, r->m_ulPosition, r->m_ulSize, true)) {
            vIssueFrom(r, b);
            m_oJoined.push_back(it);
        }
    }

    for (const RequestSet::iterator& it : m_oJoined) {
        m_oIssued.insert(*it);
        m_oWaiting.erase(it);
    }
    m_ulIssuedCount += u32(m_oJoined.size());
    m_ulWaitingCount -= u32(m_oJoined.size());
    m_oJoined.clear();
    m_lHeadFile = lFile;
    m_ulHeadPosition = u32(ullReadEnd);
}

LOA_st_ReadBuffer* LOA_cl_Stream::pIssueRead(bool bForward, u32 ulStart, u32 ulEnd, s32 lFile, u32 ulRequests)
{
    const u64 U = LOA_g_ulReadUnit;
    Trov::AsynchFile* poFile = BIG_fn_pGetSelectorFile(lFile);
    const u64 ullFileSize = poFile ? poFile->GetSize() : 0;

    // Aligned to the read unit, at least one unit long, never past the file.
    u64 s = ulStart / U * U;
    u64 e = (u64(ulEnd) + U - 1) / U * U;
    // Both ends are multiples of the unit, so this holds only for an empty range on a unit
    // boundary, where they are equal. The added unit lies in the direction of travel.
    if (e - s < U) {
        if (bForward)
            e = s + U;
        else
            s = e >= U ? e - U : 0;
    }
    if (e > ullFileSize)
        e = ullFileSize > s ? ullFileSize : s;

    // Bytes a buffer already holds (or is reading) are not read again.
    LOA_st_ReadBuffer* pstBuffers = m_stReader.m_astBuffers;
    s32 lSource = -1;
    u64 ullBufferStart = s;
    u64 ullNewStart = s;
    // First choice is a buffer that contains the start, even one still being read. If it ends at
    // 0x50000 and the range is 0x28000 to 0x78000, only the bytes from 0x50000 on are read.
    for (u32 i = 0; i < 2 && lSource < 0; ++i) {
        const LOA_st_ReadBuffer& b = pstBuffers[i];
        if (!b.m_bFailed && b.m_lFile == lFile && b.m_ulLength && s >= b.m_ulPosition && s < EndOf(b)) {
            lSource = s32(i);
            ullNewStart = EndOf(b) < e ? EndOf(b) : e;
        }
    }
    // Otherwise a completed buffer that ends right at the start gives its last unit, which is kept
    // in front of the new bytes. After a buffer of 0 to 0x50000, a read of 0x50000 to 0x78000
    // yields a buffer that starts at 0x28000.
    for (u32 i = 0; i < 2 && lSource < 0 && s >= U; ++i) {
        const LOA_st_ReadBuffer& b = pstBuffers[i];
        if (!b.m_bFailed && !Pending(b) && b.m_lFile == lFile && b.m_ulPosition <= s - U && EndOf(b) >= s) {
            lSource = s32(i);
            ullBufferStart = s - U;
        }
    }
    const u32 ulReused = u32(ullNewStart - ullBufferStart);
    const u32 ulNew = u32(e - ullNewStart);
    const u32 ulTotal = ulReused + ulNew;

    LOA_st_ReadBuffer* b = pPickBuffer();
    LOA_st_ReadBuffer* src = lSource >= 0 ? &pstBuffers[lSource] : nullptr;
    const u32 ulAlignment = poFile ? poFile->GetDriver()->GetConfig().ulBufferAlignment : 16;
    const u32 ulTransfer = poFile ? poFile->GetDriver()->GetConfig().ulSectorSize : 0;
    bool bOk = true;
    if (b->m_ulCapacity < ulTotal || b->m_ulAlignment != ulAlignment) {
        const u32 ulAlign = ulAlignment < 16 ? 16 : ulAlignment;
        u8* pBlock = static_cast<u8*>(Trov::GetDefaultAllocator()->AllocAligned(ulTotal ? ulTotal : 1, ulAlign));
        // The picked buffer may also be the source, so the reused bytes are copied before the old
        // block is freed. A pending source is left to vPollReads.
        if (pBlock && src && ulReused && !Pending(*src))
            std::memcpy(pBlock, src->m_pData + (ullBufferStart - src->m_ulPosition), ulReused);
        if (pBlock || !b->m_pData) {
            Trov::Free(b->m_pData);
            b->m_pData = pBlock;
            b->m_ulCapacity = pBlock ? ulTotal : 0;
            b->m_ulAlignment = ulAlignment;
        }
        bOk = pBlock != nullptr;
    } else if (src && ulReused && !Pending(*src)) {
        // Source and target can be the same block with overlapping ranges, hence memmove.
        std::memmove(b->m_pData, src->m_pData + (ullBufferStart - src->m_ulPosition), ulReused);
    }

    b->m_lFile = lFile;
    b->m_ulPosition = u32(ullBufferStart);
    b->m_ulLength = bOk ? ulTotal : 0;
    b->m_ulHandedOut = 0;
    b->m_bFailed = 0;
    b->m_bInFlight = 0;
    b->m_ucCopySource = (bOk && src && src != b && ulReused && Pending(*src)) ? u8(lSource + 1) : 0;
    b->m_uwSequence = uwNextSequence();
    b->m_ulExpected = ulRequests;
    b->m_poFile = poFile;

    if (!bOk || !poFile || (ulNew && (ulTransfer == 0 || U % ulTransfer != 0))) {
        b->m_bFailed = 1;
        b->m_ucCopySource = 0;
        b->m_ulReadId = ulNextSubstituteId();
        return b;
    }
    // Everything is reused, so no driver handle exists; the substitute id gives the requests
    // something to match. The buffer is complete now, or once its source is.
    if (!ulNew) {
        b->m_ulReadId = ulNextSubstituteId();
        return b;
    }
    // The new bytes go behind the reused ones, so that offsets in the block keep matching
    // positions in the file.
    const u32 ulHandle = poFile->ReadAt(b->m_pData + ulReused, ulNew, ullNewStart);
    if (!ulHandle) {
        b->m_bFailed = 1;
        b->m_ucCopySource = 0;
        b->m_ulReadId = ulNextSubstituteId();
        return b;
    }
    b->m_ulReadId = ulHandle;
    b->m_bInFlight = 1;
    ++m_ulReadCount;
    return b;
}

void LOA_cl_Stream::vCancelRead(LOA_st_ReadBuffer* b)
{
    if (!b->m_bInFlight)
        return;
    Trov::AsynchDriver* poDriver = b->m_poFile->GetDriver();
    if (!poDriver->Cancel(b->m_ulReadId)) {
        // The read goes straight into the block: wait until it is done with it.
        Trov::MBuf* pChain = nullptr;
        while (!poDriver->PollRequest(b->m_ulReadId, &pChain))
            std::this_thread::yield();
        Trov::MBuf::ReleaseChain(pChain);
    }
    b->m_bInFlight = 0;
}

// The blocks stay allocated for the next read; a length of 0 is enough to stop Covers from
// matching them.
void LOA_cl_Stream::vEmptyBuffers()
{
    for (LOA_st_ReadBuffer& b : m_stReader.m_astBuffers) {
        vCancelRead(&b);
        b.m_ulLength = 0;
        b.m_ulHandedOut = 0;
        b.m_ulExpected = 0;
        b.m_ucCopySource = 0;
        b.m_bFailed = 0;
        b.m_ulReadId = 0;
    }
}

void LOA_cl_Stream::vRestart()
{
    vEmptyBuffers();
    for (RequestSet::iterator it = m_oIssued.begin(); it != m_oIssued.end();) {
        LOA_st_Request* r = *it;
        // A request that can never be read stays issued, so its failure still reaches the
        // listener. The others lose their read id, since the buffers have just forgotten theirs,
        // and will be read again.
        if (NeverRead(r)) {
            ++it;
            continue;
        }
        r->m_ulReadId = 0;
        r->m_ucFlags &= u8(~LOA_C_ucRequestIssued);
        m_oWaiting.insert(r);
        it = m_oIssued.erase(it);
        --m_ulIssuedCount;
        ++m_ulWaitingCount;
    }
}

// Neither the listener nor a notify callback hears of dropped requests. The set holds dangling
// pointers until it is cleared, and the counters are left to the caller.
void LOA_cl_Stream::vDrop(RequestSet* poSet)
{
    for (LOA_st_Request* r : *poSet) {
        LOA_fn_vReleaseNotify(r->m_pstNotify, false);
        LOA_fn_vFreeRequest(r);
    }
    poSet->clear();
}

void LOA_cl_Stream::vClear()
{
    // Restarting first ends the reads and moves the issued requests back to waiting; those that
    // can never be read remain issued, so both sets have to be dropped.
    vRestart();
    vDrop(&m_oWaiting);
    vDrop(&m_oIssued);
    m_ulWaitingCount = 0;
    m_ulIssuedCount = 0;
}

// The ids change while the requests sit in their sets, so the set order must not depend on them.
// Waiting requests carry id 0, so an ulOld of 0 would match them all.
void LOA_cl_Stream::vReplaceReadId(u32 ulOld, u32 ulNew)
{
    for (LOA_st_Request* r : m_oWaiting)
        if (r->m_ulReadId == ulOld)
            r->m_ulReadId = ulNew;
    for (LOA_st_Request* r : m_oIssued)
        if (r->m_ulReadId == ulOld)
            r->m_ulReadId = ulNew;
}
