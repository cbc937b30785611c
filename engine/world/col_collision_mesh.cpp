// Collision meshes (type 3564) and collision mesh lists (type 3572): their
// readers, defaults and releases.
//
// Entry bytes are never trusted: every count is checked against the bytes
// (or the links) that remain before anything is allocated or requested, and
// a damaged entry is refused whole with the loader's damaged-entry message.
// Links are requested only once the whole record has been read, because a
// request in flight writes into the record when it completes.
#include <cstring>

#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/world/col_module.h"
#include "engine/foundation/eng_holder_count.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

namespace {

constexpr BIG_Key kNullKey = 0;

constexpr u32 kPointBytes = 12;
constexpr u32 kTriangleBytes = 8;
constexpr u32 kVectorBytes = 12;
constexpr u32 kMatrixBytes = 64;
constexpr u32 kIndexEntryBytes = sizeof(COL_st_MeshIndexEntry);
static_assert(kIndexEntryBytes == 16);

// Stored flags.
constexpr u8 kFlagNoObsoleteBlock = 0x01;
constexpr u8 kFlagOptionalByte = 0x02;
constexpr u8 kFlagA = 0x04;
constexpr u8 kFlagB = 0x08;

template <class T>
T* NewArray(u32 ulCount)
{
    return ulCount ? static_cast<T*>(ENG_fn_pAlignedAlloc16(ulCount * u32(sizeof(T)))) : nullptr;
}

// The entry's next link, or the none key when its table has no more.
BIG_Key NextLink(LOA_st_LoadBuffer* pBuffer)
{
    if (pBuffer->m_lReferenceCursor < 0 || u32(pBuffer->m_lReferenceCursor) >= LOA_fn_ulReferenceCount(pBuffer))
        return BIG_C_ulNoKey;
    return LOA_fn_ulReadReference(pBuffer);
}

void FreeArrays(COL_st_CollisionMesh* pMesh)
{
    ENG_fn_vAlignedFree16(pMesh->m_pstPoints);
    ENG_fn_vAlignedFree16(pMesh->m_pstTriangles);
    ENG_fn_vAlignedFree16(pMesh->m_pstTriangleVectors);
    ENG_fn_vAlignedFree16(pMesh->m_puwTriangleCodes);
    pMesh->m_puwTriangleCodes = nullptr;
    pMesh->m_pstPoints = nullptr;
    pMesh->m_pstTriangles = nullptr;
    pMesh->m_pstTriangleVectors = nullptr;
    pMesh->m_puwTriangleCodes = nullptr;
    ENG_fn_vArrayFree(&pMesh->m_stIndexArray);
}

void ReleaseLinked(COL_st_CollisionMesh* pMesh)
{
    if (pMesh->m_pLinked && COL_fn_stHigherCalls().m_pfnReleaseShape)
        COL_fn_stHigherCalls().m_pfnReleaseShape(pMesh->m_pLinked);
    pMesh->m_pLinked = nullptr;
}

// Everything between the counts' checks and the link: false when the bytes
// run out or an array cannot be had (what was allocated stays in the record).
bool ReadBody(COL_st_CollisionMesh* pMesh, LOA_st_LoadBuffer* pBuffer)
{
    const u32 ulPoints = LOA_fn_uwReadShort(pBuffer);
    if (!LOA_fn_bFits(pBuffer, u64(ulPoints) * kPointBytes))
        return false;
    pMesh->m_pstPoints = NewArray<MTH_st_Vector3>(ulPoints);
    if (ulPoints && !pMesh->m_pstPoints)
        return false;
    pMesh->m_uwPointCount = u16(ulPoints);
    for (u32 i = 0; i < ulPoints; ++i)
        LOA_fn_vReadVector(pBuffer, &pMesh->m_pstPoints[i]);

    const u32 ulTriangles = LOA_fn_uwReadShort(pBuffer);
    if (!LOA_fn_bFits(pBuffer, u64(ulTriangles) * (kTriangleBytes + kVectorBytes)))
        return false;
    pMesh->m_pstTriangles = NewArray<COL_st_MeshTriangle>(ulTriangles);
    pMesh->m_pstTriangleVectors = NewArray<MTH_st_Vector3>(ulTriangles);
    if (ulTriangles && (!pMesh->m_pstTriangles || !pMesh->m_pstTriangleVectors))
        return false;
    pMesh->m_uwTriangleCount = u16(ulTriangles);
    for (u32 i = 0; i < ulTriangles; ++i) {
        COL_st_MeshTriangle& t = pMesh->m_pstTriangles[i];
        t.m_uwValue = LOA_fn_uwReadShort(pBuffer);
        for (u16& uwIndex : t.m_auwIndex)
            uwIndex = LOA_fn_uwReadShort(pBuffer);
    }
    for (u32 i = 0; i < ulTriangles; ++i)
        LOA_fn_vReadVector(pBuffer, &pMesh->m_pstTriangleVectors[i]);

    const u8 ucFlags = LOA_fn_ucReadByte(pBuffer);
    pMesh->m_ucMaterial = LOA_fn_ucReadByte(pBuffer);
    const u32 ulMatrices = LOA_fn_ucReadByte(pBuffer);
    LOA_fn_ucReadByte(pBuffer);
    if (!(ucFlags & kFlagNoObsoleteBlock)) {
        const u32 ulA = LOA_fn_ulReadInt(pBuffer);
        const u32 ulB = LOA_fn_ulReadInt(pBuffer);
        const u64 ullSkip = 24 + u64(ulA) * 8 + u64(ulB) * 2;
        if (!LOA_fn_bFits(pBuffer, ullSkip))
            return false;
        pBuffer->m_ulCursor += u32(ullSkip);
    }
    if (ucFlags & kFlagOptionalByte)
        pMesh->m_ucOptional = LOA_fn_ucReadByte(pBuffer);
    pMesh->m_ucFlagA = (ucFlags & kFlagA) ? 1 : 0;
    pMesh->m_ucFlagB = (ucFlags & kFlagB) ? 1 : 0;

    if (!COL_fn_bLoadIndexArray(pBuffer, &pMesh->m_stIndexArray))
        return false;

    for (u32& ulWord : pMesh->m_aulWords)
        ulWord = LOA_fn_ulReadInt(pBuffer);
    for (u32& ulWord : pMesh->m_aulOtherWords)
        ulWord = LOA_fn_ulReadInt(pBuffer);

    const u32 ulStored = ulMatrices < 2 ? ulMatrices : 2;
    if (!LOA_fn_bFits(pBuffer, u64(ulStored) * kMatrixBytes))
        return false;
    if (ulMatrices >= 1)
        LOA_fn_vReadMatrix(pBuffer, &pMesh->m_astMatrices[0]);
    else
        MTH_fn_vSetIdentity(&pMesh->m_astMatrices[0]);
    if (ulMatrices >= 2)
        LOA_fn_vReadMatrix(pBuffer, &pMesh->m_astMatrices[1]);
    else
        pMesh->m_astMatrices[1] = pMesh->m_astMatrices[0];
    return !LOA_fn_bIsOverrun(pBuffer);
}

}  // namespace

