#pragma once
// The DirectSound buffers the renderer plays sound on: the check every
// DirectSound call goes through, the buffer wrapper with its EAX source state,
// the pools of ready-made buffers by format, the bounded asynchronous write,
// and the checks and blends of EAX reverb blocks.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_param.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_timers.h"

#include "platform/dsound/dsound.h"

// 1 for DS_OK and DS_NO_VIRTUALIZATION. Otherwise answers 0, and hands
// error 8 the text "Direct Sound : <text of the result>\non calling\n<call>"
// (with "\nfor sample 0x<id>" when ulSample names the sample the buffer
// plays; at most 1024 characters) the first time that call fails with that
// result for that sample since the error display started: a buffer asked at
// every update would say it at every update.
u32 SND_fn_bCheckDSResult(HRESULT hResult, const char* szCall, u32 ulSample = 0);

// ---- EAX source state of one buffer ----

// The values a buffer's EAX occlusion sends (11 words: the last seven are
// kept but not sent).
struct SND_st_EaxOcclusion {
    s32 m_lOcclusion;  // hundredths of a dB
    f32 m_fOcclusionLFRatio;
    f32 m_fOcclusionRoomRatio;
    f32 m_fOcclusionDirectRatio;
    u32 m_aulUnused[7];
};

struct DSBufferWrite;

class DSBufferEx {
public:
    DSBufferEx() = default;
    DSBufferEx(const DSBufferEx&) = delete;
    DSBufferEx& operator=(const DSBufferEx&) = delete;

    // Gives the buffer back to the pools (or releases it) and releases the
    // interfaces.
    virtual ~DSBufferEx();
    // Play -1, write 0 and 0 for a buffer that does not play.
    virtual HRESULT GetCurrentPosition(DWORD* pulPlay, DWORD* pulWrite);

    // Takes the buffer over; 0 (with the buffer returned) when an interface
    // is missing.
    u32 Attach(IDirectSoundBuffer* pBuffer, u32 b3D, u32 bEax);
    HRESULT Play(DWORD ulReserved, DWORD ulPriority, DWORD ulFlags);
    // Plays on where pFrom, playing, is, on its output (DS_fn_hContinueOn):
    // pFrom's byte ulFromOffset is this buffer's byte ulToOffset.
    // With ullTakenAtMost, handed over only while the device has taken no
    // more of pFrom (S_FALSE otherwise, nothing changed).
    HRESULT ContinueFrom(DSBufferEx* pFrom, DWORD ulFromOffset, DWORD ulToOffset, DWORD ulFlags,
                         u64 ullTakenAtMost = ~u64{0});
    // Goes on from pFrom's last frame on its output (DS_fn_hFollowOn): it
    // counts as playing while it waits.
    HRESULT FollowOn(DSBufferEx* pFrom, DWORD ulFlags);
    HRESULT Stop();
    HRESULT SetCurrentPosition(DWORD ulPosition);
    HRESULT SetVolume(LONG lVolume);
    HRESULT SetPan(LONG lPan);
    HRESULT SetFrequency(DWORD ulFrequency);
    HRESULT AcquireResources(DWORD ulFlags, DWORD ulEffects, DWORD* pulResults);
    void Set3DEnabled(u32 bOn);
    u32 IsPlaying();
    u32 IsInHardware();

    // The reverb send (room 0 or -10000) on the primary FX slot; 1 when sent
    // or without EAX.
    u32 SetEaxRoom();
    // Sends obstruction and occlusion when forced or changed; 0 when a Set
    // fails.
    u32 SetEaxObstructionOcclusion(u32 bForce);
    // The EAX occlusion the materials give; a change of their count, or of
    // their mean amount by more than 0.3, glides over 0.25 s. An unknown
    // material changes nothing.
    void SetOcclusion(const SND_st_OcclusionInput* pInput);

    // A write handle, or -1 (error 10) when its record cannot be allocated.
    DSBufferWrite* BeginWrite(const void* pData, u32 ulSize);
    // 1 failed, 2 in progress, 3 done (the record is then freed); 0 for an
    // invalid handle.
    static u32 PollWrite(DSBufferWrite* pWrite);

