// The fixed text of a graph pass's shaders around the nodes' fragments, and
// the two generation runs that produce it: declarations by pixel-shader
// level, vertex inputs, the position pipeline (compressed positions,
// morphing, skinning, instancing, detail grass, deformation), the velocity
// pass, the pixel frame, then the assembly of the eight streams.
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/shd_gen_internal.h"
#include "engine/graphicdxkit/shaders/shd_grass_registers.h"
#include "trov/core/trov_memory.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

// Each row is applied with one dot product, so a matrix is stored as rows. The object-to-view
// matrix has three rows, which is why w is copied across by hand. The text expects vPosition,
// vViewPosition and vProjPosition to be declared already, and the view part has to stand first
// because the projection reads it.
const char SHD_C_szViewAndProjection[] =
    "\tvViewPosition.x = dot(vPosition, g_mObjectToView[0]);\n"
    "\tvViewPosition.y = dot(vPosition, g_mObjectToView[1]);\n"
    "\tvViewPosition.z = dot(vPosition, g_mObjectToView[2]);\n"
    "\tvViewPosition.w = vPosition.w;\n"
    "\tvProjPosition.x = dot(vViewPosition, g_mProjection[0]);\n"
    "\tvProjPosition.y = dot(vViewPosition, g_mProjection[1]);\n"
    "\tvProjPosition.z = dot(vViewPosition, g_mProjection[2]);\n"
    "\tvProjPosition.w = dot(vViewPosition, g_mProjection[3]);\n";

namespace {

// These numbers are compared with SHD_fn_ulNodeType or handed to SHD_fn_pstCreateNode, so they
// have to agree with the type numbers those two use.
constexpr u32 kTypeUVSource = 8;
constexpr u32 kTypeTex2D = 38;
constexpr u32 kTypeVertexColour = 91;
constexpr u32 kTypeSinusUV2 = 111;
constexpr u32 kTypeWindUV1 = 147;
constexpr u32 kTypeFurDirection = 149;
constexpr u32 kTypeParticleSinus = 184;
// Positions in the input array of the material's output node, looked up through MainInput, which
// gives null for a position the node does not have.
constexpr u32 kMainInputTargetLum = 13;
constexpr u32 kMainInputNoLightRed = 14;
constexpr u32 kMainInputNoLightAlpha = 16;
constexpr u32 kMainInputAO = 17;
constexpr u32 kMainInputBackLight = 18;

// The constant-register names of the pixel shaders: 2.0x (null: absent)
// and 3.0, and the light and matrix counts of each.
struct PreludeName {
    const char* m_szName;
    const char* m_sz20;
    const char* m_sz30;
};
// In the 3.0 column the light arrays sit back to back: 8 point lights at c36, c44 and c52, then 10
// spot lights at c60, c70, c80 and c90, ending just before c100. In the 2.0x column point and spot
// lights share c18 to c20, and many names fall together on c0. A name may be absent in 2.0x, and
// code that looks it up there must expect null.
const PreludeName kPreludeNames[] = {
    {"ki_VS_BoolUseGrassStaticShadow", "b14", "b14"},
    {"ki_VS_MaterialInput2", "c0", "c0"},
    {"ki_VS_MaterialInput3", "c1", "c1"},
    {"ki_VS_MaterialInput1", "c2", "c2"},
    {"ki_VS_FloatAmbient", "c3", "c3"},
    {"ki_VS_FloatCubeMapCenter", "c4", "c4"},
    {"ki_VS_FloatCubeMapFar", "c6", "c6"},
    {"ki_VS_FloatAmbientLodDelta", "c7", "c7"},
    {"ki_VS_CubeMapColor", "c8", "c8"},
    {"ki_VS_CubeMapColor2", "c9", "c9"},
    {"ki_VS_FloatTimeVector", "c10", "c10"},
    {"ki_VS_SunLightDirection", "c11", "c11"},
    {"ki_VS_SunLightColor", "c12", "c12"},
    {"ki_VS_ShadowParams", "c13", "c13"},
    {"ki_VS_SunLightShadowCoef", "c14", "c14"},
    {"ki_VS_ScreenToTexture", "c14", "c14"},
    {"ki_VS_ShadowMatrices", "c15", "c15"},
    {"ki_VS_PointLightPositions", "c18", "c36"},
    {"ki_VS_PointLightParams", "c19", "c44"},
    {"ki_VS_PointLightColors", "c20", "c52"},
    {"ki_VS_SpotLightPositions", "c18", "c60"},
    {"ki_VS_SpotLightParams", "c19", "c80"},
    {"ki_VS_SpotLightColors", "c20", "c90"},
    {"ki_VS_SpotLightDirections", "c21", "c70"},
    {"ki_VS_VSMParams", "c22", "c33"},
    {"ki_VS_BoolParams", "c24", "c0"},
    {"ki_VS_AlphaTestBlendParams", "c25", "c32"},
    {"ki_VS_OtherFlags", "c26", "c35"},
    {"ki_VS_FloatWorldToViewMatrix", "c27", "c107"},
    {"ki_VS_FloatViewToWorldMatrix", "c27", "c27"},
    {"ki_VS_AdditionalFogParams", "c30", "c30"},
    {"ki_VS_FogParams", "c31", "c31"},
    {"ki_VS_SfxParticleColor", "c0", "c100"},
    {"ki_VS_ZNearFarParameters", "c0", "c101"},
    {"ki_VS_DetailTextureTilingX", "c0", "c102"},
    {"ki_VS_DetailTextureTilingY", "c0", "c103"},
    {"ki_VS_VSMVPIntensityScales", "c0", "c105"},
    {"ki_VS_TextureAlphaSelector", "c0", "c113"},
    {"ki_VS_UVMappingIndex", "c0", "c104"},
    {"ki_VS_BoolUseHDR", "c0", "b0"},
    {"ki_VS_BoolUseExp2Fog", "c0", "b1"},
    {"ki_VS_BoolUseLinearFog", "c0", "b2"},
    {"ki_VS_BoolCubemap1", "c0", "b3"},
    {"ki_VS_BoolCubemap2", "c0", "b4"},
    {"ki_VS_BoolCompressedNM_0", "c0", "b5"},
    {"ki_VS_BoolCompressedNM_1", "c0", "b6"},
    {"ki_VS_BoolCompressedNM_2", "c0", "b7"},
    {"ki_VS_BoolCompressedNM_3", "c0", "b8"},
    {"ki_VS_BoolCompressedNM_4", "c0", "b9"},
    {"ki_VS_BoolCompressedNM_5", "c0", "b10"},
    {"ki_VS_BoolNormalToAlpha", "c0", "b11"},
    {"ki_VS_BoolRGBE8", "c0", "b11"},
    {"ki_VS_BoolPSAlphaTest", "c0", "b12"},
    {"ki_VS_BoolVertexAmbientOccl", "c0", "b13"},
    {"ki_VS_BoolDontUseHWShadowMap", nullptr, "b15"},
    {"ki_VS_PSPointLightCount", nullptr, "i0"},
    {"ki_VS_PSSpotLightCount", nullptr, "i4"},
    {"ki_VS_ShadowParams2", nullptr, "c33"},
    {"ki_VS_DetailNormalMapInfo", nullptr, "c106"},
    {"ki_VS_RandomWaveInfo", nullptr, "c108"},
};

}  // namespace

const char* SHD_fn_szGraphRegister(const char* szName, s32 lLevel)
{
    for (const PreludeName& st : kPreludeNames)
        if (std::strcmp(st.m_szName, szName) == 0)
            return lLevel >= 13 ? st.m_sz30 : st.m_sz20;
    return nullptr;
}

