// The renderer's hardware voices: one slot's buffer pair per voice, started
// at the renderer's next update, switched from the attack buffer to the loop
// buffer by the mixer step, and freed when found ended. Voices are known to
// their callers by handle, so a handle kept after the voice ended finds
// nothing instead of freed memory.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"

#include "ExternLibs/Vusk/common/src/rd_sound3d_internal.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_buffer_ex.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mixer_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_microphones.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "trov/core/trov_cell.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

sndCList g_Voices;  // key: the handle; data: RD_st_Voice
s32 g_lNextHandle = 1;

// A released voice's buffer playing its stop fade: its handle is gone, its
// slot is kept until the fade has been heard, then its bytes are put back and
// the slot released. A fade whose sample is unloaded before it has been heard
// keeps its slot, out of the sample's hands, and destroys it at its end. A
// looping voice's fade plays on a one-shot buffer of its own (no slot, no
// saved bytes), destroyed once it has played to its end.
struct Fading {
    _tdstBlockResourceMem* m_pResource;  // null once the sample is unloaded
    RD_st_VoiceSlot* m_pSlot;
    DSBufferEx* m_pBuffer;
    u8* m_pSaved;       // the buffer's own bytes; null on a fade's own buffer
    u32 m_ulSize;       // bytes in the buffer
    // The bytes the device had taken at the release, counted from the
    // buffer's start like its own count, and the bytes from there after
    // which the fade has been heard: a count, unlike the play cursor, cannot
    // read a device a lap or more ahead as one that has hardly moved.
    u64 m_ullTakenAtStart;
    u32 m_ulHeardAt;
    u32 m_ulPasses;
    // A pause's fade: the voice keeps its slot and is played on from
    // m_ulResumeAt (its active buffer's byte, or its loop's when the fade
    // took over the loop's output) once the fade has been heard; resumed
    // meanwhile, it waits for that end (m_ulResumeDue), so that the fade is
    // heard whole and the voice rises from its silence. 0: a release's.
    s32 m_hPaused;
    u32 m_ulResumeAt;
    u32 m_ulResumeDue;
    // A part that waited behind a leader with no room left for its fade
    // carries the fade for it: the leader's buffer, which keeps its end.
    const DSBufferEx* m_pCarriedFor;
};
sndCList g_Fading;  // key: 0; data: Fading

// Passes of the mixer step after which a fade is ended whatever the cursor
// says: a second of 10 ms steps, far past any fade's end.
constexpr u32 kMostFadePasses = 100;

RD_st_Voice* FindVoice(s32 hVoice)
{
    return RD_fn_pFindByHandle<RD_st_Voice>(g_Voices, hVoice);
}

RD_st_VoiceCache* Cache()
{
    RDSound3D* pRenderer = RDSound3D::GetSingleton();
    return pRenderer ? pRenderer->GetVoiceCacheToFill() : nullptr;
}

u32 UpdateCounter()
{
    RDSound3D* pRenderer = RDSound3D::GetSingleton();
    return pRenderer ? pRenderer->GetUpdateCounter() : 0;
}

u32 Frequency(const RD_st_Voice* pVoice)
{
    return SND_fn_ulResourceWord(pVoice->m_pResource, SND_C_ulSampleFrequencyOffset);
}

// The buffer that sounds now: the loop buffer in loop phase, else the
// attack buffer.
DSBufferEx* ActiveBuffer(const RD_st_Voice* pVoice)
{
    return pVoice->m_ulLoopPhase ? pVoice->m_pSlot->m_pLoop : pVoice->m_pSlot->m_pAttack;
}

// The voice this one follows: of its key's voices still prepared or
// playing, the one whose serial is the nearest below its own (round the
// serial's wrap), one less unless the voice between them went (its start
// failed, or the budget ended it while it waited): it follows the last part
// kept rather than sounding at once over it. Null for none.
RD_st_Voice* FindLeader(const RD_st_Voice* pVoice)
{
    if (!pVoice->m_stFollow.m_pKey)
        return nullptr;
    RD_st_Voice* pLeader = nullptr;
    u32 ulNearest = 0;
    for (sndCListNode* pNode = g_Voices.GetHead(); pNode; pNode = pNode->m_pNext) {
        auto* pOther = static_cast<RD_st_Voice*>(pNode->m_pData);
        if (pOther->m_stFollow.m_pKey != pVoice->m_stFollow.m_pKey ||
            (pOther->m_ulState != RD_C_ulVoicePrepared && pOther->m_ulState != RD_C_ulVoicePlaying))
            continue;
        const u32 ulBehind = pVoice->m_stFollow.m_ulSerial - pOther->m_stFollow.m_ulSerial;
        if (static_cast<s32>(ulBehind) > 0 && (!pLeader || ulBehind < ulNearest)) {
            pLeader = pOther;
            ulNearest = ulBehind;
        }
    }
    return pLeader;
}

// Playing and heard on (not its silence after the end, nor handed on).
bool Sounding(const RD_st_Voice* pVoice)
{
    DSBufferEx* pBuffer = pVoice->m_pSlot ? ActiveBuffer(pVoice) : nullptr;
    return pVoice->m_ulState == RD_C_ulVoicePlaying && !pVoice->m_ulPaused && pBuffer && pBuffer->IsPlaying();
}

// The voices waiting to follow this one's end, and those waiting behind
// them, wait no more: they take ulState, stopped (as a voice that ended)
// when the leader goes, prepared when it pauses (the renderer's update
// makes them follow it again once it sounds).
void StopFollowers(const RD_st_Voice* pVoice, u32 ulState)
{
    if (!Sounding(pVoice))
        return;
    for (sndCListNode* pNode = g_Voices.GetHead(); pNode; pNode = pNode->m_pNext) {
        auto* pFollower = static_cast<RD_st_Voice*>(pNode->m_pData);
        if (pFollower->m_ulState != RD_C_ulVoicePlaying || pFollower->m_ulPaused || FindLeader(pFollower) != pVoice)
            continue;
        StopFollowers(pFollower, ulState);
        if (DSBufferEx* pBuffer = ActiveBuffer(pFollower))
            pBuffer->Stop();
        pFollower->m_ulState = ulState;
    }
}

// Of each follow key, the latest serial whose voice the device took on.
// Kept past the voices, as their owner asks once it finds them ended.
struct Reached {
    const void* m_pKey;
    u32 m_ulSerial;
};
std::mutex g_oReachedLock;
std::vector<Reached> g_astReached;

// Whether the voice was taken on by the device: played at all (to its end,
// or with its cursor moved), not waiting behind a leader that still sounds,
// nor stopped or put back to wait with its leader.
bool TakenOn(const RD_st_Voice* pVoice)
{
    if (pVoice->m_ulState != RD_C_ulVoicePlaying || !pVoice->m_pSlot)
        return false;
    if (const RD_st_Voice* pLeader = FindLeader(pVoice); pLeader && Sounding(pLeader))
        return false;
    if (pVoice->m_ulPaused)
        return pVoice->m_fSavedTime > 0.0f;
    DSBufferEx* pBuffer = ActiveBuffer(pVoice);
    if (!pBuffer)
        return false;
    if (pVoice->m_ulLoopPhase || !pBuffer->IsPlaying())
        return true;
    DWORD ulPlay = 0, ulWrite = 0;
    return pBuffer->GetCurrentPosition(&ulPlay, &ulWrite) == DS_OK && ulPlay != 0 && ulPlay != 0xFFFFFFFFu;
}

void NoteReached(const SND_st_FollowTag& stTag)
{
    const std::lock_guard<std::mutex> lock(g_oReachedLock);
    for (Reached& r : g_astReached)
        if (r.m_pKey == stTag.m_pKey) {
            if (static_cast<s32>(stTag.m_ulSerial - r.m_ulSerial) > 0)
                r.m_ulSerial = stTag.m_ulSerial;
            return;
        }
    try {
        g_astReached.push_back({stTag.m_pKey, stTag.m_ulSerial});
    } catch (const std::bad_alloc&) {
        // Counted as never heard: its owner plays it again.
        SND_fn_vReportOutOfMemory("follow serials");
    }
}

