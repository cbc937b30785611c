// The visual record: defaults, flags and the parts they bring, file form,
// copy, reset, palette, element streams and shared-group links.
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/tex_bundle_slots.h"
#include "engine/graphicdxkit/gdrv_vertex_stream.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual_internal.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_no_module.h"

#include <algorithm>
#include <cstring>

namespace {

// GAO_fn_vFreeVisual calls through this table without testing its pointers, so both entries must
// be callable at all times. That is why a null table puts ENG_C_stNoModule back.
GAO_st_VisualCalls s_stCalls{ENG_C_stNoModule, ENG_C_stNoModule};

// Bytes per channel entry. The channel array is a plain byte array, so its sizes and offsets are
// entry numbers times 6.
constexpr u32 kChannelEntrySize = 6;
constexpr u32 kLinkNeutralFlags = GAO_C_ulVisualFadingOut;  // a change of these keeps the links

// Null stands both for a count of 0 and for failed memory. No constructor runs, so the caller must
// fill the elements.
template <class T>
T* AllocArray(u32 ulCount)
{
    if (ulCount == 0)
        return nullptr;
    return static_cast<T*>(ENG_fn_pAlignedAlloc16(static_cast<u32>(sizeof(T)) * ulCount));
}

// Resizes an array of ulOld to ulNew elements keeping the common part; new
// elements are left for the caller. False when the memory cannot be had (the
// array is then unchanged).
template <class T>
bool Resize(T** ppArray, u32 ulOld, u32 ulNew)
{
    // A new count of 0 frees the array and cannot fail, leaving a null pointer.
    if (ulNew == 0) {
        ENG_fn_vAlignedFree16(*ppArray);
        *ppArray = nullptr;
        return true;
    }
    // The new block is taken before the old one is given up, which is what leaves the array intact
    // on failure.
    T* pNew = AllocArray<T>(ulNew);
    if (!pNew)
        return false;
    // Elements move as raw bytes, so T must be a type that may be copied that way. Going from 4 to
    // 6 copies 4 elements, going from 6 to 4 also copies 4.
    if (*ppArray)
        std::memcpy(static_cast<void*>(pNew), *ppArray, sizeof(T) * std::min(ulOld, ulNew));
    ENG_fn_vAlignedFree16(*ppArray);
    *ppArray = pNew;
    return true;
}

// Fills ulFrom up to but not including ulTo. After a shrink ulFrom is the larger and nothing is
// written.
void SetIdentity(MTH_st_Matrix* pMatrices, u32 ulFrom, u32 ulTo)
{
    for (u32 i = ulFrom; i < ulTo; ++i)
        MTH_fn_vSetIdentity(&pMatrices[i]);
}

void SetNeutralColours(GAO_st_ElementColour* pColours, u32 ulFrom, u32 ulTo)
{
    // 65025 is 255 * 255, the same full product that a visual's m_uwFadedAlpha starts with.
    for (u32 i = ulFrom; i < ulTo; ++i)
        pColours[i] = GAO_st_ElementColour{255, 255, 65025};
}

// Empties the part but does not free the part itself; FreeOwnPalette does that next. Clearing the
// structure leaves no pointer to freed arrays and sets the counts to 0.
void FreePaletteArrays(GAO_st_MatrixPalette* pPart)
{
    ENG_fn_vAlignedFree16(pPart->m_pstBoneMatrices);
    ENG_fn_vAlignedFree16(pPart->m_pstElementMatrices);
    ENG_fn_vAlignedFree16(pPart->m_pstElementColours);
    ENG_fn_vAlignedFree16(pPart->m_pucChannels);
    ENG_fn_vAlignedFree16(pPart->m_ppElementBlocks);
    *pPart = GAO_st_MatrixPalette{};
}

GAO_st_MatrixPalette* NewPalette()
{
    auto* pPart = static_cast<GAO_st_MatrixPalette*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_MatrixPalette)));
    if (pPart)
        *pPart = GAO_st_MatrixPalette{};
    return pPart;
}

// A part given through GAO_fn_vSetPaletteSource belongs to someone else, so without the
// own-palette flag only the pointer is dropped.
void FreeOwnPalette(GAO_st_Visual* pVisual)
{
    if (pVisual->m_pstPalette && (pVisual->m_uwInternalFlags & GAO_C_uwInternalOwnPalette)) {
        FreePaletteArrays(pVisual->m_pstPalette);
        ENG_fn_vAlignedFree16(pVisual->m_pstPalette);
    }
    pVisual->m_pstPalette = nullptr;
    // The flag must go with the pointer, or a borrowed part set later would be freed as if it were
    // owned.
    pVisual->m_uwInternalFlags &= static_cast<u16>(~GAO_C_uwInternalOwnPalette);
}

GAO_st_VisualExtra* NewExtra()
{
    auto* pExtra = static_cast<GAO_st_VisualExtra*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_VisualExtra)));
    if (!pExtra)
        return nullptr;
    *pExtra = GAO_st_VisualExtra{};
    // These four fields start at values other than zero; the rest of the block is zero until a
    // file record fills it.
    pExtra->m_fFirst = 0.02f;
    pExtra->m_fSecond = 3.0f;
    pExtra->m_fThird = 1.0f;
    pExtra->m_fField2 = 1.0f;
    return pExtra;
}

void FreeExtra(GAO_st_Visual* pVisual)
{
    // The texture reference is given back before the block that holds its pointer is freed.
    if (GAO_st_VisualExtra* pExtra = pVisual->m_pstExtra) {
        if (pExtra->m_pstTexture)
            TEX_fn_vReleaseTexture(pExtra->m_pstTexture);
        ENG_fn_vAlignedFree16(pExtra);
    }
    pVisual->m_pstExtra = nullptr;
}

// The completion of the geometry request of a read record.
void OnGeometryLoaded(u32 ulVisual, u32, u32, u32)
{
    // The cell carries the address of the visual that asked. The request filled
    // m_pTemplateGeometry, and this makes the same geometry the current one.
    auto* pVisual = Trov::CellToPointer<GAO_st_Visual>(ulVisual);
    if (pVisual)
        GAO_fn_vSetVisualGeometry(pVisual, pVisual->m_pTemplateGeometry);
}

// A load by key into a slot, with one reference; false (slot null) for the
// null key, a key the big file does not have, or a resource of another type
// than the slot holds (it would later be released as the slot's type).
bool LoadKeyInto(BIG_Key ulKey, void** ppSlot, u16 uwType, u16 uwOtherType = 0)
{
    *ppSlot = nullptr;
    const s32 lIndex = BIG_fn_lKeyToIndex(ulKey);
    LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    if (lIndex < 0 || !poLoader)
        return false;
    // The type is checked before the load is asked for, so a key of the wrong kind takes no
    // reference. A uwOtherType of 0 means that only one type is accepted.
    const u16 uwKeyType = BIG_fn_uwGetKeyType(ulKey);
    if (uwKeyType != uwType && (uwOtherType == 0 || uwKeyType != uwOtherType))
        return false;
    return poLoader->bLoadIndex(lIndex, 1, nullptr, ppSlot);
}

}  // namespace

