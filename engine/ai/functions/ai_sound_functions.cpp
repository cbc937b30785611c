/*
 * Carries calls from AI code to the sound binding: a function tests the state it needs, narrows
 * its 32-bit cells and forwards them. The object acted on is usually the AI context's target
 * object, fetched anew at each use, while the sound context and g_pstVolumeLines are shared state
 * read through small helpers. Those helpers form the gates, and a call stopped by one returns a
 * neutral value without reaching the binding. Sound-effect presets are the part with logic of its
 * own, since selecting and releasing move a current and a pending index kept in the sound context.
 */
#include "engine/ai/functions/ai_sound_functions.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/ai/ai_context.h"
#include "engine/ai/ai_system_conditions.h"
#include "engine/ai/functions/ai_engine_handles.h"
#include "engine/sound/snd_bank_groups.h"
#include "engine/sound/snd_sound.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_module_records.h"

namespace {

constexpr u32 kVolumetricLayer = 4;
// The kind goes with the key into the context's entries, so a getter must pass the kind its setter
// used.
constexpr u8 kKeyedValue = 0;
constexpr u8 kKeyedFlag = 1;

// Null without an AI context or a target object, so a caller tests the result or hands it to a
// helper such as Component that takes null.
GAO_st_GameObject* Current()
{
    return AI_g_pstContext ? AI_g_pstContext->m_pstTargetObject : nullptr;
}

SND_st_SoundContext* Context()
{
    return SND_fn_pstGetSoundContext();
}

// Stricter than Started: a context that has started but is not ready fails here, yet still takes
// pauses, resumes and effect chain calls. A true answer also proves that Context() is not null,
// which AI_fn_vSndSelectEffect and AI_fn_vSndReleaseEffect count on.
bool SoundOn()
{
    const SND_st_SoundContext* c = Context();
    return c && c->m_ucReady && c->m_ucStarted;
}

bool Started()
{
    const SND_st_SoundContext* c = Context();
    return c && c->m_ucStarted;
}

// Answering 0 without a context or a line table makes Line fail and EveryLineBut visit nothing, so
// their callers need no test of g_pstVolumeLines.
u8 LineCount()
{
    return Context() && g_pstVolumeLines ? g_pstVolumeLines->m_ucLineCount : 0;
}

// The line of a cell's low 8 bits, when it is below the line count.
bool Line(s32 lCell, u8* pucLine)
{
    *pucLine = static_cast<u8>(lCell);
    return *pucLine < LineCount();
}

SND_st_ObjectSoundComponent* Component(GAO_st_GameObject* o)
{
    return o ? GAO_fn_pstGetSoundComponent(o) : nullptr;
}

// Slot s of the component: one of ten, or the single slot as slot 0.
SND_st_BankGroup* Slot(SND_st_ObjectSoundComponent* c, u32 ulSlot)
{
    return SND_fn_pstGetObjectSlotGroup(c, ulSlot & 0xFFu);
}

// Walks from the current object to its component, the slot's group and the entry. Sound state is
// not tested here, so callers check it first, and they read null as nothing to play.
const SND_st_BankGroupEntry* CurrentEntry(u32 ulSlot, u32 ulEntry)
{
    return SND_fn_pstGetBankGroupEventEntry(Slot(Component(Current()), ulSlot), ulEntry);
}

// A flags cell whose low byte is set plays without the object's position.
bool WithPosition(u32 ulFlags)
{
    return (ulFlags & 0xFFu) == 0;
}

// A group's entry with an event at the current object, which becomes a
// sound object first; on the entry's channel.
s32 PlayGroupEntry(const SND_st_BankGroup* pGroup, u32 ulEntry, s32 lLine, u32 ulFlags)
{
    const SND_st_BankGroupEntry* e = SND_fn_pstGetBankGroupEventEntry(pGroup, ulEntry);
    if (!e)
        return SND_C_lNoRequest;
    // Placed after the lookup, so a missing entry leaves the object as it was. It happens even
    // when the flags drop the position and the play itself gets a null object.
    SND_fn_pstMakeSoundObject(Current());
    return SND_fn_lPlayEntrySound(WithPosition(ulFlags) ? Current() : nullptr, e, lLine);
}

// No range check applies to the skipped line: with four lines, cell 2 visits 0, 1 and 3, while
// cell 9 matches none and visits all four.
template <typename F>
void EveryLineBut(s32 lLine, F fn)
{
    const u8 ucSkip = static_cast<u8>(lLine);
    for (u8 l = 0; l < LineCount(); ++l)
        if (l != ucSkip)
            fn(l);
}

// The object's volumetric sound may be started or changed: its component
// carries a volumetric slot and its layer is the volumetric one.
bool VolumetricReady(GAO_st_GameObject* o)
{
    // A component is only looked up for a non-null object, so testing c first guards the read of
    // o->m_ulMask.
    const SND_st_ObjectSoundComponent* c = Component(o);
    return c && (o->m_ulMask & 0xFFu) == kVolumetricLayer && SND_fn_pGetVolumetricSound(c);
}

bool TrackingOn()
{
    const SND_st_SoundContext* c = Context();
    return c && g_pulNextTrackedId && c->m_ucReady;
}

}  // namespace

