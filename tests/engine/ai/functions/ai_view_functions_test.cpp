// The view-settings engine functions that register a record as an override of
// the active viewport and blend it in.
#include "engine/ai/functions/ai_view_functions.h"
#include "engine/ai/functions/ai_function_call.h"
#include "engine/graphicdxkit/render/pfx_postprocess.h"
#include "engine/graphicdxkit/render/ren_connect.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/ai/functions/ai_loaded_objects.h"
#include "tests/engine/ai/functions/ai_run_call_fixture.h"
#include "tests/common/error_log.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <vector>

namespace {

// Gives each test a current world with one in-use viewport and a view settings record of which the
// fixture holds one reference. Registering and activating the record each add a reference, and
// freeing the viewport gives them back, so the count is the running check that nothing is leaked
// or dropped twice. Teardown therefore has to free the viewport before it looks at the count.
class AI_ViewFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        REN_fn_vConnect();  // the world reads its viewports' flags through the renderer
        m_pWorld = std::make_unique<WOR_st_World>();
        m_pViewport = REN_fn_pstCreateViewport();
        ASSERT_NE(m_pViewport, nullptr);
        // 255 is the answer when no index could be given, so any other value means the world holds
        // the viewport.
        ASSERT_NE(WOR_fn_ucAddViewport(m_pWorld.get(), m_pViewport), 255);
        // Only a viewport with the in-use flag counts as active; without it registration would
        // find nothing to attach the record to.
        REN_fn_vSetViewportFlags(m_pViewport, REN_fn_ulGetViewportFlags(m_pViewport) | REN_C_ulViewportInUse);
        WOR_g_CurrentWorld = m_pWorld.get();
        // With a null source the call yields a record of its own with a count of 1, and that
        // reference is the fixture's until the release in TearDown.
        m_pSettings = REN_fn_pstCopyViewSettings(nullptr);
        m_pSettings->m_ulFlags = 0;  // as the loader makes it, with its holder
        // Bit 7 alone is set in both words, so group 7 is the only one the record brings to a
        // blend, and a test can look for that single bit in the result.
        m_pSettings->m_ulGroupMask = 1u << 7;
        m_pSettings->m_ulEnabledGroups = 1u << 7;
        m_pSettings->m_fZoomStrength = 0.5f;
    }
    void TearDown() override
    {
        // Cleared first, so that the current-world pointer never names a world being taken apart.
        WOR_g_CurrentWorld = nullptr;
        REN_fn_vFreeViewport(m_pViewport);  // gives back what the lists hold
        ENG_fn_vArrayFree(&m_pWorld->m_stViewports);
        ENG_fn_vArrayFree(&m_pWorld->m_stFreeViewports);
        // Back to the fixture's own reference: a higher count would mean a registration or an
        // override outlived the viewport, a lower one that something released a reference it did
        // not hold.
        EXPECT_EQ(m_pSettings->m_uwRefCount, 1);
        REN_fn_vReleaseViewSettings(m_pSettings);
    }
    std::unique_ptr<WOR_st_World> m_pWorld;
    REN_st_Viewport* m_pViewport = nullptr;
    REN_st_ViewSettings* m_pSettings = nullptr;
};

TEST_F(AI_ViewFunctions, ARegisteredRecordBlendsInWhenActivated)
{
    // Keys are positive and -1 is the refusal, so the test stops here rather than activate with a
    // key that names nothing.
    const s32 lKey = AI_fn_lViewRegisterSettings(m_pSettings);
    ASSERT_GT(lKey, 0);
    // One reference is the fixture's and one the registration's; the activation below adds a third
    // for the active override.
    EXPECT_EQ(m_pSettings->m_uwRefCount, 2);
    AI_fn_vViewActivateSettings(lKey, 0.0f);
    EXPECT_EQ(m_pSettings->m_uwRefCount, 3);
    REN_st_ViewBlender* pBlender = m_pViewport->m_pstBlender;
    EXPECT_EQ(pBlender->m_stOverrides.m_ulCount, 1u);
    // The override was activated with a blend time of 0, so one step of 16 ms is enough for the
    // current record to show the full 0.5.
    REN_fn_vUpdateViewBlender(pBlender, 0.016f);
    EXPECT_EQ(pBlender->m_stCurrent.m_fZoomStrength, 0.5f);
    EXPECT_TRUE(pBlender->m_stCurrent.m_ulEnabledGroups & (1u << 7));
}

