#include "engine/ai/ai_text_read.h"

#include "engine/ai/ai_script_data.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/ai/ai_tracks.h"
#include "platform/aimodule/aim_values.h"
#include "trov/core/trov_block_room.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The executable's image (linked non-PIE).
extern "C" const char __executable_start[];
extern "C" const char _end[];

namespace {

// Characters of the longest text the pool could hold: no text a script
// works with is longer, so no walk goes further.
constexpr u32 kPoolBytes = AI_C_ulStringUnits * AI_C_ulStringUnitBytes;

// Bytes from p to the end of the pool run it lies in; false when p is not
// in the pool's units or its unit is free. A text may start inside a run
// (a part of a string).
bool PoolRoom(const void* p, u64* pullRoom)
{
    const AI_st_StringPool* pPool = AI_g_pstStringPool;
    if (!pPool)
        return false;
    const uintptr_t ulAt = reinterpret_cast<uintptr_t>(p);
    const uintptr_t ulUnits = reinterpret_cast<uintptr_t>(pPool->m_acUnits);
    if (ulAt < ulUnits || ulAt >= ulUnits + sizeof pPool->m_acUnits)
        return false;
    const auto Bit = [](const u32* pulMap, u32 i) { return (pulMap[i >> 5] >> (i & 31)) & 1u; };
    const u32 ulUnit = u32((ulAt - ulUnits) / AI_C_ulStringUnitBytes);
    if (!Bit(pPool->m_aulUsed, ulUnit))
        return false;
    u32 ulFirst = ulUnit;
    while (ulFirst > 0 && Bit(pPool->m_aulContinuation, ulFirst))
        --ulFirst;
    const s32 lRun = AI_fn_lRunLength(pPool, s32(ulFirst));
    const u64 ullEnd = ulUnits + (u64(ulFirst) + u64(std::max(lRun, 1))) * AI_C_ulStringUnitBytes;
    *pullRoom = ullEnd - ulAt;
    return true;
}

// The text area of the AI module booted (its constants' copies), or none.
const char* s_pModuleTexts = nullptr;
u32 s_ulModuleTextBytes = 0;
const u8* s_pModuleData = nullptr;
u32 s_ulModuleDataBytes = 0;

// Bytes from p to the end of the module's text area; false when p lies
// outside it. The module keeps the area zeroed past its copies, so every
// place of it starts a text that ends inside.
bool ModuleRoom(const void* p, u64* pullRoom)
{
    const uintptr_t ulAt = reinterpret_cast<uintptr_t>(p);
    const uintptr_t ulFirst = reinterpret_cast<uintptr_t>(s_pModuleTexts);
    if (!s_pModuleTexts || ulAt < ulFirst || ulAt - ulFirst >= s_ulModuleTextBytes)
        return false;
    *pullRoom = s_ulModuleTextBytes - (ulAt - ulFirst);
    return true;
}

// A constant of the program itself: what the engine's own functions hand a
// script as text (names, fixed answers).
bool OfTheProgram(const void* p)
{
    const uintptr_t ulAt = reinterpret_cast<uintptr_t>(p);
    return ulAt >= reinterpret_cast<uintptr_t>(__executable_start) && ulAt < reinterpret_cast<uintptr_t>(_end);
}

// Bytes from p to the end of what holds it, when it lies in memory the
// engine measures (the pool, the module's texts, an arena block).
bool Measured(const void* p, u64* pullRoom)
{
    if (PoolRoom(p, pullRoom) || ModuleRoom(p, pullRoom))
        return true;
    u32 ulRoom = 0;
    if (!Trov::BlockRoom(p, &ulRoom))
        return false;
    *pullRoom = ulRoom;
    return true;
}

// Walks the text at p, handing each stretch of characters before the
// terminator to take(pChars, n), at most ulMost characters in all. Answers
// the characters walked, -1 when p names no text.
template <typename C, typename Take>
s32 Walk(const C* p, u32 ulMost, bool* pbEnded, Take take, bool bProgram = false)
{
    *pbEnded = false;
    if (!p)
        return -1;
    if (static_cast<const void*>(p) == AI_C_szEmptyString || static_cast<const void*>(p) == AI_C_wszEmptyString) {
        *pbEnded = true;
        return 0;
    }
    if (reinterpret_cast<uintptr_t>(p) % sizeof(C))
        return -1;
    u64 ullRoom = 0;
    if (Measured(p, &ullRoom)) {
        const u64 ullChars = ullRoom / sizeof(C);
        if (ullChars == 0)
            return -1;
        const u32 ulLimit = u32(std::min<u64>(ullChars, ulMost));
        u32 n = 0;
        while (n < ulLimit && p[n])
            ++n;
        *pbEnded = n < ulLimit || (ulLimit < ullChars && !p[n]);
        if (n)
            take(p, n);
        return s32(n);
    }
    if (!bProgram || !OfTheProgram(p))
        return -1;
    // The program's image is copied in stretches as far as the system lets
    // it be read. p is aligned to the character, so every stretch holds at
    // least one: the walk advances or ends.
    C acChunk[4096 / sizeof(C)];
    u32 n = 0;
    bool bAny = false;
    for (uintptr_t ulAt = reinterpret_cast<uintptr_t>(p); n < ulMost;) {
        const u32 ulWant = std::min<u32>(u32(sizeof acChunk / sizeof(C)), ulMost - n);
        const u32 ulGot = Trov::CopyReadable(reinterpret_cast<const void*>(ulAt), acChunk, ulWant * u32(sizeof(C))) /
                          u32(sizeof(C));
        if (ulGot == 0)
            break;
        bAny = true;
        u32 i = 0;
        while (i < ulGot && acChunk[i])
            ++i;
        if (i)
            take(acChunk, i);
        n += i;
        if (i < ulGot) {
            *pbEnded = true;
            break;
        }
        if (ulGot < ulWant)
            break;
        ulAt += uintptr_t(ulGot) * sizeof(C);
    }
    return bAny ? s32(n) : -1;
}

template <typename C>
s32 ReadText(const C* p, C* pOut, u32 ulMost, bool* pbEnded)
{
    bool bEnded = false;
    u32 ulAt = 0;
    const s32 l = Walk(p, ulMost, &bEnded, [&](const C* pChars, u32 n) {
        std::copy(pChars, pChars + n, pOut + ulAt);
        ulAt += n;
    });
    pOut[ulAt] = 0;
    if (pbEnded)
        *pbEnded = bEnded;
    return l;
}

}  // namespace

