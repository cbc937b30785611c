// The game's answers to the sound engine, read from the object sound table
// and the sound context as the tracking step and scripts leave them; and
// the areas of volumetric sounds from an object's zones.
#include "engine/sound/snd_callbacks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_wave_markers.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/sound/snd_context.h"
#include "engine/sound/snd_object_table.h"
#include "engine/sound/snd_volume_lines.h"
#include "engine/world/col_module.h"
#include "engine/world/col_zone.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

namespace kova_test {
namespace {

// A sound object with a matrix placement, its component and a zone set of
// its own, in one block below 4 GB so that it travels in a cell.
struct SoundObject {
    // Once NewObject and GiveBoxes have run, members here point at one another, so a SoundObject
    // stays where it was built: a copied or moved one would still lead into the old block.
    GAO_st_GameObject m_stObject;
    GAO_st_MatrixPlacement m_stPlacement;
    GAO_st_ExtendedBlock m_stExtended;
    SND_st_ObjectSoundComponent m_stComponent;
    GAO_st_ZoneSetBlock m_stZoneBlock;
    COL_st_CollisionMeshList m_stMeshList;
    // The pointer table behind the mesh list's m_ppItems. Its length of two, like that of the
    // meshes and points, is the most boxes one object can be given.
    COL_st_CollisionMesh* m_apMeshes[2];
    COL_st_CollisionMesh m_astMeshes[2];
    MTH_st_Vector3 m_astPoints[2][2];

    // The stored zone set: a mesh per box, its points the box's corners.
    void GiveBoxes(std::initializer_list<std::pair<MTH_st_Vector3, MTH_st_Vector3>> boxes)
    {
        // Counts the boxes and indexes the three parallel arrays, so a caller passes at most two
        // boxes. A second call starts again at mesh 0.
        u16 n = 0;
        for (const auto& [lo, hi] : boxes) {
            COL_fn_vResetCollisionMesh(&m_astMeshes[n]);
            // Two opposite corners are enough to span the box: {-2, -1, -3} and {2, 1, 3} give a
            // box of size 4 by 2 by 6 without the other six corners.
            m_astPoints[n][0] = lo;
            m_astPoints[n][1] = hi;
            m_astMeshes[n].m_pstPoints = m_astPoints[n];
            m_astMeshes[n].m_uwPointCount = 2;
            m_apMeshes[n] = &m_astMeshes[n];
            ++n;
        }
        // The list refers to storage inside this same block, so it lives exactly as long as the
        // object and nothing of it is released separately.
        m_stMeshList = {.m_uwRefCount = 1, .m_uwCount = n, .m_ppItems = m_apMeshes};
        m_stZoneBlock.m_pstMeshList = &m_stMeshList;
        m_stObject.m_pstZoneSet = &m_stZoneBlock;
        // Set together with the pointer above. NewObject leaves this flag out, which is how the
        // tests get an object without any zone set.
        m_stObject.m_ulIdentityFlags |= GAO_C_ulZoneSet;
    }

    // The 32-bit form in which the callbacks take an object. It stands for the address of
    // m_stObject and so goes stale when TearDown frees the block.
    u32 Cell() const { return Trov::PointerToCell(&m_stObject); }
};

// Gives each test its own object table, sound context and volume lines, put in the globals that
// the callbacks read. A test makes objects with NewObject, makes them known with Register, adds
// listener records with Track, then asks a callback. An object that skips Register is the
// "unknown" case.
class SND_Callbacks : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_pstObjectSoundTable = SND_fn_pstCreateObjectSoundTable();
        ASSERT_NE(g_pstObjectSoundTable, nullptr);
        m_pstContext = new SND_st_SoundContext{};
        g_pstSoundContext = m_pstContext;
        m_pstLines = new SND_st_VolumeLines{};
        // The environment tests are worked out from these two distances: 13 lies halfway, (13 - 6)
        // / (20 - 6) = 0.5. Changing either moves their expected values.
        m_pstLines->m_fNearDistance = 6.0f;
        m_pstLines->m_fFarDistance = 20.0f;
        g_pstVolumeLines = m_pstLines;
    }
    void TearDown() override
    {
        // The table is destroyed first, while the objects its entries point at still exist.
        SND_fn_vDestroyObjectSoundTable(g_pstObjectSoundTable);
        g_pstObjectSoundTable = nullptr;
        g_pstSoundContext = nullptr;
        g_pstVolumeLines = nullptr;
        // The global arrays got their storage from the pushes in AddGlobalSwitch and
        // AddGlobalParameter. It is released here because the context that holds the array headers
        // goes next.
        ENG_fn_vArrayFree(&m_pstContext->m_stGlobalSwitches);
        ENG_fn_vArrayFree(&m_pstContext->m_stGlobalParameters);
        delete m_pstContext;
        delete m_pstLines;
        // Each object's switch array is freed before the block that contains its header. The block
        // came from the aligned allocator, so it goes back there and not to delete.
        for (SoundObject* p : m_apObjects) {
            ENG_fn_vArrayFree(&p->m_stComponent.m_stSwitchValues);
            ENG_fn_vAlignedFree16(p);
        }
    }

