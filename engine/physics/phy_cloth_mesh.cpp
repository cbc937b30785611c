// The meshes of cloths and ropes: made for a cloth, refilled from its
// particles every frame with their bounding box, and released with it.
#include "engine/physics/phy_cloth.h"

#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

constexpr u32 kRopeSides = 10;
constexpr u32 kRopeVertices = 2 * kRopeSides;  // per segment: two rings
constexpr f32 kRopeAngle = 0.6283185f;         // 2 pi / 10

// One segment frame for every rope: rope refills never run side by side.
MTH_st_Matrix s_stSegmentFrame;

// The fields add up to the stride: 3 + 3 + 2 + 2 + 4 floats make 56 bytes. The assertion below
// fails if a field is added without changing the stride that the buffers are created with.
struct Vertex {
    f32 m_afPosition[3];
    f32 m_afNormal[3];
    f32 m_afCoordinates[2];
    f32 m_afCoordinates1[2];
    f32 m_afUnused[4];
};
static_assert(sizeof(Vertex) == PHY_C_ulClothVertexStride);

GDRV_st_Mesh* MeshOf(const PHY_st_Cloth* c) { return static_cast<GDRV_st_Mesh*>(c->m_pMesh); }

const MTH_st_Vector3& Before(const PHY_st_Cloth* c, u32 n)
{
    return c->m_pstPoints[n].m_astPosition[PHY_fn_ucClothParity(c)];
}

// Leaves the box inside out, so that the first point given to Widen becomes both corners: with x =
// 5, the minimum goes from FLT_MAX to 5 and the maximum from -FLT_MAX to 5. Without it before a
// fill, the box would keep the extent of earlier frames.
void ResetBox(PHY_st_Cloth* c)
{
    c->m_astBox[0] = {FLT_MAX, FLT_MAX, FLT_MAX};
    c->m_astBox[1] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
}

void Widen(PHY_st_Cloth* c, const f32* p)
{
    f32* afMin = &c->m_astBox[0].x;
    f32* afMax = &c->m_astBox[1].x;
    for (u32 i = 0; i < 3; ++i) {
        afMin[i] = p[i] < afMin[i] ? p[i] : afMin[i];
        afMax[i] = p[i] > afMax[i] ? p[i] : afMax[i];
    }
}

void Put(Vertex& v, const MTH_st_Vector3& p, const MTH_st_Vector3& n)
{
    v.m_afPosition[0] = p.x, v.m_afPosition[1] = p.y, v.m_afPosition[2] = p.z;
    v.m_afNormal[0] = n.x, v.m_afNormal[1] = n.y, v.m_afNormal[2] = n.z;
}

void PutCoordinates(Vertex& v, f32 u, f32 w)
{
    v.m_afCoordinates[0] = v.m_afCoordinates1[0] = u;
    v.m_afCoordinates[1] = v.m_afCoordinates1[1] = w;
}

bool IsRope(const PHY_st_Cloth* c) { return c->m_ucRows == 1; }

// A rope has 10 sides of two triangles for each segment, 20 in all, the same number as
// kRopeVertices. A grid has two for each cell: 4 rows by 5 columns give 2 * 3 * 4 = 24. With fewer
// than two columns the count is 0 and no mesh is made.
u32 TriangleCount(const PHY_st_Cloth* c)
{
    if (c->m_ucColumns < 2)
        return 0;
    if (IsRope(c))
        return kRopeVertices * (c->m_ucColumns - 1u);
    return 2u * (c->m_ucRows - 1u) * (c->m_ucColumns - 1u);
}

// The sides of a rope segment share ring vertices, 20 for 20 triangles, so both counts are equal.
// Grid triangles share none, which lets each carry its own flat normal: 24 triangles take 72
// vertices.
u32 VertexCount(const PHY_st_Cloth* c) { return IsRope(c) ? TriangleCount(c) : 3 * TriangleCount(c); }

