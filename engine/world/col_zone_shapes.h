#pragma once
// The geometric answers of a zone: its bounds at a position or under a
// matrix, its centre and its local matrix (the frame its shape sits in).
#include "engine/foundation/geo_types.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct COL_st_Zone;

// Bounds of the shape moved by a position. A zone without a shape (type 6
// or more) leaves the box as it was; so do all four bounds functions.
void COL_fn_vZoneBoundsAt(const COL_st_Zone* pstZone, const MTH_st_Vector3* pstPosition, GEO_st_Box* pstOut);
// Bounds of the shape under a matrix (radii kept).
void COL_fn_vZoneBoundsTransformed(const MTH_st_Matrix* pstMatrix, const COL_st_Zone* pstZone, GEO_st_Box* pstOut);
// As above with sphere and capsule radii multiplied by the scale.
void COL_fn_vZoneBoundsScaled(const MTH_st_Matrix* pstMatrix, const COL_st_Zone* pstZone, f32 fScale,
                              GEO_st_Box* pstOut);
// A zone spanning two bones: the first point placed by matrix 1, the second
// by matrix 2 (boxes by corners and capsules, grown by the radius times the
// scale); other shapes write nothing.
void COL_fn_vZoneBoundsTwoMatrices(const MTH_st_Matrix* pstMatrix2, const MTH_st_Matrix* pstMatrix1,
                                   const COL_st_Zone* pstZone, f32 fScale, GEO_st_Box* pstOut);
// Centre of the shape; a zone without a shape leaves the output as it was.
void COL_fn_vGetZoneCentre(const COL_st_Zone* pstZone, MTH_st_Vector3* pstOut);
// The shape's frame: the identity moved to the centre; an oriented box's own
// matrix; a capsule turned so that its axis is row 1 and the up vector
// (0, 1, 0), or (1, 0, 0) for an axis along it, row 2.
void COL_fn_vGetZoneLocalMatrix(const COL_st_Zone* pstZone, MTH_st_Matrix* pstOut);
