#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"

#include <gtest/gtest.h>

#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;

class NotifiedWidget : public ButtonInstance {
public:
    void OnFocusableChanged(Focusable*) override { ++m_notifications; }
    int m_notifications = 0;
};

TEST(KelstFocusable, StartsEnabledOnlyAndNamesItsFocusState)
{
    Focusable focusable;
    EXPECT_TRUE(focusable.IsEnabled());
    EXPECT_FALSE(focusable.IsDefault() || focusable.IsPressed() || focusable.IsSelected() || focusable.IsOver());
    struct Case {
        bool m_pressed;
        bool m_over;
        bool m_selected;
        Int32 m_state;
    };
    const Case cases[] = {{false, false, false, 0}, {true, true, true, 1}, {false, true, true, 4},
                          {false, false, true, 3}};
    for (const Case& c : cases) {
        Focusable f;
        f.SetPressed(c.m_pressed);
        f.SetOver(c.m_over);
        f.SetSelected(c.m_selected);
        EXPECT_EQ(f.GetFocusState(), c.m_state);
        f.SetEnabled(false);
        EXPECT_EQ(f.GetFocusState(), 2);
    }
}

TEST(KelstFocusable, DisablingClearsPressedAndOverAndADisabledElementTakesNoFocus)
{
    Focusable focusable;
    NotifiedWidget* widget = new NotifiedWidget;
    focusable.SetWidget(widget);
    focusable.SetPressed(true);
    focusable.SetOver(true);
    EXPECT_EQ(widget->m_notifications, 2);
    focusable.SetEnabled(false);
    EXPECT_FALSE(focusable.IsPressed());
    EXPECT_FALSE(focusable.IsOver());
    EXPECT_EQ(widget->m_notifications, 3);
    focusable.SetSelected(true);
    EXPECT_FALSE(focusable.SetFocus(4, nullptr, nullptr));
    EXPECT_FALSE(focusable.IsSelected());
    EXPECT_EQ(widget->m_notifications, 3);

    focusable.SetEnabled(true);
    focusable.SetFocus(4, nullptr, nullptr);
    EXPECT_TRUE(focusable.IsSelected());
    focusable.KillFocus();
    EXPECT_FALSE(focusable.IsSelected());
}

TEST(KelstFocusable, CopyFromTakesTheElementPartFlagsAndNeighbours)
{
    kelst_test::RecordingAssertManager asserts;
    Checkable source;
    Checkable neighbour;
    source.SetId(Id::Hash("Ok"));
    source.SetMaskMode(1);
    source.SetDefault(true);
    source.SetSelected(true);
    source.SetNeighbourId(Focusable::LEFT, Id::Hash("Cancel"));
    source.SetNeighbour(Focusable::LEFT, &neighbour);
    source.AddEventHandler(RefPtr<EventHandler>(new EventHandler));

    Checkable copy;
    copy.CopyFrom(&source);
    EXPECT_EQ(copy.GetId(), Id::Hash("Ok"));
    EXPECT_EQ(copy.GetMaskMode(), 1);
    EXPECT_TRUE(copy.IsDefault());
    EXPECT_TRUE(copy.IsSelected());
    EXPECT_TRUE(copy.IsEnabled());
    EXPECT_EQ(copy.GetNeighbourId(Focusable::LEFT), Id::Hash("Cancel"));
    EXPECT_EQ(copy.GetNeighbour(Focusable::LEFT), &neighbour);
    EXPECT_EQ(copy.GetNeighbour(Focusable::UP), nullptr);
    EXPECT_EQ(copy.GetEventHandlerCount(), 0u);
    EXPECT_TRUE(asserts.GetReports().empty());

    copy.CopyFrom(nullptr);
    EXPECT_TRUE(asserts.Has("focusable != 0"));
}

TEST(KelstFocusable, EventHandlersAreCountedAndAnIndexOutOfRangeIsReported)
{
    kelst_test::RecordingAssertManager asserts;
    Focusable focusable;
    RefPtr<EventHandler> handler(new EventHandler);
    focusable.AddEventHandler(handler);
    EXPECT_EQ(handler->GetRefCount(), 2u);
    EXPECT_EQ(focusable.GetEventHandler(0).GetPtr(), handler.GetPtr());
    EXPECT_EQ(focusable.GetEventHandler(1).GetPtr(), nullptr);
    EXPECT_TRUE(asserts.Has("i < int(m_handlers.size())"));
    EXPECT_EQ(focusable.GetEventHandler(-1).GetPtr(), nullptr);
    EXPECT_TRUE(asserts.Has("i >= 0"));
    focusable.AddEventHandler(RefPtr<EventHandler>());
    EXPECT_TRUE(asserts.Has("handler.GetPtr()"));
    focusable.ClearEventHandlers();
    EXPECT_EQ(handler->GetRefCount(), 1u);
}

}  // namespace
