#include "engine/animation/ani_world_objects.h"

#include "engine/animation/ani_world_life.h"

namespace {

ANI_st_WaitingCalls s_stCalls = {};

void Note(ANI_st_WaitingCall::Kind eKind, void* pTarget, u16 uwA, u16 uwB, f32 fBlend)
{
    if (s_stCalls.m_ulCount < ANI_C_ulWaitingCallRoom)
        s_stCalls.m_astCalls[s_stCalls.m_ulCount] = {eKind, pTarget, uwA, uwB, fBlend};
    ++s_stCalls.m_ulCount;
}

}  // namespace

void SKL_fn_vDestroyControllerSet(void* pSet, void*)
{
    Note(ANI_st_WaitingCall::DestroyControllerSet, pSet, 0, 0, 0.0f);
}

void ANI_fn_vRequestPlay(ANI_st_RequestContext* pContext, u16 uwIndex, f32 fBlend)
{
    Note(ANI_st_WaitingCall::RequestPlay, pContext ? pContext->m_pstCurrentActor : nullptr, uwIndex, 0, fBlend);
}

ANI_st_WaitingCalls* ANI_fn_pstGetWaitingCalls()
{
    return &s_stCalls;
}

void ANI_fn_vClearWaitingCalls()
{
    s_stCalls.m_ulCount = 0;
}
