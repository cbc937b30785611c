// The operator, colour, time-curve, wetness and vertex-to-pixel nodes: most
// write one formatted line of the pixel or the vertex body.
#include "engine/graphicdxkit/shaders/shd_graph_nodes.h"

#include <initializer_list>

namespace {

using Node = SHD_cl_Node;
using Ctx = SHD_st_GenContext;

// Turns graph nodes into shader source. A lookup by node type returns an emit function, which
// formats the node's inputs and parameters, with defaults, into the pixel or vertex body; the
// variable it declares bears the node's first output name, by which later text refers to it. The
// conditional multiplier is emitted in two halves around other nodes. The rain node builds a
// private graph, runs the generator's passes over it, adds its own lines and then frees the graph.
// It returns false when that graph cannot be built or emitted.
const SHD_st_NodeInput* In(const Node* po, u32 i)
{
    return SHD_fn_pstNodeInput(po, i);
}
const char* S(const Node* po, u32 i, f32 d)
{
    return SHD_fn_pszInputFloat(In(po, i), d);
}
const char* F3(const Node* po, u32 i, f32 d0, f32 d1, f32 d2)
{
    return SHD_fn_pszInputFloat3(In(po, i), d0, d1, d2);
}
const char* F4(const Node* po, u32 i, f32 d0, f32 d1, f32 d2, f32 d3)
{
    return SHD_fn_pszInputFloat4(In(po, i), d0, d1, d2, d3);
}
const char* F4(const Node* po, u32 i, f32 d)
{
    return F4(po, i, d, d, d, d);
}
f32 P(const Node* po, u32 i, f32 d = 0.0f)
{
    return SHD_fn_fNodeParam(po, i, d);
}
// An integer parameter (the colour ranges are signed).
s32 PInt(const Node* po, u32 i)
{
    // The parameter is stored unsigned, so 0xFFFFFFFF reads back as -1.
    return static_cast<s32>(SHD_fn_ulNodeParam(po, i, 0));
}
const char* Name(const Node* po)
{
    return po->m_aszOutputNames[0];
}
char* PB(Ctx* pst)
{
    return SHD_fn_pszStream(pst, SHD_eStream_PixelBody);
}
char* VB(Ctx* pst)
{
    return SHD_fn_pszStream(pst, SHD_eStream_VertexBody);
}

// Two float4 inputs into a float4, with their default.
bool Binary(Node* po, Ctx* pst, const char* szFormat, f32 fDefault, bool bVertex = false)
{
    // The format must hold three %s in this order: name, input 0, input 1. One default serves both
    // inputs.
    SHD_fn_vPrintf(bVertex ? VB(pst) : PB(pst), szFormat, Name(po), F4(po, 0, fDefault), F4(po, 1, fDefault));
    return true;
}

// The defaults are neutral for the operator: 1 for products, 0 for sums and differences. An input
// left at its default then leaves the other as it is, or just doubled in the 2x case.
bool EmitMul(Node* po, Ctx* pst) { return Binary(po, pst, "\tfloat4 %s = (%s)*(%s);\n", 1.0f); }
bool EmitMul2x(Node* po, Ctx* pst) { return Binary(po, pst, "\tfloat4 %s = 2*((%s)*(%s));\n", 1.0f); }
bool EmitAdd(Node* po, Ctx* pst) { return Binary(po, pst, "\tfloat4 %s = (%s)+(%s);\n", 0.0f); }
bool EmitSub(Node* po, Ctx* pst) { return Binary(po, pst, "\tfloat4 %s = (%s)-(%s);\n", 0.0f); }

// The format must take the name and the input as text, then four floats. The factors are node
// parameters written into the source as literals, each 1 by default.
bool EmitConstantMul(Node* po, Ctx* pst, const char* szFormat, bool bVertex)
{
    SHD_fn_vPrintf(bVertex ? VB(pst) : PB(pst), szFormat, Name(po), F4(po, 0, 1.0f), P(po, 0, 1), P(po, 1, 1),
                   P(po, 2, 1), P(po, 3, 1));
    return true;
}
bool EmitConstantMul(Node* po, Ctx* pst)
{
    return EmitConstantMul(po, pst, "\tfloat4 %s = (%s)*float4(%f, %f,%f,%f);\n", false);
}
bool EmitPlatformConstantMul(Node* po, Ctx* pst)
{
    return EmitConstantMul(po, pst, "\tfloat4 %s = (%s) * float4(%f, %f,%f,%f);    \n", false);
}

// The wet flag is tested while generating, so a dry shader carries no multiplication. It still
// gets a plain copy, because later nodes name this variable either way.
bool EmitWetMultiplier(Node* po, Ctx* pst)
{
    if (pst->m_ulGenFlagsA & SHD_C_ulA_Wet)
        SHD_fn_vPrintf(PB(pst), "\tfloat4 %s = %f * %s;\n", Name(po), P(po, 0, 1), F4(po, 0, 1.0f));
    else
        SHD_fn_vPrintf(PB(pst), "\tfloat4 %s = %s;\n", Name(po), F4(po, 0, 1.0f));
    return true;
}

bool EmitDiffuseMultiplier(Node* po, Ctx* pst)
{
    SHD_fn_vPrintf(PB(pst), "\tfloat4 %s = (%s)*(gav_OtherFlags.a);\n", Name(po), F4(po, 0, 1.0f));
    return true;
}

bool EmitCombiner(Node* po, Ctx* pst)
{
    // The fourth default is 1 where the others are 0, so with no inputs the result is black with
    // alpha 1.
    SHD_fn_vPrintf(PB(pst), "\tfloat4 %s = float4(%s,%s,%s,%s);\n", Name(po), S(po, 0, 0), S(po, 1, 0), S(po, 2, 0),
                   S(po, 3, 1));
    return true;
}

bool EmitBlender(Node* po, Ctx* pst)
{
    SHD_fn_vPrintf(PB(pst), "\tfloat4 %s = Blend(%s,%s,%s);\n", Name(po), F4(po, 0, 0.0f), F4(po, 1, 0.0f),
                   S(po, 2, 0));
    return true;
}

// Two layers in order: input 1 over input 0, then input 3 over that result. Each layer's weight is
// its scalar input times the layer's own alpha, so a weight of 0.5 on a layer of alpha 0.5 blends
// at 0.25. The intermediate carries the node's name, which keeps two such nodes in one shader
// apart.
bool EmitFurColorBlender(Node* po, Ctx* pst)
{
    const char* szName = Name(po);
    const char* szIn1 = F4(po, 1, 0.0f);
    const char* szIn3 = F4(po, 3, 0.0f);
    SHD_fn_vPrintf(PB(pst),
                   "\tfloat4 %s_TmpColor = Blend(%s,%s,%s * %s.a);\n"
                   "\tfloat4 %s          = Blend(%s_TmpColor,%s,%s * %s.a);\n",
                   szName, F4(po, 0, 0.0f), szIn1, S(po, 2, 0), szIn1, szName, szName, szIn3, S(po, 4, 0), szIn3);
    return true;
}

// The more the LOD delta grows, the less remains: a delta of 0.25 keeps 0.75 of the input, alpha
// included.
bool EmitLodMul(Node* po, Ctx* pst)
{
    SHD_fn_vPrintf(PB(pst), "\tfloat4 %s = (%s)*(1.0f-v4CubeAmbiant_LODDelta.a);\n", Name(po), F4(po, 0, 1.0f));
    return true;
}

bool EmitLodBlender(Node* po, Ctx* pst)
{
    // The weight is fixed text in the format, so the two-input helper is enough here.
    return Binary(po, pst, "\tfloat4 %s = Blend(%s,%s,v4CubeAmbiant_LODDelta.a);\n", 0.0f);
}

bool EmitInvert(Node* po, Ctx* pst)
{
    // Alpha is inverted with the colour, so opaque input comes out with alpha 0.
    SHD_fn_vPrintf(PB(pst), "\tfloat4 %s = 1.0 - %s;\n", Name(po), F4(po, 0, 0.0f));
    return true;
}

bool EmitClamp(Node* po, Ctx* pst)
{
    SHD_fn_vPrintf(PB(pst), "\tfloat4 %s = saturate(%s);\n", Name(po), F4(po, 0, 0, 0, 0, 1));
    return true;
}

// The weights sum to 1, so white gives 1 and pure green 0.587. The value fills all four channels,
// alpha included.
bool EmitLuminance(Node* po, Ctx* pst)
{
    const char* n = Name(po);
    SHD_fn_vPrintf(PB(pst),
                   "\tfloat %s_tmp = dot((%s),float3(0.299f, 0.587f, 0.114f));\n"
                   "\tfloat4 %s    = float4(%s_tmp,%s_tmp,%s_tmp,%s_tmp);\n",
                   n, F3(po, 0, 1, 1, 1), n, n, n, n, n);
    return true;
}

// Copies the input once, since the three rows read it again and again. Nothing is subtracted from
// the second and third components, so they must already be centred on zero: (0.5, 0, 0) gives grey
// 0.5. Alpha passes through.
bool EmitYuvToRgb(Node* po, Ctx* pst)
{
    const char* n = Name(po);
    SHD_fn_vPrintf(PB(pst),
                   "\tfloat4 tmp%s = %s;\n\tfloat4 %s;\n"
                   "\t%s.r = dot(tmp%s.rgb, float3(1.0f, 0.0f, 1.140f));\n"
                   "\t%s.g = dot(tmp%s.rgb, float3(1.0f, -0.394f, -0.581f));\n"
                   "\t%s.b = dot(tmp%s.rgb, float3(1.0f, 2.028f, 0.0f));\n"
                   "\t%s.a = tmp%s.a;\n",
                   n, F4(po, 0, 1.0f), n, n, n, n, n, n, n, n, n);
    return true;
}

// Normal2UV and FlatChrome: the normal as mapping coordinates, y and z swapped.
void WriteNormalToUV(Node* po, Ctx* pst)
{
    // Only x and z are moved from -1..1 to 0..1; y is halved without an offset. A normal of
    // (1,0,0) becomes (1,0,0.5), and the callers' swap makes it (1,0.5,0). The callers read the
    // _tmp variable declared here, so this must be written before their own line.
    const char* n = Name(po);
    SHD_fn_vPrintf(PB(pst), "\tfloat4 %s_tmp = (%s * 0.5f) + float4(0.5f, 0.0f, 0.5f, 0.0f);\n", n, F4(po, 0, 0.0f));
}

bool EmitNormal2UV(Node* po, Ctx* pst)
{
    WriteNormalToUV(po, pst);
    const char* n = Name(po);
    SHD_fn_vPrintf(PB(pst), "\tfloat4 %s = float4(%s_tmp.x,%s_tmp.z,%s_tmp.y,%s_tmp.w);\n", n, n, n, n, n);
    return true;
}

// As Normal2UV, with input 1 added on top as an offset to the coordinates.
bool EmitFlatChrome(Node* po, Ctx* pst)
{
    WriteNormalToUV(po, pst);
    const char* n = Name(po);
    SHD_fn_vPrintf(PB(pst),
                   "\tfloat4 %s_tmpUVs = %s;\n"
                   "\tfloat4 %s = float4(%s_tmp.x,%s_tmp.z,%s_tmp.y,%s_tmp.w) + %s_tmpUVs;\n",
                   n, F4(po, 1, 0.0f), n, n, n, n, n, n);
    return true;
}

bool EmitCopy(Node* po, Ctx* pst)
{
    SHD_fn_vPrintf(PB(pst), "\tfloat4 %s = %s;\n", Name(po), F4(po, 0, 0.0f));
    return true;
}

bool EmitVertexCopy(Node* po, Ctx* pst)
{
    SHD_fn_vPrintf(VB(pst), "\tfloat4 %s = %s;\n", Name(po), F4(po, 0, 0.0f));
    return true;
}

// The absolute value makes normals pointing up and down give the same result, 0; a horizontal one
// gives 1. The default normal (0,0,1) therefore gives 1.
bool EmitLinearFresnel(Node* po, Ctx* pst)
{
    const char* n = Name(po);
    SHD_fn_vPrintf(PB(pst),
                   "\tfloat __%s_TmpVar = 1.0f-abs(dot(float3(0.0f,1.0f,0.0f), normalize(%s)));\n"
                   "\tfloat4 %s = float4(__%s_TmpVar,__%s_TmpVar,__%s_TmpVar,__%s_TmpVar);\n",
                   n, F3(po, 0, 0, 0, 1), n, n, n, n, n);
    return true;
}

// Declares a float3, unlike the node below, which keeps a fourth component.
bool EmitNormalize3D(Node* po, Ctx* pst)
{
    SHD_fn_vPrintf(PB(pst), "\tfloat3 %s = normalize(%s.xyz); \n", Name(po), F3(po, 0, 0, 0, 1));
    return true;
}

bool EmitNormalize(Node* po, Ctx* pst)
{
    // Reads the same input twice, as a float3 to normalize and as a float4 for its w, which is
    // passed on unscaled.
    SHD_fn_vPrintf(PB(pst), "\tfloat4 %s = float4(normalize(%s.xyz), %s.w); \n", Name(po), F3(po, 0, 0, 0, 1),
                   F4(po, 0, 0, 0, 1, 0));
    return true;
}

// A hard threshold as one float: 1 when input 0 reaches input 1, equality included, else 0. An
// input of 0.4 against 0.5 gives 0.
bool EmitRgbRamp(Node* po, Ctx* pst)
{
    SHD_fn_vPrintf(PB(pst), "\tfloat %s = 1.0f;\n\tif (%s<%s)\n\t{\n\t\t%s = 0.0f;\n\t}\n", Name(po), S(po, 0, 0),
                   S(po, 1, 0), Name(po));
    return true;
}

// The selectors keep the colour between two 8-bit levels, widened by a
// tenth of a level so that the levels themselves are inside.
void WriteSelector(Node* po, Ctx* pst, const char* szStep1, const char* szStep2)
{
    // The first expression rises at the low bound and the second at the high one. Their product,
    // first times one minus second, is 1 between the bounds and falls to 0 outside.
    const char* n = Name(po);
    SHD_fn_vPrintf(PB(pst),
                   "\tfloat %s_tmp1 = %s; \n\tfloat %s_tmp2 = 1.0f-%s; \n\t%s_tmp1 *= %s_tmp2; \n"
                   "\tfloat4 %s = float4(%s_tmp1,%s_tmp1,%s_tmp1,%s_tmp1); \n",
                   n, szStep1, n, szStep2, n, n, n, n, n, n, n);
}

f32 Level(f32 f)
{
    return f / 255.0f;
}

bool EmitColorSelector(Node* po, Ctx* pst)
{
    SHD_cl_PoolMark oMark;
    // With levels 100 and 200 the edges are 99.9/255 and 200.1/255, so a value of exactly 100/255
    // or 200/255 is kept and 201/255 is dropped. Without the tenth, step would already cut at the
    // high level itself, since it returns 1 on equality.
    const f32 fLow = Level(static_cast<f32>(PInt(po, 0)) - 0.1f);
    const f32 fHigh = Level(static_cast<f32>(PInt(po, 1)) + 0.1f);
    const char* szIn = S(po, 0, 0);
    // Both expressions go into the same formatted write, so each needs a chunk of its own.
    char* sz1 = SHD_fn_pszNextTextChunk(SHD_g_pstTextPool);
    char* sz2 = SHD_fn_pszNextTextChunk(SHD_g_pstTextPool);
    if (!sz1 || !sz2)
        return true;  // the pool raised the overflow flag: the run fails
    SHD_fn_vSprintf(sz1, "step(%f,%s)", fLow, szIn);
    SHD_fn_vSprintf(sz2, "step(%f,%s)", fHigh, szIn);
    WriteSelector(po, pst, sz1, sz2);
    return true;
}

bool EmitColorSelectorSmooth(Node* po, Ctx* pst)
{
    SHD_cl_PoolMark oMark;
    const f32 f0 = static_cast<f32>(PInt(po, 0));
    const f32 f1 = static_cast<f32>(PInt(po, 1));
    const f32 fRamp = static_cast<f32>(PInt(po, 2));
    const char* szIn = S(po, 0, 0);
    char* sz1 = SHD_fn_pszNextTextChunk(SHD_g_pstTextPool);
    char* sz2 = SHD_fn_pszNextTextChunk(SHD_g_pstTextPool);
    // Returns true for the same reason as in the hard selector.
    if (!sz1 || !sz2)
        return true;
    // The ramps lie inside the range. With levels 100 and 200 and a ramp of 20, the result rises
    // from 99.9 to 119.9 and falls from 180.1 to 200.1.
    SHD_fn_vSprintf(sz1, "smoothstep(%f,%f,%s)", Level(f0 - 0.1f), Level(f0 + fRamp - 0.1f), szIn);
    SHD_fn_vSprintf(sz2, "smoothstep(%f,%f,%s)", Level(f1 - fRamp + 0.1f), Level(f1 + 0.1f), szIn);
    WriteSelector(po, pst, sz1, sz2);
    return true;
}

bool EmitMipmapColorCalc(Node* po, Ctx* pst)
{
    // The text below samples s12 by name, so this number and that name must change together.
    SHD_fn_vDeclareSampler(pst, 12, false);
    const char* n = Name(po);
    // The result is declared ahead of the braces so that later nodes can see it, while the helper
    // names inside stay local and may recur in another node. A zero width or height gives white
    // without sampling. Otherwise the texel's alpha is compared as a level: above Max_Level the
    // flash value replaces the colour, else the texel stays, and alpha ends as 1 in both cases.
    SHD_fn_vPrintf(PB(pst),
                   "\tfloat4 %s;\n\t{\n"
                   "\t\tfloat WidthCoef = %s;\n\t\tfloat HeightCoef = %s;\n"
                   "\t\tfloat Max_Level = %s;\n\t\tfloat FlashState = %s;\n"
                   "\t\tfloat2 UV = %s * float2(WidthCoef, HeightCoef);\n"
                   "\t\tif (WidthCoef == 0.0f || HeightCoef == 0.0f)\n"
                   "\t\t\t%s = float4(1.0f, 1.0f, 1.0f, 1.0f);\n"
                   "\t\telse\n\t\t{\n"
                   "\t\t\t%s = tex2D(s12, UV);\n"
                   "\t\t\tif (%s.a > Max_Level)\n"
                   "\t\t\t\t%s = float4(FlashState, FlashState, FlashState, 1.0f);\n"
                   "\t\t\telse\n\t\t\t\t%s.a = 1.0f;\n"
                   "\t\t}\n\t}\n",
                   n, S(po, 0, 0), S(po, 1, 0), S(po, 2, 0), S(po, 3, 0),
                   SHD_fn_pszInputFloat2(In(po, 4), 0, 0), n, n, n, n, n);
    return true;
}

// Saw and pulse waves; the vertex kinds indent by four spaces.
bool WriteWave(Node* po, Ctx* pst, bool bSaw, bool bVertex)
{
    const char* n = Name(po);
    const char* szIndent = bVertex ? "    " : "";
    const f32 fPeriod = P(po, 0, 1);
    const f32 fAmplitude = P(po, 1, 1);
    // Both shapes start from the fraction of time over period. With period 4, amplitude 3 and time
    // 1 that fraction is 0.25: the pulse gives 0.25 times 3, or 0.75, climbing until it drops at
    // the period's end. The saw gives |0.25 - 0.5| times 6, or 1.5, going from 3 down to 0 at
    // mid-period and back. The amplitude is doubled for the saw because the distance from 0.5
    // never exceeds 0.5.
    SHD_fn_vPrintf(bVertex ? VB(pst) : PB(pst),
                   bSaw ? "%sfloat fDivision%s = %s * ( %f ); \n%sfloat %s = abs( (frac(fDivision%s)) - 0.5f ) * %f; \n"
                        : "%sfloat fDivision%s = %s * ( %f ); \n%sfloat %s = frac(fDivision%s) * %f; \n",
                   szIndent, n, S(po, 0, 0), 1.0f / fPeriod, szIndent, n, n, bSaw ? 2.0f * fAmplitude : fAmplitude);
    return true;
}
bool EmitSawWave(Node* po, Ctx* pst) { return WriteWave(po, pst, true, false); }
bool EmitVertexSawWave(Node* po, Ctx* pst) { return WriteWave(po, pst, true, true); }
bool EmitPulseWave(Node* po, Ctx* pst) { return WriteWave(po, pst, false, false); }
bool EmitVertexPulseWave(Node* po, Ctx* pst) { return WriteWave(po, pst, false, true); }

bool EmitRandomWave(Node* po, Ctx* pst)
{
    // Written through the once-only helper, because two such nodes in one shader would otherwise
    // declare the same global twice.
    SHD_fn_vWriteOnce(pst, SHD_eStream_PixelDecl, "g_vRandomWaveInfo",
                      "   \n   float4  g_vRandomWaveInfo : register(ki_VS_RandomWaveInfo);  \n   \n");
    SHD_fn_vPrintf(PB(pst), "float %s = g_vRandomWaveInfo.x; \n", Name(po));
    return true;
}

// The colours the day blends go through, and the final blend.
void WriteDayColours(Node* po, Ctx* pst)
{
    // Blends input 0 towards input 1 by fDelta1, then that result towards input 2 by fDelta2. The
    // caller must have written both deltas under this node's name first.
    const char* n = Name(po);
    const char* c0 = F4(po, 0, 1.0f);
    SHD_fn_vPrintf(PB(pst),
                   "\tfloat4 vColor1%s = %s + (%s - %s) * fDelta1%s; \n"
                   "\tfloat4 %s = vColor1%s + (%s - vColor1%s) * fDelta2%s; \n",
                   n, c0, F4(po, 1, 1.0f), c0, n, n, n, F4(po, 2, 1.0f), n, n);
}

bool WriteDayBlend(Node* po, Ctx* pst, const char* szTime, f32 x)
{
    const char* n = Name(po);
    // x is the time at which input 1 stands alone. With x 0.5, time 0.25 gives deltas 0.5 and 0,
    // halfway from input 0 to input 1; time 0.75 gives 1 and 0.5, halfway from input 1 to input 2.
    // The second delta stays 0 until the first has reached 1.
    SHD_fn_vPrintf(PB(pst),
                   "\tfloat fDelta1%s = saturate(%s / %f);\n"
                   "\tfloat fDelta2%s = saturate((%s - %f)/(1.0f-%f));\n",
                   n, szTime, x, n, szTime, x, x);
    WriteDayColours(po, pst);
    return true;
}
bool EmitDayTimeBlend(Node* po, Ctx* pst) { return WriteDayBlend(po, pst, "g_vTimeVector.y", P(po, 0, 0.5f)); }
bool EmitDayTimeBlendGlobal(Node* po, Ctx* pst)
{
    // The factor is 1/24, so a parameter of 12 puts the middle colour at 0.5.
    return WriteDayBlend(po, pst, "g_vTimeVector.z", P(po, 0, 0.5f) * 0.041666668f);
}

bool EmitSymmetricDayTimeBlend(Node* po, Ctx* pst)
{
    const char* n = Name(po);
    // The factor is 1/12, twice that of the global blend, because the folded time below runs
    // through its range in half a day: a parameter of 6 gives 0.5.
    const f32 x = P(po, 0, 0.5f) * 0.083333336f;
    // The time is folded around 0.5, so 0.25 and 0.75 both become 0.5 and the second half of the
    // day mirrors the first.
    SHD_fn_vPrintf(PB(pst),
                   "\tfloat fTimeToUse%s = 1.0f - 2.0f*abs(0.5f-g_vTimeVector.z);\n"
                   "\tfloat fDelta1%s = saturate(fTimeToUse%s / %f);\n"
                   "\tfloat fTemp%s = (fTimeToUse%s + (-0.2)) * %f;\n"
                   "\tfloat fDelta2%s = saturate(fTemp%s);\n",
                   n, n, n, x, n, n, 1.0f / (1.0f - x), n, n);
    WriteDayColours(po, pst);
    return true;
}

bool EmitColorSinusFX(Node* po, Ctx* pst)
{
    const char* n = Name(po);
    // The variable first holds the angles, time by parameters 3 to 5, and is then overwritten with
    // the colour: parameters 0 to 2 plus the sine by parameters 6 to 8. The channels thus swing
    // independently around their base.
    SHD_fn_vPrintf(VB(pst),
                   "\t\tfloat3 %s = float3(g_vTimeAndInflate.x,g_vTimeAndInflate.x,g_vTimeAndInflate.x) * "
                   "float3(%f,%f,%f);\t\n"
                   "\t\t%s = float3(%f,%f,%f) + (sin(%s) * float3(%f,%f,%f));\t\n",
                   n, P(po, 3), P(po, 4), P(po, 5), n, P(po, 0), P(po, 1), P(po, 2), n, P(po, 6), P(po, 7), P(po, 8));
    return true;
}

bool EmitVertexColorClamp(Node* po, Ctx* pst)
{
    const char* n = Name(po);
    // Input 2 caps the value first and input 1 then lifts it, so input 1 wins where the bounds
    // cross: 0.5 with cap 0.2 and floor 0.6 gives 0.6.
    SHD_fn_vPrintf(VB(pst), "    float4 %s = min(%s, %s);\n    %s        = max(%s, %s);\n", n, F4(po, 0, 0.0f),
                   F4(po, 2, 0.0f), n, n, F4(po, 1, 1.0f));
    return true;
}

// A vertex value handed to the pixel stage. Each node emits once per run,
// so the record of its own lives only for the emission.
bool WriteVertexToPixel(Node* po, Ctx* pst, u32 ulCount)
{
    const char* n = Name(po);
    const char* szType = ulCount == 3 ? "float3" : "float4";
    // The vertex copy is prefixed TMP_, while the pixel variable declared below takes the plain
    // name, which is the one later nodes use. With a count of 3 the fourth component is dropped
    // here.
    SHD_fn_vPrintf(VB(pst), "\t%s TMP_%s = %s;\n", szType, n, F4(po, 0, 0.0f));
    SHD_st_InterpSlots stRecord{};
    // Slots must be taken before the write and the read below, as both go by this record; that
    // keeps the two stages on the same interpolators.
    SHD_fn_vTakeInterpolators(pst, &stRecord, ulCount);
    char* szTemp = SHD_fn_pszNextTextChunk(SHD_g_pstTextPool);
    if (!szTemp)
        return true;
    SHD_fn_vSprintf(szTemp, "TMP_%s", n);
    SHD_fn_vWriteInterpolators(&stRecord, VB(pst), szTemp);
    SHD_fn_vPrintf(PB(pst), "%s %s = %s;\n", szType, n, SHD_fn_pszReadInterpolators(&stRecord));
    return true;
}
bool EmitVertexColorToPixel(Node* po, Ctx* pst) { return WriteVertexToPixel(po, pst, 3); }
bool EmitVertexRGBAToPixel(Node* po, Ctx* pst) { return WriteVertexToPixel(po, pst, 4); }

// These types write no line of their own, yet need an entry in the table, because the lookup
// answers null for a type it does not list.
bool EmitHeaderOnly(Node*, Ctx*)
{
    return true;
}

// The conditional multiplier opens its block before the nodes reached only
// through input 1, and closes it after them.
bool EmitCondMulClose(Node* po, Ctx* pst)
{
    // The brace written here closes the one SHD_fn_bEmitCondMulOpen left open, so the two must be
    // emitted as a pair, the opening first.
    SHD_fn_vPrintf(PB(pst), "\t%s *= (%s);\n\t} \n", Name(po), F4(po, 1, 1.0f));
    return true;
}

// The wet specular both rain nodes end with; the block keeps fWetFresnel
// to each node.
const char kWetFresnel[] =
    "\t\tfloat fWetFresnel = 1.0f-abs(dot(float3(0.0f,1.0f,0.0f), normalize(v3Normal)));\n";

bool EmitAfterRainProcess(Node* po, Ctx* pst)
{
    // Must come before the text below, whose fresnel line reads v3Normal.
    SHD_fn_vProvideNormal(pst, po);
    const char* n = Name(po);
    // Input 0 times half the fresnel, times the scalar input 1, with alpha 0. A reflection of 0.8
    // at fresnel 0.5 and scale 1 gives 0.2, and a surface whose normal points straight up gets
    // nothing.
    SHD_fn_vPrintf(PB(pst),
                   "\tfloat4 %s;\n\t{\n%s"
                   "\t\tfloat3 vWetCubeSpec = %s * (0.5f * fWetFresnel); \n"
                   "\t\tvWetCubeSpec = vWetCubeSpec * %s; \n"
                   "\t\t%s = float4(vWetCubeSpec.xyz, 0.0f); \n\t}\n",
                   n, kWetFresnel, F3(po, 0, 0, 0, 0), S(po, 1, 0), n);
    return true;
}

struct Entry {
    u32 m_ulType;
    SHD_tdpfnEmit m_pfn;
};

// Several node types may share one emitter. The order of the rows carries no meaning as long as a
// type appears once, since the search stops at the first match.
const Entry kEmits[] = {
    {32, EmitMul},           {35, EmitMul},
    {33, EmitMul2x},         {36, EmitMul2x},
    {34, EmitAdd},           {37, EmitAdd},
    {167, EmitSub},          {168, EmitSub},
    {69, EmitConstantMul},   {71, EmitConstantMul},
    {70, EmitPlatformConstantMul},
    {160, EmitWetMultiplier},
    {159, EmitDiffuseMultiplier},
    {41, EmitCombiner},      {45, EmitCombiner},
    {42, EmitBlender},       {46, EmitBlender},
    {43, EmitFurColorBlender},
    {65, EmitLodMul},
    {66, EmitLodBlender},    {67, EmitLodBlender},
    {51, EmitInvert},
    {63, EmitClamp},
    {68, EmitLuminance},
    {130, EmitYuvToRgb},
    {47, EmitNormal2UV},
    {78, EmitFlatChrome},
    {48, EmitCopy},          {49, EmitCopy},
    {176, EmitVertexCopy},   {179, EmitVertexCopy},
    {61, EmitLinearFresnel},
    {82, EmitNormalize3D},
    {81, EmitNormalize},
    {72, EmitRgbRamp},
    {100, EmitColorSelector},
    {146, EmitColorSelectorSmooth},
    {101, EmitMipmapColorCalc},
    {164, EmitSawWave},      {181, EmitVertexSawWave},
    {173, EmitPulseWave},    {182, EmitVertexPulseWave},
    {174, EmitRandomWave},
    {141, EmitDayTimeBlend},
    {143, EmitDayTimeBlendGlobal},
    {145, EmitSymmetricDayTimeBlend},
    {118, EmitColorSinusFX},
    {126, EmitVertexColorClamp},
    {123, EmitVertexColorToPixel},
    {190, EmitVertexRGBAToPixel},
    {186, EmitHeaderOnly},   {119, EmitHeaderOnly},   {120, EmitHeaderOnly},   {121, EmitHeaderOnly},
    {158, EmitCondMulClose},
    {162, SHD_fn_bEmitRainProcess},
    {163, EmitAfterRainProcess},
};

}  // namespace

