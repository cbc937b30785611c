// The movie commands: pause, resume, seek, volume and the rest, made in the
// video module's memory and run on one movie or on every movie.
#include "engine/foundation/eng_language.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/vid_video_internal.h"
#include "trov/core/trov_log.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Commands live in the module's memory; a destroy with the delete flag gives
// it back.
template <class T, class... Args>
T* MakeCommand(Args&&... args)
{
    // The object is built inside memory from VID_fn_pAllocate, so it must go through vDestroy(1)
    // and not through delete. Null is passed on to Queue, which logs it.
    void* p = VID_fn_pAllocate(sizeof(T));
    return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}

// The stream of a command's key when it has a movie; null otherwise.
VID_cl_Movie* MovieOf(VID_st_VideoManager* pstManager, u32 ulKey)
{
    // A stream can be listed without a movie, before its movie arrives or when opening failed.
    // Commands that come through here then do nothing.
    VID_st_Stream* pst = VID_fn_pstFindStream(pstManager, ulKey);
    return pst ? pst->m_poMovie : nullptr;
}

// Runs fn on the movie of the key, or on every movie for all streams.
template <class Fn>
void ForMovies(VID_st_VideoManager* pstManager, u32 ulKey, Fn fn)
{
    if (ulKey == VID_C_ulAllStreams) {
        // The next link is read after fn returns, so fn must not free or unlink the stream it is
        // working on.
        for (VID_st_Stream* pst = pstManager->m_pstStreams; pst; pst = pst->m_pstNext)
            if (pst->m_poMovie)
                fn(pst->m_poMovie);
    } else if (VID_cl_Movie* po = MovieOf(pstManager, ulKey)) {
        fn(po);
    }
}

// Turns an open into a movie request once the command's turn comes. It owns its copy of the name,
// since the string passed to VID_fn_lOpenStream need not live that long.
class OpenCommand final : public VID_cl_Command {
public:
    OpenCommand(u32 ulKey, u32 ulTrack, char* szName, u32 ulFrameLimit, u8 ucB, u8 ucC, u8 ucD, u8 bPreload,
                f32 fTrim)
        : VID_cl_Command(ulKey), m_ulTrack(ulTrack), m_szName(szName), m_ulFrameLimit(ulFrameLimit), m_ucB(ucB),
          m_ucC(ucC), m_ucD(ucD), m_bPreload(bPreload), m_fTrim(fTrim)
    {
    }
    // The name is freed before the base call, because with bDelete set that call frees this object
    // and its members can no longer be touched.
    void vDestroy(u8 bDelete) override
    {
        VID_fn_vFree(m_szName);
        m_szName = nullptr;
        VID_cl_Command::vDestroy(bDelete);
    }
    bool bExecute(VID_st_VideoManager* pstManager) override
    {
        // Looked up by key at each run instead of keeping a pointer, as the stream may be gone by
        // then; the command then simply counts as done.
        VID_st_Stream* pst = VID_fn_pstFindStream(pstManager, m_ulKey);
        if (!pst)
            return true;
        if (m_szName) {
            VID_st_OpenRequest stRequest = {};
            stRequest.m_ulKey = m_ulKey;
            stRequest.m_ulTrack = m_ulTrack;
            stRequest.m_ulFrameLimit = m_ulFrameLimit;
            stRequest.m_ucB = m_ucB;
            stRequest.m_ucC = m_ucC;
            stRequest.m_ucD = m_ucD;
            stRequest.m_bPreload = m_bPreload;
            stRequest.m_fTrim = m_fTrim;
            // The request starts zeroed and its last byte is never written, so the name stays
            // terminated.
            std::strncpy(stRequest.m_szName, m_szName, sizeof stRequest.m_szName - 1);
            // The commands behind it wait for the movie.
            if (VID_fn_bRequestMovie(pstManager, &stRequest))
                return false;
            Trov::LogF(Trov::LogWarning, "VID: no loader thread for movie \"%s\"\n", m_szName);
        }
        // Reached without a name or when the request was not taken. Clearing m_bLoading makes
        // VID_fn_lGetStreamState answer failed instead of created, so a caller polling it does not
        // wait for ever.
        pst->m_bFinished = 1;
        pst->m_bLoading = 0;
        return true;
    }

private:
    u32 m_ulTrack;
    char* m_szName;
    u32 m_ulFrameLimit;
    u8 m_ucB, m_ucC, m_ucD, m_bPreload;
    f32 m_fTrim;
};

