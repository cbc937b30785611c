/*
 * Reads the texture manager's stamp through an optional pointer, storing zero when there is no
 * manager.
 */
#include "engine/graphicdxkit/gdrv_frame_work.h"

#include "engine/graphicdxkit/tex_texture_manager.h"

bool GDRV_fn_bGetGraphicsManagerStamp(u32* pulStamp)
{
    const TEX_st_TextureManager* pstManager = TEX_fn_pstGetTextureManager();
    if (pulStamp)
        *pulStamp = pstManager ? pstManager->m_ulStamp : 0;
    return pstManager != nullptr;
}