void GAO_fn_vSetVisualCalls(const GAO_st_VisualCalls* pCalls)
{
    s_stCalls = pCalls ? *pCalls : GAO_st_VisualCalls{ENG_C_stNoModule, ENG_C_stNoModule};
}

const GAO_st_VisualCalls& GAO_fn_stVisualCalls()
{
    return s_stCalls;
}

// ---- The record

void GAO_fn_vInitVisual(GAO_st_Visual* pVisual)
{
    // Clears pointers without releasing what they name, so it is meant for a new record or one
    // already emptied by GAO_fn_vFreeVisual.
    std::memset(static_cast<void*>(pVisual), 0, sizeof(*pVisual));
    pVisual->m_ucBaseAlpha = 255;
    pVisual->m_ucFadeLevel = 255;
    // Base alpha times fade level at their full values, 255 * 255.
    pVisual->m_uwFadedAlpha = 65025;
    pVisual->m_uwLightMask = 7;
    pVisual->m_fBestLightDistanceSq = GAO_C_fNoLightDistance;
    pVisual->m_wValue = 1;
    pVisual->m_wTemplateValue = 1;
    pVisual->m_ucSizeByte = 255;
    pVisual->m_ucBlendLod = 255;
    pVisual->m_ucQuerySlot = 255;
    pVisual->m_fFactor = 1.0f;
    pVisual->m_uwDisplayFlags = GAO_C_uwDisplayInitial;
    pVisual->m_lQueryResult = -1;
    pVisual->m_fLodFade = -1.0f;
    pVisual->m_lDecalOwner = -1;
    pVisual->m_ulSecondFlags = GAO_C_ulSecondInitial;
    pVisual->m_fScale = 1.0f;
    pVisual->m_uwViewportMask = 0xFFFF;
    pVisual->m_lOcclusionResult = -1;
    pVisual->m_ucVisibility = 255;
}

// Releases what the visual holds, in an order that matters, but not the memory of the record
// itself, which stays with the caller.
void GAO_fn_vFreeVisual(GAO_st_Visual* pVisual)
{
    if (!pVisual)
        return;
    // The links go first, while the merged geometry and the member list can still be taken apart
    // normally. Detaching also clears m_pLinkRecord in the members that point to this link.
    if (pVisual->m_pLinkRecord)
        GAO_fn_vDetachVisualLinks(pVisual->m_pLinkRecord);
    ENG_fn_vAlignedFree16(pVisual->m_pOwnedBlock);
    pVisual->m_pOwnedBlock = nullptr;
    // Clearing all flags lets GAO_fn_vSetVisualFlags drop the light list, element streams, palette
    // and extra block by the same path as at run time.
    GAO_fn_vSetVisualFlags(pVisual, 0);
    // The current and the template geometry each count for themselves, so both are released even
    // when they are the same one.
    GAO_fn_vReleaseVisualGeometry(pVisual->m_pGeometry);
    GAO_fn_vReleaseVisualGeometry(pVisual->m_pTemplateGeometry);
    pVisual->m_pGeometry = nullptr;
    pVisual->m_pTemplateGeometry = nullptr;
    pVisual->m_uwInternalFlags &= static_cast<u16>(~GAO_C_uwInternalPrivateGeometry);
    FreeExtra(pVisual);
    // No flag brings or removes this texture, so the flag call above does not release it.
    if (pVisual->m_pstOcclusionTexture)
        TEX_fn_vReleaseTexture(pVisual->m_pstOcclusionTexture);
    pVisual->m_pstOcclusionTexture = nullptr;
    // The owner number -1 means no decals. The manager is asked for first, as it may not exist.
    if (pVisual->m_lDecalOwner != -1 && s_stCalls.m_pfnDecalManagerExists())
        s_stCalls.m_pfnRemoveOwnerDecals(pVisual->m_lDecalOwner);
}

// Brings the visual's parts into line with the wanted flags: a flag that goes away frees its part,
// and a flag that arrives creates it where that can be done here. The flags may be changed on the
// way, and they are stored last, so functions called from here still see the old ones in the
// record.
void GAO_fn_vSetVisualFlags(GAO_st_Visual* pVisual, u32 ulFlags)
{
    const u32 ulOld = pVisual->m_ulFlags;
    // A visual that never fades is put back to full fade level, and its product is recomputed:
    // base alpha 128 gives 128 * 255 = 32640. The fading-out flag is removed even if the caller
    // passed it.
    if (ulFlags & GAO_C_ulVisualNeverFades) {
        pVisual->m_ucFadeLevel = 255;
        pVisual->m_uwFadedAlpha = static_cast<u16>(pVisual->m_ucBaseAlpha * 255u);
        ulFlags &= ~GAO_C_ulVisualFadingOut;
    }
    // Only the arrival of 0x20000 removes 0x40. A later call may set 0x40 again while 0x20000
    // stays on.
    if ((ulFlags & GAO_C_ulVisual20000) && !(ulOld & GAO_C_ulVisual20000))
        ulFlags &= ~GAO_C_ulVisual40;
    // The factor has a meaning only with its flag; without it the neutral 1 must stand here.
    if (!(ulFlags & GAO_C_ulVisualFactor))
        pVisual->m_fFactor = 1.0f;
    if (!(ulFlags & GAO_C_ulVisualKeepByte))
        pVisual->m_ucKeptByte = 0;

    // The light list goes first: the back-lists are walked through it.
    if ((ulOld & GAO_C_ulVisualLitByDynamicLights) && !(ulFlags & GAO_C_ulVisualLitByDynamicLights)) {
        // The lights are cleared while the array still exists, then the array is freed and the
        // capacity set to 0 so that nothing is added to it.
        GAO_fn_vClearVisualLights(pVisual);
        ENG_fn_vAlignedFree16(pVisual->m_pstLights);
        pVisual->m_pstLights = nullptr;
        pVisual->m_ucLightCapacity = 0;
    }
    if (!(ulFlags & GAO_C_ulVisualLightBackLists)) {
        // Takes the visual out of the back-lists of its lights while its own light list stays. An
        // entry without a light is passed over.
        for (u32 i = 0; pVisual->m_pstLights && i < pVisual->m_ucLightCount; ++i)
            if (LGT_st_Light* pLight = pVisual->m_pstLights[i].m_pstLight)
                GAO_fn_vLeaveLightBackLists(pLight, pVisual);
        // The factor depends on the back-lists, so its flag falls with theirs, even when the
        // caller asked for it.
        ulFlags &= ~GAO_C_ulVisualFactor;
        pVisual->m_fFactor = 1.0f;
    }
    if ((ulFlags & GAO_C_ulVisualLitByDynamicLights) && !pVisual->m_pstLights) {
        pVisual->m_pstLights = AllocArray<GAO_st_VisualLight>(GAO_C_ucLightListStep);
        // If the memory cannot be had, the capacity is 0 and the flag stays on, so users of the
        // list must go by the pointer or the counts and not by the flag.
        pVisual->m_ucLightCapacity = pVisual->m_pstLights ? GAO_C_ucLightListStep : 0;
        pVisual->m_ucLightCount = 0;
    }
    // Here the flag can only remove streams. Setting it creates none; GAO_fn_vSetElementStream and
    // the file reader do.
    if (!(ulFlags & GAO_C_ulVisualElementStreams))
        GAO_fn_vFreeElementStreams(pVisual);
    // A part that is already there, owned or borrowed, is kept. Only one made here gets the
    // own-palette flag.
    if ((ulFlags & GAO_C_ulVisualPalette) && !pVisual->m_pstPalette) {
        pVisual->m_pstPalette = NewPalette();
        if (pVisual->m_pstPalette)
            pVisual->m_uwInternalFlags |= GAO_C_uwInternalOwnPalette;
    } else if (!(ulFlags & GAO_C_ulVisualPalette) && pVisual->m_pstPalette) {
        FreeOwnPalette(pVisual);
    }
    if ((ulFlags & GAO_C_ulVisualExtra) && !pVisual->m_pstExtra)
        pVisual->m_pstExtra = NewExtra();
    else if (!(ulFlags & GAO_C_ulVisualExtra))
        FreeExtra(pVisual);

    // The exclusive or leaves the bits that changed. Anything but the fading-out flag breaks up
    // the whole linked group, not just this member; example: turning on the palette detaches,
    // starting a fade does not.
    if (pVisual->m_pLinkRecord && ((ulOld ^ ulFlags) & ~kLinkNeutralFlags))
        GAO_fn_vDetachVisualLinks(pVisual->m_pLinkRecord);
    pVisual->m_ulFlags = ulFlags;
}

