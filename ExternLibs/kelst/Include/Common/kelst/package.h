#pragma once
// A loaded menu package and the display settings it carries.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"

namespace kelst {

class DisplayConfiguration {};

class Package : public EngineObject, public DisplayConfiguration {
    KELST_DECLARE_ACCEPT
};

}  // namespace kelst
