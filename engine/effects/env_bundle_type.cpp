#include "engine/effects/env_bundle_type.h"

#include "engine/effects/env_environment.h"
#include "engine/effects/env_super_texture.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_bundle_slots.h"
#include "engine/world/wor_frame_work.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_log.h"

namespace {

bool IsTextureType(LOA_TypeId uwType)
{
    return uwType == TEX_C_uwTypeTexture || uwType == TEX_C_uwTypeCubeTexture;
}

// Reads the texture whose bytes end at ulEnd. The reader takes "the bytes left
// in the buffer", so the buffer is cut at the texture's end while it reads: a
// texture can neither read its neighbour nor be misled by it. A texture that
// needs more than its own bytes is dropped, and the entry stays readable. The
// reader may switch the buffer over to an expanded block of its own; the
// entry's bytes are put back afterwards (the caller then moves the cursor).
TEX_st_Texture* ReadTexture(LOA_st_LoadBuffer* pBuffer, s32 lIndex, u32 ulEnd)
{
    const u8* pData = pBuffer->m_pData;
    const u32 ulLength = pBuffer->m_ulLength;
    pBuffer->m_ulLength = ulEnd;
    TEX_st_Texture* pstTexture = TEX_fn_pstReadTexture(lIndex);
    const bool bOverrun = LOA_fn_bIsOverrun(pBuffer);
    pBuffer->m_pData = pData;
    pBuffer->m_ulLength = ulLength;
    pBuffer->m_bOverrun = 0;
    if (bOverrun && pstTexture) {
        TEX_fn_vReleaseTexture(pstTexture);
        pstTexture = nullptr;
    }
    return pstTexture;
}

// Whether each of the record's textures has its key and byte count and fits
// in what is left of the entry. Checked before any texture is read: a bundle
// that cannot be read whole is refused without a texture of it loaded,
// placed or shown to the grid, so nobody has to find and undo them.
bool FitsWhole(const LOA_st_LoadBuffer* pBuffer, u32 ulTextures)
{
    u64 ullAt = pBuffer->m_ulCursor;
    const u64 ullEnd = pBuffer->m_ulLength;
    for (u32 i = 0; i < ulTextures; ++i) {
        if (ullEnd - ullAt < 8)
            return false;
        const u32 ulBytes = Trov::ReadU32Le(pBuffer->m_pData + ullAt + 4);
        // The byte count covers itself and the texture that follows.
        if (ulBytes < 4 || ulBytes - 4 > ullEnd - (ullAt + 8))
            return false;
        ullAt += 8 + (ulBytes - 4);
    }
    return true;
}

}  // namespace

void ENV_fn_vRegisterBundleType()
{
    LOA_fn_lRegisterType(&LOA_fn_pLoadType21091, LOA_C_uwTypeSuperTextureBundle);
}

