#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_transition_player.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_deferred_calls.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_fade_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"

#include <cstring>
#include <new>

namespace {

// More tracks than a multitrack holds come from a damaged request.
constexpr u32 kMaxTracks = 16;

void QueueHook(SND_tdpfnTransitionCallback pfnHook, u32 ulValue, const void* pOwner)
{
    if (pfnHook)
        SND_fn_pAddDeferredCall(pfnHook, Trov::CellToPointer(ulValue), pOwner);
}

}  // namespace

CTransitionPlayer::~CTransitionPlayer()
{
    SND_fn_vRemoveDeferredCalls(this);
    DestroySubPlayer(&m_pNext);
    DestroySubPlayer(&m_pCurrent);
    if (m_pTracks) {
        for (u32 i = 0; i < m_ulNbOutputs; ++i) {
            SND_fn_vDestroyTool(&m_pTracks[i].m_pSegment);
            m_pTracks[i].~Track();
        }
        SND_fn_vFree(m_pTracks);
    }
}

bool CTransitionPlayer::Init(const SND_st_PlayerRequest* pRequest)
{
    if (!pRequest->m_pFormats || !pRequest->m_pParams || pRequest->m_ulTrackCount != m_ulNbOutputs ||
        m_ulNbOutputs == 0 || m_ulNbOutputs > kMaxTracks || !SetFormat(pRequest->m_pFormats[0]))
        return false;
    m_pTracks = static_cast<Track*>(SND_fn_pAlloc(m_ulNbOutputs * sizeof(Track), alignof(Track)));
    if (!m_pTracks)
        return false;
    for (u32 i = 0; i < m_ulNbOutputs; ++i) {
        Track* pTrack = new (&m_pTracks[i]) Track{};
        pTrack->m_stFormat = pRequest->m_pFormats[i];
        pTrack->m_lLink = -1;
        pTrack->m_pPlayer = this;
        pTrack->m_ulIndex = i;
        std::memcpy(&pTrack->m_stParams, &pRequest->m_pParams[i], sizeof pTrack->m_stParams);
        if (pRequest->m_pEffects)
            pTrack->m_stEffects = *pRequest->m_pEffects;
    }
    for (u32 i = 0; i < m_ulNbOutputs; ++i)
        if (!IsFormatSupported(m_pTracks[i].m_stFormat))
            return false;
    m_ulNotifyValue = pRequest->m_ulPlayerValue;
    m_hPlaying = SNDObjectHandle(pRequest->m_ulFirstPart);
    m_hResource = m_hPlaying;
    if (!MakeSubPlayer(pRequest->m_ulFirstPart, &m_pCurrent))
        return false;
    for (u32 i = 0; i < m_ulNbOutputs; ++i) {
        Track& rTrack = m_pTracks[i];
        if (SND_fn_lCreateSegmentTool(&rTrack.m_pSegment, rTrack.m_stFormat, false) != 0) {
            rTrack.m_pSegment = nullptr;
            return false;
        }
        rTrack.m_pSegment->SetEndNearCallback(&OnEndNear, &rTrack);
        rTrack.m_pSegment->SetPartEndCallback(&OnPartEnd, &rTrack);
        rTrack.m_pSegment->SetStopDoneCallback(&OnStopDone, &rTrack);
        rTrack.m_pSegment->SetEndHeardCallback(&OnEndHeard, &rTrack);
        if (!ConnectTrack(rTrack, m_pCurrent))
            return false;
        ApplyTrack(rTrack, m_pCurrent);
    }
    return pRequest->m_ulNextPart == 0 || SetNextPart(pRequest->m_ulNextPart) != 0;
}

// Making a part's player may take the sound lock (a streamed part's file is
// looked for in the data directories under it). The mixer pulls holding the tool lock alone, which
// must never wait for the sound lock (the sound task takes the tool lock
// inside it): there the player is made only when the sound lock is free,
// else the next part's is put off to the deferred calls, which the mix step
// runs with both locks taken in their order.
bool CTransitionPlayer::MakeSubPlayer(u32 ulPart, CPlayer** ppPlayer)
{
    *ppPlayer = nullptr;
    if (!SND_fn_pstGetLoadedResource(ulPart))
        return false;
    const bool bToolAlone = SND_fn_ulGetSoundLockDepth() == 0 && SND_fn_ulGetToolLockDepth() > 0;
    if (bToolAlone && !SND_fn_bTryEnterCriticalSectionThreadSnd())
        return false;
    const bool bMade = MakeSubPlayerLocked(ulPart, ppPlayer);
    if (bToolAlone)
        SND_fn_vQuitCriticalSectionThreadSnd();
    return bMade;
}