// Whether the device took on any voice of the key since it was last
// forgotten.
bool AnyReached(const void* pKey)
{
    const std::lock_guard<std::mutex> lock(g_oReachedLock);
    return std::any_of(g_astReached.begin(), g_astReached.end(), [&](const Reached& r) { return r.m_pKey == pKey; });
}

void FreeVoice(RD_st_Voice* pVoice)
{
    if (pVoice->m_stFollow.m_pKey && TakenOn(pVoice))
        NoteReached(pVoice->m_stFollow);
    if (pVoice->m_pSlot)
        RD_fn_vReleaseSlot(Cache(), pVoice->m_pSlot, UpdateCounter());
    if (sndCListNode* pNode = SND_fn_pFindListNodeByKey(&g_Voices, static_cast<u32>(pVoice->m_lHandle), nullptr))
        g_Voices.Remove(pNode);
    pVoice->~RD_st_Voice();
    SND_fn_vFree(pVoice);
}

// The block the buffers get. A sound without position takes its private
// values (the centre when the sample refuses panning). A positioned one is
// left as it is: its 3D buffer applies distance and Doppler itself, and
// converting it here would apply them twice. Without hardware occlusion the
// occlusion is applied to the volume.
void PrepareParams(RD_st_Voice* pVoice, _SoundParam* pCopy)
{
    std::memcpy(pCopy, &pVoice->m_stParams, sizeof *pCopy);
    const _tdstBlockResourceMem* pRes = pVoice->m_pResource;
    const bool bPositioned = !(pCopy->m_ulFlags & SND_C_ulParamNoPosition);
    if (!bPositioned && SND_fn_lGetResVoiceState(pRes) != 1) {
        _PrivateSoundParam stPrivate = {};
        SND_fn_vSndParToPrivSndPar(pCopy, &stPrivate, E_PositionStereoPan);
        pCopy->m_rPitch = stPrivate.m_rPitch;
        pCopy->m_rVolume = stPrivate.m_rVolume;
        pCopy->m_ucPan = SND_fn_ulResourceWord(pRes, SND_C_ulSamplePanEnableOffset) ? stPrivate.m_ucPan : 64;
    }
    if (pVoice->m_pSlot && bPositioned && RD_fn_ulGetSampleChannels(pRes) == 1 && !RD_fn_bIsEaxAvailable() &&
        RD_fn_ulGetSampleSoftwareFlag(pRes) == 0)
        SND_fn_vApplyOcclusion(&pVoice->m_stOcclusion, pCopy);
}

f32 BytesToSeconds(const RD_st_Voice* pVoice, u64 ullBytes)
{
    const u32 ulRate = SND_fn_ulResourceWord(pVoice->m_pResource, SND_C_ulSampleBytesPerSecondOffset);
    return ulRate ? static_cast<f32>(static_cast<f64>(ullBytes) / ulRate) : 0.0f;
}

u32 AttackBufferBytes(const _tdstBlockResourceMem* pRes)
{
    const u32 ulTotal = SND_fn_ulResourceWord(pRes, SND_C_ulSampleTotalSizeOffset);
    const u64 ullRunOn = SND_fn_ulResourceWord(pRes, SND_C_ulSampleAttackSizeOffset) +
                         static_cast<u64>(SND_fn_ulResourceWord(pRes, SND_C_ulSampleBytesPerSecondOffset)) / 5;
    return ullRunOn < ulTotal ? static_cast<u32>(ullRunOn) : ulTotal;
}

u32 RingGap(u32 ulFrom, u32 ulTo, u32 ulSize)
{
    return (ulTo + ulSize - ulFrom) % ulSize;
}

// The device's cursors and its count of taken bytes as they stood together.
// A device mixing on a thread of its own (the headless device's clock, held
// back on a busy machine and then mixing a burst) may queue more between two
// looks: a write cursor older than the count places a fade in bytes the
// device has queued already, and the count, having moved before the fade was
// written, does not tell the writer that it was late. The count is read on
// both sides of the cursors, and the look is taken again until nothing was
// queued in between. A device that keeps queueing (a clock thread mixing a
// long burst in pieces) is answered with the count from before its last
// cursors: older than them, it can only tell the writer it is late where it
// was not, and the fade moves on, where a refusal would cut the stop. False
// only when the device refuses.
bool LookAtDevice(IDirectSoundBuffer8* pDS, DWORD* pulPlay, DWORD* pulWrite, u64* pullTaken)
{
    constexpr u32 kMostLooks = 8;
    for (u32 ulLook = 0; pDS && ulLook < kMostLooks; ++ulLook) {
        u64 ullBefore = 0;
        if (!DS_fn_bGetTakenBytes(pDS, &ullBefore) ||
            !SND_fn_bCheckDSResult(pDS->GetCurrentPosition(pulPlay, pulWrite), "GetCurrentPosition") ||
            !DS_fn_bGetTakenBytes(pDS, pullTaken))
            return false;
        if (*pullTaken == ullBefore || ulLook + 1 == kMostLooks) {
            *pullTaken = ullBefore;
            return true;
        }
    }
    return false;
}

// The pause's fade of a voice, or null.
Fading* PauseFadeOf(s32 hVoice)
{
    for (sndCListNode* pNode = g_Fading.GetHead(); pNode; pNode = pNode->m_pNext)
        if (static_cast<Fading*>(pNode->m_pData)->m_hPaused == hVoice)
            return static_cast<Fading*>(pNode->m_pData);
    return nullptr;
}

// A paused voice plays on from where its buffers stand, rising from the
// silence of its pause: it goes on from the middle of its wave.
void PlayOnAfterPause(RD_st_Voice* pVoice)
{
    // Paused before its leader's end, it follows that end again.
    if (const RD_st_Voice* pLeader = FindLeader(pVoice); pLeader && Sounding(pLeader)) {
        pVoice->m_ulState = RD_C_ulVoicePrepared;
        return;
    }
    // Its attack buffer was heard to its end while it paused: it goes on as
    // an attack that ran out (the mixer step starts its loop, rising), or it
    // has ended.
    if (pVoice->m_ulPausedAtEnd && !pVoice->m_ulLoopPhase) {
        pVoice->m_ulPausedAtEnd = 0;
        pVoice->m_ulState = RD_C_ulVoicePlaying;
        return;
    }
    _SoundParam stCopy;
    PrepareParams(pVoice, &stCopy);
    pVoice->m_ulState = RD_C_ulVoiceStopped;
    DSBufferEx* pAttack = pVoice->m_ulLoopPhase ? nullptr : pVoice->m_pSlot->m_pAttack;
    DSBufferEx* pLoop = pVoice->m_pSlot->m_pLoop;
    if (DSBufferEx* pFirst = pAttack ? pAttack : pLoop)
        DS_fn_bRiseOnNextPlay(pFirst->GetBuffer());
    if (RD_fn_bApplyParamsToPair(pAttack, pLoop, &stCopy, Frequency(pVoice), pVoice->m_pResource) &&
        RD_fn_bPlayPair(pAttack, pLoop, pVoice->m_ulPlayPriority))
        pVoice->m_ulState = RD_C_ulVoicePlaying;
}

