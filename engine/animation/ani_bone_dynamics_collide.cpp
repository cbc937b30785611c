// Bone dynamics against the object's own collision volumes: a particle (or
// the bone segment that ends in it) that enters a volume during the step is
// put back at the last place found outside, to a sixteenth of the motion.
#include "engine/animation/ani_bone_dynamics.h"
#include "engine/animation/ani_bone_dynamics_steps.h"
#include "engine/foundation/geo_overlap.h"
#include "engine/foundation/geo_vecops.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_object.h"

#include <algorithm>
#include <cmath>

using namespace GEO_Detail;
using namespace ANI_Dynamics;

namespace {

// The entry search quarters the motion and halves the chosen quarter twice, so its fractions are
// multiples of this step.
constexpr f32 kSixteenth = 1.0f / 16.0f;

V At(const f32* p) { return V{p[0], p[1], p[2]}; }

// Reads all 19 shape floats: 0 to 2 are the half sizes and 3 to 18 the box matrix row by row, so
// m[3][3] comes from s[18].
GEO_st_BoxFrame OrientedBox(const f32* s)
{
    GEO_st_BoxFrame b;
    b.m_stExtents = At(s);  // half sizes
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            b.m_stMatrix.m[r][c] = s[3 + 4 * r + c];
    return b;
}

// Uses the first seven shape floats: the two ends of the axis, then the radius.
GEO_st_Capsule Capsule(const f32* s)
{
    GEO_st_Capsule c;
    c.m_stP0 = At(s);
    c.m_stP1 = At(s + 3);
    c.m_fRadius = s[6];
    return c;
}

V Lerp(const V& a, const V& b, f32 t) { return Add(a, Mul(Sub(b, a), t)); }

V Point(const MTH_st_Matrix& m, const V& p)
{
    V r;
    MTH_fn_vTransformPoint(&m, &p, &r);
    return r;
}

// The entry search with both bracket ends: the last sample outside and the
// first inside, as fractions from a.
bool EntrySearch(u8 t, const f32* s, const V& a, const V& b, f32* pfOutside, f32* pfInside)
{
    const bool bA = ANI_fn_lPointInShape(t, s, &a) != 0;
    const bool bB = ANI_fn_lPointInShape(t, s, &b) != 0;
    if (bA && bB)
        return false;
    // Always search from the end that is outside.
    const V& from = bA ? b : a;
    const V& to = bA ? a : b;
    // Fractions here run from the outside end, whichever end of the motion that is.
    auto inside = [&](f32 f) {
        const V p = Lerp(from, to, f);
        return ANI_fn_lPointInShape(t, s, &p) != 0;
    };
    // With both ends outside, only these three samples can reveal a crossing. The earliest one
    // inside wins, so a motion that enters twice reports its first entry.
    const bool b50 = inside(0.5f), b25 = inside(0.25f), b75 = inside(0.75f);
    f32 hi;
    if (b25)
        hi = 0.25f;
    else if (b50)
        hi = 0.5f;
    else if (b75)
        hi = 0.75f;
    else if (bA || bB)
        hi = 1.0f;  // only the inside end itself
    else
        return false;
    // The sample a quarter earlier is known to be outside, because hi is the first one found
    // inside.
    f32 lo = hi - 0.25f;
    // Two halvings keep lo outside and hi inside. Entering at 0.6 gives the bracket 0.5 to 0.75,
    // then 0.5 to 0.625, then 0.5625 to 0.625. If a was the inside end, the same bracket is
    // counted back as 0.4375 outside and 0.375 inside.
    for (u32 h = 0; h < 2; ++h) {
        const f32 mid = 0.5f * (lo + hi);
        (inside(mid) ? hi : lo) = mid;
    }
    *pfOutside = bA ? 1.0f - lo : lo;
    *pfInside = bA ? 1.0f - hi : hi;
    return true;
}

// One volume of the step: its type, shape floats, transforms now and in the
// previous step, and their inverses.
struct Volume {
    u8 m_ucType;
    const f32* m_pfShape;
    // Points into the step's Scratch, so a Volume must not outlive it.
    const MTH_st_Matrix* m_pstNow;
    MTH_st_Matrix m_stInvNow;
    MTH_st_Matrix m_stInvPrev;
};

}  // namespace

// ------------------------------------------------------------------ shapes

