// Impact decals: one quad centred on a hit, in the hit object's space,
// clipped at the edges of its collision mesh (at once, or by the frame task
// for a decal on a moving body), refused where older decals pile up.
#include "engine/effects/env_decal_manager.h"

#include <algorithm>
#include <cmath>

#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/foundation/mth_vector.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_component_ops.h"
#include "engine/physics/phy_queries.h"
#include "engine/world/gao_identity.h"
#include "engine/world/col_module.h"
#include "engine/world/col_zone.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_activation.h"
#include "trov/core/trov_float_cast.h"

namespace {

using V = MTH_st_Vector3;

constexpr u8 kSuppressed = 0x08 | 0x10;  // the object is being removed
// The square root of 2: a quad whose half side is s has its corners 1.4142 x s from its centre.
constexpr f32 kHalfDiagonal = 1.4142f;
// A cosine: two stored normals match when they are less than about 18 degrees apart.
constexpr f32 kFlat = 0.95f;
constexpr s32 kMostOverlaps = 5;

template <class T>
T* Data(const ENG_st_Array& a)
{
    return ENG_fn_pArrayData<T>(&a);
}

V Add(const V& a, const V& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V Sub(const V& a, const V& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V Scale(const V& a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }

// The cooked mesh of the object's stored zone-set mesh; null when there is
// none.
const PHY_st_MeshHolder* MeshHolderOf(const GAO_st_GameObject* o, u32 ulZone)
{
    const COL_st_CollisionMesh* pMesh = GAO_fn_pstGetZoneSetMesh(o, ulZone);
    return pMesh ? static_cast<const PHY_st_MeshHolder*>(pMesh->m_pLinked) : nullptr;
}

// The zone's collision mesh as the placement reads it; false without one.
bool MeshOf(const GAO_st_GameObject* o, u32 ulZone, ENV_st_DecalMesh* pOut)
{
    const PHY_st_MeshHolder* pHolder = MeshHolderOf(o, ulZone);
    pOut->m_pfVertices = PHY_fn_pMeshVertices(pHolder);
    pOut->m_pulTriangles = PHY_fn_pMeshTriangles(pHolder);
    pOut->m_ulTriangles = PHY_fn_ulMeshTriangleCount(pHolder);
    return pOut->m_pfVertices && pOut->m_pulTriangles && pOut->m_ulTriangles;
}

// Dynamics count only when the identity flag is set and the kind is 0; in other cases the object
// is treated as having no physics component.
const PHY_st_Component* ComponentOf(const GAO_st_GameObject* o)
{
    return (o->m_ulIdentityFlags & GAO_C_ulDynamics) && o->m_pstDynamics && o->m_pstDynamics->m_ucKind == 0
               ? o->m_pstDynamics
               : nullptr;
}

// The shape a decal on the hit body follows: the body's shape when the
// configuration has joints.
PHY_st_ShapeRecord* JointShape(const PHY_st_Component* p, u8 ucBody)
{
    return p && PHY_fn_ucGetJointCount(p) ? PHY_fn_pstGetBodyShape(p, ucBody) : nullptr;
}

V Corner(const ENV_st_DecalMesh& m, u32 t, u32 k)
{
    // Three indices per triangle and three packed floats per vertex: corner 1 of triangle 2 is
    // index 7, and a vertex index of 10 starts at float 30.
    const f32* p = m.m_pfVertices + 3u * m.m_pulTriangles[3 * t + k];
    return {p[0], p[1], p[2]};
}

}  // namespace

MTH_st_Matrix ENV_fn_stDecalOwnerTransform(const GAO_st_Visual* v)
{
    MTH_st_Matrix m;
    MTH_fn_vSetIdentity(&m);
    if (!v || !v->m_pPlacement)
        return m;
    if (v->m_ulFlags & GAO_C_ulVisualPositionPlacement) {
        const auto* p = static_cast<const MTH_st_Vector3*>(v->m_pPlacement);
        m.m[3][0] = p->x;
        m.m[3][1] = p->y;
        m.m[3][2] = p->z;
    } else {
        m = *static_cast<const MTH_st_Matrix*>(v->m_pPlacement);
    }
    return m;
}

// Counts older decals of the same type whose centres lie within fSize of the new one and whose
// stored normals nearly agree. It starts at the row's m_lNext, so the row must be its owner's
// newest, as it is straight after allocation.
s32 ENV_fn_lCountDecalOverlaps(const ENV_st_DecalManager* m, s32 lRow, f32 fSize)
{
    const ENV_st_DecalRow* pNew = ENV_fn_pstGetDecalRow(m, lRow);
    if (!pNew || pNew->m_lFirstQuad < 0)
        return 0;
    const auto* quads = Data<ENV_st_DecalQuad>(m->m_stQuads);
    const ENV_st_DecalQuad& q = quads[pNew->m_lFirstQuad];
    // Corners 0 and 2 are opposite, so their midpoint is the centre. A decal that was clipped is
    // measured at its clipped centre.
    const V c = Scale(Add(q.m_astVertices[0].m_stPosition, q.m_astVertices[2].m_stPosition), 0.5f);
    s32 n = 0;
    for (s32 r = pNew->m_lNext; r >= 0;) {
        const ENV_st_DecalRow* pRow = ENV_fn_pstGetDecalRow(m, r);
        if (!pRow || !pRow->m_pstOwner)
            break;
        if (pRow->m_lType == pNew->m_lType && pRow->m_lFirstQuad >= 0) {
            const ENV_st_DecalQuad& o = quads[pRow->m_lFirstQuad];
            const V oc = Scale(Add(o.m_astVertices[0].m_stPosition, o.m_astVertices[2].m_stPosition), 0.5f);
            // The order of the tests matters: n goes up only after both the normal and the
            // distance match. Counting stops at 6, which is already enough to refuse the decal.
            if (MTH_fn_fDotProduct(&o.m_astVertices[0].m_stNormal, &q.m_astVertices[0].m_stNormal) > kFlat &&
                MTH_fn_fSqrDistance(&oc, &c) < fSize * fSize && ++n > kMostOverlaps)
                return n;
        }
        r = pRow->m_lNext;
    }
    return n;
}

// Returns the new decal's id, or 0 when none was made; ids skip 0 for this reason. The row is
// allocated first and filled in local space, so each later refusal has to remove it again.
u32 ENV_fn_lCreateImpactDecal(ENV_st_DecalManager* m, const PHY_st_HitRecord* pHit, s32 lType, u8 ucKind)
{
    GAO_st_GameObject* o = pHit ? pHit->m_pstObject : nullptr;
    const ENV_st_DecalType* pType = ENV_fn_pstGetDecalType(m, lType);
    if (!o || !pType || (o->m_ucActivityFlags & kSuppressed))
        return 0;
    // One purge frees at most one row, which makes room for the one about to be added.
    if (m->m_ulLiveRows >= ENV_C_ulDecalPurgeRows)
        ENV_fn_vPurgeDecals(m);
    GAO_st_Visual* pVisual = GAO_fn_pstVisualOf(o);
    // Near full pressure the owner's countdown must be above the visible mark, a stricter test
    // than the build's, which also draws at the mark itself.
    if (!pVisual || (m->m_fPressure >= 0.99f && pVisual->m_ucVisibilityCountdown <= ENV_C_ucDecalVisible))
        return 0;
    const s32 lRow = ENV_fn_lAllocDecalRow(m, pVisual, lType, 1, ucKind);
    if (lRow < 0)
        return 0;
    ENV_st_DecalQuad* pQuad = ENV_fn_pstAllocDecalQuad(m, lRow, ENV_C_lDecalQuad);
    if (!pQuad) {
        // Without this the row would stay in the owner's chain with nothing to draw until its life
        // ran out.
        ENV_fn_vRemoveDecalRow(m, lRow);
        return 0;
    }
    ENV_st_DecalRow* pRow = ENV_fn_pstGetDecalRow(m, lRow);
    const PHY_st_Component* pPhysics = ComponentOf(o);
    if (pPhysics && PHY_fn_ucGetBodyCount(pPhysics)) {
        // Having bodies is enough to store the decal in body space. The shape may still be null,
        // when there are no joints, and the decal then follows the owner's placement.
        pRow->m_ucFlags |= ENV_C_ucDecalBodySpace;
        pRow->m_pstShape = JointShape(pPhysics, pHit->m_ucBody);
    }

    // Into the local space: the shape's or the owner's.
    MTH_st_Matrix stWorld;
    if (pRow->m_pstShape)
        PHY_fn_vGetShapeMatrix(pRow->m_pstShape, &stWorld);
    else
        stWorld = ENV_fn_stDecalOwnerTransform(pVisual);
    MTH_st_Matrix stLocal;
    MTH_fn_vInvert3x3(&stLocal, &stWorld);
    V c, n;
    MTH_fn_vTransformPoint(&stLocal, &pHit->m_stPosition, &c);
    MTH_fn_vTransformVector(&stLocal, &pHit->m_stNormal, &n);

    V t, b;
    const f32 r = ENV_fn_fBuildDecalFrame(pType->m_fJitter, &n, &t, &b);
    const f32 d = Trov::ClampFloat(pHit->m_fDistance, 10.0f, 150.0f, 150.0f);
    // s is half the quad's side and shrinks with the clamped distance: at 10 the factor is 290 /
    // 290 = 1, at 150 it is 150 / 290, about 0.52. The frame builder's return value scales it as
    // well.
    const f32 s = (300.0f - d) * pType->m_fSize * r / 290.0f;

    const ENV_st_DecalType* pHead = ENV_fn_pstGetDecalType(m, pType->m_lHead);
    const bool bSecond = pHead && pHead->m_pstSecond;
    // Red starts at 255, full opacity. The alpha byte stays 0 here because the build fills it in.
    u32 ulColour = 0x00FF0000u;
    if (bSecond) {
        const f32 q = MTH_fn_fRandomRange(d, std::min(d + 64.0f, 200.0f));
        // With a second texture, blue falls as distance grows and green is derived from it. For d
        // = 100, q lies between 100 and 164, so blue lies between about 91 and 155; a shift of 2
        // would turn 155 into 38 + 32 = 70 for green.
        const u32 v = u32(s32(255.0f - q)) & 0xFFu;
        ulColour |= v | ((((v >> pHead->m_ucColourShift) + 32u) & 0xFFu) << 8);
    }

    const V st = Scale(t, s), sb = Scale(b, s);
    // The corners run around the quad. The overlap count, the triangle order in the build and the
    // bits of the corner mask all depend on this order.
    const V aCorners[4] = {Sub(Sub(c, st), sb), Sub(Add(c, st), sb), Add(Add(c, st), sb), Add(Sub(c, st), sb)};
    // Picks one of four quarters of the texture: k = 2 gives U from 0.5 to 1 and V from 0 to 0.5.
    // The mask turns a draw of exactly 4 into 0.
    const u32 k = u32(s32(MTH_fn_fRandomRange(0.0f, 4.0f))) & 3u;
    const f32 fU = (k & 2) ? 0.5f : 0.0f, fW = (k & 1) ? 0.5f : 0.0f;
    const f32 aafUV[4][2] = {{fU + 0.5f, fW}, {fU + 0.5f, fW + 0.5f}, {fU, fW + 0.5f}, {fU, fW}};
    V vNormal, vTangent;
    if (bSecond) {
        vNormal = Scale(b, -1.0f);
        vTangent = t;
    } else {
        // These are rows of the inverse transform, not the hit's normal. The overlap count
        // compares whatever vector is stored here.
        vNormal = {stLocal.m[0][0], stLocal.m[0][1], stLocal.m[0][2]};
        vTangent = {stLocal.m[1][0], stLocal.m[1][1], stLocal.m[1][2]};
    }
    const bool bBody = (pRow->m_ucFlags & ENV_C_ucDecalBodySpace) != 0;
    // Outside body space the directions go to world space now, while the corners stay local until
    // clipping is done, because the mesh they are clipped against is local.
    if (!bBody) {
        const V vN = vNormal, vT = vTangent;
        MTH_fn_vTransformVector(&stWorld, &vN, &vNormal);
        MTH_fn_vTransformVector(&stWorld, &vT, &vTangent);
    }
    for (u32 i = 0; i < 4; ++i) {
        ENV_st_DecalVertex& v = pQuad->m_astVertices[i];
        v.m_stPosition = aCorners[i];
        v.m_ulColour = ulColour;
        v.m_fU = aafUV[i][0];
        v.m_fV = aafUV[i][1];
        v.m_stNormal = vNormal;
        v.m_stTangent = vTangent;
    }

    // Clipping.
    bool bPending = false;
    // A hit on a shape carries no triangle to clip against. Only a box shape is clamped; a decal
    // on another shape keeps its full quad.
    if (pHit->m_ucHitFlags & PHY_C_ucHitShape) {
        if (pRow->m_pstShape && PHY_fn_bIsBoxShape(pRow->m_pstShape)) {
            V h;
            PHY_fn_vGetBoxDimensions(pRow->m_pstShape, &h);
            ENV_fn_vClampDecalToBox(pQuad, &h);
        }
    } else {
        ENV_st_DecalMesh stMesh;
        if (!MeshOf(o, pHit->m_ucZone, &stMesh) || pHit->m_lTriangle < 0 ||
            u32(pHit->m_lTriangle) >= stMesh.m_ulTriangles) {
            // The triangle index must lie within the mesh before Corner reads it; a hit that fails
            // this leaves no decal.
            ENV_fn_vRemoveDecalRow(m, lRow);
            return 0;
        }
        const u32 tri = u32(pHit->m_lTriangle);
        const V p[3] = {Corner(stMesh, tri, 0), Corner(stMesh, tri, 1), Corner(stMesh, tri, 2)};
        bool bInside = true;
        for (u32 e = 0; e < 3; ++e)
            bInside &= ENV_fn_bInsideEdgeBy(&c, &p[e], &p[(e + 1) % 3], &p[(e + 2) % 3], kHalfDiagonal * s);
        u8 ucMask = 0;
        for (u32 i = 0; i < 4 && !bInside; ++i) {
            bool bIn = true;
            for (u32 e = 0; e < 3; ++e)
                bIn &= ENV_fn_bOnInnerSide(&aCorners[i], &p[e], &p[(e + 1) % 3], &p[(e + 2) % 3]);
            if (!bIn)
                ucMask |= u8(1u << i);
        }
        if (ucMask) {
            if (pRow->m_pstShape || JointShape(pPhysics, pHit->m_ucBody)) {
                const ENV_st_DecalPending stPending{o, lRow, pHit->m_lTriangle, pHit->m_ucZone, pHit->m_ucBody, ucMask};
                // The clipping is left to the frame task. If the push fails, the decal stays
                // unclipped and bPending stays false.
                bPending = ENG_fn_pArrayPush(&m->m_stPending, sizeof(ENV_st_DecalPending), &stPending) != nullptr;
                pRow = ENV_fn_pstGetDecalRow(m, lRow);
            } else {
                ENV_fn_vWalkDecalMask(pQuad, ucMask, &stMesh, pHit->m_lTriangle, nullptr, 0);
            }
        }
    }
    if (!bBody)
        for (ENV_st_DecalVertex& v : pQuad->m_astVertices) {
            // The copy keeps the input apart from the output, since the result is written over the
            // same vertex.
            const V local = v.m_stPosition;
            MTH_fn_vTransformPoint(&stWorld, &local, &v.m_stPosition);
        }

    // Counting comes after the move to world space, because older rows are stored in their final
    // space and the distances would otherwise mix two spaces.
    const s32 lOverlaps = ENV_fn_lCountDecalOverlaps(m, lRow, s);
    if (lOverlaps > kMostOverlaps) {
        // The entry pushed above is still the last one, so lowering the count drops exactly that
        // entry. Left in, it would name a freed row that another decal could take over.
        if (bPending)
            --m->m_stPending.m_ulCount;
        ENV_fn_vRemoveDecalRow(m, lRow);
        return 0;
    }
    if (lOverlaps > 0) {
        // (1 - 0.2 n) x 255, exactly.
        const u32 ulOpacity = 255u - 51u * u32(lOverlaps);
        for (ENV_st_DecalVertex& v : pQuad->m_astVertices)
            v.m_ulColour = (v.m_ulColour & 0xFF00FFFFu) | (ulOpacity << 16);
    }
    return pRow->m_ulId;
}

// Works through the clipping queued by impact decals. Rows can be removed or reused between the
// hit and this call, so each entry is checked against its object's visual before its quad is
// touched.
void ENV_fn_vClipDeferredDecals()
{
    ENV_st_DecalManager* m = ENV_fn_pstGetDecalManager();
    if (!m)
        return;
    for (u32 i = 0; i < m->m_stPending.m_ulCount; ++i) {
        const ENV_st_DecalPending e = Data<ENV_st_DecalPending>(m->m_stPending)[i];
        GAO_st_GameObject* o = e.m_pstObject;
        ENV_st_DecalRow* pRow = ENV_fn_pstGetDecalRow(m, e.m_lRow);
        if (!o || !pRow || (o->m_ucActivityFlags & kSuppressed) || pRow->m_pstOwner != GAO_fn_pstVisualOf(o) ||
            !pRow->m_pstOwner || pRow->m_lFirstQuad < 0)
            continue;
        ENV_st_DecalMesh stMesh;
        if (!MeshOf(o, e.m_ucZone, &stMesh))
            continue;
        PHY_st_ShapeRecord* pShape = pRow->m_pstShape ? pRow->m_pstShape : JointShape(ComponentOf(o), e.m_ucBody);
        if (!pShape)
            continue;
        MTH_st_Matrix stShape;
        PHY_fn_vGetShapeMatrix(pShape, &stShape);
        ENV_st_DecalQuad& q = Data<ENV_st_DecalQuad>(m->m_stQuads)[pRow->m_lFirstQuad];
        const bool bBody = (pRow->m_ucFlags & ENV_C_ucDecalBodySpace) != 0;
        MTH_st_Matrix stInverse;
        MTH_fn_vInvert3x3(&stInverse, &stShape);
        // World-space corners are brought into the shape's space for the walk and taken back
        // afterwards with the same matrix.
        if (!bBody)
            for (ENV_st_DecalVertex& v : q.m_astVertices) {
                const V w = v.m_stPosition;
                MTH_fn_vTransformPoint(&stInverse, &w, &v.m_stPosition);
            }
        V lo = q.m_astVertices[0].m_stPosition, hi = lo;
        for (const ENV_st_DecalVertex& v : q.m_astVertices)
            for (s32 a = 0; a < 3; ++a) {
                *MTH_fn_pComponent(&lo, a) = std::min(MTH_fn_fComponent(&lo, a), MTH_fn_fComponent(&v.m_stPosition, a));
                *MTH_fn_pComponent(&hi, a) = std::max(MTH_fn_fComponent(&hi, a), MTH_fn_fComponent(&v.m_stPosition, a));
            }
        for (s32 a = 0; a < 3; ++a)
            if (MTH_fn_fComponent(&hi, a) - MTH_fn_fComponent(&lo, a) < 0.02f) {
                *MTH_fn_pComponent(&lo, a) -= 0.01f;
                *MTH_fn_pComponent(&hi, a) += 0.01f;
                break;
            }
        // The scratch array is shared by the entries and overwritten for each, so its contents
        // hold only until the next query. Its size limits how many triangles the walk is offered.
        const s32 n = PHY_fn_lQueryMeshTrianglesInBox(&lo, &hi, MeshHolderOf(o, e.m_ucZone), m->m_alScratch,
                                                      ENV_C_ulDecalScratch);
        ENV_fn_vWalkDecalMask(&q, e.m_ucCornerMask, &stMesh, e.m_lTriangle, m->m_alScratch, u32(n));
        if (!bBody)
            for (ENV_st_DecalVertex& v : q.m_astVertices) {
                const V l = v.m_stPosition;
                MTH_fn_vTransformPoint(&stShape, &l, &v.m_stPosition);
            }
    }
    // Skipped entries are dropped too; nothing is tried again in a later frame.
    m->m_stPending.m_ulCount = 0;
}
