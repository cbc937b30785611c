/*
 * Keeps a map from handle to sound object type, where each type record carries callbacks, a
 * volume, a list of per-object volumes and an effect chain. The internal functions look up,
 * create, visit and free the records without taking the sound lock; the public ones that touch a
 * record take the lock first and then use the same helpers. Volumes are decibels in 16.16 fixed
 * point. A fade is worked out from its timer when the volume is read, so nothing advances it in
 * between. Changes to effects only raise flags in the record.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_types.h"
#include "trov/core/trov_float_cast.h"

#include "snd_lower_half_adapter.h"
#include "snd_spatial_memory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_levels.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_listeners.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_params.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_voices.h"

#include <cstdio>
#include <cstring>

namespace {

// Null until the first insert and again after SND_fn_vFreeObjectTypes, so each user checks it
// first. The map holds plain pointers; the records are deleted by the code here.
sndCMap* g_pTypes = nullptr;  // handle -> SND_st_ObjectType*

// ---- default callbacks ----
void ZeroVector(u32, _SND_tdstVectorFloat* pOut)
{
    *pOut = {0.0f, 0.0f, 0.0f};
}
// Each output may be null and is then skipped. A handle that is passed in gets released, so this
// default does act on the caller's object.
void DefaultExtra(u32, SNDObjectHandle* phEvent, f32* pfPitch, f32* pfPan, f32* pfVolume)
{
    if (pfPitch)
        *pfPitch = 1.0f;
    if (pfPan)
        *pfPan = 64.0f;
    if (pfVolume)
        *pfVolume = 1.0f;
    if (phEvent)
        phEvent->Release();
}
s32 DefaultParameter(u32, u32)
{
    return 0;
}
f32 DefaultSynthFloat(u32, u32)
{
    return 0.0f;
}
bool DefaultSynthFlag(u32, u32)
{
    return false;
}
bool DefaultEnvironment(u32, SND_st_OcclusionInput*)
{
    return false;
}
s32 DefaultAudible(u32, const SND_st_Micro*)
{
    return 1;
}
void XAxis(u32, _SND_tdstVectorFloat* pOut)
{
    *pOut = {1.0f, 0.0f, 0.0f};
}
void YAxis(u32, _SND_tdstVectorFloat* pOut)
{
    *pOut = {0.0f, 1.0f, 0.0f};
}
void ZAxis(u32, _SND_tdstVectorFloat* pOut)
{
    *pOut = {0.0f, 0.0f, 1.0f};
}
void KeyedZeroVector(u32, s32, _SND_tdstVectorFloat* pOut)
{
    *pOut = {0.0f, 0.0f, 0.0f};
}

SndReal DbToReal(f32 fDb)
{
    return SND_fn_rVolumeDbToReal(fDb);
}

// Undoes the 16.16 scale: -393216 / 65536 gives -6.0 dB.
f32 RealToDb(SndReal rDb)
{
    return static_cast<f32>(rDb) / 65536.0f;
}

// ---- a volume with its fade ----
void StopFade(SND_st_VolumeFade* pVolume)
{
    // Start and target stay as they are, so a caller that wants the level reached so far has to
    // read it before stopping the fade.
    if (pVolume->m_hTimer != SND_fn_hNoTimer())
        SND_fn_vDestroyTimer(pVolume->m_hTimer);
    // The handle is reset together with the state, so a second stop finds no timer to destroy.
    pVolume->m_hTimer = SND_fn_hNoTimer();
    pVolume->m_ulFadeState = SND_C_ulFadeNone;
}

// Overwrites the timer handle without destroying a timer, so it is meant for a fresh volume only.
// Start and target are equal, which reads as a volume at rest.
void InitVolume(SND_st_VolumeFade* pVolume, SndReal rDb)
{
    *pVolume = {rDb, rDb, SND_C_ulFadeNone, SND_fn_hNoTimer(), 0, 0, 0};
}

// Not a plain read: the first call after a fade has run out destroys its timer and settles the
// volume on its target. With bTarget the goal is answered at once and the fade is left as it is.
SndReal CurrentVolume(SND_st_VolumeFade* pVolume, bool bTarget)
{
    if (pVolume->m_ulFadeState == SND_C_ulFadeNone || bTarget)
        return pVolume->m_rTarget;
    const SndReal rElapsed = SND_fn_rGetCurrentTime(pVolume->m_hTimer) + pVolume->m_rOffset;
    // FadeVolume starts a fade only with a time above zero, so the divisor is positive. With 1
    // second gone of 4 the curve is asked for position 0.25.
    if (rElapsed < pVolume->m_rFadeTime)
        return SND_fn_rInterpolateFade(SND_fn_rDivRealRealSnd(rElapsed, pVolume->m_rFadeTime), pVolume->m_ulCurve,
                                       pVolume->m_rStart, pVolume->m_rTarget);
    StopFade(pVolume);
    pVolume->m_rStart = pVolume->m_rTarget;
    return pVolume->m_rTarget;
}

void SetVolumeAtOnce(SND_st_VolumeFade* pVolume, SndReal rDb)
{
    StopFade(pVolume);
    pVolume->m_rStart = pVolume->m_rTarget = rDb;
}

// A new fade replaces a running one and begins at the level reached by now, so the volume does not
// jump. Stopped at -10 dB on the way from 0 to -20, a fade back to 0 starts at -10 and rises.
void FadeVolume(SND_st_VolumeFade* pVolume, SndReal rDb, SndReal rTime, u32 ulCurve)
{
    if (rTime <= 0) {
        SetVolumeAtOnce(pVolume, rDb);
        return;
    }
    // Read before StopFade, because the current level depends on the timer that StopFade destroys.
    const SndReal rStart = CurrentVolume(pVolume, false);
    StopFade(pVolume);
    pVolume->m_rStart = rStart;
    pVolume->m_rTarget = rDb;
    // A start equal to the goal counts as falling. The readers here only ask whether the state is
    // SND_C_ulFadeNone.
    pVolume->m_ulFadeState = rStart < rDb ? SND_C_ulFadeRising : SND_C_ulFadeFalling;
    pVolume->m_rFadeTime = rTime;
    pVolume->m_ulCurve = ulCurve;
    pVolume->m_rOffset = 0;
    pVolume->m_hTimer = SND_fn_hCreateTimer();
}

// ---- the map ----
SND_st_ObjectType* FindType(SND_tdhObjectType hType)
{
    if (!g_pTypes)
        return nullptr;
    sndCMapNode* pNode = g_pTypes->Find(static_cast<u32>(hType));
    // The head node stands for the end of the map: Find answers it for a missing key, and its
    // value is not a type.
    return pNode == g_pTypes->GetHead() ? nullptr : static_cast<SND_st_ObjectType*>(pNode->m_pValue);
}

// Takes over pType: when the insert fails the record is deleted here, so the caller must neither
// use nor free it afterwards. A null record, from a failed allocation, is passed on as null.
SND_st_ObjectType* InsertType(SND_tdhObjectType hType, SND_st_ObjectType* pType)
{
    if (!pType)
        return nullptr;
    if (!g_pTypes)
        g_pTypes = SND_fn_pNewRecord<sndCMap>();
    // A handle taken already (a lookup of a missing one inserted it) is
    // refused rather than overwritten.
    sndCMapNode* pNode = g_pTypes ? g_pTypes->Insert(static_cast<u32>(hType), pType) : nullptr;
    // Three failures meet here: no map could be made, no node could be made, or the handle's node
    // holds another record.
    if (!pNode || pNode == g_pTypes->GetHead() || pNode->m_pValue != pType) {
        SND_fn_vDeleteRecord(pType);
        return nullptr;
    }
    return pType;
}

// ---- per-object volumes ----
SND_st_ObjectVolume* FindObjectVolume(SND_st_ObjectType* pType, u32 ulObject)
{
    for (SND_st_ObjectVolume* p = pType->m_lstObjectVolumes.GetFirst(); p; p = p->m_pNext)
        if (p->m_ulObject == ulObject)
            return p;
    return nullptr;
}

// The record is unlinked first, then its fade timer is destroyed, as the timer's handle is lost
// once the record is deleted. The pointer is dead after this call.
void RemoveObjectVolume(SND_st_ObjectType* pType, SND_st_ObjectVolume* pRecord)
{
    pType->m_lstObjectVolumes.Remove(pRecord);
    StopFade(&pRecord->m_stVolume);
    SND_fn_vDeleteRecord(pRecord);
}

// Does not look for an existing record. Callers search with FindObjectVolume first, which keeps
// one record for an object within a type.
SND_st_ObjectVolume* MakeObjectVolume(SND_st_ObjectType* pType, u32 ulObject, const char* szOutOfMemory)
{
    auto* pRecord = SND_fn_pNewRecord<SND_st_ObjectVolume>();
    if (!pRecord) {
        SND_fn_vDisplayErrorEx(10, szOutOfMemory, SND_C_ulErrorLevelError);
        return nullptr;
    }
    pRecord->m_ulObject = ulObject;
    // An object without a record reads as 0 dB, so a new record starts there and a first fade
    // begins from the level already in force.
    InitVolume(&pRecord->m_stVolume, 0);
    pRecord->m_ulReserved = 0;
    pType->m_lstObjectVolumes.AddTail(pRecord);
    return pRecord;
}

// ---- effect data ----
void FreeEffects(SND_st_EffectChainDescription* pEffects)
{
    // The arrays hold plain pointers, so what they point to goes first. A parameter map's values
    // are freed before the map, since they are reached only through its nodes.
    for (u32 i = 0; i < pEffects->m_aChain.GetCount(); ++i)
        SND_fn_vFree(pEffects->m_aChain[i]);
    for (u32 i = 0; i < pEffects->m_aParams.GetCount(); ++i) {
        sndCMap* pParams = pEffects->m_aParams[i].m_pParams;
        // Null where SND_fn_lSetObjectTypeEffectChain gave up before it had made this map.
        if (!pParams)
            continue;
        for (sndCMapNode* pNode = pParams->GetFirst(); pNode != pParams->GetHead(); pNode = sndCMap::Successor(pNode))
            SND_fn_vFree(pNode->m_pValue);
        SND_fn_vDeleteRecord(pParams);
    }
    // Emptied so that a later call, such as the destructor's, does not free the same pointers
    // twice.
    pEffects->m_aChain.Clear();
    pEffects->m_aParams.Clear();
}

// The type whose effect n exists; reports and answers null otherwise.
SND_st_ObjectType* EffectOwner(SND_tdhObjectType hType, u32 ulEffect)
{
    SND_st_ObjectType* pType = FindType(hType);
    if (!pType) {
        SND_fn_vDisplayError(8, "");
        return nullptr;
    }
    // Only a missing type is reported; an index past the chain answers null without a report. With
    // two effects, 0 and 1 pass and 2 does not. The parameter array is as long as the chain, so
    // the index holds for both.
    return ulEffect < pType->m_stEffects.m_aChain.GetCount() ? pType : nullptr;
}

void ReportInvalidType(const char* szFunction)
{
    char szText[128];
    std::snprintf(szText, sizeof szText, "%s has been called with invalid type id.", szFunction);
    SND_fn_vDisplayError(8, szText);
}

}  // namespace

SND_st_ObjectType::SND_st_ObjectType()
{
    m_stKeyCallbacks = {&KeyedZeroVector, &KeyedZeroVector, nullptr, 1};
    InitVolume(&m_stVolume, 0);
}

// Destroys the timers of the object volumes and of the type's own volume along with the memory.
// The callback registry belongs to the registry list, so it is handed back there, provided that
// list still exists.
SND_st_ObjectType::~SND_st_ObjectType()
{
    while (SND_st_ObjectVolume* pRecord = m_lstObjectVolumes.GetFirst())
        RemoveObjectVolume(this, pRecord);
    StopFade(&m_stVolume);
    FreeEffects(&m_stEffects);
    if (m_pRegistry)
        if (SND_cl_TypeRegistryList* pList = SND_fn_pGetTypeRegistryList())
            pList->DeleteRegistry(m_pRegistry);
}

// Fills only the empty slots, so a caller may supply any subset. After this the slots named below
// can be called without a null check.
void SND_fn_vFillDefaultObjectTypeCallbacks(_SND_tdstObjectTypeCallbacks* pCallbacks)
{
    auto fill = [](auto& rSlot, auto pfnDefault) {
        if (!rSlot)
            rSlot = pfnDefault;
    };
    fill(pCallbacks->m_pfnPosition, &ZeroVector);
    fill(pCallbacks->m_pfnVelocity, &ZeroVector);
    fill(pCallbacks->m_pfnExtra, &DefaultExtra);
    fill(pCallbacks->m_pfnParameter, &DefaultParameter);
    fill(pCallbacks->m_pfnSynthFloat, &DefaultSynthFloat);
    fill(pCallbacks->m_pfnSynthFlag, &DefaultSynthFlag);
    fill(pCallbacks->m_pfnEnvironment, &DefaultEnvironment);
    fill(pCallbacks->m_pfnAudible, &DefaultAudible);
    fill(pCallbacks->m_apfnAxes[0], &XAxis);
    fill(pCallbacks->m_apfnAxes[1], &YAxis);
    fill(pCallbacks->m_apfnAxes[2], &ZAxis);
}

// ---- internal ----

bool SND_fn_bObjectTypeExists(SND_tdhObjectType hType)
{
    return FindType(hType) != nullptr;
}

// Creates the type when it is missing, unlike FindType. A type made this way has no registered
// callbacks, so SND_fn_pGetObjectTypeCallbacks answers null for it. The result is null only when
// the record could not be made or inserted.
SND_st_ObjectType* SND_fn_pGetObjectType(SND_tdhObjectType hType)
{
    if (SND_st_ObjectType* pType = FindType(hType))
        return pType;
    return InsertType(hType, SND_fn_pNewRecord<SND_st_ObjectType>());
}

const _SND_tdstObjectTypeCallbacks* SND_fn_pGetObjectTypeCallbacks(SND_tdhObjectType hType)
{
    SND_st_ObjectType* pType = FindType(hType);
    // The callbacks are those registered for the current client key, so the answer can differ
    // between clients for the same type.
    return pType && pType->m_pRegistry ? pType->m_pRegistry->GetCallbacks(SND_fn_lGetClientKey()) : nullptr;
}

// An unknown type answers 0 dB, which adds nothing to a sum of volumes. Reading the current value
// may also end a fade that has run out.
SndReal SND_fn_rGetTypeVolume(SND_tdhObjectType hType, bool bTarget)
{
    SND_st_ObjectType* pType = FindType(hType);
    return pType ? CurrentVolume(&pType->m_stVolume, bTarget) : 0;
}

SndReal SND_fn_rGetObjectVolume(u32 ulObject, SND_tdhObjectType hType, bool bTarget)
{
    SND_st_ObjectType* pType = FindType(hType);
    SND_st_ObjectVolume* pRecord = pType ? FindObjectVolume(pType, ulObject) : nullptr;
    if (!pRecord)
        return 0;
    const SndReal rDb = CurrentVolume(&pRecord->m_stVolume, bTarget);
    // A record at rest on 0 dB says the same as no record, so it is dropped on reading. While a
    // fade is running it stays, even when the value read is 0, because the fade still needs it.
    if (rDb == 0 && pRecord->m_stVolume.m_ulFadeState == SND_C_ulFadeNone)
        RemoveObjectVolume(pType, pRecord);
    return rDb;
}

void SND_fn_vRemoveObjectVolumeRecord(u32 ulObject, SND_tdhObjectType hType)
{
    SND_st_ObjectType* pType = FindType(hType);
    if (SND_st_ObjectVolume* pRecord = pType ? FindObjectVolume(pType, ulObject) : nullptr)
        RemoveObjectVolume(pType, pRecord);
}

void SND_fn_vRemoveObjectVolumeRecords(SND_tdhObjectType hType)
{
    if (SND_st_ObjectType* pType = FindType(hType))
        while (SND_st_ObjectVolume* pRecord = pType->m_lstObjectVolumes.GetFirst())
            RemoveObjectVolume(pType, pRecord);
}

void SND_fn_vForEachObjectType(void (*pfnVisit)(SND_tdhObjectType hType, void* pContext), void* pContext)
{
    for (sndCMapNode* pNode = g_pTypes ? g_pTypes->GetFirst() : nullptr; pNode && pNode != g_pTypes->GetHead();) {
        // The visit may stop instances but leaves the types as they are.
        sndCMapNode* pNext = sndCMap::Successor(pNode);
        pfnVisit(static_cast<SND_tdhObjectType>(pNode->m_ulKey), pContext);
        pNode = pNext;
    }
}

void SND_fn_vFreeObjectTypes()
{
    // Done ahead of the null check and while the records still exist, so it happens even when no
    // type was ever added.
    SND_fn_vForgetLowerHalfTypes();
    if (!g_pTypes)
        return;
    // Only the values are deleted in the loop; the nodes stay valid for Successor until the map
    // itself goes.
    for (sndCMapNode* pNode = g_pTypes->GetFirst(); pNode != g_pTypes->GetHead(); pNode = sndCMap::Successor(pNode))
        SND_fn_vDeleteRecord(static_cast<SND_st_ObjectType*>(pNode->m_pValue));
    SND_fn_vDeleteRecord(g_pTypes);
    // Lookups after this find no type, and the next insert makes a new map.
    g_pTypes = nullptr;
}

// ---- public ----

SND_tdhObjectType SND_fn_hAddSoundObjectType(const _SND_tdstObjectTypeCallbacks* pCallbacks,
                                             const SndReal* prExtraVolume)
{
    SND_cl_SoundLockGuard lock;
    // A copy, because the defaults are filled in and the caller's struct is const. A null pointer
    // gives a type made of defaults alone.
    _SND_tdstObjectTypeCallbacks stCallbacks = pCallbacks ? *pCallbacks : _SND_tdstObjectTypeCallbacks{};
    SND_fn_vFillDefaultObjectTypeCallbacks(&stCallbacks);
    // The next handle is the number of types in the map: with 0, 1 and 2 present it is 3.
    // InsertType refuses it if it is in use, and the call then answers SND_C_hNoObjectType.
    const auto hType = static_cast<SND_tdhObjectType>(g_pTypes ? g_pTypes->GetCount() : 0);
    auto* pType = SND_fn_pNewRecord<SND_st_ObjectType>();
    if (!pType)
        return SND_C_hNoObjectType;
    // The pointer is kept, not the value, so what it points to has to outlive the type.
    pType->m_prExtraVolume = prExtraVolume;
    pType->m_pRegistry = SND_fn_pRegisterObjectTypeCallbacks(stCallbacks);
    // The record is not in the map yet, so it has to be deleted here. From InsertType on, that
    // function does the deleting.
    if (!pType->m_pRegistry) {
        SND_fn_vDeleteRecord(pType);
        return SND_C_hNoObjectType;
    }
    return InsertType(hType, pType) ? hType : SND_C_hNoObjectType;
}

void SND_fn_vSetSoundObjectTypeCallbacks(SND_tdhObjectType hType, const _SND_tdstObjectTypeKeyCallbacks* pCallbacks)
{
    SND_cl_SoundLockGuard lock;
    // This setter creates a missing type, even when pCallbacks is null; the other setters in this
    // section need an existing one.
    SND_st_ObjectType* pType = SND_fn_pGetObjectType(hType);
    if (pType && pCallbacks)
        pType->m_stKeyCallbacks = *pCallbacks;
}

// An unknown type is ignored without a report, where the two roll-off setters below report it.
void SND_fn_vSetRetInfoSoundObjectType(SND_tdhObjectType hType, SND_tdpfnObjectInfo pfnInfo)
{
    SND_cl_SoundLockGuard lock;
    if (SND_st_ObjectType* pType = FindType(hType))
        pType->m_pfnInfo = pfnInfo;
}

void SND_fn_vSetRetRollOffSoundObjectType(SND_tdhObjectType hType, SND_tdpfnRollOff pfnRollOff)
{
    SND_cl_SoundLockGuard lock;
    if (SND_st_ObjectType* pType = FindType(hType))
        pType->m_pfnRollOff = pfnRollOff;
    else
        ReportInvalidType("SND_fn_vSetRetRollOffSoundObjectType");
}

void SND_fn_vSetMultitrack3DRetRollOffSoundObjectType(SND_tdhObjectType hType,
                                                      SND_tdpfnMultitrackRollOff pfnRollOff)
{
    SND_cl_SoundLockGuard lock;
    if (SND_st_ObjectType* pType = FindType(hType))
        pType->m_pfnMultitrackRollOff = pfnRollOff;
    else
        ReportInvalidType("SND_fn_vSetMultitrack3DRetRollOffSoundObjectType");
}

// Replaces the whole chain: each id gets an entry at its own index, an empty parameter map and the
// active state 1. Ids {5, 9} give effect 0 with id 5 and effect 1 with id 9, and later calls
// address them by that index. Parameters set on the old chain are lost.
s32 SND_fn_lSetObjectTypeEffectChain(SND_tdhObjectType hType, const sndCUIntArray& aulEffects)
{
    SND_cl_SoundLockGuard lock;
    SND_st_ObjectType* pType = FindType(hType);
    if (!pType) {
        SND_fn_vDisplayError(8, "");
        return SND_C_lObjectTypeFail;
    }
    SND_st_EffectChainDescription& rEffects = pType->m_stEffects;
    // The old chain goes before the new one is built, so an allocation failure leaves the type
    // with no effects rather than with its former ones.
    FreeEffects(&rEffects);
    const u32 ulCount = aulEffects.GetCount();
    if (!rEffects.m_aChain.Resize(ulCount) || !rEffects.m_aParams.Resize(ulCount)) {
        FreeEffects(&rEffects);
        SND_fn_vDisplayErrorEx(10, "", SND_C_ulErrorLevelError);
        return SND_C_lObjectTypeFail;
    }
    // Fresh entries run until switched off.
    for (u32 i = 0; i < ulCount; ++i) {
        // The arrays are cleared over their full length before any entry is allocated, so
        // FreeEffects can walk them if a later step fails.
        rEffects.m_aChain[i] = nullptr;
        rEffects.m_aParams[i] = {1, nullptr};
    }
    for (u32 i = 0; i < ulCount; ++i) {
        auto* pEntry = static_cast<SND_st_EffectChainEntry*>(SND_fn_pAlloc(sizeof(SND_st_EffectChainEntry)));
        sndCMap* pParams = SND_fn_pNewRecord<sndCMap>();
        // Both pointers are stored before they are checked: if only one allocation worked,
        // FreeEffects still finds and frees it.
        rEffects.m_aChain[i] = pEntry;
        rEffects.m_aParams[i].m_pParams = pParams;
        if (!pEntry || !pParams) {
            FreeEffects(&rEffects);
            SND_fn_vDisplayErrorEx(10, "", SND_C_ulErrorLevelError);
            return SND_C_lObjectTypeFail;
        }
        *pEntry = {aulEffects[i], 0};
    }
    // Parameters and active states are new along with the chain, so all three flags are raised.
    rEffects.m_ulChainChanged = rEffects.m_ulParamsChanged = rEffects.m_ulActiveChanged = 1;
    return 0;
}

s32 SND_fn_lSetObjectTypeEffectActive(SND_tdhObjectType hType, u8 ucEffect, u8 ucActive)
{
    SND_cl_SoundLockGuard lock;
    SND_st_ObjectType* pType = EffectOwner(hType, ucEffect);
    if (!pType)
        return SND_C_lObjectTypeFail;
    SND_st_EffectParamEntry& rEntry = pType->m_stEffects.m_aParams[ucEffect];
    // The flag is raised only by a real change. The raw values are compared, so going from 1 to 2
    // counts as one.
    if (rEntry.m_ucActive != ucActive) {
        rEntry.m_ucActive = ucActive;
        pType->m_stEffects.m_ulActiveChanged = 1;
    }
    return 0;
}

s32 SND_fn_lSetObjectTypeEffectParam(SND_tdhObjectType hType, u8 ucEffect, u8 ucParam,
                                     const SND_st_EffectParamArg& stValue)
{
    SND_cl_SoundLockGuard lock;
    SND_st_ObjectType* pType = EffectOwner(hType, ucEffect);
    if (!pType)
        return SND_C_lObjectTypeFail;
    // Not null here: a chain is kept only if a map was made for each of its effects.
    sndCMap* pParams = pType->m_stEffects.m_aParams[ucEffect].m_pParams;
    sndCMapNode* pNode = pParams->Find(ucParam);
    auto* pValue = pNode != pParams->GetHead() ? static_cast<SND_st_EffectParamValue*>(pNode->m_pValue) : nullptr;
    // The first set of a parameter allocates its value; later sets overwrite that same block, so
    // the map's pointer stays good.
    if (!pValue) {
        pValue = static_cast<SND_st_EffectParamValue*>(SND_fn_pAlloc(sizeof(SND_st_EffectParamValue)));
        // A value that did not get into the map is reachable from nowhere else, so it is freed
        // here.
        if (!pValue || pParams->Insert(ucParam, pValue) == pParams->GetHead()) {
            SND_fn_vFree(pValue);
            SND_fn_vDisplayErrorEx(10, "", SND_C_ulErrorLevelError);
            return SND_C_lObjectTypeFail;
        }
    }
    *pValue = {};
    // The value's bytes are copied as they are, and the kind, cut to 8 bits, is what tells a
    // reader how to take them.
    pValue->m_ucType = static_cast<u8>(stValue.m_ulKind);
    std::memcpy(pValue->m_aucValue, &stValue.m_ulValue, sizeof stValue.m_ulValue);
    // Raised even when the value is the same as before, unlike the active flag.
    pType->m_stEffects.m_ulParamsChanged = 1;
    return 0;
}

// This call and the three after it add only the sound lock and pass the answer on unchanged.
s32 SND_fn_lRegisterEffect(const SND_st_EffectCallbacks* pCallbacks, u32* pulId)
{
    SND_cl_SoundLockGuard lock;
    return CEffectManager::GetInstance().RegisterEffect(pCallbacks, pulId);
}

s32 SND_fn_lUnregisterEffect(u32 ulId)
{
    SND_cl_SoundLockGuard lock;
    return CEffectManager::GetInstance().UnregisterEffect(ulId);
}

s32 SND_fn_lCreateEffectChain(u32 ulByteCount, const SND_st_EffectChainEntry* const* ppEntries,
                              VUSKFXCHAINHANDLE* pChain)
{
    SND_cl_SoundLockGuard lock;
    return CreateEffectChain(ulByteCount, ppEntries, pChain);
}

s32 SND_fn_lDestroyEffectChain(VUSKFXCHAINHANDLE* pChain)
{
    SND_cl_SoundLockGuard lock;
    return DestroyEffectChain(pChain);
}

void SND_fn_vChangeVolumeObjectType(SND_tdhObjectType hType, f32 fVolumeDb)
{
    SND_cl_SoundLockGuard lock;
    if (SND_st_ObjectType* pType = FindType(hType))
        SetVolumeAtOnce(&pType->m_stVolume, DbToReal(fVolumeDb));
}

// A time of zero or less sets the volume at once, through FadeVolume.
void SND_fn_vChangeVolumeObjectTypeWithFade(SND_tdhObjectType hType, f32 fVolumeDb, f32 fTime, u32 ulCurve)
{
    SND_cl_SoundLockGuard lock;
    if (SND_st_ObjectType* pType = FindType(hType))
        FadeVolume(&pType->m_stVolume, DbToReal(fVolumeDb), SND_fn_rConvertFloatTimeToRealTime(fTime), ulCurve);
}

f32 SND_fn_fGetVolumeSoundObjectType(SND_tdhObjectType hType, u32 ulFlag)
{
    SND_cl_SoundLockGuard lock;
    // Flag 1 asks for the target, other values for the current level. Half way along a linear fade
    // from 0 to -12 dB, flag 1 gives -12 and flag 0 gives -6.
    return RealToDb(SND_fn_rGetTypeVolume(hType, ulFlag == 1));
}

void SND_fn_vChangeVolumeObject(u32 ulObject, SND_tdhObjectType hType, f32 fVolumeDb)
{
    SND_cl_SoundLockGuard lock;
    SND_st_ObjectType* pType = FindType(hType);
    if (!pType)
        return;
    SND_st_ObjectVolume* pRecord = FindObjectVolume(pType, ulObject);
    const SndReal rDb = DbToReal(fVolumeDb);
    // 0 dB is what an object without a record has, so the record is removed instead of being set,
    // and none is made.
    if (rDb == 0) {
        if (pRecord)
            RemoveObjectVolume(pType, pRecord);
    } else {
        if (!pRecord && !(pRecord = MakeObjectVolume(pType, ulObject, "Cannot change volume for object, out of memory.")))
            return;
        SetVolumeAtOnce(&pRecord->m_stVolume, rDb);
    }
    // Called last, once the record is set or gone, and also when there was none to remove.
    SND_fn_vKeepObjectVolumeOfInstances(ulObject, hType);
}

void SND_fn_vChangeVolumeObjectWithFade(u32 ulObject, SND_tdhObjectType hType, f32 fVolumeDb, f32 fTime,
                                        u32 ulCurve)
{
    SND_cl_SoundLockGuard lock;
    SND_st_ObjectType* pType = FindType(hType);
    if (!pType)
        return;
    SND_st_ObjectVolume* pRecord = FindObjectVolume(pType, ulObject);
    // A record is made even for a fade to 0 dB. Its target is already 0, so the test below takes
    // the immediate branch and removes it again.
    if (!pRecord && !(pRecord = MakeObjectVolume(
                          pType, ulObject, "ChangeVolumeForObjectWithFade> Cannot change volume for object, out of memory.")))
        return;
    const SndReal rDb = DbToReal(fVolumeDb);
    const SndReal rTime = SND_fn_rConvertFloatTimeToRealTime(fTime);
    // A fade to where the record already goes is done at once.
    if (rDb == pRecord->m_stVolume.m_rTarget || rTime <= 0) {
        // The comparison is with the target, not the current level: half way to -10 dB, a second
        // fade to -10 jumps there.
        if (rDb == 0)
            RemoveObjectVolume(pType, pRecord);
        else
            SetVolumeAtOnce(&pRecord->m_stVolume, rDb);
    } else {
        // A fade to 0 dB keeps its record until SND_fn_rGetObjectVolume reads it after the end and
        // drops it.
        FadeVolume(&pRecord->m_stVolume, rDb, rTime, ulCurve);
    }
    SND_fn_vKeepObjectVolumeOfInstances(ulObject, hType);
}

f32 SND_fn_fGetVolumeSoundObject(u32 ulObject, SND_tdhObjectType hType, u32 ulFlag)
{
    SND_cl_SoundLockGuard lock;
    return RealToDb(SND_fn_rGetObjectVolume(ulObject, hType, ulFlag == 1));
}

void SND_fn_vChangeVolumeMTTChannelTrack(f32 fVolumeDb, f32 fTime, u32 ulCurve, u32 ulChannel, u32 ulTrack)
{
    SND_cl_SoundLockGuard lock;
    // The track is passed before the channel, the reverse of this function's own parameters.
    SND_fn_vSetMTTChannelTrackVolume(DbToReal(fVolumeDb), SND_fn_rConvertFloatTimeToRealTime(fTime), ulCurve,
                                     static_cast<s32>(ulTrack), ulChannel);
}

f32 SND_fn_fRealToFloat(const SndReal* prValue)
{
    // Null reads as 0; 98304 gives 1.5.
    return prValue ? static_cast<f32>(*prValue) / 65536.0f : 0.0f;
}

// NaN is 0 and values past the 16.16 range hold at its ends; volumes take
// SND_fn_rVolumeDbToReal instead, which knows what silence is.
void SND_fn_vFloatToReal(f32 fValue, SndReal* prValue)
{
    if (prValue)
        *prValue = Trov::FloatToInt<SndReal>(fValue * 65536.0f, 0);
}

f32 SND_fn_fGetFadeCurveValue(f32 fPosition, u32 ulCurve)
{
    SndReal rPosition = 0;
    SND_fn_vFloatToReal(fPosition, &rPosition);
    // RealToDb serves only for its division by 65536; the result is a curve value, not a volume. A
    // position of 0.5 goes in as 32768.
    return RealToDb(SND_fn_lGetFadeCurveValue(rPosition, ulCurve));
}

void SND_fn_vSetSoundEffect(u32 ulEffect)
{
    SND_cl_SoundLockGuard lock;
    SND_fn_vSetReverbEffect(ulEffect);
}
