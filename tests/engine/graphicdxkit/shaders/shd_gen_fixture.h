#pragma once
// What the graph-generation tests share: a generation context with its text
// pool, a pass (a sub-graph with its main output and the pass's output node)
// generated at a pixel-shader level, and the compile of a text through the
// D3DX stand-in.
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/shd_gen_internal.h"
#include "platform/d3dx9/d3dx9.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace shd_test {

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
inline ContextPtr NewContext(s32 lLevel = 13)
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

inline size_t Count(const std::string& s, const std::string& sWhat)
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
inline std::string CompileErrors(const std::string& sText, const char* szEntry, const char* szProfile)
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

    // Generates and compiles both texts at one level; the failure, empty
    // when both compile.
    std::string CompileAt(const Profiles& stLevel)
    {
        if (!Generate(stLevel.m_lLevel))
            return "generation failed at level " + std::to_string(stLevel.m_lLevel);
        std::string s = CompileErrors(m_sVertex, "VertexShader_Main", stLevel.m_szVertex);
        if (!s.empty())
            return "vertex, level " + std::to_string(stLevel.m_lLevel) + ": " + s + "\n" + m_sVertex;
        s = CompileErrors(m_sPixel, "PixelShader_Main", stLevel.m_szPixel);
        if (!s.empty())
            return "pixel, level " + std::to_string(stLevel.m_lLevel) + ": " + s + "\n" + m_sPixel;
        return "";
    }

    // The first failure over every level.
    std::string CompileAtEveryLevel()
    {
        for (const Profiles& stLevel : kLevels)
            if (std::string s = CompileAt(stLevel); !s.empty())
                return s;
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

inline void Connect(SHD_cl_Node* poNode, u32 ulInput, SHD_cl_Node* poSource, SHD_eSelector eSelector = SHD_eSelector_XYZW,
             u32 ulOutput = 0)
{
    ASSERT_TRUE(poNode->bConnect(ulInput, poSource, eSelector, ulOutput));
}

// Light counts of the pass-flags word.
constexpr u32 Lights(u32 ulPoint, u32 ulSpot)
{
    return (ulPoint << 8) | (ulSpot << 16);
}

// ---- a node of the tests' own: it multiplies its inputs and, when asked,
// passes a value of its own from the vertex stage

class Probe : public SHD_cl_TableNode {
public:
    Probe() : SHD_cl_TableNode(2) {}  // eSID_ConstantColor: an F4 output
    bool bEmit(SHD_st_GenContext* pst) override
    {
        SHD_cl_PoolMark oMark;
        SHD_fn_vWriteSectionHeader(pst, this);
        m_ulSeenSecondRun = pst->m_ulSecondRun;
        m_ulSeenFree = pst->m_ulFreeComponents;
        char* szPB = SHD_fn_pszStream(pst, SHD_eStream_PixelBody);
        SHD_fn_vPrintf(szPB, "\tfloat4 %s = float4(1,1,1,1);\n", m_aszOutputNames[0]);
        for (u32 i = 0; i < m_ulInputCount; ++i)
            SHD_fn_vPrintf(szPB, "\t%s *= %s;\n", m_aszOutputNames[0],
                           SHD_fn_pszInputFloat4(&m_pstInputs[i], 1, 1, 1, 1));
        if (m_bPassValue) {
            SHD_fn_vTakeInterpolators(pst, &m_stSlots, 4);
            char* szVB = SHD_fn_pszStream(pst, SHD_eStream_VertexBody);
            SHD_fn_vPrintf(szVB, "\tfloat4 %s_v = vProjPosition;\n", m_aszOutputNames[0]);
            char szName[128];
            std::snprintf(szName, sizeof szName, "%s_v", m_aszOutputNames[0]);
            SHD_fn_vWriteInterpolators(&m_stSlots, szVB, szName);
            SHD_fn_vPrintf(szPB, "\t%s *= %s;\n", m_aszOutputNames[0], SHD_fn_pszReadInterpolators(&m_stSlots));
        }
        return true;
    }
    void vResetPass() override
    {
        m_stSlots = {};
        SHD_cl_TableNode::vResetPass();
    }
    u32 ulGetSize() const override { return sizeof *this; }

    bool m_bPassValue = false;
    SHD_st_InterpSlots m_stSlots{};
    u32 m_ulSeenSecondRun = 99;
    u32 m_ulSeenFree = 99;
};

// A probe with some F4 inputs, owned by the pass's graph.
inline Probe* AddProbe(Pass& oPass, u32 ulInputs, bool bPassValue = false)
{
    void* p = ENG_fn_pAlignedAlloc16(sizeof(Probe));
    auto* po = new (p) Probe();
    po->vInit(oPass.m_pstGraph);
    po->vSetInputCount(ulInputs);
    for (u32 i = 0; i < ulInputs; ++i)
        po->vSetInputType(i, SHD_eValueType_Float4);
    po->m_bPassValue = bPassValue;
    return po;
}

}  // namespace shd_test
