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
#include "trov/core/trov_memory.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/exe/renderer_viewport_fixture.h"

#include <gtest/gtest.h>

namespace kova_test {
namespace {

constexpr u8 W = AI_C_ucKindWord;

class HoldersTest : public RendererViewportTest {
protected:
    void TearDown() override
    {
        PAR_g_ulDeflectorCount = 0;
        RendererViewportTest::TearDown();
    }
    GAO_st_GameObject* Deflector(WOR_st_World* pWorld = nullptr)
    {
        GAO_st_GameObject* p = New(GAO_C_ulPlacement | GAO_C_ulMatrix | GAO_C_ulExtended | GAO_C_ulDeflector);
        EXPECT_NE(p, nullptr);
        if (p)
            WOR_fn_vInsertGameObject(p, pWorld ? pWorld : m_pWorld, WOR_C_ucActiveGroup, 0);
        return p;
    }
    // The dust step's rebuild of the table.
    void BuildTable(WOR_st_World* pWorld = nullptr)
    {
        if (!pWorld)
            pWorld = m_pWorld;
        GAO_fn_vUpdateGameObjectTable(pWorld);
        GAO_fn_pFillCategorySlice(GAO_C_eCategoryDeflector, pWorld);
        ENV_fn_vUpdateDeflectorTable(pWorld, 0.016f);
    }
    REN_st_Camera& Camera() { return *m_pViewport->m_pstCamera; }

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
    // Another holder counts the object: it and its deflector outlive the
    // removal, and only the removal can tell the table.
    ++apObjects[1]->m_uwRefCount;
    WOR_fn_lRemoveGameObject(apObjects[1], m_pWorld);
    ASSERT_TRUE(GAO_fn_bIsValidObject(apObjects[1]));
    ASSERT_EQ(PAR_g_ulDeflectorCount, 2u);
    u32 ulKept = 0;
    for (const GAO_st_Deflector* d : apTable)
        if (d != pGoing) {
            EXPECT_EQ(PAR_g_apstDeflectors[ulKept++], d);
        }
    EXPECT_EQ(ulKept, 2u);
    EXPECT_EQ(PAR_g_apstDeflectors[2], nullptr);
    GAO_fn_lRelease(apObjects[1], 0);
}

// Wherever a deflector's block is freed, the table lets go of it first and
// keeps the others in order: its flag cleared (the object lives on), or its
// world freed with every object in it (no removal is told then). A placement
// re-made after the free must find nothing freed in the table either.
TEST_F(HoldersTest, TheDeflectorTableLetsGoOfADeflectorWhereverItsBlockIsFreed)
{
    struct Row {
        const char* szName;
        bool bWorldFree;
    };
    for (const Row& r : {Row{"deflector flag cleared", false}, Row{"its world freed", true}}) {
        SCOPED_TRACE(r.szName);
        WOR_st_World* pSub = WOR_fn_pstCreateWorld(0);
        ASSERT_NE(pSub, nullptr);
        GAO_st_GameObject* apObjects[3] = {Deflector(pSub), Deflector(pSub), Deflector(pSub)};
        for (GAO_st_GameObject* p : apObjects)
            ASSERT_NE(p, nullptr);
        BuildTable(pSub);
        ASSERT_EQ(PAR_g_ulDeflectorCount, 3u);
        GAO_st_Deflector* apTable[3] = {PAR_g_apstDeflectors[0], PAR_g_apstDeflectors[1], PAR_g_apstDeflectors[2]};
        const GAO_st_Deflector* pGoing = apObjects[1]->m_pstExtended->m_pstDeflector;
        pSub->m_uwRefCount = 1;
        if (r.bWorldFree) {
            WOR_fn_vFreeWorld(pSub, nullptr, 0, 0);
            EXPECT_EQ(PAR_g_ulDeflectorCount, 0u);
            EXPECT_EQ(PAR_g_apstDeflectors[0], nullptr);
        } else {
            GAO_fn_lChangeIdentityFlags(apObjects[1], apObjects[1]->m_ulIdentityFlags & ~GAO_C_ulDeflector);
            ASSERT_FALSE(apObjects[1]->m_ulIdentityFlags & GAO_C_ulDeflector);
            EXPECT_EQ(PAR_g_ulDeflectorCount, 2u);
            u32 ulKept = 0;
            for (const GAO_st_Deflector* d : apTable)
                if (d != pGoing) {
                    EXPECT_EQ(PAR_g_apstDeflectors[ulKept++], d);
                }
            EXPECT_EQ(PAR_g_apstDeflectors[2], nullptr);
            WOR_fn_vFreeWorld(pSub, nullptr, 0, 0);
        }
        EXPECT_EQ(PAR_g_ulDeflectorCount, 0u);
        // The next world's first placement change, as at a world switch.
        GAO_st_GameObject* p = Deflector();
        ASSERT_NE(p, nullptr);
        m_Context.Call()(250, W, {0x4, 0}, p);
        WOR_fn_lRemoveGameObject(p, m_pWorld);
    }
}

// A deflector copied from another object's keeps standing on its own
// object's matrix.
TEST_F(HoldersTest, ACopiedDeflectorKeepsItsOwnPlacement)
{
    GAO_st_GameObject* pFrom = Deflector();
    GAO_st_GameObject* pTo = Deflector();
    ASSERT_NE(pFrom, nullptr);
    ASSERT_NE(pTo, nullptr);
    BuildTable();
    GAO_st_Deflector* pCopy = pTo->m_pstExtended->m_pstDeflector;
    ASSERT_EQ(pCopy->m_stFields.m_pstPlacement, GAO_fn_pstGetMatrix(pTo));
    pFrom->m_pstExtended->m_pstDeflector->m_stFields.m_fStrength = 3.0f;
    GAO_fn_vCopyDeflector(pFrom->m_pstExtended->m_pstDeflector, pCopy);
    EXPECT_EQ(pCopy->m_stFields.m_fStrength, 3.0f);
    EXPECT_EQ(pCopy->m_stFields.m_pstPlacement, GAO_fn_pstGetMatrix(pTo));
}

// Whether the table holds a deflector is the deflector's own, not copied: a
// record copied from one the table never took (a loader's scratch one) is
// still dropped at its free, and the scratch one's free leaves the table as
// it is.
TEST_F(HoldersTest, ACopyFromAnUnlistedDeflectorIsStillDroppedAtItsFree)
{
    GAO_st_GameObject* pKept = Deflector();
    GAO_st_GameObject* pTo = Deflector();
    ASSERT_NE(pKept, nullptr);
    ASSERT_NE(pTo, nullptr);
    BuildTable();
    ASSERT_EQ(PAR_g_ulDeflectorCount, 2u);
    auto* pScratch = static_cast<GAO_st_Deflector*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_Deflector)));
    ASSERT_NE(pScratch, nullptr);
    GAO_fn_vInitDeflector(pScratch);
    GAO_fn_vCopyDeflector(pScratch, pTo->m_pstExtended->m_pstDeflector);
    GAO_fn_vFreeDeflector(pScratch);
    EXPECT_EQ(PAR_g_ulDeflectorCount, 2u);

    GAO_fn_lChangeIdentityFlags(pTo, pTo->m_ulIdentityFlags & ~GAO_C_ulDeflector);
    ASSERT_FALSE(pTo->m_ulIdentityFlags & GAO_C_ulDeflector);
    EXPECT_EQ(PAR_g_ulDeflectorCount, 1u);
    EXPECT_EQ(PAR_g_apstDeflectors[0], pKept->m_pstExtended->m_pstDeflector);
    EXPECT_EQ(PAR_g_apstDeflectors[1], nullptr);
}

