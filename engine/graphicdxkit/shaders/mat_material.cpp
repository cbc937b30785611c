// Render materials and their layers: creation, instance copies and release,
// the resource reader, state pairs, texture slots, packed shader parameters
// and texture-coordinate transforms.
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/mat_free_listener.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_live_set.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

// Fills every float of a new material's parameter array. A stored float block then overwrites just
// as many leading floats as it holds, so the rest keep this value.
constexpr f32 kDefaultParam = 0.01f;
// About 0.376. It serves new materials and also stored ones of version 0 that have the
// second-setting flag, because their stream holds no float for it.
constexpr f32 kDefaultSecondSetting = 96.0f / 255.0f;
constexpr f32 kRightAngle = 1.5707964f;

// The count of animated values sits in the type byte from bit 2 up. Zero means the entry holds raw
// registers instead. The bits can name more values than the four an entry has room for, so code
// that takes a type from outside must refuse a count above 4 before it indexes the values.
u32 AnimatedCount(u8 ucType)
{
    return (ucType & MAT_C_ucParamAnimatedMask) >> 2;
}

// Bytes an entry takes in the list as stored.
u32 EntryBytes(u8 ucType, u8 ucCount)
{
    // Animated values take 8 bytes each and make the register count irrelevant; raw data takes 16
    // bytes per register of four floats. Three animated values give 4 + 24 = 28, two raw registers
    // give 4 + 32 = 36.
    const u32 n = AnimatedCount(ucType);
    return 4 + (n ? 8 * n : 16u * ucCount);
}

// Releases what the entry owns, not the entry itself, which is an element of the list's array.
void FreeEntry(MAT_st_ParamEntry* pst)
{
    for (MTH_st_AnimValue& st : pst->m_astValues)
        MTH_fn_vFreeAnimValue(&st);
    ENG_fn_vAlignedFree16(pst->m_pfRaw);
    pst->m_pfRaw = nullptr;
}

// Takes the layer's pointer by reference, so the layer is left with null and no dangling list.
// Only the first m_ucCount entries are freed, so an entry must be counted before it owns anything.
void FreeList(MAT_st_ParamList*& pstList)
{
    if (!pstList)
        return;
    for (u32 i = 0; i < pstList->m_ucCount; ++i)
        FreeEntry(&pstList->m_pstEntries[i]);
    ENG_fn_vAlignedFree16(pstList->m_pstEntries);
    ENG_fn_vAlignedFree16(pstList);
    pstList = nullptr;
}

// A list with room for ulCount entries.
MAT_st_ParamList* NewList(u16 uwSize, u32 ulCount)
{
    auto* pst = ENG_fn_pNewZeroed16<MAT_st_ParamList>(1);
    if (!pst)
        return nullptr;
    // The list starts with m_ucCount at 0 although it has room for ulCount entries; the caller
    // raises the count as it fills them.
    pst->m_uwSize = uwSize;
    if (ulCount && !(pst->m_pstEntries = ENG_fn_pNewZeroed16<MAT_st_ParamEntry>(ulCount))) {
        ENG_fn_vAlignedFree16(pst);
        return nullptr;
    }
    return pst;
}

// Returns the layer's own pointer by reference, so callers can replace or clear the list through
// it. Any list number other than the pixel one selects the vertex list.
MAT_st_ParamList*& ListOf(MAT_st_Layer* pstLayer, u32 ulList)
{
    return ulList == MAT_C_ulPixelList ? pstLayer->m_pstPixelParams : pstLayer->m_pstVertexParams;
}

// A null list simply finds nothing. With two entries of the same id the first one is found.
MAT_st_ParamEntry* FindParam(MAT_st_ParamList* pstList, u8 ucId)
{
    for (u32 i = 0; pstList && i < pstList->m_ucCount; ++i)
        if (pstList->m_pstEntries[i].m_ucId == ucId)
            return &pstList->m_pstEntries[i];
    return nullptr;
}

// Makes a deep copy: the destination is first reset to empty values and a null raw pointer, then
// gets its own curves and raw block. What the destination held before is dropped without being
// freed, so it must be a fresh entry.
void CopyEntry(const MAT_st_ParamEntry& stSource, MAT_st_ParamEntry* pstDest)
{
    *pstDest = {stSource.m_ucId, stSource.m_ucRegister, stSource.m_ucType, stSource.m_ucCount, {}, nullptr};
    for (u32 i = 0; i < 4; ++i)
        MTH_fn_vCopyAnimValue(&stSource.m_astValues[i], &pstDest->m_astValues[i]);
    // Four floats per register: a count of 2 allocates 8 floats and copies 32 bytes. If the
    // allocation fails the raw pointer stays null, which the code that reads raw data tests for.
    if (stSource.m_pfRaw && (pstDest->m_pfRaw = ENG_fn_pNewZeroed16<f32>(4u * stSource.m_ucCount)))
        std::memcpy(pstDest->m_pfRaw, stSource.m_pfRaw, 16u * stSource.m_ucCount);
}

MAT_st_ParamList* CopyList(const MAT_st_ParamList* pstSource)
{
    if (!pstSource)
        return nullptr;
    // The stored size goes along with the copy, since MAT_fn_lSetLayerParam and
    // MAT_fn_vRemoveLayerParam go on adding to and subtracting from it.
    MAT_st_ParamList* pst = NewList(pstSource->m_uwSize, pstSource->m_ucCount);
    if (!pst)
        return nullptr;
    for (u32 i = 0; i < pstSource->m_ucCount; ++i)
        CopyEntry(pstSource->m_pstEntries[i], &pst->m_pstEntries[i]);
    pst->m_ucCount = pstSource->m_ucCount;
    return pst;
}

// Frees the value first, because it may follow a curve that would be lost once the kind is
// overwritten. It is also used on zeroed values, so freeing such a value has to stay harmless.
void SetConstant(MTH_st_AnimValue* pst, f32 f)
{
    MTH_fn_vFreeAnimValue(pst);
    pst->m_ucKind = MTH_e_AnimConstant;
    pst->m_fConstant = f;
}

// Clears the record without freeing anything, so it is meant for memory that owns no curves yet.
// The scales must be 1, as a zero scale would collapse all coordinates to one point.
void InitTransform(MAT_st_UVTransform* pst)
{
    std::memset(static_cast<void*>(pst), 0, sizeof *pst);
    SetConstant(&pst->m_stScaleU, 1.0f);
    SetConstant(&pst->m_stScaleV, 1.0f);
}

void FreeTransform(MAT_st_UVTransform* pst)
{
    for (MTH_st_AnimValue* p : {&pst->m_stRotation, &pst->m_stOffsetU, &pst->m_stOffsetV, &pst->m_stScaleU,
                                &pst->m_stScaleV})
        MTH_fn_vFreeAnimValue(p);
}

// Expects a fresh destination: the reset at the start forgets curves it might hold instead of
// freeing them.
void CopyTransform(const MAT_st_UVTransform& stSource, MAT_st_UVTransform* pstDest)
{
    InitTransform(pstDest);
    std::memcpy(pstDest->m_aucSpare, stSource.m_aucSpare, 3);
    pstDest->m_ucFlags = stSource.m_ucFlags;
    MTH_fn_vCopyAnimValue(&stSource.m_stRotation, &pstDest->m_stRotation);
    MTH_fn_vCopyAnimValue(&stSource.m_stOffsetU, &pstDest->m_stOffsetU);
    MTH_fn_vCopyAnimValue(&stSource.m_stOffsetV, &pstDest->m_stOffsetV);
    MTH_fn_vCopyAnimValue(&stSource.m_stScaleU, &pstDest->m_stScaleU);
    MTH_fn_vCopyAnimValue(&stSource.m_stScaleV, &pstDest->m_stScaleV);
}

// Keeps the codes 1 to 4 and turns all others into 7, so 0 and 5 both give 7. The result fits the
// three bits each direction has in m_ucAddress.
u8 AddressCode(u8 uc)
{
    return uc >= 1 && uc <= 4 ? uc : 7;
}

// Types below 16 go through the driver's table, higher ones are taken as the sampler number
// itself. Reading, searching and adding slots all use this, so a slot is known by its sampler and
// not by its type.
u8 SamplerOf(u32 ulSlotType)
{
    return static_cast<u8>(ulSlotType < 16 ? GDRV_g_alSamplerMap[ulSlotType] : ulSlotType);
}

