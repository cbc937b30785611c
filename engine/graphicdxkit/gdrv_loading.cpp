/*
 * Reads the back-buffer size from the driver's present parameters and forwards the loading image
 * to the present code.
 */
#include "engine/graphicdxkit/gdrv_loading.h"

#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_present.h"

bool GDRV_fn_bGetScreenSize(const GDRV_cl_Driver* poDriver, u32* pulWidth, u32* pulHeight)
{
    // A driver without present parameters counts as none: both sizes become 0.
    const D3DPRESENT_PARAMETERS* pst = poDriver ? poDriver->m_pstPresentParameters : nullptr;
    if (pulWidth)
        *pulWidth = pst ? pst->BackBufferWidth : 0;
    if (pulHeight)
        *pulHeight = pst ? pst->BackBufferHeight : 0;
    return pst != nullptr;
}

void GDRV_fn_vDrawLoadingFrame(TEX_st_Texture* pstTexture, f32 fX, f32 fY)
{
    GDRV_fn_vPresentImageAt(pstTexture, fX, fY);
}
