// Sequences: play, jump, move and advance, the walk over the events, the key
// dispatch, targets, and the evaluator pool's limit.
#include "tests/engine/world/timeline_fixture.h"

#include <cmath>

namespace kova_test {
namespace {

using namespace KovaTools;

// Moves a sequence's position and compares the key calls this produces with an expected log. Start
// turns a described timeline into a sequence, and play, jump, move and advance then act on it. In
// the log, E, I, L, C and X stand for entering, staying inside, leaving, crossing and releasing
// state, followed by the key's tag and a code: 0 forwards, 1 backwards, 2 for a jump, 3 for
// standing still. The log grows until Calls() is cleared, so later expectations in a test often
// repeat earlier entries.
Timeline OneTrack(std::vector<TimelineKey> keys, float duration = 1.0f)
{
    Timeline t;
    t.duration = duration;
    t.tracks.push_back(Track({Container(kPlainContainer, std::move(keys))}));
    return t;
}

using Sequence = TimelineTest;

TEST_F(Sequence, AdvancingForwardsPastTheEndClampsStopsAndLeavesTheLastKey)
{
    GAO_st_GameObject* owner = GAO_fn_pstNewGameObject();
    // Key times are fractions of the course, while advance takes seconds: on this 2-second
    // timeline the key covers the second half.
    SEQ_st_Sequence* s = Start(OneTrack({Key(kStatelessKey, 0.5f, 1.0f, 1)}, 2.0f), owner);
    // The value passed in comes back in the low bits, and bits 8 and 9 tell the state: 0x100
    // stopped, 0x200 playing forwards, 0x300 playing backwards, and neither bit once ended.
    EXPECT_EQ(SEQ_fn_ulSequenceStateWord(s, 0x12), 0x112u);

    SEQ_fn_vPlayTimeline(0, s);
    EXPECT_TRUE(s->m_bPlaying);
    EXPECT_EQ(SEQ_fn_ulSequenceStateWord(s, 0), 0x200u);
    EXPECT_EQ(Ops(), "");
    SEQ_fn_vAdvanceTimeline(1.2f, s);  // 2-second timeline: to 0.6
    EXPECT_NEAR(s->m_fPosition, 0.6f, 1e-5f);
    SEQ_fn_vAdvanceTimeline(0.6f, s);  // 0.9: no event on the way
    // Keys are reached through the start and end events lying on the stretch moved. From 0.6 to
    // 0.9 there is none, so the key gets no call although the position is inside it.
    EXPECT_EQ(Ops(), "E1:0 ");
    SEQ_fn_vAdvanceTimeline(1.0f, s);
    // 0.9 plus 1.0 / 2 would be 1.4. The resting position lies beyond 1.0 because a key's end
    // belongs to its range: at exactly 1.0 this key would still be inside and not left.
    EXPECT_EQ(s->m_fPosition, SEQ_C_fAfterEnd);
    EXPECT_FALSE(s->m_bPlaying);
    EXPECT_TRUE(s->m_bEnded);
    EXPECT_EQ(SEQ_fn_ulSequenceStateWord(s, 0), 0u);
    EXPECT_EQ(Ops(), "E1:0 L1:0 ");
    EXPECT_EQ(Calls().back().m_pstTarget, owner);

    // Stopped, it stays where it is; play clears the ended flag.
    SEQ_fn_vAdvanceTimeline(1.0f, s);
    EXPECT_EQ(s->m_fPosition, SEQ_C_fAfterEnd);
    EXPECT_EQ(Ops(), "E1:0 L1:0 ");
    SEQ_fn_vPlayTimeline(1, s);
    EXPECT_FALSE(s->m_bEnded);
    EXPECT_EQ(SEQ_fn_ulSequenceStateWord(s, 0), 0x300u);
}

TEST_F(Sequence, AdvancingBackwardsStopsJustBeforeTheStart)
{
    SEQ_st_Sequence* s = Start(OneTrack({Key(kStatelessKey, 0.0f, 0.2f, 1)}), GAO_fn_pstNewGameObject());
    SEQ_fn_vJumpTimelineTo(0.1f, s);
    SEQ_fn_vPlayTimeline(1, s);
    SEQ_fn_vAdvanceTimeline(0.5f, s);
    // 0.1 minus 0.5 runs past the start. The key begins at 0.0, start included, so the position
    // has to rest before 0 for the key to be left.
    EXPECT_EQ(s->m_fPosition, SEQ_C_fBeforeStart);
    EXPECT_FALSE(s->m_bPlaying);
    EXPECT_TRUE(s->m_bEnded);
    EXPECT_EQ(Ops(), "E1:2 L1:1 ");
}

TEST_F(Sequence, JumpOverAKeyCallsCrossedWithTheJumpCode)
{
    SEQ_st_Sequence* s = Start(OneTrack({Key(kStatelessKey, 0.2f, 0.3f, 1)}), GAO_fn_pstNewGameObject());
    SEQ_fn_vJumpTimelineTo(0.5f, s);
    EXPECT_EQ(s->m_fPosition, 0.5f);
    EXPECT_EQ(Ops(), "C1:2 ");
    // From 0.5 back to 0.0 the whole key is passed again, this time as a plain backward move,
    // hence code 1.
    SEQ_fn_vMoveTimelineTo(0.0f, s);
    EXPECT_EQ(Ops(), "C1:2 C1:1 ");
}

TEST_F(Sequence, JumpAndMoveClampToTheCourseAndIgnoreNotANumber)
{
    SEQ_st_Sequence* s = Start(OneTrack({Key(kStatelessKey, 0.2f, 0.3f, 1)}), GAO_fn_pstNewGameObject());
    SEQ_fn_vJumpTimelineTo(5.0f, s);
    EXPECT_EQ(s->m_fPosition, SEQ_C_fAfterEnd);
    SEQ_fn_vMoveTimelineTo(-3.0f, s);
    EXPECT_EQ(s->m_fPosition, SEQ_C_fBeforeStart);
    // Not-a-number compares false with both limits, so limiting by comparison alone would let it
    // through; the position has to stay as it was.
    SEQ_fn_vMoveTimelineTo(std::nanf(""), s);
    EXPECT_EQ(s->m_fPosition, SEQ_C_fBeforeStart);
    EXPECT_EQ(Ops(), "C1:2 C1:1 ");
}

TEST_F(Sequence, EvaluationToTheSamePositionTouchesNoKey)
{
    SEQ_st_Sequence* s = Start(OneTrack({Key(kStatelessKey, 0.2f, 0.4f, 1)}), GAO_fn_pstNewGameObject());
    SEQ_fn_vMoveTimelineTo(0.25f, s);
    SEQ_fn_vMoveTimelineTo(0.25f, s);
    SEQ_fn_vJumpTimelineTo(0.25f, s);
    SEQ_fn_vPlayTimeline(0, s);
    // The one entry is from the first move. Repeating the position by move or jump, or starting to
    // play there, reaches no key.
    EXPECT_EQ(Ops(), "E1:0 ");
}

TEST_F(Sequence, WalkFindsEveryKeyBetweenPositionsInBothDirections)
{
    // Keys A [0.2, 0.4], B [0.2, 0.2], C [0.4, 0.6]: events share times.
    SEQ_st_Sequence* s = Start(OneTrack({Key(kStatelessKey, 0.2f, 0.4f, 1), Key(kStatelessKey, 0.2f, 0.2f, 2),
                                         Key(kStatelessKey, 0.4f, 0.6f, 3)}),
                               GAO_fn_pstNewGameObject());
    struct Step {
        float to;
        const char* ops;
    };
    // The position carries over from row to row. From 0.4 back to 0.1, C and A are left and B, a
    // key of no length at 0.2, is crossed; from 0.1 to 0.5, A and B are crossed and C is entered.
    const Step steps[] = {
        {0.2f, "E1:0 E2:0 "},
        {0.3f, "I1:0 L2:0 "},  // the events at 0.2 lie at the start of the move
        {0.4f, "I1:0 E3:0 "},
        {0.1f, "L3:1 L1:1 C2:1 "},
        {0.5f, "C1:0 C2:0 E3:0 "},
    };
    for (const Step& step : steps) {
        Calls().clear();
        SEQ_fn_vMoveTimelineTo(step.to, s);
        EXPECT_EQ(Ops(), step.ops) << "to " << step.to;
    }
    // Active bits follow the keys whose range holds the position.
    EXPECT_FALSE(SEQ_fn_bTestBit(&s->m_stActive, 0));
    EXPECT_FALSE(SEQ_fn_bTestBit(&s->m_stActive, 1));
    // Bits are numbered by the key's place in the timeline. At 0.5 only C, with range 0.4 to 0.6,
    // holds the position.
    EXPECT_TRUE(SEQ_fn_bTestBit(&s->m_stActive, 2));
}

// One movement over a fixed key. The mask is the key's trigger mask, and an empty ops string means
// that no operation may be called.
struct DispatchCase {
    float from, to;
    bool jump;
    u16 mask;
    const char* ops;
};

TEST_F(Sequence, DispatchCallsTheOperationTheMovementAndMaskAllow)
{
    // Key range [0.2, 0.4], ends included.
    const DispatchCase cases[] = {
        {0.1f, 0.3f, false, 0xFFFF, "E7:0 "},  {0.3f, 0.35f, false, 0xFFFF, "I7:0 "},
        {0.3f, 0.5f, false, 0xFFFF, "L7:0 "},  {0.1f, 0.5f, false, 0xFFFF, "C7:0 "},
        {0.5f, 0.1f, false, 0xFFFF, "C7:1 "},  {0.1f, 0.5f, true, 0xFFFF, "C7:2 "},
        {0.3f, 0.3f, false, 0xFFFF, "I7:3 "},  {0.1f, 0.2f, false, 0xFFFF, "E7:0 "},
        {0.4f, 0.5f, false, 0xFFFF, "L7:0 "},  {0.1f, 0.15f, false, 0xFFFF, ""},
        {0.5f, 0.6f, false, 0xFFFF, ""},       {0.1f, 0.3f, false, 0xFFFE, ""},
        {0.1f, 0.3f, false, 0x0001, "E7:0 "},  {0.1f, 0.3f, true, 0x000F, ""},
        {0.5f, 0.1f, false, 0x0080, "C7:1 "},  {0.3f, 0.1f, true, 0x0400, "L7:2 "},
        {0.1f, 0.5f, false, 0x0000, ""},
    };
    // The key is dispatched directly, without a sequence, so the walk over events plays no part in
    // the result.
    PlainKey key;
    key.m_ulTag = 7;
    key.m_fStart = 0.2f;
    key.m_fEnd = 0.4f;
    for (const DispatchCase& c : cases) {
        Calls().clear();
        // The mask has a bit for an operation together with its code. Bit 0 admits entering
        // forwards, bit 7 crossing backwards and bit 10 leaving by a jump, so 0x000F does not
        // admit entering by a jump although it contains bit 0.
        key.m_uwTriggerMask = c.mask;
        SEQ_st_Evaluator e{};
        e.m_fFrom = c.from;
        e.m_fTo = c.to;
        e.m_bJump = c.jump;
        SEQ_fn_vDispatchKey(&key, &e);
        EXPECT_EQ(Ops(), c.ops) << c.from << " -> " << c.to << (c.jump ? " jump" : "") << " mask " << c.mask;
    }
}

TEST_F(Sequence, TracksPlayOnTheirTargets)
{
    GAO_st_GameObject* owner = GAO_fn_pstNewGameObject();
    GAO_st_GameObject* named = GAO_fn_pstNewGameObject();
    SEQ_fn_lSetNamedObject(7, named);
    Timeline t;
    t.tracks.push_back(Track({Container(kPlainContainer, {Key(kStatelessKey, 0.2f, 0.3f, 1)})}));
    TimelineTrack known = Track({Container(kPlainContainer, {Key(kStatelessKey, 0.2f, 0.3f, 2)})});
    known.target = TimelineTarget::Name;
    known.targetName = 7;
    TimelineTrack unknown = known;
    // Name 8 is never registered, so this track finds no target.
    unknown.targetName = 8;
    unknown.containers[0].keys[0] = Key(kStatelessKey, 0.2f, 0.3f, 3);
    t.tracks.push_back(known);
    t.tracks.push_back(unknown);
    t.tracks.push_back(Track({Container(kPlainContainer, {Key(kStatelessKey, 0.2f, 0.3f, 4)}, SEQ_C_ulContainerDisabled)}));
    SEQ_st_Sequence* s = Start(t, owner);

    SEQ_fn_vJumpTimelineTo(0.5f, s);
    // Keys 3 and 4 are missing: one has no target, the other sits in a disabled container.
    ASSERT_EQ(Ops(), "C1:2 C2:2 ");
    EXPECT_EQ(Calls()[0].m_pstTarget, owner);
    EXPECT_EQ(Calls()[1].m_pstTarget, named);

    // An owner being deleted is dropped, and so are its keys.
    Calls().clear();
    owner->m_ucActivityFlags |= SEQ_C_ucActivityDeleted;
    SEQ_fn_vJumpTimelineTo(0.0f, s);
    // The jump itself notices the deletion mark and clears the owner. The named track does not
    // depend on the owner and still gets its call.
    EXPECT_EQ(s->m_pstOwner, nullptr);
    EXPECT_EQ(Ops(), "C2:2 ");
}

TEST_F(Sequence, WithFifteenEvaluatorsTakenNothingMoves)
{
    SEQ_st_Sequence* s = Start(OneTrack({Key(kStatelessKey, 0.2f, 0.3f, 1)}), GAO_fn_pstNewGameObject());
    std::vector<SEQ_st_Evaluator*> taken;
    // Empties the pool; moving, jumping and advancing each need an evaluator.
    while (SEQ_st_Evaluator* e = SEQ_fn_pstTakeEvaluator())
        taken.push_back(e);
    EXPECT_EQ(taken.size(), 15u);

    SEQ_fn_vMoveTimelineTo(0.5f, s);
    SEQ_fn_vJumpTimelineTo(0.5f, s);
    EXPECT_EQ(s->m_fPosition, SEQ_C_fBeforeStart);
    SEQ_fn_vPlayTimeline(0, s);
    // Playing is recorded even without an evaluator. The advance that follows neither moves nor
    // ends the sequence, so it can be tried again later.
    EXPECT_TRUE(s->m_bPlaying);
    SEQ_fn_vAdvanceTimeline(5.0f, s);
    EXPECT_EQ(s->m_fPosition, SEQ_C_fBeforeStart);
    EXPECT_TRUE(s->m_bPlaying);
    EXPECT_FALSE(s->m_bEnded);
    EXPECT_EQ(Ops(), "");

    SEQ_fn_vReturnEvaluator(taken.back());
    taken.pop_back();
    // One returned evaluator is enough. Five seconds on a 1-second timeline go from before the
    // start to past the end, which crosses the key.
    SEQ_fn_vAdvanceTimeline(5.0f, s);
    EXPECT_EQ(s->m_fPosition, SEQ_C_fAfterEnd);
    EXPECT_TRUE(s->m_bEnded);
    EXPECT_EQ(Ops(), "C1:0 ");
    for (SEQ_st_Evaluator* e : taken)
        SEQ_fn_vReturnEvaluator(e);
    EXPECT_EQ(SEQ_fn_ulFreeEvaluatorCount(), 15u);
}

TEST_F(Sequence, FreeingReleasesEveryKeyStateAndTheTimeline)
{
    SEQ_st_Timeline* tl = ReadTimeline(OneTrack({Key(kRecordingKey, 0.2f, 0.3f, 1), Key(kRecordingKey, 0.5f, 0.6f, 2)}));
    ASSERT_NE(tl, nullptr);
    SEQ_st_Sequence s;
    // One reference is for the sequence, which gives it up when freed, and one is for the test, so
    // the timeline can still be looked at afterwards.
    SEQ_fn_bHoldTimeline(tl);
    SEQ_fn_bHoldTimeline(tl);
    SEQ_fn_vInitSequence(&s, nullptr, tl);
    SEQ_fn_vFreeSequence(&s);
    // The sequence never moved, yet both keys are asked to release their state: that does not
    // depend on a key having been entered.
    EXPECT_EQ(Ops(), "X1:0 X2:0 ");
    EXPECT_EQ(tl->m_uwRefCount, 1);
    EXPECT_EQ(s.m_pstTimeline, nullptr);
    SEQ_fn_vReleaseTimeline(tl);
}

}  // namespace
}  // namespace kova_test
