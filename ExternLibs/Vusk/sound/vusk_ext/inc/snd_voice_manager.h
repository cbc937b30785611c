#pragma once
// The voice budget: of the voices asked to play, those that rank highest play
// while their total cost fits the capacity and each limit group's cost fits
// its limit; the others are released from the renderer, looping ones kept as
// virtual voices that start again when room frees up. How a voice sounds is
// its owner's: the manager calls the owner's operation set.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effect_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_param.h"

// Voice states.
enum : u32 {
    SND_C_ulVoicePlaying = 1,
    SND_C_ulVoiceVirtual = 2,
    SND_C_ulVoiceWaiting = 3,  // not started yet
    SND_C_ulVoiceEnded = 4,
};

// The handle of a voice before its first start and after a failed one.
constexpr s32 SND_C_lVoiceNotStarted = -2;
constexpr s32 SND_C_lVoiceStartFailed = -1;
// A cullable voice at this level (dB, 16.16) or below is dropped.
constexpr SndReal SND_C_rVoiceCullLevel = -48 * 0x10000;
// Past this count the sequence numbers are lowered by half of it.
constexpr s32 SND_C_lVoiceSequenceLimit = 0x0FFFFFFF;
constexpr s32 SND_C_lVoiceSequenceShift = 0x8000000;

struct SND_st_VoiceLimit {
    u32 m_ulLimit;
    u32 m_ulUsed;
};

struct SND_st_ManagedVoice;

// Voices played under one key follow one another on the output device: the
// voice of serial N goes on from the last frame of serial N - 1's (a null key:
// none). Kept with a managed voice, so that it holds when the manager starts
// the voice later, or again after putting it aside.
struct SND_st_FollowTag {
    const void* m_pKey = nullptr;
    u32 m_ulSerial = 0;
};
// The tag of the voices started on this thread now: set around a play by its
// caller, and by the manager around each start it makes.
void SND_fn_vSetFollowTag(const SND_st_FollowTag& stTag);
SND_st_FollowTag SND_fn_stGetFollowTag();
// Managed voices made under a follow key so far, by any manager.
u32 SND_fn_ulKeyedManagedVoices();

// What the manager asks of its owner; each call gets the voice's handle (from
// Start) and the owner's client.
struct SND_st_VoiceOperations {
    s32 (*m_pfnStart)(s32 lClient, s32* plResourceIndex, _SoundParam* pParams, s32 lPriority, u32 ulCullable,
                      SND_st_EffectChainDescription* pExtra);
    void (*m_pfnRelease)(s32 lHandle, s32 lClient, u32 ulEnded);
    s32 (*m_pfnSetParams)(s32 lHandle, s32 lClient, _SoundParam* pParams, SND_st_EffectChainDescription* pExtra);
    void (*m_pfnPause)(s32 lHandle, s32 lClient);
    void (*m_pfnResume)(s32 lHandle, s32 lClient);
    f32 (*m_pfnGetTime)(s32 lHandle, s32 lClient);
    s32 (*m_pfnIsAlive)(s32 lHandle, s32 lClient);
    s32 (*m_pfnCanVirtualize)(s32 lClient, s32* plResourceIndex);
    // Optional: the limit group of a new voice; group 0 without it.
    u32 (*m_pfnSelectGroup)(const struct SND_st_ManagedVoiceRequest* pRequest, s32 lClient);
};

// The creation arguments of a voice.
struct SND_st_ManagedVoiceRequest {
    s32 m_lResourceIndex;  // object table entry of the played resource
    s32 m_lClient;
    u32 m_ulTrackCount;
    const _SoundParam* m_pParams;  // one block per track
    s32 m_lPriority;
    u32 m_ulCullable;
    const SND_st_EffectChainDescription* m_pExtra;  // null: none
    SND_st_FollowTag m_stFollow{};
};