TEST_F(AI_ViewFunctions, ANullRecordOrAnUnknownKeyChangesNothing)
{
    EXPECT_EQ(AI_fn_lViewRegisterSettings(nullptr), -1);
    // No key has been given out in this test, so 12345 cannot match one; the override list has to
    // stay empty.
    AI_fn_vViewActivateSettings(12345, 1.0f);
    EXPECT_EQ(m_pViewport->m_pstBlender->m_stOverrides.m_ulCount, 0u);
    WOR_g_CurrentWorld = nullptr;  // no active viewport
    // The same record is accepted in the test above, so the refusal here comes from the missing
    // world and not from the record.
    EXPECT_EQ(AI_fn_lViewRegisterSettings(m_pSettings), -1);
}

TEST(AI_ViewColourFade, StartSetsTheColourAndRatesAndShorteningEndsOrSpeedsUpAPhase)
{
    // A reference into the one shared fade state: every call below shows through it without
    // fetching it again, and values left by one call are still there at the next.
    const PFX_st_ColourFade& st = PFX_fn_pstGetPostProcess()->m_stColourFade;
    // The colour's top byte is not taken from the argument: it becomes 0xFF when the second
    // argument is 1 and 0 when it is 0, so 0x12345678 is stored as 0xFF345678 here and as
    // 0x00345678 further down.
    AI_fn_vViewStartColourFade(0x12345678, 1, 0.5f, 0.0f);
    EXPECT_EQ(st.m_ulColour, 0xFF345678u);
    EXPECT_EQ(st.m_fLevelA, 1.0f);
    EXPECT_EQ(st.m_fLevelB, 1.0f);
    // A rate is one over the phase's time: 1 / 0.5 s = 2, and for the second phase 1 / 0.0001 s =
    // 10000.
    EXPECT_EQ(st.m_fRateA, 2.0f);
    EXPECT_EQ(st.m_fRateB, 10000.0f);  // a time of 0 counts as 0.0001 s
    AI_fn_vViewStartColourFade(0x12345678, 0, 1.0f, 1.0f);
    EXPECT_EQ(st.m_ulColour, 0x00345678u);

    struct Case {
        f32 fTime1, fTime2;
        f32 fLevelA, fRateA, fLevelB, fRateB;
    };
    // Each phase is judged by itself. From level 1 and rate 1, a time of 0 sets the level to 0 and
    // leaves the rate; 0.25 is below the 1 that remains, so the rate becomes 1 / 0.25 = 4; 1.0 or
    // 2.0 would not end the phase sooner and changes nothing.
    const Case aCases[] = {
        {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f},    // both end at once
        {0.25f, 0.5f, 1.0f, 4.0f, 1.0f, 2.0f},   // both run on faster
        {2.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},    // not below the remaining fraction: unchanged
        {0.5f, 0.0f, 1.0f, 2.0f, 0.0f, 1.0f},
    };
    for (const Case& c : aCases) {
        // Restarts both phases at level 1 and rate 1, since the row before has altered the shared
        // state.
        AI_fn_vViewStartColourFade(0, 1, 1.0f, 1.0f);
        AI_fn_vViewShortenColourFade(c.fTime1, c.fTime2);
        EXPECT_EQ(st.m_fLevelA, c.fLevelA) << c.fTime1 << " " << c.fTime2;
        EXPECT_EQ(st.m_fRateA, c.fRateA) << c.fTime1 << " " << c.fTime2;
        EXPECT_EQ(st.m_fLevelB, c.fLevelB) << c.fTime1 << " " << c.fTime2;
        EXPECT_EQ(st.m_fRateB, c.fRateB) << c.fTime1 << " " << c.fTime2;
    }
    // A phase already over stays over.
    AI_fn_vViewStartColourFade(0, 1, 1.0f, 1.0f);
    // Ends the first phase, while 1.0 is no shortening for the second; the repeated call then
    // meets a level that is already 0.
    AI_fn_vViewShortenColourFade(0.0f, 1.0f);
    AI_fn_vViewShortenColourFade(0.0f, 1.0f);
    EXPECT_EQ(st.m_fLevelA, 0.0f);
}

TEST(AI_ViewColourFade, ScriptsReachBothFunctionsByTheirIds)
{
    const PFX_st_ColourFade& st = PFX_fn_pstGetPostProcess()->m_stColourFade;
    // Script arguments are 32-bit cells, so floats travel as their bit patterns. Id 2056 starts
    // the fade: 0.5 s and 0.25 s give rates 2 and 4.
    kova_test::CallEngineFunction(2056, {0x00112233u, 1, std::bit_cast<u32>(0.5f), std::bit_cast<u32>(0.25f)});
    EXPECT_EQ(st.m_ulColour, 0xFF112233u);
    EXPECT_EQ(st.m_fRateA, 2.0f);
    EXPECT_EQ(st.m_fRateB, 4.0f);
    // Id 2057 shortens it: the 0 ends the first phase, and 0.125 is below the full level left in
    // the second, which raises its rate from 4 to 1 / 0.125 = 8.
    kova_test::CallEngineFunction(2057, {std::bit_cast<u32>(0.0f), std::bit_cast<u32>(0.125f)});
    EXPECT_EQ(st.m_fLevelA, 0.0f);
    EXPECT_EQ(st.m_fRateB, 8.0f);
}

