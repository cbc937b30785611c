// The shader assembler: the renderer's two stored programs, the error text of
// what it does not accept, and a device shader from its code.
#include "platform/d3dx9/d3dx9.h"
#include "d3dx9_shader_output.h"
#include "platform/d3dx9/d3dx9_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Assembled = ShaderOutput;

// The text goes in as pointer plus length, so nothing here depends on its terminating zero, and an
// empty string arrives as a valid pointer with length 0. That differs from the null source tried
// at the end of the last test.
Assembled Assemble(const std::string& sText)
{
    ID3DXBuffer* pCode = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    // No defines, no include handler and no flags: the result depends on the text alone.
    const HRESULT hResult = D3DXAssembleShader(sText.data(), static_cast<UINT>(sText.size()), nullptr, nullptr, 0,
                                               &pCode, &pErrors);
    return TakeShaderOutput(hResult, pCode, pErrors);
}

// The full-screen fade's blur program, lines padded with tabs as stored, with
// empty lines between the header, the declarations and the body.
std::string FadeBlurProgram()
{
    // c2 supplies the small constants through swizzles: c2.xxxy is (1, 1, 1, 0) and c2.yyyx is (0,
    // 0, 0, 1), so the first mad keeps the colour and sets alpha to 1. Adding c2.zzzw gives colour
    // - 0.5 and alpha 0; c1.x then scales that and -r1.zzzw adds (0.5, 0.5, 0.5, 1) back. c0 and
    // c1 have no def, so they come from the application. The order near the end matters: the c4.y
    // line overwrites the step held in r0.xy, so the c4.x coordinate is computed one line before
    // it.
    const char* const kLines[] = {
        "ps_3_0", "", "def c2, 1, 0, -0.5, -1", "def c3, 0.142849997, 0.285710007, 0.428570002, 0.571420014",
        "def c4, 0.714280009, 0.857140005, 0.11428, 0.200000003", "dcl_texcoord v0.xy", "dcl_2d s0", "",
        "texld r0, v0, s0", "mad r0, r0.xyzx, c2.xxxy, c2.yyyx", "add r0, r0, c2.zzzw", "mov r1.zw, c2",
        "mad r0, c1.x, r0, -r1.zzzw", "max r2, r0, c2.y", "add r0.xy, c0, -v0", "mul r0.xy, r0, c0.z",
        "mad r0.zw, r0.xyxy, c3.x, v0.xyxy", "texld r3, r0.zwzw, s0", "mad r3, r3.xyzx, c2.xxxy, c2.yyyx",
        "add r3, r3, c2.zzzw", "mad r3, c1.x, r3, -r1.zzzw", "max r4, r3, c2.y", "add r3, r2, r4",
        "mad r0.zw, r0.xyxy, c3.y, v0.xyxy", "texld r4, r0.zwzw, s0", "mad r4, r4.xyzx, c2.xxxy, c2.yyyx",
        "add r4, r4, c2.zzzw", "mad r4, c1.x, r4, -r1.zzzw", "max r5, r4, c2.y", "add r3, r3, r5",
        "mad r0.zw, r0.xyxy, c3.z, v0.xyxy", "texld r4, r0.zwzw, s0", "mad r4, r4.xyzx, c2.xxxy, c2.yyyx",
        "add r4, r4, c2.zzzw", "mad r4, c1.x, r4, -r1.zzzw", "max r5, r4, c2.y", "add r3, r3, r5",
        "mad r0.zw, r0.xyxy, c3.w, v0.xyxy", "texld r4, r0.zwzw, s0", "mad r4, r4.xyzx, c2.xxxy, c2.yyyx",
        "add r4, r4, c2.zzzw", "mad r4, c1.x, r4, -r1.zzzw", "max r5, r4, c2.y", "add r3, r3, r5",
        "mad r0.zw, r0.xyxy, c4.x, v0.xyxy", "mad r0.xy, r0, c4.y, v0", "texld r4, r0.zwzw, s0",
        "mad r4, r4.xyzx, c2.xxxy, c2.yyyx", "add r4, r4, c2.zzzw", "mad r4, c1.x, r4, -r1.zzzw",
        "max r5, r4, c2.y", "add r3, r3, r5", "texld r0, r0, s0", "mad r0, r0.xyzx, c2.xxxy, c2.yyyx",
        "add r0, r0, c2.zzzw", "mad r0, c1.x, r0, -r1.zzzw", "max r4, r0, c2.y", "add r0, r3, r4",
        "lrp r1.xy, c0.z, c0, v0", "texld r3, r1, s0", "mad r3, r3.xyzx, c2.xxxy, c2.yyyx", "add r3, r3, c2.zzzw",
        "mad r1, c1.x, r3, -r1.zzzw", "max r3, r1, c2.y", "add r0, r0, r3", "mul r0, r0, c4.z",
        "mad oC0, r2, c4.w, r0",
    };
    std::string s;
    // An empty entry becomes a bare newline and any other gets three tabs before it, so both
    // trailing blanks and blank lines reach the assembler.
    for (const char* psz : kLines)
        s += std::string(psz) + (*psz ? "\t\t\t\n" : "\n");
    return s;
}

