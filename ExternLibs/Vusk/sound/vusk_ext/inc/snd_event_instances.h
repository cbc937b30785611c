#pragma once
// The playing instances of sound events. A play on an object of an object
// type becomes an instance in one global list of at most 256 top-level
// instances, named to the game by a request id; the frame update walks the
// list once per frame and updates each instance by its kind. The list stays
// grouped: a new instance is linked right after the first instance of its
// (object, object type), so that the frame update computes an object's
// parameters once per group. Stopping, pausing and fades act on the same
// records. Everything runs under the sound lock.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_params.h"

class SND_cl_PositionCache;
struct SND_st_GameParameters;

enum : u32 {
    SND_C_ulInstanceVoice = 1,
    SND_C_ulInstanceSwitch = 2,
    SND_C_ulInstanceStopNGo = 3,
    SND_C_ulInstanceMulti = 4,
};
// Pause-fade states.
enum : u32 {
    SND_C_ulPauseFadeNone = 0,
    SND_C_ulPauseFadeResuming = 1,
    SND_C_ulPauseFadePausing = 2,
};
// Synth operations, the last argument of a play.
enum : u32 {
    SND_C_ulSynthOpNone = 0,
    SND_C_ulSynthOpImpact = 1,
    SND_C_ulSynthOpRolling = 2,
    SND_C_ulSynthOpScraping = 3,
    SND_C_ulSynthOpEndRolling = 4,
    SND_C_ulSynthOpEndScraping = 5,
};
constexpr u32 SND_C_ulMaxInstances = 256;
constexpr s32 SND_C_lNoRequestKey = -1;
// The failure answer of every play.
constexpr s32 SND_C_lPlayFailed = -1;
// The track mask of the public plays.
constexpr u32 SND_C_ulAllTracks = 0xFFF;

struct SND_st_Instance;
using SND_st_InstanceList = sndCIntrusiveList<SND_st_Instance>;

struct SND_st_Instance {
    SND_cl_PositionCache* m_pCache;  // counted
    SNDObjectHandle m_hEvent;        // counted
    s32 m_lKey;
    u32 m_ulObject;  // SND_C_ulNoObject: not positioned
    SND_tdhObjectType m_hType;
    u32 m_ulRequestId;
    s32 m_lPauseCount;
    u32 m_ulKind;
    // ---- kind words ----
    // Voice: the event's play index, the resource voice (-1 none), the
    // start pitch and the resource's entry.
    s32 m_lPlayIndex;
    s32 m_lVoice;
    SndReal m_rStartPitch;
    u32 m_ulResource;
    // Switch: the case value it plays (-2 at creation).
    s32 m_lCaseValue;
    // Switch and StopNGo: the child instance (the StopNGo's second event).
    SND_st_Instance* m_pChild;
    // StopNGo: the request ids it waits for.
    u32* m_pulAwaited;
    u32 m_ulAwaitedCount;
    // Multi: its children.
    SND_st_InstanceList m_lstChildren;
    // ---- fade-in ----
    SND_tdhTimer m_hFadeInTimer;
    SndReal m_rFadeInTime;  // -1.0: the project's default
    SndReal m_rFadeInOffset;
    u32 m_ulFadeInCurve;
    u32 m_ulFadeInWaiting;  // the timer waits, paused, for the voice to start
    // ---- fade-out ----
    SND_tdhTimer m_hFadeOutTimer;
    SndReal m_rFadeOutTime;  // -1.0: the project's default
    SndReal m_rFadeOutOffset;
    u32 m_ulFadeOutCurve;
    // ---- synth ----
    s32 m_lSynthGroup;
    u32 m_ulSynthOperation;
    // ---- pause fade ----
    u32 m_ulPauseFadeState;
    SND_tdhTimer m_hPauseFadeTimer;
    SndReal m_rPauseFadeTime;
    SndReal m_rPauseFadeOffset;
    u32 m_ulPauseFadeCurve;
    _SoundParam m_stParams;
    // ---- list links ----
    SND_st_Instance* m_pNext;
    SND_st_Instance* m_pPrevious;
    SND_st_InstanceList* m_pOwner;
    u32 m_ulDropVolumeRecord;
    u32 m_ulAlive;
    u32 m_ulGameParamsRead;
    u32 m_ulResumePending;