// ---- through the typed call, on a world with one active viewport ----

constexpr u8 W = AI_C_ucKindWord;
// The kind passed to a call goes with how its answer is read: Float() after this one, Word() after
// W.
constexpr u8 FL = AI_C_ucKindFloat;
using E = kova_test::EngineCall;

// Puts an idle viewport at index 0 and the active one at index 1, so a function that merely took
// the first entry would be caught. The settings record is also entered among the loaded objects,
// because here it reaches the functions as a script's cell and not as a pointer.
class ViewCalls : public kova_test::EngineCallTest {
protected:
    void SetUp() override
    {
        EngineCallTest::SetUp();
        REN_fn_vConnect();  // the world reads its viewports' flags through the renderer
        m_pWorld = std::make_unique<WOR_st_World>();
        m_pIdle = REN_fn_pstCreateViewport();
        m_pViewport = REN_fn_pstCreateViewport();
        ASSERT_TRUE(m_pIdle && m_pViewport);
        // The exact indices matter: tests address these viewports by the numbers 0 and 1.
        ASSERT_EQ(WOR_fn_ucAddViewport(m_pWorld.get(), m_pIdle), 0);
        ASSERT_EQ(WOR_fn_ucAddViewport(m_pWorld.get(), m_pViewport), 1);
        REN_fn_vSetViewportFlags(m_pViewport, REN_fn_ulGetViewportFlags(m_pViewport) | REN_C_ulViewportInUse);
        WOR_g_CurrentWorld = m_pWorld.get();
        m_pBlender = m_pViewport->m_pstBlender;
        m_pSettings = REN_fn_pstCopyViewSettings(nullptr);
        m_pSettings->m_ulFlags = 0;
        m_pSettings->m_ulGroupMask = m_pSettings->m_ulEnabledGroups = 1u << 7;
        m_pSettings->m_fZoomStrength = 0.625f;  // no other parameter has it
        // Loaded, as every view settings record a script names is.
        m_Loaded.Start({AI_C_uwTypeViewSettings});
        kova_test::LoadedObjects::Record(0, m_pSettings);
    }
    void TearDown() override
    {
        WOR_g_CurrentWorld = nullptr;
        // The test that deletes viewport 1 sets m_pViewport to null afterwards, so a viewport
        // already freed with its entry is not freed again here.
        REN_fn_vFreeViewport(m_pViewport);
        REN_fn_vFreeViewport(m_pIdle);
        ENG_fn_vArrayFree(&m_pWorld->m_stViewports);
        ENG_fn_vArrayFree(&m_pWorld->m_stFreeViewports);
        REN_fn_vReleaseViewSettings(m_pSettings);
        m_Loaded.Stop();
        EngineCallTest::TearDown();
    }
    // Registers the fixture's record through id 2066 and answers the key that the keyed calls
    // take; like a direct registration it needs an active viewport.
    u32 Register() { return Call()(2066, W, {E::Cell(m_pSettings)}).Word(); }
    // The index of the zoom strength among the float parameters.
    u32 ZoomIndex() const
    {
        // Finds the index by value, which works only while the source record still holds 0.625 and
        // no other parameter does. If none matches, the answer is the parameter count, one past
        // the last valid index.
        for (u32 i = 0; i < REN_C_ulViewSettingParams; ++i)
            if (REN_fn_fGetViewSettingParam(m_pSettings, i) == 0.625f)
                return i;
        return REN_C_ulViewSettingParams;
    }
    std::unique_ptr<WOR_st_World> m_pWorld;
    REN_st_Viewport* m_pIdle = nullptr;
    REN_st_Viewport* m_pViewport = nullptr;
    REN_st_ViewBlender* m_pBlender = nullptr;
    REN_st_ViewSettings* m_pSettings = nullptr;
    kova_test::LoadedObjects m_Loaded;
};

