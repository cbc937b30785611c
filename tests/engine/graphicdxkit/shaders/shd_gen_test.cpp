// HLSL generation of graph passes: flags from the pass, interpolator
// packing, input expressions, the declarations written once, the skeleton
// by pixel-shader level and the lighting and output fragments, each pair of
// texts compiled through the D3DX stand-in.
#include "tests/engine/graphicdxkit/shaders/shd_gen_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace shd_test;

// ---- the output alone compiles

TEST(SHD_Generate, OutputAloneCompilesAtEveryLevel)
{
    Pass oPass;
    // An empty string means that no level reported an error. On a failure the returned text shows
    // up in the test's own message.
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
}


// ---- flags from the pass

TEST(SHD_GenContext, FlagsFromThePass)
{
    // One row sets a single source word and lists the result in both flag words, so a row that
    // fails points to one mapping.
    struct Case {
        const char* m_szName;
        u32 m_ulW2, m_ulW3, m_ucF, m_ulL;
        u32 m_ulA, m_ulB;  // bits that must be set
    };
    // The rows also show how bits combine. W2 0x10 alone gives A 0x200, and W2 0x18 gives the same
    // A bit plus B 0x20. The two W3 shadow bits carry over independently, so 0x300000 gives
    // 0x2000000 | 0x4000000 = 0x6000000.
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
        // A new context for each row keeps the bits of one row out of the exact comparison of the
        // next.
        ContextPtr pst = NewContext();
        REN_st_DrawContext stPass{};
        stPass.m_aulSeed[2] = c.m_ulW2;
        stPass.m_aulSeed[3] = c.m_ulW3;
        stPass.m_ucPassFlags = static_cast<u8>(c.m_ucF);
        SHD_fn_vSetFlagsFromPass(pst.get(), &stPass, c.m_ulL);
        // These two checks need the listed bits to be present, and the pair below needs the rest
        // to be clear. Together they amount to equality, so a mapping that sets an extra bit fails
        // its row.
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
    // With a null pass even a full L word adds nothing. Both words were zero before this call, so
    // it shows that no bit is added, not that older bits are cleared.
    SHD_fn_vSetFlagsFromPass(pst.get(), nullptr, 0xFFFFFFFF);
    EXPECT_EQ(pst->m_ulGenFlagsA, 0u);
    EXPECT_EQ(pst->m_ulGenFlagsB, 0u);
}

// ---- interpolators

TEST(SHD_GenContext, InterpolatorsPackFromXUpward)
{
    ContextPtr pst = NewContext();
    // Nine components are requested as 3, 3, 2 and 1. A request goes to the first register with
    // enough room left: a takes 00.xyz, b does not fit in 00.w and takes 01.xyz, c finds one free
    // component in each of those and takes 02.xy, and d fills the gap at 00.w.
    SHD_st_InterpSlots a{}, b{}, c{}, d{};
    SHD_fn_vTakeInterpolators(pst.get(), &a, 3);
    SHD_fn_vTakeInterpolators(pst.get(), &b, 3);
    SHD_fn_vTakeInterpolators(pst.get(), &c, 2);
    SHD_fn_vTakeInterpolators(pst.get(), &d, 1);
    // The read expression names the components one by one instead of using a swizzle, because one
    // record may be spread over two registers, as the overflow test below shows.
    EXPECT_STREQ(SHD_fn_pszReadInterpolators(&a), "float3(MainInterpolator00.x,MainInterpolator00.y,MainInterpolator00.z)");
    EXPECT_STREQ(SHD_fn_pszReadInterpolators(&b), "float3(MainInterpolator01.x,MainInterpolator01.y,MainInterpolator01.z)");
    EXPECT_STREQ(SHD_fn_pszReadInterpolators(&c), "float2(MainInterpolator02.x,MainInterpolator02.y)");
    EXPECT_STREQ(SHD_fn_pszReadInterpolators(&d), "float(MainInterpolator00.w)");
    EXPECT_STREQ(SHD_fn_pszInterpolatorComponent(&b, 2), "MainInterpolator01.z");
    EXPECT_EQ(pst->m_ucInterpolatorOverflow, 0);
    // A record that has its components keeps them.
    SHD_fn_vTakeInterpolators(pst.get(), &a, 4);
    EXPECT_EQ(a.m_ucCount, 3);

    // The stream is handed over as a plain buffer and the assignments are written into it. The
    // value is wrapped in parentheses so that the component suffix applies to a whole expression,
    // not just to its last term.
    char* szVB = SHD_fn_pszStream(pst.get(), SHD_eStream_VertexBody);
    SHD_fn_vWriteInterpolators(&c, szVB, "vValue");
    EXPECT_STREQ(szVB, "\tOutput.MainInterpolator02.x = (vValue).x;\n\tOutput.MainInterpolator02.y = (vValue).y;\n");

    // Declaring comes after the last take, since the width of a register follows from the
    // components taken in it. Here 00 holds a and d and becomes float4, 01 holds three and 02
    // holds two, while 03 was not touched and must not appear.
    SHD_fn_vDeclareInterpolators(pst.get());
    const std::string sVO = SHD_fn_pszStream(pst.get(), SHD_eStream_VertexOut);
    const std::string sPI = SHD_fn_pszStream(pst.get(), SHD_eStream_PixelIn);
    EXPECT_NE(sVO.find("\tfloat4 MainInterpolator00 : TEXCOORD0;\n"), std::string::npos);
    EXPECT_NE(sVO.find("\tfloat3 MainInterpolator01 : TEXCOORD1;\n"), std::string::npos);
    EXPECT_NE(sVO.find("\tfloat2 MainInterpolator02 : TEXCOORD2;\n"), std::string::npos);
    // The same interpolator is a structure member ending in a semicolon on the vertex side and a
    // function parameter ending in a comma on the pixel side.
    EXPECT_NE(sPI.find("\tin float3 MainInterpolator01 : TEXCOORD1,\n"), std::string::npos);
    EXPECT_EQ(sVO.find("TEXCOORD3"), std::string::npos);
}

