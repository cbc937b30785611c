// A movie stream over the movie runtime: opened on the loader thread, its
// files read through the engine's file system, destroyed on the service pass.
#include "engine/foundation/big_packs.h"
#include "engine/foundation/eng_events.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/vid_video_internal.h"
#include "trov/core/trov_error.h"
#include "trov/core/trov_float_cast.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/filesystem/trov_device.h"
#include "trov/filesystem/trov_filesystem.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Plays Bink movies for the engine and turns their frames into Direct3D textures.
// VID_fn_vInitMovieRuntime hands the runtime the file and memory callbacks, which have to be in
// place before the first open; VID_fn_vOpenMovie then finds the file and leaves the movie paused.
// Repeated calls of VID_fn_bServiceMovie stop, mute, decode and feed it, and vCopyFrameToTexture
// writes the decoded picture into a locked texture. The movies share the master volume, the video
// folder and a count of non-preloaded movies that drives a flag in the loader.
std::mutex g_oFolderLock;
// An empty first character means the folder has not been set yet; SetVideoFolderOnce tests for
// that.
char g_szVideoFolder[260] = "";
// Touched under the manager's section only.
f32 g_fMasterVolume = 0.0f;
// Opened on the loader thread, destroyed on the service pass.
std::atomic<u32> g_ulCountedMovies{0};

// The first counted movie turns the flag on and the last one destroyed turns it off. Without a
// loader nothing happens. The flag is written under the loader's own lock.
void SetLoaderMovieFlag(u8 bOn)
{
    if (LOA_cl_Loader* poLoader = LOA_fn_pGetLoader()) {
        std::lock_guard<std::recursive_mutex> lock(poLoader->m_oLock);
        poLoader->m_bTimeSliced = bOn;
    }
}

void SetVideoFolderOnce()
{
    std::lock_guard<std::mutex> lock(g_oFolderLock);
    if (g_szVideoFolder[0])
        return;
    std::strcpy(g_szVideoFolder, ".\\videos\\");
    const size_t n = std::strlen(g_szVideoFolder);
    // A separator is added only when the last character is not one already and there is room for
    // it and the terminator.
    if (g_szVideoFolder[n - 1] != '\\' && g_szVideoFolder[n - 1] != '/' && n + 1 < sizeof g_szVideoFolder) {
        g_szVideoFolder[n] = '\\';
        g_szVideoFolder[n + 1] = 0;
    }
}

// ---- the runtime's files, through the engine's file system ----

// A name with a device ("game:", "C:") or a network or host prefix stays as
// it is; any other is under the game folder, like the engine's other data.
bool HasDevice(const char* szPath)
{
    // A single leading slash is enough here, but a backslash has to be doubled. A name with one
    // leading backslash falls through to the loop, which ends at once, and so gets the game:
    // prefix.
    if (szPath[0] == '/' || (szPath[0] == '\\' && szPath[1] == '\\'))
        return true;
    // Only a colon before the first separator counts as a device: "game:a\b" has one, "a\b:c" has
    // none.
    for (const char* p = szPath; *p && *p != '\\' && *p != '/'; ++p)
        if (*p == ':')
            return true;
    return false;
}

// Why this thread's last open through the engine's files failed (Ok when
// it did not, or the open went elsewhere): the runtime only says it failed.
thread_local u32 t_ulOpenError = Trov::Ok;