// Makes the destination look like the source while each keeps its own parts: arrays are copied,
// geometries are shared by reference, and the destination's element streams stay. Copying onto
// itself or with a null does nothing.
void GAO_fn_vCopyVisual(GAO_st_Visual* pDest, const GAO_st_Visual* pSource)
{
    if (!pDest || !pSource || pDest == pSource)
        return;
    GAO_fn_vSetVisualGeometry(pDest, pSource->m_pGeometry);
    // The let-go limbs belong to the bodies that let them go, which the copy
    // does not take: the destination keeps none of its own nor takes the
    // source's.
    GAO_fn_vClearShrunkBones(pDest);
    // A template whose count refuses a further holder leaves the destination
    // with its own.
    if (pDest->m_pTemplateGeometry != pSource->m_pTemplateGeometry &&
        (!pSource->m_pTemplateGeometry || GAO_fn_bHoldVisualGeometry(pSource->m_pTemplateGeometry))) {
        // By now the new template is held, or is null, so letting the old one go cannot leave the
        // slot without a valid reference.
        GAO_fn_vReleaseVisualGeometry(pDest->m_pTemplateGeometry);
        pDest->m_pTemplateGeometry = pSource->m_pTemplateGeometry;
    }
    constexpr u32 kNotCopied = GAO_C_ulVisualElementStreams | GAO_C_ulVisual20 | GAO_C_ulVisual40;
    // The destination's own stream flag is put back in, since GAO_fn_vSetVisualFlags would
    // otherwise free its streams. This call also creates the palette and extra block that are
    // filled below.
    GAO_fn_vSetVisualFlags(pDest, (pSource->m_ulFlags & ~kNotCopied) | (pDest->m_ulFlags & GAO_C_ulVisualElementStreams));
    pDest->m_ulTemplateFlags = pSource->m_ulTemplateFlags & ~(GAO_C_ulVisual20 | GAO_C_ulVisual40);
    if (pDest->m_pstPalette && pSource->m_pstPalette) {
        // The source is not quite constant: one whose palette has no bone matrices yet is given
        // them here, set to identity, so that both visuals end up with a full set. If memory fails
        // it stays empty and the copy gets none.
        auto* pSourcePart = const_cast<GAO_st_MatrixPalette*>(pSource->m_pstPalette);
        if (pSourcePart->m_ucBoneCount == 0) {
            const u8 ucBones = GAO_fn_ucGetBoneCount(pSource);
            if (ucBones != 0 && Resize(&pSourcePart->m_pstBoneMatrices, 0, ucBones)) {
                SetIdentity(pSourcePart->m_pstBoneMatrices, 0, ucBones);
                pSourcePart->m_ucBoneCount = ucBones;
            }
        }
        GAO_fn_vCopyPalette(pDest->m_pstPalette, pSourcePart);
    }
    // The plain values follow the flag call on purpose, because that call resets the factor and
    // the kept byte when their flags are missing.
    pDest->m_wValue = pSource->m_wValue;
    pDest->m_wTemplateValue = pSource->m_wTemplateValue;
    pDest->m_ucBaseAlpha = pSource->m_ucBaseAlpha;
    pDest->m_ucSizeByte = pSource->m_ucSizeByte;
    pDest->m_ucCurrentLod = pSource->m_ucCurrentLod;
    pDest->m_ucBlendLod = pSource->m_ucBlendLod;
    pDest->m_fLodBlend = pSource->m_fLodBlend;
    pDest->m_ucKeptByte = (pDest->m_ulFlags & GAO_C_ulVisualKeepByte) ? pSource->m_ucKeptByte : 0;
    pDest->m_ucFileByte = (pDest->m_ulFlags & GAO_C_ulVisualKeepByte) ? pSource->m_ucFileByte : 0;
    pDest->m_fFactor = pSource->m_fFactor;
    pDest->m_uwViewportMask = pSource->m_uwViewportMask;
    pDest->m_uwLightMask = pSource->m_uwLightMask;
    pDest->m_fScale = pSource->m_fScale;
    pDest->m_ucShadingByte = pSource->m_ucShadingByte;
    std::memcpy(pDest->m_aulTemplateKey, pSource->m_aulTemplateKey, sizeof pDest->m_aulTemplateKey);
    pDest->m_ucForeground = pSource->m_ucForeground;
    pDest->m_ucSecondPass = pSource->m_ucSecondPass;
    pDest->m_ucPaletteLimit = pSource->m_ucPaletteLimit;
    // Runs after the geometry has been exchanged, as the destination has kept its streams from
    // before.
    GAO_fn_vDropStaleElementStreams(pDest);
    if (pDest->m_pstExtra && pSource->m_pstExtra) {
        // The texture pointer stands for a reference. Copying the source's would leave two holders
        // on one reference and lose the destination's own, so it is saved around the assignment.
        TEX_st_Texture* pKeep = pDest->m_pstExtra->m_pstTexture;
        *pDest->m_pstExtra = *pSource->m_pstExtra;
        pDest->m_pstExtra->m_pstTexture = pKeep;
    }
}

