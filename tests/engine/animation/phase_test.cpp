// The phase of an animation: mixing sources into a track, advancing a phase
// through its segments, and the time between two phases.
#include "engine/animation/ani_phase.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Lays the segments end to end, each starting where the one before stops: lengths 10, 10, 10 give
// starts 0, 10, 20.
std::vector<ANI_st_PhaseSegment> Segments(std::initializer_list<f32> lengths)
{
    std::vector<ANI_st_PhaseSegment> v;
    f32 start = 0.0f;
    for (f32 l : lengths) {
        v.push_back({start, l});
        start += l;
    }
    return v;
}

TEST(Phase, AdvancesThroughItsSegments)
{
    const auto four = Segments({10, 10, 10, 10});
    const auto two = Segments({10, 10});
    const auto flat = Segments({0, 10, 10, 10});
    // A phase is a segment index plus the fraction of that segment already passed, while the
    // advance is in units of length. On four segments of 10, phase 3.5 plus 10 uses 5 to finish
    // the last segment and 5 in the first, which gives 0.5. An open phase does not wrap: 1.5 plus
    // 10 on two segments runs on to 2.5.
    struct Case {
        const char* name;
        u8 kind;
        f32 phase;
        f32 advance;
        const std::vector<ANI_st_PhaseSegment>* segments;
        f32 expected;
    } cases[] = {
        {"cyclic, over the end of the cycle", 1, 3.5f, 10.0f, &four, 0.5f},
        {"cyclic, within a segment", 1, 0.0f, 5.0f, &four, 0.5f},
        {"cyclic, over two segments", 1, 1.0f, 25.0f, &four, 3.5f},
        {"cyclic, to a segment's very end", 1, 0.5f, 5.0f, &four, 1.0f},
        {"cyclic whose first segment has no length", 1, 2.5f, 10.0f, &flat, 2.5f},
        {"open, within a segment", 0, 0.25f, 2.5f, &two, 0.5f},
        {"open, past its last segment", 2, 1.5f, 10.0f, &two, 2.5f},
        {"no advance", 2, 1.25f, 0.0f, &two, 1.25f},
    };
    for (const Case& c : cases) {
        const f32 got = ANI_fn_fAdvancePhase(c.kind, c.phase, c.advance, 40.0f, c.segments->data(),
                                             u32(c.segments->size()));
        EXPECT_NEAR(got, c.expected, 1e-5f) << c.name;
    }
}

// An advance far larger than the cycle must end, on a segment of the cycle.
TEST(Phase, AHugeAdvanceEnds)
{
    const auto four = Segments({10, 10, 10, 10});
    // At 1e30 an f32 is too coarse for subtracting 10 to change it, so taking off one segment at a
    // time would never finish.
    const f32 got = ANI_fn_fAdvancePhase(1, 0.5f, 1e30f, 40.0f, four.data(), 4);
    // Only the range is checked, since the exact remainder means nothing at this size. The upper
    // bound is included because a phase may stand at a segment's very end.
    EXPECT_GE(got, 0.0f);
    EXPECT_LE(got, 4.0f);
}

TEST(Phase, DistanceRunsForwardAroundTheCycle)
{
    ANI_st_PhaseTrack track{1, 0, 40.0f, {}};
    for (const ANI_st_PhaseSegment& s : Segments({10, 10, 10, 10}))
        ENG_fn_pArrayPush(&track.m_stSegments, sizeof s, &s);
    struct Case {
        f32 a, b;
        bool fullCycle;
        f32 expected;
    } cases[] = {
        {1.5f, 1.5f, false, 0.0f},
        {1.5f, 1.5f, true, 40.0f},
        {0.5f, 2.0f, false, 15.0f},
        {2.0f, 0.5f, false, 25.0f},
        {3.5f, 0.5f, true, 10.0f},
    };
    // From 0.5 to 2.0 is 5 + 10 = 15; from 2.0 to 0.5 it goes on around the end, 10 + 10 + 5 = 25.
    // The flag decides only between 0 and 40 for equal phases: 3.5 to 0.5 stays 10 with it set.
    for (const Case& c : cases)
        EXPECT_NEAR(ANI_fn_fPhaseDistance(&track, c.a, c.b, c.fullCycle), c.expected, 1e-5f)
            << c.a << " to " << c.b << (c.fullCycle ? " full cycle" : "");
    ANI_fn_vFreePhase(&track);
}

TEST(Phase, SourcesOfTheTracksKindAndShapeAddUp)
{
    const auto tens = Segments({10, 10, 10, 10});
    const auto twenties = Segments({20, 20, 20, 20});
    const auto three = Segments({10, 10, 10});
    const ANI_st_PhaseSource first{1, 40.0f, tens.data(), 4};
    const ANI_st_PhaseSource second{1, 80.0f, twenties.data(), 4};
    const ANI_st_PhaseSource otherKind{2, 80.0f, twenties.data(), 4};
    const ANI_st_PhaseSource otherShape{1, 30.0f, three.data(), 3};

    // Starts with a different kind, a nonzero byte and no segments, so that the first source is
    // seen to set all three.
    ANI_st_PhaseTrack track{0, 9, 0.0f, {}};
    auto expect = [&](f32 length, f32 segment, f32 start) {
        EXPECT_EQ(track.m_ucKind, 1);
        EXPECT_EQ(track.m_ucByte, 0);
        EXPECT_FLOAT_EQ(track.m_fLength, length);
        // A failed ASSERT_EQ leaves only the lambda, which is enough to keep the loop from reading
        // past a shorter array.
        ASSERT_EQ(track.m_stSegments.m_ulCount, 4u);
        for (u32 i = 0; i < 4; ++i) {
            const ANI_st_PhaseSegment& s = ENG_fn_pArrayData<ANI_st_PhaseSegment>(&track.m_stSegments)[i];
            EXPECT_FLOAT_EQ(s.m_fLength, segment) << i;
            EXPECT_EQ(s.m_fStart, start) << i;
        }
    };
    // The first source shapes the track, scaled by its share.
    ANI_fn_vAccumulatePhase(&first, &track, 0.5f, 1.0f);
    // 40 * 0.5 = 20 and 10 * 0.5 = 5. The starts read -1, not running sums.
    expect(20.0f, 5.0f, -1.0f);
    ANI_fn_vAccumulatePhase(&second, &track, 1.0f, 0.5f);
    // Half of the second source is added to what is there: 20 + 40 = 60 and 5 + 10 = 15.
    expect(60.0f, 15.0f, -1.0f);
    // Sources of another kind or shape leave it as it is.
    ANI_fn_vAccumulatePhase(&otherKind, &track, 1.0f, 1.0f);
    ANI_fn_vAccumulatePhase(&otherShape, &track, 1.0f, 1.0f);
    expect(60.0f, 15.0f, -1.0f);
    ANI_fn_vFreePhase(&track);
}

TEST(Phase, FractionIsWhatLiesBeyondTheWholePart)
{
    EXPECT_FLOAT_EQ(ANI_fn_fFraction(3.25f), 0.25f);
    EXPECT_FLOAT_EQ(ANI_fn_fFraction(0.0f), 0.0f);
    // The whole part is cut toward zero, so the fraction keeps the sign; rounding down would give
    // 0.5 here.
    EXPECT_FLOAT_EQ(ANI_fn_fFraction(-1.5f), -0.5f);
}

}  // namespace