void CTransitionPlayer::MakeNextPlayer(bool bMayPutOff)
{
    if (m_pNext || !SND_fn_pstGetLoadedResource(m_hNext.GetId()))
        return;
    if (!MakeSubPlayer(m_hNext.GetId(), &m_pNext) && bMayPutOff && !m_ulNextPutOff &&
        SND_fn_ulGetSoundLockDepth() == 0)
        m_ulNextPutOff = SND_fn_pAddDeferredCall(&MakeNextPutOff, this, this) ? 1 : 0;
}

void CTransitionPlayer::MakeNextPutOff(void* pThis)
{
    auto* pPlayer = static_cast<CTransitionPlayer*>(pThis);
    pPlayer->m_ulNextPutOff = 0;
    if (pPlayer->m_ulStartLate) {
        pPlayer->StartLate();
        return;
    }
    // Once: a deferred call run without the sound lock and refused again
    // leaves it to the part's end.
    pPlayer->MakeNextPlayer(false);
}

void CTransitionPlayer::EndLateWait()
{
    m_ulStartLate = 0;
    for (u32 i = 0; m_pTracks && i < m_ulNbOutputs; ++i)
        if (m_pTracks[i].m_pSegment)
            m_pTracks[i].m_pSegment->SetInputAwaited(false);
}

// The part's end came while its player was still put off (another thread
// held the sound lock from before the end-near until past the end). The part
// is played whole from its first frame, late, rather than joined where it
// would be by now: a theme keeps its own time, with no clock outside it that
// the part must meet, and a part begins the way every part of a theme does,
// on its opening, where a join mid-part would cut into a phrase and need a
// fade to hide the cut.
void CTransitionPlayer::StartLate()
{
    // A track still in the part before waits for its own end (whose part
    // end queues this again).
    for (u32 i = 0; i < m_ulNbOutputs; ++i)
        if (m_pTracks[i].m_pFeeding)
            return;
    if (m_ulStopping) {
        EndLateWait();
        return;
    }
    DestroySubPlayer(&m_pCurrent);
    m_hLast.Release();
    const u32 ulPart = m_hPlaying.GetId();
    const auto* pPart = SND_fn_pstGetLoadedResource(ulPart);
    if (!MakeSubPlayer(ulPart, &m_pCurrent)) {
        // The engine runs the deferred calls under the sound lock, where a
        // refusal is the part's own fault; a run under the tool lock alone
        // that found the sound lock taken leaves the part late.
        if (SND_fn_ulGetSoundLockDepth() > 0 || !pPart) {
            EndLateWait();
            Trov::LogF(Trov::LogWarning, "kova: sound: the theme part %u could not be started: its player was not made\n",
                       pPart ? pPart->m_ulEditorId : 0u);
        }
        return;
    }
    const Track& rFirst = m_pTracks[0];
    const bool bPlaced = HasPlacedTracks();
    for (u32 i = 0; i < m_ulNbOutputs; ++i) {
        Track& rTrack = m_pTracks[i];
        ConnectTrack(rTrack, m_pCurrent);
        const Track& rParams = bPlaced ? rTrack : rFirst;
        m_pCurrent->SetSoundParam(&rParams.m_stParams, i);
        m_pCurrent->SetEffectParams(&rParams.m_stEffects, i);
    }
    m_pCurrent->SetOcclusion(&rFirst.m_stParams.m_stOcclusion);
    EndLateWait();
    const auto late = std::chrono::steady_clock::now() - m_tLateSince;
    Trov::LogF(Trov::LogWarning,
               "kova: sound: the theme part %u started %lld ms late: its player could not be made while another "
               "thread held the sound lock\n",
               pPart->m_ulEditorId,
               static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(late).count()));
}

bool CTransitionPlayer::MakeSubPlayerLocked(u32 ulPart, CPlayer** ppPlayer)
{
    auto* pFormats = static_cast<SToolFormat*>(SND_fn_pAlloc(m_ulNbOutputs * sizeof(SToolFormat)));
    auto* pParams =
        static_cast<_SoundParam*>(SND_fn_pAlloc(m_ulNbOutputs * sizeof(_SoundParam), alignof(_SoundParam)));
    bool bMade = false;
    if (pFormats && pParams) {
        for (u32 i = 0; i < m_ulNbOutputs; ++i) {
            pFormats[i] = m_pTracks[i].m_stFormat;
            std::memcpy(&pParams[i], &m_pTracks[i].m_stParams, sizeof pParams[i]);
        }
        const SND_st_PlayerRequest stRequest = {ulPart, m_ulNbOutputs, pFormats, pParams, &m_pTracks[0].m_stEffects,
                                                0, 0, 0};
        const SND_tdpfnCreatePlayer pfnCreate = SND_fn_rstGetPlayerFactories().m_pfnStream;
        bMade = pfnCreate && pfnCreate(ppPlayer, &stRequest) == 0 && *ppPlayer;
    }
    SND_fn_vFree(pFormats);
    SND_fn_vFree(pParams);
    if (!bMade)
        SND_fn_vDestroyPlayer(ppPlayer);
    return bMade;
}

