#include "ExternLibs/Vusk/common/src/snd_decoder_base.h"

#include <cstring>

namespace {

// Reads per pull: a streamed input answers with what has arrived, and is
// asked again for the rest until it has no more.
constexpr u32 kMostReads = 16;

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
        return snd_decoder::PullFadingAnEarlyEnd(m_oEarlyEnd, m_ulState, m_pInput, m_stFormat, pBuffer, pulProduced,
                                                 [&] { return Decode(pBuffer, pulProduced); });
    }

    s32 Decode(SToolBuffer* pBuffer, u32* pulProduced)
    {
        s32 lResult;
        if (!IsRunning(pulProduced, &lResult))
            return lResult;
        *pulProduced = 0;
        if (!m_pInput)
            return SND_C_lToolError;
        if (pBuffer->m_ulFrameCount == 0)
            return SND_C_lToolData;
        // The bytes of a frame the last read cut short go first; the input
        // is asked again for the rest of the request while it has bytes.
        u8* pucOut = static_cast<u8*>(pBuffer->m_pSamples);
        const u32 ulBytes = pBuffer->m_ulFrameCount << m_ulFrameShift;
        std::memcpy(pucOut, m_aucHeld, m_ulHeld);
        u32 ulHave = m_ulHeld;
        lResult = SND_C_lToolData;
        for (u32 i = 0; i == 0 || (ulHave < ulBytes && i < kMostReads); ++i) {
            SToolReadRequest stRequest = {ulBytes - ulHave, pucOut + ulHave};
            u32 ulGot = 0;
            lResult = m_pInput->Read(&stRequest, &ulGot, this, 1);
            if (lResult != SND_C_lToolData && lResult != SND_C_lToolEnd && lResult != SND_C_lToolEndNear &&
                lResult != SND_C_lToolNotReady)
                break;
            ulHave += ulGot < stRequest.m_ulSize ? ulGot : stRequest.m_ulSize;
            if (lResult != SND_C_lToolData || ulGot == 0)
                break;
        }
        *pulProduced = ulHave >> m_ulFrameShift;
        const u32 ulWhole = *pulProduced << m_ulFrameShift;
        m_ulHeld = ulHave - ulWhole;
        std::memcpy(m_aucHeld, pucOut + ulWhole, m_ulHeld);
        if (lResult == SND_C_lToolEnd) {
            // Bytes after the last whole frame are no frame.
            m_ulHeld = 0;
            m_ulState = SND_C_ulToolFinishedState;
        }
        m_ulPosition += *pulProduced;
        // Frames delivered are data, whatever the source says of its next
        // bytes: "not ready" would have the consumer take them for none.
        if (lResult == SND_C_lToolNotReady && *pulProduced > 0)
            return SND_C_lToolData;
        // Bytes of a frame came, no frame yet.
        if (lResult == SND_C_lToolData && *pulProduced == 0 && m_ulHeld > 0)
            return SND_C_lToolNotReady;
        return lResult;
    }

    void SeekTime(SndReal rTime) override
    {
        m_oEarlyEnd.Reset();
        m_ulPosition = snd_decoder::FramesAt(rTime, m_stFormat.m_ulFrequency);
        // A byte past what a u32 holds is past any data: the source refuses it.
        const u64 ullByte = u64(m_ulPosition) << m_ulFrameShift;
        m_ulHeld = 0;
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
        m_ulHeld = 0;
        m_oEarlyEnd.Reset();
    }

private:
    u32 m_ulFrameShift = 1;
    u32 m_ulPosition = 0;
    // Bytes of a frame the input has not given whole yet.
    u8 m_aucHeld[4] = {};
    u32 m_ulHeld = 0;
    snd_decoder::EarlyEnd m_oEarlyEnd;
};

}  // namespace

s32 SND_fn_lCreatePcmDecoder(CDecoderTool** ppTool, const SToolFormat& stFormat, const SNDObjectHandle& hData)
{
    return snd_decoder::Create<TPcm>(ppTool, stFormat, hData);
}
