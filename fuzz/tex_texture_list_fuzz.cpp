// Arbitrary bytes as a texture-list entry (type 21267), whose references may
// name two textures, loaded through the loader and released. Every entry
// must end in a list or a clean refusal, with every texture released.
#include "fuzz/fuzz_texture_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static FuzzTextureHarness h("kova-texture-list-fuzz");
    const u32 ulLive = D3D9_fn_ulLiveObjects();
    if (h.OpenArchive(FuzzTextureHarness::Archive(data, size, TEX_C_uwTypeTextureList))) {
        auto* pst = static_cast<TEX_st_TextureList*>(FuzzLoad(kFuzzEntry, 1));
        TEX_fn_vReleaseTextureList(pst);
    }
    FuzzDrive::CloseArchive();
    FuzzTextureHarness::CheckAllGone(ulLive);
    return 0;
}
