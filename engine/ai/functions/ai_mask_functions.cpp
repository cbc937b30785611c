/*
 * Edits animation mask weights and answers questions about the current object's collision zones.
 * Mask calls work on one shared working set: beginning an edit copies a stored set into it, the
 * setters change it, and ending the edit copies it back to the index remembered at the start and
 * refills the working set with ones. Zone calls find the zone list afresh through the current
 * object and take the low 8 bits of a cell as the zone index. Lookups that answer an index or a
 * bone use 255 for none.
 */
#include "engine/ai/functions/ai_mask_functions.h"

#include "engine/ai/functions/ai_animation_functions.h"
#include "engine/animation/ani_masks.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_queries.h"
#include "engine/foundation/geo_distance.h"
#include "engine/foundation/geo_overlap.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/col_zone_shapes.h"
#include "engine/world/gao_object.h"

#include <algorithm>

namespace {

// How many weights the calls that fill a whole group write, counted from the group's first.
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
    // A group is a pointer into the set's one data block, so the bound is checked against the
    // block and not the group. Set ignores the null and Get turns it into 0, which looks the same
    // as a real weight of 0.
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
    // The index is clamped, not refused: with a highest index of 3, asking for 9 gives set 3. The
    // highest index is itself held below the number of sets, so the result always lies inside the
    // array.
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
    // The flag says whether the object has a visual, so it is tested before the pointer is read.
    const GAO_st_Visual* v = o && (o->m_ulIdentityFlags & GAO_C_ulVisual) ? o->m_pstVisual : nullptr;
    return v && v->m_pGeometry ? v->m_pGeometry->m_pstSkeleton : nullptr;
}

// Answers a list only when its zone array exists too, so callers may index the array after
// checking the count.
const COL_st_ZoneList* ZoneList()
{
    const GAO_st_GameObject* o = AI_fn_pstAnimCurrentObject();
    if (!o || !(o->m_ulIdentityFlags & GAO_C_ulZoneList) || !(o->m_ulIdentityFlags & GAO_C_ulExtended) ||
        !o->m_pstExtended)
        return nullptr;
    const COL_st_ZoneList* l = o->m_pstExtended->m_pstZoneList;
    return l && l->m_ppZones ? l : nullptr;
}

u32 ZoneCount()
{
    const COL_st_ZoneList* l = ZoneList();
    // Capped at 255, so the last usable index is 254 and 255 stays free to mean none. The count
    // also fits the byte that the script call answers.
    return l ? std::min<u32>(l->m_uwZoneCount, 255) : 0;
}

// Zone n of the list; null for an index past the count or an empty slot.
const COL_st_Zone* Zone(u32 ulZone)
{
    const u32 n = ulZone & 0xFFu;
    // An index below the count proves that the list exists, so it is used without another null
    // test.
    return n < ZoneCount() ? static_cast<const COL_st_Zone*>(ZoneList()->m_ppZones[n]) : nullptr;
}

// The index counts floats, not points: a capsule's ends are read with 0 and 3.
MTH_st_Vector3 ShapePoint(const COL_st_Zone* z, u32 i)
{
    return {z->m_stShape.m_af[i], z->m_stShape.m_af[i + 1], z->m_stShape.m_af[i + 2]};
}