// A linear search by type; null means that no emitter for the type is listed here.
SHD_tdpfnEmit SHD_fn_pfnArithmeticEmit(u32 ulType)
{
    for (const Entry& st : kEmits)
        if (st.m_ulType == ulType)
            return st.m_pfn;
    return nullptr;
}

bool SHD_fn_bEmitCondMulOpen(SHD_cl_Node* po, SHD_st_GenContext* pst)
{
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, po);
    const char* n = Name(po);
    // The variable is declared before the brace, so it outlives the block and the closing half and
    // later nodes can still use it.
    SHD_fn_vPrintf(PB(pst), "\tfloat4 %s = (%s);\n\tif (dot(%s,%s).x == 0.0f)\n\t{ \n", n, F4(po, 0, 0.0f), n, n);
    return true;
}

// ---- the rain

namespace {

// The rain's private graph, made by the factory for one emission and freed
// after it.
class RainGraph {
public:
    RainGraph() = default;
    // Copying is barred because two owners would destroy the same nodes twice.
    RainGraph(const RainGraph&) = delete;
    RainGraph& operator=(const RainGraph&) = delete;
    // Runs on every way out of the emission, the failing ones included, so no return there has to
    // free nodes.
    ~RainGraph()
    {
        for (u32 i = 0; i < m_ulCount; ++i)
            SHD_fn_vDestroyNode(m_apoNodes[i]);
    }

