// What every node class shares: inputs and outputs, the connection rule,
// the stage mask, the walks the generator runs and the pixel-condition
// insertion.
#include "engine/graphicdxkit/shaders/shd_graph_internal.h"
#include "trov/core/trov_memory.h"

#include <cstring>

// ---- base initialisation and inputs

void SHD_fn_vInitNodeBase(SHD_cl_Node* poNode, SHD_st_SubGraph* pstGraph)
{
    poNode->m_ulInputCount = 0;
    poNode->m_ulOutputCount = 1;
    // The old pointer is dropped without being freed, so this must run before the node is given
    // its inputs.
    poNode->m_pstInputs = nullptr;
    for (u32 o = 0; o < SHD_C_ulMaxOutputs; ++o) {
        poNode->m_aeOutputTypes[o] = SHD_eValueType_None;
        poNode->vSetOutputAttribute(SHD_eAttribute_Pixel, o);
    }
    if (pstGraph) {
        // Real pointers: the array grows by one pointer per node.
        const u32 ulCount = pstGraph->m_ulNodeCount;
        // The new table is filled before the old one is freed. If the allocation fails, the graph
        // keeps its old table and count, and the node is not listed in it.
        auto** ppoNodes = ENG_fn_pNewZeroed16<SHD_cl_Node*>(u64(ulCount) + 1);
        if (ppoNodes) {
            if (ulCount)
                std::memcpy(ppoNodes, pstGraph->m_ppoNodes, ulCount * sizeof(SHD_cl_Node*));
            ENG_fn_vAlignedFree16(pstGraph->m_ppoNodes);
            ppoNodes[ulCount] = poNode;
            pstGraph->m_ppoNodes = ppoNodes;
            pstGraph->m_ulNodeCount = ulCount + 1;
        }
        // ReadNode raises the same flag itself, because it creates its nodes without naming a
        // graph.
        if (poNode->pstGetDescriptor()->m_ulId == SHD_C_ulTypeProjectiveTex)
            pstGraph->m_ulFlags |= SHD_C_ulGraphMirror;
    }
    poNode->vNameOutputs();
    poNode->m_bSplitStages = 0;
    poNode->m_ucStageMask = 0;
    // A new node starts out visited. vClearVisited goes down only through nodes whose flag is set,
    // so a node starting at 0 would stop it before its sources were cleared.
    poNode->m_bVisited = 1;
}

void SHD_fn_vSetInputCount(SHD_cl_Node* poNode, u32 ulCount)
{
    // The old input array goes first, so changing the count loses every connection, even when the
    // count stays the same.
    poNode->vFreeInputs();
    if (ulCount == 0)
        return;
    poNode->m_pstInputs = ENG_fn_pNewZeroed16<SHD_st_NodeInput>(ulCount);
    // After a failed allocation the count is 0, so loops over the inputs find none instead of
    // reading through null.
    poNode->m_ulInputCount = poNode->m_pstInputs ? ulCount : 0;
}

// ---- the connection rule

SHD_eValueType SHD_fn_eSelectionType(SHD_eValueType eType, SHD_eSelector eSelector)
{
    // The range test relies on the order of the enum: the four float types must stay together,
    // with Float2 first and Float1 last.
    if (eType < SHD_eValueType_Float2 || eType > SHD_eValueType_Float1)
        return SHD_eValueType_None;
    // One component fits every type, even beyond the output's width.
    if (eSelector >= SHD_eSelector_X && eSelector <= SHD_eSelector_W)
        return SHD_eValueType_Float1;
    switch (eSelector) {
    case SHD_eSelector_XYZW:
        return eType == SHD_eValueType_Float4 ? SHD_eValueType_Float4 : SHD_eValueType_None;
    case SHD_eSelector_XYZ:
        return eType == SHD_eValueType_Float3 || eType == SHD_eValueType_Float4 ? SHD_eValueType_Float3
                                                                              : SHD_eValueType_None;
    case SHD_eSelector_XY:
        // Only a single float is too narrow for two components. A Float3 read through XY gives
        // Float2, but through ZW it gives None, as it has no fourth component.
        return eType == SHD_eValueType_Float1 ? SHD_eValueType_None : SHD_eValueType_Float2;
    case SHD_eSelector_ZW:
        return eType == SHD_eValueType_Float4 ? SHD_eValueType_Float2 : SHD_eValueType_None;
    default:
        return SHD_eValueType_None;
    }
}

