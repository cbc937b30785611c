// Condition waits: time-outs, repeats, inactive and leaving objects, the
// staging counts, the arguments and results a condition sees, the visit
// order when a resumed track cancels waits, the per-frame notification
// list, and the limits of the wait list and its word pool.
#include "engine/ai/ai_condition_waits.h"
#include "engine/ai/ai_run_fixture.h"
#include "engine/foundation/eng_events.h"
#include "engine/foundation/mth_types.h"
#include "engine/world/gao_store.h"

#include <functional>

namespace kova_test {
namespace {

// Steps the condition wait list frame by frame with stub conditions and checks which objects are
// resumed, in what order and with what data. AI_fn_vProcessConditionWaits evaluates the waits;
// when a condition holds, the object's track runs the wait's state, whose code calls the kMark
// stub, and that notes object and state and runs the test's hook. The stubs and the tests share
// one Seen object, reset by SetUp. The wait list has to exist before the stub conditions are put
// into it, and a test that initialises the list again installs its condition again.
constexpr u16 kMark = 200;  // records the resumed object and state, then the hook
constexpr u32 kNever = 10;  // counts its evaluations, never holds
constexpr u32 kAlways = 11;  // records the wait it evaluates, always holds
constexpr u32 kCopy = 12;   // copies the wait's arguments and leaves results, holds

// The stub conditions and the kMark call capture nothing, so they leave what they saw here for the
// test to read.
struct Seen {
    std::vector<std::pair<GAO_st_GameObject*, u32>> resumed;
    std::vector<u32> visited;  // wait ids kAlways saw
    u32 evaluations = 0;
    std::vector<s32> ints;
    std::vector<f32> floats;
    std::vector<u32> words;
    std::vector<f32> vector;
    std::vector<s32> extras;
    std::function<void(GAO_st_GameObject*)> hook;
};
Seen& See()
{
    static Seen s;
    return s;
}

class Waits : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        See() = Seen();
        m_pContext->m_stFunctions.m_apfnSlots[kMark] = [](void*, const u32* c) -> u32 {
            GAO_st_GameObject* o = AI_g_pstContext->m_pstRunningObject;
            See().resumed.emplace_back(o, c[0]);
            // The hook runs inside the resumed track, while the wait's results can still be read
            // and while the step is still going through the waits.
            if (See().hook)
                See().hook(o);
            return 0;
        };
        ASSERT_TRUE(AI_fn_bCreateConditionWaits());
        AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
        // The comma counts the evaluation first and then answers false.
        l->m_apfnConditions[kNever] = [](AI_st_ConditionWaitList*) { return ++See().evaluations, false; };
        l->m_apfnConditions[kAlways] = [](AI_st_ConditionWaitList*) {
            See().visited.push_back(AI_fn_pstCurrentWait()->m_ulId);
            return true;
        };
        l->m_apfnConditions[kCopy] = [](AI_st_ConditionWaitList*) {
            Seen& s = See();
            // Index 6 is one past the six arguments of each kind, so the last read shows what a
            // missing argument yields: -1, -1.0 or 0.
            for (u32 i = 0; i < 7; ++i) {
                s.ints.push_back(AI_fn_lWaitInt(i));
                s.floats.push_back(AI_fn_fWaitFloat(i));
                s.words.push_back(AI_fn_ulWaitWord(i));
            }
            for (u32 i = 0; i < 3; ++i)
                s.extras.push_back(AI_fn_lWaitExtraWord(i));
            // The test stages two vectors: index 1 is the second, and index 2 must give null. Were
            // index 1 null too, the copy would stay empty and the test's comparison would fail.
            if (const f32* v = AI_fn_pWaitVector(1))
                s.vector.assign(v, v + 3);
            EXPECT_EQ(AI_fn_pWaitVector(2), nullptr);
            AI_fn_vAddResultInt(41);
            AI_fn_vAddResultInt(42);
            const MTH_st_Vector3 r{7.0f, 8.0f, 9.0f};
            AI_fn_vAddResultVector(&r);
            return true;
        };
        std::vector<AiCodeRecord> states;
        // Each of the states 0 to 5 passes its own number to kMark, so the recorded value tells
        // which state ran.
        for (u32 s = 0; s < 6; ++s) {
            NodeWriter w;
            w.Call(kMark, 1, 0x10, false).Int(s32(s)).Return();
            states.push_back(State(w));
        }
        m_pModel = Model(states);
        // With half a second per frame, a time-out of 2.0 takes four frames.
        SetFrameTime(0.5f);
    }
    void TearDown() override
    {
        // The clock is shared beyond this fixture, so its frame time is put back to 0.
        SetFrameTime(0.0f);
        // See() outlives the test, and a hook may hold references to locals of the test that has
        // just ended.
        See().hook = nullptr;
        RunTest::TearDown();
        AI_fn_vFreeConditionWaits();
    }
    static void SetFrameTime(f32 f) { ENG_fn_pdGetClock()->m_fGameFrameTime = f; }
    GAO_st_GameObject* Waiter(bool active = true)
    {
        GAO_st_GameObject* o = Object(m_pModel);
        // The step skips an inactive object's condition unless the wait's flags allow it, so a
        // waiter is active by default.
        if (active)
            o->m_ucActivityFlags |= GAO_C_ucActive;
        return o;
    }
    // By default a wait has no time-out and no limit on its repeats, and resumes track 0 in state
    // 3. The result is the wait's id, or -1 when it is refused.
    static s32 Wait(GAO_st_GameObject* o, u32 condition, f32 timeOut = 0.0f, s16 repeat = 0, u8 flags = 0, u8 state = 3)
    {
        return AI_fn_lAddConditionWait(timeOut, o, 0, state, condition, repeat, flags);
    }
    static void Frames(u32 n)
    {
        for (u32 k = 0; k < n; ++k)
            AI_fn_vProcessConditionWaits();
    }