void CTransitionPlayer::DestroySubPlayer(CPlayer** ppPlayer)
{
    if (!*ppPlayer)
        return;
    // No segment may keep pulling a player that goes.
    for (u32 i = 0; m_pTracks && i < m_ulNbOutputs; ++i)
        if (m_pTracks[i].m_pFeeding == *ppPlayer)
            DisconnectTrack(m_pTracks[i]);
    SND_fn_vDestroyPlayer(ppPlayer);
}

bool CTransitionPlayer::ConnectTrack(Track& rTrack, CPlayer* pPlayer)
{
    CTool* pOutput = pPlayer ? pPlayer->GetOutput(rTrack.m_ulIndex) : nullptr;
    rTrack.m_lLink = pOutput ? rTrack.m_pSegment->Connect(pOutput) : -1;
    rTrack.m_pFeeding = rTrack.m_lLink >= 0 ? pPlayer : nullptr;
    // A cut names the part the track was playing, not the theme's first.
    if (const auto* pPart = static_cast<const _tdstBlockResourceMem*>(pPlayer ? pPlayer->GetResourceObject() : nullptr))
        rTrack.m_pSegment->SetOwner(pPart->m_ulType, pPart->m_ulEditorId, &m_ulVoiceCut);
    return rTrack.m_lLink >= 0;
}

void CTransitionPlayer::DisconnectTrack(Track& rTrack)
{
    if (rTrack.m_lLink >= 0)
        rTrack.m_pSegment->Disconnect(rTrack.m_lLink);
    rTrack.m_lLink = -1;
    rTrack.m_pFeeding = nullptr;
}

void CTransitionPlayer::ApplyTrack(const Track& rTrack, CPlayer* pPlayer)
{
    if (!pPlayer)
        return;
    pPlayer->SetSoundParam(&rTrack.m_stParams, rTrack.m_ulIndex);
    pPlayer->SetEffectParams(&rTrack.m_stEffects, rTrack.m_ulIndex);
    pPlayer->SetOcclusion(&m_pTracks[0].m_stParams.m_stOcclusion);
}

void CTransitionPlayer::RotateHandles()
{
    m_hLast = m_hPlaying;
    m_hPlaying = m_hNext;
    m_hResource = m_hNext;
    m_hNext = m_hQueued;
    m_hQueued.Release();
}

bool CTransitionPlayer::AllSwitched() const
{
    for (u32 i = 0; i < m_ulNbOutputs; ++i)
        if (!m_pTracks[i].m_ulSwitched)
            return false;
    return true;
}

bool CTransitionPlayer::HasPlacedTracks() const
{
    return SND_fn_bHasPlacedTracks(SND_fn_pstGetLoadedResource(m_hPlaying.GetId()));
}

s32 CTransitionPlayer::SetNextPart(u32 ulPart)
{
    if (!m_pCurrent) {
        // Nothing plays: the part starts at once on every track.
        if (!MakeSubPlayer(ulPart, &m_pCurrent))
            return 0;
        m_hPlaying = SNDObjectHandle(ulPart);
        m_hResource = m_hPlaying;
        for (u32 i = 0; i < m_ulNbOutputs; ++i) {
            DisconnectTrack(m_pTracks[i]);
            if (!ConnectTrack(m_pTracks[i], m_pCurrent))
                return 0;
            ApplyTrack(m_pTracks[i], m_pCurrent);
        }
        return 1;
    }
    // The next part is the one the end of the part heard moves to; a part
    // given while one is already next waits behind it.
    if (!m_hNext.IsEmpty()) {
        m_hQueued = SNDObjectHandle(ulPart);
        return 1;
    }
    m_hNext = SNDObjectHandle(ulPart);
    // Past the end-near the part's sub-player is wanted now.
    if (m_ulEndNear)
        MakeNextPlayer(true);
    return m_ulEndNear && !m_pNext && !m_ulNextPutOff ? 0 : 1;
}

void CTransitionPlayer::OnEndNear(void* pTrack)
{
    static_cast<Track*>(pTrack)->m_pPlayer->EndNear();
}

