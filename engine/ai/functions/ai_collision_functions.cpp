/*
 * Answers spatial questions about the world in forms AI code can keep: a cell, a pushed record or
 * a 32-bit iterator. A masked cast first builds its ignore list, then either runs or is refused;
 * its hits stay in the physics hit collector, which the push functions read, so what they push
 * belongs to the latest cast. The overlap walks and the zone query store no position here: it is
 * packed in the iterator, and the caller must hand back the last answer to go on. Ignore lists
 * read from AI arrays and zone pairs tested are charged to the run's item budget, and a refused
 * charge stops the cast or ends the query.
 */
#include "engine/ai/functions/ai_collision_functions.h"

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_cell_object.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_messages.h"
#include "engine/ai/ai_tracks.h"
#include "engine/ai/functions/ai_calling_frame.h"
#include "engine/foundation/geo_overlap.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/physics/phy_controllers.h"
#include "engine/physics/phy_queries.h"
#include "engine/physics/phy_world.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_pose.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_frame_work.h"
#include "trov/core/trov_cell.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Serves both as the mask of the index byte and as the largest index it can hold, 255.
constexpr u32 kIndexBits = 0xFF;
constexpr u32 kKeptHighBits = 0xC0000000;  // bits 30-31 ride along unchanged
// A pair of zones a query tests costs what about this many items of a plain
// walk cost (AI_C_ulWorkNodeItems): its zones are placed in the world and
// compared shape against shape.
constexpr u64 kPairItems = 16;
constexpr u16 kZoneInQueries = 0x20;
constexpr u32 kZoneSlots = 64;  // the 6-bit zone fields name no more
constexpr u8 kActive = GAO_C_ucActive;

GAO_st_GameObject* Current()
{
    return AI_g_pstContext ? AI_g_pstContext->m_pstTargetObject : nullptr;
}

// ---- overlap list

u32 OverlapCount(const GAO_st_GameObject* o)
{
    // The identity flag, the extended part and the list pointer must all be present, otherwise the
    // list counts as empty. Listed and the walks rely on this and dereference m_pstExtended only
    // for an index below this count.
    return o && (o->m_ulIdentityFlags & GAO_C_ulOverlapList) && o->m_pstExtended && o->m_pstExtended->m_ppOverlap
               ? o->m_pstExtended->m_uwOverlapCount
               : 0;
}

GAO_st_GameObject* Listed(const GAO_st_GameObject* o, u32 i)
{
    return i < OverlapCount(o) ? o->m_pstExtended->m_ppOverlap[i] : nullptr;
}

// The index byte of a finished answer: the list count, as far as 8 bits
// carry it.
u32 FinishedIndex(const GAO_st_GameObject* o)
{
    return std::min<u32>(OverlapCount(o), kIndexBits);
}

// ---- zone sets and zone lists

// These functions read zones' key bytes and surface words, which only a zone
// set made as a table of zones has: a stored zone set's collision meshes
// carry neither, so an object with only those has no zones here.
const COL_st_ZoneSet* ZoneSetOf(const GAO_st_GameObject* o)
{
    return o && (o->m_ulIdentityFlags & GAO_C_ulZoneSet) && o->m_pstZoneSet ? o->m_pstZoneSet->m_pstSet : nullptr;
}

const COL_st_Zone* SetZone(const GAO_st_GameObject* o, u32 n)
{
    // The range test comes before the narrowing to 16 bits, since 0x10000 would otherwise wrap
    // round and name zone 0.
    return n <= 0xFFFF ? static_cast<const COL_st_Zone*>(COL_fn_pstGetZone(u16(n), ZoneSetOf(o))) : nullptr;
}

const COL_st_ZoneList* ZoneListOf(const GAO_st_GameObject* o)
{
    return o && (o->m_ulIdentityFlags & GAO_C_ulZoneList) && o->m_pstExtended ? o->m_pstExtended->m_pstZoneList
                                                                                : nullptr;
}

u32 ZoneListCount(const COL_st_ZoneList* l)
{
    // The cap of 64 keeps each zone index within its 6-bit iterator field, within the array of
    // placed zones and within the 64-bit masks of the zone query. Zones past it take no part.
    return l && l->m_ppZones ? std::min<u32>(l->m_uwZoneCount, kZoneSlots) : 0;
}

// Zone n of the list when it takes part in overlap queries.
const COL_st_Zone* QueryZone(const COL_st_ZoneList* l, u32 n)
{
    const auto* z = n < ZoneListCount(l) ? static_cast<const COL_st_Zone*>(l->m_ppZones[n]) : nullptr;
    return z && (z->m_uwFlags & kZoneInQueries) ? z : nullptr;
}

// ---- bounds

