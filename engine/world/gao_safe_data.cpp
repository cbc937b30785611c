/*
 * Keeps per-frame copies of objects, lights and viewports in one fixed buffer, and queues material
 * changes to be applied later. Storing takes rounded pieces off a moving offset word that also
 * carries a generation; that word is the handle, and a reset rewinds the offset and steps the
 * generation so the previous frame's handles stop resolving. Lights must be stored before the
 * visuals they light, because a visual's light list is rebuilt from copies already entered. Queued
 * changes live outside that buffer and hold references until they are applied or emptied. The
 * functions share one file-local record, and nothing here locks it.
 */
#include "engine/world/gao_safe_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "engine/foundation/eng_thread.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

namespace {

GAO_st_SafeData* s_pstSafe = nullptr;

// Records hold pointers, matrices and the world record (16-byte aligned):
// every piece taken from the buffer keeps 16-byte alignment (the first
// record's offset 0x4400 has it).
constexpr u32 kAlign = 16;
// Rounds up to the next multiple of 16: 20 becomes 32, 16 stays 16 and 0 stays 0, so an empty
// block takes no room. The mask works because kAlign is a power of two.
constexpr u32 Round(u32 ul)
{
    return (ul + kAlign - 1) & ~(kAlign - 1);
}
constexpr u32 kCopyOffset = GAO_C_ulSafeCopyOffset;
constexpr u32 kViewportOffset = GAO_C_ulSafeViewportCopy;
constexpr u32 kGenerationMask = (GAO_C_ulSafeGenerations - 1) << GAO_C_ulSafeGenerationShift;
constexpr u32 kChangeEntry = Round(sizeof(GAO_st_SafeChange));
constexpr u32 kColourPayload = 16;

u32 Offset(u32 ulWord)
{
    return ulWord & GAO_C_ulSafeOffsetMask;
}

// Takes ulSize bytes from the buffer: their offset word, or none when the
// buffer cannot hold them (the next free byte must stay within 20 bits).
u32 Take(GAO_st_SafeData* p, u32 ulSize)
{
    const u32 ulOffset = Offset(p->m_ulOffsetWord);
    const u32 ulRounded = Round(ulSize);
    if (ulRounded >= GAO_C_ulSafeBufferSize - ulOffset)
        return GAO_C_ulSafeNone;
    // The old word, generation bits included, is the piece's handle; only the offset part of the
    // stored word moves on. At offset 0x4400 a 20-byte request is given 0x4400 and leaves 0x4420
    // as the next free offset.
    const u32 ulWord = p->m_ulOffsetWord;
    p->m_ulOffsetWord = (ulWord & kGenerationMask) | (ulOffset + ulRounded);
    return ulWord;
}

u8* At(const GAO_st_SafeData* p, u32 ulWord)
{
    return p->m_pBuffer + Offset(ulWord);
}

bool AddMaterialRef(MAT_st_Material* pMaterial)
{
    return pMaterial && MAT_fn_bAddMaterialReference(pMaterial);
}
void ReleaseMaterial(MAT_st_Material* pMaterial)
{
    if (pMaterial)
        MAT_fn_lReleaseMaterial(pMaterial);
}

// The snapshot address of the light copy of an id; null when unknown.
LGT_st_Light* LightCopy(const GAO_st_SafeData* p, u32 ulId)
{
    if (!p || ulId >= p->m_ulLightIdCount || p->m_pulLightIds[ulId] == GAO_C_ulSafeNone)
        return nullptr;
    return reinterpret_cast<LGT_st_Light*>(At(p, p->m_pulLightIds[ulId]) + kCopyOffset);
}
LGT_st_Light* FindLightCopy(const GAO_st_SafeData* p, const LGT_st_Light* pLight)
{
    return pLight ? LightCopy(p, pLight->m_uwFrameRow) : nullptr;
}

void PlacementMatrix(const GAO_st_GameObject* pObject, MTH_st_Matrix* pMatrix)
{
    if (const MTH_st_Matrix* pLive = GAO_fn_pstGetMatrix(pObject)) {
        *pMatrix = *pLive;
        return;
    }
    MTH_fn_vSetIdentity(pMatrix);
    if ((pObject->m_ulIdentityFlags & GAO_C_ulPlacement) && pObject->m_pPlacement) {
        const MTH_st_Vector3& v = static_cast<const GAO_st_PositionPlacement*>(pObject->m_pPlacement)->m_stPosition;
        pMatrix->m[3][0] = v.x;
        pMatrix->m[3][1] = v.y;
        pMatrix->m[3][2] = v.z;
    }
}

// The palette the visual draws with: the animation's when set, else its own.
const GAO_st_MatrixPalette* DrawnPalette(const GAO_st_Visual* pVisual)
{
    if (pVisual->m_pstExternalPalette)
        return pVisual->m_pstExternalPalette;
    return (pVisual->m_ulFlags & GAO_C_ulVisualPalette) ? pVisual->m_pstPalette : nullptr;
}

// Must count the same blocks, with the same rounding, as CopyVisualBlocks takes:
// GAO_fn_lStoreObjectSafeData checks the room with this sum, and the copies are then made without
// testing the handles. A channel takes 6 bytes, so 5 channels are 30 bytes and occupy 32.
u32 PaletteBytes(const GAO_st_MatrixPalette* pPart)
{
    if (!pPart)
        return 0;
    u32 ul = Round(sizeof(GAO_st_MatrixPalette));
    if (pPart->m_pstBoneMatrices && pPart->m_ucBoneCount)
        ul += Round(pPart->m_ucBoneCount * u32(sizeof(MTH_st_Matrix)));
    if (pPart->m_pstElementMatrices && pPart->m_ucElementCount)
        ul += Round(pPart->m_ucElementCount * u32(sizeof(MTH_st_Matrix)));
    if (pPart->m_pucChannels && pPart->m_ucChannelCount)
        ul += Round(pPart->m_ucChannelCount * 6u);
    return ul;
}

// Copies the visual's extra blocks behind the record (the room was checked)
// and points the copy at them.
void CopyVisualBlocks(GAO_st_SafeData* p, const GAO_st_Visual* pLive, GAO_st_Visual* pCopy)
{
    const u32 ulLights = pLive->m_pstLights ? pLive->m_ucLightCount : 0;
    auto* pItems = reinterpret_cast<GAO_st_VisualLight*>(At(p, Take(p, ulLights * u32(sizeof(GAO_st_VisualLight)))));
    // Lights without a copy are skipped and the rest move up, so ucFound can end below ulLights.
    u8 ucFound = 0;
    uintptr_t uSignature = 0;
    for (u32 i = 0; i < ulLights; ++i) {
        LGT_st_Light* pCopyLight = FindLightCopy(p, pLive->m_pstLights[i].m_pstLight);
        if (!pCopyLight)
            continue;
        pItems[ucFound].m_fDistanceSq = pLive->m_pstLights[i].m_fDistanceSq;
        pItems[ucFound].m_pstLight = pCopyLight;
        uSignature ^= reinterpret_cast<uintptr_t>(pCopyLight);
        ++ucFound;
    }
    pCopy->m_pstLights = ulLights ? pItems : nullptr;
    pCopy->m_ucLightCount = ucFound;
    pCopy->m_uLightSignature = uSignature;

    const GAO_st_MatrixPalette* pPart = DrawnPalette(pLive);
    if (!pPart)
        return;
    auto* pPartCopy = reinterpret_cast<GAO_st_MatrixPalette*>(At(p, Take(p, sizeof(GAO_st_MatrixPalette))));
    *pPartCopy = *pPart;
    auto CopyArray = [&](auto* pSource, u32 ulBytes) -> decltype(pSource) {
        if (!pSource || !ulBytes)
            return pSource;
        u8* pDest = At(p, Take(p, ulBytes));
        std::memcpy(pDest, pSource, ulBytes);
        return reinterpret_cast<decltype(pSource)>(pDest);
    };
    pPartCopy->m_pstBoneMatrices = CopyArray(pPart->m_pstBoneMatrices, pPart->m_ucBoneCount * u32(sizeof(MTH_st_Matrix)));
    pPartCopy->m_pstElementMatrices =
        CopyArray(pPart->m_pstElementMatrices, pPart->m_ucElementCount * u32(sizeof(MTH_st_Matrix)));
    pPartCopy->m_pucChannels = CopyArray(pPart->m_pucChannels, pPart->m_ucChannelCount * 6u);
    // The copy owns nothing: freeing it must never free the live palette.
    pCopy->m_uwInternalFlags = u16(pCopy->m_uwInternalFlags & ~GAO_C_uwInternalOwnPalette);
    if (pLive->m_pstExternalPalette)
        pCopy->m_pstExternalPalette = pPartCopy;
    else
        pCopy->m_pstPalette = pPartCopy;
}

void EnterLightId(GAO_st_SafeData* p, u32 ulId, u32 ulHandle)
{
    // Ids past the table are not entered: visuals lit by them find no copy.
    if (ulId >= p->m_ulLightIdCapacity)
        return;
    // Ids can arrive with gaps, and a reset only zeroes the count, so entries skipped over may
    // still hold old handles and must be marked. With count 2 and id 5, entries 2 to 4 become
    // GAO_C_ulSafeNone and the count becomes 6.
    for (u32 i = p->m_ulLightIdCount; i < ulId; ++i)
        p->m_pulLightIds[i] = GAO_C_ulSafeNone;
    p->m_ulLightIdCount = std::max(p->m_ulLightIdCount, ulId + 1);
    p->m_pulLightIds[ulId] = ulHandle;
}

// ---- change application

MAT_st_Layer* FirstLayer(MAT_st_Material* pMaterial)
{
    return pMaterial && pMaterial->m_ucLayerCount && pMaterial->m_pstLayers ? &pMaterial->m_pstLayers[0] : nullptr;
}

struct ParamDefault {
    u8 m_ucType;
    u8 m_ucCount;
};
// The type is used for every write; the count stands in only when the layer has no unanimated
// entry with a count of its own. It counts registers of 16 bytes, so id 8 covers 64.
ParamDefault DefaultOf(u8 ucId)
{
    switch (ucId) {
    case 0: return {0xA0, 1};
    case 2: return {0x60, 1};
    case 6: return {0x00, 1};
    case 7: return {0x00, 2};
    case 8: return {0x00, 4};
    default: return {0x00, 1};
    }
}

// Writes the first register of a parameter: the components of ulMask from
// pfValues; the others keep their value, or, for a parameter that is
// missing, come from pfMissing.
void SetParam(MAT_st_Layer* pLayer, u32 ulList, u8 ucId, const f32* pfValues, u32 ulMask, const f32* pfMissing)
{
    MAT_st_ParamEntry* pEntry =
        ulList == MAT_C_ulPixelList ? MAT_fn_pstFindPSParam(pLayer, ucId) : MAT_fn_pstFindVSParam(pLayer, ucId);
    const ParamDefault d = DefaultOf(ucId);
    const u32 ulCount = pEntry && !(pEntry->m_ucType & MAT_C_ucParamAnimatedMask) && pEntry->m_ucCount
                            ? std::min<u32>(pEntry->m_ucCount, 4)
                            : d.m_ucCount;
    f32 af[16] = {};
    if (pEntry && pEntry->m_pfRaw && !(pEntry->m_ucType & MAT_C_ucParamAnimatedMask))
        std::memcpy(af, pEntry->m_pfRaw, ulCount * 16);
    else
        std::memcpy(af, pfMissing, 16);
    // A missing or animated parameter starts with its first register from pfMissing and zeros in
    // the rest. Mask 0x7 then replaces components 0 to 2 and keeps component 3, so a new vertex
    // colour, started from kZero, ends with 0 there, while a new pixel one keeps the payload's.
    for (u32 i = 0; i < 4; ++i)
        if (ulMask & (1u << i))
            af[i] = pfValues[i];
    const MAT_st_ParamHeader stHeader{ucId, MAT_fn_ucParamRegister(ucId, ulList), u8(d.m_ucType & MAT_C_ucParamClassMask),
                                      u8(ulCount)};
    MAT_fn_lSetLayerParam(pLayer, ulList, stHeader, af);
}

// Runs one queued entry. Parameter and texture changes go to the material's first layer and are
// skipped when it has none; the UV kinds name their layer. The entry's material reference is
// dropped by the caller, the texture's here.
void ApplyChange(const GAO_st_SafeChange& e, const u8* pPayload)
{
    MAT_st_Material* pMaterial = e.m_pstMaterial;
    MAT_st_Layer* pLayer = FirstLayer(pMaterial);
    const bool bPixel = e.m_ucFlags & 0x1, bVertex = e.m_ucFlags & 0x2;
    static constexpr f32 kZero[4] = {};
    switch (e.m_ucKind) {
    case GAO_C_ucChangeColour: {
        f32 af[4];
        std::memcpy(af, pPayload, sizeof(af));
        if (pLayer && bPixel)
            SetParam(pLayer, MAT_C_ulPixelList, 0, af, 0x7, af);
        if (pLayer && bVertex)
            SetParam(pLayer, MAT_C_ulVertexList, 0, af, 0x7, kZero);
        break;
    }
    case GAO_C_ucChangeVertexW: {
        f32 af[4];
        std::memcpy(af, pPayload, sizeof(af));
        if (pLayer && bVertex)
            SetParam(pLayer, MAT_C_ulVertexList, 0, af, 0x8, af);
        break;
    }
    case GAO_C_ucChangeParam2:
    case GAO_C_ucChangeParam6:
    case GAO_C_ucChangeParam8:
    case GAO_C_ucChangeParam7: {
        static constexpr u8 kIds[4] = {2, 6, 8, 7};
        // The subtraction needs the four kinds to be consecutive and in the order of kIds; the
        // comparison with GAO_C_ucChangeParam8 below relies on the same order to cover both param
        // 8 and param 7.
        const u8 ucId = kIds[e.m_ucKind - GAO_C_ucChangeParam2];
        f32 af[4];
        std::memcpy(af, pPayload, sizeof(af));
        if (pLayer && bPixel)
            SetParam(pLayer, MAT_C_ulPixelList, ucId, af, 0xF, af);
        if (pLayer && bVertex)
            SetParam(pLayer, MAT_C_ulVertexList, ucId, af, 0xF, af);
        // The last of these kinds applied decides the two flags: 6 sets MAT_C_ulSetting alone, 8
        // and 7 set MAT_C_ul1000000 alone, and 2 clears both. This happens even when the material
        // has no layer.
        if (pMaterial) {
            pMaterial->m_ulFlags = e.m_ucKind == GAO_C_ucChangeParam6 ? pMaterial->m_ulFlags | MAT_C_ulSetting
                                                                     : pMaterial->m_ulFlags & ~u32(MAT_C_ulSetting);
            pMaterial->m_ulFlags = e.m_ucKind >= GAO_C_ucChangeParam8 ? pMaterial->m_ulFlags | MAT_C_ul1000000
                                                                     : pMaterial->m_ulFlags & ~MAT_C_ul1000000;
        }
        break;
    }
    case GAO_C_ucChangeLayerTexture: {
        GAO_st_SafeTexturePayload st;
        std::memcpy(&st, pPayload, sizeof(st));
        if (pLayer)
            MAT_fn_cSetLayerTexture(st.m_pstTexture, pLayer, st.m_ulSlot & 0x7FFFFFFF, 2, 0, 0, u8(st.m_ulSlot >> 31));
        // Drops the hold taken by GAO_fn_lQueueLayerTexture, after the layer call so that the
        // texture stays alive through it, and also when there was no layer to set.
        if (st.m_pstTexture)
            TEX_fn_vReleaseTexture(st.m_pstTexture);
        break;
    }
    case GAO_C_ucChangeUVOffset:
    case GAO_C_ucChangeUVRotation:
    case GAO_C_ucChangeUVScale: {
        GAO_st_SafeTransformPayload st;
        std::memcpy(&st, pPayload, sizeof(st));
        // The layer index is not checked when the change is queued, so it is tested here; one out
        // of range does nothing.
        MAT_st_Layer* pTarget = pMaterial && pMaterial->m_pstLayers && st.m_ulLayer < pMaterial->m_ucLayerCount
                                    ? &pMaterial->m_pstLayers[st.m_ulLayer]
                                    : nullptr;
        if (!pTarget)
            break;
        if (e.m_ucKind == GAO_C_ucChangeUVOffset)
            MAT_fn_vSetUVOffset(0, pTarget, st.m_afValues[0], st.m_afValues[1]);
        else if (e.m_ucKind == GAO_C_ucChangeUVRotation)
            MAT_fn_vSetUVRotation(0, pTarget, st.m_afValues[0]);
        else
            MAT_fn_vSetUVScale(0, pTarget, st.m_afValues[0], st.m_afValues[1]);
        break;
    }
    default:
        // A kind this engine does not know is passed over; its reference
        // still goes.
        break;
    }
}

// Reserves an entry and its payload together; null (nothing taken) when
// the change buffer cannot hold both.
u8* ReserveChange(MAT_st_Material* pMaterial, u8 ucKind, u8 ucFlags, u32 ulPayload)
{
    GAO_st_SafeData* p = s_pstSafe;
    const u32 ulPayloadRoom = Round(ulPayload);
    // The first capacity test keeps the unsigned subtraction after it from wrapping to a huge
    // value.
    if (!p || !pMaterial || p->m_ulChangeUsed > p->m_ulChangeCapacity ||
        kChangeEntry + ulPayloadRoom > p->m_ulChangeCapacity - p->m_ulChangeUsed)
        return nullptr;
    const u32 ulEntry = p->m_ulChangeUsed;
    // The reference comes after the room check, so a full buffer leaves the count untouched. It is
    // held until GAO_fn_vApplyElementMaterials has run the entry.
    if (!AddMaterialRef(pMaterial))
        return nullptr;
    // The payload's place is kept as an offset from the buffer's start. If kChangeEntry were 32,
    // an entry at 64 with a 16-byte payload would put the payload at 96 and the next entry at 112.
    GAO_st_SafeChange stEntry{ucKind, ucFlags, u16(ulPayloadRoom), pMaterial, s32(ulEntry + kChangeEntry)};
    std::memcpy(p->m_pChanges + ulEntry, &stEntry, sizeof(stEntry));
    p->m_ulChangeUsed = ulEntry + kChangeEntry + ulPayloadRoom;
    u8* pPayload = p->m_pChanges + ulEntry + kChangeEntry;
    std::memset(pPayload, 0, ulPayloadRoom);
    return pPayload;
}

}  // namespace