    void SetReverbSend(u32 bOn) { m_ulReverbSend = bOn; }
    // The sample it plays, named by its failed calls; 0 for none.
    void SetSampleId(u32 ulId) { m_ulSampleId = ulId; }
    IDirectSoundBuffer8* GetBuffer() const { return m_lpDSBuffer8; }
    IDirectSound3DBuffer8* Get3DBuffer() const { return m_lpDSBuffer3D8; }
    IKsPropertySet* GetEaxBuffer() const { return m_lpEAXBuffer; }
    const SND_st_EaxOcclusion& GetEaxOcclusion() const { return m_stCurrentOcclusion; }
    u32 IsPlayingFlag() const { return m_ulPlaying; }
    // Whether the buffer is a 3D one with its 3D processing on.
    u32 Is3DOn() const { return m_ul3DOn; }
    bool IsOcclusionTransiting() const { return m_hTransitionTimer != SND_fn_hNoTimer(); }

private:
    u32 m_ulPlaying = 0;
    u32 m_ul3DBuffer = 0;
    u32 m_ul3DOn = 0;
    u32 m_ulReverbSend = 0;
    u32 m_ulSampleId = 0;
    IDirectSoundBuffer8* m_lpDSBuffer8 = nullptr;
    IDirectSound3DBuffer8* m_lpDSBuffer3D8 = nullptr;
    u32 m_ulOcclusionInitialised = 0;
    u32 m_ulOcclusionChanged = 0;
    u32 m_ulObstructionChanged = 0;
    f32 m_fObstruction = 0.0f;
    SND_st_EaxOcclusion m_stCurrentOcclusion = {};
    IKsPropertySet* m_lpEAXBuffer = nullptr;
    SND_tdhTimer m_hTransitionTimer = SND_fn_hNoTimer();
    u32 m_ulPreviousMaterialCount = 0;
    f32 m_fPreviousAmountSum = 0.0f;
    SND_st_EaxOcclusion m_stTransitionStart = {};
};

// ---- asynchronous write ----

enum : u32 {
    SND_C_ulWriteNew = 0,
    SND_C_ulWriteLocked = 1,
    SND_C_ulWriteCopied = 2,
    SND_C_ulWriteFailed = 3,
    SND_C_ulWriteDone = 4,
};
constexpr u32 SND_C_ulWriteChunk = 66688;

struct DSBufferWrite {
    const u8* m_pSource;
    DWORD m_dwNbBytes;
    DWORD m_dwBytes1;
    DWORD m_dwBytes2;
    void* m_lpvPtr1;
    void* m_lpvPtr2;
    u32 m_aulCopied[2];
    u32 m_ulState;
    IDirectSoundBuffer8* m_lpDSBuffer8;
    u32 m_ulSampleId;  // the sample the buffer plays (0: none), named by a failure
};

// One step of a write: locks a new one, else copies the next chunk, unlocking
// when both parts are full.
void SND_fn_vStepBufferWrite(DSBufferWrite* pWrite);

// ---- buffer pools ----

// Twelve pools {48000, 44100, 32000, 16000} x {mono 0x80B0, mono 0x80E0,
// stereo 0x80E0}, each of voices buffers filled at once; false when any
// buffer cannot be made (what was made stays pooled).
// Made on the renderer's device.
bool SND_fn_pCreateBufferPools(u32 ulVoices);
bool SND_fn_bBufferPoolsExist();
// A free pooled buffer of exactly that key, else a new unpooled one (null
// when it cannot be made). 200 ms of 16-bit PCM.
IDirectSoundBuffer* SND_fn_pGetPooledBuffer(u32 ulFrequency, u32 ulChannels, u32 ulFlags);
bool SND_fn_bIsPooledBuffer(const IDirectSoundBuffer* pBuffer);
// Stopped, silenced and rewound into its pool, or released when not pooled.
void SND_fn_vReturnPooledBuffer(IDirectSoundBuffer* pBuffer);
void SND_fn_vDestroyBufferPools();
// A stream block's bytes: 10 ms of 16-bit PCM rounded down to whole frames
// (at least one), so every block starts on a frame at any rate.
u32 RD_fn_ulStreamBlockBytes(u32 ulFrequency, u32 ulChannels);
// A buffer in the pools' format, not pooled (null when it cannot be made).
IDirectSoundBuffer* SND_fn_pCreatePoolShapedBuffer(u32 ulFrequency, u32 ulChannels, u32 ulFlags);

// ---- EAX reverb blocks ----

bool SND_fn_bCheckEaxReverb(const EAXREVERBPROPERTIES* pBlock);
// From A (ratio 0) to B (ratio 1); with bValidate both must pass the check.
bool SND_fn_bInterpolateEaxReverb(const EAXREVERBPROPERTIES* pA, const EAXREVERBPROPERTIES* pB, f32 fRatio,
                                  EAXREVERBPROPERTIES* pOut, bool bValidate);

// A stop's fade on one frame of 16-bit samples, ulFrame frames from its
// start: a raised cosine over ulFadeFrames frames, whose slope is 0 at both
// ends, so no step it makes is larger than the wave's own; silence after.
void RD_fn_vFadeFrame(s16* psFrame, u32 ulChannels, u32 ulFrame, u32 ulFadeFrames);
// The same curve rising: a writer that resumes after a gap of silence
// (its device overtook it) fades its first ulFadeFrames frames in, so the
// wave comes back from 0 instead of mid-swing; frames past them keep their
// value.
void RD_fn_vFadeInFrame(s16* psFrame, u32 ulChannels, u32 ulFrame, u32 ulFadeFrames);

