/*
 * Keeps the list of AI condition waits and, in each step, runs a state of the waiting object when
 * its condition holds. Arguments are staged first, then AI_fn_lAddConditionWait packs them into a
 * shared pool of words and appends a wait that points at them. AI_fn_vProcessConditionWaits walks
 * the list from newest to oldest and makes one wait current at a time. While it is current, the
 * condition function reads its arguments through the getters and leaves results, which the resumed
 * state can read in turn. All of this goes through one global list, so staged arguments and
 * results belong to one wait at a time.
 */
#include "engine/ai/ai_condition_waits.h"

#include "engine/ai/ai_context.h"
#include "engine/ai/ai_events.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/ai_system_conditions.h"
#include "engine/ai/ai_tracks.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/eng_events.h"
#include "engine/foundation/mth_types.h"
#include "engine/foundation/sav_save_data.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_queries.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <cstring>

// Null until AI_fn_bCreateConditionWaits succeeds and again after AI_fn_vFreeConditionWaits.
AI_st_ConditionWaitList* AI_g_pstConditionWaits = nullptr;

namespace {

constexpr u8 kBeingRemoved = 0x08;       // first flag byte
constexpr u8 kLeavingWithWorld = 0x20;   // first flag byte
constexpr u8 kMaxResumingPriority = 7;   // objects above it are not resumed

// One bit per pool word, 32 to a map entry: word 37 is bit 5 of entry 1.
bool InUse(const AI_st_ConditionWaitList* l, u32 w)
{
    return (l->m_aulMap[w >> 5] >> (w & 31)) & 1u;
}

// The second bound stops the loop at the end of the pool, so a range that reaches past it cannot
// write outside the map.
void SetBits(AI_st_ConditionWaitList* l, u32 ulFrom, u32 ulCount, bool bSet)
{
    for (u32 w = ulFrom; w < ulFrom + ulCount && w < AI_C_ulWaitWords; ++w) {
        const u32 m = 1u << (w & 31);
        l->m_aulMap[w >> 5] = bSet ? (l->m_aulMap[w >> 5] | m) : (l->m_aulMap[w >> 5] & ~m);
    }
}

// The count byte holds vectors in its low four bits and extra words in its high four: 0x12 means
// two vectors and one extra word. Each vector takes three pool words, each extra word one.
u32 Vectors(u8 ucCounts)
{
    return ucCounts & 0x0F;
}
u32 Extras(u8 ucCounts)
{
    return ucCounts >> 4;
}

// Counted up to the last value present; the first always counts.
template <typename T>
u8 CountPresent(const T* p, u32 n, T absent)
{
    // For the ints 5, -1, 7, -1 the count is 3: the gap is kept as -1 and the tail is dropped. A
    // list of nothing but absent values still counts 1.
    u8 c = 1;
    for (u32 k = 1; k < n; ++k)
        if (p[k] != absent)
            c = u8(k + 1);
    return c;
}

// Goes by the index, not by m_pstCurrent, so outside the step, where the index is -1, the argument
// getters find no wait and return their defaults. The upper bound covers a current wait that was
// last in the list and has just been removed.
AI_st_ConditionWait* Current()
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    if (!l || l->m_lCurrentIndex < 0 || l->m_lCurrentIndex >= l->m_lWaitCount)
        return nullptr;
    return &l->m_astWaits[l->m_lCurrentIndex];
}

// The caller must hold a wait from Current(), which also proves that the list exists. The wait
// keeps an index into the pool, so its record can move within the list while its words stay put.
const AI_un_WaitWord* Arguments(const AI_st_ConditionWait* w)
{
    return &AI_g_pstConditionWaits->m_aunValues[w->m_uwValueStart];
}

