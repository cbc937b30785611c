// The built-in HLSL of the post-processing shaders: one shared vertex shader
// and the 59 pixel-shader slots. Every pixel shader is the common prelude
// (samplers, the constant registers by role, the luminance vectors, the
// input) followed by its body; families of slots share one body and differ
// by the defines written in front of it.
#include "engine/graphicdxkit/render/pfx_shader_sources.h"

#include <array>
#include <string>

namespace {

// No matrix is applied and w is set to 1, so the vertices given to this shader must already be in
// clip space.
constexpr const char* kVertexSource = R"(// The full-screen passes' vertex shader: position and three coordinate sets
// pass through. c0 and c4 are set by the passes but not read here.
float4x4 g_mTransformA : register(c0);
float4x4 g_mTransformB : register(c4);
struct VS_INPUT {
    float3 vPosition : POSITION;
    float4 vUV0 : TEXCOORD0;
    float4 vUV1 : TEXCOORD1;
    float4 vUV2 : TEXCOORD2;
};
struct VS_OUTPUT {
    float4 vPosition : POSITION;
    float4 vUV0 : TEXCOORD0;
    float4 vUV1 : TEXCOORD1;
    float4 vUV2 : TEXCOORD2;
};
VS_OUTPUT VertexShader_Main(VS_INPUT i)
{
    VS_OUTPUT o;
    o.vPosition = float4(i.vPosition, 1.0);
    o.vUV0 = i.vUV0;
    o.vUV1 = i.vUV1;
    o.vUV2 = i.vUV2;
    return o;
}
)";

// c0..c15 offsets, c16..c31 weights, then the named registers. Other roles
// of c0..c3 (thresholds, the sun, the zoom) read the offset registers.
constexpr const char* kPrelude = R"(sampler2D s0 : register(s0);
sampler2D s1 : register(s1);
sampler2D s2 : register(s2);
sampler2D s3 : register(s3);
sampler2D s5 : register(s5);
sampler2D s6 : register(s6);
float4 g_avSampleOffsets[16] : register(c0);
float4 g_avSampleWeights[16] : register(c16);
float4 g_vBoxBlurParameters : register(c32);
float4 g_vCompositingParameters : register(c33);
float4 g_vQuadColor : register(c34);
float4 vColorSaturation : register(c35);
static const float3 L = float3(0.2125, 0.7154, 0.0721);
static const float3 Lb = float3(0.2125, 0.3154, 0.0721);
static const float kMid = 128.0 / 255.0;
struct PS_INPUT {
    float2 uv : TEXCOORD0;
};
)";

// The threshold in c0.x is subtracted after the mask, so bright sky keeps what exceeds it and
// everything else ends black. With c0.x = 0.6, a colour of 0.9 leaves 0.3 where alpha is 1, and 0
// where alpha is 0.
constexpr const char* kGodRayToneMap = R"(float4 PixelShader_Main(PS_INPUT i) : COLOR
{
    // The scene's alpha is the sky mask.
    float4 c = tex2D(s0, i.uv);
    return float4(saturate(c.rgb * c.a - g_avSampleOffsets[0].x), 1.0);
}
)";

// SAMPLES and STEP_SCALE set by the slot.
constexpr const char* kRadialBlur = R"(float4 PixelShader_Main(PS_INPUT i) : COLOR
{
    float2 d = normalize(g_avSampleOffsets[1].xy - i.uv) * g_avSampleOffsets[2].x * STEP_SCALE;
    float3 sum = float3(0.0, 0.0, 0.0);
    for (int j = 1; j <= SAMPLES; ++j)
        sum += tex2D(s0, i.uv + j * d).rgb;
    return float4(sum / SAMPLES, g_avSampleOffsets[0].x);
}
)";

