/*
 * Filters the objects of an input AI array against a cone or sphere and appends those that pass to
 * three parallel output arrays. The four public queries differ just in the arguments they give
 * Query, which tests each object in order of cost: distance first, then the cone, then raycasts.
 * Sees casts one ray and hands its hit list to AI_fn_lRaySeesObject, which asks
 * AI_fn_bRaySeeThrough about each valid hit until one blocks. Add keeps the three outputs in step,
 * so one index names the same object, distance and score in all of them.
 */
#include "engine/ai/functions/ai_cone_query_functions.h"

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_cell_object.h"
#include "engine/ai/ai_tracks.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/physics/phy_component_ops.h"
#include "engine/physics/phy_queries.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_frame_work.h"
#include "trov/core/trov_cell.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

enum class Shape { Cone, Sphere };

struct Arrays {
    AI_st_Array* m_pInput;
    AI_st_Array* m_pObjects;
    AI_st_Array* m_pDistances;
    AI_st_Array* m_pScores;
};

// Test point n of the object: its position, or the position of the body the
// query names (false when there is no such body).
bool TestPoint(GAO_st_GameObject* o, u8 ucBody, MTH_st_Vector3* p)
{
    // 255 stands for the object itself, so an object without a dynamics block can still be tested
    // by its position.
    if (ucBody == 255) {
        const MTH_st_Vector3* q = GAO_fn_pstGetPosition(o);
        if (!q)
            return false;
        *p = *q;
        return true;
    }
    const PHY_st_Component* c = GAO_fn_pstGetDynamicsBlock(o);
    return c && PHY_fn_bGetBodyPosition(c, p, ucBody);
}

// True when a ray from the origin to the point sees the object; *pbNoHits
// tells whether the ray hit nothing at all.
bool Sees(const AI_st_ObjectQuery* q, const MTH_st_Vector3& p, const GAO_st_GameObject* o, bool* pbNoHits)
{
    const MTH_st_Vector3 origin{q->m_afOrigin[0], q->m_afOrigin[1], q->m_afOrigin[2]};
    const bool bSeeThrough = (q->m_ucOptions & AI_C_ucQuerySeeThrough) != 0;
    // A skip cell that names no live object gives null here, and the cast then gets an ignore
    // count of 0.
    GAO_st_GameObject* apIgnore[1] = {AI_fn_pstCellObject(q->m_ulSkip)};
    const s32 lHits = PHY_fn_lRaycast(&origin, &p, WOR_fn_pstGetCurrentWorld(), 0, bSeeThrough ? 1u : 0x201u,
                                      apIgnore, apIgnore[0] ? 1 : 0);
    const PHY_st_HitCollector* c = PHY_fn_pstGetHitCollector();
    const u32 ulListed = c ? c->m_stList.m_ulCount : 0;
    *pbNoHits = lHits <= 0 || ulListed == 0;
    // The result must be above 0: a ray whose hits were all see-through gives -1 and does not
    // count as seeing the object, though it did hit something.
    return !*pbNoHits && AI_fn_lRaySeesObject(c->m_stList.m_pData, ulListed, o, bSeeThrough) > 0;
}

// Tries up to three rays and stops at the first that sees the object. The optional second and
// third points help an object whose first point is hidden, and for them a ray that meets nothing
// is not enough.
bool SeenFromAnyPoint(const AI_st_ObjectQuery* q, GAO_st_GameObject* o, const MTH_st_Vector3& first, bool bCone)
{
    bool bNoHits = false;
    if (Sees(q, first, o, &bNoHits))
        return true;
    // A cone's first ray that met nothing at all counts as seen.
    if (bCone && bNoHits)
        return true;
    const u8 aucBits[2] = {AI_C_ucQuerySecondPoint, AI_C_ucQueryThirdPoint};
    for (u32 k = 0; k < 2; ++k) {
        MTH_st_Vector3 p;
        // Body k + 1 belongs to option bit k, as body 0 was the first point, already tried. A
        // missing body just drops that ray.
        if ((q->m_ucOptions & aucBits[k]) && TestPoint(o, q->m_aucBodies[k + 1], &p) && Sees(q, p, o, &bNoHits))
            return true;
    }
    return false;
}

