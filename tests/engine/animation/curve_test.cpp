// Curve formats: key walks, seeks and samplers.
#include "tests/engine/animation/curve_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace KovaTools;
using kova_test::CurveBlock;
using kova_test::Length;

namespace {

// Absolute tolerance for blended values. Values that should come back exactly as stored are mostly
// compared with EXPECT_EQ, and packed rotations mostly pass a looser 1e-4.
constexpr f32 kEps = 1e-5f;

// Compares component by component, so q and -q count as different even though they are the same
// rotation. The short-arc tests depend on this, because they check which sample was negated.
void ExpectQuat(const MTH_st_Quaternion& q, f32 x, f32 y, f32 z, f32 w, f32 eps = kEps)
{
    EXPECT_NEAR(q.x, x, eps);
    EXPECT_NEAR(q.y, y, eps);
    EXPECT_NEAR(q.z, z, eps);
    EXPECT_NEAR(q.w, w, eps);
}

// Mode 0 stores the tangent in the key, 1 is flat and 2 is linear. With the defaults no tangent is
// stored and the key takes 7 bytes; with both sides at mode 0 it takes 15. The byte offsets
// expected below follow from these sizes.
HermiteKeySpec Key(u16 frame, f32 value, u8 inMode = 2, u8 outMode = 2, f32 in = 0, f32 out = 0)
{
    HermiteKeySpec k;
    k.frame = frame;
    k.value = value;
    k.inMode = inMode;
    k.outMode = outMode;
    k.inTangent = in;
    k.outTangent = out;
    return k;
}

TEST(CurveKeys, KeyCountsByFormat)
{
    // For most formats the count is the data length divided by the sample or key size, such as 40
    // / 8 = 5 packed keys. A partial entry at the end is not counted, so 17 bytes of packed frames
    // give 2. Constants count as one key, and the formats 11 and 0xFFFF give 0 even with 64 bytes
    // of data.
    struct Case {
        u16 format;
        std::size_t bytes;
        u16 count;
    } cases[] = {
        {ANI_C_eCurvePackedKeys, 40, 5},      {ANI_C_eCurveVectorFrames, 36, 3}, {ANI_C_eCurveScalarFrames, 12, 3},
        {ANI_C_eCurveRotationFrames, 48, 3},  {ANI_C_eCurveVectorKeys, 32, 2},   {ANI_C_eCurveScalarKeys, 24, 3},
        {ANI_C_eCurvePackedFrames, 17, 2},    {ANI_C_eCurveScalarConstant, 4, 1}, {ANI_C_eCurveRotationConstant, 16, 1},
        {11, 64, 0},                          {0xFFFF, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(ANI_fn_uwKeyCount(CurveBlock(c.format, Bytes(c.bytes, 0))), c.count);
    }
    // Hermite keys vary in size, so dividing the length cannot count them: the three keys below
    // take 7 + 15 + 7 = 29 bytes. An empty curve has no keys.
    EXPECT_EQ(ANI_fn_uwKeyCount(CurveBlock(ANI_C_eCurveHermite, {})), 0);
    const CurveBlock hermite(ANI_C_eCurveHermite, HermiteCurve({Key(0, 1), Key(5, 2, 0, 0), Key(9, 3)}));
    EXPECT_EQ(ANI_fn_uwKeyCount(hermite), 3);
}

TEST(CurveKeys, SizeClassTwoKeyIsFifteenBytesAndStepsBack)
{
    // Both tangents stored: size class 2.
    const CurveBlock c(ANI_C_eCurveHermite, HermiteCurve({Key(0, 1, 0, 0, 0.25f, 0.5f), Key(10, 2), Key(20, 0)}));
    const u8* data = ANI_fn_pucCurveData(c);
    // Bits 2 and 3 of a key's first byte hold its own size class, and bits 0 and 1 hold the class
    // of the key before it. That second field is what makes a backward step possible, since the
    // previous key's size cannot be told from the current key's own class.
    EXPECT_EQ((data[0] >> 2) & 3, 2);
    EXPECT_EQ(ANI_fn_uwNextKey(c, 0), 15);
    EXPECT_EQ(data[15] & 3, 2);
    EXPECT_EQ(ANI_fn_uwPrevKey(c, 15), 0);
    // The middle key stores no tangents, so the next one starts at 15 + 7 = 22.
    EXPECT_EQ(ANI_fn_uwNextKey(c, 15), 22);
    EXPECT_EQ(ANI_fn_uwPrevKey(c, 22), 15);
    // Stepping off either end gives ANI_C_uwNoKey, not a clamped offset.
    EXPECT_EQ(ANI_fn_uwPrevKey(c, 0), ANI_C_uwNoKey);
    EXPECT_EQ(ANI_fn_uwNextKey(c, 22), ANI_C_uwNoKey);
}

TEST(CurveKeys, SeeksFindTheKeyThatGovernsTheFrame)
{
    // Cursors are byte offsets, not key indices. The middle key here is 15 bytes long, which puts
    // the keys at 0, 7 and 22. Scalar and packed keys are 8 bytes apart, vector keys 16.
    const CurveBlock hermite(ANI_C_eCurveHermite, HermiteCurve({Key(0, 1), Key(10, 2, 0, 0), Key(20, 3)}));
    const CurveBlock scalarKeys(ANI_C_eCurveScalarKeys, ScalarKeys({{0, 1}, {10, 2}, {20, 3}}));
    const CurveBlock vectorKeys(ANI_C_eCurveVectorKeys, VectorKeys({{0, {}}, {10, {}}, {20, {}}}));
    const Quat id = {0, 0, 0, 1};
    const CurveBlock packedKeys(ANI_C_eCurvePackedKeys, PackedKeys({{0, id}, {10, id}, {20, id}}));
    // The expected key is the last one whose frame is not after the wanted frame: frame 15 gives
    // the key at 10, and frame 10 gives that key too. Frames before the first key or after the
    // last stay on that end key. The start may lie ahead of the target, behind it or far outside
    // the data (60000, 9999) without changing the result.
    struct Case {
        const CurveBlock* curve;
        u16 start;
        s32 frame;
        u16 expected;
    } cases[] = {
        {&hermite, 0, 15, 7},      {&hermite, 0, 10, 7},     {&hermite, 0, 25, 22},     {&hermite, 22, 5, 0},
        {&hermite, 22, -3, 0},     {&hermite, 7, 10, 7},     {&hermite, 60000, 12, 7},
        {&scalarKeys, 0, 15, 8},   {&scalarKeys, 16, 9, 0},  {&scalarKeys, 0, 99, 16},  {&scalarKeys, 8, 10, 8},
        {&vectorKeys, 0, 20, 32},  {&vectorKeys, 32, 19, 16},
        {&packedKeys, 0, 100, 16}, {&packedKeys, 16, 0, 0},  {&packedKeys, 9999, 10, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.curve->get()->m_uwFormat << " from " << c.start << " to "
                                        << c.frame);
        u16 cursor = c.start;
        ANI_fn_vSeekKey(*c.curve, &cursor, c.frame);
        EXPECT_EQ(cursor, c.expected);
    }
    // A uniform curve has no frame numbers to search, so the cursor follows from the frame alone:
    // 3 * 16 = 48, whatever it held before. A constant curve then sets it back to 0.
    u16 cursor = 3;
    ANI_fn_vSeekKey(CurveBlock(ANI_C_eCurveRotationFrames, Bytes(64, 0)), &cursor, 3);
    EXPECT_EQ(cursor, 48);
    ANI_fn_vSeekKey(CurveBlock(ANI_C_eCurveVectorConstant, Bytes(12, 0)), &cursor, 3);
    EXPECT_EQ(cursor, 0);
}

TEST(CurveHermite, TimeZeroGivesTheFirstKeyWhereverTheCursorStands)
{
    // The keys lie at 0, 7 and 14. Time zero must give the first value even from the last key or
    // from ANI_C_uwNoKey.
    const CurveBlock c(ANI_C_eCurveHermite, HermiteCurve({Key(0, 4), Key(10, 8), Key(20, 2)}));
    for (u16 cursor : {u16(0), u16(7), u16(14), u16(ANI_C_uwNoKey)})
        EXPECT_EQ(ANI_fn_fSampleScalar(c, cursor, 0.0f), 4.0f) << cursor;
    // The rule holds for time zero only; half a frame later the cursor matters again.
    EXPECT_NE(ANI_fn_fSampleScalar(c, 14, 0.5f), 4.0f);
}

TEST(CurveHermite, LinearSegmentIsAStraightLine)
{
    const CurveBlock c(ANI_C_eCurveHermite, HermiteCurve({Key(0, 1), Key(10, 3)}));
    // 1 + (3 - 1) * 2.5 / 10 = 1.5.
    EXPECT_NEAR(ANI_fn_fSampleScalar(c, 0, 2.5f), 1.5f, kEps);
    EXPECT_NEAR(ANI_fn_fSampleScalar(c, 0, 7.5f), 2.5f, kEps);
    // The last key holds its value.
    EXPECT_EQ(ANI_fn_fSampleScalar(c, 7, 12.0f), 3.0f);
}

TEST(CurveHermite, LinearInSideUsesTheNegatedSlope)
{
    // k0 stores its out tangent; k1's linear in side samples exactly like a
    // stored in tangent of -d/delta (d = 2, delta = 10).
    const CurveBlock linear(ANI_C_eCurveHermite, HermiteCurve({Key(0, 1, 2, 0, 0, 0.5f), Key(10, 3, 2)}));
    const CurveBlock stored(ANI_C_eCurveHermite, HermiteCurve({Key(0, 1, 2, 0, 0, 0.5f), Key(10, 3, 0, 2, -0.2f)}));
    // Same size of tangent with the opposite sign. It shows that the sign changes the curve, so
    // the match with the stored -0.2 means something. The times stay inside the segment because at
    // its ends a Hermite curve does not depend on its tangents.
    const CurveBlock positive(ANI_C_eCurveHermite, HermiteCurve({Key(0, 1, 2, 0, 0, 0.5f), Key(10, 3, 0, 2, 0.2f)}));
    for (f32 t : {1.0f, 3.5f, 6.0f, 9.0f}) {
        EXPECT_NEAR(ANI_fn_fSampleScalar(linear, 0, t), ANI_fn_fSampleScalar(stored, 0, t), kEps) << t;
        EXPECT_GT(std::fabs(ANI_fn_fSampleScalar(linear, 0, t) - ANI_fn_fSampleScalar(positive, 0, t)), 1e-3f) << t;
    }
    // Flat tangents on both sides keep the ends level: the midpoint is halfway.
    const CurveBlock flat(ANI_C_eCurveHermite, HermiteCurve({Key(0, 1, 1, 1), Key(10, 3, 1, 1)}));
    EXPECT_NEAR(ANI_fn_fSampleScalar(flat, 0, 5.0f), 2.0f, kEps);
}

TEST(CurveScalar, KeyedAndUniformSamples)
{
    const CurveBlock keys(ANI_C_eCurveScalarKeys, ScalarKeys({{0, 1}, {10, 3}, {20, 0}}));
    EXPECT_NEAR(ANI_fn_fSampleScalar(keys, 0, 5.0f), 2.0f, kEps);
    // Offset 16 is the last key, at frame 20, and later times hold its value.
    EXPECT_EQ(ANI_fn_fSampleScalar(keys, 16, 25.0f), 0.0f);
    const CurveBlock frames(ANI_C_eCurveScalarFrames, ScalarFrames({1, 2, 4}));
    // Sample 1 is 2 and sample 2 is 4, so a quarter of the way gives 2 + 0.25 * 2 = 2.5.
    EXPECT_NEAR(ANI_fn_fSampleScalar(frames, 4, 1.25f), 2.5f, kEps);
    EXPECT_EQ(ANI_fn_fSampleScalar(CurveBlock(ANI_C_eCurveScalarConstant, ScalarConstant(7)), 0, 3.0f), 7.0f);
    // Not a scalar format.
    EXPECT_EQ(ANI_fn_fSampleScalar(CurveBlock(ANI_C_eCurveVectorConstant, VectorConstant({1, 2, 3})), 0, 0.f), 0.f);
    // Position 6 lies inside the second sample, bytes 4 to 7, and reads that sample. The keyed
    // curve below takes the exact offset of its second key.
    EXPECT_EQ(ANI_fn_fScalarAtKey(frames, 6), 2.0f);
    EXPECT_EQ(ANI_fn_fScalarAtKey(keys, 8), 3.0f);
}

TEST(CurveVector, KeyedConstantAndUniformSamples)
{
    MTH_st_Vector3 v = {9, 9, 9};
    const CurveBlock keys(ANI_C_eCurveVectorKeys, VectorKeys({{0, {0, 2, 4}}, {4, {4, 6, 0}}}));
    // A quarter of the way from frame 0 to 4: x = 0 + 4/4, y = 2 + 4/4, z = 4 - 4/4.
    ANI_fn_vSampleVector(keys, 0, 1.0f, &v);
    EXPECT_NEAR(v.x, 1.0f, kEps);
    EXPECT_NEAR(v.y, 3.0f, kEps);
    EXPECT_NEAR(v.z, 3.0f, kEps);
    ANI_fn_vSampleVector(CurveBlock(ANI_C_eCurveVectorConstant, VectorConstant({1, 2, 3})), 0, 5.0f, &v);
    EXPECT_EQ(v.z, 3.0f);
    ANI_fn_vVectorAtKey(keys, 16, &v);
    EXPECT_EQ(v.x, 4.0f);
    const CurveBlock frames(ANI_C_eCurveVectorFrames, VectorFrames({{0, 0, 0}, {2, 4, 6}}));
    // Position 3 picks the second vector, which begins at the fourth float of the data (byte 12).
    // The keyed curve above is addressed by byte offset 16 instead.
    ANI_fn_vVectorAtKey(frames, 3, &v);
    EXPECT_EQ(v.z, 6.0f);
    // Any other format leaves the output as it is.
    v = {9, 9, 9};
    ANI_fn_vSampleVector(CurveBlock(ANI_C_eCurveScalarFrames, ScalarFrames({1, 2})), 0, 0.5f, &v);
    EXPECT_EQ(v.x, 9.0f);
}

TEST(CurveUniform, LastFrameReturnsTheLastSample)
{
    // Three samples cover frames 0 to 2. Time 2 is exactly the last sample and has no successor to
    // blend with; 2.5 and 900 lie beyond it.
    const CurveBlock scalar(ANI_C_eCurveScalarFrames, ScalarFrames({1, 2, 5}));
    const CurveBlock vector(ANI_C_eCurveVectorFrames, VectorFrames({{0, 0, 0}, {1, 1, 1}, {3, 4, 5}}));
    const CurveBlock rotation(ANI_C_eCurveRotationFrames, RotationFrames({{0, 0, 0, 1}, {0, 0, 1, 0}, {0, 1, 0, 0}}));
    const CurveBlock packed(ANI_C_eCurvePackedFrames, PackedFrames({{0, 0, 0, 1}, {0, 0, 1, 0}, {1, 0, 0, 0}}));
    for (f32 t : {2.0f, 2.5f, 900.0f}) {
        SCOPED_TRACE(t);
        u16 cursor = 0;
        ANI_fn_vSeekKey(scalar, &cursor, s32(t));
        EXPECT_EQ(ANI_fn_fSampleScalar(scalar, cursor, t), 5.0f);
        MTH_st_Vector3 v;
        // The vector and rotation samplers get cursor 0 and must still return the last sample, so
        // the time decides which sample is read.
        ANI_fn_vSampleVector(vector, 0, t, &v);
        EXPECT_EQ(v.x, 3.0f);
        EXPECT_EQ(v.z, 5.0f);
        MTH_st_Quaternion q;
        ANI_fn_vSampleRotation(rotation, 0, t, &q);
        ExpectQuat(q, 0, 1, 0, 0);
        ANI_fn_vSampleRotation(packed, 0, t, &q);
        ExpectQuat(q, 1, 0, 0, 0, 1e-4f);
    }
}

TEST(CurvePacked, ComponentsAreRebuiltAroundTheMissingOne)
{
    // a, b and c fill the components other than index in x, y, z, w order. With index 1, a is x:
    // magnitude 65535 with its sign set gives -h, and y is rebuilt as sqrt(1 - h * h), again about
    // h. With index 0 the three stored squares sum to about 1.5, so the missing component becomes
    // 0 and the result is not normalised.
    struct Case {
        u8 index;
        u32 a, b, c;  // magnitudes, in units of the form's scale
        bool signs[3];
        f32 expected[4];
    };
    const f32 h = 65535 * ANI_C_fPackedKeyScale;  // 0.7071
    const Case keyed[] = {
        {3, 0, 0, 0, {false, false, false}, {0, 0, 0, 1}},
        {0, 65535, 65535, 65535, {false, false, false}, {0, h, h, h}},
        {1, 65535, 0, 0, {true, false, false}, {-h, h, 0, 0}},
        {2, 0, 65535, 0, {false, true, false}, {0, -h, h, 0}},
    };
    for (const Case& c : keyed) {
        SCOPED_TRACE(int(c.index));
        PackedRotation r;
        r.index = c.index;
        r.magnitude[0] = c.a;
        r.magnitude[1] = c.b;
        r.magnitude[2] = c.c;
        std::copy(c.signs, c.signs + 3, r.sign);
        const Bytes key = PackedKey(2047, r);
        u16 frame = 0;
        MTH_st_Quaternion q;
        ANI_fn_vDecodeKeyedRotation(key.data(), &frame, &q);
        // The frame number must survive next to magnitudes at full range.
        EXPECT_EQ(frame, 2047);
        ExpectQuat(q, c.expected[0], c.expected[1], c.expected[2], c.expected[3]);
        // The per-frame form at its own scale gives the same rotation.
        for (u32& m : r.magnitude)
            m = m == 65535 ? 524287 : m;
        // The cases use only 0 and the largest magnitude, so replacing 65535 by 524287 is all the
        // conversion to the finer scale needs.
        const Bytes sample = PackedSample(r);
        ANI_fn_vDecodePackedRotation(sample.data(), &q);
        ExpectQuat(q, c.expected[0], c.expected[1], c.expected[2], c.expected[3]);
    }
    // Encoding and decoding a unit quaternion keeps it to the packing's precision.
    const Quat q = {0.1f, -0.5f, 0.3f, 0.8062258f};
    MTH_st_Quaternion out;
    u16 frame = 0;
    ANI_fn_vDecodeKeyedRotation(PackedKey(17, PackRotation(q, false)).data(), &frame, &out);
    ExpectQuat(out, q[0], q[1], q[2], q[3], 1e-4f);
}

TEST(CurveRotation, FormatNinePastItsLastKeyStaysThereNormalised)
{
    // The last key stores three components of 0.7 each: the missing one is 0
    // and the key is not of unit length.
    PackedRotation big;
    big.index = 3;
    for (u32& m : big.magnitude)
        m = u32(std::lround(0.7 / ANI_C_fPackedKeyScale));
    // The third key is appended by hand from raw magnitudes, because its rotation is not a unit
    // quaternion.
    Bytes data = PackedKeys({{0, {0, 0, 0, 1}}, {10, {0, 0, 1, 0}}});
    const Bytes last = PackedKey(20, big);
    data.insert(data.end(), last.begin(), last.end());
    const CurveBlock c(ANI_C_eCurvePackedKeys, data);
    u16 cursor = 0;
    ANI_fn_vSeekKey(c, &cursor, 500);
    EXPECT_EQ(cursor, 16);
    MTH_st_Quaternion q;
    // The decoded key is (0.7, 0.7, 0.7, 0), as 3 * 0.49 exceeds 1. The sampler normalises even
    // when it only holds the last key, which gives 1 / sqrt(3) each.
    ANI_fn_vSampleRotation(c, cursor, 500.0f, &q);
    const f32 s = 1.0f / std::sqrt(3.0f);
    ExpectQuat(q, s, s, s, 0);
    // Between keys: the identity and a half turn about z are orthogonal, so
    // the identity is negated before the blend.
    ANI_fn_vSampleRotation(c, 0, 5.0f, &q);
    ExpectQuat(q, 0, 0, std::sqrt(0.5f), -std::sqrt(0.5f), 1e-4f);
}

TEST(CurveRotation, ShortArcNegatesTheFirstSampleAtAndBelowZero)
{
    // Dot product exactly 0.
    const CurveBlock orthogonal(ANI_C_eCurveRotationFrames, RotationFrames({{1, 0, 0, 0}, {0, 1, 0, 0}}));
    MTH_st_Quaternion q;
    ANI_fn_vSampleRotation(orthogonal, 0, 0.5f, &q);
    ExpectQuat(q, -std::sqrt(0.5f), std::sqrt(0.5f), 0, 0);
    // Negative dot product.
    const CurveBlock opposed(ANI_C_eCurveRotationFrames, RotationFrames({{0, 0, 0, 1}, {0, 0, 0.6f, -0.8f}}));
    // The dot product is -0.8, so the first sample becomes (0, 0, 0, -1). The midpoint is (0, 0,
    // 0.3, -0.9), which is then divided by its length n.
    ANI_fn_vSampleRotation(opposed, 0, 0.5f, &q);
    const f32 n = std::sqrt(0.09f + 0.81f);
    ExpectQuat(q, 0, 0, 0.3f / n, -0.9f / n);
    EXPECT_NEAR(Length(q), 1.0f, kEps);
    // Positive: no negation.
    const CurveBlock close(ANI_C_eCurveRotationFrames, RotationFrames({{0, 0, 0, 1}, {0, 0, 0.6f, 0.8f}}));
    ANI_fn_vSampleRotation(close, 0, 0.5f, &q);
    EXPECT_GT(q.w, 0.0f);
}

TEST(CurveRotation, ConstantRotationIsReturnedAsStored)
{
    MTH_st_Quaternion q;
    // A length of 2 must come back unchanged: constants are not normalised, unlike blended
    // samples.
    ANI_fn_vSampleRotation(CurveBlock(ANI_C_eCurveRotationConstant, RotationConstant({0, 0, 0, 2})), 0, 3.0f, &q);
    ExpectQuat(q, 0, 0, 0, 2);
}

TEST(CurveRotation, RotationRowsOfAQuarterTurn)
{
    MTH_st_Matrix m = {};
    // A marker in the fourth row, which the conversion must leave alone.
    m.m[3][0] = 5.0f;
    const MTH_st_Quaternion q = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};
    ANI_fn_vQuatToRotationRows(&q, &m);
    // Row vectors: the x axis turns into y.
    EXPECT_NEAR(m.m[0][0], 0.0f, kEps);
    EXPECT_NEAR(m.m[0][1], 1.0f, kEps);
    EXPECT_NEAR(m.m[1][0], -1.0f, kEps);
    EXPECT_NEAR(m.m[2][2], 1.0f, kEps);
    EXPECT_EQ(m.m[3][0], 5.0f);
}

TEST(CurveBounds, DamagedBlocksAreReadOnlyWithinTheirData)
{
    // A last key whose size class (3) and stored tangents run past the end,
    // odd lengths, cursors past the data and times of every kind.
    Bytes cut = HermiteCurve({Key(0, 1, 0, 0, 1, 1), Key(10, 2, 0, 0, 1, 1)});
    // The first key takes 15 bytes, so this is the first byte of the second key. Setting bits 2
    // and 3 makes its size class 3, and the erase below then cuts into its last tangent.
    cut[15] |= 0x0C;
    cut.erase(cut.end() - 3, cut.end());
    // The cut Hermite curve must stay first, as the final check reads blocks[0]. The other blocks
    // give each format from 1 to 11 a length of 13, 3 and 0 bytes.
    const std::vector<CurveBlock> blocks = [&] {
        std::vector<CurveBlock> v;
        v.emplace_back(ANI_C_eCurveHermite, cut);
        for (u16 f = 1; f <= 11; ++f) {
            v.emplace_back(f, Bytes(13, 0x5A));
            v.emplace_back(f, Bytes(3, 0x5A));
            v.emplace_back(f, Bytes{});
        }
        return v;
    }();
    const f32 times[] = {0.0f, -1.0f, 0.5f, 3.7f, 1e9f, -1e9f, std::numeric_limits<f32>::quiet_NaN(),
                         std::numeric_limits<f32>::infinity()};
    for (const CurveBlock& c : blocks) {
        for (u16 cursor : {u16(0), u16(1), u16(8), u16(15), u16(60000), u16(ANI_C_uwNoKey), u16(0xFFFF)}) {
            for (f32 t : times) {
                u16 moved = cursor;
                // Converting NaN, infinity or an out-of-range float to an integer is undefined
                // behaviour, so the seek gets a clamped frame. The samplers below get the time as
                // it is.
                ANI_fn_vSeekKey(c, &moved, std::isfinite(t) ? s32(std::fmax(std::fmin(t, 1e6f), -1e6f)) : 0);
                MTH_st_Vector3 v = {};
                MTH_st_Quaternion q = {};
                // The results are dropped; what counts is that no call reads outside its heap
                // block. The scalar sampler runs with both the raw cursor and the sought one,
                // since callers may skip the seek.
                ANI_fn_fSampleScalar(c, cursor, t);
                ANI_fn_fSampleScalar(c, moved, t);
                ANI_fn_vSampleVector(c, moved, t, &v);
                ANI_fn_vSampleRotation(c, moved, t, &q);
                ANI_fn_fScalarAtKey(c, cursor);
                ANI_fn_vVectorAtKey(c, cursor, &v);
                ANI_fn_uwNextKey(c, cursor);
                ANI_fn_uwPrevKey(c, cursor);
            }
        }
        ANI_fn_uwKeyCount(c);
    }
    // The cut key's missing tangent reads as 0: the segment still samples.
    EXPECT_TRUE(std::isfinite(ANI_fn_fSampleScalar(blocks[0], 0, 5.0f)));
}

}  // namespace
