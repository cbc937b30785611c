#pragma once
// Writer of shader-graph materials (type 19716): the version word, the
// reserved block of version 2, the four start distances and the four
// sub-graph streams with their node records (sid names, input records and
// each node's parameter record as bytes).
#include "tools/lib/big_writer.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace KovaTools {

struct GraphNodeInput {
    std::uint32_t source = 0;  // 1-based node index, 0 unconnected
    std::uint32_t output = 0;  // written when the sub-graph's flags have a low byte
    std::uint32_t selector = 0;
};

struct GraphNode {
    std::string sid;  // "eSID_Tex2D"
    std::vector<GraphNodeInput> inputs;
    Bytes params;         // the node's parameter record
    int nameLength = -1;  // the stored length; -1: the sid's (the padding follows the shorter)
};

struct GraphSubGraph {
    std::uint32_t version = 258;  // 258 and above carry the id
    std::uint32_t id = 0;
    std::uint32_t flags = 0;
    std::uint32_t output = 1;  // 1-based index of the output node
    int nodeCount = -1;        // the stored count; -1: the nodes'
    std::vector<GraphNode> nodes;
};

struct GraphMaterialResource {
    std::uint32_t version = 2;  // low byte: the format (0 to 2); other bits are stored as given
    std::array<float, 4> distances = {0.0f, 10.0f, 30.0f, 60.0f};  // written unless the word is 0
    std::array<GraphSubGraph, 4> graphs;
};

Bytes MakeGraphMaterialPayload(const GraphMaterialResource& material);
Bytes MakeGraphMaterialEntry(const GraphMaterialResource& material);
// A sub-graph whose only node is the definition node, nothing connected,
// and a material of four such sub-graphs.
GraphSubGraph MakeEmptySubGraph();
GraphMaterialResource MakeEmptyGraphMaterial(std::uint32_t version);

// Parameter records: 32-bit fields in order, and 128-byte text blocks.
Bytes FloatParams(const std::vector<float>& values);
Bytes UIntParams(const std::vector<std::uint32_t>& values);
Bytes TextParam(const std::string& text);
// The five colour floats and the five texts of a material colour node.
Bytes MaterialColourParams(const std::array<float, 5>& colour, const std::array<std::string, 5>& texts);

}  // namespace KovaTools
