/*
 * Manages the controller sets of actors: a table of the sets alive, the controller slots inside
 * each set, and the weight fade that controllers share. A set is made for an object's actor,
 * entered in the table and linked from the actor, and its slots are then filled through an install
 * check that takes ownership of the controller. The table has to be initialised before a set can
 * be made. Destroying a set first takes it out of the table and out of the actors that name it,
 * then frees its controllers, its hold on the parent object and its memory. A separate class table
 * leads from a creating id to the function that makes the controller.
 */
#include "engine/animation/skl_controllers.h"

#include "engine/animation/ani_actor.h"
#include "engine/animation/skl_controller_classes.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "trov/core/trov_float_cast.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

SKL_st_ControllerSetTable s_stTable = {};

// Marks a table entry as free in the lowest bit of its pointer. Sets come from 16-byte aligned
// memory, so that bit is zero in a live entry. The pointer has to be tested for this bit before it
// is followed.
constexpr uintptr_t kFree = 1;

ANI_st_Actor* ActorOf(const GAO_st_GameObject* pstObject)
{
    return pstObject && (pstObject->m_ulIdentityFlags & GAO_C_ulActor) ? pstObject->m_pstActor : nullptr;
}

const GDRV_st_Skeleton* SkeletonOf(const GAO_st_GameObject* pstObject)
{
    const GAO_st_Visual* v =
        pstObject && (pstObject->m_ulIdentityFlags & GAO_C_ulVisual) ? pstObject->m_pstVisual : nullptr;
    return v && v->m_pGeometry ? v->m_pGeometry->m_pstSkeleton : nullptr;
}

// Takes a free entry when there is one, so the table stays as large as the
// most sets alive at once; otherwise appends, growing by the factor.
bool AddEntry(SKL_st_ControllerSetTable* t, SKL_st_ControllerSet* pstSet)
{
    // The count of free entries saves the scan when there is none to reuse.
    if (t->m_ulFreeCount) {
        for (u32 i = 0; i < t->m_ulCount; ++i)
            if (t->m_pulEntries[i] & kFree) {
                t->m_pulEntries[i] = reinterpret_cast<uintptr_t>(pstSet);
                --t->m_ulFreeCount;
                return true;
            }
    }
    if (t->m_ulCount == t->m_ulCapacity) {
        // A factor of 1 or less would never enlarge the table, so 2 replaces it: 64 full entries
        // become 128. A new size that is no larger, or above 2^24 entries, is refused and the
        // table stays as it was.
        const f32 fGrowth = t->m_fGrowth > 1.0f ? t->m_fGrowth : 2.0f;
        const u32 ulNew = t->m_ulCapacity ? Trov::FloatToInt<u32>(f32(t->m_ulCapacity) * fGrowth, 0u) : SKL_C_ulSetTableCapacity;
        if (ulNew <= t->m_ulCapacity || ulNew > (1u << 24))
            return false;
        auto* p = static_cast<uintptr_t*>(ENG_fn_pAlignedAlloc16(ulNew * u32(sizeof(uintptr_t))));
        if (!p)
            return false;
        // The old block is released only after its entries are copied, and a failed allocation
        // leaves it in use.
        if (t->m_ulCount)
            std::memcpy(p, t->m_pulEntries, t->m_ulCount * sizeof(uintptr_t));
        ENG_fn_vAlignedFree16(t->m_pulEntries);
        t->m_pulEntries = p;
        t->m_ulCapacity = ulNew;
    }
    t->m_pulEntries[t->m_ulCount++] = reinterpret_cast<uintptr_t>(pstSet);
    return true;
}

void RemoveEntry(SKL_st_ControllerSetTable* t, const SKL_st_ControllerSet* pstSet)
{
    // Entries are not moved up: the slot is only marked, and AddEntry may reuse it. A marked entry
    // no longer equals the set's address, so removing the same set twice does not count it free
    // twice.
    for (u32 i = 0; i < t->m_ulCount; ++i)
        if (t->m_pulEntries[i] == reinterpret_cast<uintptr_t>(pstSet)) {
            t->m_pulEntries[i] |= kFree;
            ++t->m_ulFreeCount;
            return;
        }
}

}  // namespace

