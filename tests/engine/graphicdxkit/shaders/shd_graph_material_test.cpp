// Graph materials: the stored body by version, the sub-graph streams, the
// values derived at load time, damaged streams, the load callback and the
// choice of the level of detail.
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/shaders/shd_graph_internal.h"
#include "engine/graphicdxkit/shaders/shc_connect.h"
#include "tests/engine/foundation/loa_big_fixture.h"
#include "tools/lib/graph_material_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace KovaTools;

// Frees through the engine's own release function, so a test that returns early, or a load that
// fails half way, still gives back whatever the material holds by then. The value returned by the
// release is dropped here.
struct MaterialDeleter {
    void operator()(SHD_st_GraphMaterial* p) const { SHD_fn_vReleaseGraphMaterial(p); }
};
using MaterialPtr = std::unique_ptr<SHD_st_GraphMaterial, MaterialDeleter>;

// Takes a material through writer and loader in memory, under the fixed key 0x1234. Null means the
// loader refused the bytes, so callers that expect success must check the pointer before they use
// it.
MaterialPtr Read(const GraphMaterialResource& m)
{
    const Bytes b = MakeGraphMaterialPayload(m);
    // The material exists before the load and is filled in place. The pointer already owns it, so
    // returning null below also releases a partly filled one.
    MaterialPtr p(SHD_fn_pstInitGraphMaterial());
    if (!SHD_fn_bLoadGraphMaterial(p.get(), b.data(), static_cast<u32>(b.size()), 0x1234))
        return nullptr;
    return p;
}

// Level 0: the definition node with a node at input 15 (node 2), and the
// given node records after it.
GraphSubGraph Deformed(const std::string& deformation)
{
    GraphSubGraph g = MakeEmptySubGraph();
    // Index 15 needs 16 records. The others stay at source 0, which means not connected.
    g.nodes[0].inputs.resize(16);
    // Fields are source, source output and selector. Sources count from 1, because 0 means none:
    // source 2 is nodes[1], the deformation pushed next.
    g.nodes[0].inputs[15] = {2, 0, 4};
    g.nodes.push_back({deformation, {}, {}, -1});
    return g;
}

TEST(SHD_GraphMaterial, DistancesByVersion)
{
    // Version 0 stores no distances, so its row holds the loader's defaults. In 0x102 the low byte
    // is the format, 2, and the higher bit is a flag that must not change how the distances are
    // read.
    struct Case {
        std::uint32_t version;
        f32 afDistances[4];
    };
    const Case kCases[] = {{0, {0, 10, 30, 60}}, {1, {1, 2, 3, 4}}, {2, {5, 6, 7, 8}}, {0x102, {5, 6, 7, 8}}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.version);
        GraphMaterialResource m = MakeEmptyGraphMaterial(c.version);
        std::copy(std::begin(c.afDistances), std::end(c.afDistances), m.distances.begin());
        // Values unlike the expected 0, 10, 30, 60, so the row can pass only if the loader sets
        // its own defaults.
        if (c.version == 0)
            m.distances = {9, 9, 9, 9};  // not written
        MaterialPtr p = Read(m);
        ASSERT_NE(p, nullptr);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(p->m_afStartDistances[i], c.afDistances[i]);
        EXPECT_EQ(p->m_ulKey, 0x1234u);
        EXPECT_EQ(p->m_lRandomWaveTarget, -1);
        // Even an empty material has its output node in each sub-graph: one node, which is also
        // the main node. The owner must point back to the loaded material.
        for (const SHD_st_SubGraph& g : p->m_astSubGraphs) {
            EXPECT_EQ(g.m_pstOwner, p.get());
            ASSERT_EQ(g.m_ulNodeCount, 1u);
            EXPECT_EQ(g.m_poMainNode, g.m_ppoNodes[0]);
        }
        // One node each: no graph counts as built.
        EXPECT_EQ(p->m_ulVersion & SHD_C_ulVersionManyNodes, 0u);
    }
    // Version 2's 64 reserved bytes are skipped, whatever they hold.
    Bytes b = MakeGraphMaterialPayload(MakeEmptyGraphMaterial(2));
    // The version takes bytes 0 to 3, so the reserved block runs from byte 4 up to, but not
    // including, byte 68.
    std::fill(b.begin() + 4, b.begin() + 68, 0xAB);
    MaterialPtr p(SHD_fn_pstInitGraphMaterial());
    EXPECT_TRUE(SHD_fn_bLoadGraphMaterial(p.get(), b.data(), static_cast<u32>(b.size()), 0));
}

