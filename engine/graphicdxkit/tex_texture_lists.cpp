// The two resources that group textures: texture lists (type 21267), whose
// textures are the entry's referenced keys, and cube-map sets (type 3746),
// whose 16 cube textures go to the record the lights module keeps for the key.
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/tex_bundle_slots.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

// Null until TEX_fn_vSetCubeMapRecordLookup is called. Cube textures read before that find no
// record and are released at once.
TEX_tdfn_pstCubeMapRecord g_pfnCubeMapRecord = nullptr;

bool IsTextureType(LOA_TypeId uwType)
{
    return uwType == TEX_C_uwTypeTexture || uwType == TEX_C_uwTypeCubeTexture;
}

// Engine faces are Z-up: +X, -X, +Z, -Z, +Y, -Y.
constexpr D3DCUBEMAP_FACES kFaces[6] = {D3DCUBEMAP_FACE_POSITIVE_X, D3DCUBEMAP_FACE_NEGATIVE_X,
                                        D3DCUBEMAP_FACE_POSITIVE_Z, D3DCUBEMAP_FACE_NEGATIVE_Z,
                                        D3DCUBEMAP_FACE_POSITIVE_Y, D3DCUBEMAP_FACE_NEGATIVE_Y};

// Three 32-bit words, the kind, the level count and the edge, before the texels of the first face.
constexpr u32 kHeaderBytes = 12;
// Narrower levels are not filled and take no bytes: an edge of 32 with a full chain reads levels
// 32, 16 and 8 and skips 4, 2 and 1.
constexpr u32 kSmallestFilledWidth = 8;

// Copies one face of w x w texels from the bytes; false when the face cannot
// be locked.
bool FillFace(IDirect3DCubeTexture9* pCube, D3DCUBEMAP_FACES eFace, u32 ulLevel, const u8* pTexels, u32 w,
              bool bHalfFloat)
{
    D3DLOCKED_RECT stRect;
    if (FAILED(pCube->LockRect(eFace, ulLevel, &stRect, nullptr, 0)))
        return false;
    const u32 ulTexelBytes = bHalfFloat ? 8 : 4;
    for (u32 y = 0; y < w; ++y) {
        // The locked surface steps by its pitch, which can be wider than a row of texels, while
        // the source rows lie end to end. For w = 8 and half floats, source row 2 starts at 2 * 8
        // * 8 = 128.
        u8* pRow = static_cast<u8*>(stRect.pBits) + static_cast<size_t>(y) * stRect.Pitch;
        const u8* pSource = pTexels + static_cast<size_t>(y) * w * ulTexelBytes;
        for (u32 x = 0; x < w; ++x, pRow += ulTexelBytes, pSource += ulTexelBytes) {
            if (bHalfFloat) {
                // Red, green and blue halves; alpha 1.0.
                std::memcpy(pRow, pSource, 6);
                Trov::WriteU16Le(pRow + 6, 0x3C00);
            } else {
                // Blue, green and red as stored; alpha opaque.
                std::memcpy(pRow, pSource, 3);
                pRow[3] = 255;
            }
        }
    }
    pCube->UnlockRect(eFace, ulLevel);
    return true;
}

}  // namespace

// ---- texture lists ----