    // A sound object at a position, with identity orientation and no zones.
    SoundObject* NewObject(MTH_st_Vector3 stPosition = {})
    {
        // Aligned storage with placement new on top. The braces value-initialise every member, so
        // flags, counts and pointers that are not set below start at zero.
        void* pBlock = ENG_fn_pAlignedAlloc16(sizeof(SoundObject));
        auto* p = new (pBlock) SoundObject{};
        p->m_stObject.m_ulIdentityFlags = GAO_C_ulPlacement | GAO_C_ulMatrix | GAO_C_ulExtended | GAO_C_ulSound;
        p->m_stObject.m_ulSnapshotWord = 0xFFFFFFFFu;
        MTH_fn_vSetIdentity(&p->m_stPlacement.m_stMatrix);
        // Row 3 of the matrix is the translation. This is the object's own placement, separate
        // from the position Register writes in the table entry, and a test may give the two
        // different values.
        MTH_fn_vSetRow(&p->m_stPlacement.m_stMatrix, 3, &stPosition);
        p->m_stObject.m_pPlacement = &p->m_stPlacement;
        p->m_stObject.m_pstExtended = &p->m_stExtended;
        p->m_stExtended.m_pstSound = &p->m_stComponent;
        // No exclusive request. The marker callback ignores an object in this state, so
        // SND_Markers sets another value before it sends anything.
        p->m_stComponent.m_lExclusiveRequest = -1;
        // With this byte set the object's own roll-off values are not answered, whatever they
        // hold. The roll-off test clears it.
        p->m_stComponent.m_ucUseDefaultRollOff = 1;
        // From here the fixture owns the block; tests never free an object themselves.
        m_apObjects.push_back(p);
        return p;
    }
    // Its entry in the table, as the tracking step fills it.
    SND_st_ObjectSoundInfo* Register(SoundObject* p, MTH_st_Vector3 stPosition)
    {
        SND_st_ObjectSoundInfo* pInfo = SND_fn_pstNewSoundInfo(g_pstObjectSoundTable);
        pInfo->m_pstObject = &p->m_stObject;
        pInfo->m_stPosition = stPosition;
        MTH_fn_vSetIdentity(&pInfo->m_stOrientation);
        EXPECT_TRUE(SND_fn_bAddObjectSoundPair(g_pstObjectSoundTable, &p->m_stObject, pInfo));
        // Sorting after each added pair keeps the map ready for lookups at once, so tests can
        // register objects in any order and query between registrations.
        SND_fn_vSortObjectSoundMap(g_pstObjectSoundTable);
        return pInfo;
    }
    SND_st_TrackedObject& Track(MTH_st_Vector3 stPosition, const MTH_st_Matrix& stOrientation)
    {
        // Takes the next free record and counts it in one step. Order matters to callers: the
        // first record tracked is the listener, whose position and axes the microphone queries
        // answer.
        SND_st_TrackedObject& r = g_pstObjectSoundTable->m_astTracked[g_pstObjectSoundTable->m_ulTrackedCount++];
        r.m_stPosition = stPosition;
        r.m_stOrientation = stOrientation;
        return r;
    }
    static MTH_st_Matrix Identity()
    {
        MTH_st_Matrix m;
        MTH_fn_vSetIdentity(&m);
        return m;
    }
    void AddGlobalSwitch(u8 ucKey, u32 ulValue)
    {
        const SND_st_SwitchValue st = {.m_ulValue = ulValue, .m_ucKey = ucKey};
        // The push takes the element size and an untyped pointer, so the compiler does not check
        // the record type: it has to be the one the array's readers expect.
        ENG_fn_pArrayPush(&m_pstContext->m_stGlobalSwitches, sizeof st, &st);
    }
    // Kind comes before key here and both are u8, so swapped arguments would compile without a
    // word. The same key may be pushed once per kind, or several times.
    void AddGlobalParameter(u8 ucKind, u8 ucKey, u32 ulValue)
    {
        const SND_st_GlobalParameter st = {.m_ulValue = ulValue, .m_ucKey = ucKey, .m_ucKind = ucKind};
        ENG_fn_pArrayPush(&m_pstContext->m_stGlobalParameters, sizeof st, &st);
    }
    static void AddObjectSwitch(SoundObject* p, u8 ucKey, u32 ulValue)
    {
        // The value goes to the object's component and not to its table entry, so it can be added
        // after Register and still be seen.
        const SND_st_SwitchValue st = {.m_ulValue = ulValue, .m_ucKey = ucKey};
        ENG_fn_pArrayPush(&p->m_stComponent.m_stSwitchValues, sizeof st, &st);
    }

    SND_st_SoundContext* m_pstContext = nullptr;
    SND_st_VolumeLines* m_pstLines = nullptr;
    std::vector<SoundObject*> m_apObjects;
};

