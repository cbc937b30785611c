#include "ExternLibs/Vusk/common/src/snd_decoder_base.h"

namespace {

// Plain 16-bit frames: the bytes pass through.
class TPcm : public CDecoderTool {
public:
    bool SetFormat(const SToolFormat& stFormat) override
    {
        if (!CTool::SetFormat(stFormat))
            return false;
        m_ulFrameShift = stFormat.m_ulChannels;
        return true;
    }
    bool Prepare() { return true; }

    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*) override
    {
        s32 lResult;
        if (!IsRunning(pulProduced, &lResult))
            return lResult;
        *pulProduced = 0;
        if (!m_pInput)
            return SND_C_lToolError;
        SToolReadRequest stRequest = {pBuffer->m_ulFrameCount << m_ulFrameShift, pBuffer->m_pSamples};
        u32 ulGot = 0;
        lResult = m_pInput->Read(&stRequest, &ulGot, this, 1);
        *pulProduced = ulGot >> m_ulFrameShift;
        if (lResult == SND_C_lToolEnd)
            m_ulState = SND_C_ulToolFinishedState;
        m_ulPosition += *pulProduced;
        // Frames delivered are data, whatever the source says of its next
        // bytes: "not ready" would have the consumer take them for none.
        if (lResult == SND_C_lToolNotReady && *pulProduced > 0)
            return SND_C_lToolData;
        return lResult;
    }

    void SeekTime(SndReal rTime) override
    {
        m_ulPosition = snd_decoder::FramesAt(rTime, m_stFormat.m_ulFrequency);
        // A byte past what a u32 holds is past any data: the source refuses it.
        const u64 ullByte = u64(m_ulPosition) << m_ulFrameShift;
        if (m_pInput)
            m_pInput->Seek(ullByte > 0xffffffffull ? 0xffffffffu : static_cast<u32>(ullByte));
        // An end met before no longer holds: the source says where it ends.
        if (m_ulState == SND_C_ulToolFinishedState)
            m_ulState = SND_C_ulToolRunning;
    }
    f32 GetTime() override { return snd_decoder::Time(m_ulState, m_ulPosition, m_stFormat.m_ulFrequency); }
    void Reset() override
    {
        m_ulState = SND_C_ulToolRunning;
        m_ulPosition = 0;
    }

private:
    u32 m_ulFrameShift = 1;
    u32 m_ulPosition = 0;
};

}  // namespace

s32 SND_fn_lCreatePcmDecoder(CDecoderTool** ppTool, const SToolFormat& stFormat, const SNDObjectHandle& hData)
{
    return snd_decoder::Create<TPcm>(ppTool, stFormat, hData);
}