// Reads one entry of a parameter list; false when its data cannot fit the
// list's stored size or is damaged.
bool ReadParam(MAT_st_ParamEntry* pst, LOA_st_LoadBuffer* pBuffer, u32 ulList, u32* pulUsed, u16 uwSize)
{
    pst->m_ucId = LOA_fn_ucReadByte(pBuffer);
    pst->m_ucType = LOA_fn_ucReadByte(pBuffer);
    pst->m_ucCount = LOA_fn_ucReadByte(pBuffer);
    // The register is not stored with the material. It follows from the id, the list and the
    // shader level the driver has at load time.
    pst->m_ucRegister = MAT_fn_ucParamRegister(pst->m_ucId, ulList);
    const u32 n = AnimatedCount(pst->m_ucType);
    *pulUsed += EntryBytes(pst->m_ucType, pst->m_ucCount);
    // Tested before any value is read: more than four animated values would run past the entry's
    // array, and the running size must stay within the list's. With a stored size of 40, an entry
    // of two raw registers brings the total from 4 to exactly 40 and passes; one more entry is
    // refused.
    if (n > 4 || *pulUsed > uwSize || LOA_fn_bIsOverrun(pBuffer))
        return false;
    if (n) {
        for (u32 i = 0; i < n; ++i)
            MTH_fn_vReadAnimValueFrom(pBuffer, nullptr, &pst->m_astValues[i]);
    } else if (pst->m_ucCount) {
        if (!(pst->m_pfRaw = ENG_fn_pNewZeroed16<f32>(4u * pst->m_ucCount)))
            return false;
        for (u32 i = 0; i < 4u * pst->m_ucCount; ++i)
            pst->m_pfRaw[i] = LOA_fn_fReadFloat(pBuffer);
    }
    return !LOA_fn_bIsOverrun(pBuffer);
}

// An empty list stays a null pointer and counts as success. On failure the partly filled list
// stays in the layer, where MAT_fn_vFreeLayer finds and frees it.
bool ReadList(MAT_st_ParamList*& pstList, LOA_st_LoadBuffer* pBuffer, u32 ulList, u8 ucCount, u16 uwSize)
{
    if (!ucCount)
        return true;
    if (!(pstList = NewList(uwSize, ucCount)))
        return false;
    // The size of a list includes 4 bytes of its own before the first entry, the same start
    // MAT_fn_lSetLayerParam uses for a new list.
    u32 ulUsed = 4;
    for (u32 i = 0; i < ucCount; ++i) {
        // Counted first, so that a refusal frees what the entry took.
        ++pstList->m_ucCount;
        if (!ReadParam(&pstList->m_pstEntries[i], pBuffer, ulList, &ulUsed, uwSize))
            return false;
    }
    return true;
}

void ReadTransform(MAT_st_UVTransform* pst, LOA_st_LoadBuffer* pBuffer)
{
    pst->m_aucSpare[0] = LOA_fn_ucReadByte(pBuffer);
    pst->m_ucFlags = LOA_fn_ucReadByte(pBuffer);
    // The order of this list is the order of the stream: both offsets, the rotation, then both
    // scales. Rearranging it would put the values into the wrong fields.
    for (MTH_st_AnimValue* p : {&pst->m_stOffsetU, &pst->m_stOffsetV, &pst->m_stRotation, &pst->m_stScaleU,
                                &pst->m_stScaleV}) {
        // The record may already own values, such as the unit scales InitTransform gave it, so
        // each one is freed before it is read over.
        MTH_fn_vFreeAnimValue(p);
        MTH_fn_vReadAnimValueFrom(pBuffer, nullptr, p);
    }
}

bool IsMaterialKey(BIG_Key ulKey)
{
    return BIG_fn_uwGetKeyType(ulKey) == MAT_C_uwTypeMaterial;
}

// The set index's layer flag (set 2 has none).
u8 SetFlag(u32 ulSet)
{
    return ulSet == 0 ? MAT_C_ucLayerUV0 : ulSet == 1 ? MAT_C_ucLayerUV1 : 0;
}

// The records are packed, so a set's place depends on the flags: with only set 1 on its record is
// at 0, with both on it is at 1. Null for a set that is off or has no flag.
MAT_st_UVTransform* TransformOf(MAT_st_Layer* pstLayer, u32 ulSet)
{
    const u8 ucFlag = SetFlag(ulSet);
    if (!ucFlag || !(pstLayer->m_ucFlags & ucFlag))
        return nullptr;
    // Record 1 sits first when record 0 is absent.
    const u32 ulIndex = ulSet == 1 && (pstLayer->m_ucFlags & MAT_C_ucLayerUV0) ? 1 : 0;
    // The count is tested too, because the flags alone do not prove that the records were
    // allocated.
    return ulIndex < pstLayer->m_ucTransformCount ? &pstLayer->m_pstTransforms[ulIndex] : nullptr;
}

// Switches a set's transform on; its record (null when none can be had).
MAT_st_UVTransform* SwitchOn(MAT_st_Layer* pstLayer, u32 ulSet)
{
    const u8 ucFlag = SetFlag(ulSet);
    if (!ucFlag)
        return nullptr;
    // Rebuilds the record array and keeps the contents of sets that were already on. The records
    // move each time, so a pointer from here is good only until the next change of the transform
    // flags.
    MAT_fn_lSetUVTransformFlags(pstLayer, pstLayer->m_ucFlags | ucFlag);
    return TransformOf(pstLayer, ulSet);
}

// Drops the set's record as a whole, with its rotation, offset and scale together. The other set
// is kept.
void SwitchOff(MAT_st_Layer* pstLayer, u32 ulSet)
{
    if (const u8 ucFlag = SetFlag(ulSet))
        MAT_fn_lSetUVTransformFlags(pstLayer, pstLayer->m_ucFlags & ~ucFlag);
}

}  // namespace

// ---- materials ----

u8 MAT_bLayerSwitch = 0;

namespace {

// Every material made and not yet freed: a handle a script hands in is a
// material only when it is one of these.
ENG_cl_LiveSet& Live()
{
    // Built at the first call, so the set exists whenever the first material is made, whatever the
    // order in which global objects start up.
    static ENG_cl_LiveSet s_oLive;
    return s_oLive;
}

// Holders take and let go of references on several tasks (scripts on the AI
// task, the display list on Draw): a reference taken and the last release
// with its leaving the live set are each one step under this lock, so no
// holder can take a material whose free is under way.
std::mutex& CountLock()
{
    static std::mutex s_oLock;
    return s_oLock;
}

}  // namespace

// The answer holds just for the moment it is given, as no reference is taken. Code that goes on to
// use the material should take it with MAT_fn_bHoldIfLive, which tests and counts in one step.
bool MAT_fn_bIsLiveMaterial(const void* pMaterial)
{
    return Live().bHas(pMaterial);
}

// The material comes back with a reference count of 0: the caller sets the first reference. A
// single MAT_fn_lReleaseMaterial on such a material frees it at once. Too large a layer count is
// cut to the maximum.
MAT_st_Material* MAT_fn_pstCreateMaterial(u32 ulLayerCount)
{
    if (ulLayerCount > MAT_C_ulMaxLayers)
        ulLayerCount = MAT_C_ulMaxLayers;
    auto* pst = ENG_fn_pNewZeroed16<MAT_st_Material>(1);
    if (!pst)
        return nullptr;
    if (ulLayerCount && !(pst->m_pstLayers = ENG_fn_pNewZeroed16<MAT_st_Layer>(ulLayerCount))) {
        ENG_fn_vAlignedFree16(pst);
        return nullptr;
    }
    pst->m_ucLayerCount = static_cast<u8>(ulLayerCount);
    for (f32& f : pst->m_afParams)
        f = kDefaultParam;
    pst->m_ulKey = BIG_C_ulNoKey;
    pst->m_ucSetting = 8;
    pst->m_fSetting = 0.05f;
    pst->m_fSecondSetting = kDefaultSecondSetting;
    // Entered last, when all fields have their values, so nobody can take hold of a half-made
    // material through the live set.
    Live().vAdd(pst);
    return pst;
}

// False means that no reference was taken (null, not a live material or a full count), so the
// caller must not release one later.
bool MAT_fn_bAddMaterialReference(MAT_st_Material* pstMaterial)
{
    return MAT_fn_bHoldIfLive(pstMaterial);
}

// Takes any pointer and reads the material's fields only after the live set has confirmed it, so a
// stale handle is refused without being followed.
bool MAT_fn_bHoldIfLive(const void* pMaterial)
{
    if (!pMaterial)
        return false;
    const std::lock_guard<std::mutex> oGuard(CountLock());
    // Asked under the count's lock: a material leaves the set in the same
    // step as its last reference.
    if (!Live().bHas(pMaterial))
        return false;
    auto* pstMaterial = static_cast<MAT_st_Material*>(const_cast<void*>(pMaterial));
    // The count has 16 bits. One more would wrap it to 0, and the next release would then free a
    // material that 65535 holders still use.
    if (pstMaterial->m_uwRefCount == 0xFFFF) {
        static std::atomic<bool> s_bSaid{false};
        // The exchange returns the earlier value, so only the first caller to get here logs, even
        // with several tasks at once.
        if (!s_bSaid.exchange(true))
            Trov::LogF(Trov::LogWarning, "MAT: material %p has 65535 holders; a further holder does not keep it\n",
                       pMaterial);
        return false;
    }
    ++pstMaterial->m_uwRefCount;
    return true;
}

u16 MAT_fn_uwMaterialReferences(const MAT_st_Material* pstMaterial)
{
    if (!pstMaterial)
        return 0;
    // The lock gives a consistent reading, but the count may have changed by the time the caller
    // looks at it.
    const std::lock_guard<std::mutex> oGuard(CountLock());
    return pstMaterial->m_uwRefCount;
}

