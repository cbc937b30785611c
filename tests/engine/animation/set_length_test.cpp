// The length of an animation set in frames (its play list from entry 0) and
// its duration in seconds (every entry once, at its frame rate).
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_sets.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Entry {
    u8 repeat;
    u8 rate;
    u8 next;
    int frames;  // -1: no animation
};

TEST(SetLength, FramesFollowThePlayListAndSecondsEveryEntry)
{
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        u16 frames;
        f32 seconds;
    } cases[] = {
        {"2 x 31 then 1 x 10", {{2, 30, 1, 31}, {1, 10, 255, 10}}, 72, 30.0f / 30 + 9.0f / 10},
        {"an entry that comes back to itself", {{1, 30, 0, 31}}, 65000, 1.0f},
        {"an entry without a frame rate adds no seconds", {{1, 30, 1, 31}, {1, 0, 255, 10}}, 41, 1.0f},
        {"an entry without its animation adds nothing", {{1, 30, 1, 31}, {3, 10, 255, -1}}, 31, 1.0f},
        {"no entries", {}, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ANI_st_AnimSet* s = ANI_fn_pCreateAnimSet(u32(c.entries.size()));
        std::vector<ANI_st_Animation> animations(c.entries.size());
        for (u32 i = 0; i < c.entries.size(); ++i) {
            const Entry& e = c.entries[i];
            ANI_st_AnimSetEntry& out = ANI_fn_pstSetEntries(s)[i];
            out.m_ucRepeat = e.repeat;
            out.m_ucValue = e.rate;
            out.m_ucNext = e.next;
            animations[i].m_uwRefCount = 2;  // the set's release leaves them to the test
            animations[i].m_uwFrameCount = u16(e.frames < 0 ? 0 : e.frames);
            out.m_pstAnimation = e.frames < 0 ? nullptr : &animations[i];
        }
        ANI_fn_vComputeSetFrames(s);
        EXPECT_EQ(s->m_uwTotalFrames, c.frames);
        EXPECT_FLOAT_EQ(ANI_fn_fSetDuration(s), c.seconds);
        ANI_fn_vReleaseAnimSet(s);
    }
}

}  // namespace
