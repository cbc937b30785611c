// Pixels of the formats the surface loader converts, and the DXT1 to DXT5
// block codec with its simple encoder.
#include "platform/d3dx9/d3dx9_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace D3DX9 {
namespace {

// Converts single pixels and 4 x 4 DXT blocks to and from one four-float colour. The pixel
// functions build or split little-endian words and scale their bit fields; the block functions
// handle the colour part and the alpha part of a block separately. The encoder picks two
// endpoints, rebuilds the palette the decoder will derive from them, and stores the nearest entry
// for each pixel. No state is kept between calls, but the caller must pick the pixel or the block
// functions by format: for DXT formats DecodePixel returns zeros and EncodePixel writes nothing.
u32 Read32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
u16 Read16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
// Going byte by byte fixes the order as little-endian on any host and lets p have any alignment.
void Write32(u8* p, u32 ul)
{
    for (u32 i = 0; i < 4; ++i)
        p[i] = static_cast<u8>(ul >> (8 * i));
}
void Write16(u8* p, u32 ul)
{
    p[0] = static_cast<u8>(ul);
    p[1] = static_cast<u8>(ul >> 8);
}
float ReadFloat(const u8* p)
{
    float f;
    const u32 ul = Read32(p);
    // The bits are copied, not converted, so infinities and denormals come through as stored.
    std::memcpy(&f, &ul, 4);
    return f;
}
void WriteFloat(u8* p, float f)
{
    u32 ul;
    std::memcpy(&ul, &f, 4);
    Write32(p, ul);
}

// An unsigned channel of n bits at bit b, and back.
float Unorm(u32 ulWord, u32 ulBit, u32 ulBits)
{
    // ulBits must stay below 32, or the shift is undefined. Dividing by the maximum, not by a
    // power of two, makes a field of all ones exactly 1.
    const u32 ulMax = (1u << ulBits) - 1;
    return static_cast<float>((ulWord >> ulBit) & ulMax) / static_cast<float>(ulMax);
}
u32 ToUnorm(float f, u32 ulBit, u32 ulBits)
{
    const u32 ulMax = (1u << ulBits) - 1;
    // NaN is replaced before the clamp, because clamp would let it through and lround has no
    // defined result for it.
    const float fClamped = std::clamp(std::isnan(f) ? 0.0f : f, 0.0f, 1.0f);
    // Rounds to the nearest step, halves upward: 0.5 in 5 bits is 15.5 and becomes 16. The clamp
    // keeps the result inside its field, so callers can OR fields together.
    return static_cast<u32>(std::lround(fClamped * static_cast<float>(ulMax))) << ulBit;
}
// A signed channel of n bits, two's complement; the most negative value
// reads as -1 like the one above it.
float Snorm(u32 ulWord, u32 ulBit, u32 ulBits)
{
    const u32 ulMask = (1u << ulBits) - 1;
    s32 l = static_cast<s32>((ulWord >> ulBit) & ulMask);
    // Sign extension by hand: in 8 bits, 0xFF is 255 and becomes 255 - 256 = -1.
    if (l & (1 << (ulBits - 1)))
        l -= 1 << ulBits;
    const float fMax = static_cast<float>((1 << (ulBits - 1)) - 1);
    return std::max(-1.0f, static_cast<float>(l) / fMax);
}
u32 ToSnorm(float f, u32 ulBit, u32 ulBits)
{
    const u32 ulMask = (1u << ulBits) - 1;
    const float fMax = static_cast<float>((1 << (ulBits - 1)) - 1);
    const float fClamped = std::clamp(std::isnan(f) ? 0.0f : f, -1.0f, 1.0f);
    const s32 l = static_cast<s32>(std::lround(fClamped * fMax));
    // The mask cuts off the sign bits that would otherwise spill into higher fields. In 8 bits,
    // -1.0 gives -127, stored as 0x81, so 0x80 is never written.
    return (static_cast<u32>(l) & ulMask) << ulBit;
}
float Half(const u8* p) { return HalfToFloat(Read16(p)); }
// The Rec. 709 weights. They add up to 1, so a grey pixel keeps its value when written to a
// luminance format.
float Luminance(const Colour& st) { return 0.2126f * st.r + 0.7152f * st.g + 0.0722f * st.b; }

}  // namespace

