/*
 * Lets AI code create, change and step collision discs, which it calls volumes, and the areas that
 * hold them, which it calls groups. Most functions look a disc up by number and read or write one
 * field, doing nothing or answering 0 when it does not exist. Work that grows with the number of
 * slots, discs or iterations is charged to the script's budget through AI_fn_bChargeItems, for the
 * most part before it is done. Contacts leave as new arrays of records, and just when recording
 * was switched on beforehand.
 */
#include "engine/ai/functions/ai_disc_functions.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_tracks.h"
#include "engine/world/col_disc.h"
#include "trov/core/trov_cell.h"

namespace {

// An array of 36-byte contact records holding the given ones; -1 when none
// or when the array table is full.
AI_st_ArrayHandle ContactArray(const COL_st_DiscContact* pContacts, u32 ulCount)
{
    if (!ulCount)
        return AI_C_hNoArray;
    const AI_st_ArrayHandle h =
        AI_fn_hCreateArray(sizeof(COL_st_DiscContact), static_cast<s32>(ulCount), AI_C_ucArrayRecordsA, nullptr, 0);
    AI_st_Array* pArray = AI_fn_pGetArray(h);
    // An array too small for all the records is returned without any being copied, so there is no
    // partial list.
    if (!pArray || pArray->m_lCapacity < static_cast<s32>(ulCount))
        return h;
    std::memcpy(pArray->m_pData, pContacts, sizeof(COL_st_DiscContact) * ulCount);
    // The count is set by hand because the copy goes straight into the array's memory.
    pArray->m_lCount = static_cast<s32>(ulCount);
    return h;
}

// The pointer AI code hands back is only trusted when it is a live area.
COL_st_DiscArea* KnownArea(const void* p)
{
    const COL_st_DiscPool* pPool = COL_fn_pstGetAreaPool();
    if (!pPool || !p)
        return nullptr;
    auto** pp = ENG_fn_pArrayData<COL_st_DiscArea*>(&pPool->m_stSlots);
    // The pool holds as many areas as scripts made: the slots walked are the
    // run's work.
    u32 i = 0;
    // The given pointer is compared and not read, so a stale one does no harm here. It is known
    // not to be null, so free slots cannot match it.
    while (i < pPool->m_stSlots.m_ulCount && pp[i] != p)
        ++i;
    // The charge equals the slots passed over: an area in slot 3 costs 3, one in slot 0 costs
    // nothing, and an unknown pointer costs the full slot count. A run that cannot pay gets null
    // as if the area were unknown.
    return AI_fn_bChargeItems(i) && i < pPool->m_stSlots.m_ulCount ? pp[i] : nullptr;
}

// A new record takes the pool's first free slot, found by walking the slots
// before it (all of them when none is free): the run's work, paid before the
// record is made. A run that cannot pay makes none (-1).
s32 Made(const COL_st_DiscPool* pPool, s32 (*pfnNew)())
{
    const u32 ulSlots = pPool ? pPool->m_stSlots.m_ulCount : 0;
    const void* const* pp = pPool ? ENG_fn_pArrayData<const void*>(&pPool->m_stSlots) : nullptr;
    u32 i = 0;
    while (i < ulSlots && pp[i])
        ++i;
    // The free slot itself counts as looked at, hence i + 1. With 5 slots and slot 2 free the
    // charge is 3; with all 5 taken, the minimum keeps it at 5 and not 6.
    if (!AI_fn_bChargeItems(std::min(i + 1, ulSlots)))
        return -1;
    return pfnNew();
}

// A solver iteration of an area pairs each of its discs with every other;
// an area that is off is not solved.
u64 IterationItems(const COL_st_DiscArea* pArea)
{
    if (!pArea || !pArea->m_ucEnabled)
        return 0;
    // Widened to 64 bits so that the product below does not overflow for large areas.
    const u64 n = pArea->m_stMembers.m_ulCount;
    // One for the area, one for each disc, and the sum 1 to n for the pairs: 4 discs cost 1 + 4 +
    // 10 = 15, an empty enabled area 1.
    return 1 + n + n * (n + 1) / 2;
}

// Iterations a script asks for are paid before they run: a call the budget
// cannot pay solves nothing.
bool PayIterations(s32 lIterations, u64 ullItems)
{
    // Zero or fewer iterations cost nothing and count as paid. Testing this first also keeps a
    // negative number from turning into a huge unsigned charge.
    return lIterations <= 0 || AI_fn_bChargeItems(u64(lIterations) * ullItems);
}

}  // namespace

