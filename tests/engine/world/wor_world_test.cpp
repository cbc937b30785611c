// Worlds, their companion resources and the engine state record, read from
// big files written with the world writers of tools/lib.
#include "engine/foundation/loa_big_fixture.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/gdrv_font_slots.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_loader.h"
#include "engine/world/gao_saved_state.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_bank.h"
#include "engine/world/wor_loaders.h"
#include "engine/world/wor_match_table.h"
#include "engine/world/wor_saved_state.h"
#include "engine/world/wor_world.h"
#include "tests/engine/world/env_settings_standin.h"
#include "tests/common/error_log.h"
#include "tools/lib/world_writer.h"
#include "trov/core/trov_memory.h"

#include <cstring>
#include <new>
#include <vector>

namespace kova_test {
namespace {

using namespace KovaTools;

// AddWorld gives a world's companions the world key plus 1, 2 and 3, so the three names after this
// one fit the world at kWorld alone. A second world at 0x20000 also takes 0x20001 to 0x20003, and
// other entries must keep clear of those keys.
constexpr u32 kWorld = 0x10000;
constexpr u32 kObjects = 0x10001;
constexpr u32 kSettings = 0x10002;
constexpr u32 kNavShapes = 0x10003;
// The type number of the plain entries. SetUp registers a loader for it, so where a test expects a
// blob to be left out, the refusal comes from a check of the type and not from a type the loader
// cannot read.
constexpr u16 kTypeBlob = 3001;

// Fixture for worlds loaded from a big file that the test writes first. A test fills a
// BigFileWriter, opens it with OpenMain, loads through LoadWorld and inspects the records. The
// object store, the engine state and the pending sub-world keys outlive a single load, so SetUp
// and TearDown put them into a known state around the tests.
class World : public BigFileTest {
protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        ENG_fn_vInitGameObjectStore();
        ENG_fn_vInitEngineState();
        ENG_fn_vInitWorldLoaders();
        LOA_fn_lRegisterType(&Blobs::Load, kTypeBlob);
        // Loading a world lists it in the current engine state, so a default record is set
        // beforehand. Tests that read the state from the file release this record before they load
        // their own.
        ENG_fn_vSetEngineState(ENG_fn_pstDefaultEngineState());
        GAO_fn_vSetNextPlaceholderCorner(50000.0f);
        // World settings contain environment settings that are read through these calls. Without
        // them a settings entry is refused whole, as the last part of
        // SettingsCarryTheEnvironmentHolder shows by setting them to null.
        const GAO_st_LoadCalls stCalls = LoadCallsWithEnvironmentStandIn();
        GAO_fn_vSetLoadCalls(&stCalls);
    }
    void TearDown() override
    {
        GAO_fn_vSetLoadCalls(nullptr);
        // The worlds are freed with the engine state below, so the global pointer is cleared first
        // and does not outlast the world it names.
        WOR_g_CurrentWorld = nullptr;
        // Releasing the state frees the worlds still listed in it, and these release their game
        // objects. This has to come before the object store closes. The test for null covers a
        // test that ended without a current state.
        if (ENG_st_EngineState* state = ENG_fn_pstGetEngineState())
            ENG_fn_vReleaseEngineState(state);
        ENG_fn_vSetEngineState(nullptr);
        // These lists are global and a main world takes its sub-world keys from them when they
        // hold some. Keys left over here would replace the ones stored in the next test's world.
        WOR_fn_vClearPendingSubWorldKeys();
        ENG_fn_vCloseGameObjectStore();
        BigFileTest::TearDown();
    }

    // A world with its three companions.
    void AddWorld(BigFileWriter* w, WorldResource world, u32 key = kWorld, const std::vector<u32>& objects = {},
                  const WorldSettings& settings = {})
    {
        // The world is passed by value, so the keys are set on a copy. Companion keys that the
        // caller filled in are overwritten; a test that needs a companion absent calls MakeWorld
        // itself and adds the entries one by one.
        world.objectTableKey = key + 1;
        world.settingsKey = key + 2;
        world.navShapeListKey = key + 3;
        w->Add(key, kTypeWorld, MakeWorld(world));
        w->Add(key + 1, kTypeObjectTable, MakeObjectTable(objects));
        w->Add(key + 2, kTypeWorldSettings, MakeWorldSettings(settings));
        w->Add(key + 3, kTypeNavShapeList, MakeNavShapeList({}));
    }
    static void AddBlob(BigFileWriter* w, u32 key, const char* text)
    {
        // The text is measured with strlen, so the entry ends before the first zero byte and
        // carries no terminator.
        w->Add(key, kTypeBlob, MakeEntry(Bytes(text, text + std::strlen(text))));
    }

