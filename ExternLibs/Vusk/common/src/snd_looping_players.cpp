#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_looping_players.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_decoders.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "trov/core/trov_cell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// A streamed lap's file is opened again only when the lap before it is all
// buffered, and a pull that reaches a lap whose bytes have not come is heard
// as silence whole: a lap this short is not left to the disk.
constexpr u32 kStreamedLapsHeldPerSecond = 2;
// What one voice may hold of a streamed loop part in memory.
constexpr u32 kMostHeldLoopBytes = 1u << 20;
// Reads of a held loop part's stream made in one lap's end: each gives up
// to a stream chunk, so this covers the most a voice holds.
constexpr u32 kMostHeldReads = kMostHeldLoopBytes / SND_C_ulDefaultStreamChunk + 2;
// The silence a short streamed loop waits in for its bytes, asked again at
// each end of it (frames).
constexpr u32 kHeldLoopWaitFrames = 256;

}  // namespace

bool CLoopingStreamPlayer::IsShortStreamedLap(const SND_tdstStreamDesc& stWhole, u32 ulLoopBytes, u64 ullPcmRate)
{
    // The stream's rate is its bytes a second; a description without one
    // is taken at the PCM rate of its frames. No data format reads faster
    // than its decoded frames: a rate declared above that is none the data
    // can mean, and would have a voice hold a loop part of many seconds.
    const u64 ullRate = stWhole.m_ulRate ? std::min<u64>(stWhole.m_ulRate, ullPcmRate) : ullPcmRate;
    return ulLoopBytes && u64(ulLoopBytes) * kStreamedLapsHeldPerSecond < ullRate && ulLoopBytes <= kMostHeldLoopBytes;
}

u32 CLoopingStreamPlayer::HeldFrameRate(u32 ulFrequency, u32 ulOutputRate)
{
    // A rate no voice can play means nothing of how long its frames last:
    // one lifted to the word's top would have a loop of a MiB held as a lap
    // of a blink.
    if (ulFrequency < SND_C_ulMinSampleFrequency || ulFrequency > SND_C_ulMaxSampleFrequency)
        return std::clamp(ulOutputRate, SND_C_ulMinSampleFrequency, SND_C_ulMaxSampleFrequency);
    return ulFrequency;
}

u64 CLoopingStreamPlayer::DecodedByteRate(u32 ulFrequency, u32 ulChannels, u32 ulOutputRate)
{
    return u64(HeldFrameRate(ulFrequency, ulOutputRate)) * 2 * std::clamp<u32>(ulChannels, 1, 2);
}

bool CLoopingStreamPlayer::HoldStreamedLoop(const _tdstBlockResourceMem* pRes, const SND_tdstStreamDesc& stWhole,
                                            u32 ulAttack)
{
    const u32 ulLoopBytes = m_stLoop.m_ulSize;
    SND_tdstStreamDesc stHeld = m_stLoop;
    stHeld.m_ulStreamed = 0;
    stHeld.m_ulMemoryObject = SND_fn_ulRegisterBlankSoundData(ulLoopBytes, &m_pHeldBytes);
    if (!stHeld.m_ulMemoryObject)
        return false;
    m_hLoopData.SetId(stHeld.m_ulMemoryObject);
    m_stHeldLoop = stHeld;
    m_ulHeldLapBytes = ulLoopBytes;
    // What it becomes once all in memory is made now: the mixer that finds
    // its bytes come cannot make objects.
    const u32 ulFormat = SND_fn_ulResourceWord(pRes, SND_C_ulSampleDataFormatOffset);
    const u32 ulFrameBytes = 2 * SND_fn_ulResourceWord(pRes, SND_C_ulSampleChannelsOffset);
    m_ulReadyRoom = ReadyLoopRoom(ulFormat, ulFrameBytes, ulLoopBytes);
    if (m_ulReadyRoom) {
        const u32 ulReady = SND_fn_ulRegisterBlankSoundData(m_ulReadyRoom, &m_pReadyBytes);
        if (!ulReady)
            return false;
        m_hReadyData.SetId(ulReady);
    }
    // A memory part that holds the whole sample has the loop's bytes
    // already; else they are read from the file once (StartHeldLoopRead),
    // beside the voice's own stream, and the laps after they have all come
    // are played from memory.
    u32 ulPart = 0;
    const u8* pPart = stWhole.m_ulMemoryObject ? SND_fn_pGetAtomicData(stWhole.m_ulMemoryPartObject, &ulPart) : nullptr;
    if (pPart && stWhole.m_ulMemoryPartSize >= stWhole.m_ulSize && ulPart >= stWhole.m_ulSize) {
        std::memcpy(m_pHeldBytes, pPart + ulAttack, ulLoopBytes);
        m_ulHeldRead = ulLoopBytes;
        UseHeldLoop(pRes);
    }
    return true;
}

void CLoopingStreamPlayer::UseHeldLoop(const _tdstBlockResourceMem* pRes)
{
    m_stLoop = m_stHeldLoop;
    if (m_ulReadyRoom && pRes)
        ReadyLoop(pRes, m_stHeldLoop, 0, m_hReadyData.GetId(), m_pReadyBytes, m_ulReadyRoom);
    // Come after the voice started, the voice ends with its attack.
    if (m_bLoopOfNoFrame)
        SayLoopOfNoFrame(pRes, m_ulHeldLapBytes);
    if (m_ulDecodedLoop && m_pSub)
        m_pSub->SetDecodedData(m_stLoop.m_ulMemoryObject);
}

