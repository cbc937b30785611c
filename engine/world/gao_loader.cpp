#include "engine/world/gao_loader.h"

#include <cstring>
#include <new>

#include "engine/foundation/eng_array.h"
#include "engine/foundation/eng_curve.h"
#include "engine/foundation/loa_types.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_vector.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/world/col_module.h"
#include "engine/world/col_volume_types.h"
#include "engine/world/col_zone.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"
#include "engine/world/gao_templates.h"
#include "engine/world/wor_match_table.h"
#include "engine/world/seq_module.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

namespace {

GAO_st_LoadCalls s_stCalls;

}  // namespace

void GAO_fn_vSetLoadCalls(const GAO_st_LoadCalls* pCalls)
{
    s_stCalls = pCalls ? *pCalls : GAO_st_LoadCalls{};
}

const GAO_st_LoadCalls& GAO_fn_stLoadCalls()
{
    return s_stCalls;
}

namespace {

// The reference value of "no data" (dynamics and zone list).
constexpr BIG_Key kNoData = 0xFFFFFFFEu;
constexpr u16 kTypeNavShape = 23609;
constexpr u32 kMatrixBytes = 64;
constexpr u32 kVectorBytes = 12;
// The oriented box: a matrix and three half extents.
constexpr u32 kOrientedBytes = kMatrixBytes + kVectorBytes;
constexpr u32 kMaskRecordBytes = 16;

// One pass over the record. The walk (bRead false) makes and requests
// nothing: it finds whether the entry can be read whole. The read runs the
// same steps for real on an entry the walk accepted.
struct Pass {
    LOA_st_LoadBuffer* b;
    s32 lIndex;
    void* pData;
    bool bRead;
    const char* szFault = nullptr;  // why the entry cannot be read
    bool bLeftOut = false;          // importance, configuration or state bit 15
    GAO_st_GameObject* o = nullptr;
    WOR_st_MatchInstance* pInstance = nullptr;  // an instance's record, filled once nothing can fail
    WOR_st_MatchShare* pShare = nullptr;        // an owner's: its levels of detail
    u8 ucFirstLevel = 0;
    u8 ucLevelCount = 0;
};

bool Fault(Pass& p, const char* szWhy)
{
    if (!p.szFault)
        p.szFault = szWhy;
    return false;
}

bool Broken(const Pass& p)
{
    return p.szFault || LOA_fn_bIsOverrun(p.b);
}

u32 ReferencesLeft(const Pass& p)
{
    const u32 ulCount = LOA_fn_ulReferenceCount(p.b);
    const u32 ulCursor = p.b->m_lReferenceCursor < 0 ? 0 : u32(p.b->m_lReferenceCursor);
    return ulCursor < ulCount ? ulCount - ulCursor : 0;
}

// Counts from the data name references: all of them must be there.
bool TakeReferences(Pass& p, u64 ullCount)
{
    if (ullCount > ReferencesLeft(p))
        return Fault(p, "a count names more references than the entry holds");
    return true;
}

void SkipReferences(Pass& p, u32 ulCount)
{
    for (u32 i = 0; i < ulCount; ++i)
        LOA_fn_ulReadReference(p.b);
}

// A block read by a subsystem above the world: the walk needs its skip.
template <class Skip>
bool SkipBlock(Pass& p, Skip pfnSkip, const char* szBlock)
{
    if (!pfnSkip)
        return Fault(p, szBlock);
    pfnSkip(p.b);
    return !Broken(p);
}

// The flags the identity-flag change makes of a request (its blocks can
// still fail to be made; the stream holds the blocks of the request).
u32 Normalised(u32 a)
{
    if (a & (GAO_C_ulDeflector | GAO_C_ulDynamics))
        a |= GAO_C_ulPlacement | GAO_C_ulMatrix;
    if (a & (GAO_C_ulMatrix | GAO_C_ulSecondPlacement))
        a |= GAO_C_ulPlacement;
    if (a & GAO_C_ulLitByLights)
        a = (a & GAO_C_ulVisual) ? a | GAO_C_ulOverlapList | GAO_C_ulBounds : a & ~GAO_C_ulLitByLights;
    if (a & GAO_C_ulNavigation)
        a |= GAO_C_ulOverlapList | GAO_C_ulBounds | GAO_C_ulExtended;
    if (!(a & GAO_C_ulBounds))
        a &= ~(GAO_C_ulZoneSet | GAO_C_ulMotion);
    if (a & GAO_C_ulOrientedBounds)
        a |= GAO_C_ulLocalBounds;
    if (a & GAO_C_ulLocalBounds)
        a |= GAO_C_ulBounds;
    return (a & GAO_C_ulNeedsExtended) ? a | GAO_C_ulExtended : a & ~GAO_C_ulExtended;
}

GAO_st_ExtendedBlock* Ext(const Pass& p)
{
    return p.o && (p.o->m_ulIdentityFlags & GAO_C_ulExtended) ? p.o->m_pstExtended : nullptr;
}

// Requests a key into a slot (one reference when asked); nothing for -1 or
// a key the table lacks.
void Request(BIG_Key ulKey, u8 bAddRef, void** ppSlot)
{
    const s32 lIndex = ulKey == BIG_C_ulNoKey ? -1 : BIG_fn_lKeyToIndex(ulKey);
    if (lIndex >= 0)
        ENG_fn_bLoadIndex(lIndex, bAddRef, nullptr, ppSlot);
}

bool IsType(BIG_Key ulKey, u16 uwType)
{
    return ulKey != BIG_C_ulNoKey && BIG_fn_lKeyToIndex(ulKey) >= 0 && BIG_fn_uwGetKeyType(ulKey) == uwType;
}

// ---- steps

// 6. The placement; with 0x4 read into the second placement and copied
// into the first.
void ReadPlacement(Pass& p, u32 N)
{
    const bool bMatrix = (N & GAO_C_ulMatrix) != 0;
    if (!(N & GAO_C_ulPlacement))
        return;
    if (!p.bRead) {
        LOA_fn_vSkip(p.b, bMatrix ? kMatrixBytes : kVectorBytes);
        return;
    }
    MTH_st_Matrix stMatrix{};
    MTH_st_Vector3 stPosition{};
    if (bMatrix)
        LOA_fn_vReadMatrix(p.b, &stMatrix);
    else
        LOA_fn_vReadVector(p.b, &stPosition);
    GAO_st_GameObject* o = p.o;
    if (!o->m_pPlacement)
        return;
    const bool bSecond = (o->m_ulIdentityFlags & GAO_C_ulSecondPlacement) != 0;
    // The object's form can differ from the stored one (a light always takes
    // a matrix): a stored position becomes the translation of an identity, a
    // stored matrix gives its translation.
    if (!bMatrix) {
        MTH_fn_vSetIdentity(&stMatrix);
        stMatrix.m[3][0] = stPosition.x;
        stMatrix.m[3][1] = stPosition.y;
        stMatrix.m[3][2] = stPosition.z;
    } else {
        stPosition = MTH_st_Vector3{stMatrix.m[3][0], stMatrix.m[3][1], stMatrix.m[3][2]};
    }
    if (GAO_fn_bHasMatrix(o)) {
        auto* pPlacement = static_cast<GAO_st_MatrixPlacement*>(o->m_pPlacement);
        pPlacement->m_stMatrix = stMatrix;
        if (bSecond)
            pPlacement->m_stSecond = stMatrix;
    } else {
        auto* pPlacement = static_cast<GAO_st_PositionPlacement*>(o->m_pPlacement);
        pPlacement->m_stPosition = stPosition;
        if (bSecond)
            pPlacement->m_stSecond = stPosition;
    }
}

// 7. Dynamics: a reference; -2 none.
BIG_Key ReadDynamics(Pass& p, bool bOwn)
{
    const BIG_Key ulKey = LOA_fn_ulReadReference(p.b);
    if (!p.bRead || !bOwn)
        return ulKey;
    // "No data" and a key that gives no record leave the object without
    // dynamics (identity 0x80 goes with the block).
    PHY_st_Component* pDynamics = nullptr;
    if (ulKey != kNoData && s_stCalls.m_pfnLoadDynamics)
        pDynamics = s_stCalls.m_pfnLoadDynamics(ulKey, p.pData);
    GAO_fn_vSetDynamics(pDynamics, p.o);
    return ulKey;
}

// 8. The visual block. An instance has no visual record of its own: its
// block is passed over, loading and releasing nothing.
void ReadVisual(Pass& p)
{
    GAO_st_Visual* pVisual = p.bRead && (p.o->m_ulIdentityFlags & GAO_C_ulVisual) ? p.o->m_pstVisual : nullptr;
    if (!pVisual) {
        GAO_fn_vSkipVisualIn(p.b, nullptr);
        return;
    }
    GAO_st_GameObject* o = p.o;
    if ((o->m_ulIdentityFlags & GAO_C_ulBounds) && o->m_pstBounds)
        pVisual->m_pstBox = &o->m_pstBounds->m_stWorldBox;
    pVisual->m_pPlacement = o->m_pPlacement;
    const u32 ulFlags = GAO_fn_bHasMatrix(o) ? pVisual->m_ulFlags & ~GAO_C_ulVisualPositionPlacement
                                             : pVisual->m_ulFlags | GAO_C_ulVisualPositionPlacement;
    if (ulFlags != pVisual->m_ulFlags)
        GAO_fn_vSetVisualFlags(pVisual, ulFlags);
    GAO_fn_bReadVisualFrom(p.b, pVisual, p.pData);
}

// 12. The zone list: a reference (-2 none), then 4 bytes (own data) or two
// u16 (instance), both passed over.
BIG_Key ReadZoneList(Pass& p, bool bOwn)
{
    const BIG_Key ulKey = LOA_fn_ulReadReference(p.b);
    LOA_fn_vSkip(p.b, 4);
    if (!p.bRead || !bOwn || ulKey == kNoData)
        return ulKey;
    GAO_st_ExtendedBlock* pExt = Ext(p);
    // Only a volume list may fill the slot: anything else would be released
    // as a zone list.
    if (pExt && IsType(ulKey, LOA_C_uwTypeVolumeList))
        Request(ulKey, 1, reinterpret_cast<void**>(&pExt->m_pstZoneList));
    else
        GAO_fn_lChangeIdentityFlags(p.o, p.o->m_ulIdentityFlags & ~GAO_C_ulZoneList);
    return ulKey;
}

// 14. Bounds: the local box, relative to the second placement with 0x4;
// then an oriented box with 0x40000000.
void ReadBounds(Pass& p, u32 N)
{
    const bool bOriented = (N & GAO_C_ulOrientedBounds) != 0;
    if (!p.bRead) {
        LOA_fn_vSkip(p.b, 2 * kVectorBytes + (bOriented ? kOrientedBytes : 0));
        return;
    }
    GEO_st_Box stBox{};
    LOA_fn_vReadVector(p.b, &stBox.m_stMin);
    LOA_fn_vReadVector(p.b, &stBox.m_stMax);
    GEO_st_OrientedBox stOriented{};
    MTH_fn_vSetIdentity(&stOriented.m_stMatrix);
    if (bOriented)
        LOA_fn_vReadTransform(p.b, &stOriented.m_stMatrix, &stOriented.m_stSize);
    GAO_st_GameObject* o = p.o;
    if (!o->m_pstBounds || !(o->m_ulIdentityFlags & GAO_C_ulLocalBounds))
        return;
    if (N & GAO_C_ulSecondPlacement) {
        MTH_st_Vector3 stOrigin{};
        if (GAO_fn_bHasMatrix(o)) {
            const MTH_st_Matrix& m = static_cast<GAO_st_MatrixPlacement*>(o->m_pPlacement)->m_stSecond;
            stOrigin = {m.m[3][0], m.m[3][1], m.m[3][2]};
        } else if (o->m_pPlacement) {
            stOrigin = static_cast<GAO_st_PositionPlacement*>(o->m_pPlacement)->m_stSecond;
        }
        MTH_fn_vSubVector(&stBox.m_stMin, &stOrigin, &stBox.m_stMin);
        MTH_fn_vSubVector(&stBox.m_stMax, &stOrigin, &stBox.m_stMax);
    }
    o->m_pstBounds->m_stLocalBox = stBox;
    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulLocalBounds | GAO_C_ulBounds);
    GAO_fn_vSetStateFlags(o, u16(o->m_uwStateFlags & ~GAO_C_uwStateComputeBox));
    GAO_fn_vUpdateAABox(o);
    if (bOriented && (o->m_ulIdentityFlags & GAO_C_ulOrientedBounds)) {
        o->m_pstBounds->m_stOriented = stOriented;
        o->m_ulQuadTreeLink |= 0x80000000u;
    }
}