namespace {

// There is room for one listener; it is atomic because it can be set on one task while another
// releases a material.
std::atomic<void (*)(const MAT_st_Material*)> g_pfnMaterialFreeListener{nullptr};

}  // namespace

// Replaces the earlier listener. Null switches the notice off.
void MAT_fn_vSetFreeListener(void (*pfnFreed)(const MAT_st_Material* pstMaterial))
{
    g_pfnMaterialFreeListener.store(pfnFreed);
}

// Returns the references that are left, or 0 when the material was freed or the pointer was null.
s32 MAT_fn_lReleaseMaterial(MAT_st_Material* pstMaterial)
{
    if (!pstMaterial)
        return 0;
    {
        const std::lock_guard<std::mutex> oGuard(CountLock());
        // A count of 2 drops to 1 and the material stays. A count of 1 drops to 0 and falls
        // through to the free, as does a material whose count was 0 from the start, which is how
        // MAT_fn_pstCloneMaterial discards an unfinished copy.
        if (pstMaterial->m_uwRefCount > 0 && --pstMaterial->m_uwRefCount != 0)
            return pstMaterial->m_uwRefCount;
        // Out of the set before the lock opens: from here no holder can take it.
        Live().vRemove(pstMaterial);
    }
    // Called with the lock open, since the mutex is not recursive and a listener that takes or
    // releases a material would block itself. The layers, base and graph are still in place at
    // this point.
    if (auto pfnFreed = g_pfnMaterialFreeListener.load())
        pfnFreed(pstMaterial);
    for (u32 i = 0; i < pstMaterial->m_ucLayerCount; ++i)
        MAT_fn_vFreeLayer(&pstMaterial->m_pstLayers[i]);
    // Gives back the reference held on the base and frees that too if it was the last one, and so
    // on down the chain. This takes the count's lock again, so it has to stay outside the locked
    // block above.
    MAT_fn_lReleaseMaterial(pstMaterial->m_pstBase);
    if (pstMaterial->m_pstGraph)
        SHD_fn_vReleaseGraphMaterial(pstMaterial->m_pstGraph);
    BIG_fn_bForgetObject(pstMaterial);
    ENG_fn_vAlignedFree16(pstMaterial->m_pstLayers);
    ENG_fn_vAlignedFree16(pstMaterial);
    return 0;
}

namespace {

// Returns a one-layer material with a single reference that belongs to the caller and goes back
// through ReleaseCaptureMaterial.
MAT_st_Material* MakeCaptureMaterial(TEX_st_Texture* pstTexture)
{
    MAT_st_Material* pst = MAT_fn_pstCreateMaterial(1);
    if (!pst)
        return nullptr;
    pst->m_uwRefCount = 1;
    // Slot type 11 also sets bit 0x40 of the slot's address byte. Filter 1 becomes the driver's
    // mode 2 when the slot is bound, and the last argument puts the texture in as the base, not as
    // an override.
    MAT_fn_cSetLayerTexture(pstTexture, &pst->m_pstLayers[0], 11, 1, 1, 1, 0);
    return pst;
}

void ReleaseCaptureMaterial(MAT_st_Material* pst)
{
    MAT_fn_lReleaseMaterial(pst);
}

}  // namespace

const GDRV_st_CaptureMaterialCalls MAT_C_stCaptureMaterialCalls = {&MakeCaptureMaterial, &ReleaseCaptureMaterial};

void MAT_fn_vSetMaterialFlags(u8 ucClear, MAT_st_Material* pstMaterial, u8 ucSet)
{
    if (!pstMaterial)
        return;
    // Clearing comes before setting, so a bit named in both masks ends up set.
    pstMaterial->m_ucFlags = static_cast<u8>((pstMaterial->m_ucFlags & ~ucClear) | ucSet);
    const bool bBlended = pstMaterial->m_ucFlags & MAT_C_ucBlended;
    // The add bit needs both flags; the force flag on a material that is not blended has no effect
    // on its layers.
    const bool bAdd = bBlended && (pstMaterial->m_ucFlags & MAT_C_ucForceBlend);
    constexpr u8 kBlendBits = MAT_C_ucLayerBlended | MAT_C_ucLayerBlendAdd;
    for (u32 i = 0; pstMaterial->m_pstLayers && i < pstMaterial->m_ucLayerCount; ++i) {
        MAT_st_Layer& l = pstMaterial->m_pstLayers[i];
        // Both blend bits are worked out anew from the material's flags, so whatever a layer had
        // there before is overwritten; its other bits stay.
        l.m_ucFlags = static_cast<u8>((l.m_ucFlags & ~kBlendBits) | (bBlended ? MAT_C_ucLayerBlended : 0) |
                                      (bAdd ? MAT_C_ucLayerBlendAdd : 0));
    }
}

// Makes an instance copy that owns its layers and keeps its base alive through a reference. It
// returns with one reference for the caller, or null when memory runs out or the base cannot be
// held.
MAT_st_Material* MAT_fn_pstCloneMaterial(const MAT_st_Material* pstMaterial)
{
    if (!pstMaterial)
        return nullptr;
    MAT_st_Material* pst = MAT_fn_pstCreateMaterial(pstMaterial->m_ucLayerCount);
    if (!pst)
        return nullptr;
    // A copy of a copy refers to the same base as the first copy, so the intermediate copy can be
    // released without being kept alive by later ones.
    MAT_st_Material* pstBase =
        pstMaterial->m_pstBase ? pstMaterial->m_pstBase : const_cast<MAT_st_Material*>(pstMaterial);
    // A base whose count is full cannot have one more instance.
    if (!MAT_fn_bAddMaterialReference(pstBase)) {
        // The new material still has a count of 0 and no base, so this frees it right away and
        // does not touch the base's count.
        MAT_fn_lReleaseMaterial(pst);
        return nullptr;
    }
    // The copy's one holder is whoever asked for it.
    pst->m_uwRefCount = 1;
    // Set only after the reference on the base was obtained, because the release of this copy
    // gives one back for whatever stands here.
    pst->m_pstBase = pstBase;
    for (u32 i = 0; i < pst->m_ucLayerCount; ++i)
        MAT_fn_pstCopyLayer(&pstMaterial->m_pstLayers[i], &pst->m_pstLayers[i]);
    std::memcpy(pst->m_afParams, pstMaterial->m_afParams, sizeof pst->m_afParams);
    MAT_fn_vCopyMaterialSettings(pst, pstMaterial);
    pst->m_ulFlags |= MAT_C_ulInstanceCopy;
    return pst;
}

void MAT_fn_vCopyMaterialSettings(MAT_st_Material* pstDestination, const MAT_st_Material* pstSource)
{
    if (!pstDestination || !pstSource)
        return;
    // The copy holds a reference of the source's graph material; one whose
    // count is full is not taken, and the copy keeps its own.
    if (pstSource->m_pstGraph && pstSource->m_pstGraph != pstDestination->m_pstGraph &&
        SHD_fn_bHoldGraphMaterial(pstSource->m_pstGraph)) {
        // The new graph is already held when the old one is let go, so a failed hold leaves the
        // destination with the graph it had.
        if (pstDestination->m_pstGraph)
            SHD_fn_vReleaseGraphMaterial(pstDestination->m_pstGraph);
        pstDestination->m_pstGraph = pstSource->m_pstGraph;
    }
    // The 32-bit flags are merged, so bits the destination already has survive. The byte flags and
    // the settings after them are replaced.
    pstDestination->m_ulFlags |= pstSource->m_ulFlags;
    pstDestination->m_ucFlags = pstSource->m_ucFlags;
    pstDestination->m_ucSetting = pstSource->m_ucSetting;
    pstDestination->m_fSetting = pstSource->m_fSetting;
    pstDestination->m_fSecondSetting = pstSource->m_fSecondSetting;
}

namespace {

// Checks a float block's header before its data is read: a newer layout is reported and refused,
// and a count above the parameter array would write past its end.
bool BlockReadable(u32 ulBlockVersion, u32 ulCount, LOA_st_LoadBuffer* pBuffer)
{
    if (ulBlockVersion > MAT_C_ulNewestBlockVersion) {
        LOA_fn_vReportNewerVersion("render material float block", ulBlockVersion, MAT_C_ulNewestBlockVersion);
        return false;
    }
    return ulCount <= MAT_C_ulParamCount && !LOA_fn_bIsOverrun(pBuffer);
}

// Loaded materials a base reference may lead through: an instance names its
// base, and a base rarely one of its own.
constexpr u32 kBaseLine = 64;

// Why the material of the key may not hold the base of the other key: a
// material whose bases lead back to itself holds its own count up for ever.
// Null when it may. The walk goes over the loaded materials only, so the
// material that closes a ring is the one refused, whichever loads first.
const char* BaseRefusal(BIG_Key ulOwn, BIG_Key ulKey)
{
    // Follows the base keys from the proposed base. If A names B and the loaded B names A, step 0
    // compares B with A, step 1 finds A and refuses. The step limit also ends a walk into a ring
    // that does not contain the starting material.
    for (u32 ulSteps = 0; ulSteps <= kBaseLine; ++ulSteps) {
        if (ulKey == ulOwn)
            return ulSteps ? "its bases lead back to it" : "it names itself";
        const auto* pstNext =
            static_cast<const MAT_st_Material*>(BIG_fn_pGetObjectOfKey(ulKey, MAT_C_uwTypeMaterial));
        // The walk ends well at a material that is not loaded or has no base. A refused base never
        // gets its key written into m_ulBaseKey, so such links are not followed.
        if (!pstNext || pstNext->m_ulBaseKey == 0 || pstNext->m_ulBaseKey == BIG_C_ulNoKey)
            return nullptr;
        ulKey = pstNext->m_ulBaseKey;
    }
    return "its bases run past 64 materials";
}

}  // namespace

