// The container and key types the sequence manager drives: the nested
// timeline key (entered, inside, left and passed over, with and without
// length, both directions), the event key and the value container.
#include <cstdio>

#include "engine/world/gao_object.h"
#include "engine/world/seq_module.h"
#include "engine/world/seq_sequence.h"
#include "engine/world/seq_timeline_types.h"
#include "tests/common/error_log.h"
#include "tests/engine/world/seqmgr_fixture.h"

namespace kova_test {
namespace {

using namespace KovaTools;

class TimelineTypes : public SequenceManagerTest {
protected:
    void SetUp() override
    {
        SequenceManagerTest::SetUp();
        // The engine's types replace the test types of those numbers; the
        // recording key takes type 0 back.
        SEQ_fn_vRegisterTimelineTypes();
        SEQ_fn_bRegisterKeyType(kRecordingKey, &g_oStateKeyType);
    }

    static TimelineContainer Plain(std::vector<TimelineKey> keys)
    {
        TimelineContainer c = Container(SEQ_C_ucPlainContainerType, std::move(keys));
        c.fields = ByteWriter().U32(0).Take();
        return c;
    }
    static TimelineKey Nested(float start, float end, u32 flags = 0)
    {
        TimelineKey k;
        k.type = SEQ_C_ucNestedTimelineKeyType;
        k.start = start;
        k.end = end;
        k.fields = ByteWriter().U32(0).U32(flags).Take();
        k.references.push_back(0);  // the timeline: given by the test
        return k;
    }
    // A timeline of one container on the owner, counted by the test.
    SEQ_st_Timeline* HeldOf(TimelineContainer container, float duration = 1.0f)
    {
        Timeline t;
        t.duration = duration;
        t.tracks.push_back(Track({std::move(container)}));
        SEQ_st_Timeline* p = ReadTimeline(t);
        EXPECT_NE(p, nullptr);
        SEQ_fn_bHoldTimeline(p);
        m_Held.push_back(p);
        return p;
    }
    // A parent whose one nested key plays the child; the child records its
    // key tag 1 over [childStart, childEnd].
    SEQ_st_Timeline* Parent(TimelineKey nested, float childStart, float childEnd)
    {
        SEQ_st_Timeline* child = HeldOf(Plain({Key(kRecordingKey, childStart, childEnd, 1)}));
        SEQ_st_Timeline* parent = HeldOf(Plain({std::move(nested)}));
        auto* key = static_cast<SEQ_st_NestedTimelineKey*>(SEQ_fn_pstKeyEntries(parent)[0].m_pstKey);
        SEQ_fn_bHoldTimeline(child);  // the key's, released with it
        key->m_pstTimeline = child;
        return parent;
    }
};

TEST_F(TimelineTypes, NestedKeyWithLengthFollowsTheParentThroughItsRange)
{
    GAO_st_GameObject* owner = GAO_fn_pstNewGameObject();
    const s32 h = SEQ_fn_lAddSequence(Parent(Nested(0.2f, 0.6f), 0.3f, 0.4f), owner);
    SEQ_st_Sequence* parent = SEQ_fn_pstGetSequence(h);

    SEQ_fn_vMoveTimelineTo(0.2f, parent);  // enter: the child starts at 0
    ASSERT_EQ(SEQ_fn_ulGetSequenceCount(), 2u);
    SEQ_st_Sequence* child = SEQ_fn_pstGetSequence(h + 1);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->m_pstOwner, owner);
    EXPECT_NEAR(child->m_fPosition, 0.0f, 1e-6f);
    EXPECT_EQ(Ops(), "");

    // Inside (the move starts on the key's start event): the child goes to
    // the mapped 0.75, over its key.
    SEQ_fn_vMoveTimelineTo(0.5f, parent);
    EXPECT_NEAR(child->m_fPosition, 0.75f, 1e-5f);
    EXPECT_EQ(Ops(), "C1:0 ");

