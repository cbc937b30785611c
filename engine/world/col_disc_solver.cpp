// The disc world, its responses, the steps and the contact recording.
#include <cmath>
#include <cstring>
#include <new>

#include "engine/foundation/eng_clock.h"
#include "engine/world/col_disc_internal.h"
#include "engine/world/col_volume.h"

namespace {

using V = MTH_st_Vector3;

// Discs that barely touch do not count as overlapping: with a reach of 2 the limit is 1.9999, so a
// pair at distance 1.99995 is left alone.
constexpr f32 kOverlapMargin = 1e-4f;
// At or below this total mass the shares are set to one half each, which avoids a division by
// almost zero.
constexpr f32 kMassEpsilon = 1e-9f;
// A hit at or before this fraction of the step leaves the disc where it is; only its velocity is
// cut.
constexpr f32 kMinAdvance = 1e-4f;

// Contacts are solved in the x, y plane, so z takes no part in lengths or projections.
f32 Dot2(const V& a, const V& b)
{
    return a.x * b.x + a.y * b.y;
}

V Add(const V& a, const V& b)
{
    return V{a.x + b.x, a.y + b.y, a.z + b.z};
}

V Sub(const V& a, const V& b)
{
    return V{a.x - b.x, a.y - b.y, a.z - b.z};
}

V Scale2(const V& a, f32 f)
{
    // Dropping z is relied on: adding a scaled velocity or correction to a position leaves the
    // height as it was. WriteBack moves the height separately.
    return V{a.x * f, a.y * f, 0.0f};
}

// The unit vector from a to b in the plane; (1, 0) when they coincide.
V Direction(const V& a, const V& b, f32* pfDistance)
{
    const f32 dx = b.x - a.x, dy = b.y - a.y;
    const f32 d = std::sqrt(dx * dx + dy * dy);
    *pfDistance = d;
    // Avoids dividing by zero and still gives a usable unit vector, so discs at the same spot can
    // be pushed apart along x.
    if (d < 1e-9f)
        return V{1.0f, 0.0f, 0.0f};
    return V{dx / d, dy / d, 0.0f};
}

// Keeps only the part of v along the unit vector u (x, y); z is left.
void Project(V* pv, const V& u)
{
    const f32 f = Dot2(*pv, u);
    pv->x = u.x * f;
    pv->y = u.y * f;
}

// ---------------------------------------------------------------------------
// Responses.

void Ignore(COL_st_Disc*, COL_st_DiscStepState*, COL_st_Disc*, COL_st_DiscStepState*, s32*, u32) {}

void Stop(COL_st_Disc*, COL_st_DiscStepState* pI, COL_st_Disc*, COL_st_DiscStepState* pJ, s32*, u32)
{
    // Clears what is left of this step's movement for both discs, whether or not either is static.
    pI->m_stVelocity = V{0.0f, 0.0f, 0.0f};
    pJ->m_stVelocity = V{0.0f, 0.0f, 0.0f};
}

void Slide(COL_st_Disc* pDiscI, COL_st_DiscStepState* pI, COL_st_Disc* pDiscJ, COL_st_DiscStepState* pJ, s32*, u32)
{
    f32 d;
    const V n = Direction(pI->m_stPosition, pJ->m_stPosition, &d);
    // The tangent is the contact normal turned by a quarter. With the normal (1, 0) it is (0, 1),
    // so a velocity of (3, 2) becomes (0, 2): the approach is lost and the sideways part stays. A
    // static disc keeps its velocity unchanged.
    const V t{-n.y, n.x, 0.0f};
    if (!(pDiscI->m_ucFlags & COL_C_ucDiscStatic))
        Project(&pI->m_stVelocity, t);
    if (!(pDiscJ->m_ucFlags & COL_C_ucDiscStatic))
        Project(&pJ->m_stVelocity, t);
}

void Share(COL_st_Disc* pDiscI, COL_st_DiscStepState* pI, COL_st_Disc* pDiscJ, COL_st_DiscStepState* pJ, s32*, u32)
{
    f32 d;
    const V n = Direction(pI->m_stPosition, pJ->m_stPosition, &d);
    // The weights stay 0 when either disc is static, which makes the mixed velocity zero and stops
    // both discs in the plane.
    f32 wi = 0.0f, wj = 0.0f;
    if (!((pDiscI->m_ucFlags | pDiscJ->m_ucFlags) & COL_C_ucDiscStatic)) {
        const f32 fSum = pDiscI->m_fMass + pDiscJ->m_fMass;
        if (std::fabs(fSum) <= kMassEpsilon) {
            wi = wj = 0.5f;
        } else {
            // Weighted by mass: with masses 3 and 1, velocities (4, 0) and (0, 0) and the normal
            // (1, 0), wi is 0.75 and both discs leave with (3, 0).
            wi = pDiscI->m_fMass / fSum;
            wj = 1.0f - wi;
        }
    }
    const V stMixed{wi * pI->m_stVelocity.x + wj * pJ->m_stVelocity.x,
                    wi * pI->m_stVelocity.y + wj * pJ->m_stVelocity.y, 0.0f};
    // Only the part of the mixed velocity along the normal is kept, so both discs go on together
    // along the line between their centres.
    const f32 f = Dot2(n, stMixed);
    pI->m_stVelocity.x = pJ->m_stVelocity.x = n.x * f;
    pI->m_stVelocity.y = pJ->m_stVelocity.y = n.y * f;
    pJ->m_stVelocity.z = pI->m_stVelocity.z;
}

// The solver also projects both velocities on the contact normal for this
// one; the routine itself answers as share.
void ShareProjected(COL_st_Disc* pDiscI, COL_st_DiscStepState* pI, COL_st_Disc* pDiscJ, COL_st_DiscStepState* pJ,
                    s32* plWord, u32 ulContext)
{
    Share(pDiscI, pI, pDiscJ, pJ, plWord, ulContext);
}

// 5 is the same routine as 0, and 6 as 1: pairs answered by 5 are skipped as
// those by 0 are.
constexpr COL_tdpfn_vDiscResponse kResponses[COL_C_ulDiscResponses] = {&Ignore,         &Stop,   &Slide, &Share,
                                                                      &ShareProjected, &Ignore, &Stop};

// ---------------------------------------------------------------------------
// Recording.

bool Recording(const COL_st_DiscWorld* pWorld)
{
    // True when at least one disc records or the world records all discs. The count is kept by
    // COL_fn_ucSetDiscRecording and DeleteDisc.
    return pWorld->m_lRecordingCount != 0 || (pWorld->m_ucFlags & COL_C_ucWorldRecordAllDiscs);
}

u32 PairIndex(u32 a, u32 b)
{
    // Position in a triangular table that has one entry for a pair in either order, the diagonal
    // included: (3, 1) and (1, 3) both give 3 * 4 / 2 + 1 = 7. For n items the largest index is n
    // * (n + 1) / 2 - 1, hence the table sizes used further down.
    const u32 ulMax = a > b ? a : b, ulMin = a > b ? b : a;
    return ulMax * (ulMax + 1) / 2 + ulMin;
}

void RecordPairContact(COL_st_DiscWorld* pWorld, const COL_st_Disc* pA, const V& stA, const COL_st_Disc* pB,
                       const V& stB)
{
    if (!Recording(pWorld))
        return;
    if (!(pWorld->m_ucFlags & COL_C_ucWorldRecordAllDiscs) &&
        !((pA->m_ucFlags | pB->m_ucFlags) & COL_C_ucDiscRecordDiscs))
        return;
    // A disc made since the last renumbering has index -1, which must not be cast and used to
    // index the pair table.
    if (pA->m_lDenseIndex < 0 || pB->m_lDenseIndex < 0)
        return;
    const u32 ulPair = PairIndex(static_cast<u32>(pA->m_lDenseIndex), static_cast<u32>(pB->m_lDenseIndex));
    // The table is sized by ResetContacts and is empty when that ran out of memory; the contact is
    // then dropped.
    if (ulPair >= pWorld->m_stPairRecords.m_ulCount)
        return;
    s32& lRecord = ENG_fn_pArrayData<s32>(&pWorld->m_stPairRecords)[ulPair];
    // The first contact of a pair is the one kept. Later iterations, or the linked area meeting
    // the same pair from its side, add nothing until ResetContacts sets the entry back to -1.
    if (lRecord != -1)
        return;
    // The disc with the lower dense index comes first, so the record has the same layout whichever
    // way round the pair was found.
    const bool bAFirst = pA->m_lDenseIndex < pB->m_lDenseIndex;
    const COL_st_Disc* pFirst = bAFirst ? pA : pB;
    const COL_st_Disc* pOther = bAFirst ? pB : pA;
    const V& stFirst = bAFirst ? stA : stB;
    const V& stOther = bAFirst ? stB : stA;
    COL_st_DiscContact st{};
    std::memcpy(st.m_afFirst, &stFirst, sizeof(st.m_afFirst));
    std::memcpy(st.m_afSecond, &stOther, sizeof(st.m_afSecond));
    st.m_lHandle = pFirst->m_lHandle;
    st.m_lOtherHandle = pOther->m_lHandle;
    // Read before the push, as it becomes the index of the new entry. If the push fails the pair
    // stays at -1 and a later contact can still be recorded.
    const u32 ulIndex = pWorld->m_stContacts.m_ulCount;
    if (ENG_fn_pArrayPush(&pWorld->m_stContacts, sizeof(COL_st_DiscContact), &st))
        lRecord = static_cast<s32>(ulIndex);
}

void ReportWallContact(COL_st_DiscWorld* pWorld, const COL_st_Disc* pDisc, const V& stWorld,
                       const COL_st_DiscWallHit& stHit, bool bCrossed)
{
    const bool bAllWalls = (pWorld->m_ucFlags & COL_C_ucWorldRecordAllWalls) != 0;
    if (!(pWorld->m_lRecordingCount != 0 || bAllWalls))
        return;
    if (!(bAllWalls || (pDisc->m_ucFlags & COL_C_ucDiscRecordWalls)))
        return;
    COL_st_DiscContact st{};
    std::memcpy(st.m_afFirst, &stWorld, sizeof(st.m_afFirst));
    st.m_afSecond[0] = stHit.m_afNormal[0];
    st.m_afSecond[1] = stHit.m_afNormal[1];
    st.m_lHandle = pDisc->m_lHandle;
    // Walls have no handle and no entry in the pair table. One disc can therefore add several wall
    // contacts, and COL_fn_ulCopyDiscContacts does not return them.
    st.m_lOtherHandle = -1;
    st.m_uwTag = stHit.m_uwTag;
    // Bit 1 marks a wall contact, 2 a path that crosses the segment, and 4 copies the lowest flag
    // bit of the wall: a crossed wall with that bit set gives 1 + 2 + 4 = 7.
    st.m_ucKind = static_cast<u8>(1 | (bCrossed ? 2 : 0) | ((stHit.m_ucFlags & 1) ? 4 : 0));
    ENG_fn_pArrayPush(&pWorld->m_stContacts, sizeof(COL_st_DiscContact), &st);
}

// ---------------------------------------------------------------------------
// Walls.

// Calls f(wall, a, b, segment, offset) for every segment of the walls the
// disc meets in the area and, with links, in the linked areas (their walls
// shifted into this area's frame).
template <class F>
void ForEachWallSegment(const COL_st_DiscArea* pArea, const COL_st_Disc* pDisc, bool bWithLinks, F f)
{
    const auto Walls = [&](const COL_st_DiscArea* pOwner, const V& stOffset) {
        for (const ENG_st_Array& stList : pOwner->m_astWalls) {
            const auto* pWalls = ENG_fn_pArrayData<const COL_st_DiscWall>(&stList);
            for (u32 w = 0; w < stList.m_ulCount; ++w) {
                // Filters whole walls before their segments are fetched.
                if (!COL_fn_bDiscMeetsWall(pDisc, &pWalls[w]))
                    continue;
                for (u32 s = 0; s < COL_fn_ulWallSegments(&pWalls[w]); ++s) {
                    V a, b;
                    COL_fn_vWallSegment(&pWalls[w], s, &a, &b);
                    f(pWalls[w], Add(a, stOffset), Add(b, stOffset), s, stOffset);
                }
            }
        }
    };
    Walls(pArea, V{0.0f, 0.0f, 0.0f});
    if (!bWithLinks)
        return;
    const auto* ppLinks = ENG_fn_pArrayData<COL_st_AreaLink* const>(&pArea->m_stLinks);
    for (u32 l = 0; l < pArea->m_stLinks.m_ulCount; ++l) {
        const COL_st_AreaLink* pLink = ppLinks[l];
        if (!pLink->m_pstFirst || !pLink->m_pstSecond)
            continue;
        const bool bFirst = pLink->m_pstFirst == pArea;
        const COL_st_DiscArea* pOther = bFirst ? pLink->m_pstSecond : pLink->m_pstFirst;
        // The offset is used as stored when this area is the link's first and negated when it is
        // the second. With (10, 0), the first area sees the other's walls shifted by 10, and the
        // second sees the first's shifted by -10.
        Walls(pOther, bFirst ? pLink->m_stOffset : Scale2(pLink->m_stOffset, -1.0f));
    }
}

// The wall hit of the point: normal from the wall to the point.
COL_st_DiscWallHit MakeHit(const COL_st_DiscWall& stWall, const V& a, const V& b, u32 ulSegment, const V& stOffset,
                           const V& stPoint, f32* pfDistSq)
{
    V stClosest;
    COL_fn_bPointSegment(&a, &b, &stPoint, 0.0f, false, pfDistSq, &stClosest, nullptr);
    f32 d;
    V n = Direction(stClosest, stPoint, &d);
    // A point on the wall has no direction away from it, so the segment's own perpendicular is
    // taken. From (0, 0) to (1, 0) that is (0, 1), which means the order of the wall's points
    // decides the side.
    if (d < 1e-9f) {
        f32 len;
        const V e = Direction(a, b, &len);
        n = V{-e.y, e.x, 0.0f};
    }
    COL_st_DiscWallHit st{};
    st.m_afNormal[0] = n.x;
    st.m_afNormal[1] = n.y;
    // The squared distance, as RelaxWalls needs it. MotionWalls overwrites it with the time of the
    // hit.
    st.m_fValue = *pfDistSq;
    st.m_ulSegment = ulSegment;
    // Points into the area's wall list, so the hit is good only while that list is unchanged. Hits
    // are dropped before the iteration ends.
    st.m_pstWall = &stWall;
    st.m_stOffset = stOffset;
    st.m_uwTag = stWall.m_uwTag;
    st.m_ucFlags = stWall.m_ucFlags;
    return st;
}

bool CrossesWall(const COL_st_DiscWallHit& stHit, const V& p0, const V& p1)
{
    V a, b;
    COL_fn_vWallSegment(stHit.m_pstWall, stHit.m_ulSegment, &a, &b);
    // The wall's points are stored in its owner's frame; the offset brings them into the frame of
    // p0 and p1, which matters for walls of linked areas.
    a = Add(a, stHit.m_stOffset);
    b = Add(b, stHit.m_stOffset);
    return GEO_fn_bSegmentsCross2D(&p0, &p1, &a, &b);
}

// How far an overlapping pair is pushed apart (the hard part below the inner
// radii, else as much as the push speeds allow in the step), and the shares
// of i (*pfG, negative: away from j) and j (*pfF).
f32 Separation(const COL_st_Disc* pI, const COL_st_Disc* pJ, f32 fDistance, f32 fStepTime, f32* pfG, f32* pfF)
{
    const f32 p = pI->m_fOuterRadius + pJ->m_fOuterRadius - fDistance;
    const f32 h = std::fmax(0.0f, pI->m_fInnerRadius + pJ->m_fInnerRadius - fDistance);
    // The soft part closes the outer overlap gradually and is capped at p, so it cannot push a
    // pair beyond mere touching.
    const f32 soft = std::fmin(p, (pI->m_fPushSpeed + pJ->m_fPushSpeed) * fStepTime);
    const bool bStaticI = pI->m_ucFlags & COL_C_ucDiscStatic;
    const bool bStaticJ = pJ->m_ucFlags & COL_C_ucDiscStatic;
    // A static disc takes no share and the other takes it whole; two static discs both get 0.
    // Otherwise the shares go by mass: with 3 for i and 1 for j, j moves 0.75 and i -0.25 of the
    // distance, so the lighter disc gives way more.
    if (bStaticI || bStaticJ) {
        *pfG = bStaticI ? 0.0f : -1.0f;
        *pfF = bStaticJ ? 0.0f : 1.0f;
    } else if (std::fabs(pI->m_fMass + pJ->m_fMass) <= kMassEpsilon) {
        *pfG = -0.5f;
        *pfF = 0.5f;
    } else {
        *pfF = pI->m_fMass / (pI->m_fMass + pJ->m_fMass);
        *pfG = *pfF - 1.0f;
    }
    // With outer radii of 1, inner radii of 0.5, push speeds of 1 and a step of 0.016, a distance
    // of 0.9 gives h 0.1 and soft 0.032, so 0.1. At distance 1.5 the inner discs are clear and
    // 0.032 remains.
    return std::fmax(h, soft);
}

// ---------------------------------------------------------------------------
// One iteration.

struct Iteration {
    COL_st_DiscWorld* m_pWorld;
    COL_st_DiscArea* m_pArea;
    // Index i names the same disc here and in m_pStates. The member list must stay as it is until
    // WriteBack has run.
    COL_st_Disc** m_ppMembers;
    // Working copies in the area's own frame. The discs themselves keep their old position and
    // velocity until WriteBack.
    COL_st_DiscStepState* m_pStates;
    // One value for each pair, found with PairIndex and handed to the pair's response routine.
    s32* m_plScratch;
    u32 m_ulCount;
    // Only Relax looks at linked areas; the sweep in MotionWalls uses the area's own walls.
    bool m_bWithLinks;

