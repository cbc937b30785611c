// Wait-request functions called as AI code calls them: staged sections and
// their counts, waits fired once, every frame or timed out, cancelled by
// serial, the parameters and answers read by the entry a wait runs, and
// the refusals and failure values.
#include "engine/ai/functions/ai_wait_functions.h"
#include "engine/foundation/eng_clock.h"
#include "tests/engine/ai/functions/ai_run_call_fixture.h"

namespace kova_test {
namespace {

using W = EngineCall;

constexpr u32 kKind = 120;  // a condition kind the test fills
// A static behind a function, because the condition in SetUp must convert to a plain function
// pointer and so cannot capture the fixture. It outlives a test, so SetUp sets it back to false.
bool& Holds()
{
    static bool s = false;
    return s;
}

// Drives the wait list by hand: a test stages parameters and posts a wait through On and Post,
// sets Holds, and steps time with Frame. Entries 1 and 2 of the model record what they read in
// SeenCalls, where the test looks for it.
class WaitFunctions : public RunCallTest {
protected:
    void SetUp() override
    {
        RunCallTest::SetUp();
        Holds() = false;
        m_pList = AI_g_pstConditionWaits;
        // The answer 42 is added only when the condition holds, and entry 2 later reads it back
        // through 1424.
        m_pList->m_apfnConditions[kKind] = [](AI_st_ConditionWaitList*) {
            if (!Holds())
                return false;
            AI_fn_vAddResultInt(42);
            return true;
        };
        // The clock is shared with other tests, so its frame time is saved here and restored in
        // TearDown. At 0.1 a frame, a limit of 2.0 lasts about 20 frames.
        m_fSavedFrameTime = ENG_fn_pdGetClock()->m_fGameFrameTime;
        ENG_fn_pdGetClock()->m_fGameFrameTime = 0.1f;
        // Entry 1 records the serial, the second staged vector and the
        // condition's first answer.
        NodeWriter w;
        // Four cells are recorded: one for the serial from 1414 and three for the vector from
        // 1418, whose index 1 is the second one staged.
        w.Call(kSeen, 4, AI_C_ucKindWord, false);
        w.Call(1414, 0, AI_C_ucKindWord);
        w.Call(1418, 1, AI_C_ucKindVector).Int(1);
        w.Return();
        NodeWriter answer;
        answer.Call(kSeen, 1, AI_C_ucKindWord, false).Call(1424, 1, AI_C_ucKindWord).Int(0).Return();
        // The order here gives the entry numbers passed to Post: 0 records no cells, 1 reads
        // parameters and 2 reads the answer.
        m_pModel = Model({Recording({}), State(w), State(answer)});
        m_pObject = Object(m_pModel);
        m_pObject->m_ucActivityFlags = GAO_C_ucActive;
    }
    void TearDown() override
    {
        ENG_fn_pdGetClock()->m_fGameFrameTime = m_fSavedFrameTime;
        RunCallTest::TearDown();
    }
    // As the object's track 0 calls it.
    CallResult On(u16 id, const std::vector<u32>& cells = {}, u8 kind = AI_C_ucKindWord)
    {
        m_pContext->m_pstCurrentBlock = Block(m_pObject);
        m_pContext->m_ucTrackIndex = 0;
        return Call()(id, kind, cells, m_pObject);
    }
    // Gives the new wait's serial, or -1 if it is refused. A time of 0 is used for waits that must
    // not time out, and a count of 0 for those that fire on every frame the condition holds.
    s32 Post(s32 entry, f32 time, s32 count) { return On(1400, {W::Int(entry), kKind, W::Float(time), W::Int(count), 0}).Int(); }
    static void Frame() { AI_fn_vProcessConditionWaits(); }