// Carries play, pause, resume and stop as one code with one byte of data, applied to one stream or
// to all of them.
class ControlCommand final : public VID_cl_Command {
public:
    ControlCommand(u32 ulKey, u32 ulCode, u8 ucValue) : VID_cl_Command(ulKey), m_ulCode(ulCode), m_ucValue(ucValue) {}
    bool bExecute(VID_st_VideoManager* pstManager) override
    {
        if (m_ulKey == VID_C_ulAllStreams) {
            // Only these three codes may go to every stream; a play code sent to all of them does
            // nothing.
            if (m_ulCode == VID_C_ulPause || m_ulCode == VID_C_ulResume || m_ulCode == VID_C_ulStop)
                for (VID_st_Stream* pst = pstManager->m_pstStreams; pst; pst = pst->m_pstNext)
                    Apply(pst);
        } else if (VID_st_Stream* pst = VID_fn_pstFindStream(pstManager, m_ulKey)) {
            Apply(pst);
        }
        return true;
    }

private:
    void Apply(VID_st_Stream* pst) const
    {
        VID_cl_Movie* po = pst->m_poMovie;
        // Stop is handled before the movie test because it must also work on a stream still
        // loading: the flags change even with no movie there, and VID_fn_bIsStreamActive then
        // answers false for it.
        if (m_ulCode == VID_C_ulStop) {
            pst->m_bFinished = 1;
            pst->m_bLoading = 0;
            if (po)
                po->vStop(m_ucValue);
            return;
        }
        if (!po)
            return;
        switch (m_ulCode) {
        case VID_C_ulPlayOnce:
        case VID_C_ulPlayLooped:
            // Both play codes share this call, and the comparison supplies the looped flag.
            po->vPlay(m_ulCode == VID_C_ulPlayLooped, m_ucValue);
            break;
        case VID_C_ulPause:
            VID_fn_vPauseMovie(po);
            break;
        case VID_C_ulResume:
            VID_fn_vResumeMovie(po);
            break;
        default:
            break;
        }
    }
    u32 m_ulCode;
    u8 m_ucValue;
};

// Reaches only movies that exist when it runs; a stream without one does not remember the volume.
class SetVolumeCommand final : public VID_cl_Command {
public:
    SetVolumeCommand(u32 ulKey, f32 fDb) : VID_cl_Command(ulKey), m_fDb(fDb) {}
    bool bExecute(VID_st_VideoManager* pstManager) override
    {
        ForMovies(pstManager, m_ulKey, [this](VID_cl_Movie* po) {
            // Volumes are in decibels and capped at 0: -12 stays -12, while +6 becomes 0.
            po->m_fVolume = m_fDb < 0.0f ? m_fDb : 0.0f;
            VID_fn_vApplyMovieVolume(po);
        });
        return true;
    }

private:
    f32 m_fDb;
};

// Unlike the volume, the trim is handed to the movie without a cap.
class SetTrimCommand final : public VID_cl_Command {
public:
    SetTrimCommand(u32 ulKey, f32 fDb) : VID_cl_Command(ulKey), m_fDb(fDb) {}
    bool bExecute(VID_st_VideoManager* pstManager) override
    {
        ForMovies(pstManager, m_ulKey, [this](VID_cl_Movie* po) { po->vSetTrim(m_fDb); });
        return true;
    }

private:
    f32 m_fDb;
};

