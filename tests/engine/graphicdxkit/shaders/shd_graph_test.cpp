// Shader-graph nodes: the connection rule, naming, the stage walk, the
// pixel-condition insertion, the type table, the factory and the classes of
// the output, lighting, shadow and light-curve nodes.
#include "engine/graphicdxkit/shaders/shd_graph_internal.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace {

// Builds small graphs by hand and checks what creating, connecting, naming and walking leave in
// the nodes. A node from Make belongs to its NodePtr and one created into a Graph belongs to that
// graph, so no node may have both owners. A connection keeps a plain pointer to its source, and
// destroying a node leaves its sources alone unless vDestroyInputTree is called. Source and Sink
// make the two ends for the connection rule, while the table tests run through the node types and
// compare created nodes with their descriptor and shape rows.
struct NodeDeleter {
    void operator()(SHD_cl_Node* po) const { SHD_fn_vDestroyNode(po); }
};
using NodePtr = std::unique_ptr<SHD_cl_Node, NodeDeleter>;

NodePtr Make(u32 ulType)
{
    return NodePtr(SHD_fn_pstCreateNode(ulType, nullptr));
}

// A graph that frees the nodes appended to it.
struct Graph : SHD_st_SubGraph {
    // The braces start the base empty, so the flags and the node count are zero before the first
    // node is appended.
    Graph() : SHD_st_SubGraph{} {}
    ~Graph() { SHD_fn_vFreeSubGraph(this); }
};

// A node with one output of the type, made from a type with no inputs.
NodePtr Source(SHD_eValueType eType)
{
    // The type chosen is free because bConnect is only asked about the output type set on the next
    // line, not about what the node computes.
    NodePtr po = Make(3);  // eSID_SunColor
    po->vSetOutputType(eType, 0);
    return po;
}

// A node with one input of the required type.
NodePtr Sink(SHD_eValueType eRequired)
{
    NodePtr po = Make(SHD_C_ulTypeUnknown);
    // The count comes first, because input 0 has to exist before it can be given a required type.
    po->vSetInputCount(1);
    po->vSetInputType(0, eRequired);
    return po;
}

constexpr SHD_eValueType F1 = SHD_eValueType_Float1, F2 = SHD_eValueType_Float2, F3 = SHD_eValueType_Float3,
                         F4 = SHD_eValueType_Float4;

TEST(SHD_Node, ConnectionFollowsTheSelectionTable)
{
    struct Case {
        SHD_eValueType eSource;
        SHD_eSelector eSelector;
        SHD_eValueType eRequired;
        bool bConnects;
    };
    // One component fits every width, so X of a float2 feeds a float4. Two components feed a
    // float1 or float2 but nothing wider, and XYZ is enough for a float4. The selection must also
    // suit the source: ZW of a float3 and XYZW of a float3 for a float4 are refused, yet W of a
    // float1 is accepted. An absent type on either side never connects.
    const Case kCases[] = {
        {F3, SHD_eSelector_XYZW, F4, false}, {F3, SHD_eSelector_XYZ, F4, true},
        {F2, SHD_eSelector_XY, F2, true},    {F2, SHD_eSelector_XY, F1, true},
        {F2, SHD_eSelector_XY, F3, false},   {F2, SHD_eSelector_XY, F4, false},
        {F2, SHD_eSelector_X, F1, true},     {F2, SHD_eSelector_X, F2, true},
        {F2, SHD_eSelector_X, F3, true},     {F2, SHD_eSelector_X, F4, true},
        {F1, SHD_eSelector_W, F4, true},     {F1, SHD_eSelector_XY, F2, false},
        {F4, SHD_eSelector_ZW, F2, true},    {F4, SHD_eSelector_XYZW, F3, true},
        {F3, SHD_eSelector_ZW, F2, false},   {SHD_eValueType_None, SHD_eSelector_X, F1, false},
        {F4, SHD_eSelector_XYZW, SHD_eValueType_None, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "source " << c.eSource << " selector " << c.eSelector << " required "
                                        << c.eRequired);
        NodePtr poSource = Source(c.eSource);
        NodePtr poSink = Sink(c.eRequired);
        EXPECT_EQ(poSink->bConnect(0, poSource.get(), c.eSelector, 0), c.bConnects);
        // The return value alone is not enough: a refused connection must also leave the input
        // without a source.
        EXPECT_EQ(poSink->m_pstInputs[0].m_poSource, c.bConnects ? poSource.get() : nullptr);
    }
    // Required type 5 takes nothing.
    for (SHD_eValueType eType : {F1, F2, F3, F4})
        for (u32 s = 0; s <= SHD_eSelector_W; ++s)
            EXPECT_FALSE(SHD_fn_bTypesCompatible(SHD_eValueType_Never, eType, static_cast<SHD_eSelector>(s)));
}

