// The world's viewport table.
#include "engine/world/wor_objects.h"
#include "engine/world/gao_identity.h"
#include "engine/world/wor_viewport.h"
#include "tests/engine/world/objects_fixture.h"
#include "engine/world/wor_world.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/world/wor_activation.h"
#include "engine/world/gao_store.h"

namespace kova_test {
namespace {

// Checks the world's viewport table and the tables that its game objects enter and leave.
// Inserting an object gives it a slot in an activity table and, if it can be displayed, in a
// display table; each such entry counts as a reference, and the object remembers its slot index.
// Removal lowers the in-world count and undoes the entries when it reaches 0. The camera tests
// register a viewport and then write the camera fields of the world directly.
class ViewportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WOR_fn_vSetViewportSeam(&kTokenViewports);
        m_pWorld = WOR_fn_pstCreateWorld(0);
        ASSERT_NE(m_pWorld, nullptr);
    }
    void TearDown() override
    {
        // The world goes first and the seam last, because the table may still hold token addresses
        // at this point, and these must not be handled as real viewports.
        WOR_fn_vDestroyWorld(m_pWorld);
        WOR_fn_vSetViewportSeam(nullptr);
    }

    // Viewports stand in as distinct addresses: the table only keeps them.
    REN_st_Viewport* Viewport(u32 i) { return reinterpret_cast<REN_st_Viewport*>(&m_aTokens[i]); }

    WOR_st_World* m_pWorld = nullptr;
    u32 m_aTokens[20] = {};
};

TEST_F(ViewportTest, SixteenthViewportIsRefused)
{
    for (u32 i = 0; i < WOR_C_ulMaxViewports; ++i)
        ASSERT_EQ(WOR_fn_ucAddViewport(m_pWorld, Viewport(i)), i);
    // Indices 0 to 14 are taken, so there is no room for a 16th-numbered token; 255 is the answer
    // for a refused viewport and is never a valid index.
    EXPECT_EQ(WOR_fn_ucAddViewport(m_pWorld, Viewport(15)), 255);
    EXPECT_EQ(WOR_fn_pstGetViewport(m_pWorld, 14), Viewport(14));
}

TEST_F(ViewportTest, FreedIndexIsReusedFirst)
{
    for (u32 i = 0; i < 4; ++i)
        WOR_fn_ucAddViewport(m_pWorld, Viewport(i));
    // Adding viewports may have set the flag already, so it is cleared to make the deletion alone
    // account for the 1 below.
    m_pWorld->m_ucViewportsChanged = 0;
    ASSERT_TRUE(WOR_fn_bDeleteViewport(1, m_pWorld));
    EXPECT_EQ(m_pWorld->m_ucViewportsChanged, 1);
    EXPECT_EQ(WOR_fn_pstGetViewport(m_pWorld, 1), nullptr);
    // The freed index 1 is handed out before a new one; only when no freed index is left does the
    // next viewport get 4.
    EXPECT_EQ(WOR_fn_ucAddViewport(m_pWorld, Viewport(9)), 1);
    EXPECT_EQ(WOR_fn_ucAddViewport(m_pWorld, Viewport(10)), 4);
}

TEST_F(ViewportTest, DeleteRefusesEmptyAndOutOfRangeIndices)
{
    WOR_fn_ucAddViewport(m_pWorld, Viewport(0));
    ASSERT_TRUE(WOR_fn_bDeleteViewport(0, m_pWorld));
    EXPECT_FALSE(WOR_fn_bDeleteViewport(0, m_pWorld));   // already empty
    EXPECT_FALSE(WOR_fn_bDeleteViewport(7, m_pWorld));   // never made
    EXPECT_FALSE(WOR_fn_bDeleteViewport(255, m_pWorld));
    // The index went on the free stack once only.
    EXPECT_EQ(WOR_fn_ucAddViewport(m_pWorld, Viewport(1)), 0);
    // Had index 0 been pushed twice, this call would return 0 again and overwrite the viewport
    // just added.
    EXPECT_EQ(WOR_fn_ucAddViewport(m_pWorld, Viewport(2)), 1);
}

TEST_F(ViewportTest, SuppressionKeepsChangedFlag)
{
    WOR_fn_ucAddViewport(m_pWorld, Viewport(0));
    m_pWorld->m_ucViewportsChanged = 0;
    // The switch is global to the program, so it is set back right after the call; otherwise later
    // deletions would not raise the flag either.
    WOR_g_ucSuppressViewportChange = 1;
    EXPECT_TRUE(WOR_fn_bDeleteViewport(0, m_pWorld));
    WOR_g_ucSuppressViewportChange = 0;
    EXPECT_EQ(m_pWorld->m_ucViewportsChanged, 0);
}