// ---- lines and volumes ----

void AI_fn_vSndSendValue(s32 lLine, f32 fOffset)
{
    u8 l = 0;
    // Started is enough to set the value, while reading it back takes SoundOn: in a context
    // started but not ready the set goes through and AI_fn_fSndGetLineOffset still answers 0.
    if (Started() && Line(lLine, &l))
        SND_fn_vSetVolumeGroupValue(l, fOffset);
}

f32 AI_fn_fSndGetLineOffset(s32 lLine)
{
    u8 l = 0;
    return SoundOn() && Line(lLine, &l) ? SND_fn_fGetVolumeGroupValue(l) : 0.0f;
}

void AI_fn_vSndSetLineVolume(s32 lLine, f32 fDb, f32 fFade, s32 lFadeKind)
{
    u8 l = 0;
    if (!SoundOn() || !Line(lLine, &l))
        return;
    SND_fn_vSetVolumeLineVolume(Context(), l, fDb, fFade, static_cast<u32>(lFadeKind));
}

f32 AI_fn_fSndGetLineVolume(s32 lLine)
{
    u8 l = 0;
    return SoundOn() && Line(lLine, &l) ? SND_fn_fGetVolumeLineVolume(l) : 0.0f;
}

void AI_fn_vSndSetObjectVolume(f32 fDb, f32 fFade, s32 lFadeKind)
{
    if (SoundOn() && Current())
        SND_fn_vSetObjectSoundVolume(Context(), Current(), fDb, fFade, static_cast<u32>(lFadeKind));
}

// Depends on the volumetric flag alone, so it works whether or not the context is ready or
// started; AI_fn_vSndPauseVolumetric uses the same test.
void AI_fn_vSndResumeVolumetric(f32 fFade, s32 lFadeKind)
{
    const SND_st_SoundContext* c = Context();
    if (c && c->m_ucVolumetricEnabled)
        SND_fn_vResumeAllVolumetricObjects(fFade, lFadeKind);
}

void AI_fn_vSndPauseVolumetric(f32 fFade, s32 lFadeKind)
{
    const SND_st_SoundContext* c = Context();
    if (c && c->m_ucVolumetricEnabled)
        SND_fn_vPauseAllVolumetricObjects(fFade, lFadeKind);
}

void AI_fn_vSndSetTrackVolume(f32 fDb, f32 fFade, s32 lRequest, s32 lChannel, s32 lTrack)
{
    // The volume door below holds NaN and out-of-range volumes.
    if (SoundOn())
        SND_fn_vChangeVolumeMTTChannelTrack(fDb, fFade, lRequest, lChannel, lTrack);
}

void AI_fn_vSndSetLineVolumeTimed(s32 lLine, f32 fDb, f32 fFade, s32 lFadeKind, f32 fHold, f32 fRestoreFade)
{
    u8 l = 0;
    if (Started() && Line(lLine, &l))
        SND_fn_vSetVolumeLineVolumeTemporarily(l, fDb, fFade, static_cast<u32>(lFadeKind), fHold, fRestoreFade,
                                               static_cast<u32>(lFadeKind));
}

