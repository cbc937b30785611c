#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_stream_buffer.h"

#include "ExternLibs/Vusk/common/src/rd_sound3d_internal.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_buffer_ex.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mixer_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "trov/core/trov_log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr s32 kSilentVolume = -10000;
constexpr f32 kMinimumLead = 10.0f;        // ms
constexpr SndReal kLeadDecayAfter = 0x30000;  // 3 s
// Blocks the device takes past an end before the buffer counts as ended: more
// than it queues ahead of what it plays, so nothing of the end is cut.
constexpr u32 kBlocksPastTheEnd = 4;

RD_st_StreamLead g_stLead = {};
sndCList g_Buffers;  // data: RD_cl_StreamBuffer

sndCListNode* FindNode(const void* pBuffer)
{
    for (sndCListNode* pNode = g_Buffers.GetHead(); pNode; pNode = pNode->m_pNext)
        if (pNode->m_pData == pBuffer)
            return pNode;
    return nullptr;
}

// Bytes from one ring offset forward to another.
u32 Distance(u32 ulFrom, u32 ulTo, u32 ulSize)
{
    return ulTo >= ulFrom ? ulTo - ulFrom : ulTo + ulSize - ulFrom;
}

u32 ReverbSend(const _tdstBlockResourceMem* pRes, u32 ulDepth)
{
    if (!pRes)
        return 0;
    switch (pRes->m_ulType) {
    case SND_C_ulResourceSample:
        return RD_fn_ulGetSampleReverbWord(pRes);
    case SND_C_ulResourceMultitrack:
        return SND_fn_ulResourceWord(pRes, 20);
    case SND_C_ulResourceType9:
        return SND_fn_ulResourceWord(pRes, 28);
    case SND_C_ulResourceSilence:
        return 1;
    case SND_C_ulResourceTheme: {
        if (ulDepth >= SND_C_ulMaxNesting)
            return 0;
        u32 ulParts = 0;
        const SND_st_ThemePartRecord* pParts = SND_fn_pstGetThemeParts(pRes, &ulParts);
        for (u32 i = 0; i < ulParts; ++i)
            if (!ReverbSend(SND_fn_pstGetLoadedResource(pParts[i].m_ulPart), ulDepth + 1))
                return 0;
        return 1;
    }
    case SND_C_ulResourceSequence:
    case SND_C_ulResourceSwitch:
    case SND_C_ulResourceRandom:
    case SND_C_ulResourceMultiLayer: {
        // Their lists are the upper half's to read.
        const s32 lCount = SND_fn_lGetResourceReferenceCount(pRes);
        if (lCount < 0 || ulDepth >= SND_C_ulMaxNesting)
            return 0;
        for (u32 i = 0; i < static_cast<u32>(lCount); ++i)
            if (!ReverbSend(SND_fn_pstGetLoadedResource(SND_fn_ulGetResourceReference(pRes, i)), ulDepth + 1))
                return 0;
        return 1;
    }
    default:
        return 0;
    }
}

}  // namespace

u32 RD_fn_ulGetResourceReverbSend(const _tdstBlockResourceMem* pRes)
{
    return ReverbSend(pRes, 0);
}

const RD_st_StreamLead& RD_fn_rstGetStreamLead()
{
    return g_stLead;
}

void RD_fn_vResetStreamLead()
{
    g_stLead = {};
}

// ---- one buffer ----

RD_cl_StreamBuffer::~RD_cl_StreamBuffer()
{
    SND_fn_vFree(m_psPauseFade);
    RD_fn_vDestroyBufferEx(&m_pDSBufferEx);
}

bool RD_cl_StreamBuffer::Init(CTool* pSource, const _tdstBlockResourceMem* pRes, s32 lPriority)
{
    if (!pSource || m_pSource)
        return false;
    SToolFormat stFormat = {};
    pSource->GetFormat(&stFormat);
    if (stFormat.m_ulSampleType != SND_C_ulSamplePcm16 || (stFormat.m_ulChannels != 1 && stFormat.m_ulChannels != 2) ||
        !stFormat.m_ulFrequency)
        return false;
    m_ulChannels = stFormat.m_ulChannels;
    m_ulFrequency = stFormat.m_ulFrequency;
    m_pSource = pSource;
    m_pResource = pRes;
    m_ulSampleId = pRes ? pRes->m_ulEditorId : 0;
    m_lPrio = lPriority;
    m_ulBytesPerFrame = m_ulChannels * 2;
    m_fBytesPerMs = static_cast<f32>(m_ulFrequency) * static_cast<f32>(m_ulBytesPerFrame) / 1000.0f;
    return true;
}