// The tolerance leaves room for rounding in the rotated positions. EXPECT_NEAR does not stop the
// test, so all three components are reported when a vector is wrong.
void ExpectVector(const _SND_tdstVectorFloat& v, f32 x, f32 y, f32 z)
{
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

// ---- switch values and parameters ----

TEST_F(SND_Callbacks, SwitchValuesComeFromTheObjectThenTheGlobalTableAndStopAtKey64)
{
    SoundObject* o = NewObject();
    Register(o, {});
    // Never registered. Key 6 answers 0 for it although the global table holds 60: an unknown
    // object does not fall back to the global table as a registered one, or a sound without
    // object, does.
    SoundObject* unknown = NewObject();
    AddObjectSwitch(o, 5, 50);
    AddObjectSwitch(o, 63, 630);
    // Key 64 is stored here and in the global table below, so the 0 expected for it proves that
    // the key is refused and not merely absent.
    AddObjectSwitch(o, 64, 640);
    AddGlobalSwitch(5, 7);
    AddGlobalSwitch(6, 60);
    AddGlobalSwitch(64, 99);
    struct Case {
        u32 ulObject;
        u32 ulKey;
        u32 ulExpected;
    };
    const Case cases[] = {
        {o->Cell(), 5, 50},            // the object's own value wins
        {o->Cell(), 6, 60},            // else the global one
        {o->Cell(), 7, 0},             // else 0
        {o->Cell(), 63, 630},          // the last key
        {o->Cell(), 64, 0},            // keys of 64 and above answer 0
        {SND_C_ulNoObject, 5, 7},      // a sound without object reads the global table
        {SND_C_ulNoObject, 64, 0},
        {unknown->Cell(), 6, 0},       // an object the table does not know
    };
    for (const Case& c : cases)
        EXPECT_EQ(SND_fn_ulGetSwitchValue(c.ulObject, c.ulKey), c.ulExpected) << c.ulObject << " key " << c.ulKey;
}

TEST_F(SND_Callbacks, ParametersReadTheCopiedBlockCappedAt1000)
{
    SoundObject* o = NewObject();
    SND_st_ObjectSoundInfo* pInfo = Register(o, {});
    // Above the cap, to be read as 1000; the 250 at index 7 is below it and comes back unchanged.
    pInfo->m_stParameters.m_aulValues[2] = 5000;
    pInfo->m_stParameters.m_aulValues[7] = 250;
    pInfo->m_stParameters.m_aucFlags[3] = 1;
    // Without the copied flag the block is not valid.
    EXPECT_EQ(SND_fn_fGetParameterValue(o->Cell(), 7), 0.0f);
    EXPECT_FALSE(SND_fn_bGetParameterFlag(o->Cell(), 3));

    // Nothing else in the entry changes: the same stored values that answered 0 and false above
    // become readable through this flag alone.
    pInfo->m_ucFlags = SND_C_ucInfoParametersCopied;
    EXPECT_EQ(SND_fn_fGetParameterValue(o->Cell(), 2), 1000.0f);
    EXPECT_EQ(SND_fn_fGetParameterValue(o->Cell(), 7), 250.0f);
    EXPECT_EQ(SND_fn_fGetParameterValue(o->Cell(), 8), 0.0f);
    EXPECT_TRUE(SND_fn_bGetParameterFlag(o->Cell(), 3));
    // Values and flags are separate arrays. Index 2 holds the value 5000, yet its flag is still
    // clear.
    EXPECT_FALSE(SND_fn_bGetParameterFlag(o->Cell(), 2));
    EXPECT_FALSE(SND_fn_bGetParameterFlag(o->Cell(), 8));
}

TEST_F(SND_Callbacks, WithoutObjectTheFirstGlobalRecordOfTheKindAnswers)
{
    // Key 4 is stored under both kinds. A value lookup has to pass over this flag record and stop
    // at the first value record, 5000, never reaching the later 3.
    AddGlobalParameter(SND_C_ucParameterFlag, 4, 0);
    AddGlobalParameter(SND_C_ucParameterValue, 4, 5000);  // no cap for the global values
    AddGlobalParameter(SND_C_ucParameterValue, 4, 3);
    AddGlobalParameter(SND_C_ucParameterFlag, 9, 2);
    EXPECT_EQ(SND_fn_fGetParameterValue(SND_C_ulNoObject, 4), 5000.0f);
    // Key 9 exists only as a flag, so the value query finds no record of its kind and answers 0.
    EXPECT_EQ(SND_fn_fGetParameterValue(SND_C_ulNoObject, 9), 0.0f);
    EXPECT_FALSE(SND_fn_bGetParameterFlag(SND_C_ulNoObject, 4));
    // The stored word is 2: any non-zero word would do for a true flag, while key 4 is false
    // through a stored 0 and key 5 through having no record.
    EXPECT_TRUE(SND_fn_bGetParameterFlag(SND_C_ulNoObject, 9));
    EXPECT_FALSE(SND_fn_bGetParameterFlag(SND_C_ulNoObject, 5));
}

// ---- positions ----

TEST_F(SND_Callbacks, APositionIsGivenInTheFrameOfTheNearestTrackedRecord)
{
    // Near and far are meant from the second record at (10, 0, 0). This object is about 2.2 from
    // it and 11.2 from the listener; the other is about 9.1 from it and 1.4 from the listener.
    SoundObject* near = NewObject();
    SoundObject* far = NewObject();
    SoundObject* unknown = NewObject();
    Register(near, {11.0f, 2.0f, 0.0f});
    Register(far, {1.0f, 1.0f, 0.0f});
    // The listener at the origin; a second record at (10, 0, 0) turned a
    // quarter about z: its x axis is the world's y.
    Track({}, Identity());
    // Rows are the record's axes and row 3 its position. The expected (-2, 1) comes from weighting
    // the rows by the offset; taking dot products with the rows would give (2, -1), so the test
    // tells the two directions of the turn apart.
    const MTH_st_Matrix stTurned = {{{0.0f, 1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                                     {10.0f, 0.0f, 0.0f, 1.0f}}};
    Track({10.0f, 0.0f, 0.0f}, stTurned);

    _SND_tdstVectorFloat v;
    SND_fn_vGetObjectPosition(near->Cell(), &v);
    // D = (1, 2, 0); (D.x r0.x + D.y r1.x, D.x r0.y + D.y r1.y) = (-2, 1).
    ExpectVector(v, -2.0f, 1.0f, 0.0f);
    SND_fn_vGetObjectPosition(far->Cell(), &v);
    ExpectVector(v, 1.0f, 1.0f, 0.0f);  // nearest the listener: the world position
    // Filled with another value first, to show that an unknown object writes zeros here.
    // SND_fn_vGetVolumetricPosition differs: it leaves its output as it was.
    v = {5.0f, 5.0f, 5.0f};
    SND_fn_vGetObjectPosition(unknown->Cell(), &v);
    ExpectVector(v, 0.0f, 0.0f, 0.0f);

    u32 ulCount = 0;
    // The call is given no capacity, only a count to fill in, so the array has to have room for
    // the eight records it writes.
    SND_st_TrackPosition astList[8];
    SND_fn_vGetObjectPositionList(near->Cell(), &ulCount, astList);
    ASSERT_EQ(ulCount, 8u);
    // The last record is the one checked: it carries the same position as the single query, and
    // its key equals its index.
    ExpectVector(astList[7].m_stPosition, -2.0f, 1.0f, 0.0f);
    EXPECT_EQ(astList[7].m_ulKey, 7u);
}

TEST_F(SND_Callbacks, WithoutTrackedRecordsTheMicrophoneSitsAtTheOriginFacingY)
{
    _SND_tdstVectorFloat v = {9.0f, 9.0f, 9.0f};
    SND_fn_vGetMicroPosition(nullptr, &v);
    ExpectVector(v, 0.0f, 0.0f, 0.0f);
    // The names are crossed with the slots: this call gives row 1 of the listener's matrix and
    // SND_fn_vGetMicroFront gives row 0. With no record tracked, the answers are the matching
    // identity rows, y and x.
    SND_fn_vGetMicroUp(nullptr, &v);  // the front slot
    ExpectVector(v, 0.0f, 1.0f, 0.0f);
    SND_fn_vGetMicroFront(nullptr, &v);  // the top slot
    ExpectVector(v, 1.0f, 0.0f, 0.0f);
    // The volumetric listener pair leaves its output alone.
    v = {9.0f, 9.0f, 9.0f};
    // One check covers both calls: had either written its default, the nines would be gone.
    SND_fn_vGetListenerPosition(&v);
    SND_fn_vGetListenerUp(&v);
    ExpectVector(v, 9.0f, 9.0f, 9.0f);

    // The axes are permuted so that every row differs from its identity default and from the
    // others; reading the wrong row, or the default, cannot pass.
    const MTH_st_Matrix stListener = {{{0.0f, 0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f},
                                       {3.0f, 4.0f, 5.0f, 1.0f}}};
    Track({3.0f, 4.0f, 5.0f}, stListener);
    SND_fn_vGetMicroPosition(nullptr, &v);
    ExpectVector(v, 3.0f, 4.0f, 5.0f);
    SND_fn_vGetMicroUp(nullptr, &v);
    ExpectVector(v, 1.0f, 0.0f, 0.0f);
    SND_fn_vGetMicroFront(nullptr, &v);
    ExpectVector(v, 0.0f, 0.0f, 1.0f);
    SND_fn_vGetListenerUp(&v);
    ExpectVector(v, 1.0f, 0.0f, 0.0f);
}

TEST_F(SND_Callbacks, TheEnvironmentFactorRunsFromTheNearToTheFarDistance)
{
    const MTH_st_Vector3 A = {};
    const struct {
        f32 fDistance;
        f32 fFactor;
    } cases[] = {{0.0f, 0.0f}, {6.0f, 0.0f}, {13.0f, 0.5f}, {20.0f, 1.0f}, {40.0f, 1.0f}};
    // Between the two distances the factor is linear, and it is held at 0 and 1 outside them: 40
    // would give 34 / 14 without the upper limit.
    for (const auto& c : cases) {
        const MTH_st_Vector3 B = {0.0f, c.fDistance, 0.0f};
        EXPECT_FLOAT_EQ(SND_fn_fEnvironmentDistanceFactor(&A, &B), c.fFactor) << c.fDistance;
    }
    // A missing point gives 0, the same answer as two points close together.
    EXPECT_EQ(SND_fn_fEnvironmentDistanceFactor(nullptr, &A), 0.0f);
}

TEST_F(SND_Callbacks, TheEnvironmentAreaCarriesTheContextsIdAndTheDistanceFromTheListener)
{
    m_pstContext->m_ulEnvironmentId = 77;
    // The placement is 13 from the listener while the table entry below is registered at the
    // origin. The expected amount of 0.5 therefore shows that the distance is taken from the
    // placement and not from the entry.
    SoundObject* o = NewObject({0.0f, 13.0f, 0.0f});  // the listener defaults to the origin
    SoundObject* unknown = NewObject();
    Register(o, {});
    SND_st_OcclusionInput stArea;
    // Filling the block with a pattern shows that the callback itself writes the fields checked
    // below, including the zero weight of the unused second layer.
    std::memset(&stArea, 0xCD, sizeof stArea);
    ASSERT_TRUE(SND_fn_bGetEnvironmentInfo(o->Cell(), &stArea));
    EXPECT_EQ(stArea.m_ulLayerCount, 1u);
    EXPECT_EQ(stArea.m_astLayers[0].m_fWeight, 1.0f);
    EXPECT_EQ(stArea.m_astLayers[0].m_ulMaterialCount, 1u);
    EXPECT_EQ(stArea.m_astLayers[0].m_astMaterials[0].m_lMaterialId, 77);
    EXPECT_FLOAT_EQ(stArea.m_astLayers[0].m_astMaterials[0].m_fAmount, 0.5f);
    EXPECT_EQ(stArea.m_astLayers[1].m_fWeight, 0.0f);
    EXPECT_EQ(stArea.m_fObstruction, 0.0f);
    EXPECT_FALSE(SND_fn_bGetEnvironmentInfo(unknown->Cell(), &stArea));
    EXPECT_FALSE(SND_fn_bGetEnvironmentInfo(o->Cell(), nullptr));
}

TEST_F(SND_Callbacks, AKeyedPositionIsTheFirstWithItsKey)
{
    // Key 3 appears twice with different positions, so the result tells whether the first or the
    // last match wins.
    const SND_st_KeyedPosition astKeyed[] = {{3, {1.0f, 2.0f, 3.0f}}, {3, {9.0f, 9.0f, 9.0f}}, {4, {4.0f, 4.0f, 4.0f}}};
    for (const SND_st_KeyedPosition& k : astKeyed)
        ENG_fn_pArrayPush(&g_pstObjectSoundTable->m_stKeyedPositions, sizeof k, &k);
    f32 afOut[3] = {-1.0f, -1.0f, -1.0f};
    EXPECT_TRUE(SND_fn_bGetKeyedPosition(3, afOut));
    EXPECT_EQ(afOut[0], 1.0f);
    EXPECT_EQ(afOut[2], 3.0f);
    // The successful lookup wrote here, so the marker value is put back before the two failing
    // lookups, which must leave the output alone.
    afOut[0] = -1.0f;
    EXPECT_FALSE(SND_fn_bGetKeyedPosition(5, afOut));
    EXPECT_FALSE(SND_fn_bGetKeyedPosition(-1, afOut));
    EXPECT_EQ(afOut[0], -1.0f);
}

TEST_F(SND_Callbacks, AnObjectsOwnRollOffAnswersOnlyWhileItsDefaultByteIsClear)
{
    SoundObject* o = NewObject();
    Register(o, {});
    o->m_stComponent.m_afRollOff[0] = 1.0f;
    o->m_stComponent.m_afRollOff[1] = 2.0f;
    o->m_stComponent.m_afRollOff[2] = 3.0f;
    o->m_stComponent.m_afRollOff[3] = 4.0f;
    _SND_tdstRollOffParam st = {};
    // The four values are already stored, but NewObject left the default byte set, so the query
    // refuses.
    EXPECT_FALSE(SND_fn_bGetObjectRollOff(o->Cell(), &st));
    o->m_stComponent.m_ucUseDefaultRollOff = 0;
    ASSERT_TRUE(SND_fn_bGetObjectRollOff(o->Cell(), &st));
    EXPECT_EQ(st.fDistSatur, 1.0f);
    EXPECT_EQ(st.fDistMax, 2.0f);
    EXPECT_EQ(st.fFadeStart, 3.0f);
    EXPECT_EQ(st.fFadeEnd, 4.0f);
    EXPECT_FALSE(SND_fn_bGetObjectRollOff(SND_C_ulNoObject, &st));
    // The pointer to the extended block stays in place; clearing the flag is enough for the
    // component to count as absent.
    o->m_stObject.m_ulIdentityFlags &= ~GAO_C_ulExtended;  // no component without the extended block
    EXPECT_FALSE(SND_fn_bGetObjectRollOff(o->Cell(), &st));
}

// ---- wave markers ----

class SND_Markers : public SND_Callbacks {
protected:
    void SetUp() override
    {
        SND_Callbacks::SetUp();
        m_pObject = NewObject();
        m_pInfo = Register(m_pObject, {});
        // Any text sent needs an exclusive request on its object to have an effect. The codes
        // start at "no code" so that an ignored marker can be told from a handled one.
        m_pObject->m_stComponent.m_lExclusiveRequest = 12;
        m_pObject->m_stComponent.m_ulMarkerCode1 = SND_C_ulNoMarkerCode;
    }
    void Send(const std::string& text)
    {
        // The marker element holds a plain char pointer, so the text is copied to a writable
        // buffer and ended with a zero. The buffer lives only for the duration of the callback.
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        const SND_st_WaveMarkerElement stMarker = {buffer.data(), m_pObject->Cell()};
        SND_fn_vSoundMarkerCallback(1, &stMarker);
    }
    SoundObject* m_pObject = nullptr;
    SND_st_ObjectSoundInfo* m_pInfo = nullptr;
};

TEST_F(SND_Markers, TextsOf13CharactersOrLessAreIgnored)
{
    const struct {
        const char* szText;
        u8 ucEvent;
    } cases[] = {
        {"SND_STOPBLINK", SND_C_ucMarkerEventNone},         // 13 characters
        {"SND_STOPBLINK_", SND_C_ucMarkerEventStopBlink},   // 14
        {"snd_startblink", SND_C_ucMarkerEventStartBlink},  // case does not matter
        {"TQ4_RESUME....", SND_C_ucMarkerEventResume},
        {"TQ4_PAUSE.....", SND_C_ucMarkerEventPause},
        {"SOMETHING_ELSE", SND_C_ucMarkerEventNone},
    };
    for (const auto& c : cases) {
        // One table entry serves all the cases, so an event left by the previous text is cleared
        // before the next. The dots in the texts only pad them to 14 characters.
        m_pInfo->m_ucEvent = SND_C_ucMarkerEventNone;
        Send(c.szText);
        EXPECT_EQ(m_pInfo->m_ucEvent, c.ucEvent) << c.szText;
    }
}

// The byte FE is written as a literal of its own in these tests because a hex escape takes in
// every hex digit after it: joined up, the A and B of the code would become part of the escape.
TEST_F(SND_Markers, AMarkerStartingFECarriesTwoCodesAndWeights)
{
    // Code 1 "AB" with weight 1234, code 2 "CD" with weight 50.
    Send("\xFE" "AB1234_CD50___");
    EXPECT_EQ(m_pObject->m_stComponent.m_ulMarkerCode1, (u32('A') << 8) | 'B');
    // Digits are read as a whole number and scaled by 0.0001: 1234 gives 0.1234 and 50 gives
    // 0.005. The code before them packs two characters, the first in the high byte.
    EXPECT_FLOAT_EQ(m_pObject->m_stComponent.m_fMarkerWeight1, 0.1234f);
    EXPECT_EQ(m_pObject->m_stComponent.m_ulMarkerCode2, (u32('C') << 8) | 'D');
    EXPECT_FLOAT_EQ(m_pObject->m_stComponent.m_fMarkerWeight2, 0.005f);
    EXPECT_EQ(m_pInfo->m_ucEvent, SND_C_ucMarkerEventNone);
}

// A weight written past 32 bits is held at the largest, not cut to its low
// bits (1 here).
TEST_F(SND_Markers, AMarkerWeightPastItsRangeIsHeld)
{
    // The number is 2^32 + 1. Keeping its low 32 bits would give a weight of 0.0001; held at
    // 2147483647 it gives about 214748.36. The next code follows with no underscore, so a letter
    // also ends the digits.
    Send("\xFE" "AB4294967297CD50___");
    EXPECT_FLOAT_EQ(m_pObject->m_stComponent.m_fMarkerWeight1, f32(0x7FFFFFFF) * 0.0001f);
}

TEST_F(SND_Markers, WithoutAnExclusiveRequestOrObjectNothingIsSet)
{
    m_pObject->m_stComponent.m_lExclusiveRequest = -1;
    Send("\xFE" "AB1234_CD50___");
    Send("SND_STOPBLINK_");
    EXPECT_EQ(m_pObject->m_stComponent.m_ulMarkerCode1, SND_C_ulNoMarkerCode);
    EXPECT_EQ(m_pInfo->m_ucEvent, SND_C_ucMarkerEventNone);

    // Three markers that each lack something: the text, the object, and an object cell that is
    // zero. They go in one call, whose first argument is the number of markers.
    const SND_st_WaveMarkerElement astMarkers[] = {{nullptr, m_pObject->Cell()},
                                                   {const_cast<char*>("SND_STOPBLINK_"), SND_C_ulNoObject},
                                                   {const_cast<char*>("SND_STOPBLINK_"), 0}};
    // The request is put back so that it cannot be the reason nothing happens: only the gaps in
    // the markers themselves are left to explain it.
    m_pObject->m_stComponent.m_lExclusiveRequest = 12;
    SND_fn_vSoundMarkerCallback(3, astMarkers);
    EXPECT_EQ(m_pInfo->m_ucEvent, SND_C_ucMarkerEventNone);
}

// ---- the blocks handed to the sound engine ----

TEST(SND_CallbackBlocks, TheEnvironmentSlotFollowsTheLinesDistanceByte)
{
    _SND_tdstObjectTypeCallbacks st = {};
    SND_fn_vFillObjectTypeCallbacks(&st, 0);
    EXPECT_EQ(st.m_pfnPosition, &SND_fn_vGetObjectPosition);
    EXPECT_EQ(st.m_pfnEnvironment, nullptr);
    ASSERT_NE(st.m_pfnTrackData, nullptr);
    EXPECT_FALSE(st.m_pfnTrackData(1, nullptr, nullptr));
    ASSERT_NE(st.m_pfnAudible, nullptr);
    EXPECT_EQ(st.m_pfnAudible(1, nullptr), 1);
    // The same block is filled again; only the second argument differs, and it decides whether the
    // environment slot is set or stays null.
    SND_fn_vFillObjectTypeCallbacks(&st, 1);
    EXPECT_EQ(st.m_pfnEnvironment, &SND_fn_bGetEnvironmentInfo);

    SND_tdstVolumetricTypeDesc stVolumetric = {};
    SND_fn_vFillVolumetricTypeCallbacks(&stVolumetric);
    EXPECT_EQ(stVolumetric.m_pfnGetPosition, &SND_fn_vGetVolumetricPosition);
    ASSERT_NE(stVolumetric.m_pfnIsActive, nullptr);
    EXPECT_TRUE(stVolumetric.m_pfnIsActive(nullptr, nullptr, nullptr));
    EXPECT_EQ(stVolumetric.m_pfnGetZone, nullptr);
    f32 afScale[3] = {};
    // The middle output is null on purpose: the callback has to skip it and still write 1 to the
    // others, which start at 0.
    stVolumetric.m_pfnGetRollOff(nullptr, &afScale[0], nullptr, &afScale[2]);
    EXPECT_EQ(afScale[0], 1.0f);
    EXPECT_EQ(afScale[2], 1.0f);
}

TEST_F(SND_Callbacks, VolumetricOwnersReadTheirEntryOrTheDefaults)
{
    SoundObject* o = NewObject();
    SoundObject* unknown = NewObject();
    SND_st_ObjectSoundInfo* pInfo = Register(o, {1.0f, 2.0f, 3.0f});
    // Permuted axes again: front is expected from row 1 and top from row 0. The unknown object
    // gets the identity's y and x, the same defaults as the microphone.
    pInfo->m_stOrientation = {{{0.0f, 0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f},
                               {0.0f, 0.0f, 0.0f, 1.0f}}};
    pInfo->m_stVelocity = {0.5f, 0.0f, 0.0f};
    _SND_tdstVectorFloat front, top, v = {7.0f, 7.0f, 7.0f};
    SND_fn_vGetVolumetricOrientation(&o->m_stObject, &front, &top);
    ExpectVector(front, 1.0f, 0.0f, 0.0f);
    ExpectVector(top, 0.0f, 0.0f, 1.0f);
    SND_fn_vGetVolumetricOrientation(&unknown->m_stObject, &front, &top);
    ExpectVector(front, 0.0f, 1.0f, 0.0f);
    ExpectVector(top, 1.0f, 0.0f, 0.0f);
    SND_fn_vGetVolumetricPosition(&unknown->m_stObject, &v);
    ExpectVector(v, 7.0f, 7.0f, 7.0f);  // left as it was
    SND_fn_vGetVolumetricPosition(&o->m_stObject, &v);
    ExpectVector(v, 1.0f, 2.0f, 3.0f);
    SND_fn_vGetVolumetricVelocity(&o->m_stObject, &v);
    ExpectVector(v, 0.5f, 0.0f, 0.0f);

    // The switch query of a volumetric owner answers the owner's value.
    SND_tdstVolumetricTypeDesc stBlock = {};
    SND_fn_vFillVolumetricTypeCallbacks(&stBlock);
    AddObjectSwitch(o, 2, 21);
    // Volumetric callbacks take the object's pointer, not its cell. Despite the slot's name, the
    // answer is the switch value stored under key 2.
    EXPECT_EQ(stBlock.m_pfnGetParameter(&o->m_stObject, 2), 21);
}

// ---- zones ----

TEST_F(SND_Callbacks, AZoneRectangleIsThePlacedAndScaledBoxOfZone0)
{
    SoundObject* o = NewObject();
    // Mesh 0 spans half extents (2, 1, 3) about the object's origin; the
    // object scaled by 2 along x and moved to (10, 20, 0).
    o->GiveBoxes({{{-2.0f, -1.0f, -3.0f}, {2.0f, 1.0f, 3.0f}}, {{-1.0f, -1.0f, -1.0f}, {1.0f, 3.0f, 1.0f}}});
    // The matrix is edited in place. The zone functions take the object itself and read its
    // placement, so this object is never registered.
    MTH_st_Matrix& m = o->m_stPlacement.m_stMatrix;
    m.m[0][0] = 2.0f;
    m.m[3][0] = 10.0f;
    m.m[3][1] = 20.0f;

    f32 afPoints[4][2] = {};
    f32 fHeight = 0.0f;
    ASSERT_TRUE(SND_fn_vGetZoneRectangle(&o->m_stObject, afPoints, &fHeight));
    // Half extents (2, 1) become (4, 1) after the scale, about the centre (10, 20): x runs from 6
    // to 14 and y from 19 to 21. The corners go round the rectangle from the lowest pair, and the
    // height is the full z span, 6.
    const f32 afExpected[4][2] = {{6.0f, 19.0f}, {14.0f, 19.0f}, {14.0f, 21.0f}, {6.0f, 21.0f}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(afPoints[i][0], afExpected[i][0]) << i;
        EXPECT_FLOAT_EQ(afPoints[i][1], afExpected[i][1]) << i;
    }
    EXPECT_FLOAT_EQ(fHeight, 6.0f);

    // Mesh 1 spans (2, 4, 2), centred at (0, 1, 0): scaled (4, 4, 2) and
    // placed at (10, 21, 0).
    MTH_st_Vector3 stExtent;
    SND_fn_vGetZoneExtent(1, &o->m_stObject, &stExtent);
    // The result is the placed centre plus the scaled span, not the span alone: 10 + 4, 21 + 4 and
    // 0 + 2.
    EXPECT_FLOAT_EQ(stExtent.x, 14.0f);
    EXPECT_FLOAT_EQ(stExtent.y, 25.0f);
    EXPECT_FLOAT_EQ(stExtent.z, 2.0f);
}

TEST_F(SND_Callbacks, AnObjectWithoutTheZoneGivesNoRectangleAndAZeroExtent)
{
    SoundObject* bare = NewObject();  // no zone set at all
    SoundObject* one = NewObject();   // a zone set of one mesh
    one->GiveBoxes({{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}}});

    f32 afPoints[4][2] = {{5.0f, 5.0f}};
    f32 fHeight = 5.0f;
    // A refused rectangle leaves both outputs untouched. The extent query below has no return
    // value to refuse with, so it writes zeros instead.
    EXPECT_FALSE(SND_fn_vGetZoneRectangle(&bare->m_stObject, afPoints, &fHeight));
    EXPECT_EQ(afPoints[0][0], 5.0f);
    EXPECT_EQ(fHeight, 5.0f);
    EXPECT_FALSE(SND_fn_vGetZoneRectangle(nullptr, afPoints, &fHeight));

    // Zones 1 and 2 are both past the end of a one-mesh set: index 1 is the first invalid one,
    // equal to the count.
    for (const auto& [pObject, ucZone] : {std::pair{&bare->m_stObject, u8(0)}, std::pair{&one->m_stObject, u8(1)},
                                          std::pair{&one->m_stObject, u8(2)}}) {
        MTH_st_Vector3 stExtent = {5.0f, 5.0f, 5.0f};
        SND_fn_vGetZoneExtent(ucZone, pObject, &stExtent);
        // The cast makes a failure print the zone as a number; a u8 would be printed as a
        // character.
        EXPECT_EQ(stExtent.x, 0.0f) << int(ucZone);
        EXPECT_EQ(stExtent.y, 0.0f);
        EXPECT_EQ(stExtent.z, 0.0f);
    }
}

// A mesh whose bounds are no box to measure (a point that is not a number,
// or points so far apart that the span is past every float) gives no sound
// area: no rectangle, and an extent of zero rather than an infinite one.
TEST_F(SND_Callbacks, AMeshWithoutAMeasurableBoxGivesNoArea)
{
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    // Each corner fits in a float, whose largest value is about 3.4e38, but the span between them,
    // 6e38, overflows to infinity.
    const f32 big = 3e38f;
    struct Case {
        const char* szWhat;
        MTH_st_Vector3 lo, hi;
    };
    for (const Case& c : {Case{"not a number", {nan, 0, 0}, {1, 1, 1}},
                          Case{"span past every float", {-big, -1, -1}, {big, 1, 1}}}) {
        SCOPED_TRACE(c.szWhat);
        SoundObject* o = NewObject();
        o->GiveBoxes({{c.lo, c.hi}});
        f32 afPoints[4][2] = {{5.0f, 5.0f}};
        f32 fHeight = 5.0f;
        EXPECT_FALSE(SND_fn_vGetZoneRectangle(&o->m_stObject, afPoints, &fHeight));
        MTH_st_Vector3 stExtent = {5.0f, 5.0f, 5.0f};
        SND_fn_vGetZoneExtent(0, &o->m_stObject, &stExtent);
        EXPECT_EQ(stExtent.x, 0.0f);
        EXPECT_EQ(stExtent.y, 0.0f);
        EXPECT_EQ(stExtent.z, 0.0f);
    }
}

}  // namespace
}  // namespace kova_test

