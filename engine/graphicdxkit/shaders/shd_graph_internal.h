#pragma once
// Inside the shader graph: the shape every type's initialisation gives its
// node (inputs, outputs), the parameter lists, and the node classes.
//
// Types without a class of their own are made as SHD_cl_TableNode: the
// inputs, outputs and parameters of their type, their HLSL from their type's
// emit fragment (SHD_fn_bEmitOfType); a type that has none fails its emit,
// so a graph that uses one falls back to the error shaders.
#include "engine/graphicdxkit/shaders/shd_graph.h"

// A value passed between the stages: its component count (0 while it has
// none) and, per component, the interpolator and the component in it.
struct SHD_st_InterpSlots {
    u8 m_ucCount;
    u8 m_aaucSlots[4][2];
};

// ---- shapes

// A value type and attribute in one byte.
constexpr u8 SHD_fn_ucShape(SHD_eValueType eType, u32 ulAttribute)
{
    return static_cast<u8>(eType | (ulAttribute << 4));
}
constexpr SHD_eValueType SHD_fn_eShapeType(u8 uc)
{
    return static_cast<SHD_eValueType>(uc & 0xF);
}
constexpr SHD_eAttribute SHD_fn_eShapeAttribute(u8 uc)
{
    return static_cast<SHD_eAttribute>(uc >> 4);
}

constexpr u32 SHD_C_ulMaxShapeInputs = 22;
struct SHD_st_NodeShape {
    u8 m_ucInputCount;
    u8 m_aucInputs[SHD_C_ulMaxShapeInputs];
    u8 m_ucOutputCount;
    u8 m_aucOutputs[2];
};
extern const SHD_st_NodeShape SHD_C_astNodeShapes[SHD_C_ulNodeTypeCount];

// ---- parameters

enum SHD_eParamKind : u8 {
    SHD_eParam_Float,
    SHD_eParam_UInt,
    SHD_eParam_Int,
    SHD_eParam_Text,  // a 128-byte block
};

struct SHD_st_ParamDef {
    const char* m_szName;
    SHD_eParamKind m_eKind;
    f32 m_fDefault;  // converted for the integer kinds
    // A texture stage or UV channel: the generator indexes 16-entry tables with it.
    bool m_bIndex16;
};

// How the binary record departs from "every parameter, 4 bytes each".
enum SHD_eParamRecord : u8 {
    SHD_eRecord_Plain,
    SHD_eRecord_Stage,          // 320 more bytes after the stage from version 5
    SHD_eRecord_MaterialColour, // the texts from version 3
    SHD_eRecord_FurDirection,   // 3 floats, the 4th from version 7, the last two from 8
    SHD_eRecord_Sine,           // the three vectors by component
    SHD_eRecord_NoStorage,      // names only: zeros written, skipped on reading
    SHD_eRecord_TerrainDetail,  // no text; a 64-byte block skipped on reading
};

constexpr u32 SHD_C_ulMaxParams = 14;
constexpr u32 SHD_C_ulMaxParamTexts = 5;

struct SHD_st_ParamSet {
    const SHD_st_ParamDef* m_pstDefs;
    u32 m_ulCount;
    SHD_eParamRecord m_eRecord;
};
// The parameter list of a type; null for a type without parameters.
const SHD_st_ParamSet* SHD_fn_pstParamSet(u32 ulType);

struct SHD_st_NodeParams {
    const SHD_st_ParamSet* m_pstSet = nullptr;
    u32 m_aulValues[SHD_C_ulMaxParams] = {};  // float bits, or the integer
    char m_aszTexts[SHD_C_ulMaxParamTexts][SHD_C_ulParamTextSize] = {};
};
void SHD_fn_vSetParamDefaults(SHD_st_NodeParams* pstParams, const SHD_st_ParamSet* pstSet);
void SHD_fn_vWriteParamsText(const SHD_st_NodeParams* pstParams, SHD_st_ParamTextFile* pstFile);
void SHD_fn_vReadParamsText(SHD_st_NodeParams* pstParams, SHD_st_ParamTextFile* pstFile);
bool SHD_fn_bWriteParamRecord(const SHD_st_NodeParams* pstParams, u8* pData, u32 ulSize, u32* pulCursor);
// Refuses a record that does not fit in what remains, and a texture stage
// or UV channel above 15; the values are then unchanged.
bool SHD_fn_bReadParamRecord(SHD_st_NodeParams* pstParams, const u8* pData, u32 ulSize, u32* pulCursor,
                             u32 ulVersion);

// ---- naming

// var_<sid without "eSID_">_<counter>_<output> in all four names, with the
// type's own counter; the fixed names of the types that have one.
void SHD_fn_vNameOutputsOfType(SHD_cl_Node* poNode, u32 ulType);
extern const char SHD_C_szNameNotDefined[];

// ---- classes

// A node made from its type's shape and parameter list.
class SHD_cl_TableNode : public SHD_cl_Node {
public:
    explicit SHD_cl_TableNode(u32 ulType) : m_ulType(ulType) {}

