#include "engine/graphicdxkit/gdrv_compressed_transform.h"

// Least body until the graphics layer's record reader exists (see the header).
bool GDRV_fn_bReadCompressedTransform(GDRV_st_CompressedTransform*)
{
    return false;
}