bool RD_cl_StreamBuffer::Create(const _SoundParam* pParams)
{
    m_ulBlockSize = RD_fn_ulStreamBlockBytes(m_ulFrequency, m_ulChannels);
    m_ulBufferSize = RD_C_ulStreamBlocks * m_ulBlockSize;
    m_fBlockDuration = static_cast<f32>(m_ulBlockSize) / m_fBytesPerMs;
    m_fBufferDuration = static_cast<f32>(m_ulBufferSize) / m_fBytesPerMs;
    const bool bPositioned = pParams && !(pParams->m_ulFlags & SND_C_ulParamNoPosition);
    const bool bSampleIn3D = m_pResource && m_pResource->m_ulType == SND_C_ulResourceSample &&
                             SND_fn_ulResourceWord(m_pResource, SND_C_ulSampleModeOffset) != SND_C_ulSampleMode2D;
    // A stereo buffer is never 3D.
    const bool b3D = m_ulChannels == 1 && (bPositioned || bSampleIn3D);
    const u32 ulFlags = (b3D ? DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME
                             : DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME) |
                        (RDSound3D::IsOptimisationDisabled() ? 0 : DSBCAPS_LOCDEFER) | DSBCAPS_GETCURRENTPOSITION2;
    m_pDSBufferEx = RD_fn_pNewBufferEx();
    if (!m_pDSBufferEx)
        return false;
    IDirectSoundBuffer* pBuffer = SND_fn_pGetPooledBuffer(m_ulFrequency, m_ulChannels, ulFlags);
    if (!pBuffer || !m_pDSBufferEx->Attach(pBuffer, b3D ? 1 : 0, RD_fn_bIsEaxAvailable())) {
        RD_fn_vDestroyBufferEx(&m_pDSBufferEx);
        return false;
    }
    m_pDSBufferEx->SetReverbSend(RD_fn_ulGetResourceReverbSend(m_pResource));
    void* pPart1 = nullptr;
    void* pPart2 = nullptr;
    DWORD ulBytes1 = 0, ulBytes2 = 0;
    IDirectSoundBuffer8* pDS = m_pDSBufferEx->GetBuffer();
    if (!SND_fn_bCheckDSResult(pDS->Lock(0, 0, &pPart1, &ulBytes1, &pPart2, &ulBytes2, DSBLOCK_ENTIREBUFFER), "Lock"))
        return false;
    std::memset(pPart1, 0, ulBytes1);
    if (pPart2)
        std::memset(pPart2, 0, ulBytes2);
    if (!SND_fn_bCheckDSResult(pDS->Unlock(pPart1, ulBytes1, pPart2, ulBytes2), "Unlock"))
        return false;
    // What the device takes is counted from here; nothing is filled yet.
    if (!DS_fn_bGetTakenBytes(pDS, &m_ullTakenBase) || !DS_fn_bSetFilledTo(pDS, m_ullTakenBase))
        return false;
    m_ulState = RD_C_ulStreamFirstFill;
    m_ulHeldFrames = 0;
    return true;
}

bool RD_cl_StreamBuffer::Start()
{
    bool bOk = SND_fn_bCheckDSResult(m_pDSBufferEx->SetVolume(kSilentVolume), "SetVolume") &&
               SND_fn_bCheckDSResult(m_pDSBufferEx->SetVolume(0), "SetVolume");
    if (bOk && m_pDSBufferEx->Is3DOn()) {
        // The roll-off is the engine's, not the card's.
        IDirectSound3DBuffer8* p3D = m_pDSBufferEx->Get3DBuffer();
        bOk = SND_fn_bCheckDSResult(p3D->SetMinDistance(1.0e9f, DS3D_DEFERRED), "SetMinDistance") &&
              SND_fn_bCheckDSResult(p3D->SetMaxDistance(1.0e9f, DS3D_DEFERRED), "SetMaxDistance");
    }
    if (bOk)
        m_ulStarted = 1;
    return bOk;
}

bool RD_cl_StreamBuffer::Play()
{
    if (!SND_fn_bCheckDSResult(m_pDSBufferEx->AcquireResources(0, 0, nullptr), "AcquireResources"))
        return false;
    if (RD_fn_bIsEaxAvailable()) {
        m_pDSBufferEx->SetEaxRoom();
        m_pDSBufferEx->SetEaxObstructionOcclusion(1);
    }
    const DWORD ulPriority = RDSound3D::IsOptimisationDisabled() ? 0 : static_cast<DWORD>(m_lPrio);
    return SND_fn_bCheckDSResult(m_pDSBufferEx->Play(0, ulPriority, DSBPLAY_LOOPING), "Play") != 0;
}

bool RD_cl_StreamBuffer::GetPlayCursor(u32* pulCursor)
{
    DWORD ulPlay = 0, ulWrite = 0;
    if (!SND_fn_bCheckDSResult(m_pDSBufferEx->GetBuffer()->GetCurrentPosition(&ulPlay, &ulWrite),
                               "GetCurrentPosition"))
        return false;
    *pulCursor = ulPlay;
    return true;
}

bool RD_cl_StreamBuffer::LockBlock()
{
    IDirectSoundBuffer8* pDS = m_pDSBufferEx->GetBuffer();
    auto lock = [&]() {
        return pDS->Lock(m_ulWritePosition, m_ulBlockSize, &m_pLockPart1, &m_ulLockSize1, &m_pLockPart2,
                         &m_ulLockSize2, 0);
    };
    HRESULT hResult = lock();
    if (hResult == DSERR_BUFFERLOST) {
        pDS->Restore();
        hResult = lock();
    }
    if (!SND_fn_bCheckDSResult(hResult, "Lock"))
        return false;
    if (m_pLockPart2 || m_ulLockSize1 != m_ulBlockSize) {
        pDS->Unlock(m_pLockPart1, m_ulLockSize1, m_pLockPart2, m_ulLockSize2);
        return false;
    }
    return true;
}

bool RD_cl_StreamBuffer::UnlockBlock()
{
    return SND_fn_bCheckDSResult(
               m_pDSBufferEx->GetBuffer()->Unlock(m_pLockPart1, m_ulLockSize1, m_pLockPart2, m_ulLockSize2),
               "Unlock") != 0;
}