void CLoopingStreamPlayer::StartHeldLoopRead(u32 ulEditorId)
{
    // After the voice's own stream: a stream short of the project's limit
    // goes to what is heard first.
    if (SND_fn_lCreateFileStream(&m_pLoopReader, m_stLoop, SNDObjectHandle()) != 0) {
        m_pLoopReader = nullptr;
        SayLoopNotHeld(ulEditorId);
    }
}

void CLoopingStreamPlayer::SayLoopNotHeld(u32 ulEditorId)
{
    // Every voice of the sample meets it: said for the sample, once.
    if (!SND_fn_bFirstReport(SND_C_ulReportLoopNotHeld, ulEditorId))
        return;
    char szText[224];
    std::snprintf(szText, sizeof szText,
                  "The sample 0x%08x loops a streamed part of %u bytes, too short for its file to be read again at "
                  "every lap, and its bytes could not be read into memory: its laps may be heard with holes.",
                  ulEditorId, m_ulHeldLapBytes);
    SND_fn_vDisplayErrorEx(30, szText, SND_C_ulErrorLevelError);
}

void CLoopingStreamPlayer::SayLoopOfNoFrame(const _tdstBlockResourceMem* pRes, u32 ulLoopBytes)
{
    // Every voice of the sample meets it: said for the sample, once.
    if (!pRes || !SND_fn_bFirstReport(SND_C_ulReportLoopOfNoFrame, pRes->m_ulEditorId))
        return;
    char szText[192];
    std::snprintf(szText, sizeof szText,
                  "The sample 0x%08x loops a compressed part of %u bytes that decodes to no frame: it is not played.",
                  pRes->m_ulEditorId, ulLoopBytes);
    SND_fn_vDisplayErrorEx(30, szText, SND_C_ulErrorLevelError);
}

void CLoopingStreamPlayer::ReadHeldLoop()
{
    if (!m_pLoopReader)
        return;
    s32 lCode = SND_C_lToolData;
    for (u32 i = 0; i < kMostHeldReads && m_ulHeldRead < m_ulHeldLapBytes; ++i) {
        const u32 ulLeft = m_ulHeldLapBytes - m_ulHeldRead;
        SToolReadRequest stRead = {ulLeft < SND_C_ulDefaultStreamChunk ? ulLeft : SND_C_ulDefaultStreamChunk,
                                   m_pHeldBytes + m_ulHeldRead};
        u32 ulGot = 0;
        lCode = m_pLoopReader->Read(&stRead, &ulGot, nullptr, 0);
        m_ulHeldRead += ulGot < stRead.m_ulSize ? ulGot : stRead.m_ulSize;
        if (lCode == SND_C_lToolNotReady)
            return;
        if (lCode != SND_C_lToolData && lCode != SND_C_lToolEndNear)
            break;
    }
    if (m_ulHeldRead < m_ulHeldLapBytes && (lCode == SND_C_lToolData || lCode == SND_C_lToolEndNear))
        return;
    CStreamSource* pReader = m_pLoopReader;
    m_pLoopReader = nullptr;
    SND_fn_vDestroyTool(&pReader);
    if (m_ulHeldRead < m_ulHeldLapBytes) {
        const auto* pRes = static_cast<const _tdstBlockResourceMem*>(m_hResource.GetObject());
        SayLoopNotHeld(pRes ? pRes->m_ulEditorId : 0);
        return;
    }
    UseHeldLoop(static_cast<const _tdstBlockResourceMem*>(m_hResource.GetObject()));
}

CLoopingStreamPlayer::~CLoopingStreamPlayer()
{
    CPlayer* pSub = m_pSub;
    m_pSub = nullptr;
    SND_fn_vDestroyPlayer(&pSub);
    SND_fn_vDestroyTool(&m_pSegment);
    SND_fn_vDestroyTool(&m_pLoopReader);
}

bool CLoopingStreamPlayer::IsMultitrack() const
{
    const auto* pRes = static_cast<const _tdstBlockResourceMem*>(m_hResource.GetObject());
    return pRes && pRes->m_ulType == SND_C_ulResourceMultitrack;
}

u32 CLoopingStreamPlayer::ReadyLoopRoom(u32 ulFormat, u32 ulFrameBytes, u32 ulLoopBytes)
{
    if (!ulFrameBytes)
        return 0;
    if (ulFormat == SND_C_ulFormatPcm) {
        const u32 ulWhole = ulLoopBytes - ulLoopBytes % ulFrameBytes;
        if (!ulWhole || ulWhole >= SND_C_ulLeastLoopPartFrames * ulFrameBytes)
            return 0;
        return ulWhole * ((SND_C_ulLeastLoopPartFrames * ulFrameBytes + ulWhole - 1) / ulWhole);
    }
    // Compressed, fewer frames than the least loop part take fewer bytes
    // than their PCM, give or take the format's headers: a part past that is
    // not decoded. Whole laps of fewer frames than the least part stay
    // under twice it.
    constexpr u32 kHeaderBytes = 16384;
    if ((ulFrameBytes != 2 && ulFrameBytes != 4) ||
        ulLoopBytes >= SND_C_ulLeastLoopPartFrames * ulFrameBytes + kHeaderBytes)
        return 0;
    return (2 * SND_C_ulLeastLoopPartFrames - 1) * ulFrameBytes;
}

