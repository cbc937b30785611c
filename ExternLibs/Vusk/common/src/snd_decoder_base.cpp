#include "ExternLibs/Vusk/common/src/snd_decoder_base.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"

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
    const u64 ullFrames = (u64(u32(rTime)) * ulRate) >> 16;
    return ullFrames < 0xFFFFFFFFull ? static_cast<u32>(ullFrames) : 0xFFFFFFFFu;
}

u32 SoundDataId(const SNDObjectHandle& hData)
{
    return SND_fn_ulGetEntryObjectId(hData.GetId());
}

}  // namespace snd_decoder

u32 CDecoderTool::GetDataId() const
{
    return m_ulDataId ? m_ulDataId : snd_decoder::SoundDataId(m_hData);
}
