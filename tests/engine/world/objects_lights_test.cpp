// World lights (light kind 3) hooked to and unhooked from the world's lit
// objects, and the visual switch of display objects entering the world.
#include "engine/effects/lgt_light.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_lights.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_world.h"
#include "tests/engine/world/objects_fixture.h"
#include "tests/engine/world/higher_records.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kova_test {
namespace {

using Hook = std::pair<const GAO_st_GameObject*, const GAO_st_GameObject*>;  // light, object
// Checks when world lights are hooked to lit objects and unhooked from them, and when a visual
// gets its fading-out flag. Recording hooks replace the real ones and write light and object pairs
// through these two pointers into vectors of the running fixture. The tests insert objects, remove
// them or hook a light directly, then compare the recorded pairs, order included. Lights have to
// be listed in the world before an object is inserted, because hooking happens during the
// insertion.
std::vector<Hook>* g_pAdded = nullptr;
std::vector<Hook>* g_pRemoved = nullptr;

// The lambdas capture nothing, so they reach the running test's vectors through the globals above,
// which have to be set before a hook is called.
const WOR_st_LightHooks kRecordingHooks{
    [](GAO_st_GameObject* pLight, GAO_st_GameObject* pObject) { g_pAdded->push_back({pLight, pObject}); },
    [](GAO_st_Visual* pVisual, GAO_st_GameObject* pLight) {
        // The visual's owner is found back through the objects the test made.
        for (const Hook& h : *g_pAdded)
            if (h.second->m_pstVisual == pVisual)
                g_pRemoved->push_back({pLight, h.second});
        // Returned whether or not a pair matched. A visual whose object is not in g_pAdded leaves
        // no trace in g_pRemoved.
        return true;
    },
};

// Both flags are needed for hooking: an object with a visual but without the lit flag is passed
// over.
constexpr u32 kLit = GAO_C_ulVisual | GAO_C_ulLitByLights;

class WorldLightTest : public WorldObjectsTest {
protected:
    void SetUp() override
    {
        WorldObjectsTest::SetUp();
        g_pAdded = &m_aAdded;
        g_pRemoved = &m_aRemoved;
        WOR_fn_vSetLightHooks(&kRecordingHooks);
    }
    void TearDown() override
    {
        // The recording hooks stay installed while the base class takes the world down, so an
        // unhook during that time still finds valid vectors.
        WorldObjectsTest::TearDown();
        WOR_fn_vSetLightHooks(nullptr);
    }
    // A light object of a kind, listed in the world's light category.
    GAO_st_GameObject* Light(u8 ucKind)
    {
        GAO_st_GameObject* p = Held(GAO_C_ulLight);
        EXPECT_TRUE(p->m_pstExtended && p->m_pstExtended->m_pstLight);
        p->m_pstExtended->m_pstLight->m_ucKind = ucKind;
        WOR_st_ObjectArray& a = m_pWorld->m_stCategoryArray;
        // The light category's block starts at slot 10 and the count is the next free place in it:
        // the first light goes to slot 10, the second to 11.
        a.m_aulOffsets[WOR_C_ucLightCategory] = 10;
        a.m_ppObjects[10 + a.m_aulCounts[WOR_C_ucLightCategory]++] = p;
        return p;
    }
    void AddToAllObjects(GAO_st_GameObject* p)
    {
        ASSERT_GE(WOR_fn_lObjectSlotAdd(&m_pWorld->mo_AllGameObjectTable, p, p->m_ulIdentityFlags, 0, 0), 0);
        // The table entry holds a reference besides the one from Held(), so the count goes from 1
        // to 2. The base TearDown frees the tables first and then releases the test's own
        // reference.
        ++p->m_uwRefCount;
    }

