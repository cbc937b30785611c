// The skeleton module: bone requests queued and applied to an object's
// palette, and the conversions between palette, model and joint frames.
#include "engine/animation/ani_actor.h"
#include "engine/animation/skl_pose_cache.h"
#include "engine/animation/skl_requests.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_vector.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_safe_data.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_frame_work.h"
#include "engine/world/wor_queries.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

SKL_st_Module* s_pstModule = nullptr;
SKL_st_FocusObjects* s_pstFocus = nullptr;

ANI_st_Actor* ActorOf(const GAO_st_GameObject* pstObject)
{
    return pstObject && (pstObject->m_ulIdentityFlags & GAO_C_ulActor) ? pstObject->m_pstActor : nullptr;
}

void EmptyChain(ANI_st_Actor* a)
{
    a->m_uwRequestHead = a->m_uwRequestTail = SKL_C_uwEndOfChain;
}

bool OrientationOperation(u8 ucOperation)
{
    return ucOperation >= 1 && ucOperation <= 6;
}

// What a request needs of its object: the bone records and the palette,
// over the bones both of them hold.
struct Pose {
    const GDRV_st_Bone* m_pstBones = nullptr;
    MTH_st_Matrix* m_pstPalette = nullptr;
    u32 m_ulBones = 0;
};

Pose PoseOf(const GAO_st_GameObject* pstObject)
{
    Pose p;
    const GAO_st_Visual* v =
        pstObject && (pstObject->m_ulIdentityFlags & GAO_C_ulVisual) ? pstObject->m_pstVisual : nullptr;
    const GDRV_st_Skeleton* k = v && v->m_pGeometry ? v->m_pGeometry->m_pstSkeleton : nullptr;
    const GAO_st_MatrixPalette* pal = v ? (v->m_pstPalette ? v->m_pstPalette : v->m_pstExternalPalette) : nullptr;
    if (!k || !k->m_astBones || !pal || !pal->m_pstBoneMatrices)
        return p;
    p.m_pstBones = k->m_astBones;
    p.m_pstPalette = pal->m_pstBoneMatrices;
    // The smaller count wins because a bone index is used in both arrays: 40 bones with 32 palette
    // entries give 32. With any piece missing, the pose keeps zero bones and no request is
    // applied.
    p.m_ulBones = k->m_ucBoneCount < pal->m_ucBoneCount ? k->m_ucBoneCount : pal->m_ucBoneCount;
    return p;
}

// The bone's model matrix from its palette entry, rotation rows made
// orthonormal.
void CollectModel(const Pose& p, u32 ulBone, MTH_st_Matrix* pstModel)
{
    SKL_fn_vModelFromPalette(&p.m_pstBones[ulBone], &p.m_pstPalette[ulBone], pstModel);
    MTH_fn_vOrthonormalize(pstModel);
}

bool HasParent(const Pose& p, u32 ulBone)
{
    // Only a parent with a lower index counts, so one ascending pass over the bones settles a
    // parent before its children. A bone that names itself or a later bone is treated as a root.
    const u8 q = p.m_pstBones[ulBone].m_ucParent;
    return q != SKL_C_ucNoBone && q < ulBone;
}

