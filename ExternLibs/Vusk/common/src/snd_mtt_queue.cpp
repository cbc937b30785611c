/*
 * Keeps a track's bytes in order between the code that fills buffers and the code that reads them.
 * A buffer comes from GetBuffer marked as in use, is filled, and is queued by Push or PushFront;
 * Pull copies bytes out across buffer borders and releases those it has emptied for reuse. Ends
 * are stored as positions in the running count of pushed bytes, so Pull can stop exactly at one.
 * The fill and cursor must be set before queuing, because the byte counts are taken from them
 * then.
 */
#include "ExternLibs/Vusk/common/src/snd_mtt_queue.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

#include <cstring>
#include <new>

namespace {

constexpr u32 kFirstQueued = 64;
constexpr u32 kQueuedGrowth = 16;

// Grows an array of pointers to hold one more; false when no memory is left.
template <class T>
bool GrowArray(T*** pppArray, u32 ulCount, u32* pulCapacity, u32 ulFirst, u32 ulGrowth)
{
    if (ulCount < *pulCapacity)
        return true;
    // Capacities run from ulFirst in steps of ulGrowth: 64, 80, 96 for the queue.
    const u32 ulCapacity = *pulCapacity ? *pulCapacity + ulGrowth : ulFirst;
    T** ppNew = static_cast<T**>(SND_fn_pAlloc(ulCapacity * sizeof(T*)));
    // The old array is still in place here, so a failed call changes nothing.
    if (!ppNew)
        return false;
    if (ulCount)
        std::memcpy(ppNew, *pppArray, ulCount * sizeof(T*));
    SND_fn_vFree(*pppArray);
    *pppArray = ppNew;
    *pulCapacity = ulCapacity;
    return true;
}

}  // namespace

CPooledBuffer::CPooledBuffer(u32 ulSize, s32 lKey) : m_ulSize(ulSize), m_lKey(lKey)
{
    // A size of 0 still takes one byte, so that a null pointer means failed memory and nothing
    // else. AddBuffer relies on this.
    m_pucData = static_cast<u8*>(SND_fn_pAlloc(ulSize ? ulSize : 1));
}

CPooledBuffer::~CPooledBuffer()
{
    SND_fn_vFree(m_pucData);
}

void CQueueBuffer::SetInUse(bool bInUse)
{
    CPooledBuffer::SetInUse(bInUse);
    // Reset both on taking and on releasing, so a reused buffer starts out empty.
    m_ulCursor = 0;
    m_ulFill = 0;
}

CBufferPool::~CBufferPool()
{
    for (u32 i = 0; i < m_ulCount; ++i) {
        // The buffers were built with placement new in memory from SND_fn_pAlloc, so the
        // destructor is called by hand before the memory is freed.
        m_ppBuffers[i]->~CPooledBuffer();
        SND_fn_vFree(m_ppBuffers[i]);
    }
    SND_fn_vFree(m_ppBuffers);
}

template <class T>
T* CBufferPool::AddBuffer(u32 ulSize, s32 lKey)
{
    // Room for the pointer is made first, so that nothing can fail once the buffer is built.
    if (!GrowArray(&m_ppBuffers, m_ulCount, &m_ulCapacity, 8, 8))
        return nullptr;
    void* pMemory = SND_fn_pAlloc(sizeof(T));
    if (!pMemory)
        return nullptr;
    T* pBuffer = new (pMemory) T(ulSize, lKey);
    // The constructor cannot return an error; missing data memory shows only here. Such a buffer
    // is undone and does not enter the pool.
    if (!pBuffer->m_pucData) {
        pBuffer->~T();
        SND_fn_vFree(pMemory);
        return nullptr;
    }
    m_ppBuffers[m_ulCount++] = pBuffer;
    m_ulTotalSize += ulSize;
    return pBuffer;
}

CPooledBuffer* CBufferPool::GetBuffer(u32 ulSize, s32 lKey)
{
    for (u32 i = 0; i < m_ulCount; ++i) {
        CPooledBuffer* p = m_ppBuffers[i];
        // The first fit is taken, so the buffer may be larger than asked for.
        if (!p->m_bInUse && p->m_ulSize >= ulSize && p->m_lKey == lKey) {
            p->SetInUse(true);
            return p;
        }
    }
    CPooledBuffer* p = AddBuffer<CPooledBuffer>(ulSize, lKey);
    if (p)
        p->SetInUse(true);
    return p;
}

CMttTrackQueue::~CMttTrackQueue()
{
    SND_fn_vFree(m_ppQueued);
    SND_fn_vFree(m_pullEnds);
}

CPooledBuffer* CMttTrackQueue::GetBuffer(u32 ulSize, s32 lKey)
{
    // The flag spares steady streaming a scan of buffers that are all in use. Only Release sets
    // it.
    if (m_bFreeMayExist && m_ulCount) {
        for (u32 k = 0; k < m_ulCount; ++k) {
            // Searches in a circle from the last hit: with 5 buffers and the cursor at 3, the
            // order is 3, 4, 0, 1, 2.
            const u32 i = (m_ulCursor + k) % m_ulCount;
            CPooledBuffer* p = m_ppBuffers[i];
            if (!p->m_bInUse && p->m_ulSize >= ulSize && p->m_lKey == lKey) {
                m_ulCursor = i;
                p->SetInUse(true);
                return p;
            }
        }
        // No buffer fitted, so new ones are added without a search until the next Release.
        m_bFreeMayExist = false;
    }
    CQueueBuffer* p = AddBuffer<CQueueBuffer>(ulSize, lKey);
    if (p)
        p->SetInUse(true);
    return p;
}

