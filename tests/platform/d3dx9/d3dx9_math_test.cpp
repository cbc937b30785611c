// The perspective projection of the fixed-function pipeline.
#include "platform/d3dx9/d3dx9.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A point (x, y, z, 1) through the matrix, divided by w.
void Project(const D3DXMATRIX& m, const float (&afIn)[3], float (&afOut)[3])
{
    float af[4];
    for (u32 j = 0; j < 4; ++j)
        af[j] = afIn[0] * m.m[0][j] + afIn[1] * m.m[1][j] + afIn[2] * m.m[2][j] + m.m[3][j];
    for (u32 j = 0; j < 3; ++j)
        afOut[j] = af[j] / af[3];
}

TEST(D3DX9_Math, PerspectiveFovLHMapsTheFrustumOntoTheUnitDepthRange)
{
    D3DXMATRIX m;
    ASSERT_EQ(D3DXMatrixPerspectiveFovLH(&m, 1.5707964f, 2.0f, 1.0f, 101.0f), &m);
    EXPECT_FLOAT_EQ(m.m[1][1], 1.0f);  // cot(45 degrees)
    EXPECT_FLOAT_EQ(m.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(m.m[2][3], 1.0f);
    EXPECT_FLOAT_EQ(m.m[3][3], 0.0f);
    struct Case {
        float m_afPoint[3];
        float m_afExpected[3];
    };
    // Near plane to 0, far plane to 1; the frustum's top right edge to (1, 1).
    for (const Case& c : {Case{{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}, Case{{0.0f, 0.0f, 101.0f}, {0.0f, 0.0f, 1.0f}},
                          Case{{20.0f, 10.0f, 10.0f}, {1.0f, 1.0f, 0.909f}}}) {
        float af[3];
        Project(m, c.m_afPoint, af);
        for (u32 j = 0; j < 3; ++j)
            EXPECT_NEAR(af[j], c.m_afExpected[j], 1e-5f) << j;
    }
}

}  // namespace