class SetMasterVolumeCommand final : public VID_cl_Command {
public:
    explicit SetMasterVolumeCommand(f32 fDb) : VID_cl_Command(VID_C_ulNoStream), m_fDb(fDb) {}
    bool bExecute(VID_st_VideoManager* pstManager) override
    {
        // The new master value is stored before the movies' volumes are applied again, so that it
        // is in place for that pass. The volume kept in each movie is not changed here.
        VID_fn_vSetMasterVolumeValue(m_fDb);
        ForMovies(pstManager, VID_C_ulAllStreams, [](VID_cl_Movie* po) { VID_fn_vApplyMovieVolume(po); });
        return true;
    }

private:
    f32 m_fDb;
};

// Looks up a single stream, so the key for all streams is not spread over the list as it is for
// volume and trim. The fraction is passed on unchecked.
class SeekCommand final : public VID_cl_Command {
public:
    SeekCommand(u32 ulKey, f32 fFraction) : VID_cl_Command(ulKey), m_fFraction(fFraction) {}
    bool bExecute(VID_st_VideoManager* pstManager) override
    {
        if (VID_cl_Movie* po = MovieOf(pstManager, m_ulKey))
            VID_fn_vSeekMovie(po, m_fFraction);
        return true;
    }

private:
    f32 m_fFraction;
};

// Owns one material reference from its making until bExecute hands it to the stream. If the stream
// is gone, or the command is destroyed without running, vDestroy gives the reference back.
class AttachCommand final : public VID_cl_Command {
public:
    AttachCommand(u32 ulKey, MAT_st_Material* pstMaterial, u8 ucSlot, u8 ucLayer)
        : VID_cl_Command(ulKey), m_pstMaterial(pstMaterial), m_ucSlot(ucSlot), m_ucLayer(ucLayer)
    {
    }
    void vDestroy(u8 bDelete) override
    {
        ReleaseMaterial(m_pstMaterial);
        m_pstMaterial = nullptr;
        VID_cl_Command::vDestroy(bDelete);
    }
    bool bExecute(VID_st_VideoManager* pstManager) override
    {
        VID_st_Stream* pst = VID_fn_pstFindStream(pstManager, m_ulKey);
        if (!pst)
            return true;
        // A stream attached again lets its earlier material go.
        ReleaseMaterial(pst->m_pstMaterial);
        // The reference moves with the pointer, and the command's own pointer is cleared so that
        // vDestroy does not release it a second time. Attaching the same material again works,
        // since the command's reference outlasts the release of the stream's old one.
        pst->m_pstMaterial = m_pstMaterial;
        m_pstMaterial = nullptr;
        pst->m_ucTextureSlot = m_ucSlot;
        pst->m_ucLayer = m_ucLayer;
        // The command only records the material, slot and layer; this flag marks the attaching
        // itself as still to be done.
        pst->m_bAttachPending = 1;
        return true;
    }

    // Static so that VID_fn_vAttachStream can also use it when no command could be made. The
    // function pointer is read once, so the one tested is the one called.
    static void ReleaseMaterial(MAT_st_Material* pstMaterial)
    {
        const auto pfnRelease = VID_fn_stEngineCalls().m_pfnReleaseMaterial;
        if (pstMaterial && pfnRelease)
            pfnRelease(pstMaterial);
    }

private:
    MAT_st_Material* m_pstMaterial;
    u8 m_ucSlot;
    u8 m_ucLayer;
};