// Alpha carries the bloom level as 0, 0.5 or 1. In the lookup of 32 texels, 0.06666 * alpha * 32
// gives 0, 1.07 and 2.13, so the levels land in texels 0, 1 and 2. The threshold comes before the
// contrast: a rejected pixel is black when it is stretched about 0.5, and the max with 0 stops it
// going negative. With a contrast of 1.5 it would become -0.25.
constexpr const char* kBrightPass = R"(float4 PixelShader_Main(PS_INPUT i) : COLOR
{
    float4 c = tex2D(s0, i.uv);
    // The lookup's texel of this pixel's bloom level: threshold in red,
    // saturation in green and contrast in blue, a quarter scale each.
    float4 p = tex2D(s1, float2(0.06666 * c.a, 0.5));
    float l = dot(c.rgb, Lb);
    float3 rgb = l >= p.r ? c.rgb : float3(0.0, 0.0, 0.0);
    rgb = max(lerp(float3(0.5, 0.5, 0.5), rgb, 4.0 * p.b), 0.0);
    l = dot(rgb, Lb);
    rgb = lerp(float3(l, l, l), rgb, 4.0 * p.g);
    return float4(rgb, c.a);
}
)";

// TAPS (both sides) set by the slot; the centre weight follows the taps.
// GLARE_ALPHA keeps the alpha of the samples at least as bright as the centre.
constexpr const char* kGaussian = R"(float4 PixelShader_Main(PS_INPUT i) : COLOR
{
    float4 centre = tex2D(s0, i.uv);
    float4 sum = g_avSampleWeights[TAPS] * centre;
    float alphaSum = 0.0;
    float alphaCount = 0.0;
    for (int k = 0; k < TAPS; ++k) {
        float4 s = tex2D(s0, i.uv + g_avSampleOffsets[k].xy);
        sum += g_avSampleWeights[k] * s;
        float brighter = step(centre.a, s.a);
        alphaSum += s.a * brighter;
        alphaCount += brighter;
    }
#if GLARE_ALPHA
    sum.a = alphaCount > 0.0 ? alphaSum / max(alphaCount, 1.0) : centre.a;
#endif
    return sum;
}
)";

// The intensities sit in texel 3 (0.09677 * 32 = 3.1), behind the three bloom levels. Blurred
// alpha falls between levels, so two neighbouring intensities are mixed: alpha 0.75 gives level
// 1.5, low 1, high 2 and ratio 0.5. Adding 0.999 before the floor rounds up while keeping a whole
// level on itself, so alpha 1 reads level 2 twice and never asks for a level 3.
constexpr const char* kBloomIntensity = R"(// Channel 0 blue, 1 green, 2 red of the intensity texel.
float Level(float4 v, float f)
{
    return f < 0.5 ? v.b : (f < 1.5 ? v.g : v.r);
}
float4 PixelShader_Main(PS_INPUT i) : COLOR
{
    float4 c = tex2D(s0, i.uv);
    float4 intensities = 64.0 * tex2D(s1, float2(0.09677, 0.5));
    float level = 2.0 * c.a;
    float low = Level(intensities, floor(level));
    float high = Level(intensities, floor(level + 0.999));
    float ratio = c.a > 0.5 ? level - 1.0 : level;
    return float4(c.rgb * lerp(low, high, ratio), 1.0);
}
)";

// Alpha is written as 1 whatever the source holds, since earlier stages use that channel for masks
// and levels.
constexpr const char* kFinalCopy = R"(float4 PixelShader_Main(PS_INPUT i) : COLOR
{
    return float4(tex2D(s0, i.uv).rgb, 1.0);
}
)";

// GODRAYS, BLOOM, REMAP and DISTORTION set by the slot.
constexpr const char* kCombination = R"(float4 PixelShader_Main(PS_INPUT i) : COLOR
{
    float2 uv = i.uv;
#if DISTORTION
    uv += (tex2D(s6, uv).rg - 0.5) * 0.08;
#endif
    float4 c = tex2D(s0, uv);
#if BLOOM
    c.rgb += tex2D(s2, uv).rgb;
#endif
#if GODRAYS
    c.rgb += g_avSampleOffsets[0].z * tex2D(s5, uv).rgb;
#endif
    c.rgb = saturate(c.rgb);
#if REMAP
    float3 n = float3(tex2D(s3, float2(c.r, 0.5)).r, tex2D(s3, float2(c.g, 0.5)).g, tex2D(s3, float2(c.b, 0.5)).b);
    float l = dot(n, L);
    c.rgb = l + (n - l) * g_avSampleOffsets[0].x;
    c.rgb = lerp(float3(l, l, l), c.rgb, vColorSaturation.rgb);
#endif
    return c;
}
)";

