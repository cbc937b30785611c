#pragma once
// The node classes of the sources, colour operators, texture coordinates and
// textures: what each family changes in the shared node walks (the
// components it reads, the UV channel or sampler it answers, the values it
// passes between the stages, the split stages of the conditional
// multiplier), and the classes whose HLSL this engine writes.
//
// A class that declares no bEmit of its own writes its type's fragment
// through SHD_fn_bEmitOfType (false for a type without one: the graph then
// falls back to the error shaders).
#include "engine/graphicdxkit/shaders/shd_gen_internal.h"
#include "trov/core/trov_memory.h"

#include <new>

// A node of class T for a type: aligned memory and the class installed, not
// yet initialised. Null when memory is out.
template <class T>
SHD_cl_Node* SHD_fn_poMakeNode(u32 ulType)
{
    void* p = ENG_fn_pAlignedAlloc16(sizeof(T));
    return p ? new (p) T(ulType) : nullptr;
}

// The class of a type of these families, not yet initialised; null when
// the type belongs to none of them (*pbFamily false) or memory is out.
SHD_cl_Node* SHD_fn_poMakeFamilyNode(u32 ulType, bool* pbFamily);

// ---- what the emit operations of these families share

// Once-bits of the second flag word these families set.
constexpr u32 SHD_C_ulB_WorldMatrixZAxis = 0x2;
constexpr u32 SHD_C_ulB_HeightMapInfo = 0x800000;

// Writes a global text into a declaration stream the first time its name is
// asked for there (the contract's once-set).
void SHD_fn_vWriteOnce(SHD_st_GenContext* pst, SHD_eStream eStream, const char* szName, const char* szText);
// Replaces an output's name with a fixed one that other code refers to.
void SHD_fn_vSetOutputName(SHD_cl_Node* po, u32 ulOutput, const char* szName);

// ---- sources

// A source without a class of its own (the screen depth, type 105): its
// HLSL is its type's emit fragment.
class SHD_cl_SourceNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    u32 ulGetSize() const override { return sizeof *this; }
};

// Constants, material colours and engine values.
class SHD_cl_ConstantNode : public SHD_cl_SourceNode {
public:
    using SHD_cl_SourceNode::SHD_cl_SourceNode;
    bool bEmit(SHD_st_GenContext* pstContext) override;
    u32 ulGetSize() const override { return sizeof *this; }
};

// Normals, positions and vertex colours.
class SHD_cl_GeometryNode : public SHD_cl_SourceNode {
public:
    using SHD_cl_SourceNode::SHD_cl_SourceNode;
    bool bEmit(SHD_st_GenContext* pstContext) override;
    u32 ulGetSize() const override { return sizeof *this; }
};

// eSID_UsePrecalcLighting: the precomputed lighting texture, sampled with
// the position the vertex stage projects. Its components are given again in
// every pass.
class SHD_cl_PrecalcLightingNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    void vInit(SHD_st_SubGraph* pstGraph) override;
    void vClearVisited() override;
    bool bEmit(SHD_st_GenContext* pstContext) override;
    u32 ulGetSize() const override { return sizeof *this; }

    u32 m_ulStage = 5;
    SHD_st_InterpSlots m_stSlots{};
};

// ---- colour operators and texture-coordinate operators

class SHD_cl_OperatorNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    u32 ulGetSize() const override { return sizeof *this; }
};

// Operators that read x, y and z of their inputs whatever their consumers
// read (fresnel, luminance, the space changes and the normalisations).
class SHD_cl_WidenedOperatorNode : public SHD_cl_OperatorNode {
public:
    using SHD_cl_OperatorNode::SHD_cl_OperatorNode;
    void vPropagateUse(SHD_st_GenContext* pstContext, u32 ulMask) override;
    u32 ulGetSize() const override { return sizeof *this; }
};

// eSID_ConditionalMUL: input 1's subtree runs inside the condition the
// node opens between its two emit halves.
class SHD_cl_ConditionalMulNode : public SHD_cl_OperatorNode {
public:
    using SHD_cl_OperatorNode::SHD_cl_OperatorNode;
    void vInit(SHD_st_SubGraph* pstGraph) override;
    u32 ulGetSize() const override { return sizeof *this; }
};

// eSID_VertexColorToPixel, eSID_VertexRGBAToPixel: a vertex value passed to
// the pixel stage, its components given again in every pass.
class SHD_cl_VertexToPixelNode : public SHD_cl_OperatorNode {
public:
    using SHD_cl_OperatorNode::SHD_cl_OperatorNode;
    void vClearVisited() override;
    u32 ulGetSize() const override { return sizeof *this; }

    SHD_st_InterpSlots m_stSlots{};
};

