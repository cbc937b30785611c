#include "engine/ai/functions/ai_world_functions.h"

#include "engine/foundation/eng_clock.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/world/eng_state.h"
#include "engine/world/wor_loaders.h"
#include "engine/world/wor_queries.h"
#include "engine/world/wor_requests.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_log.h"

s32 AI_fn_lWorldRequestLoad(u32 ulKey, u8 ucAsMainWorld)
{
    const s32 lCode = WOR_fn_lRequestWorldLoad(ulKey, ucAsMainWorld);
    return (lCode == WOR_C_lRequestAccepted || lCode == WOR_C_lWorldLoading || lCode == WOR_C_lWorldLoaded) ? 1 : 0;
}

s32 AI_fn_lWorldRequestLoadState(u32 ulKey)
{
    return WOR_fn_lGetWorldLoadState(ulKey) == WOR_C_lWorldLoaded ? 1 : 0;
}

s32 AI_fn_lWorldRequestIncludeState(u32 ulKey)
{
    return WOR_fn_lGetIncludeState(ulKey) == WOR_C_lWorldIncluded ? 1 : 0;
}

s32 AI_fn_lWorldRequestSwitch(u32 ulKey, u8 ucFreeCurrent, u8 ucOption)
{
    return WOR_fn_lRequestWorldSwitch(ulKey, ucFreeCurrent, ucOption);
}

s32 AI_fn_lWorldRequestFree(u32 ulKey)
{
    return WOR_fn_lRequestWorldFree(ulKey);
}

s32 AI_fn_lWorldRequestInclude(u32 ulKey)
{
    return WOR_fn_lRequestIncludeWorld(ulKey);
}

s32 AI_fn_lWorldRequestRemove(u32 ulKey)
{
    return WOR_fn_lRequestRemoveIncludedWorld(ulKey);
}

void AI_fn_vWorldRequestChange(u32 ulArgument, u8 ucFlag)
{
    ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    WOR_st_World* pCurrent = WOR_g_CurrentWorld;
    // Without a current world the service would never run the request, and
    // its kind would refuse every later one.
    if (!pState || pState->m_ulRequestKind != ENG_C_ulRequestNone || !pCurrent)
        return;
    pState->m_pstReinitWorld = pCurrent;
    pState->m_ulReinitArgument = ulArgument;
    pState->m_ucReinitFlag = ucFlag ? 1 : 0;
    pState->m_ulRequestKind = ENG_C_ulRequestReinit;
    WOR_fn_vCollectAllGameObjects(pCurrent);
    Trov::LogF(Trov::LogInfo, "kova: reinitialisation of world 0x%08X requested\n", pCurrent->m_ulWorldKey);
}

u32 AI_fn_ulWorldRequestChangeArgument()
{
    const ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    return pState ? pState->m_ulReinitArgument : 0;
}

void AI_fn_vAddPendingSubWorld(u32 ulKey, u8 ucSecondList)
{
    if (ulKey == BIG_C_ulNoKey)
        return;
    ENG_st_Array* pList = ucSecondList ? WOR_fn_pstGetPendingSubWorldKeys2() : WOR_fn_pstGetPendingSubWorldKeys();
    ENG_fn_pArrayPush(pList, sizeof(u32), &ulKey);
}

void AI_fn_vSetTimeScale(f32 fScale)
{
    ENG_fn_vSetTimeScale(fScale);
}
