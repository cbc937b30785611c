// The environment's fog on the headless device: the fixed-function states
// by fog mode, and the two pixel-shader registers a fogged draw reads.
#include "engine/effects/env_environment.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "tests/engine/graphicdxkit/gdrv_fixture.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <memory>

namespace kova_test {
namespace {

using Registers = std::array<f32, 8>;

class EnvironmentFog : public GDRV_Test {
protected:
    void SetUp() override
    {
        // The order matters: the base fixture and the device come first, then the renderer globals
        // are saved before being replaced. TearDown puts them back, so other tests in the same
        // process do not see this state.
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        m_pstSavedState = REN_g_pstRendererState;
        m_pstState = ENG_fn_pNewZeroed16<REN_st_RendererState>();
        REN_g_pstRendererState = m_pstState;
        // The magnitude of -2 times the scale 0.5 is 1, the third value expected in register A
        // throughout the shader cases.
        m_pstState->m_stGraph.m_fFogValue = -2.0f;
        m_pstState->m_stGraph.m_fFogScale = 0.5f;
        // With the fog start at 10, a far plane of 110 leaves a depth of 100. That makes the
        // expected gradients easy to follow: 0.5 / 100 = 0.005 for linear fog and 1 / 100 = 0.01
        // for the others.
        m_stCamera.m_fFar = 110.0f;
        m_pstState->m_pstCamera = &m_stCamera;
        m_bSavedHdr = GDRV_g_bHighDynamicRange;
        GDRV_g_bHighDynamicRange = 0;
        m_pEnvironment = std::make_unique<ENV_st_Environment>();
        ENV_fn_vInitEnvironment(m_pEnvironment.get());
        m_pEnvironment->m_fFogStart = 10.0f;
        // An end of 2 lies before the start on purpose of no distance: in the HDR case it is the
        // factor that doubles the colour.
        m_pEnvironment->m_fFogEnd = 2.0f;
        m_pEnvironment->m_fFogDensity = 0.5f;
        m_pEnvironment->m_ulFogColor = 0xFF336699u;
    }
    void TearDown() override
    {
        GDRV_g_bHighDynamicRange = m_bSavedHdr;
        // The global is pointed away from this state before the state is freed, so it does not
        // dangle. The memory came from the 16-byte aligned allocator and must go back through its
        // counterpart.
        REN_g_pstRendererState = m_pstSavedState;
        ENG_fn_vAlignedFree16(m_pstState);
        GDRV_Test::TearDown();
    }
    // Registers 30 and 31 after the call, both preset to 9.
    Registers Apply(s32* plResult)
    {
        Registers a;
        a.fill(9.0f);
        // Two registers of four floats fill the eight values. A register the call leaves alone
        // reads back as 9, as the second one does with fog off.
        Device()->SetPixelShaderConstantF(REN_C_ulPixelRegisterFog, a.data(), 2);
        *plResult = ENV_fn_lApplyFog(m_pEnvironment.get());
        Device()->GetPixelShaderConstantF(REN_C_ulPixelRegisterFog, a.data(), 2);
        return a;
    }
    // Owned by the fixture from SetUp to TearDown; the saved pointer below is only borrowed.
    REN_st_RendererState* m_pstState = nullptr;
    REN_st_RendererState* m_pstSavedState = nullptr;
    REN_st_Camera m_stCamera{};
    u8 m_bSavedHdr = 0;
    std::unique_ptr<ENV_st_Environment> m_pEnvironment;
};

TEST_F(EnvironmentFog, RenderStatesByMode)
{
    // The two low bits pick the mode (1 linear, 2 exponential, 3 squared exponential) and 0x8
    // turns fog on. With 0x8 alone fog is enabled but the call still returns false, since no mode
    // was set.
    const struct {
        u32 flags;
        bool result;
        DWORD enable, mode;
    } cases[] = {
        {0x1, false, FALSE, 77},            // fog off: only FOGENABLE
        {0x8, false, TRUE, 77},             // on without a mode
        {0x9, true, TRUE, D3DFOG_LINEAR},  // linear: start and end
        {0xA, true, TRUE, D3DFOG_EXP},     // density
        {0xB, true, TRUE, D3DFOG_EXP2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        for (D3DRENDERSTATETYPE e : {D3DRS_FOGTABLEMODE, D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY})
            Device()->SetRenderState(e, 77);
        // The presets, 5 here and 77 above, are values the call would not write, so an untouched
        // state can be told from one set to its old value.
        Device()->SetRenderState(D3DRS_FOGENABLE, 5);
        m_pEnvironment->m_ulFlags = c.flags;
        EXPECT_EQ(ENV_fn_bSetFogRenderStates(m_pEnvironment.get()), c.result);
        EXPECT_EQ(RenderState(D3DRS_FOGENABLE), c.enable);
        EXPECT_EQ(RenderState(D3DRS_FOGTABLEMODE), c.mode);
        if (c.enable) {
            EXPECT_EQ(RenderState(D3DRS_FOGCOLOR), 0xFF336699u);
        }
        const bool bLinear = c.mode == D3DFOG_LINEAR, bDensity = c.mode == D3DFOG_EXP || c.mode == D3DFOG_EXP2;
        // Direct3D takes these floats as the bits of a DWORD. A plain conversion would pass the
        // integer 10 instead of the pattern of 10.0f.
        EXPECT_EQ(RenderState(D3DRS_FOGSTART), bLinear ? std::bit_cast<DWORD>(10.0f) : 77u);
        EXPECT_EQ(RenderState(D3DRS_FOGEND), bLinear ? std::bit_cast<DWORD>(2.0f) : 77u);
        EXPECT_EQ(RenderState(D3DRS_FOGDENSITY), bDensity ? std::bit_cast<DWORD>(0.5f) : 77u);
    }
    // This call takes no record and sets the density state directly.
    ENV_fn_vSetFogDensity(0.25f);
    EXPECT_EQ(RenderState(D3DRS_FOGDENSITY), std::bit_cast<DWORD>(0.25f));
}

TEST_F(EnvironmentFog, ShaderRegistersByModeAndPass)
{
    // The record's colour 0xFF336699 unpacked: 0.2, 0.4 and 0.6. The HDR case doubles them to 0.4,
    // 0.8 and 1.2, so the result is not limited to 1.
    constexpr f32 r = 0x33 / 255.0f, g = 0x66 / 255.0f, b = 0x99 / 255.0f;
    const REN_st_Viewport* pNoViewport = nullptr;
    REN_st_Viewport stViewport{};
    // Squared this gives 0.01, the last value of register B wherever the override finds a
    // viewport. Without one, 0.0075 is squared instead.
    stViewport.m_fFogDensity = 0.1f;
    struct Case {
        const char* name;
        u32 flags;
        u8 hdr;
        u32 stateFlags;
        u32 passFlags;
        u8 override;
        const REN_st_Viewport* viewport;
        s32 result;
        Registers registers;
    };
    // Register A: start, gradient, |fog value| x factor (1), 0.
    const Case cases[] = {
        {"off: register A alone", 0x1, 0, 0, 0, 0, pNoViewport, 0, {0, 0, 1, 0, 9, 9, 9, 9}},
        {"linear: density over the depth", 0x9, 0, 0, 0, 0, pNoViewport, 1, {10, 0.005f, 1, 0, r, g, b, 0.5f}},
        {"squared exponential: density squared", 0xB, 0, 0, 0, 0, pNoViewport, 1, {10, 0.01f, 1, 0, r, g, b, 0.25f}},
        {"mode 0 as the exponentials", 0x8, 0, 0, 0, 0, pNoViewport, 1, {10, 0.01f, 1, 0, r, g, b, 0.25f}},
        {"HDR scales the colour by the fog end", 0xA, 1, 0, 0, 0, pNoViewport, 1, {10, 0.01f, 1, 0, 2 * r, 2 * g, 2 * b, 0.25f}},
        {"a light pass is black", 0x9, 0, REN_C_ulStateLightPass, 0, 0, pNoViewport, 1, {10, 0.005f, 1, 0, 0, 0, 0, 0.5f}},
        {"pass flags 0x1 and 0x8 are black", 0x9, 0, 0, 0x9, 0, pNoViewport, 1, {10, 0.005f, 1, 0, 0, 0, 0, 0.5f}},
        {"pass flag 0x1 alone is not", 0x9, 0, 0, 0x1, 0, pNoViewport, 1, {10, 0.005f, 1, 0, r, g, b, 0.5f}},
        {"the override: cyan at the viewport's density", 0x9, 0, 0, 0, 1, &stViewport, 1, {10, 0.01f, 1, 0, 0, 1, 1, 0.01f}},
        {"the override without a viewport", 0x9, 0, 0, 0, 1, pNoViewport, 1, {10, 0.01f, 1, 0, 0, 1, 1, 0.0075f * 0.0075f}},
        {"the override keeps black fog black", 0x9, 0, REN_C_ulStateLightPass, 0, 1, &stViewport, 1, {10, 0.01f, 1, 0, 0, 0, 0, 0.01f}},
        {"the override with fog off", 0x1, 0, 0, 0, 1, &stViewport, 1, {0, 0, 1, 0, 0, 1, 1, 0.01f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every input a case lists is written again on each pass, so nothing carries over from the
        // case before.
        m_pEnvironment->m_ulFlags = c.flags;
        GDRV_g_bHighDynamicRange = c.hdr;
        m_pstState->m_ulFlags = c.stateFlags;
        m_pstState->m_ulPassFlags = c.passFlags;
        m_pstState->m_bFogOverride = c.override;
        m_pstState->m_pstViewport = const_cast<REN_st_Viewport*>(c.viewport);
        // Preset to a value no case expects, so a result that was never stored fails.
        s32 lResult = -1;
        const Registers a = Apply(&lResult);
        EXPECT_EQ(lResult, c.result);
        // The tolerance has to stay well below the smallest expected value, 0.0075 squared or
        // about 0.000056.
        for (u32 i = 0; i < 8; ++i)
            EXPECT_NEAR(a[i], c.registers[i], 1e-6f) << i;
    }
}

TEST_F(EnvironmentFog, TheEffectPassesGetTheCurrentFogsKind)
{
    // The call takes no argument and finds the record through the renderer state. It returns 0
    // with fog off, 1 for linear and 2 for both exponential modes.
    m_pstState->m_pstEnvironment = m_pEnvironment.get();
    const struct {
        u32 flags;
        u32 kind;
    } cases[] = {{0x1, 0}, {0x9, 1}, {0xA, 2}, {0xB, 2}};
    for (const auto& c : cases) {
        m_pEnvironment->m_ulFlags = c.flags;
        EXPECT_EQ(ENV_fn_ulApplyCurrentFog(), c.kind) << c.flags;
    }
}

}  // namespace
}  // namespace kova_test
