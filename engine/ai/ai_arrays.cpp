#include "engine/ai/ai_arrays.h"

#include "engine/ai/ai_context.h"
#include "engine/ai/ai_interpreter.h"
#include "engine/ai/ai_memory.h"
#include "engine/ai/ai_model.h"
#include "engine/ai/ai_module.h"
#include "engine/ai/ai_script_data.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/ai/ai_text_read.h"
#include "engine/ai/ai_tracks.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <cstring>

AI_st_ArrayTable* AI_g_pstArrayTable = nullptr;

namespace {

bool IsStringKind(u8 ucKind)
{
    return ucKind == AI_C_ucArrayNarrowStrings || ucKind == AI_C_ucArrayWideStrings;
}

u8* Element(const AI_st_Array* a, s32 p)
{
    return a->m_pData + size_t(p) * a->m_uwElementSize;
}

// Calls f(slot) for every string slot of the element: the element itself for
// the string kinds, each string field the model's object memory lists for
// structures (fields reaching past the element are left alone).
template <typename F>
void ForEachStringSlot(const AI_st_Array* a, u8* pElement, F f)
{
    if (IsStringKind(a->m_ucKind)) {
        f(reinterpret_cast<u32*>(pElement));
        return;
    }
    if (a->m_ucKind != AI_C_ucArrayStructures || !a->m_pstModel || !a->m_pstModel->m_pstObjectDescriptor)
        return;
    const AI_st_MemoryDescriptor* d = a->m_pstModel->m_pstObjectDescriptor;
    for (u32 i = 0; i < d->m_ulCount; ++i) {
        const AI_st_DescriptorField& fd = d->m_astFields[i];
        if (!(fd.m_uwFlags & AI_C_uwFieldString))
            continue;
        const u32 ulCells = fd.m_ulSize < 4 ? 1 : fd.m_ulSize / 4;
        for (u32 c = 0; c < ulCells; ++c) {
            const u32 ulOffset = fd.m_ulOffset + c * 4;
            if (ulOffset % 4 || ulOffset + 4 > a->m_uwElementSize)
                break;
            f(reinterpret_cast<u32*>(pElement + ulOffset));
        }
    }
}

// An element moved from one address to another: the strings its slots held
// at the old address are held at the new one.
void Rehome(const AI_st_Array* a, u8* pFrom, u8* pTo)
{
    AI_st_StringPool* pool = AI_g_pstStringPool;
    if (!pool)
        return;
    ForEachStringSlot(a, pTo, [&](u32* pulSlot) {
        const s32 u = AI_fn_lPoolStringUnit(Trov::CellToPointer(*pulSlot));
        const uintptr_t ulOld = reinterpret_cast<uintptr_t>(pulSlot) - reinterpret_cast<uintptr_t>(pTo) +
                                reinterpret_cast<uintptr_t>(pFrom);
        if (u >= 0 && reinterpret_cast<uintptr_t>(pool->m_apulHolders[u]) == ulOld)
            pool->m_apulHolders[u] = pulSlot;
    });
}

// An array grows without a bound of its own: its moves are the run's work,
// paid by the bytes they move as a text's copy is, before anything moves.
bool PayMove(const AI_st_Array* a, s32 n)
{
    // Asked even for no move: a run that has failed changes no array.
    return AI_fn_bChargeText(u64(std::max(n, 0)) * a->m_uwElementSize);
}

// Every element's strings freed and the count 0 (unpaid: the callers pay).
void ClearElements(AI_st_Array* a);

// Moves n elements from index lFrom to index lTo, their strings with them
// (paid by the caller, PayMove).
void MoveElements(AI_st_Array* a, s32 lFrom, s32 lTo, s32 n)
{
    if (n <= 0 || lFrom == lTo)
        return;
    std::memmove(Element(a, lTo), Element(a, lFrom), size_t(n) * a->m_uwElementSize);
    for (s32 i = 0; i < n; ++i)
        Rehome(a, Element(a, lFrom + i), Element(a, lTo + i));
}

// A new data block of the capacity with the elements (and the holds of their
// strings) carried over. False, changing nothing, when it cannot be had.
bool Regrow(AI_st_Array* a, s32 lCapacity)
{
    const u64 ullBytes = u64(lCapacity) * a->m_uwElementSize;
    if (ullBytes > 0x7FFFFFF0u) {
        Trov::LogF(Trov::LogError, "AI: an array of %d elements of %u bytes cannot grow further\n", a->m_lCount,
                   u32(a->m_uwElementSize));
        return false;
    }
    auto* pNew = static_cast<u8*>(AI_fn_pvNewScriptData(u32(ullBytes)));
    if (!pNew) {
        Trov::LogF(Trov::LogError, "AI: no memory to grow an array to %d elements\n", lCapacity);
        return false;
    }
    u8* pOld = a->m_pData;
    if (a->m_lCount > 0) {
        std::memcpy(pNew, pOld, size_t(a->m_lCount) * a->m_uwElementSize);
        for (s32 i = 0; i < a->m_lCount; ++i)
            Rehome(a, pOld + size_t(i) * a->m_uwElementSize, pNew + size_t(i) * a->m_uwElementSize);
    }
    AI_fn_vFreeScriptData(pOld);
    a->m_pData = pNew;
    a->m_lCapacity = lCapacity;
    return true;
}

// Room for one more element at the end, cleared, without counting it yet.
bool MakeRoom(AI_st_Array* a)
{
    if (a->m_lCount >= a->m_lCapacity && !Regrow(a, std::max(a->m_lCapacity * 2, a->m_lCount + 1)))
        return false;
    std::memset(Element(a, a->m_lCount), 0, a->m_uwElementSize);
    return true;
}

// The strings the element's slots own are freed and the slots emptied.
void FreeElementStrings(AI_st_Array* a, s32 p)
{
    ForEachStringSlot(a, Element(a, p), [](u32* pulSlot) {
        const s32 u = AI_fn_lHeldUnit(pulSlot);
        if (u >= 0)
            AI_fn_lFreeRun(u);
        *pulSlot = 0;
    });
}

void ClearElements(AI_st_Array* a)
{
    for (s32 p = 0; p < a->m_lCount; ++p)
        FreeElementStrings(a, p);
    a->m_lCount = 0;
}

// The element keeps its strings but no longer owns them: they become
// temporaries for whoever takes the element's value.
void DropElementHolds(AI_st_Array* a, s32 p)
{
    ForEachStringSlot(a, Element(a, p), [](u32* pulSlot) {
        const s32 u = AI_fn_lHeldUnit(pulSlot);
        if (u >= 0)
            AI_fn_vUnholdRun(u);
    });
}

// A structure's string fields get runs of their own (the caller's texts
// stay the caller's); when the pool is full a field keeps the caller's text.
void CopyFieldStrings(AI_st_Array* a, s32 p)
{
    ForEachStringSlot(a, Element(a, p), [](u32* pulSlot) {
        const char* szText = static_cast<const char*>(Trov::CellToPointer(*pulSlot));
        if (!szText || !AI_g_pstStringPool)
            return;
        const s32 lUnits = AI_fn_lPoolStringUnits(szText);
        const u32 ulBytes = lUnits > 0 ? u32(lUnits) * AI_C_ulStringUnitBytes : u32(std::strlen(szText)) + 1;
        const s32 u = AI_fn_lAllocString(ulBytes, pulSlot, 0);
        if (u < 0) {
            *pulSlot = Trov::PointerToCell(szText);
            return;
        }
        std::memmove(Trov::CellToPointer(*pulSlot), szText, ulBytes);
    });
}

// An element larger than a cell comes as the address of its bytes, copied
// whole: they must lie in memory the engine measures, all of them.
bool ShortRecord(const AI_st_Array* a, u32 ulValue)
{
    const void* p = Trov::CellToPointer(ulValue);
    if (a->m_uwElementSize <= 4 || ulValue == 0 || AI_fn_bInRunData(AI_g_pstContext, p, a->m_uwElementSize))
        return false;
    u64 ullRoom = 0;
    if (AI_fn_bMeasuredRoom(p, &ullRoom) && ullRoom >= a->m_uwElementSize)
        return false;
    Trov::LogF(Trov::LogError, "AI: 0x%08X does not hold an element of %u bytes; the array does not take it\n", ulValue,
               u32(a->m_uwElementSize));
    return true;
}

// A string array takes texts only: a cell that names none (or whose
// terminator lies past what holds it) is refused, not kept to be read later.
bool RefusedValue(const AI_st_Array* a, u32 ulValue)
{
    if (ShortRecord(a, ulValue))
        return true;
    const void* p = Trov::CellToPointer(ulValue);
    if (!IsStringKind(a->m_ucKind) || ulValue == 0 ||
        (a->m_ucKind == AI_C_ucArrayWideStrings ? AI_fn_wszTextOrEmpty(static_cast<const u16*>(p)) == p
                                                : AI_fn_szTextOrEmpty(static_cast<const char*>(p)) == p))
        return false;
    Trov::LogF(Trov::LogError, "AI: 0x%08X names no text; a string array does not take it\n", ulValue);
    return true;
}

void StoreValue(AI_st_Array* a, s32 p, u32 ulValue)
{
    u8* e = Element(a, p);
    switch (a->m_uwElementSize) {
    case 1:
        *e = u8(ulValue);
        return;
    case 2: {
        const u16 uw = u16(ulValue);
        std::memcpy(e, &uw, 2);
        return;
    }
    case 4:
        if (IsStringKind(a->m_ucKind))
            AI_fn_lAssignString(reinterpret_cast<u32*>(e), static_cast<const char*>(Trov::CellToPointer(ulValue)), 0);
        else
            std::memcpy(e, &ulValue, 4);
        break;
    default: {
        const void* pFrom = Trov::CellToPointer(ulValue);
        if (pFrom)
            std::memmove(e, pFrom, a->m_uwElementSize);
        else
            std::memset(e, 0, a->m_uwElementSize);
        break;
    }
    }
    if (a->m_ucKind == AI_C_ucArrayStructures)
        CopyFieldStrings(a, p);
}

s32 ValueOf(const AI_st_Array* a, s32 p)
{
    const u8* e = Element(a, p);
    switch (a->m_uwElementSize) {
    case 1:
        return s8(*e);
    case 2: {
        s16 w;
        std::memcpy(&w, e, 2);
        return w;
    }
    case 4: {
        s32 l;
        std::memcpy(&l, e, 4);
        return l;
    }
    default:
        return s32(Trov::PointerToCell(e));
    }
}

// A cell naming no text is the empty text, and equals no other.
template <typename C>
bool SameText(const C* a, const C* b)
{
    if (!a || !b)
        return a == b;
    return AI_fn_ulCompareTexts(14, sizeof(C) == 1 ? 11 : 34, a, b) != 0;
}

bool Equals(const AI_st_Array* a, s32 i, u32 ulValue)
{
    const u8* e = Element(a, i);
    switch (a->m_uwElementSize) {
    case 1:
        return *e == u8(ulValue);
    case 2: {
        u16 uw;
        std::memcpy(&uw, e, 2);
        return uw == u16(ulValue);
    }
    case 4: {
        u32 ul;
        std::memcpy(&ul, e, 4);
        if (a->m_ucKind == AI_C_ucArrayNarrowStrings)
            return SameText(static_cast<const char*>(Trov::CellToPointer(ul)),
                            static_cast<const char*>(Trov::CellToPointer(ulValue)));
        if (a->m_ucKind == AI_C_ucArrayWideStrings)
            return SameText(static_cast<const u16*>(Trov::CellToPointer(ul)),
                            static_cast<const u16*>(Trov::CellToPointer(ulValue)));
        return ul == ulValue;
    }
    default: {
        const void* pValue = Trov::CellToPointer(ulValue);
        return pValue && std::memcmp(e, pValue, a->m_uwElementSize) == 0;
    }
    }
}

AI_st_Array* LiveSlot(uintptr_t ulSlot)
{
    return (ulSlot == 0 || (ulSlot & 1u)) ? nullptr : reinterpret_cast<AI_st_Array*>(ulSlot);
}

}  // namespace

