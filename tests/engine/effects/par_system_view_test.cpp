// The view update of particle trees against a prepared view, and the
// after-load activation of the objects' generator references.
#include "engine/effects/par_frame_tasks.h"
#include "engine/effects/par_generator_ref.h"
#include "engine/effects/par_system.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_containers.h"
#include "engine/world/wor_world.h"
#include "tests/engine/effects/par_particle_fixture.h"

namespace kova_test {
namespace {

// One viewport in use with a camera at the origin looking along +y; an
// object without visual placed on that axis where the test says.
class SystemView : public PAR_ParticleTest {
protected:
    // The base fixture goes first because it supplies the m_pState, Gen() and Sys() used here. The
    // camera's lens values and the viewport's sizes are filled in before the projection update,
    // which gets only the viewport and reaches the camera through it.
    void SetUp() override
    {
        PAR_ParticleTest::SetUp();
        m_pFrustum = REN_fn_pstCreateFrustum();
        m_pState->m_pstFrustum = m_pFrustum;
        MTH_fn_vSetIdentity(&m_stCamera.m_stOwnTransform);
        m_stViewport.m_uwFlags = 0x1;
        m_stViewport.m_pstCamera = &m_stCamera;
        m_stCamera.m_fFieldOfView = 2.0f;
        m_stCamera.m_fNear = 0.1f;
        m_stCamera.m_fFar = 100.0f;
        m_stViewport.m_uwBaseWidth = m_stViewport.m_uwBaseHeight = 100;
        m_stViewport.m_fRelativeWidth = m_stViewport.m_fRelativeHeight = 1.0f;
        REN_fn_vUpdateViewProjection(&m_stViewport);
        m_stEntry.m_pstViewport = &m_stViewport;
        // The world's array borrows a fixture member instead of storage of its own, so TearDown
        // empties it again before the world is destroyed.
        m_stWorld.m_stViewports.m_pData = &m_stEntry;
        m_stWorld.m_stViewports.m_ulCount = 1;
        m_stObject.m_ulIdentityFlags = 0x1;
        m_stObject.m_pPlacement = &m_stPosition;
        Gen().m_fViewMargin = 0.1f;
        PAR_g_bParticlesInView = 0;
    }
    void TearDown() override
    {
        m_stWorld.m_stViewports.m_pData = nullptr;
        m_stWorld.m_stViewports.m_ulCount = 0;
        // The shared state lets go of the frustum before it is freed, so it is not left with a
        // dangling pointer.
        m_pState->m_pstFrustum = nullptr;
        REN_fn_vFreeFrustum(m_pFrustum);
        PAR_fn_vPrepareViewTest(nullptr);
        PAR_ParticleTest::TearDown();
    }
    // Moves the object along the view axis and prepares the view again. With the camera at the
    // origin looking along +y, a positive y is in front of it and a negative one behind.
    void Place(f32 y)
    {
        m_stPosition = {{0.0f, y, 0.0f}, {}};
        PAR_fn_vPrepareViewTest(&m_stWorld);
    }
    void Update(u8 bForced = 0) { PAR_fn_vUpdateSystemView(&m_stObject, &m_stWorld, &Sys(), bForced); }

