// A Verlet step of the engine's cloth against a plain loop over the same
// points and links written the obvious way: integration under a uniform
// source, then three relaxation passes of dead-band links. The grid is
// 15 x 17 points, the largest near 16 x 16 that a cloth holds (its point
// indexes are bytes, 255 points at most).
#include "engine/physics/phy_cloth.h"

#include "side_by_side.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Fills a pool cloth with a grid hanging from its pinned first column, copies the points and links
// into plain arrays, and hands one step of each to the side-by-side timer. Layout has to finish
// before Plain is built, because Plain reads its start state from the cloth and shares nothing
// with it afterwards. Both sides carry their positions forward, so a step starts where the last
// one ended.
constexpr u32 kRows = 15, kColumns = 17, kIterations = 3;
constexpr f32 kStep = 1.0f / 30.0f;

void Layout(PHY_st_Cloth* c)
{
    c->m_pstWinds[0] = {{0, 0, -9.81f}, {}, -1.0f, 1, 1, 0, 0, 0};
    c->m_ucWindIterations = static_cast<u8>((1 << 4) | kIterations);
    for (u32 i = 0; i < kRows; ++i)
        for (u32 j = 0; j < kColumns; ++j) {
            const u32 n = i * kColumns + j;
            c->m_pstPoints[n].m_astPosition[0] = c->m_pstPoints[n].m_astPosition[1] = {f32(i) * 0.1f, 0, -f32(j) * 0.1f};
            const bool bPinned = j == 0;
            c->m_pucFlags[n] = bPinned ? PHY_C_ucPointPinnedFlags : 0x0B;
            // The last column gets kind 0, since n + 1 would be the first point of the next row.
            // Weight 0 leaves a pinned end in place and gives the other end the whole correction.
            c->m_pstLinks[2 * n] = {0.1f, u8(n + 1), u8(j + 1 < kColumns ? PHY_C_ucLinkDeadBand : 0), bPinned ? 0.0f : 0.5f};
            // In the last row n + 17 runs past the grid (238 + 17 = 255, one beyond point 254), so
            // the kind is 0 there, except for the pinned point, whose hold link Plain handles
            // without reading the other end.
            c->m_pstLinks[2 * n + 1] = {0.1f, u8(n + kColumns),
                                        u8(bPinned ? PHY_C_ucLinkHold : (i + 1 < kRows ? PHY_C_ucLinkDeadBand : 0)), 0.5f};
        }
}

struct Plain {
    struct Link {
        u32 a, b;
        f32 rest, w;
        bool hold;
    };
    std::vector<f32> cur, prev;  // x, y, z per point
    std::vector<bool> pinned;
    std::vector<Link> links;

    explicit Plain(const PHY_st_Cloth* c)
    {
        const u32 n = c->m_ucPointCount;
        cur.resize(3 * n);
        prev.resize(3 * n);
        pinned.resize(n);
        for (u32 p = 0; p < n; ++p) {
            const MTH_st_Vector3& v = c->m_pstPoints[p].m_astPosition[0];
            cur[3 * p] = prev[3 * p] = v.x;
            cur[3 * p + 1] = prev[3 * p + 1] = v.y;
            cur[3 * p + 2] = prev[3 * p + 2] = v.z;
            pinned[p] = c->m_pucFlags[p] & PHY_C_ucPointPinned;
            for (u32 k = 0; k < 2; ++k) {
                const PHY_st_ClothLink& l = c->m_pstLinks[2 * p + k];
                // Links of kind 0 are dropped and the rest keep the cloth's order, which matters
                // because a link moves points that later links read.
                if (l.m_ucKind)
                    links.push_back({p, l.m_ucOther, l.m_fRest, l.m_fWeight, l.m_ucKind == PHY_C_ucLinkHold});
            }
        }
    }
    void Step()
    {
        const f32 g = -9.81f * kStep * kStep;
        std::vector<f32> held = cur;
        for (u32 p = 0; p < pinned.size(); ++p) {
            if (pinned[p])
                continue;
            for (u32 i = 0; i < 3; ++i) {
                // Speed is not stored: cur - prev is the last move, repeated here with g added on
                // z. From rest the first step falls 9.81 / 900, about 0.011.
                const f32 next = 2 * cur[3 * p + i] - prev[3 * p + i] + (i == 2 ? g : 0.0f);
                prev[3 * p + i] = cur[3 * p + i];
                cur[3 * p + i] = next;
            }
        }
        for (u32 it = 0; it < kIterations; ++it)
            for (const Link& l : links) {
                f32* a = &cur[3 * l.a];
                if (l.hold) {
                    for (u32 i = 0; i < 3; ++i)
                        a[i] = held[3 * l.a + i];
                    continue;
                }
                f32* b = &cur[3 * l.b];
                const f32 d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                const f32 len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                if (len <= 0)
                    continue;
                // Stretch as a share of the current length, less the 5% dead band. With length
                // 0.12 and rest 0.1, f is 0.167, then 0.117, and weight 0.5 moves each end by
                // 0.007, leaving 0.106.
                f32 f = (len - l.rest) / len;
                if (f > 0.05f)
                    f -= 0.05f;
                else if (f < -0.05f)
                    f += 0.05f;
                else
                    continue;
                for (u32 i = 0; i < 3; ++i) {
                    a[i] += d[i] * l.w * f;
                    b[i] -= d[i] * (1 - l.w) * f;
                }
            }
    }
};

void BM_ClothStepSideBySide(benchmark::State& state)
{
    PHY_fn_vInitClothPool();
    PHY_st_Cloth* c = PHY_fn_pstGetCloth(PHY_fn_lCreateCloth(kRows, nullptr, kColumns, 1, 0));
    if (!c) {
        state.SkipWithError("no cloth");
        return;
    }
    Layout(c);
    Plain plain(c);
    kova_bench::RunSideBySide(
        state,
        [c] {
            // Flips the bit before each step, so successive steps see it set and clear in turn.
            c->m_ucState ^= 0x10;
            PHY_fn_vIntegrateCloth(c);
            PHY_fn_cRelaxCloth(c);
            benchmark::DoNotOptimize(c->m_pstPoints);
        },
        [&plain] {
            plain.Step();
            benchmark::DoNotOptimize(plain.cur.data());
        },
        kStep);
    PHY_fn_vReleaseAllCloth();
    PHY_fn_vInitClothPool();
}
BENCHMARK(BM_ClothStepSideBySide)->Iterations(3000);

}  // namespace