// Takes ownership of the command, null included. Each caller already holds the section, which
// guards the list while it is walked.
void Queue(VID_cl_Command* poCommand)
{
    VID_st_VideoManager* pstManager = VID_fn_pstGetVideoManager();
    if (!poCommand) {
        // MakeCommand answered null: the module's memory is used up.
        Trov::LogF(Trov::LogError, "VID: no memory for a movie command; it is not carried out\n");
        return;
    }
    if (!pstManager) {
        // Destroyed with the delete flag, so a name or material reference it carries is given back
        // too.
        poCommand->vDestroy(1);
        return;
    }
    // Walking the links themselves lets an empty list and a filled one end in the same store.
    // Appending at the tail keeps an open ahead of the play or attach queued after it.
    VID_cl_Command** pp = &pstManager->m_poCommands;
    while (*pp)
        pp = &(*pp)->m_poNext;
    *pp = poCommand;
}

}  // namespace

// The destructor is called by hand to match the placement new in MakeCommand, then the memory goes
// back to the module. With bDelete 0 the object itself stays; in either case a derived class has
// released what it owned first.
void VID_cl_Command::vDestroy(u8 bDelete)
{
    if (bDelete) {
        this->~VID_cl_Command();
        VID_fn_vFree(this);
    }
}

// The numbers do not run in step: language 4 takes track 2 and language 6 takes track 3. Languages
// not listed, 2 among them, share track 0.
u32 VID_fn_ulLanguageTrack(u32 ulLanguage)
{
    switch (ulLanguage) {
    case 1:
        return 1;
    case 3:
        return 4;
    case 4:
        return 2;
    case 5:
        return 5;
    case 6:
        return 3;
    default:
        return 0;
    }
}

// Answers a key at once, or -1; the movie itself comes later through the queued command. Until
// then the stream is listed as loading, so other commands can already be queued for its key.
s32 VID_fn_lOpenStream(const char* szName, u32 ulFrameLimit, u8 ucB, u8 ucC, u8 ucD, u8 bPreload, f32 fTrim)
{
    // A name exactly as long as the array is refused as well, since the terminator needs a byte.
    // Testing this first means nothing has to be undone.
    if (szName && std::strlen(szName) >= sizeof(VID_st_OpenRequest::m_szName)) {
        Trov::LogF(Trov::LogWarning, "VID: movie name of %zu characters refused (at most %zu)\n", std::strlen(szName),
                   sizeof(VID_st_OpenRequest::m_szName) - 1);
        return -1;
    }
    const u32 ulTrack = VID_fn_ulLanguageTrack(ENG_fn_ulGetLanguageId());
    Lock lock(VID_fn_oGetSection());
    VID_st_VideoManager* pstManager = VID_fn_pstGetVideoManager();
    if (!pstManager)
        return -1;
    VID_st_Stream* pst = static_cast<VID_st_Stream*>(VID_fn_pAllocate(sizeof(VID_st_Stream)));
    if (!pst)
        return -1;
    *pst = {};
    pst->m_ulKey = pstManager->m_ulNextKey;
    pst->m_bAttachPending = 1;
    pst->m_bLoading = 1;
    // Slot and layer stay at 255 until an AttachCommand writes the real ones.
    pst->m_ucTextureSlot = 255;
    pst->m_ucLayer = 255;
    // ppTail is left on the link that receives the stream, so the failure path below can cut it
    // off again. That works because the section is held throughout and nobody else can append
    // behind it.
    VID_st_Stream** ppTail = &pstManager->m_pstStreams;
    while (*ppTail)
        ppTail = &(*ppTail)->m_pstNext;
    *ppTail = pst;
    if (GDRV_g_poDriver)
        GDRV_g_poDriver->vAddDeviceListener(pst, &VID_fn_vStreamDeviceRelease, &VID_fn_vStreamDeviceRestore);

    char* szCopy = nullptr;
    if (szName) {
        const size_t n = std::strlen(szName);
        szCopy = static_cast<char*>(VID_fn_pAllocate(n + 1));
        if (szCopy)
            std::memcpy(szCopy, szName, n + 1);
    }
    // A null name is allowed and gives a stream that finishes without a movie. A name that could
    // not be copied is a failure instead, so the two cases are told apart here.
    OpenCommand* poCommand = (!szName || szCopy)
                                 ? MakeCommand<OpenCommand>(pst->m_ulKey, ulTrack, szCopy, ulFrameLimit, ucB, ucC,
                                                            ucD, bPreload, fTrim)
                                 : nullptr;
    if (!poCommand) {
        // Nothing may stay listed, loading for ever under a key that the next
        // open hands out again.
        VID_fn_vFree(szCopy);
        *ppTail = nullptr;
        VID_fn_vFreeStream(pst);
        return -1;
    }
    Queue(poCommand);
    const u32 ulKey = pst->m_ulKey;
    // The key moves on only after success. The mask wraps 0x7FFFFFFF to 0, so a key is never
    // negative as an s32 and cannot be mistaken for the -1 of a failure.
    pstManager->m_ulNextKey = (ulKey + 1) & 0x7FFFFFFF;
    return s32(ulKey);
}

