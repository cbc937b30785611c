/*
 * Answers by table lookup: the action number is a position in the widget's table, the entry there
 * lists the key codes that mean the action, and one match is enough. The four methods differ only
 * in the table they hand to Matches, which does the range check and the search. Because position
 * is the action number, an entry inserted in the middle shifts the keys of the actions after it.
 */
#include "engine/graphicdxkit/guinterface/gui_keymapper.h"

#include <span>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"

namespace {

constexpr const char* kSource = "gui_keymapper";

// Keys shared by several actions. Edit boxes leave the pads' second cancel
// buttons (266, 522) to the text they edit.
constexpr kelst::UInt32 kValidate[] = {13, 256, 512, 768};
constexpr kelst::UInt32 kEditCancel[] = {27, 257, 513, 770};
constexpr kelst::UInt32 kCancel[] = {27, 257, 266, 513, 522, 770};

constexpr kelst::UInt32 kCodeNull[] = {0};
constexpr kelst::UInt32 kLeft[] = {37};
constexpr kelst::UInt32 kRight[] = {39};
constexpr kelst::UInt32 kUp[] = {38};
constexpr kelst::UInt32 kDown[] = {40};
constexpr kelst::UInt32 kHome[] = {36};
constexpr kelst::UInt32 kEnd[] = {35};
constexpr kelst::UInt32 kBackspace[] = {8};
constexpr kelst::UInt32 kDelete[] = {46};

using Keys = std::span<const kelst::UInt32>;

// Action 0 matches key code 0 and keeps kValidate at 1. Key 266 with action 2 finds no match here,
// while action 5 of kFocusActions, kCancel, accepts it.
constexpr Keys kEditActions[] = {kCodeNull, kValidate, kEditCancel, kLeft, kRight, kUp,
                                 kDown,     kHome,     kEnd,        kBackspace, kDelete};
constexpr Keys kFocusActions[] = {kUp, kDown, kLeft, kRight, kValidate, kCancel};
// List boxes and sliders share one table.
constexpr Keys kListActions[] = {kUp, kDown, kLeft, kRight, kHome, kEnd, kValidate, kCancel};

bool Matches(std::span<const Keys> aActions, const kelst::KeyEvent* pstKey, kelst::Int32 lAction)
{
    const bool bKnown = lAction >= 0 && static_cast<size_t>(lAction) < aActions.size();
    KELST_ASSERT_AS(kSource, bKnown, "false");
    // A null key event answers false without a report, as the assertion covers only the action
    // number.
    if (!bKnown || !pstKey)
        return false;
    for (kelst::UInt32 ulKey : aActions[static_cast<size_t>(lAction)])
        if (ulKey == pstKey->m_key)
            return true;
    return false;
}

}  // namespace

bool GUI_KeymapperKOVA::IsEditBoxAction(const kelst::KeyEvent* pstKey, kelst::Int32 lAction) const
{
    return Matches(kEditActions, pstKey, lAction);
}

bool GUI_KeymapperKOVA::IsButtonAction(const kelst::KeyEvent* pstKey, kelst::Int32 lAction) const
{
    return Matches(kFocusActions, pstKey, lAction);
}

bool GUI_KeymapperKOVA::IsListBoxAction(const kelst::KeyEvent* pstKey, kelst::Int32 lAction) const
{
    return Matches(kListActions, pstKey, lAction);
}

bool GUI_KeymapperKOVA::IsSliderAction(const kelst::KeyEvent* pstKey, kelst::Int32 lAction) const
{
    return Matches(kListActions, pstKey, lAction);
}