// The step's visit of one object for the reports: tagged slots are left out.
void DispatchReports(GAO_st_GameObject* o, void*)
{
    // The tag sits in the pointer's lowest bit, so it has to be tested before the pointer is used
    // as an object.
    if (reinterpret_cast<uintptr_t>(o) & 1u)
        return;
    AI_fn_vDispatchObjectReports(o);
}

}  // namespace

// ---------------------------------------------------------------- list

bool AI_fn_bCreateConditionWaits()
{
    // A second call reuses the memory but empties the list, dropping the waits and staged
    // arguments it held.
    if (!AI_g_pstConditionWaits) {
        AI_g_pstConditionWaits =
            static_cast<AI_st_ConditionWaitList*>(ENG_fn_pAlignedAlloc16(sizeof(AI_st_ConditionWaitList)));
        if (!AI_g_pstConditionWaits)
            return false;
    }
    std::memset(static_cast<void*>(AI_g_pstConditionWaits), 0, sizeof *AI_g_pstConditionWaits);
    AI_fn_vInitConditionWaits(AI_g_pstConditionWaits);
    return true;
}

void AI_fn_vFreeConditionWaits()
{
    ENG_fn_vAlignedFree16(AI_g_pstConditionWaits);
    AI_g_pstConditionWaits = nullptr;
}

void AI_fn_vInitConditionWaits(AI_st_ConditionWaitList* l)
{
    if (!l)
        return;
    // The sentinel is what m_pstCurrent points at when no wait is being processed. Its repeat
    // count and time-out are negative, the values that mean no limit in the step.
    l->m_stSentinel = AI_st_ConditionWait{};
    l->m_stSentinel.m_ulId = 0xFFFFFFFFu;
    l->m_stSentinel.m_wRepeat = -1;
    l->m_stSentinel.m_fTimeOut = -1.0f;
    l->m_pstCurrent = &l->m_stSentinel;
    l->m_lCurrentIndex = -1;
    l->m_lWaitCount = 0;
    // Ids start at 1 and grow with each wait added, which keeps the list sorted by id for
    // AI_fn_bRemoveConditionWait.
    l->m_ulNextId = 1;
    l->m_ucStagedInts = l->m_ucStagedFloats = l->m_ucStagedWords = l->m_ucStagedVectorExtras = 0;
    std::memset(l->m_aucResultCounts, 0, sizeof l->m_aucResultCounts);
    l->m_lHighWater = 0;
    std::memset(l->m_aulMap, 0, sizeof l->m_aulMap);
    AI_fn_vInitConditionTable(l);
}

void AI_fn_vInitConditionTable(AI_st_ConditionWaitList* l)
{
    if (!l)
        return;
    // Entries without a pair stay null. A wait for such a condition never holds, but it can still
    // time out.
    for (AI_tdpfnSystemCondition& p : l->m_apfnConditions)
        p = nullptr;
    u32 n = 0;
    const AI_st_SystemConditionPair* pPairs = AI_fn_pstSystemConditionPairs(&n);
    // Ids outside the table are skipped, and if two pairs share an id the later one wins.
    for (u32 k = 0; pPairs && k < n; ++k)
        if (pPairs[k].m_ulId < AI_C_ulSystemConditions)
            l->m_apfnConditions[pPairs[k].m_ulId] = pPairs[k].m_pfnCondition;
}

// ---------------------------------------------------------------- staging

void AI_fn_vStageWaitInts(const s32* p)
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    if (!l || !p)
        return;
    // Copies the whole staged array, so the caller must pass that many values and mark the unused
    // ones with -1. A dropped tail loses nothing, since AI_fn_lWaitInt returns -1 past the count.
    std::memcpy(l->m_alStagedInts, p, sizeof l->m_alStagedInts);
    l->m_ucStagedInts = CountPresent<s32>(p, AI_C_ulStagedInts, -1);
}

void AI_fn_vStageWaitFloats(const f32* p)
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    if (!l || !p)
        return;
    std::memcpy(l->m_afStagedFloats, p, sizeof l->m_afStagedFloats);
    // The absent value matches what AI_fn_fWaitFloat returns past the count.
    l->m_ucStagedFloats = CountPresent<f32>(p, AI_C_ulStagedFloats, -1.0f);
}

