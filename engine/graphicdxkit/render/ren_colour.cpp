// Colour conversions. The four-wide forms are the ones callers get where SSE2
// is present; the scalar forms compute the same values lane by lane.
#include "engine/graphicdxkit/render/ren_colour.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define REN_HAVE_SSE2 1
#else
#define REN_HAVE_SSE2 0
#endif

namespace {

// Within the 16-bit range that the first saturating step keeps, and far
// inside the range of a 32-bit conversion (which answers 0x80000000, a
// negative, for anything beyond 2^31: a huge value would otherwise pack as 0).
constexpr f32 kPackLow = -32768.0f;
constexpr f32 kPackHigh = 32767.0f;
// Adding 2^23 leaves a float in 0..2^23 with a unit step: its low mantissa
// bits are then the rounded value itself.
constexpr f32 kTwoTo23 = 8388608.0f;

// max then min, in this order: a NaN first meets max, which answers its
// second operand, so NaN clamps to the low end as SSE's maxps does.
inline f32 Clamp(f32 f, f32 fLow, f32 fHigh)
{
    f = f > fLow ? f : fLow;
    return f < fHigh ? f : fHigh;
}

inline u32 LowByteOfBiased(f32 f)
{
    u32 ul;
    std::memcpy(&ul, &f, sizeof ul);
    return ul & 0xFF;
}

}  // namespace

void REN_fn_vPackColorBytesScalar(f32 fC0, f32 fC1, f32 fC2, f32 fC3, u8* pucOut)
{
    const f32 af[4] = {fC0, fC1, fC2, fC3};
    for (u32 i = 0; i < 4; ++i) {
        // lrintf rounds in the current mode (to nearest, ties to even).
        const long l = std::lrintf(Clamp(af[i], kPackLow, kPackHigh));
        pucOut[i] = static_cast<u8>(l < 0 ? 0 : (l > 255 ? 255 : l));
    }
}

void REN_fn_vUnpackColorBytesScalar(const u8* pucBytes, f32* pfOut)
{
    for (u32 i = 0; i < 4; ++i)
        pfOut[i] = static_cast<f32>(pucBytes[i]);
}

u32 REN_fn_ulPackColorArgbScalar(u32 ulIndex, const f32 (*pafColours)[4])
{
    const f32* c = pafColours[ulIndex];
    u32 aul[4];
    for (u32 i = 0; i < 4; ++i)
        aul[i] = LowByteOfBiased(Clamp(c[i], 0.0f, 1.0f) * 255.0f + kTwoTo23);
    return aul[3] << 24 | aul[0] << 16 | aul[1] << 8 | aul[2];
}

#if REN_HAVE_SSE2

void REN_fn_vPackColorBytes(f32 fC0, f32 fC1, f32 fC2, f32 fC3, u8* pucOut)
{
    __m128 v = _mm_set_ps(fC3, fC2, fC1, fC0);
    v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(kPackLow)), _mm_set1_ps(kPackHigh));
    const __m128i i32 = _mm_cvtps_epi32(v);
    const __m128i i16 = _mm_packs_epi32(i32, i32);
    const __m128i u8s = _mm_packus_epi16(i16, i16);
    const s32 lBytes = _mm_cvtsi128_si32(u8s);
    std::memcpy(pucOut, &lBytes, 4);
}

void REN_fn_vUnpackColorBytes(const u8* pucBytes, f32* pfOut)
{
    s32 lBytes;
    std::memcpy(&lBytes, pucBytes, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i u16s = _mm_unpacklo_epi8(_mm_cvtsi32_si128(lBytes), zero);
    const __m128i u32s = _mm_unpacklo_epi16(u16s, zero);
    _mm_storeu_ps(pfOut, _mm_cvtepi32_ps(u32s));
}

u32 REN_fn_ulPackColorArgb(u32 ulIndex, const f32 (*pafColours)[4])
{
    __m128 v = _mm_loadu_ps(pafColours[ulIndex]);
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    v = _mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(kTwoTo23));
    __m128i lanes = _mm_and_si128(_mm_castps_si128(v), _mm_set1_epi32(0xFF));
    // (r, g, b, a) to (b, g, r, a): little-endian bytes b, g, r, a are the
    // word a << 24 | r << 16 | g << 8 | b.
    lanes = _mm_shuffle_epi32(lanes, _MM_SHUFFLE(3, 0, 1, 2));
    const __m128i i16 = _mm_packs_epi32(lanes, lanes);
    return static_cast<u32>(_mm_cvtsi128_si32(_mm_packus_epi16(i16, i16)));
}

#else

void REN_fn_vPackColorBytes(f32 fC0, f32 fC1, f32 fC2, f32 fC3, u8* pucOut)
{
    REN_fn_vPackColorBytesScalar(fC0, fC1, fC2, fC3, pucOut);
}

void REN_fn_vUnpackColorBytes(const u8* pucBytes, f32* pfOut)
{
    REN_fn_vUnpackColorBytesScalar(pucBytes, pfOut);
}

u32 REN_fn_ulPackColorArgb(u32 ulIndex, const f32 (*pafColours)[4])
{
    return REN_fn_ulPackColorArgbScalar(ulIndex, pafColours);
}

#endif

void REN_fn_vUnpackColor(u32 ulColour, f32* pfOut)
{
    pfOut[0] = static_cast<f32>((ulColour >> 16) & 0xFF) / 255.0f;
    pfOut[1] = static_cast<f32>((ulColour >> 8) & 0xFF) / 255.0f;
    pfOut[2] = static_cast<f32>(ulColour & 0xFF) / 255.0f;
    pfOut[3] = static_cast<f32>(ulColour >> 24) / 255.0f;
}