// Eight registers of four components give 32 in all. Running past the end does not stop the take:
// it wraps to the first component and raises a flag, so the emitters can go on writing text.
TEST(SHD_GenContext, InterpolatorsOverflowIntoTheFirstComponent)
{
    ContextPtr pst = NewContext();
    SHD_st_InterpSlots stFill{};
    for (u32 i = 0; i < 7; ++i) {
        // The record is cleared before each take, because one that already has components keeps
        // them and the call would use up nothing.
        stFill = {};
        SHD_fn_vTakeInterpolators(pst.get(), &stFill, 4);
    }
    stFill = {};
    SHD_fn_vTakeInterpolators(pst.get(), &stFill, 3);  // 31 used
    EXPECT_EQ(pst->m_ucInterpolatorOverflow, 0);
    SHD_st_InterpSlots stTwo{};
    // One component is left, 07.w, and two are wanted. The second wraps round to 00.x, which is
    // already in use, and the overflow flag goes from 0 to 1.
    SHD_fn_vTakeInterpolators(pst.get(), &stTwo, 2);
    EXPECT_STREQ(SHD_fn_pszReadInterpolators(&stTwo), "float2(MainInterpolator07.w,MainInterpolator00.x)");
    EXPECT_EQ(pst->m_ucInterpolatorOverflow, 1);
}

// ---- input expressions

TEST(SHD_GenContext, InputExpressionsByWidth)
{
    ContextPtr pst = NewContext();
    NodePtr poSource(SHD_fn_pstCreateNode(2, nullptr));  // eSID_ConstantColor
    // The generated output name is overwritten with a short fixed one, so that the expected texts
    // do not depend on how nodes are named.
    std::strcpy(poSource->m_aszOutputNames[0], "v");
    struct Case {
        SHD_eValueType m_eType;
        SHD_eSelector m_eSelector;
        u32 m_ulWidth;
        const char* m_szExpected;
    };
    // The rules differ by source. A whole float1 is repeated to fill the width, but one component
    // picked from a float2 is padded with 1.0f, as is a float3 read as float4. A float4 or float3
    // read at its own width stays the bare name, while a float2 read as two gets an explicit .xy.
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
        // The type in the input record stays Float4 in all rows, so the differences between the
        // expected texts come from the output's type, the selector and the width asked for.
        SHD_st_NodeInput stInput{poSource.get(), 0, c.m_eSelector, SHD_eValueType_Float4, SHD_eAttribute_Pixel};
        // The width chooses the reader. The zeros are the defaults for an unconnected input, and
        // none of them may show up in the text of a connected one.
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
    // A null record is accepted as well and gives the defaults, just as an empty one does.
    EXPECT_STREQ(SHD_fn_pszInputFloat4(nullptr, 0, 0, 0, 1), "float4(0.000000,0.000000,0.000000,1.000000)");
}

