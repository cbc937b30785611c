#pragma once
// The bank lists: which atomic objects of the sound engine each bank key
// covers. Two files of the bank archive give them, "sndbf:BankList.dat"
// (common data) and "sndbf:LocalisedBankList.dat" (data of the current
// language): u32 magic, u32 bank count, then per bank its u32 key, u32
// object count and that many u32 atomic object ids, all little-endian.
// A list is a map ordered by unsigned key; it and its id arrays live on the
// core library's allocator.
#include "trov/core/trov_types.h"

constexpr u32 SND_C_ulBankListMagic = 0x0013D4BF;
constexpr const char* SND_C_szBankListPath = "sndbf:BankList.dat";
constexpr const char* SND_C_szLocalisedBankListPath = "sndbf:LocalisedBankList.dat";
// Ids from here up (streamed sound data and the kinds above it) are never
// loaded or unloaded as objects.
constexpr u32 SND_C_ulFirstUnloadedObjectId = 0x50000000;

struct SND_st_BankListNode {
    u32 m_ulKey;
    u32 m_ulCount;
    u32* m_pulIds;
};

struct SND_st_BankList {
    SND_st_BankListNode* m_pstNodes;  // ascending unsigned key
    u32 m_ulCount;
    u32 m_ulCapacity;
};

// An empty list; null when memory runs out.
SND_st_BankList* SND_fn_pstNewBankList();
// Frees the list with its id arrays; null does nothing.
void SND_fn_vFreeBankList(SND_st_BankList* pstList);
// Empties the list, keeping it.
void SND_fn_vClearBankList(SND_st_BankList* pstList);

// Reads a bank list file into the list. False, the list as it was, when the
// path does not open or the magic is wrong. A record with object count 0
// inserts nothing; a repeated key keeps its last list; a value the file no
// longer holds reads as 0 (ids the file cannot hold are not kept: id 0
// loads nothing). False also when memory runs out, with the records read
// so far kept.
bool SND_fn_bReadBankList(const char* szPath, SND_st_BankList* pstList);

// The ids of a key (exact match), with their count; null when the key has
// none.
const u32* SND_fn_pulGetBankObjects(const SND_st_BankList* pstList, u32 ulKey, u32* pulCount);