// The runtime's open callback. It leaves the reason for a failure in t_ulOpenError, where TryOpen
// picks it up on the same thread once BinkOpen has returned null.
void* FileOpen(const char* szPath)
{
    Trov::FileSystem* pFs = Trov::GetFileSystem();
    if (!pFs) {
        t_ulOpenError = Trov::NotInitialized;
        return nullptr;
    }
    // Holds the longest path TryOpen can build, 1023 characters, plus the five of "game:".
    char szFull[1100];
    const int n = std::snprintf(szFull, sizeof szFull, "%s%s", HasDevice(szPath) ? "" : "game:", szPath);
    if (n < 0 || size_t(n) >= sizeof szFull) {
        t_ulOpenError = Trov::Overflow;
        return nullptr;
    }
    // Clears the last error first, so that the code read after a failed open cannot be left over
    // from an earlier call.
    Trov::ReportError(Trov::Ok);
    Trov::File* pFile = pFs->Open(szFull, Trov::FileModeRead | Trov::FileModePositionable);
    if (!pFile) {
        const u32 ulError = Trov::GetLastError();
        // A failure that reported no code still has to differ from Ok, since TryOpen takes Ok to
        // mean that there is no reason to add.
        t_ulOpenError = ulError != Trov::Ok ? ulError : Trov::Unknown;
    }
    return pFile;
}

// The last failed open's reason in words a player can act on.
const char* OpenFailure(u32 ulError)
{
    switch (ulError) {
    case Trov::FileNotFound:
    case Trov::PathNotFound:
    case Trov::NotFound:
    case Trov::DeviceNotFound:
        return "there is no such file";
    case Trov::AccessDenied:
        return "access denied: a folder, or a file that may not be read";
    case Trov::Unsupported:
        return "the file may not be opened for reading";
    case Trov::NotInitialized:
        return "no file system";
    case Trov::Overflow:
        return "the path is too long";
    default:
        return Trov::GetErrorName(ulError);
    }
}

u64 FileSize(void* pFile)
{
    return static_cast<Trov::File*>(pFile)->GetSize();
}

// All or nothing: true only when the full count was read from the given offset. A request for zero
// bytes succeeds once the position is set.
bool FileRead(void* pFile, u64 ullOffset, void* pBuffer, u32 ulBytes)
{
    Trov::File* p = static_cast<Trov::File*>(pFile);
    u64 ullPosition = ullOffset;
    // The position is passed in and out, so comparing it afterwards catches a seek that ended
    // somewhere else.
    if (!Trov::FileSystem::SetPosition(p, &ullPosition) || ullPosition != ullOffset)
        return false;
    u8* pOut = static_cast<u8*>(pBuffer);
    // One read may return fewer bytes than asked, so the rest is requested until none is left. A
    // successful read of zero bytes counts as failure; otherwise the loop would never end at the
    // end of the file.
    while (ulBytes) {
        u32 ulRead = 0;
        if (!Trov::FileSystem::Read(p, ulBytes, pOut, &ulRead) || ulRead == 0)
            return false;
        pOut += ulRead;
        ulBytes -= ulRead;
    }
    return true;
}

void FileClose(void* pFile)
{
    if (Trov::FileSystem* pFs = Trov::GetFileSystem())
        pFs->Close(static_cast<Trov::File*>(pFile));
}

void* RuntimeAlloc(u32 ulBytes)
{
    // A request for zero bytes is raised to one. Blocks from here go back through
    // ENG_fn_vAlignedFree16, the partner given to BinkSetMemory, so the two have to be changed
    // together.
    return ENG_fn_pAlignedAlloc16(ulBytes ? ulBytes : 1);
}

// Tries a path; the handle or null. A file that is there but cannot be
// played says more than the paths where nothing is: its error is kept.
HBINK TryOpen(const char* szFolder, const char* szFolder2, const char* szName, char (&szPath)[1024],
              char (&szError)[512])
{
    // On success szPath keeps the path that worked, and the caller opens it a second time. A path
    // that does not fit is skipped and leaves szError as it was.
    const int n = std::snprintf(szPath, sizeof szPath, "%s%s%s", szFolder, szFolder2, szName);
    if (n < 0 || size_t(n) >= sizeof szPath)
        return nullptr;
    // Reset for each try, so that a reason left by an earlier path is not attached to this one.
    t_ulOpenError = Trov::Ok;
    HBINK h = BinkOpen(szPath, VID_C_ulOpenStreamed);
    const bool bUnopened = !h && std::strstr(BinkGetError(), "cannot be opened");
    // The first error is stored whatever it is; later ones replace it only if the file could be
    // opened but not played. With a missing pack file, then a damaged one in the video folder,
    // then a missing bare name, the damaged file's error is the one logged.
    if (!h && (!szError[0] || !bUnopened)) {
        if (bUnopened && t_ulOpenError != Trov::Ok)
            std::snprintf(szError, sizeof szError, "%s (%s)", BinkGetError(), OpenFailure(t_ulOpenError));
        else
            std::snprintf(szError, sizeof szError, "%s", BinkGetError());
    }
    return h;
}