TEST(SHD_GenContext, TangentFrameProvidedTwiceWritesOnce)
{
    // Two levels are tried because the packed normal is decoded differently: level 13 normalizes
    // it, level 10 scales it by two.
    for (const s32 lLevel : {13, 10}) {
        ContextPtr pst = NewContext(lLevel);
        NodePtr poCaller(SHD_fn_pstCreateNode(16, nullptr));
        SHD_fn_vProvideTangentFrame(pst.get(), poCaller.get());
        // Several nodes may ask for the same frame, so asking again must add no text. The separate
        // request for the normal must not bring a second v3Normal either.
        SHD_fn_vProvideTangentFrame(pst.get(), poCaller.get());
        SHD_fn_vProvideNormal(pst.get(), poCaller.get());
        const std::string sPB = SHD_fn_pszStream(pst.get(), SHD_eStream_PixelBody);
        const std::string sVO = SHD_fn_pszStream(pst.get(), SHD_eStream_VertexOut);
        // Occurrences are counted, not just searched for, because a second declaration of the same
        // name in one HLSL scope does not compile.
        EXPECT_EQ(Count(sPB, "float4\tvTangent0 = "), 1u);
        EXPECT_EQ(Count(sPB, "float3 v3Normal = "), 1u);
        EXPECT_EQ(Count(sVO, "\tfloat3 v3Normal : COLOR0;\n"), 1u);
        EXPECT_EQ(Count(sPB, lLevel == 13 ? "normalize(v3Normal_packed)" : "2.0f * v3Normal_packed"), 1u);
        EXPECT_NE(sPB.find("vTangentSpaceToView0"), std::string::npos);
    }
    // Terrain has no tangent frame.
    ContextPtr pst = NewContext();
    // The flag is put straight into the context, so no pass is needed. With it set the request
    // leaves the pixel body empty, without even a partial declaration, and the null caller does
    // not matter.
    pst->m_ulGenFlagsA = SHD_C_ulA_Terrain;
    SHD_fn_vProvideTangentFrame(pst.get(), nullptr);
    EXPECT_STREQ(SHD_fn_pszStream(pst.get(), SHD_eStream_PixelBody), "");
}


// ---- the skeleton

TEST(SHD_Skeleton, PositionOnlyStreamEndsTheInputsWithoutAComma)
{
    Pass oPass;
    oPass.m_aulElements = {1, 1};
    ASSERT_TRUE(oPass.Generate(13));
    // Position is the last vertex input here. HLSL takes no comma before the closing parenthesis,
    // so the separator must depend on whether another input follows.
    EXPECT_NE(oPass.m_sVertex.find("\tfloat4 vPosition : POSITION\n\t)\n{"), std::string::npos) << oPass.m_sVertex;
    EXPECT_EQ(oPass.m_sVertex.find("vViewNormal"), std::string::npos);
    // The search covers the whole text, so the transform helpers must be missing as definitions
    // too, not merely left uncalled.
    EXPECT_EQ(oPass.m_sVertex.find("TransformPosition"), std::string::npos);
    EXPECT_EQ(oPass.m_sVertex.find("TransformOutputPosition"), std::string::npos);
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
}

TEST(SHD_Skeleton, TerrainHasNoNormalTangentOrUVInputs)
{
    Pass oPass;
    // The pass asks for a UV channel and for occlusion from a texture, and the terrain flag has to
    // win over both. The UV input is left out and the occlusion becomes the constant 1.0f.
    oPass.m_stPass.m_ucPassFlags = 0x8;
    oPass.m_stPass.m_aulSeed[2] = 0x2000;  // UV channel 1
    oPass.m_aulPassFlags[0] = 0x8000;      // occlusion from a texture: not on terrain
    ASSERT_TRUE(oPass.Generate(13));
    for (const char* sz : {"NORMAL", "TANGENT0", "vUV"})
        EXPECT_EQ(oPass.m_sVertex.find(sz), std::string::npos) << sz;
    EXPECT_NE(oPass.m_sPixel.find("// *** this pixel shader is used by terrain ***\n"), std::string::npos);
    EXPECT_NE(oPass.m_sPixel.find("\tfloat fAmbientOcclusion = 1.0f;\n"), std::string::npos);
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
}

// One Pass object generates three times in a row. The later checks for missing text hold only
// because each run replaces the texts of the run before.
TEST(SHD_Skeleton, PixelDeclarationsByLevel)
{
    Pass oPass;
    ASSERT_TRUE(oPass.Generate(10));
    EXPECT_NE(oPass.m_sPixel.find("#define HALF   float\n"), std::string::npos);
    // Level 10 has neither form of the boolean switches: no packed vector and no bool registers.
    EXPECT_EQ(oPass.m_sPixel.find("afBoolParams"), std::string::npos);
    EXPECT_EQ(oPass.m_sPixel.find("bool gab_"), std::string::npos);
    EXPECT_NE(oPass.m_sPixel.find("// Constants for pixel shader 2.0x"), std::string::npos);
    ASSERT_TRUE(oPass.Generate(12));
    // At level 12 the switches travel in one float4, and a define maps the usual name to a
    // component of it. Shader code can then use gb_VertexAmbientOcclusion without knowing the
    // level.
    EXPECT_NE(oPass.m_sPixel.find("float4 afBoolParams : register(ki_VS_BoolParams);\n"), std::string::npos);
    EXPECT_NE(oPass.m_sPixel.find("#define gb_VertexAmbientOcclusion afBoolParams.y"), std::string::npos);
    EXPECT_EQ(oPass.m_sPixel.find("bool gab_"), std::string::npos);
    ASSERT_TRUE(oPass.Generate(13));
    EXPECT_NE(oPass.m_sPixel.find("// Constants for pixel shader 3.0"), std::string::npos);
    // At level 13 the switches are real bool constants with registers of their own, so the packed
    // vector must be gone.
    EXPECT_NE(oPass.m_sPixel.find("bool gab_CompressedNM_5 : register(ki_VS_BoolCompressedNM_5);"), std::string::npos);
    EXPECT_NE(oPass.m_sPixel.find("bool gb_VertexAmbientOcclusion : register(ki_VS_BoolVertexAmbientOccl);"),
              std::string::npos);
    EXPECT_EQ(oPass.m_sPixel.find("afBoolParams"), std::string::npos);
}