    bool IsPair(u32 ulObject, SND_tdhObjectType hType) const { return m_ulObject == ulObject && m_hType == hType; }
    // The instance of a request id in the global list; null when none.
    static SND_st_Instance* FindByRequest(u32 ulRequestId);
};

// ---- the global list and its request ids ----
SND_st_InstanceList* SND_fn_pGetInstanceList();
// 1, 2, ... 0xFFFFFFFE, then 1 again: 0 and -1 are never handed out.
u32 SND_fn_ulNewRequestId();
// Where the counter goes on (0 and -1 are taken as 1).
void SND_fn_vSetNextRequestId(u32 ulId);
// The scratch block the frame update fills per object group.
_SoundParam* SND_fn_pGetScratchParams();
// The synth float parameters and on/off answers of the last full
// parameter computation.
SND_st_GameParameters* SND_fn_pGetGameParameters();

// ---- plays; the callers hold the sound lock ----
s32 SND_fn_lPlayEventOnObject(s32 lKey, u32 ulObject, SND_tdhObjectType hType, const SNDObjectHandle& hEvent,
                              u32 ulReserved, f32 fFadeTime, u32 ulCurve, u32 ulTrackMask, u32 ulSynthOperation);
bool SND_fn_lPlayEventByType(s32 lKey, u32 ulObject, SND_tdhObjectType hType, const SNDObjectHandle& hEvent,
                             u32 ulReserved, f32 fFadeTime, u32 ulCurve, u32 ulTrackMask, u32 ulSynthOperation,
                             const _SoundParam* pParams, SND_st_Instance** ppOut);
// Not linked anywhere; null when the global list is full (error 21) or
// memory runs out.
SND_st_Instance* SND_fn_pNewInstance(s32 lKey, u32 ulObject, SND_tdhObjectType hType, const SNDObjectHandle& hEvent);
// Into the global list, right after the first instance of its pair.
void SND_fn_vLinkInstance(SND_st_Instance* pInstance);
// False when the instance ended: it is destroyed and the slot cleared.
bool SND_fn_lUpdateInstanceByKind(SND_st_Instance** ppSlot, const _SoundParam* pParams);
// Stops, unlinks and frees; clears the slot.
void SND_fn_vDestroyInstance(SND_st_Instance** ppSlot);
bool SND_fn_bInstanceFollowsObject(const SND_st_Instance* pInstance);
// Each followed object read once through its position cache.
void SND_fn_vRefreshFollowedPositions();

// ---- stops, pauses and fades; the callers hold the sound lock ----
// rTime 0: at once.
void SND_fn_vStopInstanceWithFade(SND_st_Instance** ppSlot, SndReal rTime, u32 ulCurve);
// The pair's (or with bWholeType the type's) instances whose request id is
// not among the spared ones.
void SND_fn_vStopInstancesWithFade(u32 ulObject, SND_tdhObjectType hType, bool bWholeType, SndReal rTime,
                                   u32 ulCurve, const u32* pulSpared, u32 ulSparedCount);
// The pair's instances that play the event, looking into children.
void SND_fn_vStopEventInstances(u32 ulObject, SND_tdhObjectType hType, const SNDObjectHandle& hEvent,
                                SndReal rTime, u32 ulCurve);