void* TEX_fn_pstLoadTextureList(s32 lIndex, void*, u32, u32)
{
    if (BIG_fn_ulOpenEntry(lIndex) == 0)
        return nullptr;
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    // Without a buffer or a record the count is 0, and an empty list with no array is returned.
    const u32 ulCount = pBuffer && pBuffer->m_pstRecord ? pBuffer->m_pstRecord->m_ulReferenceCount : 0;
    auto* pstList = static_cast<TEX_st_TextureList*>(ENG_fn_pAlignedAlloc16(sizeof(TEX_st_TextureList)));
    auto** ppstTextures =
        ulCount ? static_cast<TEX_st_Texture**>(ENG_fn_pAlignedAlloc16(ulCount * sizeof(TEX_st_Texture*))) : nullptr;
    if (!pstList || (ulCount && !ppstTextures)) {
        ENG_fn_vAlignedFree16(pstList);
        ENG_fn_vAlignedFree16(ppstTextures);
        return nullptr;
    }
    if (ppstTextures)
        std::memset(static_cast<void*>(ppstTextures), 0, ulCount * sizeof(TEX_st_Texture*));
    *pstList = {0, static_cast<u16>(ulCount), ppstTextures};
    u32 ulRefused = 0;
    for (u32 i = 0; i < ulCount; ++i) {
        // Read on every turn, even for a key that proves unusable, so that the next place gets its
        // own key.
        const BIG_Key ulKey = LOA_fn_ulReadReference(pBuffer);
        const s32 lTexture = ulKey == 0 ? -1 : BIG_fn_lKeyToIndex(ulKey);
        // Only a texture entry may fill a place: the list releases its
        // places as textures.
        const bool bTexture = lTexture >= 0 && IsTextureType(BIG_fn_uwGetKeyType(ulKey));
        // A successful request leaves the place to the loader. A zero key, another type or a
        // failed request falls through to the default texture.
        if (bTexture && poLoader && poLoader->bLoadIndex(lTexture, 1, nullptr, reinterpret_cast<void**>(&ppstTextures[i])))
            continue;
        // A default texture whose count is full leaves the place empty: the
        // place holds nothing, so the list's release lets go of nothing.
        TEX_st_Texture* pstDefault = TEX_fn_pstGetDefaultTexture();
        if (TEX_fn_bAddTextureReference(pstDefault))
            ppstTextures[i] = pstDefault;
        else if (pstDefault)
            ++ulRefused;
    }
    if (ulRefused)
        Trov::LogF(Trov::LogWarning,
                   "TEX: texture list 0x%08X leaves %u place(s) empty: the default texture's count is full\n",
                   BIG_fn_ulIndexToKey(lIndex), ulRefused);
    return pstList;
}

void TEX_fn_vReleaseTextureList(TEX_st_TextureList* pstList)
{
    // A count of 2 drops to 1 and the list stays; 1 drops to 0 and it is freed. A count of 0,
    // which a new list has, leads to freeing too, without wrapping round.
    if (!pstList || (pstList->m_uwRefCount > 0 && --pstList->m_uwRefCount != 0))
        return;
    // The object is forgotten before its memory goes, so that its key is not left with a dangling
    // pointer.
    BIG_fn_bForgetObject(pstList);
    for (u32 i = 0; i < pstList->m_uwCount; ++i)
        TEX_fn_vReleaseTexture(pstList->m_ppstTextures[i]);
    ENG_fn_vAlignedFree16(pstList->m_ppstTextures);
    ENG_fn_vAlignedFree16(pstList);
}

// ---- cube-map sets ----

void TEX_fn_vReleaseCubeMapSlots(TEX_st_CubeMapTextures* pstSlots)
{
    if (!pstSlots)
        return;
    for (TEX_st_CubeMapSlot*& pstSlot : pstSlots->m_apstSlots) {
        // A slot carries its own count and may be shared: the last user releases the texture and
        // frees the slot. The record's pointer is cleared either way.
        if (pstSlot && (pstSlot->m_uwCount == 0 || --pstSlot->m_uwCount == 0)) {
            TEX_fn_vReleaseTexture(pstSlot->m_pstTexture);
            ENG_fn_vAlignedFree16(pstSlot);
        }
        pstSlot = nullptr;
    }
}

void TEX_fn_vSetCubeMapRecordLookup(TEX_tdfn_pstCubeMapRecord pfnLookup)
{
    g_pfnCubeMapRecord = pfnLookup;
}