TEST(SHD_Skeleton, DoubleSkinningInTheVelocityPass)
{
    Pass oPass;
    // 0x18 joins the skinning bit 0x10 with 0x8, and the pass flag 0x20 makes it a velocity pass.
    // Velocity needs last frame's pose beside the current one, hence two matrix palettes at
    // different registers.
    oPass.m_stPass.m_aulSeed[2] = 0x18;
    oPass.m_stPass.m_ucPassFlags = 0x20;
    ASSERT_TRUE(oPass.Generate(13));
    const std::string& s = oPass.m_sVertex;
    EXPECT_NE(s.find("gam_BlendMatrices[90]    : register(c119)"), std::string::npos);
    EXPECT_NE(s.find("gam_BlendMatrices_Previous[90] : register(c20)"), std::string::npos);
    EXPECT_EQ(s.find("gmViewToWorldMatrix"), std::string::npos);
    EXPECT_NE(s.find("gam_BlendMatrices_Previous[ai_Indices.x + 0]"), std::string::npos);
    // The velocity pass writes its colour as it stands, where the ordinary output below goes
    // through saturate. Clamping to the range 0 to 1 would lose negative values.
    EXPECT_NE(oPass.m_sPixel.find("\n\tOutput.Color = vFinalColor;"), std::string::npos);
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
}

TEST(SHD_Skeleton, MorphTargetsTakeTexcoordThreeToTen)
{
    Pass oPass;
    oPass.m_stPass.m_aulSeed[2] = 0x20;
    ASSERT_TRUE(oPass.Generate(13));
    // Sources and destinations numbered 0 to 3 make eight inputs, which fill TEXCOORD3 to
    // TEXCOORD10. Checking the first and the last pins down both ends of the range.
    EXPECT_NE(oPass.m_sVertex.find("vMorphSrc0 : TEXCOORD3,"), std::string::npos);
    EXPECT_NE(oPass.m_sVertex.find("vMorphDst3 : TEXCOORD10"), std::string::npos);
    // The four targets share one temporary, so its declaration must not be repeated for each of
    // them.
    EXPECT_EQ(Count(oPass.m_sVertex, "float3 vTemp"), 1u);
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
}

TEST(SHD_Skeleton, InterpolatorOverflowEndsBothTextsWithTheErrorLine)
{
    Pass oPass;
    SHD_cl_Node* poLast = nullptr;
    // Nine probes at four components each ask for 36 of the 32 available. They are chained, each
    // feeding the next and the last feeding the output, so that walking back from the output
    // reaches all of them.
    for (u32 i = 0; i < 9; ++i) {  // 36 components
        Probe* po = AddProbe(oPass, poLast ? 1 : 0, true);
        if (poLast)
            Connect(po, 0, poLast);
        poLast = po;
    }
    Connect(oPass.m_poOutput, 1, poLast);
    // Overflow does not make the generation fail. It is reported through a line at the end of both
    // texts that is not HLSL, so the error comes up when the text is compiled.
    ASSERT_TRUE(oPass.Generate(13));
    const std::string sEnd = "\nError too many interpolators\n\n";
    // This has to stop the test on a short text. The subtraction below is unsigned and would wrap
    // round, and substr would then throw.
    ASSERT_GE(oPass.m_sVertex.size(), sEnd.size());
    EXPECT_EQ(oPass.m_sVertex.substr(oPass.m_sVertex.size() - sEnd.size()), sEnd);
    EXPECT_EQ(oPass.m_sPixel.substr(oPass.m_sPixel.size() - sEnd.size()), sEnd);
    EXPECT_NE(CompileErrors(oPass.m_sPixel, "PixelShader_Main", "ps_3_0"), "");
}

// The nodes are emitted twice for one generation. The second time a node can read how many
// components the first run left free, and spend them if it wants to.
TEST(SHD_Skeleton, SecondRunSeesTheFirstRunsFreeComponents)
{
    Pass oPass;
    Probe* po = AddProbe(oPass, 0, true);
    Connect(oPass.m_poOutput, 1, po);
    ASSERT_TRUE(oPass.Generate(13));
    EXPECT_EQ(po->m_ulSeenSecondRun, 1u);
    // The probe took four components in the first run, so 32 - 4 = 28 are left for the second.
    EXPECT_EQ(po->m_ulSeenFree, 28u);
    EXPECT_NE(oPass.m_sVertex.find("\tfloat4 MainInterpolator00 : TEXCOORD0;"), std::string::npos);
    // It is the last pixel parameter and so ends without a comma, unlike the parameter line in the
    // packing test, where others follow.
    EXPECT_NE(oPass.m_sPixel.find("\tin float4 MainInterpolator00 : TEXCOORD0\n"), std::string::npos);
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
}