TEST_F(ViewportTest, NullArgumentsAreRefused)
{
    EXPECT_EQ(WOR_fn_ucAddViewport(nullptr, Viewport(0)), 255);
    EXPECT_EQ(WOR_fn_ucAddViewport(m_pWorld, nullptr), 255);
    EXPECT_FALSE(WOR_fn_bDeleteViewport(0, nullptr));
    EXPECT_EQ(WOR_fn_pFirstActiveViewport(nullptr), nullptr);
}

// Objects entering and leaving the world's tables.
using WorldObjectTest = WorldObjectsTest;

TEST_F(WorldObjectTest, InsertingTwiceChangesNothing)
{
    // Held gives an object with one reference that belongs to the test, so the count of 2 below is
    // that one plus the table entry.
    GAO_st_GameObject* p = Held();
    WOR_fn_vInsertGameObject(p, m_pWorld, WOR_C_ucActiveGroup, 0);
    ASSERT_EQ(Live(m_pWorld->mo_ActiveGameObjectTable), 1u);
    const GAO_st_GameObject stAfterFirst = *p;
    // The second call asks for group 3, which would mean the inactive table. An object that is
    // already in the world is neither moved nor counted again.
    WOR_fn_vInsertGameObject(p, m_pWorld, 3, 0);
    EXPECT_EQ(Live(m_pWorld->mo_ActiveGameObjectTable), 1u);
    EXPECT_EQ(Live(m_pWorld->mao_InactiveGameObjectTable), 0u);
    EXPECT_EQ(p->m_uwRefCount, stAfterFirst.m_uwRefCount);
    EXPECT_EQ(p->m_ucTableGroups, stAfterFirst.m_ucTableGroups);
    EXPECT_EQ(p->m_uwActivityIndex, stAfterFirst.m_uwActivityIndex);
    EXPECT_EQ(p->m_ucInWorldCount, 1);
    EXPECT_EQ(p->m_uwRefCount, 2);
    WOR_fn_vInsertGameObject(nullptr, m_pWorld, 14, 0);  // nothing, no fault
}

TEST_F(WorldObjectTest, ActivityGroupChoosesTable)
{
    struct Case {
        u8 ucGroup;
        bool bNeverActive;
        // A pointer to member names the expected table, so one loop can check the tables of the
        // same world.
        WOR_st_SlotTable WOR_st_World::*pTable;
    };
    // Without the never-active flag the requested group chooses the table; with it the group is
    // ignored and the object goes to the never-active table, whatever was asked for.
    const Case aCases[] = {
        {WOR_C_ucActiveGroup, false, &WOR_st_World::mo_ActiveGameObjectTable},
        {3, false, &WOR_st_World::mao_InactiveGameObjectTable},
        {WOR_C_ucActiveGroup, true, &WOR_st_World::mo_NeverActiveGameObjectTable},
        {3, true, &WOR_st_World::mo_NeverActiveGameObjectTable},
        {0, true, &WOR_st_World::mo_NeverActiveGameObjectTable},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(int(c.ucGroup) * 10 + c.bNeverActive);
        GAO_st_GameObject* p = Held();
        // The flag has to be set before the insertion, since that is when the table is chosen.
        if (c.bNeverActive)
            GAO_fn_vSetStateFlags(p, static_cast<u16>(p->m_uwStateFlags | GAO_C_uwStateNeverActive));
        // Objects of the earlier cases stay in the world, so the check compares with the number
        // before the insertion and not with 1.
        const u32 ulBefore = Live(m_pWorld->*c.pTable);
        WOR_fn_vInsertGameObject(p, m_pWorld, c.ucGroup, 0);
        EXPECT_EQ(Live(m_pWorld->*c.pTable), ulBefore + 1);
        // The low four bits of m_ucTableGroups hold the activity group, so the other bits are
        // masked off.
        EXPECT_EQ(p->m_ucTableGroups & 0x0F, c.bNeverActive ? WOR_C_ucNeverActiveGroup : c.ucGroup);
        const auto* pSlots = WOR_fn_pSlots<WOR_st_ObjectSlot>(&(m_pWorld->*c.pTable));
        // The index stored in the object must lead back to its own slot, because removal relies on
        // the pair staying in step.
        EXPECT_EQ(pSlots[p->m_uwActivityIndex].m_pObject, p);
    }
}