// Only a viewport number's low byte counts: a script's 0x100, 0x80000000 or
// -256 is viewport 0 and leaves viewport 1 as it was, for the view, camera
// and effect functions and the delete alike; its 0x80000001 deletes
// viewport 1, which nothing reads again.
TEST_F(ViewCalls, OnlyAViewportNumbersLowByteCounts)
{
    struct Case {
        const char* what;
        u16 id;
        std::vector<u32> after;  // cells after the viewport's
        // A pointer to member, so that one row can name the field its function writes and the loop
        // can read that field on both viewports.
        f32 REN_st_Viewport::*pfField;
        f32 fReached;
    };
    const Case cases[] = {
        {"place the viewport", 1353, {E::Float(0.25f), E::Float(0.25f), E::Float(0.5f), E::Float(0.5f)},
         &REN_st_Viewport::m_fRelativeX, 0.25f},
        {"effect tint", 2681, {1, 7, 8, 9}, &REN_st_Viewport::m_fFocus, 7.0f},
    };
    // The low byte of all three is 0, and 0xFFFFFF00 is -256 as a signed number.
    for (const u32 ulCell : {0x100u, 0x80000000u, 0xFFFFFF00u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", viewport " << std::hex << ulCell);
            // Cleared each time, since an earlier round has already left the expected value there.
            m_pIdle->*c.pfField = 0.0f;
            const f32 fBefore = m_pViewport->*c.pfField;
            std::vector<u32> cells{ulCell};
            cells.insert(cells.end(), c.after.begin(), c.after.end());
            Call()(c.id, W, cells);
            EXPECT_EQ(m_pIdle->*c.pfField, c.fReached);
            EXPECT_EQ(m_pViewport->*c.pfField, fBefore);
        }
        SCOPED_TRACE(testing::Message() << "viewport " << std::hex << ulCell);
        const f32 fDistance = m_pViewport->m_pstCamera->m_fViewDistance;
        const f32 fIdleDistance = m_pIdle->m_pstCamera->m_fViewDistance;
        // The distance asked for is built from the idle camera's present one plus 40, so every
        // round really changes the stored value and the inequality below keeps its meaning.
        Call()(111, W, {ulCell, E::Float(fIdleDistance * REN_g_fCameraViewDistanceScale + 40.0f)});
        EXPECT_NE(m_pIdle->m_pstCamera->m_fViewDistance, fIdleDistance) << "camera view distance";
        EXPECT_EQ(m_pViewport->m_pstCamera->m_fViewDistance, fDistance) << "camera view distance";
        m_pIdle->m_aulWordsB[0] = 0;
        Call()(2679, W, {ulCell});
        EXPECT_EQ(m_pIdle->m_aulWordsB[0], 1u) << "effect mark";
        EXPECT_EQ(m_pViewport->m_aulWordsB[0], 0u) << "effect mark";
    }
    // The low byte is 2, one past the two viewports, so the delete answers 0 and both stay.
    EXPECT_EQ(Call()(1351, W, {0x80000002u}).Word(), 0u) << "no viewport 2 to delete";
    ASSERT_EQ(WOR_fn_pstGetViewport(m_pWorld.get(), 1), m_pViewport);
    EXPECT_EQ(Call()(1351, W, {0x80000001u}).Word(), 1u) << "delete viewport 1";
    // The lookup decides who still owns the viewport: if its entry is gone, the pointer is dropped
    // before TearDown could free it; if the delete did not happen, the pointer stays for TearDown
    // and the check below fails.
    if (!WOR_fn_pstGetViewport(m_pWorld.get(), 1))
        m_pViewport = nullptr;  // freed with its entry
    EXPECT_EQ(m_pViewport, nullptr);
    EXPECT_EQ(WOR_fn_pstGetViewport(m_pWorld.get(), 0), m_pIdle);
}

// A viewport number is its cell's low byte: a script's 0x101 (or -255)
// reaches viewport 1 through the view, camera and effect functions alike.
TEST_F(ViewCalls, AViewportNumberIsItsCellsLowByte)
{
    // The low byte of both is 1; 0xFFFFFF01 is -255 as a signed number.
    for (const u32 ulCell : {0x101u, 0xFFFFFF01u}) {
        SCOPED_TRACE(testing::Message() << "viewport " << std::hex << ulCell);
        m_pViewport->m_fRelativeX = 0.0f;
        Call()(1353, W, {ulCell, E::Float(0.25f), E::Float(0.25f), E::Float(0.5f), E::Float(0.5f)});
        EXPECT_EQ(m_pViewport->m_fRelativeX, 0.25f) << "place the viewport";
        m_pViewport->m_fFocus = 0.0f;
        Call()(2681, W, {ulCell, 1, 7, 8, 9});
        EXPECT_EQ(m_pViewport->m_fFocus, 7.0f) << "effect tint";
        m_pViewport->m_aulWordsB[0] = 0;
        Call()(2679, W, {ulCell});
        EXPECT_EQ(m_pViewport->m_aulWordsB[0], 1u) << "effect mark";
        const f32 fDistance = m_pViewport->m_pstCamera->m_fViewDistance;
        Call()(111, W, {ulCell, E::Float(fDistance * REN_g_fCameraViewDistanceScale + 40.0f)});
        EXPECT_NE(m_pViewport->m_pstCamera->m_fViewDistance, fDistance) << "camera view distance";
    }
}

