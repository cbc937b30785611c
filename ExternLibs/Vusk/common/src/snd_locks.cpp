#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"

#include "trov/core/trov_log.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace {

// A lock that its holder may take again, counting the takes. A wait that
// lasts is reported with the last owner's name and waited for again.
class CountedLock {
public:
    // Each lock keeps its takes per thread in its own slot of t_ulDepth.
    CountedLock(const char* szName, u32 ulSlot) : m_szName(szName), m_ulSlot(ulSlot) {}

    void Enter(const char* szOwner)
    {
        while (!m_oMutex.try_lock_for(std::chrono::seconds(5)))
        {
            const char* szLast = m_szOwner.load(std::memory_order_relaxed);
            Trov::LogF(Trov::LogWarning, "Waiting for the %s lock, held by %s\n", m_szName, szLast ? szLast : "?");
        }
        if (t_ulDepth[m_ulSlot]++ == 0)
            m_szOwner.store(szOwner, std::memory_order_relaxed);
    }

    void Quit()
    {
        if (t_ulDepth[m_ulSlot] == 0)
            return;  // not held by this thread: nothing to undo
        --t_ulDepth[m_ulSlot];
        m_oMutex.unlock();
    }

    u32 Depth() const { return t_ulDepth[m_ulSlot]; }

    static CountedLock s_oTool;
    static CountedLock s_oSound;

private:
    static thread_local u32 t_ulDepth[2];
    const char* m_szName;
    u32 m_ulSlot;
    std::atomic<const char*> m_szOwner{nullptr};
    std::recursive_timed_mutex m_oMutex;
};

CountedLock CountedLock::s_oTool("tool", 0);
CountedLock CountedLock::s_oSound("sound", 1);
thread_local u32 CountedLock::t_ulDepth[2] = {};

}  // namespace

void EnterCriticalSectionTool_(const char* szOwner)
{
    CountedLock::s_oTool.Enter(szOwner);
}

void QuitCriticalSectionTool()
{
    CountedLock::s_oTool.Quit();
}

u32 SND_fn_ulGetToolLockDepth()
{
    return CountedLock::s_oTool.Depth();
}

void SND_fn_vEnterCriticalSectionThreadSnd_(const char* szOwner)
{
    CountedLock::s_oSound.Enter(szOwner);
}

void SND_fn_vQuitCriticalSectionThreadSnd()
{
    CountedLock::s_oSound.Quit();
}

void _Vusk_EnterCriticalSectionThreadSnd()
{
    CountedLock::s_oSound.Enter("_Vusk_EnterCriticalSectionThreadSnd");
}

void _Vusk_QuitCriticalSectionThreadSnd()
{
    CountedLock::s_oSound.Quit();
}

u32 SND_fn_ulGetSoundLockDepth()
{
    return CountedLock::s_oSound.Depth();
}