// Applies one request; false when its subtree does not fit the scratch
// (the caller then drops the rest of the chain).
bool ApplyRequest(SKL_st_Module* m, GAO_st_GameObject* o, const Pose& p, SKL_st_BoneRequest* r)
{
    const u32 b = r->m_ucBone;
    if (b >= p.m_ulBones)
        return true;  // no such bone: nothing to move
    u8 aucSlotOf[SKL_C_ulCacheBones];
    // 0xFF means the bone has no scratch slot, which also serves below as the test for being
    // outside the moved subtree.
    std::memset(aucSlotOf, 0xFF, sizeof aucSlotOf);
    const bool bFollow = r->m_ucFlags & SKL_C_ucFollowDescendants;
    if (bFollow) {
        // Counted first, so a subtree too large changes nothing at all.
        u32 n = 1;
        bool abIn[SKL_C_ulCacheBones] = {};
        abIn[b] = true;
        // With parents 1 to 0, 2 to 1 and 3 to 0, a request on bone 1 marks bones 1 and 2 and ends
        // with n at 2.
        for (u32 j = b + 1; j < p.m_ulBones; ++j)
            if (HasParent(p, j) && abIn[p.m_pstBones[j].m_ucParent]) {
                abIn[j] = true;
                ++n;
            }
        if (n > SKL_C_ulScratchSlots)
            return false;
    }

    // Slot 0 holds the requested bone, and its descendants are appended in ascending bone order,
    // so a parent's slot precedes its children's.
    m->m_uwSlotCount = 1;
    SKL_st_ScratchSlot& first = m->m_astSlots[0];
    first.m_ucBone = u8(b);
    first.m_ucParentSlot = 0xFF;
    CollectModel(p, b, &first.m_stModel);
    aucSlotOf[b] = 0;
    const MTH_st_Matrix* pstWorld = GAO_fn_pstGetMatrix(o);
    MTH_st_Matrix stReference;
    const MTH_st_Matrix* pstReference = nullptr;
    // Where a reference is set, it carries the request's space into model space: the inverse
    // placement for world, the parent's model matrix for parent. A world request without a
    // placement, a parent request on a root, and other spaces leave it null.
    if (r->m_ucSpace == SKL_C_ucSpaceWorld && pstWorld) {
        MTH_fn_vMulAffine(&first.m_stModel, pstWorld, &first.m_stFrame);
        MTH_fn_pInvertOrthoMatrix(pstWorld, &stReference);
        pstReference = &stReference;
    } else if (r->m_ucSpace == SKL_C_ucSpaceParent && HasParent(p, b)) {
        const u8 q = p.m_pstBones[b].m_ucParent;
        SKL_fn_vModelFromPalette(&p.m_pstBones[q], &p.m_pstPalette[q], &stReference);
        pstReference = &stReference;
    }
    if (bFollow)
        for (u32 j = b + 1; j < p.m_ulBones; ++j) {
            if (!HasParent(p, j) || aucSlotOf[p.m_pstBones[j].m_ucParent] == 0xFF)
                continue;
            const u8 ucParentSlot = aucSlotOf[p.m_pstBones[j].m_ucParent];
            SKL_st_ScratchSlot& s = m->m_astSlots[m->m_uwSlotCount];
            aucSlotOf[j] = u8(m->m_uwSlotCount++);
            s.m_ucBone = u8(j);
            s.m_ucParentSlot = ucParentSlot;
            CollectModel(p, j, &s.m_stModel);
            MTH_st_Matrix inv;
            // The child is stored relative to its parent while both still hold the old pose. Taken
            // after the requested bone moved, the offset would absorb the movement and the child
            // would stay behind. The inverse needs the orthonormal rows that CollectModel leaves.
            MTH_fn_pInvertOrthoMatrix(&m->m_astSlots[ucParentSlot].m_stModel, &inv);
            MTH_fn_vMulAffine(&s.m_stModel, &inv, &s.m_stRelative);
            MTH_fn_vOrthonormalize(&s.m_stRelative);
        }

    // A function carried by the request takes precedence over the one looked up from its operation
    // number. With neither, the palette is still unwritten and the chain goes on.
    SKL_tdpfn_vJointOperation pfn = r->m_pfnOperation ? r->m_pfnOperation : SKL_fn_pfnJointOperation(r->m_ucOperation);
    if (!pfn)
        return true;
    const bool bJoint = OrientationOperation(r->m_ucOperation);
    // J starts as a full copy, so the translation and the rows that the axis word does not select
    // already hold the model's values.
    MTH_st_Matrix J = first.m_stModel;
    if (bJoint)
        SKL_fn_vToJointFrame(&J, &first.m_stModel, r->m_uwAxes);
    pfn(r, &J, r->m_fSpeed > 0.0f ? &r->m_stCaptured : nullptr, pstReference);
    if (bJoint)
        SKL_fn_vFromJointFrame(&J, &first.m_stModel, r->m_uwAxes);
    // The axis mapping covers rows 0 to 2 only, so the position is brought back here for both
    // kinds of operation. An operation outside 1 to 6 thus moves the bone without turning it.
    first.m_stModel.m[3][0] = J.m[3][0], first.m_stModel.m[3][1] = J.m[3][1], first.m_stModel.m[3][2] = J.m[3][2];
    SKL_fn_vPaletteFromModel(&p.m_pstBones[b], &first.m_stModel, &p.m_pstPalette[b]);
    // Ascending slots ensure that the parent's new model matrix is ready when a child is rebuilt
    // from it. Without the follow flag only slot 0 is filled and the loop does nothing.
    for (u32 i = 1; i < m->m_uwSlotCount; ++i) {
        SKL_st_ScratchSlot& s = m->m_astSlots[i];
        MTH_fn_vMulAffine(&s.m_stRelative, &m->m_astSlots[s.m_ucParentSlot].m_stModel, &s.m_stModel);
        SKL_fn_vPaletteFromModel(&p.m_pstBones[s.m_ucBone], &s.m_stModel, &p.m_pstPalette[s.m_ucBone]);
    }
    return true;
}

