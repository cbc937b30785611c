/*
 * Holds the world's seven call tables, one per subsystem, with a setter and a getter for each. The
 * setters replace a table as a whole, and the getters return a reference to the same global the
 * world's code reads, so a reference kept by a caller shows later changes too.
 */
#include "engine/world/wor_module_calls.h"

// Before any setter runs, the tables hold the default entries from their struct definitions.
WOR_st_AICalls WOR_g_stAICalls;
WOR_st_AnimationCalls WOR_g_stAnimationCalls;
WOR_st_PhysicsCalls WOR_g_stPhysicsCalls;
WOR_st_RenderCalls WOR_g_stRenderCalls;
WOR_st_EffectsCalls WOR_g_stEffectsCalls;
WOR_st_SoundCalls WOR_g_stSoundCalls;
WOR_st_MenuCalls WOR_g_stMenuCalls;

void WOR_fn_vSetAICalls(const WOR_st_AICalls* pCalls)
{
    // The table is copied, so the caller's own need not outlive the call. Entries the caller left
    // at their defaults overwrite earlier ones as well; nothing is merged.
    WOR_g_stAICalls = pCalls ? *pCalls : WOR_st_AICalls{};
}

void WOR_fn_vSetAnimationCalls(const WOR_st_AnimationCalls* pCalls)
{
    WOR_g_stAnimationCalls = pCalls ? *pCalls : WOR_st_AnimationCalls{};
}

void WOR_fn_vSetPhysicsCalls(const WOR_st_PhysicsCalls* pCalls)
{
    WOR_g_stPhysicsCalls = pCalls ? *pCalls : WOR_st_PhysicsCalls{};
}

void WOR_fn_vSetRenderCalls(const WOR_st_RenderCalls* pCalls)
{
    WOR_g_stRenderCalls = pCalls ? *pCalls : WOR_st_RenderCalls{};
}

void WOR_fn_vSetEffectsCalls(const WOR_st_EffectsCalls* pCalls)
{
    WOR_g_stEffectsCalls = pCalls ? *pCalls : WOR_st_EffectsCalls{};
}

void WOR_fn_vSetSoundCalls(const WOR_st_SoundCalls* pCalls)
{
    WOR_g_stSoundCalls = pCalls ? *pCalls : WOR_st_SoundCalls{};
}

void WOR_fn_vSetMenuCalls(const WOR_st_MenuCalls* pCalls)
{
    WOR_g_stMenuCalls = pCalls ? *pCalls : WOR_st_MenuCalls{};
}

const WOR_st_AICalls& WOR_fn_stAICalls()
{
    return WOR_g_stAICalls;
}

const WOR_st_AnimationCalls& WOR_fn_stAnimationCalls()
{
    return WOR_g_stAnimationCalls;
}

const WOR_st_PhysicsCalls& WOR_fn_stPhysicsCalls()
{
    return WOR_g_stPhysicsCalls;
}

const WOR_st_RenderCalls& WOR_fn_stRenderCalls()
{
    return WOR_g_stRenderCalls;
}

const WOR_st_EffectsCalls& WOR_fn_stEffectsCalls()
{
    return WOR_g_stEffectsCalls;
}

const WOR_st_SoundCalls& WOR_fn_stSoundCalls()
{
    return WOR_g_stSoundCalls;
}

const WOR_st_MenuCalls& WOR_fn_stMenuCalls()
{
    return WOR_g_stMenuCalls;
}
