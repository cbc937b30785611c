#include "ExternLibs/Vusk/common/src/snd_decoder_base.h"

#include "trov/core/trov_bytes.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr u32 kPreambleSize = 8;
constexpr u32 kHeaderWords = 12;
constexpr u32 kHeaderSize = 4 * kHeaderWords;
constexpr u32 kStateSize = 52;
constexpr u32 kVersion = 8;
constexpr s32 kNever = -100000000;
// The block bytes a seek reads per pull only to drop their frames before the
// one sought. A pull is a few milliseconds of sound; the rest is read at the
// next pulls, as from an input that is not ready.
constexpr u32 kSeekBytesPerPull = 256 * 1024;
// Reads per pull for one header or block: a streamed input answers with what
// has arrived, and is asked again for the rest until it has no more.
constexpr u32 kMostReads = 16;

const s32 g_alT4[9] = {kNever, 8, 269, 425, 545, 645, 745, 850, -1536};
const s32 g_alW4[9] = {-1536, 2314, 5243, 8192, 14336, 25354, 45445, 143626, kNever};
const s32 g_alT6[33] = {kNever, -369, -245, -133, -33, 56,  135, 207, 275, 338, 395,
                        448,    499,  548,  593,  635, 676, 717, 755, 791, 825, 858,
                        889,    919,  948,  975,  1003, 1029, 1054, 1078, 1103, 1132, 1800};
const s32 g_alW6[33] = {1800,  1800,  1800,  2048,  3072,  4096,  5000,  5056,  5184,  5240,  6144,
                        6880,  9624,  12880, 14952, 18040, 20480, 22920, 25600, 28040, 32560, 35840,
                        40960, 45832, 51200, 56320, 63488, 67704, 75776, 89088, 102400, 0,     0};
const s32 g_alAntilog[32] = {1024, 1031, 1053, 1076, 1099, 1123, 1148, 1172, 1198, 1224, 1251,
                             1278, 1306, 1334, 1363, 1393, 1423, 1454, 1485, 1518, 1551, 1584,
                             1619, 1654, 1690, 1726, 1764, 1802, 1841, 1881, 1922, 1964};

// Header word positions.
enum : u32 {
    kWordVersion = 0,
    kWordLength = 1,
    kWordBlocks = 2,
    kWordLastCodes = 3,
    kWordCodesPerBlock = 4,
    kWordBlocksPerGroup = 5,
    kWordStereoCoding = 7,
    kWordBits = 9,
    kWordMode = 10,
    kWordChannels = 11,
};

s32 Sat16(s32 l)
{
    return l < -32768 ? -32768 : l > 32767 ? 32767 : l;
}

s32 Sgn(s32 l)
{
    return l < 0 ? -1 : 1;
}

s32 Clamp(s32 l, s32 lLow, s32 lHigh)
{
    return l < lLow ? lLow : l > lHigh ? lHigh : l;
}

// The quantised difference of a log magnitude: 0 below 256, else the
// antilog mantissa shifted by the exponent (a damaged step cannot shift
// beyond the word).
s32 Antilog(s64 d, bool bNegative)
{
    if (d < 256)
        return 0;
    const s32 lShift = d >> 8 < 40 ? static_cast<s32>(d >> 8) : 40;
    const s64 llMantissa = bNegative ? -g_alAntilog[(d & 255) >> 3] : g_alAntilog[(d & 255) >> 3];
    return static_cast<s32>((llMantissa * (s64(1) << lShift)) >> 10);
}

// The step after a code; a damaged record's step is held to the range.
s32 NextStep(s32 lWeight, s32 y)
{
    const s64 ll = (s64(lWeight) + 246 * s64(y)) >> 8;
    return ll < 271 ? 271 : ll > 2560 ? 2560 : static_cast<s32>(ll);
}

// One channel's decoder state, as the 52-byte record holds it.
struct ChannelState {
    s32 y = 5;
    s32 sez1 = 0;  // also the first-frame value
    s32 sez2 = 0;
    s16 a1 = 0, a2 = 0;
    s16 b[4] = {};
    s16 sr1 = 0, sr2 = 0;
    s16 dq[5] = {};
    s32 lOutput = 0;      // 6-bit
    s32 lDifference = 0;  // 6-bit