// 15. The collision mask record: u16 word, 2 bytes, four u8, 8 bytes.
void ReadMaskRecord(Pass& p, bool bOwn)
{
    GAO_st_MaskBlock* pMask = p.bRead && bOwn && (p.o->m_ulIdentityFlags & GAO_C_ulMaskBlock) ? p.o->m_pstMaskBlock
                                                                                              : nullptr;
    if (!pMask) {
        LOA_fn_vSkip(p.b, kMaskRecordBytes);
        return;
    }
    pMask->m_uwMask = LOA_fn_uwReadShort(p.b);
    LOA_fn_vSkip(p.b, 2);
    LOA_fn_vReadBytes(p.b, pMask->m_aucBytes, sizeof(pMask->m_aucBytes));
    LOA_fn_vSkip(p.b, 8);
}

// 16. The kind byte; kind 1 brings a reference to its navigation shape,
// loaded without a count; -1 or a key of another kind makes the kind 0.
u8 ReadKind(Pass& p)
{
    u8 ucKind = LOA_fn_ucReadByte(p.b);
    if (ucKind != GAO_C_ucKindNavShapeOwner) {
        if (p.bRead)
            p.o->m_ucKind = ucKind;
        return ucKind;
    }
    const BIG_Key ulKey = LOA_fn_ulReadReference(p.b);
    if (!IsType(ulKey, kTypeNavShape))
        ucKind = 0;
    if (!p.bRead)
        return ucKind;
    p.o->m_ucKind = ucKind;
    if (ucKind != GAO_C_ucKindNavShapeOwner)
        return ucKind;
    GAO_fn_lChangeIdentityFlags(p.o, p.o->m_ulIdentityFlags | GAO_C_ulExtended);
    if (GAO_st_ExtendedBlock* pExt = Ext(p))
        Request(ulKey, 0, reinterpret_cast<void**>(&pExt->m_pstOwnNavShape));
    else
        p.o->m_ucKind = ucKind = 0;
    return ucKind;
}

