#pragma once
// Base of the small property blocks that areas, materials, packages, widgets,
// states and text commands embed.
#include "ExternLibs/kelst/Include/Common/kelst/memory.h"

namespace kelst {

class PropertyObject {
    KELST_LIBRARY_ALLOCATED
public:
    virtual ~PropertyObject();  // slot 0, the only one
};

}  // namespace kelst