TEST(SHD_Node, NullSourceKeepsTheConnection)
{
    NodePtr poSource = Source(F4);
    // The connection below names output 2, so that output needs a type of its own; Source sets
    // only output 0.
    poSource->vSetOutputType(F4, 2);
    NodePtr poSink = Sink(F4);
    ASSERT_TRUE(poSink->bConnect(0, poSource.get(), SHD_eSelector_XYZ, 2));
    // A null source reports success yet must change nothing. Selector X and output 0 differ from
    // the stored XYZ and 2, so overwriting any of the fields would be seen below.
    EXPECT_TRUE(poSink->bConnect(0, nullptr, SHD_eSelector_X, 0));
    EXPECT_EQ(poSink->m_pstInputs[0].m_poSource, poSource.get());
    EXPECT_EQ(poSink->m_pstInputs[0].m_ulSourceOutput, 2u);
    EXPECT_EQ(poSink->m_pstInputs[0].m_eSelector, SHD_eSelector_XYZ);
}

// The counter a node's names carry.
int NameCounter(const SHD_cl_Node* po, const char* szType)
{
    int n = -1;
    // For "var_MUL_7_00" the offset is 4 + 3 + 1 = 8, which lands on the 7, and %d stops at the
    // next underscore. A name of another form leaves -1.
    std::sscanf(po->m_aszOutputNames[0] + std::strlen("var_") + std::strlen(szType) + 1, "%d", &n);
    return n;
}

TEST(SHD_Node, EachTypeCountsItsOwnNames)
{
    NodePtr a = Make(32);  // eSID_MUL
    // The starting number is read, not assumed, because other tests in the same process may have
    // made nodes of this type already.
    const int n = NameCounter(a.get(), "MUL");
    NodePtr b = Make(32);
    NodePtr other = Make(34);  // another type draws from its own counter
    NodePtr c = Make(32);
    // Each node draws twice: once in its initialisation, once when finished.
    for (u32 o = 0; o < 4; ++o) {
        char sz[96];
        // The first node shows n, the second n + 2 and this one n + 4, as each creation uses up
        // two numbers and shows the later one. The node of type 34 made in between takes none of
        // them.
        std::snprintf(sz, sizeof sz, "var_MUL_%d_%02u", n + 4, o);
        EXPECT_STREQ(c->m_aszOutputNames[o], sz);
    }
    EXPECT_EQ(NameCounter(b.get(), "MUL"), n + 2);
}

TEST(SHD_Node, FixedAndPlaceholderNames)
{
    // Three nodes are made because a counter hidden in the name would show from the second on.
    // Each temporary node lives until its comparison is finished.
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(Make(14)->m_aszOutputNames[0], "v3Normal");
    EXPECT_STREQ(Make(77)->m_aszOutputNames[0], "v4SpecularResult");
    // Their emit writes the name; until then the placeholder stands. Their
    // initialisation alone gives output 0 the name.
    struct Case {
        u32 ulType;
        const char* szName;
    };
    const Case kCases[] = {{17, "v4SpecularResult"}, {22, "v3LightAmount"}, {25, "v3LightAmount"},
                           {28, "v3LightAmount"},    {29, "v3LightAmount"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.ulType);
        NodePtr po = Make(c.ulType);
        for (u32 o = 0; o < 4; ++o)
            EXPECT_STREQ(po->m_aszOutputNames[o], SHD_C_szNameNotDefined);
        // Creation initialises a node and then names its outputs, which puts the placeholder over
        // the fixed name. Calling vInit again without the naming step brings the fixed name back
        // for output 0 and leaves output 1 alone.
        po->vInit(nullptr);
        EXPECT_STREQ(po->m_aszOutputNames[0], c.szName);
        EXPECT_STREQ(po->m_aszOutputNames[1], SHD_C_szNameNotDefined);
    }
    for (u32 ulType : {30u, 31u})
        EXPECT_STREQ(Make(ulType)->m_aszOutputNames[3], SHD_C_szNameNotDefined);
}

