// Sound actions and action lists: their readers (each walks its entry once
// before it takes any reference, so a short entry takes nothing), their
// releases, and what running them does.
#include "engine/sound/snd_sound_actions.h"

#include <new>

#include "engine/ai/ai_system_conditions.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_loader.h"
#include "engine/sound/snd_banks.h"
#include "engine/sound/snd_mix_presets.h"
#include "engine/sound/snd_sound.h"
#include "engine/sound/snd_sound_banks.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"

namespace {

// The record types are alignas(16), hence the aligned allocation. T{} clears every field, so
// pointers a reader never fills stay null and numbers it skips stay 0. No destructor is run later:
// the records are plain data, and the releases free them with ENG_fn_vAlignedFree16 alone.
template <class T>
T* NewRecord()
{
    void* p = ENG_fn_pAlignedAlloc16(sizeof(T));
    return p ? new (p) T{} : nullptr;
}

// A reference of the wanted type, loaded with a reference added when bTake
// (the walk takes nothing); the record's field is null until then.
template <LOA_TypeId uwType, class T>
void Take(bool bTake, BIG_Key ulKey, T** ppField)
{
    // The caller has already read the key as an argument, so the buffer advances by the same
    // amount whether or not the reference is taken. The walk and the real read depend on that to
    // stay in step.
    if (bTake)
        SND_fn_bLoadKeptReference<uwType>(ulKey, ppField);
}

void ReadCommon(LOA_st_LoadBuffer* b, SND_st_SoundAction* a)
{
    a->m_ucFlags = LOA_fn_ucReadByte(b);
    a->m_ucKind = LOA_fn_ucReadByte(b);
    a->m_ucTrigger = LOA_fn_ucReadByte(b);
}

void ReadEvent(LOA_st_LoadBuffer* b, SND_st_EventAction* a, bool bTake)
{
    // Stores the kind as the data has it. The test for the caller byte below needs that raw value,
    // so the field may be set to SND_C_ucActionEvent only after it.
    ReadCommon(b, a);
    Take<GAO_C_uwTypeGameObject>(bTake, LOA_fn_ulReadReference(b), &a->m_pstTarget);
    a->m_ucEntry = LOA_fn_ucReadByte(b);
    a->m_fDelay = LOA_fn_fReadFloat(b);
    // Only a kind of 3 carries the byte; every event action is stored as 3.
    a->m_ucUseCaller = a->m_ucKind == SND_C_ucActionEvent ? LOA_fn_ucReadByte(b) : 0;
    a->m_ucKind = SND_C_ucActionEvent;
    // Without the flag no slot is in the data and m_ulSlot keeps the 0 it was made with.
    if (a->m_ucFlags & SND_C_ucActionHasSlot)
        a->m_ulSlot = LOA_fn_ulReadInt(b);
}

void ReadMixPreset(LOA_st_LoadBuffer* b, SND_st_MixPresetAction* a, bool bTake)
{
    ReadCommon(b, a);
    // Releases and runs go by the kind: a kind byte naming another record
    // would have this one taken for it.
    a->m_ucKind = SND_C_ucActionMixPreset;
    Take<SND_C_uwTypeMixPreset>(bTake, LOA_fn_ulReadReference(b), &a->m_pstPreset);
    a->m_ucCurve = LOA_fn_ucReadByte(b);
    a->m_ucRestoreCurve = LOA_fn_ucReadByte(b);
    a->m_fTime = LOA_fn_fReadFloat(b);
    a->m_fRestoreTime = LOA_fn_fReadFloat(b);
    a->m_fDuration = LOA_fn_fReadFloat(b);
}

// The layout depends on the raw kind and then on the level. Kind 2 has three more floats after the
// mask; kind 5 has those, a bank reference and its own level. Other kinds go straight on to the
// level tests with the level set when the record was made, 2, so they still carry m_fValue40, the
// time and the curve.
void ReadVolumetric(LOA_st_LoadBuffer* b, SND_st_VolumetricAction* a, bool bTake)
{
    ReadCommon(b, a);
    Take<GAO_C_uwTypeGameObject>(bTake, LOA_fn_ulReadReference(b), &a->m_pstTarget);
    a->m_fValue01 = LOA_fn_fReadFloat(b);
    a->m_fValue02 = LOA_fn_fReadFloat(b);
    a->m_ulValue04 = LOA_fn_ulReadInt(b);
    a->m_ucMask = LOA_fn_ucReadByte(b);
    if (a->m_ucKind == 2 || a->m_ucKind == SND_C_ucActionVolumetric) {
        a->m_fValue08 = LOA_fn_fReadFloat(b);
        a->m_fValue10 = LOA_fn_fReadFloat(b);
        a->m_fValue20 = LOA_fn_fReadFloat(b);
        if (a->m_ucKind == SND_C_ucActionVolumetric) {
            Take<SND_C_uwTypeSoundBank>(bTake, LOA_fn_ulReadReference(b), &a->m_pstBank);
            a->m_ulLevel = LOA_fn_ulReadInt(b);
        }
    }
    // Only now may the kind be overwritten, as the tests above chose the layout by it. From here
    // on the release and the run take the record for a volumetric action whatever kind was read.
    a->m_ucKind = SND_C_ucActionVolumetric;
    // A kind 5 entry with level 1 ends after m_fValue40, leaving time and curve at 0; level 2 or
    // more reads all three.
    if (a->m_ulLevel >= 1)
        a->m_fValue40 = LOA_fn_fReadFloat(b);
    if (a->m_ulLevel >= 2) {
        a->m_fTime = LOA_fn_fReadFloat(b);
        a->m_ucCurve = LOA_fn_ucReadByte(b);
    }
    // Set whatever mask was read, so a run that builds its own bank takes the volume from
    // m_fValue40 and not from the target's bank.
    a->m_ucMask |= SND_C_ucVolumetricVolumeOverride;
    // The level has done its work in choosing what to read, so every record ends up with the same
    // one.
    a->m_ulLevel = SND_C_ulVolumetricActionLevel;
}

void ReadList(LOA_st_LoadBuffer* b, SND_st_SoundActionList* l, bool bTake)
{
    const u8 ucCount = LOA_fn_ucReadByte(b);
    // Ten actions fit; the references beyond them are passed over, so
    // nothing is held for them.
    l->m_ucCount = ucCount < SND_C_ulActionListSize ? ucCount : u8(SND_C_ulActionListSize);
    // Runs to the count in the data, not the clamped one: with a count of 12, m_ucCount is 10 and
    // twelve keys are read, the last two loading nothing.
    for (u32 i = 0; i < ucCount; ++i) {
        const BIG_Key ulKey = LOA_fn_ulReadReference(b);
        if (i < SND_C_ulActionListSize && bTake)
            SND_fn_bLoadActionReference(ulKey, &l->m_apstActions[i]);
    }
}

// Opens the entry, walks the record once, then reads it for real with its
// references; null for an entry that does not open or runs short.
template <class T, class Init>
void* Load(s32 lIndex, void (*pfnRead)(LOA_st_LoadBuffer*, T*, bool), Init&& init)
{
    if (BIG_fn_ulOpenEntry(lIndex) == 0)
        return nullptr;
    LOA_st_LoadBuffer* b = BIG_fn_pGetLoadBuffer();
    T* p = NewRecord<T>();
    if (!p)
        return nullptr;
    // Defaults go in before the walk because some steer the reading: with m_ulLevel still 0, the
    // walk of a volumetric entry of kind 2 would skip fields the real read expects.
    init(p);
    const LOA_st_ReadMark stMark = LOA_fn_stMark(b);
    // The walk fills a copy, so the real read starts from the untouched defaults. A reader that
    // tests a field it has not yet read would otherwise see what the walk left there.
    T stWalk = *p;
    pfnRead(b, &stWalk, false);
    // Freeing the memory is enough here, since the walk has taken no references. The second pass
    // covers the same bytes and so needs no test of its own.
    if (LOA_fn_bIsOverrun(b)) {
        ENG_fn_vAlignedFree16(p);
        return nullptr;
    }
    LOA_fn_vRewind(b, stMark);
    pfnRead(b, p, true);
    return p;
}

void NewAction(SND_st_SoundAction* a)
{
    // A new action starts with no references. The release ignores a count of 0, so one must be
    // added before a release can free the action.
    a->m_uwRefCount = 0;
}

// Counts the run whether or not the flag is set. With SND_C_ucActionOnce the first call makes the
// count 1 and passes, the second makes it 2 and fails, until a reset puts it back to 0. Callers
// ask this before looking at target or preset, so a run that then finds nothing to do still uses
// up the one allowed.
bool RunOnce(SND_st_SoundAction* a)
{
    ++a->m_ulRunCount;
    return !(a->m_ucFlags & SND_C_ucActionOnce) || a->m_ulRunCount <= 1;
}

}  // namespace