// Fills a material whose layer count was fixed when it was created; the stream is read for exactly
// that many layers. The order of the reads is the storage format. After false the material may be
// partly filled and still has to be released.
bool MAT_fn_bReadMaterial(MAT_st_Material* pst, LOA_st_LoadBuffer* pBuffer, s32 lIndex)
{
    if (!pst || !pBuffer)
        return false;
    // Must be known before the base is read, since the search for a ring compares against this
    // key.
    pst->m_ulKey = BIG_fn_ulIndexToKey(lIndex);
    const BIG_Key ulBase = LOA_fn_ulReadReference(pBuffer);
    if (IsMaterialKey(ulBase)) {
        if (const char* szWhy = BaseRefusal(pst->m_ulKey, ulBase)) {
            Trov::LogF(Trov::LogError, "MAT: material 0x%08X does not hold its base 0x%08X: %s\n", pst->m_ulKey, ulBase,
                       szWhy);
        } else {
            // Written before the reference is resolved, so any ring check made from then on
            // already sees this link.
            pst->m_ulBaseKey = ulBase;
            LOA_fn_bResolveReference(ulBase, reinterpret_cast<void**>(&pst->m_pstBase), 1);
        }
    }
    pst->m_ucFlags = LOA_fn_ucReadByte(pBuffer);
    u32 ulVersion = 0;
    pst->m_ulFlags = 0;
    if (pst->m_ucFlags & MAT_C_ucFlagsWordStored) {
        pst->m_ulFlags = LOA_fn_ulReadInt(pBuffer) & ~MAT_C_ulClearedOnRead;
        // The version word is there only when its flag says so; without it the material counts as
        // version 0.
        if (pst->m_ulFlags & MAT_C_ulVersionStored)
            ulVersion = LOA_fn_ulReadInt(pBuffer);
        if (ulVersion > MAT_C_ulNewestVersion) {
            LOA_fn_vReportNewerVersion("render material", ulVersion, MAT_C_ulNewestVersion);
            return false;
        }
    }
    if (pst->m_ulFlags & MAT_C_ulSettings) {
        pst->m_ucSetting = LOA_fn_ucReadByte(pBuffer);
        pst->m_fSetting = LOA_fn_fReadFloat(pBuffer);
    }
    // In version 0 the flag can be set although no float follows, and reading one would shift
    // everything after it.
    if (pst->m_ulFlags & MAT_C_ulSecondSetting)
        pst->m_fSecondSetting = ulVersion > 0 ? LOA_fn_fReadFloat(pBuffer) : kDefaultSecondSetting;
    for (u32 i = 0; i < pst->m_ucLayerCount; ++i)
        if (!MAT_fn_bReadLayer(&pst->m_pstLayers[i], pBuffer))
            return false;
    if (pst->m_ucFlags & MAT_C_ucGraphStored) {
        // The material draws with its own graph: one count, given back when
        // the material goes (MAT_fn_lReleaseMaterial).
        const BIG_Key ulGraph = LOA_fn_ulReadReference(pBuffer);
        // A graph the material already has is kept: writing over the pointer would lose the
        // reference that belongs to it.
        if (BIG_fn_uwGetKeyType(ulGraph) == SHD_C_uwTypeGraphMaterial && !pst->m_pstGraph)
            LOA_fn_bResolveReference(ulGraph, reinterpret_cast<void**>(&pst->m_pstGraph), 1);
    }
    f32* p = pst->m_afParams;
    // The two blocks share the same parameter array and exclude each other; when both flags are
    // set only this one is read.
    if (pst->m_ulFlags & MAT_C_ulParamBlockA) {
        const u32 ulBlockVersion = LOA_fn_ulReadInt(pBuffer);
        const u32 n = LOA_fn_ulReadInt(pBuffer);
        if (!BlockReadable(ulBlockVersion, n, pBuffer))
            return false;
        for (u32 i = 0; i < n; ++i)
            p[i] = LOA_fn_fReadFloat(pBuffer);
        // Blocks before version 4 get fixed values for floats 14 to 16, written after the read so
        // that they replace whatever was stored there.
        if (ulBlockVersion < 4) {
            p[16] = 1.5f;
            p[14] = 0.0261799f;
            p[15] = 0.5235988f;
        }
    } else if (pst->m_ulFlags & MAT_C_ulParamBlockB) {
        const u32 ulBlockVersion = LOA_fn_ulReadInt(pBuffer);
        const u32 n = LOA_fn_ulReadInt(pBuffer);
        if (!BlockReadable(ulBlockVersion, n, pBuffer))
            return false;
        for (u32 i = 0; i < n; ++i)
            p[i] = LOA_fn_fReadFloat(pBuffer);
        if (ulBlockVersion < 5) {
            // The order matters: float 2 moves to float 1 before it gets its new value below. A
            // stored 0.3 in float 2 ends as 0.3 in float 1 and 0.5 in float 2.
            p[1] = p[2];
            p[0] = p[3] = 1.5f;
            p[4] = 0.1f;
            p[5] = 0.0872665f;
            p[9] = 0.0261799f;
            p[6] = p[10] = 1.7453293f;
            p[2] = p[7] = 0.5f;
            p[8] = 3.0f;
        }
        // Both angles must stay within a right angle either way; a stored 1.6 is past 1.5708 and
        // becomes 0.0872665, about 5 degrees. The test runs for every block version.
        if (std::fabs(p[5]) >= kRightAngle)
            p[5] = 0.0872665f;
        if (std::fabs(p[9]) >= kRightAngle)
            p[9] = 0.0261799f;
    }
    return !LOA_fn_bIsOverrun(pBuffer);
}

// ---- layers ----