    V WorldOf(const V& st) const { return Add(st, m_pArea->m_stPosition); }

    // Gathers the segments closer than the outer radius but pushes the disc away from the nearest
    // one alone. The push is stored as a position correction, which Relax applies once the pairs
    // have been measured too.
    void RelaxWalls(u32 i)
    {
        COL_st_Disc* pDisc = m_ppMembers[i];
        COL_st_DiscStepState& s = m_pStates[i];
        const f32 R = pDisc->m_fOuterRadius;
        f32 fNearest = R * R;
        bool bAny = false;
        V stNormal{};
        ForEachWallSegment(m_pArea, pDisc, m_bWithLinks,
                           [&](const COL_st_DiscWall& stWall, const V& a, const V& b, u32 ulSeg, const V& stOffset) {
                               f32 d2;
                               const COL_st_DiscWallHit st = MakeHit(stWall, a, b, ulSeg, stOffset, s.m_stPosition, &d2);
                               if (d2 >= R * R)
                                   return;
                               ENG_fn_pArrayPush(&s.m_stWallHits, sizeof(st), &st);
                               if (!bAny || d2 < fNearest) {
                                   fNearest = d2;
                                   stNormal = V{st.m_afNormal[0], st.m_afNormal[1], 0.0f};
                               }
                               bAny = true;
                           });
        if (bAny) {
            const f32 d = std::sqrt(fNearest);
            const f32 p = R - d;
            // The same rule as in Separation, for one disc: with an outer radius of 1, an inner
            // radius of 0.5 and a wall at 0.3, h is 0.2, and that much is corrected at once unless
            // the soft push is larger.
            const f32 h = std::fmax(0.0f, pDisc->m_fInnerRadius - d);
            const f32 soft = std::fmin(p, pDisc->m_fPushSpeed * m_pWorld->m_fStepTime);
            s.m_stPositionCorrection = Scale2(stNormal, std::fmax(h, soft));
            const V stEnd = Add(s.m_stPosition, s.m_stVelocity);
            const auto* pHits = ENG_fn_pArrayData<const COL_st_DiscWallHit>(&s.m_stWallHits);
            // The exact comparison works because fNearest was copied from one of these values.
            // Several segments may tie, for instance two that meet at the nearest corner.
            for (u32 k = 0; k < s.m_stWallHits.m_ulCount; ++k)
                if (pHits[k].m_fValue == fNearest)
                    ReportWallContact(m_pWorld, pDisc, WorldOf(s.m_stPosition), pHits[k],
                                      CrossesWall(pHits[k], s.m_stPosition, stEnd));
        }
        // MotionWalls fills the same array with times instead of squared distances, so it must be
        // empty by then.
        ENG_fn_vArrayFree(&s.m_stWallHits);
    }