// The object's depth is 1 - blue. The first ratio drops the offsets where the scene lies in front
// of the object: it is 1 down to 3/255 nearer than the object and 0 from 4/255 nearer, which
// tolerates the coarse 8-bit depth. The fade then runs from full at c0.x to none at c0.y. A scene
// depth of 0 is taken as the far plane. Weights 12 and 13 are registers c28 and c29, where the
// velocity pass puts its matrix, and c0.w limits blue and alpha to that many 255ths either side of
// 128.
constexpr const char* kVelocityMap = R"(float4 PixelShader_Main(PS_INPUT i) : COLOR
{
    // s0: du/dv in red and green, 1 - depth in blue; s1: the scene depth.
    float4 v = tex2D(s0, i.uv);
    float depth = tex2D(s1, i.uv).r;
    float4 c0 = g_avSampleOffsets[0];
    float ratio = saturate(255.0 * (depth - (1.0 - v.b) + 4.0 / 255.0));
    float fade = saturate(1.0 - ((1.0 - v.b) - c0.x) / (c0.y - c0.x));
    float2 rg = lerp(float2(kMid, kMid), v.rg, fade * ratio);
    float4 p = float4(i.uv - 0.5, depth == 0.0 ? 1.0 : depth, 1.0);
    float2 q = float2(dot(p, g_avSampleWeights[12]), dot(p, g_avSampleWeights[13]));
    float2 ba = clamp(kMid + c0.z * (p.xy - q) * float2(-1.0, 1.0), (128.0 - c0.w) / 255.0, (128.0 + c0.w) / 255.0);
    return float4(rg, ba);
}
)";

// Within c0.y of the depth c0.x the picture is s0, and from c0.z on it is s2. With c0 = (0.5, 0.1,
// 0.3), a depth of 0.7 is 0.2 away and gives (0.2 - 0.1) / 0.2 = 0.5. The two distances must
// differ, because their difference is the divisor.
constexpr const char* kDepthBlend = R"(float4 PixelShader_Main(PS_INPUT i) : COLOR
{
    float4 c0 = g_avSampleOffsets[0];
    float t = saturate((abs(tex2D(s1, i.uv).r - c0.x) - c0.y) / (c0.z - c0.y));
    return float4(lerp(tex2D(s0, i.uv).rgb, tex2D(s2, i.uv).rgb, t), 1.0);
}
)";

// c100 lies beyond the common registers: x the velocity sensitivity, w the
// weight of the colour channels.
constexpr const char* kVelocityBlur = R"(float4 g_vVelocityBlur : register(c100);
float4 PixelShader_Main(PS_INPUT i) : COLOR
{
    float4 sum = tex2D(s0, i.uv);
    float4 total = float4(1.0, 1.0, 1.0, 1.0);
    for (int k = 3; k <= 10; ++k) {
        float4 s = tex2D(s0, i.uv + g_avSampleOffsets[k].xy);
        float2 f = 1.0 - saturate(g_vVelocityBlur.x * abs(s.ba - kMid));
        float4 w = float4(g_vVelocityBlur.w, g_vVelocityBlur.w, f);
        sum += s * w;
        total += w;
    }
    return sum / total;
}
)";

// TAP_LIST (the offsets in units of c32.xy) and TAP_WEIGHT set by the slot.
constexpr const char* kBoxBlur = R"(float4 PixelShader_Main(PS_INPUT i) : COLOR
{
    static const float kTaps[] = { TAP_LIST };
    float3 sum = float3(0.0, 0.0, 0.0);
    for (int k = 0; k < TAP_COUNT; ++k)
        sum += tex2D(s0, i.uv + kTaps[k] * g_vBoxBlurParameters.xy).rgb;
    return float4(sum * TAP_WEIGHT, 1.0);
}
)";

