// The video manager: its service and loader threads, the streams it holds,
// and the movies the loader opens once the disk is the movies'.
#include "engine/foundation/sav_registry.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/vid_video_internal.h"
#include "trov/core/trov_log.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace {

// Create sets this before the service thread starts, and destroy clears it under the section once
// both threads are joined.
VID_st_VideoManager* g_pstManager = nullptr;
u8 g_ucDecoderThreadOption = 1;
VID_tdpfn_pAllocate g_pfnAllocate = nullptr;

constexpr u32 kServiceSleepMs = 5;

// The stop flag is read only between passes, so a pass under way always completes. The sleep
// follows the pass, which makes the real period 5 ms plus the time the pass took.
void ServiceThread(void* pArg)
{
    VID_st_ThreadRecord* pstRecord = static_cast<VID_st_ThreadRecord*>(pArg);
    while (!pstRecord->m_ulStop.load()) {
        VID_fn_vServiceStreams(pstRecord->m_pstOwner);
        pstRecord->m_oThread.vSleep(kServiceSleepMs);
    }
    pstRecord->m_ulEnded.store(1);
}

// Opens the requested movie once the disk is the movies' and hands it to its
// stream, if the stream is still there.
void LoaderThread(void* pArg)
{
    VID_st_ThreadRecord* pstRecord = static_cast<VID_st_ThreadRecord*>(pArg);
    VID_st_VideoManager* pstManager = pstRecord->m_pstOwner;
    // A reference is enough: VID_fn_bRequestMovie refuses to overwrite the request while
    // m_pstLoaderThread is set, and that pointer is cleared only after this thread has been
    // joined.
    const VID_st_OpenRequest& stRequest = pstManager->m_stRequest;
    const auto Stopped = [&] { return pstRecord->m_ulStop.load() || pstManager->m_ulStopping.load(); };
    if (!Stopped()) {
        // The service pass copies a forced 1 or 2 into m_ulIOState. Forcing 1 asks the world
        // loader to finish without slices, and the loop below waits until that loader answers with
        // 2; a stop or a flush ends the wait as well.
        pstManager->m_ulForcedIOState.store(VID_C_ulLoadingFull);
        while (pstManager->m_ulIOState.load() != VID_C_ulLoadingDone && !Stopped())
            pstRecord->m_oThread.vSleep(kServiceSleepMs);
    }
    // From here the passes publish 2, which keeps the disk with the movies while the file opens.
    // The 0 stored at the end gives the choice back to what the streams wish.
    pstManager->m_ulForcedIOState.store(VID_C_ulLoadingDone);
    VID_cl_Movie* poMovie = VID_fn_poCreateMovie();
    // A manager that empties itself wants no new movie: the stream goes with it.
    if (poMovie && !Stopped())
        VID_fn_vOpenMovie(poMovie, stRequest.m_ulKey, stRequest.m_szName, stRequest.m_ulTrack,
                          stRequest.m_ulFrameLimit, stRequest.m_ucB, stRequest.m_ucD, stRequest.m_bPreload,
                          stRequest.m_fTrim);
    {
        // The service pass may unlink streams meanwhile: the lookup and the
        // writes to the stream hold the section.
        std::lock_guard<std::recursive_mutex> lock(VID_fn_oGetSection());
        VID_st_Stream* pstStream = VID_fn_pstFindStream(pstManager, stRequest.m_ulKey);
        // Under one hold of the section the stream either takes ownership of the movie or the
        // movie is destroyed here: it did not open, or its stream went away during the load.
        if (poMovie && poMovie->m_bOpened && pstStream) {
            pstStream->m_poMovie = poMovie;
        } else {
            VID_fn_vDestroyMovie(poMovie);
            if (pstStream)
                pstStream->m_bFinished = 1;
        }
        // m_bLoading is what keeps a stream without a movie on the list. Once it is 0, the next
        // pass retires a stream whose open failed and starts servicing one that got its movie.
        if (pstStream)
            pstStream->m_bLoading = 0;
        // Ended in the same section as the hand-over: the pass that first
        // sees the movie also sees its thread done, so what waits behind the
        // open runs at the next pass on any machine, not a pass or more
        // later when this thread is slow to be scheduled again.
        pstManager->m_ulForcedIOState.store(0);
        // The pass and the flush read this flag under the section, so they see 1 only after this
        // thread has let the section go. That is why they can join it while holding the section
        // without a deadlock.
        pstRecord->m_ulEnded.store(1);
    }
}

