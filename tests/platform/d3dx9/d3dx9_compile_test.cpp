// The HLSL compiler: the DX9 constructs the shader generators write, defines,
// the include handler, the error text, and device shaders from its code.
#include "platform/d3d9/d3d9_fixture.h"
#include "kova_test_paths.h"
#include "platform/d3dx9/d3dx9.h"
#include "d3dx9_shader_output.h"
#include "tests/common/allocation_hook.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using Compiled = ShaderOutput;

// The defaults cover the plain case, so a test names only what it varies. The compiler receives
// sText.data() itself, not a copy, and the include test relies on that when it compares the parent
// pointer of a top-level include with its own string. No constant table is requested.
Compiled CompileText(const std::string& sText, const char* pszProfile, const D3DXMACRO* pDefines = nullptr,
                     ID3DXInclude* pInclude = nullptr, const char* pszEntry = "main", DWORD ulFlags = 0)
{
    ID3DXBuffer* pCode = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    const HRESULT hResult = D3DXCompileShader(sText.data(), static_cast<UINT>(sText.size()), pDefines, pInclude,
                                              pszEntry, pszProfile, ulFlags, &pCode, &pErrors, nullptr);
    return TakeShaderOutput(hResult, pCode, pErrors);
}

// One shader per DX9 construct the generators write, with the profiles it is
// legal in.
struct Construct {
    // Shown in the failure trace together with the profile.
    const char* m_pszName;
    const char* m_pszText;
    // The text is compiled once for each of these, and the first letter of the profile decides
    // which kind of device shader is made.
    std::vector<const char*> m_apszProfiles;
};

// Other tests pick entries by position: 0 as a vs_3_0 shader, 1 as a vs_2_0 shader and 4 as a
// ps_3_0 shader. Add new constructs at the end, or adjust those indices. Every text names its
// entry function main, the default of CompileText.
const Construct kConstructs[] = {
    {"vertex semantics, float registers, static const globals",
     R"(float4x4 g_mWorldViewProj : register(c0);
float4 g_avColours[2] : register(c4);
static const float kScale = 2.0f;
static const float4 kOffsets[2] = { float4(1, 0, 0, 0), float4(0, 1, 0, 0) };
struct VS_OUTPUT {
    float4 vPosition : POSITION;
    float4 vColour : COLOR0;
    float4 vUV0 : TEXCOORD0;
    float2 vUV3 : TEXCOORD3;
};
VS_OUTPUT main(float4 vPosition : POSITION, float4 vColour : COLOR0, float4 vUV0 : TEXCOORD0, float2 vUV3 : TEXCOORD3)
{
    VS_OUTPUT Output;
    Output.vPosition = mul(vPosition, g_mWorldViewProj) * kScale + kOffsets[1];
    Output.vColour = vColour * g_avColours[1];
    Output.vUV0 = vUV0;
    Output.vUV3 = vUV3;
    return Output;
})",
     {"vs_2_0", "vs_3_0"}},
    {"int4 and bool uniforms on i and b registers, [loop]",
     R"(int4 g_iCount : register(i1);
bool g_bFollow : register(b1);
float4 g_avStep[4] : register(c10);
float4 main(float4 vPosition : POSITION) : POSITION
{
    float4 vResult = vPosition;
    [loop] for (int i = 0; i < g_iCount.x; i++)
        vResult += g_avStep[i];
    if (g_bFollow)
        vResult.z = 0;
    return vResult;
})",
     {"vs_2_0", "vs_3_0"}},
    {"D3DCOLORtoUBYTE4 for bone indices",
     R"(float4 gam_BlendMatrices[120] : register(c119);
float4 main(float4 vPosition : POSITION, float4 vIndices : BLENDINDICES0) : POSITION
{
    int4 ai_Indices = D3DCOLORtoUBYTE4(vIndices) * 3;
    return float4(dot(vPosition, gam_BlendMatrices[ai_Indices.x]), vPosition.yzw);
})",
     {"vs_2_0", "vs_3_0"}},
    {"tex2Dlod in a vertex shader",
     R"(sampler2D s0 : register(s0);
float4 main(float4 vPosition : POSITION, float4 vUV : TEXCOORD0) : POSITION
{
    return vPosition + tex2Dlod(s0, float4(vUV.xy, 0, 0));
})",
     {"vs_3_0"}},
    {"COLOR0 output, sampler2D, tex2D, half",
     R"(#define HALF4 half4
sampler2D s0 : register(s0);
half4 g_vTint : register(c3);
float4 main(float4 vUV0 : TEXCOORD0, float4 vColour : COLOR0) : COLOR0
{
    HALF4 vTexel = tex2D(s0, vUV0.xy);
    half3 vLit = vTexel.rgb * g_vTint.rgb;
    return float4(vLit, vTexel.a) * vColour;
})",
     {"ps_2_0", "ps_3_0"}},
    {"DEPTH0 output",
     R"(struct PS_OUTPUT {
    float4 Color : COLOR0;
    float Depth : DEPTH0;
};
PS_OUTPUT main(float4 vUV0 : TEXCOORD0)
{
    PS_OUTPUT Output;
    Output.Color = vUV0;
    Output.Depth = vUV0.z / vUV0.w;
    return Output;
})",
     {"ps_2_0", "ps_3_0"}},
    {"VPOS input",
     R"(float4 g_vScreenSize : register(c0);
float4 main(float2 vScreen : VPOS) : COLOR0
{
    return float4(vScreen * g_vScreenSize.zw, 0, 1);
})",
     {"ps_3_0"}},
    {"tex2Dproj, tex2Dbias, samplerCUBE, texCUBEbias",
     R"(sampler2D s0 : register(s0);
sampler2D s1 : register(s1);
samplerCUBE s2 : register(s2);
float4 main(float4 vUV0 : TEXCOORD0, float4 vUV1 : TEXCOORD1) : COLOR0
{
    return tex2Dproj(s0, vUV0) + tex2Dbias(s1, vUV1) + texCUBEbias(s2, float4(vUV1.xyz, -1));
})",
     {"ps_2_0", "ps_3_0"}},
    {"tex2Dlod, int4 and bool uniforms in a pixel shader",
     R"(sampler2D s0 : register(s0);
int4 g_iLights : register(i0);
bool gb_UseHDR : register(b0);
float4 g_avLightColours[8] : register(c36);
float4 main(float4 vUV0 : TEXCOORD0) : COLOR0
{
    float4 vColour = tex2Dlod(s0, float4(vUV0.xy, 0, vUV0.w));
    [loop] for (int i = 0; i < g_iLights.x; i++)
        vColour += g_avLightColours[i];
    if (gb_UseHDR)
        vColour *= 0.25f;
    return vColour;
})",
     {"ps_3_0"}},
};

