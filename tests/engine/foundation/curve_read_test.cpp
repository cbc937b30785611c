// Animated values read from a load buffer, copied, and curves by arc length.
#include "engine/foundation/eng_curve.h"
#include "engine/foundation/loa_load_buffer.h"
#include "tools/lib/big_writer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using KovaTools::ByteWriter;

// A load buffer over bytes the test keeps alive.
struct Buffer {
    // Storage that buffer.m_pData points into. A copied Buffer would still point at the original's
    // bytes, so it is built in place and not copied.
    KovaTools::Bytes bytes;
    LOA_st_LoadBuffer buffer;
    explicit Buffer(KovaTools::Bytes b) : bytes(std::move(b))
    {
        // Taken from the member, because the parameter has already been moved from.
        buffer.m_pData = bytes.data();
        buffer.m_ulLength = static_cast<u32>(bytes.size());
    }
};

// Passing null for the record makes the reader allocate one where the kind needs it, so the caller
// must release the result with MTH_fn_vFreeAnimValue. The Buffer dies on return, so the value must
// not refer to the input bytes. It gets no initial value here either: the reader has to set its
// fields even when it refuses the input.
MTH_st_AnimValue Read(const KovaTools::Bytes& bytes)
{
    Buffer b(bytes);
    MTH_st_AnimValue v;
    MTH_fn_vReadAnimValueFrom(&b.buffer, nullptr, &v);
    return v;
}

// Three keys at x = 0, 1, 2 with y = 0, 1, 0. Each takes 17 bytes, four floats and a trailing
// byte, so a reader with the wrong stride would not find the 77 written after them.
KovaTools::Bytes SplineBytes(bool bLoop, bool bMaxValue)
{
    ByteWriter w;
    w.U32(4).U16(3).U16(static_cast<u16>((bLoop ? 0x10 : 0) | (bMaxValue ? 0x8 : 0) | 0x20));
    const float keys[3][4] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 0, 0}};
    for (const auto& k : keys)
        w.F32(k[0]).F32(k[1]).F32(k[2]).F32(k[3]).U8(0xAB);
    // The limit is present only when flag 0x8 is set; writing one without the other would shift
    // the fields behind it.
    if (bMaxValue)
        w.F32(0.25f);
    w.U32(77).U16(0);
    return w.Take();
}

KovaTools::Bytes LineCurveBytes(bool bGenerate)
{
    // (0,0,0) -> (10,20,0) -> (20,40,0): a straight line y = 2 x.
    ByteWriter w;
    // The second of the three flag bytes says that tangents are to be generated. They are then
    // left out of the data, and the reader has to make them.
    w.U32(3).U32(3).U8(1).U8(bGenerate ? 1 : 0).U8(0);
    for (int i = 0; i < 3; ++i)
        w.F32(10.0f * i).F32(20.0f * i).F32(0);
    // Each tangent equals the step between neighbouring points, (10, 20, 0), so a segment runs
    // straight at an even speed.
    if (!bGenerate)
        for (int i = 0; i < 3; ++i)
            w.F32(10).F32(20).F32(0);
    return w.Take();
}