void AI_fn_vStageWaitWords(const u32* p)
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    if (!l || !p)
        return;
    std::memcpy(l->m_aulStagedWords, p, sizeof l->m_aulStagedWords);
    // Zero marks an absent word, and AI_fn_ulWaitWord gives the same zero past the count.
    l->m_ucStagedWords = CountPresent<u32>(p, AI_C_ulStagedWords, 0);
}

void AI_fn_vStageWaitVectors(const MTH_st_Vector3* const* pp)
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    if (!l || !pp)
        return;
    u8 c = 1;
    for (u32 k = 0; k < AI_C_ulStagedVectors; ++k) {
        // A null pointer is staged as a zero vector. It stays in the wait if a later vector is
        // present; past the count AI_fn_pWaitVector returns null instead.
        const MTH_st_Vector3 v = pp[k] ? *pp[k] : MTH_st_Vector3{0.0f, 0.0f, 0.0f};
        l->m_aafStagedVectors[k][0] = v.x;
        l->m_aafStagedVectors[k][1] = v.y;
        l->m_aafStagedVectors[k][2] = v.z;
        if (k > 0 && pp[k])
            c = u8(k + 1);
    }
    // Replaces only the vector count, so vectors and extra words can be staged in either order.
    l->m_ucStagedVectorExtras = u8((l->m_ucStagedVectorExtras & 0xF0) | c);
}

bool AI_fn_bStageWaitExtras(const u32* p, u32 n)
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    if (!l || !p || n < 1 || n > AI_C_ulStagedExtras)
        return false;
    // Extra words have no absent value: the caller's count is stored as it is, and zeros among
    // them are kept.
    for (u32 k = 0; k < n; ++k)
        l->m_aulStagedExtras[k] = p[k];
    l->m_ucStagedVectorExtras = u8((l->m_ucStagedVectorExtras & 0x0F) | (n << 4));
    return true;
}

void AI_fn_vClearStagedArguments()
{
    if (AI_st_ConditionWaitList* l = AI_g_pstConditionWaits)
        l->m_ucStagedInts = l->m_ucStagedFloats = l->m_ucStagedWords = l->m_ucStagedVectorExtras = 0;
}

// ---------------------------------------------------------------- the pool

AI_un_WaitWord* AI_fn_pAllocWaitWords(u32 n, u16* puwStart)
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    if (!l || n > AI_C_ulWaitWords)
        return nullptr;
    u32 ulStart = 0;
    // Words at or above the high water mark are free, so a block is taken there without a search
    // while it fits. A request for zero words also succeeds here and marks nothing, so a wait
    // without arguments gets a non-null pointer.
    if (u32(l->m_lHighWater) + n <= AI_C_ulWaitWords) {
        ulStart = u32(l->m_lHighWater);
        l->m_lHighWater += s32(n);
    } else {
        u32 ulRun = 0;
        u32 w = 0;
        // Looks for the first run of n free words below the mark. The loop leaves w one past the
        // run: with n = 3 and words 5, 6 and 7 free it stops at w = 8, and the block starts at 5.
        for (; w < u32(l->m_lHighWater) && ulRun < n; ++w)
            ulRun = InUse(l, w) ? 0 : ulRun + 1;
        if (ulRun < n)
            return nullptr;
        ulStart = w - n;
    }
    SetBits(l, ulStart, n, true);
    if (puwStart)
        *puwStart = u16(ulStart);
    return &l->m_aunValues[ulStart];
}

