/*
 * Presents the texture-id table as slots, holding no state of its own. Each call passes on to the
 * texture manager, which works on the one global table; the table argument only shows that a table
 * exists or is that same one. State changes turn the entry pointer back into its id first.
 */
#include "engine/graphicdxkit/tex_bundle_slots.h"

#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"

namespace {

// The id is the entry's position in the table, so the fourth entry gives 3. A pointer outside the
// array, or no table, gives the no-id value.
u16 IdOf(const TEX_st_TextureIdEntry* pstSlot)
{
    const TEX_st_TextureIdTable* pstTable = TEX_fn_pstGetTextureIdTable();
    if (!pstTable || pstSlot < pstTable->m_astEntries || pstSlot >= pstTable->m_astEntries + TEX_C_ulMaxTextureIds)
        return TEX_C_uwNoTextureId;
    return static_cast<u16>(pstSlot - pstTable->m_astEntries);
}

}  // namespace

TEX_st_TextureIdTable* TEX_fn_pstGetTextureSlotTable()
{
    return TEX_fn_pstGetTextureIdTable();
}

u16 TEX_fn_uwFindTextureSlot(const TEX_st_TextureIdTable* pstTable, BIG_Key ulKey)
{
    return pstTable ? TEX_fn_uwFindTextureId(ulKey) : TEX_C_uwNoSlot;
}

TEX_st_TextureIdEntry* TEX_fn_pstGetTextureSlot(TEX_st_TextureIdTable* pstTable, u16 uwIndex)
{
    return pstTable == TEX_fn_pstGetTextureIdTable() ? TEX_fn_pstGetTextureIdEntry(uwIndex) : nullptr;
}

BIG_Key TEX_fn_ulGetSlotKey(const TEX_st_TextureIdEntry* pstSlot)
{
    return pstSlot ? pstSlot->m_ulKey : BIG_C_ulNoKey;
}

void TEX_fn_vInitTextureSlot(TEX_st_TextureIdEntry* pstSlot)
{
    TEX_fn_vRetireIdTextures(pstSlot);
}

void TEX_fn_vSetSlotTexture(TEX_st_TextureIdEntry* pstSlot, TEX_st_Texture* pstTexture, u8 ucState)
{
    // The texture is set before the id moves to its new list.
    TEX_fn_vSetIdTexture(pstSlot, pstTexture);
    TEX_fn_vSetSlotState(pstSlot, ucState);
}

void TEX_fn_vReleaseTextureSlot(TEX_st_TextureIdEntry* pstSlot)
{
    TEX_fn_vSetIdTexture(pstSlot, nullptr);
}

void TEX_fn_vSetSlotState(TEX_st_TextureIdEntry* pstSlot, u8 ucState)
{
    TEX_fn_vMoveIdToList(IdOf(pstSlot), ucState);
}