    void RelaxPair(u32 i, u32 j)
    {
        COL_st_Disc* pI = m_ppMembers[i];
        COL_st_Disc* pJ = m_ppMembers[j];
        if (pI->m_pstArea != pJ->m_pstArea)
            return;
        const COL_tdpfn_vDiscResponse pfn = COL_fn_stPairResponse(m_pWorld, pI->m_lGroup, pJ->m_lGroup).m_pfnResponse;
        // Tested before the distance and the recording, so an ignored pair neither moves nor
        // leaves a contact.
        if (pfn == &Ignore)
            return;
        COL_st_DiscStepState& si = m_pStates[i];
        COL_st_DiscStepState& sj = m_pStates[j];
        const f32 fReach = pI->m_fOuterRadius + pJ->m_fOuterRadius;
        f32 fDistance;
        const V n = Direction(si.m_stPosition, sj.m_stPosition, &fDistance);
        const f32 fLimit = fReach - kOverlapMargin;
        if (!(fDistance * fDistance < fLimit * fLimit))
            return;
        RecordPairContact(m_pWorld, pI, WorldOf(si.m_stPosition), pJ, WorldOf(sj.m_stPosition));
        // Changes the velocities at once, so pairs visited later in this pass already see the
        // projected ones.
        if (pfn == &ShareProjected) {
            Project(&si.m_stVelocity, n);
            Project(&sj.m_stVelocity, n);
        }
        f32 f, g;
        const f32 d = Separation(pI, pJ, fDistance, m_pWorld->m_fStepTime, &g, &f);
        // The push goes into the velocity, not the position, so Motion still sweeps it against the
        // walls. The normal points from i to j and g is not positive, which sends i backwards.
        // Pushes from several pairs add up.
        si.m_stVelocityCorrection = Add(si.m_stVelocityCorrection, Scale2(n, g * d));
        sj.m_stVelocityCorrection = Add(sj.m_stVelocityCorrection, Scale2(n, f * d));
    }

