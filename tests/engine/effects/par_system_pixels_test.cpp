// A particle system's quads in pixels, with the Direct3D stand-in drawing
// through OpenGL (the effects.on_gl run): a generator reference's
// system emits, its drawing snapshot is taken, and the renderer's buffer pass
// writes its quads and draws them through the material code with the
// module's own wiring, over a cleared target. The ordinary run has no pixels
// to read and skips it.
#include "engine/effects/env_connect.h"
#include "engine/effects/par_frame_tasks.h"
#include "engine/effects/par_generator_ref.h"
#include "engine/effects/par_particles.h"
#include "engine/effects/par_system.h"
#include "engine/foundation/eng_task.h"
#include "engine/graphicdxkit/mat_material_flags.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_effect_pool.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_world.h"
#include "tests/engine/graphicdxkit/render/render_object_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace ren_object_test;

namespace {

constexpr u32 kClear = 0x00102030;
// A graph's black: red, green, blue, alpha, intensity.
constexpr f32 kBlack[5] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f};

// Constant curve views: two keys at times 0 and 1 (colour keys are eight
// floats, 16-byte aligned; size keys x, y, time; one-value keys value, time).
alignas(16) constexpr f32 kWhite[16] = {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0};
constexpr f32 kSize[6] = {2.0f, 2.0f, 0.0f, 2.0f, 2.0f, 1.0f};
constexpr f32 kOne[4] = {1.0f, 0.0f, 1.0f, 1.0f};

class PAR_SystemPixels : public REN_ObjectDrawTest {
protected:
    void SetUp() override
    {
        if (!GDRV_fn_bTestDrawsPixels())
            GTEST_SKIP() << "pixels are drawn only through OpenGL";
        REN_ObjectDrawTest::SetUp();
        D3D9_fn_vLogDraws(Device(), false);
        // The passes call into this module as the program wires them.
        ENV_fn_vConnect();
        REN_fn_vResetEffectPool();
        m_p->m_ulPassFlags |= REN_C_ulPassEffects;
        m_pViewport->m_uwLayerMask |= 0x1;

        // One particle per start, at rest at its system's placement, white
        // and opaque, 2 x 2 units, living long.
        std::memset(&m_stGenerator, 0, sizeof m_stGenerator);
        PAR_st_Generator& g = m_stGenerator;
        g.m_uwRefCount = 1000;  // the test's, never freed by a release
        g.m_ucDrawState = 1;
        g.m_lMaxParticles = 4;
        g.m_ulFlags = PAR_C_ulEmitBurst;
        g.m_ulRate = g.m_ulBurstMax = 1;
        g.m_fLifeMin = g.m_fLifeMax = 100.0f;
        g.m_ulViewMask = 0x1;
        g.m_fMaxDistanceSq = 1e12f;
        g.m_fPivotX = g.m_fPivotY = 0.5f;
        g.m_ulFlags2 = PAR_C_ulNoFrameCycle;
        for (u32 v : {PAR_e_ViewColorA, PAR_e_ViewColorB})
            g.m_ast_Views[v] = {2, const_cast<f32*>(kWhite)};
        for (u32 v : {PAR_e_ViewSizeA, PAR_e_ViewSizeB})
            g.m_ast_Views[v] = {2, const_cast<f32*>(kSize)};
        for (u32 v : {PAR_e_ViewIntensityA, PAR_e_ViewIntensityB, PAR_e_ViewAlphaA, PAR_e_ViewAlphaB})
            g.m_ast_Views[v] = {2, const_cast<f32*>(kOne)};
    }
    void TearDown() override
    {
        if (!GDRV_fn_bTestDrawsPixels())
            return;
        PAR_fn_vDestroyGeneratorRef(m_pstRef);
        ENG_fn_vArrayFree(&m_p->m_ParticleObjects);
        REN_fn_vResetEffectPool();
        REN_fn_vSetEffectPoolCalls(nullptr);
        REN_fn_vSetEffectPassCalls(nullptr);
        REN_fn_vSetEffectDrawCalls(nullptr);
        REN_ObjectDrawTest::TearDown();
    }

