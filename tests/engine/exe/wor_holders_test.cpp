// What follows an object from outside it, through the engine as it is
// connected: the effects' deflector table, kept from one frame's dust step to
// the next frame's particles, follows a re-made placement and lets go of a
// removed object's deflector; the views of every world follow a placement
// and let go of a leaving object, also while no world is current or when the
// object is in another world than the viewport's.
#include "engine/effects/par_frame_tasks.h"
#include "engine/effects/par_particle.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/world/objects_fixture.h"

#include <gtest/gtest.h>

namespace kova_test {
namespace {

constexpr u8 W = AI_C_ucKindWord;

class HoldersTest : public WorldObjectsTest {
protected:
    void SetUp() override
    {
        WorldObjectsTest::SetUp();
        WOR_fn_vSetViewportSeam(nullptr);
        m_Context.Make();
        m_pViewport = REN_fn_pstCreateSizedViewport(640, 360, 0, 0);
        ASSERT_NE(m_pViewport, nullptr);
        m_pViewport->m_uwFlags |= REN_C_ulViewportInUse;
        ASSERT_EQ(WOR_fn_ucAddViewport(m_pWorld, m_pViewport), 0);
    }
    void TearDown() override
    {
        PAR_g_ulDeflectorCount = 0;
        m_Context.Undo();
        WorldObjectsTest::TearDown();
        REN_fn_vFreeViewport(m_pViewport);
    }
    GAO_st_GameObject* Deflector()
    {
        GAO_st_GameObject* p = New(GAO_C_ulPlacement | GAO_C_ulMatrix | GAO_C_ulExtended | GAO_C_ulDeflector);
        EXPECT_NE(p, nullptr);
        if (p)
            WOR_fn_vInsertGameObject(p, m_pWorld, WOR_C_ucActiveGroup, 0);
        return p;
    }
    // The dust step's rebuild of the table.
    void BuildTable()
    {
        GAO_fn_vUpdateGameObjectTable(m_pWorld);
        GAO_fn_pFillCategorySlice(GAO_C_eCategoryDeflector, m_pWorld);
        ENV_fn_vUpdateDeflectorTable(m_pWorld, 0.016f);
    }
    REN_st_Camera& Camera() { return *m_pViewport->m_pstCamera; }

