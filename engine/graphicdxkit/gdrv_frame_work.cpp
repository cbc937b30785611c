#include "engine/graphicdxkit/gdrv_frame_work.h"

// Least body until the graphics managers exist: there is no manager to read.
bool GDRV_fn_bGetGraphicsManagerStamp(u32* pulStamp)
{
    if (pulStamp)
        *pulStamp = 0;
    return false;
}