TEST(SHD_Node, MirrorTextureMarksItsGraph)
{
    Graph stGraph;
    // The graph owns this node, so it is held as a plain pointer and freed with the graph.
    SHD_cl_Node* po = SHD_fn_pstCreateNode(SHD_C_ulTypeProjectiveTex, &stGraph);
    ASSERT_NE(po, nullptr);
    EXPECT_EQ(stGraph.m_ulFlags, SHD_C_ulGraphMirror);
    ASSERT_EQ(stGraph.m_ulNodeCount, 1u);
    EXPECT_EQ(stGraph.m_ppoNodes[0], po);
    // Another type is appended and marks nothing.
    SHD_cl_Node* poOther = SHD_fn_pstCreateNode(38, &stGraph);
    ASSERT_EQ(stGraph.m_ulNodeCount, 2u);
    EXPECT_EQ(stGraph.m_ppoNodes[0], po);
    EXPECT_EQ(stGraph.m_ppoNodes[1], poOther);
    // Without a graph nothing is marked.
    Graph stUntouched;
    NodePtr poLoose = Make(SHD_C_ulTypeProjectiveTex);
    EXPECT_EQ(stUntouched.m_ulFlags, 0u);
    // The type count is one past the last valid type. Such a request gives null and must not
    // append an entry, so the count stays 2.
    EXPECT_EQ(SHD_fn_pstCreateNode(SHD_C_ulNodeTypeCount, &stGraph), nullptr);
    EXPECT_EQ(stGraph.m_ulNodeCount, 2u);
}

TEST(SHD_Node, ConditionalMultiplierSplitsTheStageWalk)
{
    NodePtr poCondition = Make(158);  // eSID_ConditionalMUL
    NodePtr poFirst = Make(32), poFirstLeaf = Make(2);
    // poShared hangs below both branches, which makes it the one node reached with both stage
    // bits.
    NodePtr poSecond = Make(32), poSecondLeaf = Make(2), poShared = Make(2);
    ASSERT_TRUE(poFirst->bConnect(0, poFirstLeaf.get(), SHD_eSelector_XYZW, 0));
    ASSERT_TRUE(poSecond->bConnect(0, poSecondLeaf.get(), SHD_eSelector_XYZW, 0));
    ASSERT_TRUE(poSecond->bConnect(1, poShared.get(), SHD_eSelector_XYZW, 0));
    ASSERT_TRUE(poFirst->bConnect(1, poShared.get(), SHD_eSelector_XYZW, 0));
    ASSERT_TRUE(poCondition->bConnect(0, poFirst.get(), SHD_eSelector_XYZW, 0));
    ASSERT_TRUE(poCondition->bConnect(1, poSecond.get(), SHD_eSelector_XYZW, 0));
    EXPECT_EQ(poCondition->m_bSplitStages, 1);

    // The walk enters with bit 1 and keeps it down the first input. Under the second input it
    // turns into 2, so the shared leaf collects 1 | 2 = 3.
    SHD_fn_vAddStageMask(poCondition.get(), 1);
    EXPECT_EQ(poCondition->m_ucStageMask, 1);
    EXPECT_EQ(poFirst->m_ucStageMask, 1);
    EXPECT_EQ(poFirstLeaf->m_ucStageMask, 1);
    EXPECT_EQ(poSecond->m_ucStageMask, 2);
    EXPECT_EQ(poSecondLeaf->m_ucStageMask, 2);
    EXPECT_EQ(poShared->m_ucStageMask, 3);

    // Clearing has to reach both sides of the split, because adding only sets bits and would leave
    // old ones from an earlier walk in place.
    SHD_fn_vClearStageMask(poCondition.get());
    for (const NodePtr* pp : {&poCondition, &poFirst, &poFirstLeaf, &poSecond, &poSecondLeaf, &poShared})
        EXPECT_EQ((*pp)->m_ucStageMask, 0);
}

