// The engine's lighting model as the helper nodes around a graph write it:
// the final colour with alpha test, fog and colour encoding; point, spot and
// sun lights; ambient and self-illumination; the shadow-map depth; the depth
// offset and the pixel condition.
#include "engine/graphicdxkit/shaders/shd_gen_internal.h"

#include <cstring>
#include <initializer_list>

namespace {

// These numbers are matched against m_ulType in the bEmit methods at the end of the file: seven of
// them pick a branch in SHD_cl_LightingNode, and kTypeParallelShadowMap picks the depth formula in
// SHD_cl_ShadowMapNode. A lighting type without a case there makes bEmit return false, so a new
// type needs both a constant and a case.
constexpr u32 kTypeDiffuse = 16;
constexpr u32 kTypeSpecular = 17;
constexpr u32 kTypeDiffuseSun = 18;
constexpr u32 kTypeDiffuseSunNoShadow = 19;
constexpr u32 kTypeSpecularSun = 20;
constexpr u32 kTypeAmbient = 21;
constexpr u32 kTypeParallelShadowMap = 30;
constexpr u32 kTypeDiffuseAndSpecular = 99;

// The specular sum has one fixed name across the whole pixel body. Nodes that produce or read it
// take this name for their output instead of their own, which is how the separate specular node,
// the combined node and the specular result node all meet in one shader variable.
const char kSpecularName[] = "v4SpecularResult";

// ---- the helper functions, each written once per declaration stream

const char kAttenuation[] =
    "float fComputeThetaPhiAttenuation(float3 vLightToPoint, float3 vSpotDirection, float4 vCoef)\n{\n"
    "\treturn saturate(dot(vLightToPoint, vSpotDirection) * vCoef.x + vCoef.y);\n}\n"
    "float fComputeNearFarAttenuation(float fDist2, float4 vCoef)\n{\n"
    "\treturn saturate(fDist2 * vCoef.z + vCoef.w);\n}\n"
    "float fComputeNearSpecFarAttenuation(float fDist2, float a, float b)\n{\n"
    "\treturn saturate(fDist2 * a + b);\n}\n"
    "void ComputeSpecularLitFactors(out float fEffect, inout float fNDotL, inout float fNDotH, float fShininess)\n{\n"
    "\tif (fNDotL < 0.0f)\n\t{\n\t\tfNDotL = 0.0f;\n\t\tfNDotH = 0.0f;\n\t\tfEffect = 0.0f;\n\t}\n"
    "\telse\n\t\tfEffect = pow(saturate(fNDotH), fShininess);\n}\n";

// The vertex stage binds its lights to literal registers that follow each other without a gap:
// fifteen entries from c10 end at c24, so the next array starts at c25, and the eight spot colours
// from c79 end at c86. Changing an array size means moving each array after it, and whatever fills
// these constants.
const char kFixedArrays[] =
    "int4     g_mNbPointLights              : register(i0);\n"
    "int4     g_mNbSpotLights               : register(i4);\n"
    "float4   gav_PointLightPositions[15]   : register(c10);\n"
    "float4   gav_PointLightParams[15]      : register(c25);\n"
    "float4   gav_PointLightColors[15]      : register(c40);\n"
    "float4   gav_SpotLightPositions[8]     : register(c55);\n"
    "float4   gav_SpotLightDirections[8]    : register(c63);\n"
    "float4   gav_SpotLightParams[8]        : register(c71);\n"
    "float4   gav_SpotLightColors[8]        : register(c79);\n";

// The pixel stage has arrays of the same names, but sized and placed by ki_VS_ symbols rather than
// literals. Names are tracked per stream, so this block and kFixedArrays can both be declared in
// one shader, one in each stage.
const char kPointArrays[] =
    "float4 gav_PointLightPositions[ki_VS_MaxPointLightsCount] : register(ki_VS_PointLightPositions);\n"
    "float4 gav_PointLightParams[ki_VS_MaxPointLightsCount] : register(ki_VS_PointLightParams);\n"
    "float4 gav_PointLightColors[ki_VS_MaxPointLightsCount] : register(ki_VS_PointLightColors);\n";

// The spare w components matter here: in the specular spot code gav_SpotLightPositions.w and
// gav_SpotLightDirections.w hold the slope and offset of the distance falloff, because all four
// components of gav_SpotLightParams are taken by the cone (x, y) and the diffuse falloff (z, w).
const char kSpotArrays[] =
    "float4 gav_SpotLightPositions[ki_VS_MaxSpotLightsCount] : register(ki_VS_SpotLightPositions);\n"
    "float4 gav_SpotLightDirections[ki_VS_MaxSpotLightsCount] : register(ki_VS_SpotLightDirections);\n"
    "float4 gav_SpotLightParams[ki_VS_MaxSpotLightsCount] : register(ki_VS_SpotLightParams);\n"
    "float4 gav_SpotLightColors[ki_VS_MaxSpotLightsCount] : register(ki_VS_SpotLightColors);\n";

// Runs per vertex and loops to g_mNbPointLights.x, a count read at run time, unlike the pixel
// functions whose counts are compiled in. The falloff is linear in squared distance: with z =
// -0.01 and w = 1, a light 5 units away gives 25 * -0.01 + 1 = 0.75, and at 10 units or more it
// gives 0.
const char kMergeLights[] =
    "void MergeLightsForDiffuse(float4 vViewPos, float3 vNormal, out float3 vColor)\n{\n"
    "\tvColor = float3(0.0f, 0.0f, 0.0f);\n"
    "\tfor (int i = 0; i < g_mNbPointLights.x; i++)\n\t{\n"
    "\t\tfloat3 vToLight = gav_PointLightPositions[i].xyz - vViewPos.xyz;\n"
    "\t\tfloat fDist2 = dot(vToLight, vToLight);\n"
    "\t\tvColor += gav_PointLightColors[i].rgb * fComputeNearFarAttenuation(fDist2, gav_PointLightParams[i]) * "
    "saturate(dot(normalize(vToLight), vNormal));\n\t}\n}\n";

// Adds a cone term to the scheme of the point lights. The cosine between the spot axis and the
// direction from light to vertex, hence -vL, is scaled and offset: with x = 4 and y = -3 a vertex
// on the axis gets 1, one at cosine 0.875 gets 0.5 and one at 0.75 or below gets 0.
const char kSpotApprox[] =
    "void CalculateDiffuseSpotLightingApprox(float4 vViewPos, float3 vNormal, out float3 vColor)\n{\n"
    "\tvColor = float3(0.0f, 0.0f, 0.0f);\n"
    "\tfor (int i = 0; i < g_mNbSpotLights.x; i++)\n\t{\n"
    "\t\tfloat3 vToLight = gav_SpotLightPositions[i].xyz - vViewPos.xyz;\n"
    "\t\tfloat fDist2 = dot(vToLight, vToLight);\n"
    "\t\tfloat3 vL = normalize(vToLight);\n"
    "\t\tvColor += gav_SpotLightColors[i].rgb * fComputeNearFarAttenuation(fDist2, gav_SpotLightParams[i]) * "
    "fComputeThetaPhiAttenuation(-vL, gav_SpotLightDirections[i].xyz, gav_SpotLightParams[i]) * "
    "saturate(dot(vL, vNormal));\n\t}\n}\n";

// One colour for all directions, in spite of its name. CalculateDiffuseLighting and
// CalculateDiffuseLightingParticles both read it, so it has to stand before them in the pixel
// declarations.
const char kAmbientCube[] = "float4\tgv_AmbientCube : register(ki_VS_FloatAmbient);\n";

// Ambient occlusion dims the ambient and self-illumination terms but not the vertex light. With a
// light sum of 0.5, diffuse 0.8, occlusion 0.5, ambient times cube 0.2 and no self-illumination,
// the result is 0.4 + 0.1 = 0.5. Alpha is a constant 1, which gives the accumulated diffuse result
// its alpha when the per-pixel terms have left it at 0.
const char kDiffuseLighting[] =
    "float4 CalculateDiffuseLighting(float3 vDiffuseColor, float4 vAmbient, float4 vDiffuse, float4 vSelfIllum, "
    "float3 vVertexLight, float fAO)\n{\n"
    "\treturn float4(((vVertexLight + vDiffuseColor) * vDiffuse.xyz) + fAO * (vAmbient.xyz * gv_AmbientCube.xyz + "
    "vSelfIllum.xyz), 1.0f);\n}\n";

// The loop bound is the NUMBER_OF_LIGHTS define, so PointCount, PointArrays and the attenuation
// helpers must all have been written before this text. Only rgb is accumulated, so alpha stays 0.
// The raw dot product goes into CustomDotProductCurve before the clamp, which lets the curve give
// light to surfaces turned away from the lamp.
const char kPixelLight[] =
    "float4 CalculateDiffuseLightingPixelLight(float4 vViewPos, float3 vNormal, float4 vAmbient, float4 vDiffuse, "
    "float4 vSelfIllum)\n{\n"
    "\tfloat4 vResult = float4(0.0f, 0.0f, 0.0f, 0.0f);\n"
    "\tfor (int i = 0; i < NUMBER_OF_LIGHTS; i++)\n\t{\n"
    "\t\tfloat3 vToLight = gav_PointLightPositions[i].xyz - vViewPos.xyz;\n"
    "\t\tfloat fDist2 = dot(vToLight, vToLight);\n"
    "\t\tvResult.rgb += gav_PointLightColors[i].rgb * saturate(CustomDotProductCurve(dot(normalize(vToLight), "
    "vNormal)).rgb) * fComputeNearFarAttenuation(fDist2, gav_PointLightParams[i]);\n\t}\n"
    "\treturn vResult * vDiffuse;\n}\n";

// Has the same parameter list as the point version and depends on SpotDeclarations for its count,
// arrays and helpers. Here too only rgb is summed and alpha stays 0, so the caller can add the
// result to the point term without disturbing alpha.
const char kSpotLight[] =
    "float4 CalculateDiffuseLightingSpotLight(float4 vViewPos, float3 vNormal, float4 vAmbient, float4 vDiffuse, "
    "float4 vSelfIllum)\n{\n"
    "\tfloat4 vResult = float4(0.0f, 0.0f, 0.0f, 0.0f);\n"
    "\tfor (int i = 0; i < NUMBER_OF_SPOT_LIGHTS; i++)\n\t{\n"
    "\t\tfloat3 vToLight = gav_SpotLightPositions[i].xyz - vViewPos.xyz;\n"
    "\t\tfloat fDist2 = dot(vToLight, vToLight);\n"
    "\t\tfloat3 vL = normalize(vToLight);\n"
    "\t\tvResult.rgb += gav_SpotLightColors[i].rgb * saturate(CustomDotProductCurve(dot(vL, vNormal)).rgb) * "
    "fComputeNearFarAttenuation(fDist2, gav_SpotLightParams[i]) * fComputeThetaPhiAttenuation(-vL, "
    "gav_SpotLightDirections[i].xyz, gav_SpotLightParams[i]);\n\t}\n"
    "\treturn vResult * vDiffuse;\n}\n";

// Handles a single light whose vector and colour the vertex stage has already worked out. The
// colour is widened with alpha 0, so the light never changes a particle's opacity: alpha comes out
// as ambient alpha times cube alpha plus self-illumination alpha. No ambient occlusion is applied.
const char kParticles[] =
    "float4 CalculateDiffuseLightingParticles(float3 vNormal, float4 vAmbient, float4 vDiffuse, float4 vSelfIllum, "
    "float3 vLightVector, float3 vLightColor)\n{\n"
    "\treturn saturate(CustomDotProductCurve(dot(vNormal, normalize(vLightVector)))) * float4(vLightColor, 0.0f) * "
    "vDiffuse + vAmbient * gv_AmbientCube + vSelfIllum;\n}\n";

// The camera is the origin of view space, so the negated position points to it. The step yields 1
// when the normal faces the light and 0 otherwise: for a dot product of -0.2 it is step(0.2, 0) =
// 0, which stops highlights on the far side. Specular falloff uses params x and y, where diffuse
// uses z and w, and the colour's w scales the highlight's strength.
const char kSpecularUPL[] =
    "float4 CalculateSpecularLightingUPL(float4 vViewPos, float3 vNormal, float4 vSpecular, float fExponent)\n{\n"
    "\tfloat4 vResult = float4(0.0f, 0.0f, 0.0f, 0.0f);\n"
    "\tfloat3 vToCamera = normalize(-vViewPos.xyz);\n"
    "\tfor (int i = 0; i < NUMBER_OF_LIGHTS; i++)\n\t{\n"
    "\t\tfloat3 vToLight = gav_PointLightPositions[i].xyz - vViewPos.xyz;\n"
    "\t\tfloat fDist2 = dot(vToLight, vToLight);\n"
    "\t\tfloat fAtt = saturate(fDist2 * gav_PointLightParams[i].x + gav_PointLightParams[i].y);\n"
    "\t\tfloat3 vL = normalize(vToLight);\n"
    "\t\tfloat fPass = step(-dot(vNormal, vL), 0.0f);\n"
    "\t\tfloat3 vH = normalize(vL + vToCamera);\n"
    "\t\tfloat fSpec = pow(CustomDotProductCurveSpec(saturate(dot(vH, vNormal))), fExponent);\n"
    "\t\tvResult += fPass * fSpec * fAtt * vSpecular * gav_PointLightColors[i] * gav_PointLightColors[i].w;\n\t}\n"
    "\treturn vResult;\n}\n";

// Facing is handled by ComputeSpecularLitFactors, which sets the effect to 0 for a negative
// normal-light product. That helper and the cone function arrive with the attenuation text, so
// SpotDeclarations must run before this is written. Unlike the point version, the light colour's w
// is not used as an extra strength factor.
const char kSpotSpecularUPL[] =
    "float4 CalculateSpotSpecularLightingUPL(float4 vViewPos, float3 vNormal, float4 vSpecular, float fExponent)\n{\n"
    "\tfloat4 vResult = float4(0.0f, 0.0f, 0.0f, 0.0f);\n"
    "\tfloat3 vToCamera = normalize(-vViewPos.xyz);\n"
    "\tfor (int i = 0; i < NUMBER_OF_SPOT_LIGHTS; i++)\n\t{\n"
    "\t\tfloat3 vToLight = gav_SpotLightPositions[i].xyz - vViewPos.xyz;\n"
    "\t\tfloat fDist2 = dot(vToLight, vToLight);\n"
    "\t\tfloat fAtt = fComputeNearSpecFarAttenuation(fDist2, gav_SpotLightPositions[i].w, "
    "gav_SpotLightDirections[i].w);\n"
    "\t\tfloat3 vL = normalize(vToLight);\n"
    "\t\tfloat fTheta = fComputeThetaPhiAttenuation(-vL, gav_SpotLightDirections[i].xyz, gav_SpotLightParams[i]);\n"
    "\t\tfloat fNDotL = dot(vNormal, vL);\n"
    "\t\tfloat fNDotH = CustomDotProductCurveSpec(saturate(dot(normalize(vL + vToCamera), vNormal)));\n"
    "\t\tfloat fEffect;\n"
    "\t\tComputeSpecularLitFactors(fEffect, fNDotL, fNDotH, fExponent);\n"
    "\t\tvResult += fEffect * fAtt * fTheta * vSpecular * gav_SpotLightColors[i];\n\t}\n"
    "\treturn vResult;\n}\n";

// Clamps only below zero, so a curve value above 1 goes through: 1.3 stays 1.3 here, while the
// shadowless variant cuts it to 1. Both variants share one function name and signature, so a
// caller's line reads the same whichever body was written.
const char kSunShadowed[] =
    "float4 CalculateDiffuseSunLighting(float3 vNormal, float3 vLightDir, float4 vColor, float4 vCoef, float fAO)\n{\n"
    "\tfloat fDot = max(CustomDotProductCurve(dot(vNormal, vLightDir)).x, 0.0f);\n"
    "\treturn fAO * fDot * vColor * vCoef;\n}\n";

const char kSunShadowless[] =
    "float4 CalculateDiffuseSunLighting(float3 vNormal, float3 vLightDir, float4 vColor, float4 vCoef, float fAO)\n{\n"
    "\tfloat fDot = saturate(CustomDotProductCurve(dot(vNormal, vLightDir)).x);\n"
    "\treturn fAO * fDot * vColor * vCoef;\n}\n";

// The tiny addition to the power keeps it above zero when the input is 0, because pow of 0 to the
// power 0 has no dependable result in HLSL. The point and spot specular functions leave that
// addition to their callers; this one makes it itself, so callers pass the plain power.
const char kSunSpecular[] =
    "float4 CalculateSpecularSunLighting(float3 vNormal, float3 vToCamera, float3 vLightDir, float4 vColor, "
    "float4 vCoef, float fPower, float fAO)\n{\n"
    "\tfloat3 vH = normalize(vLightDir + vToCamera);\n"
    "\treturn fAO * step(-dot(vNormal, vLightDir), 0.0f) * pow(CustomDotProductCurveSpec(saturate(dot(vNormal, "
    "vH))), fPower + 0.000001) * vColor * vCoef;\n}\n";

// Emitters keep the returned pointer in a local and go on using it after calling helpers that
// write to the same stream. That works only while the text stays at one address and SHD_fn_vPrintf
// appends to what is there.
char* Stream(SHD_st_GenContext* pst, SHD_eStream e)
{
    return SHD_fn_pszStream(pst, e);
}

// Writes a declaration or function the first time its name is asked for in
// that stream.
void Once(SHD_st_GenContext* pst, SHD_eStream e, const char* szName, const char* szText)
{
    // The text goes through "%s" so that a percent sign in shader code would not be read as a
    // format. A name can stand for a whole block: asking for "fComputeNearFarAttenuation" brings
    // all four attenuation and specular helpers, so code that needs any of them must ask under
    // that name or it would write them twice.
    if (SHD_fn_bDeclareOnce(pst, e, szName))
        SHD_fn_vPrintf(Stream(pst, e), "%s", szText);
}

// Tests and sets in one step: the first caller for a bit gets true, later ones false. Some helpers
// set the same bits directly, so where both occur the Take call has to come first, or it will
// report the work as already done.
bool TakeA(SHD_st_GenContext* pst, u32 ulBit)
{
    if (pst->m_ulGenFlagsA & ulBit)
        return false;
    pst->m_ulGenFlagsA |= ulBit;
    return true;
}

// The same test-and-set on the second flag word. The bit constants of the two words are not
// interchangeable, so pass only SHD_C_ulB_ bits here.
bool TakeB(SHD_st_GenContext* pst, u32 ulBit)
{
    if (pst->m_ulGenFlagsB & ulBit)
        return false;
    pst->m_ulGenFlagsB |= ulBit;
    return true;
}

// The flag is set on each call while the declaration is written once, so emitters can call this
// freely ahead of any text that mentions gv_AmbientCube.
void AmbientCube(SHD_st_GenContext* pst)
{
    pst->m_ulGenFlagsB |= SHD_C_ulB_AmbientCube;
    Once(pst, SHD_eStream_PixelDecl, "gv_AmbientCube", kAmbientCube);
}

// The count is baked into the shader as a number when the first node asks, and later calls leave
// that define alone. With three point lights the line reads "#define NUMBER_OF_LIGHTS 3", and the
// loops in the pixel functions are bounded by it.
void PointCount(SHD_st_GenContext* pst)
{
    pst->m_ulGenFlagsB |= SHD_C_ulB_PointCount;
    if (SHD_fn_bDeclareOnce(pst, SHD_eStream_PixelDecl, "NUMBER_OF_LIGHTS"))
        SHD_fn_vPrintf(Stream(pst, SHD_eStream_PixelDecl), "#define NUMBER_OF_LIGHTS %d\n", SHD_fn_ulPointLights(pst));
}

// The block is registered under its first array's name, which stands for positions, params and
// colours together. Functions that index these arrays have to be written after this call.
void PointArrays(SHD_st_GenContext* pst)
{
    pst->m_ulGenFlagsA |= SHD_C_ulA_PointLightArrays;
    Once(pst, SHD_eStream_PixelDecl, "gav_PointLightPositions", kPointArrays);
}

// The spot count, the symbolic spot arrays and the attenuation helpers.
void SpotDeclarations(SHD_st_GenContext* pst)
{
    // Callers run this even for zero spots, in which case the define is 0 and the arrays are
    // declared at their symbolic maximum size. The attenuation helpers come along too, and both
    // the diffuse emitters and the combined node rely on that.
    pst->m_ulGenFlagsB |= SHD_C_ulB_SpotCount;
    if (SHD_fn_bDeclareOnce(pst, SHD_eStream_PixelDecl, "NUMBER_OF_SPOT_LIGHTS"))
        SHD_fn_vPrintf(Stream(pst, SHD_eStream_PixelDecl), "#define NUMBER_OF_SPOT_LIGHTS %d\n",
                       SHD_fn_ulSpotLights(pst));
    Once(pst, SHD_eStream_PixelDecl, "gav_SpotLightPositions", kSpotArrays);
    Once(pst, SHD_eStream_PixelDecl, "fComputeNearFarAttenuation", kAttenuation);
}

// The fixed arrays and what the vertex stage lights with.
void VertexLightDeclarations(SHD_st_GenContext* pst)
{
    // Order matters in these lines: the two merge functions read the counts and arrays and call
    // the attenuation helpers, and HLSL needs those declared earlier in the text. The flag is set
    // without a test, so a TakeA on the same bit after this call returns false.
    pst->m_ulGenFlagsA |= SHD_C_ulA_FixedLightArrays;
    Once(pst, SHD_eStream_VertexDecl, "g_mNbPointLights", kFixedArrays);
    Once(pst, SHD_eStream_VertexDecl, "fComputeNearFarAttenuation", kAttenuation);
    Once(pst, SHD_eStream_VertexDecl, "MergeLightsForDiffuse", kMergeLights);
    Once(pst, SHD_eStream_VertexDecl, "CalculateDiffuseSpotLightingApprox", kSpotApprox);
}

// Gives null both when the node has no input table and when the index lies past its end. A
// non-null result means only that the slot exists; whether something is plugged into it is what
// Connected checks.
const SHD_st_NodeInput* In(const SHD_cl_Node* po, u32 i)
{
    return po->m_pstInputs && i < po->m_ulInputCount ? &po->m_pstInputs[i] : nullptr;
}

bool Connected(const SHD_cl_Node* po, u32 i)
{
    const SHD_st_NodeInput* pstInput = In(po, i);
    return pstInput && pstInput->m_poSource;
}

// strncpy writes no terminator when the source fills the space, so the last byte is set by hand
// and a longer name is cut short. The output index is not checked: callers must pass one the node
// really has.
void SetName(SHD_cl_Node* po, u32 ulOutput, const char* szName)
{
    std::strncpy(po->m_aszOutputNames[ulOutput], szName, SHD_C_ulOutputNameSize - 1);
    po->m_aszOutputNames[ulOutput][SHD_C_ulOutputNameSize - 1] = '\0';
}

// A mesh without vertex normals still has to hand the lighting functions a float3, so a constant
// direction stands in. Both results are shader expressions pasted into calls, not values computed
// here.
const char* ViewNormal(const SHD_st_GenContext* pst)
{
    return pst->m_bVertexNormal ? "vViewNormal.xyz" : "float3(0.0f, 0.0f, -1.0f)";
}

// The diffuse light the vertex stage merges, passed once as "vDiffuseLightColor".
void VertexMergedDiffuse(SHD_st_GenContext* pst)
{
    // The pixel-side name guards the vertex code as well. A second call returns before writing
    // anything, because the two _Temp variables would otherwise be declared twice in the vertex
    // body.
    if (!SHD_fn_bDeclareOnce(pst, SHD_eStream_PixelBody, "vDiffuseLightColor"))
        return;
    SHD_fn_vPrintf(Stream(pst, SHD_eStream_VertexBody),
                   "\tfloat3 vDiffuseLightColor_Temp;\n\tfloat3 vDiffuseSpotColor_Temp;\n"
                   "\tMergeLightsForDiffuse(vViewPosition, %s, vDiffuseLightColor_Temp);\n"
                   "\tCalculateDiffuseSpotLightingApprox(vViewPosition, %s, vDiffuseSpotColor_Temp);\n"
                   "\tvDiffuseLightColor_Temp += vDiffuseSpotColor_Temp;\n",
                   ViewNormal(pst), ViewNormal(pst));
    // Three components are passed through the shared slot for the diffuse light colour. The last
    // string is the pixel-side declaration, with the %s filled by the expression that reads the
    // interpolators back.
    SHD_fn_vPassToPixel(pst, &pst->m_astShared[SHD_eShared_DiffuseLightColour], 3, "vDiffuseLightColor_Temp",
                        "\tfloat3 vDiffuseLightColor = %s;\n");
}

// "name += CalculateDiffuseLighting(...)" with the vertex-merged term
// (none on terrain).
void AddMergedDiffuse(SHD_st_GenContext* pst, const SHD_cl_Node* po, const char* szName, const SHD_st_NodeInput* pstAmb,
                      const SHD_st_NodeInput* pstDiff, const SHD_st_NodeInput* pstSelf, f32 fSelfDefault)
{
    // Terrain skips the merged vertex light completely and spends no interpolators on it; the call
    // below then passes a zero vector. In both cases the variable named by szName must already be
    // declared, since the line written is a +=.
    const bool bTerrain = pst->m_ulGenFlagsA & SHD_C_ulA_Terrain;
    if (!bTerrain)
        VertexMergedDiffuse(pst);
    AmbientCube(pst);
    Once(pst, SHD_eStream_PixelDecl, "CalculateDiffuseLighting", kDiffuseLighting);
    (void)po;
    // The first lighting argument is the merged light and the sixth-place one is the separate
    // vertex light colour, used only under SHD_C_ulB_VertexLight. The function adds the two before
    // multiplying by the diffuse colour, so either may be zero without affecting the other.
    SHD_fn_vPrintf(Stream(pst, SHD_eStream_PixelBody), "   %s += CalculateDiffuseLighting(%s, %s, %s, %s, %s, %s); \n",
                   szName, bTerrain ? "float3(0,0,0)" : "vDiffuseLightColor",
                   SHD_fn_pszInputFloat4(pstAmb, 1, 1, 1, 1), SHD_fn_pszInputFloat4(pstDiff, 1, 1, 1, 1),
                   SHD_fn_pszInputFloat4(pstSelf, fSelfDefault, fSelfDefault, fSelfDefault, fSelfDefault),
                   (pst->m_ulGenFlagsB & SHD_C_ulB_VertexLight) ? "vVertexLightColor" : "float3(0,0,0)",
                   "fAmbientOcclusion");
}

// ---- the operations

bool EmitDiffuse(SHD_st_GenContext* pst, SHD_cl_Node* po)
{
    // Three routes end here: the no-light pass writes only the diffuse colour times occlusion,
    // particles use one light prepared per vertex, and the rest sum per-pixel points, per-pixel
    // spots and the vertex-merged light. The first two return early, and each route declares the
    // output variable exactly once.
    const char* szName = po->m_aszOutputNames[0];
    char* szPB = Stream(pst, SHD_eStream_PixelBody);
    if (pst->m_ulPassFlags & SHD_C_ulL_NoLight) {
        SHD_fn_vPrintf(szPB, "\tfloat4 %s = fAmbientOcclusion * float4(1.0f, 1.0f, 1.0f, 1.0f) * %s;\n", szName,
                       SHD_fn_pszInputFloat4(In(po, 2), 1, 1, 1, 1));
        return true;
    }
    // These are the lights shaded per pixel; they decide which pixel functions are written. The
    // vertex declarations below do not depend on them, as the vertex functions loop to their own
    // run-time counts.
    const u32 ulPoint = SHD_fn_ulPointLights(pst), ulSpot = SHD_fn_ulSpotLights(pst);
    PointCount(pst);
    SpotDeclarations(pst);
    if (ulPoint || ulSpot)
        Once(pst, SHD_eStream_PixelDecl, "fComputeNearFarAttenuation", kAttenuation);
    // This test has to precede VertexLightDeclarations, which sets the same bit. After that call
    // TakeA would return false and the ambient declaration would be skipped at this point.
    if (TakeA(pst, SHD_C_ulA_FixedLightArrays))
        AmbientCube(pst);
    VertexLightDeclarations(pst);
    if (ulSpot)
        Once(pst, SHD_eStream_PixelDecl, "CalculateDiffuseLightingSpotLight", kSpotLight);
    if (ulPoint) {
        // Declarations are in dependency order: count and attenuation came above, the arrays come
        // now, and the function using all three comes last.
        PointArrays(pst);
        Once(pst, SHD_eStream_PixelDecl, "CalculateDiffuseLightingPixelLight", kPixelLight);
    }
    if (pst->m_ulGenFlagsA & SHD_C_ulA_Particles) {
        AmbientCube(pst);
        Once(pst, SHD_eStream_PixelDecl, "CalculateDiffuseLightingParticles", kParticles);
        // Vertex and pixel code are both guarded by this one name, so a second diffuse node reuses
        // the vector and colour. Only point light 0 is used. Its colour fades with distance: with
        // params x = 10 and position w = 20, a particle 15 units away has attenuation 0.25 and
        // gets 0.75 of the colour, and from 30 units on it gets none.
        if (SHD_fn_bDeclareOnce(pst, SHD_eStream_PixelBody, "vDiffuseLightVector")) {
            SHD_st_InterpSlots* pstColour = &pst->m_astShared[SHD_eShared_DiffuseLightColour];
            SHD_st_InterpSlots* pstVector = &pst->m_astShared[SHD_eShared_DiffuseLightVector];
            SHD_fn_vTakeInterpolators(pst, pstColour, 3);
            SHD_fn_vTakeInterpolators(pst, pstVector, 3);
            char* szVB = Stream(pst, SHD_eStream_VertexBody);
            SHD_fn_vPrintf(szVB,
                           "\tfloat3 vPartToLight = gav_PointLightPositions[0].xyz - vViewPosition.xyz;\n"
                           "\tfloat fPartAtt = saturate((length(vPartToLight) - gav_PointLightParams[0].x) / "
                           "gav_PointLightPositions[0].w);\n"
                           "\tfloat3 vDiffuseLightColor_Temp = gav_PointLightColors[0].rgb * (1.0f - fPartAtt);\n");
            // Pushes the light to the negative y side of the particle whatever side it is really
            // on: y = 3 and y = -3 both become -3.2, and y = 0 becomes -0.2. It comes after the
            // attenuation line, so the falloff still uses the true distance, and before the
            // normalize that needs the changed vector.
            if (!(pst->m_ulGenFlagsB & SHD_C_ulB_ParticleStraight))
                SHD_fn_vPrintf(szVB, "\tvPartToLight.y = -abs(vPartToLight.y) - 0.20f;\n");
            SHD_fn_vPrintf(szVB, "\tfloat3 vDiffuseLightVector_Temp = normalize(vPartToLight);\n");
            SHD_fn_vWriteInterpolators(pstColour, szVB, "vDiffuseLightColor_Temp");
            SHD_fn_vWriteInterpolators(pstVector, szVB, "vDiffuseLightVector_Temp");
            SHD_fn_vPrintf(szPB, "\tfloat3 vDiffuseLightColor = %s;\n", SHD_fn_pszReadInterpolators(pstColour));
            SHD_fn_vPrintf(szPB, "\tfloat3 vDiffuseLightVector = %s;\n", SHD_fn_pszReadInterpolators(pstVector));
        }
        SHD_fn_vPrintf(szPB,
                       "\tfloat4 %s = CalculateDiffuseLightingParticles(%s, %s, %s, %s, vDiffuseLightVector, "
                       "vDiffuseLightColor);\n",
                       szName, SHD_fn_pszInputFloat3(In(po, 0), 0, 0, 1), SHD_fn_pszInputFloat4(In(po, 1), 1, 1, 1, 1),
                       SHD_fn_pszInputFloat4(In(po, 2), 1, 1, 1, 1), SHD_fn_pszInputFloat4(In(po, 3), 0, 0, 0, 0));
        return true;
    }
    // The pixel functions need the view position to find the light vectors. When no light is
    // shaded per pixel the request is skipped, as nothing this emitter writes would read it.
    if (ulPoint || ulSpot)
        SHD_fn_vProvideViewPosition(pst, po);
    // The variable starts at zero because either per-pixel term may be missing. The point term
    // assigns with = while the spot and merged terms use +=, so the point line must stay first;
    // placed later it would wipe out what the others had added.
    SHD_fn_vPrintf(szPB, "\tfloat4 %s = float4(0,0,0,0);\n", szName);
    if (ulPoint)
        SHD_fn_vPrintf(szPB, "\t%s = CalculateDiffuseLightingPixelLight(%s, %s, %s, %s, %s);\n", szName, "vViewPosition",
                       SHD_fn_pszInputFloat3(In(po, 0), 0, 0, 1), SHD_fn_pszInputFloat4(In(po, 1), 1, 1, 1, 1),
                       SHD_fn_pszInputFloat4(In(po, 2), 1, 1, 1, 1), SHD_fn_pszInputFloat4(In(po, 3), 0, 0, 0, 0));
    // Input 4 scales the spot term alone. The point and vertex-merged parts do not pass through
    // it.
    if (ulSpot)
        SHD_fn_vPrintf(szPB, "\t%s+= %s * CalculateDiffuseLightingSpotLight(%s, %s, %s, %s, %s);\n", szName,
                       SHD_fn_pszInputFloat(In(po, 4), 1), "vViewPosition", SHD_fn_pszInputFloat3(In(po, 0), 0, 0, 1),
                       SHD_fn_pszInputFloat4(In(po, 1), 1, 1, 1, 1), SHD_fn_pszInputFloat4(In(po, 2), 1, 1, 1, 1),
                       SHD_fn_pszInputFloat4(In(po, 3), 0, 0, 0, 0));
    AddMergedDiffuse(pst, po, szName, In(po, 1), In(po, 2), In(po, 3), 0);
    return true;
}

// The specular result, declared once whichever node names it.
void DeclareSpecular(SHD_st_GenContext* pst, SHD_cl_Node* po, u32 ulOutput, const char* szZero)
{
    // The output is renamed on each call, but the variable is written only once per pixel body, so
    // several nodes can share the sum. szZero is used as the format string and must hold exactly
    // one %s, for the name.
    SetName(po, ulOutput, kSpecularName);
    pst->m_ulGenFlagsA |= SHD_C_ulA_SpecularDeclared;
    if (SHD_fn_bDeclareOnce(pst, SHD_eStream_PixelBody, kSpecularName))
        SHD_fn_vPrintf(Stream(pst, SHD_eStream_PixelBody), szZero, kSpecularName);
}

bool EmitSpecular(SHD_st_GenContext* pst, SHD_cl_Node* po)
{
    // Declaring comes before the early returns on purpose. In a light mode other than 0, for
    // particles and in the no-light pass nothing is added, yet nodes that read the specular output
    // still find a variable, with the value zero.
    DeclareSpecular(pst, po, 0, "\tfloat4 %s = float4(0,0,0,0); \n");
    if (pst->m_ulLightMode != 0 || (pst->m_ulGenFlagsA & SHD_C_ulA_Particles) ||
        (pst->m_ulPassFlags & SHD_C_ulL_NoLight))
        return true;
    if (TakeA(pst, SHD_C_ulA_FixedLightArrays))
        Once(pst, SHD_eStream_VertexDecl, "g_mNbPointLights", kFixedArrays);
    // Lets the light loops be added to the shared sum only once. The combined node sets the same
    // bit when it makes the first claim on the light arrays, and a second run over the lights
    // would double the highlights.
    if (!TakeB(pst, SHD_C_ulB_SpecularLights))
        return true;
    const u32 ulPoint = SHD_fn_ulPointLights(pst), ulSpot = SHD_fn_ulSpotLights(pst);
    if (ulPoint || ulSpot)
        SHD_fn_vProvideViewPosition(pst, po);
    char* szPB = Stream(pst, SHD_eStream_PixelBody);
    // The point function computes its falloff inline and calls none of the attenuation helpers,
    // which is why it can be written before SpotDeclarations brings them in. The small addition to
    // the exponent keeps pow away from a zero power.
    if (ulPoint) {
        PointCount(pst);
        PointArrays(pst);
        Once(pst, SHD_eStream_PixelDecl, "CalculateSpecularLightingUPL", kSpecularUPL);
        SHD_fn_vPrintf(szPB, "\t%s += CalculateSpecularLightingUPL(%s, %s, %s, %s + 0.000001); \n", kSpecularName,
                       "vViewPosition", SHD_fn_pszInputFloat3(In(po, 0), 1, 0, 0),
                       SHD_fn_pszInputFloat4(In(po, 1), 1, 1, 1, 0), SHD_fn_pszInputFloat(In(po, 2), 9));
    }
    // The spot count and helpers must be in the declarations before the spot function below. Input
    // 3 scales only the spot highlights, as input 4 does for spots in the diffuse node.
    SpotDeclarations(pst);
    if (ulSpot) {
        Once(pst, SHD_eStream_PixelDecl, "CalculateSpotSpecularLightingUPL", kSpotSpecularUPL);
        SHD_fn_vPrintf(szPB, "\t%s += %s * CalculateSpotSpecularLightingUPL(%s, %s, %s, %s + 0.000001); \n",
                       kSpecularName, SHD_fn_pszInputFloat(In(po, 3), 1), "vViewPosition",
                       SHD_fn_pszInputFloat3(In(po, 0), 1, 0, 0), SHD_fn_pszInputFloat4(In(po, 1), 1, 1, 1, 0),
                       SHD_fn_pszInputFloat(In(po, 2), 9));
    }
    return true;
}

// Computes diffuse into output 0 and specular into the shared specular variable. Point lights are
// handled in one inline loop, so the light vector and distance are worked out once for both
// results; spots use an inline loop for specular and the shared function for diffuse.
bool EmitDiffuseAndSpecular(SHD_st_GenContext* pst, SHD_cl_Node* po)
{
    const char* szName = po->m_aszOutputNames[0];
    char* szPB = Stream(pst, SHD_eStream_PixelBody);
    SetName(po, 1, kSpecularName);
    pst->m_ulGenFlagsA |= SHD_C_ulA_SpecularDeclared;
    if (pst->m_ulPassFlags & SHD_C_ulL_NoLight) {
        SHD_fn_vPrintf(szPB, "\tfloat4 %s = fAmbientOcclusion * float4(1.0f, 1.0f, 1.0f, 1.0f) * %s;\n", szName,
                       SHD_fn_pszInputFloat4(In(po, 2), 1, 1, 1, 1));
        DeclareSpecular(pst, po, 1, "\tfloat4 %s = float4(0.0f, 0.0f, 0.0f, 0.0f);\n");
        return true;
    }
    // Runs only if no earlier node has claimed the light arrays. The specular bit set at its end
    // tells a later specular node that the highlights are already in the shared sum.
    if (TakeA(pst, SHD_C_ulA_FixedLightArrays)) {
        AmbientCube(pst);
        PointArrays(pst);
        Once(pst, SHD_eStream_PixelDecl, "fComputeNearFarAttenuation", kAttenuation);
        VertexLightDeclarations(pst);
        pst->m_ulGenFlagsB |= SHD_C_ulB_SpecularLights;
    }
    const u32 ulPoint = SHD_fn_ulPointLights(pst), ulSpot = SHD_fn_ulSpotLights(pst);
    const bool bLights = ulPoint || ulSpot;
    // Both results are declared before the brace opened below, so they are still visible after it
    // closes. The inputs copied inside the block, such as vNormalIn and fPhongExponent, end with
    // it.
    SHD_fn_vPrintf(szPB, "\tfloat4 %s = float4(0,0,0,0);\n", szName);
    DeclareSpecular(pst, po, 1, "\tfloat4 %s = float4(0,0,0,0);\n");
    if (bLights) {
        SHD_fn_vProvideViewPosition(pst, po);
        SHD_fn_vPrintf(szPB,
                       "\t{\n"
                       "\tfloat3 vNormalIn = %s;\n\tfloat4 AmbientCoeff = %s;\n\tfloat4 DiffuseCoeff = %s;\n"
                       "\tfloat4 SelfIllum = %s;\n\tfloat4 SpecularCoeff = %s;\n\tfloat fPhongExponent = %s;\n"
                       "\tfloat3 vSpecNormalIn = %s;\n\tfloat3 vPointToCamera = normalize(-vViewPosition).xyz;\n",
                       SHD_fn_pszInputFloat3(In(po, 0), 0, 0, 1), SHD_fn_pszInputFloat4(In(po, 1), 1, 1, 1, 1),
                       SHD_fn_pszInputFloat4(In(po, 2), 1, 1, 1, 1), SHD_fn_pszInputFloat4(In(po, 3), 0, 0, 0, 0),
                       SHD_fn_pszInputFloat4(In(po, 4), 1, 1, 1, 0), SHD_fn_pszInputFloat(In(po, 5), 9),
                       SHD_fn_pszInputFloat3(In(po, 6), 0, 0, 1));
    }
    if (ulPoint) {
        PointCount(pst);
        PointArrays(pst);
        Once(pst, SHD_eStream_PixelDecl, "fComputeNearFarAttenuation", kAttenuation);
        // ComputeSpecularLitFactors changes its arguments, setting the normal-light product to 0
        // when negative. It is given the copy fNDotLLit so that CustomDotProductCurve still sees
        // the signed value: for -0.3 the highlight is off but the diffuse curve receives -0.3, not
        // 0. Diffuse uses the main normal and the half-vector term uses vSpecNormalIn. The closing
        // assignments overwrite both sums, so this loop must stay ahead of the spot code.
        SHD_fn_vPrintf(szPB,
                       "\tfloat4 vDiffuseSum = float4(0.0f, 0.0f, 0.0f, 0.0f);\n"
                       "\tfloat4 vSpecularSum = float4(0.0f, 0.0f, 0.0f, 0.0f);\n"
                       "\tfor (int i = 0; i < NUMBER_OF_LIGHTS; i++)\n\t{\n"
                       "\t\tfloat3 vToLight = gav_PointLightPositions[i].xyz - vViewPosition.xyz;\n"
                       "\t\tfloat fDist2 = dot(vToLight, vToLight);\n"
                       "\t\tfloat fSpecAtt = saturate(fDist2 * gav_PointLightParams[i].x + gav_PointLightParams[i].y);\n"
                       "\t\tfloat fDiffAtt = saturate(fDist2 * gav_PointLightParams[i].z + gav_PointLightParams[i].w);\n"
                       "\t\tfloat3 vL = normalize(vToLight);\n"
                       "\t\tfloat fNDotL = dot(vNormalIn, vL);\n"
                       "\t\tfloat3 vH = normalize(vL + vPointToCamera);\n"
                       "\t\tfloat fNDotH = CustomDotProductCurveSpec(saturate(dot(vH, vSpecNormalIn)));\n"
                       "\t\tfloat fPhong;\n"
                       "\t\tfloat fNDotLLit = fNDotL;\n"
                       "\t\tComputeSpecularLitFactors(fPhong, fNDotLLit, fNDotH, fPhongExponent + 0.000001);\n"
                       "\t\tvDiffuseSum += gav_PointLightColors[i] * saturate(CustomDotProductCurve(fNDotL)) * "
                       "fDiffAtt * DiffuseCoeff;\n"
                       "\t\tvSpecularSum += gav_PointLightColors[i] * fPhong * fSpecAtt * SpecularCoeff * "
                       "gav_PointLightColors[i].w;\n\t}\n"
                       "\t%s = vDiffuseSum;\n\t%s = vSpecularSum;\n",
                       szName, kSpecularName);
    }
    SpotDeclarations(pst);
    if (ulSpot) {
        Once(pst, SHD_eStream_PixelDecl, "CalculateDiffuseLightingSpotLight", kSpotLight);
        // Only the highlight is summed in this loop. It relies on vPointToCamera, SpecularCoeff
        // and the other locals of the open block, which exist because bLights is true whenever
        // there is a spot.
        SHD_fn_vPrintf(szPB,
                       "\tfor (int j = 0; j < NUMBER_OF_SPOT_LIGHTS; j++)\n\t{\n"
                       "\t\tfloat3 vToSpot = gav_SpotLightPositions[j].xyz - vViewPosition.xyz;\n"
                       "\t\tfloat fSpotDist2 = dot(vToSpot, vToSpot);\n"
                       "\t\tfloat fSpotAtt = fComputeNearSpecFarAttenuation(fSpotDist2, gav_SpotLightPositions[j].w, "
                       "gav_SpotLightDirections[j].w);\n"
                       "\t\tfloat3 vSL = normalize(vToSpot);\n"
                       "\t\tfloat fSpotTheta = fComputeThetaPhiAttenuation(-vSL, gav_SpotLightDirections[j].xyz, "
                       "gav_SpotLightParams[j]);\n"
                       "\t\tfloat fSpotNDotL = dot(vSpecNormalIn, vSL);\n"
                       "\t\tfloat fSpotNDotH = CustomDotProductCurveSpec(saturate(dot(normalize(vSL + vPointToCamera), "
                       "vSpecNormalIn)));\n"
                       "\t\tfloat fSpotEffect;\n"
                       "\t\tComputeSpecularLitFactors(fSpotEffect, fSpotNDotL, fSpotNDotH, fPhongExponent + "
                       "0.000001f);\n"
                       "\t\t%s += fSpotEffect * fSpotAtt * fSpotTheta * SpecularCoeff * gav_SpotLightColors[j];\n\t}\n",
                       kSpecularName);
        SHD_fn_vPrintf(szPB, "\t%s += CalculateDiffuseLightingSpotLight(%s, %s, %s + 0.000001f, %s, %s);\n", szName,
                       "vViewPosition", SHD_fn_pszInputFloat3(In(po, 0), 0, 0, 1),
                       SHD_fn_pszInputFloat4(In(po, 1), 1, 1, 1, 1), SHD_fn_pszInputFloat4(In(po, 2), 1, 1, 1, 1),
                       SHD_fn_pszInputFloat4(In(po, 3), 0, 0, 0, 0));
    }
    // Called with or without per-pixel lights, so the vertex-merged, ambient and self-illumination
    // terms reach the result in both cases. It writes inside the block when one is open, hence its
    // place before the closing brace, which is written under the same condition as the opening
    // one.
    AddMergedDiffuse(pst, po, szName, In(po, 1), In(po, 2), In(po, 3), 0);
    if (bLights)
        SHD_fn_vPrintf(szPB, "}\n");
    return true;
}

void SunDeclarations(SHD_st_GenContext* pst)
{
    pst->m_ulGenFlagsB |= SHD_C_ulB_SunColour;
    Once(pst, SHD_eStream_PixelDecl, "gv_SunLightColor",
         "float4 gv_SunLightColor        : register(ki_VS_SunLightColor);\n");
    // This line bypasses the once-only check and appears again for each sun node. It is a comment
    // in the generated shader, so repeats do no more than lengthen the text.
    SHD_fn_vPrintf(Stream(pst, SHD_eStream_PixelDecl), "// DeclareSunDirection() called here\n");
    pst->m_ulGenFlagsB |= SHD_C_ulB_SunDirection;
    Once(pst, SHD_eStream_PixelDecl, "gv_SunLightDirection",
         "float4 gv_SunLightDirection    : register(ki_VS_SunLightDirection);\n");
}

bool EmitSun(SHD_st_GenContext* pst, SHD_cl_Node* po, bool bShadowed)
{
    SunDeclarations(pst);
    // Both bodies are registered under the same name, so the first sun diffuse node emitted
    // settles which clamp the pixel shader uses.
    Once(pst, SHD_eStream_PixelDecl, "CalculateDiffuseSunLighting", bShadowed ? kSunShadowed : kSunShadowless);
    char* szPB = Stream(pst, SHD_eStream_PixelBody);
    const SHD_st_NodeInput* pstNormal = In(po, 0);
    // Overwrites the variable of the node feeding the normal, which is why a connected source is
    // required; nodes emitted later that read that output get the new normal too. The step picks
    // the blended detail normal where the sun reaches the base normal strongly enough: with a
    // threshold of 0.3, a product of 0.5 takes the detail and 0.1 keeps vBaseNormal. The mask on
    // the output index keeps it within 0 to 3.
    if ((pst->m_ulGenFlagsB & SHD_C_ulB_TerrainNormalDetail) && pstNormal && pstNormal->m_poSource)
        SHD_fn_vPrintf(szPB,
                       "\tfloat fNDotL = saturate(dot(vBaseNormal.xyz, -gv_SunLightDirection.xyz));\n"
                       "\tfloat fStep = step(gav_NormalMapInfo.z, fNDotL);\n"
                       "\t%s = lerp(vBaseNormal, normalize((fDetailNormalRatio * vBaseNormal) + (fDetailNormalIndex * "
                       "(1.0f - fDetailNormalRatio) * vScreenDetailNormal)), fStep);\n",
                       pstNormal->m_poSource->m_aszOutputNames[pstNormal->m_ulSourceOutput & 3]);
    // The constant holds the direction in which sunlight travels, so it is negated to point
    // towards the sun, as the dot product needs. Occlusion is passed as 1.0 and leaves sun diffuse
    // undimmed.
    SHD_fn_vPrintf(szPB,
                   bShadowed ? "\tfloat4 %s = CalculateDiffuseSunLighting(%s, -gv_SunLightDirection.xyz, "
                               "gv_SunLightColor, %s, 1.0 /* fAmbientOcclusionDiffuseMultiplier */);\n"
                             : "\tfloat4 %s = CalculateDiffuseSunLighting(%s, -gv_SunLightDirection.xyz, "
                               "gv_SunLightColor, %s, 1.0);   \n",
                   po->m_aszOutputNames[0], SHD_fn_pszInputFloat3(pstNormal, 0, 0, 1),
                   SHD_fn_pszInputFloat4(In(po, 1), 1, 1, 1, 1));
    return true;
}

// The highlight goes into this node's own output variable, not into the shared v4SpecularResult,
// so the graph has to add it where it is wanted. The view position is requested before the line
// that uses it to find the direction to the camera.
bool EmitSpecularSun(SHD_st_GenContext* pst, SHD_cl_Node* po)
{
    SunDeclarations(pst);
    Once(pst, SHD_eStream_PixelDecl, "CalculateSpecularSunLighting", kSunSpecular);
    SHD_fn_vProvideViewPosition(pst, po);
    SHD_fn_vPrintf(Stream(pst, SHD_eStream_PixelBody),
                   "\tfloat4 %s = CalculateSpecularSunLighting(%s, normalize(-%s).xyz, -gv_SunLightDirection.xyz, "
                   "gv_SunLightColor, %s, %s, 1.0 /* fAmbientOcclusionDiffuseMultiplier */);\n",
                   po->m_aszOutputNames[0], SHD_fn_pszInputFloat3(In(po, 0), 0, 0, 1), "vViewPosition",
                   SHD_fn_pszInputFloat4(In(po, 1), 1, 1, 1, 0), SHD_fn_pszInputFloat(In(po, 2), 9));
    return true;
}

bool EmitAmbient(SHD_st_GenContext* pst, SHD_cl_Node* po)
{
    // Occlusion scales only the ambient product, and self-illumination is added at full strength.
    // That differs from CalculateDiffuseLighting, where occlusion dims both: with occlusion 0.5
    // and self-illumination 0.4, this node adds 0.4 and that function 0.2.
    AmbientCube(pst);
    SHD_fn_vPrintf(Stream(pst, SHD_eStream_PixelBody), "\tfloat4 %s = fAmbientOcclusion * gv_AmbientCube * %s + %s;\n",
                   po->m_aszOutputNames[0], SHD_fn_pszInputFloat4(In(po, 0), 1, 1, 1, 0),
                   SHD_fn_pszInputFloat4(In(po, 1), 0, 0, 0, 0));
    return true;
}

}  // namespace