// 17. Navigation: own data into the object's block (made when missing).
void ReadNavigation(Pass& p, bool bOwn)
{
    const GAO_st_LoadCalls& c = s_stCalls;
    GAO_st_ExtendedBlock* pExt = Ext(p);
    if (!p.bRead || !bOwn || !pExt || !(p.o->m_ulIdentityFlags & GAO_C_ulNavigation)) {
        SkipBlock(p, c.m_pfnSkipNavBlock, "its navigation block has no reader");
        return;
    }
    if (pExt->m_pstNavBlock && c.m_pfnReadNavBlock) {
        c.m_pfnReadNavBlock(p.b, pExt->m_pstNavBlock);
        return;
    }
    if (pExt->m_pstNavBlock || !c.m_pfnLoadNavBlock) {
        c.m_pfnSkipNavBlock(p.b);
        return;
    }
    pExt->m_pstNavBlock = c.m_pfnLoadNavBlock(p.b);
    if (pExt->m_pstNavBlock)
        WOR_g_stPhysicsCalls.m_pfnRegisterNavBlock(pExt->m_pstNavBlock);
}

// 24. The sequence module: a count byte and that many timeline references.
void ReadSequence(Pass& p, bool bOwn)
{
    const LOA_st_ReadMark stMark = LOA_fn_stMark(p.b);
    const u8 ucCount = LOA_fn_ucReadByte(p.b);
    if (!TakeReferences(p, ucCount))
        return;
    if (!p.bRead || !bOwn) {
        SkipReferences(p, ucCount);
        return;
    }
    LOA_fn_vRewind(p.b, stMark);
    SEQ_st_Module* pModule = SEQ_fn_pstNewSequenceModule();
    if (!pModule) {
        SEQ_fn_vSkipTimelineReferences();
        return;
    }
    SEQ_fn_vReadTimelineReferences(&pModule->m_stTimelines);
    GAO_fn_lSetSequenceModule(p.o, pModule);
    if (!Ext(p) || Ext(p)->m_pstSequence != pModule)
        SEQ_fn_vReleaseModule(pModule);
}