    void vInit(SHD_st_SubGraph* pstGraph) override;
    void vWriteParamsText(SHD_st_ParamTextFile* pstFile) override;
    void vReadParamsText(SHD_st_ParamTextFile* pstFile) override;
    bool bWriteParams(u8* pData, u32 ulSize, u32* pulCursor) override;
    bool bReadParams(const u8* pData, u32 ulSize, u32* pulCursor, u32 ulVersion) override;
    // The emit operation of the type (SHD_fn_bEmitOfType), so a class that
    // adds no HLSL of its own still writes its type's fragment.
    bool bEmit(SHD_st_GenContext* pstContext) override;
    bool bEmitSplit(SHD_st_GenContext* pstContext) override;
    const SHD_st_NodeDescriptor* pstGetDescriptor() const override;
    void vNameOutputs() override;
    u32 ulGetSize() const override { return sizeof *this; }

    u32 m_ulType;
    SHD_st_NodeParams m_stParams;
};

// eSID_Output: the pass output.
class SHD_cl_OutputNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    bool bIsOutputNode() const override { return true; }
    bool bEmit(SHD_st_GenContext* pstContext) override;
    u32 ulGetSize() const override { return sizeof *this; }
};

// eSID_MainOutput: the graph's definition node with its 22 inputs. It has
// no HLSL of its own; the generator reads its inputs.
class SHD_cl_MainOutputNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    bool bIsOutputNode() const override { return true; }
    bool bEmit(SHD_st_GenContext*) override { return true; }
    u32 ulGetSize() const override { return sizeof *this; }
};

// The lighting nodes the generator puts around a graph (16 to 21, 99).
class SHD_cl_LightingNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    void vInit(SHD_st_SubGraph* pstGraph) override;
    bool bEmit(SHD_st_GenContext* pstContext) override;
    u32 ulGetSize() const override { return sizeof *this; }
};

// eSID_SpecularResult: the specular of the lighting node emitted before it.
class SHD_cl_SpecularResultNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    bool bEmit(SHD_st_GenContext* pstContext) override;
    u32 ulGetSize() const override { return sizeof *this; }
};

// eSID_PreNZCondition: opens the block the output closes.
class SHD_cl_PixelConditionNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    bool bEmit(SHD_st_GenContext* pstContext) override;
    u32 ulGetSize() const override { return sizeof *this; }
};

// Shadow terms (22 to 29): they sample the shadow map through register 15.
class SHD_cl_ShadowTermNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    void vInit(SHD_st_SubGraph* pstGraph) override;
    void vResetPass() override;
    bool bEmit(SHD_st_GenContext* pstContext) override;
    s32 lGetSampler() const override { return 15; }
    u32 ulGetSize() const override { return sizeof *this; }

    // The two-viewport variants' switches: 24 keeps the vertex-blend flag
    // then the fade flag, 25 its fade flag first.
    u8 m_aucViewportBytes[2] = {};
    // The shadow coordinates the two-viewport kinds pass: near, far.
    SHD_st_InterpSlots m_astSlots[2] = {};
};

// The shadow-map writers (30, 31).
class SHD_cl_ShadowMapNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    bool bEmit(SHD_st_GenContext* pstContext) override;
    u32 ulGetSize() const override { return sizeof *this; }
};

// eSID_ZOffset: the depth offset.
class SHD_cl_DepthOffsetNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    bool bEmit(SHD_st_GenContext* pstContext) override;
    u32 ulGetSize() const override { return sizeof *this; }
};

// Light curves (52, 53, 54, 102, 138).
constexpr u32 SHD_C_ulCurveDiffuse = 0x1;
constexpr u32 SHD_C_ulCurveSpecular = 0x2;
class SHD_cl_LightCurveNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    // Writes the curve functions its flags ask for that no node wrote yet.
    bool bEmit(SHD_st_GenContext* pstContext) override;
    u32 ulGetSize() const override { return sizeof *this; }

    // Set by the generator before emission; the initialisation leaves it.
    u32 m_ulCurveFlags = 0;
};

// ---- deformation, particle, depth and volume nodes

// The vertex deformations (sine waves, point, tree and cone collisions,
// wind, morph, outline and fur inflation). Their value only marks the
// output node's deformation input; their fragment is the pair of functions
// the vertex skeleton calls.
class SHD_cl_DeformationNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    bool bEmit(SHD_st_GenContext* pstContext) override;
    u32 ulGetSize() const override { return sizeof *this; }
};

// eSID_SfxParticleColor: the colour the effect gives its mesh particles.
class SHD_cl_ParticleColourNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    bool bEmit(SHD_st_GenContext* pstContext) override;
    u32 ulGetSize() const override { return sizeof *this; }
};

// eSID_DepthAlpha: soft particles, fading where they meet the scene depth.
class SHD_cl_DepthAlphaNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    bool bEmit(SHD_st_GenContext* pstContext) override;
    u32 ulGetSize() const override { return sizeof *this; }
};

// eSID_VolumeAlpha and eSID_VolumeAmbLightIntensity: particles drawn as
// volumes against the scene depth.
class SHD_cl_VolumeNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    bool bEmit(SHD_st_GenContext* pstContext) override;
    u32 ulGetSize() const override { return sizeof *this; }
};
