// A particle system's quads in pixels, with the Direct3D stand-in drawing
// through OpenGL (the engine_effects.on_gl run): a generator reference's
// system emits, its drawing snapshot is taken, and the renderer's buffer pass
// writes its quads and draws them through the material code with the
// module's own wiring, over a cleared target. The ordinary run has no pixels
// to read and skips it.
#include "engine/effects/env_connect.h"
#include "engine/effects/par_generator_ref.h"
#include "engine/effects/par_particles.h"
#include "engine/effects/par_system.h"
#include "engine/graphicdxkit/mat_material_flags.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_effect_pool.h"
#include "tests/engine/graphicdxkit/render/render_object_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace ren_object_test;

namespace {

bool DrawsPixels()
{
    const char* psz = std::getenv("KOVA_RENDERER");
    return psz && std::strcmp(psz, "gl") == 0;
}

constexpr u32 kClear = 0x00102030;

// Constant curve views: two keys at times 0 and 1 (colour keys are eight
// floats, 16-byte aligned; size keys x, y, time; one-value keys value, time).
alignas(16) constexpr f32 kWhite[16] = {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0};
constexpr f32 kSize[6] = {2.0f, 2.0f, 0.0f, 2.0f, 2.0f, 1.0f};
constexpr f32 kOne[4] = {1.0f, 0.0f, 1.0f, 1.0f};

class PAR_SystemPixels : public REN_ObjectDrawTest {
protected:
    void SetUp() override
    {
        if (!DrawsPixels())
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
        if (!DrawsPixels())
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
    // drawing snapshot taken.
    PAR_cl_ParticleSystemInstance* Emit(f32 x)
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
        return Read();
    }
    std::vector<u32> Read()
    {
        IDirect3DSurface9* pBack = nullptr;
        Device()->GetRenderTarget(0, &pBack);
        D3DSURFACE_DESC st = {};
        pBack->GetDesc(&st);
        m_ulWidth = st.Width;
        m_ulHeight = st.Height;
        IDirect3DSurface9* pCopy = nullptr;
        Device()->CreateOffscreenPlainSurface(st.Width, st.Height, st.Format, D3DPOOL_SYSTEMMEM, &pCopy, nullptr);
        std::vector<u32> aul(std::size_t(st.Width) * st.Height);
        D3DLOCKED_RECT stLocked;
        if (pCopy && SUCCEEDED(Device()->GetRenderTargetData(pBack, pCopy)) &&
            SUCCEEDED(pCopy->LockRect(&stLocked, nullptr, D3DLOCK_READONLY))) {
            for (u32 y = 0; y < st.Height; ++y)
                std::memcpy(&aul[std::size_t(y) * st.Width], static_cast<const u8*>(stLocked.pBits) + y * stLocked.Pitch,
                            st.Width * 4);
            pCopy->UnlockRect();
        }
        if (pCopy)
            pCopy->Release();
        pBack->Release();
        for (u32& ul : aul)
            ul &= 0x00FFFFFFu;
        return aul;
    }
    void Project(f32 x, f32 y, f32 z, f32* pfX, f32* pfY) const
    {
        const f32 afPoint[3] = {x, y, z};
        f32 afOut[4] = {};
        REN_fn_vProjectToViewport(m_pViewport, afOut, afPoint);
        *pfX = afOut[0];
        *pfY = afOut[1];
    }

    PAR_st_Generator m_stGenerator;
    PAR_st_GeneratorRef* m_pstRef = nullptr;
    u32 m_ulWidth = 0;
    u32 m_ulHeight = 0;
};

// The quad faces the camera (looking along +Y from the origin, Z up): the
// 2 x 2 square around its particle at (1, 5, 0) is covered in the colour its
// material draws, and nothing of it shows beyond its edges. Its material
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
        MAT_st_Material* pstMaterial = Material(MAT_C_ucBlended | MAT_C_ucBlendStandard);
        SHD_st_GraphMaterial* pstGraph = nullptr;
        if (c.m_bOwnGraph) {
            pstGraph = ConstantColourGraph(pstMaterial, afColour);
            ASSERT_NE(pstGraph, nullptr);
        } else {
            Graph(pstMaterial);
        }
        White(Texture(pstMaterial));
        m_stGenerator.m_pst_Material = pstMaterial;
        PAR_cl_ParticleSystemInstance* s = Emit(1.0f);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->m_lLiveCount, 1);

        const std::vector<u32> aul = Frame();

        f32 x0, y0, x1, y1;
        Project(0.0f, 5.0f, 1.0f, &x0, &y0);
        Project(2.0f, 5.0f, -1.0f, &x1, &y1);
        const s32 lLeft = s32(std::ceil(std::min(x0, x1))), lRight = s32(std::ceil(std::max(x0, x1))) - 1;
        const s32 lTop = s32(std::ceil(std::min(y0, y1))), lBottom = s32(std::ceil(std::max(y0, y1))) - 1;
        ASSERT_GT(lRight - lLeft, 8) << "the quad is too small to judge";
        ASSERT_GE(lLeft, 2);
        ASSERT_GE(lTop, 2);
        ASSERT_LT(lRight, s32(m_ulWidth) - 2);
        ASSERT_LT(lBottom, s32(m_ulHeight) - 2);
        u32 ulInsideWrong = 0, ulOutsideDrawn = 0, ulFirstWrong = 0;
        for (s32 y = 0; y < s32(m_ulHeight); ++y)
            for (s32 x = 0; x < s32(m_ulWidth); ++x) {
                const u32 ul = aul[std::size_t(y) * m_ulWidth + x];
                // Within one pixel of the edges either is right.
                if (x > lLeft && x < lRight && y > lTop && y < lBottom) {
                    bool bNear = true;
                    for (u32 b = 0; b < 3; ++b)
                        bNear = bNear && std::abs(s32((ul >> (8 * b)) & 0xFF) - s32((c.m_ulExpected >> (8 * b)) & 0xFF)) <= 1;
                    if (!bNear && !ulInsideWrong++)
                        ulFirstWrong = ul;
                } else if (x < lLeft - 1 || x > lRight + 1 || y < lTop - 1 || y > lBottom + 1) {
                    ulOutsideDrawn += ul != kClear;
                }
            }
        EXPECT_EQ(ulInsideWrong, 0u) << std::hex << "first 0x" << ulFirstWrong << ", wanted 0x" << c.m_ulExpected;
        EXPECT_EQ(ulOutsideDrawn, 0u);
        if (pstGraph) {
            EXPECT_FALSE(pstGraph->m_astSubGraphs[0].m_bCompileFailed);
        }
        PAR_fn_vDestroyGeneratorRef(m_pstRef);
        m_pstRef = nullptr;
    }
}

}  // namespace
