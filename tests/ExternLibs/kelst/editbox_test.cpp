// The edit box: editing with the selection, typing within the limits, the
// mask, cancel and validate, the caret under the pointer.
#include <gtest/gtest.h>

#include <variant>

#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagestack.h"
#include "ExternLibs/kelst/support/kelst_menus.h"

namespace {

using namespace kelst;
using kelst_test::CallLog;
using kelst_test::MenuHost;
namespace keys = kelst_test::keys;

// An edit box "e" above a button "below": its field a button area whose
// text element is 100 wide in the recording font (10 units a character),
// its caret an area of one logging element.
class KelstEditBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_font = new kelst_test::RecordingFont;
        m_family.SetFont(m_font.GetPtr());
        m_field.SetId(Id::Hash("field"));
        m_field.SetFixedRect({0, 100, 0, 20});
        m_textElement = m_host.Add(&m_field, WidgetType::TEXT, "text");
        m_text = static_cast<Text*>(m_textElement->GetWidget());
        m_text->m_fontFamily = &m_family;
        TextState* state = static_cast<TextState*>(m_text->GetCurrentState());
        state->m_fontHeight = 16.0f;
        state->GetRectProperties().m_rect = {0, 100, 0, 20};
        m_caret.SetId(Id::Hash("caret"));
        kelst_test::AddTimed(&m_caret, &m_host.m_log, "caret", {0, 2, 0, 16}, {0});

        m_page.SetId(Id::Hash("page"));
        m_element = m_host.Add<Focusable>(&m_page, WidgetType::EDITBOX, "e");
        m_below = m_host.Add<Focusable>(&m_page, WidgetType::BUTTON_INSTANCE, "below");
        MenuHost::Join(m_element, m_below, Focusable::DOWN);
        m_edit = static_cast<EditBox*>(m_element->GetWidget());
        m_edit->GetAreaLink(EditBox::FIELD_LINK).SetArea(&m_field);
        m_edit->GetAreaLink(EditBox::FIELD_LINK).SetTimingStrategy(TimingStrategyType::TICK);
        m_edit->GetAreaLink(EditBox::CURSOR_LINK).SetArea(&m_caret);
        m_edit->GetAreaLink(EditBox::CURSOR_LINK).SetTimingStrategy(TimingStrategyType::TICK);
        m_stack.Push(&m_page, true, 0);
    }
    void TearDown() override { m_stack.Pop(true, 0); }

    // Selects the edit box with the text.
    void Start(const char16_t* text, UInt16 maxLength = 0, char16_t mask = 0)
    {
        m_edit->m_maxLength = maxLength;
        m_edit->SetMaskCharacter(mask);
        m_edit->SetText(text);
        m_page.SelectDefaultFocus();
        Shown();
        m_host.m_log.clear();
    }
    // The field's text as drawn.
    std::string Shown()
    {
        m_font->m_runs.clear();
        m_edit->Draw();
        std::string shown;
        for (const auto& run : m_font->m_runs)
            shown += run.m_text;
        return shown;
    }
    bool Down(const KeyEvent& key) { return m_stack.HandleKeyDown(key); }

    MenuHost m_host;
    RefPtr<kelst_test::RecordingFont> m_font;
    FontFamily m_family;
    Button m_field;
    Area m_caret;
    Element* m_textElement = nullptr;
    Text* m_text = nullptr;
    Page m_page;
    Focusable* m_element = nullptr;
    Focusable* m_below = nullptr;
    EditBox* m_edit = nullptr;
    PageStack m_stack{true, true};
};

std::string Narrow(const WideString& text)
{
    return std::string(text.begin(), text.end());
}