s32 ANI_fn_lPointInShape(u8 ucType, const f32* s, const MTH_st_Vector3* p)
{
    switch (ucType) {
    case COL_C_ucZoneSphere: {
        const V d = Sub(*p, At(s));
        // Comparing squares needs no root, and a point exactly on the surface counts as inside.
        return Dot(d, d) <= s[3] * s[3];
    }
    case COL_C_ucZoneBoxMinMax: {
        const GEO_st_Box box{At(s), At(s + 3)};
        // The result is nonzero inside and also tells ANI_fn_vShapeNormal which face to take the
        // normal of.
        return GEO_fn_lPointInBoxFace(&box, p) != 0;
    }
    case COL_C_ucZoneOrientedBox: {
        const GEO_st_BoxFrame box = OrientedBox(s);
        return GEO_fn_lPointInBoxFrameFace(p, &box) != 0;
    }
    case COL_C_ucZoneCapsule: {
        const GEO_st_Capsule c = Capsule(s);
        return GEO_fn_lPointInCapsule(&c, p) != 0;
    }
    default:
        return 0;
    }
}

void ANI_fn_vShapeNormal(u8 ucType, const f32* s, const MTH_st_Vector3* p, MTH_st_Vector3* pstOut)
{
    *pstOut = V{0, 0, 0};
    switch (ucType) {
    case COL_C_ucZoneSphere: {
        V d = Sub(*p, At(s));
        const f32 len = std::sqrt(Dot(d, d));
        // Near the centre there is no usable direction and the division would blow up, so the zero
        // normal set above stays.
        if (len > 1e-6f)
            *pstOut = Mul(d, 1.0f / len);
        break;
    }
    case COL_C_ucZoneBoxMinMax: {
        const GEO_st_Box box{At(s), At(s + 3)};
        GEO_fn_vBoxFaceNormal(pstOut, GEO_fn_lPointInBoxFace(&box, p));
        break;
    }
    case COL_C_ucZoneOrientedBox: {
        const GEO_st_BoxFrame box = OrientedBox(s);
        GEO_fn_vBoxFrameFaceNormal(pstOut, &box, GEO_fn_lPointInBoxFrameFace(p, &box));
        break;
    }
    case COL_C_ucZoneCapsule: {
        const GEO_st_Capsule c = Capsule(s);
        GEO_fn_vCapsuleNormal(&c, p, GEO_fn_lPointInCapsule(&c, p), pstOut);
        break;
    }
    default:
        break;
    }
}

s32 ANI_fn_lFindShapeEntry(u8 ucType, const f32* pfShape, const MTH_st_Vector3* a, const MTH_st_Vector3* b,
                           f32* pfFraction, bool bNonZero)
{
    f32 fOut, fIn;
    if (!EntrySearch(ucType, pfShape, *a, *b, &fOut, &fIn)) {
        *pfFraction = 1.0f;
        return 0;
    }
    // A fraction of zero comes only from a motion that starts outside; one that starts inside
    // yields at least 1/16.
    if (bNonZero && fOut < 1e-9f)
        fOut = kSixteenth;
    *pfFraction = fOut;
    return 1;
}

s32 ANI_fn_lSweepSegmentShape(u8 t, const f32* s, const MTH_st_Vector3* pstParent, const MTH_st_Vector3* a,
                              const MTH_st_Vector3* b, f32* pfTime, MTH_st_Vector3* pstContact)
{
    // The parent stays at one place for the whole sweep; only the particle's end of the bone
    // moves.
    const V& u = *pstParent;
    // Whether the segment parent → particle touches the volume at time v,
    // with the first inside place along it.
    auto touch = [&](f32 v, f32* pfAlong) {
        const V p = Lerp(*a, *b, v);
        f32 fOut;
        // A parent inside the volume touches at every time, including 0, so the check below
        // reports no hit for such a bone.
        if (ANI_fn_lPointInShape(t, s, &u)) {
            *pfAlong = 0.0f;
            return true;
        }
        if (EntrySearch(t, s, u, p, &fOut, pfAlong))
            return true;
        *pfAlong = 1.0f;
        return ANI_fn_lPointInShape(t, s, &p) != 0;
    };
    f32 fAlong;
    // Touching already at the start: the bone lay in the volume before this
    // step moved it, so there is no earlier place to put it back to.
    if (touch(0.0f, &fAlong))
        return 0;
    // 2 lies beyond every real fraction: any hit of the path search beats it, and a value still
    // above 1 at the end means nothing touched.
    f32 lo = 2.0f, hi = 2.0f;
    for (u32 k = 1; k <= 4; ++k)
        if (touch(0.25f * k, &fAlong)) {
            hi = 0.25f * k;
            lo = hi - 0.25f;
            // Same narrowing as in EntrySearch: contact from 0.4 on gives 0.25 to 0.5, then 0.375
            // to 0.5, then 0.375 to 0.4375.
            for (u32 h = 0; h < 2; ++h) {
                const f32 mid = 0.5f * (lo + hi);
                (touch(mid, &fAlong) ? hi : lo) = mid;
            }
            break;
        }
    // A particle crossing a thin part of the volume between two samples of
    // the sweep is still found by the search of its own path.
    f32 fOut, fIn;
    if (EntrySearch(t, s, *a, *b, &fOut, &fIn) && fOut < lo) {
        lo = fOut;
        hi = fIn;
    }
    if (lo > 1.0f)
        return 0;
    // The last halving may have tested a time without contact, and the path search never sets
    // fAlong, so the place along the bone is taken again at the touching time.
    touch(hi, &fAlong);
    *pfTime = lo;
    *pstContact = Lerp(u, Lerp(*a, *b, hi), fAlong);
    return 1;
}