// This list has to agree with the switches in DecodePixel and EncodePixel; only the DXT formats go
// to the block functions instead. X8L8V8U8 counts as signed although its third channel is
// unsigned.
FormatClass ClassOf(D3DFORMAT eFormat)
{
    switch (eFormat) {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_G16R16:
    case D3DFMT_A16B16G16R16:
    case D3DFMT_L8:
    case D3DFMT_A8L8:
    case D3DFMT_L16:
    case D3DFMT_R16F:
    case D3DFMT_G16R16F:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_R32F:
    case D3DFMT_G32R32F:
    case D3DFMT_A32B32G32R32F:
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return FormatClass::Unsigned;
    case D3DFMT_V8U8:
    case D3DFMT_X8L8V8U8:
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_A2W10V10U10:
        return FormatClass::Signed;
    default:
        return FormatClass::None;
    }
}

// Channels a format lacks read as they sample: colour 1 for the floating-
// point and 16-bit two-channel formats, 0 for alpha-only, alpha 1.
Colour DecodePixel(D3DFORMAT eFormat, const u8* p)
{
    switch (eFormat) {
    case D3DFMT_R8G8B8:
        // The bytes lie in memory as blue, green, red, the same order as the low three bytes of
        // A8R8G8B8.
        return {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, 1.0f};
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: {
        const u32 ul = Read32(p);
        // The top byte of X8R8G8B8 is ignored, whatever it holds, and alpha reads as 1.
        return {Unorm(ul, 16, 8), Unorm(ul, 8, 8), Unorm(ul, 0, 8),
                eFormat == D3DFMT_A8R8G8B8 ? Unorm(ul, 24, 8) : 1.0f};
    }
    case D3DFMT_R5G6B5: {
        const u32 ul = Read16(p);
        return {Unorm(ul, 11, 5), Unorm(ul, 5, 6), Unorm(ul, 0, 5), 1.0f};
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        const u32 ul = Read16(p);
        return {Unorm(ul, 10, 5), Unorm(ul, 5, 5), Unorm(ul, 0, 5),
                eFormat == D3DFMT_A1R5G5B5 ? Unorm(ul, 15, 1) : 1.0f};
    }
    case D3DFMT_A4R4G4B4: {
        const u32 ul = Read16(p);
        return {Unorm(ul, 8, 4), Unorm(ul, 4, 4), Unorm(ul, 0, 4), Unorm(ul, 12, 4)};
    }
    case D3DFMT_A8:
        return {0.0f, 0.0f, 0.0f, p[0] / 255.0f};
    case D3DFMT_A2R10G10B10: {
        const u32 ul = Read32(p);
        return {Unorm(ul, 20, 10), Unorm(ul, 10, 10), Unorm(ul, 0, 10), Unorm(ul, 30, 2)};
    }
    case D3DFMT_A2B10G10R10: {
        const u32 ul = Read32(p);
        // Red sits in the low bits here and blue in the high ones, the reverse of A2R10G10B10.
        return {Unorm(ul, 0, 10), Unorm(ul, 10, 10), Unorm(ul, 20, 10), Unorm(ul, 30, 2)};
    }
    case D3DFMT_G16R16: {
        const u32 ul = Read32(p);
        return {Unorm(ul, 0, 16), Unorm(ul, 16, 16), 1.0f, 1.0f};
    }
    case D3DFMT_A16B16G16R16:
        return {Read16(p) / 65535.0f, Read16(p + 2) / 65535.0f, Read16(p + 4) / 65535.0f, Read16(p + 6) / 65535.0f};
    case D3DFMT_L8:
        return {p[0] / 255.0f, p[0] / 255.0f, p[0] / 255.0f, 1.0f};
    case D3DFMT_A8L8:
        return {p[0] / 255.0f, p[0] / 255.0f, p[0] / 255.0f, p[1] / 255.0f};
    case D3DFMT_L16: {
        const float f = Read16(p) / 65535.0f;
        return {f, f, f, 1.0f};
    }
    case D3DFMT_R16F:
        return {Half(p), 1.0f, 1.0f, 1.0f};
    case D3DFMT_G16R16F:
        return {Half(p), Half(p + 2), 1.0f, 1.0f};
    case D3DFMT_A16B16G16R16F:
        return {Half(p), Half(p + 2), Half(p + 4), Half(p + 6)};
    case D3DFMT_R32F:
        return {ReadFloat(p), 1.0f, 1.0f, 1.0f};
    case D3DFMT_G32R32F:
        return {ReadFloat(p), ReadFloat(p + 4), 1.0f, 1.0f};
    case D3DFMT_A32B32G32R32F:
        return {ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8), ReadFloat(p + 12)};
    // Signed formats: U, V, W in red, green, blue.
    case D3DFMT_V8U8: {
        const u32 ul = Read16(p);
        return {Snorm(ul, 0, 8), Snorm(ul, 8, 8), 1.0f, 1.0f};
    }
    case D3DFMT_Q8W8V8U8: {
        const u32 ul = Read32(p);
        return {Snorm(ul, 0, 8), Snorm(ul, 8, 8), Snorm(ul, 16, 8), Snorm(ul, 24, 8)};
    }
    case D3DFMT_X8L8V8U8: {
        const u32 ul = Read32(p);
        // The luminance byte travels in blue as an unsigned value, between two signed channels and
        // an ignored top byte.
        return {Snorm(ul, 0, 8), Snorm(ul, 8, 8), Unorm(ul, 16, 8), 1.0f};
    }
    case D3DFMT_A2W10V10U10: {
        const u32 ul = Read32(p);
        return {Snorm(ul, 0, 10), Snorm(ul, 10, 10), Snorm(ul, 20, 10), Unorm(ul, 30, 2)};
    }
    default:
        return {0.0f, 0.0f, 0.0f, 0.0f};
    }
}

