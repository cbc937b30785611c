#pragma once
// The bone-constraint callbacks that scripts register: at most 16 records,
// each asked whether a point of a kind, with a value, breaks its constraint.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

constexpr u32 SKL_C_ulConstraintCallbacks = 16;

struct SKL_st_ConstraintCallback {
    // True when the point breaks the constraint; a record without a test
    // answers false.
    bool (*m_pfnTest)(const SKL_st_ConstraintCallback* pstSelf, s32 lKind, const MTH_st_Vector3* pstPoint,
                      f32 fValue);
};

// Appends the record; false (the list unchanged) for null or a full list.
bool SKL_fn_bAddConstraintCallback(SKL_st_ConstraintCallback* pstCallback);
// Removes every entry of the record, the later ones moving up.
void SKL_fn_vRemoveConstraintCallback(const SKL_st_ConstraintCallback* pstCallback);
// True when one record of the list answers true.
bool SKL_fn_bTestConstraintCallbacks(s32 lKind, const MTH_st_Vector3* pstPoint, f32 fValue);
u32 SKL_fn_ulConstraintCallbackCount();
