#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mtt_splitter.h"

#include "ExternLibs/Vusk/common/src/snd_mtt_queue.h"

#include "trov/core/trov_bytes.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr u32 kHeaderSize = 28;
constexpr s32 kOwnMemory = -1;

enum : u32 {
    kWordFormat = 0,
    kWordTracks = 2,
    kWordChunks = 3,
    kWordChunkHeader = 4,
    kWordInitialSize = 5,
    kWordFirstChunk = 6,
};

constexpr const char* kInvalid = "invalid MTT file format";

// Answers of no bytes, neither an end nor a refusal, in a row at the start
// that still wait for the source; a source that answers only those would
// otherwise keep the tracks waiting for ever.
constexpr u32 kEmptyStartAnswers = 32;

// Reads per piece (header, initial block, chunk) within one call: a
// streamed input answers with what has arrived, and is asked again for the
// rest until it has no more.
constexpr u32 kMostReads = 16;

}  // namespace

TMttSplitter::TMttSplitter()
{
    m_stFormat.m_ulSampleType = SND_C_ulSampleEncoded;
}

TMttSplitter::~TMttSplitter()
{
    SND_fn_vFree(m_pucChunk);
    FreeInitial();
    FreeQueues();
}

bool TMttSplitter::IsInputFormatCompatible(const SToolFormat& stFormat)
{
    return stFormat.m_ulSampleType == SND_C_ulSampleEncoded;
}

u32 TMttSplitter::GetPooledBufferCount() const
{
    u32 ulCount = 0;
    for (u32 t = 0; t < m_ulTracks; ++t)
        ulCount += m_apQueues[t] ? m_apQueues[t]->GetBufferCount() : 0;
    return ulCount;
}

s32 TMttSplitter::Fail(const char* szMessage)
{
    SND_fn_vDisplayError(8, szMessage);
    m_ulState = SND_C_ulToolFinishedState;
    return SND_C_lToolError;
}

s32 TMttSplitter::FailOnData(u32 ulFault, const char* szMessage)
{
    m_ulState = SND_C_ulToolFinishedState;
    return FailEachRead(ulFault, szMessage);
}

s32 TMttSplitter::FailEachRead(u32 ulFault, const char* szMessage)
{
    const u32 ulBit = 1u << (ulFault & 31);
    const bool bFirst = m_ulOwnerId ? SND_fn_bFirstReport(SND_C_ulReportSplitterRead, m_ulOwnerId, ulFault)
                                    : (m_ulFaultsSaid & ulBit) == 0;
    m_ulFaultsSaid |= ulBit;
    if (!bFirst)
        return SND_C_lToolError;
    if (!m_ulOwnerId) {
        SND_fn_vDisplayError(8, szMessage);
        return SND_C_lToolError;
    }
    char szText[160];
    std::snprintf(szText, sizeof szText, "%s (multitrack 0x%08x)", szMessage, m_ulOwnerId);
    SND_fn_vDisplayError(8, szText);
    return SND_C_lToolError;
}

s32 TMttSplitter::FailForMemory()
{
    if (!m_ulOwnerId)
        return Fail("Allocation Failed.");
    char szMessage[112];
    std::snprintf(szMessage, sizeof szMessage,
                  "Allocation Failed: the multitrack 0x%08x has no memory for its data and ends here.", m_ulOwnerId);
    return Fail(szMessage);
}

void TMttSplitter::FreeInitial()
{
    SND_fn_vFree(m_pucInitial);
    m_pucInitial = nullptr;
    m_ulInitialHeld = 0;
    for (InitialTrack& st : m_astInitial)
        st = InitialTrack{};
}

void TMttSplitter::FreeQueues()
{
    for (CMttTrackQueue*& p : m_apQueues) {
        if (p) {
            p->~CMttTrackQueue();
            SND_fn_vFree(p);
            p = nullptr;
        }
    }
}