GAO_st_SafeData* GAO_fn_pstGetSafeData()
{
    return s_pstSafe;
}

// One past the highest light id entered this frame, not the number of lights: ids 0 and 5 alone
// give 6. Callers walking the range get null from GAO_fn_pstSafeLight for the gaps.
u32 GAO_fn_ulSafeLightCount()
{
    return s_pstSafe ? s_pstSafe->m_ulLightIdCount : 0;
}

LGT_st_Light* GAO_fn_pstSafeLight(u32 ulSlot)
{
    return LightCopy(s_pstSafe, ulSlot);
}

// Keeps three allocations or none: if one fails, the others go back and s_pstSafe stays null.
// Calling it again with the data in place only sets the safe data flag to 0.
bool GAO_fn_bCreateSafeData()
{
    ENG_fn_vSetSafeDataFlag(0);
    if (s_pstSafe)
        return true;
    void* pRecord = ENG_fn_pAlignedAlloc16(sizeof(GAO_st_SafeData));
    void* pBuffer = ENG_fn_pAlignedAlloc16(GAO_C_ulSafeBufferSize);
    void* pChanges = ENG_fn_pAlignedAlloc16(GAO_C_ulSafeChangeBytes);
    if (!pRecord || !pBuffer || !pChanges) {
        ENG_fn_vAlignedFree16(pRecord);
        ENG_fn_vAlignedFree16(pBuffer);
        ENG_fn_vAlignedFree16(pChanges);
        return false;
    }
    std::memset(pRecord, 0, sizeof(GAO_st_SafeData));
    auto* p = static_cast<GAO_st_SafeData*>(pRecord);
    p->m_pBuffer = static_cast<u8*>(pBuffer);
    p->m_pChanges = static_cast<u8*>(pChanges);
    p->m_ulChangeCapacity = GAO_C_ulSafeChangeBytes;
    p->m_ulSlotCapacity = GAO_C_ulSafeSlots;
    p->m_ulLightIdCapacity = GAO_C_ulSafeLightIds;
    p->m_ulObjectCapacity = GAO_C_ulSafeObjects;
    // Two tables sit at the front of the buffer, light ids first and object cells right behind.
    // Together they must end at or before GAO_C_ulSafeFirstRecord, where records begin.
    p->m_pulLightIds = reinterpret_cast<u32*>(p->m_pBuffer);
    p->m_pulObjects = reinterpret_cast<u32*>(p->m_pBuffer + GAO_C_ulSafeLightIds * 4);
    // Generation 0 before the first reset: no handle matches until then.
    p->m_ulOffsetWord = GAO_C_ulSafeFirstRecord;
    p->m_ulFrameStart = p->m_ulOffsetWord;
    s_pstSafe = p;
    return true;
}

