// The per-object after-load step, placement offsets and reset placements,
// and what the world undoes of an object's bindings when it lets go of it.
// The animation keeps these tests: an object's actor, which the after-load
// step and the release bind and unbind, is made through the animation module
// (ANI_fn_vConnect).
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_connect.h"
#include "engine/animation/skl_controllers.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_keyed_table.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_identity.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_queries.h"
#include "engine/world/wor_world.h"
#include "tests/engine/world/higher_records.h"
#include "tests/engine/world/objects_fixture.h"

#include <gtest/gtest.h>

namespace kova_test {
namespace {

// The world makes an object's actor through the animation module and its
// camera through the renderer, held here as a plain record.
class AfterLoadTest : public WorldObjectsTest {
protected:
    void SetUp() override
    {
        // The animation module is connected before the world fixture is set up, so it is in place
        // before a test asks Held for an object with GAO_C_ulActor.
        ANI_fn_vConnect();
        WorldObjectsTest::SetUp();
    }

    HigherRecords m_stHigherRecords;
};

TEST_F(AfterLoadTest, CameraObjectLosesItsVisual)
{
    // Both objects ask for a visual, but only this one also carries the camera flag. The prop is
    // the control: it shows that the step drops a visual because of the camera, not from every
    // object it sees.
    GAO_st_GameObject* pCamera = Held(GAO_C_ulCamera | GAO_C_ulVisual);
    ASSERT_EQ(pCamera->m_ucKind, GAO_C_ucKindCamera);
    GAO_st_GameObject* pProp = Held(GAO_C_ulVisual);
    WOR_fn_vAfterLoadInitGameObject(m_pWorld, pCamera);
    WOR_fn_vAfterLoadInitGameObject(m_pWorld, pProp);
    EXPECT_FALSE(pCamera->m_ulIdentityFlags & GAO_C_ulVisual);
    EXPECT_EQ(pCamera->m_pstVisual, nullptr);
    EXPECT_TRUE(pCamera->m_ulIdentityFlags & GAO_C_ulCamera);
    EXPECT_TRUE(pProp->m_ulIdentityFlags & GAO_C_ulVisual);
    WOR_fn_vAfterLoadInitGameObject(m_pWorld, nullptr);  // nothing, no fault
}

TEST_F(AfterLoadTest, StorePlacementAsResetCopiesWholePlacement)
{
    // With GAO_C_ulMatrix set, m_pPlacement points to a GAO_st_MatrixPlacement, which the cast
    // below relies on. The two further flags give it a first and a second placement.
    GAO_st_GameObject* pMatrix = Held(GAO_C_ulMatrix | GAO_C_ulPlacement | GAO_C_ulSecondPlacement);
    auto* pm = static_cast<GAO_st_MatrixPlacement*>(pMatrix->m_pPlacement);
    // Sixteen different values, so that an element left out or put in the wrong place shows up: i
    // = 6 writes 7 to row 1, column 2.
    for (u32 i = 0; i < 16; ++i)
        pm->m_stMatrix.m[i / 4][i % 4] = static_cast<f32>(i + 1);
    WOR_fn_vStorePlacementAsReset(pMatrix);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(pm->m_stSecond.m[i / 4][i % 4], static_cast<f32>(i + 1)) << i;

    // Without the matrix flag the placement is not cast; both positions are reached through the
    // accessors.
    GAO_st_GameObject* pPoint = Held(GAO_C_ulPlacement | GAO_C_ulSecondPlacement);
    *GAO_fn_pstGetPosition(pPoint) = {4.0f, 5.0f, 6.0f};
    WOR_fn_vStorePlacementAsReset(pPoint);
    const MTH_st_Vector3* pSecond = GAO_fn_pstGetSecondPosition(pPoint);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(pSecond->y, 5.0f);

    // Without a second placement there is nowhere to store: nothing moves.
    GAO_st_GameObject* pSingle = Held(GAO_C_ulPlacement);
    *GAO_fn_pstGetPosition(pSingle) = {1.0f, 1.0f, 1.0f};
    WOR_fn_vStorePlacementAsReset(pSingle);
    EXPECT_EQ(GAO_fn_pstGetPosition(pSingle)->x, 1.0f);
}

// An object of an included world moves by the world's inclusion offset.
TEST_F(AfterLoadTest, OffsetOfIncludedWorldMovesBothPlacements)
{
    // The engine state has to list both worlds, with their keys registered, before the object is
    // given its key and the offset is applied.
    ENG_st_EngineState* pState = ENG_fn_pstDefaultEngineState();
    ENG_fn_vSetEngineState(pState);
    WOR_st_World* pIncluded = WOR_fn_pstCreateWorld(WOR_C_ulIncludableOnRequest);
    ASSERT_NE(pIncluded, nullptr);
    pIncluded->m_ulWorldKey = 0xB;
    m_pWorld->m_ulWorldKey = 0xA;
    pState->m_apstWorlds[0] = m_pWorld;
    pState->m_apstWorlds[1] = pIncluded;
    pState->m_ulFinishedCount = 2;
    // The included world is entry 0 of the list and its offset is entry 0 of
    // m_astInclusionOffsets; the two go by the same index.
    ENG_fn_bArrayPushPointer(&m_pWorld->m_stIncludedWorlds, pIncluded);
    m_pWorld->m_astInclusionOffsets[0] = {100.0f, 200.0f, 300.0f};
    GAO_fn_vRegisterWorldKey(0xA);
    GAO_fn_vRegisterWorldKey(0xB);

    GAO_st_GameObject* p = Held(GAO_C_ulMatrix | GAO_C_ulPlacement | GAO_C_ulSecondPlacement);
    // The key 0xB ties the object to the included world, although the fixture's world, key 0xA, is
    // the one that includes it.
    GAO_fn_vAssignKeyedIndex(p, 0xB);
    *GAO_fn_pstGetPosition(p) = {1.0f, 2.0f, 3.0f};
    *GAO_fn_pstGetSecondPosition(p) = {-1.0f, 0.0f, 0.0f};
    // The offset is added to each placement: x goes from 1 to 101 and z from 3 to 303 in the
    // first, and x from -1 to 99 in the second.
    WOR_fn_vApplyObjectOffset(p);
    EXPECT_EQ(GAO_fn_pstGetPosition(p)->x, 101.0f);
    EXPECT_EQ(GAO_fn_pstGetPosition(p)->z, 303.0f);
    EXPECT_EQ(GAO_fn_pstGetSecondPosition(p)->x, 99.0f);

    // An object of the current world itself has no offset.
    GAO_st_GameObject* pOwn = Held(GAO_C_ulPlacement);
    GAO_fn_vAssignKeyedIndex(pOwn, 0xA);
    *GAO_fn_pstGetPosition(pOwn) = {1.0f, 2.0f, 3.0f};
    WOR_fn_vApplyObjectOffset(pOwn);
    EXPECT_EQ(GAO_fn_pstGetPosition(pOwn)->x, 1.0f);

    // The current world's list is emptied first, so it holds no pointer to the included world once
    // the engine state is released. Slot 1 stays filled for that release.
    ENG_fn_bArrayResize(&m_pWorld->m_stIncludedWorlds, sizeof(void*), 0);
    pState->m_apstWorlds[0] = nullptr;  // the fixture frees the current world itself
    ENG_fn_vReleaseEngineState(pState);
}

TEST_F(AfterLoadTest, FreeingTablesUndoesActorBindingsUnlessStateIsKept)
{
    // Joint control is set up once for both passes. Each pass ends with a close, and the second
    // makes new controller sets without another init, so only the free after the loop ends its
    // use.
    SKL_fn_pInitJointControl();
    for (const u8 bKeep : {u8(0), u8(1)}) {
        SCOPED_TRACE(int(bKeep));
        GAO_st_GameObject* pVisible = Held(GAO_C_ulVisual | GAO_C_ulActor);
        // An actor without a visual, put in group 3 below, so that the release is also tested on
        // an object outside the active and visible groups.
        GAO_st_GameObject* pInactive = Held(GAO_C_ulActor);
        ASSERT_TRUE(pVisible->m_pstActor && pInactive->m_pstActor);
        ASSERT_NE(SKL_fn_pstCreateControllerSet(pVisible, 1), nullptr);
        ASSERT_NE(SKL_fn_pstCreateControllerSet(pInactive, 1), nullptr);
        WOR_fn_vInsertGameObject(pVisible, m_pWorld, WOR_C_ucActiveGroup, WOR_C_ucVisibleGroup);
        WOR_fn_vInsertGameObject(pInactive, m_pWorld, 3, 0);
        ASSERT_TRUE(pVisible->m_ucActivityFlags & GAO_C_ucVisible);
        WOR_fn_vFreeObjectTables(m_pWorld, bKeep);
        // Comparing with bKeep == 0 checks both passes in one line: with 0 the controller set must
        // be gone, with 1 it must still be there. The visible flag below follows the same rule.
        EXPECT_EQ(pVisible->m_pstActor->m_pControllerSet == nullptr, bKeep == 0);
        EXPECT_EQ(pInactive->m_pstActor->m_pControllerSet == nullptr, bKeep == 0);
        EXPECT_EQ((pVisible->m_ucActivityFlags & GAO_C_ucVisible) == 0, bKeep == 0);
        // These two checks do not depend on bKeep. The tables are gone in either case, so the
        // object must not keep a display index into them, and its count must come back to 1.
        EXPECT_EQ(pVisible->m_uwDisplayIndex, GAO_C_uwNoTableIndex);
        EXPECT_EQ(pVisible->m_uwRefCount, 1);
        SKL_fn_vCloseJointControl();
    }
    SKL_fn_vFreeJointControl();
}

TEST_F(AfterLoadTest, RemovalTakesObjectOffActivatorList)
{
    GAO_st_GameObject* a = Held(0);
    GAO_st_GameObject* b = Held(0);
    WOR_fn_vInsertGameObject(a, m_pWorld, WOR_C_ucActiveGroup, 0);
    // Both objects get an activator entry, though only a is inserted in the world. Removing a must
    // take out its own entry and leave the one for b.
    for (GAO_st_GameObject* p : {a, b}) {
        auto* pEntry = static_cast<WOR_st_Activator*>(ENG_fn_pArrayPushRaw(&m_pWorld->m_stActivators, sizeof(WOR_st_Activator)));
        ASSERT_NE(pEntry, nullptr);
        *pEntry = {p, 0};
    }
    EXPECT_EQ(WOR_fn_lRemoveGameObject(a, m_pWorld), 0);
    ASSERT_EQ(m_pWorld->m_stActivators.m_ulCount, 1u);
    // The list closes up after a removal: b was pushed second and is now found at index 0.
    EXPECT_EQ(ENG_fn_pArrayData<WOR_st_Activator>(&m_pWorld->m_stActivators)[0].m_pObject, b);
    // The result tells whether an entry was found, so a second call for the same object returns
    // false.
    EXPECT_TRUE(WOR_fn_bRemoveActivator(m_pWorld, b));
    EXPECT_FALSE(WOR_fn_bRemoveActivator(m_pWorld, b));
}

}  // namespace
}  // namespace kova_test
