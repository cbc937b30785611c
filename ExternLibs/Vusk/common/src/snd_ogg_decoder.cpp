#include "ExternLibs/Vusk/common/src/snd_decoder_base.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mixer_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_utilities.h"

#include <vorbis/codec.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr u32 kReadSize = 512;
constexpr u32 kSecondaryHeaders = 2;
// Reads in a row that answer neither data nor a known status before the
// decoder gives the input's answer back.
constexpr u32 kOddAnswersInARow = 16;
// The bytes a seek reads per pull before the frame sought: walked over, or
// decoded to be dropped. A pull is a few milliseconds of sound; the rest is
// read at the next pulls, as from an input that is not ready.
constexpr u32 kSeekBytesPerPull = 256 * 1024;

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
    ~TOggVorbis() override
    {
        ClearLibrary();
        SND_fn_vFree(m_pucHeld);
    }

    bool Prepare() { return true; }
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*) override;
    // The data is read again from its first byte; pages that end before the
    // frame sought are walked over undecoded, the one before them decoded
    // only to lap into the next, and the frames before the one sought dropped.
    void SeekTime(SndReal rTime) override
    {
        StartReadingAgain();
        m_ulPosition = snd_decoder::FramesAt(rTime, m_stFormat.m_ulFrequency);
        m_bWalking = true;
        if (m_pInput)
            m_pInput->Seek(0);
        // An end met before no longer holds: the data says where it ends.
        if (m_ulState == SND_C_ulToolFinishedState)
            m_ulState = SND_C_ulToolRunning;
    }
    f32 GetTime() override { return snd_decoder::Time(m_ulState, m_ulPosition, m_stFormat.m_ulFrequency); }
    void Reset() override
    {
        m_pInput = nullptr;
        m_ulInputCount = 0;
        m_ulState = SND_C_ulToolRunning;
        StartReadingAgain();
        m_bReadStarted = false;
        m_ulPosition = 0;
        m_bWalking = false;
    }

private:
    // Everything read from the data so far is forgotten: the next pull reads
    // it from its headers on.
    void StartReadingAgain()
    {
        ClearLibrary();
        m_bFirstHeaderDone = false;
        m_ulNotice = 0;
        m_ulEndOfInput = 0;
        m_ulBytesRead = 0;
        m_ulHeaders = 0;
        m_ulOddAnswers = 0;
        m_ulDrop = 0;
        m_oEarlyEnd.Reset();
        m_bEndOfStream = false;
        m_bHeld = false;
        m_ulWalked = 0;
        m_ullBase = 0;
        m_llFileLast = -1;
    }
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
    // The page walk of a seek: NotReady while the input has not given the
    // page the frame sought is on.
    Header Walk();
    bool HoldPage(const ogg_page& stPage);
    ogg_page HeldPage()
    {
        ogg_page stHeld = {};
        stHeld.header = m_pucHeld;
        stHeld.header_len = static_cast<long>(m_ulHeldHeader);
        stHeld.body = m_pucHeld + m_ulHeldHeader;
        stHeld.body_len = static_cast<long>(m_ulHeldBody);
        return stHeld;
    }
    void DecodeFrom(ogg_page* pStop);
    // Data that ends before its last page: said once for the data, and the
    // voice's last frame brought down to silence over a stop fade.
    void EndCut(u32 ulAt);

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
    u32 m_ulDrop = 0;          // decoded frames before the one sought
    bool m_bWalking = false;   // a seek's page walk is to come
    bool m_bEndOfStream = false;  // the data's last page was taken
    bool m_bHeld = false;
    u32 m_ulWalked = 0;        // pages walked over
    // The frames of the files before the one walked (data joined from
    // files, each counting its granules from 0), and the last granule held
    // in the one walked (-1: none yet).
    u64 m_ullBase = 0;
    s64 m_llFileLast = -1;
    u64 m_ullHeldGranule = 0;   // from the data's start
    u8* m_pucHeld = nullptr;   // the last page walked over: header, then body
    u32 m_ulHeldCapacity = 0;
    u32 m_ulHeldHeader = 0;
    u32 m_ulHeldBody = 0;
    snd_decoder::EarlyEnd m_oEarlyEnd;  // the last frame given, and the fall from it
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
                Fail("Resource 0x%x does not appear to be an Ogg bitstream.");
            m_ulState = SND_C_ulToolFinishedState;
            return Header::Failed;
        }
        ogg_stream_init(&m_stStream, ogg_page_serialno(&m_stPage));
        vorbis_info_init(&m_stInfo);
        vorbis_comment_init(&m_stComment);
        m_bStreamStarted = true;
        if (ogg_stream_pagein(&m_stStream, &m_stPage) < 0)
            return Fail("Error reading first page of Ogg bitstream data (resource 0x%x).");
        if (ogg_stream_packetout(&m_stStream, &m_stPacket) != 1)
            return Fail("Error reading initial header packet (resource 0x%x).");
        if (vorbis_synthesis_headerin(&m_stInfo, &m_stComment, &m_stPacket) < 0)
            return Fail("The Ogg bitstream 0x%x does not contain Vorbis audio data.");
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
            return Fail("End of OggVorbis resource 0x%x before finding all Vorbis headers.");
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
        if (m_ulDrop) {
            const u32 ulSkip = static_cast<u32>(iAvailable) < m_ulDrop ? static_cast<u32>(iAvailable) : m_ulDrop;
            vorbis_synthesis_read(&m_stDsp, static_cast<int>(ulSkip));
            m_ulDrop -= ulSkip;
            continue;
        }
        const u32 ulLeft = ulWanted - ulFrames;
        const u32 ulTake = static_cast<u32>(iAvailable) < ulLeft ? static_cast<u32>(iAvailable) : ulLeft;
        SND_fn_vOggFloatToPcm(ppfPcm, ulChannels, 0, ulTake, psOut + ulFrames * ulChannels, g_bSse);
        vorbis_synthesis_read(&m_stDsp, static_cast<int>(ulTake));
        ulFrames += ulTake;
        m_oEarlyEnd.Keep(psOut, ulFrames, ulChannels);
    }
    return ulFrames;
}