void GAO_fn_vFreeSafeData()
{
    if (!s_pstSafe)
        return;
    // Pending changes hold references to materials, textures and objects; applying them first
    // gives those back, and it needs the change buffer and s_pstSafe still in place.
    GAO_fn_vApplyElementMaterials();
    ENG_fn_vAlignedFree16(s_pstSafe->m_pBuffer);
    ENG_fn_vAlignedFree16(s_pstSafe->m_pChanges);
    ENG_fn_vAlignedFree16(s_pstSafe);
    s_pstSafe = nullptr;
}

// Turns a handle into the record's address. The address holds until the next reset, after which
// the same bytes are handed out again. The kind of record is not checked here; callers that care
// look at the tag.
void* GAO_fn_pSafeRecord(u32 ulHandle)
{
    const GAO_st_SafeData* p = s_pstSafe;
    if (!p || ulHandle == GAO_C_ulSafeNone)
        return nullptr;
    // A handle from before the last reset has another generation; without this test its offset
    // could land inside a newer record.
    if ((ulHandle & kGenerationMask) != (p->m_ulOffsetWord & kGenerationMask))
        return nullptr;
    const u32 ulOffset = Offset(ulHandle);
    // Below the first record lie the two tables, and from the next free offset on nothing has been
    // taken yet.
    if (ulOffset < GAO_C_ulSafeFirstRecord || ulOffset >= Offset(p->m_ulOffsetWord))
        return nullptr;
    return p->m_pBuffer + ulOffset;
}

