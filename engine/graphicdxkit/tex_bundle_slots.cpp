#include "engine/graphicdxkit/tex_bundle_slots.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/graphicdxkit/tex_texture.h"

TEX_st_Texture* TEX_fn_pstReadTexture(s32 lIndex)
{
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (!pBuffer || !pBuffer->m_pData)
        return nullptr;
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    const bool bCube = poKeys && poKeys->uwGetIndexType(lIndex) == TEX_C_uwTypeCubeTexture;
    return TEX_fn_pstReadTextureFrom(pBuffer, bCube);
}

// Least bodies until the slot table exists (see the header).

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
