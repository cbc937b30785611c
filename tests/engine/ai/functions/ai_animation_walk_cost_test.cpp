// Looks through an item's animations and their tracks: an item of the most
// of both that holds none of the kind looked for answers no, and a loop of
// looks through it pays them from the run's budget.
#include "engine/ai/ai_module_interface.h"
#include "engine/ai/functions/ai_animation_functions.h"
#include "tests/common/error_log.h"
#include "tests/engine/ai/functions/ai_animation_fixture.h"
#include "tests/engine/ai/functions/ai_run_call_fixture.h"

#include <memory>

namespace kova_test {
namespace {

class AnimationWalkCost : public AnimatedObjectTest {};

// An item of 255 entries, each an animation of 255 tracks none of the kind
// looked for: every track is looked at on every call.
TEST_F(AnimationWalkCost, AnItemOfTheMostAnimationsAndTracksWithoutTheKindAnswersNo)
{
    std::vector<MemTrack> tracks(255);
    MemAnimation wide{31, tracks};
    m_Items.push_back(std::make_unique<MemSet>(std::vector<MemSet::Entry>(255, {wide.get(), 1, 255}), u16(31)));
    m_Items.back()->get()->m_ucSetByte = ANI_C_ucNoEntry;
    m_List = MakeList(kFirst, m_Items);
    A()->m_pAnimList = List(m_List);
    EXPECT_EQ(Call(461, {kFirst + kItems}), 0u);
}

// The look through an actor's item pays its entries and tracks from the run's
// budget: a loop of looks through an item of 255 animations of 255 tracks,
// none of the kind looked for, ends with the budget's line after a bounded
// count of turns, and through an item of one track the same loop finishes.
class ItemTrackWalks : public RunCallTest {
protected:
    void SetUp() override
    {
        RunCallTest::SetUp();
        ANI_fn_vInitModule();
        SKL_fn_pInitJointControl();
        m_pBody = std::make_unique<Body>();
    }
    void TearDown() override
    {
        ANI_fn_vDetachActor(m_pBody->o.m_pstActor);
        m_pBody.reset();
        ANI_fn_vPurgeEmptyGroups();
        ANI_fn_vCloseModule();
        ANI_fn_vSetModuleStorage(nullptr);
        SKL_fn_vFreeJointControl();
        RunCallTest::TearDown();
    }
    static Body*& Actor()
    {
        static Body* body = nullptr;
        return body;
    }
    static u32& Looks()
    {
        static u32 looks = 0;
        return looks;
    }
    std::unique_ptr<Body> m_pBody;
};

TEST_F(ItemTrackWalks, ALoopOfLooksThroughOneLargeItemEndsWithTheBudget)
{
    constexpr s32 kTurns = 5000;
    constexpr u16 kItem = 100;
    // Each turn pays its entries and tracks and a few nodes of its own.
    constexpr u64 kMostTurns = u64(AI_C_ulNodeBudget) / ((255 + 255 * 255) / AI_C_ulWorkNodeItems);
    static_assert(kMostTurns < u64(kTurns) / 2);
    m_pContext->m_stFunctions.m_apfnSlots[kSeen] = [](void*, const u32*) -> u32 {
        GAO_st_GameObject* pRunning = AI_g_pstContext->m_pstTargetObject;
        AI_g_pstContext->m_pstTargetObject = &Actor()->o;
        Looks() += AI_fn_bAnimItemHasKind5Track(kItem) ? 1000000u : 1u;
        AI_g_pstContext->m_pstTargetObject = pRunning;
        return 0;
    };
    Actor() = m_pBody.get();
    for (const u32 tracks : {255u, 1u}) {
        SCOPED_TRACE(tracks);
        MemAnimation animation{31, std::vector<MemTrack>(tracks)};
        MemSet item(std::vector<MemSet::Entry>(tracks, {animation.get(), 1, 255}), u16(31));
        item.get()->m_ucSetByte = ANI_C_ucNoEntry;
        std::vector<u8> list(sizeof(ANI_st_AnimList) + sizeof(ANI_st_AnimSet*));
        auto* pList = reinterpret_cast<ANI_st_AnimList*>(list.data());
        *pList = {};
        pList->m_uwRefCount = 1000;
        pList->m_uwValue = kItem;
        pList->m_ucItemCount = 1;
        pList->m_ucListByte = ANI_C_ucNoEntry;
        ANI_fn_ppstListItems(pList)[0] = item.get();
        m_pBody->o.m_pstActor->m_pAnimList = pList;
        Looks() = 0;
        AI_fn_vReportRepeatedErrors();
        ErrorLog log;
        Run(Object(Model({Loop(NodeWriter(), kTurns)})));
        m_pBody->o.m_pstActor->m_pAnimList = nullptr;
        if (tracks == 255) {
            EXPECT_LE(Looks(), kMostTurns) << "walked past what the budget pays";
            EXPECT_EQ(log.Count("a run past its budget of nodes"), 1u);
        } else {
            EXPECT_EQ(Looks(), u32(kTurns));
            EXPECT_EQ(log.Count("a run past its budget of nodes"), 0u);
        }
    }
}

}  // namespace
}  // namespace kova_test
