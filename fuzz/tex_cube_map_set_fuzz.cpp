// Arbitrary bytes as a cube-map set entry (type 3746), loaded through the
// loader into a lights record and released, with its cube textures. Every
// entry must end in a set or a clean refusal: no read outside the entry, no
// device object left behind.
#include "fuzz/fuzz_texture_archive.h"

namespace {

TEX_st_CubeMapTextures g_stRecord;

TEX_st_CubeMapTextures* Record(BIG_Key)
{
    return &g_stRecord;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static FuzzTextureHarness h("kova-cube-set-fuzz");
    TEX_fn_vSetCubeMapRecordLookup(&Record);
    const u32 ulLive = D3D9_fn_ulLiveObjects();
    if (h.OpenArchive(FuzzTextureHarness::Archive(data, size, TEX_C_uwTypeCubeMapSet))) {
        TEX_fn_vReleaseCubeMapSet(static_cast<TEX_st_CubeMapSet*>(FuzzLoad(kFuzzEntry, 1)));
        TEX_fn_vReleaseCubeMapSlots(&g_stRecord);
    }
    FuzzDrive::CloseArchive();
    FuzzTextureHarness::CheckAllGone(ulLive);
    return 0;
}
