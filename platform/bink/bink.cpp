/*
 * Plays movies whose frames lie uncompressed, four bytes a pixel, behind a fixed-size header.
 * BinkOpen checks the header against the file's size, then either loads all frames or keeps the
 * file open and models a read buffer by arithmetic on the clock. BinkDoFrame brings the frame
 * numbered FrameNum into the picture, BinkCopyToBuffer copies the picture out, BinkNextFrame moves
 * the number and the due time on, and BinkWait tells whether it is still too early. Memory, file
 * calls and track are fixed at the open, while the clock hook is looked up at each use. A handle
 * has no lock of its own.
 */
#include "platform/bink/bink.h"

#include "platform/base/plt_regular_file.h"
#include "platform/d3d9/d3d9.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

// The private half of a handle. It keeps its own copy of the file calls and of the free function,
// so a later BinkSetFileCalls or BinkSetMemory cannot change how an open movie is read and
// released.
struct BINKINTERNAL {
    BINKFILECALLS stCalls;  // the calls the file was opened with
    void* pFile;            // streamed movies keep their file open; null when preloaded
    u8* pData;              // preloaded movies: every frame
    u8* pPicture;           // the decoded frame
    BINKFREE pfnFree;       // frees pData and pPicture
    u32 ulFrameBytes;
    bool bDecoded;
    bool bPaused;
    // Means something only while bPaused is set.
    u64 ullPausedAt;
    bool bTimed;  // the frame clock runs (from the first decode after open or a jump)
    // Milliseconds on the clock of Now(), kept with a fraction: at 30 frames a second the period
    // is 33.33, and whole numbers would drift.
    f64 dNextDue;
    s32 alVolumes[Bink::kMaxTracks];
    // Read buffer of a streamed movie (size 0 when preloaded).
    u32 ulBufferSize;
    // A count only: no bytes are stored behind it, since BinkDoFrame reads each streamed frame
    // straight from the file.
    u32 ulBufferUsed;
    bool bReadSuspended;
    u64 ullLastFill;
    u64 ullFillRate;  // bytes per second
};

