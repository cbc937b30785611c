// Sequence manager: the per-frame advance, the removal of finished
// sequences, sequences added and removed by keys during the advance, and the
// frame task Sequence.
#include "engine/foundation/eng_clock.h"
#include "engine/world/gao_object.h"
#include "engine/world/seq_frame_work.h"
#include "engine/world/seq_module.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_world.h"
#include "tests/engine/world/seqmgr_fixture.h"

namespace kova_test {
namespace {

using SequenceAdvance = SequenceManagerTest;

TEST_F(SequenceAdvance, FinishedSequenceWithRemoveFlagGoesAfterThePass)
{
    // Held takes one count for the test itself, so the timeline outlives its sequences and its
    // count can still be read after they go.
    SEQ_st_Timeline* t = Held({Key(kStatelessKey, 0.2f, 0.3f, 1)});
    GAO_st_GameObject* a = GAO_fn_pstNewGameObject();
    GAO_st_GameObject* b = GAO_fn_pstNewGameObject();
    GAO_st_GameObject* c = GAO_fn_pstNewGameObject();
    const s32 ha = SEQ_fn_lAddSequence(t, a);
    const s32 hb = SEQ_fn_lAddSequence(t, b);
    const s32 hc = SEQ_fn_lAddSequence(t, c);
    SEQ_fn_vPlayTimeline(0, SEQ_fn_pstGetSequence(ha));
    SEQ_fn_vPlayTimeline(0, SEQ_fn_pstGetSequence(hb));
    ASSERT_TRUE(SEQ_fn_bSetRemoveWhenFinished(ha, true));
    ASSERT_TRUE(SEQ_fn_bSetRemoveWhenFinished(hc, true));  // never played: never ends

    // This step crosses the key at 0.2 to 0.3 and stops at 0.5 of a timeline 1.0 long, so a and b
    // record one call each and nothing has ended yet.
    SEQ_fn_vAdvanceSequences(0.5f);
    EXPECT_EQ(SEQ_fn_ulGetSequenceCount(), 3u);
    EXPECT_EQ(CallsFor(a), 1);
    EXPECT_EQ(CallsFor(b), 1);

    // a and b both end in this pass; only a has its remove flag.
    SEQ_fn_vAdvanceSequences(1.0f);
    EXPECT_EQ(SEQ_fn_pstGetSequence(ha), nullptr);
    ASSERT_NE(SEQ_fn_pstGetSequence(hb), nullptr);
    // Without the flag an ended sequence stays in the manager and still answers to its handle.
    EXPECT_TRUE(SEQ_fn_pstGetSequence(hb)->m_bEnded);
    EXPECT_NE(SEQ_fn_pstGetSequence(hc), nullptr);
    EXPECT_EQ(SEQ_fn_ulGetSequenceCount(), 2u);
    // One count is the test's, and b and c hold one each; a gave its count back when it was
    // removed.
    EXPECT_EQ(t->m_uwRefCount, 3);
}

TEST_F(SequenceAdvance, KeysAddingAndRemovingDuringThePassKeepEachSequenceToOneAdvance)
{
    // The parent's key removes x (the last item, y, takes its place) and
    // adds z; y must still be advanced once, x and z not at all.
    SEQ_st_Timeline* parent = Held({Key(kActionKey, 0.1f, 0.2f, 7)});
    SEQ_st_Timeline* child = Held({Key(kStatelessKey, 0.0f, 0.3f, 1)});
    GAO_st_GameObject* p = GAO_fn_pstNewGameObject();
    GAO_st_GameObject* x = GAO_fn_pstNewGameObject();
    GAO_st_GameObject* y = GAO_fn_pstNewGameObject();
    GAO_st_GameObject* z = GAO_fn_pstNewGameObject();
    const s32 hp = SEQ_fn_lAddSequence(parent, p);
    const s32 hx = SEQ_fn_lAddSequence(child, x);
    const s32 hy = SEQ_fn_lAddSequence(child, y);
    for (const s32 h : {hp, hx, hy})
        SEQ_fn_vPlayTimeline(0, SEQ_fn_pstGetSequence(h));
    s32 hz = -1;
    // The captures are references to locals, so the action may run only while this test body does;
    // the fixture empties the map on teardown. The parent reaches 0.5 in the first pass, crossing
    // its key at 0.1 to 0.2. The second pass takes it from 0.5 to 0.75, past the key, so no second
    // z is added.
    Actions()[7] = [&](SEQ_st_Evaluator*) {
        SEQ_fn_vRemoveSequence(hx);
        hz = SEQ_fn_lAddSequence(child, z);
        SEQ_fn_vPlayTimeline(0, SEQ_fn_pstGetSequence(hz));
    };

    SEQ_fn_vAdvanceSequences(0.5f);
    EXPECT_EQ(CallsFor(x), 0);
    EXPECT_EQ(CallsFor(y), 1);
    EXPECT_EQ(CallsFor(z), 0);
    ASSERT_NE(hz, -1);
    EXPECT_NEAR(SEQ_fn_pstGetSequence(hy)->m_fPosition, 0.5f, 1e-5f);
    // Playing z inside the pass only readies it: it keeps its starting position until the next
    // pass.
    EXPECT_EQ(SEQ_fn_pstGetSequence(hz)->m_fPosition, SEQ_C_fBeforeStart);
    EXPECT_NEAR(SEQ_fn_pstGetSequence(hp)->m_fPosition, 0.5f, 1e-5f);

    // The next pass takes the added one too.
    SEQ_fn_vAdvanceSequences(0.25f);
    // z moves from before the start to 0.25, inside its key at 0.0 to 0.3, which gives its first
    // call.
    EXPECT_EQ(CallsFor(z), 1);
}

TEST_F(SequenceAdvance, KeyRemovingTheSequenceItPlaysInFreesItAfterItsAdvance)
{
    SEQ_st_Timeline* t = Held({Key(kActionKey, 0.1f, 0.2f, 8)});
    GAO_st_GameObject* owner = GAO_fn_pstNewGameObject();
    const s32 hKept = SEQ_fn_lAddSequence(t, owner);
    // Both sequences share a timeline and an owner, so the action tells them apart by handle.
    const s32 hGone = SEQ_fn_lAddSequence(t, owner);
    SEQ_fn_vPlayTimeline(0, SEQ_fn_pstGetSequence(hKept));
    SEQ_fn_vPlayTimeline(0, SEQ_fn_pstGetSequence(hGone));
    SEQ_fn_bSetRemoveWhenFinished(hGone, true);
    std::vector<s32> entered;
    Actions()[8] = [&](SEQ_st_Evaluator* e) {
        // The handle has to be read before the removal, after which the manager no longer finds
        // the sequence.
        const s32 h = SEQ_fn_lGetSequenceHandle(e->m_pstSequence);
        entered.push_back(h);
        if (h == hGone)
            SEQ_fn_vRemoveSequence(h);
    };
    SEQ_fn_vAdvanceSequences(0.15f);
    EXPECT_EQ(entered, (std::vector<s32>{hKept, hGone}));
    EXPECT_EQ(SEQ_fn_pstGetSequence(hGone), nullptr);
    EXPECT_EQ(SEQ_fn_ulGetSequenceCount(), 1u);
    // The count was 3 with both sequences; the test and hKept remain. Releasing hGone twice would
    // show here as 1.
    EXPECT_EQ(t->m_uwRefCount, 2);
}

TEST_F(SequenceAdvance, ReinitFromAKeyDuringThePassFreesEverySequenceOnce)
{
    SEQ_st_Timeline* t = Held({Key(kActionKey, 0.1f, 0.2f, 9)});
    GAO_st_GameObject* owner = GAO_fn_pstNewGameObject();
    for (int i = 0; i < 3; ++i)
        SEQ_fn_vPlayTimeline(0, SEQ_fn_pstGetSequence(SEQ_fn_lAddSequence(t, owner)));
    int runs = 0;
    Actions()[9] = [&](SEQ_st_Evaluator*) {
        ++runs;
        SEQ_fn_vReinit();
    };
    SEQ_fn_vAdvanceSequences(0.15f);
    // The first sequence's key empties the manager, so the other two are not advanced and their
    // keys never run the action.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(SEQ_fn_ulGetSequenceCount(), 0u);
    // The count falls from 4 to the test's own 1, so each of the three sequences gave back exactly
    // one.
    EXPECT_EQ(t->m_uwRefCount, 1);
}

// Adds a current world to the live manager, because the frame task reads its AI mode and its
// sequence objects from there. The world goes away before the base fixture deletes the manager.
class SequenceTask : public SequenceManagerTest {
protected:
    void SetUp() override
    {
        SequenceManagerTest::SetUp();
        m_pWorld = WOR_fn_pstCreateWorld(0);
        ASSERT_NE(m_pWorld, nullptr);
        WOR_g_CurrentWorld = m_pWorld;
    }
    void TearDown() override
    {
        // A failed assert in SetUp still leads to TearDown, so the world may be null here.
        if (m_pWorld) {
            m_pWorld->m_stCategoryArray = m_stSavedCategories;
            WOR_g_CurrentWorld = nullptr;
            WOR_fn_vFreeObjectTables(m_pWorld, 0);
            WOR_fn_vDestroyWorld(m_pWorld);
        }
        SequenceManagerTest::TearDown();
    }
    // Makes the objects the world's category 3 (sequence objects).
    void SetSeqObjects(std::vector<GAO_st_GameObject*> objects)
    {
        m_Objects.assign(objects.begin(), objects.end());
        // Call this at most once per test: a second call would save the borrowed array over the
        // world's own. The borrowed one points into m_Objects, so the vector must not be resized
        // while the world uses it.
        m_stSavedCategories = m_pWorld->m_stCategoryArray;
        WOR_st_ObjectArray& a = m_pWorld->m_stCategoryArray;
        a = {};
        a.m_ulCapacity = u32(m_Objects.size());
        a.m_ppObjects = m_Objects.data();
        a.m_aulOffsets[3] = 0;
        a.m_aulCounts[3] = u32(m_Objects.size());
    }