u32 CLoopingStreamPlayer::DecodeTinyLoop(const _tdstBlockResourceMem* pRes, const SND_tdstStreamDesc& stBytes,
                                         u32 ulAttack, u32 ulFrameBytes, u8* pFrames, bool* pbNoFrame)
{
    *pbNoFrame = false;
    const u32 ulFrequency = SND_fn_ulResourceWord(pRes, SND_C_ulSampleFrequencyOffset);
    const SToolFormat stSource = {SND_C_ulSamplePcm16, ulFrameBytes / 2, ulFrequency};
    const SNDObjectHandle hData(SND_fn_ulLocationDataEntry(stBytes));
    // One frame more than a tiny part can hold tells a long one.
    const u32 ulRoom = SND_C_ulLeastLoopPartFrames + 1;
    CStreamSource* pSource = nullptr;
    CDecoderTool* pDecoder = nullptr;
    u32 ulFrames = 0;
    bool bEnded = false;
    if (SND_fn_lCreateMemorySource(&pSource, stBytes, hData) == 0 &&
        SND_fn_pCreateDecoderTool(&pDecoder, stSource, SND_fn_ulResourceWord(pRes, SND_C_ulSampleDataFormatOffset),
                                  hData) == 0 &&
        pDecoder->Connect(pSource) >= 0) {
        // The bytes may be a voice's own copy of the sample's.
        pDecoder->SetDataId(SND_fn_ulResourceDataId(pRes));
        // The decoder reads the loop part from its first byte, as each lap's does.
        static_cast<SMemorySource*>(pSource)->SetBytePosition(ulAttack);
        // Each pull gives a frame or more until the end; a decoder that keeps
        // giving nothing is not waited for.
        for (u32 ulIdle = 0; ulFrames < ulRoom && !bEnded && ulIdle < 64;) {
            SToolBuffer stPull = {ulRoom - ulFrames, pFrames + ulFrames * ulFrameBytes};
            u32 ulGot = 0;
            const s32 lCode = pDecoder->Process(&stPull, &ulGot, nullptr);
            ulGot = ulGot < stPull.m_ulFrameCount ? ulGot : stPull.m_ulFrameCount;
            if (stPull.m_pSamples != pFrames + ulFrames * ulFrameBytes && ulGot)
                std::memmove(pFrames + ulFrames * ulFrameBytes, stPull.m_pSamples, ulGot * ulFrameBytes);
            ulFrames += ulGot;
            ulIdle = ulGot ? 0 : ulIdle + 1;
            if (lCode == SND_C_lToolEnd || lCode == SND_C_lToolFinished)
                bEnded = true;
            else if (lCode != SND_C_lToolData && lCode != SND_C_lToolEndNear)
                break;
        }
    }
    const bool bMade = pSource && pDecoder;
    // Decoded to its end or refused, it gives no frame at any lap either.
    *pbNoFrame = bMade && !ulFrames;
    if (pDecoder && pDecoder->m_pfnRelease)
        pDecoder->m_pfnRelease(&pDecoder);
    if (pSource && pSource->m_pfnRelease)
        pSource->m_pfnRelease(&pSource);
    // A part that decodes to as much as a long loop, or that no decoder
    // could be made for here, plays as it is.
    return bMade && bEnded && ulFrames < SND_C_ulLeastLoopPartFrames ? ulFrames : 0;
}

u32 CLoopingStreamPlayer::ReadyLoop(const _tdstBlockResourceMem* pRes, const SND_tdstStreamDesc& stBytes, u32 ulAttack,
                                    u32 ulEntry, u8* pOut, u32 ulRoom)
{
    u32 ulHeld = 0;
    const u8* pData = SND_fn_pGetAtomicData(stBytes.m_ulMemoryObject, &ulHeld);
    const u32 ulFrameBytes = 2 * SND_fn_ulResourceWord(pRes, SND_C_ulSampleChannelsOffset);
    const u32 ulFrequency = SND_fn_ulResourceWord(pRes, SND_C_ulSampleFrequencyOffset);
    const u32 ulFormat = SND_fn_ulResourceWord(pRes, SND_C_ulSampleDataFormatOffset);
    const bool bPcm = ulFormat == SND_C_ulFormatPcm;
    // The room was made for these bytes as the resource now describes them.
    if (!pData || !pOut || !ulEntry || ulHeld < stBytes.m_ulSize || ulAttack >= stBytes.m_ulSize ||
        !ulRoom || ulRoom != ReadyLoopRoom(ulFormat, ulFrameBytes, stBytes.m_ulSize - ulAttack))
        return 0;
    const u32 ulLoopBytes = stBytes.m_ulSize - ulAttack;
    // Bytes past the last whole frame are never heard (the decoder passes
    // whole frames only): a lap is the whole frames; a compressed lap
    // reopens a decoder too, so it is decoded once and played as PCM.
    u32 ulLapBytes = ulLoopBytes - ulLoopBytes % ulFrameBytes;
    if (bPcm)
        std::memcpy(pOut, pData + ulAttack, ulLapBytes);
    else
        ulLapBytes = DecodeTinyLoop(pRes, stBytes, ulAttack, ulFrameBytes, pOut, &m_bLoopOfNoFrame) * ulFrameBytes;
    if (!ulLapBytes)
        return 0;
    // Each lap is a reopen of the sub-player: whole laps to the least loop
    // part, in one part.
    const u32 ulLaps = (SND_C_ulLeastLoopPartFrames * ulFrameBytes + ulLapBytes - 1) / ulLapBytes;
    if (u64(ulLapBytes) * ulLaps > ulRoom)
        return 0;
    for (u32 i = 1; i < ulLaps; ++i)
        std::memcpy(pOut + i * ulLapBytes, pOut, ulLapBytes);
    m_stLoop.m_ulStreamed = 0;
    m_stLoop.m_ulMemoryObject = ulEntry;
    m_stLoop.m_ulSize = ulLapBytes * ulLaps;
    // At the rate its bytes are read at: a lap of a rate no voice plays
    // lasts what its frames do at the output's rate, never a blink.
    m_fLapSeconds = static_cast<f32>(ulLapBytes / ulFrameBytes) /
                    static_cast<f32>(HeldFrameRate(ulFrequency, m_stFormat.m_ulFrequency));
    if (!bPcm) {
        // Counted in 64 bits from a rate a voice plays: no frequency wraps it.
        m_stLoop.m_ulRate =
            static_cast<u32>(DecodedByteRate(ulFrequency, ulFrameBytes / 2, m_stFormat.m_ulFrequency));
        m_ulDecodedLoop = 1;
    }
    return m_stLoop.m_ulSize;
}

