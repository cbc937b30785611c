// Game objects (type 7215) read from big files written with the game-object
// writer of tools/lib: the tests that leave objects out, the placement, the
// template sharing of instances and the blocks they pass over, the blocks
// this module reads itself, and entries that must be refused whole. The
// tests of the blocks only the effects' readers pass over (effect lists,
// environment settings with curves) are kept by the effects
// (tests/engine/effects/gao_loader_test.cpp).
#include "engine/foundation/loa_big_fixture.h"
#include "engine/foundation/eng_curve.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/world/col_module.h"
#include "engine/world/col_volume_types.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_loader.h"
#include "engine/world/gao_saved_state.h"
#include "engine/world/gao_store.h"
#include "engine/world/gao_templates.h"
#include "engine/world/wor_match_table.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_objects.h"
#include "tests/engine/world/gao_loader_fixture.h"
#include "tests/engine/world/higher_records.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "tests/common/error_log.h"
#include "tools/lib/collision_writer.h"
#include "tools/lib/foundation_writer.h"
#include "tools/lib/world_writer.h"

#include <cstring>
#include <vector>

namespace kova_test {
namespace {

using namespace KovaTools;

// The world's program links nothing above the world: a light is made as a
// plain record.
class GameObjectLoad : public GameObjectLoadBase {
    HigherRecords m_stHigherRecords;
};


TEST_F(GameObjectLoad, HeaderAndStateTestsLeaveObjectsOut)
{
    struct Case {
        const char* what;
        u8 importance;
        s32 level;
        u32 configuration;
        u16 state;
        bool loaded;
    };
    const Case cases[] = {
        {"importance at the level", 2, 2, 0, 0x0008, true},
        {"importance 3 above level 2", 3, 2, 0, 0x0008, false},
        {"one configuration bit of the mask", 0, 3, 0x1, 0x0008, true},
        {"every configuration bit of the mask", 0, 3, 0x3FFFFFFF, 0x0008, false},
        {"state bit 15", 0, 3, 0, 0x8008, false},
    };
    ENG_fn_pstGetEngineState()->m_ulConfigurationMask = 0x5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_lImportance = c.level;
        GameObject o;
        o.importance = c.importance;
        o.configuration = c.configuration;
        o.stateFlags = c.state;
        EXPECT_EQ(Only(o) != nullptr, c.loaded);
        BIG_fn_poGetKeyManager()->vClose(true);
    }
}

TEST_F(GameObjectLoad, MatrixAloneIsAPlacedMatrix)
{
    GameObject o;
    o.identityFlags = 0x2;
    o.matrix[12] = 7.0f;
    o.flagByte1 = 33;
    o.layerMask = 0x1234;
    o.identityFlags |= 0x400000;
    GAO_st_GameObject* loaded = Only(o);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_ulIdentityFlags & 0x3, 0x3u);
    ASSERT_NE(GAO_fn_pstGetMatrix(loaded), nullptr);
    EXPECT_EQ(GAO_fn_pstGetMatrix(loaded)->m[3][0], 7.0f);
    EXPECT_EQ(loaded->m_ucDistanceFactor, 33);
    EXPECT_EQ(loaded->m_ulMask, 0x1234u) << "the fields after the matrix read right";
}

TEST_F(GameObjectLoad, DynamicsOfNoDataClearTheFlagExceptForSpecialKinds)
{
    GameObject plain;
    plain.identityFlags = 0x80;
    GAO_st_GameObject* o = Only(plain);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->m_ulIdentityFlags & 0x80, 0u);
    EXPECT_EQ(o->m_pstDynamics, nullptr);
    BIG_fn_poGetKeyManager()->vClose(true);

    GameObject special = plain;
    special.kind = 224;
    o = Only(special);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->m_ulIdentityFlags & 0x80, 0x80u);
    EXPECT_EQ(o->m_pstDynamics, EmptyDynamics());
    o->m_pstDynamics = nullptr;  // not a physics record
}

