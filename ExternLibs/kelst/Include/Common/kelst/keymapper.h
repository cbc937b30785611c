#pragma once
// The host's answer to which key means which widget action. The action
// numbers belong to the widgets; the library never interprets a key. The
// host installs its object with Set and keeps ownership.
#include "ExternLibs/kelst/Include/Common/kelst/input.h"
#include "ExternLibs/kelst/Include/Common/kelst/singleton.h"

namespace kelst {

class KeyMapper : public Singleton<KeyMapper> {
public:
    virtual ~KeyMapper();                                                    // slot 0
    // Edit boxes, actions 0 to 10.
    virtual bool IsEditBoxAction(const KeyEvent* key, Int32 action) const = 0;   // slot 1
    // Buttons and page instances, actions 0 to 5.
    virtual bool IsButtonAction(const KeyEvent* key, Int32 action) const = 0;    // slot 2
    // List boxes, actions 0 to 7.
    virtual bool IsListBoxAction(const KeyEvent* key, Int32 action) const = 0;   // slot 3
    // Sliders, actions 0 to 7.
    virtual bool IsSliderAction(const KeyEvent* key, Int32 action) const = 0;    // slot 4
};

}  // namespace kelst
