// Arbitrary bytes as one resource entry, stored under each of the world
// module's own types (world, game-object table, navigation-shape list, world
// settings, engine state, key list, timeline) beside a game object, a
// navigation shape and a blob their keys can name, then loaded through the loader as the engine loads
// them and released by their owners' functions. Every entry must end in an
// object or a clean refusal: no read outside the entry, nothing half-built
// left registered or listed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/exe/eng_module_calls.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/physics/nav_shape.h"
#include "engine/physics/phy_connect.h"
#include "engine/effects/env_environment.h"
#include "engine/foundation/loa_loader.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_loader.h"
#include "engine/world/seq_timeline.h"
#include "engine/world/wor_loaders.h"
#include "engine/world/wor_world.h"
#include "fuzz/fuzz_drive.h"
#include "tools/lib/nav_writer.h"
#include "tools/lib/timeline_writer.h"
#include "tools/lib/world_writer.h"

namespace {

// Keys of the archive. The fuzzed entry is stored once per type, from
// kFuzzed on; the engine state sits at its fixed key. The seeds' reference
// tables name the others.
constexpr BIG_Key kObject = 0x10;
constexpr BIG_Key kBlob = 0x20;
constexpr BIG_Key kNavShape = 0x30;
constexpr BIG_Key kFuzzed = 0x1000;
constexpr LOA_TypeId kFuzzedTypes[] = {KovaTools::kTypeWorld,         KovaTools::kTypeObjectTable,
                                       KovaTools::kTypeNavShapeList,  KovaTools::kTypeWorldSettings,
                                       KovaTools::kTypeKeyList,       SEQ_C_uwTimelineType};
// Blobs stand for what the world's keys name beyond its own types.
constexpr u16 kTypeBlob = 3001;

BIG_Key FuzzedKey(LOA_TypeId type)
{
    return FuzzKeyOfType(kFuzzedTypes, kFuzzed, type);
}

struct Harness : FuzzDrive {
    Harness() : FuzzDrive("kova-world-fuzz")
    {
        // A world's navigation shapes are released through the physics
        // module's calls, as in the game.
        ENG_fn_vConnectModules();
        NAV_fn_vRegisterShapeType();
        ENG_fn_vInitGameObjectStore();
        ENG_fn_vInitEngineState();
        ENG_fn_vInitWorldLoaders();
        SEQ_fn_vInitTimelineModule();
        // World settings hold environment settings, which the environment
        // module passes over.
        GAO_st_LoadCalls stCalls{};
        stCalls.m_pfnSkipEnvironmentSettings = &ENV_fn_ucSkipEnvironment;
        GAO_fn_vSetLoadCalls(&stCalls);
        LOA_fn_lRegisterType(&FuzzLoadPlaceholder, kTypeBlob);
        GAO_fn_vSetNextPlaceholderCorner(50000.0f);
    }
};

KovaTools::Bytes Archive(const uint8_t* data, size_t size)
{
    KovaTools::BigFileWriter w;
    w.Add(kObject, KovaTools::kTypeGameObject, KovaTools::MakeGameObject({}));
    w.Add(kBlob, kTypeBlob, KovaTools::MakeEntry(KovaTools::Bytes(4, 0x11)));
    w.Add(kNavShape, NAV_C_uwTypeNavShape, KovaTools::NavShapeEntry({}));
    const KovaTools::Bytes entry(data, data + size);
    for (LOA_TypeId type : kFuzzedTypes)
        w.Add(FuzzedKey(type), type, entry);
    // An engine state with fewer than three keys ends the program, as it
    // should: the entry is stored as one only when it has three.
    KovaTools::Bytes copy = entry;
    LOA_st_EntryHeader header;
    if (!copy.empty() && LOA_fn_bParseEntryHeader(copy.data(), 0, static_cast<u32>(copy.size()), &header) &&
        header.m_ulReferenceCount >= 3)
        w.Add(KovaTools::kEngineStateKey, KovaTools::kTypeEngineState, entry);
    LOA_fn_vResetEntryHeader(&header);
    return w.Build();
}

// A world made here (not loaded) for the companions to read into, freed with
// everything they loaded into it.
void LoadIntoWorld(BIG_Key key)
{
    WOR_st_World* world = WOR_fn_pstCreateWorld(0);
    if (!world)
        return;
    world->m_uwRefCount = 1;
    FuzzLoad(key, 0, world);
    // The shapes a list put in the world's table, each by its key.
    WOR_fn_vForEachNavShape(world, [](NAV_st_NavShape* pShape) {
        if (!FuzzOutcomeListenerSlot())
            return;
        char what[32];
        std::snprintf(what, sizeof what, "shape 0x%08X", static_cast<unsigned>(BIG_fn_lGetKeyOfObject(pShape)));
        FuzzOutcome(what, true);
    });
    WOR_fn_vFreeWorld(world, nullptr, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static Harness h;
    ENG_fn_vSetEngineState(ENG_fn_pstDefaultEngineState());
    if (h.OpenArchive(Archive(data, size))) {
        if (auto* world = static_cast<WOR_st_World*>(FuzzLoad(FuzzedKey(KovaTools::kTypeWorld), 1)))
            WOR_fn_vFreeWorld(world, nullptr, 0, 0);
        LoadIntoWorld(FuzzedKey(KovaTools::kTypeObjectTable));
        LoadIntoWorld(FuzzedKey(KovaTools::kTypeNavShapeList));
        LoadIntoWorld(FuzzedKey(KovaTools::kTypeWorldSettings));
        ENG_fn_vReleaseKeyList(static_cast<ENG_st_KeyList*>(FuzzLoad(FuzzedKey(KovaTools::kTypeKeyList), 1)));
        SEQ_fn_vReleaseTimeline(static_cast<SEQ_st_Timeline*>(FuzzLoad(FuzzedKey(SEQ_C_uwTimelineType), 1)));
        // The engine state as start-up loads it.
        ENG_fn_vReleaseEngineState(ENG_fn_pstGetEngineState());
        ENG_fn_vSetEngineState(nullptr);
        ENG_fn_vLoadEngineState();
    }
    if (ENG_st_EngineState* state = ENG_fn_pstGetEngineState())
        ENG_fn_vReleaseEngineState(state);
    ENG_fn_vSetEngineState(nullptr);
    WOR_fn_vClearPendingSubWorldKeys();
    FuzzDrive::CloseArchive();
    return 0;
}