// The placement pointer is untyped, and the position flag tells what it leads to. With the flag on
// there is no matrix and the answer is null; it is also null when no placement is set.
const MTH_st_Matrix* GAO_fn_pGetVisualTransform(const GAO_st_Visual* pVisual)
{
    if (!pVisual || (pVisual->m_ulFlags & GAO_C_ulVisualPositionPlacement))
        return nullptr;
    return static_cast<const MTH_st_Matrix*>(pVisual->m_pPlacement);
}

MTH_st_Vector3 GAO_fn_stVisualPosition(const GAO_st_Visual* pVisual)
{
    if (!pVisual || !pVisual->m_pPlacement)
        return {0.0f, 0.0f, 0.0f};
    if (pVisual->m_ulFlags & GAO_C_ulVisualPositionPlacement)
        return *static_cast<const MTH_st_Vector3*>(pVisual->m_pPlacement);
    const auto* m = static_cast<const MTH_st_Matrix*>(pVisual->m_pPlacement);
    // The translation sits in the fourth row of the matrix.
    return {m->m[3][0], m->m[3][1], m->m[3][2]};
}

// ---- File form

namespace {

// The walk shared by the skip and by the reader's check that the record is
// whole: the layout without storing anything.
void SkipRecord(LOA_st_LoadBuffer* pBuffer, u32* pulKey)
{
    // Each read here must match GAO_fn_bReadVisualFrom in size and condition. If the two differ,
    // the check before reading passes or refuses the wrong records, and a skip leaves the buffer
    // in the wrong place.
    const u32 ulVersion = LOA_fn_ulReadInt(pBuffer);
    const u32 ulFlags = LOA_fn_ulReadInt(pBuffer);
    const u32 ulKey = LOA_fn_ulReadReference(pBuffer);
    if (pulKey)
        *pulKey = ulKey;
    LOA_fn_uwReadShort(pBuffer);
    LOA_fn_uwReadShort(pBuffer);
    if (ulFlags & GAO_C_ulVisualKeepByte)
        LOA_fn_ucReadByte(pBuffer);
    // Version 0 stores this value whenever the back-list flag is set; later versions store it only
    // if the factor flag is set as well.
    if ((ulFlags & GAO_C_ulVisualLightBackLists) && (ulVersion == 0 || (ulFlags & GAO_C_ulVisualFactor)))
        LOA_fn_ulReadInt(pBuffer);
    if (ulFlags & GAO_C_ulVisualExtra) {
        // The extra block's file size: eight 4-byte values and a vector of three floats, 32 + 12 =
        // 44.
        u8 aucExtra[44];
        LOA_fn_vReadBytes(pBuffer, aucExtra, sizeof(aucExtra));
    }
    if (ulFlags & GAO_C_ulVisualElementStreams) {
        const u32 ulStreams = LOA_fn_ucReadByte(pBuffer);
        // Two keys are stored per stream, all the first ones and then all the second ones. The
        // reader loads only the first half.
        for (u32 i = 0; i < 2 * ulStreams; ++i)
            LOA_fn_ulReadReference(pBuffer);
    }
    if (ulVersion > 1) {
        LOA_fn_ulReadInt(pBuffer);
        LOA_fn_ulReadReference(pBuffer);
    }
    if (ulVersion > 2)
        LOA_fn_ulReadInt(pBuffer);
    if (ulVersion > 3)
        LOA_fn_ucReadByte(pBuffer);
}

}  // namespace

void GAO_fn_vSkipVisual(u32* pulKey)
{
    GAO_fn_vSkipVisualIn(BIG_fn_pGetLoadBuffer(), pulKey);
}

void GAO_fn_vSkipVisualIn(LOA_st_LoadBuffer* pBuffer, u32* pulKey)
{
    // The key is set before the buffer is looked at, so the caller gets "no key" when there is no
    // buffer.
    if (pulKey)
        *pulKey = BIG_C_ulNoKey;
    if (pBuffer)
        SkipRecord(pBuffer, pulKey);
}

// Reads from the current load buffer. The answer is that of GAO_fn_bReadVisualFrom.
bool GAO_fn_vReadVisual(GAO_st_Visual* pVisual, void* pData)
{
    return GAO_fn_bReadVisualFrom(BIG_fn_pGetLoadBuffer(), pVisual, pData);
}