void SetTrackVolume(VID_cl_Movie* po, f32 fDb)
{
    BinkSetVolume(po->m_hBink, po->m_ulAudioTrack, VID_fn_lVolumeAmplitude(fDb));
}

// The texture's Direct3D level 0 when the movie may write it: a 2D texture
// with a format that is not a render target.
IDirect3DTexture9* WritableTexture(const TEX_st_Texture* pstTexture)
{
    if (!pstTexture || !pstTexture->m_pTexture || !pstTexture->m_ucFormat ||
        (pstTexture->m_ucCreationFlags & TEX_C_ucCreateRenderTarget))
        return nullptr;
    return static_cast<IDirect3DTexture9*>(pstTexture->m_pTexture);
}

// Streaming movies share the disk with the world loader: the buffer is kept
// between a quarter and nearly full, asking for the disk when it runs low.
void ServiceIO(VID_cl_Movie* po)
{
    // The current choice is given to the runtime again on each pass. Waiting and Granted send
    // nothing here.
    if (po->m_ulIOState == VID_C_ulMovieIOPaused)
        BinkControlBackgroundIO(po->m_hBink, BINKBGIOSUSPEND);
    else if (po->m_ulIOState == VID_C_ulMovieIOReading)
        BinkControlBackgroundIO(po->m_hBink, BINKBGIORESUME);
    BINKREALTIME stRealtime = {};
    BinkGetRealtime(po->m_hBink, &stRealtime, 0);
    const bool bBuffer = stRealtime.ReadBufferSize != 0;
    // The product is formed in 64 bits because a buffer of more than about 42 MB times 100 would
    // overflow 32. The division rounds down, so 24.9 percent counts as 24 and is already low.
    const u32 ulFill = bBuffer ? u32(u64(stRealtime.ReadBufferUsed) * 100 / stRealtime.ReadBufferSize) : 0;
    // Between 25 and 95 percent nothing changes, and this gap keeps the state from flipping on
    // each pass. A runtime that reports no buffer size is treated as running low.
    if (bBuffer && ulFill > 24) {
        if (ulFill >= 96 && po->m_ulIOState == VID_C_ulMovieIOReading) {
            po->m_ulIOState = VID_C_ulMovieIOPaused;
            BinkControlBackgroundIO(po->m_hBink, BINKBGIOSUSPEND);
        }
        return;
    }
    // Running low does not resume reading at once: Paused becomes Waiting, and only a movie found
    // in Granted goes on to Reading. Nothing in this function turns Waiting into Granted.
    if (po->m_ulIOState == VID_C_ulMovieIOPaused) {
        po->m_ulIOState = VID_C_ulMovieIOWaiting;
    } else if (po->m_ulIOState == VID_C_ulMovieIOGranted) {
        po->m_ulIOState = VID_C_ulMovieIOReading;
        BinkControlBackgroundIO(po->m_hBink, BINKBGIORESUME);
    }
}

