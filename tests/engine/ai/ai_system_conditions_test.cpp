// System conditions as the condition-wait step evaluates them: arguments from
// the wait, own words kept between frames, results left for the resumed
// track; and the context conditions on their argument cells.
#include "engine/ai/ai_condition_waits.h"
#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_fixture.h"
#include "engine/ai/ai_conditions.h"
#include "engine/ai/ai_system_conditions.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/eng_events.h"
#include "engine/foundation/mth_types.h"
#include "engine/graphicdxkit/gdrv_ai_signal.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_module_records.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include "tests/engine/world/gao_test_object.h"

#include <gtest/gtest.h>

#include <type_traits>

#include <cstring>
#include <utility>
#include <vector>

namespace kova_test {
namespace {

// Each test runs on a fresh wait list and a zeroed world that stands in for the current one. A
// test registers a wait with Wait, runs its condition with Eval, and reads what the condition left
// through Ints and Objects. Since the waits stay registered, evaluating the same index again
// continues from the state the earlier evaluations kept.
class SystemConditions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(AI_fn_bCreateConditionWaits());
        m_pSavedWorld = WOR_g_CurrentWorld;
        WOR_g_CurrentWorld = &m_stWorld;
        // 1/8 is exact in binary, so four frames add up to exactly 0.5 and the timer tests can
        // name the frame on which the time is reached.
        SetFrameTime(0.125f);
    }
    void TearDown() override
    {
        AI_fn_vSetConditionCalls(nullptr);
        WOR_g_CurrentWorld = m_pSavedWorld;
        SetFrameTime(0.0f);
        // The wait list goes before the blocks and objects its waits were registered with, so no
        // registered wait outlives its subject.
        AI_fn_vFreeConditionWaits();
        for (void* p : m_Blocks)
            ENG_fn_vAlignedFree16(p);
        for (GAO_st_GameObject* o : m_StoreObjects)
            FreeStoreObject(o);
    }
    static void SetFrameTime(f32 f) { ENG_fn_pdGetClock()->m_fGameFrameTime = f; }