constexpr const char* kBlurAmount = R"(float Depth(float2 uv)
{
    float d = tex2D(s1, uv).r;
    return d == 0.0 ? 1.0 : d;
}
float4 PixelShader_Main(PS_INPUT i) : COLOR
{
    float4 c0 = g_avSampleOffsets[0];
    float4 c1 = g_avSampleOffsets[1];
    float4 colour = tex2D(s0, i.uv);
    float b = c1.w;
    float d = min(min(Depth(i.uv + float2(0.0, 1.33 * b)), Depth(i.uv - float2(0.0, 1.33 * b))),
                  min(Depth(i.uv + float2(b, 0.0)), Depth(i.uv - float2(b, 0.0))));
    float amount = lerp(1.0, saturate(d * c0.x + c0.y), c0.z) - saturate(d * c0.w + c1.z);
    // The near and far terms can overlap; a negative amount is no blur.
    return float4(colour.rgb, sqrt(max(amount, 0.0)));
}
)";

// DISTORTION, DEPTH_OF_FIELD and ZOOM set by the slot.
constexpr const char* kSecondStage = R"(float4 PixelShader_Main(PS_INPUT i) : COLOR
{
    float2 uv = i.uv;
#if DISTORTION
    uv += g_avSampleOffsets[0].xy * (tex2D(s0, uv).xy - kMid);
#endif
    float4 colour = float4(tex2D(s1, uv).rgb, 1.0);
#if ZOOM
    float4 c1 = g_avSampleOffsets[1];
    float2 v = c1.z * (c1.xy - uv);
    float4 z = colour;
    for (int k = 1; k <= 7; ++k)
        z += float4(tex2D(s1, uv + v * (k / 7.0)).rgb, 1.0);
    z *= 0.14285;
    colour = colour * 0.2 + z * 0.8;
#endif
#if DEPTH_OF_FIELD
    float4 b = tex2D(s3, uv);
    colour = lerp(b, colour, b.a);
#endif
    return colour;
}
)";

// The body equals that of slot 9 but is a separate text, so a change to one copy does not reach
// the other.
constexpr const char* kColourCopy = R"(float4 PixelShader_Main(PS_INPUT i) : COLOR
{
    return float4(tex2D(s0, i.uv).rgb, 1.0);
}
)";

// Colour passes unchanged; c0.x scales alpha alone, for instance 0.8 to 0.4 when c0.x is 0.5.
constexpr const char* kScaledAlpha = R"(float4 PixelShader_Main(PS_INPUT i) : COLOR
{
    float4 c = tex2D(s0, i.uv);
    c.a *= g_avSampleOffsets[0].x;
    return c;
}
)";

// No sampler is read, so the result depends on c34 alone and not on what is bound.
constexpr const char* kConstantColour = R"(float4 PixelShader_Main(PS_INPUT i) : COLOR
{
    return g_vQuadColor;
}
)";

// Squaring undoes the square root under which slot 43 stores the amount: a stored 0.5 is shown as
// 0.25.
constexpr const char* kShowBlurAmount = R"(float4 PixelShader_Main(PS_INPUT i) : COLOR
{
    float a = tex2D(s3, i.uv).a;
    return float4(a * a, a * a, a * a, a * a);
}
)";

// The map is looked up through its own offsets, with the same 0.08 scale the combinations use for
// distortion; change the two together or the test looks at the wrong spot. The cubed ratio keeps
// the fade strong near grey: a difference of 0.025 gives t = 0.5 and leaves 0.125 of the offset,
// while from 0.05 on the texel passes unchanged.
constexpr const char* kHeatNeutraliser = R"(float4 PixelShader_Main(PS_INPUT i) : COLOR
{
    // Where the distorted picture is near mid grey the offsets fade to none,
    // so that flat areas do not shimmer.
    float4 h = tex2D(s0, i.uv);
    float l = dot(tex2D(s0, i.uv + (h.xy - 0.5) * 0.08).rgb, L);
    float a = abs(l - 0.5);
    float t = a / 0.05;
    return a <= 0.05 ? lerp(float4(127.0, 127.0, 127.0, 127.0) / 255.0, h, t * t * t) : h;
}
)";