void* TEX_fn_pstLoadCubeMapSet(s32 lIndex, void*, u32, u32)
{
    if (BIG_fn_ulOpenEntry(lIndex) == 0)
        return nullptr;
    auto* pstSet = static_cast<TEX_st_CubeMapSet*>(ENG_fn_pAlignedAlloc16(sizeof(TEX_st_CubeMapSet)));
    if (!pstSet)
        return nullptr;
    std::memset(static_cast<void*>(pstSet), 0, sizeof *pstSet);
    pstSet->m_ulKey = BIG_fn_ulIndexToKey(lIndex);
    // A damaged set is reported yet still returned, and the slots read before the damage stay in
    // the record.
    if (!TEX_fn_bReadCubeMapSet(pstSet->m_ulKey, pstSet, BIG_fn_pGetLoadBuffer()))
        LOA_fn_vReportDamagedEntry(lIndex, TEX_C_uwTypeCubeMapSet);
    return pstSet;
}

bool TEX_fn_bReadCubeMapSet(BIG_Key ulKey, TEX_st_CubeMapSet* pstSet, LOA_st_LoadBuffer* pBuffer)
{
    if (!pstSet || !pBuffer)
        return false;
    TEX_st_CubeMapTextures* pstRecord = g_pfnCubeMapRecord ? g_pfnCubeMapRecord(ulKey) : nullptr;
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    // When this is false the cube data is stepped over: the slots get a null texture but still
    // note the size.
    const bool bHdr = poDriver && poDriver->bCheckSurfaceFormat(D3DFMT_A16B16G16R16F, D3DUSAGE_RENDERTARGET);
    bool bWhole = true;
    for (u32 i = 0; i < TEX_C_ulCubeMapSlots; ++i) {
        LOA_fn_ulReadInt(pBuffer);  // not used
        const u32 ulSize = LOA_fn_ulReadInt(pBuffer);
        // A size beyond the entry is damage, not a slot to copy.
        if (LOA_fn_bIsOverrun(pBuffer) || ulSize > pBuffer->m_ulLength - pBuffer->m_ulCursor) {
            // Slots already read keep their new textures, and the later ones stay as they were.
            bWhole = false;
            break;
        }
        TEX_st_Texture* pstCube = nullptr;
        if (ulSize && bHdr)
            pstCube = TEX_fn_pstBuildHdrCubeTexture(pBuffer->m_pData + pBuffer->m_ulCursor, ulSize);
        // Moves by the stated size, whatever the builder read, so that the next slot starts in the
        // right place: from cursor 100, a size of 40 leads to 140.
        pBuffer->m_ulCursor += ulSize;
        TEX_st_CubeMapSlot* pstSlot = pstRecord ? pstRecord->m_apstSlots[i] : nullptr;
        if (pstRecord && !pstSlot) {
            pstSlot = static_cast<TEX_st_CubeMapSlot*>(ENG_fn_pAlignedAlloc16(sizeof(TEX_st_CubeMapSlot)));
            // The new slot starts with one use, the record's own. If the allocation failed, the
            // place stays null and the cube is released below.
            if (pstSlot)
                *pstSlot = {1, nullptr, 0};
            pstRecord->m_apstSlots[i] = pstSlot;
        }
        if (pstSlot) {
            // The slot takes over the one reference the builder gave the cube, so none is added. A
            // null cube empties the slot.
            TEX_fn_vReleaseTexture(pstSlot->m_pstTexture);
            pstSlot->m_pstTexture = pstCube;
            pstSlot->m_ulSize = ulSize;
        } else {
            TEX_fn_vReleaseTexture(pstCube);
        }
    }
    if (pstRecord)
        pstRecord->m_ulPending = 0;
    return bWhole;
}