// Writes the section header and hands over to the emitter for the node's type. A type without a
// case gives false after the header has already gone out, so a caller must treat false as a failed
// shader and not as an empty node.
bool SHD_cl_LightingNode::bEmit(SHD_st_GenContext* pst)
{
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, this);
    switch (m_ulType) {
    case kTypeDiffuse:
        return EmitDiffuse(pst, this);
    case kTypeSpecular:
        return EmitSpecular(pst, this);
    case kTypeDiffuseSun:
        return EmitSun(pst, this, true);
    case kTypeDiffuseSunNoShadow:
        return EmitSun(pst, this, false);
    case kTypeSpecularSun:
        return EmitSpecularSun(pst, this);
    case kTypeAmbient:
        return EmitAmbient(pst, this);
    case kTypeDiffuseAndSpecular:
        return EmitDiffuseAndSpecular(pst, this);
    default:
        return false;
    }
}

bool SHD_cl_SpecularResultNode::bEmit(SHD_st_GenContext* pst)
{
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, this);
    // It reads the specular of the lighting node emitted before it.
    SetName(this, 0, kSpecularName);
    // With no lighting node before it, this node declares the variable itself at zero, and the
    // graph reads no specular instead of an unknown name. A lighting node emitted later still adds
    // to the same variable, but reads already written have taken the earlier value.
    if (!(pst->m_ulGenFlagsA & SHD_C_ulA_SpecularDeclared))
        DeclareSpecular(pst, this, 0, "\tfloat4 %s = float4(0,0,0,0); \n");
    return true;
}