s32 TMttSplitter::ReadStart()
{
    if (m_bHeaderNeeded) {
        u32 ulGot = 0;
        const s32 lAnswer = ReadWhole(m_aucHeaderBytes, kHeaderSize, &m_ulHeaderHeld, &ulGot);
        if (lAnswer == SND_C_lToolNotReady)
            return lAnswer;
        if (lAnswer == SND_C_lToolEndNear)
            m_bEndNotice = true;
        if (IsEmptyAnswer(lAnswer, ulGot))
            return WaitForStart();
        // The rest of the header is on its way.
        if (m_ulHeaderHeld < kHeaderSize && (lAnswer == SND_C_lToolData || lAnswer == SND_C_lToolEndNear))
            return SND_C_lToolNotReady;
        if (m_ulHeaderHeld < kHeaderSize || lAnswer == SND_C_lToolError) {
            m_ulState = SND_C_ulToolFinishedState;
            // The input said its end or failed: for a first lap that is the
            // input's own to say; a next lap's tracks end with it, and why.
            if (m_bLapRestart)
                return FailEachRead(9, "The next lap's start could not be read from source: the tracks end with "
                                       "this lap");
            return SND_C_lToolError;
        }
        const u8* aucHeader = m_aucHeaderBytes;
        for (u32 i = 0; i < 7; ++i)
            m_aulHeader[i] = Trov::ReadU32Le(aucHeader + 4 * i);
        // The initial block must hold at least the track lengths.
        if (m_aulHeader[kWordFormat] != SND_C_ulMttFormat || m_aulHeader[kWordTracks] != m_ulTracks ||
            m_aulHeader[kWordChunks] == 0 || m_aulHeader[kWordChunkHeader] != 4 * m_ulTracks + 8 ||
            m_aulHeader[kWordInitialSize] < 4 * m_ulTracks || m_aulHeader[kWordFirstChunk] == 0)
            return FailOnData(5, kInvalid);
        m_bHeaderNeeded = false;
    }
    const u32 ulInitialSize = m_aulHeader[kWordInitialSize];
    if (!m_pucInitial) {
        m_pucInitial = static_cast<u8*>(SND_fn_pAlloc(ulInitialSize));
        if (!m_pucInitial)
            return FailForMemory();
    }
    u32 ulGot = 0;
    const s32 lAnswer = ReadWhole(m_pucInitial, ulInitialSize, &m_ulInitialHeld, &ulGot);
    if (lAnswer == SND_C_lToolNotReady)
        return lAnswer;
    if (lAnswer == SND_C_lToolEndNear)
        m_bEndNotice = true;
    if (lAnswer == SND_C_lToolError)
        return FailEachRead(3, "Initialize : Problem getting data from source!");
    if (IsEmptyAnswer(lAnswer, ulGot))
        return WaitForStart();
    if (m_ulInitialHeld < ulInitialSize) {
        if (lAnswer == SND_C_lToolData || lAnswer == SND_C_lToolEndNear)
            return SND_C_lToolNotReady;
        return FailOnData(5, kInvalid);
    }
    // Every track's initial bytes must lie inside the block.
    u32 ulOffset = 4 * m_ulTracks;
    for (u32 t = 0; t < m_ulTracks; ++t) {
        const u32 ulLength = Trov::ReadU32Le(m_pucInitial + 4 * t);
        if (ulLength > ulInitialSize - ulOffset) {
            FreeInitial();
            return FailOnData(5, kInvalid);
        }
        m_astInitial[t] = {ulLength, ulLength ? m_pucInitial + ulOffset : nullptr, 0, false};
        if (!m_bLapBytesKnown) {
            KeepHead(t, m_pucInitial + ulOffset, ulLength);
            // The lap's bytes are counted again from here: so are its pages.
            m_astPages[t] = {};
            WalkPages(t, m_pucInitial + ulOffset, ulLength);
        }
        m_aullReadBytes[t] = ulLength;
        ulOffset += ulLength;
    }
    // A lap after the first: a track may still be reading the last one's end
    // (one a lap behind another), so each track's first bytes go behind it
    // in its queue rather than in the one initial block every lap shares.
    if (m_bLapRestart) {
        for (u32 t = 0; t < m_ulTracks; ++t) {
            InitialTrack& stInitial = m_astInitial[t];
            if (stInitial.m_ulLength) {
                auto* pBuffer = static_cast<CQueueBuffer*>(m_apQueues[t]->GetBuffer(stInitial.m_ulLength, kOwnMemory));
                if (!pBuffer)
                    return FailForMemory();
                std::memcpy(pBuffer->m_pucData, stInitial.m_pucData, stInitial.m_ulLength);
                pBuffer->m_ulFill = stInitial.m_ulLength;
                if (!m_apQueues[t]->Push(pBuffer, false))
                    return FailForMemory();
            }
            stInitial.m_ulConsumed = stInitial.m_ulLength;
            stInitial.m_bDone = true;
            m_abInitialPending[t] = false;
        }
    }
    return m_bEndNotice ? SND_C_lToolEndNear : SND_C_lToolData;
}