struct TaskWalk {
    SKL_st_Module* m_pstModule;
    u8 m_ucMode;
};

void ApplyObject(GAO_st_GameObject* pstObject, void* pUser)
{
    const auto* w = static_cast<const TaskWalk*>(pUser);
    SKL_fn_vApplyBoneRequests(w->m_pstModule, pstObject, w->m_ucMode);
}

}  // namespace

// ---------------------------------------------------------------- module

void SKL_fn_vInitSkeletonModule()
{
    // A second call keeps the module, its arrays and anything queued in it.
    if (s_pstModule)
        return;
    auto* m = static_cast<SKL_st_Module*>(ENG_fn_pAlignedAlloc16(sizeof(SKL_st_Module)));
    if (!m)
        return;
    std::memset(m, 0, sizeof *m);
    m->m_ppObjects =
        static_cast<GAO_st_GameObject**>(ENG_fn_pAlignedAlloc16(SKL_C_uwObjectRoom * sizeof(GAO_st_GameObject*)));
    m->m_pstRequests =
        static_cast<SKL_st_BoneRequest*>(ENG_fn_pAlignedAlloc16(SKL_C_uwRequestRoom * sizeof(SKL_st_BoneRequest)));
    // Without its arrays the module queues nothing: the capacities stay 0.
    if (m->m_ppObjects && m->m_pstRequests) {
        m->m_uwObjectCapacity = SKL_C_uwObjectRoom;
        m->m_uwRequestCapacity = SKL_C_uwRequestRoom;
    }
    s_pstModule = m;
}

void SKL_fn_vFreeSkeletonModule()
{
    if (!s_pstModule)
        return;
    ENG_fn_vAlignedFree16(s_pstModule->m_ppObjects);
    ENG_fn_vAlignedFree16(s_pstModule->m_pstRequests);
    ENG_fn_vAlignedFree16(s_pstModule);
    s_pstModule = nullptr;
}

SKL_st_Module* SKL_fn_pstGetSkeletonModule()
{
    // The joint operations read the frame time even where no module was
    // made (the chain pose never limits speed): a zero record stands in.
    static SKL_st_Module s_stEmpty = {};
    return s_pstModule ? s_pstModule : &s_stEmpty;
}

void SKL_fn_vClearRequestCounts()
{
    if (s_pstModule)
        s_pstModule->m_uwRequestCount = s_pstModule->m_uwObjectCount = 0;
}

bool SKL_fn_bQueueBoneRequest(GAO_st_GameObject* pstObject, const SKL_st_BoneRequest* pstRequest)
{
    SKL_st_Module* m = s_pstModule;
    ANI_st_Actor* a = ActorOf(pstObject);
    // This test and the next come before anything is written, so a refused request leaves both the
    // pool and the actor's chain as they were.
    if (!m || !a || !pstRequest || m->m_uwRequestCount >= m->m_uwRequestCapacity)
        return false;
    const bool bFirst = a->m_uwRequestHead == SKL_C_uwEndOfChain;
    if (bFirst && m->m_uwObjectCount >= m->m_uwObjectCapacity)
        return false;
    const u16 i = m->m_uwRequestCount++;
    m->m_pstRequests[i] = *pstRequest;
    m->m_pstRequests[i].m_uwNext = SKL_C_uwEndOfChain;
    // If an object's requests land in slots 5 and 9, the first sets head and tail to 5 and lists
    // the object; the second writes 9 into the link of request 5 and moves the tail to 9.
    if (bFirst) {
        a->m_uwRequestHead = i;
        m->m_ppObjects[m->m_uwObjectCount++] = pstObject;
    } else {
        m->m_pstRequests[a->m_uwRequestTail].m_uwNext = i;
    }
    a->m_uwRequestTail = i;
    return true;
}

