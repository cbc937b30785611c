// Arbitrary bytes as one navigation shape entry (type 23609: references,
// sub-shapes with their old blocks, the stored graph, the referred shape,
// polygons with edge links) loaded through the loader, copied onto other
// objects, its polygons cut and merged as working polygons, its graph
// queried, and released. The references it may name are a counted resource,
// a game object (the one type a sub-shape target may have) and the shape
// itself. A damaged entry must give the empty shape: no read outside the
// entry, no request left pointing into freed memory.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_polygons.h"
#include "engine/physics/nav_shape.h"
#include "engine/world/gao_object.h"
#include "fuzz/fuzz_drive.h"
#include "trov/core/trov_memory.h"

namespace {

constexpr BIG_Key kCounted = 0x10;
constexpr BIG_Key kObject = 0x20;
constexpr BIG_Key kFuzzedShape = 0x1000;
constexpr LOA_TypeId kTypeCounted = 0x7A7B;
constexpr LOA_TypeId kTypeObject = 7215;
constexpr BIG_Key kKeys[] = {kCounted, kObject, kFuzzedShape};

// The records a shape may hold in its references: their owner frees the
// last one (the shape lets each go through this release).
void* LoadCounted(s32 index, void*, u32, u32)
{
    BIG_fn_ulOpenEntry(index);
    void* p = ENG_fn_pAlignedAlloc16(16);
    if (p)
        std::memset(p, 0, 16);
    return p;
}

void ReleaseCounted(void* p)
{
    auto* puwCount = static_cast<u16*>(p);
    if (*puwCount > 1) {
        --*puwCount;
        return;
    }
    BIG_fn_bForgetObject(p);
    ENG_fn_vAlignedFree16(p);
}

void* LoadObject(s32 index, void*, u32, u32)
{
    BIG_fn_ulOpenEntry(index);
    void* p = ENG_fn_pAlignedAlloc16(sizeof(GAO_st_GameObject));
    if (p)
        std::memset(p, 0, sizeof(GAO_st_GameObject));
    return p;
}

struct Harness : FuzzDrive {
    Harness() : FuzzDrive("kova-nav-shape-fuzz")
    {
        LOA_fn_lRegisterType(&NAV_fn_pLoadNavShape, NAV_C_uwTypeNavShape);
        LOA_fn_lRegisterType(&LoadCounted, kTypeCounted);
        LOA_fn_lRegisterType(&LoadObject, kTypeObject);
        NAV_fn_bAddShapeReferenceType(kTypeCounted, &ReleaseCounted);
    }
};

KovaTools::Bytes Archive(const uint8_t* data, size_t size)
{
    KovaTools::BigFileWriter w;
    w.Add(kCounted, kTypeCounted, KovaTools::MakeEntry(KovaTools::Bytes(4, 0)));
    w.Add(kObject, kTypeObject, KovaTools::MakeEntry(KovaTools::Bytes(4, 0)));
    w.Add(kFuzzedShape, NAV_C_uwTypeNavShape, KovaTools::Bytes(data, data + size));
    return w.Build();
}

void* Loaded(BIG_Key key)
{
    return BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(key));
}

// Lets go of whatever the loader still holds: a shape that counts itself
// keeps itself alive, so its own reference slots are emptied first.
void Sweep()
{
    if (auto* s = static_cast<NAV_st_NavShape*>(Loaded(kFuzzedShape))) {
        auto** refs = ENG_fn_pArrayData<void*>(&s->m_stReferences);
        for (u32 i = 0; i < s->m_stReferences.m_ulCount; ++i)
            if (refs[i] == s)
                refs[i] = nullptr;
        s->m_uwRefCount = 1;
        NAV_fn_vReleaseNavShape(s);
    }
    for (BIG_Key key : {kCounted, kObject})
        if (void* p = Loaded(key)) {
            BIG_fn_bForgetObject(p);
            ENG_fn_vAlignedFree16(p);
        }
}

// The stored polygons as the working polygons of an owning shape and of two
// shapes sharing its graph: the sharing shapes' overlaps are merged, then
// their holes cut out of the owner's polygons, as the world's build does.
void CutAndMerge(const NAV_st_NavShape* pLoaded)
{
    NAV_st_NavShape* shapes[] = {NAV_fn_pCreateNavShape(), NAV_fn_pCreateNavShape(), NAV_fn_pCreateNavShape()};
    bool made = true;
    for (NAV_st_NavShape* s : shapes)
        if (!s || !NAV_fn_pOwnWorkingPolygons(s))
            made = false;
    if (made) {
        for (u32 i = 0; i < 3; ++i) {
            NAV_fn_vCopyShapePolygonSet(shapes[i]->m_pstWorkingPolygons, &pLoaded->m_stLoadedPolygons);
            if (i > 0) {
                shapes[i]->m_uwFlags |= NAV_C_uwShapeSubShape;
                shapes[i]->m_pGraph = shapes[0];
            }
        }
        NAV_fn_vCutPair(shapes[1], shapes[2]);
        NAV_fn_vMergeIntoReferredShape(shapes[2]);
        NAV_fn_vMergeIntoReferredShape(shapes[1]);
    }
    for (NAV_st_NavShape* s : shapes)
        if (s)
            NAV_fn_vReleaseNavShape(s);
}

// The queries on the stored graph: every edge of the first rings both
// ways and a little past their ends, and the point tests at a stored vertex.
void Query(NAV_st_NavShape* pShape)
{
    const NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(pShape);
    NAV_st_ShapeEdgeInfo e;
    const u32 rings = g ? g->m_pstOutline->m_stRingLengths.m_ulCount : 1;
    for (u32 r = 0; r < rings + 2 && r < 8; ++r)
        for (u16 a = 0; a < 34; ++a) {
            NAV_fn_bGetRingEdge(&e, pShape, r, a, u16(a + 1));
            NAV_fn_bGetRingEdge(&e, pShape, r, a, u16(a - 1));
        }
    MTH_st_Vector3 point{0.5f, 0.5f, 0.0f};
    if (g && g->m_pstOutline->m_stPoints.m_ulCount)
        point = ENG_fn_pArrayData<MTH_st_Vector3>(&g->m_pstOutline->m_stPoints)[0];
    NAV_fn_lQueryShapeGraph(pShape, &point);
    NAV_fn_bPointOnShape(pShape, &point, true);
    NAV_fn_bPointOnShape(pShape, &point, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static Harness h;
    (void)kKeys;
    if (h.OpenArchive(Archive(data, size))) {
        auto* shape = static_cast<NAV_st_NavShape*>(FuzzLoad(kFuzzedShape, 0));
        if (shape) {
            // A copy onto another object, then the working polygons made
            // separate and back, as the world's build does.
            GAO_st_GameObject* oldObjects[] = {static_cast<GAO_st_GameObject*>(Loaded(kObject))};
            GAO_st_GameObject* newObjects[] = {nullptr};
            if (NAV_st_NavShape* copy = NAV_fn_pCreateNavShape()) {
                NAV_fn_vCopyNavShape(copy, shape, oldObjects, newObjects, 1);
                NAV_fn_bSameShapeSettings(copy, shape);
                NAV_fn_vReleaseNavShape(copy);
            }
            NAV_fn_vResetWorkingPolygons(shape);
            NAV_fn_sFindSubShape(shape, oldObjects[0]);
            NAV_fn_fGetKindClearance(shape);
            CutAndMerge(shape);
            Query(shape);
        }
        Sweep();
    }
    FuzzDrive::CloseArchive();
    return 0;
}