    // A member against the discs of a linked area that lie near the link:
    // the pair is answered as one of the same area, but only the member
    // takes its share here; the other disc takes its own when its area
    // iterates, seeing this area's discs near the link the same way.
    void RelaxLinks(u32 i)
    {
        COL_st_Disc* pI = m_ppMembers[i];
        COL_st_DiscStepState& si = m_pStates[i];
        const auto* ppLinks = ENG_fn_pArrayData<COL_st_AreaLink* const>(&m_pArea->m_stLinks);
        for (u32 l = 0; l < m_pArea->m_stLinks.m_ulCount; ++l) {
            const COL_st_AreaLink* pLink = ppLinks[l];
            if (!pLink->m_pstFirst || !pLink->m_pstSecond)
                continue;
            // Takes list 1 when this area is the link's first and list 0 when it is the second, to
            // get the discs on the other side.
            const ENG_st_Array& stNear = pLink->m_astNear[pLink->m_pstFirst == m_pArea ? 1 : 0];
            const auto* ppNear = ENG_fn_pArrayData<COL_st_Disc* const>(&stNear);
            for (u32 k = 0; k < stNear.m_ulCount; ++k) {
                const COL_st_Disc* pK = ppNear[k];
                if (pK->m_pstArea == m_pArea)
                    continue;
                const COL_tdpfn_vDiscResponse pfn =
                    COL_fn_stPairResponse(m_pWorld, pI->m_lGroup, pK->m_lGroup).m_pfnResponse;
                if (pfn == &Ignore)
                    continue;
                // Reads the disc itself, not a step state, through the world frame into this
                // area's frame. If the other area was solved earlier in the same pass, this is
                // already its new position.
                const V stOther = Sub(COL_fn_stDiscWorldPosition(pK), m_pArea->m_stPosition);
                const f32 fReach = pI->m_fOuterRadius + pK->m_fOuterRadius;
                f32 fDistance;
                const V n = Direction(si.m_stPosition, stOther, &fDistance);
                const f32 fLimit = fReach - kOverlapMargin;
                if (!(fDistance * fDistance < fLimit * fLimit))
                    continue;
                RecordPairContact(m_pWorld, pI, WorldOf(si.m_stPosition), pK, WorldOf(stOther));
                if (pfn == &ShareProjected)
                    Project(&si.m_stVelocity, n);
                f32 f, g;
                const f32 d = Separation(pI, pK, fDistance, m_pWorld->m_fStepTime, &g, &f);
                // Separation also gives the other disc's share in f, which is left unused here.
                si.m_stVelocityCorrection = Add(si.m_stVelocityCorrection, Scale2(n, g * d));
            }
        }
    }

