/*
 * Holds HLSL shader programs and their include files as C++ string constants, so the engine can
 * compile its shaders with no HLSL files on disk. The main vertex and pixel shaders pull in a
 * register layout and the lighting code by relative path. Defines made from a shader key then
 * choose which features, lights and registers remain. Data goes from the vertex shader to the
 * pixel shader through numbered interpolators whose meaning both texts must agree on. The simple
 * shaders stand apart, with many entry points in one text and a register layout of their own. The
 * layouts are shared with the C++ code that loads constants, so a register moves in both places or
 * in neither.
 */
#pragma once
// The built-in HLSL library behind the standard and simple shaders, included
// only by gdrv_hlsl.cpp, whose source table names these texts.
//
// Registers the engine loads (vertex shaders):
//   c0-c2   gm_World (object to world, float4x3)      c3  gv_CameraPosition
//   c4-c7   gm_ViewProj
//   c8-c11  gaf_MatDiffuse, gaf_MatSpecular, gaf_Incandescence, gaf_ShinyAndBump
//   c12-c17 gav_AmbientCube (+X, -X, +Y, -Y, +Z, -Z)
//   lights  gav_LightColors c18, gav_LightDirections c24, gav_LightPositions c30,
//           gav_LightAttenuations c36 (six each; five each from c18, c23, c28,
//           c33 below vertex-shader model 2.0, where c38 to c50 hold what
//           c42 to c55 hold above: see VsGlobal_1_1)
//   c42 gv_FogParams   c43 gv_ShadowParams   c44-c47 gm_ShadowMatrix
//   c48 gv_HeightMapDimension   c49 gaf_IntelMapParams   c50 gv_SinusShadowParams
//   c51 gv_LodTransition   c52-c53 gm_MatrixTC0   c54-c55 gm_MatrixTC1
//   c56-c57 gaf_MorphWeights   c58-c60 gm_ModuleMat   c61 gv_EnvMapParams
//   c62 gv_PointCollision   c63 gv_TreeCollision   c64-c65 gv_ConeCollision
//   c66 gv_VegetationParams   c103 gv_ShadowMapEpsilon (model 2.0 up)   c118 g_UnCompress
//   c119-c238 gam_BlendMatrices
//   gaf_ConvolutionFilterOffsets c18-c21 in place of the lights (7-tap filter)
//   b0 gb_UseVertexCompression
// Pixel shaders:
//   c0-c2 gaf_MatDiffuse, gaf_MatSpecular, gaf_ShinyAndBump (a 7-tap filter
//   has gaf_ConvolutionFilterWeights at c0-c1, the high-pass and desaturation
//   filters gf_VariousFilterParams at c0)   lights gav_LightColors c3,
//   gav_LightDirections c5, gav_LightPositions c7, gav_LightAttenuations c9
//   (two each)   c11 gv_FogColor   c13 gv_ShadowParams   c14 gv_EnvMapParams
//   from model 2.0: c28 gaf_IntelMapParams   c31 gaf_PerTextureAlpha
//   s0-s2 the layer's textures, s3 gs_EnvMap, s4 gs_ShadowMap, s5 gs_IntelMap,
//   s6 gs_Mask
// A light's position w is 1 for point and spot lights, 0 for directional
// ones; its attenuation is (distance multiplier, offset, cone multiplier,
// offset), (0, 1, 0, 1) for a light that does not fade.

namespace GDRV_HlslLibrary {

// PS_VERSION is compared as a rank, not as a model number: with the default threshold of 4, a rank
// of 3 takes the 1_1 text and 4 takes the 2_0 text. An undefined PS_VERSION counts as 0 in the
// preprocessor and so takes the 1_1 text. The threshold is defined just where nothing has set it
// before, which lets the compile's own defines replace it. By the lookup rule in gdrv_hlsl.h a
// base name also matches longer names that begin with it, so PsGlobal has to come before
// PsGlobal_1_1 and PsGlobal_2_0 in the source table.
constexpr char kPsGlobal[] = R"HLSL(// Pixel-shader globals by pixel-shader model.
#ifndef PSGLOBAL_VSH
#define PSGLOBAL_VSH
#ifndef HLSL_k_PsVersion_2_0
#define HLSL_k_PsVersion_2_0 4
#endif
#if PS_VERSION < HLSL_k_PsVersion_2_0
#include "../IO/PsGlobal_1_1.vsh"
#else
#include "../IO/PsGlobal_2_0.vsh"
#endif
#endif
)HLSL";

// HLSL_k_PsMaxLights of 0 is what switches pixel lighting off: PsLighting_Compute tests it before
// naming any gav_Light array, so the arrays can stay undeclared here and the function returns
// black. In the same way, leaving HLSL_k_PsMaterialModel2 undefined removes the per-texture alpha
// and intel-map code from the main pixel shader. The filter constants and the material colours
// share c0 and c1, so just one set is declared. The order of the tests, 7-tap first, then the
// other filters, then the material, must stay the same as in PixelShader_Main, or a branch would
// use a name that was never declared.
constexpr char kPsGlobal_1_1[] = R"HLSL(// Pixel-shader globals below model 2.0: no lights of their own.
#ifndef PSGLOBAL_1_1_VSH
#define PSGLOBAL_1_1_VSH
#define HLSL_k_PsMaxLights 0

// The filters take the material's first registers.
#if defined(USE_CONVOLUTION_FILTER_7TAP)
float4 gaf_ConvolutionFilterWeights[2] : register(c0);
#elif defined(USE_HIGHPASS_FILTER) || defined(USE_DESATURATE_FILTER)
float4 gf_VariousFilterParams : register(c0);
#else
float4 gaf_MatDiffuse  : register(c0);
float4 gaf_MatSpecular : register(c1);
#endif
float4 gaf_ShinyAndBump : register(c2);
float4 gv_FogColor      : register(c11);
float4 gv_ShadowParams  : register(c13);
float4 gv_EnvMapParams  : register(c14);

sampler2D   gs_Texture0  : register(s0);
sampler2D   gs_Texture1  : register(s1);
sampler2D   gs_Texture2  : register(s2);
samplerCUBE gs_EnvMap    : register(s3);
sampler2D   gs_ShadowMap : register(s4);
sampler2D   gs_IntelMap  : register(s5);
sampler2D   gs_Mask      : register(s6);
#endif
)HLSL";

// The light arrays are packed without gaps: two registers each from c3, c5, c7 and c9 end at c10,
// right before the fog colour at c11. Raising HLSL_k_PsMaxLights to 3 alone would make the colours
// fill c3 to c5 and run into the directions at c5. The lighting loop runs to HLSL_k_PsLightsCount
// and does not clamp it, so the key must ask for no more than two lights. Names that both pixel
// layouts declare keep the same registers, which lets the engine load them without asking which
// layout was compiled.
constexpr char kPsGlobal_2_0[] = R"HLSL(// Pixel-shader globals from model 2.0: up to two lights of their own.
#ifndef PSGLOBAL_2_0_VSH
#define PSGLOBAL_2_0_VSH
#define HLSL_k_PsMaxLights 2

// The filters take the material's first registers.
#if defined(USE_CONVOLUTION_FILTER_7TAP)
float4 gaf_ConvolutionFilterWeights[2] : register(c0);
#elif defined(USE_HIGHPASS_FILTER) || defined(USE_DESATURATE_FILTER)
float4 gf_VariousFilterParams : register(c0);
#else
float4 gaf_MatDiffuse  : register(c0);
float4 gaf_MatSpecular : register(c1);
#endif
float4 gaf_ShinyAndBump : register(c2);
float4 gv_FogColor      : register(c11);
float4 gv_ShadowParams  : register(c13);
float4 gv_EnvMapParams  : register(c14);

sampler2D   gs_Texture0  : register(s0);
sampler2D   gs_Texture1  : register(s1);
sampler2D   gs_Texture2  : register(s2);
samplerCUBE gs_EnvMap    : register(s3);
sampler2D   gs_ShadowMap : register(s4);
sampler2D   gs_IntelMap  : register(s5);
sampler2D   gs_Mask      : register(s6);
#if defined(HLSL_k_PsLightsCount) && HLSL_k_PsLightsCount > 0
float4 gav_LightColors[HLSL_k_PsMaxLights]       : register(c3);
float4 gav_LightDirections[HLSL_k_PsMaxLights]   : register(c5);
float4 gav_LightPositions[HLSL_k_PsMaxLights]    : register(c7);
float4 gav_LightAttenuations[HLSL_k_PsMaxLights] : register(c9);
#endif
// Material parameters that exist from pixel-shader model 2.0 only.
#define HLSL_k_PsMaterialModel2 1
float4 gaf_IntelMapParams  : register(c28);
float4 gaf_PerTextureAlpha : register(c31);
#endif
)HLSL";