    AI_st_Model* m_pModel = nullptr;
};

TEST_F(Waits, ATimeOutRemovesAWaitWhoseConditionNeverHolds)
{
    GAO_st_GameObject* o = Waiter();
    ASSERT_EQ(Wait(o, kNever, 2.0f), 1);
    // Three frames are 1.5 seconds, short of the 2.0 allowed.
    Frames(3);
    EXPECT_EQ(AI_fn_lGetWaitCount(), 1);
    Frames(1);  // two seconds of frames
    EXPECT_EQ(AI_fn_lGetWaitCount(), 0);
    // The condition is still evaluated in the frame that uses up the time, hence four evaluations
    // and not three.
    EXPECT_EQ(See().evaluations, 4u);
    EXPECT_TRUE(See().resumed.empty());
}

TEST_F(Waits, ARepeatResumesThatManyTimesThenGoes)
{
    GAO_st_GameObject* o = Waiter();
    // The track starts in state 5 and the first resume puts it in state 2, so the second frame
    // records 2 and no longer 5.
    Block(o)->m_astTracks[0].m_ucState = 5;
    Wait(o, kAlways, 0.0f, 3, 0, 2);
    Frames(2);
    EXPECT_EQ(AI_fn_lGetWaitCount(), 1);
    EXPECT_EQ(AI_fn_ucRecordedState(), 2) << "the state the track had when the wait held";
    // Five frames have now run, but the third resume used up the repeat.
    Frames(3);
    EXPECT_EQ(See().resumed.size(), 3u);
    EXPECT_EQ(See().resumed[0], std::make_pair(o, 2u));
    EXPECT_EQ(AI_fn_lGetWaitCount(), 0);

    // A repeat of 0 or less stays.
    See().resumed.clear();
    Wait(o, kAlways, 0.0f, 0);
    Frames(4);
    EXPECT_EQ(See().resumed.size(), 4u);
    EXPECT_EQ(AI_fn_lGetWaitCount(), 1);
}

