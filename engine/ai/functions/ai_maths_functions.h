#pragma once
// Vector maths engine functions.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

// Id 184: the zero vector when |length| < 1e-6; else v scaled to the length
// (a zero v is not special-cased, as for the normalisation).
void AI_fn_vMathSetLength(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 fLength);
// Id 1602: the distance of a and b in x and y.
f32 AI_fn_fVecDistanceXY(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB);