bool MAT_fn_bReadLayer(MAT_st_Layer* pstLayer, LOA_st_LoadBuffer* pBuffer)
{
    // All counts and sizes stand ahead of the data they describe. Each is read in its own
    // statement because the stream has to be consumed in exactly this order.
    const u8 ucFlags = LOA_fn_ucReadByte(pBuffer);
    pstLayer->m_ulFlags = LOA_fn_ulReadInt(pBuffer);
    const u8 ucPairs = LOA_fn_ucReadByte(pBuffer);
    const u8 ucSlots = LOA_fn_ucReadByte(pBuffer);
    const u8 ucVertexCount = LOA_fn_ucReadByte(pBuffer);
    const u8 ucPixelCount = LOA_fn_ucReadByte(pBuffer);
    const u16 uwVertexSize = LOA_fn_uwReadShort(pBuffer);
    const u16 uwPixelSize = LOA_fn_uwReadShort(pBuffer);
    bool bCull = false;
    if (ucFlags & MAT_C_ucLayerCullValid) {
        pstLayer->m_ulCullMode =
            static_cast<u32>(GDRV_fn_lTranslateRenderStateValue(MAT_C_ulCullState, LOA_fn_ucReadByte(pBuffer)));
        bCull = true;
    }
    // Stops here when the header is cut short, before its counts are used to allocate anything.
    if (LOA_fn_bIsOverrun(pBuffer))
        return false;
    // Has to follow the read of m_ulFlags, since it writes the two texture-animation bits into
    // that word. It also creates the transform records that are filled at the end of this
    // function.
    MAT_fn_lSetUVTransformFlags(pstLayer, ucFlags);
    // The cull bit is taken out for now and put back below once a cull mode was really found, in
    // the header byte or in a state pair.
    pstLayer->m_ucFlags = static_cast<u8>(ucFlags & ~MAT_C_ucLayerCullValid);
    MAT_fn_vSetStatePairCount(pstLayer, ucPairs);
    if (ucSlots && !(pstLayer->m_pstSlots = ENG_fn_pNewZeroed16<MAT_st_TextureSlot>(ucSlots)))
        return false;
    if (ucPairs && !pstLayer->m_pstPairs)
        return false;

    for (u32 i = 0; i < ucPairs; ++i) {
        const s32 lState = GDRV_fn_lTranslateRenderStateId(static_cast<s32>(LOA_fn_ulReadInt(pBuffer)));
        s32 lValue = static_cast<s32>(LOA_fn_ulReadInt(pBuffer));
        // Only values of states 8 to 208 are translated; others are kept as stored.
        if (lState >= 8 && lState <= 208)
            lValue = GDRV_fn_lTranslateRenderStateValue(lState, lValue);
        pstLayer->m_pstPairs[i] = {static_cast<u32>(lState), static_cast<u32>(lValue)};
    }
    for (u32 i = 0; i < ucPairs; ++i) {
        if (pstLayer->m_pstPairs[i].m_ulState != MAT_C_ulCullState)
            continue;
        // The header's cull byte takes precedence; the pair supplies the layer's cull mode only
        // when there was no such byte.
        if (!bCull) {
            pstLayer->m_ulCullMode = pstLayer->m_pstPairs[i].m_ulValue;
            bCull = true;
        }
        // The cull pair stands first.
        if (i > 0) {
            // A swap, not a shift: pairs A, B, cull become cull, B, A. Only the first cull pair is
            // looked at.
            const MAT_st_StatePair st = pstLayer->m_pstPairs[0];
            pstLayer->m_pstPairs[0] = pstLayer->m_pstPairs[i];
            pstLayer->m_pstPairs[i] = st;
        }
        break;
    }
    if (bCull)
        pstLayer->m_ucFlags |= MAT_C_ucLayerCullValid;

    for (u32 i = 0; i < ucSlots; ++i) {
        MAT_st_TextureSlot& st = pstLayer->m_pstSlots[i];
        // Counted first, so that a refusal frees the holder.
        pstLayer->m_ucSlotCount = static_cast<u8>(i + 1);
        TEX_fn_vReadTextureHolder(&st.m_stHolder, pBuffer);
        const u8 ucType = LOA_fn_ucReadByte(pBuffer);
        st.m_ucStage = SamplerOf(ucType);
        st.m_ucFilter = LOA_fn_ucReadByte(pBuffer);
        // Stored as the level minus one in four bits: 1 becomes 0 and 16 becomes 15.
        // MAT_fn_lBindLayerTexture adds the one again.
        st.m_ucAnisotropy = static_cast<u8>((LOA_fn_ucReadByte(pBuffer) - 1) & 0x0F);
        const u8 ucU = AddressCode(LOA_fn_ucReadByte(pBuffer));
        const u8 ucV = AddressCode(LOA_fn_ucReadByte(pBuffer));
        // U takes bits 0 to 2 and V bits 3 to 5, so U 1 with V 3 gives 1 + 24 = 25. Slot type 11
        // adds 0x40, and the type has to be asked here because only the sampler number is kept.
        st.m_ucAddress = static_cast<u8>(ucU | ucV << 3 | (ucType == 11 ? 0x40 : 0));
    }
    if (LOA_fn_bIsOverrun(pBuffer))
        return false;
    if (!ReadList(pstLayer->m_pstVertexParams, pBuffer, MAT_C_ulVertexList, ucVertexCount, uwVertexSize) ||
        !ReadList(pstLayer->m_pstPixelParams, pBuffer, MAT_C_ulPixelList, ucPixelCount, uwPixelSize))
        return false;
    if (ucFlags & MAT_C_ucLayerUV0)
        ReadTransform(TransformOf(pstLayer, 0), pBuffer);
    if (ucFlags & MAT_C_ucLayerUV1)
        ReadTransform(TransformOf(pstLayer, 1), pBuffer);
    return !LOA_fn_bIsOverrun(pBuffer);
}

void MAT_fn_vFreeLayer(MAT_st_Layer* pstLayer)
{
    if (!pstLayer)
        return;
    // Setting the count to 0 frees each texture holder and the slot array in one go.
    MAT_fn_vSetTextureSlotCount(pstLayer, 0);
    ENG_fn_vAlignedFree16(pstLayer->m_pstPairs);
    FreeList(pstLayer->m_pstVertexParams);
    FreeList(pstLayer->m_pstPixelParams);
    for (u32 i = 0; i < pstLayer->m_ucTransformCount; ++i)
        FreeTransform(&pstLayer->m_pstTransforms[i]);
    ENG_fn_vAlignedFree16(pstLayer->m_pstTransforms);
    // Leaves the layer empty and ready to be filled or freed again. The layer itself is an element
    // of its material's array and is not freed here.
    std::memset(static_cast<void*>(pstLayer), 0, sizeof *pstLayer);
}

MAT_st_Layer* MAT_fn_pstCopyLayer(const MAT_st_Layer* pstSource, MAT_st_Layer* pstDest)
{
    // Copying a layer onto itself must stop here, as the next step frees the destination and with
    // it the source.
    if (!pstSource || !pstDest || pstSource == pstDest)
        return pstDest;
    MAT_fn_vFreeLayer(pstDest);
    MAT_fn_vSetStatePairCount(pstDest, pstSource->m_ucPairCount);
    if (pstDest->m_pstPairs)
        std::memcpy(pstDest->m_pstPairs, pstSource->m_pstPairs, pstSource->m_ucPairCount * sizeof(MAT_st_StatePair));
    if (pstSource->m_ucSlotCount && (pstDest->m_pstSlots = ENG_fn_pNewZeroed16<MAT_st_TextureSlot>(pstSource->m_ucSlotCount))) {
        // The count is set only once the array exists, so after a failed allocation the layer has
        // no slots instead of a count without memory.
        pstDest->m_ucSlotCount = pstSource->m_ucSlotCount;
        for (u32 i = 0; i < pstSource->m_ucSlotCount; ++i) {
            const MAT_st_TextureSlot& stFrom = pstSource->m_pstSlots[i];
            MAT_st_TextureSlot& stTo = pstDest->m_pstSlots[i];
            stTo.m_ucStage = stFrom.m_ucStage;
            stTo.m_ucFilter = stFrom.m_ucFilter;
            stTo.m_ucAddress = stFrom.m_ucAddress;
            stTo.m_ucAnisotropy = stFrom.m_ucAnisotropy;
            TEX_fn_vInitTextureHolder(&stTo.m_stHolder);
            TEX_fn_vCopyTextureHolder(&stTo.m_stHolder, &stFrom.m_stHolder);
            TEX_fn_vReplaceTexture(stFrom.m_stHolder.m_pstOverride, &stTo.m_stHolder.m_pstOverride);
        }
    }
    pstDest->m_pstVertexParams = CopyList(pstSource->m_pstVertexParams);
    pstDest->m_pstPixelParams = CopyList(pstSource->m_pstPixelParams);
    if (pstSource->m_ucTransformCount &&
        (pstDest->m_pstTransforms = ENG_fn_pNewZeroed16<MAT_st_UVTransform>(pstSource->m_ucTransformCount))) {
        pstDest->m_ucTransformCount = pstSource->m_ucTransformCount;
        for (u32 i = 0; i < pstSource->m_ucTransformCount; ++i)
            CopyTransform(pstSource->m_pstTransforms[i], &pstDest->m_pstTransforms[i]);
    }
    // The flags are copied after the transform records. The cull bit is left out and decided anew
    // from the cull mode below.
    pstDest->m_ucFlags = static_cast<u8>(pstSource->m_ucFlags & ~MAT_C_ucLayerCullValid);
    pstDest->m_ulFlags = pstSource->m_ulFlags;
    std::memcpy(pstDest->m_aulExtra, pstSource->m_aulExtra, sizeof pstDest->m_aulExtra);
    // Only modes below 15 count as a cull mode. With any other value the copy keeps mode 0 from
    // the cleared layer and no cull bit.
    if (pstSource->m_ulCullMode < 15) {
        pstDest->m_ulCullMode = pstSource->m_ulCullMode;
        pstDest->m_ucFlags |= MAT_C_ucLayerCullValid;
    }
    return pstDest;
}

// Reports no result: callers see a failure by comparing m_ucPairCount with what they asked for.
// Added pairs are zero, a smaller count cuts off the end, and 255 is the most the byte can hold.
void MAT_fn_vSetStatePairCount(MAT_st_Layer* pstLayer, u32 ulCount)
{
    if (!pstLayer || ulCount > 255 || ulCount == pstLayer->m_ucPairCount)
        return;
    MAT_st_StatePair* pst = ENG_fn_pNewZeroed16<MAT_st_StatePair>(ulCount);
    if (ulCount && !pst)
        return;
    if (pst && pstLayer->m_pstPairs)
        std::memcpy(pst, pstLayer->m_pstPairs, std::min<u32>(ulCount, pstLayer->m_ucPairCount) * sizeof *pst);
    ENG_fn_vAlignedFree16(pstLayer->m_pstPairs);
    pstLayer->m_pstPairs = pst;
    pstLayer->m_ucPairCount = static_cast<u8>(ulCount);
}