void* SND_fn_pLoadEventAction(s32 lIndex, void*, u32, u32)
{
    return Load<SND_st_EventAction>(lIndex, &ReadEvent, [](SND_st_EventAction* a) {
        NewAction(a);
        // The reader leaves this field alone, so it stays -1 until a run plays at once; a queued
        // play does not set it.
        a->m_lRequest = -1;
    });
}

void* SND_fn_pLoadMixPresetAction(s32 lIndex, void*, u32, u32)
{
    return Load<SND_st_MixPresetAction>(lIndex, &ReadMixPreset, [](SND_st_MixPresetAction* a) {
        NewAction(a);
        a->m_fDuration = -1.0f;
    });
}

void* SND_fn_pLoadVolumetricAction(s32 lIndex, void*, u32, u32)
{
    return Load<SND_st_VolumetricAction>(lIndex, &ReadVolumetric, [](SND_st_VolumetricAction* a) {
        NewAction(a);
        // Needed by the reader for kinds whose data has no level; only kind 5 replaces it.
        a->m_ulLevel = SND_C_ulVolumetricActionLevel;
    });
}

void* SND_fn_pLoadActionList(s32 lIndex, void*, u32, u32)
{
    return Load<SND_st_SoundActionList>(lIndex, &ReadList, [](SND_st_SoundActionList*) {});
}