// The override is registered but never activated: its working record can be reached by key all the
// same.
TEST_F(ViewCalls, AKeyedOverrideReadsAndWritesItsWorkingRecordOnly)
{
    const u32 ulKey = Register();
    const u32 ulZoom = ZoomIndex();
    ASSERT_LT(ulZoom, REN_C_ulViewSettingParams);
    Call()(2069, W, {ulKey, ulZoom, E::Float(0.75f)});
    EXPECT_EQ(Call()(3052, FL, {ulKey, ulZoom}).Float(), 0.75f);
    EXPECT_EQ(m_pSettings->m_fZoomStrength, 0.625f);  // the source stays
    // Parameter 3 is a byte, so 0x105 is kept as its low byte, 5.
    Call()(3050, W, {ulKey, 3, 0x105});
    EXPECT_EQ(Call()(3053, W, {ulKey, 3}).Word(), 5u);  // a byte parameter
    EXPECT_EQ(Call()(3053, W, {ulKey, 5}).Word(), 0u);  // not an integer parameter
    // Index 44 and above, and a key that names no override: nothing, 0.
    Call()(2069, W, {ulKey, 44, E::Float(9.0f)});
    EXPECT_EQ(Call()(3052, FL, {ulKey, 44}).Float(), 0.0f);
    // Only one key was given out, so the next number names no override. The read of ulKey that
    // follows shows that neither refused write landed in the real one.
    Call()(2069, W, {ulKey + 1, ulZoom, E::Float(9.0f)});
    EXPECT_EQ(Call()(3052, FL, {ulKey + 1, ulZoom}).Float(), 0.0f);
    EXPECT_EQ(Call()(3052, FL, {ulKey, ulZoom}).Float(), 0.75f);
    // The zoom strength is a float, so reading it as a vector answers zeros and not its 0.75.
    const kova_test::CallResult r = Call()(3054, AI_C_ucKindVector, {ulKey, ulZoom});
    EXPECT_EQ(r.Vector().x, 0.0f);
    EXPECT_EQ(r.Vector().z, 0.0f);
    // A reset gives the override a fresh copy of its source.
    Call()(3061, W, {ulKey});
    EXPECT_EQ(Call()(3052, FL, {ulKey, ulZoom}).Float(), 0.625f);
}

TEST_F(ViewCalls, CurrentParametersGoToTheStartCurrentAndTargetRecords)
{
    const u32 ulZoom = ZoomIndex();
    // Id 3055 takes no key: it writes to the active viewport's blender directly. Start and target
    // are looked at in memory, the current record through id 3058.
    Call()(3055, W, {ulZoom, E::Float(0.25f)});
    EXPECT_EQ(m_pBlender->m_stStart.m_fZoomStrength, 0.25f);
    EXPECT_EQ(m_pBlender->m_stTarget.m_fZoomStrength, 0.25f);
    EXPECT_EQ(Call()(3058, FL, {ulZoom}).Float(), 0.25f);
    Call()(3056, W, {7, 2});
    EXPECT_EQ(m_pBlender->m_stStart.m_ulBlurRegion, 2u);
    EXPECT_EQ(Call()(3059, W, {7}).Word(), 2u);
    EXPECT_EQ(Call()(3058, FL, {44}).Float(), 0.0f);
    // The index of the active viewport, which the fixture placed second.
    EXPECT_EQ(Call()(3051, W, {}).Word(), 1u);
}

