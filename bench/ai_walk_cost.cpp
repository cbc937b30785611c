// What a script run that loops over one large thing costs before its node
// budget ends it. Each iteration makes as many calls as the budget pays for
// the largest thing a call can be handed (the walk's items charged at one
// node for every AI_C_ulWorkNodeItems, plus a few nodes of the loop's own a
// turn); its time is the projected cost of such a run, which a frame has to
// wait for. The reference makes the same count of calls over the smallest
// thing of the same shape (one listed object of one zone, an item of one
// animation of one track). The calls are made outside a run, so that nothing
// ends them early; `budget_turns` is the count of calls a run pays.
#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <vector>

#include "engine/ai/ai_context.h"
#include "engine/ai/ai_module_interface.h"
#include "engine/ai/functions/ai_animation_functions.h"
#include "engine/ai/functions/ai_collision_functions.h"
#include "engine/ai/functions/ai_maths_functions.h"
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_sets.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/eng_curve.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "trov/core/trov_memory.h"

namespace {

// Nodes a turn of a script loop takes besides the call's walk.
constexpr u64 kLoopNodes = 10;
// A pair of zones a query tests is charged as this many items.
constexpr u64 kPairItems = 16;

u64 BudgetTurns(u64 ullItemsPerCall)
{
    return AI_C_ulNodeBudget / (kLoopNodes + ullItemsPerCall / AI_C_ulWorkNodeItems);
}

// Runs `turns` calls an iteration and reports what one call and the run take.
template <class F>
void TimeRun(benchmark::State& state, u64 ullTurns, F&& call)
{
    u64 ullSink = 0;
    for (auto _ : state) {
        for (u64 t = 0; t < ullTurns; ++t)
            ullSink += call();
        benchmark::DoNotOptimize(ullSink);
    }
    state.counters["budget_turns"] = double(ullTurns);
}

// ---------------------------------------------------------------- zone query

class ZoneObjects {
public:
    ~ZoneObjects()
    {
        for (GAO_st_GameObject* o : m_Made) {
            std::memset(static_cast<void*>(o), 0, sizeof *o);
            GAO_fn_lRelease(o, 0);
        }
    }
    // An active object at `at` of `zones` unit spheres about its origin.
    GAO_st_GameObject* Make(MTH_st_Vector3 at, u32 zones)
    {
        if (!GAO_fn_bStoreExists())
            GAO_fn_vInitStore();
        GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
        if (!o)
            return nullptr;
        std::memset(static_cast<void*>(o), 0, sizeof *o);
        m_Made.push_back(o);
        GAO_st_MatrixPlacement* m = &m_Placements.emplace_back();
        MTH_fn_vSetIdentity(&m->m_stMatrix);
        MTH_fn_vSetRow(&m->m_stMatrix, 3, &at);
        o->m_pPlacement = m;
        o->m_pstExtended = &m_Extended.emplace_back();
        o->m_pstBounds = &m_Bounds.emplace_back();
        std::vector<void*>& table = m_ZoneTables.emplace_back();
        for (u32 i = 0; i < zones; ++i) {
            COL_st_Zone* z = &m_Zones.emplace_back();
            COL_fn_vResetZone(z);
            z->m_ucShapeType = COL_C_ucZoneSphere;
            z->m_uwFlags = 0x20;
            z->m_stShape.m_af[3] = 1.0f;
            table.push_back(z);
        }
        COL_st_ZoneList* l = &m_ZoneLists.emplace_back();
        l->m_uwZoneCount = u16(zones);
        l->m_ppZones = table.data();
        o->m_pstExtended->m_pstZoneList = l;
        o->m_ulIdentityFlags =
            GAO_C_ulPlacement | GAO_C_ulMatrix | GAO_C_ulExtended | GAO_C_ulBounds | GAO_C_ulZoneList;
        o->m_ucActivityFlags = GAO_C_ucActive;
        return o;
    }
    void List(GAO_st_GameObject* o, std::vector<GAO_st_GameObject*> listed)
    {
        std::vector<GAO_st_GameObject*>& v = m_Lists.emplace_back(std::move(listed));
        o->m_ulIdentityFlags |= GAO_C_ulOverlapList;
        o->m_pstExtended->m_ppOverlap = v.data();
        o->m_pstExtended->m_uwOverlapCount = u16(v.size());
    }

private:
    std::vector<GAO_st_GameObject*> m_Made;
    std::deque<GAO_st_MatrixPlacement> m_Placements;
    std::deque<GAO_st_ExtendedBlock> m_Extended;
    std::deque<COL_st_ObjectBounds> m_Bounds;
    std::deque<COL_st_Zone> m_Zones;
    std::deque<std::vector<void*>> m_ZoneTables;
    std::deque<COL_st_ZoneList> m_ZoneLists;
    std::deque<std::vector<GAO_st_GameObject*>> m_Lists;
};

// The listed objects and zones of the query's object and each listed one
// (state.range(0), range(1)); none overlaps, so every pair is tested.
void ZoneQuery(benchmark::State& state, u32 listed, u32 zones)
{
    ZoneObjects objects;
    GAO_st_GameObject* o = objects.Make({0, 0, 0}, zones);
    GAO_st_GameObject* far = objects.Make({50, 0, 0}, zones);
    if (!o || !far) {
        state.SkipWithError("no room in the object store");
        return;
    }
    objects.List(o, std::vector<GAO_st_GameObject*>(listed, far));
    const u64 ullTurns = BudgetTurns(255ull * 64 * 64 * kPairItems);
    TimeRun(state, ullTurns, [&] { return u64(AI_fn_lColZoneQuery(AI_C_ulOverlapStart, o, -1)); });
}

void BM_ZoneQueryMostPairs(benchmark::State& state) { ZoneQuery(state, 255, 64); }
void BM_ZoneQueryOnePair(benchmark::State& state) { ZoneQuery(state, 1, 1); }
BENCHMARK(BM_ZoneQueryMostPairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoneQueryOnePair)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- an item's tracks

// 16-byte aligned zeroed blocks the animation records live in.
class Blocks {
public:
    ~Blocks()
    {
        for (void* p : m_Blocks)
            ENG_fn_vAlignedFree16(p);
    }
    void* Get(size_t bytes)
    {
        void* p = ENG_fn_pAlignedAlloc16(u32(bytes));
        std::memset(p, 0, bytes);
        m_Blocks.push_back(p);
        return p;
    }

private:
    std::vector<void*> m_Blocks;
};

// An item of `entries` entries, each one animation of `tracks` tracks none
// of the kind looked for, on the current AI object's actor.
void ItemTracks(benchmark::State& state, u32 entries, u32 tracks)
{
    AI_st_Context* c = AI_fn_pstCreateContext();
    if (!c) {
        state.SkipWithError("no AI context");
        return;
    }
    Blocks blocks;
    auto* a = static_cast<ANI_st_Animation*>(blocks.Get(sizeof(ANI_st_Animation) + tracks * sizeof(ANI_st_Track*)));
    a->m_uwFrameCount = 31;
    a->m_ucTrackCount = u8(tracks);
    a->m_fFrameRate = 30.0f;
    for (u32 t = 0; t < tracks; ++t)
        ANI_fn_ppstAnimationTracks(a)[t] = static_cast<ANI_st_Track*>(blocks.Get(ANI_C_ulTrackHeaderSize));
    auto* s = static_cast<ANI_st_AnimSet*>(blocks.Get(sizeof(ANI_st_AnimSet) + entries * sizeof(ANI_st_AnimSetEntry)));
    s->m_uwRefCount = 1;
    s->m_ucEntryCount = u8(entries);
    s->m_uwTotalFrames = 31;
    s->m_ucSetByte = ANI_C_ucNoEntry;
    for (u32 i = 0; i < entries; ++i)
        ANI_fn_pstSetEntries(s)[i] = {1, 0, 255, 0, a};
    auto* l = static_cast<ANI_st_AnimList*>(blocks.Get(sizeof(ANI_st_AnimList) + sizeof(ANI_st_AnimSet*)));
    l->m_uwRefCount = 1;
    l->m_uwValue = 100;
    l->m_ucItemCount = 1;
    l->m_ucListByte = ANI_C_ucNoEntry;
    ANI_fn_ppstListItems(l)[0] = s;
    auto* actor = static_cast<ANI_st_Actor*>(blocks.Get(sizeof(ANI_st_Actor)));
    actor->m_pAnimList = l;
    auto* o = static_cast<GAO_st_GameObject*>(blocks.Get(sizeof(GAO_st_GameObject)));
    o->m_ulIdentityFlags = GAO_C_ulActor;
    o->m_pstActor = actor;
    c->m_pstTargetObject = o;
    const u64 ullTurns = BudgetTurns(255 + 255 * 255);
    TimeRun(state, ullTurns, [] { return u64(AI_fn_bAnimItemHasKind5Track(100)); });
    c->m_pstTargetObject = nullptr;
    AI_fn_vDestroyContext();
}

void BM_ItemMostTracks(benchmark::State& state) { ItemTracks(state, 255, 255); }
void BM_ItemOneTrack(benchmark::State& state) { ItemTracks(state, 1, 1); }
BENCHMARK(BM_ItemMostTracks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemOneTrack)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- a curve's points

// An animated value holding a curve of `points` points whose x swings from 0
// to 1e7 and back, read at a time every segment's hull covers: each read
// walks every segment.
void CurveRead(benchmark::State& state, u32 points)
{
    auto* c = ENG_fn_pNewZeroed16<MTH_st_Curve>();
    auto* v = ENG_fn_pNewZeroed16<MTH_st_SharedAnimValue>();
    if (!c || !v || !ENG_fn_bArrayResize(&c->m_stPoints, sizeof(MTH_st_Vector3), points)) {
        state.SkipWithError("no memory for the curve");
        return;
    }
    c->m_ucOwnsPoints = 1;
    for (u32 i = 0; i < points; ++i)
        ENG_fn_pArrayData<MTH_st_Vector3>(&c->m_stPoints)[i] = {i % 2 ? 1e7f : 0.0f, 1.0f, 0.0f};
    c->m_stPoints.m_ulCount = points;
    v->m_uwRefCount = 1;
    v->m_stValue.m_ucKind = MTH_e_AnimCurve;
    v->m_stValue.m_ucOwnsData = 1;
    v->m_stValue.m_pData = c;
    // The largest curve whose read a run's budget pays whole, at the items a
    // segment is charged.
    const u64 ullTurns = BudgetTurns(3999ull * 4097);
    TimeRun(state, ullTurns, [v] { return u64(AI_fn_fMathEvalAnimValue(v, 3333333.3f) != 0.0f); });
    MTH_fn_lReleaseAnimValue(v);
}

void BM_CurveReadManyPoints(benchmark::State& state) { CurveRead(state, 4000); }
void BM_CurveReadTwoPoints(benchmark::State& state) { CurveRead(state, 2); }
BENCHMARK(BM_CurveReadManyPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurveReadTwoPoints)->Unit(benchmark::kMillisecond);

}  // namespace