// The runtime moved to the next frame; at the last one the movie's end is
// told to the scripts.
void DecodeNext(VID_cl_Movie* po)
{
    // The runtime has to advance before it decodes, or the same frame would be decoded again. The
    // first frame is the exception: VID_fn_bServiceMovie decodes it without advancing.
    BinkNextFrame(po->m_hBink);
    BinkDoFrame(po->m_hBink);
    po->m_bTextureUpdated = 0;
    po->m_bFrameReady = 1;
    // The test does not look at m_bLooped, so a looping movie posts the event each time it reaches
    // its last frame.
    if (po->m_hBink->FrameNum >= po->m_hBink->Frames)
        ENG_fn_bPostSystemEvent(ENG_C_ulSystemEventMovieEnded, po->m_ulKey);
}

}  // namespace

void VID_fn_vInitMovieRuntime()
{
    // Static, so the table's address stays valid after this function returns.
    static const BINKFILECALLS kFiles = {&FileOpen, &FileSize, &FileRead, &FileClose};
    BinkSetMemory(&RuntimeAlloc, &ENG_fn_vAlignedFree16);
    BinkSetFileCalls(&kFiles);
}

// Turns decibels into the runtime's linear scale, where 65536 is full volume. 0 dB gives 65536,
// and -20 dB gives 65536 * 10^-1, about 6553.
s32 VID_fn_lVolumeAmplitude(f32 fDb)
{
    // A volume that is no number is silence, as everywhere in sound; above
    // 0 dB is full scale.
    if (fDb != fDb)
        return 0;
    // Values above zero are cut to 0 dB, so the result never exceeds 65536.
    const f64 v = fDb < 0.0f ? f64(fDb) : 0.0;
    return Trov::FloatToInt<s32>(65536.0 * std::pow(10.0, v * 0.05));
}

f32 VID_fn_fGetMasterVolume()
{
    return g_fMasterVolume;
}

void VID_fn_vSetMasterVolumeValue(f32 fDb)
{
    // A value that is no number becomes -96 dB, which leaves about 1 of 65536, and anything above
    // 0 dB becomes 0. The stored value can therefore be added to a movie's volume and trim without
    // spoiling the sum.
    g_fMasterVolume = fDb != fDb ? -96.0f : fDb < 0.0f ? fDb : 0.0f;
}

const char* VID_fn_szGetVideoFolder()
{
    std::lock_guard<std::mutex> lock(g_oFolderLock);
    // The pointer is used after the lock is gone. That holds because the text is written once, at
    // the first VID_fn_vOpenMovie, and not changed again; before that it is empty.
    return g_szVideoFolder;
}

u32 VID_fn_ulGetCountedMovies()
{
    return g_ulCountedMovies.load();
}

VID_cl_Movie* VID_fn_poCreateMovie()
{
    // Gives null when memory runs out. The object has to come from new, because vDestroy(1) ends
    // it with delete.
    return new (std::nothrow) VID_cl_Movie();
}