// Positions and normals of a grid from the points of buffer p; texture
// coordinates too when bCoordinates.
void FillGrid(PHY_st_Cloth* c, Vertex* v, bool bCoordinates)
{
    const u32 R = c->m_ucRows, C = c->m_ucColumns;
    const f32 U = c->m_afTextureScale[0], V = c->m_afTextureScale[1];
    u32 o = 0;
    for (u32 i = 0; i + 1 < R; ++i)
        for (u32 j = 0; j + 1 < C; ++j) {
            // Both triangles share the diagonal from (i + 1, j) to (i, j + 1) and turn the same
            // way round, so their normals face the same side of the cloth. Points lie row by row:
            // with 5 columns, (1, 2) is point 1 * 5 + 2 = 7.
            const u32 aulTriangles[2][3][2] = {{{i, j}, {i + 1, j}, {i, j + 1}}, {{i + 1, j}, {i + 1, j + 1}, {i, j + 1}}};
            for (const auto& t : aulTriangles) {
                MTH_st_Vector3 p[3];
                for (u32 k = 0; k < 3; ++k)
                    p[k] = Before(c, t[k][0] * C + t[k][1]);
                const MTH_st_Vector3 e1 = {p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
                const MTH_st_Vector3 e2 = {p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
                // The cross product is not normalised: its length is twice the triangle's area, so
                // readers of these normals must not count on unit length.
                const MTH_st_Vector3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
                for (u32 k = 0; k < 3; ++k, ++o) {
                    Put(v[o], p[k], n);
                    Widen(c, v[o].m_afPosition);
                    if (bCoordinates)
                        PutCoordinates(v[o], U * static_cast<f32>(t[k][0]) / static_cast<f32>(R),
                                       V * static_cast<f32>(t[k][1]) / static_cast<f32>(C));
                }
            }
        }
}

void Transform(const MTH_st_Matrix& m, f32 x, f32 y, f32 z, MTH_st_Vector3* out)
{
    out->x = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
    out->y = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
    out->z = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
}

void FillRope(PHY_st_Cloth* c, Vertex* v, bool bCoordinates)
{
    const u32 C = c->m_ucColumns;
    const f32 U = c->m_afTextureScale[0], V = c->m_afTextureScale[1];
    const MTH_st_Vector3 n = {1, 1, 1};
    for (u32 s = 0; s + 1 < C; ++s) {
        // Writes s_stSegmentFrame, which the Transform calls below read, so it has to come before
        // the sides of this segment.
        PHY_fn_vRopeSegmentFrame(&Before(c, s), &Before(c, s + 1), c->m_fRowSpacing);
        for (u32 k = 0; k < kRopeSides; ++k) {
            const f32 a = static_cast<f32>(k) * kRopeAngle;
            // The frame scales this radius of 0.5 by the row spacing, which makes the spacing the
            // rope's full thickness: 0.2 gives a tube of radius 0.1.
            const f32 x = 0.5f * std::cos(a), y = 0.5f * std::sin(a);
            // Even places hold the ring at point s + 1 and odd ones the ring at point s, the order
            // FillIndices counts on. Side 3 of segment 2 has its far vertex at 40 + 6 = 46 and its
            // near one at 47.
            Vertex& far = v[kRopeVertices * s + 2 * k];
            Vertex& near = v[kRopeVertices * s + 2 * k + 1];
            MTH_st_Vector3 p;
            Transform(s_stSegmentFrame, x, y, 1.0f, &p);
            Put(far, p, n);
            Transform(s_stSegmentFrame, x, y, 0.0f, &p);
            Put(near, p, n);
            Widen(c, far.m_afPosition);
            Widen(c, near.m_afPosition);
            if (bCoordinates) {
                const f32 u = U * static_cast<f32>(k) * 0.1f;
                PutCoordinates(far, u, V * static_cast<f32>(s) / static_cast<f32>(C - 1));
                PutCoordinates(near, u, V * static_cast<f32>(s + 1) / static_cast<f32>(C - 1));
            }
        }
    }
}

void FillIndices(const PHY_st_Cloth* c, u16* pw, u32 ulCount)
{
    if (!IsRope(c)) {
        for (u32 i = 0; i < ulCount; ++i)
            pw[i] = static_cast<u16>(i);
        return;
    }
    u32 o = 0;
    for (u32 s = 0; s + 1 < c->m_ucColumns; ++s) {
        const u32 m = kRopeVertices * s;
        for (u32 k = 0; k < kRopeSides; ++k) {
            // Two triangles span the strip between side k and the next. The remainder by 20 closes
            // the tube: for k = 9 the values 18, 19, 20, 19, 21, 20 become 18, 19, 0, 19, 1, 0.
            const u32 aul[6] = {2 * k, 2 * k + 1, 2 * k + 2, 2 * k + 1, 2 * k + 3, 2 * k + 2};
            for (u32 x : aul)
                pw[o++] = static_cast<u16>(m + x % kRopeVertices);
        }
    }
}

void Fill(PHY_st_Cloth* c, Vertex* v, bool bCoordinates)
{
    if (IsRope(c))
        FillRope(c, v, bCoordinates);
    else
        FillGrid(c, v, bCoordinates);
}

// The visual gets a pointer into the cloth, not a copy, so the cloth must stay at its address
// while the visual uses the placement.
void AimVisual(PHY_st_Cloth* c)
{
    c->m_stPosition = Before(c, 0);
    c->m_pstVisual->m_ulFlags |= GAO_C_ulVisualPositionPlacement;
    c->m_pstVisual->m_pPlacement = &c->m_stPosition;
}

}  // namespace

// Builds in s_stSegmentFrame the matrix that lays local Z from 0 to 1 onto the line from a to b
// and scales X and Y by the thickness. The next call overwrites it, so use the result first.
void PHY_fn_vRopeSegmentFrame(const MTH_st_Vector3* a, const MTH_st_Vector3* b, f32 fThickness)
{
    const MTH_st_Vector3 d = {b->x - a->x, b->y - a->y, b->z - a->z};
    // If a and b coincide, the arctangents get zeros and give zero, and nothing divides by the
    // length. The Z row is then zero and both rings of the segment fall together.
    const f32 r = std::sqrt(d.y * d.y + d.z * d.z);
    const f32 L = std::sqrt(d.x * d.x + r * r);
    // The local Z axis turned about Y, then about X, onto d.
    const f32 fAlpha = -std::atan2(d.y, d.z), fBeta = std::atan2(d.x, r);
    const f32 ca = std::cos(fAlpha), sa = std::sin(fAlpha), cb = std::cos(fBeta), sb = std::sin(fBeta);
    const f32 ry[3][3] = {{cb, 0, -sb}, {0, 1, 0}, {sb, 0, cb}};
    const f32 rx[3][3] = {{1, 0, 0}, {0, ca, sa}, {0, -sa, ca}};
    const f32 afScale[3] = {fThickness, fThickness, L};
    MTH_st_Matrix& m = s_stSegmentFrame;
    std::memset(&m, 0, sizeof m);
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) {
            f32 f = 0;
            for (u32 k = 0; k < 3; ++k)
                f += ry[i][k] * rx[k][j];
            m.m[i][j] = f * afScale[i];
        }
    m.m[3][0] = a->x, m.m[3][1] = a->y, m.m[3][2] = a->z, m.m[3][3] = 1.0f;
}

