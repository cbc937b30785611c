/*
 * Hands the animation module's functions to the world, object, loader and condition code, which
 * then reach animation through tables of function pointers. ANI_fn_vConnect installs these tables,
 * and two separate functions register the loaders of the animation resource types. The small
 * functions before them adapt actors, requests and animations to the signatures the tables expect.
 * They keep no state of their own but work on the actor passed in and on the shared request
 * context, which the graph query must leave cleared.
 */
#include "engine/animation/ani_connect.h"

#include "engine/ai/ai_system_conditions.h"
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_requests.h"
#include "engine/animation/ani_sequence_requests.h"
#include "engine/animation/ani_sets.h"
#include "engine/animation/ani_tasks.h"
#include "engine/animation/skl_requests.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/gao_loader.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_pose.h"
#include "engine/world/wor_module_calls.h"

#include <limits>

namespace {

constexpr LOA_TypeId kTypeAnimation = 1481;
constexpr LOA_TypeId kTypeAnimationSet = 23724;

void* ActorAnimationList(const ANI_st_Actor* pActor)
{
    return pActor->m_pAnimList;
}

// Hands the set over once: the actor's pointer is cleared, so a second call returns null and the
// actor no longer refers to a set the caller may destroy.
void* TakeActorControllerSet(ANI_st_Actor* pActor)
{
    void* pSet = pActor->m_pControllerSet;
    pActor->m_pControllerSet = nullptr;
    return pSet;
}

void ClearRequestCounts()
{
    // Without a request context there is nothing to clear.
    if (ANI_st_RequestContext* pRequests = ANI_fn_pstGetRequestContext())
        pRequests->m_uwCount0 = pRequests->m_uwCount1 = 0;
}

// The table passes untyped pointers; the cast holds only for a pointer that really is an
// ANI_st_Animation.
void ReleaseAnimation(void* pAnimation)
{
    ANI_fn_vReleaseAnimation(static_cast<ANI_st_Animation*>(pAnimation));
}

// Physics bodies write their poses to bones through bone requests in world
// space.
bool QueueBoneRequest(GAO_st_GameObject* pObject, u8 ucKind, u8 ucBone, const MTH_st_Vector3* pFirst,
                      const MTH_st_Vector3* pSecond)
{
    // Zeroed first, so the fields not set below hold zero.
    SKL_st_BoneRequest stRequest{};
    stRequest.m_ucOperation = ucKind;
    stRequest.m_ucBone = ucBone;
    stRequest.m_ucSpace = SKL_C_ucSpaceWorld;
    stRequest.m_pfnOperation = SKL_fn_pfnJointOperation(ucKind);
    // A missing vector is sent as zero.
    stRequest.m_stFirst = pFirst ? *pFirst : MTH_st_Vector3{};
    stRequest.m_stSecond = pSecond ? *pSecond : MTH_st_Vector3{};
    stRequest.m_uwAxes = GAO_C_uwAxesUnchanged;
    // A kind without a joint operation is refused before anything is queued. The result is true
    // only when the queue accepts the request.
    return stRequest.m_pfnOperation && SKL_fn_bQueueBoneRequest(pObject, &stRequest);
}

// The loader reads the actor block whole, whether or not an actor results.
bool ReadActor(GAO_st_GameObject* pObject)
{
    ANI_fn_vReadActor(pObject);
    return true;
}

// Condition waits ask whether an object's bound graph still plays: the
// request context is borrowed for the question and given back cleared, as a
// request would leave it.
bool QueryActorGraph(GAO_st_GameObject* pObject)
{
    // Leaves before the request context is touched, so an object without an actor disturbs no
    // selection.
    if (!pObject->m_pstActor)
        return false;
    // The actor must be selected before the context is read, because the binding asked about is
    // taken from there.
    ANI_fn_vSelectActor(pObject->m_pstActor);
    const ANI_st_RequestContext* c = ANI_fn_pstGetRequestContext();
    // The answer is kept in a local before the context is cleared. A missing context or binding
    // counts as not playing.
    const bool bPlaying = c && c->m_pstBinding && ANI_fn_bQueryGraph(c->m_pstBinding, 0);
    ANI_fn_vClearRequestActor();
    ClearRequestCounts();
    return bPlaying;
}

// The actor's current time is the record's spare float, which no update
// writes; an object without its actor has no time before any limit.
f32 ActorTime(const GAO_st_GameObject* pObject)
{
    // Infinity is not below any limit, so a test for a time before a limit fails for an object
    // without an actor.
    return pObject->m_pstActor ? pObject->m_pstActor->m_fReserved : std::numeric_limits<f32>::infinity();
}

}  // namespace