TEX_st_Texture* TEX_fn_pstBuildHdrCubeTexture(const u8* pBytes, u32 ulSize)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!pBytes || ulSize < kHeaderBytes || !poDriver)
        return nullptr;
    const u32 ulKind = Trov::ReadU32Le(pBytes);
    const u32 ulLevels = Trov::ReadU32Le(pBytes + 4);
    const u32 ulEdge = Trov::ReadU32Le(pBytes + 8);
    // Edges from 32 to 65535 pass, the upper end being what the 16-bit width and height can hold.
    if (ulEdge <= 31 || ulEdge > 0xFFFF)
        return nullptr;
    // Kinds 0 to 3 carry half-float texels of 8 bytes, larger kinds texels of 4 bytes.
    const bool bHalfFloat = ulKind <= 3;
    const u8 ucFormat = bHalfFloat ? TEX_C_ucFormatA16B16G16R16F : TEX_C_ucFormatA8R8G8B8;
    u32 ulMemory = 0;
    IDirect3DCubeTexture9* pCube = poDriver->hCreateCubeTexture(ucFormat, ulEdge, ulLevels, 0, &ulMemory);
    if (!pCube)
        return nullptr;
    TEX_st_Texture* pstTexture = TEX_fn_pstCreateEmptyTexture();
    if (!pstTexture) {
        // No texture object owns the cube yet, so it is released directly. Once m_pTexture is set,
        // failures release the texture object instead.
        pCube->Release();
        return nullptr;
    }
    pstTexture->m_uwRefCount = 1;
    pstTexture->m_ucFlags = TEX_C_ucFlagNotRegistered;
    pstTexture->m_pTexture = pCube;
    pstTexture->m_ulMemorySize = ulMemory;
    pstTexture->m_uwWidth = pstTexture->m_uwHeight = static_cast<u16>(ulEdge);
    pstTexture->m_ucLevelCount = static_cast<u8>(pCube->GetLevelCount());
    pstTexture->m_ucFormat = ucFormat;
    pstTexture->m_uwFlags2 = TEX_C_uwFlags2Cube;

    const u32 ulTexelBytes = bHalfFloat ? 8 : 4;
    // The header already states the first face's edge. With half floats and an edge of 32 that
    // face takes 32 * 32 * 8 = 8192 bytes, so the cursor goes from 12 to 8204, and the next face's
    // 4-byte edge moves it to 8208.
    u32 ulCursor = kHeaderBytes;
    bool bFirstFace = true;
    for (u32 ulLevel = 0; ulLevel < pCube->GetLevelCount(); ++ulLevel) {
        D3DSURFACE_DESC stDesc;
        if (FAILED(pCube->GetLevelDesc(ulLevel, &stDesc)))
            break;
        const u32 w = stDesc.Width;
        if (w < kSmallestFilledWidth)
            continue;
        for (D3DCUBEMAP_FACES eFace : kFaces) {
            // Every face after the first states its edge, which must be the
            // face's own width: rows of another size would be read out of step.
            if (!bFirstFace) {
                if (ulSize - ulCursor < 4 || Trov::ReadU32Le(pBytes + ulCursor) != w) {
                    TEX_fn_vReleaseTexture(pstTexture);
                    return nullptr;
                }
                ulCursor += 4;
            }
            bFirstFace = false;
            // Computed in 64 bits: 65535 * 65535 * 8 is 34358689800, which would wrap in 32 bits
            // and could pass the size test. The cursor does not go past ulSize, so the subtraction
            // below cannot wrap either.
            const u64 ullFace = static_cast<u64>(w) * w * ulTexelBytes;
            if (ullFace > ulSize - ulCursor ||
                !FillFace(pCube, eFace, ulLevel, pBytes + ulCursor, w, bHalfFloat)) {
                TEX_fn_vReleaseTexture(pstTexture);
                return nullptr;
            }
            ulCursor += static_cast<u32>(ullFace);
        }
    }
    return pstTexture;
}

void TEX_fn_vReleaseCubeMapSet(TEX_st_CubeMapSet* pstSet)
{
    if (!pstSet || (pstSet->m_uwRefCount > 0 && --pstSet->m_uwRefCount != 0))
        return;
    // The set owns these data blocks. The cube textures live in the record's slots and are
    // released by TEX_fn_vReleaseCubeMapSlots.
    for (void*& p : pstSet->m_apData) {
        ENG_fn_vAlignedFree16(p);
        p = nullptr;
    }
    BIG_fn_bForgetObject(pstSet);
    ENG_fn_vAlignedFree16(pstSet);
}
