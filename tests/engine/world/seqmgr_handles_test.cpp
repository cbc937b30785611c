// Sequence manager: adding, looking up and removing sequences by handle, and
// the list of loaded timelines.
#include "engine/foundation/eng_array.h"
#include "engine/world/seq_module.h"
#include "tests/engine/world/seqmgr_fixture.h"

#include <functional>

namespace kova_test {
namespace {

using SequenceHandles = SequenceManagerTest;

TEST_F(SequenceHandles, NullTimelineOrOwnerGivesMinusOneAndChangesNothing)
{
    SEQ_st_Timeline* t = Held({Key(kStatelessKey, 0.2f, 0.3f, 1)});
    GAO_st_GameObject* owner = GAO_fn_pstNewGameObject();
    EXPECT_EQ(SEQ_fn_lAddSequence(nullptr, owner), -1);
    EXPECT_EQ(SEQ_fn_lAddSequence(t, nullptr), -1);
    EXPECT_EQ(SEQ_fn_ulGetSequenceCount(), 0u);
    EXPECT_EQ(t->m_uwRefCount, 1);
    // The counter did not move either.
    EXPECT_EQ(SEQ_fn_lAddSequence(t, owner), 0);
}

TEST_F(SequenceHandles, HandlesCountUpAndAreNotReused)
{
    SEQ_st_Timeline* t = Held({Key(kStatelessKey, 0.2f, 0.3f, 1)});
    GAO_st_GameObject* owner = GAO_fn_pstNewGameObject();
    const s32 h0 = SEQ_fn_lAddSequence(t, owner);
    const s32 h1 = SEQ_fn_lAddSequence(t, owner);
    EXPECT_EQ(h1, h0 + 1);
    EXPECT_EQ(t->m_uwRefCount, 3);  // the test's and one per sequence

    SEQ_st_Sequence* s1 = SEQ_fn_pstGetSequence(h1);
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1->m_pstTimeline, t);
    EXPECT_EQ(s1->m_pstOwner, owner);
    EXPECT_EQ(SEQ_fn_lGetSequenceHandle(s1), h1);

