// The materials module's resources as the loader and the graphics start-up
// meet them: the render-material load callback, the default material, and
// named texture lists.
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/shaders/shd_named_textures.h"
#include "engine/graphicdxkit/tex_texture.h"

#include <cstring>
#include <new>

namespace {

MAT_st_Material* g_pstDefaultMaterial = nullptr;

void DisposeMaterial(void* pObject)
{
    MAT_fn_lReleaseMaterial(static_cast<MAT_st_Material*>(pObject));
}

void DisposeNamedList(void* pObject)
{
    SHD_fn_vReleaseNamedTextureList(static_cast<SHD_st_NamedTextureList*>(pObject));
}

// The smallest stored record: version, an empty name, index, mode, two values.
constexpr u32 kSmallestRecord = 4 + 1 + 2 + 1 + 8;

}  // namespace

// ---- render materials ----

void* MAT_fn_pstLoadMaterial(s32 lIndex, void*, u32, u32)
{
    if (BIG_fn_ulOpenEntry(lIndex) == 0)
        return nullptr;
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    const u8 ucLayers = LOA_fn_ucReadByte(pBuffer);
    // More than four layers would be cut to four and the rest read out of step.
    if (LOA_fn_bIsOverrun(pBuffer) || ucLayers == 0 || ucLayers > MAT_C_ulMaxLayers) {
        LOA_fn_vReportDamagedEntry(lIndex, MAT_C_uwTypeMaterial);
        return nullptr;
    }
    MAT_st_Material* pst = MAT_fn_pstCreateMaterial(ucLayers);
    if (!pst)
        return nullptr;
    if (!MAT_fn_bReadMaterial(pst, pBuffer, lIndex)) {
        LOA_fn_vReportDamagedEntry(lIndex, MAT_C_uwTypeMaterial);
        // Its references may still be on their way into it.
        LOA_fn_vDisposeWhenIdle(&DisposeMaterial, pst);
        return nullptr;
    }
    return pst;
}

