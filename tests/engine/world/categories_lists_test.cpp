// Per-frame category lists and visible lists of the world. The lists read
// only the tables' entry copies, so most cases use entries whose object
// pointers are plain addresses.
#include "engine/world/gao_object.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_containers.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_delegate.h"
#include "trov/core/trov_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova_test {
namespace {

constexpr u32 kAI = GAO_C_ulAI;
constexpr u32 kRunsAlone = 1u << 24;  // flag byte 3 bit 0 in the packed word

u32 Bit(u32 n)
{
    return 1u << n;
}

struct MaskCase {
    const char* m_szName;
    u32 m_ulIdentity;
    u32 m_ulFlagWord;
    bool m_bExclusive;
    u32 m_ulMask;
};

TEST(CategoryMask, EachTestReadsTheEntryCopies)
{
    // Bit n of the expected mask stands for category n, and an identity with several kinds sets
    // several bits. Dynamics give bit 0, plus bit 1 unless one of the two state flags holds the
    // update back. AI goes to bit 8 or, with GAO_C_uwStateAI, to bit 9, never both; exclusive mode
    // drops it unless the runs-alone flag is set.
    const MaskCase aCases[] = {
        {"dynamics", GAO_C_ulDynamics, 0, false, Bit(0) | Bit(1)},
        {"dynamics never active", GAO_C_ulDynamics, GAO_C_uwStateNeverActive, false, Bit(0)},
        {"dynamics without update", GAO_C_ulDynamics, GAO_C_uwState4000, false, Bit(0)},
        {"light", GAO_C_ulLight, 0, false, Bit(2)},
        {"sequence", GAO_C_ulSequence, 0, false, Bit(3)},
        {"navigation", GAO_C_ulNavigation, 0, false, Bit(4)},
        {"deflector", GAO_C_ulDeflector, 0, false, Bit(5)},
        {"actor", GAO_C_ulActor, 0, false, Bit(6)},
        {"sound", GAO_C_ulSound, 0, false, Bit(7)},
        {"AI", kAI, 0, false, Bit(8)},
        {"AI second slice", kAI, GAO_C_uwStateAI, false, Bit(9)},
        {"AI held by exclusive mode", kAI, 0, true, 0},
        {"AI running alone", kAI, kRunsAlone, true, Bit(8)},
        {"AI second slice running alone", kAI, kRunsAlone | GAO_C_uwStateAI, true, Bit(9)},
        {"several", GAO_C_ulActor | GAO_C_ulSound | kAI, 0, false, Bit(6) | Bit(7) | Bit(8)},
        {"none", GAO_C_ulVisual | GAO_C_ulPlacement, 0, false, 0},
    };
    for (const MaskCase& c : aCases)
        EXPECT_EQ(GAO_fn_ulCategoryMask(c.m_ulIdentity, c.m_ulFlagWord, c.m_bExclusive), c.m_ulMask) << c.m_szName;
}

class CategoryListsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pWorld = WOR_fn_pstCreateWorld(0);
        ASSERT_NE(m_pWorld, nullptr);
        // Sized once up front, because a later resize could move the cells and change the
        // addresses that stand for objects. Index 5000 is used as a marker, so 6000 cells are
        // enough.
        m_aTokens.resize(6000);
    }
    void TearDown() override
    {
        // The entries name no real objects: nothing to release.
        WOR_fn_vFreeSlotTable(&m_pWorld->mo_ActiveGameObjectTable);
        WOR_fn_vFreeSlotTable(&m_pWorld->m_stVisibleTable);
        WOR_fn_vDestroyWorld(m_pWorld);
    }
    // Gives a distinct address per index. There is no game object behind it, so it may be compared
    // and stored but not read through.
    GAO_st_GameObject* Token(u32 i) { return reinterpret_cast<GAO_st_GameObject*>(&m_aTokens[i]); }
    // Returns the slot index, which a test needs to free the entry later.
    u32 Active(u32 i, u32 ulIdentity, u32 ulFlagWord = 0)
    {
        return static_cast<u32>(
            WOR_fn_lObjectSlotAdd(&m_pWorld->mo_ActiveGameObjectTable, Token(i), ulIdentity, ulFlagWord, 0));
    }
    // Copies one category's part out of the shared pointer array using its offset and count, so
    // comparing the result checks order as well as content.
    std::vector<GAO_st_GameObject*> Slice(const WOR_st_ObjectArray& a, u32 n)
    {
        auto** pp = reinterpret_cast<GAO_st_GameObject**>(a.m_ppObjects + a.m_aulOffsets[n]);
        return {pp, pp + a.m_aulCounts[n]};
    }

    WOR_st_World* m_pWorld = nullptr;
    std::vector<u64> m_aTokens;
};