bool AI_fn_bMeasuredRoom(const void* p, u64* pullRoom, bool bWritten)
{
    if (!p)
        return false;
    if (PoolRoom(p, pullRoom))
        return true;
    // A script writes only what the engine made for it as data: any other
    // live block (the engine's records, the script's own code) is read at
    // most, and a freed one is no longer in the registry in any build. Read
    // or written, script data ends where its maker asked: the allocator
    // measures a block to its slot's end outside the sanitized build, bytes
    // that are no script's.
    if (AI_fn_bScriptDataRoom(p, pullRoom))
        return true;
    if (bWritten || AI_fn_bInScriptDataTail(p))
        return false;
    u32 ulRoom = 0;
    if (Trov::BlockRoom(p, &ulRoom)) {
        *pullRoom = ulRoom;
        return true;
    }
    if (ModuleRoom(p, pullRoom))
        return true;
    if (!OfTheProgram(p))
        return false;
    *pullRoom = u64(reinterpret_cast<uintptr_t>(_end) - reinterpret_cast<uintptr_t>(p));
    return true;
}

bool AI_fn_bInConstants(const void* p)
{
    u64 ullRoom = 0;
    return p && (ModuleRoom(p, &ullRoom) || OfTheProgram(p));
}

namespace {

// Why an area a module names cannot be trusted as the module's own memory;
// null when it can.
const char* AreaRefusal(const void* pFirst, u32 ulBytes, bool bWritten)
{
    const uintptr_t ulFirst = reinterpret_cast<uintptr_t>(pFirst);
    const u64 ullEnd = u64(ulFirst) + ulBytes;
    const auto Overlaps = [&](uintptr_t ulFrom, u64 ullTo) { return ulFrom < ullEnd && ullTo > ulFirst; };
    const Trov::ArenaInfo stArena = Trov::GetArenaInfo();
    const AI_st_StringPool* pPool = AI_g_pstStringPool;
    if (ulBytes == 0)
        return "it is empty";
    if (ullEnd > (u64(1) << 32))
        return "it runs past the last cell";
    if (ulBytes > AI_C_ulModuleTextsMost)
        return "it is larger than any module's area";
    if (stArena.m_ulBase && Overlaps(stArena.m_ulBase, u64(stArena.m_ulBase) + stArena.m_ulReserved))
        return "it overlaps the engine's arena";
    if (pPool && Overlaps(reinterpret_cast<uintptr_t>(pPool), u64(reinterpret_cast<uintptr_t>(pPool)) + sizeof *pPool))
        return "it overlaps the string pool";
    if (Overlaps(reinterpret_cast<uintptr_t>(__executable_start), reinterpret_cast<uintptr_t>(_end)))
        return "it overlaps the program's image";
    if (s_pModuleTexts &&
        Overlaps(reinterpret_cast<uintptr_t>(s_pModuleTexts), u64(reinterpret_cast<uintptr_t>(s_pModuleTexts)) + s_ulModuleTextBytes))
        return "it overlaps the module's text area";
    if (!Trov::AllReadable(pFirst, ulBytes))
        return "a page of it cannot be read";
    // Engine functions write into the data area a script hands them.
    if (bWritten && !Trov::AllWritable(const_cast<void*>(pFirst), ulBytes))
        return "a page of it cannot be written";
    return nullptr;
}

// Takes the area the module names into *ppArea and *pulBytes, or none (null)
// with a line saying why and what follows.
template <typename T>
bool TakeArea(const void* pFirst, u32 ulBytes, const T** ppArea, u32* pulBytes, const char* szArea, const char* szThen,
              bool bWritten)
{
    *ppArea = nullptr;
    *pulBytes = 0;
    // The area named before (measured as the module's texts) is gone.
    Trov::NoteBlocksChanged();
    if (!pFirst)
        return true;
    if (const char* szWhy = AreaRefusal(pFirst, ulBytes, bWritten)) {
        Trov::LogF(Trov::LogError, "AI: the module's %s area at %p (%u bytes) is refused: %s; %s\n", szArea, pFirst, ulBytes,
                   szWhy, szThen);
        return false;
    }
    *ppArea = static_cast<const T*>(pFirst);
    *pulBytes = ulBytes;
    return true;
}

}  // namespace

