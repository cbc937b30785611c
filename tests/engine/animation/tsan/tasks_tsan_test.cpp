// The animation step under ThreadSanitizer: the two mains run at the same
// time on two threads while actors hand animation sets to each other across
// the two halves of the list, frame after frame. The step flag and the
// deferred lists are all the workers share; no set's count reaches zero
// while an actor holds it.
#include "tests/engine/animation/tasks_fixture.h"

#include <memory>

namespace {

using kova_test::AnimationStepTest;

constexpr u32 kActors = 40;
constexpr u32 kFrames = 500;

std::vector<GAO_st_GameObject*> g_Objects;
std::vector<ANI_st_AnimSet*> g_Sets;
u32 g_Frame = 0;
// Failures seen on the worker threads, one slot per worker.
u32 g_BadCounts[2] = {};

ANI_st_AnimSet** SlotOf(GAO_st_GameObject* o)
{
    return reinterpret_cast<ANI_st_AnimSet**>(&o->m_pstActor->m_pAnimList);
}

// Actor i holds set (i + frame) mod n: each frame every set moves to the
// actor before the one that held it, across the two halves too.
void HandOn(ANI_st_Actor*, f32, ANI_st_GraphEval* w, GAO_st_GameObject* o)
{
    u32 i = 0;
    while (g_Objects[i] != o)
        ++i;
    const int worker = AnimationStepTest::WorkerOf(w);
    ANI_st_AnimSet* held = *SlotOf(o);
    if (!held || held->m_uwRefCount == 0)
        ++g_BadCounts[worker];
    ANI_fn_vSetSlotAnimList(SlotOf(o), g_Sets[(i + g_Frame + 1) % kActors]);
}

class AnimationStepTsan : public AnimationStepTest {};

TEST_F(AnimationStepTsan, WorkersHandSetsToEachOtherForFiveHundredFrames)
{
    Start(4);
    g_Objects = Actors(kActors);
    World();
    g_Sets.clear();
    for (u32 i = 0; i < kActors; ++i) {
        g_Sets.push_back(ANI_fn_pCreateAnimSet(0));
        ANI_fn_vSetSlotAnimList(SlotOf(g_Objects[i]), g_Sets[i]);
    }
    ANI_fn_vSetActorUpdate(&HandOn);

    auto mains = std::make_unique<kova_test::TwoMains>(0.016f);
    u32 wrong = 0;
    for (g_Frame = 0; g_Frame < kFrames; ++g_Frame) {
        ANI_fn_vTaskBegin(m_World.get(), 0.016f);
        mains->Run();
        ANI_fn_vTaskEnd();
        for (u32 i = 0; i < kActors; ++i)
            wrong += *SlotOf(g_Objects[i]) != g_Sets[(i + g_Frame + 1) % kActors] || g_Sets[i]->m_uwRefCount != 1;
    }
    mains.reset();
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(g_BadCounts[0] + g_BadCounts[1], 0u);

    ANI_fn_vSetActorUpdate(nullptr);
    for (GAO_st_GameObject* o : g_Objects)
        ANI_fn_vSetSlotAnimList(SlotOf(o), nullptr);
    g_Objects.clear();
    g_Sets.clear();
}

}  // namespace
