#pragma once
// How smoothly a mixed stretch goes on: what a gap, a restart or a cut shows
// as on a sine.
#include "platform/base/plt_types.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace DSoundTest {

struct StepsAndQuiet {
    s32 m_lLargestStep = 0;
    size_t m_ulLongestQuiet = 0;
};

// Over interleaved stereo frames [ulFrom, ulTo): the largest step between
// neighbouring frames on either channel, and the longest run of frames both
// of whose channels stay within a quarter of lStep of silence. A sine whose
// own largest step is lStep passes through that band in half a frame, so a
// run of two frames is a gap.
inline StepsAndQuiet stMeasureStretch(const std::vector<s16>& aswStereo, size_t ulFrom, size_t ulTo, s32 lStep)
{
    StepsAndQuiet figures;
    size_t quiet = 0;
    for (size_t f = ulFrom; f < ulTo; ++f) {
        const bool bQuiet = 4 * std::max(std::abs(aswStereo[2 * f]), std::abs(aswStereo[2 * f + 1])) <= lStep;
        quiet = bQuiet ? quiet + 1 : 0;
        figures.m_ulLongestQuiet = std::max(figures.m_ulLongestQuiet, quiet);
        if (f > ulFrom)
            for (size_t c = 0; c < 2; ++c)
                figures.m_lLargestStep =
                    std::max(figures.m_lLargestStep, std::abs(aswStereo[2 * f + c] - aswStereo[2 * f + c - 2]));
    }
    return figures;
}

}  // namespace DSoundTest
