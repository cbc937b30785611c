#include "engine/world/gao_loader.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"
#include "trov/core/trov_log.h"

void* GAO_fn_pstLoadGameObject(s32 lIndex, void*, u32, u32)
{
    if (BIG_fn_ulOpenEntry(lIndex) == 0)
        return nullptr;
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    const u32 ulFlags = LOA_fn_ulReadInt(pBuffer);
    const u16 uwState = LOA_fn_uwReadShort(pBuffer);
    const u8 ucKind = LOA_fn_ucReadByte(pBuffer);
    const u8 ucDistance = LOA_fn_ucReadByte(pBuffer);
    MTH_st_Matrix stMatrix{};
    MTH_st_Vector3 stPosition{};
    if (ulFlags & GAO_C_ulMatrix)
        LOA_fn_vReadMatrix(pBuffer, &stMatrix);
    else if (ulFlags & GAO_C_ulPlacement)
        LOA_fn_vReadVector(pBuffer, &stPosition);
    GEO_st_Box stLocal{};
    if (ulFlags & GAO_C_ulLocalBounds) {
        LOA_fn_vReadVector(pBuffer, &stLocal.m_stMin);
        LOA_fn_vReadVector(pBuffer, &stLocal.m_stMax);
    }
    if (LOA_fn_bIsOverrun(pBuffer)) {
        Trov::LogF(Trov::LogWarning, "GAO: game object 0x%08x is shorter than its fields; not loaded\n",
                   BIG_fn_ulIndexToKey(lIndex));
        return nullptr;
    }

    GAO_st_GameObject* pObject = GAO_fn_pstNewGameObject();
    if (!pObject)
        return nullptr;
    pObject->m_ucKind = ucKind;
    GAO_fn_lChangeIdentityFlags(pObject, ulFlags);
    pObject->m_ucDistanceFactor = ucDistance;
    // A position stored for an object whose flags imply a matrix goes into the
    // matrix's translation row.
    MTH_st_Matrix* pMatrix = GAO_fn_pstGetMatrix(pObject);
    if ((ulFlags & GAO_C_ulMatrix) && pMatrix)
        *pMatrix = stMatrix;
    else if (MTH_st_Vector3* p = GAO_fn_pstGetPosition(pObject))
        *p = stPosition;
    pObject->m_uwStateFlags = uwState;
    if ((pObject->m_ulIdentityFlags & GAO_C_ulLocalBounds) && pObject->m_pstBounds) {
        pObject->m_pstBounds->m_stLocalBox = stLocal;
        GAO_fn_vUpdateAABox(pObject);
    }
    return pObject;
}
