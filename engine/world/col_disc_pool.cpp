// The disc and area pools, the walls, and the disc records' life with the
// collision module.
#include <cstring>
#include <initializer_list>
#include <new>

#include "engine/world/col_disc_internal.h"
#include "trov/core/trov_memory.h"

namespace {

// Shared by the functions below, set by COL_fn_vInitDiscRecords and put back to null by
// COL_fn_vCloseDiscRecords. One can stay null when memory runs out, so they are tested separately.
COL_st_DiscPool* s_pstDiscs = nullptr;
COL_st_DiscPool* s_pstAreas = nullptr;
COL_st_DiscWorld* s_pstWorld = nullptr;
// Owns the links. An area's m_stLinks holds the same pointers but deletes none of them.
ENG_st_Array* s_pstLinks = nullptr;

// Starting room, not a limit: TakeSlot appends once no free slot is left.
constexpr u32 kDiscSlotsAtStart = 100;
constexpr u32 kAreaSlotsAtStart = 50;
constexpr u32 kLinksAtStart = 10;

template <class T>
T** Slots(const COL_st_DiscPool* pPool)
{
    return ENG_fn_pArrayData<T*>(&pPool->m_stSlots);
}

COL_st_DiscPool* NewPool(u32 ulRoom)
{
    auto* p = new (std::nothrow) COL_st_DiscPool{};
    if (!p)
        return nullptr;
    ENG_fn_bArrayResize(&p->m_stSlots, sizeof(void*), ulRoom);
    p->m_ucIndicesValid = 1;
    return p;
}

// The lowest free slot, or a new one; -1 without memory.
s32 TakeSlot(COL_st_DiscPool* pPool, void* pRecord)
{
    void** pp = ENG_fn_pArrayData<void*>(&pPool->m_stSlots);
    // Handles are slot indices and come back after a free: with 0, 1 and 2 live, freeing 1 gives
    // the next record handle 1, so an old copy of that handle then names the new record.
    for (u32 i = 0; i < pPool->m_stSlots.m_ulCount; ++i)
        if (!pp[i]) {
            pp[i] = pRecord;
            ++pPool->m_ulLive;
            return static_cast<s32>(i);
        }
    if (!ENG_fn_bArrayPushPointer(&pPool->m_stSlots, pRecord))
        return -1;
    ++pPool->m_ulLive;
    return static_cast<s32>(pPool->m_stSlots.m_ulCount - 1);
}

void* SlotRecord(const COL_st_DiscPool* pPool, s32 lHandle)
{
    // The sign is tested before the cast, since -1 as unsigned would be a huge index. A freed slot
    // passes the range test and yields its null.
    if (!pPool || lHandle < 0 || static_cast<u32>(lHandle) >= pPool->m_stSlots.m_ulCount)
        return nullptr;
    return ENG_fn_pArrayData<void*>(&pPool->m_stSlots)[lHandle];
}

void RemoveMember(COL_st_DiscArea* pArea, const COL_st_Disc* pDisc)
{
    COL_st_Disc** pp = ENG_fn_pArrayData<COL_st_Disc*>(&pArea->m_stMembers);
    for (u32 i = 0; i < pArea->m_stMembers.m_ulCount; ++i)
        if (pp[i] == pDisc) {
            // The last member fills the gap, so order is not kept: [A, B, C] without A becomes [C,
            // B]. Leaving at the first match relies on a disc being listed once.
            pp[i] = pp[--pArea->m_stMembers.m_ulCount];
            return;
        }
}

// Whatever still lists the disc forgets it: its area and the near lists.
void ForgetDisc(COL_st_Disc* pDisc)
{
    if (pDisc->m_pstArea)
        RemoveMember(pDisc->m_pstArea, pDisc);
    if (!s_pstLinks)
        return;
    auto** ppLinks = ENG_fn_pArrayData<COL_st_AreaLink*>(s_pstLinks);
    for (u32 l = 0; l < s_pstLinks->m_ulCount; ++l)
        for (ENG_st_Array& stNear : ppLinks[l]->m_astNear) {
            COL_st_Disc** pp = ENG_fn_pArrayData<COL_st_Disc*>(&stNear);
            // Runs from the end so that the entry moved into a gap has already been checked. It
            // goes on after a match, so duplicates are removed too.
            for (u32 i = stNear.m_ulCount; i-- > 0;)
                if (pp[i] == pDisc)
                    pp[i] = pp[--stNear.m_ulCount];
        }
}

void FreeWalls(COL_st_DiscArea* pArea)
{
    for (ENG_st_Array& stList : pArea->m_astWalls) {
        auto* pWalls = ENG_fn_pArrayData<COL_st_DiscWall>(&stList);
        // Each wall owns its point array, which must be freed before the list that holds the
        // walls.
        for (u32 i = 0; i < stList.m_ulCount; ++i)
            ENG_fn_vArrayFree(&pWalls[i].m_stPoints);
        ENG_fn_vArrayFree(&stList);
    }
}

void DeleteDisc(COL_st_Disc* pDisc)
{
    // The count is of discs with at least one record flag, so a disc with both still takes off
    // one.
    if (s_pstWorld && (pDisc->m_ucFlags & (COL_C_ucDiscRecordDiscs | COL_C_ucDiscRecordWalls)))
        --s_pstWorld->m_lRecordingCount;
    ForgetDisc(pDisc);
    delete pDisc;
}

// Areas live in the low arena: AI code holds their addresses in cells.
void DeleteArea(COL_st_DiscArea* pArea)
{
    ENG_fn_vAlignedFree16(pArea);
}

void DeleteLink(COL_st_AreaLink* pLink)
{
    for (ENG_st_Array& stNear : pLink->m_astNear)
        ENG_fn_vArrayFree(&stNear);
    delete pLink;
}

// Every disc, area and link freed; the pools keep their tables, emptied.
void EmptyAll()
{
    if (s_pstLinks) {
        auto** pp = ENG_fn_pArrayData<COL_st_AreaLink*>(s_pstLinks);
        for (u32 i = 0; i < s_pstLinks->m_ulCount; ++i)
            DeleteLink(pp[i]);
        s_pstLinks->m_ulCount = 0;
    }
    if (s_pstDiscs) {
        // Plain delete is enough here: the lists that could name a disc are emptied in this
        // function too, and the recording count is zeroed at the end.
        for (u32 i = 0; i < s_pstDiscs->m_stSlots.m_ulCount; ++i)
            delete Slots<COL_st_Disc>(s_pstDiscs)[i];
        s_pstDiscs->m_stSlots.m_ulCount = 0;
        s_pstDiscs->m_ulLive = 0;
        s_pstDiscs->m_ucIndicesValid = 1;
    }
    if (s_pstAreas) {
        for (u32 i = 0; i < s_pstAreas->m_stSlots.m_ulCount; ++i)
            if (COL_st_DiscArea* pArea = Slots<COL_st_DiscArea>(s_pstAreas)[i]) {
                FreeWalls(pArea);
                ENG_fn_vArrayFree(&pArea->m_stMembers);
                ENG_fn_vArrayFree(&pArea->m_stLinks);
                DeleteArea(pArea);
            }
        s_pstAreas->m_stSlots.m_ulCount = 0;
        s_pstAreas->m_ulLive = 0;
    }
    if (s_pstWorld)
        s_pstWorld->m_lRecordingCount = 0;
}

void FreePool(COL_st_DiscPool*& pPool)
{
    if (!pPool)
        return;
    // Frees the table, not the records in it, so EmptyAll has to run first.
    ENG_fn_vArrayFree(&pPool->m_stSlots);
    delete pPool;
    pPool = nullptr;
}

}  // namespace

