/*
 * Logs calls in one array shared by the whole module; the count keeps rising past the room, so
 * readers must cap it at ANI_C_ulWaitingCallRoom before indexing.
 */
#include "engine/animation/ani_world_objects.h"


namespace {

ANI_st_WaitingCalls s_stCalls = {};

void Note(ANI_st_WaitingCall::Kind eKind, void* pTarget)
{
    if (s_stCalls.m_ulCount < ANI_C_ulWaitingCallRoom)
        s_stCalls.m_astCalls[s_stCalls.m_ulCount] = {eKind, pTarget};
    ++s_stCalls.m_ulCount;
}

}  // namespace

void SKL_fn_vDestroyControllerSet(void* pSet, void*)
{
    Note(ANI_st_WaitingCall::DestroyControllerSet, pSet);
}

ANI_st_WaitingCalls* ANI_fn_pstGetWaitingCalls()
{
    return &s_stCalls;
}

void ANI_fn_vClearWaitingCalls()
{
    s_stCalls.m_ulCount = 0;
}
