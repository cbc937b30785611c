#pragma once
// Waiting on descriptors with a time-out that holds while signals arrive.
#include <poll.h>

#include "platform/base/plt_types.h"

// poll, but a signal that cuts the wait short resumes it for what is left of
// the time given, not for the whole of it again: signals arriving faster than
// the time-out would otherwise hold the caller for good. A negative time-out
// waits with no limit. -1 with errno on failure.
int PLT_fn_iPoll(pollfd* pFds, u32 ulCount, int iTimeoutMs);