    void Relax()
    {
        // Walls, pairs and links are measured from the same starting positions, because the
        // corrections are only collected here and applied in the last loop. Applying them earlier
        // would make the result depend on the order of the members.
        for (u32 i = 0; i < m_ulCount; ++i)
            RelaxWalls(i);
        for (u32 i = 0; i < m_ulCount; ++i)
            for (u32 j = i + 1; j < m_ulCount; ++j)
                RelaxPair(i, j);
        if (m_bWithLinks)
            for (u32 i = 0; i < m_ulCount; ++i)
                RelaxLinks(i);
        for (u32 i = 0; i < m_ulCount; ++i) {
            COL_st_DiscStepState& s = m_pStates[i];
            s.m_stPosition.x += s.m_stPositionCorrection.x;
            s.m_stPosition.y += s.m_stPositionCorrection.y;
            s.m_stVelocity.x += s.m_stVelocityCorrection.x;
            s.m_stVelocity.y += s.m_stVelocityCorrection.y;
            const f32 r = m_ppMembers[i]->m_fInnerRadius;
            const V stEnd = Add(s.m_stPosition, s.m_stVelocity);
            // The box covers the whole path of the inner disc: from x 0 with velocity 3 and radius
            // 0.5 it runs from -0.5 to 3.5. It has to be built after the corrections are added.
            s.m_afBoxMin[0] = std::fmin(s.m_stPosition.x, stEnd.x) - r;
            s.m_afBoxMin[1] = std::fmin(s.m_stPosition.y, stEnd.y) - r;
            s.m_afBoxMax[0] = std::fmax(s.m_stPosition.x, stEnd.x) + r;
            s.m_afBoxMax[1] = std::fmax(s.m_stPosition.y, stEnd.y) + r;
            s.m_stPositionCorrection = s.m_stVelocityCorrection = V{0.0f, 0.0f, 0.0f};
            // Times are fractions of the remaining movement, and 1 means nothing was hit.
            // SolveAreaIteration zeroes the states, and a 0 left here would read as a hit at the
            // very start.
            s.m_fWallTime = s.m_fDiscTime = 1.0f;
            // -1 because 0 is a valid member index.
            s.m_lPartner = -1;
        }
    }

    void MotionWalls(u32 i)
    {
        COL_st_Disc* pDisc = m_ppMembers[i];
        COL_st_DiscStepState& s = m_pStates[i];
        const V stEnd = Add(s.m_stPosition, s.m_stVelocity);
        ForEachWallSegment(m_pArea, pDisc, false,
                           [&](const COL_st_DiscWall& stWall, const V& a, const V& b, u32 ulSeg, const V& stOffset) {
                               // Sweeps the inner radius, whereas RelaxWalls works with the outer
                               // one: a disc may press into a wall softly, but its core is
                               // stopped.
                               const f32 t = COL_fn_fSweepCircleSegment(&s.m_stPosition, &stEnd, pDisc->m_fInnerRadius,
                                                                        &a, &b, false, nullptr);
                               if (!(t < 1.0f))
                                   return;
                               // The normal is taken where the disc is at the time of the hit, not
                               // where it starts.
                               const V stAt = Add(s.m_stPosition, Scale2(s.m_stVelocity, t));
                               f32 d2;
                               COL_st_DiscWallHit st = MakeHit(stWall, a, b, ulSeg, stOffset, stAt, &d2);
                               st.m_fValue = t;
                               ENG_fn_pArrayPush(&s.m_stWallHits, sizeof(st), &st);
                               // A hit with a negative time stays in the list, so Advance can
                               // report it, but it does not stop the disc. Among the others the
                               // earliest sets the time and the normal used for sliding.
                               if (t >= 0.0f && t < s.m_fWallTime) {
                                   s.m_fWallTime = t;
                                   s.m_stWallNormal = V{st.m_afNormal[0], st.m_afNormal[1], 0.0f};
                               }
                           });
    }

    static bool BoxesApart(const COL_st_DiscStepState& a, const COL_st_DiscStepState& b)
    {
        // One axis with a gap is enough. Boxes that share an edge are not apart.
        return a.m_afBoxMax[0] < b.m_afBoxMin[0] || b.m_afBoxMax[0] < a.m_afBoxMin[0] ||
               a.m_afBoxMax[1] < b.m_afBoxMin[1] || b.m_afBoxMax[1] < a.m_afBoxMin[1];
    }

    void MotionPair(u32 i, u32 j)
    {
        COL_st_DiscStepState& si = m_pStates[i];
        COL_st_DiscStepState& sj = m_pStates[j];
        if (!BoxesApart(si, sj))
            return;
        COL_st_Disc* pI = m_ppMembers[i];
        COL_st_Disc* pJ = m_ppMembers[j];
        const COL_tdpfn_vDiscResponse pfn = COL_fn_stPairResponse(m_pWorld, pI->m_lGroup, pJ->m_lGroup).m_pfnResponse;
        if (pfn == &Ignore)
            return;
        const V& pi = si.m_stPosition;
        const V& pj = sj.m_stPosition;
        f32 t = COL_fn_fSweepCircleCircle(&pi, &si.m_stVelocity, &pj, &sj.m_stVelocity, pI->m_fOuterRadius,
                                          pJ->m_fOuterRadius);
        if (t < 0.0f || !(t < 1.0f))
            return;
        const f32 tInner = COL_fn_fSweepCircleCircle(&pi, &si.m_stVelocity, &pj, &sj.m_stVelocity,
                                                     pI->m_fInnerRadius, pJ->m_fInnerRadius);
        if (tInner >= 0.0f && tInner < 1.0f) {
            t = tInner;
        } else {
            const V dp = Sub(pi, pj);
            const V dv = Sub(sj.m_stVelocity, si.m_stVelocity);
            const f32 fReach = pI->m_fOuterRadius + pJ->m_fOuterRadius;
            const f32 fV2 = Dot2(dv, dv);
            if (fV2 <= 0.0f)
                return;
            const f32 fAlong = Dot2(dp, dv);
            t = Dot2(dp, dp) - fReach * fReach - fAlong * fAlong / fV2;
            if (!(t >= 0.0f && t < 1.0f))
                return;
        }
        // A pair counts only if it is earlier than what both discs have met so far. If 0 meets 1
        // at 0.6 and then 2 at 0.3, disc 0 changes partner, while disc 1 keeps its time of 0.6 and
        // its partner 0.
        if (!(t < si.m_fDiscTime && t < sj.m_fDiscTime))
            return;
        f32 fDistance;
        // The normal is taken between the centres at the time of contact.
        const V n = Direction(Add(pi, Scale2(si.m_stVelocity, t)), Add(pj, Scale2(sj.m_stVelocity, t)), &fDistance);
        if (pfn == &ShareProjected) {
            Project(&si.m_stVelocity, n);
            Project(&sj.m_stVelocity, n);
        }
        const COL_st_DiscHit stHitI{static_cast<s32>(j), t}, stHitJ{static_cast<s32>(i), t};
        ENG_fn_pArrayPush(&si.m_stDiscHits, sizeof(COL_st_DiscHit), &stHitI);
        ENG_fn_pArrayPush(&sj.m_stDiscHits, sizeof(COL_st_DiscHit), &stHitJ);
        // Both routines of "ignore" were left above; every other pair stops
        // the discs at this time.
        si.m_fDiscTime = sj.m_fDiscTime = t;
        si.m_lPartner = static_cast<s32>(j);
        sj.m_lPartner = static_cast<s32>(i);
    }

