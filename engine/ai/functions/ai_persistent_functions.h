#pragma once
// Persistent AI variable engine functions: the values that outlive worlds
// and go into the local save, in the AI core's persistent store. Raw
// functions address its 16,384-byte data area by a byte offset; by-number
// functions look a variable number (low 16 bits, 0 to 4,095) up in the
// number table, and the setters give a variable without a place the next
// free offset on their first store (4 bytes for a scalar, 12 for a vector,
// the size rounded up to 4 for a string or a block). Marked functions also
// set the mark bit of the value's offset.
//
// Nothing is written outside the store: an offset whose value would not lie
// inside the data area, a number above 4,095, a first store whose place
// would end past the data area or a string limit below 1 is refused (a
// getter answers its failure value, a setter changes nothing), and a later
// store of a larger string or block into a smaller place is cut to the
// place. Without a store every function fails so.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

// ---- raw offsets ----
// Ids 1520, 1521, 1522/1527, 1523, 1524: the value at the offset (bytes and
// 16-bit values sign-extended); 0 (the zero vector) when refused.
s32 AI_fn_lMemGetByte(s32 lOffset);
s32 AI_fn_lMemGetShort(s32 lOffset);
s32 AI_fn_lMemGetLong(s32 lOffset);
f32 AI_fn_fMemGetFloat(s32 lOffset);
void AI_fn_stMemGetVector(MTH_st_Vector3* pOut, s32 lOffset);
// Ids 1525/1526: the 32-bit value, and the offset's mark bit set.
s32 AI_fn_lMemGetLongMarked(s32 lOffset);
// Id 1528: a new string of the text at the offset: at most maxlen - 1
// characters (maxlen 0: no limit) and never past the data area, in (n + 32)
// / 32 units for n characters; the shared empty text when refused or the
// pool is full.
const char* AI_fn_szMemGetString(s32 lOffset, u32 ulMaxLength);
// Id 1529: the address of the data area's byte; null outside it.
void* AI_fn_pMemGetAddress(s32 lOffset);
// Ids 1530, 1531, 1532/1537, 1533, 1534: store the value at the offset
// (the low 8 or 16 bits, 32 bits, a float, three floats).
void AI_fn_vMemSetByte(s32 lOffset, s32 lValue);
void AI_fn_vMemSetShort(s32 lOffset, s32 lValue);
void AI_fn_vMemSetLong(s32 lOffset, s32 lValue);
void AI_fn_vMemSetFloat(s32 lOffset, f32 fValue);
void AI_fn_vMemSetVector(s32 lOffset, const MTH_st_Vector3* pValue);
// Ids 1535/1536: sets the offset's mark bit and stores 32 bits.
void AI_fn_vMemSetLongMarked(s32 lOffset, s32 lValue);
// Id 1538: copies min(length, maxlen - 1) characters (maxlen 0: the whole
// text) and a zero to the offset, cut to the end of the data area; releases
// the string.
void AI_fn_vMemSetString(s32 lOffset, const char* szText, u32 ulMaxLength);

// ---- variable numbers ----
// Ids 1540, 1541, 1542/1547, 1543, 1544: the variable's value; 0 (the zero
// vector) without a place.
s32 AI_fn_lMemGetVarByte(s32 lNumber);
s32 AI_fn_lMemGetVarShort(s32 lNumber);
s32 AI_fn_lMemGetVarLong(s32 lNumber);
f32 AI_fn_fMemGetVarFloat(s32 lNumber);
void AI_fn_stMemGetVarVector(MTH_st_Vector3* pOut, s32 lNumber);
// Ids 1545/1546: the 32-bit value and its place's mark bit set; 0 and no
// mark without a place.
s32 AI_fn_lMemGetVarLongMarked(s32 lNumber);
// Id 1548: as 1528 for the variable's place; a null text (no string at all)
// without a place.
const char* AI_fn_szMemGetVarString(s32 lNumber, u32 ulMaxLength);
// Ids 1549, 2850, 2851/2856, 2852, 2853: store the value in the variable's
// place (4 bytes; 12 for the vector).
void AI_fn_vMemSetVarByte(s32 lNumber, s32 lValue);
void AI_fn_vMemSetVarShort(s32 lNumber, s32 lValue);
void AI_fn_vMemSetVarLong(s32 lNumber, s32 lValue);
void AI_fn_vMemSetVarFloat(s32 lNumber, f32 fValue);
void AI_fn_vMemSetVarVector(s32 lNumber, const MTH_st_Vector3* pValue);
// Ids 2854/2855: stores 32 bits and sets the mark bit of the place.
void AI_fn_vMemSetVarLongMarked(s32 lNumber, s32 lValue);
// Id 2857: a first store takes a place of maxlen bytes rounded up to 4;
// copies min(length, maxlen - 1) characters and a zero; releases the string.
void AI_fn_vMemSetVarString(s32 lNumber, const char* szText, s32 lMaxLength);
// Id 2858: the address of the variable's place; null without one.
void* AI_fn_pMemGetVarAddress(s32 lNumber);
// Id 2860: copies size bytes from the variable's place (zeros past the data
// area) to the destination; without a place the destination is zero-filled.
void AI_fn_vMemReadVarBlock(s32 lNumber, void* pDestination, s32 lSize);
// Id 2861: a first store takes a place of size bytes rounded up to 4;
// copies size bytes from the source into the place.
void AI_fn_vMemWriteVarBlock(s32 lNumber, const void* pSource, s32 lSize);
