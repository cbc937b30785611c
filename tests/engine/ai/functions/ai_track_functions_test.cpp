// AI track functions called as AI code calls them: active and defined
// masks, periods, entry changes queued once, runs stopped by their own
// track, tracks added and found by model, resets and priorities.
#include "engine/ai/functions/ai_track_functions.h"

#include <cstdio>

#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"
#include "tests/common/error_log.h"
#include "tests/engine/ai/functions/ai_run_call_fixture.h"

namespace kova_test {
namespace {

using W = EngineCall;

// Calls reach the track functions in two ways: directly through On, or from a node program started
// with Run. Programs leave their trace through kSeen calls, which Seen reads back in order.
class TrackFunctions : public RunCallTest {
protected:
    void SetUp() override
    {
        RunCallTest::SetUp();
        m_pModel = NumberedModel();
    }
    // The object passed is the one the function acts on. The kind has to match what the function
    // answers, so callers override the word default for byte, short and bool answers.
    CallResult On(GAO_st_GameObject* o, u16 id, const std::vector<u32>& cells = {}, u8 kind = AI_C_ucKindWord)
    {
        return Call()(id, kind, cells, o);
    }
    std::vector<u32> Seen() const
    {
        std::vector<u32> v;
        for (const SeenCall& s : SeenCalls())
            v.push_back(s.m_aulCells[0]);
        return v;
    }

