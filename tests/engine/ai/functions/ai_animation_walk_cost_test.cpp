// What one look through an item's animations and their tracks costs, against
// what a call the run's budget does not charge for may cost.
#include "engine/ai/ai_module_interface.h"
#include "tests/engine/ai/functions/ai_animation_fixture.h"

#include <chrono>
#include <cstdio>

namespace kova_test {
namespace {

class AnimationWalkCost : public AnimatedObjectTest {};

// An item of 255 entries, each an animation of 255 tracks none of the kind
// looked for: every track is looked at on every call.
TEST_F(AnimationWalkCost, AnItemOfTheMostAnimationsAndTracksIsLookedThroughCheaply)
{
    std::vector<MemTrack> tracks(255);
    MemAnimation wide{31, tracks};
    m_Items.push_back(std::make_unique<MemSet>(std::vector<MemSet::Entry>(255, {wide.get(), 1, 255}), u16(31)));
    m_Items.back()->get()->m_ucSetByte = ANI_C_ucNoEntry;
    m_List = MakeList(kFirst, m_Items);
    A()->m_pAnimList = List(m_List);
    const u32 ulItem = kFirst + kItems;
    constexpr u32 kCalls = 2000;
    const auto t0 = std::chrono::steady_clock::now();
    u32 ulFound = 0;
    for (u32 i = 0; i < kCalls; ++i)
        ulFound += Call(461, {ulItem});
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / kCalls;
    EXPECT_EQ(ulFound, 0u);
    // A loop of such calls pays a few nodes a turn and the walk's entries
    // and tracks at a node for every AI_C_ulWorkNodeItems of them.
    const u32 ulTurns = AI_C_ulNodeBudget / (10 + (255 + 255 * 255) / AI_C_ulWorkNodeItems);
    const double projected = ms * ulTurns;
    std::printf("one call %.4f ms; %u turns: %.0f ms\n", ms, ulTurns, projected);
    EXPECT_LT(projected, 1000.0) << "a run the budget pays stalls its frame";
}

}  // namespace
}  // namespace kova_test
