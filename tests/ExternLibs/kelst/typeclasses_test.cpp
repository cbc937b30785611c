// The run-time types of every family: each class's own value and the values
// its IsKindOf accepts through the base chain.
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/action.h"
#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/handler.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategy.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"

namespace {

using namespace kelst;

struct Row {
    std::string m_name;
    int m_type;
    std::set<int> m_kinds;
    int m_expectedType;
    std::set<int> m_expectedKinds;
};

// Every value from -1 to 20 is offered; only the chain may answer true.
template <class TypeClass, class T>
Row RowOf(const char* name, const T& object, int expectedType, std::set<int> expectedKinds)
{
    Row row{name, object.GetType().GetValue(), {}, expectedType, expectedKinds};
    for (int v = -1; v <= 20; ++v)
        if (object.IsKindOf(TypeClass(v)))
            row.m_kinds.insert(v);
    return row;
}

template <class T>
Row AreaRow(const char* name, int type, std::set<int> kinds)
{
    T object;
    return RowOf<AreaType>(name, object, type, kinds);
}
template <class T>
Row ElementRow(const char* name, int type, std::set<int> kinds)
{
    T object;
    return RowOf<ElementType>(name, object, type, kinds);
}
template <class T>
Row WidgetRow(const char* name, int type, std::set<int> kinds)
{
    T object;
    return RowOf<WidgetType>(name, object, type, kinds);
}
template <class T>
Row StateRow(const char* name, int type, std::set<int> kinds)
{
    T object;
    return RowOf<StateType>(name, object, type, kinds);
}
template <class T>
Row ActionRow(const char* name, int type)
{
    T object;
    return RowOf<ActionType>(name, object, type, {type});
}
template <class T>
Row TimingRow(const char* name, int type)
{
    T object;
    return RowOf<TimingStrategyType>(name, object, type, {type});
}
template <class T>
Row TextCommandRow(const char* name, int type)
{
    T object;
    return RowOf<TextCommandType>(name, object, type, {type});
}
template <class T>
Row FontRow(const char* name, int type)
{
    T object;
    return RowOf<FontType>(name, object, type, {type});
}

TEST(KelstTypes, EveryClassAnswersItsValueAndItsChain)
{
    const std::vector<Row> rows = {
        AreaRow<Page>("Page", 0, {0, 1}),
        AreaRow<Area>("Area", 1, {1}),
        AreaRow<Button>("Button", 2, {2, 1}),
        AreaRow<CheckBox>("CheckBox", 3, {3, 2, 1}),
        AreaRow<Cursor>("Cursor", 4, {4, 1}),
        ElementRow<Element>("Element", 0, {0}),
        ElementRow<Focusable>("Focusable", 1, {1, 0}),
        ElementRow<PageFocusable>("PageFocusable", 2, {2, 1, 0}),
        ElementRow<Checkable>("Checkable", 3, {3, 1, 0}),
        ElementRow<Radioable>("Radioable", 4, {4, 3, 1, 0}),
        WidgetRow<AreaInstance>("AreaInstance", 0, {0}),
        WidgetRow<AutonomousAreaInstance>("AutonomousAreaInstance", 1, {1, 0}),
        WidgetRow<PageInstance>("PageInstance", 2, {2, 1, 0}),
        WidgetRow<ButtonInstance>("ButtonInstance", 3, {3, 1, 0}),
        WidgetRow<CheckBoxInstance>("CheckBoxInstance", 4, {4, 3, 1, 0}),
        WidgetRow<RadioButtonInstance>("RadioButtonInstance", 5, {5, 4, 3, 1, 0}),
        WidgetRow<Image>("Image", 6, {6}),
        WidgetRow<RectShape>("RectShape", 7, {7}),
        WidgetRow<Text>("Text", 8, {8}),
        WidgetRow<EditBox>("EditBox", 9, {9}),
        WidgetRow<ListBox>("ListBox", 10, {10}),
        WidgetRow<Placeholder>("Placeholder", 11, {11}),
        WidgetRow<Slider>("Slider", 12, {12}),
        WidgetRow<RichText>("RichText", 13, {13}),
        StateRow<RotationState>("RotationState", 0, {0}),
        StateRow<PosState>("PosState", 1, {1, 0}),
        StateRow<ScaleState>("ScaleState", 2, {2, 1, 0}),
        StateRow<RectState>("RectState", 3, {3, 0}),
        StateRow<TextBaseState>("TextBaseState", 3, {3, 0}),
        StateRow<ImageState>("ImageState", 4, {4, 3, 0}),
        StateRow<RectShapeState>("RectShapeState", 5, {5, 3, 0}),
        StateRow<RichTextState>("RichTextState", 6, {6, 3, 0}),
        StateRow<TextState>("TextState", 7, {7, 3, 0}),
        ActionRow<ActionGotoFrame>("ActionGotoFrame", 0),
        ActionRow<ActionStop>("ActionStop", 1),
        ActionRow<ActionContinue>("ActionContinue", 2),
        ActionRow<ActionPushPage>("ActionPushPage", 3),
        ActionRow<ActionPopPage>("ActionPopPage", 4),
        TimingRow<NoTimingStrategy>("NoTimingStrategy", 0),
        TimingRow<TickTimingStrategy>("TickTimingStrategy", 1),
        TimingRow<SyncTimingStrategy>("SyncTimingStrategy", 2),
        TimingRow<EventTriggeredTimingStrategy>("EventTriggeredTimingStrategy", 3),
        TextCommandRow<FontTextCommand>("FontTextCommand", 0),
        TextCommandRow<ColorTextCommand>("ColorTextCommand", 1),
        TextCommandRow<OpacityTextCommand>("OpacityTextCommand", 2),
        TextCommandRow<BoldTextCommand>("BoldTextCommand", 3),
        TextCommandRow<ItalicTextCommand>("ItalicTextCommand", 4),
        TextCommandRow<UnderlineTextCommand>("UnderlineTextCommand", 5),
        TextCommandRow<TextStringTextCommand>("TextStringTextCommand", 6),
        TextCommandRow<FontHeightTextCommand>("FontHeightTextCommand", 7),
        TextCommandRow<ShadowColorTextCommand>("ShadowColorTextCommand", 8),
        TextCommandRow<ShadowOffsetXTextCommand>("ShadowOffsetXTextCommand", 9),
        TextCommandRow<ShadowOffsetYTextCommand>("ShadowOffsetYTextCommand", 10),
        TextCommandRow<OffsetXTextCommand>("OffsetXTextCommand", 11),
        TextCommandRow<OffsetYTextCommand>("OffsetYTextCommand", 12),
        TextCommandRow<TrackingTextCommand>("TrackingTextCommand", 13),
        TextCommandRow<AreaInstanceTextCommand>("AreaInstanceTextCommand", 14),
        TextCommandRow<InterpolationTextCommand>("InterpolationTextCommand", 15),
        FontRow<PixmapFont>("PixmapFont", 0),
        FontRow<ExternalFont>("ExternalFont", 2),
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.m_type, row.m_expectedType) << row.m_name;
        EXPECT_EQ(row.m_kinds, row.m_expectedKinds) << row.m_name;
    }