// Starts a new frame by forgetting the records, without clearing their bytes. Queued changes and
// element materials are not touched, so they carry over to the next apply.
void GAO_fn_vResetSafeData()
{
    GAO_st_SafeData* p = s_pstSafe;
    if (!p)
        return;
    const u32 ulGeneration = ((p->m_ulOffsetWord >> GAO_C_ulSafeGenerationShift) + 1) % GAO_C_ulSafeGenerations;
    p->m_ulOffsetWord = (ulGeneration << GAO_C_ulSafeGenerationShift) | GAO_C_ulSafeFirstRecord;
    p->m_ulFrameStart = p->m_ulOffsetWord;
    p->m_ulLightIdCount = 0;
    p->m_ulLightIdCapacity = GAO_C_ulSafeLightIds;
    p->m_ulObjectCount = 0;
    p->m_ulObjectCapacity = GAO_C_ulSafeObjects;
    p->m_pstWorld = nullptr;
}

// Writes at the place the word gives and answers the word for the next write, without moving the
// record's own m_ulOffsetWord; a caller chaining writes passes each answer on. A null source still
// advances, leaving those bytes as they were.
u32 GAO_fn_lCopyToSafeData(u32 ulOffsetWord, u32 ulSize, GAO_st_SafeData* pRecord, const void* pSource)
{
    if (!pRecord || Offset(ulOffsetWord) > GAO_C_ulSafeBufferSize)
        return GAO_C_ulSafeNone;
    const u32 ulRounded = Round(ulSize);
    if (ulRounded >= GAO_C_ulSafeBufferSize - Offset(ulOffsetWord))
        return GAO_C_ulSafeNone;
    if (ulSize && pSource)
        std::memcpy(pRecord->m_pBuffer + Offset(ulOffsetWord), pSource, ulSize);
    return ulOffsetWord + ulRounded;
}

