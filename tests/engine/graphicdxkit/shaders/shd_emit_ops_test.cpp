// The operator, colour, time, bump, cube-map and mapping-coordinate nodes:
// their fragments, and graphs holding two nodes of each type compiled in
// plain, skinned and particle passes at every level.
#include "tests/engine/graphicdxkit/shaders/shd_gen_fixture.h"

#include <algorithm>

namespace {

using namespace shd_test;

// The count sits in the low bits of pass-flags word 0, below the light counts that Lights packs
// from bit 8 upwards.
constexpr u32 kTwoCubes = 2;  // light word: two cube maps bound
// CompileTwoOfType takes this type down a path of its own, at level 13 only.
constexpr u32 kTypeRandomWave = 174;

// One kind of pass: m_ulW2 goes to seed word 2 of the draw context, m_ucF to its pass flags, and
// the name in front of a reported failure.
struct PassKind {
    const char* m_szName;
    u32 m_ulW2;
    u8 m_ucF;
};
constexpr PassKind kPassKinds[] = {{"plain", 0, 0}, {"skinned", 0x10, 0}, {"particles", 0, 0x4}};

// Picks the selector that covers every component of an output, so a connection asks for neither
// more nor less than the node gives. Any type other than one to three floats is taken as four.
SHD_eSelector WholeSelector(SHD_eValueType eType)
{
    switch (eType) {
    case SHD_eValueType_Float1: return SHD_eSelector_X;
    case SHD_eValueType_Float2: return SHD_eSelector_XY;
    case SHD_eValueType_Float3: return SHD_eSelector_XYZ;
    default: return SHD_eSelector_XYZW;
    }
}

// A vertex-stage value reaches the pixel stage through a bridge.
bool VertexStage(const SHD_cl_Node* po)
{
    // Only output 0 is asked, which is also the output that CompileTwoOfType connects.
    const SHD_eAttribute e = po->eGetOutputAttribute(0);
    return e == SHD_eAttribute_VertexUV || e == SHD_eAttribute_VertexColour;
}

// Two nodes of a type feeding the pass output; the first compile failure.
std::string CompileTwoOfType(u32 ulType)
{
    // Two nodes of a type, because a second one is what reveals a register, function or variable
    // declared twice. The pass is built anew for each kind, and the first failure ends the search.
    for (const PassKind& stKind : kPassKinds) {
        Pass oPass;
        oPass.m_stPass.m_aulSeed[2] = stKind.m_ulW2;
        oPass.m_stPass.m_ucPassFlags = stKind.m_ucF;
        // Set for every type, so that the cube-map nodes have cubes to sample.
        oPass.m_aulPassFlags[0] = kTwoCubes;
        Probe* poMix = AddProbe(oPass, 2);
        for (u32 i = 0; i < 2; ++i) {
            SHD_cl_Node* po = oPass.Node(ulType);
            // Taken from the node itself, before a bridge may replace it in po: the bridge's input
            // needs the selector of the value that feeds it.
            const SHD_eSelector eSel = WholeSelector(po->eGetOutputType(0, 0));
            if (VertexStage(po)) {
                SHD_cl_Node* poBridge = oPass.Node(190);  // eSID_VertexRGBAToPixel
                if (!poBridge->bConnect(0, po, eSel, 0))
                    return "no bridge";
                po = poBridge;
            }
            // The selector is worked out again here, since po may now be the bridge, whose output
            // type can differ from the node's.
            if (!poMix->bConnect(i, po, WholeSelector(po->eGetOutputType(0, 0)), 0))
                return "not connected";
        }
        if (!oPass.m_poOutput->bConnect(1, poMix, SHD_eSelector_XYZW, 0))
            return "output not connected";
        // The 2.x preludes give the random wave no register.
        std::string s;
        if (ulType == kTypeRandomWave) {
            // Type 174 is generated at level 13 alone, and only its pixel text is compiled.
            if (!oPass.Generate(13))
                return "generation failed";
            s = CompileErrors(oPass.m_sPixel, "PixelShader_Main", "ps_3_0");
        } else {
            s = oPass.CompileAtEveryLevel();
        }
        if (!s.empty())
            return std::string(stKind.m_szName) + ": " + s;
    }
    return "";
}

// Reports each type under its descriptor's name and goes on after a failure, so one run shows
// every broken type of the list.
void ExpectTypesCompile(std::initializer_list<u32> aulTypes)
{
    for (const u32 ulType : aulTypes) {
        SCOPED_TRACE(SHD_C_astNodeDescriptors[ulType].m_szSid);
        EXPECT_EQ(CompileTwoOfType(ulType), "");
    }
}

TEST(SHD_Compile, OperatorColourAndTimeNodes)
{
    // Type 174 in this list is the one that is compiled at level 13 only; the others go through
    // all three levels.
    ExpectTypesCompile({32,  35,  33,  36,  34,  37,  167, 168, 69,  71,  70,  160, 159, 41,  45,  42,  46,  43,
                        65,  66,  67,  51,  63,  68,  130, 47,  78,  48,  49,  176, 179, 61,  82,  81,  72,  100,
                        146, 101, 164, 181, 173, 182, 174, 141, 143, 145, 118, 126, 123, 190, 158, 162, 163});
}

TEST(SHD_Compile, BumpNodes)
{
    ExpectTypesCompile({39, 40, 79, 80, 83, 93, 98, 131, 135});
}

TEST(SHD_Compile, CubeMapNodes)
{
    ExpectTypesCompile({88, 89, 90, 132});
}

TEST(SHD_Compile, MappingNodes)
{
    // The bridge, type 60, is not in this list; VertexToPixelBridgePassesWhatThePixelStageReads
    // compiles it with a source connected.
    ExpectTypesCompile({55, 56, 58, 59, 73, 74, 114, 115, 116, 117, 136, 137, 139, 170, 171, 172, 177});
}

// ---- fragments

// One node emitted alone into a fresh context at a level; the stream asked for.
struct Emitted {
    // Copies of the streams, because the context and its text pool are gone once EmitWith has
    // returned.
    std::string m_sPixel, m_sVertex, m_sPixelDecl;
};

// Emits only the node it is given; a source connected to one of its inputs is not emitted by this
// helper. The caller keeps the node, sets its parameters and connections beforehand, and can still
// read its output names afterwards. The last two arguments stand in for state that a test wants to
// fix by hand.
Emitted EmitWith(SHD_cl_Node* po, s32 lLevel = 13, u32 ulPassFlags = kTwoCubes, u32 ulSecondRun = 0,
                 u32 ulFree = 0)
{
    ContextPtr pst = NewContext(lLevel);
    pst->m_ulPassFlags = ulPassFlags;
    pst->m_ulSecondRun = ulSecondRun;
    pst->m_ulFreeComponents = ulFree;
    EXPECT_TRUE(po->bEmit(pst.get()));
    return {SHD_fn_pszStream(pst.get(), SHD_eStream_PixelBody), SHD_fn_pszStream(pst.get(), SHD_eStream_VertexBody),
            SHD_fn_pszStream(pst.get(), SHD_eStream_PixelDecl)};
}

NodePtr NewNode(u32 ulType)
{
    // Made without a sub-graph, so the returned pointer is the node's owner and must outlive every
    // use of its output names.
    return NodePtr(SHD_fn_pstCreateNode(ulType, nullptr));
}

bool Has(const std::string& s, const std::string& sWhat)
{
    return s.find(sWhat) != std::string::npos;
}

TEST(SHD_Arithmetic, UnconnectedInputsTakeTheOperatorsNeutralValue)
{
    // A missing factor becomes 1 and a missing summand 0, so an operator with one connected input
    // passes that input through unchanged.
    EXPECT_TRUE(Has(EmitWith(NewNode(32).get()).m_sPixel,
                    "(float4(1.000000,1.000000,1.000000,1.000000))*(float4(1.000000,1.000000,1.000000,1.000000))"));
    EXPECT_TRUE(Has(EmitWith(NewNode(34).get()).m_sPixel,
                    "(float4(0.000000,0.000000,0.000000,0.000000))+(float4(0.000000,0.000000,0.000000,0.000000))"));
}

// Each row sets parameters and expects the constants derived from them. In row 164 a parameter of
// 4 becomes the factor 1/4 = 0.250000 and 3 becomes 2 * 3 = 6.000000, while row 173 keeps the 3.
// In row 143, 12 becomes 12/24 = 0.500000. In row 145, 6 gives 1 - 2 * |0.5 - 6/24| = 0.500000.
TEST(SHD_Arithmetic, ParametersAsPrinted)
{
    struct Case {
        u32 m_ulType;
        std::vector<std::pair<u32, f32>> m_aFloats;
        std::vector<std::pair<u32, u32>> m_aInts;
        std::vector<const char*> m_aszTexts;
    };
    // The integer parameters of rows 100 and 146 are steps of 255, widened by a tenth of a step:
    // 10 gives 9.9/255 = 0.038824 and 20 gives 20.1/255 = 0.078824. In row 146 the third parameter
    // is the width of the ramps, 5 steps inwards from each end: (10 + 5 - 0.1)/255 = 0.058431 and
    // (20 - 5 + 0.1)/255 = 0.059216.
    const Case kCases[] = {
        {100, {}, {{0, 10}, {1, 20}}, {"step(0.038824,", "1.0f-step(0.078824,"}},
        {146, {}, {{0, 10}, {1, 20}, {2, 5}}, {"smoothstep(0.038824,0.058431,", "1.0f-smoothstep(0.059216,0.078824,"}},
        {164, {{0, 4.0f}, {1, 3.0f}}, {}, {" * ( 0.250000 ); \n", "- 0.5f ) * 6.000000; \n"}},
        {173, {{0, 4.0f}, {1, 3.0f}}, {}, {" * ( 0.250000 ); \n", ") * 3.000000; \n"}},
        {141, {{0, 0.25f}}, {}, {"saturate(g_vTimeVector.y / 0.250000)"}},
        {143, {{0, 12.0f}}, {}, {"saturate(g_vTimeVector.z / 0.500000)", "(g_vTimeVector.z - 0.500000)"}},
        {145, {{0, 6.0f}}, {}, {"1.0f - 2.0f*abs(0.5f-g_vTimeVector.z)", "/ 0.500000)", "+ (-0.2)) * 2.000000;"}},
        {69, {{0, 2.0f}}, {}, {"*float4(2.000000, 1.000000,1.000000,1.000000);\n"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.m_ulType);
        NodePtr po = NewNode(c.m_ulType);
        for (const auto& [ulIndex, f] : c.m_aFloats)
            ASSERT_TRUE(SHD_fn_bSetNodeParamFloat(po.get(), ulIndex, f));
        for (const auto& [ulIndex, ul] : c.m_aInts)
            ASSERT_TRUE(SHD_fn_bSetNodeParamUInt(po.get(), ulIndex, ul));
        // Parameters that the row doesn't name keep the defaults of a new node.
        const std::string sPB = EmitWith(po.get()).m_sPixel;
        for (const char* sz : c.m_aszTexts)
            EXPECT_TRUE(Has(sPB, sz)) << sz << "\n" << sPB;
    }
}

TEST(SHD_Arithmetic, WetMultiplierScalesOnlyInTheWetPass)
{
    // The parameter is 3 in both rounds, so the flag alone decides whether the factor appears in
    // the text.
    for (const bool bWet : {false, true}) {
        ContextPtr pst = NewContext();
        pst->m_ulGenFlagsA = bWet ? SHD_C_ulA_Wet : 0;
        NodePtr po = NewNode(160);
        ASSERT_TRUE(SHD_fn_bSetNodeParamFloat(po.get(), 0, 3.0f));
        EXPECT_TRUE(po->bEmit(pst.get()));
        EXPECT_EQ(Has(SHD_fn_pszStream(pst.get(), SHD_eStream_PixelBody), " = 3.000000 * float4("), bWet);
    }
}

// A variable declared inside the braces of the if is out of scope behind them. The shared node is
// also read by the probe after the block, so it has to be declared in front of it, while nodes
// that only the condition's input 1 needs belong inside.
TEST(SHD_Arithmetic, ConditionalBlockHoldsOnlyWhatItAloneReaches)
{
    Pass oPass;
    SHD_cl_Node* poCond = oPass.Node(158);
    SHD_cl_Node* poShared = oPass.Node(51);  // reached through input 1 and directly
    SHD_cl_Node* poInner = oPass.Node(63);   // reached only through input 1
    SHD_cl_Node* poMul = oPass.Node(32);
    Connect(poMul, 0, poShared);
    Connect(poMul, 1, poInner);
    Connect(poCond, 1, poMul);
    Probe* poMix = AddProbe(oPass, 2);
    Connect(poMix, 0, poCond);
    Connect(poMix, 1, poShared);
    Connect(oPass.m_poOutput, 1, poMix);
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
    const std::string& s = oPass.m_sPixel;
    const size_t ulIf = s.find("\tif (dot(" + std::string(poCond->m_aszOutputNames[0]));
    const size_t ulClose = s.find("\t" + std::string(poCond->m_aszOutputNames[0]) + " *= (");
    // Both positions must exist before they are compared: npos is the largest size_t, so a missing
    // mark would let the "less than" checks pass.
    ASSERT_NE(ulIf, std::string::npos);
    ASSERT_NE(ulClose, std::string::npos);
    const auto Declared = [&](const SHD_cl_Node* po) {
        return s.find(std::string("\tfloat4 ") + po->m_aszOutputNames[0] + " = ");
    };
    EXPECT_LT(Declared(poShared), ulIf);
    EXPECT_GT(Declared(poInner), ulIf);
    EXPECT_GT(Declared(poMul), ulIf);
    // Together with the check above, this puts the product between the opening of the block and
    // the line that follows its body.
    EXPECT_LT(Declared(poMul), ulClose);
}

TEST(SHD_Arithmetic, VertexValuesReachThePixelStage)
{
    for (const u32 ulType : {123u, 190u}) {
        // The node outlives EmitWith, because its output name is needed to build the expected
        // texts.
        NodePtr po = NewNode(ulType);
        const Emitted st = EmitWith(po.get());
        const std::string sName = po->m_aszOutputNames[0];
        // Type 123 carries three components and type 190 four; in a fresh context both start at
        // the first component of interpolator 00.
        const char* szType = ulType == 123 ? "float3" : "float4";
        EXPECT_TRUE(Has(st.m_sVertex, std::string("\t") + szType + " TMP_" + sName + " = float4("));
        EXPECT_TRUE(Has(st.m_sVertex, "\tOutput.MainInterpolator00.x = (TMP_" + sName + ").x;\n"));
        EXPECT_TRUE(Has(st.m_sPixel, std::string(szType) + " " + sName + " = " + szType + "(MainInterpolator00.x,"));
    }
}

TEST(SHD_Arithmetic, RainProcessThroughItsPrivateGraph)
{
    Pass oPass;
    SHD_cl_Node* poRain = oPass.Node(162);
    ASSERT_TRUE(SHD_fn_bSetNodeParamUInt(poRain, 0, 3));  // base UV channel
    ASSERT_TRUE(SHD_fn_bSetNodeParamUInt(poRain, 1, 4));  // noise texture stage
    Connect(oPass.m_poOutput, 1, poRain);
    oPass.m_aulPassFlags[0] = kTwoCubes;
    ASSERT_TRUE(oPass.Generate(13));
    // Channel 3 shows up as the input vUV3 on TEXCOORD3, and stage 4 as sampler s4 in the next
    // check, so both parameters reach the private graph.
    EXPECT_EQ(Count(oPass.m_sVertex, "float4 vUV3 : TEXCOORD3"), 1u);
    EXPECT_EQ(Count(oPass.m_sPixel, "tex2D(s4, "), 2u);
    EXPECT_TRUE(Has(oPass.m_sPixel, "\t\tfloat3 vWetCubeSpec = float3(0.000000,0.000000,0.000000) * (0.2f * fWetFresnel); \n"));
    EXPECT_TRUE(Has(oPass.m_sPixel, "\t\tvWetCubeSpec = vWetCubeSpec + float3(var_ConstantMUL_"));
    // Only level 13 is compiled with these parameters; the operator test above compiles the type
    // at every level with its defaults.
    EXPECT_EQ(CompileErrors(oPass.m_sPixel, "PixelShader_Main", "ps_3_0"), "");
    EXPECT_EQ(CompileErrors(oPass.m_sVertex, "VertexShader_Main", "vs_3_0"), "");
}

// ---- bump

TEST(SHD_Bump, CompressedNormalMapsFromLevelEleven)
{
    for (const u32 ulType : {40u, 83u, 93u})
        for (const s32 lLevel : {13, 12, 10}) {
            SCOPED_TRACE(std::to_string(ulType) + " level " + std::to_string(lLevel));
            NodePtr po = NewNode(ulType);
            // Parameter 0 is the texture stage: 3 appears both in gab_CompressedNM_3 and in
            // sampler s3.
            ASSERT_TRUE(SHD_fn_bSetNodeParamUInt(po.get(), 0, 3));
            const std::string sPB = EmitWith(po.get(), lLevel).m_sPixel;
            // Levels 13 and 12 carry the test for a compressed map, level 10 does not.
            EXPECT_EQ(Has(sPB, "if (gab_CompressedNM_3)"), lLevel >= 11);
            // The mapping input is unconnected, so the lookup falls back to the middle of the
            // texture at every level.
            EXPECT_TRUE(Has(sPB, "tex2D(s3, float2(0.500000,0.500000))"));
        }
}

TEST(SHD_Bump, ParticleNormalMapPacksTheVertexNormalAtEveryLevel)
{
    for (const s32 lLevel : {13, 12, 10}) {
        NodePtr po = NewNode(93);
        const Emitted st = EmitWith(po.get(), lLevel);
        EXPECT_EQ(Count(st.m_sVertex, "\tOutput.v3Normal = (v3Normal.xyz) * 0.5f + float3(0.5f,0.5f,0.5f);\n"), 1u);
        EXPECT_EQ(Count(st.m_sPixel, "\tfloat3 v3Normal = (2.0f * v3Normal_packed - (float3)1.0f);\n"), 1u);
    }
}

TEST(SHD_Bump, OffsetWithoutInputOneShiftsByTwoHundredths)
{
    NodePtr po = NewNode(98);
    const std::string sPB = EmitWith(po.get()).m_sPixel;
    EXPECT_TRUE(Has(sPB, "\t// Offset Bump mapping \n"));
    EXPECT_TRUE(Has(sPB, " * (-0.020000);\n"));
}

TEST(SHD_Bump, ReliefSearchStepCounts)
{
    // The first pair holds the node's defaults and is checked without setting anything; the second
    // pair goes in through parameters 3 and 4.
    for (const auto& [lSteps, lRecurse] : {std::pair<s32, s32>{3, 5}, {1, 2}}) {
        NodePtr po = NewNode(135);
        if (lSteps != 3) {
            ASSERT_TRUE(SHD_fn_bSetNodeParamUInt(po.get(), 3, static_cast<u32>(lSteps)));
            ASSERT_TRUE(SHD_fn_bSetNodeParamUInt(po.get(), 4, static_cast<u32>(lRecurse)));
        }
        const std::string sPD = EmitWith(po.get()).m_sPixelDecl;
        EXPECT_TRUE(Has(sPD, "\tconst int linear_search_steps = " + std::to_string(lSteps) + ";\n"));
        EXPECT_TRUE(Has(sPD, "\tconst int binary_search_steps = " + std::to_string(lRecurse) + ";\n"));
    }
}

// ---- cube maps

TEST(SHD_Cube, CountAboveTwoSamplesTwoCubes)
{
    for (const u32 ulType : {88u, 89u}) {
        NodePtr po = NewNode(ulType);
        // A count of 3 is passed, yet only samplers s8 and s9 may be declared and sampled: the
        // count is capped at two.
        const Emitted st = EmitWith(po.get(), 13, 3);
        EXPECT_TRUE(Has(st.m_sPixelDecl, "samplerCUBE s8 : register(s8);"));
        EXPECT_TRUE(Has(st.m_sPixelDecl, "samplerCUBE s9 : register(s9);"));
        EXPECT_FALSE(Has(st.m_sPixelDecl, "s10"));
        EXPECT_EQ(Count(st.m_sPixel, "texCUBEbias("), 2u);
        // Unconnected biases.
        EXPECT_TRUE(Has(st.m_sPixel, ulType == 88 ? ", 0.000000)) * gav_CubeMapColor1;"
                                                  : ", 150.000000);"));
    }
}

// With bit 0x40 added to the pass flags, types 88, 89 and 132 write a zero colour and sample
// nothing, although two cubes are bound. Type 90 keeps sampling.
TEST(SHD_Cube, CaptureBlacksOutAllButTheFakeCube)
{
    for (const u32 ulType : {88u, 89u, 132u, 90u}) {
        SCOPED_TRACE(ulType);
        NodePtr po = NewNode(ulType);
        const Emitted st = EmitWith(po.get(), 13, kTwoCubes | 0x40);
        const bool bBlack = ulType != 90;
        EXPECT_EQ(Has(st.m_sPixel, std::string("\tfloat4 ") + po->m_aszOutputNames[0] + " = float4(0,0,0,0); \n"),
                  bBlack);
        // The search text is also the beginning of texCUBEbias, so either kind of lookup is found.
        EXPECT_EQ(Has(st.m_sPixel, "texCUBE"), !bBlack);
    }
}

TEST(SHD_Cube, SpecularReflectionMovesToTheVertexStageWhenRoomIsLeft)
{
    struct Case {
        u32 m_ulSecondRun, m_ulFree, m_ulSourceType;
        bool m_bVertex;
    };
    // The first row meets all three conditions: a second run, at least 4 free components and a
    // source of type 14. Each other row breaks just one: no second run, 3 components instead of 4,
    // or a source of type 15.
    const Case kCases[] = {
        {1, 4, 14, true}, {0, 8, 14, false}, {1, 3, 14, false}, {1, 8, 15, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.m_ulSecondRun) + " " + std::to_string(c.m_ulFree));
        // Declared before the node that reads it, so it is destroyed after that node and the
        // connection never points at a dead source.
        NodePtr poNormal = NewNode(c.m_ulSourceType);
        NodePtr po = NewNode(88);
        ASSERT_TRUE(po->bConnect(0, poNormal.get(), SHD_eSelector_XYZ, 0));
        const Emitted st = EmitWith(po.get(), 13, kTwoCubes, c.m_ulSecondRun, c.m_ulFree);
        EXPECT_EQ(Has(st.m_sVertex, "\tfloat3 vTempNormalSpec = reflect(vViewPosition.xyz, vViewNormal.xyz);\n"),
                  c.m_bVertex);
        EXPECT_EQ(Has(st.m_sPixel, "float4(WorldSpecularVector.x, WorldSpecularVector.z, WorldSpecularVector.y, "),
                  c.m_bVertex);
    }
}

TEST(SHD_Cube, SecondFakeCubeDeclaresNothingMore)
{
    ContextPtr pst = NewContext();
    NodePtr po1 = NewNode(90), po2 = NewNode(90);
    EXPECT_TRUE(po1->bEmit(pst.get()));
    // Copied into a string before the second node is emitted; a bare pointer would show the
    // stream's later state and the comparison would prove nothing.
    const std::string sDecl = SHD_fn_pszStream(pst.get(), SHD_eStream_PixelDecl);
    EXPECT_TRUE(po2->bEmit(pst.get()));
    EXPECT_EQ(SHD_fn_pszStream(pst.get(), SHD_eStream_PixelDecl), sDecl);
    EXPECT_EQ(Count(sDecl, "samplerCUBE gs_FakeCubeMap : register(s11);"), 1u);
    EXPECT_EQ(Count(sDecl, "register(ki_VS_FloatViewToWorldMatrix)"), 1u);
}

// ---- mapping coordinates

TEST(SHD_Mapping, ScrollSpeedsInTenThousandths)
{
    // The speed is multiplied by 0.0001 and printed with six decimals. 1.0 gives 0.000100, while
    // 0.004 gives 0.0000004, which prints as 0.000000 and leaves that axis still.
    NodePtr po = NewNode(55);
    ASSERT_TRUE(SHD_fn_bSetNodeParamFloat(po.get(), 0, 1.0f));
    ASSERT_TRUE(SHD_fn_bSetNodeParamFloat(po.get(), 1, 0.004f));
    const std::string sPB = EmitWith(po.get()).m_sPixel;
    EXPECT_TRUE(Has(sPB, "_in.x + 0.000100 * g_vTimeVector.x"));
    EXPECT_TRUE(Has(sPB, "_in.y + 0.000000 * g_vTimeVector.x"));
}

TEST(SHD_Mapping, FlipBookGridFactors)
{
    for (const u32 ulType : {136u, 137u, 139u}) {
        NodePtr po = NewNode(ulType);
        const std::string sVB = EmitWith(po.get()).m_sVertex;
        EXPECT_TRUE(Has(sVB, "vIn * float4(0.250000, 0.250000, 0.0f, 0.0f) + float4(fColumn * 0.250000, (3.000000 - "
                             "fLine) * 0.250000, "));
        EXPECT_TRUE(Has(sVB, "frac((g_vTimeAndInflate.x + 0.000000 + 0.000000) / ((2.000000) + (0.000000)))"));
    }
    // The ping-pong runs 2N - 2 frames.
    EXPECT_TRUE(Has(EmitWith(NewNode(139).get()).m_sVertex, "floor(fTimeToUse * 30.000000)"));
}

TEST(SHD_Mapping, DuDvWithOnlyInputTwoUsesIt)
{
    // The pass only owns the probe. It is declared first, so the node connected to the probe is
    // destroyed before it.
    Pass oPass;
    Probe* poOffset = AddProbe(oPass, 0);
    NodePtr po = NewNode(170);
    // Only x is selected, so the same component fills both halves of the float2 in the expected
    // text, scaled by 0.15 on each axis.
    ASSERT_TRUE(po->bConnect(2, poOffset, SHD_eSelector_X, 0));
    const std::string sPB = EmitWith(po.get()).m_sPixel;
    EXPECT_TRUE(Has(sPB, std::string("float2(1.000000,1.000000) + float2(") + poOffset->m_aszOutputNames[0] +
                             ".x, " + poOffset->m_aszOutputNames[0] + ".x) * float2(0.150000, 0.150000)"))
        << sPB;
}

TEST(SHD_Mapping, VertexToPixelBridgePassesWhatThePixelStageReads)
{
    // Nobody reads it: nothing passes.
    NodePtr poAlone = NewNode(60);
    // The bridge has no reader here, so it must not use up any interpolator.
    const Emitted stAlone = EmitWith(poAlone.get());
    EXPECT_FALSE(Has(stAlone.m_sVertex, "MainInterpolator"));
    EXPECT_FALSE(Has(stAlone.m_sPixel, "MainInterpolator"));
    // The first round reads all four components of the bridge, the second only x.
    for (const SHD_eSelector eSel : {SHD_eSelector_XYZW, SHD_eSelector_X}) {
        SCOPED_TRACE(eSel);
        Pass oPass;
        SHD_cl_Node* poBridge = oPass.Node(60);
        Connect(poBridge, 0, oPass.Node(58));
        Probe* poMix = AddProbe(oPass, 1);
        Connect(poMix, 0, poBridge, eSel);
        Connect(oPass.m_poOutput, 1, poMix);
        EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
        const std::string sName = poBridge->m_aszOutputNames[0];
        EXPECT_TRUE(Has(oPass.m_sVertex, "\tfloat4 TMP_" + sName + " = "));
        // The vertex temporary stays a float4 in both rounds; only the pixel variable shrinks to
        // the components that are read.
        EXPECT_TRUE(Has(oPass.m_sPixel, eSel == SHD_eSelector_X ? "float " + sName + " = float(MainInterpolator"
                                                                 : "float4 " + sName + " = float4(MainInterpolator"));
    }
}

}  // namespace
