/*
 * Keeps run-time strings in a fixed pool, described by three bitmaps (used, continuation, sweep)
 * and a table of holders. Assign, append and concatenate first resolve their texts with
 * AI_fn_lPoolStringUnit, then charge the run's budget where characters are read or copied, and
 * then take, resize or free runs. The bookkeeping functions keep holders and marks in step with
 * the bits that AI_fn_lAllocUnits and AI_fn_lReleaseUnits change, so runs should be freed through
 * AI_fn_lFreeRun. All of it works on AI_g_pstStringPool, which must be created first; the public
 * calls check for a null pool, the small helpers leave that to their callers.
 */
#include "engine/ai/ai_string_pool.h"

#include <cstring>

#include "engine/ai/ai_module.h"
#include "engine/ai/ai_text_read.h"
#include "engine/ai/ai_tracks.h"
#include "trov/core/trov_block_room.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

AI_st_StringPool* AI_g_pstStringPool = nullptr;
// In static data, below 4 GB like the pool, so they travel in cells too.
const char AI_C_szEmptyString[1] = {0};
const u16 AI_C_wszEmptyString[1] = {0};

namespace {

constexpr u32 kUnits = AI_C_ulStringUnits;
constexpr u32 kUnitBytes = AI_C_ulStringUnitBytes;

// Unit i has bit i % 32 of word i / 32: unit 70 is bit 6 of word 2.
inline bool Bit(const u32* pulMap, u32 i)
{
    return (pulMap[i >> 5] >> (i & 31)) & 1u;
}
inline void SetBit(u32* pulMap, u32 i)
{
    pulMap[i >> 5] |= 1u << (i & 31);
}
inline void ClearBit(u32* pulMap, u32 i)
{
    pulMap[i >> 5] &= ~(1u << (i & 31));
}

void Clear(AI_st_StringPool* p)
{
    // Runs that were live stop being so, which has to be announced as in AI_fn_lReleaseUnits.
    // Slots elsewhere keep their old addresses, but with the used bits clear AI_fn_lPoolStringUnit
    // no longer takes them for pool strings.
    Trov::NoteBlocksChanged();
    p->m_lCursor = 0;
    std::memset(p->m_aulUsed, 0, sizeof p->m_aulUsed);
    std::memset(p->m_aulContinuation, 0, sizeof p->m_aulContinuation);
    std::memset(p->m_aulSweep, 0, sizeof p->m_aulSweep);
    std::memset(p->m_apulHolders, 0, sizeof p->m_apulHolders);
    p->m_ucSweepPending = 0;
}

char* UnitText(s32 lUnit)
{
    // No checks here: the caller must have a pool and a unit in range. Unit 3 starts at byte 96.
    return AI_g_pstStringPool->m_acUnits + size_t(lUnit) * kUnitBytes;
}

u32 UnitsFor(u32 ulBytes)
{
    // Rounds up, and gives at least one unit so that a run is never empty: 32 bytes take 1 unit,
    // 33 take 2, 0 takes 1.
    const u32 n = (ulBytes + kUnitBytes - 1) / kUnitBytes;
    return n ? n : 1;
}

void StoreInSlot(u32* pulSlot, const void* pText)
{
    *pulSlot = Trov::PointerToCell(pText);
}

const void* SlotText(const u32* pulSlot)
{
    return Trov::CellToPointer(*pulSlot);
}

// Decides who disposes of temporaries passed to an assignment or an append: in interpreted mode
// the pool adopts or frees them, in compiled mode they are left to the calling code.
bool Interpreted()
{
    return AI_g_ucCompiledMode == 0;
}

bool IsTemporary(s32 lUnit)
{
    // The sign test also guards the pool pointer, since AI_fn_lPoolStringUnit answers -1 when
    // there is no pool.
    return lUnit >= 0 && AI_g_pstStringPool->m_apulHolders[lUnit] == nullptr;
}

void SetSweep(s32 lUnit, bool bMark)
{
    AI_st_StringPool* p = AI_g_pstStringPool;
    // Every unit of the run is marked, not just the first. Clearing leaves the pending flag alone
    // because other runs may still be marked; a sweep that finds no marks does no harm.
    const s32 n = AI_fn_lRunLength(p, lUnit);
    for (s32 i = 0; i < n; ++i) {
        if (bMark)
            SetBit(p->m_aulSweep, u32(lUnit + i));
        else
            ClearBit(p->m_aulSweep, u32(lUnit + i));
    }
    if (bMark)
        p->m_ucSweepPending = 1;
}

// Characters before the terminator; a cell naming no text (or one whose
// terminator lies past what holds it) is the empty text.
template <typename C>
u32 Length(const C* s)
{
    return AI_fn_ulTextLength(s);
}

// Narrow and wide forms of the append and the concatenation: C is the
// character type.
template <typename C>
s32 Append(u32* pulSlot, const C* pText, u8 bSweep)
{
    if (!AI_g_pstStringPool || !pulSlot)
        return -1;
    // Units, holder and lengths are all taken before anything is allocated, because
    // AI_fn_lAllocString overwrites the slot.
    const s32 lText = AI_fn_lPoolStringUnit(pText);
    const bool bConsumed = Interpreted() && IsTemporary(lText);
    const C* pOld = static_cast<const C*>(SlotText(pulSlot));
    const s32 lHeld = AI_fn_lHeldUnit(pulSlot);
    const u32 ulOld = Length(pOld);
    const u32 ulAdd = Length(pText);
    // Summed in 64 bits so that two long texts cannot wrap around. A refusal comes before any
    // change, and the slot keeps its text.
    if (!AI_fn_bChargeText(u64(ulOld) + ulAdd))
        return lHeld;
    const u32 ulBytes = (ulOld + ulAdd + 1) * sizeof(C);
    s32 lResult = lHeld;
    // A slot that owns no run gets a copy of its own, so a constant or another slot's string is
    // never written to. Otherwise size decides: 20 + 11 narrow characters and the terminator fill
    // 32 bytes and stay in one unit, 20 + 15 need 36 bytes and move to a run of two.
    if (lHeld < 0 || AI_fn_lRunLength(AI_g_pstStringPool, lHeld) < s32(UnitsFor(ulBytes))) {
        // A new run for the slot; the old one goes only when the slot owned it.
        const s32 lNew = AI_fn_lAllocString(ulBytes, pulSlot, bSweep);
        // The slot already names the new run at this point. pOld stays readable because its run is
        // freed only after both copies.
        if (lNew >= 0) {
            C* pNew = reinterpret_cast<C*>(UnitText(lNew));
            AI_fn_vCopyText(pNew, pOld, ulOld);
            AI_fn_vCopyText(pNew + ulOld, pText, ulAdd);
            pNew[ulOld + ulAdd] = 0;
            if (lHeld >= 0)
                AI_fn_lFreeRun(lHeld);
        }
        lResult = lNew >= 0 ? lNew : lHeld;
    } else {
        // Only the added characters and the terminator are written. A slot appended to itself
        // works, as the length was measured before the old terminator is overwritten.
        C* pDest = reinterpret_cast<C*>(UnitText(lHeld));
        AI_fn_vCopyText(pDest + ulOld, pText, ulAdd);
        pDest[ulOld + ulAdd] = 0;
    }
    // A consumed argument goes last, after its characters were copied, and never when it is the
    // run now serving the slot.
    if (bConsumed && lText != lResult)
        AI_fn_lFreeRun(lText);
    return lResult;
}

template <typename C>
const C* Concat(const C* pFirst, const C* pSecond, const C* pEmpty)
{
    if (!AI_g_pstStringPool)
        return pEmpty;
    const s32 lFirst = AI_fn_lPoolStringUnit(pFirst);
    const s32 lSecond = AI_fn_lPoolStringUnit(pSecond);
    // No mode test here, unlike in Append: temporaries among the operands are used up in compiled
    // runs too.
    const bool bReusable = IsTemporary(lFirst);
    // The same temporary twice is used once: it is the result.
    const bool bConsumed = IsTemporary(lSecond) && lSecond != lFirst;
    const u32 ulFirst = Length(pFirst);
    const u32 ulSecond = Length(pSecond);
    if (!AI_fn_bChargeText(u64(ulFirst) + ulSecond))
        return pEmpty;
    const u32 ulBytes = (ulFirst + ulSecond + 1) * sizeof(C);
    const C* pResult;
    // The first operand's run is extended where it lies if it has room: "abc" and "de" need 6
    // bytes, so "de" goes to offset 3 of the same unit. A first operand that has a holder is never
    // changed.
    if (bReusable && AI_fn_lRunLength(AI_g_pstStringPool, lFirst) >= s32(UnitsFor(ulBytes))) {
        C* pDest = reinterpret_cast<C*>(UnitText(lFirst));
        AI_fn_vCopyText(pDest + ulFirst, pSecond, ulSecond);
        pDest[ulFirst + ulSecond] = 0;
        pResult = pDest;
    } else {
        const s32 lNew = AI_fn_lAllocString(ulBytes, nullptr, 0);
        if (lNew < 0)
            return pEmpty;
        // Allocated without a slot, so the result has no holder and is itself a temporary for the
        // next call to use up.
        C* pDest = reinterpret_cast<C*>(UnitText(lNew));
        AI_fn_vCopyText(pDest, pFirst, ulFirst);
        AI_fn_vCopyText(pDest + ulFirst, pSecond, ulSecond);
        pDest[ulFirst + ulSecond] = 0;
        if (bReusable)
            AI_fn_lFreeRun(lFirst);
        pResult = pDest;
    }
    if (bConsumed)
        AI_fn_lFreeRun(lSecond);
    return pResult;
}

}  // namespace