TEST(AnimValueRead, EveryKind)
{
    MTH_st_AnimValue k = Read(ByteWriter().U32(0).F32(2.5f).Take());
    EXPECT_EQ(k.m_ucKind, MTH_e_AnimConstant);
    EXPECT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&k, 9.0f), 2.5f);

    // The result is the second float plus the third times g, 1 + 2 * 0.5 = 2, and the third is
    // also what the scale query returns.
    MTH_st_AnimValue w = Read(ByteWriter().U32(1).U32(3).F32(0).F32(1).F32(2).F32(0.5f).Take());
    ASSERT_EQ(w.m_ucKind, MTH_e_AnimWaveform);
    EXPECT_TRUE(w.m_ucOwnsData);
    EXPECT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&w, 1.0f), 1.0f + 2.0f * 0.5f);  // sawtooth at g = 0.5
    EXPECT_FLOAT_EQ(MTH_fn_fGetAnimValueScale(&w), 2.0f);

    // The top bit of the pair count announces an extra word before the pairs, so 0x8002 means two
    // pairs, (0, 1) and (2, 3). Halfway between them, x = 1 gives 2.
    MTH_st_AnimValue t = Read(ByteWriter().U32(2).U16(0x8002).U32(0xDEAD).F32(0).F32(1).F32(2).F32(3).Take());
    ASSERT_EQ(t.m_ucKind, MTH_e_AnimKeyTrack);
    EXPECT_EQ(static_cast<MTH_st_KeyTrack*>(t.m_pData)->m_ulExtra, 0xDEADu);
    EXPECT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&t, 1.0f), 2.0f);
    EXPECT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&t, -5.0f), 1.0f);  // before the first pair: its y

    MTH_st_AnimValue s = Read(SplineBytes(true, false));
    ASSERT_EQ(s.m_ucKind, MTH_e_AnimSpline);
    const auto* sp = static_cast<MTH_st_Spline*>(s.m_pData);
    EXPECT_EQ(sp->m_ulExtra, 77u);
    // The period is the distance from the first key to the last, 2 - 0.
    EXPECT_FLOAT_EQ(sp->m_fLoopPeriod, 2.0f);
    // The inverse span is 1 / (next x - own x), here 1 / (1 - 0). The last key has no next one and
    // holds 0.
    EXPECT_FLOAT_EQ(ENG_fn_pArrayData<MTH_st_SplineKey>(&sp->m_stKeys)[0].m_fInvSpan, 1.0f);
    EXPECT_EQ(ENG_fn_pArrayData<MTH_st_SplineKey>(&sp->m_stKeys)[2].m_fInvSpan, 0.0f);
    for (float x : {0.3f, 0.5f, 1.7f})
        EXPECT_NEAR(MTH_fn_vEvalAnimValue(&s, x + 2.0f), MTH_fn_vEvalAnimValue(&s, x), 1e-5f) << x;
    EXPECT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&s, 0.5f), 0.5f);

    // At x = 1 the middle key would give 1, which the limit cuts to 0.25. Without the loop flag
    // the period stays 0.
    MTH_st_AnimValue clamped = Read(SplineBytes(false, true));
    EXPECT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&clamped, 1.0f), 0.25f);  // beyond the maximum value
    EXPECT_FLOAT_EQ(static_cast<MTH_st_Spline*>(clamped.m_pData)->m_fLoopPeriod, 0.0f);

    MTH_st_AnimValue c = Read(LineCurveBytes(true));
    ASSERT_EQ(c.m_ucKind, MTH_e_AnimCurve);
    const auto* curve = static_cast<MTH_st_Curve*>(c.m_pData);
    EXPECT_EQ(curve->m_stTangents.m_ulCount, 3u);
    // Two segments, each sqrt(10 * 10 + 20 * 20) = sqrt(500) long.
    EXPECT_NEAR(curve->m_fTotalLength, 2.0f * std::sqrt(500.0f), 1e-3f);

    for (MTH_st_AnimValue* v : {&k, &w, &t, &s, &clamped, &c})
        MTH_fn_vFreeAnimValue(v);
}

TEST(AnimValueRead, DamagedOrUnknownLeavesItEmpty)
{
    const KovaTools::Bytes cases[] = {
        ByteWriter().U32(5).F32(1).Take(),                        // unknown kind
        ByteWriter().U32(1).U32(0).F32(1).Take(),                 // waveform cut short
        ByteWriter().U32(2).U16(1000).F32(1).F32(2).Take(),       // more pairs than bytes
        ByteWriter().U32(3).U32(0x7FFFFFFF).U8(1).U8(1).U8(0).Take(),  // more points than bytes
        ByteWriter().U32(4).U16(2).U16(0).F32(0).Take(),          // spline keys cut short
        ByteWriter().U16(0).Take(),                               // no kind at all
    };
    for (const auto& bytes : cases) {
        // Refused input has to leave a constant without data, which can still be evaluated or
        // freed; that is why nothing is freed here.
        MTH_st_AnimValue v = Read(bytes);
        EXPECT_EQ(v.m_ucKind, MTH_e_AnimConstant);
        EXPECT_EQ(v.m_pData, nullptr);
        EXPECT_FALSE(v.m_ucOwnsData);
    }
}