// True means that the loader accepted the geometry request. False can therefore also follow a
// record that was read completely, for example one whose geometry key is not in the big file.
bool GAO_fn_bReadVisualFrom(LOA_st_LoadBuffer* pBuffer, GAO_st_Visual* pVisual, void* pData)
{
    if (!pVisual || !pBuffer)
        return false;
    // A record cut short changes nothing: the walk finds it before anything
    // is stored or requested (the buffer then stays marked overrun).
    const LOA_st_ReadMark stMark = LOA_fn_stMark(pBuffer);
    // A newer record's length is unknown too: what follows it cannot be
    // found, so the buffer is left overrun like a record cut short.
    if (const u32 ulStored = LOA_fn_ulReadInt(pBuffer); ulStored > GAO_C_ulNewestVisualVersion) {
        LOA_fn_vReportNewerVersion("visual record", ulStored, GAO_C_ulNewestVisualVersion);
        // Skipping one byte more than remains is what sets the overrun mark.
        LOA_fn_vSkip(pBuffer, LOA_fn_ulRemaining(pBuffer) + 1);
        return false;
    }
    LOA_fn_vRewind(pBuffer, stMark);
    SkipRecord(pBuffer, nullptr);
    if (LOA_fn_bIsOverrun(pBuffer))
        return false;
    LOA_fn_vRewind(pBuffer, stMark);

    const u32 ulVersion = LOA_fn_ulReadInt(pBuffer);
    const u32 ulFileFlags = LOA_fn_ulReadInt(pBuffer);
    const BIG_Key ulGeometryKey = LOA_fn_ulReadReference(pBuffer);
    // The file's flags are added to those already set, so reading turns none of them off at this
    // point. The call also creates the extra block that is filled further down.
    GAO_fn_vSetVisualFlags(pVisual, ulFileFlags | pVisual->m_ulFlags);
    pVisual->m_wValue = static_cast<s16>(LOA_fn_uwReadShort(pBuffer));
    pVisual->m_wTemplateValue = pVisual->m_wValue;
    // The upper eight bits are stored inverted: a stored 0x0007 becomes 0xFF07.
    pVisual->m_uwLightMask = static_cast<u16>(LOA_fn_uwReadShort(pBuffer) ^ 0xFF00);

    // The geometry arrives later; its completion makes it the current one.
    bool bResult = false;
    {
        GDRV_st_Geometry* pOld = pVisual->m_pTemplateGeometry;
        // The slot is emptied before the release, so it stays null when the new key cannot be
        // requested.
        pVisual->m_pTemplateGeometry = nullptr;
        GAO_fn_vReleaseVisualGeometry(pOld);
        // Only a geometry may fill the slot: anything else would be released
        // as one.
        const s32 lIndex = BIG_fn_lKeyToIndex(ulGeometryKey);
        LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
        if (lIndex >= 0 && poLoader && BIG_fn_uwGetKeyType(ulGeometryKey) == GDRV_C_uwTypeGeometry) {
            // The notification must be set just before the request it belongs to. It passes the
            // visual's address on to OnGeometryLoaded, which ignores the cell made from pData.
            LOA_fn_vSetRequestNotify(&OnGeometryLoaded, 1, Trov::PointerToCell(pVisual), Trov::PointerToCell(pData), 0,
                                     0);
            bResult = poLoader->bLoadIndex(lIndex, 1, nullptr, reinterpret_cast<void**>(&pVisual->m_pTemplateGeometry));
        }
    }

    if (ulFileFlags & GAO_C_ulVisualKeepByte) {
        pVisual->m_ucFileByte = LOA_fn_ucReadByte(pBuffer);
        pVisual->m_ucKeptByte = pVisual->m_ucFileByte;
    }
    if (ulFileFlags & GAO_C_ulVisualLightBackLists) {
        // The value of a version 0 record is not used, but it must be read to reach the next
        // field.
        if (ulVersion == 0)
            LOA_fn_ulReadInt(pBuffer);
        else if (ulFileFlags & GAO_C_ulVisualFactor)
            pVisual->m_fFactor = LOA_fn_fReadFloat(pBuffer);
    }
    pVisual->m_ulTemplateFlags = ulFileFlags;
    if (ulFileFlags & GAO_C_ulVisualExtra) {
        // Takes the values when the visual has no extra block, as after failed memory; the bytes
        // must be consumed either way.
        GAO_st_VisualExtra stSink{};
        GAO_st_VisualExtra* pExtra = pVisual->m_pstExtra ? pVisual->m_pstExtra : &stSink;
        pExtra->m_fFirst = LOA_fn_fReadFloat(pBuffer);
        pExtra->m_fSecond = LOA_fn_fReadFloat(pBuffer);
        pExtra->m_fThird = LOA_fn_fReadFloat(pBuffer);
        pExtra->m_ucFlag = LOA_fn_ulReadInt(pBuffer) != 0 ? 1 : 0;
        pExtra->m_ulField0 = LOA_fn_ulReadInt(pBuffer);
        pExtra->m_ulField1 = LOA_fn_ulReadInt(pBuffer);
        pExtra->m_fField2 = LOA_fn_fReadFloat(pBuffer);
        pExtra->m_ulField3 = LOA_fn_ulReadInt(pBuffer);
        LOA_fn_vReadVector(pBuffer, &pExtra->m_stVector);
    }
    if (ulFileFlags & GAO_C_ulVisualElementStreams) {
        const u8 ucStreams = LOA_fn_ucReadByte(pBuffer);
        // Streams from an earlier read are released first, since the array pointer is replaced
        // below.
        GAO_fn_vFreeElementStreams(pVisual);
        pVisual->m_ppstElementStreams = AllocArray<GDRV_st_Buffer*>(ucStreams);
        // With no array the count is 0, and the loop still reads the keys so that the buffer stays
        // in step.
        pVisual->m_ucElementStreamCount = pVisual->m_ppstElementStreams ? ucStreams : 0;
        // The loader may fill a slot after this returns: it must be the
        // visual's own, never a local of this frame.
        for (u32 i = 0; i < ucStreams; ++i) {
            const BIG_Key ulStreamKey = LOA_fn_ulReadReference(pBuffer);
            if (i < pVisual->m_ucElementStreamCount)
                LoadKeyInto(ulStreamKey, reinterpret_cast<void**>(&pVisual->m_ppstElementStreams[i]),
                            GDRV_C_uwTypeVertexStream);
        }
        // The second half of the keys is read past and not loaded.
        for (u32 i = 0; i < ucStreams; ++i)
            LOA_fn_ulReadReference(pBuffer);
    }
    if (ulVersion >= 2) {
        pVisual->m_ulSecondFlags = LOA_fn_ulReadInt(pBuffer);
        const BIG_Key ulTextureKey = LOA_fn_ulReadReference(pBuffer);
        // With this flag the key has been read but is not loaded, and a texture already held
        // stays.
        if (!(pVisual->m_ulSecondFlags & GAO_C_ulSecondNoOcclusionTexture)) {
            if (pVisual->m_pstOcclusionTexture)
                TEX_fn_vReleaseTexture(pVisual->m_pstOcclusionTexture);
            // Both a plain and a cube texture may fill this slot. A key that is refused leaves it
            // null.
            LoadKeyInto(ulTextureKey, reinterpret_cast<void**>(&pVisual->m_pstOcclusionTexture), TEX_C_uwTypeTexture,
                        TEX_C_uwTypeCubeTexture);
        }
    }
    if (ulVersion >= 3)
        pVisual->m_fScale = LOA_fn_fReadFloat(pBuffer);
    if (ulVersion >= 4) {
        u8 ucShading = LOA_fn_ucReadByte(pBuffer);
        // In version 4 a byte with the top bit set loses that bit and gains 0x04: 0x81 becomes
        // 0x05. From version 5 on the top bit is kept.
        if (ulVersion < 5 && ucShading >= 0x80)
            ucShading = static_cast<u8>((ucShading & 0x7B) | 0x04);
        // One of the bits 0x02 and 0x04 must be set, and 0x04 is the choice when neither is: 0x01
        // becomes 0x05, while 0x02 stays.
        if (!(ucShading & 0x06))
            ucShading |= 0x04;
        pVisual->m_ucShadingByte = ucShading;
    }
    // Corrections for older versions are gathered in a local and go through GAO_fn_vSetVisualFlags
    // once, so that the parts follow the changed flags.
    u32 ulFlags = pVisual->m_ulFlags;
    if (ulVersion < 6)
        ulFlags &= ~GAO_C_ulVisual400000;
    // Before version 7 the second flag did not stand by itself, so it is derived from the first.
    if (ulVersion < 7 && (pVisual->m_ulSecondFlags & GAO_C_ulSecondNoOcclusionTexture))
        pVisual->m_ulSecondFlags |= GAO_C_ulSecondForceOcclusion;
    if (ulVersion < 8)
        ulFlags |= GAO_C_ulVisualOldFile;
    if (ulFlags != pVisual->m_ulFlags)
        GAO_fn_vSetVisualFlags(pVisual, ulFlags);
    return bResult;
}

// ---- Palette