void MAT_fn_vSetTextureSlotCount(MAT_st_Layer* pstLayer, u32 ulCount)
{
    if (!pstLayer || ulCount > 255 || ulCount == pstLayer->m_ucSlotCount)
        return;
    const u32 ulKept = std::min<u32>(ulCount, pstLayer->m_ucSlotCount);
    // The new array is obtained before anything is given up, so a failed allocation leaves the
    // layer as it was.
    MAT_st_TextureSlot* pst = ENG_fn_pNewZeroed16<MAT_st_TextureSlot>(ulCount);
    if (ulCount && !pst)
        return;
    for (u32 i = ulKept; i < pstLayer->m_ucSlotCount; ++i)
        TEX_fn_vFreeTextureHolder(&pstLayer->m_pstSlots[i].m_stHolder);
    // The kept holders move: their places in the id chains and in the
    // manager's list move with them.
    for (u32 i = 0; i < ulKept; ++i) {
        TEX_st_TextureHolder& stOld = pstLayer->m_pstSlots[i].m_stHolder;
        // Carries over stage, filter and address. The holder copied along with them is reset by
        // the next line and then copied properly, so no links from the old place are used.
        pst[i] = pstLayer->m_pstSlots[i];
        TEX_fn_vInitTextureHolder(&pst[i].m_stHolder);
        TEX_fn_vCopyTextureHolder(&pst[i].m_stHolder, &stOld);
        TEX_fn_vReplaceTexture(stOld.m_pstOverride, &pst[i].m_stHolder.m_pstOverride);
        // Let go last, when the new holder already has the textures.
        TEX_fn_vFreeTextureHolder(&stOld);
    }
    for (u32 i = ulKept; i < ulCount; ++i)
        TEX_fn_vInitTextureHolder(&pst[i].m_stHolder);
    ENG_fn_vAlignedFree16(pstLayer->m_pstSlots);
    pstLayer->m_pstSlots = pst;
    pstLayer->m_ucSlotCount = static_cast<u8>(ulCount);
}

void MAT_fn_vSetLayerCullMode(MAT_st_Layer* pstLayer, u32 ulValue)
{
    if (!pstLayer)
        return;
    // An existing cull pair just gets the new value, wherever in the list it stands.
    for (u32 i = 0; i < pstLayer->m_ucPairCount; ++i)
        if (pstLayer->m_pstPairs[i].m_ulState == MAT_C_ulCullState) {
            pstLayer->m_pstPairs[i].m_ulValue = ulValue;
            return;
        }
    const u32 ulCount = pstLayer->m_ucPairCount;
    MAT_fn_vSetStatePairCount(pstLayer, ulCount + 1);
    // The count did not grow, either for lack of memory or because 255 pairs are already there, so
    // the layer stays unchanged.
    if (pstLayer->m_ucPairCount != ulCount + 1)
        return;
    // Keeps the cull pair first as MAT_fn_bReadLayer does: pairs A, B become cull, B, A.
    if (ulCount)
        pstLayer->m_pstPairs[ulCount] = pstLayer->m_pstPairs[0];
    pstLayer->m_pstPairs[0] = {MAT_C_ulCullState, ulValue};
}

MAT_st_TextureSlot* MAT_fn_pstFindLayerTexture(MAT_st_Layer* pstLayer, u32 ulSlotType)
{
    // The comparison is by sampler, so slot types the driver's table sends to the same sampler
    // find the same slot.
    const u8 ucStage = SamplerOf(ulSlotType);
    for (u32 i = 0; pstLayer && i < pstLayer->m_ucSlotCount; ++i)
        if (pstLayer->m_pstSlots[i].m_ucStage == ucStage)
            return &pstLayer->m_pstSlots[i];
    return nullptr;
}

// Returns 0 when an existing slot took the texture, 1 when a slot was added, and -1 without a
// layer or when no slot could be added. The slot array may be reallocated, so slot pointers
// obtained earlier can be stale afterwards.
s8 MAT_fn_cSetLayerTexture(TEX_st_Texture* pstTexture, MAT_st_Layer* pstLayer, u32 ulSlotType, u8 ucFilter,
                           u8 ucAddressU, u8 ucAddressV, u8 bOverride)
{
    if (!pstLayer)
        return -1;
    const bool bTarget = pstTexture && (pstTexture->m_ucFlags & TEX_C_ucFlagRenderTarget);
    // Render targets are clamped in both directions whatever the caller asked for. With
    // D3DTADDRESS_CLAMP being 3, the address bits below become 3 + 24 = 27.
    if (bTarget)
        ucAddressU = ucAddressV = D3DTADDRESS_CLAMP;
    const u8 ucAddress = static_cast<u8>((ucAddressU & 7) | (ucAddressV & 7) << 3);
    if (MAT_st_TextureSlot* pst = MAT_fn_pstFindLayerTexture(pstLayer, ulSlotType)) {
        if (bOverride)
            TEX_fn_vReplaceTexture(pstTexture, &pst->m_stHolder.m_pstOverride);
        else
            TEX_fn_vSetTextureRef(&pst->m_stHolder, pstTexture);
        pst->m_ucFilter = ucFilter;
        // An existing slot keeps its own address modes and ignores the caller's, except for a
        // render target. Bits 6 and 7 are preserved, among them the 0x40 of slot type 11.
        if (bTarget)
            pst->m_ucAddress = static_cast<u8>((pst->m_ucAddress & 0xC0) | ucAddress);
        return 0;
    }
    const u32 ulCount = pstLayer->m_ucSlotCount;
    MAT_fn_vSetTextureSlotCount(pstLayer, ulCount + 1);
    if (pstLayer->m_ucSlotCount != ulCount + 1)
        return -1;
    MAT_st_TextureSlot& st = pstLayer->m_pstSlots[ulCount];
    if (bOverride)
        TEX_fn_vReplaceTexture(pstTexture, &st.m_stHolder.m_pstOverride);
    else
        TEX_fn_vSetTextureRef(&st.m_stHolder, pstTexture);
    st.m_ucStage = SamplerOf(ulSlotType);
    st.m_ucFilter = ucFilter;
    st.m_ucAddress = static_cast<u8>(ucAddress | (ulSlotType == 11 ? 0x40 : 0));
    st.m_ucAnisotropy = 0;
    u32& ulFlags = pstLayer->m_ulFlags;
    // Bits 16 and 17 as they were before this call. The added slot types 0, 1 and 2 set them to 1,
    // 2 and 3. A texture that goes into an existing slot never gets here and leaves these flags
    // alone.
    const u32 ulTextures = (ulFlags >> 16) & 3;
    switch (ulSlotType) {
    case 0:
        ulFlags = (ulFlags & ~0x30000u) | 0x10000u;
        break;
    case 1:
        ulFlags = (ulFlags & ~0x30000u & ~0xC0000u) | 0x20000u;
        break;
    case 2:
        // Type 2 clears bits 18 and 19 only when type 1 had not been recorded before; otherwise
        // they keep their value.
        if (ulTextures < 2)
            ulFlags &= ~0xC0000u;
        ulFlags = (ulFlags & ~0x30000u & ~0xC000u) | 0x30000u;
        break;
    case 6:
        ulFlags |= 0x400000u;
        break;
    default:
        break;
    }
    return 1;
}

s32 MAT_fn_lBindLayerTexture(MAT_st_TextureSlot* pstSlot)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!pstSlot || !poDriver || !poDriver->m_pDevice)
        return 0;
    TEX_st_TextureHolder& st = pstSlot->m_stHolder;
    // An override takes precedence, and the base texture is then not asked for at all.
    TEX_st_Texture* pstTexture = st.m_pstOverride;
    if (!pstTexture) {
        TEX_fn_vBindMaterialTexture(TEX_fn_pstGetTextureManager(), &st);
        // Read after the bind call, which gets the whole holder and not just the texture.
        pstTexture = st.m_pstBase;
    }
    // A missing texture is handed to the driver as null as well, so the stage does not keep the
    // one from the previous draw; the function then returns 0.
    GDRV_fn_vSetTexture(pstSlot->m_ucStage, pstTexture);
    poDriver->vSetSamplerState(pstSlot->m_ucStage, D3DSAMP_ADDRESSU, pstSlot->m_ucAddress & 7);
    poDriver->vSetSamplerState(pstSlot->m_ucStage, D3DSAMP_ADDRESSV, (pstSlot->m_ucAddress >> 3) & 7);
    // The driver's filter modes: 0 point, 2 linear with point mip-maps, 3 trilinear, 4 anisotropic.
    static constexpr s8 kModes[5] = {0, 2, 3, -1, 4};
    // Filter 3 has no mode here and, like values from 5 up, leaves the sampler's filter as it is.
    // Filter 4 with a stored anisotropy of 15 sets mode 4 at level 16.
    if (pstSlot->m_ucFilter < 5 && kModes[pstSlot->m_ucFilter] >= 0)
        poDriver->vSetSamplerFilter(static_cast<u32>(kModes[pstSlot->m_ucFilter]), pstSlot->m_ucStage,
                                    (pstSlot->m_ucAnisotropy & 0x0F) + 1u);
    return pstTexture ? 1 : 0;
}

// ---- parameters ----

