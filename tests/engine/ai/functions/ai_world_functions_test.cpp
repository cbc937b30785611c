// The world engine functions that scripts call: what they answer for each
// request result, the reinitialisation they record, the pending sub-world
// keys and the time scale; then, through the typed call on worlds placed as
// the loaded objects of keys of a big file written with the world writer,
// the request codes as scripts see them, reference objects, words, key
// lists, the removed-world list, bank slots, object queries and fog blends.
#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_connect.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/functions/ai_world_functions.h"
#include "engine/effects/env_environment.h"
#include "engine/foundation/eng_clock.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/requests_fixture.h"
#include "engine/world/wor_activation.h"
#include "engine/world/wor_bank.h"
#include "engine/world/wor_containers.h"
#include "engine/world/wor_module_records.h"
#include "engine/world/wor_loaders.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_object_queries.h"
#include "engine/world/wor_world.h"
#include "tests/common/error_log.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/ai/functions/ai_run_call_fixture.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "trov/core/trov_cell.h"

namespace kova_test {
namespace {

// The world hands a reinitialisation's objects to the AI core through the
// table the core fills.
class WorldFunctions : public RequestTest {
protected:
    void SetUp() override
    {
        AI_fn_vConnect();
        RequestTest::SetUp();
    }
    void TearDown() override
    {
        AI_fn_vFreeContextObjectList();
        ENG_fn_pdGetClock()->m_fTimeScale = 1.0f;
        RequestTest::TearDown();
    }
};

// The load function answers 1 for the codes 0, 2 and 3 and 0 otherwise. Each
// situation is asked twice (asking does not change it), so that the code and
// the function's answer are seen side by side.
TEST_F(WorldFunctions, LoadAnswersOneForAcceptedLoadingAndLoaded)
{
    struct Case {
        u32 key;
        s32 code;
        s32 answer;
    };
    Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    Place(kIncludable, WOR_C_ulIncludableOnRequest, WOR_C_ulStateLoading, true);
    // A pending world whose record does not carry its key yet is found
    // pending by its record only: the request answers 2.
    Place(kIncludable2, WOR_C_ulIncludableOnRequest, WOR_C_ulStateLoading, true)->m_ulWorldKey = 0xFFFFFFFFu;
    const Case cases[] = {
        {kIncludable, WOR_C_lRequestAccepted, 1},  // pending: already asked for
        {kIncludable2, WOR_C_lWorldLoading, 1},
        {kMainB, WOR_C_lWorldLoaded, 1},
        {0xFFFFFFFFu, WOR_C_lBadKey, 0},
        {kAbsent, WOR_C_lBadKey, 0},
        {kTexture, WOR_C_lNotAWorld, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WOR_fn_lRequestWorldLoad(c.key, 1), c.code) << std::hex << c.key;
        EXPECT_EQ(AI_fn_lWorldRequestLoad(c.key, 1), c.answer) << std::hex << c.key;
    }

    // A new load: accepted (1); another one while it runs: 9 (0).
    EXPECT_EQ(AI_fn_lWorldRequestLoad(kUnloaded, 1), 1);
    EXPECT_EQ(m_pState->m_ulRequestKind, ENG_C_ulRequestLoad);
    EXPECT_EQ(WOR_fn_lRequestWorldLoad(kUnloaded2, 1), WOR_C_lLoadRunning);
    EXPECT_EQ(AI_fn_lWorldRequestLoad(kUnloaded2, 1), 0);
}

TEST_F(WorldFunctions, StateFunctionsAnswerWhetherLoadedOrIncluded)
{
    WOR_st_World* a = PlaceCurrent();
    WOR_st_World* inc = Place(kIncludable, WOR_C_ulIncludableOnRequest, WOR_C_ulStateLoaded);
    EXPECT_EQ(AI_fn_lWorldRequestLoadState(kIncludable), 1);
    EXPECT_EQ(AI_fn_lWorldRequestLoadState(kUnloaded), 0);
    EXPECT_EQ(AI_fn_lWorldRequestIncludeState(kIncludable), 0);
    Include(a, inc);
    EXPECT_EQ(AI_fn_lWorldRequestIncludeState(kIncludable), 1);
    EXPECT_EQ(AI_fn_lWorldRequestIncludeState(kTexture), 0);
}

TEST_F(WorldFunctions, ChangeRequestsPassTheirCodeThrough)
{
    PlaceCurrent();
    Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    Place(kIncludable, WOR_C_ulIncludableOnRequest, WOR_C_ulStateLoaded);
    EXPECT_EQ(AI_fn_lWorldRequestSwitch(kMainA, 1, 0), WOR_C_lSwitchToCurrentFreeing);
    EXPECT_EQ(AI_fn_lWorldRequestFree(kMainA), WOR_C_lWorldIsCurrent);
    EXPECT_EQ(AI_fn_lWorldRequestInclude(kMainB), WOR_C_lWorldNotIncludable);
    EXPECT_EQ(AI_fn_lWorldRequestRemove(kIncludable), WOR_C_lWorldNotIncluded);
    EXPECT_EQ(AI_fn_lWorldRequestSwitch(kMainB, 1, 0), WOR_C_lRequestAccepted);
    EXPECT_EQ(AI_fn_lWorldRequestInclude(kIncludable), WOR_C_lRequestAccepted);
    EXPECT_EQ(AI_fn_lWorldRequestFree(kMainB), WOR_C_lWorldIsSwitchTarget);
}

// A reinitialisation is recorded only while no request is; the service runs
// it with the recorded argument and flag.
TEST_F(WorldFunctions, ReinitialisationIsRecordedOnlyWithoutAnotherRequest)
{
    // No current world: nothing to reinitialise, nothing recorded.
    AI_fn_vWorldRequestChange(3, 1);
    EXPECT_EQ(m_pState->m_ulRequestKind, ENG_C_ulRequestNone);

    WOR_st_World* a = PlaceCurrent();
    GAO_st_GameObject* object = GAO_fn_pstNewGameObject();
    ASSERT_GE(WOR_fn_lObjectSlotAdd(&a->mo_AllGameObjectTable, object, 0, 0, 0), 0);
    AI_fn_vWorldRequestChange(7, 1);
    // The AI gets the current world's objects with the request.
    const ENG_st_Array* objects = AI_fn_pstGetContextObjectList();
    ASSERT_EQ(objects->m_ulCount, 1u);
    EXPECT_EQ(ENG_fn_pArrayData<GAO_st_GameObject*>(objects)[0], object);
    EXPECT_EQ(m_pState->m_pstReinitWorld, a);
    EXPECT_EQ(m_pState->m_ulReinitArgument, 7u);
    EXPECT_EQ(m_pState->m_ucReinitFlag, 1);
    EXPECT_EQ(m_pState->m_ulRequestKind, ENG_C_ulRequestReinit);
    AI_fn_vWorldRequestChange(9, 0);  // refused: a request is recorded
    EXPECT_EQ(AI_fn_ulWorldRequestChangeArgument(), 7u);

    WOR_fn_vServiceWorldRequests();
    EXPECT_EQ(RequestRecorder::Calls(), (std::vector<RequestCall>{{"ReinitializeWorldState", a, nullptr, 7, 1}}));
    EXPECT_EQ(m_pState->m_pstReinitWorld, nullptr);
    EXPECT_EQ(m_pState->m_ulRequestKind, ENG_C_ulRequestNone);
    AI_fn_vWorldRequestChange(9, 0);
    EXPECT_EQ(AI_fn_ulWorldRequestChangeArgument(), 9u);
    EXPECT_EQ(m_pState->m_ucReinitFlag, 0);
}

TEST_F(WorldFunctions, PendingSubWorldsGoToTheirList)
{
    AI_fn_vAddPendingSubWorld(kIncludable, 0);
    AI_fn_vAddPendingSubWorld(kIncludable2, 1);
    AI_fn_vAddPendingSubWorld(0xFFFFFFFFu, 0);
    const ENG_st_Array* list = WOR_fn_pstGetPendingSubWorldKeys();
    const ENG_st_Array* list2 = WOR_fn_pstGetPendingSubWorldKeys2();
    ASSERT_EQ(list->m_ulCount, 1u);
    EXPECT_EQ(ENG_fn_pArrayData<u32>(list)[0], kIncludable);
    ASSERT_EQ(list2->m_ulCount, 1u);
    EXPECT_EQ(ENG_fn_pArrayData<u32>(list2)[0], kIncludable2);
}

TEST_F(WorldFunctions, TimeScaleIsAtMostTwoAndOneForNothing)
{
    const struct {
        f32 given;
        f32 scale;
    } cases[] = {{0.5f, 0.5f}, {3.0f, 2.0f}, {2.0f, 2.0f}, {0.0f, 1.0f}, {-1.0f, 1.0f}};
    for (const auto& c : cases) {
        AI_fn_vSetTimeScale(c.given);
        EXPECT_EQ(ENG_fn_pdGetClock()->m_fTimeScale, c.scale) << c.given;
    }
}

}  // namespace
}  // namespace kova_test