// Null when either the record or the thread cannot be made. The owner is filled in before the
// start because the thread reads it at once, and the record must live until DestroyThread has
// joined.
VID_st_ThreadRecord* StartThread(VID_st_VideoManager* pstManager, void (*pfnEntry)(void*), const char* szName)
{
    VID_st_ThreadRecord* pstRecord = new (std::nothrow) VID_st_ThreadRecord();
    if (!pstRecord)
        return nullptr;
    pstRecord->m_pstOwner = pstManager;
    if (!pstRecord->m_oThread.bStart(pfnEntry, pstRecord, szName)) {
        Trov::LogF(Trov::LogError, "VID: the %s thread cannot start (%s)\n", szName,
                   pstRecord->m_oThread.szGetStartError());
        delete pstRecord;
        return nullptr;
    }
    return pstRecord;
}

// Joins the thread (it has ended or been told to) and frees its record.
void DestroyThread(VID_st_ThreadRecord*& pstRecord)
{
    if (!pstRecord)
        return;
    pstRecord->m_oThread.vJoin();
    delete pstRecord;
    // This is the manager's own field: a null m_pstLoaderThread is what lets queued commands run
    // and another movie be requested.
    pstRecord = nullptr;
}

// Runs on the main thread with the section held, since freeing a stream touches device objects.
// Each entry is unlinked before it is freed, because its next pointer goes with it. Commands still
// queued are destroyed without being executed.
void FreeLists(VID_st_VideoManager* pstManager)
{
    VID_fn_vFreeRetiredStreams(pstManager);
    while (VID_st_Stream* pstStream = pstManager->m_pstStreams) {
        pstManager->m_pstStreams = pstStream->m_pstNext;
        VID_fn_vFreeStream(pstStream);
    }
    while (VID_cl_Command* poCommand = pstManager->m_poCommands) {
        pstManager->m_poCommands = poCommand->m_poNext;
        poCommand->vDestroy(1);
    }
}

}  // namespace

std::recursive_mutex& VID_fn_oGetSection()
{
    // Recursive, so that a thread already inside, such as the service pass while it executes a
    // command, can enter again.
    static std::recursive_mutex s_oSection;
    return s_oSection;
}

u8 VID_fn_ucGetDecoderThreadOption()
{
    return g_ucDecoderThreadOption;
}

void* VID_fn_pAllocate(std::size_t size)
{
    return g_pfnAllocate ? g_pfnAllocate(size) : std::malloc(size);
}

void VID_fn_vFree(void* p)
{
    std::free(p);
}

// VID_fn_vFree hands every block to std::free whichever allocator made it, so a replacement must
// return null or memory that came from malloc. Passing null brings malloc back.
void VID_fn_vSetAllocator(VID_tdpfn_pAllocate pfnAllocate)
{
    g_pfnAllocate = pfnAllocate;
}

VID_st_VideoManager* VID_fn_pstGetVideoManager()
{
    return g_pstManager;
}

VID_st_VideoManager* VID_fn_pstCreateVideoManager(u32 ulDecoderThreads)
{
    // A second call returns the existing manager and ignores its ulDecoderThreads.
    if (g_pstManager)
        return g_pstManager;
    VID_st_VideoManager* pstManager = new (std::nothrow) VID_st_VideoManager();
    if (!pstManager)
        return nullptr;
    pstManager->m_ulDecoderThreads = ulDecoderThreads;
    VID_fn_vInitMovieRuntime();
    g_pstManager = pstManager;
    VID_fn_vInitVideoManager(pstManager);
    return pstManager;
}

