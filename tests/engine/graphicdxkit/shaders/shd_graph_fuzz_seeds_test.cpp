// The seed inputs of the graph-material fuzz target
// (fuzz/corpus/shd_graph_material_fuzz/seed-*.bin) are made here by the
// writer: the test checks that the saved seeds are what the writer makes, and
// with KOVA_WRITE_FUZZ_SEEDS set it writes them again.
#include "tests/fuzz_seeds.h"
#include "tools/lib/graph_material_writer.h"

#include <gtest/gtest.h>

using namespace KovaTools;

namespace {

std::vector<Bytes> GraphMaterialSeeds()
{
    GraphMaterialResource old = MakeEmptyGraphMaterial(0);
    old.graphs[0].version = 257;

    // Colours, a random wave, a deformation, textures and a shared node.
    GraphMaterialResource rich = MakeEmptyGraphMaterial(3);
    GraphSubGraph& g = rich.graphs[0];
    g.id = 0x51;
    g.nodes[0].inputs.resize(16);
    g.nodes[0].inputs[2] = {3, 0, 0};
    g.nodes[0].inputs[5] = {4, 0, 0};
    g.nodes[0].inputs[15] = {6, 0, 4};
    g.nodes.push_back({"eSID_MaterialColor_Emissive", {},
                       MaterialColourParams({1, 0.5f, 0.25f, 1, 2}, {"Glow", "Red", "Green", "Blue", "Alpha"}), -1});
    g.nodes.push_back({"eSID_MUL", {{4, 0, 0}, {5, 0, 0}}, {}, -1});
    g.nodes.push_back({"eSID_Tex2D", {{7, 0, 2}}, UIntParams({2}), -1});
    g.nodes.push_back({"eSID_RandomWave", {{2, 0, 0}}, {}, -1});
    g.nodes.push_back({"eSID_SinusFX", {}, FloatParams({0, 0, 10, 0, 0, 1, 0, 0, 1}), -1});
    g.nodes.push_back({"eSID_UVSource", {}, UIntParams({1}), -1});
    rich.graphs[1].nodes.push_back({"eSID_VolumeAlpha", {}, {}, -1});
    rich.graphs[1].nodes[0].inputs = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                                      {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {2, 0, 4}};

    // Input records with their source output; a version-5 texture record.
    GraphMaterialResource outputs = MakeEmptyGraphMaterial(0x105);
    outputs.graphs[2].flags = 1;
    outputs.graphs[2].nodes.push_back({"eSID_ExtrusionMap", {}, UIntParams({0, 0, 0}), -1});
    outputs.graphs[2].nodes.back().params.resize(12 + 320, 0);
    outputs.graphs[2].nodes[0].inputs = {{0, 0, 0}, {0, 0, 0}, {2, 1, 0}};

    // Fur and collision records by version.
    GraphMaterialResource deform = MakeEmptyGraphMaterial(7);
    deform.graphs[0].nodes.push_back({"eSID_InflateForFurDirection", {}, FloatParams({0, 1, 10, 0.25f}), -1});
    deform.graphs[0].nodes.push_back({"eSID_TreeCollision", {}, Bytes(56, 0), -1});
    deform.graphs[0].nodes.push_back({"eSID_TerrainDetail2Sample", {}, Bytes(64, 0), -1});
    deform.graphs[0].nodes[0].inputs.resize(16);
    deform.graphs[0].nodes[0].inputs[15] = {3, 0, 4};

    return {MakeGraphMaterialPayload(old), MakeGraphMaterialPayload(rich), MakeGraphMaterialPayload(outputs),
            MakeGraphMaterialPayload(deform), MakeGraphMaterialPayload(MakeEmptyGraphMaterial(2))};
}

TEST(SHD_GraphFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(GraphMaterialSeeds(), "shd_graph_material_fuzz", "bin");
}

}  // namespace
