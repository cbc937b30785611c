// Arbitrary bytes as a particle generator entry (type 4724) beside two
// textures, a material and a child generator its references can name,
// loaded through the loader, its child slots counted, its draw state asked,
// its stored curves dropped and released. Every entry must end in a
// generator or a clean refusal: no read outside the entry, nothing left
// behind.
#include "engine/effects/par_generator.h"
#include "fuzz/fuzz_texture_archive.h"
#include "tools/lib/effects_writer.h"

constexpr BIG_Key kFuzzChildGenerator = 0x30;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static FuzzTextureHarness h("kova-generator-fuzz");
    static const bool s_bRegistered = (PAR_fn_vRegisterEffectTypes(), true);
    (void)s_bRegistered;
    const u32 ulLive = D3D9_fn_ulLiveObjects();
    const PAR_st_GeneratorStats stBefore = PAR_g_stGeneratorStats;

    KovaTools::TextureResource t;
    t.width = t.height = 4;
    t.levelData = KovaTools::Bytes(64, 0x5A);
    KovaTools::MaterialResource m;
    m.layers.resize(1);
    KovaTools::Generator child;
    child.materialRef = true;
    KovaTools::BigFileWriter w;
    w.Add(kFuzzTextureA, 20705, KovaTools::MakeEntry(KovaTools::MakeTextureResource(t)));
    w.Add(kFuzzTextureB, 20705, KovaTools::MakeEntry(KovaTools::MakeTextureResource(t)));
    w.Add(kFuzzBaseMaterial, MAT_C_uwTypeMaterial, KovaTools::MakeMaterialEntry(m));
    w.Add(kFuzzChildGenerator, PAR_C_uwTypeGenerator,
          KovaTools::MakeGeneratorEntry(child, {.material = kFuzzBaseMaterial}));
    w.Add(kFuzzEntry, PAR_C_uwTypeGenerator, KovaTools::Bytes(data, data + size));
    if (h.OpenArchive(w.Build())) {
        if (auto* pst = static_cast<PAR_st_Generator*>(FuzzLoad(kFuzzEntry, 1))) {
            PAR_fn_vCountChildSlots(pst);
            PAR_fn_cGetDrawState(pst);
            PAR_fn_fEvalCurveScalar(&pst->m_st_SizeA, 0.5f);
            PAR_fn_vDropStoredCurves(pst);
            PAR_fn_vReleaseGenerator(pst);
        }
        LOA_fn_vWaitForAllLoads();
    }
    FuzzDrive::CloseArchive();
    FuzzTextureHarness::CheckAllGone(ulLive);
    if (PAR_g_stGeneratorStats.m_ulGenerators != stBefore.m_ulGenerators ||
        PAR_g_stGeneratorStats.m_llKeyBytes != stBefore.m_llKeyBytes)
        std::abort();
    return 0;
}