// ---- the emitter contract

TEST(SHD_Contract, SamplerDeclaredOncePerRegister)
{
    ContextPtr pst = NewContext();
    SHD_fn_vDeclareSampler(pst.get(), 3, false);
    SHD_fn_vDeclareSampler(pst.get(), 3, false);
    SHD_fn_vDeclareSampler(pst.get(), 8, true);
    SHD_fn_vDeclareSampler(pst.get(), 16, false);  // no such register
    // The whole stream is compared, so the repeated s3 and the refused register 16 must both leave
    // no trace, and declarations stay in the order of the calls.
    EXPECT_STREQ(SHD_fn_pszStream(pst.get(), SHD_eStream_PixelDecl),
                 "\tsampler s3 : register(s3);\n\tsamplerCUBE s8 : register(s8);\n");
}

TEST(SHD_Contract, EveryEmitGivesItsScratchStringsBack)
{
    // Emitters build expressions in strings from a shared pool. A node that kept one would move
    // the pool's position a little further on each emission, so the position is compared before
    // and after for each type.
    const u32 kTypes[] = {1, 16, 17, 18, 19, 20, 21, 30, 31, 76, 77, 99, 185};
    // Three settings send the emitters down different paths: two point lights with one spot light,
    // the no-light view, and exponential fog together with RGB16.
    for (const u32 ulL : {Lights(2, 1), 0x40u, 0x200000u | 0x80u}) {
        for (const u32 ulType : kTypes) {
            SCOPED_TRACE(ulType);
            ContextPtr pst = NewContext();
            pst->m_ulPassFlags = ulL;
            SHD_fn_vSetFlagsFromPass(pst.get(), nullptr, 0);
            NodePtr po(SHD_fn_pstCreateNode(ulType, nullptr));
            // The position is read after the context and the node exist, so only what bEmit takes
            // and gives back is measured.
            const u32 ulBefore = SHD_g_pstTextPool->m_ulNext;
            EXPECT_TRUE(po->bEmit(pst.get()));
            EXPECT_EQ(SHD_g_pstTextPool->m_ulNext, ulBefore);
            // Pixel-stage nodes still head both bodies.
            const std::string sHeader = std::string("\n\t// ---- ") + po->pstGetDescriptor()->m_szSid + " ----\n";
            EXPECT_NE(std::string(SHD_fn_pszStream(pst.get(), SHD_eStream_VertexBody)).find(sHeader),
                      std::string::npos);
            EXPECT_NE(std::string(SHD_fn_pszStream(pst.get(), SHD_eStream_PixelBody)).find(sHeader),
                      std::string::npos);
        }
    }
}

// Two nodes of a type must share the functions, constants and defines they need but keep their own
// results. The doubled types 16, 17 and 21 would fail to compile if shared text were written per
// node.
TEST(SHD_Contract, TwoNodesOfOneTypeCompile)
{
    Pass oPass;
    oPass.m_aulPassFlags[0] = Lights(2, 1);
    // The probe serves as a collector: its eight inputs pull the eight nodes into a single pass
    // through one output input.
    Probe* poMix = AddProbe(oPass, 8);
    const u32 kTypes[] = {16, 16, 17, 17, 18, 21, 21, 99};
    for (u32 i = 0; i < 8; ++i)
        Connect(poMix, i, oPass.Node(kTypes[i]), SHD_eSelector_XYZW, 0);
    Connect(oPass.m_poOutput, 1, poMix);
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
    const std::string& sP = oPass.m_sPixel;
    // Lights(2, 1) means two point lights and one spot light, and the two counts go into separate
    // defines.
    EXPECT_EQ(Count(sP, "#define NUMBER_OF_LIGHTS 2"), 1u);
    EXPECT_EQ(Count(sP, "#define NUMBER_OF_SPOT_LIGHTS 1"), 1u);
    // The search text includes the array size, so it matches the declaration and not the places
    // that index the array.
    EXPECT_EQ(Count(sP, "gav_PointLightPositions[ki_VS_MaxPointLightsCount]"), 1u);
    EXPECT_EQ(Count(sP, "float4 CalculateDiffuseLightingPixelLight("), 1u);
    EXPECT_EQ(Count(sP, "float fComputeNearFarAttenuation("), 1u);
    EXPECT_EQ(Count(sP, "float4\tgv_AmbientCube : register(ki_VS_FloatAmbient);"), 1u);
    EXPECT_EQ(Count(sP, "float4 v4SpecularResult"), 1u);
    EXPECT_EQ(Count(oPass.m_sVertex, "void MergeLightsForDiffuse("), 1u);
    EXPECT_EQ(Count(oPass.m_sVertex, "int4     g_mNbPointLights"), 1u);
}