TEST_F(Waits, AnInactiveObjectIsSkippedUnlessFlagBit0ButItsTimeOutRuns)
{
    struct Case {
        const char* name;
        u8 flags;
        u32 evaluations;
        s32 left;
    };
    // A time-out of 1.0 lasts two frames in both rows, so both end without a wait; they differ in
    // evaluations, 0 against 2.
    const Case cases[] = {
        {"skipped", 0, 0, 0},
        {"evaluated while inactive", AI_C_ucWaitWhileInactive, 2, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        See().evaluations = 0;
        GAO_st_GameObject* o = Waiter(false);
        Wait(o, kNever, 1.0f, 0, k.flags);
        Frames(1);
        EXPECT_EQ(AI_fn_lGetWaitCount(), 1);
        Frames(1);
        EXPECT_EQ(See().evaluations, k.evaluations);
        EXPECT_EQ(AI_fn_lGetWaitCount(), k.left);
    }
}

TEST_F(Waits, ObjectsThatMayNotBeResumed)
{
    struct Case {
        const char* name;
        void (*setUp)(GAO_st_GameObject*, AI_st_ConditionWait*);
        u8 flags;
        u32 resumed;
        s32 left;
    };
    // An object being removed loses its wait unless the keep flag is set, and then it is even
    // resumed. A priority of 8 or a pending delay only holds the resume back: the wait stays.
    const Case cases[] = {
        {"being removed", [](GAO_st_GameObject* o, AI_st_ConditionWait*) { o->m_ucActivityFlags |= 0x08; }, 0, 0, 0},
        {"being removed, kept", [](GAO_st_GameObject* o, AI_st_ConditionWait*) { o->m_ucActivityFlags |= 0x08; },
         AI_C_ucWaitKeepRemoved, 1, 1},
        {"priority above 7",
         [](GAO_st_GameObject* o, AI_st_ConditionWait*) { o->m_pstExtended->m_pstAI->m_ucPriority = 8; }, 0, 0, 1},
        {"delayed two frames", [](GAO_st_GameObject*, AI_st_ConditionWait* w) { w->m_uwDelay = 2; }, 0, 0, 1},
        {"plain", [](GAO_st_GameObject*, AI_st_ConditionWait*) {}, 0, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Starting the list over makes the wait added below entry 0, the one handed to setUp.
        AI_fn_vInitConditionWaits(AI_g_pstConditionWaits);
        AI_g_pstConditionWaits->m_apfnConditions[kAlways] = [](AI_st_ConditionWaitList*) { return true; };
        See().resumed.clear();
        GAO_st_GameObject* o = Waiter();
        Wait(o, kAlways, 0.0f, 0, k.flags);
        // The change is made after the wait is added, because a row may alter the wait's own
        // entry, as the delay row does.
        k.setUp(o, &AI_g_pstConditionWaits->m_astWaits[0]);
        Frames(1);
        EXPECT_EQ(See().resumed.size(), k.resumed);
        EXPECT_EQ(AI_fn_lGetWaitCount(), k.left);
    }
}

TEST_F(Waits, StagingCountsUpToTheLastValuePresent)
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    // -1 stands for an absent integer. The count is the last present index plus one, so the gap in
    // {5, -1, 7} is kept and gives 3; a list with nothing present still counts 1.
    const s32 ints[][6] = {{5, -1, 7, -1, -1, -1}, {-1, -1, -1, -1, -1, -1}, {1, 2, 3, 4, 5, 6}};
    const u8 intCounts[] = {3, 1, 6};
    for (u32 k = 0; k < 3; ++k) {
        AI_fn_vStageWaitInts(ints[k]);
        EXPECT_EQ(l->m_ucStagedInts, intCounts[k]) << k;
    }
    const f32 floats[6] = {-1.0f, 2.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    AI_fn_vStageWaitFloats(floats);
    EXPECT_EQ(l->m_ucStagedFloats, 2);
    // For words 0 is the absent value; the 9 at index 4 gives a count of 5.
    const u32 words[6] = {0, 0, 0, 0, 9, 0};
    AI_fn_vStageWaitWords(words);
    EXPECT_EQ(l->m_ucStagedWords, 5);
    const u32 extras[3] = {1, 2, 3};
    EXPECT_TRUE(AI_fn_bStageWaitExtras(extras, 2));
    EXPECT_FALSE(AI_fn_bStageWaitExtras(extras, 3)) << "two extra words at most";
    const MTH_st_Vector3 v{1.0f, 2.0f, 3.0f};
    const MTH_st_Vector3* vectors[4] = {nullptr, nullptr, &v, nullptr};
    AI_fn_vStageWaitVectors(vectors);
    // The low four bits count vectors and the high ones extra words. The nulls before the third
    // vector count as gaps do, and the refused call with three extras left the earlier two in
    // place.
    EXPECT_EQ(l->m_ucStagedVectorExtras, 0x23) << "three vectors, the two extras kept";

    // Any track run drops what it staged.
    GAO_st_GameObject* o = Waiter();
    Run(o);
    // The counts are unsigned, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(l->m_ucStagedInts + l->m_ucStagedFloats + l->m_ucStagedWords + l->m_ucStagedVectorExtras, 0);
}

TEST_F(Waits, AConditionReadsItsArgumentsAndTheTrackItsResults)
{
    const s32 ints[6] = {4, -1, 6, -1, -1, -1};
    const f32 floats[6] = {0.5f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    const u32 words[6] = {0, 77, 0, 0, 0, 0};
    const MTH_st_Vector3 a{1.0f, 2.0f, 3.0f};
    const MTH_st_Vector3 b{4.0f, 5.0f, 6.0f};
    const MTH_st_Vector3* vectors[4] = {&a, &b, nullptr, nullptr};
    const u32 extras[1] = {99};
    AI_fn_vStageWaitInts(ints);
    AI_fn_vStageWaitFloats(floats);
    AI_fn_vStageWaitWords(words);
    AI_fn_vStageWaitVectors(vectors);
    AI_fn_bStageWaitExtras(extras, 1);
    GAO_st_GameObject* o = Waiter();
    // With a repeat of 1 the wait goes after its single resume, which is why the count and the
    // high water are 0 at the end.
    ASSERT_GT(Wait(o, kCopy, 0.0f, 1), 0);
    EXPECT_EQ(AI_g_pstConditionWaits->m_ucStagedInts, 0) << "the registration clears the staging";
    // Three integers up to the 6, one float, two words up to the 77, two vectors of three and one
    // extra word make 13.
    EXPECT_EQ(AI_g_pstConditionWaits->m_lHighWater, 3 + 1 + 2 + 6 + 1);

    std::vector<s32> results;
    MTH_st_Vector3 vector{};
    // The results are read from within the resumed track. The condition left two integers, so
    // index 2 gives -1.
    See().hook = [&](GAO_st_GameObject*) {
        for (u32 i = 0; i < 3; ++i)
            results.push_back(AI_fn_lResultInt(i));
        AI_fn_vResultVector(0, &vector);
    };
    Frames(1);
    const Seen& s = See();
    // Gaps come back as the absent value, so each argument keeps the index it was staged at.
    EXPECT_EQ(s.ints, (std::vector<s32>{4, -1, 6, -1, -1, -1, -1}));
    EXPECT_EQ(s.floats, (std::vector<f32>{0.5f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f}));
    EXPECT_EQ(s.words, (std::vector<u32>{0, 77, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.vector, (std::vector<f32>{4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(s.extras, (std::vector<s32>{99, 0, 0}));
    EXPECT_EQ(results, (std::vector<s32>{41, 42, -1}));
    EXPECT_EQ(vector.z, 9.0f);
    EXPECT_EQ(AI_fn_lGetWaitCount(), 0);
    EXPECT_EQ(AI_g_pstConditionWaits->m_lHighWater, 0) << "its words are free again";
}

// Waits are visited newest first; a resumed track that cancels waits leaves
// every other wait visited once.
TEST_F(Waits, AResumedTrackThatCancelsWaitsLeavesTheOthersVisitedOnce)
{
    struct Case {
        const char* name;
        // Both numbers are wait ids from 1 to 3, given in the order of adding; the object of wait
        // n is objects[n - 1].
        u32 canceller;  // which wait's track cancels
        u32 cancelled;
        std::vector<u32> visits;
    };
    // When wait 3 cancels wait 1, the visits end after 2. When wait 1 cancels wait 3, that one has
    // had its visit, and closing the gap must not bring another wait up twice.
    const Case cases[] = {
        {"its own", 2, 2, {3, 2, 1}},
        {"one still to visit", 3, 1, {3, 2}},
        {"one already visited", 1, 3, {3, 2, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh list also starts its ids at 1 again, which the rows rely on.
        AI_fn_vInitConditionWaits(AI_g_pstConditionWaits);
        AI_g_pstConditionWaits->m_apfnConditions[kAlways] = [](AI_st_ConditionWaitList*) {
            See().visited.push_back(AI_fn_pstCurrentWait()->m_ulId);
            return true;
        };
        See().visited.clear();
        std::vector<GAO_st_GameObject*> objects;
        for (u32 n = 0; n < 3; ++n) {
            objects.push_back(Waiter());
            ASSERT_EQ(Wait(objects.back(), kAlways), s32(n + 1));
        }
        See().hook = [&](GAO_st_GameObject* o) {
            if (o == objects[k.canceller - 1]) {
                EXPECT_TRUE(AI_fn_bRemoveConditionWait(k.cancelled));
            }
        };
        Frames(1);
        EXPECT_EQ(See().visited, k.visits);
        // The waits have no repeat limit, so only the cancelled one is missing.
        EXPECT_EQ(AI_fn_lGetWaitCount(), 2);
        EXPECT_FALSE(AI_fn_bRemoveConditionWait(k.cancelled));
    }
}

TEST_F(Waits, The513thWaitIsRefused)
{
    ErrorLog log;
    GAO_st_GameObject* o = Waiter();
    for (u32 n = 0; n < AI_C_ulMaxWaits; ++n)
        ASSERT_EQ(Wait(o, kNever), s32(n + 1));
    EXPECT_EQ(Wait(o, kNever), -1);
    EXPECT_EQ(log.Count("512 condition waits exist"), 1u);
    EXPECT_EQ(AI_fn_lGetWaitCount(), s32(AI_C_ulMaxWaits));
    EXPECT_TRUE(AI_fn_bRemoveConditionWait(300));
    // Removing wait 300 makes room for one more. The new id is 513: the freed id is not given out
    // again, and the refused attempt used none up.
    EXPECT_EQ(Wait(o, kNever), s32(AI_C_ulMaxWaits + 1)) << "ids keep rising";
    AI_fn_vRemoveObjectWaits(o);
    EXPECT_EQ(AI_fn_lGetWaitCount(), 0);
}

// 2,048 words: 64 waits of 32 fill the pool; the next is refused with its
// staging kept, and takes the words of a cancelled wait below the tail.
TEST_F(Waits, AFullPoolRefusesThenReusesFreedWordsBelowTheTail)
{
    ErrorLog log;
    const s32 ints[6] = {1, 2, 3, 4, 5, 6};
    const f32 floats[6] = {1, 2, 3, 4, 5, 6};
    const u32 words[6] = {1, 2, 3, 4, 5, 6};
    const MTH_st_Vector3 v{1.0f, 1.0f, 1.0f};
    const MTH_st_Vector3* vectors[4] = {&v, &v, &v, &v};
    const u32 extras[2] = {1, 2};
    // Six integers, six floats, six words, four vectors of three and two extras make 32 words, the
    // most a wait can stage.
    auto stage = [&] {
        AI_fn_vStageWaitInts(ints);
        AI_fn_vStageWaitFloats(floats);
        AI_fn_vStageWaitWords(words);
        AI_fn_vStageWaitVectors(vectors);
        AI_fn_bStageWaitExtras(extras, 2);
    };
    GAO_st_GameObject* o = Waiter();
    for (u32 n = 0; n < AI_C_ulWaitWords / 32; ++n) {
        stage();
        ASSERT_GT(Wait(o, kNever), 0);
    }
    stage();
    EXPECT_EQ(Wait(o, kNever), -1);
    EXPECT_EQ(log.Count("no room for the 32 argument words"), 1u);
    EXPECT_EQ(AI_g_pstConditionWaits->m_ucStagedInts, 6) << "the staging stays";
    // Ids start at 1, so wait 11 is the eleventh and holds words 320 to 351.
    EXPECT_TRUE(AI_fn_bRemoveConditionWait(11));
    // Freed words in the middle do not lower the high water, since the waits above them still hold
    // theirs.
    EXPECT_EQ(AI_g_pstConditionWaits->m_lHighWater, s32(AI_C_ulWaitWords));
    // Nothing is staged again here: the arguments kept from the refused attempt are the ones
    // registered.
    ASSERT_GT(Wait(o, kNever), 0);
    // The newest wait is the last entry, and its values start at word 320, where those of wait 11
    // were.
    EXPECT_EQ(AI_g_pstConditionWaits->m_astWaits[AI_fn_lGetWaitCount() - 1].m_uwValueStart, 10 * 32);
}

TEST_F(Waits, WaitsOfObjectsLeavingWithARemovedWorldGo)
{
    GAO_st_GameObject* a = Waiter();
    GAO_st_GameObject* b = Waiter();
    Wait(a, kNever);
    Wait(b, kNever);
    Wait(a, kNever);
    // The flag that marks an object as leaving is set by hand here.
    a->m_ucActivityFlags |= 0x20;
    AI_fn_vRemoveLeavingObjectWaits();  // the world's step after an included world left
    EXPECT_EQ(AI_fn_lGetWaitCount(), 1);
    // One wait of a stood before b's and one after it; with both gone, b's has moved up to entry
    // 0.
    EXPECT_EQ(AI_g_pstConditionWaits->m_astWaits[0].m_pstObject, b);
    // The removal also clears the mark, which must not happen until each wait of the object has
    // been found.
    EXPECT_FALSE(a->m_ucActivityFlags & 0x20);
}

// An object freed without the removal its waits look for waits for
// nothing: its wait goes at the next step, its condition never read.
TEST_F(Waits, AWaitOfAnObjectFreedFromTheStoreGoes)
{
    GAO_fn_vInitStore();
    GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
    ASSERT_NE(o, nullptr);
    // Without this the condition would be skipped as inactive, and the evaluation count below
    // would prove nothing about the freed object.
    o->m_ucActivityFlags |= GAO_C_ucActive;
    GAO_st_GameObject* b = Waiter();
    ASSERT_EQ(Wait(o, kNever), 1);
    Wait(b, kNever);
    GAO_fn_lRelease(o, 0);
    Frames(1);
    EXPECT_EQ(AI_fn_lGetWaitCount(), 1);
    EXPECT_EQ(AI_g_pstConditionWaits->m_astWaits[0].m_pstObject, b);
    EXPECT_EQ(See().evaluations, 1u);  // b's alone
}

// The step takes the frame's notifications in, lets the conditions see
// them, and empties the list at its end.
TEST_F(Waits, TheStepReadsTheFramesNotificationsAndEmptiesThem)
{
    // The event list is global and may exist already; the test closes it only if it was not there
    // before.
    const bool own = ENG_g_pstSystemEvents == nullptr;
    ENG_fn_vInitSystemEvents();
    ASSERT_TRUE(ENG_fn_bPostSystemEvent(17, 5));
    // This replaces the copying stub for this test with a condition that looks for the posted
    // event.
    AI_g_pstConditionWaits->m_apfnConditions[kCopy] = [](AI_st_ConditionWaitList*) {
        return ENG_fn_pstFindSystemEvent(17) != nullptr;
    };
    GAO_st_GameObject* a = Waiter();
    GAO_st_GameObject* b = Waiter();
    Wait(a, kCopy);
    Wait(b, kCopy);
    Frames(1);
    EXPECT_EQ(See().resumed.size(), 2u) << "both waits see the record in the same frame";
    EXPECT_EQ(ENG_g_pstSystemEvents->m_stCurrent.m_ulCount, 0u);
    // Both waits are still in the list, but the event is gone, so neither is resumed a second
    // time.
    Frames(1);
    EXPECT_EQ(See().resumed.size(), 2u);
    if (own)
        ENG_fn_vCloseSystemEvents();
}

TEST_F(Waits, StateExitCodeIsReadFromTheTracksState)
{
    NodeWriter w;
    w.Return().Return();
    // Both states have the same code, but only the second is built with an exit entry.
    AI_st_Model* m = Model({State(w), State(w, 0, 1)});
    GAO_st_GameObject* o = Object(m);
    EXPECT_FALSE(AI_fn_bStateHasExitCode(Block(o), 0));
    Block(o)->m_astTracks[0].m_ucState = 1;
    EXPECT_TRUE(AI_fn_bStateHasExitCode(Block(o), 0));
    // The model has states 0 and 1, so a state of 9 must be answered with false and not looked up.
    Block(o)->m_astTracks[0].m_ucState = 9;
    EXPECT_FALSE(AI_fn_bStateHasExitCode(Block(o), 0)) << "a state the model does not have";
}

}  // namespace
}  // namespace kova_test