    EngineCallContext m_Context;
    REN_st_Viewport* m_pViewport = nullptr;
};

// A deflector keeps a matrix placement (a clear of it is refused), so each
// change re-makes the block with a matrix the table must follow.
TEST_F(HoldersTest, TheDeflectorTableFollowsARemadePlacement)
{
    GAO_st_GameObject* p = Deflector();
    ASSERT_NE(p, nullptr);
    BuildTable();
    ASSERT_EQ(PAR_g_ulDeflectorCount, 1u);
    const GAO_st_Deflector* d = PAR_g_apstDeflectors[0];
    ASSERT_EQ(d->m_stFields.m_pstPlacement, GAO_fn_pstGetMatrix(p));
    struct Row {
        const char* szName;
        u32 ulSet, ulClear;
    };
    for (const Row& r : {Row{"set 0x4", 0x4, 0}, Row{"clear 0x4", 0, 0x4}}) {
        SCOPED_TRACE(r.szName);
        const void* pBefore = p->m_pPlacement;
        // The script step, between the table's rebuild and its next reading.
        m_Context.Call()(250, W, {r.ulSet, r.ulClear}, p);
        ASSERT_NE(p->m_pPlacement, pBefore);
        ASSERT_EQ(PAR_g_ulDeflectorCount, 1u);
        ASSERT_NE(GAO_fn_pstGetMatrix(p), nullptr);
        EXPECT_EQ(d->m_stFields.m_pstPlacement, GAO_fn_pstGetMatrix(p));
    }
}

TEST_F(HoldersTest, TheDeflectorTableDropsARemovedObjectsDeflectorAndKeepsTheOthersInOrder)
{
    GAO_st_GameObject* apObjects[3] = {Deflector(), Deflector(), Deflector()};
    for (GAO_st_GameObject* p : apObjects)
        ASSERT_NE(p, nullptr);
    BuildTable();
    ASSERT_EQ(PAR_g_ulDeflectorCount, 3u);
    GAO_st_Deflector* apTable[3] = {PAR_g_apstDeflectors[0], PAR_g_apstDeflectors[1], PAR_g_apstDeflectors[2]};
    // Which table entry is the middle object's does not depend on the
    // category order: find it.
    const GAO_st_Deflector* pGoing = apObjects[1]->m_pstExtended->m_pstDeflector;
    WOR_fn_lRemoveGameObject(apObjects[1], m_pWorld);
    ASSERT_EQ(PAR_g_ulDeflectorCount, 2u);
    u32 ulKept = 0;
    for (const GAO_st_Deflector* d : apTable)
        if (d != pGoing)
            EXPECT_EQ(PAR_g_apstDeflectors[ulKept++], d);
    EXPECT_EQ(ulKept, 2u);
    EXPECT_EQ(PAR_g_apstDeflectors[2], nullptr);
}

// The placement door is reached from a script while no world is current
// (between a world's free and the next): the views of the listed worlds
// still follow the new block.
TEST_F(HoldersTest, AViewFollowsARemadePlacementWhileNoWorldIsCurrent)
{
    ENG_st_EngineState* const pSavedState = ENG_fn_pstGetEngineState();
    if (!pSavedState)
        ENG_fn_vSetEngineState(ENG_fn_pstDefaultEngineState());
    ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    ASSERT_NE(pState, nullptr);
    WOR_st_World* const pSavedListed = pState->m_apstWorlds[0];
    pState->m_apstWorlds[0] = m_pWorld;
    GAO_st_GameObject* p = New();
    ASSERT_NE(p, nullptr);
    WOR_fn_vInsertGameObject(p, m_pWorld, WOR_C_ucActiveGroup, 0);
    m_Context.Call()(110, W, {0}, p);
    ASSERT_EQ(Camera().m_pstTransform, GAO_fn_pstGetMatrix(p));
    WOR_st_World* const pSavedCurrent = WOR_g_CurrentWorld;
    WOR_g_CurrentWorld = nullptr;
    GAO_fn_lChangeIdentityFlags(p, p->m_ulIdentityFlags | 0x4);
    WOR_g_CurrentWorld = pSavedCurrent;
    pState->m_apstWorlds[0] = pSavedListed;
    ENG_fn_vSetEngineState(pSavedState);
    EXPECT_EQ(Camera().m_pstTransform, GAO_fn_pstGetMatrix(p));
}

// The current world's viewport follows an object of a second world, which
// removes it: the view stays where the object was.
TEST_F(HoldersTest, AViewLetsGoOfAnObjectThatLeavesAnotherWorld)
{
    WOR_st_World* pSub = WOR_fn_pstCreateWorld(0);
    ASSERT_NE(pSub, nullptr);
    GAO_st_GameObject* p = New();
    ASSERT_NE(p, nullptr);
    WOR_fn_vInsertGameObject(p, pSub, WOR_C_ucActiveGroup, 0);
    m_Context.Call()(110, W, {0}, p);
    ASSERT_EQ(Camera().m_pstTransform, GAO_fn_pstGetMatrix(p));
    GAO_fn_pstGetMatrix(p)->m[3][0] = 6.0f;
    WOR_fn_lRemoveGameObject(p, pSub);
    EXPECT_EQ(Camera().m_pstTransform, &Camera().m_stOwnTransform);
    EXPECT_EQ(Camera().m_stOwnTransform.m[3][0], 6.0f);
    pSub->m_uwRefCount = 1;
    WOR_fn_vFreeWorld(pSub, nullptr, 0, 0);
}

}  // namespace
}  // namespace kova_test
