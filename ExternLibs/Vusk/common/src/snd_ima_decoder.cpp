#include "ExternLibs/Vusk/common/src/snd_decoder_base.h"

#include "trov/core/trov_bytes.h"

#include <cstdio>
#include <cstring>

namespace {

const s32 g_alImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const s32 g_alImaIndexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

constexpr u32 kHeaderSize = 28;
constexpr u32 kRawFrames = 10;
constexpr u8 kVersion = 5;
// Reads per pull for the bytes of one request: a streamed input answers with
// what has arrived, and is asked again for the rest until it has no more.
constexpr u32 kMostReads = 16;
// A seek decodes from the data's start and drops the frames before the one
// sought, in pieces of this many frames, at most this many frames per pull.
// A pull is a few milliseconds of sound; the rest is decoded at the next
// pulls, as from an input that is not ready.
constexpr u32 kSkipPiece = 1024;
constexpr u32 kSkipFramesPerPull = 256 * 1024;

struct ImaChannel {
    s16 m_sPredictor = 0;
    u8 m_ucIndex = 0;

    s16 Decode(u32 ulCode)
    {
        const s32 lStep = g_alImaSteps[m_ucIndex];
        s32 lIndex = m_ucIndex + g_alImaIndexChange[ulCode & 7];
        m_ucIndex = static_cast<u8>(lIndex < 0 ? 0 : lIndex > 88 ? 88 : lIndex);
        const s32 lDiff = (lStep * static_cast<s32>(2 * (ulCode & 7) + 1)) >> 3;
        s32 lValue = ulCode & 8 ? m_sPredictor - lDiff : m_sPredictor + lDiff;
        lValue = lValue < -32768 ? -32768 : lValue > 32767 ? 32767 : lValue;
        m_sPredictor = static_cast<s16>(lValue);
        return m_sPredictor;
    }
};

class TImaAdpcm : public CDecoderTool {
public:
    ~TImaAdpcm() override { SND_fn_vFree(m_pucBuffer); }

    bool SetFormat(const SToolFormat& stFormat) override
    {
        if (!CTool::SetFormat(stFormat))
            return false;
        m_ulChannelShift = stFormat.m_ulChannels;
        m_bStereo = stFormat.m_ulChannels != 1;
        return true;
    }
    // The first input buffer: 512 bytes for mono, 1024 for stereo.
    bool Prepare() { return Grow((1024u << m_ulChannelShift) / 4); }

    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*) override
    {
        return snd_decoder::PullFadingAnEarlyEnd(m_oEarlyEnd, m_ulState, m_pInput, m_stFormat, pBuffer, pulProduced,
                                                 [&] { return Pull(pBuffer, pulProduced); });
    }
    s32 Pull(SToolBuffer* pBuffer, u32* pulProduced);
    // The data is read again from its header, and the frames before the one
    // sought are decoded and dropped: each code builds on the ones before.
    void SeekTime(SndReal rTime) override
    {
        if (m_pInput)
            m_pInput->Seek(0);
        StartAgain();
        m_ulPosition = m_ulToSkip = snd_decoder::FramesAt(rTime, m_stFormat.m_ulFrequency);
        // An end met before no longer holds: the data says where it ends.
        if (m_ulState == SND_C_ulToolFinishedState)
            m_ulState = SND_C_ulToolRunning;
    }