u8 MAT_fn_ucParamRegister(u8 ucId, u32 ulList)
{
    const bool bVertexHigh = GDRV_g_lVertexShaderLevel >= 3;
    const bool bPixelHigh = GDRV_g_lPixelShaderLevel >= 10;
    const bool bVertex = ulList != MAT_C_ulPixelList;
    // The same id can mean different registers in the two lists: id 3 is 11 for vertex and 2 for
    // pixel shaders. Pixel ids 0, 7 and 9 share register 0. Combinations without a register give
    // MAT_C_ucNoRegister.
    switch (ucId) {
    case 0:
        return bVertex ? 8 : 0;
    case 1:
        return bVertex ? 9 : 1;
    case 2:
        return bVertex ? 10 : MAT_C_ucNoRegister;
    case 3:
        return bVertex ? 11 : 2;
    case 4:
        // Ids 4 and 5 lie two registers apart, because MAT_fn_lUploadUVTransforms writes two rows
        // for each texture-coordinate set.
        return bVertex ? (bVertexHigh ? 52 : 47) : MAT_C_ucNoRegister;
    case 5:
        return bVertex ? (bVertexHigh ? 54 : 49) : MAT_C_ucNoRegister;
    case 6:
        return !bVertex && bPixelHigh ? 31 : MAT_C_ucNoRegister;
    case 7:
    case 9:
        return bVertex ? MAT_C_ucNoRegister : 0;
    case 8:
        return bVertex ? 18 : MAT_C_ucNoRegister;
    case 10:
        return !bVertex && bPixelHigh ? 28 : MAT_C_ucNoRegister;
    default:
        return MAT_C_ucNoRegister;
    }
}

// The entry belongs to the list. Adding or removing any parameter can move or free it, so the
// pointer should not be kept across such a call.
MAT_st_ParamEntry* MAT_fn_pstFindVSParam(MAT_st_Layer* pstLayer, u8 ucId)
{
    return pstLayer ? FindParam(pstLayer->m_pstVertexParams, ucId) : nullptr;
}

MAT_st_ParamEntry* MAT_fn_pstFindPSParam(MAT_st_Layer* pstLayer, u8 ucId)
{
    return pstLayer ? FindParam(pstLayer->m_pstPixelParams, ucId) : nullptr;
}

// Updates a parameter or adds it. The data must hold one float per animated value, or four per
// register for raw data. Returns 0 when nothing could be set, otherwise 1.
s32 MAT_fn_lSetLayerParam(MAT_st_Layer* pstLayer, u32 ulList, const MAT_st_ParamHeader& stHeader, const f32* pfData)
{
    if (!pstLayer || !pfData)
        return 0;
    MAT_st_ParamList*& pstList = ListOf(pstLayer, ulList);
    const u8 ucAnimated = stHeader.m_ucType & MAT_C_ucParamAnimatedMask;
    if (AnimatedCount(ucAnimated) > 4)
        return 0;
    MAT_st_ParamEntry* pst = FindParam(pstList, stHeader.m_ucId);
    if (pst && (pst->m_ucType & MAT_C_ucParamAnimatedMask) != ucAnimated) {
        // The change of kind removes the entry and adds it again, so the entry has to be looked up
        // afresh. The call comes back into this function, but then finds no entry and goes
        // straight to adding.
        MAT_fn_vChangeParamKind(stHeader.m_ucId, pstLayer, ucAnimated, ulList);
        pst = FindParam(pstList, stHeader.m_ucId);
    }
    if (!pst) {
        const u32 ulOld = pstList ? pstList->m_ucCount : 0;
        // A new list with a single raw register comes to 4 + 20 = 24 bytes.
        const u32 ulSize = (pstList ? pstList->m_uwSize : 4) + EntryBytes(stHeader.m_ucType, stHeader.m_ucCount);
        // The entry count is a byte and the stored size has 16 bits; going past either would wrap
        // around.
        if (ulOld >= 255 || ulSize > 0xFFFF)
            return 0;
        MAT_st_ParamList* pstNew = NewList(static_cast<u16>(ulSize), ulOld + 1);
        if (!pstNew)
            return 0;
        if (pstList) {
            // The entries move bit by bit, and the new list becomes the owner of their curves and
            // raw blocks. That is why only the two old allocations are freed and not the entries'
            // contents, as FreeList would do.
            std::memcpy(static_cast<void*>(pstNew->m_pstEntries), pstList->m_pstEntries, ulOld * sizeof(MAT_st_ParamEntry));
            ENG_fn_vAlignedFree16(pstList->m_pstEntries);
            ENG_fn_vAlignedFree16(pstList);
        }
        pstNew->m_ucCount = static_cast<u8>(ulOld + 1);
        pstList = pstNew;
        pst = &pstNew->m_pstEntries[ulOld];
        *pst = {stHeader.m_ucId, stHeader.m_ucRegister, stHeader.m_ucType, stHeader.m_ucCount, {}, nullptr};
        // Without memory for the raw block the entry stays with a register count of 0, so nothing
        // later expects data in it.
        if (!ucAnimated && stHeader.m_ucCount && !(pst->m_pfRaw = ENG_fn_pNewZeroed16<f32>(4u * stHeader.m_ucCount)))
            pst->m_ucCount = 0;
    }
    if (const u32 n = AnimatedCount(pst->m_ucType)) {
        // Values that follow a curve keep it.
        for (u32 i = 0; i < n; ++i)
            if (pst->m_astValues[i].m_ucKind == MTH_e_AnimConstant)
                pst->m_astValues[i].m_fConstant = pfData[i];
    } else if (pst->m_pfRaw) {
        // Copies the smaller of the two counts: an entry of one register given two takes the first
        // 16 bytes and keeps its own count and register.
        std::memcpy(pst->m_pfRaw, pfData, 16u * std::min(pst->m_ucCount, stHeader.m_ucCount));
    }
    return 1;
}

namespace {

struct DefaultParam {
    u8 m_ucType;
    u8 m_ucCount;
};
// Indexed by parameter id. Id 8 has type 0 and count 4, so it is raw data: its caller passes 16
// floats and the entry takes 4 + 64 = 68 bytes.
constexpr DefaultParam kDefaults[11] = {{0xA0, 1}, {0xA0, 1}, {0x60, 1}, {0x80, 1}, {0xC0, 2}, {0xC0, 2},
                                        {0x00, 1}, {0x00, 2}, {0x00, 4}, {0x00, 1}, {0x00, 2}};

void SetDefault(u8 ucId, MAT_st_Layer* pstLayer, const f32* pfData, u32 ulList)
{
    // The table ends at id 10; higher ids are ignored without a result.
    if (ucId >= 11)
        return;
    const MAT_st_ParamHeader st = {ucId, MAT_fn_ucParamRegister(ucId, ulList), kDefaults[ucId].m_ucType,
                                   kDefaults[ucId].m_ucCount};
    MAT_fn_lSetLayerParam(pstLayer, ulList, st, pfData);
}

}  // namespace

void MAT_fn_vSetDefaultVSParam(u8 ucId, MAT_st_Layer* pstLayer, const f32* pfData)
{
    SetDefault(ucId, pstLayer, pfData, MAT_C_ulVertexList);
}

void MAT_fn_vSetDefaultPSParam(u8 ucId, MAT_st_Layer* pstLayer, const f32* pfData)
{
    SetDefault(ucId, pstLayer, pfData, MAT_C_ulPixelList);
    // Parameter 6 also needs its shader variant, so the matching shader flag is switched on
    // together with it.
    if (ucId == 6 && pstLayer)
        pstLayer->m_ulFlags |= SHC_C_ulW0PerTextureAlpha;
}

void MAT_fn_vRemoveLayerParam(u8 ucId, MAT_st_Layer* pstLayer, u32 ulList)
{
    if (!pstLayer)
        return;
    MAT_st_ParamList*& pstList = ListOf(pstLayer, ulList);
    MAT_st_ParamEntry* pst = FindParam(pstList, ucId);
    if (!pst)
        return;
    // Worked out before the entries move down, because afterwards this place holds the next entry
    // or leftover bytes.
    const u32 ulBytes = EntryBytes(pst->m_ucType, pst->m_ucCount);
    FreeEntry(pst);
    const u32 i = static_cast<u32>(pst - pstList->m_pstEntries);
    // The later entries move down with their pointers, in unchanged order. The last place keeps a
    // stale duplicate, which is harmless only because the count goes down right after.
    std::memmove(static_cast<void*>(pst), pst + 1, (pstList->m_ucCount - i - 1) * sizeof *pst);
    --pstList->m_ucCount;
    pstList->m_uwSize = static_cast<u16>(pstList->m_uwSize > ulBytes ? pstList->m_uwSize - ulBytes : 0);
    // An empty list is not kept: the layer's pointer returns to null, the same state as a layer
    // that never had parameters.
    if (pstList->m_ucCount == 0)
        FreeList(pstList);
}