TEST(SHD_GraphMaterial, SubGraphIdsAndNames)
{
    GraphMaterialResource m = MakeEmptyGraphMaterial(1);
    m.graphs[0].version = 257;
    // A sub-graph of version 257 has no id in the stream and must read back as 0; from 258 the id
    // is stored. If 77 were written after all, the fields behind it would shift.
    m.graphs[0].id = 77;  // not written
    m.graphs[1].version = 258;
    m.graphs[1].id = 0xBEEF;
    // Names of 8 and 11 characters: 12 bytes each, with one zero or four.
    m.graphs[2].nodes.push_back({"eSID_MUL", {}, {}, -1});
    m.graphs[2].nodes.push_back({"eSID_Normal", {}, {}, -1});
    // The nodes just pushed are numbers 2 and 3, as the output node is number 1. Inputs that are
    // not listed must come out with a null source, which input 2 checks below.
    m.graphs[2].nodes[0].inputs = {{2, 0, 0}, {3, 0, 1}};
    MaterialPtr p = Read(m);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_astSubGraphs[0].m_ulId, 0u);
    EXPECT_EQ(p->m_astSubGraphs[1].m_ulId, 0xBEEFu);
    const SHD_st_SubGraph& g = p->m_astSubGraphs[2];
    ASSERT_EQ(g.m_ulNodeCount, 3u);
    EXPECT_EQ(SHD_fn_ulNodeType(g.m_ppoNodes[1]), 32u);
    EXPECT_EQ(SHD_fn_ulNodeType(g.m_ppoNodes[2]), 14u);
    EXPECT_EQ(g.m_poMainNode->m_pstInputs[0].m_poSource, g.m_ppoNodes[1]);
    EXPECT_EQ(g.m_poMainNode->m_pstInputs[1].m_poSource, g.m_ppoNodes[2]);
    EXPECT_EQ(g.m_poMainNode->m_pstInputs[1].m_eSelector, SHD_eSelector_XYZ);
    EXPECT_EQ(g.m_poMainNode->m_pstInputs[2].m_poSource, nullptr);
    // One sub-graph with more than one node is enough to set this bit; the other three still have
    // a single node.
    EXPECT_NE(p->m_ulVersion & SHD_C_ulVersionManyNodes, 0u);

    // The writer pads a name of 4 characters to 8 bytes and one of 3 to 4.
    GraphMaterialResource four = MakeEmptyGraphMaterial(0), three = MakeEmptyGraphMaterial(0);
    four.graphs[0].nodes[0].sid = "abcd";
    three.graphs[0].nodes[0].sid = "abc";
    // The name has 15 characters and its zero, so 16 bytes. Taking them off leaves the size of
    // everything else, to which each padded name is added: 4 characters and a zero round up to 8,
    // 3 and a zero fit in 4.
    const std::size_t base = MakeGraphMaterialPayload(MakeEmptyGraphMaterial(0)).size() - 16;  // "eSID_MainOutput"
    EXPECT_EQ(MakeGraphMaterialPayload(four).size(), base + 8);
    EXPECT_EQ(MakeGraphMaterialPayload(three).size(), base + 4);
    EXPECT_EQ(Read(four), nullptr);  // no such type
}