TEST(AnimValueRead, PreallocatedDataIsNotOwned)
{
    // The caller's record is filled in place of an allocation. The value only points at it, so the
    // record must outlive the value.
    MTH_st_Waveform record;
    Buffer b(ByteWriter().U32(1).U32(2).F32(0).F32(5).F32(1).F32(1).Take());
    MTH_st_AnimValue v;
    MTH_fn_vReadAnimValueFrom(&b.buffer, &record, &v);
    EXPECT_EQ(v.m_pData, &record);
    EXPECT_FALSE(v.m_ucOwnsData);
    // 5 + 1 * 1: the base is 5, the scale 1, and the waveform stands at 1 at this time.
    EXPECT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&v, 0.25f), 6.0f);
    MTH_fn_vFreeAnimValue(&v);  // frees nothing: the record is on the stack
}

TEST(AnimValueCopy, DeepCopiesOutliveTheirSource)
{
    const KovaTools::Bytes sources[] = {
        ByteWriter().U32(0).F32(4.0f).Take(),
        ByteWriter().U32(1).U32(0).F32(0.1f).F32(1).F32(2).F32(0.5f).Take(),
        ByteWriter().U32(2).U16(2).F32(0).F32(1).F32(2).F32(3).Take(),
        LineCurveBytes(false),
        SplineBytes(true, true),
    };
    for (const auto& bytes : sources) {
        MTH_st_AnimValue source = Read(bytes);
        // The destination already owns a key track, so the copy must replace existing data and not
        // just fill an empty value.
        MTH_st_AnimValue copy = Read(ByteWriter().U32(2).U16(1).F32(0).F32(9).Take());  // replaced
        MTH_fn_vCopyAnimValue(&source, &copy);
        float expected[3];
        // Sampled at 0.2, 0.9 and 1.6 before the source is freed. The copy is evaluated only
        // afterwards, so data shared between the two would be read after its release.
        for (int i = 0; i < 3; ++i)
            expected[i] = MTH_fn_vEvalAnimValue(&source, 0.7f * static_cast<float>(i) + 0.2f);
        const float scale = MTH_fn_fGetAnimValueScale(&source);
        EXPECT_EQ(copy.m_ucKind, source.m_ucKind);
        if (source.m_ucKind != MTH_e_AnimConstant) {
            EXPECT_NE(copy.m_pData, source.m_pData);
        }
        MTH_fn_vFreeAnimValue(&source);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&copy, 0.7f * static_cast<float>(i) + 0.2f), expected[i]);
        EXPECT_FLOAT_EQ(MTH_fn_fGetAnimValueScale(&copy), scale);
        MTH_fn_vFreeAnimValue(&copy);
    }
    // A kind outside the known ones copies as an empty constant, and the destination's former
    // track must not remain reachable.
    MTH_st_AnimValue odd = {};
    odd.m_ucKind = 7;
    MTH_st_AnimValue dest = Read(ByteWriter().U32(2).U16(1).F32(0).F32(9).Take());
    MTH_fn_vCopyAnimValue(&odd, &dest);
    EXPECT_EQ(dest.m_ucKind, MTH_e_AnimConstant);
    EXPECT_EQ(dest.m_pData, nullptr);
}

