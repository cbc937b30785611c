// Arbitrary bytes as a render-material entry (type 13364) beside two textures
// and a base material its references can name, loaded through the loader with
// streaming on or off and released. Every entry must end in a material or a
// clean refusal: no read outside the entry, nothing left behind.
#include "fuzz/fuzz_texture_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    static FuzzTextureHarness h("kova-material-fuzz");
    const u32 ulLive = D3D9_fn_ulLiveObjects();
    TEX_fn_pstGetTextureManager()->m_bStreaming = data[0] & 1;
    if (h.OpenArchive(FuzzTextureHarness::Archive(data + 1, size - 1, MAT_C_uwTypeMaterial))) {
        auto* pst = static_cast<MAT_st_Material*>(FuzzLoad(kFuzzEntry, 1));
        if (pst) {
            MAT_st_Material* pstCopy = MAT_fn_pstCloneMaterial(pst);
            MAT_fn_lReleaseMaterial(pstCopy);
            for (u32 i = 0; i < pst->m_ucLayerCount; ++i)
                MAT_fn_lUploadUVTransforms(&pst->m_pstLayers[i], 0.5f);
        }
        MAT_fn_lReleaseMaterial(pst);
        // The base material and textures the entry loaded go with it;
        // anything a refused entry requested goes once the loader is idle.
        LOA_fn_vWaitForAllLoads();
    }
    FuzzDrive::CloseArchive();
    FuzzTextureHarness::CheckAllGone(ulLive);
    return 0;
}
