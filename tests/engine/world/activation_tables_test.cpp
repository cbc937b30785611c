// Activity tables of the world: the sweeps of ComputeActivation, the delete
// and box lists, state-flag changes, the exclusive AI mode and the rebuild.
#include "engine/world/wor_activation.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_queries.h"
#include "tests/engine/world/ai_deletion_standin.h"
#include "tests/engine/world/higher_records.h"
#include "tests/engine/world/objects_fixture.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kova_test {
namespace {

// The world tells the AI core of a deletion through the table the core fills
// (a stand-in here); a light object's light is the effects' record, held here
// as a plain one.
class ActivationTest : public WorldObjectsTest {
protected:
    // The AI calls are set before the world is built, and the notice counter is cleared after it,
    // so that a test counts only the notices its own steps cause.
    void SetUp() override
    {
        const WOR_st_AICalls stCalls = AICallsWithDeletionNoticeStandIn();
        WOR_fn_vSetAICalls(&stCalls);
        WorldObjectsTest::SetUp();
        g_ucDeletionNoticeStandIn = 0;
    }
    // The world goes first, while the AI calls are still set, so that a deletion during its
    // teardown still finds them.
    void TearDown() override
    {
        WorldObjectsTest::TearDown();
        WOR_fn_vSetAICalls(nullptr);
    }
    // An object of the world, in the activity group asked (display group 0).
    GAO_st_GameObject* Inserted(u8 ucGroup, u32 ulFlags = 0)
    {
        GAO_st_GameObject* p = Held(ulFlags);
        WOR_fn_vInsertGameObject(p, m_pWorld, ucGroup, 0);
        return p;
    }
    // One byte holds both groups: the activity group in the low four bits, the display group in
    // the high four. A value of 0x21 would mean activity group 1 and display group 2.
    static u8 Group(const GAO_st_GameObject* p) { return p->m_ucTableGroups & 0x0F; }
    // Reads a slot without checking the index against the table's count, so callers do that first.
    static const WOR_st_ObjectSlot& Entry(const WOR_st_SlotTable& t, u32 i)
    {
        return WOR_fn_pSlots<const WOR_st_ObjectSlot>(&t)[i];
    }
    // The object's activity entry is in the table of its group and points back.
    void ExpectInGroup(const GAO_st_GameObject* p, u8 ucGroup, const WOR_st_SlotTable& t)
    {
        EXPECT_EQ(Group(p), ucGroup);
        // Stops here if the index is outside the table, before the slot is read. In a helper the
        // assertion leaves only the helper, and the calling test runs on.
        ASSERT_LT(p->m_uwActivityIndex, t.m_ulCount);
        EXPECT_EQ(Entry(t, p->m_uwActivityIndex).m_pObject, p);
    }
    void Compute() { GAO_fn_vComputeActivation(m_pWorld); }

