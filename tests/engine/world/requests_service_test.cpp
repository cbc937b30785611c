// The service of the recorded world-change requests, with the sequences it
// runs replaced by a recorder: order, the switch, the two-turn removal, the
// load-report countdown and the shader-group queues.
#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/world/gao_orientation_record.h"
#include "engine/world/requests_fixture.h"
#include "engine/world/wor_viewport.h"
#include "platform/d3d9/d3d9_machine.h"

#include <string>
#include <vector>

namespace kova_test {
namespace {

using Names = std::vector<std::string>;

// Counter of the frame clock: each frame lasts one tick of a 4 Hz counter.
s64 s_llTicks = 0;
s64 Ticks()
{
    return s_llTicks;
}

TEST_F(RequestTest, ServiceRunsSwitchReinitialiseFreeRemoveIncludeInThatOrder)
{
    WOR_st_World* a = PlaceCurrent();
    WOR_st_World* b = Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    WOR_st_World* c = Place(kUnloaded, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    WOR_st_World* gone = Place(kIncludable, WOR_C_ulIncludableOnRequest, WOR_C_ulStateLoaded);
    WOR_st_World* comes = Place(kIncludable2, WOR_C_ulIncludableOnRequest, WOR_C_ulStateLoaded);
    Include(a, gone);
    ASSERT_EQ(WOR_fn_lRequestWorldFree(kUnloaded), WOR_C_lRequestAccepted);
    ASSERT_EQ(WOR_fn_lRequestIncludeWorld(kIncludable2), WOR_C_lRequestAccepted);
    ASSERT_EQ(WOR_fn_lRequestRemoveIncludedWorld(kIncludable), WOR_C_lRequestAccepted);
    // Recorded directly, as the reinitialise engine function does.
    m_pState->m_pstReinitWorld = a;
    m_pState->m_ulReinitArgument = 5;
    m_pState->m_ucReinitFlag = 1;
    ASSERT_EQ(WOR_fn_lRequestWorldSwitch(kMainB, 0, 0), WOR_C_lRequestAccepted);
    // The switch drops the free asked for before.
    ASSERT_EQ(WOR_fn_lRequestWorldFree(kUnloaded), WOR_C_lRequestAccepted);
    RequestRecorder::Calls().clear();

    WOR_fn_vServiceWorldRequests();
    const std::vector<RequestCall> expected{
        {"AfterLoadInit", b, nullptr, 0, 0, true},
        {"SetCurrentWorldGroup", nullptr, nullptr, 1, 0, false},
        {"ReinitializeWorldState", a, nullptr, 5, 1, false},
        {"DeinitMatchTable"},
        {"FreeWorld", c, nullptr, 1, 0, true},
        {"RemoveIncludedWorld", b, gone},
        {"AddIncludedWorld", b, comes, 0, 0},
    };
    EXPECT_EQ(RequestRecorder::Calls(), expected);
    EXPECT_EQ(m_pState->m_ulRequestKind, ENG_C_ulRequestNone);
    EXPECT_EQ(m_pState->m_pstReinitWorld, nullptr);
    EXPECT_EQ(m_pState->m_pstFreeTarget, nullptr);
    EXPECT_EQ(m_pState->m_pstIncludeTarget, nullptr);
    EXPECT_EQ(m_pState->m_pstIncludeInProgress, nullptr);
}

TEST_F(RequestTest, SwitchMakesTheTargetCurrentAndFreesTheOldWorld)
{
    WOR_st_World* a = PlaceCurrent();
    WOR_st_World* b = Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    m_pState->m_pstLoadingWorld = b;
    alignas(16) static u8 s_viewport[64];
    auto* viewport = reinterpret_cast<REN_st_Viewport*>(s_viewport);
    ASSERT_EQ(WOR_fn_ucAddViewport(a, viewport), 0);
    GAO_st_OrientationRecord* orientation = GAO_fn_pstCreateOrientationRecord();
    orientation->m_ulCounter0 = 3;
    orientation->m_ulCounter1 = 4;
    ENG_fn_pArrayPush8(&orientation->m_stEntries);

    ASSERT_EQ(WOR_fn_lRequestWorldSwitch(kMainB, 1, 0), WOR_C_lRequestAccepted);
    WOR_fn_vServiceWorldRequests();

    EXPECT_EQ(RequestRecorder::Names(), (Names{"FreeWorld", "AfterLoadInit", "SetCurrentWorldGroup"}));
    EXPECT_EQ(RequestRecorder::Calls()[0], (RequestCall{"FreeWorld", a, nullptr, 1, 0, true}));
    EXPECT_EQ(RequestRecorder::Calls()[1].m_pFirst, b);  // current during its after-load initialisation
    EXPECT_EQ(RequestRecorder::Calls()[2].m_ulValue0, 1u);  // B's slot in the key list
    EXPECT_EQ(WOR_g_CurrentWorld, b);
    EXPECT_EQ(b->m_ulState, WOR_C_ulStateCurrent);
    EXPECT_EQ(b->m_ucInitialised, 1);
    EXPECT_EQ(WOR_fn_pstGetViewport(b, 0), viewport);
    EXPECT_EQ(m_pState->m_pstSwitchTarget, nullptr);
    EXPECT_EQ(m_pState->m_pstLoadingWorld, nullptr);
    EXPECT_EQ(m_pState->m_pstFreeTarget, nullptr);
    EXPECT_EQ(m_pState->m_ulRequestKind, ENG_C_ulRequestNone);
    EXPECT_EQ(m_pState->m_fLoadReportCountdown, 1.0f);
    EXPECT_EQ(orientation->m_ulCounter0, 0u);
    EXPECT_EQ(orientation->m_ulCounter1, 0u);
    EXPECT_EQ(orientation->m_stEntries.m_pData, nullptr);
    GAO_fn_vFreeOrientationRecord(orientation);

    // The old world's shader group is released at the next turn.
    RequestRecorder::Calls().clear();
    WOR_fn_vServiceWorldRequests();
    EXPECT_EQ(RequestRecorder::Calls(), (std::vector<RequestCall>{{"ReleaseGroupShaders", nullptr, nullptr, 0}}));
}

// Switching to the current world without freeing it runs its after-load
// initialisation again and leaves it current.
TEST_F(RequestTest, SwitchToTheCurrentWorldKeepsItCurrent)
{
    WOR_st_World* a = PlaceCurrent();
    alignas(16) static u8 s_viewport[64];
    ASSERT_EQ(WOR_fn_ucAddViewport(a, reinterpret_cast<REN_st_Viewport*>(s_viewport)), 0);
    ASSERT_EQ(WOR_fn_lRequestWorldSwitch(kMainA, 0, 0), WOR_C_lRequestAccepted);
    WOR_fn_vServiceWorldRequests();
    EXPECT_EQ(RequestRecorder::Names(), (Names{"AfterLoadInit", "SetCurrentWorldGroup"}));
    EXPECT_EQ(WOR_g_CurrentWorld, a);
    EXPECT_EQ(a->m_ulState, WOR_C_ulStateCurrent);
    // Its viewport is not registered a second time.
    EXPECT_EQ(a->m_stViewports.m_ulCount, 1u);
}

// A current world that has no shader group releases none: group -1 would
// release every group, the new world's too.
TEST_F(RequestTest, SwitchFromAWorldWithoutGroupReleasesNoGroup)
{
    SetKeyList({kMainB});
    PlaceCurrent();
    Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    ASSERT_EQ(WOR_fn_lRequestWorldSwitch(kMainB, 1, 0), WOR_C_lRequestAccepted);
    WOR_fn_vServiceWorldRequests();
    WOR_fn_vServiceWorldRequests();
    EXPECT_EQ(RequestRecorder::Count("ReleaseGroupShaders"), 0u);
}

// The driver learns the new current world's shader group, -1 for a world
// outside the key list.
TEST_F(RequestTest, SwitchGivesTheNewWorldsGroupToTheDriver)
{
    D3D9_fn_vResetMachine();
    ASSERT_TRUE(GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(std::uintptr_t{0x2000}), 640, 480, true));
    WOR_st_RequestCalls hooks = RequestRecorder::Hooks();
    hooks.m_pfnSetCurrentWorldGroup = nullptr;  // the engine's own
    WOR_fn_vSetRequestCalls(&hooks);
    PlaceCurrent();
    Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    Place(kUnloaded, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);

    ASSERT_EQ(WOR_fn_lRequestWorldSwitch(kMainB, 0, 0), WOR_C_lRequestAccepted);
    WOR_fn_vServiceWorldRequests();
    EXPECT_EQ(GDRV_g_poDriver->m_ulWorldGroup, 1u);
    ASSERT_EQ(WOR_fn_lRequestWorldSwitch(kUnloaded, 0, 0), WOR_C_lRequestAccepted);
    WOR_fn_vServiceWorldRequests();
    EXPECT_EQ(GDRV_g_poDriver->m_ulWorldGroup, 0xFFFFFFFFu);

    GDRV_fn_vDestroyDriver();
    GDRV_g_stTrackingTable.m_stEntries.m_ulCount = 0;
    D3D9_fn_vResetMachine();
}

// A world that a switch leaves loaded is no longer current: it can be freed
// and switched to again.
TEST_F(RequestTest, WorldLeftBehindByASwitchIsLoadedAgain)
{
    WOR_st_World* a = PlaceCurrent();  // current through an earlier switch
    WOR_st_World* b = Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    ASSERT_EQ(WOR_fn_lRequestWorldSwitch(kMainB, 0, 0), WOR_C_lRequestAccepted);
    WOR_fn_vServiceWorldRequests();
    EXPECT_EQ(b->m_ulState, WOR_C_ulStateCurrent);
    EXPECT_EQ(a->m_ulState, WOR_C_ulStateLoaded);
    EXPECT_EQ(WOR_fn_lRequestWorldFree(kMainA), WOR_C_lRequestAccepted);
    WOR_fn_vServiceWorldRequests();
    EXPECT_EQ(RequestRecorder::Calls().back(), (RequestCall{"FreeWorld", a, nullptr, 1, 0, true}));
}

// An include that finds no room when it runs (a switch in the same frame
// brought a world that includes 64 already) leaves the world loaded, free to
// be asked for again, rather than "being included" for good.
TEST_F(RequestTest, IncludeThatFindsNoRoomLeavesTheWorldLoaded)
{
    WOR_st_RequestCalls hooks = RequestRecorder::Hooks();
    hooks.m_pfnAddIncludedWorld = nullptr;  // the engine's own
    WOR_fn_vSetRequestCalls(&hooks);
    PlaceCurrent();
    WOR_st_World* b = Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    for (u32 i = 0; i < WOR_C_ulMaxIncludedWorlds; ++i)
        ENG_fn_bArrayPushPointer(&b->m_stIncludedWorlds, b);
    WOR_st_World* inc = Place(kIncludable, WOR_C_ulIncludableOnRequest, WOR_C_ulStateLoaded);
    ASSERT_EQ(WOR_fn_lRequestIncludeWorld(kIncludable), WOR_C_lRequestAccepted);
    ASSERT_EQ(WOR_fn_lRequestWorldSwitch(kMainB, 0, 0), WOR_C_lRequestAccepted);

    WOR_fn_vServiceWorldRequests();
    EXPECT_EQ(WOR_g_CurrentWorld, b);
    EXPECT_EQ(inc->m_ulState, WOR_C_ulStateLoaded);
    EXPECT_EQ(WOR_fn_lGetIncludeState(kIncludable), WOR_C_lWorldNotIncluded);
    EXPECT_EQ(m_pState->m_pstIncludeTarget, nullptr);
    EXPECT_EQ(m_pState->m_ulRequestKind, ENG_C_ulRequestNone);
}

// After an accepted remove the objects leave at the first service; one frame
// runs without them and the world is loaded again at the second.
TEST_F(RequestTest, RemovedWorldIsLoadedAgainAtTheSecondService)
{
    WOR_st_World* a = PlaceCurrent();
    WOR_st_World* inc = Place(kIncludable, WOR_C_ulIncludableOnRequest, WOR_C_ulStateLoaded);
    Include(a, inc);
    ASSERT_EQ(WOR_fn_lRequestRemoveIncludedWorld(kIncludable), WOR_C_lRequestAccepted);

    WOR_fn_vServiceWorldRequests();
    EXPECT_EQ(RequestRecorder::Calls(), (std::vector<RequestCall>{{"RemoveIncludedWorld", a, inc}}));
    EXPECT_EQ(inc->m_ulState, WOR_C_ulStateRemoving);
    EXPECT_EQ(m_pState->m_pstRemoveTarget, inc);
    EXPECT_EQ(m_pState->m_ulRequestKind, ENG_C_ulRequestRemove);
    EXPECT_EQ(WOR_fn_lGetIncludeState(kIncludable), WOR_C_lWorldBeingRemoved);

    WOR_fn_vServiceWorldRequests();
    EXPECT_EQ(RequestRecorder::Count("RemoveIncludedWorld"), 1u);
    EXPECT_EQ(inc->m_ulState, WOR_C_ulStateLoaded);
    EXPECT_EQ(m_pState->m_pstRemoveTarget, nullptr);
    EXPECT_EQ(m_pState->m_ulRequestKind, ENG_C_ulRequestNone);
}

// With the countdown at 1.0 after a switch and frames of 0.25 s, the load
// report closes at the fourth service.
TEST_F(RequestTest, LoadReportClosesAtTheFourthServiceAfterASwitch)
{
    ENG_fn_vSetTimeSource(&Ticks, 4);
    ENG_fn_vInitClock();
    s_llTicks = 1;
    ENG_st_Clock* clock = ENG_fn_pdGetClock();
    ENG_fn_vUpdateClock(clock);

    PlaceCurrent();
    Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    ASSERT_EQ(WOR_fn_lRequestWorldSwitch(kMainB, 0, 0), WOR_C_lRequestAccepted);
    WOR_fn_vServiceWorldRequests();
    ASSERT_EQ(m_pState->m_fLoadReportCountdown, 1.0f);

    for (u32 service = 1; service <= 5; ++service) {
        ++s_llTicks;  // one frame
        ENG_fn_vUpdateClock(clock);
        WOR_fn_vServiceWorldRequests();
        EXPECT_EQ(RequestRecorder::Count("NextLoadTracker"), service >= 4 ? 1u : 0u) << "service " << service;
    }
}

// A new load request closes the report of the last switch at once.
TEST_F(RequestTest, LoadRequestClosesTheOpenLoadReport)
{
    m_pState->m_fLoadReportCountdown = 0.5f;
    ASSERT_EQ(WOR_fn_lRequestWorldLoad(kUnloaded, 1), WOR_C_lRequestAccepted);
    EXPECT_EQ(RequestRecorder::Names(), Names{"NextLoadTracker"});
    EXPECT_EQ(m_pState->m_fLoadReportCountdown, 0.0f);
    EXPECT_EQ(m_pState->m_ulRequestKind, ENG_C_ulRequestLoad);
    EXPECT_EQ(m_pState->m_ucLoading, 1);
}

// Shader groups are created one shader per service turn; until its group is
// done a loaded world answers "still loading".
TEST_F(RequestTest, ShaderGroupIsCreatedOneShaderPerTurn)
{
    PlaceCurrent();
    Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    Place(kIncludable, WOR_C_ulIncludableOnRequest, WOR_C_ulStateLoaded);
    RequestRecorder::ShaderSlots() = 3;
    WOR_fn_vQueueShaderGroup(kMainB);
    WOR_fn_vQueueShaderGroup(kIncludable);
    WOR_fn_vQueueShaderGroup(kMainB);  // once only
    WOR_fn_vQueueShaderGroup(kAbsent);  // not in the key list

    EXPECT_FALSE(WOR_fn_bShaderGroupReady(kMainB));
    EXPECT_TRUE(WOR_fn_bShaderGroupReady(kMainA));
    EXPECT_TRUE(WOR_fn_bShaderGroupReady(0xFFFFFFFFu));
    EXPECT_EQ(WOR_fn_lGetWorldLoadState(kMainB), WOR_C_lWorldLoading);
    EXPECT_EQ(WOR_fn_lRequestWorldSwitch(kMainB, 1, 0), WOR_C_lWorldLoading);
    EXPECT_EQ(WOR_fn_lRequestWorldLoad(kMainB, 1), WOR_C_lRequestAccepted);
    EXPECT_EQ(WOR_fn_lGetIncludeState(kIncludable), WOR_C_lWorldLoading);

    // Group 1 (B) from slot 0: slots 0, 1, 2, then group 2 from slot 0.
    const u32 expected[][2] = {{0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
    for (u32 turn = 0; turn < 6; ++turn) {
        RequestRecorder::Calls().clear();
        WOR_fn_vServiceWorldRequests();
        ASSERT_EQ(RequestRecorder::Calls().size(), 1u) << "turn " << turn;
        EXPECT_EQ(RequestRecorder::Calls()[0].m_ulValue0, expected[turn][0]) << "turn " << turn;
        EXPECT_EQ(RequestRecorder::Calls()[0].m_ulValue1, expected[turn][1]) << "turn " << turn;
        EXPECT_EQ(WOR_fn_lGetWorldLoadState(kMainB), turn >= 2 ? WOR_C_lWorldLoaded : WOR_C_lWorldLoading);
    }
    EXPECT_EQ(WOR_fn_lGetIncludeState(kIncludable), WOR_C_lWorldNotIncluded);
    RequestRecorder::Calls().clear();
    WOR_fn_vServiceWorldRequests();
    EXPECT_TRUE(RequestRecorder::Calls().empty());
}

TEST_F(RequestTest, ReleaseQueueEmptiesFromItsLastGroup)
{
    WOR_fn_vQueueShaderGroupRelease(4);
    WOR_fn_vQueueShaderGroupRelease(9);
    WOR_fn_vQueueShaderGroupRelease(4);
    WOR_fn_vServiceWorldRequests();
    EXPECT_EQ(RequestRecorder::Calls(), (std::vector<RequestCall>{{"ReleaseGroupShaders", nullptr, nullptr, 9},
                                                                  {"ReleaseGroupShaders", nullptr, nullptr, 4}}));
    EXPECT_EQ(WOR_fn_pstGetShaderGroupQueues()->m_stRelease.m_ulCount, 0u);
}

TEST_F(RequestTest, BankKeySetOfTheWorldList)
{
    u64 set = 1;
    WOR_fn_vGetWorldsBankKeySet(&set);
    EXPECT_EQ(set, 0u);

    Place(kMainA, WOR_C_ulMainWorld, WOR_C_ulStateCurrent);
    Place(kIncludable, WOR_C_ulIncludableOnRequest, WOR_C_ulStateLoading, true);
    WOR_fn_vGetWorldsBankKeySet(&set);
    EXPECT_EQ(set, 0b101u);  // slots 0 and 2, finished and pending

    // A world without banks adds nothing; one whose key is not listed makes
    // every group count.
    Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoaded)->m_ucNoBanks = 1;
    WOR_fn_vGetWorldsBankKeySet(&set);
    EXPECT_EQ(set, 0b101u);
    Place(kUnloaded, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    WOR_fn_vGetWorldsBankKeySet(&set);
    EXPECT_EQ(set, ~u64(0));

    // Without a key list: all ones as soon as a world is listed.
    ENG_fn_vReleaseKeyList(m_pState->m_pstKeyList);
    m_pState->m_pstKeyList = nullptr;
    WOR_fn_vGetWorldsBankKeySet(&set);
    EXPECT_EQ(set, ~u64(0));
}

// The world's shader-group queue over the real shader cache: a loaded
// world's group gets its device shaders one per service turn.
TEST_F(RequestTest, QueuedGroupOfTheRealCacheGetsOneDeviceShaderPerTurn)
{
    D3D9_fn_vResetMachine();
    ASSERT_TRUE(GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x2000)), 640, 480, true));
    SHC_cl_ShaderCache* poCache = SHC_fn_pstCreateCache(nullptr);
    ASSERT_NE(poCache, nullptr);
    WOR_st_RequestCalls hooks = RequestRecorder::Hooks();
    hooks.m_pfnCreatePendingShaders = &SHC_fn_lCreatePendingShaders;
    WOR_fn_vSetRequestCalls(&hooks);

