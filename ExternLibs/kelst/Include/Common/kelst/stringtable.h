#pragma once
// A package's localised strings, served by identifier.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"

namespace kelst {

class StringTable : public EngineObject {
    KELST_DECLARE_ACCEPT
};

class StringResource : public EngineObject {
    KELST_DECLARE_ACCEPT
    KELST_POOLED
};

}  // namespace kelst
