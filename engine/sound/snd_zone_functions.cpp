// The areas of volumetric sounds from the zones of an object's zone set:
// its stored collision meshes, each taken as the box of its bounds.
#include <cmath>
#include <cstring>

#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_vector.h"
#include "engine/physics/phy_instances.h"
#include "engine/sound/snd_callbacks.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/col_zone_shapes.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"

namespace {

// Half the sizes of a box or oriented box zone; zero for other shapes.
MTH_st_Vector3 HalfExtents(const COL_st_Zone& z)
{
    const f32* f = z.m_stShape.m_af;
    switch (z.m_ucShapeType) {
    case COL_C_ucZoneOrientedBox:
        return {f[0], f[1], f[2]};
    case COL_C_ucZoneBoxCorners:
    case COL_C_ucZoneBoxMinMax:
        return {0.5f * std::fabs(f[3] - f[0]), 0.5f * std::fabs(f[4] - f[1]), 0.5f * std::fabs(f[5] - f[2])};
    default:
        return {};
    }
}

// The zone's frame in the world: its shape frame placed by the object. The
// object's scale is taken out of its placement, as the callers apply it to
// the half extents themselves.
MTH_st_Matrix ZoneWorldMatrix(const GAO_st_GameObject* pObject, const COL_st_Zone& z)
{
    MTH_st_Matrix stPlacement;
    MTH_fn_vSetIdentity(&stPlacement);
    if (const MTH_st_Matrix* m = GAO_fn_pstGetMatrix(pObject)) {
        stPlacement = *m;
        for (int r = 0; r < 3; ++r) {
            MTH_st_Vector3 row = MTH_fn_stGetRow(m, r);
            MTH_fn_vNormalizeOrZero(&row);
            MTH_fn_vSetRow(&stPlacement, r, &row);
        }
    } else if ((pObject->m_ulIdentityFlags & GAO_C_ulPlacement) && pObject->m_pPlacement) {
        MTH_fn_vSetRow(&stPlacement, 3, &static_cast<const GAO_st_PositionPlacement*>(pObject->m_pPlacement)->m_stPosition);
    }
    MTH_st_Matrix stLocal;
    COL_fn_vGetZoneLocalMatrix(&z, &stLocal);
    MTH_st_Matrix stWorld;
    MTH_fn_vMulAffine(&stLocal, &stPlacement, &stWorld);
    return stWorld;
}

// The zone-set mesh as the box of its bounds.
const COL_st_Zone* Zone(const GAO_st_GameObject* pObject, u32 ulZone, COL_st_Zone* pBox)
{
    return PHY_fn_bZoneSetMeshBox(pObject, ulZone, pBox) ? pBox : nullptr;
}

// The zone placed in the world: the corners of its footprint, its height and
// its extent. The mesh's own box is measurable, but the object's scale, turn
// and place can still carry it past every float: a placed area that is not
// finite is no area, as a box that cannot be measured is.
struct PlacedArea {
    f32 afCorners[4][2];
    f32 fHeight;
    MTH_st_Vector3 stExtent;
};

bool PlaceZone(const GAO_st_GameObject* pObject, u32 ulZone, PlacedArea* pOut)
{
    COL_st_Zone stBox;
    const COL_st_Zone* z = Zone(pObject, ulZone, &stBox);
    if (!z)
        return false;
    const MTH_st_Vector3 h = HalfExtents(*z);
    const MTH_st_Matrix M = ZoneWorldMatrix(pObject, *z);
    MTH_st_Vector3 s;
    GAO_fn_vGetScale(pObject, &s);
    const f32 a = s.x * h.x;
    const f32 b = s.y * h.y;
    const MTH_st_Vector3 astCorners[4] = {{-a, -b, 0.0f}, {a, -b, 0.0f}, {a, b, 0.0f}, {-a, b, 0.0f}};
    bool bFinite = true;
    for (u32 i = 0; i < 4; ++i) {
        MTH_st_Vector3 w;
        MTH_fn_vTransformPoint(&M, &astCorners[i], &w);
        pOut->afCorners[i][0] = w.x;
        pOut->afCorners[i][1] = w.y;
        bFinite = bFinite && std::isfinite(w.x) && std::isfinite(w.y);
    }
    pOut->fHeight = 2.0f * s.z * h.z;
    const MTH_st_Vector3 v = {2.0f * s.x * h.x, 2.0f * s.y * h.y, 2.0f * s.z * h.z};
    MTH_fn_vTransformPoint(&M, &v, &pOut->stExtent);
    MTH_fn_vAbs3(&pOut->stExtent);
    const MTH_st_Vector3& e = pOut->stExtent;
    return bFinite && std::isfinite(pOut->fHeight) && std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.z);
}

}  // namespace

bool SND_fn_vGetZoneRectangle(const GAO_st_GameObject* pObject, f32 afPoints[4][2], f32* pfHeight)
{
    PlacedArea stArea;
    if (!afPoints || !pfHeight || !PlaceZone(pObject, 0, &stArea))
        return false;
    std::memcpy(afPoints, stArea.afCorners, sizeof stArea.afCorners);
    *pfHeight = stArea.fHeight;
    return true;
}

void SND_fn_vGetZoneExtent(u8 ucZone, const GAO_st_GameObject* pObject, MTH_st_Vector3* pOut)
{
    if (!pOut)
        return;
    *pOut = {};
    PlacedArea stArea;
    if (PlaceZone(pObject, ucZone, &stArea))
        *pOut = stArea.stExtent;
}