// Stops the faded buffer, gives it its own bytes back and releases the slot.
// A pause's fade leaves the slot to its voice, its buffer standing where the
// voice goes on, and plays the voice on when it was resumed meanwhile (not
// when every fade is ended at once, bResume false).
void EndFade(sndCListNode* pNode, bool bResume)
{
    auto* pFade = static_cast<Fading*>(pNode->m_pData);
    RD_st_Voice* pPaused = pFade->m_hPaused ? FindVoice(pFade->m_hPaused) : nullptr;
    const bool bResumeDue = pFade->m_ulResumeDue != 0;
    DSBufferEx* pBuffer = pFade->m_pBuffer;
    pBuffer->Stop();
    pBuffer->SetCurrentPosition(0);
    void* pBytes = nullptr;
    DWORD ulBytes = 0;
    if (!pFade->m_pSaved) {
        RD_fn_vDestroyBufferEx(&pFade->m_pBuffer);
    } else if (!pFade->m_pResource) {
        RD_fn_vDestroySlot(&pFade->m_pSlot);
    } else if (SND_fn_bCheckDSResult(pBuffer->GetBuffer()->Lock(0, 0, &pBytes, &ulBytes, nullptr, nullptr,
                                                         DSBLOCK_ENTIREBUFFER),
                              "Lock")) {
        std::memcpy(pBytes, pFade->m_pSaved, std::min<u32>(ulBytes, pFade->m_ulSize));
        SND_fn_bCheckDSResult(pBuffer->GetBuffer()->Unlock(pBytes, ulBytes, nullptr, 0), "Unlock");
        if (pPaused && pFade->m_ulResumeAt >= pFade->m_ulSize)
            pPaused->m_ulPausedAtEnd = 1;
        else if (pPaused)
            SND_fn_bCheckDSResult(pBuffer->SetCurrentPosition(pFade->m_ulResumeAt), "SetCurrentPosition");
    } else if (pPaused && !pFade->m_pSlot) {
        // Its bytes lost, the paused voice cannot go on: it ends, and its
        // slot goes as a released voice's whose bytes could not be put back.
        pFade->m_pSlot = pPaused->m_pSlot;
        pPaused->m_pSlot = nullptr;
        FreeVoice(pPaused);
        pPaused = nullptr;
        if (pFade->m_pSlot->m_ulPreallocated)
            pFade->m_pSlot = nullptr;
        else
            RD_fn_vDestroySlot(&pFade->m_pSlot);
    } else if (pFade->m_pSlot->m_ulPreallocated) {
        // A buffer whose bytes could not be put back is not played again:
        // a preallocated slot stays taken until its sample is unloaded,
        // another one is destroyed.
        pFade->m_pSlot = nullptr;
    } else {
        RD_fn_vDestroySlot(&pFade->m_pSlot);
    }
    SND_fn_vFree(pFade->m_pSaved);
    if (pFade->m_pSlot)
        RD_fn_vReleaseSlot(Cache(), pFade->m_pSlot, UpdateCounter());
    g_Fading.Remove(pNode);
    SND_fn_vFree(pFade);
    if (pPaused && bResumeDue && bResume && pPaused->m_ulState == RD_C_ulVoicePlaying) {
        pPaused->m_ulPaused = 0;
        PlayOnAfterPause(pPaused);
    }
}

u32 FadeFrames(const RD_st_Voice* pVoice)
{
    return SND_fn_ulStopFadeFrames(Frequency(pVoice));
}

enum class Handed { Yes, Late, Refused };

// A looping ring whose device took more than the most lead while a fade was
// written: the fade's place is chosen again from where the device has got
// to since *pullTaken (the loop sounds the same every lap).
void LookAgain(IDirectSoundBuffer8* pDS, u64* pullTaken, DWORD* pulWrite, u32 ulRing)
{
    u64 ullNow = 0;
    if (!ulRing || !DS_fn_bGetTakenBytes(pDS, &ullNow) || ullNow < *pullTaken)
        return;
    *pulWrite = static_cast<DWORD>((*pulWrite + (ullNow - *pullTaken) % ulRing) % ulRing);
    *pullTaken = ullNow;
}

// A looping voice's stop fade on a one-shot buffer handed the loop's output
// (DSBufferEx::ContinueFrom), which keeps what the loop has queued: the
// buffer holds the loop's laps from the ring's start to past the write cursor
// (the device's cursor, however many laps it has come round, lands on the
// same sound), the fade from there and nothing after, so the fade is heard
// once and the device ends the buffer. A ring cannot carry it: one shorter
// than the fade has no room for it, and a device coming round a short ring
// again hears the voice's own bytes after the fade. The fade's place moves
// on while the device takes more than the lead kept before it
// (RD_fn_bFadeAheadOfDevice); Late when it never lets the fade through
// (RD_C_ulMostFadeTries), Refused when the device cannot hand over or the
// buffer cannot be made.
// *pulResumeAt: the loop's byte after the fade's last frame.
Handed HandOverToFade(RD_st_Voice* pVoice, DSBufferEx* pLoop, u32* pulResumeAt)
{
    IDirectSoundBuffer8* pDS = pLoop->GetBuffer();
    const u32 ulChannels = std::max<u32>(RD_fn_ulGetSampleChannels(pVoice->m_pResource), 1);
    const u32 ulFrameBytes = 2 * ulChannels;
    const u32 ulFadeFrames = FadeFrames(pVoice);
    DWORD ulPlay = 0, ulWrite = 0;
    u64 ullTaken = 0;
    void* pRing = nullptr;
    DWORD ulRing = 0;
    if (!pDS || !pLoop->IsPlaying() || !LookAtDevice(pDS, &ulPlay, &ulWrite, &ullTaken) ||
        !SND_fn_bCheckDSResult(pDS->Lock(0, 0, &pRing, &ulRing, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), "Lock"))
        return Handed::Refused;
    const u32 ulRingFrames = ulRing / ulFrameBytes;
    auto* psLoop = static_cast<s16*>(SND_fn_pAlloc(ulRing));
    if (psLoop)
        std::memcpy(psLoop, pRing, ulRing);
    pDS->Unlock(pRing, 0, nullptr, 0);
    if (!psLoop || !ulRingFrames || ulWrite >= ulRing) {
        SND_fn_vFree(psLoop);
        return Handed::Refused;
    }
    // The fade's buffer holds the laps up to the fade, however many: the
    // lead may grow past the ring when the ring is shorter than what the
    // device takes between two looks, up to 100 ms or the ring. Past that,
    // the loop repeating every lap, the fade's place is looked for again
    // from where the device has got to.
    const u32 ulMostLead = std::max<u32>(ulRing, SND_fn_ulResourceWord(pVoice->m_pResource,
                                                                       SND_C_ulSampleBytesPerSecondOffset) / 10);
    _SoundParam stCopy;
    PrepareParams(pVoice, &stCopy);
    u32 ulLead = 0;
    Handed eHanded = Handed::Late;
    for (u32 ulTry = 0; ulTry < RD_C_ulMostFadeTries; ++ulTry) {
        const u32 ulFadeAt = ulWrite / ulFrameBytes + ulLead / ulFrameBytes;
        const u32 ulFrames = ulFadeAt + ulFadeFrames + 1;
        DSBufferEx* pFade = RD_fn_pMakeSampleBuffer(pVoice->m_pResource, pLoop->Get3DBuffer() ? 1 : 0,
                                                    ulFrames * ulFrameBytes);
        void* pBytes = nullptr;
        DWORD ulBytes = 0;
        if (!pFade || !SND_fn_bCheckDSResult(pFade->GetBuffer()->Lock(0, 0, &pBytes, &ulBytes, nullptr, nullptr,
                                                                       DSBLOCK_ENTIREBUFFER),
                                              "Lock")) {
            RD_fn_vDestroyBufferEx(&pFade);
            eHanded = Handed::Refused;
            break;
        }
        auto* psOut = static_cast<s16*>(pBytes);
        for (u32 f = 0; f < ulBytes / ulFrameBytes; ++f) {
            s16* psFrame = psOut + u64(f) * ulChannels;
            std::memcpy(psFrame, psLoop + u64(f % ulRingFrames) * ulChannels, ulFrameBytes);
            if (f >= ulFadeAt)
                RD_fn_vFadeFrame(psFrame, ulChannels, f - ulFadeAt, ulFadeFrames);
        }
        const bool bWritten = SND_fn_bCheckDSResult(pFade->GetBuffer()->Unlock(pBytes, ulBytes, nullptr, 0), "Unlock");
        pFade->Set3DEnabled(pLoop->Is3DOn());
        // The fade's place is set at once: left for the listener's next
        // commit, the loop's source would sound from the buffer's default
        // place until then, its panning and phase moving under the wave.
        if (!bWritten || !RD_fn_bApplyParamsToPair(nullptr, pFade, &stCopy, Frequency(pVoice), pVoice->m_pResource,
                                                   true)) {
            RD_fn_vDestroyBufferEx(&pFade);
            eHanded = Handed::Refused;
            break;
        }
        const u32 ulLeadBefore = ulLead;
        if (!RD_fn_bFadeAheadOfDevice(pDS, ullTaken, &ulLead, ulMostLead, ulFrameBytes)) {
            RD_fn_vDestroyBufferEx(&pFade);
            if (ulLead == ulLeadBefore)
                LookAgain(pDS, &ullTaken, &ulWrite, ulRing);
            continue;
        }
        auto* pFading = static_cast<Fading*>(SND_fn_pAlloc(sizeof(Fading), alignof(Fading)));
        const bool bListed = pFading && g_Fading.AddTail(0, pFading);
        // The hand-over pumps the loop before it moves: it goes through only
        // while the device has not taken past the fade's place by then.
        const HRESULT hHanded = bListed ? pFade->ContinueFrom(pLoop, 0, 0, 0, ullTaken + ulLead) : DSERR_OUTOFMEMORY;
        if (hHanded != DS_OK) {
            if (bListed)
                g_Fading.Remove(g_Fading.GetTail());
            SND_fn_vFree(pFading);
            RD_fn_vDestroyBufferEx(&pFade);
            if (hHanded == S_FALSE) {
                const u32 ulLeadNow = ulLead;
                RD_fn_bFadeAheadOfDevice(pDS, ullTaken, &ulLead, ulMostLead, ulFrameBytes);
                if (ulLead == ulLeadNow)
                    LookAgain(pDS, &ullTaken, &ulWrite, ulRing);
                continue;
            }
            eHanded = Handed::Refused;
            break;
        }
        *pFading = Fading{pVoice->m_pResource, nullptr, pFade, nullptr, ulBytes, 0, ulBytes, 0, 0, 0, 0, nullptr};
        *pulResumeAt = (ulFadeAt + ulFadeFrames) % ulRingFrames * ulFrameBytes;
        eHanded = Handed::Yes;
        break;
    }
    SND_fn_vFree(psLoop);
    return eHanded;
}