bool CLoopingStreamPlayer::Init(const SND_st_PlayerRequest* pRequest)
{
    m_hResource = SNDObjectHandle(pRequest->m_ulResource);
    const auto* pRes = static_cast<const _tdstBlockResourceMem*>(m_hResource.GetObject());
    if (!pRes || !SetFormat(pRequest->m_pFormats[0]))
        return false;
    std::memcpy(&m_stParams, &pRequest->m_pParams[0], sizeof m_stParams);
    // The whole part first and the loop part after it; a resource without a
    // loop part loops whole.
    SND_tdstStreamDesc stWhole;
    SND_fn_vGetResourceLocation(pRes, &stWhole);
    m_stFirst = m_stLoop = stWhole;
    if (pRes->m_ulType == SND_C_ulResourceSample) {
        const u32 ulAttack = SND_fn_ulResourceWord(pRes, SND_C_ulSampleAttackSizeOffset);
        const u32 ulFrequency = SND_fn_ulResourceWord(pRes, SND_C_ulSampleFrequencyOffset);
        const u32 ulFrameBytes = 2 * SND_fn_ulResourceWord(pRes, SND_C_ulSampleChannelsOffset);
        // A loop part of no bytes would be asked again and again for nothing
        // on every pull (load refuses it; data changed since is refused here).
        // Every voice started meets it: said once for the sample.
        if (ulAttack >= stWhole.m_ulSize) {
            if (!SND_fn_bFirstReport(SND_C_ulReportEmptyLoopPart, pRes->m_ulEditorId))
                return false;
            char szText[160];
            std::snprintf(szText, sizeof szText,
                          "The sample 0x%08x loops a part of no bytes (an attack of %u of its %u bytes): it is not "
                          "played.",
                          pRes->m_ulEditorId, ulAttack, stWhole.m_ulSize);
            SND_fn_vDisplayErrorEx(30, szText, SND_C_ulErrorLevelError);
            return false;
        }
        if (ulFrequency)
            m_fLoopStart = static_cast<f32>(SND_fn_ulResourceWord(pRes, SND_C_ulSampleLoopStartOffset)) /
                           static_cast<f32>(ulFrequency);
        m_stFirst.m_ulSize = ulAttack;
        m_stLoop.m_ulSize = stWhole.m_ulSize - ulAttack;
        const u32 ulFormat = SND_fn_ulResourceWord(pRes, SND_C_ulSampleDataFormatOffset);
        const u32 ulLoopBytes = m_stLoop.m_ulSize;
        // Streamed or in memory, a PCM loop part of no whole frame would end
        // each lap with nothing heard.
        if (ulFormat == SND_C_ulFormatPcm && ulFrameBytes && ulLoopBytes < ulFrameBytes) {
            if (!SND_fn_bFirstReport(SND_C_ulReportEmptyLoopPart, pRes->m_ulEditorId))
                return false;
            char szText[192];
            std::snprintf(szText, sizeof szText,
                          "The sample 0x%08x loops a part of %u bytes after an attack of %u, less than one of its "
                          "frames of %u bytes: it is not played.",
                          pRes->m_ulEditorId, ulLoopBytes, ulAttack, ulFrameBytes);
            SND_fn_vDisplayErrorEx(30, szText, SND_C_ulErrorLevelError);
            return false;
        }
        if (stWhole.m_ulStreamed) {
            m_stLoop.m_ulFileOffset += ulAttack;
            // The memory part holds the start of the attack only.
            m_stLoop.m_ulMemoryObject = m_stLoop.m_ulMemoryPartObject = m_stLoop.m_ulMemoryPartSize = 0;
            if (IsShortStreamedLap(stWhole, ulLoopBytes,
                                   DecodedByteRate(ulFrequency, ulFrameBytes / 2, m_stFormat.m_ulFrequency)) &&
                !HoldStreamedLoop(pRes, stWhole, ulAttack))
                return false;
            if (m_bLoopOfNoFrame)
                return false;
        } else {
            u32 ulHeld = 0;
            const u8* pData = SND_fn_pGetAtomicData(stWhole.m_ulMemoryObject, &ulHeld);
            if (!pData || ulHeld < stWhole.m_ulSize)
                return false;
            // A tiny loop part is made ready to lap in memory as a streamed
            // one is once its bytes have come.
            u32 ulEntry = 0;
            if (const u32 ulRoom = ReadyLoopRoom(ulFormat, ulFrameBytes, ulLoopBytes)) {
                u8* pReady = nullptr;
                SNDObjectHandle hReady;
                hReady.SetId(SND_fn_ulRegisterBlankSoundData(ulRoom, &pReady));
                if (hReady.IsEmpty())
                    return false;
                if (ReadyLoop(pRes, stWhole, ulAttack, hReady.GetId(), pReady, ulRoom)) {
                    ulEntry = hReady.GetId();
                    hReady.SetId(0);
                }
            }
            if (m_bLoopOfNoFrame) {
                SayLoopOfNoFrame(pRes, ulLoopBytes);
                return false;
            }
            if (!ulEntry && ulAttack) {
                // The loop part's bytes become an object of their own, held
                // while the player lives.
                ulEntry = SND_fn_ulRegisterMemoryObject(const_cast<u8*>(pData + ulAttack), SND_C_ulLoopDataKind);
                if (!ulEntry)
                    return false;
            }
            if (ulEntry) {
                m_hLoopData.SetId(ulEntry);
                m_stLoop.m_ulMemoryObject = ulEntry;
            }
        }
    }
    if (SND_fn_lCreateSegmentTool(&m_pSegment, m_stFormat, false) != 0) {
        m_pSegment = nullptr;
        return false;
    }
    m_pSegment->SetEndNearCallback(&OnEndNear, this);
    m_pSegment->SetPartEndCallback(&OnPartEnd, this);
    m_pSegment->SetOwner(pRes->m_ulType, pRes->m_ulEditorId);
    CPlayer* pSub = nullptr;
    if (SND_fn_lCreateStreamPlayer(&pSub, pRequest) != 0 || !pSub)
        return false;
    m_pSub = static_cast<CStreamPlayer*>(pSub);
    m_pSub->SetLoopSeams(true);
    if (m_ulDecodedLoop)
        m_pSub->SetDecodedData(m_stLoop.m_ulMemoryObject);
    if (pRes->m_ulType == SND_C_ulResourceSample &&
        !m_pSub->Reopen(m_stFirst.m_ulSize ? m_stFirst : m_stLoop, SNDObjectHandle()))
        return false;
    if (m_pHeldBytes && m_ulHeldRead < m_ulHeldLapBytes)
        StartHeldLoopRead(pRes->m_ulEditorId);
    m_lLink = m_pSegment->Connect(m_pSub->GetOutput(0));
    return m_lLink >= 0;
}

