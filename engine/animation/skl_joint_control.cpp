// The joint-controller task: every controller set of the frame updated,
// parents before their children.
#include "engine/animation/ani_actor.h"
#include "engine/animation/skl_controllers.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/world/gao_object.h"

namespace {

constexpr uintptr_t kFree = 1;

ANI_st_Actor* ActorOf(const GAO_st_GameObject* pstObject)
{
    return pstObject && (pstObject->m_ulIdentityFlags & GAO_C_ulActor) ? pstObject->m_pstActor : nullptr;
}

SKL_st_ControllerSet* ParentSet(const SKL_st_ControllerSet* s)
{
    const ANI_st_Actor* a = ActorOf(s->m_pParentObject);
    return a ? static_cast<SKL_st_ControllerSet*>(a->m_pControllerSet) : nullptr;
}

}  // namespace

void SKL_fn_vTaskJointControl(f32 fDt)
{
    SKL_st_ControllerSetTable* t = SKL_g_pstControllerSets;
    if (!t)
        return;
    ++t->m_uwFrameCounter;
    for (u32 i = 0; i < t->m_ulCount; ++i) {
        if (t->m_pulEntries[i] & kFree)
            continue;
        SKL_fn_vUpdateControllerSetTree(t, reinterpret_cast<SKL_st_ControllerSet*>(t->m_pulEntries[i]), fDt);
    }
}

void SKL_fn_vUpdateControllerSetTree(SKL_st_ControllerSetTable* t, SKL_st_ControllerSet* s, f32 fDt)
{
    if (s->m_uwFrameStamp == t->m_uwFrameCounter)
        return;
    // Stamped before its parent is entered: a ring of parents comes back to
    // a stamped set and ends there.
    s->m_uwFrameStamp = t->m_uwFrameCounter;
    if (SKL_st_ControllerSet* p = ParentSet(s))
        SKL_fn_vUpdateControllerSetTree(t, p, fDt);
    SKL_fn_vUpdateControllerSet(s, t, fDt);
}

void SKL_fn_vUpdateControllerSet(SKL_st_ControllerSet* s, SKL_st_ControllerSetTable*, f32 fDt)
{
    GAO_st_GameObject* o = s->m_pOwner;
    if (!o || !(o->m_ucActivityFlags & 0x01) || (o->m_ucActivityFlags & (0x08 | 0x10)))
        return;
    const ANI_st_Actor* a = ActorOf(o);
    // A follower draws with its leader's palette.
    const bool bDriven = a && a->m_pGroup && a->m_pGroup->m_pstLeader != o;
    const bool bFinalised = a && (a->m_ucStateBits & ANI_C_ucActorPoseFinalised);

    SKL_cl_JointController* apSelected[SKL_C_ulMaxSelected];
    u32 n = 0;
    for (u32 i = 0; i < s->m_ucSlotCount; ++i) {
        SKL_cl_JointController* c = s->m_ppControllers[i];
        if (!c)
            continue;
        c->vUpdateWeight(fDt);
        const u8 f = c->m_ucFlags;
        const bool bSelect = (f & SKL_cl_JointController::C_ucEnabled) && !(f & SKL_cl_JointController::C_ucSuspended) &&
                             (bFinalised || (f & SKL_cl_JointController::C_ucUnfinalised)) &&
                             (!bDriven || c->bRunsOnFollower());
        // Past the room, a controller still has its weight stepped but does
        // not run this pass.
        if (bSelect && n < SKL_C_ulMaxSelected)
            apSelected[n++] = c;
    }
    if (n == 0)
        return;
    SKL_st_PoseCache stCache;
    SKL_fn_pstBeginPoseCache(o, &stCache);
    for (u32 i = 0; i < n; ++i)
        apSelected[i]->vMarkBones(&stCache);
    SKL_fn_vSamplePoseCache(&stCache);
    for (u32 i = 0; i < n; ++i)
        apSelected[i]->vApply(&stCache);
    SKL_fn_vWritePoseCache(&stCache);
}
