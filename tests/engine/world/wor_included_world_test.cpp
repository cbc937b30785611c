// Included-world object lists (15435) and the world key list (22252): the two
// stored forms of the key list and its queries, and lists whose objects come
// and go with the set of loaded worlds, read from archives that the world
// writer makes.
#include "engine/foundation/loa_loader.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_bank.h"
#include "engine/world/wor_shader_groups.h"
#include "engine/world/wor_world.h"
#include "tests/engine/foundation/restypes_fixture.h"
#include "tools/lib/world_writer.h"

#include <memory>
#include <vector>

using namespace KovaTools;

namespace kova_test {
namespace {

// Checks how an included-world list loads its objects according to the loaded worlds, and how the
// key list that numbers those worlds is read and queried. A world's position in the key list gives
// its bit, and an object is loaded when its 64-bit mask shares a bit with a loaded world. Tests
// build an archive with the world writer, open it and load entries by key. LoadWorlds puts the key
// list and blank worlds into the engine state and may be called again to change the set;
// DropKeyList undoes it. After a refresh, or a release that leaves holders, pending loads are
// waited for before the slots are checked.
constexpr BIG_Key kList = 0x100, kKeys = 0x200, kFirstObject = 0x1000;
constexpr BIG_Key kWorldA = 0x300, kWorldB = 0x301, kBlob = 0x400;
constexpr u16 kTypeBlob = 3001;

class IncludedWorldTest : public ResTypesTest {
protected:
    void SetUp() override
    {
        ResTypesTest::SetUp();
        ENG_fn_vInitGameObjectStore();
        ENG_fn_vInitEngineState();
        LOA_fn_lRegisterType(&Blobs::Load, kTypeBlob);
        m_State = ENG_fn_pstDefaultEngineState();
        ENG_fn_vSetEngineState(m_State);
    }
    void TearDown() override
    {
        // The state is detached before its memory is freed, so the engine is not left with a
        // pointer to it while the store and the base fixture shut down.
        ENG_fn_vSetEngineState(nullptr);
        ENG_fn_vAlignedFree16(m_State);
        ENG_fn_vCloseGameObjectStore();
        ResTypesTest::TearDown();
    }

    // An archive with the lists, `objects` game objects from kFirstObject, the
    // two worlds' keys (blobs) and a key list naming A then B.
    bool Open(BigFileWriter& w, unsigned objects)
    {
        for (unsigned i = 0; i < objects; ++i)
            w.Add(kFirstObject + i, kTypeGameObject, MakeGameObject({}));
        // The content of these blobs plays no part; their keys only have to exist in the archive,
        // so that LoadWorlds can attach a world to them.
        w.Add(kWorldA, kTypeBlob, MakeEntry(Bytes(4, 0)));
        w.Add(kWorldB, kTypeBlob, MakeEntry(Bytes(4, 0)));
        w.Add(kKeys, kTypeKeyList, MakeKeyList({kWorldA, kWorldB}));
        return OpenMain(w);
    }
    // The key list in the engine state, and the worlds of `keys` loaded.
    void LoadWorlds(std::vector<BIG_Key> keys)
    {
        // The key list is loaded once and kept over later calls, which matches the single release
        // in DropKeyList.
        if (!m_State->m_pstKeyList)
            m_State->m_pstKeyList = static_cast<ENG_st_KeyList*>(Load(kKeys, 1));
        m_Worlds.clear();
        // The count restarts, so only the worlds of this call are listed as finished.
        m_State->m_ulFinishedCount = 0;
        for (BIG_Key key : keys) {
            m_Worlds.push_back(std::make_unique<WOR_st_World>());
            // The blank world becomes the loaded object of its key, which links the world's
            // address to an entry of the key list.
            BIG_fn_bSetLoadedObject(BIG_fn_lKeyToIndex(key), m_Worlds.back().get());
            m_State->m_apstWorlds[m_State->m_ulFinishedCount++] = m_Worlds.back().get();
        }
    }
    void DropKeyList()
    {
        ENG_fn_vReleaseKeyList(m_State->m_pstKeyList);
        m_State->m_pstKeyList = nullptr;
        // The worlds are forgotten while their addresses are still valid; clearing the vector then
        // destroys them.
        for (auto& world : m_Worlds)
            BIG_fn_bForgetObject(world.get());
        m_Worlds.clear();
    }
    // With the default addRef, a call takes one reference and needs one
    // WOR_fn_vReleaseIncludedWorld in return.
    WOR_st_Bank* LoadList(BIG_Key key, u8 addRef = 1) { return static_cast<WOR_st_Bank*>(Load(key, addRef)); }

