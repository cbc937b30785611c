#pragma once
// The skeleton manager's requests as a world switch meets them. Not built
// yet: the skeleton request record is not made.
#include "trov/core/trov_types.h"

// Resets the skeleton manager's requests: the count to 0 and its 16 pairs of
// floats to 0.
void SKL_fn_vResetRequests();