u16 AI_fn_uwTypeSize(u8 ucType)
{
    if (ucType >= 1 && ucType <= 3)
        return 1;
    if (ucType == 4 || ucType == 5 || ucType == 32)
        return 2;
    if ((ucType >= 6 && ucType <= 8) || (ucType >= 11 && ucType <= 24) || ucType == 33 || ucType == 34)
        return 4;
    if (ucType == 9)
        return 12;
    if (ucType == 10)
        return 64;
    return 0;
}

// ---------------------------------------------------------------- the table

bool AI_fn_bCreateArrayTable()
{
    if (AI_g_pstArrayTable)
        return true;
    auto* t = static_cast<AI_st_ArrayTable*>(ENG_fn_pAlignedAlloc16(sizeof(AI_st_ArrayTable)));
    if (!t)
        return false;
    std::memset(t, 0, sizeof *t);
    t->m_lFreeHead = -1;
    t->m_lHighWater = 0;
    AI_g_pstArrayTable = t;
    return true;
}

void AI_fn_vFreeArrayTable()
{
    AI_st_ArrayTable* t = AI_g_pstArrayTable;
    if (!t)
        return;
    AI_fn_vDestroyArraysByLifetime(0);
    // Classes 4 and above never die by lifetime; shut-down still frees them.
    for (s32 i = t->m_lHighWater - 1; i >= 0; --i)
        AI_fn_vFreeArray(LiveSlot(t->m_aulSlots[i]));
    ENG_fn_vAlignedFree16(t);
    AI_g_pstArrayTable = nullptr;
}

