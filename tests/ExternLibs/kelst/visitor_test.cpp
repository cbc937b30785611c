// Double dispatch: every concrete class lands on its own slot of both
// visitors, once, with a pointer to the whole object.
#include "ExternLibs/kelst/Include/Common/kelst/visitor.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/action.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/arealink.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/handler.h"
#include "ExternLibs/kelst/Include/Common/kelst/keyframe.h"
#include "ExternLibs/kelst/Include/Common/kelst/material.h"
#include "ExternLibs/kelst/Include/Common/kelst/package.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/stringtable.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;
using kelst_test::RecordingConstVisitor;
using kelst_test::RecordingVisitor;

// Host classes below the abstract roots that have slots of their own.
class HostTextBase : public TextBase {
public:
    // The class overrides nothing but its type, so Accept is the inherited one and the slot 4
    // expected below is TextBase's own.
    const WidgetType& GetType() const override
    {
        static const WidgetType s_type(WidgetType::TEXT);
        return s_type;
    }
};

// A host-side GlyphFont with the remaining virtuals stubbed out. The widths are 0 and DrawString
// is empty because these tests call Accept and nothing that draws or measures, so the values must
// not be relied on elsewhere.
class HostGlyphFont : public GlyphFont {
public:
    const FontType& GetType() const override
    {
        static const FontType s_type(FontType::VECTOR);
        return s_type;
    }
    void DrawString(const UInt16*, Int32, Int32, const FontDrawStyle&, Float32, UInt32) override {}
    Int32 GetCharWidth(UInt16) const override { return 0; }
    Int32 GetStringWidth(const UInt16*) const override { return 0; }
    bool IsScalable() const override { return false; }
};

// What one object did to a mutable and a const visitor, copied out so that it outlives the object.
struct Dispatch {
    std::string m_name;
    std::vector<kelst_test::Visit> m_visits;
    std::vector<kelst_test::Visit> m_constVisits;
    // Kept for comparing addresses only. For results made by Of the object has already been
    // destroyed, so this pointer must not be dereferenced.
    const void* m_object;
    // Stays at -1 for classes that are no text commands, which switches off the extra slot check
    // in the test.
    int m_textCommandType;
};

// Runs both Accept overloads on the same object with fresh visitors, so a visit left over from an
// earlier object cannot be counted.
template <class T>
Dispatch DispatchOf(const char* name, T& object)
{
    RecordingVisitor visitor;
    RecordingConstVisitor constVisitor;
    object.Accept(visitor);
    // Without the cast the call would go through a non-const reference and would not single out
    // the const overload.
    static_cast<const T&>(object).Accept(constVisitor);
    int textCommandType = -1;
    // The branch must be constexpr: it is compiled only for text commands. Other classes here have
    // a GetType with a different meaning, such as WidgetType or FontType, and that value must not
    // reach the slot arithmetic.
    if constexpr (std::is_base_of_v<TextCommand, T>)
        textCommandType = object.GetType().GetValue();
    // The address is taken as a T, so it is the start of the whole object even if Accept is
    // inherited from a base lying at another offset.
    return {name, visitor.m_visits, constVisitor.m_visits, &object, textCommandType};
}

// For classes that can be default-constructed; the object lives just for this call. Anything that
// needs arguments goes to DispatchOf directly.
template <class T>
Dispatch Of(const char* name)
{
    T object;
    return DispatchOf(name, object);
}

