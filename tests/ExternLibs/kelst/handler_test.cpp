#include "ExternLibs/kelst/Include/Common/kelst/handler.h"

#include <gtest/gtest.h>

#include <string>

#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;

TEST(KelstActionEventHandler, KeepsOneActionListPerEventAndOwnsTheActions)
{
    kelst_test::CountingAllocator allocator;
    ActionEventHandler* handler = new ActionEventHandler;
    EXPECT_TRUE(handler->IsEnabled());
    handler->ReserveActions(0, 2);
    EXPECT_EQ(handler->GetActionCount(2), 0u);
    ActionPushPage* push = new ActionPushPage;
    ActionPopPage* pop = new ActionPopPage;
    handler->AddAction(push, 2);
    handler->AddAction(pop, 11);
    EXPECT_EQ(handler->GetActionCount(2), 1u);
    EXPECT_EQ(handler->GetActionCount(11), 1u);
    EXPECT_EQ(handler->GetActionCount(0), 0u);
    EXPECT_EQ(handler->GetAction(0, 2), push);
    EXPECT_EQ(handler->GetAction(0, 11), pop);
    RefPtr<EventHandler> counted(handler);
    counted.Reset();
    EXPECT_EQ(allocator.GetLiveCount(), 0u);
}

TEST(KelstActionEventHandler, AMissingListOrAnIndexOutOfRangeReportsAndAnswersNull)
{
    struct Case {
        Int32 m_index;
        Int32 m_event;
        const char* m_report;
    };
    const Case cases[] = {
        {0, 3, "m_actions[event]"},
        {-1, 1, "actionIndex >= 0"},
        {1, 1, "actionIndex < int(m_actions[event]->size())"},
        {0, 12, "event >= 0 && event < NB_EVENTS"},
        {0, -1, "event >= 0 && event < NB_EVENTS"},
    };
    ActionEventHandler handler;
    handler.AddAction(new ActionStop, 1);
    for (const Case& c : cases) {
        kelst_test::RecordingAssertManager asserts;
        EXPECT_EQ(handler.GetAction(c.m_index, c.m_event), nullptr) << c.m_report;
        EXPECT_TRUE(asserts.Has(c.m_report)) << c.m_report;
        EXPECT_EQ(handler.GetActionCount(c.m_event), c.m_event == 1 ? 1u : 0u) << c.m_report;
    }
}

TEST(KelstActionEventHandler, AnActionForAnEventOutOfRangeIsReportedAndLeftToTheCaller)
{
    kelst_test::RecordingAssertManager asserts;
    ActionEventHandler handler;
    ActionStop stop;
    handler.AddAction(&stop, ActionEventHandler::NB_EVENTS);
    handler.AddAction(nullptr, 0);
    EXPECT_TRUE(asserts.Has("event >= 0 && event < NB_EVENTS"));
    EXPECT_TRUE(asserts.Has("action"));
    for (Int32 event = 0; event < ActionEventHandler::NB_EVENTS; ++event)
        EXPECT_EQ(handler.GetActionCount(event), 0u) << event;
}

}  // namespace