// The object's oriented box, moved by its position when it has a placement.
bool OrientedBox(GAO_st_GameObject* o, GEO_st_OrientedBox* pBox)
{
    if (!o || !(o->m_ulIdentityFlags & GAO_C_ulOrientedBounds) || !o->m_pstBounds)
        return false;
    *pBox = o->m_pstBounds->m_stOriented;
    // The box was copied out first, so adding the position changes the caller's copy and leaves
    // the stored bounds alone. Row 3 of the matrix holds the translation; rotation and extents
    // stay as stored.
    if (o->m_ulIdentityFlags & GAO_C_ulPlacement)
        if (const MTH_st_Vector3* p = GAO_fn_pstGetPosition(o))
            for (int c = 0; c < 3; ++c)
                pBox->m_stMatrix.m[3][c] += (&p->x)[c];
    return true;
}

const GEO_st_OrientedBox* ListedOrientedBox(const GAO_st_GameObject* l)
{
    return (l->m_ulIdentityFlags & GAO_C_ulOrientedBounds) && l->m_pstBounds ? &l->m_pstBounds->m_stOriented : nullptr;
}

// The test depends on who has an oriented box: both, oriented against oriented; one, that box
// against the other's world box, where missing bounds mean no overlap. When neither has one, the
// pair passes without a geometric test, so being listed is enough.
bool BoundsOverlap(GAO_st_GameObject* o, const GAO_st_GameObject* l)
{
    const GEO_st_OrientedBox* pListed = ListedOrientedBox(l);
    GEO_st_OrientedBox stOwn;
    if (OrientedBox(o, &stOwn)) {
        if (pListed)
            return GEO_fn_bOrientedBoxesOverlap(&stOwn, pListed);
        return l->m_pstBounds && GEO_fn_bBoxOverlapsOrientedBox(&l->m_pstBounds->m_stWorldBox, &stOwn);
    }
    if (!pListed)
        return true;
    return o->m_pstBounds && GEO_fn_bBoxOverlapsOrientedBox(&o->m_pstBounds->m_stWorldBox, pListed);
}

// ---- overlap iteration

template <typename Filter>
u32 NextOverlap(u32 v, Filter bPasses)
{
    GAO_st_GameObject* o = Current();
    // All bits except the index and the restart bit travel through a walk unchanged. A walk begun
    // with 0x0C000000 whose entry 0 passes therefore answers 0x08000000, and the next call, seeing
    // no restart bit, looks from entry 1.
    const u32 keep = v & ~(kIndexBits | AI_C_ulOverlapRestart);
    // This test precedes the one for a finished iterator: with a missing or inactive object even a
    // finished value loses its index byte, while with an active object it comes back as it was.
    if (!o || !(o->m_ucActivityFlags & kActive))
        return keep | AI_C_ulOverlapDone;
    if (v & AI_C_ulOverlapDone)
        return v;
    // The restart bit makes the walk test the entry the index names instead of the one after it.
    // Without that bit entry 0 could not be reached, as an index of 0 would start at 1.
    u32 i = (v & kIndexBits) + ((v & AI_C_ulOverlapRestart) ? 0 : 1);
    // The index byte names no entry past 255: the walk ends there.
    const u32 n = std::min<u32>(OverlapCount(o), kIndexBits + 1);
    for (; i < n; ++i) {
        const GAO_st_GameObject* l = Listed(o, i);
        // The filter reads a few flags and runs first, so the costlier bounds test is made only
        // for entries that pass it. Empty slots in the list are stepped over.
        if (l && bPasses(l) && BoundsOverlap(o, l))
            return keep | i;
    }
    return keep | AI_C_ulOverlapDone | FinishedIndex(o);
}

// ---- casts

MTH_st_Vector3 Minus(const MTH_st_Vector3* a, const MTH_st_Vector3* b)
{
    return MTH_st_Vector3{a->x - b->x, a->y - b->y, a->z - b->z};
}

// A closest cast along the segment; out is zeroed first.
PHY_st_ShapeRecord* ClosestCast(const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo, MTH_st_Vector3* pOut)
{
    // The cast writes to this local point, and it is copied out only on a hit. A miss thus leaves
    // zeros in pOut, and callers may pass null for it. As pOut is zeroed before the ends are read,
    // it must not share storage with pFrom or pTo.
    MTH_st_Vector3 stPoint{0.0f, 0.0f, 0.0f};
    if (pOut)
        *pOut = stPoint;
    if (!PHY_fn_bSegmentAccepted(pFrom, pTo))
        return nullptr;
    const MTH_st_Vector3 d = Minus(pTo, pFrom);
    PHY_st_ShapeRecord* r = PHY_fn_pRaycastClosest(&d, pFrom, WOR_fn_pstGetCurrentWorld(), &stPoint);
    if (r && pOut)
        *pOut = stPoint;
    return r;
}

// Rebuilds a hit record from the physics side's last raycast hit and takes the zone index from
// byte 48. The answer depends on whichever closest cast came last, so a caller that wants its own
// hit must read it before casting again.
u8 LastClosestZone()
{
    const NxRaycastHit* h = PHY_fn_pstGetLastHit();
    PHY_st_RayHit stHit{};
    return h && PHY_fn_pHitFromRaycast(h, &stHit) ? stHit.m_aucBytes[48] : 0;
}

