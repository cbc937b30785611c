/*
 * Holds one HLSL text that serves both shader stages, with preprocessor defines choosing a single
 * vertex and pixel entry pair. The vertex side rebuilds a particle from its birth data and age: it
 * places the particle in the world, adds acceleration, projects it, blends the two colours and
 * measures a fog depth. The interpolated results go to the pixel side, which multiplies the
 * texture by the gathered light, then applies fog and last the HDR factor. Because the vertex work
 * depends on age, a vertex needs no rewriting for movement or colour, though rotated quads arrive
 * with their corners already turned.
 */
#pragma once
// The effect particles' shader program, included only by gdrv_hlsl.cpp,
// whose source table names it "Particles". One text, compiled in variants
// chosen by the particle shader table's defines (all present, "0" to "3"):
//   PAR_USE_POINT_SPRITE   point sprites (32-byte vertices), else quads
//   PAR_USE_ROTATION       quads rotated on the processor (36-byte vertices)
//   PAR_USE_UVANIMATION    texture-frame animation
//   PAR_RECEIVE_AMBIENT, PAR_RECEIVE_SUNLIGHT, PAR_USE_LIGHTMASK,
//   PAR_RECEIVE_CUBEMAPS (0 to 3), PAR_RECEIVE_LINEARFOG,
//   PAR_RECEIVE_EXP2FOG, PAR_USE_BLACKFOG
//
// Vertex registers: c0-c2 world rows, c4-c7 projection rows, c8 camera
// position and screen distance, c9 camera direction and particle scale, c10
// and c11 the quad's world axes, c12 lifetime and HDR intensity, c13 global
// acceleration and the per-particle unpack factor, c17 wind, c18 and c19
// the cube maps' world positions, c20 and c21 the frame grid; b0 repeat
// once, b1 loop.
// Pixel registers: c14 and c15 the sun's direction and colour (where the
// particle pass loads them), c16 ambient, c17 the HDR factor (x), c28
// the point sprites' frame tiles, c29 the HDR coefficient, c30 and c31 the
// fog (linear start, 1 / linear range; colour and squared density); s0 the
// texture, s1 the light mask, s8 and s9 the global and local cube maps.
// Both stages compile from this text: a number that both stages use (c17)
// names a different constant in each.

