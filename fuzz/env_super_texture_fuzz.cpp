// Arbitrary bytes as a super-texture grid entry (type 20659), loaded through
// the loader; a grid that loads is stamped from points inside and outside
// it, stepped by its frame task (its packs are no entries: their requests
// come to nothing), asked for keys, switched off and stepped until every
// cell is unloaded, and freed. Every entry must end in a grid or a clean
// refusal: no read outside the entry or the cells, nothing left behind.
#include "engine/effects/env_super_texture.h"
#include "engine/effects/par_generator.h"
#include "fuzz/fuzz_texture_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static FuzzTextureHarness h("kova-super-texture-fuzz");
    static const bool s_bRegistered = (PAR_fn_vRegisterEffectTypes(), true);
    (void)s_bRegistered;
    const u32 ulLive = D3D9_fn_ulLiveObjects();
    if (h.OpenArchive(FuzzTextureHarness::Archive(data, size, ENV_C_uwTypeSuperTexture))) {
        if (auto* pst = static_cast<ENV_st_SuperTexture*>(FuzzLoad(kFuzzEntry, 1))) {
            for (f32 f : {-3.0f, 0.5f, 17.25f, 1.0e6f}) {
                const MTH_st_Vector3 st{f, 2.0f * f, 0.0f};
                ENV_fn_vStampSuperTextureCells(pst, &st);
                ENV_fn_vUpdateSuperTexture(pst);
            }
            LOA_fn_vWaitForAllLoads();
            ENV_fn_bIsKeyInLoadedCell(pst, 0x10u);
            pst->m_bStreaming = 0;
            for (u32 i = 0; i < 4; ++i)
                ENV_fn_vUpdateSuperTexture(pst);
            ENV_fn_vFreeSuperTexture(pst);
        }
        LOA_fn_vWaitForAllLoads();
    }
    FuzzDrive::CloseArchive();
    FuzzTextureHarness::CheckAllGone(ulLive);
    return 0;
}