void MAT_fn_vCreateDefaultMaterial()
{
    if (g_pstDefaultMaterial)
        return;
    MAT_st_Material* pst = MAT_fn_pstCreateMaterial(1);
    if (!pst)
        return;
    pst->m_uwRefCount = 1;
    MAT_st_Layer* pstLayer = &pst->m_pstLayers[0];
    MAT_fn_vSetLayerCullMode(pstLayer, D3DCULL_CW);
    static constexpr f32 kIncandescence[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    static constexpr f32 kDiffuse[4] = {0.15f, 0.15f, 0.15f, 1.0f};
    MAT_fn_vSetDefaultVSParam(2, pstLayer, kIncandescence);
    MAT_fn_vSetDefaultVSParam(0, pstLayer, kDiffuse);
    MAT_fn_vSetDefaultPSParam(0, pstLayer, kDiffuse);
    if (TEX_st_Texture* pstTexture = TEX_fn_pstCreateFilledTexture(1, 1, TEX_C_ucFormatA8R8G8B8, 0)) {
        pstTexture->m_ucFlags |= TEX_C_ucFlagNotRegistered;
        auto* pTexture = static_cast<IDirect3DTexture9*>(pstTexture->m_pTexture);
        D3DLOCKED_RECT stRect;
        if (pTexture && SUCCEEDED(pTexture->LockRect(0, &stRect, nullptr, 0))) {
            constexpr u32 kMagenta = 0xFF00FFFF;
            std::memcpy(stRect.pBits, &kMagenta, 4);
            pTexture->UnlockRect(0);
        }
        MAT_fn_cSetLayerTexture(pstTexture, pstLayer, 0, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 0);
        if (MAT_st_TextureSlot* pstSlot = MAT_fn_pstFindLayerTexture(pstLayer, 0))
            TEX_fn_bAddHolder(&pstSlot->m_stHolder);
    }
    g_pstDefaultMaterial = pst;
}

MAT_st_Material* MAT_fn_pstGetDefaultMaterial()
{
    return g_pstDefaultMaterial;
}

void MAT_fn_vReleaseDefaultMaterial()
{
    MAT_st_Material* pst = g_pstDefaultMaterial;
    g_pstDefaultMaterial = nullptr;
    // Freeing its layer takes its holder out of the texture manager's list.
    MAT_fn_lReleaseMaterial(pst);
}

// ---- named texture lists ----

SHD_st_NamedTexture::SHD_st_NamedTexture()
    : m_szName("temp"), m_wIndex(-1), m_ucMode(2), m_fFirst(32.0f), m_fSecond(32.0f), m_ucFlag(0),
      m_ulKey(BIG_C_ulNoKey), m_pstTexture(nullptr)
{
}

SHD_st_NamedTexture::~SHD_st_NamedTexture()
{
    TEX_fn_vReleaseTexture(m_pstTexture);
}

void* SHD_fn_pstLoadNamedTextureList(s32 lIndex, void*, u32, u32)
{
    const u32 ulSize = BIG_fn_ulOpenEntry(lIndex);
    auto* pstList = new (std::nothrow) SHD_st_NamedTextureList{};
    if (!pstList || !ulSize)
        return pstList;
    if (!SHD_fn_bReadNamedTextureList(pstList, BIG_fn_pGetLoadBuffer())) {
        LOA_fn_vReportDamagedEntry(lIndex, SHD_C_uwTypeNamedTextureList);
        // Its entries' textures may still be on their way.
        LOA_fn_vDisposeWhenIdle(&DisposeNamedList, pstList);
        return nullptr;
    }
    return pstList;
}

bool SHD_fn_bReadNamedTextureList(SHD_st_NamedTextureList* pstList, LOA_st_LoadBuffer* pBuffer)
{
    if (!pstList || !pBuffer)
        return false;
    LOA_fn_ulReadInt(pBuffer);
    const u32 ulCount = LOA_fn_ulReadInt(pBuffer);
    if (LOA_fn_bIsOverrun(pBuffer) || ulCount > LOA_fn_ulRemaining(pBuffer) / kSmallestRecord)
        return false;
    for (u32 i = 0; i < ulCount; ++i) {
        auto* pstEntry = new (std::nothrow) SHD_st_NamedTexture;
        if (!pstEntry)
            return false;
        if (!ENG_fn_bArrayPushPointer(&pstList->m_stEntries, pstEntry)) {
            delete pstEntry;
            return false;
        }
        if (!SHD_fn_bReadNamedTexture(pstEntry, pBuffer))
            return false;
    }
    return true;
}

bool SHD_fn_bReadNamedTexture(SHD_st_NamedTexture* pstEntry, LOA_st_LoadBuffer* pBuffer)
{
    const u32 ulVersion = LOA_fn_ulReadInt(pBuffer);
    // Longer names are cut to what the field holds.
    const char* szName = LOA_fn_szReadString(pBuffer);
    std::strncpy(pstEntry->m_szName, szName, SHD_C_ulNamedTextureNameSize - 1);
    pstEntry->m_szName[SHD_C_ulNamedTextureNameSize - 1] = '\0';
    pstEntry->m_wIndex = static_cast<s16>(LOA_fn_uwReadShort(pBuffer));
    if (ulVersion < 2) {
        // Older records hold 4 bytes here.
        pstEntry->m_wIndex = -1;
        LOA_fn_uwReadShort(pBuffer);
    }
    pstEntry->m_ucMode = LOA_fn_ucReadByte(pBuffer);
    pstEntry->m_fFirst = LOA_fn_fReadFloat(pBuffer);
    pstEntry->m_fSecond = LOA_fn_fReadFloat(pBuffer);
    pstEntry->m_ulKey = LOA_fn_ulReadReference(pBuffer);
    pstEntry->m_ucFlag = 0;
    if (ulVersion > 2)
        pstEntry->m_ucFlag = LOA_fn_ucReadByte(pBuffer) != 0 ? 1 : 0;
    if (LOA_fn_bIsOverrun(pBuffer))
        return false;
    SHD_fn_bLoadNamedTextureRef(pstEntry);
    return true;
}

bool SHD_fn_bLoadNamedTextureRef(SHD_st_NamedTexture* pstEntry)
{
    LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    const BIG_Key ulKey = pstEntry->m_ulKey;
    const LOA_TypeId uwType = ulKey != 0 && ulKey != BIG_C_ulNoKey ? BIG_fn_uwGetKeyType(ulKey) : 0;
    // Only a texture entry may fill the field: it is released as a texture.
    if (poLoader && (uwType == 20705 || uwType == 3718) &&
        poLoader->bLoadIndex(BIG_fn_lKeyToIndex(ulKey), 1, pstEntry, reinterpret_cast<void**>(&pstEntry->m_pstTexture)))
        return true;
    pstEntry->m_pstTexture = nullptr;
    pstEntry->m_ulKey = BIG_C_ulNoKey;
    return false;
}

void SHD_fn_vReleaseNamedTextureList(SHD_st_NamedTextureList* pstList)
{
    if (!pstList)
        return;
    auto** ppst = ENG_fn_pArrayData<SHD_st_NamedTexture*>(&pstList->m_stEntries);
    for (u32 i = 0; i < pstList->m_stEntries.m_ulCount; ++i)
        delete ppst[i];
    ENG_fn_vArrayFree(&pstList->m_stEntries);
    BIG_fn_bForgetObject(pstList);
    delete pstList;
}

u32 SHD_fn_ulNamedTextureCount(const SHD_st_NamedTextureList* pstList)
{
    return pstList ? pstList->m_stEntries.m_ulCount : 0;
}

SHD_st_NamedTexture* SHD_fn_pstGetNamedTexture(const SHD_st_NamedTextureList* pstList, u32 ulIndex)
{
    if (!pstList || ulIndex >= pstList->m_stEntries.m_ulCount)
        return nullptr;
    return ENG_fn_pArrayData<SHD_st_NamedTexture*>(&pstList->m_stEntries)[ulIndex];
}