    REN_st_Frustum* m_pFrustum = nullptr;
    REN_st_Camera m_stCamera{};
    REN_st_Viewport m_stViewport{};
    WOR_st_ViewportEntry m_stEntry{};
    WOR_st_World m_stWorld{};
    GAO_st_GameObject m_stObject{};
    GAO_st_PositionPlacement m_stPosition{};
};

TEST_F(SystemView, OutOfViewVisibilityFollowsTheHiddenFlags)
{
    struct Case {
        u32 flags;
        u8 visible;
    };
    const Case cases[] = {
        {0, 1},
        {PAR_C_ulDrawOnlyVisible, 0},
        {PAR_C_ulSkipWhenHidden, 0},
        {PAR_C_ulKillWhenHidden, 0},
        {0x1000000 | 0x10000000, 1},  // the neighbouring bits do not count
    };
    Place(-5.0f);
    for (const Case& c : cases) {
        Gen().m_ulFlags = c.flags;
        // 7 is neither expected result, so a match proves that the update wrote the value.
        Sys().m_bVisible = 7;
        // Forced, because the delay left by the previous case could otherwise put the test off.
        Update(1);
        EXPECT_EQ(Sys().m_bVisible, c.visible) << std::hex << c.flags;
        EXPECT_EQ(PAR_g_bParticlesInView, 0);
    }
}

TEST_F(SystemView, ASeenSystemIsVisibleAndMeasured)
{
    // With this flag an unseen system gets 0, so the 1 below can only come from being in view;
    // without flags it would be 1 either way.
    Gen().m_ulFlags = PAR_C_ulKillWhenHidden;
    Place(5.0f);
    Update(1);
    EXPECT_EQ(Sys().m_bVisible, 1);
    // From the camera to the box's near face, less the radius.
    EXPECT_NEAR(Sys().m_fViewDistanceSq, 4.8f * 4.8f, 1e-3f);
    // Render flag 0x800 measures without the radius.
    Gen().m_ulRenderFlags |= 0x800;
    Update(1);
    EXPECT_NEAR(Sys().m_fViewDistanceSq, 4.9f * 4.9f, 1e-3f);
}

// A delay of n lets n updates pass untested and the next one tests again. A delay of 3 gives three
// idle updates and a test on the fourth, so delays of 1 to 6 mean a rerun after 2 to 7 frames.
TEST_F(SystemView, TheTestRerunsAfterTwoToSevenFrames)
{
    Place(-5.0f);
    for (u32 ulRun = 0; ulRun < 20; ++ulRun) {
        // With no delay pending, even an unforced update runs the test and draws a new delay.
        Sys().m_ucViewTestDelay = 0;
        Update();
        const u8 ucDelay = Sys().m_ucViewTestDelay;
        ASSERT_GE(ucDelay, 1);
        ASSERT_LE(ucDelay, 6);
        // The frames between count the delay down without testing.
        Place(5.0f);
        // The object is now in view, so a test run too early would turn this 0 into 1.
        Sys().m_bVisible = 0;
        for (u8 i = 0; i < ucDelay; ++i)
            Update();
        EXPECT_EQ(Sys().m_bVisible, 0);
        Update();
        EXPECT_EQ(Sys().m_bVisible, 1);
        Place(-5.0f);
    }
    // A forced update tests at once.
    Sys().m_ucViewTestDelay = 5;
    Sys().m_bVisible = 1;
    Gen().m_ulFlags = PAR_C_ulSkipWhenHidden;
    Update(1);
    EXPECT_EQ(Sys().m_bVisible, 0);
}

TEST_F(SystemView, WithoutFrustumEveryBoxIsSeen)
{
    // Only the state's pointer is cleared; m_pFrustum still owns the frustum for TearDown. Behind
    // the camera with the skip flag set, a working frustum test would give 0.
    m_pState->m_pstFrustum = nullptr;
    Gen().m_ulFlags = PAR_C_ulSkipWhenHidden;
    Place(-5.0f);
    Update(1);
    EXPECT_EQ(Sys().m_bVisible, 1);
}

TEST_F(SystemView, ChildSlotsAreUpdatedToo)
{
    PAR_cl_ParticleSystemInstance stChild;
    stChild.m_pst_Generator = &Gen();
    PAR_st_GeneratorRef stRef{};
    stRef.m_po_System = &stChild;
    Sys().m_apst_Children[3] = &stRef;
    Place(5.0f);
    Update(1);
    // Only the root is passed to the update, so the child's visibility and its own delay show that
    // the walk reached slot 3 and tested there.
    EXPECT_EQ(stChild.m_bVisible, 1);
    EXPECT_GE(stChild.m_ucViewTestDelay, 1);
    // The reference and the child are locals, so the slot is cleared before they go out of scope
    // and TearDown runs.
    Sys().m_apst_Children[3] = nullptr;
}

TEST(ObjectParticles, TreeValuesAreCopiedDownTheChildSlots)
{
    PAR_cl_ParticleSystemInstance stRoot, stChild;
    PAR_st_GeneratorRef stRef{}, stChildRef{}, stGrandChildRef{};
    stRef.m_po_System = &stRoot;
    stRoot.m_apst_Children[15] = &stChildRef;
    stChildRef.m_po_System = &stChild;
    stChild.m_apst_Children[0] = &stGrandChildRef;  // a reference without system
    PAR_fn_vCopyTreeValue(&stRef, 42);
    EXPECT_EQ(stRef.m_ulTreeValue, 42u);
    EXPECT_EQ(stChildRef.m_ulTreeValue, 42u);
    // A reference without a system still receives the value; the walk just has nothing below it to
    // follow.
    EXPECT_EQ(stGrandChildRef.m_ulTreeValue, 42u);
    // The references are declared after the instances and so are destroyed first; unlinking keeps
    // the instances from holding dead pointers at their own destruction.
    stRoot.m_apst_Children[15] = nullptr;
    stChild.m_apst_Children[0] = nullptr;
}

TEST(ObjectParticles, OnlyUsedParticleEntriesAreActivated)
{
    struct Entry {
        u32 identity;
        bool freed;
        u8 activated;
    };
    const Entry entries[] = {
        {GAO_C_ulParticles | GAO_C_ulExtended, false, 1},
        {GAO_C_ulExtended, false, 0},  // without the particle bit
        {GAO_C_ulParticles | GAO_C_ulExtended, true, 0},
    };
    WOR_st_World stWorld{};
    GAO_st_GameObject astObjects[3]{};
    GAO_st_ExtendedBlock astExt[3]{};
    PAR_st_GeneratorRef* apRefs[3];
    for (u32 i = 0; i < 3; ++i) {
        apRefs[i] = PAR_fn_pstCreateGeneratorRef(nullptr);
        ASSERT_NE(apRefs[i], nullptr);
        apRefs[i]->m_ulTreeValue = 5;
        // Cleared so that a 1 afterwards can only come from the activation.
        apRefs[i]->m_bRunAheadPending = 0;
        astExt[i].m_pstGenerator = apRefs[i];
        // The second object also has an extended block with a reference, so only its missing
        // particle bit keeps it from being activated.
        astObjects[i].m_ulIdentityFlags = entries[i].identity;
        astObjects[i].m_pstExtended = &astExt[i];
        WOR_fn_lObjectSlotAdd(&stWorld.mo_AllGameObjectTable, &astObjects[i], entries[i].identity, 0, 0);
    }
    // Slots are freed only after all three objects are in the table, so slot i still belongs to
    // object i. The third object keeps its particle bit; its freed slot alone excludes it.
    for (u32 i = 0; i < 3; ++i)
        if (entries[i].freed)
            WOR_fn_vFreeTableSlot(&stWorld.mo_AllGameObjectTable, i);
    PAR_fn_vActivateObjectParticles(&stWorld);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(apRefs[i]->m_bRunAheadPending, entries[i].activated) << i;
        PAR_fn_vDestroyGeneratorRef(apRefs[i]);
    }
    WOR_fn_vFreeSlotTable(&stWorld.mo_AllGameObjectTable);
}

}  // namespace
}  // namespace kova_test