TEST_F(CategoryListsTest, SlicesKeepTableOrderAndSkipFreeEntries)
{
    Active(0, GAO_C_ulActor);
    Active(1, GAO_C_ulDynamics | GAO_C_ulActor);
    const u32 ulFreed = Active(2, GAO_C_ulActor);
    Active(3, GAO_C_ulDynamics, GAO_C_uwStateNeverActive);
    Active(4, GAO_C_ulActor | GAO_C_ulSound);
    WOR_fn_vFreeTableSlot(&m_pWorld->mo_ActiveGameObjectTable, ulFreed);

    // Does the counting and the slice fills in one call; the next test runs these steps
    // separately.
    GAO_fn_vRunObjectTableWork(m_pWorld);
    const WOR_st_ObjectArray& a = m_pWorld->m_stCategoryArray;
    using V = std::vector<GAO_st_GameObject*>;
    // Token 3 is never active, so it is listed among the dynamics but missing from the update
    // slice.
    EXPECT_EQ(Slice(a, GAO_C_eCategoryDyna), (V{Token(1), Token(3)}));
    EXPECT_EQ(Slice(a, GAO_C_eCategoryDynaUpdate), (V{Token(1)}));
    EXPECT_EQ(Slice(a, GAO_C_eCategoryAnim), (V{Token(0), Token(1), Token(4)}));
    EXPECT_EQ(Slice(a, GAO_C_eCategorySound), (V{Token(4)}));
    // Empty categories: no room, offset equal to the next one's.
    EXPECT_EQ(a.m_aulCounts[GAO_C_eCategoryLight], 0u);
    EXPECT_EQ(a.m_aulOffsets[GAO_C_eCategoryLight], a.m_aulOffsets[GAO_C_eCategorySeqObj]);
    // Two dynamics and one updated dynamic come before the actors, so their slice starts at 3.
    // Three actors and one sound bring the total to 7, which the offsets past the last category
    // repeat.
    EXPECT_EQ(a.m_aulOffsets[GAO_C_eCategoryAnim], 3u);
    for (u32 n = GAO_C_eCategoryCount; n < 32; ++n)
        EXPECT_EQ(a.m_aulOffsets[n], 7u) << n;
    EXPECT_EQ(GAO_fn_pFillCategorySlice(GAO_C_eCategoryLight, m_pWorld), nullptr);
    EXPECT_EQ(WOR_fn_pSlots<WOR_st_ObjectSlot>(&m_pWorld->mo_ActiveGameObjectTable)[ulFreed].m_ulWord, 0u);
}

// The fills are frame tasks of their own: an entry freed after the counting
// pass must not leave last frame's pointer at the end of its slice.
TEST_F(CategoryListsTest, EntryFreedAfterCountingShortensItsSlices)
{
    Active(0, GAO_C_ulActor);
    const u32 ulFreed = Active(1, GAO_C_ulActor);
    // Only counts and offsets are set here; the pointers are written by the fill below.
    GAO_fn_vUpdateGameObjectTable(m_pWorld);
    WOR_st_ObjectArray& a = m_pWorld->m_stCategoryArray;
    ASSERT_EQ(a.m_aulCounts[GAO_C_eCategoryAnim], 2u);
    // Token 5000 is in no table entry, so finding it in a slice would mean that a stale pointer
    // was exposed.
    for (u32 i = 0; i < a.m_ulCapacity; ++i)
        a.m_ppObjects[i] = Token(5000);  // last frame's objects
    WOR_fn_vFreeTableSlot(&m_pWorld->mo_ActiveGameObjectTable, ulFreed);

    // The count was 2 but only one live entry is left, so the fill must lower the count to 1 as
    // well as write the pointer.
    GAO_fn_pFillCategorySlice(GAO_C_eCategoryAnim, m_pWorld);
    EXPECT_EQ(Slice(a, GAO_C_eCategoryAnim), std::vector<GAO_st_GameObject*>{Token(0)});
}

