// The 197 node types: their descriptors (sid, editor texts, editor inputs,
// internal flag, palette group), the shape each type's initialisation gives
// its node, the factory and the naming of outputs.
#include "engine/graphicdxkit/shaders/shd_graph_nodes.h"
#include "trov/core/trov_memory.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The zero byte stands in for a packed shape where no connection is wanted. Types 22, 24, 26 and
// 27 use it for their third input, and their editor lists stop at two entries, so the extra input
// exists on the node without being offered in the editor. An input or output entry left out of a
// shape row reads as this same zero.
constexpr u8 UT = 0;  // an input no connection can fill
// Packs a value type and an attribute number into one byte for the shape table. The digit in the
// name is the component count and the argument is the attribute, so F4(1) is a Float4 with
// attribute 1. SHD_cl_TableNode::vInit takes the byte apart again with SHD_fn_eShapeType and
// SHD_fn_eShapeAttribute. These helpers are constexpr so that the table can be built from
// constants.
constexpr u8 F1(u32 a)
{
    return SHD_fn_ucShape(SHD_eValueType_Float1, a);
}
constexpr u8 F2(u32 a)
{
    return SHD_fn_ucShape(SHD_eValueType_Float2, a);
}
constexpr u8 F3(u32 a)
{
    return SHD_fn_ucShape(SHD_eValueType_Float3, a);
}
constexpr u8 F4(u32 a)
{
    return SHD_fn_ucShape(SHD_eValueType_Float4, a);
}

}  // namespace

