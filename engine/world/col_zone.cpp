/*
 * Counts the holders of zone sets and zone lists, returns a list's zones to their rest shapes, and
 * merges the bounds of a list's zones into one box. The last release of a list destroys it, while
 * a set just has its count lowered. The three box functions differ in the placement they build;
 * ListBox then places each zone by bone or by object, takes its bounds and joins them.
 */
#include "engine/world/col_zone.h"

#include <cmath>
#include <cstring>

#include "trov/core/trov_memory.h"

#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/geo_types.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/col_zone_shapes.h"

// Zone-set records come from no loader (see the header): a release drops
// the shared reference. Zone lists are made by the volume-list loader.

void COL_fn_vReleaseZoneSet(COL_st_ZoneSet* pSet)
{
    // Testing for 0 first keeps the u16 from wrapping to 65535.
    if (pSet && pSet->m_uwRefCount)
        --pSet->m_uwRefCount;
}

bool COL_fn_bHoldZoneSet(COL_st_ZoneSet* pSet)
{
    static ENG_st_HolderKind s_stKind("COL: zone set");
    return pSet && ENG_fn_bTakeHolder(&pSet->m_uwRefCount, &s_stKind);
}

bool COL_fn_bHoldZoneList(COL_st_ZoneList* pList)
{
    static ENG_st_HolderKind s_stKind("COL: zone list");
    return pList && ENG_fn_bTakeHolder(&pList->m_uwRefCount, &s_stKind);
}

void* COL_fn_pstGetZone(u16 uwIndex, const COL_st_ZoneSet* pSet)
{
    // The result may be null for an index in range too, when that place in the table is empty.
    return pSet && pSet->m_ppZones && uwIndex < pSet->m_uwZoneCount ? pSet->m_ppZones[uwIndex] : nullptr;
}

COL_st_ZoneList* COL_fn_pstNewEmptyZoneList()
{
    auto* pList = static_cast<COL_st_ZoneList*>(ENG_fn_pAlignedAlloc16(sizeof(COL_st_ZoneList)));
    if (pList)
        std::memset(pList, 0, sizeof(*pList));
    // The count is still 0 here, so whoever stores the list has to take a hold on it.
    return pList;
}

void COL_fn_vReleaseZoneList(COL_st_ZoneList* pList)
{
    // A list whose count is already 0 is left alone, not freed; this differs from
    // COL_fn_vReleaseZone, which frees a zone at count 0.
    if (pList && pList->m_uwRefCount && --pList->m_uwRefCount == 0)
        COL_fn_vDestroyZoneList(pList);
}

void COL_fn_vResetZoneList(COL_st_ZoneList* pList)
{
    if (!pList || !pList->m_ppZones)
        return;
    COL_st_ZoneList* pParent = pList->m_pstParent;
    for (u32 k = 0; k < pList->m_uwZoneCount; ++k) {
        auto* pZone = static_cast<COL_st_Zone*>(pList->m_ppZones[k]);
        // A list made from another takes back the other's zone at the same
        // place; the zone it had is let go.
        if (pParent && pParent->m_ppZones && k < pParent->m_uwZoneCount) {
            auto* pOrigin = static_cast<COL_st_Zone*>(pParent->m_ppZones[k]);
            // The hold on the parent's zone is taken before the old one is released. If its count
            // is full the hold fails and the list keeps its own zone. An empty place in the parent
            // needs no hold and empties the place here.
            if (pOrigin != pZone && (!pOrigin || COL_fn_bHoldZone(pOrigin))) {
                if (pZone)
                    COL_fn_vReleaseZone(pZone);
                pList->m_ppZones[k] = pOrigin;
                pZone = pOrigin;
            }
        }
        // Zones are shared by pointer, so this restores the shape for every list that holds the
        // same zone.
        if (pZone)
            pZone->m_stShape = pZone->m_stRestShape;
    }
}

