#pragma once
// The engine's sound context: one record from the sound module's init to its
// close, holding what the binding keeps between frames (the start state, the
// mix preset slots, the request records, the bank lists, the script-set
// values and the movie volume ramp).
#include "engine/foundation/eng_array.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct SND_st_SoundBank;
struct SND_st_BankList;
struct SND_st_MixPreset;
struct SND_st_EffectChain;
struct SND_tdstVolumetricObject;

constexpr u32 SND_C_ulMaxPathLength = 260;
constexpr u32 SND_C_ulMixPriorityCount = 5;

// A line volume to put back once its hold has passed.
struct SND_st_VolumeRestore {
    f32 m_fVolume;  // dB
    f64 m_dStart;   // frame-clock seconds when recorded
    f32 m_fHold;    // seconds
    f32 m_fFade;    // seconds
    u32 m_ulCurve;
    u8 m_ucLine;
};

// A request started by a play, kept to stop it by event, object, line or
// handle and to count it on its channel.
struct SND_st_PlayingRequest {
    const u32* m_pulEvent;  // compared by address
    GAO_st_GameObject* m_pstObject;
    s32 m_lRequest;
    s32 m_alSpare[2];  // -1
    u8 m_ucLine;
    u8 m_ucChannel;
};

// A request started on a physics body of an object.
struct SND_st_PartRequest {
    const u32* m_pulEvent;
    GAO_st_GameObject* m_pstObject;
    void* m_pBody;  // null when none
    s32 m_lRequest;
    s32 m_lSpare;  // -1
    u8 m_ucLine;
    u8 m_ucChannel;
};

// A play that waits for its delay.
struct SND_st_DelayedPlay {
    const u32* m_pulEvent;
    GAO_st_GameObject* m_pstObject;
    f32 m_fDelay;  // seconds
    f64 m_dStart;  // frame-clock seconds when queued
    u8 m_ucLine;
    u8 m_ucChannel;
};

// A switch value that holds for every object.
constexpr u8 SND_C_ucParameterValue = 0;
constexpr u8 SND_C_ucParameterFlag = 1;
struct SND_st_GlobalParameter {
    u32 m_ulValue;
    u8 m_ucKey;
    u8 m_ucKind;  // SND_C_ucParameterValue or SND_C_ucParameterFlag
};

// A game object's volumetric sound: its sound engine object, the object, its
// volume line and the last volume set, in dB.
struct SND_st_ObjectVolumetricSound {
    SND_tdstVolumetricObject* m_hObject;
    GAO_st_GameObject* m_pstObject;
    u8 m_ucLine;
    f32 m_fVolume;
};

struct SND_st_SoundPosition {
    u32 m_ulKey;
    f32 x;
    f32 y;
    f32 z;
};

constexpr u32 SND_C_ulContextAlignment = 16;

struct SND_st_SoundContext {
    u8 m_ucLocalisedLoad;      // written by the load and update thread only
    u8 m_ucVolumetricEnabled;  // volumetric position callbacks installed
    u8 m_ucDefaultRollOff;  // 1 once the default roll-off was set; nothing asks
    char m_szSoundDirectory[SND_C_ulMaxPathLength];  // ends with a backslash
    SND_st_SoundBank* m_pstDefaultBank;              // one reference held
    SND_st_MixPreset* m_pstDefaultMixPreset;
    u8 m_ucCurrentMixPriority;
    SND_st_MixPreset* m_apstMixPresets[SND_C_ulMixPriorityCount];
    void* m_pvProjectBuffer;
    ENG_st_Array m_stVolumeRestores;   // SND_st_VolumeRestore
    ENG_st_Array m_stPlayingRequests;  // SND_st_PlayingRequest
    ENG_st_Array m_stDelayedPlays;     // SND_st_DelayedPlay
    ENG_st_Array m_stVolumetricSounds;  // SND_st_ObjectVolumetricSound
    SND_st_BankList* m_pstBankList;
    SND_st_BankList* m_pstLocalisedBankList;
    u32 m_ulLanguageId;  // 1 to 14
    ENG_st_Array m_stGlobalSwitches;    // SND_st_SwitchValue
    ENG_st_Array m_stGlobalParameters;  // SND_st_GlobalParameter
    s32 m_lGroup0Override;              // -1; volume group 0 reads the value below while non-zero
    s32 m_lScriptHoldCount;             // never below 0
    f32 m_fGroup0OverrideValue;         // dB
    u32 m_ulEnvironmentId;
    u8 m_aucCategoryEnabled[SND_C_ulSoundCategories];
    u8 m_ucPaused;
    // The line-0 ramp, mirrored to the movie player.
    f32 m_fMovieVolume;      // dB
    f32 m_fMovieVolumeTarget;  // dB
    f32 m_fMovieVolumeRate;  // dB per second; 0: none runs
    f64 m_dMovieVolumeTime;  // frame-clock seconds of the last step; 0.0: not yet
    // The scripts' current and pending reverb preset (-1: none), then the
    // engine effects' registry ids, their chain (null when none) with each
    // effect's index in it, and whether they are registered.
    s32 m_lCurrentReverbPreset;
    s32 m_lPendingReverbPreset;
    u32 m_ulEqFilterEffectId;
    u32 m_ulLowPassEffectId;
    SND_st_EffectChain* m_pstEffectChain;
    u8 m_ucEqFilterIndex;
    u8 m_ucLowPassIndex;
    u8 m_ucEffectsRegistered;
    u8 m_ucReady;    // start finished; every play, update and reset requires it
    u8 m_ucStarted;  // the sound engine is initialised
    ENG_st_Array m_stPartRequests;   // SND_st_PartRequest
    ENG_st_Array m_stSoundPositions;  // SND_st_SoundPosition
    u8 m_ucHasPlayed;  // set by every play
};

// Removes every record of the array that the test picks: the last record
// moves into the hole and is looked at in turn.
template <class Record, class Pick>
void SND_fn_vRemoveRecordsWhere(ENG_st_Array* pArray, Pick&& pick)
{
    for (u32 i = 0; i < pArray->m_ulCount;) {
        Record* p = ENG_fn_pArrayData<Record>(pArray);
        if (!pick(p[i])) {
            ++i;
            continue;
        }
        --pArray->m_ulCount;
        if (i != pArray->m_ulCount)
            p[i] = p[pArray->m_ulCount];
    }
}

// The one context; null before the module init and after its close.
extern SND_st_SoundContext* g_pstSoundContext;

// The main world last loaded; its presence tells that the sound module is
// initialised.
struct SND_st_SoundWorldRef {
    u32 m_ulKeyIndex;
    u32 m_ulBigFileKey;  // kept beside the index; nothing reads it
};
extern SND_st_SoundWorldRef* g_pstSoundWorldRef;
// The next id of a tracked object; 1 at init and whenever the microphone is
// killed.
extern u32* g_pulNextTrackedId;

// A new context, 16-byte aligned and zero-filled, with its default bank and
// mix preset, its two empty bank lists, the group-0 override flag set and
// no reverb preset; the load and update thread is started. Null when memory
// runs out.
SND_st_SoundContext* SND_fn_pstCreateSoundContext();
// Frees what the context holds and the context (g_pstSoundContext).
void SND_fn_vDestroySoundContext();