TEST_F(GameObjectLoad, SpecialKinds)
{
    GAO_st_GameObject o{};
    for (u32 kind = 220; kind <= 235; ++kind) {
        o.m_ucKind = u8(kind);
        const bool special = kind >= 224 && kind <= 232 && kind != 227 && kind != 231;
        EXPECT_EQ(GAO_fn_bIsSpecialKind(&o), special) << kind;
    }
}

// A template with a visual and an actor, and an instance of it written with
// the same flags plus a box and a layer mask.
struct TemplatePair {
    GameObject templ;
    GameObject instance;
    TemplatePair()
    {
        templ.identityFlags = 0x19;
        templ.visual.version = 4;
        templ.actor.data = {0x78, 0x56, 0x34, 0x12};
        instance = templ;
        instance.templateKey = kTemplate;
        instance.identityFlags = 0x20400219;
        instance.position = {1, 2, 3};
        instance.localBox = {-1, -1, -1, 1, 1, 1};
        instance.visual.version = 4;  // a longer block to pass over
        instance.visual.geometryKey = kBlob;
        instance.actorSkippedKey = kChild;
        instance.flagByte1 = 42;
        instance.layerMask = 0xABCD;
    }
};

TEST_F(GameObjectLoad, InstancesShareTheirTemplateAndPassOverItsBlocks)
{
    TemplatePair pair;
    BigFileWriter w;
    w.Add(kTemplate, kTypeGameObject, MakeGameObject(pair.templ));
    w.Add(kObject, kTypeGameObject, MakeGameObject(pair.instance));
    w.Add(kBlob, kTypeBlob, MakeEntry(Bytes(4, 0)));
    ASSERT_TRUE(OpenMain(w));
    const u32 blobCalls = Blobs::Calls();
    GAO_st_GameObject* o = LoadObject(kObject);
    ASSERT_NE(o, nullptr);
    // Sharing keeps the instance's own bits and marks it for its update.
    EXPECT_EQ(o->m_ulIdentityFlags, 0x20400219u & GAO_C_ulInstanceIdentityMask);
    EXPECT_EQ(o->m_pstVisual, nullptr);
    EXPECT_EQ(o->m_ucActivityFlags & GAO_C_ucNeedsUpdate, GAO_C_ucNeedsUpdate);
    EXPECT_EQ(Blobs::Calls(), blobCalls) << "the passed-over visual loads nothing";
    // The blocks after the visual and the skipped actor reference read right.
    EXPECT_EQ(o->m_pstBounds->m_stWorldBox.m_stMax.x, 2.0f);
    EXPECT_EQ(o->m_ucDistanceFactor, 42);
    EXPECT_EQ(o->m_ulMask, 0xABCDu);

    ENG_st_EngineState* state = ENG_fn_pstGetEngineState();
    ASSERT_EQ(state->m_ulMatchInstanceCount, 1u);
    const WOR_st_MatchInstance& record = static_cast<WOR_st_MatchInstance*>(state->m_pMatchInstances)[0];
    EXPECT_EQ(record.m_pstInstance, o);
    EXPECT_EQ(record.m_ulKey, kTemplate);
    ASSERT_NE(record.m_pstModel, nullptr);
    EXPECT_EQ(record.m_pstModel, GAO_fn_pstGetLoadedGameObject(kTemplate));
    EXPECT_EQ(g_ulActorValue, 0x12345678u) << "the template reads its own actor block";
    EXPECT_EQ(WOR_fn_ulSharedInstanceCount(state), 1u);
    // The table's references go with it; the count stays for the report.
    WOR_fn_vDeinitMatchTable(state);
    EXPECT_EQ(o->m_uwRefCount, 1);
    EXPECT_EQ(WOR_fn_ulSharedInstanceCount(state), 1u);
}