namespace {

// The palette flag and the counter bits after one count of the palette part
// was asked to become ucCount; ucHeld is what the part holds now.
void SettlePaletteCount(GAO_st_Visual* pVisual, u8 ucCount, u8 ucHeld, u32 ulOwnBit)
{
    const GAO_st_MatrixPalette* pPart = pVisual->m_pstPalette;
    u32& ulBits = pVisual->m_aulCounters[2];
    // Once the last count has gone to 0 the part is no longer needed. Dropping the flag frees it
    // if owned, so pPart must not be used after this call.
    if (ucCount == 0 && pPart->m_ucBoneCount == 0 && pPart->m_ucElementCount == 0 && pPart->m_ucChannelCount == 0) {
        GAO_fn_vSetVisualFlags(pVisual, pVisual->m_ulFlags & ~GAO_C_ulVisualPalette);
        ulBits &= ~(GAO_C_ulCountersElementMatrices | GAO_C_ulCountersBoneMatrices);
    } else {
        // Goes by what the part holds and not by what was asked for, so a failed growth from 0
        // leaves the bit off.
        ulBits = ucHeld ? (ulBits | ulOwnBit) : (ulBits & ~ulOwnBit);
    }
}

// A visual without a palette part makes one for a count above 0 and sets it.
void MakePaletteAndSetCount(GAO_st_Visual* pVisual, u8 ucCount, void (*pfnSet)(GAO_st_Visual*, u8), u32 ulOwnBit,
                            u32 ulOtherBit)
{
    if (ucCount == 0)
        return;
    // The flag call makes the part. The setter called next finds it there and does the normal
    // work, so the call back into it happens once. Without memory for the part nothing more is
    // done.
    GAO_fn_vSetVisualFlags(pVisual, pVisual->m_ulFlags | GAO_C_ulVisualPalette);
    if (!pVisual->m_pstPalette)
        return;
    pfnSet(pVisual, ucCount);
    u32& ulBits = pVisual->m_aulCounters[2];
    ulBits = (ulBits | ulOwnBit) & ~ulOtherBit;
}

}  // namespace

void GAO_fn_vSetBoneMatrixCount(GAO_st_Visual* pVisual, u8 ucCount)
{
    // The part may be borrowed through GAO_fn_vSetPaletteSource; a change of its count then
    // reaches all who share it.
    GAO_st_MatrixPalette* pPart = pVisual->m_pstPalette;
    if (!pPart)
        return MakePaletteAndSetCount(pVisual, ucCount, &GAO_fn_vSetBoneMatrixCount, GAO_C_ulCountersBoneMatrices,
                                      GAO_C_ulCountersElementMatrices);
    const u8 ucOld = pPart->m_ucBoneCount;
    if (Resize(&pPart->m_pstBoneMatrices, ucOld, ucCount)) {
        // Matrices already there keep their values. Going from 4 to 6 sets only numbers 4 and 5 to
        // identity.
        SetIdentity(pPart->m_pstBoneMatrices, ucOld, ucCount);
        pPart->m_ucBoneCount = ucCount;
    }
    SettlePaletteCount(pVisual, ucCount, pPart->m_ucBoneCount, GAO_C_ulCountersBoneMatrices);
}

void GAO_fn_vSetElementMatrixCount(GAO_st_Visual* pVisual, u8 ucCount)
{
    GAO_st_MatrixPalette* pPart = pVisual->m_pstPalette;
    if (!pPart)
        return MakePaletteAndSetCount(pVisual, ucCount, &GAO_fn_vSetElementMatrixCount,
                                      GAO_C_ulCountersElementMatrices, GAO_C_ulCountersBoneMatrices);
    const u8 ucOld = pPart->m_ucElementCount;
    if (Resize(&pPart->m_pstElementMatrices, ucOld, ucCount)) {
        // Matrices and colours share one count, so the count may rise only when both arrays have
        // grown.
        if (Resize(&pPart->m_pstElementColours, ucOld, ucCount)) {
            SetIdentity(pPart->m_pstElementMatrices, ucOld, ucCount);
            SetNeutralColours(pPart->m_pstElementColours, ucOld, ucCount);
            pPart->m_ucElementCount = ucCount;
        } else {
            // The matrices already have the new size and the colours the old
            // one: the count both still cover.
            pPart->m_ucElementCount = std::min(ucOld, ucCount);
        }
    }
    SettlePaletteCount(pVisual, ucCount, pPart->m_ucElementCount, GAO_C_ulCountersElementMatrices);
}

void GAO_fn_vSetPaletteSource(GAO_st_Visual* pVisual, GAO_st_MatrixPalette* pPart)
{
    // Setting the same part again must stop here, as the next step would free a part the visual
    // owns and then store its pointer.
    if (pVisual->m_pstPalette == pPart)
        return;
    FreeOwnPalette(pVisual);
    // The visual only borrows the part: the own-palette flag is now off, so whoever supplied the
    // part must keep it alive and free it.
    pVisual->m_pstPalette = pPart;
    // Written straight into the field, so no part is allocated and the links are not detached.
    pVisual->m_ulFlags = pPart ? (pVisual->m_ulFlags | GAO_C_ulVisualPalette) : (pVisual->m_ulFlags & ~GAO_C_ulVisualPalette);
}

void GAO_fn_vDropPalette(GAO_st_Visual* pVisual)
{
    GAO_fn_vSetPaletteSource(pVisual, nullptr);
}

// Copies the contents into the destination's own arrays, so neither part depends on the other
// afterwards. The element blocks are not taken along.
void GAO_fn_vCopyPalette(GAO_st_MatrixPalette* pDest, const GAO_st_MatrixPalette* pSource)
{
    if (!pDest || !pSource || pDest == pSource)
        return;
    // The count changes only after the resize succeeded; otherwise the destination's bones stay as
    // they were.
    if (Resize(&pDest->m_pstBoneMatrices, pDest->m_ucBoneCount, pSource->m_ucBoneCount)) {
        pDest->m_ucBoneCount = pSource->m_ucBoneCount;
        if (pSource->m_ucBoneCount)
            std::memcpy(pDest->m_pstBoneMatrices, pSource->m_pstBoneMatrices, sizeof(MTH_st_Matrix) * pSource->m_ucBoneCount);
    }
    if (Resize(&pDest->m_pstElementMatrices, pDest->m_ucElementCount, pSource->m_ucElementCount) &&
        Resize(&pDest->m_pstElementColours, pDest->m_ucElementCount, pSource->m_ucElementCount)) {
        pDest->m_ucElementCount = pSource->m_ucElementCount;
        if (pSource->m_ucElementCount) {
            std::memcpy(pDest->m_pstElementMatrices, pSource->m_pstElementMatrices,
                        sizeof(MTH_st_Matrix) * pSource->m_ucElementCount);
            std::memcpy(pDest->m_pstElementColours, pSource->m_pstElementColours,
                        sizeof(GAO_st_ElementColour) * pSource->m_ucElementCount);
        }
    }
    // The destination's channel capacity is not reduced: with 8 entries and a source of 3 it stays
    // at 8, with 2 it grows to 3.
    GAO_fn_vResizeVisualChannels(pDest, std::max(pDest->m_ucChannelCapacity, pSource->m_ucChannelCount));
    // Checks whether the growth worked, as the resize reports nothing. If it did not, the old
    // channels stay.
    if (pDest->m_ucChannelCapacity >= pSource->m_ucChannelCount) {
        pDest->m_ucChannelCount = pSource->m_ucChannelCount;
        if (pSource->m_ucChannelCount)
            std::memcpy(pDest->m_pucChannels, pSource->m_pucChannels, kChannelEntrySize * pSource->m_ucChannelCount);
    }
}