// Builds one record: a head with matrix and optional box, then a copy of the light or visual, then
// the visual's lights and palette. An object that is both light and visual is stored as a light.
// The handle is only returned: the readers look for it in the object's m_ulSnapshotWord, which is
// not written here.
u32 GAO_fn_lStoreObjectSafeData(GAO_st_GameObject* pObject)
{
    GAO_st_SafeData* p = s_pstSafe;
    if (!p || !pObject || p->m_ulObjectCount >= p->m_ulObjectCapacity)
        return GAO_C_ulSafeNone;
    const u32 ulCell = Trov::PointerToCell(pObject);
    if (!ulCell)
        return GAO_C_ulSafeNone;
    const u32 ulIdentity = pObject->m_ulIdentityFlags;
    const LGT_st_Light* pLight =
        (ulIdentity & GAO_C_ulLight) && pObject->m_pstExtended ? pObject->m_pstExtended->m_pstLight : nullptr;
    const GAO_st_Visual* pVisual =
        !(ulIdentity & GAO_C_ulLight) && (ulIdentity & GAO_C_ulVisual) ? pObject->m_pstVisual : nullptr;

    u32 ulSize = kCopyOffset;
    u32 ulExtra = 0;
    if (ulIdentity & GAO_C_ulLight)
        ulSize += sizeof(LGT_st_Light);
    else if (pVisual) {
        ulSize += sizeof(GAO_st_Visual);
        if (pVisual->m_pstLights)
            ulExtra += Round(pVisual->m_ucLightCount * u32(sizeof(GAO_st_VisualLight)));
        ulExtra += PaletteBytes(DrawnPalette(pVisual));
    }
    // The whole record with its blocks must fit, or nothing is written.
    if (Round(ulSize) + ulExtra >= GAO_C_ulSafeBufferSize - Offset(p->m_ulOffsetWord))
        return GAO_C_ulSafeNone;

    const u32 ulHandle = Take(p, ulSize);
    u8* pRecord = At(p, ulHandle);
    // Zeroing matters for a light object with no light behind it: its record still carries the
    // light tag, but the copy area reads as zeros and no id is entered.
    std::memset(pRecord, 0, Round(ulSize));
    auto* pHead = reinterpret_cast<GAO_st_SafeRecordHead*>(pRecord);
    pHead->m_uwTag = (ulIdentity & GAO_C_ulLight) ? GAO_C_uwSafeTagLight : GAO_C_uwSafeTagObject;
    pHead->m_uwFlags = GAO_C_uwSafeMatrix;
    PlacementMatrix(pObject, &pHead->m_stMatrix);
    if (!(ulIdentity & GAO_C_ulLight)) {
        if ((ulIdentity & GAO_C_ulBounds) && pObject->m_pstBounds) {
            pHead->m_uwFlags |= GAO_C_uwSafeBox;
            pHead->m_stBox = pObject->m_pstBounds->m_stWorldBox;
        }
        if (pVisual)
            pHead->m_uwFlags |= GAO_C_uwSafeVisual;
        if (ulIdentity & GAO_C_ulEffectList)
            pHead->m_uwFlags |= GAO_C_uwSafeEffectList;
    }
    if (ulIdentity & GAO_C_ulLight) {
        auto* pCopy = reinterpret_cast<LGT_st_Light*>(pRecord + kCopyOffset);
        if (pLight) {
            std::memcpy(static_cast<void*>(pCopy), pLight, sizeof(LGT_st_Light));
            // The copy is tied to the matrix in its own record, so moving the live object later
            // does not move the stored light.
            pCopy->m_pPlacement = &pHead->m_stMatrix;
            EnterLightId(p, pLight->m_uwFrameRow, ulHandle);
        }
    } else if (pVisual) {
        auto* pCopy = reinterpret_cast<GAO_st_Visual*>(pRecord + kCopyOffset);
        std::memcpy(static_cast<void*>(pCopy), pVisual, sizeof(GAO_st_Visual));
        // The placement is now a full matrix, even where the live object had a bare position, so
        // the flag for position placement has to go.
        pCopy->m_ulFlags &= ~GAO_C_ulVisualPositionPlacement;
        pCopy->m_pPlacement = &pHead->m_stMatrix;
        pCopy->m_pstBox = (pHead->m_uwFlags & GAO_C_uwSafeBox) ? &pHead->m_stBox : nullptr;
        CopyVisualBlocks(p, pVisual, pCopy);
    }
    p->m_pulObjects[p->m_ulObjectCount++] = ulCell;
    return ulHandle;
}