TEST_F(WorldObjectTest, RemovalAtZeroLeavesEveryTable)
{
    GAO_st_GameObject* p = Held();
    WOR_fn_vInsertGameObject(p, m_pWorld, WOR_C_ucActiveGroup, 0);
    ++p->m_ucInWorldCount;  // inserted through a second holder
    // The count goes from 2 to 1, which is also the return value, and the object stays in its
    // table. The next call reaches 0 and takes it out.
    EXPECT_EQ(WOR_fn_lRemoveGameObject(p, m_pWorld), 1);
    EXPECT_EQ(Live(m_pWorld->mo_ActiveGameObjectTable), 1u);
    EXPECT_EQ(WOR_fn_lRemoveGameObject(p, m_pWorld), 0);
    EXPECT_EQ(Live(m_pWorld->mo_ActiveGameObjectTable), 0u);
    EXPECT_EQ(p->m_uwActivityIndex, GAO_C_uwNoTableIndex);
    EXPECT_EQ(p->m_uwRefCount, 1);
    EXPECT_TRUE(p->m_ucActivityFlags & 0x20);
    // The result -1 tells an object that was not in the world apart from one whose last removal
    // gave 0.
    EXPECT_EQ(WOR_fn_lRemoveGameObject(p, m_pWorld), -1);  // no longer in the world
    // Out of the world it can enter again.
    WOR_fn_vInsertGameObject(p, m_pWorld, 3, 0);
    EXPECT_EQ(Live(m_pWorld->mao_InactiveGameObjectTable), 1u);
}

TEST_F(WorldObjectTest, DetachIgnoresInWorldCount)
{
    GAO_st_GameObject* p = Held();
    WOR_fn_vInsertGameObject(p, m_pWorld, WOR_C_ucActiveGroup, 0);
    p->m_ucInWorldCount = 3;
    // A removal would only lower the count from 3 to 2 here; detaching takes the object out at
    // once and clears the count.
    EXPECT_EQ(WOR_fn_lDetachGameObject(m_pWorld, p), 0);
    EXPECT_EQ(Live(m_pWorld->mo_ActiveGameObjectTable), 0u);
    EXPECT_EQ(p->m_ucInWorldCount, 0);
    EXPECT_EQ(p->m_uwRefCount, 1);
}

TEST_F(WorldObjectTest, FreeObjectTablesReleasesAndEmpties)
{
    // The second argument decides what happens to the never-active flag of released objects: 0
    // clears it and 1 leaves it set. The rest of the outcome is the same in both rounds.
    for (const u8 bKeep : {u8(0), u8(1)}) {
        SCOPED_TRACE(int(bKeep));
        GAO_st_GameObject* pActive = Held();
        GAO_st_GameObject* pNever = Held();
        GAO_fn_vSetStateFlags(pNever, static_cast<u16>(pNever->m_uwStateFlags | GAO_C_uwStateNeverActive));
        WOR_fn_vInsertGameObject(pActive, m_pWorld, WOR_C_ucActiveGroup, 0);
        WOR_fn_vInsertGameObject(pNever, m_pWorld, 0, 0);
        m_pWorld->m_aulActivityCounters[1] = 7;
        WOR_fn_vFreeObjectTables(m_pWorld, bKeep);
        // The raw count is compared here and not the number of live slots, so the tables must
        // really be empty and not just full of freed slots.
        EXPECT_EQ(m_pWorld->mo_ActiveGameObjectTable.m_ulCount, 0u);
        EXPECT_EQ(m_pWorld->mo_NeverActiveGameObjectTable.m_ulCount, 0u);
        EXPECT_EQ(m_pWorld->m_aulActivityCounters[1], 0u);
        // Only the test's own reference is left, which shows that the table gave back the one it
        // held.
        EXPECT_EQ(pActive->m_uwRefCount, 1);
        EXPECT_EQ(pNever->m_uwRefCount, 1);
        EXPECT_EQ(pActive->m_uwActivityIndex, GAO_C_uwNoTableIndex);
        EXPECT_EQ((pNever->m_uwStateFlags & GAO_C_uwStateNeverActive) != 0, bKeep != 0);
    }
}