    SEQ_fn_vRemoveSequence(h0);
    EXPECT_EQ(SEQ_fn_pstGetSequence(h0), nullptr);
    EXPECT_EQ(t->m_uwRefCount, 2);
    EXPECT_EQ(SEQ_fn_lAddSequence(t, owner), h1 + 1);
    // The moved item still answers to its handle.
    EXPECT_EQ(SEQ_fn_pstGetSequence(h1), s1);
    EXPECT_EQ(SEQ_fn_ulGetSequenceCount(), 2u);
}

TEST_F(SequenceHandles, UnknownHandlesAndInstancesAnswerNothing)
{
    SEQ_st_Timeline* t = Held({Key(kStatelessKey, 0.2f, 0.3f, 1)});
    const s32 h = SEQ_fn_lAddSequence(t, GAO_fn_pstNewGameObject());
    for (const s32 unknown : {-1, h + 1, 0x7FFFFFFF}) {
        SEQ_fn_vRemoveSequence(unknown);
        EXPECT_EQ(SEQ_fn_pstGetSequence(unknown), nullptr) << unknown;
        EXPECT_FALSE(SEQ_fn_bSetRemoveWhenFinished(unknown, true)) << unknown;
    }
    EXPECT_EQ(SEQ_fn_ulGetSequenceCount(), 1u);
    SEQ_st_Sequence stOther{};
    EXPECT_EQ(SEQ_fn_lGetSequenceHandle(&stOther), -1);
    EXPECT_EQ(SEQ_fn_lGetSequenceHandle(nullptr), -1);
}

TEST_F(SequenceHandles, NothingWorksWithoutAManager)
{
    SEQ_st_Timeline* t = Held({Key(kStatelessKey, 0.2f, 0.3f, 1)});
    SEQ_fn_lAddSequence(t, GAO_fn_pstNewGameObject());
    SEQ_fn_vDeleteSequenceManager();  // frees the sequence with it
    EXPECT_EQ(SEQ_fn_pstGetSequenceManager(), nullptr);
    EXPECT_EQ(t->m_uwRefCount, 1);
    EXPECT_EQ(SEQ_fn_lAddSequence(t, GAO_fn_pstNewGameObject()), -1);
    SEQ_fn_vListTimeline(t);
    EXPECT_EQ(t->m_uwListIndex, SEQ_C_uwNotListed);
    SEQ_fn_vAdvanceSequences(0.1f);
    SEQ_fn_vReinit();
}

TEST_F(SequenceHandles, TimelineListKeepsEachIndexAndFillsHolesWithTheLast)
{
    SEQ_st_Timeline* a = Held({Key(kStatelessKey, 0.2f, 0.3f, 1)});
    SEQ_st_Timeline* b = Held({Key(kStatelessKey, 0.2f, 0.3f, 2)});
    SEQ_st_Timeline* c = Held({Key(kStatelessKey, 0.2f, 0.3f, 3)});
    for (SEQ_st_Timeline* p : {a, b, c, b})  // listing twice changes nothing
        SEQ_fn_vListTimeline(p);
    EXPECT_EQ(a->m_uwListIndex, 0);
    EXPECT_EQ(b->m_uwListIndex, 1);
    EXPECT_EQ(c->m_uwListIndex, 2);
    EXPECT_EQ(SEQ_fn_pstGetSequenceManager()->m_stTimelines.m_ulCount, 3u);

    SEQ_fn_vUnlistTimeline(a);
    EXPECT_EQ(a->m_uwListIndex, SEQ_C_uwNotListed);
    EXPECT_EQ(c->m_uwListIndex, 0);
    EXPECT_EQ(b->m_uwListIndex, 1);
    SEQ_fn_vUnlistTimeline(a);  // not listed: nothing
    EXPECT_EQ(SEQ_fn_pstGetSequenceManager()->m_stTimelines.m_ulCount, 2u);

    // The last release of a timeline takes it off the list.
    SEQ_st_Timeline* d = Held({Key(kStatelessKey, 0.2f, 0.3f, 4)});
    m_Held.pop_back();
    SEQ_fn_vListTimeline(d);
    SEQ_fn_vReleaseTimeline(d);
    EXPECT_EQ(SEQ_fn_pstGetSequenceManager()->m_stTimelines.m_ulCount, 2u);

    // Deleting the manager leaves no timeline with an index into it.
    SEQ_fn_vDeleteSequenceManager();
    EXPECT_EQ(b->m_uwListIndex, SEQ_C_uwNotListed);
    EXPECT_EQ(c->m_uwListIndex, SEQ_C_uwNotListed);
}

TEST_F(SequenceHandles, ReinitRemovesAllRestartsHandlesAndResetsListedKeys)
{
    SEQ_st_Timeline* listed = Held({Key(kActionKey, 0.2f, 0.3f, 1), Key(kActionKey, 0.5f, 0.6f, 2)});
    SEQ_st_Timeline* unlisted = Held({Key(kActionKey, 0.2f, 0.3f, 3)});
    SEQ_fn_vListTimeline(listed);
    GAO_st_GameObject* owner = GAO_fn_pstNewGameObject();
    SEQ_fn_lAddSequence(listed, owner);
    SEQ_fn_lAddSequence(unlisted, owner);

    SEQ_fn_vResetTimelineKeys();
    EXPECT_EQ(Ops(), "Z1:0 Z2:0 ");
    EXPECT_EQ(SEQ_fn_ulGetSequenceCount(), 2u);

    Calls().clear();
    SEQ_fn_vReinit();
    EXPECT_EQ(Ops(), "Z1:0 Z2:0 ");
    EXPECT_EQ(SEQ_fn_ulGetSequenceCount(), 0u);
    EXPECT_EQ(SEQ_fn_pstGetSequenceManager()->m_stSequences.m_ulCapacity, 0u);
    EXPECT_EQ(listed->m_uwRefCount, 1);
    EXPECT_EQ(unlisted->m_uwRefCount, 1);
    EXPECT_EQ(SEQ_fn_lAddSequence(listed, owner), 0);
}

// A timeline whose count is full takes no further holder: no sequence is
// added for it and a copied module goes without it, the count staying where
// it was (never 0, which the next release would free under every other
// holder). With room the holder takes it and letting go gives it back.
TEST_F(SequenceHandles, ATimelineWhoseCountIsFullGetsNoFurtherHolder)
{
    GAO_st_GameObject* owner = GAO_fn_pstNewGameObject();
    struct Case {
        const char* what;
        u16 uwBefore;  // holders the case takes before the one tried
        std::function<bool(SEQ_st_Timeline*, std::function<void()>&)> take;
    };
    const Case cases[] = {
        {"a sequence", 0,
         [owner](SEQ_st_Timeline* t, std::function<void()>& letGo) {
             const s32 h = SEQ_fn_lAddSequence(t, owner);
             letGo = [h] {
                 if (h >= 0)
                     SEQ_fn_vRemoveSequence(h);
             };
             return h >= 0;
         }},
        {"a copied module", 1,
         [](SEQ_st_Timeline* t, std::function<void()>& letGo) {
             SEQ_st_Module* m = SEQ_fn_pstNewSequenceModule();
             EXPECT_TRUE(SEQ_fn_bHoldTimeline(t) && ENG_fn_bArrayPushPointer(&m->m_stTimelines, t));
             SEQ_st_Module* c = SEQ_fn_pstCloneSequenceModule(m);
             letGo = [m, c] {
                 SEQ_fn_vReleaseSequenceModule(c);
                 SEQ_fn_vReleaseSequenceModule(m);
             };
             return c && c->m_stTimelines.m_ulCount == 1;
         }},
    };
    for (const Case& c : cases) {
        for (const bool bFull : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (bFull ? ", full" : ", with room"));
            SEQ_st_Timeline* t = Held({Key(kStatelessKey, 0.2f, 0.3f, 1)});
            const u16 uwStart = u16((bFull ? 0xFFFF : 0xFFFE) - c.uwBefore);
            t->m_uwRefCount = uwStart;
            std::function<void()> letGo;
            EXPECT_EQ(c.take(t, letGo), !bFull);
            EXPECT_EQ(t->m_uwRefCount, 0xFFFF);
            letGo();
            EXPECT_EQ(t->m_uwRefCount, uwStart);
            t->m_uwRefCount = 1;  // the test's, released at the end
        }
    }
}

}  // namespace
}  // namespace kova_test