    // Moves one disc up to its earliest hit and leaves the unused movement in its velocity, for
    // the response and the next iteration. Velocity here is the displacement still to be made in
    // the step, which is why it is added to positions without a time factor.
    void Advance(u32 i, ENG_st_Array* pKept)
    {
        COL_st_Disc* pDisc = m_ppMembers[i];
        COL_st_DiscStepState& s = m_pStates[i];
        const f32 t = std::fmin(s.m_fWallTime, s.m_fDiscTime);
        if (t < 1.0f) {
            const V stWanted = s.m_stVelocity;
            if (t > kMinAdvance)
                s.m_stPosition = Add(s.m_stPosition, Scale2(s.m_stVelocity, t));
            // With velocity (4, 0) and a hit at 0.25 the disc has moved by 1 and (3, 0) is left.
            s.m_stVelocity = V{s.m_stVelocity.x * (1.0f - t), s.m_stVelocity.y * (1.0f - t),
                               s.m_stVelocity.z * (1.0f - t)};
            // On equal times the wall wins, and the pair is then not kept for a response by this
            // disc.
            if (s.m_fWallTime <= s.m_fDiscTime) {
                const V stTangent{-s.m_stWallNormal.y, s.m_stWallNormal.x, 0.0f};
                Project(&s.m_stVelocity, stTangent);
                // Nothing remains along the wall when the disc ran straight into it, so the rest
                // of the velocity is dropped.
                if (Dot2(s.m_stVelocity, stWanted) <= 0.0f)
                    s.m_stVelocity = V{0.0f, 0.0f, 0.0f};
            } else if (static_cast<s32>(i) < s.m_lPartner) {
                // Only the member with the lower index stores the pair; otherwise both discs
                // would, and the response would run twice.
                const u32 aulPair[2] = {i, static_cast<u32>(s.m_lPartner)};
                ENG_fn_pArrayPush(pKept, sizeof(aulPair), aulPair);
                COL_st_Disc* pPartner = m_ppMembers[s.m_lPartner];
                RecordPairContact(m_pWorld, pDisc, WorldOf(s.m_stPosition), pPartner,
                                  WorldOf(m_pStates[s.m_lPartner].m_stPosition));
            }
        } else {
            s.m_stPosition = Add(s.m_stPosition, Scale2(s.m_stVelocity, 1.0f));
            // The path was free, so the movement is used up and the next iteration starts with
            // none left.
            s.m_stVelocity = V{0.0f, 0.0f, 0.0f};
        }
        const f32 tl = std::fmin(t, 1.0f);
        const V stEnd = Add(s.m_stPosition, s.m_stVelocity);
        const auto* pWallHits = ENG_fn_pArrayData<const COL_st_DiscWallHit>(&s.m_stWallHits);
        // Hits later than the stop were not reached: with walls at 0.3 and 0.7 and a stop at 0.3,
        // only the first is reported.
        for (u32 k = 0; k < s.m_stWallHits.m_ulCount; ++k)
            if (pWallHits[k].m_fValue <= tl)
                ReportWallContact(m_pWorld, pDisc, WorldOf(s.m_stPosition), pWallHits[k],
                                  CrossesWall(pWallHits[k], s.m_stPosition, stEnd));
        const auto* pDiscHits = ENG_fn_pArrayData<const COL_st_DiscHit>(&s.m_stDiscHits);
        for (u32 k = 0; k < s.m_stDiscHits.m_ulCount; ++k)
            if (pDiscHits[k].m_fTime <= tl)
                RecordPairContact(m_pWorld, pDisc, WorldOf(s.m_stPosition), m_ppMembers[pDiscHits[k].m_lOther],
                                  WorldOf(m_pStates[pDiscHits[k].m_lOther].m_stPosition));
        // Both arrays must be freed here. The next iteration clears the states with memset, which
        // would lose their memory.
        ENG_fn_vArrayFree(&s.m_stWallHits);
        ENG_fn_vArrayFree(&s.m_stDiscHits);
    }

    void Motion()
    {
        // The sweeps are finished before any disc moves, so hit times refer to common starting
        // positions. Responses run last, when both discs of a pair have advanced and their
        // velocities hold just the remainder.
        for (u32 i = 0; i < m_ulCount; ++i)
            MotionWalls(i);
        for (u32 i = 0; i < m_ulCount; ++i)
            for (u32 j = i + 1; j < m_ulCount; ++j)
                MotionPair(i, j);
        ENG_st_Array stKept{};
        for (u32 i = 0; i < m_ulCount; ++i)
            Advance(i, &stKept);
        // An element is two numbers, so m_ulCount counts pairs: pair 1 sits at positions 2 and 3.
        const auto* pKept = ENG_fn_pArrayData<const u32>(&stKept);
        for (u32 k = 0; k < stKept.m_ulCount; ++k) {
            const u32 i = pKept[2 * k], j = pKept[2 * k + 1];
            COL_st_Disc* pI = m_ppMembers[i];
            COL_st_Disc* pJ = m_ppMembers[j];
            const COL_st_DiscPairEntry st = COL_fn_stPairResponse(m_pWorld, pI->m_lGroup, pJ->m_lGroup);
            st.m_pfnResponse(pI, &m_pStates[i], pJ, &m_pStates[j], &m_plScratch[PairIndex(i, j)], st.m_ulContext);
        }
        ENG_fn_vArrayFree(&stKept);
    }