// VS_VERSION is also a rank: 2 takes the 1_1 layout, 3 and above the 2_0 layout, and an undefined
// value counts as 0 and takes 1_1. The constant loader must make the same choice, because the fog
// and shadow constants that follow the lights differ by four registers. That shift comes from the
// four light arrays, each one light shorter in the smaller layout: 4 x 5 = 20 registers end at
// c37, while 4 x 6 = 24 end at c41.
constexpr char kVsGlobal[] = R"HLSL(// Vertex-shader globals by vertex-shader model.
#ifndef VSGLOBAL_VSH
#define VSGLOBAL_VSH
#if VS_VERSION >= 3
#include "../IO/VsGlobal_2_0.vsh"
#else
#include "../IO/VsGlobal_1_1.vsh"
#endif
#endif
)HLSL";

// Fog starts at c38, directly after the last light register. From there the block is tight up to
// gm_MatrixTC1 at c49 and c50, and from c51 on the shared registers agree with the 2_0 layout. A
// float4x3 takes three registers here, one per output component, which is why gm_World ends at c2
// and the camera can sit at c3. The 120 blend registers hold 40 bones of three rows, c119 to c238.
// gb_UseVertexCompression names no register, so a second bool uniform could change the one it is
// given.
constexpr char kVsGlobal_1_1[] = R"HLSL(// Vertex-shader globals below model 2.0: up to five lights, and the
// texture-coordinate matrices at c47 and c49 where materials load them at
// this level.
#ifndef VSGLOBAL_1_1_VSH
#define VSGLOBAL_1_1_VSH
#define HLSL_k_VsMaxLights 5

float4x3 gm_World           : register(c0);
float4   gv_CameraPosition  : register(c3);
float4x4 gm_ViewProj        : register(c4);
float4   gaf_MatDiffuse     : register(c8);
float4   gaf_MatSpecular    : register(c9);
float4   gaf_Incandescence  : register(c10);
float4   gaf_ShinyAndBump   : register(c11);
#ifdef USE_AMBIENT
float4   gav_AmbientCube[6] : register(c12);
#endif
float4   gv_FogParams       : register(c38);
float4   gv_ShadowParams    : register(c39);
float4x4 gm_ShadowMatrix    : register(c40);
float4   gv_HeightMapDimension : register(c44);
float4   gaf_IntelMapParams : register(c45);
float4   gv_SinusShadowParams  : register(c46);
float4   gv_LodTransition   : register(c51);
float4   gm_MatrixTC0[2]    : register(c47);
float4   gm_MatrixTC1[2]    : register(c49);
float4   gaf_MorphWeights[2] : register(c56);
float4x3 gm_ModuleMat       : register(c58);
float4   gv_EnvMapParams    : register(c61);
float4   gv_PointCollision  : register(c62);
float4   gv_TreeCollision   : register(c63);
float4   gv_ConeCollision[2] : register(c64);
float4   gv_VegetationParams : register(c66);
float4   g_UnCompress       : register(c118);
#ifdef USE_SKIN
float4   gam_BlendMatrices[120] : register(c119);
#endif
bool     gb_UseVertexCompression;
// No register is left for the casters' depth offset at this model.
#define HLSL_k_ShadowMapEpsilon 0.0f
#ifdef USE_CONVOLUTION_FILTER_7TAP
// A filter lights nothing: its tap offsets take the lights' first registers.
float4 gaf_ConvolutionFilterOffsets[4] : register(c18);
#elif defined(HLSL_k_MaxLightsCount)
float4 gav_LightColors[HLSL_k_VsMaxLights]       : register(c18);
float4 gav_LightDirections[HLSL_k_VsMaxLights]   : register(c23);
float4 gav_LightPositions[HLSL_k_VsMaxLights]    : register(c28);
float4 gav_LightAttenuations[HLSL_k_VsMaxLights] : register(c33);
#endif
#endif
)HLSL";

// This layout has to declare each name the main vertex shader uses without a condition, just as
// the 1_1 layout does, because that shader does not know which of the two it received.
// HLSL_k_ShadowMapEpsilon bridges the one difference: a register here, a literal zero there.
// HLSL_k_MaxLightsCount is tested for being defined, and its value does not size the arrays;
// HLSL_k_VsMaxLights does, so the lights of a key must add up to six at most. The filter offsets
// can reuse c18 to c21 because a 7-tap key leaves the light arrays undeclared.
constexpr char kVsGlobal_2_0[] = R"HLSL(// Vertex-shader globals from model 2.0: up to six lights.
#ifndef VSGLOBAL_2_0_VSH
#define VSGLOBAL_2_0_VSH
#define HLSL_k_VsMaxLights 6

float4x3 gm_World           : register(c0);
float4   gv_CameraPosition  : register(c3);
float4x4 gm_ViewProj        : register(c4);
float4   gaf_MatDiffuse     : register(c8);
float4   gaf_MatSpecular    : register(c9);
float4   gaf_Incandescence  : register(c10);
float4   gaf_ShinyAndBump   : register(c11);
#ifdef USE_AMBIENT
float4   gav_AmbientCube[6] : register(c12);
#endif
float4   gv_FogParams       : register(c42);
float4   gv_ShadowParams    : register(c43);
float4x4 gm_ShadowMatrix    : register(c44);
float4   gv_HeightMapDimension : register(c48);
float4   gaf_IntelMapParams : register(c49);
float4   gv_SinusShadowParams  : register(c50);
float4   gv_LodTransition   : register(c51);
float4   gm_MatrixTC0[2]    : register(c52);
float4   gm_MatrixTC1[2]    : register(c54);
float4   gaf_MorphWeights[2] : register(c56);
float4x3 gm_ModuleMat       : register(c58);
float4   gv_EnvMapParams    : register(c61);
float4   gv_PointCollision  : register(c62);
float4   gv_TreeCollision   : register(c63);
float4   gv_ConeCollision[2] : register(c64);
float4   gv_VegetationParams : register(c66);
// x: the depth offset the renderer gives the shadow casters.
float4   gv_ShadowMapEpsilon : register(c103);
#define HLSL_k_ShadowMapEpsilon gv_ShadowMapEpsilon.x
float4   g_UnCompress       : register(c118);
#ifdef USE_SKIN
float4   gam_BlendMatrices[120] : register(c119);
#endif
bool     gb_UseVertexCompression;
#ifdef USE_CONVOLUTION_FILTER_7TAP
// A filter lights nothing: its tap offsets take the lights' first registers.
float4 gaf_ConvolutionFilterOffsets[4] : register(c18);
#elif defined(HLSL_k_MaxLightsCount)
float4 gav_LightColors[HLSL_k_VsMaxLights]       : register(c18);
float4 gav_LightDirections[HLSL_k_VsMaxLights]   : register(c24);
float4 gav_LightPositions[HLSL_k_VsMaxLights]    : register(c30);
float4 gav_LightAttenuations[HLSL_k_VsMaxLights] : register(c36);
#endif
#endif
)HLSL";

// The matrices multiply row vectors, so the fourth row of the world matrix is the translation and
// a position needs w = 1 to receive it in full. The float3x3 cast drops that row for normals, and
// the result keeps its right direction under rotation and uniform scale. Transform_Unpack uses the
// same formula as the main vertex shader: a packed x of 100 with w 4 and v_UnCompress of (5, 0, 0,
// 0.01) gives 100 x 0.04 + 5 = 9.
constexpr char kTransform[] = R"HLSL(// Transform.vsh -- OBSOLETE: kept for shaders written against it; the
// standard vertex shader (main_vs.vsh) does its own transforms. Nothing in
// the engine includes this file any more.
#ifndef TRANSFORM_VSH
#define TRANSFORM_VSH

float3 Transform_Position(float4 v_Position, float4x3 m_World)
{
    return mul(v_Position, m_World);
}

float3 Transform_Normal(float3 v_Normal, float4x3 m_World)
{
    return normalize(mul(v_Normal, (float3x3)m_World));
}