    WOR_st_World* m_pWorld = nullptr;
    WOR_st_ObjectArray m_stSavedCategories{};
    std::vector<void*> m_Objects;
};

TEST_F(SequenceTask, ExclusiveAIModeFreezesEverySequence)
{
    SEQ_st_Timeline* t = Held({Key(kStatelessKey, 0.0f, 0.3f, 1)});
    const s32 h = SEQ_fn_lAddSequence(t, GAO_fn_pstNewGameObject());
    SEQ_fn_vPlayTimeline(0, SEQ_fn_pstGetSequence(h));
    // The task advances by the clock's game frame step.
    ENG_st_Clock* pClock = ENG_fn_pdGetClock();
    // The step is put back at the end, so the checks in between must not be fatal: an early return
    // would leave 0.1 in the clock.
    const f32 fSavedStep = pClock->m_fGameFrameTime;
    pClock->m_fGameFrameTime = 0.1f;
    m_pWorld->m_ucExclusiveAIMode = 1;
    SEQ_fn_vUpdateSequences();
    EXPECT_EQ(SEQ_fn_pstGetSequence(h)->m_fPosition, SEQ_C_fBeforeStart);
    m_pWorld->m_ucExclusiveAIMode = 0;
    SEQ_fn_vUpdateSequences();
    EXPECT_NEAR(SEQ_fn_pstGetSequence(h)->m_fPosition, 0.1f, 1e-5f);
    pClock->m_fGameFrameTime = fSavedStep;
}

TEST_F(SequenceTask, ModulesLoseTheirEventsAndIdleOnesAreDropped)
{
    GAO_st_GameObject* idle = GAO_fn_pstNewGameObject();
    GAO_st_GameObject* busy = GAO_fn_pstNewGameObject();
    SEQ_st_Module* pIdle = SEQ_fn_pstNewSequenceModule();
    SEQ_st_Module* pBusy = SEQ_fn_pstNewSequenceModule();
    GAO_fn_lSetSequenceModule(idle, pIdle);
    GAO_fn_lSetSequenceModule(busy, pBusy);
    const SEQ_st_ModuleEvent stEvent = {0, nullptr, idle, -1, 0.5f, 0x200};
    SEQ_fn_vQueueModuleEvent(pIdle, &stEvent);
    SEQ_fn_vQueueModuleEvent(pBusy, &stEvent);
    // Both modules get the same event, so this bit is the one difference between them, and it is
    // what keeps pBusy attached. A queued event alone does not.
    SEQ_fn_vSetModuleBit(4, pBusy);
    SetSeqObjects({idle, busy});

    SEQ_fn_vUpdateSequences();
    EXPECT_EQ(idle->m_ulIdentityFlags & GAO_C_ulSequence, 0u);
    // Fatal because the checks below go through the module, which must still be attached.
    ASSERT_NE(busy->m_ulIdentityFlags & GAO_C_ulSequence, 0u);
    EXPECT_EQ(SEQ_fn_lGetModuleEventCount(pBusy), 0);
    EXPECT_EQ(busy->m_pstExtended->m_pstSequence, pBusy);
}

}  // namespace
}  // namespace kova_test