    f32 GetTime() override { return snd_decoder::Time(m_ulState, m_ulPosition, m_stFormat.m_ulFrequency); }
    void Reset() override
    {
        m_ulState = SND_C_ulToolRunning;
        m_pInput = nullptr;
        m_ulInputCount = 0;
        m_ulChannelShift = 0;
        m_ulPosition = 0;
        m_ulToSkip = 0;
        StartAgain();
    }

private:
    void StartAgain()
    {
        m_bCarried = false;
        m_bHeaderRead = false;
        m_bEndPending = false;
        m_bEndNearHeld = false;
        m_oEarlyEnd.Reset();
        m_ulRawLeft = kRawFrames;
        m_ulHeld = 0;
    }
    // The bytes held at the buffer's start stay.
    bool Grow(u32 ulSize)
    {
        if (ulSize <= m_ulCapacity && m_pucBuffer)
            return true;
        u8* pucBuffer = static_cast<u8*>(SND_fn_pAlloc(ulSize));
        if (!pucBuffer)
            return false;
        if (m_ulHeld > 0)
            std::memcpy(pucBuffer, m_pucBuffer, m_ulHeld);
        SND_fn_vFree(m_pucBuffer);
        m_pucBuffer = pucBuffer;
        m_ulCapacity = ulSize;
        return true;
    }
    // Up to ulWanted frames into psOut, *pulWritten of them.
    s32 Decode(s16* psOut, u32 ulWanted, u32* pulWritten);
    void Refuse(const char* szFormat)
    {
        // Every voice of the data meets its header again: said once for it.
        const u32 ulId = GetDataId();
        if (SND_fn_bFirstReport(SND_C_ulReportRefusedHeader, ulId)) {
            char szMessage[128];
            std::snprintf(szMessage, sizeof szMessage, szFormat, ulId);
            SND_fn_vDisplayError(8, szMessage);
        }
        m_ulState = SND_C_ulToolFinishedState;
    }
    bool TakeHeader(const u8* pHeader);
    void Put(s16* psOut, u32* pulWritten, s16 sSample) const
    {
        const u32 ulChannels = m_bStereo ? 2 : 1;
        for (u32 c = 0; c < ulChannels; ++c)
            psOut[*pulWritten * ulChannels + c] = sSample;
        ++*pulWritten;
    }
    // The carried sample, then the final one; false when the request is full
    // before both are out.
    bool WriteTail(s16* psOut, u32* pulWritten, u32 ulWanted);

    u32 m_ulChannelShift = 1;
    u32 m_ulPosition = 0;
    u32 m_ulRawLeft = kRawFrames;
    u32 m_ulToSkip = 0;
    u8* m_pucBuffer = nullptr;
    u32 m_ulCapacity = 0;
    // Bytes read of a header or raw frame the input has not given whole yet.
    u32 m_ulHeld = 0;
    ImaChannel m_astChannels[2];
    bool m_bStereo = false;
    u8 m_aucHeader[kHeaderSize] = {};
    bool m_bCarried = false;
    s16 m_sCarried = 0;
    bool m_bHeaderRead = false;
    bool m_bEndPending = false;
    // A near-end notice that came with bytes not yet whole frames: the pull
    // that met it may answer "not ready". Kept until frames pass it on.
    bool m_bEndNearHeld = false;
    snd_decoder::EarlyEnd m_oEarlyEnd;
};

bool TImaAdpcm::TakeHeader(const u8* pHeader)
{
    std::memcpy(m_aucHeader, pHeader, kHeaderSize);
    if (m_aucHeader[0] != kVersion) {
        Refuse("TImaAdpcm: IMA-ADPCM version seems to be too old (res id 0x%x).");
        return false;
    }
    if ((m_aucHeader[12] != 0) != m_bStereo || m_aucHeader[12] > 1) {
        Refuse("TImaAdpcm: Incoherency in IMA-ADPCM resource header (res id 0x%x).");
        return false;
    }
    for (u32 c = 0; c < 2; ++c) {
        m_astChannels[c].m_sPredictor = Trov::ReadS16Le(m_aucHeader + 16 + 4 * c);
        // A damaged index must not reach past the step table.
        const u8 ucIndex = m_aucHeader[18 + 4 * c];
        m_astChannels[c].m_ucIndex = ucIndex > 88 ? 88 : ucIndex;
    }
    m_bHeaderRead = true;
    return true;
}

bool TImaAdpcm::WriteTail(s16* psOut, u32* pulWritten, u32 ulWanted)
{
    if (m_bCarried) {
        if (*pulWritten >= ulWanted)
            return false;
        Put(psOut, pulWritten, m_sCarried);
        m_bCarried = false;
    }
    if (m_aucHeader[24] == 1) {
        if (*pulWritten >= ulWanted)
            return false;
        Put(psOut, pulWritten, Trov::ReadS16Le(m_aucHeader + 26));
    }
    return true;
}

