// HLSL generation of graph passes: flags from the pass, interpolator
// packing, input expressions, the declarations written once, the skeleton
// by pixel-shader level and the lighting and output fragments, each pair of
// texts compiled through the D3DX stand-in.
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/shd_gen_internal.h"
#include "platform/d3dx9/d3dx9.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- helpers

struct ContextDeleter {
    void operator()(SHD_st_GenContext* pst) const
    {
        SHD_fn_vFreeTextPool();
        ENG_fn_vAlignedFree16(pst);
    }
};
using ContextPtr = std::unique_ptr<SHD_st_GenContext, ContextDeleter>;

// A zeroed context with its text pool, as a run starts.
ContextPtr NewContext(s32 lLevel = 13)
{
    ContextPtr pst(ENG_fn_pNewZeroed16<SHD_st_GenContext>());
    SHD_fn_vCreateTextPool();
    pst->m_lPixelShaderLevel = lLevel;
    return pst;
}

struct NodeDeleter {
    void operator()(SHD_cl_Node* po) const { SHD_fn_vDestroyNode(po); }
};
using NodePtr = std::unique_ptr<SHD_cl_Node, NodeDeleter>;

size_t Count(const std::string& s, const std::string& sWhat)
{
    size_t n = 0;
    for (size_t i = s.find(sWhat); i != std::string::npos; i = s.find(sWhat, i + 1))
        ++n;
    return n;
}

// Sets the driver's pixel-shader level for one test.
class LevelScope {
public:
    explicit LevelScope(s32 lLevel) : m_lSaved(GDRV_g_lPixelShaderLevel) { GDRV_g_lPixelShaderLevel = lLevel; }
    ~LevelScope() { GDRV_g_lPixelShaderLevel = m_lSaved; }

private:
    s32 m_lSaved;
};

struct Profiles {
    s32 m_lLevel;
    const char* m_szVertex;
    const char* m_szPixel;
};
constexpr Profiles kLevels[] = {{13, "vs_3_0", "ps_3_0"}, {12, "vs_2_a", "ps_2_b"}, {10, "vs_2_0", "ps_2_0"}};

// The compile errors of a text, empty when it compiles.
std::string CompileErrors(const std::string& sText, const char* szEntry, const char* szProfile)
{
    ID3DXBuffer* pCode = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    const HRESULT hr = D3DXCompileShader(sText.c_str(), static_cast<UINT>(sText.size()), nullptr, nullptr, szEntry,
                                         szProfile, 0, &pCode, &pErrors, nullptr);
    std::string sErrors;
    if (pErrors) {
        sErrors = static_cast<const char*>(pErrors->GetBufferPointer());
        pErrors->Release();
    }
    if (pCode)
        pCode->Release();
    if (hr != D3D_OK && sErrors.empty())
        sErrors = "failed without a message";
    return sErrors;
}

