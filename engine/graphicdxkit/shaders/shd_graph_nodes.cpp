// What the source, operator, texture-coordinate and texture classes change
// in the shared node walks, and which class each of their types gets.
#include "engine/graphicdxkit/shaders/shd_graph_nodes.h"

#include <cstdio>

// ---- the class of each type

namespace {

// Sorts node type numbers into families, builds the class that belongs to each family, and defines
// the overrides by which those classes differ from their bases. SHD_fn_poMakeFamilyNode asks
// FamilyOf for the family and constructs the matching class, which then keeps its type number for
// later choices such as the UV channel. Component masks use bits 1, 2, 4 and 8 for x, y, z and w;
// some nodes widen the mask, some record it, and the UV channels add it to the shared context.
// Slot records and used masks are per-pass state, so they are emptied in vClearVisited and
// vResetPass and then the base class does its own part.
enum class Family : u8 {
    None,
    Source,
    Constant,
    Geometry,
    PrecalcLighting,
    Operator,
    WidenedOperator,
    ConditionalMul,
    VertexToPixel,
    VertexUVToPixel,
    AlphaSelector,
    UVChannel,
    Sample,
    Bump,
    Texture,
    Mirror,
    TerrainDetail,
    TerrainNormalDetail,
};

// The result fixes which C++ class a type gets, so a type moved to another family also changes how
// it answers the walks. A number listed nowhere gives None.
Family FamilyOf(u32 ulType)
{
    switch (ulType) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 44: case 64: case 84: case 85: case 86: case 87:
    case 103: case 104: case 122: case 127: case 133: case 134: case 140: case 142: case 144: case 156: case 161:
    case 166: case 178: case 180: case 187: case 188: case 189:
        return Family::Constant;
    case 14: case 15: case 91: case 92: case 95: case 96: case 97: case 113: case 124: case 125: case 155: case 175:
        return Family::Geometry;
    case 105:
        return Family::Source;
    case 150:
        return Family::PrecalcLighting;
    case 8: case 9: case 10: case 11: case 12: case 13: case 57:
        return Family::UVChannel;
    // Colour operators.
    case 32: case 33: case 34: case 41: case 42: case 43: case 47: case 48: case 51: case 63: case 65: case 66:
    case 69: case 70: case 72: case 78: case 100: case 101: case 118: case 119: case 120: case 121: case 126:
    case 130: case 141: case 143: case 145: case 146: case 159: case 160: case 162: case 163: case 164: case 167:
    case 173: case 174: case 176: case 181: case 182: case 183: case 186:
    // Texture-coordinate operators.
    case 35: case 36: case 37: case 45: case 46: case 49: case 55: case 56: case 58: case 59: case 67: case 71:
    case 73: case 74: case 114: case 115: case 116: case 117: case 136: case 137: case 139: case 168: case 170:
    case 171: case 172: case 177: case 179:
        return Family::Operator;
    case 61: case 68: case 79: case 80: case 81: case 82:
        return Family::WidenedOperator;
    case 158:
        return Family::ConditionalMul;
    case 123: case 190:
        return Family::VertexToPixel;
    case 60:
        return Family::VertexUVToPixel;
    case 196:
        return Family::AlphaSelector;
    // The types here and in the Bump family become texture-stage nodes, whose ulStage reads
    // parameter 0. Each of them has a parameter set that starts with the texture stage, and a type
    // added here needs the same.
    case 38: case 62: case 128: case 129: case 195:
        return Family::Sample;
    case 39: case 40: case 83: case 93: case 98: case 135:
        return Family::Bump;
    case 88: case 89: case 90: case 131: case 132:
        return Family::Texture;
    case SHD_C_ulTypeProjectiveTex:
        return Family::Mirror;
    // These three numbers must stay consecutive, because ulSamples subtracts 190 from the type:
    // 191 gives one sample, 193 gives three.
    case 191: case 192: case 193:
        return Family::TerrainDetail;
    case 194:
        return Family::TerrainNormalDetail;
    default:
        return Family::None;
    }
}

}  // namespace

