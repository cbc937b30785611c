#pragma once
// The splitter's per-track byte queues: pooled buffers, reused by size and
// memory key so that steady streaming allocates nothing.
#include "trov/core/trov_types.h"

class CPooledBuffer {
public:
    CPooledBuffer(u32 ulSize, s32 lKey);
    CPooledBuffer(const CPooledBuffer&) = delete;
    CPooledBuffer& operator=(const CPooledBuffer&) = delete;
    virtual void SetInUse(bool bInUse) { m_bInUse = bInUse; }
    virtual ~CPooledBuffer();

    u8* m_pucData = nullptr;
    u32 m_ulSize = 0;
    bool m_bInUse = false;
    s32 m_lKey = -1;  // -1: the buffer owns its memory
};

// A queue buffer: what was read of it and what it holds.
class CQueueBuffer : public CPooledBuffer {
public:
    using CPooledBuffer::CPooledBuffer;
    void SetInUse(bool bInUse) override;

    u32 m_ulCursor = 0;
    u32 m_ulFill = 0;
};

class CBufferPool {
public:
    CBufferPool() = default;
    CBufferPool(const CBufferPool&) = delete;
    CBufferPool& operator=(const CBufferPool&) = delete;
    virtual ~CBufferPool();
    // A free buffer of at least that size and that key, else a new one; in
    // use either way. Null when no memory is left.
    virtual CPooledBuffer* GetBuffer(u32 ulSize, s32 lKey);

    u32 GetBufferCount() const { return m_ulCount; }

protected:
    // Appends a new buffer; null when no memory is left.
    template <class T>
    T* AddBuffer(u32 ulSize, s32 lKey);

    CPooledBuffer** m_ppBuffers = nullptr;
    u32 m_ulCount = 0;
    u32 m_ulCapacity = 0;
    u32 m_ulTotalSize = 0;
};

class CMttTrackQueue : public CBufferPool {
public:
    ~CMttTrackQueue() override;
    CPooledBuffer* GetBuffer(u32 ulSize, s32 lKey) override;
    void Release(CQueueBuffer* pBuffer);
    // Queues the buffer's unread bytes; with bEnd, the end comes after them.
    bool Push(CQueueBuffer* pBuffer, bool bEnd);
    // Queues the buffer's unread bytes ahead of all others (bytes that came
    // before them); false when no memory is left.
    bool PushFront(CQueueBuffer* pBuffer);
    // The end comes after what is queued now; false when no memory is left.
    bool MarkEnd();
    // n bytes, or those up to the end: 0, 4 at the end, 6 while fewer than n
    // are queued before the end is known.
    s32 Pull(u8* pucDestination, u32 ulWanted, u32* pulGot);
    u32 GetQueuedBytes() const { return m_ulQueued; }
    // The bytes before the next end, or -1 while it is not known.
    s64 GetBytesToEnd() const
    {
        return m_ulEndsFirst < m_ulEndsCount ? static_cast<s64>(m_pullEnds[m_ulEndsFirst] - m_ullPulled) : -1;
    }

private:
    u32 m_ulCursor = 0;
    bool m_bFreeMayExist = false;
    u32 m_ulQueued = 0;
    // Every end not reached yet, as the count of bytes ever pushed when it
    // was marked: a looping track that lags another has as many laps queued
    // as the other ran ahead, however short they are, and each keeps its end.
    u64 m_ullPushed = 0;
    u64 m_ullPulled = 0;
    u64* m_pullEnds = nullptr;
    u32 m_ulEndsFirst = 0;
    u32 m_ulEndsCount = 0;
    u32 m_ulEndsCapacity = 0;
    CQueueBuffer** m_ppQueued = nullptr;
    u32 m_ulQueuedCapacity = 0;
    u32 m_ulQueuedCount = 0;
};
