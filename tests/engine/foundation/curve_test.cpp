// Animated values: evaluation of every kind, their scale, freeing and the
// release of shared values.
#include "engine/foundation/eng_curve.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// Returns a zero-filled T in 16-byte aligned memory from the engine's allocator. No constructor
// runs, so T must be usable from all-zero bytes; the arrays inside the records start empty that
// way. The caller hands the record to a value that owns it.
template <class T>
T* NewRecord()
{
    T* p = static_cast<T*>(ENG_fn_pAlignedAlloc16(sizeof(T)));
    std::memset(static_cast<void*>(p), 0, sizeof(T));
    return p;
}

// Wraps a record in a value that owns it, so MTH_fn_vFreeAnimValue is what ends the record's life.
// The memset comes first so that the fields not named here, the constant among them, are 0.
MTH_st_AnimValue Owned(u8 ucKind, void* pData)
{
    MTH_st_AnimValue v;
    std::memset(&v, 0, sizeof(v));
    v.m_ucKind = ucKind;
    v.m_ucOwnsData = 1;
    v.m_pData = pData;
    return v;
}

// Pushes the (x, value) pairs in the order given without sorting, so callers list them by rising
// x. An empty list leaves the zeroed array as it is.
MTH_st_AnimValue KeyTrack(std::initializer_list<MTH_st_KeyPair> pairs)
{
    MTH_st_KeyTrack* t = NewRecord<MTH_st_KeyTrack>();
    for (const MTH_st_KeyPair& p : pairs)
        ENG_fn_pArrayPush(&t->m_stPairs, sizeof(p), &p);
    return Owned(MTH_e_AnimKeyTrack, t);
}

MTH_st_AnimValue Waveform(u32 ulShape, float fPhase, float fOffset, float fAmplitude, float fFrequency)
{
    MTH_st_Waveform* w = NewRecord<MTH_st_Waveform>();
    *w = {ulShape, fPhase, fOffset, fAmplitude, fFrequency};
    return Owned(MTH_e_AnimWaveform, w);
}

// Keys (time, value, in tangent, out tangent); no limits unless set after.
MTH_st_AnimValue Spline(std::initializer_list<MTH_st_SplineKey> keys, bool bLoop)
{
    MTH_st_Spline* s = NewRecord<MTH_st_Spline>();
    for (const MTH_st_SplineKey& k : keys)
        ENG_fn_pArrayPush(&s->m_stKeys, sizeof(k), &k);
    // With the limits at the ends of the float range, no key or sample is cut off until a test
    // sets a tighter one.
    s->m_fMinTime = s->m_fMinValue = -3.4028235e38f;
    s->m_fMaxTime = s->m_fMaxValue = 3.4028235e38f;
    const MTH_st_SplineKey* k = ENG_fn_pArrayData<MTH_st_SplineKey>(&s->m_stKeys);
    // One key spans no time, and the inverse below would divide by 0. Keys at 0, 2 and 4 give a
    // period of 4 and an inverse of 0.25; without a loop both stay 0.
    if (bLoop && s->m_stKeys.m_ulCount > 1) {
        s->m_fLoopPeriod = k[s->m_stKeys.m_ulCount - 1].m_fTime - k[0].m_fTime;
        s->m_fInvLoopPeriod = 1.0f / s->m_fLoopPeriod;
    }
    s->m_ulExtra = 0x1000000;
    // -1 remembers no segment; the 0 left by NewRecord would be a segment index.
    s->m_lSearchCache = -1;
    return Owned(MTH_e_AnimSpline, s);
}

}  // namespace

TEST(AnimValue, KeyTrackInterpolatesAndHoldsItsEnds)
{
    // x = 2 is half way from 10 to 20, giving 15, and x = 3.5 half way from 20 to 0, giving 10.
    // Left of 1 and right of 4 the end values hold.
    MTH_st_AnimValue v = KeyTrack({{1.0f, 10.0f}, {3.0f, 20.0f}, {4.0f, 0.0f}});
    struct Case {
        float fX;
        float fY;
    } cases[] = {{-5.0f, 10.0f}, {1.0f, 10.0f}, {2.0f, 15.0f}, {3.5f, 10.0f}, {4.0f, 0.0f}, {9.0f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&v, c.fX), c.fY) << c.fX;
    // The scale equals the last key's x, 4, not the span of 3 between the first and last keys.
    EXPECT_FLOAT_EQ(MTH_fn_fGetAnimValueScale(&v), 4.0f);
    MTH_fn_vFreeAnimValue(&v);
    // Freeing turns the value into a constant of 0, so it can still be evaluated afterwards.
    EXPECT_EQ(v.m_ucKind, MTH_e_AnimConstant);
    EXPECT_EQ(MTH_fn_vEvalAnimValue(&v, 1.0f), 0.0f);

    MTH_st_AnimValue empty = KeyTrack({});
    EXPECT_EQ(MTH_fn_vEvalAnimValue(&empty, 1.0f), 0.0f);
    EXPECT_EQ(MTH_fn_fGetAnimValueScale(&empty), 0.0f);
    MTH_fn_vFreeAnimValue(&empty);
}

