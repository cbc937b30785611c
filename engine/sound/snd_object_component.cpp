// The sound component of game objects: its life with the object, its block
// of the object's record, the slot look-up every play uses, and the switch
// values and parameters it shares with the sound engine's callbacks.
#include <mutex>
#include <new>

#include "engine/ai/ai_system_conditions.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/physics/nav_shape.h"
#include "engine/sound/snd_banks.h"
#include "engine/sound/snd_object_table.h"
#include "engine/sound/snd_sound.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_memory.h"

namespace {

// The sound engine's callbacks read switch values under the table's lock;
// writers of the arrays they read take it too, so a read never meets an
// array being grown. No lock is needed before the table exists.
std::unique_lock<std::mutex> LockTable()
{
    // The guard travels back to the caller by move and holds the lock until it leaves scope;
    // without a table it is empty and guards nothing. The mutex is not recursive, so code holding
    // this guard must not call another function here that takes it.
    return g_pstObjectSoundTable ? std::unique_lock<std::mutex>(g_pstObjectSoundTable->m_oLock)
                                 : std::unique_lock<std::mutex>();
}

bool IsDefaultBank(const SND_st_SoundBank* pBank)
{
    // Without a sound context no bank counts as the default one, so the callers here then hold and
    // release whatever bank they have like any counted one.
    return g_pstSoundContext && pBank == g_pstSoundContext->m_pstDefaultBank;
}

// Takes the pointer by reference so the field itself is cleared, which lets a later release of the
// same field do nothing instead of dropping a second holder.
void ReleaseGroup(SND_st_BankGroup*& pGroup)
{
    if (pGroup)
        SND_fn_vReleaseBankGroup(pGroup);
    pGroup = nullptr;
}

// Linear search for the first pair with the key. The result points into the array itself, so it is
// good only until the array next grows, shrinks or is freed. No lock is taken here; that is left
// to the callers.
template <typename Pair>
Pair* FindPair(const ENG_st_Array* pArray, u8 ucKey)
{
    auto* p = ENG_fn_pArrayData<Pair>(pArray);
    for (u32 i = 0; i < pArray->m_ulCount; ++i)
        if (p[i].m_ucKey == ucKey)
            return &p[i];
    return nullptr;
}

// Replaces the key's value or appends the pair.
template <typename Pair>
void SetPair(ENG_st_Array* pArray, u8 ucKey, u32 ulValue)
{
    // Updating in place keeps at most one pair per key, which the look-up and the removal both
    // count on since they stop at the first match.
    if (Pair* p = FindPair<Pair>(pArray, ucKey)) {
        p->m_ulValue = ulValue;
        return;
    }
    Pair stPair{};
    stPair.m_ulValue = ulValue;
    stPair.m_ucKey = ucKey;
    ENG_fn_pArrayPush(pArray, sizeof(Pair), &stPair);
}

// An entry is identified by key and kind together, so one key can hold a separate value for each
// kind.
SND_st_GlobalParameter* FindParameter(const SND_st_SoundContext* c, u8 ucKey, u8 ucKind)
{
    auto* p = ENG_fn_pArrayData<SND_st_GlobalParameter>(&c->m_stGlobalParameters);
    for (u32 i = 0; i < c->m_stGlobalParameters.m_ulCount; ++i)
        if (p[i].m_ucKey == ucKey && p[i].m_ucKind == ucKind)
            return &p[i];
    return nullptr;
}

}  // namespace

// Returns the object's sound component, having one attached if there is none. The object must not
// be null, as its identity flags are read.
SND_st_ObjectSoundComponent* SND_fn_pstMakeSoundObject(GAO_st_GameObject* pObject)
{
    if (SND_st_ObjectSoundComponent* c = GAO_fn_pstGetSoundComponent(pObject))
        return c;
    // The component comes from the change of identity flags, not from an allocation here, so it
    // has to be asked for again afterwards and may still be null.
    GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags | GAO_C_ulSound);
    return GAO_fn_pstGetSoundComponent(pObject);
}