    AI_st_ConditionWaitList* m_pList = nullptr;
    AI_st_Model* m_pModel = nullptr;
    GAO_st_GameObject* m_pObject = nullptr;
    f32 m_fSavedFrameTime = 0.0f;
};

TEST_F(WaitFunctions, EachSectionCountsUpToItsLastPresentValue)
{
    // The third value is the last that is not -1, so the count is 3 and the -1 between 5 and 7 is
    // kept as a value.
    On(1403, {5, W::Int(-1), 7, W::Int(-1), W::Int(-1), W::Int(-1)});
    EXPECT_EQ(m_pList->m_ucStagedInts, 3);
    EXPECT_EQ(m_pList->m_alStagedInts[1], -1);
    EXPECT_EQ(m_pList->m_alStagedInts[2], 7);
    On(1401, {W::Int(-1), W::Int(-1)});
    EXPECT_EQ(m_pList->m_ucStagedInts, 1) << "the first always counts";

    // For floats -1.0 means absent. A leading -1.0 still counts when a later value is present, so
    // {-1, 2} gives 2 and {2, -1} gives 1.
    const struct {
        u16 id;
        std::vector<u32> cells;
        u8 count;
    } floats[] = {
        {1404, {W::Float(-1.0f), W::Float(2.0f)}, 2},
        {1404, {W::Float(2.0f), W::Float(-1.0f)}, 1},
        {1405, {W::Float(1.0f), W::Float(-1.0f), W::Float(3.0f), W::Float(-1.0f)}, 3},
        {1406, {W::Float(1.0f), W::Float(1.0f), W::Float(1.0f), W::Float(1.0f), W::Float(1.0f), W::Float(6.0f)}, 6},
    };
    for (const auto& c : floats) {
        On(c.id, c.cells);
        EXPECT_EQ(m_pList->m_ucStagedFloats, c.count) << c.id;
    }
    // For words 0 means absent, so the zeros between 9 and 4 are counted and the result is 4.
    On(1408, {9, 0, 0, 4});
    EXPECT_EQ(m_pList->m_ucStagedWords, 4);
    On(1432, {7, 8});
    const u32 v = W::Cell(Call().Vector(1, 2, 3));
    // One byte holds two counts: extras in the high four bits, vectors in the low four. Two extras
    // and three vectors, the null one in the middle included, make 0x23; staging a single extra
    // afterwards changes only the high part, to 0x13.
    On(1412, {v, 0, v});
    EXPECT_EQ(m_pList->m_ucStagedVectorExtras, 0x23) << "three vectors, the extras kept";
    On(1432, {7, 0});
    EXPECT_EQ(m_pList->m_ucStagedVectorExtras, 0x13);
}

TEST_F(WaitFunctions, AWaitFiresItsCountOfTimesThenGoes)
{
    Post(2, 0.0f, 1);
    Holds() = true;
    Frame();
    Frame();
    EXPECT_EQ(SeenCalls().size(), 1u) << "count 1 fires once";
    ASSERT_FALSE(SeenCalls().empty());
    EXPECT_EQ(SeenCalls()[0].m_aulCells[0], 42u) << "the condition's answer";
    EXPECT_EQ(AI_fn_lGetWaitCount(), 0);

    SeenCalls().clear();
    const s32 serial = Post(2, 0.0f, 0);
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(SeenCalls().size(), 3u) << "count 0 fires every frame";
    // Cancelling works by serial and answers whether a wait was removed. The condition still
    // holds, so the next frame would have fired a fourth time.
    EXPECT_TRUE(On(1430, {W::Int(serial)}, AI_C_ucKindBool).Bool());
    Frame();
    EXPECT_EQ(SeenCalls().size(), 3u);
    EXPECT_FALSE(On(1430, {W::Int(serial)}, AI_C_ucKindBool).Bool()) << "already removed";
}

TEST_F(WaitFunctions, AWaitThatNeverHoldsTimesOut)
{
    Post(2, 2.0f, 0);
    int frames = 0;
    // The bound of 100 ends the loop if the wait never goes. The checks below allow a frame either
    // way, because 0.1 has no exact float value and the sum may reach 2.0 early or late.
    while (AI_fn_lGetWaitCount() > 0 && frames < 100) {
        Frame();
        ++frames;
    }
    EXPECT_GE(frames, 19);
    EXPECT_LE(frames, 21);
    EXPECT_TRUE(SeenCalls().empty());
}

TEST_F(WaitFunctions, TheEntryAWaitRunsReadsItsParameters)
{
    On(1411, {W::Cell(Call().Vector(1, 2, 3)), W::Cell(Call().Vector(4, 5, 6))});
    // Posting moves the staged vectors into the wait and empties the staging, yet the entry still
    // reads (4, 5, 6) a frame later.
    const s32 serial = Post(1, 0.0f, 1);
    ASSERT_GE(serial, 0);
    EXPECT_EQ(m_pList->m_ucStagedVectorExtras, 0) << "a post clears the staging";
    Holds() = true;
    Frame();
    ASSERT_EQ(SeenCalls().size(), 1u);
    const std::vector<u32>& c = SeenCalls()[0].m_aulCells;
    EXPECT_EQ(c[0], u32(serial));
    EXPECT_EQ(c[1], W::Float(4.0f));
    EXPECT_EQ(c[2], W::Float(5.0f));
    EXPECT_EQ(c[3], W::Float(6.0f));
}

TEST_F(WaitFunctions, NegativeAndPastTheEndIndicesAnswerTheFailureValues)
{
    // Sections of different sizes are staged before the post: two ints and one each of floats,
    // words, vectors and extras. The counts asked for first in the table are these.
    On(1402, {1, 2, W::Int(-1), W::Int(-1)});
    On(1404, {W::Float(0.5f), W::Float(-1.0f)});
    On(1407, {9, 0});
    On(1410, {W::Cell(Call().Vector(1, 2, 3))});
    On(1432, {7, 0});
    Post(1, 0.0f, 1);
    m_pList->m_lCurrentIndex = 0;  // as while its entry runs
    // The current wait is set by hand, so parameters and answers can be read without running an
    // entry.
    m_pList->m_pstCurrent = &m_pList->m_astWaits[0];
    AI_fn_vAddResultInt(5);
    AI_fn_vAddResultFloat(1.5f);
    AI_fn_vAddResultObject(m_pObject);
    // A bad index answers by type: -1 for ints, -1.0 for floats, and 0 for words and objects. With
    // two ints staged, index 1 answers 2 and index 2 is already past the end.
    const std::vector<CallCase> cases{
        {1433, AI_C_ucKindByte, {}, 2},  {1434, AI_C_ucKindByte, {}, 1},   {1436, AI_C_ucKindByte, {}, 1},
        {1435, AI_C_ucKindByte, {}, 1},  {1437, AI_C_ucKindByte, {}, 1},   {1415, AI_C_ucKindWord, {}, kKind},
        {1416, AI_C_ucKindWord, {1}, 2}, {1416, AI_C_ucKindWord, {2}, W::Int(-1)},
        {1416, AI_C_ucKindWord, {W::Int(-1)}, W::Int(-1)},
        {1417, AI_C_ucKindFloat, {0}, W::Float(0.5f)}, {1417, AI_C_ucKindFloat, {W::Int(-1)}, W::Float(-1.0f)},
        {1419, AI_C_ucKindWord, {0}, 9}, {1419, AI_C_ucKindWord, {W::Int(-2)}, 0},
        {1438, AI_C_ucKindWord, {0}, 7}, {1438, AI_C_ucKindWord, {W::Int(-1)}, 0},
        {1420, AI_C_ucKindByte, {}, 1},  {1421, AI_C_ucKindByte, {}, 1},   {1423, AI_C_ucKindByte, {}, 1},
        {1424, AI_C_ucKindWord, {0}, 5}, {1424, AI_C_ucKindWord, {W::Int(-1)}, W::Int(-1)},
        {1425, AI_C_ucKindFloat, {0}, W::Float(1.5f)}, {1425, AI_C_ucKindFloat, {W::Int(-1)}, W::Float(-1.0f)},
        {1427, AI_C_ucKindWord, {0}, W::Object(m_pObject)}, {1427, AI_C_ucKindWord, {W::Int(-1)}, 0},
        {1428, AI_C_ucKindWord, {W::Int(-1)}, 0},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(On(c.uwId, c.aulCells, c.ucKind).Word(), c.ulExpected) << c.uwId;
    for (const u16 id : {1418, 1426}) {
        const MTH_st_Vector3 v = On(id, {W::Int(-1)}, AI_C_ucKindVector).Vector();
        EXPECT_EQ(v.x + v.y + v.z, 0.0f) << id;
    }
    EXPECT_EQ(On(1418, {0}, AI_C_ucKindVector).Vector().z, 3.0f);
}

TEST_F(WaitFunctions, AMaterialAnswerIsTakenOnce)
{
    // The test owns this block and the list only stores its address; its first 16 bits are the
    // reference count.
    u16* puwMaterial = static_cast<u16*>(ENG_fn_pAlignedAlloc16(16));
    *puwMaterial = 2;  // the owner's reference and the list's
    AI_fn_vAddResultCounter(puwMaterial);
    EXPECT_EQ(On(1439, {}, AI_C_ucKindByte).Word(), 1u);
    // Taking the answer drops the list's reference, 2 to 1, and empties the place, so a second
    // take finds null and leaves the count at 1.
    EXPECT_EQ(On(1428, {0}).Word(), W::Cell(puwMaterial));
    EXPECT_EQ(*puwMaterial, 1);
    EXPECT_EQ(On(1428, {0}).Word(), 0u) << "taken already";
    EXPECT_EQ(*puwMaterial, 1) << "nobody's reference dropped";
    ENG_fn_vAlignedFree16(puwMaterial);
}

TEST_F(WaitFunctions, TheFiveHundredThirteenthWaitIsRefused)
{
    // A count of 0 and no time limit keep each wait in the list, so the loop fills it exactly.
    for (u32 i = 0; i < AI_C_ulMaxWaits; ++i)
        ASSERT_GE(Post(2, 0.0f, 0), 0) << i;
    // Staged after the list is full, so the refused post below can be seen to leave these two ints
    // for another try.
    On(1401, {3, 4});
    EXPECT_EQ(Post(2, 0.0f, 0), -1);
    EXPECT_EQ(m_pList->m_ucStagedInts, 2) << "the staging is kept";
    // 1431 removes all waits at once, so none is left for the next test.
    On(1431);
    EXPECT_EQ(AI_fn_lGetWaitCount(), 0);
}

}  // namespace
}  // namespace kova_test