    // Every texel of the fixture's 4 x 4 texture opaque white.
    static void White(TEX_st_Texture* pstTexture)
    {
        ASSERT_NE(pstTexture, nullptr);
        auto* pTexture = static_cast<IDirect3DTexture9*>(pstTexture->m_pTexture);
        D3DLOCKED_RECT st = {};
        ASSERT_EQ(pTexture->LockRect(0, &st, nullptr, 0), D3D_OK);
        for (u32 y = 0; y < 4; ++y)
            std::memset(static_cast<u8*>(st.pBits) + y * st.Pitch, 0xFF, 16);
        pTexture->UnlockRect(0);
    }

    // The reference's system started at (x, 5, 0) and stepped once; its
    // drawing snapshot taken unless asked not to.
    PAR_cl_ParticleSystemInstance* Emit(f32 x, bool bSnapshot = true)
    {
        m_pstRef = PAR_fn_pstCreateGeneratorRef(nullptr);
        EXPECT_NE(m_pstRef, nullptr);
        if (!m_pstRef)
            return nullptr;
        PAR_fn_vSetRefGenerator(m_pstRef, &m_stGenerator);
        PAR_cl_ParticleSystemInstance* s = m_pstRef->m_po_System;
        s->m_bVisible = 1;
        MTH_st_Matrix stPlacement;
        MTH_fn_vSetIdentity(&stPlacement);
        stPlacement.m[3][0] = x;
        stPlacement.m[3][1] = 5.0f;
        PAR_fn_vStartSystem(s, &stPlacement, 1.0f, nullptr);
        PAR_fn_vUpdateSystemTree(s, 0, &stPlacement, 1.1f, 0.1f, 0, nullptr, nullptr, nullptr);
        if (bSnapshot)
            PAR_fn_vSnapshotForDraw(s);
        return s;
    }

    // One frame of the buffer pass through the viewport's camera.
    std::vector<u32> Frame()
    {
        REN_fn_vApplyViewport(m_pViewport, m_pViewport->m_pstCamera);
        REN_fn_vSetViewTransforms(nullptr, m_p);
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kClear, 1.0f, 0);
        m_p->m_ParticleObjects.m_ulCount = 0;
        EXPECT_TRUE(ENG_fn_bArrayPushPointer(&m_p->m_ParticleObjects, m_pstRef));
        REN_fn_vSortEffectHolders(m_p);
        REN_fn_vDrawParticleSystems(m_p);
        return ReadPixels();
    }

    PAR_st_Generator m_stGenerator;
    PAR_st_GeneratorRef* m_pstRef = nullptr;
};

// The quad faces the camera (looking along +Y from the origin, Z up): the
// 2 x 2 square around its particle at (1, 5, 0) is covered in the colour its
// material draws, and nothing else shows anywhere on the target. Its material
// names the renderer's default graph under the default options (the
// fallback shaders sample the texture, white here), or a constant-colour
// graph of its own compiled at run time for the particle vertices.
TEST_F(PAR_SystemPixels, AnEmittedParticlesQuadCoversItsSquareInItsMaterialsColour)
{
    struct Case {
        const char* m_szName;
        bool m_bOwnGraph;
        u32 m_ulExpected;
    };
    // The intensity 0.75 scales all four: 0.375, 0.1875, 0.75 at alpha 0.75,
    // blended over the clear colour (16, 32, 48): 76, 44, 155 of 255.
    const f32 afColour[5] = {0.5f, 0.25f, 1.0f, 1.0f, 0.75f};
    for (const Case& c : {Case{"default graph, fallback shaders", false, 0xFFFFFFu},
                          Case{"constant-colour graph compiled at run time", true, (76u << 16) | (44u << 8) | 155u}}) {
        SCOPED_TRACE(c.m_szName);
        SHD_g_bCompileShadersIfMissing = c.m_bOwnGraph ? 1 : 0;
        MAT_st_Material* pstMaterial = c.m_bOwnGraph ? ConstantGraphMaterial(afColour, kBlack) : Material(0);
        ASSERT_NE(pstMaterial, nullptr);
        if (!c.m_bOwnGraph)
            Graph(pstMaterial);
        pstMaterial->m_ucFlags = MAT_C_ucBlended | MAT_C_ucBlendStandard;
        White(Texture(pstMaterial));
        m_stGenerator.m_pst_Material = pstMaterial;
        PAR_cl_ParticleSystemInstance* s = Emit(1.0f);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->m_lLiveCount, 1);

        const std::vector<u32> aul = Frame();

        ExpectSquare(
            aul, 1.0f, kClear,
            [&c](u32 ul) { return NearColour(ul, c.m_ulExpected); },
            s32(std::max(m_ulWidth, m_ulHeight)));
        EXPECT_FALSE(pstMaterial->m_pstGraph->m_astSubGraphs[0].m_bCompileFailed);
        PAR_fn_vDestroyGeneratorRef(m_pstRef);
        m_pstRef = nullptr;
    }
}