// Tap offsets of the box blurs of 2 to 16 taps, and their weights.
constexpr const char* kBoxTaps[15] = {
    "-1, 1",
    "0, -1, 1",
    "-1, 1, -0.3333, 0.3333",
    "0, -0.5, 0.5, -1, 1",
    "-1, 1, -0.6, 0.6, -0.2, 0.2",
    "0, -0.333, 0.333, -0.666, 0.666, -1, 1",
    "-1, 1, -0.72, 0.72, -0.44, 0.44, -0.16, 0.16",
    "0, -0.25, 0.25, -0.5, 0.5, -0.75, 0.75, -1, 1",
    "-1, 1, -0.77, 0.77, -0.55, 0.55, -0.33, 0.33, -0.11, 0.11",
    "0, -0.2, 0.2, -0.4, 0.4, -0.6, 0.6, -0.8, 0.8, -1, 1",
    "-1, 1, -0.8182, 0.8182, -0.63, 0.63, -0.45, 0.45, -0.27, 0.27, -0.09, 0.09",
    "0, -0.16, 0.16, -0.33, 0.33, -0.5, 0.5, -0.66, 0.66, -0.83, 0.83, -1, 1",
    "-1, 1, -0.84, 0.84, -0.69, 0.69, -0.53, 0.53, -0.38, 0.38, -0.23, 0.23, -0.077, 0.077",
    "0, -0.14, 0.14, -0.28, 0.28, -0.42, 0.42, -0.57, 0.57, -0.71, 0.71, -0.85, 0.85, -1, 1",
    "-1, 1, -0.86, 0.86, -0.73, 0.73, -0.6, 0.6, -0.48, 0.48, -0.33, 0.33, -0.2, 0.2, -0.066, 0.066",
};
// Entry n is one over its n + 2 taps, kept as text because it is pasted into a define. The entries
// run parallel to kBoxTaps, so a tap list that changes its length needs its weight changed too, or
// the blur brightens or darkens the picture.
constexpr const char* kBoxWeights[15] = {"0.5",     "0.333333", "0.25",    "0.2",     "0.1666",
                                         "0.142857", "0.125",   "0.1111",  "0.1",     "0.09090",
                                         "0.08333", "0.07692",  "0.07142", "0.0666",  "0.0625"};

// The final combinations of slots 10 to 24 by switch: 1 god rays, 2 bloom,
// 4 remap, 8 distortion.
constexpr u32 kCombinations[15] = {2, 1, 8, 4, 3, 10, 6, 9, 5, 12, 11, 7, 14, 13, 15};
// The second stages of slots 47 to 53: 1 distortion, 2 depth of field, 4 zoom.
constexpr u32 kSecondStages[7] = {1, 2, 4, 3, 5, 6, 7};

// The closing line break is required: a directive ends with its line, and the next define or the
// body follows directly in the text.
std::string Define(const char* pszName, const std::string& sValue)
{
    return std::string("#define ") + pszName + " " + sValue + "\n";
}
// A switch that is off is still defined, as 0, so each #if in a body finds a value. With switches
// 10, bit 2 gives 1 and bit 4 gives 0.
std::string Flag(const char* pszName, u32 ulSwitches, u32 ulBit)
{
    return Define(pszName, (ulSwitches & ulBit) ? "1" : "0");
}