struct SND_st_ManagedVoice {
    u32 m_ulTrackCount = 0;
    s32 m_lHandle = SND_C_lVoiceNotStarted;
    _SoundParam* m_pParams = nullptr;
    u32 m_ulCost = 0;
    s32 m_lClient = SND_C_lVoiceNotStarted;
    s32 m_lSequence = 0;
    s32 m_lPriority = SND_C_lVoiceNotStarted;
    s32 m_lResourceIndex = 0;
    // Its limit group, by index: the pairs may be replaced while it lives.
    u32 m_ulLimitGroup = 0;
    u32 m_ulState = 0;
    u32 m_ulCullable = 0;
    u32 m_ulPaused = 0;
    SND_st_EffectChainDescription m_stExtra;
    SND_st_FollowTag m_stFollow;
    SndReal m_rLevel = 0;
    sndCListNode* m_pNode = nullptr;  // its node in the manager's list
};

struct SND_st_VoiceManager {
    u32 m_ulEnabled = 0;
    sndCList m_lstVoices;  // payload: SND_st_ManagedVoice*, highest rank first
    s32 m_lSequence = 0;
    u32 m_ulCapacity = 0;
    const SND_st_VoiceOperations* m_pOperations = nullptr;
    SND_st_VoiceLimit* m_pLimits = nullptr;
    u32 m_ulLimitCount = 0;
};

struct SND_st_VoiceOperationsWithBudget {
    const SND_st_VoiceOperations* m_pOperations;
    u32 m_ulBudget;
};

// Empty (records of an earlier use destroyed), disabled, counters 0.
void SND_fn_vInitVoiceManager(SND_st_VoiceManager* pManager);
// Refused (0) unless slots 0 to 7 are all present.
u32 SND_fn_bSetVoiceOperations(SND_st_VoiceManager* pManager, const SND_st_VoiceOperations* pOperations,
                               u32 ulCapacity, const u32* pulLimits, u32 ulLimitCount);
// One group whose limit is the budget, and the budget as capacity.
u32 SND_fn_bSetVoiceOperationsWithBudget(SND_st_VoiceManager* pManager,
                                         const SND_st_VoiceOperationsWithBudget* pSetting);
// Refused (0) while any voice exists; otherwise every used count restarts at 0.
u32 SND_fn_bSetVoiceLimits(SND_st_VoiceManager* pManager, u32 ulCapacity, const u32* pulLimits, u32 ulLimitCount);
void SND_fn_vDisableVoiceManager(SND_st_VoiceManager* pManager);
// Also destroys every voice record.
void SND_fn_vDeinitVoiceManager(SND_st_VoiceManager* pManager);

// The record, waiting for its first start; -1 as a pointer when it cannot be
// made.
SND_st_ManagedVoice* SND_fn_pCreateManagedVoice(SND_st_VoiceManager* pManager,
                                                const SND_st_ManagedVoiceRequest* pRequest);
// 0 when the voice has ended (it is then destroyed).
u32 SND_fn_bSetManagedVoiceParams(SND_st_VoiceManager* pManager, SND_st_ManagedVoice* pVoice,
                                  const _SoundParam* pParams, const SND_st_EffectChainDescription* pExtra);
u32 SND_fn_bIsManagedVoiceAlive(SND_st_VoiceManager* pManager, SND_st_ManagedVoice* pVoice);
void SND_fn_vStopManagedVoice(SND_st_VoiceManager* pManager, SND_st_ManagedVoice* pVoice);
void SND_fn_vPauseManagedVoice(SND_st_VoiceManager* pManager, SND_st_ManagedVoice* pVoice);
void SND_fn_vResumeManagedVoice(SND_st_VoiceManager* pManager, SND_st_ManagedVoice* pVoice);
// Seconds; -1 unless playing.
f32 SND_fn_fGetManagedVoiceTime(SND_st_VoiceManager* pManager, SND_st_ManagedVoice* pVoice);
// The budget pass; it allocates nothing.
void SND_fn_vUpdateVoiceManager(SND_st_VoiceManager* pManager);

// The failure answer of SND_fn_pCreateManagedVoice.
inline SND_st_ManagedVoice* SND_fn_pNoManagedVoice()
{
    return reinterpret_cast<SND_st_ManagedVoice*>(~static_cast<uintptr_t>(0));
}