TEST_F(CategoryListsTest, ExclusiveModeKeepsOnlyRunningAIObjects)
{
    // The first object lacks the runs-alone flag and must vanish from both slices; the other two
    // differ only in the state bit that picks the slice.
    Active(0, kAI);
    Active(1, kAI, kRunsAlone);
    Active(2, kAI, kRunsAlone | GAO_C_uwStateAI);
    m_pWorld->m_ucExclusiveAIMode = 1;
    GAO_fn_vRunObjectTableWork(m_pWorld);
    const WOR_st_ObjectArray& a = m_pWorld->m_stCategoryArray;
    EXPECT_EQ(Slice(a, GAO_C_eCategoryAI), std::vector<GAO_st_GameObject*>{Token(1)});
    EXPECT_EQ(Slice(a, GAO_C_eCategoryAI2), std::vector<GAO_st_GameObject*>{Token(2)});
}

// Object counts in several categories can pass the array: slices are cut at
// its end and nothing is written past it.
TEST_F(CategoryListsTest, SlicesAreCutAtTheArrayCapacity)
{
    // Five kinds take six places per object, because dynamics count in two categories. With 1000
    // objects that asks for 6000 places.
    const u32 ulAll = GAO_C_ulDynamics | GAO_C_ulLight | GAO_C_ulSequence | GAO_C_ulActor | GAO_C_ulSound;
    for (u32 i = 0; i < 1000; ++i)
        Active(i, ulAll);
    GAO_fn_vRunObjectTableWork(m_pWorld);
    const WOR_st_ObjectArray& a = m_pWorld->m_stCategoryArray;
    u32 ulTotal = 0;
    for (u32 n = 0; n < GAO_C_eCategoryCount; ++n)
        ulTotal += a.m_aulCounts[n];
    EXPECT_EQ(ulTotal, WOR_C_ulObjectArrayCapacity);
    // The slices before it use 4000 of the 4096 places, leaving 96 here and none for sound, whose
    // fill then answers null.
    EXPECT_EQ(a.m_aulCounts[GAO_C_eCategoryAnim], 96u);  // four full slices of 1000 before it
    EXPECT_EQ(a.m_aulCounts[GAO_C_eCategorySound], 0u);
    EXPECT_EQ(GAO_fn_pFillCategorySlice(GAO_C_eCategorySound, m_pWorld), nullptr);
    EXPECT_EQ(a.m_aulOffsets[31], WOR_C_ulObjectArrayCapacity);
}

std::vector<std::string>& Warnings()
{
    // The sink is a plain function with no object to write to, so the messages are kept in a
    // static that outlives a test and has to be cleared before use.
    static std::vector<std::string> s;
    return s;
}
void OnLog(u32 level, const char* text)
{
    // The level is tested as a bit mask, so a message counts as a warning even if other level bits
    // are set with it.
    if (level & Trov::LogWarning)
        Warnings().push_back(text);
}

// The cut is told once while it lasts, and again after a frame without one.
TEST_F(CategoryListsTest, ACutIsToldOnceWhileItLasts)
{
    // A frame that fits first: whatever an earlier world was told is over.
    GAO_fn_vRunObjectTableWork(m_pWorld);
    Warnings().clear();
    ASSERT_TRUE(Trov::AddLogSink(Trov::Delegate::FromFunction(&OnLog)));
    const u32 ulAll = GAO_C_ulDynamics | GAO_C_ulLight | GAO_C_ulSequence | GAO_C_ulActor | GAO_C_ulSound;
    // The slots are remembered so that the entries can be freed later to produce a frame that
    // fits.
    std::vector<u32> aulSlots;
    for (u32 i = 0; i < 1000; ++i)
        aulSlots.push_back(Active(i, ulAll));
    GAO_fn_vRunObjectTableWork(m_pWorld);
    // The second frame has the same cut and must add no message.
    GAO_fn_vRunObjectTableWork(m_pWorld);
    ASSERT_EQ(Warnings().size(), 1u);
    // 6000 places asked for less the 4096 available leaves 1904.
    EXPECT_NE(Warnings()[0].find("category lists hold at most 4096 objects; 1904 left out this frame"), std::string::npos)
        << Warnings()[0];
    // A frame that fits, then a cut again.
    for (u32 ulSlot : aulSlots)
        WOR_fn_vFreeTableSlot(&m_pWorld->mo_ActiveGameObjectTable, ulSlot);
    // A frame without a cut logs nothing itself but lets the next cut be told again.
    GAO_fn_vRunObjectTableWork(m_pWorld);
    EXPECT_EQ(Warnings().size(), 1u);
    for (u32 i = 0; i < 1000; ++i)
        Active(i, ulAll);
    GAO_fn_vRunObjectTableWork(m_pWorld);
    EXPECT_EQ(Warnings().size(), 2u);
    // The delegate is built afresh from the same function, so removal depends on equal delegates
    // matching, not on keeping the first one. Left in place, the sink would go on collecting in
    // later tests.
    Trov::RemoveLogSink(Trov::Delegate::FromFunction(&OnLog));
}

