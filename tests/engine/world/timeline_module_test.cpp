// The objects' sequence modules, the timeline reference table of named
// targets, and the evaluator pool.
#include "tests/engine/world/timeline_fixture.h"

#include "engine/world/seq_module.h"

namespace kova_test {
namespace {

using namespace KovaTools;

using SequenceModule = TimelineTest;

// Checks the bookkeeping around timelines by calling the engine functions directly, without
// building a sequence. The module tests queue events made here with null key and owner and a
// handle of -1, so a test fills in a key where it matters. Timelines come from the fixture's
// ReadTimeline and are counted, so a module that lists one gives a reference back on release. The
// name table and the evaluator pool are reached without an instance argument, so what one step
// registers or takes is still there for the next.
SEQ_st_ModuleEvent Event(u32 value, f32 time)
{
    return {value, nullptr, nullptr, -1, time, 0x200};
}

TEST_F(SequenceModule, IdleUntilItHoldsAnEventATimelineOrABit)
{
    SEQ_st_Module* module = SEQ_fn_pstNewSequenceModule();
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(SEQ_fn_bIsModuleIdle(module));
    SEQ_fn_vSetModuleBit(32, module);
    EXPECT_TRUE(SEQ_fn_bIsModuleIdle(module));
    // The mask has 32 bits, so 32 is one past the last and was ignored above, while 31 is the
    // highest that counts: 1 << 31 is 0x80000000.
    SEQ_fn_vSetModuleBit(31, module);
    EXPECT_FALSE(SEQ_fn_bIsModuleIdle(module));
    EXPECT_EQ(module->m_ulMask, 0x80000000u);
    // Cleared by hand so that the next idle check depends on the queued event alone.
    module->m_ulMask = 0;

    const SEQ_st_ModuleEvent first = Event(1, 0.25f);
    SEQ_fn_vQueueModuleEvent(module, &first);
    EXPECT_EQ(SEQ_fn_lGetModuleEventCount(module), 1);
    EXPECT_FALSE(SEQ_fn_bIsModuleIdle(module));

    SEQ_st_Timeline* tl = ReadTimeline(Timeline{});
    // Pushing the pointer does not count it, so the module's reference is taken here. The count
    // goes 1 with this hold, 2 with the clone, 1 after the module's release, and the clone's
    // release ends it.
    SEQ_fn_bHoldTimeline(tl);
    ENG_fn_bArrayPushPointer(&module->m_stTimelines, tl);
    EXPECT_TRUE(SEQ_fn_bModuleHasTimelines(module));

    // The clone shares the timelines (counted) and copies the events.
    SEQ_st_Module* clone = SEQ_fn_pstCloneSequenceModule(module);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(tl->m_uwRefCount, 2);
    ASSERT_EQ(SEQ_fn_lGetModuleEventCount(clone), 1);
    EXPECT_EQ(ENG_fn_pArrayData<SEQ_st_ModuleEvent>(&clone->m_stEvents)[0].m_fTime, 0.25f);

    // The object reset plays each timeline again (no sequence manager here)
    // and drops the events.
    SEQ_fn_vRestartSequenceModule(module, GAO_fn_pstNewGameObject());
    EXPECT_EQ(SEQ_fn_lGetModuleEventCount(module), 0);
    // The clone's events are in storage of its own, so restarting the module leaves them alone.
    EXPECT_EQ(SEQ_fn_lGetModuleEventCount(clone), 1);

    SEQ_fn_vReleaseSequenceModule(module);
    EXPECT_EQ(tl->m_uwRefCount, 1);
    SEQ_fn_vReleaseSequenceModule(clone);  // the last reference: the timeline goes
}

TEST_F(SequenceModule, RefreshReachesTheKeysOfItsEventsAndTimelines)
{
    Timeline t;
    t.tracks.push_back(Track({Container(kPlainContainer, {Key(kStatelessKey, 0.2f, 0.3f, 1), Key(kStatelessKey, 0.5f, 0.6f, 2)})}));
    SEQ_st_Timeline* tl = ReadTimeline(t);
    SEQ_st_Timeline* other = ReadTimeline(t);
    SEQ_st_Module* module = SEQ_fn_pstNewSequenceModule();
    ENG_fn_bArrayPushPointer(&module->m_stTimelines, tl);
    SEQ_st_ModuleEvent e = Event(0, 0.5f);
    // Both timelines come from the same description, so the key borrowed from the second gets a
    // tag of its own to tell it apart in the log.
    static_cast<PlainKey*>(SEQ_fn_pstKeyEntries(other)[1].m_pstKey)->m_ulTag = 9;
    e.m_pstKey = SEQ_fn_pstKeyEntries(other)[1].m_pstKey;
    SEQ_fn_vQueueModuleEvent(module, &e);
    const SEQ_st_ModuleEvent keyless = Event(0, 0.6f);
    SEQ_fn_vQueueModuleEvent(module, &keyless);

    SEQ_fn_vRefreshModuleKeys(module);
    // Events are served before timelines: tag 9 comes from the event, then 1 and 2 from the listed
    // timeline. The keyless event adds nothing, and the first key of the other timeline is not
    // reached because no event names it.
    EXPECT_EQ(Ops(), "R9:0 R1:0 R2:0 ");
    SEQ_fn_vReleaseSequenceModule(module);
    SEQ_fn_vReleaseTimeline(other);
}

TEST_F(SequenceModule, NamedTargetsAreSetReplacedRemovedAndPruned)
{
    GAO_st_GameObject* a = GAO_fn_pstNewGameObject();
    GAO_st_GameObject* b = GAO_fn_pstNewGameObject();
    // The result is the entry's index. Setting 7 again, with the same object or another, reuses
    // entry 0, so the count stays at 2.
    EXPECT_EQ(SEQ_fn_lSetNamedObject(7, a), 0);
    EXPECT_EQ(SEQ_fn_lSetNamedObject(9, b), 1);
    EXPECT_EQ(SEQ_fn_lSetNamedObject(7, a), 0);
    EXPECT_EQ(SEQ_fn_ulNamedObjectCount(), 2u);
    EXPECT_EQ(SEQ_fn_lSetNamedObject(7, b), 0);
    EXPECT_EQ(SEQ_fn_pstGetNamedObject(7), b);
    EXPECT_EQ(SEQ_fn_pstGetNamedObject(8), nullptr);
    // A null object removes the name and gives -1, as it also does below for 8, which was never
    // set.
    EXPECT_EQ(SEQ_fn_lSetNamedObject(7, nullptr), -1);
    EXPECT_EQ(SEQ_fn_pstGetNamedObject(7), nullptr);
    EXPECT_EQ(SEQ_fn_ulNamedObjectCount(), 1u);
    EXPECT_EQ(SEQ_fn_lSetNamedObject(8, nullptr), -1);

    // Objects being deleted (activity bit 3 or 4) lose their names.
    SEQ_fn_lSetNamedObject(1, a);
    SEQ_fn_lSetNamedObject(2, b);
    // 0x10 is bit 4. It marks a alone, so name 1 goes while b keeps both 2 and 9; one object may
    // hold several names.
    a->m_ucActivityFlags |= 0x10;
    SEQ_fn_vPruneNamedObjects();
    EXPECT_EQ(SEQ_fn_pstGetNamedObject(1), nullptr);
    EXPECT_EQ(SEQ_fn_pstGetNamedObject(2), b);
    EXPECT_EQ(SEQ_fn_pstGetNamedObject(9), b);
    b->m_ucActivityFlags |= 0x08;
    SEQ_fn_vPruneNamedObjects();
    EXPECT_EQ(SEQ_fn_ulNamedObjectCount(), 0u);

    SEQ_fn_lSetNamedObject(3, a);
    SEQ_fn_vEmptyTimelineReferenceTable();
    EXPECT_EQ(SEQ_fn_pstGetNamedObject(3), nullptr);
}

TEST_F(SequenceModule, FifteenOfTheSixteenEvaluatorsCirculate)
{
    std::vector<SEQ_st_Evaluator*> taken;
    while (SEQ_st_Evaluator* e = SEQ_fn_pstTakeEvaluator())
        taken.push_back(e);
    ASSERT_EQ(taken.size(), 15u);
    // std::unique compares neighbours only, so the pointers are sorted first. An unchanged end
    // means no evaluator was handed out twice.
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(std::unique(taken.begin(), taken.end()), taken.end());
    for (SEQ_st_Evaluator* e : taken)
        SEQ_fn_vReturnEvaluator(e);
    EXPECT_EQ(SEQ_fn_ulFreeEvaluatorCount(), 15u);

    // Without the pool there is none to take.
    SEQ_fn_vFreeEvaluatorPool();
    EXPECT_EQ(SEQ_fn_pstTakeEvaluator(), nullptr);
}

}  // namespace
}  // namespace kova_test