    void Load(const u8* p)
    {
        y = static_cast<s32>(Trov::ReadU32Le(p + 4));
        sez1 = static_cast<s32>(Trov::ReadU32Le(p + 8));
        sez2 = static_cast<s32>(Trov::ReadU32Le(p + 12));
        a1 = Trov::ReadS16Le(p + 16);
        a2 = Trov::ReadS16Le(p + 18);
        for (u32 i = 0; i < 4; ++i)
            b[i] = Trov::ReadS16Le(p + 24 + 2 * i);
        sr1 = Trov::ReadS16Le(p + 32);
        sr2 = Trov::ReadS16Le(p + 34);
        for (u32 i = 0; i < 5; ++i)
            dq[i] = Trov::ReadS16Le(p + 40 + 2 * i);
        lOutput = static_cast<s32>(Trov::ReadU32Le(p + 32));
        lDifference = static_cast<s32>(Trov::ReadU32Le(p + 40));
    }

    s16 Decode6(u32 ulCode)
    {
        const s32 m = ulCode >= 31 ? static_cast<s32>(ulCode) - 31 : 31 - static_cast<s32>(ulCode);
        const s32 v = Antilog(s64(g_alT6[m]) + y, ulCode < 31);
        const s32 lOut = static_cast<s32>(u32(lOutput) + u32(lDifference) + u32(v));
        lOutput = lOut;
        lDifference = v;
        y = NextStep(g_alW6[m], y);
        return static_cast<s16>(lOut);
    }

    s16 Decode4(u32 ulCode)
    {
        const s32 m = ulCode >= 7 ? static_cast<s32>(ulCode) - 7 : 7 - static_cast<s32>(ulCode);
        // Damaged data can drive the sums past 32 bits; in 64 the shifted
        // predictions fit again.
        const s32 sez = static_cast<s32>((s64(b[0]) * dq[0] + s64(b[1]) * dq[1] + s64(b[2]) * dq[2] +
                                          s64(b[3]) * dq[3]) >> 10);
        const s32 sp = static_cast<s32>((s64(a1) * sr1 + s64(a2) * sr2) >> 10);
        const s32 lDq = Antilog(s64(g_alT4[m]) + y, ulCode < 7);
        const s32 sr = static_cast<s32>(u32(sez) + u32(lDq) + u32(sp));
        // Only the low 16 bits are kept: summed as the register wraps.
        const s16 p = static_cast<s16>(u32(sez) + u32(lDq));
        const s32 p1 = Sat16(dq[0] + Sat16(sez1));
        const s32 p2 = Sat16(dq[1] + Sat16(sez2));
        s32 a1New, a2New;
        if (p == 0) {
            a1New = (255 * a1) >> 8;
            a2New = (254 * a2) >> 8;
        } else {
            const s32 u1 = Sgn(p) * Sgn(p1);
            const s32 u2 = Sgn(p) * Sgn(p2);
            a1New = (255 * a1 + 3072 * u1) >> 8;
            const s32 f = Clamp(4 * a1New, -2048, 2048);
            a2New = (254 * a2 + 2 * (1024 * u2 - f * u1)) >> 8;
        }
        const s32 s = Sgn(lDq);
        for (u32 i = 0; i < 4; ++i) {
            const s32 lProduct = static_cast<s16>(255 * b[i]);
            b[i] = static_cast<s16>(Sat16(lProduct + 2048 * s * Sgn(dq[i])) >> 8);
        }
        y = NextStep(g_alW4[m], y);
        const s32 a2Held = Clamp(a2New, -768, 768);
        s32 a1Held = a1New <= 960 - a2New ? a1New : 960 - a2New;
        if ((a1Held < 0 ? -a1Held : a1Held) > 960 - a2Held)
            a1Held = a1Held < 0 ? -(960 - a2Held) : 960 - a2Held;
        a1 = static_cast<s16>(a1Held);
        a2 = static_cast<s16>(a2Held);
        sr2 = sr1;
        sr1 = static_cast<s16>(sr);
        for (u32 i = 4; i > 0; --i)
            dq[i] = dq[i - 1];
        dq[0] = static_cast<s16>(lDq);
        sez2 = sez1;
        sez1 = sez;
        return static_cast<s16>(sr);
    }
};

class TAdpcm : public CDecoderTool {
public:
    ~TAdpcm() override { FreeBuffers(); }

