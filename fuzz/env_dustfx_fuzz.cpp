// Arbitrary bytes as a dust-FX volume entry (type 22937; first byte even) or
// list entry (type 22756; first byte odd), the rest of the bytes the entry,
// beside a volume (0x30) a list may name and an instance list (0x40) a
// volume may name, holding instances in and beyond a 2 x 2 x 2 grid. What
// loads has its grids built, chooses its cells and lights for a viewer in
// its box and is freed. Every entry must end in an object or a clean
// refusal: no read outside the entry, no instance in a list a cell lacks.
#include "engine/effects/env_dustfx.h"
#include "engine/effects/env_environment.h"
#include "engine/graphicdxkit/gdrv_transform_list.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "fuzz/fuzz_drive.h"
#include "tools/lib/terrain_writer.h"

namespace {

constexpr BIG_Key kEntry = 0x1000, kVolume = 0x30, kInstances = 0x40;

KovaTools::Bytes Archive(const uint8_t* data, size_t size)
{
    KovaTools::DustFXVolume v;
    v.counts = {2, 2, 2};
    v.elements = {{}, {1, 4, 0xFFFFFFFFu, 0xFFFFFFFFu, {1, 2, 3, 4}}};
    v.instances = kInstances;
    std::vector<KovaTools::DustFXInstance> a(4);
    a[1].cell = 7;
    a[1].kind = 1;
    a[1].element = 1;
    a[2].cell = 8;      // beyond the grid
    a[3].element = 100;  // beyond the cells' lists
    KovaTools::BigFileWriter w;
    w.Add(kVolume, ENV_C_uwTypeDustFXVolume, KovaTools::MakeDustFXVolumeEntry(v));
    w.Add(kInstances, KovaTools::kDustFXInstanceListType, KovaTools::MakeDustFXInstanceListEntry(a));
    const LOA_TypeId uwType = (data[0] & 1) ? ENV_C_uwTypeDustFXList : ENV_C_uwTypeDustFXVolume;
    w.Add(kEntry, uwType, KovaTools::Bytes(data + 1, data + size));
    return w.Build();
}

void Exercise(ENV_st_DustFXVolume* v)
{
    ENV_fn_vBuildDustFXCells(v);
    REN_st_Frustum f{};
    for (u32 i = 0; i < 6; ++i)
        f.m_astPlane[i].m_af[3] = 1.0f;  // every box inside
    const MTH_st_Vector3 p{v->m_stOrigin.x + 1.0f, v->m_stOrigin.y + 1.0f, v->m_stOrigin.z + 1.0f};
    ENV_fn_vPreUpdateDustFXVolume(v, nullptr, &p, &f);
    ENV_fn_vUploadDustFXInstances(v->m_pstRenderObject);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    static FuzzDrive s_oDrive("kova-dustfx-fuzz");
    static const bool s_bRegistered = (ENV_fn_vRegisterDustFXTypes(), GDRV_fn_vRegisterTransformListType(), true);
    (void)s_bRegistered;
    if (s_oDrive.OpenArchive(Archive(data, size))) {
        void* p = FuzzLoad(kEntry, 1);
        if (p && (data[0] & 1)) {
            auto* pList = static_cast<ENV_st_DustFXList*>(p);
            UpdateAllDustFXObjectStructures(pList);
            for (u32 i = 0; i < pList->m_stVolumes.m_ulCount; ++i)
                if (auto* v = ENG_fn_pArrayData<ENV_st_DustFXVolume*>(&pList->m_stVolumes)[i])
                    Exercise(v);
            ENV_fn_vFreeDustFX(pList);
        } else if (p) {
            Exercise(static_cast<ENV_st_DustFXVolume*>(p));
            ENV_fn_vFreeDustFXVolume(static_cast<ENV_st_DustFXVolume*>(p));
        }
        LOA_fn_vWaitForAllLoads();
    }
    FuzzDrive::CloseArchive();
    return 0;
}