// A graph material's sub-graph with its main output node, and the pass's
// output node fed by whatever the test connects.
struct Pass {
    Pass()
    {
        m_pstGraph = ENG_fn_pNewZeroed16<SHD_st_SubGraph>();
        m_pstGraph->m_poMainNode = SHD_fn_pstCreateNode(SHD_C_ulTypeMainOutput, m_pstGraph);
        m_poOutput = Node(SHD_C_ulTypeOutput);
    }
    ~Pass()
    {
        for (SHD_cl_Node* po : m_apoLoose)
            SHD_fn_vDestroyNode(po);
        SHD_fn_vFreeSubGraph(m_pstGraph);
        ENG_fn_vAlignedFree16(m_pstGraph);
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    SHD_cl_Node* Node(u32 ulType)
    {
        SHD_cl_Node* po = SHD_fn_pstCreateNode(ulType, m_pstGraph);
        return po;
    }

    // Generates at a level; false when the generator refused.
    bool Generate(s32 lLevel)
    {
        LevelScope oLevel(lLevel);
        m_sVertex.assign(SHD_C_ulGraphTextSize, '\0');
        m_sPixel.assign(SHD_C_ulGraphTextSize, '\0');
        const bool b = SHD_fn_lGenerateGraphHLSL(m_pstGraph, &m_stPass, m_poOutput, m_aulElements.data(),
                                                 m_sVertex.data(), m_sPixel.data(), nullptr, nullptr, m_poZOffset,
                                                 m_aulPassFlags);
        m_sVertex.resize(std::strlen(m_sVertex.c_str()));
        m_sPixel.resize(std::strlen(m_sPixel.c_str()));
        return b;
    }

    // Generates and compiles both texts at every level; the first failure.
    std::string CompileAtEveryLevel()
    {
        for (const Profiles& stLevel : kLevels) {
            if (!Generate(stLevel.m_lLevel))
                return "generation failed at level " + std::to_string(stLevel.m_lLevel);
            std::string s = CompileErrors(m_sVertex, "VertexShader_Main", stLevel.m_szVertex);
            if (!s.empty())
                return "vertex, level " + std::to_string(stLevel.m_lLevel) + ": " + s + "\n" + m_sVertex;
            s = CompileErrors(m_sPixel, "PixelShader_Main", stLevel.m_szPixel);
            if (!s.empty())
                return "pixel, level " + std::to_string(stLevel.m_lLevel) + ": " + s + "\n" + m_sPixel;
        }
        return "";
    }

    SHD_st_SubGraph* m_pstGraph;
    SHD_cl_Node* m_poOutput;
    SHD_cl_Node* m_poZOffset = nullptr;
    REN_st_DrawContext m_stPass{};
    u32 m_aulPassFlags[2] = {};
    std::vector<u32> m_aulElements{2, 1, 2};
    std::vector<SHD_cl_Node*> m_apoLoose;
    std::string m_sVertex;
    std::string m_sPixel;
};

// ---- the output alone compiles

TEST(SHD_Generate, OutputAloneCompilesAtEveryLevel)
{
    Pass oPass;
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
}


// ---- flags from the pass

TEST(SHD_GenContext, FlagsFromThePass)
{
    struct Case {
        const char* m_szName;
        u32 m_ulW2, m_ulW3, m_ucF, m_ulL;
        u32 m_ulA, m_ulB;  // bits that must be set
    };
    const Case kCases[] = {
        {"W2 0x10 skinned", 0x10, 0, 0, 0, 0x200, 0},
        {"W2 0x200 compressed", 0x200, 0, 0, 0, 0x40000, 0},
        {"W2 0x18 double skinning", 0x18, 0, 0, 0, 0x200, 0x20},
        {"W2 0x4 no tangent", 0x4, 0, 0, 0, 0x2000000, 0},
        {"F 0x8 terrain", 0, 0, 0x8, 0, 0x10000000, 0},
        {"F 0x20 velocity", 0, 0, 0x20, 0, 0, 0x10},
        {"L 0x200000 fog", 0, 0, 0, 0x200000, 0x400, 0},
        {"L 0x8000 AO texture", 0, 0, 0, 0x8000, 0x800000, 0},
        {"W3 0x100000 one tap", 0, 0x100000, 0, 0, 0, 0x2000000},
        {"W3 0x200000 four taps", 0, 0x200000, 0, 0, 0, 0x4000000},
        {"W3 both nine taps", 0, 0x300000, 0, 0, 0, 0x6000000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.m_szName);
        ContextPtr pst = NewContext();
        REN_st_DrawContext stPass{};
        stPass.m_aulSeed[2] = c.m_ulW2;
        stPass.m_aulSeed[3] = c.m_ulW3;
        stPass.m_ucPassFlags = static_cast<u8>(c.m_ucF);
        SHD_fn_vSetFlagsFromPass(pst.get(), &stPass, c.m_ulL);
        EXPECT_EQ(pst->m_ulGenFlagsA & c.m_ulA, c.m_ulA);
        EXPECT_EQ(pst->m_ulGenFlagsB & c.m_ulB, c.m_ulB);
        // Only the named bits (and the shadow filter's other bit) follow from one source.
        EXPECT_EQ(pst->m_ulGenFlagsA & ~c.m_ulA, 0u);
        EXPECT_EQ(pst->m_ulGenFlagsB & ~c.m_ulB, 0u);
    }
    // The second UV channel counts only with the first; no pass sets nothing.
    ContextPtr pst = NewContext();
    REN_st_DrawContext stPass{};
    stPass.m_aulSeed[2] = 0x4000;
    SHD_fn_vSetFlagsFromPass(pst.get(), &stPass, 0);
    EXPECT_EQ(pst->m_ulGenFlagsA, 0u);
    SHD_fn_vSetFlagsFromPass(pst.get(), nullptr, 0xFFFFFFFF);
    EXPECT_EQ(pst->m_ulGenFlagsA, 0u);
    EXPECT_EQ(pst->m_ulGenFlagsB, 0u);
}

// ---- interpolators

TEST(SHD_GenContext, InterpolatorsPackFromXUpward)
{
    ContextPtr pst = NewContext();
    SHD_st_InterpSlots a{}, b{}, c{}, d{};
    SHD_fn_vTakeInterpolators(pst.get(), &a, 3);
    SHD_fn_vTakeInterpolators(pst.get(), &b, 3);
    SHD_fn_vTakeInterpolators(pst.get(), &c, 2);
    SHD_fn_vTakeInterpolators(pst.get(), &d, 1);
    EXPECT_STREQ(SHD_fn_pszReadInterpolators(&a), "float3(MainInterpolator00.x,MainInterpolator00.y,MainInterpolator00.z)");
    EXPECT_STREQ(SHD_fn_pszReadInterpolators(&b), "float3(MainInterpolator01.x,MainInterpolator01.y,MainInterpolator01.z)");
    EXPECT_STREQ(SHD_fn_pszReadInterpolators(&c), "float2(MainInterpolator02.x,MainInterpolator02.y)");
    EXPECT_STREQ(SHD_fn_pszReadInterpolators(&d), "float(MainInterpolator00.w)");
    EXPECT_STREQ(SHD_fn_pszInterpolatorComponent(&b, 2), "MainInterpolator01.z");
    EXPECT_EQ(pst->m_ucInterpolatorOverflow, 0);
    // A record that has its components keeps them.
    SHD_fn_vTakeInterpolators(pst.get(), &a, 4);
    EXPECT_EQ(a.m_ucCount, 3);

    char* szVB = SHD_fn_pszStream(pst.get(), SHD_eStream_VertexBody);
    SHD_fn_vWriteInterpolators(&c, szVB, "vValue");
    EXPECT_STREQ(szVB, "\tOutput.MainInterpolator02.x = (vValue).x;\n\tOutput.MainInterpolator02.y = (vValue).y;\n");

    SHD_fn_vDeclareInterpolators(pst.get());
    const std::string sVO = SHD_fn_pszStream(pst.get(), SHD_eStream_VertexOut);
    const std::string sPI = SHD_fn_pszStream(pst.get(), SHD_eStream_PixelIn);
    EXPECT_NE(sVO.find("\tfloat4 MainInterpolator00 : TEXCOORD0;\n"), std::string::npos);
    EXPECT_NE(sVO.find("\tfloat3 MainInterpolator01 : TEXCOORD1;\n"), std::string::npos);
    EXPECT_NE(sVO.find("\tfloat2 MainInterpolator02 : TEXCOORD2;\n"), std::string::npos);
    EXPECT_NE(sPI.find("\tin float3 MainInterpolator01 : TEXCOORD1,\n"), std::string::npos);
    EXPECT_EQ(sVO.find("TEXCOORD3"), std::string::npos);
}

TEST(SHD_GenContext, InterpolatorsOverflowIntoTheFirstComponent)
{
    ContextPtr pst = NewContext();
    SHD_st_InterpSlots stFill{};
    for (u32 i = 0; i < 7; ++i) {
        stFill = {};
        SHD_fn_vTakeInterpolators(pst.get(), &stFill, 4);
    }
    stFill = {};
    SHD_fn_vTakeInterpolators(pst.get(), &stFill, 3);  // 31 used
    EXPECT_EQ(pst->m_ucInterpolatorOverflow, 0);
    SHD_st_InterpSlots stTwo{};
    SHD_fn_vTakeInterpolators(pst.get(), &stTwo, 2);
    EXPECT_STREQ(SHD_fn_pszReadInterpolators(&stTwo), "float2(MainInterpolator07.w,MainInterpolator00.x)");
    EXPECT_EQ(pst->m_ucInterpolatorOverflow, 1);
}

// ---- input expressions

TEST(SHD_GenContext, InputExpressionsByWidth)
{
    ContextPtr pst = NewContext();
    NodePtr poSource(SHD_fn_pstCreateNode(2, nullptr));  // eSID_ConstantColor
    std::strcpy(poSource->m_aszOutputNames[0], "v");
    struct Case {
        SHD_eValueType m_eType;
        SHD_eSelector m_eSelector;
        u32 m_ulWidth;
        const char* m_szExpected;
    };
    const Case kCases[] = {
        {SHD_eValueType_Float4, SHD_eSelector_XYZW, 3, "float3(v.x, v.y, v.z)"},
        {SHD_eValueType_Float4, SHD_eSelector_XYZW, 4, "v"},
        {SHD_eValueType_Float3, SHD_eSelector_XYZ, 4, "float4(v.x,v.y,v.z,1.0f)"},
        {SHD_eValueType_Float3, SHD_eSelector_XYZ, 3, "v"},
        {SHD_eValueType_Float1, SHD_eSelector_X, 4, "float4(v, v, v, v)"},
        {SHD_eValueType_Float4, SHD_eSelector_W, 1, "v.w"},
        {SHD_eValueType_Float4, SHD_eSelector_ZW, 2, "float2(v.z, v.w)"},
        {SHD_eValueType_Float2, SHD_eSelector_XY, 2, "(v).xy"},
        {SHD_eValueType_Float2, SHD_eSelector_Y, 3, "float3(v.y, 1.0f, 1.0f)"},
        {SHD_eValueType_Float1, SHD_eSelector_X, 1, "v"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.m_szExpected);
        poSource->vSetOutputType(c.m_eType, 0);
        SHD_st_NodeInput stInput{poSource.get(), 0, c.m_eSelector, SHD_eValueType_Float4, SHD_eAttribute_Pixel};
        const char* sz = c.m_ulWidth == 1   ? SHD_fn_pszInputFloat(&stInput, 0)
                         : c.m_ulWidth == 2 ? SHD_fn_pszInputFloat2(&stInput, 0, 0)
                         : c.m_ulWidth == 3 ? SHD_fn_pszInputFloat3(&stInput, 0, 0, 0)
                                            : SHD_fn_pszInputFloat4(&stInput, 0, 0, 0, 0);
        EXPECT_STREQ(sz, c.m_szExpected);
    }
    // Unconnected inputs give their defaults.
    SHD_st_NodeInput stOpen{};
    EXPECT_STREQ(SHD_fn_pszInputFloat(&stOpen, 9), "9.000000");
    EXPECT_STREQ(SHD_fn_pszInputFloat3(&stOpen, 1, 0, 0.5f), "float3(1.000000,0.000000,0.500000)");
    EXPECT_STREQ(SHD_fn_pszInputFloat4(nullptr, 0, 0, 0, 1), "float4(0.000000,0.000000,0.000000,1.000000)");
}

TEST(SHD_GenContext, TangentFrameProvidedTwiceWritesOnce)
{
    for (const s32 lLevel : {13, 10}) {
        ContextPtr pst = NewContext(lLevel);
        NodePtr poCaller(SHD_fn_pstCreateNode(16, nullptr));
        SHD_fn_vProvideTangentFrame(pst.get(), poCaller.get());
        SHD_fn_vProvideTangentFrame(pst.get(), poCaller.get());
        SHD_fn_vProvideNormal(pst.get(), poCaller.get());
        const std::string sPB = SHD_fn_pszStream(pst.get(), SHD_eStream_PixelBody);
        const std::string sVO = SHD_fn_pszStream(pst.get(), SHD_eStream_VertexOut);
        EXPECT_EQ(Count(sPB, "float4\tvTangent0 = "), 1u);
        EXPECT_EQ(Count(sPB, "float3 v3Normal = "), 1u);
        EXPECT_EQ(Count(sVO, "\tfloat3 v3Normal : COLOR0;\n"), 1u);
        EXPECT_EQ(Count(sPB, lLevel == 13 ? "normalize(v3Normal_packed)" : "2.0f * v3Normal_packed"), 1u);
        EXPECT_NE(sPB.find("vTangentSpaceToView0"), std::string::npos);
    }
    // Terrain has no tangent frame.
    ContextPtr pst = NewContext();
    pst->m_ulGenFlagsA = SHD_C_ulA_Terrain;
    SHD_fn_vProvideTangentFrame(pst.get(), nullptr);
    EXPECT_STREQ(SHD_fn_pszStream(pst.get(), SHD_eStream_PixelBody), "");
}

}  // namespace