TEST_F(GameObjectLoad, WithoutSharingAnInstanceReadsAsItsOwnObject)
{
    WOR_fn_vDeinitMatchTable(ENG_fn_pstGetEngineState());  // sharing lasts while the table is made
    TemplatePair pair;
    pair.instance.visual.geometryKey = kNoKey;
    pair.instance.templateKey = kNoKey;  // how the writer writes an object of its own
    pair.instance.actor.data = {1, 0, 0, 0};
    BigFileWriter w;
    GameObject stored = pair.instance;
    Bytes entry = MakeGameObject(stored);
    w.Add(kTemplate, kTypeGameObject, MakeGameObject(pair.templ));
    w.Add(kObject, kTypeGameObject, entry);
    ASSERT_TRUE(OpenMain(w));
    GAO_st_GameObject* o = LoadObject(kObject);
    ASSERT_NE(o, nullptr);
    EXPECT_NE(o->m_pstVisual, nullptr);
    EXPECT_EQ(o->m_ucActivityFlags, 0);
    EXPECT_EQ(ENG_fn_pstGetEngineState()->m_ulMatchInstanceCount, 0u);
    EXPECT_EQ(g_ulActorValue, 1u);
}

TEST_F(GameObjectLoad, ALightBlockThatFailsReleasesTheObject)
{
    GameObject o;
    o.identityFlags = 0x4009;  // no light can be made without the light module
    o.light.data = {0, 0, 0, 0};
    o.visual.geometryKey = kBlob;
    BigFileWriter w;
    w.Add(kObject, kTypeGameObject, MakeGameObject(o));
    w.Add(kBlob, kTypeBlob, MakeEntry(Bytes(4, 0)));
    ASSERT_TRUE(OpenMain(w));
    const u32 blobCalls = Blobs::Calls();
    EXPECT_EQ(LoadObject(kObject), nullptr);
    EXPECT_EQ(Blobs::Calls(), blobCalls) << "nothing was asked for the released object";
}

// A light read as its one-word record, enabled.
bool ReadEnabledLight(u32* pulVersion, LGT_st_Light* pLight)
{
    *pulVersion = LOA_fn_ulReadInt(BIG_fn_pGetLoadBuffer());
    pLight->m_uwFlags |= LGT_C_uwEnabled;
    return true;
}

