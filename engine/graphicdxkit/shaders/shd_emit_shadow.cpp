// Shadow terms and light curves. A shadow term looks the pixel up in the
// shadow map (register s15) and leaves the lit fraction in "v3LightAmount",
// the name the lighting the pass variants build reads; one pass holds one
// shadow term of the one-map kinds. A light curve writes the functions the
// lighting calls on every cosine term.
#include "engine/graphicdxkit/shaders/shd_gen_internal.h"

#include <cstring>

namespace {

// These numbers are compared with m_ulType in SHD_cl_ShadowTermNode::bEmit, which picks the writer
// and its one-map or several-viewport form.
constexpr u32 kSunLight = 22;
constexpr u32 kSunLightOneSM = 23;
constexpr u32 kSunLight2VP = 24;
constexpr u32 kSunLightOneSM2VP = 25;
constexpr u32 kGrassSunLight = 26;
constexpr u32 kGrassSunLightOneSM = 27;
constexpr u32 kParallel = 28;
constexpr u32 kLocal = 29;

// Compared with m_ulType in WriteCurve. kCurveLinear has no case there and takes the default
// branch, which hands the cosine back unchanged.
constexpr u32 kCurveBase = 52;
constexpr u32 kCurveLinear = 53;
constexpr u32 kCurveRamp = 54;
constexpr u32 kCurveOverLap = 102;
constexpr u32 kCurveBack = 138;

// Index of the sampler flag in the context. It must agree with the register number written in
// kSampler.
constexpr u32 kShadowStage = 15;
const char kLightAmount[] = "v3LightAmount";
const char kSampler[] = "sampler2D gs_ShadowMap : register(s15);\n";
const char kSunColour[] = "float4 gv_SunLightColor        : register(ki_VS_SunLightColor);\n";
const char kViewportMatrix[] = "float4 gm_ViewportMatrix[2]      : register(c104);\n";

char* Stream(SHD_st_GenContext* pst, SHD_eStream e)
{
    return SHD_fn_pszStream(pst, e);
}

// Writes the text the first time szName is met in this stream. The text goes through "%s", so a
// per cent sign in it would be copied and not read as a format.
void Once(SHD_st_GenContext* pst, SHD_eStream e, const char* szName, const char* szText)
{
    if (SHD_fn_bDeclareOnce(pst, e, szName))
        SHD_fn_vPrintf(Stream(pst, e), "%s", szText);
}

u32 FilterType(const SHD_st_GenContext* pst)
{
    // The filter setting is a bit field that starts at bit 25. Shifted down, 0 means no shadow
    // lookup for the kinds that test it, 1 one tap, 2 four taps, and 3 or more nine taps.
    return (pst->m_ulGenFlagsB & SHD_C_ulB_ShadowFilter) >> 25;
}

bool GrassPass(const SHD_st_GenContext* pst)
{
    return pst->m_ulGenFlagsB & SHD_C_ulB_DetailGrass;
}

// A value of 0 would also give the one-tap filter, but the callers return before that.
const char* FilterName(u32 ulFilter)
{
    return ulFilter >= 3 ? "fComputeShadowPCF9" : ulFilter == 2 ? "fComputeShadowPCF4" : "fComputeShadowPCF1";
}

// Besides declaring the constant, this sets a flag in the context to record that the pass uses the
// sun colour.
void SunColour(SHD_st_GenContext* pst)
{
    pst->m_ulGenFlagsB |= SHD_C_ulB_SunColour;
    Once(pst, SHD_eStream_PixelDecl, "gv_SunLightColor", kSunColour);
}

// ---- the shadow library: four filters over one map

struct Tap {
    // Offset from the looked-up position in shadow-map texels; the shader multiplies it by
    // kf_1TexelSizeUV.
    f32 m_fX, m_fY;
};
constexpr Tap kTaps1[] = {{0, 0}};
constexpr Tap kTaps2[] = {{-0.5f, -0.5f}, {0.5f, 0.5f}};
constexpr Tap kTaps4[] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}};
// The centre tap is number 4, and ShadowLibrary passes that index for the weights. Reordering this
// table means changing that argument too.
constexpr Tap kTaps9[] = {{-1, 1}, {0, 1}, {1, 1}, {-1, 0}, {0, 0}, {1, 0}, {-1, -1}, {0, -1}, {1, -1}};