s32 TMttSplitter::ReadWhole(u8* pucTo, u32 ulSize, u32* pulHeld, u32* pulGot)
{
    *pulGot = 0;
    s32 lAnswer = SND_C_lToolData;
    for (u32 i = 0; i == 0 || (*pulHeld < ulSize && i < kMostReads); ++i) {
        SToolReadRequest stRequest = {ulSize - *pulHeld, pucTo + *pulHeld};
        u32 ulGot = 0;
        lAnswer = m_pInput->Read(&stRequest, &ulGot, this, 1);
        if (lAnswer != SND_C_lToolData && lAnswer != SND_C_lToolEnd && lAnswer != SND_C_lToolEndNear &&
            lAnswer != SND_C_lToolNotReady)
            break;
        ulGot = ulGot < stRequest.m_ulSize ? ulGot : stRequest.m_ulSize;
        *pulHeld += ulGot;
        *pulGot += ulGot;
        if (lAnswer != SND_C_lToolData || ulGot == 0)
            break;
    }
    return lAnswer;
}

bool TMttSplitter::IsEmptyAnswer(s32 lAnswer, u32 ulGot)
{
    const bool bEmpty = ulGot == 0 && (lAnswer == SND_C_lToolData || lAnswer == SND_C_lToolEndNear);
    if (!bEmpty)
        m_ulEmptyAnswers = 0;
    return bEmpty;
}

s32 TMttSplitter::WaitForStart()
{
    if (++m_ulEmptyAnswers < kEmptyStartAnswers)
        return SND_C_lToolNotReady;
    m_ulEmptyAnswers = 0;
    char szMessage[128];
    std::snprintf(szMessage, sizeof szMessage,
                  "The source answered no bytes %u times in a row at the start: the tracks end", kEmptyStartAnswers);
    return FailOnData(10, szMessage);
}

void TMttSplitter::KeepHead(u32 ulTrack, const u8* pucBytes, u32 ulCount)
{
    u32& ulFill = m_aulHeadFill[ulTrack];
    const u32 ulTake = ulCount < kHeadBytes - ulFill ? ulCount : kHeadBytes - ulFill;
    if (ulTake)
        std::memcpy(m_aaucHead[ulTrack] + ulFill, pucBytes, ulTake);
    ulFill += ulTake;
}

void TMttSplitter::WalkPages(u32 ulTrack, const u8* pucBytes, u32 ulCount)
{
    constexpr u32 kPageHeader = 27;
    PageWalk& w = m_astPages[ulTrack];
    u32 i = 0;
    while (i < ulCount && !w.m_bBroken) {
        // The table sums the body's length as it comes: it goes first.
        if (w.m_ulTableLeft) {
            w.m_ulBodyLeft += pucBytes[i++];
            if (--w.m_ulTableLeft == 0) {
                w.m_ullGranule = Trov::ReadU64Le(w.m_aucHeader + 6);
                w.m_bPage = true;
                w.m_ulHeaderFill = 0;
            }
        } else if (w.m_ulBodyLeft) {
            const u32 ulSkip = w.m_ulBodyLeft < ulCount - i ? w.m_ulBodyLeft : ulCount - i;
            w.m_ulBodyLeft -= ulSkip;
            i += ulSkip;
        } else {
            w.m_aucHeader[w.m_ulHeaderFill++] = pucBytes[i++];
            if (w.m_ulHeaderFill < kPageHeader)
                continue;
            if (std::memcmp(w.m_aucHeader, "OggS", 4) != 0 || w.m_aucHeader[4] != 0) {
                w.m_bBroken = true;
                break;
            }
            w.m_ulTableLeft = w.m_aucHeader[26];
            if (w.m_ulTableLeft == 0) {
                w.m_ullGranule = Trov::ReadU64Le(w.m_aucHeader + 6);
                w.m_bPage = true;
                w.m_ulHeaderFill = 0;
            }
        }
    }
}

