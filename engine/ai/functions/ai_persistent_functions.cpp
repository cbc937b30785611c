/*
 * Reads and writes the AI core's persistent store, either at a raw byte offset or through a
 * variable number that the number table maps to an offset. The store is fetched again for each
 * access, and offsets are checked against the data area before bytes move. By-number getters go
 * through PlaceOf and never create a place; the setters go through PlaceFor, which on a first
 * store hands out the next free bytes. Places keep their offsets, so the size of one is worked out
 * from its neighbours instead of being stored.
 */
#include "engine/ai/functions/ai_persistent_functions.h"

#include "engine/ai/ai_persistent.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/ai/functions/ai_calling_frame.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr u32 kDataSize = AI_C_ulPersistentDataSize;
constexpr u32 kScalarPlace = 4;
constexpr u32 kVectorPlace = 12;

// The data area's bytes [offset, offset + bytes) when they lie inside it.
u8* Bytes(s64 llOffset, u64 ullBytes)
{
    // The sum is made in 64 bits, so a large offset or size cannot wrap past the test. A 4-byte
    // value fits at 16,380 but not at 16,381.
    AI_st_PersistentStore* s = AI_fn_pstGetPersistentStore();
    if (!s || llOffset < 0 || u64(llOffset) + ullBytes > kDataSize)
        return nullptr;
    return s->m_aucData + llOffset;
}

// One mark bit stands for one byte offset: 13 sets bit 5 of mark byte 1. The offset is not checked
// here, so callers must have done that first.
void Mark(s32 lOffset)
{
    if (AI_st_PersistentStore* s = AI_fn_pstGetPersistentStore())
        s->m_aucMarks[u32(lOffset) >> 3] |= u8(1u << (u32(lOffset) & 7));
}

// Goes through memcpy because an offset need not be aligned for T. The value starts zeroed, which
// is what a refused offset answers.
template <typename T>
T ReadAt(s32 lOffset)
{
    T value{};
    if (const u8* p = Bytes(lOffset, sizeof value))
        std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename T>
void WriteAt(s32 lOffset, const T& value)
{
    if (u8* p = Bytes(lOffset, sizeof value))
        std::memcpy(p, &value, sizeof value);
}

// 5 bytes become 8. A size above the data area becomes 16,388, still too large, so PlaceFor
// refuses it as a first store.
u32 RoundToWords(s64 llBytes)
{
    return llBytes > s64(kDataSize) ? kDataSize + 4 : u32((llBytes + 3) & ~s64(3));
}

// The offset of the variable's place; -1 without one, for a number above
// 4,095 or for an entry outside the data area (a damaged save).
s32 PlaceOf(s32 lNumber)
{
    const AI_st_PersistentStore* s = AI_fn_pstGetPersistentStore();
    // Just the low 16 bits count, so 65,541 names variable 5.
    const u32 n = u32(lNumber) & 0xFFFFu;
    if (!s || n >= AI_C_ulPersistentIdCount)
        return -1;
    const s32 lOffset = s->m_awIdOffsets[n];
    return lOffset >= 0 && u32(lOffset) < kDataSize ? lOffset : -1;
}

// Bytes of the place at the offset. Places are given one after the other
// and never move, so a place ends where the next one begins, the last at
// the next free offset.
u32 PlaceSize(const AI_st_PersistentStore* s, s32 lOffset)
{
    // The end starts at the next free offset, or at the area's end when that field is unusable,
    // and is pulled down to the nearest higher offset in the table. With places at 0, 4 and 16 and
    // the next free at 20, the place at 4 has 12 bytes.
    s32 lEnd = s->m_wNextFree > lOffset && u32(s->m_wNextFree) <= kDataSize ? s->m_wNextFree : s32(kDataSize);
    for (const s16 w : s->m_awIdOffsets)
        if (w > lOffset && w < lEnd)
            lEnd = w;
    return u32(lEnd - lOffset);
}

// The variable's place, given on a first store of ulSize bytes from the
// next free offset; null when refused. *pulRoom: the bytes a store may take.
u8* PlaceFor(s32 lNumber, u32 ulSize, u32* pulRoom)
{
    AI_st_PersistentStore* s = AI_fn_pstGetPersistentStore();
    const u32 n = u32(lNumber) & 0xFFFFu;
    if (!s || n >= AI_C_ulPersistentIdCount)
        return nullptr;
    const s32 lOffset = s->m_awIdOffsets[n];
    // -1 marks a number without a place; other negative offsets are refused below rather than
    // given a new one.
    if (lOffset == -1) {
        const s32 lNext = s->m_wNextFree;
        // Tested before anything is written, so a refused store leaves the table and the next free
        // offset as they were.
        if (lNext < 0 || u64(lNext) + ulSize > kDataSize)
            return nullptr;
        s->m_awIdOffsets[n] = s16(lNext);
        s->m_wNextFree = s16(lNext + s32(ulSize));
        *pulRoom = ulSize;
        return s->m_aucData + lNext;
    }
    if (lOffset < 0 || u32(lOffset) >= kDataSize)
        return nullptr;
    *pulRoom = PlaceSize(s, lOffset);
    return s->m_aucData + lOffset;
}

template <typename T>
T ReadVar(s32 lNumber)
{
    const s32 lOffset = PlaceOf(lNumber);
    return lOffset < 0 ? T{} : ReadAt<T>(lOffset);
}

// ulPlace counts on the first store alone. Afterwards the place's own size limits the copy, so a
// vector written to a 4-byte place stores its first 4 bytes and leaves the next place untouched.
template <typename T>
void WriteVar(s32 lNumber, const T& value, u32 ulPlace)
{
    u32 ulRoom = 0;
    if (u8* p = PlaceFor(lNumber, ulPlace, &ulRoom))
        std::memcpy(p, &value, std::min<u32>(sizeof value, ulRoom));
}

// A new string of the text at the offset (which lies in the data area), at
// most maxlen - 1 characters (0: no limit), never read past the area.
const char* CopyText(s32 lOffset, u32 ulMaxLength)
{
    const char* p = reinterpret_cast<const char*>(Bytes(lOffset, 1));
    const size_t ulRoom = kDataSize - u32(lOffset);
    // The search ends with the data area, since the stored bytes may hold no zero.
    const void* pEnd = std::memchr(p, 0, ulRoom);
    size_t n = pEnd ? size_t(static_cast<const char*>(pEnd) - p) : ulRoom;
    if (ulMaxLength)
        n = std::min<size_t>(n, ulMaxLength - 1);
    // The std::string supplies the closing zero that a cut text lacks in the store.
    const char* sz = AI_fn_szNewTempString(std::string(p, n).c_str());
    return sz ? sz : AI_C_szEmptyString;
}

// Copies min(length, maxlen - 1) characters (maxlen 0: all) and a zero into
// the room.
void StoreText(u8* p, u32 ulRoom, const char* szText, u32 ulMaxLength)
{
    size_t n = szText ? std::strlen(szText) : 0;
    if (ulMaxLength)
        n = std::min<size_t>(n, ulMaxLength - 1);
    // ulRoom must be at least 1, or the subtraction wraps. In a room of 4 without a limit,
    // "abcdef" is stored as "abc" and the zero.
    n = std::min<size_t>(n, ulRoom - 1);
    if (n)
        std::memcpy(p, szText, n);
    p[n] = 0;
}

}  // namespace