// On several processors the pass draws the copy the frame's snapshot step
// took of the world's visible particle objects: nothing before the step,
// the particle where the step found it even once the live one has moved,
// and its new place after the next step.
TEST_F(PAR_SystemPixels, OnSeveralProcessorsThePassDrawsWhereTheSnapshotStepFoundTheParticle)
{
    SHD_g_bCompileShadersIfMissing = 0;  // the fallback shaders: white
    MAT_st_Material* pstMaterial = Material(0);
    ASSERT_NE(pstMaterial, nullptr);
    Graph(pstMaterial);
    pstMaterial->m_ucFlags = MAT_C_ucBlended | MAT_C_ucBlendStandard;
    White(Texture(pstMaterial));
    m_stGenerator.m_pst_Material = pstMaterial;
    PAR_cl_ParticleSystemInstance* s = Emit(1.0f, false);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->m_lLiveCount, 1);
    PAR_st_Particle* p = &s->m_pst_Particles[0];
    ASSERT_NE(p->m_ucFlags & PAR_C_ucParticleAlive, 0);

    // A world whose visible particle list holds the reference's object.
    GAO_st_GameObject stObject{};
    GAO_st_ExtendedBlock stExtended{};
    stExtended.m_pstGenerator = m_pstRef;
    stObject.m_pstExtended = &stExtended;
    stObject.m_ulIdentityFlags = GAO_C_ulParticles | GAO_C_ulExtended;
    void* apObjects[] = {&stObject};
    WOR_st_World stWorld{};
    stWorld.m_stVisibleArray.m_ppObjects = apObjects;
    stWorld.m_stVisibleArray.m_ulCapacity = 1;
    stWorld.m_stVisibleArray.m_aulCounts[GAO_C_ulVisibleDust] = 1;

    ENG_cl_TaskManager oManager(2, nullptr);
    ASSERT_TRUE(oManager.m_bMultiThreaded);
    ENG_cl_TaskManager* poSaved = ENG_g_pTaskManager;
    ENG_g_pTaskManager = &oManager;
    const auto Drawn = [](const std::vector<u32>& aul) {
        return std::count_if(aul.begin(), aul.end(), [](u32 ul) { return !NearColour(ul, kClear); });
    };
    EXPECT_EQ(Drawn(Frame()), 0) << "drawn before the snapshot step";
    PAR_fn_vSnapshotWorldParticles(&stWorld);
    ExpectSquare(Frame(), 1.0f, kClear, [](u32 ul) { return NearColour(ul, 0xFFFFFFu); });
    // The next update moves the particle 2 units left: the draw keeps the
    // copy's place until the next step.
    p->m_stState.m_vWorldPos.x -= 2.0f;
    ExpectSquare(Frame(), 1.0f, kClear, [](u32 ul) { return NearColour(ul, 0xFFFFFFu); });
    PAR_fn_vSnapshotWorldParticles(&stWorld);
    ExpectSquare(Frame(), -1.0f, kClear, [](u32 ul) { return NearColour(ul, 0xFFFFFFu); });
    ENG_g_pTaskManager = poSaved;
}

}  // namespace
