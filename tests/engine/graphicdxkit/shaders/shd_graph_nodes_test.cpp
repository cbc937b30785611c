// The source, operator, texture-coordinate and texture node classes: their
// outputs and members after creation, the inputs they accept, and what they
// change in the generator's walks (components read, UV channels and
// samplers answered, records given again per pass, the narrowed passer and
// the split stages of the conditional multiplier).
#include "engine/graphicdxkit/shaders/shd_graph_nodes.h"
#include "tests/engine/graphicdxkit/shaders/shd_gen_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace {

using namespace shd_test;

NodePtr Make(u32 ulType)
{
    return NodePtr(SHD_fn_pstCreateNode(ulType, nullptr));
}

// A node of class T whose interpolator record, given components in one
// pass, is empty after slot 23 so that the next pass gives them again.
template <class T>
void ExpectRecordEmptiedByClearing(u32 ulType)
{
    SCOPED_TRACE(ulType);
    NodePtr po = Make(ulType);
    auto* poNode = dynamic_cast<T*>(po.get());
    ASSERT_NE(poNode, nullptr);
    EXPECT_EQ(poNode->m_stSlots.m_ucCount, 0u);
    poNode->m_stSlots.m_ucCount = 3;
    po->vClearVisited();
    EXPECT_EQ(poNode->m_stSlots.m_ucCount, 0u);
    EXPECT_EQ(po->m_bVisited, 0u);
}

// ---- sources

TEST(SHD_Sources, NormalIsNamedV3NormalHoweverManyCameBefore)
{
    NodePtr apo[3] = {Make(14), Make(14), Make(14)};
    for (const NodePtr& po : apo)
        EXPECT_STREQ(po->m_aszOutputNames[0], "v3Normal");
    EXPECT_EQ(apo[2]->eGetOutputType(0, 0), SHD_eValueType_Float3);
}

TEST(SHD_Sources, VertexMaterialColourTwoHasItsNameLabelsAndColour)
{
    NodePtr po = Make(188);
    EXPECT_STREQ(SHD_fn_szGetNodeParamText(po.get(), 5), "Vertex Material Input 2");
    const char* kLabels[] = {"Red", "Green", "Blue", "Alpha"};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_STREQ(SHD_fn_szGetNodeParamText(po.get(), 6 + i), kLabels[i]);
    for (u32 i = 0; i < 5; ++i) {
        f32 f = 0;
        ASSERT_TRUE(SHD_fn_bGetNodeParamFloat(po.get(), i, &f));
        EXPECT_EQ(f, 1.0f);
    }
    EXPECT_EQ(po->eGetOutputType(0, 0), SHD_eValueType_Float4);
    EXPECT_EQ(po->eGetOutputAttribute(0), SHD_eAttribute_VertexColour);
}

TEST(SHD_Sources, ConstantVertexColourIsAVertexFloat3WithColourParameters)
{
    NodePtr po = Make(122);
    EXPECT_EQ(po->eGetOutputType(0, 0), SHD_eValueType_Float3);
    EXPECT_EQ(po->eGetOutputAttribute(0), SHD_eAttribute_VertexColour);
    f32 f = 0;
    EXPECT_TRUE(SHD_fn_bGetNodeParamFloat(po.get(), 4, &f));  // the intensity
    EXPECT_EQ(po->ulGetInputCount(), 0u);
}

TEST(SHD_Sources, PrecalcLightingStartsAtStageFiveAndItsRecordEmptiesPerPass)
{
    NodePtr po = Make(150);
    auto* poLighting = dynamic_cast<SHD_cl_PrecalcLightingNode*>(po.get());
    ASSERT_NE(poLighting, nullptr);
    EXPECT_EQ(poLighting->m_ulStage, 5u);
    ExpectRecordEmptiedByClearing<SHD_cl_PrecalcLightingNode>(150);
}

// ---- operators

