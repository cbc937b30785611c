// Game materials (7604) and their lists (7596), read from archives that the
// game material writer makes, through the loader as the engine state loads
// them.
#include "engine/world/eng_game_material.h"
#include "engine/world/eng_state.h"
#include "tests/engine/foundation/restypes_fixture.h"
#include "tools/lib/game_material_writer.h"
#include "tools/lib/world_writer.h"

#include <cmath>
#include <cstring>

using namespace KovaTools;

namespace kova_test {
namespace {

// Checks game materials of kinds 0 to 7 from creation through loading to release, then the lists
// that link them and the engine state that owns such a list. Each test writes its records into an
// archive, opens it and loads by key, so the reader and the writer are held to the same field
// order. Ownership runs downwards: releasing the engine state releases its list, and releasing a
// list releases its materials. ObjectOf tells whether the loader still knows a key, which is how
// the tests see that a release was complete.
constexpr BIG_Key kMaterial = 0x100, kList = 0x200, kBlob = 0x300;

class GameMaterialTest : public ResTypesTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first; the engine state's own set-up follows, and no test
        // here registers the material or list types itself.
        ResTypesTest::SetUp();
        ENG_fn_vInitEngineState();
    }
    // Load gives an untyped object, so the cast is only right for a key that holds a material; a
    // refused record comes through as null.
    ENG_st_GameMaterial* LoadMaterial(BIG_Key key) { return static_cast<ENG_st_GameMaterial*>(Load(key)); }
    ENG_st_GameMaterialList* LoadList(BIG_Key key) { return static_cast<ENG_st_GameMaterialList*>(Load(key)); }
};

// A normal half-precision value as a float.
float Half(u16 h)
{
    // The exponent's bias of 15 is taken off and the ten low bits are the fraction: 0x3C00 gives
    // 1.0. The sign is ignored and zero would come out as 2^-15, so a zero field has to be
    // compared as its raw word. The half nearest to 0.005 is 0x1D1F, about 0.005001, hence the
    // tolerance where this is used.
    return std::ldexp(1.0f + float(h & 0x3FF) / 1024.0f, int((h >> 10) & 0x1F) - 15);
}

// Values 1, 2, 3, ... in the order the stream holds the kind's fields.
GameMaterial Counting(std::uint8_t kind)
{
    // Since every value differs from its neighbours, a field read out of order or at the wrong
    // width shows up as a wrong number.
    GameMaterial m{0x1234, kind, {}};
    for (unsigned i = 0; i < GameMaterialFieldCount(kind); ++i)
        m.values.push_back(i + 1);
    return m;
}

TEST_F(GameMaterialTest, NewRecordsHoldTheirKindsDefaults)
{
    struct Case {
        u8 kind;
        u32 size;
    };
    // Kinds 4 to 7 share one layout and so one size; the sizes are those of the whole record in
    // memory.
    for (Case c : {Case{0, 60}, {1, 8}, {2, 10}, {3, 24}, {4, 52}, {5, 52}, {6, 52}, {7, 52}}) {
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(ENG_fn_ulGameMaterialSize(c.kind), c.size);
        ENG_st_GameMaterial* p = ENG_fn_pstNewGameMaterial(c.kind);
        ASSERT_NE(p, nullptr);
        // 0xFFFF stands in the key until a loaded record supplies its own.
        EXPECT_EQ(p->m_uwKey, 0xFFFF);
        EXPECT_EQ(p->m_ucKind, c.kind);
        if (c.kind == 0) {
            const ENG_st_MaterialSurface& s = p->m_stSurface;
            EXPECT_EQ(s.m_fDynamicFriction, 0.5f);
            EXPECT_EQ(s.m_fStaticFriction, 0.5f);
            EXPECT_EQ(s.m_uwRestitution, 0);
            EXPECT_NEAR(Half(s.m_uwSecondHalf), 0.005f, 1e-5f);
            EXPECT_EQ(s.m_ulFrictionCombine, 1u);
            EXPECT_EQ(s.m_aulKept[2], 0u);
        } else if (c.kind == 3) {
            const u32* w = p->m_stFilter.m_aulFilterWords;
            EXPECT_EQ(w[0], 0u);
            EXPECT_EQ(w[1], 0u);
            EXPECT_EQ(w[2], 0xFFFFFFFFu);
            EXPECT_EQ(w[3], 0xFFFFFFFFu);
        } else if (c.kind >= 4) {
            EXPECT_EQ(p->m_stFlags.m_ulBits, 0u);
            EXPECT_EQ(p->m_stFlags.m_aulWords[0], 0u);
        }
        ENG_fn_vFreeGameMaterial(p);
    }
    // Kind 8 is the first past the end: no record is made and its size is 0.
    EXPECT_EQ(ENG_fn_pstNewGameMaterial(8), nullptr);
    EXPECT_EQ(ENG_fn_ulGameMaterialSize(8), 0u);
}

