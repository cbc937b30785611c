// What a geometry, its clone and a visual hold: a holder that finds a full
// count goes without, and the others keep what they hold.
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include "tests/common/full_count_cases.h"

#include <functional>

namespace {

using kova_test::Seen;

// Checks that reference counts stay balanced when a clone, a setter or a visual takes a shared
// thing, even when its u16 count is full. Each case makes the thing, sets its count to the given
// start, lets a new holder take it and notes in Seen what the holder got and the count. It then
// releases the holder, notes the count again and cleans up through Finish. CheckFullCount runs the
// case and judges the result by the number of references the step takes. From 1, a clone's
// skeleton goes to 2 and back to 1; a refused holder has null and leaves the count alone.
struct Case {
    const char* what;
    u16 uwHolders;  // the holders the step takes at once
    std::function<Seen(u16)> run;
};

GDRV_st_Geometry* Geometry()
{
    // The element mesh case writes m_astElements[0], so at least one element is needed.
    return GDRV_fn_pstAllocGeometry(1, 1);
}

// The step's holders are let go of; the thing's own count is then set back
// to one, so that the last release frees it as it would in a game.
template <class T, class Release>
void Finish(T* pThing, u16* puwCount, Release fnRelease)
{
    *puwCount = 1;
    // pThing and the count may belong to different objects: for a skeleton, the geometry that owns
    // it is released, and that gives up the skeleton's last reference.
    fnRelease(pThing);
}

GAO_st_Visual* NewVisual()
{
    // The allocator returns a raw block, so the visual must be initialised before a slot is read
    // or set.
    auto* v = static_cast<GAO_st_Visual*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_Visual)));
    GAO_fn_vInitVisual(v);
    return v;
}

void FreeVisual(GAO_st_Visual* v)
{
    // This lets go of what the visual holds but not of the visual's own block, which is freed
    // separately.
    GAO_fn_vFreeVisual(v);
    ENG_fn_vAlignedFree16(v);
}