    // Loads a world and gives the pointer the loader wrote, or null where the entry was refused.
    // Kind 0 asks for a main world, the sort that loads sub-worlds of its own.
    WOR_st_World* LoadWorld(u32 key = kWorld, u32 kind = 0)
    {
        void* slot = nullptr;
        // The kind travels as an integer inside the pointer argument; it is no address. The loader
        // writes its result through the address of the local slot, so all loads must be finished
        // before this method returns.
        LOA_fn_pGetLoader()->bLoadIndex(BIG_fn_lKeyToIndex(key), 1, reinterpret_cast<void*>(uintptr_t(kind)), &slot);
        LOA_fn_vWaitForAllLoads();
        return static_cast<WOR_st_World*>(slot);
    }
    // A world whose settings (of version 0) give only a colour.
    WOR_st_World* LoadWithColour(u32 colour)
    {
        BigFileWriter w;
        WorldSettings settings;
        settings.colour = colour;
        AddWorld(&w, WorldResource{}, kWorld, {}, settings);
        // A file that fails to open gives null as a refused world does, so the caller's ASSERT_NE
        // catches both cases.
        return OpenMain(w) ? LoadWorld() : nullptr;
    }
    // Copies the array into a vector so that one comparison covers the count, the order and the
    // values. An array with a count of 0 gives an empty vector.
    static std::vector<u32> Keys(const ENG_st_Array& a)
    {
        const u32* p = ENG_fn_pArrayData<const u32>(&a);
        return std::vector<u32>(p, p + a.m_ulCount);
    }
};

// The values a world has before anything is read into it. Later tests rely on them: a colour of
// 0xff000000 or a key of 0xFFFFFFFF after a load is their sign that the stored value was not taken
// over.
TEST_F(World, CreationValues)
{
    WOR_st_World* w = WOR_fn_pstCreateWorld(1);
    // The count starts at 0 because creation is not a reference; the loader's request brings it to
    // 1, as the loading tests check.
    EXPECT_EQ(w->m_uwRefCount, 0);
    EXPECT_EQ(w->m_ulState, WOR_C_ulStateLoading);
    EXPECT_EQ(w->m_ulIncludableKind, 1u);
    EXPECT_EQ(w->m_ulWorldKey, 0xFFFFFFFFu);
    EXPECT_EQ(w->m_ulTerrainKey, 0xFFFFFFFFu);
    EXPECT_EQ(w->m_ucVegetationSet, 255);
    EXPECT_EQ(w->m_ucAutoAssignSubNavShapes, 1);
    EXPECT_EQ(w->m_stSettings.m_ulColour, 0xff000000u);
    EXPECT_EQ(w->m_stSettings.m_afDistances[1], 22.0f);
    // This is the largest finite float. A minimum that starts there is replaced by the first
    // ordinary coordinate compared with it, so the box starts out empty.
    EXPECT_EQ(w->m_stBox.m_stMin.x, 3.4028235e38f);
    EXPECT_EQ(w->m_stCategoryArray.m_ulCapacity, 4096u);
    EXPECT_EQ(w->mo_AllGameObjectTable.m_fGrowth, 2.0f);
    EXPECT_EQ(w->m_pVisibilityBlock, nullptr);  // main worlds only
    WOR_fn_vFreeWorld(w, nullptr, 0, 0);
    WOR_st_World* main = WOR_fn_pstCreateWorld(0);
    EXPECT_NE(main->m_pVisibilityBlock, nullptr);
    WOR_fn_vFreeWorld(main, nullptr, 0, 0);
}

TEST_F(World, VersionsDecideTheWorldByteAndTheSuperTextureKey)
{
    struct Case {
        u8 version;
        bool superTexture;
        u8 worldByte;
    };
    // The world hands its record to the super-texture's load: only that type may take it.
    LOA_fn_lRegisterType(&Blobs::Load, ENV_C_uwTypeSuperTexture);
    // The same resource is written at three versions. Version 1 has neither field, version 2 adds
    // the super-texture key and version 3 adds the world byte. At version 2 the byte therefore
    // reads 0 although the resource asks for 0x5A.
    for (const Case c : {Case{1, false, 0}, Case{2, true, 0}, Case{3, true, 0x5A}}) {
        BigFileWriter w;
        WorldResource world;
        world.version = c.version;
        world.worldByte = 0x5A;
        world.superTextureKey = 0x500;
        world.menuKeys = {0x601, 0x999, 0x602};  // 0x999 is not in the file
        world.hasWorldWords = true;
        world.worldWords = {11, 22, 33};
        world.hasSaveKey = true;
        world.saveKey = 0x777;
        AddWorld(&w, world);
        w.Add(0x500, ENV_C_uwTypeSuperTexture, Text("super"));
        AddBlob(&w, 0x601, "menu");
        AddBlob(&w, 0x602, "menu");
        ASSERT_TRUE(OpenMain(w));
        WOR_st_World* loaded = LoadWorld();
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->m_ucVersion, c.version);
        EXPECT_EQ(loaded->m_ucWorldByte, c.worldByte);
        EXPECT_EQ(loaded->m_pstSuperTexture != nullptr, c.superTexture);
        // The fields after them read in place: the menu keys and the words.
        EXPECT_EQ(Keys(loaded->m_stMenuKeys), (std::vector<u32>{0x601, 0x602}));
        // Three menu keys are stored and one is absent from the file, so the count goes down to 2
        // and the remaining keys close up. The count has to agree with the array and not with the
        // number stored in the entry.
        EXPECT_EQ(loaded->m_uwMenuKeyCount, 2);
        EXPECT_EQ(loaded->m_aulWorldWords[2], 33u);
        EXPECT_EQ(loaded->m_ulSaveKey, 0x777u);
        EXPECT_EQ(WOR_fn_ulGetSaveKey(loaded), 0x777u);
        EXPECT_EQ(loaded->m_ulWorldKey, kWorld);
        EXPECT_EQ(loaded->m_uwRefCount, 1);
        EXPECT_EQ(BIG_fn_lGetKeyOfObject(loaded), static_cast<BIG_Key>(kWorld));
        EXPECT_EQ(ENG_fn_pstGetEngineState()->m_pstLoadingWorld, loaded);
        WOR_fn_vFreeWorld(loaded, nullptr, 0, 0);
        // The address is used here just as a value to look up. The world must not be read through
        // it after the free.
        EXPECT_EQ(BIG_fn_lGetKeyOfObject(loaded), static_cast<BIG_Key>(-1));
        // The next version uses the same keys, so the file is closed before it is written and
        // opened again. Otherwise a record from this pass could answer for the next one.
        BIG_fn_poGetKeyManager()->vClose(true);
    }
}