    std::vector<Hook> m_aAdded, m_aRemoved;
    HigherRecords m_stHigherRecords;  // the light objects' lights
};

TEST_F(WorldLightTest, VisibleLitObjectIsHookedToWorldLightsOnly)
{
    GAO_st_GameObject* pWorldLight = Light(WOR_C_ucWorldLightKind);
    Light(1);  // a light of another kind is the overlap code's business
    GAO_st_GameObject* pLit = Held(kLit);
    GAO_st_GameObject* pUnlit = Held(GAO_C_ulVisual);
    WOR_fn_vInsertGameObject(pLit, m_pWorld, WOR_C_ucActiveGroup, WOR_C_ucVisibleGroup);
    WOR_fn_vInsertGameObject(pUnlit, m_pWorld, WOR_C_ucActiveGroup, WOR_C_ucVisibleGroup);
    // Two lights and two objects could give four pairs. Only the one with both a world light and a
    // lit object may appear.
    EXPECT_EQ(m_aAdded, (std::vector<Hook>{{pWorldLight, pLit}}));
    EXPECT_FALSE(pLit->m_pstVisual->m_ulFlags & GAO_C_ulVisualFadingOut);
}

TEST_F(WorldLightTest, HiddenVisualIsSwitchedOffAndNotHooked)
{
    Light(WOR_C_ucWorldLightKind);
    GAO_st_GameObject* p = Held(kLit);
    // The state has to be set before the insertion, which reads it to choose the group and to
    // decide on hooking.
    GAO_fn_vSetStateFlags(p, static_cast<u16>(p->m_uwStateFlags | GAO_C_uwStateHidden));
    ASSERT_TRUE(p->m_uwStateFlags & GAO_C_uwStateHidden);
    WOR_fn_vInsertGameObject(p, m_pWorld, WOR_C_ucActiveGroup, WOR_C_ucVisibleGroup);
    EXPECT_TRUE(m_aAdded.empty());
    EXPECT_TRUE(p->m_pstVisual->m_ulFlags & GAO_C_ulVisualFadingOut);
    // The high four bits hold the visibility group. The call asked for the visible group, but the
    // hidden state took precedence.
    EXPECT_EQ(p->m_ucTableGroups >> 4, WOR_C_ucHiddenGroup);
    // Leaving the world switches a visible visual off as well.
    GAO_st_GameObject* pShown = Held(kLit);
    WOR_fn_vInsertGameObject(pShown, m_pWorld, WOR_C_ucActiveGroup, WOR_C_ucVisibleGroup);
    EXPECT_FALSE(pShown->m_pstVisual->m_ulFlags & GAO_C_ulVisualFadingOut);
    WOR_fn_lRemoveGameObject(pShown, m_pWorld);
    EXPECT_TRUE(pShown->m_pstVisual->m_ulFlags & GAO_C_ulVisualFadingOut);
}

TEST_F(WorldLightTest, NewWorldLightReachesEveryLitObject)
{
    GAO_st_GameObject* a = Held(kLit);
    GAO_st_GameObject* b = Held(kLit);
    GAO_st_GameObject* pPlain = Held(GAO_C_ulVisual);
    // The objects enter only the table of all objects, not an active or visible group, so the
    // hooks below must come from walking that table.
    for (GAO_st_GameObject* p : {a, b, pPlain})
        AddToAllObjects(p);
    GAO_st_GameObject* pOther = Held(GAO_C_ulLight);
    pOther->m_pstExtended->m_pstLight->m_ucKind = 2;
    WOR_fn_vHookLightToObjects(pOther, m_pWorld);
    EXPECT_TRUE(m_aAdded.empty());
    GAO_st_GameObject* pLight = Held(GAO_C_ulLight);
    pLight->m_pstExtended->m_pstLight->m_ucKind = WOR_C_ucWorldLightKind;
    WOR_fn_vHookLightToObjects(pLight, m_pWorld);
    EXPECT_EQ(m_aAdded, (std::vector<Hook>{{pLight, a}, {pLight, b}}));
}

TEST_F(WorldLightTest, LeavingWorldLightUnhooksVisibleAndInactiveLitObjects)
{
    GAO_st_GameObject* pLight = Light(WOR_C_ucWorldLightKind);
    GAO_st_GameObject* pVisible = Held(kLit);
    GAO_st_GameObject* pInactive = Held(kLit);
    GAO_st_GameObject* pHidden = Held(kLit);
    GAO_fn_vSetStateFlags(pHidden, static_cast<u16>(pHidden->m_uwStateFlags | GAO_C_uwStateHidden));
    WOR_fn_vInsertGameObject(pVisible, m_pWorld, WOR_C_ucActiveGroup, WOR_C_ucVisibleGroup);
    // Group 3 is the inactive case: the object is not in the active group, yet its light must
    // still be unhooked.
    WOR_fn_vInsertGameObject(pInactive, m_pWorld, 3, 0);
    WOR_fn_vInsertGameObject(pHidden, m_pWorld, WOR_C_ucActiveGroup, WOR_C_ucVisibleGroup);
    // The light itself is in the world and leaves it.
    WOR_fn_vInsertGameObject(pLight, m_pWorld, WOR_C_ucActiveGroup, 0);
    ENG_fn_bArrayPushPointer(&m_pWorld->m_stLights, pLight);
    // The assignment replaces the pairs recorded by the insertions. The hidden object is listed
    // too, so that a wrong unhook of it would be recorded and fail the comparison below.
    m_aAdded = {{pLight, pVisible}, {pLight, pInactive}, {pLight, pHidden}};  // who owns which visual
    EXPECT_EQ(WOR_fn_lRemoveGameObject(pLight, m_pWorld), 0);
    EXPECT_EQ(m_aRemoved, (std::vector<Hook>{{pLight, pVisible}, {pLight, pInactive}}));
    EXPECT_EQ(m_pWorld->m_stLights.m_ulCount, 0u);
}

}  // namespace
}  // namespace kova_test
