/*
 * Reads navigation blocks from a load buffer, keeps a shared list of them and undoes their ties to
 * graphs and paths. Stored data is first decoded into a StoredBlock and applied only if the buffer
 * did not overrun, so a short read never leaves a block half filled. Loading returns a block that
 * is not yet listed; registering it is a separate step. The list functions that add, find and
 * remove take the request lock, which detaching also takes before it frees the path request and
 * arrays. The last functions lead from shapes to graphs or objects, and from an object to its
 * block.
 */
#include "engine/physics/nav_block.h"

#include <cstring>

#include "engine/foundation/loa_load_buffer.h"

#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_object.h"
#include "engine/physics/nav_search.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

namespace {
ENG_st_Array s_stNavBlocks;  // NAV_st_NavBlock*

constexpr u32 kStoredTagBits = 0x3FFFFFFF;
constexpr u32 kTrackMaskPresent = 0x40000000;  // word A
constexpr u32 kReferenceEntry = 0x80000000;    // word A, without bit 30
constexpr u32 kMasksPresent = 0x80000000;      // word B

// The initial values stand for fields the stored form leaves out: walk mask 1, class 0, track mask
// 0.
struct StoredBlock {
    u32 ulTag = 0;
    f32 fSize = 0;
    u16 uwWalkMask = 1;
    u8 ucClass = 0;
    u16 uwTrackMask = 0;
};

// Walks the stored form; false when it is short or its reference entry is
// missing (the buffer then reports the overrun).
bool ReadStored(LOA_st_LoadBuffer* b, StoredBlock* pOut)
{
    // For example, words 0x40000005 and 0x3F800000 give tag 5 and size 1.0. Bit 30 of the first
    // then calls for the walk mask, the class and the track mask, although bit 31 of the second is
    // clear.
    const u32 a = LOA_fn_ulReadInt(b);
    const u32 w = LOA_fn_ulReadInt(b);
    const bool track = (a & kTrackMaskPresent) != 0;
    pOut->ulTag = a & kStoredTagBits;
    // Bit 31 is the sign bit of a float, used here as the masks flag, so it is cleared before the
    // bits become the size: 0xBF800000 means size 1.0 with masks following.
    const u32 sizeBits = w & 0x7FFFFFFF;
    std::memcpy(&pOut->fSize, &sizeBits, sizeof(f32));
    if (track || (w & kMasksPresent)) {
        const u16 walk = LOA_fn_uwReadShort(b);
        // A stored walk mask of 0 becomes 1, the same as a missing one.
        pOut->uwWalkMask = walk ? walk : 1;
        pOut->ucClass = static_cast<u8>(LOA_fn_uwReadShort(b) & 0xFF);
    }
    if (track) {
        pOut->uwTrackMask = LOA_fn_uwReadShort(b);
        LOA_fn_vSkip(b, 2);
    } else if (a & kReferenceEntry) {
        // Read only to move past the entry; its value is not kept. Bit 31 of word A counts only
        // when bit 30 is clear.
        LOA_fn_ulReadReference(b);
    }
    return !LOA_fn_bIsOverrun(b);
}

// Both tag words take the stored tag; the just-loaded bit makes the first
// update log the shapes the object stands in as present.
void Apply(const StoredBlock& stored, NAV_st_NavBlock* pBlock)
{
    pBlock->m_ulInitialTag = stored.ulTag;
    pBlock->m_ulTag = stored.ulTag | NAV_C_ulTagJustLoaded;
    pBlock->m_afSize[0] = pBlock->m_afSize[1] = stored.fSize;
    pBlock->m_aucClass[0] = pBlock->m_aucClass[1] = stored.ucClass;
    pBlock->m_uwWalkMask = stored.uwWalkMask;
    pBlock->m_uwTrackMask = stored.uwTrackMask;
}
}

// The list is handed out without the lock, so a caller that walks it while blocks may come or go
// must hold NAV_fn_roRequestLock.
ENG_st_Array* NAV_fn_pstGetNavBlockList()
{
    return &s_stNavBlocks;
}

