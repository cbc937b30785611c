#pragma once
// The engine functions through which AI code drives the engine's sound
// binding: plays, stops, pauses and volumes of the current object and of
// volume lines, mix presets, sound-effect presets and the effect chain, the
// object's sound actions, keyed values, the parameter block and tracking.
// They are adapters: each checks that sound is on (the context exists with
// its enabled and started flags set) or what else its row needs, converts
// the cells and forwards. Without it a play answers -1 and a stop, pause or
// volume change does nothing. Lines and slots are the low 8 bits of their
// cells; a line must be below the volume lines' count.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct MTH_st_Vector3;
struct SND_st_BankGroup;

// The default the settings and id 757 answer.
constexpr s32 AI_C_lSndDefaultSetting = 30840;

void AI_fn_vSndSendValue(s32 lLine, f32 fOffset);
f32 AI_fn_fSndGetLineOffset(s32 lLine);
// A fade on line 0 also moves the movie volume there.
void AI_fn_vSndSetLineVolume(s32 lLine, f32 fDb, f32 fFade, s32 lFadeKind);
f32 AI_fn_fSndGetLineVolume(s32 lLine);
void AI_fn_vSndSetObjectVolume(f32 fDb, f32 fFade, s32 lFadeKind);
void AI_fn_vSndResumeVolumetric(f32 fFade, s32 lFadeKind);
void AI_fn_vSndPauseVolumetric(f32 fFade, s32 lFadeKind);
s32 AI_fn_lRodEvivBankEntry(u32 ulEntry, SND_st_BankGroup* pBank, s32 lLine, u32 ulFlags);
bool AI_fn_bSndIsPlaying(s32 lRequest);
f32 AI_fn_fSndGetEntryValue(u32 ulSlot, u32 ulEntry);
// The volume is clamped to -96..0 dB before it is sent.
void AI_fn_vSndSetTrackVolume(f32 fDb, f32 fFade, s32 lRequest, s32 lChannel, s32 lTrack);
// -2 when the item is absent, sound is off or the entry has no event.
s32 AI_fn_lSndGetEntryEventInfo(u32 ulSlot, u32 ulEntry);

// Stops and pauses.
void AI_fn_vSndStopLine(s32 lLine, f32 fFade, s32 lFadeKind);
void AI_fn_vSndStopOtherLines(s32 lLine, f32 fFade, s32 lFadeKind);
void AI_fn_vSndStopObject(f32 fFade, s32 lFadeKind);
// Entry n of slot 0 of the current object.
void AI_fn_vSndStopEntry(u32 ulEntry, f32 fFade, s32 lFadeKind);
s32 AI_fn_lSndStopRequest(s32 lRequest, f32 fFade, s32 lFadeKind);
s32 AI_fn_lSndStopSlotEntry(u32 ulSlot, u32 ulEntry, f32 fFade, s32 lFadeKind);
void AI_fn_vSndPauseAll(f32 fFade, s32 lFadeKind);
void AI_fn_vSndPauseLine(s32 lLine, f32 fFade, s32 lFadeKind);
void AI_fn_vSndPauseOtherLines(s32 lLine, f32 fFade, s32 lFadeKind);
void AI_fn_vSndResumeAll(f32 fFade, s32 lFadeKind);
void AI_fn_vSndResumeLine(s32 lLine, f32 fFade, s32 lFadeKind);
void AI_fn_vSndResumeOtherLines(s32 lLine, f32 fFade, s32 lFadeKind);

void AI_fn_vSndSetNamedPosition(s32 lKey, const MTH_st_Vector3* pPosition);

// Plays of the current object's entries; each answers the request or -1.
s32 AI_fn_lRodEvivEntry(u32 ulSlot, u32 ulEntry, s32 lLine, u32 ulFlags);
void AI_fn_vRodEvivEntryDelayed(u32 ulSlot, u32 ulEntry, f32 fDelay, s32 lLine);
s32 AI_fn_lRodEvivEntryOnPart(u32 ulSlot, u32 ulEntry, s32 lPart, s32 lLine);
// Entry n of slot s of the owner's component, played on the current object.
s32 AI_fn_lRodEvivOtherEntry(GAO_st_GameObject* pOwner, u32 ulSlot, u32 ulEntry, s32 lLine, u32 ulFlags);
s32 AI_fn_lRodEvivExclusive(u32 ulSlot, u32 ulEntry, s32 lPriority, s32 lLine, u32 ulFlags);