SND_st_ObjectSoundComponent* SND_fn_pstCreateObjectSoundComponent()
{
    // The block comes from the 16-byte aligned allocator, so it must go back through the matching
    // free, as the release function does.
    void* p = ENG_fn_pAlignedAlloc16(sizeof(SND_st_ObjectSoundComponent));
    if (!p)
        return nullptr;
    // The empty braces initialise the whole component, so the pointers, slots and counters not
    // named below do not start with garbage.
    auto* c = new (p) SND_st_ObjectSoundComponent{};
    c->m_ulFlags = SND_C_ulComponentTemplateSlots;
    c->m_fSpare1 = 10.0f;
    c->m_fSpare2 = 15.0f;
    for (f32& f : c->m_afRollOff)
        f = -1.0f;
    c->m_ucUseDefaultRollOff = 1;
    c->m_ulMarkerCode1 = SND_C_ulNoMarkerCode;
    c->m_ulMarkerCode2 = SND_C_ulNoMarkerCode;
    c->m_lExclusiveRequest = -1;
    return c;
}

// Lets go of what the component holds, then frees its memory; the pointer is dead afterwards. The
// single group and the slot array are both emptied whatever the mode flag says.
void SND_fn_vReleaseObjectSoundComponent(SND_st_ObjectSoundComponent* c)
{
    if (!c)
        return;
    ReleaseGroup(c->m_pstBankGroup);
    // The default bank is never held by a component, so releasing it here would drop a holder that
    // was not taken.
    if (c->m_pstBank && !IsDefaultBank(c->m_pstBank))
        SND_fn_vReleaseBankResource(c->m_pstBank);
    c->m_pstBank = nullptr;
    SND_fn_vReleaseSoundAction(c->m_pstAction);
    SND_fn_vReleaseSoundActionList(c->m_pstActionList);
    ENG_fn_vAlignedFree16(c->m_pstParameters);
    for (SND_st_BankGroup*& pGroup : c->m_apstSlotGroups)
        ReleaseGroup(pGroup);
    {
        const auto oGuard = LockTable();
        ENG_fn_vArrayFree(&c->m_stSwitchValues);
    }
    ENG_fn_vAlignedFree16(c);
}

// Copies the groups, bank, settings and roll-off. The actions, the parameter block, the switch
// values and the category counters are not copied.
void SND_fn_vCopyObjectSoundComponent(SND_st_ObjectSoundComponent* pDest, const SND_st_ObjectSoundComponent* pSource)
{
    if (!pDest || !pSource || pDest == pSource)
        return;
    // A group the destination already holds it keeps, and one whose count
    // refuses a further holder leaves the destination with its own: in
    // neither case is a holder let go.
    auto copyGroup = [](SND_st_BankGroup*& pTo, SND_st_BankGroup* pFrom) {
        if (pTo == pFrom || (pFrom && !SND_fn_bHoldBankGroup(pFrom)))
            return;
        // The new holder is already taken at this point. A null source group needs none and simply
        // empties the destination.
        ReleaseGroup(pTo);
        pTo = pFrom;
    };
    copyGroup(pDest->m_pstBankGroup, pSource->m_pstBankGroup);
    for (u32 i = 0; i < SND_C_ulComponentSlots; ++i)
        copyGroup(pDest->m_apstSlotGroups[i], pSource->m_apstSlotGroups[i]);
    // The default bank is nobody's to count.
    SND_st_SoundBank* pBank = pSource->m_pstBank;
    // The tests run left to right, so a holder is taken only for a bank that is different, not
    // null and not the default. If it is refused, the destination keeps the bank it had.
    if (pDest->m_pstBank != pBank && (!pBank || IsDefaultBank(pBank) || SND_fn_bHoldBank(pBank))) {
        if (pDest->m_pstBank && !IsDefaultBank(pDest->m_pstBank))
            SND_fn_vReleaseBankResource(pDest->m_pstBank);
        pDest->m_pstBank = pBank;
    }
    pDest->m_pstSourceObjects = pSource->m_pstSourceObjects;
    pDest->m_fSpare1 = pSource->m_fSpare1;
    pDest->m_fSpare2 = pSource->m_fSpare2;
    pDest->m_fVolume = pSource->m_fVolume;
    pDest->m_ulFlags = pSource->m_ulFlags;
    pDest->m_ucUseDefaultRollOff = pSource->m_ucUseDefaultRollOff;
    for (u32 i = 0; i < 4; ++i)
        pDest->m_afRollOff[i] = pSource->m_afRollOff[i];
}

