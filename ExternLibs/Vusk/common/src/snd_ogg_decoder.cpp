#include "ExternLibs/Vusk/common/src/snd_decoder_base.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_utilities.h"

#include <vorbis/codec.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdio>

namespace {

constexpr u32 kReadSize = 512;
constexpr u32 kSecondaryHeaders = 2;
// Reads in a row that answer neither data nor a known status before the
// decoder gives the input's answer back.
constexpr u32 kOddAnswersInARow = 16;

// Set at each decoder's creation, read while decoding.
bool g_bSse = false;

// Vorbis gives samples in [-1, 1] but promises nothing beyond: both paths
// hold to +-32767, and a NaN becomes 32767 on both.
s16 ScalarSample(f32 fValue)
{
    const f32 fScaled = fValue * 32767.0f;
    if (!(fScaled < 32767.0f))
        return 32767;
    if (!(fScaled > -32767.0f))
        return -32767;
    return static_cast<s16>(static_cast<s32>(fScaled));
}

class TOggVorbis : public CDecoderTool {
public:
    ~TOggVorbis() override { ClearLibrary(); }

    bool Prepare() { return true; }
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*) override;
    void SeekTime(SndReal) override
    {
        if (m_pInput)
            m_pInput->Seek(0);
    }
    f32 GetTime() override { return snd_decoder::Time(m_ulState, m_ulPosition, m_stFormat.m_ulFrequency); }
    void Reset() override
    {
        m_pInput = nullptr;
        m_ulInputCount = 0;
        m_ulState = SND_C_ulToolRunning;
        ClearLibrary();
        m_bFirstHeaderDone = false;
        m_bReadStarted = false;
        m_ulNotice = 0;
        m_ulEndOfInput = 0;
        m_ulBytesRead = 0;
        m_ulPosition = 0;
        m_ulHeaders = 0;
    }

private:
    enum class Header { Ready, NotReady, Failed };

    Header HeaderStep();
    Header Fail(const char* szMessage)
    {
        // Every voice of the data meets its header again: said once for it.
        const u32 ulId = GetDataId();
        if (SND_fn_bFirstReport(SND_C_ulReportRefusedHeader, ulId)) {
            char szText[160];
            std::snprintf(szText, sizeof szText, szMessage, ulId);
            SND_fn_vDisplayError(13, szText);
        }
        m_ulState = SND_C_ulToolFinishedState;
        return Header::Failed;
    }
    // Up to 512 more bytes into the sync state: the input's answer and the
    // bytes through pulGot.
    s32 ReadMore(u32* pulGot);
    void ClearLibrary();
    u32 Drain(s16* psOut, u32 ulFrom, u32 ulWanted);

    bool m_bReady = false;
    bool m_bFirstHeaderDone = false;
    bool m_bReadStarted = false;
    bool m_bStreamStarted = false;
    u32 m_ulNotice = 0;       // 1: the input announced the end; 2: given or suppressed
    u32 m_ulEndOfInput = 0;   // 1: the input ended; 2: finished
    u32 m_ulPosition = 0;
    u32 m_ulBytesRead = 0;
    u32 m_ulHeaders = 0;      // secondary headers submitted
    u32 m_ulOddAnswers = 0;
    ogg_sync_state m_stSync = {};
    ogg_stream_state m_stStream = {};
    ogg_page m_stPage = {};
    ogg_packet m_stPacket = {};
    vorbis_info m_stInfo = {};
    vorbis_comment m_stComment = {};
    vorbis_dsp_state m_stDsp = {};
    vorbis_block m_stBlock = {};
};

void TOggVorbis::ClearLibrary()
{
    if (m_bReady) {
        vorbis_block_clear(&m_stBlock);
        vorbis_dsp_clear(&m_stDsp);
        m_bReady = false;
    }
    if (m_bStreamStarted) {
        ogg_stream_clear(&m_stStream);
        vorbis_comment_clear(&m_stComment);
        vorbis_info_clear(&m_stInfo);
        m_bStreamStarted = false;
    }
    if (m_bReadStarted) {
        ogg_sync_clear(&m_stSync);
        m_bReadStarted = false;
    }
}

s32 TOggVorbis::ReadMore(u32* pulGot)
{
    *pulGot = 0;
    char* pBuffer = ogg_sync_buffer(&m_stSync, kReadSize);
    if (!pBuffer)
        return SND_C_lToolError;
    SToolReadRequest stRequest = {kReadSize, pBuffer};
    const s32 lAnswer = m_pInput->Read(&stRequest, pulGot, this, 1);
    *pulGot = *pulGot < kReadSize ? *pulGot : kReadSize;
    if (lAnswer == SND_C_lToolNotReady)
        return lAnswer;
    if (lAnswer == SND_C_lToolEndNear)
        m_ulNotice = 1;
    if (lAnswer == SND_C_lToolEnd) {
        if (m_ulNotice == 0)
            m_ulNotice = 2;
        m_ulEndOfInput = 1;
    }
    m_ulBytesRead += *pulGot;
    ogg_sync_wrote(&m_stSync, static_cast<long>(*pulGot));
    return lAnswer;
}

