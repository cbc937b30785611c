// Links between disc areas: discs near a link see through it, and discs
// whose motion crosses it change area.
#include <initializer_list>
#include <new>

#include "engine/world/col_disc_internal.h"

namespace {

using V = MTH_st_Vector3;

// The sign of the cross product of a-b with a-p: 1 when p lies left of the direction a to b, -1
// when right, 0 on the line. With a (0,0), b (1,0) and p (0,1), f is 1.
s32 Side(const V& a, const V& b, const V& p)
{
    const f32 f = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    return (f > 0.0f) - (f < 0.0f);
}

V Shifted(const V& p, const V& stBy)
{
    return V{p.x + stBy.x, p.y + stBy.y, p.z + stBy.z};
}

// Squared distance from p to the segment a-b in the plane.
f32 SegmentDistanceSq(const V& a, const V& b, const V& p)
{
    const f32 ex = b.x - a.x, ey = b.y - a.y;
    const f32 px = p.x - a.x, py = p.y - a.y;
    const f32 fLen = ex * ex + ey * ey;
    // A segment of no length takes t = 0 and so returns the distance to a; the division by fLen at
    // the end is reached only when fLen is above zero.
    const f32 t = fLen > 0.0f ? (px * ex + py * ey) / fLen : 0.0f;
    if (t <= 0.0f)
        return px * px + py * py;
    if (t >= 1.0f) {
        const f32 qx = p.x - b.x, qy = p.y - b.y;
        return qx * qx + qy * qy;
    }
    // Between the ends, the cross product over the length is the distance to the line, so no
    // square root is needed: a (0,0), b (4,0), p (1,3) gives 12 * 12 / 16 = 9.
    const f32 fCross = ex * py - ey * px;
    return fCross * fCross / fLen;
}

// Fills the hole with the last entry, so the order of the list is not kept. Walking down from the
// end means the entry moved in has already been compared.
void RemoveLinkFrom(ENG_st_Array* pList, const COL_st_AreaLink* pLink)
{
    auto** pp = ENG_fn_pArrayData<COL_st_AreaLink*>(pList);
    for (u32 i = pList->m_ulCount; i-- > 0;)
        if (pp[i] == pLink)
            pp[i] = pp[--pList->m_ulCount];
}

// The previous position follows the disc into its new area's frame, so that
// its motion still reads the same.
void MoveDisc(COL_st_Disc* pDisc, COL_st_DiscArea* pArea)
{
    // Read before the move, which replaces the disc's area. pArea must not be null, since its
    // position is read below.
    const V stOld = pDisc->m_pstArea ? pDisc->m_pstArea->m_stPosition : V{};
    COL_fn_vMoveDiscToArea(pDisc, pArea);
    if (pDisc->m_pstArea != pArea)
        return;
    // An old area at x 10, a new one at x 30 and a previous x of 25 give 25 + 10 - 30 = 5: world x
    // 35 before and after.
    pDisc->m_stPrevious.x += stOld.x - pArea->m_stPosition.x;
    pDisc->m_stPrevious.y += stOld.y - pArea->m_stPosition.y;
    pDisc->m_stPrevious.z += stOld.z - pArea->m_stPosition.z;
}

}  // namespace

bool GEO_fn_bSegmentsCross2D(const MTH_st_Vector3* pA0, const MTH_st_Vector3* pA1, const MTH_st_Vector3* pB0,
                             const MTH_st_Vector3* pB1)
{
    // Segments on one line give 0 on both sides and do not cross, nor does a disc that has not
    // moved, whose two ends are the same point.
    return Side(*pB0, *pB1, *pA0) != Side(*pB0, *pB1, *pA1) && Side(*pA0, *pA1, *pB0) != Side(*pA0, *pA1, *pB1);
}

COL_st_AreaLink* COL_fn_pstLinkAreas(COL_st_DiscArea* pFirst, COL_st_DiscArea* pSecond, const MTH_st_Vector3* pA,
                                     const MTH_st_Vector3* pB, const void* pShapeSet)
{
    ENG_st_Array* pLinks = COL_fn_pstGetLinkArray();
    if (!pLinks || !pFirst || !pSecond || !pA || !pB)
        return nullptr;
    auto* pLink = new (std::nothrow) COL_st_AreaLink{};
    if (!pLink)
        return nullptr;
    pLink->m_astSegment[0] = *pA;
    pLink->m_astSegment[1] = *pB;
    pLink->m_pShapeSet = pShapeSet;
    // The link array comes first, while no area knows the link, so a failed push can simply delete
    // it.
    if (!ENG_fn_bArrayPushPointer(pLinks, pLink)) {
        delete pLink;
        return nullptr;
    }
    // A link of an area with itself leads nowhere: it keeps no areas.
    if (pFirst == pSecond)
        return pLink;
    pLink->m_pstFirst = pFirst;
    pLink->m_pstSecond = pSecond;
    pLink->m_stOffset = V{pSecond->m_stPosition.x - pFirst->m_stPosition.x,
                          pSecond->m_stPosition.y - pFirst->m_stPosition.y,
                          pSecond->m_stPosition.z - pFirst->m_stPosition.z};
    ENG_fn_bArrayPushPointer(&pFirst->m_stLinks, pLink);
    ENG_fn_bArrayPushPointer(&pSecond->m_stLinks, pLink);
    return pLink;
}

