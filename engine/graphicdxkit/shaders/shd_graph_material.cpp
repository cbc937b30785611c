// Graph materials: the stored body with its four sub-graph streams (nodes
// named by sid), the values derived at load time, the release, the load
// callback of type 19716, and the choice of the level of detail by distance.
//
// The streams come from files: every count, index and record is checked
// against the stream and the node it fills before it is used, and a damaged
// stream frees what was read and makes no material.
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/loa_types.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/shaders/shd_graph_internal.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_memory.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Start distance of each level for a body whose version word is 0, and for a material fresh from
// SHD_fn_pstInitGraphMaterial. With these values a distance of 20 falls in level 1, which runs
// from 10 up to 30.
constexpr f32 kDefaultDistances[SHD_C_ulSubGraphCount] = {0.0f, 10.0f, 30.0f, 60.0f};
constexpr u32 kReservedBlock = 64;
// Sub-graph records from this version on carry an id between the version and the flags. Older
// records go straight to the flags, so the id keeps its earlier value.
constexpr u32 kSubGraphWithId = 258;
// The smallest node record: name length, the shortest name with its zero
// (4 bytes) and the input count.
constexpr u32 kSmallestNode = 12;
// The flags SHD_fn_vDeriveSubGraphColours works out from the nodes. It clears them all first, so a
// stored flag cannot outlive the node that justified it.
constexpr u32 kColourFlags = SHD_C_ulGraphDiffuseColour | SHD_C_ulGraphEmissiveColour | SHD_C_ulGraphSpecularColour |
                             SHD_C_ulGraphRandomWave | SHD_C_ulGraphAverageColour;
constexpr u32 kDeformationBits = SHD_C_ulVersionSinus | SHD_C_ulVersionSinusUV | SHD_C_ulVersionEasyMorph |
                                 SHD_C_ulVersionPointCollision | SHD_C_ulVersionTreeCollision |
                                 SHD_C_ulVersionConeCollision;

// A little-endian u32 at the cursor; false when fewer than 4 bytes remain.
bool ReadU32(const u8* pData, u32 ulSize, u32* pulCursor, u32* pulOut)
{
    // The test subtracts instead of adding 4 to the cursor, since the sum could wrap near the top
    // of the u32 range. The first half keeps the subtraction itself from wrapping.
    if (*pulCursor > ulSize || ulSize - *pulCursor < 4)
        return false;
    *pulOut = Trov::ReadU32Le(pData + *pulCursor);
    *pulCursor += 4;
    return true;
}

// Reading a node of one of these types raises SHD_C_ulGraphDepth on its sub-graph, which
// SHD_fn_bGraphNeedsDepth later looks for.
bool IsDepthType(u32 ulType)
{
    return ulType == 105 || ulType == 106 || ulType == 165 || ulType == 169 || ulType == 183;
}

u32 DeformationBit(u32 ulType)
{
    // Two type numbers can share one bit. A type outside the list gives 0, so the material then
    // carries only the general deformation bit.
    switch (ulType) {
    case 107: case 151:
        return SHD_C_ulVersionSinus;
    case 108: case 152:
        return SHD_C_ulVersionPointCollision;
    case 109: case 153:
        return SHD_C_ulVersionTreeCollision;
    case 110: case 154:
        return SHD_C_ulVersionConeCollision;
    case 111:
        return SHD_C_ulVersionSinusUV;
    case 157:
        return SHD_C_ulVersionEasyMorph;
    default:
        return 0;
    }
}

