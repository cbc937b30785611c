/*
 * Passes the decal requests of AI code on to the decal manager, after turning script values into
 * what the manager expects. Creation at a hit rebuilds a full hit record from the script's bytes
 * and checks it first. Removal by object goes through OwnerHead, which turns an object into the
 * start of its decal chain or into -1, so those functions need no checks of their own.
 */
#include "engine/ai/functions/ai_decal_functions.h"
#include "engine/ai/ai_cell_object.h"
#include "engine/ai/functions/ai_engine_handles.h"

#include "engine/effects/env_decal_manager.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/physics/phy_queries.h"
#include "engine/world/gao_object.h"

#include <cmath>

namespace {

ENV_st_DecalManager* Manager()
{
    return ENV_fn_pstGetDecalManager();
}

// Kinds are one byte wide: the upper bits of the cell are dropped, so 257 becomes 1.
u8 Kind(u32 ulCell)
{
    return static_cast<u8>(ulCell);
}

// The head of the object's owner chain; -1 (nothing to remove) without a
// manager, an object or a visual record.
s32 OwnerHead(const GAO_st_GameObject* pObject)
{
    // The visual flag is tested as well as the pointer, and both must hold before the visual
    // record is read.
    if (!Manager() || !pObject || !(pObject->m_ulIdentityFlags & GAO_C_ulVisual) || !pObject->m_pstVisual)
        return -1;
    return pObject->m_pstVisual->m_lDecalOwner;
}

}  // namespace

s32 AI_fn_lDecalAddTemplate(MAT_st_Material* pstMaterial, f32 fSize, f32 fJitter, f32 fLifetime, f32 fFadeTime,
                            u32 ulKind)
{
    // The live check is for a material that was given; null goes on to registration as it is.
    if (pstMaterial && !AI_fn_pstLiveMaterial(2607, pstMaterial))
        return 0;
    return ENV_fn_lRegisterDecalType(Manager(), pstMaterial, fSize, fJitter, fLifetime, fFadeTime, Kind(ulKind));
}

void AI_fn_vDecalClearTemplates()
{
    if (ENV_st_DecalManager* m = Manager())
        ENV_fn_vClearDecalTypes(m);
}

void AI_fn_vDecalSetSuspended(u32, bool bSuspended)
{
    if (ENV_st_DecalManager* m = Manager())
        ENV_fn_vFreezeDecals(m, bSuspended ? 1 : 0);
}

void AI_fn_vDecalRemoveGroup(u32, u32 ulGroup)
{
    if (ENV_st_DecalManager* m = Manager())
        ENV_fn_vRemoveDecalsByKey(m, ulGroup);
}

void AI_fn_vDecalClearAll()
{
    if (ENV_st_DecalManager* m = Manager())
        ENV_fn_vRemoveAllDecalRows(m);
}

u32 AI_fn_lDecalCreateAtHit(u32, const PHY_st_RayHit* pstHit, u32, s32 lTemplate, u32 ulKind)
{
    ENV_st_DecalManager* m = Manager();
    // The valid bit is checked before any other field of the hit is read.
    if (!m || !pstHit || !(PHY_fn_ucHitFlags(pstHit) & PHY_C_ucHitValid))
        return 0;
    // The bytes are the script's (or a copy of a hit it was handed): the
    // object is followed only when its cell names a live one.
    PHY_st_HitRecord stHit{};
    // The record starts zeroed, so fields not filled below hold 0 and not leftovers.
    stHit.m_pstObject = AI_fn_pstCellObject(PHY_fn_ulHitObject(pstHit));
    stHit.m_stPosition = PHY_fn_stHitPoint(pstHit);
    stHit.m_stNormal = PHY_fn_stHitNormal(pstHit);
    const MTH_st_Vector3& p = stHit.m_stPosition;
    const MTH_st_Vector3& n = stHit.m_stNormal;
    // One sum tests three components, since an infinity or NaN in any of them spoils it; opposite
    // infinities add up to NaN and are caught too. Finite values so large that the sum overflows
    // are also refused.
    if (!stHit.m_pstObject || !std::isfinite(p.x + p.y + p.z) || !std::isfinite(n.x + n.y + n.z))
        return 0;
    stHit.m_lTriangle = s32(PHY_fn_ulHitFace(pstHit));
    stHit.m_fDistance = PHY_fn_fHitDistance(pstHit);
    stHit.m_ucZone = PHY_fn_ucHitZone(pstHit);
    stHit.m_ucHitFlags = PHY_fn_ucHitFlags(pstHit);
    stHit.m_ucBody = PHY_fn_ucHitShape(pstHit);
    return ENV_fn_lCreateImpactDecal(m, &stHit, lTemplate, Kind(ulKind));
}

u32 AI_fn_lDecalCreateEffect(u32, const MTH_st_Vector3* pPoint, const MTH_st_Vector3* pFrom, s32 lTemplate,
                             u32 ulKind)
{
    ENV_st_DecalManager* m = Manager();
    // Both points are needed, as the direction of the projection comes from the pair.
    return m && pPoint && pFrom ? ENV_fn_lCreateSplatDecal(m, pPoint, pFrom, lTemplate, Kind(ulKind)) : 0;
}

void AI_fn_vDecalRemoveObject(u32, GAO_st_GameObject* pObject)
{
    // The chain head is passed even when it is -1, which stands for an empty chain.
    ENV_fn_vRemoveOwnerDecals(OwnerHead(pObject));
}

void AI_fn_vDecalRemoveObjectKind(u32, GAO_st_GameObject* pObject, u32 ulKind)
{
    ENV_fn_lRemoveOwnerDecalsByKind(OwnerHead(pObject), Kind(ulKind));
}

void AI_fn_vDecalRemoveObjectGroup(u32, u32 ulGroup, GAO_st_GameObject* pObject)
{
    ENV_fn_vRemoveOwnerDecalByKey(OwnerHead(pObject), ulGroup);
}

void AI_fn_vDecalRemoveObjectGroupKind(u32, u32 ulGroup, GAO_st_GameObject* pObject, u32 ulKind)
{
    // The group and the kind must both match, so a row of the right group with another kind stays.
    ENV_fn_vRemoveOwnerDecalByKeyKind(OwnerHead(pObject), ulGroup, Kind(ulKind));
}