s32 TMttSplitter::SplitChunk(u32 ulGot, u32* pulTrackBytes, u32 ulTrack)
{
    const u32 ulHeader = 4 * m_ulTracks + 8;
    if (ulGot < ulHeader)
        return FailOnData(5, kInvalid);
    u64 ullParts = 0;
    for (u32 t = 0; t < m_ulTracks; ++t)
        ullParts += Trov::ReadU32Le(m_pucChunk + 8 + 4 * t);
    if (ullParts > ulGot - ulHeader)
        return FailOnData(5, kInvalid);
    const u32 ulId = Trov::ReadU32Le(m_pucChunk);
    if (ulId != SND_C_ulMttChunkId) {
        char szMessage[96];
        std::snprintf(szMessage, sizeof szMessage, "Chunk (ID = %d) is not valid, invalid data received from source",
                      static_cast<s32>(ulId));
        return FailOnData(6, szMessage);
    }
    *pulTrackBytes = Trov::ReadU32Le(m_pucChunk + 8 + 4 * ulTrack);
    u32 ulOffset = ulHeader;
    for (u32 t = 0; t < m_ulTracks; ++t) {
        const u32 ulCount = Trov::ReadU32Le(m_pucChunk + 8 + 4 * t);
        if (ulCount == 0) {
            // A track whose bytes ended before the last chunk ends with it.
            if (m_bInputEnded && !m_apQueues[t]->MarkEnd())
                return FailForMemory();
            continue;
        }
        auto* pBuffer = static_cast<CQueueBuffer*>(m_apQueues[t]->GetBuffer(ulCount, kOwnMemory));
        if (!pBuffer)
            return FailForMemory();
        std::memcpy(pBuffer->m_pucData, m_pucChunk + ulOffset, ulCount);
        if (!m_bLapBytesKnown) {
            KeepHead(t, m_pucChunk + ulOffset, ulCount);
            WalkPages(t, m_pucChunk + ulOffset, ulCount);
        }
        pBuffer->m_ulFill = ulCount;
        if (!m_apQueues[t]->Push(pBuffer, m_bInputEnded))
            return FailForMemory();
        m_aullReadBytes[t] += ulCount;
        ulOffset += ulCount;
    }
    return SND_C_lToolData;
}

s32 TMttSplitter::ReadChunks(u32 ulNeed, u32 ulTrack)
{
    bool bNotice = false;
    s32 lLast = SND_C_lToolData;
    while (ulNeed > 0 && !m_bInputEnded) {
        const u32 ulSize = m_ulChunkCounter == 0 ? m_aulHeader[kWordFirstChunk] : m_ulNextChunkSize;
        if (ulSize < 4 * m_ulTracks + 8)
            return FailOnData(5, kInvalid);
        if (ulSize > m_ulChunkCapacity) {
            SND_fn_vFree(m_pucChunk);
            m_pucChunk = static_cast<u8*>(SND_fn_pAlloc(ulSize));
            m_ulChunkCapacity = m_pucChunk ? ulSize : 0;
            if (!m_pucChunk)
                return FailForMemory();
        }
        u32 ulRead = 0;
        s32 lAnswer = ReadWhole(m_pucChunk, ulSize, &m_ulChunkHeld, &ulRead);
        const u32 ulGot = m_ulChunkHeld;
        if (lAnswer == SND_C_lToolEnd) {
            m_bInputEnded = true;
            m_ulNextChunkSize = 0;
            if (ulGot == 0)
                return FailOnData(7, "Problem found with stream source, C_END_OF_STREAM returned without last chunck retrieved!!");
            if (m_ulChunkCounter + 1 != m_aulHeader[kWordChunks])
                return FailOnData(8, "Problem found with stream source, C_END_OF_STREAM never returned!!");
            if (ulGot < ulSize)
                return FailOnData(11, "The source ended inside the last chunk: the tracks end before its bytes");
            lAnswer = SND_C_lToolData;
        } else if (lAnswer == SND_C_lToolData || lAnswer == SND_C_lToolEndNear) {
            bNotice = bNotice || lAnswer == SND_C_lToolEndNear;
            // No chunk whole yet: its bytes wait for the rest.
            if (ulGot < ulSize)
                return bNotice ? SND_C_lToolEndNear : lLast;
            m_ulNextChunkSize = Trov::ReadU32Le(m_pucChunk + 4);
        } else {
            return lAnswer;
        }
        m_ulChunkHeld = 0;
        ++m_ulChunkCounter;
        u32 ulTrackBytes = 0;
        const s32 lSplit = SplitChunk(ulGot, &ulTrackBytes, ulTrack);
        if (lSplit != SND_C_lToolData)
            return lSplit;
        if (m_bInputEnded) {
            // Every lap reads the same data: each track's lap is known now.
            std::memcpy(m_aullLapBytes, m_aullReadBytes, sizeof m_aullLapBytes);
            m_bLapBytesKnown = true;
        }
        ulNeed = ulTrackBytes < ulNeed ? ulNeed - ulTrackBytes : 0;
        lLast = lAnswer;
    }
    return bNotice ? SND_C_lToolEndNear : lLast;
}