TEST(SHD_GraphMaterial, InputsWithTheirSourceOutput)
{
    GraphMaterialResource m = MakeEmptyGraphMaterial(1);
    GraphSubGraph& g = m.graphs[0];
    // Bit 0 makes every input record of this sub-graph carry the index of the source's output. It
    // must be set for the 1 in the record below to be written.
    g.flags = 0x1;
    g.nodes.push_back({"eSID_ExtrusionMap", {}, UIntParams({0, 0, 0}), -1});
    g.nodes[0].inputs = {{0, 0, 0}, {0, 0, 0}, {2, 1, 0}};
    MaterialPtr p = Read(m);
    ASSERT_NE(p, nullptr);
    const SHD_st_NodeInput& in = p->m_astSubGraphs[0].m_poMainNode->m_pstInputs[2];
    EXPECT_EQ(in.m_poSource, p->m_astSubGraphs[0].m_ppoNodes[1]);
    EXPECT_EQ(in.m_ulSourceOutput, 1u);
    // Only the low byte is compared, because the loader adds flags of its own to the same field.
    EXPECT_EQ(p->m_astSubGraphs[0].m_ulFlags & 0xFF, 0x1u);
}

TEST(SHD_GraphMaterial, DeformationBitsFollowTheFirstGraph)
{
    struct Case {
        const char* szSid;
        u32 ulBits;
    };
    const Case kCases[] = {
        {"eSID_SinusFX", 0x2000},           {"eSID_SinusFXNoNormal", 0x2000},
        {"eSID_SinusFX_UV2", 0x4000},       {"eSID_EasyMorph", 0x8000},
        {"eSID_PointCollision", 0x10000},   {"eSID_TreeCollisionNoNormal", 0x20000},
        {"eSID_ConeCollision", 0x40000},    {"eSID_InflateForFur", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.szSid);
        // The start value is 0x5001. For eSID_SinusFX the loader must clear 0x4000 and set 0x2000,
        // so the masked result is 0x3000. Bit 0x1000 belongs in each result, as input 15 is
        // connected in each case, even where the node type adds no bit.
        GraphMaterialResource m = MakeEmptyGraphMaterial(1 | 0x4000 | 0x1000);  // stale bits go
        m.graphs[0] = Deformed(c.szSid);
        // Types with a fixed parameter record fail to load when it is short, so these get nine
        // floats. The values do not matter for the bits.
        if (std::strcmp(c.szSid, "eSID_SinusFX_UV2") == 0 || std::strstr(c.szSid, "SinusFX"))
            m.graphs[0].nodes[1].params = FloatParams(std::vector<float>(9, 0.0f));
        // The tree record takes 56 bytes and the point record 48. The cone type is left out and
        // keeps its empty record.
        if (std::strstr(c.szSid, "Collision") && !std::strstr(c.szSid, "Cone"))
            m.graphs[0].nodes[1].params =
                Bytes(std::strstr(c.szSid, "Tree") ? 56 : 48, 0);
        MaterialPtr p = Read(m);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->m_ulVersion & 0x7F000, 0x1000 | c.ulBits);
        EXPECT_EQ(p->m_ulVersion & 0xFF, 1u);
    }
    // Without a deformation the bits are cleared; later graphs do not count.
    GraphMaterialResource m = MakeEmptyGraphMaterial(1 | 0x3000);
    // The deformation sits in the second graph, so the stale 0x3000 of the version must go and
    // nothing may replace it.
    m.graphs[1] = Deformed("eSID_EasyMorph");
    MaterialPtr p = Read(m);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_ulVersion & 0x7F000, 0u);
}

