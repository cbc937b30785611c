/*
 * Serialises a material made of four sub-graphs, each a header followed by its node records, into
 * one continuous payload. Version words and flags decide which optional fields appear. All
 * sub-graphs share one ByteWriter because name padding depends on the position in the whole
 * payload. The parameter helpers build the byte blocks that callers put in a node's params, and
 * these are copied in unchanged.
 */
#include "tools/lib/graph_material_writer.h"

#include <algorithm>

namespace KovaTools {

namespace {

// Names are padded so that the next field starts at a multiple of 4 of the
// payload's cursor.
void WriteSubGraph(ByteWriter& w, const GraphSubGraph& g)
{
    w.U32(g.version);
    if (g.version >= 258)
        w.U32(g.id);
    w.U32(g.flags);
    w.U32(g.nodeCount < 0 ? static_cast<std::uint32_t>(g.nodes.size()) : static_cast<std::uint32_t>(g.nodeCount));
    w.U32(g.output);
    for (const GraphNode& n : g.nodes) {
        const std::uint32_t length =
            n.nameLength < 0 ? static_cast<std::uint32_t>(n.sid.size()) : static_cast<std::uint32_t>(n.nameLength);
        w.U32(length);
        // A stored length beyond the sid (a damaged record) pads as the sid would.
        const std::size_t start = w.Data().size();
        // Adding 4 before rounding down leaves at least one zero after the counted characters.
        // From offset 100, a 15-character sid gives 119, rounded to 116, so the field is 16 bytes;
        // a 16-character sid takes 20.
        const std::size_t next = (start + std::min<std::size_t>(length, n.sid.size()) + 4) & ~std::size_t(3);
        Bytes name(next - start, 0);
        std::copy_n(n.sid.begin(), std::min(n.sid.size(), name.size()), name.begin());
        w.Raw(name);
        w.U32(static_cast<std::uint32_t>(n.inputs.size()));
        for (const GraphNodeInput& in : n.inputs) {
            w.U32(in.source);
            // Any bit in the low byte turns the output field on for all inputs of this sub-graph;
            // higher flag bits have no effect here.
            if (g.flags & 0xFF)
                w.U32(in.output);
            w.U32(in.selector);
        }
        w.Raw(n.params);
    }
}

}  // namespace

Bytes MakeGraphMaterialPayload(const GraphMaterialResource& m)
{
    ByteWriter w;
    w.U32(m.version);
    if ((m.version & 0xFF) >= 2)
        w.Raw(Bytes(64, 0));
    for (std::size_t i = 0; i < 4; ++i) {
        // This tests the whole word, not the low byte as above: version 0x100 has format 0 and
        // still stores its distances.
        if (m.version != 0)
            w.F32(m.distances[i]);
        WriteSubGraph(w, m.graphs[i]);
    }
    return w.Take();
}

Bytes MakeGraphMaterialEntry(const GraphMaterialResource& material)
{
    return MakeEntry(MakeGraphMaterialPayload(material));
}

GraphSubGraph MakeEmptySubGraph()
{
    GraphSubGraph g;
    // The default output of 1 refers to this node, as node indices are 1-based.
    g.nodes = {GraphNode{"eSID_MainOutput", {}, {}, -1}};
    return g;
}

GraphMaterialResource MakeEmptyGraphMaterial(std::uint32_t version)
{
    GraphMaterialResource m;
    // Only the material's version changes; the sub-graphs keep their own default of 258.
    m.version = version;
    for (GraphSubGraph& g : m.graphs)
        g = MakeEmptySubGraph();
    return m;
}

Bytes FloatParams(const std::vector<float>& values)
{
    ByteWriter w;
    for (float f : values)
        w.F32(f);
    return w.Take();
}

Bytes UIntParams(const std::vector<std::uint32_t>& values)
{
    ByteWriter w;
    for (std::uint32_t v : values)
        w.U32(v);
    return w.Take();
}

Bytes TextParam(const std::string& text)
{
    Bytes b(128, 0);
    // Longer text is cut, and text of exactly 128 bytes leaves no terminating zero.
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 128), b.begin());
    return b;
}

Bytes MaterialColourParams(const std::array<float, 5>& colour, const std::array<std::string, 5>& texts)
{
    // The result is always 660 bytes: 20 of floats, then five blocks of 128.
    Bytes b = FloatParams({colour.begin(), colour.end()});
    for (const std::string& t : texts) {
        const Bytes block = TextParam(t);
        b.insert(b.end(), block.begin(), block.end());
    }
    return b;
}

}  // namespace KovaTools
