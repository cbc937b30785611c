// The run-time types of every family: each class's own value and the values
// its IsKindOf accepts through the base chain.
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/action.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/handler.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategy.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"

namespace {

using namespace kelst;

// Holds what a class answered beside what it should answer, as plain integers and sets, so classes
// of unrelated families fit in one table and one loop can compare them.
struct Row {
    std::string m_name;
    int m_type;
    // The offered values that IsKindOf accepted. As a set it has no order, so {3, 2, 1} in the
    // table equals what an ascending scan collects.
    std::set<int> m_kinds;
    int m_expectedType;
    std::set<int> m_expectedKinds;
};

// A T of the family's type class is offered every value from -1 to 20; only
// the chain may answer true. Without kinds given, its own value is the only.
template <class T>
Row RowOf(const char* name, int expectedType, std::set<int> expectedKinds = {})
{
    // T needs a default constructor. The decay strips reference and const from what GetType
    // returns, leaving a type that can be built from an integer.
    T object;
    using TypeClass = std::decay_t<decltype(object.GetType())>;
    // An empty set stands for "own value only", so a row cannot use it to say that a class accepts
    // nothing.
    if (expectedKinds.empty())
        expectedKinds = {expectedType};
    Row row{name, object.GetType().GetValue(), {}, expectedType, expectedKinds};
    // The scan runs past both ends of the values in the table, which lie between 0 and 15, so a
    // wrongly accepted value shows up as an extra entry. Radioable collects {0, 1, 3, 4}: the
    // missing 2 is PageFocusable, which is not in its chain.
    for (int v = -1; v <= 20; ++v)
        if (object.IsKindOf(TypeClass(v)))
            row.m_kinds.insert(v);
    return row;
}

TEST(KelstTypes, EveryClassAnswersItsValueAndItsChain)
{
    // Values are unique only within a family: Page, Element and AreaInstance are all 0. Nor does a
    // value tell the depth in the chain, as Page is 0 but is also a kind of Area, 1. RectState and
    // TextBaseState share the value 3, so the type alone cannot tell these two apart. A new class
    // needs its own row, with each accepted base value written out.
    const std::vector<Row> rows = {
        RowOf<Page>("Page", 0, {0, 1}),
        RowOf<Area>("Area", 1, {1}),
        RowOf<Button>("Button", 2, {2, 1}),
        RowOf<CheckBox>("CheckBox", 3, {3, 2, 1}),
        RowOf<Cursor>("Cursor", 4, {4, 1}),
        RowOf<Element>("Element", 0, {0}),
        RowOf<Focusable>("Focusable", 1, {1, 0}),
        RowOf<PageFocusable>("PageFocusable", 2, {2, 1, 0}),
        RowOf<Checkable>("Checkable", 3, {3, 1, 0}),
        RowOf<Radioable>("Radioable", 4, {4, 3, 1, 0}),
        RowOf<AreaInstance>("AreaInstance", 0, {0}),
        RowOf<AutonomousAreaInstance>("AutonomousAreaInstance", 1, {1, 0}),
        RowOf<PageInstance>("PageInstance", 2, {2, 1, 0}),
        RowOf<ButtonInstance>("ButtonInstance", 3, {3, 1, 0}),
        RowOf<CheckBoxInstance>("CheckBoxInstance", 4, {4, 3, 1, 0}),
        RowOf<RadioButtonInstance>("RadioButtonInstance", 5, {5, 4, 3, 1, 0}),
        RowOf<Image>("Image", 6, {6}),
        RowOf<RectShape>("RectShape", 7, {7}),
        RowOf<Text>("Text", 8, {8}),
        RowOf<EditBox>("EditBox", 9, {9}),
        RowOf<ListBox>("ListBox", 10, {10}),
        RowOf<Placeholder>("Placeholder", 11, {11}),
        RowOf<Slider>("Slider", 12, {12}),
        RowOf<RichText>("RichText", 13, {13}),
        RowOf<RotationState>("RotationState", 0, {0}),
        RowOf<PosState>("PosState", 1, {1, 0}),
        RowOf<ScaleState>("ScaleState", 2, {2, 1, 0}),
        RowOf<RectState>("RectState", 3, {3, 0}),
        RowOf<TextBaseState>("TextBaseState", 3, {3, 0}),
        RowOf<ImageState>("ImageState", 4, {4, 3, 0}),
        RowOf<RectShapeState>("RectShapeState", 5, {5, 3, 0}),
        RowOf<RichTextState>("RichTextState", 6, {6, 3, 0}),
        RowOf<TextState>("TextState", 7, {7, 3, 0}),
        RowOf<ActionGotoFrame>("ActionGotoFrame", 0),
        RowOf<ActionStop>("ActionStop", 1),
        RowOf<ActionContinue>("ActionContinue", 2),
        RowOf<ActionPushPage>("ActionPushPage", 3),
        RowOf<ActionPopPage>("ActionPopPage", 4),
        RowOf<NoTimingStrategy>("NoTimingStrategy", 0),
        RowOf<TickTimingStrategy>("TickTimingStrategy", 1),
        RowOf<SyncTimingStrategy>("SyncTimingStrategy", 2),
        RowOf<EventTriggeredTimingStrategy>("EventTriggeredTimingStrategy", 3),
        RowOf<FontTextCommand>("FontTextCommand", 0),
        RowOf<ColorTextCommand>("ColorTextCommand", 1),
        RowOf<OpacityTextCommand>("OpacityTextCommand", 2),
        RowOf<BoldTextCommand>("BoldTextCommand", 3),
        RowOf<ItalicTextCommand>("ItalicTextCommand", 4),
        RowOf<UnderlineTextCommand>("UnderlineTextCommand", 5),
        RowOf<TextStringTextCommand>("TextStringTextCommand", 6),
        RowOf<FontHeightTextCommand>("FontHeightTextCommand", 7),
        RowOf<ShadowColorTextCommand>("ShadowColorTextCommand", 8),
        RowOf<ShadowOffsetXTextCommand>("ShadowOffsetXTextCommand", 9),
        RowOf<ShadowOffsetYTextCommand>("ShadowOffsetYTextCommand", 10),
        RowOf<OffsetXTextCommand>("OffsetXTextCommand", 11),
        RowOf<OffsetYTextCommand>("OffsetYTextCommand", 12),
        RowOf<TrackingTextCommand>("TrackingTextCommand", 13),
        RowOf<AreaInstanceTextCommand>("AreaInstanceTextCommand", 14),
        RowOf<InterpolationTextCommand>("InterpolationTextCommand", 15),
        RowOf<PixmapFont>("PixmapFont", 0),
        RowOf<ExternalFont>("ExternalFont", 2),
        RowOf<EventHandler>("EventHandler", 0),
        RowOf<ActionEventHandler>("ActionEventHandler", 1, {1, 0}),
    };
    for (const Row& row : rows) {
        // A failed expectation does not end the loop, so one run shows every wrong row; the name
        // is streamed because all rows fail at the same place.
        EXPECT_EQ(row.m_type, row.m_expectedType) << row.m_name;
        EXPECT_EQ(row.m_kinds, row.m_expectedKinds) << row.m_name;
    }
}

TEST(KelstTypes, ExactTypeIsTheClassOwnValueOnly)
{
    Checkable checkable;
    EXPECT_TRUE(checkable.IsExactType(ElementType::CHECKABLE));
    // FOCUSABLE is in the chain of Checkable, {3, 1, 0}, so IsKindOf accepts it while IsExactType
    // must not. RADIOABLE derives from Checkable and PAGE_FOCUSABLE is a sibling, so neither is
    // accepted.
    EXPECT_FALSE(checkable.IsExactType(ElementType::FOCUSABLE));
    EXPECT_FALSE(checkable.IsKindOf(ElementType::RADIOABLE));
    EXPECT_FALSE(checkable.IsKindOf(ElementType::PAGE_FOCUSABLE));

    RichText richText;
    // Despite the similar names, RichText accepts 13 alone and not the 8 of Text. Code that
    // handles both must ask for both.
    EXPECT_FALSE(richText.IsKindOf(WidgetType::TEXT));
    CheckBox checkBox;
    EXPECT_TRUE(checkBox.IsKindOf(AreaType::BUTTON));
    EXPECT_TRUE(checkBox.IsKindOf(AreaType::AREA));
    EXPECT_FALSE(checkBox.IsKindOf(AreaType::PAGE));
    // The count covers the values 0 to 4, from Page to Cursor, and so lies one past the last valid
    // value.
    EXPECT_EQ(AreaType::GetNbTypes(), 5);
}

TEST(KelstTypes, TheAbstractRootsAnswerFalseToEveryValue)
{
    // One concrete object per family supplies the root part that is questioned below.
    RadioButtonInstance widget;
    TextState state;
    ActionGotoFrame action;
    FontTextCommand command;
    NoTimingStrategy timing;
    PixmapFont font;
    for (int v = -1; v <= 20; ++v) {
        // The qualified name bypasses virtual dispatch and runs the root's own version. A plain
        // call on this widget would accept 0, 1, 3, 4 and 5.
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
    // Addresses are compared, not values: GetType must return a reference to one object shared by
    // all instances, not to a member of each.
    EXPECT_EQ(&first.GetType(), &second.GetType());
}

}  // namespace