namespace kova_test {
namespace {

// A mesh whose own box is measurable still gives no area past every float
// once the object's scale or turn is applied to it: what the rectangle and
// the extent hand on is finite, or there is no area at all.
TEST_F(SND_Callbacks, APlacedAreaNeverGrowsPastEveryFloat)
{
    // Here the mesh's own span of 3e38 still fits. Scaled by 4 it would be 1.2e39, and the square
    // turned by 45 degrees would span 3e38 * 1.414, about 4.2e38, so the overflow arises only once
    // the placement is applied.
    const f32 big = 1.5e38f;
    const f32 k = 0.70710678f;
    struct Case {
        const char* szWhat;
        MTH_st_Vector3 lo, hi;
        MTH_st_Vector3 row0, row1;
    };
    for (const Case& c : {Case{"span 3e38 scaled by 4 along x", {-big, -1, -1}, {big, 1, 1}, {4, 0, 0}, {0, 1, 0}},
                          Case{"square of side 3e38 turned by 45 degrees", {-big, -big, -1}, {big, big, 1},
                               {k, k, 0}, {-k, k, 0}}}) {
        SCOPED_TRACE(c.szWhat);
        SoundObject* o = NewObject();
        o->GiveBoxes({{c.lo, c.hi}});
        // Only rows 0 and 1 are replaced; row 2 and the translation keep the identity values from
        // NewObject.
        MTH_fn_vSetRow(&o->m_stPlacement.m_stMatrix, 0, &c.row0);
        MTH_fn_vSetRow(&o->m_stPlacement.m_stMatrix, 1, &c.row1);
        f32 afPoints[4][2] = {};
        f32 fHeight = 0.0f;
        // Either answer passes: a refusal is fine, and an accepted rectangle must have finite
        // corners and height.
        if (SND_fn_vGetZoneRectangle(&o->m_stObject, afPoints, &fHeight)) {
            for (u32 i = 0; i < 4; ++i)
                EXPECT_TRUE(std::isfinite(afPoints[i][0]) && std::isfinite(afPoints[i][1]))
                    << "corner " << i << ": " << afPoints[i][0] << ", " << afPoints[i][1];
            EXPECT_TRUE(std::isfinite(fHeight)) << fHeight;
        }
        MTH_st_Vector3 stExtent = {};
        SND_fn_vGetZoneExtent(0, &o->m_stObject, &stExtent);
        // Checked in every case, since this query always produces an output; a zero extent counts
        // as finite.
        EXPECT_TRUE(std::isfinite(stExtent.x) && std::isfinite(stExtent.y) && std::isfinite(stExtent.z))
            << stExtent.x << ", " << stExtent.y << ", " << stExtent.z;
    }
}

}  // namespace
}  // namespace kova_test