// The ignore list of a cast: objects named by cells (at most 255).
struct IgnoreList {
    // Left uninitialised: only the first m_ucCount entries mean anything, so the array must always
    // be passed together with its count. The limit of 255 is also the most the count byte can
    // hold.
    GAO_st_GameObject* m_apObjects[255];
    u8 m_ucCount = 0;

    void Add(u32 ulCell)
    {
        // A cell naming no object ignores nothing.
        GAO_st_GameObject* o = AI_fn_pstCellObject(ulCell);
        if (o && m_ucCount < 255)
            m_apObjects[m_ucCount++] = o;
    }
};

// False means the cast must not be made, either because the handle names no array or because the
// charge was refused. An empty array is not a failure: it gives a cast that ignores nothing.
bool FromArray(AI_st_ArrayHandle h, IgnoreList* pList)
{
    const AI_st_Array* a = AI_fn_pGetArray(h);
    if (!a)
        return false;
    // A full list takes nothing more: the rest of the array is not read.
    // What is read before it fills (cells naming no object among them) is the
    // run's work.
    s32 k = 0;
    for (; k < a->m_lCount && pList->m_ucCount < 255; ++k)
        pList->Add(u32(AI_fn_lArrayGetAt(a, k)));
    // The charge is for cells read, not objects kept. An array of 300 cells in which 10 of the
    // first 265 name no object fills the list at cell 265, and 265 items are charged.
    return AI_fn_bChargeItems(u64(k));
}

// False when the cells the count names run past the block that holds them:
// the cast is then not made, rather than made with a list read from beyond it.
bool FromCells(u16 uwId, const u32* pulCells, u32 ulCount, IgnoreList* pList)
{
    // Only the low byte of the count is used, so 257 reads one cell and 256 reads none. A null
    // list or a zero count still answers true, and the cast goes ahead with nothing ignored.
    const u32 n = ulCount & 0xFF;
    if (!pulCells || !n)
        return true;
    if (!AI_fn_bBlockHolds(uwId, pulCells, u64(n) * sizeof(u32)))
        return false;
    for (u32 k = 0; k < n; ++k)
        pList->Add(pulCells[k]);
    return true;
}

// Answers the number of hits and leaves the hits themselves in the collector, where PushNearest
// and AI_fn_lColPushHit find them.
s32 Cast(const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo, u32 ulMaskA, u32 ulMaskB, const IgnoreList& l)
{
    return PHY_fn_lRaycast(pFrom, pTo, WOR_fn_pstGetCurrentWorld(), ulMaskA, ulMaskB, l.m_apObjects, l.m_ucCount);
}

// A cast that cannot be made leaves no hits behind for id 611.
s32 NoCast()
{
    // Without this reset the hits of an earlier cast would still be in the collector and would be
    // read as the result of the cast that was refused.
    if (PHY_st_HitCollector* c = PHY_fn_pstGetHitCollector()) {
        c->m_stList.m_ulCount = 0;
        c->m_ulHitCount = 0;
    }
    return 0;
}

// These records have static storage because what gets pushed may be their address, which must stay
// valid after the call returns. They are aligned to 4 bytes because PushRecord hands the byte
// array over as 32-bit cells.
alignas(4) PHY_st_RayHit g_stNearest{};
alignas(4) const PHY_st_RayHit g_stNoHit{};

s32 PushRecord(const PHY_st_RayHit* pHit)
{
    AI_fn_vPushArguments(reinterpret_cast<const u32*>(pHit->m_aucBytes), PHY_C_ulRayHitSize);
    return s32(PHY_C_ulRayHitSize);
}

// Must follow Cast or NoCast, whose result it reads from the collector; the first entry of the
// list is taken as the nearest hit.
s32 PushNearest(bool bCast)
{
    const PHY_st_HitCollector* c = PHY_fn_pstGetHitCollector();
    if (bCast && c && c->m_stList.m_ulCount != 0) {
        g_stNearest = c->m_stList.m_pData[0];
    } else {
        // A miss clears only the object cell at byte 24 and the flags at byte 49. The other bytes
        // keep what the last hit stored there, so a reader has to check the object or the flags
        // before using a position or a distance.
        std::memset(g_stNearest.m_aucBytes + 24, 0, 4);
        g_stNearest.m_aucBytes[49] = 0;
    }
    return PushRecord(&g_stNearest);
}

// ---- zone overlap

struct WorldZone {
    u8 m_ucType = 0;
    GEO_st_Sphere m_stSphere{};
    GEO_st_Box m_stBox{};
    GEO_st_Capsule m_stCapsule{};
};

class ZonePlacer {
public:
    explicit ZonePlacer(const GAO_st_GameObject* o) : m_o(o)
    {
        // Matrix and radius scale are worked out once per object and reused for all its zones. The
        // object must not be null, and the placer holds its pointer, so it must not outlive the
        // object.
        GAO_fn_vGetPlacementMatrix(o, &m_stMatrix);
        const MTH_st_Matrix* m = GAO_fn_pstGetMatrix(o);
        // A sphere or capsule has a single radius, so under uneven scaling it takes the largest
        // scale; the shape then covers at least the scaled one.
        m_fRadiusScale = m && MTH_fn_bMatrixHasScale(m) ? GAO_fn_fGetMaxScale(o) : 1.0f;
    }

