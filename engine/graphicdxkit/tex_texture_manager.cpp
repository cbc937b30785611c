#include "engine/graphicdxkit/tex_texture_manager.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/graphicdxkit/tex_bundle_slots.h"
#include "engine/graphicdxkit/tex_texture.h"

namespace {
TEX_st_Texture* g_pstDefaultTexture = nullptr;
}  // namespace

void* TEX_fn_pstLoadTexture(s32 lIndex, void*, u32, u32)
{
    // A key whose data is not available shows the default texture.
    if (BIG_fn_ulOpenEntry(lIndex) == 0)
        return TEX_fn_pstGetDefaultTexture();
    return TEX_fn_pstReadTexture(lIndex);
}

void TEX_fn_vCreateDefaultTexture()
{
    if (g_pstDefaultTexture)
        return;
    g_pstDefaultTexture = TEX_fn_pstCreateFilledTexture(2, 2, TEX_C_ucFormatR5G6B5, 0);
    if (!g_pstDefaultTexture)
        return;
    g_pstDefaultTexture->m_uwRefCount = 1;
    // Magenta and blue checks: plainly not a texture anybody meant.
    auto* pTexture = static_cast<IDirect3DTexture9*>(g_pstDefaultTexture->m_pTexture);
    D3DLOCKED_RECT stRect;
    if (pTexture && SUCCEEDED(pTexture->LockRect(0, &stRect, nullptr, 0))) {
        constexpr u16 kTexels[2][2] = {{0xF81F, 0x001F}, {0x001F, 0xF81F}};
        for (u32 y = 0; y < 2; ++y) {
            u8* pRow = static_cast<u8*>(stRect.pBits) + y * stRect.Pitch;
            for (u32 x = 0; x < 2; ++x) {
                pRow[2 * x] = static_cast<u8>(kTexels[y][x]);
                pRow[2 * x + 1] = static_cast<u8>(kTexels[y][x] >> 8);
            }
        }
        pTexture->UnlockRect(0);
    }
}

TEX_st_Texture* TEX_fn_pstGetDefaultTexture()
{
    return g_pstDefaultTexture;
}

void TEX_fn_vReleaseDefaultTexture()
{
    TEX_st_Texture* pst = g_pstDefaultTexture;
    g_pstDefaultTexture = nullptr;
    TEX_fn_vReleaseTexture(pst);
}

void* TEX_fn_pstLoadTextureList(s32, void*, u32, u32)
{
    return nullptr;
}

void* TEX_fn_pstLoadCubeMapSet(s32, void*, u32, u32)
{
    return nullptr;
}

// Not built yet: texture lists, cube-map sets, the texture-id table and the
// texture manager load and make nothing.

TEX_st_TextureIdTable* TEX_fn_pstCreateTextureIdTable()
{
    return nullptr;
}

void TEX_fn_vFreeTextureIdTable(TEX_st_TextureIdTable*) {}

TEX_st_TextureManager* TEX_fn_pstCreateTextureManager()
{
    return nullptr;
}

void TEX_fn_vFreeTextureManager(TEX_st_TextureManager*) {}