// One filter function. With the hardware comparing, each tap is its
// filtered comparison; otherwise a texel holds four depths and each tap
// weighs its four comparisons bilinearly by the position inside the texel.
void WriteFilter(char* sz, u32 ulTaps, const Tap* pstTaps, u32 ulWeightTap, bool bCompare)
{
    // The name comes from the tap count, and the variants share one signature, so callers can
    // exchange one filter for another by name alone.
    SHD_fn_vPrintf(sz, "float fComputeShadowPCF%u(float2 vScreenPos, float2 vTexCoord, float fDepth)\n{\n", ulTaps);
    // Offsets are printed with one decimal, so a table value needing more digits would be rounded
    // in the shader.
    for (u32 i = 0; i < ulTaps; ++i)
        SHD_fn_vPrintf(sz, "\tfloat2 vTap%u = vTexCoord + float2(%.1ff, %.1ff) * kf_1TexelSizeUV;\n", i,
                       pstTaps[i].m_fX, pstTaps[i].m_fY);
    if (bCompare) {
        // The fourth coordinate is 1, so the projective division changes nothing and fDepth
        // reaches the comparison as it is.
        for (u32 i = 0; i < ulTaps; ++i)
            SHD_fn_vPrintf(sz, "\tfloat fLit%u = tex2Dproj(gs_ShadowMap, float4(vTap%u, fDepth, 1.0f)).x;\n", i, i);
    } else if (ulTaps == 1) {
        // A comparison gives 1 where the pixel is nearer than the stored depth, that is, lit. The
        // four results are blended first by f.x, then by f.y: with f = (0.25, 0.5) and only the x
        // depth lit, the rows are 0.25 and 0 and the result is 0.125. This text closes the
        // function itself, hence the early return.
        SHD_fn_vPrintf(sz,
                       "\tfloat4 vLit = (float4)(fDepth < tex2D(gs_ShadowMap, vTap0));\n"
                       "\tfloat2 f = saturate(frac(vTap0 * kf_ShadowMapSizeUV) + gaf_ShadowParams2.xy);\n"
                       "\tfloat2 vRow = lerp(vLit.wy, vLit.xz, f.x);\n"
                       "\treturn lerp(vRow.x, vRow.y, f.y);\n}\n");
        return;
    } else {
        // One set of weights serves all taps, because the taps of a table lie whole texels apart
        // and so share the same position inside a texel. The weights add up to 1 and match the
        // one-tap form: x gets f.x * (1 - f.y), y gets (1 - f.x) * f.y, z gets f.x * f.y and w the
        // rest.
        SHD_fn_vPrintf(sz,
                       "\tfloat4 w;\n"
                       "\tw.xy = saturate(frac(vTap%u * kf_ShadowMapSizeUV) + gaf_ShadowParams2.xy);\n"
                       "\tw.zw = 1.0f - w.xy;\n"
                       "\tfloat4 vWeights = w.xzxz * w.wyyw;\n",
                       ulWeightTap);
        for (u32 i = 0; i < ulTaps; ++i)
            SHD_fn_vPrintf(sz, "\tfloat fLit%u = dot((float4)(fDepth < tex2D(gs_ShadowMap, vTap%u)), vWeights);\n", i,
                           i);
    }
    if (ulTaps == 1) {
        SHD_fn_vPrintf(sz, "\treturn fLit0;\n}\n");
    } else if (ulTaps == 4) {
        SHD_fn_vPrintf(sz, "\treturn dot(float4(fLit0, fLit1, fLit2, fLit3), 0.25f);\n}\n");
    } else {
        // Two and nine taps are summed and scaled to an average, so the result stays between 0 and
        // 1 like that of each tap.
        SHD_fn_vPrintf(sz, "\treturn (fLit0");
        for (u32 i = 1; i < ulTaps; ++i)
            SHD_fn_vPrintf(sz, " + fLit%u", i);
        SHD_fn_vPrintf(sz, ulTaps == 2 ? ") * 0.5f;\n}\n" : ") / 9.0f;\n}\n");
    }
}

void ShadowLibrary(SHD_st_GenContext* pst)
{
    // The name of the first filter stands for the whole library, so a second shadow term does not
    // define the functions again.
    if (!SHD_fn_bDeclareOnce(pst, SHD_eStream_PixelDecl, "fComputeShadowPCF1"))
        return;
    // Chosen once for all four filters, since they read the same map.
    const bool bCompare = pst->m_ulGenFlagsB & SHD_C_ulB_HardwareShadow;
    char* sz = Stream(pst, SHD_eStream_PixelDecl);
    SHD_fn_vPrintf(sz, bCompare ? "// shadow map compared by the hardware\n" : "// shadow map of four depths a texel\n");
    // Declared through Once, under its own name, so that it is not repeated if this stream already
    // has it.
    Once(pst, SHD_eStream_PixelDecl, "gaf_ShadowParams",
         "float4 gaf_ShadowParams : register(ki_VS_ShadowParams);\n");
    // The macros have to come before the filters, which use them: the preprocessor replaces names
    // only in the text that follows.
    SHD_fn_vPrintf(sz, "float4 gaf_ShadowParams2 : register(ki_VS_ShadowParams2);\n"
                       "#define kf_ShadowMapSizeUV gaf_ShadowParams.xy\n"
                       "#define kf_1TexelSizeUV gaf_ShadowParams.zw\n");
    WriteFilter(sz, 1, kTaps1, 0, bCompare);
    WriteFilter(sz, 2, kTaps2, 0, bCompare);
    WriteFilter(sz, 4, kTaps4, 0, bCompare);
    WriteFilter(sz, 9, kTaps9, 4, bCompare);
}

// The one-map kinds hold the map alone: false when another term took it.
bool TakeShadowMap(SHD_st_GenContext* pst)
{
    // A set flag means the sampler line is already in the shader. The caller then fails, because a
    // second term would define vComputeLightAmount and v3LightAmount again.
    if (pst->m_aucSamplerDeclared[kShadowStage])
        return false;
    pst->m_aucSamplerDeclared[kShadowStage] = 1;
    // The sampler has to be declared before the library, whose filters read gs_ShadowMap.
    SHD_fn_vPrintf(Stream(pst, SHD_eStream_PixelDecl), "%s", kSampler);
    ShadowLibrary(pst);
    return true;
}

