// The HLSL of the constant, engine-value, geometry and texture-sampling
// nodes: their fragments, the declarations written once however many nodes
// ask for them, the values passed between the stages, and the compile of
// every type, alone and twice, at each pixel-shader level.
#include "engine/graphicdxkit/shaders/shd_graph_nodes.h"
#include "tests/engine/graphicdxkit/shaders/shd_gen_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace shd_test;

// A stand-in for the vertex-to-pixel passers: its vertex-stage input reaches
// the pixel stage through interpolators of its own.
class VertexPasser : public SHD_cl_TableNode {
public:
    VertexPasser() : SHD_cl_TableNode(190) {}  // eSID_VertexRGBAToPixel's shape
    bool bEmit(SHD_st_GenContext* pst) override
    {
        // Text taken from the shared pool during the emit is given back when the mark leaves
        // scope, as the contract test below demands of the nodes it runs.
        SHD_cl_PoolMark oMark;
        SHD_fn_vWriteSectionHeader(pst, this);
        m_stSlots = {};
        char szFormat[SHD_C_ulOutputNameSize + 32];
        // This first formatting fills in the output name and turns the doubled percent sign into a
        // plain %s. The result is itself a format: for an output named n it reads "float4 n =
        // %s;", and the passing call puts the pixel-side value there.
        std::snprintf(szFormat, sizeof szFormat, "\tfloat4 %s = %%s;\n", m_aszOutputNames[0]);
        // Passes four components. The zeros are the values given for an input that nothing is
        // connected to.
        SHD_fn_vPassToPixel(pst, &m_stSlots, 4, SHD_fn_pszInputFloat4(&m_pstInputs[0], 0, 0, 0, 0), szFormat);
        return true;
    }
    u32 ulGetSize() const override { return sizeof *this; }

    SHD_st_InterpSlots m_stSlots{};
};

// Wraps the selected output of a vertex-stage node so that a pixel-stage consumer can read it. The
// caller connects the returned passer in place of poSource.
VertexPasser* AddPasser(Pass& oPass, SHD_cl_Node* poSource, SHD_eSelector eSelector)
{
    // The node is built in place in 16-byte aligned engine memory, so it must not be released with
    // a plain delete. vInit has to run before Connect, because it ties the node to the graph of
    // the pass.
    void* p = ENG_fn_pAlignedAlloc16(sizeof(VertexPasser));
    auto* po = new (p) VertexPasser();
    po->vInit(oPass.m_pstGraph);
    Connect(po, 0, poSource, eSelector);
    return po;
}

// Sets parameters 0, 1, 2 and so on in list order; parameters past the end of the list keep their
// defaults. The node is returned so that calls can be nested.
SHD_cl_Node* WithParams(SHD_cl_Node* po, std::initializer_list<f32> afValues)
{
    // The check in the loop is an EXPECT because gtest's ASSERT macros return without a value and
    // cannot be used in a function that returns one.
    u32 i = 0;
    for (const f32 f : afValues)
        EXPECT_TRUE(SHD_fn_bSetNodeParamFloat(po, i++, f));
    return po;
}

// Returns a copy, so text taken before a further emit can be compared with the stream after it.
std::string Stream(const ContextPtr& pst, SHD_eStream e)
{
    return SHD_fn_pszStream(pst.get(), e);
}

// ---- constants

TEST(SHD_Constants, IntensityScalesAllOfAConstantButOnlyTheColourOfMaterials)
{
    Pass oPass;
    // Four components followed by an intensity of 2. The constant scales all four: 0.5, 0.25, 1.0,
    // 0.5 becomes 1.0, 0.5, 2.0, 1.0. The two material nodes get the same numbers but must keep
    // their fourth component at 0.5.
    SHD_cl_Node* poConstant = WithParams(oPass.Node(2), {0.5f, 0.25f, 1.0f, 0.5f, 2.0f});
    SHD_cl_Node* poDiffuse = WithParams(oPass.Node(85), {0.5f, 0.25f, 1.0f, 0.5f, 2.0f});
    SHD_cl_Node* poVertex2 = WithParams(oPass.Node(188), {0.5f, 0.25f, 1.0f, 0.5f, 2.0f});
    Probe* poMix = AddProbe(oPass, 3);
    Connect(poMix, 0, poConstant);
    Connect(poMix, 1, poDiffuse);
    // This node's value lives in the vertex stage, so it goes through a passer to reach the
    // pixel-stage probe.
    Connect(poMix, 2, AddPasser(oPass, poVertex2, SHD_eSelector_XYZW));
    Connect(oPass.m_poOutput, 1, poMix);
    // Compiling also generates the text in m_sPixel and m_sVertex, so it has to come before the
    // searches below. An empty string means no level reported an error.
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
    EXPECT_NE(oPass.m_sPixel.find(std::string("\tstatic const float4 ") + poConstant->m_aszOutputNames[0] +
                                  " = float4(1.000000,0.500000,2.000000,1.000000);\n"),
              std::string::npos);
    EXPECT_STREQ(poDiffuse->m_aszOutputNames[0], "MaterialDiffuse");
    EXPECT_NE(oPass.m_sPixel.find(" *= MaterialDiffuse;"), std::string::npos);
    // The first three components are doubled and the fourth is left as given. One array serves
    // both rows because both material nodes were given the same parameters.
    const f32 kExpected[4] = {1.0f, 0.5f, 2.0f, 0.5f};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(oPass.m_pstGraph->m_aafColours[1][i], kExpected[i]);
        EXPECT_EQ(oPass.m_pstGraph->m_aafColours[4][i], kExpected[i]);
    }
    EXPECT_NE(oPass.m_sVertex.find(std::string("\tfloat4 ") + poVertex2->m_aszOutputNames[0] +
                                   " = gav_MaterialColor[1];\n"),
              std::string::npos);
}