void COL_fn_vUnlinkShapeSet(const void* pShapeSet)
{
    ENG_st_Array* pLinks = COL_fn_pstGetLinkArray();
    if (!pLinks)
        return;
    auto** pp = ENG_fn_pArrayData<COL_st_AreaLink*>(pLinks);
    // Downward for the same reason as in RemoveLinkFrom: the last link, moved into the hole, has
    // already been looked at.
    for (u32 i = pLinks->m_ulCount; i-- > 0;) {
        COL_st_AreaLink* pLink = pp[i];
        if (pLink->m_pShapeSet != pShapeSet)
            continue;
        // The areas drop their pointers before the link is deleted. Both are null for a link of an
        // area with itself.
        for (COL_st_DiscArea* pArea : {pLink->m_pstFirst, pLink->m_pstSecond})
            if (pArea)
                RemoveLinkFrom(&pArea->m_stLinks, pLink);
        pp[i] = pp[--pLinks->m_ulCount];
        for (ENG_st_Array& stNear : pLink->m_astNear)
            ENG_fn_vArrayFree(&stNear);
        delete pLink;
    }
}

void COL_fn_vGatherLinkDiscs(COL_st_AreaLink* pLink)
{
    if (!pLink || !pLink->m_pstFirst || !pLink->m_pstSecond)
        return;
    const V a = Shifted(pLink->m_astSegment[0], pLink->m_pstFirst->m_stPosition);
    const V b = Shifted(pLink->m_astSegment[1], pLink->m_pstFirst->m_stPosition);
    // Both areas use the sum of the two largest radii: radii 1 and 2 keep discs whose centres lie
    // within 3 of the segment, compared as 9 with the squared distance.
    const f32 fReach = pLink->m_pstFirst->m_fLargestRadius + pLink->m_pstSecond->m_fLargestRadius;
    COL_st_DiscArea* apAreas[2] = {pLink->m_pstFirst, pLink->m_pstSecond};
    for (u32 k = 0; k < 2; ++k) {
        ENG_st_Array& stNear = pLink->m_astNear[k];
        stNear.m_ulCount = 0;
        auto** ppMembers = ENG_fn_pArrayData<COL_st_Disc*>(&apAreas[k]->m_stMembers);
        for (u32 i = 0; i < apAreas[k]->m_stMembers.m_ulCount; ++i)
            if (SegmentDistanceSq(a, b, COL_fn_stDiscWorldPosition(ppMembers[i])) <= fReach * fReach)
                ENG_fn_bArrayPushPointer(&stNear, ppMembers[i]);
    }
}

// Works from the near lists as the last gathering left them, so the discs in them must still
// exist. Moving a disc changes the areas' member lists but not the near lists being walked.
void COL_fn_vTransferLinkDiscs(COL_st_AreaLink* pLink)
{
    if (!pLink || !pLink->m_pstFirst || !pLink->m_pstSecond)
        return;
    const V a = Shifted(pLink->m_astSegment[0], pLink->m_pstFirst->m_stPosition);
    const V b = Shifted(pLink->m_astSegment[1], pLink->m_pstFirst->m_stPosition);
    for (ENG_st_Array& stNear : pLink->m_astNear) {
        auto** pp = ENG_fn_pArrayData<COL_st_Disc*>(&stNear);
        for (u32 i = 0; i < stNear.m_ulCount; ++i) {
            COL_st_Disc* pDisc = pp[i];
            const V stArea = pDisc->m_pstArea ? pDisc->m_pstArea->m_stPosition : V{};
            const V p0 = Shifted(pDisc->m_stPrevious, stArea);
            const V p1 = COL_fn_stDiscWorldPosition(pDisc);
            if (!GEO_fn_bSegmentsCross2D(&p0, &p1, &a, &b))
                continue;
            // The sign tells which side of the motion point a lies on, so the segment's point
            // order sets the direction. With a (0,0) and b (0,2), a move from (-1,1) to (1,1)
            // gives -2 and leads from the first area to the second; the way back gives 2. A disc
            // already in the area it heads for stays there.
            const f32 m = (p1.x - p0.x) * (a.y - p0.y) - (p1.y - p0.y) * (a.x - p0.x);
            if (m >= 0.0f && pDisc->m_pstArea == pLink->m_pstSecond)
                MoveDisc(pDisc, pLink->m_pstFirst);
            else if (m < 0.0f && pDisc->m_pstArea == pLink->m_pstFirst)
                MoveDisc(pDisc, pLink->m_pstSecond);
        }
    }
}