    void WriteBack()
    {
        for (u32 i = 0; i < m_ulCount; ++i) {
            COL_st_Disc* pDisc = m_ppMembers[i];
            const COL_st_DiscStepState& s = m_pStates[i];
            pDisc->m_ucFlags |= COL_C_ucDiscMoved;
            // How far the solver kept the disc from where its velocity would have taken it: from 0
            // with velocity 4, ending at 1, the correction is 3. It must be worked out before the
            // position is overwritten, and each iteration replaces the last value.
            pDisc->m_afCorrection[0] = pDisc->m_stPosition.x + pDisc->m_stVelocity.x - s.m_stPosition.x;
            pDisc->m_afCorrection[1] = pDisc->m_stPosition.y + pDisc->m_stVelocity.y - s.m_stPosition.y;
            pDisc->m_stPosition.x = s.m_stPosition.x;
            pDisc->m_stPosition.y = s.m_stPosition.y;
            // Height skips the solver and takes the whole z velocity at once. The next line clears
            // that z, so further iterations do not add it again.
            pDisc->m_stPosition.z += pDisc->m_stVelocity.z;
            pDisc->m_stVelocity = V{s.m_stVelocity.x, s.m_stVelocity.y, 0.0f};
        }
    }
};

void SolveAreaIteration(COL_st_DiscWorld* pWorld, COL_st_DiscArea* pArea, bool bWithLinks)
{
    const u32 n = pArea->m_stMembers.m_ulCount;
    if (!n)
        return;
    // The work space lives in the world and only grows, so that large areas
    // neither overflow a stack nor allocate every iteration.
    const u32 ulPairs = n * (n + 1) / 2;
    // Without memory the area is left untouched for this iteration.
    if (pWorld->m_stStepStates.m_ulCapacity < n &&
        !ENG_fn_bArrayResize(&pWorld->m_stStepStates, sizeof(COL_st_DiscStepState), n))
        return;
    if (pWorld->m_stScratch.m_ulCapacity < ulPairs && !ENG_fn_bArrayResize(&pWorld->m_stScratch, sizeof(s32), ulPairs))
        return;
    auto* pStates = ENG_fn_pArrayData<COL_st_DiscStepState>(&pWorld->m_stStepStates);
    auto* plScratch = ENG_fn_pArrayData<s32>(&pWorld->m_stScratch);
    // Also leaves the hit arrays of each state empty, which the pushes in RelaxWalls and
    // MotionWalls start from.
    std::memset(static_cast<void*>(pStates), 0, sizeof(COL_st_DiscStepState) * n);
    std::memset(plScratch, 0, sizeof(s32) * ulPairs);
    auto** ppMembers = ENG_fn_pArrayData<COL_st_Disc*>(&pArea->m_stMembers);
    for (u32 i = 0; i < n; ++i) {
        pStates[i].m_stPosition = ppMembers[i]->m_stPosition;
        pStates[i].m_stVelocity = ppMembers[i]->m_stVelocity;
    }
    Iteration it{pWorld, pArea, ppMembers, pStates, plScratch, n, bWithLinks};
    it.Relax();
    it.Motion();
    it.WriteBack();
}

// Starts a fresh recording: no contacts, new dense indices and a pair table without entries.
void ResetContacts(COL_st_DiscWorld* pWorld)
{
    pWorld->m_stContacts.m_ulCount = 0;
    if (pWorld->m_stContacts.m_ulCapacity > COL_C_ulContactCapacityKept)
        ENG_fn_bArrayResize(&pWorld->m_stContacts, sizeof(COL_st_DiscContact), COL_C_ulContactCapacityKept);
    // Must come before the table is sized, so that indices run from 0 to m_ulLive - 1 without gaps
    // and fit into it.
    COL_fn_vRenumberDiscs();
    const COL_st_DiscPool* pPool = COL_fn_pstGetDiscPool();
    const u32 n = pPool ? pPool->m_ulLive : 0;
    const u32 ulPairs = n * (n + 1) / 2;
    if (!ENG_fn_bArrayResize(&pWorld->m_stPairRecords, sizeof(s32), ulPairs)) {
        // A count of 0 makes RecordPairContact turn down every pair, so recording pauses while
        // solving goes on.
        pWorld->m_stPairRecords.m_ulCount = 0;
        return;
    }
    pWorld->m_stPairRecords.m_ulCount = ulPairs;
    // Bytes of 0xFF make each s32 -1, the mark for no contact yet.
    std::memset(pWorld->m_stPairRecords.m_pData, 0xFF, sizeof(s32) * ulPairs);
}

template <class F>
void ForEachDisc(F f)
{
    const COL_st_DiscPool* pPool = COL_fn_pstGetDiscPool();
    if (!pPool)
        return;
    // Goes by slots, so discs in no area are visited too, and freed slots are passed over.
    auto** pp = ENG_fn_pArrayData<COL_st_Disc*>(&pPool->m_stSlots);
    for (u32 i = 0; i < pPool->m_stSlots.m_ulCount; ++i)
        if (pp[i])
            f(pp[i]);
}

void StartMotion(COL_st_Disc* pDisc)
{
    pDisc->m_ucFlags &= static_cast<u8>(~COL_C_ucDiscMoved);
    // Runs once for a step, not for an iteration, so m_stPrevious holds the position before the
    // whole step.
    pDisc->m_stPrevious = pDisc->m_stPosition;
}

f32 FrameTime()
{
    return ENG_fn_pdGetClock()->m_fGameFrameTime;
}

}  // namespace

COL_st_DiscWorld* COL_fn_pstInitDiscWorld()
{
    auto* p = new (std::nothrow) COL_st_DiscWorld{};
    if (!p)
        return nullptr;
    std::memcpy(p->m_apfnResponses, kResponses, sizeof(kResponses));
    // Pairs start without a routine of their own, so discs stop each other until a response is
    // set.
    p->m_pfnDefault = kResponses[COL_eDiscResponse_Stop];
    return p;
}

void COL_fn_vFreeDiscWorld(COL_st_DiscWorld* pWorld)
{
    if (!pWorld)
        return;
    ENG_fn_vArrayFree(&pWorld->m_stContacts);
    ENG_fn_vArrayFree(&pWorld->m_stPairRecords);
    ENG_fn_vArrayFree(&pWorld->m_stStepStates);
    ENG_fn_vArrayFree(&pWorld->m_stScratch);
    delete pWorld;
}

void COL_fn_vClearPairResponses(COL_st_DiscWorld* pWorld)
{
    // An empty entry has no routine, which makes COL_fn_stPairResponse fall back to the default.
    for (COL_st_DiscPairEntry& st : pWorld->m_astPairs)
        st = COL_st_DiscPairEntry{};
}

s32 COL_fn_lSetPairResponse(s32 lGroupA, s32 lGroupB, s32 lResponse)
{
    COL_st_DiscWorld* pWorld = COL_fn_pstGetDiscWorld();
    constexpr s32 kGroups = static_cast<s32>(COL_C_ulDiscGroups);
    // The response indexes a table of seven routines: anything else is
    // refused and the entry stays as it was.
    if (!pWorld || lGroupA < 0 || lGroupB < 0 || lGroupA >= kGroups || lGroupB >= kGroups || lResponse < 0 ||
        lResponse >= static_cast<s32>(COL_C_ulDiscResponses))
        return -1;
    // The order of the groups does not matter: 2 with 5 and 5 with 2 both set entry 5 * 6 / 2 + 2
    // = 17, which is also the value returned.
    const u32 ulIndex = PairIndex(static_cast<u32>(lGroupA), static_cast<u32>(lGroupB));
    pWorld->m_astPairs[ulIndex] = COL_st_DiscPairEntry{pWorld->m_apfnResponses[lResponse], 0};
    return static_cast<s32>(ulIndex);
}