TEST(Curve, AsAFunctionMatchesItsInverse)
{
    // y = 2 x along the line: each query x answers a y whose x lies within
    // 0.1 of it; no query inside the curve answers 0.
    MTH_st_AnimValue c = Read(LineCurveBytes(false));
    for (float q = 0.05f; q < 20.0f; q += 0.37f) {
        const float y = MTH_fn_vEvalAnimValue(&c, q);
        // Since y = 2 x on this line, y / 2 recovers the x of the point that was found.
        EXPECT_NEAR(y / 2.0f, q, 0.1f + 1e-3f) << q;
        EXPECT_LE(y / 2.0f, q + 1e-3f) << q;  // the first point along the curve
    }
    // The curve covers x from 0 to 20, so 30 has no point to answer with.
    EXPECT_EQ(MTH_fn_vEvalAnimValue(&c, 30.0f), 0.0f);
    MTH_fn_vFreeAnimValue(&c);
}

TEST(Curve, SegmentPointsByArcLength)
{
    MTH_st_AnimValue c = Read(LineCurveBytes(false));
    const auto* curve = static_cast<MTH_st_Curve*>(c.m_pData);
    for (float f : {0.0f, 0.25f, 0.5f, 0.9f}) {
        MTH_st_Vector3 p;
        // Segment 1 runs from (10, 20) to (20, 40), so a fraction of 0.25 should land near (12.5,
        // 25).
        MTH_fn_vEvalCurveSegment(curve, 1, f, &p);
        EXPECT_NEAR(p.x, 10.0f + 10.0f * f, 10.0f / 4096 + 1e-3f) << f;
        EXPECT_NEAR(p.y, 2.0f * p.x, 1e-3f);
    }
    MTH_st_Vector3 last;
    // Three points make two segments, so index 2 starts none and the fraction has no effect.
    MTH_fn_vEvalCurveSegment(curve, 2, 0.5f, &last);  // the last index: the last point
    EXPECT_FLOAT_EQ(last.x, 20.0f);
    EXPECT_FLOAT_EQ(last.y, 40.0f);

    // An uneven segment: equal fractions cover equal arc lengths.
    const MTH_st_Vector3 pts[2] = {{0, 0, 0}, {1, 0, 0}};
    MTH_fn_vBuildSharedCurve(3, pts, 2, false);
    MTH_st_Curve* shared = MTH_fn_pGetSharedCurve(3);
    ASSERT_NE(shared, nullptr);
    ENG_fn_pArrayData<MTH_st_Vector3>(&shared->m_stTangents)[0] = {3, 0, 0};  // fast start, slow end
    // The tangent was changed after the curve was built, so its stored lengths are stale. Without
    // measuring again, the fraction would be mapped through the old shape.
    MTH_fn_vMeasureCurve(shared);
    MTH_st_Vector3 quarter;
    MTH_fn_vEvalCurveSegment(shared, 0, 0.25f, &quarter);
    // Evaluated by plain curve parameter, the fast start would carry the point well past 0.25;
    // going by length puts a quarter of the way at x = 0.25.
    EXPECT_NEAR(quarter.x, 0.25f, 2e-3f);
    // Also ends the life of the curve behind shared, which must not be used from here on.
    MTH_fn_vFreeSharedCurves();
    EXPECT_EQ(MTH_fn_pGetSharedCurve(3), nullptr);
}