s32 TImaAdpcm::Pull(SToolBuffer* pBuffer, u32* pulProduced)
{
    s32 lResult;
    if (!IsRunning(pulProduced, &lResult))
        return lResult;
    *pulProduced = 0;
    const u32 ulWanted = pBuffer->m_ulFrameCount;
    if (ulWanted == 0)
        return SND_C_lToolData;
    if (m_ulToSkip > 0) {
        s16 asDropped[2 * kSkipPiece];
        for (u32 ulSkipped = 0; m_ulToSkip > 0; ) {
            if (ulSkipped >= kSkipFramesPerPull)
                return SND_C_lToolNotReady;
            u32 ulGot = 0;
            const s32 lSkip = Decode(asDropped, m_ulToSkip < kSkipPiece ? m_ulToSkip : kSkipPiece, &ulGot);
            m_ulToSkip -= ulGot;
            ulSkipped += ulGot;
            // The time sought lies at or past the data's end: the sound ends
            // with no frame.
            if (lSkip == SND_C_lToolEnd) {
                m_ulToSkip = 0;
                m_ulState = SND_C_ulToolFinishedState;
                return SND_C_lToolEnd;
            }
            if (lSkip != SND_C_lToolData && lSkip != SND_C_lToolEndNear)
                return lSkip;
        }
    }
    u32 ulWritten = 0;
    lResult = Decode(static_cast<s16*>(pBuffer->m_pSamples), ulWanted, &ulWritten);
    m_ulPosition += ulWritten;
    *pulProduced = ulWritten;
    if (lResult == SND_C_lToolNotReady)
        return lResult;
    const bool bHeld = m_bEndNearHeld;
    m_bEndNearHeld = false;
    // An end answered passes the notice over: the end is here.
    return bHeld && lResult == SND_C_lToolData ? SND_C_lToolEndNear : lResult;
}

