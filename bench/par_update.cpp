// 10000 particles of an endless physics generator with four-key curves and
// no collisions, stepped by the particle update, against a plain loop doing
// the same arithmetic (the same curve walks, drag, acceleration, motion,
// world transform, spin and bounds) over copies of the same records.
#include "engine/effects/par_particle.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_scalar.h"

#include "side_by_side.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A scene of spawned particles is built once, and the plain side copies those particles before
// either side has moved, so both start from the same state and then step their own records. The
// plain side still reads the scene's curves, generator and emitter, so the scene must be built
// first and outlive it. The shared runner times the two steps, and the benchmark turns the times
// it leaves in the counters into particles per millisecond.
constexpr u32 kParticles = 10000;
constexpr f32 kStep = 1.0f / 30.0f;
constexpr f32 kTimes[4] = {0.0f, 0.3f, 0.7f, 1.0f};

struct Scene {
    std::unique_ptr<PAR_st_Generator> generator = std::make_unique<PAR_st_Generator>();
    std::unique_ptr<PAR_cl_ParticleSystemInstance> system = std::make_unique<PAR_cl_ParticleSystemInstance>();
    std::vector<f32> keys[PAR_C_ulViewCount];
    std::vector<PAR_st_Particle> particles = std::vector<PAR_st_Particle>(kParticles);
    // The system keeps this matrix's address, so a Scene must stay where it was built.
    MTH_st_Matrix emitter;

    // The tests lean on the order of the view enum. Plain reads intensity, alpha and spin into a
    // single float, so a count above 1 for those would write past it.
    static u32 Components(u32 v)
    {
        if (v <= PAR_e_ViewColorB)
            return 4;
        if (v <= PAR_e_ViewSizeB)
            return 2;
        if (v <= PAR_e_ViewAlphaB || v >= PAR_e_ViewSpinA)
            return 1;
        return 3;
    }
    // A key is its value followed by its time. Four-component keys take 8 floats instead of 5, the
    // last three staying zero; the others take 2, 3 or 4.
    static u32 KeyFloats(u32 v) { return Components(v) == 4 ? 8 : Components(v) + 1; }

    Scene()
    {
        std::memset(generator.get(), 0, sizeof(PAR_st_Generator));
        PAR_st_Generator& g = *generator;
        for (u32 v = 0; v < PAR_C_ulViewCount; ++v) {
            keys[v].assign(4 * KeyFloats(v), 0.0f);
            for (u32 k = 0; k < 4; ++k) {
                f32* pf = &keys[v][k * KeyFloats(v)];
                // Values cycle through 0.5, 0.75, 1.0 and 1.25, so neighbouring keys differ: view
                // 0, component 1 gets 0.75, 1.0, 1.25, 0.5.
                for (u32 c = 0; c < Components(v); ++c)
                    pf[c] = 0.5f + 0.25f * f32((k + c + v) % 4);
                pf[Components(v)] = kTimes[k];
            }
            // The view points into the vector's buffer, so the keys must not be resized after
            // this.
            g.m_ast_Views[v] = PAR_st_CurveView{4, keys[v].data()};
        }
        g.m_ulFlags = PAR_C_ulPhysics | PAR_C_ulPerAxisRandom;
        g.m_ulFlags2 = PAR_C_ulEndlessLife | PAR_C_ulNoFrameCycle;
        g.m_fLifeMin = 1.5f;
        g.m_fLifeMax = 2.5f;
        g.m_fDrag = 0.02f;
        g.m_fPivotX = g.m_fPivotY = 0.5f;
        PAR_cl_ParticleSystemInstance& s = *system;
        s.m_pst_Generator = s.m_pst_CurGenerator = &g;
        s.m_po_Owner = &s;
        MTH_fn_vSetIdentity(&emitter);
        emitter.m[3][2] = 1.0f;
        s.m_pst_Matrix = &emitter;
        s.m_fDeltaTime = kStep;
        for (u32 k = 0; k < 3; ++k) {
            s.m_st_VelocityMin[k] = -1.0f;
            s.m_st_VelocityMax[k] = 1.0f;
        }
        // Seeded before the spawns so that what they draw from this generator repeats from run to
        // run.
        MTH_fn_vSeedRandom(1);
        const PAR_st_Vector4 origin{0.0f, 0.0f, 0.0f, 0.0f};
        for (u32 i = 0; i < kParticles; ++i) {
            // Rows of 100, 0.1 apart: particle 250 starts at x 5.0, y 0.2.
            const MTH_st_Vector3 at{f32(i % 100) * 0.1f, f32(i / 100) * 0.1f, 0.0f};
            PAR_fn_vSpawnParticle(&particles[i], &emitter, &origin, &at, 0.0f, &g, &s, nullptr, 1.0f, 1.0f, 1.0f);
        }
    }