void CLoopingStreamPlayer::OnEndNear(void* pThis)
{
    auto* pPlayer = static_cast<CLoopingStreamPlayer*>(pThis);
    if (pPlayer->m_ulRepositioned || !pPlayer->m_pSub)
        return;
    pPlayer->m_ulRepositioned = 1;
    ++pPlayer->m_ulRepositions;
    // Only here, so that the lap this moves to and the one its end reopens
    // are the same.
    pPlayer->ReadHeldLoop();
    if (pPlayer->m_bLoopOfNoFrame)
        return;
    pPlayer->m_pSub->Reposition(pPlayer->m_stLoop, SNDObjectHandle());
}

void CLoopingStreamPlayer::OnPartEnd(void* pThis)
{
    auto* pPlayer = static_cast<CLoopingStreamPlayer*>(pThis);
    CSegmentTool* pSegment = pPlayer->m_pSegment;
    pSegment->Disconnect(pPlayer->m_lLink);
    pPlayer->m_lLink = -1;
    ++pPlayer->m_ulPartEnds;
    if (pPlayer->m_pLoopReader) {
        pPlayer->ReadHeldLoop();
        // A short lap read from the file would come too late to be heard,
        // and its read would hold up the one that brings the loop into
        // memory: until that is done, silence.
        if (pPlayer->m_pLoopReader) {
            pSegment->HoldSilence(kHeldLoopWaitFrames);
            return;
        }
        if (!pPlayer->m_stLoop.m_ulStreamed && pPlayer->m_pSub && !pPlayer->m_bLoopOfNoFrame)
            pPlayer->m_pSub->Reposition(pPlayer->m_stLoop, SNDObjectHandle());
    }
    if (pPlayer->m_bLoopOfNoFrame)
        return;
    if (!pPlayer->m_pSub || !pPlayer->m_pSub->Reopen(pPlayer->m_stLoop, SNDObjectHandle()))
        return;
    pPlayer->m_lLink = pSegment->Connect(pPlayer->m_pSub->GetOutput(0));
    pPlayer->m_ulRepositioned = 0;
    pPlayer->m_ulLooping = 1;
}

void CLoopingStreamPlayer::Pause()
{
    m_pSegment->Pause();
    if (m_pSub)
        m_pSub->Pause();
}