// A value the vertex stage computes once and passes in a shared record.
void PassOnce(SHD_st_GenContext* pst, SHD_st_InterpSlots* pstRecord, u32 ulCount, const char* szVertexText,
              const char* szValue)
{
    // A filled record means the value is already passed. The vertex text must be skipped as well,
    // since it declares variables that may stand only once in the shader.
    if (pstRecord->m_ucCount)
        return;
    char* szVB = Stream(pst, SHD_eStream_VertexBody);
    // The text comes first because szValue names a variable that it declares.
    SHD_fn_vPrintf(szVB, "%s", szVertexText);
    SHD_fn_vTakeInterpolators(pst, pstRecord, ulCount);
    SHD_fn_vWriteInterpolators(pstRecord, szVB, szValue);
}

// The pixel's screen position: the VPOS input at level 13, else the clip
// position the vertex stage passes. The expression the pixel stage uses.
const char* ScreenPosition(SHD_st_GenContext* pst, const char* szVposLine)
{
    Once(pst, SHD_eStream_VertexDecl, "gm_ViewportMatrix", kViewportMatrix);
    // Both branches return an expression and not a variable, so the caller can place it straight
    // into a call. At level 13 and up no interpolators are taken.
    if (pst->m_lPixelShaderLevel >= 13) {
        Once(pst, SHD_eStream_PixelIn, "_v2DPos", szVposLine);
        return "0.5f * _v2DPos";
    }
    SHD_st_InterpSlots* pstRecord = &pst->m_astShared[SHD_eShared_ShadowScreenPos];
    // The division by w is done in the vertex stage, so two components are enough.
    PassOnce(pst, pstRecord, 2,
             "\tfloat2 vClipPos = float2(dot(vProjPosition, gm_ViewportMatrix[0]), "
             "dot(vProjPosition, gm_ViewportMatrix[1]));\n"
             "\tfloat2 v2DPos_Temp = vClipPos / vProjPosition.w;\n",
             "v2DPos_Temp");
    // An interpolated position can lie between pixels; floor brings it to a whole number before
    // the halving.
    return SHD_fn_pszNamed("0.5f * floor(@)", SHD_fn_pszReadInterpolators(pstRecord));
}

const char kSunVpos[] = "\tin float2 _v2DPos    : VPOS,\n";

// Viewport k's position of a view position from its three matrix rows.
void WriteViewportPosition(char* sz, const char* szName, u32 ulFirstRow)
{
    // A viewport takes three consecutive rows, for x, y and depth. Viewport 2 therefore starts at
    // row 6 and reads rows 6, 7 and 8.
    SHD_fn_vPrintf(sz,
                   "\tfloat3 %s = float3(dot(vViewPos, gav_ShadowMatrices[%u]), dot(vViewPos, "
                   "gav_ShadowMatrices[%u]), dot(vViewPos, gav_ShadowMatrices[%u]));\n",
                   szName, ulFirstRow, ulFirstRow + 1, ulFirstRow + 2);
}

// The product of four clamped ramps, two for x and two for y: 0 at and beyond the border, 1 well
// inside. With example coefficients (10, -10, 0, 5), x rises from 0 at 0 to 1 at 0.1, stays there
// until 0.4 and is back to 0 at 0.5. One ramp at 0 makes the whole result 0.
const char kValidity[] =
    "float fViewportValidity(float2 vPos, float4 vCoef)\n{\n"
    "\tfloat4 r = saturate(vPos.xyxy * vCoef.xxyy + vCoef.zzww);\n"
    "\treturn r.x * r.y * r.z * r.w;\n}\n";