void AI_fn_vFreeWaitWords(u16 uwStart, u32 n)
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    if (!l || !n)
        return;
    SetBits(l, uwStart, n, false);
    // A block that ends below the mark leaves a hole, which the search in AI_fn_pAllocWaitWords
    // can fill later.
    if (u32(uwStart) + n < u32(l->m_lHighWater))
        return;
    // The topmost block is gone, so the mark drops past any holes beneath it. With the mark at 10,
    // freeing words 7 to 9 while 5 and 6 are already free and 4 is in use brings it to 5.
    s32 w = s32(uwStart);
    while (w > 0 && !InUse(l, u32(w - 1)))
        --w;
    l->m_lHighWater = w;
}

// ---------------------------------------------------------------- waits

s32 AI_fn_lAddConditionWait(f32 fTimeOut, GAO_st_GameObject* o, u8 ucTrack, u8 ucState, u32 ulConditionId,
                            s16 wRepeat, u8 ucFlags)
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    if (!l)
        return -1;
    // Both limits are checked before a wait is written, so a refused wait leaves the list
    // unchanged.
    if (l->m_lWaitCount >= s32(AI_C_ulMaxWaits)) {
        Trov::LogF(Trov::LogError, "AI: %u condition waits exist; the wait for condition %u is not registered\n",
                   AI_C_ulMaxWaits, ulConditionId);
        return -1;
    }
    const u8 ucCounts = l->m_ucStagedVectorExtras;
    // Two ints, one float, one word and a count byte of 0x12 need 2 + 1 + 1 + 6 + 1 = 11 words.
    // AI_fn_vRemoveWaitAt works out the same sum from the wait's own counts to free them.
    const u32 n = u32(l->m_ucStagedInts) + l->m_ucStagedFloats + l->m_ucStagedWords + 3 * Vectors(ucCounts) +
                  Extras(ucCounts);
    u16 uwStart = 0;
    AI_un_WaitWord* p = AI_fn_pAllocWaitWords(n, &uwStart);
    if (!p) {
        Trov::LogF(Trov::LogError,
                   "AI: no room for the %u argument words of a wait for condition %u; it is not registered\n", n,
                   ulConditionId);
        return -1;
    }
    // The order ints, floats, words, vectors, extra words is a contract with the getters, which
    // find a value by adding up the counts of the kinds before it.
    for (u32 k = 0; k < l->m_ucStagedInts; ++k)
        (p++)->m_l = l->m_alStagedInts[k];
    for (u32 k = 0; k < l->m_ucStagedFloats; ++k)
        (p++)->m_f = l->m_afStagedFloats[k];
    for (u32 k = 0; k < l->m_ucStagedWords; ++k)
        (p++)->m_ul = l->m_aulStagedWords[k];
    for (u32 k = 0; k < Vectors(ucCounts); ++k)
        for (u32 c = 0; c < 3; ++c)
            (p++)->m_f = l->m_aafStagedVectors[k][c];
    for (u32 k = 0; k < Extras(ucCounts); ++k)
        (p++)->m_ul = l->m_aulStagedExtras[k];
    AI_st_ConditionWait& w = l->m_astWaits[l->m_lWaitCount++];
    // The slot may still hold a removed wait, since removal only shifts the later ones down, so it
    // is reset before it is filled.
    w = AI_st_ConditionWait{};
    w.m_ulConditionId = ulConditionId;
    w.m_pstObject = o;
    w.m_ucTrack = ucTrack;
    w.m_ucState = ucState;
    w.m_wRepeat = wRepeat;
    w.m_fTimeOut = fTimeOut;
    w.m_uwValueStart = uwStart;
    w.m_ucIntCount = l->m_ucStagedInts;
    w.m_ucFloatCount = l->m_ucStagedFloats;
    w.m_ucWordCount = l->m_ucStagedWords;
    w.m_ucVectorExtraCounts = ucCounts;
    w.m_ucFlags = ucFlags;
    w.m_ulId = l->m_ulNextId++;
    // Without this the next wait would inherit these arguments if its caller stages fewer kinds.
    AI_fn_vClearStagedArguments();
    return s32(w.m_ulId);
}