bool SHD_cl_ShadowMapNode::bEmit(SHD_st_GenContext* pst)
{
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, this);
    // The epsilon define travels with the constant it reads, under one name. Register c103 lies
    // clear of the vertex light arrays, which end at c86.
    Once(pst, SHD_eStream_VertexDecl, "gaf_ShadowParams",
         "\nfloat4   gaf_ShadowParams       : register(c103);\n#define kf_ShadowMapEpsilon         gaf_ShadowParams.x\n");
    // A parallel projection leaves w at 1, so z is already the depth, while the other case needs
    // the division: z = 50, w = 100 and epsilon 0.001 store 0.501. Assigning a scalar to a float4
    // copies it to all four components, so reading .z on the pixel side gives the depth itself.
    SHD_fn_vPrintf(Stream(pst, SHD_eStream_VertexBody), m_ulType == kTypeParallelShadowMap
                             ? "\n\n\tfloat4 vShadowInfos_Temp = vProjPosition.z + kf_ShadowMapEpsilon;\n"
                             : "\n\n\tfloat4 vShadowInfos_Temp = vProjPosition.z / vProjPosition.w + "
                               "kf_ShadowMapEpsilon;\n");
    SHD_fn_vPassToPixel(pst, &pst->m_astShared[SHD_eShared_ShadowInfo], 4, "vShadowInfos_Temp",
                        "float4 _vShadowInfos = %s;\n");
    char* szPB = Stream(pst, SHD_eStream_PixelBody);
    // The output node still reads the value after the return: it names the
    // depth, not the placeholder the naming left.
    SetName(this, 0, "_vShadowInfos.z");
    // The depth ends the pixel function: the scalar goes into every member of
    // the output, which the compiler takes only as an explicit cast.
    SHD_fn_vPrintf(szPB, "\treturn (PS_OUTPUT)_vShadowInfos.z;");
    return true;
}

