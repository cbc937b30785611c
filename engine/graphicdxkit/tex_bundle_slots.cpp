#include "engine/graphicdxkit/tex_bundle_slots.h"

// Least bodies until textures and the slot table exist (see the header).

TEX_st_Texture* TEX_fn_pstReadTexture(s32)
{
    return nullptr;
}

TEX_st_TextureSlotTable* TEX_fn_pstGetTextureSlotTable()
{
    return nullptr;
}

u16 TEX_fn_uwFindTextureSlot(const TEX_st_TextureSlotTable*, BIG_Key)
{
    return TEX_C_uwNoSlot;
}

TEX_st_TextureSlot* TEX_fn_pstGetTextureSlot(TEX_st_TextureSlotTable*, u16)
{
    return nullptr;
}

BIG_Key TEX_fn_ulGetSlotKey(const TEX_st_TextureSlot*)
{
    return 0xFFFFFFFFu;
}

void TEX_fn_vInitTextureSlot(TEX_st_TextureSlot*) {}

void TEX_fn_vSetSlotTexture(TEX_st_TextureSlot*, TEX_st_Texture*, u8) {}

void TEX_fn_vReleaseTextureSlot(TEX_st_TextureSlot*) {}

void TEX_fn_vSetSlotState(TEX_st_TextureSlot*, u8) {}