bool RD_cl_StreamBuffer::GetBlock(u32* pulFrames, void** ppBlock)
{
    *pulFrames = m_ulBytesPerFrame ? m_ulLockSize1 / m_ulBytesPerFrame : 0;
    *ppBlock = m_pLockPart1;
    return m_pLockPart1 != nullptr;
}

// What is queued is what the writer has filled less what the device has
// taken, both counted from the start: a distance between two ring offsets
// cannot tell a writer ahead by a little from one the device has overtaken.
u32 RD_cl_StreamBuffer::GetBlocksToWrite()
{
    DWORD ulPlay = 0, ulWrite = 0;
    IDirectSoundBuffer8* pDS = m_pDSBufferEx->GetBuffer();
    u64 ullTaken = 0;
    if (!SND_fn_bCheckDSResult(pDS->GetCurrentPosition(&ulPlay, &ulWrite), "GetCurrentPosition") ||
        !DS_fn_bGetTakenBytes(pDS, &ullTaken))
        return 0;
    ullTaken -= m_ullTakenBase;
    m_ulLastPlayCursor = ulPlay;
    if (ullTaken > m_ullWritten && !CatchUp(ullTaken))
        return 0;
    const f32 fGap = static_cast<f32>(Distance(ulPlay, ulWrite, m_ulBufferSize)) / m_fBytesPerMs;
    if (ullTaken == m_ullLastTaken)
        return 0;
    m_fAdvance = static_cast<f32>(ullTaken - m_ullLastTaken) / m_fBytesPerMs;
    m_ullLastTaken = ullTaken;
    RD_st_StreamLead& rLead = g_stLead;
    rLead.m_fSmoothedAdvance =
        rLead.m_fSmoothedAdvance == 0.0f ? m_fAdvance : 0.02f * m_fAdvance + 0.98f * rLead.m_fSmoothedAdvance;
    const f32 fDeviation = std::fabs(m_fAdvance - rLead.m_fSmoothedAdvance);
    rLead.m_fSmoothedDeviation =
        rLead.m_fSmoothedDeviation == 0.0f ? fDeviation : 0.98f * rLead.m_fSmoothedDeviation + 0.02f * fDeviation;

    const SndReal rNow = RD_fn_rGetStreamClock();
    const f32 fEstimate = 5.0f * rLead.m_fSmoothedDeviation + 3.0f * rLead.m_fSmoothedAdvance;
    rLead.m_fTarget = std::max(rLead.m_fTarget, fEstimate);
    if (m_fAdvance > rLead.m_fTarget) {
        rLead.m_fTarget = m_fAdvance;
        rLead.m_rRaiseTime = rNow;
    }
    if (rNow - rLead.m_rRaiseTime > kLeadDecayAfter) {
        rLead.m_fTarget = std::min(rLead.m_fTarget, fEstimate);
        rLead.m_rRaiseTime = rNow;
    }
    rLead.m_fTarget = std::min(rLead.m_fTarget, m_fBufferDuration - fGap);
    rLead.m_fTarget = std::max(rLead.m_fTarget, kMinimumLead);

    const f32 fQueued = static_cast<f32>(m_ullWritten - ullTaken) / m_fBytesPerMs;
    const f32 fNeed = rLead.m_fTarget - fQueued;
    if (fNeed <= 0.0f)
        return 0;
    s64 llBlocks = std::max<s64>(static_cast<s64>(fNeed / m_fBlockDuration), 1);
    const f32 fRoom = m_fBufferDuration - (fQueued + fGap);
    if (static_cast<f32>(llBlocks) * m_fBlockDuration > fRoom)
        llBlocks = fRoom > 0.0f ? static_cast<s64>(fRoom / m_fBlockDuration) : 0;
    return static_cast<u32>(std::min<s64>(llBlocks, RD_C_ulStreamBlocks));
}

// The device has taken everything written and gone on into silence (the
// mark stops it at what was filled). The writer goes on from the next block
// the device has not reached, with the frame the source had reached: the
// gap is heard once, nothing is skipped and nothing played twice. That
// frame is mid-wave: the block it starts fades in over the stop fade's
// length, or the wave would come back from silence with a click.
void RD_cl_StreamBuffer::NoteGap(u64 ullTaken)
{
    if (m_ulState == RD_C_ulStreamPlaying) {
        m_ulResumeFadeDue = 1;
        m_ulDeviceGapOpen = 1;
    }
    // The device heard silence there: nothing written before falls on.
    m_asLastGiven[0] = m_asLastGiven[1] = 0;
    m_ulFallFrames = 0;
    // Past a source's own end, or a stop's fade, only silence was skipped.
    if (!m_ulFellBehind && m_ulState == RD_C_ulStreamPlaying) {
        m_ulFellBehind = 1;
        Trov::LogF(Trov::LogWarning,
                   "kova: sound: the stream voice of sample %u fell %.0f ms behind its device: a gap was heard\n",
                   m_ulSampleId,
                   static_cast<f64>(ullTaken - std::min(ullTaken, m_ullWritten)) / static_cast<f64>(m_fBytesPerMs));
    }
}