// Fills the component from its block in the load buffer. False means either that the block was cut
// short or that some reference failed to load; in the second case the rest has still been read and
// applied.
bool SND_fn_bLoadObjectSoundComponent(SND_st_ObjectSoundComponent* c, LOA_st_LoadBuffer* b)
{
    if (!c || !b)
        return false;
    // The block is walked once first: a block cut short takes nothing and
    // changes nothing.
    const LOA_st_ReadMark stMark = LOA_fn_stMark(b);
    // This walk has to follow the same layout as the reads below, or the overrun check would not
    // cover them.
    SND_fn_vSkipObjectSoundComponent(b);
    if (LOA_fn_bIsOverrun(b))
        return false;
    LOA_fn_vRewind(b, stMark);

    c->m_fSpare1 = LOA_fn_fReadFloat(b);
    c->m_fSpare2 = LOA_fn_fReadFloat(b);
    c->m_fVolume = LOA_fn_fReadFloat(b);
    // The flags decide which parts follow in the stream, so they must be read before anything
    // below.
    c->m_ulFlags = LOA_fn_ulReadInt(b);
    bool bAll = true;
    if (c->m_ulFlags & SND_C_ulComponentTenSlots) {
        for (SND_st_BankGroup*& pGroup : c->m_apstSlotGroups) {
            ReleaseGroup(pGroup);
            // The load stands before "&& bAll" on purpose: with the order reversed, one failure
            // would skip the remaining reference reads and leave the stream out of step.
            bAll = SND_fn_bLoadKeptReference<SND_C_uwTypeBankGroup>(LOA_fn_ulReadReference(b), &pGroup) && bAll;
        }
    } else {
        ReleaseGroup(c->m_pstBankGroup);
        bAll = SND_fn_bLoadKeptReference<SND_C_uwTypeBankGroup>(LOA_fn_ulReadReference(b), &c->m_pstBankGroup) && bAll;
    }
    // The actions flag means two things. With the bank flag it announces one more reference, the
    // source objects; without it, a kind byte and an action reference. Bank, actions and roll-off
    // together read as bank key, shape key, four floats and a byte.
    if (c->m_ulFlags & SND_C_ulComponentBankLoaded) {
        const BIG_Key ulBank = LOA_fn_ulReadReference(b);
        // No key stands for the default bank, which is stored without taking a holder.
        if (ulBank == BIG_C_ulNoKey)
            c->m_pstBank = g_pstSoundContext ? g_pstSoundContext->m_pstDefaultBank : nullptr;
        else
            bAll = SND_fn_bLoadKeptReference<SND_C_uwTypeSoundBank>(ulBank, &c->m_pstBank) && bAll;
        if (c->m_ulFlags & SND_C_ulComponentActions) {
            const BIG_Key ulShape = LOA_fn_ulReadReference(b);
            bAll = SND_fn_bLoadKeptReference<NAV_C_uwTypeNavShape>(ulShape, &c->m_pstSourceObjects) && bAll;
            // No action was loaded on this path, so the flag is dropped; otherwise the reset of
            // actions would take the component for one that has them.
            c->m_ulFlags &= ~SND_C_ulComponentActions;
        }
    } else if (c->m_ulFlags & SND_C_ulComponentActions) {
        // Zero selects a single action, any other value an action list. The kind is kept because
        // the reset has to choose between the same two pointers.
        c->m_ucActionKind = LOA_fn_ucReadByte(b);
        const BIG_Key ulAction = LOA_fn_ulReadReference(b);
        if (c->m_ucActionKind)
            bAll = SND_fn_bLoadKeptReference<SND_C_uwTypeActionList>(ulAction, &c->m_pstActionList) && bAll;
        else
            bAll = SND_fn_bLoadActionReference(ulAction, &c->m_pstAction) && bAll;
    }
    // Stream values 1, 2, 3, 4 end up in the array as 1, 2, 4, 3. Without the flag the roll-off
    // fields keep what they held before.
    if (c->m_ulFlags & SND_C_ulComponentRollOff) {
        // The stream holds the third and fourth values swapped.
        for (u32 i : {0u, 1u, 3u, 2u})
            c->m_afRollOff[i] = LOA_fn_fReadFloat(b);
        c->m_ucUseDefaultRollOff = LOA_fn_ucReadByte(b);
    }
    return bAll;
}