TEST(GeometryHolders, AFullCountRefusesTheFurtherHolderAndTheOthersKeepIt)
{
    const Case cases[] = {
        {"a clone's skeleton", 1,
         [](u16 uwStart) {
             GDRV_st_Geometry* g = Geometry();
             GDRV_st_Skeleton* s = GDRV_fn_pstAllocSkeleton(1, 0, 0);
             // The pointer is set without a count step; uwStart already stands for this holder and
             // any others.
             g->m_pstSkeleton = s;
             s->m_uwRefCount = uwStart;
             GDRV_st_Geometry* c = GDRV_fn_pstCloneGeometry(g);
             // The last field stays 0 until the clone is gone, since only then is the final count
             // known.
             Seen st{s, c->m_pstSkeleton, s->m_uwRefCount, 0};
             GDRV_fn_sReleaseGeometry(c);
             st.m_uwAfter = s->m_uwRefCount;
             Finish(g, &s->m_uwRefCount, GDRV_fn_sReleaseGeometry);
             return st;
         }},
        {"a clone's bone table", 1,
         [](u16 uwStart) {
             GDRV_st_Geometry* g = Geometry();
             // A table made by hand from a zeroed block has a count of 0 until the start value is
             // written below.
             auto* t = ENG_fn_pNewZeroed16<GDRV_st_SharedBoneTable>();
             g->m_pstBoneTable = t;
             t->m_uwRefCount = uwStart;
             GDRV_st_Geometry* c = GDRV_fn_pstCloneGeometry(g);
             Seen st{t, c->m_pstBoneTable, t->m_uwRefCount, 0};
             GDRV_fn_sReleaseGeometry(c);
             st.m_uwAfter = t->m_uwRefCount;
             Finish(g, &t->m_uwRefCount, GDRV_fn_sReleaseGeometry);
             return st;
         }},
        {"a clone's linked geometry", 1,
         [](u16 uwStart) {
             GDRV_st_Geometry* g = Geometry();
             // Both objects are geometries with counts of their own. The one under test is l,
             // while g only owns it and keeps its count of one.
             GDRV_st_Geometry* l = Geometry();
             g->m_pstLinked = l;
             l->m_uwRefCount = uwStart;
             GDRV_st_Geometry* c = GDRV_fn_pstCloneGeometry(g);
             Seen st{l, c->m_pstLinked, l->m_uwRefCount, 0};
             GDRV_fn_sReleaseGeometry(c);
             st.m_uwAfter = l->m_uwRefCount;
             Finish(g, &l->m_uwRefCount, GDRV_fn_sReleaseGeometry);
             return st;
         }},
        {"a clone's element mesh", 1,
         [](u16 uwStart) {
             GDRV_st_Geometry* g = Geometry();
             GDRV_st_Mesh* m = GDRV_fn_pstAllocMesh(1);
             // The mesh is held by an element and not by the geometry itself, so this covers the
             // clone's walk over its elements.
             g->m_astElements[0].m_pstMesh = m;
             m->m_uwRefCount = uwStart;
             GDRV_st_Geometry* c = GDRV_fn_pstCloneGeometry(g);
             Seen st{m, c->m_astElements[0].m_pstMesh, m->m_uwRefCount, 0};
             GDRV_fn_sReleaseGeometry(c);
             st.m_uwAfter = m->m_uwRefCount;
             Finish(g, &m->m_uwRefCount, GDRV_fn_sReleaseGeometry);
             return st;
         }},
        {"a geometry given a skeleton", 1,
         [](u16 uwStart) {
             GDRV_st_Geometry* g = Geometry();
             // h starts without a skeleton and is given one by the setter, so no clone takes part.
             GDRV_st_Geometry* h = Geometry();
             GDRV_st_Skeleton* s = GDRV_fn_pstAllocSkeleton(1, 0, 0);
             g->m_pstSkeleton = s;
             s->m_uwRefCount = uwStart;
             GDRV_fn_vSetGeometrySkeleton(h, s);
             Seen st{s, h->m_pstSkeleton, s->m_uwRefCount, 0};
             GDRV_fn_sReleaseGeometry(h);
             st.m_uwAfter = s->m_uwRefCount;
             Finish(g, &s->m_uwRefCount, GDRV_fn_sReleaseGeometry);
             return st;
         }},
        {"a visual given a geometry (its template and current slots)", 2,
         [](u16 uwStart) {
             GDRV_st_Geometry* g = Geometry();
             // The geometry is the counted thing here and has no owner, so Finish releases it
             // directly. From a start of 1 the two slots bring it to 3, and freeing the visual
             // brings it back to 1.
             g->m_uwRefCount = uwStart;
             GAO_st_Visual* v = NewVisual();
             GAO_fn_vSetVisualGeometry(v, g);
             Seen st{g, v->m_pGeometry, g->m_uwRefCount, 0};
             // The slots must agree: both hold the geometry, or both go without.
             EXPECT_EQ(v->m_pTemplateGeometry, v->m_pGeometry);
             FreeVisual(v);
             st.m_uwAfter = g->m_uwRefCount;
             Finish(g, &g->m_uwRefCount, GDRV_fn_sReleaseGeometry);
             return st;
         }},
        {"a visual's copy of its template", 1,
         [](u16 uwStart) {
             GDRV_st_Geometry* g = Geometry();
             g->m_uwRefCount = uwStart;
             GAO_st_Visual* pSource = NewVisual();
             GAO_st_Visual* v = NewVisual();
             // The source borrows the geometry without counting itself. Its current slot is left
             // alone, so the copy takes a single reference.
             pSource->m_pTemplateGeometry = g;
             GAO_fn_vCopyVisual(v, pSource);
             Seen st{g, v->m_pTemplateGeometry, g->m_uwRefCount, 0};
             FreeVisual(v);
             st.m_uwAfter = g->m_uwRefCount;
             // Cleared before the source is freed, because freeing it would give back a reference
             // it never took and Finish would then release one too many.
             pSource->m_pTemplateGeometry = nullptr;
             FreeVisual(pSource);
             Finish(g, &g->m_uwRefCount, GDRV_fn_sReleaseGeometry);
             return st;
         }},
    };
    // uwHolders is 2 only for the visual given a geometry, which fills two slots in one step.
    for (const Case& c : cases)
        kova_test::CheckFullCount(c.what, c.run, c.uwHolders);
}

}  // namespace