void CLoopingStreamPlayer::Resume()
{
    if (m_pSub)
        m_pSub->Resume();
    m_pSegment->Resume();
}

void CLoopingStreamPlayer::SeekTime(SndReal rTime)
{
    if (!m_pSub)
        return;
    if (!m_ulLooping) {
        m_pSub->SeekTime(rTime);
        return;
    }
    // The sub-player plays the loop part: a time before the loop start lands
    // at the loop start, a time of the sound still.
    const SndReal rLoopStart = SND_fn_rConvertFloatTimeToRealTime(m_fLoopStart);
    m_pSub->SeekTime(rTime > rLoopStart ? rTime - rLoopStart : 0);
}

f32 CLoopingStreamPlayer::GetTime()
{
    f32 fTime = m_pSub ? m_pSub->GetTime() : -1.0f;
    // A sample that loops whole plays its loop part from the start.
    if ((!m_ulLooping && m_stFirst.m_ulSize) || fTime == -1.0f || fTime == -2.0f)
        return fTime;
    // Within the loop part, whichever of its repeated laps is playing.
    if (m_fLapSeconds > 0.0f)
        fTime = std::fmod(fTime, m_fLapSeconds);
    return fTime + m_fLoopStart;
}

void CLoopingStreamPlayer::GetGains(SndReal* prLeft, SndReal* prRight, u32 ulTrack)
{
    *prLeft = *prRight = SND_C_rOne;
    if (m_pSub)
        m_pSub->GetGains(prLeft, prRight, ulTrack);
}

void CLoopingStreamPlayer::SetSoundParam(const _SoundParam* pParams, u32 ulTrack)
{
    if (!pParams)
        return;
    std::memcpy(&m_stParams, pParams, sizeof m_stParams);
    const auto* pRes = static_cast<const _tdstBlockResourceMem*>(m_hResource.GetObject());
    if (m_stFirst.m_ulStreamed && m_stParams.m_rPitch > SND_C_rOne) {
        // The pitch comes with every update: said once for the resource.
        const u32 ulId = pRes ? pRes->m_ulEditorId : 0;
        if (SND_fn_bFirstReport(SND_C_ulReportStreamPitch, ulId)) {
            char szText[160];
            std::snprintf(szText, sizeof szText,
                          "Pitch factor cannot be greater than 1.0 for streamed resources 0x%x.\nPitch ratio will be "
                          "clamp to 1.0)",
                          ulId);
            SND_fn_vDisplayErrorEx(29, szText, SND_C_ulErrorLevelError);
        }
        m_stParams.m_rPitch = SND_C_rOne;
    }
    if (m_pSub)
        m_pSub->SetSoundParam(&m_stParams, ulTrack);
}

void CLoopingStreamPlayer::SetEffectParams(const SND_st_EffectChainDescription* pChain, u32 ulTrack)
{
    if (m_pSub)
        m_pSub->SetEffectParams(pChain, ulTrack);
}

void CLoopingStreamPlayer::SetOcclusion(const SND_st_OcclusionInput* pOcclusion)
{
    if (m_pSub)
        m_pSub->SetOcclusion(pOcclusion);
}

void CLoopingStreamPlayer::FadeTrackSource(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack,
                                           u32 ulChannelId)
{
    if (m_pSub && IsMultitrack())
        m_pSub->FadeTrackSource(rTarget, rDuration, ulCurve, ulTrack, ulChannelId);
}

void CLoopingStreamPlayer::FadeTrackOutput(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack,
                                           u32 ulChannelId)
{
    if (m_pSub && IsMultitrack())
        m_pSub->FadeTrackOutput(rTarget, rDuration, ulCurve, ulTrack, ulChannelId);
}

s32 SND_fn_lCreateLoopingStreamPlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest)
{
    return SND_fn_lMakePlayer<CLoopingStreamPlayer>(ppPlayer, pRequest, pRequest ? pRequest->m_ulResource : 0);
}

// ---- a multitrack of placed tracks ----

CLoopingMultitrackPlayer::~CLoopingMultitrackPlayer()
{
    CPlayer* pSub = m_pSub;
    m_pSub = nullptr;
    SND_fn_vDestroyPlayer(&pSub);
    if (m_pTracks) {
        for (u32 i = 0; i < m_ulNbOutputs; ++i)
            SND_fn_vDestroyTool(&m_pTracks[i].m_pSegment);
        SND_fn_vFree(m_pTracks);
    }
}