// Stands in for the priority lookup the sort takes as a callback, with the kind byte borrowed to
// hold the value.
u8 PriorityOf(const GAO_st_GameObject* p)
{
    return p->m_ucKind;
}

TEST(AISort, EachAISliceIsSortedByItselfHighestFirst)
{
    WOR_st_World* pWorld = WOR_fn_pstCreateWorld(0);
    ASSERT_NE(pWorld, nullptr);
    // Real objects are needed here, unlike the tokens above, because the callback reads through
    // the pointers.
    GAO_st_GameObject aObjects[5] = {};
    const u8 aucPriority[5] = {3, 200, 7, 1, 9};
    for (u32 i = 0; i < 5; ++i) {
        aObjects[i].m_ucKind = aucPriority[i];
        WOR_fn_lObjectSlotAdd(&pWorld->mo_ActiveGameObjectTable, &aObjects[i], kAI, i < 3 ? 0 : GAO_C_uwStateAI, 0);
    }
    // The order matters: counting fixes the slice offsets, the fills write the pointers there, and
    // only then is there something to sort.
    GAO_fn_vUpdateGameObjectTable(pWorld);
    GAO_fn_pFillCategorySlice(GAO_C_eCategoryAI, pWorld);
    GAO_fn_pFillCategorySlice(GAO_C_eCategoryAI2, pWorld);
    GAO_fn_vSortAISlices(pWorld, PriorityOf);
    const WOR_st_ObjectArray& a = pWorld->m_stCategoryArray;
    auto** pp = reinterpret_cast<GAO_st_GameObject**>(a.m_ppObjects);
    // Compared as unsigned bytes: 200 comes first.
    EXPECT_EQ(pp[0], &aObjects[1]);
    // Read as signed, 200 would be -56 and come last. The first slice gives 200, 7, 3 and the
    // second 9, 1; one sort over both would put 9 right after 200.
    EXPECT_EQ(pp[1], &aObjects[2]);
    EXPECT_EQ(pp[2], &aObjects[0]);
    EXPECT_EQ(pp[3], &aObjects[4]);  // slice 9 apart
    EXPECT_EQ(pp[4], &aObjects[3]);
    WOR_fn_vFreeSlotTable(&pWorld->mo_ActiveGameObjectTable);
    WOR_fn_vDestroyWorld(pWorld);
}

TEST_F(CategoryListsTest, VisibleListsComeFromTheVisualTableCopies)
{
    WOR_st_SlotTable* t = &m_pWorld->m_stVisibleTable;
    WOR_fn_lPairSlotAdd(t, Token(0), GAO_C_ulVisual);
    WOR_fn_lPairSlotAdd(t, Token(1), GAO_C_ulParticles);
    const s32 lFreed = WOR_fn_lPairSlotAdd(t, Token(2), GAO_C_ulVisual);
    // Carries two kinds, so it must show up in both the visuals and the effect lists.
    WOR_fn_lPairSlotAdd(t, Token(3), GAO_C_ulVisual | GAO_C_ulEffectList);
    WOR_fn_lPairSlotAdd(t, Token(4), GAO_C_ulEffectList);
    WOR_fn_vFreePairSlot(t, static_cast<u32>(lFreed));
    // Cleared by hand so that the 1 checked at the end can only come from the update.
    m_pWorld->m_ucVisibleTablesReady = 0;

    GAO_fn_vUpdateVisibleTables(m_pWorld);
    const WOR_st_ObjectArray& a = m_pWorld->m_stVisibleArray;
    using V = std::vector<GAO_st_GameObject*>;
    // Token 2 was freed before the update and must be skipped without disturbing the table order
    // of the others.
    EXPECT_EQ(Slice(a, GAO_C_ulVisibleVisuals), (V{Token(0), Token(3)}));
    EXPECT_EQ(Slice(a, GAO_C_ulVisibleEffectLists), (V{Token(3), Token(4)}));
    EXPECT_EQ(Slice(a, GAO_C_ulVisibleDust), (V{Token(1)}));
    EXPECT_EQ(m_pWorld->m_ucVisibleTablesReady, 1);
}

}  // namespace
}  // namespace kova_test