// Lays out head, viewport, camera and matrix in one piece, with the copy's pointers leading to its
// own camera and matrix. Without a camera the last two stay zeroed and the viewport copy keeps its
// null pointer.
u32 GAO_fn_lStoreViewportSafeData(REN_st_Viewport* pViewport)
{
    GAO_st_SafeData* p = s_pstSafe;
    if (!p || !pViewport)
        return GAO_C_ulSafeNone;
    const u32 ulSize = kViewportOffset + Round(sizeof(REN_st_Viewport)) + Round(sizeof(REN_st_Camera)) +
                       u32(sizeof(MTH_st_Matrix));
    const u32 ulHandle = Take(p, ulSize);
    if (ulHandle == GAO_C_ulSafeNone)
        return GAO_C_ulSafeNone;
    u8* pRecord = At(p, ulHandle);
    std::memset(pRecord, 0, Round(ulSize));
    auto* pHead = reinterpret_cast<GAO_st_SafeViewportHead*>(pRecord);
    pHead->m_uwTag = GAO_C_uwSafeTagViewport;
    auto* pView = reinterpret_cast<REN_st_Viewport*>(pRecord + kViewportOffset);
    auto* pCamera = reinterpret_cast<REN_st_Camera*>(pRecord + kViewportOffset + Round(sizeof(REN_st_Viewport)));
    auto* pMatrix = reinterpret_cast<MTH_st_Matrix*>(reinterpret_cast<u8*>(pCamera) + Round(sizeof(REN_st_Camera)));
    *pView = *pViewport;
    // Cleared on the live viewport after the copy, so the snapshot keeps bit 0x4 as it stood. When
    // the buffer is full the function has already returned and the live bit is left alone.
    pViewport->m_uwFlags = u16(pViewport->m_uwFlags & ~0x4u);
    if (const REN_st_Camera* pLive = pViewport->m_pstCamera) {
        *pCamera = *pLive;
        // One above the live count: the copy is one more holder while the
        // frame lasts, without touching the live camera. A full live count
        // leaves the copy full too, never wrapped to 0, which a release
        // would take as the last holder gone.
        pCamera->m_uwRefCount = u16(std::min<u32>(u32(pLive->m_uwRefCount) + 1, 0xFFFFu));
        if (pLive->m_pstTransform)
            *pMatrix = *pLive->m_pstTransform;
        else
            MTH_fn_vSetIdentity(pMatrix);
        pCamera->m_pstTransform = pMatrix;
        pView->m_pstCamera = pCamera;
        // For perspective, with a field of view of 1.0, a base height of 480 and a relative height
        // of 1.0, this gives tan(0.25) / 240, about 0.00106.
        pView->m_fProjectionScale =
            pCamera->m_ucOrthographic
                ? 1.0f
                : std::tan(pCamera->m_fFieldOfView * 0.25f) / (pView->m_uwBaseHeight * pView->m_fRelativeHeight * 0.5f);
    }
    return ulHandle;
}