bool RD_cl_StreamBuffer::CatchUp(u64 ullTaken)
{
    NoteGap(ullTaken);
    // The ring's offsets follow the counts (both start at 0, a whole number
    // of blocks to a ring). The bytes up to the next block are silenced and
    // counted as filled.
    const u64 ullNextBlock = (ullTaken + m_ulBlockSize - 1) / m_ulBlockSize * m_ulBlockSize;
    const u32 ulOffset = static_cast<u32>(ullTaken % m_ulBufferSize);
    const u32 ulSkipped = static_cast<u32>(ullNextBlock - ullTaken);
    IDirectSoundBuffer8* pDS = m_pDSBufferEx->GetBuffer();
    if (ulSkipped) {
        void* apPart[2] = {};
        DWORD aulBytes[2] = {};
        if (!SND_fn_bCheckDSResult(pDS->Lock(ulOffset, ulSkipped, &apPart[0], &aulBytes[0], &apPart[1], &aulBytes[1], 0),
                                   "Lock"))
            return false;
        for (u32 p = 0; p < 2; ++p)
            if (apPart[p])
                std::memset(apPart[p], 0, aulBytes[p]);
        if (!SND_fn_bCheckDSResult(pDS->Unlock(apPart[0], aulBytes[0], apPart[1], aulBytes[1]), "Unlock"))
            return false;
    }
    m_ullWritten = ullNextBlock;
    m_ulWritePosition = static_cast<u32>(ullNextBlock % m_ulBufferSize);
    return DS_fn_bSetFilledTo(pDS, m_ullTakenBase + m_ullWritten) != 0;
}

// A source that ends in the first fill starts its buffer at once; when no
// voice is free for it then, it is started again at each refill until one
// is. Until then the device takes nothing of it, and its end, which is
// waited for in what the device takes, would never be played.
bool RD_cl_StreamBuffer::PlayOwed()
{
    if (!m_ulPlayOwed)
        return true;
    if (!Play())
        return false;
    m_ulPlayOwed = 0;
    return true;
}

bool RD_cl_StreamBuffer::Refill()
{
    if (!PlayOwed())
        return false;
    u32 ulBlocks = 0;
    if (m_ulState == RD_C_ulStreamFirstFill)
        ulBlocks = GetInitialBlocks();
    else if (m_ulState == RD_C_ulStreamPlaying || m_ulState == RD_C_ulStreamEnding)
        ulBlocks = GetBlocksToWrite();
    else
        return true;
    if (!WriteBlocks(ulBlocks))
        return false;
    // Ended once the device has played the end: it has taken a few blocks
    // past it.
    if (m_ulState == RD_C_ulStreamEnding && m_ullLastTaken >= m_ullEndTotal + kBlocksPastTheEnd * m_ulBlockSize)
        m_ulState = RD_C_ulStreamEnded;
    return true;
}

// The fade starts at the write cursor (where the device's count is), the
// first byte the device has not taken yet: what plays before it is the
// source's own. One block (10 ms, the stop fade's length) of the source's
// next frames is faded with a raised cosine, whose slope is 0 at both ends,
// so no step it makes is larger than the wave's own; everything written
// after it is silenced. A device mixing on its own clock keeps taking while
// the fade is written: it is written again further on, past a lead of the
// source's own, while the device took more than the lead
// (RD_fn_bFadeAheadOfDevice); once the lead is half the ring, from where the
// device has got to (and a device that ran into the silence past what was
// written meanwhile has ended the sound there).
bool RD_cl_StreamBuffer::FadeOut()
{
    if (m_ulState != RD_C_ulStreamPlaying)
        return false;
    IDirectSoundBuffer8* pDS = m_pDSBufferEx->GetBuffer();
    u64 ullDeviceTaken = 0;
    u64 ullTaken = 0;
    enum class Look { Failed, Gap, Ahead };
    const auto look = [&] {
        if (!DS_fn_bGetTakenBytes(pDS, &ullDeviceTaken))
            return Look::Failed;
        ullTaken = ullDeviceTaken - m_ullTakenBase;
        if (ullTaken > m_ullWritten && !CatchUp(ullTaken))
            return Look::Failed;
        // In a gap the device ran into (past what was written) what is
        // heard last is silence: the stop writes nothing more, or the
        // frames after the gap would come back for a fade's length, a blip
        // after the silence. (A source's own gap the device has not reached
        // is faded where the device is, as any stop.)
        if (!m_ulDeviceGapOpen)
            return Look::Ahead;
        m_ulDeviceGapOpen = 0;
        m_ulResumeFadeDue = 0;
        m_ullEndTotal = m_ullWritten;
        m_ulState = RD_C_ulStreamEnding;
        return Look::Gap;
    };
    if (const Look eLook = look(); eLook != Look::Ahead)
        return eLook == Look::Gap;
    const u32 ulFadeFrames = m_ulBlockSize / m_ulBytesPerFrame;
    auto* pucSaved = static_cast<u8*>(SND_fn_pAlloc(m_ulBufferSize));
    if (!pucSaved)
        return false;
    struct Freed {
        u8* m_p;
        ~Freed() { SND_fn_vFree(m_p); }
    } freed{pucSaved};
    u32 ulLead = 0;
    for (u32 ulTry = 0;; ++ulTry) {
        // The lead and a whole fade queued, as far as the ring holds them.
        for (u32 ulBlock = 0; ulBlock < RD_C_ulStreamBlocks && m_ulState == RD_C_ulStreamPlaying &&
                              m_ullWritten - ullTaken < u64(ulLead) + m_ulBlockSize;
             ++ulBlock) {
            if (!WriteBlocks(1))
                return false;
        }
        // The source ended in what was just written: that end is its own.
        if (m_ulState != RD_C_ulStreamPlaying)
            return true;
        const u32 ulQueued = static_cast<u32>(std::min<u64>(m_ullWritten - ullTaken, m_ulBufferSize));
        u32 ulWrite = static_cast<u32>(ullTaken % m_ulBufferSize);
        ulWrite -= ulWrite % m_ulBytesPerFrame;
        void* apPart[2] = {};
        DWORD aulBytes[2] = {};
        if (!ulQueued || !SND_fn_bCheckDSResult(pDS->Lock(ulWrite, ulQueued, &apPart[0], &aulBytes[0], &apPart[1],
                                                          &aulBytes[1], 0),
                                                "Lock"))
            return false;
        const u32 ulLeadFrames = ulLead / m_ulBytesPerFrame;
        RD_fn_vKeepLockedParts(apPart, aulBytes, pucSaved, false);
        RD_fn_vForEachLockedFrame(apPart, aulBytes, m_ulBytesPerFrame, [&](s16* psFrame, u32 ulFrame) {
            if (ulFrame >= ulLeadFrames)
                RD_fn_vFadeFrame(psFrame, m_ulChannels, ulFrame - ulLeadFrames, ulFadeFrames);
        });
        const u32 ulLeadBefore = ulLead;
        const HRESULT hUnlocked = RD_fn_hLandFadeAheadOfDevice(pDS, ullDeviceTaken, &ulLead, m_ulBufferSize / 2,
                                                               m_ulBytesPerFrame, apPart, aulBytes, pucSaved);
        const bool bInTime = hUnlocked == DS_OK;
        if ((hUnlocked != S_FALSE && !SND_fn_bCheckDSResult(hUnlocked, "Unlock")) ||
            (!bInTime && ulTry + 1 == RD_C_ulMostFadeTries))
            return false;
        if (bInTime)
            break;
        if (ulLead == ulLeadBefore)
            if (const Look eLook = look(); eLook != Look::Ahead)
                return eLook == Look::Gap;
    }
    // From here on the ring is written with silence until the fade has been
    // played, as after a source's own end.
    m_ullEndTotal = m_ullWritten;
    m_ulState = RD_C_ulStreamEnding;
    return true;
}