void NAV_fn_vInitNavBlock(NAV_st_NavBlock* pBlock)
{
    // Two flag bits of the initial tag outlive the wipe, so the field must hold a defined value
    // before the call. With neither set, both tags become 0x00FFFFFF. The wipe also overwrites
    // pointers such as m_pstObstaclePolygon without freeing them.
    const u32 ulKeep = pBlock->m_ulInitialTag & (NAV_C_ulTagForced | NAV_C_ulTagJustLoaded);
    *pBlock = NAV_st_NavBlock{};
    pBlock->m_uwWalkMask = 1;
    pBlock->m_ucBudget = 1;
    pBlock->m_ulInitialTag = ulKeep | 0x00FFFFFF;
    pBlock->m_ulTag = pBlock->m_ulInitialTag;
    pBlock->m_uwExitEdge = 0xFFFF;
    pBlock->m_ulPathState = NAV_C_ulPathIdle;
    pBlock->m_ucWaypointsReset = 1;
}

void NAV_fn_vReadNavBlock(LOA_st_LoadBuffer* pBuffer, NAV_st_NavBlock* pBlock)
{
    StoredBlock stored;
    if (!ReadStored(pBuffer, &stored))
        return;
    Apply(stored, pBlock);
}

// Decodes and discards, so the buffer ends up exactly where reading the block would have left it.
void NAV_fn_vSkipNavBlock(LOA_st_LoadBuffer* pBuffer)
{
    StoredBlock stored;
    ReadStored(pBuffer, &stored);
}

// A short buffer returns null before anything is allocated. The caller owns the result, which
// comes from the 16-byte aligned allocator.
NAV_st_NavBlock* NAV_fn_pstLoadNavBlock(LOA_st_LoadBuffer* pBuffer)
{
    StoredBlock stored;
    if (!ReadStored(pBuffer, &stored))
        return nullptr;
    auto* pBlock = static_cast<NAV_st_NavBlock*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_NavBlock)));
    if (!pBlock)
        return nullptr;
    // Must precede the init call, which reads m_ulInitialTag.
    std::memset(static_cast<void*>(pBlock), 0, sizeof(NAV_st_NavBlock));
    NAV_fn_vInitNavBlock(pBlock);
    Apply(stored, pBlock);
    pBlock->m_ucBudget = 1;
    pBlock->m_ucBudgetExtra = 0;
    return pBlock;
}

// Duplicates are not checked: a block registered twice is listed twice, and unregistering removes
// one entry.
void NAV_fn_vRegisterNavBlock(NAV_st_NavBlock* pBlock)
{
    std::lock_guard<std::recursive_mutex> guard(NAV_fn_roRequestLock());
    ENG_fn_bArrayPushPointer(&s_stNavBlocks, pBlock);
}

bool NAV_fn_bIsNavBlockListed(const NAV_st_NavBlock* pBlock)
{
    std::lock_guard<std::recursive_mutex> guard(NAV_fn_roRequestLock());
    auto** ppBlocks = ENG_fn_pArrayData<NAV_st_NavBlock*>(&s_stNavBlocks);
    for (u32 i = 0; i < s_stNavBlocks.m_ulCount; ++i)
        if (ppBlocks[i] == pBlock)
            return true;
    return false;
}

void NAV_fn_vUnregisterNavBlock(void*, NAV_st_NavBlock* pBlock)
{
    std::lock_guard<std::recursive_mutex> guard(NAV_fn_roRequestLock());
    auto** ppBlocks = ENG_fn_pArrayData<NAV_st_NavBlock*>(&s_stNavBlocks);
    for (u32 i = 0; i < s_stNavBlocks.m_ulCount; ++i) {
        if (ppBlocks[i] == pBlock) {
            // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves
            // C, B.
            ppBlocks[i] = ppBlocks[--s_stNavBlocks.m_ulCount];
            break;
        }
    }
    if (s_stNavBlocks.m_ulCount == 0)
        ENG_fn_vArrayFree(&s_stNavBlocks);
}

// Cuts the block loose but neither frees nor unlists it. Without an object the graph steps are
// skipped and the rest still runs.
void NAV_fn_vDetachNavObject(GAO_st_GameObject* pObject, NAV_st_NavBlock* pBlock, u32)
{
    if (!pBlock)
        return;
    if (pObject) {
        // Graphs name an obstacle by its object in their entries, also graphs
        // it does not stand on: it leaves them all before the block forgets them.
        NAV_fn_vClearObstacle(pObject, pBlock);
        // Off the lists of the graphs it stands on and stood on last.
        NAV_fn_lSetGraphObject(NAV_fn_pGetShapeGraph(pBlock->m_pstCurrentShape), pObject, false);
        NAV_fn_lSetGraphPreviousObject(NAV_fn_pGetShapeGraph(pBlock->m_pstPreviousShape), pObject, false);
    }
    // Cleared only now, because the calls above find the graphs through these two pointers.
    pBlock->m_pstCurrentShape = nullptr;
    pBlock->m_pstPreviousShape = nullptr;
    pBlock->m_aulAIValues[0] = pBlock->m_aulAIValues[1] = 0;
    std::lock_guard<std::recursive_mutex> guard(NAV_fn_roRequestLock());
    NAV_fn_vFreePathRequest(pBlock);
    if (pBlock->m_pstObstaclePolygon) {
        NAV_fn_vFreePolygonArrays(pBlock->m_pstObstaclePolygon);
        ENG_fn_vAlignedFree16(pBlock->m_pstObstaclePolygon);
        pBlock->m_pstObstaclePolygon = nullptr;
    }
    ENG_fn_vArrayFree(&pBlock->m_stObstacleGraphs);
    ENG_fn_vArrayFree(&pBlock->m_stWaypoints);
    pBlock->m_ucObstacleState = 0;
    pBlock->m_ucPolygonTried = 0;
    NAV_fn_vUpdatePathState(pBlock);
}