void GAO_fn_vResizeVisualChannels(GAO_st_MatrixPalette* pPart, u8 ucCapacity)
{
    if (!pPart || pPart->m_ucChannelCapacity == ucCapacity)
        return;
    // The capacity counts entries while the array counts bytes: 8 entries take 48 bytes. On
    // failure both capacity and contents stay.
    if (!Resize(&pPart->m_pucChannels, kChannelEntrySize * pPart->m_ucChannelCapacity, kChannelEntrySize * ucCapacity))
        return;
    pPart->m_ucChannelCapacity = ucCapacity;
    // After a shrink the count must not reach past the new end.
    pPart->m_ucChannelCount = std::min(pPart->m_ucChannelCount, ucCapacity);
}

s32 GAO_fn_lResetVisualChannels(GAO_st_MatrixPalette* pPart)
{
    if (!pPart)
        return 0;
    // An entry's third byte counts the entries that follow it and belong to it.
    u32 i = 0;
    // Steps from group to group, at least one entry at a time, so it ends. With 3 entries and a
    // third byte of 2 in the first, i goes from 0 to 3 and the answer is 18 bytes.
    while (i < pPart->m_ucChannelCount)
        i += 1u + pPart->m_pucChannels[i * kChannelEntrySize + 2];
    // A last group may claim more entries than there are, so the sum is held to the count.
    i = std::min<u32>(i, pPart->m_ucChannelCount);
    // Only the count is cleared; the array and its capacity stay for the next use.
    pPart->m_ucChannelCount = 0;
    return static_cast<s32>(i * kChannelEntrySize);
}

u8 GAO_fn_ucGetElementMatrixCount(const GAO_st_Visual* pVisual)
{
    const GAO_st_MatrixPalette* pPart = pVisual ? pVisual->m_pstPalette : nullptr;
    // The count is given only if the matrices exist, so a caller may index them up to the answer.
    return pPart && pPart->m_pstElementMatrices ? pPart->m_ucElementCount : 0;
}

// ---- Element streams

void GAO_fn_vSetElementStream(u8 ucElement, GAO_st_Visual* pVisual, GDRV_st_Buffer* pStream)
{
    if (!pVisual)
        return;
    // Grows the array to reach the element: setting element 3 with one slot gives four, with null
    // in those not yet filled.
    if (ucElement >= pVisual->m_ucElementStreamCount) {
        const u32 ulNew = ucElement + 1u;
        if (!Resize(&pVisual->m_ppstElementStreams, pVisual->m_ucElementStreamCount, ulNew)) {
            // The visual takes over the caller's reference to the stream. If it cannot store it,
            // it must release it here, or nobody would.
            if (pStream)
                GDRV_fn_vReleaseBuffer(pStream);
            return;
        }
        for (u32 i = pVisual->m_ucElementStreamCount; i < ulNew; ++i)
            pVisual->m_ppstElementStreams[i] = nullptr;
        pVisual->m_ucElementStreamCount = static_cast<u8>(ulNew);
    }
    GDRV_st_Buffer*& pSlot = pVisual->m_ppstElementStreams[ucElement];
    // The old stream is released only when another takes its place; otherwise the slot would keep
    // a buffer it had just let go.
    if (pSlot && pSlot != pStream)
        GDRV_fn_vReleaseBuffer(pSlot);
    pSlot = pStream;
    pVisual->m_ulFlags |= GAO_C_ulVisualElementStreams;
}

void GAO_fn_vDropElementStream(GAO_st_Visual* pVisual, u8 ucElement)
{
    if (!pVisual || ucElement >= pVisual->m_ucElementStreamCount)
        return;
    if (GDRV_st_Buffer* pStream = pVisual->m_ppstElementStreams[ucElement])
        GDRV_fn_vReleaseBuffer(pStream);
    // The slot stays as null and the count is unchanged, so the other elements keep their numbers.
    pVisual->m_ppstElementStreams[ucElement] = nullptr;
}

void GAO_fn_vFreeElementStreams(GAO_st_Visual* pVisual)
{
    if (!pVisual)
        return;
    // Slots may be null, from growth or from GAO_fn_vDropElementStream. The stream flag is left to
    // the caller.
    for (u32 i = 0; i < pVisual->m_ucElementStreamCount; ++i)
        if (pVisual->m_ppstElementStreams[i])
            GDRV_fn_vReleaseBuffer(pVisual->m_ppstElementStreams[i]);
    ENG_fn_vAlignedFree16(pVisual->m_ppstElementStreams);
    pVisual->m_ppstElementStreams = nullptr;
    pVisual->m_ucElementStreamCount = 0;
}

// ---- Shared-group links

void GAO_fn_vDetachVisualLinks(GAO_st_VisualLink* pLink)
{
    if (!pLink)
        return;
    // A member may by now belong to another link, so only those still pointing here are cleared.
    for (u32 i = 0; i < pLink->m_ulMemberCount; ++i)
        if (GAO_st_Visual* pMember = pLink->m_ppMembers[i]; pMember && pMember->m_pLinkRecord == pLink)
            pMember->m_pLinkRecord = nullptr;
    // The list and the geometry are taken out of the link and their fields cleared, so a second
    // call finds nothing to do. The link record itself stays and is freed by
    // GAO_fn_vFreeLinkOwner.
    ENG_fn_vAlignedFree16(pLink->m_ppMembers);
    pLink->m_ppMembers = nullptr;
    pLink->m_ulMemberCount = 0;
    GDRV_st_Geometry* pMerged = pLink->m_pMergedGeometry;
    pLink->m_pMergedGeometry = nullptr;
    if (!pMerged)
        return;
    GAO_st_LinkOwner* pOwner = pLink->m_pstOwner;
    // Without an owner there is no waiting list, and the merged geometry is released at once.
    if (!pOwner) {
        GAO_fn_vReleaseVisualGeometry(pMerged);
        return;
    }
    if (pOwner->m_ulDeferredCount == pOwner->m_ulDeferredCapacity) {
        // The list starts at 8 entries and doubles from there: 8, 16, 32.
        const u32 ulCapacity = std::max<u32>(8, pOwner->m_ulDeferredCapacity * 2);
        if (!Resize(&pOwner->m_pstDeferred, pOwner->m_ulDeferredCount, ulCapacity)) {
            // Nowhere to wait: drawing may still read it this frame, so it is
            // kept rather than released early.
            return;
        }
        pOwner->m_ulDeferredCapacity = ulCapacity;
    }
    // The stamp is the owner's present frame count, from which GAO_fn_vFlushDeferredGeometry works
    // out the age.
    pOwner->m_pstDeferred[pOwner->m_ulDeferredCount++] = GAO_st_DeferredGeometry{pMerged, pOwner->m_ulFrameCount};
}

