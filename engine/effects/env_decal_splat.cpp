// Splats: a type's texture projected along a direction onto every triangle
// of the nearby objects' collision meshes, one decal triangle per touched
// triangle, all of one id.
#include "engine/effects/env_decal_manager.h"

#include <algorithm>
#include <cmath>

#include "engine/foundation/geo_types.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/foundation/mth_vector.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_component_ops.h"
#include "engine/physics/phy_world.h"
#include "engine/world/gao_identity.h"
#include "engine/world/col_module.h"
#include "engine/world/col_zone.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_activation.h"
#include "engine/world/wor_world.h"

namespace {

using V = MTH_st_Vector3;

// An object with either bit set in its activity flags takes no splat.
constexpr u8 kSuppressed = 0x08 | 0x10;

V Sub(const V& a, const V& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
f32 Dot(const V& a, const V& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct P2 {
    f32 u, w;
};

// Twice the signed area of a, b, c: the sign tells the side of the line a b on which c lies, and
// zero means the three are in line. For (0, 0), (1, 0), (0, 1) it is 1.
f32 Orient(const P2& a, const P2& b, const P2& c)
{
    return (b.u - a.u) * (c.w - a.w) - (b.w - a.w) * (c.u - a.u);
}

// The cooked mesh of the object's stored zone-set mesh, null when none.
const PHY_st_MeshHolder* ZoneMesh(const GAO_st_GameObject* o, u32 i)
{
    const COL_st_CollisionMesh* pMesh = GAO_fn_pstGetZoneSetMesh(o, i);
    return pMesh ? static_cast<const PHY_st_MeshHolder*>(pMesh->m_pLinked) : nullptr;
}


// What one splat carries from triangle to triangle. The row and id outlive an object's turn in the
// loop, which is how rows on several objects come to share one id.
struct Splat {
    ENV_st_DecalManager* m = nullptr;
    s32 lType = -1;
    u8 ucKind = 0;
    f32 fSize = 1.0f;
    V c{}, dir{}, t{}, b{};  // in the space of the triangles
    // In the space the vertices are stored in: the body's for a body, the world's otherwise.
    V normal{}, tangent{};
    u32 ulColour = 0;
    s32 lRow = -1;
    u32 ulId = 0;
};

// Accepts the triangle when the projected square [0, 1]^2 meets it; then
// writes it as a decal triangle into the current row.
void Project(Splat& s, const V p[3], const MTH_st_Matrix* pToWorld, bool bNewRow, u8 ucFlags,
             PHY_st_ShapeRecord* pShape, GAO_st_Visual* pOwner, bool* pbRowTaken)
{
    V e1 = Sub(p[1], p[0]), e2 = Sub(p[2], p[0]), n;
    MTH_fn_vCross(&e1, &e2, &n);
    MTH_fn_vNormalizeOrZero(&n);
    // The triangle's normal must lie within about 84 degrees of the projection direction. A
    // triangle of no area has a zero normal and fails here too.
    if (Dot(n, s.dir) < 0.1f)
        return;
    f32 d[3];
    bool bNear = false, bFront = false;
    for (u32 k = 0; k < 3; ++k) {
        // Depth along the projection: positive for a vertex on the source's side of the centre,
        // negative beyond it. The triangle is dropped when all three lie more than three sizes
        // before the centre or all more than one size beyond it; with size 2 the slab runs from 6
        // before to 2 beyond.
        d[k] = Dot(Sub(s.c, p[k]), s.dir);
        bNear |= d[k] <= 3.0f * s.fSize;
        bFront |= d[k] >= -s.fSize;
    }
    if (!bNear || !bFront)
        return;
    P2 uv[3];
    for (u32 k = 0; k < 3; ++k) {
        // Adding d times the direction slides the vertex onto the plane through the centre. The
        // axes already carry the 1 / size scale, so the dot products are texture units and the 0.5
        // puts the centre in the middle of the texture.
        const V q = {p[k].x - s.c.x + d[k] * s.dir.x, p[k].y - s.c.y + d[k] * s.dir.y, p[k].z - s.c.z + d[k] * s.dir.z};
        uv[k] = {Dot(q, s.t) + 0.5f, Dot(q, s.b) + 0.5f};
    }
    // Three tests are needed: a vertex in the square finds small triangles, a square corner in the
    // triangle finds large ones that enclose the square, and crossing edges find the overlaps with
    // neither.
    bool bAccept = false;
    for (const P2& a : uv)
        bAccept |= a.u >= 0.0f && a.u <= 1.0f && a.w >= 0.0f && a.w <= 1.0f;
    const P2 sq[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (u32 i = 0; i < 4 && !bAccept; ++i) {
        // The three points are read as six packed floats, so P2 must stay exactly two f32 in this
        // order.
        bAccept |= ENV_fn_bPointInTriangle2D(sq[i].u, sq[i].w, &uv[0].u);
        for (u32 k = 0; k < 3 && !bAccept; ++k)
            bAccept |= ENV_fn_bSegmentsCross(&uv[k].u, &uv[(k + 1) % 3].u, &sq[i].u, &sq[(i + 1) % 4].u);
    }
    if (!bAccept)
        return;
    // The row is taken at the first accepted triangle, so an object the projection misses costs
    // none. When the allocation fails the flag stays false and the next accepted triangle tries
    // again.
    if (bNewRow && !*pbRowTaken) {
        if (s.m->m_ulLiveRows >= ENV_C_ulDecalPurgeRows)
            ENV_fn_vPurgeDecals(s.m);
        // A new id is asked for just while the splat has none; later rows go on with the id of the
        // first.
        s.lRow = ENV_fn_lAllocDecalRow(s.m, pOwner, s.lType, s.ulId == 0 ? 1 : 0, s.ucKind);
        if (s.lRow < 0)
            return;
        ENV_st_DecalRow* pRow = ENV_fn_pstGetDecalRow(s.m, s.lRow);
        pRow->m_ucFlags = ucFlags;
        pRow->m_pstShape = pShape;
        s.ulId = pRow->m_ulId;
        *pbRowTaken = true;
    }
    ENV_st_DecalQuad* q = ENV_fn_pstAllocDecalQuad(s.m, s.lRow, ENV_C_lDecalTriangle);
    if (!q)
        return;
    for (u32 k = 0; k < 3; ++k) {
        ENV_st_DecalVertex& v = q->m_astVertices[k];
        // Without a matrix the corners stay in body space, so that the decal can move with its
        // body.
        if (pToWorld)
            MTH_fn_vTransformPoint(pToWorld, &p[k], &v.m_stPosition);
        else
            v.m_stPosition = p[k];
        v.m_ulColour = s.ulColour;
        // The triangle is stored whole, not cut to the square, so coordinates may lie outside 0 to
        // 1.
        v.m_fU = uv[k].u;
        v.m_fV = uv[k].w;
        v.m_stNormal = s.normal;
        v.m_stTangent = s.tangent;
    }
    // A triangle has three corners; the fourth vertex repeats the third so that it holds defined
    // data.
    q->m_astVertices[3] = q->m_astVertices[2];
}

}  // namespace

bool ENV_fn_bSegmentsCross(const f32 a[2], const f32 b[2], const f32 c[2], const f32 d[2])
{
    // The box test also settles segments in one line, where the four orientations are zero and the
    // products below would pass. (0, 0)-(1, 0) and (2, 0)-(3, 0) are told apart here, since 1 < 2.
    if (std::max(a[0], b[0]) < std::min(c[0], d[0]) || std::max(c[0], d[0]) < std::min(a[0], b[0]) ||
        std::max(a[1], b[1]) < std::min(c[1], d[1]) || std::max(c[1], d[1]) < std::min(a[1], b[1]))
        return false;
    const P2 A{a[0], a[1]}, B{b[0], b[1]}, C{c[0], c[1]}, D{d[0], d[1]};
    const f32 o1 = Orient(A, B, C), o2 = Orient(A, B, D), o3 = Orient(C, D, A), o4 = Orient(C, D, B);
    return o1 * o2 <= 0.0f && o3 * o4 <= 0.0f;
}

bool ENV_fn_bPointInTriangle2D(f32 fU, f32 fW, const f32* pfTriangle)
{
    // The horizontal line through the point meets two edges: the point lies
    // between the crossings.
    f32 afX[3];
    u32 n = 0;
    for (u32 k = 0; k < 3; ++k) {
        const f32* a = pfTriangle + 2 * k;
        const f32* b = pfTriangle + 2 * ((k + 1) % 3);
        // One end counts at equal height and the other does not, so a corner on the line is not
        // counted twice and a level edge never reaches the division.
        if ((a[1] <= fW && b[1] > fW) || (b[1] <= fW && a[1] > fW))
            afX[n++] = a[0] + (fW - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
    }
    // Opposite signs mean a crossing on each side; a point on an edge gives zero and is outside.
    // For (0, 0), (4, 0), (0, 4) and the point (1, 1) the crossings are 3 and 0, and 2 * -1 is
    // below zero.
    return n == 2 && (afX[0] - fU) * (afX[1] - fU) < 0.0f;
}

u32 ENV_fn_lCreateSplatDecal(ENV_st_DecalManager* m, const MTH_st_Vector3* pCentre, const MTH_st_Vector3* pSource,
                             s32 lType, u8 ucKind)
{
    const ENV_st_DecalType* pType = ENV_fn_pstGetDecalType(m, lType);
    const WOR_st_World* pWorld = WOR_g_CurrentWorld;
    if (!pType || !pCentre || !pSource || !pWorld || !pWorld->m_stVisibleArray.m_ppObjects)
        return 0;
    // The half side of the cube around the centre that an object's box must meet, equal to the
    // deepest reach Project allows.
    const f32 h = 3.0f * pType->m_fSize;
    const ENV_st_DecalType* pHead = ENV_fn_pstGetDecalType(m, pType->m_lHead);

    Splat s;
    s.m = m;
    s.lType = lType;
    s.ucKind = ucKind;
    s.fSize = pType->m_fSize;
    // When source and centre coincide the direction is zero, each triangle fails the facing test
    // and the result is 0.
    V worldDir = Sub(*pCentre, *pSource);
    MTH_fn_vNormalizeOrZero(&worldDir);
    V worldT, worldB;
    const f32 r = ENV_fn_fBuildDecalFrame(pType->m_fJitter, &worldDir, &worldT, &worldB);
    MTH_fn_vScaleVector(&worldT, r / s.fSize, &worldT);
    MTH_fn_vScaleVector(&worldB, r / s.fSize, &worldB);

    const WOR_st_ObjectArray& a = pWorld->m_stVisibleArray;
    for (u32 i = 0; i < a.m_aulCounts[0]; ++i) {
        auto* o = static_cast<GAO_st_GameObject*>(a.m_ppObjects[a.m_aulOffsets[0] + i]);
        GAO_st_Visual* pVisual = o ? GAO_fn_pstVisualOf(o) : nullptr;
        if (!pVisual || !pVisual->m_pstBox)
            continue;
        const GEO_st_Box& box = *pVisual->m_pstBox;
        if (!(box.m_stMin.x < pCentre->x + h && box.m_stMax.x > pCentre->x - h && box.m_stMin.y < pCentre->y + h &&
              box.m_stMax.y > pCentre->y - h && box.m_stMin.z < pCentre->z + h && box.m_stMax.z > pCentre->z - h))
            continue;
        if ((o->m_ucActivityFlags & kSuppressed) ||
            (m->m_fPressure >= 0.95f && pVisual->m_ucVisibilityCountdown <= ENV_C_ucDecalVisible))
            continue;
        const u32 ulMeshes = GAO_fn_ulZoneSetMeshCount(o);
        if (!ulMeshes)
            continue;
        // One shade for each object. With q = 100, v is 155; a shift of 3 makes the second byte 19
        // + 32 = 51, and the word is 0x00FF339B, its drawn alpha starting at 0.
        const f32 q = MTH_fn_fRandomRange(96.0f, 160.0f);
        const u32 v = u32(s32(255.0f - q)) & 0xFFu;
        const u32 ulShift = pHead ? pHead->m_ucColourShift : 3u;
        s.ulColour = v | ((((v >> ulShift) + 32u) & 0xFFu) << 8) | 0x00FF0000u;

        const PHY_st_Component* pPhysics =
            (o->m_ulIdentityFlags & GAO_C_ulDynamics) && o->m_pstDynamics && o->m_pstDynamics->m_ucKind == 0
                ? o->m_pstDynamics
                : nullptr;
        const bool bBody = pPhysics && PHY_fn_ucGetBodyCount(pPhysics);
        const MTH_st_Matrix stPlacement = ENV_fn_stDecalOwnerTransform(pVisual);
        // An object without bodies keeps one row across its zones, as their vertices all end in
        // world space.
        bool bRowTaken = false;
        for (u32 z = 0; z < ulMeshes; ++z) {
            const PHY_st_MeshHolder* pHolder = ZoneMesh(o, z);
            const f32* pfV = PHY_fn_pMeshVertices(pHolder);
            const u32* pulT = PHY_fn_pMeshTriangles(pHolder);
            const u32 ulTriangles = PHY_fn_ulMeshTriangleCount(pHolder);
            if (!pfV || !pulT)
                continue;
            PHY_st_ShapeRecord* pShape = nullptr;
            MTH_st_Matrix stPose = stPlacement;
            if (bBody) {
                // A body's zone follows the body: its pose, its shape.
                pShape = z < 255 ? PHY_fn_pFindShapeBySetZone(pPhysics, u8(z)) : nullptr;
                // A zone with no shape, or whose shape has no body, has no pose to follow and is
                // passed over.
                if (!pShape || !pShape->m_pstBody)
                    continue;
                PHY_fn_vGetShapeMatrix(pShape, &stPose);
                bRowTaken = false;  // a row for each zone
            }
            // Centre and axes are brought into the mesh's space once per zone, so triangles are
            // tested untransformed and just the accepted ones are moved to the world.
            MTH_st_Matrix stLocal;
            MTH_fn_vInvert3x3(&stLocal, &stPose);
            MTH_fn_vTransformPoint(&stLocal, pCentre, &s.c);
            MTH_fn_vTransformVector(&stLocal, &worldDir, &s.dir);
            MTH_fn_vTransformVector(&stLocal, &worldT, &s.t);
            MTH_fn_vTransformVector(&stLocal, &worldB, &s.b);
            MTH_fn_vNormalizeTo(&s.t, &s.normal);
            MTH_fn_vNormalizeTo(&s.b, &s.tangent);
            if (!bBody) {
                const V n = s.normal, t = s.tangent;
                MTH_fn_vTransformVector(&stPose, &n, &s.normal);
                MTH_fn_vTransformVector(&stPose, &t, &s.tangent);
            }
            for (u32 t = 0; t < ulTriangles; ++t) {
                const V p[3] = {{pfV[3 * pulT[3 * t]], pfV[3 * pulT[3 * t] + 1], pfV[3 * pulT[3 * t] + 2]},
                                {pfV[3 * pulT[3 * t + 1]], pfV[3 * pulT[3 * t + 1] + 1], pfV[3 * pulT[3 * t + 1] + 2]},
                                {pfV[3 * pulT[3 * t + 2]], pfV[3 * pulT[3 * t + 2] + 1], pfV[3 * pulT[3 * t + 2] + 2]}};
                Project(s, p, bBody ? nullptr : &stPose, true, bBody ? ENV_C_ucDecalBodySpace | ENV_C_ucDecalSplat
                                                                     : ENV_C_ucDecalSplat,
                        pShape, pVisual, &bRowTaken);
            }
        }
    }
    return s.ulId;
}