// A stop that is not the voice's end: from the write cursor, the first byte
// the device has not taken yet, the next SND_C_ulStopFadeMilliseconds of the
// buffer fade (RD_fn_vFadeFrame) and the rest of the buffer is silenced,
// so that neither a looping buffer nor a late pass is heard again. A one-shot
// buffer with less than the fade left keeps its own end, unless it was cut
// out of a longer wave: that one fades over what is left, or keeps its end
// where the part waiting behind it carries the fade; a looping one fades
// on a buffer of its own where the device can hand over (HandOverToFade).
// The slot is the fade's while it plays in the slot's buffer. A writer late
// for its device moves the fade further on (RD_fn_bFadeAheadOfDevice), past
// a one-shot's end at the most, where that end (or its fall) stands. False
// when the fade cannot be made (the buffer does not play, the device
// refused, no memory, a looping ring whose device never let the writer
// through): the caller stops at once, and a stop cut so mid-wave is said.
// A pause's fade (bPause) leaves the slot with the voice, which goes on
// after the fade's last frame when resumed.
bool BeginFade(RD_st_Voice* pVoice, DSBufferEx* pBuffer, bool bPause)
{
    const auto cut = [pVoice](const char* szWhy) {
        const u32 ulSample = pVoice->m_pResource ? pVoice->m_pResource->m_ulEditorId : 0;
        if (SND_fn_bFirstReport(SND_C_ulReportStopCut, ulSample)) {
            char szText[160];
            std::snprintf(szText, sizeof szText, "sample 0x%08X: its stop is cut without a fade (%s).", ulSample,
                          szWhy);
            SND_fn_vDisplayError(8, szText);
        }
        return false;
    };
    u32 ulResumeAt = 0;
    if (pVoice->m_ulLoopPhase != 0)
        switch (HandOverToFade(pVoice, pBuffer, &ulResumeAt)) {
        case Handed::Yes:
            if (bPause) {
                auto* pFade = static_cast<Fading*>(g_Fading.GetTail()->m_pData);
                pFade->m_hPaused = pVoice->m_lHandle;
                pFade->m_ulResumeAt = ulResumeAt;
                // Handed over, the loop stands still where its output was
                // taken: it goes on from the fade's end.
                SND_fn_bCheckDSResult(pBuffer->SetCurrentPosition(ulResumeAt), "SetCurrentPosition");
            }
            return true;
        // Never let through ahead of the device, the fade is written in the
        // loop's own ring, as where the device cannot hand over.
        case Handed::Late:
        case Handed::Refused:
            break;
        }
    IDirectSoundBuffer8* pDS = pBuffer->GetBuffer();
    const u32 ulChannels = std::max<u32>(RD_fn_ulGetSampleChannels(pVoice->m_pResource), 1);
    const u32 ulFrameBytes = 2 * ulChannels;
    DWORD ulPlay = 0, ulWrite = 0;
    u64 ullTaken = 0;
    if (!pDS || !pBuffer->IsPlaying() || !LookAtDevice(pDS, &ulPlay, &ulWrite, &ullTaken))
        return false;
    void* pBytes = nullptr;
    DWORD ulSize = 0;
    if (!SND_fn_bCheckDSResult(pDS->Lock(0, 0, &pBytes, &ulSize, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), "Lock"))
        return cut("the device refused its bytes");
    auto* pFade = static_cast<Fading*>(SND_fn_pAlloc(sizeof(Fading), alignof(Fading)));
    u8* pSaved = pFade ? static_cast<u8*>(SND_fn_pAlloc(ulSize)) : nullptr;
    if (!pSaved || !ulSize || ulPlay >= ulSize || ulWrite >= ulSize || !g_Fading.AddTail(0, pFade)) {
        pDS->Unlock(pBytes, 0, nullptr, 0);
        SND_fn_vFree(pSaved);
        SND_fn_vFree(pFade);
        return cut(pSaved && (!ulSize || ulPlay >= ulSize || ulWrite >= ulSize) ? "its cursors lie outside its buffer"
                                                                               : "no memory");
    }
    std::memcpy(pSaved, pBytes, ulSize);
    const u32 ulFrames = ulSize / ulFrameBytes;
    const bool bLooping = pVoice->m_ulLoopPhase != 0;
    // A one-shot buffer the device has queued whole has its write cursor
    // back at 0: nothing of it is left for a pause to fade, it keeps its own
    // end. A stop goes on as below: a part cut out of a longer wave has its
    // fade carried on by the part behind it (see bCutOut), its own last
    // frames being queued already.
    if (bPause && !bLooping && ulWrite == 0 && ulPlay != 0)
        ulWrite = ulSize;
    const u32 ulFadeFrames = FadeFrames(pVoice);
    // The fade is written again further on while the device keeps taking
    // the bytes it was to replace (RD_fn_bFadeAheadOfDevice): in a one-shot
    // up to its end, where nothing is left to write and its own end stands
    // (or its fall, set where it was cut out of a longer wave); in a looping
    // ring up to half of it, and past that its place is looked for again
    // from where the device has got to.
    // Whole frames up to the end, rounded up so that the last try lies past
    // it.
    const u32 ulMostLead = bLooping ? ulSize / 2
                                    : static_cast<u32>(std::min<u64>(
                                          (u64(ulSize - ulWrite) + ulFrameBytes - 1) / ulFrameBytes * ulFrameBytes,
                                          0xFFFFFFFFu / ulFrameBytes * ulFrameBytes));
    const u32 ulPlayed = RingGap(ulPlay, ulWrite, ulSize);
    // A buffer cut out of a longer wave (a part of a chain, an attack whose
    // run-on goes into its loop) has no end of its own to keep: with less
    // than a fade left, it fades over what is left, unless the part behind
    // it carries the fade on from its end.
    bool bCutOut = pVoice->m_stFollow.m_pKey != nullptr || (!bLooping && pVoice->m_pSlot->m_pLoop);
    for (sndCListNode* pNode = g_Fading.GetHead(); pNode && bCutOut; pNode = pNode->m_pNext)
        bCutOut = static_cast<Fading*>(pNode->m_pData)->m_pCarriedFor != pBuffer;
    u32 ulLead = 0;  // bytes of the voice's own sound kept before the fade
    u32 ulLeft = 0;
    for (u32 ulTry = 0;; ++ulTry) {
        const u32 ulFadeStart = bLooping ? (ulWrite + ulLead) % ulSize : std::min(ulWrite + ulLead, ulSize);
        const u32 ulStartFrame = ulFadeStart / ulFrameBytes;
        ulLeft = bLooping ? ulFrames : ulFrames - std::min(ulStartFrame, ulFrames);
        auto* psSamples = static_cast<s16*>(pBytes);
        const u32 ulFade = ulLeft > ulFadeFrames ? ulFadeFrames : (bCutOut ? ulLeft : 0);
        if (ulFade) {
            const u32 ulWriteFrame = ulWrite / ulFrameBytes;
            const u32 ulLeadFrames = ulLead / ulFrameBytes;
            for (u32 f = 0; f < ulFrames; ++f) {
                // Frames from the fade's start on, around the ring when
                // looping; the lead before it is the voice's own.
                if (bLooping ? f >= ulFrames - ulLeadFrames : f >= ulWriteFrame && f < ulStartFrame)
                    continue;
                const u32 ulAt = bLooping ? (ulStartFrame + f) % ulFrames : f;
                const u32 ulFromStart = bLooping ? f : (f >= ulStartFrame ? f - ulStartFrame : ulFrames);
                RD_fn_vFadeFrame(psSamples + u64(ulAt) * ulChannels, ulChannels, ulFromStart, ulFade);
            }
        }
        // Nothing written (the lead reached a one-shot's end, or less than
        // a fade was left of one that keeps its end), nothing the device
        // took can be late.
        const u32 ulLeadBefore = ulLead;
        // Late, at the look or at the Unlock, the fade is written again
        // further on.
        void* const apPart[2] = {pBytes, nullptr};
        const DWORD aulBytes[2] = {ulSize, 0};
        const HRESULT hUnlocked = ulFade ? RD_fn_hLandFadeAheadOfDevice(pDS, ullTaken, &ulLead, ulMostLead, ulFrameBytes,
                                                                         apPart, aulBytes, pSaved)
                                         : pDS->Unlock(pBytes, ulSize, nullptr, 0);
        const bool bInTime = !ulFade || hUnlocked == DS_OK;
        if (!bInTime && bLooping && ulLead == ulLeadBefore)
            LookAgain(pDS, &ullTaken, &ulWrite, ulSize);
        const bool bUnlocked = hUnlocked == S_FALSE || SND_fn_bCheckDSResult(hUnlocked, "Unlock");
        if (bInTime && bUnlocked)
            break;
        const bool bLocked =
            bUnlocked && ulTry + 1 < RD_C_ulMostFadeTries &&
            SND_fn_bCheckDSResult(pDS->Lock(0, 0, &pBytes, &ulSize, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), "Lock");
        if (!bLocked) {
            g_Fading.Remove(g_Fading.GetTail());
            SND_fn_vFree(pSaved);
            SND_fn_vFree(pFade);
            return cut(bUnlocked && ulTry + 1 == RD_C_ulMostFadeTries ? "its device never let the fade through"
                                                                      : "the device refused its bytes");
        }
    }
    // Not bounded by the ring: a buffer that took another's output on may
    // have that one's last frames queued before its own, a ring's worth or
    // more, and the count runs past the fade only once they are heard. A
    // count that never gets there leaves the fade to the device's end.
    const u32 ulHeard = static_cast<u32>(std::min<u64>(
        u64(ulPlayed) + ulLead + u64(std::min(ulLeft, ulFadeFrames)) * ulFrameBytes, 0xFFFFFFFFu));
    *pFade = Fading{pVoice->m_pResource, pVoice->m_pSlot, pBuffer, pSaved, ulSize, ullTaken, ulHeard, 0, 0, 0, 0, nullptr};
    if (bPause) {
        const u32 ulFadeEnd = (ulWrite + ulLead) / ulFrameBytes * ulFrameBytes + ulFadeFrames * ulFrameBytes;
        pFade->m_pSlot = nullptr;
        pFade->m_hPaused = pVoice->m_lHandle;
        pFade->m_ulResumeAt = bLooping ? ulFadeEnd % ulSize : std::min(ulFadeEnd, ulSize);
        return true;
    }
    pVoice->m_pSlot = nullptr;
    return true;
}

