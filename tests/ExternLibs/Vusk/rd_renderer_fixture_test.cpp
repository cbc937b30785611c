// The ramp check itself, on made-up device outputs: it must tell the
// device's fall into silence from the clicks that look a little like it.
#include "rd_renderer_fixture.h"

#include <gtest/gtest-spi.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

// The fade length shared by the made-up curves and by the check they are given to. Both must use
// the same value, or a correct fall could miss the check's curve by more than the 1 it allows.
constexpr size_t kFade = 441;

std::vector<s32> Ramp(s32 lFrom, s32 lTo)
{
    std::vector<s32> frames;
    for (s32 l = lFrom; l <= lTo; ++l)
        frames.push_back(l);
    return frames;
}

std::vector<s32> Held(size_t ulFrames, s32 lValue)
{
    return std::vector<s32>(ulFrames, lValue);
}

// As the device lowers the frame it holds past its writer's mark.
std::vector<s32> Fall(s32 lFrom, size_t ulFrames = kFade)
{
    std::vector<s32> frames;
    for (size_t k = 0; k < ulFrames; ++k) {
        // The divisor stays kFade + 1 whatever ulFrames is, so a shorter fall is the same curve
        // broken off, not a quicker one: from 200, kFade / 2 frames end at 101, and silence
        // follows where 100 was due.
        const f64 dGain = 0.5 + 0.5 * std::cos(3.14159265358979 * f64(k + 1) / f64(kFade + 1));
        frames.push_back(static_cast<s32>(std::lrint(dGain * lFrom)));
    }
    return frames;
}

// The ramp from lFrom faded in over kFade frames, then exact to lTo.
std::vector<s32> FadeIn(s32 lFrom, s32 lTo)
{
    std::vector<s32> frames;
    for (s32 l = lFrom; l <= lTo; ++l) {
        const size_t k = static_cast<size_t>(l - lFrom);
        // Truncation hides the start: from 201 the first two frames are 201 / 441 and 404 / 441,
        // both 0, so the check first hears the third and must work the start out from the exact
        // frames after the fade.
        frames.push_back(k < kFade ? static_cast<s32>(f64(l) * f64(k + 1) / f64(kFade)) : l);
    }
    return frames;
}

std::vector<s32> Join(std::initializer_list<std::vector<s32>> parts)
{
    // A bare {7} among the parts is one frame of value 7, not seven frames.
    std::vector<s32> frames;
    for (const auto& part : parts)
        frames.insert(frames.end(), part.begin(), part.end());
    return frames;
}

// A held level is not caught at once: frames held at 200 stay within 1 of the curve until the
// twentieth, which is due at about 198.99.
TEST(RD_RampHeardOnceInOrder, AFallIntoSilenceIsTheDevicesCurveFromTheLastFrameHeard)
{
    const struct {
        const char* szName;
        s32 lTotal;
        std::vector<s32> alFrames;  // the left side; the right is its negative
        bool bClick;
    } cases[] = {
        {"cut to silence after the last frame", 200, Join({Ramp(1, 200), Held(100, 0)}), false},
        {"the last frame falls to silence", 200, Join({Ramp(1, 200), Fall(200), Held(100, 0)}), false},
        {"falls into a hole and fades in out of it", 1000,
         Join({Ramp(1, 200), Fall(200), Held(50, 0), FadeIn(201, 1000), Held(20, 0)}), false},
        {"a stray frame of the ring, then silence", 200, Join({Ramp(1, 200), {7}, Held(100, 0)}), true},
        {"a step down to a small level, held, then silence", 200,
         Join({Ramp(1, 200), Held(kFade - 1, 3), Held(100, 0)}), true},
        {"the last frame held for the fade, then dropped", 200,
         Join({Ramp(1, 200), Held(kFade - 1, 200), Held(100, 0)}), true},
        {"a fall cut short halfway", 200, Join({Ramp(1, 200), Fall(200, kFade / 2), Held(100, 0)}), true},
        {"a stray frame in the sound, then a hole and a fade-in", 1000,
         Join({Ramp(1, 200), {9}, Held(50, 0), FadeIn(201, 1000), Held(20, 0)}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        std::vector<s16> stereo;
        for (const s32 l : c.alFrames)
            stereo.insert(stereo.end(), {static_cast<s16>(l), static_cast<s16>(-l)});
        testing::TestPartResultArray failures;
        {
            // Failures go to the array only while this object lives, so the block has to close
            // before the verdict; otherwise the verdict's own failure would be swallowed too.
            const testing::ScopedFakeTestPartResultReporter intercept(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            rd_test::ExpectRampHeardOnceInOrder(stereo, c.lTotal, kFade);
        }
        if (c.bClick)
            EXPECT_GT(failures.size(), 0) << "passed as heard whole";
        else if (failures.size() > 0)
            ADD_FAILURE() << "judged a click: " << failures.GetTestPartResult(0).message();
    }
}

}  // namespace