AI_st_ArrayHandle AI_fn_hCreateArray(u32 ulElementSize, s32 lCapacity, u8 ucKind, AI_st_Model* pTypeModel,
                                     u32 ulRecordWord)
{
    AI_st_ArrayTable* t = AI_g_pstArrayTable;
    if (!t)
        return AI_C_hNoArray;
    if (t->m_lFreeHead < 0 && t->m_lHighWater >= AI_C_lArraySlots) {
        Trov::LogF(Trov::LogError, "AI: the array table holds %d arrays; no more is made\n", AI_C_lArraySlots);
        return AI_C_hNoArray;
    }
    AI_st_Array* a = AI_fn_pNewArray(ulElementSize, lCapacity, ucKind, pTypeModel, ulRecordWord);
    if (!a)
        return AI_C_hNoArray;
    s32 lSlot;
    if (t->m_lFreeHead >= 0) {
        lSlot = t->m_lFreeHead;
        t->m_lFreeHead = s32(intptr_t(t->m_aulSlots[lSlot]) >> 1);
    } else {
        lSlot = t->m_lHighWater++;
    }
    t->m_aulSlots[lSlot] = reinterpret_cast<uintptr_t>(a);
    return AI_fn_hMakeArrayHandle(lSlot);
}

AI_st_Array* AI_fn_pGetArray(AI_st_ArrayHandle hArray)
{
    return AI_fn_pArrayOfHandle(AI_g_pstArrayTable, hArray);
}