// Covers references a world may do without. A terrain key that is not in the file is reset to the
// no-key value, while the dust effects and the AI resource are loaded but held differently: the
// first with a counted reference, the second without.
TEST_F(World, OptionalReferences)
{
    BigFileWriter w;
    WorldResource world;
    world.hasTerrain = true;
    world.terrainKey = 0x999;  // not in the file
    world.hasItem19 = true;
    world.item19Key = 0xFFFFFFFFu;
    world.hasDustEffects = true;
    world.dustEffectsKey = 0x700;
    world.aiKey = 0x701;
    AddWorld(&w, world);
    // The dust-effect list stands in as a blob of its type.
    LOA_fn_lRegisterType(&Blobs::Load, ENV_C_uwTypeDustFXList);
    w.Add(0x700, ENV_C_uwTypeDustFXList, MakeEntry(Bytes{'d'}));
    AddBlob(&w, 0x701, "ai");
    ASSERT_TRUE(OpenMain(w));
    WOR_st_World* loaded = LoadWorld();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_ulTerrainKey, 0xFFFFFFFFu);
    EXPECT_EQ(loaded->m_ulItem19Word, 0xFFFFFFFFu);
    ASSERT_NE(loaded->m_pDustEffects, nullptr);
    EXPECT_EQ(AsBlob(loaded->m_pDustEffects)->m_uwRefCount, 1);  // with a reference
    ASSERT_NE(loaded->m_pAIResource, nullptr);
    EXPECT_EQ(AsBlob(loaded->m_pAIResource)->m_uwRefCount, 0);  // without one
    EXPECT_EQ(loaded->m_ulAIKey, 0x701u);
    // Every companion recorded a part of the world.
    const BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
    // The address recorded for a companion lies inside the world's own record. A companion has no
    // allocation or reference count of its own and goes away with the world.
    EXPECT_EQ(km->pGetObject(BIG_fn_lKeyToIndex(kObjects)), &loaded->mo_AllGameObjectTable);
    EXPECT_EQ(km->pGetObject(BIG_fn_lKeyToIndex(kSettings)), &loaded->m_stSettings);
    EXPECT_EQ(km->pGetObject(BIG_fn_lKeyToIndex(kNavShapes)), &loaded->m_stNavShapeTable);
    // The blob is no list for the effects module to free.
    loaded->m_pDustEffects = nullptr;
}

// The dust-effect slot's object is freed as a list: an object of another
// type is not loaded into it.
TEST_F(World, TheDustEffectSlotTakesOnlyAList)
{
    BigFileWriter w;
    WorldResource world;
    world.hasDustEffects = true;
    world.dustEffectsKey = 0x700;
    AddWorld(&w, world);
    // The entry exists and its type has a loader, so the null slot checked below can only come
    // from the slot's own demand for a dust-effect list.
    AddBlob(&w, 0x700, "dust");
    ASSERT_TRUE(OpenMain(w));
    WOR_st_World* loaded = LoadWorld();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_pDustEffects, nullptr);
}

// The terrain key's object is handed to the effects module as a terrain
// sector (its count taken, its index written, its vegetation built): an
// entry of another type that the key names is no terrain.
TEST_F(World, TheTerrainSlotTakesOnlyATerrainSector)
{
    // A lambda converts to a plain function pointer only if it captures nothing, so the sector it
    // receives is noted in a static. The static survives the test, hence the separate reset on the
    // following line, which also works when the test is repeated in one run.
    static void* s_pHanded = nullptr;
    s_pHanded = nullptr;
    const auto pfnSaved = WOR_g_stEffectsCalls.m_pfnMakeVegetationSet;
    WOR_g_stEffectsCalls.m_pfnMakeVegetationSet = [](void* pSector) {
        s_pHanded = pSector;
        return u8(255);
    };
    BigFileWriter w;
    WorldResource world;
    world.hasTerrain = true;
    world.terrainKey = 0x702;
    AddWorld(&w, world);
    AddBlob(&w, 0x702, "a blob, not a terrain sector");
    ASSERT_TRUE(OpenMain(w));
    WOR_st_World* loaded = LoadWorld();
    WOR_g_stEffectsCalls.m_pfnMakeVegetationSet = pfnSaved;
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(s_pHanded, nullptr) << "a blob handed over as a terrain sector";
    EXPECT_EQ(loaded->m_ulTerrainKey, 0xFFFFFFFFu);
}

TEST_F(World, AnEmptyEntryGivesNoWorld)
{
    BigFileWriter w;
    EntryOptions forced;
    forced.forceReferenceTable = true;
    // The entry has no fields at all, just the reference table that the option forces in. It is
    // found under the world's key and still must not become a world.
    w.Add(kWorld, kTypeWorld, MakeEntry({}, forced));
    ASSERT_TRUE(OpenMain(w));
    EXPECT_EQ(LoadWorld(), nullptr);
    // 64 is the value when no world is pending. A world listed before the entry was found empty
    // would have left a lower start.
    EXPECT_EQ(ENG_fn_pstGetEngineState()->m_ulPendingStart, 64u);
}

TEST_F(World, MainWorldsLoadTheirSubWorlds)
{
    BigFileWriter w;
    WorldResource main;
    main.subWorldKeys = {0x20000};
    // This world is complete and present in the file. Its absence after the load thus shows that
    // further keys are not followed, and not that the key could not be found.
    main.furtherKeys = {0x30000};
    AddWorld(&w, main);
    AddWorld(&w, WorldResource{}, 0x20000);
    AddWorld(&w, WorldResource{}, 0x30000);
    ASSERT_TRUE(OpenMain(w));
    WOR_st_World* loaded = LoadWorld();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Keys(loaded->m_stSubWorldKeys), (std::vector<u32>{0x20000}));
    ASSERT_EQ(loaded->m_stSubWorlds.m_ulCount, 1u);
    auto* sub = ENG_fn_pArrayData<WOR_st_World*>(&loaded->m_stSubWorlds)[0];
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->m_ulWorldKey, 0x20000u);
    EXPECT_EQ(sub->m_ulIncludableKind, WOR_C_ulIncludableListed);
    EXPECT_EQ(sub->m_uwRefCount, 1);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(0x30000)), nullptr);  // further keys skipped
    // Both worlds were pending until the loading ended, then moved to the
    // finished part of the world list, lowest pending slot first.
    const ENG_st_EngineState* state = ENG_fn_pstGetEngineState();
    // Pending worlds fill the list from its end: two of them occupy slots 62 and 63, and the start
    // returns to 64 once both have moved. The sub-world had the lower slot, so it becomes finished
    // entry 0 and the main world entry 1.
    EXPECT_EQ(state->m_ulPendingStart, 64u);
    ASSERT_EQ(state->m_ulFinishedCount, 2u);
    EXPECT_EQ(state->m_apstWorlds[0], sub);
    EXPECT_EQ(state->m_apstWorlds[1], loaded);
    EXPECT_EQ(loaded->m_ulState, 3u);
    EXPECT_EQ(sub->m_ulState, 3u);
}