TEST(SHD_GraphMaterial, ColoursAndTheRandomWaveTarget)
{
    // Node numbers in the first graph: 1 output, 2 emissive colour, 3 random wave, 4 vertex
    // colour, 5 average colour, 6 volume alpha. The wave's source 2 is therefore the emissive
    // colour.
    GraphMaterialResource m = MakeEmptyGraphMaterial(3);
    GraphSubGraph& g = m.graphs[0];
    g.nodes.push_back({"eSID_MaterialColor_Emissive", {},
                       MaterialColourParams({0.5f, 0.25f, 1.0f, 0.75f, 2.0f}, {"Glow", "R", "G", "B", "A"}), -1});
    g.nodes.push_back({"eSID_RandomWave", {{2, 0, 0}}, {}, -1});
    g.nodes.push_back({"eSID_VertexMaterialColor3", {},
                       MaterialColourParams({1.0f, 1.0f, 1.0f, 0.5f, 0.5f}, {"", "", "", "", ""}), -1});
    g.nodes.push_back({"eSID_AverageColor", {}, {}, -1});
    g.nodes.push_back({"eSID_VolumeAlpha", {}, {}, -1});
    MaterialPtr p = Read(m);
    ASSERT_NE(p, nullptr);
    const SHD_st_SubGraph& s = p->m_astSubGraphs[0];
    // Compared as a whole, not bit by bit, so a flag too many fails as well as one missing.
    EXPECT_EQ(s.m_ulFlags, u32(SHD_C_ulGraphEmissiveColour | SHD_C_ulGraphSpecularColour | SHD_C_ulGraphRandomWave |
                               SHD_C_ulGraphAverageColour | SHD_C_ulGraphDepth));
    // The fifth number scales red, green and blue but not alpha: 0.5, 0.25 and 1 times 2 give 1,
    // 0.5 and 2, while alpha stays 0.75. In the same way the vertex colour's 1 times 0.5 gives
    // 0.5.
    const f32 kEmissive[4] = {1.0f, 0.5f, 2.0f, 0.75f};
    const f32 kVertex3[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(s.m_aafColours[0][i], kEmissive[i]);
        EXPECT_FLOAT_EQ(s.m_aafColours[5][i], kVertex3[i]);
        // Slot 1 has no colour node in this graph and must stay zero.
        EXPECT_EQ(s.m_aafColours[1][i], 0.0f);
    }
    EXPECT_EQ(p->m_lRandomWaveTarget, 2);
    // The texts come after the five numbers in the index, so 5 asks for the first text.
    EXPECT_STREQ(SHD_fn_szGetNodeParamText(s.m_ppoNodes[1], 5), "Glow");
    EXPECT_TRUE(SHD_fn_bGraphNeedsDepth(p.get()));

    // Fed by the diffuse colour: target 0; by nothing: none.
    g.nodes[1].sid = "eSID_MaterialColor_Diffuse";
    // The graph is a reference into the material, so the new name is already part of what is
    // written here.
    EXPECT_EQ(Read(m)->m_lRandomWaveTarget, 0);
    // Removes the wave's only input. The node is still there, so this shows that the target comes
    // from the connection and not from the node's presence.
    g.nodes[2].inputs.clear();
    MaterialPtr pNone = Read(m);
    EXPECT_EQ(pNone->m_lRandomWaveTarget, -1);
    EXPECT_FALSE(SHD_fn_bGraphNeedsDepth(Read(MakeEmptyGraphMaterial(1)).get()));
}