SKL_st_ControllerSetTable* SKL_g_pstControllerSets = nullptr;

// ---------------------------------------------------------------- controller base

void SKL_fn_vStepWeight(f32* pfRemaining, f32 fTarget, f32* pfValue, f32 fDt)
{
    const f32 t = *pfRemaining;
    // Each step covers the share dt / remaining of the distance left, which gives a straight line.
    // From 0 to 1 with 0.5 s left and steps of 0.1 s, the value goes to 0.2, then 0.2 + 0.8 / 0.4
    // * 0.1 = 0.4. Once the remaining time is no longer than the step, the value is set to the
    // target itself, so no rounding error is left and the division never sees zero.
    if (t > 0.0f && t > fDt) {
        f32 w = *pfValue + (fTarget - *pfValue) / t * fDt;
        *pfRemaining = t - fDt;
        *pfValue = w >= 1.0f ? 1.0f : (w <= 0.0f ? 0.0f : w);
        return;
    }
    *pfValue = fTarget;
    *pfRemaining = 0.0f;
}

void SKL_cl_JointController::vUpdateWeight(f32 fDt)
{
    SKL_fn_vStepWeight(&m_fBlendTime, m_fTargetWeight, &m_fWeight, fDt);
}

void SKL_cl_JointController::vSetTargetWeight(f32 fTarget, f32 fTime)
{
    m_fTargetWeight = fTarget;
    m_fBlendTime = fTime;
    // With no fade time the weight changes at once. Otherwise it keeps its value until
    // vUpdateWeight steps it.
    if (fTime == 0.0f)
        m_fWeight = fTarget;
}

// The base controller moves no bone of its own; the controllers that move bones list theirs.
u32 SKL_cl_JointController::ulListBones(u8*, u32) const
{
    return 0;
}

// Looks at the current weight alone, so a controller at weight 0 is disabled even while its target
// is higher.
void SKL_cl_JointController::vEnableFromWeight()
{
    m_ucFlags = m_fWeight > 0.0f ? u8(m_ucFlags | C_ucEnabled) : u8(m_ucFlags & ~C_ucEnabled);
}

void SKL_cl_JointController::vEnableWhileActive()
{
    // Counting the target too keeps a controller enabled at the start of a fade in, when its
    // weight is still 0, and through a fade out until the weight reaches 0.
    const bool b = m_fWeight != 0.0f || m_fTargetWeight != 0.0f;
    m_ucFlags = b ? u8(m_ucFlags | C_ucEnabled) : u8(m_ucFlags & ~C_ucEnabled);
}

void SKL_cl_JointController::vSetTargetWeightEnabling(f32 fTarget, f32 fTime)
{
    // The qualified call goes to the base version and not through the virtual table, so an
    // override of vSetTargetWeight can call this method without recursing.
    SKL_cl_JointController::vSetTargetWeight(fTarget, fTime);
    m_ucFlags |= C_ucEnabled;
}

// ---------------------------------------------------------------- table

void* SKL_fn_pInitJointControl()
{
    SKL_st_ControllerSetTable* t = &s_stTable;
    // A block from an earlier call is kept and reused. If the allocation fails the capacity is 0,
    // and the first AddEntry tries again.
    if (!t->m_pulEntries) {
        t->m_pulEntries = static_cast<uintptr_t*>(ENG_fn_pAlignedAlloc16(SKL_C_ulSetTableCapacity * sizeof(uintptr_t)));
        t->m_ulCapacity = t->m_pulEntries ? SKL_C_ulSetTableCapacity : 0;
    }
    // This forgets the entries without destroying their sets, so sets still alive have to be
    // closed before a second call.
    t->m_ulFreeCount = t->m_ulCount = 0;
    t->m_fGrowth = 2.0f;
    t->m_uwFrameCounter = 0;
    SKL_g_pstControllerSets = t;
    return t;
}