void Add(const Arrays& a, GAO_st_GameObject* o, f32 fDistance, f32 fScore, bool bBest)
{
    // The arrays hold 32-bit cells, so the floats go in by their bits and not as converted
    // numbers.
    const u32 aulValues[3] = {Trov::PointerToCell(o), std::bit_cast<u32>(fDistance), std::bit_cast<u32>(fScore)};
    AI_st_Array* apArrays[3] = {a.m_pObjects, a.m_pDistances, a.m_pScores};
    // The outputs are not sorted beyond index 0. Distances 5, 4, 3 arriving in that order give
    // [5], then [4, 5], then [3, 5, 4].
    for (u32 k = 0; k < 3; ++k) {
        // The best goes to index 0 and the element there to the end.
        if (bBest)
            AI_fn_vArrayInsertAt(apArrays[k], 0, aulValues[k], 0);
        else
            AI_fn_vArraySetAt(apArrays[k], apArrays[k]->m_lCount, aulValues[k]);
    }
}

void Query(const AI_st_ObjectQuery* q, Shape eShape, bool bSight, bool bScaledRadius)
{
    if (!q)
        return;
    const Arrays a{AI_fn_pGetArray(AI_st_ArrayHandle(q->m_ulInput)), AI_fn_pGetArray(AI_st_ArrayHandle(q->m_ulObjects)),
                   AI_fn_pGetArray(AI_st_ArrayHandle(q->m_ulDistances)),
                   AI_fn_pGetArray(AI_st_ArrayHandle(q->m_ulScores))};
    // All four arrays must exist before any work starts, since Add writes to the three outputs
    // without checking them.
    if (!a.m_pInput || !a.m_pObjects || !a.m_pDistances || !a.m_pScores)
        return;
    const bool bCone = eShape == Shape::Cone;
    const bool bByScore = bCone && !(q->m_ucOptions & AI_C_ucQueryRankByDistance);
    // The starting best is the limit a passing object is already under, so, rounding aside, the
    // first object that passes goes to index 0.
    f32 fBest = bByScore ? q->m_fSlope : q->m_fMaxDistance;
    const s32 lCount = a.m_pInput->m_lCount;
    // Every element of the script's array is looked at: the run's work.
    if (!AI_fn_bChargeItems(u64(std::max(lCount, 0))))
        return;
    for (s32 i = 0; i < lCount; ++i) {
        const u32 ulCell = u32(AI_fn_lArrayGetAt(a.m_pInput, i));
        GAO_st_GameObject* o = AI_fn_pstCellObject(ulCell);
        MTH_st_Vector3 p;
        // The sight queries measure from the first named body, the others from the object's
        // position. That same point is later the target of the first ray.
        if (!o || ulCell == q->m_ulSkip || !TestPoint(o, bSight ? q->m_aucBodies[0] : 255, &p))
            continue;
        const f32 d[3] = {p.x - q->m_afOrigin[0], p.y - q->m_afOrigin[1], p.z - q->m_afOrigin[2]};
        const f32 fDistSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        const f32 fDist = std::sqrt(fDistSq);
        if (fDist >= q->m_fMaxDistance)
            continue;
        // Sphere queries have no angle to rank by, so -1 is stored to keep the scores array as
        // long as the others.
        f32 fScore = -1.0f;
        if (bCone) {
            const f32 fAlong = d[0] * q->m_afDirection[0] + d[1] * q->m_afDirection[1] + d[2] * q->m_afDirection[2];
            // Objects behind the origin or level with it are dropped, which also keeps the later
            // division by fAlong away from zero.
            if (fAlong < 0.000001f)
                continue;
            const MTH_st_Matrix* m = bScaledRadius ? GAO_fn_pstGetMatrix(o) : nullptr;
            const f32 s = m ? MTH_fn_fGetMinScale(m, nullptr) : 1.0f;
            // Pythagoras gives the distance from the cone's axis, which needs a unit direction;
            // the absolute value guards against a slightly negative difference from rounding. For
            // d = (3, 4, 0) along x, 25 - 9 gives 4, and a radius of 1 leaves 3. The result is
            // negative when the axis passes within the radius.
            const f32 fAcross = std::sqrt(std::fabs(fDistSq - fAlong * fAlong)) - q->m_fRadius * s;
            // With fAcross 3 and fAlong 3, a slope of 1 rejects the object and a slope of 1.5
            // accepts it with score 1. The negated form also rejects NaN.
            if (!(fAcross < q->m_fSlope * fAlong))
                continue;
            fScore = fAcross / fAlong;
        }
        // Rays come last because they are the costly part. Without the sight option a sight query
        // casts none, but it has still measured from the named body.
        if (bSight && (q->m_ucOptions & AI_C_ucQuerySight) && !SeenFromAnyPoint(q, o, p, bCone))
            continue;
        const f32 fKey = bByScore ? fScore : fDist;
        const bool bBest = fKey < fBest;
        if (bBest)
            fBest = fKey;
        Add(a, o, fDist, fScore, bBest);
    }
}

}  // namespace