namespace kova_test {
namespace {

using E = EngineCall;
constexpr u8 W = AI_C_ucKindWord;
constexpr u8 kInts = 6;

class WorldCalls : public RequestTest {
protected:
    void SetUp() override
    {
        RequestTest::SetUp();
        m_Context.Make();
    }
    void TearDown() override
    {
        AI_fn_vFreeContextObjectList();
        m_Context.Undo();
        RequestTest::TearDown();
    }
    EngineCall& Call() { return m_Context.Call(); }
    std::vector<s32> Elements(AI_st_ArrayHandle h)
    {
        std::vector<s32> a;
        if (const AI_st_Array* p = AI_fn_pGetArray(h))
            for (s32 i = 0; i < p->m_lCount; ++i)
                a.push_back(AI_fn_lArrayGetAt(p, i));
        return a;
    }

    EngineCallContext m_Context;
};

TEST_F(WorldCalls, RequestCodesAsScriptsSeeThem)
{
    WOR_st_World* a = PlaceCurrent();
    WOR_st_World* b = Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    WOR_st_World* inc = Place(kIncludable, WOR_C_ulIncludableOnRequest, WOR_C_ulStateLoaded);

    // A load of a loaded world (3: true) cancels the free asked before it.
    EXPECT_EQ(Call()(1105, W, {kMainB}).Int(), WOR_C_lRequestAccepted);
    EXPECT_EQ(m_pState->m_pstFreeTarget, b);
    EXPECT_EQ(Call()(1101, W, {}).Word(), 0u);
    EXPECT_EQ(Call()(1102, W, {kMainB, 0}).Word(), 1u);
    EXPECT_EQ(m_pState->m_pstFreeTarget, nullptr);
    EXPECT_EQ(b->m_ulState, WOR_C_ulStateLoaded);
    EXPECT_EQ(Call()(1101, W, {}).Word(), 1u);
    Call().ExpectAnswers({
        {1103, W, {kMainB}, 1},
        {1103, W, {kUnloaded}, 0},
        {1105, W, {kMainA}, E::Int(WOR_C_lWorldIsCurrent)},
        {1106, W, {kMainB}, E::Int(WOR_C_lWorldNotIncludable)},
        {1108, W, {kIncludable}, E::Int(WOR_C_lWorldNotIncluded)},
        {1102, W, {kTexture, 0}, 0},
        // A switch to the current world: refused when it would free it.
        {1104, W, {kMainA, 1, 0}, E::Int(WOR_C_lSwitchToCurrentFreeing)},
        {1104, W, {kMainA, 0, 0}, E::Int(WOR_C_lRequestAccepted)},
    });
    EXPECT_EQ(WOR_C_lSwitchToCurrentFreeing, 22);

    // The current world includes 64 worlds: a 65th is refused.
    for (u32 i = 0; i < WOR_C_ulMaxIncludedWorlds; ++i)
        ENG_fn_bArrayPushPointer(&a->m_stIncludedWorlds, b);
    m_pState->m_ulRequestKind = ENG_C_ulRequestNone;
    EXPECT_EQ(Call()(1106, W, {kIncludable}).Int(), WOR_C_lIncludesFull);
    EXPECT_EQ(WOR_C_lIncludesFull, 21);
    EXPECT_EQ(inc->m_ulState, WOR_C_ulStateLoaded);
}

TEST_F(WorldCalls, RemovedWorldsAreListedUntilIncludedAgain)
{
    WOR_st_World* a = PlaceCurrent();
    WOR_st_World* inc = Place(kIncludable, WOR_C_ulIncludableOnRequest, WOR_C_ulStateLoaded);
    Include(a, inc);
    const AI_st_ArrayHandle hIncluded = Call().Array<u32>({99}, kInts);
    Call()(1090, W, {E::Int(hIncluded)});
    EXPECT_EQ(Elements(hIncluded), (std::vector<s32>{s32(kIncludable)}));

    EXPECT_EQ(Call()(1108, W, {kIncludable}).Int(), WOR_C_lRequestAccepted);
    WOR_fn_vRemoveIncludedWorldNow();
    WOR_fn_vRemoveIncludedWorldNow();
    const AI_st_ArrayHandle hRemoved = Call().Array<u32>({7, 8}, kInts);
    Call()(1143, W, {E::Int(hRemoved)});
    EXPECT_EQ(Elements(hRemoved), (std::vector<s32>{s32(kIncludable)}));

    a->m_stIncludedWorlds.m_ulCount = 0;
    EXPECT_EQ(Call()(1106, W, {kIncludable}).Int(), WOR_C_lRequestAccepted);
    WOR_fn_vIncludeRequestedWorld();
    Call()(1143, W, {E::Int(hRemoved)});
    EXPECT_TRUE(Elements(hRemoved).empty());
}

TEST_F(WorldCalls, ReinitialisationsKeyListsAndTheLoadWithLists)
{
    PlaceCurrent();
    Call()(1070, W, {5});
    EXPECT_EQ(m_pState->m_ucReinitFlag, 1);
    EXPECT_EQ(Call()(1071, W, {}).Int(), 5);
    m_pState->m_ulRequestKind = ENG_C_ulRequestNone;
    Call()(1141, W, {6});
    EXPECT_EQ(m_pState->m_ucReinitFlag, 0);
    EXPECT_EQ(m_pState->m_ulReinitArgument, 6u);
    m_pState->m_ulRequestKind = ENG_C_ulRequestNone;

    const auto Keys = [&](const std::vector<u32>& a) { return E::Int(Call().Array<u32>(a, kInts)); };
    Call()(1091, W, {Keys({kIncludable, kIncludable2}), Keys({kUnloaded})});
    ASSERT_EQ(WOR_g_CurrentWorld->m_stSubWorldKeys.m_ulCount, 2u);
    EXPECT_EQ(ENG_fn_pArrayData<u32>(&WOR_g_CurrentWorld->m_stSubWorldKeys)[1], kIncludable2);
    ASSERT_EQ(WOR_g_CurrentWorld->m_stSubWorldKeys2.m_ulCount, 1u);

    // The lists of an earlier call are gone; the parameter waits with them.
    AI_fn_vAddPendingSubWorld(kMainB, 0);
    EXPECT_EQ(Call()(1092, W, {kUnloaded, Keys({kIncludable}), Keys({}), 42}).Word(), 1u);
    ASSERT_EQ(WOR_fn_pstGetPendingSubWorldKeys()->m_ulCount, 1u);
    EXPECT_EQ(ENG_fn_pArrayData<u32>(WOR_fn_pstGetPendingSubWorldKeys())[0], kIncludable);
    EXPECT_EQ(WOR_fn_pstGetPendingSubWorldKeys2()->m_ulCount, 0u);
    EXPECT_EQ(WOR_fn_lGetPendingWorldParameter(), 42);
    EXPECT_EQ(m_pState->m_ulRequestKind, ENG_C_ulRequestLoad);
    // Another load while this one runs: false.
    EXPECT_EQ(Call()(1092, W, {kUnloaded2, Keys({}), Keys({}), 1}).Word(), 0u);
}

TEST_F(WorldCalls, WordsReferenceObjectsAndSessions)
{
    // Without a current world.
    Call().ExpectAnswers({
        {1073, W, {0}, 0},
        {1075, W, {}, 0xFFFFFFFFu},
        {1085, W, {}, 0},
        {1094, W, {}, E::Float(0.0f)},
        {1133, W, {}, E::Float(0.0f)},
        {1136, W, {}, E::Int(-1)},
        {1138, W, {}, 0},
        {1142, W, {}, E::Float(0.0f)},
        {1145, W, {}, E::Int(-1)},
        {1128, W, {0}, 0},
    });
    Call()(1144, W, {3});
    Call()(1072, W, {E::Object(nullptr), 0});

    WOR_st_World* a = PlaceCurrent();
    Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    GAO_st_GameObject* pCamera = GAO_fn_pstNewGameObject();
    ASSERT_NE(pCamera, nullptr);
    Call()(1072, W, {E::Object(pCamera), 7});
    Call()(1072, W, {E::Object(pCamera), 8});  // past the eight slots: nothing
    Call()(1144, W, {E::Int(-7)});
    Call()(1086, W, {E::Int(-1)});
    a->m_lDefaultParameter = 12;
    Call()(1139, W, {E::Float(1.5f)});
    Call().ExpectAnswers({
        {1073, W, {7}, E::Object(pCamera)},
        {1073, W, {8}, 0},
        {1073, W, {E::Int(-1)}, 0},
        {1075, W, {}, kMainA},
        {1145, W, {}, E::Int(-7)},
        {1085, W, {}, 12},  // the default word while the parameter is -1
        {1142, W, {}, E::Float(1.0f)},
        {1116, W, {}, 2},
        {1117, W, {1}, kMainB},
        {1117, W, {2}, 0xFFFFFFFFu},
        {1117, W, {E::Int(-1)}, 0xFFFFFFFFu},
    });
    Call()(1086, W, {5});
    EXPECT_EQ(Call()(1085, W, {}).Int(), 5);
    const CallResult p = Call()(1076, AI_C_ucKindVector, {7});
    EXPECT_EQ(p.Vector().x, 0.0f);

    Call()(1098, W, {0x1FF, 2}, pCamera);
    Call()(1100, W, {}, pCamera);
    ASSERT_EQ(a->m_stObjectRequests.m_ulCount, 2u);
    const WOR_st_ObjectRequest* pRequests = ENG_fn_pArrayData<WOR_st_ObjectRequest>(&a->m_stObjectRequests);
    EXPECT_EQ(pRequests[0].m_pstObject, pCamera);
    EXPECT_EQ(pRequests[0].m_ucA, 0xFF);
    EXPECT_EQ(pRequests[0].m_ucB, 2);
    EXPECT_EQ(pRequests[1].m_ucA, 0);
    EXPECT_EQ(pRequests[1].m_ucB, 1);

    a->m_ucExclusiveAIMode = 1;
    Call()(1099, W, {});
    EXPECT_EQ(a->m_ulExclusivePending, 2u);
    EXPECT_EQ(a->m_ulExclusiveReleaseMask, 0xFFFFFFFFu);
    a->m_apstReferenceObjects[7] = nullptr;
    GAO_fn_lRelease(pCamera, 0);
}

// Objects of the table of all objects are dropped by their layer byte's
// level and kind and their state; inactive ones are marked for deletion and
// leave the world's tables.
TEST_F(WorldCalls, ObjectsAreDroppedByLayerLevelAndState)
{
    WOR_st_World* a = PlaceCurrent();
    struct Case {
        u32 m_ulMask;
        u16 m_uwState;
        bool m_bDropped;
    };
    const Case aCases[] = {
        {0x01FFFFFFu, 0, true},                          // level 1, below 2
        {0x03FFFFFFu, 0, false},                         // level 3
        {0xE0FFFFFFu, 0, false},                         // kind 0xE is kept
        {0x10FFFFFFu, GAO_C_uwStateNeverActive, false},  // never active
        {0x10FFFFFFu, GAO_C_uwState0001, false},
        {0x11FFFFFFu, GAO_C_uwState4000, true},
    };
    std::vector<GAO_st_GameObject*> aObjects;
    std::vector<s32> aSlots;
    for (const Case& c : aCases) {
        GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
        ASSERT_NE(o, nullptr);
        o->m_ulMask = c.m_ulMask;
        o->m_uwStateFlags = c.m_uwState;
        o->m_uwRefCount = 2;  // the table's and the test's
        aSlots.push_back(WOR_fn_lObjectSlotAdd(&a->mo_AllGameObjectTable, o, 0, 0, 0));
        aObjects.push_back(o);
    }
    // Flagged only: just the object with state 0x4000.
    Call()(1088, W, {2, 1});
    const WOR_st_ObjectSlot* pSlots = WOR_fn_pSlots<WOR_st_ObjectSlot>(&a->mo_AllGameObjectTable);
    for (size_t i = 0; i < aObjects.size(); ++i)
        EXPECT_EQ(WOR_fn_bIsSlotFree(&pSlots[aSlots[i]]), i == 5) << i;
    Call()(1088, W, {2, 0});
    for (size_t i = 0; i < aObjects.size(); ++i) {
        EXPECT_EQ(WOR_fn_bIsSlotFree(&pSlots[aSlots[i]]), aCases[i].m_bDropped) << i;
        EXPECT_EQ(aObjects[i]->m_uwRefCount, aCases[i].m_bDropped ? 1 : 2) << i;
    }
    EXPECT_EQ(a->mo_AllGameObjectTable.m_ulFreeCount, 2u);

    // An inactive object is marked for deletion and leaves the tables, one
    // of kind 0xE stays.
    GAO_st_GameObject* pInactive = GAO_fn_pstNewGameObject();
    GAO_st_GameObject* pKept = GAO_fn_pstNewGameObject();
    pKept->m_ulMask = 0xE0FFFFFFu;
    for (GAO_st_GameObject* o : {pInactive, pKept}) {
        ++o->m_uwRefCount;  // the test's own
        WOR_fn_vInsertGameObject(o, a, 0, 0);
        ASSERT_NE(o->m_uwActivityIndex, GAO_C_uwNoTableIndex);
    }
    Call()(1088, W, {0, 0});  // level 0 runs the inactive pass no time
    EXPECT_EQ(pInactive->m_ucActivityFlags & (GAO_C_ucDeleteRequested | GAO_C_ucDeleteHeld), 0);
    Call()(1088, W, {1, 0});
    EXPECT_EQ(pInactive->m_ucActivityFlags & (GAO_C_ucDeleteRequested | GAO_C_ucDeleteHeld),
              GAO_C_ucDeleteRequested | GAO_C_ucDeleteHeld);
    EXPECT_EQ(pInactive->m_uwActivityIndex, GAO_C_uwNoTableIndex);
    EXPECT_NE(pKept->m_uwActivityIndex, GAO_C_uwNoTableIndex);
    WOR_fn_lDetachGameObject(a, pKept);
    for (GAO_st_GameObject* o : {pInactive, pKept})
        GAO_fn_lRelease(o, 0);
    for (size_t i = 0; i < aObjects.size(); ++i) {
        if (!aCases[i].m_bDropped) {
            WOR_fn_vFreeTableSlot(&a->mo_AllGameObjectTable, static_cast<u32>(aSlots[i]));
            GAO_fn_lRelease(aObjects[i], 0);
        }
        GAO_fn_lRelease(aObjects[i], 0);
    }
}

// The drop detaches an inactive object of any level, which the table of all
// objects may list twice: once counted, once by an entry its full count
// refused. Counted in again after the drop, the object goes with its next
// removal rather than with the refused entry's mark.
TEST_F(WorldCalls, AnObjectTheDropDetachedGoesWithItsNextRemoval)
{
    WOR_st_World* a = PlaceCurrent();
    GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
    ASSERT_NE(o, nullptr);
    o->m_ulMask = 0x0FFFFFFFu;  // level 15: the drop's first walk keeps its entries
    ++o->m_uwRefCount;          // the test's own
    WOR_fn_vInsertGameObject(o, a, 0, 0);
    ASSERT_NE(o->m_uwActivityIndex, GAO_C_uwNoTableIndex);
    for (u32 ulWord : {0u, WOR_C_ulSlotUncounted}) {
        ASSERT_GE(WOR_fn_lObjectSlotAdd(&a->mo_AllGameObjectTable, o, 0, 0, ulWord), 0);
        ++o->m_uwRefCount;
    }
    Call()(1088, W, {1, 0});
    ASSERT_EQ(o->m_ucInWorldCount, 0);

    WOR_fn_vInsertGameObject(o, a, 0, 0);
    ASSERT_EQ(o->m_ucInWorldCount, 1);
    EXPECT_EQ(WOR_fn_lRemoveGameObject(o, a), 0);
    EXPECT_EQ(o->m_uwActivityIndex, GAO_C_uwNoTableIndex) << "still in an activity table";
    EXPECT_EQ(a->mo_AllGameObjectTable.m_ulFreeCount, a->mo_AllGameObjectTable.m_ulCount);
    EXPECT_EQ(o->m_uwRefCount, 1);
    GAO_fn_lRelease(o, 0);
}

TEST_F(WorldCalls, BankSlotsQueriesAndFogBlends)
{
    WOR_st_World* a = PlaceCurrent();
    WOR_st_IncludedObject* astObjects = Call().Block(std::vector<WOR_st_IncludedObject>(2));
    astObjects[1].m_pstObject = reinterpret_cast<GAO_st_GameObject*>(&astObjects[0]);
    WOR_st_Bank stBank{};
    stBank.m_uwCount = 2;
    stBank.m_pstObjects = astObjects;
    a->m_apstBanks[WOR_C_ulBankSlots - 1] = &stBank;
    Call().ExpectAnswers({
        {1128, W, {WOR_C_ulBankSlots - 1}, 1},
        {1128, W, {0}, 0},
        {1128, W, {WOR_C_ulBankSlots}, 0},
        {1128, W, {65}, 0},
        {1129, W, {WOR_C_ulBankSlots - 1, 1}, E::Cell(&astObjects[0])},
        {1129, W, {WOR_C_ulBankSlots - 1, 2}, 0},
        {1129, W, {0, 0}, 0},
    });
    a->m_apstBanks[WOR_C_ulBankSlots - 1] = nullptr;

    // A filter of a size neither layout has appends nothing and answers 0.
    const AI_st_ArrayHandle h = Call().Array<u32>({1, 2}, kInts);
    u8* pFilter = Call().Block(std::vector<u8>(48, 0));
    EXPECT_EQ(Call()(1084, W, {E::Int(h), 0, E::Cell(pFilter), 48}).Int(), 0);
    EXPECT_EQ(Call()(1127, W, {E::Int(h), E::Cell(pFilter), 36}).Int(), 0);
    EXPECT_EQ(Elements(h).size(), 2u);
    // The world has no active object: the array keeps what it held.
    EXPECT_EQ(Call()(1127, W, {E::Int(h), E::Cell(pFilter), 40}).Int(), 2);
    EXPECT_EQ(Call()(1084, W, {E::Int(h), 0, E::Cell(pFilter), 44}).Int(), 2);

    // The filter is read whole: a block shorter than its size, or one that
    // starts where its words cannot, is refused (0) and nothing is read.
    u8* pShort = Call().Block(std::vector<u8>(4, 0));
    u8* pOneShort = Call().Block(std::vector<u8>(40, 0));
    struct Refused {
        const char* m_szWhat;
        u16 m_uwId;
        u32 m_ulFilter;
        s32 m_lSize;
    };
    for (const Refused& r : {Refused{"one word for the plain filter", 1127, E::Cell(pShort), 40},
                             Refused{"one word for the mode filter", 1084, E::Cell(pShort), 44},
                             Refused{"a word short of the mode filter", 1084, E::Cell(pOneShort), 44},
                             Refused{"an odd address", 1127, E::Cell(pFilter + 1), 40}}) {
        SCOPED_TRACE(r.m_szWhat);
        const std::vector<u32> aulCells = r.m_uwId == 1084
                                              ? std::vector<u32>{E::Int(h), 0, r.m_ulFilter, E::Int(r.m_lSize)}
                                              : std::vector<u32>{E::Int(h), r.m_ulFilter, E::Int(r.m_lSize)};
        EXPECT_EQ(Call()(r.m_uwId, W, aulCells).Int(), 0);
        EXPECT_EQ(Elements(h).size(), 2u);
    }

    struct Case {
        u32 m_ulA, m_ulB;
        f32 m_fT;
        u32 m_ulColour;
    };
    for (const Case& c : {Case{0xFF000000u, 0xFFFFFFFFu, 0.5f, 0xFF7F7F7Fu},
                          Case{0x00102030u, 0x00302010u, 0.5f, 0xFF202020u},
                          Case{0xFF000000u, 0xFFFFFFFFu, 2.0f, 0xFFFFFFFFu},
                          Case{0x00FFFFFFu, 0x00000000u, -1.0f, 0xFFFFFFFFu},
                          Case{0x00FFFFFFu, 0x00000000u, std::numeric_limits<f32>::quiet_NaN(), 0xFFFFFFFFu},
                          Case{0x00FFFFFFu, 0x00000000u, std::numeric_limits<f32>::infinity(), 0xFF000000u}})
        EXPECT_EQ(AI_fn_ulBlendFogColour(c.m_ulA, c.m_ulB, c.m_fT), c.m_ulColour) << std::hex << c.m_ulColour;
    // A target leaves the current fog as it is until the environment moves
    // it there; the blend's target is computed at the call.
    ASSERT_NE(a->m_stSettings.m_pstCurrentEnvironment, nullptr);
    ENV_st_Environment* pEnvironment = a->m_stSettings.m_pstCurrentEnvironment->m_pstEnvironment;
    pEnvironment->m_ulFogColor = 0xFF102030u;
    pEnvironment->m_ulFlags = ENV_C_ulFlagFog | ENV_C_ulFogLinear;
    Call()(1137, W, {0xFF000000u, 0xFFFFFFFFu, E::Float(0.5f)});
    EXPECT_EQ(Call()(1136, W, {}).Word(), 0xFF102030u);
    EXPECT_EQ(Call()(1138, W, {}).Int(), s32(ENV_C_ulFogLinear));
    const f64 dNow = ENG_fn_pdGetClock()->m_dTotalGameTime;
    ENV_fn_vApplyFogTargetsAt(pEnvironment, dNow + ENV_C_fFogTargetSeconds);
    EXPECT_EQ(Call()(1136, W, {}).Word(), 0xFF7F7F7Fu);
    ENV_fn_vForgetFogTargets(pEnvironment);
}

// A call the run cannot pay for its script's key arrays leaves the lists it
// would replace as they were (neither emptied, nor the first replaced while
// the second is not), and a load with lists answers none and is not started.
class WorldKeyListCharges : public RunCallTest {
protected:
    static std::vector<AI_st_ArrayHandle>& Handles()
    {
        static std::vector<AI_st_ArrayHandle> h;
        return h;
    }
    static s32& Answer()
    {
        static s32 l;
        return l;
    }
};

TEST_F(WorldKeyListCharges, AKeyListTheRunCannotPayLeavesTheListsAsTheyWere)
{
    WOR_st_World* pWorld = World({});
    struct Case {
        const char* pszName;
        ENG_st_Array* apLists[2];
        u32 (*pfnCall)(void*, const u32*);
        s32 lAnswer;  // -5: the call answers nothing
    };
    const Case aCases[] = {
        {"the world's lists",
         {&pWorld->m_stSubWorldKeys, &pWorld->m_stSubWorldKeys2},
         [](void*, const u32*) -> u32 {
             // What is left of the budget goes, to the last item a node pays.
             AI_fn_bChargeItems(AI_fn_ullItemsLeft());
             AI_fn_vWorldSetKeyLists(Handles()[0], Handles()[1]);
             return 0;
         },
         -5},
        {"the lists of the load",
         {WOR_fn_pstGetPendingSubWorldKeys(), WOR_fn_pstGetPendingSubWorldKeys2()},
         [](void*, const u32*) -> u32 {
             AI_fn_bChargeItems(AI_fn_ullItemsLeft());
             Answer() = AI_fn_lWorldLoadWithLists(0x44, Handles()[0], Handles()[1], 7);
             return 0;
         },
         0},
    };
    const auto Keys = [](const ENG_st_Array* a) {
        return std::vector<u32>(ENG_fn_pArrayData<u32>(a), ENG_fn_pArrayData<u32>(a) + a->m_ulCount);
    };
    std::vector<u32> many(3 * AI_C_ulWorkNodeItems, 0x33);
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        const u32 aulOld[2] = {0x11, 0x22};
        for (u32 i = 0; i < 2; ++i) {
            c.apLists[i]->m_ulCount = 0;
            ASSERT_NE(ENG_fn_pArrayPush(c.apLists[i], sizeof(u32), &aulOld[i]), nullptr);
        }
        Handles() = {Call().Array<u32>(many, 6), Call().Array<u32>(many, 6)};
        Answer() = -5;
        WOR_fn_vSetPendingWorldParameter(3);
        m_pContext->m_stFunctions.m_apfnSlots[kSeen] = c.pfnCall;
        Run(Object(Model({Recording({})})));
        const std::vector<u32> first = Keys(c.apLists[0]), second = Keys(c.apLists[1]);
        for (ENG_st_Array* p : c.apLists)
            p->m_ulCount = 0;
        EXPECT_EQ(first, std::vector<u32>{0x11u}) << "the first list";
        EXPECT_EQ(second, std::vector<u32>{0x22u}) << "the second list";
        EXPECT_EQ(Answer(), c.lAnswer);
        EXPECT_EQ(WOR_fn_lGetPendingWorldParameter(), 3) << "the load's parameter was replaced";
    }
    WOR_fn_vClearPendingSubWorldKeys();
    ENG_fn_vArrayFree(&pWorld->m_stSubWorldKeys);
    ENG_fn_vArrayFree(&pWorld->m_stSubWorldKeys2);
}

// A drop of the world's objects and a list of its removed keys walk as many
// slots or keys as the world holds: a run that cannot pay them drops nothing
// and leaves the script's array as it was; while it can pay, both do their
// work.
class WorldWalkCharges : public RunCallTest {
protected:
    // The walks' objects come from the object store, made here when no
    // earlier test of the process made it, and freed only then.
    void SetUp() override
    {
        RunCallTest::SetUp();
        m_bOwnStore = !GAO_fn_bStoreExists();
        GAO_fn_vInitStore();
    }
    // The run's objects go back to the store first: the store must outlive
    // them.
    void TearDown() override
    {
        RunCallTest::TearDown();
        if (m_bOwnStore)
            GAO_fn_vFreeStore();
    }
    bool m_bOwnStore = false;
    struct Case {
        const char* pszName;
        void (*pfnCall)();
    };
    static const Case*& Row()
    {
        static const Case* p = nullptr;
        return p;
    }
    static AI_st_ArrayHandle& Keys()
    {
        static AI_st_ArrayHandle h{};
        return h;
    }
    static bool& Drain()
    {
        static bool b = false;
        return b;
    }
    static std::vector<u32>& After()
    {
        static std::vector<u32> v;
        return v;
    }
    // What a script sees: the world's free object slots, then its array.
    static std::vector<u32> Visible()
    {
        std::vector<u32> v{WOR_g_CurrentWorld->mo_AllGameObjectTable.m_ulFreeCount};
        const AI_st_Array* a = AI_fn_pGetArray(Keys());
        for (s32 i = 0; i < a->m_lCount; ++i)
            v.push_back(u32(AI_fn_lArrayGetAt(a, i)));
        return v;
    }
};

TEST_F(WorldWalkCharges, AWalkTheRunCannotPayChangesNothing)
{
    static constexpr Case kCases[] = {
        {"drop objects", [] { AI_fn_vWorldDropObjects(2, false); }},
        {"list removed keys", [] { AI_fn_vWorldListRemoved(Keys()); }},
    };
    WOR_st_World* pWorld = World({});
    constexpr u32 kMany = 2 * AI_C_ulWorkNodeItems;
    for (u32 i = 0; i < kMany; ++i) {
        const u32 ulKey = 0x500 + i;
        ASSERT_NE(ENG_fn_pArrayPush(&pWorld->m_stRemovedWorldKeys, sizeof ulKey, &ulKey), nullptr);
    }
    m_pContext->m_stFunctions.m_apfnSlots[kSeen] = [](void*, const u32*) -> u32 {
        if (Drain())
            AI_fn_bChargeItems(AI_fn_ullItemsLeft());
        Row()->pfnCall();
        After() = Visible();
        return 0;
    };
    for (const Case& c : kCases)
        for (const bool bDrain : {false, true}) {
            SCOPED_TRACE(std::string(c.pszName) + (bDrain ? ", past the budget" : ", paid"));
            // Level 1 objects, each held by the table and the test.
            std::vector<GAO_st_GameObject*> aObjects;
            for (u32 i = 0; i < kMany; ++i) {
                GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
                ASSERT_NE(o, nullptr);
                o->m_ulMask = 0x01FFFFFFu;
                o->m_uwRefCount = 2;
                ASSERT_GE(WOR_fn_lObjectSlotAdd(&pWorld->mo_AllGameObjectTable, o, 0, 0, 0), 0);
                aObjects.push_back(o);
            }
            Keys() = Call().Array<u32>(std::vector<u32>{0x11}, 6);
            const std::vector<u32> before = Visible();
            Row() = &c;
            Drain() = bDrain;
            ErrorLog log;
            Run(Object(Model({Recording({})})));
            if (bDrain)
                EXPECT_EQ(After(), before);
            else
                EXPECT_NE(After(), before);
            for (GAO_st_GameObject* o : aObjects) {
                if (o->m_uwRefCount == 2)
                    GAO_fn_lRelease(o, 0);
                GAO_fn_lRelease(o, 0);
            }
            WOR_fn_vFreeSlotTable(&pWorld->mo_AllGameObjectTable);
            pWorld->mo_AllGameObjectTable = {};
        }
    ENG_fn_vArrayFree(&pWorld->m_stRemovedWorldKeys);
}

// A drop whose level asks for several passes over the inactive objects is
// done whole or not at all: a run left just enough for one walk of the
// tables must not detach the objects and then fail on a further pass.
TEST_F(WorldWalkCharges, ADropOfSeveralPassesIsDoneWholeOrNotAtAll)
{
    struct Budget {
        const char* pszName;
        u64 ullNodesLeft;  // ~0: not drained
        bool bPaid;
    };
    static constexpr Budget kBudgets[] = {
        {"short of one walk", 1, false},
        {"one walk of the tables", 2, true},
        {"not drained", ~u64(0), true},
    };
    static const Budget* s_pBudget = nullptr;
    static bool s_bFailed = false;
    WOR_st_World* pWorld = World({});
    // Two nodes' worth of inactive objects, none in the table of all.
    constexpr u32 kMany = 2 * AI_C_ulWorkNodeItems;
    m_pContext->m_stFunctions.m_apfnSlots[kSeen] = [](void*, const u32*) -> u32 {
        if (s_pBudget->ullNodesLeft != ~u64(0))
            AI_fn_bChargeItems(AI_fn_ullItemsLeft() + 1 - (s_pBudget->ullNodesLeft + 1) * AI_C_ulWorkNodeItems);
        AI_fn_vWorldDropObjects(3, false);
        s_bFailed = AI_g_pstContext->m_ucFailed != 0;
        return 0;
    };
    for (const Budget& b : kBudgets) {
        SCOPED_TRACE(b.pszName);
        std::vector<GAO_st_GameObject*> aObjects;
        for (u32 i = 0; i < kMany; ++i) {
            GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
            ASSERT_NE(o, nullptr);
            ++o->m_uwRefCount;  // the test's own
            WOR_fn_vInsertGameObject(o, pWorld, 0, 0);
            ASSERT_NE(o->m_uwActivityIndex, GAO_C_uwNoTableIndex);
            aObjects.push_back(o);
        }
        s_pBudget = &b;
        ErrorLog log;
        Run(Object(Model({Recording({})})));
        EXPECT_EQ(s_bFailed, !b.bPaid);
        u32 ulAttached = 0, ulMarked = 0;
        for (GAO_st_GameObject* o : aObjects) {
            ulAttached += o->m_uwActivityIndex != GAO_C_uwNoTableIndex;
            ulMarked += (o->m_ucActivityFlags & GAO_C_ucDeleteRequested) != 0;
        }
        EXPECT_EQ(ulAttached, b.bPaid ? 0u : kMany);
        EXPECT_EQ(ulMarked, b.bPaid ? kMany : 0u);
        for (GAO_st_GameObject* o : aObjects) {
            WOR_fn_lDetachGameObject(pWorld, o);
            GAO_fn_lRelease(o, 0);
        }
        WOR_fn_vFreeSlotTable(&pWorld->mao_InactiveGameObjectTable);
    }
}

}  // namespace
}  // namespace kova_test