// The lists are reset without being freed, so the manager must be new or already emptied. The
// service thread is left alone, and a repeated call does not start a second one.
void VID_fn_vInitVideoManager(VID_st_VideoManager* pstManager)
{
    pstManager->m_poCommands = nullptr;
    pstManager->m_pstStreams = nullptr;
    pstManager->m_ulIOState = 0;
    pstManager->m_ulForcedIOState = 0;
    pstManager->m_ulStopping = 0;
    pstManager->m_ulNextKey = 0;
    g_ucDecoderThreadOption = u8(SAV_fn_lGetEngineSetting("CreateVideoDecoderThread", 1, 0, 1, false));
    if (g_ucDecoderThreadOption && !pstManager->m_pstServiceThread) {
        pstManager->m_pstServiceThread = StartThread(pstManager, &ServiceThread, "VideoService");
        // Without it the frame decodes the movies, as with the thread switched off.
        if (!pstManager->m_pstServiceThread) {
            g_ucDecoderThreadOption = 0;
            Trov::Log(Trov::LogError, "VID: movies are decoded by the frame instead\n");
        }
    }
}

bool VID_fn_bRequestMovie(VID_st_VideoManager* pstManager, const VID_st_OpenRequest* pstRequest)
{
    // One movie loads at a time. The caller gets false while a loader record exists, even if that
    // thread has ended but was not joined yet.
    if (pstManager->m_pstLoaderThread)
        return false;
    pstManager->m_stRequest = *pstRequest;
    pstManager->m_stRequest.m_szName[sizeof pstManager->m_stRequest.m_szName - 1] = 0;
    pstManager->m_pstLoaderThread = StartThread(pstManager, &LoaderThread, "MovieLoader");
    return pstManager->m_pstLoaderThread != nullptr;
}

VID_st_Stream* VID_fn_pstFindStream(VID_st_VideoManager* pstManager, u32 ulKey)
{
    for (VID_st_Stream* pst = pstManager ? pstManager->m_pstStreams : nullptr; pst; pst = pst->m_pstNext)
        if (pst->m_ulKey == ulKey)
            return pst;
    return nullptr;
}

// The caller must have unlinked the stream already, because its memory is gone on return. The
// listener is removed first so the driver cannot call back into a freed stream, and the release
// step then runs by hand while the material reference is still held.
void VID_fn_vFreeStream(VID_st_Stream* pstStream)
{
    if (GDRV_g_poDriver)
        GDRV_g_poDriver->vRemoveDeviceListener(pstStream, &VID_fn_vStreamDeviceRelease, &VID_fn_vStreamDeviceRestore);
    VID_fn_vStreamDeviceRelease(pstStream);
    if (pstStream->m_pstMaterial) {
        const auto pfnRelease = VID_fn_stEngineCalls().m_pfnReleaseMaterial;
        if (pfnRelease)
            pfnRelease(pstStream->m_pstMaterial);
        pstStream->m_pstMaterial = nullptr;
    }
    VID_fn_vDestroyMovie(pstStream->m_poMovie);
    pstStream->m_poMovie = nullptr;
    pstStream->m_ulKey = VID_C_ulNoStream;
    VID_fn_vFree(pstStream);
}

void VID_fn_vFreeRetiredStreams(VID_st_VideoManager* pstManager)
{
    while (VID_st_Stream* pstStream = pstManager->m_pstRetired) {
        pstManager->m_pstRetired = pstStream->m_pstNext;
        VID_fn_vFreeStream(pstStream);
    }
}

bool VID_fn_bRunStreamCommands(VID_st_VideoManager* pstManager)
{
    while (VID_cl_Command* poCommand = pstManager->m_poCommands) {
        const bool bGoOn = poCommand->bExecute(pstManager);
        // The next pointer is read after the command ran, so a command linked behind it during
        // execution is not lost. A command that returns false is removed too; only those behind it
        // wait for a later pass.
        pstManager->m_poCommands = poCommand->m_poNext;
        poCommand->vDestroy(1);
        if (!bGoOn)
            return false;
    }
    return true;
}