s32 AI_fn_lListCreateVolume()
{
    return Made(COL_fn_pstGetDiscPool(), &COL_fn_lNewDisc);
}

void AI_fn_vListDestroyVolume(s32 lVolume)
{
    COL_fn_vFreeDisc(lVolume);
}

void AI_fn_vListSetPosition(s32 lVolume, const MTH_st_Vector3* pPosition)
{
    COL_st_Disc* p = COL_fn_pstGetDisc(lVolume);
    if (!p || !pPosition)
        return;
    // Scripts give world positions, but a disc inside an area is stored relative to that area.
    // With the area at x = 10, a world x of 12 is stored as 2.
    p->m_stPosition = *pPosition;
    if (const COL_st_DiscArea* pArea = p->m_pstArea) {
        p->m_stPosition.x -= pArea->m_stPosition.x;
        p->m_stPosition.y -= pArea->m_stPosition.y;
        p->m_stPosition.z -= pArea->m_stPosition.z;
    }
}

void AI_fn_vListGetPosition(MTH_st_Vector3* pOut, s32 lVolume)
{
    // Goes through the world position, so the script gets back the same kind of coordinates it
    // set.
    const COL_st_Disc* p = COL_fn_pstGetDisc(lVolume);
    *pOut = p ? COL_fn_stDiscWorldPosition(p) : MTH_st_Vector3{0.0f, 0.0f, 0.0f};
}

void AI_fn_vListSetDisplacement(s32 lVolume, const MTH_st_Vector3* pDisplacement)
{
    if (COL_st_Disc* p = COL_fn_pstGetDisc(lVolume); p && pDisplacement)
        p->m_stVelocity = *pDisplacement;
}

void AI_fn_vListAddDisplacement(s32 lVolume, const MTH_st_Vector3* pDisplacement)
{
    COL_st_Disc* p = COL_fn_pstGetDisc(lVolume);
    if (!p || !pDisplacement)
        return;
    // Adds to the velocity already there, where the setter replaces it.
    p->m_stVelocity.x += pDisplacement->x;
    p->m_stVelocity.y += pDisplacement->y;
    p->m_stVelocity.z += pDisplacement->z;
}

void AI_fn_vListSetEntryValues(s32 lVolume, f32 fSkin, f32 fRadius)
{
    COL_st_Disc* p = COL_fn_pstGetDisc(lVolume);
    if (!p)
        return;
    p->m_fInnerRadius = fSkin;
    p->m_fOuterRadius = fRadius;
    // The area's largest radius just grows here. If it is 2 and a disc is set to 3, it becomes 3,
    // and it stays 3 when that disc later shrinks to 1.
    if (p->m_pstArea && fRadius > p->m_pstArea->m_fLargestRadius)
        p->m_pstArea->m_fLargestRadius = fRadius;
}

void AI_fn_vListSetWeight(s32 lVolume, f32 fWeight)
{
    if (COL_st_Disc* p = COL_fn_pstGetDisc(lVolume))
        p->m_fMass = fWeight;
}

void AI_fn_vListSetFactorA(s32 lVolume, f32 fFactor)
{
    if (COL_st_Disc* p = COL_fn_pstGetDisc(lVolume))
        p->m_fPushSpeed = fFactor;
}

void AI_fn_vListSetFactorB(s32 lVolume, f32 fFactor)
{
    if (COL_st_Disc* p = COL_fn_pstGetDisc(lVolume))
        p->m_fFactorB = fFactor;
}

void AI_fn_vListSetUserValue(s32 lVolume, s32 lValue)
{
    if (COL_st_Disc* p = COL_fn_pstGetDisc(lVolume))
        p->m_lUserValue = lValue;
}

s32 AI_fn_lListGetUserValue(s32 lVolume)
{
    const COL_st_Disc* p = COL_fn_pstGetDisc(lVolume);
    return p ? p->m_lUserValue : 0;
}