    SHD_cl_Node* Add(u32 ulType)
    {
        // The node is made without a sub-graph, which leaves this class as its owner. A full array
        // and a failed creation end alike: null, and the flag the caller tests once after its last
        // Add.
        SHD_cl_Node* po = m_ulCount < kCapacity ? SHD_fn_pstCreateNode(ulType, nullptr) : nullptr;
        if (po)
            m_apoNodes[m_ulCount++] = po;
        else
            m_bFailed = true;
        return po;
    }
    void ClearVisited()
    {
        for (u32 i = 0; i < m_ulCount; ++i)
            m_apoNodes[i]->m_bVisited = 0;
    }
    bool bFailed() const { return m_bFailed; }

private:
    // The rain uses 14 of these; a graph of more than 16 nodes fails until this is raised.
    static constexpr u32 kCapacity = 16;
    SHD_cl_Node* m_apoNodes[kCapacity] = {};
    u32 m_ulCount = 0;
    bool m_bFailed = false;
};

// Joins the private nodes as the rain lays them out, some through a
// selection the editor's type rule would refuse.
void Link(SHD_cl_Node* po, u32 ulInput, SHD_cl_Node* poSource, SHD_eSelector eSelector, u32 ulOutput = 0)
{
    // Writes the input directly, without bConnect and its checks, so the node must exist and have
    // that input.
    SHD_st_NodeInput& st = po->m_pstInputs[ulInput];
    st.m_poSource = poSource;
    st.m_ulSourceOutput = ulOutput;
    st.m_eSelector = eSelector;
}

// Sets float parameters from index 0 upwards; parameters past the end of the list keep what the
// factory gave them.
void SetParams(SHD_cl_Node* po, std::initializer_list<f32> afValues)
{
    u32 i = 0;
    for (const f32 f : afValues)
        SHD_fn_bSetNodeParamFloat(po, i++, f);
}

}  // namespace