    // Besides the base's one and two channels, 4 and 6.
    bool IsFormatSupported(const SToolFormat& stFormat) override
    {
        const u32 c = stFormat.m_ulChannels;
        return stFormat.m_ulSampleType != SND_C_ulSampleUnset && (c == 1 || c == 2 || c == 4 || c == 6);
    }
    bool SetFormat(const SToolFormat& stFormat) override
    {
        if (!CTool::SetFormat(stFormat))
            return false;
        m_ulChannels = stFormat.m_ulChannels;
        m_ulFrameSize = 2 * m_ulChannels;
        return true;
    }
    bool Prepare() { return true; }

    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*) override;
    s32 PullPassingTheNotice(SToolBuffer* pBuffer, u32* pulProduced);
    void SeekTime(SndReal rTime) override
    {
        if (m_pInput)
            m_pInput->Seek(0);
        m_bSeekPending = true;
        m_ulPosition = m_ulToSkip = snd_decoder::FramesAt(rTime, m_stFormat.m_ulFrequency);
        m_bHeaderRead = false;
        m_ulStartHave = 0;
        m_ulBlockHave = 0;
        m_ulDecoded = 0;
        m_ulDecodedAt = 0;
        m_bPendingEnd = false;
        m_bEndNearHeld = false;
        m_bCutShort = false;
        m_oEarlyEnd.Reset();
        // The data is read again from its header: an end met before no
        // longer holds.
        if (m_ulState == SND_C_ulToolFinishedState)
            m_ulState = SND_C_ulToolRunning;
    }
    f32 GetTime() override
    {
        if (u64(m_ulPosition) > u64(m_ulFrameSize) * m_aulHeader[kWordLength])
            return -2.0f;
        return snd_decoder::Time(m_ulState, m_ulPosition, m_stFormat.m_ulFrequency);
    }
    void Reset() override
    {
        m_ulState = SND_C_ulToolRunning;
        m_pInput = nullptr;
        m_ulInputCount = 0;
        m_ulFrameSize = 0;
        m_bHeaderRead = false;
        m_ulStartHave = 0;
        m_ulBlockHave = 0;
        m_bFirstGroupRead = false;
        m_ulBlock = 0;
        m_ulBlockInGroup = 0;
        m_ulLeftover = 0;
        m_ulPosition = 0;
        m_bSeekPending = false;
        m_ulToSkip = 0;
        m_bPendingEnd = false;
        m_bEndNearHeld = false;
        m_ulDecoded = 0;
        m_ulDecodedAt = 0;
        m_bCutShort = false;
        m_oEarlyEnd.Reset();
    }

private:
    enum class Start { Ready, Return };

    Start Begin(s32* plAnswer);
    bool SizeBuffers(u32 ulCodesPerBlock);
    void FreeBuffers();
    // A header fault, met again by every voice of the data: said once for
    // it. Memory that ran out is said each time.
    bool Refuse(u32 ulError, const char* szMessage)
    {
        if (ulError == 10 || SND_fn_bFirstReport(SND_C_ulReportRefusedHeader, GetDataId()))
            SND_fn_vDisplayError(ulError, szMessage);
        m_ulState = SND_C_ulToolFinishedState;
        return false;
    }
    void ReportOnData(const char* szFormat);
    // Says it once for the data, the decoder going on with what it holds.
    void SayOnData(const char* szFormat);
    // A read of the input. A near-end notice that comes with bytes of a unit
    // not yet whole is kept until an answer with frames passes it on: the
    // pull that met it may answer "not ready".
    s32 ReadInput(SToolReadRequest* pRequest, u32* pulGot)
    {
        const s32 lRead = m_pInput->Read(pRequest, pulGot, this, 1);
        if (lRead == SND_C_lToolEndNear)
            m_bEndNearHeld = true;
        return lRead;
    }
    // Reads into pucTo until ulSize bytes are held (*pulHave counts them
    // across pulls), at most kMostReads reads a call: the last read's answer,
    // a near-end notice met on the way kept in it.
    s32 ReadWhole(u8* pucTo, u32 ulSize, u32* pulHave);
    s32 Pull(SToolBuffer* pBuffer, u32* pulProduced);
    // Reads the group's state records, joined with what a previous read left.
    s32 ReadGroup();
    // Reads what follows the last block, to the input's end.
    s32 SkipTrailing();
    // The block's codes decoded into m_psDecoded; its frames.
    u32 DecodeBlock(u32 ulBytes, u32 ulCodes);
    u32 BlockBytes(u32 ulCodes) const { return ulCodes * m_aulHeader[kWordBits] / 8 + 1; }
    // The frames the header's blocks hold, each block giving its codes over
    // the channel count.
    u64 HeaderFrames() const
    {
        const u32 ulBlocks = m_aulHeader[kWordBlocks];
        if (ulBlocks == 0)
            return 0;
        return u64(ulBlocks - 1) * (m_aulHeader[kWordCodesPerBlock] / m_ulChannels) +
               m_aulHeader[kWordLastCodes] / m_ulChannels;
    }
    u32 TakeDecoded(s16* psOut, u32 ulFrames);

    u32 m_ulChannels = 1;
    u32 m_aulHeader[kHeaderWords] = {};
    ChannelState m_astStates[6];
    s16 m_asFirstFrame[6] = {};
    u8* m_pucBlock = nullptr;
    u8* m_pucCodes = nullptr;
    s16* m_psDecoded = nullptr;
    u32 m_ulBufferCodes = 0;
    u32 m_ulDecoded = 0;    // frames decoded, not delivered yet
    u32 m_ulDecodedAt = 0;  // the first of them
    u8 m_aucLeftover[6 * kStateSize] = {};
    u32 m_ulLeftover = 0;
    u32 m_ulFrameSize = 2;
    bool m_bHeaderRead = false;
    // Bytes read of the preamble and header, and of the block being read:
    // a unit is decoded only whole.
    u8 m_aucStart[kPreambleSize + kHeaderSize] = {};
    u32 m_ulStartHave = 0;
    u32 m_ulBlockHave = 0;
    bool m_bFirstGroupRead = false;
    bool m_bFirstBlock = false;
    u32 m_ulBlock = 0;
    u32 m_ulBlockInGroup = 0;
    u32 m_ulPosition = 0;
    bool m_bSeekPending = false;
    u32 m_ulToSkip = 0;
    bool m_bPendingEnd = false;
    bool m_bEndNearHeld = false;
    bool m_bCutShort = false;  // blocks were due when the data ended
    snd_decoder::EarlyEnd m_oEarlyEnd;
};