bool EmitSun(SHD_cl_Node* po, SHD_st_GenContext* pst, bool bOneMap)
{
    char* szPB = Stream(pst, SHD_eStream_PixelBody);
    const u32 ulFilter = FilterType(pst);
    // With no filter set the pixel counts as fully lit. The map is not taken, but the sun colour
    // is still declared and flagged.
    if (ulFilter == 0) {
        SunColour(pst);
        SHD_fn_vPrintf(szPB, "float3 %s = float3(1.0f, 1.0f, 1.0f);\n", kLightAmount);
        return true;
    }
    // This may write to the vertex stage and the pixel inputs, and it yields the expression used
    // in the call further down.
    const char* szScreen = ScreenPosition(pst, kSunVpos);
    if (!TakeShadowMap(pst))
        return false;
    char* szPD = Stream(pst, SHD_eStream_PixelDecl);
    const char* szFilter = FilterName(ulFilter);
    // The coefficients feed fViewportValidity, which only the four-viewport form writes.
    if (!bOneMap)
        SHD_fn_vPrintf(szPD, "float4 gaf_SunLightShadowCoef : register(ki_VS_SunLightShadowCoef);\n");
    SHD_fn_vPrintf(szPD, "float4 gav_ShadowMatrices[ki_VS_ShadowMatrixCount*3] : register(ki_VS_ShadowMatrices);\n");
    if (bOneMap) {
        SHD_fn_vPrintf(szPD, "float3 vComputeLightAmount(float4 vViewPos, float2 vScreenPos)\n{\n");
        // Rows 9 to 11 are the fourth viewport, the same one the other form falls back on when the
        // first three do not cover the pixel.
        WriteViewportPosition(szPD, "vPos3", 9);
        SHD_fn_vPrintf(szPD, "\treturn (float3)%s(vScreenPos, vPos3.xy, vPos3.z);\n}\n", szFilter);
    } else {
        SHD_fn_vPrintf(szPD, "%s", kValidity);
        SHD_fn_vPrintf(szPD, "float3 vComputeLightAmount(float4 vViewPos, float2 vScreenPos)\n{\n");
        // Writes vPos0 to vPos3 from rows 0, 3, 6 and 9. The single digit in the name is enough
        // for four viewports.
        for (u32 k = 0; k < 4; ++k) {
            char szName[8] = {'v', 'P', 'o', 's', static_cast<char>('0' + k), 0};
            WriteViewportPosition(szPD, szName, 3 * k);
        }
        // The source is the first viewport that covers the pixel, the destination the one after
        // it. A validity of 0.25 in viewport 0 gives a quarter of viewport 0 and three quarters of
        // viewport 1. With none of the three valid, source and destination are both vPos3 and the
        // blend is 1. The half-unit shifts into the map come after the validity tests, which need
        // the unshifted positions.
        SHD_fn_vPrintf(szPD,
                       "\tfloat fValid0 = fViewportValidity(vPos0.xy, gaf_SunLightShadowCoef);\n"
                       "\tfloat fValid1 = fViewportValidity(vPos1.xy, gaf_SunLightShadowCoef);\n"
                       "\tfloat fValid2 = fViewportValidity(vPos2.xy, gaf_SunLightShadowCoef);\n"
                       "\tvPos1.xy += float2(0.5f, 0.0f);\n"
                       "\tvPos2.xy += float2(0.0f, 0.5f);\n"
                       "\tfloat3 vSource = fValid0 > 0.0f ? vPos0 : (fValid1 > 0.0f ? vPos1 : (fValid2 > 0.0f ? "
                       "vPos2 : vPos3));\n"
                       "\tfloat3 vDestination = fValid0 > 0.0f ? vPos1 : (fValid1 > 0.0f ? vPos2 : vPos3);\n"
                       "\tfloat fBlend = fValid0 != 0.0f ? fValid0 : (fValid1 != 0.0f ? fValid1 : (fValid2 != 0.0f "
                       "? fValid2 : 1.0f));\n"
                       "\treturn (float3)lerp(%s(vScreenPos, vDestination.xy, vDestination.z), %s(vScreenPos, "
                       "vSource.xy, vSource.z), fBlend);\n}\n",
                       szFilter, szFilter);
    }
    // Has to precede the call below, which reads vViewPosition in the pixel body.
    SHD_fn_vProvideViewPosition(pst, po);
    SHD_fn_vPrintf(szPB, "\tfloat3 %s = vComputeLightAmount(%s, %s);\n", kLightAmount, "vViewPosition", szScreen);
    SunColour(pst);
    // The w of the sun colour lifts the shadow: 0 leaves the lookup as it is and 1 makes every
    // pixel fully lit.
    SHD_fn_vPrintf(szPB, "%s = saturate(%s + gv_SunLightColor.w);", kLightAmount, kLightAmount);
    return true;
}

bool EmitGrass(SHD_cl_Node* po, SHD_st_GenContext* pst, bool bOneMap)
{
    // Grass always takes its shadow, with one tap, whatever the filter.
    const char* szScreen = ScreenPosition(pst, kSunVpos);
    // Grass obeys the same rule as the other one-map kinds: if the map is taken, the term fails.
    if (!TakeShadowMap(pst))
        return false;
    SunColour(pst);
    char* szPD = Stream(pst, SHD_eStream_PixelDecl);
    Once(pst, SHD_eStream_PixelDecl, "gaf_SunLightShadowCoef",
         "float4 gaf_SunLightShadowCoef : register(ki_VS_SunLightShadowCoef);\n");
    SHD_fn_vPrintf(szPD, "float4 gav_ShadowMatrices[ki_VS_ShadowMatrixCount*3] : register(ki_VS_ShadowMatrices);\n"
                         "float3 vComputeLightAmount(float4 vViewPos, float2 vScreenPos)\n{\n");
    // Grass starts at row 0, unlike the one-map sun term, which reads the fourth viewport.
    WriteViewportPosition(szPD, "vPos1", 0);
    // The coefficients are plain offsets here, xy for the first viewport and zw for the second,
    // and not the ramps of fViewportValidity.
    SHD_fn_vPrintf(szPD, "\tvPos1.xy += gaf_SunLightShadowCoef.xy;\n");
    if (bOneMap) {
        SHD_fn_vPrintf(szPD, "\treturn (float3)fComputeShadowPCF1(vScreenPos, vPos1.xy, vPos1.z);\n}\n");
    } else {
        WriteViewportPosition(szPD, "vPos2", 3);
        // The blend depends on depth and not on the viewport border. With a start of 20 and a
        // length of 10, a view y of 25 gives half of each; nearer than 20 only the first viewport
        // counts, beyond 30 only the second.
        SHD_fn_vPrintf(szPD,
                       "\tvPos2.xy += gaf_SunLightShadowCoef.zw;\n"
                       "\tfloat fBlend = saturate((vViewPos.y - gaf_ShadowParams.x) / gaf_ShadowParams.y);\n"
                       "\treturn (float3)lerp(fComputeShadowPCF1(vScreenPos, vPos2.xy, vPos2.z), "
                       "fComputeShadowPCF1(vScreenPos, vPos1.xy, vPos1.z), 1.0f - fBlend);\n}\n");
    }
    // The two lines after this read vViewPosition, once for the lookup and once for the fade.
    SHD_fn_vProvideViewPosition(pst, po);
    char* szPB = Stream(pst, SHD_eStream_PixelBody);
    SHD_fn_vPrintf(szPB, "\tfloat3 %s = vComputeLightAmount(%s, %s);\n", kLightAmount, "vViewPosition", szScreen);
    // The view position's y is the depth: the shadow fades with it.
    SHD_fn_vPrintf(szPB, "\t%s = saturate(%s + %s.y * gaf_ShadowParams.z);\n", kLightAmount, kLightAmount,
                   "vViewPosition");
    return true;
}