// Opens the file twice: a probe finds the path and the number of tracks, then the real open uses
// the chosen track. An empty name leaves the state at Created, a failed open sets Failed, and
// success leaves the movie paused with a pause count of 1.
void VID_fn_vOpenMovie(VID_cl_Movie* po, u32 ulKey, const char* szName, u32 ulTrack, u32 ulFrameLimit, u8 ucB, u8 ucD,
                       u8 bPreload, f32 fTrim)
{
    po->m_ulState = VID_C_ulStateCreated;
    if (!po->m_poLock)
        po->m_poLock = new (std::nothrow) std::mutex();
    if (szName) {
        const size_t n = std::strlen(szName);
        po->m_szName = new (std::nothrow) char[n + 1];
        if (po->m_szName)
            std::memcpy(po->m_szName, szName, n + 1);
    }
    po->m_ulKey = ulKey;
    po->m_ulAudioTrack = ulTrack;
    po->m_ulFrameLimit = ulFrameLimit;
    po->m_ucOptionB = ucB;
    po->m_ucOptionD = ucD;
    po->m_bPreload = bPreload;
    // A trim can only lower the volume; positive values become 0 dB.
    po->m_fTrim = fTrim < 0.0f ? fTrim : 0.0f;
    SetVideoFolderOnce();
    // fetch_add returns the count before the addition, so 0 marks the first counted movie.
    // Counting comes before the open, so a movie whose file is not found is counted as well, and
    // vDestroy takes it off again.
    if (!bPreload && g_ulCountedMovies.fetch_add(1) == 0)
        SetLoaderMovieFlag(1);
    if (!szName || !szName[0])
        return;

    // The packs first, in pack order, then the video folder, then the name.
    char szPath[1024];
    char szError[512] = "";
    HBINK hProbe = nullptr;
    const BIG_st_PackTable* pstPacks = BIG_fn_pstGetPackTable();
    // The search ends at the first path the runtime accepts, so a file in an earlier pack hides
    // one of the same name in a later pack or in the video folder.
    for (u32 i = 0; pstPacks && i < pstPacks->m_ucCount && !hProbe; ++i)
        hProbe = TryOpen(BIG_fn_szGetPackRoot(), pstPacks->m_astPacks[i].m_szFolder, szName, szPath, szError);
    if (!hProbe)
        hProbe = TryOpen(VID_fn_szGetVideoFolder(), "", szName, szPath, szError);
    if (!hProbe)
        hProbe = TryOpen("", "", szName, szPath, szError);
    if (!hProbe) {
        Trov::LogF(Trov::LogWarning, "VID: movie \"%s\" not opened: %s\n", szName, szError);
        po->m_ulState = VID_C_ulStateFailed;
        return;
    }
    // One track plays: the language's when the movie has several.
    po->m_ulAudioTrack = hProbe->NumTracks > 1 ? ulTrack : 0;
    // The track choice applies to opens that come after it, which is why the probe is closed and
    // the file opened anew.
    BinkSetSoundTrack(1, &po->m_ulAudioTrack);
    BinkClose(hProbe);
    if (bPreload) {
        po->m_hBink = BinkOpen(szPath, VID_C_ulOpenPreloaded);
    } else {
        po->m_hBink = BinkOpen(szPath, VID_C_ulOpenStreamed);
        po->m_bStreaming = 1;
    }
    // The file may change or memory run out between the two opens: the movie
    // then failed like one that never opened.
    if (!po->m_hBink) {
        Trov::LogF(Trov::LogWarning, "VID: movie \"%s\" not opened again: %s\n", szPath, BinkGetError());
        po->m_bStreaming = 0;
        po->m_ulState = VID_C_ulStateFailed;
        return;
    }
    const u32 ulFrames = po->m_hBink->Frames;
    // A limit of zero or beyond the end means the whole movie: with 300 frames, 0 and 500 both
    // give 300, while 120 stays 120.
    po->m_ulFrameLimit = ulFrameLimit > 0 && ulFrameLimit <= ulFrames ? ulFrameLimit : ulFrames;
    Trov::LogF(Trov::LogInfo, "VID: movie \"%s\" opened: %ux%u, %u frames at %u per second, track %u of %u\n", szPath,
               po->m_hBink->Width, po->m_hBink->Height, ulFrames, po->m_hBink->FrameRate, po->m_ulAudioTrack,
               po->m_hBink->NumTracks);
    // The movie starts with one pause held, so the first VID_fn_vResumeMovie brings the count to
    // zero and starts it.
    po->m_ulPauseCount = 1;
    po->m_bOpened = 1;
    po->m_ulState = VID_C_ulStatePaused;
}