// ---- requests and entries ----

s32 AI_fn_lRodEvivBankEntry(u32 ulEntry, SND_st_BankGroup* pBank, s32 lLine, u32 ulFlags)
{
    // An object is required even for a play without position, because PlayGroupEntry turns the
    // current object into a sound object either way.
    if (!SoundOn() || !Current())
        return SND_C_lNoRequest;
    return PlayGroupEntry(pBank, ulEntry, lLine, ulFlags);
}

bool AI_fn_bSndIsPlaying(s32 lRequest)
{
    // Filtering SND_C_lNoRequest lets a caller pass on the answer of a failed play without testing
    // it first.
    return SoundOn() && lRequest != SND_C_lNoRequest && SND_fn_bIsSoundRequestPlaying(lRequest);
}

f32 AI_fn_fSndGetEntryValue(u32 ulSlot, u32 ulEntry)
{
    if (!Started() || !CurrentEntry(ulSlot, ulEntry))
        return 0.0f;
    return SND_fn_fGetEntryEventValue(Current(), static_cast<u8>(ulSlot), ulEntry);
}

s32 AI_fn_lSndGetEntryEventInfo(u32 ulSlot, u32 ulEntry)
{
    if (!SoundOn() || !Current())
        return SND_C_lNoEventInfo;
    return SND_fn_lGetObjectEventInfo(Current(), ulSlot & 0xFFu, ulEntry);
}

// The plays of the current object's slot entries take the entry found here.
s32 AI_fn_lRodEvivEntry(u32 ulSlot, u32 ulEntry, s32 lLine, u32 ulFlags)
{
    // With sound off the lookup is skipped and e stays null, so both cases leave through one
    // return. The entry belongs to the current object's own component, and the object is not made
    // a sound object here as PlayGroupEntry does.
    const SND_st_BankGroupEntry* e = SoundOn() ? CurrentEntry(ulSlot, ulEntry) : nullptr;
    if (!e)
        return SND_C_lNoRequest;
    return SND_fn_lPlayEntrySound(WithPosition(ulFlags) ? Current() : nullptr, e, lLine);
}

void AI_fn_vRodEvivEntryDelayed(u32 ulSlot, u32 ulEntry, f32 fDelay, s32 lLine)
{
    // A delay up to the immediate one plays at once (the binding decides).
    if (const SND_st_BankGroupEntry* e = SoundOn() ? CurrentEntry(ulSlot, ulEntry) : nullptr)
        SND_fn_vPlayEntrySoundDelayed(Current(), e, fDelay, lLine);
}

s32 AI_fn_lRodEvivEntryOnPart(u32 ulSlot, u32 ulEntry, s32 lPart, s32 lLine)
{
    const SND_st_BankGroupEntry* e = SoundOn() ? CurrentEntry(ulSlot, ulEntry) : nullptr;
    if (!e)
        return SND_C_lNoRequest;
    return SND_fn_lPlayEntrySoundOnPart(Current(), e, static_cast<u8>(lPart), lLine);
}

s32 AI_fn_lRodEvivOtherEntry(GAO_st_GameObject* pOwner, u32 ulSlot, u32 ulEntry, s32 lLine, u32 ulFlags)
{
    // The sound flag is asked of the owner, whose component supplies the group. The current object
    // needs no such flag, since PlayGroupEntry makes it a sound object before the play.
    if (!SoundOn() || !Current() || !pOwner || !(pOwner->m_ulIdentityFlags & GAO_C_ulSound))
        return SND_C_lNoRequest;
    // The owner's group plays as if it were the current object's own.
    return PlayGroupEntry(Slot(Component(pOwner), ulSlot), ulEntry, lLine, ulFlags);
}