// 26, 27. Levels of detail: the first level and the count; with sharing and
// a visual of its own, one geometry reference per further level (and with
// a zone set and bit 7, one zone-set reference per further level).
void ReadLevels(Pass& p, u32 I, u32 N, bool bSharing)
{
    u8 ucFirst = 0;
    u8 ucCount = 0;
    if (I & GAO_C_ulVisual) {
        ucFirst = LOA_fn_ucReadByte(p.b);
        ucCount = LOA_fn_ucReadByte(p.b);
        if (ucCount == 0 || ucCount < ucFirst)
            ucFirst = 0;
        p.ucFirstLevel = ucFirst;
        p.ucLevelCount = ucCount;
        if (p.bRead && p.pShare) {
            p.pShare->m_ucFirstLevel = ucFirst;
            p.pShare->m_ucLengthPlusOne = u8(ucCount & 0x7F);
        }
    }
    const u32 ulFurther = (ucCount & 0x7F) ? (ucCount & 0x7F) - 1u : 0u;
    if (!bSharing || !(N & GAO_C_ulVisual) || ulFurther == 0)
        return;
    const bool bZoneSets = (N & GAO_C_ulZoneSet) && (ucCount & 0x80);
    if (!TakeReferences(p, u64(ulFurther) * (bZoneSets ? 2 : 1)))
        return;
    // The owner's share record holds its further levels.
    WOR_st_MatchShare* pShare = p.bRead ? p.pShare : nullptr;
    if (pShare) {
        pShare->m_ppGeometry =
            static_cast<GDRV_st_Geometry**>(ENG_fn_pAlignedAlloc16(ulFurther * u32(sizeof(GDRV_st_Geometry*))));
        if (pShare->m_ppGeometry) {
            std::memset(pShare->m_ppGeometry, 0, ulFurther * sizeof(GDRV_st_Geometry*));
        } else {
            pShare = nullptr;
        }
    }
    for (u32 i = 0; i < ulFurther; ++i) {
        const BIG_Key ulKey = LOA_fn_ulReadReference(p.b);
        if (pShare && IsType(ulKey, GDRV_C_uwTypeGeometry))
            Request(ulKey, 1, reinterpret_cast<void**>(&pShare->m_ppGeometry[i]));
    }
    if (!bZoneSets)
        return;
    // A zone set per further level: only a collision mesh list may fill its
    // slot, as for the object's own zone set.
    if (pShare) {
        pShare->m_ppResources = static_cast<void**>(ENG_fn_pAlignedAlloc16(ulFurther * u32(sizeof(void*))));
        if (pShare->m_ppResources) {
            std::memset(pShare->m_ppResources, 0, ulFurther * sizeof(void*));
            pShare->m_ucResourceKind = 1;
        }
    }
    for (u32 i = 0; i < ulFurther; ++i) {
        const BIG_Key ulKey = LOA_fn_ulReadReference(p.b);
        if (pShare && pShare->m_ppResources && IsType(ulKey, COL_C_uwTypeCollisionMeshList))
            Request(ulKey, 1, &pShare->m_ppResources[i]);
    }
}

// 29. The deflector record (made when missing).
void ReadDeflector(Pass& p)
{
    GAO_st_ExtendedBlock* pExt = Ext(p);
    if (p.bRead && pExt && !pExt->m_pstDeflector)
        GAO_fn_lChangeIdentityFlags(p.o, p.o->m_ulIdentityFlags | GAO_C_ulDeflector);
    if (p.bRead && pExt && pExt->m_pstDeflector) {
        GAO_fn_vReadDeflectorRecord(pExt->m_pstDeflector);
        return;
    }
    GAO_st_Deflector* pScratch = static_cast<GAO_st_Deflector*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_Deflector)));
    if (!pScratch) {
        Fault(p, "no memory to read its deflector");
        return;
    }
    GAO_fn_vInitDeflector(pScratch);
    GAO_fn_vReadDeflectorRecord(pScratch);
    // The loading task runs beside "Dust FX", which rebuilds the effects'
    // deflector table: a record never listed there lets its free pass the
    // table by, as does the deflector of a half-read object that is dropped
    // before it reaches a world.
    GAO_fn_vFreeDeflector(pScratch);
}

// The fields of an environment holder (a null holder passes over them).
// False when its settings can be neither read nor passed over.
bool ReadHolderFields(LOA_st_LoadBuffer* b, GAO_st_EnvironmentHolder* pHolder, u32 ulMode)
{
    const GAO_st_LoadCalls& c = s_stCalls;
    u8 ucVersion = 0;
    if (pHolder && pHolder->m_pstEnvironment && c.m_pfnReadEnvironmentSettings)
        ucVersion = c.m_pfnReadEnvironmentSettings(pHolder->m_pstEnvironment);
    else if (c.m_pfnSkipEnvironmentSettings)
        ucVersion = c.m_pfnSkipEnvironmentSettings(b);
    else
        return false;
    const BIG_Key ulKey = ulMode > 1 ? LOA_fn_ulReadReference(b) : BIG_C_ulNoKey;
    const u8 ucOn = ucVersion >= 5 ? LOA_fn_ucReadByte(b) : 0;
    if (!pHolder || LOA_fn_bIsOverrun(b))
        return true;
    if (ucVersion >= 5)
        pHolder->m_ulWord = ucOn == 1;
    if (!pHolder->m_pstObject && IsType(ulKey, GAO_C_uwTypeGameObject))
        Request(ulKey, 1, reinterpret_cast<void**>(&pHolder->m_pstObject));
    return true;
}