void VID_fn_vCreateMovieTexture(VID_cl_Movie* po)
{
    // May be called on each frame: it does nothing before the file is open or once a texture
    // exists. If creation fails, the next call tries again.
    if (!po->m_hBink || po->m_pstTexture)
        return;
    TEX_st_Texture* pst = TEX_fn_pstCreateFilledTexture(po->m_hBink->Width, po->m_hBink->Height,
                                                        TEX_C_ucFormatX8R8G8B8, TEX_C_ucCreateDynamic);
    if (!pst)
        return;
    if (IDirect3DTexture9* pTexture = WritableTexture(pst)) {
        // A discarding lock gives memory with undefined contents, so the texture is blacked out
        // before it can be shown. The size comes from the pitch because rows may be wider than the
        // picture.
        D3DLOCKED_RECT stLocked = {};
        if (SUCCEEDED(pTexture->LockRect(0, &stLocked, nullptr, D3DLOCK_DISCARD))) {
            std::memset(stLocked.pBits, 0, size_t(pst->m_uwHeight) * u32(stLocked.Pitch));
            pTexture->UnlockRect(0);
        }
    }
    pst->m_uwRefCount = 1;  // the movie's own, until it lets the texture go
    TEX_fn_vSetTextureFlags(pst, TEX_C_ucFlagNotRegistered);
    po->m_pstTexture = pst;
}

void VID_fn_vApplyMovieVolume(VID_cl_Movie* po)
{
    if (!po->m_hBink)
        return;
    // Adding decibels multiplies the gains: -6, -4 and -10 make -20 dB, a tenth of full volume. A
    // sum above zero is cut in VID_fn_lVolumeAmplitude.
    const s32 lAmplitude = VID_fn_lVolumeAmplitude(po->m_fVolume + po->m_fTrim + g_fMasterVolume);
    // Sets each track, while the service pass sets only the one that plays.
    for (u32 i = 0; i < po->m_hBink->NumTracks; ++i)
        BinkSetVolume(po->m_hBink, i, lAmplitude);
}

// One pass over a movie. False means there is nothing to serve, because no file is open or the
// movie has stopped; a paused movie still returns true.
bool VID_fn_bServiceMovie(VID_cl_Movie* po)
{
    if (!po->m_hBink) {
        po->m_bFrameReady = 0;
        return false;
    }
    if (po->m_ulState != VID_C_ulStateStopped) {
        // The frame limit ends only movies that do not loop. The frame number tested was stored by
        // the previous pass, so the last frame has been decoded before the movie stops.
        if (!po->m_bLooped && po->m_ulCurrentFrame >= po->m_ulFrameLimit)
            po->m_ulState = VID_C_ulStateStopped;
    }
    if (po->m_ulState == VID_C_ulStateStopped) {
        BinkSetVolume(po->m_hBink, po->m_ulAudioTrack, 0);
        return false;
    }
    // The master volume belongs in the sum too, or every pass would undo it.
    SetTrackVolume(po, po->m_fVolume + po->m_fTrim + g_fMasterVolume);
    // A paused movie whose first frame is already done leaves here, with no frame marked as ready.
    if (!po->bNeedsFrame()) {
        po->m_bFrameReady = 0;
        return true;
    }
    if (po->m_ulCurrentFrame != 0) {
        // Decodes each frame that is due, so a late pass catches up by running several in a row.
        while (!BinkWait(po->m_hBink))
            DecodeNext(po);
    } else if (po->m_bFirstFramePending) {
        // The runtime already stands on frame 1 after an open, so it is decoded without advancing.
        // This gives a paused movie a picture.
        BinkDoFrame(po->m_hBink);
        po->m_bTextureUpdated = 0;
        po->m_bFrameReady = 1;
    }
    po->m_bFirstFramePending = 0;
    if (po->m_ulState != VID_C_ulStatePaused) {
        if (po->m_bStreaming)
            ServiceIO(po);
        u32 f = po->m_hBink->FrameNum;
        // A frame number lower than the stored one means the runtime has wrapped to the start. For
        // a movie that does not loop this counts as the end: with 99 stored, 100 frames and the
        // runtime back at 1, the stored number becomes 100 and the next pass stops the movie.
        if (f < po->m_ulCurrentFrame && !po->m_bLooped)
            f = po->m_hBink->Frames;
        po->m_ulCurrentFrame = f > po->m_hBink->FrameNum ? f : po->m_hBink->FrameNum;
    }
    const u32 ulFrames = po->m_hBink->Frames;
    // Progress is the frame over the total, 50 of 200 giving 0.25. A looping movie at its last
    // frame reports -1 instead.
    if (po->m_bLooped && po->m_ulCurrentFrame >= ulFrames)
        po->m_fProgress = -1.0f;
    else
        po->m_fProgress = f32(po->m_ulCurrentFrame) / f32(ulFrames);
    return true;
}