TOggVorbis::Header TOggVorbis::HeaderStep()
{
    if (!m_bFirstHeaderDone) {
        m_ulPosition = 0;
        m_ulHeaders = 0;
        if (!m_bReadStarted) {
            ogg_sync_init(&m_stSync);
            m_bReadStarted = true;
        }
        u32 ulGot = 0;
        if (ReadMore(&ulGot) == SND_C_lToolNotReady)
            return Header::NotReady;
        if (ogg_sync_pageout(&m_stSync, &m_stPage) != 1) {
            // A short input without a page is no Ogg data, but not worth a word.
            if (ulGot == kReadSize)
                Fail("Input does not appear to be an Ogg bitstream.");
            m_ulState = SND_C_ulToolFinishedState;
            return Header::Failed;
        }
        ogg_stream_init(&m_stStream, ogg_page_serialno(&m_stPage));
        vorbis_info_init(&m_stInfo);
        vorbis_comment_init(&m_stComment);
        m_bStreamStarted = true;
        if (ogg_stream_pagein(&m_stStream, &m_stPage) < 0)
            return Fail("Error reading first page of Ogg bitstream data.");
        if (ogg_stream_packetout(&m_stStream, &m_stPacket) != 1)
            return Fail("Error reading initial header packet.");
        if (vorbis_synthesis_headerin(&m_stInfo, &m_stComment, &m_stPacket) < 0)
            return Fail("This Ogg bitstream does not contain Vorbis audio data.");
        m_bFirstHeaderDone = true;
    }
    while (m_ulHeaders < kSecondaryHeaders) {
        const int iPage = ogg_sync_pageout(&m_stSync, &m_stPage);
        if (iPage == 1) {
            ogg_stream_pagein(&m_stStream, &m_stPage);
            while (m_ulHeaders < kSecondaryHeaders) {
                const int iPacket = ogg_stream_packetout(&m_stStream, &m_stPacket);
                if (iPacket == 0)
                    break;
                if (iPacket < 0 || vorbis_synthesis_headerin(&m_stInfo, &m_stComment, &m_stPacket) < 0)
                    return Fail("Corrupt secondary header in OggVorbis resource 0x%x.");
                ++m_ulHeaders;
            }
            continue;
        }
        if (iPage < 0)
            continue;
        u32 ulGot = 0;
        if (ReadMore(&ulGot) == SND_C_lToolNotReady)
            return Header::NotReady;
        if (ulGot == 0)
            return Fail("End of file before finding all Vorbis headers!");
    }
    // The frames go into the caller's buffer by the voice's channel count.
    if (m_stInfo.channels != static_cast<int>(m_stFormat.m_ulChannels))
        return Fail("OggVorbis resource 0x%x does not have the voice's channel count.");
    vorbis_synthesis_init(&m_stDsp, &m_stInfo);
    vorbis_block_init(&m_stDsp, &m_stBlock);
    m_bReady = true;
    m_ulState = SND_C_ulToolRunning;
    return Header::Ready;
}

u32 TOggVorbis::Drain(s16* psOut, u32 ulFrom, u32 ulWanted)
{
    u32 ulFrames = ulFrom;
    float** ppfPcm = nullptr;
    int iAvailable;
    const u32 ulChannels = static_cast<u32>(m_stInfo.channels);
    while (ulFrames < ulWanted && (iAvailable = vorbis_synthesis_pcmout(&m_stDsp, &ppfPcm)) > 0) {
        const u32 ulLeft = ulWanted - ulFrames;
        const u32 ulTake = static_cast<u32>(iAvailable) < ulLeft ? static_cast<u32>(iAvailable) : ulLeft;
        SND_fn_vOggFloatToPcm(ppfPcm, ulChannels, 0, ulTake, psOut + ulFrames * ulChannels, g_bSse);
        vorbis_synthesis_read(&m_stDsp, static_cast<int>(ulTake));
        ulFrames += ulTake;
    }
    return ulFrames;
}