bool SHD_fn_bTypesCompatible(SHD_eValueType eRequired, SHD_eValueType eType, SHD_eSelector eSelector)
{
    const SHD_eValueType eSelection = SHD_fn_eSelectionType(eType, eSelector);
    switch (eRequired) {
    case SHD_eValueType_Float2:
    case SHD_eValueType_Float1:
        // Narrow inputs take any valid selection, even a wider one.
        return eSelection != SHD_eValueType_None;
    case SHD_eValueType_Float3:
    case SHD_eValueType_Float4:
        // Wide inputs take three or four components, or a single one, but not two. A Float4 source
        // read through XY is refused here, yet a Float1 input accepts it.
        return eSelection == SHD_eValueType_Float3 || eSelection == SHD_eValueType_Float4 ||
               eSelection == SHD_eValueType_Float1;
    case SHD_eValueType_Never:
        return eSelection == SHD_eValueType_Never;
    default:
        return false;
    }
}

bool SHD_fn_bConnectInput(SHD_cl_Node* poNode, u32 ulInput, SHD_cl_Node* poSource, SHD_eSelector eSelector,
                          u32 ulSourceOutput)
{
    // A null source counts as success and leaves an existing connection as it was; it does not
    // disconnect the input.
    if (!poSource)
        return true;
    const SHD_eValueType eType = poSource->eGetOutputType(ulSourceOutput, 0);
    SHD_st_NodeInput& stInput = poNode->m_pstInputs[ulInput];
    // The test comes before any write, so a refused connection leaves the old one whole. The input
    // index is not checked here and must be below the node's input count.
    if (!SHD_fn_bTypesCompatible(stInput.m_eRequiredType, eType, eSelector))
        return false;
    stInput.m_poSource = poSource;
    stInput.m_ulSourceOutput = ulSourceOutput;
    stInput.m_eSelector = eSelector;
    return true;
}

// ---- stage mask

void SHD_fn_vAddStageMask(SHD_cl_Node* poNode, u8 ucMask)
{
    // A split node's second input runs in stage 2 only, down its whole chain.
    while (poNode) {
        // Bits are only ever added, so marks from an earlier run stay until SHD_fn_vClearStageMask
        // removes them.
        poNode->m_ucStageMask |= ucMask;
        if (poNode->m_ulInputCount == 0 || !poNode->m_pstInputs)
            return;
        if (!poNode->m_bSplitStages) {
            for (u32 i = 0; i < poNode->m_ulInputCount; ++i)
                if (poNode->m_pstInputs[i].m_poSource)
                    SHD_fn_vAddStageMask(poNode->m_pstInputs[i].m_poSource, ucMask);
            return;
        }
        if (poNode->m_pstInputs[0].m_poSource)
            SHD_fn_vAddStageMask(poNode->m_pstInputs[0].m_poSource, ucMask);
        // The second input is followed by the loop, not by recursion, and the mask becomes 2 from
        // there on. If a split node is given mask 1, its first chain gets 1 and its second 2. A
        // node found in both ends with 3, which SHD_fn_bEmitInputsThenSelf tells apart from
        // exactly 2.
        poNode = poNode->m_ulInputCount > 1 ? poNode->m_pstInputs[1].m_poSource : nullptr;
        ucMask = 2;
    }
}

void SHD_fn_vClearStageMask(SHD_cl_Node* poNode)
{
    poNode->m_ucStageMask = 0;
    // There is no visited test, so a shared source is cleared once per path. The walk ends only
    // because the graph has no loop.
    for (u32 i = 0; poNode->m_pstInputs && i < poNode->m_ulInputCount; ++i)
        if (poNode->m_pstInputs[i].m_poSource)
            SHD_fn_vClearStageMask(poNode->m_pstInputs[i].m_poSource);
}

// ---- pixel condition