TEST(D3DX_Assemble, TheColourShaderAndTheFadeBlurAssemble)
{
    // v0 is read without a dcl, which ps_1_1 allows here, and r0 is the program's output.
    const Assembled stColour = Assemble("ps_1_1\t\t\t\nmov r0, v0\t\t\n");
    EXPECT_EQ(stColour.m_hResult, D3D_OK) << stColour.m_sErrors;
    EXPECT_FALSE(stColour.m_aulCode.empty());
    const Assembled stBlur = Assemble(FadeBlurProgram());
    EXPECT_EQ(stBlur.m_hResult, D3D_OK) << stBlur.m_sErrors;
    // An assertion, not an expectation, because back() below needs at least one word.
    ASSERT_FALSE(stBlur.m_aulCode.empty());
    EXPECT_EQ(stBlur.m_aulCode.back(), D3DSHADER_END);
}

// How each construct reads as HLSL: swizzles repeat their last component,
// masks write only their components, lrp's operands turn around, def'd
// constants are fixed and the others the application's.
TEST(D3DX_Assemble, TheTranslationSaysWhatTheInstructionsDo)
{
    // TranslateAssembly is called directly, so this test checks the HLSL text itself and compiles
    // nothing.
    std::string sHlsl, sProfile, sErrors;
    ASSERT_TRUE(D3DX9::TranslateAssembly("ps_3_0\ndef c2, 1, 0, -0.5, -1\ndcl_texcoord3 v1.xy\ndcl_2d s1\n"
                                         "texld r0, v1, s1\nlrp r1.xy, c0.z, c0, -v1.x\nmad oC0, r0.rg, c2, r1\n",
                                         &sHlsl, &sProfile, &sErrors))
        << sErrors;
    EXPECT_EQ(sProfile, "ps_3_0");
    // Each fragment is searched for on its own, so their order is not fixed. For example, r0.rg
    // reads as r0.xyyy: r and g become x and y, and the y fills the remaining places. lrp takes
    // the weight first and HLSL's lerp takes it last, so weight c0.z, c0 and -v1.x come out as
    // lerp(-v1.xxxx, c0, c0.zzzz).
    for (const char* psz : {"sampler2D s1 : register(s1);", "float4 c0 : register(c0);",
                            "static const float4 c2 = float4(1, 0, -0.5, -1);", "float4 v1 : TEXCOORD3;",
                            "r0.xyzw = (tex2D(s1, (v1.xyzw).xy)).xyzw;",
                            "r1.xy = (lerp((-v1.xxxx), (c0.xyzw), (c0.zzzz))).xy;",
                            "oC0.xyzw = ((r0.xyyy) * (c2.xyzw) + (r1.xyzw)).xyzw;", "return oC0;"})
        EXPECT_NE(sHlsl.find(psz), std::string::npos) << psz << "\n" << sHlsl;
}

TEST(D3DX_Assemble, WhatItDoesNotAcceptIsAnErrorAndNoShader)
{
    // Lines count from 1 with the version line as the first, so a fault in the first instruction
    // is reported as memory(2).
    const struct {
        const char* m_pszText;
        const char* m_pszError;
    } kCases[] = {
        {"ps_1_1\nmov_sat r0, v0\n", "memory(2): error X2000: unknown instruction 'mov_sat'"},
        {"ps_1_1\nmov r0, t0\n", "memory(2): error X2001: 't0' is not a source register"},
        {"ps_1_1\nmov r0, v2\n", "memory(2): error X2001: input register v2 is not declared"},
        {"ps_3_0\nmov oC0, v0\n", "memory(2): error X2001: input register v0 is not declared"},
        {"ps_3_0\ntexld r0, r1, s0\n", "memory(2): error X2001: 's0' is not a declared sampler"},
        {"ps_1_1\nmov r0.yx, v0\n", "memory(2): error X2001: 'r0.yx' is not a destination register"},
        {"ps_1_1\nadd r0, v0\n", "memory(2): error X2001: add takes 3 operands"},
        {"ps_1_1\ntexld r0, v0, s0\n", "memory(2): error X2000: unknown instruction 'texld'"},
        {"ps_1_1\nmov oC0, v0\n", "error X2001: oC0 is a ps_3_0 register"},
        {"ps_1_1\nmov r1, v0\n", "error X2001: a ps_1_1 program must write r0"},
        {"ps_3_0\ndef c0, 1, 2, x, 4\nmov oC0, c0\n", "memory(2): error X2001: 'x' is not a number"},
        {"vs_1_1\nmov oPos, v0\n", "memory(1): error X2002: the program must start with its version"},
        {"", "error X2002: the program has no version line"},
    };
    // The expected text is matched as a substring, so a row without the memory(n) prefix leaves
    // open whether a line is named.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.m_pszText);
        const Assembled st = Assemble(c.m_pszText);
        EXPECT_EQ(st.m_hResult, E_FAIL);
        EXPECT_TRUE(st.m_aulCode.empty());
        EXPECT_NE(st.m_sErrors.find(c.m_pszError), std::string::npos) << st.m_sErrors;
    }
    // A null source is a caller's mistake rather than a bad program: it answers
    // D3DERR_INVALIDCALL, not E_FAIL, and works with no error buffer to write to.
    ID3DXBuffer* pCode = nullptr;
    EXPECT_EQ(D3DXAssembleShader(nullptr, 0, nullptr, nullptr, 0, &pCode, nullptr), D3DERR_INVALIDCALL);
}

}  // namespace