// Reads from the shared load buffer into a component the object must already have. None is created
// here, and without one nothing is read.
bool SND_fn_bReadObjectSoundComponent(GAO_st_GameObject* pObject)
{
    SND_st_ObjectSoundComponent* c = pObject ? GAO_fn_pstGetSoundComponent(pObject) : nullptr;
    return c && SND_fn_bLoadObjectSoundComponent(c, BIG_fn_pGetLoadBuffer());
}

void SND_fn_vResetObjectSoundActions(SND_st_ObjectSoundComponent* c)
{
    if (!c || !(c->m_ulFlags & SND_C_ulComponentActions))
        return;
    if (c->m_ucActionKind)
        SND_fn_vResetSoundActionList(c->m_pstActionList);
    else
        SND_fn_vResetSoundActionRunCount(c->m_pstAction);
}

// ---- slots ----

void SND_fn_vSetObjectSlotGroup(SND_st_ObjectSoundComponent* c, SND_st_BankGroup* pGroup, u32 ulSlot)
{
    // A null group is ignored, so this function cannot be used to empty a slot.
    if (!c || !pGroup)
        return;
    // In single mode one group serves as slot 0; setting a different group switches the component
    // to the slot array. If A is the single group and B is set in slot 2, A moves to slot 0 and B
    // goes to slot 2. If B is set in slot 0, A is released.
    const bool bSingle = !(c->m_ulFlags & SND_C_ulComponentTenSlots);
    if (bSingle && c->m_pstBankGroup == pGroup)
        return;
    // The new holder is taken before anything changes: a group whose count
    // refuses it leaves the component as it was, its own groups kept.
    const bool bTakes = ulSlot < SND_C_ulComponentSlots && c->m_apstSlotGroups[ulSlot] != pGroup;
    if (bTakes && !SND_fn_bHoldBankGroup(pGroup))
        return;
    if (bSingle) {
        c->m_ulFlags |= SND_C_ulComponentTenSlots;
        // Leaving single mode keeps the old group in slot 0, its holder
        // moved there, unless slot 0 is the one being set.
        if (ulSlot != 0 && c->m_pstBankGroup) {
            ReleaseGroup(c->m_apstSlotGroups[0]);
            c->m_apstSlotGroups[0] = c->m_pstBankGroup;
            c->m_pstBankGroup = nullptr;
        }
        // There is something to release only when slot 0 is being set; after the move above the
        // pointer is already null.
        ReleaseGroup(c->m_pstBankGroup);
    }
    // No holder was taken in this case, so going on would release or store a group without a count
    // to match.
    if (!bTakes)
        return;
    ReleaseGroup(c->m_apstSlotGroups[ulSlot]);
    c->m_apstSlotGroups[ulSlot] = pGroup;
}

// Answers for both modes, so callers need not know which one is in use: in single mode only slot 0
// has a group. The group is lent, not held, for the caller.
SND_st_BankGroup* SND_fn_pstGetObjectSlotGroup(const SND_st_ObjectSoundComponent* c, u32 ulSlot)
{
    if (!c || ulSlot >= SND_C_ulComponentSlots)
        return nullptr;
    if (c->m_ulFlags & SND_C_ulComponentTenSlots)
        return c->m_apstSlotGroups[ulSlot];
    return ulSlot == 0 ? c->m_pstBankGroup : nullptr;
}

void* SND_fn_pGetComponentSlotSound(SND_st_ObjectSoundComponent* c, u32 ulSlot)
{
    return SND_fn_pstGetObjectSlotGroup(c, ulSlot);
}

// Categories count from 1, so category 1 uses counter 0, and category 0 has no counter. The
// pointer leads into the component and lasts no longer than it does.
u32* SND_fn_pulGetCategoryCounter(SND_st_ObjectSoundComponent* c, u16 uwCategory)
{
    if (!c || uwCategory == 0 || uwCategory > SND_C_ulSoundCategories)
        return nullptr;
    return &c->m_aulCategoryCounters[uwCategory - 1];
}

namespace {

const SND_st_BankGroup* ObjectSlotGroup(GAO_st_GameObject* pObject, u32 ulSlot)
{
    return SND_fn_pstGetObjectSlotGroup(pObject ? GAO_fn_pstGetSoundComponent(pObject) : nullptr, ulSlot);
}

}  // namespace

