#pragma once
// Growable arrays of any AI value type behind validated handles (see
// ai_array_handle.h). String elements (kinds 11 and 34) and the string fields
// of structure elements (kind 35, laid out by a model's object memory) are
// slots of the AI string pool, owned by the element that holds them.
//
// Positions come from AI code and are checked: a read outside 0 .. count-1
// gives 0, a set or insertion outside 0 .. count and a removal outside
// 0 .. count-1 change nothing.
#include "engine/ai/ai_array_handle.h"
#include "trov/core/trov_types.h"

struct AI_st_Model;
struct GAO_st_GameObject;

enum : u8 {
    AI_C_ucArrayNarrowStrings = 11,
    AI_C_ucArrayWideStrings = 34,
    AI_C_ucArrayStructures = 35,
    AI_C_ucArrayRecordsA = 254,
    AI_C_ucArrayRecordsB = 255,
};

struct alignas(16) AI_st_Array {
    s32 m_lCapacity;
    s32 m_lCount;
    u16 m_uwElementSize;
    u8 m_ucLifetime;  // set by AI code; read by the destruction by lifetime
    u8 m_ucKind;
    union {
        AI_st_Model* m_pstModel;  // kind 35, holding one reference
        u32 m_ulRecordWord;       // kinds 254 and 255: the creator's word
    };
    u8* m_pData;  // 16-byte aligned, capacity * element size bytes
};

// Bytes of an element of the AI type code; 0 for codes without a plain size.
u16 AI_fn_uwTypeSize(u8 ucType);

// ---- the table ----
// AI start-up: an empty table (true when one exists already).
bool AI_fn_bCreateArrayTable();
// AI shut-down: destroys every array left, then frees the table.
void AI_fn_vFreeArrayTable();
// A new array, or -1 when the table is full (logged) or the array cannot be
// made. pTypeModel is used by kind 35, ulRecordWord by kinds 254 and 255.
AI_st_ArrayHandle AI_fn_hCreateArray(u32 ulElementSize, s32 lCapacity, u8 ucKind, AI_st_Model* pTypeModel,
                                     u32 ulRecordWord);
AI_st_Array* AI_fn_pGetArray(AI_st_ArrayHandle hArray);
// 1 when a live array was destroyed, 0 for an invalid handle.
s32 AI_fn_lDestroyArray(AI_st_ArrayHandle hArray);
// Destroys every live array whose lifetime class plus the level is below 4.
void AI_fn_vDestroyArraysByLifetime(u32 ulLevel);
// A world re-initialisation at the level: the string pool is reset, except
// the strings held by elements of arrays that survive the level, and then
// the arrays are destroyed by lifetime.
void AI_fn_vResetStringsAndArrays(u32 ulLevel);

// ---- headers ----
AI_st_Array* AI_fn_pNewArray(u32 ulElementSize, s32 lCapacity, u8 ucKind, AI_st_Model* pTypeModel,
                             u32 ulRecordWord);
void AI_fn_vFreeArray(AI_st_Array* pArray);
// Every element goes, with the strings it owns; capacity stays. The elements
// are the run's text work, paid first: false, the array as it was, for a null
// array or a run that cannot pay.
bool AI_fn_bClearArray(AI_st_Array* pArray);
// The capacity becomes the given one, never below the count; the storage
// moves (16-byte aligned) when it changes. False, changing nothing, when it
// cannot be had.
bool AI_fn_bSetArrayCapacity(AI_st_Array* pArray, s32 lCapacity);

// ---- elements ----
// The value is the element itself for sizes 1, 2 and 4 (a string's cell for
// kinds 11 and 34), else the cell of the element's bytes. p = count appends.
void AI_fn_vArraySetAt(AI_st_Array* pArray, s32 lPosition, u32 ulValue);
// Sizes 1 and 2 sign-extended, size 4 as stored, else the element's cell.
s32 AI_fn_lArrayGetAt(const AI_st_Array* pArray, s32 lPosition);
// Removes the last element and answers it as AI_fn_lArrayGetAt would; the
// strings it owned become temporaries. 0 when the array is empty.
s32 AI_fn_lArrayPopBack(AI_st_Array* pArray);
// Ordered: the elements from p on move up. Unordered: element p moves to the
// end and the value takes its place.
void AI_fn_vArrayInsertAt(AI_st_Array* pArray, s32 lPosition, u32 ulValue, u8 bOrdered);
// Ordered: the elements after p move down. Unordered: the last element
// moves into p.
void AI_fn_vArrayRemoveAt(AI_st_Array* pArray, s32 lPosition, u8 bOrdered);
// The first index after lStart whose element equals the value, or -1; pass
// -1 to search from element 0.
s32 AI_fn_lArrayFindFrom(const AI_st_Array* pArray, s32 lStart, u32 ulValue);
// The world's object queries fill arrays of object references, one cell each:
// the first index after lStart holding the object (-1: none;
// AI_C_lFindUnpaid: the run cannot pay the walk and has failed, so the query
// must add nothing), and an append.
inline constexpr s32 AI_C_lFindUnpaid = -2;
s32 AI_fn_lArrayFindObjectFrom(AI_st_Array* pArray, s32 lStart, GAO_st_GameObject* pObject);
void AI_fn_vArrayAppendObject(AI_st_Array* pArray, GAO_st_GameObject* pObject);
// Kind 35: drops element p's hold on each of its string fields; with bFree
// the strings it held are freed and the fields set to null.
void AI_fn_vArrayReleaseElementStrings(AI_st_Array* pArray, s32 lPosition, u8 bFree);
