/*
 * Keeps at most one asynchronous read in flight and turns the chains it brings into a sequential
 * byte stream. Fill issues a read at m_ulNext, PollRead moves the finished chain to the queue and
 * advances m_ulNext, and Advance takes one queued buffer at a time for Consume to copy from or
 * skip over. The reader's position is not stored: it is m_ulNext less the queued and the unread
 * bytes. Dropping buffers therefore moves that position forward, which is why Reset and Seek note
 * it first.
 */
#include "trov/asynch/trov_asynch_stream.h"

#include <cstring>

#include "trov/asynch/trov_asynch_driver.h"
#include "trov/core/trov_error.h"
#include "trov/filesystem/trov_filesystem.h"

namespace Trov {

// ---------------------------------------------------------------- AsynchStream

AsynchStream::AsynchStream(u32 ulReadAhead, u64 ulStart, u64 ulLength, u8 ucReadFlag)
    : m_ulReadAhead(ulReadAhead),
      m_ulEnd(ulStart + ulLength < ulStart ? ~0ull : ulStart + ulLength),
      m_ulNext(ulStart),
      m_ucReadFlag(ucReadFlag)
{
}

AsynchStream::~AsynchStream()
{
    // Cancelling goes through the file's driver, so the reads are dropped while the file is still
    // open.
    DropReads();
    CloseFile();
}

void AsynchStream::CloseFile()
{
    if (m_pFile && m_bOwnsFile) {
        if (FileSystem* fs = GetFileSystem())
            fs->Close(m_pFile);
        else
            m_pFile->GetDevice()->Close(m_pFile);
    }
    m_pFile = nullptr;
    m_bOwnsFile = false;
}

bool AsynchStream::SetFile(AsynchFile* pFile, bool bOwns)
{
    DropReads();
    CloseFile();
    m_pFile = pFile;
    m_bOwnsFile = bOwns;
    if (!pFile)
        return true;
    u64 ulPosition = m_ulNext;
    return FileSystem::SetPosition(pFile, &ulPosition);
}

void AsynchStream::Fill()
{
    if (!m_pFile || m_ulInFlight || m_ulQueued >= m_ulReadAhead || m_ulNext >= m_ulEnd)
        return;
    const u64 ulFileSize = m_pFile->GetSize();
    if (m_ulNext >= ulFileSize)
        return;  // nothing left to ask for: the driver would refuse
    // With m_ulNext 90, m_ulEnd 100 and a read-ahead of 64 this asks for 10 bytes; if the file
    // ends at 95, m_ulInFlightSize below becomes 5.
    u64 ulSize = m_ulEnd - m_ulNext < m_ulReadAhead ? m_ulEnd - m_ulNext : m_ulReadAhead;
    const u32 handle = m_pFile->ReadNext(u32(ulSize), m_ucReadFlag);
    if (!handle)
        return;  // the driver reported why; a later fill tries again
    m_ulInFlight = handle;
    // What the driver took off the file's position, to rewind by it.
    m_ulInFlightSize = ulFileSize - m_ulNext < ulSize ? ulFileSize - m_ulNext : ulSize;
}

bool AsynchStream::PollRead()
{
    if (!m_ulInFlight)
        return false;
    MBuf* pChain = nullptr;
    if (!m_pFile->GetDriver()->PollRequest(m_ulInFlight, &pChain))
        return false;
    m_ulInFlight = 0;
    if (!pChain) {
        // The count stops at its maximum, because wrapping to 0 would read as no failure.
        if (m_ulFailedReads < 0xFFFFFFFFu)
            ++m_ulFailedReads;
        u64 ulPosition = 0;
        m_pFile->GetPosition(&ulPosition);
        // m_ulNext did not move for the failed read, so the file's position has to come back to
        // it; otherwise the Fill below would ask for the range after the lost one.
        ulPosition -= m_ulInFlightSize;
        m_pFile->SetPosition(&ulPosition);
        Fill();
        return false;
    }
    u64 ulBytes = 0;
    MBuf* pLast = pChain;
    for (MBuf* p = pChain; p; p = p->m_pNext) {
        ulBytes += p->m_ulLength;
        pLast = p;
    }
    if (m_pQueueTail)
        m_pQueueTail->m_pNext = pChain;
    else
        m_pQueue = pChain;
    m_pQueueTail = pLast;
    m_ulQueued += u32(ulBytes);
    m_ulNext += ulBytes;
    // A chain of empty buffers is queued all the same, but it neither clears the failure count nor
    // counts as arrived bytes.
    if (ulBytes)
        m_ulFailedReads = 0;
    return ulBytes != 0;
}

void AsynchStream::DropReads()
{
    if (m_ulInFlight && m_pFile)
        m_pFile->GetDriver()->Cancel(m_ulInFlight);
    m_ulInFlight = 0;
    m_ulInFlightSize = 0;
    m_ulFailedReads = 0;
    MBuf::ReleaseChain(m_pQueue);
    m_pQueue = m_pQueueTail = nullptr;
    m_ulQueued = 0;
}

MBuf* AsynchStream::TakeQueued()
{
    MBuf* p = m_pQueue;
    if (!p)
        return nullptr;
    m_pQueue = p->m_pNext;
    if (!m_pQueue)
        m_pQueueTail = nullptr;
    p->m_pNext = nullptr;
    // The bytes leave m_ulQueued here; Advance puts them into m_ulUnread, so GetPosition answers
    // the same before and after.
    m_ulQueued -= p->m_ulLength;
    return p;
}

// ---------------------------------------------------------------- DeviceStream

DeviceStream::DeviceStream(u32 ulReadAhead, u64 ulStart, u64 ulLength, u8 ucReadFlag)
    : AsynchStream(ulReadAhead, ulStart, ulLength, ucReadFlag)
{
}

// The current buffer is no longer in the queue, so the base destructor would not release it.
DeviceStream::~DeviceStream()
{
    MBuf::ReleaseChain(m_pCurrent);
}

// Polling comes first so that a read just completed can supply the next buffer, and Fill comes
// last, when the queue has shrunk. Unread bytes of the current buffer are given up, and the
// position moves past them.
void DeviceStream::Advance()
{
    PollRead();
    ReleaseCurrent();
    // Empty pieces carry nothing to read.
    while (MBuf* p = TakeQueued()) {
        if (p->m_ulLength) {
            m_pCurrent = p;
            m_pUnread = p->m_pData;
            m_ulUnread = p->m_ulLength;
            break;
        }
        MBuf::ReleaseChain(p);
    }
    Fill();
}

void DeviceStream::Reset()
{
    // The stream goes on from the reader's position with nothing buffered.
    const u64 ulPosition = GetPosition();
    // With m_ulNext 300, 100 bytes queued and 20 unread the reader stands at 180; once the counts
    // are zeroed, GetPosition would answer 300.
    DropAll();
    ResumeAt(ulPosition);
}

void DeviceStream::DropAll()
{
    DropReads();
    ReleaseCurrent();
}

void DeviceStream::ReleaseCurrent()
{
    MBuf::ReleaseChain(m_pCurrent);
    m_pCurrent = nullptr;
    m_pUnread = nullptr;
    m_ulUnread = 0;
}

void DeviceStream::ResumeAt(u64 ulPosition)
{
    m_ulNext = ulPosition;
    if (m_pFile) {
        u64 ul = ulPosition;
        m_pFile->SetPosition(&ul);
    }
}

// Crosses buffers as needed: with 20 bytes unread and a queued buffer of 50, a request for 60
// takes 20, advances, takes 40 and leaves 10 unread. It stops short when Advance finds no bytes.
u32 DeviceStream::Consume(u8* pDestination, u32 ulLength)
{
    u32 ulDone = 0;
    while (ulDone < ulLength) {
        if (m_ulUnread == 0) {
            Advance();
            if (m_ulUnread == 0)
                break;
        }
        const u32 n = ulLength - ulDone < m_ulUnread ? ulLength - ulDone : m_ulUnread;
        if (pDestination)
            std::memcpy(pDestination + ulDone, m_pUnread, n);
        m_pUnread += n;
        m_ulUnread -= n;
        ulDone += n;
    }
    return ulDone;
}

u32 DeviceStream::Read(void* pDestination, u32 ulLength)
{
    return Consume(static_cast<u8*>(pDestination), ulLength);
}

u32 DeviceStream::Skip(u32 ulLength)
{
    return Consume(nullptr, ulLength);
}

bool DeviceStream::Seek(u64 ulPosition)
{
    if (!m_pFile || !(m_pFile->GetMode() & FileModePositionable)) {
        Trov::ReportError(Unsupported);
        Trov::ReportError(OutOfRange);
        return false;
    }
    // Polling first lets bytes that have just arrived widen the range a seek can reach by
    // skipping.
    PollRead();
    const u64 ulHere = GetPosition();
    // With the reader at 180 and m_ulNext 300, a seek to 250 skips 70 buffered bytes; a seek to
    // 300 or to 179 drops everything and reads anew.
    if (ulPosition >= ulHere && ulPosition < m_ulNext) {
        Skip(u32(ulPosition - ulHere));
        return true;
    }
    DropAll();
    u64 ul = ulPosition;
    if (!FileSystem::SetPosition(m_pFile, &ul)) {
        Trov::ReportError(OutOfRange);
        // The buffers are already gone, so the stream is set to receive again from the old reader
        // position.
        ResumeAt(ulHere);
        return false;
    }
    m_ulNext = ulPosition;
    Fill();
    return true;
}

}  // namespace Trov
