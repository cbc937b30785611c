#pragma once
// Graphics-manager state that the frame tasks read.
#include "trov/core/trov_types.h"

// The graphics manager's first word (its update stamp, compared with the
// super-texture manager's); false when no graphics manager exists.
bool GDRV_fn_bGetGraphicsManagerStamp(u32* pulStamp);