void ANI_fn_vKeepDistanceAlong(const MTH_st_Vector3* pstParent, MTH_st_Vector3* pstParticle, const MTH_st_Vector3* n,
                               f32 fRest)
{
    const V m = Sub(*pstParticle, *pstParent);
    // The part of the bone across the normal, which must be a unit vector or zero. With a zero
    // normal this is the whole bone, and the particle then moves straight along it to the rest
    // length.
    const V tg = Sub(m, Mul(*n, Dot(*n, m)));
    const f32 tt = Dot(tg, tg);
    // A bone parallel to the normal has no direction to slide in.
    if (tt <= 1e-12f)
        return;
    const f32 mt = Dot(m, tg);
    // Solves |m + h * tg| = fRest for h. With m = (1.5, 4, 0), n along y and a rest length of 5,
    // tt and mt are 2.25, disc is 20.25 and h is 1, which moves the particle to (3, 4, 0) from the
    // parent, at length 5.
    const f32 disc = mt * mt - tt * (Dot(m, m) - fRest * fRest);
    // Negative when the particle's height along n exceeds the rest length: no slide in the plane
    // can then reach it, and the particle stays put.
    if (disc <= 0.0f)
        return;
    const f32 h = (-mt + std::sqrt(disc)) / tt;
    *pstParticle = Add(*pstParticle, Mul(tg, h));
}

// ------------------------------------------------------------------ step

void ANI_fn_vGatherDynamicsShapes(ANI_st_DynamicsFrame* F, Scratch* S)
{
    // Cleared before the early returns, so an object without zones also stores an empty mask for
    // the next step.
    S->m_ulGathered = 0;
    const GAO_st_GameObject* o = F->m_pstObject ? F->m_pstObject : F->m_pstState->m_pstObject;
    if (!o || !(o->m_ulIdentityFlags & GAO_C_ulZoneList) || !o->m_pstExtended || !o->m_pstExtended->m_pstZoneList)
        return;
    const COL_st_ZoneList* L = o->m_pstExtended->m_pstZoneList;
    // A slot is a bit in 32-bit masks, so zones past the 32nd are ignored.
    const u32 ulCount = L->m_ppZones ? std::min<u32>(L->m_uwZoneCount, ANI_C_ulDynamicsVolumes) : 0;
    for (u32 i = 0; i < ulCount; ++i) {
        const auto* z = static_cast<const COL_st_Zone*>(L->m_ppZones[i]);
        if (!z || !(F->m_pstDesc->m_ulWordUnion & (1u << i)))
            continue;
        if (z->m_ucShapeType < COL_C_ucZoneSphere || z->m_ucShapeType > COL_C_ucZoneCapsule)
            continue;
        // The slot is the zone's place in the list and is not packed, because the entries'
        // collision masks and the previous step's mask refer to the same bits.
        S->m_ulGathered |= 1u << i;
        S->m_aucType[i] = z->m_ucShapeType;
        S->m_apstVolume[i] = z;
        // A zone on a bone follows that bone's pose matrix; any other is taken in the particles'
        // space as it stands.
        if (z->m_uwFlags & COL_C_uwZoneOnBone)
            S->m_astTransform[i] = PoseMatrix(F, COL_fn_ucZoneBone(z));
        else
            MTH_fn_vSetIdentity(&S->m_astTransform[i]);
    }
}

void ANI_fn_vStoreDynamicsShapes(ANI_st_DynamicsFrame* F, const Scratch* S)
{
    ANI_st_BoneDynamics* st = F->m_pstState;
    // A volume missing for one step loses its bit here, so on its return it waits a step before it
    // collides again.
    st->m_ulPrevVolumeMask = S->m_ulGathered;
    for (u32 i = 0; i < ANI_C_ulDynamicsVolumes; ++i) {
        if (!(S->m_ulGathered & (1u << i))) {
            st->m_apPrevVolume[i] = nullptr;
            continue;
        }
        st->m_apPrevVolume[i] = S->m_apstVolume[i];
        st->m_astPrevVolumeTransform[i] = S->m_astTransform[i];
    }
}

