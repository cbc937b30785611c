// The level of the loopback and headless devices' mix, so that a headless run
// can tell what was heard without reading back its recording.
#include "platform/dsound/dsound_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace DSound {

namespace {

float fDecibels(double dSumOfSquares, u32 ulFrames)
{
    const double rms = std::sqrt(dSumOfSquares / ulFrames) / 32768.0;
    if (rms <= 0.0)
        return DS_C_fSilentLevel;
    return std::max(DS_C_fSilentLevel, static_cast<float>(20.0 * std::log10(rms)));
}

}  // namespace

void LevelMeter::vReset(u32 ulRate)
{
    m_aswRing.assign(2 * static_cast<size_t>(std::max<u32>(1, ulRate)), 0);
    m_ulNext = 0;
    m_ulFilled = 0;
}

void LevelMeter::vAdd(const s16* pswFrames, u32 ulFrames)
{
    const u32 capacity = static_cast<u32>(m_aswRing.size() / 2);
    if (capacity == 0)
        return;
    while (ulFrames > 0) {
        const u32 run = std::min(ulFrames, capacity - m_ulNext);
        std::memcpy(&m_aswRing[2 * static_cast<size_t>(m_ulNext)], pswFrames, 4 * static_cast<size_t>(run));
        pswFrames += 2 * static_cast<size_t>(run);
        ulFrames -= run;
        m_ulNext = (m_ulNext + run) % capacity;
        m_ulFilled = std::min(capacity, m_ulFilled + run);
    }
}

bool LevelMeter::bLevel(DS_st_Level& stLevel) const
{
    if (m_ulFilled == 0)
        return false;
    // The frames not yet filled are zero and add nothing.
    double sums[2] = {0.0, 0.0};
    for (size_t i = 0; i < m_aswRing.size(); ++i) {
        const double v = m_aswRing[i];
        sums[i & 1] += v * v;
    }
    stLevel.m_fLeftDb = fDecibels(sums[0], m_ulFilled);
    stLevel.m_fRightDb = fDecibels(sums[1], m_ulFilled);
    stLevel.m_ulFrames = m_ulFilled;
    stLevel.m_ulRate = static_cast<u32>(m_aswRing.size() / 2);
    return true;
}

}  // namespace DSound
