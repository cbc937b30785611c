// Arbitrary bytes as one resource entry, stored both as a game material and
// as a game material list beside one well-formed material of each kind the
// list can link, then loaded through the loader and released as the engine
// state releases its list. Every entry must end in a record or a clean
// refusal: no read outside the entry, no record freed twice or left behind.
#include <cstdint>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/world/eng_game_material.h"
#include "engine/world/eng_state.h"
#include "fuzz/fuzz_drive.h"
#include "tools/lib/game_material_writer.h"

namespace {

// Keys of the archive: materials of kinds 0 to 7 from kFirstMaterial, the
// fuzzed entry as a material at kFuzzedMaterial and as a list at kFuzzedList.
constexpr BIG_Key kFirstMaterial = 0x10;
constexpr BIG_Key kFuzzedMaterial = 0x1000;
constexpr BIG_Key kFuzzedList = 0x1001;

struct Harness : FuzzDrive {
    Harness() : FuzzDrive("kova-material-fuzz") { ENG_fn_vInitEngineState(); }
};

KovaTools::Bytes Archive(const uint8_t* data, size_t size)
{
    KovaTools::BigFileWriter w;
    for (std::uint8_t kind = 0; kind < 8; ++kind)
        w.Add(kFirstMaterial + kind, KovaTools::kTypeGameMaterial,
              KovaTools::MakeGameMaterial(KovaTools::GameMaterial{kind, kind, {1, 2, 3}}));
    const KovaTools::Bytes entry(data, data + size);
    w.Add(kFuzzedMaterial, KovaTools::kTypeGameMaterial, entry);
    w.Add(kFuzzedList, KovaTools::kTypeGameMaterialList, entry);
    return w.Build();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static Harness h;
    if (h.OpenArchive(Archive(data, size))) {
        ENG_fn_vFreeGameMaterial(static_cast<ENG_st_GameMaterial*>(FuzzLoad(kFuzzedMaterial, 0)));
        ENG_fn_vReleaseGameMaterialList(static_cast<ENG_st_GameMaterialList*>(FuzzLoad(kFuzzedList, 0)));
    }
    FuzzDrive::CloseArchive();
    return 0;
}