TEST(SHD_Node, PixelConditionGuardsTheFirstInput)
{
    NodePtr poMain = Make(SHD_C_ulTypeMainOutput);
    NodePtr poGuarded = Make(SHD_C_ulTypeOutput);
    NodePtr poValue = Source(F1);
    NodePtr poCondition = Source(F4);
    ASSERT_TRUE(poGuarded->bConnect(0, poValue.get(), SHD_eSelector_X, 0));

    // Without a condition nothing changes.
    SHD_fn_vInsertPreNZCondition(poGuarded.get(), poMain.get());
    EXPECT_EQ(poGuarded->m_pstInputs[0].m_poSource, poValue.get());

    ASSERT_TRUE(poMain->bConnect(SHD_C_ulMainInputPixelCondition, poCondition.get(), SHD_eSelector_Y, 0));
    SHD_fn_vInsertPreNZCondition(poGuarded.get(), poMain.get());
    // The insertion creates a node outside any graph and leaves it reachable only through this
    // input, so the test takes ownership of it here.
    NodePtr poInserted(poGuarded->m_pstInputs[0].m_poSource);
    ASSERT_NE(poInserted.get(), poValue.get());
    EXPECT_EQ(SHD_fn_ulNodeType(poInserted.get()), SHD_C_ulTypePreNZCondition);
    // The guarded input now reads x of output 0 of the inserted node, whatever it read before.
    EXPECT_EQ(poGuarded->m_pstInputs[0].m_eSelector, SHD_eSelector_X);
    EXPECT_EQ(poGuarded->m_pstInputs[0].m_ulSourceOutput, 0u);
    EXPECT_EQ(poInserted->m_pstInputs[0].m_poSource, poCondition.get());
    // The condition's selector is carried over from the main output's input, so y is still the
    // component tested.
    EXPECT_EQ(poInserted->m_pstInputs[0].m_eSelector, SHD_eSelector_Y);
}

// ---- the table and the factory

TEST(SHD_Table, SidsAreUniqueInTypeOrder)
{
    std::set<std::string> sids;
    u32 ulInternal = 0;
    u32 aulGroups[8] = {};
    for (u32 i = 0; i < SHD_C_ulNodeTypeCount; ++i) {
        const SHD_st_NodeDescriptor& d = SHD_C_astNodeDescriptors[i];
        EXPECT_EQ(d.m_ulId, i);
        EXPECT_EQ(std::strncmp(d.m_szSid, "eSID_", 5), 0) << d.m_szSid;
        // insert reports false for a name already in the set, which is how a duplicate shows up.
        EXPECT_TRUE(sids.insert(d.m_szSid).second) << d.m_szSid;
        // Looking a name up must lead back to its own row; a duplicate or misplaced row would give
        // another index.
        EXPECT_EQ(SHD_fn_lFindNodeType(d.m_szSid), static_cast<s32>(i));
        EXPECT_LE(d.m_ulEditorInputCount, 22u);
        ulInternal += d.m_ulInternal;
        // This has to stop the test, since the group is used next as an index into an array of 8.
        ASSERT_LT(d.m_ulGroup, 8u);
        ++aulGroups[d.m_ulGroup];
    }
    EXPECT_EQ(ulInternal, 39u);
    // Each type counts in exactly one group, so these numbers add up to the number of types, 197.
    // A new or moved type means changing them, and an internal one the 39 above as well.
    const u32 kGroups[8] = {26, 53, 7, 20, 52, 26, 8, 5};
    for (u32 g = 0; g < 8; ++g)
        EXPECT_EQ(aulGroups[g], kGroups[g]) << "group " << g;
    // The lookup is case-sensitive and answers -1 for a name it does not know.
    EXPECT_EQ(SHD_fn_lFindNodeType("eSID_mul"), -1);
    EXPECT_EQ(SHD_fn_lFindNodeType("eSID_MUL"), 32);
}

TEST(SHD_Table, TellingRows)
{
    const SHD_st_NodeDescriptor* d = SHD_C_astNodeDescriptors;
    // The trailing space here and the single-space name of type 76 belong to the table's text;
    // trimming them would break the exact match.
    EXPECT_STREQ(d[53].m_szNameEn, "Light Curve Linear ");
    EXPECT_STREQ(d[50].m_szNameEn, "Shader Definition");
    EXPECT_STREQ(d[76].m_szNameEn, " ");
    EXPECT_STREQ(d[38].m_szNameEn, "Texture 2D");
    EXPECT_STREQ(d[128].m_szNameEn, "Texture 2D");
    EXPECT_STREQ(d[185].m_szNameEn, "internal_PreNZCondition");
    EXPECT_EQ(d[2].m_ulInternal, 0u);
    EXPECT_EQ(d[0].m_ulInternal, 1u);
    EXPECT_EQ(d[186].m_ulInternal, 1u);
    // Editor inputs that differ from the class's.
    struct Case {
        u32 ulType, ulEditor, ulClass;
        int lBeyond;  // kind beyond the editor count, -1 none
    };
    // Each row gives the type, the editor's input count, the class's input count and the kind
    // stored just past the editor's count. Type 99 shows 6 inputs in the editor, its class has 7,
    // and kind 2 stands at index 6.
    const Case kCases[] = {{16, 4, 5, -1},  {17, 3, 4, -1},  {21, 3, 2, -1},  {22, 2, 3, -1}, {52, 1, 0, -1},
                           {138, 1, 0, -1}, {98, 1, 2, -1},  {99, 6, 7, 2},   {101, 4, 5, 9}, {106, 0, 1, 39},
                           {165, 3, 4, 54}, {194, 1, 2, -1}, {50, 22, 22, -1}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.ulType);
        EXPECT_EQ(d[c.ulType].m_ulEditorInputCount, c.ulEditor);
        EXPECT_EQ(Make(c.ulType)->ulGetInputCount(), c.ulClass);
        // Indexing by the count itself reads the first entry the editor does not use, which is 0
        // where the row says -1. For type 50 that is index 22, so the array must hold more than 22
        // entries.
        EXPECT_EQ(d[c.ulType].m_aulEditorInputKinds[c.ulEditor], c.lBeyond < 0 ? 0u : u32(c.lBeyond));
    }
    EXPECT_EQ(d[50].m_aulEditorInputKinds[21], 51u);
}