void CTransitionPlayer::OnPartEnd(void* pTrack)
{
    auto* pThis = static_cast<Track*>(pTrack);
    pThis->m_pPlayer->PartEnd(*pThis);
}

void CTransitionPlayer::OnStopDone(void* pTrack)
{
    static_cast<Track*>(pTrack)->m_pPlayer->StopDone();
}

void CTransitionPlayer::OnEndHeard(void* pTrack)
{
    static_cast<Track*>(pTrack)->m_pPlayer->EndHeard();
}

void CTransitionPlayer::EndNear()
{
    MakeNextPlayer(true);
    if (m_ulEndNear)
        return;
    m_ulEndNear = 1;
    if (SND_tdpfnTransitionCallback pfnHook = SND_fn_pfnToolGetNextPartCallback()) {
        m_ulTransitionPending = 1;
        QueueHook(pfnHook, m_ulNotifyValue, this);
    }
}

void CTransitionPlayer::PartEnd(Track& rTrack)
{
    bool bFirst = true;
    bool bLast = true;
    for (u32 i = 0; i < m_ulNbOutputs; ++i) {
        if (i == rTrack.m_ulIndex)
            continue;
        bFirst = bFirst && !m_pTracks[i].m_ulSwitched;
        bLast = bLast && m_pTracks[i].m_ulSwitched;
    }
    // The first track to arrive decides for every track of this part end.
    if (bFirst)
        m_ulEnding = !SND_fn_pstGetLoadedResource(m_hNext.GetId()) || !m_ulTransitionPending;
    if (m_ulEnding) {
        // The voice ends here.
        if (!m_hPlaying.IsEmpty())
            m_hLast = m_hPlaying;
        m_hPlaying.Release();
        m_hNext.Release();
        m_hQueued.Release();
        m_hResource.Release();
        DisconnectTrack(rTrack);
        rTrack.m_ulSwitched = 1;
        if (AllSwitched()) {
            DestroySubPlayer(&m_pNext);
            DestroySubPlayer(&m_pCurrent);
            for (u32 i = 0; i < m_ulNbOutputs; ++i)
                m_pTracks[i].m_ulSwitched = 0;
        }
        return;
    }
    DisconnectTrack(rTrack);
    CPlayer* pFeeding = nullptr;
    // A player put off at the end-near and not made since is tried once more.
    if (bFirst)
        MakeNextPlayer(false);
    if (!m_pNext) {
        // Put off past the end: the tracks wait in silence, and the part
        // starts late once its player can be made.
        // Refused under the sound lock, the part itself cannot be played:
        // the voice ends.
        if (bFirst) {
            RotateHandles();
            m_ulStartLate = SND_fn_ulGetSoundLockDepth() == 0 ? 1 : 0;
            m_tLateSince = std::chrono::steady_clock::now();
        }
        if (m_ulStartLate && !m_ulNextPutOff)
            m_ulNextPutOff = SND_fn_pAddDeferredCall(&MakeNextPutOff, this, this) ? 1 : 0;
        if (m_ulStartLate && !m_ulNextPutOff)
            EndLateWait();
        rTrack.m_pSegment->SetInputAwaited(m_ulStartLate != 0);
    } else {
        SND_st_FadeStateList stFades;
        m_pCurrent->GetFadeState(&stFades);
        m_pNext->SetFadeState(&stFades);
        if (bFirst) {
            RotateHandles();
            ConnectTrack(rTrack, m_pNext);
            pFeeding = m_pNext;
        }
        if (bLast) {
            CPlayer* pOld = m_pCurrent;
            m_pCurrent = m_pNext;
            m_pNext = nullptr;
            DestroySubPlayer(&pOld);
            m_hLast.Release();
            if (m_ulNbOutputs > 1)
                ConnectTrack(rTrack, m_pCurrent);
            pFeeding = m_pCurrent;
        }
        if (!bFirst && !bLast) {
            ConnectTrack(rTrack, m_pNext);
            pFeeding = m_pNext;
        }
    }
    const Track& rParams = HasPlacedTracks() ? rTrack : m_pTracks[0];
    if (pFeeding) {
        pFeeding->SetSoundParam(&rParams.m_stParams, rTrack.m_ulIndex);
        pFeeding->SetEffectParams(&rParams.m_stEffects, rTrack.m_ulIndex);
    }
    rTrack.m_ulSwitched = 1;
    m_ulEndHeardPending = 1;
    // The next part's end-near belongs to the next transition once every
    // track has moved.
    if (AllSwitched()) {
        for (u32 i = 0; i < m_ulNbOutputs; ++i)
            m_pTracks[i].m_ulSwitched = 0;
        m_ulTransitionPending = 0;
        m_ulEndNear = 0;
    }
}

