#include "engine/world/wor_frame_work.h"

#include "engine/graphicdxkit/tex_texture_manager.h"
#include "engine/world/wor_match_table.h"
#include "engine/world/wor_visibility.h"
#include "engine/world/wor_world.h"

WOR_st_World* WOR_fn_pstGetCurrentWorld()
{
    return WOR_g_CurrentWorld;
}

bool WOR_fn_bIsExclusiveAIMode(const WOR_st_World* pWorld)
{
    return pWorld && pWorld->m_ucExclusiveAIMode != 0;
}

u8 WOR_fn_ucGetCrossViewportByte(const WOR_st_World* pWorld)
{
    return pWorld ? pWorld->m_ucCrossViewport : 0;
}

ENV_st_SuperTexture* WOR_fn_pstGetSuperTexture(const WOR_st_World* pWorld)
{
    return pWorld ? pWorld->m_pstSuperTexture : nullptr;
}

void WOR_fn_vUpdateCrossViewportInfo(WOR_st_World* pWorld)
{
    // The exclusive AI mode freezes the world's display state too.
    if (!pWorld || pWorld->m_ucExclusiveAIMode)
        return;
    WOR_fn_vFadeVisibleVisuals(pWorld);
}

// WOR_fn_vUpdateQuadTreeLinks lives with the quad tree (wor_quad_tree.cpp).

// The texture manager's queue of ids waiting for their streamed textures.
void WOR_fn_vProcessTextureQueue()
{
    TEX_fn_vServiceLoadQueue();
}

void WOR_fn_vReleaseDeferredTextures()
{
    WOR_fn_vReleaseDeferredTexturesOf(WOR_fn_pstDeferredTextures());
}

// No loader or builder makes a static group record, so no group waits here
// for its stamp.
void WOR_fn_vRefreshStaticGroups(WOR_st_World*, u32) {}
