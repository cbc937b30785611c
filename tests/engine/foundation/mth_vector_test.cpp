/*
 * Checks that normalising gives unit length, while a vector of nearly zero length becomes exactly
 * zero.
 */
#include <gtest/gtest.h>

#include "engine/foundation/mth_vector.h"

namespace {

TEST(MthVector, NormalizeOrZero)
{
    MTH_st_Vector3 v{3.0f, 0.0f, 4.0f};
    MTH_fn_vNormalizeOrZero(&v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    MTH_st_Vector3 n{1e-10f, 0.0f, -1e-10f};
    MTH_fn_vNormalizeOrZero(&n);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.z, 0.0f);
}

}  // namespace