// The current object's component: its settings (the default without a
// component), the flag 0x20, the parameter block. Indices past the block's
// eight values or eight bytes write nothing.
s32 AI_fn_lSndGetSettingA();
s32 AI_fn_lSndGetSettingB();
f32 AI_fn_fSndGetSettingC();
f32 AI_fn_fSndGetSettingD();
s32 AI_fn_lSndGetDefaultSetting();
void AI_fn_vSndSetObjectFlag(bool bOn);
void AI_fn_vSndUseParams(bool bOn);
void AI_fn_vSndSetParam(u32 ulIndex, s32 lValue);
void AI_fn_vSndSetParamByte(u32 ulIndex, s32 lValue);

// The context's values kept for AI code. The counter never goes below 0; a
// byte index past the array writes nothing and reads 0.
void AI_fn_vSndIncCounter();
void AI_fn_vSndDecCounter();
void AI_fn_vSndSetScriptValue(s32 lValue);
s32 AI_fn_lSndGetScriptValue();
void AI_fn_vSndSetScriptByte(u32 ulIndex, s32 lValue);
u8 AI_fn_ucSndGetScriptByte(u32 ulIndex);

// The effect chain of the lines.
void AI_fn_vSndSetEffectAOnLines(s32 lExclusion, bool bOn, s32 lValue, f32 fP0, f32 fP2, f32 fP3);
s32 AI_fn_lSndSetLineEffectA(s32 lLine, bool bOn, s32 lValue, f32 fP0, f32 fP2, f32 fP3);
s32 AI_fn_lSndSetLineEffectB(s32 lLine, bool bOn, f32 fP0);
void AI_fn_vSndSetEffectBOnLines(s32 lExclusion, bool bOn, f32 fP0);
void AI_fn_vSndApplyEffectChainToLines(s32 lExclusion);
void AI_fn_vSndApplyEffectChain(s32 lLine);

// Sound-effect presets (the volume lines' 32): selecting one of lower
// priority than the current makes it pending; releasing the current one
// switches to the pending one, else to no effect (0).
void AI_fn_vSndSelectEffect(u32 ulPreset);
void AI_fn_vSndReleaseEffect();

// Volumetric sound of the current object.
void AI_fn_vSndStartVolumetric(void* pDescription);
s32 AI_fn_lSndSetVolumetricVolume(f32 fDb, f32 fFade, s32 lFadeKind);
void AI_fn_vSndStartDefaultVolumetric();

// Sound actions.
s32 AI_fn_lSndRunActions();
s32 AI_fn_lSndRunActions1();
s32 AI_fn_lSndRunTrigger(s32 lTrigger);
void AI_fn_vSndRunTrigger(s32 lTrigger);

// Mix presets (type 19896); a null preset does nothing.
void AI_fn_vSndApplyMixPreset(void* pPreset, f32 fFade, s32 lFadeKind, f32 fDuration, f32 fReleaseFade,
                              s32 lReleaseKind);
void AI_fn_vSndApplyBasePreset();
void AI_fn_vSndSetLineVolumeTimed(s32 lLine, f32 fDb, f32 fFade, s32 lFadeKind, f32 fHold, f32 fRestoreFade);
void AI_fn_vSndDeactivatePreset(void* pPreset);
void AI_fn_vSndEndPreset(void* pPreset, f32 fFade, s32 lFadeKind);
void AI_fn_vSndUpdatePreset(void* pPreset, f32 fTime, s32 lFadeKind);
// A fade kind above 11 or a negative fade becomes kind 0 over 0.1 s.
void AI_fn_vSndSoloPreset(void* pPreset, f32 fFade, s32 lFadeKind);

// Keyed values: the object's, the context's global ones and its entries of
// kind 0 (values) and 1 (flags).
void AI_fn_vSndSetObjectKey(s32 lKey, s32 lValue);
void AI_fn_vSndRemoveObjectKey(s32 lKey);
s32 AI_fn_lSndSetGlobalKey(s32 lKey, s32 lValue);
s32 AI_fn_lSndGetKey(s32 lKey);
// 1 global only, 2 object only, 3 both, 0 neither.
u8 AI_fn_ucSndFindKey(s32 lKey);
s32 AI_fn_lSndSetKeyedValue(s32 lKey, s32 lValue);
s32 AI_fn_lSndSetKeyedFlag(s32 lKey, bool bValue);
s32 AI_fn_lSndGetKeyedValue(s32 lKey);
bool AI_fn_bSndGetKeyedFlag(s32 lKey);
bool AI_fn_bSndHasKeyedEntry(s32 lKey, bool bFlagKind);

// Tracking numbers: 0 when the context keeps no counter or sound is not
// enabled.
s32 AI_fn_lSndAddTracking();
void AI_fn_vSndRemoveTracking(s32 lNumber);
void AI_fn_vSndMoveTracking(s32 lNumber);