    HigherRecords m_stHigherRecords;
};

// An object placed in the inactive table is not left there: with nothing in its state flags
// against it, one pass moves it to the active table and sets its active flag.
TEST_F(ActivationTest, InactiveObjectIsActiveAfterOneComputeActivation)
{
    GAO_st_GameObject* p = Inserted(0);
    ASSERT_FALSE(p->m_ucActivityFlags & GAO_C_ucActive);
    const u16 uwRefs = p->m_uwRefCount;
    Compute();
    EXPECT_TRUE(p->m_ucActivityFlags & GAO_C_ucActive);
    ExpectInGroup(p, WOR_C_ucActiveGroup, m_pWorld->mo_ActiveGameObjectTable);
    EXPECT_EQ(Live(m_pWorld->mao_InactiveGameObjectTable), 0u);
    EXPECT_EQ(p->m_uwRefCount, uwRefs);  // the entry's reference moved with it
}

// The state flag is written straight into the object, past the function that would also move its
// table entry, so the sweep has to notice it. The object ends in the inactive table, not in the
// never-active one where the proper function puts it.
TEST_F(ActivationTest, DirectNeverActiveWriteParksActiveObjectInInactiveTable)
{
    GAO_st_GameObject* p = Inserted(WOR_C_ucActiveGroup);
    ASSERT_TRUE(p->m_ucActivityFlags & GAO_C_ucActive);
    p->m_uwStateFlags |= GAO_C_uwStateNeverActive;
    // The second pass proves that the result is stable: the sweep of the inactive table must not
    // activate the object again.
    for (int i = 0; i < 2; ++i) {
        Compute();
        EXPECT_FALSE(p->m_ucActivityFlags & GAO_C_ucActive);
        ExpectInGroup(p, 0, m_pWorld->mao_InactiveGameObjectTable);
        EXPECT_EQ(Live(m_pWorld->mo_ActiveGameObjectTable), 0u);
    }
}

// The hold delays a requested deletion by one sweep. The first sends the AI notice and clears the
// hold, with the object still in the active table; the second moves it to the delete list, and
// only the separate delete step takes it out of the world.
TEST_F(ActivationTest, HeldDeletionTakesTwoSweepsThenLeavesTheWorld)
{
    GAO_st_GameObject* p = Inserted(WOR_C_ucActiveGroup);
    p->m_ucActivityFlags |= GAO_C_ucDeleteRequested | GAO_C_ucDeleteHeld;
    Compute();
    EXPECT_EQ(g_ucDeletionNoticeStandIn, 1);
    EXPECT_FALSE(p->m_ucActivityFlags & GAO_C_ucDeleteHeld);
    ExpectInGroup(p, WOR_C_ucActiveGroup, m_pWorld->mo_ActiveGameObjectTable);
    EXPECT_EQ(Live(*WOR_fn_pstDeleteList(m_pWorld)), 0u);

    Compute();
    EXPECT_EQ(Live(m_pWorld->mo_ActiveGameObjectTable), 0u);
    // On the delete list the object has no activity entry any more, and its index has to say so,
    // or later code would use a slot that belongs to another object.
    EXPECT_EQ(p->m_uwActivityIndex, GAO_C_uwNoTableIndex);
    ASSERT_EQ(Live(*WOR_fn_pstDeleteList(m_pWorld)), 1u);

    GAO_fn_vDeleteQueuedObjects(m_pWorld);
    EXPECT_EQ(p->m_ucInWorldCount, 0);
    EXPECT_EQ(p->m_uwRefCount, 1);  // only the test's own reference is left
    EXPECT_EQ(WOR_fn_pstDeleteList(m_pWorld)->m_ulCount, 0u);
}

TEST_F(ActivationTest, NeverActiveTableOnlyHandlesDeletion)
{
    GAO_st_GameObject* p = Held();
    p->m_uwStateFlags |= GAO_C_uwStateNeverActive;
    // The active group is asked for, but the never-active state flag wins and the entry goes to
    // the never-active table.
    WOR_fn_vInsertGameObject(p, m_pWorld, WOR_C_ucActiveGroup, 0);
    ExpectInGroup(p, WOR_C_ucNeverActiveGroup, m_pWorld->mo_NeverActiveGameObjectTable);
    Compute();
    ExpectInGroup(p, WOR_C_ucNeverActiveGroup, m_pWorld->mo_NeverActiveGameObjectTable);
    EXPECT_FALSE(p->m_ucActivityFlags & GAO_C_ucActive);
    // No hold is set this time, so a single sweep is enough to queue the object.
    p->m_ucActivityFlags |= GAO_C_ucDeleteRequested;
    Compute();
    EXPECT_EQ(Live(*WOR_fn_pstDeleteList(m_pWorld)), 1u);
    GAO_fn_vDeleteQueuedObjects(m_pWorld);
    EXPECT_EQ(p->m_ucInWorldCount, 0);
}

// Objects 1 and 4 of six are deleted. The survivors 0, 2, 3 and 5 close up into slots 0 to 3, so
// object 5 moves from slot 5 to slot 3 and its stored index has to follow.
TEST_F(ActivationTest, FullSweepCompactsAndIndicesFollowEntries)
{
    GAO_st_GameObject* ap[6];
    for (GAO_st_GameObject*& p : ap)
        p = Inserted(WOR_C_ucActiveGroup);
    ap[1]->m_ucActivityFlags |= GAO_C_ucDeleteRequested;
    ap[4]->m_ucActivityFlags |= GAO_C_ucDeleteRequested;
    Compute();
    const WOR_st_SlotTable& t = m_pWorld->mo_ActiveGameObjectTable;
    EXPECT_EQ(t.m_ulCount, 4u);
    EXPECT_EQ(t.m_ulFreeCount, 0u);
    // Both sweep positions are back at 0, which marks a finished pass. A value left here would
    // make the next sweep go on in the middle of the table.
    EXPECT_EQ(t.m_ulWord, 0u);
    EXPECT_EQ(t.m_ulHighWater, 0u);
    for (GAO_st_GameObject* p : {ap[0], ap[2], ap[3], ap[5]})
        ExpectInGroup(p, WOR_C_ucActiveGroup, t);
    EXPECT_EQ(Entry(t, 0).m_pObject, ap[0]);
    EXPECT_EQ(Entry(t, 3).m_pObject, ap[5]);  // table order kept
    EXPECT_EQ(Live(*WOR_fn_pstDeleteList(m_pWorld)), 2u);
    GAO_fn_vDeleteQueuedObjects(m_pWorld);
    EXPECT_EQ(ap[1]->m_ucInWorldCount, 0);
    EXPECT_EQ(ap[4]->m_ucInWorldCount, 0);
}

// A time-sliced sweep: a removal behind the write position made between two
// calls stays a counted hole once the pass reaches the end.
TEST_F(ActivationTest, SlicedSweepKeepsHolesMadeBehindTheWritePosition)
{
    // The sweep is called directly on one table, with no world pass around it, so that the test
    // can change the table between two slices.
    WOR_st_SlotTable* t = &m_pWorld->mo_NeverActiveGameObjectTable;
    GAO_st_GameObject* ap[10];
    for (GAO_st_GameObject*& p : ap) {
        p = Held();
        p->m_uwStateFlags |= GAO_C_uwStateNeverActive;
        WOR_fn_vInsertGameObject(p, m_pWorld, 0, 0);
    }
    // A rule that does nothing: no entry is removed by the sweep itself, and the changes in the
    // counts come from compaction and the two slots freed by hand.
    auto noRule = [](WOR_st_ObjectSlot&, u32) {};
    WOR_fn_vSweepTable<WOR_st_ObjectSlot>(t, 20, &GAO_st_GameObject::m_uwActivityIndex, noRule);
    // 10 × 20 / 100 + 1 = 3 entries read, all live and moved down in place.
    EXPECT_EQ(t->m_ulWord, 3u);
    // The write position. It equals the read position as long as no hole has been met, and the two
    // part once a freed slot is skipped.
    EXPECT_EQ(t->m_ulHighWater, 3u);
    WOR_fn_vFreeTableSlot(t, 1);  // behind the write position
    EXPECT_EQ(t->m_ulHoleCount, 1u);
    WOR_fn_vFreeTableSlot(t, 7);  // ahead of it: squeezed out by the pass
    // The read position returns to 0 when the pass reaches the end, so a value other than 0 means
    // that slices are still to come.
    while (t->m_ulWord != 0)
        WOR_fn_vSweepTable<WOR_st_ObjectSlot>(t, 20, &GAO_st_GameObject::m_uwActivityIndex, noRule);
    // Ten entries less slot 7, which was squeezed out, make 9. Slot 1 had already been passed and
    // stays as a hole within those 9, so 8 are live. At the end of the pass the hole count moves
    // into the free count and starts again from 0.
    EXPECT_EQ(t->m_ulCount, 9u);
    EXPECT_EQ(t->m_ulFreeCount, 1u);
    EXPECT_EQ(t->m_ulHoleCount, 0u);
    for (u32 i = 0; i < t->m_ulCount; ++i) {
        // The hole has no object to look at. The entries after the squeezed slot have moved down
        // by one, the object from slot 8 to slot 7 for instance, and each must know its new index.
        if (!WOR_fn_bIsSlotFree(&Entry(*t, i))) {
            EXPECT_EQ(static_cast<GAO_st_GameObject*>(Entry(*t, i).m_pObject)->m_uwActivityIndex, i);
        }
    }
    // The two objects taken out by hand leave with the world's tables.
    ap[1]->m_uwActivityIndex = ap[7]->m_uwActivityIndex = GAO_C_uwNoTableIndex;
    GAO_fn_lRelease(ap[1], 0);
    GAO_fn_lRelease(ap[7], 0);
}

// The sweep lists the active objects that have bounds, and the box update empties the list again.
// The two have to alternate once a frame.
TEST_F(ActivationTest, BoxListHoldsActiveBoundedObjectsForOneFrame)
{
    GAO_st_GameObject* pBox = Inserted(WOR_C_ucActiveGroup, GAO_C_ulBounds);
    Inserted(WOR_C_ucActiveGroup);  // no bounds: never listed
    Compute();
    WOR_st_SlotTable* pList = WOR_fn_pstBoxList(m_pWorld);
    ASSERT_EQ(Live(*pList), 1u);
    // Slots of this list are bare object pointers, not the object slots of the activity tables, so
    // it has to be read with this type.
    EXPECT_EQ(WOR_fn_pSlots<void*>(pList)[0], pBox);
    GAO_fn_vUpdateAABoxes(m_pWorld);
    EXPECT_EQ(pList->m_ulCount, 0u);
    Compute();
    EXPECT_EQ(Live(*pList), 1u);  // rebuilt by the next frame, not accumulated
}

// The calls work as a pair: the flags are changed first, then the tables are brought into line by
// comparing the old flags with those now on the object. The old value therefore has to be saved
// before the change.
TEST_F(ActivationTest, StateFlagChangeMovesObjectBetweenActivityTables)
{
    GAO_st_GameObject* p = Inserted(WOR_C_ucActiveGroup);
    const u16 uwRefs = p->m_uwRefCount;

    u16 uwOld = p->m_uwStateFlags;
    // The old flags equal the present ones, so there is nothing to move and the result is 0.
    EXPECT_EQ(GAO_fn_lSetStateFlagsAndTables(m_pWorld, p, uwOld, false), 0);  // unchanged: nothing
    ExpectInGroup(p, WOR_C_ucActiveGroup, m_pWorld->mo_ActiveGameObjectTable);

    GAO_fn_vSetStateFlags(p, static_cast<u16>(uwOld | GAO_C_uwStateNeverActive));
    GAO_fn_lSetStateFlagsAndTables(m_pWorld, p, uwOld, false);
    EXPECT_FALSE(p->m_ucActivityFlags & GAO_C_ucActive);
    ExpectInGroup(p, WOR_C_ucNeverActiveGroup, m_pWorld->mo_NeverActiveGameObjectTable);
    EXPECT_EQ(Live(m_pWorld->mo_ActiveGameObjectTable), 0u);

    // Read afresh, since the flags changed above. With the first old value the comparison would
    // find no difference, and the object would stay in the never-active table.
    uwOld = p->m_uwStateFlags;
    GAO_fn_vSetStateFlags(p, static_cast<u16>(uwOld & ~GAO_C_uwStateNeverActive));
    GAO_fn_lSetStateFlagsAndTables(m_pWorld, p, uwOld, false);
    EXPECT_TRUE(p->m_ucActivityFlags & GAO_C_ucActive);
    ExpectInGroup(p, WOR_C_ucActiveGroup, m_pWorld->mo_ActiveGameObjectTable);
    EXPECT_EQ(Live(m_pWorld->mo_NeverActiveGameObjectTable), 0u);
    // The object has moved there and back with its one table reference, so the count is the same
    // as at the start.
    EXPECT_EQ(p->m_uwRefCount, uwRefs);
}

// Setting this flag moves the object within the call itself, with no activation pass needed.
TEST_F(ActivationTest, WantsActiveFlagActivatesAnInactiveObjectAtOnce)
{
    GAO_st_GameObject* p = Inserted(0);
    const u16 uwOld = p->m_uwStateFlags;
    GAO_fn_vSetStateFlags(p, static_cast<u16>(uwOld | GAO_C_uwState0001));
    GAO_fn_lSetStateFlagsAndTables(m_pWorld, p, uwOld, false);
    EXPECT_TRUE(p->m_ucActivityFlags & GAO_C_ucActive);
    ExpectInGroup(p, WOR_C_ucActiveGroup, m_pWorld->mo_ActiveGameObjectTable);
    EXPECT_EQ(Live(m_pWorld->mao_InactiveGameObjectTable), 0u);
}

// An object that was never inserted has no entry to move. The call reports -1, and the object must
// not gain an entry or a reference.
TEST_F(ActivationTest, StateFlagChangeOfObjectOutsideTheWorldTouchesNoTable)
{
    GAO_st_GameObject* p = Held();
    const u16 uwOld = p->m_uwStateFlags;
    GAO_fn_vSetStateFlags(p, static_cast<u16>(uwOld | GAO_C_uwState0001));
    EXPECT_EQ(GAO_fn_lSetStateFlagsAndTables(m_pWorld, p, uwOld, false), -1);
    EXPECT_EQ(m_pWorld->mo_ActiveGameObjectTable.m_ulCount, 0u);
    EXPECT_EQ(p->m_uwRefCount, 1);
}

TEST_F(ActivationTest, HidingAndShowingMovesDisplayedObjectThroughTheHiddenList)
{
    GAO_st_GameObject* p = Held(GAO_C_ulVisual);
    WOR_fn_vInsertGameObject(p, m_pWorld, WOR_C_ucActiveGroup, WOR_C_ucVisibleGroup);
    // Comparing with the whole mask demands both bits, where a test for a value other than 0 would
    // pass with one of them. Hiding clears both, and showing sets both again.
    ASSERT_EQ(p->m_ucActivityFlags & 0x42, 0x42);
    const u16 uwRefs = p->m_uwRefCount;

    u16 uwOld = p->m_uwStateFlags;
    GAO_fn_vSetStateFlags(p, static_cast<u16>(uwOld | GAO_C_uwStateHidden));
    GAO_fn_lSetStateFlagsAndTables(m_pWorld, p, uwOld, true);
    // The display group is in the high four bits of the byte, hence the shift.
    EXPECT_EQ(p->m_ucTableGroups >> 4, WOR_C_ucHiddenGroup);
    EXPECT_EQ(p->m_ucActivityFlags & 0x42, 0);
    EXPECT_EQ(Live(m_pWorld->m_stVisibleTable), 0u);
    EXPECT_EQ(Live(m_pWorld->m_stHiddenTable), 1u);

    uwOld = p->m_uwStateFlags;
    GAO_fn_vSetStateFlags(p, static_cast<u16>(uwOld & ~GAO_C_uwStateHidden));
    GAO_fn_lSetStateFlagsAndTables(m_pWorld, p, uwOld, false);
    EXPECT_EQ(p->m_ucTableGroups >> 4, WOR_C_ucVisibleGroup);
    EXPECT_EQ(p->m_ucActivityFlags & 0x42, 0x42);
    EXPECT_EQ(Live(m_pWorld->m_stVisibleTable), 1u);
    EXPECT_EQ(Live(m_pWorld->m_stHiddenTable), 0u);
    EXPECT_EQ(p->m_uwRefCount, uwRefs);
}

// A request is only noted, and the next activation pass applies it. Requests that would change
// nothing, or that come while another is waiting, are refused.
TEST_F(ActivationTest, ExclusiveModeRequestsApplyAtNextComputeActivation)
{
    GAO_st_GameObject* pRunner = Inserted(WOR_C_ucActiveGroup, GAO_C_ulAI);
    GAO_st_GameObject* pOther = Inserted(WOR_C_ucActiveGroup);
    EXPECT_TRUE(WOR_fn_bSetExclusiveAIMode(m_pWorld, true, pRunner, 0xFFFFFFFFu));
    // The first request is still waiting, so this one is turned down and the list keeps its single
    // entry.
    EXPECT_FALSE(WOR_fn_bSetExclusiveAIMode(m_pWorld, true, pOther, 0xFFFFFFFFu));
    EXPECT_EQ(m_pWorld->m_stExclusiveList.m_ulCount, 1u);
    EXPECT_EQ(m_pWorld->m_ucExclusiveAIMode, 0);

    Compute();
    EXPECT_EQ(m_pWorld->m_ucExclusiveAIMode, 1);
    EXPECT_TRUE(pRunner->m_ucModeFlags & GAO_C_ucModeExclusiveAI);
    EXPECT_FALSE(pOther->m_ucModeFlags & GAO_C_ucModeExclusiveAI);
    EXPECT_EQ(m_pWorld->m_stExclusiveList.m_ulCount, 0u);

    // While the mode is on, a removal leaves its hole: the table is not compacted.
    pOther->m_ucActivityFlags |= GAO_C_ucDeleteRequested;
    Compute();
    // Two slots with one live entry: the deleted object's slot stays in place, where a pass
    // outside this mode would have closed the gap and left a count of 1.
    EXPECT_EQ(m_pWorld->mo_ActiveGameObjectTable.m_ulCount, 2u);
    EXPECT_EQ(Live(m_pWorld->mo_ActiveGameObjectTable), 1u);

    // The mode is already on, so asking for it again fails, while asking for its end is accepted.
    // Once it is off, the last call of the test is refused for the same reason.
    EXPECT_FALSE(WOR_fn_bSetExclusiveAIMode(m_pWorld, true, pRunner, 0xFFFFFFFFu));
    EXPECT_TRUE(WOR_fn_bSetExclusiveAIMode(m_pWorld, false, nullptr, GAO_C_ulAI));
    Compute();
    EXPECT_EQ(m_pWorld->m_ucExclusiveAIMode, 0);
    EXPECT_FALSE(pRunner->m_ucModeFlags & GAO_C_ucModeExclusiveAI);
    EXPECT_FALSE(WOR_fn_bSetExclusiveAIMode(m_pWorld, false, nullptr, 0));
}

TEST_F(ActivationTest, ActivationStepsFollowTheIdentityFlags)
{
    GAO_st_GameObject* pLight = Held(GAO_C_ulLight);
    GAO_st_GameObject* pOverlaps = Held(GAO_C_ulOverlapList);
    GAO_st_GameObject* pOther = Held();
    GAO_fn_vActivateObject(pLight, m_pWorld);
    GAO_fn_vActivateObject(pLight, m_pWorld);  // listed once
    ASSERT_EQ(m_pWorld->m_stLights.m_ulCount, 1u);
    EXPECT_EQ(ENG_fn_pArrayData<GAO_st_GameObject*>(&m_pWorld->m_stLights)[0], pLight);
    EXPECT_TRUE(pLight->m_ucActivityFlags & GAO_C_ucActive);

    GAO_st_ExtendedBlock* pExt = pOverlaps->m_pstExtended;
    ASSERT_NE(pExt, nullptr);
    GAO_fn_vActivateObject(pOverlaps, m_pWorld);
    // The overlap list is planted after the activation, with room for eight pointers and one entry
    // in use. Deactivation has to clear the pointer, the count and the capacity together, so the
    // test does not free the buffer itself.
    pExt->m_ppOverlap = static_cast<GAO_st_GameObject**>(ENG_fn_pAlignedAlloc16(8 * sizeof(GAO_st_GameObject*)));
    pExt->m_uwOverlapCapacity = 8;
    pExt->m_ppOverlap[pExt->m_uwOverlapCount++] = pOther;

    GAO_fn_vDeactivateObject(pLight, m_pWorld);
    GAO_fn_vDeactivateObject(pOverlaps, m_pWorld);
    EXPECT_EQ(m_pWorld->m_stLights.m_ulCount, 0u);
    EXPECT_FALSE(pLight->m_ucActivityFlags & GAO_C_ucActive);
    EXPECT_EQ(pExt->m_ppOverlap, nullptr);
    EXPECT_EQ(pExt->m_uwOverlapCount, 0);
    EXPECT_EQ(pExt->m_uwOverlapCapacity, 0);
    EXPECT_FALSE(pOverlaps->m_ucActivityFlags & GAO_C_ucActive);
}

// Starts from the state before the activity tables are built: objects are in the table of all
// objects and in no other, and the rebuild has to place them.
class ActivateTablesTest : public ActivationTest {
protected:
    // An object of the world's table of all objects only.
    GAO_st_GameObject* Loaded(u32 ulFlags = 0, u16 uwState = 0)
    {
        GAO_st_GameObject* p = Held(ulFlags);
        // The state flags have to be set before the slot is added, because the slot's flag word is
        // worked out from the object.
        GAO_fn_vSetStateFlags(p, uwState);
        p->m_ucInWorldCount = 1;
        WOR_fn_lObjectSlotAdd(&m_pWorld->mo_AllGameObjectTable, p, p->m_ulIdentityFlags, WOR_fn_ulSlotFlagWord(p), 0);
        // Adding the slot takes no reference, so the table's own is counted here. With the test's
        // that makes two, and the rebuild's activity entry brings it to the three checked below.
        ++p->m_uwRefCount;
        return p;
    }
};

TEST_F(ActivateTablesTest, RebuildDistributesAllObjectsAndDefersBroadPhase)
{
    GAO_st_GameObject* pPlain = Loaded();
    GAO_st_GameObject* pBounded = Loaded(GAO_C_ulBounds);
    // Has bounds, but its state flag keeps it out of the broad phase, so it must be activated
    // without being put on the waiting list.
    GAO_st_GameObject* pUnplaced = Loaded(GAO_C_ulBounds, GAO_C_uwStateNoBroadPhase);
    GAO_st_GameObject* pParked = Loaded(0, GAO_C_uwStateNeverActive);

    for (int i = 0; i < 2; ++i) {  // a second rebuild takes nothing twice
        GAO_fn_vActivateTables(m_pWorld, nullptr);
        for (GAO_st_GameObject* p : {pPlain, pBounded, pUnplaced}) {
            ExpectInGroup(p, WOR_C_ucActiveGroup, m_pWorld->mo_ActiveGameObjectTable);
            EXPECT_TRUE(p->m_ucActivityFlags & GAO_C_ucActive);
            EXPECT_EQ(p->m_uwRefCount, 3);  // test, all table, active table
        }
        ExpectInGroup(pParked, WOR_C_ucNeverActiveGroup, m_pWorld->mo_NeverActiveGameObjectTable);
        EXPECT_FALSE(pParked->m_ucActivityFlags & GAO_C_ucActive);
        EXPECT_EQ(pParked->m_uwRefCount, 3);
        // Only the placed object with bounds waits for the broad phase.
        const ENG_st_Array& stPending = m_pWorld->m_stPendingBroadPhase;
        ASSERT_EQ(stPending.m_ulCount, 1u);
        EXPECT_EQ(ENG_fn_pArrayData<GAO_st_GameObject*>(&stPending)[0], pBounded);
        EXPECT_GE(stPending.m_ulCapacity, 4u);
        // Emptied by hand, so that the count of 1 in the second round comes from that rebuild
        // alone.
        ENG_fn_vArrayFree(&m_pWorld->m_stPendingBroadPhase);
    }
}

TEST_F(ActivateTablesTest, TheCategoryListsAreReadyForTheAfterLoadSteps)
{
    GAO_st_GameObject* pLight = Loaded(GAO_C_ulLight);
    Loaded();
    GAO_fn_vActivateTables(m_pWorld, nullptr);
    std::vector<GAO_st_GameObject*> vLights;
    // The lambda captures nothing, so that it can be passed as a plain function pointer. The
    // vector reaches it through the user pointer, which has to be cast back to the same type.
    WOR_fn_vForEachInCategoryOf(m_pWorld, GAO_C_eCategoryLight, [](GAO_st_GameObject* p, void* pUser) {
        static_cast<std::vector<GAO_st_GameObject*>*>(pUser)->push_back(p);
    }, &vLights);
    ASSERT_EQ(vLights.size(), 1u);
    EXPECT_EQ(vLights[0], pLight);
}

// The world has an activator before the rebuild, so the bounded object is not put on the waiting
// list, unlike in the rebuild test above.
TEST_F(ActivateTablesTest, WorldWithActivatorsRegistersAtOnce)
{
    GAO_st_GameObject* pBounded = Loaded(GAO_C_ulBounds);
    auto* pPair =
        static_cast<WOR_st_Activator*>(ENG_fn_pArrayPushRaw(&m_pWorld->m_stActivators, sizeof(WOR_st_Activator)));
    const f32 fRadius = 2.0f;
    pPair->m_pObject = pBounded;
    // The radius is stored as the bits of a float in an integer word. A plain assignment would
    // convert 2.0 to the integer 2, which reads back as a tiny fraction.
    std::memcpy(&pPair->m_ulWord, &fRadius, sizeof(fRadius));
    GAO_fn_vActivateTables(m_pWorld, nullptr);
    EXPECT_EQ(m_pWorld->m_stPendingBroadPhase.m_ulCount, 0u);
    ExpectInGroup(pBounded, WOR_C_ucActiveGroup, m_pWorld->mo_ActiveGameObjectTable);
}

TEST_F(ActivationTest, ActivatorRecordsFollowTheirObjects)
{
    GAO_st_GameObject* p = Held(GAO_C_ulPlacement);
    MTH_st_Vector3 stAt{1.0f, 2.0f, 3.0f};
    GAO_fn_vSetGlobalPosition(p, &stAt);
    const f32 afRadius[2] = {2.0f, 0.0f};
    // Two activators name the same object. Each gets a record of its own, in the same order, so
    // record 0 has the radius 2 and record 1 the radius 0.
    for (f32 fRadius : afRadius) {
        auto* pPair =
            static_cast<WOR_st_Activator*>(ENG_fn_pArrayPushRaw(&m_pWorld->m_stActivators, sizeof(WOR_st_Activator)));
        pPair->m_pObject = p;
        std::memcpy(&pPair->m_ulWord, &fRadius, sizeof(fRadius));
    }
    WOR_fn_vUpdateActivationPoints(m_pWorld);
    ASSERT_EQ(m_pWorld->m_stActivatorRecords.m_ulCount, 2u);
    const auto* pRecords = ENG_fn_pArrayData<WOR_st_ActivatorRecord>(&m_pWorld->m_stActivatorRecords);
    EXPECT_FLOAT_EQ(pRecords[0].m_afPosition[0], 1.0f);
    EXPECT_FLOAT_EQ(pRecords[0].m_afPosition[2], 3.0f);
    EXPECT_FLOAT_EQ(pRecords[0].m_fRadius, 2.0f);
    // 1 / (2 * 2) = 0.25.
    EXPECT_FLOAT_EQ(pRecords[0].m_fInvRadiusSq, 0.25f);
    EXPECT_EQ(pRecords[1].m_fInvRadiusSq, 0.0f);  // a zero radius gives no infinite coefficient
}

TEST_F(ActivationTest, ActivatorNamingNoObjectGetsAnOriginRecord)
{
    // A grown record buffer holds leftovers; a pair without a game object
    // must not hand them to the display set-up as a position.
    ENG_fn_bArrayResize(&m_pWorld->m_stActivatorRecords, sizeof(WOR_st_ActivatorRecord), 1);
    // Fills each float with the bytes 7F7F7F7F, about 3.4e38, so a position that is not written
    // cannot pass for the origin.
    std::memset(ENG_fn_pArrayData<WOR_st_ActivatorRecord>(&m_pWorld->m_stActivatorRecords), 0x7F,
                sizeof(WOR_st_ActivatorRecord));
    u32 ulNotAnObject = 0;
    const f32 fRadius = 4.0f;
    auto* pPair =
        static_cast<WOR_st_Activator*>(ENG_fn_pArrayPushRaw(&m_pWorld->m_stActivators, sizeof(WOR_st_Activator)));
    // Points at a plain zero word instead of a game object. There is no position to copy, but the
    // record still has to be complete, with its radius term of 1 / (4 * 4).
    pPair->m_pObject = &ulNotAnObject;
    std::memcpy(&pPair->m_ulWord, &fRadius, sizeof(fRadius));

    WOR_fn_vUpdateActivationPoints(m_pWorld);
    ASSERT_EQ(m_pWorld->m_stActivatorRecords.m_ulCount, 1u);
    const auto& stRecord = ENG_fn_pArrayData<WOR_st_ActivatorRecord>(&m_pWorld->m_stActivatorRecords)[0];
    for (f32 f : stRecord.m_afPosition)
        EXPECT_EQ(f, 0.0f);
    EXPECT_FLOAT_EQ(stRecord.m_fInvRadiusSq, 1.0f / 16.0f);
}

TEST_F(ActivationTest, MarkViewportUsedSetsItsSlotBit)
{
    // Three distinct addresses serve as viewports. There is no real viewport behind them, so the
    // calls used here may compare the pointers but not read through them.
    u32 aTokens[3] = {};
    auto* pFirst = reinterpret_cast<REN_st_Viewport*>(&aTokens[0]);
    auto* pSecond = reinterpret_cast<REN_st_Viewport*>(&aTokens[1]);
    WOR_fn_ucAddViewport(m_pWorld, pFirst);
    WOR_fn_ucAddViewport(m_pWorld, pSecond);
    // The second viewport added sits in slot 1, which is the result, and its mark is bit 1, the
    // value 0x2. The third was never added: the answer is 15, and the marks stay as they were.
    EXPECT_EQ(WOR_fn_lMarkViewportUsed(m_pWorld, pSecond), 1);
    EXPECT_EQ(m_pWorld->m_ulViewportsUsed, 0x2u);
    EXPECT_EQ(WOR_fn_lMarkViewportUsed(m_pWorld, reinterpret_cast<REN_st_Viewport*>(&aTokens[2])), 15);
    EXPECT_EQ(m_pWorld->m_ulViewportsUsed, 0x2u);
}

}  // namespace
}  // namespace kova_test