SND_st_BankGroupEntry* SND_fn_pstGetObjectSlotEntry(GAO_st_GameObject* pObject, u32 ulSlot, u32 ulEntry)
{
    return SND_fn_pstGetBankGroupEntry(ObjectSlotGroup(pObject, ulSlot), ulEntry);
}

f32 SND_fn_fGetEntryEventValue(GAO_st_GameObject* pObject, u8 ucSlot, u32 ulEntry)
{
    const SND_st_BankGroup* pGroup = ObjectSlotGroup(pObject, ucSlot);
    // The entry is checked before it is narrowed to a byte, as 256 would otherwise wrap to entry
    // 0. A missing group gives 0 as well.
    return pGroup && ulEntry <= 0xFF ? SND_fn_fGetBankGroupEntryDuration(pGroup, u8(ulEntry)) : 0.0f;
}

const u32* SND_fn_pulGetObjectSlotEvent(GAO_st_GameObject* pObject, u32 ulSlot, u32 ulEntry)
{
    return SND_fn_pulGetEntryEvent(SND_fn_pstGetBankGroupEventEntry(ObjectSlotGroup(pObject, ulSlot), ulEntry));
}

// ---- parameters ----

void SND_fn_vEnableObjectParameters(GAO_st_GameObject* pObject, bool bEnable)
{
    if (!pObject)
        return;
    if (!bEnable) {
        // Switching off must not create a component, so it only looks for one, whereas switching
        // on makes one if needed.
        SND_st_ObjectSoundComponent* c = GAO_fn_pstGetSoundComponent(pObject);
        if (!c)
            return;
        c->m_ulFlags &= ~SND_C_ulComponentParameters;
        ENG_fn_vAlignedFree16(c->m_pstParameters);
        // The setters below test this pointer, and enabling again allocates only when it is null.
        c->m_pstParameters = nullptr;
        return;
    }
    SND_st_ObjectSoundComponent* c = SND_fn_pstMakeSoundObject(pObject);
    if (!c)
        return;
    c->m_ulFlags |= SND_C_ulComponentParameters;
    // Enabling twice keeps the block and its values; only a new block starts out initialised.
    if (!c->m_pstParameters) {
        void* p = ENG_fn_pAlignedAlloc16(sizeof(SND_st_ObjectSoundParameters));
        c->m_pstParameters = p ? new (p) SND_st_ObjectSoundParameters{} : nullptr;
    }
}

void SND_fn_vSetObjectParameter(SND_st_ObjectSoundComponent* c, u32 ulIndex, u32 ulValue)
{
    // A write with no parameter block or with an index out of range is dropped without notice.
    if (c && c->m_pstParameters && ulIndex < SND_C_ulObjectParameters)
        c->m_pstParameters->m_aulValues[ulIndex] = ulValue;
}

void SND_fn_vSetObjectParameterFlag(SND_st_ObjectSoundComponent* c, u32 ulIndex, u8 ucValue)
{
    if (c && c->m_pstParameters && ulIndex < SND_C_ulObjectParameters)
        c->m_pstParameters->m_aucFlags[ulIndex] = ucValue;
}

// ---- switch values ----

void SND_fn_vSetObjectSwitchValue(GAO_st_GameObject* pObject, u8 ucKey, u32 ulValue)
{
    // Setting a value gives the object a sound component if it has none, unlike the look-ups
    // below, which treat a missing one as having no value.
    SND_st_ObjectSoundComponent* c = pObject ? SND_fn_pstMakeSoundObject(pObject) : nullptr;
    if (!c)
        return;
    const auto oGuard = LockTable();
    SetPair<SND_st_SwitchValue>(&c->m_stSwitchValues, ucKey, ulValue);
}

// Takes no lock, since the callbacks already hold the table's when they read and taking it again
// would block them. The output may be null and is left untouched when the key is missing.
bool SND_fn_bFindObjectSwitchValue(const SND_st_ObjectSoundComponent* c, u8 ucKey, u32* pulValue)
{
    const SND_st_SwitchValue* p = c ? FindPair<SND_st_SwitchValue>(&c->m_stSwitchValues, ucKey) : nullptr;
    if (p && pulValue)
        *pulValue = p->m_ulValue;
    return p != nullptr;
}

