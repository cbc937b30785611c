/*
 * Passes cloth calls from AI code to the physics cloth functions, narrowing some cell values on
 * the way and holding no state of its own. The create functions answer a handle, which later calls
 * take to name the cloth. Ropes and grids are made on the context's target object, a bone chain on
 * the object given.
 */
#include "engine/ai/functions/ai_cloth_functions.h"

#include "engine/ai/ai_context.h"
#include "engine/physics/phy_cloth.h"

namespace {

// Handles and indexes are the low bytes of their cells.
u8 Handle(u32 ulCell)
{
    // Higher bits are dropped, so 257 names the same cloth as 1.
    return static_cast<u8>(ulCell);
}

u32 Index(u32 ulCell)
{
    return ulCell & 0xFFu;
}

// Null without a context, and the rope and grid calls pass that on as it is.
GAO_st_GameObject* Target()
{
    return AI_g_pstContext ? AI_g_pstContext->m_pstTargetObject : nullptr;
}

}  // namespace

u8 AI_fn_ucClothCreateRope(u32 ulSegments, f32 fSpacing, u32 ulWinds, const MTH_st_Matrix* pStart)
{
    return PHY_fn_ucCreateRope(Target(), ulSegments, fSpacing, ulWinds, pStart);
}

u8 AI_fn_ucClothCreateGrid(u32 ulRows, u32 ulColumns, f32 fWidth, f32 fHeight, u32 ulWinds,
                           const MTH_st_Matrix* pFrame)
{
    return PHY_fn_ucCreateGrid(Target(), ulRows, ulColumns, fWidth, fHeight, ulWinds, pFrame);
}

u8 AI_fn_ucClothCreateBoneChain(GAO_st_GameObject* pObject, u32 ulSegments, u32 ulStartBone)
{
    return PHY_fn_ucCreateBoneChain(pObject, ulSegments, ulStartBone);
}

void AI_fn_vClothSetCollider(u32 ulHandle, u32 ulSource, u32 ulKind, f32 fInner, f32 fOuter)
{
    PHY_fn_vSetClothWindKind(Handle(ulHandle), Index(ulSource), static_cast<u8>(ulKind), fInner, fOuter);
}

void AI_fn_vClothSetColliderPointA(u32 ulHandle, u32 ulSource, const MTH_st_Vector3* pForce)
{
    // This form gives a force only, with null in the place where AI_fn_vClothSetColliderPoints
    // passes a position.
    PHY_fn_vSetClothWindForce(Handle(ulHandle), Index(ulSource), pForce, nullptr);
}

void AI_fn_vClothSetColliderPoints(u32 ulHandle, u32 ulSource, const MTH_st_Vector3* pForce,
                                   const MTH_st_Vector3* pPosition)
{
    PHY_fn_vSetClothWindForce(Handle(ulHandle), Index(ulSource), pForce, pPosition);
}

void AI_fn_vClothSetColliderValues(u32 ulHandle, u32 ulSource, f32 fTime, f32 fTarget)
{
    PHY_fn_vStartClothWindFade(Handle(ulHandle), Index(ulSource), fTime, fTarget);
}

void AI_fn_vClothSetPointPosition(u32 ulHandle, u32 ulPoint, const MTH_st_Vector3* pPosition)
{
    PHY_fn_vSetClothPoint(Handle(ulHandle), Index(ulPoint), pPosition);
}

void AI_fn_vClothSetNibble(u32 ulHandle, u32 ulValue)
{
    // Values above 15 wrap rather than stop at 15: 18 & 15 gives 2 iterations, and 16 gives 0.
    PHY_fn_vSetClothIterations(Handle(ulHandle), ulValue & 0x0Fu);
}

void AI_fn_vClothSetFactor(u32 ulHandle, f32 fValue)
{
    PHY_fn_vSetClothInertia(Handle(ulHandle), fValue);
}