// From version 12 on a light record is followed by the objects it reaches:
// they load with the light, the block is passed over whole, and a count
// beyond the entry's references refuses the object.
TEST_F(GameObjectLoad, LightsOfVersion12ListTheObjectsTheyReach)
{
    const WOR_st_EffectsCalls saved = WOR_g_stEffectsCalls;
    WOR_st_EffectsCalls effects = saved;
    effects.m_pfnReadLight = &ReadEnabledLight;
    WOR_fn_vSetEffectsCalls(&effects);
    struct Case {
        const char* what;
        u32 version;
        u16 count;
        std::vector<u32> references;
        bool loaded;
    };
    const Case cases[] = {
        {"version 11 has no list", 11, 0, {}, true},
        {"version 12 with two objects", 12, 2, {kChild, kChild}, true},
        {"version 13 with none", 13, 0, {}, true},
        {"a count beyond the references", 12, 3, {kChild, kChild}, false},
        {"a version the light module cannot pass over", 14, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameObject o;
        o.identityFlags = 0x404001;
        ByteWriter light;
        light.U32(c.version);
        if (c.version >= 12)
            light.U16(c.count);
        o.light.data = light.Take();
        o.light.references = c.references;
        o.layerMask = 0x2468;
        BigFileWriter w;
        w.Add(kObject, kTypeGameObject, MakeGameObject(o));
        w.Add(kChild, kTypeGameObject, MakeGameObject(GameObject{}));
        ASSERT_TRUE(OpenMain(w));
        GAO_st_GameObject* loaded = LoadObject(kObject);
        EXPECT_EQ(loaded != nullptr, c.loaded);
        if (loaded) {
            EXPECT_EQ(loaded->m_ulMask, 0x2468u) << "the fields after the light read right";
            ASSERT_NE(loaded->m_pstExtended, nullptr);
            ASSERT_EQ(loaded->m_pstExtended->m_uwLightObjectCount, c.count);
            for (u32 i = 0; i < c.count; ++i)
                EXPECT_EQ(loaded->m_pstExtended->m_ppLightObjects[i], GAO_fn_pstGetLoadedGameObject(kChild));
        }
        ReleaseAndClose();
    }
    WOR_fn_vSetEffectsCalls(&saved);
}

// A light refused by the light block: the log names why (its enabled flag
// clear, or a record the light module cannot read), never a count of
// references, though its record lists none.
TEST_F(GameObjectLoad, ARefusedLightSaysWhy)
{
    const WOR_st_EffectsCalls saved = WOR_g_stEffectsCalls;
    struct Case {
        const char* what;
        bool (*read)(u32*, LGT_st_Light*);
        const char* logged;
    };
    const Case cases[] = {
        {"a light whose flag 0x1 is clear",
         [](u32* pulVersion, LGT_st_Light* pLight) {
             *pulVersion = LOA_fn_ulReadInt(BIG_fn_pGetLoadBuffer());
             pLight->m_uwFlags &= u16(~LGT_C_uwEnabled);
             return true;
         },
         "its light is not enabled (light flag 0x1 clear)"},
        {"a record the light module refuses",
         [](u32* pulVersion, LGT_st_Light* pLight) {
             *pulVersion = LOA_fn_ulReadInt(BIG_fn_pGetLoadBuffer());
             pLight->m_uwFlags |= LGT_C_uwEnabled;
             return false;
         },
         "its light record cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WOR_st_EffectsCalls effects = saved;
        effects.m_pfnReadLight = c.read;
        WOR_fn_vSetEffectsCalls(&effects);
        ErrorLog log(Trov::LogWarning | Trov::LogError);
        GameObject o;
        o.identityFlags = 0x404001;
        ByteWriter light;
        light.U32(13).U16(0);
        o.light.data = light.Take();
        BigFileWriter w;
        w.Add(kObject, kTypeGameObject, MakeGameObject(o));
        ASSERT_TRUE(OpenMain(w));
        EXPECT_EQ(LoadObject(kObject), nullptr);
        EXPECT_EQ(log.Count(c.logged), 1u);
        EXPECT_EQ(log.Count("a count names more references"), 0u);
        ReleaseAndClose();
    }
    WOR_fn_vSetEffectsCalls(&saved);
}

// A light whose file places it by position (0x4001 without 0x2): the
// twelve stored bytes become the translation of a matrix placement, which
// every light user reads, and the blocks after it still read right.
TEST_F(GameObjectLoad, ALightStoredAtAPositionLoadsWithAMatrixThere)
{
    const WOR_st_EffectsCalls saved = WOR_g_stEffectsCalls;
    WOR_st_EffectsCalls effects = saved;
    effects.m_pfnReadLight = &ReadEnabledLight;
    WOR_fn_vSetEffectsCalls(&effects);
    GameObject o;
    o.identityFlags = 0x404001;
    o.position = {1.0f, 2.0f, 3.0f};
    ByteWriter light;
    light.U32(11);
    o.light.data = light.Take();
    o.layerMask = 0x2468;
    BigFileWriter w;
    w.Add(kObject, kTypeGameObject, MakeGameObject(o));
    ASSERT_TRUE(OpenMain(w));
    GAO_st_GameObject* loaded = LoadObject(kObject);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_ulMask, 0x2468u);
    ASSERT_TRUE(GAO_fn_bHasMatrix(loaded));
    MTH_st_Matrix expected;
    MTH_fn_vSetIdentity(&expected);
    expected.m[3][0] = 1.0f;
    expected.m[3][1] = 2.0f;
    expected.m[3][2] = 3.0f;
    EXPECT_EQ(std::memcmp(GAO_fn_pstGetMatrix(loaded), &expected, sizeof(expected)), 0);
    ASSERT_NE(loaded->m_pstExtended, nullptr);
    ASSERT_NE(loaded->m_pstExtended->m_pstLight, nullptr);
    EXPECT_EQ(loaded->m_pstExtended->m_pstLight->m_pPlacement, loaded->m_pPlacement);
    ReleaseAndClose();
    WOR_fn_vSetEffectsCalls(&saved);
}

TEST_F(GameObjectLoad, TheZoneSetLoadsOnlyWithFlagByte3Bit2)
{
    for (u8 byte3 : {u8(0), u8(GAO_C_ucModeZoneSet)}) {
        SCOPED_TRACE(byte3);
        GameObject o;
        o.identityFlags = 0x221;
        o.flagByte3 = byte3;
        o.zoneSetKey = kMeshList;
        BigFileWriter w;
        w.Add(kObject, kTypeGameObject, MakeGameObject(o));
        w.Add(kMeshList, COL_C_uwTypeCollisionMeshList, CollisionMeshListEntry({kMesh}));
        w.Add(kMesh, COL_C_uwTypeCollisionMesh, CollisionMeshEntry(CollisionMesh{}));
        ASSERT_TRUE(OpenMain(w));
        GAO_st_GameObject* loaded = LoadObject(kObject);
        ASSERT_NE(loaded, nullptr);
        if (byte3) {
            EXPECT_EQ(loaded->m_ulIdentityFlags & 0x20, 0x20u);
            ASSERT_NE(loaded->m_pstZoneSet, nullptr);
            EXPECT_NE(loaded->m_pstZoneSet->m_pstMeshList, nullptr);
            const COL_st_CollisionMesh* pMesh = GAO_fn_pstGetZoneSetMesh(loaded, 0);
            EXPECT_NE(pMesh, nullptr);
            // A copy collides through the same stored meshes.
            GAO_st_GameObject* copy = GAO_fn_pstNewGameObject();
            ASSERT_NE(copy, nullptr);
            copy->m_uwRefCount = 1;
            ASSERT_TRUE(GAO_fn_bCopyGameObject(copy, loaded));
            EXPECT_EQ(GAO_fn_pstGetZoneSetMesh(copy, 0), pMesh);
            GAO_fn_lRelease(copy, 0);
        } else {
            EXPECT_EQ(loaded->m_ulIdentityFlags & 0x20, 0u);
            EXPECT_EQ(loaded->m_pstZoneSet, nullptr);
        }
        ReleaseAndClose();
    }
}

// An object of its own with two levels and bit 7 of the level count gives
// its owner's record a zone set for its second level; a reference of
// another type leaves the slot empty.
TEST_F(GameObjectLoad, FurtherLevelsBringTheirZoneSets)
{
    for (u32 zoneSetKey : {kMeshList, kBlob}) {
        SCOPED_TRACE(zoneSetKey);
        GameObject o;
        o.identityFlags = 0x229;
        o.levelCount = 0x82;
        o.levelGeometryKeys = {kNoKey};
        o.levelZoneSetKeys = {zoneSetKey};
        o.layerMask = 0x1357;
        o.identityFlags |= 0x400000;
        BigFileWriter w;
        w.Add(kObject, kTypeGameObject, MakeGameObject(o));
        w.Add(kMeshList, COL_C_uwTypeCollisionMeshList, CollisionMeshListEntry({kMesh}));
        w.Add(kMesh, COL_C_uwTypeCollisionMesh, CollisionMeshEntry(CollisionMesh{}));
        w.Add(kBlob, kTypeBlob, MakeEntry(Bytes(4, 0)));
        ASSERT_TRUE(OpenMain(w));
        GAO_st_GameObject* loaded = LoadObject(kObject);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->m_ulMask, 0x1357u);
        ENG_st_EngineState* state = ENG_fn_pstGetEngineState();
        ASSERT_EQ(state->m_ulMatchShareCount, 1u);
        const WOR_st_MatchShare& share = static_cast<WOR_st_MatchShare*>(state->m_pMatchShares)[0];
        EXPECT_EQ(share.m_pstModel, loaded);
        ASSERT_NE(share.m_ppResources, nullptr);
        if (zoneSetKey == kMeshList)
            EXPECT_NE(share.m_ppResources[0], nullptr);
        else
            EXPECT_EQ(share.m_ppResources[0], nullptr);
        // The record's references go with the table.
        WOR_fn_vDeinitMatchTable(state);
        WOR_fn_vInitMatchTable(state);
        ReleaseAndClose();
    }
}