TEST(SHD_GraphMaterial, DamagedStreamsMakeNoMaterial)
{
    // Each case breaks one field of an otherwise good material.
    struct Case {
        const char* szWhat;
        // A plain function pointer is enough, since the lambdas capture nothing and change only
        // the material passed to them.
        void (*pfnBreak)(GraphMaterialResource&);
    };
    const Case kCases[] = {
        {"unknown sid", [](GraphMaterialResource& m) { m.graphs[1].nodes[1].sid = "eSID_Nothing"; }},
        {"sid of another case", [](GraphMaterialResource& m) { m.graphs[1].nodes[1].sid = "esid_mul"; }},
        {"more inputs than the type", [](GraphMaterialResource& m) { m.graphs[1].nodes[1].inputs.resize(3); }},
        {"source above the count", [](GraphMaterialResource& m) { m.graphs[1].nodes[0].inputs[0].source = 4; }},
        {"output index 0", [](GraphMaterialResource& m) { m.graphs[3].output = 0; }},
        {"output index above the count", [](GraphMaterialResource& m) { m.graphs[1].output = 4; }},
        {"output node of another type", [](GraphMaterialResource& m) { m.graphs[1].output = 2; }},
        {"source output above 3",
         [](GraphMaterialResource& m) {
             // Without this flag the output index is not written, and the bad value 4 would never
             // reach the loader.
             m.graphs[1].flags = 1;
             m.graphs[1].nodes[0].inputs[0].output = 4;
         }},
        {"selector above 7", [](GraphMaterialResource& m) { m.graphs[1].nodes[0].inputs[0].selector = 8; }},
        {"node count the stream cannot hold", [](GraphMaterialResource& m) { m.graphs[2].nodeCount = 0x10000000; }},
        {"name past the entry", [](GraphMaterialResource& m) { m.graphs[3].nodes[0].nameLength = 0x7FFFFFF0; }},
        {"name without its zero", [](GraphMaterialResource& m) { m.graphs[3].nodes[0].nameLength = 4; }},
        {"node fed by itself", [](GraphMaterialResource& m) { m.graphs[1].nodes[1].inputs[0].source = 2; }},
        {"loop through two nodes",
         [](GraphMaterialResource& m) {
             // The third node becomes one that takes an input, and its texture record is removed
             // so that the loop is the only damage: node 2 reads node 3, which reads node 2.
             m.graphs[1].nodes[2].sid = "eSID_Invert";
             m.graphs[1].nodes[2].params.clear();
             m.graphs[1].nodes[2].inputs = {{2, 0, 0}};
         }},
        {"stage above 15", [](GraphMaterialResource& m) { m.graphs[1].nodes[2].params = UIntParams({16}); }},
        {"short parameter record", [](GraphMaterialResource& m) { m.graphs[1].nodes[2].params.clear(); }},
        // Newer formats may have moved any field.
        {"format 9", [](GraphMaterialResource& m) { m.version = 9; }},
        {"format 9 under flag bits", [](GraphMaterialResource& m) { m.version = 0x1009; }},
        {"sub-graph version 259", [](GraphMaterialResource& m) { m.graphs[2].version = 259; }},
    };
    // Builds a fresh material for each case, so no damage carries over. Its second graph has three
    // nodes: 1 output, 2 multiply, 3 texture. That is why 4 is the first source or output index
    // out of range, and why output 2 names a node of the wrong type.
    auto good = [] {
        GraphMaterialResource m = MakeEmptyGraphMaterial(1);
        m.graphs[1].nodes.push_back({"eSID_MUL", {{3, 0, 0}}, {}, -1});
        m.graphs[1].nodes.push_back({"eSID_Tex2D", {}, UIntParams({3}), -1});
        // Tex2D feeds two nodes: shared, not a loop.
        m.graphs[1].nodes[0].inputs = {{2, 0, 0}, {0, 0, 0}, {3, 0, 0}};
        return m;
    };
    // Must hold before the cases run: if the undamaged material failed too, their null results
    // would prove nothing.
    ASSERT_NE(Read(good()), nullptr);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.szWhat);
        GraphMaterialResource m = good();
        c.pfnBreak(m);
        EXPECT_EQ(Read(m), nullptr);
    }
    // Cut anywhere, the stream fails (the reader frees what it made).
    const Bytes b = MakeGraphMaterialPayload(good());
    // Covers each length from 0 to one byte short of the whole.
    for (u32 ulSize = 0; ulSize < b.size(); ++ulSize) {
        // Loads directly rather than through Read, which drops a failed material, because the
        // state after the failure is checked too. The node arrays must be null by then, or the
        // release at the end of the loop body would find pointers to freed nodes.
        MaterialPtr p(SHD_fn_pstInitGraphMaterial());
        EXPECT_FALSE(SHD_fn_bLoadGraphMaterial(p.get(), b.data(), ulSize, 0)) << ulSize;
        for (const SHD_st_SubGraph& g : p->m_astSubGraphs)
            EXPECT_EQ(g.m_ppoNodes, nullptr);
    }
}