// A row's position is its node type: lookups index this table directly, so the leading id must
// equal the position and a new type goes in at the same place here and in SHD_C_astNodeShapes.
// After the sid come the long text in two languages and the short text in two languages, then the
// editor input count with its label ids, the internal flag and the palette group. Each sid must
// start with "eSID_", because output naming skips five characters without checking. Renaming a sid
// changes both what SHD_fn_lFindNodeType accepts and the generated variable names.
const SHD_st_NodeDescriptor SHD_C_astNodeDescriptors[SHD_C_ulNodeTypeCount] = {
    {0, "eSID_Unknown", "Unknown", "Inconnu", "Unknown", "Inconnu", 0, {}, 1, 0},
    {1, "eSID_Output", "Output", "Sortie", "Output", "Sortie", 4, {49, 1, 32, 50}, 1, 0},
    {2, "eSID_ConstantColor", "Defines a constant color that will be used by this shader", "Definit une couleur constante qui sera utilisée par ce shader", "Solid Color", "Couleur Simple", 0, {}, 0, 1},
    {3, "eSID_SunColor", "Sun Color", "Sun Color", "Sun Color", "Sun Color", 0, {}, 0, 1},
    {4, "eSID_AmbientColor", "Ambient Color", "Ambient Color", "Ambient Color", "Ambient Color", 0, {}, 0, 1},
    {5, "eSID_SunAndAmbient", "Sun and Ambient Color", "Sun and Ambient Color", "Sun and Ambient Color", "Sun and Ambient Color", 0, {}, 0, 1},
    {6, "eSID_ConstantVector", "Constant Vector", "Constant Vector", "Constant Vector", "Constant Vector", 0, {}, 0, 1},
    {7, "eSID_ConstantUVWQ", "Constant UVs", "Constant UVs", "Constant UVs", "Constant UVs", 0, {}, 0, 1},
    {8, "eSID_UVSource", "UV-Source", "UV-Source", "UV-Source", "UV-Source", 0, {}, 0, 1},
    {9, "eSID_UVChannel", "UV-Channel", "UV-Channel", "UV-Channel", "UV-Channel", 0, {}, 1, 0},
    {10, "eSID_UVChannel0", "UV-Channel 1", "UV-Channel 1", "UV-Channel 1", "UV-Channel 1", 0, {}, 1, 0},
    {11, "eSID_UVChannel1", "UV-Channel 2", "UV-Channel 2", "UV-Channel 2", "UV-Channel 2", 0, {}, 1, 0},
    {12, "eSID_UVChannel2", "UV-Channel 3", "UV-Channel 3", "UV-Channel 3", "UV-Channel 3", 0, {}, 1, 0},
    {13, "eSID_UVChannel3", "UV-Channel 4", "UV-Channel 4", "UV-Channel 4", "UV-Channel 4", 0, {}, 1, 0},
    {14, "eSID_Normal", "Normal", "Normal", "Normal", "Normal", 0, {}, 0, 1},
    {15, "eSID_VertexNormal", "Vertex Normal", "Vertex Normal", "Vertex Normal", "Vertex Normal", 0, {}, 0, 1},
    {16, "eSID_DiffuseLighting", "Diffuse Lighting", "Diffuse Lighting", "Diffuse Lighting", "Diffuse Lighting", 4, {2, 3, 4, 5}, 1, 0},
    {17, "eSID_SpecularLighting", "Specular Lighting", "Specular Lighting", "Specular Lighting", "Specular Lighting", 3, {2, 6, 7}, 1, 0},
    {18, "eSID_DiffuseSunLighting", "Diffuse Sun Lighting", "Diffuse Sun Lighting", "Diffuse Sun Lighting", "Diffuse Sun Lighting", 2, {2, 4}, 1, 0},
    {19, "eSID_DiffuseSunLightingWithoutShadow", "Diffuse Sun Lighting without shadow", "Diffuse Sun Lighting without shadow", "Diffuse Sun Lighting without shadow", "Diffuse Sun Lighting without shadow", 2, {2, 4}, 1, 0},
    {20, "eSID_SpecularSunLighting", "Specular Sun Lighting", "Specular Sun Lighting", "Specular Sun Lighting", "Specular Sun Lighting", 3, {2, 6, 7}, 1, 0},
    {21, "eSID_AmbientSelfIllum", "Ambient and self illumination", "Ambient and self illumination", "Ambient and self illumination", "Ambient and self illumination", 3, {2, 3, 5}, 1, 0},
    {22, "eSID_ShadowTermSunLight", "Sun light shadow term", "Sun light shadow term", "Sun light shadow term", "Sun light shadow term", 2, {2, 2}, 1, 0},
    {23, "eSID_ShadowTermSunLightOneSM", "One SM Sun light shadow term", "One SM Sun light shadow term", "One SM Sun light shadow term", "One SM Sun light shadow term", 2, {2, 2}, 1, 0},
    {24, "eSID_ShadowTermSunLight2VP", "Sun light shadow term with 2 viewports", "Sun light shadow term with 2 viewports", "Sun light shadow term with 2 viewports", "Sun light shadow term with 2 viewports", 2, {2, 2}, 1, 0},
    {25, "eSID_ShadowTermSunLightOneSM2VP", "One SM Sun light shadow term with 2 viewports", "One SM Sun light shadow term with 2 viewports", "One SM Sun light shadow term with 2 viewports", "One SM Sun light shadow term with 2 viewports", 2, {2, 2}, 1, 0},
    {26, "eSID_DGShadowTermSunLight", "Sun light shadow term for detail grass", "Sun light shadow term for detail grass", "Sun light shadow term for detail grass", "Sun light shadow term for detail grass", 2, {2, 2}, 1, 0},
    {27, "eSID_DGShadowTermSunLightOneSM", "Sun light shadow term one sm version for detail grass", "Sun light shadow term one sm version for detail grass", "Sun light shadow term one sm version for detail grass", "Sun light shadow term one sm version for detail grass", 2, {2, 2}, 1, 0},
    {28, "eSID_ShadowTermParallel", "Directional light shadow term", "Directional light shadow term", "Directional light shadow term", "Directional light shadow term", 2, {9, 2}, 1, 0},
    {29, "eSID_ShadowTermLocal", "Spot light shadow term", "Spot light shadow term", "Spot light shadow term", "Spot light shadow term", 2, {9, 2}, 1, 0},
    {30, "eSID_ComputeParallelShadowMap", "Compute parallel shadow map", "Compute parallel shadow map", "Compute parallel shadow map", "Compute parallel shadow map", 0, {}, 1, 0},
    {31, "eSID_ComputeLocalShadowMap", "Compute local shadow map", "Compute local shadow map", "Compute local shadow map", "Compute local shadow map", 0, {}, 1, 0},
    {32, "eSID_MUL", "Multiplier", "Multiplier", "Multiplier", "Multiplier", 2, {8, 8}, 0, 4},
    {33, "eSID_MUL2X", "Multiplier 2x", "Multiplier 2x", "Multiplier 2x", "Multiplier 2x", 2, {8, 8}, 0, 4},
    {34, "eSID_ADD", "Additionner", "Additionner", "Additionner", "Additionner", 2, {8, 8}, 0, 4},
    {35, "eSID_UV_MUL", "UV Multiplier", "UV Multiplier", "UV Multiplier", "UV Multiplier", 2, {9, 9}, 0, 5},
    {36, "eSID_UV_MUL2X", "UV Multiplier 2x", "UV Multiplier 2x", "UV Multiplier 2x", "UV Multiplier 2x", 2, {9, 9}, 0, 5},
    {37, "eSID_UV_ADD", "UV Additionner", "UV Additionner", "UV Additionner", "UV Additionner", 2, {9, 9}, 0, 5},
    {38, "eSID_Tex2D", "Texture 2D", "Texture 2D", "Texture 2D", "Texture 2D", 1, {9}, 0, 3},
    {39, "eSID_OffsetBump", "Offset Bump Texture", "Offset Bump Texture", "Offset Bump Texture", "Offset Bump Texture", 1, {9}, 0, 3},
    {40, "eSID_TexBump", "Normal map", "Normal map", "Normal map", "Normal map", 1, {9}, 0, 3},
    {41, "eSID_Combiner4D", "Color Combiner", "Color Combiner", "Color Combiner", "Color Combiner", 4, {10, 11, 12, 13}, 0, 4},
    {42, "eSID_Blender", "Alpha Blending", "Alpha Blending", "Alpha Blending", "Alpha Blending", 3, {8, 8, 14}, 0, 4},
    {43, "eSID_FurColorBlender", "Fur Color Blender", "Fur Color Blender", "Fur Color Blender", "Fur Color Blender", 5, {8, 8, 14, 8, 14}, 0, 4},
    {44, "eSID_FurLayer", "Fur Layer", "Fur Layer", "Fur Layer", "Fur Layer", 0, {}, 0, 1},
    {45, "eSID_UV_Combiner4D", "UV Combiner", "UV Combiner", "UV Combiner", "UV Combiner", 4, {15, 16, 17, 18}, 0, 5},
    {46, "eSID_UV_Blender", "UV Alpha Blending", "UV Alpha Blending", "UV Alpha Blending", "UV Alpha Blending", 3, {9, 9, 19}, 0, 5},
    {47, "eSID_Normal2UV", "Normal->UVs", "Normal->UVs", "Normal->UVs", "Normal->UVs", 1, {2}, 0, 4},
    {48, "eSID_RGB2UV", "RGB->UVs", "RGB->UVs", "RGB->UVs", "RGB->UVs", 1, {8}, 0, 4},
    {49, "eSID_UV2RGB", "UVs->RGB", "UVs->RGB", "UVs->RGB", "UVs->RGB", 1, {9}, 0, 5},
    {50, "eSID_MainOutput", "Main definition node for the shader", "Main definition node for the shader", "Shader Definition", "Définition du Shader", 22, {20, 21, 22, 27, 5, 23, 24, 28, 25, 26, 31, 32, 33, 38, 40, 41, 42, 43, 44, 45, 46, 51}, 0, 0},
    {51, "eSID_Invert", "Invert", "Invert", "Invert", "Invert", 1, {8}, 0, 4},
    {52, "eSID_LightCurveBase", " ", " ", "SHD_SN_LightCurveBase", "SHD_SN_LightCurveBase", 1, {}, 1, 7},
    {53, "eSID_LightCurve_Linear", "Default lighting response curve : Linear variation from unlit to fully lit.", "Default lighting response curve : Linear variation from unlit to fully lit.", "Light Curve Linear ", "Courbe linéaire", 1, {}, 0, 7},
    {54, "eSID_LightCurve_Ramp", "Light Curve Cell Shading", "Light Curve Cell Shading", "Light Curve Cell Shading", "Light Curve Cell Shading", 1, {}, 0, 7},
    {55, "eSID_UVScroll", "UV Scroll", "UV Scroll", "UV Scroll", "UV Scroll", 1, {9}, 0, 5},
    {56, "eSID_UVRotate", "UV Rotate", "UV Rotate", "UV Rotate", "UV Rotate", 1, {9}, 0, 5},
    {57, "eSID_VertexUVSource", "Vertex UV-Source", "Vertex UV-Source", "Vertex UV-Source", "Vertex UV-Source", 0, {}, 0, 1},
    {58, "eSID_VertexUVScroll", "Vertex UV Scroll", "Vertex UV Scroll", "Vertex UV Scroll", "Vertex UV Scroll", 2, {9, 39}, 0, 5},
    {59, "eSID_VertexUVRotate", "Vertex UV Rotate", "Vertex UV Rotate", "Vertex UV Rotate", "Vertex UV Rotate", 2, {9, 39}, 0, 5},
    {60, "eSID_VertexUVToPixelUV", "VertexUVToPixel", "VertexUVToPixel", "VertexUVToPixel", "VertexUVToPixel", 1, {9}, 0, 5},
    {61, "eSID_LinearFresnel", "Linear Fresnel", "Linear Fresnel", "Linear Fresnel", "Linear Fresnel", 1, {2}, 0, 4},
    {62, "eSID_ExtrusionMap", "Extrusion", "Extrusion", "Extrusion", "Extrusion", 4, {9, 8, 8, 2}, 0, 3},
    {63, "eSID_Clamp", "RGBA Clamp", "RGBA Clamp", "RGBA Clamp", "RGBA Clamp", 1, {8}, 0, 4},
    {64, "eSID_LODDelta", "LOD Delta", "LOD Delta", "LOD Delta", "LOD Delta", 0, {}, 0, 1},
    {65, "eSID_LODMUL", "LOD Multiplier", "LOD Multiplier", "LOD Multiplier", "LOD Multiplier", 1, {8}, 0, 4},
    {66, "eSID_LODBlender", "LOD Blending", "LOD Blending", "LOD Blending", "LOD Blending", 2, {8, 8}, 0, 4},
    {67, "eSID_UVLODBlender", "UV LOD Blending", "UV LOD Blending", "UV LOD Blending", "UV LOD Blending", 2, {9, 9}, 0, 5},
    {68, "eSID_Luminance", "Luminance", "Luminance", "Luminance", "Luminance", 1, {8}, 0, 4},
    {69, "eSID_ConstantMUL", "Multiplier Constant", "Multiplier Constant", "Multiplier Constant", "Multiplier Constant", 1, {8}, 0, 4},
    {70, "eSID_PlatformConstantMUL", "Platform Multiplier Constant", "Platform Multiplier Constant", "Platform Multiplier Constant", "Platform Multiplier Constant", 1, {8}, 0, 4},
    {71, "eSID_UV_ConstantMUL", "UV Multiplier Constant", "UV Multiplier Constant", "UV Multiplier Constant", "UV Multiplier Constant", 1, {9}, 0, 5},
    {72, "eSID_RGB_Ramp", "RGB Ramp", "RGB Ramp", "RGB Ramp", "RGB Ramp", 2, {8, 29}, 0, 4},
    {73, "eSID_ParticleUVScroll", "Particle UV Scroll", "Particle UV Scroll", "Particle UV Scroll", "Particle UV Scroll", 2, {9, 30}, 0, 6},
    {74, "eSID_ParticleUVRotate", "Particle UV Rotate", "Particle UV Rotate", "Particle UV Rotate", "Particle UV Rotate", 2, {9, 30}, 0, 6},
    {75, "eSID_SfxParticleColor", "Mesh particle color", "Mesh particle color", "Mesh particle color", "Mesh particle color", 0, {}, 0, 6},
    {76, "eSID_ZOffset", " ", " ", " ", " ", 1, {31}, 1, 0},
    {77, "eSID_SpecularResult", "Specular Result", "Specular Result", "Specular Result", "Specular Result", 0, {}, 0, 1},
    {78, "eSID_FlatChrome", "Flat Chrome", "Flat Chrome", "Flat Chrome", "Flat Chrome", 2, {2, 9}, 0, 4},
    {79, "eSID_Tangent2Screen", "Tangent to Screen", "Tangent to Screen", "Tangent to Screen", "Tangent to Screen", 1, {2}, 0, 4},
    {80, "eSID_World2Screen", "World to Screen", "World to Screen", "World to Screen", "World to Screen", 1, {2}, 0, 4},
    {81, "eSID_Normalize", "Normalize4D", "Normalize4D", "Normalize4D", "Normalize4D", 1, {2}, 0, 4},
    {82, "eSID_Normalize3D", "Normalize3D", "Normalize3D", "Normalize3D", "Normalize3D", 1, {2}, 0, 4},
    {83, "eSID_TexBumpTangent", "Tangent Normal map", "Tangent Normal map", "Tangent Normal map", "Tangent Normal map", 1, {9}, 0, 3},
    {84, "eSID_MaterialColor_Emissive", "Material Color 1", "Material Color 1", "Material Color 1", "Material Color 1", 0, {}, 0, 2},
    {85, "eSID_MaterialColor_Diffuse", "Material Color 2", "Material Color 2", "Material Color 2", "Material Color 2", 0, {}, 0, 2},
    {86, "eSID_MaterialColor_Specular", "Material Color 3", "Material Color 3", "Material Color 3", "Material Color 3", 0, {}, 0, 2},
    {87, "eSID_MaterialInput", "Material Color", "Material Color", "Material Color", "Material Color", 0, {}, 1, 2},
    {88, "eSID_SpecularCubeMap", "CubeMap Specular", "CubeMap Specular", "CubeMap Specular", "CubeMap Specular", 3, {2, 34, 35}, 0, 3},
    {89, "eSID_DiffuseCubeMap", "CubeMap Diffuse", "CubeMap Diffuse", "CubeMap Diffuse", "CubeMap Diffuse", 2, {2, 34}, 0, 3},
    {90, "eSID_FakeCubeMap", "CubeMap Fake", "CubeMap Fake", "CubeMap Fake", "CubeMap Fake", 1, {2}, 0, 3},
    {91, "eSID_VertexColor", "Vertex Color", "Vertex Color", "Vertex Color", "Vertex Color", 0, {}, 0, 1},
    {92, "eSID_VertexLightColor", "Vertex Light Color", "Vertex Light Color", "Vertex Light Color", "Vertex Light Color", 0, {}, 0, 1},
    {93, "eSID_ParticleNormalMap", "Particle Normal Map", "Particle Normal Map", "Particle Normal Map", "Particle Normal Map", 1, {9}, 0, 6},
    {94, "eSID_ProjectiveTex", "Mirror texture", "Mirror texture", "Mirror texture", "Texture Miroir", 1, {9}, 0, 3},
    {95, "eSID_Position", "Position", "Position", "Position", "Position", 0, {}, 0, 1},
    {96, "eSID_PositionZOnly", "Positionz", "Positionz", "Positionz", "Positionz", 0, {}, 1, 1},
    {97, "eSID_VertexScreenPosition", "Vertex Position", "Vertex Position", "Vertex Position", "Vertex Position", 0, {}, 0, 1},
    {98, "eSID_OffsetBumpWithInput", "Offset Bump With Input", "Offset Bump With Input", "Offset Bump With Input", "Offset Bump With Input", 1, {9}, 0, 3},
    {99, "eSID_DiffuseAndSpecularLighting", "Diffuse And Specular Lighting", "Diffuse And Specular Lighting", "Diffuse And Specular Lighting", "Diffuse And Specular Lighting", 6, {2, 3, 4, 5, 6, 7, 2}, 1, 0},
    {100, "eSID_ColorSelector", "Color Selector", "Color Selector", "Color Selector", "Color Selector", 1, {8}, 0, 4},
    {101, "eSID_MipmapColorCalc", "Mipmap Color Calc", "Mipmap Color Calc", "Mipmap Color Calc", "Mipmap Color Calc", 4, {8, 8, 8, 8, 9}, 1, 4},
    {102, "eSID_LightCurve_OverLap", "Light Curve Overlap", "Light Curve Overlap", "Light Curve Overlap", "Light Curve Overlap", 1, {}, 0, 7},
    {103, "eSID_CubeAmbient", "Cube Ambient", "Cube Ambient", "Cube Ambient", "Cube Ambient", 0, {}, 0, 1},
    {104, "eSID_GlowLimit", "Glow Limit", "Glow Limit", "Glow Limit", "Glow Limit", 0, {}, 0, 1},
    {105, "eSID_ScreenDepth", "FOR DEBUG ONLY !", "FOR DEBUG ONLY !", "ScreenDepth DEBUG ONLY", "ScreenDepth DEBUG ONLY", 0, {}, 0, 1},
    {106, "eSID_DepthAlpha", "Depth Alpha", "Depth Alpha", "Depth Alpha", "Depth Alpha", 0, {39}, 0, 6},
    {107, "eSID_SinusFX", "SinusFX", "SinusFX", "SinusFX", "SinusFX", 0, {}, 0, 1},
    {108, "eSID_PointCollision", "PointCollision", "PointCollision", "PointCollision", "PointCollision", 0, {}, 0, 1},
    {109, "eSID_TreeCollision", "TreeCollision", "TreeCollision", "TreeCollision", "TreeCollision", 0, {}, 0, 1},
    {110, "eSID_ConeCollision", "ConeCollision", "ConeCollision", "ConeCollision", "ConeCollision", 0, {}, 0, 1},
    {111, "eSID_SinusFX_UV2", "SinusFX_UVInput", "SinusFX_UVInput", "SinusFX_UVInput", "SinusFX_UVInput", 1, {9}, 0, 1},
    {112, "eSID_InflateForOutline", "Inflate", "Inflate", "Inflate", "Inflate", 0, {}, 1, 1},
    {113, "eSID_UntransformedNormal", "Untrans Normal", "Untrans Normal", "Untrans Normal", "Untrans Normal", 0, {}, 0, 1},
    {114, "eSID_Vertex_UV_ConstantMUL", "Vertex UV Multiplier Constant", "Vertex UV Multiplier Constant", "Vertex UV Multiplier Constant", "Vertex UV Multiplier Constant", 1, {9}, 0, 5},
    {115, "eSID_Vertex_UV_MUL", "Vertex UV Multiplier", "Vertex UV Multiplier", "Vertex UV Multiplier", "Vertex UV Multiplier", 2, {9, 9}, 0, 5},
    {116, "eSID_Vertex_UV_MUL2X", "Vertex UV Multiplier 2x", "Vertex UV Multiplier 2x", "Vertex UV Multiplier 2x", "Vertex UV Multiplier 2x", 2, {9, 9}, 0, 5},
    {117, "eSID_Vertex_UV_ADD", "Vertex UV Additionner", "Vertex UV Additionner", "Vertex UV Additionner", "Vertex UV Additionner", 2, {9, 9}, 0, 5},
    {118, "eSID_ColorSinusFX", "Sinus Color FX", "Sinus Color FX", "Sinus Color FX", "Sinus Color FX", 0, {}, 0, 4},
    {119, "eSID_ColorPointCollision", "PointCollision Color", "PointCollision Color", "PointCollision Color", "PointCollision Color", 0, {}, 0, 4},
    {120, "eSID_ColorTreeCollision", "TreeCollision Color", "TreeCollision Color", "TreeCollision Color", "TreeCollision Color", 0, {}, 0, 4},
    {121, "eSID_ColorConeCollision", "ConeCollision Color", "ConeCollision Color", "ConeCollision Color", "ConeCollision Color", 0, {}, 0, 4},
    {122, "eSID_ConstantVertexColor", "Constant Vertex Color", "Constant Vertex Color", "Constant Vertex Color", "Constant Vertex Color", 0, {}, 0, 1},
    {123, "eSID_VertexColorToPixel", "Vertex Color to Pixel", "Vertex Color to Pixel", "Vertex Color to Pixel", "Vertex Color to Pixel", 1, {8}, 0, 4},
    {124, "eSID_ViewPosition", "ViewPosition", "ViewPosition", "ViewPosition", "ViewPosition", 0, {}, 0, 1},
    {125, "eSID_VertexWorldHeight", "Vertex World Height", "Vertex World Height", "Vertex World Height", "Vertex World Height", 0, {}, 0, 1},
    {126, "eSID_VertexColorClamp", "Vertex Color Clamp", "Vertex Color Clamp", "Vertex Color Clamp", "Vertex Color Clamp", 3, {8, 52, 53}, 0, 4},
    {127, "eSID_AverageColor", "Average Color", "Average Color", "Average Color", "Average Color", 0, {}, 0, 1},
    {128, "eSID_Tex2DMTap", "Texture 2D", "Texture 2D", "Texture 2D", "Texture 2D", 1, {9}, 1, 3},
    {129, "eSID_Tex2DYUV", "Texture 2D YUV", "Texture 2D YUV", "Texture 2D YUV", "Texture 2D YUV", 1, {9}, 0, 3},
    {130, "eSID_YuvToRGB", "YuvToRGB", "YuvToRGB", "YuvToRGB", "YuvToRGB", 1, {8}, 0, 4},
    {131, "eSID_OffsetBumpExt", "Offset Bump Texture Ext", "Offset Bump Texture Ext", "Offset Bump Texture Ext", "Offset Bump Texture Ext", 2, {9, 8}, 0, 3},
    {132, "eSID_SimpleCubeMap", "Simple CubeMap Specular", "Simple CubeMap Specular", "Simple CubeMap Specular", "Simple CubeMap Specular", 1, {2}, 0, 3},
    {133, "eSID_AmbientOcclusion", "AmbientOcclusion", "AmbientOcclusion", "AmbientOcclusion", "AmbientOcclusion", 0, {}, 0, 1},
    {134, "eSID_AmbientOcclusionDiffuseMultiplier", "AmbientOcclusionDiffuseMultiplier", "AmbientOcclusionDiffuseMultiplier", "AmbientOcclusionDiffuseMultiplier", "AmbientOcclusionDiffuseMultiplier", 0, {}, 1, 1},
    {135, "eSID_ReliefBump", "Relief Bump", "Relief Bump", "Relief Bump", "Relief Bump", 1, {9}, 0, 3},
    {136, "eSID_VertexUVBoxAnim", "Vertex UV Anim", "Vertex UV Anim", "Vertex UV Anim", "Vertex UV Anim", 3, {9, 30, 30}, 0, 5},
    {137, "eSID_VertexUVBoxAnimBlend", "Vtx UV Anim Blend", "Vtx UV Anim Blend", "Vtx UV Anim Blend", "Vtx UV Anim Blend", 3, {9, 30, 30}, 0, 5},
    {138, "eSID_LightCurve_Back", "Transluscent back curve", "Transluscent back curve", "Transluscent back curve", "Transluscent back curve", 1, {}, 0, 7},
    {139, "eSID_VertexUVBoxAnimBlendPingPong", "Vtx UV Anim Blend (Ping Pong)", "Vtx UV Anim Blend (Ping Pong)", "Vtx UV Anim Blend (Ping Pong)", "Vtx UV Anim Blend (Ping Pong)", 3, {9, 30, 30}, 0, 5},
    {140, "eSID_DayTime", "Mission Time", "Mission Time", "Mission Time", "Mission Time", 0, {}, 0, 1},
    {141, "eSID_DayTimeBlend", "Mission Time Blend", "Mission Time Blend", "Mission Time Blend", "Mission Time Blend", 3, {8, 8, 8}, 0, 4},
    {142, "eSID_DayTimeGlobal", "Global DayTime", "Global DayTime", "Global DayTime", "Global DayTime", 0, {}, 0, 1},
    {143, "eSID_DayTimeBlendGlobal", "Global Time Blend", "Global Time Blend", "Global Time Blend", "Global Time Blend", 3, {8, 8, 8}, 0, 4},
    {144, "eSID_SymetricDayTimeGlobal", "Symetrical DayTime", "Symetrical DayTime", "Symetrical DayTime", "Symetrical DayTime", 0, {}, 0, 1},
    {145, "eSID_SymetricalDayTimeBlend", "Symetrical Time Blend", "Symetrical Time Blend", "Symetrical Time Blend", "Symetrical Time Blend", 3, {8, 8, 8}, 0, 4},
    {146, "eSID_ColorSelectorSmooth", "Smooth Color Selector", "Smooth Color Selector", "Smooth Color Selector", "Smooth Color Selector", 1, {8}, 0, 4},
    {147, "eSID_Wind_UV1", "Grass Wind UV1", "Grass Wind UV1", "Grass Wind UV1", "Grass Wind UV1", 0, {}, 0, 1},
    {148, "eSID_InflateForFur", "Fur Inflate", "Fur Inflate", "Fur Inflate", "Fur Inflate", 0, {}, 0, 1},
    {149, "eSID_InflateForFurDirection", "Fur Direction Inflate", "Fur Direction Inflate", "Fur Direction Inflate", "Fur Direction Inflate", 0, {}, 0, 1},
    {150, "eSID_UsePrecalcLighting", "UsePrecalcLighting", "UsePrecalcLighting", "UsePrecalcLighting", "UsePrecalcLighting", 0, {}, 1, 1},
    {151, "eSID_SinusFXNoNormal", "SinusFX NoNormal", "SinusFX NoNormal", "SinusFX NoNormal", "SinusFX NoNormal", 0, {}, 0, 1},
    {152, "eSID_PointCollisionNoNormal", "PointCollision NoNormal", "PointCollision NoNormal", "PointCollision NoNormal", "PointCollision NoNormal", 0, {}, 0, 1},
    {153, "eSID_TreeCollisionNoNormal", "TreeCollision NoNormal", "TreeCollision NoNormal", "TreeCollision NoNormal", "TreeCollision NoNormal", 0, {}, 0, 1},
    {154, "eSID_ConeCollisionNoNormal", "ConeCollision NoNormal", "ConeCollision NoNormal", "ConeCollision NoNormal", "ConeCollision NoNormal", 0, {}, 0, 1},
    {155, "eSID_CustomProjPosition", "CustomProjPosition", "CustomProjPosition", "CustomProjPosition", "CustomProjPosition", 0, {}, 0, 1},
    {156, "eSID_Lightning", "Lightning", "Lightning", "Lightning", "Lightning", 0, {}, 0, 1},
    {157, "eSID_EasyMorph", "EasyMorph", "EasyMorph", "EasyMorph", "EasyMorph", 0, {}, 0, 1},
    {158, "eSID_ConditionalMUL", "Conditional Multiplier", "Conditional Multiplier", "Conditional Multiplier", "Conditional Multiplier", 2, {8, 8}, 0, 4},
    {159, "eSID_DiffuseMultiplier", "DiffuseMultiplier", "DiffuseMultiplier", "DiffuseMultiplier", "DiffuseMultiplier", 1, {8}, 0, 4},
    {160, "eSID_WetMultiplier", "Wet Multiplier", "Wet Multiplier", "Wet Multiplier", "Wet Multiplier", 1, {8}, 0, 4},
    {161, "eSID_WetCoefficient", "Wet Coefficient", "Wet Coefficient", "Wet Coefficient", "Wet Coefficient", 0, {}, 0, 1},
    {162, "eSID_RainProcess", "RainProcess", "RainProcess", "RainProcess", "RainProcess", 2, {47, 48}, 0, 4},
    {163, "eSID_AfterRainProcess", "AfterRainProcess", "AfterRainProcess", "AfterRainProcess", "AfterRainProcess", 2, {47, 48}, 0, 4},
    {164, "eSID_SawWave", "SawWave", "SawWave", "SawWave", "SawWave", 1, {30}, 0, 4},
    {165, "eSID_VolumeAlpha", "Volume Alpha", "Volume Alpha", "Volume Alpha", "Volume Alpha", 3, {31, 31, 39, 54}, 0, 6},
    {166, "eSID_ElapseTime", "Elapse Time", "Elapse Time", "Elapse Time", "Elapse Time", 0, {}, 0, 1},
    {167, "eSID_SUB", "Subtracter", "Subtracter", "Subtracter", "Subtracter", 2, {8, 8}, 0, 4},
    {168, "eSID_UV_SUB", "UV Subtracter", "UV Subtracter", "UV Subtracter", "UV Subtracter", 2, {9, 9}, 0, 5},
    {169, "eSID_VolumeAmbLightIntensity", "Volume Ambient Light Intensity", "Volume Ambient Light Intensity", "Volume Ambient Light Intensity", "Volume Ambient Light Intensity", 2, {31, 39}, 0, 6},
    {170, "eSID_UV_DUDV", "UV DuDv", "UV DuDv", "UV DuDv", "UV DuDv", 3, {9, 8, 8}, 0, 5},
    {171, "eSID_VertexUVViewRotate", "VertexUV VRotate", "VertexUV VRotate", "VertexUV VRotate", "VertexUV VRotate", 1, {9}, 0, 5},
    {172, "eSID_VertexUVViewScroll", "VertexUV VScroll", "VertexUV VScroll", "VertexUV VScroll", "VertexUV VScroll", 1, {9}, 0, 5},
    {173, "eSID_PulseWave", "PulseWave", "PulseWave", "PulseWave", "PulseWave", 1, {30}, 0, 4},
    {174, "eSID_RandomWave", "RandomWave : Returns a random number following a certain frequency\nRequires one of the material input node in input with the following setup:\n- red = frequency at which we generate a new random number in the range [0.f,1.f] (min=1 per seconds, max=100 per seconds)\n- green=multiplier in the range [0.f,1.f]\n- blue=smooth/hard blending between two random values", "RandomWave : Returns a random number following a certain frequency\nRequires one of the material input node in input with the following setup:\n- red = frequency at which we generate a new random number in the range [0.f,1.f] (min=1 per seconds, max=100 per seconds)\n- green=multiplier in the range [0.f,1.f]\n- blue=smooth/hard blending between two random values", "RandomWave", "RandomWave", 1, {8}, 0, 4},
    {175, "eSID_VertexUntransformedNormal", "Vertex Untrans Normal", "Vertex Untrans Normal", "Vertex Untrans Normal", "Vertex Untrans Normal", 0, {}, 0, 1},
    {176, "eSID_VertexRGB2UV", "VertexRGB->VertexUVs", "VertexRGB->VertexUVs", "VertexRGB->VertexUVs", "VertexRGB->VertexUVs", 1, {8}, 0, 4},
    {177, "eSID_VERTEX_UV_SUB", "Vertex UV Subtracter", "Vertex UV Subtracter", "Vertex UV Subtracter", "Vertex UV Subtracter", 2, {9, 9}, 0, 5},
    {178, "eSID_VertexConstUVWQ", "Vertex Constant UVs", "Vertex Constant UVs", "Vertex Constant UVs", "Vertex Constant UVs", 0, {}, 0, 1},
    {179, "eSID_VertexUV2RGB", "Vertex UVs->RGB", "Vertex UVs->RGB", "Vertex UVs->RGB", "Vertex UVs->RGB", 1, {8}, 0, 5},
    {180, "eSID_VertexElapseTime", "Vertex Elapse Time", "Vertex Elapse Time", "Vertex Elapse Time", "Vertex Elapse Time", 0, {}, 0, 1},
    {181, "eSID_VertexSawWave", "VertexSawWave", "VertexSawWave", "VertexSawWave", "VertexSawWave", 1, {30}, 0, 4},
    {182, "eSID_VertexPulseWave", "VertexPulseWave", "VertexPulseWave", "VertexPulseWave", "VertexPulseWave", 1, {30}, 0, 4},
    {183, "eSID_MeshVolumeAlpha", "Mesh Volumic Alpha", "Mesh Volumic Alpha", "Mesh Volumic Alpha", "Mesh Volumic Alpha", 3, {31, 39, 39}, 0, 4},
    {184, "eSID_ParticleSinusFXNoNormal", "PSinusNoNormal", "PSinusNoNormal", "PSinusNoNormal", "PSinusNoNormal", 3, {39, 39, 39}, 0, 6},
    {185, "eSID_PreNZCondition", "internal_PreNZCondition", "internal_PreNZCondition", "internal_PreNZCondition", "internal_PreNZCondition", 1, {39}, 1, 4},
    {186, "eSID_PostNZCondition", "internal_PostNZCondition", "internal_PostNZCondition", "internal_PostNZCondition", "internal_PostNZCondition", 0, {}, 1, 4},
    {187, "eSID_VertexMaterialColor1", "Vertex Material Color 1", "Vertex Material Color 1", "Vertex Material Color 1", "Vertex Material Color 1", 0, {}, 0, 2},
    {188, "eSID_VertexMaterialColor2", "Vertex Material Color 2", "Vertex Material Color 2", "Vertex Material Color 2", "Vertex Material Color 2", 0, {}, 0, 2},
    {189, "eSID_VertexMaterialColor3", "Vertex Material Color 3", "Vertex Material Color 3", "Vertex Material Color 3", "Vertex Material Color 3", 0, {}, 0, 2},
    {190, "eSID_VertexRGBAToPixel", "Vertex RGBA to Pixel", "Vertex RGBA to Pixel", "Vertex RGBA to Pixel", "Vertex RGBA to Pixel", 1, {8}, 0, 4},
    {191, "eSID_TerrainDetail1Sample", "Terrain Detail (1 sample)", "Terrain Detail (1 sample)", "Terrain Detail (1 sample)", "Terrain Detail (1 sample)", 1, {9}, 1, 3},
    {192, "eSID_TerrainDetail2Sample", "Terrain Detail (2 samples)", "Terrain Detail (2 samples)", "Terrain Detail (2 samples)", "Terrain Detail (2 samples)", 1, {9}, 1, 3},
    {193, "eSID_TerrainDetail3Sample", "Terrain Detail (3 samples)", "Terrain Detail (3 samples)", "Terrain Detail (3 samples)", "Terrain Detail (3 samples)", 1, {9}, 1, 3},
    {194, "eSID_TerrainNormalDetail", "Terrain Normal Detail", "Terrain Normal Detail", "Terrain Normal Detail", "Terrain Normal Detail", 1, {9}, 1, 3},
    {195, "eSID_TexCube", "Texture Cube", "Texture Cube", "Texture Cube", "Texture Cube", 1, {9}, 0, 3},
    {196, "eSID_AlphaSelector", "AlphaSelector", "AlphaSelector", "AlphaSelector", "AlphaSelector", 2, {13, 13}, 0, 4},
};