TEST_F(WorldObjectTest, NearAnyCameraWithinFive)
{
    u32 ulToken = 0;
    ASSERT_EQ(WOR_fn_ucAddViewport(m_pWorld, reinterpret_cast<REN_st_Viewport*>(&ulToken)), 0);
    // The object is placed at the same x as the camera, so its y value is the distance: 4.9 lies
    // within the limit of 5 and 5.1 outside it.
    m_pWorld->m_astCameras[0].m_stPosition = {10.0f, 0.0f, 0.0f};
    // The placement flag gives the object a position; the checks below write through that pointer.
    GAO_st_GameObject* p = Held(GAO_C_ulPlacement);
    ASSERT_NE(GAO_fn_pstGetPosition(p), nullptr);
    p->m_ucActivityFlags |= GAO_C_ucActive;
    struct Case {
        f32 fDistance;
        bool bNear;
    };
    for (const Case c : {Case{4.9f, true}, Case{5.1f, false}, Case{0.0f, true}}) {
        SCOPED_TRACE(c.fDistance);
        *GAO_fn_pstGetPosition(p) = {10.0f, c.fDistance, 0.0f};
        EXPECT_EQ(WOR_fn_bNearAnyCamera(p), c.bNear);
    }
    *GAO_fn_pstGetPosition(p) = {10.0f, 1.0f, 0.0f};
    p->m_ucActivityFlags &= static_cast<u8>(~GAO_C_ucActive);
    EXPECT_FALSE(WOR_fn_bNearAnyCamera(p));  // not active
    // The active flag is restored so that the hidden flag alone accounts for the next refusal.
    p->m_ucActivityFlags |= GAO_C_ucActive;
    // Only displayable objects take 0x40 through the setter; the test has none.
    p->m_uwStateFlags |= GAO_C_uwStateHidden;
    EXPECT_FALSE(WOR_fn_bNearAnyCamera(p));  // hidden
    EXPECT_FALSE(WOR_fn_bNearAnyCamera(nullptr));
}

TEST_F(WorldObjectTest, DistanceToCamerasUsesNearestWeightedCamera)
{
    GAO_st_GameObject* p = Held(GAO_C_ulPlacement);
    p->m_ucActivityFlags |= GAO_C_ucActive;
    *GAO_fn_pstGetPosition(p) = {0.0f, 0.0f, 0.0f};
    // No viewport: nothing to decide, the object counts as in range.
    EXPECT_TRUE(WOR_fn_bDistanceToCameras(p, m_pWorld, nullptr, 1.0f));
    u32 ulToken = 0;
    WOR_fn_ucAddViewport(m_pWorld, reinterpret_cast<REN_st_Viewport*>(&ulToken));
    // Camera ranges are scaled by the object's distance factor. Dividing by it below makes the
    // effective ranges exactly 21 and 4, whatever the factor is.
    const f32 fFactor = GAO_g_afDistanceFactor[p->m_ucDistanceFactor];
    // Camera 0 is far with a long range, camera 1 near with a short one;
    // the nearer camera decides unless its weight pushes it behind.
    m_pWorld->m_astCameras[0] = {};
    m_pWorld->m_astCameras[0].m_stPosition = {20.0f, 0.0f, 0.0f};
    m_pWorld->m_astCameras[0].m_fRange = 21.0f / fFactor;
    m_pWorld->m_astCameras[0].m_fWeight = 1.0f;
    m_pWorld->m_astCameras[1] = {};
    m_pWorld->m_astCameras[1].m_stPosition = {5.0f, 0.0f, 0.0f};
    m_pWorld->m_astCameras[1].m_fRange = 4.0f / fFactor;
    m_pWorld->m_astCameras[1].m_fWeight = 1.0f;
    // The weight is applied to the squared distance when the camera is chosen: 5 * 5 * 1 = 25
    // against 20 * 20 * 1 = 400. The last argument then scales the range of the chosen camera.
    EXPECT_FALSE(WOR_fn_bDistanceToCameras(p, m_pWorld, nullptr, 1.0f));  // camera 1 decides: 5 > 4
    EXPECT_TRUE(WOR_fn_bDistanceToCameras(p, m_pWorld, nullptr, 2.0f));   // 5 < 8
    // The weight affects only the choice of camera, 25 * 100 = 2500 against 400. The range check
    // that follows uses the plain distance of 20.
    m_pWorld->m_astCameras[1].m_fWeight = 100.0f;  // 2500 > 400: camera 0 decides, 20 < 21
    EXPECT_TRUE(WOR_fn_bDistanceToCameras(p, m_pWorld, nullptr, 1.0f));
    // A range of 0 takes camera 0 out of the choice, so camera 1 decides in spite of its weight,
    // and 5 is beyond its range of 4.
    m_pWorld->m_astCameras[0].m_fRange = 0.0f;  // unused: camera 1 decides again
    EXPECT_FALSE(WOR_fn_bDistanceToCameras(p, m_pWorld, nullptr, 1.0f));
    p->m_ucActivityFlags &= static_cast<u8>(~GAO_C_ucActive);
    EXPECT_FALSE(WOR_fn_bDistanceToCameras(p, m_pWorld, nullptr, 1.0f));
}