// Tests a point given in the space the shape is stored in. Sphere and capsule count their surface
// as inside; the min-max box does not. Both round shapes compare squared distances, which saves a
// square root.
bool Contains(const COL_st_Zone* z, const MTH_st_Vector3& p)
{
    const f32* f = z->m_stShape.m_af;
    switch (z->m_ucShapeType) {
    case COL_C_ucZoneSphere: {
        const MTH_st_Vector3 c = ShapePoint(z, 0);
        const f32 dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
        return dx * dx + dy * dy + dz * dz <= f[3] * f[3];
    }
    case COL_C_ucZoneBoxMinMax:
        return p.x > f[0] && p.x < f[3] && p.y > f[1] && p.y < f[4] && p.z > f[2] && p.z < f[5];
    case COL_C_ucZoneOrientedBox: {
        // The test reads edge lengths; the zone keeps half extents.
        GEO_st_BoxFrame b;
        b.m_stExtents = {2.0f * f[0], 2.0f * f[1], 2.0f * f[2]};
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                b.m_stMatrix.m[r][c] = f[3 + r * 4 + c];
        // The matrix lies row by row from float 3 on, so row 1, column 2 comes from float 9.
        return MTH_fn_bPointInOrientedBox(&b, &p);
    }
    case COL_C_ucZoneCapsule: {
        const MTH_st_Vector3 a = ShapePoint(z, 0), e = ShapePoint(z, 3);
        return GEO_fn_fPointSegmentDistanceSq(&a, &e, &p) <= f[6] * f[6];
    }
    default:
        return false;
    }
}

// The first index after the signed 16-bit cell whose zone passes the test.
template <class F>
u8 FindAfter(u32 ulAfter, F test)
{
    // The cell is read as signed so that 0xFFFF, which is -1, starts the search at zone 0, while 4
    // starts it at zone 5. Lower negative values are raised to 0 as well.
    const s32 lFirst = s32(s16(ulAfter)) + 1;
    for (u32 i = lFirst < 0 ? 0 : u32(lFirst); i < ZoneCount(); ++i)
        if (const COL_st_Zone* z = Zone(i); z && test(z))
            return u8(i);
    return 255;
}

}  // namespace

void AI_fn_vMaskSetGlobalWeight(f32 fWeight) { Set(ANI_C_ulMaskP0, 0, fWeight); }
f32 AI_fn_fMaskGetGlobalWeight() { return Get(ANI_C_ulMaskP0, 0); }
void AI_fn_vMaskSetWeight2(f32 fWeight) { Set(ANI_C_ulMaskP9, 0, fWeight); }
f32 AI_fn_fMaskGetWeight2() { return Get(ANI_C_ulMaskP9, 0); }