s32 AI_fn_lRodEvivExclusive(u32 ulSlot, u32 ulEntry, s32 lPriority, s32 lLine, u32 ulFlags)
{
    if (!SoundOn() || !Current())
        return SND_C_lNoRequest;
    // Flags go on whole here, where the other plays reduce them to a choice of position, and no
    // entry is looked up first: finding it is left to the binding.
    return SND_fn_lPlayObjectExclusiveSound(Current(), static_cast<u16>(ulSlot & 0xFFu), ulEntry,
                                            static_cast<u32>(lPriority), lLine, ulFlags);
}

// ---- stops and pauses ----

void AI_fn_vSndStopLine(s32 lLine, f32 fFade, s32 lFadeKind)
{
    u8 l = 0;
    if (SoundOn() && Line(lLine, &l))
        SND_fn_vStopVolumeLine(l, fFade, static_cast<u32>(lFadeKind));
}

// Passing -1 stops every line, since its low byte 255 is never reached by the loop over at most
// 255 lines.
void AI_fn_vSndStopOtherLines(s32 lLine, f32 fFade, s32 lFadeKind)
{
    if (SoundOn())
        EveryLineBut(lLine, [&](u8 l) { SND_fn_vStopVolumeLine(l, fFade, static_cast<u32>(lFadeKind)); });
}

void AI_fn_vSndStopObject(f32 fFade, s32 lFadeKind)
{
    if (SoundOn() && Current())
        SND_fn_vStopObjectSounds(Current(), fFade, static_cast<u32>(lFadeKind));
}

void AI_fn_vSndStopEntry(u32 ulEntry, f32 fFade, s32 lFadeKind)
{
    if (SoundOn() && Current())
        SND_fn_lStopSoundByEventKey(SND_fn_pulGetObjectSlotEvent(Current(), 0, ulEntry), Current(), fFade,
                                    static_cast<u32>(lFadeKind));
}

s32 AI_fn_lSndStopRequest(s32 lRequest, f32 fFade, s32 lFadeKind)
{
    if (!SoundOn())
        return 0;
    // The fade kind leads the arguments of this call, unlike the other stops; swapping it with the
    // request would still compile.
    return static_cast<s32>(SND_fn_ulStopSoundRequest(static_cast<u32>(lFadeKind), lRequest, fFade));
}

s32 AI_fn_lSndStopSlotEntry(u32 ulSlot, u32 ulEntry, f32 fFade, s32 lFadeKind)
{
    if (!SoundOn() || !Current())
        return 0;
    return SND_fn_lStopSoundByEventKey(SND_fn_pulGetObjectSlotEvent(Current(), ulSlot, ulEntry), Current(), fFade,
                                       static_cast<u32>(lFadeKind));
}

// Pauses and resumes share the Started gate, so what was paused can be resumed even if the ready
// flag drops in between.
void AI_fn_vSndPauseAll(f32 fFade, s32 lFadeKind)
{
    if (Started())
        SND_fn_vPauseAllSounds(fFade, lFadeKind);
}

void AI_fn_vSndPauseLine(s32 lLine, f32 fFade, s32 lFadeKind)
{
    u8 l = 0;
    if (Started() && Line(lLine, &l))
        SND_fn_vPauseVolumeLine(l, fFade, static_cast<u32>(lFadeKind));
}

void AI_fn_vSndPauseOtherLines(s32 lLine, f32 fFade, s32 lFadeKind)
{
    if (Started())
        EveryLineBut(lLine, [&](u8 l) { SND_fn_vPauseVolumeLine(l, fFade, static_cast<u32>(lFadeKind)); });
}

void AI_fn_vSndResumeAll(f32 fFade, s32 lFadeKind)
{
    if (Started())
        SND_fn_vResumeAllSounds(fFade, lFadeKind);
}

void AI_fn_vSndResumeLine(s32 lLine, f32 fFade, s32 lFadeKind)
{
    u8 l = 0;
    if (Started() && Line(lLine, &l))
        SND_fn_vResumeVolumeLine(l, fFade, static_cast<u32>(lFadeKind));
}

void AI_fn_vSndResumeOtherLines(s32 lLine, f32 fFade, s32 lFadeKind)
{
    if (Started())
        EveryLineBut(lLine, [&](u8 l) { SND_fn_vResumeVolumeLine(l, fFade, static_cast<u32>(lFadeKind)); });
}