TEST_F(World, AWorldListingItselfAsASubWorldIsNotItsOwnSubWorld)
{
    BigFileWriter w;
    WorldResource world;
    world.subWorldKeys = {kWorld};
    AddWorld(&w, world);
    ASSERT_TRUE(OpenMain(w));
    WOR_st_World* loaded = LoadWorld();
    ASSERT_NE(loaded, nullptr);
    // The one reference is that of the request in LoadWorld. A count of 2 would mean that the
    // world had also counted itself, and that reference would be given up only by the freeing it
    // holds back.
    EXPECT_EQ(loaded->m_uwRefCount, 1);
    EXPECT_EQ(loaded->m_stSubWorlds.m_ulCount, 0u);
    // Freed once, by its one reference (the engine state's release in the
    // fixture would free it a second time otherwise).
    WOR_fn_vFreeWorld(loaded, nullptr, 0, 0);
    EXPECT_EQ(BIG_fn_lGetKeyOfObject(loaded), static_cast<BIG_Key>(-1));
}

// A sub-world key naming another type of entry would be loaded, and freed
// with the world, as a world.
TEST_F(World, ASubWorldKeyNamingAnotherTypeIsSkipped)
{
    BigFileWriter w;
    WorldResource world;
    // The wrong key comes first on purpose. The array must then hold 0x20000 at index 0 with a
    // count of 1, which shows that a skipped key leaves no null entry behind.
    world.subWorldKeys = {0x50, 0x20000};
    AddWorld(&w, world);
    AddWorld(&w, WorldResource{}, 0x20000);
    w.Add(0x50, kTypeBlob, MakeEntry(Bytes(4, 0x11)));
    ASSERT_TRUE(OpenMain(w));
    WOR_st_World* loaded = LoadWorld();
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->m_stSubWorlds.m_ulCount, 1u);
    EXPECT_EQ(ENG_fn_pArrayData<WOR_st_World*>(&loaded->m_stSubWorlds)[0]->m_ulWorldKey, 0x20000u);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(0x50)), nullptr);
}

// The world's object table, navigation-shape list and settings are parts of
// its record, not counted objects: font keys naming them are dropped (neither
// counted at load nor released with the world), and the parts stay whole.
TEST_F(World, ACountedKeyNamingAPartOfAWorldIsRefused)
{
    BigFileWriter w;
    WorldSettings settings;
    settings.fontKey = kObjects;
    settings.fontKeys[0] = kNavShapes;
    settings.fontKeys[1] = kSettings;
    // The world is given one game object so that its object table has contents that could be
    // damaged when a font key names the table.
    AddWorld(&w, WorldResource{}, kWorld, {0x900}, settings);
    w.Add(0x900, kTypeGameObject, MakeGameObject(GameObject{}));
    ASSERT_TRUE(OpenMain(w));
    WOR_st_World* loaded = LoadWorld();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(WOR_fn_ulGetAllObjectCount(loaded), 1u);
    // Slot arrays start on a 16-byte boundary. A pointer raised by 1, as happens when a part is
    // mistaken for a counted object and its bytes are incremented, fails this test even if the
    // memory can still be read.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(loaded->mo_AllGameObjectTable.m_pSlots) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(loaded->m_stNavShapeTable.m_pSlots) % 16, 0u);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kObjects)), &loaded->mo_AllGameObjectTable);
    EXPECT_EQ(loaded->m_stSettings.m_ulFontKey, BIG_C_ulNoKey);
    EXPECT_EQ(loaded->m_stSettings.m_astFonts[0].m_ulKey, BIG_C_ulNoKey);
    // A counted request for a part is refused wherever it comes from.
    void* slot = &slot;
    EXPECT_FALSE(ENG_fn_bLoadIndex(BIG_fn_lKeyToIndex(kNavShapes), 1, nullptr, &slot));
    EXPECT_EQ(slot, nullptr);
}

TEST_F(World, PendingSubWorldKeysReplaceTheResourcesOwn)
{
    BigFileWriter w;
    WorldResource main;
    main.subWorldKeys = {0x20000};
    AddWorld(&w, main);
    AddWorld(&w, WorldResource{}, 0x20000);
    AddWorld(&w, WorldResource{}, 0x30000);
    AddWorld(&w, WorldResource{}, 0x40000);
    ASSERT_TRUE(OpenMain(w));
    const u32 pending = 0x30000, pending2 = 0x40000;
    // The array copies an element from an address and is told its size, which is why the keys are
    // named variables and not literals.
    ENG_fn_pArrayPush(WOR_fn_pstGetPendingSubWorldKeys(), sizeof(u32), &pending);
    ENG_fn_pArrayPush(WOR_fn_pstGetPendingSubWorldKeys2(), sizeof(u32), &pending2);
    WOR_st_World* loaded = LoadWorld();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Keys(loaded->m_stSubWorldKeys), (std::vector<u32>{0x30000}));
    EXPECT_EQ(Keys(loaded->m_stSubWorldKeys2), (std::vector<u32>{0x40000}));
    // Loading takes the pending keys and empties both lists, so they serve a single main world. A
    // later load falls back on the keys in its own resource.
    EXPECT_EQ(WOR_fn_pstGetPendingSubWorldKeys()->m_ulCount, 0u);
    EXPECT_EQ(WOR_fn_pstGetPendingSubWorldKeys2()->m_ulCount, 0u);
    // Both key lists stay apart in the world but feed one array of sub-worlds, the first list's
    // worlds ahead of the second's. 0x20000 is in the file and is still not loaded, since the
    // pending keys replace the stored ones and are not added to them.
    ASSERT_EQ(loaded->m_stSubWorlds.m_ulCount, 2u);
    auto** subs = ENG_fn_pArrayData<WOR_st_World*>(&loaded->m_stSubWorlds);
    EXPECT_EQ(subs[0]->m_ulWorldKey, 0x30000u);
    EXPECT_EQ(subs[1]->m_ulWorldKey, 0x40000u);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(0x20000)), nullptr);
}

