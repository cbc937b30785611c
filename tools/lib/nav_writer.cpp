/*
 * Builds navigation resources from plain forms, filling a payload and a reference list side by
 * side. Most keys go to the list and not to the payload, so the order of push_back calls is as
 * much part of the layout as the order of writes. NavShapeEntry embeds a graph in a shape,
 * NavGraphEntry stores one by itself, and both use WriteNavGraph. AddNavCornerShape starts from
 * corners, adds an object for each and then the shape that refers to them.
 */
#include "tools/lib/nav_writer.h"

#include "tools/lib/world_writer.h"

namespace KovaTools {

namespace {

void WritePolygon(ByteWriter& w, const NavPolygonForm& p, bool normals, bool skippedList)
{
    w.U16(static_cast<std::uint16_t>(p.points.size()));
    for (const auto& v : p.points)
        w.F32(v[0]).F32(v[1]).F32(v[2]);
    w.U16(static_cast<std::uint16_t>(p.rings.size()));
    for (std::uint16_t r : p.rings)
        w.U16(r);
    w.U16(static_cast<std::uint16_t>(p.marks.size()));
    for (std::uint16_t m : p.marks)
        w.U16(m);
    if (normals)
        for (std::size_t i = 0; i < p.points.size(); ++i) {
            // The point count governs the normals too; missing ones are stored as zero.
            const std::array<float, 3> n = i < p.normals.size() ? p.normals[i] : std::array<float, 3>{0, 0, 0};
            w.F32(n[0]).F32(n[1]).F32(n[2]);
        }
    // Two skipped bytes, then (with 0x200) an empty list of skipped references.
    w.U8(0).U8(0);
    if (skippedList)
        w.U32(0);
}

}  // namespace

void WriteNavGraph(ByteWriter& w, std::vector<std::uint32_t>& refs, const NavGraphForm& g, bool shapes, bool body,
                   std::uint16_t flagsWord)
{
    // 0xFFFF suppresses the empty lists inside polygons, but the region test at the end reads the
    // raw word and still passes for it.
    const bool skipped = flagsWord != 0xFFFF && (flagsWord & 0x200);
    refs.push_back(0xFFFFFFFFu);  // read and ignored
    w.U16(g.id);
    if (shapes) {
        w.U16(static_cast<std::uint16_t>(g.shapes.size()));
        for (std::uint32_t key : g.shapes)
            refs.push_back(key);
    }
    // Stops after the id and shapes: outline, heights, links and regions are left out, and no link
    // keys are added.
    if (!body)
        return;
    WritePolygon(w, g.outline, true, skipped);
    w.F32(g.minHeight).F32(g.maxHeight);
    w.U16(static_cast<std::uint16_t>(g.links.size()));
    for (const NavGraphLinkForm& l : g.links) {
        w.U16(l.flags).U16(l.ownFirst).U16(l.ownLast).U16(l.otherFirst).U16(l.otherLast);
        for (float f : l.point1)
            w.F32(f);
        for (float f : l.point2)
            w.F32(f);
        refs.push_back(l.otherShape);
        refs.push_back(l.portal1);
        refs.push_back(l.portal2);
    }
    if (flagsWord & 0x200) {
        w.U32(static_cast<std::uint32_t>(g.regions.size()));
        for (const NavPolygonForm& r : g.regions)
            WritePolygon(w, r, false, skipped);
    }
}

Bytes NavGraphEntry(const NavGraphForm& g)
{
    ByteWriter w;
    EntryOptions options;
    WriteNavGraph(w, options.references, g, true, true, 0x200);
    options.forceReferenceTable = true;
    return MakeEntry(w.Data(), options);
}

Bytes NavShapeEntry(const NavShapeForm& s)
{
    ByteWriter w;
    EntryOptions options;
    auto& refs = options.references;
    w.U16(static_cast<std::uint16_t>(s.referenceCount >= 0 ? s.referenceCount : int(s.references.size())));
    w.U16(static_cast<std::uint16_t>(s.subShapeCount >= 0 ? s.subShapeCount : int(s.subShapes.size())));
    refs.insert(refs.end(), s.references.begin(), s.references.end());
    for (const NavSubShapeForm& sub : s.subShapes) {
        w.U16(sub.state).U16(sub.cornerId);
        refs.push_back(sub.target);
        w.F32(sub.version);
        // Version 0 adds one zero word; other versions below 4 also get nine floats and the
        // counted lists. Versions from 3 up to 4 have both the lists and the value word further
        // down.
        if (sub.version < 4.0f) {
            w.U32(0);
            if (sub.version != 0.0f) {
                for (int i = 0; i < 9; ++i)
                    w.F32(0.0f);
                for (const auto& list : sub.oldLists) {
                    w.U32(static_cast<std::uint32_t>(list.size()));
                    for (std::uint32_t key : list) {
                        // Version 1 keeps the key in the reference list, the other old versions in
                        // the payload; 29 filler bytes follow in both cases.
                        if (sub.version == 1.0f)
                            refs.push_back(key);
                        else
                            w.U32(key);
                        for (int i = 0; i < 29; ++i)
                            w.U8(0xA5);
                    }
                }
            }
        }
        if (sub.version >= 3.0f)
            w.U32(sub.value);
    }
    // Bit 0x80 marks the form: forced on for the long one, cleared for the short one. In long form
    // flags 0x202 become 0x282 and are stored as bytes 0x82, 0x02. The short form keeps 7 bits, so
    // 0x200 and the polygon part cannot occur there.
    const std::uint16_t flags = s.longForm ? std::uint16_t(s.flags | 0x80) : std::uint16_t(s.flags & 0x7F);
    if (s.longForm)
        w.U8(std::uint8_t(flags & 0xFF)).U8(std::uint8_t(flags >> 8)).U16(s.areaId);
    else
        w.U8(std::uint8_t(flags)).U8(std::uint8_t(s.areaId));
    w.U32(0);  // reserved
    if (flags & 0x2) {
        const bool shapes = s.longForm || (flags & 0x20);
        const bool body = s.longForm || (flags & 0x40);
        WriteNavGraph(w, refs, s.graph, shapes, body, flags);
    }
    if (flags & 0x4)
        refs.push_back(s.referred);
    // A shape with 0x4 but neither 0x2 nor 0x8 gets no mask, yet does get the kind below.
    if (flags & (0x2 | 0x8))
        w.U32(s.mask);
    if (flags & (0x2 | 0x4 | 0x8))
        w.U16(s.kind);
    if ((flags & (0x2 | 0x4)) && (flags & 0x200)) {
        w.F32(s.clearance);
        w.U32(static_cast<std::uint32_t>(s.polygonCount >= 0 ? s.polygonCount : int(s.polygons.size())));
        for (const NavShapePolygonForm& p : s.polygons) {
            w.U32(static_cast<std::uint32_t>(p.links.size()));
            for (const auto& [key, mark] : p.links) {
                refs.push_back(key);
                w.U8(mark);
            }
        }
        // The vertex lists have their own count. If vertexPolygons is above the polygon number,
        // the extra ones are written with no points.
        const std::size_t withVertices = s.vertexPolygons >= 0 ? std::size_t(s.vertexPolygons) : s.polygons.size();
        w.U32(static_cast<std::uint32_t>(withVertices));
        for (std::size_t i = 0; i < withVertices; ++i) {
            const auto& points = i < s.polygons.size() ? s.polygons[i].points : std::vector<std::array<float, 3>>{};
            // firstVertexCount replaces the stored count of the first polygon alone; its points
            // are written unchanged.
            w.U32(static_cast<std::uint32_t>(i == 0 && s.firstVertexCount >= 0 ? s.firstVertexCount : points.size()));
            for (const auto& v : points)
                w.F32(v[0]).F32(v[1]).F32(v[2]);
        }
    }
    options.forceReferenceTable = true;
    return MakeEntry(w.Data(), options);
}

NavShapeForm NavShapeFromCorners(const NavCornerShape& c, std::uint32_t key, std::uint32_t firstObject)
{
    NavShapeForm s;
    s.longForm = true;
    // 0x200 is added so that the graph gets its region list, filled below.
    s.flags = std::uint16_t(c.flags | 0x200);
    s.kind = c.kind;
    s.referred = c.referred;
    for (std::size_t i = 0; i < c.corners.size(); ++i) {
        NavSubShapeForm sub;
        sub.target = firstObject + std::uint32_t(i);
        s.subShapes.push_back(sub);
    }
    if (c.flags & 0x2) {
        s.graph.id = c.graphId;
        s.graph.shapes = {key};
        s.graph.outline.points = c.corners;
        // One ring whose value is the corner number, 4 for a square.
        s.graph.outline.rings = {std::uint16_t(c.corners.size())};
        s.graph.outline.normals.assign(c.corners.size(), {0, 0, 0});
        NavPolygonForm region;
        region.points = c.corners;
        region.rings = {std::uint16_t(c.corners.size())};
        s.graph.regions = {region};
    }
    return s;
}

void AddNavCornerShape(BigFileWriter* w, std::uint32_t key, std::uint32_t firstObject, const NavCornerShape& c)
{
    // Objects get ids firstObject, firstObject + 1 and so on, the same sums as the targets in
    // NavShapeFromCorners, so both must change together. The shape's own key should lie outside
    // that range.
    for (std::size_t i = 0; i < c.corners.size(); ++i) {
        GameObject o;
        o.identityFlags = 0x1;
        o.position = c.corners[i];
        w->Add(firstObject + std::uint32_t(i), 7215, MakeGameObject(o));
    }
    w->Add(key, kTypeNavShape, NavShapeEntry(NavShapeFromCorners(c, key, firstObject)));
}

void WriteNavBlock(ByteWriter& w, const NavBlockForm& b)
{
    const bool track = (b.wordA & 0x40000000u) != 0;
    w.U32(b.wordA).U32(b.wordB);
    // The block is 8 bytes with neither bit, 12 with the top bit of wordB, and 16 with the track
    // bit, which brings the first pair along by itself.
    if (track || (b.wordB & 0x80000000u))
        w.U16(b.walkMask).U16(b.classValue);
    if (track)
        w.U16(b.trackMask).U16(0);
}

}  // namespace KovaTools