TEST(SHD_Table, FactoryMakesEveryType)
{
    Graph stGraph;
    for (u32 i = 0; i < SHD_C_ulNodeTypeCount; ++i) {
        SHD_cl_Node* po = SHD_fn_pstCreateNode(i, &stGraph);
        ASSERT_NE(po, nullptr) << i;
        EXPECT_EQ(SHD_fn_ulNodeType(po), i);
        // A new node counts as visited, so vClearVisited has to run before a walk that skips
        // visited nodes can enter it.
        EXPECT_EQ(po->m_bVisited, 1);
        // Derived classes may add members, so the reported size can exceed that of the base but
        // must never be smaller.
        EXPECT_GE(po->ulGetSize(), sizeof(SHD_cl_Node));
        const SHD_st_NodeShape& s = SHD_C_astNodeShapes[i];
        ASSERT_EQ(po->ulGetInputCount(), s.m_ucInputCount) << i;
        for (u32 k = 0; k < s.m_ucInputCount; ++k) {
            // One shape entry carries both the type and the attribute of an input, and the two
            // functions take them apart.
            EXPECT_EQ(po->eGetInputType(k), SHD_fn_eShapeType(s.m_aucInputs[k]));
            EXPECT_EQ(po->eGetInputAttribute(k), SHD_fn_eShapeAttribute(s.m_aucInputs[k]));
            EXPECT_EQ(po->m_pstInputs[k].m_poSource, nullptr);
        }
    }
    EXPECT_EQ(stGraph.m_ulNodeCount, SHD_C_ulNodeTypeCount);
    // The nodes share one graph, so this also shows that no type sets a flag other than the mirror
    // one.
    EXPECT_EQ(stGraph.m_ulFlags, SHD_C_ulGraphMirror);
}

// ---- classes

TEST(SHD_Classes, OutputNodesAndSamplers)
{
    for (u32 i = 0; i < SHD_C_ulNodeTypeCount; ++i) {
        NodePtr po = Make(i);
        EXPECT_EQ(po->bIsOutputNode(), i == 1 || i == 50) << i;
        // Only these types are checked for a sampler here; texture types outside the ranges answer
        // with their own stage. Types 22 to 29 answer 15, so 28 gives 15 while 30 gives -1.
        if (i <= 31 || i == 50 || i == 76 || i == 99) {
            EXPECT_EQ(po->lGetSampler(), i >= 22 && i <= 29 ? 15 : -1) << i;
        }
    }
}