s32 AI_fn_lDestroyArray(AI_st_ArrayHandle hArray)
{
    AI_st_ArrayTable* t = AI_g_pstArrayTable;
    AI_st_Array* a = AI_fn_pArrayOfHandle(t, hArray);
    if (!a)
        return 0;
    const s32 lSlot = AI_fn_lArrayHandleSlot(t, hArray);
    AI_fn_vFreeArray(a);
    if (lSlot == t->m_lHighWater - 1) {
        t->m_aulSlots[lSlot] = 0;
        --t->m_lHighWater;
    } else {
        t->m_aulSlots[lSlot] = uintptr_t(intptr_t(t->m_lFreeHead) * 2 + 1);
        t->m_lFreeHead = lSlot;
    }
    return 1;
}

void AI_fn_vDestroyArraysByLifetime(u32 ulLevel)
{
    AI_st_ArrayTable* t = AI_g_pstArrayTable;
    if (!t)
        return;
    for (s32 i = t->m_lHighWater - 1; i >= 0; --i) {
        const AI_st_Array* a = LiveSlot(t->m_aulSlots[i]);
        if (a && u32(a->m_ucLifetime) + ulLevel < 4)
            AI_fn_lDestroyArray(AI_fn_hMakeArrayHandle(i));
    }
}

