#pragma once
// Sound actions: small loaded resources saying what an object's sound does
// when a trigger comes (play a slot entry, apply a mix preset, start its
// volumetric sound), and the lists of up to ten that a component may hold.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct SND_st_MixPreset;
struct SND_st_SoundBank;

constexpr u8 SND_C_ucActionEvent = 3;
constexpr u8 SND_C_ucActionMixPreset = 4;
constexpr u8 SND_C_ucActionVolumetric = 5;
// Flags: the action runs once until its run count is reset; an event
// action's data carries a slot number.
constexpr u8 SND_C_ucActionOnce = 0x01;
constexpr u8 SND_C_ucActionHasSlot = 0x40;
constexpr u8 SND_C_ucVolumetricVolumeOverride = 0x40;
constexpr u32 SND_C_ulVolumetricActionLevel = 2;
constexpr u32 SND_C_ulActionListSize = 10;

struct alignas(16) SND_st_SoundAction {
    u16 m_uwRefCount;
    void* m_pBuffer;  // freed with the action
    u8 m_ucFlags;
    u8 m_ucKind;
    u8 m_ucTrigger;
    u32 m_ulRunCount;
};

struct alignas(16) SND_st_EventAction : SND_st_SoundAction {
    u8 m_ucUseCaller;  // plays on the object that runs it
    f32 m_fDelay;      // seconds; above 0 queued
    s32 m_lRequest;    // the last immediate play's, -1 when made
    u8 m_ucEntry;
    u32 m_ulSlot;
    GAO_st_GameObject* m_pstTarget;  // one reference
};

struct alignas(16) SND_st_MixPresetAction : SND_st_SoundAction {
    SND_st_MixPreset* m_pstPreset;  // one reference
    u8 m_ucCurve;
    u8 m_ucRestoreCurve;
    f32 m_fTime;
    f32 m_fRestoreTime;
    f32 m_fDuration;  // -1.0 when made
};

struct alignas(16) SND_st_VolumetricAction : SND_st_SoundAction {
    u8 m_ucMask;  // which of the values below replace the target bank's
    u32 m_ulLevel;
    SND_st_SoundBank* m_pstBank;  // one reference, or null
    f32 m_fValue01;
    f32 m_fValue02;
    u32 m_ulValue04;
    f32 m_fValue08;
    f32 m_fValue10;
    f32 m_fValue20;
    f32 m_fValue40;
    u8 m_ucCurve;
    f32 m_fTime;
    GAO_st_GameObject* m_pstTarget;  // one reference
};

struct alignas(16) SND_st_SoundActionList {
    u16 m_uwRefCount;
    void* m_pBuffer;
    u8 m_ucCount;
    SND_st_SoundAction* m_apstActions[SND_C_ulActionListSize];  // one reference each
};

// Runs of one action.
void SND_fn_vRunEventAction(SND_st_EventAction* pAction, GAO_st_GameObject* pObject);
void SND_fn_vRunMixPresetAction(SND_st_MixPresetAction* pAction);
void SND_fn_vRunVolumetricAction(SND_st_VolumetricAction* pAction);
// By its kind; other kinds do nothing.
void SND_fn_vRunSoundAction(SND_st_SoundAction* pAction, GAO_st_GameObject* pObject);