TEST(SHD_Classes, ShapesOfTheSystemNodes)
{
    NodePtr poMain = Make(SHD_C_ulTypeMainOutput);
    ASSERT_EQ(poMain->ulGetInputCount(), 22u);
    EXPECT_EQ(poMain->eGetInputType(0), F3);
    // Attributes are checked apart from types, because two inputs of the same width can still
    // belong to different stages of the work.
    EXPECT_EQ(poMain->eGetInputAttribute(8), SHD_eAttribute_LightCurve);
    EXPECT_EQ(poMain->eGetInputAttribute(9), SHD_eAttribute_LightCurve);
    EXPECT_EQ(poMain->eGetInputAttribute(15), SHD_eAttribute_Deformation);
    EXPECT_EQ(poMain->eGetInputType(21), F1);
    EXPECT_EQ(poMain->eGetOutputType(0, 0), SHD_eValueType_None);

    NodePtr poBoth = Make(99);
    EXPECT_EQ(poBoth->m_ulOutputCount, 2u);
    EXPECT_EQ(poBoth->eGetOutputType(1, 0), F4);
    NodePtr poParallel = Make(28);
    EXPECT_EQ(poParallel->eGetInputAttribute(0), SHD_eAttribute_PixelUV);
    EXPECT_EQ(poParallel->eGetOutputType(0, 0), F3);
    NodePtr poCurve = Make(53);
    EXPECT_EQ(poCurve->ulGetInputCount(), 0u);
    EXPECT_EQ(poCurve->eGetOutputAttribute(0), SHD_eAttribute_LightCurve);
    // The cast is unchecked and relies on the factory making this class for type 53; changing the
    // factory means changing this line too.
    EXPECT_EQ(static_cast<SHD_cl_LightCurveNode*>(poCurve.get())->m_ulCurveFlags, 0u);
    NodePtr poOverLap = Make(102);
    // Starting from -1 shows that the 0 compared below was really stored by the getter.
    f32 f = -1.0f;
    EXPECT_TRUE(SHD_fn_bGetNodeParamFloat(poOverLap.get(), 3, &f));
    EXPECT_EQ(f, 0.0f);
    NodePtr poTwoViewports = Make(24);
    const auto* poShadow = static_cast<SHD_cl_ShadowTermNode*>(poTwoViewports.get());
    // The OR of the two bytes is 0 only when both are 0, so one comparison covers the pair.
    EXPECT_EQ(poShadow->m_aucViewportBytes[0] | poShadow->m_aucViewportBytes[1], 0);
    EXPECT_EQ(Make(76)->eGetOutputType(0, 0), F1);
}

TEST(SHD_Classes, ShadowTermThirdInputTakesNoConnection)
{
    // Each listed type is offered sources of all four widths with each selector, as even a single
    // component, which otherwise fits any width, must be refused. The selector loop ends at W, so
    // one added after it would not be tried.
    for (u32 ulType : {22u, 24u, 26u, 27u}) {
        NodePtr po = Make(ulType);
        ASSERT_EQ(po->ulGetInputCount(), 3u);
        for (SHD_eValueType eType : {F1, F2, F3, F4}) {
            NodePtr poSource = Source(eType);
            for (u32 s = 0; s <= SHD_eSelector_W; ++s)
                EXPECT_FALSE(po->bConnect(2, poSource.get(), static_cast<SHD_eSelector>(s), 0));
        }
        // After all the refusals the input must still be empty, with no attempt having left its
        // source behind.
        EXPECT_EQ(po->m_pstInputs[2].m_poSource, nullptr);
    }
}

TEST(SHD_Classes, EmitOfClassesWithoutHlsl)
{
    // A type without HLSL fails its emit, so its graph falls back.
    EXPECT_FALSE(Make(SHD_C_ulTypeUnknown)->bEmit(nullptr));
    // The main output has nothing that needs the context, so it succeeds even when given null.
    EXPECT_TRUE(Make(SHD_C_ulTypeMainOutput)->bEmit(nullptr));
}

TEST(SHD_Classes, DestroyingATreeFreesEverySource)
{
    NodePtr poRoot = Make(32);
    // These three are plain pointers on purpose: vDestroyInputTree frees them, and a NodePtr would
    // free them a second time.
    SHD_cl_Node* poLeft = SHD_fn_pstCreateNode(34, nullptr);
    SHD_cl_Node* poLeaf = SHD_fn_pstCreateNode(2, nullptr);
    SHD_cl_Node* poRight = SHD_fn_pstCreateNode(2, nullptr);
    ASSERT_TRUE(poLeft->bConnect(0, poLeaf, SHD_eSelector_XYZW, 0));
    ASSERT_TRUE(poRoot->bConnect(0, poLeft, SHD_eSelector_XYZW, 0));
    ASSERT_TRUE(poRoot->bConnect(1, poRight, SHD_eSelector_XYZW, 0));
    // The walk frees the left node, the leaf below it and the right node, but not the root it was
    // called on, which its NodePtr still owns.
    poRoot->vDestroyInputTree();
    EXPECT_EQ(poRoot->ulGetInputCount(), 0u);
    // The input array goes as well, so nothing may index m_pstInputs after this call, and the
    // later destruction of the root finds no sources left.
    EXPECT_EQ(poRoot->m_pstInputs, nullptr);
}

}  // namespace
