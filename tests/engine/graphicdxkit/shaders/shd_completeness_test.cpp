// Every node type the editor offers, in a graph material made by the tools:
// it has a class of its own, its material loads and its pass generates.
#include "tests/engine/graphicdxkit/shaders/shd_gen_fixture.h"
#include "tools/lib/graph_material_writer.h"

#include <typeinfo>

namespace {

using namespace shd_test;
using namespace KovaTools;

constexpr u32 kTypeVertexRGBAToPixel = 190;

struct MaterialDeleter {
    void operator()(SHD_st_GraphMaterial* p) const { SHD_fn_vReleaseGraphMaterial(p); }
};
using MaterialPtr = std::unique_ptr<SHD_st_GraphMaterial, MaterialDeleter>;

// The parameter record of a new node of the type as a version-2 material
// stores it: the fur direction's first three floats, and the material
// colours without their texts (both came with later versions).
Bytes ParamsOf(SHD_cl_Node* po)
{
    Bytes b(4096);
    u32 ulCursor = 0;
    EXPECT_TRUE(po->bWriteParams(b.data(), static_cast<u32>(b.size()), &ulCursor));
    b.resize(ulCursor);
    const SHD_st_ParamSet* pstSet = SHD_fn_pstParamSet(SHD_fn_ulNodeType(po));
    if (pstSet && pstSet->m_eRecord == SHD_eRecord_FurDirection)
        b.resize(3 * 4);
    if (pstSet && pstSet->m_eRecord == SHD_eRecord_MaterialColour)
        b.resize(5 * 4);
    return b;
}

// Level 0 holds the definition node and one node of the type: a deformation
// at the deformation input, a light curve at the diffuse curve input.
MaterialPtr MaterialAround(u32 ulType, SHD_cl_Node* poSample)
{
    GraphMaterialResource m = MakeEmptyGraphMaterial(2);
    GraphSubGraph& g = m.graphs[0];
    g.nodes.push_back({SHD_C_astNodeDescriptors[ulType].m_szSid, {}, ParamsOf(poSample), -1});
    const SHD_eAttribute eAttribute = poSample->eGetOutputAttribute(0);
    if (eAttribute == SHD_eAttribute_Deformation || eAttribute == SHD_eAttribute_LightCurve) {
        const u32 ulInput = eAttribute == SHD_eAttribute_Deformation ? SHD_C_ulMainInputDeformation : 8;
        g.nodes[0].inputs.resize(ulInput + 1);
        g.nodes[0].inputs[ulInput] = {2, 0, SHD_eSelector_X};
    }
    const Bytes b = MakeGraphMaterialPayload(m);
    MaterialPtr p(SHD_fn_pstInitGraphMaterial());
    if (!SHD_fn_bLoadGraphMaterial(p.get(), b.data(), static_cast<u32>(b.size()), 0x5150))
        return nullptr;
    return p;
}

// Joins a value to a float4 input with the widest selection that fits.
bool ConnectWhole(SHD_cl_Node* po, u32 ulInput, SHD_cl_Node* poSource)
{
    for (const SHD_eSelector e : {SHD_eSelector_XYZW, SHD_eSelector_XYZ, SHD_eSelector_X})
        if (po->bConnect(ulInput, poSource, e, 0))
            return true;
    return false;
}

TEST(SHD_Completeness, EveryEditorTypeHasAClassLoadsAndGenerates)
{
    std::string sStubs, sFailed;
    u32 ulEditorTypes = 0;
    for (u32 ulType = 0; ulType < SHD_C_ulNodeTypeCount; ++ulType) {
        if (SHD_C_astNodeDescriptors[ulType].m_ulInternal)
            continue;
        ++ulEditorTypes;
        const char* szSid = SHD_C_astNodeDescriptors[ulType].m_szSid;
        NodePtr poSample(SHD_fn_pstCreateNode(ulType, nullptr));
        ASSERT_NE(poSample, nullptr);
        if (typeid(*poSample) == typeid(SHD_cl_TableNode))
            sStubs += std::string(" ") + szSid;
        MaterialPtr pMaterial = MaterialAround(ulType, poSample.get());
        if (!pMaterial) {
            sFailed += std::string(" ") + szSid + " (load)";
            continue;
        }
        SHD_st_SubGraph* pstGraph = &pMaterial->m_astSubGraphs[0];
        ASSERT_EQ(pstGraph->m_ulNodeCount, 2u) << szSid;
        SHD_cl_Node* poNode = pstGraph->m_ppoNodes[1];
        NodePtr poOutput(SHD_fn_pstCreateNode(SHD_C_ulTypeOutput, nullptr));
        NodePtr poBridge;
        const SHD_eAttribute eAttribute = poNode->eGetOutputAttribute(0);
        SHD_cl_Node* poCurve = eAttribute == SHD_eAttribute_LightCurve ? poNode : nullptr;
        if (eAttribute == SHD_eAttribute_VertexUV || eAttribute == SHD_eAttribute_VertexColour) {
            poBridge.reset(SHD_fn_pstCreateNode(kTypeVertexRGBAToPixel, nullptr));
            ConnectWhole(poBridge.get(), 0, poNode);
            ConnectWhole(poOutput.get(), 1, poBridge.get());
        } else if (eAttribute != SHD_eAttribute_Deformation && !poCurve) {
            ConnectWhole(poOutput.get(), 1, poNode);
        }
        const REN_st_DrawContext stPass{};
        const u32 aulPassFlags[2] = {2, 0};  // two cube maps
        const u32 aulElements[] = {2, 1, 2};
        std::string sVertex(SHD_C_ulGraphTextSize, '\0'), sPixel(SHD_C_ulGraphTextSize, '\0');
        LevelScope oLevel(13);
        if (!SHD_fn_lGenerateGraphHLSL(pstGraph, &stPass, poOutput.get(), aulElements, sVertex.data(), sPixel.data(),
                                       poCurve, nullptr, nullptr, aulPassFlags))
            sFailed += std::string(" ") + szSid;
    }
    EXPECT_EQ(ulEditorTypes, 158u);
    EXPECT_EQ(sStubs, "");
    EXPECT_EQ(sFailed, "");
}

}  // namespace
