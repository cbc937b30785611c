#pragma once
// The sound engine's two process-wide locks: the sound lock around the upper
// half (object table, projects, events, instances) and the tool lock around
// the software mixer and its tool graph. Both are re-entrant for the thread
// that holds them: each enter is undone by one quit. Order: the sound lock
// before the tool lock; a thread holding the tool lock alone never waits for
// the sound lock (it may try it, SND_fn_bTryEnterCriticalSectionThreadSnd).
// The first enter of the process (made on the main
// thread before other sound threads exist) creates both.
#include "trov/core/trov_types.h"

class sndCString;

// Who last took a lock, for the deadlock report; line -1 means nobody
// recorded.
class CThreadInformer {
public:
    CThreadInformer() : line(-1) {}
    CThreadInformer& operator=(const CThreadInformer& other) = default;

    // The calling thread, the file and the line.
    void SetLastCriticalSectionOwner(const char* szFile, s32 lLine);
    // "" while line is -1, else "Last call by thread %x (line %d of %s)".
    void GetLastCriticalSectionOwnerMessage(sndCString& rMessage) const;

    const char* file = nullptr;
    s32 line;
    u32 ulThreadId = 0;
};
class CThreadSndInformer : public CThreadInformer {};
class CThreadToolInformer : public CThreadInformer {};

void SND_fn_vInitThreadSnd();
// Forgets both locks first, then releases (a release by a non-owner fails
// silently) and closes them; the next enter creates them anew.
void SND_fn_vDesInitThreadSnd();
u32 SND_fn_bIsThreadSndInitialized();
// Whether both locks exist: after a failed creation the enters report
// error 31 and run unlocked, so whoever starts the sound engine asks this.
bool SND_fn_bAreSoundLocksCreated();

void SND_fn_vEnterCriticalSectionThreadSnd_();
void SND_fn_vQuitCriticalSectionThreadSnd();
// Takes the sound lock only when it is free or held here already: true when
// taken (undone by one quit), false at once otherwise. For a thread holding
// the tool lock, which must not wait for it.
bool SND_fn_bTryEnterCriticalSectionThreadSnd();
void _Vusk_EnterCriticalSectionThreadSnd();
void _Vusk_QuitCriticalSectionThreadSnd();
void EnterCriticalSectionTool_();
void QuitCriticalSectionTool();
// Takes the tool lock or returns as soon as the other waitable handle is
// signalled, without the lock: true when the lock was taken (when both are
// free at once, the lock). The mixer step needs that answer to know what it
// must give back.
bool SND_fn_vEnterCriticalSectionToolMultipleObjectSnd_(void* hOther);
// Earlier callers named themselves; the owner record is filled only through
// SetLastCriticalSectionOwner.
inline void EnterCriticalSectionTool_(const char*)
{
    EnterCriticalSectionTool_();
}
inline void SND_fn_vEnterCriticalSectionThreadSnd_(const char*)
{
    SND_fn_vEnterCriticalSectionThreadSnd_();
}

// Holds the sound lock for its lifetime.
class SND_cl_SoundLockGuard {
public:
    SND_cl_SoundLockGuard() { SND_fn_vEnterCriticalSectionThreadSnd_(); }
    ~SND_cl_SoundLockGuard() { SND_fn_vQuitCriticalSectionThreadSnd(); }
    SND_cl_SoundLockGuard(const SND_cl_SoundLockGuard&) = delete;
    SND_cl_SoundLockGuard& operator=(const SND_cl_SoundLockGuard&) = delete;
};

// Holds the tool lock for its lifetime.
class SND_cl_ToolLockGuard {
public:
    SND_cl_ToolLockGuard() { EnterCriticalSectionTool_(); }
    ~SND_cl_ToolLockGuard() { QuitCriticalSectionTool(); }
    SND_cl_ToolLockGuard(const SND_cl_ToolLockGuard&) = delete;
    SND_cl_ToolLockGuard& operator=(const SND_cl_ToolLockGuard&) = delete;
};

u32 SND_GetCurrentThreadId();
// The locks' owner records, made at the first call; null when the
// allocation fails (the next call tries again). Freed by the sound engine's
// stop after SND_fn_vDesInitThreadSnd (SND_fn_vFreeThreadInformers).
CThreadSndInformer* SND_fn_pGetThreadSndInformer();
CThreadToolInformer* SND_fn_pGetThreadToolInformer();
void SND_fn_vFreeThreadInformers();

// Enters held by the calling thread (0 when another thread or none holds it).
u32 SND_fn_ulGetToolLockDepth();
u32 SND_fn_ulGetSoundLockDepth();
// Waits for the sound lock made so far, in the process, by threads holding
// the tool lock and not the sound lock: the wrong order, which can deadlock.
u32 SND_fn_ulGetLockOrderFaults();