void SND_fn_vReleaseSoundAction(SND_st_SoundAction* a)
{
    // Null and a count already at 0 are ignored, so the count cannot wrap below 0.
    if (!a || a->m_uwRefCount == 0 || --a->m_uwRefCount != 0)
        return;
    // What the action holds goes with its last reference.
    switch (a->m_ucKind) {
    // The casts rely on the readers having stored the kind that matches the record's type,
    // whatever the data said.
    case SND_C_ucActionEvent:
        if (auto* e = static_cast<SND_st_EventAction*>(a); e->m_pstTarget)
            GAO_fn_lRelease(e->m_pstTarget, 0);
        break;
    case SND_C_ucActionMixPreset:
        SND_fn_vReleaseMixPreset(static_cast<SND_st_MixPresetAction*>(a)->m_pstPreset);
        break;
    case SND_C_ucActionVolumetric:
        if (auto* v = static_cast<SND_st_VolumetricAction*>(a); v->m_pstTarget)
            GAO_fn_lRelease(v->m_pstTarget, 0);
        SND_fn_vReleaseBankResource(static_cast<SND_st_VolumetricAction*>(a)->m_pstBank);
        break;
    default: break;
    }
    Trov::Free(a->m_pBuffer);
    BIG_fn_bForgetObject(a);
    ENG_fn_vAlignedFree16(a);
}

void SND_fn_vReleaseSoundActionList(SND_st_SoundActionList* l)
{
    if (!l || l->m_uwRefCount == 0 || --l->m_uwRefCount != 0)
        return;
    // Goes over all ten places and not m_ucCount: empty ones are null, which the action release
    // ignores. An action also held elsewhere only loses this list's reference.
    for (SND_st_SoundAction* a : l->m_apstActions)
        SND_fn_vReleaseSoundAction(a);
    Trov::Free(l->m_pBuffer);
    BIG_fn_bForgetObject(l);
    ENG_fn_vAlignedFree16(l);
}

// Lets the once-only actions of the list run again. The counts belong to the actions, so an action
// shared with another list is reset there too.
void SND_fn_vResetSoundActionList(void* pList)
{
    if (auto* l = static_cast<SND_st_SoundActionList*>(pList))
        for (SND_st_SoundAction* a : l->m_apstActions)
            if (a)
                a->m_ulRunCount = 0;
}

