// Arbitrary bytes as a precompiled shader table (type 1233), read on a
// headless device: every entry of a table that results holds a shader, a
// refused table leaves no device object behind, and nothing is read past the
// bytes (they are copied into a block of exactly their size).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/foundation/loa_load_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "fuzz/fuzz_device.h"
#include "platform/d3d9/d3d9_machine.h"
#include "fuzz/fuzz_outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!FuzzDriver() || size > (1u << 16))
        return 0;
    const u32 ulLive = D3D9_fn_ulLiveObjects();
    std::unique_ptr<u8[]> copy(new u8[size ? size : 1]);
    if (size)
        std::memcpy(copy.get(), data, size);
    LOA_st_LoadBuffer oBuffer;
    oBuffer.m_pData = copy.get();
    oBuffer.m_ulLength = static_cast<u32>(size);
    bool bDamaged = false;
    SHC_st_ShaderTable* pst = SHC_fn_pstReadShaderTable(&oBuffer, &bDamaged);
    FuzzOutcome("shader table", pst != nullptr, bDamaged ? "damaged" : nullptr);
    oBuffer.m_pData = nullptr;
    if (pst) {
        if (bDamaged || pst->m_uwCount > pst->m_uwCapacity)
            std::abort();
        for (u32 i = 0; i < pst->m_uwCount; ++i)
            if (!pst->m_ppstShaders[i])
                std::abort();
        SHC_fn_vReleaseShaderTable(pst);
    }
    if (D3D9_fn_ulLiveObjects() != ulLive)
        std::abort();
    return 0;
}
