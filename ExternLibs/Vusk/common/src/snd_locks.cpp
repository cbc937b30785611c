#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_string.h"

#include "platform/win32/win32_process.h"
#include "trov/core/trov_thread.h"

#include <atomic>
#include <new>

namespace {

HANDLE g_hMutexSnd = nullptr;
HANDLE g_hMutexTool = nullptr;
u32 g_ulLockInitialised = 0;
CThreadSndInformer* g_pSndInformer = nullptr;
CThreadToolInformer* g_pToolInformer = nullptr;

// Enters held by this thread: [0] tool, [1] sound, and the mutex they were
// taken on. The mutex itself is taken once, by the outermost enter: an enter
// of a lock the thread already holds only counts, which keeps the handle
// copies and the calls the engine makes inside its own lock cheap. A lock
// made anew since (another mutex) is not held by these counts.
thread_local u32 t_aulDepth[2] = {};
thread_local HANDLE t_ahHeld[2] = {};
// Waits for the sound lock made by a thread holding the tool lock: the sound
// task takes the tool lock inside the sound lock, so each such wait can
// deadlock against it.
std::atomic<u32> g_ulLockOrderFaults{0};

struct LockKind {
    HANDLE* m_phMutex;
    const char* m_szNullText;
    CThreadInformer* (*m_pfnInformer)();
    u32 m_ulSlot;
};

const LockKind kSound = {&g_hMutexSnd, "g_hMutexSnd is NULL; maybe VUSK is currenlty not initialized.",
                         [] { return static_cast<CThreadInformer*>(SND_fn_pGetThreadSndInformer()); }, 1};
const LockKind kTool = {&g_hMutexTool, "g_hMutexTool is NULL; maybe VUSK is currenlty not initialized.",
                        [] { return static_cast<CThreadInformer*>(SND_fn_pGetThreadToolInformer()); }, 0};

template <class T>
T* MakeInformer(T*& rpInformer)
{
    if (!rpInformer)
        if (void* p = Alloc(sizeof(T), alignof(T), 0, 0, 0, "_NO_TAG_", 0, __FILE__, __LINE__))
            rpInformer = new (p) T();
    return rpInformer;
}

void ReportWaitProblem(const LockKind& kind)
{
    sndCString message;
    if (const CThreadInformer* pInformer = kind.m_pfnInformer())
        pInformer->GetLastCriticalSectionOwnerMessage(message);
    SND_fn_vDisplayErrorEx(2, message.c_str(), SND_C_ulErrorLevelError);
}

// Steps 1 and 2 of every enter: false (reported) when the lock does not exist.
bool PrepareEnter(const LockKind& kind)
{
    if (!g_ulLockInitialised)
        SND_fn_vInitThreadSnd();
    if (*kind.m_phMutex)
        return true;
    SND_fn_vDisplayErrorEx(31, kind.m_szNullText, SND_C_ulErrorLevelError);
    return false;
}

// Whether this thread's enters hold the lock's present mutex.
bool HeldHere(const LockKind& kind)
{
    return t_aulDepth[kind.m_ulSlot] > 0 && t_ahHeld[kind.m_ulSlot] == *kind.m_phMutex;
}

// The outermost enter of this thread has the mutex.
void Taken(const LockKind& kind)
{
    t_ahHeld[kind.m_ulSlot] = *kind.m_phMutex;
    t_aulDepth[kind.m_ulSlot] = 1;
}

void Enter(const LockKind& kind)
{
    if (!PrepareEnter(kind))
        return;
    if (HeldHere(kind)) {
        ++t_aulDepth[kind.m_ulSlot];
        return;
    }
    if (kind.m_ulSlot == kSound.m_ulSlot && HeldHere(kTool))
        g_ulLockOrderFaults.fetch_add(1, std::memory_order_relaxed);
    const DWORD ulResult = WaitForSingleObject(*kind.m_phMutex, INFINITE);
    if (ulResult != WAIT_OBJECT_0) {
        ReportWaitProblem(kind);
        // An abandoned mutex is held once already; only a failed wait waits
        // again.
        if (ulResult != WAIT_ABANDONED && WaitForSingleObject(*kind.m_phMutex, INFINITE) == WAIT_FAILED)
            return;  // no mutex behind the handle: nothing held, nothing to count
    }
    Taken(kind);
}

void Quit(const LockKind& kind)
{
    if (!*kind.m_phMutex)
        return;
    if (HeldHere(kind) && t_aulDepth[kind.m_ulSlot] > 1) {
        --t_aulDepth[kind.m_ulSlot];
        return;
    }
    // The outermost quit gives the mutex back; by a thread that does not
    // hold it, the release fails and nothing changes.
    if (ReleaseMutex(*kind.m_phMutex) && HeldHere(kind))
        t_aulDepth[kind.m_ulSlot] = 0;
}

}  // namespace

void CThreadInformer::SetLastCriticalSectionOwner(const char* szFile, s32 lLine)
{
    ulThreadId = SND_GetCurrentThreadId();
    file = szFile;
    line = lLine;
}