float4 Transform_Project(float3 v_WorldPosition, float4x4 m_ViewProj)
{
    return mul(float4(v_WorldPosition, 1.0f), m_ViewProj);
}

float3 Transform_Unpack(float4 v_Packed, float4 v_UnCompress)
{
    return v_Packed.xyz * (v_Packed.w * v_UnCompress.w) + v_UnCompress.xyz;
}

#endif
)HLSL";

constexpr char kBasicLighting[] = R"HLSL(// Ambient cube and the light terms both stages share.
#ifndef BASICLIGHTING_VSH
#define BASICLIGHTING_VSH

// The six-colour ambient cube: each axis picks the face its sign points to
// and weighs it by the normal's square on that axis.
float3 BasicLighting_AmbientCube(float3 v_Normal, float4 av_Cube[6])
{
    float3 v_Square = v_Normal * v_Normal;
    float3 v_Result = v_Square.x * (v_Normal.x >= 0.0f ? av_Cube[0].rgb : av_Cube[1].rgb);
    v_Result += v_Square.y * (v_Normal.y >= 0.0f ? av_Cube[2].rgb : av_Cube[3].rgb);
    v_Result += v_Square.z * (v_Normal.z >= 0.0f ? av_Cube[4].rgb : av_Cube[5].rgb);
    return v_Result;
}

// Direction to the light and its fade: a directional light (position w 0)
// shines along its direction; point and spot lights fade with distance and
// outside their cone by their attenuation record.
float4 BasicLighting_LightVector(float3 v_Position, float4 v_LightPosition, float4 v_LightDirection,
                                 float4 v_Attenuation, bool b_PointOrSpot)
{
    float3 v_ToLight = -v_LightDirection.xyz;
    float f_Fade = 1.0f;
    if (b_PointOrSpot)
    {
        float3 v_Delta = v_LightPosition.xyz - v_Position;
        float f_Distance = length(v_Delta);
        float3 v_Local = v_Delta / max(f_Distance, 0.0001f);
        float f_Distant = saturate(f_Distance * v_Attenuation.x + v_Attenuation.y);
        float f_Cone = saturate(dot(v_LightDirection.xyz, -v_Local) * v_Attenuation.z + v_Attenuation.w);
        v_ToLight = lerp(v_ToLight, v_Local, v_LightPosition.w);
        f_Fade = lerp(1.0f, f_Distant * f_Cone, v_LightPosition.w);
    }
    return float4(v_ToLight, f_Fade);
}

float BasicLighting_Diffuse(float3 v_Normal, float3 v_ToLight)
{
    return saturate(dot(v_Normal, v_ToLight));
}

float BasicLighting_Specular(float3 v_Normal, float3 v_ToLight, float3 v_ToEye, float f_Power)
{
    float3 v_Half = normalize(v_ToLight + v_ToEye);
    return pow(saturate(dot(v_Normal, v_Half)), max(f_Power, 1.0f));
}

#endif
)HLSL";

// Include this after VsGlobal, which declares the gav_Light arrays. The #if repeats the conditions
// of that declaration, so a filter key, or a key without HLSL_k_MaxLightsCount, compiles to black
// instead of naming missing arrays. Missing counts become 0 so that the sum can be tested. One
// point or spot light switches the whole loop to the full distance and cone path: with one
// directional and two point lights it runs three times, and the directional light still comes out
// unfaded because its position w is 0. The results exclude the material's colours, which the
// caller multiplies in.
constexpr char kVsLighting[] = R"HLSL(// Per-vertex lighting: the lights of the key, in the order they were loaded.
#ifndef VSLIGHTING_VSH
#define VSLIGHTING_VSH
#include "../Lighting/BasicLighting.vsh"

#ifndef HLSL_k_DirLightsCount
#define HLSL_k_DirLightsCount 0
#endif
#ifndef HLSL_k_PointLightsCount
#define HLSL_k_PointLightsCount 0
#endif
#ifndef HLSL_k_SpotLightsCount
#define HLSL_k_SpotLightsCount 0
#endif
#define HLSL_k_VsLightsCount (HLSL_k_DirLightsCount + HLSL_k_PointLightsCount + HLSL_k_SpotLightsCount)

struct st_VertexLight
{
    float3 v_Diffuse;
    float3 v_Specular;
};

st_VertexLight VsLighting_Compute(float3 v_Position, float3 v_Normal, float3 v_ToEye, float f_Power)
{
    st_VertexLight st_Out;
    st_Out.v_Diffuse = float3(0.0f, 0.0f, 0.0f);
    st_Out.v_Specular = float3(0.0f, 0.0f, 0.0f);
#if defined(HLSL_k_MaxLightsCount) && !defined(USE_CONVOLUTION_FILTER_7TAP) && HLSL_k_VsLightsCount > 0
    for (int i = 0; i < HLSL_k_VsLightsCount; i++)
    {
        float4 v_Light = BasicLighting_LightVector(v_Position, gav_LightPositions[i], gav_LightDirections[i],
                                                   gav_LightAttenuations[i],
                                                   (HLSL_k_PointLightsCount + HLSL_k_SpotLightsCount) > 0);
        float3 v_Colour = gav_LightColors[i].rgb * v_Light.w;
        st_Out.v_Diffuse += v_Colour * BasicLighting_Diffuse(v_Normal, v_Light.xyz);
#if defined(USE_SPECULAR) || defined(USE_VERTEXSPECULAR)
        st_Out.v_Specular += v_Colour * BasicLighting_Specular(v_Normal, v_Light.xyz, v_ToEye, f_Power);
#endif
    }
#endif
    return st_Out;
}

#endif
)HLSL";

// Include this after PsGlobal: an undefined HLSL_k_PsMaxLights would count as 0 and silently
// compile the lights away. The two light flags are compile-time constants, so a key with
// directional lights alone pays nothing for the distance and cone work. The sun has to be in slot
// 0 for its shadow to land on it: with two lights and f_SunShadow at 0.25, the first light's
// diffuse and specular are both cut to a quarter while the second stays whole. Specular needs
// USE_SPECULAR here; USE_VERTEXSPECULAR affects the vertex stage alone.
constexpr char kPsLighting[] = R"HLSL(// Per-pixel lighting: the lights the pixel shader takes.
#ifndef PSLIGHTING_VSH
#define PSLIGHTING_VSH
#include "../Lighting/BasicLighting.vsh"

struct st_PixelLight
{
    float3 v_Diffuse;
    float3 v_Specular;
};

// f_SunShadow darkens the first light, which is the sun when the key has
// a sun-light shadow.
st_PixelLight PsLighting_Compute(float3 v_Position, float3 v_Normal, float3 v_ToEye, float f_Power,
                                 float f_SunShadow)
{
    st_PixelLight st_Out;
    st_Out.v_Diffuse = float3(0.0f, 0.0f, 0.0f);
    st_Out.v_Specular = float3(0.0f, 0.0f, 0.0f);
#if defined(HLSL_k_PsLightsCount) && HLSL_k_PsLightsCount > 0 && HLSL_k_PsMaxLights > 0
#ifdef HLSL_k_UsePSPointOrSpotLights
    bool b_PointOrSpot = true;
#else
    bool b_PointOrSpot = false;
#endif
    for (int i = 0; i < HLSL_k_PsLightsCount; i++)
    {
        float4 v_Light = BasicLighting_LightVector(v_Position, gav_LightPositions[i], gav_LightDirections[i],
                                                   gav_LightAttenuations[i], b_PointOrSpot);
        float f_Shadow = i == 0 ? f_SunShadow : 1.0f;
        float3 v_Colour = gav_LightColors[i].rgb * (v_Light.w * f_Shadow);
        st_Out.v_Diffuse += v_Colour * BasicLighting_Diffuse(v_Normal, v_Light.xyz);
#ifdef USE_SPECULAR
        st_Out.v_Specular += v_Colour * BasicLighting_Specular(v_Normal, v_Light.xyz, v_ToEye, f_Power);
#endif
    }
#endif
    return st_Out;
}

#endif
)HLSL";

// The order of the steps matters. Packed positions are expanded first, because morph offsets are
// in object units and would be scaled wrongly if added earlier; morphing comes before the world
// transform so that it follows the bones. The input w serves as the packing scale and never as a
// homogeneous w, which is set to 1. USE_COMPRESSEDVERTICES also divides the first two coordinate
// sets, so 512 becomes 0.5, whereas the runtime bool expands positions alone. Out starts at zero
// because the pixel shader declares every interpolator, including those that a given key never
// fills.
constexpr char kMainVs[] = R"HLSL(// The standard vertex shader: what it does follows from the defines of the
// standard key.
#include "../IO/ShaderIO.vsh"
#include "../IO/VsGlobal.vsh"
#include "../Lighting/VsLighting.vsh"