namespace kova_test {
namespace {

// A query appends an object only when the script's array does not hold it
// yet: the look-up over an array of many elements is the run's work, and a
// run that cannot pay it must not take "not found" for an answer and append
// the object once more.
class QueryCharges : public RunCallTest {
protected:
    static AI_st_ArrayHandle& Found()
    {
        static AI_st_ArrayHandle h{};
        return h;
    }
    static WOR_st_ObjectFilter*& Filter()
    {
        static WOR_st_ObjectFilter* p = nullptr;
        return p;
    }
    static bool& Drain()
    {
        static bool b = false;
        return b;
    }
    static std::vector<u32>& After()
    {
        static std::vector<u32> v;
        return v;
    }
};

TEST_F(QueryCharges, AnObjectTheArrayHoldsIsNotAppendedAgainWhetherTheRunPaysOrNot)
{
    AI_fn_vConnect();
    GAO_st_GameObject* o = Object(Model({Recording({})}));
    World({o});
    // Every mask at its no-test value, no distance test.
    Filter() = Call().Block(std::vector<WOR_st_ObjectFilter>{
        {0, 0, 0, -1.0f, 0xFFFFFFFFu, 0, 0xFF, 0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0}});
    m_pContext->m_stFunctions.m_apfnSlots[kSeen] = [](void*, const u32*) -> u32 {
        if (Drain())
            AI_fn_bChargeItems(AI_fn_ullItemsLeft());
        AI_fn_lWorldQueryObjects(Found(), 0, Filter(), s32(sizeof(WOR_st_ObjectFilter)));
        const AI_st_Array* a = AI_fn_pGetArray(Found());
        After().clear();
        for (s32 i = 0; i < a->m_lCount; ++i)
            After().push_back(u32(AI_fn_lArrayGetAt(a, i)));
        return 0;
    };
    for (const bool bDrain : {false, true}) {
        SCOPED_TRACE(bDrain ? "past the budget" : "paid");
        // The object last, behind elements enough that looking it up costs
        // nodes.
        std::vector<u32> held(4 * AI_C_ulTextNodeCharacters, 0x11);
        held.push_back(Trov::PointerToCell(o));
        Found() = Call().Array<u32>(held, 6);
        Drain() = bDrain;
        ErrorLog log;
        Run(o);
        EXPECT_EQ(After(), held);
    }
}

}  // namespace
}  // namespace kova_test