// ---------------------------------------------------------------- pool life

AI_st_StringPool* AI_fn_pNewStringPool()
{
    // The allocation matches the 16-byte alignment of m_acUnits. No constructor runs, so Clear is
    // what gives the pool its first valid state.
    auto* p = static_cast<AI_st_StringPool*>(ENG_fn_pAlignedAlloc16(sizeof(AI_st_StringPool)));
    if (p)
        Clear(p);
    return p;
}

bool AI_fn_bCreateStringPool()
{
    // A second call keeps the existing pool and its strings.
    if (!AI_g_pstStringPool)
        AI_g_pstStringPool = AI_fn_pNewStringPool();
    if (!AI_g_pstStringPool)
        Trov::LogF(Trov::LogError, "AI: the string pool cannot be allocated\n");
    return AI_g_pstStringPool != nullptr;
}

void AI_fn_vFreeStringPool()
{
    Trov::NoteBlocksChanged();
    ENG_fn_vAlignedFree16(AI_g_pstStringPool);
    AI_g_pstStringPool = nullptr;
}

void AI_fn_vResetStringPool()
{
    if (AI_g_pstStringPool)
        Clear(AI_g_pstStringPool);
}

void AI_fn_vResetStringPoolKeeping(const u32* pulKeep)
{
    AI_st_StringPool* p = AI_g_pstStringPool;
    if (!p)
        return;
    if (!pulKeep) {
        Clear(p);
        return;
    }
    // Only run starts are looked at, so a keep bit on a later unit of a run has no effect. Freeing
    // clears just the run that begins at i, so the walk can go on behind it.
    for (u32 i = 0; i < kUnits; ++i)
        if (Bit(p->m_aulUsed, i) && !Bit(p->m_aulContinuation, i) && !Bit(pulKeep, i))
            AI_fn_lFreeRun(s32(i));
    // Kept runs lose their sweep marks too, so the next sweep does not take them.
    std::memset(p->m_aulSweep, 0, sizeof p->m_aulSweep);
    p->m_ucSweepPending = 0;
    p->m_lCursor = 0;
}