namespace GDRV_HlslLibrary {

constexpr char kParticles[] = R"HLSL(// Effect particles: point sprites, quads and rotated quads.
#ifndef PAR_USE_POINT_SPRITE
#define PAR_USE_POINT_SPRITE 0
#endif
#ifndef PAR_USE_ROTATION
#define PAR_USE_ROTATION 0
#endif
#ifndef PAR_USE_UVANIMATION
#define PAR_USE_UVANIMATION 0
#endif
#ifndef PAR_RECEIVE_AMBIENT
#define PAR_RECEIVE_AMBIENT 0
#endif
#ifndef PAR_RECEIVE_SUNLIGHT
#define PAR_RECEIVE_SUNLIGHT 0
#endif
#ifndef PAR_USE_LIGHTMASK
#define PAR_USE_LIGHTMASK 0
#endif
#ifndef PAR_RECEIVE_CUBEMAPS
#define PAR_RECEIVE_CUBEMAPS 0
#endif
#ifndef PAR_RECEIVE_LINEARFOG
#define PAR_RECEIVE_LINEARFOG 0
#endif
#ifndef PAR_RECEIVE_EXP2FOG
#define PAR_RECEIVE_EXP2FOG 0
#endif
#ifndef PAR_USE_BLACKFOG
#define PAR_USE_BLACKFOG 0
#endif

// Quads carry a normal when something lights them by direction.
#if !PAR_USE_POINT_SPRITE && (PAR_RECEIVE_SUNLIGHT || PAR_RECEIVE_CUBEMAPS > 0)
#define PAR_NORMAL 1
#else
#define PAR_NORMAL 0
#endif

// ---- vertex constants
float4 gm_ToWorld[3]                : register(c0);
float4 gm_ToProj[4]                 : register(c4);
float4 gv_CameraPosAndScreenDist    : register(c8);
float4 gv_CameraDirAndScaleFactor   : register(c9);
float4 gv_XScale                    : register(c10);
float4 gv_YScale                    : register(c11);
float4 gv_ParticlesParams           : register(c12);
float4 gv_GlobalAcceleration        : register(c13);
float4 gv_Wind                      : register(c17);
float4 gv_GlobalCubeMapWorldPos     : register(c18);
float4 gv_LocalCubeMapWorldPos      : register(c19);
float4 gv_VsUVAnimParams[2]         : register(c20);
bool   gb_UVAnimRepeatOnce          : register(b0);
bool   gb_UVAnimLoop                : register(b1);

// ---- pixel constants
float4 gv_DirectionalLightDir       : register(c14);
float4 gv_DirectionalLightColor     : register(c15);
float4 gv_BaseAmbient               : register(c16);
float4 gv_HDRCoef                   : register(c17);
float4 gv_TextureAnimationPsCoefs   : register(c28);
float4 gf_HDRCoefficient            : register(c29);
float4 gv_FogParams[2]              : register(c30);

sampler2D   gs_ParticleTexture      : register(s0);
sampler2D   gs_ParcticleMask        : register(s1);
samplerCUBE gs_GlobalCubeMap        : register(s8);
samplerCUBE gs_LocalCubeMap         : register(s9);

// ---- shared computations

float3 vToWorld(float3 v_Position)
{
    float4 v = float4(v_Position, 1.0);
    return float3(dot(gm_ToWorld[0], v), dot(gm_ToWorld[1], v), dot(gm_ToWorld[2], v));
}

float4 vProject(float3 v_World)
{
    float4 v = float4(v_World, 1.0);
    return float4(dot(gm_ToProj[0], v), dot(gm_ToProj[1], v), dot(gm_ToProj[2], v), dot(gm_ToProj[3], v));
}

// The lifetime from the life-delta byte, and the colour at the age between
// the start and end colours over the key span (start and range fractions
// of the lifetime).
float4 vParticleColor(float4 v_Start, float4 v_End, float f_Age, float f_LifeDelta, float2 v_LifeKeys)
{
    float f_Delta = f_LifeDelta * 255.0;
    float f_Life = gv_ParticlesParams.x + f_Delta * (60.0 / 127.0) - 60.0;
    float f_T0 = v_LifeKeys.x * f_Life;
    float f_T01 = v_LifeKeys.y * f_Life;
    float f_Key = f_T01 != 0.0 ? saturate((f_Age - f_T0) / f_T01) : 1.0;
    float4 v_Color = lerp(v_Start, v_End, f_Key);
    v_Color.rgb *= gv_ParticlesParams.y;
    return v_Color;
}

float3 vAccelerate(float3 v_World, float3 v_Bytes, float f_Age)
{
    float3 v_Delta = ((v_Bytes * 2.0 - 1.0) * 255.0) + 1.0;
    float3 v_Acceleration = gv_GlobalAcceleration.xyz + v_Delta * gv_GlobalAcceleration.w;
    return v_World + v_Acceleration * f_Age * f_Age;
}

// Squared distance for exponential fog, distance for linear fog; 0
// without fog.
float fFogDepth(float3 v_World)
{
    float3 v = v_World - gv_CameraPosAndScreenDist.xyz;
#if PAR_RECEIVE_EXP2FOG
    return dot(v, v);
#elif PAR_RECEIVE_LINEARFOG
    return length(v);
#else
    return 0.0;
#endif
}

// The frame of the texture animation at an age, as (column, line).
float2 vAnimFrame(float f_Age, float f_Offset)
{
    float f_Columns = gv_VsUVAnimParams[0].x;
    float f_Lines = gv_VsUVAnimParams[0].y;
    float f_Rate = gv_VsUVAnimParams[1].x;
    float f_Count = gv_VsUVAnimParams[1].z;
    float f_Last = gv_VsUVAnimParams[1].w;
    float f_Base = floor(f_Offset * f_Last);
    float f_Frame = floor(f_Rate * f_Age) + f_Base;
    if (gb_UVAnimLoop)
        f_Frame = f_Frame - floor(f_Frame / f_Count) * f_Count;
    else if (gb_UVAnimRepeatOnce)
        f_Frame = f_Frame < 2.0 * f_Count ? f_Frame - floor(f_Frame / f_Count) * f_Count : f_Last;
    else
        f_Frame = min(f_Frame, f_Last);
    float f_Line = floor(f_Frame / f_Columns);
    float f_Column = f_Frame - f_Line * f_Columns;
    return float2(f_Column, f_Lines - 1.0 - f_Line);
}

float2 vAnimateUV(float2 v_UV, float f_Age, float f_Offset)
{
    return (v_UV + vAnimFrame(f_Age, f_Offset)) * gv_VsUVAnimParams[0].zw;
}

float3 vFog(float3 v_Color, float f_Depth)
{
#if PAR_RECEIVE_LINEARFOG
    float f = saturate((f_Depth - gv_FogParams[0].x) * gv_FogParams[0].y);
#if PAR_USE_BLACKFOG
    return v_Color * (1.0 - f);
#else
    return lerp(v_Color, gv_FogParams[1].rgb, f);
#endif
#elif PAR_RECEIVE_EXP2FOG
    float f = 1.0 / exp(f_Depth * gv_FogParams[1].w);
#if PAR_USE_BLACKFOG
    return v_Color * f;
#else
    return lerp(gv_FogParams[1].rgb, v_Color, f);
#endif
#else
    return v_Color;
#endif
}

// Every pixel result: fogged, then scaled by the HDR factor.
float4 vFinish(float4 v_Out, float f_FogDepth)
{
    v_Out.rgb = vFog(v_Out.rgb, f_FogDepth) * gv_HDRCoef.x;
    return v_Out;
}

// ---- point sprites

struct PAR_st_PointSpriteCPUAnimation
{
    float4 v_PositionAge  : POSITION;
    float4 v_StartColor   : COLOR0;
    float4 v_EndColor     : COLOR1;
    float4 v_Acceleration : TEXCOORD0;  // xyz bytes, w life delta
    float4 v_LifeScale    : TEXCOORD1;  // xy the scale's two bytes, zw the life keys
};

struct PAR_st_PointSpriteOut
{
    float4 v_Position : POSITION;
    float  f_Size     : PSIZE;
    float4 v_Color    : COLOR0;
    float4 v_Extra    : TEXCOORD1;  // x fog depth, yz the animation frame
};

PAR_st_PointSpriteOut PAR_VS_PointSpriteCPUAnim(PAR_st_PointSpriteCPUAnimation In)
{
    PAR_st_PointSpriteOut Out;
    float f_Age = In.v_PositionAge.w;
    float3 v_World = vToWorld(In.v_PositionAge.xyz);
    v_World = vAccelerate(v_World, In.v_Acceleration.xyz, f_Age);
    Out.v_Position = vProject(v_World);
    Out.v_Color = vParticleColor(In.v_StartColor, In.v_EndColor, f_Age, In.v_Acceleration.w, In.v_LifeScale.zw);
    float f_Scale = (In.v_LifeScale.x * 256.0 + In.v_LifeScale.y) * 255.0;
    float f_Distance = max(length(v_World - gv_CameraPosAndScreenDist.xyz), 0.0001);
    Out.f_Size = f_Scale * gv_CameraDirAndScaleFactor.w * gv_CameraPosAndScreenDist.w / f_Distance;
    Out.v_Extra = float4(fFogDepth(v_World), 0.0, 0.0, 0.0);
#if PAR_USE_UVANIMATION
    Out.v_Extra.yz = vAnimFrame(f_Age, 0.0);
#endif
    return Out;
}

struct PAR_st_PointSpriteIn
{
    float4 v_Color   : COLOR0;
    float2 v_UV      : TEXCOORD0;
    float4 v_Extra   : TEXCOORD1;
};

float4 PAR_PS_PointSpriteTexMulColor(PAR_st_PointSpriteIn In) : COLOR0
{
    float2 v_UV = float2(In.v_UV.x, 1.0 - In.v_UV.y);
#if PAR_USE_UVANIMATION
    v_UV = (v_UV + In.v_Extra.yz) * gv_TextureAnimationPsCoefs.xy;
#endif
    float4 v_Color = In.v_Color;
#if PAR_RECEIVE_AMBIENT
    v_Color.rgb += gv_BaseAmbient.rgb;
#endif
    return vFinish(tex2D(gs_ParticleTexture, v_UV) * v_Color, In.v_Extra.x);
}

// ---- quads and rotated quads

struct PAR_st_QuadVertexCPUAnimation
{
    float4 v_PositionAge  : POSITION;   // the particle's centre
    float4 v_StartColor   : COLOR0;
    float4 v_EndColor     : COLOR1;
    float4 v_Acceleration : TEXCOORD0;  // xyz bytes, w life delta
    float4 v_UVCorner     : TEXCOORD1;  // xy uv, zw corner
    float4 v_Life         : TEXCOORD2;  // xy the life keys
    float2 v_Scales       : TEXCOORD3;
};

struct PAR_st_RotQuadVertexCPUAnimation
{
    float4 v_PositionAge  : POSITION;   // the corner, already rotated
    float4 v_StartColor   : COLOR0;
    float4 v_EndColor     : COLOR1;
    float4 v_Acceleration : TEXCOORD0;  // xyz bytes, w life delta
    float4 v_UVLife       : TEXCOORD1;  // xy uv, zw the life keys
    float4 v_NormalOffset : TEXCOORD2;  // w the animation's frame offset
};

struct PAR_st_QuadOut
{
    float4 v_Position : POSITION;
    float4 v_Color    : COLOR0;
    float4 v_UVFog    : TEXCOORD0;  // xy uv, z fog depth
    float4 v_Normal   : TEXCOORD1;  // xyz normal, w the cube maps' blend
};

// The normal's w: the share of the local cube map, by the nearer of the
// two cube maps' positions.
float fCubeBlend(float3 v_World)
{
    float f_Global = length(v_World - gv_GlobalCubeMapWorldPos.xyz);
    float f_Local = length(v_World - gv_LocalCubeMapWorldPos.xyz);
    return saturate(f_Global / max(f_Global + f_Local, 0.0001));
}

PAR_st_QuadOut PAR_VS_QuadCPUAnim(PAR_st_QuadVertexCPUAnimation In)
{
    PAR_st_QuadOut Out;
    float f_Age = In.v_PositionAge.w;
    float2 v_UV = float2(1.0 - In.v_UVCorner.x, In.v_UVCorner.y);
#if PAR_USE_UVANIMATION
    v_UV = vAnimateUV(v_UV, f_Age, 0.0);
#endif
    float2 v_Corner = -(In.v_UVCorner.zw * 2.0 - 1.0) * gv_CameraDirAndScaleFactor.w;
    float3 v_Centre = vToWorld(In.v_PositionAge.xyz);
    float3 v_Offset = v_Corner.x * gv_XScale.xyz * In.v_Scales.x + v_Corner.y * gv_YScale.xyz * In.v_Scales.y;
    float3 v_World = vAccelerate(v_Centre + v_Offset, In.v_Acceleration.xyz, f_Age);
    Out.v_Position = vProject(v_World);
    Out.v_Color = vParticleColor(In.v_StartColor, In.v_EndColor, f_Age, In.v_Acceleration.w, In.v_Life.xy);
    Out.v_UVFog = float4(v_UV, fFogDepth(v_World), 0.0);
    Out.v_Normal = float4(0.0, 0.0, 1.0, 0.0);
#if PAR_NORMAL
    float f_Length = length(v_Offset);
    Out.v_Normal.xyz = f_Length > 0.0 ? v_Offset / f_Length : float3(0.0, 0.0, 1.0);
    Out.v_Normal.w = fCubeBlend(v_World);
#endif
    return Out;
}

PAR_st_QuadOut PAR_VS_RotQuadSWAnim(PAR_st_RotQuadVertexCPUAnimation In)
{
    PAR_st_QuadOut Out;
    float f_Age = In.v_PositionAge.w;
    float2 v_UV = In.v_UVLife.xy;
#if PAR_USE_UVANIMATION
    v_UV = vAnimateUV(v_UV, f_Age, In.v_NormalOffset.w);
#endif
    float3 v_World = vAccelerate(vToWorld(In.v_PositionAge.xyz), In.v_Acceleration.xyz, f_Age);
    Out.v_Position = vProject(v_World);
    Out.v_Color = vParticleColor(In.v_StartColor, In.v_EndColor, f_Age, In.v_Acceleration.w, In.v_UVLife.zw);
    Out.v_UVFog = float4(v_UV, fFogDepth(v_World), 0.0);
    Out.v_Normal = float4(0.0, 1.0, 0.0, 0.0);
#if PAR_NORMAL
    Out.v_Normal.w = fCubeBlend(v_World);
#endif
    return Out;
}

struct PAR_st_QuadIn
{
    float4 v_Color  : COLOR0;
    float4 v_UVFog  : TEXCOORD0;
    float4 v_Normal : TEXCOORD1;
};

float4 PAR_PS_QuadTexMulColor(PAR_st_QuadIn In) : COLOR0
{
    float2 v_UV = In.v_UVFog.xy;
    float3 v_Light = In.v_Color.rgb;
#if PAR_RECEIVE_SUNLIGHT
    float3 v_Sun = saturate(dot(In.v_Normal.xyz, -gv_DirectionalLightDir.xyz)) * gv_DirectionalLightColor.rgb;
#if PAR_USE_LIGHTMASK
    v_Sun *= tex2D(gs_ParcticleMask, v_UV).r;
#endif
    v_Light += v_Sun;
#endif
#if PAR_RECEIVE_AMBIENT
    v_Light += gv_BaseAmbient.rgb;
#endif
#if PAR_RECEIVE_CUBEMAPS > 0
    float3 v_Lookup = In.v_Normal.xzy;
    float3 v_Cube = texCUBE(gs_GlobalCubeMap, v_Lookup).rgb;
#if PAR_RECEIVE_CUBEMAPS >= 2
    v_Cube = lerp(v_Cube, texCUBE(gs_LocalCubeMap, v_Lookup).rgb, In.v_Normal.w);
#endif
    v_Light += v_Cube;
#endif
    return vFinish(tex2D(gs_ParticleTexture, v_UV) * float4(v_Light, In.v_Color.a), In.v_UVFog.z);
}

// ---- entry points

#if PAR_USE_POINT_SPRITE
PAR_st_PointSpriteOut VertexShader_Main(PAR_st_PointSpriteCPUAnimation In)
{
    return PAR_VS_PointSpriteCPUAnim(In);
}

float4 PixelShader_Main(PAR_st_PointSpriteIn In) : COLOR0
{
    return PAR_PS_PointSpriteTexMulColor(In);
}
#else
#if PAR_USE_ROTATION
PAR_st_QuadOut VertexShader_Main(PAR_st_RotQuadVertexCPUAnimation In)
{
    return PAR_VS_RotQuadSWAnim(In);
}
#else
PAR_st_QuadOut VertexShader_Main(PAR_st_QuadVertexCPUAnimation In)
{
    return PAR_VS_QuadCPUAnim(In);
}
#endif

float4 PixelShader_Main(PAR_st_QuadIn In) : COLOR0
{
    return PAR_PS_QuadTexMulColor(In);
}
#endif
)HLSL";

}  // namespace GDRV_HlslLibrary