TEST_F(GameMaterialTest, EachKindReadsItsFieldsIntoItsLayout)
{
    BigFileWriter w;
    for (u8 kind = 0; kind < 8; ++kind)
        w.Add(kMaterial + kind, kTypeGameMaterial, MakeGameMaterial(Counting(kind)));
    ASSERT_TRUE(OpenMain(w));
    for (u8 kind = 0; kind < 8; ++kind) {
        SCOPED_TRACE(int(kind));
        ENG_st_GameMaterial* p = LoadMaterial(kMaterial + kind);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->m_uwKey, 0x1234);
        EXPECT_EQ(p->m_ucKind, kind);
        switch (kind) {
        case 0: {
            const ENG_st_MaterialSurface& s = p->m_stSurface;
            u32 first;
            // The stream's first value is the integer 1, which as a float is a tiny denormal, so
            // the bits are compared instead of the number.
            std::memcpy(&first, &s.m_fDynamicFriction, 4);
            EXPECT_EQ(first, 1u);
            EXPECT_EQ(s.m_uwRestitution, 3);
            EXPECT_EQ(s.m_uwSecondHalf, 4);
            EXPECT_EQ(s.m_uwAnisoStaticFriction, 8);
            EXPECT_EQ(s.m_ulFrictionCombine, 9u);
            EXPECT_EQ(s.m_aulKept[2], 16u);
            break;
        }
        case 1: EXPECT_EQ(p->m_ucValue, 1); break;
        case 2: EXPECT_EQ(p->m_aucValues[4], 5); break;
        case 3:
            EXPECT_EQ(p->m_stFilter.m_aulFilterWords[0], 1u);
            EXPECT_EQ(p->m_stFilter.m_aulFilterWords[3], 4u);
            break;
        default:
            // The flags layout takes values 1 to 8 as words, 9 to 12 as shorts, 13 to 16 as bytes
            // and 17 as the bit word, so these four checks touch each group.
            EXPECT_EQ(p->m_stFlags.m_aulWords[7], 8u);
            EXPECT_EQ(p->m_stFlags.m_auwShorts[0], 9);
            EXPECT_EQ(p->m_stFlags.m_aucBytes[3], 16);
            EXPECT_EQ(p->m_stFlags.m_ulBits, 17u);
        }
        ENG_fn_vFreeGameMaterial(p);
        // Freeing must also take the record out of the loader, or a later load of the key could be
        // handed freed memory.
        EXPECT_EQ(ObjectOf(kMaterial + kind), nullptr) << "forgotten by the loader";
    }
}

TEST_F(GameMaterialTest, UnknownKindsAndCutRecordsLoadAsNothing)
{
    GameMaterial cut = Counting(0);
    Bytes cutEntry = MakeGameMaterial(cut);
    // Two bytes short, the stream ends before the last value can be read whole.
    cutEntry.erase(cutEntry.end() - 2, cutEntry.end());
    BigFileWriter w;
    w.Add(kMaterial, kTypeGameMaterial, MakeGameMaterial(GameMaterial{1, 8, {}}));
    w.Add(kMaterial + 1, kTypeGameMaterial, MakeGameMaterial(GameMaterial{1, 200, {}}));
    w.Add(kMaterial + 2, kTypeGameMaterial, cutEntry);
    // Two bytes cannot hold both a 16-bit key and a kind.
    w.Add(kMaterial + 3, kTypeGameMaterial, MakeEntry(Bytes{1, 0}));
    ASSERT_TRUE(OpenMain(w));
    for (BIG_Key key = kMaterial; key < kMaterial + 4; ++key) {
        SCOPED_TRACE(key);
        EXPECT_EQ(LoadMaterial(key), nullptr);
    }
    EXPECT_FALSE(Errors().empty());
}

TEST_F(GameMaterialTest, ListLinksLoadIntoSlotsAndReleaseFreesThem)
{
    BigFileWriter w;
    w.Add(kMaterial, kTypeGameMaterial, MakeGameMaterial(GameMaterial{7, 0, {}}));
    w.Add(kMaterial + 1, kTypeGameMaterial, MakeGameMaterial(GameMaterial{8, 3, {1, 2, 3, 4}}));
    w.Add(kBlob, 3001, MakeEntry(Bytes(4, 0)));
    // The blob's type gets a loader of its own, so its link is a valid resource that merely is not
    // a material.
    LOA_fn_lRegisterType(&Blobs::Load, 3001);
    // -1 links, a key listed twice and a key of another type make no slot.
    w.Add(kList, kTypeGameMaterialList,
          MakeGameMaterialList({0xFFFFFFFF, kMaterial, kBlob, kMaterial, 0xFFFFFFFF, kMaterial + 1}));
    w.Add(kList + 1, kTypeGameMaterialList, MakeGameMaterialList({}));
    w.Add(kList + 2, kTypeGameMaterialList, MakeGameMaterialList({0xFFFFFFFF}));
    ASSERT_TRUE(OpenMain(w));

    ENG_st_GameMaterialList* l = LoadList(kList);
    ASSERT_NE(l, nullptr);
    // Six links leave two slots, closed up in list order: kMaterial, then kMaterial + 1.
    ASSERT_EQ(l->m_uwCount, 2);
    ASSERT_NE(l->m_ppEntries[0], nullptr);
    ASSERT_NE(l->m_ppEntries[1], nullptr);
    EXPECT_EQ(l->m_ppEntries[0]->m_uwKey, 7);
    EXPECT_EQ(l->m_ppEntries[1]->m_stFilter.m_aulFilterWords[2], 3u);
    // The slot points at the loader's own object, not at a copy.
    EXPECT_EQ(ObjectOf(kMaterial), l->m_ppEntries[0]);
    ENG_fn_vReleaseGameMaterialList(l);
    EXPECT_EQ(ObjectOf(kMaterial), nullptr);
    EXPECT_EQ(ObjectOf(kMaterial + 1), nullptr);
    EXPECT_EQ(ObjectOf(kList), nullptr);

    // An empty list and one with only a -1 link both load as a real list with a count of 0, not as
    // null.
    for (BIG_Key key : {kList + 1, kList + 2}) {
        SCOPED_TRACE(key);
        ENG_st_GameMaterialList* e = LoadList(key);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->m_uwCount, 0);
        ENG_fn_vReleaseGameMaterialList(e);
    }
}