s32 TMttSplitter::PullQueued(u32 ulTrack, u8* pucOut, u32 ulWanted, u32* pulPulled)
{
    *pulPulled = 0;
    const s32 lPull = m_apQueues[ulTrack]->Pull(pucOut, ulWanted, pulPulled);
    if (lPull == SND_C_lToolEnd) {
        m_abEnded[ulTrack] = true;
        m_abInitialPending[ulTrack] = !m_bLapRestart;
        bool bAllEnded = true;
        for (u32 t = 0; t < m_ulTracks; ++t)
            bAllEnded = bAllEnded && m_abEnded[t];
        if (bAllEnded && !m_bKeepRunning)
            m_ulState = SND_C_ulToolFinishedState;
    } else if (lPull != SND_C_lToolData && lPull != SND_C_lToolNotReady) {
        *pulPulled = 0;
        return FailEachRead(2, "Failed to transfer requested data bytes");
    }
    return lPull;
}

s32 TMttSplitter::Read(SToolReadRequest* pRequest, u32* pulDelivered, CTool* pReader, u32)
{
    *pulDelivered = 0;
    if (m_ulState == SND_C_ulToolPausedState)
        return SND_C_lToolPaused;
    if (m_ulState == SND_C_ulToolFinishedState && !m_bLapStartFailed)
        return SND_C_lToolFinished;
    if (m_ulState != SND_C_ulToolRunning && !m_bLapStartFailed)
        return FailEachRead(0, "Invalid Tool state");
    u32 ulTrack = 0;
    while (ulTrack < m_ulTracks && (!pReader || m_apReaders[ulTrack] != pReader))
        ++ulTrack;
    if (ulTrack == m_ulTracks || !m_pInput)
        return FailEachRead(1, "Problem associating tracks!");
    if (m_bLapStartFailed)
        return ReadAfterFailedStart(ulTrack, pRequest, pulDelivered);
    CMttTrackQueue* pQueue = m_apQueues[ulTrack];
    const bool bFirstPull = !m_bLapRestart && !m_abStarted[ulTrack];
    if (bFirstPull && !MayOpenStart(ulTrack))
        return SND_C_lToolNotReady;
    u8* pucOut = static_cast<u8*>(pRequest->m_pBytes);
    const u32 ulWanted = pRequest->m_ulSize;
    bool bNotice = false;
    if (!m_bInitialRead) {
        m_bInputEnded = false;
        const s32 lStart = ReadStart();
        if (lStart == SND_C_lToolNotReady && bFirstPull)
            return RefuseFirstPull(ulTrack, pucOut, ulWanted, 0, pulDelivered);
        // The next lap's start did not come and will not: no lap follows,
        // and reading the input on would take whatever it holds for a
        // start. What the tracks have queued of this lap is still theirs.
        if (m_bLapRestart && lStart != SND_C_lToolNotReady && lStart != SND_C_lToolData &&
            lStart != SND_C_lToolEndNear) {
            m_bLapStartFailed = true;
            m_ulState = SND_C_ulToolFinishedState;
            return ReadAfterFailedStart(ulTrack, pRequest, pulDelivered);
        }
        // Restarted for the next lap by a track that ended first, the input
        // may not have that lap's start yet; a track whose last lap's end is
        // still queued plays on to it meanwhile, or it would fall a pull
        // behind the others for good.
        if (lStart == SND_C_lToolNotReady && pQueue->GetBytesToEnd() >= 0)
            return PullQueued(ulTrack, pucOut, ulWanted, pulDelivered);
        if (lStart == SND_C_lToolNotReady || lStart == SND_C_lToolError)
            return lStart;
        if (lStart != SND_C_lToolData && lStart != SND_C_lToolEndNear)
            return FailEachRead(4, "Failed to get data from source");
        bNotice = lStart == SND_C_lToolEndNear;
        m_bInitialRead = true;
    }

    u32 ulInitial = 0;
    InitialTrack& stInitial = m_astInitial[ulTrack];
    if (m_abInitialPending[ulTrack]) {
        const u32 ulLeft = stInitial.m_ulLength - stInitial.m_ulConsumed;
        ulInitial = ulLeft < ulWanted ? ulLeft : ulWanted;
        if (ulInitial)
            std::memcpy(pucOut, stInitial.m_pucData + stInitial.m_ulConsumed, ulInitial);
        stInitial.m_ulConsumed += ulInitial;
        if (stInitial.m_ulConsumed == stInitial.m_ulLength) {
            stInitial.m_bDone = true;
            m_abInitialPending[ulTrack] = false;
        }
    }
    // The initial block goes once every track has had its bytes; until this
    // call has delivered, they may still have to go back.
    auto freeInitialWhenDone = [&]() {
        bool bAllDone = m_pucInitial != nullptr;
        for (u32 t = 0; t < m_ulTracks; ++t)
            bAllDone = bAllDone && m_astInitial[t].m_bDone;
        if (bAllDone)
            FreeInitial();
    };
    // Bytes not ready for a first pull: the track waits for the others, or
    // takes what it holds when they have started. What it does not take
    // goes back.
    auto notReady = [&]() {
        s32 lAnswer = SND_C_lToolNotReady;
        if (bFirstPull)
            lAnswer = RefuseFirstPull(ulTrack, pucOut, ulWanted, ulInitial, pulDelivered);
        if (lAnswer != SND_C_lToolNotReady) {
            freeInitialWhenDone();
            return lAnswer;
        }
        if (ulInitial > 0) {
            stInitial.m_ulConsumed -= ulInitial;
            stInitial.m_bDone = false;
            m_abInitialPending[ulTrack] = true;
        }
        return lAnswer;
    };
    if (ulInitial == ulWanted) {
        freeInitialWhenDone();
        MarkStarted(ulTrack);
        *pulDelivered = ulInitial;
        return bNotice ? SND_C_lToolEndNear : SND_C_lToolData;
    }

    const u32 ulStill = ulWanted - ulInitial;
    if (!m_bInputEnded && pQueue->GetQueuedBytes() < ulStill) {
        const s32 lChunks = ReadChunks(ulStill - pQueue->GetQueuedBytes(), ulTrack);
        if (lChunks == SND_C_lToolEndNear) {
            bNotice = true;
        } else if (lChunks == SND_C_lToolNotReady) {
            return notReady();
        } else if (lChunks != SND_C_lToolData && lChunks != SND_C_lToolEnd) {
            if (ulInitial > 0) {
                stInitial.m_ulConsumed -= ulInitial;
                stInitial.m_bDone = false;
                m_abInitialPending[ulTrack] = true;
            }
            return lChunks;
        }
    }
    u32 ulPulled = 0;
    const s32 lPull = PullQueued(ulTrack, pucOut + ulInitial, ulStill, &ulPulled);
    if (lPull == SND_C_lToolError)
        return lPull;
    // The queue pulls nothing when it answers not ready; a reader takes that
    // answer as nothing handed over and asks again, so the track's first
    // bytes copied above go back to be handed over then.
    if (lPull == SND_C_lToolNotReady)
        return notReady();
    freeInitialWhenDone();
    MarkStarted(ulTrack);
    *pulDelivered = ulInitial + ulPulled;
    // The track's end is said even when the source's near end came with it:
    // a decoder told only the latter would read the next lap's bytes as
    // this lap's.
    return bNotice && lPull != SND_C_lToolEnd ? SND_C_lToolEndNear : lPull;
}