void AI_fn_vSndSetNamedPosition(s32 lKey, const MTH_st_Vector3* pPosition)
{
    if (Context() && pPosition)
        SND_fn_vSetSoundPosition(static_cast<u32>(lKey), &pPosition->x);
}

// ---- the component ----

s32 AI_fn_lSndGetSettingA()
{
    const SND_st_ObjectSoundComponent* c = Component(Current());
    return c ? s32(c->m_ulMarkerCode1) : AI_C_lSndDefaultSetting;
}

s32 AI_fn_lSndGetSettingB()
{
    const SND_st_ObjectSoundComponent* c = Component(Current());
    return c ? s32(c->m_ulMarkerCode2) : AI_C_lSndDefaultSetting;
}

f32 AI_fn_fSndGetSettingC()
{
    const SND_st_ObjectSoundComponent* c = Component(Current());
    return c ? c->m_fMarkerWeight1 : 0.0f;
}

f32 AI_fn_fSndGetSettingD()
{
    const SND_st_ObjectSoundComponent* c = Component(Current());
    return c ? c->m_fMarkerWeight2 : 0.0f;
}

s32 AI_fn_lSndGetDefaultSetting()
{
    return AI_C_lSndDefaultSetting;
}

// Touches one bit of the component's flags and keeps the rest: clearing 0x20 in 0x21 leaves 0x01.
void AI_fn_vSndSetObjectFlag(bool bOn)
{
    if (SND_st_ObjectSoundComponent* c = Component(Current()))
        c->m_ulFlags = bOn ? c->m_ulFlags | SND_C_ulComponentScriptFlag : c->m_ulFlags & ~SND_C_ulComponentScriptFlag;
}

void AI_fn_vSndUseParams(bool bOn)
{
    if (Current())
        SND_fn_vEnableObjectParameters(Current(), bOn);
}

void AI_fn_vSndSetParam(u32 ulIndex, s32 lValue)
{
    SND_fn_vSetObjectParameter(Component(Current()), ulIndex, static_cast<u32>(lValue));
}

void AI_fn_vSndSetParamByte(u32 ulIndex, s32 lValue)
{
    SND_fn_vSetObjectParameterFlag(Component(Current()), ulIndex, static_cast<u8>(lValue));
}

// ---- the context's values for AI code ----

void AI_fn_vSndIncCounter()
{
    if (SND_st_SoundContext* c = Context())
        ++c->m_lScriptHoldCount;
}

// Stopping at 0 keeps a surplus decrement from cancelling out the next increment.
void AI_fn_vSndDecCounter()
{
    SND_st_SoundContext* c = Context();
    if (c && c->m_lScriptHoldCount > 0)
        --c->m_lScriptHoldCount;
}

void AI_fn_vSndSetScriptValue(s32 lValue)
{
    if (SND_st_SoundContext* c = Context())
        c->m_ulEnvironmentId = static_cast<u32>(lValue);
}

s32 AI_fn_lSndGetScriptValue()
{
    const SND_st_SoundContext* c = Context();
    return c ? static_cast<s32>(c->m_ulEnvironmentId) : 0;
}

void AI_fn_vSndSetScriptByte(u32 ulIndex, s32 lValue)
{
    SND_st_SoundContext* c = Context();
    if (c && ulIndex < SND_C_ulSoundCategories)
        c->m_aucCategoryEnabled[ulIndex] = static_cast<u8>(lValue);
}

u8 AI_fn_ucSndGetScriptByte(u32 ulIndex)
{
    const SND_st_SoundContext* c = Context();
    return c && ulIndex < SND_C_ulSoundCategories ? c->m_aucCategoryEnabled[ulIndex] : 0;
}

// ---- effect chain and sound-effect presets ----

void AI_fn_vSndSetEffectAOnLines(s32 lExclusion, bool bOn, s32 lValue, f32 fP0, f32 fP2, f32 fP3)
{
    // The binding wants lValue after fP0, not in the order AI code gives it; the types convert, so
    // a mix-up would compile.
    if (Started())
        SND_fn_vSetEffectAOnLines(lExclusion, bOn, fP0, lValue, fP2, fP3);
}

