// The object sound table's entry pool and object map.
#include "engine/sound/snd_object_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "trov/core/trov_memory.h"

namespace kova_test {
namespace {

// Checks the fixed pool of sound entries and the map from objects to those entries, on a table
// created anew for each test. Entries are taken from the pool and then paired with an object, so
// the two parts can be tested apart. The map works on object addresses alone, which is why plain
// memory blocks serve as objects; they stay allocated until TearDown, after the table is gone.
class SND_ObjectTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pTable = SND_fn_pstCreateObjectSoundTable();
        ASSERT_NE(m_pTable, nullptr);
    }
    void TearDown() override
    {
        SND_fn_vDestroyObjectSoundTable(m_pTable);
        for (void* p : m_apObjects)
            ENG_fn_vAlignedFree16(p);
    }
    // Game objects stand here only for their addresses.
    GAO_st_GameObject* NewObject()
    {
        // No block is freed during a test, so each call gives a new address. The lookup of an
        // unknown object depends on that.
        void* p = ENG_fn_pAlignedAlloc16(16);
        m_apObjects.push_back(p);
        return static_cast<GAO_st_GameObject*>(p);
    }
    // Valid only for entries of m_pTable's own pool, as it subtracts pointers within that array.
    u32 Index(const SND_st_ObjectSoundInfo* p) const { return static_cast<u32>(p - m_pTable->m_pstPool); }

    SND_st_ObjectSoundTable* m_pTable = nullptr;
    std::vector<void*> m_apObjects;
};

// Entries come out in index order, and after frees the lowest free index comes first, whatever the
// order of freeing: 200, 7 and 90 go back, and 7, 90 and 200 come out.
TEST_F(SND_ObjectTable, EntriesComeLowestFreedFirstAndStopAt256)
{
    std::vector<SND_st_ObjectSoundInfo*> apTaken;
    for (u32 i = 0; i < SND_C_ulSoundInfoPool; ++i) {
        SND_st_ObjectSoundInfo* p = SND_fn_pstNewSoundInfo(m_pTable);
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(Index(p), i);
        EXPECT_EQ(p->m_ulInUse, 1u);
        apTaken.push_back(p);
    }
    EXPECT_EQ(SND_fn_pstNewSoundInfo(m_pTable), nullptr) << "the pool is full";

    // Leaves a mark in an entry about to be freed, so that the zero fill shows when 200 is taken
    // again.
    apTaken[200]->m_ucSurface = 9;
    for (u32 i : {200u, 7u, 90u})
        SND_fn_vFreeSoundInfo(m_pTable, apTaken[i]);
    SND_fn_vFreeSoundInfo(m_pTable, apTaken[7]);  // twice: the second does nothing
    // Four calls free three entries, so the count is 256 - 3 = 253. Counting entry 7 twice would
    // give 252.
    EXPECT_EQ(m_pTable->m_ulPoolInUse, SND_C_ulSoundInfoPool - 3);
    for (u32 ulExpected : {7u, 90u, 200u}) {
        SND_st_ObjectSoundInfo* p = SND_fn_pstNewSoundInfo(m_pTable);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Index(p), ulExpected);
        EXPECT_EQ(p->m_ucSurface, 0) << "taken entries are zero-filled";
    }
    EXPECT_EQ(SND_fn_pstNewSoundInfo(m_pTable), nullptr);
}

TEST_F(SND_ObjectTable, TheMapFindsObjectsBeforeAndAfterItsSort)
{
    // Above 59 pairs the sort is the radix sort; a few pairs take the small one.
    for (u32 ulCount : {5u, 100u}) {
        // A separate table for each count starts with an empty map, so the 100 pairs are not mixed
        // with the 5 before them.
        SND_st_ObjectSoundTable* t = SND_fn_pstCreateObjectSoundTable();
        ASSERT_NE(t, nullptr);
        std::vector<GAO_st_GameObject*> apObjects;
        std::vector<SND_st_ObjectSoundInfo*> apInfos;
        for (u32 i = 0; i < ulCount; ++i) {
            apObjects.push_back(NewObject());
            apInfos.push_back(SND_fn_pstNewSoundInfo(t));
            ASSERT_TRUE(SND_fn_bAddObjectSoundPair(t, apObjects[i], apInfos[i]));
        }
        EXPECT_FALSE(t->m_bMapSorted);
        EXPECT_EQ(SND_fn_pstFindObjectSoundInfo(t, apObjects[ulCount - 1]), apInfos[ulCount - 1]);
        SND_fn_vSortObjectSoundMap(t);
        ASSERT_TRUE(t->m_bMapSorted);
        const auto* pPairs = ENG_fn_pArrayData<SND_st_ObjectSoundPair>(&t->m_stMap);
        // Strictly ascending addresses also rule out the same object appearing twice.
        for (u32 i = 1; i < ulCount; ++i)
            EXPECT_LT(pPairs[i - 1].m_pstObject, pPairs[i].m_pstObject);
        // The sort has to move each entry along with its object; ordered addresses alone would not
        // show that.
        for (u32 i = 0; i < ulCount; ++i)
            EXPECT_EQ(SND_fn_pstFindObjectSoundInfo(t, apObjects[i]), apInfos[i]) << ulCount << " " << i;
        EXPECT_EQ(SND_fn_pstFindObjectSoundInfo(t, NewObject()), nullptr);

        // A removal leaves the map unsorted, and the others still found.
        SND_fn_vRemoveObjectSoundPair(t, apObjects[0]);
        EXPECT_EQ(t->m_stMap.m_ulCount, ulCount - 1);
        EXPECT_EQ(SND_fn_pstFindObjectSoundInfo(t, apObjects[0]), nullptr);
        EXPECT_EQ(SND_fn_pstFindObjectSoundInfo(t, apObjects[1]), apInfos[1]);
        // Destroying returns the entries still in the map.
        SND_fn_vFreeSoundInfo(t, apInfos[0]);
        // The first entry left the map with the removal and was therefore freed by hand. The
        // remaining 4 or 99 are returned here.
        SND_fn_vDestroyObjectSoundTable(t);
    }
}

TEST_F(SND_ObjectTable, AResetDropsTheTrackedRecordsAndKeyedPositions)
{
    m_pTable->m_ulTrackedCount = 2;
    // A nonzero id shows that the reset clears the records themselves and not just their count.
    m_pTable->m_astTracked[1].m_lId = 4;
    const SND_st_KeyedPosition stKeyed = {3, {1.0f, 2.0f, 3.0f}};
    ASSERT_NE(ENG_fn_pArrayPush(&m_pTable->m_stKeyedPositions, sizeof stKeyed, &stKeyed), nullptr);
    GAO_st_GameObject* o = NewObject();
    SND_st_ObjectSoundInfo* pInfo = SND_fn_pstNewSoundInfo(m_pTable);
    ASSERT_TRUE(SND_fn_bAddObjectSoundPair(m_pTable, o, pInfo));

    SND_fn_vResetObjectSoundTable(m_pTable);
    EXPECT_EQ(m_pTable->m_ulTrackedCount, 0u);
    EXPECT_EQ(m_pTable->m_astTracked[1].m_lId, 0);
    EXPECT_EQ(m_pTable->m_stKeyedPositions.m_ulCount, 0u);
    EXPECT_EQ(SND_fn_pstFindObjectSoundInfo(m_pTable, o), pInfo) << "the sounding objects stay";
}

}  // namespace
}  // namespace kova_test