void AI_fn_vSweepStrings()
{
    AI_st_StringPool* p = AI_g_pstStringPool;
    if (!p || !p->m_ucSweepPending)
        return;
    for (u32 w = 0; w < AI_C_ulStringMapWords; ++w) {
        // Each free clears the marks of its whole run, so re-read the word.
        while (p->m_aulSweep[w]) {
            // The lowest mark is taken first: value 0x10 in word 2 is unit 2 * 32 + 4 = 68. Both
            // branches clear at least this bit, so the loop ends; a run reaching into the next
            // word has its marks there cleared as well.
            const u32 i = w * 32 + u32(__builtin_ctz(p->m_aulSweep[w]));
            if (Bit(p->m_aulUsed, i) && !Bit(p->m_aulContinuation, i))
                AI_fn_lFreeRun(s32(i));
            else
                ClearBit(p->m_aulSweep, i);  // a mark left on a unit that starts no run
        }
    }
    p->m_ucSweepPending = 0;
}

// ---------------------------------------------------------------- unit allocator

s32 AI_fn_lAllocUnits(AI_st_StringPool* p, u32 ulUnits)
{
    if (!p || ulUnits == 0 || ulUnits > kUnits)
        return -1;
    // The unsigned comparison also catches a negative cursor, which then starts the search at 0.
    const u32 ulCursor = u32(p->m_lCursor) < kUnits ? u32(p->m_lCursor) : 0;
    s32 lFirst = -1;
    u32 ulVisited = 0;
    // Counts free units in a row and starts again at each used one. For 3 units with 10, 11 and 12
    // free, the count reaches 3 at c = 12 and the run starts at 12 + 1 - 3 = 10.
    auto Walk = [&](u32 ulFrom, u32 ulTo) {
        u32 ulCount = 0;
        for (u32 c = ulFrom; c < ulTo; ++c) {
            ++ulVisited;
            if (Bit(p->m_aulUsed, c)) {
                ulCount = 0;
                continue;
            }
            if (++ulCount == ulUnits)
                return s32(c + 1 - ulUnits);
        }
        return s32(-1);
    };
    lFirst = Walk(ulCursor, kUnits);
    if (lFirst < 0)
        lFirst = Walk(0, ulCursor);
    // A full or broken-up pool is walked whole: a loop of allocations that
    // fail pays the walk from its run's budget, a node for every 64 units.
    if (!AI_fn_bChargeText(ulVisited) || lFirst < 0)
        return -1;

    // Nothing is written before a stretch is found and the charge accepted, so a failure leaves
    // maps and cursor as they were. A clear continuation bit is what makes a unit the start of a
    // run; the later units have it set.
    SetBit(p->m_aulUsed, u32(lFirst));
    ClearBit(p->m_aulContinuation, u32(lFirst));
    for (u32 i = 1; i < ulUnits; ++i) {
        SetBit(p->m_aulUsed, u32(lFirst) + i);
        SetBit(p->m_aulContinuation, u32(lFirst) + i);
    }

    // The search starts at the old cursor, not behind the new run, so a gap that was too small
    // stays first in line: with 4 free, 5 used and a run of 2 placed at 6, the cursor stays at 4.
    // In a full pool it does not move.
    s32 lNext = -1;
    for (u32 c = ulCursor; c < kUnits && lNext < 0; ++c)
        if (!Bit(p->m_aulUsed, c))
            lNext = s32(c);
    for (u32 c = 0; c < ulCursor && lNext < 0; ++c)
        if (!Bit(p->m_aulUsed, c))
            lNext = s32(c);
    if (lNext >= 0)
        p->m_lCursor = lNext;
    return lFirst;
}