bool TOggVorbis::HoldPage(const ogg_page& stPage)
{
    const u64 ullBytes = u64(stPage.header_len) + u64(stPage.body_len);
    if (stPage.header_len < 0 || stPage.body_len < 0 || !SND_fn_bGrowToolBuffer(&m_pucHeld, &m_ulHeldCapacity, ullBytes))
        return false;
    std::memcpy(m_pucHeld, stPage.header, static_cast<size_t>(stPage.header_len));
    std::memcpy(m_pucHeld + stPage.header_len, stPage.body, static_cast<size_t>(stPage.body_len));
    m_ulHeldHeader = static_cast<u32>(stPage.header_len);
    m_ulHeldBody = static_cast<u32>(stPage.body_len);
    m_ullHeldGranule = m_ullBase + static_cast<u64>(ogg_page_granulepos(&stPage));
    m_bHeld = true;
    return true;
}

void TOggVorbis::DecodeFrom(ogg_page* pStop)
{
    m_bWalking = false;
    u64 ullAt = 0;
    // The first page is decoded as from the start: the data's own first
    // frames may be trimmed by its first granule.
    if (m_bHeld && m_ulWalked == 1) {
        ogg_page stHeld = HeldPage();
        ogg_stream_pagein(&m_stStream, &stHeld);
        m_bEndOfStream = ogg_page_eos(&stHeld) != 0;
        m_bHeld = false;
    }
    if (m_bHeld) {
        // The held page's packets only lap into the next page's: what they
        // give ends at its granule, where the next page's frames begin.
        ogg_stream_reset(&m_stStream);
        vorbis_synthesis_restart(&m_stDsp);
        ogg_page stHeld = HeldPage();
        ogg_stream_pagein(&m_stStream, &stHeld);
        m_bEndOfStream = ogg_page_eos(&stHeld) != 0;
        // Each packet out of the page takes one of its segments at least.
        // The library takes a block only once the frames of the one before
        // are read: they are dropped packet by packet. Left unread, every
        // packet after the second would be refused, the page's granule
        // never seen, the next page lapped onto a block of the page's start
        // and its frames trimmed against a count begun there.
        float** ppfPcm = nullptr;
        int iAvailable;
        for (u32 ulPackets = 0; ulPackets <= 255; ++ulPackets) {
            const int iPacket = ogg_stream_packetout(&m_stStream, &m_stPacket);
            if (iPacket == 0)
                break;
            if (iPacket == 1 && vorbis_synthesis(&m_stBlock, &m_stPacket) == 0)
                vorbis_synthesis_blockin(&m_stDsp, &m_stBlock);
            while ((iAvailable = vorbis_synthesis_pcmout(&m_stDsp, &ppfPcm)) > 0)
                vorbis_synthesis_read(&m_stDsp, iAvailable);
        }
        ullAt = m_ullHeldGranule;
        m_bHeld = false;
    }
    if (pStop) {
        ogg_stream_pagein(&m_stStream, pStop);
        m_bEndOfStream = ogg_page_eos(pStop) != 0;
    }
    m_ulDrop = m_ulPosition > ullAt ? static_cast<u32>(m_ulPosition - ullAt) : 0;
}

