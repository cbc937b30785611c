/*
 * Lets scripts save and load: the named values of a slot's info record, the list of saves, whole
 * saves with or without the packed world, and streams of single values. Each call fetches the save
 * container anew, and the info values and the size setting also need the slot service. Without a
 * container a call does nothing and answers a no-service code or a neutral value. Setting an info
 * value is refused while either is busy, so a script has to check the result and try again. The
 * streams carry no type marks from here, so values must be read with the counterparts of the
 * functions that wrote them.
 */
#include "engine/ai/functions/ai_save_data_functions.h"

#include "engine/ai/ai_string_pool.h"
#include "engine/foundation/sav_common.h"
#include "engine/foundation/sav_save_data.h"
#include "engine/foundation/sav_slot.h"
#include "engine/foundation/sav_world_state.h"

#include <bit>
#include <cstring>

namespace {

// "0000-00-00T00:00:00Z" and its terminator.
constexpr u32 kStampCharacters = 21;
// A date string fills two 32-byte units.
constexpr u32 kDateStringCharacters = 31;

SAV_cl_SaveData* Container()
{
    return SAV_fn_pGetSaveData();
}

// Container and service keep separate states, and both must be at rest. Neither pointer is tested
// here, so callers check both first.
bool Idle(const SAV_cl_SaveData* poContainer, const SAV_cl_Slot* poService)
{
    return poContainer->ulGetBusy() == SAV_cl_SaveData::e_Idle && poService->ulGetState() == SAV_cl_Slot::e_Idle;
}

s32 SetInfo(s32 lSlot, const char* szName, u32 ulValue)
{
    SAV_cl_SaveData* poContainer = Container();
    SAV_cl_Slot* poService = SAV_fn_pGetSaveService();
    // The order of the tests matters: the service's current slot and info record are looked at
    // only once both are known to be idle. A slot other than the current one is refused with the
    // same code as a missing record.
    s32 lResult = SAV_C_lNoService;
    if (!poContainer)
        lResult = SAV_C_lNoService;
    else if (poContainer->ulGetBusy() != SAV_cl_SaveData::e_Idle || (poService && !Idle(poContainer, poService)))
        lResult = SAV_C_lBusy;
    else if (!poService || !poService->pGetSaveInfo() || poService->ulGetCurrentSlot() != static_cast<u32>(lSlot))
        lResult = SAV_C_lRegistry;
    else
        lResult = SAV_fn_lSetValue(szName ? szName : "", poService->pGetSaveInfo(), ulValue);
    // Every outcome passes through here, so the name is given up on a refusal too, and only after
    // the last use of it. Callers must not use the string afterwards.
    AI_fn_vFreeTempString(szName);
    return lResult;
}

// Has two fallbacks: ulWithoutContainer when there is no container, and ulDefault when there is
// one but it is busy, the service is missing or the name is not found.
u32 GetInfo(s32 lSlot, const char* szName, u32 ulDefault, u32 ulWithoutContainer)
{
    const SAV_cl_SaveData* poContainer = Container();
    SAV_cl_Slot* poService = SAV_fn_pGetSaveService();
    u32 ulValue = poContainer ? ulDefault : ulWithoutContainer;
    // The default is put back after a failed lookup, so nothing the lookup may have left in
    // ulValue is answered.
    if (poContainer && poService && Idle(poContainer, poService) &&
        poService->lGetValue(static_cast<u32>(lSlot), szName ? szName : "", &ulValue) != SAV_C_lDone)
        ulValue = ulDefault;
    AI_fn_vFreeTempString(szName);
    return ulValue;
}

s32 Write(s32 lSlot, s32 lTag, const u16* wszName, const u16* wszComment, s32 lPassed, s32 lHeader, bool bPackWorld)
{
    SAV_cl_SaveData* poContainer = Container();
    const u32 ulHeader = static_cast<u32>(lHeader);
    // No idle test is made before the call; whatever lSave answers goes back to the script. The
    // header is a single word handed over by address, and the wide strings are only recast to the
    // character type that lSave takes.
    const s32 lResult = poContainer ? poContainer->lSave(lSlot, SAV_fn_poGetWorldAccess()->pGetCurrentWorld(), lTag,
                                                         reinterpret_cast<const char16_t*>(wszName),
                                                         reinterpret_cast<const char16_t*>(wszComment),
                                                         static_cast<u32>(lPassed), &ulHeader, bPackWorld)
                                    : static_cast<s32>(SAV_C_lNoService);
    // Both strings are given up whether or not the save was accepted, even without a container.
    AI_fn_vFreeTempString(wszName);
    AI_fn_vFreeTempString(wszComment);
    return lResult;
}

s32 Push(u32 ulStream, const void* pValue, u32 ulSize)
{
    SAV_cl_SaveData* poContainer = Container();
    return poContainer ? poContainer->lPushValue(ulStream, pValue, ulSize) : static_cast<s32>(SAV_C_lNoService);
}

// The next item of a stream into pOut (ulSize bytes), which stays zero when
// the container is not reading or the stream has ended.
void Pop(u32 ulStream, void* pOut, u32 ulSize)
{
    if (!pOut)
        return;
    // Cleared first because a missing container skips the pop, and again after a failed pop, which
    // may have written part of an item. The pop is not told ulSize, so the stream's items must fit
    // what pOut points to.
    std::memset(pOut, 0, ulSize);
    if (SAV_cl_SaveData* poContainer = Container())
        if (poContainer->lPopValue(ulStream, pOut) != SAV_C_lDone)
            std::memset(pOut, 0, ulSize);
}

}  // namespace