namespace {

// The prelude of a level, in a scratch chunk.
const char* Prelude(s32 lLevel)
{
    // The text lives in the pool, so it lasts no longer than the run's pool does. Without a free
    // chunk the prelude is empty, and the register names used by the pixel declarations then stay
    // undefined for the HLSL compiler.
    char* psz = SHD_fn_pszNextTextChunk(SHD_g_pstTextPool);
    if (!psz)
        return "";
    const bool b30 = lLevel >= 13;
    SHD_fn_vSprintf(psz, "// Constants for pixel shader %s\n", b30 ? "3.0" : "2.0x");
    static const char* const kCounts[] = {"MaxPointLightsCount", "MaxSpotLightsCount", "MaxTotalLightsCount",
                                          "ShadowMatrixCount"};
    // The 3.0 total of 18 is the 8 point lights plus the 10 spot lights. These counts and the
    // register gaps in kPreludeNames belong together: a ninth point light would need positions up
    // to c44, where the point light parameters begin.
    static const u32 kCounts20[] = {1, 1, 1, 1}, kCounts30[] = {8, 10, 18, 4};
    for (u32 i = 0; i < 4; ++i)
        SHD_fn_vPrintf(psz, "static const int ki_VS_%s = %u;\n", kCounts[i], b30 ? kCounts30[i] : kCounts20[i]);
    // Names without a register at this level get no define, so a 2.0x shader that uses one fails
    // to compile instead of reading some other register.
    for (const PreludeName& st : kPreludeNames)
        if (const char* szRegister = b30 ? st.m_sz30 : st.m_sz20)
            SHD_fn_vPrintf(psz, "#define %s %s\n", st.m_szName, szRegister);
    return psz;
}

// The registers are packed around the skin matrices. c110 to c118 are taken here and the matrices
// start at c119; 120 of them end at c238, right before the material colours at c239. Moving or
// growing an entry means checking the arrays that WriteVertexDeclarations and WritePassValues
// place around it.
const char kVertexConstants[] =
    "float4   g_mObjectToView[3]       : register(c0);    // object to view rows\n"
    "float4   g_mProjection[4]         : register(c4);    // projection rows\n"
    "float4   g_AverageColor           : register(c8);    // average colour\n"
    "float4   g_vCamUpVector           : register(c110);  // camera up\n"
    "float4   g_vCamRightVector        : register(c111);  // camera right\n"
    "float4   g_vNbMorphValues         : register(c112);  // morph weights\n"
    "float4   gaf_MorphBlendCoef       : register(c113);  // morph blend\n"
    "float4x3 gm_ModelReflViewProj     : register(c114);  // reflection\n"
    "float4   g_vTimeAndInflate        : register(c117);  // time, inflate\n"
    "float4   gaf_UnpackPosInfos       : register(c118);  // compressed positions\n"
    "float4   gav_MaterialColor[3]     : register(c239);  // vertex material colours\n";

// This is a format string, not plain text: the %f of RGB16_MAX is filled in by
// WritePixelDeclarations, so any literal percent sign added here has to be doubled. The register
// names are macros from the prelude, which therefore has to stand before this text. myexp maps an
// alpha of 0 to a scale of 0 and an alpha of 1 to (2 - 1) * 90 = 90.
const char kPixelCommon[] =
    "float4 MaterialDiffuse : register(ki_VS_MaterialInput2);\n"
    "float4 MaterialSpecular : register(ki_VS_MaterialInput3);\n"
    "float4 MaterialEmissive : register(ki_VS_MaterialInput1);\n"
    "float4 v4CubeAmbiant_LODDelta : register(ki_VS_FloatAmbientLodDelta);\n"
    "float4 gav_CubeMapColor1 : register(ki_VS_CubeMapColor);\n"
    "float4 gav_CubeMapColor2 : register(ki_VS_CubeMapColor2);\n"
    "float4 g_vTimeVector : register(ki_VS_FloatTimeVector);\n"
    "float4 gaf_AdditionnalFogParameters : register(ki_VS_AdditionalFogParams);\n"
    "float4 gaf_FogParameters : register(ki_VS_FogParams);\n"
    "float4 gaf_AlphaTestBlendAndBloomParameters : register(ki_VS_AlphaTestBlendParams);\n"
    "float4 gav_OtherFlags : register(ki_VS_OtherFlags);\n"
    "float4 gaf_ZNearFarParameters : register(ki_VS_ZNearFarParameters);\n"
    "float4 gv_SfxParticleColor : register(ki_VS_SfxParticleColor);\n"
    "static float3 fBackLightingCoefficient;\n"
    "float4 Blend(float4 a, float4 b, float f)\n{\n\treturn lerp(a, b, f);\n}\n"
    "#define RGB16_MAX %f\n"
    "float3 EncodeRGB16(float3 c)\n{\n\treturn c / RGB16_MAX;\n}\n"
    "float3 EncodeRGB16NoTest(float3 c)\n{\n\treturn c / RGB16_MAX;\n}\n"
    "float myexp(float f)\n{\n\treturn (exp2(exp2(f) - 1) - 1) * 90;\n}\n"
    "float3 DecodeRGBE8(float4 c)\n{\n\treturn c.rgb * myexp(c.a);\n}\n";

// HALF and its vectors are plain float here, so choosing them over float changes nothing in
// precision.
const char kHalfDefines[] = "#define HALF   float\n#define HALF2  float2\n#define HALF3  float3\n#define HALF4  float4\n";

// Turns a projected position, multiplied from the left as a row vector, into texture space once
// divided by w: x becomes 0.5x + 0.5w and y becomes -0.5y + 0.5w, while z and w stay. The upper
// left corner (-1, 1) lands on (0, 0) and the lower right (1, -1) on (1, 1). The %s is the
// variable's name, so several copies can live in one function body.
const char kMr[] = "\tfloat4x4 %s = {0.5f, 0.0f, 0.0f, 0.0f,\n\t\t0.0f, -0.5f, 0.0f, 0.0f,\n"
                   "\t\t0.0f, 0.0f, 1.0f, 0.0f,\n\t\t0.5f, 0.5f, 0.0f, 1.0f};\n";

// Null covers three cases alike: a graph without a material output, a node without an input array,
// and an index past its inputs. A returned input may still have no source; MainSource folds that
// case into null as well.
const SHD_st_NodeInput* MainInput(const SHD_st_GenContext* pst, u32 ulInput)
{
    const SHD_cl_Node* po = pst->m_poMaterialOutput;
    if (!po || !po->m_pstInputs || ulInput >= po->m_ulInputCount)
        return nullptr;
    return &po->m_pstInputs[ulInput];
}

SHD_cl_Node* MainSource(const SHD_st_GenContext* pst, u32 ulInput)
{
    const SHD_st_NodeInput* pstInput = MainInput(pst, ulInput);
    return pstInput ? pstInput->m_poSource : nullptr;
}

// Begins the vertex declaration stream and picks the register ranges by pass. SHD_fn_vSprintf
// starts the stream's text over while SHD_fn_vPrintf appends, so this has to run before
// WritePassValues adds the previous frame's matrices.
void WriteVertexDeclarations(SHD_st_GenContext* pst)
{
    const u32 a = pst->m_ulGenFlagsA, b = pst->m_ulGenFlagsB;
    char* szVD = SHD_fn_pszStream(pst, SHD_eStream_VertexDecl);
    SHD_fn_vSprintf(szVD, "// Declarations VS\n\n");
    // The previous frame's 90 matrix rows start at c20 and end at c109, which covers c87 to c89.
    // In this pass gmViewToWorldMatrix therefore has no room and is left out, and nodes must not
    // read it.
    if ((b & SHD_C_ulB_Velocity) && (b & SHD_C_ulB_DoubleSkinning))
        SHD_fn_vPrintf(szVD, "// Constants 20 to 109 are used by the skinning matrices\n"
                             "// of the previous frame (velocity pass)\n");
    else if (SHD_fn_bDeclareOnce(pst, SHD_eStream_VertexDecl, "gmViewToWorldMatrix"))
        SHD_fn_vPrintf(szVD, "float4   gmViewToWorldMatrix[3]   : register(c87);   // view to world rows\n");
    SHD_fn_vPrintf(szVD, "%s", kVertexConstants);
    // Two sets of matrices must fit where one did, so each shrinks from 120 rows to 90. At three
    // rows a bone that is 30 bones instead of 40. The current set then ends at c208, which leaves
    // c210 free for the motion blur parameters of the velocity pass.
    if (b & SHD_C_ulB_DoubleSkinning)
        SHD_fn_vPrintf(szVD, "float4   gam_BlendMatrices[90]    : register(c119);  // skin matrices\n"
                             "float4   gam_BlendMatrices_Previous[90] : register(c20); // previous frame\n");
    else if (a & SHD_C_ulA_Skinned)
        SHD_fn_vPrintf(szVD, "float4   gam_BlendMatrices[120]   : register(c119);  // skin matrices\n");
    // c119 and c120 are also the first skin matrix rows, so a pass cannot be both skinned and
    // instanced vegetation.
    if (a & (SHD_C_ulA_Vegetation | SHD_C_ulA_VegetationAtlas))
        SHD_fn_vPrintf(szVD, "float4   g_vVgtCompressionData    : register(c119);\n"
                             "float4   g_vVgtIndexXenon         : register(c120);\n");
    else if (b & SHD_C_ulB_DetailGrass)
        SHD_fn_vPrintf(szVD,
                       "int4     g_iDisturberCount        : register(i%u);\n"
                       "bool     g_bFollowTerrainNormal   : register(b%u);\n"
                       "float4   g_vDGrassPosAndSubtex    : register(c%u);\n"
                       "float4   g_vDGrassScaleAndWind    : register(c%u);\n"
                       "float4   g_vDGrassCameraPosAndFade : register(c%u);\n"
                       "float4   g_vDGrassModelColor1     : register(c%u);\n"
                       "float4   g_vDGrassModelColor2     : register(c%u);\n"
                       "float4   g_vDGrassIndexXenon      : register(c%u);\n"
                       "float4   g_vDGrassWindLightColor  : register(c%u);\n"
                       "float4   g_avDGrassLocalWindOffset[%u] : register(c%u);\n"
                       "float4   g_avDGrassDistPosStrength[%u] : register(c%u);\n"
                       "float4   g_avDGrassDistRadiusShadow[%u] : register(c%u);\n",
                       SHD_C_ulGrassDisturberCount, SHD_C_ulGrassFollowSlope, SHD_C_ulGrassPosition,
                       SHD_C_ulGrassScaleAndWind, SHD_C_ulGrassCameraAndFade, SHD_C_ulGrassModelColour1,
                       SHD_C_ulGrassModelColour2, SHD_C_ulGrassSpare, SHD_C_ulGrassWindLight, SHD_C_ulGrassWindVectors,
                       SHD_C_ulGrassWind, SHD_C_ulGrassDisturberRoom, SHD_C_ulGrassDisturbers,
                       SHD_C_ulGrassDisturberRoom, SHD_C_ulGrassDisturberReach);
    if (a & SHD_C_ulA_Skinned)
        SHD_fn_vPrintf(szVD, "struct st_TransformIn\n{\n\tfloat4 vPos : POSITION;\n\tfloat3 vNorm : NORMAL;\n"
                             "\tfloat3 vTangent : TANGENT0;\n\tfloat3 vBinormal : BINORMAL0;\n};\n");
}

// What the steps of the position pipeline share: the context, its flags
// as the pipeline began, the three streams it writes and whether the
// vertex stream holds a normal.
struct VertexPipeline {
    // a and b are copies taken when the pipeline starts. A step that changes the flags writes to
    // pst, and a later step that has to see the change must read them from pst, not from here.
    SHD_st_GenContext* pst;
    u32 a, b;
    bool bTerrain, bGrass;
    char *szVO, *szVI, *szVB;
    // Set by DeclareStreamInputs and read by the steps after it. It says that vNormalIn and
    // vTangent0 exist as shader inputs, so text that uses v3Normal's tangent frame depends on it.
    bool bNormal = false;
};

// The output structure and the main function's first line.
void OpenOutputAndInputs(VertexPipeline& v)
{
    char* szVO = v.szVO;
    char* szVI = v.szVI;
    SHD_fn_vSprintf(szVO, "// Vertex shader output\nstruct VertexOutput\n{\n"
                          "\tfloat4 vPosition     : POSITION;   // projected position\n");
    SHD_fn_vSprintf(szVI, "// Vertex shader\nvoid VertexShader_Main(out VertexOutput Output,\n");
}

// The instance inputs of vegetation and detail grass.
void DeclareInstanceInputs(VertexPipeline& v)
{
    const u32 a = v.a;
    const bool bGrass = v.bGrass;
    char* szVI = v.szVI;
    if (a & (SHD_C_ulA_Vegetation | SHD_C_ulA_VegetationAtlas)) {
        SHD_fn_vPrintf(szVI, "\tfloat4 vInstanceDataPosAndRot      : TEXCOORD3,\n"
                             "\tfloat4 vInstanceDataPackAndScale   : TEXCOORD4,\n"
                             "\tfloat4 vInstanceDataPackXAxis      : TEXCOORD5,\n"
                             "\tfloat4 vInstanceDataPackYAxis      : TEXCOORD6,\n");
        if (a & SHD_C_ulA_VegetationAtlas)
            SHD_fn_vPrintf(szVI, "\tfloat4 vInstanceDataAtlasInfo      : TEXCOORD7,\n");
    }
    if (bGrass)
        SHD_fn_vPrintf(szVI, "\tfloat4 vInstanceDataPosAndOffset         : TEXCOORD3,\n"
                             "\tfloat4 vInstanceDataAtlasShadowAndScale  : TEXCOORD4,\n"
                             "\tfloat4 vInstanceDataRotAndColorSel       : TEXCOORD5,\n");
}

// The vertex stream's inputs: the position, the normal and tangent
// (terrain and grass take none), the texture coordinates used.
void DeclareStreamInputs(VertexPipeline& v)
{
    SHD_st_GenContext* pst = v.pst;
    const bool bTerrain = v.bTerrain;
    const bool bGrass = v.bGrass;
    char* szVI = v.szVI;
    // The first entry of the element list is the number of codes that follow it. A null list
    // counts as empty, and the shader then has no position or normal input.
    const u32 ulElements = pst->m_pulElements ? pst->m_pulElements[0] : 0;
    for (u32 i = 0; i < ulElements; ++i) {
        const u32 ulCode = pst->m_pulElements[1 + i];
        if (ulCode == 1) {
            SHD_fn_vPrintf(szVI, "\tfloat4 vPosition : POSITION,\n");
        } else if (ulCode == 2 && !bTerrain && !bGrass) {
            SHD_fn_vPrintf(szVI, "\tfloat3 vNormalIn : NORMAL,\n\tfloat4 vTangent0 : TANGENT0,\n");
            v.bNormal = true;
        }
    }
    // Just the channels marked in m_aucUVUsed become inputs, so Run has to have marked the ones
    // the nodes and the deformation read. Terrain gets none here, which is why the other steps
    // test for terrain before they touch a vUV.
    if (!bTerrain)
        for (u32 n = 0; n < 16; ++n)
            if (pst->m_aucUVUsed[n])
                SHD_fn_vPrintf(szVI, "\tfloat4 vUV%d : TEXCOORD%d,\n", n, n);
}

// The body's locals: the view and projected positions, the normal
// frame, or a normal of zero for a deformation of a stream without one.
void OpenBody(VertexPipeline& v)
{
    SHD_st_GenContext* pst = v.pst;
    const bool bNormal = v.bNormal;
    char* szVB = v.szVB;
    SHD_fn_vSprintf(szVB, "\t)\n{\n");
    SHD_fn_vPrintf(szVB, "\tfloat4 vViewPosition;\n\tfloat4 vProjPosition;\n");
    // The binormal is normalized because the tangent may be stored short: its length carries the
    // handedness that TurnNormalsToView reads. The cross product is taken before any deformation
    // or skinning, so both must carry the binormal along. The zeroed tangent and binormal in view
    // space remain as they are when the pass has no tangents.
    if (bNormal)
        SHD_fn_vPrintf(szVB, "\tfloat4 vViewNormal;\n\tfloat4 vObjectTangentView0 = (float4)0;\n"
                             "\tfloat4 vObjectBinormalView0 = (float4)0;\n"
                             "\tfloat3 v3Normal = vNormalIn.xyz;\n"
                             "\tfloat3 vBiNormal = normalize(cross(vTangent0.xyz, v3Normal));\n");
    else if (pst->m_poDeformation)
        // A stream without normals (trails) gives the deformation none to
        // move along.
        SHD_fn_vPrintf(szVB, "\tfloat4 vViewNormal = float4(0.0f, 0.0f, 0.0f, 0.0f);\n"
                             "\tfloat3 v3Normal = float3(0.0f, 0.0f, 0.0f);\n");
}

// Compressed positions and texture coordinates unpacked.
void UnpackCompressedPositions(VertexPipeline& v)
{
    SHD_st_GenContext* pst = v.pst;
    const u32 a = v.a;
    const bool bTerrain = v.bTerrain;
    char* szVB = v.szVB;
    // The stream's w is a per-vertex scale and not a homogeneous coordinate. It is multiplied into
    // the scale from the constants and then replaced by 1, as the dot products with the matrix
    // rows later need w = 1 to add the translation in full.
    if (a & SHD_C_ulA_Compressed) {
        SHD_fn_vPrintf(szVB, "\t// compressed positions\n"
                             "\tfloat vDBy32k = vPosition.w * gaf_UnpackPosInfos.w;\n"
                             "\tvPosition.xyz = vPosition.xyz * vDBy32k + gaf_UnpackPosInfos.xyz;\n"
                             "\tvPosition.w = 1.0f;\n");
        // Compressed texture coordinates are fixed point with 1024 to the unit: a stored 512
        // becomes 0.5. Terrain is left out because its vUV inputs were not declared.
        for (u32 n = 0; n < 16; ++n)
            if (pst->m_aucUVUsed[n] && !bTerrain)
                SHD_fn_vPrintf(szVB, "\tvUV%d /= 1024;\n", n);
    }
}

// The four morph targets blended into the position.
void BlendMorphTargets(VertexPipeline& v)
{
    const u32 a = v.a;
    char* szVI = v.szVI;
    char* szVB = v.szVB;
    // Each target is a pair of offsets. The blend coefficient mixes source and destination, and
    // the target's weight scales the sum that is added: with coefficient 0.25 and weight 0.5, an
    // offset of 4 going to 8 adds (3 + 2) * 0.5 = 2.5. This runs on unpacked positions and before
    // skinning, so the offsets are in the space of the unskinned mesh.
    if (a & SHD_C_ulA_Morph) {
        static const char kC[] = "xyzw";
        SHD_fn_vPrintf(szVB, "\tfloat4 vOneMinusBlend = 1.0 - gaf_MorphBlendCoef;\n");
        for (u32 m = 0; m < 4; ++m) {
            // Target m takes two inputs, TEXCOORD(3 + 2m) and the next one, so the four targets
            // fill TEXCOORD3 to TEXCOORD10.
            SHD_fn_vPrintf(szVI, "\tfloat3 vMorphSrc%d : TEXCOORD%d,\n\tfloat3 vMorphDst%d : TEXCOORD%d,\n", m,
                           3 + 2 * m, m, 4 + 2 * m);
            // vTemp is declared by the first target and reused by the other three; declaring it
            // again in the same scope would not compile.
            SHD_fn_vPrintf(szVB, "\t%svTemp = vOneMinusBlend.%c * vMorphSrc%d + gaf_MorphBlendCoef.%c * vMorphDst%d;\n"
                                 "\tvPosition.xyz += vTemp * g_vNbMorphValues.%c;\n",
                           m ? "" : "float3 ", kC[m], m, kC[m], m, kC[m]);
        }
    }
}

// The position before any deformation (grass keeps its own later).
void KeepUntransformedPosition(VertexPipeline& v)
{
    const bool bGrass = v.bGrass;
    char* szVB = v.szVB;
    // This copy is taken after unpacking and morphing but before skinning and instancing, so it
    // stays in the mesh's own space. Grass declares the same variable in PlaceGrassInstance, hence
    // the test here.
    if (!bGrass)
        SHD_fn_vPrintf(szVB, "\tfloat4 vUntransPosition = float4(vPosition.xyz, 1.0f); \n");
}

// The deformation node moves the position.
void Deform(VertexPipeline& v)
{
    SHD_st_GenContext* pst = v.pst;
    char* szVI = v.szVI;
    char* szVB = v.szVB;
    if (SHD_cl_Node* poDeform = pst->m_poDeformation) {
        const u32 ulType = SHD_fn_ulNodeType(poDeform);
        if (ulType == kTypeWindUV1) {
            // This reads vUV0, an input that exists because Run marks channel 0 as used for this
            // node type.
            SHD_fn_vPrintf(szVB, "\tvPosition.xyz = TransformPosition(v3Normal, vPosition.xyz, vUV0.xxxx); \n");
        } else if (ulType == kTypeSinusUV2) {
            const s32 lChannel = poDeform->m_pstInputs && poDeform->m_pstInputs[0].m_poSource
                                     ? poDeform->m_pstInputs[0].m_poSource->lGetUVChannel()
                                     : -1;
            // Without a connected source, or when the source has no channel, the position stays
            // undeformed. Run marks the same channel as used so that the vUV named here is an
            // input.
            if (lChannel >= 0)
                SHD_fn_vPrintf(szVB, "\tvPosition.xyz = TransformPosition(v3Normal, vPosition.xyz, vUV%d.xxxx); \n",
                               lChannel);
        } else if (ulType == kTypeParticleSinus) {
            SHD_fn_vPrintf(szVB, "\tvPosition.xyz = TransformPosition(v3Normal, vPosition.xyz, (float4)1.0f); \n");
        } else {
            // COLOR0 may be declared once per shader. The test and the mark use the context's flag
            // and not the copy in v, so code that runs later sees that v4Color0 is already an
            // input.
            if (!(pst->m_ulGenFlagsA & SHD_C_ulA_VertexColourInput))
                SHD_fn_vPrintf(szVI, "\tfloat4 v4Color0 : COLOR0,\n");
            pst->m_ulGenFlagsA |= SHD_C_ulA_VertexColourInput;
            // This variant passes vBiNormal and vTangent0, which OpenBody and DeclareStreamInputs
            // provide just for a stream with normals. A mesh with this node therefore needs
            // normals and tangents.
            if (ulType == kTypeFurDirection)
                SHD_fn_vPrintf(szVB, "\tfloat3 vPosBackup = vPosition.xyz;\n"
                                     "\tvPosition.xyz = TransformPosition(v3Normal, vPosition.xyz, v4Color0, "
                                     "vBiNormal, vTangent0.xyz); \n"
                                     "\tv3Normal.xyz += vPosBackup - vPosition;\n\tnormalize(v3Normal.xyz);\n");
            else
                SHD_fn_vPrintf(szVB, "\tvPosition.xyz = TransformPosition(v3Normal, vPosition.xyz, v4Color0); \n");
        }
    }
}

// Skinning: the blend matrices weighted, the position through them.
void Skin(VertexPipeline& v)
{
    const u32 a = v.a;
    const u32 b = v.b;
    char* szVI = v.szVI;
    char* szVB = v.szVB;
    if (a & SHD_C_ulA_Skinned) {
        SHD_fn_vPrintf(szVB, "\tfloat4 mAccSkin[3];\n");
        SHD_fn_vPrintf(szVI, "\tfloat4  af_Weight   : BLENDWEIGHT0,\n\tint4    ai_Indices  : BLENDINDICES0,\n");
        // A bone is three consecutive rows of gam_BlendMatrices, so index 5 becomes 15 and the
        // bone is rows 15 to 17. The scaling is done once, and the text that WritePassValues adds
        // relies on it.
        SHD_fn_vPrintf(szVB, "\tai_Indices *= 3;\n");
        // With two sets of matrices each vertex follows its first bone alone, at full weight.
        // WritePassValues picks the previous matrix the same way, so the two positions differ by
        // the bone's motion and not by a change in blending.
        if (b & SHD_C_ulB_DoubleSkinning) {
            for (u32 r = 0; r < 3; ++r)
                SHD_fn_vPrintf(szVB, "\tmAccSkin[%d] = gam_BlendMatrices[ai_Indices.x + %d];\n", r, r);
        } else {
            // The weights arrive with red and blue exchanged, so they are swapped before x is
            // paired with the first index. Three influences are added up, x, y and z; the fourth
            // weight and index are not read.
            SHD_fn_vPrintf(szVB, "\taf_Weight.rgba = af_Weight.bgra; // ARGB to ABGR\n");
            for (u32 r = 0; r < 3; ++r)
                SHD_fn_vPrintf(szVB, "\tmAccSkin[%d] = af_Weight.x * gam_BlendMatrices[ai_Indices.x + %d];\n", r, r);
            for (const char c : {'y', 'z'})
                for (u32 r = 0; r < 3; ++r)
                    SHD_fn_vPrintf(szVB, "\tmAccSkin[%d] += af_Weight.%c * gam_BlendMatrices[ai_Indices.%c + %d];\n", r,
                                   c, c, r);
        }
        // The copy is needed because x is overwritten before y and z are computed from the same
        // input.
        SHD_fn_vPrintf(szVB, "\tfloat4 vInPos = vPosition;\n"
                             "\tvPosition.x = dot(vInPos, mAccSkin[0]);\n"
                             "\tvPosition.y = dot(vInPos, mAccSkin[1]);\n"
                             "\tvPosition.z = dot(vInPos, mAccSkin[2]);\n");
    }
}

// Instanced vegetation: the cell, the rotation and scale, the atlas.
void PlaceVegetationInstance(VertexPipeline& v)
{
    SHD_st_GenContext* pst = v.pst;
    const u32 a = v.a;
    const bool bNormal = v.bNormal;
    char* szVB = v.szVB;
    // A vertex is turned and scaled around the instance's own origin first and moved to the
    // instance's place last; moving it earlier would turn and scale the offset too. The cell's
    // centre is the origin plus half a cell plus index times size: with cells of 8 and index 2
    // that is 4 + 16 = 20 from the origin. Offsets within the cell are thousandths, so 1500 means
    // 1.5. The scale runs from 0.5 for a packed 0 to 1.5 for 32767.
    if (a & (SHD_C_ulA_Vegetation | SHD_C_ulA_VegetationAtlas)) {
        SHD_fn_vPrintf(szVB,
                       "\t// instanced vegetation\n"
                       "\tfloat fCellSize = g_vVgtCompressionData.w;\n"
                       "\tfloat3 vCellCenter = g_vVgtCompressionData.xyz + (float3)(fCellSize * 0.5f) + "
                       "fCellSize * vInstanceDataPackAndScale.xyz;\n"
                       "\tfloat3 vInstancePos = vCellCenter + vInstanceDataPosAndRot.xyz / 1000.0f;\n"
                       "\tfloat3 vRotX = vInstanceDataPackXAxis.xyz / 32767.f;\n"
                       "\tfloat3 vRotY = vInstanceDataPackYAxis.xyz / 32767.f;\n"
                       "\tfloat3 vRotZ = cross(vRotX, vRotY);\n"
                       "\tfloat3x3 mInstanceRot = transpose(float3x3(vRotX, vRotY, vRotZ));\n"
                       "\tfloat fInstanceScale = vInstanceDataPackAndScale.w / 32767.f + 0.5f;\n"
                       "\tvPosition.xyz = mul(mInstanceRot, vPosition.xyz) * fInstanceScale;\n");
        if (pst->m_aucUVUsed[0] && (a & SHD_C_ulA_VegetationAtlas)) {
            SHD_fn_vPrintf(szVB, "\tfloat fAtlasColCount = vInstanceDataAtlasInfo.x;\n"
                                 "\tfloat fAtlasRowCount = vInstanceDataAtlasInfo.y;\n"
                                 "\tfloat fAtlasIndexCol = vInstanceDataAtlasInfo.z;\n"
                                 "\tfloat fAtlasIndexRow = vInstanceDataAtlasInfo.w;\n"
                                 "\tvUV0.x = vUV0.x / fAtlasColCount * fAtlasIndexCol;\n"
                                 "\tvUV0.y = vUV0.y / fAtlasRowCount * fAtlasIndexRow;\n");
        }
        // The normal and tangent are turned but not scaled. The scale is the same on all three
        // axes, so their directions stay right, and the tangent keeps the length that encodes its
        // handedness.
        if (bNormal)
            SHD_fn_vPrintf(szVB, "\tv3Normal = mul(mInstanceRot, v3Normal);\n"
                                 "\tvTangent0.xyz = mul(mInstanceRot, vTangent0.xyz);\n");
        SHD_fn_vPrintf(szVB, "\tvPosition.xyz += vInstancePos;\n");
    }
}

// Instanced detail grass: scale by distance, wind, turn, disturbers,
// the slope, the atlas.
void PlaceGrassInstance(VertexPipeline& v)
{
    SHD_st_GenContext* pst = v.pst;
    const u32 b = v.b;
    const bool bGrass = v.bGrass;
    char* szVB = v.szVB;
    if (bGrass) {
        // Height fades with distance while width is all or nothing: with a fade from 40 to 60, a
        // blade at 50 has half its height and full width, and at 60 both are zero and the blade
        // vanishes. The instance's w shifts the distance, so neighbours need not fade together.
        // The wind index 255 * 5 / 256 is just under 5, which picks the last of five vectors. A
        // turn byte of 255 gives 255 * 0.02464, a full circle.
        SHD_fn_vPrintf(szVB,
                       "\t// instanced detail grass\n"
                       "\tfloat3 vInstancePos = g_vDGrassPosAndSubtex.xyz + vInstanceDataPosAndOffset.xyz / 1000.0f;\n"
                       "\tfloat fCamDist = length(vInstancePos.xy - g_vDGrassCameraPosAndFade.xy) + "
                       "vInstanceDataPosAndOffset.w;\n"
                       "\tfloat fDistScale = saturate((g_vDGrassCameraPosAndFade.w - fCamDist) / "
                       "(g_vDGrassCameraPosAndFade.w - g_vDGrassCameraPosAndFade.z));\n"
                       "\tfloat fScaleXY = sign(fDistScale) * g_vDGrassScaleAndWind.x;\n"
                       "\tfloat fScaleZ = fDistScale * g_vDGrassScaleAndWind.y * vInstanceDataAtlasShadowAndScale.w "
                       "/ 127.0f;\n"
                       "\tfloat4 vTempPosition = float4(vPosition.xy * fScaleXY, vPosition.z * fScaleZ, 1.0f);\n"
                       "\tfloat4 vWind = g_avDGrassLocalWindOffset[vInstanceDataRotAndColorSel.w * 5.0f / 256.0f] * "
                       "g_vDGrassScaleAndWind.z;\n"
                       "\tvTempPosition.xy += vWind.xy * vPosition.z * fScaleZ;\n"
                       "\tfloat fAngle = vInstanceDataRotAndColorSel.z * 0.0246399423811f;\n"
                       "\tfloat fSin = sin(fAngle), fCos = cos(fAngle);\n"
                       "\tvTempPosition.xy = float2(vTempPosition.x * fCos - vTempPosition.y * fSin, "
                       "vTempPosition.x * fSin + vTempPosition.y * fCos);\n"
                       "\tfloat fDisturb = 0.0f;\n");
        // The strongest disturber counts, not the sum. At distance 0.5 from one with radius 2 and
        // strength 1 the value is 1 - 0.25 = 0.75. Without this flag the loop is left out and
        // fDisturb stays 0, so the text that follows works either way.
        if (b & SHD_C_ulB_Disturbers)
            SHD_fn_vPrintf(szVB,
                           "\t[loop] for (int i = 0; i < g_iDisturberCount.x; i++)\n\t{\n"
                           "\t\tfloat3 vToDisturber = (vInstancePos + vTempPosition.xyz) - "
                           "g_avDGrassDistPosStrength[i].xyz;\n"
                           "\t\tfloat fRadius = g_avDGrassDistRadiusShadow[i].x;\n"
                           "\t\t// a cylinder capped by a half sphere\n"
                           "\t\tfloat fDist = vToDisturber.z > 0.0f ? length(vToDisturber) : length(vToDisturber.xy);\n"
                           "\t\tfDisturb = max(fDisturb, saturate(1.0f - fDist / fRadius) * "
                           "g_avDGrassDistPosStrength[i].w);\n\t}\n");
        // A disturbance of 0.75 takes 60 percent off the height and dims the light to 0.625. The
        // slope bytes are centred on 127: 127 is no tilt, while 0 and 254 are a quarter turn
        // either way. Each pair is assigned in one statement, so both halves read the values from
        // before the rotation. vUntransPosition is taken after placement here, so for grass it
        // includes the instance position.
        SHD_fn_vPrintf(szVB,
                       "\tvTempPosition.z -= vTempPosition.z * fDisturb * 0.8f;\n"
                       "\tfloat fDGrassLightIntensity = 1.0f - fDisturb * 0.5f;\n"
                       "\tfloat fDGrassShadowIntensity = vInstanceDataAtlasShadowAndScale.z / 255.0f;\n"
                       "\tif (g_bFollowTerrainNormal)\n\t{\n"
                       "\t\tfloat fTiltX = (vInstanceDataRotAndColorSel.x - 127.0f) * 0.0123684750141330f;\n"
                       "\t\tfloat fTiltY = (vInstanceDataRotAndColorSel.y - 127.0f) * 0.0123684750141330f;\n"
                       "\t\tvTempPosition.yz = float2(vTempPosition.y * cos(fTiltX) - vTempPosition.z * sin(fTiltX), "
                       "vTempPosition.y * sin(fTiltX) + vTempPosition.z * cos(fTiltX));\n"
                       "\t\tvTempPosition.xz = float2(vTempPosition.x * cos(fTiltY) + vTempPosition.z * sin(fTiltY), "
                       "-vTempPosition.x * sin(fTiltY) + vTempPosition.z * cos(fTiltY));\n\t}\n"
                       "\tvPosition.xyz = vTempPosition.xyz + vInstancePos;\n"
                       "\tfloat4 vUntransPosition = float4(vPosition.xyz, 1.0f);\n");
        // One count serves both directions, so the atlas must have as many rows as columns. With 4
        // columns and index 1, a coordinate of 0.5 becomes 0.125 + 0.25 = 0.375. vUV0 is an input
        // just when channel 0 is in use.
        if (pst->m_aucUVUsed[0])
            SHD_fn_vPrintf(szVB, "\tfloat fAtlasColCount = g_vDGrassPosAndSubtex.w;\n"
                                 "\tfloat fAtlasIndexCol = vInstanceDataAtlasShadowAndScale.x / fAtlasColCount;\n"
                                 "\tfloat fAtlasIndexRow = vInstanceDataAtlasShadowAndScale.y / fAtlasColCount;\n"
                                 "\tvUV0.x = vUV0.x / fAtlasColCount + fAtlasIndexCol;\n"
                                 "\tvUV0.y = vUV0.y / fAtlasColCount + fAtlasIndexRow;\n");
    }
}

// The view and projected positions.
void Project(VertexPipeline& v)
{
    char* szVB = v.szVB;
    SHD_fn_vPrintf(szVB, "%s\tOutput.vPosition  = vProjPosition;\n\n", SHD_C_szViewAndProjection);
}

// The normal frame skinned and turned into view space.
void TurnNormalsToView(VertexPipeline& v)
{
    const u32 a = v.a;
    const bool bNormal = v.bNormal;
    char* szVB = v.szVB;
    if (bNormal) {
        // The sign of the tangent frame is stored in the tangent's length: a squared length under
        // 0.56, that is a length under about 0.75, means -1. The short tangent is then brought
        // back to unit length. This must be read before skinning changes the tangent, and the sign
        // travels on in vObjectTangentView0.w.
        SHD_fn_vPrintf(szVB, "\tfloat fTangentHandiness = 1.0f;\n"
                             "\tif (dot(vTangent0.xyz, vTangent0.xyz) < 0.56f)\n\t{\n"
                             "\t\tfTangentHandiness = -1.0f;\n\t\tvTangent0.xyz = normalize(vTangent0.xyz);\n\t}\n");
        if (a & SHD_C_ulA_Skinned) {
            SHD_fn_vPrintf(szVB, "\tfloat3 vInNormal = v3Normal;\n"
                                 "\tv3Normal.x = dot(vInNormal, mAccSkin[0].xyz);\n"
                                 "\tv3Normal.y = dot(vInNormal, mAccSkin[1].xyz);\n"
                                 "\tv3Normal.z = dot(vInNormal, mAccSkin[2].xyz);\n");
            // Without tangents the skinning of the tangent and binormal is left out, and the
            // view-space pair keeps the zeros OpenBody gave it. The normal is skinned in both
            // cases.
            if (!(a & SHD_C_ulA_NoTangent))
                SHD_fn_vPrintf(szVB, "\tfloat3 vInTangent = vTangent0.xyz;\n"
                                     "\tvTangent0.x = dot(vInTangent, mAccSkin[0].xyz);\n"
                                     "\tvTangent0.y = dot(vInTangent, mAccSkin[1].xyz);\n"
                                     "\tvTangent0.z = dot(vInTangent, mAccSkin[2].xyz);\n"
                                     "\tfloat3 vInBinormal = vBiNormal;\n"
                                     "\tvBiNormal.x = dot(vInBinormal, mAccSkin[0].xyz);\n"
                                     "\tvBiNormal.y = dot(vInBinormal, mAccSkin[1].xyz);\n"
                                     "\tvBiNormal.z = dot(vInBinormal, mAccSkin[2].xyz);\n");
        }
        SHD_fn_vPrintf(szVB, "\tvViewNormal = float4(normalize(float3(dot(v3Normal, g_mObjectToView[0].xyz), "
                             "dot(v3Normal, g_mObjectToView[1].xyz), dot(v3Normal, g_mObjectToView[2].xyz))), 0.0f);\n");
        if (!(a & SHD_C_ulA_NoTangent))
            SHD_fn_vPrintf(szVB,
                           "\tvObjectTangentView0.x = dot(vTangent0.xyz, g_mObjectToView[0].xyz);\n"
                           "\tvObjectTangentView0.y = dot(vTangent0.xyz, g_mObjectToView[1].xyz);\n"
                           "\tvObjectTangentView0.z = dot(vTangent0.xyz, g_mObjectToView[2].xyz);\n"
                           "\tvObjectTangentView0.w = fTangentHandiness;\n"
                           "\tvObjectBinormalView0.x = dot(-vBiNormal, g_mObjectToView[0].xyz);\n"
                           "\tvObjectBinormalView0.y = dot(-vBiNormal, g_mObjectToView[1].xyz);\n"
                           "\tvObjectBinormalView0.z = dot(-vBiNormal, g_mObjectToView[2].xyz);\n"
                           "\tvObjectBinormalView0.w = 0.0;\n");
    }
}

// The deformation's own output position.
void DeformOutput(VertexPipeline& v)
{
    SHD_st_GenContext* pst = v.pst;
    char* szVB = v.szVB;
    // A second hook of the deformation, applied after projection. It changes xyz and leaves w, so
    // the perspective divide stays that of the undeformed projection. vViewNormal exists even for
    // a stream without normals, because OpenBody declares a zero one when there is a deformation.
    if (pst->m_poDeformation)
        SHD_fn_vPrintf(szVB, "\tvProjPosition.xyz = TransformOutputPosition(vViewNormal, vViewPosition, vProjPosition);\n"
                             "\tOutput.vPosition.xyz = vProjPosition.xyz;\n");
}

// Inputs and the position pipeline up to the projection (steps 3 to 18).
// Returns whether the vertex stream holds a normal.
bool WriteVertexPipeline(SHD_st_GenContext* pst)
{
    const u32 a = pst->m_ulGenFlagsA, b = pst->m_ulGenFlagsB;
    VertexPipeline v{pst,
                     a,
                     b,
                     (a & SHD_C_ulA_Terrain) != 0,
                     (b & SHD_C_ulB_DetailGrass) != 0,
                     SHD_fn_pszStream(pst, SHD_eStream_VertexOut),
                     SHD_fn_pszStream(pst, SHD_eStream_VertexIn),
                     SHD_fn_pszStream(pst, SHD_eStream_VertexBody)};
    OpenOutputAndInputs(v);
    DeclareInstanceInputs(v);
    DeclareStreamInputs(v);
    OpenBody(v);
    UnpackCompressedPositions(v);
    BlendMorphTargets(v);
    KeepUntransformedPosition(v);
    Deform(v);
    Skin(v);
    PlaceVegetationInstance(v);
    PlaceGrassInstance(v);
    Project(v);
    TurnNormalsToView(v);
    DeformOutput(v);
    return v.bNormal;
}

// Begins the pixel declaration stream, so it must run before WritePassValues and the nodes append
// to it. The register names used here resolve through the prelude that Assemble puts in front.
void WritePixelDeclarations(SHD_st_GenContext* pst)
{
    char* szPD = SHD_fn_pszStream(pst, SHD_eStream_PixelDecl);
    const s32 lLevel = pst->m_lPixelShaderLevel;
    SHD_fn_vSprintf(szPD, "// Declarations PS\n%s", kHalfDefines);
    // Levels 11 and 12 get float parameters in place of bool registers, and the six normal map
    // flags all read one component, so compression is switched for the maps together. From level
    // 13 each map has a bool of its own, from b5 for map 0 to b10 for map 5.
    if (lLevel == 11 || lLevel == 12) {
        SHD_fn_vPrintf(szPD, "float4 afBoolParams : register(ki_VS_BoolParams);\n");
        for (u32 i = 0; i < 6; ++i)
            SHD_fn_vPrintf(szPD, "#define gab_CompressedNM_%d afBoolParams.x\n", i);
        SHD_fn_vPrintf(szPD, "#define gb_VertexAmbientOcclusion afBoolParams.y\n");
    } else if (lLevel >= 13) {
        for (u32 i = 0; i < 6; ++i)
            SHD_fn_vPrintf(szPD, "bool gab_CompressedNM_%d : register(ki_VS_BoolCompressedNM_%d);\n", i, i);
        SHD_fn_vPrintf(szPD, "bool gb_VertexAmbientOcclusion : register(ki_VS_BoolVertexAmbientOccl);\n");
    }
    // 1.0 fills RGB16_MAX, so the two RGB16 encoders divide by one and return the colour
    // unchanged.
    SHD_fn_vPrintf(szPD, kPixelCommon, 1.0);
    const u32 a = pst->m_ulGenFlagsA, b = pst->m_ulGenFlagsB;
    if (a & SHD_C_ulA_Terrain)
        SHD_fn_vPrintf(szPD, "// *** this pixel shader is used by terrain ***\n");
    if (b & SHD_C_ulB_AlphaBlendTest)
        SHD_fn_vPrintf(szPD, "// *** this pixel shader should output a tweaker alpha value in order to simulate "
                             "alpha test with alpha blend ***\n");
    if (b & SHD_C_ulB_PrepassTexkill)
        SHD_fn_vPrintf(szPD, "// *** 2nd Z Prepass Alpha Test via Texkill shader ***\n");
}

// Steps 21 to 23: the second depth pre-pass, the velocity pass and the
// du/dv depth.
void WritePassValues(SHD_st_GenContext* pst, bool bNormal)
{
    const u32 a = pst->m_ulGenFlagsA, b = pst->m_ulGenFlagsB;
    char* szVB = SHD_fn_pszStream(pst, SHD_eStream_VertexBody);
    if (b & SHD_C_ulB_PrepassDepth) {
        // One component is claimed for the depth before the nodes ask for theirs. The text
        // computes fSecondZPrepassDepth but does not write it to the interpolator at this point.
        SHD_fn_vTakeInterpolators(pst, &pst->m_astShared[SHD_eShared_SecondZDepth], 1);
        SHD_fn_vPrintf(szVB, "\t// *** 2nd Z Prepass depth ***\n");
        SHD_fn_vPrintf(szVB, kMr, "Mr3");
        SHD_fn_vPrintf(szVB, "\tfloat4 vScreenPos = mul(vProjPosition, Mr3);\n"
                             "\tfloat fSecondZPrepassDepth = (vScreenPos.z / vScreenPos.w);\n");
    }
    if (b & SHD_C_ulB_Velocity) {
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelDecl),
                       "// *** this pixel shader is used to compute a 2D offset texture and should only return "
                       "difference between previous and current vertex position projected to the screen, "
                       "interpolating values given by the vertex shader ***\n"
                       "sampler s0 : register(s0); // depth texture\n");
        // The sampler was declared by hand in the text above. Both records are set so that a node
        // asking for s0 later does not declare it a second time.
        pst->m_aucSamplerDeclared[0] = 1;
        SHD_fn_bDeclareOnce(pst, SHD_eStream_PixelDecl, "s0");
        // The previous frame's matrices fill c9 to c15, between the average colour at c8 and the
        // previous skin matrices, which start at c20.
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexDecl),
                       "float4   g_mObjectToView_Previous[3] : register(c9);\n"
                       "float4   g_mProjection_Previous[4]   : register(c12);\n"
                       "float4   g_vMotionBlurVertexParams   : register(c210);\n");
        SHD_st_InterpSlots* pstVelocity = &pst->m_astShared[SHD_eShared_Velocity];
        SHD_st_InterpSlots* pstScreen = &pst->m_astShared[SHD_eShared_ScreenPosition];
        // Four components each for the velocity and the screen position. They are taken before the
        // nodes run, so the nodes share what remains.
        SHD_fn_vTakeInterpolators(pst, pstVelocity, 4);
        SHD_fn_vTakeInterpolators(pst, pstScreen, 4);
        SHD_fn_vPrintf(szVB, "\tfloat4 P = vViewPosition;\n");
        // Both flags are needed: vInPos, mAccSkin and the scaled indices come from Skin, and the
        // previous matrices are declared for double skinning. In the other branch the previous
        // position equals the current one, so just the change of the object, view and projection
        // matrices shows up as motion.
        if ((a & SHD_C_ulA_Skinned) && (b & SHD_C_ulB_DoubleSkinning))
            SHD_fn_vPrintf(szVB, "\tmAccSkin[0] = gam_BlendMatrices_Previous[ai_Indices.x + 0];\n"
                                 "\tmAccSkin[1] = gam_BlendMatrices_Previous[ai_Indices.x + 1];\n"
                                 "\tmAccSkin[2] = gam_BlendMatrices_Previous[ai_Indices.x + 2];\n"
                                 "\tfloat4 vPrevPos;\n"
                                 "\tvPrevPos.x = dot(vInPos, mAccSkin[0]);\n"
                                 "\tvPrevPos.y = dot(vInPos, mAccSkin[1]);\n"
                                 "\tvPrevPos.z = dot(vInPos, mAccSkin[2]);\n"
                                 "\tvPrevPos.w = 1.0f;\n");
        else
            SHD_fn_vPrintf(szVB, "\tfloat4 vPrevPos = vPosition; // non-skinned version!\n");
        // The first line pushes the previous position further back along the movement: with x =
        // 0.5, a vertex that moved by 2 counts as having moved by 3. For the unskinned case the
        // difference is zero and the line changes nothing.
        SHD_fn_vPrintf(szVB,
                       "\tvPrevPos.xyz = vPrevPos.xyz + (vPrevPos.xyz - vPosition.xyz) * g_vMotionBlurVertexParams.x;\n"
                       "\tfloat4 vPrevViewPos;\n"
                       "\tvPrevViewPos.x = dot(vPrevPos, g_mObjectToView_Previous[0]);\n"
                       "\tvPrevViewPos.y = dot(vPrevPos, g_mObjectToView_Previous[1]);\n"
                       "\tvPrevViewPos.z = dot(vPrevPos, g_mObjectToView_Previous[2]);\n"
                       "\tvPrevViewPos.w = vPrevPos.w;\n"
                       "\tfloat4 Pprev;\n"
                       "\tPprev.x = dot(vPrevViewPos, g_mProjection_Previous[0]);\n"
                       "\tPprev.y = dot(vPrevViewPos, g_mProjection_Previous[1]);\n"
                       "\tPprev.z = dot(vPrevViewPos, g_mProjection_Previous[2]);\n"
                       "\tPprev.w = dot(vPrevViewPos, g_mProjection_Previous[3]);\n");
        // Vertices whose normal points along the motion stay at the current position, and the
        // others go back to the previous one. The mesh is thereby stretched over the path it
        // covered. Without normals a fixed view axis stands in, so the choice depends on the
        // movement in depth.
        SHD_fn_vPrintf(szVB, "\tfloat4 Pstretch = (dot(P.xyz - vPrevViewPos.xyz, %s) > 0) ? vProjPosition : Pprev;\n",
                       bNormal ? "vViewNormal.xyz" : "float3(0.0f, 0.0f, -1.0f)");
        // The screen offset is stored around the middle of the range in z and w. No motion gives
        // 0.5 + 0.5 / 255, which is exactly 128 / 255 and so survives storage in 8 bits. The y
        // part is negated because texture rows run opposite to projected y.
        SHD_fn_vPrintf(szVB,
                       "\tOutput.vPosition = Pstretch;\n"
                       "\tfloat2 vCurScreen = vProjPosition.xy / vProjPosition.w;\n"
                       "\tfloat2 vPrevScreen = Pprev.xy / Pprev.w;\n"
                       "\tfloat2 vDelta = vCurScreen - vPrevScreen;\n"
                       "\tfloat4 vVelocity = float4(0.0f, 0.0f, float2(0.5f, 0.5f) + g_vMotionBlurVertexParams.y * "
                       "float2(vDelta.x, -vDelta.y)) + float4(0.0f, 0.0f, 0.5f / 255.0f, 0.5f / 255.0f);\n");
        SHD_fn_vWriteInterpolators(pstVelocity, szVB, "vVelocity");
        SHD_fn_vPrintf(szVB, kMr, "Mr");
        // The screen position comes from the stretched vertex, the one that is rasterized, so the
        // pixel shader compares depth at the place where the pixel really lies. The flag below
        // records that this shared value has been computed.
        SHD_fn_vPrintf(szVB, "\tfloat4 vTempScreenPos = mul(Pstretch, Mr);\n");
        pst->m_ulGenFlagsA |= SHD_C_ulA_ScreenPosComputed;
        SHD_fn_vWriteInterpolators(pstScreen, szVB, "vTempScreenPos");
    }
    // The depth is turned round, so a projected depth of 0.98 gives 0.02. Its component is claimed
    // here, but the value is written to it at the end of SHD_fn_lWriteShaderSkeleton, under the
    // same two flags.
    if ((b & SHD_C_ulB_FinalColour) && (b & SHD_C_ulB_DuDvDepth)) {
        SHD_fn_vTakeInterpolators(pst, &pst->m_astShared[SHD_eShared_DuDvDepth], 1);
        SHD_fn_vPrintf(szVB, "\t// Depth screen position needed by dUdV\n");
        SHD_fn_vPrintf(szVB, kMr, "Mr2");
        SHD_fn_vPrintf(szVB, "\tfloat4 vScreenPos2 = mul(vProjPosition, Mr2);\n"
                             "\t float fDuDvDepth = 1.0 - (vScreenPos2.z / vScreenPos2.w); \n");
    }
}