s32 TImaAdpcm::Decode(s16* psOut, u32 ulWanted, u32* pulWritten)
{
    u32 ulWritten = 0;
    *pulWritten = 0;
    if (m_bEndPending) {
        const bool bDone = WriteTail(psOut, &ulWritten, ulWanted);
        *pulWritten = ulWritten;
        if (!bDone)
            return SND_C_lToolData;
        m_bEndPending = false;
        m_ulState = SND_C_ulToolFinishedState;
        return SND_C_lToolEnd;
    }
    if (!m_pInput)
        return SND_C_lToolError;

    const u32 ulRaw = m_ulRawLeft < ulWanted ? m_ulRawLeft : ulWanted;
    const s64 llCoded = static_cast<s64>(ulWanted) - (m_bCarried ? 1 : 0) - m_ulRawLeft;
    u32 ulCoded = llCoded > 0 ? static_cast<u32>(llCoded) : 0;
    bool bCarry = false;
    if (!m_bStereo && (ulCoded & 1)) {
        ++ulCoded;
        bCarry = true;
    }
    const u32 ulCodeBytesWanted = (ulCoded << m_ulChannelShift) / 4;
    const u32 ulBytes = (ulRaw << m_ulChannelShift) + (m_bHeaderRead ? 0 : kHeaderSize) + ulCodeBytesWanted;
    if (!Grow(ulBytes)) {
        SND_fn_vDisplayError(10, "IMA input buffer is not valid.");
        m_ulState = SND_C_ulToolFinishedState;
        return SND_C_lToolError;
    }

    // The bytes come after those held from the last pull. A read of nothing
    // is still made: it says whether the data has ended.
    u32 ulHave = m_ulHeld;
    s32 lRead = SND_C_lToolData;
    bool bEndNear = false;
    for (u32 i = 0; i == 0 || (ulHave < ulBytes && i < kMostReads); ++i) {
        SToolReadRequest stRequest = {ulBytes - ulHave, m_pucBuffer + ulHave};
        u32 ulGot = 0;
        lRead = m_pInput->Read(&stRequest, &ulGot, this, 1);
        if (lRead != SND_C_lToolData && lRead != SND_C_lToolEnd && lRead != SND_C_lToolEndNear)
            break;
        bEndNear = bEndNear || lRead == SND_C_lToolEndNear;
        m_bEndNearHeld = m_bEndNearHeld || lRead == SND_C_lToolEndNear;
        ulHave += ulGot < stRequest.m_ulSize ? ulGot : stRequest.m_ulSize;
        if (lRead == SND_C_lToolEnd || ulGot == 0)
            break;
    }
    if (lRead == SND_C_lToolNotReady && ulHave == m_ulHeld)
        return lRead;
    if (lRead != SND_C_lToolData && lRead != SND_C_lToolEnd && lRead != SND_C_lToolEndNear &&
        lRead != SND_C_lToolNotReady) {
        m_ulState = SND_C_ulToolFinishedState;
        return lRead;
    }
    const bool bEnded = lRead == SND_C_lToolEnd;
    if (bEnded)
        m_ulState = SND_C_ulToolFinishedState;
    u32 ulOffset = 0;
    if (!m_bHeaderRead) {
        if (ulHave < kHeaderSize) {
            // The data ends inside its header: damaged. Else the rest of
            // the header is on its way.
            if (bEnded) {
                Refuse("TImaAdpcm: Incoherency in IMA-ADPCM resource header (res id 0x%x).");
                return SND_C_lToolError;
            }
            m_ulHeld = ulHave;
            return SND_C_lToolNotReady;
        }
        if (!TakeHeader(m_pucBuffer))
            return SND_C_lToolError;
        ulOffset = kHeaderSize;
    }
    // Raw frames are taken whole; a frame cut short waits for its other
    // bytes, and nothing after it is a code yet.
    const u32 ulFrameBytes = 1u << m_ulChannelShift;
    const u32 ulRawWanted = ulRaw << m_ulChannelShift;
    const u32 ulRawHave = ulRawWanted < ulHave - ulOffset ? ulRawWanted : ulHave - ulOffset;
    const u32 ulRawWhole = ulRawHave / ulFrameBytes * ulFrameBytes;
    std::memcpy(psOut, m_pucBuffer + ulOffset, ulRawWhole);
    ulWritten = ulRawWhole / ulFrameBytes;
    m_ulRawLeft -= ulWritten;
    ulOffset += ulRawWhole;
    m_ulHeld = 0;
    u32 ulCodeBytes = 0;
    if (ulRawWhole < ulRawWanted) {
        if (!bEnded) {
            m_ulHeld = ulHave - ulOffset;
            std::memmove(m_pucBuffer, m_pucBuffer + ulOffset, m_ulHeld);
        }
    } else {
        ulCodeBytes = ulHave - ulOffset;
    }

    if (m_bCarried) {
        Put(psOut, &ulWritten, m_sCarried);
        m_bCarried = false;
    }
    // Only a request that ends inside the last byte asked for splits it.
    const bool bSplitLast = bCarry && ulCodeBytes == ulCodeBytesWanted && ulCodeBytes > 0;
    if (bSplitLast)
        --ulCodeBytes;
    const u8* pucCodes = m_pucBuffer + ulOffset;
    for (u32 i = 0; i < ulCodeBytes; ++i) {
        const u32 ulByte = pucCodes[i];
        if (m_bStereo) {
            psOut[ulWritten * 2] = m_astChannels[0].Decode(ulByte >> 4);
            psOut[ulWritten * 2 + 1] = m_astChannels[1].Decode(ulByte & 15);
            ++ulWritten;
        } else {
            psOut[ulWritten++] = m_astChannels[0].Decode(ulByte >> 4);
            psOut[ulWritten++] = m_astChannels[0].Decode(ulByte & 15);
        }
    }
    if (bSplitLast) {
        const u32 ulByte = pucCodes[ulCodeBytes];
        psOut[ulWritten++] = m_astChannels[0].Decode(ulByte >> 4);
        m_sCarried = m_astChannels[0].Decode(ulByte & 15);
        m_bCarried = true;
    }

    s32 lAnswer = bEndNear ? SND_C_lToolEndNear : SND_C_lToolData;
    if (bEnded) {
        lAnswer = SND_C_lToolEnd;
        if (!WriteTail(psOut, &ulWritten, ulWanted)) {
            m_ulState = SND_C_ulToolRunning;
            m_bEndPending = true;
            lAnswer = SND_C_lToolData;
        }
    } else if (ulWritten == 0) {
        // Bytes of a frame came, no frame yet.
        lAnswer = SND_C_lToolNotReady;
    }
    *pulWritten = ulWritten;
    return lAnswer;
}

}  // namespace

s32 SND_fn_lCreateImaDecoder(CDecoderTool** ppTool, const SToolFormat& stFormat, const SNDObjectHandle& hData)
{
    return snd_decoder::Create<TImaAdpcm>(ppTool, stFormat, hData);
}