// The stored name: L characters, its zero, zeros up to the next multiple
// of 4 of the cursor. The type it names, or -1.
s32 ReadNodeName(const u8* pData, u32 ulSize, u32* pulCursor)
{
    u32 ulLength = 0;
    if (!ReadU32(pData, ulSize, pulCursor, &ulLength))
        return -1;
    // Rounds the end of the name and its zero up to a multiple of 4, measured from the start of
    // the stream. With the cursor at 4 and a length of 5, (4 + 5 + 4) & ~3 is 12, so the field
    // takes bytes 4 to 11. The sum is 64-bit so that a huge length fails the size test instead of
    // wrapping.
    const u64 ullNext = (u64(*pulCursor) + ulLength + 4) & ~u64(3);
    if (ullNext > ulSize)
        return -1;
    const u32 ulStart = *pulCursor;
    // The name must end inside its own field.
    const u32 ulField = static_cast<u32>(ullNext) - ulStart;
    // The zero may come before the stated length, in which case the lookup sees the shorter name.
    // The cursor still moves over the whole field.
    const u32 ulSearch = ulLength + 1 < ulField ? ulLength + 1 : ulField;
    const void* pZero = std::memchr(pData + ulStart, 0, ulSearch);
    if (!pZero)
        return -1;
    *pulCursor = static_cast<u32>(ullNext);
    return SHD_fn_lFindNodeType(reinterpret_cast<const char*>(pData + ulStart));
}

// The sources are stored as 1-based indices; until the whole stream is
// read the input records hold them in place of the pointers.
SHD_cl_Node* IndexAsSource(u32 ulIndex)
{
    return reinterpret_cast<SHD_cl_Node*>(static_cast<uintptr_t>(ulIndex));
}

// The reverse of IndexAsSource. It is valid only until SHD_fn_bReadSubGraph replaces the indices
// with real pointers.
u32 SourceAsIndex(const SHD_cl_Node* po)
{
    return static_cast<u32>(reinterpret_cast<uintptr_t>(po));
}

// Reads one node record into a new node; null when the record is damaged.
SHD_cl_Node* ReadNode(SHD_st_SubGraph* pstGraph, const u8* pData, u32 ulSize, u32* pulCursor, u32 ulVersion,
                      u32 ulNodeCount)
{
    const s32 lType = ReadNodeName(pData, ulSize, pulCursor);
    if (lType < 0)
        return nullptr;
    const u32 ulType = static_cast<u32>(lType);
    if (ulType == SHD_C_ulTypeProjectiveTex)
        pstGraph->m_ulFlags |= SHD_C_ulGraphMirror;
    if (IsDepthType(ulType))
        pstGraph->m_ulFlags |= SHD_C_ulGraphDepth;
    // No graph is passed, because SHD_fn_bReadSubGraph stores the node in a table it has already
    // sized.
    SHD_cl_Node* poNode = SHD_fn_pstCreateNode(ulType, nullptr);
    if (!poNode)
        return nullptr;
    u32 ulInputs = 0;
    // A record may hold fewer inputs than the node has, and the remaining ones stay as creation
    // left them. More inputs than the node has would write past its array, so that counts as
    // damage.
    bool bGood = ReadU32(pData, ulSize, pulCursor, &ulInputs) && ulInputs <= poNode->ulGetInputCount();
    const bool bHasOutput = (pstGraph->m_ulFlags & SHD_C_ulGraphInputsHaveOutput) != 0;
    for (u32 i = 0; bGood && i < ulInputs; ++i) {
        u32 ulSource = 0, ulOutput = 0, ulSelector = 0;
        // An input takes 12 bytes, or 8 when the graph's flags say that no output index is stored;
        // the output is then 0. A source of 0 means unconnected. The upper limit is the graph's
        // full node count, so a node may name one that comes later in the stream.
        bGood = ReadU32(pData, ulSize, pulCursor, &ulSource) &&
                (!bHasOutput || ReadU32(pData, ulSize, pulCursor, &ulOutput)) &&
                ReadU32(pData, ulSize, pulCursor, &ulSelector) && ulSource <= ulNodeCount &&
                ulOutput < SHD_C_ulMaxOutputs && ulSelector <= SHD_eSelector_W;
        if (bGood) {
            SHD_st_NodeInput& stInput = poNode->m_pstInputs[i];
            stInput.m_poSource = IndexAsSource(ulSource);
            stInput.m_ulSourceOutput = ulOutput;
            stInput.m_eSelector = static_cast<SHD_eSelector>(ulSelector);
        }
    }
    // The parameters follow the inputs with no length of their own. The node must move the cursor
    // exactly past them, or the next record is read from the wrong place.
    if (bGood)
        bGood = poNode->bReadParams(pData, ulSize, pulCursor, ulVersion & SHD_C_ulVersionMask);
    // The node is not in the graph's table yet, so SHD_fn_vFreeSubGraph would not find it and it
    // has to be destroyed here.
    if (!bGood) {
        SHD_fn_vDestroyNode(poNode);
        return nullptr;
    }
    return poNode;
}

