#pragma once
// The game's answer to which key means which menu widget action. Keys come
// from the game's input sampling: virtual-key codes for the keyboard and
// 256 x pad + button for the controllers. It has no state.
#include "ExternLibs/kelst/Include/Common/kelst/keymapper.h"

class GUI_KeymapperKOVA : public kelst::KeyMapper {
public:
    // An action outside a widget's table reports "false" and answers false.
    bool IsEditBoxAction(const kelst::KeyEvent* pstKey, kelst::Int32 lAction) const override;
    bool IsButtonAction(const kelst::KeyEvent* pstKey, kelst::Int32 lAction) const override;
    bool IsListBoxAction(const kelst::KeyEvent* pstKey, kelst::Int32 lAction) const override;
    bool IsSliderAction(const kelst::KeyEvent* pstKey, kelst::Int32 lAction) const override;
};