    // Fills only the member of w that belongs to the shape type. On false the shape is one the
    // overlap tests do not know, and w must not be given to ZonesOverlap.
    bool Place(const COL_st_Zone* z, WorldZone* w) const
    {
        const f32* f = z->m_stShape.m_af;
        const bool bOnBone = (z->m_uwFlags & COL_C_uwZoneOnBone) != 0;
        const bool bTwoBones = (z->m_uwFlags & COL_C_uwZoneTwoBones) != 0;
        const u8 ucBone = COL_fn_ucZoneBone(z);
        w->m_ucType = z->m_ucShapeType;
        switch (z->m_ucShapeType) {
        case COL_C_ucZoneSphere:
            w->m_stSphere.m_stCenter = Point(f, bOnBone, ucBone);
            w->m_stSphere.m_fRadius = f[3] * m_fRadiusScale;
            return true;
        case COL_C_ucZoneBoxMinMax: {
            // Only the centre is placed: the extents stay axis-aligned and
            // unscaled.
            const f32 afCentre[3] = {(f[0] + f[3]) * 0.5f, (f[1] + f[4]) * 0.5f, (f[2] + f[5]) * 0.5f};
            const MTH_st_Vector3 c = Point(afCentre, bOnBone, ucBone);
            const MTH_st_Vector3 h{f[3] - afCentre[0], f[4] - afCentre[1], f[5] - afCentre[2]};
            // With x running from 2 to 6 the centre is 4 and the half extent 2; if placement moves
            // the centre to 10, the box runs from 8 to 12. A turned object therefore moves the box
            // without turning it.
            w->m_stBox.m_stMin = MTH_st_Vector3{c.x - h.x, c.y - h.y, c.z - h.z};
            w->m_stBox.m_stMax = MTH_st_Vector3{c.x + h.x, c.y + h.y, c.z + h.z};
            return true;
        }
        case COL_C_ucZoneCapsule:
            w->m_stCapsule.m_stP0 = Point(f, bOnBone || bTwoBones, ucBone);
            // The two ends are placed separately, so a capsule with two bones stretches between
            // them: the first end follows the zone's bone and the second follows m_ucSecondBone.
            // With one bone both ends follow the same one.
            w->m_stCapsule.m_stP1 = Point(f + 3, bOnBone || bTwoBones, bTwoBones ? z->m_ucSecondBone : ucBone);
            w->m_stCapsule.m_fRadius = f[6] * m_fRadiusScale;
            return true;
        default:
            return false;
        }
    }

private:
    // Through the bone's matrix when the point follows one (a bone the
    // visual lacks leaves it as it is), then through the object's.
    MTH_st_Vector3 Point(const f32* f, bool bOnBone, u8 ucBone) const
    {
        MTH_st_Vector3 p{f[0], f[1], f[2]};
        MTH_st_Matrix stBone;
        if (bOnBone && (m_o->m_ulIdentityFlags & GAO_C_ulVisual) && m_o->m_pstVisual &&
            GAO_fn_bGetBoneMatrix(&stBone, m_o->m_pstVisual, ucBone)) {
            // The input is copied because the result is written back to p, which would otherwise
            // be both source and target of the transform.
            const MTH_st_Vector3 q = p;
            MTH_fn_vTransformPoint(&stBone, &q, &p);
        }
        MTH_st_Vector3 r;
        MTH_fn_vTransformPoint(&m_stMatrix, &p, &r);
        return r;
    }

    const GAO_st_GameObject* m_o;
    MTH_st_Matrix m_stMatrix;
    f32 m_fRadiusScale = 1.0f;
};

bool ZonesOverlap(const WorldZone& a, const WorldZone& b)
{
    // Swapping so that the lower type comes first leaves six pairings to handle instead of nine,
    // and it recurses at most once. A capsule (5) against a sphere (2) is swapped and ends at the
    // capsule-sphere test below. Both zones must have come from a successful Place, since the last
    // line takes whatever remains as two capsules.
    if (a.m_ucType > b.m_ucType)
        return ZonesOverlap(b, a);
    // Types in order: sphere 2, box 3, capsule 5.
    if (a.m_ucType == COL_C_ucZoneSphere) {
        if (b.m_ucType == COL_C_ucZoneSphere)
            return GEO_fn_bSpheresOverlap(&a.m_stSphere, &b.m_stSphere);
        if (b.m_ucType == COL_C_ucZoneBoxMinMax)
            return GEO_fn_bSphereBoxOverlap(&b.m_stBox, &a.m_stSphere);
        return GEO_fn_bCapsuleSphereOverlap(&b.m_stCapsule, &a.m_stSphere);
    }
    if (a.m_ucType == COL_C_ucZoneBoxMinMax) {
        if (b.m_ucType == COL_C_ucZoneBoxMinMax)
            return GEO_fn_bBoxesOverlap(&a.m_stBox, &b.m_stBox);
        return GEO_fn_bCapsuleBoxOverlap(&b.m_stCapsule, &a.m_stBox);
    }
    return GEO_fn_bCapsulesOverlap(&a.m_stCapsule, &b.m_stCapsule);
}