void CThreadInformer::GetLastCriticalSectionOwnerMessage(sndCString& rMessage) const
{
    if (line == -1)
        rMessage = "";
    else
        rMessage.Format("Last call by thread %x (line %d of %s)", ulThreadId, line, file ? file : "");
}

void SND_fn_vInitThreadSnd()
{
    g_hMutexSnd = CreateMutex(nullptr, TRUE, nullptr);
    g_hMutexTool = CreateMutex(nullptr, TRUE, nullptr);
    if (g_hMutexTool)
        ReleaseMutex(g_hMutexTool);
    if (g_hMutexSnd)
        ReleaseMutex(g_hMutexSnd);
    g_ulLockInitialised = 1;
}

void SND_fn_vDesInitThreadSnd()
{
    const HANDLE hSnd = g_hMutexSnd, hTool = g_hMutexTool;
    g_hMutexSnd = g_hMutexTool = nullptr;
    g_ulLockInitialised = 0;
    if (hSnd) {
        ReleaseMutex(hSnd);
        CloseHandle(hSnd);
    }
    if (hTool) {
        ReleaseMutex(hTool);
        CloseHandle(hTool);
    }
    t_aulDepth[0] = t_aulDepth[1] = 0;
    t_ahHeld[0] = t_ahHeld[1] = nullptr;
}

u32 SND_fn_bIsThreadSndInitialized()
{
    return g_ulLockInitialised;
}

bool SND_fn_bAreSoundLocksCreated()
{
    return g_ulLockInitialised && g_hMutexSnd && g_hMutexTool;
}

void SND_fn_vEnterCriticalSectionThreadSnd_()
{
    Enter(kSound);
}

bool SND_fn_bTryEnterCriticalSectionThreadSnd()
{
    if (!PrepareEnter(kSound))
        return false;
    if (HeldHere(kSound)) {
        ++t_aulDepth[kSound.m_ulSlot];
        return true;
    }
    const DWORD ulResult = WaitForSingleObject(g_hMutexSnd, 0);
    if (ulResult != WAIT_OBJECT_0 && ulResult != WAIT_ABANDONED)
        return false;
    Taken(kSound);
    return true;
}

void SND_fn_vQuitCriticalSectionThreadSnd()
{
    Quit(kSound);
}

void _Vusk_EnterCriticalSectionThreadSnd()
{
    Enter(kSound);
}

void _Vusk_QuitCriticalSectionThreadSnd()
{
    Quit(kSound);
}

void EnterCriticalSectionTool_()
{
    Enter(kTool);
}

void QuitCriticalSectionTool()
{
    Quit(kTool);
}

bool SND_fn_vEnterCriticalSectionToolMultipleObjectSnd_(void* hOther)
{
    if (!PrepareEnter(kTool))
        return false;
    // The tool lock comes first when both are free: held here already, it is.
    if (HeldHere(kTool)) {
        ++t_aulDepth[kTool.m_ulSlot];
        return true;
    }
    const HANDLE ahWait[2] = {g_hMutexTool, static_cast<HANDLE>(hOther)};
    const DWORD ulResult = WaitForMultipleObjects(2, ahWait, FALSE, INFINITE);
    if (ulResult == WAIT_OBJECT_0 + 1 || ulResult == WAIT_ABANDONED + 1)
        return false;  // the other handle came first
    if (ulResult != WAIT_OBJECT_0) {
        ReportWaitProblem(kTool);
        if (ulResult != WAIT_ABANDONED && WaitForSingleObject(g_hMutexTool, INFINITE) == WAIT_FAILED)
            return true;  // no mutex behind the handle: nothing held, nothing to count
    }
    Taken(kTool);
    return true;
}

u32 SND_GetCurrentThreadId()
{
    return Trov::GetCurrentThreadId();
}

CThreadSndInformer* SND_fn_pGetThreadSndInformer()
{
    return MakeInformer(g_pSndInformer);
}

CThreadToolInformer* SND_fn_pGetThreadToolInformer()
{
    return MakeInformer(g_pToolInformer);
}

void SND_fn_vFreeThreadInformers()
{
    if (g_pSndInformer)
        SND_fn_vFree(g_pSndInformer);
    if (g_pToolInformer)
        SND_fn_vFree(g_pToolInformer);
    g_pSndInformer = nullptr;
    g_pToolInformer = nullptr;
}

u32 SND_fn_ulGetToolLockDepth()
{
    return SND_fn_bIsThreadSndInitialized() ? t_aulDepth[kTool.m_ulSlot] : 0;
}

u32 SND_fn_ulGetSoundLockDepth()
{
    return SND_fn_bIsThreadSndInitialized() ? t_aulDepth[kSound.m_ulSlot] : 0;
}

u32 SND_fn_ulGetLockOrderFaults()
{
    return g_ulLockOrderFaults.load(std::memory_order_relaxed);
}