SHD_cl_Node* SHD_fn_poMakeFamilyNode(u32 ulType, bool* pbFamily)
{
    *pbFamily = FamilyOf(ulType) != Family::None;
    switch (FamilyOf(ulType)) {
    case Family::Source: return SHD_fn_poMakeNode<SHD_cl_SourceNode>(ulType);
    case Family::Constant: return SHD_fn_poMakeNode<SHD_cl_ConstantNode>(ulType);
    case Family::Geometry: return SHD_fn_poMakeNode<SHD_cl_GeometryNode>(ulType);
    case Family::PrecalcLighting: return SHD_fn_poMakeNode<SHD_cl_PrecalcLightingNode>(ulType);
    case Family::Operator: return SHD_fn_poMakeNode<SHD_cl_OperatorNode>(ulType);
    case Family::WidenedOperator: return SHD_fn_poMakeNode<SHD_cl_WidenedOperatorNode>(ulType);
    case Family::ConditionalMul: return SHD_fn_poMakeNode<SHD_cl_ConditionalMulNode>(ulType);
    case Family::VertexToPixel: return SHD_fn_poMakeNode<SHD_cl_VertexToPixelNode>(ulType);
    case Family::VertexUVToPixel: return SHD_fn_poMakeNode<SHD_cl_VertexUVToPixelNode>(ulType);
    case Family::AlphaSelector: return SHD_fn_poMakeNode<SHD_cl_AlphaSelectorNode>(ulType);
    case Family::UVChannel: return SHD_fn_poMakeNode<SHD_cl_UVChannelNode>(ulType);
    case Family::Sample: return SHD_fn_poMakeNode<SHD_cl_SampleNode>(ulType);
    case Family::Bump: return SHD_fn_poMakeNode<SHD_cl_BumpNode>(ulType);
    case Family::Texture: return SHD_fn_poMakeNode<SHD_cl_TextureNode>(ulType);
    case Family::Mirror: return SHD_fn_poMakeNode<SHD_cl_MirrorTextureNode>(ulType);
    case Family::TerrainDetail: return SHD_fn_poMakeNode<SHD_cl_TerrainDetailNode>(ulType);
    case Family::TerrainNormalDetail: return SHD_fn_poMakeNode<SHD_cl_TerrainNormalDetailNode>(ulType);
    case Family::None: break;
    }
    return nullptr;
}

// ---- sources

void SHD_cl_PrecalcLightingNode::vInit(SHD_st_SubGraph* pstGraph)
{
    SHD_cl_TableNode::vInit(pstGraph);
    // Set after the base initialisation, so a node that is initialised again starts from stage 5
    // whatever it held.
    m_ulStage = 5;
}

void SHD_cl_PrecalcLightingNode::vClearVisited()
{
    // Only the count goes back to zero. Without it the slots handed out in one pass would still be
    // counted when the next pass hands out its own.
    m_stSlots.m_ucCount = 0;
    SHD_cl_TableNode::vClearVisited();
}

// ---- operators

void SHD_cl_WidenedOperatorNode::vPropagateUse(SHD_st_GenContext* pstContext, u32 ulMask)
{
    // The consumers' mask is kept and x, y and z are added: a consumer that reads only w (0x8)
    // makes the inputs provide 0xF, one that reads only x makes them provide 0x7.
    SHD_cl_OperatorNode::vPropagateUse(pstContext, ulMask | 0x7);
}

void SHD_cl_ConditionalMulNode::vInit(SHD_st_SubGraph* pstGraph)
{
    SHD_cl_OperatorNode::vInit(pstGraph);
    // Raised after the base initialisation so that the flag stands whatever that call leaves in
    // the node.
    m_bSplitStages = 1;
}

void SHD_cl_VertexToPixelNode::vClearVisited()
{
    m_stSlots.m_ucCount = 0;
    SHD_cl_OperatorNode::vClearVisited();
}

void SHD_cl_VertexUVToPixelNode::vInit(SHD_st_SubGraph* pstGraph)
{
    SHD_cl_OperatorNode::vInit(pstGraph);
    m_ucUsedMask = 0;
}

// The answer depends on when it is asked: before vPropagateUse has recorded a reader the mask is 0
// and the base class answers. The z and w test comes first, so x with z (0x5) is float4 and not
// float1, and y alone (0x2) falls through to float1.
SHD_eValueType SHD_cl_VertexUVToPixelNode::eGetOutputType(u32 ulOutput, u32 ulFlag) const
{
    if (ulFlag == 0) {
        if (m_ucUsedMask & 0xC)
            return SHD_eValueType_Float4;
        if (m_ucUsedMask == 0x3)
            return SHD_eValueType_Float2;
        if (m_ucUsedMask)
            return SHD_eValueType_Float1;
    }
    return SHD_cl_OperatorNode::eGetOutputType(ulOutput, ulFlag);
}

void SHD_cl_VertexUVToPixelNode::vPropagateUse(SHD_st_GenContext*, u32 ulMask)
{
    // Masks are added up because several consumers may read different components: 0x1 followed by
    // 0x2 gives 0x3, a float2. The base method is not called, so the request stops at this node.
    m_ucUsedMask |= static_cast<u8>(ulMask & 0xF);
}