void EncodePixel(D3DFORMAT eFormat, const Colour& s, u8* p)
{
    switch (eFormat) {
    case D3DFMT_R8G8B8: {
        // The pixel is three bytes long, so it is stored bytewise; Write32 would overwrite the
        // first byte of the next pixel.
        const u32 ul = ToUnorm(s.b, 0, 8) | ToUnorm(s.g, 8, 8) | ToUnorm(s.r, 16, 8);
        p[0] = static_cast<u8>(ul);
        p[1] = static_cast<u8>(ul >> 8);
        p[2] = static_cast<u8>(ul >> 16);
        break;
    }
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        // The unused byte of X8R8G8B8 is written opaque.
        Write32(p, ToUnorm(s.b, 0, 8) | ToUnorm(s.g, 8, 8) | ToUnorm(s.r, 16, 8) |
                       ToUnorm(eFormat == D3DFMT_A8R8G8B8 ? s.a : 1.0f, 24, 8));
        break;
    case D3DFMT_R5G6B5:
        Write16(p, ToUnorm(s.b, 0, 5) | ToUnorm(s.g, 5, 6) | ToUnorm(s.r, 11, 5));
        break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        // With a single alpha bit the rounding acts as a threshold: alpha of 0.5 or more sets the
        // bit. X1R5G5B5 always gets it set.
        Write16(p, ToUnorm(s.b, 0, 5) | ToUnorm(s.g, 5, 5) | ToUnorm(s.r, 10, 5) |
                       ToUnorm(eFormat == D3DFMT_A1R5G5B5 ? s.a : 1.0f, 15, 1));
        break;
    case D3DFMT_A4R4G4B4:
        Write16(p, ToUnorm(s.b, 0, 4) | ToUnorm(s.g, 4, 4) | ToUnorm(s.r, 8, 4) | ToUnorm(s.a, 12, 4));
        break;
    case D3DFMT_A8:
        p[0] = static_cast<u8>(ToUnorm(s.a, 0, 8));
        break;
    case D3DFMT_A2R10G10B10:
        Write32(p, ToUnorm(s.b, 0, 10) | ToUnorm(s.g, 10, 10) | ToUnorm(s.r, 20, 10) | ToUnorm(s.a, 30, 2));
        break;
    case D3DFMT_A2B10G10R10:
        Write32(p, ToUnorm(s.r, 0, 10) | ToUnorm(s.g, 10, 10) | ToUnorm(s.b, 20, 10) | ToUnorm(s.a, 30, 2));
        break;
    case D3DFMT_G16R16:
        // Blue and alpha are dropped; DecodePixel puts 1 in their place.
        Write32(p, ToUnorm(s.r, 0, 16) | ToUnorm(s.g, 16, 16));
        break;
    case D3DFMT_A16B16G16R16:
        Write16(p, ToUnorm(s.r, 0, 16));
        Write16(p + 2, ToUnorm(s.g, 0, 16));
        Write16(p + 4, ToUnorm(s.b, 0, 16));
        Write16(p + 6, ToUnorm(s.a, 0, 16));
        break;
    case D3DFMT_L8:
        // Three channels collapse into one weighted sum, so colour is lost: pure red is stored as
        // 0.2126 * 255, rounded to 54.
        p[0] = static_cast<u8>(ToUnorm(Luminance(s), 0, 8));
        break;
    case D3DFMT_A8L8:
        p[0] = static_cast<u8>(ToUnorm(Luminance(s), 0, 8));
        p[1] = static_cast<u8>(ToUnorm(s.a, 0, 8));
        break;
    case D3DFMT_L16:
        Write16(p, ToUnorm(Luminance(s), 0, 16));
        break;
    case D3DFMT_R16F:
        // The floating-point formats are not clamped to 0 to 1. Values too large for a half become
        // infinity in FloatToHalf.
        Write16(p, FloatToHalf(s.r));
        break;
    case D3DFMT_G16R16F:
        Write16(p, FloatToHalf(s.r));
        Write16(p + 2, FloatToHalf(s.g));
        break;
    case D3DFMT_A16B16G16R16F:
        Write16(p, FloatToHalf(s.r));
        Write16(p + 2, FloatToHalf(s.g));
        Write16(p + 4, FloatToHalf(s.b));
        Write16(p + 6, FloatToHalf(s.a));
        break;
    case D3DFMT_R32F:
        WriteFloat(p, s.r);
        break;
    case D3DFMT_G32R32F:
        WriteFloat(p, s.r);
        WriteFloat(p + 4, s.g);
        break;
    case D3DFMT_A32B32G32R32F:
        WriteFloat(p, s.r);
        WriteFloat(p + 4, s.g);
        WriteFloat(p + 8, s.b);
        WriteFloat(p + 12, s.a);
        break;
    case D3DFMT_V8U8:
        Write16(p, ToSnorm(s.r, 0, 8) | ToSnorm(s.g, 8, 8));
        break;
    case D3DFMT_Q8W8V8U8:
        Write32(p, ToSnorm(s.r, 0, 8) | ToSnorm(s.g, 8, 8) | ToSnorm(s.b, 16, 8) | ToSnorm(s.a, 24, 8));
        break;
    case D3DFMT_X8L8V8U8:
        // Blue goes through ToUnorm, so a negative luminance becomes 0. The unused top byte is
        // filled with ones.
        Write32(p, ToSnorm(s.r, 0, 8) | ToSnorm(s.g, 8, 8) | ToUnorm(s.b, 16, 8) | (0xFFu << 24));
        break;
    case D3DFMT_A2W10V10U10:
        Write32(p, ToSnorm(s.r, 0, 10) | ToSnorm(s.g, 10, 10) | ToSnorm(s.b, 20, 10) | ToUnorm(s.a, 30, 2));
        break;
    default:
        // A format without a case leaves the destination bytes untouched.
        break;
    }
}

