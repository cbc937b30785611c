/*
 * Answers three queries about the 3D sound renderer: whether EAX is available, turning EAX on or
 * off, and whether the renderer and its DS object both exist. Every query fetches the singleton
 * with both locks held and answers 0 when there is no renderer.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_renderer_queries.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"

// The started renderer answers; the renderer's operations run under the tool
// lock, taken after the sound lock.

namespace {

class ToolLockGuard {
public:
    ToolLockGuard() { EnterCriticalSectionTool_(); }
    ~ToolLockGuard() { QuitCriticalSectionTool(); }
    ToolLockGuard(const ToolLockGuard&) = delete;
    ToolLockGuard& operator=(const ToolLockGuard&) = delete;
};

}  // namespace

u32 SND_fn_bIsEaxSupported()
{
    SND_cl_SoundLockGuard lock;
    // Declared second, so its destructor runs first and the locks are released in reverse order.
    ToolLockGuard tool;
    RDSound3D* pRenderer = RDSound3D::GetSingleton();
    return pRenderer ? static_cast<u32>(pRenderer->IsEaxAvailable()) : 0;
}

u32 SND_fn_bSetEaxEnabled(u32 bOn)
{
    SND_cl_SoundLockGuard lock;
    ToolLockGuard tool;
    RDSound3D* pRenderer = RDSound3D::GetSingleton();
    return pRenderer ? pRenderer->EnableEax(bOn) : 0;
}

s32 SND_fn_lGetRendererCaps()
{
    SND_cl_SoundLockGuard lock;
    ToolLockGuard tool;
    return RDSound3D::GetSingleton() && RDSound3D::GetDSObject() ? 1 : 0;
}