TOggVorbis::Header TOggVorbis::Walk()
{
    const u32 ulReadBefore = m_ulBytesRead;
    for (;;) {
        const int iPage = ogg_sync_pageout(&m_stSync, &m_stPage);
        if (iPage == 1) {
            const s64 llGranule = ogg_page_granulepos(&m_stPage);
            // A file joined after another counts its granules from 0 again:
            // its frames follow all of the files before it.
            if (ogg_page_bos(&m_stPage) && m_llFileLast >= 0) {
                m_ullBase += u64(m_llFileLast);
                m_llFileLast = -1;
            }
            // A page whose last packet ends at the frame sought or before is
            // walked over; a page past it, or of no packet's end, is decoded
            // from, after the one before it. A granule that does not rise
            // over the last one held says nothing of where its frames are:
            // decoding goes on from the last page that did, and the frames
            // up to the one sought are counted as they come.
            const bool bRises = llGranule >= 0 && llGranule > m_llFileLast;
            if (bRises && m_ullBase + u64(llGranule) <= m_ulPosition && HoldPage(m_stPage)) {
                m_llFileLast = llGranule;
                ++m_ulWalked;
                continue;
            }
            DecodeFrom(&m_stPage);
            return Header::Ready;
        }
        if (iPage < 0)
            continue;
        if (m_ulEndOfInput != 0) {
            DecodeFrom(nullptr);
            return Header::Ready;
        }
        if (m_ulBytesRead - ulReadBefore >= kSeekBytesPerPull)
            return Header::NotReady;
        u32 ulGot = 0;
        const s32 lAnswer = ReadMore(&ulGot);
        if (lAnswer == SND_C_lToolNotReady)
            return Header::NotReady;
        const bool bKnown = lAnswer == SND_C_lToolData || lAnswer == SND_C_lToolEnd || lAnswer == SND_C_lToolEndNear;
        m_ulOddAnswers = bKnown || ulGot > 0 ? 0 : m_ulOddAnswers + 1;
        // An input that keeps giving nothing it can mean: what was walked
        // over is where the data ends.
        if (m_ulOddAnswers >= kOddAnswersInARow) {
            m_ulOddAnswers = 0;
            m_ulEndOfInput = 1;
        }
    }
}

void TOggVorbis::EndCut(u32 ulAt)
{
    const u32 ulId = GetDataId();
    if (SND_fn_bFirstReport(SND_C_ulReportCutData, ulId)) {
        char szText[160];
        std::snprintf(szText, sizeof szText,
                      "The OggVorbis data 0x%x ends before its last page: its voices end at its frame %u.", ulId,
                      ulAt);
        SND_fn_vDisplayError(13, szText);
    }
    m_oEarlyEnd.Start(m_stFormat.m_ulFrequency);
}

s32 TOggVorbis::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    *pulProduced = 0;
    if (m_ulEndOfInput == 2 && !m_oEarlyEnd.Falling())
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
    if (m_bWalking && Walk() == Header::NotReady)
        return SND_C_lToolNotReady;
    const u32 ulReadBefore = m_ulBytesRead;
    s16* psOut = static_cast<s16*>(pBuffer->m_pSamples);
    const u32 ulWanted = pBuffer->m_ulFrameCount;
    u32 ulFrames = 0;
    for (;;) {
        if (m_ulEndOfInput == 2) {
            ulFrames = m_oEarlyEnd.Fall(psOut, ulFrames, ulWanted, m_stFormat.m_ulChannels);
            if (m_oEarlyEnd.Falling()) {
                lResult = SND_C_lToolData;
                break;
            }
            m_ulState = SND_C_ulToolFinishedState;
            lResult = SND_C_lToolEnd;
            break;
        }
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
            m_bEndOfStream = ogg_page_eos(&m_stPage) != 0;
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
            // The frames decoded so far are all the data has: a last page
            // cut off, or never written, leaves the wave where it stopped.
            if (!m_bEndOfStream)
                EndCut(m_ulPosition + ulFrames);
            continue;
        }
        // Frames still to drop before the one sought: no frame is given in
        // this pull yet, and the rest is decoded at the next.
        if (m_ulDrop && m_ulBytesRead - ulReadBefore >= kSeekBytesPerPull) {
            lResult = SND_C_lToolNotReady;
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