// Directional and spot lights: the shadow coordinates come from the light's
// projection in the vertex stage.
bool EmitLightShadow(SHD_st_GenContext* pst, bool bParallel)
{
    char* szPB = Stream(pst, SHD_eStream_PixelBody);
    // Without a filter neither the projection matrix nor interpolators are used, and the light
    // amount is a constant 1.
    if (FilterType(pst) == 0) {
        SunColour(pst);
        SHD_fn_vPrintf(szPB, "float3 %s = float3(1.0f, 1.0f, 1.0f);\n", kLightAmount);
        return true;
    }
    Once(pst, SHD_eStream_VertexDecl, "gm_ShadowMapProjMatrix",
         "float4 gm_ShadowMapProjMatrix[4] : register(c106);\n");
    const char* szScreen = ScreenPosition(pst, bParallel ? "\tin float2 _v2DPos   : VPOS,\n"
                                                         : "\tin float2 _v2DPos       : VPOS,\n");
    SHD_st_InterpSlots* pstCoords = &pst->m_astShared[SHD_eShared_ShadowCoords];
    // All four components are passed because a spot light needs w in the pixel stage, where the
    // division is done after interpolation. The record is shared, so the projection is computed
    // once per shader.
    PassOnce(pst, pstCoords, 4,
             "\tfloat4 vShadowInfos_Temp = float4(dot(vViewPosition, gm_ShadowMapProjMatrix[0]), "
             "dot(vViewPosition, gm_ShadowMapProjMatrix[1]), dot(vViewPosition, "
             "gm_ShadowMapProjMatrix[2]), dot(vViewPosition, gm_ShadowMapProjMatrix[3]));\n",
             "vShadowInfos_Temp");
    // Called before any text that defines vComputeLightAmount, so a refused term leaves no second
    // definition behind.
    if (!TakeShadowMap(pst))
        return false;
    const char* szFilter = FilterName(FilterType(pst));
    // The macro selects the branch inside the shader. A directional light uses the coordinates as
    // they are; a spot light divides by w, so (2, 1, 3, 4) becomes position (0.5, 0.25) and depth
    // 0.75.
    SHD_fn_vPrintf(Stream(pst, SHD_eStream_PixelDecl),
                   "#define PARALLEL_SHADOW %d\n"
                   "float3 vComputeLightAmount(float4 vInfos, float2 vScreenPos)\n{\n"
                   "#if PARALLEL_SHADOW > 0\n"
                   "\tfloat fDepth = vInfos.z;\n\tfloat2 vTexCoord = vInfos.xy;\n"
                   "#else\n"
                   "\tfloat fDepth = vInfos.z / vInfos.w;\n\tfloat2 vTexCoord = vInfos.xy / vInfos.w;\n"
                   "#endif\n"
                   "\treturn (float3)%s(vScreenPos, vTexCoord, fDepth);\n}\n",
                   bParallel ? 1 : 0, szFilter);
    // The interpolators are gathered into one variable before the call, and szScreen is the
    // expression that ScreenPosition returned.
    SHD_fn_vPrintf(szPB, "\tfloat4 _vShadowInfos = %s;\n\tfloat3 %s = vComputeLightAmount(_vShadowInfos, %s);\n",
                   SHD_fn_pszReadInterpolators(pstCoords), kLightAmount, szScreen);
    return true;
}