// Indexed by node type, in step with SHD_C_astNodeDescriptors; the trailing names are comments
// only, so nothing but the order ties a row to its type. A row holds input count, input bytes,
// output count and output bytes. For example, type 46 takes two Float4 inputs with attribute 1 and
// a Float1 with attribute 0, and gives one Float4 with attribute 1. These counts build the node
// and may differ from the editor's: type 16 lists four editor inputs but has five here.
const SHD_st_NodeShape SHD_C_astNodeShapes[SHD_C_ulNodeTypeCount] = {
    {0, {}, 1, {}},  // eSID_Unknown
    {4, {F1(0), F4(0), F1(0), F1(0)}, 1, {F4(0)}},  // eSID_Output
    {0, {}, 1, {F4(0)}},  // eSID_ConstantColor
    {0, {}, 1, {F4(0)}},  // eSID_SunColor
    {0, {}, 1, {F4(0)}},  // eSID_AmbientColor
    {0, {}, 1, {F4(0)}},  // eSID_SunAndAmbient
    {0, {}, 1, {F4(0)}},  // eSID_ConstantVector
    {0, {}, 1, {F4(1)}},  // eSID_ConstantUVWQ
    {0, {}, 1, {F4(1)}},  // eSID_UVSource
    {0, {}, 1, {F4(1)}},  // eSID_UVChannel
    {0, {}, 1, {F4(1)}},  // eSID_UVChannel0
    {0, {}, 1, {F4(1)}},  // eSID_UVChannel1
    {0, {}, 1, {F4(1)}},  // eSID_UVChannel2
    {0, {}, 1, {F4(1)}},  // eSID_UVChannel3
    {0, {}, 1, {F3(0)}},  // eSID_Normal
    {0, {}, 1, {F3(5)}},  // eSID_VertexNormal
    {5, {F3(0), F4(0), F4(0), F4(0), F1(0)}, 1, {F4(0)}},  // eSID_DiffuseLighting
    {4, {F4(0), F4(0), F1(0), F1(0)}, 1, {F4(0)}},  // eSID_SpecularLighting
    {2, {F4(0), F4(0)}, 1, {F4(0)}},  // eSID_DiffuseSunLighting
    {2, {F4(0), F4(0)}, 1, {F4(0)}},  // eSID_DiffuseSunLightingWithoutShadow
    {3, {F4(0), F4(0), F1(0)}, 1, {F4(0)}},  // eSID_SpecularSunLighting
    {2, {F4(0), F4(0)}, 1, {F4(0)}},  // eSID_AmbientSelfIllum
    {3, {F4(0), F4(0), UT}, 1, {F3(0)}},  // eSID_ShadowTermSunLight
    {2, {F4(0), F4(0)}, 1, {F3(0)}},  // eSID_ShadowTermSunLightOneSM
    {3, {F4(0), F4(0), UT}, 1, {F3(0)}},  // eSID_ShadowTermSunLight2VP
    {2, {F4(0), F4(0)}, 1, {F3(0)}},  // eSID_ShadowTermSunLightOneSM2VP
    {3, {F4(0), F4(0), UT}, 1, {F3(0)}},  // eSID_DGShadowTermSunLight
    {3, {F4(0), F4(0), UT}, 1, {F3(0)}},  // eSID_DGShadowTermSunLightOneSM
    {2, {F4(1), F4(0)}, 1, {F3(0)}},  // eSID_ShadowTermParallel
    {2, {F4(1), F4(0)}, 1, {F3(0)}},  // eSID_ShadowTermLocal
    {0, {}, 1, {F1(0)}},  // eSID_ComputeParallelShadowMap
    {0, {}, 1, {F1(0)}},  // eSID_ComputeLocalShadowMap
    {2, {F4(0), F4(0)}, 1, {F4(0)}},  // eSID_MUL
    {2, {F4(0), F4(0)}, 1, {F4(0)}},  // eSID_MUL2X
    {2, {F4(0), F4(0)}, 1, {F4(0)}},  // eSID_ADD
    {2, {F4(1), F4(1)}, 1, {F4(1)}},  // eSID_UV_MUL
    {2, {F4(1), F4(1)}, 1, {F4(1)}},  // eSID_UV_MUL2X
    {2, {F4(1), F4(1)}, 1, {F4(1)}},  // eSID_UV_ADD
    {1, {F2(1)}, 1, {F4(0)}},  // eSID_Tex2D
    {1, {F2(1)}, 1, {F4(1)}},  // eSID_OffsetBump
    {1, {F2(1)}, 1, {F4(0)}},  // eSID_TexBump
    {4, {F1(0), F1(0), F1(0), F1(0)}, 1, {F4(0)}},  // eSID_Combiner4D
    {3, {F4(0), F4(0), F1(0)}, 1, {F4(0)}},  // eSID_Blender
    {5, {F4(0), F4(0), F1(0), F4(0), F1(0)}, 1, {F4(0)}},  // eSID_FurColorBlender
    {0, {}, 1, {F1(0)}},  // eSID_FurLayer
    {4, {F1(1), F1(1), F1(1), F1(1)}, 1, {F4(1)}},  // eSID_UV_Combiner4D
    {3, {F4(1), F4(1), F1(0)}, 1, {F4(1)}},  // eSID_UV_Blender
    {1, {F3(0)}, 1, {F4(1)}},  // eSID_Normal2UV
    {1, {F4(0)}, 1, {F4(1)}},  // eSID_RGB2UV
    {1, {F4(1)}, 1, {F4(0)}},  // eSID_UV2RGB
    {22, {F3(0), F3(0), F4(0), F4(0), F4(0), F4(0), F4(0), F1(0), F1(2), F1(2), F1(0), F1(0), F4(0), F1(0), F1(0), F1(3), F1(0), F1(0), F3(0), F3(0), F3(0), F1(0)}, 1, {}},  // eSID_MainOutput
    {1, {F4(0)}, 1, {F4(0)}},  // eSID_Invert
    {0, {}, 1, {F1(2)}},  // eSID_LightCurveBase
    {0, {}, 1, {F1(2)}},  // eSID_LightCurve_Linear
    {0, {}, 1, {F1(2)}},  // eSID_LightCurve_Ramp
    {1, {F4(1)}, 1, {F4(1)}},  // eSID_UVScroll
    {1, {F4(1)}, 1, {F4(1)}},  // eSID_UVRotate
    {0, {}, 1, {F4(4)}},  // eSID_VertexUVSource
    {2, {F4(4), F4(4)}, 1, {F4(4)}},  // eSID_VertexUVScroll
    {2, {F4(4), F4(4)}, 1, {F4(4)}},  // eSID_VertexUVRotate
    {1, {F4(4)}, 1, {F4(1)}},  // eSID_VertexUVToPixelUV
    {1, {F4(0)}, 1, {F4(0)}},  // eSID_LinearFresnel
    {4, {F4(1), F4(0), F4(0), F4(0)}, 2, {F4(0), F4(0)}},  // eSID_ExtrusionMap
    {1, {F4(0)}, 1, {F4(0)}},  // eSID_Clamp
    {0, {}, 1, {F1(0)}},  // eSID_LODDelta
    {1, {F4(0)}, 1, {F4(0)}},  // eSID_LODMUL
    {2, {F4(0), F4(0)}, 1, {F4(0)}},  // eSID_LODBlender
    {2, {F4(1), F4(1)}, 1, {F4(1)}},  // eSID_UVLODBlender
    {1, {F4(0)}, 1, {F4(0)}},  // eSID_Luminance
    {1, {F4(0)}, 1, {F4(0)}},  // eSID_ConstantMUL
    {1, {F4(0)}, 1, {F4(0)}},  // eSID_PlatformConstantMUL
    {1, {F4(1)}, 1, {F4(1)}},  // eSID_UV_ConstantMUL
    {2, {F1(0), F1(0)}, 1, {F1(0)}},  // eSID_RGB_Ramp
    {2, {F4(1), F1(1)}, 1, {F4(1)}},  // eSID_ParticleUVScroll
    {2, {F4(1), F1(1)}, 1, {F4(1)}},  // eSID_ParticleUVRotate
    {0, {}, 1, {F4(0)}},  // eSID_SfxParticleColor
    {1, {F1(0)}, 1, {F1(0)}},  // eSID_ZOffset
    {0, {}, 1, {F4(0)}},  // eSID_SpecularResult
    {2, {F3(0), F2(1)}, 1, {F4(1)}},  // eSID_FlatChrome
    {1, {F4(0)}, 1, {F4(0)}},  // eSID_Tangent2Screen
    {1, {F4(0)}, 1, {F4(0)}},  // eSID_World2Screen
    {1, {F4(0)}, 1, {F4(0)}},  // eSID_Normalize
    {1, {F3(0)}, 1, {F3(0)}},  // eSID_Normalize3D
    {1, {F2(1)}, 1, {F4(0)}},  // eSID_TexBumpTangent
    {0, {}, 1, {F4(0)}},  // eSID_MaterialColor_Emissive
    {0, {}, 1, {F4(0)}},  // eSID_MaterialColor_Diffuse
    {0, {}, 1, {F4(0)}},  // eSID_MaterialColor_Specular
    {0, {}, 1, {F4(0)}},  // eSID_MaterialInput
    {3, {F3(0), F1(0), F1(0)}, 1, {F4(0)}},  // eSID_SpecularCubeMap
    {2, {F3(0), F1(0)}, 1, {F4(0)}},  // eSID_DiffuseCubeMap
    {1, {F3(0)}, 1, {F4(0)}},  // eSID_FakeCubeMap
    {0, {}, 1, {F4(0)}},  // eSID_VertexColor
    {0, {}, 1, {F4(0)}},  // eSID_VertexLightColor
    {1, {F2(1)}, 1, {F4(0)}},  // eSID_ParticleNormalMap
    {1, {F4(1)}, 1, {F4(0)}},  // eSID_ProjectiveTex
    {0, {}, 1, {F4(1)}},  // eSID_Position
    {0, {}, 1, {F4(1)}},  // eSID_PositionZOnly
    {0, {}, 1, {F4(4)}},  // eSID_VertexScreenPosition
    {2, {F2(1), F1(0)}, 1, {F4(1)}},  // eSID_OffsetBumpWithInput
    {7, {F3(0), F4(0), F4(0), F4(0), F4(0), F1(0), F4(0)}, 2, {F4(0), F4(0)}},  // eSID_DiffuseAndSpecularLighting
    {1, {F1(0)}, 1, {F4(0)}},  // eSID_ColorSelector
    {5, {F1(0), F1(0), F1(0), F1(0), F2(1)}, 1, {F4(0)}},  // eSID_MipmapColorCalc
    {0, {}, 1, {F1(2)}},  // eSID_LightCurve_OverLap
    {0, {}, 1, {F4(0)}},  // eSID_CubeAmbient
    {0, {}, 1, {F3(0)}},  // eSID_GlowLimit
    {0, {}, 1, {F1(0)}},  // eSID_ScreenDepth
    {1, {F1(0)}, 1, {F1(0)}},  // eSID_DepthAlpha
    {0, {}, 1, {F1(3)}},  // eSID_SinusFX
    {0, {}, 1, {F1(3)}},  // eSID_PointCollision
    {0, {}, 1, {F1(3)}},  // eSID_TreeCollision
    {0, {}, 1, {F1(3)}},  // eSID_ConeCollision
    {1, {F2(1)}, 1, {F1(3)}},  // eSID_SinusFX_UV2
    {0, {}, 1, {F1(3)}},  // eSID_InflateForOutline
    {0, {}, 1, {F3(0)}},  // eSID_UntransformedNormal
    {1, {F4(4)}, 1, {F4(4)}},  // eSID_Vertex_UV_ConstantMUL
    {2, {F4(4), F4(4)}, 1, {F4(4)}},  // eSID_Vertex_UV_MUL
    {2, {F4(4), F4(4)}, 1, {F4(4)}},  // eSID_Vertex_UV_MUL2X
    {2, {F4(4), F4(4)}, 1, {F4(4)}},  // eSID_Vertex_UV_ADD
    {0, {}, 1, {F3(5)}},  // eSID_ColorSinusFX
    {0, {}, 1, {F3(5)}},  // eSID_ColorPointCollision
    {0, {}, 1, {F3(5)}},  // eSID_ColorTreeCollision
    {0, {}, 1, {F3(5)}},  // eSID_ColorConeCollision
    {0, {}, 1, {F3(5)}},  // eSID_ConstantVertexColor
    {1, {F3(5)}, 1, {F3(0)}},  // eSID_VertexColorToPixel
    {0, {}, 1, {F4(0)}},  // eSID_ViewPosition
    {0, {}, 1, {F1(5)}},  // eSID_VertexWorldHeight
    {3, {F4(5), F4(5), F4(5)}, 1, {F4(5)}},  // eSID_VertexColorClamp
    {0, {}, 1, {F3(4)}},  // eSID_AverageColor
    {1, {F2(1)}, 1, {F4(1)}},  // eSID_Tex2DMTap
    {1, {F2(1)}, 1, {F4(0)}},  // eSID_Tex2DYUV
    {1, {F4(0)}, 1, {F4(0)}},  // eSID_YuvToRGB
    {2, {F2(1), F1(0)}, 1, {F4(1)}},  // eSID_OffsetBumpExt
    {1, {F3(0)}, 1, {F4(0)}},  // eSID_SimpleCubeMap
    {0, {}, 1, {F3(0)}},  // eSID_AmbientOcclusion
    {0, {}, 1, {F4(0)}},  // eSID_AmbientOcclusionDiffuseMultiplier
    {1, {F2(1)}, 1, {F4(1)}},  // eSID_ReliefBump
    {3, {F4(4), F1(4), F1(4)}, 1, {F4(4)}},  // eSID_VertexUVBoxAnim
    {3, {F4(4), F1(4), F1(4)}, 2, {F4(4), F4(4)}},  // eSID_VertexUVBoxAnimBlend
    {0, {}, 1, {F1(2)}},  // eSID_LightCurve_Back
    {3, {F4(4), F1(4), F1(4)}, 2, {F4(4), F4(4)}},  // eSID_VertexUVBoxAnimBlendPingPong
    {0, {}, 1, {F1(0)}},  // eSID_DayTime
    {3, {F4(0), F4(0), F4(0)}, 1, {F4(0)}},  // eSID_DayTimeBlend
    {0, {}, 1, {F1(0)}},  // eSID_DayTimeGlobal
    {3, {F4(0), F4(0), F4(0)}, 1, {F4(0)}},  // eSID_DayTimeBlendGlobal
    {0, {}, 1, {F1(0)}},  // eSID_SymetricDayTimeGlobal
    {3, {F4(0), F4(0), F4(0)}, 1, {F4(0)}},  // eSID_SymetricalDayTimeBlend
    {1, {F1(0)}, 1, {F4(0)}},  // eSID_ColorSelectorSmooth
    {0, {}, 1, {F1(3)}},  // eSID_Wind_UV1
    {0, {}, 1, {F1(3)}},  // eSID_InflateForFur
    {0, {}, 1, {F1(3)}},  // eSID_InflateForFurDirection
    {0, {}, 1, {F4(0)}},  // eSID_UsePrecalcLighting
    {0, {}, 1, {F1(3)}},  // eSID_SinusFXNoNormal
    {0, {}, 1, {F1(3)}},  // eSID_PointCollisionNoNormal
    {0, {}, 1, {F1(3)}},  // eSID_TreeCollisionNoNormal
    {0, {}, 1, {F1(3)}},  // eSID_ConeCollisionNoNormal
    {0, {}, 1, {F4(1)}},  // eSID_CustomProjPosition
    {0, {}, 1, {F1(0)}},  // eSID_Lightning
    {0, {}, 1, {F1(3)}},  // eSID_EasyMorph
    {2, {F4(0), F4(0)}, 1, {F4(0)}},  // eSID_ConditionalMUL
    {1, {F4(0)}, 1, {F4(0)}},  // eSID_DiffuseMultiplier
    {1, {F4(0)}, 1, {F4(0)}},  // eSID_WetMultiplier
    {0, {}, 1, {F1(0)}},  // eSID_WetCoefficient
    {2, {F3(0), F1(0)}, 1, {F4(0)}},  // eSID_RainProcess
    {2, {F3(0), F1(0)}, 1, {F4(0)}},  // eSID_AfterRainProcess
    {1, {F1(0)}, 1, {F1(0)}},  // eSID_SawWave
    {4, {F1(0), F1(0), F1(0), F1(4)}, 1, {F1(0)}},  // eSID_VolumeAlpha
    {0, {}, 1, {F1(0)}},  // eSID_ElapseTime
    {2, {F4(0), F4(0)}, 1, {F4(0)}},  // eSID_SUB
    {2, {F4(1), F4(1)}, 1, {F4(1)}},  // eSID_UV_SUB
    {2, {F1(0), F1(0)}, 1, {F1(0)}},  // eSID_VolumeAmbLightIntensity
    {3, {F4(1), F1(0), F1(0)}, 1, {F4(1)}},  // eSID_UV_DUDV
    {1, {F4(4)}, 1, {F4(4)}},  // eSID_VertexUVViewRotate
    {1, {F4(4)}, 1, {F4(4)}},  // eSID_VertexUVViewScroll
    {1, {F1(0)}, 1, {F1(0)}},  // eSID_PulseWave
    {1, {F4(0)}, 1, {F1(0)}},  // eSID_RandomWave
    {0, {}, 1, {F3(5)}},  // eSID_VertexUntransformedNormal
    {1, {F4(5)}, 1, {F4(4)}},  // eSID_VertexRGB2UV
    {2, {F4(4), F4(4)}, 1, {F4(4)}},  // eSID_VERTEX_UV_SUB
    {0, {}, 1, {F4(4)}},  // eSID_VertexConstUVWQ
    {1, {F4(4)}, 1, {F4(5)}},  // eSID_VertexUV2RGB
    {0, {}, 1, {F1(4)}},  // eSID_VertexElapseTime
    {1, {F1(4)}, 1, {F1(4)}},  // eSID_VertexSawWave
    {1, {F1(4)}, 1, {F1(4)}},  // eSID_VertexPulseWave
    {3, {F1(0), F1(0), F1(4)}, 1, {F1(0)}},  // eSID_MeshVolumeAlpha
    {3, {F3(4), F3(4), F3(4)}, 1, {F1(3)}},  // eSID_ParticleSinusFXNoNormal
    {1, {F1(0)}, 1, {F1(0)}},  // eSID_PreNZCondition
    {0, {}, 1, {F1(0)}},  // eSID_PostNZCondition
    {0, {}, 1, {F4(5)}},  // eSID_VertexMaterialColor1
    {0, {}, 1, {F4(5)}},  // eSID_VertexMaterialColor2
    {0, {}, 1, {F4(5)}},  // eSID_VertexMaterialColor3
    {1, {F4(5)}, 1, {F4(0)}},  // eSID_VertexRGBAToPixel
    {1, {F2(1)}, 1, {F4(0)}},  // eSID_TerrainDetail1Sample
    {1, {F2(1)}, 1, {F4(0)}},  // eSID_TerrainDetail2Sample
    {1, {F2(1)}, 1, {F4(0)}},  // eSID_TerrainDetail3Sample
    {2, {F4(0), F4(0)}, 1, {F4(0)}},  // eSID_TerrainNormalDetail
    {1, {F2(1)}, 1, {F4(0)}},  // eSID_TexCube
    {2, {F1(0), F1(0)}, 1, {F1(0)}},  // eSID_AlphaSelector
};

