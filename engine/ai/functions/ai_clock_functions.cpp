/*
 * Gives AI code readings from the engine clock, the renderer and the current world, and lets it
 * control a set of timers. Timer values sit in one shared array and their paused states in a bit
 * mask beside it, so each timer function checks the index before touching either.
 */
#include "engine/ai/functions/ai_clock_functions.h"

#include "engine/ai/ai_tracks.h"
#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/world/wor_world.h"

f32 AI_fn_fTimeGetFrameTime()
{
    return ENG_fn_pdGetClock()->m_fGameFrameTime;
}

f32 AI_fn_fTimeGetRenderTime()
{
    return REN_g_pstRendererState ? REN_g_pstRendererState->m_fShaderTime : 0.0f;
}

s32 AI_fn_lTimeGetClockCounter()
{
    return static_cast<s32>(ENG_fn_pdGetClock()->m_ullFrameCounter);
}

f32 AI_fn_fTimeGetClockValue()
{
    return ENG_fn_pdGetClock()->m_fRealFrameTime;
}

s32 AI_fn_lTimeGetAIFrameCount()
{
    return WOR_g_CurrentWorld ? static_cast<s32>(WOR_g_CurrentWorld->m_ulAIFrameCounter) : 0;
}

f32 AI_fn_fTimeOne()
{
    return 1.0f;
}

void AI_fn_vTimerSet(u32 ulTimer, f32 fValue)
{
    if (ulTimer >= AI_C_ulTimers)
        return;
    AI_g_afTimers[ulTimer] = fValue;
    // Timer 3 owns bit 1 << 3 = 8; clearing it makes a paused timer run on from the new value.
    AI_g_ulTimerPauseMask &= ~(1u << ulTimer);
}

void AI_fn_vTimerPause(u32 ulTimer)
{
    if (ulTimer < AI_C_ulTimers)
        AI_g_ulTimerPauseMask |= 1u << ulTimer;
}

void AI_fn_vTimerResume(u32 ulTimer)
{
    if (ulTimer < AI_C_ulTimers)
        AI_g_ulTimerPauseMask &= ~(1u << ulTimer);
}

f32 AI_fn_fTimerGet(u32 ulTimer)
{
    return ulTimer < AI_C_ulTimers ? AI_g_afTimers[ulTimer] : 0.0f;
}