TEST(KelstVisitor, EachClassLandsOnItsSlotOfBothVisitors)
{
    struct Case {
        Dispatch m_dispatch;
        int m_slot;
    };
    // The keyframe is built around a state, which Of has no way to pass on.
    Keyframe keyframe(new ScaleState);
    HostTextBase textBase;
    HostGlyphFont glyphFont;
    PixmapFont pixmapFont;
    ExternalFont externalFont;
    // RectState and TextBaseState are both expected on 31, so this table is not one slot per row.
    // Slot 50 is left to the next test, where the object is reached through a base at another
    // address.
    const std::vector<Case> cases = {
        {Of<Package>("Package"), 2},
        {DispatchOf("TextBase", textBase), 4},
        {Of<Text>("Text"), 5},
        {Of<RichText>("RichText"), 6},
        {Of<Image>("Image"), 7},
        {Of<RectShape>("RectShape"), 8},
        {Of<ListBox>("ListBox"), 9},
        {Of<EditBox>("EditBox"), 10},
        {Of<Placeholder>("Placeholder"), 11},
        {Of<Slider>("Slider"), 12},
        {Of<AreaInstance>("AreaInstance"), 13},
        {Of<AutonomousAreaInstance>("AutonomousAreaInstance"), 14},
        {Of<ButtonInstance>("ButtonInstance"), 15},
        {Of<CheckBoxInstance>("CheckBoxInstance"), 16},
        {Of<RadioButtonInstance>("RadioButtonInstance"), 17},
        {Of<PageInstance>("PageInstance"), 18},
        {Of<Area>("Area"), 19},
        {Of<AreaLinkTags>("AreaLinkTags"), 20},
        {Of<Page>("Page"), 21},
        {Of<Button>("Button"), 22},
        {Of<CheckBox>("CheckBox"), 23},
        {Of<Cursor>("Cursor"), 24},
        {Of<Element>("Element"), 25},
        {DispatchOf("Keyframe", keyframe), 26},
        {Of<RotationState>("RotationState"), 28},
        {Of<PosState>("PosState"), 29},
        {Of<ScaleState>("ScaleState"), 30},
        {Of<RectState>("RectState"), 31},
        {Of<TextBaseState>("TextBaseState"), 31},
        {Of<TextState>("TextState"), 33},
        {Of<RichTextState>("RichTextState"), 34},
        {Of<ImageState>("ImageState"), 35},
        {Of<RectShapeState>("RectShapeState"), 36},
        {Of<Focusable>("Focusable"), 37},
        {Of<PageFocusable>("PageFocusable"), 38},
        {Of<Checkable>("Checkable"), 39},
        {Of<Radioable>("Radioable"), 40},
        {Of<AreaLink>("AreaLink"), 41},
        {Of<Material>("Material"), 42},
        {Of<Texture>("Texture"), 43},
        {Of<ActionGotoFrame>("ActionGotoFrame"), 45},
        {Of<ActionContinue>("ActionContinue"), 46},
        {Of<ActionStop>("ActionStop"), 47},
        {Of<ActionPushPage>("ActionPushPage"), 48},
        {Of<ActionPopPage>("ActionPopPage"), 49},
        {DispatchOf("GlyphFont", glyphFont), 51},
        {DispatchOf("PixmapFont", pixmapFont), 52},
        {DispatchOf("ExternalFont", externalFont), 53},
        {Of<FontFamily>("FontFamily"), 54},
        {Of<FontTextCommand>("FontTextCommand"), 56},
        {Of<ColorTextCommand>("ColorTextCommand"), 57},
        {Of<OpacityTextCommand>("OpacityTextCommand"), 58},
        {Of<BoldTextCommand>("BoldTextCommand"), 59},
        {Of<ItalicTextCommand>("ItalicTextCommand"), 60},
        {Of<UnderlineTextCommand>("UnderlineTextCommand"), 61},
        {Of<TextStringTextCommand>("TextStringTextCommand"), 62},
        {Of<FontHeightTextCommand>("FontHeightTextCommand"), 63},
        {Of<ShadowColorTextCommand>("ShadowColorTextCommand"), 64},
        {Of<ShadowOffsetXTextCommand>("ShadowOffsetXTextCommand"), 65},
        {Of<ShadowOffsetYTextCommand>("ShadowOffsetYTextCommand"), 66},
        {Of<OffsetXTextCommand>("OffsetXTextCommand"), 67},
        {Of<OffsetYTextCommand>("OffsetYTextCommand"), 68},
        {Of<TrackingTextCommand>("TrackingTextCommand"), 69},
        {Of<AreaInstanceTextCommand>("AreaInstanceTextCommand"), 70},
        {Of<InterpolationTextCommand>("InterpolationTextCommand"), 71},
        {Of<StringTable>("StringTable"), 72},
        {Of<StringResource>("StringResource"), 73},
    };
    for (const Case& c : cases) {
        const Dispatch& d = c.m_dispatch;
        // The sizes are asserted rather than expected because the lines below index element 0,
        // which would be out of bounds for an object that accepted nothing.
        ASSERT_EQ(d.m_visits.size(), 1u) << d.m_name;
        ASSERT_EQ(d.m_constVisits.size(), 1u) << d.m_name;
        EXPECT_EQ(d.m_visits[0].m_slot, c.m_slot) << d.m_name;
        EXPECT_EQ(d.m_constVisits[0].m_slot, c.m_slot) << d.m_name;
        EXPECT_EQ(d.m_visits[0].m_object, d.m_object) << d.m_name;
        if (d.m_textCommandType >= 0) {
            // The command slots follow the type values from 56 up: ColorTextCommand on 57 must
            // report type 1 and StringTable's 72 is outside the run, its type being -1 here.
            // Renumbering either side alone breaks this.
            EXPECT_EQ(c.m_slot, 56 + d.m_textCommandType) << d.m_name;
        }
    }
}

TEST(KelstVisitor, AnActionHandlerAcceptsThroughItsSecondBaseWithTheWholeHandler)
{
    ActionEventHandler handler;
    EngineObject& base = handler;
    // The base must lie at a different address than the handler, or the pointer comparisons below
    // would pass even if Accept handed over the unadjusted base pointer.
    ASSERT_NE(static_cast<const void*>(&base), static_cast<const void*>(&handler));
    RecordingVisitor visitor;
    RecordingConstVisitor constVisitor;
    // Called through the base, so the virtual call has to convert its pointer back to the full
    // handler before it reaches the visitor.
    base.Accept(visitor);
    static_cast<const EngineObject&>(base).Accept(constVisitor);
    ASSERT_EQ(visitor.m_visits.size(), 1u);
    EXPECT_EQ(visitor.m_visits[0].m_slot, 50);
    EXPECT_EQ(visitor.m_visits[0].m_object, static_cast<const void*>(&handler));
    ASSERT_EQ(constVisitor.m_visits.size(), 1u);
    EXPECT_EQ(constVisitor.m_visits[0].m_object, static_cast<const void*>(&handler));
}

// Both overloads can be called on a plain EventHandler, but neither reaches a slot, unlike
// ActionEventHandler with its slot 50.
TEST(KelstVisitor, AHostEventHandlerAcceptsNothing)
{
    EventHandler handler;
    RecordingVisitor visitor;
    RecordingConstVisitor constVisitor;
    handler.Accept(visitor);
    static_cast<const EventHandler&>(handler).Accept(constVisitor);
    EXPECT_TRUE(visitor.m_visits.empty());
    EXPECT_TRUE(constVisitor.m_visits.empty());
}

}  // namespace