// 31. The environment holder with mode 2.
void ReadEnvironmentHolder(Pass& p)
{
    GAO_st_ExtendedBlock* pExt = Ext(p);
    if (!ReadHolderFields(p.b, p.bRead && pExt ? pExt->m_pstEnvironment : nullptr, 2))
        Fault(p, "its environment settings have no reader");
}

// 11. The AI block. Its extent comes from the skip, which also refuses a
// block the reader would refuse part-way: the reader then starts and ends
// where the block does, whatever it makes of it.
bool ReadAI(Pass& p)
{
    const GAO_st_LoadCalls& c = s_stCalls;
    const LOA_st_ReadMark stStart = LOA_fn_stMark(p.b);
    if (!SkipBlock(p, c.m_pfnSkipAI, "its AI block has no reader"))
        return false;
    GAO_st_ExtendedBlock* pExt = Ext(p);
    if (!p.bRead || !pExt || !c.m_pfnReadAI)
        return true;
    const LOA_st_ReadMark stEnd = LOA_fn_stMark(p.b);
    LOA_fn_vRewind(p.b, stStart);
    pExt->m_pstAI = c.m_pfnReadAI();
    if (!pExt->m_pstAI)
        GAO_fn_lChangeIdentityFlags(p.o, p.o->m_ulIdentityFlags & ~GAO_C_ulAI);
    LOA_fn_vRewind(p.b, stEnd);
    return true;
}

// 10. The light record, then from the version that brings it the list of
// objects the light reaches.
bool SkipLightBlock(Pass& p)
{
    const GAO_st_LoadCalls& c = s_stCalls;
    if (!c.m_pfnSkipLight)
        return Fault(p, "its light block has no reader");
    u32 ulVersion = 0;
    if (!c.m_pfnSkipLight(p.b, &ulVersion))
        return Fault(p, "its light block cannot be passed over");
    if (ulVersion >= GAO_C_ulLightObjectListVersion) {
        const u16 uwObjects = LOA_fn_uwReadShort(p.b);
        if (!TakeReferences(p, uwObjects))
            return false;
        SkipReferences(p, uwObjects);
    }
    return !Broken(p);
}

// Steps 7 to 9 passed over, to reach the light block.
void SkipUpToLight(Pass& p, u32 NI, bool bInstance)
{
    if (NI & GAO_C_ulDynamics)
        LOA_fn_ulReadReference(p.b);
    if (NI & GAO_C_ulVisual)
        GAO_fn_vSkipVisualIn(p.b, nullptr);
    if (NI & GAO_C_ulActor) {
        if (bInstance)
            LOA_fn_ulReadReference(p.b);
        else
            SkipBlock(p, s_stCalls.m_pfnSkipActor, "its animation actor block has no reader");
    }
}