// Takes a material reference first and then queues the command that carries it; a caller's own
// reference is left alone. The stream need not exist yet when this is called, as the key is looked
// up only when the command runs.
void VID_fn_vAttachStream(MAT_st_Material* pstMaterial, u32 ulKey, u8 ucSlot, u8 ucLayer)
{
    // Read once: the calls may be set again between the check and the call.
    const auto pfnAddReference = VID_fn_stEngineCalls().m_pfnAddMaterialReference;
    if (!pstMaterial || !pfnAddReference)
        return;
    Lock lock(VID_fn_oGetSection());
    if (!VID_fn_pstGetVideoManager())
        return;
    // The command holds the reference until the stream takes it.
    if (!pfnAddReference(pstMaterial))
        return;
    AttachCommand* po = MakeCommand<AttachCommand>(ulKey, pstMaterial, ucSlot, ucLayer);
    if (!po) {
        // No command exists to give the reference back, so it is done here.
        AttachCommand::ReleaseMaterial(pstMaterial);
        return;
    }
    Queue(po);
}

void VID_fn_vQueueControl(u32 ulKey, u32 ulCode, u8 ucValue)
{
    Lock lock(VID_fn_oGetSection());
    // The manager is asked for before the command is made, so without one nothing is allocated and
    // the call is silently dropped.
    if (VID_fn_pstGetVideoManager())
        Queue(MakeCommand<ControlCommand>(ulKey, ulCode, ucValue));
}

namespace {

// Serves the command types built from a key and one number. The change takes effect when the queue
// is run, not when this returns.
template <class T>
void QueueValue(u32 ulKey, f32 f)
{
    Lock lock(VID_fn_oGetSection());
    if (VID_fn_pstGetVideoManager())
        Queue(MakeCommand<T>(ulKey, f));
}

// The stream of a key under the section, for the queries.
template <class Fn>
auto Query(u32 ulKey, Fn fn)
{
    Lock lock(VID_fn_oGetSection());
    // fn runs with the section held, so it should return plain values: a stream or movie pointer
    // passed out would lose that protection. Queries see the state as it is now, without commands
    // still waiting in the queue.
    return fn(VID_fn_pstFindStream(VID_fn_pstGetVideoManager(), ulKey));
}

}  // namespace

void VID_fn_vPlayStream(u32 ulKey, u8 bLooped, u8 ucValue)
{
    VID_fn_vQueueControl(ulKey, bLooped ? VID_C_ulPlayLooped : VID_C_ulPlayOnce, ucValue);
}

void VID_fn_vPauseStream(u32 ulKey)
{
    VID_fn_vQueueControl(ulKey, VID_C_ulPause, 0);
}

void VID_fn_vResumeStream(u32 ulKey)
{
    VID_fn_vQueueControl(ulKey, VID_C_ulResume, 0);
}

void VID_fn_vStopStream(u32 ulKey, u8 ucValue)
{
    VID_fn_vQueueControl(ulKey, VID_C_ulStop, ucValue);
}

