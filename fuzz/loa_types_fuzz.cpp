// Arbitrary bytes as one resource entry, stored under each of the engine
// foundation's own resource types (pack content, super-texture bundle,
// transform list, volume, volume list) beside a few volumes and textures its
// keys can name, then loaded through the loader as the engine loads them and
// released by their owners' functions. Every entry must end in an object or
// a clean refusal: no read outside the entry, no object left behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/effects/env_environment.h"
#include "engine/foundation/big_key_manager.h"
#include "fuzz/fuzz_drive.h"
#include "engine/foundation/big_packs.h"
#include "engine/foundation/loa_loader.h"
#include "engine/effects/env_bundle_type.h"
#include "engine/foundation/loa_types.h"
#include "engine/graphicdxkit/gdrv_transform_list.h"
#include "engine/world/col_volume_types.h"
#include "engine/graphicdxkit/tex_bundle_slots.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_object.h"
#include "tools/lib/foundation_writer.h"
#include "trov/asynch/trov_asynch_device.h"
#include "trov/filesystem/trov_disk_device.h"
#include "trov/filesystem/trov_filesystem.h"

namespace {

// Keys of the archive. The fuzzed entry is stored once per type, from
// kFuzzed on; the seeds' reference tables and bundle payloads name the others.
constexpr BIG_Key kVolume = 0x10;
constexpr BIG_Key kTexture = 0x20;
constexpr BIG_Key kLoadedTexture = 0x21;
constexpr BIG_Key kFuzzed = 0x1000;
constexpr LOA_TypeId kFuzzedTypes[] = {LOA_C_uwTypePackContent, LOA_C_uwTypeSuperTextureBundle,
                                       LOA_C_uwTypeTransformList, LOA_C_uwTypeVolume, LOA_C_uwTypeVolumeList};
constexpr u32 kBundleTextures = 16;

BIG_Key FuzzedKey(LOA_TypeId type)
{
    return FuzzKeyOfType(kFuzzedTypes, kFuzzed, type);
}

struct Harness : FuzzDrive {
    Harness() : FuzzDrive("kova-types-fuzz")
    {
        COL_fn_vRegisterVolumeTypes();
        LOA_fn_vRegisterPackType();
        ENV_fn_vRegisterBundleType();
        GDRV_fn_vRegisterTransformListType();
        // The bundle needs only an already loaded texture to skip, not a
        // real one.
        LOA_fn_lRegisterType(&FuzzLoadPlaceholder, TEX_C_uwTypeTexture);
    }
};

KovaTools::Bytes Archive(const uint8_t* data, size_t size)
{
    KovaTools::VolumeRecord volume;
    volume.kind = COL_C_ucZoneSphere;
    volume.shape = {1.0f, 2.0f, 3.0f, 0.5f};
    const KovaTools::Bytes texture = KovaTools::MakeEntry(KovaTools::Bytes(16, 0x7E));

    KovaTools::BigFileWriter w;
    w.Add(kVolume, LOA_C_uwTypeVolume, KovaTools::MakeEntry(KovaTools::VolumePayload(volume)));
    w.Add(kTexture, TEX_C_uwTypeTexture, texture);
    w.Add(kLoadedTexture, TEX_C_uwTypeTexture, texture);
    const KovaTools::Bytes entry(data, data + size);
    for (LOA_TypeId type : kFuzzedTypes)
        w.Add(FuzzedKey(type), type, entry);
    return w.Build();
}

void Outcome(BIG_Key key, bool bLoaded)
{
    if (!FuzzOutcomeListenerSlot())
        return;
    char what[24];
    std::snprintf(what, sizeof what, "key 0x%08X", static_cast<unsigned>(key));
    FuzzOutcome(what, bLoaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static Harness h;
    if (h.OpenArchive(Archive(data, size))) {
        FuzzLoad(kLoadedTexture, 1);

        LOA_fn_vDestroyPackContent(FuzzLoad(FuzzedKey(LOA_C_uwTypePackContent), 1));

        LOA_fn_vReleaseInstanceList(static_cast<LOA_st_TransformList*>(FuzzLoad(FuzzedKey(LOA_C_uwTypeTransformList), 1)));

        COL_fn_vReleaseZone(static_cast<COL_st_Zone*>(FuzzLoad(FuzzedKey(LOA_C_uwTypeVolume), 1)));

        GAO_st_ExtendedBlock block{};
        GAO_st_GameObject object{};
        object.m_pstExtended = &block;
        object.m_ulIdentityFlags = GAO_C_ulZoneList;
        GAO_fn_bLoadExtendedRef(&object, FuzzedKey(LOA_C_uwTypeVolumeList));
        LOA_fn_vWaitForAllLoads();
        // The volume list and the bundle are loaded by their owners' calls,
        // not by key: each says what came of it, so that a refusal stands as
        // that type's own and not as a line after the others.
        Outcome(FuzzedKey(LOA_C_uwTypeVolumeList), block.m_pstZoneList != nullptr);
        COL_fn_vDestroyZoneList(block.m_pstZoneList);

        TEX_st_TextureIdEntry* slots[kBundleTextures] = {};
        ENV_st_SuperTextureBundle bundle{FuzzedKey(LOA_C_uwTypeSuperTextureBundle), kBundleTextures, slots, nullptr,
                                         ENV_C_ulBundleIdle};
        LOA_fn_vRequestType21091(&bundle);
        LOA_fn_vWaitForAllLoads();
        Outcome(bundle.m_ulKey, bundle.m_ulState == ENV_C_ulBundleLoaded);
        LOA_fn_vReleaseType21091(&bundle, nullptr);
    }
    FuzzDrive::CloseArchive();
    return 0;
}