// Binary search by id. It relies on waits being appended with growing ids and on removal keeping
// their order. With ids 3, 5 and 9, looking for 9 tries 5 first, then 9.
bool AI_fn_bRemoveConditionWait(u32 ulId)
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    if (!l)
        return false;
    s32 lo = 0;
    s32 hi = l->m_lWaitCount - 1;
    while (lo <= hi) {
        const s32 mid = (lo + hi) / 2;
        const u32 id = l->m_astWaits[mid].m_ulId;
        if (id == ulId) {
            AI_fn_vRemoveWaitAt(mid);
            return true;
        }
        if (id < ulId)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return false;
}

void AI_fn_vRemoveObjectWaits(const GAO_st_GameObject* o)
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    // Runs downwards, because a removal shifts only the waits above i, which have been checked
    // already.
    for (s32 i = l ? l->m_lWaitCount - 1 : -1; i >= 0; --i)
        if (l->m_astWaits[i].m_pstObject == o)
            AI_fn_vRemoveWaitAt(i);
}

void AI_fn_vRemoveLeavingObjectWaits()
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    if (!l)
        return;
    // Every wait of such an object goes before its bit is cleared.
    GAO_st_GameObject* apLeft[AI_C_ulMaxWaits];
    u32 n = 0;
    for (s32 i = l->m_lWaitCount - 1; i >= 0; --i) {
        GAO_st_GameObject* o = l->m_astWaits[i].m_pstObject;
        if (o && (o->m_ucActivityFlags & kLeavingWithWorld)) {
            // An object with several waits is noted once for each. The repeats do no harm, as
            // clearing the bit twice changes nothing, and the array has room for as many entries
            // as there can be waits.
            apLeft[n++] = o;
            AI_fn_vRemoveWaitAt(i);
        }
    }
    for (u32 k = 0; k < n; ++k)
        apLeft[k]->m_ucActivityFlags &= u8(~kLeavingWithWorld);
}

void AI_fn_vRemoveWaitAt(s32 i)
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    if (!l || i < 0 || i >= l->m_lWaitCount)
        return;
    const AI_st_ConditionWait& w = l->m_astWaits[i];
    // Both blocks must be freed before the move below, which overwrites the record that w refers
    // to.
    AI_fn_vFreeWaitWords(w.m_uwValueStart, u32(w.m_ucIntCount) + w.m_ucFloatCount + w.m_ucWordCount +
                                               3 * Vectors(w.m_ucVectorExtraCounts) + Extras(w.m_ucVectorExtraCounts));
    AI_fn_vFreeWaitWords(w.m_uwOwnStart, w.m_ucOwnCount);
    std::memmove(&l->m_astWaits[i], &l->m_astWaits[i + 1], sizeof(AI_st_ConditionWait) * u32(l->m_lWaitCount - i - 1));
    --l->m_lWaitCount;
    // Keeps the index on the same wait when an older one goes. If the current wait itself goes,
    // the index stays and the next lower one is still the next to visit.
    if (i < l->m_lCurrentIndex)
        --l->m_lCurrentIndex;
    if (l->m_lWaitCount == 0)
        l->m_pstCurrent = &l->m_stSentinel;
    else if (l->m_lCurrentIndex >= 0 && l->m_lCurrentIndex < l->m_lWaitCount)
        l->m_pstCurrent = &l->m_astWaits[l->m_lCurrentIndex];
}

s32 AI_fn_lGetWaitCount()
{
    return AI_g_pstConditionWaits ? AI_g_pstConditionWaits->m_lWaitCount : 0;
}

// ---------------------------------------------------------------- arguments

AI_st_ConditionWait* AI_fn_pstCurrentWait()
{
    return Current();
}

s32 AI_fn_lWaitInt(u32 i)
{
    const AI_st_ConditionWait* w = Current();
    return w && i < w->m_ucIntCount ? Arguments(w)[i].m_l : -1;
}