COL_st_DiscPool* COL_fn_pstGetDiscPool()
{
    return s_pstDiscs;
}

COL_st_DiscPool* COL_fn_pstGetAreaPool()
{
    return s_pstAreas;
}

COL_st_DiscWorld* COL_fn_pstGetDiscWorld()
{
    return s_pstWorld;
}

ENG_st_Array* COL_fn_pstGetLinkArray()
{
    return s_pstLinks;
}

s32 COL_fn_lNewDisc()
{
    if (!s_pstDiscs)
        return -1;
    auto* pDisc = new (std::nothrow) COL_st_Disc{};
    if (!pDisc)
        return -1;
    pDisc->m_fInnerRadius = pDisc->m_fOuterRadius = pDisc->m_fMass = pDisc->m_fPushSpeed = pDisc->m_fFactorB = 1.0f;
    pDisc->m_uwWallMask = 0xFFFF;
    // -1 means not numbered yet; RecordPairContact passes over such a disc until
    // COL_fn_vRenumberDiscs has run.
    pDisc->m_lDenseIndex = -1;
    const s32 lHandle = TakeSlot(s_pstDiscs, pDisc);
    if (lHandle < 0) {
        delete pDisc;
        return -1;
    }
    pDisc->m_lHandle = lHandle;
    s_pstDiscs->m_ucIndicesValid = 0;
    return lHandle;
}