// A one-shot with no more than a fade left beyond what the device has taken:
// its stop fade has no room in its ring.
bool NoRoomForAFade(const RD_st_Voice* pVoice)
{
    DSBufferEx* pBuffer = pVoice->m_ulLoopPhase ? nullptr : ActiveBuffer(pVoice);
    IDirectSoundBuffer8* pDS = pBuffer ? pBuffer->GetBuffer() : nullptr;
    DWORD ulPlay = 0, ulWrite = 0;
    void* pBytes = nullptr;
    DWORD ulSize = 0;
    if (!pDS || pDS->GetCurrentPosition(&ulPlay, &ulWrite) != DS_OK ||
        pDS->Lock(0, 0, &pBytes, &ulSize, nullptr, nullptr, DSBLOCK_ENTIREBUFFER) != DS_OK)
        return false;
    pDS->Unlock(pBytes, 0, nullptr, 0);
    const u32 ulFrameBytes = 2 * std::max<u32>(RD_fn_ulGetSampleChannels(pVoice->m_pResource), 1);
    return ulWrite < ulSize && (ulSize - ulWrite) / ulFrameBytes <= FadeFrames(pVoice);
}

// Whether the device has played a fade in its slot's buffer to its end. The
// count says what the device has taken, which runs ahead of what it has
// played by what it holds queued: ended on the count alone, the buffer's stop
// takes back the queued frames, and a device that queued deeper since the
// fade began (a voice played again a moment before) loses the fade, the
// voice cut where it starts. What is queued now is taken off the count (which
// already held back what was queued at the fade's start: a fade may be ended
// that much later, never before it was heard).
bool FadeHeard(const Fading& stFade)
{
    IDirectSoundBuffer8* pDS = stFade.m_pBuffer->GetBuffer();
    u64 ullTaken = 0;
    if (!pDS || !DS_fn_bGetTakenBytes(pDS, &ullTaken))
        return true;
    DWORD ulPlay = 0, ulWrite = 0;
    const u32 ulQueued = pDS->GetCurrentPosition(&ulPlay, &ulWrite) == DS_OK && ulPlay < stFade.m_ulSize &&
                                 ulWrite < stFade.m_ulSize
                             ? RingGap(ulPlay, ulWrite, stFade.m_ulSize)
                             : 0;
    return ullTaken - std::min(ullTaken, stFade.m_ullTakenAtStart) >= u64(stFade.m_ulHeardAt) + ulQueued;
}

// Ends every fade that has been heard; with bAll every fade, at once.
void EndFades(bool bAll)
{
    for (sndCListNode* pNode = g_Fading.GetHead(); pNode;) {
        sndCListNode* pNext = pNode->m_pNext;
        auto* pFade = static_cast<Fading*>(pNode->m_pData);
        bool bEnd = bAll;
        if (!bEnd) {
            // A fade's own buffer is ended by the device at its end.
            bEnd = ++pFade->m_ulPasses > kMostFadePasses || !pFade->m_pBuffer->IsPlaying() ||
                   (pFade->m_pSaved && FadeHeard(*pFade));
        }
        if (bEnd)
            EndFade(pNode, !bAll);
        pNode = pNext;
    }
}

// ---- the operation set for voice managers ----

s32 OpStart(s32 lClient, s32*, _SoundParam* pParams, s32 lPriority, u32, SND_st_EffectChainDescription*)
{
    return RD_fn_hStartVoice(lClient, pParams, lPriority);
}

void OpRelease(s32 hVoice, s32, u32)
{
    RD_fn_vReleaseVoice(hVoice);
}

s32 OpSetParams(s32 hVoice, s32, _SoundParam* pParams, SND_st_EffectChainDescription*)
{
    return RD_fn_bSetVoiceParams(hVoice, pParams);
}