s32 AI_fn_lSaveNewInfo(s32 lSlot)
{
    const SAV_cl_SaveData* poContainer = Container();
    if (!poContainer)
        return SAV_C_lNoService;
    if (poContainer->ulGetBusy() != SAV_cl_SaveData::e_Idle)
        return SAV_C_lBusy;
    return SAV_fn_lNewSaveInfo(static_cast<u32>(lSlot));
}

s32 AI_fn_lSaveSetInfoValue(s32 lSlot, const char* szName, s32 lValue)
{
    return SetInfo(lSlot, szName, static_cast<u32>(lValue));
}

s32 AI_fn_lSaveSetInfoFloat(s32 lSlot, const char* szName, f32 fValue)
{
    // Info values are 32-bit words, so the float travels as its bits: 1.5 is stored as 0x3FC00000,
    // where a plain conversion would cut it to 1. It must be read back with
    // AI_fn_fSaveGetInfoFloat.
    return SetInfo(lSlot, szName, std::bit_cast<u32>(fValue));
}

s32 AI_fn_lSaveGetInfoValue(s32 lSlot, const char* szName, s32 lDefault)
{
    // With a default of 7, an unknown name or a busy container answers 7, but a missing container
    // answers 0.
    return static_cast<s32>(GetInfo(lSlot, szName, static_cast<u32>(lDefault), 0));
}

f32 AI_fn_fSaveGetInfoFloat(s32 lSlot, const char* szName, f32 fDefault)
{
    return std::bit_cast<f32>(GetInfo(lSlot, szName, std::bit_cast<u32>(fDefault), std::bit_cast<u32>(0.0f)));
}

s32 AI_fn_lSaveWriteInfo(s32 lSlot)
{
    SAV_cl_SaveData* poContainer = Container();
    return poContainer ? poContainer->lWriteInfo(static_cast<u32>(lSlot)) : static_cast<s32>(SAV_C_lNoService);
}

s32 AI_fn_lSaveReadInfo(s32 lSlot)
{
    SAV_cl_SaveData* poContainer = Container();
    if (!poContainer)
        return SAV_C_lNoService;
    if (poContainer->ulGetBusy() != SAV_cl_SaveData::e_Idle)
        return SAV_C_lBusy;
    if (!SAV_fn_pGetSaveService())
        return SAV_C_lRegistry;
    const s32 lResult = poContainer->lReadInfo(static_cast<u32>(lSlot));
    if (lResult == SAV_C_lDone)
        return lResult;
    // Nothing to read: the slot starts with an empty record.
    const s32 lNew = SAV_fn_lNewSaveInfo(static_cast<u32>(lSlot));
    // Even when the empty record is made, the read's own failure is answered, so the script can
    // tell a fresh slot from a loaded one. The code of the second step replaces it only if that
    // fails too.
    return lNew != SAV_C_lDone ? lNew : lResult;
}