// Cuts the comma of the last parameter of a list.
void DropLastComma(char* sz)
{
    const size_t n = strnlen(sz, SHD_C_ulStreamSize);
    if (n > 2 && sz[n - 2] == ',' && sz[n - 1] == '\n') {
        sz[n - 2] = '\n';
        sz[n - 1] = '\0';
    }
}

// Supplies the brackets that the streams leave open: the end of the output structures and of the
// two main functions. The prelude goes before the pixel declarations because their registers are
// its macros.
bool Assemble(SHD_st_GenContext* pst, char* szVertex, char* szPixel)
{
    auto S = [pst](SHD_eStream e) { return SHD_fn_pszStream(pst, e); };
    const char* szPrelude = Prelude(pst->m_lPixelShaderLevel);
    // With too many interpolators this text lands behind the main function, where it is not valid
    // HLSL. The function can still return true in that case; the shader compiler then reports the
    // failure, with the reason readable in the source.
    const char* szError = pst->m_ucInterpolatorOverflow ? "\nError too many interpolators\n\n" : "";
    const int nV = std::snprintf(szVertex, SHD_C_ulGraphTextSize, "%s\n%s};\n\n%s%s\n}\n%s",
                                 S(SHD_eStream_VertexDecl), S(SHD_eStream_VertexOut), S(SHD_eStream_VertexIn),
                                 S(SHD_eStream_VertexBody), szError);
    const int nP = std::snprintf(szPixel, SHD_C_ulGraphTextSize, "%s\n%s\n%s\n};\n%s%s\n}\n%s", szPrelude,
                                 S(SHD_eStream_PixelDecl), S(SHD_eStream_PixelOut), S(SHD_eStream_PixelIn),
                                 S(SHD_eStream_PixelBody), szError);
    // snprintf returns the length the whole text would have had, so a value equal to or above the
    // buffer size means it was cut. The sign is tested before the cast, since a negative error
    // code would turn into a huge unsigned number.
    return nV >= 0 && nP >= 0 && static_cast<u32>(nV) < SHD_C_ulGraphTextSize &&
           static_cast<u32>(nP) < SHD_C_ulGraphTextSize;
}