void OpPause(s32 hVoice, s32)
{
    RD_fn_vPauseVoice(hVoice);
}

void OpResume(s32 hVoice, s32)
{
    RD_fn_vResumeVoice(hVoice);
}

f32 OpGetTime(s32 hVoice, s32)
{
    return RD_fn_fGetVoiceTime(hVoice);
}

s32 OpIsAlive(s32 hVoice, s32)
{
    return RD_fn_bIsVoiceAlive(hVoice);
}

const SND_st_VoiceOperations g_stOperations = {
    OpStart, OpRelease, OpSetParams, OpPause, OpResume, OpGetTime, OpIsAlive, RD_fn_bIsResourceLooping, nullptr,
};

}  // namespace

const SND_st_VoiceOperations* RD_fn_pGetVoiceOperations()
{
    return &g_stOperations;
}

const RD_st_Voice* RD_fn_pstGetVoice(s32 hVoice)
{
    return FindVoice(hVoice);
}

RD_st_VoiceSlot* RD_fn_pAcquireSlot(_tdstBlockResourceMem* pRes, const _SoundParam* pParams)
{
    const bool bPositioned = !(pParams->m_ulFlags & SND_C_ulParamNoPosition);
    const u32 ulWanted = bPositioned ? RD_C_ulSlotPositioned : RD_C_ulSlotFlat;
    RD_st_VoiceSlot* pSlot = nullptr;
    auto* ppSlots = Trov::CellToPointer<RD_st_VoiceSlot*>(SND_fn_ulResourceWord(pRes, SND_C_ulSampleSlotsOffset));
    const u32 ulSlots = ppSlots ? SND_fn_ulResourceWord(pRes, SND_C_ulSampleSlotCountOffset) : 0;
    // A 3D slot can also play flat (its 3D processing off); a 2D slot never
    // plays a positioned sound.
    for (u32 i = 0; i < ulSlots && !pSlot; ++i) {
        RD_st_VoiceSlot* pCandidate = ppSlots[i];
        if (pCandidate && !pCandidate->m_ulInUse &&
            (RD_fn_ulGetSlotKind(pCandidate) == RD_C_ulSlotPositioned || ulWanted == RD_C_ulSlotFlat))
            pSlot = pCandidate;
    }
    if (pSlot)
        pSlot->m_ulInUse = 1;
    else
        pSlot = RD_fn_pTakeCachedSlot(Cache(), pRes, ulWanted);
    if (!pSlot) {
        pSlot = RD_fn_pMakeSlot(pRes, 0, bPositioned ? 1 : 0);
        if (!pSlot)
            return nullptr;
        pSlot->m_ulInUse = 1;
    }
    for (DSBufferEx* pBuffer : {pSlot->m_pAttack, pSlot->m_pLoop})
        if (pBuffer && pBuffer->Get3DBuffer())
            pBuffer->Set3DEnabled(bPositioned ? 1 : 0);
    return pSlot;
}

bool RD_fn_bFollowReached(const void* pKey, u32 ulSerial)
{
    const std::lock_guard<std::mutex> lock(g_oReachedLock);
    for (const Reached& r : g_astReached)
        if (r.m_pKey == pKey)
            return static_cast<s32>(r.m_ulSerial - ulSerial) >= 0;
    return false;
}

void RD_fn_vForgetFollowKey(const void* pKey)
{
    const std::lock_guard<std::mutex> lock(g_oReachedLock);
    std::erase_if(g_astReached, [&](const Reached& r) { return r.m_pKey == pKey; });
}

void RD_fn_vForgetFollowKeys()
{
    const std::lock_guard<std::mutex> lock(g_oReachedLock);
    g_astReached.clear();
}

s32 RD_fn_hStartVoice(s32 lResourceIndex, const _SoundParam* pParams, s32 lPriority)
{
    auto* pRes = static_cast<_tdstBlockResourceMem*>(
        lResourceIndex > 0 ? SND_fn_pGetEntryObject(static_cast<u32>(lResourceIndex)) : nullptr);
    if (!pRes || !pParams || pRes->m_ulType != SND_C_ulResourceSample || !RDSound3D::GetSingleton())
        return -1;
    void* pMemory = SND_fn_pAlloc(sizeof(RD_st_Voice), alignof(RD_st_Voice));
    if (!pMemory) {
        SND_fn_vDisplayError(0, "Out of Memory!");
        return -1;
    }
    auto* pVoice = new (pMemory) RD_st_Voice{};
    pVoice->m_ulState = RD_C_ulVoiceStopped;
    pVoice->m_stFollow = SND_fn_stGetFollowTag();
    pVoice->m_lHandle = RD_fn_lNewHandle(g_Voices, &g_lNextHandle);
    pVoice->m_ulPlayPriority = RDSound3D::IsOptimisationDisabled() ? 0 : static_cast<u32>(lPriority);
    pVoice->m_pResource = pRes;
    std::memcpy(&pVoice->m_stParams, pParams, sizeof pVoice->m_stParams);
    if (!g_Voices.AddTail(static_cast<u32>(pVoice->m_lHandle), pVoice)) {
        pVoice->~RD_st_Voice();
        SND_fn_vFree(pMemory);
        return -1;
    }
    pVoice->m_pSlot = RD_fn_pAcquireSlot(pRes, pParams);
    if (!pVoice->m_pSlot) {
        FreeVoice(pVoice);
        return -1;
    }
    pVoice->m_ulLoopPhase = pVoice->m_pSlot->m_pAttack ? 0 : 1;
    _SoundParam stCopy;
    PrepareParams(pVoice, &stCopy);
    if (!RD_fn_bApplyParamsToPair(pVoice->m_pSlot->m_pAttack, pVoice->m_pSlot->m_pLoop, &stCopy, Frequency(pVoice),
                                  pRes)) {
        FreeVoice(pVoice);
        return -1;
    }
    pVoice->m_ulState = RD_C_ulVoicePrepared;
    return pVoice->m_lHandle;
}

void RD_fn_vReleaseVoice(s32 hVoice)
{
    RD_st_Voice* pVoice = FindVoice(hVoice);
    if (!pVoice)
        return;
    // A pause's fade still sounding in the voice's slot ends as a release's:
    // the slot is the fade's until it has been heard.
    if (Fading* pFade = PauseFadeOf(hVoice)) {
        pFade->m_hPaused = 0;
        pFade->m_ulResumeDue = 0;
        if (pFade->m_pSaved) {
            pFade->m_pSlot = pVoice->m_pSlot;
            pVoice->m_pSlot = nullptr;
        }
    }
    // A follower still waiting would sound after this voice's fade.
    StopFollowers(pVoice, RD_C_ulVoiceStopped);
    // Still waiting behind a leader that sounds, none of it was heard: its
    // wait ends, unless the leader has no room left for the fade. Then it
    // carries the fade: it fades from its first frame, behind the leader's
    // last, and ends once the device has played it (its count moves by the
    // leader's frames when it takes the output on, and cannot tell).
    const RD_st_Voice* pLeader = FindLeader(pVoice);
    const bool bWaiting = pLeader && Sounding(pLeader);
    const bool bCarries = bWaiting && NoRoomForAFade(pLeader);
    if (pVoice->m_ulState == RD_C_ulVoicePlaying && !pVoice->m_ulPaused)
        if (DSBufferEx* pBuffer = ActiveBuffer(pVoice)) {
            if ((bWaiting && !bCarries) || !BeginFade(pVoice, pBuffer, false)) {
                pBuffer->Stop();
                pBuffer->SetCurrentPosition(0);
            } else if (bCarries) {
                auto* pFade = static_cast<Fading*>(g_Fading.GetTail()->m_pData);
                pFade->m_ulHeardAt = 0xFFFFFFFFu;
                pFade->m_pCarriedFor = ActiveBuffer(pLeader);
            }
        }
    FreeVoice(pVoice);
}