TEST_F(GameMaterialTest, EngineStateLoadsItsListAndReleasesIt)
{
    BigFileWriter w;
    w.Add(kMaterial, kTypeGameMaterial, MakeGameMaterial(GameMaterial{7, 0, {FloatBits(0.25f)}}));
    w.Add(kList, kTypeGameMaterialList, MakeGameMaterialList({kMaterial}));
    EngineState state;
    state.materialListKey = kList;
    w.Add(kEngineStateKey, kTypeEngineState, MakeEngineState(state));
    ASSERT_TRUE(OpenMain(w));
    auto* s = static_cast<ENG_st_EngineState*>(Load(kEngineStateKey));
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->m_pMaterialList, nullptr);
    ASSERT_EQ(s->m_pMaterialList->m_uwCount, 1);
    EXPECT_EQ(s->m_pMaterialList->m_ppEntries[0]->m_stSurface.m_fDynamicFriction, 0.25f);
    // One call must free the state, its list and the material in it.
    ENG_fn_vReleaseEngineState(s);
    EXPECT_EQ(ObjectOf(kMaterial), nullptr);
    EXPECT_EQ(ObjectOf(kList), nullptr);
}

TEST_F(GameMaterialTest, EngineStateRefusesAMaterialListKeyOfAnotherType)
{
    BigFileWriter w;
    w.Add(kMaterial, kTypeGameMaterial, MakeGameMaterial(GameMaterial{7, 0, {}}));
    EngineState state;
    state.materialListKey = kMaterial;  // a material, not a list
    w.Add(kEngineStateKey, kTypeEngineState, MakeEngineState(state));
    ASSERT_TRUE(OpenMain(w));
    auto* s = static_cast<ENG_st_EngineState*>(Load(kEngineStateKey));
    ASSERT_NE(s, nullptr);
    // A wrong type costs only the list: the state itself still loads, and its release below has to
    // cope with a null list.
    EXPECT_EQ(s->m_pMaterialList, nullptr);
    EXPECT_EQ(ObjectOf(kMaterial), nullptr) << "not loaded";
    EXPECT_FALSE(Errors().empty());
    ENG_fn_vReleaseEngineState(s);
}

TEST_F(GameMaterialTest, BitTestClampsToBit31AndAnswersOnlyKinds4To7)
{
    ENG_st_GameMaterial* p = ENG_fn_pstNewGameMaterial(5);
    ASSERT_NE(p, nullptr);
    // Bits 2 and 31 are set. Bit 40 clamps to 31 and reads as set, whereas wrapping would give bit
    // 8, which is clear.
    p->m_stFlags.m_ulBits = 0x80000004;
    struct Case {
        u32 bit;
        bool set;
    };
    for (Case c : {Case{2, true}, {3, false}, {31, true}, {40, true}, {0xFFFFFFFF, true}})
        EXPECT_EQ(ENG_fn_bTestGameMaterialBit(c.bit, p), c.set) << c.bit;
    p->m_stFlags.m_ulBits = 0x4;
    // With bit 31 clear the same 40 answers false, so a bit number out of range is not simply
    // taken as set.
    EXPECT_FALSE(ENG_fn_bTestGameMaterialBit(40, p));
    ENG_fn_vFreeGameMaterial(p);
    ENG_st_GameMaterial* q = ENG_fn_pstNewGameMaterial(3);
    // A kind 3 record is 24 bytes against the 52 of a flags kind, so the kind has to be checked
    // before the bit word is read.
    EXPECT_FALSE(ENG_fn_bTestGameMaterialBit(2, q)) << "not a flags kind";
    ENG_fn_vFreeGameMaterial(q);
}

}  // namespace
}  // namespace kova_test