TEST_F(World, BanksMoveToTheSlotOfTheirIndex)
{
    BigFileWriter w;
    WorldResource main;
    // Slot 3 names a blob, which is no bank: it is not loaded as one.
    main.bankKeys = {0xFFFFFFFFu, 0x800, 0xFFFFFFFFu, 0x803, 0xFFFFFFFFu, 0x801, 0x802};
    AddWorld(&w, main);
    AddBlob(&w, 0x803, "\x03");
    // A list's flags word names its slot.
    w.Add(0x800, kTypeBank, MakeIncludedWorld({64, {}}));  // slot 64: released
    w.Add(0x801, kTypeBank, MakeIncludedWorld({2, {}}));
    w.Add(0x802, kTypeBank, MakeIncludedWorld({6, {}}));  // already in place
    ASSERT_TRUE(OpenMain(w));
    WOR_st_World* loaded = LoadWorld();
    ASSERT_NE(loaded, nullptr);
    const BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
    auto* bank2 = static_cast<WOR_st_Bank*>(km->pGetObject(BIG_fn_lKeyToIndex(0x801)));
    auto* bank6 = static_cast<WOR_st_Bank*>(km->pGetObject(BIG_fn_lKeyToIndex(0x802)));
    ASSERT_NE(bank2, nullptr);
    EXPECT_EQ(loaded->m_apstBanks[2], bank2);
    // The counter moves together with the pointer: slot 2 now has 1 and slot 5 is back to null and
    // 0. Moving only one of them would leave the two arrays disagreeing about which slots are in
    // use.
    EXPECT_EQ(loaded->m_aucBankCounters[2], 1);
    EXPECT_EQ(loaded->m_apstBanks[5], nullptr);
    EXPECT_EQ(loaded->m_aucBankCounters[5], 0);
    EXPECT_EQ(loaded->m_apstBanks[6], bank6);
    EXPECT_EQ(loaded->m_aucBankCounters[6], 1);
    EXPECT_EQ(loaded->m_apstBanks[1], nullptr);
    EXPECT_EQ(loaded->m_apstBanks[3], nullptr);
    EXPECT_EQ(km->pGetObject(BIG_fn_lKeyToIndex(0x803)), nullptr);
    // The bank of index 64 was released: forgotten by the loader.
    EXPECT_EQ(km->pGetObject(BIG_fn_lKeyToIndex(0x800)), nullptr);
    // The move takes no further reference, so the bank still has the single one from its load.
    EXPECT_EQ(bank2->m_uwRefCount, 1);
}

TEST_F(World, ObjectTableHoldsTheWorldsGameObjects)
{
    BigFileWriter w;
    // Five keys give two objects: 0xFFFFFFFF is no key, 0x902 is a blob and 0x903 is not in the
    // file. The others keep their order and close up, so 0x900 becomes index 0 and 0x901 index 1.
    AddWorld(&w, WorldResource{}, kWorld, {0x900, 0xFFFFFFFFu, 0x902, 0x901, 0x903});
    GameObject a;
    a.identityFlags = 0x1;
    a.position = {1, 2, 3};
    GameObject b;
    b.identityFlags = 0x20000203;
    b.stateFlags = 0x0010;
    b.matrix[12] = 5;
    b.localBox = {-1, -1, -1, 1, 1, 1};
    w.Add(0x900, kTypeGameObject, MakeGameObject(a));
    w.Add(0x901, kTypeGameObject, MakeGameObject(b));
    AddBlob(&w, 0x902, "not an object");
    ASSERT_TRUE(OpenMain(w));
    WOR_st_World* loaded = LoadWorld();
    ASSERT_NE(loaded, nullptr);
    // The match table's share records hold the objects until the after-load
    // initialisation lets the table go.
    WOR_fn_vDeinitMatchTable(ENG_fn_pstGetEngineState());
    ASSERT_EQ(WOR_fn_ulGetAllObjectCount(loaded), 2u);  // -1, other types and absent keys are skipped
    GAO_st_GameObject* oa = WOR_fn_pstGetAllObject(loaded, 0);
    GAO_st_GameObject* ob = WOR_fn_pstGetAllObject(loaded, 1);
    ASSERT_NE(oa, nullptr);
    ASSERT_NE(ob, nullptr);
    EXPECT_EQ(oa->m_uwRefCount, 1);
    EXPECT_EQ(GAO_fn_pstGetPosition(oa)->z, 3.0f);
    EXPECT_EQ(ob->m_ulIdentityFlags, 0x20000203u);
    // The world box is the local box moved by the matrix. The local maximum of 1 plus the shift of
    // 5 in matrix element 12 gives 6.
    EXPECT_EQ(ob->m_pstBounds->m_stWorldBox.m_stMax.x, 6.0f);
    const WOR_st_ObjectSlot& slot = WOR_fn_pSlots<WOR_st_ObjectSlot>(&loaded->mo_AllGameObjectTable)[1];
    EXPECT_EQ(slot.m_ulIdentityFlags, 0x20000203u);
    EXPECT_EQ(slot.m_ulFlagWord, 0x0000u) << "a stored box needs no computing";
    EXPECT_EQ(GAO_fn_pstGetLoadedGameObject(0x901), ob);
    EXPECT_EQ(GAO_fn_pstGetLoadedGameObject(0x902), nullptr);

    // Freeing the world releases its objects.
    const u32 live = GAO_fn_ulLiveObjectCount();
    ENG_fn_vReleaseEngineState(ENG_fn_pstGetEngineState());
    EXPECT_EQ(GAO_fn_ulLiveObjectCount(), live - 2);
}