s32 TOggVorbis::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    *pulProduced = 0;
    if (m_ulEndOfInput == 2)
        return SND_C_lToolEnd;
    s32 lResult;
    if (!IsRunning(pulProduced, &lResult))
        return lResult;
    if (!m_pInput)
        return SND_C_lToolError;
    if (!m_bReady) {
        const Header eHeader = HeaderStep();
        if (eHeader == Header::Failed)
            return SND_C_lToolError;
        if (eHeader == Header::NotReady)
            return SND_C_lToolNotReady;
    }
    s16* psOut = static_cast<s16*>(pBuffer->m_pSamples);
    const u32 ulWanted = pBuffer->m_ulFrameCount;
    u32 ulFrames = 0;
    for (;;) {
        ulFrames = Drain(psOut, ulFrames, ulWanted);
        if (ulFrames == ulWanted) {
            lResult = SND_C_lToolData;
            if (m_ulNotice == 1) {
                m_ulNotice = 2;
                lResult = SND_C_lToolEndNear;
            }
            break;
        }
        const int iPacket = ogg_stream_packetout(&m_stStream, &m_stPacket);
        if (iPacket == 1) {
            if (vorbis_synthesis(&m_stBlock, &m_stPacket) == 0)
                vorbis_synthesis_blockin(&m_stDsp, &m_stBlock);
            continue;
        }
        if (iPacket < 0)
            continue;
        const int iPage = ogg_sync_pageout(&m_stSync, &m_stPage);
        if (iPage == 1) {
            ogg_stream_pagein(&m_stStream, &m_stPage);
            continue;
        }
        if (iPage < 0) {
            // Decoding goes on past the gap, and every lap of a loop meets it
            // again: said once for the data.
            const u32 ulId = GetDataId();
            if (SND_fn_bFirstReport(SND_C_ulReportCorruptData, ulId)) {
                char szText[96];
                std::snprintf(szText, sizeof szText, "Corrupt or missing data in OggVorbis bitstream (resource 0x%x).",
                              ulId);
                SND_fn_vDisplayError(13, szText);
            }
            continue;
        }
        if (m_ulEndOfInput == 1) {
            m_ulEndOfInput = 2;
            m_ulState = SND_C_ulToolFinishedState;
            lResult = SND_C_lToolEnd;
            break;
        }
        u32 ulGot = 0;
        lResult = ReadMore(&ulGot);
        if (lResult == SND_C_lToolNotReady) {
            // Frames already decoded are data; the input is asked again on
            // the next pull.
            if (ulFrames > 0)
                lResult = SND_C_lToolData;
            break;
        }
        const bool bKnown = lResult == SND_C_lToolData || lResult == SND_C_lToolEnd || lResult == SND_C_lToolEndNear;
        m_ulOddAnswers = bKnown || ulGot > 0 ? 0 : m_ulOddAnswers + 1;
        if (m_ulOddAnswers >= kOddAnswersInARow) {
            m_ulOddAnswers = 0;
            break;
        }
    }
    m_ulPosition += ulFrames;
    *pulProduced = ulFrames;
    return lResult;
}

}  // namespace

void SND_fn_vOggFloatToPcm(const f32* const* ppfChannels, u32 ulChannels, u32 ulFrom, u32 ulFrames, s16* psOut,
                           bool bVector)
{
    u32 i = 0;
#if defined(__SSE2__)
    if (bVector && (ulChannels == 1 || ulChannels == 2)) {
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 minusOne = _mm_set1_ps(-1.0f);
        const __m128 scale = _mm_set1_ps(32767.0f);
        alignas(16) s32 alValues[4];
        for (; i + 4 <= ulFrames; i += 4) {
            for (u32 c = 0; c < ulChannels; ++c) {
                const __m128 x = _mm_loadu_ps(ppfChannels[c] + ulFrom + i);
                const __m128 clamped = _mm_max_ps(_mm_min_ps(x, one), minusOne);
                _mm_store_si128(reinterpret_cast<__m128i*>(alValues), _mm_cvttps_epi32(_mm_mul_ps(clamped, scale)));
                for (u32 k = 0; k < 4; ++k)
                    psOut[(i + k) * ulChannels + c] = static_cast<s16>(alValues[k]);
            }
        }
    }
#else
    (void)bVector;
#endif
    for (; i < ulFrames; ++i)
        for (u32 c = 0; c < ulChannels; ++c)
            psOut[i * ulChannels + c] = ScalarSample(ppfChannels[c][ulFrom + i]);
}

void* SND_fn_pOggMalloc(u32 ulSize)
{
    return SND_fn_pAlloc(ulSize ? ulSize : 1);
}

void* SND_fn_pOggCalloc(u32 ulCount, u32 ulSize)
{
    const u64 ullBytes = u64(ulCount) * ulSize;
    if (ullBytes > 0xFFFFFFFFull)
        return nullptr;
    void* p = SND_fn_pOggMalloc(static_cast<u32>(ullBytes));
    if (p)
        MemSet(p, 0, static_cast<u32>(ullBytes));
    return p;
}

void* SND_fn_pOggRealloc(void* p, u32 ulSize)
{
    if (!p)
        return SND_fn_pOggMalloc(ulSize);
    return Realloc(p, ulSize, 0, 0, 0, __FILE__, __LINE__);
}

void SND_fn_vOggFree(void* p)
{
    SND_fn_vFree(p);
}

s32 SND_fn_lCreateOggDecoder(CDecoderTool** ppTool, const SToolFormat& stFormat, const SNDObjectHandle& hData)
{
    g_bSse = SND_Is_SSE_Supported();
    return snd_decoder::Create<TOggVorbis>(ppTool, stFormat, hData, 8);
}