#ifndef HLSL_k_MorphsCount
#define HLSL_k_MorphsCount 0
#endif

struct st_MainVSIn
{
    float4 v_Position  : POSITION0;
    float3 v_Normal    : NORMAL0;
#if !defined(USE_SCREENSPACE) && defined(USE_COLOR)
    float4 v_Color     : COLOR0;
#endif
    float2 v_TexCoord0 : TEXCOORD0;
    float2 v_TexCoord1 : TEXCOORD1;
    float2 v_TexCoord2 : TEXCOORD2;
#ifdef USE_SKIN
    float4 v_Weights   : BLENDWEIGHT;
    float4 v_Indices   : BLENDINDICES;
#endif
#if HLSL_k_MorphsCount > 0
    float3 v_MorphPosition1 : POSITION1;
    float3 v_MorphNormal1   : NORMAL1;
#endif
#if HLSL_k_MorphsCount > 1
    float3 v_MorphPosition2 : POSITION2;
    float3 v_MorphNormal2   : NORMAL2;
#endif
#if HLSL_k_MorphsCount > 2
    float3 v_MorphPosition3 : POSITION3;
    float3 v_MorphNormal3   : NORMAL3;
#endif
#if HLSL_k_MorphsCount > 3
    float3 v_MorphPosition4 : POSITION4;
    float3 v_MorphNormal4   : NORMAL4;
#endif
#if defined(USE_INSTANTIATION) || defined(USE_VEGETATION_INSTANCE)
    float4 v_InstanceRow0  : TEXCOORD4;
    float4 v_InstanceRow1  : TEXCOORD5;
    float4 v_InstanceRow2  : TEXCOORD6;
    float4 v_InstanceColor : COLOR1;
#endif
};

// What the pixel shader reads (main_ps.vsh declares the same semantics).
struct st_MainVSOut
{
    float4 v_Position         : POSITION;
    float4 MainInterpolator00 : TEXCOORD0;  // uv0, uv1
    float4 MainInterpolator01 : TEXCOORD1;  // uv2, fog, LOD transition
    float4 MainInterpolator02 : TEXCOORD2;  // normal, shadow-map depth
    float4 MainInterpolator03 : TEXCOORD3;  // world position, effect shadow
    float4 MainInterpolator04 : TEXCOORD4;  // shadow-map coordinates
    float4 MainInterpolator05 : TEXCOORD5;  // reflection
    float4 MainInterpolator06 : TEXCOORD6;  // intel-map coordinates
    float4 v_Diffuse          : COLOR0;
    float4 v_Specular         : COLOR1;
};

float2 MainVS_AnimateUV(float2 v_UV, float4 am_Matrix[2])
{
    float4 v_In = float4(v_UV, 1.0f, 0.0f);
    return float2(dot(v_In, am_Matrix[0]), dot(v_In, am_Matrix[1]));
}

#ifdef USE_SKIN
float4x3 MainVS_BoneMatrix(float f_Index)
{
    int i = (int)f_Index;
    return float4x3(gam_BlendMatrices[i].x, gam_BlendMatrices[i + 1].x, gam_BlendMatrices[i + 2].x,
                    gam_BlendMatrices[i].y, gam_BlendMatrices[i + 1].y, gam_BlendMatrices[i + 2].y,
                    gam_BlendMatrices[i].z, gam_BlendMatrices[i + 1].z, gam_BlendMatrices[i + 2].z,
                    gam_BlendMatrices[i].w, gam_BlendMatrices[i + 1].w, gam_BlendMatrices[i + 2].w);
}
#endif

