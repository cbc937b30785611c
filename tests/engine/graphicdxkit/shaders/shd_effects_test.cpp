// The effect nodes of the material graph: vertex deformations, particle
// colour, depth and volume nodes; their fragments and the compile of graphs
// that use them in plain, skinned and particle passes at every level.
#include "tests/engine/graphicdxkit/shaders/shd_gen_fixture.h"

namespace {

using namespace shd_test;

// One kind of pass that a graph is compiled for. SetKind copies m_ulW2 to seed word 2 of the draw
// context and m_ucF to its pass flags; m_szName only labels the trace of a failure.
struct PassKind {
    const char* m_szName;
    u32 m_ulW2;
    u8 m_ucF;
};
// Each row sets at most one of the two fields, so a failure in the second or third row alone
// points at that one setting.
constexpr PassKind kPassKinds[] = {{"plain", 0, 0}, {"skinned", 0x10, 0}, {"particles", 0, 0x4}};

// Overwrites both fields instead of merging into them. It has to run before CompileAtEveryLevel,
// because Generate hands m_stPass to the generator.
void SetKind(Pass& oPass, const PassKind& stKind)
{
    oPass.m_stPass.m_aulSeed[2] = stKind.m_ulW2;
    oPass.m_stPass.m_ucPassFlags = stKind.m_ucF;
}

// Emits one node alone into a fresh context.
std::string EmitAlone(u32 ulType, SHD_eStream eStream, u32 ulGenFlagsB = 0)
{
    // The node is declared after the context, so it is destroyed first, while the text pool still
    // exists. The result is a std::string, so the stream's text is copied before the context's
    // deleter frees the pool.
    ContextPtr pst = NewContext();
    pst->m_ulGenFlagsB = ulGenFlagsB;
    NodePtr po(SHD_fn_pstCreateNode(ulType, nullptr));
    // EXPECT rather than ASSERT: gtest's fatal assertions return without a value, which a function
    // returning a string can't do.
    EXPECT_TRUE(po->bEmit(pst.get()));
    return SHD_fn_pszStream(pst.get(), eStream);
}

// ---- deformation

constexpr u32 kDeformations[] = {107, 108, 109, 110, 111, 112, 147, 148, 149, 151, 152, 153, 154, 157, 184};

// Compiles 15 node types in 3 kinds of pass, each at the three levels of kLevels. The deformation
// hangs on the graph's main node; the pass's output node stays unconnected.
TEST(SHD_Deformation, EveryKindFeedsTheDeformationInputAndCompiles)
{
    for (const u32 ulType : kDeformations)
        for (const PassKind& stKind : kPassKinds) {
            SCOPED_TRACE(std::string(SHD_C_astNodeDescriptors[ulType].m_szSid) + " " + stKind.m_szName);
            // A fresh pass for each combination, so that no graph ever holds two deformations.
            Pass oPass;
            SetKind(oPass, stKind);
            SHD_cl_Node* po = oPass.Node(ulType);
            EXPECT_EQ(po->eGetOutputAttribute(0), SHD_eAttribute_Deformation);
            Connect(oPass.m_pstGraph->m_poMainNode, SHD_C_ulMainInputDeformation, po, SHD_eSelector_X);
            // CompileAtEveryLevel stops at the first failure and leaves the last generated texts
            // behind, so after a success the searches below look at the level 10 vertex text.
            EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
            // The UV-input sine bends only by a channel it is given.
            EXPECT_EQ(oPass.m_sVertex.find("TransformPosition(v3Normal, vPosition.xyz") == std::string::npos,
                      ulType == 111);
            // Expected of every kind, 111 included: the hook on the projected position is called
            // whether or not the kind moves anything there.
            EXPECT_NE(oPass.m_sVertex.find("TransformOutputPosition(vViewNormal, vViewPosition, vProjPosition)"),
                      std::string::npos);
        }
}

TEST(SHD_Deformation, OnlyTheOutlineMovesTheProjectedPosition)
{
    for (const u32 ulType : kDeformations) {
        SCOPED_TRACE(ulType);
        const std::string sVD = EmitAlone(ulType, SHD_eStream_VertexDecl);
        // The function is defined exactly once for every kind, because the vertex text calls it
        // whatever the deformation is.
        EXPECT_EQ(Count(sVD, "float3 TransformOutputPosition("), 1u);
        // This is the ending of the pass-through version, which hands the projected position back
        // unchanged. It may be missing for type 112 only.
        EXPECT_EQ(sVD.find("\treturn ProjPosition.xyz;\n}\n") == std::string::npos, ulType == 112);
    }
    // Multiplying by w cancels the later perspective divide, so the shift keeps its size on screen
    // at any distance: with w = 10 the offset is ten times larger, and the divide by 10 brings it
    // back.
    EXPECT_NE(EmitAlone(112, SHD_eStream_VertexDecl).find("ProjPosition.xyz + vDir * g_vTimeAndInflate.y * "
                                                          "ProjPosition.w"),
              std::string::npos);
}

TEST(SHD_Deformation, FurDirectionTakesBinormalAndTangent)
{
    NodePtr po(SHD_fn_pstCreateNode(149, nullptr));
    const f32 kDefaults[] = {0.0f, 1.0f, 10.0f, 0.25f, 1.0f, 50.0f};
    for (u32 i = 0; i < 6; ++i) {
        // No default is -1, so a getter that leaves the value untouched fails the comparison
        // below.
        f32 f = -1;
        EXPECT_TRUE(SHD_fn_bGetNodeParamFloat(po.get(), i, &f));
        // All six defaults are exactly representable as floats, so an exact comparison is enough.
        EXPECT_EQ(f, kDefaults[i]) << i;
    }
    const std::string sVD = EmitAlone(149, SHD_eStream_VertexDecl);
    EXPECT_NE(sVD.find("float3 TransformPosition(inout float3 v3NormalInOut, in float3 _pPosIn, in float4 v4Color0, "
                       "in float3 vBiNormal, in float3 vTangent)"),
              std::string::npos);
    // Wind speed, furrow, randomness, wind power and direction strength.
    EXPECT_NE(sVD.find("sin(1.000000 * -t + 50.000000 * dot(p, g_vCamUpVector.xyz) + sin(t * 0.250000 * "),
              std::string::npos);
    // 10.000000 matches the default of parameter 2, as 0.250000 and 50.000000 above match
    // parameters 3 and 5. The value 1.000000 can't tell parameter 1 from parameter 4, since both
    // default to 1.
    EXPECT_NE(sVD.find("(v3NormalInOut + 10.000000 * fWind * fWind"), std::string::npos);
}

TEST(SHD_Deformation, CollisionRegistersDeclaredOnce)
{
    // Both nodes are emitted into one context, unlike with EmitAlone, so that a declaration
    // repeated by the second node shows up in the counts.
    ContextPtr pst = NewContext();
    NodePtr poPoint(SHD_fn_pstCreateNode(108, nullptr));
    NodePtr poCone(SHD_fn_pstCreateNode(154, nullptr));
    EXPECT_TRUE(poPoint->bEmit(pst.get()));
    EXPECT_TRUE(poCone->bEmit(pst.get()));
    const std::string sVD = SHD_fn_pszStream(pst.get(), SHD_eStream_VertexDecl);
    // Seven names of each effect on c248 to c254.
    EXPECT_EQ(Count(sVD, ": register(c248);"), 3u);
    // Two nodes are emitted, yet each register carries three names, one for each of the prefixes
    // gv_P, gv_C and gv_T. The declarations therefore come as one shared set and not as one set
    // per node.
    EXPECT_EQ(Count(sVD, ": register(c254);"), 3u);
    EXPECT_EQ(Count(sVD, "float4 gv_PFxTrigger : register(c248);"), 1u);
    EXPECT_EQ(Count(sVD, "float4 gv_CFxParam6 : register(c254);"), 1u);
    // The parameter number is the offset from c248: Param4 sits on c252 and Param6 on c254, with
    // the trigger on c248 itself.
    EXPECT_EQ(Count(sVD, "float4 gv_TFxParam4 : register(c252);"), 1u);
    // One deformation slot: the functions are written once.
    EXPECT_EQ(Count(sVD, "float3 TransformPosition("), 1u);
}

TEST(SHD_Deformation, FragmentsByKind)
{
    struct Case {
        u32 m_ulType;
        const char* m_szText;
    };
    // Each text is one that tells its kind apart, mostly by the vertex colour channel that scales
    // the movement or by the register that switches the effect on. The numbers in row 107 are
    // parameters left at their defaults.
    const Case kCases[] = {
        {107, "float3(0.000000, 0.000000, 10.000000)) + g_vTimeAndInflate.x * float3(0.000000, 0.000000, "
              "1.000000)) * float3(0.000000, 0.000000, 1.000000) * v4Color0.w;\n"
              "\tv3NormalInOut = normalize(v3NormalInOut + v.zxy);\n"},
        {111, "* v4Color0.x;\n\tv3NormalInOut = normalize(v3NormalInOut + v.zxy);\n"},
        {151, "* v4Color0.w;\n\tp = _pPosIn + v;\n"},
        {108, "\tif (gv_PFxTrigger.w > 0)\n"},
        {152, "\tif (gv_PFxParam1.w > 0)\n"},
        {147, "\tp = _pPosIn + g_vCamUpVector.xyz * v4Color0.x;\n"},
        {148, "(2.0f * v4Color0.a - 1.0f) * g_vTimeAndInflate.y;\n"},
        {157, "\t\tp = float3(0.0f, 0.0f, 0.0f);\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.m_ulType);
        EXPECT_NE(EmitAlone(c.m_ulType, SHD_eStream_VertexDecl).find(c.m_szText), std::string::npos);
    }
    // Normal updates only where the kind has them.
    for (const u32 ulType : {108u, 109u, 110u})
        EXPECT_EQ(Count(EmitAlone(ulType, SHD_eStream_VertexDecl), "v3NormalInOut = normalize("), 1u);
    // These kinds move the position and leave the normal as it came in, so the declaration stream
    // must hold no normalize of it.
    for (const u32 ulType : {151u, 152u, 153u, 154u, 157u, 184u})
        EXPECT_EQ(Count(EmitAlone(ulType, SHD_eStream_VertexDecl), "v3NormalInOut = normalize("), 0u);
    // The particle sine moves the vertex after the view transform.
    const std::string sVB = EmitAlone(184, SHD_eStream_VertexBody);
    EXPECT_NE(sVB.find("float3(1.000000, 1.000000, 1.000000) * float3(1.000000,1.000000,1.000000)) + "
                       "g_vTimeAndInflate.x * float3(0.500000, 0.500000, 0.500000)"),
              std::string::npos);
    // The output position has to be written again, because the move happens after the projected
    // position was first computed.
    EXPECT_NE(sVB.find("\tOutput.vPosition = vProjPosition;\n"), std::string::npos);
}

// ---- depth and volume

TEST(SHD_DepthVolume, DepthAlphaOffWritesOneWithoutHeaderOrSampler)
{
    // EmitAlone doesn't fit here: the test needs the node's generated output name and three
    // streams of the same context.
    ContextPtr pst = NewContext();
    pst->m_ulGenFlagsB = SHD_C_ulB_NoDepthFade;
    NodePtr po(SHD_fn_pstCreateNode(106, nullptr));
    EXPECT_TRUE(po->bEmit(pst.get()));
    // The whole pixel stream is compared, so a section header or any other additional line would
    // fail the test.
    EXPECT_EQ(std::string(SHD_fn_pszStream(pst.get(), SHD_eStream_PixelBody)),
              std::string("\tfloat ") + po->m_aszOutputNames[0] + " = 1.0f;\t\n");
    EXPECT_STREQ(SHD_fn_pszStream(pst.get(), SHD_eStream_VertexBody), "");
    EXPECT_STREQ(SHD_fn_pszStream(pst.get(), SHD_eStream_PixelDecl), "");
}

// Two depth nodes in one graph have to share the declaration of sampler s7, while each writes a
// subtraction of its own. With a depth offset node in the pass both subtract Output.NewZ, without
// one both subtract fZProj1, and the two forms never mix.
TEST(SHD_DepthVolume, DepthAlphaReadsTheDepthOffsetWhenThePassHasOne)
{
    for (const bool bZOffset : {false, true}) {
        SCOPED_TRACE(bZOffset);
        Pass oPass;
        if (bZOffset)
            oPass.m_poZOffset = oPass.Node(76);
        // The probe reads both nodes, which makes the generator reach both of them from the pass's
        // output.
        Probe* poMix = AddProbe(oPass, 2);
        Connect(poMix, 0, oPass.Node(106), SHD_eSelector_X);
        Connect(poMix, 1, oPass.Node(106), SHD_eSelector_X);
        Connect(oPass.m_poOutput, 1, poMix);
        EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
        EXPECT_EQ(Count(oPass.m_sPixel, "sampler s7 : register(s7);"), 1u);
        EXPECT_EQ(Count(oPass.m_sPixel, "- Output.NewZ);"), bZOffset ? 2u : 0u);
        EXPECT_EQ(Count(oPass.m_sPixel, "- fZProj1);"), bZOffset ? 0u : 2u);
    }
}

constexpr u32 kDepthVolume[] = {105, 106, 165, 169, 183};

// Runs 5 types in 3 kinds of pass with one and with two nodes, 30 graphs in all. The doubled
// graphs catch a node that declares a register, function or variable again when a second one of
// its type follows.
TEST(SHD_DepthVolume, EveryKindAloneAndTwiceCompiles)
{
    for (const u32 ulType : kDepthVolume)
        for (const PassKind& stKind : kPassKinds)
            for (const u32 ulNodes : {1u, 2u}) {
                SCOPED_TRACE(std::string(SHD_C_astNodeDescriptors[ulType].m_szSid) + " " + stKind.m_szName + " x" +
                             std::to_string(ulNodes));
                Pass oPass;
                SetKind(oPass, stKind);
                // The probe gets exactly as many inputs as there are nodes, so none is left on its
                // default.
                Probe* poMix = AddProbe(oPass, ulNodes);
                for (u32 i = 0; i < ulNodes; ++i)
                    Connect(poMix, i, oPass.Node(ulType), SHD_eSelector_X);
                Connect(oPass.m_poOutput, 1, poMix);
                EXPECT_EQ(oPass.CompileAtEveryLevel(), "");
                // The volume kinds move the projected vertex.
                const bool bVolume = ulType == 165 || ulType == 169 || ulType == 183;
                // Each volume node writes the position itself, so two nodes give two writes; the
                // depth kinds 105 and 106 give none.
                EXPECT_EQ(Count(oPass.m_sVertex, "\t\tOutput.vPosition = vProjPosition;\n"), bVolume ? ulNodes : 0u);
            }
}

TEST(SHD_DepthVolume, VolumeAlphaHasFourInputs)
{
    NodePtr po(SHD_fn_pstCreateNode(165, nullptr));
    EXPECT_EQ(po->ulGetInputCount(), 4u);
    // The descriptor's editor count is one less than the node's real count. A loop over the inputs
    // that takes its limit from the descriptor would miss the last one, input 3.
    EXPECT_EQ(SHD_C_astNodeDescriptors[165].m_ulEditorInputCount, 3u);
}

TEST(SHD_DepthVolume, VolumeAlphaBackDepthUsesTheFrontFactorWithoutInputOne)
{
    const std::string sPB = EmitAlone(165, SHD_eStream_PixelBody);
    // Nothing is connected, so both components print as 1.000000: the second one repeats the
    // first.
    EXPECT_NE(sPB.find("_Info.x * float2(1.000000, 1.000000);"), std::string::npos);
    EXPECT_NE(sPB.find("_BackSurfaceZ = min("), std::string::npos);
}

TEST(SHD_Particle, ParticleColourReadsTheEffectColour)
{
    const std::string sPB = EmitAlone(75, SHD_eStream_PixelBody);
    // The declaration has to follow the section header's closing dashes directly. The middle of
    // the variable's name is left out of both searches, and only its prefix and its _00 ending are
    // pinned.
    EXPECT_NE(sPB.find(" ----\n    float4 var_SfxParticleColor_"), std::string::npos);
    EXPECT_NE(sPB.find("_00 = gv_SfxParticleColor;\n"), std::string::npos);
}

}  // namespace