void ANI_fn_vCollideDynamics(ANI_st_DynamicsFrame* F, Scratch* S)
{
    // Gathering comes first and storing last: storing before the collision would overwrite the
    // previous transforms it needs.
    ANI_fn_vGatherDynamicsShapes(F, S);
    ANI_st_BoneDynamics* st = F->m_pstState;
    // A volume is used from the second step in a row that has it: only then
    // does its previous transform mean anything.
    const u32 ulActive = S->m_ulGathered & st->m_ulPrevVolumeMask;
    if (ulActive) {
        // Only the active slots are filled; the loops below reach no others, since each entry's
        // mask is cut down to ulActive.
        Volume vol[ANI_C_ulDynamicsVolumes];
        for (u32 i = 0; i < ANI_C_ulDynamicsVolumes; ++i) {
            if (!(ulActive & (1u << i)))
                continue;
            vol[i].m_ucType = S->m_aucType[i];
            vol[i].m_pfShape = S->m_apstVolume[i]->m_stShape.m_af;
            vol[i].m_pstNow = &S->m_astTransform[i];
            MTH_fn_pInvertOrthoMatrix(&S->m_astTransform[i], &vol[i].m_stInvNow);
            MTH_fn_pInvertOrthoMatrix(&st->m_astPrevVolumeTransform[i], &vol[i].m_stInvPrev);
        }
        const ANI_st_DynamicsDesc* D = F->m_pstDesc;
        const u32 n = st->m_ulCount;
        V* P = st->m_pstPositions;
        const V* Q = st->m_pstPrevious;
        // Parents have earlier entries, so ascending order lets a child use its parent's position
        // after the parent's own collision.
        for (u32 k = FirstSimulated(D); k < n; ++k) {
            const ANI_st_DynamicBone& e = D->m_astRecords[k];
            const u32 ulMask = ANI_fn_ulEntryCollisionMask(e) & ulActive;
            if (!ulMask)
                continue;
            const u8 j = ParentEntry(F, k);
            const bool bSegment = F->m_ucCollisionMode && j != GDRV_C_ucNoBone;
            // A fraction of 1 would leave the particle where it is, so only smaller ones count.
            // Between equal fractions the lower slot wins.
            f32 fBest = 1.0f;
            u32 ulSlot = ANI_C_ulDynamicsVolumes;
            V stA{}, stB{}, stNormalAt{};
            for (u32 i = 0; i < ANI_C_ulDynamicsVolumes; ++i) {
                if (!(ulMask & (1u << i)))
                    continue;
                const Volume& w = vol[i];
                // Each end goes through the volume's inverse of its own step, which leaves the
                // motion relative to the volume. A still particle at x = 5 and a sphere of radius
                // 2 moving from x = 0 to 4 give a path from 5 to 1.
                const V a = Point(w.m_stInvPrev, Q[k]);
                const V b = Point(w.m_stInvNow, P[k]);
                f32 fTime, fIn;
                V contact;
                bool bHit;
                if (bSegment) {
                    const V u = Point(w.m_stInvNow, P[j]);
                    bHit = ANI_fn_lSweepSegmentShape(w.m_ucType, w.m_pfShape, &u, &a, &b, &fTime, &contact) != 0;
                } else {
                    bHit = EntrySearch(w.m_ucType, w.m_pfShape, a, b, &fTime, &fIn);
                    // The inside sample is used because the normal is only defined for a point
                    // within the volume.
                    contact = Lerp(a, b, fIn);
                }
                if (bHit && fTime < fBest) {
                    fBest = fTime;
                    ulSlot = i;
                    stA = a;
                    stB = b;
                    stNormalAt = contact;
                }
            }
            if (ulSlot == ANI_C_ulDynamicsVolumes)
                continue;
            const Volume& w = vol[ulSlot];
            V p = Lerp(stA, stB, fBest);
            // Putting the particle back changes the bone's length; sliding it across the contact
            // normal restores that without moving it along the normal.
            if ((e.m_ucFlags & ANI_C_ucKeepLength) && j != GDRV_C_ucNoBone) {
                const V u = Point(w.m_stInvNow, P[j]);
                V nrm;
                ANI_fn_vShapeNormal(w.m_ucType, w.m_pfShape, &stNormalAt, &nrm);
                ANI_fn_vKeepDistanceAlong(&u, &p, &nrm, e.m_fLength);
            }
            // The current transform carries the particle along with the volume. In the example
            // above the last outside fraction is 0.6875, local x is 2.25, and the particle ends at
            // 6.25, ahead of the sphere.
            P[k] = Point(*w.m_pstNow, p);
        }
    }
    ANI_fn_vStoreDynamicsShapes(F, S);
}