// ---- DXT blocks ----
namespace {

struct Rgb {
    float r, g, b;
};

Rgb From565(u32 ul)
{
    // 5 and 6 bits widened to 8 the usual way (the top bits repeated).
    const u32 r = (ul >> 11) & 31, g = (ul >> 5) & 63, b = ul & 31;
    // Repeating the top bits maps full scale to full scale: 31 becomes 248 | 7 = 255, where a
    // plain shift would stop at 248. A value of 16 becomes 128 | 4 = 132.
    return {((r << 3) | (r >> 2)) / 255.0f, ((g << 2) | (g >> 4)) / 255.0f, ((b << 3) | (b >> 2)) / 255.0f};
}

u32 To565(const Rgb& st)
{
    return ToUnorm(st.r, 11, 5) | ToUnorm(st.g, 5, 6) | ToUnorm(st.b, 0, 5);
}

Rgb Mix(const Rgb& a, const Rgb& b, float fA, float fB, float fTotal)
{
    // fTotal must be the sum of fA and fB, or the result leaves the line between the two colours.
    return {(a.r * fA + b.r * fB) / fTotal, (a.g * fA + b.g * fB) / fTotal, (a.b * fA + b.b * fB) / fTotal};
}

float Distance(const Rgb& a, const Colour& b)
{
    const float r = a.r - b.r, g = a.g - b.g, bl = a.b - b.b;
    // The squared distance is enough because results are only compared with each other. Alpha
    // plays no part.
    return r * r + g * g + bl * bl;
}

// The palette of a colour block; bThreeColour: index 3 is transparent black.
void Palette(u32 ulC0, u32 ulC1, bool bThreeColour, Rgb astOut[4])
{
    astOut[0] = From565(ulC0);
    astOut[1] = From565(ulC1);
    if (bThreeColour) {
        astOut[2] = Mix(astOut[0], astOut[1], 1, 1, 2);
        astOut[3] = {0.0f, 0.0f, 0.0f};
    } else {
        // Entries 0 and 1 are the ends themselves, so the order along the line is 0, 2, 3, 1:
        // entry 2 lies a third of the way from the first end and entry 3 two thirds.
        astOut[2] = Mix(astOut[0], astOut[1], 2, 1, 3);
        astOut[3] = Mix(astOut[0], astOut[1], 1, 2, 3);
    }
}

void DecodeColours(const u8* p, bool bDxt1, Colour ast[16])
{
    const u32 ulC0 = Read16(p), ulC1 = Read16(p + 2);
    // DXT1 has no mode bit; the order of the two packed endpoints carries it. They are compared as
    // 16-bit words, before being widened to colours.
    const bool bThree = bDxt1 && ulC0 <= ulC1;
    Rgb astPalette[4];
    Palette(ulC0, ulC1, bThree, astPalette);
    const u32 ulIndices = Read32(p + 4);
    for (u32 i = 0; i < 16; ++i) {
        const u32 ulIndex = (ulIndices >> (2 * i)) & 3;
        const Rgb& c = astPalette[ulIndex];
        // Alpha is 0 only for index 3 in three-colour mode. For the other DXT formats DecodeBlock
        // overwrites the 1 set here.
        ast[i] = {c.r, c.g, c.b, bThree && ulIndex == 3 ? 0.0f : 1.0f};
    }
}

// Alpha palette of an interpolated alpha block.
void AlphaPalette(u32 ulA0, u32 ulA1, float afOut[8])
{
    afOut[0] = ulA0 / 255.0f;
    afOut[1] = ulA1 / 255.0f;
    if (ulA0 > ulA1) {
        // Six values between the ends, in sevenths. With ends 255 and 0, index 2 is 6/7 and index
        // 7 is 1/7.
        for (u32 i = 1; i < 7; ++i)
            afOut[i + 1] = ((7 - i) * ulA0 + i * ulA1) / 7.0f / 255.0f;
    } else {
        // Four values in fifths, leaving room for exact 0 and 1 at indices 6 and 7. With ends 0
        // and 255, index 2 is 51 / 255 = 0.2.
        for (u32 i = 1; i < 5; ++i)
            afOut[i + 1] = ((5 - i) * ulA0 + i * ulA1) / 5.0f / 255.0f;
        afOut[6] = 0.0f;
        afOut[7] = 1.0f;
    }
}

u64 Read48(const u8* p)
{
    u64 ull = 0;
    // Sixteen 3-bit indices fill 48 bits. Each byte is widened before its shift, since shifts go
    // up to 40 and would not fit 32 bits.
    for (u32 i = 0; i < 6; ++i)
        ull |= u64(p[i]) << (8 * i);
    return ull;
}

// The colour endpoints of a block: the two pixels farthest apart along the
// main axis of the pixels' spread (by power iteration over their covariance).
void ColourEndpoints(const Colour ast[16], u32 ulUsed, Rgb* pstHigh, Rgb* pstLow)
{
    float afMean[3] = {};
    u32 ulCount = 0;
    for (u32 i = 0; i < 16; ++i)
        if (ulUsed & (1u << i)) {
            afMean[0] += ast[i].r;
            afMean[1] += ast[i].g;
            afMean[2] += ast[i].b;
            ++ulCount;
        }
    // EncodeColours removes transparent pixels from the mask, so it can be empty even for a block
    // inside the surface. Returning here also avoids dividing by zero.
    if (ulCount == 0) {
        *pstHigh = *pstLow = {0.0f, 0.0f, 0.0f};
        return;
    }
    for (float& f : afMean)
        f /= static_cast<float>(ulCount);
    float aafCov[3][3] = {};
    for (u32 i = 0; i < 16; ++i)
        if (ulUsed & (1u << i)) {
            const float afD[3] = {ast[i].r - afMean[0], ast[i].g - afMean[1], ast[i].b - afMean[2]};
            // The sums are not divided by the pixel count: scale does not matter, because only the
            // direction of the axis is wanted.
            for (u32 j = 0; j < 3; ++j)
                for (u32 k = 0; k < 3; ++k)
                    aafCov[j][k] += afD[j] * afD[k];
        }
    // Start from the covariance's column of largest variance: a fixed start
    // such as the grey axis can be exactly across the spread (red against
    // blue) and never leave it.
    u32 ulWidest = 0;
    for (u32 j = 1; j < 3; ++j)
        if (aafCov[j][j] > aafCov[ulWidest][ulWidest])
            ulWidest = j;
    float afAxis[3] = {aafCov[0][ulWidest], aafCov[1][ulWidest], aafCov[2][ulWidest]};
    // Each multiplication by the covariance turns the vector further towards the direction of
    // greatest spread. Rescaling to length 1 every time stops the values from shrinking away or
    // growing.
    for (u32 ulStep = 0; ulStep < 8; ++ulStep) {
        float afNext[3];
        for (u32 j = 0; j < 3; ++j)
            afNext[j] = aafCov[j][0] * afAxis[0] + aafCov[j][1] * afAxis[1] + aafCov[j][2] * afAxis[2];
        const float fLength = std::sqrt(afNext[0] * afNext[0] + afNext[1] * afNext[1] + afNext[2] * afNext[2]);
        if (fLength < 1e-12f)
            break;  // all pixels alike: any axis will do
        for (u32 j = 0; j < 3; ++j)
            afAxis[j] = afNext[j] / fLength;
    }
    float fMin = 0.0f, fMax = 0.0f;
    bool bFirst = true;
    // The first used pixel sets both ends; the compiler cannot see that one
    // is used, so they start at the mean.
    *pstHigh = *pstLow = {afMean[0], afMean[1], afMean[2]};
    for (u32 i = 0; i < 16; ++i)
        if (ulUsed & (1u << i)) {
            // The mean is not subtracted: it would shift every projection by the same amount and
            // leave their order unchanged. For the same reason the axis need not have length 1 if
            // the loop above stopped early.
            const float f = ast[i].r * afAxis[0] + ast[i].g * afAxis[1] + ast[i].b * afAxis[2];
            if (bFirst || f > fMax) {
                fMax = f;
                *pstHigh = {ast[i].r, ast[i].g, ast[i].b};
            }
            if (bFirst || f < fMin) {
                fMin = f;
                *pstLow = {ast[i].r, ast[i].g, ast[i].b};
            }
            bFirst = false;
        }
}

// Colour block: two 565 endpoints and 2-bit indices. bDxt1 allows the
// three-colour mode, taken when a used pixel is more transparent than opaque.
void EncodeColours(const Colour ast[16], u32 ulUsed, bool bDxt1, u8* p)
{
    // Pixels to be fitted by colour. Outside DXT1 this stays equal to ulUsed, since alpha has its
    // own part of the block there.
    u32 ulOpaque = ulUsed;
    bool bTransparent = false;
    if (bDxt1)
        for (u32 i = 0; i < 16; ++i)
            if ((ulUsed & (1u << i)) && ast[i].a < 0.5f) {
                ulOpaque &= ~(1u << i);
                bTransparent = true;
            }
    Rgb stHigh, stLow;
    // Transparent pixels are left out of the fit, so their invisible colour cannot pull the
    // endpoints away from the visible ones.
    ColourEndpoints(ast, ulOpaque, &stHigh, &stLow);
    // The ends are packed before they are ordered, because two different colours can round to the
    // same word and the decoder sees only the words.
    u32 ulC0 = To565(stHigh), ulC1 = To565(stLow);
    // DXT1 reads c0 > c1 as four colours and c0 <= c1 as three (the other
    // formats always read four): equal ends in DXT1 are three-colour blocks
    // whose index 0 carries the one colour.
    if (bDxt1 && (bTransparent ? ulC0 > ulC1 : ulC0 < ulC1))
        std::swap(ulC0, ulC1);
    // After the swap this gives the same answer as the test in DecodeColours. The two must stay in
    // step, or the indices would be read against another palette.
    const bool bThree = bDxt1 && (bTransparent || ulC0 == ulC1);
    Rgb astPalette[4];
    // Built from the packed ends, not from stHigh and stLow, so distances are measured to the
    // colours the decoder will really produce.
    Palette(ulC0, ulC1, bThree, astPalette);
    u32 ulIndices = 0;
    for (u32 i = 0; i < 16; ++i) {
        u32 ulBest = 0;
        // Pixels outside ulUsed skip this branch and get the nearest colour below, so all 16
        // entries of ast are read and must hold values.
        if (bTransparent && !(ulOpaque & (1u << i)) && (ulUsed & (1u << i))) {
            ulBest = 3;
        } else {
            // In three-colour mode index 3 is kept out of the search: a dark opaque pixel could
            // match its black and would then decode as transparent.
            const u32 ulChoices = bThree ? 3 : 4;
            float fBest = Distance(astPalette[0], ast[i]);
            for (u32 j = 1; j < ulChoices; ++j)
                if (const float f = Distance(astPalette[j], ast[i]); f < fBest) {
                    fBest = f;
                    ulBest = j;
                }
        }
        // Pixel 0 takes the lowest two bits, as DecodeColours expects.
        ulIndices |= ulBest << (2 * i);
    }
    Write16(p, ulC0);
    Write16(p + 2, ulC1);
    Write32(p + 4, ulIndices);
}

void EncodeInterpolatedAlpha(const Colour ast[16], u32 ulUsed, u8* p)
{
    // The limits start crossed, so the first used pixel sets both.
    u32 ulMax = 0, ulMin = 255;
    for (u32 i = 0; i < 16; ++i)
        if (ulUsed & (1u << i)) {
            const u32 ul = ToUnorm(ast[i].a, 0, 8);
            ulMax = std::max(ulMax, ul);
            ulMin = std::min(ulMin, ul);
        }
    // They are still crossed only when no pixel is used; both ends then become 0.
    if (ulMin > ulMax)
        ulMin = ulMax;
    // a0 > a1 selects the eight-value palette; equal ends use index 0 only.
    float afPalette[8];
    // If the used alphas run from 60 to 200, index 0 is 200, index 1 is 60 and index 2 is (6 * 200
    // + 60) / 7 = 180.
    AlphaPalette(ulMax, ulMin, afPalette);
    u64 ullIndices = 0;
    for (u32 i = 0; i < 16; ++i) {
        u32 ulBest = 0;
        // The search compares the original float alpha, not its 8-bit rounding, and the strict
        // test below keeps the lowest index on a tie.
        float fBest = std::fabs(afPalette[0] - ast[i].a);
        for (u32 j = 1; j < 8; ++j)
            if (const float f = std::fabs(afPalette[j] - ast[i].a); f < fBest) {
                fBest = f;
                ulBest = j;
            }
        ullIndices |= u64(ulBest) << (3 * i);
    }
    p[0] = static_cast<u8>(ulMax);
    p[1] = static_cast<u8>(ulMin);
    // The lowest byte goes first, matching Read48 on the way back.
    for (u32 i = 0; i < 6; ++i)
        p[2 + i] = static_cast<u8>(ullIndices >> (8 * i));
}

}  // namespace

