#include "ExternLibs/Vusk/support/snd_fake_tools.h"

#include <algorithm>

namespace snd_fake {

s32 ScriptTool::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    s32 lResult;
    if (!IsRunning(pulProduced, &lResult))
        return lResult;
    const u32 ulCall = static_cast<u32>(m_Requests.size());
    m_Requests.push_back(pBuffer->m_ulFrameCount);
    const Step step = m_Steps.empty() ? Step{SND_C_lToolData} : m_Steps[std::min<size_t>(ulCall, m_Steps.size() - 1)];
    const u32 ulFrames = std::min(step.m_ulFrames, pBuffer->m_ulFrameCount);
    const u32 ulChannels = m_stFormat.m_ulChannels;
    for (u32 f = 0; f < ulFrames; ++f)
        for (u32 c = 0; c < ulChannels; ++c) {
            const size_t i = size_t(m_ulFramesRead + f) * ulChannels + c;
            if (m_stFormat.m_ulSampleType == SND_C_ulSampleFloat)
                static_cast<f32*>(pBuffer->m_pSamples)[c * ulFrames + f] = i < m_Float.size() ? m_Float[i] : 0.0f;
            else
                static_cast<s16*>(pBuffer->m_pSamples)[f * ulChannels + c] = i < m_Pcm.size() ? m_Pcm[i] : 0;
        }
    m_ulFramesRead += ulFrames;
    *pulProduced = ulFrames;
    return step.m_lCode;
}

ScriptTool* MakeScript(const SToolFormat& stFormat)
{
    ScriptTool* pTool = nullptr;
    return SND_fn_lCreateTool(&pTool, stFormat) == 0 ? pTool : nullptr;
}

}  // namespace snd_fake