// Looks at the first letter only: "vs_2_0" is a vertex profile, "ps_3_0" is not.
bool IsVertexProfile(const char* psz) { return psz[0] == 'v'; }

class D3DX9_Compile : public D3D9_Test {
protected:
    // The tests use m_pDevice straight away, so the default device is created here, after the base
    // fixture has set itself up.
    void SetUp() override
    {
        D3D9_Test::SetUp();
        CreateDefault();
    }
};

TEST_F(D3DX9_Compile, EveryGeneratorConstructCompilesAndMakesADeviceShader)
{
    for (const Construct& c : kConstructs) {
        for (const char* pszProfile : c.m_apszProfiles) {
            SCOPED_TRACE(std::string(c.m_pszName) + " / " + pszProfile);
            const Compiled st = CompileText(c.m_pszText, pszProfile);
            // These two stop the test on failure, since front(), back() and the device calls below
            // need real code to work on.
            ASSERT_EQ(st.m_hResult, D3D_OK) << st.m_sErrors;
            ASSERT_FALSE(st.m_aulCode.empty());
            // The code opens with the same word for every profile and closes with the usual D3D9
            // end token.
            EXPECT_EQ(st.m_aulCode.front(), 0x07230203u);
            EXPECT_EQ(st.m_aulCode.back(), D3DSHADER_END);
            if (IsVertexProfile(pszProfile)) {
                IDirect3DVertexShader9* p = nullptr;
                ASSERT_EQ(m_pDevice->CreateVertexShader(st.m_aulCode.data(), &p), D3D_OK);
                p->Release();
            } else {
                IDirect3DPixelShader9* p = nullptr;
                ASSERT_EQ(m_pDevice->CreatePixelShader(st.m_aulCode.data(), &p), D3D_OK);
                p->Release();
            }
        }
    }
    // Checked once after the loop, so one refused call for any construct or profile shows up here.
    EXPECT_EQ(Invalids(), 0u);
}