// An unconnected input has nothing to emit and counts as success, so callers can pass a source
// without testing it. The visited marks are cleared first so that an earlier walk does not affect
// this one.
bool ClearAndEmit(SHD_cl_Node* po, SHD_st_GenContext* pst)
{
    if (!po)
        return true;
    po->vClearVisited();
    return po->bEmitTree(pst, false);
}

void ClearVisited(SHD_cl_Node* po)
{
    if (po)
        po->vClearVisited();
}

}  // namespace

// Writes one complete pair of shaders into the caller's buffers, each of SHD_C_ulGraphTextSize
// bytes. The fixed text begins each stream, the nodes append their fragments, and the
// interpolators are declared last. The context must already have its flags, main nodes and used
// channels, as Run sets them. On false the buffers may be untouched or hold cut text.
bool SHD_fn_lWriteShaderSkeleton(SHD_st_GenContext* pst, SHD_cl_Node* poOutput, char* szVertex, char* szPixel,
                                 SHD_cl_Node* poCurve1, SHD_cl_Node* poCurve2)
{
    SHD_cl_PoolMark oMark;
    WriteVertexDeclarations(pst);
    const bool bNormal = WriteVertexPipeline(pst);
    // Stored in the context before any node is emitted, so that nodes can find out whether the
    // vertex stream has a normal.
    pst->m_bVertexNormal = bNormal;
    WritePixelDeclarations(pst);
    WritePassValues(pst, bNormal);

    const u32 b = pst->m_ulGenFlagsB;
    SHD_fn_vSprintf(SHD_fn_pszStream(pst, SHD_eStream_PixelOut), "struct PS_OUTPUT\n{\n\tfloat4 Color : COLOR0;\n");
    SHD_fn_vSprintf(SHD_fn_pszStream(pst, SHD_eStream_PixelIn), "PS_OUTPUT PixelShader_Main(\n");
    char* szPB = SHD_fn_pszStream(pst, SHD_eStream_PixelBody);
    // fBackLightingCoefficient is a static of the pixel shader and gets its zero here. It keeps
    // that zero when the material has no back light source.
    SHD_fn_vSprintf(szPB, "\t)\n{\n\tPS_OUTPUT Output;\n\tfBackLightingCoefficient = float3(0,0,0);\n");
    // The vertex light is stored as a colour with a shared scale in alpha, with a factor of 4 for
    // range: an alpha of 0.25 leaves the colour as it is, and an alpha of 1 makes it four times as
    // bright. Three components carry the product to the pixel shader.
    if (b & SHD_C_ulB_VertexLight) {
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexIn), "\tfloat4 _vVertexLightColor : COLOR1,\n");
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexBody),
                       "\tfloat3 vVertexLightColor = _vVertexLightColor.rgb * _vVertexLightColor.a * 4.0f;\n");
        SHD_fn_vPassToPixel(pst, &pst->m_astShared[SHD_eShared_VertexLightColour], 3, "vVertexLightColor",
                            "\thalf3 vVertexLightColor = %s;\n");
    }
    if (b & SHD_C_ulB_Velocity) {
        // Drops pixels that lie behind the depth already in the texture. The small scale and
        // offset keep a surface from being hidden by its own stored depth: a stored 0.9 lets
        // pixels through up to 0.9 * 1.001 + 0.0005 = 0.9014.
        SHD_fn_vPrintf(szPB,
                       "\tfloat4 vScreenPos = %s;\n\tvScreenPos /= vScreenPos.w;\n"
                       "\tfloat vDepth = tex2D(s0, vScreenPos.xy); \n"
                       "\tclip((vDepth * 1.001 + 0.0005f) - vScreenPos.z );\n",
                       SHD_fn_pszReadInterpolators(&pst->m_astShared[SHD_eShared_ScreenPosition]));
        SHD_fn_vPrintf(szPB, "\tfloat4 vFinalColor =  %s;\n",
                       SHD_fn_pszReadInterpolators(&pst->m_astShared[SHD_eShared_Velocity]));
    }
    // Read afresh instead of being taken at the top, since writing the pipeline and the pass
    // values can add bits to this word.
    const u32 a = pst->m_ulGenFlagsA;
    // Both variables are declared in either branch, so text emitted later can use them without
    // asking whether there is occlusion. Here they are 1 and have no effect.
    if ((b & SHD_C_ulB_FinalColour) || (a & SHD_C_ulA_Terrain) || !(a & SHD_C_ulA_AOTexture) ||
        !pst->m_pstAOInput || !pst->m_pstAOInput->m_poSource) {
        SHD_fn_vPrintf(szPB, "\tfloat fAmbientOcclusion = 1.0f;\n\tfloat fAmbientOcclusionDiffuseMultiplier = 1.0f;\n");
    } else {
        // The vertex colour carries the occlusion when the material asks for it.
        SHD_cl_Node* poColour = SHD_fn_pstCreateNode(kTypeVertexColour, nullptr);
        const bool bColour = poColour && poColour->bEmit(pst);
        SHD_fn_vDestroyNode(poColour);
        SHD_cl_Node* poSource = pst->m_pstAOInput->m_poSource;
        // The shadow-receiving texture is made for the run and starts visited.
        poSource->vClearVisited();
        // Before its tree is emitted the source goes through bPreEmit, the same order as for the
        // back light and the pass output below.
        if (!bColour || !poSource->bPreEmit(pst) || !poSource->bEmitTree(pst, false))
            return false;
        // The diffuse multiplier darkens less than the occlusion itself: for 0.25 the root is 0.5
        // and the blend gives 0.25 + 0.25 * 0.25 = 0.3125. gav_OtherFlags.y scales this and z is
        // added, so y = 0 and z = 1 turn the effect off for diffuse light.
        SHD_fn_vPrintf(szPB,
                       "\tfloat fAmbientOcclusion;\n\tif (gb_VertexAmbientOcclusion)\n"
                       "\t\tfAmbientOcclusion = v4VertexColor.a;\n\telse\n\t\tfAmbientOcclusion = %s;\n"
                       "\tfloat fAmb2 = sqrt(fAmbientOcclusion);\n"
                       "\tfloat fAmbientOcclusionDiffuseMultiplier = lerp(fAmbientOcclusion, fAmb2, "
                       "fAmbientOcclusion) * gav_OtherFlags.y + gav_OtherFlags.z;\n",
                       SHD_fn_pszInputFloat(pst->m_pstAOInput, 1.0f));
    }
    // The light curves declare the curve functions themselves.
    for (SHD_cl_Node* poCurve : {poCurve1, poCurve2})
        if (poCurve && !poCurve->bEmit(pst))
            return false;
    // The luminance source and the deformation are emitted before the pass output. The deformation
    // has to be emitted in this run, as the vertex body already calls its functions.
    if (!ClearAndEmit(MainSource(pst, kMainInputTargetLum), pst) || !ClearAndEmit(pst->m_poDeformation, pst))
        return false;
    // The walks above leave marks on nodes they share with these inputs. They are cleared so that
    // the emission of the pass output starts without them.
    ClearVisited(MainSource(pst, kMainInputNoLightRed));
    ClearVisited(MainSource(pst, kMainInputNoLightAlpha));
    if (pst->m_pstAOInput)
        ClearVisited(pst->m_pstAOInput->m_poSource);
    // Any of the three can be null, when the graph has no material output or the node has too few
    // inputs. They are set before the pass output is emitted so that it can find them in the
    // context.
    pst->m_apstMainInputs[0] = MainInput(pst, kMainInputTargetLum);
    pst->m_apstMainInputs[1] = MainInput(pst, kMainInputNoLightRed);
    pst->m_apstMainInputs[2] = MainInput(pst, kMainInputNoLightAlpha);
    char* szPD = SHD_fn_pszStream(pst, SHD_eStream_PixelDecl);
    // Fallbacks that return the dot product unchanged, for a material without light curves of its
    // own. They must come after the curves have been emitted, since two definitions of one
    // function would not compile, and before the pass output, whose code may call them.
    if (!pst->m_aucCurveDeclared[0] && SHD_fn_bDeclareOnce(pst, SHD_eStream_PixelDecl, "CustomDotProductCurve")) {
        pst->m_aucCurveDeclared[0] = 1;
        SHD_fn_vPrintf(szPD, "float4 CustomDotProductCurve(float _originalDot)\n{\n"
                             "\treturn float4(_originalDot, _originalDot, _originalDot, _originalDot);\n}\n");
    }
    if (!pst->m_aucCurveDeclared[1] && SHD_fn_bDeclareOnce(pst, SHD_eStream_PixelDecl, "CustomDotProductCurveSpec")) {
        pst->m_aucCurveDeclared[1] = 1;
        SHD_fn_vPrintf(szPD, "float CustomDotProductCurveSpec(float _originalDot)\n{\n\treturn _originalDot;\n}\n");
    }
    ClearVisited(poOutput);
    ClearVisited(pst->m_poZOffset);
    SHD_cl_Node* poBackLight = MainSource(pst, kMainInputBackLight);
    ClearVisited(poBackLight);
    if (!poOutput->bPreEmit(pst))
        return false;
    // The assignment has to precede the text of the pass output in the body, since light code
    // placed there would otherwise still read the zero from the start.
    if (poBackLight) {
        if (!poBackLight->bPreEmit(pst) || !poBackLight->bEmitTree(pst, false))
            return false;
        SHD_fn_vPrintf(szPB, "\tfBackLightingCoefficient = %s;\n",
                       SHD_fn_pszInputFloat3(MainInput(pst, kMainInputBackLight), 0, 0, 0));
    }
    if (pst->m_poZOffset)
        pst->m_poZOffset->bEmitTree(pst, false);
    if (!poOutput->bEmitTree(pst, false))
        return false;
    // The colour is assigned after the pass output has been emitted, so it follows the node text
    // in the body.
    if (b & SHD_C_ulB_Velocity)
        SHD_fn_vPrintf(szPB, "\n\tOutput.Color = vFinalColor;");
    if (b & SHD_C_ulB_FinalColour) {
        // The blue channel gives way to the depth, while red, green and alpha pass through.
        // Writing the interpolator this late is fine because fDuDvDepth was declared in the vertex
        // body by WritePassValues under the same flags.
        if (b & SHD_C_ulB_DuDvDepth) {
            SHD_st_InterpSlots* pstRecord = &pst->m_astShared[SHD_eShared_DuDvDepth];
            SHD_fn_vWriteInterpolators(pstRecord, SHD_fn_pszStream(pst, SHD_eStream_VertexBody), "fDuDvDepth");
            SHD_fn_vPrintf(szPB, "\n\tOutput.Color = float4(FinalColor.rg, %s,FinalColor.a);",
                           SHD_fn_pszReadInterpolators(pstRecord));
        } else {
            SHD_fn_vPrintf(szPB, "\n\tOutput.Color = FinalColor;");
        }
    }
    // Must follow the assignment of Output.Color, whose alpha it replaces. With a threshold of
    // 0.5, an alpha of 0.6 becomes the y parameter and an alpha of 0.4 becomes 0, so blending
    // makes the pixel invisible.
    if (b & SHD_C_ulB_AlphaBlendTest)
        SHD_fn_vPrintf(szPB, "\n\tOutput.Color.a = (Output.Color.a >= gaf_AlphaTestBlendAndBloomParameters.x) ? "
                             "gaf_AlphaTestBlendAndBloomParameters.y : 0.0; // simulate alpha test with alpha blend");
    SHD_fn_vPrintf(szPB, "\n\treturn Output;");
    // Comes after the last text that can claim an interpolator, because the declarations need the
    // final slots. The commas are cut after it and not before.
    SHD_fn_vDeclareInterpolators(pst);
    DropLastComma(SHD_fn_pszStream(pst, SHD_eStream_VertexIn));
    DropLastComma(SHD_fn_pszStream(pst, SHD_eStream_PixelIn));
    // A cut text would compile to something else than what was asked for.
    if (SHD_g_bTextOverflow)
        return false;
    return Assemble(pst, szVertex, szPixel);
}

