#pragma once
// Inside HLSL generation: the record one generation run writes into, the
// interpolator packing between the stages, the input expressions, the
// values shared once per shader and the frame every emit operation keeps.
#include "engine/graphicdxkit/shaders/shd_graph_internal.h"
#include "platform/d3dx9/d3dx9.h"

#include <mutex>

struct REN_st_DrawContext;

constexpr u32 SHD_C_ulStreamSize = SHD_C_ulTextChunkSize;

enum SHD_eStream : u32 {
    SHD_eStream_VertexDecl = 0,
    SHD_eStream_VertexOut,
    SHD_eStream_VertexIn,
    SHD_eStream_VertexBody,
    SHD_eStream_PixelOut,
    SHD_eStream_PixelDecl,
    SHD_eStream_PixelIn,
    SHD_eStream_PixelBody,
    SHD_eStream_Count,
};

// The values passed at most once per shader.
enum SHD_eSharedValue : u32 {
    SHD_eShared_DiffuseLightColour = 0,
    SHD_eShared_ZOffsetProjPos,
    SHD_eShared_ShadowInfo,
    SHD_eShared_Tangent,
    SHD_eShared_ViewPosition,
    SHD_eShared_ScreenPosition,
    SHD_eShared_CustomProjPos,
    SHD_eShared_VertexLightColour,
    SHD_eShared_DiffuseLightVector,
    SHD_eShared_ShadowScreenPos,
    SHD_eShared_ShadowCoords,
    SHD_eShared_UntransformedNormal,
    SHD_eShared_WorldSpecular,
    SHD_eShared_VolumeInfo,
    SHD_eShared_SecondZDepth,
    SHD_eShared_Velocity,
    SHD_eShared_DuDvDepth,
    SHD_eShared_AmbientOcclusion,
    SHD_eShared_Count,
};

// Flag words of the context.
constexpr u32 SHD_C_ulA_VertexColour = 0x1;
constexpr u32 SHD_C_ulA_VertexColourInput = 0x2;
constexpr u32 SHD_C_ulA_Normal = 0x4;
constexpr u32 SHD_C_ulA_TangentFrame = 0x8;
constexpr u32 SHD_C_ulA_ViewPosition = 0x10;
constexpr u32 SHD_C_ulA_ScreenPosition = 0x20;
constexpr u32 SHD_C_ulA_CustomProjPos = 0x40;
constexpr u32 SHD_C_ulA_FixedLightArrays = 0x80;
constexpr u32 SHD_C_ulA_PointLightArrays = 0x100;
constexpr u32 SHD_C_ulA_Skinned = 0x200;
constexpr u32 SHD_C_ulA_FogExp2 = 0x400;
constexpr u32 SHD_C_ulA_FogLinear = 0x800;
constexpr u32 SHD_C_ulA_FogDarkens = 0x1000;
constexpr u32 SHD_C_ulA_RGB16 = 0x4000;
constexpr u32 SHD_C_ulA_NoSaturate = 0x8000;
constexpr u32 SHD_C_ulA_SpecularDeclared = 0x10000;
constexpr u32 SHD_C_ulA_Compressed = 0x40000;
constexpr u32 SHD_C_ulA_Morph = 0x80000;
constexpr u32 SHD_C_ulA_UV1 = 0x100000;
constexpr u32 SHD_C_ulA_UV2 = 0x200000;
constexpr u32 SHD_C_ulA_Particles = 0x400000;
constexpr u32 SHD_C_ulA_AOTexture = 0x800000;
constexpr u32 SHD_C_ulA_NoTangent = 0x2000000;
constexpr u32 SHD_C_ulA_ScreenPosComputed = 0x8000000;
constexpr u32 SHD_C_ulA_Terrain = 0x10000000;
constexpr u32 SHD_C_ulA_Wet = 0x20000000;
constexpr u32 SHD_C_ulA_Vegetation = 0x40000000;
constexpr u32 SHD_C_ulA_VegetationAtlas = 0x80000000;