// Pauses are counted: only the first reaches the runtime, and each needs its own resume. After two
// pauses of a playing movie, the first resume only lowers the count.
void VID_fn_vPauseMovie(VID_cl_Movie* po)
{
    if (po->m_ulPauseCount == 0) {
        BinkPause(po->m_hBink, 1);
        po->m_ulState = VID_C_ulStatePaused;
    }
    ++po->m_ulPauseCount;
}

// Only the resume that takes the count from 1 to 0 restarts playback. With no pause held the call
// does nothing.
void VID_fn_vResumeMovie(VID_cl_Movie* po)
{
    if (po->m_ulPauseCount == 1) {
        BinkPause(po->m_hBink, 0);
        po->m_bTextureUpdated = 1;
        po->m_ulState = VID_C_ulStatePlaying;
        po->m_ulPauseCount = 0;
    } else if (po->m_ulPauseCount > 1) {
        --po->m_ulPauseCount;
    }
}

void VID_fn_vSeekMovie(VID_cl_Movie* po, f32 fFraction)
{
    if (!po->m_hBink)
        return;
    // Limits the fraction to 0 through 1; a value that is no number fails the first comparison and
    // becomes 0.
    const f32 f = fFraction > 0.0f ? (fFraction < 1.0f ? fFraction : 1.0f) : 0.0f;
    po->m_fProgress = f;
    const u32 ulFrames = po->m_hBink->Frames;
    // The end itself shows the last frame: there is none after it.
    u32 ulFrame = u32(f * f32(ulFrames)) + 1;
    if (ulFrame > ulFrames)
        ulFrame = ulFrames;
    BinkGoto(po->m_hBink, ulFrame, 0);
}

void VID_fn_vGetMovieInfo(VID_st_MovieInfo* pstOut, const VID_cl_Movie* po)
{
    if (po && po->m_hBink) {
        const HBINK h = po->m_hBink;
        pstOut->m_uwWidth = u16(h->Width);
        pstOut->m_uwHeight = u16(h->Height);
        pstOut->m_fFrameRate = f32(h->FrameRate);
        pstOut->m_fLength = f32(h->Frames) * f32(h->FrameRate);
        pstOut->m_ucA = 255;
        pstOut->m_ucB = 255;
        pstOut->m_wC = -1;
        pstOut->m_fLength2 = pstOut->m_fLength;
        return;
    }
    // Without an open movie the size is 0xFFFF and the rate and lengths are -1, values a caller
    // can tell from real ones.
    pstOut->m_uwWidth = 0xFFFF;
    pstOut->m_uwHeight = 0xFFFF;
    pstOut->m_fFrameRate = -1.0f;
    pstOut->m_fLength = -1.0f;
    pstOut->m_ucA = 255;
    pstOut->m_ucB = 255;
    pstOut->m_wC = -1;
    pstOut->m_fLength2 = -1.0f;
}

void VID_fn_vDestroyMovie(VID_cl_Movie* po)
{
    // The movie deletes itself here, so the caller's pointer must not be used afterwards.
    if (po)
        po->vDestroy(1);
}

// ---- the movie's own operations ----

