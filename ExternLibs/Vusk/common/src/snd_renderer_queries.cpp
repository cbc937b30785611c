#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_renderer_queries.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"

// The software mixer's manager is not made yet, so it is never initialised
// and no renderer is started: each query answers as the manager does in that
// state.

u32 SND_fn_bIsEaxSupported()
{
    SND_cl_SoundLockGuard lock;
    return 0;
}

u32 SND_fn_bSetEaxEnabled(u32)
{
    SND_cl_SoundLockGuard lock;
    return 0;
}

s32 SND_fn_lGetRendererCaps()
{
    SND_cl_SoundLockGuard lock;
    return 0;
}