TEST_F(D3DX9_Compile, CompiledCodeMakesAShaderOfItsStageThatGivesTheCodeBack)
{
    const Compiled st = CompileText(kConstructs[0].m_pszText, "vs_3_0");
    ASSERT_EQ(st.m_hResult, D3D_OK) << st.m_sErrors;
    IDirect3DVertexShader9* pVertex = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexShader(st.m_aulCode.data(), &pVertex), D3D_OK);
    // GetFunction is used in its two steps: a null buffer asks for the size in bytes, and the
    // second call copies the code.
    UINT ulSize = 0;
    ASSERT_EQ(pVertex->GetFunction(nullptr, &ulSize), D3D_OK);
    // Must hold before the copy: aulBack is sized from the compiled code, so a larger reported
    // size could write past its end.
    ASSERT_EQ(ulSize, st.m_aulCode.size() * sizeof(DWORD));
    std::vector<DWORD> aulBack(st.m_aulCode.size());
    ASSERT_EQ(pVertex->GetFunction(aulBack.data(), &ulSize), D3D_OK);
    EXPECT_EQ(aulBack, st.m_aulCode);

    // The same words are no pixel shader, four bytes of garbage no shader.
    IDirect3DPixelShader9* pPixel = nullptr;
    EXPECT_EQ(m_pDevice->CreatePixelShader(st.m_aulCode.data(), &pPixel), D3DERR_INVALIDCALL);
    EXPECT_EQ(Invalids(), 1u);
    // A single word, so a check that walked on in search of an end token would leave the variable.
    const DWORD ulGarbage = 0x12345678;
    IDirect3DVertexShader9* pNone = nullptr;
    EXPECT_EQ(m_pDevice->CreateVertexShader(&ulGarbage, &pNone), D3DERR_INVALIDCALL);
    EXPECT_EQ(pNone, nullptr);

    // The shader outlives a reset, and only binds as a vertex shader.
    ASSERT_EQ(m_pDevice->SetVertexShader(pVertex), D3D_OK);
    // Reset is given fresh windowed parameters while the shader is still bound; the same pointer
    // is then bound again without being recreated.
    D3DPRESENT_PARAMETERS stParameters = D3D9_fn_stWindowedParameters();
    ASSERT_EQ(m_pDevice->Reset(&stParameters), D3D_OK);
    ASSERT_EQ(m_pDevice->SetVertexShader(pVertex), D3D_OK);
    const Compiled stPixel = CompileText(kConstructs[4].m_pszText, "ps_3_0");
    ASSERT_EQ(stPixel.m_hResult, D3D_OK) << stPixel.m_sErrors;
    ASSERT_EQ(m_pDevice->CreatePixelShader(stPixel.m_aulCode.data(), &pPixel), D3D_OK);
    // The two interfaces are unrelated types, so a static_cast between them does not compile.
    // Going through void* hands the device a pixel shader under a vertex shader's type, and the
    // device has to notice this itself.
    void* pAny = pPixel;
    EXPECT_EQ(m_pDevice->SetVertexShader(static_cast<IDirect3DVertexShader9*>(pAny)), D3DERR_INVALIDCALL);
    // Unbinds the vertex shader before the test gives up its own reference.
    ASSERT_EQ(m_pDevice->SetVertexShader(nullptr), D3D_OK);
    pPixel->Release();
    pVertex->Release();
}