st_MainVSOut VertexShader_Main(st_MainVSIn In)
{
    st_MainVSOut Out = (st_MainVSOut)0;
    float4 v_Position = float4(In.v_Position.xyz, 1.0f);
    float3 v_Normal = In.v_Normal;
    float2 v_UV0 = In.v_TexCoord0;
    float2 v_UV1 = In.v_TexCoord1;

#ifdef USE_COMPRESSEDVERTICES
    // Packed positions scale by their w; packed coordinates are 1/1024ths.
    v_Position.xyz = In.v_Position.xyz * (In.v_Position.w * g_UnCompress.w) + g_UnCompress.xyz;
    v_UV0 /= 1024.0f;
    v_UV1 /= 1024.0f;
#else
    if (gb_UseVertexCompression)
        v_Position.xyz = In.v_Position.xyz * (In.v_Position.w * g_UnCompress.w) + g_UnCompress.xyz;
#endif

#if HLSL_k_MorphsCount > 0
    v_Position.xyz += In.v_MorphPosition1 * gaf_MorphWeights[0].x;
    v_Normal += In.v_MorphNormal1 * gaf_MorphWeights[0].x;
#endif
#if HLSL_k_MorphsCount > 1
    v_Position.xyz += In.v_MorphPosition2 * gaf_MorphWeights[0].y;
    v_Normal += In.v_MorphNormal2 * gaf_MorphWeights[0].y;
#endif
#if HLSL_k_MorphsCount > 2
    v_Position.xyz += In.v_MorphPosition3 * gaf_MorphWeights[0].z;
    v_Normal += In.v_MorphNormal3 * gaf_MorphWeights[0].z;
#endif
#if HLSL_k_MorphsCount > 3
    v_Position.xyz += In.v_MorphPosition4 * gaf_MorphWeights[0].w;
    v_Normal += In.v_MorphNormal4 * gaf_MorphWeights[0].w;
#endif

    // Object to world.
    float3 v_World;
    float3 v_WorldNormal;
#if defined(USE_SKIN)
#ifdef SHADER_DONOTSUPPORTUBYTE
    float4 v_Indices = In.v_Indices * 3.0f;
#else
    float4 v_Indices = D3DCOLORtoUBYTE4(In.v_Indices) * 3.0f;
#endif
#ifdef USE_SKINNING_ONE_BONES
    float4x3 m_Skin = MainVS_BoneMatrix(v_Indices.x);
#else
    float4 v_Weights = In.v_Weights;
    float4x3 m_Skin = MainVS_BoneMatrix(v_Indices.x) * v_Weights.x + MainVS_BoneMatrix(v_Indices.y) * v_Weights.y +
                      MainVS_BoneMatrix(v_Indices.z) * v_Weights.z;
#endif
    v_World = mul(v_Position, m_Skin);
    v_WorldNormal = mul(v_Normal, (float3x3)m_Skin);
#elif defined(USE_MODULE)
    float3 v_Module = mul(v_Position, gm_ModuleMat);
    v_World = mul(float4(v_Module, 1.0f), gm_World);
    v_WorldNormal = mul(mul(v_Normal, (float3x3)gm_ModuleMat), (float3x3)gm_World);
#elif defined(USE_INSTANTIATION) || defined(USE_VEGETATION_INSTANCE)
    float4x3 m_Instance = float4x3(In.v_InstanceRow0.x, In.v_InstanceRow1.x, In.v_InstanceRow2.x,
                                   In.v_InstanceRow0.y, In.v_InstanceRow1.y, In.v_InstanceRow2.y,
                                   In.v_InstanceRow0.z, In.v_InstanceRow1.z, In.v_InstanceRow2.z,
                                   In.v_InstanceRow0.w, In.v_InstanceRow1.w, In.v_InstanceRow2.w);
    v_World = mul(v_Position, m_Instance);
    v_WorldNormal = mul(v_Normal, (float3x3)m_Instance);
#ifdef USE_VEGETATION_INSTANCE
    // Wind bends a plant more the higher the vertex stands.
    v_World.xy += gv_VegetationParams.xy * (v_Position.z * sin(gv_VegetationParams.z + In.v_InstanceRow0.w));
#endif
#else
    v_World = mul(v_Position, gm_World);
    v_WorldNormal = mul(v_Normal, (float3x3)gm_World);
#endif
    v_WorldNormal = normalize(v_WorldNormal + float3(0.0f, 0.0f, 0.00001f));

    Out.v_Position = mul(float4(v_World, 1.0f), gm_ViewProj);
    float3 v_ToEye = normalize(gv_CameraPosition.xyz - v_World);

#ifdef IS_DRAWING_TERRAIN
    // Terrain coordinates come from the position over the height map.
    v_UV0 = v_World.xy * gv_HeightMapDimension.xy + gv_HeightMapDimension.zw;
#endif
#ifdef USE_TC0ANIMATION
    v_UV0 = MainVS_AnimateUV(v_UV0, gm_MatrixTC0);
#endif
#ifdef USE_TC1ANIMATION
    v_UV1 = MainVS_AnimateUV(v_UV1, gm_MatrixTC1);
#endif
    Out.MainInterpolator00 = float4(v_UV0, v_UV1);
#if defined(USE_TEXCOORD) && USE_TEXCOORD > 2
    Out.MainInterpolator01.xy = In.v_TexCoord2;
#endif

    // Fog factor from the distance: 1 near, 0 fully fogged.
    float f_Distance = length(gv_CameraPosition.xyz - v_World);
    Out.MainInterpolator01.z = saturate((gv_FogParams.y - f_Distance) * gv_FogParams.z);
#ifdef USE_LOD_TRANSITION
    Out.MainInterpolator01.w = gv_LodTransition.x;
#else
    Out.MainInterpolator01.w = 1.0f;
#endif

    // Colour: material diffuse, vertex colour, lights and ambient.
    float4 v_Colour = gaf_MatDiffuse;
#if !defined(USE_SCREENSPACE) && defined(USE_COLOR)
    v_Colour *= In.v_Color;
#endif
#if defined(USE_INSTANTIATION) || defined(USE_VEGETATION_INSTANCE)
    v_Colour *= In.v_InstanceColor;
#endif
    float3 v_Light = gaf_Incandescence.rgb;
#ifdef USE_AMBIENT
    v_Light += BasicLighting_AmbientCube(v_WorldNormal, gav_AmbientCube);
#endif
    st_VertexLight st_Lights = VsLighting_Compute(v_World, v_WorldNormal, v_ToEye, gaf_MatSpecular.w);
    v_Light += st_Lights.v_Diffuse;
    Out.v_Diffuse = float4(v_Colour.rgb * v_Light, v_Colour.a);
#if defined(USE_VERTEXSPECULAR) || defined(USE_SPECULAR)
    Out.v_Specular = float4(st_Lights.v_Specular * gaf_MatSpecular.rgb, 0.0f);
#endif

#ifdef USE_NORMAL
    Out.MainInterpolator02.xyz = v_WorldNormal;
#endif
    Out.MainInterpolator03.xyz = v_World;
    Out.MainInterpolator03.w = 1.0f;

    // Shadows of effects: a sinus wave, or the shapes of colliding objects.
#ifdef USE_SHADOW_SINUSFX
    Out.MainInterpolator03.w *= 0.5f + 0.5f * sin(dot(v_UV0, gv_SinusShadowParams.xy) + gv_SinusShadowParams.z);
#elif defined(USE_SHADOW_SINUSFX_UV2)
    Out.MainInterpolator03.w *=
        0.5f + 0.5f * sin(dot(v_UV1, gv_SinusShadowParams.xy) * USE_SHADOW_SINUSFX_UV2 + gv_SinusShadowParams.z);
#endif
#ifdef USE_SHADOW_POINTCOLLISION
    Out.MainInterpolator03.w *= saturate(length(v_World - gv_PointCollision.xyz) * gv_PointCollision.w);
#endif
#ifdef USE_SHADOW_TREECOLLISION
    Out.MainInterpolator03.w *= saturate(length(v_World.xy - gv_TreeCollision.xy) * gv_TreeCollision.w);
#endif
#ifdef USE_SHADOW_CONECOLLISION
    float3 v_Cone = v_World - gv_ConeCollision[0].xyz;
    Out.MainInterpolator03.w *= saturate(dot(normalize(v_Cone), gv_ConeCollision[1].xyz) * gv_ConeCollision[1].w +
                                         gv_ConeCollision[0].w);
#endif

#if defined(COMPUTE_SHADOWMAP)
    // Depth as the shadow map stores it, moved away by the renderer's depth
    // offset so that a surface does not shadow itself.
    Out.MainInterpolator02.w = Out.v_Position.z / max(Out.v_Position.w, 0.0001f) + HLSL_k_ShadowMapEpsilon;
#elif defined(APPLY_SHADOWMAP)
    Out.MainInterpolator04 = mul(float4(v_World, 1.0f), gm_ShadowMatrix);
#endif

#ifdef USE_ENVTMAP
    Out.MainInterpolator05.xyz = reflect(-v_ToEye, v_WorldNormal);
    Out.MainInterpolator05.w = gv_EnvMapParams.x;
#endif
#ifdef INTEL_MAP_FLOOR
    Out.MainInterpolator06.xy = v_World.xy * gaf_IntelMapParams.xy + gaf_IntelMapParams.zw;
#endif
#ifdef INTEL_MAP_WALL
    Out.MainInterpolator06.zw = float2(v_World.x + v_World.y, v_World.z) * gaf_IntelMapParams.xy + gaf_IntelMapParams.zw;
#endif
#ifdef USE_CONVOLUTION_FILTER_7TAP
    // The seven tap coordinates, two to an interpolator.
    Out.MainInterpolator00 = float4(v_UV0 + gaf_ConvolutionFilterOffsets[0].xy, v_UV0 + gaf_ConvolutionFilterOffsets[0].zw);
    Out.MainInterpolator01 = float4(v_UV0 + gaf_ConvolutionFilterOffsets[1].xy, v_UV0 + gaf_ConvolutionFilterOffsets[1].zw);
    Out.MainInterpolator02 = float4(v_UV0 + gaf_ConvolutionFilterOffsets[2].xy, v_UV0 + gaf_ConvolutionFilterOffsets[2].zw);
    Out.MainInterpolator03 = float4(v_UV0 + gaf_ConvolutionFilterOffsets[3].xy, 0.0f, 0.0f);
#endif
    return Out;
}
)HLSL";

// The filters come first and return at once, so a filter key skips materials, lights and shadows.
// The seven weights fill two registers in tap order, leaving the last component unused. In the
// high-pass filter, x is the threshold and y the gain: 0.9 with a threshold of 0.6 and a gain of 2
// gives 0.6, and channels below the threshold become 0. In the desaturation filter, x = 0 keeps
// the colour and x = 1 gives full grey. The high-pass and desaturation filters pass the source
// alpha through unchanged.
constexpr char kMainPs[] = R"HLSL(// The standard pixel shader: textures, lights, shadows and the filters of
// the standard key.
#include "../IO/ShaderIO.vsh"
#include "../IO/PsGlobal.vsh"
#include "../Lighting/PsLighting.vsh"

struct st_MainPSIn
{
    float4 MainInterpolator00 : TEXCOORD0;
    float4 MainInterpolator01 : TEXCOORD1;
    float4 MainInterpolator02 : TEXCOORD2;
    float4 MainInterpolator03 : TEXCOORD3;
    float4 MainInterpolator04 : TEXCOORD4;
    float4 MainInterpolator05 : TEXCOORD5;
    float4 MainInterpolator06 : TEXCOORD6;
    float4 v_Diffuse          : COLOR0;
    float4 v_Specular         : COLOR1;
};

float4 MainPS_Blend(float4 v_Base, float4 v_Texture, float f_VertexAlpha, int i_Mode)
{
    if (i_Mode == 1)
        return lerp(v_Base, v_Texture, f_VertexAlpha);
    if (i_Mode == 2)
        return float4(v_Base.rgb + v_Texture.rgb, v_Base.a);
    if (i_Mode == 3)
        return float4(lerp(v_Base.rgb, v_Texture.rgb, v_Texture.a), v_Base.a);
    return v_Base * v_Texture;
}

float MainPS_ShadowSample(float2 v_UV, float f_Depth)
{
    return tex2D(gs_ShadowMap, v_UV).r + gv_ShadowParams.x >= f_Depth ? 1.0f : 0.0f;
}

