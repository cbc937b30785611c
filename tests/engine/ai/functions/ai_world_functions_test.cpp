// The world engine functions that scripts call: what they answer for each
// request result, the reinitialisation they record, the pending sub-world
// keys and the time scale.
#include "engine/ai/ai_context.h"
#include "engine/ai/functions/ai_world_functions.h"
#include "engine/foundation/eng_clock.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_containers.h"
#include "engine/world/requests_fixture.h"

namespace kova_test {
namespace {

class WorldFunctions : public RequestTest {
protected:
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
