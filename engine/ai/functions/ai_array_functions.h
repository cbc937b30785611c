#pragma once
// AI array engine functions: AI code's typed lists behind array handles.
// Every handle is checked; one that names no array does nothing and answers
// 0 (false, -1 where said). Positions are 0-based and checked by the AI
// core: a read outside 0 .. count-1 answers 0, a store or an insertion
// outside 0 .. count and a removal outside 0 .. count-1 change nothing.
//
// Elements of 1, 2 or 4 bytes travel as one cell holding the value (a
// string's cell for the string kinds); larger ones (vectors, matrices,
// records) as the cell of their bytes. The "sized" forms take the cell of
// the element's bytes and, for size 4, read the value behind it.
//
// Returning an element: one of 4 bytes or less is the answer; a larger one
// pushes all its cells but the last onto the AI value stack and answers the
// last, so the caller finds the whole element there once the answer is
// pushed. Pushing an element: its cells are pushed (with the AI module
// loaded, one cell holding its address) and its size in bytes is answered.
#include "engine/ai/ai_array_handle.h"
#include "trov/core/trov_types.h"

struct AI_st_Model;

// Id 1750: a new empty array of the kind (low 8 bits; the element size is
// the kind's) with room for the capacity; -1 when the table is full or the
// kind has no element size.
AI_st_ArrayHandle AI_fn_hAiNewArray(s32 lIgnored, u32 ulKind, s32 lCapacity);
// Id 1772: a new empty array of records of the type (a model of the table,
// its object memory as the record, rounded up to 4 bytes); the type gains a
// reference. -1 for no type or a full table.
AI_st_ArrayHandle AI_fn_hAiNewRecordArray(s32 lIgnored, AI_st_Model* pType, s32 lCapacity);
// Id 1771: destroys the array (its strings released, its type's reference
// dropped); answers 0.
s32 AI_fn_lAiDestroyArray(AI_st_ArrayHandle hArray);
// Id 1770: whether the handle names a live array.
bool AI_fn_bAiIsArray(AI_st_ArrayHandle hArray);
// Id 1760: the element count; 0 for a handle that names no array.
s32 AI_fn_lAiArrayCount(AI_st_ArrayHandle hArray);
// Id 1759: the capacity becomes max(capacity, count). The answer means
// nothing (0).
u32 AI_fn_pAiArrayReserve(AI_st_ArrayHandle hArray, s32 lCapacity);
// Id 1752: the level byte (low 8 bits) by which the AI core frees arrays.
void AI_fn_vAiArraySetLevel(AI_st_ArrayHandle hArray, s32 lLevel);
// Id 1753: count 0, held strings released.
void AI_fn_vAiArrayClear(AI_st_ArrayHandle hArray);
// Ids 1754 and 1764: appends the element.
void AI_fn_vAiArrayAppend(AI_st_ArrayHandle hArray, u32 ulElement);
void AI_fn_vAiArrayAppendSized(AI_st_ArrayHandle hArray, const void* pElement, s32 lSize);
// Ids 1756 and 1766: stores the element at the position (count appends); an
// overwritten element's strings are released.
void AI_fn_vAiArraySet(AI_st_ArrayHandle hArray, s32 lPosition, u32 ulElement);
void AI_fn_vAiArraySetSized(AI_st_ArrayHandle hArray, s32 lPosition, const void* pElement, s32 lSize);
// Ids 1757 and 1767: with shift the elements from the position move up and
// the element takes the position; without, the element at the position
// moves to the end first.
void AI_fn_vAiArrayInsert(AI_st_ArrayHandle hArray, s32 lPosition, u32 ulElement, bool bShift);
void AI_fn_vAiArrayInsertSized(AI_st_ArrayHandle hArray, s32 lPosition, const void* pElement, s32 lSize,
                               bool bShift);
// Id 1758: removes the element; keeping order the following ones move down,
// otherwise the last one takes its place.
void AI_fn_vAiArrayRemove(AI_st_ArrayHandle hArray, s32 lPosition, bool bKeepOrder);
// Ids 1755 and 1765: removes the last element and returns or pushes it; an
// empty array answers 0 and pushes nothing.
s32 AI_fn_lAiArrayPop(AI_st_ArrayHandle hArray);
s32 AI_fn_lAiArrayPopPush(AI_st_ArrayHandle hArray);
// Ids 1761 and 1768: returns or pushes the last element (0, nothing pushed,
// when empty).
s32 AI_fn_lAiArrayLast(AI_st_ArrayHandle hArray);
s32 AI_fn_lAiArrayLastPush(AI_st_ArrayHandle hArray);
// Ids 1762 and 1769: returns or pushes the element at the position. For a
// large element a position outside the array reads zeros.
s32 AI_fn_lAiArrayGet(AI_st_ArrayHandle hArray, s32 lPosition);
s32 AI_fn_lAiArrayGetPush(AI_st_ArrayHandle hArray, s32 lPosition);
// Id 1763: the first position after start (-1 searches from 0) whose element
// equals the given one (string kinds compare texts); -1 when none.
s32 AI_fn_lAiArrayFind(AI_st_ArrayHandle hArray, u32 ulElement, s32 lStart);
// Id 1773: in count plain 32-bit integers, the first index above after (-1
// searches from 0) holding the key; -1 when none.
s32 AI_fn_lAiFindInt(const s32* plValues, s32 lCount, s32 lKey, s32 lAfter);