void TAdpcm::FreeBuffers()
{
    SND_fn_vFree(m_pucBlock);
    SND_fn_vFree(m_pucCodes);
    SND_fn_vFree(m_psDecoded);
    m_pucBlock = m_pucCodes = nullptr;
    m_psDecoded = nullptr;
    m_ulBufferCodes = 0;
}

bool TAdpcm::SizeBuffers(u32 ulCodesPerBlock)
{
    if (ulCodesPerBlock == m_ulBufferCodes && m_pucBlock)
        return true;
    FreeBuffers();
    m_pucBlock = static_cast<u8*>(SND_fn_pAlloc(2 * ulCodesPerBlock + 4));
    m_pucCodes = static_cast<u8*>(SND_fn_pAlloc(ulCodesPerBlock));
    m_psDecoded = static_cast<s16*>(SND_fn_pAlloc(2 * ulCodesPerBlock + 16));
    if (!m_pucBlock || !m_pucCodes || !m_psDecoded) {
        FreeBuffers();
        return false;
    }
    m_ulBufferCodes = ulCodesPerBlock;
    return true;
}

void TAdpcm::ReportOnData(const char* szFormat)
{
    m_ulState = SND_C_ulToolFinishedState;
    SayOnData(szFormat);
}

void TAdpcm::SayOnData(const char* szFormat)
{
    // Every voice of the data meets it again: said once for it. The data may
    // be held in memory or streamed: its id names it either way.
    const u32 ulId = GetDataId();
    if (!SND_fn_bFirstReport(SND_C_ulReportRefusedHeader, ulId))
        return;
    char szMessage[256];
    std::snprintf(szMessage, sizeof szMessage, szFormat, ulId);
    SND_fn_vDisplayError(13, szMessage);
}

s32 TAdpcm::ReadWhole(u8* pucTo, u32 ulSize, u32* pulHave)
{
    s32 lRead = SND_C_lToolData;
    bool bEndNear = false;
    for (u32 i = 0; *pulHave < ulSize && i < kMostReads; ++i) {
        SToolReadRequest stRequest = {ulSize - *pulHave, pucTo + *pulHave};
        u32 ulGot = 0;
        lRead = ReadInput(&stRequest, &ulGot);
        if (lRead != SND_C_lToolData && lRead != SND_C_lToolEndNear && lRead != SND_C_lToolEnd)
            break;
        bEndNear = bEndNear || lRead == SND_C_lToolEndNear;
        *pulHave += ulGot < stRequest.m_ulSize ? ulGot : stRequest.m_ulSize;
        if (lRead == SND_C_lToolEnd || ulGot == 0)
            break;
    }
    return lRead == SND_C_lToolData && bEndNear ? SND_C_lToolEndNear : lRead;
}