TEST(SHD_Operators, MipmapColourCalcTakesComponentsAndACoordinate)
{
    NodePtr po = Make(101);
    NodePtr poUV = Make(8);        // float4 coordinates
    NodePtr poColour = Make(2);    // float4
    NodePtr poScalar = Make(166);  // float1
    ASSERT_EQ(po->ulGetInputCount(), 5u);
    EXPECT_TRUE(po->bConnect(4, poUV.get(), SHD_eSelector_XY, 0));
    EXPECT_TRUE(po->bConnect(4, poUV.get(), SHD_eSelector_ZW, 0));
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        for (const SHD_eSelector e : {SHD_eSelector_X, SHD_eSelector_Y, SHD_eSelector_Z, SHD_eSelector_W})
            EXPECT_TRUE(po->bConnect(i, poColour.get(), e, 0));
        EXPECT_TRUE(po->bConnect(i, poScalar.get(), SHD_eSelector_X, 0));
        EXPECT_FALSE(po->bConnect(i, poScalar.get(), SHD_eSelector_XYZW, 0));
    }
}

TEST(SHD_Operators, Normalize3DTakesAFloat4ButNoFloat2Selection)
{
    NodePtr po = Make(82);
    NodePtr poColour = Make(2);
    EXPECT_TRUE(po->bConnect(0, poColour.get(), SHD_eSelector_XYZW, 0));
    EXPECT_TRUE(po->bConnect(0, poColour.get(), SHD_eSelector_XYZ, 0));
    EXPECT_FALSE(po->bConnect(0, poColour.get(), SHD_eSelector_XY, 0));
    EXPECT_FALSE(po->bConnect(0, poColour.get(), SHD_eSelector_ZW, 0));
    EXPECT_EQ(po->m_pstInputs[0].m_eSelector, SHD_eSelector_XYZ);  // the refusals changed nothing
}

TEST(SHD_Operators, ConditionalMultiplierSplitsItsSecondInputsStage)
{
    Pass oPass;
    SHD_cl_Node* poConditional = oPass.Node(158);
    EXPECT_EQ(poConditional->m_bSplitStages, 1u);
    SHD_cl_Node* poFirst = oPass.Node(2);
    SHD_cl_Node* poSecond = oPass.Node(32);
    SHD_cl_Node* poBelowSecond = oPass.Node(4);
    SHD_cl_Node* poOther = oPass.Node(3);
    Connect(poConditional, 0, poFirst);
    Connect(poConditional, 1, poSecond);
    Connect(poSecond, 0, poBelowSecond);
    SHD_cl_Node* poMul = oPass.Node(32);
    Connect(poMul, 0, poConditional);
    Connect(poMul, 1, poOther);
    Connect(oPass.m_poOutput, 1, poMul);
    // Stale bits from an earlier walk go first.
    poSecond->m_ucStageMask = 1;
    SHD_fn_vClearStageMask(oPass.m_poOutput);
    SHD_fn_vAddStageMask(oPass.m_poOutput, 1);
    EXPECT_EQ(poSecond->m_ucStageMask, 2u);
    EXPECT_EQ(poBelowSecond->m_ucStageMask, 2u);
    for (const SHD_cl_Node* po : {oPass.m_poOutput, poMul, poConditional, poFirst, poOther})
        EXPECT_EQ(po->m_ucStageMask, 1u);
}

// The components of a UV channel that a node of a type reads when its
// consumers read ulMask of it, the channel on its input 0.
u32 ChannelMaskThrough(u32 ulType, SHD_eSelector eSelector, u32 ulMask)
{
    ContextPtr pst = NewContext();
    NodePtr poUV = Make(12);  // channel 2
    NodePtr po = Make(ulType);
    EXPECT_TRUE(po->bConnect(0, poUV.get(), eSelector, 0));
    po->vPropagateUse(pst.get(), ulMask);
    return pst->m_aucUVMask[2];
}

TEST(SHD_Operators, WidenedOperatorsReadXYZWhateverTheirConsumersRead)
{
    for (const u32 ulType : {61u, 68u, 79u, 80u, 81u, 82u})
        EXPECT_EQ(ChannelMaskThrough(ulType, SHD_eSelector_XYZ, 0x8), 0x7u) << ulType;
    // A plain operator passes on only what is read.
    EXPECT_EQ(ChannelMaskThrough(51, SHD_eSelector_XYZW, 0x8), 0x8u);
}

