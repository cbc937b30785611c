// Arbitrary bytes as an effect-list entry (type 19672) beside two textures
// and a material its emitters and trails can name, loaded through the
// loader; a list is then made from it, copied, started, updated and freed.
// Every entry must end in a list or a clean refusal: no read outside the
// entry, nothing left behind.
#include "engine/effects/par_effect_list.h"
#include "engine/effects/par_generator.h"
#include "fuzz/fuzz_texture_archive.h"
#include "tools/lib/effects_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static FuzzTextureHarness h("kova-effect-list-fuzz");
    static const bool s_bRegistered = (PAR_fn_vRegisterEffectTypes(), true);
    (void)s_bRegistered;
    const u32 ulLive = D3D9_fn_ulLiveObjects();

    KovaTools::TextureResource t;
    t.width = t.height = 4;
    t.levelData = KovaTools::Bytes(64, 0x5A);
    KovaTools::MaterialResource m;
    m.layers.resize(1);
    KovaTools::BigFileWriter w;
    w.Add(kFuzzTextureA, 20705, KovaTools::MakeEntry(KovaTools::MakeTextureResource(t)));
    w.Add(kFuzzTextureB, 20705, KovaTools::MakeEntry(KovaTools::MakeTextureResource(t)));
    w.Add(kFuzzBaseMaterial, MAT_C_uwTypeMaterial, KovaTools::MakeMaterialEntry(m));
    w.Add(kFuzzEntry, PAR_C_uwTypeEffectList, KovaTools::Bytes(data, data + size));
    if (h.OpenArchive(w.Build())) {
        if (auto* pRef = static_cast<PAR_st_EffectListRef*>(FuzzLoad(kFuzzEntry, 1))) {
            LOA_fn_vWaitForAllLoads();
            PAR_st_EffectList* pList = PAR_fn_pstCreateEffectList(0);
            if (pList) {
                pList->m_pstTemplate = pRef;
                ++pRef->m_uwRefCount;
                PAR_st_EffectList* pCopy = PAR_fn_pstCloneEffectList(pList);
                const MTH_st_Vector3 stAt = {1.0f, 2.0f, 3.0f};
                PAR_fn_vSetEffectListTransformPlain(&stAt, pCopy);
                for (u32 i = 0; i < 4 && pCopy; ++i) {
                    PAR_fn_vUpdateEffectList(pCopy, 0.05f);
                    PAR_fn_cEffectEvent(pCopy, i);
                }
                PAR_fn_vStartEffectList(pCopy, 0);
                PAR_fn_vUpdateEffectListBounds(pCopy);
                PAR_fn_vFreeEffectList(pCopy);
                PAR_fn_vFreeEffectList(pList);
            }
            PAR_fn_vReleaseEffectListRef(pRef);
        }
        LOA_fn_vWaitForAllLoads();
    }
    FuzzDrive::CloseArchive();
    FuzzTextureHarness::CheckAllGone(ulLive);
    return 0;
}