// Four nodes that need the sun or ambient colour feed one probe, so that all of them are generated
// into the same shader. A second declaration of either name would raise the counts below above 1
// and break the compile as well.
TEST(SHD_Constants, SunColourDeclaredOnceForEveryUser)
{
    Pass oPass;
    Probe* poMix = AddProbe(oPass, 4);
    Connect(poMix, 0, oPass.Node(3));
    Connect(poMix, 1, oPass.Node(5));
    Connect(poMix, 2, oPass.Node(4));
    Connect(poMix, 3, oPass.Node(18));  // the sun's diffuse lighting declares it too
    Connect(oPass.m_poOutput, 1, poMix);
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
    EXPECT_EQ(Count(oPass.m_sPixel, "float4 gv_SunLightColor        : register(ki_VS_SunLightColor);\n"), 1u);
    EXPECT_EQ(Count(oPass.m_sPixel, "float4\tgv_AmbientCube : register(ki_VS_FloatAmbient);\n"), 1u);
    // No parameters are set on these nodes, so the four ones in the product come from the
    // defaults.
    EXPECT_NE(oPass.m_sPixel.find(" = gv_SunLightColor + gv_AmbientCube * float4(1.000000, 1.000000, 1.000000, "
                                  "1.000000);\n"),
              std::string::npos);
}

TEST(SHD_Constants, ValuesPrintWithSixDecimals)
{
    struct Case {
        f32 m_fValue;
        const char* m_szText;
    };
    // The two small values sit on either side of the rounding point of the sixth decimal:
    // 0.0000004 prints as zero, while 0.0000006 rounds up to 0.000001.
    const Case kCases[] = {{1.0f, "1.000000"}, {0.0000004f, "0.000000"}, {0.0000006f, "0.000001"},
                           {-2.5f, "-2.500000"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.m_szText);
        ContextPtr pst = NewContext();
        // Emits straight into a bare context, with no graph and no compile, since only the printed
        // text matters here.
        NodePtr po(WithParams(SHD_fn_pstCreateNode(6, nullptr), {c.m_fValue, 1, 1, 1}));
        ASSERT_TRUE(po->bEmit(pst.get()));
        EXPECT_NE(Stream(pst, SHD_eStream_PixelDecl).find(std::string(" = float4(") + c.m_szText + ",1.000000,"),
                  std::string::npos)
            << Stream(pst, SHD_eStream_PixelDecl);
    }
}

