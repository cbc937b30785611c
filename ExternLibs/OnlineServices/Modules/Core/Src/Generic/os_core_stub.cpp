#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_core.h"

// Least body until the online core is built: creation fails.

namespace Os {

Core* Core::s_pSingleton = nullptr;

u32 Core::create(const Trov::String&, const Trov::String&, void*)
{
    return ResultNotBuilt;
}

void Core::destroy() {}

Core* Core::getSingleton()
{
    return s_pSingleton;
}

}  // namespace Os