// ---- the load callback

constexpr BIG_Key kMaterial = 0x300, kEmpty = 0x301, kDamaged = 0x302;

class SHD_GraphMaterialLoad : public kova_test::BigFileTest {
protected:
    void SetUp() override
    {
        SHC_fn_vConnect();  // the device layer reaches the materials and shaders through it
        BigFileTest::SetUp();
        // Ties the callback to the resource type, so that Load on an entry of this type runs it.
        LOA_fn_lRegisterType(&SHD_fn_pstLoadGraphMaterial, SHD_C_uwTypeGraphMaterial);
    }
};

TEST_F(SHD_GraphMaterialLoad, LoadsAndReleases)
{
    GraphMaterialResource m = MakeEmptyGraphMaterial(2);
    m.graphs[0].nodes.push_back({"eSID_ConstantColor", {}, FloatParams({1, 2, 3, 4, 5}), -1});
    Bytes damaged = MakeGraphMaterialPayload(m);
    // One byte short is enough for the load to fail, as the body must be complete.
    damaged.pop_back();
    BigFileWriter w;
    w.Add(kMaterial, SHD_C_uwTypeGraphMaterial, MakeGraphMaterialEntry(m));
    w.Add(kEmpty, SHD_C_uwTypeGraphMaterial, MakeEntry({}));
    w.Add(kDamaged, SHD_C_uwTypeGraphMaterial, MakeEntry(damaged));
    ASSERT_TRUE(OpenMain(w));

    // Held as a plain pointer because the test releases it itself and checks the result; an owning
    // pointer would release it a second time.
    auto* p = static_cast<SHD_st_GraphMaterial*>(Load(kMaterial, 1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_ulKey, kMaterial);
    EXPECT_EQ(p->m_astSubGraphs[0].m_ulNodeCount, 2u);
    EXPECT_EQ(p->m_uwRefCount, 1);
    EXPECT_EQ(Load(kEmpty), nullptr);
    EXPECT_EQ(Load(kDamaged), nullptr);
    EXPECT_EQ(SHD_fn_vReleaseGraphMaterial(p), 0);
    // The pointer serves only as a lookup value here and is not followed. The release must also
    // have removed the object from the key table.
    EXPECT_EQ(BIG_fn_lGetKeyOfObject(p), BIG_C_ulNoKey);
}

// ---- level of detail

struct LodMaterial {
    // Sets up distances and node counts without loading a stream. Levels below ulLevels get 5
    // nodes. The rest get 0, except level 2 with 1, so that a graph holding a single node is also
    // tested as not built.
    LodMaterial(f32 s0, f32 s1, f32 s2, f32 s3, u32 ulLevels = 4) : p(SHD_fn_pstInitGraphMaterial())
    {
        const f32 af[4] = {s0, s1, s2, s3};
        for (u32 i = 0; i < 4; ++i) {
            p->m_afStartDistances[i] = af[i];
            // The selection reads only the counts.
            p->m_astSubGraphs[i].m_ulNodeCount = i < ulLevels ? 5 : (i == 2 ? 1 : 0);
        }
    }
    // The counts are made up and have no nodes behind them. This body runs before the member p is
    // destroyed, so the release sees zero counts and does not walk nodes that do not exist.
    ~LodMaterial()
    {
        for (SHD_st_SubGraph& g : p->m_astSubGraphs)
            g.m_ulNodeCount = 0;
    }
    MaterialPtr p;
};

TEST(SHD_GraphLod, LevelAndFactorByDistance)
{
    struct Case {
        f32 s[4];
        u32 ulLevels;
        f32 fDistance;
        s32 lLevel;
        f32 fFactor;  // -7: the caller's value untouched
    };
    // The factor is how far the distance has gone from the level's start to the next one: 45
    // between 30 and 60 gives 15 / 30 = 0.5. Below the first start it is not written. If the next
    // levels are not built, the last built one is kept with factor 1; if no further start is set,
    // the factor is 0.
    const Case kCases[] = {
        {{5, 10, 30, 60}, 4, 4.0f, 0, -7.0f},  {{0, 10, 30, 60}, 4, 5.0f, 0, 0.5f},
        {{0, 10, 30, 60}, 4, 20.0f, 1, 0.5f},  {{0, 10, 30, 60}, 4, 45.0f, 2, 0.5f},
        {{0, 10, 30, 60}, 4, 100.0f, 3, 0.0f}, {{0, 10, 30, 60}, 2, 45.0f, 1, 1.0f},
        {{0, 10, 30, 60}, 2, 500.0f, 1, 1.0f}, {{0, 0, 0, 0}, 4, 500.0f, 0, 0.0f},
        {{0, 10, 0, 0}, 4, 500.0f, 1, 0.0f},   {{0, 10, 30, 60}, 1, 20.0f, 0, 1.0f},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "distance " << c.fDistance << " levels " << c.ulLevels);
        LodMaterial m(c.s[0], c.s[1], c.s[2], c.s[3], c.ulLevels);
        // A value the selection cannot produce, so an untouched factor can be told from a written
        // 0.
        f32 fFactor = -7.0f;
        EXPECT_EQ(SHD_fn_lSelectGraphLodAt(m.p.get(), c.fDistance, &fFactor), c.lLevel);
        EXPECT_FLOAT_EQ(fFactor, c.fFactor);
    }
}