s32 AI_fn_lRunLength(const AI_st_StringPool* p, s32 lUnit)
{
    if (!p || lUnit < 0 || u32(lUnit) >= kUnits)
        return 0;
    // The used bit is not consulted: a free unit counts as 1, and a unit inside a run gives what
    // remains of it. Callers that need the whole run must pass its first unit.
    s32 n = 1;
    for (u32 i = u32(lUnit) + 1; i < kUnits && Bit(p->m_aulContinuation, i); ++i)
        ++n;
    return n;
}

s32 AI_fn_lReleaseUnits(s32 lUnit)
{
    AI_st_StringPool* p = AI_g_pstStringPool;
    if (!p || lUnit < 0 || u32(lUnit) >= kUnits)
        return 0;
    // Measured first, because clearing the continuation bits destroys the length. Holders and
    // sweep marks are not touched here; AI_fn_lFreeRun and AI_fn_lResizeRun clear them before
    // calling.
    const s32 n = AI_fn_lRunLength(p, lUnit);
    // A run measured as live is live no more.
    Trov::NoteBlocksChanged();
    for (s32 i = 0; i < n; ++i) {
        ClearBit(p->m_aulUsed, u32(lUnit + i));
        ClearBit(p->m_aulContinuation, u32(lUnit + i));
    }
    if (lUnit < p->m_lCursor)
        p->m_lCursor = lUnit;
    return n;
}