bool AI_fn_bSetModuleTexts(const void* pFirst, u32 ulBytes)
{
    return TakeArea(pFirst, ulBytes, &s_pModuleTexts, &s_ulModuleTextBytes, "text", "its texts name nothing", false);
}

bool AI_fn_bSetModuleData(const void* pFirst, u32 ulBytes)
{
    return TakeArea(pFirst, ulBytes, &s_pModuleData, &s_ulModuleDataBytes, "data", "engine functions refuse its blocks",
                    true);
}

bool AI_fn_bInScriptTexts(const void* p)
{
    const uintptr_t ulAt = reinterpret_cast<uintptr_t>(p);
    const AI_st_StringPool* pPool = AI_g_pstStringPool;
    const uintptr_t ulUnits = pPool ? reinterpret_cast<uintptr_t>(pPool->m_acUnits) : 0;
    u64 ullRoom = 0;
    return (pPool && ulAt >= ulUnits && ulAt - ulUnits < sizeof pPool->m_acUnits) || ModuleRoom(p, &ullRoom);
}

bool AI_fn_bInModuleData(const void* p, u64 ullBytes)
{
    const uintptr_t ulAt = reinterpret_cast<uintptr_t>(p);
    const uintptr_t ulFirst = reinterpret_cast<uintptr_t>(s_pModuleData);
    return s_pModuleData && ulAt >= ulFirst && ulAt - ulFirst <= s_ulModuleDataBytes &&
           ullBytes <= s_ulModuleDataBytes - (ulAt - ulFirst);
}