void VID_fn_vStopAllStreams()
{
    VID_fn_vQueueControl(VID_C_ulAllStreams, VID_C_ulStop, 0);
}

void VID_fn_vSetStreamVolume(u32 ulKey, f32 fDb)
{
    QueueValue<SetVolumeCommand>(ulKey, fDb);
}

void VID_fn_vSetStreamTrim(u32 ulKey, f32 fDb)
{
    QueueValue<SetTrimCommand>(ulKey, fDb);
}

void VID_fn_vSeekStream(u32 ulKey, f32 fFraction)
{
    QueueValue<SeekCommand>(ulKey, fFraction);
}

// Makes its command directly because SetMasterVolumeCommand takes no key and so does not fit
// QueueValue.
void VID_fn_vSetMasterVolume(f32 fDb)
{
    Lock lock(VID_fn_oGetSection());
    if (VID_fn_pstGetVideoManager())
        Queue(MakeCommand<SetMasterVolumeCommand>(fDb));
}

// A stream still loading counts as active, so this is true right after a successful open. Once
// there is a movie, only playing and paused count.
bool VID_fn_bIsStreamActive(u32 ulKey)
{
    return Query(ulKey, [](const VID_st_Stream* pst) {
        if (!pst)
            return false;
        if (!pst->m_poMovie)
            return pst->m_bLoading != 0;
        return pst->m_poMovie->m_ulState == VID_C_ulStatePlaying || pst->m_poMovie->m_ulState == VID_C_ulStatePaused;
    });
}

bool VID_fn_bIsStreamOpen(u32 ulKey)
{
    return Query(ulKey, [](const VID_st_Stream* pst) { return pst && pst->m_poMovie; });
}

s32 VID_fn_lGetStreamState(u32 ulKey)
{
    return Query(ulKey, [](const VID_st_Stream* pst) {
        if (pst && pst->m_poMovie)
            return s32(pst->m_poMovie->m_ulState);
        // A stream that lost its movie (it failed or was stopped while
        // loading) is as good as gone.
        return pst && pst->m_bLoading ? s32(VID_C_ulStateCreated) : s32(VID_C_ulStateFailed);
    });
}

f32 VID_fn_fGetStreamProgress(u32 ulKey)
{
    // -1 stands for no stream or no movie.
    return Query(ulKey, [](const VID_st_Stream* pst) { return pst && pst->m_poMovie ? pst->m_poMovie->m_fProgress : -1.0f; });
}

s32 VID_fn_lGetStreamFrame(u32 ulKey)
{
    return Query(ulKey, [](const VID_st_Stream* pst) {
        const VID_cl_Movie* po = pst ? pst->m_poMovie : nullptr;
        // A progress of -1 means there is no position to report, so the frame number is withheld
        // as well.
        return po && po->m_fProgress != -1.0f ? s32(po->m_ulCurrentFrame) : -1;
    });
}

// The output is left untouched when the key has no stream, so a caller should fill it beforehand.
// For a stream without a movie, VID_fn_vGetMovieInfo is given null.
void VID_fn_vGetStreamInfo(u32 ulKey, VID_st_MovieInfo* pstOut)
{
    if (!pstOut)
        return;
    Query(ulKey, [pstOut](const VID_st_Stream* pst) {
        if (pst)
            VID_fn_vGetMovieInfo(pstOut, pst->m_poMovie);
        return 0;
    });
}

// The exclusive AI mode holds every movie while it runs and lets them go on
// after; pauses count, so a movie the scripts paused stays paused.

void VID_fn_vPauseAllStreams()
{
    // The streams are walked when the command runs, so one opened in the meantime is included,
    // while one that has no movie at that moment is passed over.
    VID_fn_vQueueControl(VID_C_ulAllStreams, VID_C_ulPause, 0);
}

void VID_fn_vResumeAllStreams()
{
    VID_fn_vQueueControl(VID_C_ulAllStreams, VID_C_ulResume, 0);
}
