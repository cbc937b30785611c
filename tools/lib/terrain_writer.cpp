/*
 * Turns plain structs into the bytes of terrain sectors, dust-FX resources and super-texture
 * grids. A sector takes two passes: one writes its fields, the other collects its reference keys,
 * and both walk the tiles through the same helpers so that they agree on the records. The dust-FX
 * functions do both in one loop. Version tests decide which fields exist, so each test and its
 * place in the sequence are part of the format. No state outlives a call.
 */
#include "tools/lib/terrain_writer.h"

namespace KovaTools {

namespace {

// The tile's own version sets the record length, not the sector's: 18 bytes for version 1, 19 for
// 2, 23 for 3 and 24 for 4. The material is left out because it travels as a reference.
void WriteTile(ByteWriter& w, const TerrainTile& t)
{
    w.U32(t.version).U32(t.flags).U16(t.averageHeight).U16(t.minHeight).U16(t.maxHeight);
    for (std::uint8_t c : t.channels)
        w.U8(c);
    if (t.version >= 2)
        w.U8(t.hole ? 1 : 0);
    if (t.version >= 3)
        w.U32(t.layerMask);
    if (t.version >= 4)
        w.U8(t.renderFlags);
}

std::size_t TileCount(const TerrainSector& s)
{
    return std::size_t(s.tiles) * s.tiles;
}

TerrainTile TileAt(const TerrainSector& s, std::size_t i)
{
    // A missing record becomes a default tile of version 4, which still takes up 24 bytes and adds
    // a null material reference. Records beyond the tile count are ignored.
    return i < s.tileRecords.size() ? s.tileRecords[i] : TerrainTile{};
}

void WriteVegetation(ByteWriter& w, const VegetationBlock& b)
{
    const std::uint32_t v = b.version;
    w.U32(v).U32(b.cellSize).U32(b.density).U32(b.mapResolution).U32(0).U32(0).U32(0);
    w.U32(static_cast<std::uint32_t>(b.cells.size()));
    for (const VegetationCell& c : b.cells) {
        w.U32(c.slot).U32(c.index).F32(c.originX).F32(c.originY).F32(c.baseHeight);
        w.U8(static_cast<std::uint8_t>(c.counts.size()));
        for (std::uint16_t n : c.counts)
            w.U16(n);
        // No length goes before the map, so it must hold mapResolution squared bytes (16 for a
        // resolution of 4) or every later field shifts.
        w.Raw(c.map.data(), c.map.size());
    }
    // The layer number is fixed at four and not stored. Their models go out through
    // TerrainSectorReferences.
    for (const VegetationLayer& l : b.layers) {
        w.U8(l.variants).F32(l.scale).F32(l.heightScale).F32(l.sizeJitter).F32(l.positionJitter);
        for (std::uint32_t p : l.params)
            w.U32(p);
        // Below version 10 two zero words stand here; from 10 on they are gone and four thresholds
        // close the layer instead.
        if (v < 10)
            w.U32(0).U32(0);
        for (float f : l.shaderParams)
            w.F32(f);
        if (v >= 3)
            w.U8(l.slopeAlign);
        if (v >= 4)
            w.U8(l.disturbable);
        if (v >= 7)
            w.U8(l.useLod);
        if (v >= 8)
            w.U8(l.flags);
        if (v >= 9)
            w.F32(l.shaderParam).U8(l.minImportance);
        if (v >= 10)
            for (float f : l.thresholds)
                w.F32(f);
    }
    w.F32(b.fadeStart).F32(b.viewDistance).F32(b.fadeSpread);
    if (v >= 2)
        w.F32(b.wind[0]).F32(b.wind[1]).F32(b.wind[2]);
    if (v >= 4)
        w.U32(b.extra[0]).U32(b.extra[1]).U32(b.extra[2]);
    if (v >= 9)
        w.F32(b.shade);
}

}  // namespace

std::vector<std::uint16_t> FlatHeights(std::uint32_t resolution, std::uint16_t height)
{
    return std::vector<std::uint16_t>(std::size_t(resolution) * resolution, height);
}

TerrainSector MakeTerrainSector(std::uint32_t version, std::uint32_t resolution, std::uint32_t tiles,
                                std::uint32_t material, int holeTile)
{
    TerrainSector s;
    s.version = version;
    s.resolution = resolution;
    s.tiles = tiles;
    s.heights = FlatHeights(resolution, 0);
    s.sampleMap.assign(std::size_t(resolution) * resolution, 0);
    // The records keep the default tile version 4 whatever the sector's version, so each one
    // yields a material reference wherever records are listed.
    s.tileRecords.resize(std::size_t(tiles) * tiles);
    for (std::size_t i = 0; i < s.tileRecords.size(); ++i) {
        s.tileRecords[i].material = material;
        // Tiles count along the row first: with 4 x 4 tiles, 5 is column 1 of row 1. The default
        // of -1 matches no tile.
        s.tileRecords[i].hole = int(i) == holeTile;
    }
    return s;
}

std::vector<std::uint32_t> TerrainSectorReferences(const TerrainSector& s)
{
    // Two zero keys lead the table below version 8, one from 8 on.
    std::vector<std::uint32_t> refs(s.version >= 8 ? 1 : 2, 0);
    refs.push_back(s.graphObjects);
    // Tile records of version 1 add no reference, so the test is on each tile and not on the
    // sector.
    const auto recordRefs = [&] {
        for (std::size_t i = 0; i < TileCount(s); ++i)
            if (TileAt(s, i).version >= 2)
                refs.push_back(TileAt(s, i).material);
    };
    // Versions 2 and 3 list the materials twice, once per tile and once per record. With 16
    // default tiles and no vegetation, version 3 gives 2 + 1 + 16 + 16 = 35 references and version
    // 8 gives 1 + 1 + 16 = 18.
    if (s.version <= 3) {
        for (std::size_t i = 0; i < TileCount(s); ++i)
            refs.push_back(TileAt(s, i).material);
        if (s.version >= 2)
            recordRefs();
    } else {
        recordRefs();
    }
    // The same condition decides whether the vegetation block is written; change both together.
    if (s.version >= 6 && s.vegetation)
        for (const VegetationLayer& l : s.vegetationBlock.layers)
            refs.push_back(l.model);
    return refs;
}

Bytes MakeTerrainSectorBytes(const TerrainSector& s)
{
    ByteWriter w;
    w.U32(s.version).U32(s.resolution).U32(s.tiles);
    w.F32(s.cellSize).F32(s.heightUnit).F32(s.lodErrorFactor);
    if (s.version >= 4)
        for (std::size_t i = 0; i < TileCount(s); ++i)
            WriteTile(w, TileAt(s, i));
    const std::size_t samples = std::size_t(s.resolution) * s.resolution;
    // Short height lists are filled up with zeros and surplus heights are dropped, so the sample
    // map starts at a fixed place.
    for (std::size_t i = 0; i < samples; ++i)
        w.U16(i < s.heights.size() ? s.heights[i] : 0);
    // Without a sample map the entry ends with the heights.
    if (s.sampleMap.empty())
        return w.Take();
    w.Raw(s.sampleMap.data(), s.sampleMap.size());
    if (s.version == 2 || s.version == 3)
        for (std::size_t i = 0; i < TileCount(s); ++i)
            WriteTile(w, TileAt(s, i));
    if (s.version >= 3) {
        w.U16(static_cast<std::uint16_t>(s.indexArray.size()));
        for (const auto& entry : s.indexArray)
            for (std::uint16_t v : entry)
                w.U16(v);
    }
    if (s.version >= 5)
        w.F32(s.tint[0]).F32(s.tint[1]).F32(s.tint[2]).F32(s.tintScale).F32(s.tintW);
    if (s.version >= 6) {
        // The byte is stored as given, and any non-zero value brings the block.
        w.U8(s.vegetation);
        if (s.vegetation)
            WriteVegetation(w, s.vegetationBlock);
    }
    if (s.version >= 7)
        w.U32(s.patchLod);
    return w.Take();
}

Bytes MakeTerrainSectorEntry(const TerrainSector& s)
{
    EntryOptions o;
    o.references = TerrainSectorReferences(s);
    return MakeEntry(MakeTerrainSectorBytes(s), o);
}

// ---- dust FX

Bytes MakeDustFXVolumeEntry(const DustFXVolume& v)
{
    ByteWriter w;
    EntryOptions o;
    w.U32(v.version);
    for (float f : v.origin)
        w.F32(f);
    for (std::uint32_t n : v.counts)
        w.U32(n);
    w.F32(v.offset).U32(v.cellSize).U32(v.colour).U32(v.level).U32(v.radius);
    for (std::uint8_t b : v.options)
        w.U8(b);
    for (float f : v.distances)
        w.F32(f);
    w.U16(v.lightMask);
    if (v.version >= 47)
        w.U32(v.mode);
    // A stored count of zero or more replaces the real number, while the loop below still writes
    // all elements, so the two can be made to differ.
    w.U32(v.storedElementCount < 0 ? static_cast<std::uint32_t>(v.elements.size())
                                   : static_cast<std::uint32_t>(v.storedElementCount));
    w.U32(0);
    for (const DustFXElement& e : v.elements) {
        w.U8(e.kind).U32(e.capacity);
        // Reading order matters here: a kind 0 element followed by a kind 1 element gives model,
        // model, material, then the instance list's key.
        o.references.push_back(e.model);
        if (e.kind == 1) {
            o.references.push_back(e.material);
            for (std::uint16_t uw : e.values)
                w.U16(uw);
        }
    }
    o.references.push_back(v.instances);
    return MakeEntry(w.Take(), o);
}

Bytes MakeDustFXListEntry(const std::vector<std::uint32_t>& volumes, std::int64_t storedCount)
{
    EntryOptions o;
    o.references = volumes;
    o.forceReferenceTable = true;
    ByteWriter w;
    // The stored count leaves the references alone: three volumes with a stored count of 5 still
    // give three keys.
    w.U8(0).U32(storedCount < 0 ? static_cast<std::uint32_t>(volumes.size()) : static_cast<std::uint32_t>(storedCount));
    return MakeEntry(w.Take(), o);
}

Bytes MakeDustFXInstanceListEntry(const std::vector<DustFXInstance>& instances)
{
    ByteWriter w;
    EntryOptions o;
    o.forceReferenceTable = true;
    w.U32(0).U32(static_cast<std::uint32_t>(instances.size()));
    // A record takes 49 bytes, or 53 for kind 1, and adds two null references, one on each side of
    // the fields from the colours to the axes.
    for (const DustFXInstance& t : instances) {
        w.U32(3).U8(t.kind).U32(t.element).U32(t.cell);
        o.references.push_back(0xFFFFFFFFu);
        w.U16(0).U16(0).U16(0).U16(0);  // three colour values, the angle
        for (std::int16_t sw : t.offset)
            w.U16(static_cast<std::uint16_t>(sw));
        if (t.kind == 1)
            for (std::uint8_t b : t.kindBytes)
                w.U8(b);
        w.U16(static_cast<std::uint16_t>(t.scale));
        for (std::int16_t sw : t.axis0)
            w.U16(static_cast<std::uint16_t>(sw));
        for (std::int16_t sw : t.axis1)
            w.U16(static_cast<std::uint16_t>(sw));
        w.U32(0);
        o.references.push_back(0xFFFFFFFFu);
    }
    return MakeEntry(w.Take(), o);
}

Bytes MakeSuperTextureBytes(const SuperTextureGrid& g)
{
    ByteWriter w;
    w.F32(g.min[0]).F32(g.min[1]).F32(g.min[2]).F32(g.max[0]).F32(g.max[1]).F32(g.max[2]);
    w.F32(g.cellWidth).F32(g.cellDepth).U32(g.columns).U32(g.rows);
    // The number of cells is not stored, and columns and rows are written without being compared
    // with it. A cell with three keys takes 8 + 12 = 20 bytes.
    for (const SuperTextureCell& c : g.cells) {
        w.U32(c.pack).U32(static_cast<std::uint32_t>(c.keys.size()));
        for (std::uint32_t k : c.keys)
            w.U32(k);
    }
    return w.Data();
}

Bytes MakeSuperTextureEntry(const SuperTextureGrid& g)
{
    return MakeEntry(MakeSuperTextureBytes(g), EntryOptions{});
}

}  // namespace KovaTools