bool TMttSplitter::MayOpenStart(u32 ulTrack)
{
    if (m_ulStartOpener != kNoOpener && m_ulStartOpener != ulTrack && !m_abWaitedForOpener[ulTrack]) {
        m_abWaitedForOpener[ulTrack] = true;
        return false;
    }
    if (m_ulStartOpener != kNoOpener)
        m_ulStartOpener = ulTrack;
    for (bool& bWaited : m_abWaitedForOpener)
        bWaited = false;
    return true;
}

void TMttSplitter::MarkStarted(u32 ulTrack)
{
    m_abStarted[ulTrack] = true;
    if (m_ulStartOpener == ulTrack)
        m_ulStartOpener = kNoOpener;
}

s32 TMttSplitter::RefuseFirstPull(u32 ulTrack, u8* pucOut, u32 ulWanted, u32 ulHeld, u32* pulDelivered)
{
    *pulDelivered = 0;
    bool bAnyStarted = false;
    for (u32 t = 0; t < m_ulTracks; ++t)
        bAnyStarted = bAnyStarted || m_abStarted[t];
    if (!bAnyStarted) {
        if (m_ulStartOpener == kNoOpener)
            m_ulStartOpener = ulTrack;
        return SND_C_lToolNotReady;
    }
    // Fewer bytes than asked, now, start the track with the others; the
    // whole pull a block later would leave it a block behind them for good.
    const u32 ulQueued = m_apQueues[ulTrack]->GetQueuedBytes();
    const u32 ulRoom = ulWanted - ulHeld;
    u32 ulPulled = 0;
    s32 lPull = SND_C_lToolData;
    if (ulQueued)
        lPull = PullQueued(ulTrack, pucOut + ulHeld, ulQueued < ulRoom ? ulQueued : ulRoom, &ulPulled);
    if (lPull == SND_C_lToolError)
        return lPull;
    if (ulHeld + ulPulled == 0)
        return SND_C_lToolNotReady;
    MarkStarted(ulTrack);
    *pulDelivered = ulHeld + ulPulled;
    return lPull == SND_C_lToolEnd ? lPull : SND_C_lToolData;
}

