// The environment's fog on the device: the fixed-function fog states of a
// render context, and the two pixel-shader registers a fogged draw reads.
#include "engine/effects/env_environment.h"

#include <bit>
#include <cmath>

#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/render/ren_colour.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/ren_renderer_state.h"

namespace {

// The density of the override fog when no viewport is current.
constexpr f32 kDefaultViewportDensity = 0.0075f;
// Pass flags that together ask for black fog.
constexpr u32 kPassBlackFog = 0x1 | 0x8;

// Device states take a 32-bit word, so the float's bits are passed unchanged: 1.0f goes in as
// 0x3F800000, not as the integer 1.
void SetFloatState(u32 ulState, f32 f)
{
    REN_fn_vSetDeviceState(ulState, std::bit_cast<u32>(f));
}

// The count is in registers of four floats each, so an upload of 2 reads eight floats from
// pfValues.
void SetFogConstants(const f32* pfValues, u32 ulRegisters)
{
    GDRV_fn_vSetPixelShaderConstants(REN_C_ulPixelRegisterFog, pfValues, ulRegisters);
}

// A null environment counts as fog off, which lets callers pass one without a check of their own.
bool FogOn(const ENV_st_Environment* e)
{
    return e && (e->m_ulFlags & ENV_C_ulFlagFog);
}

// A start of 50 and a far plane of 250 give a span of 200, so a numerator of 1 yields 0.005. A
// negative or NaN span also gives 0.
f32 Reciprocal(f32 fNumerator, f32 fSpan)
{
    // A camera whose far plane is at the fog start sees no fog gradient.
    return fSpan > 0.0f ? fNumerator / fSpan : 0.0f;
}

}  // namespace

bool ENV_fn_bSetFogRenderStates(const ENV_st_Environment* e)
{
    if (!FogOn(e)) {
        REN_fn_vSetDeviceState(D3DRS_FOGENABLE, FALSE);
        return false;
    }
    REN_fn_vSetDeviceState(D3DRS_FOGENABLE, TRUE);
    REN_fn_vSetDeviceState(D3DRS_FOGCOLOR, e->m_ulFogColor);
    switch (e->m_ulFlags & ENV_C_ulFogModeMask) {
        case ENV_C_ulFogLinear:
            REN_fn_vSetDeviceState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
            SetFloatState(D3DRS_FOGSTART, e->m_fFogStart);
            SetFloatState(D3DRS_FOGEND, e->m_fFogEnd);
            return true;
        case ENV_C_ulFogExp:
            REN_fn_vSetDeviceState(D3DRS_FOGTABLEMODE, D3DFOG_EXP);
            SetFloatState(D3DRS_FOGDENSITY, e->m_fFogDensity);
            return true;
        case ENV_C_ulFogExp2:
            REN_fn_vSetDeviceState(D3DRS_FOGTABLEMODE, D3DFOG_EXP2);
            SetFloatState(D3DRS_FOGDENSITY, e->m_fFogDensity);
            return true;
        default:
            return false;
    }
}

void ENV_fn_vSetFogDensity(f32 fDensity)
{
    SetFloatState(D3DRS_FOGDENSITY, fDensity);
}

// Returns 1 when both registers were uploaded, and 0 when there is no renderer state or only
// register A was sent.
s32 ENV_fn_lApplyFog(ENV_st_Environment* e)
{
    const REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p)
        return 0;
    // Register A (the fog start, its gradient and the animated fog value),
    // then register B (the colour and the density term).
    f32 af[8] = {};
    f32* A = af;
    f32* B = af + 4;
    // Filled before any branch because register A is uploaded even when there is no fog to draw.
    A[2] = std::fabs(p->m_stGraph.m_fFogValue) * p->m_stGraph.m_fFogScale;
    const f32 d = p->m_pstViewport ? p->m_pstViewport->m_fFogDensity : kDefaultViewportDensity;
    const bool bOverride = p->m_bFogOverride != 0;

    if (FogOn(e)) {
        // Without a camera the far plane is 0, so any start at or beyond 0 gets a zero gradient.
        const f32 fFar = p->m_pstCamera ? p->m_pstCamera->m_fFar : 0.0f;
        const f32 fSpan = fFar - e->m_fFogStart;
        f32 c[4];
        REN_fn_vUnpackColor(e->m_ulFogColor, c);
        A[0] = e->m_fFogStart;
        A[1] = Reciprocal(1.0f, fSpan);
        // Under high dynamic range the fog end multiplies the colour. This comes before the black
        // test, so black stays black.
        if (GDRV_g_bHighDynamicRange)
            for (u32 i = 0; i < 3; ++i)
                c[i] *= e->m_fFogEnd;
        // Both pass bits must be set: 0x1 alone masks to 1, not 9, and keeps the colour.
        const bool bBlack = (p->m_ulFlags & REN_C_ulStateLightPass) ||
                            (p->m_ulPassFlags & kPassBlackFog) == kPassBlackFog;
        if (bBlack)
            c[0] = c[1] = c[2] = 0.0f;
        f32 fW;
        if (bOverride) {
            if (!bBlack) {
                c[0] = 0.0f;
                c[1] = c[2] = 1.0f;
            }
            // The default density of 0.0075 gives 0.00005625.
            fW = d * d;
        } else if ((e->m_ulFlags & ENV_C_ulFogModeMask) == ENV_C_ulFogLinear) {
            // Linear fog folds the density into the gradient: 0.5 over a span of 200 gives 0.0025.
            // The fourth value carries the density unsquared.
            A[1] = Reciprocal(e->m_fFogDensity, fSpan);
            fW = e->m_fFogDensity;
        } else {
            fW = e->m_fFogDensity * e->m_fFogDensity;
        }
        B[0] = c[0];
        B[1] = c[1];
        B[2] = c[2];
        B[3] = fW;
    } else if (bOverride) {
        B[0] = 0.0f;
        B[1] = B[2] = 1.0f;
        B[3] = d * d;
    } else {
        // Register B is not written here, so the device keeps its earlier contents.
        SetFogConstants(A, 1);
        return 0;
    }
    SetFogConstants(af, 2);
    return 1;
}

u32 ENV_fn_ulApplyCurrentFog()
{
    const REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p || !ENV_fn_lApplyFog(p->m_pstEnvironment))
        return 0;
    // Fog is tested again because the override can succeed with a null or fogless environment,
    // which answers 2.
    return FogOn(p->m_pstEnvironment) && (p->m_pstEnvironment->m_ulFlags & ENV_C_ulFogModeMask) == ENV_C_ulFogLinear
               ? 1u
               : 2u;
}
