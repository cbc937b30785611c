// Arbitrary bytes as one resource entry read as a stored navigation graph
// (its shapes, outline, height range, graph links and regions) through the
// load buffer, as a graph-owning navigation shape reads it; the references it
// names are placeholders of another type, which the reader refuses as no
// navigation shape (the seeds' rows log it), so its shapes and graph links
// name nothing. Then the graph answers point, closest-point,
// segment and ring queries and is freed. A short or inconsistent form must
// leave the graph empty: no read outside the entry, no object left behind.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/physics/nav_graph.h"
#include "fuzz/fuzz_drive.h"
#include "trov/core/trov_memory.h"

namespace {

constexpr BIG_Key kPlaceholder = 0x10;
constexpr BIG_Key kFuzzedGraph = 0x1000;
constexpr LOA_TypeId kTypeGraph = 23609;
constexpr LOA_TypeId kTypePlaceholder = 0x7A7A;

std::vector<NAV_st_NavGraph*> g_Graphs;

bool Empty(const NAV_st_NavGraph* g)
{
    return g->m_stOwnOutline.m_stPoints.m_ulCount == 0 && g->m_stOwnRegions.m_ulCount == 0 &&
           g->m_stGraphLinks.m_ulCount == 0 && g->m_stShapes.m_ulCount == 0;
}

void* LoadGraph(s32 index, void*, u32, u32)
{
    const u32 size = BIG_fn_ulOpenEntry(index);
    auto* g = static_cast<NAV_st_NavGraph*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_NavGraph)));
    if (!g)
        return nullptr;
    NAV_fn_pstInitNavGraph(g);
    if (size)
        NAV_fn_vReadNavGraph(g, 1, 1, 0x200);
    // A form the reader refused leaves nothing behind.
    if (LOA_fn_bIsOverrun(BIG_fn_pGetLoadBuffer()) && !Empty(g))
        std::abort();
    g_Graphs.push_back(g);
    return g;
}

struct Harness : FuzzDrive {
    Harness() : FuzzDrive("kova-nav-graph-fuzz")
    {
        LOA_fn_lRegisterType(&LoadGraph, kTypeGraph);
        LOA_fn_lRegisterType(&FuzzLoadPlaceholder, kTypePlaceholder);
    }
};

KovaTools::Bytes Archive(const uint8_t* data, size_t size)
{
    KovaTools::BigFileWriter w;
    w.Add(kPlaceholder, kTypePlaceholder, KovaTools::MakeEntry(KovaTools::Bytes(4, 0)));
    w.Add(kFuzzedGraph, kTypeGraph, KovaTools::Bytes(data, data + size));
    return w.Build();
}

void Query(NAV_st_NavGraph* g)
{
    // The shapes and graph links named placeholders: the queries here work
    // on the outline and the regions alone.
    g->m_stShapes.m_ulCount = 0;
    g->m_stGraphLinks.m_ulCount = 0;
    const MTH_st_Vector3 points[] = {{0, 0, 0}, {1, 1, 0.5f}, {-3, 2, 1}, {100, -50, 0}};
    for (const MTH_st_Vector3& p : points) {
        NAV_fn_bPointInArea(g, &p);
        NAV_fn_bPointInShape(g, &p);
        NAV_fn_bPointInRegions(g, &p, 10.0f);
        MTH_st_Vector3 out;
        NAV_fn_pstClosestPointOnArea(&p, g, &out);
        NAV_fn_bSegmentHitsRegions(g, &p, &points[0]);
        NAV_fn_bSegmentBlocked(g, -1, &p, &points[3]);
        NAV_fn_bSegmentBlocked(g, 0, &p, &points[3]);
    }
    for (u32 v : {0u, 1u, 7u, 0xFFFEu}) {
        NAV_st_RingNeighbours nb;
        NAV_fn_vFindRingNeighbours(&nb, g->m_pstOutline, v);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static Harness h;
    if (h.OpenArchive(Archive(data, size)))
        FuzzLoad(kFuzzedGraph, 0);
    for (NAV_st_NavGraph* g : g_Graphs) {
        Query(g);
        NAV_fn_vFreeNavGraph(g);
        ENG_fn_vAlignedFree16(g);
    }
    g_Graphs.clear();
    FuzzDrive::CloseArchive();
    return 0;
}