TEST_F(GameObjectLoad, StoredZonesLoadWithTheObject)
{
    COL_fn_vRegisterVolumeTypes();
    VolumeRecord sphere;
    sphere.kind = COL_C_ucZoneSphere;
    sphere.shape = {0, 1, 0, 0.5f};
    VolumeRecord capsule;
    capsule.flags = 0x200;
    capsule.kind = COL_C_ucZoneCapsule;
    capsule.shape = {0, 0, 0, 0, 2, 0, 0.25f};
    capsule.materialKey = 9;
    capsule.filterWords = {1, 2, 3, 4};
    GameObject withZones;
    withZones.identityFlags = 0x801;
    withZones.zoneListKey = kMeshList;
    GameObject without = withZones;
    without.zoneListKey = kNoDataKey;
    BigFileWriter w;
    w.Add(kObject, kTypeGameObject, MakeGameObject(withZones));
    w.Add(kChild, kTypeGameObject, MakeGameObject(without));
    w.Add(kMeshList, LOA_C_uwTypeVolumeList, VolumeListEntry({kMesh, kBlob}));
    w.Add(kMesh, LOA_C_uwTypeVolume, MakeEntry(VolumePayload(sphere)));
    w.Add(kBlob, LOA_C_uwTypeVolume, MakeEntry(VolumePayload(capsule)));
    ASSERT_TRUE(OpenMain(w));

    GAO_st_GameObject* o = LoadObject(kObject);
    ASSERT_NE(o, nullptr);
    LOA_fn_vWaitForAllLoads();
    EXPECT_EQ(o->m_ulIdentityFlags & GAO_C_ulZoneList, GAO_C_ulZoneList);
    ASSERT_NE(o->m_pstExtended, nullptr);
    const COL_st_ZoneList* list = o->m_pstExtended->m_pstZoneList;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->m_uwZoneCount, 2);
    const auto* first = static_cast<const COL_st_Zone*>(list->m_ppZones[0]);
    const auto* second = static_cast<const COL_st_Zone*>(list->m_ppZones[1]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->m_ucShapeType, COL_C_ucZoneSphere);
    EXPECT_EQ(first->m_stShape.m_af[3], 0.5f);
    EXPECT_EQ(second->m_ucShapeType, COL_C_ucZoneCapsule);
    EXPECT_EQ(second->m_stTail.m_uwMaterialKey, 9);
    EXPECT_EQ(second->m_aulFilterWords[3], 4u);

    // "No data": no list (an object of a special kind would get an empty one).
    GAO_st_GameObject* bare = LoadObject(kChild);
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(bare->m_pstExtended, nullptr);
    EXPECT_EQ(bare->m_pstExtended->m_pstZoneList, nullptr);
}