// ---- raw offsets ----

s32 AI_fn_lMemGetByte(s32 lOffset)
{
    return ReadAt<s8>(lOffset);
}

s32 AI_fn_lMemGetShort(s32 lOffset)
{
    return ReadAt<s16>(lOffset);
}

s32 AI_fn_lMemGetLong(s32 lOffset)
{
    return ReadAt<s32>(lOffset);
}

f32 AI_fn_fMemGetFloat(s32 lOffset)
{
    return ReadAt<f32>(lOffset);
}

void AI_fn_stMemGetVector(MTH_st_Vector3* pOut, s32 lOffset)
{
    *pOut = ReadAt<MTH_st_Vector3>(lOffset);
}

s32 AI_fn_lMemGetLongMarked(s32 lOffset)
{
    // All four bytes are checked before marking, so a refused read sets no bit.
    if (!Bytes(lOffset, 4))
        return 0;
    Mark(lOffset);
    return ReadAt<s32>(lOffset);
}

const char* AI_fn_szMemGetString(s32 lOffset, u32 ulMaxLength)
{
    return Bytes(lOffset, 1) ? CopyText(lOffset, ulMaxLength) : AI_C_szEmptyString;
}

void* AI_fn_pMemGetAddress(s32 lOffset)
{
    return Bytes(lOffset, 1);
}

void AI_fn_vMemSetByte(s32 lOffset, s32 lValue)
{
    WriteAt(lOffset, u8(lValue));
}

void AI_fn_vMemSetShort(s32 lOffset, s32 lValue)
{
    WriteAt(lOffset, u16(lValue));
}

void AI_fn_vMemSetLong(s32 lOffset, s32 lValue)
{
    WriteAt(lOffset, lValue);
}

void AI_fn_vMemSetFloat(s32 lOffset, f32 fValue)
{
    WriteAt(lOffset, fValue);
}

void AI_fn_vMemSetVector(s32 lOffset, const MTH_st_Vector3* pValue)
{
    if (pValue)
        WriteAt(lOffset, *pValue);
}

void AI_fn_vMemSetLongMarked(s32 lOffset, s32 lValue)
{
    if (!Bytes(lOffset, 4))
        return;
    Mark(lOffset);
    WriteAt(lOffset, lValue);
}

void AI_fn_vMemSetString(s32 lOffset, const char* szText, u32 ulMaxLength)
{
    if (u8* p = Bytes(lOffset, 1))
        StoreText(p, kDataSize - u32(lOffset), szText, ulMaxLength);
    // Released when the offset was refused too, and not before the text has been copied.
    AI_fn_vFreeTempString(szText);
}