// Dividing the bytes of the array by the bytes of one row gives a number of rows. Only that number
// is compared: the order of the rows and their ids must be kept right by hand, as the lookups use
// a type as an index and do not search for a matching m_ulId.
static_assert(sizeof SHD_C_astNodeDescriptors / sizeof SHD_C_astNodeDescriptors[0] == SHD_C_ulNodeTypeCount);

// Turns a sid into its node type, which is the row it was found in: "eSID_Normal" gives 14. A null
// or unknown sid gives -1, while "eSID_Unknown" is a real row and gives 0, so callers must test
// for a negative result and not for zero. If -1 is passed on to SHD_fn_pstCreateNode it becomes
// 4294967295 as a u32, which the range test there turns into a null node.
s32 SHD_fn_lFindNodeType(const char* szSid)
{
    // strcmp needs two real strings, so a null sid has to be answered before the search starts.
    if (!szSid)
        return -1;
    // The scan goes row by row and the first match wins, so a sid repeated further down would not
    // be reached. The comparison is exact and case matters: the table holds both
    // "eSID_Vertex_UV_ADD" and "eSID_VERTEX_UV_SUB", and each must be asked for in its own
    // spelling.
    for (u32 i = 0; i < SHD_C_ulNodeTypeCount; ++i)
        if (std::strcmp(SHD_C_astNodeDescriptors[i].m_szSid, szSid) == 0)
            return static_cast<s32>(i);
    return -1;
}