// Whether the stored sources (1-based indices, before they are resolved)
// join the nodes without a loop: every walk of the generator follows the
// sources down and would never end on one.
bool IsAcyclic(SHD_cl_Node* const* ppoNodes, u32 ulCount)
{
    // 0 unseen, 1 on the path, 2 done; the path as (node, next input) pairs.
    u8* pucState = ENG_fn_pNewZeroed16<u8>(ulCount);
    // Only unseen nodes are pushed, so each is on the path at most once and two entries per node
    // are enough. Keeping the path on the heap also spares the call stack on a long chain.
    u32* pulPath = ENG_fn_pNewZeroed16<u32>(u64(ulCount) * 2);
    // A failed allocation gives the same answer as a loop, so the sub-graph is refused.
    bool bAcyclic = pucState && pulPath;
    for (u32 ulRoot = 0; bAcyclic && ulRoot < ulCount; ++ulRoot) {
        if (pucState[ulRoot])
            continue;
        u32 ulDepth = 0;
        pulPath[0] = ulRoot;
        pulPath[1] = 0;
        pucState[ulRoot] = 1;
        while (bAcyclic) {
            const SHD_cl_Node* poNode = ppoNodes[pulPath[2 * ulDepth]];
            // The counter is advanced before a source is pushed, so the walk resumes at the next
            // input when it returns to this node.
            u32& ulNext = pulPath[2 * ulDepth + 1];
            if (!poNode->m_pstInputs || ulNext >= poNode->m_ulInputCount) {
                // Done means that everything below this node has been followed. Later paths skip
                // it, so a source shared by several nodes is walked once.
                pucState[pulPath[2 * ulDepth]] = 2;
                if (ulDepth == 0)
                    break;
                --ulDepth;
                continue;
            }
            const u32 ulSource = SourceAsIndex(poNode->m_pstInputs[ulNext++].m_poSource);
            if (ulSource == 0 || pucState[ulSource - 1] == 2)
                continue;
            // The source is already on the current path, so the path has closed on itself. If node
            // 1 reads node 2 and node 2 reads node 1, the walk marks both and then meets node 1
            // again with state 1. A node that reads itself is caught the same way.
            if (pucState[ulSource - 1] == 1) {
                bAcyclic = false;
                break;
            }
            pucState[ulSource - 1] = 1;
            ++ulDepth;
            pulPath[2 * ulDepth] = ulSource - 1;
            pulPath[2 * ulDepth + 1] = 0;
        }
    }
    ENG_fn_vAlignedFree16(pucState);
    ENG_fn_vAlignedFree16(pulPath);
    return bAcyclic;
}

void FreeMaterial(SHD_st_GraphMaterial* pstMaterial)
{
    // The sub-graphs lie inside the material's own block, so their nodes must go before that block
    // is freed.
    for (SHD_st_SubGraph& stGraph : pstMaterial->m_astSubGraphs)
        SHD_fn_vFreeSubGraph(&stGraph);
    BIG_fn_bForgetObject(pstMaterial);
    ENG_fn_vAlignedFree16(pstMaterial);
}

}  // namespace

SHD_st_GraphMaterial* SHD_fn_pstInitGraphMaterial()
{
    auto* pst = ENG_fn_pNewZeroed16<SHD_st_GraphMaterial>();
    if (!pst)
        return nullptr;
    // The owner links are needed later: reading the first sub-graph and deriving the colours both
    // write to the material through them.
    for (u32 i = 0; i < SHD_C_ulSubGraphCount; ++i) {
        pst->m_astSubGraphs[i].m_pstOwner = pst;
        pst->m_afStartDistances[i] = kDefaultDistances[i];
    }
    // 0 is a real target, so the zeroed memory cannot stand for "none".
    pst->m_lRandomWaveTarget = -1;
    return pst;
}

