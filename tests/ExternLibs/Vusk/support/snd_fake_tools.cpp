/*
 * Plays prepared samples and answer codes through the tool interface, and records what effects are
 * asked to do. ScriptTool takes one step for each running Process call and reads on from a
 * position that SeekTime sets anew. RecordingEffects is reached through one global pointer: the
 * effects made by its callbacks read their layout and write their log there, so it must outlive
 * them.
 */
#include "ExternLibs/Vusk/support/snd_fake_tools.h"

#include <algorithm>
#include <cstring>

namespace snd_fake {

s32 ScriptTool::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    s32 lResult;
    if (!IsRunning(pulProduced, &lResult))
        return lResult;
    const u32 ulCall = static_cast<u32>(m_Requests.size());
    m_Requests.push_back(pBuffer->m_ulFrameCount);
    // The last step repeats: with two steps, the third call and those after it use the second.
    const Step step = m_Steps.empty() ? Step{SND_C_lToolData} : m_Steps[std::min<size_t>(ulCall, m_Steps.size() - 1)];
    const u32 ulFrames = std::min(step.m_ulFrames, pBuffer->m_ulFrameCount);
    const u32 ulChannels = m_stFormat.m_ulChannels;
    for (u32 f = 0; f < ulFrames; ++f)
        for (u32 c = 0; c < ulChannels; ++c) {
            // Counted from the start of the prepared samples; past their end the tool delivers
            // silence.
            const size_t i = size_t(m_ulFramesRead + f) * ulChannels + c;
            // Planar channels lie ulFrames apart, the count delivered and not the count asked for:
            // with 4 stereo frames, frame 1 of channel 1 is sample 5, interleaved it is 3.
            if (m_stFormat.m_ulSampleType == SND_C_ulSampleFloat)
                static_cast<f32*>(pBuffer->m_pSamples)[m_bFloatInterleaved ? f * ulChannels + c : c * ulFrames + f] =
                    i < m_Float.size() ? m_Float[i] : 0.0f;
            else
                static_cast<s16*>(pBuffer->m_pSamples)[f * ulChannels + c] = i < m_Pcm.size() ? m_Pcm[i] : 0;
        }
    m_ulFramesRead += ulFrames;
    *pulProduced = ulFrames;
    return step.m_lCode;
}

void ScriptTool::SeekTime(SndReal rTime)
{
    // Fixed-point seconds to frames: 1.5 s at 22050 Hz is 98304 * 22050 >> 16 = 33075. The product
    // needs 64 bits, as 3 s would already overflow 32.
    m_ulFramesRead = rTime <= 0 ? 0 : static_cast<u32>((u64(rTime) * m_stFormat.m_ulFrequency) >> 16);
}

ScriptTool* MakeScript(const SToolFormat& stFormat)
{
    ScriptTool* pTool = nullptr;
    return SND_fn_lCreateTool(&pTool, stFormat) == 0 ? pTool : nullptr;
}

namespace {

RecordingEffects* g_pRecording = nullptr;

class RecordingEffect : public CEffect {
public:
    explicit RecordingEffect(u32 ulArgument) : m_Name(std::to_string(ulArgument)) { ++g_pRecording->m_ulLive; }
    ~RecordingEffect() override { --g_pRecording->m_ulLive; }
    s32 GetMode(s32* plMode) override
    {
        *plMode = g_pRecording->m_lLayout;
        return 0;
    }
    s32 SetParam(u8 ucParam, u8, const void* pValue) override
    {
        f32 fValue;
        std::memcpy(&fValue, pValue, sizeof fValue);
        // Values above 10 are refused and not logged, which gives tests a failing parameter.
        if (fValue > 10.0f)
            return SND_C_lEffectFail;
        Log("set " + std::to_string(ucParam) + "=" + std::to_string(static_cast<s32>(fValue)));
        return 0;
    }
    void SetActive(bool bActive) override { Log(bActive ? "on" : "off"); }
    SND_st_DSPBlockHeader* GetDSPBlock(u32) override { return nullptr; }
    s32 Process(SND_st_FXBuffer* pBuffer) override
    {
        Log("process");
        const u32 ulSamples = pBuffer->m_ulFrameCount * pBuffer->m_ucChannels;
        // Copied before the doubling, so the record holds the input: 0.5 is kept as 0.5 and leaves
        // as 1.0.
        g_pRecording->m_LastBlock.assign(pBuffer->m_pSamples, pBuffer->m_pSamples + ulSamples);
        for (u32 i = 0; i < ulSamples; ++i)
            pBuffer->m_pSamples[i] *= 2.0f;
        return 0;
    }

private:
    void Log(const std::string& what) { g_pRecording->m_Log.push_back(m_Name + " " + what); }
    std::string m_Name;
};

s32 CreateRecording(u32 ulArgument, CEffect** ppEffect)
{
    *ppEffect = new RecordingEffect(ulArgument);
    return 0;
}

s32 DestroyRecording(u32, CEffect* pEffect)
{
    delete pEffect;
    return 0;
}

}  // namespace

RecordingEffects::RecordingEffects(s32 lLayout) : m_lLayout(lLayout)
{
    g_pRecording = this;
    const SND_st_EffectCallbacks stCallbacks = {&CreateRecording, &DestroyRecording};
    SND_RegisterEffect(&stCallbacks, &m_ulId);
}

RecordingEffects::~RecordingEffects()
{
    // The pointer is cleared last, since an effect's destructor counts down through it.
    CEffectManager::GetInstance().UnregisterEffect(m_ulId);
    g_pRecording = nullptr;
}

RecordingEffects* RecordingEffects::Get()
{
    return g_pRecording;
}

ParamMap::~ParamMap()
{
    // The map is cleared while the values its nodes point to still live; m_Values goes after this
    // body.
    m_Map.Clear();
}

void ParamMap::Set(u8 ucParam, f32 fValue)
{
    auto pValue = std::make_unique<SND_st_EffectParamValue>();
    pValue->m_ucType = SND_C_ucEffectValueFloat;
    std::memcpy(pValue->m_aucValue, &fValue, sizeof fValue);
    sndCMapNode* pNode = m_Map.Insert(ucParam, pValue.get());
    pNode->m_pValue = pValue.get();
    // Moving the pointer leaves the value at its address, so the node stays valid.
    m_Values.push_back(std::move(pValue));
}

}  // namespace snd_fake