TEST(SHD_Operators, VertexToPixelRecordsEmptyPerPass)
{
    for (const u32 ulType : {123u, 190u})
        ExpectRecordEmptiedByClearing<SHD_cl_VertexToPixelNode>(ulType);
}

// ---- UV channels

TEST(SHD_UV, ChannelSourcesAnswerTheirChannel)
{
    NodePtr poChannel2 = Make(12);
    EXPECT_EQ(poChannel2->poFindUVSource(2), poChannel2.get());
    EXPECT_EQ(poChannel2->poFindPixelUVSource(2), poChannel2.get());
    EXPECT_EQ(poChannel2->lGetUVChannel(), 2);
    EXPECT_EQ(poChannel2->poFindUVSource(1), nullptr);
    EXPECT_EQ(poChannel2->poFindPixelUVSource(1), nullptr);

    NodePtr poVertex = Make(57);
    EXPECT_EQ(poVertex->poFindUVSource(0), poVertex.get());
    EXPECT_EQ(poVertex->poFindPixelUVSource(0), nullptr);

    // The parameter chooses the channel of a UV source.
    NodePtr poSource = Make(8);
    ASSERT_TRUE(SHD_fn_bSetNodeParamUInt(poSource.get(), 0, 3));
    EXPECT_EQ(poSource->lGetUVChannel(), 3);
    EXPECT_EQ(poSource->poFindPixelUVSource(3), poSource.get());

    // Found through the operators above them, in input order.
    NodePtr poMul = Make(35);
    ASSERT_TRUE(poMul->bConnect(0, poVertex.get(), SHD_eSelector_XYZW, 0));
    ASSERT_TRUE(poMul->bConnect(1, poSource.get(), SHD_eSelector_XYZW, 0));
    EXPECT_EQ(poMul->poFindUVSource(3), poSource.get());
    EXPECT_EQ(poMul->poFindPixelUVSource(0), nullptr);
}

TEST(SHD_UV, ChannelSourcesGatherTheComponentsRead)
{
    ContextPtr pst = NewContext();
    NodePtr poChannel = Make(11);
    NodePtr poCombiner = Make(41);  // four scalars
    ASSERT_TRUE(poCombiner->bConnect(0, poChannel.get(), SHD_eSelector_X, 0));
    ASSERT_TRUE(poCombiner->bConnect(3, poChannel.get(), SHD_eSelector_W, 0));
    poCombiner->vPropagateUse(pst.get(), 0xF);
    EXPECT_EQ(pst->m_aucUVMask[1], 0x9);
}

TEST(SHD_UV, VertexToPixelCoordinatesNarrowToWhatIsRead)
{
    struct Case {
        const char* m_szName;
        SHD_eSelector m_aeRead[2];
        u32 m_ulReads;
        SHD_eValueType m_eType;
    };
    const Case kCases[] = {
        {"x and y", {SHD_eSelector_X, SHD_eSelector_Y}, 2, SHD_eValueType_Float2},
        {"y alone", {SHD_eSelector_Y, SHD_eSelector_Y}, 1, SHD_eValueType_Float1},
        {"z", {SHD_eSelector_Z, SHD_eSelector_Z}, 1, SHD_eValueType_Float4},
        {"x and w", {SHD_eSelector_X, SHD_eSelector_W}, 2, SHD_eValueType_Float4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.m_szName);
        ContextPtr pst = NewContext();
        NodePtr poPasser = Make(60);
        NodePtr poCombiner = Make(41);
        EXPECT_EQ(poPasser->eGetOutputType(0, 0), SHD_eValueType_Float4);  // before any walk
        for (u32 i = 0; i < c.m_ulReads; ++i)
            ASSERT_TRUE(poCombiner->bConnect(i, poPasser.get(), c.m_aeRead[i], 0));
        poCombiner->vResetPass();
        poCombiner->vPropagateUse(pst.get(), 0xF);
        EXPECT_EQ(poPasser->eGetOutputType(0, 0), c.m_eType);
        // The stored type is kept for the other flag.
        EXPECT_EQ(poPasser->eGetOutputType(0, 1), SHD_eValueType_Float4);
        // A new pass starts from nothing read.
        poCombiner->vResetPass();
        EXPECT_EQ(poPasser->eGetOutputType(0, 0), SHD_eValueType_Float4);
    }
    // The narrowed type is what a connection sees: read in x alone, the
    // passer is a scalar that a float2 selection cannot take.
    ContextPtr pst = NewContext();
    NodePtr poPasser = Make(60);
    NodePtr poCombiner = Make(41);
    ASSERT_TRUE(poCombiner->bConnect(0, poPasser.get(), SHD_eSelector_X, 0));
    poCombiner->vPropagateUse(pst.get(), 0xF);
    NodePtr poTexture = Make(38);
    EXPECT_FALSE(poTexture->bConnect(0, poPasser.get(), SHD_eSelector_XY, 0));
}

