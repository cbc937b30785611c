#pragma once
// The movie runtime's calls, in the shape the movie player makes them, over a
// raw-frame movie file of our own. Any other file fails to open with a clear
// error (BinkGetError) and the caller goes on without the movie.
//
// Movie file, little-endian, read field by field:
//    0  "KMOV"
//    4  u32 version (1)
//    8  u16 width, u16 height (1 to 4096 each)
//   12  u32 frame count (1 to 1,000,000)
//   16  u32 frame rate, frames per second (1 to 1000)
//   20  u32 audio tracks (0 to 16; the file carries no samples: a track only
//       keeps the volume it is given)
//   24  the frames, each width x height x 4 bytes of X8R8G8B8 pixels (bytes
//       B, G, R, X), top row first
// The file holds exactly these bytes; a shorter or longer one is damaged.
//
// Time comes from a clock that tests can replace (BinkSetClock): frames fall
// due at the movie's rate from its first decoded frame, and the read buffer of
// a streamed movie (32 frames, or the whole movie when shorter) fills at four
// times the movie's data rate while background reading runs. Files are reached through replaceable calls (BinkSetFileCalls)
// so the engine can resolve paths the way it resolves all its data.
#include "platform/base/plt_types.h"

class IDirect3DSurface9;

namespace Bink {

constexpr u32 kMagic = 0x564F4D4B;  // "KMOV"
constexpr u32 kVersion = 1;
constexpr u32 kHeaderSize = 24;
constexpr u32 kMaxEdge = 4096;
constexpr u32 kMaxFrames = 1000000;
constexpr u32 kMaxFrameRate = 1000;
constexpr u32 kMaxTracks = 16;

}  // namespace Bink

// BinkOpen flags.
constexpr u32 BINKPRELOADALL = 0x2000;      // the whole movie is read at open: no streaming
constexpr u32 BINKSNDTRACK = 0x4000;        // open the track BinkSetSoundTrack chose
constexpr u32 BINKCALLERMEMORY = 0x8000000; // blocks come from the BinkSetMemory calls

// BinkCopyToBuffer surface types (low four bits of its flags).
constexpr u32 BINKSURFACE32 = 3;   // X8R8G8B8: the X byte as stored
constexpr u32 BINKSURFACE32A = 4;  // A8R8G8B8: alpha 255
constexpr u32 BINKSURFACEMASK = 0xF;
constexpr u32 BINKCOPYALL = 0x80000000;

// BinkControlBackgroundIO controls.
constexpr u32 BINKBGIOSUSPEND = 1;
constexpr u32 BINKBGIORESUME = 2;

constexpr s32 BINK_FULL_VOLUME = 65536;

struct BINKINTERNAL;

// What the caller reads of an open movie.
struct BINK {
    u32 Width;
    u32 Height;
    u32 Frames;
    u32 FrameNum;   // 1-based number of the frame the next BinkDoFrame decodes
    u32 FrameRate;  // frames per second
    u32 NumTracks;  // audio tracks of the file
    u32 Track;      // the track this handle plays (BinkSetSoundTrack), 0 by default
    u32 Paused;     // BinkPause's state
    BINKINTERNAL* Internal;
};
using HBINK = BINK*;

// BinkGetRealtime's record: words 11 and 12 are the read buffer's size and
// the bytes it holds (size 0: the movie is not streamed).
struct BINKREALTIME {
    u32 FrameNum;
    u32 FrameRate;
    u32 FrameRateDiv;
    u32 Frames;
    u32 FramesTime;
    u32 FramesVideoDecompTime;
    u32 FramesAudioDecompTime;
    u32 FramesReadTime;
    u32 FramesIdleReadTime;
    u32 FramesThreadReadTime;
    u32 BackgroundReadSuspended;
    u32 ReadBufferSize;
    u32 ReadBufferUsed;
    u32 FramesDataRate;
};

using BINKALLOC = void* (*)(u32 ulBytes);
using BINKFREE = void (*)(void* p);
// Milliseconds of a monotonic clock.
using BINKCLOCK = u64 (*)();

// How files are reached. Open answers null when the file cannot be opened;
// Read answers true only when every byte was read.
struct BINKFILECALLS {
    void* (*Open)(const char* szPath);
    u64 (*Size)(void* pFile);
    bool (*Read)(void* pFile, u64 ullOffset, void* pBuffer, u32 ulBytes);
    void (*Close)(void* pFile);
};

// Null arguments restore the defaults (the C library's allocation, the host's
// monotonic clock, host files opened as named).
void BinkSetMemory(BINKALLOC pfnAlloc, BINKFREE pfnFree);
void BinkSetClock(BINKCLOCK pfnClock);
void BinkSetFileCalls(const BINKFILECALLS* pstCalls);

// Chooses the audio track of the next BinkOpen with BINKSNDTRACK (only one
// track plays at a time: ulCount above 1 takes the first).
void BinkSetSoundTrack(u32 ulCount, const u32* pulTracks);

// The DirectSound device movies would play their audio on. Our movies carry
// no audio, so nothing keeps it; answers 1.
s32 BinkSetSoundSystem(void* pDirectSound);

// Null when the file is missing, damaged, not a movie of this format or memory
// runs out; BinkGetError then says which. A chosen track the file lacks plays
// nothing (its volume is not kept).
HBINK BinkOpen(const char* szName, u32 ulFlags);
// The last error of this thread's calls ("" when none).
const char* BinkGetError();
void BinkClose(HBINK hBink);

// Volume 0 to 65536 of a track (clamped); a track the movie lacks is ignored.
void BinkSetVolume(HBINK hBink, u32 ulTrack, s32 lVolume);
// The volume last given to a track; -1 for a track the movie lacks.
s32 BinkGetVolume(HBINK hBink, u32 ulTrack);
// Non-zero pauses, 0 continues; answers whether the movie is now paused.
s32 BinkPause(HBINK hBink, s32 lPause);
// Decodes that frame (1-based) at once and runs the frame clock again from
// it; numbers outside the movie are ignored.
void BinkGoto(HBINK hBink, u32 ulFrame, s32 lFlags);
// Non-zero while the next frame is not yet due (always while paused).
s32 BinkWait(HBINK hBink);
// Moves to the next frame; after the last comes the first.
void BinkNextFrame(HBINK hBink);
// Decodes the frame FrameNum names; 0 on success, -1 when it cannot be read
// (the previous picture stays).
s32 BinkDoFrame(HBINK hBink);
// Writes the decoded picture at (x, y) of a buffer of that pitch and height,
// clipped to it; 0 on success, -1 for an unknown surface type, a bad buffer or
// no decoded frame yet.
s32 BinkCopyToBuffer(HBINK hBink, void* pDest, s32 lPitch, u32 ulHeight, u32 ulX, u32 ulY, u32 ulFlags);
// The surface type of a Direct3D surface's format; -1 for formats without one.
s32 BinkDX9SurfaceType(IDirect3DSurface9* pSurface);
// 0 on success, -1 without a handle or record.
s32 BinkGetRealtime(HBINK hBink, BINKREALTIME* pstOut, u32 ulFrames);
// BINKBGIOSUSPEND or BINKBGIORESUME; answers whether reading is now
// suspended, -1 for another control.
s32 BinkControlBackgroundIO(HBINK hBink, u32 ulControl);