s32 COL_fn_lNewArea()
{
    if (!s_pstAreas)
        return -1;
    auto* pArea = ENG_fn_pNewZeroed16<COL_st_DiscArea>();
    if (!pArea)
        return -1;
    pArea->m_ucEnabled = 1;
    const s32 lHandle = TakeSlot(s_pstAreas, pArea);
    if (lHandle < 0) {
        // Areas come from ENG_fn_pNewZeroed16, so they must go back through DeleteArea and not
        // through delete.
        DeleteArea(pArea);
        return -1;
    }
    pArea->m_lHandle = lHandle;
    return lHandle;
}

COL_st_Disc* COL_fn_pstGetDisc(s32 lHandle)
{
    return static_cast<COL_st_Disc*>(SlotRecord(s_pstDiscs, lHandle));
}

COL_st_DiscArea* COL_fn_pstGetArea(s32 lHandle)
{
    return static_cast<COL_st_DiscArea*>(SlotRecord(s_pstAreas, lHandle));
}

void COL_fn_vFreeDisc(s32 lHandle)
{
    COL_st_Disc* pDisc = COL_fn_pstGetDisc(lHandle);
    if (!pDisc)
        return;
    // The handle yields null from here on, while the record stays whole for DeleteDisc, which
    // still reads its flags and area.
    Slots<COL_st_Disc>(s_pstDiscs)[lHandle] = nullptr;
    --s_pstDiscs->m_ulLive;
    s_pstDiscs->m_ucIndicesValid = 0;
    DeleteDisc(pDisc);
}

void COL_fn_vFreeArea(s32 lHandle, bool bWithDiscs)
{
    COL_st_DiscArea* pArea = COL_fn_pstGetArea(lHandle);
    if (!pArea)
        return;
    while (pArea->m_stMembers.m_ulCount) {
        // Either branch takes the disc off the member list, which is what ends the loop; this
        // relies on the disc's m_pstArea being this area. Without bWithDiscs the disc lives on in
        // no area, at its world position.
        COL_st_Disc* pDisc = ENG_fn_pArrayData<COL_st_Disc*>(&pArea->m_stMembers)[pArea->m_stMembers.m_ulCount - 1];
        if (bWithDiscs)
            COL_fn_vFreeDisc(pDisc->m_lHandle);
        else
            COL_fn_vMoveDiscToArea(pDisc, nullptr);
    }
    // Its links go with it, from the other area's list too.
    if (s_pstLinks) {
        auto** pp = ENG_fn_pArrayData<COL_st_AreaLink*>(s_pstLinks);
        for (u32 i = s_pstLinks->m_ulCount; i-- > 0;) {
            COL_st_AreaLink* pLink = pp[i];
            if (pLink->m_pstFirst != pArea && pLink->m_pstSecond != pArea)
                continue;
            // Both ends must drop the link before DeleteLink, or the surviving area would keep a
            // dangling pointer.
            for (COL_st_DiscArea* pEnd : {pLink->m_pstFirst, pLink->m_pstSecond}) {
                if (!pEnd)
                    continue;
                auto** ppOwn = ENG_fn_pArrayData<COL_st_AreaLink*>(&pEnd->m_stLinks);
                for (u32 k = pEnd->m_stLinks.m_ulCount; k-- > 0;)
                    if (ppOwn[k] == pLink)
                        ppOwn[k] = ppOwn[--pEnd->m_stLinks.m_ulCount];
            }
            pp[i] = pp[--s_pstLinks->m_ulCount];
            DeleteLink(pLink);
        }
    }
    FreeWalls(pArea);
    ENG_fn_vArrayFree(&pArea->m_stMembers);
    ENG_fn_vArrayFree(&pArea->m_stLinks);
    Slots<COL_st_DiscArea>(s_pstAreas)[lHandle] = nullptr;
    --s_pstAreas->m_ulLive;
    DeleteArea(pArea);
}

