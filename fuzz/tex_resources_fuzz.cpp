// Arbitrary bytes as a texture resource (2D or cube, with the halving switch
// on or off, chosen by the first byte), read and uploaded on a headless
// device as the loader reads it, then released. Every input must end in a
// texture or a clean refusal: no read outside the bytes, no device object
// left behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "fuzz/fuzz_device.h"
#include "platform/d3d9/d3d9_machine.h"
#include "fuzz/fuzz_outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!FuzzDriver() || size < 1)
        return 0;
    const u32 ulLiveBefore = D3D9_fn_ulLiveObjects();
    const bool bCube = data[0] & 1;
    TEX_g_bDegradedTextures = (data[0] >> 1) & 1;
    // The bytes sit at the end of their own block, so a read past them faults.
    const size_t n = size - 1;
    std::unique_ptr<u8[]> copy(new u8[n ? n : 1]);
    if (n)
        std::memcpy(copy.get(), data + 1, n);
    LOA_st_LoadBuffer oBuffer;
    oBuffer.m_pData = copy.get();
    oBuffer.m_ulLength = static_cast<u32>(n);
    const char* szWhy = nullptr;
    TEX_st_Texture* pstTexture = TEX_fn_pstReadTextureFrom(&oBuffer, bCube, &szWhy);
    FuzzOutcome(bCube ? "cube texture" : "texture", pstTexture != nullptr, szWhy);
    if (oBuffer.m_ulCursor > n)
        std::abort();
    oBuffer.m_pData = nullptr;
    TEX_fn_vReleaseTexture(pstTexture);
    TEX_g_bDegradedTextures = 0;
    if (D3D9_fn_ulLiveObjects() != ulLiveBefore)
        std::abort();
    return 0;
}