void SND_fn_vResetSoundActionRunCount(SND_st_SoundAction* a)
{
    if (a)
        a->m_ulRunCount = 0;
}

// ---- runs ----

void SND_fn_vRunEventAction(SND_st_EventAction* a, GAO_st_GameObject* o)
{
    if (!a || !RunOnce(a))
        return;
    if (a->m_ucUseCaller) {
        // The caller plays instead: the target it was loaded with goes.
        if (a->m_pstTarget)
            GAO_fn_lRelease(a->m_pstTarget, 0);
        // Borrowed for this run, with no reference added. The field is cleared at the end so that
        // the release does not give back a reference the action never took. Later runs find it
        // null and release nothing here.
        a->m_pstTarget = o;
    }
    GAO_st_GameObject* t = a->m_pstTarget;
    const SND_st_BankGroupEntry* e = t ? SND_fn_pstGetObjectSlotEntry(t, a->m_ulSlot, a->m_ucEntry) : nullptr;
    const u32* pulEvent = SND_fn_pulGetEntryEvent(e);
    if (pulEvent && (t->m_ulIdentityFlags & GAO_C_ulSound)) {
        // A delay of 0.5 queues the event with the entry's volume line and channel; 0 or less
        // plays at once and keeps the request.
        if (a->m_fDelay > 0.0f)
            SND_fn_vQueueDelayedSoundEvent(pulEvent, e->m_ucVolumeLine, e->m_ucChannel, a->m_fDelay, t);
        else
            a->m_lRequest = SND_fn_lPlayEntrySound(t, e, -1);
    }
    if (a->m_ucUseCaller)
        a->m_pstTarget = nullptr;
}

void SND_fn_vRunMixPresetAction(SND_st_MixPresetAction* a)
{
    if (!a || !RunOnce(a) || !a->m_pstPreset)
        return;
    SND_fn_vApplyMixPreset(a->m_pstPreset, a->m_ucCurve, a->m_fTime, a->m_fDuration, a->m_ucRestoreCurve,
                           a->m_fRestoreTime);
}

void SND_fn_vRunVolumetricAction(SND_st_VolumetricAction* a)
{
    if (!a || !RunOnce(a))
        return;
    GAO_st_GameObject* t = a->m_pstTarget;
    SND_st_ObjectSoundComponent* c = t ? GAO_fn_pstGetSoundComponent(t) : nullptr;
    // The target must have a bank of its own even when the action brings one; without it nothing
    // starts.
    const SND_st_SoundBank* pOwn = c ? c->m_pstBank : nullptr;
    if (!pOwn)
        return;
    // A bank held by the action is used whole: the mask, the values, the time and the curve play
    // no part.
    if (a->m_pstBank) {
        SND_fn_vStartObjectVolumetricSound(t, a->m_pstBank, 0.0f, 0);
        return;
    }
    // The target's values but for those the action's mask replaces.
    SND_st_SoundBank* b = SND_fn_pstNewBankResource();
    if (!b)
        return;
    // This function's own reference, given back once the sound has been started.
    b->m_uwRefCount = 1;
    // Each bit picks one value. A mask of 0x41 takes m_fRandomFx3 and the volume from the action
    // and the other five from the target's bank.
    const u8 m = a->m_ucMask;
    b->m_fRandomFx3 = (m & 0x01) ? a->m_fValue01 : pOwn->m_fRandomFx3;
    b->m_fRandomFx2 = (m & 0x02) ? a->m_fValue02 : pOwn->m_fRandomFx2;
    b->m_ulRandomFx1 = (m & 0x04) ? a->m_ulValue04 : pOwn->m_ulRandomFx1;
    b->m_fRandomFx4 = (m & 0x08) ? a->m_fValue08 : pOwn->m_fRandomFx4;
    b->m_fRandomFx5 = (m & 0x10) ? a->m_fValue10 : pOwn->m_fRandomFx5;
    b->m_fRandomFx6 = (m & 0x20) ? a->m_fValue20 : pOwn->m_fRandomFx6;
    b->m_fVolume = (m & SND_C_ucVolumetricVolumeOverride) ? a->m_fValue40 : pOwn->m_fVolume;
    SND_fn_vStartObjectVolumetricSound(t, b, a->m_fTime, a->m_ucCurve);
    SND_fn_vReleaseBankResource(b);
}