void COL_fn_vRenumberDiscs()
{
    if (!s_pstDiscs || s_pstDiscs->m_ucIndicesValid)
        return;
    // Closes the gaps: slots holding A, null, B give A 0 and B 1. Indices run from 0 to m_ulLive -
    // 1, the range ResetContacts sizes its pair table for.
    s32 lNext = 0;
    for (u32 i = 0; i < s_pstDiscs->m_stSlots.m_ulCount; ++i)
        if (COL_st_Disc* pDisc = Slots<COL_st_Disc>(s_pstDiscs)[i])
            pDisc->m_lDenseIndex = lNext++;
    s_pstDiscs->m_ucIndicesValid = 1;
}

MTH_st_Vector3 COL_fn_stDiscWorldPosition(const COL_st_Disc* pDisc)
{
    MTH_st_Vector3 st = pDisc->m_stPosition;
    if (const COL_st_DiscArea* pArea = pDisc->m_pstArea) {
        st.x += pArea->m_stPosition.x;
        st.y += pArea->m_stPosition.y;
        st.z += pArea->m_stPosition.z;
    }
    return st;
}

void COL_fn_vMoveDiscToArea(COL_st_Disc* pDisc, COL_st_DiscArea* pArea)
{
    if (!pDisc || pDisc->m_pstArea == pArea)
        return;
    // Taken before the area changes, because it reads m_pstArea. The disc keeps its place in the
    // world: at world x 12, moved to an area at x 10, it stores 2.
    const MTH_st_Vector3 stWorld = COL_fn_stDiscWorldPosition(pDisc);
    if (pDisc->m_pstArea)
        RemoveMember(pDisc->m_pstArea, pDisc);
    // If the list cannot grow, the disc ends in no area with its world position, instead of
    // pointing at an area that does not list it.
    if (pArea && !ENG_fn_bArrayPushPointer(&pArea->m_stMembers, pDisc))
        pArea = nullptr;
    pDisc->m_pstArea = pArea;
    pDisc->m_stPosition = stWorld;
    if (!pArea)
        return;
    pDisc->m_stPosition.x -= pArea->m_stPosition.x;
    pDisc->m_stPosition.y -= pArea->m_stPosition.y;
    pDisc->m_stPosition.z -= pArea->m_stPosition.z;
    if (pDisc->m_fOuterRadius > pArea->m_fLargestRadius)
        pArea->m_fLargestRadius = pDisc->m_fOuterRadius;
}