s32 AI_fn_lSaveEnumerate(s32 lDevice, s32 lValue)
{
    SAV_cl_SaveData* poContainer = Container();
    return poContainer ? poContainer->lEnumerate(static_cast<u32>(lDevice), static_cast<u32>(lValue))
                       : static_cast<s32>(SAV_C_lNoService);
}

s32 AI_fn_lSaveGetCount()
{
    const SAV_cl_SaveData* poContainer = Container();
    if (!poContainer)
        return SAV_C_lNoService;
    u32 ulCount = 0;
    // A busy container or a failed count also answers 0, so 0 does not prove that there are no
    // saves.
    if (poContainer->ulGetBusy() != SAV_cl_SaveData::e_Idle || SAV_fn_lServiceGetCount(&ulCount) != SAV_C_lDone)
        return 0;
    return static_cast<s32>(ulCount);
}

s32 AI_fn_lSaveGetListValue(s32 lSave, s32 lIndex)
{
    SAV_cl_SaveData* poContainer = Container();
    u32 ulValue = 0;
    // A negative index is turned away before the cast, which would make 4294967295 of -1. The 0 of
    // a failure looks the same as a stored 0.
    if (!poContainer || lIndex < 0 ||
        poContainer->lGetHeaderValue(lSave, static_cast<u32>(lIndex), &ulValue) != SAV_C_lDone)
        return 0;
    return static_cast<s32>(ulValue);
}

s32 AI_fn_lSaveGetListKey(s32 lSave)
{
    SAV_cl_SaveData* poContainer = Container();
    if (!poContainer)
        return 0;
    // The result of lGetTag is not looked at: -1 is answered unless the call writes a tag, while 0
    // can also mean that there is no container.
    s32 lTag = -1;
    poContainer->lGetTag(lSave, &lTag);
    return lTag;
}

const u16* AI_fn_szSaveGetListDate(s32 lSave)
{
    SAV_cl_SaveData* poContainer = Container();
    if (!poContainer)
        return AI_C_wszEmptyString;
    char16_t awszStamp[kStampCharacters];
    poContainer->lGetTimeStamp(lSave, awszStamp);
    u16* wsz = AI_fn_wszNewWideBuffer(kDateStringCharacters);
    // When no buffer can be had, the answer is the same shared empty string as without a
    // container.
    if (!wsz)
        return AI_C_wszEmptyString;
    // Copies 21 characters of two bytes, 42 bytes with the terminator, well within the 31
    // characters asked for.
    std::memcpy(wsz, awszStamp, sizeof awszStamp);
    return wsz;
}

s32 AI_fn_lSaveWrite(s32 lSlot, s32 lTag, const u16* wszName, const u16* wszComment, s32 lPassed, s32 lHeader)
{
    return Write(lSlot, lTag, wszName, wszComment, lPassed, lHeader, true);
}

s32 AI_fn_lSaveWriteNoWorld(s32 lSlot, s32 lTag, const u16* wszName, const u16* wszComment, s32 lPassed,
                            s32 lHeader)
{
    // The current world is still handed to the container; only the packing flag differs from
    // AI_fn_lSaveWrite.
    return Write(lSlot, lTag, wszName, wszComment, lPassed, lHeader, false);
}

s32 AI_fn_lSaveRead(s32 lSlot)
{
    SAV_cl_SaveData* poContainer = Container();
    return poContainer ? poContainer->lRead(lSlot) : static_cast<s32>(SAV_C_lNoService);
}