s32 TMttSplitter::ReadAfterFailedStart(u32 ulTrack, SToolReadRequest* pRequest, u32* pulDelivered)
{
    if (m_apQueues[ulTrack]->GetBytesToEnd() < 0)
        return SND_C_lToolFinished;
    const s32 lPull = PullQueued(ulTrack, static_cast<u8*>(pRequest->m_pBytes), pRequest->m_ulSize, pulDelivered);
    return lPull == SND_C_lToolNotReady ? SND_C_lToolFinished : lPull;
}

s32 SND_fn_lCreateMttSplitter(TMttSplitter** ppTool, u32 ulTracks)
{
    if (ulTracks == 0)
        return -1;
    void* pMemory = SND_fn_pAlloc(sizeof(TMttSplitter), 4);
    if (!pMemory)
        return -1;
    TMttSplitter* pSplitter = new (pMemory) TMttSplitter;
    if (!SND_fn_bSetMttTrackCount(pSplitter, ulTracks)) {
        SND_fn_vDestroyTool(&pSplitter);
        return -1;
    }
    *ppTool = pSplitter;
    return 0;
}

bool SND_fn_bSetMttTrackCount(TMttSplitter* pSplitter, u32 ulTracks)
{
    if (!pSplitter || ulTracks < 2 || ulTracks > SND_C_ulMttMaxTracks)
        return false;
    // The next resource's initial block may be of another size.
    pSplitter->FreeInitial();
    if (ulTracks != pSplitter->m_ulTracks || !pSplitter->m_apQueues[0]) {
        pSplitter->FreeQueues();
        for (u32 t = 0; t < ulTracks; ++t) {
            void* pMemory = SND_fn_pAlloc(sizeof(CMttTrackQueue));
            if (!pMemory) {
                pSplitter->FreeQueues();
                pSplitter->m_ulTracks = 0;
                return false;
            }
            pSplitter->m_apQueues[t] = new (pMemory) CMttTrackQueue;
        }
        pSplitter->m_ulTracks = ulTracks;
    }
    std::memset(pSplitter->m_aulHeader, 0, sizeof pSplitter->m_aulHeader);
    pSplitter->m_bInitialRead = false;
    pSplitter->m_bInputEnded = false;
    pSplitter->m_bEndNotice = false;
    pSplitter->m_ulChunkCounter = 0;
    pSplitter->m_ulNextChunkSize = 0;
    pSplitter->m_bHeaderNeeded = true;
    pSplitter->m_ulHeaderHeld = 0;
    pSplitter->m_ulChunkHeld = 0;
    pSplitter->m_bLapRestart = false;
    pSplitter->m_bLapStartFailed = false;
    pSplitter->m_bLapBytesKnown = false;
    pSplitter->m_ulStartOpener = TMttSplitter::kNoOpener;
    pSplitter->m_ulEmptyAnswers = 0;
    std::memset(pSplitter->m_aulHeadFill, 0, sizeof pSplitter->m_aulHeadFill);
    std::memset(pSplitter->m_astPages, 0, sizeof pSplitter->m_astPages);
    for (u32 t = 0; t < SND_C_ulMttMaxTracks; ++t) {
        pSplitter->m_abEnded[t] = false;
        pSplitter->m_abInitialPending[t] = true;
        pSplitter->m_abWaitedForOpener[t] = false;
        pSplitter->m_abStarted[t] = false;
        pSplitter->m_apReaders[t] = nullptr;
    }
    return true;
}