// Makes the mesh, fills it once with coordinates and indices, and hangs it on a new geometry for
// the visual. A cloth that already has a mesh gets null and keeps the one it has.
void* PHY_fn_pCreateClothMesh(PHY_st_Cloth* c, GAO_st_Visual* pstVisual)
{
    // Ropes and bone chains are made without a visual: nothing to draw into.
    GDRV_cl_Driver* poDriver = GDRV_fn_poGetDriver();
    const u32 ulTriangles = c ? TriangleCount(c) : 0;
    if (!c || !pstVisual || !poDriver || ulTriangles == 0 || c->m_pMesh)
        return nullptr;
    GDRV_st_Mesh* pstMesh = GDRV_fn_pstAllocMesh(1);
    if (!pstMesh)
        return nullptr;
    GDRV_fn_vInitMesh(pstMesh, 1);
    GDRV_st_SubMesh& sub = pstMesh->m_astSubMeshes[0];
    const u32 ulVertices = VertexCount(c);
    sub.m_ucPrimitiveType = GDRV_C_ucTriangleList;
    sub.m_uwPrimitiveCount = static_cast<u16>(ulTriangles);
    sub.m_uwVertexCount = static_cast<u16>(ulVertices);
    const u32 ulSize = ulVertices * PHY_C_ulClothVertexStride;
    IDirect3DVertexBuffer9* pBuffer = poDriver->hCreateVertexBuffer(GDRV_C_ulVertexDynamic, ulSize);
    pstMesh->m_pstVertexBuffer = GDRV_fn_pstNewVertexBufferObject(pBuffer, ulSize, GDRV_C_ucBufferDynamic);
    pstMesh->m_uwVertexCount = static_cast<u16>(ulVertices);
    const u32 ulIndices = GDRV_fn_lGetIndexCount(&sub);
    pstMesh->m_pstIndexBuffer = GDRV_fn_pstCreateManagedIndexBuffer16(poDriver, ulIndices);
    pstMesh->m_ucStride = PHY_C_ulClothVertexStride;

    ResetBox(c);
    void* pVertices = nullptr;
    void* pIndices = nullptr;
    if (pstMesh->m_pstVertexBuffer && GDRV_fn_bLockBuffer(pstMesh->m_pstVertexBuffer, &pVertices, 0, ulSize, 0)) {
        // Fill leaves the unused floats alone, so the locked memory is cleared first to give them
        // a known value.
        std::memset(pVertices, 0, ulSize);
        Fill(c, static_cast<Vertex*>(pVertices), true);
        static_cast<IDirect3DVertexBuffer9*>(pstMesh->m_pstVertexBuffer->m_pBuffer)->Unlock();
    }
    if (pstMesh->m_pstIndexBuffer &&
        GDRV_fn_bLockBuffer(pstMesh->m_pstIndexBuffer, &pIndices, 0, ulIndices * 2, 0)) {
        FillIndices(c, static_cast<u16*>(pIndices), ulIndices);
        static_cast<IDirect3DIndexBuffer9*>(pstMesh->m_pstIndexBuffer->m_pBuffer)->Unlock();
    }
    c->m_pstVisual = pstVisual;
    AimVisual(c);

    GDRV_st_Geometry* pstGeometry = GDRV_fn_pstAllocGeometry(1, 1);
    if (!pstGeometry) {
        GDRV_fn_vReleaseMesh(pstMesh);
        return nullptr;
    }
    GDRV_st_GeometryElement& e = pstGeometry->m_astElements[0];
    GDRV_st_Geometry* pstOld = pstVisual->m_pGeometry;
    if (pstOld && pstOld->m_ucRecordCount)
        GDRV_fn_vCopyGeometryElement(&e, &pstOld->m_astElements[0]);
    // One reference for the cloth, one for the visual's current geometry,
    // which gives up the one it held.
    pstGeometry->m_uwRefCount = 2;
    pstVisual->m_pGeometry = pstGeometry;
    if (pstOld)
        GDRV_fn_sReleaseGeometry(pstOld);
    pstMesh->m_ulFlags |= GDRV_C_ulMeshCloth;
    GDRV_fn_vDecompressMeshPositions(pstMesh->m_afBoxMin, pstMesh);
    // One reference for the cloth, one for the element.
    pstMesh->m_uwRefCount = 2;
    // A mesh that came along with the copied element is released before the cloth's mesh takes its
    // place.
    if (e.m_pstMesh)
        GDRV_fn_vReleaseMesh(e.m_pstMesh);
    e.m_pstMesh = pstMesh;
    GDRV_fn_bFixElementMaterials(&e);
    // Set after the last early return, because refill and release take these two fields as the
    // sign that the cloth holds its references.
    c->m_pMesh = pstMesh;
    c->m_pGeometry = pstGeometry;
    return pstMesh;
}