// The engine functions read a script's texts through these two doors (a
// function that reads its text itself, and the call's check for the end of
// one it reads to its terminator), so each pays here what it walked: a call
// is one node, but its text may be as long as the pool or a module's
// constant, and a loop of such calls would otherwise walk for minutes on
// the budget of its few nodes. The copy is the engine's own until it is
// answered: a read the run cannot pay answers no text.
namespace {

template <typename C>
s32 PaidRead(const C* p, C* pOut, u32 ulMost, bool* pbEnded)
{
    const s32 l = ReadText(p, pOut, ulMost, pbEnded);
    if (AI_fn_bChargeText(u64(std::max(l, 0))))
        return l;
    pOut[0] = 0;
    if (pbEnded)
        *pbEnded = false;
    return -1;
}

}  // namespace

s32 AI_fn_lReadText(const char* p, char* pOut, u32 ulMost, bool* pbEnded)
{
    return PaidRead(p, pOut, ulMost, pbEnded);
}

s32 AI_fn_lReadText(const u16* p, u16* pOut, u32 ulMost, bool* pbEnded)
{
    return PaidRead(p, pOut, ulMost, pbEnded);
}

bool AI_fn_bTextEnds(const void* p, bool bWide)
{
    bool bEnded = false;
    const auto Ignore = [](const auto*, u32) {};
    const s32 l = bWide ? Walk(static_cast<const u16*>(p), kPoolBytes / 2, &bEnded, Ignore)
                        : Walk(static_cast<const char*>(p), kPoolBytes, &bEnded, Ignore);
    // A text that does not end was walked as far as its holder all the same;
    // a walk the run cannot pay found no end.
    return AI_fn_bChargeText(u64(std::max(l, 0))) && bEnded;
}

namespace {

// An operator's text: a pointer no cell can hold is the engine's own, handed
// over directly; a cell is read as the reader reads it, and a constant of the
// program as far as the system lets it be read.
template <typename C>
const C* TextOrEmpty(const C* p, const C* pEmpty)
{
    if (!p || !Trov::FitsCell(p))
        return p ? p : pEmpty;
    bool bEnded = false;
    Walk(p, kPoolBytes / sizeof(C), &bEnded, [](const C*, u32) {}, true);
    return bEnded ? p : pEmpty;
}

}  // namespace

const char* AI_fn_szTextOrEmpty(const char* p)
{
    return TextOrEmpty(p, AI_C_szEmptyString);
}

const u16* AI_fn_wszTextOrEmpty(const u16* p)
{
    return TextOrEmpty(p, AI_C_wszEmptyString);
}