void SKL_fn_vApplyBoneRequests(SKL_st_Module* m, GAO_st_GameObject* o, u8 ucMode)
{
    SKL_fn_vMarkPoseMoved(o);
    ANI_st_Actor* a = ActorOf(o);
    if (!a || a->m_uwRequestHead == SKL_C_uwEndOfChain)
        return;
    const Pose p = PoseOf(o);
    // In mode 1 an object without mode flag bit 0 has its requests discarded, not kept for later:
    // the chain is still emptied below.
    const bool bDropped = ucMode == 1 && !(o->m_ucModeFlags & 0x01);
    if (m && !bDropped && p.m_ulBones) {
        // A link outside the queued requests ends the chain; so does a walk
        // longer than the pool.
        u16 i = a->m_uwRequestHead;
        for (u32 k = 0; i < m->m_uwRequestCount && k < m->m_uwRequestCount; ++k) {
            if (!ApplyRequest(m, o, p, &m->m_pstRequests[i]))
                break;
            i = m->m_pstRequests[i].m_uwNext;
        }
    }
    EmptyChain(a);
}

void SKL_fn_vTaskAnimationRequests(f32 fDt)
{
    SKL_st_Module* m = s_pstModule;
    if (!m)
        return;
    // The frame time is stored before the walk because the operations read it from the module.
    m->m_fFrameTime = fDt;
    if (WOR_st_World* w = WOR_fn_pstGetCurrentWorld()) {
        TaskWalk walk = {m, w->m_ucExclusiveAIMode};
        WOR_fn_vForEachInCategoryOf(w, GAO_C_eCategoryAnim, &ApplyObject, &walk);
    }
    // An object that left the animated ones keeps no chain into a pool that
    // starts again from its first request.
    for (u32 i = 0; i < m->m_uwObjectCount; ++i) {
        GAO_st_GameObject* o = m->m_ppObjects[i];
        // The list holds bare pointers taken when the requests were queued, so the object is
        // checked before its actor is touched.
        if (GAO_fn_bIsValidObject(o))
            if (ANI_st_Actor* a = ActorOf(o))
                EmptyChain(a);
    }
    // The counts fall only after the chains are emptied; a head left behind would soon index
    // another object's request.
    m->m_uwRequestCount = 0;
    m->m_uwObjectCount = 0;
}

// ---------------------------------------------------------------- axis words

namespace {

// The row a joint axis takes (0 to 2, or -1 for none) and its sign, from the
// axis word's field at that shift (two selector bits, then the negate bit).
int AxisRow(u16 uwAxes, u32 ulShift, bool* pbNegate)
{
    *pbNegate = (uwAxes >> (ulShift + 2)) & 1;
    return int((uwAxes >> ulShift) & 3) - 1;
}

// An axis word of 0x163 reads as joint X from row 0, joint Y from row 1 negated (field 6 is
// selector 2 plus the negate bit) and joint Z from row 2.
constexpr u32 kAxisShift[3] = {8, 4, 0};  // joint X, Y, Z

}  // namespace

namespace {

// Copies the selected rows between the two frames, signed; toward the joint
// frame or back.
void MapAxes(const MTH_st_Matrix& from, MTH_st_Matrix* to, u16 uwAxes, bool bToJoint)
{
    for (u32 k = 0; k < 3; ++k) {
        bool bNegate;
        const int r = AxisRow(uwAxes, kAxisShift[k], &bNegate);
        // An unselected axis leaves its destination row unwritten, so the destination must already
        // hold a usable matrix.
        if (r < 0)
            continue;
        const f32 s = bNegate ? -1.0f : 1.0f;
        for (u32 c = 0; c < 3; ++c) {
            if (bToJoint)
                to->m[k][c] = s * from.m[r][c];
            else
                to->m[r][c] = s * from.m[k][c];
        }
    }
}

}  // namespace

void SKL_fn_vToJointFrame(MTH_st_Matrix* J, const MTH_st_Matrix* M, u16 uwAxes)
{
    // The source is copied first so that J and M may be the same matrix; rows written early would
    // otherwise be read later as input.
    MapAxes(MTH_st_Matrix(*M), J, uwAxes, true);
}

