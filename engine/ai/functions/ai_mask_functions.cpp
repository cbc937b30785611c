#include "engine/ai/functions/ai_mask_functions.h"

#include "engine/ai/functions/ai_animation_functions.h"
#include "engine/animation/ani_masks.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_queries.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"

namespace {

constexpr u32 kBones = 128;
constexpr u32 kG8 = 8;
constexpr u32 kG12 = 12;

// Weight n (low 8 bits) of a group of the working set. An index past the
// group reaches the weights after it, never past the set's own data.
f32* Weight(u32 ulGroup, u32 ulN)
{
    ANI_st_MaskSet* s = ANI_fn_pstGetWorkingMaskSet();
    f32* p = s ? s->m_apfGroups[ulGroup] : nullptr;
    if (!p)
        return nullptr;
    p += ulN & 0xFFu;
    return p >= s->m_afData && p < s->m_afData + ANI_C_ulMaskRoom ? p : nullptr;
}

void Set(u32 ulGroup, u32 ulN, f32 fWeight)
{
    if (f32* p = Weight(ulGroup, ulN))
        *p = fWeight;
}

f32 Get(u32 ulGroup, u32 ulN)
{
    const f32* p = Weight(ulGroup, ulN);
    return p ? *p : 0.0f;
}

void SetRange(u32 ulGroup, u32 ulCount, f32 fWeight)
{
    for (u32 i = 0; i < ulCount; ++i)
        Set(ulGroup, i, fWeight);
}

ANI_st_MaskSet* EditedSet(u32 ulIndex)
{
    ANI_st_MaskSetBlock* b = ANI_fn_pstGetMaskSetBlock();
    if (!b)
        return nullptr;
    const u32 ulHighest = b->m_ucHighestIndex < ANI_C_ulMaskSets ? b->m_ucHighestIndex : ANI_C_ulMaskSets - 1;
    return &b->m_astSets[ulIndex < ulHighest ? ulIndex : ulHighest];
}

void CopySet(ANI_st_MaskSet* pDest, const ANI_st_MaskSet* pSource)
{
    ANI_fn_pCopyMaskSet(pDest, pSource);
    ANI_fn_vCopyMaskWeights(pDest, pSource);
}

const GDRV_st_Skeleton* Skeleton()
{
    const GAO_st_GameObject* o = AI_fn_pstAnimCurrentObject();
    const GAO_st_Visual* v = o && (o->m_ulIdentityFlags & GAO_C_ulVisual) ? o->m_pstVisual : nullptr;
    return v && v->m_pGeometry ? v->m_pGeometry->m_pstSkeleton : nullptr;
}

}  // namespace

void AI_fn_vMaskSetGlobalWeight(f32 fWeight) { Set(ANI_C_ulMaskP0, 0, fWeight); }
f32 AI_fn_fMaskGetGlobalWeight() { return Get(ANI_C_ulMaskP0, 0); }
void AI_fn_vMaskSetWeight2(f32 fWeight) { Set(ANI_C_ulMaskP9, 0, fWeight); }
f32 AI_fn_fMaskGetWeight2() { return Get(ANI_C_ulMaskP9, 0); }

void AI_fn_vMaskBeginEdit(u32 ulSet)
{
    ANI_st_MaskSet* w = ANI_fn_pstGetWorkingMaskSet();
    ANI_st_MaskSet* s = EditedSet(ulSet & 0xFFu);
    ANI_st_MaskEditing* e = ANI_fn_pstGetMaskEditing();
    if (!w || !s || !e)
        return;
    e->m_ulIndex = ulSet & 0xFFu;
    e->m_ucEditing = 1;
    CopySet(w, s);
}

void AI_fn_vMaskEndEdit()
{
    ANI_st_MaskSet* w = ANI_fn_pstGetWorkingMaskSet();
    ANI_st_MaskEditing* e = ANI_fn_pstGetMaskEditing();
    ANI_st_MaskSet* s = e ? EditedSet(e->m_ulIndex) : nullptr;
    if (!w || !s)
        return;
    CopySet(s, w);
    e->m_ucEditing = 0;
    e->m_ucValuesEdited = 1;
    ANI_fn_vSetMaskWeights(w, 1.0f);
}

void AI_fn_vMaskReset()
{
    AI_fn_vMaskFill(1.0f);
}

void AI_fn_vMaskFill(f32 fWeight)
{
    if (ANI_st_MaskSet* w = ANI_fn_pstGetWorkingMaskSet())
        ANI_fn_vSetMaskWeights(w, fWeight);
}

void AI_fn_vMaskSetAllBones(f32 fWeight) { SetRange(ANI_C_ulMaskD, kBones, fWeight); }
void AI_fn_vMaskSetBone(u32 ulBone, f32 fWeight) { Set(ANI_C_ulMaskD, ulBone, fWeight); }
f32 AI_fn_fMaskGetBone(u32 ulBone) { return Get(ANI_C_ulMaskD, ulBone); }

void AI_fn_vMaskSetBoneChain(u32 ulBone, f32 fWeight)
{
    const GDRV_st_Skeleton* k = Skeleton();
    if (!k || !k->m_astBones)
        return;
    // Parents come before their children, so the walk ends; a bone past the
    // skeleton has no parent to read.
    for (u32 b = ulBone & 0xFFu; b < kBones; b = k->m_astBones[b].m_ucParent) {
        Set(ANI_C_ulMaskD, b, fWeight);
        if (b >= k->m_ucBoneCount)
            break;
    }
}

void AI_fn_vMaskSetBoneTree(u32 ulBone, f32 fWeight)
{
    ANI_fn_vSetMaskBoneSubtree(ANI_fn_pstGetWorkingMaskSet(), AI_fn_pstAnimCurrentObject(), ulBone & 0xFFu, fWeight);
}

void AI_fn_vMaskSetAllG8(f32 fWeight) { SetRange(ANI_C_ulMaskP1, kG8, fWeight); }
void AI_fn_vMaskSetG8(u32 ulN, f32 fWeight) { Set(ANI_C_ulMaskP1, ulN, fWeight); }
f32 AI_fn_fMaskGetG8(u32 ulN) { return Get(ANI_C_ulMaskP1, ulN); }
void AI_fn_vMaskSetAllG12(f32 fWeight) { SetRange(ANI_C_ulMaskP2, kG12, fWeight); }
void AI_fn_vMaskSetG12(u32 ulN, f32 fWeight) { Set(ANI_C_ulMaskP2, ulN, fWeight); }