f32 AI_fn_fWaitFloat(u32 i)
{
    const AI_st_ConditionWait* w = Current();
    return w && i < w->m_ucFloatCount ? Arguments(w)[w->m_ucIntCount + i].m_f : -1.0f;
}

u32 AI_fn_ulWaitWord(u32 i)
{
    const AI_st_ConditionWait* w = Current();
    return w && i < w->m_ucWordCount ? Arguments(w)[u32(w->m_ucIntCount) + w->m_ucFloatCount + i].m_ul : 0;
}

const f32* AI_fn_pWaitVector(u32 i)
{
    const AI_st_ConditionWait* w = Current();
    if (!w || i >= Vectors(w->m_ucVectorExtraCounts))
        return nullptr;
    // Vectors lie after the ints, floats and words, three floats each. With two ints, one float
    // and one word, vector 1 starts at 2 + 1 + 1 + 3 = 7.
    return &Arguments(w)[u32(w->m_ucIntCount) + w->m_ucFloatCount + w->m_ucWordCount + 3 * i].m_f;
}

s32 AI_fn_lWaitExtraWord(u32 i)
{
    const AI_st_ConditionWait* w = Current();
    if (!w || i >= Extras(w->m_ucVectorExtraCounts))
        return 0;
    return Arguments(w)[u32(w->m_ucIntCount) + w->m_ucFloatCount + w->m_ucWordCount +
                        3 * Vectors(w->m_ucVectorExtraCounts) + i]
        .m_l;
}

// Gives the current wait's condition storage that lasts from step to step until the wait is
// removed. The first call allocates it and sets its size; later calls get the same words back, or
// null if they ask for more than that.
AI_un_WaitWord* AI_fn_pWaitOwnWords(u8 ucCount)
{
    AI_st_ConditionWait* w = Current();
    if (!w || !ucCount)
        return nullptr;
    if (w->m_ucOwnCount)
        return w->m_ucOwnCount >= ucCount ? &AI_g_pstConditionWaits->m_aunValues[w->m_uwOwnStart] : nullptr;
    AI_un_WaitWord* p = AI_fn_pAllocWaitWords(ucCount, &w->m_uwOwnStart);
    if (p) {
        w->m_ucOwnCount = ucCount;
        // Pool words keep what an earlier block left in them, so they are cleared once here. The
        // condition can take zero as its first visit.
        std::memset(static_cast<void*>(p), 0, ucCount * sizeof *p);
    }
    return p;
}

// ---------------------------------------------------------------- results

void AI_fn_vAddResultInt(s32 v)
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    // Results beyond the room for their kind are dropped without notice, here and in the other
    // adders.
    if (l && l->m_aucResultCounts[AI_e_WaitResultInt] < AI_C_ulResultInts)
        l->m_alResultInts[l->m_aucResultCounts[AI_e_WaitResultInt]++] = v;
}

void AI_fn_vAddResultFloat(f32 v)
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    if (l && l->m_aucResultCounts[AI_e_WaitResultFloat] < AI_C_ulResultFloats)
        l->m_afResultFloats[l->m_aucResultCounts[AI_e_WaitResultFloat]++] = v;
}

void AI_fn_vAddResultObject(GAO_st_GameObject* o)
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    if (l && l->m_aucResultCounts[AI_e_WaitResultObject] < AI_C_ulResultObjects)
        l->m_apstResultObjects[l->m_aucResultCounts[AI_e_WaitResultObject]++] = o;
}

void AI_fn_vAddResultCounter(u16* p)
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    // Stores the address, not the value, so that AI_fn_vDecrementResultCounter changes the counter
    // itself. The counter must therefore outlive the state run that may decrement it.
    if (l && l->m_aucResultCounts[AI_e_WaitResultCounter] < AI_C_ulResultCounters)
        l->m_apuwResultCounters[l->m_aucResultCounts[AI_e_WaitResultCounter]++] = p;
}