void SKL_fn_vFromJointFrame(const MTH_st_Matrix* J, MTH_st_Matrix* M, u16 uwAxes)
{
    MapAxes(MTH_st_Matrix(*J), M, uwAxes, false);
}

// ---------------------------------------------------------------- focus objects

SKL_st_FocusObjects* SKL_fn_pCreateFocusObjects()
{
    // An existing list comes back with its contents; null means the allocation failed.
    if (!s_pstFocus) {
        s_pstFocus = static_cast<SKL_st_FocusObjects*>(ENG_fn_pAlignedAlloc16(sizeof(SKL_st_FocusObjects)));
        if (s_pstFocus)
            std::memset(s_pstFocus, 0, sizeof *s_pstFocus);
    }
    return s_pstFocus;
}

SKL_st_FocusObjects* SKL_fn_pstGetFocusObjects()
{
    return s_pstFocus;
}

void SKL_fn_vClearFocusObjects(SKL_st_FocusObjects* pstList)
{
    if (!pstList)
        return;
    // The shared pointer is dropped before the memory is freed, so the next create call allocates
    // a new list. Another list is just freed.
    if (pstList == s_pstFocus)
        s_pstFocus = nullptr;
    ENG_fn_vAlignedFree16(pstList);
}

void SKL_fn_vResetFocusObjects()
{
    // The allocation is kept, so pointers to the list stay valid.
    if (s_pstFocus)
        std::memset(s_pstFocus, 0, sizeof *s_pstFocus);
}

bool SKL_fn_bAddFocusObject(SKL_st_FocusObjects* l, GAO_st_GameObject* pstObject)
{
    if (!l || !pstObject || l->m_ulCount >= SKL_C_ulFocusObjects)
        return false;
    // No search for duplicates is made, so an object added twice fills two entries. In a list made
    // by the create function, the entry's range and value are still zero here.
    l->m_apstObjects[l->m_ulCount++] = pstObject;
    return true;
}

void SKL_fn_vRemoveFocusObject(SKL_st_FocusObjects* l, const GAO_st_GameObject* pstObject)
{
    if (!l)
        return;
    for (u32 i = 0; i < l->m_ulCount; ++i) {
        if (l->m_apstObjects[i] != pstObject)
            continue;
        // The last entry fills the gap, so order is not kept. Removing entry 0 of 3 moves entry 2
        // to 0, clears entry 2 and leaves a count of 2. Only the first match goes.
        const u32 last = l->m_ulCount - 1;
        l->m_afRanges[i] = l->m_afRanges[last];
        l->m_afValues[i] = l->m_afValues[last];
        l->m_apstObjects[i] = l->m_apstObjects[last];
        l->m_afRanges[last] = l->m_afValues[last] = 0.0f;
        l->m_apstObjects[last] = nullptr;
        --l->m_ulCount;
        return;
    }
}

bool SKL_fn_bSetFocusObjectRange(const MTH_st_Vector3* v, SKL_st_FocusObjects* l, const GAO_st_GameObject* pstObject,
                                 f32 fValue)
{
    if (!v || !l || !pstObject || fValue < 0.0f)
        return false;
    for (u32 i = 0; i < l->m_ulCount && i < SKL_C_ulFocusObjects; ++i)
        if (l->m_apstObjects[i] == pstObject) {
            // The range stored is the vector's length, so (3, 4, 0) gives 5; the vector itself is
            // not kept.
            l->m_afRanges[i] = MTH_fn_fNorm(v);
            l->m_afValues[i] = fValue;
            return true;
        }
    return false;
}

// ---------------------------------------------------------------- object services

bool SKL_fn_bObjectShown(const GAO_st_GameObject* pstObject)
{
    if (!pstObject || !(pstObject->m_ucActivityFlags & GAO_C_ucVisible))
        return false;
    // An object without the visual flag counts as shown once it is visible; one with the flag but
    // a null visual does not.
    if (!(pstObject->m_ulIdentityFlags & GAO_C_ulVisual))
        return true;
    return pstObject->m_pstVisual && pstObject->m_pstVisual->m_ucVisibilityFirst > 225;
}

const MTH_st_Matrix* GAO_fn_pstGetSafeMatrix(const GAO_st_GameObject* pstObject)
{
    return GAO_fn_pstReadMatrix(pstObject);
}
