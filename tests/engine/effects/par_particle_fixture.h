#pragma once
// Particle tests: a generator held in memory with packed views the test
// sets key by key, a system that owns its particles, a renderer state with a
// camera, and the engine's random state, world pause, deflector table,
// shared light and ray cast put back after each test.
#include "engine/effects/par_particle.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/ren_renderer_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace kova_test {

// The engine's random sequence, recomputed: x' = x * 3877 + 29573.
struct Lcg {
    u32 x;
    u32 Step()
    {
        x = x * 3877u + 29573u;
        return x;
    }
    f32 Range(f32 a, f32 b) { return f32(Step() & 0x1FFFFu) * (b - a) * 7.6294527e-6f + a; }
    f32 Uniform() { return Range(0.0f, 1.0f); }
};

class PAR_ParticleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pGenerator = std::make_unique<PAR_st_Generator>();
        std::memset(m_pGenerator.get(), 0, sizeof(PAR_st_Generator));
        m_pSystem = std::make_unique<PAR_cl_ParticleSystemInstance>();
        m_pState = std::make_unique<REN_st_RendererState>();
        MTH_fn_vSetIdentity(&m_pState->m_mView);
        MTH_fn_vSetIdentity(&m_pState->m_mCameraWorld);
        m_pSavedState = REN_g_pstRendererState;
        REN_g_pstRendererState = m_pState.get();
        MTH_fn_vSetIdentity(&m_stEmitter);
        PAR_st_Generator& g = Gen();
        g.m_fLifeMin = g.m_fLifeMax = 1.0f;
        g.m_fPivotX = g.m_fPivotY = 0.5f;
        g.m_ulFlags2 = PAR_C_ulNoFrameCycle;
        // Every view holds two keys of 0 at times 0 and 1 until a test sets it.
        for (u32 v = 0; v < PAR_C_ulViewCount; ++v)
            SetConstant(v, {0.0f, 0.0f, 0.0f, 0.0f});
        PAR_cl_ParticleSystemInstance& s = Sys();
        s.m_pst_Generator = s.m_pst_CurGenerator = &g;
        s.m_po_Owner = &s;
        s.m_pst_Matrix = &m_stEmitter;
        s.m_fDeltaTime = 0.1f;
        m_ulSavedDeflectors = PAR_g_ulDeflectorCount;
        m_pfnSavedRayCast = PAR_g_pfnRayCast;
        PAR_g_pfnRayCast = &NoHit;
        MTH_fn_vSeedRandom(12345u);
    }
    void TearDown() override
    {
        REN_g_pstRendererState = m_pSavedState;
        REN_g_bWorldPaused = 0;
        PAR_g_ulDeflectorCount = m_ulSavedDeflectors;
        PAR_g_pfnRayCast = m_pfnSavedRayCast;
        PAR_fn_vSetParticleLight(nullptr, nullptr);
    }

    PAR_st_Generator& Gen() { return *m_pGenerator; }
    PAR_cl_ParticleSystemInstance& Sys() { return *m_pSystem; }

    // The floats of one key by view: components, then the time (colour keys
    // pad to eight floats).
    static u32 Components(u32 ulView)
    {
        switch (ulView) {
        case PAR_e_ViewColorA:
        case PAR_e_ViewColorB:
            return 4;
        case PAR_e_ViewSizeA:
        case PAR_e_ViewSizeB:
            return 2;
        case PAR_e_ViewIntensityA:
        case PAR_e_ViewIntensityB:
        case PAR_e_ViewAlphaA:
        case PAR_e_ViewAlphaB:
        case PAR_e_ViewSpinA:
        case PAR_e_ViewSpinB:
            return 1;
        default:
            return 3;
        }
    }
    static u32 KeyFloats(u32 ulView)
    {
        const u32 n = Components(ulView);
        return n == 4 ? 8 : n + 1;
    }
    struct Key {
        f32 t;
        std::vector<f32> value;
    };
    void SetView(u32 ulView, const std::vector<Key>& keys)
    {
        std::vector<f32>& v = m_aViewKeys[ulView];
        v.assign(keys.size() * KeyFloats(ulView), 0.0f);
        for (size_t k = 0; k < keys.size(); ++k) {
            f32* pf = &v[k * KeyFloats(ulView)];
            for (u32 c = 0; c < Components(ulView) && c < keys[k].value.size(); ++c)
                pf[c] = keys[k].value[c];
            pf[Components(ulView)] = keys[k].t;
        }
        Gen().m_ast_Views[ulView] = PAR_st_CurveView{u32(keys.size()), v.data()};
    }
    void SetConstant(u32 ulView, const std::vector<f32>& value) { SetView(ulView, {{0.0f, value}, {1.0f, value}}); }

    // A particle spawned at the emission point (identity emitter, no origin).
    void Spawn(PAR_st_Particle* p, MTH_st_Vector3 stPoint = {0.0f, 0.0f, 0.0f}, PAR_st_Particle* pParent = nullptr)
    {
        const PAR_st_Vector4 stOrigin{0.0f, 0.0f, 0.0f, 0.0f};
        PAR_fn_vSpawnParticle(p, &m_stEmitter, &stOrigin, &stPoint, 0.0f, &Gen(), &Sys(), pParent, 1.0f, 1.0f, 1.0f);
    }
    void Update(PAR_st_Particle* p, u32 ulTimes = 1)
    {
        const PAR_st_Vector4 stOrigin{0.0f, 0.0f, 0.0f, 0.0f};
        for (u32 i = 0; i < ulTimes; ++i)
            PAR_fn_vUpdateParticle(p, &Sys(), &stOrigin, nullptr);
    }

    static bool NoHit(const MTH_st_Vector3*, const MTH_st_Vector3*, MTH_st_Vector3*, MTH_st_Vector3*) { return false; }

    std::unique_ptr<PAR_st_Generator> m_pGenerator;
    std::unique_ptr<PAR_cl_ParticleSystemInstance> m_pSystem;
    std::unique_ptr<REN_st_RendererState> m_pState;
    REN_st_RendererState* m_pSavedState = nullptr;
    std::vector<f32> m_aViewKeys[PAR_C_ulViewCount];
    MTH_st_Matrix m_stEmitter;
    u32 m_ulSavedDeflectors = 0;
    PAR_tdpfnRayCast m_pfnSavedRayCast = nullptr;
};

}  // namespace kova_test
