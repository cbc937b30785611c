/*
 * Decides whether a condition wait is satisfied by polling engine state. The table near the end
 * maps ids to functions; the current wait supplies the arguments, the waiting object and, where
 * several ids share a function, the id that picks the variant. A test may append integers, objects
 * or a counter to the results as it goes. The timer and the flag tests keep state between
 * evaluations in the wait's own words, while report lists and sound flags are cleared by reading,
 * so the first wait to test them takes them. Calls into higher modules go through g_stCalls, which
 * must be installed before conditions that need them can hold.
 */
#include "engine/ai/ai_system_conditions.h"

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_cell_object.h"
#include "engine/ai/ai_context.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/eng_events.h"
#include "engine/foundation/geo_overlap.h"
#include "engine/foundation/inp_manager.h"
#include "engine/foundation/mth_types.h"
#include "engine/foundation/sav_save_data.h"
#include "engine/graphicdxkit/gdrv_ai_signal.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_frame_work.h"
#include "engine/world/wor_module_records.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_cell.h"

#include <algorithm>
#include <cstring>

namespace {

// Zero-initialised, so every call is null until AI_fn_vSetConditionCalls runs; the conditions test
// an entry before they use it.
AI_st_ConditionCalls g_stCalls{};

constexpr u8 kBeingRemoved = 0x08;  // first flag byte
constexpr u8 kRemovedDone = 0x10;
constexpr u32 kZoneQueryMask = 0xC000000;
constexpr u32 kZoneQueryNone = 0x10000000;
constexpr u32 kMaxInputEntries = 127;

GAO_st_GameObject* Object(u32 ulCell)
{
    return AI_fn_pstCellObject(ulCell);
}

GAO_st_GameObject* Waiting()
{
    const AI_st_ConditionWait* w = AI_fn_pstCurrentWait();
    return w ? w->m_pstObject : nullptr;
}

// Lets one function serve several ids. Without a current wait it gives 0, which no row of the
// table uses, so the switches on it fall to their default.
u32 CurrentId()
{
    const AI_st_ConditionWait* w = AI_fn_pstCurrentWait();
    return w ? w->m_ulConditionId : 0;
}

// Word 0 when present, else the waiting object.
GAO_st_GameObject* Subject()
{
    // The fallback depends on the word being zero, not on the lookup: a nonzero word that resolves
    // to no object gives null and not the waiting object.
    const u32 ulWord = AI_fn_ulWaitWord(0);
    return ulWord ? Object(ulWord) : Waiting();
}

// All bits of ulFlags must be set, so a mask of two flags asks for both. A null object has none,
// which lets callers pass an unchecked lookup.
bool Has(const GAO_st_GameObject* o, u32 ulFlags)
{
    return o && (o->m_ulIdentityFlags & ulFlags) == ulFlags;
}

// ---------------------------------------------------------------- timer

bool CondTimer(AI_st_ConditionWaitList*)
{
    const AI_st_ConditionWait* w = AI_fn_pstCurrentWait();
    if (!w)
        return false;
    // Read before the own word is requested: a count of zero marks the first evaluation, the only
    // one that may load the duration. Loading it again later would restart the timer each time.
    const bool bFirst = w->m_ucOwnCount == 0;
    AI_un_WaitWord* pLeft = AI_fn_pWaitOwnWords(1);
    if (!pLeft)
        return false;
    // The first evaluation loads the duration and already subtracts a frame. A wait of 0.05 with
    // frames of 0.02 goes 0.03, 0.01, -0.01 and holds on the third evaluation.
    if (bFirst)
        pLeft->m_f = AI_fn_fWaitFloat(0);
    const WOR_st_World* pWorld = WOR_g_CurrentWorld;
    // While the world is in either of these modes the remaining time stands still. The test below
    // still runs, so a duration of zero holds even then.
    const bool bFrozen = pWorld && (pWorld->m_ucExclusiveAIMode || pWorld->m_ulModeWord == 1);
    if (!bFrozen)
        pLeft->m_f -= ENG_fn_pdGetClock()->m_fGameFrameTime;
    return pLeft->m_f <= 0.0f;
}

// ---------------------------------------------------------------- animation

bool CondAnimationQuery(AI_st_ConditionWaitList*)
{
    GAO_st_GameObject* o = Subject();
    if (!o)
        return false;
    // An object that is no actor has no animation to wait for, so the condition holds at once and
    // the track is not left waiting.
    if (!Has(o, GAO_C_ulActor))
        return true;
    // Holds when the query answers false. The call is tested first, so a missing one means the
    // condition does not hold, rather than counting as a false answer.
    return g_stCalls.m_pfnAnimationQuery && !g_stCalls.m_pfnAnimationQuery(o);
}

bool CondAnimationBefore(AI_st_ConditionWaitList*)
{
    const GAO_st_GameObject* o = Subject();
    return Has(o, GAO_C_ulActor) && g_stCalls.m_pfnAnimationTime &&
           g_stCalls.m_pfnAnimationTime(o) < AI_fn_fWaitFloat(0);
}

// ---------------------------------------------------------------- volumes

bool InsideVolume()
{
    const AI_st_ConditionWait* w = AI_fn_pstCurrentWait();
    if (!w)
        return false;
    // With one word, the waiting object holds the volume and word 0 is the object tested. With a
    // nonzero word 1, word 0 becomes the holder and word 1 the object tested, and the waiting
    // object plays no part.
    GAO_st_GameObject* pHolder = w->m_pstObject;
    GAO_st_GameObject* pPoint = Object(AI_fn_ulWaitWord(0));
    if (w->m_ucWordCount >= 2 && AI_fn_ulWaitWord(1)) {
        pHolder = Object(AI_fn_ulWaitWord(0));
        pPoint = Object(AI_fn_ulWaitWord(1));
    }
    if (!Has(pHolder, GAO_C_ulBounds) || !pHolder->m_pstBounds || !pPoint)
        return false;
    const MTH_st_Vector3* p = GAO_fn_pstGetPosition(pPoint);
    if (!p)
        return false;
    const COL_st_ObjectBounds* b = pHolder->m_pstBounds;
    if (Has(pHolder, GAO_C_ulOrientedBounds)) {
        // Worked on as a copy, because the holder's position is added to the translation row
        // below; adding it to the stored bounds would move the box further at each evaluation.
        GEO_st_OrientedBox stBox = b->m_stOriented;
        if (Has(pHolder, GAO_C_ulPlacement))
            if (const MTH_st_Vector3* h = GAO_fn_pstGetPosition(pHolder)) {
                stBox.m_stMatrix.m[3][0] += h->x;
                stBox.m_stMatrix.m[3][1] += h->y;
                stBox.m_stMatrix.m[3][2] += h->z;
            }
        return GEO_fn_bPointInOrientedBox(p, &stBox);
    }
    const GEO_st_Box& a = b->m_stWorldBox;
    // The world box is compared as stored, with no position added. Its faces count as inside: a
    // point exactly on the minimum or maximum still passes.
    return p->x >= a.m_stMin.x && p->x <= a.m_stMax.x && p->y >= a.m_stMin.y && p->y <= a.m_stMax.y &&
           p->z >= a.m_stMin.z && p->z <= a.m_stMax.z;
}

bool CondInsideVolume(AI_st_ConditionWaitList*)
{
    return InsideVolume();
}

bool CondOutsideVolume(AI_st_ConditionWaitList*)
{
    // A plain negation, so it also holds when there is nothing to measure, such as a holder
    // without bounds or a word that names no object.
    return !InsideVolume();
}

// ---------------------------------------------------------------- objects

bool Removed(const GAO_st_GameObject* o)
{
    // True only between the two marks: flags 0x08 pass, 0x18 do not, so an object whose removal is
    // done is no longer reported.
    return o && (o->m_ucActivityFlags & kBeingRemoved) && !(o->m_ucActivityFlags & kRemovedDone);
}

bool CondObjectRemoved(AI_st_ConditionWaitList*)
{
    // Leaves before any lookup when the world has no deletions flagged, which keeps waiting on
    // many objects cheap in ordinary frames.
    if (!WOR_g_CurrentWorld || !WOR_g_CurrentWorld->m_ucObjectsDeleted)
        return false;
    const AI_st_ConditionWait* w = AI_fn_pstCurrentWait();
    if (!w)
        return false;
    bool bFound = false;
    // Does not stop at the first hit: several watched objects may be removed together, and each
    // one found goes into the results.
    auto Test = [&](u32 ulCell) {
        GAO_st_GameObject* o = Object(ulCell);
        if (Removed(o)) {
            AI_fn_vAddResultObject(o);
            bFound = true;
        }
    };
    for (u32 k = 0; k < w->m_ucWordCount; ++k)
        Test(AI_fn_ulWaitWord(k));
    // Each frame with deletions tests every such wait outside any run, so
    // nothing pays for the walk: an array is read no further than the store
    // has objects, and no further once it found one and the result list is full.
    if ((w->m_ucVectorExtraCounts >> 4) > 0)
        if (const AI_st_Array* a = AI_fn_pGetArray(AI_st_ArrayHandle(AI_fn_lWaitExtraWord(0)))) {
            const s32 lCells = std::min(a->m_lCount, s32(GAO_C_ulMaxObjects));
            for (s32 k = 0; k < lCells && !(bFound && AI_fn_ulResultCount(AI_e_WaitResultObject) >= AI_C_ulResultObjects);
                 ++k)
                Test(u32(AI_fn_lArrayGetAt(a, k)));
        }
    return bFound;
}

bool CondZoneQuery(AI_st_ConditionWaitList*)
{
    GAO_st_GameObject* o = Subject();
    if (!o || !g_stCalls.m_pfnZoneQuery)
        return false;
    const AI_st_ConditionWait* w = AI_fn_pstCurrentWait();
    // The index is optional: with fewer than two integers in the wait, -1 is passed to the query
    // instead.
    const s32 lIndex = w && w->m_ucIntCount >= 2 ? AI_fn_lWaitInt(1) : -1;
    const u32 ulAnswer = g_stCalls.m_pfnZoneQuery(kZoneQueryMask, o, lIndex);
    // The raw answer and the zone object are appended even when no zone is found, so a false
    // return does not mean the results were left untouched.
    AI_fn_vAddResultInt(s32(ulAnswer));
    GAO_st_GameObject* pZone = nullptr;
    // The none bit is tested before the low byte is used as an index; otherwise an answer of none
    // would be looked up as a zone.
    if (!(ulAnswer & kZoneQueryNone) && g_stCalls.m_pfnZoneObject)
        pZone = g_stCalls.m_pfnZoneObject(o, ulAnswer & 0xFF);
    AI_fn_vAddResultObject(pZone);
    return pZone != nullptr;
}

bool WithinDistance()
{
    const GAO_st_GameObject* o = Subject();
    const f32* v = AI_fn_pWaitVector(0);
    if (!Has(o, GAO_C_ulPlacement) || !v)
        return false;
    const MTH_st_Vector3* p = GAO_fn_pstGetPosition(const_cast<GAO_st_GameObject*>(o));
    if (!p)
        return false;
    const f32 dx = p->x - v[0], dy = p->y - v[1], dz = p->z - v[2];
    const f32 fLimit = AI_fn_fWaitFloat(0);
    // Squared lengths are compared to spare a square root. The sign test is needed because
    // squaring would turn a limit of -5 into 25 and accept points within 5.
    return fLimit >= 0.0f && dx * dx + dy * dy + dz * dz <= fLimit * fLimit;
}

bool CondWithinDistance(AI_st_ConditionWaitList*)
{
    return WithinDistance();
}

bool CondBeyondDistance(AI_st_ConditionWaitList*)
{
    // Also holds when the distance cannot be measured: no placement, no position, no vector, or a
    // negative limit.
    return !WithinDistance();
}

// ---------------------------------------------------------------- renderer

bool TakeReportList(bool bFirst)
{
    REN_st_FrameReport* r = g_stCalls.m_pfnFrameReport ? g_stCalls.m_pfnFrameReport() : nullptr;
    if (!r)
        return false;
    const u32 ulCount = bFirst ? r->m_ulCountA : r->m_ulCountB;
    const u32 ulRoom = bFirst ? REN_C_ulReportListA : REN_C_ulReportListB;
    const u32* pEntries = bFirst ? r->m_aulEntriesA : r->m_aulEntriesB;
    if (ulCount == 0)
        return false;
    // The full count is reported, while the loop below stops at the list's capacity, so the
    // integer can be larger than the number of objects that follow.
    AI_fn_vAddResultInt(s32(ulCount));
    for (u32 k = 0; k < ulCount && k < ulRoom; ++k)
        AI_fn_vAddResultObject(Object(pEntries[k]));
    // Both counts are cleared whichever list was asked for, so taking one list also discards the
    // other. An empty list returns earlier and clears nothing.
    r->m_ulCountA = r->m_ulCountB = 0;
    return true;
}

bool CondRendererListA(AI_st_ConditionWaitList*)
{
    return TakeReportList(true);
}

bool CondRendererListB(AI_st_ConditionWaitList*)
{
    return TakeReportList(false);
}

// ---------------------------------------------------------------- sound

bool CondSoundFlag(AI_st_ConditionWaitList*)
{
    // A pointer to member picks the event byte by id, so all four ids share the test and the reset
    // below.
    u8 SND_st_ObjectSoundComponent::*pEvent = nullptr;
    switch (CurrentId()) {
    case 15: pEvent = &SND_st_ObjectSoundComponent::m_ucEventResume; break;
    case 16: pEvent = &SND_st_ObjectSoundComponent::m_ucEventPause; break;
    case 33: pEvent = &SND_st_ObjectSoundComponent::m_ucEventStopBlink; break;
    case 34: pEvent = &SND_st_ObjectSoundComponent::m_ucEventStartBlink; break;
    default: return false;
    }
    SND_st_ObjectSoundComponent* s = GAO_fn_pstGetSoundComponent(Waiting());
    if (!s || !(s->*pEvent))
        return false;
    // The event is consumed here. A second wait on the same object and event finds it cleared
    // until it is raised again.
    s->*pEvent = 0;
    return true;
}

// ---------------------------------------------------------------- notifications

// The notification type each id of the family waits for; -1 when none.
s32 NotifyType(u32 ulId)
{
    switch (ulId) {
    case 17: return 1;
    case 18: return 0;
    case 19: return 2;
    case 20: return 3;
    case 21: return 4;
    case 26: return 5;
    case 30: return 6;
    case 31: return 7;
    case 32: return 8;
    case 127: return 11;
    default: return -1;
    }
}

// Only looks the event up and gives null for an id outside the family or when none of that type is
// found; the three callers differ just in how they unpack the payload.
const ENG_st_SystemEvent* Notification()
{
    const s32 lType = NotifyType(CurrentId());
    return lType < 0 ? nullptr : ENG_fn_pstFindSystemEvent(u32(lType));
}

bool CondNotify1(AI_st_ConditionWaitList*)
{
    const ENG_st_SystemEvent* e = Notification();
    if (!e)
        return false;
    // Gives four integers: two payload bytes, then two zeros.
    AI_fn_vAddResultInt(e->m_aucPayload[0]);
    AI_fn_vAddResultInt(e->m_aucPayload[1]);
    AI_fn_vAddResultInt(0);
    AI_fn_vAddResultInt(0);
    return true;
}

bool CondNotifyWord(AI_st_ConditionWaitList*)
{
    const ENG_st_SystemEvent* e = Notification();
    if (!e)
        return false;
    const u8* b = e->m_aucPayload;
    // Assembles the word lowest byte first, whatever the byte order of the machine: bytes 0x34,
    // 0x12, 0, 0 give 0x1234, or 4660.
    AI_fn_vAddResultInt(s32(u32(b[0]) | u32(b[1]) << 8 | u32(b[2]) << 16 | u32(b[3]) << 24));
    return true;
}

bool CondNotifyBytes(AI_st_ConditionWaitList*)
{
    const ENG_st_SystemEvent* e = Notification();
    if (!e)
        return false;
    for (u8 b : e->m_aucPayload)
        AI_fn_vAddResultInt(b);
    return true;
}

// ---------------------------------------------------------------- input and saves

bool TakeInputList(bool bFirst)
{
    const INP_cl_Manager* m = INP_fn_pGetManager();
    if (!m)
        return false;
    const ENG_st_Array& a = bFirst ? m->INP_fn_stGetDisconnected() : m->INP_fn_stGetConnected();
    if (a.m_ulCount == 0)
        return false;
    // The count is not clamped but the entries are: 200 entries give the integer 200 followed by
    // the first 127.
    AI_fn_vAddResultInt(s32(a.m_ulCount));
    const u32* p = static_cast<const u32*>(a.m_pData);
    for (u32 k = 0; k < a.m_ulCount && k < kMaxInputEntries; ++k)
        AI_fn_vAddResultInt(s32(p[k]));
    return true;
}

bool CondInputListB(AI_st_ConditionWaitList*)
{
    return TakeInputList(false);
}

bool CondInputListA(AI_st_ConditionWaitList*)
{
    return TakeInputList(true);
}

bool CondSaveResults(AI_st_ConditionWaitList*)
{
    const SAV_cl_SaveData* s = SAV_fn_pGetSaveData();
    u32 n = 0;
    const SAV_st_SaveEvent* e = s ? s->pGetEvents(&n) : nullptr;
    if (!e || n == 0)
        return false;
    // Each event adds three integers in the order code, value, operation, with no count in front,
    // so two events give six.
    for (u32 k = 0; k < n; ++k) {
        AI_fn_vAddResultInt(s32(e[k].m_ulCode));
        AI_fn_vAddResultInt(s32(e[k].m_ulValue));
        AI_fn_vAddResultInt(s32(e[k].m_ulOperation));
    }
    return true;
}

// ---------------------------------------------------------------- physics

bool CondBodyFellAsleep(AI_st_ConditionWaitList*)
{
    // The sleep, wake and contact tests look at the waiting object itself and ignore word 0,
    // unlike those that go through Subject.
    const GAO_st_GameObject* o = Waiting();
    return Has(o, GAO_C_ulDynamics) && g_stCalls.m_pfnBodySleepChanged && g_stCalls.m_pfnBodySleepChanged(o, true);
}

bool CondBodyWokeUp(AI_st_ConditionWaitList*)
{
    const GAO_st_GameObject* o = Waiting();
    return Has(o, GAO_C_ulDynamics) && g_stCalls.m_pfnBodySleepChanged &&
           g_stCalls.m_pfnBodySleepChanged(o, false);
}

bool CondContactReported(AI_st_ConditionWaitList*)
{
    const GAO_st_GameObject* o = Waiting();
    return Has(o, GAO_C_ulDynamics) && g_stCalls.m_pfnContactReported && g_stCalls.m_pfnContactReported(o);
}

struct TriggerScan {
    u8 m_ucStatusBit;
    s32 m_lZone;  // -1: every trigger zone
    s32 m_lMode;  // integer 1
    u32 m_ulMatches;
};

// Runs once per trigger entry during CondTrigger's visit. It filters by status bit and zone, then
// appends straight to the wait's results, so the order of the visit is the order of the results.
void VisitTrigger(void* pData, const AI_st_TriggerView* e)
{
    TriggerScan& s = *static_cast<TriggerScan*>(pData);
    if (!(e->m_ucStatus & s.m_ucStatusBit) || (s.m_lZone >= 0 && e->m_ucTriggerZone != s.m_lZone))
        return;
    // Modes 1 to 3 report every matching entry. In other modes an object touching through several
    // shapes is reported once, found by searching the objects already in the results.
    const bool bKeepRepeats = s.m_lMode == 1 || s.m_lMode == 2 || s.m_lMode == 3;
    if (!bKeepRepeats) {
        const u32 n = AI_fn_ulResultCount(AI_e_WaitResultObject);
        for (u32 k = 0; k < n; ++k)
            if (AI_fn_pstResultObject(k) == e->m_pstOther)
                return;
    }
    ++s.m_ulMatches;
    AI_fn_vAddResultObject(e->m_pstOther);
    // Modes 2 and 3 add one integer per match, so integer k belongs to object k. In mode 2 an
    // offset of 4096 tells the two index kinds apart: index 5 gives 5 from the zone list and 4101
    // from the zone set.
    if (s.m_lMode == 2)
        AI_fn_vAddResultInt(s32(e->m_ucOtherZone) + (e->m_ucFromZoneList ? 0 : 4096));
    else if (s.m_lMode == 3)
        AI_fn_vAddResultInt(e->m_ucOtherShape);
}

bool CondTrigger(AI_st_ConditionWaitList* l)
{
    TriggerScan s{};
    // The bits do not follow the order of the ids: 121 tests enter, 122 stay and 123 leave.
    switch (CurrentId()) {
    case 121: s.m_ucStatusBit = 0x1; break;
    case 122: s.m_ucStatusBit = 0x4; break;
    case 123: s.m_ucStatusBit = 0x2; break;
    default: return false;
    }
    const GAO_st_GameObject* o = Waiting();
    if (!Has(o, GAO_C_ulDynamics) || !g_stCalls.m_pfnVisitTriggers)
        return false;
    s.m_lZone = AI_fn_lWaitInt(0);
    s.m_lMode = AI_fn_lWaitInt(1);
    // The count goes first: the integers of modes 2 and 3 follow the matches.
    const bool bCount = s.m_lMode != 2 && s.m_lMode != 3;
    // Reserves the first integer, since the number of matches is known only after the visit. The
    // line that fills it writes index 0 directly, so nothing may be appended before this.
    if (bCount)
        AI_fn_vAddResultInt(0);
    if (!g_stCalls.m_pfnVisitTriggers(o, &VisitTrigger, &s))
        return false;
    if (bCount)
        l->m_alResultInts[0] = s32(s.m_ulMatches);
    return s.m_ulMatches > 0;
}

// ---------------------------------------------------------------- navigation

struct NavScan {
    u32 m_ulEvents;
    s32 m_alCodes[AI_C_ulResultInts];
};

void VisitNavEvent(void* pData, const AI_st_NavEventView* e)
{
    NavScan& s = *static_cast<NavScan*>(pData);
    s32 lCode = 0;
    switch (e->m_ulEvent) {
    case AI_e_NavPresent: lCode = 6; break;
    case AI_e_NavEntered: lCode = 0; break;
    // Any event other than present or entered counts as leaving, and the edge type in bits 10-11
    // gives codes 2 to 5: flags of 0xC00 hold type 3 and give 5.
    default: lCode = 2 + s32((e->m_ulExitEdgeFlags >> 10) & 0x3); break;
    }
    AI_fn_vAddResultObject(e->m_pstObject);
    // Events past the buffer are still counted but their codes are dropped, so the reported count
    // can exceed the codes that follow.
    if (s.m_ulEvents < AI_C_ulResultInts)
        s.m_alCodes[s.m_ulEvents] = lCode;
    ++s.m_ulEvents;
}

bool CondNavigationEvents(AI_st_ConditionWaitList*)
{
    GAO_st_GameObject* o = Waiting();
    if (!o || !g_stCalls.m_pfnTakeNavEvents)
        return false;
    NavScan s{};
    if (!g_stCalls.m_pfnTakeNavEvents(o, &VisitNavEvent, &s) || s.m_ulEvents == 0)
        return false;
    AI_fn_vAddResultInt(s32(s.m_ulEvents));
    for (u32 k = 0; k < s.m_ulEvents && k < AI_C_ulResultInts; ++k)
        AI_fn_vAddResultInt(s.m_alCodes[k]);
    return true;
}

// ---------------------------------------------------------------- flag bits

bool FlagBitChanged(u8 ucBit)
{
    const AI_st_ConditionWait* w = AI_fn_pstCurrentWait();
    const GAO_st_GameObject* o = Object(AI_fn_ulWaitWord(0));
    if (!w || !o)
        return false;
    // Sampled before the own word is requested, as in the timer: the first evaluation only records
    // the bit and never holds, so a bit already set when the wait begins is no change.
    const bool bFirst = w->m_ucOwnCount == 0;
    AI_un_WaitWord* pSeen = AI_fn_pWaitOwnWords(1);
    if (!pSeen)
        return false;
    const u32 ulNow = (o->m_ucActivityFlags >> ucBit) & 1u;
    if (bFirst) {
        pSeen->m_ul = ulNow;
        return false;
    }
    if (pSeen->m_ul == ulNow)
        return false;
    // Stored before the direction filter, so an unwanted change is remembered too. A wait for
    // setting that sees 1, 0, 1 must note the fall, or the second rise would look like no change.
    pSeen->m_ul = ulNow;
    const s32 lWhich = AI_fn_lWaitInt(0);
    // Integer 0 selects the direction: 1 accepts only a bit becoming set, 2 only one becoming
    // clear, and other values accept both.
    if ((lWhich == 1 && !ulNow) || (lWhich == 2 && ulNow))
        return false;
    AI_fn_vAddResultInt(s32(ulNow));
    return true;
}

bool CondFlagBit1Changed(AI_st_ConditionWaitList*)
{
    return FlagBitChanged(1);
}

bool CondFlagBit0Changed(AI_st_ConditionWaitList*)
{
    return FlagBitChanged(0);
}

// ---------------------------------------------------------------- graphics

bool CondGraphicsPending(AI_st_ConditionWaitList*)
{
    return GDRV_fn_ulReadAIPending() != 0;
}

bool CondGraphicsCounter(AI_st_ConditionWaitList*)
{
    u16* p = GDRV_fn_puwTakeAIPendingCounter();
    if (!p)
        return false;
    // Raised before its address goes into the results, so the count already includes this wait
    // when the counter is handed on.
    ++*p;
    AI_fn_vAddResultCounter(p);
    return true;
}

// Keeps an id in the table while its wait never holds.
bool CondNever(AI_st_ConditionWaitList*)
{
    return false;
}

// Eight rows of six.
constexpr AI_st_SystemConditionPair kPairs[] = {
    {1, &CondTimer}, {2, &CondAnimationQuery}, {3, &CondInsideVolume}, {4, &CondOutsideVolume},
    {5, &CondObjectRemoved}, {6, &CondZoneQuery},
    {7, &CondWithinDistance}, {8, &CondBeyondDistance}, {10, &CondAnimationBefore}, {11, &CondRendererListA},
    {12, &CondNever}, {13, &CondRendererListB},
    {14, &CondNever}, {15, &CondSoundFlag}, {16, &CondSoundFlag}, {17, &CondNotify1}, {18, &CondNotifyWord},
    {19, &CondNotifyWord},
    {20, &CondNotifyBytes}, {21, &CondNotifyWord}, {22, &CondInputListB}, {23, &CondInputListA},
    {24, &CondBodyFellAsleep}, {25, &CondContactReported},
    {26, &CondNotifyBytes}, {27, &CondFlagBit1Changed}, {28, &CondFlagBit0Changed}, {29, &CondNever},
    {30, &CondNotifyBytes}, {31, &CondNotifyBytes},
    {32, &CondNotifyBytes}, {33, &CondSoundFlag}, {34, &CondSoundFlag}, {113, &CondGraphicsPending},
    {114, &CondGraphicsCounter}, {115, &CondNavigationEvents},
    {116, &CondSaveResults}, {117, &CondNever}, {118, &CondNever}, {119, &CondNever}, {120, &CondNever},
    {121, &CondTrigger},
    {122, &CondTrigger}, {123, &CondTrigger}, {124, &CondNever}, {125, &CondBodyWokeUp}, {126, &CondNever},
    {127, &CondNotifyWord},
};
// Guards the table against a lost or doubled row: ids 1-8, 10-34 and 113-127 make 8 + 25 + 15 =
// 48. Id 9 has no row.
static_assert(sizeof kPairs / sizeof kPairs[0] == 48);

}  // namespace