void CMttTrackQueue::Release(CQueueBuffer* pBuffer)
{
    // Clears cursor and fill as well, so the unread bytes must be done with before this call.
    pBuffer->SetInUse(false);
    m_bFreeMayExist = true;
}

bool CMttTrackQueue::Push(CQueueBuffer* pBuffer, bool bEnd)
{
    // Done before the counts change, so on failure the queue is as before and the buffer is not in
    // it.
    if (!GrowArray(&m_ppQueued, m_ulQueuedCount, &m_ulQueuedCapacity, kFirstQueued, kQueuedGrowth))
        return false;
    const u32 ulBytes = pBuffer->m_ulFill - pBuffer->m_ulCursor;
    m_ulQueued += ulBytes;
    m_ullPushed += ulBytes;
    m_ppQueued[m_ulQueuedCount++] = pBuffer;
    // The end is marked last because MarkEnd stores m_ullPushed, which must already include this
    // buffer.
    return !bEnd || MarkEnd();
}

bool CMttTrackQueue::PushFront(CQueueBuffer* pBuffer)
{
    if (!GrowArray(&m_ppQueued, m_ulQueuedCount, &m_ulQueuedCapacity, kFirstQueued, kQueuedGrowth))
        return false;
    std::memmove(m_ppQueued + 1, m_ppQueued, m_ulQueuedCount * sizeof(CQueueBuffer*));
    m_ppQueued[0] = pBuffer;
    ++m_ulQueuedCount;
    // With 100 pushed, 30 pulled and an end at 100, putting 10 in front sets pulled to 20 and the
    // distance to the end to 80. Below 0 the count wraps, but the unsigned difference stays right.
    const u32 ulBytes = pBuffer->m_ulFill - pBuffer->m_ulCursor;
    m_ulQueued += ulBytes;
    // As if pushed before every end that is marked: each is that much
    // further.
    m_ullPulled -= ulBytes;
    return true;
}

bool CMttTrackQueue::MarkEnd()
{
    // An end right after another adds no lap.
    if (m_ulEndsFirst < m_ulEndsCount && m_pullEnds[m_ulEndsCount - 1] >= m_ullPushed)
        return true;
    if (m_ulEndsCount == m_ulEndsCapacity) {
        const u32 ulPending = m_ulEndsCount - m_ulEndsFirst;
        if (m_ulEndsFirst) {
            // The reached ends' room is taken again before the array grows.
            std::memmove(m_pullEnds, m_pullEnds + m_ulEndsFirst, ulPending * sizeof(u64));
        } else {
            // Doubles from 8, and only when no reached end has left room at the front.
            const u32 ulCapacity = m_ulEndsCapacity ? 2 * m_ulEndsCapacity : 8;
            u64* pullNew = static_cast<u64*>(SND_fn_pAlloc(ulCapacity * sizeof(u64)));
            if (!pullNew)
                return false;
            if (ulPending)
                std::memcpy(pullNew, m_pullEnds, ulPending * sizeof(u64));
            SND_fn_vFree(m_pullEnds);
            m_pullEnds = pullNew;
            m_ulEndsCapacity = ulCapacity;
        }
        m_ulEndsFirst = 0;
        m_ulEndsCount = ulPending;
    }
    // Stored as a running total, so it stays valid while Pull takes bytes: laps of 100 and 50
    // bytes give the ends 100 and 150.
    m_pullEnds[m_ulEndsCount++] = m_ullPushed;
    return true;
}

s32 CMttTrackQueue::Pull(u8* pucDestination, u32 ulWanted, u32* pulGot)
{
    *pulGot = 0;
    const s64 llToEnd = GetBytesToEnd();
    // Before an end is known, a request is met in full or not at all; nothing is taken with answer
    // 6.
    if (llToEnd < 0 && m_ulQueued < ulWanted)
        return 6;
    // Does not read past an end: with 30 bytes left before it and 100 wanted, 30 are copied and
    // the answer is 4.
    const u32 ulTake = llToEnd >= 0 && llToEnd < ulWanted ? static_cast<u32>(llToEnd) : ulWanted;
    u32 ulDone = 0;
    u32 ulSpent = 0;
    while (ulDone < ulTake && ulSpent < m_ulQueuedCount) {
        CQueueBuffer* p = m_ppQueued[ulSpent];
        const u32 ulHave = p->m_ulFill - p->m_ulCursor;
        const u32 ulCopy = ulHave < ulTake - ulDone ? ulHave : ulTake - ulDone;
        std::memcpy(pucDestination + ulDone, p->m_pucData + p->m_ulCursor, ulCopy);
        p->m_ulCursor += ulCopy;
        ulDone += ulCopy;
        // Also true for a buffer queued with no bytes, which is passed over and released.
        if (p->m_ulCursor == p->m_ulFill) {
            Release(p);
            ++ulSpent;
        }
    }
    // The emptied buffers leave the array in one move after the loop, not one by one.
    if (ulSpent) {
        std::memmove(m_ppQueued, m_ppQueued + ulSpent, (m_ulQueuedCount - ulSpent) * sizeof(CQueueBuffer*));
        m_ulQueuedCount -= ulSpent;
    }
    *pulGot = ulDone;
    m_ulQueued -= ulDone;
    m_ullPulled += ulDone;
    // llToEnd is tested first because without a pending end there is no valid entry to read. A
    // request that stops exactly at the end answers 4 too.
    if (llToEnd >= 0 && m_pullEnds[m_ulEndsFirst] == m_ullPulled) {
        // After the last pending end both indexes return to 0, so the array is filled from its
        // start again.
        if (++m_ulEndsFirst == m_ulEndsCount)
            m_ulEndsFirst = m_ulEndsCount = 0;
        return 4;
    }
    return 0;
}
