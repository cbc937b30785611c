// The sound engine's position callback for 256 sounding objects with three
// tracked records (the listener and two more: each object is looked up in
// the sorted object map under the table's lock and given in the frame of
// its nearest record) against a plain loop copying the same positions out
// of an array.
#include "engine/foundation/mth_matrix.h"
#include "engine/sound/snd_callbacks.h"
#include "engine/sound/snd_object_table.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include "side_by_side.h"

#include <vector>

namespace {

constexpr u32 kObjects = 256;

void BM_PositionCallback(benchmark::State& state)
{
    g_pstObjectSoundTable = SND_fn_pstCreateObjectSoundTable();
    SND_st_ObjectSoundTable* t = g_pstObjectSoundTable;
    std::vector<void*> apObjects;
    std::vector<u32> aulCells;
    std::vector<MTH_st_Vector3> astPositions;
    for (u32 i = 0; i < kObjects; ++i) {
        void* pObject = ENG_fn_pAlignedAlloc16(16);
        SND_st_ObjectSoundInfo* pInfo = SND_fn_pstNewSoundInfo(t);
        pInfo->m_pstObject = static_cast<GAO_st_GameObject*>(pObject);
        pInfo->m_stPosition = {static_cast<f32>(i % 16) * 4.0f, static_cast<f32>(i / 16) * 4.0f, 1.0f};
        SND_fn_bAddObjectSoundPair(t, pInfo->m_pstObject, pInfo);
        apObjects.push_back(pObject);
        aulCells.push_back(Trov::PointerToCell(pObject));
        astPositions.push_back(pInfo->m_stPosition);
    }
    SND_fn_vSortObjectSoundMap(t);
    const MTH_st_Vector3 astTracked[3] = {{0.0f, 0.0f, 0.0f}, {60.0f, 0.0f, 0.0f}, {30.0f, 60.0f, 0.0f}};
    for (const MTH_st_Vector3& p : astTracked) {
        SND_st_TrackedObject& r = t->m_astTracked[t->m_ulTrackedCount++];
        MTH_fn_vSetIdentity(&r.m_stOrientation);
        r.m_stPosition = p;
    }

    std::vector<_SND_tdstVectorFloat> astOut(kObjects);
    kova_bench::RunSideBySide(
        state,
        [&] {
            for (u32 i = 0; i < kObjects; ++i)
                SND_fn_vGetObjectPosition(aulCells[i], &astOut[i]);
            benchmark::ClobberMemory();
        },
        [&] {
            for (u32 i = 0; i < kObjects; ++i)
                astOut[i] = {astPositions[i].x, astPositions[i].y, astPositions[i].z};
            benchmark::ClobberMemory();
        },
        1.0 / 60.0);

    SND_fn_vDestroyObjectSoundTable(t);
    g_pstObjectSoundTable = nullptr;
    for (void* p : apObjects)
        ENG_fn_vAlignedFree16(p);
}

BENCHMARK(BM_PositionCallback)->Unit(benchmark::kMicrosecond);

}  // namespace