void SHD_fn_vInsertPreNZCondition(SHD_cl_Node* poNode, SHD_cl_Node* poOutputNode)
{
    if (!poNode || !poOutputNode || poOutputNode->m_ulInputCount <= SHD_C_ulMainInputPixelCondition ||
        !poNode->m_pstInputs || poNode->m_ulInputCount == 0)
        return;
    const SHD_st_NodeInput& stCondition = poOutputNode->m_pstInputs[SHD_C_ulMainInputPixelCondition];
    if (!stCondition.m_poSource)
        return;
    SHD_cl_Node* poGuard = SHD_fn_pstCreateNode(SHD_C_ulTypePreNZCondition, nullptr);
    if (!poGuard)
        return;
    SHD_st_NodeInput& stInput = poNode->m_pstInputs[0];
    // The guard now sits between the node and the condition, and whatever fed the node's first
    // input before is replaced.
    stInput.m_poSource = poGuard;
    stInput.m_ulSourceOutput = 0;
    stInput.m_eSelector = SHD_eSelector_X;
    SHD_st_NodeInput& stGuarded = poGuard->m_pstInputs[0];
    // The guard takes over source, output and selector together, so it reads the same value as the
    // output node's pixel condition.
    stGuarded.m_poSource = stCondition.m_poSource;
    stGuarded.m_ulSourceOutput = stCondition.m_ulSourceOutput;
    stGuarded.m_eSelector = stCondition.m_eSelector;
}

// ---- the base class's operations

void SHD_cl_Node::vInit(SHD_st_SubGraph* pstGraph)
{
    SHD_fn_vInitNodeBase(this, pstGraph);
}

void SHD_cl_Node::vRelease()
{
    // Only the input array is freed. The sources are separate nodes and are not touched.
    vFreeInputs();
}

void SHD_cl_Node::vWriteParamsText(SHD_st_ParamTextFile*) {}

void SHD_cl_Node::vReadParamsText(SHD_st_ParamTextFile*) {}

bool SHD_cl_Node::bWriteParams(u8*, u32, u32*)
{
    return true;
}

bool SHD_cl_Node::bReadParams(const u8*, u32, u32*, u32)
{
    // A node without parameters succeeds and leaves the cursor alone, so ReadNode carries on with
    // the next record.
    return true;
}

void SHD_cl_Node::vFreeInputs()
{
    if (m_ulInputCount != 0 && m_pstInputs)
        ENG_fn_vAlignedFree16(m_pstInputs);
    m_pstInputs = nullptr;
    m_ulInputCount = 0;
}

void SHD_cl_Node::vDestroyInputTree()
{
    if (m_ulInputCount != 0 && m_pstInputs) {
        for (u32 i = 0; i < m_ulInputCount; ++i) {
            SHD_cl_Node* poSource = m_pstInputs[i].m_poSource;
            if (!poSource)
                continue;
            // The source's own inputs go first, so the tree is taken down from its far ends. Each
            // source must have a single user: a shared one would be reached again after it was
            // destroyed.
            poSource->vDestroyInputTree();
            SHD_fn_vDestroyNode(poSource);
            m_pstInputs[i].m_poSource = nullptr;
        }
        ENG_fn_vAlignedFree16(m_pstInputs);
    }
    m_pstInputs = nullptr;
    m_ulInputCount = 0;
}

u32 SHD_cl_Node::ulGetInputCount() const
{
    return m_ulInputCount;
}

SHD_eValueType SHD_cl_Node::eGetInputType(u32 ulInput) const
{
    // The index is used as given, here and in the accessors below, so callers must keep it within
    // the node's inputs or outputs.
    return m_pstInputs[ulInput].m_eRequiredType;
}

void SHD_cl_Node::vSetInputType(u32 ulInput, SHD_eValueType eType)
{
    m_pstInputs[ulInput].m_eRequiredType = eType;
}

SHD_eAttribute SHD_cl_Node::eGetInputAttribute(u32 ulInput) const
{
    return m_pstInputs[ulInput].m_eRequiredAttribute;
}

void SHD_cl_Node::vSetInputAttribute(u32 ulInput, SHD_eAttribute eAttribute)
{
    m_pstInputs[ulInput].m_eRequiredAttribute = eAttribute;
}

