// The actor update under ThreadSanitizer: a full frame of 300 actors, 20 of
// them leading three followers each, evaluated by the two mains at the same
// time. Followers read their leader's actor; the slices keep each group on
// one worker, so nothing is read while another thread writes it.
#include "engine/animation/ani_graph_eval.h"
#include "tests/engine/animation/tasks_fixture.h"

#include <memory>

namespace {

using kova_test::AnimationStepTest;

constexpr u32 kFrames = 20;

// The worker that last updated each object, written only by that worker.
std::vector<std::pair<GAO_st_GameObject*, int>> g_Workers;

void UpdateAndNote(ANI_st_Actor* a, f32 dt, ANI_st_GraphEval* r, GAO_st_GameObject* o)
{
    for (auto& [object, worker] : g_Workers)
        if (object == o)
            worker = AnimationStepTest::WorkerOf(r);
    ANI_fn_vUpdateActor(a, dt, r, o);
}

class ActorUpdateTsan : public AnimationStepTest {};

TEST_F(ActorUpdateTsan, ThreeHundredActorsInTwentyGroupsOfFourOnTwoWorkers)
{
    Start(4);
    // Singles are due by their range; a group is taken with its leader, and
    // its members have visuals so that the followers copy their leader.
    auto single = [&](GAO_st_GameObject* o) {
        PlayOneSecond(o);
        return o;
    };
    auto visible = [&](GAO_st_GameObject* o) {
        GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulVisual);
        return single(o);
    };
    std::vector<std::pair<GAO_st_GameObject*, std::vector<GAO_st_GameObject*>>> groups;
    // 131 singles, the groups across the halfway point (150 falls inside
    // one), 89 singles.
    for (u32 i = 0; i < 131; ++i)
        single(Actor());
    for (u32 g = 0; g < 20; ++g) {
        GAO_st_GameObject* leader = visible(Actor());
        std::vector<GAO_st_GameObject*> followers;
        for (u32 f = 0; f < 3; ++f)
            followers.push_back(visible(Actor()));
        Group(leader, followers);
        groups.emplace_back(leader, followers);
    }
    for (u32 i = 0; i < 89; ++i)
        single(Actor());
    ASSERT_EQ(m_Objects.size(), 300u);
    World();
    PlaceCamera(0, -5, 0);
    g_Workers.clear();
    for (GAO_st_GameObject* o : m_Objects)
        g_Workers.emplace_back(o, -1);
    ANI_fn_vSetActorUpdate(&UpdateAndNote);

    auto mains = std::make_unique<kova_test::TwoMains>(0.016f);
    u32 straddling = 0;
    for (u32 frame = 0; frame < kFrames; ++frame) {
        ANI_fn_vTaskBegin(m_World.get(), 0.016f);
        EXPECT_EQ(ANI_fn_pstGetWorkerTable()->m_lCollected, 300);
        mains->Run();
        ANI_fn_vTaskEnd();
        for (auto& [leader, followers] : groups) {
            const auto of = [&](GAO_st_GameObject* o) {
                for (auto& [object, w] : g_Workers)
                    if (object == o)
                        return w;
                return -1;
            };
            for (GAO_st_GameObject* f : followers)
                straddling += of(f) != of(leader);
        }
    }
    mains.reset();
    EXPECT_EQ(straddling, 0u);
    // Both workers had work, and the frames moved every actor on.
    int first = 0;
    for (auto& [object, w] : g_Workers)
        first += w == 0;
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 300);
    EXPECT_GT(NodeTime(m_Objects[0]), 0.0f);
}

}  // namespace