// The 34 steps. Answers false when the object is not loaded.
bool Record(Pass& p)
{
    const GAO_st_LoadCalls& c = s_stCalls;
    LOA_st_LoadBuffer* b = p.b;
    // 1-5: header, identity flags, state flags, flag byte 3, template.
    const u32 ulHeader = LOA_fn_ulReadInt(b);
    u32 I = LOA_fn_ulReadInt(b);
    const u16 uwState = LOA_fn_uwReadShort(b);
    const u8 ucFlagByte3 = LOA_fn_ucReadByte(b);
    const BIG_Key ulTemplateKey = LOA_fn_ulReadReference(b);
    if (Broken(p))
        return false;
    const s32 lLevel = c.m_plImportanceLevel ? *c.m_plImportanceLevel : 3;
    const ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    const u32 ulConfiguration = pState ? pState->m_ulConfigurationMask : 0;
    if (s32(ulHeader >> 30) > lLevel || (ulConfiguration && (ulHeader & ulConfiguration) == ulConfiguration) ||
        (uwState & GAO_C_uwState8000)) {
        p.bLeftOut = true;
        return false;
    }
    if (I & (GAO_C_ulMatrix | GAO_C_ulSecondPlacement))
        I |= GAO_C_ulPlacement;

    // Template sharing: the object is an instance when its template is a
    // game object of the big file (its load fills the record later).
    // A full table leaves the object with its own data.
    const bool bSharing = GAO_fn_bTemplateSharingOn() && pState->m_ulMatchInstanceCount < WOR_C_ulMatchRecords;
    const s32 lTemplate = ulTemplateKey == BIG_C_ulNoKey ? -1 : BIG_fn_lKeyToIndex(ulTemplateKey);
    const bool bInstance = bSharing && lTemplate >= 0 && lTemplate != p.lIndex &&
                           BIG_fn_uwGetKeyType(ulTemplateKey) == GAO_C_uwTypeGameObject;
    const bool bOwn = !bInstance;
    const u32 ulRequest = bInstance ? I & GAO_C_ulInstanceIdentityMask : I;
    const u32 N = Normalised(ulRequest);
    const u32 NI = N | I;

    if (p.bRead) {
        GAO_st_GameObject* o = p.o = GAO_fn_pstNewGameObject();
        if (!o)
            return Fault(p, "no object can be made");
        o->m_ucActivityFlags = 0;
        o->m_ucModeFlags = ucFlagByte3;
        // With sharing on, an instance has its record (filled at the end)
        // and an object of its own its share record, as an owner.
        if (bInstance) {
            p.pInstance = WOR_fn_pAddInstanceRecord(ENG_fn_pstGetEngineState());
            o->m_ucActivityFlags |= GAO_C_ucNeedsUpdate;
        } else if (bSharing) {
            p.pShare = WOR_fn_pAddShareRecord(ENG_fn_pstGetEngineState());
            if (p.pShare && GAO_fn_bHoldObject(o))
                p.pShare->m_pstModel = o;
        }
        GAO_fn_lChangeIdentityFlags(o, ulRequest);
        GAO_fn_vSetStateFlags(o, uwState);
    }

    ReadPlacement(p, N);                                                    // 6
    // A failing light block releases the object: it is read first, before
    // any block asks the loader for something on the object's behalf.
    if (p.bRead && (N & GAO_C_ulLight)) {
        const LOA_st_ReadMark stMark = LOA_fn_stMark(b);
        SkipUpToLight(p, NI, bInstance);
        const char* szWhy = "its light block cannot be used";
        if (!GAO_fn_bReadLightBlock(p.o, nullptr, &szWhy)) {
            p.o = nullptr;  // released by the light block
            return Fault(p, szWhy);
        }
        LOA_fn_vRewind(b, stMark);
    }
    BIG_Key ulDynamicsKey = BIG_C_ulNoKey;
    if (NI & GAO_C_ulDynamics)                                              // 7
        ulDynamicsKey = ReadDynamics(p, bOwn);
    if (NI & GAO_C_ulVisual)                                                // 8
        ReadVisual(p);
    if (Broken(p))
        return false;
    if (NI & GAO_C_ulActor) {                                               // 9
        if (bInstance)
            LOA_fn_ulReadReference(b);
        else if (p.bRead && c.m_pfnReadActor)
            c.m_pfnReadActor(p.o);
        else if (!SkipBlock(p, c.m_pfnSkipActor, "its animation actor block has no reader"))
            return false;
    }
    if ((N & GAO_C_ulLight) && !SkipLightBlock(p))                         // 10 (read above)
        return false;
    if ((N & GAO_C_ulAI) && !ReadAI(p))                                    // 11
        return false;
    BIG_Key ulZoneListKey = BIG_C_ulNoKey;
    if (NI & GAO_C_ulZoneList)                                              // 12
        ulZoneListKey = ReadZoneList(p, bOwn);
    if (NI & GAO_C_ulZoneSet) {                                             // 13
        const BIG_Key ulKey = LOA_fn_ulReadReference(b);
        if (p.bRead && bOwn)
            GAO_fn_vLoadZoneSetReference(p.o, p.lIndex, ulKey);
    }
    if ((N & (GAO_C_ulBounds | GAO_C_ulLocalBounds)) == (GAO_C_ulBounds | GAO_C_ulLocalBounds))  // 14
        ReadBounds(p, N);
    if (NI & GAO_C_ulMaskBlock)                                             // 15
        ReadMaskRecord(p, bOwn);
    if (Broken(p))
        return false;
    const u8 ucKind = ReadKind(p);                                          // 16
    if (NI & GAO_C_ulNavigation)                                            // 17
        ReadNavigation(p, bOwn);
    if (Broken(p))
        return false;
    if (N & GAO_C_ulSound) {                                                // 18
        if (p.bRead && Ext(p) && Ext(p)->m_pstSound && c.m_pfnReadSound)
            c.m_pfnReadSound(p.o);
        else if (!SkipBlock(p, c.m_pfnSkipSound, "its sound block has no reader"))
            return false;
    }
    if (N & GAO_C_ulGroup) {                                                // 19
        if (p.bRead) {
            GAO_st_Group* pGroup = GAO_fn_pstReadGroup();
            GAO_st_ExtendedBlock* pExt = Ext(p);
            if (pExt && pGroup && !pExt->m_pstGroup)
                pExt->m_pstGroup = pGroup;
            else
                GAO_fn_vReleaseGroup(pGroup);
        } else {
            const u16 uwChildren = LOA_fn_uwReadShort(b);
            const u8 ucShapes = LOA_fn_ucReadByte(b);
            LOA_fn_ucReadByte(b);
            if (TakeReferences(p, 1u + uwChildren + ucShapes))
                SkipReferences(p, 1u + uwChildren + ucShapes);
        }
    }
    if (N & GAO_C_ulExtendedWord)                                           // 20
        LOA_fn_vSkip(b, 6);
    if (Broken(p))
        return false;
    if (NI & GAO_C_ulParticles) {                                           // 21
        if (p.bRead && bOwn && Ext(p) && Ext(p)->m_pstGenerator && c.m_pfnReadDust)
            c.m_pfnReadDust(p.o);
        else if (!SkipBlock(p, c.m_pfnSkipDust, "its dust emitter block has no reader"))
            return false;
    }
    const u8 ucFlagByte1 = LOA_fn_ucReadByte(b);                            // 22
    if (p.bRead)
        p.o->m_ucDistanceFactor = ucFlagByte1;
    if (NI & GAO_C_ulEffectList) {                                          // 23
        if (bInstance) {
            LOA_fn_ulReadReference(b);
        } else if (p.bRead && c.m_pfnReadEffectList) {
            if (!c.m_pfnReadEffectList(p.o))
                GAO_fn_lChangeIdentityFlags(p.o, p.o->m_ulIdentityFlags & ~GAO_C_ulEffectList);
        } else if (!SkipBlock(p, c.m_pfnSkipEffectList, "its effect list has no reader")) {
            return false;
        }
    }
    if (NI & GAO_C_ulSequence)                                              // 24
        ReadSequence(p, bOwn);
    if (N & GAO_C_ulExtendedBytes) {                                        // 25
        const u8 uc0 = LOA_fn_ucReadByte(b);
        const u8 uc1 = LOA_fn_ucReadByte(b);
        if (GAO_st_ExtendedBlock* pExt = Ext(p)) {
            pExt->m_ucExtendedByte0 = uc0;
            pExt->m_ucExtendedByte1 = uc1;
        }
    }
    if (Broken(p))
        return false;
    ReadLevels(p, I, N, bSharing);                                          // 26, 27
    if (ucKind == 0 && !(I & (GAO_C_ulVisual | GAO_C_ulParticles)))         // 28
        LOA_fn_ulReadReference(b);
    const bool bExtended = p.bRead ? Ext(p) != nullptr : ((N & GAO_C_ulExtended) || ucKind == GAO_C_ucKindNavShapeOwner);
    if ((I & GAO_C_ulDeflector) && bExtended)                               // 29
        ReadDeflector(p);
    if (Broken(p))
        return false;
    if (p.bRead && GAO_fn_bIsSpecialKind(p.o) && ulTemplateKey == BIG_C_ulNoKey) {  // 30
        if (ulZoneListKey == kNoData && (I & GAO_C_ulZoneList) && Ext(p) && !Ext(p)->m_pstZoneList) {
            if (COL_st_ZoneList* pList = COL_fn_pstNewEmptyZoneList())
                GAO_fn_vSetZoneList(pList, p.o);
        }
        if (ulDynamicsKey == kNoData && (I & GAO_C_ulDynamics) && c.m_pfnNewEmptyDynamics)
            GAO_fn_vSetDynamics(c.m_pfnNewEmptyDynamics(), p.o);
    }
    if (I & GAO_C_ulEnvironment)                                            // 31
        ReadEnvironmentHolder(p);
    if (I & GAO_C_ulCamera) {                                               // 32
        if (p.bRead && Ext(p) && c.m_pfnReadEnvironmentBlock)
            c.m_pfnReadEnvironmentBlock(p.o);
        else if (!SkipBlock(p, c.m_pfnSkipEnvironmentBlock, "its environment block has no reader"))
            return false;
    }
    if (I & 0x400000u) {                                                    // 33
        const u32 ulLayers = LOA_fn_ulReadInt(b);
        if (p.bRead)
            p.o->m_ulMask = ulLayers;
    }
    if (Broken(p))
        return false;
    if (p.bRead && (N & GAO_C_ulLight) && Ext(p) && Ext(p)->m_pstLight && c.m_pfnCompleteLight)  // 34
        c.m_pfnCompleteLight(Ext(p)->m_pstLight);

    // The instance's template record, once nothing can fail: it holds one
    // reference on the instance and one on the template when that loads.
    if (WOR_st_MatchInstance* pRecord = p.bRead ? p.pInstance : nullptr) {
        pRecord->m_ulKey = ulTemplateKey;
        pRecord->m_pstInstance = GAO_fn_bHoldObject(p.o) ? p.o : nullptr;
        pRecord->m_ucLodIndex = p.ucFirstLevel;
        pRecord->m_ucLevelCount = p.ucLevelCount;
        const u32 ulLevels = p.ucLevelCount & 0x7F;
        if (ulLevels > 1) {
            const u32 ulBytes = (ulLevels - 1) * WOR_C_ulMatchLevelRecordSize;
            pRecord->m_pucLevels = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulBytes));
            if (pRecord->m_pucLevels)
                std::memset(pRecord->m_pucLevels, 0, ulBytes);
        }
        ENG_fn_bLoadIndex(lTemplate, 1, nullptr, reinterpret_cast<void**>(&pRecord->m_pstModel));
    }
    return true;
}

