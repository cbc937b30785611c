// The broad phase as the world's object tables drive it: activation
// registers, deactivation removes, and the rebuild after a load defers its
// registrations to the after-load step.
#include "engine/world/col_broad_phase.h"
#include "engine/world/col_module.h"
#include "engine/world/wor_activation.h"
#include "engine/world/wor_containers.h"
#include "engine/world/wor_life_cycle.h"
#include "engine/world/wor_objects.h"
#include "tests/engine/world/objects_fixture.h"

#include <gtest/gtest.h>

namespace kova_test {
namespace {

// Runs the broad phase through the world's own calls instead of adding objects to it directly.
// Each test puts unit boxes in the world's table of all objects, activates them one by one or as a
// whole table, then reads the result from each object's broad-phase index, where -1 means not
// registered, and from the pair bits.
class BroadPhaseWorldTest : public WorldObjectsTest {
protected:
    void SetUp() override
    {
        WorldObjectsTest::SetUp();
        COL_fn_vSetHigherCalls(nullptr);
        ENG_fn_vInitCollisionRecords();
        ASSERT_NE(COL_fn_pstGetBroadPhase(), nullptr);
    }
    void TearDown() override
    {
        // Not the reverse of SetUp: the broad phase must still exist while the world and its
        // objects come down.
        WorldObjectsTest::TearDown();
        ENG_fn_vCloseCollisionRecords();
    }
    // A placed object with bounds in the world's table of all objects.
    GAO_st_GameObject* Loaded(f32 x)
    {
        GAO_st_GameObject* p = Held(GAO_C_ulBounds);
        // A leftover GAO_C_uwStateNoBroadPhase would keep the object unregistered, its index
        // staying -1.
        GAO_fn_vSetStateFlags(p, 0);
        p->m_pstBounds->m_stWorldBox = {{x, 0, 0}, {x + 1, 1, 1}};
        p->m_ucInWorldCount = 1;
        WOR_fn_lObjectSlotAdd(&m_pWorld->mo_AllGameObjectTable, p, p->m_ulIdentityFlags, WOR_fn_ulSlotFlagWord(p), 0);
        ++p->m_uwRefCount;
        return p;
    }
    static s32 Index(const GAO_st_GameObject* p) { return p->m_pstBounds->m_lBroadPhaseIndex; }
};

TEST_F(BroadPhaseWorldTest, ActivationRegistersAndDeactivationRemoves)
{
    GAO_st_GameObject* p = Loaded(0);
    GAO_st_GameObject* q = Loaded(0.5f);
    GAO_fn_vActivateObject(p, m_pWorld);
    GAO_fn_vActivateObject(q, m_pWorld);
    ASSERT_NE(Index(p), -1);
    ASSERT_NE(Index(q), -1);
    const COL_st_BroadPhase* bp = COL_fn_pstGetBroadPhase();
    // On X, 0..1 meets 0.5..1.5, and Y and Z coincide, so all three bits are set by registration
    // alone, with no update call.
    EXPECT_EQ(COL_fn_ulGetPairBits(bp, u32(Index(p)), u32(Index(q))), COL_C_ulPairOverlaps);

    GAO_fn_vDeactivateObject(p, m_pWorld);
    EXPECT_EQ(Index(p), -1);
    // Two entries with two end points each; removing p does not shrink the lists.
    EXPECT_EQ(bp->m_ulEndpointCount, 4u);  // dead until a purge
    GAO_fn_vDeactivateObject(q, m_pWorld);
    EXPECT_FALSE(COL_fn_bBroadPhaseHasEntries(bp));
}

TEST_F(BroadPhaseWorldTest, RebuildRegistrationsEndRegisteredAfterTheAfterLoadStep)
{
    GAO_st_GameObject* apObjects[] = {Loaded(0), Loaded(0.5f), Loaded(5)};
    GAO_fn_vActivateTables(m_pWorld, nullptr);
    for (GAO_st_GameObject* p : apObjects)
        EXPECT_EQ(Index(p), -1);  // deferred
    ASSERT_EQ(m_pWorld->m_stPendingBroadPhase.m_ulCount, 3u);

    WOR_fn_vRegisterWorldInBroadPhase(m_pWorld);
    EXPECT_EQ(m_pWorld->m_stPendingBroadPhase.m_ulCount, 0u);
    const COL_st_BroadPhase* bp = COL_fn_pstGetBroadPhase();
    for (GAO_st_GameObject* p : apObjects)
        ASSERT_NE(Index(p), -1);
    EXPECT_EQ(COL_fn_ulGetPairBits(bp, u32(Index(apObjects[0])), u32(Index(apObjects[1]))), COL_C_ulPairOverlaps);
    // 0..1 and 5..6 are apart on X but still overlap on Y and Z, so the bits are not zero, only
    // short of the full mask.
    EXPECT_NE(COL_fn_ulGetPairBits(bp, u32(Index(apObjects[0])), u32(Index(apObjects[2]))), COL_C_ulPairOverlaps);
    // Registration puts end points in sorted order itself, so no sort is left pending.
    EXPECT_FALSE(COL_fn_bIsBroadPhaseDirty(bp));
}

}  // namespace
}  // namespace kova_test