// A world entry shorter than its fields, or newer than this engine reads,
// builds nothing: no world listed or recorded, no companion requested.
TEST_F(World, DamagedOrNewerWorldEntriesAreRefusedWhole)
{
    // Drops the last byte, so the final field is incomplete while those before it are whole. A
    // reader that stores fields as it goes would have built nearly the entire world by then. The
    // bytes must not be empty, since pop_back needs an element.
    auto cut = [](Bytes b) {
        b.pop_back();
        return b;
    };
    WorldResource withWords;
    withWords.hasWorldWords = true;
    withWords.worldWords = {1, 2, 3};
    WorldResource version1;
    version1.version = 1;
    WorldResource everything = withWords;
    everything.hasTerrain = everything.hasItem19 = everything.hasSaveKey = true;
    everything.hasDustEffects = true;
    everything.dustEffectsKey = 0x700;
    everything.bankKeys = {0x701};
    // This entry keeps its full length, so its version number is the one reason left to refuse it.
    // The dust-effects key gives the reader something it could wrongly request.
    WorldResource version4;
    version4.version = 4;
    version4.dustEffectsKey = 0x700;
    version4.hasDustEffects = true;
    struct Case {
        const char* name;
        WorldResource world;
        bool cutShort;
    } cases[] = {
        {"cut in the world words", withWords, true},
        {"cut in the version word", version1, true},
        {"cut in the world byte", WorldResource{}, true},
        {"cut with every part", everything, true},
        {"version one above the newest", version4, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The keys are written into the case itself, so the loop takes it by reference. The
        // companions are whole and present in the file; if one turns up in the key manager below,
        // it was requested before the world was refused.
        c.world.objectTableKey = kObjects;
        c.world.settingsKey = kSettings;
        c.world.navShapeListKey = kNavShapes;
        const Bytes whole = MakeWorld(c.world);
        BigFileWriter w;
        w.Add(kWorld, kTypeWorld, c.cutShort ? cut(whole) : whole);
        w.Add(kObjects, kTypeObjectTable, MakeObjectTable({}));
        w.Add(kSettings, kTypeWorldSettings, MakeWorldSettings({}));
        w.Add(kNavShapes, kTypeNavShapeList, MakeNavShapeList({}));
        AddBlob(&w, 0x700, "dust");
        AddBlob(&w, 0x701, "\x01\x00");
        ASSERT_TRUE(OpenMain(w));
        EXPECT_EQ(LoadWorld(), nullptr);
        const ENG_st_EngineState* state = ENG_fn_pstGetEngineState();
        EXPECT_EQ(state->m_ulPendingStart, 64u);
        // A load that succeeds leaves the world here, as the version test checks. A refused one
        // must not leave a pointer to a record that was never kept.
        EXPECT_EQ(state->m_pstLoadingWorld, nullptr);
        const BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
        for (u32 key : {kWorld, kObjects, kSettings, kNavShapes, 0x700u, 0x701u})
            EXPECT_EQ(km->pGetObject(BIG_fn_lKeyToIndex(key)), nullptr) << std::hex << key;
        BIG_fn_poGetKeyManager()->vClose(true);
    }
}

// Settings whose environment record is of a version the reader does not
// know: refused, and the log names the environment record and its version,
// not a record cut short.
TEST_F(World, SettingsWithAnUnknownEnvironmentVersionSayWhy)
{
    // The log is set up before the load so that the messages about the settings are counted.
    ErrorLog log;
    WorldSettings settings;
    settings.environmentSettings.data = {u8(ENV_C_ulFlagCurveVersion), 99};
    BigFileWriter w;
    WorldResource world;
    world.settingsKey = kSettings;
    // The world is added without AddWorld, so settings are the only companion in the file. The
    // world itself still loads: a companion that is refused does not take its world with it.
    w.Add(kWorld, kTypeWorld, MakeWorld(world));
    w.Add(kSettings, kTypeWorldSettings, MakeWorldSettings(settings));
    ASSERT_TRUE(OpenMain(w));
    WOR_st_World* loaded = LoadWorld();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kSettings)), nullptr);
    EXPECT_EQ(log.Count("shorter than their fields"), 0u);
    EXPECT_EQ(log.Count("environment settings that cannot be read"), 1u);
    // At least one, and not exactly one, because the digits may also occur elsewhere in the logged
    // text.
    EXPECT_GE(log.Count("99"), 1u);
    WOR_fn_vFreeWorld(loaded, nullptr, 0, 0);
    BIG_fn_poGetKeyManager()->vClose(true);
}

// The world's settings, the engine state and a game object cut one byte
// short: each is refused and requests none of the keys it names.
TEST_F(World, CompanionsAndRecordsCutOneByteShortAreRefused)
{
    auto cut = [](Bytes b) {
        b.pop_back();
        return b;
    };
    // The manager itself stays when a file is closed, so this pointer serves all three blocks.
    // Each block closes its file at the end because they reuse keys.
    const BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
    {
        SCOPED_TRACE("world settings");
        WorldSettings settings;
        settings.colour = 0x11223344u;
        settings.fontKey = 0x950;
        settings.fontKeys[7] = 0x951;
        BigFileWriter w;
        WorldResource world;
        world.settingsKey = kSettings;
        w.Add(kWorld, kTypeWorld, MakeWorld(world));
        w.Add(kSettings, kTypeWorldSettings, cut(MakeWorldSettings(settings)));
        AddBlob(&w, 0x950, "font");
        AddBlob(&w, 0x951, "font");
        ASSERT_TRUE(OpenMain(w));
        WOR_st_World* loaded = LoadWorld();
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(km->pGetObject(BIG_fn_lKeyToIndex(kSettings)), nullptr);
        // The colour lies well before the missing byte and could have been read. That it still has
        // its creation value shows that nothing is stored until the whole entry is known to fit.
        EXPECT_EQ(loaded->m_stSettings.m_ulColour, 0xff000000u);
        EXPECT_EQ(loaded->m_stSettings.m_ulFontKey, 0xFFFFFFFFu);
        EXPECT_EQ(km->pGetObject(BIG_fn_lKeyToIndex(0x950)), nullptr);
        EXPECT_EQ(km->pGetObject(BIG_fn_lKeyToIndex(0x951)), nullptr);
        WOR_fn_vFreeWorld(loaded, nullptr, 0, 0);
        BIG_fn_poGetKeyManager()->vClose(true);
    }
    {
        SCOPED_TRACE("engine state");
        EngineState state;
        state.firstWorldKey = kWorld;
        state.keyListKey = 0x22;
        state.values = {1, 2, 3};
        BigFileWriter w;
        w.Add(kEngineStateKey, kTypeEngineState, cut(MakeEngineState(state)));
        w.Add(0x22, kTypeKeyList, MakeKeyList({kWorld}));
        ASSERT_TRUE(OpenMain(w));
        // The default record from SetUp goes first, so what is current afterwards was made by
        // ENG_fn_vLoadEngineState.
        ENG_fn_vReleaseEngineState(ENG_fn_pstGetEngineState());
        ENG_fn_vLoadEngineState();
        const ENG_st_EngineState* loaded = ENG_fn_pstGetEngineState();
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->m_ulFirstWorldKey, 0xFFFFFFFFu) << "the default record";
        EXPECT_EQ(loaded->m_pstKeyList, nullptr);
        EXPECT_EQ(km->pGetObject(BIG_fn_lKeyToIndex(kEngineStateKey)), nullptr);
        // The key list is whole and could have been loaded. It must be absent because the damaged
        // state may not request what it names.
        EXPECT_EQ(km->pGetObject(BIG_fn_lKeyToIndex(0x22)), nullptr);
        BIG_fn_poGetKeyManager()->vClose(true);
    }
    {
        SCOPED_TRACE("game object");
        GameObject object;
        object.identityFlags = 0x1;
        BigFileWriter w;
        w.Add(0x900, kTypeGameObject, cut(MakeGameObject(object)));
        ASSERT_TRUE(OpenMain(w));
        // Starts as a value other than null so that the null below shows the loader clearing the
        // slot for a refused object.
        void* slot = reinterpret_cast<void*>(1);
        LOA_fn_pGetLoader()->bLoadIndex(BIG_fn_lKeyToIndex(0x900), 1, nullptr, &slot);
        LOA_fn_vWaitForAllLoads();
        EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(km->pGetObject(BIG_fn_lKeyToIndex(0x900)), nullptr);
        BIG_fn_poGetKeyManager()->vClose(true);
    }
}