constexpr u32 SHD_C_ulB_AlphaBlendTest = 0x8;
constexpr u32 SHD_C_ulB_Velocity = 0x10;
constexpr u32 SHD_C_ulB_DoubleSkinning = 0x20;
constexpr u32 SHD_C_ulB_Trails = 0x40;
constexpr u32 SHD_C_ulB_VertexLight = 0x80;
constexpr u32 SHD_C_ulB_PrepassTexkill = 0x200;
constexpr u32 SHD_C_ulB_PrepassDepth = 0x400;
constexpr u32 SHD_C_ulB_SpecularLights = 0x800;
constexpr u32 SHD_C_ulB_PointCount = 0x1000;
constexpr u32 SHD_C_ulB_SpotCount = 0x2000;
constexpr u32 SHD_C_ulB_DetailGrass = 0x4000;
constexpr u32 SHD_C_ulB_ParticleStraight = 0x8000;
constexpr u32 SHD_C_ulB_TerrainNormalDetail = 0x10000;
constexpr u32 SHD_C_ulB_SunColour = 0x40000;
constexpr u32 SHD_C_ulB_SunDirection = 0x80000;
constexpr u32 SHD_C_ulB_AmbientCube = 0x100000;
constexpr u32 SHD_C_ulB_FinalColour = 0x200000;
constexpr u32 SHD_C_ulB_DuDvDepth = 0x400000;
constexpr u32 SHD_C_ulB_Disturbers = 0x1000000;
constexpr u32 SHD_C_ulB_ShadowFilter = 0x6000000;
constexpr u32 SHD_C_ulB_NoDepthFade = 0x10000000;
constexpr u32 SHD_C_ulB_HardwareShadow = 0x20000000;

// Pass-flags word bits the generator reads.
constexpr u32 SHD_C_ulL_NoLight = 0x40;
constexpr u32 SHD_C_ulL_RGB16 = 0x80;
constexpr u32 SHD_C_ulL_ShadowTexture = 0x8000;
constexpr u32 SHD_C_ulL_FogDarkens = 0x40000000;

constexpr u32 SHD_C_ulOnceCapacity = 512;
constexpr u32 SHD_C_ulOnceNameSize = 64;

struct alignas(16) SHD_st_GenContext {
    SHD_cl_Node* m_poZOffset;
    u32 m_ulPassFlags;
    u32 m_ulPassFlags2;  // the caller's second pass word; no emitter tests a bit of it
    SHD_cl_Node* m_poDeformation;
    char m_aaszStreams[SHD_eStream_Count][SHD_C_ulStreamSize];
    u8 m_aucStageUsed[16];
    u8 m_aucUVUsed[16];
    u8 m_aucUVMask[16];
    u8 m_aucCurveDeclared[2];
    u32 m_ulGenFlagsA;
    u32 m_ulGenFlagsB;
    u8 m_aucSamplerDeclared[16];
    u32 m_ulSecondRun;
    u32 m_ulFreeComponents;
    const u32* m_pulElements;  // count, then the codes
    SHD_st_SubGraph* m_pstGraph;
    const SHD_st_NodeInput* m_apstMainInputs[3];  // 13, 14 and 16 of the material
    SHD_cl_Node* m_poMaterialOutput;
    u8 m_aaucInterpolators[8][4];
    u8 m_ucInterpolatorOverflow;
    SHD_st_InterpSlots m_astShared[SHD_eShared_Count];

    // The pixel-shader level the text is written for, and the light mode of
    // the compile in progress.
    s32 m_lPixelShaderLevel;
    u32 m_ulLightMode;
    SHD_cl_Node* m_poPassOutput;
    // The vertex stream holds a normal (the skeleton then computes vViewNormal).
    bool m_bVertexNormal;
    // The ambient-occlusion source (null when none), read by the skeleton.
    const SHD_st_NodeInput* m_pstAOInput;
    SHD_st_NodeInput m_stAOInput;
    // Every global declaration and shader function, by stage and name: what
    // is in it has been written.
    u32 m_ulOnceCount;
    char m_aaszOnce[SHD_C_ulOnceCapacity][SHD_C_ulOnceNameSize];
};

inline char* SHD_fn_pszStream(SHD_st_GenContext* pst, SHD_eStream e)
{
    return pst->m_aaszStreams[e];
}

// True the first time a declaration of that name is asked for in that
// declaration stream; the caller then writes it. A full set raises the text
// overflow flag (the run then fails rather than declare twice).
bool SHD_fn_bDeclareOnce(SHD_st_GenContext* pst, SHD_eStream eStream, const char* szName);
// "sampler s%d : register(s%d)" (or the cube form) once per register.
void SHD_fn_vDeclareSampler(SHD_st_GenContext* pst, u32 ulStage, bool bCube);

// ---- interpolators