TEST(SHD_UV, RecordsEmptyAfterClearingSoTheNextPassGivesThemAgain)
{
    for (const u32 ulType : {8u, 9u, 10u, 11u, 12u, 13u, 57u})
        ExpectRecordEmptiedByClearing<SHD_cl_UVChannelNode>(ulType);
    ExpectRecordEmptiedByClearing<SHD_cl_VertexUVToPixelNode>(60);
}

// ---- textures

TEST(SHD_Textures, StageClassesAnswerTheirStageAsSampler)
{
    for (const u32 ulType : {38u, 39u, 40u, 62u, 83u, 93u, 98u, 128u, 129u, 135u, 195u}) {
        SCOPED_TRACE(ulType);
        NodePtr po = Make(ulType);
        EXPECT_EQ(po->lGetSampler(), 0);
        ASSERT_TRUE(SHD_fn_bSetNodeParamUInt(po.get(), 0, 3));
        EXPECT_EQ(po->lGetSampler(), 3);
    }
    for (const u32 ulType : {88u, 89u, 90u, 94u, 131u, 132u, 191u, 194u}) {
        SCOPED_TRACE(ulType);
        EXPECT_EQ(Make(ulType)->lGetSampler(), -1);
    }
}

TEST(SHD_Textures, CoordinatesConnectByTheSelectionRule)
{
    NodePtr poTexture = Make(38);
    NodePtr poFloat4 = Make(8);
    NodePtr poFloat3 = Make(14);
    EXPECT_TRUE(poTexture->bConnect(0, poFloat4.get(), SHD_eSelector_XY, 0));
    EXPECT_TRUE(poTexture->bConnect(0, poFloat4.get(), SHD_eSelector_XYZW, 0));
    EXPECT_FALSE(poTexture->bConnect(0, poFloat3.get(), SHD_eSelector_XYZW, 0));
    EXPECT_TRUE(poTexture->bConnect(0, poFloat3.get(), SHD_eSelector_XY, 0));
}

TEST(SHD_Textures, StageClassesReadAllFourComponentsOfTheirCoordinates)
{
    // The input is a float2: its width keeps x and y of what the stage reads.
    EXPECT_EQ(ChannelMaskThrough(38, SHD_eSelector_XYZW, 0x1), 0x3u);
}

TEST(SHD_Textures, TerrainDetailClearsItsRecordsAndNothingBeyond)
{
    for (const u32 ulType : {191u, 192u, 193u}) {
        SCOPED_TRACE(ulType);
        // The node inside a larger block whose tail must stay as it was.
        constexpr size_t kTail = 64;
        const size_t ulSize = sizeof(SHD_cl_TerrainDetailNode);
        auto* pBlock = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulSize + kTail));
        ASSERT_NE(pBlock, nullptr);
        std::memset(pBlock + ulSize, 0xA5, kTail);
        auto* po = new (pBlock) SHD_cl_TerrainDetailNode(ulType);
        po->vInit(nullptr);
        po->vNameOutputs();
        EXPECT_EQ(po->ulGetSize(), ulSize);
        for (SHD_st_InterpSlots& st : po->m_astSlots)
            st.m_ucCount = 4;
        po->vClearVisited();
        for (const SHD_st_InterpSlots& st : po->m_astSlots)
            EXPECT_EQ(st.m_ucCount, 0u);
        for (size_t i = 0; i < kTail; ++i)
            ASSERT_EQ(pBlock[ulSize + i], 0xA5) << i;
        SHD_fn_vDestroyNode(po);
    }
}

}  // namespace