// Copies settings only. Shapes, path request, polygon and arrays stay the destination's own, so
// the two blocks never share memory through this call.
void NAV_fn_vCopyNavBlock(NAV_st_NavBlock* pDest, const NAV_st_NavBlock* pSource)
{
    pDest->m_ulTag = pSource->m_ulTag | NAV_C_ulTagForced | NAV_C_ulTagJustLoaded;
    pDest->m_ulInitialTag = pSource->m_ulInitialTag;
    pDest->m_afSize[0] = pSource->m_afSize[0];
    pDest->m_afSize[1] = pSource->m_afSize[1];
    pDest->m_aucClass[0] = pSource->m_aucClass[0];
    pDest->m_aucClass[1] = pSource->m_aucClass[1];
    pDest->m_uwWalkMask = pSource->m_uwWalkMask;
    pDest->m_uwTrackMask = pSource->m_uwTrackMask;
}

// Restarting after an object reset: its request and path are dropped with
// the detach that precedes it.
void NAV_fn_vRestartNavBlock(NAV_st_NavBlock* pBlock)
{
    pBlock->m_ulTag |= NAV_C_ulTagForced;
    NAV_fn_vUpdatePathState(pBlock);
}

// The flags decide what m_pGraph points to: a graph for a shape that owns one, another shape for a
// sub-shape. At most one such step is followed, and owning wins if both flags are set.
NAV_st_NavGraph* NAV_fn_pGetShapeGraph(NAV_st_NavShape* pShape)
{
    if (!pShape)
        return nullptr;
    if (pShape->m_uwFlags & NAV_C_uwShapeOwnGraph)
        return static_cast<NAV_st_NavGraph*>(pShape->m_pGraph);
    if (pShape->m_uwFlags & NAV_C_uwShapeSubShape) {
        // Only a shape that owns a graph has one to share: another sharing
        // shape's graph field names a shape, not a graph.
        auto* pReferred = static_cast<NAV_st_NavShape*>(pShape->m_pGraph);
        return pReferred && (pReferred->m_uwFlags & NAV_C_uwShapeOwnGraph) ? static_cast<NAV_st_NavGraph*>(pReferred->m_pGraph)
                                                                           : nullptr;
    }
    return nullptr;
}

u32 NAV_fn_lGetFlaggedValue(const NAV_st_NavShape* pShape)
{
    return pShape && (pShape->m_uwFlags & NAV_C_uwShapeSubShape) ? Trov::PointerToCell(pShape->m_pGraph) : 0;
}

NAV_st_NavBlock* NAV_fn_pGetNavBlock(const GAO_st_GameObject* pObject)
{
    constexpr u32 kNavigation = GAO_C_ulNavigation | GAO_C_ulExtended;
    // Both flag bits are required, hence the comparison with the whole mask instead of a test for
    // nonzero.
    if (!pObject || (pObject->m_ulIdentityFlags & kNavigation) != kNavigation || !pObject->m_pstExtended)
        return nullptr;
    return pObject->m_pstExtended->m_pstNavBlock;
}

GAO_st_GameObject* NAV_fn_poGetShapeObject(NAV_st_NavShape* pShape)
{
    if (!pShape || pShape->m_stSubShapes.m_ulCount == 0)
        return nullptr;
    // Only the first sub-shape is asked, even if later ones have a target.
    NAV_st_SubShape* pFirst = ENG_fn_pArrayData<NAV_st_SubShape*>(&pShape->m_stSubShapes)[0];
    return pFirst ? pFirst->m_pstTarget : nullptr;
}
