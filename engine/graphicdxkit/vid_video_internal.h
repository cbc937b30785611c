#pragma once
// Inside the video module: the movie over one runtime handle, the streams,
// the command queue and the manager's record. The module's tests read it.
#include "engine/foundation/eng_thread.h"
#include "engine/graphicdxkit/vid_video.h"
#include "platform/bink/bink.h"

#include <atomic>
#include <cstddef>
#include <mutex>

// ---- movies ----

// Movie IO states: background reading paused, waiting for the disk, disk
// granted, reading.
constexpr u32 VID_C_ulMovieIOPaused = 0;
constexpr u32 VID_C_ulMovieIOWaiting = 1;
constexpr u32 VID_C_ulMovieIOGranted = 2;
constexpr u32 VID_C_ulMovieIOReading = 3;

// Runtime open flags: probing and streaming, preloading.
constexpr u32 VID_C_ulOpenStreamed = 0x8004000;
constexpr u32 VID_C_ulOpenPreloaded = 0x8006000;

class VID_cl_Movie {
public:
    VID_cl_Movie() = default;
    VID_cl_Movie(const VID_cl_Movie&) = delete;
    VID_cl_Movie& operator=(const VID_cl_Movie&) = delete;

    // Closes the handle, releases the texture and, with bDelete, frees the movie.
    virtual void vDestroy(u8 bDelete);
    virtual void vCopyFrameToTexture(TEX_st_Texture* pstTexture);
    virtual TEX_st_Texture* pGetTexture() const;
    virtual bool bNeedsFrame() const;
    virtual void vPlay(u8 bLooped, u8 ucValue);
    virtual void vStop(u8 ucValue);
    virtual void vSetTrim(f32 fDb);
    // The movie's own lock is made but never taken: the manager's section
    // orders every use.
    virtual bool bUsesLock() const;

    u8 m_bOpened = 0;
    u32 m_ulKey = 0;
    HBINK m_hBink = nullptr;
    f32 m_fVolume = 0.0f;  // dB, at most 0
    f32 m_fTrim = 0.0f;    // dB, at most 0
    u8 m_bFrameReady = 0;
    u8 m_bTextureUpdated = 0;  // 0 after a decode, 1 after the copy; nothing tests it
    f32 m_fProgress = 0.0f;  // current frame / frame count; -1 at the end of a looped movie
    u32 m_ulState = VID_C_ulStateCreated;
    u32 m_ulPauseCount = 0;
    u32 m_ulIOState = VID_C_ulMovieIOPaused;
    u8 m_bLooped = 0;
    u8 m_bStreaming = 0;
    u8 m_ucOptionB = 0;
    u8 m_bPreload = 0;
    u8 m_ucOptionD = 0;
    u32 m_ulAudioTrack = 0;
    u32 m_ulFrameLimit = 0;
    u32 m_ulCurrentFrame = 0;
    char* m_szName = nullptr;
    u8 m_bFirstFramePending = 1;
    std::mutex* m_poLock = nullptr;
    TEX_st_Texture* m_pstTexture = nullptr;

protected:
    virtual ~VID_cl_Movie() = default;
};

struct VID_st_OpenRequest {
    u32 m_ulKey;
    u32 m_ulTrack;
    u32 m_ulFrameLimit;
    u8 m_ucB;
    u8 m_ucC;
    u8 m_ucD;
    u8 m_bPreload;
    f32 m_fTrim;
    char m_szName[1024];  // always terminated
};

// The runtime's memory and file calls: 16-byte aligned blocks, and files
// resolved like every data path (a name without a device is under "game:",
// and ".." never leaves the folder its device serves).
void VID_fn_vInitMovieRuntime();
// Opens the movie (state 2), or leaves it unopened (state 3 without a name, 4
// when no path opens or the second open fails). Its texture is made by
// VID_fn_vCreateMovieTexture on the main thread: movies open on the loader
// thread, and the device's objects are made and released on the main thread.
void VID_fn_vOpenMovie(VID_cl_Movie* poMovie, u32 ulKey, const char* szName, u32 ulTrack, u32 ulFrameLimit, u8 ucB,
                       u8 ucD, u8 bPreload, f32 fTrim);
// One service step; false once the movie is over.
bool VID_fn_bServiceMovie(VID_cl_Movie* poMovie);
void VID_fn_vPauseMovie(VID_cl_Movie* poMovie);
void VID_fn_vResumeMovie(VID_cl_Movie* poMovie);
void VID_fn_vSeekMovie(VID_cl_Movie* poMovie, f32 fFraction);
// Volume + trim + master volume on every audio track.
void VID_fn_vApplyMovieVolume(VID_cl_Movie* poMovie);
void VID_fn_vCreateMovieTexture(VID_cl_Movie* poMovie);
void VID_fn_vGetMovieInfo(VID_st_MovieInfo* pstOut, const VID_cl_Movie* poMovie);
void VID_fn_vDestroyMovie(VID_cl_Movie* poMovie);
// A new movie (state 3); null when memory is out.
VID_cl_Movie* VID_fn_poCreateMovie();
// 65536 x 10^(min(0, dB) / 20), truncated.
s32 VID_fn_lVolumeAmplitude(f32 fDb);

