// Emitter particles in pixels, with the Direct3D stand-in drawing through
// OpenGL (the effects.on_gl run): an instance's quads written into the
// particle rings by its vertex filling and drawn by the effect-list pass with
// the particle shaders, over a cleared 64 x 64 target. The ordinary run has
// no pixels to read and skips it.
#include "engine/effects/par_emitter_instance.h"
#include "engine/effects/par_particles.h"
#include "engine/effects/par_shader_table.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/graphicdxkit/gdrv_back_buffer.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr u32 kSide = 64;

class PAR_EmitterPixels : public GDRV_Test {
protected:
    void SetUp() override
    {
        if (!GDRV_fn_bTestDrawsPixels())
            GTEST_SKIP() << "pixels are drawn only through OpenGL";
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create(true, kSide, kSide));
        REN_fn_vCreateVertexDeclarations();
        m_pstTable = PAR_fn_pstCreateShaderTable();
        m_pstState = REN_fn_pstCreateRendererState();
        ASSERT_NE(m_pstState, nullptr);
        REN_fn_vCreateDynamicRings(20480);
        static constexpr REN_st_EffectPassCalls kCalls{
            .m_pfnDescribeSystem = &PAR_fn_vDescribeEmitterSystem,
            .m_pfnDescribeTrail = nullptr,
            .m_pfnCreateShaderTable = &PAR_fn_ulBindParticleShader,
            // Particles in world space: identity rows.
            .m_pfnSetEffectRows =
                [](const REN_st_EffectListEntry*) {
                    const f32 af[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
                    GDRV_g_poDriver->m_pDevice->SetVertexShaderConstantF(0, af, 3);
                },
        };
        REN_fn_vSetEffectPassCalls(&kCalls);
        // The camera looks along +y, x to the right and z up; the view maps
        // x and z in [-2, 2] onto the target, 16 pixels a unit.
        MTH_st_Matrix& C = m_pstState->m_mCameraWorld;
        C = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, -10, 0, 1}}};
        m_pstState->m_mViewProjectionT = {{{0.5f, 0, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0, 0.5f}, {0, 0, 0, 1}}};
        m_pstState->m_fProjectionScale = 1.0f;

        m_pstWhite = TEX_fn_pstCreateFilledTexture(1, 1, TEX_C_ucFormatA8R8G8B8, 0);
        ASSERT_NE(m_pstWhite, nullptr);
        m_pstWhite->m_ucFlags |= TEX_C_ucFlagNotRegistered;
        auto* pTexture = static_cast<IDirect3DTexture9*>(m_pstWhite->m_pTexture);
        D3DLOCKED_RECT st;
        ASSERT_EQ(pTexture->LockRect(0, &st, nullptr, 0), D3D_OK);
        const u32 ulWhite = 0xFFFFFFFFu;
        std::memcpy(st.pBits, &ulWhite, 4);
        pTexture->UnlockRect(0);
    }
    void TearDown() override
    {
        if (!GDRV_fn_bTestDrawsPixels())
            return;
        if (m_pstInstance) {
            m_pstInstance->m_pst_Desc->m_pst_Resource = nullptr;  // the texture is the test's
            PAR_fn_vFreeEmitterInstance(m_pstInstance);
        }
        if (m_pstWhite)
            TEX_fn_vReleaseTexture(m_pstWhite);
        m_pstState->m_aElementLists[0].m_ulCount = 0;
        REN_fn_vSetEffectPassCalls(nullptr);
        REN_fn_vReleaseDynamicRings();
        REN_fn_vSetEffectRingSource(nullptr);
        PAR_fn_vReleaseShaderTable(m_pstTable);
        REN_fn_vCloseRendererState();
        GDRV_Test::TearDown();
    }

    // Opaque white quads of size 1 at the given (x, z) centres, at age 0.
    PAR_st_EmitterInstance* Quads(const std::vector<std::pair<f32, f32>>& vCentres)
    {
        auto* d = ENG_fn_pNewZeroed16<PAR_st_EmitterDesc>();
        PAR_fn_vInitEmitterDesc(d);
        d->m_uwRefCount = 1;
        d->m_ulFlagsA = 0;  // quad records with their own size-y keys
        d->m_fGravity = 0.0f;
        d->m_pst_Resource = m_pstWhite;
        m_pstInstance = PAR_fn_pstCreateEmitterInstance();
        m_pstInstance->m_pst_Desc = d;
        PAR_fn_vResetEmitterInstance(m_pstInstance);
        EXPECT_TRUE(PAR_fn_bAllocEmitterParticles(m_pstInstance));
        auto* pRecords = static_cast<PAR_st_EmitterQuadParticle*>(m_pstInstance->m_pParticles);
        for (u32 i = 0; i < vCentres.size(); ++i) {
            PAR_st_EmitterQuadParticle& r = pRecords[i];
            r = {};
            r.m_vPos[0] = vCentres[i].first;
            r.m_vPos[2] = vCentres[i].second;
            for (u8& uc : r.m_aucNoise)
                uc = 127;
            r.m_ucColorStart = 85;
            r.m_ucColorRange = 170;
            for (u32 k = 0; k < 4; ++k) {
                r.m_aulColorKeys[k] = 0xFFFFFFFFu;
                r.m_auwSizeXKeys[k] = r.m_auwSizeYKeys[k] = 328;  // 1.0
            }
        }
        m_pstInstance->m_uwLiveCount = u16(vCentres.size());
        return m_pstInstance;
    }

    // The frame: the vertex filling into the locked rings, then the effect
    // list drawn over black; the target's pixels (0x00RRGGBB, row by row).
    std::vector<u32> Frame(PAR_st_EmitterInstance* e)
    {
        REN_st_DynamicRings& stRings = REN_g_stDynamicRings;
        EXPECT_TRUE(REN_fn_bLockDynamicRings(&stRings));
        PAR_fn_vSubmitEmitter(e, &stRings);
        for (GDRV_st_Buffer* pst : {stRings.m_apstPointBuffers[0], stRings.m_apstQuadBuffers[0]})
            static_cast<IDirect3DVertexBuffer9*>(pst->m_pBuffer)->Unlock();
        REN_st_EffectElement stElement{REN_C_ulEffectKindSystem, 0, e};
        const REN_st_EffectListEntry stEntry{&stElement, nullptr, 0};
        m_pstState->m_aElementLists[0].m_ulCount = 0;
        EXPECT_NE(ENG_fn_pArrayPush(&m_pstState->m_aElementLists[0], sizeof stEntry, &stEntry), nullptr);

        Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        Device()->BeginScene();
        REN_fn_vDrawEffectList(m_pstState, 0);
        Device()->EndScene();

        u32 ulWidth = 0, ulHeight = 0;
        std::vector<u32> v = GDRV_fn_aulReadBackBuffer(Device(), &ulWidth, &ulHeight);
        EXPECT_EQ(ulWidth, kSide);
        EXPECT_EQ(ulHeight, kSide);
        v.resize(kSide * kSide, 0xDEADBEEFu);
        return v;
    }

    PAR_st_ShaderTable* m_pstTable = nullptr;
    REN_st_RendererState* m_pstState = nullptr;
    TEX_st_Texture* m_pstWhite = nullptr;
    PAR_st_EmitterInstance* m_pstInstance = nullptr;
};