// Measures in the vertex stage how much projected depth changes for one unit along view y, then
// lets the pixel stage scale that change by the node's input. With depth 0.900 at the vertex and
// 0.902 one unit on, the rate is 0.002, and an input of 3 writes 0.906. This is a linear estimate,
// so it is closest for small offsets.
bool SHD_cl_DepthOffsetNode::bEmit(SHD_st_GenContext* pst)
{
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, this);
    SHD_st_InterpSlots* pstRecord = &pst->m_astShared[SHD_eShared_ZOffsetProjPos];
    SHD_fn_vTakeInterpolators(pst, pstRecord, 4);
    char* szVB = Stream(pst, SHD_eStream_VertexBody);
    // The depth change travels in the x component of the projected position, whose own x the pixel
    // code does not need. z and w are sent undivided and divided per pixel, because their quotient
    // would not interpolate correctly with perspective.
    SHD_fn_vPrintf(szVB,
                   "\tfloat4 vZOffsetViewPos = vViewPosition + float4(0.0f, 1.0f, 0.0f, 0.0f);\n"
                   "\tfloat4 vZOffsetProjPos;\n"
                   "\tvZOffsetProjPos.x = dot(vZOffsetViewPos, g_mProjection[0]);\n"
                   "\tvZOffsetProjPos.y = dot(vZOffsetViewPos, g_mProjection[1]);\n"
                   "\tvZOffsetProjPos.z = dot(vZOffsetViewPos, g_mProjection[2]);\n"
                   "\tvZOffsetProjPos.w = dot(vZOffsetViewPos, g_mProjection[3]);\n"
                   "\tfloat4 ZOffsetParam2 = vProjPosition;\n"
                   "\tZOffsetParam2.x = (vZOffsetProjPos.z / vZOffsetProjPos.w) - (vProjPosition.z / vProjPosition.w);\n"
                   "\tfloat4 v4ProjPosition_Tmp = ZOffsetParam2;\n");
    SHD_fn_vWriteInterpolators(pstRecord, szVB, "v4ProjPosition_Tmp");
    // Adds the depth member to the pixel output structure only once. Output.NewZ, assigned below,
    // exists only because of this line.
    if (SHD_fn_bDeclareOnce(pst, SHD_eStream_PixelOut, "NewZ"))
        SHD_fn_vPrintf(Stream(pst, SHD_eStream_PixelOut), "\tfloat NewZ : DEPTH0;\n");
    SHD_fn_vPrintf(Stream(pst, SHD_eStream_PixelBody),
                   "\tfloat4 v4ProjPosition_Temp = %s;\n\tfloat ScreenZ = v4ProjPosition_Temp.z / "
                   "v4ProjPosition_Temp.w;\n\tOutput.NewZ = ScreenZ + %s*v4ProjPosition_Temp.x;\n",
                   SHD_fn_pszReadInterpolators(pstRecord), SHD_fn_pszInputFloat(In(this, 0), 0));
    return true;
}