    // Gives a zeroed, 16-byte aligned block that TearDown frees. Game objects come from the store
    // instead and are kept in a second list, because they must go back through FreeStoreObject and
    // not through the aligned free.
    template <typename T>
    T* Block()
    {
        // The test has to be made at compile time: returning o as a T* would not compile for other
        // block types.
        if constexpr (std::is_same_v<T, GAO_st_GameObject>) {
            // Game objects live in the store.
            GAO_st_GameObject* o = NewStoreObject();
            m_StoreObjects.push_back(o);
            return o;
        }
        auto* p = static_cast<T*>(ENG_fn_pAlignedAlloc16(sizeof(T)));
        std::memset(static_cast<void*>(p), 0, sizeof(T));
        m_Blocks.push_back(p);
        return p;
    }
    // An object with a position block at p.
    GAO_st_GameObject* Object(MTH_st_Vector3 p = {0.0f, 0.0f, 0.0f})
    {
        auto* o = Block<GAO_st_GameObject>();
        auto* pl = Block<GAO_st_PositionPlacement>();
        pl->m_stPosition = p;
        // A plain assignment, so the object starts with the placement flag alone; tests that need
        // more flags OR them in afterwards.
        o->m_ulIdentityFlags = GAO_C_ulPlacement;
        o->m_pPlacement = pl;
        return o;
    }
    // Registers a wait with six integers, floats and words (absent: -1,
    // -1.0, 0) and one vector; answers its index.
    static s32 Wait(GAO_st_GameObject* o, u32 id, std::vector<s32> ints = {}, std::vector<f32> floats = {},
                    std::vector<u32> words = {}, const MTH_st_Vector3* vector = nullptr)
    {
        // The vectors are taken by value and padded to the six entries the staging calls are
        // given: {0.5f} becomes 0.5, -1, -1, -1, -1, -1. A seventh value would be dropped.
        ints.resize(6, -1);
        floats.resize(6, -1.0f);
        words.resize(6, 0);
        // The arguments are staged ahead of the registration, whose own parameters carry only the
        // object and the id and none of these values.
        AI_fn_vStageWaitInts(ints.data());
        AI_fn_vStageWaitFloats(floats.data());
        AI_fn_vStageWaitWords(words.data());
        const MTH_st_Vector3* vectors[4] = {vector, nullptr, nullptr, nullptr};
        if (vector)
            AI_fn_vStageWaitVectors(vectors);
        // A non-fatal check, since gtest's ASSERT macros return without a value and cannot be used
        // in a function that returns one. The index is then taken from the count, which relies on
        // a new wait being appended last.
        EXPECT_GT(AI_fn_lAddConditionWait(0.0f, o, 0, 0, id, 0, 0), 0);
        return AI_fn_lGetWaitCount() - 1;
    }
    // Evaluates wait i as the step does (results cleared first).
    static bool Eval(s32 i)
    {
        AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
        // A condition gets only the list, so the index and the pointer must both name the wait
        // before the call.
        l->m_lCurrentIndex = i;
        l->m_pstCurrent = &l->m_astWaits[i];
        // Without this, results of the wait evaluated before would still be counted. Only the
        // counts are cleared; the wait's own state is left alone, which lets timers and watches
        // run on over several calls.
        std::memset(l->m_aucResultCounts, 0, sizeof l->m_aucResultCounts);
        const AI_tdpfnSystemCondition pfn = l->m_apfnConditions[l->m_astWaits[i].m_ulConditionId];
        // An id without a condition also answers false, so a test expecting false for an id has to
        // check separately that its entry is set.
        return pfn && pfn(l);
    }
    static std::vector<s32> Ints()
    {
        std::vector<s32> v;
        for (u32 k = 0; k < AI_fn_ulResultCount(AI_e_WaitResultInt); ++k)
            v.push_back(AI_fn_lResultInt(k));
        return v;
    }
    static std::vector<GAO_st_GameObject*> Objects()
    {
        std::vector<GAO_st_GameObject*> v;
        for (u32 k = 0; k < AI_fn_ulResultCount(AI_e_WaitResultObject); ++k)
            v.push_back(AI_fn_pstResultObject(k));
        return v;
    }
    static u32 Cell(const void* p) { return Trov::PointerToCell(p); }

    WOR_st_World m_stWorld{};
    WOR_st_World* m_pSavedWorld = nullptr;
    std::vector<void*> m_Blocks;
    std::vector<GAO_st_GameObject*> m_StoreObjects;
};

TEST_F(SystemConditions, TheTableHoldsFortyEightIdsOfWhichNineNeverHold)
{
    u32 n = 0;
    const AI_st_SystemConditionPair* p = AI_fn_pstSystemConditionPairs(&n);
    ASSERT_EQ(n, 48u);
    const AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    // Every listed pair must sit at the index its id names; id 9 stands for an id the table leaves
    // empty.
    for (u32 k = 0; k < n; ++k)
        EXPECT_EQ(l->m_apfnConditions[p[k].m_ulId], p[k].m_pfnCondition) << p[k].m_ulId;
    EXPECT_EQ(l->m_apfnConditions[9], nullptr);
    GAO_st_GameObject* o = Object();
    for (u32 id : {12u, 14u, 29u, 117u, 118u, 119u, 120u, 124u, 126u}) {
        SCOPED_TRACE(id);
        // Eval answers false for an empty entry too, so this check is what shows that the
        // condition exists and declines.
        ASSERT_NE(l->m_apfnConditions[id], nullptr);
        EXPECT_FALSE(Eval(Wait(o, id)));
    }
}

TEST_F(SystemConditions, TheTimerHoldsOnceItsSecondsHavePassedAndStopsInExclusiveMode)
{
    GAO_st_GameObject* o = Object();
    // With 0.125 s a frame, three evaluations make 0.375 s and the fourth makes 0.5 s, so reaching
    // the time exactly already counts.
    const s32 i = Wait(o, 1, {}, {0.5f});
    for (int frame = 1; frame <= 3; ++frame)
        EXPECT_FALSE(Eval(i)) << frame;
    EXPECT_TRUE(Eval(i)) << "the fourth frame of 1/8 s";

    m_stWorld.m_ucExclusiveAIMode = 1;
    const s32 j = Wait(o, 1, {}, {0.5f});
    // Ten frames would be 1.25 s, well past the half second. After the mode ends the wait still
    // needs its full four frames, so nothing was counted meanwhile.
    for (int frame = 1; frame <= 10; ++frame)
        EXPECT_FALSE(Eval(j)) << frame;
    m_stWorld.m_ucExclusiveAIMode = 0;
    for (int frame = 1; frame <= 3; ++frame)
        EXPECT_FALSE(Eval(j));
    EXPECT_TRUE(Eval(j));
}