// Pushes a snapshot of the disc on the AI stack as 17 cells and answers its size in bytes, 68, or
// 0 when nothing was pushed. The caller must use the answer to know whether there are cells to
// take off.
s32 AI_fn_lListGetVolumeState(s32 lVolume)
{
    const COL_st_Disc* p = COL_fn_pstGetDisc(lVolume);
    if (!p || !AI_g_pstContext)
        return 0;
    const MTH_st_Vector3 stWorld = COL_fn_stDiscWorldPosition(p);
    const auto F = [](f32 f) { return std::bit_cast<u32>(f); };
    // The two flags sit in separate bytes of one cell: 0x1 for recording, 0x100 for moved, 0x101
    // for both.
    const u32 ulFlags = ((p->m_ucFlags & COL_C_ucDiscRecordDiscs) ? 1u : 0u) |
                        ((p->m_ucFlags & COL_C_ucDiscMoved) ? 0x100u : 0u);
    // The order of the cells is the layout the script reads, so a field cannot be moved or added
    // without changing the scripts too. Floats go in by their bits.
    const u32 aulCells[17] = {F(stWorld.x),          F(stWorld.y),          F(stWorld.z),
                              F(p->m_stVelocity.x),  F(p->m_stVelocity.y),  F(p->m_stVelocity.z),
                              F(p->m_fInnerRadius),  F(p->m_fOuterRadius),  F(p->m_fMass),
                              u32(p->m_lGroup),      F(p->m_fPushSpeed),    F(p->m_fFactorB),
                              Trov::PointerToCell(p->m_pstArea),            ulFlags,
                              F(p->m_afCorrection[0]), F(p->m_afCorrection[1]), F(0.0f)};
    return AI_fn_bPushCells(AI_g_pstContext, aulCells, 17) ? static_cast<s32>(sizeof(aulCells)) : 0;
}

void AI_fn_vListSetLayer(s32 lVolume, s32 lLayer)
{
    // This writes the disc's m_lGroup, the number that belongs to the layer; AI_fn_vListSetGroup
    // changes the disc's area instead.
    if (COL_st_Disc* p = COL_fn_pstGetDisc(lVolume))
        p->m_lGroup = lLayer;
}

s32 AI_fn_lListGetLayer(s32 lVolume)
{
    const COL_st_Disc* p = COL_fn_pstGetDisc(lVolume);
    return p ? p->m_lGroup : 0;
}

void AI_fn_vListSetMask(s32 lVolume, u32 ulMask)
{
    // Just the low 16 bits are kept: 0x10001 is stored as 1.
    if (COL_st_Disc* p = COL_fn_pstGetDisc(lVolume))
        p->m_uwWallMask = static_cast<u16>(ulMask);
}

s32 AI_fn_lListGetMask(s32 lVolume)
{
    const COL_st_Disc* p = COL_fn_pstGetDisc(lVolume);
    return p ? p->m_uwWallMask : 0;
}

void AI_fn_vListSetFixed(s32 lVolume, bool bFixed)
{
    COL_st_Disc* p = COL_fn_pstGetDisc(lVolume);
    if (!p)
        return;
    // The static bit is cleared and then set again if asked for, so the disc's other flags
    // survive.
    p->m_ucFlags = static_cast<u8>((p->m_ucFlags & ~COL_C_ucDiscStatic) | (bFixed ? COL_C_ucDiscStatic : 0));
}

u8 AI_fn_ucListSetContactFlags(s32 lVolume, bool bRecord, bool bSecond)
{
    COL_st_Disc* p = COL_fn_pstGetDisc(lVolume);
    return p ? COL_fn_ucSetDiscRecording(p, bRecord, bSecond) : 0;
}

void AI_fn_vListSetGroup(s32 lVolume, s32 lGroup)
{
    // Moves the disc to another area through the disc code and does not write the pointer
    // directly, because the stored position depends on the area.
    if (COL_st_Disc* p = COL_fn_pstGetDisc(lVolume))
        COL_fn_vMoveDiscToArea(p, COL_fn_pstGetArea(lGroup));
}

AI_st_ArrayHandle AI_fn_hListGetVolumeContacts(s32 lVolume)
{
    const COL_st_Disc* p = COL_fn_pstGetDisc(lVolume);
    if (!p || !(p->m_ucFlags & COL_C_ucDiscRecordDiscs))
        return AI_C_hNoArray;
    // The count and the copy each pair the disc with every live disc, contact
    // or none: the run's work, each paid before it.
    const COL_st_DiscPool* pPool = COL_fn_pstGetDiscPool();
    const u32 ulLive = pPool ? pPool->m_ulLive : 0;
    // With 50 live discs a call that finds no contact costs 50, and one that finds some costs 100.
    if (!AI_fn_bChargeItems(ulLive))
        return AI_C_hNoArray;
    const u32 ulCount = COL_fn_ulCountDiscContacts(p);
    // The second payment is asked for when there is something to copy, and before the array is
    // made, so a run that cannot pay leaves no empty array behind.
    if (!ulCount || !AI_fn_bChargeItems(ulLive))
        return AI_C_hNoArray;
    const AI_st_ArrayHandle h =
        AI_fn_hCreateArray(sizeof(COL_st_DiscContact), static_cast<s32>(ulCount), AI_C_ucArrayRecordsA, nullptr, 0);
    AI_st_Array* pArray = AI_fn_pGetArray(h);
    // The length is what the copy reports as written and not the earlier count, which serves as
    // the limit.
    if (pArray && pArray->m_lCapacity >= static_cast<s32>(ulCount))
        pArray->m_lCount = static_cast<s32>(
            COL_fn_ulCopyDiscContacts(p, reinterpret_cast<COL_st_DiscContact*>(pArray->m_pData), ulCount));
    return h;
}