void SHD_cl_VertexUVToPixelNode::vResetPass()
{
    // Components read in an earlier pass would otherwise stay in the mask and widen the output
    // type of this one. vClearVisited leaves the mask alone, so the narrowed type survives a mere
    // clearing of the visited marks.
    m_ucUsedMask = 0;
    SHD_cl_OperatorNode::vResetPass();
}

void SHD_cl_VertexUVToPixelNode::vClearVisited()
{
    m_stSlots.m_ucCount = 0;
    SHD_cl_OperatorNode::vClearVisited();
}

// ---- UV channels

bool SHD_cl_UVChannelNode::bVertexStage() const
{
    return m_ulType == 57;
}

s32 SHD_cl_UVChannelNode::lGetUVChannel() const
{
    // Types 9 and 10 reach the default and mean channel 0. Types 8 and 57 carry the channel as a
    // parameter; if it can't be read, the preset 0 stands. The mask keeps the result within 0 to
    // 15, which vPropagateUse needs for its index.
    switch (m_ulType) {
    case 11: return 1;
    case 12: return 2;
    case 13: return 3;
    case 8:
    case 57: {
        u32 ulChannel = 0;
        SHD_fn_bGetNodeParamUInt(this, 0, &ulChannel);
        return static_cast<s32>(ulChannel & 0xF);
    }
    default: return 0;
    }
}

void SHD_cl_UVChannelNode::vPropagateUse(SHD_st_GenContext* pstContext, u32 ulMask)
{
    // The mask is kept per channel in the context and not in the node, so two nodes on the same
    // channel add up to one set of components.
    pstContext->m_aucUVMask[lGetUVChannel()] |= static_cast<u8>(ulMask & 0xF);
}

void SHD_cl_UVChannelNode::vClearVisited()
{
    m_stSlots.m_ucCount = 0;
    SHD_cl_TableNode::vClearVisited();
}

bool SHD_cl_UVChannelNode::bPreEmit(SHD_st_GenContext* pstContext)
{
    // A node that was already emitted reports success without writing its HLSL twice. The mark is
    // set only after bEmit succeeds, so a failed node does not pass for a finished one.
    if (m_bVisited)
        return true;
    if (!bEmit(pstContext))
        return false;
    m_bVisited = 1;
    return true;
}

SHD_cl_Node* SHD_cl_UVChannelNode::poFindUVSource(u32 ulChannel)
{
    // The channel is 0 to 15, so the cast loses nothing and a larger request matches no node.
    return static_cast<u32>(lGetUVChannel()) == ulChannel ? this : nullptr;
}

SHD_cl_Node* SHD_cl_UVChannelNode::poFindPixelUVSource(u32 ulChannel)
{
    // The vertex-stage channel is no pixel coordinate.
    if (bVertexStage())
        return SHD_cl_TableNode::poFindPixelUVSource(ulChannel);
    return poFindUVSource(ulChannel);
}

// ---- textures

u32 SHD_cl_TextureStageNode::ulStage() const
{
    // The preset 0 is the answer when the parameter can't be read. The mask holds the stage within
    // 0 to 15, the range lGetSampler hands on.
    u32 ulStage = 0;
    SHD_fn_bGetNodeParamUInt(this, 0, &ulStage);
    return ulStage & 0xF;
}

void SHD_cl_TextureStageNode::vPropagateUse(SHD_st_GenContext* pstContext, u32)
{
    // The incoming mask tells which colour components are read, which says nothing about the
    // coordinates. A consumer of red alone still makes the coordinate input provide all four.
    SHD_cl_TableNode::vPropagateUse(pstContext, 0xF);
}

s32 SHD_cl_TextureStageNode::lGetSampler() const
{
    return static_cast<s32>(ulStage());
}

void SHD_cl_TerrainDetailNode::vClearVisited()
{
    // All four records are emptied whatever the sample count, since the weights and the three
    // projections each have their own.
    for (SHD_st_InterpSlots& stSlots : m_astSlots)
        stSlots.m_ucCount = 0;
    SHD_cl_TableNode::vClearVisited();
}

// ---- what the emit operations share

void SHD_fn_vWriteOnce(SHD_st_GenContext* pst, SHD_eStream eStream, const char* szName, const char* szText)
{
    // The text goes through "%s" so that a percent sign inside the HLSL is written as it stands
    // and not taken for a conversion.
    if (SHD_fn_bDeclareOnce(pst, eStream, szName))
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, eStream), "%s", szText);
}

void SHD_fn_vSetOutputName(SHD_cl_Node* po, u32 ulOutput, const char* szName)
{
    // The index wraps within the four names, so 5 would write name 1. A name longer than the block
    // is cut and still terminated.
    std::snprintf(po->m_aszOutputNames[ulOutput & 3], SHD_C_ulOutputNameSize, "%s", szName);
}