// ---------------------------------------------------------------- strings

s32 AI_fn_lPoolStringUnit(const void* pText)
{
    const AI_st_StringPool* p = AI_g_pstStringPool;
    if (!p || !pText)
        return -1;
    const char* c = static_cast<const char*>(pText);
    // Membership is decided by address alone, which is why a string can travel as a plain pointer.
    // Byte offset 64 is unit 2; offset 70 lies inside that unit and gives -1.
    if (c < p->m_acUnits || c >= p->m_acUnits + sizeof p->m_acUnits)
        return -1;
    const size_t ulOffset = size_t(c - p->m_acUnits);
    if (ulOffset % kUnitBytes)
        return -1;
    const u32 u = u32(ulOffset / kUnitBytes);
    // Only the start of a live run: freeing from a later unit would cut
    // another string's run in two.
    if (!Bit(p->m_aulUsed, u) || Bit(p->m_aulContinuation, u))
        return -1;
    return s32(u);
}

s32 AI_fn_lPoolStringUnits(const void* pText)
{
    const s32 u = AI_fn_lPoolStringUnit(pText);
    return u < 0 ? -1 : AI_fn_lRunLength(AI_g_pstStringPool, u);
}

namespace {

// Characters of a text the engine made (before its terminator), read where it
// lies and never further than the pool could hold: it is no cell to measure.
// The C library's heap lies below 4 GB in some builds, where its texts would
// pass for a script's cells that name nothing.
template <typename C>
u32 EngineTextLength(const C* s)
{
    // The limit is 196,608 narrow or 98,304 wide characters. A text that reaches it needs one more
    // unit for its terminator than the pool has, so the callers get no run instead of a cut text.
    constexpr u32 kMost = kUnits * kUnitBytes / sizeof(C);
    u32 n = 0;
    while (s && n < kMost && s[n])
        ++n;
    return n;
}

}  // namespace

char* AI_fn_szNewTempString(const char* szText)
{
    const u32 n = EngineTextLength(szText);
    if (!AI_fn_bChargeText(n))
        return nullptr;
    const s32 u = AI_fn_lAllocString(n + 1, nullptr, 0);
    if (u < 0)
        return nullptr;
    char* s = UnitText(u);
    // A null text counts as length 0 and gives an empty temporary; the test keeps memcpy from
    // being called with a null source.
    if (n)
        std::memcpy(s, szText, n);
    s[n] = 0;
    return s;
}

u16* AI_fn_wszNewTempWideString(const u16* wszText)
{
    const u32 n = EngineTextLength(wszText);
    if (!AI_fn_bChargeText(n))
        return nullptr;
    u16* s = AI_fn_wszNewWideBuffer(n);
    if (!s)
        return nullptr;
    if (n)
        std::memcpy(s, wszText, n * 2u);
    s[n] = 0;
    return s;
}

u16* AI_fn_wszNewWideBuffer(u32 ulCharacters)
{
    // Leaves room for the terminator and keeps 2 * n + 2 from overflowing: 98,303 characters are
    // the most that fit.
    if (ulCharacters >= kUnits * kUnitBytes / 2)
        return nullptr;
    const s32 u = AI_fn_lAllocString(2 * ulCharacters + 2, nullptr, 0);
    if (u < 0)
        return nullptr;
    u16* s = reinterpret_cast<u16*>(UnitText(u));
    // The units still hold bytes of earlier strings, so the buffer starts as the empty text. The
    // caller writes the characters and their terminator.
    s[0] = 0;
    return s;
}

void AI_fn_vFreeTempString(const void* pText)
{
    if (!Interpreted())
        return;
    const s32 u = AI_fn_lPoolStringUnit(pText);
    if (IsTemporary(u))
        AI_fn_lFreeRun(u);
}

void AI_fn_vFreePoolString(const void* pText)
{
    const s32 u = AI_fn_lPoolStringUnit(pText);
    if (u >= 0)
        AI_fn_lFreeRun(u);
}