s32 RD_fn_bSetVoiceParams(s32 hVoice, const _SoundParam* pParams)
{
    if (!pParams || !RD_fn_bIsVoiceAlive(hVoice))
        return 0;
    RD_st_Voice* pVoice = FindVoice(hVoice);
    if (!pVoice)
        return 0;
    std::memcpy(&pVoice->m_stParams, pParams, sizeof pVoice->m_stParams);
    _SoundParam stCopy;
    PrepareParams(pVoice, &stCopy);
    for (DSBufferEx* pBuffer : {pVoice->m_pSlot->m_pAttack, pVoice->m_pSlot->m_pLoop})
        if (pBuffer)
            RD_fn_vApplyParams(pBuffer, &stCopy, Frequency(pVoice), pVoice->m_pResource);
    return 1;
}

void RD_fn_vPauseVoice(s32 hVoice)
{
    RD_st_Voice* pVoice = FindVoice(hVoice);
    if (!pVoice)
        return;
    // Paused again before its pause's fade was heard: it stays paused.
    if (Fading* pFade = PauseFadeOf(hVoice)) {
        pFade->m_ulResumeDue = 0;
        return;
    }
    StopFollowers(pVoice, RD_C_ulVoicePrepared);
    if (pVoice->m_ulState == RD_C_ulVoicePlaying && !pVoice->m_ulPaused) {
        pVoice->m_fSavedTime = RD_fn_fGetVoiceTime(hVoice);
        // Played again, the loop starts from its cursor without the attack.
        pVoice->m_ulHandedOver = 0;
        // A pause ends the voice for a while: it is heard as a stop's fade,
        // never cut mid-wave. One still waiting behind its leader's end is
        // not heard yet: it only stops waiting.
        const RD_st_Voice* pLeader = FindLeader(pVoice);
        const bool bWaiting = pLeader && Sounding(pLeader);
        DSBufferEx* pBuffer = ActiveBuffer(pVoice);
        // An attack buffer the device has played to its end is not played
        // again by the resume.
        if (pBuffer && !bWaiting && !pVoice->m_ulLoopPhase && !pBuffer->IsPlaying())
            pVoice->m_ulPausedAtEnd = 1;
        else if (pBuffer && (bWaiting || !BeginFade(pVoice, pBuffer, true)))
            pBuffer->Stop();
    }
    pVoice->m_ulPaused = 1;
}

void RD_fn_vResumeVoice(s32 hVoice)
{
    RD_st_Voice* pVoice = FindVoice(hVoice);
    if (!pVoice)
        return;
    // Resumed while its pause's fade sounds: it goes on once the fade has
    // been heard (the mixer step ends it), rising from its end.
    if (Fading* pFade = PauseFadeOf(hVoice)) {
        pFade->m_ulResumeDue = 1;
        return;
    }
    const bool bWasPaused = pVoice->m_ulPaused != 0;
    pVoice->m_ulPaused = 0;
    if (pVoice->m_ulState != RD_C_ulVoicePlaying || !bWasPaused)
        return;
    PlayOnAfterPause(pVoice);
}

f32 RD_fn_fGetVoiceTime(s32 hVoice)
{
    RD_st_Voice* pVoice = FindVoice(hVoice);
    if (!pVoice)
        return 0.0f;
    if (pVoice->m_ulPaused)
        return pVoice->m_fSavedTime;
    if (pVoice->m_ulState != RD_C_ulVoicePlaying)
        return 0.0f;
    const _tdstBlockResourceMem* pRes = pVoice->m_pResource;
    DWORD ulPlay = 0, ulWrite = 0;
    if (pVoice->m_ulLoopPhase) {
        const u32 ulAttack =
            pVoice->m_pSlot->m_pAttack ? SND_fn_ulResourceWord(pRes, SND_C_ulSampleAttackSizeOffset) : 0;
        DSBufferEx* pLoop = pVoice->m_pSlot->m_pLoop;
        if (!SND_fn_bCheckDSResult(pLoop->GetCurrentPosition(&ulPlay, &ulWrite), "GetCurrentPosition") ||
            ulPlay == 0xFFFFFFFFu)
            return pVoice->m_fSavedTime;
        // The attack's last bytes, handed over and still playing, lie past
        // what the loop has queued of its own, below the ring's end.
        const u32 ulLoopBytes = SND_fn_ulResourceWord(pRes, SND_C_ulSampleTotalSizeOffset) - ulAttack;
        u64 ullTaken = 0;
        if (pVoice->m_ulHandedOver && ulLoopBytes && ulPlay < ulLoopBytes &&
            DS_fn_bGetTakenBytes(pLoop->GetBuffer(), &ullTaken)) {
            const u64 ullOwnEnd = pVoice->m_ulLoopWriteAtHandOver +
                                  (ullTaken - std::min(ullTaken, pVoice->m_ullLoopTakenAtHandOver));
            if (ullOwnEnd >= ulLoopBytes)
                pVoice->m_ulHandedOver = 0;  // come round: the cursor is the loop's own
            else if (ulPlay >= ullOwnEnd && ulLoopBytes - ulPlay <= ulAttack)
                return BytesToSeconds(pVoice, ulAttack - (ulLoopBytes - ulPlay));
        }
        return BytesToSeconds(pVoice, static_cast<u64>(ulPlay) + ulAttack);
    }
    DSBufferEx* pAttack = pVoice->m_pSlot->m_pAttack;
    if (!pAttack->IsPlaying()) {
        const u32 ulFrequency = Frequency(pVoice);
        return ulFrequency ? static_cast<f32>(SND_fn_ulResourceWord(pRes, SND_C_ulSampleTotalFramesOffset)) /
                                 static_cast<f32>(ulFrequency)
                           : 0.0f;
    }
    if (!SND_fn_bCheckDSResult(pAttack->GetCurrentPosition(&ulPlay, &ulWrite), "GetCurrentPosition") ||
        ulPlay == 0xFFFFFFFFu)
        return pVoice->m_fSavedTime;
    return BytesToSeconds(pVoice, ulPlay);
}

s32 RD_fn_bIsVoiceAlive(s32 hVoice)
{
    RD_st_Voice* pVoice = FindVoice(hVoice);
    if (!pVoice)
        return 0;
    if (pVoice->m_ulState == RD_C_ulVoicePrepared)
        return 1;
    if (pVoice->m_ulState == RD_C_ulVoicePlaying &&
        (pVoice->m_ulPaused || pVoice->m_pSlot->m_pLoop || pVoice->m_pSlot->m_pAttack->IsPlaying()))
        return 1;
    FreeVoice(pVoice);
    return 0;
}

s32 RD_fn_bIsResourceLooping(s32, s32* plResourceIndex)
{
    const auto* pRes = plResourceIndex && *plResourceIndex > 0
                           ? static_cast<const _tdstBlockResourceMem*>(
                                 SND_fn_pGetEntryObject(static_cast<u32>(*plResourceIndex)))
                           : nullptr;
    return pRes && pRes->m_ulType == SND_C_ulResourceSample ? static_cast<s32>(RD_fn_ulGetSampleLoopFlag(pRes)) : 0;
}

// ---- the renderer's passes ----

// Leaders first, so that a follower prepared with its leader follows it in
// the same pass.
void RD_fn_vStartPreparedVoices()
{
    for (const bool bFollowers : {false, true})
        for (sndCListNode* pNode = g_Voices.GetHead(); pNode; pNode = pNode->m_pNext) {
            auto* pVoice = static_cast<RD_st_Voice*>(pNode->m_pData);
            if (pVoice->m_ulState != RD_C_ulVoicePrepared || pVoice->m_ulPaused)
                continue;
            const RD_st_Voice* pLeader = FindLeader(pVoice);
            if ((pLeader != nullptr) != bFollowers)
                continue;
            DSBufferEx* pAttack = pVoice->m_ulLoopPhase ? nullptr : pVoice->m_pSlot->m_pAttack;
            // A part of a chain ends falling into the silence after it, in
            // case nothing follows it in time (a follower takes that
            // silence's place, the fall with it).
            const bool bKeyed = pVoice->m_stFollow.m_pKey != nullptr;
            if (pLeader) {
                if (pLeader->m_ulState == RD_C_ulVoicePrepared || pLeader->m_ulPaused)
                    continue;
                if (Sounding(pLeader)) {
                    // The attack follows (a loop after it is handed on as
                    // ever); refused, it waits for the leader's end.
                    if (!pAttack)
                        continue;
                    DS_fn_bFallIntoTheEnd(pAttack->GetBuffer(), TRUE);
                    if (pAttack->FollowOn(ActiveBuffer(pLeader), 0) == DS_OK)
                        pVoice->m_ulState = RD_C_ulVoicePlaying;
                    continue;
                }
            }
            // A part before it was heard and has ended (the one before it,
            // or the last one kept when that one went): it comes after a
            // hole and rises into it, as its leader fell.
            if (pAttack && bKeyed && (pLeader || AnyReached(pVoice->m_stFollow.m_pKey)))
                DS_fn_bRiseOnNextPlay(pAttack->GetBuffer());
            pVoice->m_ulState = RD_fn_bPlayPair(pAttack, pVoice->m_pSlot->m_pLoop, pVoice->m_ulPlayPriority, bKeyed)
                                    ? RD_C_ulVoicePlaying
                                    : RD_C_ulVoiceStopped;
        }
}

