// Colour conversions between byte units, floats and A8R8G8B8 words; the
// four-wide forms against the scalar ones.
#include "engine/graphicdxkit/render/ren_colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One row of input: four values in byte units, where 255.0 is full intensity, and the four bytes
// both forms must give for them.
struct PackCase {
    f32 af[4];
    u8 auc[4];
};

TEST(REN_Colour, PackBytesRoundsTiesToEvenAndClamps)
{
    const f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
    // Ties go to the even neighbour: 0.5 gives 0, 1.5 and 2.5 both give 2, and 254.5 gives 254.
    // 255.5 would round to 256 and is held at 255.
    const PackCase kCases[] = {
        {{-3.0f, 0.5f, 254.5f, 300.0f}, {0, 0, 254, 255}},
        {{1.5f, 2.5f, 127.49f, 127.51f}, {2, 2, 127, 128}},
        {{-0.5f, 255.4f, 255.5f, 0.0f}, {0, 255, 255, 0}},
        // Beyond the 32-bit conversion's range still saturates, never wraps.
        {{3.0e9f, -3.0e9f, 1.0e30f, -1.0e30f}, {255, 0, 255, 0}},
        {{kNaN, 40000.0f, -40000.0f, 7.0f}, {0, 255, 0, 7}},
    };
    for (const PackCase& c : kCases) {
        // No row expects a 9, so a lane that a form fails to write shows up as a mismatch.
        u8 aucSse[4] = {9, 9, 9, 9}, aucScalar[4] = {9, 9, 9, 9};
        REN_fn_vPackColorBytes(c.af[0], c.af[1], c.af[2], c.af[3], aucSse);
        REN_fn_vPackColorBytesScalar(c.af[0], c.af[1], c.af[2], c.af[3], aucScalar);
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ(aucSse[i], c.auc[i]) << "input " << c.af[i];
            EXPECT_EQ(aucScalar[i], c.auc[i]) << "input " << c.af[i];
        }
    }
}

TEST(REN_Colour, UnpackBytesKeepsByteUnitsAndOrder)
{
    // Four different values expose swapped lanes. 128 and 255 have their top bit set, so a
    // widening that took the bytes as signed would give -128 and -1.
    const u8 auc[4] = {0, 128, 255, 7};
    f32 afSse[4], afScalar[4];
    REN_fn_vUnpackColorBytes(auc, afSse);
    REN_fn_vUnpackColorBytesScalar(auc, afScalar);
    const f32 kExpected[4] = {0.0f, 128.0f, 255.0f, 7.0f};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(afSse[i], kExpected[i]);
        EXPECT_EQ(afScalar[i], kExpected[i]);
    }
}

TEST(REN_Colour, PackArgbPlacesAlphaRedGreenBlue)
{
    const f32 kColours[][4] = {
        {1.0f, 0.0f, 0.0f, 1.0f},       // 0xFFFF0000
        {0.0f, 0.0f, 1.0f, 0.5f},       // 127.5 rounds to even 128: 0x800000FF
        {0.25f, 0.5f, 0.75f, 0.0f},     // 63.75, 127.5, 191.25
        {-2.0f, 3.0f, 1.0e30f, -0.0f},  // outside 0..1 clamps
    };
    // The third colour rounds to 64, 128 and 191, which are 0x40, 0x80 and 0xBF under a zero
    // alpha. In the fourth, red clamps to 0, green and blue to 255, and the negative zero alpha
    // gives 0.
    const u32 kExpected[] = {0xFFFF0000u, 0x800000FFu, 0x004080BFu, 0x0000FFFFu};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(REN_fn_ulPackColorArgb(i, kColours), kExpected[i]) << "colour " << i;
        EXPECT_EQ(REN_fn_ulPackColorArgbScalar(i, kColours), kExpected[i]) << "colour " << i;
    }
}

TEST(REN_Colour, FourWideAndScalarAgreeOnEveryByteValue)
{
    for (u32 k = 0; k < 256; ++k) {
        // The casts keep the low byte, so k = 37 gives 259 - 256 = 3 in the last lane. Each lane
        // runs through all 256 values once, in a different order.
        const u8 auc[4] = {u8(k), u8(255 - k), u8(k ^ 0x5A), u8(k * 7)};
        f32 afSse[4], afScalar[4];
        REN_fn_vUnpackColorBytes(auc, afSse);
        REN_fn_vUnpackColorBytesScalar(auc, afScalar);
        u8 aucBack[4];
        REN_fn_vPackColorBytes(afSse[0], afSse[1], afSse[2], afSse[3], aucBack);
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ(afSse[i], afScalar[i]);
            EXPECT_EQ(aucBack[i], auc[i]);
        }
        // Halfway between byte values: both forms round to the same even byte.
        const f32 fHalf = f32(k) + 0.5f;
        u8 aucSse[4], aucScalar[4];
        // The negated lane lies below zero for each k and must clamp to 0, while 255.5 at k = 255
        // must clamp to 255. The quarter offsets stay nearest to k.
        REN_fn_vPackColorBytes(fHalf, -fHalf, f32(k) - 0.25f, f32(k) + 0.25f, aucSse);
        REN_fn_vPackColorBytesScalar(fHalf, -fHalf, f32(k) - 0.25f, f32(k) + 0.25f, aucScalar);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(aucSse[i], aucScalar[i]) << "byte " << k << " lane " << i;

        // Every byte's own fraction packs back to that byte in both forms.
        const f32 afColour[1][4] = {{f32(k) / 255.0f, f32(255 - k) / 255.0f, f32(k) / 255.0f, f32(k) / 255.0f}};
        // The word has alpha on top, then red, green and blue, whereas the floats run red, green,
        // blue, alpha. For k = 1 it is 0x0101FE01.
        const u32 ulWord = k << 24 | k << 16 | (255 - k) << 8 | k;
        EXPECT_EQ(REN_fn_ulPackColorArgb(0, afColour), ulWord);
        EXPECT_EQ(REN_fn_ulPackColorArgbScalar(0, afColour), ulWord);
    }
}

TEST(REN_Colour, UnpackArgbWordToUnitFloats)
{
    f32 af[4];
    // The bytes are alpha 0x80 (128), red 0xFF, green 0x00 and blue 0x40 (64). The floats come out
    // with red first and alpha last.
    REN_fn_vUnpackColor(0x80FF0040u, af);
    EXPECT_FLOAT_EQ(af[0], 1.0f);
    EXPECT_FLOAT_EQ(af[1], 0.0f);
    EXPECT_FLOAT_EQ(af[2], 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(af[3], 128.0f / 255.0f);
}

}  // namespace