s32 AI_fn_lSndSetLineEffectA(s32 lLine, bool bOn, s32 lValue, f32 fP0, f32 fP2, f32 fP3)
{
    u8 l = 0;
    return Started() && Line(lLine, &l) ? SND_fn_lSetLineEffectA(l, bOn, fP0, lValue, fP2, fP3) : 0;
}

s32 AI_fn_lSndSetLineEffectB(s32 lLine, bool bOn, f32 fP0)
{
    u8 l = 0;
    const SND_st_SoundContext* c = Context();
    // Effect B also requires m_ucEffectsRegistered, which effect A does not ask for.
    if (!c || !c->m_ucStarted || !c->m_ucEffectsRegistered || !Line(lLine, &l))
        return 0;
    return SND_fn_lSetLineEffectB(l, bOn, fP0);
}

void AI_fn_vSndSetEffectBOnLines(s32 lExclusion, bool bOn, f32 fP0)
{
    const SND_st_SoundContext* c = Context();
    if (c && c->m_ucStarted && c->m_ucEffectsRegistered)
        SND_fn_vSetEffectBOnLines(lExclusion, bOn, fP0);
}

void AI_fn_vSndApplyEffectChainToLines(s32 lExclusion)
{
    if (Started())
        SND_fn_vApplyEffectChainToLines(lExclusion);
}

void AI_fn_vSndApplyEffectChain(s32 lLine)
{
    u8 l = 0;
    if (Started() && Line(lLine, &l))
        SND_fn_vApplyEffectChain(l);
}

// Keeps two levels, current and pending. With current 5 and pending 3 in priority, selecting 7
// makes it current, leaves 5 pending and forgets 3; selecting 4 instead replaces 3 as pending and
// the heard effect stays.
void AI_fn_vSndSelectEffect(u32 ulPreset)
{
    SND_st_SoundContext* c = Context();
    if (!SoundOn() || !g_pstVolumeLines || ulPreset >= SND_C_ulReverbPresetCount)
        return;
    const SND_st_EnvironmentPreset* presets = g_pstVolumeLines->m_astReverbPresets;
    const s32 n = static_cast<s32>(ulPreset);
    const s32 cur = c->m_lCurrentReverbPreset;
    if (cur == SND_C_lNoReverbPreset || presets[n].m_ulPriority >= presets[cur].m_ulPriority) {
        // Only a strictly higher priority pushes the old preset down. On a tie it is dropped, so
        // selecting the current preset again does not make it its own fallback.
        if (cur != SND_C_lNoReverbPreset && presets[n].m_ulPriority > presets[cur].m_ulPriority)
            c->m_lPendingReverbPreset = cur;
        c->m_lCurrentReverbPreset = n;
        SND_fn_vSetSoundEffect(static_cast<s32>(presets[n].m_ulEffectId));
        return;
    }
    // Reached only when the new preset ranks below the current one; it waits unless the one
    // already waiting ranks higher.
    const s32 pend = c->m_lPendingReverbPreset;
    if (pend == SND_C_lNoReverbPreset || presets[n].m_ulPriority >= presets[pend].m_ulPriority)
        c->m_lPendingReverbPreset = n;
}

void AI_fn_vSndReleaseEffect()
{
    SND_st_SoundContext* c = Context();
    if (!SoundOn() || !g_pstVolumeLines || c->m_lCurrentReverbPreset == SND_C_lNoReverbPreset)
        return;
    if (c->m_lPendingReverbPreset == SND_C_lNoReverbPreset) {
        c->m_lCurrentReverbPreset = SND_C_lNoReverbPreset;
        SND_fn_vSetSoundEffect(0);
        return;
    }
    // Current takes the pending index before that is cleared, and the effect is then read through
    // the new current. With one level of fallback, a second release with no select between turns
    // the effect off.
    c->m_lCurrentReverbPreset = c->m_lPendingReverbPreset;
    c->m_lPendingReverbPreset = SND_C_lNoReverbPreset;
    SND_fn_vSetSoundEffect(static_cast<s32>(g_pstVolumeLines->m_astReverbPresets[c->m_lCurrentReverbPreset].m_ulEffectId));
}

