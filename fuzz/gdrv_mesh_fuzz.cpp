// Arbitrary bytes as a mesh resource, read on a headless device as the
// loader reads it (the first byte chooses whether the device takes DEC3N,
// whether its vertex level has the decompression register, and whether the
// processor paths run over the result), then released. Every input must end
// in a mesh or a clean refusal: no read outside the bytes, no device object
// left behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/foundation/loa_load_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "fuzz/fuzz_device.h"
#include "platform/d3d9/d3d9_machine.h"
#include "fuzz/fuzz_outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!FuzzDriver() || size < 2 || size > (1u << 16))
        return 0;
    const u32 ulLiveBefore = D3D9_fn_ulLiveObjects();
    const u8 ucOptions = data[0];
    const u32 ulCaps = GDRV_g_poDriver->m_ulCapsFlags;
    if (ucOptions & 1)
        GDRV_g_poDriver->m_ulCapsFlags &= ~GDRV_C_ulCapsDec3N;
    const s32 lRegister = GDRV_g_alVertexConstantMap[44];
    if (ucOptions & 2)
        GDRV_g_alVertexConstantMap[44] = -1;
    // The bytes sit at the end of their own block, so a read past them faults.
    const size_t n = size - 1;
    std::unique_ptr<u8[]> copy(new u8[n]);
    std::memcpy(copy.get(), data + 1, n);
    LOA_st_LoadBuffer oBuffer;
    oBuffer.m_pData = copy.get();
    oBuffer.m_ulLength = static_cast<u32>(n);
    const u8 ucSubMeshes = LOA_fn_ucReadByte(&oBuffer);
    GDRV_st_Mesh* pstMesh = GDRV_fn_pstAllocMesh(ucSubMeshes);
    GDRV_fn_vInitMesh(pstMesh, ucSubMeshes);
    const bool bRead = GDRV_fn_pstReadMeshFrom(pstMesh, &oBuffer, -1) != nullptr;
    FuzzOutcome("mesh", bRead);
    if (oBuffer.m_ulCursor > oBuffer.m_ulLength)
        std::abort();
    if (bRead && (ucOptions & 4)) {
        f32 afBox[6];
        GDRV_fn_vDecompressMeshPositions(afBox, pstMesh);
        GDRV_fn_vSetMeshDecompressConstants(pstMesh);
        GDRV_fn_lExpandMeshToCpu(pstMesh);
        GDRV_fn_pstExpandCompressedMesh(pstMesh);
    }
    GDRV_fn_vReleaseMesh(pstMesh);
    oBuffer.vReset();
    oBuffer.m_pData = nullptr;
    GDRV_g_poDriver->m_ulCapsFlags = ulCaps;
    GDRV_g_alVertexConstantMap[44] = lRegister;
    if (D3D9_fn_ulLiveObjects() != ulLiveBefore)
        std::abort();
    return 0;
}
