// The vertex stream resource.
#include "engine/graphicdxkit/gdrv_vertex_stream.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_types.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <cstring>

void* GDRV_fn_pstLoadVertexDataStream(s32 lIndex, void*, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(lIndex))
        return nullptr;
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    GDRV_st_Buffer* pstStream = GDRV_fn_pstReadVertexStreamFrom(pBuffer);
    if (!pstStream && LOA_fn_bIsOverrun(pBuffer))
        LOA_fn_vReportDamagedEntry(lIndex, GDRV_C_uwTypeVertexStream);
    return pstStream;
}

namespace {

// The loader reports a damaged entry only when the buffer ran out; every
// refusal says why here.
GDRV_st_Buffer* Refuse(const char* szWhy)
{
    Trov::LogF(Trov::LogError, "GDRV: vertex stream refused: %s\n", szWhy);
    return nullptr;
}

}  // namespace

GDRV_st_Buffer* GDRV_fn_pstReadVertexStreamFrom(LOA_st_LoadBuffer* pBuffer)
{
    const u32 ulCount = LOA_fn_uwReadShort(pBuffer);
    // Direct3D makes no buffer of 0 bytes: a stream of no values is none.
    if (LOA_fn_bIsOverrun(pBuffer))
        return Refuse("its entry ends before its value count");
    if (ulCount == 0)
        return Refuse("it holds no values");
    if (u64(ulCount) * 4 > LOA_fn_ulRemaining(pBuffer)) {
        pBuffer->m_bOverrun = 1;
        return Refuse("its entry ends before its values");
    }
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!poDriver || !poDriver->m_pDevice)
        return Refuse("there is no graphics device");
    const u32 ulSize = ulCount * 4;
    GDRV_st_Buffer* pstStream = GDRV_fn_pstNewVertexBufferObject(poDriver->hCreateVertexBuffer(0, ulSize), ulSize, 0);
    if (!pstStream)
        return Refuse("no vertex buffer can be made for it");
    void* pData = nullptr;
    // A stream whose values cannot be written would hand the visual
    // undefined values: it is dropped instead.
    if (!GDRV_fn_bLockBuffer(pstStream, &pData, 0, ulSize, 0)) {
        GDRV_fn_vReleaseBuffer(pstStream);
        return Refuse("its vertex buffer cannot be written");
    }
    auto* pucOut = static_cast<u8*>(pData);
    for (u32 i = 0; i < ulCount; ++i) {
        const u32 ulValue = LOA_fn_ulReadInt(pBuffer);
        std::memcpy(pucOut + 4 * i, &ulValue, 4);
    }
    static_cast<IDirect3DVertexBuffer9*>(pstStream->m_pBuffer)->Unlock();
    // Its holders count their references from none.
    pstStream->m_uwRefCount = 0;
    return pstStream;
}