// ---- volumetric sound ----

void AI_fn_vSndStartVolumetric(void* pDescription)
{
    if (VolumetricReady(Current()))
        SND_fn_vStartObjectVolumetricSound(Current(), pDescription);
}

s32 AI_fn_lSndSetVolumetricVolume(f32 fDb, f32 fFade, s32 lFadeKind)
{
    return VolumetricReady(Current()) ? SND_fn_lSetObjectVolumetricVolume(Current(), fDb, fFade, lFadeKind) : 0;
}

void AI_fn_vSndStartDefaultVolumetric()
{
    if (const SND_st_SoundContext* c = Context())
        AI_fn_vSndStartVolumetric(c->m_pstDefaultBank);
}

// ---- sound actions ----

s32 AI_fn_lSndRunActions()
{
    return Current() ? SND_fn_lRunObjectSoundActions(Current()) : 0;
}

s32 AI_fn_lSndRunActions1()
{
    return Current() ? SND_fn_lRunObjectSoundActions1(Current()) : 0;
}

s32 AI_fn_lSndRunTrigger(s32 lTrigger)
{
    return Current() ? SND_fn_lRunObjectSoundTriggerExact(Current(), lTrigger) : 0;
}

void AI_fn_vSndRunTrigger(s32 lTrigger)
{
    if (Current())
        SND_fn_vRunObjectSoundTrigger(Current(), lTrigger);
}

// ---- mix presets ----

namespace {

// A preset handle names a preset the loader made and still holds; the slot
// it may go into takes a reference of its own (SND_fn_pSetMixPresetSlot).
void* Preset(u16 uwId, void* pPreset)
{
    // Answers null when the handle is refused. Callers assign the answer back to pPreset, so past
    // the condition the raw cell is gone, and each passes a number of its own as uwId.
    return AI_fn_pLiveResource(uwId, pPreset, AI_C_uwTypeMixPreset);
}

}  // namespace

void AI_fn_vSndApplyMixPreset(void* pPreset, f32 fFade, s32 lFadeKind, f32 fDuration, f32 fReleaseFade,
                              s32 lReleaseKind)
{
    // The assignment inside the condition is meant, and runs only once a context exists. The
    // binding takes each fade kind before its fade, so the arguments are reordered here.
    if (Context() && (pPreset = Preset(752, pPreset)))
        SND_fn_vApplyMixPreset(static_cast<SND_st_MixPreset*>(pPreset), static_cast<u8>(lFadeKind), fFade, fDuration,
                               static_cast<u8>(lReleaseKind), fReleaseFade);
}

void AI_fn_vSndApplyBasePreset()
{
    const SND_st_SoundContext* c = Context();
    if (c && c->m_pstDefaultMixPreset)
        SND_fn_vApplyMixPreset(c->m_pstDefaultMixPreset, 0, 0.0f, 0.0f, 0, 0.0f);
}

void AI_fn_vSndDeactivatePreset(void* pPreset)
{
    if (Context() && (pPreset = Preset(766, pPreset)))
        SND_fn_vDeactivateMixPreset(static_cast<SND_st_MixPreset*>(pPreset));
}

void AI_fn_vSndEndPreset(void* pPreset, f32 fFade, s32 lFadeKind)
{
    if (Context() && (pPreset = Preset(767, pPreset)))
        SND_fn_vSuspendMixPreset(static_cast<SND_st_MixPreset*>(pPreset), static_cast<u32>(lFadeKind), fFade);
}

void AI_fn_vSndUpdatePreset(void* pPreset, f32 fTime, s32 lFadeKind)
{
    if (Context() && (pPreset = Preset(768, pPreset)))
        SND_fn_vUpdateMixPreset(static_cast<SND_st_MixPreset*>(pPreset), static_cast<u32>(lFadeKind), fTime);
}