    ENG_st_EngineState* m_State = nullptr;
    std::vector<std::unique_ptr<WOR_st_World>> m_Worlds;
};

// Bits follow the order of the key list made in Open: A is entry 0, so 1 << 0, and B is entry 1,
// so 1 << 1.
constexpr u64 kA = 1, kB = 2;

TEST_F(IncludedWorldTest, KeyListReadsReferencesOrSixtyFourStreamKeys)
{
    // Seventy keys are more than the 64 entries of a list, so both stored forms have to stop at
    // the end of the array.
    std::vector<u32> many;
    for (u32 i = 0; i < 70; ++i)
        many.push_back(0x5000 + i);
    BigFileWriter w;
    w.Add(kKeys, kTypeKeyList, MakeKeyList({kWorldA, kWorldB}));
    w.Add(kKeys + 1, kTypeKeyList, MakeKeyListStream(many));
    // A stream of 64 keys takes 64 * 4 = 256 bytes.
    w.Add(kKeys + 2, kTypeKeyList, MakeEntry(Bytes(255, 1)));  // one byte short of 64 keys
    w.Add(kKeys + 3, kTypeKeyList, MakeKeyList(many));
    ASSERT_TRUE(OpenMain(w));

    auto* refs = static_cast<ENG_st_KeyList*>(Load(kKeys, 1));
    ASSERT_NE(refs, nullptr);
    EXPECT_EQ(refs->m_aulKeys[1], kWorldB);
    EXPECT_EQ(refs->m_aulKeys[2], 0xFFFFFFFFu) << "entries not read stay empty";
    EXPECT_EQ(refs->m_aulKeys[63], 0xFFFFFFFFu);
    ENG_fn_vReleaseKeyList(refs);
    // One key holds the stream form and the other the reference form; both must give the same
    // first 64 keys, with 0x503F last.
    for (BIG_Key key : {kKeys + 1, kKeys + 3}) {
        SCOPED_TRACE(key);
        auto* list = static_cast<ENG_st_KeyList*>(Load(key, 1));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->m_aulKeys[0], 0x5000u);
        EXPECT_EQ(list->m_aulKeys[63], 0x5000u + 63);
        ENG_fn_vReleaseKeyList(list);
    }
    EXPECT_EQ(Load(kKeys + 2, 1), nullptr);
    EXPECT_FALSE(Errors().empty());
}

TEST_F(IncludedWorldTest, KeyListBitsAndEntryStates)
{
    BigFileWriter w;
    w.Add(kWorldA, kTypeBlob, MakeEntry(Bytes(4, 0)));
    w.Add(kWorldB, kTypeBlob, MakeEntry(Bytes(4, 0)));
    ASSERT_TRUE(OpenMain(w));
    // The key of B stands in an extra pack.
    BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
    // Only the position of B's key is changed, which is what turns its entry state from 1 into 2
    // below.
    km->m_pstKeys[BIG_fn_lKeyToIndex(kWorldB)].m_ulPosition = 0xFD000003;

    ENG_st_KeyList list{};
    for (u32& key : list.m_aulKeys)
        key = 0xFFFFFFFF;
    list.m_aulKeys[0] = kWorldA;
    list.m_aulKeys[1] = kWorldB;
    list.m_aulKeys[2] = kWorldA;  // present twice: the first entry counts
    list.m_aulKeys[3] = 0x999;    // unknown to the key table
    list.m_uwCount = 64;
    struct BitsCase {
        BIG_Key key;
        u64 bits;
    };
    // A gives 1 and not 5, although it also stands in entry 2. A key that is not listed gives all
    // 64 bits, and so does the empty key, even though it equals the unused entries.
    for (BitsCase c : {BitsCase{kWorldA, kA}, {kWorldB, kB}, {0x777, ~u64(0)}, {0xFFFFFFFF, ~u64(0)}}) {
        u64 bits = 0;
        WOR_fn_vGetKeyListBits(&bits, &list, c.key);
        EXPECT_EQ(bits, c.bits) << std::hex << c.key;
    }
    struct StateCase {
        u32 entry;
        s32 state;
    };
    // Entry 3 holds an unknown key and entry 4 the empty key; 64 is the first index past the
    // array. All of these give 0, the same as a null list.
    for (StateCase c : {StateCase{0, 1}, {1, 2}, {3, 0}, {4, 0}, {64, 0}, {1000, 0}})
        EXPECT_EQ(WOR_fn_lGetKeyListEntryState(c.entry, &list), c.state) << c.entry;
    EXPECT_EQ(WOR_fn_lGetKeyListEntryState(0, nullptr), 0);
}

TEST_F(IncludedWorldTest, WithoutKeyListEveryObjectLoadsButAMaskOfZero)
{
    BigFileWriter w;
    // No key list is in the engine state here, so any mask other than 0 lets its object load. The
    // last two entries have a good mask but no usable key: one is empty, the other names a blob.
    w.Add(kList, kTypeBank,
          MakeIncludedWorld({7, {{kA, kFirstObject}, {u64(1) << 63, kFirstObject + 1}, {0, kFirstObject + 2},
                                 {kA, 0xFFFFFFFF}, {kA, kBlob}}}));
    w.Add(kBlob, kTypeBlob, MakeEntry(Bytes(4, 0)));
    ASSERT_TRUE(Open(w, 3));
    WOR_st_Bank* list = LoadList(kList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->m_uwRefCount, 1);
    EXPECT_EQ(list->m_uwFlags, 7);
    ASSERT_EQ(list->m_uwCount, 5);
    const WOR_st_IncludedObject* o = list->m_pstObjects;
    EXPECT_EQ(o[0].m_pstObject, ObjectOf(kFirstObject));
    EXPECT_NE(o[0].m_pstObject, nullptr);
    EXPECT_NE(o[1].m_pstObject, nullptr) << "the high word counts too";
    EXPECT_EQ(o[2].m_pstObject, nullptr) << "a mask of 0 never loads";
    EXPECT_EQ(o[2].m_ulKey, kFirstObject + 2) << "but its key is kept";
    EXPECT_EQ(o[3].m_pstObject, nullptr);
    EXPECT_EQ(o[4].m_pstObject, nullptr) << "a key of another type fills no slot";
    // The mask is kept as two 32-bit words with the low one first, so bit 63 becomes bit 31 of
    // word 1.
    EXPECT_EQ(o[1].m_aulMask[1], 0x80000000u);
    WOR_fn_vReleaseIncludedWorld(list);
    EXPECT_EQ(ObjectOf(kList), nullptr);
    EXPECT_EQ(ObjectOf(kFirstObject), nullptr) << "its objects went with it";
}

TEST_F(IncludedWorldTest, ObjectsFollowTheLoadedWorldsAndAReleaseRefilters)
{
    BigFileWriter w;
    w.Add(kList, kTypeBank, MakeIncludedWorld({0, {{kA, kFirstObject}, {kB, kFirstObject + 1}, {kA | kB, kFirstObject + 2}}}));
    ASSERT_TRUE(Open(w, 3));
    // The worlds have to be in place before the list is loaded, because the filter already runs
    // during the load.
    LoadWorlds({kWorldA, kWorldB});
    WOR_st_Bank* list = LoadList(kList);
    ASSERT_NE(list, nullptr);
    // Loading the same key again returns the same list and only raises its count.
    ASSERT_EQ(LoadList(kList), list);
    EXPECT_EQ(list->m_uwRefCount, 2);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_NE(list->m_pstObjects[i].m_pstObject, nullptr) << i;

    LoadWorlds({kWorldA});
    WOR_fn_vReleaseIncludedWorld(list);  // one of two: the list stays and re-filters
    LOA_fn_vWaitForAllLoads();
    EXPECT_EQ(list->m_uwRefCount, 1);
    EXPECT_NE(list->m_pstObjects[0].m_pstObject, nullptr);
    EXPECT_EQ(list->m_pstObjects[1].m_pstObject, nullptr);
    EXPECT_EQ(ObjectOf(kFirstObject + 1), nullptr) << "released";
    EXPECT_NE(list->m_pstObjects[2].m_pstObject, nullptr);

    LoadWorlds({kWorldB});
    // A refresh filters again without changing the count. With B alone, the first object's mask
    // gives 1 & 2 = 0 and it is dropped, the second gives 2 & 2 and returns, and the third gives 3
    // & 2 and stays.
    WOR_fn_vRefreshIncludedWorld(list);
    LOA_fn_vWaitForAllLoads();
    EXPECT_EQ(list->m_pstObjects[0].m_pstObject, nullptr);
    EXPECT_NE(list->m_pstObjects[1].m_pstObject, nullptr) << "loaded again";
    EXPECT_NE(list->m_pstObjects[2].m_pstObject, nullptr);
    WOR_fn_vReleaseIncludedWorld(list);
    EXPECT_EQ(ObjectOf(kList), nullptr);
    DropKeyList();
}

TEST_F(IncludedWorldTest, AListOfTwoHundredObjectsLoadsAndFilters)
{
    IncludedWorld big;
    // Odd entries belong to B and even ones to A, so with only B loaded exactly 100 of the 200
    // slots are filled.
    for (u32 i = 0; i < 200; ++i)
        big.objects.push_back({i % 2 ? kB : kA, kFirstObject + i});
    BigFileWriter w;
    w.Add(kList, kTypeBank, MakeIncludedWorld(big));
    ASSERT_TRUE(Open(w, 200));
    LoadWorlds({kWorldB});
    WOR_st_Bank* list = LoadList(kList);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->m_uwCount, 200);
    for (u32 i = 0; i < 200; ++i) {
        EXPECT_EQ(list->m_pstObjects[i].m_ulKey, kFirstObject + i);
        EXPECT_EQ(list->m_pstObjects[i].m_pstObject != nullptr, i % 2 == 1) << i;
    }
    WOR_fn_vReleaseIncludedWorld(list);
    DropKeyList();
}