void SKL_fn_vCloseJointControl()
{
    SKL_st_ControllerSetTable* t = SKL_g_pstControllerSets;
    if (!t)
        return;
    // Each destroy frees one entry; the live one found first goes next.
    while (t->m_ulFreeCount < t->m_ulCount) {
        // The loop condition guarantees at least one live entry, so this scan stops inside the
        // table without a bound of its own.
        u32 i = 0;
        while (t->m_pulEntries[i] & kFree)
            ++i;
        SKL_fn_vDestroyControllerSet(reinterpret_cast<SKL_st_ControllerSet*>(t->m_pulEntries[i]), t);
    }
    // Nothing is left to walk: the table starts again from its first entry.
    t->m_ulCount = t->m_ulFreeCount = 0;
}

void SKL_fn_vFreeJointControl()
{
    // The sets go first, because destroying them needs the table's entries. With the global
    // pointer null afterwards, creating a set returns null until the next initialisation.
    SKL_fn_vCloseJointControl();
    if (SKL_st_ControllerSetTable* t = SKL_g_pstControllerSets) {
        ENG_fn_vAlignedFree16(t->m_pulEntries);
        *t = {};
    }
    SKL_g_pstControllerSets = nullptr;
}

// A null table means the global one. The owner object must still be valid here, since its actor is
// reached through it.
void SKL_fn_vDestroyControllerSet(void* pSet, void* pTable)
{
    auto* s = static_cast<SKL_st_ControllerSet*>(pSet);
    auto* t = static_cast<SKL_st_ControllerSetTable*>(pTable ? pTable : SKL_g_pstControllerSets);
    if (t && s) {
        // Marking the entry first makes the loop below pass over the set being destroyed.
        RemoveEntry(t, s);
        // A set whose parent object's actor still names this set must not
        // follow it.
        for (u32 i = 0; i < t->m_ulCount; ++i) {
            if (t->m_pulEntries[i] & kFree)
                continue;
            auto* o = reinterpret_cast<SKL_st_ControllerSet*>(t->m_pulEntries[i]);
            if (ANI_st_Actor* a = ActorOf(o->m_pParentObject); a && a->m_pControllerSet == s)
                a->m_pControllerSet = nullptr;
        }
    }
    if (!s)
        return;
    // The link is cleared only if the actor still names this set, so a newer set is not cut off.
    if (ANI_st_Actor* a = ActorOf(s->m_pOwner); a && a->m_pControllerSet == s)
        a->m_pControllerSet = nullptr;
    for (u32 i = 0; i < s->m_ucSlotCount; ++i)
        delete s->m_ppControllers[i];
    // Gives back the reference held on the parent, which must happen while the set's memory is
    // still valid.
    SKL_fn_vSetParentObject(s, nullptr);
    ENG_fn_vAlignedFree16(s->m_ppControllers);
    ENG_fn_vAlignedFree16(s);
}

// ---------------------------------------------------------------- set operations