TAdpcm::Start TAdpcm::Begin(s32* plAnswer)
{
    constexpr u32 kStartSize = kPreambleSize + kHeaderSize;
    const s32 lRead = ReadWhole(m_aucStart, kStartSize, &m_ulStartHave);
    if (lRead == SND_C_lToolEnd && m_ulStartHave > 0 && m_ulStartHave < kStartSize) {
        // The data ends inside its header.
        ReportOnData("ADPCM resource 0x%x is damaged.");
        *plAnswer = SND_C_lToolError;
        return Start::Return;
    }
    if (lRead != SND_C_lToolData && lRead != SND_C_lToolEndNear) {
        *plAnswer = lRead;
        return Start::Return;
    }
    if (m_ulStartHave < kStartSize) {
        // The rest of the header is on its way.
        *plAnswer = SND_C_lToolNotReady;
        return Start::Return;
    }
    *plAnswer = lRead;
    const u8* aucHeader = m_aucStart + kPreambleSize;
    for (u32 i = 0; i < kHeaderWords; ++i)
        m_aulHeader[i] = Trov::ReadU32Le(aucHeader + 4 * i);
    if (m_aulHeader[kWordVersion] != kVersion) {
        ReportOnData("ADPCM resource 0x%x is too old.\n\n Please recompress the original wave file "
                       "with RuridEdedev");
        *plAnswer = SND_C_lToolFinished;
        return Start::Return;
    }
    const u32 ulCodesPerBlock = m_aulHeader[kWordCodesPerBlock];
    // Sizes the buffers and block reads rely on.
    if (ulCodesPerBlock == 0 || ulCodesPerBlock > 0x100000 || m_aulHeader[kWordLastCodes] > ulCodesPerBlock ||
        m_aulHeader[kWordBlocksPerGroup] == 0 || (m_aulHeader[kWordBits] != 4 && m_aulHeader[kWordBits] != 6)) {
        ReportOnData("ADPCM resource 0x%x is damaged.");
        *plAnswer = SND_C_lToolError;
        return Start::Return;
    }
    if (!SizeBuffers(ulCodesPerBlock)) {
        Refuse(10, "Memory Full");
        *plAnswer = SND_C_lToolFinished;
        return Start::Return;
    }
    for (ChannelState& st : m_astStates)
        st = ChannelState{};
    m_bHeaderRead = true;
    const u32 ulChannels = m_aulHeader[kWordChannels];
    if (ulChannels != 1 && ulChannels != 2 && ulChannels != 4 && ulChannels != 6) {
        char szMessage[128];
        std::snprintf(szMessage, sizeof szMessage,
                      "ADPCM resource 0x%x has %u channels: ADPCM allows only sound files with 1, 2, 4 and 6 channels",
                      GetDataId(), ulChannels);
        Refuse(0, szMessage);
        *plAnswer = SND_C_lToolError;
        return Start::Return;
    }
    if (ulChannels > 2 && (m_aulHeader[kWordMode] != 1 || m_aulHeader[kWordStereoCoding] != 0)) {
        char szMessage[128];
        std::snprintf(szMessage, sizeof szMessage,
                      "ADPCM resource 0x%x: only adpcm 4 Bits Separate work with sounds having more than 2 channels",
                      GetDataId());
        Refuse(0, szMessage);
        *plAnswer = SND_C_lToolError;
        return Start::Return;
    }
    // The frames go into the caller's buffer by the voice's channel count.
    if (ulChannels != m_ulChannels) {
        ReportOnData("ADPCM resource 0x%x does not have the voice's channel count.");
        *plAnswer = SND_C_lToolError;
        return Start::Return;
    }
    m_ulBlockInGroup = m_aulHeader[kWordBlocksPerGroup];
    m_bFirstGroupRead = false;
    m_ulBlock = 0;
    m_ulLeftover = 0;
    // A frame sought at or past the last the blocks hold leaves no frame to
    // give: the data is not read through only to drop all of it.
    if (m_bSeekPending && m_ulToSkip > 0 && u64(m_ulToSkip) >= HeaderFrames()) {
        m_bSeekPending = false;
        m_ulToSkip = 0;
        m_ulState = SND_C_ulToolFinishedState;
        *plAnswer = SND_C_lToolEnd;
        return Start::Return;
    }
    return Start::Ready;
}