// A reader that gives up part-way through its block.
AI_st_ObjectAI* RefuseAIAfterAByte()
{
    LOA_fn_ucReadByte(BIG_fn_pGetLoadBuffer());
    return nullptr;
}

TEST_F(GameObjectLoad, AnAIBlockTheReaderRefusesIsPassedOverWhole)
{
    GAO_st_LoadCalls calls = GAO_fn_stLoadCalls();
    calls.m_pfnSkipAI = &SkipWord;
    calls.m_pfnReadAI = &RefuseAIAfterAByte;
    GAO_fn_vSetLoadCalls(&calls);
    GameObject o;
    o.identityFlags = 0x401001;
    o.ai.data = Bytes{1, 2, 3, 4};
    o.layerMask = 0x5678;
    GAO_st_GameObject* loaded = Only(o);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_ulIdentityFlags & GAO_C_ulAI, 0u);
    EXPECT_EQ(loaded->m_ulMask, 0x5678u) << "the fields after the block read right";
}

TEST_F(GameObjectLoad, DeflectorVersions)
{
    for (u8 version : {u8(0), u8(1)}) {
        SCOPED_TRACE(version);
        GameObject o;
        o.identityFlags = 0x40;
        o.deflector.version = version;
        o.deflector.kind = 2;
        o.deflector.value = 0.25f;
        o.deflector.parts[1].constant = 3.0f;
        o.deflector.parts[1].second = 9.0f;
        o.deflector.versionWord = 77;
        o.layerMask = 5;
        o.identityFlags |= 0x400000;
        GAO_st_GameObject* loaded = Only(o);
        ASSERT_NE(loaded, nullptr);
        ASSERT_NE(loaded->m_pstExtended, nullptr);
        const GAO_st_Deflector* d = loaded->m_pstExtended->m_pstDeflector;
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->m_stFields.m_ucVersion, version);
        EXPECT_EQ(d->m_stFields.m_ucKind, 2);
        EXPECT_EQ(d->m_stFields.m_fValue, 0.25f);
        EXPECT_EQ(d->m_astValues[1].m_fConstant, 3.0f);
        EXPECT_EQ(d->m_stFields.m_astParts[1].m_fSecond, 9.0f);
        EXPECT_EQ(d->m_stFields.m_ulVersionWord, version ? 77u : 0u);
        // What the file does not hold keeps the defaults of a new record.
        EXPECT_EQ(d->m_stFields.m_afEnd[0], 1.047f);
        EXPECT_EQ(d->m_stFields.m_afEnd[1], 0.7523f);
        EXPECT_EQ(d->m_stFields.m_fTime, 0.0f);
        EXPECT_EQ(d->m_stFields.m_fStrength, 1.0f);
        EXPECT_LT(d->m_stFields.m_fPhase, 0.0f) << "no phase drawn yet";
        EXPECT_EQ(loaded->m_ulMask, 5u);
        ReleaseAndClose();
    }
}