void COL_fn_vResetCollisionMesh(COL_st_CollisionMesh* pMesh)
{
    if (!pMesh)
        return;
    pMesh->m_ucMaterial = 255;
    pMesh->m_aulWords[0] = pMesh->m_aulWords[1] = 0;
    pMesh->m_aulOtherWords[0] = pMesh->m_aulOtherWords[1] = 0xFFFFFFFFu;
    pMesh->m_ucOptional = 255;
    pMesh->m_ucByte = 255;
    pMesh->m_ucFlagA = pMesh->m_ucFlagB = 0;
    pMesh->m_uwPointCount = pMesh->m_uwTriangleCount = 0;
    pMesh->m_pstPoints = nullptr;
    pMesh->m_pstTriangles = nullptr;
    pMesh->m_pstTriangleVectors = nullptr;
    pMesh->m_puwTriangleCodes = nullptr;
    ENG_fn_vArrayFree(&pMesh->m_stIndexArray);
}

namespace {

enum class Read { Whole, LinkFailed, Damaged };

// pulLink: the key the mesh links to, when it names one.
Read ReadMesh(COL_st_CollisionMesh* pMesh, BIG_Key* pulLink = nullptr)
{
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (!pBuffer)
        return Read::Damaged;
    COL_fn_vResetCollisionMesh(pMesh);
    if (!ReadBody(pMesh, pBuffer)) {
        FreeArrays(pMesh);
        COL_fn_vResetCollisionMesh(pMesh);
        return Read::Damaged;
    }

    const BIG_Key ulKey = NextLink(pBuffer);
    if (pulLink)
        *pulLink = ulKey;
    ReleaseLinked(pMesh);
    if (ulKey == kNullKey || ulKey == BIG_C_ulNoKey)
        return Read::Whole;
    // The link is released as a physics shape: only a cooked mesh may fill it.
    if (BIG_fn_uwGetKeyType(ulKey) != COL_C_uwTypeCookedMesh)
        return Read::LinkFailed;
    LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    const bool bLoaded = poLoader && poLoader->bLoadIndex(BIG_fn_lKeyToIndex(ulKey), 0, pMesh, &pMesh->m_pLinked,
                                                         COL_C_uwTypeCookedMesh);
    return bLoaded ? Read::Whole : Read::LinkFailed;
}

}  // namespace

