#include "ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking.h"

// Least body until the tracking system is built: none is made.

namespace Os::Tracking {

bool Tag::create()
{
    return false;
}

}  // namespace Os::Tracking