TEST_F(IncludedWorldTest, ShortListsAreRefusedWhole)
{
    Bytes fewerBytes = MakeIncludedWorld({0, {{kA, kFirstObject}, {kA, kFirstObject + 1}}});
    // Removing the last byte cuts into the second object, while the first is still complete.
    fewerBytes.erase(fewerBytes.end() - 1, fewerBytes.end());
    ByteWriter twoObjects;
    // The stream holds the count 2, the flags 0 and a low and high mask word for each object. The
    // keys come from the references, and only one is given for two objects.
    twoObjects.U16(2).U16(0).U32(1).U32(0).U32(1).U32(0);
    EntryOptions oneReference;
    oneReference.references = {kFirstObject};
    BigFileWriter w;
    w.Add(kList, kTypeBank, fewerBytes);
    w.Add(kList + 1, kTypeBank, MakeEntry(twoObjects.Data(), oneReference));
    // A single byte is shorter than the 16-bit count itself.
    w.Add(kList + 2, kTypeBank, MakeEntry(Bytes{1}));
    ASSERT_TRUE(Open(w, 2));
    for (BIG_Key key : {kList, kList + 1, kList + 2}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(LoadList(key), nullptr);
    }
    // The first object was complete in two of the lists, so its absence shows that the length is
    // checked before anything is loaded.
    EXPECT_EQ(ObjectOf(kFirstObject), nullptr) << "nothing was requested";
}

}  // namespace
}  // namespace kova_test