namespace {

// The characters of an operator's text, read as TextOrEmpty reads it and no
// further than its walk measured. A constant of the program is read through
// copies: a walk of it may pass the end of the object that holds it (a
// narrow constant read as wide), bytes the system lets be read but that no
// object of ours owns.
template <typename C>
class OperandText {
public:
    explicit OperandText(const C* p)
    {
        if (!p)
            return;
        if (!Trov::FitsCell(p)) {
            m_p = p;  // the engine's own, read to its terminator
            m_ulChars = UINT32_MAX;
            return;
        }
        bool bEnded = false;
        const s32 n = Walk(p, kPoolBytes / sizeof(C), &bEnded, [](const C*, u32) {}, true);
        if (!bEnded || n < 0)
            return;
        u64 ullRoom = 0;
        m_p = p;
        m_ulChars = u32(n);
        m_bCopied = !Measured(p, &ullRoom);
    }
    // The next character; 0 past the text.
    C Next()
    {
        if (m_ulAt >= m_ulChars)
            return 0;
        if (!m_bCopied)
            return m_p[m_ulAt++];
        if (m_ulAt == m_ulChunkEnd) {
            const u32 ulWant = std::min<u32>(kChunk, m_ulChars - m_ulAt);
            const u32 ulGot = Trov::CopyReadable(m_p + m_ulAt, m_acChunk, ulWant * u32(sizeof(C))) / u32(sizeof(C));
            if (ulGot == 0) {
                m_ulChars = m_ulAt;
                return 0;
            }
            m_ulChunkStart = m_ulAt;
            m_ulChunkEnd = m_ulAt + ulGot;
        }
        return m_acChunk[m_ulAt++ - m_ulChunkStart];
    }

private:
    static constexpr u32 kChunk = 256 / sizeof(C);
    const C* m_p = nullptr;
    u32 m_ulChars = 0;
    u32 m_ulAt = 0;
    bool m_bCopied = false;
    u32 m_ulChunkStart = 0;
    u32 m_ulChunkEnd = 0;
    C m_acChunk[kChunk];
};

template <typename C>
s32 Order(const C* a, const C* b, u64* pullRead)
{
    using U = std::make_unsigned_t<C>;
    OperandText<C> x(a), y(b);
    for (;; ++*pullRead) {
        const U ca = U(x.Next()), cb = U(y.Next());
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

}  // namespace

namespace {

template <typename C>
u32 TextLength(const C* p)
{
    if (!p)
        return 0;
    if (!Trov::FitsCell(p)) {
        // Every caller measures a text a 4-byte cell named (the string
        // pool's appends and joins, for the interpreter and the module's
        // services alike), so only an engine text lies up here; it is still
        // read no further than the pool could hold, and one longer is none.
        constexpr u32 kMost = kPoolBytes / sizeof(C);
        u32 n = 0;
        while (n < kMost && p[n])
            ++n;
        return n < kMost ? n : 0;
    }
    bool bEnded = false;
    const s32 n = Walk(p, kPoolBytes / sizeof(C), &bEnded, [](const C*, u32) {}, true);
    return bEnded && n > 0 ? u32(n) : 0;
}

template <typename C>
void CopyText(C* pOut, const C* p, u32 ulChars)
{
    u64 ullRoom = 0;
    if (!ulChars)
        return;
    if (!Trov::FitsCell(p) || Measured(p, &ullRoom))
        std::memmove(pOut, p, ulChars * sizeof(C));
    else
        Trov::CopyReadable(p, pOut, ulChars * u32(sizeof(C)));
}

}  // namespace

u32 AI_fn_ulTextLength(const char* p)
{
    return TextLength(p);
}

u32 AI_fn_ulTextLength(const u16* p)
{
    return TextLength(p);
}

void AI_fn_vCopyText(char* pOut, const char* p, u32 ulChars)
{
    CopyText(pOut, p, ulChars);
}

void AI_fn_vCopyText(u16* pOut, const u16* p, u32 ulChars)
{
    CopyText(pOut, p, ulChars);
}

u32 AI_fn_ulCompareTexts(u8 op, u8 k, const void* a, const void* b)
{
    u64 ullRead = 0;
    const s32 lOrder = k == 11 ? Order(static_cast<const char*>(a), static_cast<const char*>(b), &ullRead)
                               : Order(static_cast<const u16*>(a), static_cast<const u16*>(b), &ullRead);
    // Both texts read as far as they agree: text work of the run; a
    // comparison the run cannot pay holds for no operator.
    if (!AI_fn_bChargeText(2 * ullRead))
        return 0;
    return AIM_fn_ulCompare(op, lOrder, 0);
}