bool SHD_fn_bReadSubGraph(SHD_st_SubGraph* pstGraph, const u8* pData, u32 ulSize, u32* pulCursor, u32 ulVersion,
                          bool bFirst)
{
    // On failure the nodes read so far stay in the graph, and the caller must release them with
    // SHD_fn_vFreeSubGraph, as SHD_fn_bLoadGraphMaterial does.
    u32 ulSubVersion = 0, ulFlags = 0, ulCount = 0, ulOutput = 0;
    if (!ReadU32(pData, ulSize, pulCursor, &ulSubVersion))
        return false;
    if (ulSubVersion > SHD_C_ulNewestSubGraphVersion) {
        LOA_fn_vReportNewerVersion("shader-graph sub-graph", ulSubVersion, SHD_C_ulNewestSubGraphVersion);
        return false;
    }
    if (ulSubVersion >= kSubGraphWithId && !ReadU32(pData, ulSize, pulCursor, &pstGraph->m_ulId))
        return false;
    if (!ReadU32(pData, ulSize, pulCursor, &ulFlags) || !ReadU32(pData, ulSize, pulCursor, &ulCount) ||
        !ReadU32(pData, ulSize, pulCursor, &ulOutput))
        return false;
    // Every node takes bytes: a count the stream cannot hold is damage.
    if (ulCount > (ulSize - *pulCursor) / kSmallestNode)
        return false;
    // No node: no output node either.
    if (ulCount == 0 ? ulOutput != 0 : ulOutput == 0 || ulOutput > ulCount)
        return false;
    // The stored flags must be in place before any node is read: ReadNode takes the input layout
    // from them and adds the mirror and depth bits to them.
    pstGraph->m_ulFlags = ulFlags;
    // The extra slot means an empty graph still asks for one pointer, so null here can only be a
    // failed allocation.
    pstGraph->m_ppoNodes = ENG_fn_pNewZeroed16<SHD_cl_Node*>(u64(ulCount) + 1);
    if (!pstGraph->m_ppoNodes)
        return false;
    pstGraph->m_ulNodeCount = 0;
    for (u32 n = 0; n < ulCount; ++n) {
        SHD_cl_Node* poNode = ReadNode(pstGraph, pData, ulSize, pulCursor, ulVersion, ulCount);
        if (!poNode)
            return false;
        // The count rises with each stored node, so a failure midway leaves exactly the nodes that
        // need destroying.
        pstGraph->m_ppoNodes[pstGraph->m_ulNodeCount++] = poNode;
    }
    // This must come before the sources are resolved, because IsAcyclic reads them as indices.
    if (ulCount != 0 && !IsAcyclic(pstGraph->m_ppoNodes, ulCount))
        return false;
    // Resolving waits until every node exists, so that a source later in the stream can be found.
    // A stored 3 becomes m_ppoNodes[2]. Until this loop has run, m_poSource is not a usable
    // pointer and must not be followed.
    for (u32 n = 0; n < ulCount; ++n) {
        SHD_cl_Node* poNode = pstGraph->m_ppoNodes[n];
        for (u32 i = 0; poNode->m_pstInputs && i < poNode->m_ulInputCount; ++i) {
            const u32 ulSource = SourceAsIndex(poNode->m_pstInputs[i].m_poSource);
            poNode->m_pstInputs[i].m_poSource = ulSource ? pstGraph->m_ppoNodes[ulSource - 1] : nullptr;
        }
    }
    if (ulCount == 0)
        return true;
    // The generator addresses the output node's 22 inputs by index.
    SHD_cl_Node* poMain = pstGraph->m_ppoNodes[ulOutput - 1];
    if (SHD_fn_ulNodeType(poMain) != SHD_C_ulTypeMainOutput)
        return false;
    pstGraph->m_poMainNode = poMain;
    // Only the first sub-graph decides the material's deformation. The stored bits are dropped and
    // set again from the node on the deformation input: type 157 gives the general bit plus
    // SHD_C_ulVersionEasyMorph.
    if (bFirst) {
        SHD_st_GraphMaterial* pstMaterial = pstGraph->m_pstOwner;
        const SHD_cl_Node* poDeformation = poMain->m_pstInputs[SHD_C_ulMainInputDeformation].m_poSource;
        pstMaterial->m_ulVersion &= ~(SHD_C_ulVersionDeformation | kDeformationBits);
        if (poDeformation)
            pstMaterial->m_ulVersion |= SHD_C_ulVersionDeformation | DeformationBit(SHD_fn_ulNodeType(poDeformation));
    }
    return true;
}