s32 AI_fn_lAssignString(u32* pulSlot, const char* szText, u8 bSweep)
{
    if (!pulSlot)
        return -1;
    // Without a pool there are no runs to own, and the slot just refers to the text.
    if (!AI_g_pstStringPool) {
        StoreInSlot(pulSlot, szText);
        return -1;
    }
    const s32 lHeld = AI_fn_lHeldUnit(pulSlot);
    const s32 lText = AI_fn_lPoolStringUnit(szText);
    const bool bAdoptable = Interpreted() && IsTemporary(lText);
    // No copy is made of an ordinary text, so it must outlive the slot's use of it. The slot's own
    // run is freed first, since nothing would refer to it afterwards.
    if (lText < 0) {
        if (lHeld >= 0)
            AI_fn_lFreeRun(lHeld);
        StoreInSlot(pulSlot, szText);
        return -1;
    }
    // The characters stay where they are and only the holder changes. The slot's earlier run is
    // another one, as a temporary has no holder.
    if (bAdoptable) {
        if (lHeld >= 0)
            AI_fn_lFreeRun(lHeld);
        return AI_fn_lAdoptRun(lText, pulSlot, bSweep);
    }
    // Whole units are copied, so narrow and wide texts are treated alike; a run of 2 units costs
    // and copies 64 bytes.
    const u32 ulBytes = u32(AI_fn_lRunLength(AI_g_pstStringPool, lText)) * kUnitBytes;
    // Assigning a slot its own string changes nothing. After a refused charge the slot also keeps
    // what it had.
    if (lHeld == lText || !AI_fn_bChargeText(ulBytes))
        return lHeld;
    if (lHeld >= 0) {
        // The old text need not survive, as it is about to be overwritten, so the run can be cut
        // or replaced without saving it.
        const s32 lNew = AI_fn_lResizeRun(lHeld, pulSlot, ulBytes, bSweep);
        if (lNew < 0) {
            // The old run is gone and no new one could be had: the slot must
            // not keep pointing at released units.
            StoreInSlot(pulSlot, AI_C_szEmptyString);
            return -1;
        }
        AI_fn_vCopyRun(lText, lNew, ulBytes);
        return lNew;
    }
    const s32 lNew = AI_fn_lAllocString(ulBytes, pulSlot, bSweep);
    if (lNew >= 0)
        AI_fn_vCopyRun(lText, lNew, ulBytes);
    return lNew;
}

s32 AI_fn_lAppendString(u32* pulSlot, const char* szText, u8 bSweep)
{
    return Append<char>(pulSlot, szText, bSweep);
}

s32 AI_fn_lAppendWideString(u32* pulSlot, const u16* wszText, u8 bSweep)
{
    return Append<u16>(pulSlot, wszText, bSweep);
}

const char* AI_fn_szConcatTemp(const char* szFirst, const char* szSecond)
{
    return Concat<char>(szFirst, szSecond, AI_C_szEmptyString);
}

const u16* AI_fn_wszConcatTemp(const u16* wszFirst, const u16* wszSecond)
{
    return Concat<u16>(wszFirst, wszSecond, AI_C_wszEmptyString);
}

s32 AI_fn_lMarkStringForSweep(const void* pText, u8 bMark)
{
    const s32 u = AI_fn_lPoolStringUnit(pText);
    if (u < 0)
        return 0;
    // Marks the whole run; it is freed at the next sweep unless it is unmarked before.
    SetSweep(u, bMark != 0);
    return 1;
}

s32 AI_fn_lHeldUnit(const u32* pulSlot)
{
    if (!pulSlot || !AI_g_pstStringPool)
        return -1;
    const s32 u = AI_fn_lPoolStringUnit(SlotText(pulSlot));
    if (u < 0)
        return -1;
    // Both modes set the holder: a slot that only copied another's text (an
    // int written into it) must not free or grow that run.
    return AI_g_pstStringPool->m_apulHolders[u] == pulSlot ? u : -1;
}

// ---------------------------------------------------------------- run bookkeeping

s32 AI_fn_lAllocString(u32 ulBytes, u32* pulSlot, u8 bSweep)
{
    AI_st_StringPool* p = AI_g_pstStringPool;
    const s32 u = AI_fn_lAllocUnits(p, UnitsFor(ulBytes));
    if (u < 0)
        return -1;
    // Only the first unit's entry names the slot. The later entries are null already, because
    // freeing a run clears all of its entries.
    p->m_apulHolders[u] = pulSlot;
    if (pulSlot)
        StoreInSlot(pulSlot, UnitText(u));
    SetSweep(u, false);
    if (bSweep)
        SetSweep(u, true);
    return u;
}