bool AcceptsListed(const GAO_st_GameObject* l, s32 lMask)
{
    if (!ZoneListOf(l))
        return false;
    // The value -1 is tested apart because, taken as a mask, it would demand that every identity
    // bit be set. A mask of 0 also accepts any object that has a zone list.
    return lMask == -1 || (l->m_ulIdentityFlags & u32(lMask)) == u32(lMask);
}

u32 FirstQueryZone(const COL_st_ZoneList* l)
{
    for (u32 k = 0; k < ZoneListCount(l); ++k)
        if (QueryZone(l, k))
            return k;
    // One past the largest possible zone index, so the caller can tell it from a real zone.
    return kZoneSlots;
}

}  // namespace

// ---------------------------------------------------------------- casts

bool AI_fn_bColSegmentHit(const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo)
{
    if (!PHY_fn_bSegmentAccepted(pFrom, pTo))
        return false;
    const MTH_st_Vector3 d = Minus(pTo, pFrom);
    return PHY_fn_bRaycastAny(&d, pFrom, 1);
}

GAO_st_GameObject* AI_fn_poColSegmentClosestObject(const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo, u32,
                                                  MTH_st_Vector3* pOut)
{
    const PHY_st_ShapeRecord* r = ClosestCast(pFrom, pTo, pOut);
    return r ? r->m_pstOwner : nullptr;
}

u8 AI_fn_ucColSegmentClosestZone(const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo, u32, MTH_st_Vector3* pOut)
{
    // The zone is read straight after the cast, while the last hit is still this one. On a miss
    // the last hit is not consulted, so an older cast cannot supply the answer.
    return ClosestCast(pFrom, pTo, pOut) ? LastClosestZone() : 0;
}

u8 AI_fn_ucColLastClosestZone()
{
    return LastClosestZone();
}

s32 AI_fn_lColPushNearestHitExcept(const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo, u32 ulMaskA, u32 ulMaskB,
                                   AI_st_ArrayHandle hIgnored)
{
    // A refused list does not stop the push: NoCast empties the collector and PushNearest then
    // pushes a record without a hit, so the caller always gets a record of the same size.
    IgnoreList l;
    const bool bCast = FromArray(hIgnored, &l);
    if (bCast)
        Cast(pFrom, pTo, ulMaskA, ulMaskB, l);
    else
        NoCast();
    return PushNearest(bCast);
}

s32 AI_fn_lColPushNearestHit(const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo, u32 ulMaskA, u32 ulMaskB,
                             const u32* pulIgnored, u32 ulCount)
{
    IgnoreList l;
    const bool bCast = FromCells(622, pulIgnored, ulCount, &l);
    if (bCast)
        Cast(pFrom, pTo, ulMaskA, ulMaskB, l);
    else
        NoCast();
    return PushNearest(bCast);
}

s32 AI_fn_lColCastExcept(const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo, u32 ulMaskA, u32 ulMaskB,
                         AI_st_ArrayHandle hIgnored)
{
    IgnoreList l;
    return FromArray(hIgnored, &l) ? Cast(pFrom, pTo, ulMaskA, ulMaskB, l) : NoCast();
}

s32 AI_fn_lColCast(const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo, u32 ulMaskA, u32 ulMaskB,
                   const u32* pulIgnored, u32 ulCount)
{
    // Returns the hit count and pushes nothing. After a refusal the count is 0 and the collector
    // is empty, so the two agree.
    IgnoreList l;
    return FromCells(624, pulIgnored, ulCount, &l) ? Cast(pFrom, pTo, ulMaskA, ulMaskB, l) : NoCast();
}

bool AI_fn_bColSegmentHitsController(const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo, MTH_st_Vector3* pOut,
                                     const u32* pulIgnored, s32 lCount)
{
    if (!pFrom || !pTo || !pOut)
        return false;
    IgnoreList l;
    // At most 255 cells are read, whether or not each names an object, and
    // none when they run past their block.
    const u32 n = lCount <= 0 ? 0u : std::min<u32>(u32(lCount), 255u);
    if (pulIgnored && n && !AI_fn_bBlockHolds(552, pulIgnored, u64(n) * sizeof(u32)))
        return false;
    for (u32 k = 0; pulIgnored && k < n; ++k)
        l.Add(pulIgnored[k]);
    return PHY_fn_bSweepControllers(pFrom, pTo, pOut, l.m_apObjects, l.m_ucCount);
}

s32 AI_fn_lColPushHit(s32 lHit)
{
    const PHY_st_HitCollector* c = PHY_fn_pstGetHitCollector();
    // The sign is checked before the conversion to unsigned, and a missing collector counts as an
    // empty list. Both cases push the all-zero record.
    const bool bListed = c && lHit >= 0 && u32(lHit) < c->m_stList.m_ulCount;
    return PushRecord(bListed ? &c->m_stList.m_pData[lHit] : &g_stNoHit);
}