// ---- lighting and output

TEST(SHD_Lighting, UnconnectedPowerAndSpotFactorDefaults)
{
    Pass oPass;
    oPass.m_aulPassFlags[0] = Lights(1, 1);
    Connect(oPass.m_poOutput, 1, oPass.Node(17));
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
    // Nothing is connected to the node, so the call is made of defaults only. The exponent is the
    // default 9 with a small constant added in the shader text, an addend that keeps an exponent
    // of zero from reaching the power function as exactly zero.
    EXPECT_NE(oPass.m_sPixel.find("\tv4SpecularResult += CalculateSpecularLightingUPL(vViewPosition, "
                                  "float3(1.000000,0.000000,0.000000), float4(1.000000,1.000000,1.000000,0.000000), "
                                  "9.000000 + 0.000001); \n"),
              std::string::npos)
        << oPass.m_sPixel;
    // The spot term has a factor of its own in front, which is 1 when unconnected and so leaves
    // the light unchanged.
    EXPECT_NE(oPass.m_sPixel.find("\tv4SpecularResult += 1.000000 * CalculateSpotSpecularLightingUPL("),
              std::string::npos);
}

TEST(SHD_Lighting, SpecularResultAfterSpecularLightingDeclaresNothing)
{
    Pass oPass;
    oPass.m_aulPassFlags[0] = Lights(1, 0);
    Probe* poMix = AddProbe(oPass, 2);
    // The order of the inputs matters: node 17 is emitted first and declares v4SpecularResult, and
    // node 77 must then use that variable instead of declaring it.
    Connect(poMix, 0, oPass.Node(17));
    Connect(poMix, 1, oPass.Node(77));
    Connect(oPass.m_poOutput, 1, poMix);
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
    const std::string& s = oPass.m_sPixel;
    EXPECT_EQ(Count(s, "float4 v4SpecularResult"), 1u);
    const size_t ulResult = s.find("// ---- eSID_SpecularResult ----\n");
    // A missing header has to end the test here, because substr below throws when it is given
    // npos.
    ASSERT_NE(ulResult, std::string::npos);
    // ulResult points at the slashes, past the line break and tab that start the pattern, so the
    // search skips this header and finds the next one. That one must be the collecting probe's,
    // which puts node 77 directly before it.
    EXPECT_EQ(s.find("\n\t// ---- ", ulResult), s.find("\n\t// ---- eSID_ConstantColor"));
    EXPECT_EQ(s.substr(ulResult).find("v4SpecularResult ="), std::string::npos);
}

TEST(SHD_Lighting, NoLightsGiveZeroPlusTheVertexMergedTerm)
{
    Pass oPass;
    SHD_cl_Node* poDiffuse = oPass.Node(16);
    Connect(oPass.m_poOutput, 1, poDiffuse);
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
    // The output name is made by the generator, so it is read from the node after the run and not
    // written out here.
    const std::string sName = poDiffuse->m_aszOutputNames[0];
    EXPECT_NE(oPass.m_sPixel.find("\tfloat4 " + sName + " = float4(0,0,0,0);\n"), std::string::npos);
    EXPECT_NE(oPass.m_sPixel.find("   " + sName + " += CalculateDiffuseLighting(vDiffuseLightColor, "),
              std::string::npos);
    // The argument in the search text tells a call from the function's definition. With no
    // per-pixel lights there is nothing to call it for, and the light merged in the vertex shader
    // is the only term added to zero.
    EXPECT_EQ(oPass.m_sPixel.find("CalculateDiffuseLightingPixelLight(vViewPosition"), std::string::npos);
    EXPECT_NE(oPass.m_sVertex.find("MergeLightsForDiffuse(vViewPosition, vViewNormal.xyz"), std::string::npos);
}

TEST(SHD_Lighting, LightModeOneWritesNoFog)
{
    Pass oPass;
    oPass.m_aulPassFlags[0] = 0x200000;
    ASSERT_TRUE(oPass.Generate(13));
    // The first run proves that this pass does write fog, so that its absence in the second run
    // can only come from the light mode.
    EXPECT_NE(oPass.m_sPixel.find("float fFogLF = saturate(1.0 / (exp("), std::string::npos);
    SHD_g_ulGraphLightMode = 1;
    // The result is kept and the global reset before the assertion. A failing ASSERT returns at
    // once and would leave light mode 1 on for the tests that follow.
    const bool b = oPass.Generate(13);
    SHD_g_ulGraphLightMode = 0;
    ASSERT_TRUE(b);
    EXPECT_EQ(oPass.m_sPixel.find("fFogLF"), std::string::npos);
}

