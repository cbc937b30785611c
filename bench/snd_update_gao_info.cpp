// "Sound Update GaoInfo" over 256 sounding objects (the map's check and
// sort, each entry's refresh under the table's lock) against a plain loop
// copying the same positions and orthonormalised matrices into an array.
// The ratio is plain time over the task's time.
#include <benchmark/benchmark.h>

#include <new>
#include <vector>

#include "bench/side_by_side.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/sound/snd_context.h"
#include "engine/sound/snd_object_table.h"
#include "engine/sound/snd_sound.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_memory.h"

namespace {

constexpr u32 kObjects = SND_C_ulSoundInfoPool;
constexpr double kFrameSeconds = 1.0 / 60.0;

// The game object and the blocks it points to share one allocation. Setup links them by address,
// so an Object must stay where it was built; that is why m_apObjects holds pointers, which the
// vector can move freely as it grows.
struct Object {
    GAO_st_GameObject m_stObject;
    GAO_st_MatrixPlacement m_stPlacement;
    GAO_st_ExtendedBlock m_stExtended;
};

struct Copy {
    MTH_st_Vector3 m_stPosition;
    MTH_st_Matrix m_stOrientation;
};

struct Setup {
    SND_st_SoundContext m_stContext{};
    std::vector<Object*> m_apObjects;
    // Sized up front so the timed plain loop writes by index and never allocates.
    std::vector<Copy> m_astCopies = std::vector<Copy>(kObjects);
    Setup()
    {
        // The table and the ready context are published through their globals before the loop
        // below registers objects.
        g_pstObjectSoundTable = SND_fn_pstCreateObjectSoundTable();
        m_stContext.m_ucReady = 1;
        g_pstSoundContext = &m_stContext;
        for (u32 i = 0; i < kObjects; ++i) {
            auto* p = new (ENG_fn_pAlignedAlloc16(sizeof(Object))) Object{};
            p->m_stObject.m_ulIdentityFlags = GAO_C_ulPlacement | GAO_C_ulMatrix | GAO_C_ulExtended | GAO_C_ulSound;
            MTH_fn_vSetIdentity(&p->m_stPlacement.m_stMatrix);
            // Stretches the first row by 1.00 to 1.06 (i = 10 gives 1.03), so most matrices are
            // not orthonormal.
            p->m_stPlacement.m_stMatrix.m[0][0] = 1.0f + f32(i % 7) * 0.01f;
            const MTH_st_Vector3 stPosition{f32(i), f32(i % 13), -f32(i % 5)};
            // Row 3 holds the translation, which the plain loop reads back; i = 18 gives (18, 5,
            // -3).
            MTH_fn_vSetRow(&p->m_stPlacement.m_stMatrix, 3, &stPosition);
            p->m_stObject.m_pPlacement = &p->m_stPlacement;
            p->m_stObject.m_pstExtended = &p->m_stExtended;
            p->m_stExtended.m_pstSound = SND_fn_pstCreateObjectSoundComponent();
            m_apObjects.push_back(p);
            SND_fn_vRegisterSoundObject(&p->m_stObject, 0);
        }
    }
};

Setup& Get()
{
    // Built on the first call and shared afterwards, so a repeated benchmark run registers no
    // object twice.
    static Setup s;
    return s;
}

void BM_SoundUpdateGaoInfoSideBySide(benchmark::State& state)
{
    // Fetched before the timed work, which keeps construction out of the measurement.
    Setup& s = Get();
    kova_bench::RunSideBySide(
        state, [] { SND_fn_vUpdateSoundGaoInfoTask(); },
        [&s] {
            for (u32 i = 0; i < kObjects; ++i) {
                const MTH_st_Matrix& m = s.m_apObjects[i]->m_stPlacement.m_stMatrix;
                Copy& c = s.m_astCopies[i];
                c.m_stPosition = {m.m[3][0], m.m[3][1], m.m[3][2]};
                c.m_stOrientation = m;
                // Works on the copy: the source keeps its stretched row, so every iteration has
                // the same work.
                MTH_fn_vOrthonormalize(&c.m_stOrientation);
            }
            benchmark::DoNotOptimize(s.m_astCopies.data());
        },
        kFrameSeconds);
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_SoundUpdateGaoInfoSideBySide)->Iterations(20000);

}  // namespace