// The block written goes where the device has not been yet
// (RD_fn_bMarkFilledAheadOfDevice): a device that ran past the mark while it
// was written took silence there, so the block is heard from the next block
// it has not reached, whole.
bool RD_cl_StreamBuffer::CommitBlock()
{
    const bool bEnd = m_ulState == RD_C_ulStreamEnding && m_ullEndTotal == m_ullWritten + m_ulBlockSize;
    u64 ullFrom = m_ullWritten;
    const auto afterGap = [](void* pContext, u64 ullTaken, u8* pucBytes, u32 ulBytes) {
        auto* pThis = static_cast<RD_cl_StreamBuffer*>(pContext);
        pThis->NoteGap(ullTaken);
        pThis->FadeInIfDue(pucBytes, ulBytes / pThis->m_ulBytesPerFrame);
    };
    const bool bMarked = RD_fn_bMarkFilledAheadOfDevice(m_pDSBufferEx->GetBuffer(), m_ullTakenBase, &ullFrom, 0,
                                                        m_ulBlockSize, m_ulBlockSize, m_ulBufferSize,
                                                        RD_C_ulStreamBlocks, afterGap, this);
    if (ullFrom != m_ullWritten && bEnd)
        m_ullEndTotal = ullFrom + m_ulBlockSize;
    m_ullWritten = ullFrom + (bMarked ? m_ulBlockSize : 0);
    m_ulWritePosition = static_cast<u32>(m_ullWritten % m_ulBufferSize);
    return bMarked;
}

void RD_cl_StreamBuffer::PauseWithFade()
{
    if (m_ulState != RD_C_ulStreamPlaying || !m_pSource || m_psPauseFade)
        return;
    const u32 ulFade = SND_fn_ulStopFadeFrames(m_ulFrequency);
    auto* psFade = static_cast<s16*>(SND_fn_pAlloc(static_cast<size_t>(ulFade) * m_ulBytesPerFrame));
    if (!psFade)
        return;
    SToolBuffer stRequest = {ulFade, psFade};
    u32 ulGot = 0;
    const s32 lCode = m_pSource->Process(&stRequest, &ulGot, nullptr);
    const bool bFrames = lCode == SND_C_lToolData || lCode == SND_C_lToolEndNear || lCode == SND_C_lToolEnd ||
                         lCode == SND_C_lToolFinished;
    ulGot = bFrames && stRequest.m_pSamples ? std::min(ulGot, ulFade) : 0;
    if (!ulGot) {
        // Nothing more to fade: nothing to rise from either.
        SND_fn_vFree(psFade);
        return;
    }
    if (stRequest.m_pSamples != psFade)
        std::memmove(psFade, stRequest.m_pSamples, static_cast<size_t>(ulGot) * m_ulBytesPerFrame);
    // Still rising after a pause, it falls from the level it has risen to:
    // the frames go on rising under the fade.
    for (u32 f = 0; f < ulGot && m_ulRiseFrames && m_ulRiseFrames <= ulFade; ++f, --m_ulRiseFrames)
        RD_fn_vFadeInFrame(psFade + static_cast<u64>(f) * m_ulChannels, m_ulChannels, ulFade - m_ulRiseFrames, ulFade);
    for (u32 f = 0; f < ulGot; ++f)
        RD_fn_vFadeFrame(psFade + static_cast<u64>(f) * m_ulChannels, m_ulChannels, f, ulFade);
    m_psPauseFade = psFade;
    m_ulPauseFadeFrames = ulGot;
    m_ulPauseFadeWritten = 0;
    m_ulRiseFrames = ulFade;
}