void AI_fn_vSndSoloPreset(void* pPreset, f32 fFade, s32 lFadeKind)
{
    if (Context() && (pPreset = Preset(798, pPreset)))
        SND_fn_vApplyMixPresetExclusive(static_cast<SND_st_MixPreset*>(pPreset), static_cast<u32>(lFadeKind), fFade);
}

// ---- keyed values ----

void AI_fn_vSndSetObjectKey(s32 lKey, s32 lValue)
{
    // Keys are cut to 8 bits throughout this section, so 257 and 1 name the same key.
    if (Current())
        SND_fn_vSetObjectSwitchValue(Current(), static_cast<u8>(lKey), static_cast<u32>(lValue));
}

void AI_fn_vSndRemoveObjectKey(s32 lKey)
{
    SND_fn_lRemoveObjectSwitchValue(Component(Current()), static_cast<u8>(lKey));
}

s32 AI_fn_lSndSetGlobalKey(s32 lKey, s32 lValue)
{
    SND_fn_vSetGlobalSwitchValue(static_cast<u8>(lKey), static_cast<u32>(lValue));
    return 0;
}

s32 AI_fn_lSndGetKey(s32 lKey)
{
    return static_cast<s32>(SND_fn_ulGetObjectSwitchValue(Current(), static_cast<u8>(lKey)));
}

u8 AI_fn_ucSndFindKey(s32 lKey)
{
    return SND_fn_ucQueryObjectSwitchValue(Current(), static_cast<u8>(lKey));
}

s32 AI_fn_lSndSetKeyedValue(s32 lKey, s32 lValue)
{
    return Context() && SND_fn_pSetContextKeyedEntry(static_cast<u8>(lKey), lValue, kKeyedValue) ? 1 : 0;
}

s32 AI_fn_lSndSetKeyedFlag(s32 lKey, bool bValue)
{
    return Context() && SND_fn_pSetContextKeyedEntry(static_cast<u8>(lKey), bValue ? 1 : 0, kKeyedFlag) ? 1 : 0;
}

// A missing entry and a stored 0 both read 0; AI_fn_bSndHasKeyedEntry tells them apart.
s32 AI_fn_lSndGetKeyedValue(s32 lKey)
{
    s32 lValue = 0;
    if (!Context() || !SND_fn_bGetContextKeyedEntry(static_cast<u8>(lKey), kKeyedValue, &lValue))
        return 0;
    return lValue;
}

bool AI_fn_bSndGetKeyedFlag(s32 lKey)
{
    s32 lValue = 0;
    return Context() && SND_fn_bGetContextKeyedEntry(static_cast<u8>(lKey), kKeyedFlag, &lValue) && lValue != 0;
}

bool AI_fn_bSndHasKeyedEntry(s32 lKey, bool bFlagKind)
{
    s32 lValue = 0;
    return Context() &&
           SND_fn_bGetContextKeyedEntry(static_cast<u8>(lKey), bFlagKind ? kKeyedFlag : kKeyedValue, &lValue);
}

// ---- tracking ----

s32 AI_fn_lSndAddTracking()
{
    if (!TrackingOn() || !Current())
        return 0;
    // The number is spent even when the record is refused: with the counter at 7, a refusal
    // answers 0 and the next call gets 8.
    const u32 ulNumber = (*g_pulNextTrackedId)++;
    // A refused record (three are tracked already) has no id to give.
    return SND_fn_lAddSoundGaoInfo(Current(), ulNumber) ? static_cast<s32>(ulNumber) : 0;
}

void AI_fn_vSndRemoveTracking(s32 lNumber)
{
    if (TrackingOn())
        SND_fn_vRemoveSoundGaoInfo(static_cast<u32>(lNumber));
}

void AI_fn_vSndMoveTracking(s32 lNumber)
{
    // Tested before anything is removed, so a call without an object keeps the old record.
    if (!TrackingOn() || !Current())
        return;
    // Removing first frees the place: with three records held, adding before removing would be
    // refused. The number stays the same, so the caller's copy remains valid.
    SND_fn_vRemoveSoundGaoInfo(static_cast<u32>(lNumber));
    SND_fn_lAddSoundGaoInfo(Current(), static_cast<u32>(lNumber));
}
