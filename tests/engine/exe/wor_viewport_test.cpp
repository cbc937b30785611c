// The world's views let go of what they follow, through the engine as it is
// connected: a camera that engine function 110 attached to an object is read
// every frame after the object leaves the world, after its placement is
// re-made and after its world hands the viewport on at a switch; the world's
// camera slots forget a removed object; the world free resets the view
// settings and ends the freed world's overrides.
// They sit with the composition root: the camera is attached by an engine
// function and read by the renderer, so they need the whole engine connected.
#include "engine/ai/ai_resources.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_view_settings.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_module_records.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/ai/functions/ai_loaded_objects.h"
#include "tests/engine/exe/renderer_viewport_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace kova_test {
namespace {

constexpr u8 W = AI_C_ucKindWord;

class ViewportFollowTest : public RendererViewportTest {
protected:
    // An object in the world whose placement the viewport's camera follows
    // (engine function 110 on viewport 0).
    GAO_st_GameObject* Followed(f32 x, f32 y, f32 z)
    {
        GAO_st_GameObject* p = New();
        EXPECT_NE(p, nullptr);
        if (!p)
            return nullptr;
        WOR_fn_vInsertGameObject(p, m_pWorld, WOR_C_ucActiveGroup, 0);
        m_Context.Call()(110, W, {0}, p);
        EXPECT_TRUE(GAO_fn_bHasMatrix(p));
        MTH_st_Matrix* pMatrix = GAO_fn_pstGetMatrix(p);
        pMatrix->m[3][0] = x;
        pMatrix->m[3][1] = y;
        pMatrix->m[3][2] = z;
        EXPECT_EQ(Camera().m_pstTransform, pMatrix);
        return p;
    }
    // What a frame reads of the camera: the view-projection, the world's
    // viewport update (the super-texture camera) and the position.
    MTH_st_Vector3 Frame()
    {
        REN_fn_vUpdateViewProjection(m_pViewport);
        WOR_fn_vUpdateViewports(m_pWorld, 0.016f);
        const MTH_st_Matrix& m = *Camera().m_pstTransform;
        return {m.m[3][0], m.m[3][1], m.m[3][2]};
    }
    REN_st_Camera& Camera() { return *m_pViewport->m_pstCamera; }
    // A switch that frees the world it leaves frees it while it still runs;
    // the next world (the fixture's) runs after.
    void FreeAsTheRunningWorld(WOR_st_World* pWorld)
    {
        WOR_g_CurrentWorld = pWorld;
        pWorld->m_uwRefCount = 1;
        WOR_fn_vFreeWorld(pWorld, nullptr, 1, 0);
        WOR_g_CurrentWorld = m_pWorld;
    }
    // A view settings record defining bloom (group 9) and switched on, loaded
    // as every record a script names is, registered (2066) and activated
    // (2067) by the running world's script; answers its key. The table has
    // room for a second record (entry 1).
    u32 RunningBloom(LoadedObjects* pLoaded)
    {
        m_pBloom = REN_fn_pstCopyViewSettings(nullptr);
        EXPECT_NE(m_pBloom, nullptr);
        if (!m_pBloom)
            return 0;
        m_pBloom->m_ulFlags = 0;
        m_pBloom->m_ulGroupMask = m_pBloom->m_ulEnabledGroups = kBloom;
        m_pBloom->m_fBloomIntensity2 = 9.0f;
        pLoaded->Start({AI_C_uwTypeViewSettings, AI_C_uwTypeViewSettings});
        LoadedObjects::Record(0, m_pBloom);
        const u32 ulKey = m_Context.Call()(2066, W, {EngineCall::Cell(m_pBloom)}).Word();
        m_Context.Call()(2067, W, {ulKey, EngineCall::Float(0.0f)});
        return ulKey;
    }
    static constexpr u32 kBloom = 0x200;
    static constexpr u32 kZoom = 0x80;
    REN_st_ViewSettings* m_pBloom = nullptr;
};

// An object of a world the game is not in, named by the running world's
// camera slot and followed by its viewport's camera (a script of the running
// world put it there), goes with its world: freed as the free request's
// service frees it, and freed while its load is still pending, as the
// engine's close frees a load it gives up. Every holder lets go in the same
// step, and the next object the store makes in the freed slot is nobody's.
TEST_F(ViewportFollowTest, AnObjectOfAFreedWorldThatIsNotRunningIsForgottenByTheRunningWorld)
{
    struct Row {
        const char* szName;
        u32 ulState;
        u8 ucGlobalReset;
    };
    for (const Row& r : {Row{"freed by its free request (1105)", WOR_C_ulStateLoaded, 1},
                         Row{"its load given up", WOR_C_ulStateLoading, 0}}) {
        SCOPED_TRACE(r.szName);
        WOR_st_World* pOther = WOR_fn_pstCreateWorld(0);
        ASSERT_NE(pOther, nullptr);
        pOther->m_ulState = r.ulState;
        GAO_st_GameObject* pObject = New(GAO_C_ulPlacement | GAO_C_ulMatrix);
        ASSERT_NE(pObject, nullptr);
        WOR_fn_vInsertGameObject(pObject, pOther, WOR_C_ucActiveGroup, 0);
        MTH_st_Matrix* pMatrix = GAO_fn_pstGetMatrix(pObject);
        pMatrix->m[3][0] = 26.0f;
        pMatrix->m[3][1] = -8.0f;
        pMatrix->m[3][2] = 2.5f;
        m_Context.Call()(1072, W, {EngineCall::Object(pObject), 1});
        m_Context.Call()(110, W, {0}, pObject);
        ASSERT_EQ(Camera().m_pstTransform, pMatrix);
        ASSERT_EQ(m_Context.Call()(1073, W, {1}).Word(), EngineCall::Object(pObject));
        ASSERT_EQ(m_Context.Call()(1360, W, {0}).Word(), EngineCall::Object(pObject));

        pOther->m_uwRefCount = 1;
        WOR_fn_vFreeWorld(pOther, nullptr, r.ucGlobalReset, 0);
        ASSERT_FALSE(GAO_fn_bIsValidObject(pObject));
        const u32 ulSlot = m_Context.Call()(1073, W, {1}).Word();
        const MTH_st_Vector3 stSlot = m_Context.Call()(1076, AI_C_ucKindVector, {1}).Vector();
        const u32 ulFollowed = m_Context.Call()(1360, W, {0}).Word();
        EXPECT_EQ(ulSlot, 0u);
        EXPECT_EQ(stSlot.x, 0.0f);
        EXPECT_EQ(stSlot.y, 0.0f);
        EXPECT_EQ(stSlot.z, 0.0f);
        EXPECT_EQ(ulFollowed, 0u);
        EXPECT_EQ(Camera().m_pstTransform, &Camera().m_stOwnTransform);

        // The store hands the freed slot to the next object made, which
        // takes a matrix elsewhere: nothing follows it.
        GAO_st_GameObject* pNext = New(GAO_C_ulPlacement | GAO_C_ulMatrix);
        ASSERT_NE(pNext, nullptr);
        EXPECT_EQ(pNext, pObject);
        WOR_fn_vInsertGameObject(pNext, m_pWorld, WOR_C_ucActiveGroup, 0);
        GAO_fn_pstGetMatrix(pNext)->m[3][0] = -42.0f;
        EXPECT_NE(Camera().m_pstTransform, GAO_fn_pstGetMatrix(pNext));
        EXPECT_EQ(m_Context.Call()(1073, W, {1}).Word(), 0u);
        MTH_st_Vector3 v{};
        for (u32 ulFrame = 0; ulFrame < 4; ++ulFrame) {
            v = Frame();
            EXPECT_EQ(v.x, 26.0f);
            EXPECT_EQ(v.y, -8.0f);
            EXPECT_EQ(v.z, 2.5f);
        }
        std::printf("%-34s 1073 answers %u, 1076 (%g, %g, %g), 1360 %u; camera at (%g, %g, %g)%s\n", r.szName,
                    ulSlot, stSlot.x, stSlot.y, stSlot.z, ulFollowed, v.x, v.y, v.z,
                    Camera().m_pstTransform == GAO_fn_pstGetMatrix(pNext) ? " on the next object's matrix" : "");
        WOR_fn_lRemoveGameObject(pNext, m_pWorld);
    }
}

// A main world kept loaded after a switch shares the application's viewport
// with the running world; the running world frees it (1105). The viewport's
// override and its registered key are the running world's scripts' and stay.
TEST_F(ViewportFollowTest, AKeptWorldsFreeLeavesTheRunningWorldsOverrideAndKey)
{
    WOR_st_World* pKept = WOR_fn_pstCreateWorld(0);
    ASSERT_NE(pKept, nullptr);
    ASSERT_NE(WOR_fn_ucAddViewport(pKept, m_pViewport), 255);
    LoadedObjects loaded;
    const u32 ulKey = RunningBloom(&loaded);
    ASSERT_NE(m_pBloom, nullptr);
    REN_st_ViewBlender& b = *m_pViewport->m_pstBlender;
    REN_fn_vUpdateViewBlender(&b, 0.016f);
    ASSERT_EQ(b.m_stCurrent.m_ulEnabledGroups & kBloom, kBloom);

    pKept->m_uwRefCount = 1;
    WOR_fn_vFreeWorld(pKept, nullptr, 1, 0);
    REN_fn_vUpdateViewBlender(&b, 0.016f);
    const u32 ulOverrides = b.m_stOverrides.m_ulCount, ulCopies = b.m_stCopies.m_ulCount;
    const f32 fBloom = b.m_stCurrent.m_fBloomIntensity2;
    EXPECT_EQ(ulOverrides, 1u);
    EXPECT_EQ(ulCopies, 1u);
    EXPECT_EQ(b.m_stCurrent.m_ulEnabledGroups & kBloom, kBloom);
    EXPECT_EQ(fBloom, 9.0f);
    // The key works: off (2068), then on again (2067).
    m_Context.Call()(2068, W, {ulKey, EngineCall::Float(0.0f)});
    REN_fn_vUpdateViewBlender(&b, 0.016f);
    EXPECT_EQ(b.m_stCurrent.m_ulEnabledGroups & kBloom, 0u);
    m_Context.Call()(2067, W, {ulKey, EngineCall::Float(0.0f)});
    REN_fn_vUpdateViewBlender(&b, 0.016f);
    EXPECT_EQ(b.m_stCurrent.m_ulEnabledGroups & kBloom, kBloom);
    EXPECT_EQ(b.m_stCurrent.m_fBloomIntensity2, 9.0f);
    std::printf("after the kept world's free: %u override(s), %u key(s), bloom %g; 2068 then 2067: bloom %g\n",
                ulOverrides, ulCopies, fBloom, b.m_stCurrent.m_fBloomIntensity2);
    REN_fn_vReleaseViewSettings(m_pBloom);
    loaded.Stop();
}

// A switch back to a kept world registers the application's viewport in it
// again: it stays one entry, so a frame updates its view, and a blend of
// 1 s runs 1 s, however often the game came back.
TEST_F(ViewportFollowTest, ReturnsToAKeptWorldLeaveOneEntryAndTheBlendItsTime)
{
    WOR_st_World* pKept = WOR_fn_pstCreateWorld(0);
    ASSERT_NE(pKept, nullptr);
    const u8 ucFirst = WOR_fn_ucAddViewport(pKept, m_pViewport);
    ASSERT_NE(ucFirst, 255);
    for (u32 i = 0; i < 20; ++i)
        EXPECT_EQ(WOR_fn_ucAddViewport(pKept, m_pViewport), ucFirst) << i;
    u32 ulEntries = 0;
    for (u32 i = 0; i < pKept->m_stViewports.m_ulCount; ++i)
        ulEntries += WOR_fn_pstGetViewport(pKept, static_cast<u8>(i)) == m_pViewport;
    EXPECT_EQ(ulEntries, 1u);

    REN_st_ViewSettings st;
    REN_fn_vInitViewSettings(&st);
    st.m_ulGroupMask = st.m_ulEnabledGroups = kBloom;
    st.m_fBloomIntensity2 = 8.0f;
    REN_st_ViewBlender& b = *m_pViewport->m_pstBlender;
    REN_fn_vApplyViewSettingsMasked(&b, &st, 1.0f);
    WOR_fn_vUpdateViewports(pKept, 0.25f);  // one frame of the kept world, run again
    const f32 fElapsed = b.m_afTimers[9];
    EXPECT_EQ(fElapsed, 0.25f);
    EXPECT_LT(b.m_stCurrent.m_fBloomIntensity2, 8.0f);
    std::printf("20 returns: %u entr%s for the viewport; a 1 s blend after a 0.25 s frame at %g s, bloom %g\n",
                ulEntries, ulEntries == 1 ? "y" : "ies", fElapsed, b.m_stCurrent.m_fBloomIntensity2);
    pKept->m_uwRefCount = 1;
    WOR_fn_vFreeWorld(pKept, nullptr, 1, 0);
}

TEST_F(ViewportFollowTest, ACameraWhoseObjectIsRemovedStaysWhereItWasOnItsOwnTransform)
{
    GAO_st_GameObject* pObject = Followed(3.0f, 4.0f, 5.0f);
    ASSERT_NE(pObject, nullptr);
    EXPECT_EQ(WOR_fn_lFindViewportOfCamera(GAO_fn_pstGetMatrix(pObject)), 0);
    EXPECT_EQ(m_Context.Call()(1360 /* the viewport's object */, W, {0}).Word(), EngineCall::Object(pObject));
    // The world's last hold: the removal releases the object and its matrix.
    WOR_fn_lRemoveGameObject(pObject, m_pWorld);
    EXPECT_EQ(Camera().m_pstTransform, &Camera().m_stOwnTransform);
    EXPECT_EQ(m_Context.Call()(1360, W, {0}).Word(), 0u);  // no released object handed out
    for (u32 ulFrame = 0; ulFrame < 4; ++ulFrame) {
        const MTH_st_Vector3 v = Frame();
        EXPECT_EQ(v.x, 3.0f);
        EXPECT_EQ(v.y, 4.0f);
        EXPECT_EQ(v.z, 5.0f);
    }
}

TEST_F(ViewportFollowTest, ACameraWhoseWorldIsSwitchedAwayStartsTheNextAtTheOrigin)
{
    GAO_st_GameObject* pObject = Followed(3.0f, 4.0f, 5.0f);
    ASSERT_NE(pObject, nullptr);
    // The switch's view step, then the old world's objects go.
    WOR_g_stRenderCalls.m_pfnResetViewTransformStack(m_pViewport);
    WOR_fn_lRemoveGameObject(pObject, m_pWorld);
    MTH_st_Matrix stIdentity;
    MTH_fn_vSetIdentity(&stIdentity);
    EXPECT_EQ(Camera().m_pstTransform, &Camera().m_stOwnTransform);
    for (u32 ulFrame = 0; ulFrame < 4; ++ulFrame) {
        Frame();
        EXPECT_EQ(std::memcmp(Camera().m_pstTransform, &stIdentity, sizeof stIdentity), 0);
    }
}

const MTH_st_Matrix* g_pSuperTextureCamera = nullptr;

TEST_F(ViewportFollowTest, AViewportFlagged0x100HandsTheSuperTextureTheCameraItFollows)
{
    GAO_st_GameObject* pObject = Followed(3.0f, 4.0f, 5.0f);
    ASSERT_NE(pObject, nullptr);
    const WOR_st_EffectsCalls stSaved = WOR_g_stEffectsCalls;
    WOR_st_EffectsCalls stCalls = stSaved;
    stCalls.m_pfnSetSuperTextureCamera = [](ENV_st_SuperTexture*, const MTH_st_Matrix* p) { g_pSuperTextureCamera = p; };
    WOR_fn_vSetEffectsCalls(&stCalls);
    alignas(16) static u8 s_aucSuperTexture[64];
    m_pWorld->m_pstSuperTexture = reinterpret_cast<ENV_st_SuperTexture*>(s_aucSuperTexture);
    m_pViewport->m_uwFlags |= REN_C_ulViewportSuperTexture;
    WOR_fn_vUpdateViewports(m_pWorld, 0.016f);
    EXPECT_EQ(g_pSuperTextureCamera, GAO_fn_pstGetMatrix(pObject));
    m_pWorld->m_pstSuperTexture = nullptr;
    WOR_fn_vSetEffectsCalls(&stSaved);
}

TEST_F(ViewportFollowTest, TheWorldFreesViewSettingsResetEveryGroupAndValue)
{
    // Zoom blur and bloom on the viewport, as the first sample world leaves them.
    REN_st_ViewSettings st;
    REN_fn_vInitViewSettings(&st);
    st.m_ulGroupMask = st.m_ulEnabledGroups = 0x288;
    st.m_fZoomStrength = 0.8f;
    st.m_fBloomIntensity2 = 9.0f;
    REN_fn_vApplyViewSettingsMasked(m_pViewport->m_pstBlender, &st, 0.0f);
    REN_fn_vUpdateViewBlender(m_pViewport->m_pstBlender, 0.016f);
    ASSERT_EQ(m_pViewport->m_pstBlender->m_stCurrent.m_ulEnabledGroups & 0x288, 0x288u);

    // The running world that holds the viewport is freed, as a switch that
    // frees it does (the viewport is in use and stays).
    WOR_st_World* pLeaving = WOR_fn_pstCreateWorld(0);
    ASSERT_NE(pLeaving, nullptr);
    ASSERT_NE(WOR_fn_ucAddViewport(pLeaving, m_pViewport), 255);
    FreeAsTheRunningWorld(pLeaving);
    REN_st_ViewSettings stDefaults;
    REN_fn_vInitViewSettings(&stDefaults);
    const REN_st_ViewBlender& b = *m_pViewport->m_pstBlender;
    for (const REN_st_ViewSettings* p : {&b.m_stCurrent, &b.m_stStart, &b.m_stTarget}) {
        EXPECT_EQ(p->m_ulGroupMask, stDefaults.m_ulGroupMask);
        EXPECT_EQ(p->m_ulEnabledGroups, stDefaults.m_ulEnabledGroups);
        EXPECT_EQ(p->m_fZoomStrength, stDefaults.m_fZoomStrength);
        EXPECT_EQ(p->m_fBloomIntensity2, stDefaults.m_fBloomIntensity2);
    }
}

TEST_F(ViewportFollowTest, ACameraFollowsItsObjectAcrossEveryPlacementChange)
{
    GAO_st_GameObject* pObject = Followed(3.0f, 4.0f, 5.0f);
    ASSERT_NE(pObject, nullptr);
    // Engine function 250 (set, clear) on the followed object; each change
    // re-makes the placement block. The object moves after each change that
    // leaves it a matrix, and the camera must show where it went. (A
    // placement made from none starts at the origin.)
    struct Row {
        const char* szName;
        u32 ulSet, ulClear;
        bool bMatrix;
    };
    const Row aRows[] = {
        {"set 0x4", 0x4, 0, true},         {"clear 0x4 (back)", 0, 0x4, true},
        {"clear 0x2", 0, 0x2, false},      {"set 0x2 (back)", 0x2, 0, true},
        {"clear 0x1", 0, 0x7, false},      {"set 0x1 with 0x2 (back)", 0x3, 0, true},
    };
    MTH_st_Vector3 stSeen{3.0f, 4.0f, 5.0f};
    for (const Row& r : aRows) {
        SCOPED_TRACE(r.szName);
        const void* pBefore = pObject->m_pPlacement;
        m_Context.Call()(250, W, {r.ulSet, r.ulClear}, pObject);
        ASSERT_NE(pObject->m_pPlacement, pBefore);
        if (r.bMatrix) {
            MTH_st_Matrix* pMatrix = GAO_fn_pstGetMatrix(pObject);
            ASSERT_NE(pMatrix, nullptr);
            EXPECT_EQ(Camera().m_pstTransform, pMatrix);
            pMatrix->m[3][0] = stSeen.x + 1.0f;
            stSeen = {pMatrix->m[3][0], pMatrix->m[3][1], pMatrix->m[3][2]};
        } else {
            // No matrix to follow: the camera stays where the object was.
            EXPECT_EQ(Camera().m_pstTransform, &Camera().m_stOwnTransform);
        }
        for (u32 ulFrame = 0; ulFrame < 4; ++ulFrame) {
            const MTH_st_Vector3 v = Frame();
            EXPECT_EQ(v.x, stSeen.x);
            EXPECT_EQ(v.y, stSeen.y);
            EXPECT_EQ(v.z, stSeen.z);
        }
        std::printf("%-24s camera %s, at (%g, %g, %g)\n", r.szName,
                    Camera().m_pstTransform == &Camera().m_stOwnTransform ? "on its own transform"
                                                                         : "on the object's new matrix",
                    Camera().m_pstTransform->m[3][0], Camera().m_pstTransform->m[3][1],
                    Camera().m_pstTransform->m[3][2]);
    }
}

TEST_F(ViewportFollowTest, TheWorldsCameraSlotsForgetARemovedObjectAlsoWhenItsSlotIsReused)
{
    const auto Placed = [&](f32 x) {
        GAO_st_GameObject* p = New(GAO_C_ulPlacement | GAO_C_ulMatrix);
        EXPECT_NE(p, nullptr);
        if (p) {
            WOR_fn_vInsertGameObject(p, m_pWorld, WOR_C_ucActiveGroup, 0);
            GAO_fn_pstGetMatrix(p)->m[3][0] = x;
        }
        return p;
    };
    GAO_st_GameObject* pFirst = Placed(7.0f);
    ASSERT_NE(pFirst, nullptr);
    m_Context.Call()(1072, W, {EngineCall::Object(pFirst), 0});
    struct Seen {
        u32 ulSlot;
        MTH_st_Vector3 stPosition;
    };
    const auto Read = [&]() {
        return Seen{m_Context.Call()(1073, W, {0}).Word(), m_Context.Call()(1076, AI_C_ucKindVector, {0}).Vector()};
    };
    const Seen stSet = Read();
    EXPECT_EQ(stSet.ulSlot, EngineCall::Object(pFirst));
    EXPECT_EQ(stSet.stPosition.x, 7.0f);

    // The world's last hold: the removal releases the object.
    WOR_fn_lRemoveGameObject(pFirst, m_pWorld);
    const Seen stRemoved = Read();
    // The store hands the released slot to the next object made.
    GAO_st_GameObject* pSecond = Placed(-42.0f);
    ASSERT_NE(pSecond, nullptr);
    const Seen stReused = Read();
    struct Row {
        const char* szName;
        const Seen& stSeen;
    };
    for (const Row& r : {Row{"after the removal", stRemoved}, Row{"after the slot's reuse", stReused}}) {
        SCOPED_TRACE(r.szName);
        EXPECT_EQ(r.stSeen.ulSlot, 0u);
        EXPECT_EQ(r.stSeen.stPosition.x, 0.0f);
        EXPECT_EQ(r.stSeen.stPosition.y, 0.0f);
        EXPECT_EQ(r.stSeen.stPosition.z, 0.0f);
        std::printf("%-22s 1073 answers %u, 1076 answers (%g, %g, %g)%s\n", r.szName, r.stSeen.ulSlot,
                    r.stSeen.stPosition.x, r.stSeen.stPosition.y, r.stSeen.stPosition.z,
                    &r.stSeen == &stReused && pSecond == pFirst ? " (the new object took the old one's slot)" : "");
    }
}

TEST_F(ViewportFollowTest, AnOverrideOfTheFreedWorldIsNotBroughtBackByTheNextWorld)
{
    // World 1 holds the viewport; its script registers zoom blur and bloom
    // and switches them on (2066, 2067).
    WOR_st_World* pLeaving = WOR_fn_pstCreateWorld(0);
    ASSERT_NE(pLeaving, nullptr);
    ASSERT_NE(WOR_fn_ucAddViewport(pLeaving, m_pViewport), 255);
    REN_st_ViewSettings* pSettings = REN_fn_pstCopyViewSettings(nullptr);
    ASSERT_NE(pSettings, nullptr);
    pSettings->m_ulFlags = 0;
    pSettings->m_ulGroupMask = pSettings->m_ulEnabledGroups = 0x280;
    pSettings->m_fZoomStrength = 0.8f;
    // Loaded, as every view settings record a script names is.
    LoadedObjects loaded;
    loaded.Start({AI_C_uwTypeViewSettings});
    LoadedObjects::Record(0, pSettings);
    const u32 ulKey = m_Context.Call()(2066, W, {EngineCall::Cell(pSettings)}).Word();
    m_Context.Call()(2067, W, {ulKey, EngineCall::Float(0.0f)});
    REN_st_ViewBlender& b = *m_pViewport->m_pstBlender;
    REN_fn_vUpdateViewBlender(&b, 0.016f);
    ASSERT_EQ(b.m_stCurrent.m_ulEnabledGroups & 0x280, 0x280u);
    ASSERT_EQ(pSettings->m_uwRefCount, 3);  // ours, the registration's and the override's

    FreeAsTheRunningWorld(pLeaving);
    EXPECT_EQ(b.m_stOverrides.m_ulCount, 0u);
    EXPECT_EQ(b.m_stCopies.m_ulCount, 0u);
    EXPECT_EQ(pSettings->m_uwRefCount, 1);  // both lists gave theirs back

    // World 2's first 2068 (any key) re-applies what overrides remain: none.
    for (const u32 ulAny : {ulKey, 12345u}) {
        m_Context.Call()(2068, W, {ulAny, EngineCall::Float(0.0f)});
        REN_fn_vUpdateViewBlender(&b, 0.016f);
        EXPECT_EQ(b.m_stCurrent.m_ulEnabledGroups & 0x280, 0u) << ulAny;
        EXPECT_NE(b.m_stCurrent.m_fZoomStrength, 0.8f) << ulAny;
    }
    REN_fn_vReleaseViewSettings(pSettings);
    loaded.Stop();
}

// The free step of a switch back to a kept world (the fixture's, in the
// engine's world list) that frees the world it leaves while that one still
// runs; both list the application's viewport. The kept world's key and
// override, made while it ran before, stay and work; the left world's own end
// and the view it drew goes back to the defaults.
TEST_F(ViewportFollowTest, TheFreeOfTheWorldLeftForAKeptOneEndsOnlyItsOwnKeysAndOverrides)
{
    ENG_fn_vSetEngineState(ENG_fn_pstDefaultEngineState());
    ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    ASSERT_NE(pState, nullptr);
    pState->m_apstWorlds[0] = m_pWorld;
    pState->m_ulFinishedCount = 1;
    LoadedObjects loaded;
    const u32 ulKept = RunningBloom(&loaded);
    ASSERT_NE(m_pBloom, nullptr);
    REN_st_ViewBlender& b = *m_pViewport->m_pstBlender;

    // The world left: its script registers zoom blur and switches it on.
    WOR_st_World* pLeft = WOR_fn_pstCreateWorld(0);
    ASSERT_NE(pLeft, nullptr);
    ASSERT_NE(WOR_fn_ucAddViewport(pLeft, m_pViewport), 255);
    REN_st_ViewSettings* pZoom = REN_fn_pstCopyViewSettings(nullptr);
    ASSERT_NE(pZoom, nullptr);
    pZoom->m_ulFlags = 0;
    pZoom->m_ulGroupMask = pZoom->m_ulEnabledGroups = kZoom;
    pZoom->m_fZoomStrength = 0.8f;
    LoadedObjects::Record(1, pZoom);
    WOR_g_CurrentWorld = pLeft;
    const u32 ulLeft = m_Context.Call()(2066, W, {EngineCall::Cell(pZoom)}).Word();
    m_Context.Call()(2067, W, {ulLeft, EngineCall::Float(0.0f)});
    REN_fn_vUpdateViewBlender(&b, 0.016f);
    ASSERT_EQ(b.m_stCurrent.m_ulEnabledGroups & (kZoom | kBloom), kZoom | kBloom);
    ASSERT_EQ(pZoom->m_uwRefCount, 3);  // ours, the registration's and the override's

    FreeAsTheRunningWorld(pLeft);
    REN_fn_vUpdateViewBlender(&b, 0.016f);
    const u32 ulOverrides = b.m_stOverrides.m_ulCount, ulCopies = b.m_stCopies.m_ulCount;
    const u32 ulShown = b.m_stCurrent.m_ulEnabledGroups & (kZoom | kBloom);
    EXPECT_EQ(ulOverrides, 1u);
    EXPECT_EQ(ulCopies, 1u);
    EXPECT_EQ(pZoom->m_uwRefCount, 1);
    EXPECT_EQ(ulShown, 0u);
    m_Context.Call()(2067, W, {ulKept, EngineCall::Float(0.0f)});
    m_Context.Call()(2067, W, {ulLeft, EngineCall::Float(0.0f)});
    REN_fn_vUpdateViewBlender(&b, 0.016f);
    EXPECT_EQ(b.m_stCurrent.m_ulEnabledGroups & (kZoom | kBloom), kBloom);
    EXPECT_EQ(b.m_stCurrent.m_fBloomIntensity2, 9.0f);
    std::printf("after the left world's free: %u override(s), %u key(s), groups 0x%X shown; 2067 on both keys: "
                "groups 0x%X, bloom %g\n",
                ulOverrides, ulCopies, ulShown, b.m_stCurrent.m_ulEnabledGroups & (kZoom | kBloom),
                b.m_stCurrent.m_fBloomIntensity2);
    REN_fn_vReleaseViewSettings(pZoom);
    REN_fn_vReleaseViewSettings(m_pBloom);
    loaded.Stop();
    pState->m_apstWorlds[0] = nullptr;
    pState->m_ulFinishedCount = 0;
    ENG_fn_vReleaseEngineState(pState);
    ENG_fn_vSetEngineState(nullptr);
}

}  // namespace
}  // namespace kova_test