TEST(D3DX9_Compiler, MicrocodeOfAKnownSizeIsCheckedWithinIt)
{
    // As a file record would hold it: every cut of the code is refused
    // without a word past the cut being read.
    const Compiled st = CompileText(kConstructs[1].m_pszText, "vs_2_0");
    ASSERT_EQ(st.m_hResult, D3D_OK) << st.m_sErrors;
    // Sizes are in bytes while the code is counted in DWORDs, hence the multiplication here and in
    // the loop.
    const UINT ulBytes = static_cast<UINT>(st.m_aulCode.size() * sizeof(DWORD));
    // With exactly enough room the answer is the full length. With 64 bytes more it is still the
    // code's own length, and since those bytes are not part of the vector, the check has to stop
    // at the end of the code.
    EXPECT_EQ(D3D9_fn_ulMicrocodeBytes(st.m_aulCode.data(), ulBytes), ulBytes);
    EXPECT_EQ(D3D9_fn_ulMicrocodeBytes(st.m_aulCode.data(), ulBytes + 64), ulBytes);
    // Runs from no words at all up to one word short of the whole, so each cut lacks at least the
    // end token and must give 0.
    for (std::size_t n = 0; n < st.m_aulCode.size(); ++n) {
        // Each cut is copied into a vector of its own, so a read past it leaves the vector's
        // elements instead of quietly finding the rest of the code.
        const std::vector<DWORD> aulCut(st.m_aulCode.begin(), st.m_aulCode.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(D3D9_fn_ulMicrocodeBytes(aulCut.data(), static_cast<UINT>(n * sizeof(DWORD))), 0u) << n;
    }
    // A null pointer gives 0 even when the stated size is not.
    EXPECT_EQ(D3D9_fn_ulMicrocodeBytes(nullptr, 64), 0u);
}

TEST(D3DX9_Compiler, DefinesReachTheText)
{
    // The text fails by its own #error unless USE_TINT is defined, and it needs TINT_VALUE to have
    // an expression to multiply by.
    const std::string sText = R"(float4 main(float4 vUV : TEXCOORD0) : COLOR0
{
#if !defined(USE_TINT)
#error USE_TINT is missing
#endif
    return vUV * TINT_VALUE;
})";
    // A null value still defines the name, which is enough for defined(USE_TINT). The pair of
    // nulls ends the list.
    const D3DXMACRO astDefines[] = {{"USE_TINT", nullptr}, {"TINT_VALUE", "float4(1, 0.5, 0.25, 1)"}, {nullptr, nullptr}};
    const Compiled st = CompileText(sText, "ps_2_0", astDefines);
    EXPECT_EQ(st.m_hResult, D3D_OK) << st.m_sErrors;
    // The same text without defines fails as a compile, with E_FAIL. The malformed defines below
    // answer D3DERR_INVALIDCALL instead, so the two kinds of failure stay distinct.
    EXPECT_EQ(CompileText(sText, "ps_2_0").m_hResult, E_FAIL);

    // A define that is no name, or whose value spans lines, is refused.
    const D3DXMACRO astBadName[] = {{"1ST", "1"}, {nullptr, nullptr}};
    // Pasted in as it stands, this value would end its line and start a second directive that
    // defines B.
    const D3DXMACRO astBadValue[] = {{"A", "1\n#define B 2"}, {nullptr, nullptr}};
    EXPECT_EQ(CompileText(sText, "ps_2_0", astBadName).m_hResult, D3DERR_INVALIDCALL);
    EXPECT_EQ(CompileText(sText, "ps_2_0", astBadValue).m_hResult, D3DERR_INVALIDCALL);
}

// An include handler serving texts by name and recording what it is asked.
class Handler final : public ID3DXInclude {
public:
    // One request as Open received it. The name is copied, while the parent is kept as a bare
    // address that the tests only compare.
    struct Call {
        D3DXINCLUDE_TYPE m_eType;
        std::string m_sName;
        const void* m_pParent;
    };

    // Records the request before looking the name up, so refused ones are seen too. On success the
    // caller gets a pointer into the map's own string, so that entry must stay unchanged until the
    // compile is over. On failure the out parameters are left alone.
    HRESULT Open(D3DXINCLUDE_TYPE eType, const char* pszName, const void* pParent, const void** ppData,
                 UINT* pulBytes) override
    {
        m_astCalls.push_back({eType, pszName, pParent});
        const auto it = m_mTexts.find(pszName);
        if (it == m_mTexts.end())
            return E_FAIL;
        *ppData = it->second.data();
        *pulBytes = static_cast<UINT>(it->second.size());
        // Counts successful opens only; a refused one expects no Close.
        ++m_lOpen;
        return S_OK;
    }
    // Nothing is freed, because the texts belong to m_mTexts. Only the balance with Open is kept.
    HRESULT Close(const void*) override
    {
        --m_lOpen;
        return S_OK;
    }

    // Keyed by the name exactly as the include directive writes it; no path is normalised.
    std::map<std::string, std::string> m_mTexts;
    std::vector<Call> m_astCalls;
    // Back at 0 after a compile when there were as many Close calls as successful opens.
    int m_lOpen = 0;
};

