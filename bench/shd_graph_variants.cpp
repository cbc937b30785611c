// Generating all nine pass kinds of a sub-graph in one run against one
// compile of the pass drawn (its vertex and pixel shader), for the default
// built-in graph and a stored-size graph of about 60 nodes. The ratio says
// how much a cache miss costs in generation beside its compile.
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "platform/d3dx9/d3dx9.h"
#include "trov/core/trov_memory.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <tuple>

namespace {

struct MaterialDeleter {
    void operator()(SHD_st_GraphMaterial* p) const { SHD_fn_vReleaseGraphMaterial(p); }
};
using MaterialPtr = std::unique_ptr<SHD_st_GraphMaterial, MaterialDeleter>;

struct AreaDeleter {
    void operator()(SHD_st_TextArea* p) const { ENG_fn_vAlignedFree16(p); }
};

constexpr u32 kElements[] = {4, 1, 2, 16, 16};

MaterialPtr DefaultGraph()
{
    MaterialPtr p(SHD_fn_pstInitGraphMaterial());
    p->m_uwRefCount = 1;
    SHD_fn_lBuildDefaultGraph(p.get());
    return p;
}

// A surface of stored size: four textures on two channels, blended and
// tinted through chains of colour operators into diffuse, specular,
// emissive and alpha, with both normals.
MaterialPtr LargeGraph()
{
    MaterialPtr p(SHD_fn_pstInitGraphMaterial());
    p->m_uwRefCount = 1;
    SHD_st_SubGraph* pstGraph = &p->m_astSubGraphs[0];
    auto Node = [pstGraph](u32 ulType) { return SHD_fn_pstCreateNode(ulType, pstGraph); };
    SHD_cl_Node* poMain = Node(SHD_C_ulTypeMainOutput);
    pstGraph->m_poMainNode = poMain;
    SHD_cl_Node* apoUV[2] = {Node(8), Node(8)};
    SHD_fn_bSetNodeParamUInt(apoUV[1], 0, 1);
    SHD_cl_Node* apoTextures[4];
    for (u32 i = 0; i < 4; ++i) {
        apoTextures[i] = Node(38);
        SHD_fn_bSetNodeParamUInt(apoTextures[i], 0, i);
        apoTextures[i]->bConnect(0, apoUV[i & 1], SHD_eSelector_XY, 0);
    }
    // Four chains of alternating products and sums over constants.
    SHD_cl_Node* apoChains[4];
    for (u32 c = 0; c < 4; ++c) {
        SHD_cl_Node* poValue = apoTextures[c];
        for (u32 i = 0; i < 6; ++i) {
            SHD_cl_Node* poConstant = Node(2);
            SHD_fn_bSetNodeParamFloat(poConstant, 0, 0.1f * static_cast<f32>(i + c));
            SHD_cl_Node* poOp = Node(i & 1 ? 34 : 32);
            poOp->bConnect(0, poValue, SHD_eSelector_XYZW, 0);
            poOp->bConnect(1, poConstant, SHD_eSelector_XYZW, 0);
            poValue = poOp;
        }
        apoChains[c] = poValue;
    }
    SHD_cl_Node* poBlend = Node(42);
    poBlend->bConnect(0, apoChains[0], SHD_eSelector_XYZW, 0);
    poBlend->bConnect(1, apoChains[1], SHD_eSelector_XYZW, 0);
    poBlend->bConnect(2, apoTextures[2], SHD_eSelector_W, 0);
    poMain->bConnect(2, poBlend, SHD_eSelector_XYZ, 0);
    poMain->bConnect(6, apoChains[2], SHD_eSelector_XYZ, 0);
    poMain->bConnect(5, apoChains[3], SHD_eSelector_XYZ, 0);
    poMain->bConnect(11, apoTextures[3], SHD_eSelector_W, 0);
    poMain->bConnect(0, Node(14), SHD_eSelector_XYZ, 0);
    poMain->bConnect(1, Node(14), SHD_eSelector_XYZ, 0);
    SHD_cl_Node* poAmbient = Node(4);
    poMain->bConnect(4, poAmbient, SHD_eSelector_XYZW, 0);
    return p;
}

SHD_st_GraphMaterial* Graph(s64 lWhich)
{
    static MaterialPtr s_pDefault = DefaultGraph();
    static MaterialPtr s_pLarge = LargeGraph();
    return lWhich == 0 ? s_pDefault.get() : s_pLarge.get();
}

// The graph of the run, a text area and a lit, fogged pass at level 13.
struct Run {
    explicit Run(s64 lWhich) : m_pst(Graph(lWhich))
    {
        GDRV_g_lPixelShaderLevel = 13;
        m_stPass.m_ucLightCount = 2;
    }
    bool Generate()
    {
        return SHD_fn_bGenerateGraphVariants(&m_pst->m_astSubGraphs[0], m_pArea.get(), kElements, &m_stPass,
                                             m_aulFlags);
    }
    SHD_st_GraphMaterial* m_pst;
    std::unique_ptr<SHD_st_TextArea, AreaDeleter> m_pArea{
        static_cast<SHD_st_TextArea*>(ENG_fn_pAlignedAlloc16(sizeof(SHD_st_TextArea)))};
    REN_st_DrawContext m_stPass{};
    u32 m_aulFlags[2] = {(2u << 8) | (1u << 16) | 0x200000, 0};
};

void GenerateAllKinds(benchmark::State& oState)
{
    Run oRun(oState.range(0));
    oState.counters["nodes"] = static_cast<double>(oRun.m_pst->m_astSubGraphs[0].m_ulNodeCount);
    for (auto _ : oState)
        benchmark::DoNotOptimize(oRun.Generate());
}

void CompileOnePass(benchmark::State& oState)
{
    Run oRun(oState.range(0));
    if (!oRun.Generate()) {
        oState.SkipWithError("the pass did not generate");
        return;
    }
    const char* szVertex = oRun.m_pArea->m_aaszVertex[0];
    const char* szPixel = oRun.m_pArea->m_aaszPixel[0];
    for (auto _ : oState) {
        for (const auto& [szText, szEntry, szProfile] :
             {std::tuple{szVertex, "VertexShader_Main", "vs_3_0"}, std::tuple{szPixel, "PixelShader_Main", "ps_3_0"}}) {
            ID3DXBuffer* pCode = nullptr;
            ID3DXBuffer* pErrors = nullptr;
            D3DXCompileShader(szText, static_cast<UINT>(std::strlen(szText)), nullptr, nullptr, szEntry, szProfile, 0,
                              &pCode, &pErrors, nullptr);
            if (pCode)
                pCode->Release();
            if (pErrors)
                pErrors->Release();
        }
    }
}

}  // namespace

// 0: the default built-in graph; 1: the stored-size graph.
BENCHMARK(GenerateAllKinds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CompileOnePass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