void VID_cl_Movie::vDestroy(u8 bDelete)
{
    // Handles and pointers are set to null as they are released, so a second call with bDelete 0
    // finds nothing left to release.
    if (m_hBink) {
        BinkSetVolume(m_hBink, 0, 0);
        BinkClose(m_hBink);
        m_hBink = nullptr;
    }
    if (m_pstTexture) {
        TEX_fn_vReleaseTexture(m_pstTexture);
        m_pstTexture = nullptr;
    }
    // Only movies that went through an open were counted.
    if (m_poLock && !m_bPreload && g_ulCountedMovies.fetch_sub(1) == 1)
        SetLoaderMovieFlag(0);
    delete[] m_szName;
    m_szName = nullptr;
    // A null lock also keeps a second call from lowering the movie count again, because the test
    // above requires one.
    delete m_poLock;
    m_poLock = nullptr;
    if (bDelete)
        delete this;
}

void VID_cl_Movie::vCopyFrameToTexture(TEX_st_Texture* pstTexture)
{
    IDirect3DTexture9* pTexture = WritableTexture(pstTexture);
    if (!pTexture)
        return;
    D3DLOCKED_RECT stLocked = {};
    if (FAILED(pTexture->LockRect(0, &stLocked, nullptr, D3DLOCK_DISCARD)))
        return;
    // The lock discarded the old contents, so each path has to fill the texture: black when no
    // frame is ready, otherwise the whole picture, which BINKCOPYALL asks for instead of only the
    // changed parts.
    if (!m_bFrameReady || !m_hBink) {
        std::memset(stLocked.pBits, 0, size_t(pstTexture->m_uwHeight) * u32(stLocked.Pitch));
    } else {
        s32 lType = -1;
        GDRV_st_Surface* pstSurface = nullptr;
        if (TEX_fn_bGetTopSurface(pstTexture, &pstSurface)) {
            lType = BinkDX9SurfaceType(pstSurface->m_pSurface);
            // The surface came with a reference of its own, which is given back once its type is
            // known.
            GDRV_fn_vReleaseSurface(pstSurface);
        }
        BinkCopyToBuffer(m_hBink, stLocked.pBits, stLocked.Pitch, pstTexture->m_uwHeight, 0, 0,
                         u32(lType) | BINKCOPYALL);
        m_bTextureUpdated = 1;
        if (GDRV_g_poDriver)
            GDRV_g_poDriver->m_bWaitForRaster = 1;
    }
    pTexture->UnlockRect(0);
}

TEX_st_Texture* VID_cl_Movie::pGetTexture() const
{
    return m_pstTexture;
}

bool VID_cl_Movie::bNeedsFrame() const
{
    // Besides a playing movie, this accepts one whose first frame is still pending, so a movie
    // opened paused gets decoded once.
    return m_ulState == VID_C_ulStatePlaying || (m_ulCurrentFrame == 0 && m_bFirstFramePending);
}

void VID_cl_Movie::vPlay(u8 bLooped, u8)
{
    m_bLooped = bLooped;
    f32 fSound = 0.0f;
    // The engine's sound volume replaces the movie's when the call is set and succeeds; otherwise
    // the earlier volume stays.
    const auto pfnGetVolume = VID_fn_stEngineCalls().m_pfnGetSoundMovieVolume;
    if (pfnGetVolume && pfnGetVolume(&fSound))
        m_fVolume = fSound;
    m_fVolume = m_fVolume < 0.0f ? m_fVolume : 0.0f;
    VID_fn_vApplyMovieVolume(this);
    m_ulState = VID_C_ulStatePlaying;
}

void VID_cl_Movie::vStop(u8)
{
    // The runtime is not told here. The next service pass sees the state, mutes the track and
    // decodes nothing more.
    m_ulState = VID_C_ulStateStopped;
    m_bFirstFramePending = 1;
}

void VID_cl_Movie::vSetTrim(f32 fDb)
{
    m_fTrim = fDb < 0.0f ? fDb : 0.0f;
    // Applied at once instead of waiting for the next service pass.
    VID_fn_vApplyMovieVolume(this);
}

bool VID_cl_Movie::bUsesLock() const
{
    return false;
}