s32 TAdpcm::ReadGroup()
{
    const u32 ulNeeded = m_ulChannels * kStateSize;
    s32 lAnswer = SND_C_lToolData;
    bool bEndNear = false;
    for (u32 i = 0; m_ulLeftover < ulNeeded && i < kMostReads; ++i) {
        SToolReadRequest stRequest = {ulNeeded - m_ulLeftover, m_aucLeftover + m_ulLeftover};
        u32 ulGot = 0;
        lAnswer = ReadInput(&stRequest, &ulGot);
        m_ulLeftover += ulGot < stRequest.m_ulSize ? ulGot : stRequest.m_ulSize;
        if (lAnswer != SND_C_lToolData && lAnswer != SND_C_lToolEndNear)
            return lAnswer;
        bEndNear = bEndNear || lAnswer == SND_C_lToolEndNear;
        if (ulGot == 0)
            break;
    }
    if (m_ulLeftover < ulNeeded)
        return SND_C_lToolNotReady;
    if (bEndNear)
        lAnswer = SND_C_lToolEndNear;
    m_ulLeftover = 0;
    if (!m_bFirstGroupRead) {
        const u32 ulMode = m_aulHeader[kWordMode];
        for (u32 c = 0; c < m_ulChannels; ++c) {
            ChannelState stRecord;
            stRecord.Load(m_aucLeftover + c * kStateSize);
            if (ulMode == 1 || ulMode == 3)
                m_astStates[c] = stRecord;
            m_asFirstFrame[c] = static_cast<s16>(stRecord.sez1);
        }
        m_bFirstGroupRead = true;
        m_bFirstBlock = true;
    }
    m_ulBlockInGroup = 0;
    return lAnswer;
}

u32 TAdpcm::DecodeBlock(u32 ulBytes, u32 ulCodes)
{
    const bool bFourBit = m_aulHeader[kWordMode] == 1;
    const u32 ulBits = bFourBit ? 4 : 6;
    // One bit stream over 32-bit little-endian words, most significant bit
    // first. A block's last word may be cut short: the bytes it has are its
    // most significant ones, which carry the stream's next bits.
    auto word = [&](u32 ulIndex) {
        const u32 ulAt = 4 * ulIndex;
        const u32 ulHave = ulAt < ulBytes ? (ulBytes - ulAt < 4 ? ulBytes - ulAt : 4) : 0;
        u8 auc[4] = {};
        for (u32 k = 0; k < ulHave; ++k)
            auc[4 - ulHave + k] = m_pucBlock[ulAt + k];
        return Trov::ReadU32Le(auc);
    };
    for (u32 i = 0; i < ulCodes; ++i) {
        u32 ulCode = 0;
        for (u32 k = 0; k < ulBits; ++k) {
            const u32 ulBit = i * ulBits + k;
            ulCode = ulCode << 1 | (word(ulBit / 32) >> (31 - ulBit % 32) & 1);
        }
        m_pucCodes[i] = static_cast<u8>(ulCode);
    }
    auto decode = [&](u32 ulChannel, u32 ulCode) {
        return bFourBit ? m_astStates[ulChannel].Decode4(ulCode) : m_astStates[ulChannel].Decode6(ulCode);
    };
    s16* ps = m_psDecoded;
    u32 i = 0;
    if (m_ulChannels == 2) {
        const bool bMidSide = m_aulHeader[kWordStereoCoding] == 1;
        for (; i + 8 <= ulCodes; i += 8) {
            for (u32 k = 0; k < 4; ++k) {
                const s32 l = decode(0, m_pucCodes[i + 2 * k]);
                const s32 r = decode(1, m_pucCodes[i + 2 * k + 1]);
                ps[i + 2 * k] = static_cast<s16>(bMidSide ? Sat16(l + r) : l);
                ps[i + 2 * k + 1] = static_cast<s16>(bMidSide ? Sat16(l - r) : r);
            }
        }
        // A block that ends inside a group of 8 decodes the rest on the left.
        for (; i < ulCodes; ++i)
            ps[i] = decode(0, m_pucCodes[i]);
    } else {
        for (; i < ulCodes; ++i)
            ps[i] = decode(i % m_ulChannels, m_pucCodes[i]);
    }
    return ulCodes / m_ulChannels;
}

u32 TAdpcm::TakeDecoded(s16* psOut, u32 ulFrames)
{
    const u32 ulTake = ulFrames < m_ulDecoded ? ulFrames : m_ulDecoded;
    std::memcpy(psOut, m_psDecoded + m_ulDecodedAt * m_ulChannels, ulTake * m_ulChannels * sizeof(s16));
    m_ulDecodedAt += ulTake;
    m_ulDecoded -= ulTake;
    return ulTake;
}