// ---- the two runs

namespace {

// Restarts the pass output for a new run: the marks of the earlier run are removed before use is
// propagated and the stages and channels are marked again. Marking can add to the context, so Run
// looks at its flags again afterwards.
void SetPassNodes(SHD_st_GenContext* pst, SHD_cl_Node* poOutput)
{
    SHD_fn_vClearStageMask(poOutput);
    SHD_fn_vAddStageMask(poOutput, 1);
    poOutput->vResetPass();
    poOutput->vPropagateUse(pst, 15);
    poOutput->vClearVisited();
    SHD_fn_vMarkStagesAndChannels(pst, poOutput);
}

// A zero entry is a component that nothing has claimed. Run passes this number from the first run
// to the second.
u32 FreeComponents(const SHD_st_GenContext* pst)
{
    u32 n = 0;
    for (const auto& aucInterp : pst->m_aaucInterpolators)
        for (const u8 uc : aucInterp)
            n += uc == 0;
    return n;
}

// The session's context and whether its text pool is the session's.
SHD_st_GenContext* g_pstSessionContext = nullptr;
// The depth counts nested sessions, so an inner begin and end pair leaves the outer session's
// context alone. These are plain globals without a lock, so generation has to stay on one thread
// at a time.
u32 g_ulSessionDepth = 0;
bool g_bSessionPool = false;

// A used context as a new one reads it: every field zero, each stream an
// empty text. The stream bytes after a text's end and the names of the
// once-table beyond its count are never read, so they stay as they are.
void ResetContext(SHD_st_GenContext* pst)
{
    char* const pBase = reinterpret_cast<char*>(pst);
    char* const pStreams = reinterpret_cast<char*>(pst->m_aaszStreams);
    char* const pAfterStreams = reinterpret_cast<char*>(pst->m_aucStageUsed);
    char* const pOnce = reinterpret_cast<char*>(pst->m_aaszOnce);
    std::memset(pBase, 0, static_cast<size_t>(pStreams - pBase));
    for (char* sz : pst->m_aaszStreams)
        sz[0] = '\0';
    std::memset(pAfterStreams, 0, static_cast<size_t>(pOnce - pAfterStreams));
}

// The context of a run: the session's, cleared, or a new one.
SHD_st_GenContext* TakeContext()
{
    if (SHD_st_GenContext* pst = g_pstSessionContext) {
        ResetContext(pst);
        return pst;
    }
    return ENG_fn_pNewZeroed16<SHD_st_GenContext>();
}

// The text pool of a run: within a session one pool serves every run.
bool TakeTextPool()
{
    if (g_pstSessionContext && g_bSessionPool && SHD_g_pstTextPool) {
        SHD_fn_vRewindTextPool(SHD_g_pstTextPool);
        SHD_g_bTextOverflow = 0;
        return true;
    }
    SHD_fn_vCreateTextPool();
    // The pool belongs to the session just when there is a session context. Otherwise GiveBack
    // frees it at the end of the run.
    g_bSessionPool = g_pstSessionContext && SHD_g_pstTextPool;
    return SHD_g_pstTextPool != nullptr;
}

// A session's context and pool stay alive for the next run, and SHD_fn_vEndGenerationSession frees
// them.
void GiveBack(SHD_st_GenContext* pst)
{
    if (pst == g_pstSessionContext)
        return;
    SHD_fn_vFreeTextPool();
    ENG_fn_vAlignedFree16(pst);
}

// Prepares the context for one generation and hands it to SHD_fn_lWriteShaderSkeleton. The order
// matters: the pass flags come first, then the main nodes, then the propagation of use, then the
// used channels and the occlusion input, because the skeleton reads all of them. pulFree brings in
// the first run's count and takes out this run's.
bool Run(u32 ulRun, u32* pulFree, SHD_st_SubGraph* pstGraph, const REN_st_DrawContext* pstPass,
         SHD_cl_Node* poOutput, const u32* pulElements, char* szVertex, char* szPixel, SHD_cl_Node* poCurve1,
         SHD_cl_Node* poCurve2, SHD_cl_Node* poZOffset, const u32* pulPassFlags)
{
    SHD_st_GenContext* pst = TakeContext();
    if (!pst)
        return false;
    if (!TakeTextPool()) {
        GiveBack(pst);
        return false;
    }
    SHD_g_bTextOverflow = 0;
    pst->m_ulSecondRun = ulRun == 1;
    // Zero in the first run. In the second it is the number of interpolator components the first
    // run left over, which can be read together with m_ulSecondRun.
    pst->m_ulFreeComponents = *pulFree;
    pst->m_lPixelShaderLevel = GDRV_g_lPixelShaderLevel;
    pst->m_ulLightMode = SHD_g_ulGraphLightMode;
    const u32 ulL = pulPassFlags ? pulPassFlags[0] : 0;
    SHD_fn_vSetFlagsFromPass(pst, pstPass, ulL);
    pst->m_ulPassFlags = ulL;
    pst->m_ulPassFlags2 = pulPassFlags ? pulPassFlags[1] : 0;
    pst->m_pulElements = pulElements;
    pst->m_pstGraph = pstGraph;
    pst->m_poPassOutput = poOutput;
    // A pass without a graph has no material output. MainInput and MainSource then answer null,
    // and the run goes on with the pass output alone.
    pst->m_poMaterialOutput = pstGraph ? pstGraph->m_poMainNode : nullptr;
    pst->m_poZOffset = poZOffset;
    pst->m_poDeformation = MainSource(pst, SHD_C_ulMainInputDeformation);
    // The second channel counts just together with the first, so the UV2 flag alone marks nothing.
    // This is called on both sides of SetPassNodes because that call can change the flags.
    auto MarkChannels = [pst]() {
        if (pst->m_ulGenFlagsA & SHD_C_ulA_UV1) {
            pst->m_aucUVUsed[1] = 1;
            if (pst->m_ulGenFlagsA & SHD_C_ulA_UV2)
                pst->m_aucUVUsed[2] = 1;
        }
    };
    MarkChannels();
    SetPassNodes(pst, poOutput);
    MarkChannels();
    // The occlusion texture is read through channel 1, so the channel must reach the vertex inputs
    // even if no other node uses it.
    if (pst->m_ulGenFlagsA & SHD_C_ulA_AOTexture)
        pst->m_aucUVUsed[1] = 1;
    // The two lowest bits cover the two coordinates that the occlusion lookup takes.
    pst->m_aucUVMask[1] |= 0x3;
    if (SHD_cl_Node* poDeform = pst->m_poDeformation; poDeform && SHD_fn_ulNodeType(poDeform) == kTypeSinusUV2 &&
                                                       poDeform->m_pstInputs && poDeform->m_pstInputs[0].m_poSource) {
        const s32 lChannel = poDeform->m_pstInputs[0].m_poSource->lGetUVChannel();
        // The channel number comes from a node, so it is checked against the 16 entries before it
        // is used as an index. Deform names the same channel in its call.
        if (lChannel >= 0 && lChannel < 16)
            pst->m_aucUVUsed[lChannel] = 1;
    }
    // The grass wind bends by the first mapping channel, which the vertex
    // stage must then take in.
    if (pst->m_poDeformation && SHD_fn_ulNodeType(pst->m_poDeformation) == kTypeWindUV1)
        pst->m_aucUVUsed[0] = 1;
    ClearVisited(poOutput);
    ClearVisited(MainSource(pst, kMainInputTargetLum));
    ClearVisited(pst->m_poDeformation);
    // The occlusion source: the material's own when it gives one, else the
    // shadow-receiving texture read through the channel the material uses.
    const bool bTerrain = pst->m_ulGenFlagsA & SHD_C_ulA_Terrain;
    // Terrain has its lookup on channel 0 and other meshes on channel 1.
    const u32 ulAOChannel = bTerrain ? 0 : 1;
    // Both nodes are made for every run and destroyed at its end, whether or not the pass uses
    // occlusion. The texture points to the channel node, so neither may go before the skeleton has
    // been written.
    SHD_cl_Node* poAOTexture = SHD_fn_pstCreateNode(kTypeTex2D, nullptr);
    SHD_cl_Node* poAOChannel = SHD_fn_pstCreateNode(kTypeUVSource, nullptr);
    if (poAOTexture && poAOChannel && poAOTexture->m_pstInputs) {
        SHD_fn_bSetNodeParamUInt(poAOTexture, 0, bTerrain ? 1 : 5);
        SHD_fn_bSetNodeParamUInt(poAOChannel, 0, ulAOChannel);
        SHD_cl_Node* poUV = pst->m_poMaterialOutput ? pst->m_poMaterialOutput->poFindPixelUVSource(ulAOChannel)
                                                    : nullptr;
        // When the material already reads this channel in the pixel shader, its node is used
        // instead of a second one, so the coordinate is not brought in twice.
        poAOTexture->m_pstInputs[0].m_poSource = poUV ? poUV : poAOChannel;
        poAOTexture->m_pstInputs[0].m_ulSourceOutput = 0;
        poAOTexture->m_pstInputs[0].m_eSelector = SHD_eSelector_XY;
    }
    // A material that connects the occlusion input wins over the made texture. The record for the
    // texture is kept inside the context, so the pointer to it stays valid for the run. Terrain
    // takes the occlusion from w and other meshes from y.
    if (pst->m_ulGenFlagsA & SHD_C_ulA_AOTexture) {
        if (const SHD_st_NodeInput* pstAO = MainInput(pst, kMainInputAO); pstAO && pstAO->m_poSource) {
            pst->m_pstAOInput = pstAO;
        } else if (poAOTexture) {
            pst->m_stAOInput = {poAOTexture, 0, bTerrain ? SHD_eSelector_W : SHD_eSelector_Y, SHD_eValueType_Float1,
                                SHD_eAttribute_Pixel};
            pst->m_pstAOInput = &pst->m_stAOInput;
        }
    }
    // Decided afresh from the node connected to main input 0, so a bit set earlier by the pass
    // flags does not survive. The node is recognised by its descriptor's name and not by a type
    // number.
    pst->m_ulGenFlagsB &= ~SHD_C_ulB_TerrainNormalDetail;
    if (SHD_cl_Node* poNormal = MainSource(pst, 0);
        poNormal && std::strcmp(poNormal->pstGetDescriptor()->m_szSid, "eSID_TerrainNormalDetail") == 0)
        pst->m_ulGenFlagsB |= SHD_C_ulB_TerrainNormalDetail;
    const bool bResult = SHD_fn_lWriteShaderSkeleton(pst, poOutput, szVertex, szPixel, poCurve1, poCurve2);
    *pulFree = FreeComponents(pst);
    SHD_fn_vDestroyNode(poAOTexture);
    SHD_fn_vDestroyNode(poAOChannel);
    GiveBack(pst);
    return bResult;
}

}  // namespace

