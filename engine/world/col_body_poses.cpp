#include "engine/world/col_body_poses.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"

#include <cmath>

namespace {

// The placement as a matrix: the object's matrix, or the identity moved to
// its position.
void Placement(const GAO_st_GameObject* o, MTH_st_Matrix* pOut)
{
    MTH_fn_vSetIdentity(pOut);
    if (!o || !o->m_pPlacement || !(o->m_ulIdentityFlags & GAO_C_ulPlacement))
        return;
    if (const MTH_st_Matrix* m = GAO_fn_pstGetMatrix(o)) {
        *pOut = *m;
        return;
    }
    const MTH_st_Vector3& p = static_cast<const GAO_st_PositionPlacement*>(o->m_pPlacement)->m_stPosition;
    pOut->m[3][0] = p.x;
    pOut->m[3][1] = p.y;
    pOut->m[3][2] = p.z;
}

}  // namespace

void COL_fn_vGetZoneAttachMatrix(MTH_st_Matrix* pOut, const PHY_st_BodyEntry*, const GAO_st_GameObject* pObject)
{
    if (!pOut)
        return;
    // Every mode follows the placement until bones and zones carry matrices.
    Placement(pObject, pOut);
    MTH_fn_vOrthonormalize(pOut);
}

s32 COL_fn_lApplyBodyPose(const MTH_st_Matrix* pBody, GAO_st_GameObject* pObject, const PHY_st_BodyEntry* pEntry)
{
    if (!pBody || !pObject || !pEntry || (pEntry->m_ucFlags & 0x80))
        return 0;
    if (COL_fn_ucAttachMode(pEntry) != COL_C_ucAttachPlacement)
        return 0;
    if (MTH_st_Matrix* m = GAO_fn_pstGetMatrix(pObject)) {
        *m = *pBody;
        return 1;
    }
    const MTH_st_Vector3 p{pBody->m[3][0], pBody->m[3][1], pBody->m[3][2]};
    GAO_fn_vSetGlobalPosition(pObject, &p);
    return 1;
}

f32 COL_fn_fZoneVolume(const COL_st_Zone* z)
{
    if (!z)
        return 0.0f;
    const f32* f = z->m_stShape.m_af;
    constexpr f32 kPi = 3.14159265f;
    switch (z->m_ucShapeType) {
    case COL_C_ucZoneSphere: return 4.0f / 3.0f * kPi * f[3] * f[3] * f[3];
    case COL_C_ucZoneBoxMinMax: return std::fabs((f[3] - f[0]) * (f[4] - f[1]) * (f[5] - f[2]));
    case COL_C_ucZoneOrientedBox: return f[0] * f[1] * f[2];
    case COL_C_ucZoneCapsule: {
        const f32 dx = f[3] - f[0], dy = f[4] - f[1], dz = f[5] - f[2];
        const f32 r = f[6];
        return kPi * r * r * (std::sqrt(dx * dx + dy * dy + dz * dz) + 4.0f / 3.0f * r);
    }
    default: return 0.0f;
    }
}

s32 COL_fn_lGetBoneMatrix(const GAO_st_GameObject*, MTH_st_Matrix* pOut, u8, bool)
{
    if (pOut)
        MTH_fn_vSetIdentity(pOut);
    return 0;
}

s32 COL_fn_lGetZoneSetMatrix(const GAO_st_GameObject*, u8, MTH_st_Matrix* pOut)
{
    if (pOut)
        MTH_fn_vSetIdentity(pOut);
    return 0;
}

s32 COL_fn_lGetZoneWorldMatrix(const GAO_st_GameObject*, u8, MTH_st_Matrix* pOut, bool)
{
    if (pOut)
        MTH_fn_vSetIdentity(pOut);
    return 0;
}

PHY_st_ShapeRecord* COL_fn_pCreateZoneShape(PHY_st_BodyRecord*, GAO_st_GameObject*, u8) { return nullptr; }

PHY_st_ShapeRecord* COL_fn_pCreateZoneSetShape(PHY_st_BodyRecord*, GAO_st_GameObject*, u8, u8) { return nullptr; }

PHY_st_ShapeRecord* COL_fn_pCreatePatchShape(GAO_st_GameObject*) { return nullptr; }