// A copy of a deflector whose part is a key track follows the same track,
// its own: it still does once the original object is gone.
TEST_F(GameObjectLoad, ACopiedDeflectorKeepsItsTrack)
{
    GameObject o;
    o.identityFlags = 0x40;
    o.deflector.kind = 2;
    o.deflector.parts[0].keys = {{0.0f, 1.0f}, {2.0f, 5.0f}};
    GAO_st_GameObject* loaded = Only(o);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->m_pstExtended, nullptr);
    ASSERT_NE(loaded->m_pstExtended->m_pstDeflector, nullptr);
    ASSERT_EQ(loaded->m_pstExtended->m_pstDeflector->m_astValues[0].m_ucKind, MTH_e_AnimKeyTrack);
    ASSERT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&loaded->m_pstExtended->m_pstDeflector->m_astValues[0], 1.0f), 3.0f);

    GAO_st_GameObject* copy = GAO_fn_pstNewGameObject();
    ASSERT_NE(copy, nullptr);
    copy->m_uwRefCount = 1;
    ASSERT_TRUE(GAO_fn_bCopyGameObject(copy, loaded));
    ReleaseAndClose();
    ASSERT_NE(copy->m_pstExtended, nullptr);
    GAO_st_Deflector* d = copy->m_pstExtended->m_pstDeflector;
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&d->m_astValues[0], 1.0f), 3.0f);
    EXPECT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&d->m_astValues[0], 2.0f), 5.0f);
    GAO_fn_lRelease(copy, 0);
}