void* LOA_fn_pLoadType21091(s32 lIndex, void* pData, u32, u32)
{
    BIG_fn_ulOpenEntry(lIndex);
    auto* pstBundle = static_cast<ENV_st_SuperTextureBundle*>(pData);
    if (!pstBundle || pstBundle->m_ulState != ENV_C_ulBundleRequested)
        return nullptr;
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    if (!pBuffer || !poKeys)
        return nullptr;
    // A refused bundle stays requested, as one whose key the archive lacks:
    // its owner sees it is not loaded and does not ask for it again.
    if (LOA_fn_bIsOverrun(pBuffer) || !FitsWhole(pBuffer, pstBundle->m_ulTextureCount)) {
        LOA_fn_vReportDamagedEntry(lIndex, LOA_C_uwTypeSuperTextureBundle);
        return nullptr;
    }
    TEX_st_TextureIdTable* pstTable = TEX_fn_pstGetTextureSlotTable();
    for (u32 i = 0; i < pstBundle->m_ulTextureCount; ++i) {
        const BIG_Key ulKey = LOA_fn_ulReadInt(pBuffer);
        const u32 ulBytes = LOA_fn_ulReadInt(pBuffer);
        const u32 ulEnd = pBuffer->m_ulCursor + (ulBytes - 4);
        // Only a texture entry may be read or placed as a texture: a key of
        // another type would have its object taken for one. Type and object
        // are read in one step, as a pack linked in between moves entries.
        LOA_TypeId uwType = 0;
        void* pObject = poKeys->pGetObjectAndTypeOfKey(ulKey, &uwType);
        const bool bTexture = IsTextureType(uwType);
        auto* pstTexture = bTexture ? static_cast<TEX_st_Texture*>(pObject) : nullptr;
        const s32 lTexture = bTexture && !pstTexture ? BIG_fn_lKeyToIndex(ulKey) : -1;
        if (bTexture && !pstTexture) {
            pstTexture = ReadTexture(pBuffer, lTexture, ulEnd);
            if (pstTexture) {
                // The grid's one reference, counted before the loader's table
                // shows the texture to anyone else.
                pstTexture->m_uwRefCount = 1;
                BIG_fn_bSetLoadedObject(lTexture, pstTexture);
                // The current world's grid lists the new texture with every
                // cell that names its key; their unload releases it.
                const WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld();
                ENV_fn_lRegisterSuperTextureObject(pWorld ? WOR_fn_pstGetSuperTexture(pWorld) : nullptr, pstTexture);
            }
        }
        pBuffer->m_ulCursor = ulEnd;

        const u16 uwSlot = pstTexture ? TEX_fn_uwFindTextureSlot(pstTable, ulKey) : TEX_C_uwNoSlot;
        TEX_st_TextureIdEntry* pstSlot = uwSlot != TEX_C_uwNoSlot ? TEX_fn_pstGetTextureSlot(pstTable, uwSlot) : nullptr;
        if (pstSlot && pstBundle->m_ppstSlots) {
            pstBundle->m_ppstSlots[i] = pstSlot;
            TEX_fn_vInitTextureSlot(pstSlot);
            TEX_fn_vSetSlotTexture(pstSlot, pstTexture, TEX_C_ucSlotStreamed);
        }
    }
    pstBundle->m_ulState = ENV_C_ulBundleLoaded;
    return nullptr;
}

void LOA_fn_vRequestType21091(ENV_st_SuperTextureBundle* pstBundle)
{
    if (!pstBundle)
        return;
    pstBundle->m_ulState = ENV_C_ulBundleRequested;
    pstBundle->m_pLoaded = nullptr;
    // The pack's key is asked for as a pack: a key naming a texture (or any
    // other resource) would load that object with nobody to release it.
    // Such a pack stays requested, as one whose key the archive lacks.
    const BIG_Key ulKey = pstBundle->m_ulKey;
    if (BIG_fn_lKeyToIndex(ulKey) >= 0 && BIG_fn_uwGetKeyType(ulKey) != LOA_C_uwTypeSuperTextureBundle) {
        Trov::LogF(Trov::LogWarning, "ENV: super-texture pack 0x%08x names a resource of type %u, not a pack\n", ulKey,
                   u32(BIG_fn_uwGetKeyType(ulKey)));
        return;
    }
    if (LOA_cl_Loader* poLoader = LOA_fn_pGetLoader())
        poLoader->bLoadIndex(BIG_fn_lKeyToIndex(pstBundle->m_ulKey), 0, pstBundle, &pstBundle->m_pLoaded,
                             LOA_C_uwTypeSuperTextureBundle);
}

void LOA_fn_vReleaseType21091(ENV_st_SuperTextureBundle* pstBundle, const ENV_st_SuperTexture* pstGrid)
{
    if (!pstBundle)
        return;
    pstBundle->m_ulState = ENV_C_ulBundleIdle;
    for (u32 i = 0; pstBundle->m_ppstSlots && i < pstBundle->m_ulTextureCount; ++i) {
        TEX_st_TextureIdEntry* pstSlot = pstBundle->m_ppstSlots[i];
        if (!pstSlot || ENV_fn_bIsKeyInLoadedCell(pstGrid, TEX_fn_ulGetSlotKey(pstSlot)))
            continue;
        TEX_fn_vReleaseTextureSlot(pstSlot);
        TEX_fn_vSetSlotState(pstSlot, 0);
        // A second release must not release the slot again.
        pstBundle->m_ppstSlots[i] = nullptr;
    }
}