SKL_st_ControllerSet* SKL_fn_pstCreateControllerSet(GAO_st_GameObject* pstObject, u8 ucSlots)
{
    // Fails for an object without an actor and before the table is initialised. The actor's
    // earlier set is destroyed even if making the new one then fails, which leaves the actor with
    // none.
    ANI_st_Actor* a = ActorOf(pstObject);
    SKL_st_ControllerSetTable* t = SKL_g_pstControllerSets;
    if (!a || !t)
        return nullptr;
    // The earlier set would outlive the actor's hold on it and run on with
    // an owner that may be gone.
    if (a->m_pControllerSet)
        SKL_fn_vDestroyControllerSet(a->m_pControllerSet, t);
    a->m_pControllerSet = nullptr;
    auto* s = static_cast<SKL_st_ControllerSet*>(ENG_fn_pAlignedAlloc16(sizeof(SKL_st_ControllerSet)));
    if (!s)
        return nullptr;
    *s = {};
    // At least one pointer is allocated, so a set with zero slots does not ask for an empty block,
    // and a null result means failure.
    const u32 ulBytes = (ucSlots ? ucSlots : 1u) * u32(sizeof(SKL_cl_JointController*));
    s->m_ppControllers = static_cast<SKL_cl_JointController**>(ENG_fn_pAlignedAlloc16(ulBytes));
    // The set enters the table only once it has its slot array, so on failure there is no entry to
    // take back.
    if (!s->m_ppControllers || !AddEntry(t, s)) {
        ENG_fn_vAlignedFree16(s->m_ppControllers);
        ENG_fn_vAlignedFree16(s);
        return nullptr;
    }
    // Empty slots must be null, because installing and destroying delete whatever a slot holds.
    std::memset(s->m_ppControllers, 0, ulBytes);
    s->m_ucSlotCount = ucSlots;
    // Any stamp but the current counter lets the set run in the next pass.
    s->m_uwFrameStamp = t->m_uwFrameCounter;
    s->m_pOwner = pstObject;
    a->m_pControllerSet = s;
    return s;
}

SKL_st_ControllerSet* SKL_fn_pstGetControllerSet(const GAO_st_GameObject* pstObject)
{
    const ANI_st_Actor* a = ActorOf(pstObject);
    return a ? static_cast<SKL_st_ControllerSet*>(a->m_pControllerSet) : nullptr;
}

// Takes ownership whatever the result: a controller that is refused is deleted, so the caller must
// not use its pointer after false.
bool SKL_fn_bInstallController(SKL_st_ControllerSet* s, u32 ulSlot, SKL_cl_JointController* pController)
{
    if (!pController)
        return false;
    bool bFits = s && ulSlot < s->m_ucSlotCount;
    if (bFits) {
        // Script bone indices reach the pose cache unchecked otherwise.
        const GDRV_st_Skeleton* k = SkeletonOf(s->m_pOwner);
        // Without a skeleton the count is 0, so a controller that names a real bone is refused. An
        // unset bone (255) passes on any skeleton. The check covers just the bones that
        // ulListBones reports, so a class has to list each index it will use.
        const u32 ulBones = k ? k->m_ucBoneCount : 0;
        u8 aucBones[SKL_C_ulCacheBones];
        const u32 n = pController->ulListBones(aucBones, SKL_C_ulCacheBones);
        for (u32 i = 0; i < n && bFits; ++i)
            bFits = aucBones[i] == SKL_C_ucNoBone || aucBones[i] < ulBones;
    }
    if (!bFits) {
        delete pController;
        return false;
    }
    // The controller that was in the slot is destroyed, so pointers to it obtained earlier end
    // here.
    delete s->m_ppControllers[ulSlot];
    s->m_ppControllers[ulSlot] = pController;
    return true;
}

SKL_cl_JointController* SKL_fn_pGetController(const SKL_st_ControllerSet* s, u32 ulSlot)
{
    // The slot index is checked here for the weight and suspend calls too, which do nothing when
    // this returns null.
    return s && ulSlot < s->m_ucSlotCount ? s->m_ppControllers[ulSlot] : nullptr;
}

void SKL_fn_vSetControllerWeight(SKL_st_ControllerSet* s, u32 ulSlot, f32 fTarget, f32 fTime)
{
    if (SKL_cl_JointController* c = SKL_fn_pGetController(s, ulSlot))
        c->vSetTargetWeight(fTarget, fTime);
}