void GAO_fn_vFlushDeferredGeometry(GAO_st_LinkOwner* pOwner, bool bAll)
{
    if (!pOwner)
        return;
    // Releasing everything ignores the age, so drawing must be finished with these geometries.
    if (bAll) {
        for (u32 i = 0; i < pOwner->m_ulDeferredCount; ++i)
            GAO_fn_vReleaseVisualGeometry(pOwner->m_pstDeferred[i].m_pGeometry);
        pOwner->m_ulDeferredCount = 0;
    } else {
        u32 ulReleased = 0;
        // At most three are released per call, which spreads the cost over several frames. They
        // are taken from the end, so no entry has to be moved.
        while (ulReleased < 3 && pOwner->m_ulDeferredCount > 0) {
            const u32 ulLast = pOwner->m_ulDeferredCount - 1;
            const GAO_st_DeferredGeometry stEntry = pOwner->m_pstDeferred[ulLast];
            // An entry must be more than four frames old: one stamped 10 waits through frame 14
            // and goes at 15.
            if (!(stEntry.m_ulStamp + 4 < pOwner->m_ulFrameCount))
                break;
            GAO_fn_vReleaseVisualGeometry(stEntry.m_pGeometry);
            pOwner->m_ulDeferredCount = ulLast;
            ++ulReleased;
        }
    }
    // Ages are counted in calls of this function, so it belongs once in each frame.
    ++pOwner->m_ulFrameCount;
}

void GAO_fn_vFreeLinkOwner(GAO_st_LinkOwner* pOwner)
{
    if (!pOwner)
        return;
    for (u32 i = 0; i < pOwner->m_ulLinkCount; ++i) {
        GAO_st_VisualLink* pLink = pOwner->m_ppLinks[i];
        if (!pLink)
            continue;
        // Cutting the owner off first makes the detach release the merged geometry directly and
        // not add it to the list that is being taken down.
        pLink->m_pstOwner = nullptr;
        GAO_fn_vDetachVisualLinks(pLink);
        ENG_fn_vAlignedFree16(pLink);
    }
    ENG_fn_vAlignedFree16(pOwner->m_ppLinks);
    pOwner->m_ppLinks = nullptr;
    pOwner->m_ulLinkCount = 0;
    // What is still waiting is released whatever its age. The owner record itself is not freed
    // here.
    for (u32 i = 0; i < pOwner->m_ulDeferredCount; ++i)
        GAO_fn_vReleaseVisualGeometry(pOwner->m_pstDeferred[i].m_pGeometry);
    ENG_fn_vAlignedFree16(pOwner->m_pstDeferred);
    pOwner->m_pstDeferred = nullptr;
    pOwner->m_ulDeferredCount = 0;
    pOwner->m_ulDeferredCapacity = 0;
}

// Lets a visual stand for its whole group by lending it the link's merged geometry, placement and
// box. A link has room for one set of saved values, so GAO_fn_vRestoreVisualData must follow, with
// the same visual, before the next substitution. Null means that nothing was changed.
GAO_st_VisualLink* GAO_fn_pstSubstituteVisualData(GAO_st_VisualLink* pLink, GAO_st_Visual* pVisual)
{
    if (!pLink || !pVisual || (pLink->m_ulFlags & GAO_C_ulLinkFixed))
        return nullptr;
    pLink->m_ulFlags |= GAO_C_ulLinkSubstituted;
    pLink->m_pSavedGeometry = pVisual->m_pGeometry;
    pLink->m_pSavedPlacement = pVisual->m_pPlacement;
    pLink->m_pstSavedBox = pVisual->m_pstBox;
    pLink->m_ulSavedPositionFlag = pVisual->m_ulFlags & GAO_C_ulVisualPositionPlacement;
    // Only pointers are exchanged and no reference is taken. The visual must not be freed in this
    // state, as it would release the merged geometry in place of its own.
    pVisual->m_pGeometry = pLink->m_pMergedGeometry;
    pVisual->m_pPlacement = pLink->m_pPlacement;
    pVisual->m_pstBox = pLink->m_pstBox;
    // The flag must fit the kind of placement just set, because GAO_fn_pGetVisualTransform reads
    // the pointer by it. It is written directly, since GAO_fn_vSetVisualFlags would see a change
    // and break up the links.
    pVisual->m_ulFlags = pLink->m_bBarePosition ? (pVisual->m_ulFlags | GAO_C_ulVisualPositionPlacement)
                                                : (pVisual->m_ulFlags & ~GAO_C_ulVisualPositionPlacement);
    if (pVisual->m_ulFlags & GAO_C_ulVisualElementStreams) {
        // The streams belong to the visual's own geometry. Only the flag is hidden and the array
        // stays; the internal bit remembers to bring the flag back.
        pVisual->m_ulFlags &= ~GAO_C_ulVisualElementStreams;
        pVisual->m_uwInternalFlags |= GAO_C_uwInternalStreamsSuspended;
    }
    return pLink;
}

void GAO_fn_vRestoreVisualData(GAO_st_VisualLink* pLink, GAO_st_Visual* pVisual)
{
    // Without a substitution in force the saved fields mean nothing, so a second call does
    // nothing.
    if (!pLink || !pVisual || !(pLink->m_ulFlags & GAO_C_ulLinkSubstituted))
        return;
    pLink->m_ulFlags &= ~GAO_C_ulLinkSubstituted;
    pVisual->m_pGeometry = pLink->m_pSavedGeometry;
    pVisual->m_pPlacement = pLink->m_pSavedPlacement;
    pVisual->m_pstBox = pLink->m_pstSavedBox;
    // Takes back just the position bit; other flags changed in the meantime keep their new state.
    pVisual->m_ulFlags = (pVisual->m_ulFlags & ~GAO_C_ulVisualPositionPlacement) | pLink->m_ulSavedPositionFlag;
    if (pVisual->m_uwInternalFlags & GAO_C_uwInternalStreamsSuspended) {
        pVisual->m_uwInternalFlags &= static_cast<u16>(~GAO_C_uwInternalStreamsSuspended);
        pVisual->m_ulFlags |= GAO_C_ulVisualElementStreams;
    }
}

void GAO_fn_vSetVisualAlpha(GAO_st_Visual* pVisual, u8 ucFadeLevel, u8)
{
    if (!pVisual)
        return;
    pVisual->m_ucFadeLevel = ucFadeLevel;
    // The product is at most 255 * 255 = 65025 and fits 16 bits; level 128 with base alpha 255
    // gives 32640. It uses the base alpha of this moment, so a new base alpha needs another call.
    pVisual->m_uwFadedAlpha = static_cast<u16>(ucFadeLevel * pVisual->m_ucBaseAlpha);
}

u8 GAO_fn_ucGetVisualBaseAlpha(const GAO_st_Visual* pVisual)
{
    return pVisual ? pVisual->m_ucBaseAlpha : 255;
}

void GAO_fn_vSetVisualCameraDistance(GAO_st_Visual* pVisual, f32 fDistanceSq)
{
    if (pVisual)
        pVisual->m_fSizeDistanceSq = fDistanceSq;
}