namespace {

void* DefaultAlloc(u32 ulBytes)
{
    // malloc(0) may return null, which the caller would take for a lack of memory.
    return std::malloc(ulBytes ? ulBytes : 1);
}

void DefaultFree(void* p)
{
    std::free(p);
}

u64 DefaultClock()
{
    using namespace std::chrono;
    // The steady clock, so that setting the system's time does not make frames early or late.
    return u64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Only a plain file opens: a folder would open and then fail every read,
// and a named pipe would hold the open itself.
void* HostOpen(const char* szPath)
{
    return PLT_fn_pOpenRegularStream(szPath, "rb");
}

u64 HostSize(void* pFile)
{
    FILE* f = static_cast<FILE*>(pFile);
    // A failure gives 0, which ReadHeader then refuses as too short for a header.
    if (std::fseek(f, 0, SEEK_END) != 0)
        return 0;
    const long lSize = std::ftell(f);
    return lSize > 0 ? u64(lSize) : 0;
}

bool HostRead(void* pFile, u64 ullOffset, void* pBuffer, u32 ulBytes)
{
    FILE* f = static_cast<FILE*>(pFile);
    // A greater offset would turn negative in the cast to a signed type.
    if (ullOffset > u64(0x7FFFFFFFFFFFFFFF) || std::fseek(f, long(ullOffset), SEEK_SET) != 0)
        return false;
    return std::fread(pBuffer, 1, ulBytes, f) == ulBytes;
}

void HostClose(void* pFile)
{
    std::fclose(static_cast<FILE*>(pFile));
}

constexpr BINKFILECALLS kHostFiles = {&HostOpen, &HostSize, &HostRead, &HostClose};

std::atomic<BINKALLOC> g_pfnAlloc{&DefaultAlloc};
std::atomic<BINKFREE> g_pfnFree{&DefaultFree};
std::atomic<BINKCLOCK> g_pfnClock{&DefaultClock};
// The four calls have to change together, which single atomics could not ensure; hence a lock for
// this table.
std::mutex g_oFileCallsLock;
BINKFILECALLS g_stFileCalls = kHostFiles;
std::atomic<u32> g_ulNextTrack{0};
// One text per thread: a failure is reported only to the thread whose call failed, and a text over
// 511 characters is cut.
thread_local char t_szError[512];

void SetError(const char* szFormat, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

void SetError(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(t_szError, sizeof t_szError, szFormat, args);
    va_end(args);
}

u64 Now()
{
    return g_pfnClock.load()();
}

u32 ReadU32(const u8* p)
{
    // Put together byte by byte, lowest first, so neither the alignment of p nor the machine's
    // byte order matters: 01 02 00 00 gives 0x201.
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

u16 ReadU16(const u8* p)
{
    return u16(p[0] | p[1] << 8);
}

f64 FramePeriod(const BINK* pst)
{
    // ReadHeader has refused a rate of 0, so the division holds; 25 frames a second give 40 ms.
    return 1000.0 / f64(pst->FrameRate);
}

// Background reading fills the buffer with the time passed since the last look.
void Fill(BINK* pst, u64 ullNow)
{
    BINKINTERNAL* p = pst->Internal;
    if (!p->ulBufferSize) {
        p->ullLastFill = ullNow;
        return;
    }
    if (!p->bReadSuspended && ullNow > p->ullLastFill) {
        // A long stall cannot fill more than the buffer holds anyway.
        const u64 ullElapsed = ullNow - p->ullLastFill < 60000 ? ullNow - p->ullLastFill : 60000;
        // With 640x480 frames of 1,228,800 bytes at 25 a second the fill rate is 122,880,000, so
        // 40 ms add 4,915,200 bytes, four frames.
        const u64 ullAdded = p->ullFillRate * ullElapsed / 1000;
        const u64 ullFree = p->ulBufferSize - p->ulBufferUsed;
        p->ulBufferUsed += u32(ullAdded < ullFree ? ullAdded : ullFree);
    }
    // Moved on even while reading is suspended; otherwise the first look after a resume would
    // credit the suspended time as well.
    p->ullLastFill = ullNow;
}

// Reads and checks the header against the file's size; false with the error set.
bool ReadHeader(const char* szName, const BINKFILECALLS& stCalls, void* pFile, BINK* pst)
{
    const u64 ullSize = stCalls.Size(pFile);
    u8 aucHeader[Bink::kHeaderSize];
    if (ullSize < Bink::kHeaderSize || !stCalls.Read(pFile, 0, aucHeader, sizeof aucHeader)) {
        SetError("movie \"%s\": %llu bytes, too short for a movie header", szName,
                 static_cast<unsigned long long>(ullSize));
        return false;
    }
    if (ReadU32(aucHeader) != Bink::kMagic) {
        SetError("movie \"%s\": not a movie of this player (no KMOV header)", szName);
        return false;
    }
    const u32 ulVersion = ReadU32(aucHeader + 4);
    if (ulVersion != Bink::kVersion) {
        SetError("movie \"%s\": version %u is not supported (only %u)", szName, ulVersion, Bink::kVersion);
        return false;
    }
    pst->Width = ReadU16(aucHeader + 8);
    pst->Height = ReadU16(aucHeader + 10);
    pst->Frames = ReadU32(aucHeader + 12);
    pst->FrameRate = ReadU32(aucHeader + 16);
    pst->NumTracks = ReadU32(aucHeader + 20);
    if (pst->Width == 0 || pst->Height == 0 || pst->Width > Bink::kMaxEdge || pst->Height > Bink::kMaxEdge) {
        SetError("movie \"%s\": size %ux%u is outside 1 to %u", szName, pst->Width, pst->Height, Bink::kMaxEdge);
        return false;
    }
    if (pst->Frames == 0 || pst->Frames > Bink::kMaxFrames) {
        SetError("movie \"%s\": %u frames, outside 1 to %u", szName, pst->Frames, Bink::kMaxFrames);
        return false;
    }
    if (pst->FrameRate == 0 || pst->FrameRate > Bink::kMaxFrameRate) {
        SetError("movie \"%s\": frame rate %u is outside 1 to %u", szName, pst->FrameRate, Bink::kMaxFrameRate);
        return false;
    }
    if (pst->NumTracks > Bink::kMaxTracks) {
        SetError("movie \"%s\": %u audio tracks, at most %u", szName, pst->NumTracks, Bink::kMaxTracks);
        return false;
    }
    // The file must match to the byte: a 4x2 movie of 3 frames has 32 bytes a frame and 96 after
    // the header. That equality is what lets BinkDoFrame compute offsets without checking them
    // against the file's end.
    const u64 ullFrameBytes = u64(pst->Width) * pst->Height * 4;
    const u64 ullExpected = Bink::kHeaderSize + ullFrameBytes * pst->Frames;
    if (ullSize != ullExpected) {
        SetError("movie \"%s\": damaged, %llu bytes where its header announces %llu", szName,
                 static_cast<unsigned long long>(ullSize), static_cast<unsigned long long>(ullExpected));
        return false;
    }
    return true;
}

// Also releases a half-built handle, as BinkOpen calls it at several stages: whatever was not yet
// made, or was already given up, is null and skipped. pst itself must not be null.
void FreeHandle(BINK* pst)
{
    BINKINTERNAL* p = pst->Internal;
    if (p) {
        if (p->pFile)
            p->stCalls.Close(p->pFile);
        if (p->pData)
            p->pfnFree(p->pData);
        if (p->pPicture)
            p->pfnFree(p->pPicture);
        delete p;
    }
    delete pst;
}

}  // namespace

void BinkSetMemory(BINKALLOC pfnAlloc, BINKFREE pfnFree)
{
    // Both or neither: a block from one allocator must not reach the free function of another.
    const bool bBoth = pfnAlloc && pfnFree;
    g_pfnAlloc = bBoth ? pfnAlloc : &DefaultAlloc;
    g_pfnFree = bBoth ? pfnFree : &DefaultFree;
}

void BinkSetClock(BINKCLOCK pfnClock)
{
    g_pfnClock = pfnClock ? pfnClock : &DefaultClock;
}

void BinkSetFileCalls(const BINKFILECALLS* pstCalls)
{
    std::lock_guard<std::mutex> lock(g_oFileCallsLock);
    const bool bWhole = pstCalls && pstCalls->Open && pstCalls->Size && pstCalls->Read && pstCalls->Close;
    g_stFileCalls = bWhole ? *pstCalls : kHostFiles;
}

void BinkSetSoundTrack(u32 ulCount, const u32* pulTracks)
{
    // Only the first number of the list is kept, for later opens that pass BINKSNDTRACK.
    g_ulNextTrack = ulCount && pulTracks ? pulTracks[0] : 0;
}

s32 BinkSetSoundSystem(void*)
{
    return 1;
}

HBINK BinkOpen(const char* szName, u32 ulFlags)
{
    t_szError[0] = 0;
    if (!szName || !szName[0]) {
        SetError("movie: no file name");
        return nullptr;
    }
    BINKFILECALLS stCalls;
    {
        // Copied out so that the lock is not held during a slow open, and the whole movie works
        // with one set of calls.
        std::lock_guard<std::mutex> lock(g_oFileCallsLock);
        stCalls = g_stFileCalls;
    }
    // Cleared first, so that an error left by some earlier call is not given as the reason.
    errno = 0;
    void* pFile = stCalls.Open(szName);
    if (!pFile) {
        // The host's reason when the host opened it; other file calls give none.
        const int iError = errno;
        if (stCalls.Open == &HostOpen && iError != 0)
            SetError("movie \"%s\": the file cannot be opened (%s)", szName, std::strerror(iError));
        else
            SetError("movie \"%s\": the file cannot be opened", szName);
        return nullptr;
    }
    BINK* pst = new (std::nothrow) BINK{};
    BINKINTERNAL* p = pst ? new (std::nothrow) BINKINTERNAL{} : nullptr;
    // Null when either allocation failed. The file is not yet in the handle, so it is closed here
    // by hand.
    if (!p) {
        delete pst;
        stCalls.Close(pFile);
        SetError("movie \"%s\": out of memory", szName);
        return nullptr;
    }
    // From here on FreeHandle closes the file too, and the error paths below must not do so
    // themselves.
    pst->Internal = p;
    p->stCalls = stCalls;
    p->pFile = pFile;
    const bool bCaller = (ulFlags & BINKCALLERMEMORY) != 0;
    const BINKALLOC pfnAlloc = bCaller ? g_pfnAlloc.load() : &DefaultAlloc;
    p->pfnFree = bCaller ? g_pfnFree.load() : &DefaultFree;
    if (!ReadHeader(szName, stCalls, pFile, pst)) {
        FreeHandle(pst);
        return nullptr;
    }
    p->ulFrameBytes = pst->Width * pst->Height * 4;
    // Frames count from 1; BinkDoFrame subtracts 1 for the offset.
    pst->FrameNum = 1;
    pst->Track = (ulFlags & BINKSNDTRACK) ? g_ulNextTrack.load() : 0;
    for (s32& lVolume : p->alVolumes)
        lVolume = BINK_FULL_VOLUME;
    p->pPicture = static_cast<u8*>(pfnAlloc(p->ulFrameBytes));
    if (!p->pPicture) {
        // The message reads the handle's size, so it has to come before FreeHandle.
        SetError("movie \"%s\": out of memory for a %ux%u frame", szName, pst->Width, pst->Height);
        FreeHandle(pst);
        return nullptr;
    }
    const u64 ullData = u64(p->ulFrameBytes) * pst->Frames;
    if (ulFlags & BINKPRELOADALL) {
        // The allocator takes a 32-bit size; more than that is treated like an allocation that
        // failed, not cut down to a small block.
        p->pData = ullData <= 0xFFFFFFF0ull ? static_cast<u8*>(pfnAlloc(u32(ullData))) : nullptr;
        if (!p->pData) {
            FreeHandle(pst);
            SetError("movie \"%s\": out of memory to preload %llu bytes", szName,
                     static_cast<unsigned long long>(ullData));
            return nullptr;
        }
        if (!stCalls.Read(pFile, Bink::kHeaderSize, p->pData, u32(ullData))) {
            FreeHandle(pst);
            SetError("movie \"%s\": read error while preloading", szName);
            return nullptr;
        }
        // All frames are in memory now. The null pointer keeps FreeHandle from closing the file a
        // second time.
        stCalls.Close(pFile);
        p->pFile = nullptr;
    } else {
        // The buffer holds up to 32 frames and starts full: the open reads ahead.
        const u64 ullBuffer = u64(p->ulFrameBytes) * 32;
        // A movie of 10 frames gets a buffer of 10, not 32.
        p->ulBufferSize = u32(ullBuffer < ullData ? ullBuffer : ullData);
        p->ulBufferUsed = p->ulBufferSize;
        // Four times what playback uses up, so a buffer drained during a suspension fills again
        // while the movie plays.
        p->ullFillRate = u64(p->ulFrameBytes) * pst->FrameRate * 4;
    }
    // Without a start value the first Fill would count from time 0.
    p->ullLastFill = Now();
    return pst;
}

const char* BinkGetError()
{
    return t_szError;
}

void BinkClose(HBINK hBink)
{
    if (hBink)
        FreeHandle(hBink);
}

void BinkSetVolume(HBINK hBink, u32 ulTrack, s32 lVolume)
{
    if (!hBink || ulTrack >= hBink->NumTracks)
        return;
    hBink->Internal->alVolumes[ulTrack] = lVolume < 0 ? 0 : (lVolume > BINK_FULL_VOLUME ? BINK_FULL_VOLUME : lVolume);
}

s32 BinkGetVolume(HBINK hBink, u32 ulTrack)
{
    // BinkSetVolume stores nothing below 0, so -1 cannot be mistaken for a volume set there.
    if (!hBink || ulTrack >= hBink->NumTracks)
        return -1;
    return hBink->Internal->alVolumes[ulTrack];
}

s32 BinkPause(HBINK hBink, s32 lPause)
{
    if (!hBink)
        return 0;
    BINKINTERNAL* p = hBink->Internal;
    const u64 ullNow = Now();
    // A second pause keeps the first moment, so the full length counts: paused at 1000, again at
    // 1500 and resumed at 3000, a due time of 1020 becomes 3020.
    if (lPause && !p->bPaused) {
        p->bPaused = true;
        p->ullPausedAt = ullNow;
    } else if (!lPause && p->bPaused) {
        p->bPaused = false;
        // The frames due move on by the time spent paused.
        if (p->bTimed && ullNow > p->ullPausedAt)
            p->dNextDue += f64(ullNow - p->ullPausedAt);
    }
    hBink->Paused = p->bPaused ? 1 : 0;
    return s32(hBink->Paused);
}

void BinkGoto(HBINK hBink, u32 ulFrame, s32)
{
    if (!hBink || ulFrame == 0 || ulFrame > hBink->Frames)
        return;
    hBink->FrameNum = ulFrame;
    // Makes the decode below start the frame clock anew, so the frame jumped to is shown for a
    // full period.
    hBink->Internal->bTimed = false;
    BinkDoFrame(hBink);
}

s32 BinkWait(HBINK hBink)
{
    if (!hBink)
        return 1;
    BINKINTERNAL* p = hBink->Internal;
    if (p->bPaused)
        return 1;
    // Nothing has been decoded since the open, so there is no due time to wait for and the caller
    // may go ahead.
    if (!p->bTimed)
        return 0;
    return f64(Now()) < p->dNextDue ? 1 : 0;
}

void BinkNextFrame(HBINK hBink)
{
    if (!hBink)
        return;
    BINKINTERNAL* p = hBink->Internal;
    // After the last frame comes the first again. The picture stays the old one until BinkDoFrame
    // is called.
    hBink->FrameNum = hBink->FrameNum >= hBink->Frames ? 1 : hBink->FrameNum + 1;
    if (p->bTimed) {
        // Counted from the last due time, not from now, so small delays do not add up: at 25
        // frames a second a frame due at 1000 but handled at 1010 is followed by one due at 1040,
        // not 1050.
        p->dNextDue += FramePeriod(hBink);
        // Far behind (a long stall): start again from now rather than race
        // through every missed frame.
        const f64 dNow = f64(Now());
        // With the next frame due at 1040, a call at 2041 is 1001 ms late and sets 2081 instead.
        if (dNow > p->dNextDue + 1000.0)
            p->dNextDue = dNow + FramePeriod(hBink);
    }
}

s32 BinkDoFrame(HBINK hBink)
{
    if (!hBink)
        return -1;
    BINKINTERNAL* p = hBink->Internal;
    // Relies on FrameNum being from 1 to Frames, as BinkOpen, BinkGoto and BinkNextFrame keep it.
    // Widened before the multiplication, because the offset may pass 32 bits.
    const u64 ullOffset = u64(hBink->FrameNum - 1) * p->ulFrameBytes;
    // Taken before the read, so the time the read takes counts towards the first frame's period.
    const u64 ullNow = Now();
    if (p->pData) {
        std::memcpy(p->pPicture, p->pData + ullOffset, p->ulFrameBytes);
    } else {
        if (!p->stCalls.Read(p->pFile, Bink::kHeaderSize + ullOffset, p->pPicture, p->ulFrameBytes)) {
            SetError("movie: frame %u cannot be read", hBink->FrameNum);
            return -1;
        }
        // The elapsed time is credited before the frame is taken out: a full buffer of 10 frames
        // ends at 9. The other way round, the credit could hide the frame just used.
        Fill(hBink, ullNow);
        p->ulBufferUsed = p->ulBufferUsed > p->ulFrameBytes ? p->ulBufferUsed - p->ulFrameBytes : 0;
    }
    p->bDecoded = true;
    // Only the first decode after an open or a jump sets the due time; afterwards BinkNextFrame
    // moves it.
    if (!p->bTimed) {
        p->bTimed = true;
        p->dNextDue = f64(ullNow) + FramePeriod(hBink);
    }
    return 0;
}

s32 BinkCopyToBuffer(HBINK hBink, void* pDest, s32 lPitch, u32 ulHeight, u32 ulX, u32 ulY, u32 ulFlags)
{
    const u32 ulType = ulFlags & BINKSURFACEMASK;
    if (!hBink || !pDest || lPitch <= 0 || (ulType != BINKSURFACE32 && ulType != BINKSURFACE32A) ||
        !hBink->Internal->bDecoded)
        return -1;
    // Whole pixels in a destination row; up to three odd bytes of pitch are left unused.
    const u32 ulColumns = u32(lPitch) / 4;
    // A start outside the destination copies nothing and is no error. The subtractions below rely
    // on this return, as they would wrap otherwise.
    if (ulX >= ulColumns || ulY >= ulHeight)
        return 0;
    // Cut at the right edge: a 640 wide movie placed at 100 in a row of 640 pixels copies 540.
    const u32 ulWidth = hBink->Width < ulColumns - ulX ? hBink->Width : ulColumns - ulX;
    const u32 ulRows = hBink->Height < ulHeight - ulY ? hBink->Height : ulHeight - ulY;
    const u8* pSource = hBink->Internal->pPicture;
    u8* pRow = static_cast<u8*>(pDest) + u64(ulY) * u32(lPitch) + u64(ulX) * 4;
    // The source moves by the movie's full width even when fewer columns are copied, or the rows
    // would slant.
    for (u32 r = 0; r < ulRows; ++r, pRow += lPitch, pSource += hBink->Width * 4) {
        std::memcpy(pRow, pSource, u64(ulWidth) * 4);
        // This type has alpha in the fourth byte, set to opaque here; for BINKSURFACE32 that byte
        // stays as the movie has it.
        if (ulType == BINKSURFACE32A)
            for (u32 c = 0; c < ulWidth; ++c)
                pRow[c * 4 + 3] = 0xFF;
    }
    return 0;
}

s32 BinkDX9SurfaceType(IDirect3DSurface9* pSurface)
{
    D3DSURFACE_DESC stDesc = {};
    if (!pSurface || pSurface->GetDesc(&stDesc) != D3D_OK)
        return -1;
    // The type returned can go straight into the flags of BinkCopyToBuffer, which accepts just
    // these two.
    if (stDesc.Format == D3DFMT_X8R8G8B8)
        return s32(BINKSURFACE32);
    if (stDesc.Format == D3DFMT_A8R8G8B8)
        return s32(BINKSURFACE32A);
    return -1;
}

s32 BinkGetRealtime(HBINK hBink, BINKREALTIME* pstOut, u32)
{
    if (!hBink || !pstOut)
        return -1;
    BINKINTERNAL* p = hBink->Internal;
    // Brings the buffer count up to date first; it otherwise changes only when a frame is decoded
    // or background reading is switched.
    Fill(hBink, Now());
    *pstOut = {};
    pstOut->FrameNum = hBink->FrameNum;
    pstOut->FrameRate = hBink->FrameRate;
    // The header holds whole frames per second, so the divisor is 1.
    pstOut->FrameRateDiv = 1;
    pstOut->Frames = hBink->Frames;
    pstOut->BackgroundReadSuspended = p->bReadSuspended ? 1 : 0;
    pstOut->ReadBufferSize = p->ulBufferSize;
    pstOut->ReadBufferUsed = p->ulBufferUsed;
    // Held at the largest 32-bit number, where a plain cast would wrap to a small rate.
    pstOut->FramesDataRate = u32(u64(p->ulFrameBytes) * hBink->FrameRate > 0xFFFFFFFFull
                                     ? 0xFFFFFFFFull
                                     : u64(p->ulFrameBytes) * hBink->FrameRate);
    return 0;
}

s32 BinkControlBackgroundIO(HBINK hBink, u32 ulControl)
{
    if (!hBink || (ulControl != BINKBGIOSUSPEND && ulControl != BINKBGIORESUME))
        return -1;
    BINKINTERNAL* p = hBink->Internal;
    // What was read until now stays in the buffer.
    Fill(hBink, Now());
    // Set only after the Fill above, which must still see the old state: on a suspend it credits
    // the time read so far, on a resume it only moves the mark forward.
    p->bReadSuspended = ulControl == BINKBGIOSUSPEND;
    return p->bReadSuspended ? 1 : 0;
}