void AI_fn_vAddResultVector(const MTH_st_Vector3* v)
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    if (!l || !v || l->m_aucResultCounts[AI_e_WaitResultVector] >= AI_C_ulResultVectors)
        return;
    f32* r = l->m_aafResultVectors[l->m_aucResultCounts[AI_e_WaitResultVector]++];
    r[0] = v->x;
    r[1] = v->y;
    r[2] = v->z;
}

u32 AI_fn_ulResultCount(AI_e_WaitResult eKind)
{
    const AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    // An unknown kind counts as empty. The result getters check their index against this count, so
    // they also cover a list that does not exist.
    return l && eKind < AI_e_WaitResultKinds ? l->m_aucResultCounts[eKind] : 0;
}

s32 AI_fn_lResultInt(u32 i)
{
    return i < AI_fn_ulResultCount(AI_e_WaitResultInt) ? AI_g_pstConditionWaits->m_alResultInts[i] : -1;
}

f32 AI_fn_fResultFloat(u32 i)
{
    return i < AI_fn_ulResultCount(AI_e_WaitResultFloat) ? AI_g_pstConditionWaits->m_afResultFloats[i] : -1.0f;
}

GAO_st_GameObject* AI_fn_pstResultObject(u32 i)
{
    return i < AI_fn_ulResultCount(AI_e_WaitResultObject) ? AI_g_pstConditionWaits->m_apstResultObjects[i] : nullptr;
}

void AI_fn_vResultVector(u32 i, MTH_st_Vector3* pOut)
{
    if (!pOut)
        return;
    if (i >= AI_fn_ulResultCount(AI_e_WaitResultVector)) {
        *pOut = MTH_st_Vector3{0.0f, 0.0f, 0.0f};
        return;
    }
    const f32* r = AI_g_pstConditionWaits->m_aafResultVectors[i];
    *pOut = MTH_st_Vector3{r[0], r[1], r[2]};
}

void AI_fn_vDecrementResultCounter(u32 i)
{
    if (i >= AI_fn_ulResultCount(AI_e_WaitResultCounter))
        return;
    if (u16* p = AI_g_pstConditionWaits->m_apuwResultCounters[i])
        --*p;
}

u8 AI_fn_ucRecordedState()
{
    return AI_g_pstConditionWaits ? AI_g_pstConditionWaits->m_ucRecordedState : 0;
}

bool AI_fn_bStateHasExitCode(const AI_st_ObjectAI* pBlock, u8 ucTrack)
{
    return AI_fn_ulStateExitWords(AI_fn_pTrackStateRecord(pBlock, ucTrack)) != 0;
}

// ---------------------------------------------------------------- the step