// The sun's map of two viewports side by side: the near one (source) on the
// left, the far one (destination) on the right. The vertex stage computes
// both positions; the blend between them comes from the vertex stage too
// when the node asks for it, else from the pixel's own source position.
bool Emit2VP(SHD_cl_ShadowTermNode* po, SHD_st_GenContext* pst, bool bTwoViewports)
{
    char* szPB = Stream(pst, SHD_eStream_PixelBody);
    const u32 ulFilter = FilterType(pst);
    // Returns before anything is declared, so an unfiltered term takes neither interpolators nor
    // the map.
    if (ulFilter == 0) {
        SHD_fn_vPrintf(szPB, "    float3 %s = float3(1.0f, 1.0f, 1.0f);\n", kLightAmount);
        return true;
    }
    // The two bytes change meaning with the form. With two viewports byte 0 asks for the blend in
    // the vertex stage and byte 1 for the fade; with one viewport byte 0 is the fade and there is
    // no blend.
    const bool bVertexBlend = bTwoViewports && po->m_aucViewportBytes[0];
    const bool bFade = bTwoViewports ? po->m_aucViewportBytes[1] : po->m_aucViewportBytes[0];
    // Source w carries the view depth for the fade, and 0 when no fade is wanted.
    const char* szSourceW = bFade ? "_vViewPos.y" : "0.0f";
    char* szVD = Stream(pst, SHD_eStream_VertexDecl);
    if (SHD_fn_bDeclareOnce(pst, SHD_eStream_VertexDecl, "ComputeShadowTexCoords")) {
        // Three matrix rows per viewport: six for two viewports, three for one.
        SHD_fn_vPrintf(szVD, "float4 gaf_SunLightShadowCoef : register(c90);\nfloat4 gav_ShadowMatrices[%u] : "
                             "register(c91);\n",
                       bTwoViewports ? 6 : 3);
        if (bTwoViewports) {
            SHD_fn_vPrintf(szVD,
                           "void ComputeShadowTexCoords(float4 _vViewPos, out float4 vSource, out float4 "
                           "vDestination)\n{\n"
                           "\tvSource = float4(dot(_vViewPos, gav_ShadowMatrices[0]), dot(_vViewPos, "
                           "gav_ShadowMatrices[1]), dot(_vViewPos, gav_ShadowMatrices[2]), %s);\n"
                           "\tvDestination = float4(dot(_vViewPos, gav_ShadowMatrices[3]), dot(_vViewPos, "
                           "gav_ShadowMatrices[4]), dot(_vViewPos, gav_ShadowMatrices[5]), 0.0f);\n",
                           szSourceW);
            // The blend is worked out from the source position while its y is still unscaled, and
            // travels in destination w, which is otherwise 0. The shift of x by 0.5 moves the
            // destination to the right half of the map.
            if (bVertexBlend)
                SHD_fn_vPrintf(szVD, "\tfloat4 r = saturate(vSource.xyxy * gaf_SunLightShadowCoef.xxyy + "
                                     "gaf_SunLightShadowCoef.zzww);\n"
                                     "\tvDestination.xyz += float3(0.5f, 0.0f, 0.0f);\n"
                                     "\tvDestination.w = r.x * r.y * r.z * r.w;\n");
            SHD_fn_vPrintf(szVD, "}\n");
        } else {
            SHD_fn_vPrintf(szVD,
                           "void ComputeShadowTexCoords(float4 _vViewPos, out float4 vSource)\n{\n"
                           "\tvSource = float4(dot(_vViewPos, gav_ShadowMatrices[0]), dot(_vViewPos, "
                           "gav_ShadowMatrices[1]), dot(_vViewPos, gav_ShadowMatrices[2]), %s);\n}\n",
                           szSourceW);
        }
    }
    char* szVB = Stream(pst, SHD_eStream_VertexBody);
    // These records belong to the node and not to the shared set, so every term passes its own
    // coordinates; vResetPass clears them.
    SHD_st_InterpSlots* pstSource = &po->m_astSlots[0];
    SHD_st_InterpSlots* pstDestination = &po->m_astSlots[1];
    if (bTwoViewports) {
        SHD_fn_vPrintf(szVB, "\tfloat4 vSrcSLShadowTexCoord;\n\tfloat4 vDstSLShadowTexCoord;\n"
                             "\tComputeShadowTexCoords(vViewPosition, vSrcSLShadowTexCoord, vDstSLShadowTexCoord);\n");
        // Doubling y waits until the blend has been computed inside ComputeShadowTexCoords.
        // Without a vertex blend it is left to the pixel stage, which still needs the unscaled y
        // for its own blend.
        if (bVertexBlend)
            SHD_fn_vPrintf(szVB, "\tvSrcSLShadowTexCoord.y *= 2.0f;\n\tvDstSLShadowTexCoord.y *= 2.0f;\n");
    } else {
        // With one viewport there is no blend to protect, so y is doubled at once.
        SHD_fn_vPrintf(szVB, "\tfloat4 vSrcSLShadowTexCoord;\n"
                             "\tComputeShadowTexCoords(vViewPosition, vSrcSLShadowTexCoord);\n"
                             "\tvSrcSLShadowTexCoord.y *= 2.0f;\n");
    }
    // The fourth interpolator is spent only when the fade needs the depth. The count must agree
    // with the expression written next and with the way the pixel stage reads it back.
    SHD_fn_vTakeInterpolators(pst, pstSource, bFade ? 4 : 3);
    SHD_fn_vWriteInterpolators(pstSource, szVB, bFade ? "vSrcSLShadowTexCoord" : "vSrcSLShadowTexCoord.xyz");
    if (bTwoViewports) {
        // Likewise, destination w is passed only when it holds the blend.
        SHD_fn_vTakeInterpolators(pst, pstDestination, bVertexBlend ? 4 : 3);
        SHD_fn_vWriteInterpolators(pstDestination, szVB,
                                   bVertexBlend ? "vDstSLShadowTexCoord" : "vDstSLShadowTexCoord.xyz");
    }
    // A second two-viewport term shares the map rather than failing.
    if (!pst->m_aucSamplerDeclared[kShadowStage]) {
        // Setting the flag also means that a one-map term emitted later in the pass is refused by
        // TakeShadowMap.
        pst->m_aucSamplerDeclared[kShadowStage] = 1;
        SHD_fn_vPrintf(Stream(pst, SHD_eStream_PixelDecl), "%s", kSampler);
    }
    // Called outside the test above because it guards itself. It must follow the sampler line,
    // which its filters refer to.
    ShadowLibrary(pst);
    const bool bGrass = GrassPass(pst);
    static const char* const kNear[] = {"", "fComputeShadowPCF1", "fComputeShadowPCF4", "fComputeShadowPCF9"};
    // The far viewport gets the next larger filter: one tap near goes with four taps far, four
    // with nine, and nine stays nine.
    static const char* const kFar[] = {"", "fComputeShadowPCF4", "fComputeShadowPCF9", "fComputeShadowPCF9"};
    // Values above 3 use the largest filter. Index 0 is not reached, since a filter of 0 has
    // already returned.
    const u32 ulIndex = ulFilter > 3 ? 3 : ulFilter;
    const char* szNear = bGrass ? "fComputeShadowPCF1" : kNear[ulIndex];
    const char* szFar = bGrass ? "fComputeShadowPCF1" : kFar[ulIndex];
    // The constant and the function share one guard under the function's name, so a second term
    // repeats neither. Only the pixel-stage blend needs them.
    if (bTwoViewports && !bVertexBlend)
        Once(pst, SHD_eStream_PixelDecl, "ComputeTexCoordBlendFactor",
             "float4 gaf_SunLightShadowCoef : register(ki_VS_SunLightShadowCoef);\n"
             "float ComputeTexCoordBlendFactor(float2 vPos)\n{\n"
             "\tfloat4 r = saturate(vPos.xyxy * gaf_SunLightShadowCoef.xxyy + gaf_SunLightShadowCoef.zzww);\n"
             "\treturn r.x * r.y * r.z * r.w;\n}\n");
    // A position passed in three components has its fourth 0.
    SHD_fn_vPrintf(szPB, bFade ? "\tfloat4 vSrcSLShadow = %s;\n" : "\tfloat4 vSrcSLShadow = float4(%s, 0.0f);\n",
                   SHD_fn_pszReadInterpolators(pstSource));
    if (bTwoViewports) {
        SHD_fn_vPrintf(szPB,
                       bVertexBlend ? "\tfloat4 vDstSLShadow = %s;\n" : "\tfloat4 vDstSLShadow = float4(%s, 0.0f);\n",
                       SHD_fn_pszReadInterpolators(pstDestination));
        if (bVertexBlend) {
            SHD_fn_vPrintf(szPB, "\tfloat fTexCoordBlend = vDstSLShadow.w;\n");
        } else {
            // The order matters: the blend reads the source position as the matrices gave it, and
            // only then is y doubled and the destination moved to the right half. The vertex
            // variant has done the same steps before interpolation.
            SHD_fn_vPrintf(szPB, "\tfloat fTexCoordBlend = ComputeTexCoordBlendFactor(vSrcSLShadow.xy);\n"
                                 "\tvSrcSLShadow.xyz *= float3(1.0f, 2.0f, 1.0f);\n"
                                 "\tvDstSLShadow.xyz *= float3(1.0f, 2.0f, 1.0f);\n"
                                 "\tvDstSLShadow.xyz += float3(0.5f, 0.0f, 0.0f);\n");
        }
        // The far lookup comes first in the lerp, so a blend of 1 shows the near viewport alone
        // and 0.25 shows a quarter of it. Both lookups are always made.
        SHD_fn_vPrintf(szPB,
                       "\tfloat3 %s = (float3)lerp(%s(float2(0.0f, 0.0f), vDstSLShadow.xy, vDstSLShadow.z), "
                       "%s(float2(0.0f, 0.0f), vSrcSLShadow.xy, vSrcSLShadow.z), fTexCoordBlend);\n",
                       kLightAmount, szFar, szNear);
    } else {
        SHD_fn_vPrintf(szPB, "\tfloat3 %s = (float3)%s(float2(0.0f, 0.0f), vSrcSLShadow.xy, vSrcSLShadow.z);\n",
                       kLightAmount, bGrass ? "fComputeShadowPCF1" : FilterName(ulFilter));
    }
    if (bFade) {
        // The fade adds light with depth: with a start of 50 and a factor of 0.1, a depth of 55
        // adds 0.5 and 60 or more gives full light. gaf_ShadowParams2 comes from the shadow
        // library, and w holds the depth only because four components were passed.
        SHD_fn_vPrintf(szPB,
                       "\tfloat fShadowFade = saturate((vSrcSLShadow.w - gaf_ShadowParams2.z) * gaf_ShadowParams2.w);\n"
                       "\t%s = saturate(%s + fShadowFade);\n",
                       kLightAmount, kLightAmount);
    } else {
        // Without the fade, the w of the sun colour lifts the shadow, as in the other sun terms.
        SunColour(pst);
        SHD_fn_vPrintf(szPB, "\t%s = saturate(%s + gv_SunLightColor.w);\n", kLightAmount, kLightAmount);
    }
    return true;
}