void AI_fn_vMaskBeginEdit(u32 ulSet)
{
    // All three records are checked before anything is written, so a failed begin leaves the
    // working set and the editing state alone.
    ANI_st_MaskSet* w = ANI_fn_pstGetWorkingMaskSet();
    ANI_st_MaskSet* s = EditedSet(ulSet & 0xFFu);
    ANI_st_MaskEditing* e = ANI_fn_pstGetMaskEditing();
    if (!w || !s || !e)
        return;
    // The index is remembered as asked for, not as clamped; ending the edit clamps it again and
    // reaches the same set as long as the highest index has not changed.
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
    // The copy has to come before the refill below, or the stored set would receive ones in place
    // of the edited weights.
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
    // Gives the weight to the bone and to its chain of parents, up to the root. If bone 5 has
    // parent 2, and 2 has parent 0, whose parent is 255, then 5, 2 and 0 are written and 255 ends
    // the loop.
    const GDRV_st_Skeleton* k = Skeleton();
    if (!k || !k->m_astBones)
        return;
    // Parents come before their children, so the walk ends; a bone past the
    // skeleton has no parent to read.
    for (u32 b = ulBone & 0xFFu; b < kBones; b = k->m_astBones[b].m_ucParent) {
        // Written before the test against the bone count, so a bone below 128 that the skeleton
        // lacks still gets its own weight.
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

// ---------------------------------------------------------------- zones

bool AI_fn_bZoneExists(u32 ulZone)
{
    // Looks at the count only: an empty slot inside the list exists here, though the other zone
    // calls treat it as missing.
    return (ulZone & 0xFFu) < ZoneCount();
}

u8 AI_fn_ucZoneGetKind(u32 ulZone)
{
    const COL_st_Zone* z = Zone(ulZone);
    return z ? z->m_ucShapeType : 0;
}

u16 AI_fn_uwZoneGetValue(u32 ulZone, u32 ulN)
{
    const COL_st_Zone* z = Zone(ulZone);
    // A code number past the last is clamped, so 12 reads code 7.
    return z ? z->m_stTail.m_auwCodes[std::min<u32>(ulN, 7)] : 0;
}

f32 AI_fn_fZoneGetRadius(u32 ulZone)
{
    const COL_st_Zone* z = Zone(ulZone);
    if (!z)
        return 0.0f;
    return z->m_ucShapeType == COL_C_ucZoneSphere    ? z->m_stShape.m_af[3]
           : z->m_ucShapeType == COL_C_ucZoneCapsule ? z->m_stShape.m_af[6]
                                                     : 0.0f;
}

f32 AI_fn_fZoneGetLength(u32 ulZone)
{
    const COL_st_Zone* z = Zone(ulZone);
    if (!z || z->m_ucShapeType != COL_C_ucZoneCapsule)
        return 0.0f;
    const MTH_st_Vector3 a = ShapePoint(z, 0), b = ShapePoint(z, 3);
    // The distance between the two end points, without the rounded caps: ends (0,0,0) and (0,3,4)
    // give 5.
    return MTH_fn_fSqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
}

void AI_fn_stZoneGetCentre(MTH_st_Vector3* pstOut, u32 ulZone)
{
    *pstOut = {};
    const COL_st_Zone* z = Zone(ulZone);
    if (!z)
        return;
    COL_fn_vGetZoneCentre(z, pstOut);
    const GAO_st_GameObject* o = AI_fn_pstAnimCurrentObject();
    MTH_st_Matrix m;
    // The centre is moved by the zone's bone, if it has one, but not by the object's placement. A
    // zone was found, so the current object can't be null here.
    if ((z->m_uwFlags & COL_C_uwZoneOnBone) && (o->m_ulIdentityFlags & GAO_C_ulVisual) &&
        GAO_fn_bGetBoneMatrix(&m, o->m_pstVisual, COL_fn_ucZoneBone(z))) {
        // Copied because the transform would otherwise read and write the same vector.
        const MTH_st_Vector3 c = *pstOut;
        MTH_fn_vTransformPoint(&m, &c, pstOut);
    }
}

u8 AI_fn_ucZoneFindByValue(u32 ulValue, u32 ulAfter)
{
    return FindAfter(ulAfter, [&](const COL_st_Zone* z) { return COL_fn_ucZoneId(z) == u8(ulValue); });
}

u8 AI_fn_ucZoneFindPoint(const MTH_st_Vector3* pstPoint, u32 ulFirst)
{
    const GAO_st_GameObject* o = AI_fn_pstAnimCurrentObject();
    if (!pstPoint || !ZoneList())
        return 255;
    // Zone shapes are tested in the object's space, so the point goes through the inverse of the
    // placement; without a placement it is used as given.
    MTH_st_Vector3 p = *pstPoint;
    if (const MTH_st_Matrix* pstPlacement = GAO_fn_pstGetMatrix(o)) {
        MTH_st_Matrix inv;
        MTH_fn_vInvert3x3(&inv, pstPlacement);
        MTH_fn_vTransformPoint(&inv, pstPoint, &p);
    }
    // The start index is inclusive here, hence the minus one: 5 becomes 4 and the search starts at
    // 5, and 0 wraps to -1 and starts at 0.
    return FindAfter((ulFirst & 0xFFu) - 1, [&](const COL_st_Zone* z) { return Contains(z, p); });
}

u8 AI_fn_ucZoneGetCount()
{
    return u8(ZoneCount());
}

u8 AI_fn_ucZoneFindByBone(u32 ulBone, u32 ulAfter)
{
    return FindAfter(ulAfter, [&](const COL_st_Zone* z) {
        return COL_fn_ucZoneBone(z) == u8(ulBone) || z->m_ucSecondBone == u8(ulBone);
    });
}

u8 AI_fn_ucZoneGetBone(u32 ulZone)
{
    const COL_st_Zone* z = Zone(ulZone);
    return z && (z->m_uwFlags & (COL_C_uwZoneTwoBones | COL_C_uwZoneOnBone)) ? COL_fn_ucZoneBone(z) : 255;
}

u8 AI_fn_ucZoneGetGroup(u32 ulZone)
{
    const COL_st_Zone* z = Zone(ulZone);
    // The second bone has meaning only with the two-bone flag, so without it the answer is 255.
    return z && (z->m_uwFlags & COL_C_uwZoneTwoBones) ? z->m_ucSecondBone : 255;
}

void AI_fn_stZoneGetSize(u32 ulZone, MTH_st_Vector3* pstOut)
{
    const COL_st_Zone* z = Zone(ulZone);
    if (!z || !pstOut)
        return;
    const f32* f = z->m_stShape.m_af;
    // Answers full edge lengths for both box kinds: corners (1,0,0) and (4,2,5) give (3,2,5), and
    // stored half extents are doubled. For another shape the output is left untouched.
    if (z->m_ucShapeType == COL_C_ucZoneBoxMinMax)
        *pstOut = {f[3] - f[0], f[4] - f[1], f[5] - f[2]};
    else if (z->m_ucShapeType == COL_C_ucZoneOrientedBox)
        *pstOut = {2.0f * f[0], 2.0f * f[1], 2.0f * f[2]};
}

void AI_fn_stZoneGetMatrix(MTH_st_Matrix* pstOut, u32 ulZone, u32 ulSpace)
{
    const COL_st_Zone* z = Zone(ulZone);
    if (!z || ulSpace > 2)
        return;
    const GAO_st_GameObject* o = AI_fn_pstAnimCurrentObject();
    MTH_st_Matrix m;
    COL_fn_vGetZoneLocalMatrix(z, &m);
    // Space 2 keeps the zone's own frame, 1 adds the bone and 0 adds the object's placement as
    // well. The bone has to come first, because the placement applies to the result of it.
    if (ulSpace != 2) {
        MTH_st_Matrix b;
        if ((z->m_uwFlags & COL_C_uwZoneOnBone) && (o->m_ulIdentityFlags & GAO_C_ulVisual) &&
            GAO_fn_bGetBoneMatrix(&b, o->m_pstVisual, COL_fn_ucZoneBone(z)))
            MTH_fn_vMulMatrixInPlaceRev(&m, &b);
        if (const MTH_st_Matrix* pstPlacement = ulSpace == 0 ? GAO_fn_pstGetMatrix(o) : nullptr)
            MTH_fn_vMulMatrixInPlaceRev(&m, pstPlacement);
    }
    // A capsule's frame stands at its first end: back half its length along
    // its axis (the frame's row 1).
    if (z->m_ucShapeType == COL_C_ucZoneCapsule) {
        const MTH_st_Vector3 a = ShapePoint(z, 0), e = ShapePoint(z, 3);
        const f32 fLength = MTH_fn_fSqrt((e.x - a.x) * (e.x - a.x) + (e.y - a.y) * (e.y - a.y) + (e.z - a.z) * (e.z - a.z));
        // Dividing by the row's length makes the shift independent of scale in the matrix: with
        // length 4 and row 1 equal to (0,2,0) the origin moves back by 2. A zero row gives no
        // direction, so the shift is skipped.
        const f32 fRow = MTH_fn_fSqrt(m.m[1][0] * m.m[1][0] + m.m[1][1] * m.m[1][1] + m.m[1][2] * m.m[1][2]);
        if (fRow > 0.0f)
            for (u32 c = 0; c < 3; ++c)
                m.m[3][c] -= 0.5f * fLength * m.m[1][c] / fRow;
    }
    *pstOut = m;
}