s32 PHY_fn_lRefillClothMesh(PHY_st_Cloth* c)
{
    GDRV_st_Mesh* pstMesh = c ? MeshOf(c) : nullptr;
    if (!pstMesh || !c->m_pstVisual || c->m_ucPointCount == 0)
        return 0;
    ResetBox(c);
    void* pVertices = nullptr;
    GDRV_fn_vLockMeshVertices(pstMesh, &pVertices, pstMesh->m_uwVertexCount);
    // Texture coordinates depend on the place in the grid or rope and on the scale, not on the
    // particles, so a refill passes false and does not write them again.
    if (pVertices)
        Fill(c, static_cast<Vertex*>(pVertices), false);
    AimVisual(c);
    if (pVertices)
        GDRV_fn_vUnlockMeshVertices(pstMesh);
    return 1;
}

// Gives up the cloth's own references first, then the visual's reference on its current geometry,
// with the template put in its place. Both pointers end up null, so a second call releases
// nothing.
void PHY_fn_vReleaseClothMesh(PHY_st_Cloth* c)
{
    if (!c)
        return;
    if (c->m_pMesh)
        GDRV_fn_vReleaseMesh(MeshOf(c));
    if (c->m_pGeometry)
        GDRV_fn_sReleaseGeometry(static_cast<GDRV_st_Geometry*>(c->m_pGeometry));
    // The two pointers serve here as a sign that a mesh was made. Their targets may be gone after
    // the releases above, so they must not be followed.
    if (c->m_pstVisual && (c->m_pMesh || c->m_pGeometry)) {
        GAO_st_Visual* v = c->m_pstVisual;
        GDRV_st_Geometry* pstCurrent = v->m_pGeometry;
        // A template whose count is full is not held: the visual goes without geometry.
        v->m_pGeometry = GDRV_fn_bHoldGeometry(v->m_pTemplateGeometry) ? v->m_pTemplateGeometry : nullptr;
        if (pstCurrent)
            GDRV_fn_sReleaseGeometry(pstCurrent);
    }
    c->m_pMesh = nullptr;
    c->m_pGeometry = nullptr;
}
