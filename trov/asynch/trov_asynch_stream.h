#pragma once
// Device streams: a sequential reader over a byte range of a file that keeps
// asynchronous read-ahead in flight. The reads go through the asynchronous
// driver (ReadNext) and arrive as MBuf chains; the reader walks them without
// copying until it asks for bytes. Nothing here blocks: a read answers the
// bytes that have arrived.
#include "trov/core/trov_types.h"

namespace Trov {

class AsynchFile;
struct MBuf;

// The asynchronous half: the file, the chain of buffers received but not yet
// read, and the one read in flight.
class AsynchStream {
public:
    AsynchStream(u32 ulReadAhead, u64 ulStart, u64 ulLength, u8 ucReadFlag);
    virtual ~AsynchStream();
    AsynchStream(const AsynchStream&) = delete;
    AsynchStream& operator=(const AsynchStream&) = delete;

    // The file the stream reads; it is positioned at the next byte to
    // receive. With bOwns the stream closes it when destroyed or given
    // another file. False when the file cannot be positioned there.
    bool SetFile(AsynchFile* pFile, bool bOwns);
    AsynchFile* GetFile() const { return m_pFile; }

    // With a file, no read in flight and fewer than the read-ahead size
    // bytes queued: a read of the read-ahead size, cut at the end position,
    // from the next position.
    void Fill();
    // Collects the read in flight when it completed: its chain joins the
    // queue. A completion without data rewinds the file by the size asked
    // for and reads again. True when bytes arrived.
    bool PollRead();
    // Reads completed without data (the driver gave up on them: the file
    // cut short under it, unreadable there, or a read failed in passing)
    // in a row since bytes last arrived: a reader that waits for bytes
    // would otherwise wait for ever on a cut file.
    u32 GetFailedReads() const { return m_ulFailedReads; }

    u32 GetQueuedBytes() const { return m_ulQueued; }
    u64 GetNextPosition() const { return m_ulNext; }
    u64 GetEndPosition() const { return m_ulEnd; }
    bool IsReading() const { return m_ulInFlight != 0; }

protected:
    // Cancels the read in flight and releases every queued buffer.
    void DropReads();
    // Detaches the first queued buffer (null when none).
    MBuf* TakeQueued();
    void CloseFile();

    bool m_bOwnsFile = false;
    AsynchFile* m_pFile = nullptr;
    MBuf* m_pQueue = nullptr;  // received, not yet current
    MBuf* m_pQueueTail = nullptr;
    u32 m_ulQueued = 0;  // bytes in the queue
    u32 m_ulReadAhead;
    u32 m_ulInFlight = 0;        // handle of the read in flight, 0 none
    u64 m_ulInFlightSize = 0;
    u32 m_ulFailedReads = 0;
    u64 m_ulEnd;                 // all ones: no end
    u64 m_ulNext;                // position of the next byte to receive
    u8 m_ucReadFlag;             // priority of the reads (1 high)
};

class DeviceStream : public AsynchStream {
public:
    // end = start + length, all ones when that overflows.
    DeviceStream(u32 ulReadAhead, u64 ulStart, u64 ulLength, u8 ucReadFlag);
    ~DeviceStream() override;

    // Polls, releases the current buffer, makes the next queued one current
    // and fills.
    virtual void Advance();
    // Cancels the read in flight, releases every buffer, counts 0.
    virtual void Reset();

    // Copies up to ulLength bytes that have arrived; answers how many.
    u32 Read(void* pDestination, u32 ulLength);
    // The same without copying.
    u32 Skip(u32 ulLength);
    // Forward within the bytes already received: skips there without a new
    // read. Elsewhere: resets, positions the file and fills. A file that
    // cannot be positioned reports Unsupported and then OutOfRange; a
    // position the file refuses reports OutOfRange.
    bool Seek(u64 ulPosition);

    // Position of the next byte Read would answer.
    u64 GetPosition() const { return m_ulNext - m_ulQueued - m_ulUnread; }
    u32 GetUnread() const { return m_ulUnread; }

private:
    u32 Consume(u8* pDestination, u32 ulLength);
    // Cancels, and releases every buffer, the current one included.
    void DropAll();
    void ReleaseCurrent();
    // Nothing buffered: the next byte to receive is at ulPosition.
    void ResumeAt(u64 ulPosition);

    const u8* m_pUnread = nullptr;  // unread bytes of the current buffer
    u32 m_ulUnread = 0;
    MBuf* m_pCurrent = nullptr;
};

}  // namespace Trov
