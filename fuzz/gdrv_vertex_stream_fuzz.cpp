// Arbitrary bytes as a vertex stream resource, read on a headless device as
// the loader reads it, then released. Every input must end in a stream or a
// clean refusal: no read outside the bytes, no device object left behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/foundation/loa_load_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_vertex_stream.h"
#include "fuzz/fuzz_device.h"
#include "platform/d3d9/d3d9_machine.h"
#include "fuzz/fuzz_outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!FuzzDriver() || size > (1u << 18))
        return 0;
    const u32 ulLiveBefore = D3D9_fn_ulLiveObjects();
    std::unique_ptr<u8[]> copy(new u8[size ? size : 1]);
    if (size)
        std::memcpy(copy.get(), data, size);
    LOA_st_LoadBuffer oBuffer;
    oBuffer.m_pData = copy.get();
    oBuffer.m_ulLength = static_cast<u32>(size);
    GDRV_st_Buffer* pstStream = GDRV_fn_pstReadVertexStreamFrom(&oBuffer);
    FuzzOutcome("vertex stream", pstStream != nullptr);
    if (oBuffer.m_ulCursor > oBuffer.m_ulLength)
        std::abort();
    if (pstStream) {
        if (pstStream->m_uwRefCount != 0 || pstStream->m_ulSize != pstStream->m_ulCapacity)
            std::abort();
        pstStream->m_uwRefCount = 1;
        GDRV_fn_vReleaseBuffer(pstStream);
    }
    oBuffer.m_pData = nullptr;
    if (D3D9_fn_ulLiveObjects() != ulLiveBefore)
        std::abort();
    return 0;
}