TEST_F(KelstEditBox, KeySequences)
{
    using Key = std::variant<char16_t, UInt32>;  // a character or a key code
    struct Case {
        const char* m_name;
        const char16_t* m_start;
        UInt16 m_maxLength;
        char16_t m_mask;
        std::vector<Key> m_keys;
        std::string m_text;
        std::string m_shown;
        bool m_lastConsumed;
        bool m_editing;
        CallLog m_events;  // besides the key events
    };
    const Case cases[] = {
        {"a fifth character at most four", u"abcd", 4, 0, {u'e'}, "abcd", "abcd", true, true, {}},
        {"typed at the caret", u"ac", 0, 0, {UInt32(keys::LEFT), u'b', UInt32(keys::END), u'd'}, "abcd", "abcd",
         true, true, {}},
        {"masked", u"", 0, u'*', {u'a', u'b', u'c'}, "abc", "***", true, true, {}},
        {"masked, one erased", u"", 0, u'*', {u'a', u'b', u'c', UInt32(keys::BACKSPACE)}, "ab", "**", true, true, {}},
        {"delete at the caret", u"abc", 0, 0, {UInt32(keys::HOME), UInt32(keys::DELETE)}, "bc", "bc", true, true, {}},
        {"cancel restores", u"hi", 0, 0, {u'x', u'y', UInt32(keys::ESCAPE)}, "hi", "hi", true, false,
         {"e escape"}},
        {"validate moves down", u"hi", 0, 0, {u'!', UInt32(keys::ENTER)}, "hi!", "hi!", true, false,
         {"e activate", "e killfocus", "below setfocus"}},
        {"up with nothing above", u"hi", 0, 0, {UInt32(keys::UP)}, "hi", "hi", false, true, {}},
        {"down leaves and validates", u"hi", 0, 0, {UInt32(keys::DOWN)}, "hi", "hi", true, false,
         {"e activate", "e killfocus", "below setfocus"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_name);
        m_below->KillFocus();
        Start(c.m_start, c.m_maxLength, c.m_mask);
        ASSERT_TRUE(m_edit->IsEditing());
        bool consumed = false;
        for (const Key& key : c.m_keys)
            consumed = Down(std::holds_alternative<char16_t>(key) ? kelst_test::Character(std::get<char16_t>(key))
                                                                   : kelst_test::Key(std::get<UInt32>(key)));
        EXPECT_EQ(consumed, c.m_lastConsumed);
        EXPECT_EQ(Narrow(m_edit->GetText()), c.m_text);
        EXPECT_EQ(Shown(), c.m_shown);
        EXPECT_EQ(m_edit->IsEditing(), c.m_editing);
        CallLog events;
        for (const std::string& call : m_host.Events())
            if (call.find("key") == std::string::npos)
                events.push_back(call);
        EXPECT_EQ(events, c.m_events);
        // Editing again for the next case.
        m_element->KillFocus();
        m_host.m_log.clear();
    }
}

// Memory running out at any block a typed character or a new text takes:
// the key is left unhandled or the text refused, "out of memory" is
// reported, the text and what is drawn stay as they were, and the next key
// is taken.
// The library's blocks through hooks that can refuse one, from before the
// edit box is made until after it goes.
struct RefusableBlocks {
    kelst_test::CountingAllocator m_memory;
};
class KelstEditBoxMemory : public RefusableBlocks, public KelstEditBox {};

TEST_F(KelstEditBoxMemory, MemoryRunningOutRefusesTheKeyOrTheTextAndKeepsWhatIsShown)
{
    kelst_test::CountingAllocator& memory = m_memory;
    kelst_test::RecordingAssertManager asserts;
    const std::string longer = "hello there, and a text longer than any room the first one left";
    const WideString longerText(longer.begin(), longer.end());
    for (const bool typed : {true, false}) {
        int refusals = 0;
        for (long n = 0; n < 16; ++n) {
            SCOPED_TRACE(std::string(typed ? "typed" : "set") + ", refusing block " + std::to_string(n));
            // Longer than a string holds without a block of its own.
            m_below->KillFocus();
            Start(u"hello there", 0, u'*');
            const std::string shown = Shown();
            asserts.Clear();
            memory.RefuseFrom(n);
            bool consumed = true;
            if (typed)
                consumed = Down(kelst_test::Character(u'x'));
            else
                m_edit->SetText(longerText);
            memory.Disarm();
            if (!memory.Refused()) {
                EXPECT_EQ(Narrow(m_edit->GetText()), typed ? "hello therex" : longer);
                m_element->KillFocus();
                break;
            }
            ++refusals;
            if (typed) {
                EXPECT_FALSE(consumed);
            }
            EXPECT_TRUE(asserts.Has("out of memory"));
            EXPECT_EQ(Narrow(m_edit->GetText()), "hello there");
            EXPECT_EQ(Shown(), shown);
            EXPECT_TRUE(Down(kelst_test::Character(u'!')));
            EXPECT_EQ(Narrow(m_edit->GetText()), "hello there!");
            m_element->KillFocus();
        }
        EXPECT_GT(refusals, 0) << (typed ? "typed" : "set");
    }
}

// A text widget keeps its text when a new one cannot be had.
TEST(KelstTextMemory, ATextThatCannotBeHadLeavesTheOldOneAndIsReported)
{
    kelst_test::MenuHost host;
    kelst_test::CountingAllocator memory;
    kelst_test::RecordingAssertManager asserts;
    Area area;
    Text* text = static_cast<Text*>(host.Add(&area, WidgetType::TEXT, "text")->GetWidget());
    text->SetText(u"before");
    const WideString longer(u"a text longer than the room of the one before it");
    memory.RefuseFrom(0);
    text->SetText(longer);
    memory.Disarm();
    ASSERT_TRUE(memory.Refused());
    EXPECT_EQ(Narrow(text->GetSourceText()), "before");
    EXPECT_TRUE(asserts.Has("out of memory"));
    text->SetText(longer);
    EXPECT_EQ(Narrow(text->GetSourceText()), Narrow(longer));
}

TEST_F(KelstEditBox, LosingTheSelectionWhileEditingActivatesOnce)
{
    Start(u"name");
    m_page.ChangeSelection(m_below);
    m_element->KillFocus();
    EXPECT_FALSE(m_edit->IsEditing());
    // The widget hears of the lost selection before the handlers do.
    EXPECT_EQ(m_host.Events(), (CallLog{"e activate", "e killfocus", "below setfocus"}));
}

TEST_F(KelstEditBox, AClickPlacesTheCaretAtTheNearestGapAndLeftOfTheTextAtTheEnd)
{
    Start(u"abc");
    struct Case {
        Int16 m_x;
        UInt16 m_point;
    };
    // Characters of 10: the gap nearest to the point.
    const Case cases[] = {{-50, 3}, {-2, 0}, {4, 0}, {6, 1}, {24, 2}, {60, 3}};
    for (const Case& c : cases) {
        // Left of the box the page would not route it: straight to the widget.
        MouseEvent press = kelst_test::Pointer(c.m_x, 10);
        m_edit->OnMouseDown(m_element, &press);
        EXPECT_EQ(m_edit->GetExtract().GetInsertPoint(), c.m_point) << c.m_x;
    }
}

TEST_F(KelstEditBox, TheCaretIsDrawnAfterTheCharactersBeforeTheInsertionPointWhileSelected)
{
    Start(u"abc");
    Down(kelst_test::Key(keys::LEFT));
    m_host.m_log.clear();
    m_edit->Draw();
    CallLog caret;
    for (const std::string& call : m_host.m_log)
        if (call.rfind("matrix translate", 0) == 0 || call.rfind("caret draw", 0) == 0)
            caret.push_back(call);
    EXPECT_EQ(caret, (CallLog{"matrix translate 0 0 0", "matrix translate 0 0 0", "matrix translate 20 16 0",
                              "caret draw - null FEFEFEFE"}));

    m_page.ChangeSelection(m_below);
    EXPECT_FALSE(m_caret.IsVisible());
}

TEST_F(KelstEditBox, TheFieldPlaysTheFocusStatesSegmentUntilTheNextStarts)
{
    m_field.SetFrameDuration(1);
    Start(u"abc");
    // Selected: the segment from 30 to 40 of 1 ms frames.
    EXPECT_EQ(m_field.GetTime(), 30u);
    EXPECT_TRUE(m_field.IsPlaying());
    m_edit->Update(0, 9);
    EXPECT_EQ(m_field.GetTime(), 39u);
    m_edit->Update(0, 1);
    EXPECT_FALSE(m_field.IsPlaying());
    m_edit->Update(0, 5);
    EXPECT_EQ(m_field.GetTime(), 39u);
}

TEST_F(KelstEditBox, ACopyTakesTheLimitAndTheMaskButNotTheText)
{
    Start(u"secret", 8, u'*');
    EditBox copy;
    copy.SetCurrentState(new ScaleState);
    copy.CopyFrom(m_edit);
    EXPECT_EQ(copy.m_maxLength, 8);
    EXPECT_EQ(copy.GetMaskCharacter(), u'*');
    EXPECT_TRUE(copy.GetText().empty());
    copy.SetText(u"abcdefghij");
    EXPECT_EQ(Narrow(copy.GetText()), "abcdefgh");
    EXPECT_EQ(Narrow(copy.GetDisplayedText()), "********");
}

TEST_F(KelstEditBox, WithoutAFontNothingIsDrawnAndEditingStops)
{
    kelst_test::RecordingAssertManager asserts;
    Start(u"abc");
    m_text->m_fontFamily = nullptr;
    EXPECT_EQ(Shown(), "");
    EXPECT_TRUE(asserts.Has("text->GetFontFamily() != 0"));
    // Every frame draws it again; it is said once.
    Shown();
    Shown();
    size_t said = 0;
    for (const auto& report : asserts.GetReports())
        said += report.m_expression == "text->GetFontFamily() != 0";
    EXPECT_EQ(said, 1u);
    EXPECT_FALSE(m_edit->IsEditing());
    EXPECT_TRUE(m_host.m_log.empty());

    const WideString tooLong(EditBox::MAX_TEXT, u'x');
    m_edit->SetText(tooLong);
    EXPECT_TRUE(asserts.Has("str.size() < KELST_MAX_UINT16"));
    EXPECT_EQ(Narrow(m_edit->GetText()), "abc");
}

}  // namespace