// Reads the type through the node's descriptor, so it works for any class that supplies one. For a
// table node the descriptor is the row at m_ulType, and because each row's id equals its position
// the result is m_ulType again. The node must not be null.
u32 SHD_fn_ulNodeType(const SHD_cl_Node* poNode)
{
    return poNode->pstGetDescriptor()->m_ulId;
}

// ---- naming

const char SHD_C_szNameNotDefined[] = "please generate some error here : Name not defined";

namespace {

// Each type counts its own names; never reset.
u32 g_aulNameCounters[SHD_C_ulNodeTypeCount] = {};

// Tells which types get the "Name not defined" text in place of a generated variable name: 17, the
// shadow terms 22 to 29 and the shadow maps 30 and 31, both ends included. Lighting types such as
// 16 and 99 are not among them and get ordinary var_ names.
bool IsPlaceholderNamed(u32 ulType)
{
    return ulType == 17 || (ulType >= 22 && ulType <= 31);
}

// The shadow terms' emit writes this name; so does their initialisation.
constexpr char kLightAmount[] = "v3LightAmount";
// Shared by types 17 and 77, so that both refer to one and the same shader variable; change the
// text for one and the other must follow. The v4 prefix agrees with their Float4 output in the
// shape table, just as v3LightAmount agrees with the Float3 output of types 22 to 29.
constexpr char kSpecularResult[] = "v4SpecularResult";

// Writes one output name into the node's own fixed-size buffer. The caller must pass an output
// index below SHD_C_ulMaxOutputs, since it is used as given.
void SetName(SHD_cl_Node* poNode, u32 ulOutput, const char* szName)
{
    // The text goes through "%s" so that a percent sign in it would be copied and not read as a
    // format. snprintf cuts a name that is too long and still ends it with a zero, so the
    // neighbouring output's name is not touched.
    std::snprintf(poNode->m_aszOutputNames[ulOutput], SHD_C_ulOutputNameSize, "%s", szName);
}

// The node name the editor shows for a material colour, and its input labels.
void SetMaterialColourTexts(SHD_st_NodeParams* pstParams, u32 ulType)
{
    // Stays empty for a type that is not listed below, so such a node still receives its four
    // labels but shows no name of its own.
    const char* szNodeName = "";
    // Types 84 to 86 and 187 to 189 are two runs of three, numbered 1 to 3 in each run. The texts
    // written here are separate from the "Material Color" texts in the descriptor table, so a
    // change to one does not reach the other.
    switch (ulType) {
    case 84: szNodeName = "Material Input 1"; break;
    case 85: szNodeName = "Material Input 2"; break;
    case 86: szNodeName = "Material Input 3"; break;
    case 187: szNodeName = "Vertex Material Input 1"; break;
    case 188: szNodeName = "Vertex Material Input 2"; break;
    case 189: szNodeName = "Vertex Material Input 3"; break;
    default: break;
    }
    static const char* const kLabels[4] = {"Red", "Green", "Blue", "Alpha"};
    // Slot 0 holds the node name and slots 1 to 4 the channel labels, so m_aszTexts must have at
    // least five entries for this record.
    std::snprintf(pstParams->m_aszTexts[0], SHD_C_ulParamTextSize, "%s", szNodeName);
    // The offset of one keeps the node name in slot 0: i = 0 writes "Red" to slot 1 and i = 3
    // writes "Alpha" to slot 4.
    for (u32 i = 0; i < 4; ++i)
        std::snprintf(pstParams->m_aszTexts[1 + i], SHD_C_ulParamTextSize, "%s", kLabels[i]);
}

}  // namespace