// eSID_VertexUVToPixelUV: vertex coordinates passed to the pixel stage. Its
// output narrows to the components the pixel stage reads, so that only
// those travel through the interpolators.
class SHD_cl_VertexUVToPixelNode : public SHD_cl_OperatorNode {
public:
    using SHD_cl_OperatorNode::SHD_cl_OperatorNode;
    void vInit(SHD_st_SubGraph* pstGraph) override;
    // With the flag 0 the type follows the components read: x or y alone
    // float1, x and y float2, z or w float4; none read: the stored type.
    SHD_eValueType eGetOutputType(u32 ulOutput, u32 ulFlag) const override;
    void vPropagateUse(SHD_st_GenContext* pstContext, u32 ulMask) override;
    void vResetPass() override;
    void vClearVisited() override;
    u32 ulGetSize() const override { return sizeof *this; }

    SHD_st_InterpSlots m_stSlots{};
    u8 m_ucUsedMask = 0;  // bit 1 x, 2 y, 4 z, 8 w
};

// eSID_AlphaSelector: one of two values by the engine's alpha switch.
class SHD_cl_AlphaSelectorNode : public SHD_cl_OperatorNode {
public:
    using SHD_cl_OperatorNode::SHD_cl_OperatorNode;
    bool bEmit(SHD_st_GenContext* pstContext) override;
    u32 ulGetSize() const override { return sizeof *this; }
};

// ---- UV channels

// The mesh's texture-coordinate channels, in the pixel stage (eSID_UVSource,
// eSID_UVChannel, eSID_UVChannel0 to 3) or the vertex stage
// (eSID_VertexUVSource). They record which components of their channel are
// read, are emitted before the main walk, and are found by channel.
class SHD_cl_UVChannelNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    void vPropagateUse(SHD_st_GenContext* pstContext, u32 ulMask) override;
    void vClearVisited() override;
    bool bPreEmit(SHD_st_GenContext* pstContext) override;
    SHD_cl_Node* poFindUVSource(u32 ulChannel) override;
    SHD_cl_Node* poFindPixelUVSource(u32 ulChannel) override;
    bool bEmit(SHD_st_GenContext* pstContext) override;
    s32 lGetUVChannel() const override;
    u32 ulGetSize() const override { return sizeof *this; }

    bool bVertexStage() const;

    SHD_st_InterpSlots m_stSlots{};
};

// ---- textures

// Textures on a material texture stage: they read all four components of
// their coordinates and answer their stage as sampler.
class SHD_cl_TextureStageNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    void vPropagateUse(SHD_st_GenContext* pstContext, u32 ulMask) override;
    s32 lGetSampler() const override;
    u32 ulGetSize() const override { return sizeof *this; }

    u32 ulStage() const;
};

// The plain samples: 2D, YUV, cube, five taps, extrusion.
class SHD_cl_SampleNode : public SHD_cl_TextureStageNode {
public:
    using SHD_cl_TextureStageNode::SHD_cl_TextureStageNode;
    bool bEmit(SHD_st_GenContext* pstContext) override;
    u32 ulGetSize() const override { return sizeof *this; }
};

// Normal maps and offset and relief bumps.
class SHD_cl_BumpNode : public SHD_cl_TextureStageNode {
public:
    using SHD_cl_TextureStageNode::SHD_cl_TextureStageNode;
    u32 ulGetSize() const override { return sizeof *this; }
};

// Cube maps and the stage-less offset bump.
class SHD_cl_TextureNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    u32 ulGetSize() const override { return sizeof *this; }
};

// eSID_ProjectiveTex: the mirror's reflection texture.
class SHD_cl_MirrorTextureNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    bool bEmit(SHD_st_GenContext* pstContext) override;
    u32 ulGetSize() const override { return sizeof *this; }
};

// Terrain details of one to three samples: four detail textures blended by
// the vertex colour's weights over three mapping projections. The records
// are given again in every pass.
constexpr u32 SHD_C_ulDetailWeights = 0;
constexpr u32 SHD_C_ulDetailProjections = 1;  // records 1 to 3
class SHD_cl_TerrainDetailNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    void vClearVisited() override;
    bool bEmit(SHD_st_GenContext* pstContext) override;
    u32 ulGetSize() const override { return sizeof *this; }

    u32 ulSamples() const { return m_ulType - 190; }

    SHD_st_InterpSlots m_astSlots[4]{};
};

// eSID_TerrainNormalDetail: the base normal, and the detail normal the
// lighting blends in from the detail node on input 1.
class SHD_cl_TerrainNormalDetailNode : public SHD_cl_TableNode {
public:
    using SHD_cl_TableNode::SHD_cl_TableNode;
    bool bEmit(SHD_st_GenContext* pstContext) override;
    u32 ulGetSize() const override { return sizeof *this; }
};