    SEQ_fn_vMoveTimelineTo(0.9f, parent);  // leave: the child goes
    EXPECT_EQ(SEQ_fn_pstGetSequence(h + 1), nullptr);
    EXPECT_EQ(SEQ_fn_ulGetSequenceCount(), 1u);
    EXPECT_EQ(Ops(), "C1:0 X1:0 ");
}

TEST_F(TimelineTypes, NestedKeyEnteredBackwardsStartsTheChildFromItsEnd)
{
    const s32 h = SEQ_fn_lAddSequence(Parent(Nested(0.2f, 0.6f), 0.6f, 0.7f), GAO_fn_pstNewGameObject());
    SEQ_st_Sequence* parent = SEQ_fn_pstGetSequence(h);
    SEQ_fn_vJumpTimelineTo(0.9f, parent);  // passed over by a jump: nothing
    EXPECT_EQ(SEQ_fn_ulGetSequenceCount(), 1u);
    SEQ_fn_vMoveTimelineTo(0.4f, parent);
    SEQ_st_Sequence* child = SEQ_fn_pstGetSequence(h + 1);
    ASSERT_NE(child, nullptr);
    EXPECT_NEAR(child->m_fPosition, 0.5f, 1e-5f);
    // Jumped to its end first, then moved down to 0.5 over [0.6, 0.7].
    EXPECT_EQ(Ops(), "C1:2 C1:1 ");
}

TEST_F(TimelineTypes, NestedKeyPassedOverRunsTheChildThroughAndRemovesIt)
{
    const s32 h = SEQ_fn_lAddSequence(Parent(Nested(0.2f, 0.6f), 0.3f, 0.4f), GAO_fn_pstNewGameObject());
    SEQ_st_Sequence* parent = SEQ_fn_pstGetSequence(h);
    SEQ_fn_vMoveTimelineTo(0.9f, parent);
    EXPECT_EQ(Ops(), "C1:0 X1:0 ");  // moved to its end, then freed
    Calls().clear();
    SEQ_fn_vMoveTimelineTo(0.1f, parent);
    EXPECT_EQ(Ops(), "C1:2 C1:1 X1:0 ");  // backwards: jumped to its end, moved to its start
    EXPECT_EQ(SEQ_fn_ulGetSequenceCount(), 1u);
}

TEST_F(TimelineTypes, ZeroLengthNestedKeyPlaysAChildThatRemovesItselfWhenDone)
{
    struct Case {
        u32 flags;
        float parentDuration;
        float advance;      // one pass
        bool goneAfterIt;
    };
    // The child's own duration is 1 s; with the same-pace flag it takes the
    // parent's 4 s.
    for (const Case c : {Case{0, 4.0f, 1.5f, true}, Case{SEQ_C_ulNestedSamePace, 4.0f, 1.5f, false},
                         Case{SEQ_C_ulNestedBackwards, 4.0f, 0.1f, true}}) {
        SEQ_st_Timeline* child = HeldOf(Plain({Key(kRecordingKey, 0.3f, 0.4f, 1)}));
        SEQ_st_Timeline* parent = HeldOf(Plain({Nested(0.3f, 0.3f, c.flags)}), c.parentDuration);
        auto* key = static_cast<SEQ_st_NestedTimelineKey*>(SEQ_fn_pstKeyEntries(parent)[0].m_pstKey);
        SEQ_fn_bHoldTimeline(child);
        key->m_pstTimeline = child;

        const s32 h = SEQ_fn_lAddSequence(parent, GAO_fn_pstNewGameObject());
        SEQ_fn_vMoveTimelineTo(0.5f, SEQ_fn_pstGetSequence(h));  // passed over
        SEQ_st_Sequence* started = SEQ_fn_pstGetSequence(h + 1);
        ASSERT_NE(started, nullptr) << c.flags;
        EXPECT_TRUE(started->m_bPlaying);
        EXPECT_EQ(started->m_ucDirection, (c.flags & SEQ_C_ulNestedBackwards) ? 1 : 0);
        SEQ_fn_vAdvanceSequences(c.advance);
        EXPECT_EQ(SEQ_fn_pstGetSequence(h + 1) == nullptr, c.goneAfterIt) << c.flags;
        SEQ_fn_vReinit();
    }
}

// A timeline whose nested key plays it again, itself or through another,
// would nest as deep as evaluators last (wider at each level where more
// keys do so) and start itself anew on every pass of a zero-length key:
// the key starts nothing. Counted: the sequences there are and the entries
// of a key of the outer timeline, which every nested copy would record too.
TEST_F(TimelineTypes, NestedKeysComingBackToTheirOwnTimelineStartNothing)
{
    struct Case {
        const char* name;
        float start, end;  // the nested key's range
        bool viaAnother;   // through a second timeline that nests the first
    };
    for (const Case c : {Case{"itself", 0.2f, 0.6f, false}, Case{"itself at one point", 0.3f, 0.3f, false},
                         Case{"through another", 0.2f, 0.6f, true}}) {
        SEQ_st_Timeline* outer = HeldOf(Plain({Nested(c.start, c.end), Key(kRecordingKey, 0.0f, 1.0f, 1)}));
        SEQ_st_Timeline* other = c.viaAnother ? HeldOf(Plain({Nested(0.0f, 1.0f)})) : nullptr;
        auto* key = static_cast<SEQ_st_NestedTimelineKey*>(SEQ_fn_pstKeyEntries(outer)[0].m_pstKey);
        // The link back to the outer timeline is not counted (a timeline
        // holding itself would never go); it is cut before the timelines go.
        SEQ_st_NestedTimelineKey* back = key;
        if (other) {
            SEQ_fn_bHoldTimeline(other);  // the key's, released with it
            key->m_pstTimeline = other;
            back = static_cast<SEQ_st_NestedTimelineKey*>(SEQ_fn_pstKeyEntries(other)[0].m_pstKey);
        }
        back->m_pstTimeline = outer;

        SEQ_st_Sequence* s = SEQ_fn_pstGetSequence(SEQ_fn_lAddSequence(outer, GAO_fn_pstNewGameObject()));
        ASSERT_NE(s, nullptr) << c.name;
        SEQ_fn_vMoveTimelineTo(0.5f, s);
        EXPECT_EQ(SEQ_fn_ulGetSequenceCount(), 1u) << c.name;
        SEQ_fn_vAdvanceSequences(0.5f);
        SEQ_fn_vAdvanceSequences(0.5f);
        EXPECT_EQ(SEQ_fn_ulGetSequenceCount(), 1u) << c.name;
        EXPECT_EQ(Ops(), "E1:0 ") << c.name;

        SEQ_fn_vReinit();
        back->m_pstTimeline = nullptr;
        Calls().clear();
    }
}

// Timelines that nest the next one several ways at each level, never coming
// back: the evaluators bound how deep the nesting goes, and the work one
// step's nested starts may do bounds how wide. A small tree plays whole in
// one step over it; a wide one starts no more than that work allows, with
// one line, where it would start every one of its 4^8 leaves.
TEST_F(TimelineTypes, TheNestedStartsOfOneStepAreBoundedByTheirWork)
{
    struct Case {
        const char* name;
        u32 ways, levels;
        bool whole;  // every leaf plays
    };
    for (const Case c : {Case{"two ways, three levels", 2, 3, true}, Case{"four ways, eight levels", 4, 8, false}}) {
        SEQ_st_Timeline* below = HeldOf(Plain({Key(kRecordingKey, 0.2f, 0.8f, 1)}));
        u64 leaves = 1;
        for (u32 l = 0; l < c.levels; ++l) {
            SEQ_st_Timeline* t = HeldOf(Plain(std::vector<TimelineKey>(c.ways, Nested(0.1f, 0.9f))));
            for (u32 k = 0; k < c.ways; ++k) {
                SEQ_fn_bHoldTimeline(below);  // the key's, released with it
                static_cast<SEQ_st_NestedTimelineKey*>(SEQ_fn_pstKeyEntries(t)[k].m_pstKey)->m_pstTimeline = below;
            }
            below = t;
            leaves *= c.ways;
        }
        ErrorLog log(Trov::LogWarning);
        SEQ_st_Sequence* s = SEQ_fn_pstGetSequence(SEQ_fn_lAddSequence(below, GAO_fn_pstNewGameObject()));
        ASSERT_NE(s, nullptr) << c.name;
        SEQ_fn_vMoveTimelineTo(1.1f, s);
        size_t played = 0;  // leaves passed over
        for (const KeyCall& k : Calls())
            played += k.m_cOp == 'C';
        std::printf("%s: %zu of %llu leaves played\n", c.name, played, static_cast<unsigned long long>(leaves));
        if (c.whole) {
            EXPECT_EQ(played, leaves) << c.name;
            EXPECT_EQ(log.Count("nested keys start more than"), 0u) << c.name;
        } else {
            EXPECT_GT(played, 0u) << c.name;
            EXPECT_LT(played, SEQ_C_ulNestedStartWork) << c.name;
            EXPECT_EQ(log.Count("nested keys start more than"), 1u) << c.name;
        }
        SEQ_fn_vReinit();
        Calls().clear();
    }
}

TEST_F(TimelineTypes, RemovingTheParentRemovesTheChildItPlays)
{
    const s32 h = SEQ_fn_lAddSequence(Parent(Nested(0.2f, 0.6f), 0.3f, 0.4f), GAO_fn_pstNewGameObject());
    SEQ_fn_vMoveTimelineTo(0.3f, SEQ_fn_pstGetSequence(h));
    ASSERT_EQ(SEQ_fn_ulGetSequenceCount(), 2u);
    SEQ_fn_vRemoveSequence(h);
    EXPECT_EQ(SEQ_fn_ulGetSequenceCount(), 0u);
}

TEST_F(TimelineTypes, EventKeySetsItsContainerValueInTheOwnersModule)
{
    TimelineContainer c = Container(SEQ_C_ucValueContainerType, {});
    c.fields = ByteWriter().U32(0).U8(5).Take();
    TimelineKey k;
    k.type = SEQ_C_ucEventKeyType;
    k.start = 0.2f;
    k.end = 0.4f;
    k.fields = ByteWriter().U32(0).Take();
    c.keys.push_back(k);
    SEQ_st_Timeline* t = HeldOf(c);
    ASSERT_EQ(static_cast<SEQ_st_ValueContainer*>(SEQ_fn_pstContainerEntries(t)[0].m_pstContainer)->m_ucValue, 5);

    GAO_st_GameObject* owner = GAO_fn_pstNewGameObject();
    SEQ_st_Sequence* s = SEQ_fn_pstGetSequence(SEQ_fn_lAddSequence(t, owner));
    SEQ_fn_vMoveTimelineTo(0.1f, s);
    EXPECT_TRUE(owner->m_pstExtended == nullptr || owner->m_pstExtended->m_pstSequence == nullptr);
    SEQ_fn_vMoveTimelineTo(0.3f, s);  // entered: the module is made
    ASSERT_NE(owner->m_pstExtended, nullptr);
    SEQ_st_Module* pModule = owner->m_pstExtended->m_pstSequence;
    ASSERT_NE(pModule, nullptr);
    EXPECT_EQ(pModule->m_ulMask, 1u << 5);
    EXPECT_NE(owner->m_ulIdentityFlags & GAO_C_ulSequence, 0u);
}

}  // namespace
}  // namespace kova_test