// A device mixing on its own clock goes on taking a ring while a fade is
// written over the copy a Lock gave, and sees the fade only at the Unlock:
// had it taken more than the lead kept before the fade, it would go on from
// the middle of the fade or past it. Then false, the fade is not to be handed
// over, and *pulLead grows past twice what the device took, by a frame at
// least (whole frames, at most ulMostLead) for the next try: the device's
// own pace sets how far ahead the writer keeps. ullTakenAtLock is the
// device's count when the fade's place was chosen.
bool RD_fn_bFadeAheadOfDevice(IDirectSoundBuffer* pBuffer, u64 ullTakenAtLock, u32* pulLead, u32 ulMostLead,
                              u32 ulFrameBytes);
// Copies the two parts a Lock gave, end to end, into pucSaved, or with
// bBack puts them back from it: a fade not handed over leaves the ring as it
// was.
void RD_fn_vKeepLockedParts(void* const apPart[2], const DWORD aulBytes[2], u8* pucSaved, bool bBack);
// Hands a fade written into a Lock's parts over to a device that keeps taking
// the ring: only while it has not taken past ullTakenAtLock + *pulLead, at
// the look and again at the Unlock itself (a Lock is a copy the device keeps
// taking past until Unlock). Late, the parts go back as pucSaved held them,
// the lead grows (RD_fn_bFadeAheadOfDevice) and the answer is S_FALSE; in
// time DS_OK; else the Unlock's failure.
HRESULT RD_fn_hLandFadeAheadOfDevice(IDirectSoundBuffer* pBuffer, u64 ullTakenAtLock, u32* pulLead, u32 ulMostLead,
                                     u32 ulFrameBytes, void* const apPart[2], const DWORD aulBytes[2], u8* pucSaved);
// The device plays what its writer marked filled and silence past it. A
// device mixing on its own clock may run past the mark while the bytes after
// it are written: it took silence there, and marked filled as they stand the
// bytes would be heard from the middle on (their first frames lost, no rise
// from the gap), or not at all. So the mark moves over [*pullFrom, *pullFrom
// + ulBytes) only while the device has not run past *pullFrom + ulTakenLead
// (the first ulTakenLead bytes are silence it may have taken already); else
// the bytes
// are written again from the next whole block the device has not reached,
// the bytes before them silenced, pfnAfterGap(pContext, count the device had
// reached, bytes, their length) shaping them first, and the mark is tried
// there. Counts are the device's (DS_fn_bGetTakenBytes) less ullBase; a ring
// holds a whole number of blocks and its offsets follow the counts.
// *pullFrom answers where the bytes stand. False on a failure, when they no
// longer fit ahead of the device, or after ulTries overtakes.
using RD_tdfnAfterGap = void (*)(void* pContext, u64 ullTaken, u8* pucBytes, u32 ulBytes);
bool RD_fn_bMarkFilledAheadOfDevice(IDirectSoundBuffer* pBuffer, u64 ullBase, u64* pullFrom, u32 ulTakenLead,
                                    u32 ulBytes, u32 ulBlock, u32 ulRing, u32 ulTries, RD_tdfnAfterGap pfnAfterGap,
                                    void* pContext);
// Tries at writing a fade ahead of a device that keeps taking the ring. A
// late try at least triples the lead (it grows past twice what the device
// took, which was more than the lead), so from one frame it reaches any
// lead a 32-bit ring can ask for within 21 tries: a writer held up again and
// again on a busy machine still gets its fade through, further on, and a
// one-shot whose fade is pushed past its end keeps that end. The tries left
// after that are for a ring whose device took more than the most lead while
// one try was written; the bound keeps a device that never lets the writer
// through from holding it.
constexpr u32 RD_C_ulMostFadeTries = 24;
// Every whole frame of the two parts a Lock gave, in ring order: fn(frame,
// its index from the lock's start).
template <typename Fn>
void RD_fn_vForEachLockedFrame(void* const apPart[2], const DWORD aulBytes[2], u32 ulFrameBytes, Fn&& fn)
{
    u32 ulFrame = 0;
    for (u32 p = 0; p < 2; ++p) {
        auto* psSamples = static_cast<s16*>(apPart[p]);
        const u32 ulFrames = psSamples ? aulBytes[p] / ulFrameBytes : 0;
        for (u32 f = 0; f < ulFrames; ++f, ++ulFrame)
            fn(psSamples + static_cast<u64>(f) * (ulFrameBytes / 2), ulFrame);
    }
}