// Module data of the movies.
f32 VID_fn_fGetMasterVolume();
void VID_fn_vSetMasterVolumeValue(f32 fDb);
// The folder tried after the packs (".\videos\" once a movie opened).
const char* VID_fn_szGetVideoFolder();
// Movies opened without preload that still exist.
u32 VID_fn_ulGetCountedMovies();

// ---- streams and commands ----

struct VID_st_Stream {
    VID_st_Stream* m_pstNext;
    VID_cl_Movie* m_poMovie;       // null while loading
    MAT_st_Material* m_pstMaterial;  // one reference
    u32 m_ulKey;                   // VID_C_ulNoStream before registration
    u8 m_bAttachPending;
    u8 m_bFinished;
    u8 m_bLoading;
    u8 m_ucTextureSlot;
    u8 m_ucLayer;
};

class VID_cl_Command {
public:
    explicit VID_cl_Command(u32 ulKey) : m_ulKey(ulKey) {}
    VID_cl_Command(const VID_cl_Command&) = delete;
    VID_cl_Command& operator=(const VID_cl_Command&) = delete;
    virtual void vDestroy(u8 bDelete);
    // False stops the queue after this command.
    virtual bool bExecute(VID_st_VideoManager* pstManager) = 0;

    u32 m_ulKey;
    VID_cl_Command* m_poNext = nullptr;

protected:
    virtual ~VID_cl_Command() = default;
};

// Control codes.
constexpr u32 VID_C_ulPlayOnce = 0;
constexpr u32 VID_C_ulPlayLooped = 1;
constexpr u32 VID_C_ulPause = 2;
constexpr u32 VID_C_ulResume = 3;
constexpr u32 VID_C_ulStop = 4;

// ---- the manager ----

struct VID_st_ThreadRecord {
    VID_st_VideoManager* m_pstOwner = nullptr;
    std::atomic<u32> m_ulStop{0};
    std::atomic<u32> m_ulEnded{0};  // the thread's last step: its end signal
    ENG_cl_Thread m_oThread{1};
};

struct VID_st_VideoManager {
    VID_cl_Command* m_poCommands = nullptr;  // oldest first
    VID_st_Stream* m_pstStreams = nullptr;   // in creation order
    // Streams the service pass took off the list; their device objects go on
    // the main thread, which owns the device (VID_fn_vFreeRetiredStreams).
    VID_st_Stream* m_pstRetired = nullptr;
    std::atomic<u32> m_ulIOState{0};
    std::atomic<u32> m_ulForcedIOState{0};
    std::atomic<u32> m_ulStopping{0};
    VID_st_ThreadRecord* m_pstServiceThread = nullptr;
    VID_st_ThreadRecord* m_pstLoaderThread = nullptr;
    VID_st_OpenRequest m_stRequest = {};
    u32 m_ulNextKey = 0;
    u32 m_ulDecoderThreads = 0;
};

// The module's critical section: the queue, the stream list and the fields
// above (the atomics aside).
std::recursive_mutex& VID_fn_oGetSection();
// The decoder-thread option ("CreateVideoDecoderThread").
u8 VID_fn_ucGetDecoderThreadOption();

// Reads the setting and starts the service thread when it asks for one.
void VID_fn_vInitVideoManager(VID_st_VideoManager* pstManager);
void VID_fn_vServiceStreams(VID_st_VideoManager* pstManager);
bool VID_fn_bRunStreamCommands(VID_st_VideoManager* pstManager);
void VID_fn_vStopMovieThreads(VID_st_VideoManager* pstManager);
// Starts the loader thread for the request; false when it cannot start.
bool VID_fn_bRequestMovie(VID_st_VideoManager* pstManager, const VID_st_OpenRequest* pstRequest);
// Under the section: the first stream of the key; null when none.
VID_st_Stream* VID_fn_pstFindStream(VID_st_VideoManager* pstManager, u32 ulKey);
// Unregisters, detaches, releases and destroys what the stream holds and frees it.
void VID_fn_vFreeStream(VID_st_Stream* pstStream);
// Main thread, under the section: frees the streams the service pass retired.
void VID_fn_vFreeRetiredStreams(VID_st_VideoManager* pstManager);
// Queues a control command (VID_C_ulPlayOnce...) when a manager exists.
void VID_fn_vQueueControl(u32 ulKey, u32 ulCode, u8 ucValue);
// The stream's device listener steps.
void VID_fn_vStreamDeviceRelease(void* pStream);
void VID_fn_vStreamDeviceRestore(void* pStream);
// The language's audio track: ids 1, 3, 4, 5, 6 give 1, 4, 2, 5, 3; others 0.
u32 VID_fn_ulLanguageTrack(u32 ulLanguage);

// Memory of streams and commands. Tests make it fail.
void* VID_fn_pAllocate(std::size_t size);
void VID_fn_vFree(void* p);
using VID_tdpfn_pAllocate = void* (*)(std::size_t size);
void VID_fn_vSetAllocator(VID_tdpfn_pAllocate pfnAllocate);