TEST(SHD_GraphLod, DistanceScaledByTheShaderLodOptions)
{
    // The options are globals shared with other tests, so they are saved here and put back at the
    // end. The checks between are EXPECT, which do not return early and skip that.
    const f32 fEnv = SHD_g_fEnvShaderLodFactor, fCharacter = SHD_g_fCharacterShaderLodFactor;
    SHD_g_fEnvShaderLodFactor = 2.0f;
    SHD_g_fCharacterShaderLodFactor = 0.5f;
    LodMaterial m(0, 10, 30, 60);
    GAO_st_Visual stVisual{};
    // The visual stores the squared distance, so 400 stands for 20. The environment factor 2 makes
    // it 40, which is level 2 with (40 - 30) / 30 = 1/3.
    stVisual.m_fSizeDistanceSq = 400.0f;  // 20
    f32 fFactor = 0.0f;
    EXPECT_EQ(SHD_fn_lSelectGraphLod(m.p.get(), &stVisual, &fFactor), 2);  // 40
    EXPECT_FLOAT_EQ(fFactor, 1.0f / 3.0f);
    // With this flag the distance is not scaled: 20 lies in level 1, with (20 - 10) / 20 = 0.5.
    stVisual.m_ulFlags = GAO_C_ulVisualFlag80;
    EXPECT_EQ(SHD_fn_lSelectGraphLod(m.p.get(), &stVisual, &fFactor), 1);  // 20
    EXPECT_FLOAT_EQ(fFactor, 0.5f);
    GDRV_st_Geometry stGeometry{};
    int iSkeleton = 0;
    // Only a non-null pointer is needed to select the character factor. It points to an int, so it
    // must not be followed as a skeleton.
    stGeometry.m_pstSkeleton = reinterpret_cast<GDRV_st_Skeleton*>(&iSkeleton);
    stVisual.m_pGeometry = &stGeometry;
    // Clears the flag so that the skeleton alone decides. 20 times 0.5 is 10, exactly the start of
    // level 1: a start belongs to its own level, with factor 0.
    stVisual.m_ulFlags = 0;
    EXPECT_EQ(SHD_fn_lSelectGraphLod(m.p.get(), &stVisual, &fFactor), 1);  // 10
    EXPECT_FLOAT_EQ(fFactor, 0.0f);
    SHD_g_fEnvShaderLodFactor = fEnv;
    SHD_g_fCharacterShaderLodFactor = fCharacter;
}

}  // namespace