void Discard(Pass& p)
{
    if (p.pShare && p.pShare->m_pstModel == p.o) {
        p.pShare->m_pstModel = nullptr;
        --p.o->m_uwRefCount;
    }
    if (p.o)
        GAO_fn_lRelease(p.o, 0);
    p.o = nullptr;
}

}  // namespace

void* GAO_fn_pstLoadGameObject(s32 lIndex, void* pData, u32, u32)
{
    if (BIG_fn_ulOpenEntry(lIndex) == 0)
        return nullptr;
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (!pBuffer)
        return nullptr;
    const LOA_st_ReadMark stMark = LOA_fn_stMark(pBuffer);
    Pass stWalk{pBuffer, lIndex, pData, false};
    if (!Record(stWalk)) {
        if (!stWalk.bLeftOut) {
            Trov::LogF(Trov::LogWarning, "GAO: game object 0x%08x cannot be read (%s); not loaded\n",
                       BIG_fn_ulIndexToKey(lIndex), stWalk.szFault ? stWalk.szFault : "it is shorter than its fields");
        }
        return nullptr;
    }
    LOA_fn_vRewind(pBuffer, stMark);
    Pass stRead{pBuffer, lIndex, pData, true};
    if (!Record(stRead)) {
        Trov::LogF(Trov::LogWarning, "GAO: game object 0x%08x: %s; not loaded\n", BIG_fn_ulIndexToKey(lIndex),
                   stRead.szFault ? stRead.szFault : "its blocks cannot be read");
        Discard(stRead);
        return nullptr;
    }
    return stRead.o;
}