    void Step()
    {
        const PAR_st_Vector4 origin{0.0f, 0.0f, 0.0f, 0.0f};
        for (PAR_st_Particle& p : particles)
            PAR_fn_vUpdateParticle(&p, system.get(), &origin, nullptr);
    }
};

// The same update written plainly: one curve walk per view, no flags.
struct Plain {
    const Scene& scene;
    std::vector<PAR_st_Particle> particles;
    // Starts inside out so that the first particle sets every side. It is not reset between steps,
    // so it covers the whole run.
    f32 bounds[6] = {1e6f, 1e6f, 1e6f, -1e6f, -1e6f, -1e6f};

    explicit Plain(const Scene& s) : scene(s), particles(s.particles) {}

    void Eval(u32 v, f32 t, f32* out) const
    {
        const u32 n = Scene::Components(v), kf = Scene::KeyFloats(v);
        const f32* k = scene.keys[v].data();
        // i is the upper key of the span, held to 1..3 so that both keys exist. For t = 0.5 it
        // stops at 2, between times 0.3 and 0.7, and w is 0.5.
        u32 i = 1;
        while (i < 3 && k[i * kf + n] < t)
            ++i;
        const f32* a = k + (i - 1) * kf;
        const f32* b = k + i * kf;
        const f32 w = (t - a[n]) / (b[n] - a[n]);
        for (u32 c = 0; c < n; ++c)
            out[c] = a[c] + w * (b[c] - a[c]);
    }