bool CLoopingMultitrackPlayer::Init(const SND_st_PlayerRequest* pRequest)
{
    m_hResource = SNDObjectHandle(pRequest->m_ulResource);
    const auto* pRes = static_cast<const _tdstBlockResourceMem*>(m_hResource.GetObject());
    if (!SND_fn_bHasPlacedTracks(pRes))
        return false;
    // Said here, once for the multitrack; a refusal its placed tracks' player
    // said already is not said again.
    auto refuse = [pRes](u32 ulError, const char* szCause) {
        SND_fn_vSayMultitrackRefused(pRes->m_ulEditorId, ulError, szCause);
        return false;
    };
    if (m_ulNbOutputs < 2 || pRequest->m_ulTrackCount != m_ulNbOutputs || !SetFormat(pRequest->m_pFormats[0]))
        return refuse(30, "its placed tracks do not match the voice's tracks or format");
    m_pTracks = static_cast<Track*>(SND_fn_pAlloc(m_ulNbOutputs * sizeof(Track), alignof(Track)));
    if (!m_pTracks)
        return refuse(10, "no memory for its tracks");
    for (u32 i = 0; i < m_ulNbOutputs; ++i)
        m_pTracks[i] = {nullptr, -1, 0, 0, 0, this, i};
    CPlayer* pSub = nullptr;
    if (SND_fn_lCreateMultitrack3DPlayer(&pSub, pRequest) != 0 || !pSub)
        return refuse(10, "the player of its placed tracks could not be made");
    m_pSub = static_cast<CMultitrack3DPlayer*>(pSub);
    m_pSub->SetLoopSeams(true);
    if (!m_pSub->PrepareTrackSilences())
        return refuse(10, "no memory for the silences that keep its tracks' laps together");
    for (u32 i = 0; i < m_ulNbOutputs; ++i) {
        Track& rTrack = m_pTracks[i];
        if (SND_fn_lCreateSegmentTool(&rTrack.m_pSegment, pRequest->m_pFormats[i], false) != 0) {
            rTrack.m_pSegment = nullptr;
            return refuse(10, "a track's lap segment could not be made");
        }
        rTrack.m_pSegment->SetEndNearCallback(&OnEndNear, &rTrack);
        rTrack.m_pSegment->SetPartEndCallback(&OnPartEnd, &rTrack);
        rTrack.m_pSegment->SetOwner(pRes->m_ulType, pRes->m_ulEditorId, &m_ulVoiceCut);
        rTrack.m_lLink = rTrack.m_pSegment->Connect(m_pSub->GetOutput(i));
        if (rTrack.m_lLink < 0)
            return refuse(30, "a track's lap segment could not be joined");
    }
    return true;
}

void CLoopingMultitrackPlayer::OnEndNear(void* pTrack)
{
    auto* pThis = static_cast<Track*>(pTrack);
    CLoopingMultitrackPlayer* pPlayer = pThis->m_pPlayer;
    // A held silence's near end says nothing of the data: the source may
    // still be reading this lap's bytes for the other tracks, and opening it
    // for the next lap now would take those bytes from them.
    if (pPlayer->m_ullPreparedLaps > pThis->m_ullLaps || pPlayer->m_ullUnpreparedLaps > pThis->m_ullLaps ||
        !pPlayer->m_pSub || pThis->m_ulSilent)
        return;
    if (pPlayer->m_pSub->PrepareLoop())
        pPlayer->m_ullPreparedLaps = pThis->m_ullLaps + 1;
    else
        pPlayer->m_ullUnpreparedLaps = pThis->m_ullLaps + 1;
}

u32 CLoopingMultitrackPlayer::SilenceBeforeLap(const Track& rTrack) const
{
    // The longest track in time: frames over its rate, compared crosswise.
    // A track whose length its data does not tell leaves the lap unknown:
    // every track then laps on its own, and that is said once.
    u64 ullLongFrames = 0;
    u64 ullLongRate = 1;
    for (u32 i = 0; i < m_ulNbOutputs; ++i) {
        u64 ullFrames = 0;
        u32 ulRate = 0;
        const CMultitrack3DPlayer::LapLength eLength = m_pSub->TrackLapFrames(i, &ullFrames, &ulRate);
        if (eLength == CMultitrack3DPlayer::LapLength::Unknown)
            SayLapUnknown(i);
        if (eLength != CMultitrack3DPlayer::LapLength::Known)
            return 0;
        if (static_cast<unsigned __int128>(ullFrames) * ullLongRate >
            static_cast<unsigned __int128>(ullLongFrames) * ulRate) {
            ullLongFrames = ullFrames;
            ullLongRate = ulRate;
        }
    }
    u64 ullFrames = 0;
    u32 ulRate = 0;
    m_pSub->TrackLapFrames(rTrack.m_ulIndex, &ullFrames, &ulRate);
    // A track as long as the lap goes on into its next lap at once, its
    // resampler's seam kept.
    if (static_cast<unsigned __int128>(ullFrames) * ullLongRate ==
        static_cast<unsigned __int128>(ullLongFrames) * ulRate)
        return 0;
    // The next lap starts where the laps so far end, in this track's own
    // frames from the voice's start (its resampler's input), so that no
    // lap's rounding adds up and the silence goes at the data's pace,
    // whatever the pitch does to both.
    const unsigned __int128 ullStart =
        static_cast<unsigned __int128>(rTrack.m_ullLaps) * ullLongFrames * ulRate / ullLongRate;
    const u64 ullPassed = m_pSub->TrackSourceFrames(rTrack.m_ulIndex);
    if (ullStart <= ullPassed)
        return 0;
    const unsigned __int128 ullSilence = ullStart - ullPassed;
    return ullSilence > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(ullSilence);
}

void CLoopingMultitrackPlayer::SayLapUnknown(u32 ulTrack) const
{
    const auto* pRes = static_cast<const _tdstBlockResourceMem*>(m_hResource.GetObject());
    const u32 ulId = pRes ? pRes->m_ulEditorId : 0;
    if (!SND_fn_bFirstReport(SND_C_ulReportLapLength, ulId))
        return;
    char szText[192];
    std::snprintf(szText, sizeof szText,
                  "The multitrack 0x%08x's track %u does not tell its length: its tracks' laps are not kept in step.",
                  ulId, ulTrack);
    SND_fn_vDisplayErrorEx(30, szText, SND_C_ulErrorLevelError);
}