void AI_fn_vColOverlapListReset(u32, u32, u32, u32, bool bKeepDuplicates)
{
    if (PHY_st_OverlapCollector* c = PHY_fn_pstGetOverlapCollector()) {
        c->m_ucKeepDuplicates = bKeepDuplicates ? 1 : 0;
        // Dropping the count empties the list without touching the entry storage. The four leading
        // arguments have no effect.
        c->m_ulCount = 0;
    }
}

s32 AI_fn_lColPushOverlapEntry(s32 lEntry)
{
    // Entries lie PHY_C_ulOverlapEntrySize bytes apart, and the first two cells of the chosen one
    // are copied out. The cells start at zero, so an entry outside the list still pushes two cells
    // and the stack keeps the size the answer reports.
    u32 aulCells[2] = {0, 0};
    const PHY_st_OverlapCollector* c = PHY_fn_pstGetOverlapCollector();
    if (c && c->m_pucEntries && lEntry >= 0 && u32(lEntry) < c->m_ulCount)
        std::memcpy(aulCells, c->m_pucEntries + u32(lEntry) * PHY_C_ulOverlapEntrySize, sizeof aulCells);
    if (AI_g_pstContext)
        AI_fn_bPushCells(AI_g_pstContext, aulCells, 2);
    return s32(sizeof aulCells);
}

// ---------------------------------------------------------------- bounds, zones, cones

bool AI_fn_bColPointInBounds(const MTH_st_Vector3* pPoint)
{
    GAO_st_GameObject* o = Current();
    if (!o || !pPoint || !o->m_pstBounds)
        return false;
    GEO_st_OrientedBox stBox;
    // The oriented box, moved to the object's position, takes precedence; the axis-aligned world
    // box is used only when there is none.
    if (OrientedBox(o, &stBox))
        return GEO_fn_bPointInOrientedBox(pPoint, &stBox);
    const GEO_st_Box& b = o->m_pstBounds->m_stWorldBox;
    return b.m_stMin.x <= pPoint->x && pPoint->x <= b.m_stMax.x && b.m_stMin.y <= pPoint->y &&
           pPoint->y <= b.m_stMax.y && b.m_stMin.z <= pPoint->z && pPoint->z <= b.m_stMax.z;
}

bool AI_fn_bColObjectInBounds(const GAO_st_GameObject* pObject)
{
    const MTH_st_Vector3* p = pObject ? GAO_fn_pstGetPosition(const_cast<GAO_st_GameObject*>(pObject)) : nullptr;
    return p && AI_fn_bColPointInBounds(p);
}

// 602, 554 and 580 all read the zone table, which a loaded zone-set object
// leaves empty: its stored collision meshes carry no key byte and no surface
// words for 554 and 580 to read, so counting them here would name zones
// neither can address.
u16 AI_fn_lColGetZoneCount()
{
    const COL_st_ZoneSet* s = ZoneSetOf(Current());
    return s && s->m_ppZones ? s->m_uwZoneCount : 0;
}

u8 AI_fn_ucColFindZone(u32 ulKey, s32 lStart)
{
    const GAO_st_GameObject* o = Current();
    // Indices at 255 and above cannot be answered in a byte.
    const s32 lEnd = std::min<s32>(AI_fn_lColGetZoneCount(), 255);
    // The start is read as a signed 16-bit value, so 0xFFFF means -1 and the search begins at zone
    // 0. Lower starts are accepted too: their negative indices are skipped until 0. Passing the
    // last answer back continues the search, and 255 stays free to mean that nothing was found.
    for (s32 i = s32(s16(lStart & 0xFFFF)) + 1; i < lEnd; ++i)
        if (const COL_st_Zone* z = i >= 0 ? SetZone(o, u32(i)) : nullptr; z && COL_fn_ucZoneId(z) == u8(ulKey))
            return u8(i);
    return 255;
}

// The direction must have unit length, since its dot product with the offset is used as a
// distance. With direction (0,0,1), offset (3,0,4), radius 1 and slope 0.5, along is 4 and across
// is 3 - 1 = 2, giving (0, 0.5, 1). A negative first component means the sphere reaches inside the
// slope line. pOut is written first, so it must not share storage with the inputs.
void AI_fn_stColConeTest(MTH_st_Vector3* pOut, const MTH_st_Vector3* pOrigin, const MTH_st_Vector3* pDirection,
                         const f32 (*pLimits)[2], const MTH_st_Vector3* pPoint, f32 fRadius)
{
    *pOut = MTH_st_Vector3{0.0f, 0.0f, -1.0f};
    if (!pOrigin || !pDirection || !pLimits || !pPoint)
        return;
    const MTH_st_Vector3 d = Minus(pPoint, pOrigin);
    const f32 fDistSq = d.x * d.x + d.y * d.y + d.z * d.z;
    if (std::sqrt(fDistSq) >= (*pLimits)[0])
        return;
    const f32 fAlong = pDirection->x * d.x + pDirection->y * d.y + pDirection->z * d.z;
    if (fAlong < 0.0f)
        return;
    // Dividing by a value this close to zero would overflow or lose all meaning, so a fixed answer
    // built from the radius is given. A point exactly at the origin ends up here.
    if (fAlong < 0.000001f) {
        *pOut = MTH_st_Vector3{-fRadius, 0.0f, 1.0f};
        return;
    }
    // Rounding can make the difference slightly negative for a point on the axis; the absolute
    // value keeps the square root from giving NaN.
    const f32 fAcross = std::sqrt(std::fabs(fDistSq - fAlong * fAlong)) - fRadius;
    *pOut = MTH_st_Vector3{fAcross - (*pLimits)[1] * fAlong, fAcross / fAlong, 1.0f};
}