s32 TAdpcm::SkipTrailing()
{
    // Read in pieces far larger than a block, so that a writer's padding is
    // past within the pull of the last block and the sound ends when its
    // data does. Bounded per call: an input that keeps answering with bytes
    // is asked again on the next pull.
    constexpr u32 kMostReads = 256;
    constexpr u32 kPiece = 4096;
    u8 aucPiece[kPiece];
    for (u32 i = 0; i < kMostReads; ++i) {
        SToolReadRequest stRequest = {kPiece, aucPiece};
        u32 ulGot = 0;
        const s32 lRead = ReadInput(&stRequest, &ulGot);
        if (lRead == SND_C_lToolEnd || lRead == SND_C_lToolFinished)
            return lRead;
        if (lRead != SND_C_lToolData && lRead != SND_C_lToolEndNear)
            return lRead;
        if (ulGot == 0)
            return SND_C_lToolNotReady;
    }
    return SND_C_lToolNotReady;
}

s32 TAdpcm::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    return snd_decoder::PullFadingAnEarlyEnd(
        m_oEarlyEnd, m_ulState, m_pInput, m_stFormat, pBuffer, pulProduced,
        [&] { return PullPassingTheNotice(pBuffer, pulProduced); }, m_bCutShort);
}

s32 TAdpcm::PullPassingTheNotice(SToolBuffer* pBuffer, u32* pulProduced)
{
    const s32 lAnswer = Pull(pBuffer, pulProduced);
    if (lAnswer == SND_C_lToolNotReady)
        return lAnswer;
    // An end answered passes the notice over: the end is here.
    const bool bHeld = m_bEndNearHeld;
    m_bEndNearHeld = false;
    return bHeld && lAnswer == SND_C_lToolData ? SND_C_lToolEndNear : lAnswer;
}