TEST(D3DX9_Compiler, IncludesGoToTheHandlerWithTheirKindAndParent)
{
    Handler oHandler;
    // The first include is quoted and pulls in a second one in angle brackets, so a single compile
    // shows both kinds and both levels of nesting.
    oHandler.m_mTexts["..\\IO\\ShaderIO.vsh"] = "#include <Globals.vsh>\nfloat4 g_vFromIO : register(c1);\n";
    oHandler.m_mTexts["Globals.vsh"] = "float4 g_vGlobal : register(c2);\n";
    // Backslashes are literal in this raw string, so its name equals the escaped key above.
    const std::string sText = R"(#include "..\IO\ShaderIO.vsh"
float4 main(float4 vPosition : POSITION) : POSITION
{
    return vPosition + g_vFromIO + g_vGlobal;
})";
    const Compiled st = CompileText(sText, "vs_3_0", nullptr, &oHandler);
    ASSERT_EQ(st.m_hResult, D3D_OK) << st.m_sErrors;
    // Guards the indexing below; two requests also mean that neither file was asked for twice.
    ASSERT_EQ(oHandler.m_astCalls.size(), 2u);
    EXPECT_EQ(oHandler.m_astCalls[0].m_eType, D3DXINC_LOCAL);
    EXPECT_EQ(oHandler.m_astCalls[0].m_sName, "..\\IO\\ShaderIO.vsh");
    // For an include in the main text, the parent is the very pointer passed to the compile call.
    EXPECT_EQ(oHandler.m_astCalls[0].m_pParent, sText.data());
    EXPECT_EQ(oHandler.m_astCalls[1].m_eType, D3DXINC_SYSTEM);
    EXPECT_EQ(oHandler.m_astCalls[1].m_sName, "Globals.vsh");
    // For a nested include, the parent is the data pointer that Open returned for the including
    // file, which lets a handler work out where a relative name starts.
    EXPECT_EQ(oHandler.m_astCalls[1].m_pParent, oHandler.m_mTexts["..\\IO\\ShaderIO.vsh"].data());
    EXPECT_EQ(oHandler.m_lOpen, 0);
}

TEST(D3DX9_Compiler, AnIncludeThatCannotBeOpenedIsErrorX1507)
{
    // Left without texts, so it refuses whatever it is asked for.
    Handler oHandler;
    const std::string sText = "#include \"..\\Lighting\\Missing.vsh\"\nfloat4 main() : COLOR0 { return 0; }\n";
    const Compiled st = CompileText(sText, "ps_2_0", nullptr, &oHandler);
    EXPECT_EQ(st.m_hResult, E_FAIL);
    EXPECT_TRUE(st.m_aulCode.empty());
    EXPECT_NE(st.m_sErrors.find("memory(1): error X1507: failed to open source file: '..\\Lighting\\Missing.vsh'"),
              std::string::npos)
        << st.m_sErrors;
    // The handler answers once for a quoted include, as LOCAL.
    ASSERT_EQ(oHandler.m_astCalls.size(), 1u);
    EXPECT_EQ(oHandler.m_astCalls[0].m_eType, D3DXINC_LOCAL);
    // Without a handler every include fails the same way.
    EXPECT_NE(CompileText(sText, "ps_2_0").m_sErrors.find("error X1507"), std::string::npos);
}

TEST(D3DX9_Compiler, ErrorsComeBackAsTextWithTheirLineAndNoCode)
{
    // One source with the profile and entry name to compile it with, and a piece of the error text
    // it must give.
    struct Case {
        const char* m_pszText;
        const char* m_pszProfile;
        const char* m_pszEntry;
        const char* m_pszExpected;
    };
    // Faults inside the text carry their line: both bad return statements stand on the third line,
    // hence memory(3). A missing entry point or an unknown profile belongs to no line, so those
    // messages start with plain "memory:". The first row stops at the error number and leaves the
    // wording open.
    const Case astCases[] = {
        {"float4 main(float4 v : POSITION) : POSITION\n{\n    return v + ;\n}\n", "vs_3_0", "main",
         "memory(3): error X3000: "},
        {"float4 main(float4 v : POSITION) : POSITION\n{\n    return v + g_vNowhere;\n}\n", "vs_3_0", "main",
         "memory(3): error X3000: 'g_vNowhere'"},
        {"float4 main(float4 v : POSITION) : POSITION { return v; }\n", "vs_3_0", "VertexShader_Main",
         "memory: error X3000: entry point 'VertexShader_Main' not found"},
        {"float4 main(float4 v : POSITION) : POSITION { return v; }\n", "xvs.1.1", "main",
         "memory: error X3000: invalid profile 'xvs.1.1'"},
        {"float4 main(float4 v : POSITION) : POSITION { return v; }\n", "xps.1.1", "main", "error X3000"},
    };
    for (const Case& c : astCases) {
        const Compiled st = CompileText(c.m_pszText, c.m_pszProfile, nullptr, nullptr, c.m_pszEntry);
        EXPECT_EQ(st.m_hResult, E_FAIL) << c.m_pszText;
        EXPECT_TRUE(st.m_aulCode.empty());
        EXPECT_NE(st.m_sErrors.find(c.m_pszExpected), std::string::npos) << st.m_sErrors;
    }
}