// ---------------------------------------------------------------- overlap iteration

u32 AI_fn_ulColOverlapStart()
{
    // Sets bits 26 and 27, so one start value serves both kinds of walk: the plain ones act on bit
    // 26 and carry bit 27 along, while the zone query uses bit 27 to choose its first zone.
    return AI_C_ulOverlapStart;
}

u32 AI_fn_ulColOverlapRestart(u32 ulIterator)
{
    return ulIterator | AI_C_ulOverlapRestart;
}

bool AI_fn_bColOverlapDone(u32 ulIterator)
{
    return (ulIterator & AI_C_ulOverlapDone) != 0;
}

GAO_st_GameObject* AI_fn_poColOverlapObject(u32 ulIterator)
{
    // Looks the entry up without any filter. A fresh start value has index 0 and would name entry
    // 0 untested, so one of the Next functions has to run first.
    return (ulIterator & AI_C_ulOverlapDone) ? nullptr : Listed(Current(), ulIterator & kIndexBits);
}

u32 AI_fn_ulColOverlapNext(u32 ulIterator)
{
    return NextOverlap(ulIterator, [](const GAO_st_GameObject*) { return true; });
}

u32 AI_fn_ulColOverlapNextAnyIdentity(u32 ulIterator, u32 ulMask)
{
    // A mask of 0 passes no object here, whereas in the variant that asks for all bits it passes
    // every one.
    return NextOverlap(ulIterator, [=](const GAO_st_GameObject* l) { return (l->m_ulIdentityFlags & ulMask) != 0; });
}

u32 AI_fn_ulColOverlapNextAllIdentity(u32 ulIterator, u32 ulMask)
{
    return NextOverlap(ulIterator, [=](const GAO_st_GameObject* l) { return (l->m_ulIdentityFlags & ulMask) == ulMask; });
}

u32 AI_fn_ulColOverlapNextState(u32 ulIterator, u32 ulMask)
{
    return NextOverlap(ulIterator, [=](const GAO_st_GameObject* l) { return (l->m_uwStateFlags & ulMask) != 0; });
}

u32 AI_fn_ulColOverlapNextFlag(u32 ulIterator, u32 ulMask)
{
    return NextOverlap(ulIterator, [=](const GAO_st_GameObject* l) { return (l->m_ucActivityFlags & u8(ulMask)) != 0; });
}

u32 AI_fn_ulColOverlapNextKind(u32 ulIterator, u32 ulKind)
{
    // Only the low byte of the kind is compared, so 0x102 finds objects of kind 2.
    return NextOverlap(ulIterator, [=](const GAO_st_GameObject* l) { return l->m_ucKind == u8(ulKind); });
}

u16 AI_fn_lColGetSurfaceWord(u32 ulZone, bool bInListedObject, u32 ulWord)
{
    if (ulZone & AI_C_ulOverlapDone)
        return 0;
    // Reads the packing that the zone query answers with. Reference 0xC205 names listed object 5,
    // zone 2 in that object and zone 3 in the current one; bInListedObject chooses between the two
    // zones.
    const GAO_st_GameObject* o = Current();
    const COL_st_Zone* z = bInListedObject ? SetZone(Listed(o, ulZone & kIndexBits), (ulZone >> 8) & 0x3F)
                                           : SetZone(o, (ulZone >> 14) & 0x3F);
    return z ? z->m_stTail.m_auwCodes[std::min<u32>(ulWord & 0xFF, 7)] : 0;
}

// ---------------------------------------------------------------- zone overlap query