s32 AI_fn_lSaveDelete(s32 lSave)
{
    SAV_cl_SaveData* poContainer = Container();
    return poContainer ? poContainer->lDelete(lSave) : static_cast<s32>(SAV_C_lNoService);
}

s32 AI_fn_lSaveCheckSpace(s32 lValue)
{
    SAV_cl_SaveData* poContainer = Container();
    return poContainer ? poContainer->lCheckFreeSpace(static_cast<u32>(lValue)) : static_cast<s32>(SAV_C_lNoService);
}

s32 AI_fn_lSaveSetSize(s32 lSize, s32 lCount)
{
    const SAV_cl_SaveData* poContainer = Container();
    const SAV_cl_Slot* poService = SAV_fn_pGetSaveService();
    if (!poContainer || !poService)
        return SAV_C_lNoService;
    if (!Idle(poContainer, poService))
        return SAV_C_lBusy;
    // Checked after the busy test, so a bad size during an operation answers busy. The lower limit
    // of 1 also keeps negative numbers from turning into huge unsigned ones.
    if (lSize < 1 || lCount < 1)
        return SAV_C_lBadArgument;
    return SAV_fn_lServiceConfigure(static_cast<u32>(lSize), static_cast<u32>(lCount));
}

void AI_fn_vSaveClear()
{
    if (SAV_cl_SaveData* poContainer = Container())
        poContainer->vClear();
}

bool AI_fn_bSaveHasLoadedData()
{
    const SAV_cl_SaveData* poContainer = Container();
    // Having data is not enough: the stream reads below yield items only while the container is in
    // reading mode.
    return poContainer && poContainer->bHasData() && poContainer->ulGetMode() == SAV_cl_SaveData::e_ModeReading;
}

s32 AI_fn_lSaveStreamWriteInt(s32 lValue)
{
    return Push(SAV_e_StreamLong, &lValue, sizeof lValue);
}

s32 AI_fn_lSaveStreamWriteFloat(f32 fValue)
{
    // Floats share the stream of the integers, four bytes each. A 1.0 read back as an integer
    // would give 1065353216, so reads have to match the writes in type.
    return Push(SAV_e_StreamLong, &fValue, sizeof fValue);
}

s32 AI_fn_lSaveStreamWriteVector(const MTH_st_Vector3* pValue)
{
    return Push(SAV_e_StreamVector, pValue, sizeof(MTH_st_Vector3));
}

s32 AI_fn_lSaveStreamWriteMatrix(const MTH_st_Matrix* pValue)
{
    return Push(SAV_e_StreamBlock, pValue, sizeof(MTH_st_Matrix));
}

s32 AI_fn_lSaveStreamWriteInt4(s32 lValue)
{
    // Uses a stream apart from the other integers, so it must be read with
    // AI_fn_lSaveStreamReadInt4 and takes no place among the values of the long stream.
    return Push(SAV_e_StreamScratch, &lValue, sizeof lValue);
}

s32 AI_fn_lSaveStreamReadInt()
{
    s32 l;
    // The variable needs no start value, since Pop clears it before anything can fail. An ended
    // stream therefore reads as 0, which a script cannot tell from a stored 0.
    Pop(SAV_e_StreamLong, &l, sizeof l);
    return l;
}

f32 AI_fn_fSaveStreamReadFloat()
{
    f32 f;
    Pop(SAV_e_StreamLong, &f, sizeof f);
    return f;
}

void AI_fn_vSaveStreamReadVector(MTH_st_Vector3* pOut)
{
    // The operand of sizeof is not evaluated, so a null pOut is not followed here; Pop turns it
    // away, and no item is taken from the stream.
    Pop(SAV_e_StreamVector, pOut, sizeof *pOut);
}

void AI_fn_vSaveStreamReadMatrix(MTH_st_Matrix* pOut)
{
    Pop(SAV_e_StreamBlock, pOut, sizeof *pOut);
}

s32 AI_fn_lSaveStreamReadInt4()
{
    s32 l;
    Pop(SAV_e_StreamScratch, &l, sizeof l);
    return l;
}