void AI_fn_vResetStringsAndArrays(u32 ulLevel)
{
    AI_st_ArrayTable* t = AI_g_pstArrayTable;
    if (!t) {
        AI_fn_vResetStringPool();
        return;
    }
    // The strings of arrays that outlive the level must keep their units:
    // the pool hands out reset units again at once.
    u32 aulKeep[AI_C_ulStringMapWords] = {};
    for (s32 i = 0; i < t->m_lHighWater; ++i) {
        AI_st_Array* a = LiveSlot(t->m_aulSlots[i]);
        if (!a || u32(a->m_ucLifetime) + ulLevel < 4)
            continue;
        for (s32 p = 0; p < a->m_lCount; ++p)
            ForEachStringSlot(a, Element(a, p), [&](u32* pulSlot) {
                const s32 u = AI_fn_lHeldUnit(pulSlot);
                if (u >= 0)
                    aulKeep[u >> 5] |= 1u << (u & 31);
            });
    }
    AI_fn_vResetStringPoolKeeping(aulKeep);
    AI_fn_vDestroyArraysByLifetime(ulLevel);
}

// ---------------------------------------------------------------- headers

AI_st_Array* AI_fn_pNewArray(u32 ulElementSize, s32 lCapacity, u8 ucKind, AI_st_Model* pTypeModel,
                             u32 ulRecordWord)
{
    if (ulElementSize == 0 || ulElementSize > 0xFFFF || (ucKind == AI_C_ucArrayStructures && !pTypeModel) ||
        (IsStringKind(ucKind) && ulElementSize != 4))
        return nullptr;
    if (lCapacity < 0)
        lCapacity = 0;
    auto* a = static_cast<AI_st_Array*>(ENG_fn_pAlignedAlloc16(sizeof(AI_st_Array)));
    if (!a)
        return nullptr;
    std::memset(a, 0, sizeof *a);
    a->m_uwElementSize = u16(ulElementSize);
    a->m_ucKind = ucKind;
    if (lCapacity > 0 && !Regrow(a, lCapacity)) {
        ENG_fn_vAlignedFree16(a);
        return nullptr;
    }
    // An array of structures holds its type's model: one whose count is
    // full gets no array.
    if (ucKind == AI_C_ucArrayStructures && !AI_fn_bHoldModel(pTypeModel)) {
        AI_fn_vFreeScriptData(a->m_pData);
        ENG_fn_vAlignedFree16(a);
        return nullptr;
    }
    if (ucKind == AI_C_ucArrayStructures) {
        a->m_pstModel = pTypeModel;
    } else if (ucKind == AI_C_ucArrayRecordsA || ucKind == AI_C_ucArrayRecordsB) {
        a->m_ulRecordWord = ulRecordWord;
    }
    return a;
}

void AI_fn_vFreeArray(AI_st_Array* a)
{
    if (!a)
        return;
    // A destroyed array lets go of its strings whatever its run can pay: the
    // destroy of a script pays for them before it comes here.
    ClearElements(a);
    if (a->m_ucKind == AI_C_ucArrayStructures && a->m_pstModel)
        AI_fn_vReleaseModel(a->m_pstModel);
    AI_fn_vFreeScriptData(a->m_pData);
    ENG_fn_vAlignedFree16(a);
}

bool AI_fn_bSetArrayCapacity(AI_st_Array* a, s32 lCapacity)
{
    lCapacity = std::max(lCapacity, a->m_lCount);
    return lCapacity == a->m_lCapacity || Regrow(a, lCapacity);
}

bool AI_fn_bClearArray(AI_st_Array* a)
{
    if (!a || !AI_fn_bChargeText(u64(std::max(a->m_lCount, 0))))
        return false;
    ClearElements(a);
    return true;
}

// ---------------------------------------------------------------- elements

void AI_fn_vArraySetAt(AI_st_Array* a, s32 p, u32 ulValue)
{
    if (!a || p < 0 || p > a->m_lCount || RefusedValue(a, ulValue))
        return;
    if (p == a->m_lCount) {
        if (!MakeRoom(a))
            return;
        ++a->m_lCount;
    } else if (a->m_ucKind == AI_C_ucArrayStructures) {
        // A string element is replaced by the assignment, which keeps a
        // string the element already holds when it is set to itself.
        FreeElementStrings(a, p);
    }
    StoreValue(a, p, ulValue);
}