// Lets many shaders be generated with one context and one text pool. Just the outermost begin
// allocates. If that fails the pointer stays null and the runs fall back to contexts of their own,
// so callers have no error to handle. Each begin needs its matching end.
void SHD_fn_vBeginGenerationSession()
{
    if (g_ulSessionDepth++ == 0)
        g_pstSessionContext = ENG_fn_pNewZeroed16<SHD_st_GenContext>();
}

// An end without a begin does nothing, and inner ends only lower the depth. The last one frees the
// pool if a run created it for the session, and clears the mark so that the next run outside a
// session makes a new pool.
void SHD_fn_vEndGenerationSession()
{
    if (g_ulSessionDepth == 0 || --g_ulSessionDepth > 0)
        return;
    if (g_bSessionPool)
        SHD_fn_vFreeTextPool();
    g_bSessionPool = false;
    ENG_fn_vAlignedFree16(g_pstSessionContext);
    g_pstSessionContext = nullptr;
}

// Generates the pair twice, because how many interpolator components remain is known only after a
// complete run. The second run starts with that number and writes over the first run's text.
// szVertex and szPixel must each hold SHD_C_ulGraphTextSize bytes. pulPassFlags may be null, which
// counts as two zero words.
bool SHD_fn_lGenerateGraphHLSL(SHD_st_SubGraph* pstGraph, const REN_st_DrawContext* pstPass, SHD_cl_Node* poOutput,
                               const u32* pulElements, char* szVertex, char* szPixel, SHD_cl_Node* poCurve1,
                               SHD_cl_Node* poCurve2, SHD_cl_Node* poZOffset, const u32* pulPassFlags)
{
    if (!poOutput || !szVertex || !szPixel)
        return false;
    u32 ulFree = 0;
    bool bResult = false;
    // Just the second run decides the result. A failed first run does not end the loop, and the
    // free count it hands on may then be zero or come from an unfinished shader.
    for (u32 ulRun = 0; ulRun < 2; ++ulRun)
        bResult = Run(ulRun, &ulFree, pstGraph, pstPass, poOutput, pulElements, szVertex, szPixel, poCurve1, poCurve2,
                      poZOffset, pulPassFlags);
    return bResult;
}
