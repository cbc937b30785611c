#pragma once
// Hash map from a 32-bit key to the index of the table entry that holds it.
// The map stores only indexes and reads the keys through the table, so an
// entry must be removed before its table slot changes, and the map must be
// initialised again when the table moves.
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

// 32 bytes: the number of entries whose home is this bucket, then 7 slots.
// A slot is kIndexMapEmpty, or the entry's index in bits 0-22 and in bits
// 23-31 the distance d (0-31) back to its home bucket.
struct ENG_st_IndexBucket {
    u32 m_ulCount;
    u32 m_aulSlots[7];
};

constexpr u32 kIndexMapEmpty = 0xFFFFFFFFu;

struct ENG_st_IndexMap {
    const void* m_pBase = nullptr;  // the table whose entries hold the keys
    u32 m_ulStride = 4;             // bytes between entries
    u32 m_ulOffset = 0;             // offset of the key inside an entry
    u32 m_ulLog2Buckets = 0;
    u32 m_ulBucketCount = 0;
    ENG_st_IndexBucket* m_pBuckets = nullptr;  // 16-byte aligned
    // Entries that found no free slot within 32 buckets of their home (and
    // indexes too large for a slot): {index, home bucket} pairs. A home
    // bucket's count includes them, so lookups reach here only when the
    // buckets did not account for every entry of that home.
    ENG_st_Array m_stOverflow;
    u32 m_ulEntryCount = 0;  // all entries, for the growth decision
};

// Frees an old bucket array; base = pTable, stride 4, offset 0; 2048 buckets,
// doubled while below a quarter of the expected count; every bucket empty.
void ENG_fn_vIndexMapInit(ENG_st_IndexMap* pMap, const void* pTable, u32 ulExpectedCount);
// Frees the buckets and the overflow; the map is empty afterwards.
void ENG_fn_vIndexMapFree(ENG_st_IndexMap* pMap);

// Records that the table entry ulIndex holds ulKey. Never drops an entry.
void ENG_fn_vIndexMapInsert(u32 ulKey, ENG_st_IndexMap* pMap, u32 ulIndex);
// Removes the entry of ulIndex (found from the home of ulKey); answers the
// index, or -1 when it was not there (nothing changes then).
s32 ENG_fn_lIndexMapRemove(u32 ulKey, ENG_st_IndexMap* pMap, u32 ulIndex);
// The index of the entry holding ulKey, or -1.
s32 ENG_fn_lIndexMapFind(const ENG_st_IndexMap* pMap, u32 ulKey);

// Thomas Wang's shift hash of a 32-bit key.
inline u32 ENG_fn_ulIndexMapHash(u32 k)
{
    u32 h = k + ~(k << 15);
    h ^= h >> 10;
    h += h << 3;
    h ^= h >> 6;
    h += ~(h << 11);
    h ^= h >> 16;
    return h;
}