// The placement door is reached from a script while no world is current
// (between a world's free and the next): the views of the listed worlds
// still follow the new block. Slots past the list's two parts may still name
// a world that has gone; they are not read.
TEST_F(HoldersTest, AViewFollowsARemadePlacementWhileNoWorldIsCurrent)
{
    ENG_st_EngineState* const pSavedState = ENG_fn_pstGetEngineState();
    ENG_st_EngineState stState = {};
    stState.m_ulPendingStart = ENG_C_ulWorldListSlots - 1;
    stState.m_apstWorlds[stState.m_ulFinishedCount++] = m_pWorld;
    WOR_st_World* pGone = WOR_fn_pstCreateWorld(0);
    ASSERT_NE(pGone, nullptr);
    WOR_fn_vDestroyWorld(pGone);
    stState.m_apstWorlds[1] = pGone;                           // past the finished part
    stState.m_apstWorlds[ENG_C_ulWorldListSlots - 2] = pGone;  // before the pending part
    ENG_fn_vSetEngineState(&stState);
    GAO_st_GameObject* p = New();
    ASSERT_NE(p, nullptr);
    WOR_fn_vInsertGameObject(p, m_pWorld, WOR_C_ucActiveGroup, 0);
    m_Context.Call()(110, W, {0}, p);
    ASSERT_EQ(Camera().m_pstTransform, GAO_fn_pstGetMatrix(p));
    WOR_st_World* const pSavedCurrent = WOR_g_CurrentWorld;
    WOR_g_CurrentWorld = nullptr;
    GAO_fn_lChangeIdentityFlags(p, p->m_ulIdentityFlags | 0x4);
    WOR_g_CurrentWorld = pSavedCurrent;
    ENG_fn_vSetEngineState(pSavedState);
    EXPECT_EQ(Camera().m_pstTransform, GAO_fn_pstGetMatrix(p));
}

// The current world's viewport follows an object of a second world, which
// removes it while another holder keeps it: the view stays where the object
// was.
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
    ++p->m_uwRefCount;
    WOR_fn_lRemoveGameObject(p, pSub);
    ASSERT_TRUE(GAO_fn_bIsValidObject(p));
    EXPECT_EQ(Camera().m_pstTransform, &Camera().m_stOwnTransform);
    EXPECT_EQ(Camera().m_stOwnTransform.m[3][0], 6.0f);
    GAO_fn_lRelease(p, 0);
    pSub->m_uwRefCount = 1;
    WOR_fn_vFreeWorld(pSub, nullptr, 0, 0);
}

}  // namespace
}  // namespace kova_test