TEST_F(World, SettingsAndFonts)
{
    BigFileWriter w;
    WorldSettings settings;
    settings.version = 2;
    settings.distances[0] = 30.0f;
    settings.distances[1] = 40.0f;
    settings.colour = 0xff102030u;
    // The third activator names a blob, not a game object.
    settings.activators = {{0x900, 2.5f}, {0xFFFFFFFFu, 3.5f}, {0x952, 4.5f}};
    settings.fontKey = 0x950;
    settings.fontValues[6] = 66;
    settings.fontKeys[6] = 0x951;
    AddWorld(&w, WorldResource{}, kWorld, {}, settings);
    GameObject activator;
    w.Add(0x900, kTypeGameObject, MakeGameObject(activator));
    AddBlob(&w, 0x950, "font");
    AddBlob(&w, 0x951, "font");
    AddBlob(&w, 0x952, "not an object");
    ASSERT_TRUE(OpenMain(w));
    WOR_st_World* loaded = LoadWorld();
    ASSERT_NE(loaded, nullptr);
    const WOR_st_WorldSettings& s = loaded->m_stSettings;
    EXPECT_EQ(s.m_afDistances[0], 30.0f);
    EXPECT_EQ(s.m_afDistances[1], 40.0f);
    EXPECT_EQ(s.m_ulColour, 0xff102030u);
    ASSERT_EQ(loaded->m_stSettingsActivators.m_ulCount, 3u);
    const auto* activators = ENG_fn_pArrayData<WOR_st_SettingsActivator>(&loaded->m_stSettingsActivators);
    EXPECT_EQ(activators[0].m_pObject, GAO_fn_pstGetLoadedGameObject(0x900));
    EXPECT_EQ(activators[0].m_fValue, 2.5f);
    EXPECT_EQ(activators[1].m_pObject, nullptr);
    EXPECT_EQ(activators[2].m_pObject, nullptr);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(0x952)), nullptr);
    // Loading the settings takes one counted reference on a font, which the world holds.
    EXPECT_EQ(AsBlob(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(0x951)))->m_uwRefCount, 1);

    // Copies the font settings of the world into the driver's global slots. Index 6 of the stored
    // values and keys ends up in the seventh slot, which is kept apart from the styles, and a
    // style without a key stays at 0xFFFFFFFF.
    WOR_fn_vApplyFontConfig(loaded);
    const GDRV_st_FontSlots* fonts = GDRV_fn_pstGetFontSlots();
    EXPECT_EQ(fonts->m_ulFontKey, 0x950u);
    EXPECT_EQ(fonts->m_stSeventh.m_ulValue, 66u);
    EXPECT_EQ(fonts->m_stSeventh.m_ulKey, 0x951u);
    EXPECT_EQ(fonts->m_astStyles[0].m_ulKey, 0xFFFFFFFFu);
}

// The current environment holder sits between the colour and the
// activators: its settings, and from version 2 on its object's reference.
// Settings nothing can pass over refuse the entry.
TEST_F(World, SettingsCarryTheEnvironmentHolder)
{
    for (u32 version : {0u, 1u, 2u}) {
        SCOPED_TRACE(version);
        BigFileWriter w;
        WorldSettings settings;
        settings.version = version;
        // The key is set for all three versions, though only version 2 stores it. Versions 0 and 1
        // must therefore end with an environment holder that has no object.
        settings.environmentObjectKey = 0x901;
        settings.activators = {{0x900, 2.5f}};
        settings.fontKeys[0] = 0x950;
        AddWorld(&w, WorldResource{}, kWorld, {}, settings);
        w.Add(0x900, kTypeGameObject, MakeGameObject(GameObject{}));
        w.Add(0x901, kTypeGameObject, MakeGameObject(GameObject{}));
        AddBlob(&w, 0x950, "font");
        ASSERT_TRUE(OpenMain(w));
        WOR_st_World* loaded = LoadWorld();
        ASSERT_NE(loaded, nullptr);
        const WOR_st_WorldSettings& s = loaded->m_stSettings;
        ASSERT_NE(s.m_pstCurrentEnvironment, nullptr);
        GAO_st_GameObject* environmentObject = version > 1 ? GAO_fn_pstGetLoadedGameObject(0x901) : nullptr;
        EXPECT_EQ(s.m_pstCurrentEnvironment->m_pstObject, environmentObject);
        // The activators follow the environment data, so they show whether the reader consumed the
        // right number of bytes. Reading an object reference at version 1, where there is none,
        // would shift the count and the value.
        ASSERT_EQ(loaded->m_stSettingsActivators.m_ulCount, 1u) << "what follows reads right";
        EXPECT_EQ(ENG_fn_pArrayData<WOR_st_SettingsActivator>(&loaded->m_stSettingsActivators)[0].m_fValue, 2.5f);
        EXPECT_EQ(s.m_astFonts[0].m_ulKey, 0x950u);
        WOR_fn_vFreeWorld(loaded, nullptr, 0, 0);
        BIG_fn_poGetKeyManager()->vClose(true);
    }

    // With no calls to read the environment settings, the reader cannot tell where they end. The
    // entry is refused, and even the colour stored in front of them keeps its creation value.
    GAO_fn_vSetLoadCalls(nullptr);
    WOR_st_World* loaded = LoadWithColour(0x11223344u);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_stSettings.m_ulColour, 0xff000000u) << "not read past settings nothing passes over";
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kSettings)), nullptr);
    WOR_fn_vFreeWorld(loaded, nullptr, 0, 0);
}

