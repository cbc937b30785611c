// World keys of game objects: the keyed tables, their search and sort, and
// the handing out of world indices.
#include "engine/world/eng_state.h"
#include "engine/world/wor_world.h"
#include "gao_fixture.h"

#include <algorithm>
#include <vector>

namespace kova_test {
namespace {

using KeyedTable = GaoTest;

// Counts the calls of each sort. The sorts are handed over as plain functions that cannot carry
// state, so the counters are static; they outlive a test and have to be zeroed before each run.
struct SortCalls {
    static u32& Radix()
    {
        static u32 s = 0;
        return s;
    }
    static u32& Exchange()
    {
        static u32 s = 0;
        return s;
    }
};

// Counts the call and passes it on to the real sort, so the resulting order can be checked too.
// The count comes first here, while the exchange sort takes it last.
void RecordingRadix(u32 n, void* p, u32 stride)
{
    ++SortCalls::Radix();
    ENG_fn_vRadixSortKeys(n, p, stride);
}

void RecordingExchange(void* p, u32 stride, u32 n)
{
    ++SortCalls::Exchange();
    ENG_fn_vSelectionSortKeys(p, stride, n);
}

// Gives the keys in stored order, without sorting, so a test can see where an entry lies.
std::vector<u32> KeysOf(const GAO_st_KeyedTable* t)
{
    std::vector<u32> keys;
    for (u32 i = 0; i < t->m_ulCount; ++i)
        keys.push_back(static_cast<const GAO_st_KeyIndexEntry*>(t->m_pEntries)[i].m_ulKey);
    return keys;
}

// Finds the key's position and reads the index byte there. The position is used at once, since a
// later sort, append or removal may move the entry.
u8 IndexOf(u32 key)
{
    u32 at = 0;
    EXPECT_TRUE(GAO_fn_bFindKeyedEntry(key, &at));
    return static_cast<const GAO_st_KeyIndexEntry*>(GAO_fn_pstGetKeyToIndexTable()->m_pEntries)[at].m_ucIndex;
}

TEST_F(KeyedTable, MinusOneRegisteredFirstGetsIndexZero)
{
    GAO_st_GameObject* o = New();  // assigns key -1, registering it
    EXPECT_EQ(o->m_ucWorldIndex, 0);
    EXPECT_EQ(IndexOf(0xFFFFFFFFu), 0);
    GAO_fn_vRegisterWorldKey(0x1234);
    GAO_fn_vRegisterWorldKey(0x55);
    // Indices follow the order of registration and not the size of the key: 0x1234 came second and
    // gets 1, the smaller 0x55 came third and gets 2.
    EXPECT_EQ(IndexOf(0x1234), 1);
    EXPECT_EQ(IndexOf(0x55), 2);
    GAO_fn_vRegisterWorldKey(0x1234);  // known keys are left alone
    EXPECT_EQ(GAO_fn_pstGetKeyToIndexTable()->m_ulCount, 3u);
    EXPECT_EQ(GAO_fn_pstGetKeyToIndexTable()->m_ulSorted, 1u);

    GAO_fn_vAssignKeyedIndex(o, 0x55);
    EXPECT_EQ(o->m_ucWorldIndex, 2);
    u32 key = 0;
    // The way back, from the object's index 2 to the key it was registered for.
    EXPECT_EQ(*GAO_fn_plGetWorldKey(&key, o), 0x55u);
    GAO_fn_vAssignKeyedIndex(o, 0x999);  // unknown: unchanged
    EXPECT_EQ(o->m_ucWorldIndex, 2);
}

TEST_F(KeyedTable, IndicesAreNotReusedWhileInUseAndRefusedWhenAllAreTaken)
{
    // A world index is one byte, so 256 keys use up the values 0 to 255; the last key, 0x10FF,
    // gets 255.
    for (u32 k = 0; k < 256; ++k)
        ASSERT_TRUE(GAO_fn_bRegisterWorldKey(0x1000 + k));
    EXPECT_EQ(IndexOf(0x1000), 0);
    EXPECT_EQ(IndexOf(0x10FF), 255);
    // The 257th key finds no free index instead of taking index 0 from the
    // world of key 0x1000.
    EXPECT_FALSE(GAO_fn_bRegisterWorldKey(0x2000));
    // A refused key must leave no entry behind, or it would be found with an index that belongs to
    // another world.
    EXPECT_FALSE(GAO_fn_bFindKeyedEntry(0x2000, nullptr));
    EXPECT_EQ(IndexOf(0x1000), 0);

    // A world that goes frees its index, which the next key gets.
    ASSERT_TRUE(GAO_fn_bRemoveWorldIndex(IndexOf(0x1007)));
    // The index and the key live in two tables and both entries must go. The key goes second,
    // because the index was looked up through it.
    ASSERT_TRUE(GAO_fn_bRemoveWorldKey(0x1007));
    ASSERT_TRUE(GAO_fn_bRegisterWorldKey(0x2000));
    EXPECT_EQ(IndexOf(0x2000), 7);
}

TEST_F(KeyedTable, UnknownIndexNamesNoWorld)
{
    GAO_st_GameObject* o = New();
    // Index 200 was not handed out in this test, so the lookup has no entry for it and must answer
    // with the key -1.
    o->m_ucWorldIndex = 200;
    u32 key = 0;
    EXPECT_EQ(*GAO_fn_plGetWorldKey(&key, o), 0xFFFFFFFFu);
}

TEST_F(KeyedTable, SixtyEntriesUseTheRadixSortAndFiftyNineTheExchangeSort)
{
    const GAO_st_KeySorts recording{RecordingRadix, RecordingExchange};
    GAO_fn_vSetKeySorts(&recording);
    for (u32 n : {59u, 60u}) {
        // Each round starts from empty tables, so the count at the sort is exactly n and the two
        // rounds lie on either side of the limit.
        GAO_fn_vFreeKeyedTables();
        SortCalls::Radix() = SortCalls::Exchange() = 0;
        std::vector<u32> keys;
        for (u32 i = 0; i < n; ++i) {
            // Descending, with the largest unsigned key in the middle.
            const u32 key = i == n / 2 ? 0xFFFFFFFFu : 0x80000000u - i * 977u;
            keys.push_back(key);
            GAO_st_KeyIndexEntry* e = GAO_fn_pAppendKeyedEntry();
            ASSERT_NE(e, nullptr);
            e->m_ulKey = key;
            // The byte records the place of insertion, which later shows whether it travelled with
            // its key.
            e->m_ucIndex = static_cast<u8>(i);
        }
        GAO_fn_vSortKeyedTable();
        EXPECT_EQ(SortCalls::Radix(), n == 60 ? 1u : 0u);
        EXPECT_EQ(SortCalls::Exchange(), n == 59 ? 1u : 0u);
        // The expected order is unsigned. A signed comparison would take 0xFFFFFFFF as -1 and put
        // it before the positive keys instead of last.
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(KeysOf(GAO_fn_pstGetKeyToIndexTable()), keys);
        EXPECT_EQ(KeysOf(GAO_fn_pstGetKeyToIndexTable()).back(), 0xFFFFFFFFu);
        // The index bytes moved with their keys.
        const u32 at = static_cast<u32>(n / 2);
        // The largest key was inserted at n / 2, so its byte must be 29 for 59 entries and 30 for
        // 60.
        u32 pos = 0;
        ASSERT_TRUE(GAO_fn_bFindKeyedEntry(0xFFFFFFFFu, &pos));
        EXPECT_EQ(static_cast<const GAO_st_KeyIndexEntry*>(GAO_fn_pstGetKeyToIndexTable()->m_pEntries)[pos].m_ucIndex, at);
        GAO_fn_vSortKeyedTable();  // sorted already: no sort
        EXPECT_EQ(SortCalls::Radix() + SortCalls::Exchange(), 1u);
    }
}

TEST_F(KeyedTable, BinarySearch)
{
    for (u32 key : {10u, 20u, 30u}) {
        GAO_st_KeyIndexEntry* e = GAO_fn_pAppendKeyedEntry();
        e->m_ulKey = key;
    }
    GAO_fn_vSortKeyedTable();
    struct Case {
        u32 key;
        bool found;
        u32 position;
    };
    // For a missing key the position is where it would be inserted: 25 belongs between 20 and 30,
    // at 2. For 31 it is 3, the entry count, so a position may be read only when the key was
    // found.
    for (const Case c : {Case{5, false, 0}, Case{10, true, 0}, Case{25, false, 2}, Case{30, true, 2}, Case{31, false, 3}}) {
        // The start value 99 is no valid answer here, so a position left unwritten would show.
        u32 pos = 99;
        EXPECT_EQ(GAO_fn_bBinarySearchKeyed(c.key, &pos), c.found) << c.key;
        EXPECT_EQ(pos, c.position) << c.key;
    }
    u32 pos = 99;
    EXPECT_FALSE(GAO_fn_bBinarySearchKeyed2(4, &pos));  // an empty table
    EXPECT_EQ(pos, 0u);
}

TEST_F(KeyedTable, RemovalMovesTheLastEntryAndUnsorts)
{
    for (u32 key : {1u, 2u, 3u})
        GAO_fn_vRegisterWorldKey(key);
    EXPECT_TRUE(GAO_fn_bRemoveWorldKey(1));
    EXPECT_FALSE(GAO_fn_bRemoveWorldKey(1));
    EXPECT_EQ(GAO_fn_pstGetKeyToIndexTable()->m_ulSorted, 0u);
    // The hole at entry 0 is filled with the last entry, so 1, 2, 3 becomes 3, 2. That is no
    // longer ascending, which is why the sorted mark had to be cleared.
    EXPECT_EQ(KeysOf(GAO_fn_pstGetKeyToIndexTable()), (std::vector<u32>{3, 2}));
    EXPECT_TRUE(GAO_fn_bFindKeyedEntry(2, nullptr));  // a linear search now
}

TEST_F(KeyedTable, AppendsGrowToEvenCapacities)
{
    GAO_st_KeyedTable* t = GAO_fn_pstGetIndexToKeyTable();
    GAO_fn_pAppendKeyedEntry2();
    EXPECT_EQ(t->m_ulCapacity, 2u);  // the needed count, rounded up to even
    GAO_fn_pAppendKeyedEntry2();
    GAO_fn_pAppendKeyedEntry2();
    // The second append fits into the capacity of 2; the third needs 3, which is rounded up to 4.
    EXPECT_EQ(t->m_ulCapacity, 4u);
    EXPECT_EQ(t->m_ulCount, 3u);
}

TEST_F(KeyedTable, PruningForgetsWorldsThatAreNoLongerLoaded)
{
    ENG_st_EngineState* state = ENG_fn_pstDefaultEngineState();
    ENG_fn_vSetEngineState(state);
    WOR_st_World* kept = WOR_fn_pstCreateWorld(0);
    kept->m_ulWorldKey = 0xA;
    state->m_apstWorlds[0] = kept;
    state->m_ulFinishedCount = 1;
    for (u32 key : {0xFFFFFFFFu, 0xAu, 0xBu, 0xCu})
        GAO_fn_vRegisterWorldKey(key);

    // Of the four keys, 0xB and 0xC name no loaded world and go. 0xA belongs to the finished
    // world, and -1 stays although no world here carries it.
    EXPECT_EQ(GAO_fn_lPruneWorldKeys(), 2);
    EXPECT_TRUE(GAO_fn_bFindKeyedEntry(0xFFFFFFFFu, nullptr));
    EXPECT_TRUE(GAO_fn_bFindKeyedEntry(0xA, nullptr));
    EXPECT_FALSE(GAO_fn_bFindKeyedEntry(0xB, nullptr));
    EXPECT_FALSE(GAO_fn_bFindKeyedEntry(0xC, nullptr));
    EXPECT_EQ(GAO_fn_pstGetIndexToKeyTable()->m_ulCount, 2u);
    // The freed indices come back lowest first.
    GAO_fn_vRegisterWorldKey(0xD);
    // The keys had the indices 0 to 3 in order of registration. Pruning freed 2 and 3, and the new
    // key takes the lower one.
    EXPECT_EQ(IndexOf(0xD), 2);

    ENG_fn_vReleaseEngineState(state);
    EXPECT_EQ(ENG_fn_pstGetEngineState(), nullptr);
}

// A slot outside the world list's finished and pending parts is no loaded
// world, whatever it still names.
TEST_F(KeyedTable, PruningPassesOverSlotsOutsideTheListsLiveParts)
{
    ENG_st_EngineState* state = ENG_fn_pstDefaultEngineState();
    ENG_fn_vSetEngineState(state);
    WOR_st_World* finished = WOR_fn_pstCreateWorld(0);
    WOR_st_World* pending = WOR_fn_pstCreateWorld(0);
    WOR_st_World* outside = WOR_fn_pstCreateWorld(0);
    finished->m_ulWorldKey = 0xA;
    pending->m_ulWorldKey = 0xB;
    outside->m_ulWorldKey = 0xC;
    state->m_apstWorlds[0] = finished;
    state->m_ulFinishedCount = 1;
    // The list is filled from both ends: finished worlds count up from slot 0, and the pending
    // part begins at m_ulPendingStart, here the last slot. Slot 5 lies in neither.
    state->m_apstWorlds[ENG_C_ulWorldListSlots - 1] = pending;
    state->m_ulPendingStart = ENG_C_ulWorldListSlots - 1;
    state->m_apstWorlds[5] = outside;
    for (u32 key : {0xAu, 0xBu, 0xCu})
        GAO_fn_vRegisterWorldKey(key);

    EXPECT_EQ(GAO_fn_lPruneWorldKeys(), 1);
    EXPECT_TRUE(GAO_fn_bFindKeyedEntry(0xA, nullptr));
    EXPECT_TRUE(GAO_fn_bFindKeyedEntry(0xB, nullptr));
    EXPECT_FALSE(GAO_fn_bFindKeyedEntry(0xC, nullptr));

    // The slot is cleared before its world is destroyed, so the state does not name a dead world
    // when it is released.
    state->m_apstWorlds[5] = nullptr;
    WOR_fn_vDestroyWorld(outside);
    ENG_fn_vReleaseEngineState(state);
}

TEST_F(KeyedTable, RecordSortsOfOtherStrides)
{
    // Three u32 make a stride of 12 bytes, unlike the key and index entries the tables sort.
    struct Record {
        u32 key;
        u32 a, b;
    };
    std::vector<Record> records;
    // The keys come out of order, 0, 41, 82, 22 and so on, and do not repeat, because 101 is prime
    // and there are only 80 of them. Storing i with its complement ties the two fields together.
    for (u32 i = 0; i < 80; ++i)
        records.push_back({(i * 7919u) % 101u, i, ~i});
    // Copied before the radix sort runs, so the exchange sort also starts from unsorted records.
    std::vector<Record> exchanged(records.begin(), records.begin() + 50);
    ENG_fn_vRadixSortKeys(static_cast<u32>(records.size()), records.data(), sizeof(Record));
    ENG_fn_vSelectionSortKeys(exchanged.data(), sizeof(Record), static_cast<u32>(exchanged.size()));
    for (const auto* v : {&records, &exchanged}) {
        for (size_t i = 1; i < v->size(); ++i)
            EXPECT_LE((*v)[i - 1].key, (*v)[i].key);
        for (const Record& r : *v)
            EXPECT_EQ(r.b, ~r.a);  // whole records moved
    }
}

}  // namespace
}  // namespace kova_test
