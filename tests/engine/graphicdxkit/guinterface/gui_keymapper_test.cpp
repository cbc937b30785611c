/*
 * Asks the key mapper every action of every widget for a table of keys and compares each answer
 * with the one action expected, so a key that triggers a second action fails as surely as one that
 * triggers none. Ask turns a widget and a key into the matching mapper call, and RecordingAsserts
 * catches the library's reports meanwhile. Actions inside a widget's range must report nothing,
 * while actions outside it must report once and answer false.
 */
#include "engine/graphicdxkit/guinterface/gui_keymapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"

namespace {

// Installs itself for as long as it lives, so its scope decides which calls are recorded. Two must
// not overlap: the end of either one leaves no manager installed.
class RecordingAsserts : public kelst::AssertManager {
public:
    RecordingAsserts() { kelst::SetAssertManager(this); }
    ~RecordingAsserts() override { kelst::SetAssertManager(nullptr); }
    kelst::Int32 Assert(const char* szExpression, const char*, kelst::Int32) override
    {
        m_aExpressions.emplace_back(szExpression);
        return 0;
    }
    std::vector<std::string> m_aExpressions;
};

// The order matters: the values index kActionCount and the expected actions of each key.
enum class Widget { Edit, Focus, List, Slider };

bool Ask(const GUI_KeymapperKOVA& oMapper, Widget eWidget, kelst::UInt32 ulKey, kelst::Int32 lAction)
{
    const kelst::KeyEvent stKey{.m_key = ulKey};
    switch (eWidget) {
    case Widget::Edit: return oMapper.IsEditBoxAction(&stKey, lAction);
    case Widget::Focus: return oMapper.IsButtonAction(&stKey, lAction);
    case Widget::List: return oMapper.IsListBoxAction(&stKey, lAction);
    case Widget::Slider: return oMapper.IsSliderAction(&stKey, lAction);
    }
    return false;
}

// The action each widget gives a key, or -1 when no action of its table
// matches.
struct KeyCase {
    kelst::UInt32 ulKey;
    kelst::Int32 lEdit;
    kelst::Int32 lFocus;
    kelst::Int32 lList;
};

constexpr kelst::Int32 kNone = -1;
// How many actions each widget has, in the order of Widget; the valid actions run from 0 to one
// less.
constexpr kelst::Int32 kActionCount[] = {11, 6, 8, 8};

TEST(GuiKeymapper, EachKeyMeansItsWidgetsActionsAndNoOther)
{
    // Key 13, for example, must answer true to edit action 1, focus action 4 and list or slider
    // action 6, and false to all the others.
    const KeyCase aCases[] = {
        {0, 0, kNone, kNone},       // only the edit box's action 0
        {266, kNone, 5, 7},         // the pads' second cancel: not while editing
        {522, kNone, 5, 7},
        {27, 2, 5, 7},              // escape cancels everywhere
        {770, 2, 5, 7},
        {13, 1, 4, 6},              // validate
        {768, 1, 4, 6},
        {36, 7, kNone, 4},          // home
        {35, 8, kNone, 5},          // end
        {37, 3, 2, 2},
        {39, 4, 3, 3},
        {38, 5, 0, 0},
        {40, 6, 1, 1},
        {8, 9, kNone, kNone},
        {46, 10, kNone, kNone},
        {65, kNone, kNone, kNone},
    };
    RecordingAsserts oAsserts;
    GUI_KeymapperKOVA oMapper;
    for (const KeyCase& stCase : aCases) {
        // The slider is held to the same actions as the list, so lList stands twice.
        const kelst::Int32 aExpected[] = {stCase.lEdit, stCase.lFocus, stCase.lList, stCase.lList};
        for (int iWidget = 0; iWidget < 4; ++iWidget)
            for (kelst::Int32 lAction = 0; lAction < kActionCount[iWidget]; ++lAction)
                EXPECT_EQ(Ask(oMapper, static_cast<Widget>(iWidget), stCase.ulKey, lAction),
                          lAction == aExpected[iWidget])
                    << "key " << stCase.ulKey << " widget " << iWidget << " action " << lAction;
    }
    EXPECT_TRUE(oAsserts.m_aExpressions.empty());
}

TEST(GuiKeymapper, AnActionOutOfRangeReportsAndAnswersFalse)
{
    struct OutOfRange {
        Widget eWidget;
        kelst::Int32 lAction;
    };
    // The first four are one past each widget's last action; -1 checks the lower end.
    const OutOfRange aCases[] = {
        {Widget::Edit, 11}, {Widget::Focus, 6}, {Widget::List, 8}, {Widget::Slider, 8}, {Widget::Edit, -1},
    };
    GUI_KeymapperKOVA oMapper;
    for (const OutOfRange& stCase : aCases) {
        // A new recorder for each case, so that exactly one report can be expected.
        RecordingAsserts oAsserts;
        // Key 0 matches the edit box's first action: a miss must not read
        // past its table into it or anything else.
        EXPECT_FALSE(Ask(oMapper, stCase.eWidget, 0, stCase.lAction));
        ASSERT_EQ(oAsserts.m_aExpressions.size(), 1u);
        EXPECT_EQ(oAsserts.m_aExpressions[0], "false");
    }
}

}  // namespace