// ---- light curves

bool WriteCurve(SHD_cl_LightCurveNode* po, SHD_st_GenContext* pst)
{
    const u32 ulType = po->m_ulType;
    // The base kind writes no function at all and still counts as a success.
    if (ulType == kCurveBase)
        return true;
    char* szPD = Stream(pst, SHD_eStream_PixelDecl);
    // The first curve node with the diffuse flag defines the function for the pass; later ones are
    // skipped, whatever their kind. The specular function has a separate flag, so two nodes can
    // supply one each.
    if ((po->m_ulCurveFlags & SHD_C_ulCurveDiffuse) && !pst->m_aucCurveDeclared[0]) {
        pst->m_aucCurveDeclared[0] = 1;
        // Registers the name in the declaration list. The result is not needed, because
        // m_aucCurveDeclared has already decided that the text is written.
        SHD_fn_bDeclareOnce(pst, SHD_eStream_PixelDecl, "CustomDotProductCurve");
        SHD_fn_vPrintf(szPD, "\tfloat4 CustomDotProductCurve(float _originalDot)\n{\n");
        switch (ulType) {
        case kCurveRamp:
            // A hard step: a cosine of 0.8 itself still gives 0, anything above it gives 1.
            SHD_fn_vPrintf(szPD, "\treturn _originalDot > 0.8f ? float4(1.0f, 1.0f, 1.0f, 1.0f) : float4(0.0f, "
                                 "0.0f, 0.0f, 0.0f);\n}\n");
            break;
        case kCurveBack:
            // Light from behind is made positive and scaled: a cosine of -0.5 with a coefficient
            // of 0.4 gives 0.2. The fourth component keeps the signed cosine, so a reader can
            // still tell front from back.
            SHD_fn_vPrintf(szPD, "\tfloat3 v = float3(_originalDot, _originalDot, _originalDot);\n"
                                 "\tif (_originalDot < 0.0f)\n\t\tv = fBackLightingCoefficient * v * -1.0f;\n"
                                 "\treturn float4(v.x, v.y, v.z, _originalDot);\n}\n");
            break;
        case kCurveOverLap: {
            const f32 r = SHD_fn_fNodeParam(po, 0), g = SHD_fn_fNodeParam(po, 1), b = SHD_fn_fNodeParam(po, 2),
                      a = SHD_fn_fNodeParam(po, 3);
            // Lets the light reach past the edge, separately for each component. With a parameter
            // of 0.5, a cosine of -0.5 gives 0, 0 gives about 0.33 and 1 gives 1. A parameter of 0
            // leaves positive cosines unchanged; -1 would make the divisor 0 and must not be used.
            SHD_fn_vPrintf(szPD,
                           "\treturn saturate(float4((_originalDot + %f) / (%f + 1.0f), (_originalDot + %f) / (%f + "
                           "1.0f), (_originalDot + %f) / (%f + 1.0f), (_originalDot + %f) / (%f + 1.0f)));\n}\n",
                           r, r, g, g, b, b, a, a);
            break;
        }
        default:
            SHD_fn_vPrintf(szPD, "\treturn float4(_originalDot, _originalDot, _originalDot, _originalDot);\n}\n");
            break;
        }
    }
    // The specular function returns one number where the diffuse one returns four.
    if (!pst->m_aucCurveDeclared[1] && (po->m_ulCurveFlags & SHD_C_ulCurveSpecular)) {
        pst->m_aucCurveDeclared[1] = 1;
        SHD_fn_bDeclareOnce(pst, SHD_eStream_PixelDecl, "CustomDotProductCurveSpec");
        SHD_fn_vPrintf(szPD, "\tfloat CustomDotProductCurveSpec(float _originalDot)\n{\n");
        switch (ulType) {
        case kCurveRamp:
            SHD_fn_vPrintf(szPD, "\treturn _originalDot > 0.8f ? 1.0f : 0.0f;\n}\n");
            break;
        case kCurveBack:
            // Takes only the y of the coefficient, since the result is a scalar. A cosine of -0.5
            // with a y of 0.4 gives 0.2.
            SHD_fn_vPrintf(szPD, "\tif (_originalDot < 0.0f)\n\t\treturn fBackLightingCoefficient.y * "
                                 "(-_originalDot);\n\treturn _originalDot;\n}\n");
            break;
        // The overlap kind ends up here too, so its parameters shape the diffuse curve only.
        default:
            SHD_fn_vPrintf(szPD, "\treturn _originalDot;\n}\n");
            break;
        }
    }
    return true;
}

}  // namespace

