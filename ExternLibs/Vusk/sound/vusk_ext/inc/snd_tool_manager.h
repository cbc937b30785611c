#pragma once
// The software mixer's manager: it owns the renderer, the master graph the
// mixer thread pulls (the master bus, into which every software track is
// connected, then the master output resampler, then the renderer) and one
// record per sound that plays through it. Every public operation holds the
// tool lock for its whole run, as the mixer step does, so nothing here
// changes during a pull.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_deferred_calls.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_occlusion.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_player_factories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_voice_manager.h"

#include <unordered_map>

class CMixerTool;
class CResamplerTool;
struct RD_st_StartParameters;

// Player block states.
enum : s32 {
    SND_C_lPlayerIdle = 0,
    SND_C_lPlayerPlaying = 1,
    SND_C_lPlayerThroughVoiceBase = 2,  // also: stopping
};

// Play kinds.
enum : u32 {
    SND_C_ulPlayOnce = 0,
    SND_C_ulPlayLooping = 1,
    SND_C_ulPlayTransition = 2,
    SND_C_ulPlaySynth = 3,
};

// The end of a resource as a marker time (28672 s).
constexpr SndReal SND_C_rMarkerEnd = 0x70000000;

struct SToolPlayerBlock {
    s32 m_lState;
    u32 m_ulPlayKind;
    u32 m_ulReserved;
    CPlayer* m_pPlayer;
};

struct SToolTrack {
    u32 m_ulSoftware;  // 1: mixed by the tool graph; 0: on a hardware stream buffer
    s32 m_lId;         // master-bus port, or -1
    void* m_pStreamBuffer;  // a hardware track's buffer, or null
};

struct SToolVoice {
    s32 m_lVoiceSlot;
    u32 m_ulSoftware;
    SToolPlayerBlock m_stPlayer;
    u32 m_ulTrackCount;
    SToolTrack* m_pTracks;
    SND_st_OcclusionState* m_pTrackStates;
    u32 m_ulHardwareTracks;
    SNDObjectHandle m_hResource;
    u32 m_ulHasMarkers;
    SndReal m_rLastMarkerTime;
    void* m_pOwner;
    sndCListNode* m_pNode;  // key: the voice's client id in the voice base
    SND_st_ManagedVoice* m_pManagedVoice;  // its hardware part, or null
};

// The marker value and key a voice's markers are queued with; key -1: none.
struct SND_st_MarkerKey {
    u32 m_ulValue;
    s32 m_lKey;
};

// Writes the position of a track placed on a user bus.
using SND_tdpfnUserBusCallBack = void (*)(u32 ulSpeakerId, f32* pfPosition);

// Destroys a renderer the manager was given or made.
using SND_tdpfnDestroyRenderer = void (*)(RDRenderer* pRenderer);

class CToolManager {
public:
    // The manager, made on first use (null when it cannot be allocated).
    static CToolManager* GetInstance();
    // Shuts the manager down and frees it, with a renderer installed and
    // never started; the next GetInstance makes a new one.
    static void FreeInstance();

    // ---- start and stop ----
    // 0 started; -1 failed or already started.
    s32 Init(const SToolFormat& stFormat, const RD_st_StartParameters* pStart);
    void Uninit();
    bool IsInitialised() const { return m_ulInitialised != 0; }
    // A renderer that Init uses instead of making the output renderer; the
    // manager destroys it with the function given. Only while stopped.
    void InstallRenderer(RDRenderer* pRenderer, SND_tdpfnDestroyRenderer pfnDestroy);
    void ShutdownVoices();