bool SHD_fn_bReadGraphMaterial(SHD_st_GraphMaterial* pstMaterial, const u8* pData, u32 ulSize, u32* pulCursor)
{
    u32 ulVersion = 0;
    if (!ReadU32(pData, ulSize, pulCursor, &ulVersion))
        return false;
    if ((ulVersion & SHD_C_ulVersionMask) > SHD_C_ulNewestGraphMaterialVersion) {
        LOA_fn_vReportNewerVersion("shader-graph material", ulVersion & SHD_C_ulVersionMask,
                                   SHD_C_ulNewestGraphMaterialVersion);
        return false;
    }
    pstMaterial->m_ulVersion = ulVersion;
    // The successful read above left the cursor within the stream, so this subtraction cannot
    // wrap.
    if ((ulVersion & SHD_C_ulVersionMask) >= 2) {
        if (ulSize - *pulCursor < kReservedBlock)
            return false;
        *pulCursor += kReservedBlock;
    }
    for (u32 i = 0; i < SHD_C_ulSubGraphCount; ++i) {
        SHD_st_SubGraph* pstGraph = &pstMaterial->m_astSubGraphs[i];
        pstGraph->m_pstOwner = pstMaterial;
        if (ulVersion != 0) {
            u32 ulBits = 0;
            if (!ReadU32(pData, ulSize, pulCursor, &ulBits))
                return false;
            // The four bytes are the bit pattern of a float, not an integer to convert: 0x41200000
            // becomes 10.0.
            std::memcpy(&pstMaterial->m_afStartDistances[i], &ulBits, sizeof ulBits);
        } else {
            pstMaterial->m_afStartDistances[i] = kDefaultDistances[i];
        }
        if (!SHD_fn_bReadSubGraph(pstGraph, pData, ulSize, pulCursor, ulVersion, i == 0))
            return false;
    }
    return true;
}

bool SHD_fn_bLoadGraphMaterial(SHD_st_GraphMaterial* pstMaterial, const u8* pData, u32 ulSize, BIG_Key ulKey)
{
    pstMaterial->m_ulKey = ulKey;
    u32 ulCursor = 0;
    if (!pData || !SHD_fn_bReadGraphMaterial(pstMaterial, pData, ulSize, &ulCursor)) {
        // Only the contents are released here. The material itself stays with the caller, as
        // SHD_fn_pstLoadGraphMaterial shows by releasing it afterwards.
        for (SHD_st_SubGraph& stGraph : pstMaterial->m_astSubGraphs)
            SHD_fn_vFreeSubGraph(&stGraph);
        return false;
    }
    // The stored bit is not kept. It is set again below only if some sub-graph has more than one
    // node, the same limit SHD_fn_lSelectGraphLodAt uses for a level it can draw.
    pstMaterial->m_ulVersion &= ~SHD_C_ulVersionManyNodes;
    for (SHD_st_SubGraph& stGraph : pstMaterial->m_astSubGraphs) {
        if (stGraph.m_ulNodeCount <= 1)
            continue;
        SHD_fn_vDeriveSubGraphColours(&stGraph);
        pstMaterial->m_ulVersion |= SHD_C_ulVersionManyNodes;
    }
    return true;
}