void RD_fn_vSwitchToLoop()
{
    EndFades(false);
    for (sndCListNode* pNode = g_Voices.GetHead(); pNode; pNode = pNode->m_pNext) {
        auto* pVoice = static_cast<RD_st_Voice*>(pNode->m_pData);
        DSBufferEx* pAttack = pVoice->m_pSlot->m_pAttack;
        DSBufferEx* pLoop = pVoice->m_pSlot->m_pLoop;
        if (!pAttack || !pLoop || pVoice->m_ulLoopPhase || pVoice->m_ulState != RD_C_ulVoicePlaying ||
            pVoice->m_ulPaused)
            continue;
        const _tdstBlockResourceMem* pRes = pVoice->m_pResource;
        const u32 ulAttackSize = SND_fn_ulResourceWord(pRes, SND_C_ulSampleAttackSizeOffset);
        DWORD ulPlay = 0, ulWrite = 0;
        const bool bPlaying = pAttack->IsPlaying() != 0;
        if (bPlaying && !SND_fn_bCheckDSResult(pAttack->GetCurrentPosition(&ulPlay, &ulWrite), "GetCurrentPosition"))
            continue;
        // The hand-over queues the loop behind what the attack has queued, so
        // it may come once that passes the attack's end (the write cursor is
        // back at 0 once the whole buffer is queued): waiting for the play
        // cursor lets an attack buffer whose run-on is a short loop lap run
        // dry between two mixer steps, and its loop start afresh.
        const bool bAttackSounding = bPlaying && ulPlay < ulAttackSize;
        if (bAttackSounding && ulWrite < ulAttackSize && ulWrite >= ulPlay)
            continue;
        _SoundParam stCopy;
        PrepareParams(pVoice, &stCopy);
        // The loop's parameters are set before it sounds, so that the output
        // it takes over hears no change but the data.
        const bool bApplied =
            RD_fn_bApplyParamsToPair(nullptr, pLoop, &stCopy, Frequency(pVoice), pVoice->m_pResource);
        // An attack heard to its end still holds its output while the
        // silence behind it rings out: the loop is handed that output and
        // rises from the silence. Only an output already given back (the
        // step came later than the silence) leaves the loop to start afresh.
        const bool bHandedOver = bApplied && RD_fn_bContinueWithLoop(pAttack, pLoop, ulAttackSize);
        // A refused hand-over does not cut an attack still sounding: the next
        // step tries again, or starts the loop once the attack is heard.
        if (!bHandedOver && bAttackSounding)
            continue;
        pVoice->m_ulState = RD_C_ulVoiceStopped;
        pVoice->m_ulLoopPhase = 1;
        if (bHandedOver) {
            pVoice->m_ulState = RD_C_ulVoicePlaying;
            DWORD ulLoopPlay = 0, ulLoopWrite = 0;
            pVoice->m_ulHandedOver =
                DS_fn_bGetTakenBytes(pLoop->GetBuffer(), &pVoice->m_ullLoopTakenAtHandOver) &&
                pLoop->GetBuffer()->GetCurrentPosition(&ulLoopPlay, &ulLoopWrite) == DS_OK;
            pVoice->m_ulLoopWriteAtHandOver = ulLoopWrite;
        } else {
            // An attack buffer that ran to its end was heard into the loop
            // data as far as it holds: the loop starts afresh from there.
            const u32 ulHeard = bPlaying ? ulPlay : AttackBufferBytes(pRes);
            const u32 ulLoopSize = SND_fn_ulResourceWord(pRes, SND_C_ulSampleTotalSizeOffset) - ulAttackSize;
            const u32 ulLoopStart =
                ulHeard < ulAttackSize || !ulLoopSize ? 0 : (ulHeard - ulAttackSize) % ulLoopSize;
            SND_fn_bCheckDSResult(pLoop->SetCurrentPosition(ulLoopStart), "SetCurrentPosition");
            // It goes on from the middle of its wave after the attack fell
            // silent: it rises from that silence.
            DS_fn_bRiseOnNextPlay(pLoop->GetBuffer());
            if (bApplied && RD_fn_bPlayPair(nullptr, pLoop, pVoice->m_ulPlayPriority))
                pVoice->m_ulState = RD_C_ulVoicePlaying;
        }
        pAttack->Stop();
        pAttack->SetCurrentPosition(0);
    }
}

void RD_fn_vReleaseResourceVoices(const _tdstBlockResourceMem* pRes)
{
    RD_fn_vEndResourceHardwareVoices(pRes);
    for (sndCListNode* pNode = g_Voices.GetHead(); pNode;) {
        sndCListNode* pNext = pNode->m_pNext;
        const auto* pVoice = static_cast<const RD_st_Voice*>(pNode->m_pData);
        if (pVoice->m_pResource == pRes)
            RD_fn_vReleaseVoice(pVoice->m_lHandle);
        pNode = pNext;
    }
    // A fade still sounding is heard to its end: its slot leaves the sample's
    // preallocated ones, which go with the sample, and is the fade's alone.
    auto* ppSlots = Trov::CellToPointer<RD_st_VoiceSlot*>(SND_fn_ulResourceWord(pRes, SND_C_ulSampleSlotsOffset));
    const u32 ulSlots = ppSlots ? SND_fn_ulResourceWord(pRes, SND_C_ulSampleSlotCountOffset) : 0;
    for (sndCListNode* pNode = g_Fading.GetHead(); pNode; pNode = pNode->m_pNext) {
        auto* pFade = static_cast<Fading*>(pNode->m_pData);
        if (pFade->m_pResource != pRes)
            continue;
        for (u32 i = 0; i < ulSlots; ++i)
            if (ppSlots[i] == pFade->m_pSlot)
                ppSlots[i] = nullptr;
        pFade->m_pResource = nullptr;
    }
}

u32 RD_fn_ulFadeOutVoices()
{
    for (sndCListNode* pNode = g_Voices.GetHead(); pNode;) {
        sndCListNode* pNext = pNode->m_pNext;
        const auto* pVoice = static_cast<const RD_st_Voice*>(pNode->m_pData);
        if (pVoice->m_ulState == RD_C_ulVoicePlaying && !pVoice->m_ulPaused)
            RD_fn_vReleaseVoice(pVoice->m_lHandle);
        pNode = pNext;
    }
    return g_Fading.GetCount();
}

u32 RD_fn_ulVoiceFadesSounding()
{
    EndFades(false);
    return g_Fading.GetCount();
}

void RD_fn_vDestroyVoices()
{
    RD_fn_vDestroyHardwareVoices();
    EndFades(true);
    while (sndCListNode* pNode = g_Voices.GetHead()) {
        auto* pVoice = static_cast<RD_st_Voice*>(pNode->m_pData);
        if (DSBufferEx* pBuffer = pVoice->m_pSlot ? ActiveBuffer(pVoice) : nullptr)
            pBuffer->Stop();
        FreeVoice(pVoice);
    }
    // The voices still sounding were noted as they went; their owners go
    // with the renderer, and a later one may be made at the same address.
    RD_fn_vForgetFollowKeys();
}