const AI_st_SystemConditionPair* AI_fn_pstSystemConditionPairs(u32* pulCount)
{
    // The count is optional. The table is constant and static, so the pointer stays valid for the
    // whole run.
    if (pulCount)
        *pulCount = sizeof kPairs / sizeof kPairs[0];
    return kPairs;
}

void AI_fn_vSetConditionCalls(const AI_st_ConditionCalls* pCalls)
{
    // Replaces the whole set, so a call left null in the new one is lost even if it was installed
    // before.
    g_stCalls = pCalls ? *pCalls : AI_st_ConditionCalls{};
}

const AI_st_ConditionCalls& AI_fn_stConditionCalls()
{
    return g_stCalls;
}

SND_st_ObjectSoundComponent* GAO_fn_pstGetSoundComponent(GAO_st_GameObject* o)
{
    // Both identity flags are required before the extended record is followed. Null is accepted,
    // which CondSoundFlag relies on when it passes the waiting object unchecked.
    if (!Has(o, GAO_C_ulSound | GAO_C_ulExtended) || !o->m_pstExtended)
        return nullptr;
    return o->m_pstExtended->m_pstSound;
}

void AI_fn_vInterruptTopLevel(AI_st_ObjectAI* pBlock, u8 ucTrack)
{
    AI_st_Context* c = AI_g_pstContext;
    // Both block and track must match: another track of the same block leaves the context as it
    // is.
    if (!c || !pBlock || c->m_pstTopBlock != pBlock || c->m_ucTopTrack != ucTrack)
        return;
    c->m_ucInterrupted = 1;
    ++c->m_ulInterruptions;
}