GAO_st_Visual* GAO_fn_pstReadVisualCopy(const GAO_st_GameObject* pObject)
{
    auto* pHead = pObject ? static_cast<GAO_st_SafeRecordHead*>(GAO_fn_pSafeRecord(pObject->m_ulSnapshotWord)) : nullptr;
    if (pHead && pHead->m_uwTag == GAO_C_uwSafeTagObject && (pHead->m_uwFlags & GAO_C_uwSafeVisual))
        return reinterpret_cast<GAO_st_Visual*>(reinterpret_cast<u8*>(pHead) + kCopyOffset);
    return nullptr;
}

// Prefers the frame's copy while the flag is on and falls back to the live visual when the object
// has no valid copy, so a caller can receive either.
GAO_st_Visual* GAO_fn_pstReadVisual(const GAO_st_GameObject* pObject)
{
    if (!pObject)
        return nullptr;
    if (ENG_fn_lGetSafeDataFlag() != 0) {
        if (GAO_st_Visual* pCopy = GAO_fn_pstReadVisualCopy(pObject))
            return pCopy;
    }
    return (pObject->m_ulIdentityFlags & GAO_C_ulVisual) ? pObject->m_pstVisual : nullptr;
}

// Object and light records begin with the same head, so the tag is not tested. With the flag on,
// an object that has only a position gets a matrix from its record; otherwise the answer is
// whatever GAO_fn_pstGetMatrix gives.
const MTH_st_Matrix* GAO_fn_pstReadMatrix(const GAO_st_GameObject* pObject)
{
    if (!pObject)
        return nullptr;
    if (ENG_fn_lGetSafeDataFlag() != 0) {
        if (auto* pHead = static_cast<GAO_st_SafeRecordHead*>(GAO_fn_pSafeRecord(pObject->m_ulSnapshotWord)))
            return &pHead->m_stMatrix;
    }
    return GAO_fn_pstGetMatrix(pObject);
}

// Copies four floats from pfPayload whatever the kind uses of them, so the caller must supply all
// four.
bool GAO_fn_lQueueSafeChange(MAT_st_Material* pMaterial, u8 ucKind, u8 ucFlags, const f32* pfPayload)
{
    // The texture and transform kinds carry other payloads and have their
    // own queueing functions.
    if (!pfPayload || (ucKind >= GAO_C_ucChangeLayerTexture && ucKind <= GAO_C_ucChangeUVScale))
        return false;
    u8* pPayload = ReserveChange(pMaterial, ucKind, ucFlags, kColourPayload);
    if (!pPayload)
        return false;
    std::memcpy(pPayload, pfPayload, kColourPayload);
    return true;
}

// The hold belongs to the queued entry and goes when the change is applied; a failed reservation
// gives it back at once.
bool GAO_fn_lQueueLayerTexture(MAT_st_Material* pMaterial, TEX_st_Texture* pTexture, u32 ulSlot, u8 ucFlag)
{
    // A texture whose count is full is not queued at all.
    if (pTexture && !TEX_fn_bHoldTexture(pTexture))
        return false;
    u8* pPayload = ReserveChange(pMaterial, GAO_C_ucChangeLayerTexture, 0, sizeof(GAO_st_SafeTexturePayload));
    if (!pPayload) {
        TEX_fn_vReleaseTexture(pTexture);
        return false;
    }
    // The flag shares the word with the slot, in its top bit: slot 3 with flag 1 packs to
    // 0x80000003 and comes apart as 3 and 1 in ApplyChange.
    const GAO_st_SafeTexturePayload st{pTexture, (ulSlot & 0x7FFFFFFF) | (u32(ucFlag & 1) << 31)};
    std::memcpy(pPayload, &st, sizeof(st));
    return true;
}