void ANI_fn_vConnect()
{
    // Static storage keeps the table's address valid after this function returns.
    static constexpr WOR_st_AnimationCalls kAnimation{
        .m_pfnBindGraph = &ANI_fn_lBindGraph,
        .m_pfnCreateActor = &ANI_fn_pCreateActor,
        .m_pfnGetActorGraph = &ANI_fn_pGetGraphBinding,
        .m_pfnGetActorAnimationList = &ActorAnimationList,
        .m_pfnTakeActorControllerSet = &TakeActorControllerSet,
        .m_pfnClearRequestCounts = &ClearRequestCounts,
        .m_pfnActivateActor = &ANI_fn_vActivateActor,
        .m_pfnClearActorHandles = &ANI_fn_vClearActorHandles,
        .m_pfnCopyActor = &ANI_fn_vCopyActor,
        .m_pfnDetachActor = &ANI_fn_vDetachActor,
        .m_pfnFreeActor = &ANI_fn_vFreeActor,
        .m_pfnRefreshActor = &ANI_fn_vRefreshActor,
        .m_pfnResetActor = &ANI_fn_vResetActor,
        .m_pfnResetForWorld = &ANI_fn_vResetForWorld,
        .m_pfnResetGraphVariables = &ANI_fn_vResetGraphVariables,
        .m_pfnDestroyControllerSet = &SKL_fn_vDestroyControllerSet,
        .m_pfnResetRequests = &SKL_fn_vResetFocusObjects,
        .m_pfnQueueTimedRequest = &ANI_fn_lQueueTimedRequest,
        .m_pfnQueueRequest = &ANI_fn_lQueueRequest,
        .m_pfnGetPendingSignal = &ANI_fn_pstGetPendingSignal,
        .m_pfnReleaseAnimation = &ReleaseAnimation,
    };
    WOR_fn_vSetAnimationCalls(&kAnimation);
    GAO_fn_vSetBoneRequestQueue(&QueueBoneRequest);

    // Starts from the calls already set and replaces two of them; starting from an empty record
    // would drop the rest.
    GAO_st_LoadCalls stLoad = GAO_fn_stLoadCalls();
    stLoad.m_pfnReadActor = &ReadActor;
    stLoad.m_pfnSkipActor = &ANI_fn_vSkipActor;
    GAO_fn_vSetLoadCalls(&stLoad);

    // The condition calls are changed in the same way, so those not named here survive.
    AI_st_ConditionCalls stConditions = AI_fn_stConditionCalls();
    stConditions.m_pfnAnimationQuery = &QueryActorGraph;
    stConditions.m_pfnAnimationTime = &ActorTime;
    AI_fn_vSetConditionCalls(&stConditions);
}

// Not part of ANI_fn_vConnect: connecting the modules alone registers no loader for this type.
void ANI_fn_vRegisterAnimationType()
{
    LOA_fn_lRegisterType(&ANI_fn_pLoadAnimation, kTypeAnimation);
}

// Registered on its own too, so either type can be set up without the other.
void ANI_fn_vRegisterSetType()
{
    LOA_fn_lRegisterType(&ANI_fn_pLoadType23724, kTypeAnimationSet);
}
