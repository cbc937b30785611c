/*
 * Hands the AI core's functions to the world, the object loader and the save system as tables of
 * function pointers, so those modules can call into the AI through the tables. One function does
 * it all: it sets the query calls, the AI calls, the load calls and then the save system's world
 * access.
 */
#include "engine/ai/ai_connect.h"

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_condition_waits.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_module.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/ai_resources.h"
#include "engine/ai/ai_tracks.h"
#include "engine/ai/sav_world_access.h"
#include "engine/foundation/sav_world_state.h"
#include "engine/world/gao_loader.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_object_queries.h"

// The look-up's result reaches the world as a plain number through the query table, so both sides
// must agree on the unpaid value; a mismatch stops the build.
static_assert(AI_C_lFindUnpaid == WOR_C_lFindUnpaid, "the query's look-up says unpaid as the world reads it");

void AI_fn_vConnect()
{
    // Static storage keeps the table's address valid after this function returns.
    static constexpr WOR_st_QueryCalls kQueries{
        .m_pfnArrayFindFrom = &AI_fn_lArrayFindObjectFrom,
        .m_pfnArrayAppend = &AI_fn_vArrayAppendObject,
        .m_pfnFindTrackOfModel = &AI_fn_ucFindTrackOfModel,
        .m_pfnFindModel = &AI_fn_ucFindModel,
    };
    WOR_fn_vSetQueryCalls(&kQueries);

    // The world's life cycle, object code and requests.
    static constexpr WOR_st_AICalls kAI{
        .m_pfnCloneObjectAI = &AI_fn_pstCloneObjectAI,
        .m_pfnGetContextObjectList = &AI_fn_pstGetContextObjectList,
        .m_pfnGetPriority = &AI_fn_ucGetPriority,
        .m_pfnCopyObjectAIState = &AI_fn_vCopyObjectAIState,
        .m_pfnFreeObjectAI = &AI_fn_vFreeObjectAI,
        .m_pfnInitTracksAfterLoad = &AI_fn_vInitTracksAfterLoad,
        .m_pfnRefreshRuntimeLists = &AI_fn_vRemoveLeavingObjectWaits,
        .m_pfnResetObjectAI = &AI_fn_vResetObjectAI,
        .m_pfnRunWorldFreeEntries = &AI_fn_vRunCategoryExitEntries,
        .m_pfnStopAllTimers = &AI_fn_vStopAllTimers,
        .m_pfnReinitAI = &AI_fn_vReinitAI,
        .m_pfnNoticeDeletion = &AI_fn_vNoticeDeletion,
        .m_pfnGetDoneFlags = &AI_fn_ucGetDoneFlags,
        .m_pfnReleaseResourceReference = &AI_fn_lReleaseResourceReference,
    };
    WOR_fn_vSetAICalls(&kAI);

    // Starts from the load calls already set and replaces just the AI read and skip entries, so
    // the others keep their values.
    GAO_st_LoadCalls stLoad = GAO_fn_stLoadCalls();
    stLoad.m_pfnReadAI = &AI_fn_pstReadObjectAI;
    stLoad.m_pfnSkipAI = &AI_fn_vSkipObjectAI;
    GAO_fn_vSetLoadCalls(&stLoad);

    SAV_fn_vSetEngineWorldAccess(SAV_fn_poEngineWorldAccess());
}