// The steps between the points are (2, 0) and (0, 4). Rule 0 gives the inner point their sum, (2,
// 4). Rule 1 works with unit directions, so the inner tangent is (1, 1) scaled to length 1 and the
// longer step carries no extra weight. Rule 2 weighs the steps as a * (2, 0) + b * (0, 4): tension
// 0.5 with bias 1 gives a = 0.5 * 2 / 2 and b = 0.5 * 0 / 2, hence (1, 0). The end points have a
// single step to follow.
TEST(Curve, TangentRules)
{
    const MTH_st_Vector3 pts[3] = {{0, 0, 0}, {2, 0, 0}, {2, 4, 0}};
    struct Case {
        u32 ulRule;
        float fTension, fContinuity, fBias;
        MTH_st_Vector3 first, inner, last;
    } cases[] = {
        {0, 0, 0, 0, {2, 0, 0}, {2, 4, 0}, {0, 4, 0}},
        {1, 0, 0, 0, {1, 0, 0}, {0.70710678f, 0.70710678f, 0}, {0, 1, 0}},
        {2, 0, 0, 0, {2, 0, 0}, {1, 2, 0}, {0, 4, 0}},           // a = b = 1/2
        {2, 0.5f, 0, 1, {2, 0, 0}, {1, 0, 0}, {0, 4, 0}},        // a = 1/2, b = 0
    };
    for (const Case& k : cases) {
        MTH_st_Curve* c = MTH_fn_pCreateCurve();
        for (const auto& p : pts)
            ENG_fn_pArrayPush(&c->m_stPoints, sizeof(MTH_st_Vector3), &p);
        // The flag, rule and parameters must be in place before MTH_fn_vGenerateTangents, which
        // takes them from the curve.
        c->m_ucGenerateTangents = 1;
        c->m_ulTangentRule = k.ulRule;
        c->m_fTension = k.fTension;
        c->m_fContinuity = k.fContinuity;
        c->m_fBias = k.fBias;
        MTH_fn_vGenerateTangents(c);
        ASSERT_EQ(c->m_stTangents.m_ulCount, 3u);
        const MTH_st_Vector3* t = ENG_fn_pArrayData<MTH_st_Vector3>(&c->m_stTangents);
        const MTH_st_Vector3 expected[3] = {k.first, k.inner, k.last};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(t[i].x, expected[i].x, 1e-5f) << k.ulRule << " " << i;
            EXPECT_NEAR(t[i].y, expected[i].y, 1e-5f) << k.ulRule << " " << i;
        }
        MTH_fn_vReleaseCurve(c);
    }
}

TEST(Curve, OffsetSubrangeAndBasis)
{
    MTH_st_AnimValue c = Read(LineCurveBytes(false));
    auto* curve = static_cast<MTH_st_Curve*>(c.m_pData);
    const MTH_st_Vector3 offset = {1, 2, 3};
    MTH_fn_vOffsetCurve(curve, &offset);
    EXPECT_FLOAT_EQ(ENG_fn_pArrayData<MTH_st_Vector3>(&curve->m_stPoints)[2].z, 3.0f);
    MTH_fn_vFreeAnimValue(&c);

    MTH_st_AnimValue s = Read(SplineBytes(false, true));
    const auto* spline = static_cast<MTH_st_Spline*>(s.m_pData);
    float out[3];
    // The value 3 exceeds the spline's limit and comes back as 0.25, while the range start of -1
    // is returned unchanged although the first key lies at 0.
    EXPECT_TRUE(MTH_fn_bCurveSubrange(spline, out, 3.0f, -1.0f, 5.0f));
    EXPECT_FLOAT_EQ(out[2], 0.25f);  // only the maximum value is limited
    EXPECT_FLOAT_EQ(out[0], -1.0f);
    // A range whose start, 2, lies beyond its end, 1, is refused.
    EXPECT_FALSE(MTH_fn_bCurveSubrange(spline, out, 0.0f, 2.0f, 1.0f));
    MTH_fn_vFreeAnimValue(&s);

    MTH_st_Matrix basis;
    MTH_fn_vInitBezierBasis(&basis);
    // Coefficients of the cubic Bezier polynomials, highest power first: -1 is the cubic term of
    // (1 - t)^3, -6 the square term of 3t(1 - t)^2, and 1 the constant term of (1 - t)^3.
    EXPECT_EQ(basis.m[0][0], -1.0f);
    EXPECT_EQ(basis.m[1][1], -6.0f);
    EXPECT_EQ(basis.m[3][0], 1.0f);
}

}  // namespace