// Gives a node its output names in one of three ways: a fixed name for types 14 and 77, the
// placeholder text for the types picked by IsPlaceholderNamed, and a numbered var_ name for the
// rest. The type is used as an index into two arrays without a test, so it must be below
// SHD_C_ulNodeTypeCount. Calling it twice on a node of the last kind gives that node a new number,
// so names already used elsewhere would no longer match.
void SHD_fn_vNameOutputsOfType(SHD_cl_Node* poNode, u32 ulType)
{
    // Every node of type 14 shares the name v3Normal and takes no number. Only output 0 is
    // written, as the shape table gives this type a single output; the other name slots keep what
    // they held.
    if (ulType == 14) {
        SetName(poNode, 0, "v3Normal");
        return;
    }
    // The fixed name lets type 77 read the variable that type 17 names for its first output. A
    // numbered name here would be different for each node and would break that link.
    if (ulType == 77) {
        SetName(poNode, 0, kSpecularResult);
        return;
    }
    // SHD_fn_pstCreateNode names outputs after vInit, so for these types a name that vInit set is
    // replaced when naming comes through here. The shadow terms write their real name again when
    // they emit, and the placeholder remains visible only if nothing does so.
    if (IsPlaceholderNamed(ulType)) {
        for (u32 o = 0; o < SHD_C_ulMaxOutputs; ++o)
            SetName(poNode, o, SHD_C_szNameNotDefined);
        return;
    }
    // Skipping five characters drops the "eSID_" prefix, so "eSID_MUL" becomes "MUL". The pointer
    // stays inside the table's own string and nothing is copied or needs to be freed.
    const char* szName = SHD_C_astNodeDescriptors[ulType].m_szSid + 5;  // without "eSID_"
    // The number is taken once per node, before the loop, so all outputs of the node share it and
    // differ only in their last part. The counters run on across graphs, which keeps two nodes of
    // one type from sharing a name even when their graphs are combined. It also means that a name
    // depends on how many nodes of that type were made before.
    const u32 ulCounter = g_aulNameCounters[ulType]++;
    // The first node of type 32 gets var_MUL_0_00, var_MUL_0_01 and so on, the second
    // var_MUL_1_00. All name slots are filled, whatever the node's output count. The parts that
    // make a name unique stand at its end and would be the first to be cut, so
    // SHD_C_ulOutputNameSize must leave room for the longest sid:
    // var_AmbientOcclusionDiffuseMultiplier_0_00 already takes 43 bytes with its closing zero, and
    // each further counter digit adds one.
    for (u32 o = 0; o < SHD_C_ulMaxOutputs; ++o)
        std::snprintf(poNode->m_aszOutputNames[o], SHD_C_ulOutputNameSize, "var_%s_%u_%02u", szName, ulCounter, o);
}