    AI_st_Model* m_pModel = nullptr;
};

TEST_F(TrackFunctions, APeriodIsStoredAsThePowerOfTwoThatCoversIt)
{
    GAO_st_GameObject* o = Object(m_pModel);
    // The start flags fill bits outside 4 to 6, and the mask 0x8F below leaves out just those
    // three, so a period write that spills into the other bits shows up.
    Block(o)->m_astTracks[0].m_ucFlags = 0x85;
    const struct {
        u32 frames;
        s32 period;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {8, 8}};
    // Frames round up to a power of two: 3 gives 4 and 5 gives 8, while 4 and 8 stay as they are.
    // Zero frames gives 1, the same as one frame.
    for (const auto& c : cases) {
        On(o, 54, {0, c.frames});
        EXPECT_EQ(On(o, 53, {0}).Int(), c.period) << c.frames;
        EXPECT_EQ(Block(o)->m_astTracks[0].m_ucFlags & 0x8F, 0x85) << "the other bits are kept";
    }
}

TEST_F(TrackFunctions, ClearingTheRunningTrackEndsItsRun)
{
    NodeWriter w;
    // The program runs on track 0. It clears track 1 and goes on to record 1, then clears track 0,
    // which ends the run before 2 can be recorded.
    w.Call(40, 2, AI_C_ucKindByte, false).Int(1).Int(0);
    w.Call(kSeen, 1, AI_C_ucKindWord, false).Int(1);
    w.Call(40, 2, AI_C_ucKindByte, false).Int(0).Int(0);
    w.Call(kSeen, 1, AI_C_ucKindWord, false).Int(2);
    w.Return();
    GAO_st_GameObject* o = Object(Model({State(w)}), 2);
    Run(o, 0);
    EXPECT_EQ(Seen(), (std::vector<u32>{1})) << "clearing another track goes on; clearing its own stops";
    EXPECT_EQ(Block(o)->m_uwRunningMask, 0u);

    // Answers: the stop flag.
    Block(o)->m_uwRunningMask = 3;
    // These calls come from outside a run, so the context is filled in by hand: the object's block
    // is both current and top, on track 0. That makes track 0 the caller's own track and track 1
    // another one.
    m_pContext->m_pstCurrentBlock = m_pContext->m_pstTopBlock = Block(o);
    m_pContext->m_ucTrackIndex = m_pContext->m_ucTopTrack = 0;
    // The answer is this flag, so it must start at 0 whatever the run above left in it.
    m_pContext->m_ucStop = 0;
    EXPECT_EQ(On(o, 40, {1, 0}, AI_C_ucKindByte).Word(), 0u);
    EXPECT_EQ(On(o, 40, {0, 0}, AI_C_ucKindByte).Word(), 1u);
    EXPECT_EQ(On(o, 40, {5, 1}, AI_C_ucKindByte).Word(), 0u) << "no track 5: nothing";
    // Still 0 after the call asking to set track 5, so no bit was made for a track the object does
    // not have.
    EXPECT_EQ(Block(o)->m_uwRunningMask, 0u);
}

TEST_F(TrackFunctions, MasksAreSetForTheCurrentFollowingAndOtherTracks)
{
    GAO_st_GameObject* o = Object(m_pModel, 14);
    AI_st_ObjectAI* b = Block(o);
    // Tracks 0, 3, 9 and 12 are defined and the gaps between them are not, so a call that touches
    // undefined tracks would show in the running mask.
    b->m_uwDefinedMask = (1u << 0) | (1u << 3) | (1u << 9) | (1u << 12);
    b->m_uwRunningMask = b->m_uwDefinedMask;
    EXPECT_EQ(On(o, 51, {}, AI_C_ucKindByte).Word(), 4u);
    // With track 3 current, 43 clears the tracks after it, 9 and 12, and 44 then clears the
    // remaining other one, 0.
    m_pContext->m_ucTrackIndex = 3;
    On(o, 43, {0});
    EXPECT_EQ(b->m_uwRunningMask, (1u << 0) | (1u << 3));
    On(o, 44, {0});
    EXPECT_EQ(b->m_uwRunningMask, 1u << 3);
    EXPECT_EQ(On(o, 52, {}, AI_C_ucKindByte).Word(), 1u);
    On(o, 42, {1});
    // Setting the others brings back 0, 9 and 12 only; the bits of undefined tracks stay clear.
    EXPECT_EQ(b->m_uwRunningMask, b->m_uwDefinedMask);
    m_pContext->m_ucTrackIndex = 3;
    On(o, 41, {0});
    // Track 3 has just stopped itself through 41, so 45 says it is not running while 50 still says
    // it is defined. Track 4 is neither.
    EXPECT_FALSE(On(o, 45, {3}, AI_C_ucKindBool).Bool());
    EXPECT_TRUE(On(o, 50, {3}, AI_C_ucKindBool).Bool());
    EXPECT_FALSE(On(o, 50, {4}, AI_C_ucKindBool).Bool());
    EXPECT_EQ(On(o, 46, {}, AI_C_ucKindByte).Word(), 3u);
    EXPECT_EQ(On(o, 65, {}, AI_C_ucKindByte).Word(), 1u);
}

TEST_F(TrackFunctions, TracksPastTheCountNameNothing)
{
    GAO_st_GameObject* o = Object(m_pModel, 2);
    // Track 2 is the first one past a count of two. Track 40 is also more than a 32-bit shift
    // allows, so the count has to be checked before a mask bit is formed from the index.
    const std::vector<CallCase> cases{
        {45, AI_C_ucKindBool, {2}, 0},  {50, AI_C_ucKindBool, {40}, 0}, {56, AI_C_ucKindShort, {2}, 0},
        {57, AI_C_ucKindShort, {9}, 0}, {53, AI_C_ucKindWord, {2}, 0},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(On(o, c.uwId, c.aulCells, c.ucKind).Word(), c.ulExpected) << c.uwId;
    On(o, 54, {2, 4});
    On(o, 58, {2, 1});
    // 58 runs an entry, and a run in this model leaves a recorded call, so an empty list means
    // nothing ran.
    EXPECT_TRUE(SeenCalls().empty());
}

TEST_F(TrackFunctions, AnEntryChangeIsQueuedOnceWithTheLastEntry)
{
    GAO_st_GameObject* o = Object(m_pModel, 2);
    // Emptied first, so that the counts below are those of this test's own calls.
    m_pContext->m_ulPendingCount = 0;
    m_pContext->m_ucTrackIndex = 1;
    On(o, 60, {2, 0xFE, 0});
    // The same track asks again before the queue is worked off: the waiting change is rewritten
    // from entry 2 to 3 and no second one is added.
    On(o, 60, {3, 0xFE, 0});
    ASSERT_EQ(m_pContext->m_ulPendingCount, 1u);
    EXPECT_EQ(m_pContext->m_astPending[0].m_ucTrack, 1);
    EXPECT_EQ(m_pContext->m_astPending[0].m_ucState, 3);
    On(o, 60, {9, 0, 0});
    EXPECT_EQ(m_pContext->m_ulPendingCount, 1u) << "no entry 9 in the model";
    // No change for this object is left queued once the test ends.
    m_pContext->m_ulPendingCount = 0;
}

TEST_F(TrackFunctions, ARunAtAnEntryLeavesTheTrackAsItWas)
{
    GAO_st_GameObject* o = Object(m_pModel);
    AI_st_Track& k = Block(o)->m_astTracks[0];
    // State and flags are given values of their own, so that a run which left its entry or cleared
    // flags behind would differ from the copy taken below.
    k.m_ucState = 1;
    k.m_ucFlags = 0xA5;
    const AI_st_Track before = k;
    On(o, 58, {0, 2});
    EXPECT_EQ(Seen(), (std::vector<u32>{102}));
    EXPECT_EQ(std::memcmp(&k, &before, sizeof k), 0);
    EXPECT_EQ(On(o, 56, {0}, AI_C_ucKindShort).Word(), 1u);
}

TEST_F(TrackFunctions, TracksAreAddedToAnObjectWithoutAIAndGrowPastFourteen)
{
    GAO_fn_vInitStore();
    // A bare store object is used because the fixture's objects come with an AI block, and here
    // the first call to 48 has to make one.
    GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
    ASSERT_NE(o, nullptr);
    AI_st_Model* base = Model({Recording({Constant(1)}), Recording({Constant(2)})});
    AI_st_Model* derived = Model({Recording({Constant(10)}), Recording({Constant(11)})});
    derived->m_pstParent = base;
    base->m_ucInitEntry = 1;
    derived->m_ucInitEntry = 0;

    EXPECT_EQ(On(o, 48, {W::Cell(derived), 255}, AI_C_ucKindByte).Word(), 0u);
    AI_st_ObjectAI* b = AI_fn_pstObjectAI(o);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_ucTrackCount, 14);
    // The base names entry 1 and the derived model entry 0, but both numbers are looked up in the
    // derived model: 11, then 10. The base's own entries, which record 1 and 2, do not run.
    EXPECT_EQ(Seen(), (std::vector<u32>{11, 10})) << "start-up entries, the base model's first";
    EXPECT_EQ(b->m_astTracks[0].m_ucDone & 1u, 1u);
    EXPECT_EQ(b->m_astTracks[0].m_ucState, 0);
    EXPECT_EQ(On(o, 48, {W::Cell(derived), 0}, AI_C_ucKindByte).Word(), 1u);
    for (u32 t = 2; t < 14; ++t)
        ASSERT_EQ(On(o, 48, {W::Cell(derived), 0}, AI_C_ucKindByte).Word(), t);
    // Tracks 0 to 13 are taken, so this one needs a fifteenth slot. The test goes on using b, so
    // growing must leave the block itself where it is.
    EXPECT_EQ(On(o, 48, {W::Cell(derived), 0}, AI_C_ucKindByte).Word(), 14u);
    EXPECT_EQ(b->m_ucTrackCount, 15);
    // Bits 0 to 14, one for each of the fifteen tracks. They all share one model, which is listed
    // once.
    EXPECT_EQ(b->m_uwDefinedMask, 0x7FFFu);
    EXPECT_EQ(b->m_ucModelCount, 1);

    // The search starts after the track given, so -1 begins at track 0. A track of the derived
    // model also counts as one of its base.
    EXPECT_EQ(On(o, 49, {W::Cell(base), W::Int(-1)}, AI_C_ucKindByte).Word(), 0u);
    EXPECT_EQ(On(o, 49, {W::Cell(derived), 3}, AI_C_ucKindByte).Word(), 4u);
    // Track 14 is the last, so nothing follows it, and 255 is the answer for no track.
    EXPECT_EQ(On(o, 49, {W::Cell(derived), 14}, AI_C_ucKindByte).Word(), 255u);
    // The ends of the int: no track lies past 2^31-1 (the next number taken
    // without wrapping), every track past INT_MIN.
    EXPECT_EQ(On(o, 49, {W::Cell(derived), 0x7FFFFFFFu}, AI_C_ucKindByte).Word(), 255u);
    EXPECT_EQ(On(o, 49, {W::Cell(derived), 0x80000000u}, AI_C_ucKindByte).Word(), 0u);
    EXPECT_EQ(On(o, 49, {W::Cell(m_pModel), W::Int(-1)}, AI_C_ucKindByte).Word(), 255u);

    AI_fn_vFreeObjectAI(b);
    // The block is freed by hand, so the pointer to it is cleared before the store is freed.
    o->m_pstExtended->m_pstAI = nullptr;
    derived->m_pstParent = nullptr;
    GAO_fn_vFreeStore();
    GAO_fn_vFreeExtendedPool();
}

TEST_F(TrackFunctions, ATrackCannotBeAddedForABaseModelWhoseDerivedModelRuns)
{
    AI_st_Model* base = Model({Recording({})});
    AI_st_Model* derived = Model({Recording({})});
    derived->m_pstParent = base;
    GAO_st_GameObject* o = Object(derived);
    o->m_uwStateFlags = GAO_C_uwState0004 | 0x1000;
    // The object runs the derived model, so its base is refused, while the derived model itself
    // and an unrelated one are accepted.
    EXPECT_FALSE(On(o, 47, {W::Cell(base)}, AI_C_ucKindBool).Bool());
    EXPECT_TRUE(On(o, 47, {W::Cell(derived)}, AI_C_ucKindBool).Bool());
    EXPECT_TRUE(On(o, 47, {W::Cell(m_pModel)}, AI_C_ucKindBool).Bool());
    // Only flag 0x4 is taken away; 0x1000 stays, so the refusal can be put down to that one flag.
    o->m_uwStateFlags = 0x1000;
    EXPECT_FALSE(On(o, 47, {W::Cell(derived)}, AI_C_ucKindBool).Bool()) << "state flag 0x4 clear";
    derived->m_pstParent = nullptr;

    // Eight other models leave no room: 48 adds nothing.
    AI_st_ObjectAI* b = Block(o);
    // Starts at 1 because the derived model already holds one place; seven more make eight.
    for (int i = 1; i < 8; ++i)
        AI_fn_ucAddModel(b, Model({Recording({})}), 0);
    o->m_uwStateFlags = GAO_C_uwState0004 | 0x1000;
    EXPECT_FALSE(On(o, 47, {W::Cell(m_pModel)}, AI_C_ucKindBool).Bool());
    EXPECT_EQ(On(o, 48, {W::Cell(m_pModel), 255}, AI_C_ucKindByte).Word(), 255u);
    // Only track 0, which the object started with; the refused call left no bit behind.
    EXPECT_EQ(b->m_uwDefinedMask, 1u);
}

// A model a script named is freed and the next model made lands at its
// address: the number the script kept names the freed one, so a call with
// it is refused with the line, whichever model lives there now.
TEST_F(TrackFunctions, AKeptModelNumberNamesNoLaterModelAtItsAddress)
{
    GAO_st_GameObject* o = Object(m_pModel);
    o->m_uwStateFlags = GAO_C_uwState0004 | 0x1000;
    AI_st_Model* m = Model({Recording({})});
    const u32 ulKept = W::Cell(m);
    ASSERT_TRUE(On(o, 47, {ulKept}, AI_C_ucKindBool).Bool());
    // Taken off the fixture's list because the test releases this model itself; left there, it
    // would be released twice.
    m_Models.pop_back();
    AI_fn_vReleaseModel(m);
    AI_st_Model* pLater = nullptr;
    // Whether an address is used again is up to the allocator, hence up to 64 tries. Models that
    // land elsewhere are kept alive in m_Models, so their addresses stay taken and the next try
    // gets another one.
    for (u32 i = 0; i < 64 && !pLater; ++i) {
        AI_st_Model* n = AI_fn_pstNewModel();
        ASSERT_NE(n, nullptr);
        n->m_wRefCount = 1;
        m_Models.push_back(n);
        // Made, not handed to a script.
        if (Trov::PointerToCell(n) == ulKept)
            pLater = n;
    }
    ASSERT_NE(pLater, nullptr) << "no later model was made at the freed one's address";
    // Opened after the search, so it counts only what the refused call reports.
    ErrorLog log;
    EXPECT_FALSE(On(o, 47, {ulKept}, AI_C_ucKindBool).Bool()) << "the kept number named the later model";
    char szLine[96];
    std::snprintf(szLine, sizeof szLine, "engine function 47 not called: argument cell 0 (0x%08X) names nothing", ulKept);
    EXPECT_EQ(log.Count(szLine), 1u) << ::testing::PrintToString(log.Errors());
}

TEST_F(TrackFunctions, AResetOfTheTracksReturnsThemToTheirStartAndDropsRegistrations)
{
    GAO_st_GameObject* o = Object(m_pModel, 2);
    AI_st_Track& k = Block(o)->m_astTracks[1];
    k.m_ucInitialState = 2;
    // The current state differs from the initial one, so the reset has something to undo: 3 goes
    // back to 2.
    k.m_ucState = 3;
    k.m_ucFlags = 0x10;
    ASSERT_GE(AI_fn_lRegisterForEvent(o, m_pModel, 7, 1), 0);
    On(o, 64, {1, 0});
    EXPECT_EQ(k.m_ucState, 2);
    EXPECT_EQ(k.m_ucFlags, AI_C_ucTrackResetFlags);
    EXPECT_EQ(AI_fn_ulCountRegistrations(7), 0u);
    EXPECT_EQ(On(o, 57, {1}, AI_C_ucKindShort).Word(), 2u);
    EXPECT_EQ(Block(o)->m_uwDefinedMask, 3u) << "the masks stay";

    // A mark in the object's memory. With 0 instead of 1 in the first cell, the call resets the
    // memory as well as the tracks.
    Memory(o)[0] = 0x55;
    On(o, 64, {0, 0});
    EXPECT_EQ(Memory(o)[0], 0) << "the full reset clears the memory";
}

TEST_F(TrackFunctions, APriorityAboveSevenIsIgnored)
{
    GAO_st_GameObject* o = Object(m_pModel);
    EXPECT_EQ(On(o, 62, {}, AI_C_ucKindByte).Word(), 3u);
    On(o, 61, {5});
    // 8 is dropped, neither cut to 7 nor wrapped to 0, so the 5 set before it stays. The start
    // priority is 3.
    On(o, 61, {8});
    EXPECT_EQ(On(o, 62, {}, AI_C_ucKindByte).Word(), 5u);
}

}  // namespace
}  // namespace kova_test