    // ---- voices ----
    // The new record, or -1 as a pointer.
    SToolVoice* PlayResource(u32 ulResource, const _SoundParam* pParams, u32 ulLoadFlags, s32 lPriority,
                             const SND_st_EffectChainDescription* pEffects);
    // Non-zero while the voice plays; 0 once it has ended (its record is
    // then destroyed).
    s32 UpdateVoice(SToolVoice* pVoice, const SND_st_MarkerKey* pMarkers);
    // 1 applied; 0 refused by every track (the record is then destroyed).
    s32 UpdateVoiceParams(SToolVoice* pVoice, const _SoundParam* pParams,
                          const SND_st_EffectChainDescription* pEffects, const SND_st_MarkerKey* pMarkers);
    // A synth voice (null for a new one) given the request; the voice or -1.
    SToolVoice* PlaySynthVoice(SToolVoice* pVoice, u32 ulResource, u32 ulLoadFlags, const _SoundParam* pParams,
                               const SND_st_SynthRequest* pRequest, void* pOwner, s32 lPriority,
                               const SND_st_EffectChainDescription* pEffects);
    // 1 while the player still plays, else 0 (the voice is released).
    s32 StopSynth(SToolVoice* pVoice, u32 ulKind);
    // The voice is polled; while it lives its player takes the kind's
    // values. Whether it lives; 0 when not initialised.
    s32 SetRollingValues(SToolVoice* pVoice, const f32* pfValues);
    s32 SetScrapingValues(SToolVoice* pVoice, const f32* pfValues);
    // Whether a synth voice's generator of a kind plays.
    bool IsSynthPlaying(SToolVoice* pVoice, u32 ulKind);
    // A theme's transition voice over its first and next part; or -1.
    SToolVoice* PlayTransition(u32 ulTheme, u32 ulFirstPart, u32 ulNextPart, const _SoundParam* pParams,
                               u32 ulLoadFlags, s32 lPriority, u32 ulPlayerValue,
                               const SND_st_EffectChainDescription* pEffects);
    // The player's answer, or 0 when refused.
    s32 SetNextTransitionPart(SToolVoice* pVoice, u32 ulPart);
    void PauseVoice(SToolVoice* pVoice);
    void ResumeVoice(SToolVoice* pVoice);
    // Seconds; -1.0 for a null voice, -65536.0 when not initialised.
    f32 GetVoiceTime(SToolVoice* pVoice);
    void ReleaseVoice(SToolVoice* pVoice);
    // ulEvent: the volume event asking (named when the channel is unknown).
    void SetMTTTrackVolume(SndReal rTarget, SndReal rDuration, u32 ulCurve, s32 lTrack, u32 ulChannelId,
                           u32 ulEvent = SND_C_ulNoEvent);
    void ApplyVolumeEvent(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack, u32 ulChannelId);

    // ---- per frame and the renderer's settings ----
    void Update();
    void SetDefaultRollOff(const _RollOffParam* pRollOff);
    void SetReverbEffect(u32 ulReverbId);
    u32 IsEaxSupported();
    void ActivateListener(const SND_st_MicrophoneData* pListener);
    void SetListener(const SND_st_MicrophoneData* pListener);
    void DeactivateListener();
    // The renderer's speaker mode set, then the options applied.
    u32 SetSpeakerConfiguration(u32 ulMode);
    // The voice base made anew with the renderer's voice count (the option
    // read again; 0 reported), every voice it held stopped; the speaker
    // layout follows the renderer's mode. 1 when that mode is 1.
    u32 ApplyOptions();
    // The renderer back to its first configuration (speaker mode 1), the
    // speaker layout with it; the voices play on.
    void ResetOptions();
    s32 QueryRenderer(u32 ulValue);

    // ---- what the manager shows of itself ----
    RDRenderer* GetRenderer() const { return m_pRenderer; }
    CMixerTool* GetMasterBus() const { return m_pMasterBus; }
    CResamplerTool* GetMasterOutput() const { return m_pMasterOutput; }
    s32 GetRendererPort() const { return m_lRendererPort; }
    u32 GetSpeakerMode() const { return m_aulSpeakerLayout[0]; }
    u32 GetPositionFormat() const { return m_aulSpeakerLayout[1]; }
    const SToolFormat& GetOutputFormat() const { return m_stOutputFormat; }
    u32 GetVoiceCount() const { return m_lstVoices.GetCount(); }
    SND_st_VoiceManager& GetVoiceBase() { return m_stVoiceBase; }

    // ---- used by the voices' own code ----
    s32 StartPlayer(SToolVoice* pVoice, const _SoundParam* pHardwareParams, s32 lPriority,
                    const SND_st_EffectChainDescription* pEffects);
    void ReleasePlayer(SToolVoice* pVoice);
    void ReleaseTracks(SToolVoice* pVoice);
    s32 IsVoiceAlive(SToolVoice* pVoice);
    void DestroyVoiceRecord(SToolVoice* pVoice);
    s32 ApplyTrackParams(SToolVoice* pVoice, u32 ulTrack, _SoundParam* pParams,
                         const SND_st_EffectChainDescription* pEffects);
    // The record of a voice base client id; null when it is gone.
    SToolVoice* FindVoice(s32 lClient) const;
    // A voice of the sound was cut for the part ends it asked of a pull:
    // true for the first of the sound's voices since the start or since the
    // error display last forgot its said faults (the cut is said for it),
    // false for the others; all are counted. When no room is left to
    // remember the sound, true: the cut is said rather than lost.
    bool NoteCutVoice(u32 ulType, u32 ulEditorId);
    // The voices of the sound cut since the start.
    u32 GetCutVoiceCount(u32 ulType, u32 ulEditorId) const;