bool SND_fn_bAttachMttTrack(TMttSplitter* pSplitter, CTool* pReader, u32 ulIndex)
{
    if (!pSplitter || !pReader || ulIndex >= pSplitter->m_ulTracks)
        return false;
    // A track restarted for a loop attaches its own reader again.
    if (pSplitter->m_apReaders[ulIndex])
        return pSplitter->m_apReaders[ulIndex] == pReader;
    pSplitter->m_apReaders[ulIndex] = pReader;
    return true;
}

bool SND_fn_bRestartMtt(TMttSplitter* pSplitter)
{
    // A lap whose start could not be read is not tried again on the input
    // that failed it.
    if (!pSplitter || pSplitter->m_bLapStartFailed)
        return false;
    // The next lap's initial block takes the place of this one's, which a
    // track a lap behind may not have read to its end.
    for (u32 t = 0; t < pSplitter->m_ulTracks && pSplitter->m_pucInitial; ++t) {
        TMttSplitter::InitialTrack& stInitial = pSplitter->m_astInitial[t];
        if (!pSplitter->m_abInitialPending[t] || stInitial.m_ulConsumed >= stInitial.m_ulLength)
            continue;
        const u32 ulLeft = stInitial.m_ulLength - stInitial.m_ulConsumed;
        auto* pBuffer = static_cast<CQueueBuffer*>(pSplitter->m_apQueues[t]->GetBuffer(ulLeft, kOwnMemory));
        if (!pBuffer) {
            pSplitter->FailForMemory();
            return false;
        }
        std::memcpy(pBuffer->m_pucData, stInitial.m_pucData + stInitial.m_ulConsumed, ulLeft);
        pBuffer->m_ulFill = ulLeft;
        if (!pSplitter->m_apQueues[t]->PushFront(pBuffer)) {
            pSplitter->FailForMemory();
            return false;
        }
        stInitial.m_ulConsumed = stInitial.m_ulLength;
        stInitial.m_bDone = true;
        pSplitter->m_abInitialPending[t] = false;
    }
    pSplitter->FreeInitial();
    pSplitter->m_bInitialRead = false;
    pSplitter->m_bHeaderNeeded = true;
    pSplitter->m_ulHeaderHeld = 0;
    pSplitter->m_ulChunkHeld = 0;
    pSplitter->m_ulChunkCounter = 0;
    pSplitter->m_ulEmptyAnswers = 0;
    pSplitter->m_bKeepRunning = true;
    pSplitter->m_bLapRestart = true;
    pSplitter->m_ulState = SND_C_ulToolRunning;
    return true;
}

u64 SND_fn_ullMttLapBytes(const TMttSplitter* pSplitter, u32 ulTrack)
{
    if (!pSplitter || ulTrack >= pSplitter->m_ulTracks || !pSplitter->m_bLapBytesKnown)
        return ~0ull;
    return pSplitter->m_aullLapBytes[ulTrack];
}

bool SND_fn_bMttTrackLastGranule(const TMttSplitter* pSplitter, u32 ulTrack, u64* pullGranule)
{
    if (!pSplitter || ulTrack >= pSplitter->m_ulTracks || !pSplitter->m_bLapBytesKnown)
        return false;
    const TMttSplitter::PageWalk& w = pSplitter->m_astPages[ulTrack];
    // A page cut short, or a last page no packet ends on (granule -1), tells
    // no length.
    if (w.m_bBroken || !w.m_bPage || w.m_ulHeaderFill || w.m_ulTableLeft || w.m_ulBodyLeft || w.m_ullGranule == ~0ull)
        return false;
    *pullGranule = w.m_ullGranule;
    return true;
}

u32 SND_fn_ulMttTrackHead(const TMttSplitter* pSplitter, u32 ulTrack, const u8** ppHead)
{
    if (!pSplitter || ulTrack >= pSplitter->m_ulTracks)
        return 0;
    *ppHead = pSplitter->m_aaucHead[ulTrack];
    return pSplitter->m_aulHeadFill[ulTrack];
}