bool COL_fn_bSetDefaultResponse(s32 lResponse)
{
    COL_st_DiscWorld* pWorld = COL_fn_pstGetDiscWorld();
    if (!pWorld || lResponse < 0 || lResponse >= static_cast<s32>(COL_C_ulDiscResponses))
        return false;
    // Takes effect for pairs without an entry of their own and for groups out of range; entries
    // already set keep their routine.
    pWorld->m_pfnDefault = pWorld->m_apfnResponses[lResponse];
    pWorld->m_ulDefaultContext = 0;
    return true;
}

COL_st_DiscPairEntry COL_fn_stPairResponse(const COL_st_DiscWorld* pWorld, s32 lGroupA, s32 lGroupB)
{
    constexpr s32 kGroups = static_cast<s32>(COL_C_ulDiscGroups);
    // A group out of range, such as -1, is allowed and gets the default response.
    if (lGroupA >= 0 && lGroupB >= 0 && lGroupA < kGroups && lGroupB < kGroups) {
        const COL_st_DiscPairEntry& st = pWorld->m_astPairs[PairIndex(static_cast<u32>(lGroupA), static_cast<u32>(lGroupB))];
        if (st.m_pfnResponse)
            return st;
    }
    return COL_st_DiscPairEntry{pWorld->m_pfnDefault, pWorld->m_ulDefaultContext};
}

void COL_fn_vStepDiscAreas(s32 lIterations, bool bWithLinks)
{
    COL_st_DiscWorld* pWorld = COL_fn_pstGetDiscWorld();
    if (!pWorld)
        return;
    // Read once, so the iterations share one value. It is not divided among them: each may push
    // softly for the full frame time.
    pWorld->m_fStepTime = FrameTime();
    // Has to happen before the first iteration, because contacts are added while the areas are
    // solved.
    if (Recording(pWorld))
        ResetContacts(pWorld);
    ForEachDisc(&StartMotion);
    ENG_st_Array* pLinks = COL_fn_pstGetLinkArray();
    auto** ppLinks = pLinks ? ENG_fn_pArrayData<COL_st_AreaLink*>(pLinks) : nullptr;
    const u32 ulLinks = pLinks ? pLinks->m_ulCount : 0;
    // The near lists are gathered once and serve all iterations of the step.
    if (bWithLinks)
        for (u32 l = 0; l < ulLinks; ++l)
            COL_fn_vGatherLinkDiscs(ppLinks[l]);
    const COL_st_DiscPool* pAreas = COL_fn_pstGetAreaPool();
    // Every enabled area gets one iteration before any gets its second, so linked areas see each
    // other's progress in between.
    for (s32 k = 0; k < lIterations && pAreas; ++k)
        for (u32 a = 0; a < pAreas->m_stSlots.m_ulCount; ++a) {
            COL_st_DiscArea* pArea = ENG_fn_pArrayData<COL_st_DiscArea*>(&pAreas->m_stSlots)[a];
            if (pArea && pArea->m_ucEnabled)
                SolveAreaIteration(pWorld, pArea, bWithLinks);
        }
    if (bWithLinks)
        for (u32 l = 0; l < ulLinks; ++l)
            COL_fn_vTransferLinkDiscs(ppLinks[l]);
}

void COL_fn_vStepDiscArea(COL_st_DiscArea* pArea, s32 lIterations, bool bWithLinks)
{
    COL_st_DiscWorld* pWorld = COL_fn_pstGetDiscWorld();
    // A disabled area is left as it is, its moved flags included.
    if (!pWorld || !pArea || !pArea->m_ucEnabled)
        return;
    pWorld->m_fStepTime = FrameTime();
    auto** ppMembers = ENG_fn_pArrayData<COL_st_Disc*>(&pArea->m_stMembers);
    // Contacts are not reset for a single area: new ones join those since the last reset, and a
    // pair already recorded is not recorded again.
    for (u32 i = 0; i < pArea->m_stMembers.m_ulCount; ++i)
        StartMotion(ppMembers[i]);
    // A transfer changes the area's link list only through other areas'
    // members leaving; the list itself stays.
    auto** ppLinks = ENG_fn_pArrayData<COL_st_AreaLink*>(&pArea->m_stLinks);
    if (bWithLinks)
        for (u32 l = 0; l < pArea->m_stLinks.m_ulCount; ++l)
            COL_fn_vGatherLinkDiscs(ppLinks[l]);
    for (s32 k = 0; k < lIterations; ++k)
        SolveAreaIteration(pWorld, pArea, bWithLinks);
    if (bWithLinks)
        for (u32 l = 0; l < pArea->m_stLinks.m_ulCount; ++l)
            COL_fn_vTransferLinkDiscs(ppLinks[l]);
}

u32 COL_fn_ulCountDiscContacts(const COL_st_Disc* pDisc)
{
    // Without an output buffer the copy routine counts everything and takes no notice of the
    // maximum.
    return COL_fn_ulCopyDiscContacts(pDisc, nullptr, 0);
}

u32 COL_fn_ulCopyDiscContacts(const COL_st_Disc* pDisc, COL_st_DiscContact* pOut, u32 ulMax)
{
    const COL_st_DiscWorld* pWorld = COL_fn_pstGetDiscWorld();
    const COL_st_DiscPool* pPool = COL_fn_pstGetDiscPool();
    if (!pWorld || !pPool || !pDisc || pDisc->m_lDenseIndex < 0)
        return 0;
    const auto* plRecords = ENG_fn_pArrayData<const s32>(&pWorld->m_stPairRecords);
    const auto* pContacts = ENG_fn_pArrayData<const COL_st_DiscContact>(&pWorld->m_stContacts);
    u32 ulFound = 0;
    // Goes through the disc's pairs by the other's dense index, so contacts come out in that
    // order. A linear search of the contact list is not needed.
    for (u32 k = 0; k < pPool->m_ulLive; ++k) {
        const u32 ulPair = PairIndex(static_cast<u32>(pDisc->m_lDenseIndex), k);
        // Discs made since the last reset can raise the live count beyond what the table was sized
        // for.
        if (ulPair >= pWorld->m_stPairRecords.m_ulCount)
            continue;
        const s32 lRecord = plRecords[ulPair];
        if (lRecord < 0 || static_cast<u32>(lRecord) >= pWorld->m_stContacts.m_ulCount)
            continue;
        if (pOut && ulFound < ulMax)
            pOut[ulFound] = pContacts[lRecord];
        ++ulFound;
    }
    // With 5 contacts and room for 3, three are copied and 3 is returned; with no buffer the
    // result is 5.
    return pOut ? (ulFound < ulMax ? ulFound : ulMax) : ulFound;
}