void CLoopingMultitrackPlayer::StartTrackLap(Track& rTrack)
{
    rTrack.m_ulSilent = 0;
    if (m_pSub->RestartTrack(rTrack.m_ulIndex)) {
        rTrack.m_lLink = rTrack.m_pSegment->Connect(m_pSub->GetOutput(rTrack.m_ulIndex));
        rTrack.m_ulSwitched = 1;
    }
}

void CLoopingMultitrackPlayer::EndForLap(Track& rTrack)
{
    // The track that ended lets its finished part go, or the pull it ended
    // in would take that part's end again; the others fade out from where
    // they are, and the voice ends with them. Why the lap could not start
    // (a stream refused or its file gone, no memory, the data's start
    // unread) was said where it was met, naming the multitrack's data.
    if (rTrack.m_lLink >= 0)
        rTrack.m_pSegment->Disconnect(rTrack.m_lLink);
    rTrack.m_lLink = -1;
    m_ulVoiceCut = 1;
}

void CLoopingMultitrackPlayer::OnPartEnd(void* pTrack)
{
    auto* pThis = static_cast<Track*>(pTrack);
    CLoopingMultitrackPlayer* pPlayer = pThis->m_pPlayer;
    if (!pPlayer->m_pSub)
        return;
    if (pThis->m_ulSilent) {
        pPlayer->StartTrackLap(*pThis);
        return;
    }
    if (pPlayer->m_ullRestartedLaps <= pThis->m_ullLaps) {
        if (pPlayer->m_ullPreparedLaps <= pThis->m_ullLaps) {
            if (pPlayer->m_ullUnpreparedLaps > pThis->m_ullLaps || !pPlayer->m_pSub->PrepareLoop())
                return pPlayer->EndForLap(*pThis);
            pPlayer->m_ullPreparedLaps = pThis->m_ullLaps + 1;
        }
        if (!pPlayer->m_pSub->RestartSource())
            return pPlayer->EndForLap(*pThis);
        pPlayer->m_ullRestartedLaps = pThis->m_ullLaps + 1;
    }
    if (pThis->m_lLink >= 0)
        pThis->m_pSegment->Disconnect(pThis->m_lLink);
    pThis->m_lLink = -1;
    ++pThis->m_ullLaps;
    const u32 ulSilence = pPlayer->SilenceBeforeLap(*pThis);
    if (ulSilence && pPlayer->m_pSub->HoldTrackSilence(pThis->m_ulIndex, ulSilence)) {
        pThis->m_ulSilent = 1;
        pThis->m_lLink = pThis->m_pSegment->Connect(pPlayer->m_pSub->GetOutput(pThis->m_ulIndex));
        return;
    }
    pPlayer->StartTrackLap(*pThis);
}

void CLoopingMultitrackPlayer::Pause()
{
    for (u32 i = 0; i < m_ulNbOutputs; ++i)
        m_pTracks[i].m_pSegment->Pause();
    if (m_pSub)
        m_pSub->Pause();
}

void CLoopingMultitrackPlayer::Resume()
{
    if (m_pSub)
        m_pSub->Resume();
    for (u32 i = 0; i < m_ulNbOutputs; ++i)
        m_pTracks[i].m_pSegment->Resume();
}

void CLoopingMultitrackPlayer::GetGains(SndReal* prLeft, SndReal* prRight, u32 ulTrack)
{
    *prLeft = *prRight = SND_C_rOne;
    if (m_pSub)
        m_pSub->GetGains(prLeft, prRight, ulTrack);
}

void CLoopingMultitrackPlayer::SetSoundParam(const _SoundParam* pParams, u32 ulTrack)
{
    if (m_pSub)
        m_pSub->SetSoundParam(pParams, ulTrack);
}

void CLoopingMultitrackPlayer::SetEffectParams(const SND_st_EffectChainDescription* pChain, u32 ulTrack)
{
    if (m_pSub)
        m_pSub->SetEffectParams(pChain, ulTrack);
}

void CLoopingMultitrackPlayer::SetOcclusion(const SND_st_OcclusionInput* pOcclusion)
{
    if (m_pSub)
        m_pSub->SetOcclusion(pOcclusion);
}

void CLoopingMultitrackPlayer::FadeTrackSource(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack,
                                               u32 ulChannelId)
{
    if (m_pSub)
        m_pSub->FadeTrackSource(rTarget, rDuration, ulCurve, ulTrack, ulChannelId);
}

void CLoopingMultitrackPlayer::FadeTrackOutput(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack,
                                               u32 ulChannelId)
{
    if (m_pSub)
        m_pSub->FadeTrackOutput(rTarget, rDuration, ulCurve, ulTrack, ulChannelId);
}

s32 SND_fn_lCreateLoopingMultitrackPlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest)
{
    return SND_fn_lMakePlayer<CLoopingMultitrackPlayer>(ppPlayer, pRequest, pRequest ? pRequest->m_ulResource : 0,
                                                        pRequest ? pRequest->m_ulTrackCount : 0);
}
