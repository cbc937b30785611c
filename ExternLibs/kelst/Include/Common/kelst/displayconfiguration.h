#pragma once
// The reference size in which a package's coordinates are expressed and the
// offset of its origin on the display.
#include "ExternLibs/kelst/Include/Common/kelst/basictypes.h"

namespace kelst {

class DisplayConfiguration {
public:
    virtual ~DisplayConfiguration();                 // slot 0
    virtual Int16 GetDisplayWidth() const = 0;       // slot 1
    virtual Int16 GetDisplayHeight() const = 0;      // slot 2
    virtual Int16 GetDisplayOffsetX() const = 0;     // slot 3
    virtual Int16 GetDisplayOffsetY() const = 0;     // slot 4
};

}  // namespace kelst
