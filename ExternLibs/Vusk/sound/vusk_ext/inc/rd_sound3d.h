#pragma once
// The sound engine's only output: the DirectSound device with its listener,
// the looping output buffer the mixer thread feeds every 10 ms from the tool
// connected to it, and the listener's EAX reverb. Every operation but the
// mixer step is called under the tool lock, so none runs during a step.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_occlusion.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_timers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

#include "platform/dsound/dsound.h"

namespace Trov {
class Thread;
}

// What the start needs of its caller.
struct RD_st_StartParameters {
    HWND m_hWindow;
};

// The DirectSound listener a listener record gives (null: the rest
// position), and the Doppler factor given to DirectSound (0..10).
DS3DLISTENER RD_fn_stMakeDSListener(const SND_st_MicrophoneData* pListener);
f32 RD_fn_fDopplerFactor(SndReal rFactor);

class RDSound3D : public RDRenderer {
public:
    // Builds, sets the format and starts; 0 with the renderer in the holder
    // and the singleton, or -1 with nothing left.
    static s32 Create(RDSound3D** ppOut, const SToolFormat& stFormat, const RD_st_StartParameters* pStart);
    // Stops and joins the mixer thread before anything is released.
    static void Destroy(RDSound3D** ppRenderer);
    static RDSound3D* GetSingleton();
    // The process's device; null before it is made.
    static IDirectSound8* GetDSObject();
    // Whether the device opening matched a listed card or the option asks
    // for it.
    static bool IsOptimisationDisabled();
    // Whether the device offers the EAX property sets; 0 (reported) before
    // the device exists.
    static u32 CheckEaxCompatible();
    // The last record SetListener took, zero without one.
    static const SND_st_MicrophoneData& GetListenerCopy();

    ~RDSound3D() override;
    s32 Connect(CTool* pInput) override;
    s32 Disconnect(s32 lPort) override;
    bool IsInputFormatCompatible(const SToolFormat& stFormat) override;
    bool SetSpeakerMode(u32 ulMode) override;
    bool IsSpeakerModeSupported(u32 ulMode) override;
    u32 GetSpeakerMode() override;
    void GetVoiceLimits(const u32** ppulLimits, u32* pulCount) override;
    s32 Query9() override { return 0; }
    u32 GetSpeakerAngleIndex(u32 ulChannel) override;
    SndReal GetLatency() override;
    SndReal GetUpdatePeriod() override;
    u32 GetNbAudibleVoices() override;
    void SetNbAudibleVoices(u32 ulCount) override;
    s32 IsEaxAvailable() override;
    const void* GetDefaultOcclusionMaterial() override { return &m_stDefaultOcclusionMaterial; }
    // Hardware playback.
    s32 Query19() override { return 1; }
    // The sample block of a resource block.
    s32 CanPlayInHardware(const void* pSampleBlock, const _SoundParam* pParams) override;
    // The hardware stream buffers (the track index and the last argument
    // are not read).
    s32 DestroyStreamBuffer(void* pBuffer) override;
    s32 SetStreamBufferParams(void* pBuffer, const _SoundParam* pParams, const void* pExtra) override;
    void* CreateStreamBuffer(CTool* pSource, const _tdstBlockResourceMem* pRes, s32 lPriority, u32 ulTrack,
                             const _SoundParam* pParams, const void* pExtra) override;
    u32 GetStreamBufferState(void* pBuffer) override;
    void Update() override;
    void SetDefaultRollOff(const _RollOffParam*) override {}
    void SetDopplerFactor(SndReal rFactor) override;
    void ActivateListener(const SND_st_MicrophoneData* pListener) override;
    void SetListener(const SND_st_MicrophoneData* pListener) override;
    void DeactivateListener() override;
    s32 Query32() override { return 1; }
    void NoOperation33() override {}
    void SetReverbEffect(u32 ulReverbId) override;
    s32 Query35(u32) override { return 1; }
    s32 Query36() override { return 0; }
    s32 Query37() override { return 0; }
    // The data handle (an object table entry) travels in the pointer.
    void LoadResource(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes, void* pData,
                      u32 ulExtra) override;
    void UnloadResource(_tdstBlockResourceMem* pRes, u32 ulFreeData) override;
    // The sound data entry travels in the pointer.
    void PurgeCachedVoices(void* pSoundData) override;
    s32 BeginLoadResource(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes, void* pData,
                          u32 ulExtra) override;
    s32 PollLoadResource(s32 lRequest) override;
    s32 GetInputPort() override { return 0; }
    bool SetFormat(const SToolFormat& stFormat) override;

    // ---- the listener's reverb ----
    // 1 or 0; without a device 0.
    u32 EnableEax(u32 bOn);
    u32 SetReverbPreset(const SND_st_ReverbPreset* pPreset);
    void UpdateReverbTransition();
    void ResetDisabledPreset();

    // ---- the mixer thread's work ----
    // One step: false when the stop event ended it (the tool lock given back
    // if it was taken).
    bool MixStep();