TEST(SHD_Lighting, DepthOffsetAndPixelCondition)
{
    Pass oPass;
    // The offset node hangs on the pass's own depth input, not on the output node. Unconnected it
    // gives 0.000000, so the depth written equals ScreenZ.
    oPass.m_poZOffset = oPass.Node(76);
    SHD_cl_Node* poCondition = oPass.Node(SHD_C_ulTypePreNZCondition);
    Connect(oPass.m_poOutput, 0, poCondition, SHD_eSelector_X);
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
    EXPECT_NE(oPass.m_sPixel.find("\tfloat NewZ : DEPTH0;\n"), std::string::npos);
    EXPECT_NE(oPass.m_sPixel.find("\tOutput.NewZ = ScreenZ + 0.000000*v4ProjPosition_Temp.x;\n"), std::string::npos);
    // The unconnected condition defaults to 1, which is above the 0.001 threshold, so the pixel is
    // drawn. A pixel that fails it gets zero in all four channels.
    const size_t ulOpen = oPass.m_sPixel.find("if (1.000000 > 0.001f) \n{\n\n");
    const size_t ulClose = oPass.m_sPixel.find("}\n else\n{\nOutput.Color = float4(0,0,0,0); \n} \n\n");
    ASSERT_NE(ulOpen, std::string::npos);
    ASSERT_NE(ulClose, std::string::npos);
    // The positions show that the branch encloses the colour work from the declaration of
    // FinalColor to the write of the output, so a rejected pixel skips all of it.
    EXPECT_LT(ulOpen, oPass.m_sPixel.find("float4 FinalColor"));
    EXPECT_GT(ulClose, oPass.m_sPixel.find("Output.Color = saturate(FinalColor)"));
}

// ---- a table of passes through the compiler at every level

TEST(SHD_Generate, PassesCompileAtEveryLevel)
{
    // The values from None to LocShadow index kFeedTypes below and must keep its order: Diffuse is
    // 1 and finds type 16, LocShadow is 9 and finds type 31. The last three have no entry there
    // and are wired by their own branches.
    enum Feed { None, Diffuse, Specular, DiffSpec, Sun, SunNoShadow, SpecSun, Ambient, ParShadow, LocShadow, ZOff,
                Condition, TargetLum };
    struct Case {
        const char* m_szName;
        Feed m_eFeed;
        u32 m_ulW2, m_ulW3, m_ucF, m_ulL;
    };
    std::vector<Case> aCases = {
        {"output alone", None, 0, 0, 0, 0},
        {"sun", Sun, 0, 0, 0, 0},
        {"sun without shadow", SunNoShadow, 0, 0, 0, 0},
        {"specular sun", SpecSun, 0, 0, 0, 0},
        {"ambient and self-illumination", Ambient, 0, 0, 0, 0},
        {"parallel shadow map", ParShadow, 0, 0, 0, 0},
        {"local shadow map", LocShadow, 0, 0, 0, 0},
        {"depth offset", ZOff, 0, 0, 0, 0},
        {"pixel condition", Condition, 0, 0, 0, 0},
        {"exponential fog", Diffuse, 0, 0, 0, 0x200000},
        {"linear fog", Diffuse, 0, 0, 0, 0x400000},
        {"fog darkens", Diffuse, 0, 0, 0, 0x40200000},
        {"RGB16", Diffuse, 0, 0, 0, 0x80},
        {"RGB16 with target luminance", TargetLum, 0, 0, 0, 0x80},
        {"target luminance", TargetLum, 0, 0, 0, 0},
        {"no-light view", DiffSpec, 0, 0, 0, 0x40},
        {"particles", Diffuse, 0, 0, 0x4, Lights(1, 0)},
        {"skinned", Diffuse, 0x10, 0, 0, Lights(1, 0)},
        {"compressed", Diffuse, 0x200, 0, 0, 0},
        {"morphed", Diffuse, 0xE0, 0, 0, 0},
        {"instanced vegetation", Diffuse, 0x2000000, 0, 0, 0},
        {"instanced vegetation with atlas", Diffuse, 0x4000000, 0, 0, 0},
        {"detail grass", Diffuse, 0, 0x400, 0, 0},
        {"detail grass with disturbers", Diffuse, 0, 0x80400, 0, 0},
        {"velocity", None, 0, 0, 0x20, 0},
        {"velocity skinned twice", None, 0x18, 0, 0x20, 0},
        {"vertex light colour", Diffuse, 0x20000000, 0, 0, 0},
        {"second depth pre-pass", None, 0x10000000, 0x8000, 0, 0},
        {"final colour with du/dv depth", None, 0, 0x6000, 0, 0},
        {"alpha test by blending", None, 0x80000, 0, 0, 0},
    };
    // Three point light counts, two spot light counts and three feeds add 18 cases. The
    // combination of 0 and 0 keeps the unlit text in the table.
    for (u32 p : {0u, 1u, 8u})
        for (u32 s : {0u, 2u}) {
            aCases.push_back({"diffuse", Diffuse, 0, 0, 0, Lights(p, s)});
            aCases.push_back({"specular", Specular, 0, 0, 0, Lights(p, s)});
            aCases.push_back({"diffuse and specular", DiffSpec, 0, 0, 0, Lights(p, s)});
        }
    for (const Case& c : aCases) {
        // The L word goes into the trace because the lighting cases added in the loop share their
        // names across the light counts.
        SCOPED_TRACE(std::string(c.m_szName) + " L " + std::to_string(c.m_ulL));
        Pass oPass;
        oPass.m_stPass.m_aulSeed[2] = c.m_ulW2;
        oPass.m_stPass.m_aulSeed[3] = c.m_ulW3;
        oPass.m_stPass.m_ucPassFlags = static_cast<u8>(c.m_ucF);
        oPass.m_aulPassFlags[0] = c.m_ulL;
        static const u32 kFeedTypes[] = {0, 16, 17, 99, 18, 19, 20, 21, 30, 31};
        if (c.m_eFeed >= Diffuse && c.m_eFeed <= LocShadow) {
            SHD_cl_Node* po = oPass.Node(kFeedTypes[c.m_eFeed]);
            // The depth writers end the pixel function; the output's unused input reaches them.
            if (c.m_eFeed >= ParShadow)
                Connect(oPass.m_poOutput, 3, po, SHD_eSelector_X);
            else
                Connect(oPass.m_poOutput, 1, po);
        } else if (c.m_eFeed == ZOff) {
            oPass.m_poZOffset = oPass.Node(76);
        } else if (c.m_eFeed == Condition) {
            Connect(oPass.m_poOutput, 0, oPass.Node(SHD_C_ulTypePreNZCondition), SHD_eSelector_X);
        } else if (c.m_eFeed == TargetLum) {
            // The target luminance input belongs to the graph's main node, not to the output node
            // that the other feeds use. A probe without inputs is enough to make it connected.
            Connect(oPass.m_pstGraph->m_poMainNode, 13, AddProbe(oPass, 0), SHD_eSelector_X);
        }
        EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
    }
}