float MainPS_Shadow(float4 v_Coord)
{
#ifdef PARALLEL_SHADOW
    float3 v_Map = v_Coord.xyz;
#else
    float3 v_Map = v_Coord.xyz / max(v_Coord.w, 0.0001f);
#endif
#if defined(PCF_TYPE) && PCF_TYPE == 3
    float f_Sum = 0.0f;
    for (int y = -1; y <= 1; y++)
        for (int x = -1; x <= 1; x++)
            f_Sum += MainPS_ShadowSample(v_Map.xy + float2(x, y) * gv_ShadowParams.zw, v_Map.z);
    return f_Sum / 9.0f;
#elif defined(PCF_TYPE) && PCF_TYPE == 1
    float f_Sum = MainPS_ShadowSample(v_Map.xy, v_Map.z);
    f_Sum += MainPS_ShadowSample(v_Map.xy + float2(gv_ShadowParams.z, 0.0f), v_Map.z);
    f_Sum += MainPS_ShadowSample(v_Map.xy + float2(0.0f, gv_ShadowParams.w), v_Map.z);
    f_Sum += MainPS_ShadowSample(v_Map.xy + gv_ShadowParams.zw, v_Map.z);
    return f_Sum * 0.25f;
#else
    return MainPS_ShadowSample(v_Map.xy, v_Map.z);
#endif
}

float4 PixelShader_Main(st_MainPSIn In) : COLOR0
{
    float2 v_UV0 = In.MainInterpolator00.xy;

#if defined(USE_CONVOLUTION_FILTER_7TAP)
    // Seven taps at the coordinates the vertex shader spread, weighed.
    float4 v_Filtered = tex2D(gs_Texture0, In.MainInterpolator00.xy) * gaf_ConvolutionFilterWeights[0].x;
    v_Filtered += tex2D(gs_Texture0, In.MainInterpolator00.zw) * gaf_ConvolutionFilterWeights[0].y;
    v_Filtered += tex2D(gs_Texture0, In.MainInterpolator01.xy) * gaf_ConvolutionFilterWeights[0].z;
    v_Filtered += tex2D(gs_Texture0, In.MainInterpolator01.zw) * gaf_ConvolutionFilterWeights[0].w;
    v_Filtered += tex2D(gs_Texture0, In.MainInterpolator02.xy) * gaf_ConvolutionFilterWeights[1].x;
    v_Filtered += tex2D(gs_Texture0, In.MainInterpolator02.zw) * gaf_ConvolutionFilterWeights[1].y;
    v_Filtered += tex2D(gs_Texture0, In.MainInterpolator03.xy) * gaf_ConvolutionFilterWeights[1].z;
    return v_Filtered;
#elif defined(USE_HIGHPASS_FILTER)
    float4 v_Source = tex2D(gs_Texture0, v_UV0);
    return float4(max(v_Source.rgb - gf_VariousFilterParams.xxx, 0.0f) * gf_VariousFilterParams.y, v_Source.a);
#elif defined(USE_DESATURATE_FILTER)
    float4 v_Source = tex2D(gs_Texture0, v_UV0);
    float f_Grey = dot(v_Source.rgb, float3(0.299f, 0.587f, 0.114f));
    return float4(lerp(v_Source.rgb, f_Grey.xxx, gf_VariousFilterParams.x), v_Source.a);
#else

#ifdef USE_LOD_TRANSITION
    // The level fading in shows where its pattern is below the transition.
    clip(In.MainInterpolator01.w - frac(dot(v_UV0, float2(61.0f, 23.0f))));
#endif

#if defined(COMPUTE_SHADOWMAP)
    float f_Depth = In.MainInterpolator02.w;
#ifdef USE_TEXCOORD
    float f_Alpha = tex2D(gs_Texture0, v_UV0).a * In.v_Diffuse.a;
#else
    float f_Alpha = In.v_Diffuse.a;
#endif
#ifdef USE_SHADOWFLOAT32
    return float4(f_Depth, f_Depth, f_Depth, f_Alpha);
#else
    // Depth packed into eight-bit channels.
    float4 v_Packed = frac(f_Depth * float4(1.0f, 255.0f, 65025.0f, 16581375.0f));
    v_Packed -= v_Packed.yzww * float4(1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f, 0.0f);
    return float4(v_Packed.xyz, f_Alpha);
#endif
#else

    float4 v_Colour = In.v_Diffuse;
#if defined(USE_TEXCOORD) && USE_TEXCOORD > 0
    float4 v_Texture0 = tex2D(gs_Texture0, v_UV0);
#if defined(USE_PER_TEXTURE_ALPHA) && defined(HLSL_k_PsMaterialModel2)
    v_Texture0.a *= gaf_PerTextureAlpha.x;
#endif
    v_Colour *= v_Texture0;
#endif
#if defined(USE_TEXCOORD) && USE_TEXCOORD > 1
    float4 v_Texture1 = tex2D(gs_Texture1, In.MainInterpolator00.zw);
#if defined(USE_PER_TEXTURE_ALPHA) && defined(HLSL_k_PsMaterialModel2)
    v_Texture1.a *= gaf_PerTextureAlpha.y;
#endif
#if defined(USE_TEXBLENDVERTEXALPHA)
    v_Colour = MainPS_Blend(v_Colour, v_Texture1, In.v_Diffuse.a, 1);
#elif defined(USE_TEXADD)
    v_Colour = MainPS_Blend(v_Colour, v_Texture1, In.v_Diffuse.a, 2);
#elif defined(USE_TEXBLENDTEXTUREALPHA)
    v_Colour = MainPS_Blend(v_Colour, v_Texture1, In.v_Diffuse.a, 3);
#else
    v_Colour = MainPS_Blend(v_Colour, v_Texture1, In.v_Diffuse.a, 0);
#endif
#endif
#if defined(USE_TEXCOORD) && USE_TEXCOORD > 2
    float4 v_Texture2 = tex2D(gs_Texture2, In.MainInterpolator01.xy);
#if defined(USE_PER_TEXTURE_ALPHA) && defined(HLSL_k_PsMaterialModel2)
    v_Texture2.a *= gaf_PerTextureAlpha.z;
#endif
#if defined(USE_TEXBLEND12VERTEXALPHA)
    v_Colour = MainPS_Blend(v_Colour, v_Texture2, In.v_Diffuse.a, 1);
#elif defined(USE_TEX12ADD)
    v_Colour = MainPS_Blend(v_Colour, v_Texture2, In.v_Diffuse.a, 2);
#elif defined(USE_TEXBLEND12TEXTUREALPHA)
    v_Colour = MainPS_Blend(v_Colour, v_Texture2, In.v_Diffuse.a, 3);
#else
    v_Colour = MainPS_Blend(v_Colour, v_Texture2, In.v_Diffuse.a, 0);
#endif
#endif

    // Effect shadows travel in the world-position interpolator's w.
    v_Colour.rgb *= In.MainInterpolator03.w;

    float f_Shadow = 1.0f;
#ifdef APPLY_SHADOWMAP
    f_Shadow = MainPS_Shadow(In.MainInterpolator04);
#endif

    float f_SpecularMask = 1.0f;
#ifdef USE_SPECULARMASK
    f_SpecularMask = tex2D(gs_Mask, v_UV0).r;
#endif

#ifdef USE_NORMAL
    float3 v_Normal = normalize(In.MainInterpolator02.xyz + float3(0.0f, 0.0f, 0.00001f));
#else
    float3 v_Normal = float3(0.0f, 0.0f, 1.0f);
#endif
    float3 v_ToEye = normalize(float3(0.0f, 0.0f, 1.0f) + In.MainInterpolator03.xyz * 0.0f);

#ifdef USE_PSNORMAL
#ifdef SUNLIGHT_SHADOW
    st_PixelLight st_Lights = PsLighting_Compute(In.MainInterpolator03.xyz, v_Normal, v_ToEye, gaf_MatSpecular.w,
                                                 f_Shadow);
#else
    st_PixelLight st_Lights = PsLighting_Compute(In.MainInterpolator03.xyz, v_Normal, v_ToEye, gaf_MatSpecular.w,
                                                 1.0f);
#endif
    v_Colour.rgb += v_Colour.rgb * st_Lights.v_Diffuse;
    v_Colour.rgb += st_Lights.v_Specular * gaf_MatSpecular.rgb * f_SpecularMask;
#endif
#if defined(APPLY_SHADOWMAP) && !defined(SUNLIGHT_SHADOW)
    v_Colour.rgb *= lerp(gv_ShadowParams.y, 1.0f, f_Shadow);
#endif

#if defined(USE_VERTEXSPECULAR) || defined(USE_SPECULAR)
    v_Colour.rgb += In.v_Specular.rgb * f_SpecularMask;
#endif

#ifdef USE_ENVTMAP
    float4 v_Env = texCUBE(gs_EnvMap, In.MainInterpolator05.xyz);
#ifdef USE_ENVTMASK
    v_Env *= tex2D(gs_Mask, v_UV0).r;
#endif
    v_Colour.rgb += v_Env.rgb * In.MainInterpolator05.w;
#endif

#if defined(INTEL_MAP_FLOOR) && defined(HLSL_k_PsMaterialModel2)
    v_Colour.rgb *= tex2D(gs_IntelMap, In.MainInterpolator06.xy).rgb * gaf_IntelMapParams.x + gaf_IntelMapParams.y;
#endif
#if defined(INTEL_MAP_WALL) && defined(HLSL_k_PsMaterialModel2)
    v_Colour.rgb *= tex2D(gs_IntelMap, In.MainInterpolator06.zw).rgb * gaf_IntelMapParams.z + gaf_IntelMapParams.w;
#endif

#ifdef USE_PSFOG
    v_Colour.rgb = lerp(gv_FogColor.rgb, v_Colour.rgb, In.MainInterpolator01.z);
#endif

#ifdef OUTPUT_COLOR
    return v_Colour;
#else
    // Colour writes are off for this pass: only the alpha test matters.
    return float4(0.0f, 0.0f, 0.0f, v_Colour.a);
#endif
#endif
#endif
}
)HLSL";