bool SHD_fn_bEmitRainProcess(SHD_cl_Node* po, SHD_st_GenContext* pst)
{
    const u32 ulChannel = SHD_fn_ulNodeParam(po, 0, 0);  // m_uiBaseUVChannel
    const u32 ulStage = SHD_fn_ulNodeParam(po, 1, 2);    // m_uiNoiseTextureStage
    // The vertex input is declared once per channel and run, with the used mark shared through the
    // context. The range test stands first so that the mark is never looked up for channel 16 or
    // above.
    if (ulChannel < 16 && !pst->m_aucUVUsed[ulChannel]) {
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexIn), "\tfloat4 vUV%u : TEXCOORD%u,\n", ulChannel,
                       ulChannel);
        pst->m_aucUVUsed[ulChannel] = 1;
    }
    // Ripples: a flip-book of noise over the scaled coordinates, read twice
    // at two scales, blended, turned to view space and reflected.
    RainGraph oGraph;
    SHD_cl_Node* poSource = oGraph.Add(57);   // eSID_VertexUVSource
    SHD_cl_Node* poScale = oGraph.Add(114);   // eSID_Vertex_UV_ConstantMUL
    SHD_cl_Node* poFlipBook = oGraph.Add(137);  // eSID_VertexUVBoxAnimBlend
    SHD_cl_Node* poScale1 = oGraph.Add(114);
    SHD_cl_Node* poScale2 = oGraph.Add(114);
    SHD_cl_Node* poPass1 = oGraph.Add(60);    // eSID_VertexUVToPixelUV
    SHD_cl_Node* poPass2 = oGraph.Add(60);
    SHD_cl_Node* poColour = oGraph.Add(49);   // eSID_UV2RGB
    SHD_cl_Node* poSample1 = oGraph.Add(38);  // eSID_Tex2D
    SHD_cl_Node* poSample2 = oGraph.Add(38);
    SHD_cl_Node* poBlend = oGraph.Add(42);    // eSID_Blender
    SHD_cl_Node* poToView = oGraph.Add(79);   // eSID_Tangent2Screen
    SHD_cl_Node* poCube = oGraph.Add(88);     // eSID_SpecularCubeMap
    SHD_cl_Node* poResult = oGraph.Add(69);   // eSID_ConstantMUL
    // Has to come before the parameters and links below, since Link writes through its node
    // without testing it.
    if (oGraph.bFailed())
        return false;
    SHD_fn_bSetNodeParamUInt(poSource, 0, ulChannel < 16 ? ulChannel : 0);
    // Only the first two factors come from the node, 1 by default; the last two stay 1 and leave z
    // and w unscaled.
    SetParams(poScale, {SHD_fn_fNodeParam(po, 2, 1.0f), SHD_fn_fNodeParam(po, 3, 1.0f), 1.0f, 1.0f});
    SetParams(poFlipBook, {1.0f, 0.0f});
    // These two are integers, so they cannot go through the float list above.
    SHD_fn_bSetNodeParamUInt(poFlipBook, 2, 16);
    SHD_fn_bSetNodeParamUInt(poFlipBook, 3, 4);
    // The two readings swap their factors, 18 by 15 against 15 by 18, so the same noise does not
    // repeat in step with itself.
    SetParams(poScale1, {18.0f, 15.0f, 1.0f, 1.0f});
    SetParams(poScale2, {15.0f, 18.0f, 1.0f, 1.0f});
    SHD_fn_bSetNodeParamUInt(poSample1, 0, ulStage);
    SHD_fn_bSetNodeParamUInt(poSample2, 0, ulStage);
    SetParams(poResult, {0.5f, 0.5f, 0.5f, 1.0f});
    Link(poScale, 0, poSource, SHD_eSelector_XYZW);
    Link(poFlipBook, 0, poScale, SHD_eSelector_XYZW);
    // The flip-book has two outputs, one per reading: XY of output 0 goes to the first and ZW of
    // output 1 to the second.
    Link(poScale1, 0, poFlipBook, SHD_eSelector_XY, 0);
    Link(poScale2, 0, poFlipBook, SHD_eSelector_ZW, 1);
    Link(poPass1, 0, poScale1, SHD_eSelector_XYZW);
    Link(poPass2, 0, poScale2, SHD_eSelector_XYZW);
    // The colour node merely copies the first reading's coordinates. Its purpose is the W, which
    // becomes the blend weight between the two samples below.
    Link(poColour, 0, poPass1, SHD_eSelector_XYZW);
    Link(poSample1, 0, poPass1, SHD_eSelector_XY);
    Link(poSample2, 0, poPass2, SHD_eSelector_XY);
    Link(poBlend, 0, poSample1, SHD_eSelector_XYZW);
    Link(poBlend, 1, poSample2, SHD_eSelector_XYZW);
    Link(poBlend, 2, poColour, SHD_eSelector_W);
    Link(poToView, 0, poBlend, SHD_eSelector_XYZW);
    Link(poCube, 0, poToView, SHD_eSelector_XYZ);
    Link(poResult, 0, poCube, SHD_eSelector_XYZW);
    // The pass walks over the private graph: what each node reads, then
    // the emission from unvisited nodes.
    poResult->vResetPass();
    poResult->vPropagateUse(pst, 15);
    oGraph.ClearVisited();
    // The fresnel line written below reads v3Normal, so the normal is provided before it, and for
    // the rain node itself, not for a private one.
    SHD_fn_vProvideNormal(pst, po);
    // The private nodes write their lines here, ahead of the rain's own, which then refer to the
    // result by name.
    if (!poResult->bPreEmit(pst) || !poResult->bEmitTree(pst, false))
        return false;
    // A stand-alone input that points at the private result, so the ordinary input formatter can
    // give its text as a float3.
    const SHD_st_NodeInput stResult{poResult, 0, SHD_eSelector_XYZ, SHD_eValueType_Float3, SHD_eAttribute_Pixel};
    const char* n = Name(po);
    // Input 0 times 0.2 and the fresnel, plus the ripples, all times input 1, with alpha 0. With
    // input 0 at 1, fresnel 0.5, ripples 0.3 and input 1 at 0.5, that is (0.1 + 0.3) times 0.5, or
    // 0.2. The ripples are not scaled by the fresnel, so they remain where it is 0.
    SHD_fn_vPrintf(PB(pst),
                   "\tfloat4 %s;\n\t{\n%s"
                   "\t\tfloat3 vWetCubeSpec = %s * (0.2f * fWetFresnel); \n"
                   "\t\tvWetCubeSpec = vWetCubeSpec + %s; \n"
                   "\t\tvWetCubeSpec = vWetCubeSpec * %s; \n"
                   "\t\t%s = float4(vWetCubeSpec.xyz, 0.0f); \n\t}\n",
                   n, kWetFresnel, F3(po, 0, 0, 0, 0), SHD_fn_pszInputFloat3(&stResult, 0, 0, 0), S(po, 1, 0), n);
    return true;
}