void SND_fn_vRunSoundAction(SND_st_SoundAction* a, GAO_st_GameObject* o)
{
    if (!a)
        return;
    switch (a->m_ucKind) {
    case SND_C_ucActionEvent: SND_fn_vRunEventAction(static_cast<SND_st_EventAction*>(a), o); break;
    case SND_C_ucActionMixPreset: SND_fn_vRunMixPresetAction(static_cast<SND_st_MixPresetAction*>(a)); break;
    case SND_C_ucActionVolumetric: SND_fn_vRunVolumetricAction(static_cast<SND_st_VolumetricAction*>(a)); break;
    default: break;
    }
}

namespace {

// Each action of the object that the test picks, list actions in order.
template <class Pick>
void RunPicked(GAO_st_GameObject* o, const SND_st_ObjectSoundComponent* c, Pick&& pick)
{
    // A kind of 0 means the component holds a single action, any other a list. The component must
    // not be null.
    if (!c->m_ucActionKind) {
        if (c->m_pstAction && pick(c->m_pstAction->m_ucTrigger))
            SND_fn_vRunSoundAction(c->m_pstAction, o);
        return;
    }
    if (const SND_st_SoundActionList* l = c->m_pstActionList)
        for (SND_st_SoundAction* a : l->m_apstActions)
            if (a && pick(a->m_ucTrigger))
                SND_fn_vRunSoundAction(a, o);
}

// Runs the actions whose trigger equals ucTrigger. With bRegisterFirst the object is registered
// even when it has no sound component; without it, only once a component has been found.
void RunTrigger(GAO_st_GameObject* o, u8 ucTrigger, bool bRegisterFirst)
{
    if (!o)
        return;
    if (bRegisterFirst)
        SND_fn_vRegisterSoundObject(o, 0);
    const SND_st_ObjectSoundComponent* c = GAO_fn_pstGetSoundComponent(o);
    if (!c)
        return;
    if (!bRegisterFirst)
        SND_fn_vRegisterSoundObject(o, 0);
    RunPicked(o, c, [ucTrigger](u8 t) { return t == ucTrigger; });
}

}  // namespace

s32 SND_fn_lRunObjectSoundActions(GAO_st_GameObject* o)
{
    RunTrigger(o, 0, false);
    return 0;
}

s32 SND_fn_lRunObjectSoundActions1(GAO_st_GameObject* o)
{
    RunTrigger(o, 1, true);
    return 0;
}

s32 SND_fn_lRunObjectSoundTriggerExact(GAO_st_GameObject* o, s32 lTrigger)
{
    // Only the low byte is matched, so 257 runs the actions of trigger 1.
    // SND_fn_vRunObjectSoundTrigger compares the whole number instead.
    RunTrigger(o, u8(lTrigger), true);
    return 0;
}

void SND_fn_vRunObjectSoundTrigger(GAO_st_GameObject* o, s32 lTrigger)
{
    if (!o)
        return;
    SND_fn_vRegisterSoundObject(o, 0);
    const SND_st_ObjectSoundComponent* c = GAO_fn_pstGetSoundComponent(o);
    if (!c)
        return;
    // Triggers 2 to 5 also run the actions set to 1: a call with 3 runs those of 3 and of 1, in
    // list order.
    const bool bAlsoOne = lTrigger >= 2 && lTrigger <= 5;
    // For a list, 6 runs the actions of 0 and 6 together, but only if at least one is set to 6; a
    // list with none runs nothing, not even its 0 actions. The search must finish before the first
    // run, as a 0 action may stand ahead of the 6. A single action skips this and needs an exact
    // match below.
    if (lTrigger == 6 && c->m_ucActionKind) {
        bool bHasSix = false;
        if (const SND_st_SoundActionList* l = c->m_pstActionList)
            for (const SND_st_SoundAction* a : l->m_apstActions)
                bHasSix = bHasSix || (a && a->m_ucTrigger == 6);
        if (bHasSix)
            RunPicked(o, c, [](u8 t) { return t == 0 || t == 6; });
        return;
    }
    RunPicked(o, c, [&](u8 t) { return s32(t) == lTrigger || (bAlsoOne && t == 1); });
}
