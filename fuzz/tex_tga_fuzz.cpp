// Arbitrary bytes as a TGA image, read by both readers: the strict reader of
// TGA files and the in-memory converter of the loading screen; whatever
// either makes is uploaded into a texture on a headless device and released.
// A refused image must stay untouched; nothing may be read past the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "fuzz/fuzz_device.h"
#include "platform/d3d9/d3d9_machine.h"
#include "fuzz/fuzz_outcome.h"

namespace {

void Upload(const TEX_st_Image* pstImage)
{
    if (!pstImage->m_pPixels)
        return;
    if (u64(pstImage->m_uwWidth) * pstImage->m_uwHeight * pstImage->m_ucBytesPerPixel != pstImage->m_ulLength)
        std::abort();
    TEX_st_Texture* pstTexture = TEX_fn_pstCreateEmptyTexture();
    TEX_fn_vUploadImage(pstImage, pstTexture);
    TEX_fn_vReleaseTexture(pstTexture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!FuzzDriver())
        return 0;
    const u32 ulLiveBefore = D3D9_fn_ulLiveObjects();
    std::unique_ptr<u8[]> copy(new u8[size ? size : 1]);
    if (size)
        std::memcpy(copy.get(), data, size);
    for (int reader = 0; reader < 2; ++reader) {
        TEX_st_Image* pstImage = TEX_fn_pstCreateImage();
        if (!pstImage)
            return 0;
        if (reader == 0) {
            const bool bRead = TEX_fn_bReadTgaBytes(pstImage, copy.get(), static_cast<u32>(size));
            FuzzOutcome("image", bRead);
            if (bRead != (pstImage->m_pPixels != nullptr))
                std::abort();
        } else {
            TEX_fn_vConvertTgaImage(pstImage, copy.get(), static_cast<u32>(size));
            FuzzOutcome("converted image", pstImage->m_pPixels != nullptr);
        }
        Upload(pstImage);
        TEX_fn_vFreeImage(pstImage);
    }
    if (D3D9_fn_ulLiveObjects() != ulLiveBefore)
        std::abort();
    return 0;
}