void MAT_fn_vChangeParamKind(u8 ucId, MAT_st_Layer* pstLayer, u8 ucAnimatedBits, u32 ulList)
{
    if (!pstLayer)
        return;
    MAT_st_ParamEntry* pst = FindParam(ListOf(pstLayer, ulList), ucId);
    if (!pst || AnimatedCount(ucAnimatedBits) > 4)
        return;
    f32 af[4] = {};
    if (const u32 n = AnimatedCount(pst->m_ucType)) {
        // Values that follow a curve are sampled at time 0, so the changed entry starts from those
        // constants and the curve is given up.
        for (u32 i = 0; i < n; ++i)
            af[i] = MTH_fn_vEvalAnimValue(&pst->m_astValues[i], 0.0f);
    } else if (pst->m_pfRaw) {
        std::memcpy(af, pst->m_pfRaw, sizeof af);
    }
    // Everything needed from the entry is copied out here, since the removal that follows frees
    // it.
    const MAT_st_ParamHeader st = {ucId, pst->m_ucRegister,
                                   static_cast<u8>((pst->m_ucType & ~MAT_C_ucParamAnimatedMask) | ucAnimatedBits),
                                   pst->m_ucCount};
    MAT_fn_vRemoveLayerParam(ucId, pstLayer, ulList);
    MAT_fn_lSetLayerParam(pstLayer, ulList, st, af);
}

// ---- texture-coordinate transforms ----

s32 MAT_fn_lSetUVTransformFlags(MAT_st_Layer* pstLayer, u8 ucFlags)
{
    if (!pstLayer)
        return 0;
    const bool bWant0 = ucFlags & MAT_C_ucLayerUV0, bWant1 = ucFlags & MAT_C_ucLayerUV1;
    // Both old records are looked up while the layer's old flags still describe where they are.
    MAT_st_UVTransform* pstOld0 = TransformOf(pstLayer, 0);
    MAT_st_UVTransform* pstOld1 = TransformOf(pstLayer, 1);
    const u32 ulCount = (bWant0 ? 1 : 0) + (bWant1 ? 1 : 0);
    MAT_st_UVTransform* pstNew = ENG_fn_pNewZeroed16<MAT_st_UVTransform>(ulCount);
    if (ulCount && !pstNew)
        return 0;
    u32 ulNext = 0;
    // Kept records are moved bit by bit and new ones start as identity. When set 1 was on alone
    // and both are wanted, its record goes from place 0 to place 1 and place 0 gets a fresh one.
    for (auto [bWant, pstOld] : {std::pair{bWant0, pstOld0}, std::pair{bWant1, pstOld1}}) {
        if (!bWant)
            continue;
        if (pstOld)
            std::memcpy(static_cast<void*>(&pstNew[ulNext]), pstOld, sizeof *pstOld);
        else
            InitTransform(&pstNew[ulNext]);
        ++ulNext;
    }
    // Only records that are no longer wanted are freed; the values of the kept ones now belong to
    // the new array.
    if (pstOld0 && !bWant0)
        FreeTransform(pstOld0);
    if (pstOld1 && !bWant1)
        FreeTransform(pstOld1);
    ENG_fn_vAlignedFree16(pstLayer->m_pstTransforms);
    pstLayer->m_pstTransforms = pstNew;
    pstLayer->m_ucTransformCount = static_cast<u8>(ulCount);
    // The shader flags follow the transforms, so the variant chosen for the layer matches the sets
    // that have one.
    pstLayer->m_ulFlags = (pstLayer->m_ulFlags & ~(SHC_C_ulW0Tc0Animation | SHC_C_ulW0Tc1Animation)) |
                          (bWant0 ? SHC_C_ulW0Tc0Animation : 0) | (bWant1 ? SHC_C_ulW0Tc1Animation : 0);
    // The whole flag byte is replaced, so callers must pass the layer's other flags along, as
    // SwitchOn and SwitchOff do.
    pstLayer->m_ucFlags = ucFlags;
    return 1;
}

void MAT_fn_vSetUVOffset(u32 ulSet, MAT_st_Layer* pstLayer, f32 fU, f32 fV)
{
    if (!pstLayer)
        return;
    if (fU == 0.0f && fV == 0.0f) {
        SwitchOff(pstLayer, ulSet);
        return;
    }
    if (MAT_st_UVTransform* pst = SwitchOn(pstLayer, ulSet)) {
        // Flags add up, so an offset leaves a rotation or scale already set on this record active.
        pst->m_ucFlags |= MAT_C_ucUVOffset;
        SetConstant(&pst->m_stOffsetU, fU);
        SetConstant(&pst->m_stOffsetV, fV);
    }
}

void MAT_fn_vSetUVRotation(u32 ulSet, MAT_st_Layer* pstLayer, f32 fDegrees)
{
    if (!pstLayer)
        return;
    if (fDegrees == 0.0f) {
        SwitchOff(pstLayer, ulSet);
        return;
    }
    if (MAT_st_UVTransform* pst = SwitchOn(pstLayer, ulSet)) {
        pst->m_ucFlags |= MAT_C_ucUVRotation;
        // Kept in degrees; MAT_fn_vComputeUVMatrix converts to radians when it evaluates the
        // value.
        SetConstant(&pst->m_stRotation, fDegrees);
    }
}

void MAT_fn_vSetUVScale(u32 ulSet, MAT_st_Layer* pstLayer, f32 fU, f32 fV)
{
    if (!pstLayer)
        return;
    if (fU == 1.0f) {
        SwitchOff(pstLayer, ulSet);
        return;
    }
    if (MAT_st_UVTransform* pst = SwitchOn(pstLayer, ulSet)) {
        pst->m_ucFlags |= MAT_C_ucUVScale;
        SetConstant(&pst->m_stScaleU, fU);
        SetConstant(&pst->m_stScaleV, fV);
    }
}

// Works around the centre of the texture: move (0.5, 0.5) to the origin, scale, rotate, offset,
// move back. Parts whose flag is off are skipped, and with none set the result is the identity.
void MAT_fn_vComputeUVMatrix(MAT_st_UVTransform* pst, f32 fTime, f32 afRows[8])
{
    // Row vectors: u' = u m00 + v m10 + m30, v' = u m01 + v m11 + m31.
    f32 m00 = 1, m01 = 0, m10 = 0, m11 = 1, m30 = -0.5f, m31 = -0.5f;
    if (pst->m_ucFlags & MAT_C_ucUVScale) {
        const f32 fU = MTH_fn_vEvalAnimValue(&pst->m_stScaleU, fTime);
        const f32 fV = MTH_fn_vEvalAnimValue(&pst->m_stScaleV, fTime);
        m00 = fU;
        m11 = fV;
        // The move to the origin is scaled as well. With a scale of 2 this gives -1, and the 0.5
        // added at the end makes u' = 2u - 0.5, which leaves the centre at 0.5.
        m30 = -0.5f * fU;
        m31 = -0.5f * fV;
    }
    if (pst->m_ucFlags & MAT_C_ucUVRotation) {
        const f32 fAngle = MTH_fn_vEvalAnimValue(&pst->m_stRotation, fTime) * 0.017453292f;
        const f32 c = std::cos(fAngle), s = std::sin(fAngle);
        // All six results go to temporaries first, because each needs two old values. A turn of 90
        // degrees from the unscaled start ends as u' = 1 - v and v' = u, with the centre unmoved.
        const f32 a00 = m00 * c - m01 * s, a01 = m00 * s + m01 * c;
        const f32 a10 = m10 * c - m11 * s, a11 = m10 * s + m11 * c;
        const f32 a30 = m30 * c - m31 * s, a31 = m30 * s + m31 * c;
        m00 = a00, m01 = a01, m10 = a10, m11 = a11, m30 = a30, m31 = a31;
    }
    if (pst->m_ucFlags & MAT_C_ucUVOffset) {
        // Added after scale and rotation, so the offset is neither scaled nor turned: 0.25 always
        // shifts by a quarter of the texture.
        m30 += MTH_fn_vEvalAnimValue(&pst->m_stOffsetU, fTime);
        m31 += MTH_fn_vEvalAnimValue(&pst->m_stOffsetV, fTime);
    }
    m30 += 0.5f;
    m31 += 0.5f;
    // Transposed for the shader: the first four floats are the row for u', the last four the row
    // for v', each to be multiplied with (u, v, 0, 1).
    const f32 af[8] = {m00, m10, 0, m30, m01, m11, 0, m31};
    std::memcpy(afRows, af, sizeof af);
}

// Returns how many sets were uploaded, 0 to 2. A set without a transform is skipped and its
// registers keep what they held.
s32 MAT_fn_lUploadUVTransforms(MAT_st_Layer* pstLayer, f32 fTime)
{
    if (!pstLayer)
        return 0;
    s32 lUploaded = 0;
    for (u32 ulSet = 0; ulSet < 2; ++ulSet) {
        MAT_st_UVTransform* pst = TransformOf(pstLayer, ulSet);
        // Parameter ids 4 and 5 name the registers of sets 0 and 1, whose place depends on the
        // vertex-shader level.
        const u8 ucRegister = MAT_fn_ucParamRegister(static_cast<u8>(4 + ulSet), MAT_C_ulVertexList);
        if (!pst)
            continue;
        f32 afRows[8];
        MAT_fn_vComputeUVMatrix(pst, fTime, afRows);
        GDRV_fn_vSetVertexShaderConstants(ucRegister, afRows, 2);
        ++lUploaded;
    }
    return lUploaded;
}