void AI_fn_vProcessConditionWaits()
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    AI_st_Context* c = AI_g_pstContext;
    if (!l)
        return;
    // The events are taken before the first condition runs and their count is reset only at the
    // end, so the conditions and the reports work within the same span.
    ENG_fn_vTakeSystemEvents();
    if (c)
        c->m_ucPassRunning = 1;
    const f32 fFrameTime = ENG_fn_pdGetClock()->m_fGameFrameTime;
    // The next index comes from m_lCurrentIndex, which removals correct. If the state run for wait
    // 3 removes wait 1, the index drops to 2 and the loop goes on at 1, where the former wait 2
    // now lies. Waits added during the step land at the end and are first visited in the next
    // step.
    for (s32 i = l->m_lWaitCount - 1; i >= 0; i = l->m_lCurrentIndex - 1) {
        l->m_lCurrentIndex = i;
        AI_st_ConditionWait* w = &l->m_astWaits[i];
        l->m_pstCurrent = w;
        GAO_st_GameObject* o = w->m_pstObject;
        // A freed object waits for nothing, whether or not its removal was seen.
        if (!o || GAO_fn_bIsFreedObject(o) ||
            (!(w->m_ucFlags & AI_C_ucWaitKeepRemoved) && (o->m_ucActivityFlags & kBeingRemoved))) {
            AI_fn_vRemoveWaitAt(i);
            continue;
        }
        // A delayed wait or one whose object is inactive skips only its condition; its time-out
        // below still runs down. A delay of 2 skips two steps, and the condition is first asked in
        // the third.
        bool bEvaluate = true;
        if (w->m_uwDelay > 0) {
            --w->m_uwDelay;
            bEvaluate = false;
        } else if (!(w->m_ucFlags & AI_C_ucWaitWhileInactive) && !(o->m_ucActivityFlags & GAO_C_ucActive)) {
            bEvaluate = false;
        }
        if (bEvaluate) {
            // Clears the previous wait's results, so that a state reads only what its own
            // condition added.
            std::memset(l->m_aucResultCounts, 0, sizeof l->m_aucResultCounts);
            const AI_tdpfnSystemCondition pfn =
                w->m_ulConditionId < AI_C_ulSystemConditions ? l->m_apfnConditions[w->m_ulConditionId] : nullptr;
            const bool bHolds = pfn && pfn(l);
            AI_st_ObjectAI* b = AI_fn_pstObjectAI(o);
            // If the object cannot be resumed now, a condition that holds has no effect: the
            // repeat count is not touched and the wait stays.
            if (bHolds && c && b && b->m_ucPriority <= kMaxResumingPriority && w->m_ucTrack < b->m_ucTrackCount) {
                // Copied before the run, because the run can shift the list and leave another wait
                // in the slot w points to. The id then tells whether it is still the same one.
                const u32 ulId = w->m_ulId;
                const u8 ucTrack = w->m_ucTrack;
                // Taken before the run, so that AI_fn_ucRecordedState gives the state the track
                // was in when the condition held.
                l->m_ucRecordedState = b->m_astTracks[ucTrack].m_ucState;
                c->m_pstRunningObject = c->m_pstTargetObject = o;
                c->m_pstCurrentBlock = c->m_pstVariableBlock = b;
                AI_fn_vRunStateNow(ucTrack, c, w->m_ucState);
                // The run may have removed or moved the wait: then the step
                // goes on with the next one.
                if (l->m_lCurrentIndex != i || i >= l->m_lWaitCount || l->m_astWaits[i].m_ulId != ulId)
                    continue;
                w = &l->m_astWaits[i];
                // Counts only resumed runs. A repeat of 2 survives the first and is removed after
                // the second; zero or a negative repeat sets no limit.
                if (w->m_wRepeat > 0 && --w->m_wRepeat == 0) {
                    AI_fn_vRemoveWaitAt(i);
                    continue;
                }
            }
        }
        // Zero or less means no time-out. With 0.05 left and frames of 0.02, the wait goes in the
        // third step, and its state is not run.
        if (w->m_fTimeOut > 0.0f) {
            w->m_fTimeOut -= fFrameTime;
            if (w->m_fTimeOut <= 0.0f)
                AI_fn_vRemoveWaitAt(i);
        }
    }
    // Done before the reports, so that code they reach finds no current wait.
    l->m_pstCurrent = &l->m_stSentinel;
    l->m_lCurrentIndex = -1;
    WOR_fn_vForEachInCategory(GAO_C_eCategoryAI, &DispatchReports, nullptr);
    if (c)
        c->m_ucPassRunning = 0;
    // Events and the deletion mark are cleared last, after the conditions and the reports have had
    // their turn.
    if (SAV_cl_SaveData* pSave = SAV_fn_pGetSaveData())
        pSave->vFreeEvents();
    if (ENG_g_pstSystemEvents)
        ENG_g_pstSystemEvents->m_stCurrent.m_ulCount = 0;
    if (WOR_g_CurrentWorld)
        WOR_g_CurrentWorld->m_ucObjectsDeleted = 0;
}
