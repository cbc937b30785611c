/*
 * Converts between frame counts and times for the decoders, and silences a voice whose data ends
 * early. EarlyEnd carries its state from pull to pull: Keep after frames are delivered, Start once
 * at the cut, then Fall until no frames are left.
 */
#include "ExternLibs/Vusk/common/src/snd_decoder_base.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mixer_tool.h"

#include <cmath>

namespace snd_decoder {

f32 Time(u32 ulState, u32 ulFrames, u32 ulRate)
{
    if (ulState == SND_C_ulToolFinishedState)
        return -2.0f;
    return ulRate ? static_cast<f32>(ulFrames) / static_cast<f32>(ulRate) : 0.0f;
}

u32 FramesAt(SndReal rTime, u32 ulRate)
{
    // A time before the start is the start. The product is taken whole: a
    // far time at a high rate lies past any data, never wrapped back into it.
    if (rTime <= 0)
        return 0;
    // The low 16 bits of the time are its fraction: 0x18000 at 48000 Hz gives 72000 frames.
    const u64 ullFrames = (u64(u32(rTime)) * ulRate) >> 16;
    return ullFrames < 0xFFFFFFFFull ? static_cast<u32>(ullFrames) : 0xFFFFFFFFu;
}

u32 SoundDataId(const SNDObjectHandle& hData)
{
    return SND_fn_ulGetEntryObjectId(hData.GetId());
}

void EarlyEnd::Keep(const s16* psFrames, u32 ulFrames, u32 ulChannels)
{
    if (!ulFrames || !ulChannels)
        return;
    const s16* psLast = psFrames + static_cast<u64>(ulFrames - 1) * ulChannels;
    m_asLast[0] = psLast[0];
    // Mono fills both slots with the same sample, so the silence test in Start holds for either
    // layout.
    m_asLast[1] = psLast[ulChannels > 1 ? 1 : 0];
}

void EarlyEnd::Start(u32 ulRate)
{
    m_ulFrames = m_ulLeft = m_asLast[0] || m_asLast[1] ? SND_fn_ulStopFadeFrames(ulRate) : 0;
}

u32 EarlyEnd::Fall(s16* psOut, u32 ulFrom, u32 ulWanted, u32 ulChannels)
{
    u32 ulFrame = ulFrom;
    for (; ulFrame < ulWanted && m_ulLeft; ++ulFrame, --m_ulLeft) {
        // Steps run from 1 to m_ulFrames over m_ulFrames + 1, so neither full level nor zero is
        // repeated: three frames get gains of about 0.85, 0.5 and 0.15.
        const u32 ulStep = m_ulFrames - m_ulLeft + 1;
        const f32 fGain = 0.5f + 0.5f * std::cos(3.14159265f * f32(ulStep) / f32(m_ulFrames + 1));
        for (u32 c = 0; c < ulChannels; ++c)
            psOut[static_cast<u64>(ulFrame) * ulChannels + c] =
                static_cast<s16>(std::lrint(fGain * f32(m_asLast[c < 2 ? c : 1])));
    }
    return ulFrame;
}

}  // namespace snd_decoder

u32 CDecoderTool::GetDataId() const
{
    return m_ulDataId ? m_ulDataId : snd_decoder::SoundDataId(m_hData);
}