void RD_cl_StreamBuffer::SourceGap(bool bGiven, bool bSay)
{
    m_ulResumeFadeDue = 1;
    // Started again from the last frame given, a fall still running with
    // nothing new given would start from the silence the gap already wrote:
    // cut dead at the block's edge.
    if (bGiven || m_ulFallDone >= m_ulFallFrames) {
        m_asFallFrom[0] = m_asLastGiven[0];
        m_asFallFrom[1] = m_asLastGiven[1];
        m_asLastGiven[0] = m_asLastGiven[1] = 0;
        m_ulFallDone = 0;
        m_ulFallFrames = m_asFallFrom[0] || m_asFallFrom[1] ? SND_fn_ulStopFadeFrames(m_ulFrequency) : 0;
    }
    if (bSay && !m_ulSourceLate) {
        m_ulSourceLate = 1;
        Trov::LogF(Trov::LogWarning,
                   "kova: sound: the stream voice of sample %u found its sound data not ready: a gap was heard\n",
                   m_ulSampleId);
    }
}

// A raised cosine from the last frame given, added to what the block holds
// there: silence, or frames coming back, themselves rising from silence.
void RD_cl_StreamBuffer::AddFall(s16* psBlock, u32 ulFrom, u32 ulTo)
{
    const u32 ulChannels = std::min<u32>(m_ulChannels, 2);
    for (u32 f = ulFrom; f < ulTo && m_ulFallDone < m_ulFallFrames; ++f) {
        ++m_ulFallDone;
        const f32 fGain =
            0.5f + 0.5f * std::cos(3.14159265f * f32(m_ulFallDone) / f32(m_ulFallFrames + 1));
        for (u32 c = 0; c < ulChannels; ++c) {
            s16& rSample = psBlock[static_cast<u64>(f) * m_ulChannels + c];
            const s32 lSum = rSample + static_cast<s32>(std::lrint(fGain * f32(m_asFallFrom[c])));
            rSample = static_cast<s16>(std::clamp<s32>(lSum, -32768, 32767));
        }
    }
}

void RD_cl_StreamBuffer::FadeInIfDue(void* pBlock, u32 ulFrames)
{
    if (!m_ulResumeFadeDue)
        return;
    m_ulResumeFadeDue = 0;
    m_ulDeviceGapOpen = 0;
    auto* psFrames = static_cast<s16*>(pBlock);
    for (u32 f = 0; f < ulFrames; ++f)
        RD_fn_vFadeInFrame(psFrames + static_cast<u64>(f) * m_ulChannels, m_ulChannels, f, ulFrames);
}