bool GAO_fn_bQueueLayerTransform(MAT_st_Material* pMaterial, u8 ucKind, u32 ulLayer, f32 fFirst, f32 fSecond)
{
    if (ucKind < GAO_C_ucChangeUVOffset || ucKind > GAO_C_ucChangeUVScale)
        return false;
    u8* pPayload = ReserveChange(pMaterial, ucKind, 0, sizeof(GAO_st_SafeTransformPayload));
    if (!pPayload)
        return false;
    const GAO_st_SafeTransformPayload st{ulLayer, {fFirst, fSecond}};
    std::memcpy(pPayload, &st, sizeof(st));
    return true;
}

bool GAO_fn_bQueueElementMaterial(GAO_st_GameObject* pObject, u32 ulElement, u32 ulSlot, MAT_st_Material* pMaterial)
{
    GAO_st_SafeData* p = s_pstSafe;
    // An element's material count is a byte: slot 255 can never exist.
    if (!p || !pObject || !pMaterial || ulSlot >= 255 || p->m_ulSlotCount >= p->m_ulSlotCapacity)
        return false;
    if (!AddMaterialRef(pMaterial))
        return false;
    // The object is held too, so that a deletion before the next frame
    // cannot leave the slot pointing at a freed object; one whose count is
    // full is not queued, and the material goes back.
    if (!GAO_fn_bHoldObject(pObject)) {
        ReleaseMaterial(pMaterial);
        return false;
    }
    p->m_astSlots[p->m_ulSlotCount++] = GAO_st_SafeSlot{pObject, ulElement, ulSlot, pMaterial};
    return true;
}

// Drops the queued element materials without applying them. The change buffer is left as it is and
// still waits for the next apply.
void GAO_fn_vEmptyElementMaterials()
{
    GAO_st_SafeData* p = s_pstSafe;
    if (!p)
        return;
    for (u32 i = 0; i < p->m_ulSlotCount; ++i) {
        GAO_st_SafeSlot& s = p->m_astSlots[i];
        ReleaseMaterial(s.m_pstMaterial);
        GAO_fn_lRelease(s.m_pstObject, 0);
        s = GAO_st_SafeSlot{};
    }
    p->m_ulSlotCount = 0;
}

// Applies element materials first and the change buffer second, each in the order queued, so the
// later of two requests for one place wins. References taken at queueing go even where the change
// finds no target.
void GAO_fn_vApplyElementMaterials()
{
    GAO_st_SafeData* p = s_pstSafe;
    if (!p)
        return;
    for (u32 i = 0; i < p->m_ulSlotCount; ++i) {
        GAO_st_SafeSlot& s = p->m_astSlots[i];
        const GAO_st_Visual* pVisual = (s.m_pstObject->m_ulIdentityFlags & GAO_C_ulVisual) ? s.m_pstObject->m_pstVisual
                                                                                           : nullptr;
        GDRV_st_Geometry* pGeometry = pVisual ? pVisual->m_pGeometry : nullptr;
        for (u32 l = 0; pGeometry && l < pGeometry->m_ucLodCount; ++l) {
            GDRV_st_GeometryElement* pElement = GDRV_fn_pstGetElement(pGeometry, l, s.m_ulElement);
            if (!pElement)
                continue;
            if (s.m_ulMaterialSlot >= pElement->m_ucMaterialCount)
                GDRV_fn_vResizeElementMaterials(pElement, s.m_ulMaterialSlot + 1);
            // Tested again because the resize may not have made the slot.
            if (s.m_ulMaterialSlot >= pElement->m_ucMaterialCount || !pElement->m_ppstMaterials)
                continue;
            // A full count leaves the slot with the material it had.
            if (!AddMaterialRef(s.m_pstMaterial))
                continue;
            // The new reference is taken before the old material is released, so putting back the
            // same material cannot drop its last reference on the way.
            ReleaseMaterial(pElement->m_ppstMaterials[s.m_ulMaterialSlot]);
            pElement->m_ppstMaterials[s.m_ulMaterialSlot] = s.m_pstMaterial;
        }
        ReleaseMaterial(s.m_pstMaterial);
        GAO_fn_lRelease(s.m_pstObject, 0);
        s = GAO_st_SafeSlot{};
    }
    p->m_ulSlotCount = 0;

    u32 ulAt = 0;
    // Entries lie back to back, each followed by its payload, so the step is kChangeEntry plus the
    // rounded payload size that ReserveChange stored.
    while (ulAt + kChangeEntry <= p->m_ulChangeUsed) {
        GAO_st_SafeChange e;
        std::memcpy(&e, p->m_pChanges + ulAt, sizeof(e));
        const u32 ulNext = ulAt + kChangeEntry + e.m_uwPayloadSize;
        // A payload reaching past the used part is not applied, but the entry's material is still
        // released.
        if (e.m_lPayload >= 0 && u32(e.m_lPayload) + e.m_uwPayloadSize <= p->m_ulChangeUsed)
            ApplyChange(e, p->m_pChanges + e.m_lPayload);
        ReleaseMaterial(e.m_pstMaterial);
        ulAt = ulNext;
    }
    p->m_ulChangeUsed = 0;
}