AI_st_ArrayHandle AI_fn_hListGetAllContacts()
{
    const COL_st_DiscWorld* pWorld = COL_fn_pstGetDiscWorld();
    // Without world-wide recording the answer is no array, even if single discs record their own
    // contacts.
    if (!pWorld || !(pWorld->m_ucFlags & COL_C_ucWorldRecordAllDiscs))
        return AI_C_hNoArray;
    return ContactArray(ENG_fn_pArrayData<const COL_st_DiscContact>(&pWorld->m_stContacts),
                        pWorld->m_stContacts.m_ulCount);
}

void AI_fn_vListSetDetectionFlags(bool bRecordAll, bool bSecond)
{
    if (COL_st_DiscWorld* pWorld = COL_fn_pstGetDiscWorld())
        pWorld->m_ucFlags = static_cast<u8>((bRecordAll ? COL_C_ucWorldRecordAllDiscs : 0) |
                                            (bSecond ? COL_C_ucWorldRecordAllWalls : 0));
}

void AI_fn_vListSelectResponse(s32 lResponse)
{
    COL_fn_bSetDefaultResponse(lResponse);
}

s32 AI_fn_lListSetPairResponse(s32 lGroupA, s32 lGroupB, s32 lResponse)
{
    return COL_fn_lSetPairResponse(lGroupA, lGroupB, lResponse);
}

s32 AI_fn_lListCreateGroup()
{
    // Areas take their slots from their own pool, by the same paid search as discs.
    return Made(COL_fn_pstGetAreaPool(), &COL_fn_lNewArea);
}

void AI_fn_vListDestroyGroup(s32 lGroup, bool bWithVolumes)
{
    COL_fn_vFreeArea(lGroup, bWithVolumes);
}

void AI_fn_vListSetGroupActive(s32 lGroup, u8 ucActive)
{
    // The byte also decides the price of a step: an area with 0 here adds no items to an
    // iteration.
    if (COL_st_DiscArea* p = COL_fn_pstGetArea(lGroup))
        p->m_ucEnabled = ucActive;
}

void AI_fn_vListRunCollisions(s32 lIterations, bool bWithLinks)
{
    // Every disc is started once, then each iteration goes through every
    // area slot.
    const COL_st_DiscPool* pDiscs = COL_fn_pstGetDiscPool();
    const COL_st_DiscPool* pAreas = COL_fn_pstGetAreaPool();
    // An iteration costs 1, plus 1 for each area slot, plus the items of each enabled area. With
    // two slots, one free and one holding 4 discs, that is 1 + 2 + 15 = 18, so 3 iterations cost
    // 54.
    u64 ullIteration = 1 + (pAreas ? pAreas->m_stSlots.m_ulCount : 0);
    for (u32 i = 0; pAreas && i < pAreas->m_stSlots.m_ulCount; ++i)
        ullIteration += IterationItems(ENG_fn_pArrayData<COL_st_DiscArea*>(&pAreas->m_stSlots)[i]);
    // The starting cost, all disc slots and area slots, is charged first and the iterations
    // second. The step runs when both are paid.
    if (AI_fn_bChargeItems(u64(pDiscs ? pDiscs->m_stSlots.m_ulCount : 0) + (pAreas ? pAreas->m_stSlots.m_ulCount : 0)) &&
        PayIterations(lIterations, ullIteration))
        COL_fn_vStepDiscAreas(lIterations, bWithLinks);
}

void AI_fn_vListRunGroupCollisions(const void* pGroup, s32 lIterations, bool bWithLinks)
{
    // The pointer must be looked up before the price is worked out, because IterationItems reads
    // the area's fields.
    COL_st_DiscArea* pArea = KnownArea(pGroup);
    if (PayIterations(lIterations, IterationItems(pArea)))
        COL_fn_vStepDiscArea(pArea, lIterations, bWithLinks);
}