    EventHandler host;
    ActionEventHandler actions;
    const Row handlers[] = {RowOf<EventHandlerType>("EventHandler", host, 0, {0}),
                            RowOf<EventHandlerType>("ActionEventHandler", actions, 1, {1, 0})};
    for (const Row& row : handlers) {
        EXPECT_EQ(row.m_type, row.m_expectedType) << row.m_name;
        EXPECT_EQ(row.m_kinds, row.m_expectedKinds) << row.m_name;
    }
}

TEST(KelstTypes, ExactTypeIsTheClassOwnValueOnly)
{
    Checkable checkable;
    EXPECT_TRUE(checkable.IsExactType(ElementType::CHECKABLE));
    EXPECT_FALSE(checkable.IsExactType(ElementType::FOCUSABLE));
    EXPECT_FALSE(checkable.IsKindOf(ElementType::RADIOABLE));
    EXPECT_FALSE(checkable.IsKindOf(ElementType::PAGE_FOCUSABLE));

    RichText richText;
    EXPECT_FALSE(richText.IsKindOf(WidgetType::TEXT));
    CheckBox checkBox;
    EXPECT_TRUE(checkBox.IsKindOf(AreaType::BUTTON));
    EXPECT_TRUE(checkBox.IsKindOf(AreaType::AREA));
    EXPECT_FALSE(checkBox.IsKindOf(AreaType::PAGE));
    EXPECT_EQ(AreaType::GetNbTypes(), 5);
}

TEST(KelstTypes, TheAbstractRootsAnswerFalseToEveryValue)
{
    RadioButtonInstance widget;
    TextState state;
    ActionGotoFrame action;
    FontTextCommand command;
    NoTimingStrategy timing;
    PixmapFont font;
    for (int v = -1; v <= 20; ++v) {
        EXPECT_FALSE(widget.Widget::IsKindOf(WidgetType(v))) << v;
        EXPECT_FALSE(state.State::IsKindOf(StateType(v))) << v;
        EXPECT_FALSE(action.Action::IsKindOf(ActionType(v))) << v;
        EXPECT_FALSE(command.TextCommand::IsKindOf(TextCommandType(v))) << v;
        EXPECT_FALSE(timing.TimingStrategy::IsKindOf(TimingStrategyType(v))) << v;
        EXPECT_FALSE(font.Font::IsKindOf(FontType(v))) << v;
    }
}

TEST(KelstTypes, AClassKeepsOneTypeConstantForTheRun)
{
    Image first;
    Image second;
    EXPECT_EQ(&first.GetType(), &second.GetType());
}

}  // namespace