void SHD_fn_vAllocInterpolators(SHD_st_InterpSlots* pstRecord, u8 (*paaucMap)[4], u8* pucOverflow, u32 ulCount);
void SHD_fn_vWriteInterpolators(const SHD_st_InterpSlots* pstRecord, char* szStream, const char* szExpression);
// Scratch strings of the text pool.
const char* SHD_fn_pszReadInterpolators(const SHD_st_InterpSlots* pstRecord);
const char* SHD_fn_pszInterpolatorComponent(const SHD_st_InterpSlots* pstRecord, u32 ulComponent);
void SHD_fn_vDeclareInterpolators(SHD_st_GenContext* pst);
// Gives a record its components when it has none yet.
void SHD_fn_vTakeInterpolators(SHD_st_GenContext* pst, SHD_st_InterpSlots* pstRecord, u32 ulCount);
// Passes a vertex-stage value to the pixel stage: the record takes its
// components, the vertex body writes them from the value and the pixel body
// gets the format with the read of the record for its "%s".
void SHD_fn_vPassToPixel(SHD_st_GenContext* pst, SHD_st_InterpSlots* pstRecord, u32 ulCount, const char* szValue,
                         const char* szPixelFormat);

// ---- input expressions (scratch strings; null when the pool is out)

const char* SHD_fn_pszInputFloat(const SHD_st_NodeInput* pstInput, f32 fDefault);
const char* SHD_fn_pszInputFloat2(const SHD_st_NodeInput* pstInput, f32 d0, f32 d1);
const char* SHD_fn_pszInputFloat3(const SHD_st_NodeInput* pstInput, f32 d0, f32 d1, f32 d2);
const char* SHD_fn_pszInputFloat4(const SHD_st_NodeInput* pstInput, f32 d0, f32 d1, f32 d2, f32 d3);

// ---- shared pixel-stage values

void SHD_fn_vProvideNormal(SHD_st_GenContext* pst, const SHD_cl_Node* poCaller);
void SHD_fn_vProvideTangentFrame(SHD_st_GenContext* pst, const SHD_cl_Node* poCaller);
void SHD_fn_vProvideViewPosition(SHD_st_GenContext* pst, const SHD_cl_Node* poCaller);
void SHD_fn_vProvideScreenPosition(SHD_st_GenContext* pst, const SHD_cl_Node* poCaller);
void SHD_fn_vProvideCustomProjPos(SHD_st_GenContext* pst, const SHD_cl_Node* poCaller);

// ---- the frame of an emit operation

// "\n\t// ---- <sid> ----\n" into the pixel body, then the vertex body.
void SHD_fn_vWriteSectionHeader(SHD_st_GenContext* pst, const SHD_cl_Node* poNode);

// Notes the pool position and gives it back when it ends, so every scratch
// string taken in between returns to the pool.
class SHD_cl_PoolMark {
public:
    SHD_cl_PoolMark() : m_ulNext(SHD_g_pstTextPool ? SHD_g_pstTextPool->m_ulNext : 0) {}
    ~SHD_cl_PoolMark()
    {
        if (SHD_g_pstTextPool)
            SHD_g_pstTextPool->m_ulNext = m_ulNext;
    }
    SHD_cl_PoolMark(const SHD_cl_PoolMark&) = delete;
    SHD_cl_PoolMark& operator=(const SHD_cl_PoolMark&) = delete;

private:
    u32 m_ulNext;
};

// ---- the run

// Flag words from the pass description (may be null) and the pass-flags word.
void SHD_fn_vSetFlagsFromPass(SHD_st_GenContext* pst, const REN_st_DrawContext* pstPass, u32 ulPassFlags);
// Marks the texture stage and UV channel of every node reached, once each.
void SHD_fn_vMarkStagesAndChannels(SHD_st_GenContext* pst, SHD_cl_Node* poNode);
// Writes the skeleton around the nodes' fragments and assembles both texts
// into destinations of SHD_C_ulGraphTextSize bytes.
bool SHD_fn_lWriteShaderSkeleton(SHD_st_GenContext* pst, SHD_cl_Node* poOutput, char* szVertex, char* szPixel,
                                 SHD_cl_Node* poCurve1, SHD_cl_Node* poCurve2);

// The vertex body's view and projection transform of vPosition into
// vViewPosition and vProjPosition.
extern const char SHD_C_szViewAndProjection[];

// Point and spot light counts of the pass-flags word.
inline u32 SHD_fn_ulPointLights(const SHD_st_GenContext* pst)
{
    return (pst->m_ulPassFlags >> 8) & 0x3F;
}
inline u32 SHD_fn_ulSpotLights(const SHD_st_GenContext* pst)
{
    return (pst->m_ulPassFlags >> 16) & 0x1F;
}