bool RD_cl_StreamBuffer::WriteBlocks(u32 ulBlocks)
{
    bool bHeldBack = false;
    for (u32 i = 0; i < ulBlocks && !bHeldBack; ++i) {
        if (!LockBlock())
            return false;
        u32 ulFrames = 0;
        void* pBlock = nullptr;
        GetBlock(&ulFrames, &pBlock);
        // A pause's fade comes first, the source after it.
        u32 ulLead = 0;
        if (m_psPauseFade && m_ulState == RD_C_ulStreamPlaying && !m_ulHeldFrames) {
            ulLead = std::min(m_ulPauseFadeFrames - m_ulPauseFadeWritten, ulFrames);
            std::memcpy(pBlock, m_psPauseFade + static_cast<u64>(m_ulPauseFadeWritten) * m_ulChannels,
                        static_cast<size_t>(ulLead) * m_ulBytesPerFrame);
            m_ulPauseFadeWritten += ulLead;
            if (m_ulPauseFadeWritten >= m_ulPauseFadeFrames) {
                SND_fn_vFree(m_psPauseFade);
                m_psPauseFade = nullptr;
            }
        }
        // A first fill waits for a block's rest: frames already written to
        // it stay, and the source is asked only for what comes after them.
        const u32 ulHeld = std::min(m_ulHeldFrames + ulLead, ulFrames);
        u8* pBytes = static_cast<u8*>(pBlock) + static_cast<size_t>(ulHeld) * m_ulBytesPerFrame;
        const u32 ulRestBytes = m_ulBlockSize - ulHeld * m_ulBytesPerFrame;
        u32 ulGiven = 0;          // the source's frames in the block, held ones among them
        bool bSourceGap = false;  // the source gave fewer than asked while playing
        bool bPaused = false;     // because it is paused: no fault to be said
        if (m_ulState == RD_C_ulStreamEnding || m_ulState == RD_C_ulStreamEnded) {
            std::memset(pBytes, 0, ulRestBytes);
        } else {
            SToolBuffer stRequest = {ulFrames - ulHeld, pBytes};
            u32 ulProduced = 0;
            const s32 lResult = m_pSource->Process(&stRequest, &ulProduced, nullptr);
            const u32 ulProducedFrames = std::min(ulProduced, ulFrames - ulHeld);
            const u32 ulProducedBytes = ulProducedFrames * m_ulBytesPerFrame;
            switch (lResult) {
            case SND_C_lToolSilence:
            case SND_C_lToolSilenceEnd:
            case SND_C_lToolSilenceEndNear:
                std::memset(pBytes, 0, ulRestBytes);
                break;
            // A source that finished or failed has no more to give, as one
            // that ended: a decoder that refused its data answers so from
            // its first pull, and its voice must end, not play silence.
            case SND_C_lToolEnd:
            case SND_C_lToolFinished:
            case SND_C_lToolError:
                if (m_ulState == RD_C_ulStreamFirstFill)
                    m_ulPlayOwed = 1;
                m_ullEndTotal = m_ullWritten + m_ulBlockSize;
                m_ulState = RD_C_ulStreamEnding;
                std::memset(pBytes + ulProducedBytes, 0, ulRestBytes - ulProducedBytes);
                ulGiven = ulHeld + ulProducedFrames;
                break;
            case SND_C_lToolPaused:
                // Paused without being told first (PauseWithFade): a gap of
                // the source's own, what was given falling into its silence
                // and what comes back rising from it.
                std::memset(pBytes + ulProducedBytes, 0, ulRestBytes - ulProducedBytes);
                bSourceGap = m_ulState == RD_C_ulStreamPlaying && !ulLead && !m_ulRiseFrames;
                bPaused = true;
                ulGiven = ulHeld + ulProducedFrames;
                break;
            case SND_C_lToolData:
            case SND_C_lToolEndNear:
                // A source starved after some frames answers them as data.
                // Before anything is heard, waiting for the rest costs
                // nothing; once playing, the rest of the block is silence,
                // never what it held a lap of the ring ago.
                if (m_ulState == RD_C_ulStreamFirstFill && ulProducedFrames < ulFrames - ulHeld) {
                    m_ulHeldFrames = ulHeld + ulProducedFrames;
                    bHeldBack = true;
                } else {
                    std::memset(pBytes + ulProducedBytes, 0, ulRestBytes - ulProducedBytes);
                    bSourceGap = m_ulState == RD_C_ulStreamPlaying && ulProducedFrames < ulFrames - ulHeld;
                }
                ulGiven = ulHeld + ulProducedFrames;
                break;
            case SND_C_lToolNotReady:
                if (m_ulState == RD_C_ulStreamPlaying) {
                    std::memset(pBytes + ulProducedBytes, 0, ulRestBytes - ulProducedBytes);
                    bSourceGap = true;
                    ulGiven = ulHeld + ulProducedFrames;
                } else {
                    bHeldBack = true;
                }
                break;
            default:
                break;
            }
        }
        if (!bHeldBack) {
            m_ulHeldFrames = 0;
            auto* psBlock = static_cast<s16*>(pBlock);
            // The source's frames after a pause rise from its silence.
            const u32 ulRiseOver = SND_fn_ulStopFadeFrames(m_ulFrequency);
            for (u32 f = ulHeld; f < ulGiven && m_ulRiseFrames; ++f, --m_ulRiseFrames)
                RD_fn_vFadeInFrame(psBlock + static_cast<u64>(f) * m_ulChannels, m_ulChannels,
                                   ulRiseOver - m_ulRiseFrames, ulRiseOver);
            // Frames coming back after a gap rise from silence; a block of
            // silence in the gap leaves that for the block they come in.
            if (ulGiven || !bSourceGap)
                FadeInIfDue(pBlock, ulFrames);
            // A fall still running goes on under the frames given, and a
            // new one falls from the last of them as heard, the old fall in it.
            AddFall(psBlock, 0, bSourceGap ? ulGiven : ulFrames);
            if (ulGiven) {
                m_asLastGiven[0] = psBlock[static_cast<u64>(ulGiven - 1) * m_ulChannels];
                m_asLastGiven[1] = psBlock[static_cast<u64>(ulGiven - 1) * m_ulChannels + (m_ulChannels > 1)];
            }
            if (bSourceGap) {
                SourceGap(ulGiven != 0, !bPaused);
                AddFall(psBlock, ulGiven, ulFrames);
            }
        }
        if (!UnlockBlock() || (!bHeldBack && !CommitBlock()))
            return false;
        if (!PlayOwed())
            return false;
    }
    if (m_ulState == RD_C_ulStreamFirstFill && !bHeldBack) {
        if (!Play())
            return false;
        m_ulState = RD_C_ulStreamPlaying;
    }
    return true;
}

// ---- the renderer's list ----

RD_cl_StreamBuffer* RD_fn_pCreateStreamBuffer(CTool* pSource, const _tdstBlockResourceMem* pRes, s32 lPriority,
                                              const _SoundParam* pParams)
{
    if (!pSource || !pRes)
        return nullptr;
    void* pMemory = SND_fn_pAlloc(sizeof(RD_cl_StreamBuffer), alignof(RD_cl_StreamBuffer));
    if (!pMemory)
        return nullptr;
    auto* pBuffer = new (pMemory) RD_cl_StreamBuffer();
    if (!pBuffer->Init(pSource, pRes, lPriority) || !pBuffer->Create(pParams) || !g_Buffers.AddTail(0, pBuffer)) {
        pBuffer->~RD_cl_StreamBuffer();
        SND_fn_vFree(pMemory);
        return nullptr;
    }
    return pBuffer;
}