TEST_F(ViewCalls, BlendTimesByTheLowestGroupOfTheMask)
{
    // Timers hold the time run and durations the whole: group 2 has run 3 of 2 s and is over,
    // group 4 has run 1 of 4 s, and group 5 has no length at all.
    m_pBlender->m_afTimers[2] = 3.0f;
    m_pBlender->m_afDurations[2] = 2.0f;  // over
    m_pBlender->m_afTimers[4] = 1.0f;
    m_pBlender->m_afDurations[4] = 4.0f;
    m_pBlender->m_afDurations[5] = 0.0f;
    struct Case {
        u16 uwId;
        u32 ulMask;
        f32 fExpected;
    };
    // Id 3062 answers the time left: 4 - 1 = 3 for group 4, and 0 rather than -1 for group 2,
    // which is also the lowest bit when both are given. Id 3064 answers the part done: 1 / 4 =
    // 0.25, and 1 for a duration of 0, where no division is possible. A mask of 0 or of bit 11
    // alone names no group and gives -1.
    const Case aCases[] = {
        {3062, 0, -1.0f},          {3062, 1u << 11, -1.0f}, {3062, (1u << 2) | (1u << 4), 0.0f},
        {3062, 1u << 4, 3.0f},     {3064, 0, -1.0f},       {3064, 1u << 5, 1.0f},
        {3064, 1u << 4, 0.25f},    {3065, 1u << 2, 1.0f},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(Call()(c.uwId, FL, {c.ulMask}).Float(), c.fExpected) << c.uwId << " " << c.ulMask;
    // Setting reaches every group of the mask, while reading uses only the lowest; hence each
    // group is read back by itself.
    Call()(3063, W, {(1u << 2) | (1u << 4), E::Float(1.5f)});
    EXPECT_EQ(Call()(3062, FL, {1u << 2}).Float(), 1.5f);
    EXPECT_EQ(Call()(3062, FL, {1u << 4}).Float(), 1.5f);
}

TEST_F(ViewCalls, BlendSidesFollowTheStartAndTargetEnableWords)
{
    // Start enables groups 0 and 1, target groups 1 and 2. The answer is 3 for a group in both, 1
    // for start only, 2 for target only and 4 for neither, which keeps 0 free for having no active
    // viewport.
    m_pBlender->m_stStart.m_ulEnabledGroups = 0x3;
    m_pBlender->m_stTarget.m_ulEnabledGroups = 0x6;
    const std::vector<kova_test::CallCase> aCases = {
        {3066, W, {0x2}, 3}, {3066, W, {0x1}, 1}, {3066, W, {0x4}, 2}, {3066, W, {0x8}, 4}};
    Call().ExpectAnswers(aCases);
}

TEST_F(ViewCalls, DeactivatingAnOverrideBlendsBackToWhatRemains)
{
    const u32 ulKey = Register();
    Call()(2067, W, {ulKey, E::Float(0.0f)});
    REN_fn_vUpdateViewBlender(m_pBlender, 0.016f);
    ASSERT_EQ(m_pBlender->m_stCurrent.m_fZoomStrength, 0.625f);
    // Deactivating gives back the override's reference, 3 to 2, and takes group 7 out of the
    // target, as no other override enables it.
    Call()(2068, W, {ulKey, E::Float(0.0f)});
    EXPECT_EQ(m_pBlender->m_stOverrides.m_ulCount, 0u);
    EXPECT_EQ(m_pBlender->m_stTarget.m_ulEnabledGroups & (1u << 7), 0u);
    EXPECT_EQ(m_pSettings->m_uwRefCount, 2);  // the registration's reference stays
    // An unknown key only blends again.
    Call()(2068, W, {ulKey + 7, E::Float(0.0f)});
    EXPECT_EQ(m_pSettings->m_uwRefCount, 2);
}

TEST_F(ViewCalls, WithoutAnActiveViewportTheyAnswerNothing)
{
    // Registered while the viewport is still active, so the key is a real one and the zeros below
    // come from the missing viewport alone.
    const u32 ulKey = Register();
    REN_fn_vSetViewportFlags(m_pViewport, REN_fn_ulGetViewportFlags(m_pViewport) & ~REN_C_ulViewportInUse);
    EXPECT_EQ(Call()(3051, W, {}).Word(), 2u);  // the entry count
    EXPECT_EQ(Call()(3052, FL, {ulKey, ZoomIndex()}).Float(), 0.0f);
    EXPECT_EQ(Call()(3058, FL, {ZoomIndex()}).Float(), 0.0f);
    EXPECT_EQ(Call()(3062, FL, {0}).Float(), -1.0f);
    EXPECT_EQ(Call()(3066, W, {1}).Word(), 0u);
    const f32 fZoom = m_pBlender->m_stCurrent.m_fZoomStrength;
    Call()(3055, W, {ZoomIndex(), E::Float(0.25f)});
    // Group 7 had no duration, so a 5 s blend time that got through would show in the blender,
    // which is read directly because the calls no longer reach it.
    Call()(3063, W, {1u << 7, E::Float(5.0f)});
    EXPECT_EQ(m_pBlender->m_stCurrent.m_fZoomStrength, fZoom);
    EXPECT_EQ(m_pBlender->m_afDurations[7], 0.0f);
    // Without a world there are no entries to count, so the answer falls from 2 to 0.
    WOR_g_CurrentWorld = nullptr;
    EXPECT_EQ(Call()(3051, W, {}).Word(), 0u);
}

TEST_F(ViewCalls, WithoutATerrainVegetationAnswersZeroAndTakesNoEdit)
{
    EXPECT_EQ(Call()(3379, AI_C_ucKindFloat, {E::Float(1.0f), E::Float(1.0f)}).Float(), 0.0f);
    // The edit answers nothing to compare; it has to return without a terrain to work on.
    Call()(3380, W, {E::Float(0), E::Float(0), E::Float(4), E::Float(4), E::Float(2)});
    WOR_g_CurrentWorld = nullptr;
    EXPECT_EQ(Call()(3379, AI_C_ucKindFloat, {E::Float(1.0f), E::Float(1.0f)}).Float(), 0.0f);
}

// These functions write to global options and to the global shadow distance, so the fixture saves
// both and puts them back, leaving later tests the values they would have had.
class ViewOptionCalls : public kova_test::EngineCallTest {
protected:
    void SetUp() override
    {
        EngineCallTest::SetUp();
        std::copy(std::begin(ENG_al_OptionValues), std::end(ENG_al_OptionValues), m_alSaved);
        m_fSavedShadow = SHW_g_fShadowDrawDistance;
    }
    void TearDown() override
    {
        std::copy(std::begin(m_alSaved), std::end(m_alSaved), ENG_al_OptionValues);
        SHW_g_fShadowDrawDistance = m_fSavedShadow;
        EngineCallTest::TearDown();
    }
    s32 m_alSaved[ENG_C_ulOptionCount] = {};
    f32 m_fSavedShadow = 0.0f;
};

TEST_F(ViewOptionCalls, GammaIsKeptInThousandthsWithinZeroToOne)
{
    // The value is limited to 0..1, multiplied by 1000 and cut, not rounded: 1.5 gives 1000, -2
    // gives 0, and 0.3337 gives 333 where rounding would give 334.
    for (const auto& [fGamma, lStored] : {std::pair{1.5f, 1000}, {-2.0f, 0}, {0.3337f, 333}}) {
        Call()(1999, W, {E::Float(fGamma)});
        EXPECT_EQ(ENG_al_OptionValues[ENG_eOption_Gamma], lStored) << fGamma;
    }
}

TEST_F(ViewOptionCalls, ShadowDistanceAnswersTheOldAndKeepsTooSmallOnesOut)
{
    SHW_g_fShadowDrawDistance = 40.0f;
    // 0.005 is too small and is not stored, yet the call still answers the distance in force.
    EXPECT_EQ(Call()(3083, FL, {E::Float(0.005f)}).Float(), 40.0f);
    EXPECT_EQ(SHW_g_fShadowDrawDistance, 40.0f);
    // Answers 40 again, the value before this call, and stores 100, the upper limit, in place of
    // 250.
    EXPECT_EQ(Call()(3083, FL, {E::Float(250.0f)}).Float(), 40.0f);
    EXPECT_EQ(SHW_g_fShadowDrawDistance, 100.0f);
}

TEST_F(ViewOptionCalls, DistanceGradesOfTheViewDistanceOption)
{
    // The pairs sit on both sides of each step: up to 70 is grade 0, up to 80 grade 1, up to 90
    // grade 2, and anything above grade 3.
    for (const auto& [lOption, ulGrade] : {std::pair{70, 0u}, {71, 1u}, {80, 1u}, {81, 2u}, {90, 2u}, {91, 3u}}) {
        ENG_al_OptionValues[ENG_eOption_CameraViewDistanceScale] = lOption;
        EXPECT_EQ(Call()(3090, W, {}).Word(), ulGrade) << lOption;
    }
}

TEST_F(ViewOptionCalls, CaptureArmsThroughItsRequestAndAnEmptyFadeSlotGivesNoPicture)
{
    // With the last two cells set, the request arms with a countdown of 2 and the menus flag at 1;
    // the second request, with both 0, replaces it with 1 and 0. The 0x101 still comes out as a
    // plain 1.
    Call()(3077, W, {0, 0, 0x101, 1});
    s32 lCountdown = 0;
    u8 bSlotB = 0, bMenus = 0;
    GDRV_fn_vGetCaptureState(&lCountdown, &bSlotB, &bMenus);
    EXPECT_EQ(lCountdown, 2);
    EXPECT_EQ(bMenus, 1);
    Call()(3077, W, {0, 0, 0, 0});
    GDRV_fn_vGetCaptureState(&lCountdown, &bSlotB, &bMenus);
    EXPECT_EQ(lCountdown, 1);
    EXPECT_EQ(bMenus, 0);
    // An armed capture is global state that TearDown does not restore, so it is disarmed here.
    GDRV_fn_vClearScreenCapture();

    // False says only that there is no picture in the slot; the fade itself has been started, as
    // id 3085 shows next.
    EXPECT_FALSE(Call()(3084, AI_C_ucKindBool, {0, 1, 1}).Bool());
    EXPECT_EQ(Call()(3085, W, {}).Word(), 1u);  // the colour fade runs without it
    // Moves the pending fade into REN_g_stFade, where its image flag can be read.
    REN_fn_vTakePendingFade();
    EXPECT_EQ(REN_g_stFade.m_bImage, 0);
    Call()(3084, AI_C_ucKindBool, {0, 0, 0});
    EXPECT_EQ(Call()(3085, W, {}).Word(), 0u);
}

// Deactivating an override walks the copies scripts registered, to find its
// key, and the overrides still active, to blend back to them: the run pays
// both before the override goes, so one that cannot pay leaves it active;
// while it can pay, the override goes.
class ViewSettingCharges : public kova_test::RunCallTest {
protected:
    void SetUp() override
    {
        RunCallTest::SetUp();
        REN_fn_vConnect();  // the world reads its viewports' flags through the renderer
        m_pViewWorld = std::make_unique<WOR_st_World>();
        m_pViewport = REN_fn_pstCreateViewport();
        ASSERT_NE(m_pViewport, nullptr);
        ASSERT_EQ(WOR_fn_ucAddViewport(m_pViewWorld.get(), m_pViewport), 0);
        REN_fn_vSetViewportFlags(m_pViewport, REN_fn_ulGetViewportFlags(m_pViewport) | REN_C_ulViewportInUse);
        WOR_g_CurrentWorld = m_pViewWorld.get();
        m_pSettings = REN_fn_pstCopyViewSettings(nullptr);
        ASSERT_NE(m_pSettings, nullptr);
        m_pSettings->m_ulGroupMask = m_pSettings->m_ulEnabledGroups = 1u << 7;
        Blender() = m_pViewport->m_pstBlender;
    }
    void TearDown() override
    {
        WOR_g_CurrentWorld = nullptr;
        REN_fn_vFreeViewport(m_pViewport);
        ENG_fn_vArrayFree(&m_pViewWorld->m_stViewports);
        ENG_fn_vArrayFree(&m_pViewWorld->m_stFreeViewports);
        REN_fn_vReleaseViewSettings(m_pSettings);
        RunCallTest::TearDown();
    }
    // Blender, Key and Answers are static because the function put into the script slot is a
    // lambda without captures and cannot see the fixture. They outlive a test, so SetUp sets the
    // blender anew and the test sets the key and empties the answers before running.
    static REN_st_ViewBlender*& Blender()
    {
        static REN_st_ViewBlender* p = nullptr;
        return p;
    }
    static s32& Key()
    {
        static s32 l = -1;
        return l;
    }
    static std::vector<u32>& Answers()
    {
        static std::vector<u32> v;
        return v;
    }
    std::unique_ptr<WOR_st_World> m_pViewWorld;
    REN_st_Viewport* m_pViewport = nullptr;
    REN_st_ViewSettings* m_pSettings = nullptr;
};

TEST_F(ViewSettingCharges, AnOverrideTheRunCannotPayToDeactivateStaysActive)
{
    // More registrations than a node's items.
    for (u32 i = 0; i < 2 * AI_C_ulWorkNodeItems; ++i)
        Key() = REN_fn_lAddViewSettingsCopy(m_pSettings, Blender());
    // The loop overwrites Key() each time, so what is left is the last registration's key; -1
    // would mean it was refused.
    ASSERT_GE(Key(), 0);
    // Called from within the run, so that the work done by the deactivation is charged to that
    // run's budget.
    m_pContext->m_stFunctions.m_apfnSlots[kova_test::kSeen] = [](void*, const u32*) -> u32 {
        // The first pass has budget left, the second spends it between activating and
        // deactivating. Activation comes before the draining in both, so each pass starts with one
        // active override.
        for (const bool bDrained : {false, true}) {
            AI_fn_vViewActivateSettings(Key(), 0.0f);
            Answers().push_back(Blender()->m_stOverrides.m_ulCount);
            // What is left of the budget goes, to the last item a node pays.
            if (bDrained)
                AI_fn_bChargeItems(AI_fn_ullItemsLeft());
            AI_fn_vViewDeactivateSettings(Key(), 0.0f);
            Answers().push_back(Blender()->m_stOverrides.m_ulCount);
        }
        return 0;
    };
    Answers().clear();
    kova_test::ErrorLog log;
    Run(Object(Model({Recording({})})));
    // Counts after each activate and deactivate: 1 then 0 in the first pass, 1 then still 1 in the
    // second.
    EXPECT_EQ(Answers(), (std::vector<u32>{1, 0, 1, 1})) << "paid: the override goes; past the budget: it stays";
}

}  // namespace