TEST_F(SystemConditions, DistanceAgainstTheFirstVector)
{
    // The subject stands at the origin, so this point is exactly 5 away (3, 4, 5) and the boundary
    // case needs no tolerance.
    const MTH_st_Vector3 at{3.0f, 4.0f, 0.0f};
    struct Case {
        const char* name;
        std::vector<f32> floats;
        bool within;
    };
    const Case cases[] = {
        {"absent distance never holds", {}, false},
        {"inside", {6.0f}, true},
        {"on the sphere", {5.0f}, true},
        {"outside", {4.9f}, false},
    };
    GAO_st_GameObject* o = Object();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(Eval(Wait(o, 7, {}, k.floats, {}, &at)), k.within);
        // Condition 8 is the exact opposite of 7 for a placed subject: it holds for the absent
        // distance, which is -1, and fails on the sphere itself.
        EXPECT_EQ(Eval(Wait(o, 8, {}, k.floats, {}, &at)), !k.within);
    }
    // Without a placement the subject is never within.
    GAO_st_GameObject* pBare = Block<GAO_st_GameObject>();
    EXPECT_FALSE(Eval(Wait(pBare, 7, {}, {100.0f}, {}, &at)));
}

TEST_F(SystemConditions, FlagBitWatchReportsTheChangesAsked)
{
    struct Case {
        const char* name;
        s32 which;
        std::vector<bool> holds;  // after set, clear, set
    };
    // The -1 of the last case is also the value Wait pads with, so a wait that names no direction
    // reports both.
    const Case cases[] = {
        {"to set only", 1, {true, false, true}},
        {"to clear only", 2, {false, true, false}},
        {"both", -1, {true, true, true}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GAO_st_GameObject* w = Object();
        GAO_st_GameObject* o = Object();
        // The watched object is passed as a cell and differs from the wait's subject, so the
        // changes seen below are not the subject's own.
        const s32 i = Wait(w, 27, {k.which}, {}, {Cell(o)});
        EXPECT_FALSE(Eval(i)) << "the first evaluation only looks";
        EXPECT_FALSE(Eval(i)) << "unchanged";
        o->m_ucActivityFlags |= 0x02;
        EXPECT_EQ(Eval(i), k.holds[0]);
        if (k.holds[0]) {
            EXPECT_EQ(Ints(), std::vector<s32>{1});
        }
        o->m_ucActivityFlags &= u8(~0x02);
        // A change that is not asked for must still be remembered. With "to set only" the clearing
        // answers false, yet if it were not recorded, the next set would look unchanged and be
        // missed.
        EXPECT_EQ(Eval(i), k.holds[1]);
        o->m_ucActivityFlags |= 0x02;
        EXPECT_EQ(Eval(i), k.holds[2]);
        EXPECT_FALSE(Eval(i));
    }
}

// A trigger list the fake physics hands over.
std::vector<AI_st_TriggerView>& Triggers()
{
    // A static reached through a function, because the visitor installed below is a plain function
    // pointer and its lambda can capture nothing.
    static std::vector<AI_st_TriggerView> v;
    return v;
}

class TriggerConditions : public SystemConditions {
protected:
    void SetUp() override
    {
        SystemConditions::SetUp();
        // The list is static and keeps its entries from one test to the next, so it must be
        // emptied here.
        Triggers().clear();
        AI_st_ConditionCalls c{};
        c.m_pfnVisitTriggers = [](const GAO_st_GameObject*, AI_tdpfnVisit<AI_st_TriggerView> visit, void* data) {
            for (const AI_st_TriggerView& e : Triggers())
                visit(data, &e);
            return true;
        };
        AI_fn_vSetConditionCalls(&c);
        m_pHolder = Object();
        // The fake visitor ignores which object it is asked about, so this flag is all that sets
        // the holder apart from an object without physics.
        m_pHolder->m_ulIdentityFlags |= GAO_C_ulDynamics;
    }
    GAO_st_GameObject* m_pHolder = nullptr;
};

TEST_F(TriggerConditions, EachOtherObjectIsReportedOnceUnlessAModeAsksForEveryEntry)
{
    GAO_st_GameObject* a = Object();
    GAO_st_GameObject* b = Object();
    // The first three entries are the ones 122 answers; the fourth, whose fifth value is 1, it
    // leaves out. Without further arguments a appears once despite its two entries, and the
    // integer is the number of different objects.
    Triggers() = {{a, 0, 3, 7, 4, 1}, {a, 1, 4, 8, 4, 1}, {b, 0, 5, 9, 5, 0}, {b, 0, 6, 2, 1, 1}};
    EXPECT_TRUE(Eval(Wait(m_pHolder, 122)));
    EXPECT_EQ(Objects(), (std::vector<GAO_st_GameObject*>{a, b}));
    EXPECT_EQ(Ints(), std::vector<s32>{2});

    // Mode 2 reports entry by entry and gives the third value of each: 3, 4, and for the entry
    // ending in 0, 5 + 4096 = 4101.
    EXPECT_TRUE(Eval(Wait(m_pHolder, 122, {-1, 2})));
    EXPECT_EQ(Objects(), (std::vector<GAO_st_GameObject*>{a, a, b}));
    EXPECT_EQ(Ints(), (std::vector<s32>{3, 4, 5 + 4096})) << "a zone-set index is marked";

    // The first integer keeps only entries whose second value is 0, which drops a's second entry
    // and its 8; mode 3 gives the fourth value instead of the third.
    EXPECT_TRUE(Eval(Wait(m_pHolder, 122, {0, 3})));
    EXPECT_EQ(Ints(), (std::vector<s32>{7, 9})) << "trigger zone 0 only, shape indexes";

    EXPECT_TRUE(Eval(Wait(m_pHolder, 121)));
    EXPECT_EQ(Objects(), (std::vector<GAO_st_GameObject*>{b}));
    EXPECT_FALSE(Eval(Wait(m_pHolder, 123))) << "nothing left";

    // The trigger list is still full here, so the refusal comes from the missing dynamics flag.
    GAO_st_GameObject* pNoPhysics = Object();
    EXPECT_FALSE(Eval(Wait(pNoPhysics, 122)));
}

TEST_F(TriggerConditions, SeventyMatchesAreCountedWithSixtyFourStored)
{
    for (int k = 0; k < 70; ++k)
        Triggers().push_back({Object(), 0, 0, 0, 4, 1});
    EXPECT_TRUE(Eval(Wait(m_pHolder, 122)));
    // The count may exceed the number of stored objects, so code reading the objects must be
    // bounded by the result count and not by this integer.
    EXPECT_EQ(Ints(), std::vector<s32>{70});
    EXPECT_EQ(AI_fn_ulResultCount(AI_e_WaitResultObject), 64u);
    EXPECT_EQ(AI_fn_pstResultObject(63), Triggers()[63].m_pstOther);
}

TEST_F(SystemConditions, NavigationEventsGiveTheirCodesInOrder)
{
    // Static for the same reason as the trigger list: the lambda below becomes a plain function
    // pointer and cannot capture locals.
    static GAO_st_GameObject* s_apObjects[3];
    for (GAO_st_GameObject*& p : s_apObjects)
        p = Object();
    AI_st_ConditionCalls c{};
    c.m_pfnTakeNavEvents = [](GAO_st_GameObject*, AI_tdpfnVisit<AI_st_NavEventView> visit, void* data) {
        // The last event packs 2 above ten bits that are all set, 3071 as a whole. The integers
        // expected are all small, so the packed value must not come through unsplit.
        const AI_st_NavEventView events[] = {{AI_e_NavPresent, s_apObjects[0], 0},
                                             {AI_e_NavEntered, s_apObjects[1], 0},
                                             {AI_e_NavLeft, s_apObjects[2], 0x2u << 10 | 0x3FF}};
        for (const AI_st_NavEventView& e : events)
            visit(data, &e);
        return true;
    };
    AI_fn_vSetConditionCalls(&c);
    EXPECT_TRUE(Eval(Wait(Object(), 115)));
    EXPECT_EQ(Ints(), (std::vector<s32>{3, 6, 0, 4}));
    EXPECT_EQ(Objects(), (std::vector<GAO_st_GameObject*>{s_apObjects[0], s_apObjects[1], s_apObjects[2]}));
}

TEST_F(SystemConditions, NotificationsAreReadWithoutBeingTakenSoEveryWaitSeesThem)
{
    ENG_fn_vInitSystemEvents();
    ASSERT_TRUE(ENG_fn_bPostSystemEvent(4, 0x01020304u));
    ASSERT_TRUE(ENG_fn_bPostSystemEvent(1, 0x0000BBAAu));
    ASSERT_TRUE(ENG_fn_bPostSystemEvent(1, 0x0000DDCCu));
    // Posting comes before this call and the evaluations after it; both waits then read the same
    // records.
    ENG_fn_vTakeSystemEvents();
    GAO_st_GameObject* o = Object();
    const s32 i = Wait(o, 17);
    const s32 j = Wait(o, 17);
    EXPECT_TRUE(Eval(i));
    // The word 0x0000BBAA is given as four bytes, lowest first. The second record of type 1,
    // 0xDDCC, shows up in neither wait's answer.
    EXPECT_EQ(Ints(), (std::vector<s32>{0xAA, 0xBB, 0, 0})) << "the first record of type 1";
    EXPECT_TRUE(Eval(j));
    EXPECT_EQ(Ints(), (std::vector<s32>{0xAA, 0xBB, 0, 0}));
    EXPECT_TRUE(Eval(Wait(o, 21)));
    // Condition 21 gives the word of the type 4 record as one integer, not split into bytes as 17
    // does.
    EXPECT_EQ(Ints(), std::vector<s32>{0x01020304});
    EXPECT_FALSE(Eval(Wait(o, 18))) << "no record of type 0";
    ENG_fn_vCloseSystemEvents();
}

TEST_F(SystemConditions, GraphicsSignalIsReadAndItsCounterTakenOnce)
{
    GAO_st_GameObject* o = Object();
    u16 uwCounter = 41;
    GDRV_fn_vSignalAIPending(0, nullptr);
    EXPECT_FALSE(Eval(Wait(o, 113)));
    EXPECT_FALSE(Eval(Wait(o, 114)));
    GDRV_fn_vSignalAIPending(1, &uwCounter);
    EXPECT_TRUE(Eval(Wait(o, 113)));
    EXPECT_TRUE(Eval(Wait(o, 114)));
    // Condition 114 raised the counter through the signalled pointer, from 41 to 42; 113 ran first
    // and left both counter and signal in place.
    EXPECT_EQ(uwCounter, 42);
    AI_fn_vDecrementResultCounter(0);
    EXPECT_EQ(uwCounter, 41) << "the result counter is the signal's";
    EXPECT_FALSE(Eval(Wait(o, 114))) << "taken";
    EXPECT_TRUE(Eval(Wait(o, 113))) << "the flag stays";
    // The signal is not part of what the fixture resets, and uwCounter is a local, so it is
    // cleared before the function returns.
    GDRV_fn_vSignalAIPending(0, nullptr);
}

TEST_F(SystemConditions, SoundNotificationBytesAreTakenByTheirIds)
{
    GAO_st_GameObject* o = Object();
    auto* e = Block<GAO_st_ExtendedBlock>();
    e->m_pstSound = Block<SND_st_ObjectSoundComponent>();
    o->m_pstExtended = e;
    o->m_ulIdentityFlags |= GAO_C_ulExtended | GAO_C_ulSound;
    e->m_pstSound->m_ucEventStopBlink = 1;
    // Condition 15 does not answer to the byte that 33 watches, and its evaluation leaves that
    // byte for 33 to take.
    EXPECT_FALSE(Eval(Wait(o, 15)));
    EXPECT_TRUE(Eval(Wait(o, 33)));
    EXPECT_EQ(e->m_pstSound->m_ucEventStopBlink, 0);
    EXPECT_FALSE(Eval(Wait(o, 33)));
    // The component pointer stays in place and only the flag goes, which shows that the flag
    // decides whether the component is read.
    o->m_ulIdentityFlags &= ~GAO_C_ulSound;
    e->m_pstSound->m_ucEventResume = 1;
    EXPECT_FALSE(Eval(Wait(o, 15))) << "without the sound flag there is no component";
}

TEST_F(SystemConditions, RemovedObjectsAreFoundOnlyInAFrameWithDeletions)
{
    GAO_st_GameObject* gone = Object();
    GAO_st_GameObject* done = Object();
    GAO_st_GameObject* here = Object();
    gone->m_ucActivityFlags = 0x08;
    // Here 0x10 is set on top of the 0x08 that gone has, and that extra bit keeps the object out
    // of the answer.
    done->m_ucActivityFlags = 0x18;
    const s32 i = Wait(Object(), 5, {}, {}, {Cell(here), Cell(gone), Cell(done)});
    // One object already carries the removed bit, but without the world's deletion mark the wait
    // does not report it.
    EXPECT_FALSE(Eval(i));
    m_stWorld.m_ucObjectsDeleted = 1;
    EXPECT_TRUE(Eval(i));
    EXPECT_EQ(Objects(), std::vector<GAO_st_GameObject*>{gone});
    AI_fn_vProcessConditionWaits();
    EXPECT_EQ(m_stWorld.m_ucObjectsDeleted, 0) << "the step ends the frame's deletions";
}

// An array of objects the wait names is tested every frame with deletions,
// outside any run: it is read no further than the store has objects, so a
// removed object past that many cells is not found, and one before is.
TEST_F(SystemConditions, ARemovedObjectsArrayIsReadNoFurtherThanTheStoreHasObjects)
{
    // The table is created only when there is none, and freed at the end only in that case, so a
    // table made elsewhere is left standing.
    const bool bOwnArrays = !AI_g_pstArrayTable && AI_fn_bCreateArrayTable();
    constexpr s32 kCells = s32(GAO_C_ulMaxObjects) + 1000;
    constexpr u8 kObjectArray = 12;
    const AI_st_ArrayHandle h = AI_fn_hCreateArray(4, kCells, kObjectArray, nullptr, 0);
    AI_st_Array* a = AI_fn_pGetArray(h);
    ASSERT_NE(a, nullptr);
    // The count covers every cell, so the limit seen below cannot come from the array's own
    // length.
    a->m_lCount = kCells;
    GAO_st_GameObject* gone = Object();
    gone->m_ucActivityFlags = 0x08;
    m_stWorld.m_ucObjectsDeleted = 1;
    // The two middle cases sit on either side of the limit: the last cell read is the maximum less
    // one, and the cell at the maximum is the first one passed over.
    const std::pair<s32, bool> cases[] = {
        {0, true}, {s32(GAO_C_ulMaxObjects) - 1, true}, {s32(GAO_C_ulMaxObjects), false}, {kCells - 1, false}};
    for (const auto& [lCell, bFound] : cases) {
        std::memset(a->m_pData, 0, size_t(kCells) * 4);
        reinterpret_cast<u32*>(a->m_pData)[lCell] = Cell(gone);
        const u32 ulExtra = u32(h);
        // The array reaches the wait as a staged extra, not as one of its words, and is staged
        // again for each case ahead of the registration.
        ASSERT_TRUE(AI_fn_bStageWaitExtras(&ulExtra, 1));
        const s32 i = Wait(Object(), 5);
        EXPECT_EQ(Eval(i), bFound) << "cell " << lCell;
        EXPECT_EQ(Objects().size(), bFound ? 1u : 0u) << "cell " << lCell;
    }
    AI_fn_lDestroyArray(h);
    if (bOwnArrays)
        AI_fn_vFreeArrayTable();
}

TEST(ContextConditions, WaitTimeAndFrameCountKeepTheirStateInTheCells)
{
    ENG_fn_pdGetClock()->m_fGameFrameTime = 0.125f;
    // The cell holds 250 milliseconds as an integer until the first evaluation, marked by the
    // argument 1, replaces it with 0.25 as a float. Two frames of 0.125 then bring it to zero.
    u32 cells[4] = {250, 0, 0, 0};
    EXPECT_FALSE(AI_fn_bCondWaitTime(1, cells)) << "the first evaluation only converts";
    f32 f;
    std::memcpy(&f, cells, 4);
    EXPECT_EQ(f, 0.25f);
    EXPECT_FALSE(AI_fn_bCondWaitTime(0, cells));
    EXPECT_TRUE(AI_fn_bCondWaitTime(0, cells));
    u32 zero[4] = {0, 0, 0, 0};
    EXPECT_TRUE(AI_fn_bCondWaitTime(1, zero)) << "no time to wait";

    // The cell is tested for zero before it is lowered: 2 and 1 answer false, and the third call
    // finds 0 and holds.
    u32 count[4] = {2, 0, 0, 0};
    EXPECT_FALSE(AI_fn_bCondFrameCount(1, count));
    EXPECT_FALSE(AI_fn_bCondFrameCount(0, count));
    EXPECT_TRUE(AI_fn_bCondFrameCount(0, count)) << "the third evaluation";
    // This test has no fixture to restore the shared clock, so it does so itself.
    ENG_fn_pdGetClock()->m_fGameFrameTime = 0.0f;
}

// The frame count is a 32-bit count that wraps: a script's lowest count goes
// on to the highest and keeps counting, never a signed overflow.
TEST(ContextConditions, AFrameCountAtTheEdgesOfItsRangeWraps)
{
    const struct {
        u32 cell;
        bool holds;
        u32 after;
    } cases[] = {
        {0, true, 0xFFFFFFFFu},
        {1, false, 0},
        {0x80000000u, false, 0x7FFFFFFFu},
        {0x7FFFFFFFu, false, 0x7FFFFFFEu},
        {0xFFFFFFFFu, false, 0xFFFFFFFEu},
    };
    for (const auto& k : cases) {
        u32 cells[4] = {k.cell, 0, 0, 0};
        EXPECT_EQ(AI_fn_bCondFrameCount(1, cells), k.holds) << k.cell;
        EXPECT_EQ(cells[0], k.after) << k.cell;
    }
}

class Interruption : public ContextTest {};

TEST_F(Interruption, OnlyTheTopLevelTrackIsMarkedAndCounted)
{
    MakeContext();
    // The two blocks are left unfilled and serve only as distinct addresses to compare.
    AI_st_ObjectAI* top = reinterpret_cast<AI_st_ObjectAI*>(ENG_fn_pAlignedAlloc16(16));
    AI_st_ObjectAI* other = reinterpret_cast<AI_st_ObjectAI*>(ENG_fn_pAlignedAlloc16(16));
    m_pContext->m_pstTopBlock = top;
    m_pContext->m_ucTopTrack = 2;
    // The first call has the right track with the wrong block, the second the right block with the
    // wrong track, so both must match.
    AI_fn_vInterruptTopLevel(other, 2);
    AI_fn_vInterruptTopLevel(top, 1);
    EXPECT_EQ(m_pContext->m_ucInterrupted, 0);
    EXPECT_EQ(m_pContext->m_ulInterruptions, 0u);
    AI_fn_vInterruptTopLevel(top, 2);
    AI_fn_vInterruptTopLevel(top, 2);
    EXPECT_EQ(m_pContext->m_ucInterrupted, 1);
    // The flag stays at 1 while the count rises with each call.
    EXPECT_EQ(m_pContext->m_ulInterruptions, 2u);
    // Cleared before the free so that the context is not left pointing at released memory.
    m_pContext->m_pstTopBlock = nullptr;
    ENG_fn_vAlignedFree16(top);
    ENG_fn_vAlignedFree16(other);
}

}  // namespace
}  // namespace kova_test