bool COL_fn_bLoadIndexArray(LOA_st_LoadBuffer* pBuffer, ENG_st_Array* pArray)
{
    const u32 ulEntries = LOA_fn_uwReadShort(pBuffer);
    if (!LOA_fn_bFits(pBuffer, u64(ulEntries) * kIndexEntryBytes))
        return false;
    pArray->m_ulCount = 0;
    if (!ENG_fn_bArrayResize(pArray, kIndexEntryBytes, ulEntries))
        return false;
    for (u32 i = 0; i < ulEntries; ++i) {
        COL_st_MeshIndexEntry stEntry;
        for (u16& uwValue : stEntry.m_auwValues)
            uwValue = LOA_fn_uwReadShort(pBuffer);
        if (!ENG_fn_pArrayPush(pArray, kIndexEntryBytes, &stEntry))
            return false;
    }
    return true;
}

bool COL_fn_bReadCollisionMesh(COL_st_CollisionMesh* pMesh)
{
    return pMesh && ReadMesh(pMesh) == Read::Whole;
}

void* COL_fn_pstLoadCollisionMesh(s32 lIndex, void*, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(lIndex))
        return nullptr;
    auto* pMesh = static_cast<COL_st_CollisionMesh*>(ENG_fn_pAlignedAlloc16(sizeof(COL_st_CollisionMesh)));
    if (!pMesh)
        return nullptr;
    std::memset(static_cast<void*>(pMesh), 0, sizeof(*pMesh));
    COL_fn_vResetCollisionMesh(pMesh);
    BIG_fn_bSetLoadedObject(lIndex, pMesh);
    BIG_Key ulLink = BIG_C_ulNoKey;
    const Read eRead = ReadMesh(pMesh, &ulLink);
    if (eRead == Read::Damaged) {
        COL_fn_vFreeCollisionMesh(pMesh);
        LOA_fn_vReportDamagedEntry(lIndex, COL_C_uwTypeCollisionMesh);
        return nullptr;
    }
    // A mesh whose link did not load keeps a null link: it still collides
    // by its own triangles, but the physics and decals that want the cooked
    // ones find none, so it is said.
    if (eRead == Read::LinkFailed) {
        const bool bCooked = BIG_fn_uwGetKeyType(ulLink) == COL_C_uwTypeCookedMesh;
        Trov::LogF(Trov::LogWarning, "COL: collision mesh 0x%08X links 0x%08X, %s; it goes without cooked triangles\n",
                   BIG_fn_ulIndexToKey(lIndex), ulLink,
                   bCooked ? "a cooked mesh that did not load" : "which the file holds as no cooked mesh");
    }
    return pMesh;
}