TEST_F(WorldObjectTest, RemovalFreesObjectHeldOnlyByTheWorld)
{
    GAO_st_GameObject* p = New();
    ASSERT_NE(p, nullptr);
    // The object is entered in the table of all objects by hand, and the count of 1 set next
    // stands for that entry. No reference belongs to the test.
    ASSERT_GE(WOR_fn_lObjectSlotAdd(&m_pWorld->mo_AllGameObjectTable, p, 0, 0, 0), 0);
    p->m_uwRefCount = 1;
    WOR_fn_vInsertGameObject(p, m_pWorld, WOR_C_ucActiveGroup, 0);
    // The live count is read before the removal, because the object itself is gone afterwards and
    // p may no longer be used.
    const u32 ulLive = GAO_fn_ulLiveObjectCount();
    EXPECT_EQ(WOR_fn_lRemoveGameObject(p, m_pWorld), 0);
    EXPECT_EQ(GAO_fn_ulLiveObjectCount(), ulLive - 1);
    EXPECT_EQ(Live(m_pWorld->mo_AllGameObjectTable), 0u);
}


// A table entry of the world stands for a holder of its object: an object
// whose count is full gets no entry and its count stays where it was (never
// 0, which the next release would free under every other holder); an object
// with room gets its entries, and leaving the world gives their holders back.
TEST_F(WorldObjectsTest, AnObjectWhoseCountIsFullGetsNoTableEntry)
{
    struct Case {
        const char* what;
        u32 ulFlags;
        u16 uwEntries;  // holders the world takes with room for them
    };
    const Case cases[] = {
        {"active, no display", GAO_C_ulPlacement, 1},
        {"active and visible", GAO_C_ulPlacement | GAO_C_ulVisual, 2},
    };
    for (const Case& c : cases) {
        for (const bool bFull : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (bFull ? ", full" : ", with room"));
            GAO_st_GameObject* o = New(c.ulFlags);
            ASSERT_NE(o, nullptr);
            // With room, the start value is chosen so that the entries fill the count exactly:
            // 0xFFFE + 1 for the first case and 0xFFFD + 2 for the second. Both rounds therefore
            // expect 0xFFFF after the insertion.
            const u16 uwStart = bFull ? u16(0xFFFF) : u16(0xFFFF - c.uwEntries);
            o->m_uwRefCount = uwStart;
            WOR_st_SlotTable* pActive = WOR_fn_pstActivityTable(m_pWorld, WOR_C_ucActiveGroup);
            WOR_st_SlotTable* pVisible = WOR_fn_pstDisplayTable(m_pWorld, WOR_C_ucVisibleGroup);
            const u32 ulActive = Live(*pActive), ulVisible = Live(*pVisible);
            WOR_fn_vInsertGameObject(o, m_pWorld, WOR_C_ucActiveGroup, WOR_C_ucVisibleGroup);
            EXPECT_EQ(o->m_uwRefCount, 0xFFFF);
            EXPECT_EQ(Live(*pActive), ulActive + (bFull ? 0 : 1));
            // The visible table gains an entry only when there is room and the object has a
            // visual; the first case never enters it.
            EXPECT_EQ(Live(*pVisible), ulVisible + (bFull || c.uwEntries < 2 ? 0 : 1));
            if (bFull) {
                EXPECT_EQ(o->m_uwActivityIndex, GAO_C_uwNoTableIndex);
                EXPECT_EQ(o->m_uwDisplayIndex, GAO_C_uwNoTableIndex);
            }
            // The removal is called in the full round too, where no entry was made. It must not
            // give back a reference that was never taken, so the count has to stay at 0xFFFF.
            WOR_fn_lRemoveGameObject(o, m_pWorld);
            EXPECT_TRUE(GAO_fn_bIsValidObject(o)) << "its other holders keep it";
            EXPECT_EQ(o->m_uwRefCount, uwStart);
            EXPECT_EQ(Live(*pActive), ulActive);
            EXPECT_EQ(Live(*pVisible), ulVisible);
            // The other holders exist only as a number, so the count is set to 1 to let a single
            // release free the object.
            o->m_uwRefCount = 1;
            GAO_fn_lRelease(o, 0);
            EXPECT_FALSE(GAO_fn_bIsValidObject(o)) << "the last release frees it";
        }
    }
}

}  // namespace
}  // namespace kova_test