s32 AI_fn_lFreeRun(s32 lUnit)
{
    AI_st_StringPool* p = AI_g_pstStringPool;
    if (!p || lUnit < 0 || u32(lUnit) >= kUnits)
        return 0;
    const s32 n = AI_fn_lRunLength(p, lUnit);
    for (s32 i = 0; i < n; ++i) {
        // Holders and marks go while the run can still be measured. The slot's cell is not
        // rewritten; once the used bit is clear, AI_fn_lHeldUnit no longer counts it as owning
        // anything.
        p->m_apulHolders[lUnit + i] = nullptr;
        ClearBit(p->m_aulSweep, u32(lUnit + i));
    }
    return AI_fn_lReleaseUnits(lUnit);
}

s32 AI_fn_lAdoptRun(s32 lUnit, u32* pulSlot, u8 bSweep)
{
    AI_st_StringPool* p = AI_g_pstStringPool;
    if (!p || lUnit < 0 || u32(lUnit) >= kUnits)
        return -1;
    const s32 n = AI_fn_lRunLength(p, lUnit);
    for (s32 i = 1; i < n; ++i)
        p->m_apulHolders[lUnit + i] = nullptr;
    p->m_apulHolders[lUnit] = pulSlot;
    if (pulSlot)
        StoreInSlot(pulSlot, UnitText(lUnit));
    if (bSweep)
        SetSweep(lUnit, true);
    return lUnit;
}

void AI_fn_vUnholdRun(s32 lUnit)
{
    AI_st_StringPool* p = AI_g_pstStringPool;
    if (!p || lUnit < 0 || u32(lUnit) >= kUnits)
        return;
    // The slot's cell may still name the run, but AI_fn_lHeldUnit now answers -1 for it, so a
    // later assignment to that slot will not free it.
    p->m_apulHolders[lUnit] = nullptr;
    SetSweep(lUnit, false);
}

s32 AI_fn_lResizeRun(s32 lUnit, u32* pulSlot, u32 ulBytes, u8 bSweep)
{
    AI_st_StringPool* p = AI_g_pstStringPool;
    if (!p || lUnit < 0)
        return -1;
    const s32 lNeed = s32(UnitsFor(ulBytes));
    const s32 lHave = AI_fn_lRunLength(p, lUnit);
    // Shrinking keeps the first unit, so the slot's address stays right. A run of 5 at unit 10
    // that needs 2 keeps 10 and 11 and releases 12 to 14.
    if (lHave > lNeed) {
        const s32 lTail = lUnit + lNeed;
        for (s32 i = lTail; i < lUnit + lHave; ++i) {
            p->m_apulHolders[i] = nullptr;
            ClearBit(p->m_aulSweep, u32(i));
        }
        // The tail's first unit becomes a run start so that it is released alone.
        ClearBit(p->m_aulContinuation, u32(lTail));
        AI_fn_lReleaseUnits(lTail);
        return lUnit;
    }
    if (lHave == lNeed)
        return lUnit;
    // Freed before the allocation so that its units can serve the new run. The text is lost, and
    // on -1 the slot still names released units, which the caller must replace as
    // AI_fn_lAssignString does.
    AI_fn_lFreeRun(lUnit);
    return AI_fn_lAllocString(ulBytes, pulSlot, bSweep);
}

void AI_fn_vCopyRun(s32 lFrom, s32 lTo, u32 ulBytes)
{
    if (!AI_g_pstStringPool || lFrom == lTo || lFrom < 0 || lTo < 0)
        return;
    // The copy stops at the pool's end, counted from the higher unit: with unit 6143 on either
    // side at most 32 bytes move. The run lengths are not checked, so the target must have been
    // sized by the caller.
    const u32 ulMax = (kUnits - u32(lFrom > lTo ? lFrom : lTo)) * kUnitBytes;
    std::memmove(UnitText(lTo), UnitText(lFrom), ulBytes < ulMax ? ulBytes : ulMax);
}