TEST(DeflectorTimeOut, TheSoonerPartEndsItCurvesNeverEnd)
{
    struct Case {
        u8 modeA;
        f32 endA;
        u8 modeB;
        f32 endB;
        f32 timeOut;
    };
    const Case cases[] = {
        {0, 3.0f, 1, 2.0f, 2.0f},   // two keyed parts: the sooner end
        {2, 1.0f, 1, 5.0f, 5.0f},   // a curve never ends
        {2, 1.0f, 2, 1.0f, 1e20f},  // nor do two
        {1, 4.0f, 7, 9.0f, 0.0f},   // an unknown mode ends at once
    };
    for (const Case& c : cases) {
        GAO_st_Deflector d{};
        d.m_stFields.m_astParts[0].m_ucMode = c.modeA;
        d.m_stFields.m_astParts[0].m_fFirst = c.endA;
        d.m_stFields.m_astParts[1].m_ucMode = c.modeB;
        d.m_stFields.m_astParts[1].m_fFirst = c.endB;
        EXPECT_EQ(GAO_fn_fDeflectorTimeOut(&d), c.timeOut) << int(c.modeA) << " " << int(c.modeB);
    }
}

TEST_F(GameObjectLoad, GroupsLoadTheirChildrenAndSkipOtherLinks)
{
    GameObject o;
    o.identityFlags = 0x2000001;
    o.group.tag = 0x20;
    o.group.key = 0x777;
    o.group.children = {kChild, kBlob, kNoKey, 0x12345};
    GameObject child;
    BigFileWriter w;
    w.Add(kObject, kTypeGameObject, MakeGameObject(o));
    w.Add(kChild, kTypeGameObject, MakeGameObject(child));
    w.Add(kBlob, kTypeBlob, MakeEntry(Bytes(4, 0)));
    ASSERT_TRUE(OpenMain(w));
    GAO_st_GameObject* loaded = LoadObject(kObject);
    ASSERT_NE(loaded, nullptr);
    GAO_st_Group* group = GAO_fn_pGetGroupList(loaded);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->m_ucByte, 0x20);
    EXPECT_EQ(group->m_ulKey, 0x777u);
    ASSERT_EQ(group->m_stChildren.m_ulCount, 1u);
    GAO_st_GameObject* c = ENG_fn_pArrayData<GAO_st_GameObject*>(&group->m_stChildren)[0];
    EXPECT_EQ(c, GAO_fn_pstGetLoadedGameObject(kChild));
    WOR_fn_vDeinitMatchTable(ENG_fn_pstGetEngineState());  // the owners' share records go
    EXPECT_EQ(c->m_uwRefCount, 1);
}

// Entries cut or lying about their counts are refused whole: no object, and
// nothing asked of the loader on the refused object's behalf.
TEST_F(GameObjectLoad, DamagedEntriesAreRefusedWhole)
{
    GameObject grouped;
    grouped.identityFlags = 0x2000009;
    grouped.visual.geometryKey = kBlob;
    grouped.group.children = {kBlob, kBlob};
    const Bytes whole = MakeGameObject(grouped);

    GameObject withAI;
    withAI.identityFlags = 0x1001;
    withAI.ai.data = {1, 2, 3, 4};

    struct Case {
        const char* what;
        Bytes entry;
    };
    std::vector<Case> cases;
    // A group naming more children than the entry has references: its child
    // count stands 7 bytes before the end (then its shape count and tag,
    // flag byte 1 and the two level bytes).
    Bytes moreChildren = whole;
    moreChildren[moreChildren.size() - 7] = 200;
    cases.push_back({"a child count beyond the references", moreChildren});
    for (std::size_t cut : {std::size_t(1), std::size_t(6), std::size_t(13)})
        cases.push_back({"cut short", Bytes(whole.begin(), whole.end() - std::ptrdiff_t(cut))});
    cases.push_back({"a block without a reader", MakeGameObject(withAI)});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BigFileWriter w;
        w.Add(kObject, kTypeGameObject, c.entry);
        w.Add(kBlob, kTypeBlob, MakeEntry(Bytes(4, 0)));
        ASSERT_TRUE(OpenMain(w));
        const u32 blobCalls = Blobs::Calls();
        EXPECT_EQ(LoadObject(kObject), nullptr);
        EXPECT_EQ(Blobs::Calls(), blobCalls);
        EXPECT_EQ(GAO_fn_ulLiveObjectCount(), m_ulLive);
        BIG_fn_poGetKeyManager()->vClose(true);
    }
}

}  // namespace
}  // namespace kova_test
