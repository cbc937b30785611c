#pragma once
// Name tables: an optional table of a model that maps variable names to
// values, row by row, for the engine functions that look variables up by
// name. Names are found through the CRC-32 of their text and must then match
// exactly.
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

class LOA_st_LoadBuffer;

struct AI_st_NameEntry {
    char* m_szName;  // owned
    u32 m_ulValue;
};

// {hash, entry index}, ascending by hash.
struct AI_st_NameHash {
    u32 m_ulHash;
    u32 m_ulEntry;
};

struct AI_st_NameRow {
    u32 m_ulRowWord;  // kept as read; no name look-up uses it
    u32 m_ulCount;
    AI_st_NameEntry* m_pstEntries;
    ENG_st_Array m_stIndex;  // AI_st_NameHash
    u8 m_ucIndexMode;
};

struct AI_st_NameTable {
    u32 m_ulRowCount;
    AI_st_NameRow* m_pstRows;
};

// Rows of AI_fn_szNameOfValue beyond this one give the empty text.
constexpr u32 AI_C_ulLastNamedRow = 20;

// Reads a table: u32 row count; per row u32 row word, u32 entry count, then
// per entry a zero-terminated name and a u32 value. Null when the entry is
// damaged.
AI_st_NameTable* AI_fn_pReadNameTable(LOA_st_LoadBuffer* pBuffer);
// Frees every name, entry array and index, and the table. Null does nothing.
void AI_fn_vFreeNameTable(AI_st_NameTable* pTable);
// Searches the rows in order for the exact name; on success answers the
// entry, stores the row index (when asked) and adds 1 to *pulCount (when
// given). Null when no row has it.
const AI_st_NameEntry* AI_fn_pFindName(const AI_st_NameTable* pTable, const char* szName, u32* pulCount,
                                       u32* pulRow);
// The name of the last entry of row r whose value is the value; "" when r is
// above 20, the row is empty or absent, or nothing matches.
const char* AI_fn_szNameOfValue(u32 ulRow, u32 ulValue, const AI_st_NameTable* pTable);