void VID_fn_vServiceStreams(VID_st_VideoManager* pstManager)
{
    std::lock_guard<std::recursive_mutex> lock(VID_fn_oGetSection());
    // Commands wait as long as a loader record exists. The pass that finds the loader ended only
    // joins it, and the following pass resumes the queue.
    if (!pstManager->m_pstLoaderThread)
        VID_fn_bRunStreamCommands(pstManager);
    else if (pstManager->m_pstLoaderThread->m_ulEnded.load())
        DestroyThread(pstManager->m_pstLoaderThread);

    // Collects what the movies want of the disk. A waiting movie gives 1; once the world loader
    // has set 2, the next pass grants the disk and gives 2; later passes give 3 while the movie
    // stays granted or reading. A movie still waiting outranks a reading one in either list order.
    u32 ulWish = 0;
    for (VID_st_Stream** ppst = &pstManager->m_pstStreams; *ppst;) {
        VID_st_Stream* pst = *ppst;
        VID_cl_Movie* po = pst->m_poMovie;
        // A movie that is over, a finished stream or one without a movie moves to the retired list
        // unless it is loading. It is not freed here, since this may be the service thread and
        // device objects belong to the main thread.
        if (!po || !VID_fn_bServiceMovie(po) || pst->m_bFinished) {
            if (!pst->m_bLoading) {
                *ppst = pst->m_pstNext;
                pst->m_pstNext = pstManager->m_pstRetired;
                pstManager->m_pstRetired = pst;
                // ppst already leads to the following stream after the unlink; advancing as well
                // would skip one.
                continue;
            }
        } else if ((po->m_ulState == VID_C_ulStatePlaying || po->m_ulState == VID_C_ulStatePaused) &&
                   po->m_bStreaming) {
            if (po->m_ulIOState == VID_C_ulMovieIOWaiting) {
                ulWish = VID_C_ulLoadingFull;
                if (pstManager->m_ulIOState.load() == VID_C_ulLoadingDone) {
                    po->m_ulIOState = VID_C_ulMovieIOGranted;
                    ulWish = VID_C_ulLoadingDone;
                }
            } else if ((po->m_ulIOState == VID_C_ulMovieIOGranted || po->m_ulIOState == VID_C_ulMovieIOReading) &&
                       !ulWish) {
                ulWish = VID_C_ulLoadingMovieReads;
            }
        }
        ppst = &pst->m_pstNext;
    }
    // The loader thread's forced 1 or 2 overrides the movies' wish, and 0 lets the wish through.
    const u32 ulForced = pstManager->m_ulForcedIOState.load();
    pstManager->m_ulIOState.store(ulForced == 1 || ulForced == 2 ? ulForced : ulWish);
}

void VID_fn_vStopMovieThreads(VID_st_VideoManager* pstManager)
{
    {
        std::lock_guard<std::recursive_mutex> lock(VID_fn_oGetSection());
        if (pstManager->m_pstServiceThread)
            pstManager->m_pstServiceThread->m_ulStop.store(1);
        if (pstManager->m_pstLoaderThread)
            pstManager->m_pstLoaderThread->m_ulStop.store(1);
    }
    // Outside the section: the threads take it on their way out.
    DestroyThread(pstManager->m_pstServiceThread);
    // Joined second: a service pass also joins an ended loader, and with the service thread gone
    // the two cannot meet on the same record.
    DestroyThread(pstManager->m_pstLoaderThread);
}

void VID_fn_vFlushVideoManager()
{
    VID_st_VideoManager* pstManager = g_pstManager;
    if (!pstManager)
        return;
    // Makes the loader leave its wait for the disk and skip an open it has not begun; an open
    // already running is waited for.
    pstManager->m_ulStopping.store(1);
    // The loading movie finishes first (it writes its stream); the section
    // is not held while waiting, so its last step can take it.
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> lock(VID_fn_oGetSection());
            // Either a service pass or this loop may join the loader. The loop must be able to do
            // it alone, because without the service thread no pass runs while the main thread
            // waits here.
            if (pstManager->m_pstLoaderThread && pstManager->m_pstLoaderThread->m_ulEnded.load())
                DestroyThread(pstManager->m_pstLoaderThread);
            if (!pstManager->m_pstLoaderThread)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
        std::lock_guard<std::recursive_mutex> lock(VID_fn_oGetSection());
        FreeLists(pstManager);
    }
    pstManager->m_ulStopping.store(0);
}

void VID_fn_vDestroyVideoManager()
{
    VID_st_VideoManager* pstManager = g_pstManager;
    if (!pstManager)
        return;
    VID_fn_vFlushVideoManager();
    VID_fn_vStopMovieThreads(pstManager);
    {
        // The service thread's last pass may have retired streams.
        std::lock_guard<std::recursive_mutex> lock(VID_fn_oGetSection());
        FreeLists(pstManager);
        g_pstManager = nullptr;
    }
    // Reached only after both threads are joined, since each holds a pointer to the manager
    // through its record.
    delete pstManager;
}