    void Step()
    {
        const PAR_st_Generator& g = *scene.generator;
        const MTH_st_Matrix& E = scene.emitter;
        for (PAR_st_Particle& p : particles) {
            PAR_st_ParticleState& S = p.m_stState;
            p.m_fAge += kStep;
            // Endless life: the age restarts just above zero instead of the particle dying, which
            // also keeps t below 1.
            if (p.m_fAge >= S.m_fLifeTime)
                p.m_fAge = 0.00001f;
            MTH_fn_vMulMatrix4x4(&S.m_stLocal, &E, &S.m_stWorld);
            const f32 t = p.m_fAge / S.m_fLifeTime;
            f32 a[4], b[4], ia, ib;
            Eval(PAR_e_ViewSizeA, t, a);
            Eval(PAR_e_ViewSizeB, t, b);
            S.m_fSizeX = a[0] + (b[0] - a[0]) * S.m_fSizeRandom;
            S.m_fSizeY = a[1] + (b[1] - a[1]) * S.m_fSizeRandom;
            Eval(PAR_e_ViewIntensityA, t, &ia);
            Eval(PAR_e_ViewIntensityB, t, &ib);
            const f32 fI = ia + (ib - ia) * S.m_fColorRandom;
            Eval(PAR_e_ViewColorA, t, a);
            Eval(PAR_e_ViewColorB, t, b);
            // The loop also writes a scaled w, which the alpha curves replace below, so alpha has
            // to come after it.
            f32* col = &S.m_vColor.x;
            for (u32 c = 0; c < 4; ++c)
                col[c] = (a[c] + (b[c] - a[c]) * S.m_fColorRandom) * fI;
            Eval(PAR_e_ViewAlphaA, t, &ia);
            Eval(PAR_e_ViewAlphaB, t, &ib);
            S.m_vColor.w = ia + (ib - ia) * S.m_fColorRandom;
            // Saved before the motion below overwrites both positions.
            S.m_vPrevWorldPos = S.m_vWorldPos;
            S.m_vPrevLocalPos = S.m_vLocalPos;
            Eval(PAR_e_ViewAccelA, t, a);
            Eval(PAR_e_ViewAccelB, t, b);
            // For a world matrix that only rotates and moves, the transposed rotation is its
            // inverse, so this turns the acceleration into the local frame where velocity and
            // position are kept.
            MTH_fn_vTransposeMatrix(&S.m_stWorld, &S.m_stWorldTransposed);
            MTH_st_Vector3 acc{a[0] + (b[0] - a[0]) * S.m_afAxisRandom[0], a[1] + (b[1] - a[1]) * S.m_afAxisRandom[1],
                               a[2] + (b[2] - a[2]) * S.m_afAxisRandom[2]};
            MTH_fn_vTransformVector(&S.m_stWorldTransposed, &acc, &acc);
            // Drag applies per step, not per second, and only to the base velocity: 0.02 leaves
            // 0.98 of it each step, about 0.55 after 30.
            const f32 k = 1.0f - g.m_fDrag;
            f32* base = &S.m_vBaseVelocity.x;
            f32* av = &S.m_vAccelVelocity.x;
            f32* vel = &S.m_vVelocity.x;
            f32* loc = &S.m_vLocalPos.x;
            const f32 ac[3] = {acc.x, acc.y, acc.z};
            for (u32 c = 0; c < 3; ++c) {
                base[c] *= k;
                av[c] += ac[c] * kStep;
                vel[c] = av[c] + base[c];
                loc[c] += vel[c] * kStep;
            }
            const MTH_st_Vector3 l{loc[0], loc[1], loc[2]};
            MTH_st_Vector3 w;
            MTH_fn_vTransformPoint(&S.m_stWorld, &l, &w);
            S.m_vWorldPos.x = w.x;
            S.m_vWorldPos.y = w.y;
            S.m_vWorldPos.z = w.z;
            Eval(PAR_e_ViewSpinA, t, &ia);
            Eval(PAR_e_ViewSpinB, t, &ib);
            S.m_fSpinSpeed = ia + (ib - ia) * S.m_fSpinRandom;
            // Speed is in turns per second and the angle in radians: a speed of 0.5 adds about
            // 0.105 per step.
            S.m_fSpinAngle += S.m_fSpinSpeed * kStep * 6.283f;
            const f32 r = (S.m_fSizeX > S.m_fSizeY ? S.m_fSizeX : S.m_fSizeY) * 0.5f;
            const f32 pos[3] = {w.x, w.y, w.z};
            for (u32 c = 0; c < 3; ++c) {
                if (pos[c] - r < bounds[c])
                    bounds[c] = pos[c] - r;
                if (pos[c] + r > bounds[3 + c])
                    bounds[3 + c] = pos[c] + r;
            }
        }
    }
};

void BM_ParticleUpdateSideBySide(benchmark::State& state)
{
    Scene scene;
    Plain plain(scene);
    kova_bench::RunSideBySide(
        state,
        [&scene] {
            scene.Step();
            benchmark::DoNotOptimize(scene.particles.data());
        },
        [&plain] {
            plain.Step();
            benchmark::DoNotOptimize(plain.particles.data());
        },
        kStep);
    // Valid only after the run above has filled the counters. At 500 microseconds per step the
    // rate is 10000 / 0.5 = 20000 particles per millisecond; a zero time gives 0 instead of a
    // division by zero.
    const double dEngineUs = state.counters["engine_us_per_step"].value;
    const double dPlainUs = state.counters["plain_us_per_step"].value;
    state.counters["engine_particles_per_ms"] = dEngineUs > 0 ? kParticles / (dEngineUs / 1000.0) : 0.0;
    state.counters["plain_particles_per_ms"] = dPlainUs > 0 ? kParticles / (dPlainUs / 1000.0) : 0.0;
}
// A fixed count keeps the simulated stretch the same between runs, since the particles' state
// carries over from step to step.
BENCHMARK(BM_ParticleUpdateSideBySide)->Iterations(300);

}  // namespace