namespace {

// Where a zone of the object's list sits: the object's placement, or the
// posed bone (or two bones) of the visual's skeleton it hangs on, then
// placed by the object.
struct ZonePlace {
    GAO_st_Visual* pVisual;
    MTH_st_Matrix stObject;
    // Multiplies sphere and capsule radii; the matrices place the points but do not change a
    // radius.
    f32 fScale;
};

// False means that the caller has to fall back: there is no visual, the bone is 255 (none), or the
// skeleton gives no matrix for it.
bool BoneAt(const ZonePlace& p, u8 ucBone, MTH_st_Matrix* pOut)
{
    MTH_st_Matrix stBone;
    if (!p.pVisual || ucBone == 255 || !GAO_fn_bGetBoneMatrix(&stBone, p.pVisual, ucBone))
        return false;
    // Bone first, then object: the bone matrix is relative to the object, and the product takes
    // zone points straight to the object's surroundings.
    MTH_fn_vMulAffine(&stBone, &p.stObject, pOut);
    return true;
}

s32 ListBox(const ZonePlace& p, const COL_st_ZoneList* pList, GEO_st_Box* pBox)
{
    if (!pList || !pBox || !pList->m_ppZones)
        return 0;
    GEO_st_Box stUnion = GEO_fn_stEmptyBox();
    s32 lTaken = 0;
    for (u32 k = 0; k < pList->m_uwZoneCount; ++k) {
        const auto* z = static_cast<const COL_st_Zone*>(pList->m_ppZones[k]);
        if (!z)
            continue;
        // Starts empty so that a shape that writes no bounds fails the order test below. That test
        // is written as a negation because comparisons with NaN are false, which makes NaN bounds
        // drop out as well; the sum then catches infinities.
        GEO_st_Box stZone = GEO_fn_stEmptyBox();
        MTH_st_Matrix stFirst, stSecond;
        // Falls back in steps: both bones, then the first bone alone, then the object's placement.
        // A flagged zone with no usable bone is therefore still counted, at the object itself.
        if ((z->m_uwFlags & COL_C_uwZoneOnBone) && BoneAt(p, COL_fn_ucZoneBone(z), &stFirst)) {
            if ((z->m_uwFlags & COL_C_uwZoneTwoBones) && BoneAt(p, z->m_ucSecondBone, &stSecond))
                COL_fn_vZoneBoundsTwoMatrices(&stSecond, &stFirst, z, p.fScale, &stZone);
            else
                COL_fn_vZoneBoundsScaled(&stFirst, z, p.fScale, &stZone);
        } else {
            COL_fn_vZoneBoundsScaled(&p.stObject, z, p.fScale, &stZone);
        }
        // A zone without a shape, or one whose numbers are not finite,
        // adds nothing.
        if (!(stZone.m_stMin.x <= stZone.m_stMax.x && stZone.m_stMin.y <= stZone.m_stMax.y &&
              stZone.m_stMin.z <= stZone.m_stMax.z) ||
            !std::isfinite(stZone.m_stMin.x + stZone.m_stMin.y + stZone.m_stMin.z + stZone.m_stMax.x +
                           stZone.m_stMax.y + stZone.m_stMax.z))
            continue;
        // Joining takes the smaller minimum and the larger maximum per axis: x ranges 0 to 2 and 1
        // to 5 give 0 to 5.
        stUnion.m_stMin = {std::fmin(stUnion.m_stMin.x, stZone.m_stMin.x), std::fmin(stUnion.m_stMin.y, stZone.m_stMin.y),
                           std::fmin(stUnion.m_stMin.z, stZone.m_stMin.z)};
        stUnion.m_stMax = {std::fmax(stUnion.m_stMax.x, stZone.m_stMax.x), std::fmax(stUnion.m_stMax.y, stZone.m_stMax.y),
                           std::fmax(stUnion.m_stMax.z, stZone.m_stMax.z)};
        lTaken = 1;
    }
    // The caller's box is written at the very end, so a list without usable bounds leaves it
    // untouched.
    if (lTaken)
        *pBox = stUnion;
    return lTaken;
}

}  // namespace

s32 COL_fn_lGetZoneListBox(GAO_st_Visual* pVisual, COL_st_ZoneList* pList, GEO_st_Box* pBox,
                           const MTH_st_Vector3* pPosition)
{
    ZonePlace p{pVisual, {}, 1.0f};
    MTH_fn_vSetIdentity(&p.stObject);
    // Without a position the identity stands, and the box is relative to the object's own origin.
    if (pPosition) {
        p.stObject.m[3][0] = pPosition->x;
        p.stObject.m[3][1] = pPosition->y;
        p.stObject.m[3][2] = pPosition->z;
    }
    return ListBox(p, pList, pBox);
}

s32 COL_fn_lGetZoneListBoxMatrix(GAO_st_Visual* pVisual, COL_st_ZoneList* pList, GEO_st_Box* pBox,
                                 const MTH_st_Matrix* pMatrix)
{
    // A null matrix answers 0, unlike a null position above, which means the origin.
    return pMatrix ? ListBox(ZonePlace{pVisual, *pMatrix, 1.0f}, pList, pBox) : 0;
}

s32 COL_fn_lGetZoneListBoxScaled(GAO_st_Visual* pVisual, COL_st_ZoneList* pList, GEO_st_Box* pBox,
                                 const MTH_st_Matrix* pMatrix, float fScale)
{
    // A scale that is NaN or infinite counts as 1; otherwise spheres and capsules would get
    // non-finite bounds and be left out of the box.
    return pMatrix ? ListBox(ZonePlace{pVisual, *pMatrix, std::isfinite(fScale) ? fScale : 1.0f}, pList, pBox) : 0;
}