void SHD_fn_vDeriveSubGraphColours(SHD_st_SubGraph* pstGraph)
{
    pstGraph->m_ulFlags &= ~kColourFlags;
    for (u32 n = 0; n < pstGraph->m_ulNodeCount; ++n) {
        const SHD_cl_Node* poNode = pstGraph->m_ppoNodes[n];
        const u32 ulType = SHD_fn_ulNodeType(poNode);
        // The row of m_aafColours to fill, or -1 for a node without one. Types 84 to 86 use rows 0
        // to 2 and types 187 to 189 rows 3 to 5, with the flags shared between the two groups.
        // When a type occurs twice, the later node wins.
        s32 lColour = -1;
        switch (ulType) {
        case 84: pstGraph->m_ulFlags |= SHD_C_ulGraphEmissiveColour; lColour = 0; break;
        case 85: pstGraph->m_ulFlags |= SHD_C_ulGraphDiffuseColour; lColour = 1; break;
        case 86: pstGraph->m_ulFlags |= SHD_C_ulGraphSpecularColour; lColour = 2; break;
        case 187: pstGraph->m_ulFlags |= SHD_C_ulGraphEmissiveColour; lColour = 3; break;
        case 188: pstGraph->m_ulFlags |= SHD_C_ulGraphDiffuseColour; lColour = 4; break;
        case 189: pstGraph->m_ulFlags |= SHD_C_ulGraphSpecularColour; lColour = 5; break;
        case 127: pstGraph->m_ulFlags |= SHD_C_ulGraphAverageColour; break;
        case 174: {
            pstGraph->m_ulFlags |= SHD_C_ulGraphRandomWave;
            const SHD_cl_Node* poSource =
                poNode->m_pstInputs && poNode->m_ulInputCount ? poNode->m_pstInputs[0].m_poSource : nullptr;
            const u32 ulSourceType = poSource ? SHD_fn_ulNodeType(poSource) : 0;
            // The target follows the type of the node's first source, and its numbering differs
            // from that of the colour rows. It is kept once per material, so a later node of type
            // 174, even in another sub-graph, replaces it.
            pstGraph->m_pstOwner->m_lRandomWaveTarget =
                ulSourceType == 84 ? 2 : ulSourceType == 85 ? 0 : ulSourceType == 86 ? 1 : -1;
            break;
        }
        default: break;
        }
        if (lColour < 0)
            continue;
        f32 afValues[5] = {};
        for (u32 i = 0; i < 5; ++i)
            SHD_fn_bGetNodeParamFloat(poNode, i, &afValues[i]);
        f32* pf = pstGraph->m_aafColours[lColour];
        // Parameter 4 scales the first three values, while parameter 3 is copied unscaled.
        // Parameters 0.5, 1, 0, 0.8 and 2 give 1, 2, 0 and 0.8.
        for (u32 i = 0; i < 3; ++i)
            pf[i] = afValues[i] * afValues[4];
        pf[3] = afValues[3];
    }
}

void SHD_fn_vFreeSubGraph(SHD_st_SubGraph* pstGraph)
{
    // Nodes are destroyed from the table and not by following sources, since a source with several
    // users would otherwise be destroyed more than once.
    for (u32 n = 0; pstGraph->m_ppoNodes && n < pstGraph->m_ulNodeCount; ++n)
        SHD_fn_vDestroyNode(pstGraph->m_ppoNodes[n]);
    ENG_fn_vAlignedFree16(pstGraph->m_ppoNodes);
    pstGraph->m_ppoNodes = nullptr;
    pstGraph->m_poMainNode = nullptr;
    pstGraph->m_ulNodeCount = 0;
    pstGraph->m_ulFlags = 0;
}

bool SHD_fn_bHoldGraphMaterial(SHD_st_GraphMaterial* pstMaterial)
{
    static ENG_st_HolderKind s_stKind("SHD: graph material");
    return pstMaterial && ENG_fn_bTakeHolder(&pstMaterial->m_uwRefCount, &s_stKind);
}

s32 SHD_fn_vReleaseGraphMaterial(SHD_st_GraphMaterial* pstMaterial)
{
    if (!pstMaterial)
        return 0;
    // The guard keeps a count of 0 from wrapping. A material that nobody has held is therefore
    // freed by its first release, which the load callback uses after a failed load.
    if (pstMaterial->m_uwRefCount > 0)
        --pstMaterial->m_uwRefCount;
    const s32 lCount = pstMaterial->m_uwRefCount;
    if (lCount == 0)
        FreeMaterial(pstMaterial);
    return lCount;
}