namespace {

void Free(sndCListNode* pNode)
{
    auto* pStream = static_cast<RD_cl_StreamBuffer*>(pNode->m_pData);
    g_Buffers.Remove(pNode);
    pStream->~RD_cl_StreamBuffer();
    SND_fn_vFree(pStream);
}

}  // namespace

s32 RD_fn_lDestroyStreamBuffer(void* pBuffer)
{
    sndCListNode* pNode = pBuffer ? FindNode(pBuffer) : nullptr;
    if (!pNode)
        return 0;
    auto* pStream = static_cast<RD_cl_StreamBuffer*>(pBuffer);
    // A buffer stopped while it sounds fades out; one whose source has ended
    // plays out what it holds of it. Either is freed once played; the
    // source may go at once.
    // One that never started has nothing to play out.
    if (!pStream->IsDetached() &&
        (pStream->FadeOut() || (pStream->GetState() == RD_C_ulStreamEnding && !pStream->IsPlayOwed()))) {
        pStream->Detach();
        return 1;
    }
    Free(pNode);
    return 1;
}

s32 RD_fn_lSetStreamBufferParams(void* pBuffer, const _SoundParam* pParams)
{
    sndCListNode* pNode = pBuffer ? FindNode(pBuffer) : nullptr;
    if (!pNode || !pParams)
        return 0;
    auto* pStream = static_cast<RD_cl_StreamBuffer*>(pBuffer);
    if (pStream->IsDetached() || pStream->GetState() == RD_C_ulStreamEnded || pStream->GetState() == RD_C_ulStreamEndedToo)
        return 0;
    if (!pStream->IsStarted() && !pStream->Start())
        return 0;
    RD_fn_vApplyParams(pStream->GetBufferEx(), pParams, pStream->GetFrequency(), pStream->GetResource());
    return 1;
}

void RD_fn_vPauseStreamBufferWithFade(void* pBuffer)
{
    if (pBuffer && FindNode(pBuffer) && !static_cast<RD_cl_StreamBuffer*>(pBuffer)->IsDetached())
        static_cast<RD_cl_StreamBuffer*>(pBuffer)->PauseWithFade();
}

u32 RD_fn_ulGetStreamBufferState(void* pBuffer)
{
    sndCListNode* pNode = pBuffer ? FindNode(pBuffer) : nullptr;
    return pNode ? static_cast<RD_cl_StreamBuffer*>(pBuffer)->GetState() : RD_C_ulStreamEnded;
}

void RD_fn_vRefillStreamBuffers(u32 ulStateA, u32 ulStateB)
{
    for (sndCListNode* pNode = g_Buffers.GetHead(); pNode;) {
        sndCListNode* pNext = pNode->m_pNext;
        auto* pStream = static_cast<RD_cl_StreamBuffer*>(pNode->m_pData);
        const bool bDue = pStream->GetState() == ulStateA || pStream->GetState() == ulStateB;
        const bool bFailed = bDue && !pStream->Refill();
        // A stopped buffer goes once its fade or its end has been played,
        // or when it can no longer be written. One buffer that cannot be
        // written keeps none of the others from being filled.
        if (pStream->IsDetached() && (bFailed || pStream->GetState() == RD_C_ulStreamEnded))
            Free(pNode);
        pNode = pNext;
    }
}

u32 RD_fn_ulFadeOutStreamBuffers()
{
    for (sndCListNode* pNode = g_Buffers.GetHead(); pNode; pNode = pNode->m_pNext)
        static_cast<RD_cl_StreamBuffer*>(pNode->m_pData)->FadeOut();
    return RD_fn_ulStreamBuffersEnding();
}

u32 RD_fn_ulStreamBuffersEnding()
{
    u32 ulEnding = 0;
    for (sndCListNode* pNode = g_Buffers.GetHead(); pNode; pNode = pNode->m_pNext)
        // One still waiting for a voice to start on has nothing to play out.
        ulEnding += static_cast<RD_cl_StreamBuffer*>(pNode->m_pData)->GetState() == RD_C_ulStreamEnding &&
                    !static_cast<RD_cl_StreamBuffer*>(pNode->m_pData)->IsPlayOwed();
    return ulEnding;
}

void RD_fn_vDestroyStreamBuffers()
{
    while (sndCListNode* pNode = g_Buffers.GetHead())
        Free(pNode);
}

// ---- the renderer's slots ----

void* RDSound3D::CreateStreamBuffer(CTool* pSource, const _tdstBlockResourceMem* pRes, s32 lPriority, u32,
                                    const _SoundParam* pParams, const void*)
{
    return RD_fn_pCreateStreamBuffer(pSource, pRes, lPriority, pParams);
}

s32 RDSound3D::SetStreamBufferParams(void* pBuffer, const _SoundParam* pParams, const void*)
{
    return RD_fn_lSetStreamBufferParams(pBuffer, pParams);
}

s32 RDSound3D::DestroyStreamBuffer(void* pBuffer)
{
    return RD_fn_lDestroyStreamBuffer(pBuffer);
}

u32 RDSound3D::GetStreamBufferState(void* pBuffer)
{
    return RD_fn_ulGetStreamBufferState(pBuffer);
}