void SKL_fn_vSuspendController(SKL_st_ControllerSet* s, u32 ulSlot, bool bSuspend)
{
    // Suspension has a bit of its own, so resuming leaves the enabled state and the weight as they
    // were.
    if (SKL_cl_JointController* c = SKL_fn_pGetController(s, ulSlot))
        c->m_ucFlags = bSuspend ? u8(c->m_ucFlags | SKL_cl_JointController::C_ucSuspended)
                                : u8(c->m_ucFlags & ~SKL_cl_JointController::C_ucSuspended);
}

void SKL_fn_vSetParentObject(SKL_st_ControllerSet* s, GAO_st_GameObject* pstParent)
{
    if (!s || s->m_pParentObject == pstParent)
        return;
    // Held, so the pass never follows an object that was freed.
    // One whose count is full is not taken: the set keeps the parent it had.
    if (pstParent && !GAO_fn_bHoldObject(pstParent))
        return;
    // The new parent is held and stored before the old one is released, so the set does not point
    // at the old parent while its release runs.
    GAO_st_GameObject* pstOld = s->m_pParentObject;
    s->m_pParentObject = pstParent;
    if (pstOld)
        GAO_fn_lRelease(pstOld, 0);
}

u8 SKL_fn_ucControllerBone(const GAO_st_GameObject* pstObject, u32 ulKeyOrIndex, bool bRaw)
{
    const GDRV_st_Skeleton* k = SkeletonOf(pstObject);
    if (!k)
        return SKL_C_ucNoBone;
    // A raw index is compared at full width before it is narrowed: 256 gives no bone and does not
    // wrap to bone 0. Otherwise the value is a key looked up in the skeleton.
    if (bRaw)
        return ulKeyOrIndex < k->m_ucBoneCount ? u8(ulKeyOrIndex) : SKL_C_ucNoBone;
    return GDRV_fn_ucFindBone(k, ulKeyOrIndex);
}

// ---------------------------------------------------------------- classes

const SKL_st_ControllerClass SKL_g_astControllerClasses[SKL_C_ulControllerClasses] = {
    {"SKL_cl_AimController", 2497, &SKL_fn_pCreateAimController},
    {"SKL_cl_LookAtController", 2483, &SKL_fn_pCreateLookAtController},
    {"SKL_cl_SpineTurnController", 2504, &SKL_fn_pCreateSpineTurnController},
    {"SKL_cl_BodySolverController", 3180, &SKL_fn_pCreateBodySolverController},
    {"SKL_cl_CentreOfMassController", 2465, &SKL_fn_pCreateCentreOfMassController},
    {"SKL_cl_LegPlacementController", 3172, &SKL_fn_pCreateLegPlacementController},
    {"SKL_cl_BoneAttachController", 2482, &SKL_fn_pCreateBoneAttachController},
    {"SKL_cl_OrientationCopyController", 2496, &SKL_fn_pCreateOrientationCopyController},
    {"SKL_cl_TwistShareController", 2491, &SKL_fn_pCreateTwistShareController},
    {"SKL_cl_LimbController", 2471, &SKL_fn_pCreateLimbController},
    {"SKL_cl_LimbPairController", 2472, &SKL_fn_pCreateLimbPairController},
    {"SKL_cl_PelvisLimbPairController", 2466, &SKL_fn_pCreatePelvisLimbPairController},
    {"SKL_cl_SecondaryMotionController", 2462, &SKL_fn_pCreateSecondaryMotionController},
    {"SKL_cl_BalanceLimbPairController", 2463, &SKL_fn_pCreateBalanceLimbPairController},
    {"SKL_cl_PoseSwapController", 3177, &SKL_fn_pCreatePoseSwapController},
};

const SKL_st_ControllerClass* SKL_fn_pstFindControllerClass(u16 uwCreatingId)
{
    // The table is not sorted by id, so it is searched from the start. An unknown id gives null.
    for (const SKL_st_ControllerClass& c : SKL_g_astControllerClasses)
        if (c.m_uwCreatingId == uwCreatingId)
            return &c;
    return nullptr;
}