// ---- variable numbers ----

s32 AI_fn_lMemGetVarByte(s32 lNumber)
{
    return ReadVar<s8>(lNumber);
}

s32 AI_fn_lMemGetVarShort(s32 lNumber)
{
    return ReadVar<s16>(lNumber);
}

s32 AI_fn_lMemGetVarLong(s32 lNumber)
{
    return ReadVar<s32>(lNumber);
}

f32 AI_fn_fMemGetVarFloat(s32 lNumber)
{
    return ReadVar<f32>(lNumber);
}

void AI_fn_stMemGetVarVector(MTH_st_Vector3* pOut, s32 lNumber)
{
    *pOut = ReadVar<MTH_st_Vector3>(lNumber);
}

s32 AI_fn_lMemGetVarLongMarked(s32 lNumber)
{
    const s32 lOffset = PlaceOf(lNumber);
    if (lOffset < 0)
        return 0;
    Mark(lOffset);
    return ReadAt<s32>(lOffset);
}

const char* AI_fn_szMemGetVarString(s32 lNumber, u32 ulMaxLength)
{
    const s32 lOffset = PlaceOf(lNumber);
    return lOffset < 0 ? nullptr : CopyText(lOffset, ulMaxLength);
}

void AI_fn_vMemSetVarByte(s32 lNumber, s32 lValue)
{
    // Writes one byte of the 4-byte place; in a place that already exists the other three keep
    // what they held.
    WriteVar(lNumber, u8(lValue), kScalarPlace);
}

void AI_fn_vMemSetVarShort(s32 lNumber, s32 lValue)
{
    WriteVar(lNumber, u16(lValue), kScalarPlace);
}

void AI_fn_vMemSetVarLong(s32 lNumber, s32 lValue)
{
    WriteVar(lNumber, lValue, kScalarPlace);
}

void AI_fn_vMemSetVarFloat(s32 lNumber, f32 fValue)
{
    WriteVar(lNumber, fValue, kScalarPlace);
}

void AI_fn_vMemSetVarVector(s32 lNumber, const MTH_st_Vector3* pValue)
{
    if (pValue)
        WriteVar(lNumber, *pValue, kVectorPlace);
}

void AI_fn_vMemSetVarLongMarked(s32 lNumber, s32 lValue)
{
    u32 ulRoom = 0;
    u8* p = PlaceFor(lNumber, kScalarPlace, &ulRoom);
    if (!p)
        return;
    // PlaceFor has to come first: before a first store PlaceOf would find no offset to mark.
    Mark(PlaceOf(lNumber));
    std::memcpy(p, &lValue, std::min<u32>(sizeof lValue, ulRoom));
}

void AI_fn_vMemSetVarString(s32 lNumber, const char* szText, s32 lMaxLength)
{
    u32 ulRoom = 0;
    if (lMaxLength >= 1)
        if (u8* p = PlaceFor(lNumber, RoundToWords(lMaxLength), &ulRoom))
            StoreText(p, ulRoom, szText, u32(lMaxLength));
    AI_fn_vFreeTempString(szText);
}

void* AI_fn_pMemGetVarAddress(s32 lNumber)
{
    const s32 lOffset = PlaceOf(lNumber);
    return lOffset < 0 ? nullptr : Bytes(lOffset, 1);
}

void AI_fn_vMemReadVarBlock(s32 lNumber, void* pDestination, s32 lSize)
{
    // No variable's block is larger than the data area: a size past it, or
    // past the destination's block, writes nothing.
    if (!pDestination || lSize <= 0 || !AI_fn_bBlockHolds(2860, pDestination, u32(lSize), true))
        return;
    const s32 lOffset = PlaceOf(lNumber);
    // The bound is the end of the area, not of the place: 32 bytes from a place at 16,376 give 8
    // stored bytes and 24 zeros.
    const u32 ulCopied = lOffset < 0 ? 0 : std::min<u32>(u32(lSize), kDataSize - u32(lOffset));
    if (ulCopied)
        std::memcpy(pDestination, Bytes(lOffset, ulCopied), ulCopied);
    std::memset(static_cast<u8*>(pDestination) + ulCopied, 0, u32(lSize) - ulCopied);
}

void AI_fn_vMemWriteVarBlock(s32 lNumber, const void* pSource, s32 lSize)
{
    if (!pSource || lSize <= 0)
        return;
    u32 ulRoom = 0;
    // No more than the data area can be copied, so no more is asked of the source. The test
    // precedes PlaceFor, so a refused source takes no place.
    if (!AI_fn_bBlockHolds(2861, pSource, std::min<u32>(u32(lSize), kDataSize)))
        return;
    if (u8* p = PlaceFor(lNumber, RoundToWords(lSize), &ulRoom))
        std::memcpy(p, pSource, std::min<u32>(u32(lSize), ulRoom));
}