TEST(SHD_Constants, FurLayerFormByItsBounds)
{
    struct Case {
        f32 m_fMin, m_fMax;
        const char* m_szFragment;
    };
    // The fragment is the minimum plus the layer parameter times (maximum - minimum): 0.25 and
    // 0.75 give a factor of 0.5. Equal bounds drop the product and leave a plain constant. Swapped
    // bounds are neither reordered nor clamped and give a factor of -0.5.
    const Case kCases[] = {
        {0.25f, 0.75f, " = 0.250000 + gaf_AdditionnalFogParameters.z * 0.500000;\n"},
        {0.5f, 0.5f, " = 0.500000; \n"},
        {0.75f, 0.25f, " = 0.750000 + gaf_AdditionnalFogParameters.z * -0.500000;\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.m_szFragment);
        ContextPtr pst = NewContext();
        NodePtr po(WithParams(SHD_fn_pstCreateNode(44, nullptr), {c.m_fMin, c.m_fMax}));
        ASSERT_TRUE(po->bEmit(pst.get()));
        // Compares the entire stream, not a part of it, so the node may write no other pixel
        // declaration. The space before the line end in the equal-bounds fragment counts too.
        EXPECT_EQ(Stream(pst, SHD_eStream_PixelDecl),
                  std::string("\tstatic const float ") + po->m_aszOutputNames[0] + c.m_szFragment);
    }
}

TEST(SHD_Constants, WetCoefficientIsOneOnlyInWetPasses)
{
    // Either of the two bits of seed word 2 is enough by itself to make the coefficient 1; with
    // neither set it is 0.
    for (const u32 ulW2 : {0u, 0x800000u, 0x1000000u}) {
        Pass oPass;
        oPass.m_stPass.m_aulSeed[2] = ulW2;
        SHD_cl_Node* po = oPass.Node(161);
        Connect(oPass.m_poOutput, 1, po, SHD_eSelector_X);
        EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
        EXPECT_NE(oPass.m_sPixel.find(std::string("\tfloat ") + po->m_aszOutputNames[0] +
                                      (ulW2 ? " = 1.0f;\n" : " = 0.0f;\n")),
                  std::string::npos);
    }
}

// ---- geometry

TEST(SHD_Geometry, ChannelNobodyReadsIsZeroWithoutInterpolator)
{
    // With no graph there is no consumer that could ask for a component of the channel. The node
    // must still declare its output, as zeros, so that its name stays valid, but it may not use up
    // an interpolator.
    ContextPtr pst = NewContext();
    NodePtr po(SHD_fn_pstCreateNode(11, nullptr));
    ASSERT_TRUE(po->bEmit(pst.get()));
    EXPECT_NE(Stream(pst, SHD_eStream_PixelBody).find(std::string("\tfloat4 ") + po->m_aszOutputNames[0] +
                                                       " = float4(0,0,0,0);\n"),
              std::string::npos);
    EXPECT_EQ(Stream(pst, SHD_eStream_VertexBody).find("MainInterpolator"), std::string::npos);
    for (const auto& aucInterp : pst->m_aaucInterpolators)
        for (const u8 uc : aucInterp)
            EXPECT_EQ(uc, 0u);
}

// The two reads select X and W, so the channel needs only two interpolated components. The vertex
// stage packs them as float2(x, w), and the pixel stage spreads them back into a float4 with y and
// z set to 0.
TEST(SHD_Geometry, ChannelReadInXAndWPassesTwoComponents)
{
    Pass oPass;
    SHD_cl_Node* poUV = oPass.Node(12);
    Probe* poMix = AddProbe(oPass, 2);
    Connect(poMix, 0, poUV, SHD_eSelector_X);
    Connect(poMix, 1, poUV, SHD_eSelector_W);
    Connect(oPass.m_poOutput, 1, poMix);
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
    const std::string sOut = poUV->m_aszOutputNames[0];
    // The packed pair is written one component at a time, so the original w leaves the vertex
    // stage as .y of the float2.
    EXPECT_NE(oPass.m_sVertex.find("( float2(vUV2.x, vUV2.w)).x;\n"), std::string::npos) << oPass.m_sVertex;
    EXPECT_NE(oPass.m_sVertex.find("( float2(vUV2.x, vUV2.w)).y;\n"), std::string::npos);
    EXPECT_NE(oPass.m_sVertex.find("\tfloat4 vUV2 : TEXCOORD2"), std::string::npos);
    EXPECT_NE(oPass.m_sPixel.find("\tfloat2 " + sOut + "_tmp = float2("), std::string::npos);
    // The second packed component has to return to w, not y; otherwise a consumer selecting W
    // would read 0.
    EXPECT_NE(oPass.m_sPixel.find("\tfloat4 " + sOut + " = float4(" + sOut + "_tmp.x, 0.0f, 0.0f, " + sOut +
                                  "_tmp.y); \n"),
              std::string::npos)
        << oPass.m_sPixel;
}

TEST(SHD_Geometry, TerrainChannelsMapFromThePositionOverTheHeightMap)
{
    Pass oPass;
    oPass.m_stPass.m_ucPassFlags = 0x8;  // terrain
    SHD_cl_Node* poThree = oPass.Node(10);
    SHD_cl_Node* poFour = oPass.Node(11);
    Probe* poMix = AddProbe(oPass, 2);
    Connect(poMix, 0, poThree, SHD_eSelector_XYZ);
    Connect(poMix, 1, poFour, SHD_eSelector_XYZW);
    Connect(oPass.m_poOutput, 1, poMix);
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
    const std::string& sV = oPass.m_sVertex;
    // Both nodes need the height map information, but a register may be declared under that name
    // only once.
    EXPECT_EQ(Count(sV, "   float4  gav_HeightMapInfo   : register(c130);  \n"), 1u);
    // Each of the two nodes writes its own x and y from the untransformed position, which makes
    // two of each. Both axes are divided by the same component, gav_HeightMapInfo.x.
    EXPECT_EQ(Count(sV, " = (float) (vUntransPosition.x / gav_HeightMapInfo.x); \n"), 2u);
    EXPECT_EQ(Count(sV, " = (float) (vUntransPosition.y / gav_HeightMapInfo.x); \n"), 2u);
    // Three and four components taken, two of each written.
    EXPECT_NE(oPass.m_sPixel.find(std::string("\tfloat3 ") + poThree->m_aszOutputNames[0] + "_tmp"),
              std::string::npos);
    EXPECT_NE(oPass.m_sPixel.find(std::string("\tfloat4 ") + poFour->m_aszOutputNames[0] + "_tmp"),
              std::string::npos);
    // Two nodes times two written components. The wider temporaries above do not add interpolator
    // writes.
    EXPECT_EQ(Count(sV, "Output.MainInterpolator"), 4u);
    // On terrain the coordinates come from the position alone, so the vertex shader may not
    // mention a UV channel input.
    EXPECT_EQ(sV.find("vUV"), std::string::npos);
}

TEST(SHD_Geometry, VertexColourIsPassedOnceUnderItsOwnName)
{
    Pass oPass;
    SHD_cl_Node* poFirst = oPass.Node(91);
    SHD_cl_Node* poSecond = oPass.Node(91);
    Probe* poMix = AddProbe(oPass, 2);
    Connect(poMix, 0, poFirst);
    Connect(poMix, 1, poSecond);
    Connect(oPass.m_poOutput, 1, poMix);
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
    // Both nodes give up names of their own for one fixed name. That lets the second node reuse
    // what the first declared instead of passing the colour again.
    EXPECT_STREQ(poFirst->m_aszOutputNames[0], "v4VertexColor");
    EXPECT_STREQ(poSecond->m_aszOutputNames[0], "v4VertexColor");
    EXPECT_EQ(Count(oPass.m_sVertex, "\tfloat4 v4VertexColor : COLOR1;\n"), 1u);
    EXPECT_EQ(Count(oPass.m_sVertex, "\tOutput.v4VertexColor = v4Color0;\n"), 1u);
    EXPECT_EQ(Count(oPass.m_sVertex, "\tfloat4 v4Color0 : COLOR0"), 1u);
    // The pixel input must use the same name and the same COLOR1 semantic as the vertex output, or
    // the two stages would not link up.
    EXPECT_EQ(Count(oPass.m_sPixel, "\tin float4 v4VertexColor : COLOR1"), 1u);
}

TEST(SHD_Geometry, SecondWorldHeightWritesNothing)
{
    ContextPtr pst = NewContext();
    NodePtr poFirst(SHD_fn_pstCreateNode(125, nullptr));
    NodePtr poSecond(SHD_fn_pstCreateNode(125, nullptr));
    ASSERT_TRUE(poFirst->bEmit(pst.get()));
    // The streams are copied between the two emits, so the comparisons below show exactly what the
    // second node added.
    const std::string sDeclarations = Stream(pst, SHD_eStream_VertexDecl);
    const std::string sBody = Stream(pst, SHD_eStream_VertexBody);
    EXPECT_EQ(sDeclarations, "    float4 gv_WorldMatrixZAxis : register(c100);\n");
    EXPECT_NE(sBody.find("    float fVertexWorldHeight = dot(gv_WorldMatrixZAxis, vPosition);\n"), std::string::npos);
    ASSERT_TRUE(poSecond->bEmit(pst.get()));
    EXPECT_EQ(Stream(pst, SHD_eStream_VertexDecl), sDeclarations);
    // The section header is still written on the second emit, and nothing may follow it: a second
    // fVertexWorldHeight in the same body would be a redefinition.
    EXPECT_EQ(Stream(pst, SHD_eStream_VertexBody), sBody + "\n\t// ---- eSID_VertexWorldHeight ----\n");
    // Both read the one value.
    EXPECT_STREQ(poSecond->m_aszOutputNames[0], poFirst->m_aszOutputNames[0]);
}

TEST(SHD_Geometry, ScreenPositionsShareOneProjectionInTheVertexStage)
{
    // In either order, and in the velocity pass whose skeleton computes it.
    for (const bool bVertexFirst : {true, false}) {
        // Pass flag 0x20 selects the velocity pass. There the projection is already present before
        // any node asks for it, so the nodes must reuse it just as they reuse each other's.
        for (const u8 ucF : {u8(0), u8(0x20)}) {
            SCOPED_TRACE(std::to_string(bVertexFirst) + " F " + std::to_string(ucF));
            Pass oPass;
            oPass.m_stPass.m_ucPassFlags = ucF;
            SHD_cl_Node* poVertex = oPass.Node(97);
            SHD_cl_Node* poPixel = oPass.Node(96);
            Probe* poMix = AddProbe(oPass, 3);
            // Swapping the two probe inputs changes which of the nodes is reached first, so each
            // one gets a turn at writing the shared projection and at finding it already written.
            Connect(poMix, bVertexFirst ? 0 : 1, AddPasser(oPass, poVertex, SHD_eSelector_XYZW));
            Connect(poMix, bVertexFirst ? 1 : 0, poPixel);
            // A third reader of the screen position, to show that the pixel-stage declaration is
            // shared as well.
            Connect(poMix, 2, oPass.Node(95));
            Connect(oPass.m_poOutput, 1, poMix);
            EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
            EXPECT_EQ(Count(oPass.m_sVertex, "float4 vTempScreenPos = mul("), 1u);
            EXPECT_EQ(Count(oPass.m_sPixel, "\tfloat4 vScreenPosition = "), 1u);
            const std::string sOut = poPixel->m_aszOutputNames[0];
            // The two nodes divide by w in different stages. This one interpolates the undivided
            // position and divides its z per pixel, while the vertex node divides the whole vector
            // before passing it on.
            EXPECT_NE(oPass.m_sPixel.find("\tfloat " + sOut + "_fTempPosZ = vScreenPosition.z / vScreenPosition.w;\n"),
                      std::string::npos);
            EXPECT_NE(oPass.m_sVertex.find(std::string("    float4 ") + poVertex->m_aszOutputNames[0] +
                                           " = vTempScreenPos / vTempScreenPos.w; \n"),
                      std::string::npos);
        }
    }
}

// ---- texture sampling

TEST(SHD_Sampling, UnconnectedTextureSamplesTheCentre)
{
    ContextPtr pst = NewContext();
    NodePtr po(SHD_fn_pstCreateNode(38, nullptr));
    // Parameter 0 picks the sampler stage, so 4 must turn up both in the s4 declaration and in the
    // tex2D call.
    ASSERT_TRUE(SHD_fn_bSetNodeParamUInt(po.get(), 0, 4));
    ASSERT_TRUE(po->bEmit(pst.get()));
    EXPECT_NE(Stream(pst, SHD_eStream_PixelBody).find(std::string("\tfloat4 ") + po->m_aszOutputNames[0] +
                                                       " = tex2D(s4, float2(0.500000,0.500000));\n"),
              std::string::npos);
    EXPECT_EQ(Stream(pst, SHD_eStream_PixelDecl), "\tsampler s4 : register(s4);\n");
}

// A terrain pass whose graph blends a detail node, with or without the
// normal detail on the material's normal.
struct DetailPass : Pass {
    // Without the normal detail the detail node feeds the output directly. With it, the detail
    // node has two consumers: the normal detail node and the probe.
    DetailPass(u32 ulDetailType, bool bNormalDetail)
    {
        m_stPass.m_ucPassFlags = 0x8;
        m_poDetail = Node(ulDetailType);
        if (bNormalDetail) {
            SHD_cl_Node* poNormal = Node(194);
            Connect(poNormal, 1, m_poDetail);
            // Connects the normal to the main node, which makes it the material's normal as well
            // as an input of the mix.
            Connect(m_pstGraph->m_poMainNode, 0, poNormal, SHD_eSelector_XYZ);
            Probe* poMix = AddProbe(*this, 2);
            Connect(poMix, 0, m_poDetail);
            Connect(poMix, 1, poNormal);
            Connect(m_poOutput, 1, poMix);
        } else {
            Connect(m_poOutput, 1, m_poDetail);
        }
    }
    SHD_cl_Node* m_poDetail;
};

TEST(SHD_Sampling, OneDetailSampleReadsS3AndTheNormalDetailAddsS2)
{
    {
        // With no normal detail, only the s3 sample is fetched, and it is weighted by element 1 of
        // the weights.
        DetailPass oPass(191, false);
        EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
        const std::string sOut = oPass.m_poDetail->m_aszOutputNames[0];
        EXPECT_EQ(Count(oPass.m_sPixel, "tex2D(s"), 1u);
        EXPECT_EQ(Count(oPass.m_sPixel, "tex2D(s3, "), 1u);
        EXPECT_NE(oPass.m_sPixel.find("\tfloat4 " + sOut + " = " + sOut + "_vWeights[1] * " + sOut + "_01;\n"),
                  std::string::npos)
            << oPass.m_sPixel;
    }
    {
        DetailPass oPass(191, true);
        // Only the first level is compiled, because the normal detail does not compile at the
        // other two; NormalDetailCompilesOnlyWherePixelShadersHaveItsRegister checks that side.
        EXPECT_EQ(oPass.CompileAt(kLevels[0]), "");
        const std::string sOut = oPass.m_poDetail->m_aszOutputNames[0];
        EXPECT_EQ(Count(oPass.m_sPixel, "tex2D(s2, "), 1u);
        EXPECT_EQ(Count(oPass.m_sPixel, "tex2D(s3, "), 1u);
        // The s2 sample now comes first, with weight 0, and is read as .bbba: its blue channel
        // fills the three colour components and its alpha stays in place.
        EXPECT_NE(oPass.m_sPixel.find("\tfloat4 " + sOut + " = " + sOut + "_vWeights[0] * " + sOut + "_00.bbba + " +
                                      sOut + "_vWeights[1] * " + sOut + "_01;\n"),
                  std::string::npos);
        EXPECT_NE(oPass.m_sPixel.find("\tfloat fDetailNormalIndex = " + sOut + "_vWeights.x;\n"), std::string::npos);
    }
}

// One node of type 191 and two of type 193 share a shader, so declarations must be kept single
// both between different types and between equal ones.
TEST(SHD_Sampling, DetailDeclarationsOnceWhateverTheSampleCounts)
{
    Pass oPass;
    oPass.m_stPass.m_ucPassFlags = 0x8;
    Probe* poMix = AddProbe(oPass, 3);
    Connect(poMix, 0, oPass.Node(191));
    Connect(poMix, 1, oPass.Node(193));
    Connect(poMix, 2, oPass.Node(193));
    Connect(oPass.m_poOutput, 1, poMix);
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
    // Samplers s2 to s5 are each declared exactly once, although three nodes ask for detail
    // samples.
    for (u32 s = 2; s <= 5; ++s) {
        const std::string sSampler = "sampler s" + std::to_string(s) + " : register(s" + std::to_string(s) + ");";
        EXPECT_EQ(Count(oPass.m_sPixel, sSampler), 1u) << s;
    }
    for (const char* sz : {"float4 gav_DetailTilingX :", "float4 gav_DetailTilingY :", "float4 gav_DetailUVIndex :"})
        EXPECT_EQ(Count(oPass.m_sPixel, sz), 1u) << sz;
    // The six mapping constants occupy consecutive registers, constant i in c(124 + i), which runs
    // from c124 to c129.
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(Count(oPass.m_sVertex, "gav_UVMappingConst" + std::to_string(i) + " : register(c" +
                                             std::to_string(124 + i) + ");"),
                  1u);
    EXPECT_EQ(Count(oPass.m_sVertex, "float4 v4Color0 : COLOR0"), 1u);
}

// Two mirror nodes must share the single sampler on stage 10. Nothing is connected to their
// inputs, so the sample is taken at (0, 0), not at the (0.5, 0.5) an unconnected plain texture
// uses.
TEST(SHD_Sampling, MirrorDeclaresItsReflectionOnce)
{
    Pass oPass;
    SHD_cl_Node* poFirst = oPass.Node(94);
    Probe* poMix = AddProbe(oPass, 2);
    Connect(poMix, 0, poFirst);
    Connect(poMix, 1, oPass.Node(94));
    Connect(oPass.m_poOutput, 1, poMix);
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
    EXPECT_EQ(Count(oPass.m_sPixel, "sampler s10_Reflection : register(s10);\n"), 1u);
    const std::string sOut = poFirst->m_aszOutputNames[0];
    EXPECT_NE(oPass.m_sPixel.find("\tfloat4 " + sOut + " = tex2D(s10_Reflection, float2(0.000000,0.000000));\n\t" +
                                  sOut + ".rgb *= RGB16_MAX;\n"),
              std::string::npos);
    // Generating a mirror node also sets a flag on the graph, so the effect of the node is not
    // limited to the shader text.
    EXPECT_TRUE(oPass.m_pstGraph->m_ulFlags & SHD_C_ulGraphMirror);
}

TEST(SHD_Sampling, PrecalcLightingProjectsOnStageSix)
{
    Pass oPass;
    SHD_cl_Node* po = oPass.Node(150);
    Connect(oPass.m_poOutput, 1, po);
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
    const std::string sOut = po->m_aszOutputNames[0];
    EXPECT_EQ(dynamic_cast<SHD_cl_PrecalcLightingNode*>(po)->m_ulStage, 6u);
    EXPECT_EQ(Count(oPass.m_sPixel, "\tsampler s6 : register(s6);\n"), 1u);
    // tex2Dproj divides the coordinates by their w for each pixel, so the vertex stage has to pass
    // on the undivided projected position.
    EXPECT_NE(oPass.m_sPixel.find("\tfloat4 " + sOut + " = RGB16_MAX * tex2Dproj(s6, " + sOut + "_vLightingUVs);\n"),
              std::string::npos);
    EXPECT_NE(oPass.m_sVertex.find(" = (TMP_" + sOut + ").x;\n"), std::string::npos);
}

TEST(SHD_Sampling, ExtrusionNamesItsTemporariesAfterItsOutputs)
{
    Pass oPass;
    SHD_cl_Node* po = oPass.Node(62);
    // Parameter 0 set to 1 puts the height fetch and the normal taps on s1, and parameter 2 set to
    // 3 puts the colour fetch on s3.
    ASSERT_TRUE(SHD_fn_bSetNodeParamUInt(po, 0, 1));
    ASSERT_TRUE(SHD_fn_bSetNodeParamUInt(po, 2, 3));
    Probe* poMix = AddProbe(oPass, 2);
    // Both outputs are connected: output 0 is the colour and output 1 the normal. Temporaries are
    // named after the output they serve, which keeps the names of the two groups apart.
    Connect(poMix, 0, po, SHD_eSelector_XYZW, 0);
    Connect(poMix, 1, po, SHD_eSelector_XYZW, 1);
    Connect(oPass.m_poOutput, 1, poMix);
    EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
    const std::string sColour = po->m_aszOutputNames[0], sNormal = po->m_aszOutputNames[1];
    const std::string& sP = oPass.m_sPixel;
    for (const std::string& s : {"float fHeight_" + sColour + " = -(tex2D(s1, float2(0.500000,0.500000)).x);",
                                 "float3 OBV_" + sColour, "float3 vOVTrs_" + sColour, "float2 offset_" + sColour,
                                 "float4 " + sColour + "_UVs", "float " + sNormal + "_tmpx = tex2D(s1, ",
                                 "float " + sNormal + "_tmpy", "float4 " + sNormal + "_newnorm",
                                 sColour + " = float4(tex2D(s3, " + sColour + "_UVs.xy).xyz, 0.0f);"})
        EXPECT_NE(sP.find(s), std::string::npos) << s;
    // s1 is read for the height and again for the normal, yet it must be declared only once.
    EXPECT_EQ(Count(sP, "\tsampler s1 : register(s1);\n"), 1u);
    EXPECT_EQ(Count(sP, "\tsampler s3 : register(s3);\n"), 1u);
}

TEST(SHD_Sampling, FiveTapsDeclareTheirFetchOnceAndTheirPassFallsBack)
{
    Pass oPass;
    Probe* poMix = AddProbe(oPass, 2);
    Connect(poMix, 0, oPass.Node(128));
    Connect(poMix, 1, oPass.Node(128));
    Connect(oPass.m_poOutput, 1, poMix);
    // Generates and compiles in separate steps, because the pixel shader is expected to fail while
    // the text and the vertex shader must still be right at each level.
    for (const Profiles& stLevel : kLevels) {
        SCOPED_TRACE(stLevel.m_lLevel);
        ASSERT_TRUE(oPass.Generate(stLevel.m_lLevel));
        EXPECT_EQ(Count(oPass.m_sPixel, "float4 tex2DOffset(sampler ss, float2 uv, float2 offset)"), 1u);
        EXPECT_EQ(Count(oPass.m_sPixel, "tfetch2D result, uv, ss, OffsetX=offsetX, OffsetY=offsetY"), 1u);
        // No compiler here takes the inline fetch: the pass fails and the
        // material falls back to the error shaders.
        EXPECT_NE(CompileErrors(oPass.m_sPixel, "PixelShader_Main", stLevel.m_szPixel), "");
        EXPECT_EQ(CompileErrors(oPass.m_sVertex, "VertexShader_Main", stLevel.m_szVertex), "");
    }
}

TEST(SHD_Sampling, NormalDetailCompilesOnlyWherePixelShadersHaveItsRegister)
{
    // Below pixel shader 3.0 the preludes name no register for the normal
    // map information: such a pass fails its compile and falls back.
    for (const u32 ulCount : {1u, 2u}) {
        SCOPED_TRACE(ulCount);
        DetailPass oPass(193, true);
        // The detail pass already holds one normal detail node, so the shader contains two or
        // three of them in all. This probe feeds a second input of the output node, which leaves
        // the mix set up by DetailPass in place.
        Probe* poMix = AddProbe(oPass, ulCount);
        for (u32 i = 0; i < ulCount; ++i)
            Connect(poMix, i, oPass.Node(194));
        Connect(oPass.m_poOutput, 2, poMix, SHD_eSelector_X);
        EXPECT_EQ(oPass.CompileAt(kLevels[0]), "");
        // However many normal details there are, the base normal and its map information register
        // are written once. Both texts are read from the level compiled just above, so these
        // checks must stay before the loop over the other levels.
        EXPECT_EQ(Count(oPass.m_sPixel, "float4 vBaseNormal = "), 1u);
        EXPECT_EQ(Count(oPass.m_sPixel, "   float4  gav_NormalMapInfo : register(ki_VS_DetailNormalMapInfo);"), 1u);
        // The error has to mention the register. That way a failure for some unrelated reason does
        // not pass as the expected one.
        for (const Profiles& stLevel : {kLevels[1], kLevels[2]})
            EXPECT_NE(oPass.CompileAt(stLevel).find("register"), std::string::npos);
    }
}

TEST(SHD_Sampling, ShadowReceivingTextureGivesTheOcclusion)
{
    Pass oPass;
    oPass.m_aulPassFlags[0] = 0x8000;  // the object's shadow-receiving texture is bound
    Connect(oPass.m_poOutput, 1, oPass.Node(38));
    for (const Profiles& stLevel : {kLevels[0], kLevels[1]}) {
        SCOPED_TRACE(stLevel.m_lLevel);
        EXPECT_EQ(oPass.CompileAt(stLevel), "");
        const std::string& sP = oPass.m_sPixel;
        // The name of the texture's output is not known in advance, so the code finds the s5
        // sample first and reads the name from the declaration in front of it.
        const size_t ulSample = sP.find(" = tex2D(s5, float2(var_UVSource_");
        ASSERT_NE(ulSample, std::string::npos) << sP;
        // Steps back to the nearest "float4 " declaration and skips its 8 characters, tab and
        // space included. For "float4 T = tex2D(s5, ..." the text left between the two positions
        // is T.
        const size_t ulStart = sP.rfind("\tfloat4 ", ulSample) + 8;
        const std::string sTexture = sP.substr(ulStart, ulSample - ulStart);
        // The occlusion must come from the y component of that same sample, without a second
        // fetch.
        EXPECT_NE(sP.find("\t\tfAmbientOcclusion = " + sTexture + ".y;\n"), std::string::npos);
        EXPECT_EQ(Count(sP, "\tsampler s5 : register(s5);\n"), 1u);
    }
}

// ---- the frame of every emit

TEST(SHD_Contract, EveryFamilyEmitHeadsBothBodiesAndGivesItsScratchBack)
{
    const u32 kTypes[] = {2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  38,  44,  57,
                          62,  64,  84,  85,  86,  87,  91,  92,  94,  95,  96,  97,  103, 104, 113, 122,
                          124, 125, 127, 128, 129, 133, 134, 140, 142, 144, 150, 155, 156, 161, 166, 175, 178,
                          180, 187, 188, 189, 191, 192, 193, 194, 195, 196};
    for (const u32 ulType : kTypes) {
        SCOPED_TRACE(ulType);
        ContextPtr pst = NewContext();
        SHD_fn_vSetFlagsFromPass(pst.get(), nullptr, 0);
        // Marks two components of the first UV channel as read, so the nodes using that channel
        // run their passing code instead of the short form that writes zeros.
        pst->m_aucUVMask[0] = 0x3;
        NodePtr po(SHD_fn_pstCreateNode(ulType, nullptr));
        // Measured after the node is created, so only pool text taken by the emit itself counts.
        // An emit that kept scratch text would leave this position moved.
        const u32 ulBefore = SHD_g_pstTextPool->m_ulNext;
        EXPECT_TRUE(po->bEmit(pst.get()));
        EXPECT_EQ(SHD_g_pstTextPool->m_ulNext, ulBefore);
        const std::string sHeader = std::string("\n\t// ---- ") + po->pstGetDescriptor()->m_szSid + " ----\n";
        // A find result of 0 means the body starts with the header, so nothing was written ahead
        // of it in either stage, even by a node that works in only one of them.
        EXPECT_EQ(Stream(pst, SHD_eStream_VertexBody).find(sHeader), 0u);
        EXPECT_EQ(Stream(pst, SHD_eStream_PixelBody).find(sHeader), 0u);
    }
}

// ---- every type compiles, alone and twice, at every level

TEST(SHD_Compile, EveryTypeAloneAndTwice)
{
    // Says which stage the node's output lives in. Vertex cases are read through a passer, and
    // pixel cases are connected to the probe directly.
    enum Stage : u8 { Pixel, Vertex };
    struct Case {
        u32 m_ulType;
        SHD_eSelector m_eSelector;
        Stage m_eStage;
        u8 m_ucF;    // pass flags byte (0x8 terrain)
        u32 m_ulW3;  // seed word 3 (0x400 detail grass)
        // Mind the order in the table: seed word 3 comes before seed word 2. For type 91, 0x400 in
        // the fifth column sets word 3, and 0x8000000 in the sixth sets word 2.
        u32 m_ulW2;
    };
    // The selector should match the width of the node's output: four components, three or a single
    // one.
    constexpr SHD_eSelector A = SHD_eSelector_XYZW, V3 = SHD_eSelector_XYZ, S = SHD_eSelector_X;
    // Types 128 and 194 are left out because they do not compile at every level; they have tests
    // of their own above. Some types appear again with other pass bits, since those make them emit
    // different code. The detail types 191 to 193 are listed only with the terrain flag.
    const Case kCases[] = {
        // constants and engine values
        {2, A, Pixel, 0, 0, 0}, {3, A, Pixel, 0, 0, 0}, {4, A, Pixel, 0, 0, 0}, {5, A, Pixel, 0, 0, 0},
        {6, A, Pixel, 0, 0, 0}, {7, A, Pixel, 0, 0, 0}, {44, S, Pixel, 0, 0, 0}, {64, S, Pixel, 0, 0, 0},
        {84, A, Pixel, 0, 0, 0}, {85, A, Pixel, 0, 0, 0}, {86, A, Pixel, 0, 0, 0},
        {87, A, Pixel, 0, 0, 0}, {103, A, Pixel, 0, 0, 0}, {104, V3, Pixel, 0, 0, 0}, {122, V3, Vertex, 0, 0, 0},
        {127, V3, Vertex, 0, 0, 0}, {133, V3, Pixel, 0, 0, 0}, {134, A, Pixel, 0, 0, 0}, {140, S, Pixel, 0, 0, 0},
        {142, S, Pixel, 0, 0, 0}, {144, S, Pixel, 0, 0, 0}, {156, S, Pixel, 0, 0, 0}, {161, S, Pixel, 0, 0, 0},
        {166, S, Pixel, 0, 0, 0}, {178, A, Vertex, 0, 0, 0}, {180, S, Vertex, 0, 0, 0}, {187, A, Vertex, 0, 0, 0},
        {188, A, Vertex, 0, 0, 0}, {189, A, Vertex, 0, 0, 0},
        // geometry
        {8, A, Pixel, 0, 0, 0}, {9, A, Pixel, 0, 0, 0}, {10, A, Pixel, 0, 0, 0}, {11, A, Pixel, 0, 0, 0},
        {12, A, Pixel, 0, 0, 0}, {13, A, Pixel, 0, 0, 0}, {8, A, Pixel, 0x8, 0, 0}, {12, S, Pixel, 0x8, 0, 0},
        {57, A, Vertex, 0, 0, 0}, {14, V3, Pixel, 0, 0, 0}, {15, V3, Vertex, 0, 0, 0}, {113, V3, Pixel, 0, 0, 0},
        {175, V3, Vertex, 0, 0, 0}, {124, A, Pixel, 0, 0, 0}, {95, A, Pixel, 0, 0, 0}, {155, A, Pixel, 0, 0, 0},
        {96, A, Pixel, 0, 0, 0}, {97, A, Vertex, 0, 0, 0}, {125, S, Vertex, 0, 0, 0}, {91, A, Pixel, 0, 0, 0},
        {91, A, Pixel, 0, 0x400, 0}, {91, A, Pixel, 0, 0, 0x8000000}, {92, V3, Pixel, 0, 0, 0},
        {92, V3, Pixel, 0, 0, 0x20000000}, {95, A, Pixel, 0, 0x400, 0},
        // texture sampling
        {38, A, Pixel, 0, 0, 0}, {38, A, Pixel, 0x8, 0, 0}, {38, A, Pixel, 0, 0x400, 0}, {129, A, Pixel, 0, 0, 0},
        {195, A, Pixel, 0, 0, 0}, {62, A, Pixel, 0, 0, 0}, {94, A, Pixel, 0, 0, 0}, {150, A, Pixel, 0, 0, 0},
        {150, A, Pixel, 0, 0, 0x10}, {196, S, Pixel, 0, 0, 0}, {191, A, Pixel, 0x8, 0, 0},
        {192, A, Pixel, 0x8, 0, 0}, {193, A, Pixel, 0x8, 0, 0},
    };
    for (const Case& c : kCases) {
        // One copy shows that the node's text compiles at all. Two copies in the same shader show
        // that shared declarations are not repeated and that local names do not clash.
        for (const u32 ulCount : {1u, 2u}) {
            SCOPED_TRACE("type " + std::to_string(c.m_ulType) + " F " + std::to_string(c.m_ucF) + " W2 " +
                         std::to_string(c.m_ulW2) + " W3 " + std::to_string(c.m_ulW3) + " x" +
                         std::to_string(ulCount));
            // A new pass for each case and count keeps declarations and flags of one run from
            // hiding a mistake in the next. The pass flags and seed words are set before any node
            // is created.
            Pass oPass;
            oPass.m_stPass.m_ucPassFlags = c.m_ucF;
            oPass.m_stPass.m_aulSeed[2] = c.m_ulW2;
            oPass.m_stPass.m_aulSeed[3] = c.m_ulW3;
            Probe* poMix = AddProbe(oPass, ulCount);
            for (u32 i = 0; i < ulCount; ++i) {
                SHD_cl_Node* po = oPass.Node(c.m_ulType);
                // The case's selector is applied on the vertex side, as the passer's input. The
                // passer's own output is a full float4, so the probe reads it as XYZW.
                if (c.m_eStage == Vertex)
                    Connect(poMix, i, AddPasser(oPass, po, c.m_eSelector), SHD_eSelector_XYZW);
                else
                    Connect(poMix, i, po, c.m_eSelector);
            }
            Connect(oPass.m_poOutput, 1, poMix);
            // Compiles the probe's mix at each level. The trace text above names the type, the
            // flags and the count when a level reports an error.
            EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
        }
    }
}

}  // namespace
