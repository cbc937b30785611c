// Arbitrary bytes as a terrain sector entry (type 8429) beside a material its
// tiles can name (0x20), loaded through the loader; a sector that loads is
// prepared as the after-load step prepares it (tile nodes, height
// statistics, level errors, tint, graph distances), its tile level of detail
// chosen once, its heights asked at points inside and outside it, its
// vegetation cells collected, built and aged, and released. Every entry
// must end in a sector or a clean refusal: no read outside the entry, the
// heights or the maps, nothing left behind.
#include "engine/effects/env_terrain_sector.h"
#include "engine/effects/env_vegetation.h"
#include "engine/effects/par_generator.h"
#include "fuzz/fuzz_texture_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 17))
        return 0;
    static FuzzTextureHarness h("kova-terrain-fuzz");
    static const bool s_bRegistered = (PAR_fn_vRegisterEffectTypes(), true);
    (void)s_bRegistered;
    const u32 ulLive = D3D9_fn_ulLiveObjects();
    if (h.OpenArchive(FuzzTextureHarness::Archive(data, size, ENV_C_uwTypeTerrainSector))) {
        if (auto* pst = static_cast<ENV_st_TerrainSector*>(FuzzLoad(kFuzzEntry, 1))) {
            // Without a world, no patches are made.
            ENV_fn_bInitTerrainSector(pst);
            ENV_fn_vUpdateSectorLod(pst, nullptr);
            f32 fHeight, fSlopeY, fSlopeX;
            for (f32 f : {-3.0f, 0.5f, 17.25f, 1.0e6f})
                ENV_fn_vSampleHeightAndSlope(pst, f, 2.0f * f, &fHeight, &fSlopeY, &fSlopeX);
            // Its vegetation seen from the origin: collected, built, aged.
            if (ENV_st_Vegetation* pstBlock = pst->m_pstVegetation) {
                ENV_fn_vCollectVisibleCells(pstBlock, 0.0f, 0.0f, nullptr);
                for (f32 fDt : {0.1f, 3.0f})
                    ENV_fn_vUpdateVegetation(pstBlock, fDt);
                for (f32 f : {-3.0f, 0.5f, 17.25f, 1.0e6f})
                    ENV_fn_fGetVegetationHeight(pstBlock, f, 2.0f * f);
            }
            ENV_fn_vReleaseTerrainSector(pst);
        }
        LOA_fn_vWaitForAllLoads();
    }
    FuzzDrive::CloseArchive();
    FuzzTextureHarness::CheckAllGone(ulLive);
    return 0;
}
