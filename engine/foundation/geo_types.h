#pragma once
// Bounding-volume records of the geometry module. All floats; touching
// counts as overlapping unless a test says otherwise.
#include "engine/foundation/mth_types.h"

// Axis-aligned box. The empty box (start of an accumulation) has minimum
// +3.4028235e38 and maximum -3.4028235e38 on every axis.
struct GEO_st_Box {
    MTH_st_Vector3 m_stMin;
    MTH_st_Vector3 m_stMax;
};

constexpr float GEO_C_fHuge = 3.4028235e38f;

inline GEO_st_Box GEO_fn_stEmptyBox()
{
    return GEO_st_Box{{GEO_C_fHuge, GEO_C_fHuge, GEO_C_fHuge}, {-GEO_C_fHuge, -GEO_C_fHuge, -GEO_C_fHuge}};
}

// Oriented box: orthonormal rows, centred on the translation, followed by the
// three full edge lengths along rows 0, 1, 2 (users halve them).
struct GEO_st_OrientedBox {
    MTH_st_Matrix m_stMatrix;
    MTH_st_Vector3 m_stSize;
};

// The second oriented-box record: extents first, matrix after. Each operation
// says whether it reads the extents as edge lengths or as half sizes.
struct GEO_st_BoxFrame {
    MTH_st_Vector3 m_stExtents;
    MTH_st_Matrix m_stMatrix;
};

struct GEO_st_Sphere {
    MTH_st_Vector3 m_stCenter;
    float m_fRadius;
};

// Segment record: p0 (parameter 0) then p1 (parameter 1).
struct GEO_st_Segment {
    MTH_st_Vector3 m_stP0;
    MTH_st_Vector3 m_stP1;
};

// A segment with a radius; its first six floats are a segment record.
struct GEO_st_Capsule : GEO_st_Segment {
    float m_fRadius;
};

// Triangle mesh walked by GEO_fn_bForEachTriangle: without an index array the
// vertex array holds three vertices per triangle in order.
struct GEO_st_TriangleMesh {
    s32 m_lTriangleCount;
    const MTH_st_Vector3* m_pVertices;
    const u32* m_pIndices;  // three per triangle, or null
};

// Face codes of the box containment tests (0: not inside).
enum : s32 {
    GEO_C_lFacePosX = 5,
    GEO_C_lFaceNegX = 6,
    GEO_C_lFacePosY = 7,
    GEO_C_lFaceNegY = 8,
    GEO_C_lFacePosZ = 9,
    GEO_C_lFaceNegZ = 10,
};

// Part codes of the capsule containment test (0: not inside).
enum : s32 {
    GEO_C_lCapsuleStartCap = 2,
    GEO_C_lCapsuleEndCap = 3,
    GEO_C_lCapsuleBody = 4,
};

// 2-D edge line: start x, y and the start's third float (carried; callers
// keep the edge's radius there), end x, y, direction end - start, unit left
// normal (-dy, dx)/|d| and offset c = -(n·start); n·p + c is the signed
// distance of p, positive on the left.
// The end is kept for callers that want it; the distance tests use the
// direction and the offset.
struct GEO_st_Edge2D {
    float m_fStartX, m_fStartY, m_fStartZ;
    float m_fEndX, m_fEndY;
    float m_fDirX, m_fDirY;
    float m_fNormalX, m_fNormalY;
    float m_fOffset;
};

// Two circles of one radius: first centre, radius, second centre.
struct GEO_st_CircleSegment2D {
    float m_fX0, m_fY0, m_fRadius;
    float m_fX1, m_fY1;
};

struct GEO_st_Bounds2D {
    float m_fMinX, m_fMinY, m_fMaxX, m_fMaxY;
};

// A 2-D point as pushed onto point lists (8-byte records).
struct GEO_st_Point2D {
    float x, y;
};