bool COL_fn_bAddAreaWall(COL_st_DiscArea* pArea, u32 ulList, const MTH_st_Vector3* pPoints, u32 ulCount, bool bClosed,
                         u16 uwTag, u8 ucFlags)
{
    if (!pArea || ulList >= COL_C_ulDiscWallLists || !pPoints || ulCount < 2)
        return false;
    COL_st_DiscWall stWall{};
    if (!ENG_fn_bArrayResize(&stWall.m_stPoints, sizeof(MTH_st_Vector3), ulCount))
        return false;
    std::memcpy(stWall.m_stPoints.m_pData, pPoints, sizeof(MTH_st_Vector3) * ulCount);
    stWall.m_stPoints.m_ulCount = ulCount;
    stWall.m_ucClosed = bClosed ? 1 : 0;
    stWall.m_uwTag = uwTag;
    stWall.m_ucFlags = ucFlags;
    // On success the stored wall owns the copied points and FreeWalls releases them, so they are
    // freed here only on failure.
    if (!ENG_fn_pArrayPush(&pArea->m_astWalls[ulList], sizeof(COL_st_DiscWall), &stWall)) {
        ENG_fn_vArrayFree(&stWall.m_stPoints);
        return false;
    }
    return true;
}

u32 COL_fn_ulWallSegments(const COL_st_DiscWall* pWall)
{
    const u32 n = pWall->m_stPoints.m_ulCount;
    // Four points make 4 segments when closed and 3 when open. The test for 0 keeps n - 1 from
    // wrapping round.
    return pWall->m_ucClosed ? n : (n ? n - 1 : 0);
}

void COL_fn_vWallSegment(const COL_st_DiscWall* pWall, u32 ulSegment, MTH_st_Vector3* pA, MTH_st_Vector3* pB)
{
    const auto* p = ENG_fn_pArrayData<const MTH_st_Vector3>(&pWall->m_stPoints);
    // The modulo joins the last point to the first: segment 3 of 4 points runs from point 3 to
    // point 0. The wall must not be empty, as n is the divisor.
    const u32 n = pWall->m_stPoints.m_ulCount;
    *pA = p[ulSegment];
    *pB = p[(ulSegment + 1) % n];
}

u8 COL_fn_ucSetDiscRecording(COL_st_Disc* pDisc, bool bDiscs, bool bWalls)
{
    constexpr u8 kBoth = COL_C_ucDiscRecordDiscs | COL_C_ucDiscRecordWalls;
    const bool bWas = (pDisc->m_ucFlags & kBoth) != 0;
    const u8 ucNew = static_cast<u8>((pDisc->m_ucFlags & ~kBoth) | (bDiscs ? COL_C_ucDiscRecordDiscs : 0) |
                                     (bWalls ? COL_C_ucDiscRecordWalls : 0));
    const bool bIs = (ucNew & kBoth) != 0;
    // Counts discs, not flags: going from one flag to both changes nothing, and clearing both
    // takes off one.
    if (s_pstWorld && bWas != bIs)
        s_pstWorld->m_lRecordingCount += bIs ? 1 : -1;
    pDisc->m_ucFlags = ucNew;
    return ucNew;
}

void COL_fn_vInitDiscRecords()
{
    // Makes just what is missing, so a repeated call keeps existing records and retries what
    // failed before.
    if (!s_pstDiscs)
        s_pstDiscs = NewPool(kDiscSlotsAtStart);
    if (!s_pstAreas)
        s_pstAreas = NewPool(kAreaSlotsAtStart);
    if (!s_pstWorld)
        s_pstWorld = COL_fn_pstInitDiscWorld();
    if (!s_pstLinks) {
        s_pstLinks = new (std::nothrow) ENG_st_Array{};
        if (s_pstLinks)
            ENG_fn_bArrayResize(s_pstLinks, sizeof(COL_st_AreaLink*), kLinksAtStart);
    }
}

void COL_fn_vResetDiscRecords()
{
    // The pools and the world stay allocated. Pair responses are cleared below, but the default
    // response stays as last set.
    EmptyAll();
    if (s_pstWorld)
        COL_fn_vClearPairResponses(s_pstWorld);
}

void COL_fn_vCloseDiscRecords()
{
    // The records go first, while the tables that list them still exist.
    EmptyAll();
    COL_fn_vFreeDiscWorld(s_pstWorld);
    s_pstWorld = nullptr;
    FreePool(s_pstAreas);
    FreePool(s_pstDiscs);
    if (s_pstLinks) {
        ENG_fn_vArrayFree(s_pstLinks);
        delete s_pstLinks;
        s_pstLinks = nullptr;
    }
}
