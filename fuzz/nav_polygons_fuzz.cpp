// Arbitrary bytes as the corners of a few navigation shapes handed straight
// to the polygon builder, without the shape reader in front: an owning shape
// and shapes sharing its graph (its obstacles), each built into working
// polygons from its corners, their overlaps cut and merged into the owner,
// as one obstacle change does; then changes that move an obstacle's corners
// and rebuild every shape again. The changes of one input share one
// change's bound. Corners may be anything a float holds. Every change must
// end, with no read outside the polygons and nothing left behind.
//
// Input: u8 shape count (1 to 8, the first owns the graph); per shape u16
// kind, u8 corner count (0 to 64), the corners as f32 x, f32 y; then up to 8
// changes, each u8 shape index, f32 dx, f32 dy.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/physics/nav_polygons.h"
#include "engine/physics/nav_shape.h"
#include "fuzz/fuzz_drive.h"
#include "fuzz/fuzz_outcome.h"

namespace {

constexpr u32 kMaxShapes = 8;
constexpr u32 kMaxCorners = 64;
constexpr u32 kMaxChanges = 8;

struct Reader {
    const uint8_t* p;
    size_t left;
    bool Take(void* out, size_t n)
    {
        if (left < n)
            return false;
        std::memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
};

struct Harness : FuzzDrive {
    Harness() : FuzzDrive("kova-nav-polygons-fuzz") {}
};

// Every shape's polygons from its corners, the obstacles' overlaps cut, and
// the obstacles merged into the owner: the rebuild one change makes.
// szWhat names it in the outcome: done whole, or refused with the line the
// bound logs for what it left as it was.
void Rebuild(const std::vector<NAV_st_NavShape*>& shapes, const char* szWhat)
{
    u32 ulKept = 0;
    {
        NAV_cl_ChangeBudget change;
        for (NAV_st_NavShape* s : shapes) {
            NAV_fn_vResetWorkingPolygons(s);
            if (s->m_stSubShapes.m_ulCount)
                NAV_fn_vBuildPolygonsFromCorners(s);
        }
        const u32 n = u32(shapes.size()) - 1;
        for (u32 i = 0; i < n; ++i)
            NAV_fn_vCutOverlaps(shapes.data() + 1, n, i, shapes[1 + i]);
        for (u32 i = 1; i < shapes.size(); ++i)
            NAV_fn_vMergeIntoReferredShape(shapes[i]);
        ulKept = change.ulKept();
    }
    FuzzOutcome(szWhat, ulKept == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 14))
        return 0;
    static Harness h;
    Reader r{data, size};
    u8 ucShapes = 0;
    if (!r.Take(&ucShapes, 1) || ucShapes == 0 || ucShapes > kMaxShapes) {
        FuzzOutcome("shapes", false, "a shape count outside 1 to 8");
        return 0;
    }
    std::vector<NAV_st_NavShape*> shapes;
    bool whole = true;
    for (u32 i = 0; i < ucShapes && whole; ++i) {
        u16 uwKind = 0;
        u8 ucCorners = 0;
        if (!r.Take(&uwKind, 2) || !r.Take(&ucCorners, 1) || ucCorners > kMaxCorners) {
            whole = false;
            break;
        }
        NAV_st_NavShape* s = NAV_fn_pCreateNavShape();
        if (!s || !NAV_fn_pOwnWorkingPolygons(s)) {
            NAV_fn_vReleaseNavShape(s);
            whole = false;
            break;
        }
        shapes.push_back(s);
        s->m_uwKind = uwKind;
        s->m_uwFlags = u16(NAV_C_uwShapeAlwaysSet | (i == 0 ? NAV_C_uwShapeOwnGraph : NAV_C_uwShapeSubShape));
        if (i > 0)
            s->m_pGraph = shapes[0];
        for (u32 c = 0; c < ucCorners; ++c) {
            f32 xy[2];
            if (!r.Take(xy, sizeof xy)) {
                whole = false;
                break;
            }
            NAV_st_SubShape* sub = NAV_fn_pNewSubShape();
            if (!sub)
                break;
            sub->m_stPosition = {xy[0], xy[1], 0.0f};
            if (!ENG_fn_bArrayPushPointer(&s->m_stSubShapes, sub)) {
                NAV_fn_vFreeSubShape(sub);
                break;
            }
        }
    }
    if (whole) {
        // The input's changes share one bound between them, as a game's
        // changes of one frame would not: each may cost the bound of a
        // change, and an input is judged by its whole time.
        NAV_cl_ChangeBudget input;
        Rebuild(shapes, "build");
        for (u32 k = 0; k < kMaxChanges; ++k) {
            u8 ucShape = 0;
            f32 d[2];
            if (!r.Take(&ucShape, 1) || !r.Take(d, sizeof d))
                break;
            NAV_st_NavShape* s = shapes[ucShape % shapes.size()];
            auto** subs = ENG_fn_pArrayData<NAV_st_SubShape*>(&s->m_stSubShapes);
            for (u32 c = 0; c < s->m_stSubShapes.m_ulCount; ++c) {
                subs[c]->m_stPosition.x += d[0];
                subs[c]->m_stPosition.y += d[1];
            }
            Rebuild(shapes, "change");
        }
    } else {
        FuzzOutcome("shapes", false, "the input ends inside a shape");
    }
    // The owner has no graph of its own here; the sharing shapes name it.
    for (u32 i = u32(shapes.size()); i-- > 0;) {
        shapes[i]->m_pGraph = nullptr;
        NAV_fn_vReleaseNavShape(shapes[i]);
    }
    return 0;
}
