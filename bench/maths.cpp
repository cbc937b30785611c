// Throughput of the engine's 4x4 product, general inverse and point transform
// against the same work written as plain scalar loops.
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/foundation/mth_matrix.h"

namespace {

// Input sets are built from fixed seeds before the timed loop starts, then handed to an operation
// passed in as a callable. The engine form and the plain form of a task go through the same
// runner, so both read equal inputs and count items the same way. The matrix runners loop over the
// set themselves, while the point runner leaves the loop to the operation, which lets a batch call
// be measured against one call per point. Results are overwritten on each iteration.
constexpr int kMatrices = 256;
constexpr int kPoints = 1024;

std::vector<MTH_st_Matrix> MakeMatrices(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    std::vector<MTH_st_Matrix> v(kMatrices);
    for (auto& m : v)
        for (auto& row : m.m)
            for (float& f : row) f = u(rng);
    return v;
}

std::vector<MTH_st_Vector3> MakePoints()
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-100.0f, 100.0f);
    std::vector<MTH_st_Vector3> v(kPoints);
    for (auto& p : v) p = {u(rng), u(rng), u(rng)};
    return v;
}

// ---------------------------------------------------------------------------
// The obvious scalar forms.

void PlainMul(const MTH_st_Matrix& a, const MTH_st_Matrix& b, MTH_st_Matrix& r)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // r must be separate from a and b: if r were a, storing r.m[i][0] would change the row
            // that the next j still reads.
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
}

float PlainDet3(const MTH_st_Matrix& a, int skipRow, int skipCol)
{
    float m[3][3];
    for (int i = 0, r = 0; i < 4; ++i) {
        // Dropping one row and one column leaves a 3x3 block: skipRow 0 and skipCol 1 pack rows 1
        // to 3 and columns 0, 2 and 3. The packed indices r and c advance only for what is kept.
        if (i == skipRow) continue;
        for (int j = 0, c = 0; j < 4; ++j) {
            if (j == skipCol) continue;
            m[r][c++] = a.m[i][j];
        }
        ++r;
    }
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

void PlainInvert(const MTH_st_Matrix& a, MTH_st_Matrix& r)
{
    float det = 0.0f;
    for (int j = 0; j < 4; ++j) det += ((j & 1) ? -1.0f : 1.0f) * a.m[0][j] * PlainDet3(a, 0, j);
    // The limit is absolute, not relative to the entries: a diagonal of four 0.005 values has
    // determinant 6.25e-10 and yields the identity.
    if (det > -1e-8f && det < 1e-8f) {
        MTH_fn_vSetIdentity(&r);
        return;
    }
    // The left side swaps its indices because the inverse is the transposed cofactor matrix over
    // det: r.m[0][1] is the negated minor without row 1 and column 0. a is read until the last
    // entry, so r must be another matrix.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[j][i] = (((i + j) & 1) ? -1.0f : 1.0f) * PlainDet3(a, i, j) / det;
}

void PlainTransform(const MTH_st_Matrix& m, const MTH_st_Vector3* src, MTH_st_Vector3* dst, int n)
{
    for (int i = 0; i < n; ++i) {
        const float p[3] = {src[i].x, src[i].y, src[i].z};
        float out[3];
        for (int j = 0; j < 3; ++j) {
            // Points are row vectors, so the translation sits in row 3 and starts the sum. Column
            // 3 is not read and nothing is divided by w.
            float s = m.m[3][j];
            for (int k = 0; k < 3; ++k) s += p[k] * m.m[k][j];
            out[j] = s;
        }
        // Stored only once the whole point is computed, so dst may be the same array as src.
        dst[i] = {out[0], out[1], out[2]};
    }
}

// ---------------------------------------------------------------------------
// Each benchmark runs one operation over the whole set of inputs per
// iteration.

template <class Op>
void RunPairs(benchmark::State& state, Op op)
{
    const auto a = MakeMatrices(1), b = MakeMatrices(2);
    std::vector<MTH_st_Matrix> r(kMatrices);
    for (auto _ : state) {
        for (int i = 0; i < kMatrices; ++i) op(a[i], b[i], r[i]);
        // Together these two calls make the results count as used; without them the compiler could
        // drop the stores being timed.
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMatrices);
}

template <class Op>
void RunSingles(benchmark::State& state, Op op)
{
    const auto a = MakeMatrices(3);
    std::vector<MTH_st_Matrix> r(kMatrices);
    for (auto _ : state) {
        for (int i = 0; i < kMatrices; ++i) op(a[i], r[i]);
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMatrices);
}

template <class Op>
void RunPoints(benchmark::State& state, Op op)
{
    const auto m = MakeMatrices(4);
    const auto p = MakePoints();
    std::vector<MTH_st_Vector3> r(kPoints);
    for (auto _ : state) {
        op(m[0], p.data(), r.data());
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_Mul4x4_Engine(benchmark::State& state)
{
    RunPairs(state, [](const MTH_st_Matrix& a, const MTH_st_Matrix& b, MTH_st_Matrix& r) { MTH_fn_vMul4x4(&a, &b, &r); });
}
BENCHMARK(BM_Mul4x4_Engine);

void BM_Mul4x4_Plain(benchmark::State& state) { RunPairs(state, PlainMul); }
BENCHMARK(BM_Mul4x4_Plain);

void BM_MulAffine_Engine(benchmark::State& state)
{
    RunPairs(state, [](const MTH_st_Matrix& a, const MTH_st_Matrix& b, MTH_st_Matrix& r) { MTH_fn_vMulAffine(&a, &b, &r); });
}
BENCHMARK(BM_MulAffine_Engine);

void BM_Invert4x4_Engine(benchmark::State& state)
{
    RunSingles(state, [](const MTH_st_Matrix& a, MTH_st_Matrix& r) { MTH_fn_vInvert4x4(&a, &r); });
}
BENCHMARK(BM_Invert4x4_Engine);

void BM_Invert4x4_Plain(benchmark::State& state) { RunSingles(state, PlainInvert); }
BENCHMARK(BM_Invert4x4_Plain);

void BM_TransformPoints_Engine(benchmark::State& state)
{
    RunPoints(state, [](const MTH_st_Matrix& m, const MTH_st_Vector3* p, MTH_st_Vector3* r) {
        MTH_fn_vTransformPoints(&m, p, r, kPoints);
    });
}
BENCHMARK(BM_TransformPoints_Engine);

void BM_TransformPoint_EngineSingle(benchmark::State& state)
{
    RunPoints(state, [](const MTH_st_Matrix& m, const MTH_st_Vector3* p, MTH_st_Vector3* r) {
        for (int i = 0; i < kPoints; ++i) MTH_fn_vTransformPoint(&m, &p[i], &r[i]);
    });
}
BENCHMARK(BM_TransformPoint_EngineSingle);

void BM_TransformPoints_Plain(benchmark::State& state)
{
    RunPoints(state, [](const MTH_st_Matrix& m, const MTH_st_Vector3* p, MTH_st_Vector3* r) { PlainTransform(m, p, r, kPoints); });
}
BENCHMARK(BM_TransformPoints_Plain);

}  // namespace