TEST(SHD_Contract, TextOutgrowingItsStreamFailsTheRun)
{
    // This node writes 140 lines of 1001 characters, 140140 in all, against a stream of 131072.
    // Spaces mean nothing in HLSL, so size is the only thing wrong with the text.
    class Bulky : public Probe {
    public:
        bool bEmit(SHD_st_GenContext* pst) override
        {
            const std::string sLine(1000, ' ');
            for (u32 i = 0; i < 140; ++i)  // 140 KB into a 128 KB stream
                SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelBody), "%s\n", sLine.c_str());
            // The node does not report the overflow itself. It answers as Probe does, so the
            // generator has to notice that the stream ran out.
            return Probe::bEmit(pst);
        }
        u32 ulGetSize() const override { return sizeof *this; }
    };
    Pass oPass;
    // The node is built by placement new in 16-byte aligned memory, and vInit ties it to the
    // graph. The test does not free it. ulGetSize is overridden to give the size of the derived
    // class, which is the size allocated here.
    void* p = ENG_fn_pAlignedAlloc16(sizeof(Bulky));
    auto* po = new (p) Bulky();
    po->vInit(oPass.m_pstGraph);
    Connect(oPass.m_poOutput, 1, po);
    EXPECT_FALSE(oPass.Generate(13));
    // Nothing was assembled into the destinations.
    EXPECT_EQ(oPass.m_sVertex, "");
    EXPECT_EQ(oPass.m_sPixel, "");
}


TEST(SHD_Generate, AFailedEmitFailsTheRunAndLeavesTheDestinations)
{
    class Failing : public Probe {
    public:
        bool bEmit(SHD_st_GenContext*) override { return false; }
        u32 ulGetSize() const override { return sizeof *this; }
    };
    Pass oPass;
    void* p = ENG_fn_pAlignedAlloc16(sizeof(Failing));
    auto* po = new (p) Failing();
    po->vInit(oPass.m_pstGraph);
    Connect(oPass.m_poOutput, 1, po, SHD_eSelector_XYZW);
    // The generator is called directly here, without Pass::Generate and its level argument, so the
    // level has to be set for the scope.
    LevelScope oLevel(13);
    // The buffers hold just 16 characters, far less than a shader. The test relies on a failed run
    // writing nothing at all, not even an empty string, so the marker text must survive.
    char szVertex[16] = "kept", szPixel[16] = "kept";
    EXPECT_FALSE(SHD_fn_lGenerateGraphHLSL(oPass.m_pstGraph, &oPass.m_stPass, oPass.m_poOutput,
                                           oPass.m_aulElements.data(), szVertex, szPixel, nullptr, nullptr, nullptr,
                                           oPass.m_aulPassFlags));
    EXPECT_STREQ(szVertex, "kept");
    EXPECT_STREQ(szPixel, "kept");
}

}  // namespace