void GAO_fn_vLoadZoneSetReference(GAO_st_GameObject* pObject, s32, BIG_Key ulKey)
{
    // Only with flag byte 3 bit 0x2 is the zone set loaded, and only a
    // collision mesh list may fill it.
    if ((pObject->m_ucModeFlags & GAO_C_ucModeZoneSet) && IsType(ulKey, COL_C_uwTypeCollisionMeshList)) {
        if (!pObject->m_pstZoneSet)
            pObject->m_pstZoneSet = GAO_fn_pstNewZoneSetBlock();
        if (pObject->m_pstZoneSet) {
            if (!pObject->m_pstZoneSet->m_pstMeshList)
                Request(ulKey, 1, reinterpret_cast<void**>(&pObject->m_pstZoneSet->m_pstMeshList));
            return;
        }
    }
    GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags & ~GAO_C_ulZoneSet);
    if (pObject->m_pstZoneSet) {
        GAO_fn_vFreeZoneSetBlock(pObject->m_pstZoneSet);
        pObject->m_pstZoneSet = nullptr;
    }
}

void GAO_fn_vReadEnvironmentHolder(GAO_st_EnvironmentHolder* pHolder, u32 ulMode)
{
    LOA_st_LoadBuffer* b = BIG_fn_pGetLoadBuffer();
    if (!b || ReadHolderFields(b, pHolder, ulMode))
        return;
    Trov::LogF(Trov::LogError, "GAO: environment settings without a reader cannot be passed over\n");
    b->m_bOverrun = 1;
}

void GAO_fn_vReadDeflectorRecord(GAO_st_Deflector* pDeflector)
{
    LOA_st_LoadBuffer* b = BIG_fn_pGetLoadBuffer();
    if (!pDeflector || !b)
        return;
    GAO_st_DeflectorFields& f = pDeflector->m_stFields;
    const u8 ucFirst = LOA_fn_ucReadByte(b);
    f.m_ucVersion = ucFirst >= 3 ? u8(ucFirst - 2) : 0;
    f.m_ucKind = ucFirst >= 3 ? LOA_fn_ucReadByte(b) : ucFirst;
    f.m_fValue = LOA_fn_fReadFloat(b);
    f.m_ulWord = LOA_fn_ulReadInt(b);
    f.m_ucOn = LOA_fn_ucReadByte(b);
    for (u32 i = 0; i < 2; ++i) {
        MTH_fn_vFreeAnimValue(&pDeflector->m_astValues[i]);
        MTH_fn_vReadAnimValueFrom(b, nullptr, &pDeflector->m_astValues[i]);
        GAO_st_DeflectorPart& stPart = f.m_astParts[i];
        stPart.m_ucMode = LOA_fn_ucReadByte(b);
        stPart.m_ulWord0 = LOA_fn_ulReadInt(b);
        stPart.m_fFirst = LOA_fn_fReadFloat(b);
        stPart.m_ulWord1 = LOA_fn_ulReadInt(b);
        stPart.m_fSecond = LOA_fn_fReadFloat(b);
    }
    if (f.m_ucVersion >= 1)
        f.m_ulVersionWord = LOA_fn_ulReadInt(b);
}

GAO_st_Group* GAO_fn_pstReadGroup()
{
    LOA_st_LoadBuffer* b = BIG_fn_pGetLoadBuffer();
    if (!b)
        return nullptr;
    const u16 uwChildren = LOA_fn_uwReadShort(b);
    const u8 ucShapes = LOA_fn_ucReadByte(b);
    const u8 ucTag = LOA_fn_ucReadByte(b);
    Pass stCount{b, -1, nullptr, false};
    // The counts come from the data: every link they name must be there.
    if (LOA_fn_bIsOverrun(b) || !TakeReferences(stCount, 1u + uwChildren + ucShapes)) {
        b->m_bOverrun = 1;
        return nullptr;
    }
    auto* pGroup = static_cast<GAO_st_Group*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_Group)));
    if (!pGroup)
        return nullptr;
    new (pGroup) GAO_st_Group();
    pGroup->m_ucByte = ucTag;
    pGroup->m_ulKey = LOA_fn_ulReadReference(b);
    // Slots are requested in place: the arrays are sized first so that they
    // never move while loads are pending.
    if (!ENG_fn_bArrayResize(&pGroup->m_stChildren, sizeof(void*), uwChildren) ||
        !ENG_fn_bArrayResize(&pGroup->m_stNavShapes, sizeof(void*), ucShapes)) {
        SkipReferences(stCount, u32(uwChildren) + ucShapes);
        GAO_fn_vReleaseGroup(pGroup);
        return nullptr;
    }
    for (u32 i = 0; i < uwChildren; ++i) {
        const BIG_Key ulKey = LOA_fn_ulReadReference(b);
        if (!IsType(ulKey, GAO_C_uwTypeGameObject) || !ENG_fn_bArrayPushPointer(&pGroup->m_stChildren, nullptr))
            continue;
        Request(ulKey, 1, &ENG_fn_pArrayData<void*>(&pGroup->m_stChildren)[pGroup->m_stChildren.m_ulCount - 1]);
    }
    for (u32 i = 0; i < ucShapes; ++i) {
        const BIG_Key ulKey = LOA_fn_ulReadReference(b);
        if (!IsType(ulKey, kTypeNavShape) || !ENG_fn_bArrayPushPointer(&pGroup->m_stNavShapes, nullptr))
            continue;
        Request(ulKey, 1, &ENG_fn_pArrayData<void*>(&pGroup->m_stNavShapes)[pGroup->m_stNavShapes.m_ulCount - 1]);
    }
    return pGroup;
}
