// The geometry of decal placement: the decal's frame on a surface, the side
// tests against a triangle's edges, and the walk that follows one decal edge
// across a collision mesh, clipping it where the surface ends or folds.
#include "engine/effects/env_decal_manager.h"

#include <cmath>

#include "engine/foundation/mth_scalar.h"
#include "engine/foundation/mth_vector.h"
#include "trov/core/trov_float_cast.h"

namespace {

using V = MTH_st_Vector3;

// Compared with the cosine between two triangle normals. 0.95 allows a bend of about 18 degrees
// before the surface counts as folded.
constexpr f32 kFlat = 0.95f;
// A cosine of 0.99998 is about 0.36 degrees off the z axis.
constexpr f32 kUpright = 0.99998f;
// The first triangle has depth 0, so a path covers at most ten triangles. The limit ends the
// recursion on meshes that close on themselves.
constexpr u32 kMaxDepth = 9;

V Sub(const V& a, const V& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
f32 Dot(const V& a, const V& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The inner direction of an edge: the part of (O - E0) square to the edge;
// false for an edge of no length.
bool InnerDirection(const V& e0, const V& e1, const V& o, V* pN)
{
    const V e = Sub(e1, e0);
    const f32 ee = Dot(e, e);
    if (ee <= 0.0f)
        return false;
    const V d = Sub(o, e0);
    // For E0 = (0,0,0), E1 = (4,0,0) and O = (1,3,0), k is 4 / 16 = 0.25 and the result is
    // (0,3,0). Its length is O's distance from the edge, not 1.
    const f32 k = Dot(d, e) / ee;
    *pN = {d.x - k * e.x, d.y - k * e.y, d.z - k * e.z};
    return true;
}

V Vertex(const ENV_st_DecalMesh& m, u32 ulIndex)
{
    const f32* p = m.m_pfVertices + 3u * ulIndex;
    return {p[0], p[1], p[2]};
}

void Corners(const ENV_st_DecalMesh& m, u32 t, V c[3])
{
    for (u32 k = 0; k < 3; ++k)
        c[k] = Vertex(m, m.m_pulTriangles[3 * t + k]);
}

// The sign follows the corner order, so neighbours wound in opposite ways give opposite normals on
// a flat surface. Walk therefore accepts cosines near -1 as well.
V Normal(const V c[3])
{
    V n;
    const V a = Sub(c[1], c[0]), b = Sub(c[2], c[0]);
    MTH_fn_vCross(&a, &b, &n);
    MTH_fn_vNormalizeOrZero(&n);
    return n;
}

// The triangle of the candidates (all of the mesh without a list) other than
// t that shares edge k of t, end points equal exactly, with its edge index.
s32 Neighbour(const ENV_st_DecalMesh& m, u32 t, u32 k, const s32* plList, u32 ulListCount, u32* pulEdge)
{
    const u32 a = 3 * t + k, b = 3 * t + (k + 1) % 3;
    const V ea = Vertex(m, m.m_pulTriangles[a]), eb = Vertex(m, m.m_pulTriangles[b]);
    // The first match in this order wins where more than two triangles share an edge. A list that
    // is present but empty gives no candidates, so each edge then counts as the surface's end.
    const u32 n = plList ? ulListCount : m.m_ulTriangles;
    for (u32 i = 0; i < n; ++i) {
        const s32 lOther = plList ? plList[i] : s32(i);
        if (lOther < 0 || u32(lOther) >= m.m_ulTriangles || u32(lOther) == t)
            continue;
        V c[3];
        Corners(m, u32(lOther), c);
        for (u32 j = 0; j < 3; ++j) {
            const V& p = c[j];
            const V& q = c[(j + 1) % 3];
            // Positions are compared, not vertex indices, so triangles with their own copies of
            // the corners still meet. Both directions are tried because the winding may differ.
            const bool bSame = (p.x == ea.x && p.y == ea.y && p.z == ea.z && q.x == eb.x && q.y == eb.y && q.z == eb.z);
            const bool bSwapped = (p.x == eb.x && p.y == eb.y && p.z == eb.z && q.x == ea.x && q.y == ea.y && q.z == ea.z);
            if (bSame || bSwapped) {
                *pulEdge = j;
                return lOther;
            }
        }
    }
    return -1;
}

void Walk(ENV_st_DecalVertex* pA, ENV_st_DecalVertex* pB, const ENV_st_DecalMesh& m, s32 lTriangle, u32 ulDepth,
          u32 ulEntry, const s32* plList, u32 ulListCount)
{
    if (ulDepth > kMaxDepth || lTriangle < 0 || u32(lTriangle) >= m.m_ulTriangles)
        return;
    V c[3];
    Corners(m, u32(lTriangle), c);
    for (u32 k = 0; k < 3; ++k) {
        // The edge the walk came in by is skipped, or the recursion would turn straight back.
        if (k == ulEntry)
            continue;
        const V& e0 = c[k];
        const V& e1 = c[(k + 1) % 3];
        const V& o = c[(k + 2) % 3];
        // Ends on the same side do not cross this edge. Clipping and deeper walks move the ends in
        // place, so later edges are tested with the new positions.
        if (ENV_fn_bOnInnerSide(&pA->m_stPosition, &e0, &e1, &o) == ENV_fn_bOnInnerSide(&pB->m_stPosition, &e0, &e1, &o))
            continue;
        u32 ulEdge = 0;
        const s32 lNext = Neighbour(m, u32(lTriangle), k, plList, ulListCount, &ulEdge);
        if (lNext >= 0) {
            V d[3];
            Corners(m, u32(lNext), d);
            const f32 fCos = Dot(Normal(c), Normal(d));
            const bool bFlat = fCos > kFlat || fCos < -kFlat;
            // On a flat join nothing is moved and only the crossing is wanted; at a fold the outer
            // end is pulled back to the edge.
            const f32 t = ENV_fn_fClipDecalEdge(pA, pB, &e0, &e1, &o, !bFlat, fCos);
            if (bFlat && t < 1.0f)
                Walk(pA, pB, m, lNext, ulDepth + 1, ulEdge, plList, ulListCount);
        } else {
            // A cosine of 1 gives an opacity byte of 0 at the surface's end.
            ENV_fn_fClipDecalEdge(pA, pB, &e0, &e1, &o, true, 1.0f);
        }
    }
}

}  // namespace

f32 ENV_fn_fBuildDecalFrame(f32 fJitter, const MTH_st_Vector3* pN, MTH_st_Vector3* pT, MTH_st_Vector3* pB)
{
    const V& n = *pN;
    const f32 r = MTH_fn_fRandomRange(-fJitter, fJitter);
    V t;
    // Close to vertical, the z axis has almost no part left in the surface, so the tangent starts
    // from the x axis instead.
    if (n.z > kUpright) {
        t = {1.0f, r, 0.0f};
    } else if (n.z < -kUpright) {
        t = {-1.0f, r, 0.0f};
    } else {
        // The z axis less its part along n, which must be of unit length. For n = (0.6, 0, 0.8)
        // this is (-0.48, 0, 0.36), normalised below to (-0.8, 0, 0.6).
        t = {-n.x * n.z, -n.y * n.z, 1.0f - n.z * n.z};
        if (fJitter != 0.0f) {
            // This direction is square to n, so the jitter turns the tangent without lifting it
            // off the surface.
            V s = {n.y, -n.x, 0.0f};
            MTH_fn_vNormalizeOrZero(&s);
            t = {t.x + r * s.x, t.y + r * s.y, t.z + r * s.z};
        }
    }
    MTH_fn_vNormalizeOrZero(&t);
    *pT = t;
    MTH_fn_vCross(pN, &t, pB);
    // The result is a random factor around 1: a jitter of 0.2 gives 0.9 to 1.1.
    return MTH_fn_fRandomRange(1.0f - 0.5f * fJitter, 1.0f + 0.5f * fJitter);
}

bool ENV_fn_bOnInnerSide(const MTH_st_Vector3* pP, const MTH_st_Vector3* pE0, const MTH_st_Vector3* pE1,
                         const MTH_st_Vector3* pO)
{
    V n;
    // A point exactly on the edge is not inside. An edge of no length answers false for both ends,
    // so Walk passes it by.
    return InnerDirection(*pE0, *pE1, *pO, &n) && Dot(Sub(*pP, *pE0), n) > 0.0f;
}

bool ENV_fn_bInsideEdgeBy(const MTH_st_Vector3* pP, const MTH_st_Vector3* pE0, const MTH_st_Vector3* pE1,
                          const MTH_st_Vector3* pO, f32 fDistance)
{
    V n;
    if (!InnerDirection(*pE0, *pE1, *pO, &n))
        return false;
    const f32 len = std::sqrt(Dot(n, n));
    // Dividing by the length turns the product into a distance: with n = (0,3,0) and a point 2
    // inside the edge, 6 / 3 = 2. A negative fDistance also accepts points slightly outside.
    return len > 0.0f && Dot(Sub(*pP, *pE0), n) / len > fDistance;
}

f32 ENV_fn_fClipDecalEdge(ENV_st_DecalVertex* pA, ENV_st_DecalVertex* pB, const MTH_st_Vector3* pE0,
                          const MTH_st_Vector3* pE1, const MTH_st_Vector3* pO, bool bClip, f32 fCos)
{
    V n;
    if (!InnerDirection(*pE0, *pE1, *pO, &n))
        return 1.0f;
    ENV_st_DecalVertex* s = pA;
    ENV_st_DecalVertex* q = pB;
    V dir = Sub(pB->m_stPosition, pA->m_stPosition);
    // Makes s the end farther inside and q the one that may be moved, whichever order the caller
    // used.
    if (Dot(dir, n) > 0.0f) {
        s = pB;
        q = pA;
        dir = {-dir.x, -dir.y, -dir.z};
    }
    const f32 fDen = Dot(dir, n);
    // A segment parallel to the edge has no crossing; 1 keeps Walk from going on.
    if (fDen == 0.0f)
        return 1.0f;
    // The fraction of the way from s to q: 3 inside and 1 outside gives 3 / 4 = 0.75.
    const f32 t = -Dot(Sub(s->m_stPosition, *pE0), n) / fDen;
    if (bClip && t > 0.0f && t < 1.0f) {
        q->m_stPosition = {s->m_stPosition.x + t * dir.x, s->m_stPosition.y + t * dir.y,
                           s->m_stPosition.z + t * dir.z};
        // The texture coordinates move by the same fraction, so the texture is cut off rather than
        // squeezed.
        q->m_fU = s->m_fU * (1.0f - t) + q->m_fU * t;
        q->m_fV = s->m_fV * (1.0f - t) + q->m_fV * t;
        // The byte is 0 for a cosine of 1 or -1 and rises to 255 at a right-angled fold. Only bits
        // 16 to 23 of the colour change.
        const f32 a = 1.0f - std::fabs(fCos);
        const u32 ulOpacity = u32(Trov::FloatToInt<s32>(a * a * 255.4f, 0));
        q->m_ulColour = (q->m_ulColour & 0xFF00FFFFu) | ((ulOpacity & 0xFFu) << 16);
    }
    return t;
}

// ENV_C_ulNoEntryEdge must not be 0, 1 or 2, or Walk would leave out that edge of the first
// triangle.
void ENV_fn_vWalkDecalEdge(ENV_st_DecalVertex* pA, ENV_st_DecalVertex* pB, const ENV_st_DecalMesh* pMesh,
                           s32 lTriangle)
{
    if (pMesh)
        Walk(pA, pB, *pMesh, lTriangle, 0, ENV_C_ulNoEntryEdge, nullptr, 0);
}

void ENV_fn_vWalkDecalEdgeInList(ENV_st_DecalVertex* pA, ENV_st_DecalVertex* pB, const ENV_st_DecalMesh* pMesh,
                                 s32 lTriangle, const s32* plList, u32 ulCount)
{
    if (pMesh)
        Walk(pA, pB, *pMesh, lTriangle, 0, ENV_C_ulNoEntryEdge, plList, ulCount);
}

// The box is centred on the origin, so the vertices must already be in its space. Texture
// coordinates are not adjusted.
void ENV_fn_vClampDecalToBox(ENV_st_DecalQuad* pQuad, const MTH_st_Vector3* pHalf)
{
    for (ENV_st_DecalVertex& v : pQuad->m_astVertices)
        for (s32 i = 0; i < 3; ++i) {
            f32* p = MTH_fn_pComponent(&v.m_stPosition, i);
            const f32 h = MTH_fn_fComponent(pHalf, i);
            *p = *p < -h ? -h : *p > h ? h : *p;
        }
}

void ENV_fn_vWalkDecalMask(ENV_st_DecalQuad* pQuad, u8 ucMask, const ENV_st_DecalMesh* pMesh, s32 lTriangle,
                           const s32* plList, u32 ulCount)
{
    // Each row holds two vertex indices and the mask bits of both, so an edge is walked when
    // either end is marked: mask 0x1 walks 0-3, then 1-0. Edges share vertices, so a later one
    // starts from positions an earlier one moved.
    static constexpr u8 kEdges[4][3] = {{1, 2, 0x6}, {0, 3, 0x9}, {1, 0, 0x3}, {2, 3, 0xC}};
    ENV_st_DecalVertex* v = pQuad->m_astVertices;
    for (const auto& e : kEdges)
        if (ucMask & e[2]) {
            if (plList)
                ENV_fn_vWalkDecalEdgeInList(&v[e[0]], &v[e[1]], pMesh, lTriangle, plList, ulCount);
            else
                ENV_fn_vWalkDecalEdge(&v[e[0]], &v[e[1]], pMesh, lTriangle);
        }
}