TEST_F(PAR_EmitterPixels, OpaqueWhiteQuadsLightThePixelsTheyCoverAndNoOthers)
{
    // (x, z) centres; a quad of size 1 covers 16 x 16 pixels around
    // column 32 + 16 x and row 32 - 16 z.
    const std::vector<std::pair<f32, f32>> vCentres = {{-1.0f, 0.5f}, {1.0f, -1.0f}};
    const std::vector<u32> v = Frame(Quads(vCentres));
    u32 ulLit = 0;
    for (u32 y = 0; y < kSide; ++y) {
        for (u32 x = 0; x < kSide; ++x) {
            // Distance in pixels from the nearest quad's edge: inside below
            // 0, on the edge the rasteriser may go either way.
            f32 fInside = 1e9f;
            for (const auto& [cx, cz] : vCentres) {
                const f32 dx = std::abs(f32(x) + 0.5f - (32.0f + 16.0f * cx));
                const f32 dy = std::abs(f32(y) + 0.5f - (32.0f - 16.0f * cz));
                fInside = std::min(fInside, std::max(dx, dy) - 8.0f);
            }
            const u32 ul = v[y * kSide + x];
            if (fInside < -1.0f) {
                EXPECT_EQ(ul, 0xFFFFFFu) << "covered pixel " << x << ", " << y;
                ++ulLit;
            } else if (fInside > 1.0f) {
                EXPECT_EQ(ul, 0u) << "uncovered pixel " << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(ulLit, 2u * 14u * 14u);
}

}  // namespace