// Each function ending in VShader or PShader, and LoadingScreenRadialBlur, is an entry point; the
// others are helpers. Registers differ from the standard layout, with the projection at c0 where
// the world matrix would be, so constants must be reloaded when drawing switches between the two
// families. Simple_ScreenToClip maps pixels to clip space: on an 800 by 600 target, (400, 600)
// becomes (0, -1), with y flipped because screens count downwards. Depth passes through and w is
// 1, so these vertices get no perspective. PrimitiveVShader applies no view matrix, so its
// positions must already be in the projection's input space.
constexpr char kSimpleShaders[] = R"HLSL(// The simple shaders: primitives, screen-space drawing, impacts and the
// loading-screen blur. Projection matrix in c0, view matrix in c4; the pixel
// shaders' constants from c16.
float4x4 gm_Projection  : register(c0);
float4x4 gm_View        : register(c4);
float4   gv_ScreenScale : register(c8);   // 2 / width, -2 / height, -1, 1
float4   gv_FogParams   : register(c9);   // start, end, 1 / (end - start)
float4   gv_LightDir    : register(c10);  // impact bump light, view space
float4   g_ambient      : register(c12);

// Pixel constants: from c16, clear of the vertex ones, since both stages
// are compiled from this one text.
float4   gv_Constant    : register(c16);
float4   gv_Background  : register(c17);
float4   gv_FogColor    : register(c18);
float4   gv_GodRay      : register(c19);
float4   gv_BlurCentre  : register(c20);  // centre xy, strength z, sample step w

sampler2D gs_Texture0 : register(s0);
sampler2D gs_Texture1 : register(s1);

struct st_ColorOut
{
    float4 v_Position : POSITION;
    float4 v_Color    : COLOR0;
};

struct st_Color1TCOut
{
    float4 v_Position  : POSITION;
    float4 v_Color     : COLOR0;
    float2 v_TexCoord0 : TEXCOORD0;
};

struct st_2Color1TCOut
{
    float4 v_Position  : POSITION;
    float4 v_Color     : COLOR0;
    float4 v_Color2    : COLOR1;
    float2 v_TexCoord0 : TEXCOORD0;
};

struct st_Color2TCOut
{
    float4 v_Position  : POSITION;
    float4 v_Color     : COLOR0;
    float2 v_TexCoord0 : TEXCOORD0;
    float2 v_TexCoord1 : TEXCOORD1;
};

struct st_ImpactOut
{
    float4 v_Position  : POSITION;
    float4 v_Color     : COLOR0;
    float2 v_TexCoord0 : TEXCOORD0;
    float4 v_Extra     : TEXCOORD1;  // light vector xyz, fog w
};

float4 Simple_ScreenToClip(float4 v_Position)
{
    return float4(v_Position.xy * gv_ScreenScale.xy + gv_ScreenScale.zw, v_Position.z, 1.0f);
}

float Simple_Fog(float f_Depth)
{
    return saturate((gv_FogParams.y - f_Depth) * gv_FogParams.z);
}

// ---- vertex shaders ----

st_ColorOut PrimitiveVShader(float3 v_Position : POSITION, float4 v_Color : COLOR0)
{
    st_ColorOut Out;
    Out.v_Position = mul(float4(v_Position, 1.0f), gm_Projection);
    Out.v_Color = v_Color + g_ambient;
    return Out;
}

st_Color1TCOut StaticGeometryVShader(float3 v_Position : POSITION, float2 v_TexCoord0 : TEXCOORD0)
{
    st_Color1TCOut Out;
    Out.v_Position = mul(mul(float4(v_Position, 1.0f), gm_View), gm_Projection);
    Out.v_Color = g_ambient;
    Out.v_TexCoord0 = v_TexCoord0;
    return Out;
}

// The menus' vertices: menu units through the menu projection in c0, a
// depth in units of 1 / 524288 (16 x 32768), texture coordinates in 1024ths;
// colours handed over as BGRA; c12 holds 0 while the menus draw.
float4 Kelst_MenuToClip(float4 v_Position)
{
    return mul(float4(v_Position.xy, v_Position.z * (1.0f / 524288.0f), 1.0f), gm_Projection);
}

st_ColorOut ScreenSpaceColorKelstVShader(float4 v_Position : POSITION, float4 v_Color : COLOR0)
{
    st_ColorOut Out;
    Out.v_Position = Kelst_MenuToClip(v_Position);
    Out.v_Color = v_Color.bgra + g_ambient;
    return Out;
}

st_Color1TCOut ScreenSpaceColor1TCVShader(float4 v_Position : POSITION, float4 v_Color : COLOR0,
                                          float2 v_TexCoord0 : TEXCOORD0)
{
    st_Color1TCOut Out;
    Out.v_Position = Simple_ScreenToClip(v_Position);
    Out.v_Color = v_Color;
    Out.v_TexCoord0 = v_TexCoord0;
    return Out;
}

st_Color1TCOut ScreenSpaceColor1TCKelstVShader(float4 v_Position : POSITION, float4 v_Color : COLOR0,
                                               float2 v_TexCoord0 : TEXCOORD0)
{
    st_Color1TCOut Out;
    Out.v_Position = Kelst_MenuToClip(v_Position);
    Out.v_Color = v_Color.bgra + g_ambient;
    Out.v_TexCoord0 = v_TexCoord0 * (1.0f / 1024.0f);
    return Out;
}

st_2Color1TCOut ScreenSpace2Color1TCVShader(float4 v_Position : POSITION, float4 v_Color : COLOR0,
                                            float4 v_Color2 : COLOR1, float2 v_TexCoord0 : TEXCOORD0)
{
    st_2Color1TCOut Out;
    Out.v_Position = Simple_ScreenToClip(v_Position);
    Out.v_Color = v_Color;
    Out.v_Color2 = v_Color2;
    Out.v_TexCoord0 = v_TexCoord0;
    return Out;
}

st_Color2TCOut ScreenSpaceColor2TCVShader(float4 v_Position : POSITION, float4 v_Color : COLOR0,
                                          float2 v_TexCoord0 : TEXCOORD0, float2 v_TexCoord1 : TEXCOORD1)
{
    st_Color2TCOut Out;
    Out.v_Position = Simple_ScreenToClip(v_Position);
    Out.v_Color = v_Color;
    Out.v_TexCoord0 = v_TexCoord0;
    Out.v_TexCoord1 = v_TexCoord1;
    return Out;
}

st_Color1TCOut ScreenSpace1TCVShader(float4 v_Position : POSITION, float2 v_TexCoord0 : TEXCOORD0)
{
    st_Color1TCOut Out;
    Out.v_Position = Simple_ScreenToClip(v_Position);
    Out.v_Color = float4(1.0f, 1.0f, 1.0f, 1.0f);
    Out.v_TexCoord0 = v_TexCoord0;
    return Out;
}

st_Color2TCOut ScreenSpace2TCVShader(float4 v_Position : POSITION, float2 v_TexCoord0 : TEXCOORD0,
                                     float2 v_TexCoord1 : TEXCOORD1)
{
    st_Color2TCOut Out;
    Out.v_Position = Simple_ScreenToClip(v_Position);
    Out.v_Color = float4(1.0f, 1.0f, 1.0f, 1.0f);
    Out.v_TexCoord0 = v_TexCoord0;
    Out.v_TexCoord1 = v_TexCoord1;
    return Out;
}