    // Three graph shaders of B's group (1, its place in the key list) and one
    // of group 2, held as bytecode without device shaders.
    std::vector<SHC_st_ShaderEntry*> apst;
    for (u32 i = 0; i < 4; ++i) {
        static std::string aoTexts[4];
        aoTexts[i] = "float4 VertexShader_Main(float4 p : POSITION) : POSITION { return p * " + std::to_string(i + 2) +
                     ".0; }\n";
        SHC_st_ShaderEntry* pst = SHC_fn_pstAllocShaderRequest();
        pst->m_stKey.m_aulWords[0] = 0x100 + i;
        SHC_fn_vSetKeyByte(&pst->m_stKey, SHC_C_ulKeyByteWorldGroup, i == 3 ? 2 : 1);
        SHC_fn_vSetKeyByte(&pst->m_stKey, SHC_C_ulKeyByteCategory, SHC_C_ucCategoryGraph);
        SHC_fn_vSetKeyByte(&pst->m_stKey, SHC_C_ulKeyByteKind, SHC_C_ucKindVertex);
        pst->m_szSourceText = aoTexts[i].c_str();
        pst->m_szEntryPoint = "VertexShader_Main";
        pst->m_ulProfile = 5;  // vs_3_0
        SHC_fn_bRequestShader(&pst, false);
        apst.push_back(pst);
    }
    SHC_fn_vReleaseGroupShaders(GDRV_g_poDriver, SHC_C_ucAllGroups);
    auto Made = [&] {
        u32 n = 0;
        for (SHC_st_ShaderEntry* pst : apst)
            n += pst->m_pstShader ? 1 : 0;
        return n;
    };
    ASSERT_EQ(Made(), 0u);

    PlaceCurrent();
    Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    WOR_fn_vQueueShaderGroup(kMainB);
    for (u32 turn = 1; turn <= 3; ++turn) {
        WOR_fn_vServiceWorldRequests();
        EXPECT_EQ(Made(), turn);
        EXPECT_FALSE(WOR_fn_bShaderGroupReady(kMainB));
    }
    WOR_fn_vServiceWorldRequests();  // the walk ends
    EXPECT_TRUE(WOR_fn_bShaderGroupReady(kMainB));
    EXPECT_EQ(apst[3]->m_pstShader, nullptr);  // another group's

    SHC_fn_vCloseCache(poCache);
    GDRV_fn_vDestroyDriver();
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
}

}  // namespace
}  // namespace kova_test