s32 TAdpcm::Pull(SToolBuffer* pBuffer, u32* pulProduced)
{
    s32 lResult;
    if (!IsRunning(pulProduced, &lResult))
        return lResult;
    *pulProduced = 0;
    if (!m_pInput)
        return SND_C_lToolError;
    s32 lAnswer = SND_C_lToolData;
    if (!m_bHeaderRead && Begin(&lAnswer) == Start::Return)
        return lAnswer;
    if (!m_bHeaderRead || m_ulState != SND_C_ulToolRunning)
        return SND_C_lToolError;
    s16* psOut = static_cast<s16*>(pBuffer->m_pSamples);
    const u32 ulWanted = pBuffer->m_ulFrameCount;
    if (ulWanted == 0)
        return lAnswer;
    u32 ulDelivered = 0;
    // A pull that delivered frames answers with them: "not ready" would
    // have its consumer take them for none, or hold them back until the
    // input comes again. The input is asked again on the next pull.
    auto deliver = [&](s32 lCode) {
        m_ulPosition += ulDelivered;
        *pulProduced = ulDelivered;
        return lCode == SND_C_lToolNotReady && ulDelivered > 0 ? lAnswer : lCode;
    };
    // The input has ended: only frames kept back are left.
    bool bFinished = m_bPendingEnd && m_ulDecoded == 0;
    if (m_ulDecoded > 0) {
        const bool bShort = m_ulDecoded < ulWanted;
        ulDelivered = TakeDecoded(psOut, ulWanted);
        if (bShort && m_bPendingEnd)
            bFinished = true;
    }
    const u32 ulBlocks = m_aulHeader[kWordBlocks];
    u32 ulSkippedBytes = 0;
    while (ulDelivered < ulWanted && !bFinished) {
        if (m_bSeekPending && ulSkippedBytes >= kSeekBytesPerPull)
            return deliver(SND_C_lToolNotReady);
        // Every block is in, yet the input goes on: bytes after the data (a
        // writer's padding) belong to no block. They are read past to the
        // input's end, which is this stream's end; taken for a block, they
        // would end it as an error, and with it the source it shares.
        if (m_ulBlock == ulBlocks) {
            const s32 lTail = SkipTrailing();
            if (lTail == SND_C_lToolEnd) {
                bFinished = true;
                break;
            }
            if (lTail == SND_C_lToolError || lTail == SND_C_lToolFinished)
                m_ulState = SND_C_ulToolFinishedState;
            return deliver(lTail);
        }
        if (m_ulBlockInGroup >= m_aulHeader[kWordBlocksPerGroup]) {
            const s32 lGroup = ReadGroup();
            if (lGroup == SND_C_lToolEnd) {
                // More blocks are due, but the data has ended early.
                SayOnData("ADPCM resource 0x%x ends before its last block.");
                m_bCutShort = true;
                bFinished = true;
                break;
            }
            if (lGroup != SND_C_lToolData && lGroup != SND_C_lToolEndNear)
                return deliver(lGroup);
            if (lGroup == SND_C_lToolEndNear)
                lAnswer = lGroup;
        }
        ++m_ulBlock;
        ++m_ulBlockInGroup;
        const bool bLast = m_ulBlock == ulBlocks;
        if (m_ulBlock > ulBlocks) {
            m_ulState = SND_C_ulToolFinishedState;
            return deliver(SND_C_lToolError);
        }
        const u32 ulCodes = bLast ? m_aulHeader[kWordLastCodes] : m_aulHeader[kWordCodesPerBlock];
        const u32 ulBytes = BlockBytes(ulCodes);
        // The block's bytes come after those a read cut short left.
        s32 lRead = ReadWhole(m_pucBlock, ulBytes, &m_ulBlockHave);
        // Part of the block came and the input says more comes: it waits,
        // never decoded with bytes it does not have.
        if (m_ulBlockHave < ulBytes && (lRead == SND_C_lToolData || lRead == SND_C_lToolEndNear))
            lRead = SND_C_lToolNotReady;
        const bool bUndo = lRead != SND_C_lToolData && lRead != SND_C_lToolEndNear && lRead != SND_C_lToolEnd &&
                           (!bLast || lRead != SND_C_lToolFinished);
        if (bUndo) {
            --m_ulBlock;
            --m_ulBlockInGroup;
            return deliver(lRead);
        }
        if (bLast && lRead == SND_C_lToolFinished) {
            m_ulState = SND_C_ulToolFinishedState;
            return deliver(SND_C_lToolFinished);
        }
        if (lRead == SND_C_lToolEndNear || (lAnswer != SND_C_lToolEndNear && lRead == SND_C_lToolData))
            lAnswer = lRead;
        const bool bWhole = m_ulBlockHave == ulBytes;
        m_ulBlockHave = 0;
        if (!bWhole) {
            // The data ends inside a block: the sound ends with the blocks
            // that came whole.
            SayOnData(bLast ? "ADPCM resource 0x%x ends inside its last block."
                            : "ADPCM resource 0x%x ends before its last block.");
            m_bCutShort = true;
            bFinished = true;
            break;
        }
        // The data ends with a whole block, yet blocks are missing after it:
        // the block is heard, and the cut said.
        if (!bLast && lRead == SND_C_lToolEnd) {
            SayOnData("ADPCM resource 0x%x ends before its last block.");
            m_bCutShort = true;
        }
        u32 ulFrames = DecodeBlock(ulBytes, ulCodes);
        if (m_bFirstBlock && ulFrames > 0) {
            for (u32 c = 0; c < m_ulChannels; ++c)
                m_psDecoded[c] = m_asFirstFrame[c];
        }
        m_bFirstBlock = false;
        m_ulDecodedAt = 0;
        if (m_bSeekPending && m_ulToSkip > 0) {
            ulSkippedBytes += ulBytes;
            const u32 ulSkip = m_ulToSkip < ulFrames ? m_ulToSkip : ulFrames;
            m_ulToSkip -= ulSkip;
            m_ulDecodedAt = ulSkip;
            ulFrames -= ulSkip;
        }
        if (m_ulToSkip == 0)
            m_bSeekPending = false;
        m_ulDecoded = ulFrames;
        ulDelivered += TakeDecoded(psOut + ulDelivered * m_ulChannels, ulWanted - ulDelivered);
        if (lRead == SND_C_lToolEnd) {
            if (m_ulDecoded > 0) {
                --m_ulBlock;
                m_ulBlockInGroup = 0;
                m_bPendingEnd = true;
                lAnswer = SND_C_lToolData;
            } else {
                bFinished = true;
            }
            break;
        }
    }
    m_ulPosition += ulDelivered;
    *pulProduced = ulDelivered;
    if (bFinished || ulDelivered == 0) {
        m_ulState = SND_C_ulToolFinishedState;
        return SND_C_lToolEnd;
    }
    return lAnswer;
}

}  // namespace

s32 SND_fn_lCreateAdpcmDecoder(CDecoderTool** ppTool, const SToolFormat& stFormat, const SNDObjectHandle& hData)
{
    return snd_decoder::Create<TAdpcm>(ppTool, stFormat, hData);
}