st_ImpactOut ImpactVShader(float3 v_Position : POSITION, float4 v_Color : COLOR0, float2 v_TexCoord0 : TEXCOORD0)
{
    st_ImpactOut Out;
    float4 v_View = mul(float4(v_Position, 1.0f), gm_View);
    Out.v_Position = mul(v_View, gm_Projection);
    Out.v_Color = v_Color;
    Out.v_TexCoord0 = v_TexCoord0;
    Out.v_Extra = float4(0.0f, 0.0f, 1.0f, Simple_Fog(v_View.z));
    return Out;
}

st_ImpactOut ImpactWithBumpVShader(float3 v_Position : POSITION, float3 v_Normal : NORMAL,
                                   float3 v_Tangent : TANGENT, float4 v_Color : COLOR0,
                                   float2 v_TexCoord0 : TEXCOORD0)
{
    st_ImpactOut Out;
    float4 v_View = mul(float4(v_Position, 1.0f), gm_View);
    Out.v_Position = mul(v_View, gm_Projection);
    Out.v_Color = v_Color;
    Out.v_TexCoord0 = v_TexCoord0;
    // The light in the decal's tangent space.
    float3 v_N = normalize(mul(v_Normal, (float3x3)gm_View));
    float3 v_T = normalize(mul(v_Tangent, (float3x3)gm_View));
    float3 v_B = cross(v_N, v_T);
    float3 v_L = float3(dot(gv_LightDir.xyz, v_T), dot(gv_LightDir.xyz, v_B), dot(gv_LightDir.xyz, v_N));
    Out.v_Extra = float4(v_L * 0.5f + 0.5f, Simple_Fog(v_View.z));
    return Out;
}

// ---- pixel shaders ----

float4 TexModColorPShader(float4 v_Color : COLOR0, float2 v_TexCoord0 : TEXCOORD0) : COLOR0
{
    return tex2D(gs_Texture0, v_TexCoord0) * v_Color;
}

float4 CopyColorPShader(float4 v_Color : COLOR0) : COLOR0
{
    return v_Color;
}

float4 CopyVtxColorModulateAlphaPShader(float4 v_Color : COLOR0) : COLOR0
{
    return float4(v_Color.rgb, v_Color.a * gv_Constant.a);
}

float4 TexModColorLrpBackgPShader(float4 v_Color : COLOR0, float2 v_TexCoord0 : TEXCOORD0) : COLOR0
{
    float4 v_Texel = tex2D(gs_Texture0, v_TexCoord0) * v_Color;
    return float4(lerp(gv_Background.rgb, v_Texel.rgb, v_Texel.a), 1.0f);
}

float4 ConstantColorPShader() : COLOR0
{
    return gv_Constant;
}

float4 Impact_Base(float4 v_Color, float2 v_TexCoord0)
{
    return tex2D(gs_Texture0, v_TexCoord0) * v_Color;
}

float4 Impact_Bump(float4 v_Color, float2 v_TexCoord0, float4 v_Extra)
{
    float3 v_Normal = tex2D(gs_Texture1, v_TexCoord0).xyz * 2.0f - 1.0f;
    float f_Light = saturate(dot(v_Normal, v_Extra.xyz * 2.0f - 1.0f));
    float4 v_Base = Impact_Base(v_Color, v_TexCoord0);
    return float4(v_Base.rgb * f_Light, v_Base.a);
}

float4 Impact_GodRay(float4 v_Colour)
{
    return float4(v_Colour.rgb * gv_GodRay.rgb, v_Colour.a * gv_GodRay.a);
}

float4 Impact_Fog(float4 v_Colour, float f_Fog)
{
    return float4(lerp(gv_FogColor.rgb, v_Colour.rgb, f_Fog), v_Colour.a);
}

float4 ImpactPShader(float4 v_Color : COLOR0, float2 v_TexCoord0 : TEXCOORD0) : COLOR0
{
    return Impact_Base(v_Color, v_TexCoord0);
}

float4 ImpactWithBumpPShader(float4 v_Color : COLOR0, float2 v_TexCoord0 : TEXCOORD0,
                             float4 v_Extra : TEXCOORD1) : COLOR0
{
    return Impact_Bump(v_Color, v_TexCoord0, v_Extra);
}

float4 ImpactGodRayPShader(float4 v_Color : COLOR0, float2 v_TexCoord0 : TEXCOORD0) : COLOR0
{
    return Impact_GodRay(Impact_Base(v_Color, v_TexCoord0));
}

float4 ImpactWithBumpGodRayPShader(float4 v_Color : COLOR0, float2 v_TexCoord0 : TEXCOORD0,
                                   float4 v_Extra : TEXCOORD1) : COLOR0
{
    return Impact_GodRay(Impact_Bump(v_Color, v_TexCoord0, v_Extra));
}

float4 TexModColor2XPShader(float4 v_Color : COLOR0, float2 v_TexCoord0 : TEXCOORD0) : COLOR0
{
    float4 v_Texel = tex2D(gs_Texture0, v_TexCoord0) * v_Color;
    return float4(v_Texel.rgb * 2.0f, v_Texel.a);
}

float4 TexModColor4XPShader(float4 v_Color : COLOR0, float2 v_TexCoord0 : TEXCOORD0) : COLOR0
{
    float4 v_Texel = tex2D(gs_Texture0, v_TexCoord0) * v_Color;
    return float4(v_Texel.rgb * 4.0f, v_Texel.a);
}

float4 TexModColorNegativePShader(float4 v_Color : COLOR0, float2 v_TexCoord0 : TEXCOORD0) : COLOR0
{
    float4 v_Texel = tex2D(gs_Texture0, v_TexCoord0);
    return float4((1.0f - v_Texel.rgb) * v_Color.rgb, v_Texel.a * v_Color.a);
}

float4 TexModColorPlainAlphaPShader(float4 v_Color : COLOR0, float2 v_TexCoord0 : TEXCOORD0) : COLOR0
{
    return float4(tex2D(gs_Texture0, v_TexCoord0).rgb * v_Color.rgb, v_Color.a);
}

float4 ImpactLinearFogPShader(float4 v_Color : COLOR0, float2 v_TexCoord0 : TEXCOORD0,
                              float4 v_Extra : TEXCOORD1) : COLOR0
{
    return Impact_Fog(Impact_Base(v_Color, v_TexCoord0), v_Extra.w);
}

float4 ImpactWithBumpLinearFogPShader(float4 v_Color : COLOR0, float2 v_TexCoord0 : TEXCOORD0,
                                      float4 v_Extra : TEXCOORD1) : COLOR0
{
    return Impact_Fog(Impact_Bump(v_Color, v_TexCoord0, v_Extra), v_Extra.w);
}

float4 ImpactLinearFogGodRayPShader(float4 v_Color : COLOR0, float2 v_TexCoord0 : TEXCOORD0,
                                    float4 v_Extra : TEXCOORD1) : COLOR0
{
    return Impact_GodRay(Impact_Fog(Impact_Base(v_Color, v_TexCoord0), v_Extra.w));
}

float4 ImpactWithBumpLinearFogGodRayPShader(float4 v_Color : COLOR0, float2 v_TexCoord0 : TEXCOORD0,
                                            float4 v_Extra : TEXCOORD1) : COLOR0
{
    return Impact_GodRay(Impact_Fog(Impact_Bump(v_Color, v_TexCoord0, v_Extra), v_Extra.w));
}

float4 LoadingScreenRadialBlur(float4 v_Color : COLOR0, float2 v_TexCoord0 : TEXCOORD0) : COLOR0
{
    // Eight samples stepping towards the blur's centre.
    float2 v_Step = (gv_BlurCentre.xy - v_TexCoord0) * gv_BlurCentre.w;
    float4 v_Sum = float4(0.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 8; i++)
        v_Sum += tex2D(gs_Texture0, v_TexCoord0 + v_Step * i);
    float4 v_Blurred = v_Sum / 8.0f;
    return lerp(tex2D(gs_Texture0, v_TexCoord0), v_Blurred, gv_BlurCentre.z) * v_Color;
}
)HLSL";

}  // namespace GDRV_HlslLibrary