void SND_fn_vKillAllObjectTypes();
void SND_fn_vPauseInstance(SND_st_Instance* pInstance);
void SND_fn_vResumeInstance(SND_st_Instance* pInstance);
void SND_fn_vPauseInstanceWithFade(SND_st_Instance* pInstance, SndReal rTime, u32 ulCurve);
void SND_fn_vResumeInstanceWithFade(SND_st_Instance* pInstance, SndReal rTime, u32 ulCurve);
// The per-frame steps: each adds its attenuation to the block's volume.
// The fade-out step answers false when the fade ended (the instance is
// destroyed and the slot cleared).
bool SND_fn_bFadeOutStep(SND_st_Instance** ppSlot, _SoundParam* pParams);
void SND_fn_vFadeInStep(SND_st_Instance* pInstance, _SoundParam* pParams);
void SND_fn_vPauseFadeSteps(SND_st_Instance* pInstance, _SoundParam* pParams);
// Users of unloaded data: each destroyed with its warning.
void SND_fn_vStopEventUsers(const SNDObjectHandle& hEvent);
void SND_fn_vStopAtomicUsers(u32 ulAtomicId, bool bQuiet);
// Stops every playing instance that depends on the atomic object id; with
// bWarn each stop reports the unload warning.
void SND_fn_vStopInstancesDependingOn(u32 ulId, bool bWarn);

// ---- public; each takes the sound lock ----
s32 SND_fn_lSendSoundRequest(u32 ulObject, SND_tdhObjectType hType, const SNDObjectHandle& hEvent, u32 ulReserved,
                             f32 fFadeTime, u32 ulCurve, u32 ulTrackMask);
s32 SND_fn_lSendSoundRequestOnChannel(u32 ulObject, SND_tdhObjectType hType, const SNDObjectHandle& hEvent,
                                      u32 ulReserved, u32 ulSynthOperation, f32 fFadeTime, u32 ulCurve);
void SND_fn_vStopRequest(u32 ulRequestId);
void SND_fn_vStopRequestWithFade(u32 ulRequestId, f32 fTime, u32 ulCurve);
void SND_fn_vKillObject(u32 ulObject, SND_tdhObjectType hType, const u32* pulSpared, u32 ulSparedCount);
void SND_fn_vKillObjectWithFade(u32 ulObject, SND_tdhObjectType hType, f32 fTime, u32 ulCurve, const u32* pulSpared,
                                u32 ulSparedCount);
void SND_fn_vKillObjectType(SND_tdhObjectType hType, const u32* pulSpared, u32 ulSparedCount);
void SND_fn_vKillObjectTypeWithFade(SND_tdhObjectType hType, f32 fTime, u32 ulCurve, const u32* pulSpared,
                                    u32 ulSparedCount);
void SND_fn_vPauseAllObjectTypes();
void SND_fn_vResumeAllObjectTypes();
void SND_fn_vPauseObjectType(SND_tdhObjectType hType);
void SND_fn_vResumeObjectType(SND_tdhObjectType hType);
void SND_fn_vPauseSoundObjectWithFade(u32 ulObject, SND_tdhObjectType hType, f32 fTime, u32 ulCurve);
void SND_fn_vResumeSoundObjectWithFade(u32 ulObject, SND_tdhObjectType hType, f32 fTime, u32 ulCurve);
void SND_fn_vPauseSoundObjectTypeWithFade(SND_tdhObjectType hType, f32 fTime, u32 ulCurve);
void SND_fn_vResumeSoundObjectTypeWithFade(SND_tdhObjectType hType, f32 fTime, u32 ulCurve);
void SND_fn_vPauseAllSoundObjectTypesWithFade(f32 fTime, u32 ulCurve);
void SND_fn_vResumeAllSoundObjectTypesWithFade(f32 fTime, u32 ulCurve);
void SND_fn_vPauseRequestWithFade(u32 ulRequestId, f32 fTime, u32 ulCurve);
void SND_fn_vResumeRequestWithFade(u32 ulRequestId, f32 fTime, u32 ulCurve);
void SND_fn_vSetRequestAlive(u32 ulRequestId, bool bAlive);
// Only while the sound engine is started.
bool SND_fn_bFindInstanceByRequest(u32 ulRequestId);
bool SND_fn_bIsSoundRequestPlaying(u32 ulRequestId);
bool SND_fn_bIsSoundObjectPlaying(u32 ulObject, SND_tdhObjectType hType);

// ---- the sound engine's state (its start sets it) ----
bool SND_fn_bIsSoundEngineStarted();
void SND_fn_vSetSoundEngineStarted(bool bStarted);