s32 AI_fn_lArrayGetAt(const AI_st_Array* a, s32 p)
{
    if (!a || p < 0 || p >= a->m_lCount)
        return 0;
    return ValueOf(a, p);
}

s32 AI_fn_lArrayPopBack(AI_st_Array* a)
{
    if (!a || a->m_lCount <= 0)
        return 0;
    const s32 p = a->m_lCount - 1;
    DropElementHolds(a, p);
    --a->m_lCount;
    return ValueOf(a, p);
}

void AI_fn_vArrayInsertAt(AI_st_Array* a, s32 p, u32 ulValue, u8 bOrdered)
{
    if (!a || p < 0 || p > a->m_lCount || RefusedValue(a, ulValue))
        return;
    if (p == a->m_lCount) {
        AI_fn_vArraySetAt(a, p, ulValue);
        return;
    }
    if (!PayMove(a, bOrdered ? a->m_lCount - p : 1))
        return;
    if (a->m_lCount >= a->m_lCapacity && !Regrow(a, a->m_lCapacity * 2))
        return;
    // Moved elements take their strings along, so setting element p touches
    // only what p itself will own.
    if (bOrdered)
        MoveElements(a, p, p + 1, a->m_lCount - p);
    else
        MoveElements(a, p, a->m_lCount, 1);
    ++a->m_lCount;
    std::memset(Element(a, p), 0, a->m_uwElementSize);
    StoreValue(a, p, ulValue);
}

void AI_fn_vArrayRemoveAt(AI_st_Array* a, s32 p, u8 bOrdered)
{
    if (!a || p < 0 || p >= a->m_lCount)
        return;
    const s32 lLast = a->m_lCount - 1;
    if (!PayMove(a, p >= lLast ? 0 : bOrdered ? lLast - p : 1))
        return;
    FreeElementStrings(a, p);
    if (p < lLast) {
        if (bOrdered)
            MoveElements(a, p + 1, p, lLast - p);
        else
            MoveElements(a, lLast, p, 1);
    }
    std::memset(Element(a, lLast), 0, a->m_uwElementSize);
    a->m_lCount = lLast;
}

namespace {

// The first element after lStart equal to the value, -1 when none;
// AI_C_lFindUnpaid when the run cannot pay the walk.
s32 Find(const AI_st_Array* a, s32 lStart, u32 ulValue)
{
    if (!a)
        return -1;
    // The start comes from a script: the one after the last element is no
    // element, whatever the start.
    const s64 llFirst = s64(std::max(lStart, -1)) + 1;
    s64 i = llFirst;
    // A text comparison the run could not pay said "different" without
    // reading: the walk ends there rather than go on past a match unpaid.
    while (i < a->m_lCount && !Equals(a, s32(i), ulValue) && AI_fn_bRunCanPay())
        ++i;
    // The elements walked are the run's work, a node for every 64.
    if (!AI_fn_bChargeText(u64(std::max<s64>(i - llFirst, 0))))
        return AI_C_lFindUnpaid;
    return i < a->m_lCount ? s32(i) : -1;
}

}  // namespace

s32 AI_fn_lArrayFindFrom(const AI_st_Array* a, s32 lStart, u32 ulValue)
{
    // The script's run has ended when its walk is unpaid: it reads no answer.
    const s32 l = Find(a, lStart, ulValue);
    return l == AI_C_lFindUnpaid ? -1 : l;
}

s32 AI_fn_lArrayFindObjectFrom(AI_st_Array* a, s32 lStart, GAO_st_GameObject* pObject)
{
    return Find(a, lStart, Trov::PointerToCell(pObject));
}

void AI_fn_vArrayAppendObject(AI_st_Array* a, GAO_st_GameObject* pObject)
{
    if (a)
        AI_fn_vArraySetAt(a, a->m_lCount, Trov::PointerToCell(pObject));
}

void AI_fn_vArrayReleaseElementStrings(AI_st_Array* a, s32 p, u8 bFree)
{
    if (!a || a->m_ucKind != AI_C_ucArrayStructures || p < 0 || p >= a->m_lCount)
        return;
    if (bFree)
        FreeElementStrings(a, p);
    else
        DropElementHolds(a, p);
}