// Returns how many values were removed, 1 or 0.
s32 SND_fn_lRemoveObjectSwitchValue(SND_st_ObjectSoundComponent* c, u8 ucKey)
{
    if (!c)
        return 0;
    const auto oGuard = LockTable();
    ENG_st_Array* a = &c->m_stSwitchValues;
    // The last pair is moved into the gap, so order is not kept: removing key 3 from 3, 5, 7
    // leaves 7, 5.
    SND_st_SwitchValue* p = FindPair<SND_st_SwitchValue>(a, ucKey);
    if (!p)
        return 0;
    *p = ENG_fn_pArrayData<SND_st_SwitchValue>(a)[a->m_ulCount - 1];
    --a->m_ulCount;
    if (a->m_ulCount == 0)
        ENG_fn_vArrayFree(a);
    return 1;
}

// A result of 0 can be a stored value or a missing key; only the found flag tells them apart.
u32 SND_fn_ulFindGlobalSwitchValue(u8 ucKey, u8* pucFound)
{
    const SND_st_SoundContext* c = g_pstSoundContext;
    const SND_st_SwitchValue* p = c ? FindPair<SND_st_SwitchValue>(&c->m_stGlobalSwitches, ucKey) : nullptr;
    if (pucFound)
        *pucFound = p ? 1 : 0;
    return p ? p->m_ulValue : 0;
}

// The object's own value wins over the global one for the same key, and 0 comes back when neither
// is set.
u32 SND_fn_ulGetObjectSwitchValue(GAO_st_GameObject* pObject, u8 ucKey)
{
    u32 ulValue = 0;
    const SND_st_ObjectSoundComponent* c = pObject ? GAO_fn_pstGetSoundComponent(pObject) : nullptr;
    if (SND_fn_bFindObjectSwitchValue(c, ucKey, &ulValue))
        return ulValue;
    return SND_fn_ulFindGlobalSwitchValue(ucKey, nullptr);
}

// Tells where a key is set, not its value: bit 0 for the global switches, bit 1 for the object. A
// result of 3 means both, in which case the object's value is the one used.
u8 SND_fn_ucQueryObjectSwitchValue(GAO_st_GameObject* pObject, u8 ucKey)
{
    u8 ucGlobal = 0;
    SND_fn_ulFindGlobalSwitchValue(ucKey, &ucGlobal);
    const SND_st_ObjectSoundComponent* c = pObject ? GAO_fn_pstGetSoundComponent(pObject) : nullptr;
    return u8(ucGlobal | (SND_fn_bFindObjectSwitchValue(c, ucKey, nullptr) ? 2 : 0));
}

void SND_fn_vSetGlobalSwitchValue(u8 ucKey, u32 ulValue)
{
    SND_st_SoundContext* c = g_pstSoundContext;
    if (!c)
        return;
    const auto oGuard = LockTable();
    SetPair<SND_st_SwitchValue>(&c->m_stGlobalSwitches, ucKey, ulValue);
}

// ---- global parameters and flags ----

void* SND_fn_pSetContextKeyedEntry(u8 ucKey, s32 lValue, u8 ucKind)
{
    SND_st_SoundContext* c = g_pstSoundContext;
    if (!c)
        return nullptr;
    // The lock covers the search as well as the push, so the entry found cannot move before it is
    // written.
    const auto oGuard = LockTable();
    if (SND_st_GlobalParameter* p = FindParameter(c, ucKey, ucKind)) {
        p->m_ulValue = u32(lValue);
        return p;
    }
    const SND_st_GlobalParameter stEntry{u32(lValue), ucKey, ucKind};
    // The returned pointer leads into the array, so it should not be kept past the next added
    // entry, which may move the storage.
    return ENG_fn_pArrayPush(&c->m_stGlobalParameters, sizeof(stEntry), &stEntry);
}

// Returns false and leaves the output alone when the pair of key and kind is not set. The value is
// stored unsigned and turned back here, so -1 is read as -1.
bool SND_fn_bGetContextKeyedEntry(u8 ucKey, u8 ucKind, s32* plValue)
{
    const SND_st_SoundContext* c = g_pstSoundContext;
    const SND_st_GlobalParameter* p = c ? FindParameter(c, ucKey, ucKind) : nullptr;
    if (!p)
        return false;
    if (plValue)
        *plValue = s32(p->m_ulValue);
    return true;
}
