#pragma once
// The engine's maths records. The world is right-handed with z up; points are
// row vectors, so in a matrix product a·b the transform a applies first.
#include "trov/core/trov_types.h"

// Three 32-bit floats.
struct MTH_st_Vector3 {
    float x, y, z;
};

// Vector part first, scalar last; the identity rotation is (0, 0, 0, 1).
struct MTH_st_Quaternion {
    float x, y, z, w;
};

// Row-major 4x4: rows 0-2 are the images of the x, y and z axes, row 3 the
// translation; an affine matrix has (0, 0, 0, 1) in column 3. Not forced to
// 16-byte alignment so that records embedding it keep their field order; the
// four-wide routines read it with unaligned loads, which cost nothing extra
// on aligned data.
struct MTH_st_Matrix {
    float m[4][4];
};
