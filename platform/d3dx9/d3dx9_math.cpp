// The plane transform and IEEE half floats.
#include "platform/d3dx9/d3dx9_internal.h"

#include <bit>
#include <cmath>

namespace D3DX9 {

// Converts between 32-bit floats and 16-bit halves on their bit patterns, and supplies a plane
// transform, a projection matrix and array forms of both conversions. The array functions send
// each element through the scalar pair, which the pixel code uses as well. No state is kept, so
// calls may come in any order.
u16 FloatToHalf(float f)
{
    const u32 ul = std::bit_cast<u32>(f);
    const u32 ulSign = (ul >> 16) & 0x8000u;
    const u32 ulExponent = (ul >> 23) & 0xFF;
    u32 ulMantissa = ul & 0x7FFFFFu;
    if (ulExponent == 0xFF)  // infinity, or NaN with a mantissa bit kept
        return static_cast<u16>(ulSign | 0x7C00u | (ulMantissa ? 0x200u | (ulMantissa >> 13) : 0));
    // Rebias the exponent from 127 to 15: 1.0f has exponent 127, which becomes 15 and packs as
    // 0x3C00.
    const s32 lExponent = static_cast<s32>(ulExponent) - 127 + 15;
    if (lExponent >= 31)
        return static_cast<u16>(ulSign | 0x7C00u);
    if (lExponent <= 0) {
        // Below the normal range: a denormal half, or zero.
        if (lExponent < -10)
            return static_cast<u16>(ulSign);
        ulMantissa |= 0x800000u;
        // Example: 2^-24 has lExponent -9, so the shift is 23 and 0x800000 becomes 1, the smallest
        // denormal half.
        const u32 ulShift = static_cast<u32>(14 - lExponent);
        u32 ulHalf = ulMantissa >> ulShift;
        const u32 ulRest = ulMantissa & ((1u << ulShift) - 1);
        const u32 ulMiddle = 1u << (ulShift - 1);
        if (ulRest > ulMiddle || (ulRest == ulMiddle && (ulHalf & 1)))
            ++ulHalf;
        return static_cast<u16>(ulSign | ulHalf);
    }
    u32 ulHalf = (static_cast<u32>(lExponent) << 10) | (ulMantissa >> 13);
    const u32 ulRest = ulMantissa & 0x1FFFu;
    // To the nearest, ties to even; a carry may step into the exponent, and
    // from the largest finite value into infinity, as it should.
    if (ulRest > 0x1000u || (ulRest == 0x1000u && (ulHalf & 1)))
        ++ulHalf;
    return static_cast<u16>(ulSign | ulHalf);
}

float HalfToFloat(u16 uw)
{
    const u32 ulSign = static_cast<u32>(uw & 0x8000u) << 16;
    const u32 ulExponent = (uw >> 10) & 0x1F;
    const u32 ulMantissa = uw & 0x3FFu;
    if (ulExponent == 0) {
        // Denormals count in steps of 2^-24. Negating the float, not the integer, keeps negative
        // zero.
        const float f = std::ldexp(static_cast<float>(ulMantissa), -24);
        return ulSign ? -f : f;
    }
    if (ulExponent == 31)
        return std::bit_cast<float>(ulSign | 0x7F800000u | (ulMantissa << 13));
    return std::bit_cast<float>(ulSign | ((ulExponent - 15 + 127) << 23) | (ulMantissa << 13));
}

}  // namespace D3DX9

D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* pOut, const D3DXPLANE* pP, const D3DXMATRIX* pM)
{
    // The plane is copied first, so pOut may be pP. The matrix is applied as given, with no
    // inverse taken.
    const float af[4] = {pP->a, pP->b, pP->c, pP->d};
    float afOut[4];
    for (u32 j = 0; j < 4; ++j)
        afOut[j] = af[0] * pM->m[0][j] + af[1] * pM->m[1][j] + af[2] * pM->m[2][j] + af[3] * pM->m[3][j];
    *pOut = {afOut[0], afOut[1], afOut[2], afOut[3]};
    return pOut;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, float fovy, float Aspect, float zn, float zf)
{
    const float fY = 1.0f / std::tan(fovy * 0.5f);
    const float fDepth = zf / (zf - zn);
    *pOut = {};
    pOut->m[0][0] = fY / Aspect;
    pOut->m[1][1] = fY;
    pOut->m[2][2] = fDepth;
    pOut->m[2][3] = 1.0f;
    // With row vectors, z = zn gives depth 0, and z = zf gives zf over w = zf, which is 1.
    pOut->m[3][2] = -zn * fDepth;
    return pOut;
}

D3DXFLOAT16* D3DXFloat32To16Array(D3DXFLOAT16* pOut, const float* pIn, UINT n)
{
    for (UINT i = 0; i < n; ++i)
        pOut[i].value = D3DX9::FloatToHalf(pIn[i]);
    return pOut;
}

float* D3DXFloat16To32Array(float* pOut, const D3DXFLOAT16* pIn, UINT n)
{
    for (UINT i = 0; i < n; ++i)
        pOut[i] = D3DX9::HalfToFloat(pIn[i].value);
    return pOut;
}