TEST(AnimValue, WaveformShapes)
{
    const float pi = 3.14159265f;
    // At 0.25 and 0.75 the middle sine sits at a multiple of pi, so both products are about 0 and
    // the expected results about 1.
    auto w5 = [pi](float g) { return std::sin(2 * pi * g) * std::sin(4 * pi * g) * std::sin(10 * pi * g); };
    auto w6 = [pi](float g) { return std::sin(2 * pi * g) * std::sin(4 * pi * g) * std::sin(20 * pi * g); };
    struct Case {
        u32 ulShape;
        float fAt025;
        float fAt075;
    } cases[] = {{0, 1.0f, -1.0f}, {1, 0.0f, 0.0f},  {2, 1.0f, -1.0f},          {3, 0.25f, 0.75f},
                 {4, 0.75f, 0.25f}, {5, w5(0.25f), w5(0.75f)}, {6, w6(0.25f), w6(0.75f)}, {7, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        // Offset 1 and amplitude 2 around w(g), at x = g with frequency 1.
        MTH_st_AnimValue v = Waveform(c.ulShape, 0.0f, 1.0f, 2.0f, 1.0f);
        EXPECT_NEAR(MTH_fn_vEvalAnimValue(&v, 0.25f), 1.0f + 2.0f * c.fAt025, 1e-5f) << c.ulShape;
        // 1.75 has the fraction 0.75, so this also checks that the wave repeats with period 1.
        // Shape 3 gives 1 + 2 * 0.75 = 2.5.
        EXPECT_NEAR(MTH_fn_vEvalAnimValue(&v, 1.75f), 1.0f + 2.0f * c.fAt075, 1e-5f) << c.ulShape;
        MTH_fn_vFreeAnimValue(&v);
    }
    // Frequency 0: the value of the phase's fraction, and no period.
    MTH_st_AnimValue v = Waveform(3, 2.25f, 0.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&v, 123.0f), 0.25f);
    EXPECT_EQ(MTH_fn_fGetAnimValueScale(&v), 0.0f);
    MTH_fn_vFreeAnimValue(&v);
    v = Waveform(3, 0.0f, 0.0f, 1.0f, 4.0f);
    // The scale is the period, 1 / 4.
    EXPECT_FLOAT_EQ(MTH_fn_fGetAnimValueScale(&v), 0.25f);
    MTH_fn_vFreeAnimValue(&v);
}

TEST(AnimValue, SplineLoopsClampsAndHoldsItsEnds)
{
    // The fifth number of a key is the inverse of the time to the next key: 0.5 for the 2 units
    // here, and 0 for the last key, which starts no segment.
    MTH_st_AnimValue v = Spline({{0.0f, 0.0f, 0.0f, 0.0f, 0.5f}, {2.0f, 1.0f, 0.0f, 0.0f, 0.5f},
                                 {4.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
                                true);
    EXPECT_FLOAT_EQ(MTH_fn_fGetAnimValueScale(&v), 4.0f);
    EXPECT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&v, 1.0f), 0.5f);  // smooth step half way
    // Times wrap by the period of 4 in both directions: 5 becomes 1, and below -0.7 becomes 3.3.
    EXPECT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&v, 5.0f), MTH_fn_vEvalAnimValue(&v, 1.0f));
    EXPECT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&v, 3.3f), MTH_fn_vEvalAnimValue(&v, -0.7f));
    // The search starts from the remembered segment or, before it, from 0.
    EXPECT_NEAR(MTH_fn_vEvalAnimValue(&v, 3.0f), 0.5f, 1e-6f);
    // A quarter into the first segment the smooth step gives 3 * 0.0625 - 2 * 0.015625 = 0.15625.
    // The evaluation just before was in the second segment, so the search has to go back.
    EXPECT_NEAR(MTH_fn_vEvalAnimValue(&v, 0.5f), 0.15625f, 1e-6f);
    MTH_fn_vFreeAnimValue(&v);

    // Tangents 4 and -4 overshoot: 4u - u^2 - 2u^3 is 1.5 half way.
    v = Spline({{0.0f, 0.0f, 0.0f, 4.0f, 1.0f}, {1.0f, 1.0f, -4.0f, 0.0f, 0.0f}}, false);
    EXPECT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&v, 0.5f), 1.5f);
    MTH_st_Spline* s = static_cast<MTH_st_Spline*>(v.m_pData);
    // The limit counts once this flag is set; it then cuts the overshoot of 1.5 down to 1.
    s->m_ucHasMaxValue = 1;
    s->m_fMaxValue = 1.0f;
    EXPECT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&v, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&v, -1.0f), 0.0f);
    EXPECT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&v, 7.0f), 1.0f);
    MTH_fn_vFreeAnimValue(&v);
}