// ---- the table class

void SHD_cl_TableNode::vInit(SHD_st_SubGraph* pstGraph)
{
    // The base must be set up first, since everything after it changes the node's inputs, outputs
    // and parameters. The type is not passed in: m_ulType has to be in place when vInit is called,
    // because it selects the shape row and the parameter set below.
    SHD_fn_vInitNodeBase(this, pstGraph);
    const SHD_st_NodeShape& stShape = SHD_C_astNodeShapes[m_ulType];
    // Makes the inputs, which must exist before they can be given a type. This can fall short when
    // memory runs out; vInit has no return value to say so, and SHD_fn_pstCreateNode finds out by
    // comparing the node's input count with the shape's.
    vSetInputCount(stShape.m_ucInputCount);
    // The bound is the count the node really has and not the one in the shape, so after a failed
    // vSetInputCount the loop does not write to inputs that were never made.
    for (u32 i = 0; i < m_ulInputCount; ++i) {
        // The input setters take the index first and then the value, while the output setters
        // below take the value first and then the index. Keep this in mind when copying a line
        // from one loop to the other.
        vSetInputType(i, SHD_fn_eShapeType(stShape.m_aucInputs[i]));
        vSetInputAttribute(i, SHD_fn_eShapeAttribute(stShape.m_aucInputs[i]));
    }
    // Fills the parameters from the set that belongs to this type. The parameter set may be null,
    // which is why the next test looks at m_pstSet before reading its record kind.
    SHD_fn_vSetParamDefaults(&m_stParams, SHD_fn_pstParamSet(m_ulType));
    // Material colour nodes need texts that depend on the type and not only on the record kind, as
    // six types get different names. They are written after the defaults so that the defaults
    // cannot replace them.
    if (m_stParams.m_pstSet && m_stParams.m_pstSet->m_eRecord == SHD_eRecord_MaterialColour)
        SetMaterialColourTexts(&m_stParams, m_ulType);
    // The limit of two holds even if a row were to claim more outputs. Types 0 and 50 state one
    // output but give no byte for it, so the loop still runs once for them and unpacks a zero.
    for (u32 o = 0; o < stShape.m_ucOutputCount && o < 2; ++o) {
        vSetOutputType(SHD_fn_eShapeType(stShape.m_aucOutputs[o]), o);
        vSetOutputAttribute(SHD_fn_eShapeAttribute(stShape.m_aucOutputs[o]), o);
    }
    // Only a count of two is written; otherwise the node keeps the output count it already has
    // after the base initialisation. The types that reach two are 62, 99, 137 and 139. A shape row
    // with an output count of zero would therefore not take the output away.
    if (stShape.m_ucOutputCount == 2)
        m_ulOutputCount = 2;
}