void AI_fn_vRayConeQuery(const AI_st_ObjectQuery* pQuery)
{
    Query(pQuery, Shape::Cone, false, true);
}

void AI_fn_vRayConeSightQuery(const AI_st_ObjectQuery* pQuery)
{
    Query(pQuery, Shape::Cone, true, false);
}

void AI_fn_vRaySphereQuery(const AI_st_ObjectQuery* pQuery)
{
    Query(pQuery, Shape::Sphere, false, false);
}

void AI_fn_vRaySphereSightQuery(const AI_st_ObjectQuery* pQuery)
{
    Query(pQuery, Shape::Sphere, true, false);
}

// The order of the tests is the rule. Word 4 settles the matter for 156 and 157 whatever the
// surface, and kind 96 blocks on the tested object although it lets the ray through on others.
bool AI_fn_bRaySeeThrough(u16 uwWord4, u16 uwWord0, bool bSeeThrough, bool bHitIsTested)
{
    if (uwWord4 == 156)
        return true;
    if (uwWord4 == 157)
        return false;
    if (bHitIsTested && uwWord0 == 96)
        return false;
    // These three kinds block unless the query asked to see through them.
    if (bSeeThrough && (uwWord0 == 109 || uwWord0 == 110 || uwWord0 == 117))
        return true;
    switch (uwWord0) {
    case 96: case 111: case 116: case 118: case 119: case 120: case 125: case 130: case 140:
        return true;
    default:
        return false;
    }
}

s32 AI_fn_lRaySeesObject(const PHY_st_RayHit* pHits, u32 ulCount, const GAO_st_GameObject* pTested, bool bSeeThrough)
{
    const u32 ulTested = Trov::PointerToCell(pTested);
    for (u32 k = 0; pHits && k < ulCount; ++k) {
        const PHY_st_RayHit* h = &pHits[k];
        if (!(h->m_aucBytes[49] & PHY_C_ucHitValid))
            continue;
        const bool bIsTested = PHY_fn_ulHitObject(h) == ulTested;
        // The first blocking hit ends the walk: 1 when it is the tested object, 0 when something
        // else stands in front. A see-through hit on the tested object itself does not count as
        // seeing it.
        if (!AI_fn_bRaySeeThrough(PHY_fn_uwHitCode(h, 4), PHY_fn_uwHitCode(h, 0), bSeeThrough, bIsTested))
            return bIsTested ? 1 : 0;
    }
    return -1;
}
