/*
 * Looks up a mesh key's index and a visual's element count, answering in one byte even when a
 * pointer on the way is null.
 */
#include "engine/world/gao_visual_parts.h"

#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_mesh.h"

u8 GAO_fn_ucFindMeshKey(const GDRV_st_Mesh* pstMesh, u32 ulKey)
{
    const GDRV_st_MorphStreams* pst = pstMesh ? pstMesh->m_pstMorphs : nullptr;
    // Stopping before index 255 keeps a found index distinct from GAO_C_ucNoMeshKey; a key first
    // held at entry 255 or later counts as absent.
    for (u32 i = 0; pst && pst->m_astStreams && i < pst->m_ulStreamCount && i < GAO_C_ucNoMeshKey; ++i)
        if (pst->m_astStreams[i].m_ulId == ulKey)
            return static_cast<u8>(i);
    return GAO_C_ucNoMeshKey;
}

u8 GAO_fn_ucGetElementPartEnabled(const GAO_st_Visual* pstVisual)
{
    const GAO_st_MatrixPalette* pst = pstVisual && (pstVisual->m_ulFlags & GAO_C_ulVisualPalette) ? pstVisual->m_pstPalette
                                                                                                   : nullptr;
    return pst && pst->m_pstElementColours ? pst->m_ucElementCount : 0;
}