    // ---- what the renderer shows of itself ----
    IDirectSoundBuffer* GetOutputBuffer() const { return m_lpDSSecondBuff; }
    u32 GetOutputBufferSize() const { return m_lDSSecondBufferDesc.dwBufferBytes; }
    s32 GetTargetLead() const { return m_lTargetLead; }
    u32 GetLatencyBytes() const { return m_lLatency < 0 ? 0 : static_cast<u32>(m_lLatency); }
    HANDLE GetStopEvent() const { return m_hStopEvent; }
    IKsPropertySet* GetEaxListener() const { return m_lpEAXListener; }
    const EAXREVERBPROPERTIES& GetCurrentReverb() const { return m_lCurrentEAXReverb; }
    const EAXREVERBPROPERTIES& GetDisabledPreset() const { return m_EAXDisabledPreset; }
    u32 IsEaxEnabled() const { return m_ulEaxEnabled; }
    const RD_st_VoiceCache* GetVoiceCache() const { return m_pVoiceCache; }
    RD_st_VoiceCache* GetVoiceCacheToFill() { return m_pVoiceCache; }
    // Stamps the age of cached slots.
    u32 GetUpdateCounter() const { return m_ulUpdateCounter; }
    IDirectSound3DListener8* GetListener3D() const { return m_lpListener3D; }

private:
    RDSound3D();
    bool Init();
    s32 StartThread(const SToolFormat& stFormat, HWND hWindow);
    bool OpenDeviceWithRetry(HWND hWindow);
    bool InitDevice(HWND hWindow);
    bool CreateEaxListener();
    bool ClearOutputBuffer();
    // At shutdown, with the mixer stopped: what sounds on the master bus, the
    // stream buffers and the hardware voices fades out over 10 ms from what
    // the device has not taken yet, and the device is given the time to play
    // it.
    void FadeOutBeforeRelease();
    // The master bus's part: its mix from what the device has taken, kept
    // for *pulLead bytes (what the device may take while the fade is
    // written), then faded, silence after. True when anything was sounding
    // in the fade.
    bool FadeOutputBuffer(u32* pulLead);
    void ReleaseDevice();
    void FeedOutputBuffer();
    void MixBlocks(u32 ulCount);
    // The stop fade's length on the bus: 10 ms of frames.
    u32 FadeFrames() const { return m_stFormat.m_ulFrequency >= 100 ? m_stFormat.m_ulFrequency / 100 : 1; }
    void SendReverb(const EAXREVERBPROPERTIES* pBlock);

    u32 m_ulSpeakerMode = 1;
    RD_st_VoiceCache* m_pVoiceCache = nullptr;
    s32 m_lListenerState = -1;
    IDirectSound3DListener8* m_lpListener3D = nullptr;
    f32 m_fMinDistance = 1.0e9f;
    f32 m_fMaxDistance = 1.0e9f;
    IDirectSoundBuffer* m_lpDSPrimBuff = nullptr;
    IDirectSoundBuffer* m_lpDSSecondBuff = nullptr;
    IDirectSoundBuffer8* m_lpDSSecondBuff8 = nullptr;
    IDirectSoundBuffer* m_pDummyListenerSecondaryBuffer = nullptr;
    IDirectSound3DBuffer* m_pDummy3DBuffer = nullptr;
    DSBUFFERDESC m_lDSPrimBufferDesc = {};
    DSBUFFERDESC m_lDSSecondBufferDesc = {};
    u32 m_ulOutputWritePosition = 0;
    // Counted in bytes the device has taken since the ring was opened: what
    // it had taken at the last step and what the mixer has written.
    u64 m_ullLastTaken = 0;
    u64 m_ullOutputWritten = 0;
    // The bus resuming after its device overtook it comes back mid-wave: it
    // fades in over the stop fade's length from the frame the device is at
    // (the frames of its block before it were taken as silence and are
    // written as silence). Frames still to silence, then to fade.
    u32 m_ulResumeSilentFrames = 0;
    u32 m_ulResumeFadeLeft = 0;
    s32 m_lTargetLead = 0;
    s32 m_lCursorAdvance = 0;
    u32 m_ulStepsSinceReset = 0;
    f32 m_fSmoothedAdvance = 0.0f;
    f32 m_fSmoothedDeviation = 0.0f;
    s32 m_lLatency = 0;
    u32 m_ulBytesPerFrame = 4;
    Trov::Thread* m_pThread = nullptr;
    u32 m_ulEaxEnabled = 0;
    HANDLE m_hStopEvent = nullptr;
    EAXREVERBPROPERTIES m_EAXDisabledPreset = {};
    EAXREVERBPROPERTIES m_lCurrentEAXReverb = {};
    EAXREVERBPROPERTIES m_lTargetEAXReverb = {};
    EAXREVERBPROPERTIES m_lTransitingEAXReverb = {};
    IKsPropertySet* m_lpEAXListener = nullptr;
    u32 m_ulEaxNotInitialised = 1;
    u32 m_ulTransitionPending = 0;
    u32 m_ulTransitionStart = 0;
    SND_tdhTimer m_hTransitionTimer = SND_fn_hNoTimer();
    u32 m_ulMixWritePosition = 0;
    u32 m_ulMixReadPosition = 0;
    u32 m_ulMixedBytesPending = 0;  // mixed and not yet copied out, kept; the copy goes by the positions above
    u8* m_pucStaging = nullptr;
    HWND m_hWindow = nullptr;
    HANDLE m_hRendererMutex = nullptr;
    f32 m_fBytesPerSecond = 0.0f;
    u32 m_ulUpdateCounter = 0;
    SND_st_OcclusionMaterial m_stDefaultOcclusionMaterial = {};
};
