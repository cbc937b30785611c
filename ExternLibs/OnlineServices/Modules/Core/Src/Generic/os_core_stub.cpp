#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_core.h"

// Least body until the online core is built: it is never created.

namespace Os {

Core* Core::s_pSingleton = nullptr;

Core* Core::getSingleton()
{
    return s_pSingleton;
}

}  // namespace Os