    // ---- 3D placement of each track ----
    // Copies the block and resolves it for the track.
    void MakeTrackParams(const SToolVoice* pVoice, u32 ulTrack, const _SoundParam* pParams, _SoundParam* pOut);
    void ResolveTrackParams(const _tdstBlockResourceMem* pRes, u32 ulTrack, _SoundParam* pParams);
    void SetUserBusCallBack(SND_tdpfnUserBusCallBack pfnCallBack) { m_pfnUserBus = pfnCallBack; }

    // ---- wave markers ----
    // 0 not initialised or a window that cannot be queued; else 1.
    s32 ScheduleMarkers(SToolVoice* pVoice, f32 fNewTime, const SND_st_MarkerKey* pMarkers);
    s32 FlushMarkers(SToolVoice* pVoice, const SND_st_MarkerKey* pMarkers);

private:
    CToolManager() = default;
    void InitDefaults();
    void DestroyRenderer();
    void SetVoicePaused(SToolVoice* pVoice, bool bPaused);
    template <class F>
    void ForEachSoftwarePlayer(F&& fnCall)
    {
        for (sndCListNode* pNode = m_lstVoices.GetHead(); pNode; pNode = pNode->m_pNext) {
            auto* pVoice = static_cast<SToolVoice*>(pNode->m_pData);
            if (pVoice->m_ulSoftware && pVoice->m_stPlayer.m_pPlayer)
                fnCall(pVoice->m_stPlayer.m_pPlayer);
        }
    }
    void DestroyMasterGraph();
    bool ResetVoiceBase();
    void FollowSpeakerMode();
    SToolVoice* CreateVoiceRecord(u32 ulResource, const _SoundParam* pParams);
    s32 CreatePlayer(SToolVoice* pVoice, const _SoundParam* pTrackParams,
                     const SND_st_EffectChainDescription* pEffects, const SND_st_PlayerRequest* pExtra = nullptr);
    // Voice base creation for a voice with hardware tracks, else the tracks'
    // start; false when neither could be done.
    bool StartVoice(SToolVoice* pVoice, const _SoundParam* pTrackParams, s32 lPriority,
                    const SND_st_EffectChainDescription* pEffects);

    RDRenderer* m_pRenderer = nullptr;
    SND_tdpfnDestroyRenderer m_pfnDestroyRenderer = nullptr;
    CMixerTool* m_pMasterBus = nullptr;
    CResamplerTool* m_pMasterOutput = nullptr;
    s32 m_lRendererPort = -1;
    u32 m_ulReserved = 0;
    u32 m_ulOutputFrequency = 0;
    SndReal m_rMasterLevel = SND_C_rOne;
    SToolFormat m_stOutputFormat = {};
    sndCList m_lstVoices;  // payload: SToolVoice*, in creation order
    u32 m_aulSpeakerLayout[2] = {1, 0};
    u32 m_ulInitialised = 0;
    SND_st_VoiceManager m_stVoiceBase;
    SND_tdpfnUserBusCallBack m_pfnUserBus = nullptr;
    u32 m_ulNextClient = 1;
    // The voices cut of each sound cut since the start, keyed by its type
    // (high word) and id: one entry per sound, whatever came between.
    struct CutVoices {
        u32 m_ulVoices = 0;
        u32 m_ulSaidAt = 0;  // the error display's forgettings when last said
    };
    std::unordered_map<u64, CutVoices> m_CutVoices;
};

// The voice base's operation set of the manager's voices.
const SND_st_VoiceOperations* SND_fn_pGetToolVoiceOperations();
// Under the sound lock; the manager is made first when there is none.
void SND_fn_vSetRetUserBusCallBack(SND_tdpfnUserBusCallBack pfnCallBack);

// The manager the upper half reaches; made on first use.
CToolManager* SND_fn_pGetToolManager();
// The renderer's buffered time in seconds, read by the stages that report
// what the listener has heard; 0 without a renderer. Under the tool lock.
f32 SND_fn_fGetOutputLatency();