void* SHD_fn_pstLoadGraphMaterial(s32 lIndex, void*, u32, u32)
{
    if (BIG_fn_ulOpenEntry(lIndex) == 0)
        return nullptr;
    const LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    SHD_st_GraphMaterial* pst = SHD_fn_pstInitGraphMaterial();
    if (!pst)
        return nullptr;
    if (!SHD_fn_bLoadGraphMaterial(pst, pBuffer->m_pData, pBuffer->m_ulLength, BIG_fn_ulIndexToKey(lIndex))) {
        LOA_fn_vReportDamagedEntry(lIndex, SHD_C_uwTypeGraphMaterial);
        SHD_fn_vReleaseGraphMaterial(pst);
        return nullptr;
    }
    // The material is handed over with a holder count of 0. Whoever keeps it takes a holder with
    // SHD_fn_bHoldGraphMaterial.
    return pst;
}

bool SHD_fn_bGraphNeedsDepth(const SHD_st_GraphMaterial* pstMaterial)
{
    if (!pstMaterial)
        return false;
    // All four levels are checked, not just the one in use, so the answer does not change with
    // distance.
    for (const SHD_st_SubGraph& stGraph : pstMaterial->m_astSubGraphs)
        if (stGraph.m_ulFlags & SHD_C_ulGraphDepth)
            return true;
    return false;
}

// ---- level of detail

s32 SHD_fn_lSelectGraphLodAt(const SHD_st_GraphMaterial* pstMaterial, f32 fDistance, f32* pfFactor)
{
    const f32* s = pstMaterial->m_afStartDistances;
    const f32 d = fDistance;
    s32 lLevel = 0;
    // Each later test overrides the earlier ones. With the default distances, 20 first gives
    // factor 2 here, then level 1 with (20 - 10) / (30 - 10) = 0.5. Below s[0] nothing is written
    // to *pfFactor, so the caller's value remains.
    if (d >= s[0])
        *pfFactor = s[1] > 0.0f ? (d - s[0]) / (s[1] - s[0]) : 0.0f;
    // A start distance of 0 marks a level as unused, and the level before it then gets factor 0
    // instead of a division by a meaningless range.
    if (d >= s[1] && s[1] > 0.0f) {
        lLevel = 1;
        *pfFactor = s[2] > 0.0f ? (d - s[1]) / (s[2] - s[1]) : 0.0f;
    }
    if (d >= s[2] && s[2] > 0.0f) {
        lLevel = 2;
        *pfFactor = s[3] > 0.0f ? (d - s[2]) / (s[3] - s[2]) : 0.0f;
    }
    if (d >= s[3] && s[3] > 0.0f) {
        lLevel = 3;
        *pfFactor = 0.0f;
    }
    // A level stored without a graph draws with the nearest one below.
    while (lLevel > 0 && pstMaterial->m_astSubGraphs[lLevel].m_ulNodeCount <= 1) {
        // Factor 1 stands for the far end of the lower level's range. If level 1 has no graph, a
        // distance of 20 gives level 0 with factor 1. Level 0 is returned even when it has no
        // graph itself.
        --lLevel;
        *pfFactor = 1.0f;
    }
    return lLevel;
}

// These two multiply the distance, not the start distances: a value of 2 makes a visual at 10
// count as being at 20, so it reaches the later levels sooner.
f32 SHD_g_fEnvShaderLodFactor = 1.0f;
f32 SHD_g_fCharacterShaderLodFactor = 1.0f;

s32 SHD_fn_lSelectGraphLod(const SHD_st_GraphMaterial* pstMaterial, const GAO_st_Visual* pstVisual, f32* pfFactor)
{
    // The visual stores a squared distance, while the start distances are plain ones.
    f32 fDistance = std::sqrt(pstVisual->m_fSizeDistanceSq);
    if (!(pstVisual->m_ulFlags & GAO_C_ulVisualFlag80)) {
        // A visual without geometry, or whose geometry has no skeleton, takes the environment
        // factor.
        const bool bSkinned = pstVisual->m_pGeometry && pstVisual->m_pGeometry->m_pstSkeleton;
        fDistance *= bSkinned ? SHD_g_fCharacterShaderLodFactor : SHD_g_fEnvShaderLodFactor;
    }
    return SHD_fn_lSelectGraphLodAt(pstMaterial, fDistance, pfFactor);
}