SHD_eAttribute SHD_cl_Node::eGetOutputAttribute(u32 ulOutput) const
{
    return m_aeOutputAttributes[ulOutput];
}

void SHD_cl_Node::vSetOutputAttribute(SHD_eAttribute eAttribute, u32 ulOutput)
{
    m_aeOutputAttributes[ulOutput] = eAttribute;
}

SHD_eValueType SHD_cl_Node::eGetOutputType(u32 ulOutput, u32) const
{
    return m_aeOutputTypes[ulOutput];
}

void SHD_cl_Node::vSetOutputType(SHD_eValueType eType, u32 ulOutput)
{
    m_aeOutputTypes[ulOutput] = eType;
}

void SHD_cl_Node::vSetInputCount(u32 ulCount)
{
    SHD_fn_vSetInputCount(this, ulCount);
}

bool SHD_cl_Node::bConnect(u32 ulInput, SHD_cl_Node* poSource, SHD_eSelector eSelector, u32 ulSourceOutput)
{
    return SHD_fn_bConnectInput(this, ulInput, poSource, eSelector, ulSourceOutput);
}

namespace {

// The components of an input's width that count: x y for float2, x y z for
// float3, x for float1, all four otherwise.
u32 WidthMask(SHD_eValueType eType)
{
    switch (eType) {
    case SHD_eValueType_Float2:
        return 0x3;
    case SHD_eValueType_Float3:
        return 0x7;
    case SHD_eValueType_Float1:
        return 0x1;
    default:
        return 0xF;
    }
}

// The source components a selector reads for the destination components.
u32 SourceMask(SHD_eSelector eSelector, u32 ulMask)
{
    switch (eSelector) {
    case SHD_eSelector_XYZW:
        return ulMask;
    case SHD_eSelector_XYZ:
        return ulMask & 0x7;
    case SHD_eSelector_XY:
        return ulMask & 0x3;
    case SHD_eSelector_ZW:
        // The first two destination components come from z and w, so the bits move up by two: 0x3
        // becomes 0xC and 0x1 becomes 0x4.
        return (ulMask & 0x3) << 2;
    default:
        // A single component feeds the whole destination, so any use needs just its one bit, for
        // example 0x4 for Z.
        return ulMask ? 1u << (eSelector - SHD_eSelector_X) : 0;
    }
}

}  // namespace

void SHD_cl_Node::vPropagateUse(SHD_st_GenContext* pstContext, u32 ulMask)
{
    // The mask is first cut to the input's width and then translated to the source's components.
    // With 0xF on a Float2 input read through ZW, 0xF & 0x3 is 0x3, and the source receives 0xC.
    // The base class records nothing itself.
    for (u32 i = 0; m_pstInputs && i < m_ulInputCount; ++i) {
        const SHD_st_NodeInput& stInput = m_pstInputs[i];
        if (stInput.m_poSource)
            stInput.m_poSource->vPropagateUse(
                pstContext, SourceMask(stInput.m_eSelector, ulMask & WidthMask(stInput.m_eRequiredType)));
    }
}

void SHD_cl_Node::vResetPass()
{
    for (u32 i = 0; m_pstInputs && i < m_ulInputCount; ++i)
        if (m_pstInputs[i].m_poSource)
            m_pstInputs[i].m_poSource->vResetPass();
}

void SHD_cl_Node::vClearVisited()
{
    // Stopping at a node that is already clear means a shared source is walked once. It also
    // assumes that everything below such a node is clear.
    if (!m_bVisited)
        return;
    m_bVisited = 0;
    for (u32 i = 0; m_pstInputs && i < m_ulInputCount; ++i)
        if (m_pstInputs[i].m_poSource)
            m_pstInputs[i].m_poSource->vClearVisited();
}

void SHD_cl_Node::vSetVisited()
{
    if (m_bVisited)
        return;
    m_bVisited = 1;
    for (u32 i = 0; m_pstInputs && i < m_ulInputCount; ++i)
        if (m_pstInputs[i].m_poSource)
            m_pstInputs[i].m_poSource->vSetVisited();
}

