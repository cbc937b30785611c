// The after-load pass over the timelines of a set's animations.
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_sets.h"
#include "tests/engine/world/timeline_fixture.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace kova_test {
namespace {

class SetTimelines : public TimelineTest {};

TEST_F(SetTimelines, EveryKeyOfEveryLoadedAnimationsTimelineIsRefreshed)
{
    KovaTools::Timeline t;
    t.tracks.push_back(Track({Container(kPlainContainer, {Key(kStatelessKey, 0.1f, 0.2f, 1),
                                                          Key(kStatelessKey, 0.3f, 0.4f, 2)})}));
    SEQ_st_Timeline* timeline = ReadTimeline(t);
    ASSERT_NE(timeline, nullptr);
    auto* animation = static_cast<ANI_st_Animation*>(ENG_fn_pAlignedAlloc16(sizeof(ANI_st_Animation)));
    std::memset(animation, 0, sizeof *animation);
    animation->m_pstTimeline = timeline;
    auto* without = static_cast<ANI_st_Animation*>(ENG_fn_pAlignedAlloc16(sizeof(ANI_st_Animation)));
    std::memset(without, 0, sizeof *without);

    // Entries: the animation with a timeline, none, one without a timeline.
    ANI_st_AnimSet* set = ANI_fn_pCreateAnimSet(3);
    ANI_fn_pstSetEntries(set)[0].m_pstAnimation = animation;
    ANI_fn_pstSetEntries(set)[2].m_pstAnimation = without;
    ANI_fn_vPrepareSetTimelines(set);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0], (KeyCall{'R', 1, 0, nullptr}));
    EXPECT_EQ(Calls()[1], (KeyCall{'R', 2, 0, nullptr}));

    ANI_fn_vReleaseAnimSet(set);  // releases both animations and the timeline
}

}  // namespace
}  // namespace kova_test