TEST(D3DX9_Compiler, ArgumentsItCannotDoWithoutAreRefused)
{
    // A pointer that is neither null nor real: finding null afterwards proves that the refused
    // call cleared it. It is never dereferenced.
    ID3DXBuffer* pCode = reinterpret_cast<ID3DXBuffer*>(0x1);
    // 36 characters long without its terminating zero, which is why the calls below pass 36 and
    // the last one 37.
    const char* pszText = "float4 main() : COLOR0 { return 0; }";
    EXPECT_EQ(D3DXCompileShader(nullptr, 0, nullptr, nullptr, "main", "ps_2_0", 0, &pCode, nullptr, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(pCode, nullptr);
    EXPECT_EQ(D3DXCompileShader(pszText, 36, nullptr, nullptr, nullptr, "ps_2_0", 0, &pCode, nullptr, nullptr),
              D3DERR_INVALIDCALL);
    // Without somewhere to put the code there is nothing to return, so this is refused as well.
    EXPECT_EQ(D3DXCompileShader(pszText, 36, nullptr, nullptr, "main", "ps_2_0", 0, nullptr, nullptr, nullptr),
              D3DERR_INVALIDCALL);
    // No constant table is built.
    ID3DXConstantTable* pTable = nullptr;
    // Asking for a table fails the whole call instead of returning code without one, and leaves
    // pCode null.
    EXPECT_EQ(D3DXCompileShader(pszText, 36, nullptr, nullptr, "main", "ps_2_0", 0, &pCode, nullptr, &pTable),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(pCode, nullptr);
    // Column-major packing is what the engine asks for; a length that counts
    // the terminating zero is the same text.
    ASSERT_EQ(D3DXCompileShader(pszText, 37, nullptr, nullptr, "main", "ps_2_0", D3DXSHADER_PACKMATRIX_COLUMNMAJOR,
                                &pCode, nullptr, nullptr),
              D3D_OK);
    pCode->Release();
}

TEST(D3DX9_Compiler, FilesCompileWithTheirNameInTheErrors)
{
    // Kept under the build directory. A folder left from a run that stopped early does no harm:
    // create_directories accepts an existing one and "wb" empties the file.
    const std::filesystem::path oFolder = std::filesystem::path(KOVA_BINARY_DIR) / "d3dx9_compile_test";
    std::filesystem::create_directories(oFolder);
    const std::filesystem::path oFile = oFolder / "shader.vsh";
    {
        // The inner block limits p to the writing, and the file is closed before the compiler
        // opens it.
        std::FILE* p = std::fopen(oFile.c_str(), "wb");
        ASSERT_NE(p, nullptr);
        std::fputs("float4 main(float4 v : POSITION) : POSITION\n{\n    return v * 2;\n}\n", p);
        std::fclose(p);
    }
    ID3DXBuffer* pCode = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    ASSERT_EQ(D3DXCompileShaderFromFileA(oFile.c_str(), nullptr, nullptr, "main", "vs_2_0", 0, &pCode, &pErrors,
                                         nullptr),
              D3D_OK);
    // A compile with nothing to report leaves the error pointer null, so callers must test it
    // before reading.
    EXPECT_EQ(pErrors, nullptr);
    EXPECT_EQ(static_cast<const DWORD*>(pCode->GetBufferPointer())[0], 0x07230203u);
    pCode->Release();

    const std::string sMissing = (oFolder / "missing.vsh").string();
    // pCode still holds the address of the buffer released above, so the null check that follows
    // shows that a failed call overwrites it.
    EXPECT_EQ(D3DXCompileShaderFromFileA(sMissing.c_str(), nullptr, nullptr, "main", "vs_2_0", 0, &pCode, &pErrors,
                                         nullptr),
              E_FAIL);
    EXPECT_EQ(pCode, nullptr);
    ASSERT_NE(pErrors, nullptr);
    // The error buffer is read as a C string, so its text has to end in a zero.
    EXPECT_NE(std::string(static_cast<const char*>(pErrors->GetBufferPointer())).find("error X1507"),
              std::string::npos);
    pErrors->Release();
    std::filesystem::remove_all(oFolder);
}

TEST(D3DX9_Compiler, AFileGoesThroughTheCallersIncludeHandler)
{
    Handler oHandler;
    // Neither name is a file the test creates; both texts come from the handler alone.
    oHandler.m_mTexts["VS/top.vsh"] = "#include \"../IO/part.vsh\"\nfloat4 main(float4 v : POSITION) : POSITION\n"
                                      "{\n    return v * g_vScale;\n}\n";
    oHandler.m_mTexts["../IO/part.vsh"] = "float4 g_vScale : register(c2);\n";
    ID3DXBuffer* pCode = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    // With a handler given, even the main file is opened through it, before any include is met.
    ASSERT_EQ(D3DXCompileShaderFromFileA("VS/top.vsh", nullptr, &oHandler, "main", "vs_3_0", 0, &pCode, &pErrors,
                                         nullptr),
              D3D_OK);
    pCode->Release();
    ASSERT_EQ(oHandler.m_astCalls.size(), 2u);
    // The main file is asked for as a LOCAL include with a null parent, since nothing includes it.
    EXPECT_EQ(oHandler.m_astCalls[0].m_eType, D3DXINC_LOCAL);
    EXPECT_EQ(oHandler.m_astCalls[0].m_sName, "VS/top.vsh");
    EXPECT_EQ(oHandler.m_astCalls[0].m_pParent, nullptr);
    // The main file's text is closed again just like an include's.
    EXPECT_EQ(oHandler.m_lOpen, 0);

    // What the handler cannot open cannot be read.
    EXPECT_EQ(D3DXCompileShaderFromFileA("VS/none.vsh", nullptr, &oHandler, "main", "vs_3_0", 0, &pCode, &pErrors,
                                         nullptr),
              E_FAIL);
    // Stops here if no error text came back, because the next line dereferences it.
    ASSERT_NE(pErrors, nullptr);
    EXPECT_NE(std::string(static_cast<const char*>(pErrors->GetBufferPointer())).find("error X1507"),
              std::string::npos);
    pErrors->Release();
}

TEST(D3DX9_Compiler, LaterKeywordsStayNamesAndGlobalConstantsStaySetByTheApplication)
{
    // "line", "point" and "linear" are names in DX9 HLSL, as they are here,
    // in macros too; directives keep their own names.
    const Compiled stNames = CompileText(R"(float4 point : register(c0);
#define SCALED(linear) (linear * 2)
#line 20
float4 main(float4 line : TEXCOORD0) : COLOR0
{
    float4 linear = SCALED(line) * point; // line, point
    return linear;
})",
                                         "ps_2_0");
    // The text uses "point" as a global, "linear" as a macro parameter and a local, and "line" as
    // an argument next to a #line directive. Renaming these words blindly would break the
    // directive.
    EXPECT_EQ(stNames.m_hResult, D3D_OK) << stNames.m_sErrors;

    // A global "const" is a constant the application sets: the code reads it
    // from the constants, where glslang alone would fold it to zero.
    const Compiled stConst = CompileText(R"(const float4 g_vSetByTheApplication;
float4 main() : COLOR0
{
    return g_vSetByTheApplication;
})",
                                         "ps_2_0");
    ASSERT_EQ(stConst.m_hResult, D3D_OK) << stConst.m_sErrors;
    // Built with an explicit length, because the code may contain zero bytes that would cut a C
    // string short. The search then looks for the constant's name among the raw bytes.
    const std::string sCode(reinterpret_cast<const char*>(stConst.m_aulCode.data()),
                            stConst.m_aulCode.size() * sizeof(DWORD));
    EXPECT_NE(sCode.find("g_vSetByTheApplication"), std::string::npos);
}

}  // namespace