void COL_fn_vFreeCollisionMesh(COL_st_CollisionMesh* pMesh)
{
    if (!pMesh)
        return;
    ReleaseLinked(pMesh);
    FreeArrays(pMesh);
    BIG_fn_bForgetObject(pMesh);
    ENG_fn_vAlignedFree16(pMesh);
}

void* COL_fn_pstLoadCollisionMeshList(s32 lIndex, void*, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(lIndex))
        return nullptr;
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    const u32 ulCount = LOA_fn_uwReadShort(pBuffer);
    LOA_fn_uwReadShort(pBuffer);
    // Every item takes a link; the check comes before the first request, since
    // a request in flight writes into the list's array.
    if (LOA_fn_bIsOverrun(pBuffer) || ulCount > LOA_fn_ulReferenceCount(pBuffer)) {
        LOA_fn_vReportDamagedEntry(lIndex, COL_C_uwTypeCollisionMeshList);
        return nullptr;
    }
    auto* pList = static_cast<COL_st_CollisionMeshList*>(ENG_fn_pAlignedAlloc16(sizeof(COL_st_CollisionMeshList)));
    auto** ppItems = NewArray<COL_st_CollisionMesh*>(ulCount);
    if (!pList || (ulCount && !ppItems)) {
        ENG_fn_vAlignedFree16(pList);
        ENG_fn_vAlignedFree16(ppItems);
        return nullptr;
    }
    // A list of no items is a list (with no array): its object gets no
    // zone-set shape, which is not damage.
    std::memset(static_cast<void*>(pList), 0, sizeof(*pList));
    if (ppItems)
        std::memset(static_cast<void*>(ppItems), 0, ulCount * sizeof(*ppItems));
    pList->m_uwCount = u16(ulCount);
    pList->m_ppItems = ppItems;
    LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    for (u32 i = 0; i < ulCount && poLoader; ++i) {
        const BIG_Key ulKey = NextLink(pBuffer);
        if (ulKey == kNullKey || ulKey == BIG_C_ulNoKey)
            continue;
        // Items are freed as collision meshes: a key of another type would
        // have its object freed as one, so its item stays null.
        if (const LOA_TypeId uwType = BIG_fn_uwGetKeyType(ulKey); uwType != COL_C_uwTypeCollisionMesh) {
            if (BIG_fn_lKeyToIndex(ulKey) < 0)
                Trov::LogF(Trov::LogError,
                           "COL: item %u of collision mesh list 0x%08X names key 0x%08X, which the file does not "
                           "hold; the item stays empty\n",
                           i, BIG_fn_ulIndexToKey(lIndex), ulKey);
            else
                Trov::LogF(Trov::LogError,
                           "COL: item %u of collision mesh list 0x%08X names entry 0x%08X of type %u, not a "
                           "collision mesh; the item stays empty\n",
                           i, BIG_fn_ulIndexToKey(lIndex), ulKey, u32(uwType));
            continue;
        }
        poLoader->bLoadIndex(BIG_fn_lKeyToIndex(ulKey), 1, nullptr, reinterpret_cast<void**>(&ppItems[i]));
    }
    return pList;
}

bool COL_fn_bHoldCollisionMeshList(COL_st_CollisionMeshList* pList)
{
    static ENG_st_HolderKind s_stKind("COL: collision mesh list");
    return pList && ENG_fn_bTakeHolder(&pList->m_uwRefCount, &s_stKind);
}

void COL_fn_vReleaseCollisionMeshList(COL_st_CollisionMeshList* pList)
{
    if (!pList)
        return;
    if (pList->m_uwRefCount > 1) {
        --pList->m_uwRefCount;
        return;
    }
    pList->m_uwRefCount = 0;
    for (u32 i = 0; i < pList->m_uwCount && pList->m_ppItems; ++i) {
        COL_st_CollisionMesh* pMesh = pList->m_ppItems[i];
        if (!pMesh)
            continue;
        if (pMesh->m_uwRefCount > 1)
            --pMesh->m_uwRefCount;
        else
            COL_fn_vFreeCollisionMesh(pMesh);
    }
    ENG_fn_vAlignedFree16(pList->m_ppItems);
    BIG_fn_bForgetObject(pList);
    ENG_fn_vAlignedFree16(pList);
}