bool SHD_cl_Node::bPreEmit(SHD_st_GenContext* pstContext)
{
    // The flag is tested but not set here, so a source shared by several nodes can be asked more
    // than once before it is emitted.
    if (m_bVisited)
        return true;
    for (u32 i = 0; m_pstInputs && i < m_ulInputCount; ++i)
        if (m_pstInputs[i].m_poSource && !m_pstInputs[i].m_poSource->bPreEmit(pstContext))
            return false;
    return true;
}

bool SHD_fn_bEmitInputsThenSelf(SHD_cl_Node* poNode, SHD_st_GenContext* pstContext, bool bSkipConditional)
{
    if (poNode->m_bVisited)
        return true;
    SHD_st_NodeInput* pstInputs = poNode->m_pstInputs;
    const u32 ulCount = pstInputs ? poNode->m_ulInputCount : 0;
    // The second chain is walked twice. The first pass emits what is also needed outside the
    // branch and leaves out nodes whose stage mask is exactly 2; after bEmitSplit the second pass
    // emits those inside it. The stage masks must therefore be set before emission starts.
    if (poNode->m_bSplitStages) {
        SHD_cl_Node* poFirst = ulCount > 0 ? pstInputs[0].m_poSource : nullptr;
        SHD_cl_Node* poSecond = ulCount > 1 ? pstInputs[1].m_poSource : nullptr;
        if (poFirst && !poFirst->bEmitTree(pstContext, false))
            return false;
        if (poSecond && !poSecond->bEmitTree(pstContext, true))
            return false;
        if (!poNode->bEmitSplit(pstContext))
            return false;
        if (poSecond && !poSecond->bEmitTree(pstContext, false))
            return false;
    } else {
        for (u32 i = 0; i < ulCount; ++i)
            if (pstInputs[i].m_poSource && !pstInputs[i].m_poSource->bEmitTree(pstContext, bSkipConditional))
                return false;
        // Reached only through a conditional branch: emitted inside it later.
        if (bSkipConditional && poNode->m_ucStageMask == 2)
            return true;
    }
    if (!poNode->bEmit(pstContext))
        return false;
    // The flag is set only after the node has been emitted. A node left out by the first pass
    // stays unvisited, which is how the second pass finds it.
    poNode->m_bVisited = 1;
    return true;
}

bool SHD_cl_Node::bEmitTree(SHD_st_GenContext* pstContext, bool bSkipConditional)
{
    return SHD_fn_bEmitInputsThenSelf(this, pstContext, bSkipConditional);
}

namespace {

// The first answer of the sources, in input order, depth first.
SHD_cl_Node* FindInSources(const SHD_cl_Node* poNode, u32 ulChannel, SHD_cl_Node* (SHD_cl_Node::*pfnFind)(u32))
{
    for (u32 i = 0; poNode->m_pstInputs && i < poNode->m_ulInputCount; ++i)
        if (SHD_cl_Node* poSource = poNode->m_pstInputs[i].m_poSource)
            if (SHD_cl_Node* po = (poSource->*pfnFind)(ulChannel))
                return po;
    return nullptr;
}

}  // namespace

SHD_cl_Node* SHD_cl_Node::poFindUVSource(u32 ulChannel)
{
    return FindInSources(this, ulChannel, &SHD_cl_Node::poFindUVSource);
}

SHD_cl_Node* SHD_cl_Node::poFindPixelUVSource(u32 ulChannel)
{
    return FindInSources(this, ulChannel, &SHD_cl_Node::poFindPixelUVSource);
}

bool SHD_cl_Node::bEmit(SHD_st_GenContext*)
{
    // A class that does not supply its own emission fails, and SHD_fn_bEmitInputsThenSelf passes
    // that failure up and stops the whole walk.
    return false;
}

bool SHD_cl_Node::bEmitSplit(SHD_st_GenContext*)
{
    // Unlike bEmit, having nothing to write at the split is not an error.
    return true;
}

s32 SHD_cl_Node::lGetSampler() const
{
    // 0 could be a real sampler index, so -1 says that the node has none.
    return -1;
}

s32 SHD_cl_Node::lGetUVChannel() const
{
    return -1;
}

bool SHD_cl_Node::bIsOutputNode() const
{
    return false;
}
