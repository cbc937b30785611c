#include "tools/lib/nav_writer.h"

namespace KovaTools {

namespace {

void WritePolygon(ByteWriter& w, const NavPolygonForm& p, bool normals)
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
            const std::array<float, 3> n = i < p.normals.size() ? p.normals[i] : std::array<float, 3>{0, 0, 0};
            w.F32(n[0]).F32(n[1]).F32(n[2]);
        }
    // Two skipped bytes, then an empty list of skipped references.
    w.U8(0).U8(0).U32(0);
}

}  // namespace

Bytes NavGraphEntry(const NavGraphForm& g)
{
    ByteWriter w;
    EntryOptions options;
    options.references.push_back(0xFFFFFFFFu);  // read and ignored
    w.U16(g.id);
    w.U16(static_cast<std::uint16_t>(g.shapes.size()));
    for (std::uint32_t key : g.shapes)
        options.references.push_back(key);
    WritePolygon(w, g.outline, true);
    w.F32(g.minHeight).F32(g.maxHeight);
    w.U16(static_cast<std::uint16_t>(g.links.size()));
    for (const NavGraphLinkForm& l : g.links) {
        w.U16(l.flags).U16(l.ownFirst).U16(l.ownLast).U16(l.otherFirst).U16(l.otherLast);
        for (float f : l.point1)
            w.F32(f);
        for (float f : l.point2)
            w.F32(f);
        options.references.push_back(l.otherShape);
        options.references.push_back(l.portal1);
        options.references.push_back(l.portal2);
    }
    w.U32(static_cast<std::uint32_t>(g.regions.size()));
    for (const NavPolygonForm& r : g.regions)
        WritePolygon(w, r, false);
    options.forceReferenceTable = true;
    return MakeEntry(w.Data(), options);
}

}  // namespace KovaTools