// Puts together the full text of a slot: prelude, then the slot's defines, then the body, since
// the body's #if lines and loop bounds need the defines before them. The tests run in rising slot
// order and each relies on the earlier ones having returned, so a new range must go in at its
// place. A number past the last slot would get the final body; the caller keeps to the range.
std::string Build(u32 ulSlot)
{
    std::string s = kPrelude;
    if (ulSlot == 0)
        return s + kGodRayToneMap;
    // Fewer samples take longer steps, so the reach stays about the same: 8 x 1.0 = 8, 6 x 1.5 = 9
    // and 4 x 2.0 = 8 units of c2.x for slots 1, 2 and 3.
    if (ulSlot <= 3) {
        static const char* const kSamples[] = {"8", "6", "4"};
        static const char* const kScales[] = {"1.0", "1.5", "2.0"};
        return s + Define("SAMPLES", kSamples[ulSlot - 1]) + Define("STEP_SCALE", kScales[ulSlot - 1]) + kRadialBlur;
    }
    if (ulSlot == 4)
        return s + kBrightPass;
    // Slots 5, 6 and 7 get 8, 6 and 4 taps, the counts of Gaussian quality 2, 1 and 0. Slot and
    // quality must agree, because the centre weight is read at index TAPS, straight after the side
    // weights; a mismatch would take a tap's weight or a stale register for the centre.
    if (ulSlot <= 7)
        return s + Define("TAPS", std::to_string(2 * (4 - (ulSlot - 5)))) + Define("GLARE_ALPHA", "1") + kGaussian;
    if (ulSlot == 8)
        return s + kBloomIntensity;
    if (ulSlot == 9)
        return s + kFinalCopy;
    // Slot 15, for example, takes entry 5, which is 10: bloom and distortion. No entry is 0, as
    // the plain copy is slot 9.
    if (ulSlot <= 24) {
        const u32 ul = kCombinations[ulSlot - 10];
        return s + Flag("GODRAYS", ul, 1) + Flag("BLOOM", ul, 2) + Flag("REMAP", ul, 4) + Flag("DISTORTION", ul, 8) +
               kCombination;
    }
    if (ulSlot == 25)
        return s + kVelocityMap;
    if (ulSlot == 26)
        return s + kDepthBlend;
    if (ulSlot == 27)
        return s + kVelocityBlur;
    // Slots 28 to 42 have 2 to 16 taps, and both tables start at 2 taps: slot 30 has 4 taps and
    // reads entry 2. TAP_COUNT bounds the loop over the list, so it must equal the number of
    // offsets in that entry.
    if (ulSlot <= 42) {
        const u32 ulTaps = ulSlot - 26;
        return s + Define("TAP_LIST", kBoxTaps[ulTaps - 2]) + Define("TAP_COUNT", std::to_string(ulTaps)) +
               Define("TAP_WEIGHT", kBoxWeights[ulTaps - 2]) + kBoxBlur;
    }
    if (ulSlot == 43)
        return s + kBlurAmount;
    // The same blur as slots 5 to 7, with 8, 6 and 4 taps for slots 44, 45 and 46, but alpha is
    // blurred with the same weights as the colour instead of following the brighter samples.
    if (ulSlot <= 46)
        return s + Define("TAPS", std::to_string(2 * (4 - (ulSlot - 44)))) + Define("GLARE_ALPHA", "0") + kGaussian;
    // Slot 50 takes entry 3, whose value 3 switches on distortion and depth of field.
    if (ulSlot <= 53) {
        const u32 ul = kSecondStages[ulSlot - 47];
        return s + Flag("DISTORTION", ul, 1) + Flag("DEPTH_OF_FIELD", ul, 2) + Flag("ZOOM", ul, 4) + kSecondStage;
    }
    // The slots from 54 on are left here, and the last one, 58, is the default, so each path
    // returns a text.
    switch (ulSlot) {
    case 54: return s + kColourCopy;
    case 55: return s + kScaledAlpha;
    case 56: return s + kConstantColour;
    case 57: return s + kShowBlurAmount;
    default: return s + kHeatNeutraliser;
    }
}

}  // namespace

// The text is a literal, so the pointer stays valid throughout and must not be freed.
const char* PFX_fn_szGetVertexShaderSource()
{
    return kVertexSource;
}

// The first call builds the texts of all slots, whichever was asked for. The array is const and
// its strings never move afterwards, so callers may keep the pointers; they do not own them.
const char* PFX_fn_szGetPixelShaderSource(u32 ulSlot)
{
    // Built once, on first use, and kept for the life of the process: the
    // shader cache reads the text while it compiles.
    static const std::array<std::string, PFX_C_ulShaderSlots> s_asSources = [] {
        std::array<std::string, PFX_C_ulShaderSlots> a;
        for (u32 i = 0; i < PFX_C_ulShaderSlots; ++i)
            a[i] = Build(i);
        return a;
    }();
    // The range is tested before the array is touched, as the index operator of std::array does no
    // check of its own.
    return ulSlot < PFX_C_ulShaderSlots ? s_asSources[ulSlot].c_str() : nullptr;
}