// Version 0 stores no distances, so the first one stays at 12 while the colour is taken from the
// entry. This is a valid short form and differs from a refused entry, where the colour would keep
// its default too.
TEST_F(World, ShortSettingsKeepTheDefaultDistances)
{
    WOR_st_World* loaded = LoadWithColour(0x11223344u);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_stSettings.m_afDistances[0], 12.0f);
    EXPECT_EQ(loaded->m_stSettings.m_ulColour, 0x11223344u);
}

TEST_F(World, EngineStateResource)
{
    BigFileWriter w;
    EngineState state;
    state.firstWorldKey = kWorld;
    state.keyListKey = 0x22;
    state.flags = 0x10;
    // Twelve values are stored and the record keeps the first ten, so the count is 10 and the last
    // value kept, at index 9, is 10.
    state.values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    w.Add(kEngineStateKey, kTypeEngineState, MakeEngineState(state));
    w.Add(0x22, kTypeKeyList, MakeKeyList({0x5, kWorld, 0x7}));
    ASSERT_TRUE(OpenMain(w));
    ENG_fn_vReleaseEngineState(ENG_fn_pstGetEngineState());
    ENG_fn_vLoadEngineState();
    const ENG_st_EngineState* loaded = ENG_fn_pstGetEngineState();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(ENG_fn_ulGetFirstWorldKey(loaded), kWorld);
    EXPECT_EQ(loaded->m_ulFlags, 0x10u);
    EXPECT_EQ(loaded->m_uwValueCount, 10);
    EXPECT_EQ(loaded->m_auwValues[9], 10);
    EXPECT_EQ(loaded->m_ulPendingStart, 64u);
    EXPECT_EQ(loaded->m_ucMatchEnabled, 1);
    ASSERT_NE(loaded->m_pstKeyList, nullptr);
    EXPECT_EQ(loaded->m_pstKeyList->m_uwRefCount, 1);
    // The group of a world is its position in the key list: kWorld stands second in 0x5, kWorld,
    // 0x7 and gives 1. A key that is not listed gives -1, so callers must check the result before
    // using it as an index.
    EXPECT_EQ(WOR_fn_lGetWorldGroup(loaded, kWorld), 1);
    EXPECT_EQ(WOR_fn_lGetWorldGroup(loaded, 0x8), -1);
}

TEST_F(World, AnEngineStateKeyListKeyNamingAnotherTypeLoadsNothing)
{
    BigFileWriter w;
    EngineState state;
    state.firstWorldKey = kWorld;
    state.keyListKey = 0x22;
    w.Add(kEngineStateKey, kTypeEngineState, MakeEngineState(state));
    AddBlob(&w, 0x22, "not a key list");
    ASSERT_TRUE(OpenMain(w));
    ENG_fn_vReleaseEngineState(ENG_fn_pstGetEngineState());
    ENG_fn_vLoadEngineState();
    const ENG_st_EngineState* loaded = ENG_fn_pstGetEngineState();
    ASSERT_NE(loaded, nullptr);
    // Only the reference to the key list is dropped. The state itself is whole and keeps its first
    // world key, unlike a state that is cut short, which gives way to the default record.
    EXPECT_EQ(ENG_fn_ulGetFirstWorldKey(loaded), kWorld);
    EXPECT_EQ(loaded->m_pstKeyList, nullptr);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(0x22)), nullptr);
}

TEST_F(World, WithoutAnEngineStateResourceTheDefaultIsMade)
{
    BigFileWriter w;
    // The key is present but its entry has another type. This is handled like a missing resource:
    // the default record is made and the blob is not read as a state.
    AddBlob(&w, kEngineStateKey, "not a state");
    ASSERT_TRUE(OpenMain(w));
    ENG_fn_vReleaseEngineState(ENG_fn_pstGetEngineState());
    ENG_fn_vLoadEngineState();
    const ENG_st_EngineState* state = ENG_fn_pstGetEngineState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->m_ulFirstWorldKey, 0xFFFFFFFFu);
    EXPECT_EQ(state->m_pstKeyList, nullptr);
}

TEST_F(World, AnEngineStateWithTwoReferencesEndsTheProgram)
{
    // In this style the test program is started again for the death test and runs this test from
    // the beginning, so the child writes and opens its own file. The parent never runs the load
    // and keeps the state from SetUp for TearDown.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    BigFileWriter w;
    EngineState state;
    state.references = 2;
    w.Add(kEngineStateKey, kTypeEngineState, MakeEngineState(state));
    ASSERT_TRUE(OpenMain(w));
    // Both the exit code 2 and the message on the error output are checked. The message is a
    // regular expression, so its full stop is escaped.
    EXPECT_EXIT(ENG_fn_vLoadEngineState(), ::testing::ExitedWithCode(2),
                "The game is missing critical data so it cannot startup\\.");
}

}  // namespace
}  // namespace kova_test