void DecodeBlock(D3DFORMAT eFormat, const u8* p, Colour ast[16])
{
    if (eFormat == D3DFMT_DXT1) {
        DecodeColours(p, true, ast);
        return;
    }
    // Colour sits in the second 8 bytes, alpha in the first. Colour must be decoded first because
    // DecodeColours sets every alpha to 1, which the code below replaces.
    DecodeColours(p + 8, false, ast);
    if (eFormat == D3DFMT_DXT2 || eFormat == D3DFMT_DXT3) {
        const u64 ull = u64(Read32(p)) | (u64(Read32(p + 4)) << 32);
        // Four bits of alpha for each pixel, without a palette: 15 reads as 1 and 5 as a third.
        // DXT2 is treated like DXT3, and its colours are returned as stored.
        for (u32 i = 0; i < 16; ++i)
            ast[i].a = static_cast<float>((ull >> (4 * i)) & 15) / 15.0f;
        return;
    }
    float afPalette[8];
    // Reached by every format not picked out above, so callers must pass only DXT1 to DXT5.
    AlphaPalette(p[0], p[1], afPalette);
    const u64 ullIndices = Read48(p + 2);
    for (u32 i = 0; i < 16; ++i)
        ast[i].a = afPalette[(ullIndices >> (3 * i)) & 7];
}

void EncodeBlock(D3DFORMAT eFormat, const Colour ast[16], u32 ulUsed, u8* p)
{
    if (eFormat == D3DFMT_DXT1) {
        EncodeColours(ast, ulUsed, true, p);
        return;
    }
    // Passing false keeps the block in four-colour mode with the endpoints in either order, and
    // alpha does not affect the colour choice.
    EncodeColours(ast, ulUsed, false, p + 8);
    if (eFormat == D3DFMT_DXT2 || eFormat == D3DFMT_DXT3) {
        u64 ull = 0;
        // Every pixel stores its own alpha, so ulUsed is not needed here; the entries outside the
        // surface are written as they stand.
        for (u32 i = 0; i < 16; ++i)
            ull |= u64(ToUnorm(ast[i].a, 0, 4)) << (4 * i);
        Write32(p, static_cast<u32>(ull));
        Write32(p + 4, static_cast<u32>(ull >> 32));
        return;
    }
    EncodeInterpolatedAlpha(ast, ulUsed, p);
}

}  // namespace D3DX9
