#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_renderer_queries.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"

// The software mixer's tool manager is not made yet, so it is never
// initialised and no renderer is started: each query answers as the tool
// manager does in that state.

u32 SND_fn_bIsEaxSupported()
{
    SND_fn_vEnterCriticalSectionThreadSnd_();
    const u32 ulAnswer = 0;
    SND_fn_vQuitCriticalSectionThreadSnd();
    return ulAnswer;
}

u32 SND_fn_bSetEaxEnabled(u32)
{
    SND_fn_vEnterCriticalSectionThreadSnd_();
    const u32 ulAnswer = 0;
    SND_fn_vQuitCriticalSectionThreadSnd();
    return ulAnswer;
}

s32 SND_fn_lGetRendererCaps()
{
    SND_fn_vEnterCriticalSectionThreadSnd_();
    const s32 lAnswer = 0;
    SND_fn_vQuitCriticalSectionThreadSnd();
    return lAnswer;
}
