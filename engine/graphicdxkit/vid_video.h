#pragma once
// Movies played as textures. Each movie is a stream named by a 31-bit key,
// optionally attached to a texture slot of a material layer so its frames show
// wherever that material is drawn. Requests become commands in a queue that a
// service pass runs every 5 ms on the video thread (or in the frame task Video
// when the "CreateVideoDecoderThread" setting is 0); the pass also advances
// every movie and shares the disk between movie streaming and the world
// loader. Movie files are opened through the movie runtime (platform/bink).
#include "trov/core/trov_types.h"

struct VID_st_VideoManager;
struct MAT_st_Material;
struct TEX_st_Texture;

// Disk sharing with the world loader (the manager's IO state), as the frame
// task Real time loading after AI reads it: time-sliced loading; a movie waits
// for the disk, so load without slices and hand the disk over when idle; the
// disk is the movies'; a movie is reading.
constexpr u32 VID_C_ulLoadingTimeSliced = 0;
constexpr u32 VID_C_ulLoadingFull = 1;
constexpr u32 VID_C_ulLoadingDone = 2;
constexpr u32 VID_C_ulLoadingMovieReads = 3;

// A key that names every stream, and the key of no stream.
constexpr u32 VID_C_ulAllStreams = 0x80000000;
constexpr u32 VID_C_ulNoStream = 0xFFFFFFFF;

// Movie states.
constexpr u32 VID_C_ulStateStopped = 0;
constexpr u32 VID_C_ulStatePlaying = 1;
constexpr u32 VID_C_ulStatePaused = 2;
constexpr u32 VID_C_ulStateCreated = 3;  // also: the stream is still loading
constexpr u32 VID_C_ulStateFailed = 4;   // also: no such stream

// What the video module needs of modules above it; the materials and the
// sound binding fill it. Without it no stream attaches to a material and movies keep
// their own volume.
struct VID_st_EngineCalls {
    // The texture field of slot ucSlot of layer min(ucLayer, layer count - 1);
    // null when the material has no layers or the layer no such slot.
    TEX_st_Texture** (*m_pfnLayerSlot)(MAT_st_Material* pstMaterial, u8 ucLayer, u8 ucSlot);
    // False, nothing taken, when the material cannot be held (its count is full).
    bool (*m_pfnAddMaterialReference)(MAT_st_Material* pstMaterial);
    void (*m_pfnReleaseMaterial)(MAT_st_Material* pstMaterial);
    // True, with the sound engine's movie volume in dB, while sound runs.
    bool (*m_pfnGetSoundMovieVolume)(f32* pfDb);
};
// Copies the calls (null: none).
void VID_fn_vSetEngineCalls(const VID_st_EngineCalls* pstCalls);
// The calls in effect.
const VID_st_EngineCalls& VID_fn_stEngineCalls();

// A movie's information record; every number -1 and both bytes 255 without a movie.
struct VID_st_MovieInfo {
    u16 m_uwWidth;
    u16 m_uwHeight;
    f32 m_fFrameRate;
    f32 m_fLength;
    u8 m_ucA;
    u8 m_ucB;
    // -1 and a second copy of the length: scripts read the record, no engine
    // step reads these two.
    s16 m_wC;
    f32 m_fLength2;
};

// ---- the manager ----
// Makes and starts the manager (service thread when the setting asks for
// it); null when it cannot be made. Decoder threads are the runtime's: its
// frames decode on the service pass.
VID_st_VideoManager* VID_fn_pstCreateVideoManager(u32 ulDecoderThreads);
// The manager; null when none exists.
VID_st_VideoManager* VID_fn_pstGetVideoManager();
// Empties the manager: waits for a loading movie, frees every stream and
// drops every queued command.
void VID_fn_vFlushVideoManager();
// Empties the manager, stops its threads and frees it.
void VID_fn_vDestroyVideoManager();

// Frame task Video: the service pass without the video thread, then each
// movie's frame copied into its texture (main thread).
void VID_fn_vUpdateVideos();
// The IO state (VID_C_ulLoading...); the loader sets it to "done".
u32 VID_fn_ulGetLoadingMode(const VID_st_VideoManager* pManager);
void VID_fn_vSetLoadingMode(VID_st_VideoManager* pManager, u32 ulMode);

// ---- streams ----
// A new stream for a movie file; its key, or -1 when it cannot be made.
// ucB and ucD are kept by the movie, ucC travels with the request;
// fTrim is in dB.
s32 VID_fn_lOpenStream(const char* szName, u32 ulFrameLimit, u8 ucB, u8 ucC, u8 ucD, u8 bPreload, f32 fTrim);
// The material gains a reference until the stream lets it go.
void VID_fn_vAttachStream(MAT_st_Material* pstMaterial, u32 ulKey, u8 ucSlot, u8 ucLayer);
void VID_fn_vPlayStream(u32 ulKey, u8 bLooped, u8 ucValue);
void VID_fn_vPauseStream(u32 ulKey);
void VID_fn_vResumeStream(u32 ulKey);
void VID_fn_vStopStream(u32 ulKey, u8 ucValue);
void VID_fn_vPauseAllStreams();
void VID_fn_vResumeAllStreams();
void VID_fn_vStopAllStreams();
void VID_fn_vSetStreamVolume(u32 ulKey, f32 fDb);
void VID_fn_vSetStreamTrim(u32 ulKey, f32 fDb);
void VID_fn_vSeekStream(u32 ulKey, f32 fFraction);
void VID_fn_vSetMasterVolume(f32 fDb);

bool VID_fn_bIsStreamActive(u32 ulKey);
bool VID_fn_bIsStreamOpen(u32 ulKey);
// The movie's state; 3 while loading, 4 for an unknown key.
s32 VID_fn_lGetStreamState(u32 ulKey);
// The movie's progress; -1.0 without movie or stream.
f32 VID_fn_fGetStreamProgress(u32 ulKey);
// The movie's current frame; -1 without one or at the end of a looped movie.
s32 VID_fn_lGetStreamFrame(u32 ulKey);
// Fills pstOut with the movie's information; untouched for an unknown key.
void VID_fn_vGetStreamInfo(u32 ulKey, VID_st_MovieInfo* pstOut);
