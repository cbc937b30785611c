// The edit box's window on its text: typing, deleting and moving keep the
// insertion point inside a run that fits the box.
#include "ExternLibs/kelst/Include/Common/kelst/edittextextract.h"

#include <gtest/gtest.h>

#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

using namespace kelst;

namespace {

// Every character 10 pixels wide.
class EvenFont : public ExternalFont {
public:
    Int32 GetCharWidth(UInt16) const override { return 10; }
};

class KelstEditTextExtract : public ::testing::Test {
protected:
    KelstEditTextExtract()
    {
        m_font = new EvenFont;
        m_window.SetFont(m_font.GetPtr());
        m_window.SetWidth(40);  // four characters
        m_window.SetDisplayableText(&m_text);
    }
    WideString Visible()
    {
        WideString out;
        m_window.GetVisibleText(&out);
        return out;
    }
    // Types a character at the insertion point.
    void Type(char16_t c)
    {
        m_text.insert(m_text.begin() + m_window.GetInsertPoint(), c);
        m_window.OnInsert();
    }
    void DeleteLeft()
    {
        m_text.erase(m_window.GetInsertPoint() - 1, 1);
        m_window.OnDeleteLeft();
    }

    RefPtr<Font> m_font;
    WideString m_text;
    EditTextExtract m_window;
};

TEST_F(KelstEditTextExtract, TypingPastTheWidthKeepsThePointAtTheWindowsRightEnd)
{
    for (char16_t c : u"abcdefg")
        if (c)
            Type(c);
    EXPECT_EQ(m_window.GetInsertPoint(), 7);
    EXPECT_EQ(m_window.GetRight(), 7);
    EXPECT_EQ(m_window.GetLeft(), 3);
    EXPECT_EQ(Visible(), WideString(u"defg"));
    EXPECT_EQ(m_window.GetInsertOffset(), 4);
}

TEST_F(KelstEditTextExtract, ADeleteAtTheWindowsLeftEndMovesItTwoBackOrOneAtTheStart)
{
    m_text = u"abcdefgh";
    m_window.MoveEnd();
    ASSERT_EQ(m_window.GetLeft(), 4);
    for (int i = 0; i < 4; ++i)
        m_window.MoveLeft();
    ASSERT_EQ(m_window.GetInsertPoint(), 4);
    ASSERT_EQ(m_window.GetLeft(), 4);
    // "abc" then "efgh": the point went left of the window.
    DeleteLeft();
    EXPECT_EQ(m_window.GetInsertPoint(), 3);
    EXPECT_EQ(m_window.GetLeft(), 2);
    EXPECT_EQ(m_window.GetRight(), 6);

    // At the text's second character the window can go one back only.
    m_text = u"abcdefgh";
    m_window.MoveEnd();
    while (m_window.GetInsertPoint() > 1)
        m_window.MoveLeft();
    ASSERT_EQ(m_window.GetLeft(), 1);
    DeleteLeft();
    EXPECT_EQ(m_window.GetInsertPoint(), 0);
    EXPECT_EQ(m_window.GetLeft(), 0);
    EXPECT_EQ(m_window.GetRight(), 4);
}

TEST_F(KelstEditTextExtract, MoveEndShowsTheLastCharactersAndHomeTheFirst)
{
    m_text = u"abcdefghij";
    m_window.MoveEnd();
    EXPECT_EQ(Visible(), WideString(u"ghij"));
    m_window.MoveHome();
    EXPECT_EQ(Visible(), WideString(u"abcd"));
    EXPECT_EQ(m_window.GetInsertPoint(), 0);
    // A reset refits from the end on the next look.
    m_window.Reset();
    EXPECT_EQ(Visible(), WideString(u"ghij"));

    // Tracking widens every gap: three characters and two gaps of 5 fill
    // the 40 exactly; at 6 a gap, only two fit and width is left.
    m_window.SetTracking(5.0f);
    EXPECT_EQ(m_window.FitLeft(10).m_index, 7);
    EXPECT_FALSE(m_window.FitRight(0).m_widthLeft);
    m_window.SetTracking(6.0f);
    const EditTextExtract::Fit fit = m_window.FitRight(0);
    EXPECT_EQ(fit.m_index, 2);
    EXPECT_TRUE(fit.m_widthLeft);
}

TEST_F(KelstEditTextExtract, AnEmptyTextOrNoFontShowsNothing)
{
    EXPECT_EQ(Visible(), WideString());
    EXPECT_EQ(m_window.MoveEnd(), 0);
    EXPECT_EQ(m_window.Refresh(), 0);
    kelst_test::RecordingAssertManager asserts;
    EditTextExtract fontless;
    fontless.SetFont(nullptr);
    EXPECT_TRUE(asserts.Has("font != 0"));
    EXPECT_EQ(fontless.FitLeft(3).m_index, 0);
}

}  // namespace