// ---- what the effect nodes' emits share

constexpr u32 SHD_C_ulB_EffectRegisters = 0x20000;

// A node's parameter by its index, or the fallback when it has none there.
f32 SHD_fn_fNodeParam(const SHD_cl_Node* poNode, u32 ulIndex, f32 fFallback = 0.0f);
u32 SHD_fn_ulNodeParam(const SHD_cl_Node* poNode, u32 ulIndex, u32 ulFallback);
// Input i of a node, null beyond its inputs (the input expressions then
// give their defaults).
inline const SHD_st_NodeInput* SHD_fn_pstNodeInput(const SHD_cl_Node* po, u32 ulInput)
{
    return po->m_pstInputs && ulInput < po->m_ulInputCount ? &po->m_pstInputs[ulInput] : nullptr;
}
bool SHD_fn_bInputConnected(const SHD_cl_Node* poNode, u32 ulInput);
// Sampler s7 (the scene depth) and the view depth it holds at the pixel,
// into a float named szName.
void SHD_fn_vWriteSceneDepth(SHD_st_GenContext* pst, const char* szName);

// The emit operations by type, for the classes that keep their type's:
// false for a type without one (the pass then falls back). It keeps the
// frame: the section headers first, the text pool given back after.
bool SHD_fn_bEmitOfType(SHD_cl_Node* poNode, SHD_st_GenContext* pst);
// The opening half of a split-stage type; true for the others.
bool SHD_fn_bEmitSplitOfType(SHD_cl_Node* poNode, SHD_st_GenContext* pst);

// One family's fragments by type (null for a type not of the family); they
// write after the section headers.
using SHD_tdpfnEmit = bool (*)(SHD_cl_Node* poNode, SHD_st_GenContext* pst);
SHD_tdpfnEmit SHD_fn_pfnArithmeticEmit(u32 ulType);
SHD_tdpfnEmit SHD_fn_pfnDepthVolumeEmit(u32 ulType);
bool SHD_fn_bEmitCondMulOpen(SHD_cl_Node* poNode, SHD_st_GenContext* pst);
bool SHD_fn_bEmitRainProcess(SHD_cl_Node* poNode, SHD_st_GenContext* pst);
SHD_tdpfnEmit SHD_fn_pfnBumpEmit(u32 ulType);
SHD_tdpfnEmit SHD_fn_pfnCubeEmit(u32 ulType);
SHD_tdpfnEmit SHD_fn_pfnMappingEmit(u32 ulType);
// The template with every "@" replaced by the name, in a scratch string:
// the format of a fragment whose temporaries carry the node's name.
const char* SHD_fn_pszNamed(const char* szTemplate, const char* szName);

// ---- pass variants

// The pass-flags word a pass kind generates with: the additive light kinds
// (2, 3) darken by an exponential fog instead of taking it, the shadow-map
// kinds (4, 5) take no fog, the others keep theirs.
u32 SHD_fn_ulVariantPassFlags(u32 ulPassFlags, u32 ulKind);

// ---- compiling

// The lock graph passes compile under (drawing threads only try it).
std::mutex& SHD_fn_roGraphCompileLock();
// The defines of a graph shader compile: PCF_TYPE 3 with the renderer's
// hardware shadow filter, else 1 when the pass asks for it; USE_RGB16F when
// the device cannot render to 16-bit integer colour. Ends with a null pair;
// valid until the next call.
const D3DXMACRO* SHD_fn_pstGraphDefines(const REN_st_DrawContext* pstPass);

// A constant colour node (its graph's when one is given); null when none
// can be made.
SHD_cl_Node* SHD_fn_poNewConstantColour(SHD_st_SubGraph* pstGraph, f32 r, f32 g, f32 b, f32 a, f32 fIntensity);

// The register a name of the graph shaders' constant layout stands for at a
// pixel-shader level ("c36", "b5", "i0"); null when the level has none.
const char* SHD_fn_szGraphRegister(const char* szName, s32 lLevel);

// The generation runs between these two share one context and one text pool
// instead of making, zeroing and freeing them per run: a run clears only
// what a run reads before writing. Sessions nest; generation is done by one
// thread at a time (under the compile lock). Without memory for the shared
// context the runs make their own as before.
void SHD_fn_vBeginGenerationSession();
void SHD_fn_vEndGenerationSession();