// ---------------------------------------------------------------- memory running out

// A compile whose memory runs out part way, wherever it does, answers the
// interface's out-of-memory result with nothing handed out, and the next
// compile works: from the first allocation of the call to well inside the
// compiler.
TEST(D3DX9_Compiler, MemoryRunningOutPartWayAnswersOutOfMemory)
{
    // Kept small and valid, so that a failure in the loop can only come from memory.
    const std::string sText = "float4 main(float4 vUV : TEXCOORD0) : COLOR0 { return vUV * 0.5; }";
    const std::string sFile = (std::filesystem::temp_directory_path() / "kova_d3dx9_oom.psh").string();
    std::FILE* f = std::fopen(sFile.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(sText.data(), 1, sText.size(), f);
    std::fclose(f);
    // Gives both ways of compiling one signature. The lambdas capture nothing, so they convert to
    // plain function pointers, and each ignores the argument it has no use for.
    struct Entry {
        const char* pszName;
        HRESULT (*pfnCompile)(const std::string&, const std::string&, ID3DXBuffer**, ID3DXBuffer**);
    };
    const Entry aEntries[] = {
        {"from memory",
         [](const std::string& text, const std::string&, ID3DXBuffer** pp, ID3DXBuffer** ppErr) {
             return D3DXCompileShader(text.c_str(), UINT(text.size()), nullptr, nullptr, "main", "ps_2_0", 0, pp,
                                      ppErr, nullptr);
         }},
        {"from a file",
         [](const std::string&, const std::string& file, ID3DXBuffer** pp, ID3DXBuffer** ppErr) {
             return D3DXCompileShaderFromFileA(file.c_str(), nullptr, nullptr, "main", "ps_2_0", 0, pp, ppErr,
                                               nullptr);
         }},
    };
    for (const Entry& e : aEntries) {
        // The number places the failing allocation: 0 hits the very first one of the call, and
        // larger values land deeper in the compiler or beyond its last allocation.
        for (long n : {0L, 1L, 2L, 5L, 20L, 100L, 500L, 2000L}) {
            SCOPED_TRACE(std::string(e.pszName) + ", allocation " + std::to_string(n));
            // Both start as non-null dummies, so the null checks after a failure prove that the
            // call cleared them.
            ID3DXBuffer* pShader = reinterpret_cast<ID3DXBuffer*>(1);
            ID3DXBuffer* pErrors = reinterpret_cast<ID3DXBuffer*>(1);
            // The compiler's library is not written to be unwound: what it
            // held when its memory ran out stays behind, which is what an
            // answer instead of an end of the game costs.
            kova_test::FailingAllocation oFail(n);
            const HRESULT hr = e.pfnCompile(sText, sFile, &pShader, &pErrors);
            // Disarmed before any expectation runs, because the test framework allocates too. The
            // result tells whether the failure was really reached, which decides the answer to
            // expect.
            const bool bFailed = oFail.bDisarm();
            if (bFailed) {
                EXPECT_EQ(hr, E_OUTOFMEMORY);
                EXPECT_EQ(pShader, nullptr);
                EXPECT_EQ(pErrors, nullptr);
            } else {
                // The compile needed fewer allocations than that.
                EXPECT_EQ(hr, D3D_OK);
            }
            if (pShader)
                pShader->Release();
            if (pErrors)
                pErrors->Release();
            // The same compile again with memory available must succeed, whatever state the failed
            // one left. It also passes no error pointer.
            ID3DXBuffer* pAgain = nullptr;
            EXPECT_EQ(e.pfnCompile(sText, sFile, &pAgain, nullptr), D3D_OK);
            if (pAgain)
                pAgain->Release();
        }
    }
    std::remove(sFile.c_str());
}


// The compiler sets up its process-wide tables on the first compile; memory
// that runs out while it does leaves a compiler that answers every later
// compile (compiled, or out of memory), never one that crashes. Each case
// runs in a fresh process, where nothing is set up yet.
TEST(D3DX9_CompilerDeathTest, MemoryRunningOutWhileTheCompilerSetsUpLeavesItAnswering)
{
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork, so compiles made by earlier tests have not set the tables up in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string sText = "float4 main(float4 vUV : TEXCOORD0) : COLOR0 { return vUV * 0.5; }";
    // Reaches further than the test above, because a first compile also makes the allocations for
    // the tables.
    for (long n : {0L, 300L, 600L, 1000L, 1500L, 2000L, 2500L, 3500L, 5000L, 7000L, 9000L}) {
        SCOPED_TRACE(n);
        // The child reports through its exit code: 2 when running out of memory and the
        // E_OUTOFMEMORY answer do not go together, 3 when a later compile gives an unexpected
        // result, 0 when all is well. A crash gives none of these and fails the case. _Exit ends
        // the child without running static destructors or exit handlers.
        EXPECT_EXIT(
            {
                ID3DXBuffer* pShader = nullptr;
                HRESULT hr;
                {
                    kova_test::FailingAllocation oFail(n);
                    hr = D3DXCompileShader(sText.c_str(), UINT(sText.size()), nullptr, nullptr, "main", "ps_2_0", 0,
                                           &pShader, nullptr, nullptr);
                    if (oFail.bDisarm() != (hr == E_OUTOFMEMORY))
                        std::_Exit(2);
                }
                if (pShader)
                    pShader->Release();
                for (const char* pszProfile : {"ps_2_0", "vs_2_0", "ps_3_0"}) {
                    // Later compiles run with memory available and for both stages, so they use
                    // more of the tables than the interrupted one did.
                    hr = D3DXCompileShader(sText.c_str(), UINT(sText.size()), nullptr, nullptr, "main", pszProfile, 0,
                                           &pShader, nullptr, nullptr);
                    // E_FAIL is accepted too: the point is that the compiler answers, not that it
                    // succeeds after a broken setup.
                    if (hr != D3D_OK && hr != E_OUTOFMEMORY && hr != E_FAIL)
                        std::_Exit(3);
                    if (pShader)
                        pShader->Release();
                    // Cleared so that a pointer already released is not released again if the next
                    // compile leaves it untouched.
                    pShader = nullptr;
                }
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
