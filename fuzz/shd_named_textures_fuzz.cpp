// Arbitrary bytes as a named-texture-list entry (type 21094), whose
// references may name two textures, loaded through the loader and released.
// Every entry must end in a list or a clean refusal, with every texture
// released.
#include "fuzz/fuzz_texture_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static FuzzTextureHarness h("kova-named-textures-fuzz");
    const u32 ulLive = D3D9_fn_ulLiveObjects();
    if (h.OpenArchive(FuzzTextureHarness::Archive(data, size, SHD_C_uwTypeNamedTextureList))) {
        auto* pst = static_cast<SHD_st_NamedTextureList*>(FuzzLoad(kFuzzEntry, 0));
        LOA_fn_vWaitForAllLoads();
        SHD_fn_vReleaseNamedTextureList(pst);
    }
    FuzzDrive::CloseArchive();
    FuzzTextureHarness::CheckAllGone(ulLive);
    return 0;
}
