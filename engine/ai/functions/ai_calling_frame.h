#pragma once
// What the calling frame gives the engine-function families of the AI
// objects' own state (events, messages, queries, tracks, requests, waits,
// sequences): the current object, records handed to AI code on the value
// stack, and object lists read from AI memory.
//
// A record goes onto the stack as its words while the node interpreter
// runs, as one cell with its address while an AI module is loaded; a record
// that does not fit the room left on the stack is not pushed at all, so AI
// code never reads half a record.
#include "trov/core/trov_types.h"

#include <type_traits>

struct GAO_st_GameObject;

// The object whose AI code calls (null without a context).
GAO_st_GameObject* AI_fn_pstCallingObject();

// Pushes the record of ulBytes bytes (words from pWords) when it fits;
// false, nothing pushed, when it does not or there is no context.
bool AI_fn_bPushRecordIfRoom(const void* pWords, u32 ulBytes);
// Whether a record of ulBytes bytes would fit now.
bool AI_fn_bRecordFits(u32 ulBytes);

// An object list of AI memory (one cell per object) as object pointers:
// of the first min(count, 255) cells those that name a live object of the
// store, into ppOut; answers how many. A null list gives none, and so does
// one whose cells lie outside what the engine measures (AI_fn_bBlockHolds,
// logged for id uwId).
u32 AI_fn_ulObjectsOfCells(u16 uwId, const u32* pulCells, u32 ulCount, GAO_st_GameObject** ppOut);
constexpr u32 AI_C_ulObjectListMax = 255;
// The same for an AI array: only an array of objects (its kind says so)
// holds any; a null array or one of another kind gives none.
struct AI_st_Array;
constexpr u8 AI_C_ucObjectArrayKind = 12;
u32 AI_fn_ulObjectsOfArray(const AI_st_Array* pArray, GAO_st_GameObject** ppOut);

// Whether the block AI code handed over at pBlock holds ullBytes from there,
// measured against what holds it (AI_fn_bMeasuredRoom): a number that lies
// in nothing the engine handed out holds nothing, whatever the count. A
// refusal is logged once per id; the caller then makes no call. A block the
// function writes (bWritten) must be script data: a pool run or a block the
// AI layer made as data (AI_fn_bScriptDataRoom), never another arena block
// (the engine's records, a script's code) or the engine's or the module's
// constants.
bool AI_fn_bBlockHolds(u16 uwId, const void* pBlock, u64 ullBytes, bool bWritten = false);
// The same for a block the function reads as elements of T: it must also
// start where a T may (ulAlignment), or the function's loads would be
// misaligned. A misaligned block is refused and logged once per id, as a
// short one is. A typed pointer takes this door by itself.
bool AI_fn_bAlignedBlockHolds(u16 uwId, const void* pBlock, u64 ullBytes, u32 ulAlignment, bool bWritten = false);
template <typename T>
    requires(!std::is_void_v<T>)
bool AI_fn_bBlockHolds(u16 uwId, const T* pBlock, u64 ullBytes, bool bWritten = false)
{
    return AI_fn_bAlignedBlockHolds(uwId, pBlock, ullBytes, u32(alignof(T)), bWritten);
}

// 16-bit words AI code hands over as data, counted by another argument (a
// chain's joint axis words): the calling frame takes a `const u16*` for
// UTF-16 text and refuses one whose terminator it does not find, which such
// data need not have. The cell must name something, as every pointer cell
// must (null and all ones refuse the call).
struct AI_st_Words {
    const u16* m_puw;
};
