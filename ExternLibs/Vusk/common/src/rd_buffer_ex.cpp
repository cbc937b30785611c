/*
 * Plays, positions and refills DirectSound buffers, and writes into rings that the device may be
 * reading at the same moment. Attach takes over a raw buffer and queries its further interfaces;
 * the destructor hands the buffer back to the pools. The ring helpers compare the bytes the device
 * has taken with the place they wrote, and restore or move their bytes when it got there first.
 * SetOcclusion mixes material layers into a current value, easing large jumps, and
 * SetEaxObstructionOcclusion sends that value later. A write begun with BeginWrite goes on through
 * PollWrite until that reports an end and frees it.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_buffer_ex.h"
#include "trov/core/trov_float_cast.h"

#include "ExternLibs/Vusk/common/src/rd_sound3d_internal.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct ResultText {
    // Held unsigned so that an HRESULT, which is signed, is matched by its bit pattern after the
    // cast in SND_fn_bCheckDSResult.
    u32 m_ulResult;
    const char* m_szText;
};

// Searched from the front, one entry at a time. A code that is not listed is shown by its number
// instead.
const ResultText kResultTexts[] = {
    {0x8878001Eu, "Control requested not available"},
    {0x88780032u, "Invalid call for object's current state"},
    {0x88780046u, "Caller does not have required priority level"},
    {0x88780064u, "Wave format not supported"},
    {0x88780078u, "No sound driver available"},
    {0x88780082u, "Object already initialized"},
    {0x88780096u, "The buffer memory has been lost and must be restored"},
    {0x887800A0u, "Another application has a higher priority level, preventing this call from succeeding."},
    {0x887800AAu,
     "The IDirectSound::Initialize method has not been called or has not been called successfully before other "
     "methods were called."},
    {0x8878000Au, "Requested resources already in use"},
    {0x8007000Eu, "Out of memory"},
    {0x80070057u, "Invalid parameters passed to object"},
    {0x80040110u, "Object does not support aggregation"},
    {0x80004001u, "Unsupported function called (try upgrading your audio driver)"},
    {0x80004002u, "The requested COM interface is not available. "},
    {0x80004005u, "Undetermined error"},
};

// Deferred 3D settings wait until the listener commits them, so a mode set with this flag is not
// heard at once.
constexpr DWORD kDeferred = DS3D_DEFERRED;

}  // namespace

// Answers 1 for success and 0 for failure, whether or not a message was shown.
// DS_NO_VIRTUALIZATION counts as success: the buffer exists, merely without the 3D algorithm that
// was asked for.
u32 SND_fn_bCheckDSResult(HRESULT hResult, const char* szCall, u32 ulSample)
{
    if (hResult == DS_OK || hResult == DS_NO_VIRTUALIZATION)
        return 1;
    // The call and its result, folded into the second key of the once-memory.
    u32 ulFault = 2166136261u ^ static_cast<u32>(hResult);
    // An exclusive-or and a multiply for each character make the key depend on the call's name as
    // well as its result, so "Lock" and "Unlock" failing with one code are told apart.
    for (const char* p = szCall ? szCall : ""; *p; ++p)
        ulFault = (ulFault ^ static_cast<u8>(*p)) * 16777619u;
    // A failure reported before is silent but still answers 0, so callers can rely on the answer
    // alone.
    if (!SND_fn_bFirstReport(SND_C_ulReportDSResult, ulSample, ulFault))
        return 0;
    char szText[1025];
    const ResultText* pFound = std::find_if(std::begin(kResultTexts), std::end(kResultTexts), [&](const ResultText& r) {
        return r.m_ulResult == static_cast<u32>(hResult);
    });
    s32 lUsed;
    if (pFound != std::end(kResultTexts))
        lUsed = std::snprintf(szText, sizeof szText, "Direct Sound : %s", pFound->m_szText);
    else
        lUsed = std::snprintf(szText, sizeof szText, "Direct Sound : Undetermined error (%d)", static_cast<s32>(hResult));
    // snprintf returns the length it wanted, not what fitted. A value of 1024 or more means the
    // 1025-byte text is full, and appending there would pass a wrong offset and a wrapped size.
    if (lUsed >= 0 && static_cast<u32>(lUsed) < sizeof szText - 1)
        lUsed += std::snprintf(szText + lUsed, sizeof szText - static_cast<u32>(lUsed), "\non calling\n%s",
                               szCall ? szCall : "");
    // Sample 0 stands for a call made without a sample, and the text then ends after the call's
    // name.
    if (ulSample && lUsed >= 0 && static_cast<u32>(lUsed) < sizeof szText - 1)
        std::snprintf(szText + lUsed, sizeof szText - static_cast<u32>(lUsed), "\nfor sample 0x%08x", ulSample);
    SND_fn_vDisplayError(8, szText);
    return 0;
}

// Scales one interleaved frame by a falling half cosine. With ulFadeFrames 3, frames 0, 1 and 2
// get about 0.85, 0.5 and 0.15, and frame 3 onwards is silent.
void RD_fn_vFadeFrame(s16* psFrame, u32 ulChannels, u32 ulFrame, u32 ulFadeFrames)
{
    // The added ones keep both full level and zero out of the fade itself, so neither neighbour's
    // level is repeated. A fade of no frames silences whatever frame it is given.
    const f32 fGain = ulFrame >= ulFadeFrames
                          ? 0.0f
                          : 0.5f + 0.5f * std::cos(3.14159265f * f32(ulFrame + 1) / f32(ulFadeFrames + 1));
    // The gain lies between 0 and 1, so the rounded product stays within 16 bits.
    for (u32 c = 0; c < ulChannels; ++c)
        psFrame[c] = static_cast<s16>(std::lrint(fGain * f32(psFrame[c])));
}

// Runs the fade-out curve backwards: with ulFadeFrames 3, frame 0 uses the gain of fade-out frame
// 2, about 0.15. Frames past the fade keep their level.
void RD_fn_vFadeInFrame(s16* psFrame, u32 ulChannels, u32 ulFrame, u32 ulFadeFrames)
{
    // This test also keeps the unsigned subtraction below from wrapping.
    if (ulFrame < ulFadeFrames)
        RD_fn_vFadeFrame(psFrame, ulChannels, ulFadeFrames - 1 - ulFrame, ulFadeFrames);
}

// Tells whether the device has taken at most *pulLead bytes since the lock. If it took more, the
// lead is enlarged for the caller's next try: 501 bytes taken, a lead of 400 and frames of 4 bytes
// give 1402, rounded up to 1404. ulMostLead, rounded down to a whole frame, caps the result.
bool RD_fn_bFadeAheadOfDevice(IDirectSoundBuffer* pBuffer, u64 ullTakenAtLock, u32* pulLead, u32 ulMostLead,
                              u32 ulFrameBytes)
{
    u64 ullNow = ullTakenAtLock;
    // A count that cannot be read is treated as nothing taken, which answers true. The min does
    // the same for a count below the one read at the lock, where the subtraction would wrap.
    const u64 ullTook = DS_fn_bGetTakenBytes(pBuffer, &ullNow) ? ullNow - std::min(ullNow, ullTakenAtLock) : 0;
    if (ullTook <= *pulLead)
        return true;
    // A frame size of 0 becomes 1, since it divides below.
    const u64 ullFrame = std::max<u32>(ulFrameBytes, 1);
    // Rounded up: a device that took less than a frame still moves the
    // lead on.
    const u64 ullGrown = (2 * ullTook + *pulLead + ullFrame - 1) / ullFrame * ullFrame;
    *pulLead = static_cast<u32>(std::min<u64>(ullGrown, ulMostLead / ullFrame * ullFrame));
    return false;
}

// Unlocks a faded region if the device is still behind it, or else withdraws the fade. Before
// fading, the caller must have saved both locked parts in pucSaved through RD_fn_vKeepLockedParts.
// S_FALSE means the fade came too late; *pulLead may have grown by then, so a retry can start
// further ahead.
HRESULT RD_fn_hLandFadeAheadOfDevice(IDirectSoundBuffer* pBuffer, u64 ullTakenAtLock, u32* pulLead, u32 ulMostLead,
                                     u32 ulFrameBytes, void* const apPart[2], const DWORD aulBytes[2], u8* pucSaved)
{
    if (!RD_fn_bFadeAheadOfDevice(pBuffer, ullTakenAtLock, pulLead, ulMostLead, ulFrameBytes)) {
        // The old bytes must go back before Unlock, because the locked pointers may not be used
        // after it.
        RD_fn_vKeepLockedParts(apPart, aulBytes, pucSaved, true);
        const HRESULT hUnlocked = pBuffer->Unlock(apPart[0], aulBytes[0], apPart[1], aulBytes[1]);
        // A clean unlock becomes S_FALSE here, so the caller can tell a withdrawn fade from one
        // that landed. A failing unlock keeps its own code.
        return hUnlocked == DS_OK ? S_FALSE : hUnlocked;
    }
    // The limit is an absolute count of taken bytes: the count at the lock plus the lead tested
    // just above.
    const HRESULT hUnlocked = DS_fn_hUnlockAheadOfDevice(pBuffer, apPart[0], aulBytes[0], apPart[1], aulBytes[1],
                                                         ullTakenAtLock + *pulLead);
    // The device can move on between the test and the unlock. This second call is made for its
    // effect on *pulLead, and its answer is not needed.
    if (hUnlocked == S_FALSE)
        RD_fn_bFadeAheadOfDevice(pBuffer, ullTakenAtLock, pulLead, ulMostLead, ulFrameBytes);
    return hUnlocked;
}

// Copies both locked parts to pucSaved, or back from it with bBack. They are packed without a
// hole: parts of 300 and 100 bytes lie at 0 and 300, so pucSaved needs room for their sum.
void RD_fn_vKeepLockedParts(void* const apPart[2], const DWORD aulBytes[2], u8* pucSaved, bool bBack)
{
    u64 ullAt = 0;
    for (u32 p = 0; p < 2; ++p) {
        // Lock gives a null second part when the region does not wrap. Such a part takes no room
        // in pucSaved, in either direction.
        if (!apPart[p] || !aulBytes[p])
            continue;
        if (bBack)
            std::memcpy(apPart[p], pucSaved + ullAt, aulBytes[p]);
        else
            std::memcpy(pucSaved + ullAt, apPart[p], aulBytes[p]);
        ullAt += aulBytes[p];
    }
}

namespace {

// Copies ulBytes between the ring at ulOffset (wrapping at its end) and
// pucBytes: into the ring with bWrite, else out of it, leaving it as it was.
// The ring is a stream buffer handed over bare, without the sample it plays:
// its failures are said once for the call, naming no sample.
bool bCopyRing(IDirectSoundBuffer* pBuffer, u32 ulOffset, u32 ulBytes, u8* pucBytes, bool bWrite)
{
    void* apPart[2] = {};
    DWORD aulBytes[2] = {};
    if (!SND_fn_bCheckDSResult(pBuffer->Lock(ulOffset, ulBytes, &apPart[0], &aulBytes[0], &apPart[1], &aulBytes[1], 0),
                               "Lock"))
        return false;
    RD_fn_vKeepLockedParts(apPart, aulBytes, pucBytes, bWrite);
    // Unlock is told how many bytes were written to each part. After a read that is 0, which
    // leaves the ring's contents alone.
    const DWORD ulKept = bWrite ? 1 : 0;
    return SND_fn_bCheckDSResult(
               pBuffer->Unlock(apPart[0], aulBytes[0] * ulKept, apPart[1], aulBytes[1] * ulKept), "Unlock") != 0;
}

}  // namespace

// Declares ulBytes at *pullFrom as filled, and if the device has passed their start, moves them to
// the next block boundary ahead of it, with silence in between. Positions count from ullBase, and
// a position modulo ulRing is the ring offset; ulBlock and ulRing must not be 0. On a move
// *pullFrom becomes the new start, even if the function then answers false.
bool RD_fn_bMarkFilledAheadOfDevice(IDirectSoundBuffer* pBuffer, u64 ullBase, u64* pullFrom, u32 ulTakenLead,
                                    u32 ulBytes, u32 ulBlock, u32 ulRing, u32 ulTries, RD_tdfnAfterGap pfnAfterGap,
                                    void* pContext)
{
    // The bytes as they were first written: moved a second time, they are
    // shaped from these again, not from the copy shaped already (a rise
    // applied twice dips to half level mid-rise).
    u8* pucFirst = nullptr;
    // Captures pucFirst by reference, so each way out of the loop frees the copy held at that
    // moment.
    const auto done = [&](bool bResult) {
        SND_fn_vFree(pucFirst);
        return bResult;
    };
    for (u32 ulTry = 0; ulTry < ulTries; ++ulTry) {
        // Tried first in each round, so bytes moved by one round are declared filled by the next.
        // The lead lets the device be some way into the bytes before they count as late.
        if (DS_fn_bExtendFilledTo(pBuffer, ullBase + *pullFrom + ulTakenLead, ullBase + *pullFrom + ulBytes))
            return done(true);
        u64 ullTaken = 0;
        DWORD ulPlay = 0;
        DWORD ulWrite = 0;
        if (!DS_fn_bGetTakenBytes(pBuffer, &ullTaken) ||
            !SND_fn_bCheckDSResult(pBuffer->GetCurrentPosition(&ulPlay, &ulWrite), "GetCurrentPosition"))
            return done(false);
        // Makes the count relative to ullBase like *pullFrom, or 0 when the device has not reached
        // the base.
        ullTaken -= std::min(ullTaken, ullBase);
        // Rounds up to a block. With blocks of 960 and 2000 bytes taken, the bytes go to 2880 and
        // the 880 bytes before them become silence. A count already on a boundary needs none.
        const u64 ullNext = (ullTaken + ulBlock - 1) / ulBlock * ulBlock;
        const u32 ulSilent = static_cast<u32>(ullNext - ullTaken);
        // Beyond the ring less the device's own gap the bytes would cover
        // what it is playing.
        const u32 ulGap = (ulWrite % ulRing + ulRing - ulPlay % ulRing) % ulRing;
        // If the device has not passed the start, marking failed for some other reason and a move
        // would not help.
        if (ullTaken <= *pullFrom + ulTakenLead || static_cast<u64>(ulSilent) + ulBytes + ulGap > ulRing)
            return done(false);
        // Read once, on the first move, and before anything is written: the silence or the moved
        // bytes may cover their old place.
        if (!pucFirst) {
            pucFirst = static_cast<u8*>(SND_fn_pAlloc(ulBytes));
            if (!pucFirst || !bCopyRing(pBuffer, static_cast<u32>(*pullFrom % ulRing), ulBytes, pucFirst, false))
                return done(false);
        }
        auto* pucBytes = static_cast<u8*>(SND_fn_pAlloc(ulSilent + ulBytes));
        if (!pucBytes)
            return done(false);
        // The bytes first, where their frames stay aligned, the silence
        // after them.
        std::memcpy(pucBytes, pucFirst, ulBytes);
        std::memset(pucBytes + ulBytes, 0, ulSilent);
        // The callback gets the gap's start and the fresh copy, and may reshape the bytes for
        // playing after silence. It runs before the ring is touched, so its work is part of what
        // gets written.
        pfnAfterGap(pContext, ullTaken, pucBytes, ulBytes);
        // With no gap there is nothing to lock for silence. Either part may wrap at the ring's
        // end, which bCopyRing handles.
        const bool bPlaced =
            (!ulSilent || bCopyRing(pBuffer, static_cast<u32>(ullTaken % ulRing), ulSilent, pucBytes + ulBytes, true)) &&
            bCopyRing(pBuffer, static_cast<u32>(ullNext % ulRing), ulBytes, pucBytes, true);
        SND_fn_vFree(pucBytes);
        if (!bPlaced)
            return done(false);
        *pullFrom = ullNext;
        // The lead belonged to the first place. After a move the device must not have passed the
        // new start at all.
        ulTakenLead = 0;
    }
    // Reached when the tries run out. The last round may have moved the bytes, but no round was
    // left to mark them.
    return done(false);
}

// ---- DSBufferEx ----

DSBufferEx::~DSBufferEx()
{
    // The 3D interface goes before the buffer, which may return to a pool and be handed to another
    // voice.
    RD_fn_vRelease(m_lpDSBuffer3D8);
    if (m_lpDSBuffer8) {
        // Handed back rather than released: a pool that owns the buffer keeps its reference and
        // resets it.
        SND_fn_vReturnPooledBuffer(m_lpDSBuffer8);
        m_lpDSBuffer8 = nullptr;
    }
    RD_fn_vRelease(m_lpEAXBuffer);
    SND_fn_vDestroyTimer(m_hTransitionTimer);
}

// Takes over the caller's reference to pBuffer, whatever the outcome. On success the wrapper holds
// it; on failure it is handed back here, so the caller must not use or release it afterwards. A
// null buffer answers 0 and changes nothing.
u32 DSBufferEx::Attach(IDirectSoundBuffer* pBuffer, u32 b3D, u32 bEax)
{
    if (!pBuffer)
        return 0;
    bool bOk = SND_fn_bCheckDSResult(pBuffer->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&m_lpDSBuffer8)),
                                     "QueryInterface(IID_IDirectSoundBuffer8)");
    // Each further interface is asked for only while the steps before it succeeded, so the first
    // failure is the one reported.
    if (bOk && b3D) {
        bOk = SND_fn_bCheckDSResult(
                  pBuffer->QueryInterface(IID_IDirectSound3DBuffer8, reinterpret_cast<void**>(&m_lpDSBuffer3D8)),
                  "QueryInterface(IID_IDirectSound3DBuffer8)") &&
              SND_fn_bCheckDSResult(m_lpDSBuffer3D8->SetMode(DS3DMODE_NORMAL, kDeferred), "SetMode(DS3DMODE_NORMAL)");
    }
    if (bOk && bEax)
        bOk = SND_fn_bCheckDSResult(pBuffer->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&m_lpEAXBuffer)),
                                    "QueryInterface(IID_IKsPropertySet)");
    // The wrapper holds the buffer through its version-8 interface alone.
    if (m_lpDSBuffer8)
        pBuffer->Release();
    if (!bOk) {
        // Without the version-8 interface the caller's reference is still held in pBuffer, so that
        // one is returned. The members are cleared so that the destructor does not give anything
        // back twice.
        SND_fn_vReturnPooledBuffer(m_lpDSBuffer8 ? m_lpDSBuffer8 : pBuffer);
        m_lpDSBuffer8 = nullptr;
        RD_fn_vRelease(m_lpDSBuffer3D8);
        RD_fn_vRelease(m_lpEAXBuffer);
        return 0;
    }
    // One field records whether the buffer can do 3D, the other whether 3D is on now. Both start
    // equal, since SetMode above asked for normal mode.
    m_ul3DBuffer = b3D ? 1 : 0;
    m_ul3DOn = m_ul3DBuffer;
    return 1;
}

HRESULT DSBufferEx::Play(DWORD ulReserved, DWORD ulPriority, DWORD ulFlags)
{
    if (!m_lpDSBuffer8)
        return DSERR_INVALIDCALL;
    const HRESULT hResult = m_lpDSBuffer8->Play(ulReserved, ulPriority, ulFlags);
    // A failed call leaves the flag as it was.
    if (hResult == DS_OK || hResult == DS_NO_VIRTUALIZATION)
        m_ulPlaying = 1;
    return hResult;
}

// Hands playback from pFrom to this buffer. The playing flags change over on DS_OK alone; another
// success code such as S_FALSE leaves both as they were, so callers should compare with DS_OK and
// not use SUCCEEDED.
HRESULT DSBufferEx::ContinueFrom(DSBufferEx* pFrom, DWORD ulFromOffset, DWORD ulToOffset, DWORD ulFlags,
                                 u64 ullTakenAtMost)
{
    if (!m_lpDSBuffer8 || !pFrom || !pFrom->m_lpDSBuffer8)
        return DSERR_INVALIDCALL;
    const HRESULT hResult = DS_fn_hContinueOnAheadOfDevice(pFrom->m_lpDSBuffer8, m_lpDSBuffer8, ulFromOffset,
                                                           ulToOffset, ulFlags, ullTakenAtMost);
    if (hResult == DS_OK) {
        m_ulPlaying = 1;
        pFrom->m_ulPlaying = 0;
    }
    return hResult;
}

HRESULT DSBufferEx::FollowOn(DSBufferEx* pFrom, DWORD ulFlags)
{
    if (!m_lpDSBuffer8 || !pFrom || !pFrom->m_lpDSBuffer8)
        return DSERR_INVALIDCALL;
    const HRESULT hResult = DS_fn_hFollowOn(pFrom->m_lpDSBuffer8, m_lpDSBuffer8, ulFlags);
    // Unlike in ContinueFrom, pFrom keeps its flag. IsPlaying on it will read the real state from
    // the device.
    if (hResult == DS_OK)
        m_ulPlaying = 1;
    return hResult;
}

HRESULT DSBufferEx::Stop()
{
    // Cleared first, so the flag is down even when the device refuses the stop or there is no
    // buffer.
    m_ulPlaying = 0;
    return m_lpDSBuffer8 ? m_lpDSBuffer8->Stop() : DSERR_INVALIDCALL;
}

HRESULT DSBufferEx::SetCurrentPosition(DWORD ulPosition)
{
    return m_lpDSBuffer8 ? m_lpDSBuffer8->SetCurrentPosition(ulPosition) : DSERR_INVALIDCALL;
}

HRESULT DSBufferEx::SetVolume(LONG lVolume)
{
    return m_lpDSBuffer8 ? m_lpDSBuffer8->SetVolume(lVolume) : DSERR_INVALIDCALL;
}

HRESULT DSBufferEx::SetPan(LONG lPan)
{
    return m_lpDSBuffer8 ? m_lpDSBuffer8->SetPan(lPan) : DSERR_INVALIDCALL;
}

HRESULT DSBufferEx::SetFrequency(DWORD ulFrequency)
{
    return m_lpDSBuffer8 ? m_lpDSBuffer8->SetFrequency(ulFrequency) : DSERR_INVALIDCALL;
}

HRESULT DSBufferEx::AcquireResources(DWORD ulFlags, DWORD ulEffects, DWORD* pulResults)
{
    return m_lpDSBuffer8 ? m_lpDSBuffer8->AcquireResources(ulFlags, ulEffects, pulResults) : DSERR_INVALIDCALL;
}

void DSBufferEx::Set3DEnabled(u32 bOn)
{
    const u32 ulOn = bOn ? 1 : 0;
    // Repeated requests cost no device call, and a buffer without a 3D interface ignores them.
    if (ulOn == m_ul3DOn || !m_lpDSBuffer3D8)
        return;
    // The new mode is recorded once the device accepts it, so after a failure the same request is
    // tried again.
    if (SND_fn_bCheckDSResult(m_lpDSBuffer3D8->SetMode(ulOn ? DS3DMODE_NORMAL : DS3DMODE_DISABLE, kDeferred), "SetMode",
                              m_ulSampleId))
        m_ul3DOn = ulOn;
}

// Asks the device instead of trusting m_ulPlaying, which it brings up to date: a buffer that ran
// to its end stops without Stop being called. If the status cannot be read the answer is 0 and the
// field is left alone.
u32 DSBufferEx::IsPlaying()
{
    DWORD ulStatus = 0;
    if (!m_lpDSBuffer8 || !SND_fn_bCheckDSResult(m_lpDSBuffer8->GetStatus(&ulStatus), "GetStatus", m_ulSampleId))
        return 0;
    // A buffer ended by voice management carries the terminated bit, which overrules the playing
    // and looping bits.
    m_ulPlaying =
        !(ulStatus & DSBSTATUS_TERMINATED) && (ulStatus & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING)) ? 1 : 0;
    return m_ulPlaying;
}

// A 0 can also mean that there is no buffer or that its status could not be read.
u32 DSBufferEx::IsInHardware()
{
    DWORD ulStatus = 0;
    if (!m_lpDSBuffer8 || !SND_fn_bCheckDSResult(m_lpDSBuffer8->GetStatus(&ulStatus), "GetStatus", m_ulSampleId))
        return 0;
    return ulStatus & DSBSTATUS_LOCHARDWARE ? 1 : 0;
}

// A buffer that is not playing still gives DS_OK, with a play position of 0xFFFFFFFF. Callers must
// test that position, not the result, and pass two valid pointers.
HRESULT DSBufferEx::GetCurrentPosition(DWORD* pulPlay, DWORD* pulWrite)
{
    if (IsPlaying())
        return m_lpDSBuffer8->GetCurrentPosition(pulPlay, pulWrite);
    *pulPlay = 0xFFFFFFFFu;
    *pulWrite = 0;
    return DS_OK;
}

u32 DSBufferEx::SetEaxRoom()
{
    // No EAX interface means there is nothing to set, which counts as success.
    if (!m_lpEAXBuffer)
        return 1;
    // In hundredths of a decibel: full level into the reverb, or 100 dB down, which mutes the
    // send.
    LONG lRoom = m_ulReverbSend ? 0 : -10000;
    if (!SND_fn_bCheckDSResult(m_lpEAXBuffer->Set(EAXPROPERTYID_EAX_Source, EAXSOURCE_ROOM, nullptr, 0, &lRoom, sizeof lRoom),
                               "Set(EAXSOURCE_ROOM)", m_ulSampleId))
        return 0;
    EAXACTIVEFXSLOTS stSlots = {{EAX_NULL_GUID, EAX_PrimaryFXSlotID}};
    return SND_fn_bCheckDSResult(m_lpEAXBuffer->Set(EAXPROPERTYID_EAX_Source, EAXSOURCE_ACTIVEFXSLOTID, nullptr, 0, &stSlots,
                                                    sizeof stSlots),
                                 "Set(EAXSOURCE_ACTIVEFXSLOTID)", m_ulSampleId);
}

u32 DSBufferEx::SetEaxObstructionOcclusion(u32 bForce)
{
    // Nothing to send is no failure.
    if (!m_lpEAXBuffer || !(bForce || m_ulOcclusionChanged || m_ulObstructionChanged))
        return 1;
    // Obstruction scales linearly to the level: 0.5 gives -3250, in hundredths of a decibel.
    EAXOBSTRUCTIONPROPERTIES stObstruction = {Trov::FloatToInt<LONG>(m_fObstruction * -6500.0f, 0),
                                              SND_fn_fGetObstructionLFRatio()};
    // Sends the current value, which may be part-way through a transition, not the latest target.
    EAXOCCLUSIONPROPERTIES stOcclusion = {m_stCurrentOcclusion.m_lOcclusion, m_stCurrentOcclusion.m_fOcclusionLFRatio,
                                          m_stCurrentOcclusion.m_fOcclusionRoomRatio,
                                          m_stCurrentOcclusion.m_fOcclusionDirectRatio};
    // Both blocks are sent whichever one changed, and the second is skipped if the first fails.
    if (!SND_fn_bCheckDSResult(m_lpEAXBuffer->Set(EAXPROPERTYID_EAX_Source, EAXSOURCE_OBSTRUCTIONPARAMETERS, nullptr, 0,
                                                  &stObstruction, sizeof stObstruction),
                               "Set(EAXSOURCE_OBSTRUCTIONPARAMETERS)", m_ulSampleId) ||
        !SND_fn_bCheckDSResult(m_lpEAXBuffer->Set(EAXPROPERTYID_EAX_Source, EAXSOURCE_OCCLUSIONPARAMETERS, nullptr, 0,
                                                  &stOcclusion, sizeof stOcclusion),
                               "Set(EAXSOURCE_OCCLUSIONPARAMETERS)", m_ulSampleId))
        return 0;
    // Reached after both calls succeed. A failure leaves the change flags set, so the next call
    // sends again without bForce.
    m_ulOcclusionChanged = 0;
    m_ulObstructionChanged = 0;
    return 1;
}

namespace {

// Adds up weighted material values, for one layer and then across the layers.
struct OcclusionSums {
    s32 m_lOcclusion = 0;
    f32 m_fLF = 0.0f;
    f32 m_fRoom = 0.0f;
    f32 m_fDirect = 0.0f;

    // Holds the sums to the ranges EAX accepts for occlusion, since several materials together can
    // pass them.
    void Clamp()
    {
        m_lOcclusion = std::clamp(m_lOcclusion, -10000, 0);
        m_fLF = std::clamp(m_fLF, 0.0f, 1.0f);
        m_fRoom = std::clamp(m_fRoom, 0.0f, 10.0f);
        m_fDirect = std::clamp(m_fDirect, 0.0f, 10.0f);
    }
};

// Gives null for an id that is not known. The default material adds no occlusion, yet SetOcclusion
// still counts it and its amount when it looks for sudden changes.
const SND_st_OcclusionMaterial* FindMaterial(s32 lId)
{
    if (lId == SND_C_lDefaultOcclusionMaterial) {
        // The renderer's default material: never filled, so all zero.
        static const SND_st_OcclusionMaterial kDefault = {};
        return &kDefault;
    }
    return SND_fn_pstFindOcclusionMaterial(lId);
}

}  // namespace

void DSBufferEx::SetOcclusion(const SND_st_OcclusionInput* pInput)
{
    // Materials are summed by amount inside a layer, and layers by weight into the total. A
    // material of -4000 at amount 0.5 gives its layer -2000, and a layer weight of 0.5 brings that
    // to -1000 in the total.
    OcclusionSums stTotal;
    u32 ulMaterials = 0;
    f32 fAmountSum = 0.0f;
    // The caller's counts are held to the fixed limits for layers and, below, for materials.
    const u32 ulLayers = std::min(pInput->m_ulLayerCount, SND_C_ulOcclusionLayers);
    for (u32 l = 0; l < ulLayers; ++l) {
        const SND_st_OcclusionLayer& rLayer = pInput->m_astLayers[l];
        OcclusionSums stLayer;
        const u32 ulCount = std::min(rLayer.m_ulMaterialCount, SND_C_ulOcclusionMaterials);
        for (u32 m = 0; m < ulCount; ++m) {
            const SND_st_OcclusionMaterialAmount& rAmount = rLayer.m_astMaterials[m];
            // An empty entry is left out of the material count too, so it does not affect the
            // transition test.
            if (rAmount.m_lMaterialId == SND_C_lNoOcclusionMaterial)
                continue;
            const SND_st_OcclusionMaterial* pMaterial = FindMaterial(rAmount.m_lMaterialId);
            if (!pMaterial) {
                char acText[64];
                std::snprintf(acText, sizeof acText, "Invalid occlusion material Id %d.", rAmount.m_lMaterialId);
                // Occlusion comes with every update: said once a material.
                if (SND_fn_bFirstReport(SND_C_ulReportOcclusionMaterial, static_cast<u32>(rAmount.m_lMaterialId)))
                    SND_fn_vDisplayError(8, acText);
                // No member has been changed yet, so an unknown material keeps the previous
                // occlusion, obstruction and history as they were.
                return;
            }
            stLayer.m_lOcclusion +=
                Trov::FloatToInt<s32>(rAmount.m_fAmount * static_cast<f32>(pMaterial->m_lOcclusion), 0);
            stLayer.m_fLF += rAmount.m_fAmount * pMaterial->m_fOcclusionLFRatio;
            stLayer.m_fRoom += rAmount.m_fAmount * pMaterial->m_fOcclusionRoomRatio;
            stLayer.m_fDirect += rAmount.m_fAmount * pMaterial->m_fOcclusionDirectRatio;
            ++ulMaterials;
            fAmountSum += rAmount.m_fAmount;
        }
        // Clamped before weighting, so an overfull layer cannot count for more than its share: a
        // sum of -14000 at weight 0.5 adds -5000, not -7000.
        stLayer.Clamp();
        stTotal.m_lOcclusion += Trov::FloatToInt<s32>(static_cast<f32>(stLayer.m_lOcclusion) * rLayer.m_fWeight);
        stTotal.m_fLF += stLayer.m_fLF * rLayer.m_fWeight;
        stTotal.m_fRoom += stLayer.m_fRoom * rLayer.m_fWeight;
        stTotal.m_fDirect += stLayer.m_fDirect * rLayer.m_fWeight;
    }
    stTotal.Clamp();

    SND_st_EaxOcclusion& rCurrent = m_stCurrentOcclusion;
    // Compared with the value now in use, which in a transition is the eased one.
    m_ulOcclusionChanged = stTotal.m_lOcclusion != rCurrent.m_lOcclusion || stTotal.m_fLF != rCurrent.m_fOcclusionLFRatio ||
                           stTotal.m_fRoom != rCurrent.m_fOcclusionRoomRatio ||
                           stTotal.m_fDirect != rCurrent.m_fOcclusionDirectRatio;
    // Obstruction is not eased. Its flag stays up until SetEaxObstructionOcclusion has sent it.
    if (pInput->m_fObstruction != m_fObstruction) {
        m_ulObstructionChanged = 1;
        m_fObstruction = pInput->m_fObstruction;
    }

    // The average change per material: with two materials, a sum going from 1.0 to 1.8 gives 0.4,
    // enough for a transition. With no material the whole difference counts, as there is nothing
    // to divide by.
    f32 fChange = std::fabs(fAmountSum - m_fPreviousAmountSum);
    if (ulMaterials != 0)
        fChange /= static_cast<f32>(ulMaterials);
    // The first call sets its value directly, since there is no earlier state to ease from. Later,
    // a new material count or a change above 0.3 starts the easing.
    if (m_ulOcclusionInitialised && (ulMaterials != m_ulPreviousMaterialCount || fChange > 0.3f)) {
        // A jump during a transition restarts the clock and eases from the values reached so far,
        // so nothing snaps back.
        if (IsOcclusionTransiting())
            SND_fn_vResetTimer(m_hTransitionTimer);
        else
            m_hTransitionTimer = SND_fn_hCreateTimer();
        m_stTransitionStart = rCurrent;
    }
    m_ulOcclusionInitialised = 1;

    if (!IsOcclusionTransiting()) {
        if (m_ulOcclusionChanged) {
            rCurrent.m_lOcclusion = stTotal.m_lOcclusion;
            rCurrent.m_fOcclusionLFRatio = stTotal.m_fLF;
            rCurrent.m_fOcclusionRoomRatio = stTotal.m_fRoom;
            rCurrent.m_fOcclusionDirectRatio = stTotal.m_fDirect;
        }
    } else {
        // Reaches 1 when the timer reads 0.25.
        f32 t = SND_fn_fGetCurrentTime(m_hTransitionTimer) * 4.0f;
        // Holding t at 1 lands exactly on the target, and the handle is reset so that a destroyed
        // timer is not used again.
        if (t > 1.0f) {
            SND_fn_vDestroyTimer(m_hTransitionTimer);
            m_hTransitionTimer = SND_fn_hNoTimer();
            t = 1.0f;
        }
        const SND_st_EaxOcclusion& rStart = m_stTransitionStart;
        // Eases towards this call's total, so the target may still drift while the start stays
        // fixed. From -2000 to 0 with the timer at 0.125, t is 0.5 and the value is -1000.
        rCurrent.m_lOcclusion = Trov::FloatToInt<s32>((1.0f - t) * static_cast<f32>(rStart.m_lOcclusion) +
                                                 t * static_cast<f32>(stTotal.m_lOcclusion));
        rCurrent.m_fOcclusionLFRatio = (1.0f - t) * rStart.m_fOcclusionLFRatio + t * stTotal.m_fLF;
        rCurrent.m_fOcclusionRoomRatio = (1.0f - t) * rStart.m_fOcclusionRoomRatio + t * stTotal.m_fRoom;
        rCurrent.m_fOcclusionDirectRatio = (1.0f - t) * rStart.m_fOcclusionDirectRatio + t * stTotal.m_fDirect;
        // Each eased step has to be sent, whatever the comparison above found.
        m_ulOcclusionChanged = 1;
    }
    // Kept for the next call's test; the unclamped amounts are compared, not the resulting
    // occlusion.
    m_ulPreviousMaterialCount = ulMaterials;
    m_fPreviousAmountSum = fAmountSum;
}

// ---- asynchronous write ----

void SND_fn_vStepBufferWrite(DSBufferWrite* pWrite)
{
    DSBufferWrite& w = *pWrite;
    // A write goes from new to locked to copied, and ends as done or failed. A new one locks the
    // buffer and goes straight on to copy its first chunk; a finished one returns untouched.
    if (w.m_ulState == SND_C_ulWriteNew) {
        if (!SND_fn_bCheckDSResult(
                w.m_lpDSBuffer8->Lock(0, w.m_dwNbBytes, &w.m_lpvPtr1, &w.m_dwBytes1, &w.m_lpvPtr2, &w.m_dwBytes2, 0),
                "Lock", w.m_ulSampleId)) {
            w.m_ulState = SND_C_ulWriteFailed;
            return;
        }
        // Without a second part its size must be 0, or the test for completion below would wait
        // for bytes that have no place.
        if (!w.m_lpvPtr2)
            w.m_dwBytes2 = 0;
        w.m_ulState = SND_C_ulWriteLocked;
    } else if (w.m_ulState != SND_C_ulWriteLocked && w.m_ulState != SND_C_ulWriteCopied) {
        return;
    }
    // The most that one step copies, so a large sample is spread over several calls. A step works
    // on one part, and the second part waits for a later step.
    u32 ulChunk = SND_C_ulWriteChunk;
    if (w.m_aulCopied[0] < w.m_dwBytes1) {
        const u32 ulBytes = std::min(ulChunk, w.m_dwBytes1 - w.m_aulCopied[0]);
        std::memcpy(static_cast<u8*>(w.m_lpvPtr1) + w.m_aulCopied[0], w.m_pSource + w.m_aulCopied[0], ulBytes);
        w.m_aulCopied[0] += ulBytes;
        ulChunk -= ulBytes;
    } else if (w.m_aulCopied[1] < w.m_dwBytes2) {
        const u32 ulBytes = std::min(ulChunk, w.m_dwBytes2 - w.m_aulCopied[1]);
        // The second part continues the source after the bytes that went to the first.
        std::memcpy(static_cast<u8*>(w.m_lpvPtr2) + w.m_aulCopied[1], w.m_pSource + w.m_dwBytes1 + w.m_aulCopied[1],
                    ulBytes);
        w.m_aulCopied[1] += ulBytes;
    }
    w.m_ulState = SND_C_ulWriteCopied;
    // The step that copies the last bytes also unlocks. Until then the lock is held from one step
    // to the next.
    if (w.m_aulCopied[0] >= w.m_dwBytes1 && w.m_aulCopied[1] >= w.m_dwBytes2)
        w.m_ulState = SND_fn_bCheckDSResult(w.m_lpDSBuffer8->Unlock(w.m_lpvPtr1, w.m_dwBytes1, w.m_lpvPtr2, w.m_dwBytes2),
                                            "Unlock", w.m_ulSampleId)
                          ? SND_C_ulWriteDone
                          : SND_C_ulWriteFailed;
}

// Starts a write at the buffer's beginning and does its first step. Only the pointer to pData is
// kept, so the data must stay in place until PollWrite answers 1 or 3. A failed allocation gives
// the handle -1, not null; a failed lock gives a normal handle whose failure PollWrite reports.
DSBufferWrite* DSBufferEx::BeginWrite(const void* pData, u32 ulSize)
{
    auto* pWrite = static_cast<DSBufferWrite*>(SND_fn_pAlloc(sizeof(DSBufferWrite)));
    if (!pWrite) {
        SND_fn_vDisplayError(10, "Problem while Allocating memory.");
        return reinterpret_cast<DSBufferWrite*>(static_cast<intptr_t>(-1));
    }
    *pWrite = DSBufferWrite{static_cast<const u8*>(pData), ulSize, 0, 0, nullptr, nullptr, {0, 0}, SND_C_ulWriteNew,
                            m_lpDSBuffer8, m_ulSampleId};
    SND_fn_vStepBufferWrite(pWrite);
    return pWrite;
}

// Answers 0 for an invalid handle, 1 for failure, 2 while the write goes on and 3 when it is done.
// Answers 1 and 3 free the handle, so it must not be polled again.
u32 DSBufferEx::PollWrite(DSBufferWrite* pWrite)
{
    if (!pWrite || pWrite == reinterpret_cast<DSBufferWrite*>(static_cast<intptr_t>(-1))) {
        SND_fn_vDisplayError(8, "Invalid async DirectSound buffer write data handle.");
        return 0;
    }
    // One step at most for each call, so progress depends on how often the caller polls.
    if (pWrite->m_ulState == SND_C_ulWriteLocked || pWrite->m_ulState == SND_C_ulWriteCopied)
        SND_fn_vStepBufferWrite(pWrite);
    u32 ulAnswer = 2;
    if (pWrite->m_ulState == SND_C_ulWriteFailed)
        ulAnswer = 1;
    else if (pWrite->m_ulState == SND_C_ulWriteDone)
        ulAnswer = 3;
    if (ulAnswer != 2)
        SND_fn_vFree(pWrite);
    return ulAnswer;
}