u32 AI_fn_lColZoneQuery(u32 ulIterator, GAO_st_GameObject* pObject, s32 lIdentityMask)
{
    u32 v = ulIterator;
    if (v & AI_C_ulOverlapDone)
        return v;
    const COL_st_ZoneList* pOwn = ZoneListOf(pObject);
    // On the first call the lowest own zone that takes part is stored twice: as the current zone
    // in bits 14-19 and as the zone to return to for each new listed object in bits 20-25. From
    // 0x0C000000 with first zone 2 this gives 0x24208000. Bit 27 is dropped, so the setup is not
    // repeated.
    if (v & AI_C_ulOverlapFirst) {
        const u32 ulFirst = FirstQueryZone(pOwn);
        if (ulFirst == kZoneSlots)
            return v | AI_C_ulOverlapDone;
        v = (v & (kIndexBits | AI_C_ulOverlapRestart | 0xF0000000)) | (ulFirst << 14) | (ulFirst << 20) |
            AI_C_ulZoneFromFirst;
    }
    const u32 ulFinished = (v & ~(kIndexBits | AI_C_ulOverlapRestart)) | AI_C_ulOverlapDone;
    // Has to come before the placer below, whose constructor reads the object's matrix.
    if (!pObject || !(pObject->m_ucActivityFlags & kActive))
        return ulFinished;

    const u32 ulOwnFirst = (v >> 20) & 0x3F;
    u32 ulOwn = (v >> 14) & 0x3F;
    bool bFromFirst = (v & AI_C_ulZoneFromFirst) != 0;
    // Together with the own zone this marks the last pair reported; it counts only while
    // bFromFirst is false, that is when resuming inside a listed object.
    const u32 ulLastOther = (v >> 8) & 0x3F;
    const ZonePlacer oOwnPlacer(pObject);
    // The index byte names no entry past 255: the walk ends there.
    const u32 n = std::min<u32>(OverlapCount(pObject), kIndexBits + 1);
    for (u32 i = (v & kIndexBits) + ((v & AI_C_ulOverlapRestart) ? 0 : 1); i < n; ++i) {
        const GAO_st_GameObject* l = Listed(pObject, i);
        if (l && AcceptsListed(l, lIdentityMask)) {
            const COL_st_ZoneList* pOther = ZoneListOf(l);
            // Up to 255 listed objects of 64 zones against 64 own zones: the
            // pairs placed and tested are the run's work, and one listed
            // object's pairs are sure to be paid for before they are walked.
            const u64 ullMost = u64(ZoneListCount(pOwn) - std::min(ulOwn, ZoneListCount(pOwn))) *
                                ZoneListCount(pOther) * kPairItems;
            if (ullMost > AI_fn_ullItemsLeft()) {
                AI_fn_bChargeItems(ullMost);
                return ulFinished;
            }
            u64 ullPairs = 0;
            const ZonePlacer oOtherPlacer(l);
            // Each of the listed object's zones is placed once, when first met.
            WorldZone awOther[kZoneSlots];
            // Bit b of ullPlaced says zone b has been tried, and the same bit of ullPlaceable says
            // it gave a usable shape. Keeping them apart means a zone that is absent or cannot be
            // placed is tried only once.
            u64 ullPlaced = 0, ullPlaceable = 0;
            for (u32 a = ulOwn; a < ZoneListCount(pOwn); ++a) {
                const COL_st_Zone* za = QueryZone(pOwn, a);
                WorldZone wa;
                if (!za || !oOwnPlacer.Place(za, &wa))
                    continue;
                // Only the own zone where the last answer stopped resumes after the reported pair;
                // later own zones start again at 0. After a hit at own zone 3 and other zone 5 the
                // next call begins at (3, 6) and then goes to (4, 0).
                const u32 b0 = (a == ulOwn && !bFromFirst) ? ulLastOther + 1 : 0;
                for (u32 b = b0; b < ZoneListCount(pOther); ++b) {
                    ++ullPairs;
                    const u64 ullBit = u64(1) << b;
                    if (!(ullPlaced & ullBit)) {
                        ullPlaced |= ullBit;
                        const COL_st_Zone* zb = QueryZone(pOther, b);
                        if (zb && oOtherPlacer.Place(zb, &awOther[b]))
                            ullPlaceable |= ullBit;
                    }
                    if ((ullPlaceable & ullBit) && ZonesOverlap(wa, awOther[b])) {
                        if (!AI_fn_bChargeItems(ullPairs * kPairItems))
                            return ulFinished;
                        // The restart bit keeps the next call on this same listed object, which
                        // may have more overlapping pairs. Bit 29 is left out, so that call
                        // resumes after this pair. First own zone 2 with a hit at own 3, other 5,
                        // index 0 gives 0x0420C500.
                        return (v & kKeptHighBits) | (ulOwnFirst << 20) | (a << 14) | (b << 8) | i |
                               AI_C_ulOverlapRestart;
                    }
                }
            }
            // Charges the pairs really walked, which cannot exceed the bound checked earlier. An
            // object whose zones did not overlap costs its pairs all the same.
            if (!AI_fn_bChargeItems(ullPairs * kPairItems))
                return ulFinished;
        }
        // The resume position applied to the first entry looked at only. Each later listed object
        // is compared from the first own zone and from its own zone 0, even when the entry before
        // it was skipped.
        ulOwn = ulOwnFirst;
        bFromFirst = true;
    }
    return (ulFinished & ~kIndexBits) | FinishedIndex(pObject);
}

GAO_st_GameObject* AI_fn_poColZoneQueryObject(GAO_st_GameObject* pObject, u32 ulIndex)
{
    // Only the index byte is used, so a whole answer of the query can be passed in without
    // masking. The done bit is not looked at, so test for the end of the walk first.
    return Listed(pObject, ulIndex & kIndexBits);
}