TEST(AnimValue, ACurveReadsAsAFunctionOfX)
{
    // A straight segment from (0, 0) to (10, 5) with tangents equal to the
    // chord: x(t) = 10 t, y = x / 2.
    MTH_st_Curve* c = MTH_fn_pCreateCurve();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_uwResolution, 0x8000);
    const MTH_st_Vector3 points[3] = {{0, 0, 0}, {10, 5, 0}, {20, 5, 0}};
    const MTH_st_Vector3 tangents[3] = {{10, 5, 0}, {10, 5, 0}, {10, 0, 0}};
    // Points and tangents are parallel arrays, so each point needs its tangent at the same index.
    for (int i = 0; i < 3; ++i) {
        ENG_fn_pArrayPush(&c->m_stPoints, sizeof(MTH_st_Vector3), &points[i]);
        ENG_fn_pArrayPush(&c->m_stTangents, sizeof(MTH_st_Vector3), &tangents[i]);
    }
    // The length is set by hand, and the scale below returns it: the chords are sqrt(125) = 11.18
    // and 10.
    c->m_fTotalLength = 21.18f;
    EXPECT_EQ(MTH_fn_ulCurvePointCount(c), 3u);
    MTH_st_AnimValue v = Owned(MTH_e_AnimCurve, c);
    // Inside the curve the expected values lie 0.05 under the exact line, a hundredth of the
    // segment's rise of 5: x = 4 gives 1.95, not 2. Outside the curve's x range the result is 0,
    // not the end point's y.
    struct Case {
        float fX;
        float fY;
    } cases[] = {{0.0f, 0.0f}, {4.0f, 1.95f}, {7.3f, 3.6f}, {10.0f, 4.95f}, {-1.0f, 0.0f}, {25.0f, 0.0f}};
    for (const Case& k : cases)
        EXPECT_NEAR(MTH_fn_vEvalAnimValue(&v, k.fX), k.fY, 0.01f) << k.fX;
    EXPECT_FLOAT_EQ(MTH_fn_fGetAnimValueScale(&v), 21.18f);
    MTH_fn_vFreeAnimValue(&v);
}

TEST(AnimValue, SharedValuesAreFreedWithTheirLastReference)
{
    MTH_st_SharedAnimValue* s = NewRecord<MTH_st_SharedAnimValue>();
    s->m_stValue = KeyTrack({{0.0f, 1.0f}});
    s->m_uwRefCount = 2;
    // The return value is the number of references left. At 0 both the shared record and the key
    // track inside it are gone, so s must not be touched again.
    EXPECT_EQ(MTH_fn_lReleaseAnimValue(s), 1);
    EXPECT_EQ(MTH_fn_lReleaseAnimValue(s), 0);  // freed: the sanitizer sees any leak
    EXPECT_EQ(MTH_fn_lReleaseAnimValue(nullptr), 0);

    // A curve referenced twice survives its first release.
    MTH_st_Curve* c = MTH_fn_pCreateCurve();
    c->m_uwRefCount = 2;
    MTH_fn_vReleaseCurve(c);
    EXPECT_EQ(c->m_uwRefCount, 1);
    MTH_fn_vReleaseCurve(c);

    // A constant value owns nothing.
    MTH_st_AnimValue k;
    std::memset(&k, 0, sizeof(k));
    k.m_fConstant = 0.75f;
    EXPECT_FLOAT_EQ(MTH_fn_vEvalAnimValue(&k, 5.0f), 0.75f);
    EXPECT_EQ(MTH_fn_fGetAnimValueScale(&k), 0.0f);
    // A kind that the evaluation doesn't know gives 0, although the constant 0.75 is still stored.
    k.m_ucKind = 9;
    EXPECT_EQ(MTH_fn_vEvalAnimValue(&k, 5.0f), 0.0f);
}