void CTransitionPlayer::StopDone()
{
    if (!m_ulStopping)
        return;
    m_ulStopping = 0;
    m_ulEndNear = 0;
    EndLateWait();
    DestroySubPlayer(&m_pNext);
    DestroySubPlayer(&m_pCurrent);
    m_hLast.Release();
    m_hPlaying.Release();
    m_hNext.Release();
    m_hQueued.Release();
    if (m_pfnFadeEnd)
        m_pfnFadeEnd(m_pFadeContext);
}

void CTransitionPlayer::EndHeard()
{
    if (++m_ulHeardEnds < m_ulNbOutputs)
        return;
    m_ulHeardEnds = 0;
    if (!m_ulEndHeardPending)
        return;
    m_ulEndHeardPending = 0;
    QueueHook(SND_fn_pfnToolGetPartChangedCallback(), m_ulNotifyValue, this);
}

void CTransitionPlayer::Pause()
{
    if (m_pCurrent)
        m_pCurrent->Pause();
    for (u32 i = 0; i < m_ulNbOutputs; ++i)
        m_pTracks[i].m_pSegment->Pause();
}

void CTransitionPlayer::Resume()
{
    if (m_pCurrent)
        m_pCurrent->Resume();
    for (u32 i = 0; i < m_ulNbOutputs; ++i)
        m_pTracks[i].m_pSegment->Resume();
}

void CTransitionPlayer::SeekTime(SndReal rTime)
{
    if (m_pCurrent)
        m_pCurrent->SeekTime(rTime);
}

void CTransitionPlayer::Fade(SndReal rDuration, u32 ulCurve, SndReal rTarget, SND_tdpfnPlayerFadeEnd pfnEnd,
                             void* pContext)
{
    m_pfnFadeEnd = pfnEnd;
    m_pFadeContext = pContext;
    m_ulStopping = 1;
    if (m_pCurrent)
        m_pCurrent->Fade(rDuration, ulCurve, rTarget, nullptr, nullptr);
    for (u32 i = 0; i < m_ulNbOutputs; ++i)
        m_pTracks[i].m_pSegment->StopAfter(rDuration, 0);
}

f32 CTransitionPlayer::GetTime()
{
    f32 fTime = 0.0f;
    for (u32 i = 0; i < m_ulNbOutputs; ++i) {
        const f32 fTrack = m_pTracks[i].m_pSegment->GetTime();
        if (fTrack > fTime)
            fTime = fTrack;
    }
    return fTime;
}

void CTransitionPlayer::GetGains(SndReal* prLeft, SndReal* prRight, u32 ulTrack)
{
    *prLeft = *prRight = 0;
    if (m_pCurrent)
        m_pCurrent->GetGains(prLeft, prRight, ulTrack);
}

CTool* CTransitionPlayer::GetOutput(u32 ulTrack)
{
    return GetSegment(ulTrack);
}

void CTransitionPlayer::SetSoundParam(const _SoundParam* pParams, u32 ulTrack)
{
    if (!pParams || ulTrack >= m_ulNbOutputs)
        return;
    std::memcpy(&m_pTracks[ulTrack].m_stParams, pParams, sizeof *pParams);
    ApplyTrack(m_pTracks[ulTrack], m_pCurrent);
}

void CTransitionPlayer::SetEffectParams(const SND_st_EffectChainDescription* pChain, u32 ulTrack)
{
    if (!pChain || ulTrack >= m_ulNbOutputs)
        return;
    m_pTracks[ulTrack].m_stEffects = *pChain;
    ApplyTrack(m_pTracks[ulTrack], m_pCurrent);
}

void CTransitionPlayer::FadeTrackSource(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack,
                                        u32 ulChannelId)
{
    for (CPlayer* pPlayer : {m_pCurrent, m_pNext})
        if (pPlayer)
            pPlayer->FadeTrackSource(rTarget, rDuration, ulCurve, ulTrack, ulChannelId);
}

void CTransitionPlayer::FadeTrackOutput(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack,
                                        u32 ulChannelId)
{
    for (CPlayer* pPlayer : {m_pCurrent, m_pNext})
        if (pPlayer)
            pPlayer->FadeTrackOutput(rTarget, rDuration, ulCurve, ulTrack, ulChannelId);
}

s32 SND_fn_lCreateTransitionPlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest)
{
    // Init refuses a track count of 0 or above 16.
    return SND_fn_lMakePlayer<CTransitionPlayer>(ppPlayer, pRequest, pRequest ? pRequest->m_ulFirstPart : 0,
                                                 pRequest ? pRequest->m_ulTrackCount : 0);
}