void SHD_cl_ShadowTermNode::vResetPass()
{
    // Interpolators are handed out anew for each pass, so records kept from the last one would
    // point at slots this pass has not taken.
    m_astSlots[0] = m_astSlots[1] = SHD_st_InterpSlots{};
    SHD_cl_TableNode::vResetPass();
}

bool SHD_cl_ShadowTermNode::bEmit(SHD_st_GenContext* pst)
{
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, this);
    // The factory's naming overwrote the fixed name the lighting reads.
    std::strcpy(m_aszOutputNames[0], kLightAmount);
    // Each one-map and several-viewport pair shares a writer, with the flag choosing between them.
    // A false result means either an unknown type or a shadow map that another term already holds.
    switch (m_ulType) {
    case kSunLight:
        return EmitSun(this, pst, false);
    case kSunLightOneSM:
        return EmitSun(this, pst, true);
    case kSunLight2VP:
        return Emit2VP(this, pst, true);
    case kSunLightOneSM2VP:
        return Emit2VP(this, pst, false);
    case kGrassSunLight:
        return EmitGrass(this, pst, false);
    case kGrassSunLightOneSM:
        return EmitGrass(this, pst, true);
    case kParallel:
        return EmitLightShadow(pst, true);
    case kLocal:
        return EmitLightShadow(pst, false);
    default:
        return false;
    }
}

bool SHD_cl_LightCurveNode::bEmit(SHD_st_GenContext* pst)
{
    return WriteCurve(this, pst);
}
