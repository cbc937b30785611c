#pragma once
// The AI string pool: every text AI code makes at run time lives in one fixed
// block of 6,144 units of 32 bytes. A string is a run of consecutive units
// and travels as a plain character pointer to its first unit, so AI code and
// engine functions pass it like any other text; the address alone tells a
// pool string from an ordinary one.
//
// A run has a holder (the one slot - variable, stack cell, array element,
// structure field - that owns it) or none: then it is a temporary that its
// consumer frees or adopts. Runs of temporary slots are marked for the sweep
// that follows each object's AI turn. The pool never grows: when it is full,
// string operations give null or the empty text.
//
// Slots are 4-byte cells holding the string's address (below 4 GB, like
// every cell target).
#include "trov/core/trov_types.h"

constexpr u32 AI_C_ulStringUnits = 6144;
constexpr u32 AI_C_ulStringUnitBytes = 32;
constexpr u32 AI_C_ulStringMapWords = AI_C_ulStringUnits / 32;

struct AI_st_StringPool {
    s32 m_lCursor;  // where the next allocation search begins
    u32 m_aulUsed[AI_C_ulStringMapWords];
    u32 m_aulContinuation[AI_C_ulStringMapWords];  // unit i continues the run of unit i-1
    alignas(16) char m_acUnits[AI_C_ulStringUnits * AI_C_ulStringUnitBytes];
    u32 m_aulSweep[AI_C_ulStringMapWords];
    u32* m_apulHolders[AI_C_ulStringUnits];  // first unit of a run: its slot, null for a temporary
    u8 m_ucSweepPending;
};

// The pool; null before AI start and after AI close.
extern AI_st_StringPool* AI_g_pstStringPool;

// ---- pool life ----
// Allocates and clears a pool (cursor 0, maps and holders zero; the unit
// bytes are left). Null when it cannot be allocated.
AI_st_StringPool* AI_fn_pNewStringPool();
// AI start and close: the global pool.
bool AI_fn_bCreateStringPool();
void AI_fn_vFreeStringPool();
// Clears the global pool: every string is free at once.
void AI_fn_vResetStringPool();
// As the reset, but the runs whose first unit is set in the map (one bit per
// unit, AI_C_ulStringMapWords words) stay with their holders.
void AI_fn_vResetStringPoolKeeping(const u32* pulKeep);
// Frees every run marked for the sweep, then clears the pending flag.
void AI_fn_vSweepStrings();

// ---- unit allocator ----
// First unit of a new run of n units (first fit from the cursor, then below
// it; a free stretch across the cursor is not joined), or -1.
s32 AI_fn_lAllocUnits(AI_st_StringPool* pPool, u32 ulUnits);
// Units of the run that starts at the unit.
s32 AI_fn_lRunLength(const AI_st_StringPool* pPool, s32 lUnit);
// Clears the run's bits and lowers the cursor to it; answers the run length.
s32 AI_fn_lReleaseUnits(s32 lUnit);

// ---- strings ----
// A pool string's first unit; -1 for an ordinary text. A pool string is the
// first unit of a live run: a pointer into a unit's middle, into a free unit
// or into the later units of a run is an ordinary text that the pool never
// frees.
s32 AI_fn_lPoolStringUnit(const void* pText);
// Run length of a pool string, -1 for an ordinary text.
s32 AI_fn_lPoolStringUnits(const void* pText);
// New temporaries (null when the pool is full). Wide texts are 16-bit units.
// The text is the engine's own (of its records, its stack, the C library's
// heap), never a script's cell: it is read where it lies, to its terminator,
// and one longer than the pool could hold gives none.
char* AI_fn_szNewTempString(const char* szText);
u16* AI_fn_wszNewTempWideString(const u16* wszText);
// Room for n wide characters and the terminator.
u16* AI_fn_wszNewWideBuffer(u32 ulCharacters);
// Interpreted mode only: frees the text when it is a pool string without holder.
void AI_fn_vFreeTempString(const void* pText);
// Frees the text whenever it is a pool string, holder or not.
void AI_fn_vFreePoolString(const void* pText);
// Makes the slot refer to the text: a temporary is adopted, a string held
// elsewhere is copied, an ordinary text is stored by pointer. With bSweep a
// run newly allocated or adopted for the slot is marked for the sweep.
// Answers the unit now serving the slot, -1 when none does.
s32 AI_fn_lAssignString(u32* pulSlot, const char* szText, u8 bSweep);
// Appends the text to the slot's string (a temporary argument is consumed).
// When no room can be had the slot keeps its text. Answers the slot's unit.
s32 AI_fn_lAppendString(u32* pulSlot, const char* szText, u8 bSweep);
s32 AI_fn_lAppendWideString(u32* pulSlot, const u16* wszText, u8 bSweep);
// The concatenation as a temporary; the empty text (outside the pool) when
// the pool is full. Temporaries among the operands are used up.
const char* AI_fn_szConcatTemp(const char* szFirst, const char* szSecond);
const u16* AI_fn_wszConcatTemp(const u16* wszFirst, const u16* wszSecond);
// Sets (bMark) or clears the sweep marks of the text's run.
s32 AI_fn_lMarkStringForSweep(const void* pText, u8 bMark);
// The unit of the slot's string when the slot holds it, in both modes, else -1.
s32 AI_fn_lHeldUnit(const u32* pulSlot);

// ---- run bookkeeping ----
// A run for ceil(bytes / 32) units; stored in the slot (when given) whose
// address becomes the holder. Answers the unit or -1.
s32 AI_fn_lAllocString(u32 ulBytes, u32* pulSlot, u8 bSweep);
// Releases the run with its holder entries and sweep marks.
s32 AI_fn_lFreeRun(s32 lUnit);
// The slot becomes the run's holder and refers to it.
s32 AI_fn_lAdoptRun(s32 lUnit, u32* pulSlot, u8 bSweep);
// The run becomes a temporary again (holder and sweep marks cleared).
void AI_fn_vUnholdRun(s32 lUnit);
// Fits the run to the bytes: a longer run loses its tail, a shorter one is
// released and a new run is allocated for the slot. Answers the unit now
// serving the slot, -1 when none could be had.
s32 AI_fn_lResizeRun(s32 lUnit, u32* pulSlot, u32 ulBytes, u8 bSweep);
void AI_fn_vCopyRun(s32 lFrom, s32 lTo, u32 ulBytes);

// The empty texts that stand for a string when the pool cannot give one.
extern const char AI_C_szEmptyString[1];
extern const u16 AI_C_wszEmptyString[1];
