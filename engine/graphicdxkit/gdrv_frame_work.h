#pragma once
// Graphics-manager state that the frame tasks read.
#include "trov/core/trov_types.h"

// The texture manager's current stamp; false when no texture manager exists.
bool GDRV_fn_bGetGraphicsManagerStamp(u32* pulStamp);