// This and the three methods after it hand m_stParams to shared routines, so a table type needs no
// reading or writing code of its own. vInit must have run before any of them, because that is
// where the parameters are tied to the type's set.
void SHD_cl_TableNode::vWriteParamsText(SHD_st_ParamTextFile* pstFile)
{
    SHD_fn_vWriteParamsText(&m_stParams, pstFile);
}

void SHD_cl_TableNode::vReadParamsText(SHD_st_ParamTextFile* pstFile)
{
    SHD_fn_vReadParamsText(&m_stParams, pstFile);
}

// The result of the shared routine is passed back unchanged, so a caller has to test it before
// going on with the buffer. The cursor is handed over by pointer, which lets several records share
// one buffer and one running position.
bool SHD_cl_TableNode::bWriteParams(u8* pData, u32 ulSize, u32* pulCursor)
{
    return SHD_fn_bWriteParamRecord(&m_stParams, pData, ulSize, pulCursor);
}

// Unlike the writer, the reader is also given a version, so that the shared routine can tell which
// form of the record it is looking at. The node must already have been initialised for its type,
// since the type is not an argument here.
bool SHD_cl_TableNode::bReadParams(const u8* pData, u32 ulSize, u32* pulCursor, u32 ulVersion)
{
    return SHD_fn_bReadParamRecord(&m_stParams, pData, ulSize, pulCursor, ulVersion);
}

// Returns a pointer into the constant table, so it stays good after the node is gone and must not
// be freed. m_ulType is not tested here; the range test in SHD_fn_pstCreateNode is what keeps the
// index inside the table for nodes made there.
const SHD_st_NodeDescriptor* SHD_cl_TableNode::pstGetDescriptor() const
{
    return &SHD_C_astNodeDescriptors[m_ulType];
}

// Must follow vInit, as it does in SHD_fn_pstCreateNode. It is not a plain getter: for most types
// each call uses up a counter value and changes the names.
void SHD_cl_TableNode::vNameOutputs()
{
    SHD_fn_vNameOutputsOfType(this, m_ulType);
}

void SHD_cl_LightingNode::vInit(SHD_st_SubGraph* pstGraph)
{
    // The table initialisation comes first, so that the name set afterwards is not lost to the
    // setup of the base.
    SHD_cl_TableNode::vInit(pstGraph);
    // Only type 17 has a fixed variable name among the lighting types. The others in this class
    // (16, 18 to 21 and 99) have no name until vNameOutputs runs.
    if (m_ulType == 17)
        SetName(this, 0, kSpecularResult);
}

// Adds to the table setup what types 22 to 29 share: two viewport bytes cleared to zero and the
// light amount name on output 0. The bytes are cleared here so that they have a known value
// whichever of these types the node is.
void SHD_cl_ShadowTermNode::vInit(SHD_st_SubGraph* pstGraph)
{
    SHD_cl_TableNode::vInit(pstGraph);
    m_aucViewportBytes[0] = m_aucViewportBytes[1] = 0;
    SetName(this, 0, kLightAmount);
}

// ---- the factory

namespace {

// Picks the class for a type and makes the bare node; SHD_fn_pstCreateNode still has to initialise
// and name it. Types with a class of their own are listed first, then the families are asked, and
// what remains becomes a plain table node. So a new type needs a case here only if it must behave
// differently from its table rows. The result may be null.
SHD_cl_Node* Allocate(u32 ulType)
{
    switch (ulType) {
    case SHD_C_ulTypeOutput:
        return SHD_fn_poMakeNode<SHD_cl_OutputNode>(ulType);
    case SHD_C_ulTypeMainOutput:
        return SHD_fn_poMakeNode<SHD_cl_MainOutputNode>(ulType);
    // Type 99 belongs with the run 16 to 21 although its number is far away. It is the lighting
    // type with two outputs.
    case 16: case 17: case 18: case 19: case 20: case 21: case 99:
        return SHD_fn_poMakeNode<SHD_cl_LightingNode>(ulType);
    // All eight shadow terms share one class; what sets them apart here is the type, which selects
    // their shape rows. Some have two inputs and some three, but each gives one Float3.
    case 22: case 23: case 24: case 25: case 26: case 27: case 28: case 29:
        return SHD_fn_poMakeNode<SHD_cl_ShadowTermNode>(ulType);
    // These two have no inputs and give a Float1, unlike the Float3 shadow terms before them. Both
    // ranges are named by placeholder, so moving a type between them does not change
    // IsPlaceholderNamed.
    case 30: case 31:
        return SHD_fn_poMakeNode<SHD_cl_ShadowMapNode>(ulType);
    case 76:
        return SHD_fn_poMakeNode<SHD_cl_DepthOffsetNode>(ulType);
    case 77:
        return SHD_fn_poMakeNode<SHD_cl_SpecularResultNode>(ulType);
    // Only the first of the two condition types is picked here. Type 186, eSID_PostNZCondition,
    // has no case of its own and goes on to the family lookup and, failing that, to a table node.
    case SHD_C_ulTypePreNZCondition:
        return SHD_fn_poMakeNode<SHD_cl_PixelConditionNode>(ulType);
    // These five are exactly the types whose output carries attribute 2 in the shape table. Inputs
    // 8 and 9 of the main output node, counted from zero, have that same type and attribute, so a
    // new light curve needs both this case and an F1(2) output.
    case 52: case 53: case 54: case 102: case 138:
        return SHD_fn_poMakeNode<SHD_cl_LightCurveNode>(ulType);
    // The list matches the types whose output is F1(3) in the shape table, the same shape as input
    // 15 of the main output node, counted from zero. Their numbers are scattered, so a type added
    // to this kind must be entered one by one; type 155 lies in the gap and gives a Float4 with
    // attribute 1.
    case 107: case 108: case 109: case 110: case 111: case 112: case 147: case 148: case 149: case 151: case 152:
    case 153: case 154: case 157: case 184:
        return SHD_fn_poMakeNode<SHD_cl_DeformationNode>(ulType);
    case 75:
        return SHD_fn_poMakeNode<SHD_cl_ParticleColourNode>(ulType);
    case 106:
        return SHD_fn_poMakeNode<SHD_cl_DepthAlphaNode>(ulType);
    case 165: case 169:
        return SHD_fn_poMakeNode<SHD_cl_VolumeNode>(ulType);
    default:
        break;
    }
    // A family's type whose node cannot be made (memory is out) is no table
    // node either.
    bool bFamily = false;
    // The flag is needed because a null pointer alone has two meanings: the type belongs to no
    // family, or it does and its node could not be made.
    SHD_cl_Node* poNode = SHD_fn_poMakeFamilyNode(ulType, &bFamily);
    // A family type returns what the lookup gave, even null. Falling back to a table node in that
    // case would give the caller a node of the right type number but with the wrong behaviour.
    return bFamily ? poNode : SHD_fn_poMakeNode<SHD_cl_TableNode>(ulType);
}

}  // namespace

// Makes a complete node in four steps: allocate by type, initialise, check that all inputs came
// into being, then name the outputs. The caller gets either a node with at least the inputs of its
// shape row or null, for a type out of range or for lack of memory. Type 0 is in range and is
// handled like the others. The node is given back with SHD_fn_vDestroyNode.
SHD_cl_Node* SHD_fn_pstCreateNode(u32 ulType, SHD_st_SubGraph* pstGraph)
{
    // This must come before anything else, since the type indexes the descriptors, the shapes and
    // the name counters from here on without a further test. With 197 types the highest accepted
    // value is 196.
    if (ulType >= SHD_C_ulNodeTypeCount)
        return nullptr;
    SHD_cl_Node* poNode = Allocate(ulType);
    if (!poNode)
        return nullptr;
    // vInit also enters the node in the graph, so from here on a failure has to take it out of the
    // list as well as free it. The count test below applies to every class: a vInit of its own
    // must make at least as many inputs as the shape row states, or the node is thrown away. For
    // type 50 that means 22; a type with no inputs cannot fail it.
    poNode->vInit(pstGraph);
    // Inputs that memory could not be found for leave a node its callers
    // would connect through: it is not made at all.
    if (poNode->ulGetInputCount() < SHD_C_astNodeShapes[ulType].m_ucInputCount) {
        // The graph listed it last.
        if (pstGraph && pstGraph->m_ulNodeCount && pstGraph->m_ppoNodes[pstGraph->m_ulNodeCount - 1] == poNode)
            pstGraph->m_ppoNodes[--pstGraph->m_ulNodeCount] = nullptr;
        // By now the graph no longer points to the node, provided it was the last entry. With five
        // nodes listed, slot 4 is compared, the count drops to 4 and slot 4 is cleared. Destroying
        // the node before that would leave the list with a pointer to freed memory.
        SHD_fn_vDestroyNode(poNode);
        return nullptr;
    }
    // Naming waits until the node is certain to be kept, so a failed attempt does not use up a
    // counter value. It also comes after vInit so that a name set there does not outlast the one
    // chosen by type.
    poNode->vNameOutputs();
    return poNode;
}

// Ends a node in the reverse order of its making and accepts null, so callers need no test of
// their own. A node that is still listed in a graph has to be dealt with by the caller, as the
// failure path above does before it calls this.
void SHD_fn_vDestroyNode(SHD_cl_Node* poNode)
{
    if (!poNode)
        return;
    // The release is a method call on the node, so it must happen while the object still exists,
    // before the destructor runs.
    poNode->vRelease();
    // The destructor is called by hand because the memory goes back through ENG_fn_vAlignedFree16.
    // A delete expression would run the destructor too, but would then give the memory to a
    // different allocator.
    poNode->~SHD_cl_Node();
    ENG_fn_vAlignedFree16(poNode);
}