bool SHD_cl_PixelConditionNode::bEmit(SHD_st_GenContext* pst)
{
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, this);
    // The brace opened here is left open on purpose, so that the code written after it runs only
    // when the condition exceeds 0.001. The output node closes it and adds the else branch when
    // its own input 0 is connected; the two must agree or the shader's braces will not match.
    SHD_fn_vPrintf(Stream(pst, SHD_eStream_PixelBody), "if (%s > 0.001f) \n{\n\n", SHD_fn_pszInputFloat(In(this, 0), 1));
    return true;
}

// Writes the end of the pixel body in a fixed order: alpha test and FinalColor, channel packing
// for the no-light pass, fog, the luminance limit, colour encoding, and last the closing of a
// pixel condition. Each step reads the FinalColor left by the one before.
bool SHD_cl_OutputNode::bEmit(SHD_st_GenContext* pst)
{
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, this);
    // The flag words are copied before the two extra trees below are emitted, so the choices in
    // this method rest on the state the graph had left on entry.
    const u32 a = pst->m_ulGenFlagsA, b = pst->m_ulGenFlagsB, l = pst->m_ulPassFlags;
    const bool bNoLight = l & SHD_C_ulL_NoLight;
    const SHD_st_NodeInput* pstRed = pst->m_apstMainInputs[1];
    const SHD_st_NodeInput* pstAlphaOut = pst->m_apstMainInputs[2];
    // In the no-light pass main inputs 1 and 2 fill red and alpha further down. Their trees are
    // emitted first so that the variables they produce are declared before the lines that read
    // them, and a failure in either one ends the whole node.
    if (bNoLight) {
        for (const SHD_st_NodeInput* pstInput : {pstRed, pstAlphaOut})
            if (pstInput && pstInput->m_poSource && !pstInput->m_poSource->bEmitTree(pst, false))
                return false;
    }
    char* szPB = Stream(pst, SHD_eStream_PixelBody);
    const bool bAlpha = Connected(this, 2);
    // clip discards the pixel when its argument is negative: with a threshold of 0.5 an alpha of
    // 0.4 gives -0.1 and is dropped, while 0.5 itself survives. In this prepass the test is
    // written only if the texkill flag is set and alpha is connected.
    if (b & SHD_C_ulB_PrepassDepth) {
        if (bAlpha && (b & SHD_C_ulB_PrepassTexkill))
            SHD_fn_vPrintf(szPB, "\tclip(%s - gaf_AlphaTestBlendAndBloomParameters.x);\n",
                           SHD_fn_pszInputFloat(In(this, 2), 1));
        SHD_st_InterpSlots* pstDepth = &pst->m_astShared[SHD_eShared_SecondZDepth];
        // A non-zero count means interpolators were reserved for the depth earlier. The vertex
        // write is made now, the pixel side spreads the value over all four components, and the
        // record is then cleared so that it no longer claims those slots. Without a reservation
        // the pass writes plain white.
        if (pstDepth->m_ucCount) {
            SHD_fn_vWriteInterpolators(pstDepth, Stream(pst, SHD_eStream_VertexBody), "fSecondZPrepassDepth");
            SHD_fn_vPrintf(szPB, "\tfloat4 FinalColor = (float4)(%s);\n", SHD_fn_pszReadInterpolators(pstDepth));
            *pstDepth = SHD_st_InterpSlots{};
        } else {
            SHD_fn_vPrintf(szPB, "\tfloat4 FinalColor = float4(1,1,1,1);\n");
        }
    } else if (bAlpha) {
        if (b & SHD_C_ulB_PrepassTexkill)
            SHD_fn_vPrintf(szPB, "\tclip(%s - gaf_AlphaTestBlendAndBloomParameters.x);\n",
                           SHD_fn_pszInputFloat(In(this, 2), 1));
        SHD_fn_vPrintf(szPB, "\tfloat4 FinalColor = float4(%s, saturate(%s)*g_vTimeVector.w);\n",
                       SHD_fn_pszInputFloat3(In(this, 1), 1, 1, 1), SHD_fn_pszInputFloat(In(this, 2), 1));
    } else if (a & SHD_C_ulA_Particles) {
        // Particles take all four components of the colour input, so opacity can come with the
        // colour. The opaque case below reads only three and fills alpha from g_vTimeVector.w, the
        // same factor that scales a connected alpha above.
        SHD_fn_vPrintf(szPB, "\tfloat4 FinalColor = %s; \n", SHD_fn_pszInputFloat4(In(this, 1), 1, 1, 1, 1));
    } else {
        SHD_fn_vPrintf(szPB, "\tfloat4 FinalColor = float4(%s, g_vTimeVector.w); \n",
                       SHD_fn_pszInputFloat3(In(this, 1), 1, 1, 1));
    }
    if (bNoLight) {
        // Blue must be computed first, while FinalColor still holds the full colour; clearing
        // green or replacing red before it would spoil the luminance. For a colour of (1, 0.5, 0)
        // blue becomes 0.2125 + 0.3577 = 0.5702.
        SHD_fn_vPrintf(szPB, "\tFinalColor.b = dot(FinalColor.rgb, float3(0.2125f, 0.7154f, 0.0721f));\n"
                             "\tFinalColor.g = 0;\n");
        if (pstRed && pstRed->m_poSource)
            SHD_fn_vPrintf(szPB, "\tFinalColor.r = saturate(%s);\n", SHD_fn_pszInputFloat(pstRed, 0));
        else
            SHD_fn_vPrintf(szPB, "\tFinalColor.r = 0;\n");
        // Main input 2 takes precedence for alpha. Without it, a connected alpha keeps the value
        // already in FinalColor, and only when neither is present does alpha become 1.
        if (pstAlphaOut && pstAlphaOut->m_poSource)
            SHD_fn_vPrintf(szPB, "\tFinalColor.a = %s; \n", SHD_fn_pszInputFloat(pstAlphaOut, 1));
        else if (!bAlpha)
            SHD_fn_vPrintf(szPB, "\tFinalColor.a = 1.0f; \n");
    }
    // When both fog flags are set, linear wins. Darkening with neither flag also takes the linear
    // formula, since bExp is then false.
    const bool bExp = (a & SHD_C_ulA_FogExp2) && !(a & SHD_C_ulA_FogLinear);
    // The additive light passes darken by the fog without blending into it.
    const bool bFog = a & (SHD_C_ulA_FogExp2 | SHD_C_ulA_FogLinear | SHD_C_ulA_FogDarkens);
    if (pst->m_ulLightMode != 1 && bFog) {
        SHD_fn_vProvideViewPosition(pst, this);
        SHD_fn_vPrintf(szPB, "\t// Processing the fog.........\t\n");
        // The two factors run in opposite directions. The exponential one is the share of the
        // scene that remains: distance 10 with w = 0.01 gives 1 / 2.718, about 0.37. The linear
        // one is the share of fog: distance 100 with a start of 50 and a scale of 0.01 gives 0.5.
        // Distance is measured along view y in both.
        if (bExp)
            SHD_fn_vPrintf(szPB, "\tfloat fFogLF = saturate(1.0 / (exp(%s.y*%s.y * gaf_FogParameters.w) + 0.000001f));\n",
                           "vViewPosition", "vViewPosition");
        else
            SHD_fn_vPrintf(szPB, "\tfloat fFogLF = saturate((%s.y - gaf_AdditionnalFogParameters.x) * "
                                 "gaf_AdditionnalFogParameters.y);\n",
                           "vViewPosition");
        // Each branch has two forms because of those opposite factors: the scene keeps fFogLF
        // under exponential fog and 1 - fFogLF under linear fog. Swapping a form for the other
        // would put the fog near the camera and clear the distance.
        if (a & SHD_C_ulA_FogDarkens)
            SHD_fn_vPrintf(szPB, bExp ? "\tFinalColor.rgb = FinalColor.xyz * fFogLF;\n"
                                      : "\tFinalColor.rgb = FinalColor.xyz * (1.0f - fFogLF);\n");
        else
            SHD_fn_vPrintf(szPB, bExp ? "\tFinalColor.rgb = lerp(gaf_FogParameters.rgb, FinalColor.xyz, fFogLF);\n"
                                      : "\tFinalColor.rgb = lerp(FinalColor.xyz, gaf_FogParameters.rgb, fFogLF);\n");
    }
    const SHD_st_NodeInput* pstTarget = pst->m_apstMainInputs[0];
    const bool bTarget = pstTarget && pstTarget->m_poSource;
    // The multiplier can only darken, as it is held to at most 1. A colour of luminance 0.8 with a
    // target of 0.4 is halved, and a target of 1.2 leaves it unchanged. Scaling all three channels
    // by one factor keeps the hue.
    if (bTarget)
        SHD_fn_vPrintf(szPB,
                       "\tfloat vSourceLum = dot(FinalColor.rgb, float3(0.299f, 0.587f, 0.114f));\n"
                       "\tfloat vTargetLum = %s;\n"
                       "\tfloat Muler = min(1.0f, vTargetLum / vSourceLum);\n",
                       SHD_fn_pszInputFloat(pstTarget, 0));
    // The order of these tests is a priority. RGB16 encoding comes first, and inside it a
    // luminance target outranks the no-saturate flag, so a limited colour is clamped even when
    // that flag is set. Alpha is passed on unclamped in the RGB16 and target branches.
    if (a & SHD_C_ulA_RGB16) {
        if (bTarget)
            SHD_fn_vPrintf(szPB, "\tOutput.Color = float4(saturate(EncodeRGB16(FinalColor.rgb * Muler)).rgb, "
                                 "FinalColor.a);\n");
        else if (a & SHD_C_ulA_NoSaturate)
            SHD_fn_vPrintf(szPB, "\tOutput.Color = float4((EncodeRGB16(FinalColor.rgb)), FinalColor.a); \n");
        else
            SHD_fn_vPrintf(szPB, "\tOutput.Color = float4(saturate(EncodeRGB16(FinalColor.rgb)), FinalColor.a); \n");
    } else if (bTarget) {
        SHD_fn_vPrintf(szPB, "\tOutput.Color = float4(saturate(FinalColor.rgb * Muler).rgb, FinalColor.a);\n");
    } else if (b & SHD_C_ulB_Velocity) {
        // Writes only a shader comment, so under the velocity flag this node leaves Output.Color
        // unassigned at this point. The RGB16 and luminance-target branches are tested earlier and
        // still write it.
        SHD_fn_vPrintf(szPB, "//nothing to add here :)\n");
    } else if (a & SHD_C_ulA_NoSaturate) {
        // Colour may go above 1 here, but alpha is still clamped.
        SHD_fn_vPrintf(szPB, "\tOutput.Color = float4(FinalColor.xyz, saturate(FinalColor.w)); \n");
    } else {
        SHD_fn_vPrintf(szPB, "\tOutput.Color = saturate(FinalColor); \n");
    }
    // Must be the last text written: it ends the branch that a pixel condition opened, so the
    // output code above lies inside it, and gives rejected pixels black with zero alpha. They are
    // still written, not discarded as clip would do.
    if (Connected(this, 0))
        SHD_fn_vPrintf(szPB, "}\n else\n{\nOutput.Color = float4(0,0,0,0); \n} \n\n");
    return true;
}
