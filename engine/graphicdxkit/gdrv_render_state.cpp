// Render-state save stacks, grouped setters and the thin device-state
// operations the rest of the engine uses instead of calling the device.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "platform/d3dx9/d3dx9.h"

#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {


// The ten states the overlay state saves, in push order.
constexpr u32 kOverlayStates[] = {D3DRS_CULLMODE,     D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE, D3DRS_ZENABLE,
                                  D3DRS_ZWRITEENABLE, D3DRS_COLORWRITEENABLE, D3DRS_STENCILENABLE, D3DRS_FOGENABLE,
                                  D3DRS_SRCBLEND,     D3DRS_DESTBLEND};

D3DRENDERSTATETYPE State(u32 ulState) { return static_cast<D3DRENDERSTATETYPE>(ulState); }

}  // namespace

// ---- save stacks ----

s32 GDRV_cl_Driver::lGetRenderState(u32 ulState)
{
    // A failed read gives -1, but so does a state that holds 0xFFFFFFFF; vPushRenderState records
    // a failed read in a separate bit instead.
    DWORD ulValue = 0;
    if (FAILED(m_pDevice->GetRenderState(State(ulState), &ulValue)))
        return -1;
    return static_cast<s32>(ulValue);
}

// Each state has its own stack, so different states may be popped in any order, but each push
// needs one pop of the same state or of a group that contains it. Ids beyond the table are ignored
// here and in the pop alike.
void GDRV_cl_Driver::vPushRenderState(u32 ulState)
{
    if (ulState >= GDRV_C_ulStateStackCount)
        return;
    GDRV_st_StateStack& st = m_astStateStacks[ulState];
    // Nesting deeper than the stack is a caller error: the level is counted
    // (so that pushes and pops stay paired) but its value is not kept.
    if (st.m_ulCount < GDRV_C_ulStateStackDepth) {
        DWORD ulValue = 0xFFFFFFFF;
        // Bit n of the mask belongs to level n. The value alone could not mark a failed read,
        // because 0xFFFFFFFF is also legal, for one as the default stencil mask.
        const u8 ucBit = static_cast<u8>(1u << st.m_ulCount);
        if (FAILED(m_pDevice->GetRenderState(State(ulState), &ulValue))) {
            ulValue = 0xFFFFFFFF;
            st.m_ucUnreadLevels |= ucBit;
        } else {
            st.m_ucUnreadLevels &= static_cast<u8>(~ucBit);
        }
        st.m_aulValues[st.m_ulCount] = ulValue;
    }
    ++st.m_ulCount;
}

namespace {

// Takes the top of a stack; false when the stack is empty, the level was
// never kept or its value could not be read when it was pushed.
bool PopValue(GDRV_st_StateStack& st, u32* pulValue)
{
    if (st.m_ulCount == 0)
        return false;
    // The level is given up before its value is judged, so the count stays paired even when
    // nothing can be restored. With a depth of N, push N + 1 stores nothing and its pop returns
    // false; the next pop yields the value of push N.
    --st.m_ulCount;
    if (st.m_ulCount >= GDRV_C_ulStateStackDepth)
        return false;
    const u8 ucBit = static_cast<u8>(1u << st.m_ulCount);
    if (st.m_ucUnreadLevels & ucBit) {
        st.m_ucUnreadLevels &= static_cast<u8>(~ucBit);
        return false;
    }
    *pulValue = st.m_aulValues[st.m_ulCount];
    return true;
}

}  // namespace

// Takes a plain state id or one of the GDRV_C_ulPop ids, which can stand for several stacks at
// once. A state whose saved value is not available keeps what the device has now.
void GDRV_cl_Driver::vPopRenderState(u32 ulState)
{
    auto pop = [this](u32 ulId, u32* pul) { return PopValue(m_astStateStacks[ulId], pul); };
    // A group whose values were all read goes back through its setter; in
    // a group with an unread value only the values that were read go back.
    auto restoreEach = [this](std::initializer_list<std::pair<u32, const u32*>> astRead) {
        // A null pointer marks a value that was not read. The slope bias is skipped where the
        // device lacks it, as in vSetDepthBias.
        for (const auto& [ulId, pulValue] : astRead)
            if (pulValue && (ulId != D3DRS_SLOPESCALEDEPTHBIAS || (m_ulCapsFlags & GDRV_C_ulCapsSlopeScaleDepthBias)))
                vSetRenderState(ulId, *pulValue);
    };
    u32 a = 0, b = 0, c = 0;
    switch (ulState) {
    case GDRV_C_ulPopBlendFunc: {
        // Both pops run before the test; inside the && the second would be skipped when the first
        // fails, and its stack would stay one level too high. The other groups follow the same
        // rule.
        const bool bSource = pop(D3DRS_SRCBLEND, &a);
        const bool bDest = pop(D3DRS_DESTBLEND, &b);
        if (bSource && bDest)
            vSetBlendFunc(a, b);
        else
            restoreEach({{D3DRS_SRCBLEND, bSource ? &a : nullptr}, {D3DRS_DESTBLEND, bDest ? &b : nullptr}});
        return;
    }
    case GDRV_C_ulPopBlendOp:
        if (pop(D3DRS_BLENDOP, &a))
            vSetRenderState(D3DRS_BLENDOP, a);
        return;
    case GDRV_C_ulPopAlphaFunc: {
        const bool bFunc = pop(D3DRS_ALPHAFUNC, &a);
        const bool bRef = pop(D3DRS_ALPHAREF, &b);
        if (bFunc && bRef)
            vSetAlphaFunc(a, b);
        else
            restoreEach({{D3DRS_ALPHAFUNC, bFunc ? &a : nullptr}, {D3DRS_ALPHAREF, bRef ? &b : nullptr}});
        return;
    }
    case GDRV_C_ulPopStencilFunc: {
        const bool bFunc = pop(D3DRS_STENCILFUNC, &a);
        const bool bRef = pop(D3DRS_STENCILREF, &b);
        const bool bMask = pop(D3DRS_STENCILMASK, &c);
        if (bFunc && bRef && bMask)
            vSetStencilFunc(a, b, c);
        else
            restoreEach({{D3DRS_STENCILFUNC, bFunc ? &a : nullptr},
                         {D3DRS_STENCILREF, bRef ? &b : nullptr},
                         {D3DRS_STENCILMASK, bMask ? &c : nullptr}});
        return;
    }
    case GDRV_C_ulPopStencilOps: {
        const bool bFail = pop(D3DRS_STENCILFAIL, &a);
        const bool bZFail = pop(D3DRS_STENCILZFAIL, &b);
        const bool bPass = pop(D3DRS_STENCILPASS, &c);
        if (bFail && bZFail && bPass)
            vSetStencilOps(a, b, c);
        else
            restoreEach({{D3DRS_STENCILFAIL, bFail ? &a : nullptr},
                         {D3DRS_STENCILZFAIL, bZFail ? &b : nullptr},
                         {D3DRS_STENCILPASS, bPass ? &c : nullptr}});
        return;
    }
    case GDRV_C_ulPopDepthBias: {
        const bool bBias = pop(D3DRS_DEPTHBIAS, &a);
        const bool bSlope = pop(D3DRS_SLOPESCALEDEPTHBIAS, &b);
        if (bBias && bSlope)
            vSetDepthBias(std::bit_cast<f32>(a), std::bit_cast<f32>(b));
        else
            restoreEach({{D3DRS_DEPTHBIAS, bBias ? &a : nullptr}, {D3DRS_SLOPESCALEDEPTHBIAS, bSlope ? &b : nullptr}});
        return;
    }
    default:
        if (ulState < GDRV_C_ulStateStackCount && pop(ulState, &a))
            vSetRenderState(ulState, a);
        return;
    }
}

// With separate alpha blending off, the pair applies to alpha as well. A complete blend pop also
// comes through here, so code that needs separate alpha blending must switch it on again
// afterwards.
void GDRV_cl_Driver::vSetBlendFunc(u32 ulSource, u32 ulDest)
{
    vSetRenderState(D3DRS_SRCBLEND, ulSource);
    vSetRenderState(D3DRS_DESTBLEND, ulDest);
    vSetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
}

void GDRV_cl_Driver::vSetAlphaFunc(u32 ulFunc, u32 ulRef)
{
    vSetRenderState(D3DRS_ALPHAFUNC, ulFunc);
    vSetRenderState(D3DRS_ALPHAREF, ulRef);
}

void GDRV_cl_Driver::vSetStencilFunc(u32 ulFunc, u32 ulRef, u32 ulMask)
{
    vSetRenderState(D3DRS_STENCILFUNC, ulFunc);
    vSetRenderState(D3DRS_STENCILREF, ulRef);
    vSetRenderState(D3DRS_STENCILMASK, ulMask);
}

void GDRV_cl_Driver::vSetStencilOps(u32 ulFail, u32 ulZFail, u32 ulPass)
{
    vSetRenderState(D3DRS_STENCILFAIL, ulFail);
    vSetRenderState(D3DRS_STENCILZFAIL, ulZFail);
    vSetRenderState(D3DRS_STENCILPASS, ulPass);
}

// Direct3D takes the float's bit pattern in a DWORD: 1.0f is passed as 0x3F800000, not as 1.
void GDRV_cl_Driver::vSetDepthBias(f32 fBias, f32 fSlope)
{
    vSetRenderState(D3DRS_DEPTHBIAS, std::bit_cast<DWORD>(fBias));
    if (m_ulCapsFlags & GDRV_C_ulCapsSlopeScaleDepthBias)
        vSetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, std::bit_cast<DWORD>(fSlope));
}

// Undo with GDRV_C_ulPopDepthBias, which pops both stacks. Higher levels pull geometry nearer to
// the viewer: level 3 gives 3 x -4e-7 = -1.2e-6.
void GDRV_fn_vPushDepthBias(u8 ucLevel)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    poDriver->vPushRenderState(D3DRS_DEPTHBIAS);
    // Pushed even without the capability, so the group pop finds a level on each stack.
    poDriver->vPushRenderState(D3DRS_SLOPESCALEDEPTHBIAS);
    poDriver->vSetRenderState(D3DRS_DEPTHBIAS, std::bit_cast<DWORD>(static_cast<f32>(ucLevel) * -4e-7f));
    if (poDriver->m_ulCapsFlags & GDRV_C_ulCapsSlopeScaleDepthBias)
        poDriver->vSetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, std::bit_cast<DWORD>(0.0f));
}

// ---- overlay state ----

void GDRV_fn_vBeginOverlayState()
{
    // Pair each call with GDRV_fn_vEndOverlayState. Only the ten listed states come back there:
    // the stage operations, the vertex declaration and the pixel shader stay as set here, so later
    // drawing must set its own.
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    for (u32 ulState : kOverlayStates)
        poDriver->vPushRenderState(ulState);
    poDriver->vSetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    poDriver->vSetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    poDriver->vSetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    poDriver->vSetRenderState(D3DRS_ZENABLE, FALSE);
    poDriver->vSetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // 15 is red 1 + green 2 + blue 4 + alpha 8, so all channels are written.
    poDriver->vSetRenderState(D3DRS_COLORWRITEENABLE, 15);
    poDriver->vSetRenderState(D3DRS_STENCILENABLE, FALSE);
    poDriver->vSetRenderState(D3DRS_FOGENABLE, FALSE);
    poDriver->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    // With stage 0 disabled and no pixel shader, the fixed pipeline outputs the vertex's diffuse
    // colour without a texture.
    poDriver->m_pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    poDriver->m_pDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    GDRV_fn_vSetVertexDeclaration(GDRV_C_ucFormatOverlay);
    poDriver->vSetPixelShader(nullptr);
}

void GDRV_fn_vEndOverlayState()
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    // The blend pair comes back through its grouped pop.
    poDriver->vPopRenderState(GDRV_C_ulPopBlendFunc);
    // Entries 8 and 9 are the blend pair popped above, so this runs from 7 down to 0. A state
    // added to the table before that pair needs a larger start value here.
    for (u32 i = 8; i-- > 0;)
        poDriver->vPopRenderState(kOverlayStates[i]);
}

// ---- samplers ----

void GDRV_cl_Driver::vSetSamplerFilter(u32 ulMode, u32 ulSampler, u32 ulAnisotropy)
{
    DWORD ulMip, ulMin, ulMag;
    switch (ulMode) {
    case 1:
        ulMip = D3DTEXF_NONE, ulMin = ulMag = D3DTEXF_LINEAR;
        break;
    case 2:
        ulMip = D3DTEXF_POINT, ulMin = ulMag = D3DTEXF_LINEAR;
        break;
    case 3:
        ulMip = ulMin = ulMag = D3DTEXF_LINEAR;
        break;
    case 4:
        // The limit matters only to the anisotropic filter, so the other modes leave the sampler's
        // old value.
        vSetSamplerState(ulSampler, D3DSAMP_MAXANISOTROPY, ulAnisotropy);
        ulMip = D3DTEXF_LINEAR, ulMin = D3DTEXF_ANISOTROPIC, ulMag = D3DTEXF_LINEAR;
        break;
    case 6:
        return;
    default:  // 0, 5 and 7
        ulMip = D3DTEXF_NONE, ulMin = ulMag = D3DTEXF_POINT;
        break;
    }
    vSetSamplerState(ulSampler, D3DSAMP_MIPFILTER, ulMip);
    vSetSamplerState(ulSampler, D3DSAMP_MINFILTER, ulMin);
    vSetSamplerState(ulSampler, D3DSAMP_MAGFILTER, ulMag);
}

// ---- scenes ----

void GDRV_cl_Driver::vBeginScene()
{
    // Direct3D does not allow nested scenes, so only the outermost pair reaches the device: two
    // begins and two ends give one BeginScene and one EndScene.
    if (m_lSceneNesting == 0)
        m_pDevice->BeginScene();
    ++m_lSceneNesting;
}

void GDRV_cl_Driver::vEndScene()
{
    // An end without a begin is ignored and the count held at 0; a negative count would keep the
    // next vBeginScene from opening a scene.
    if (m_lSceneNesting < 1) {
        m_lSceneNesting = 0;
        return;
    }
    if (--m_lSceneNesting == 0)
        m_pDevice->EndScene();
}

// ---- thin device-state operations ----

void GDRV_cl_Driver::vSetIndices(const GDRV_st_Buffer* pstBuffer)
{
    m_pDevice->SetIndices(pstBuffer ? static_cast<IDirect3DIndexBuffer9*>(pstBuffer->m_pBuffer) : nullptr);
}

void GDRV_cl_Driver::vSetStreamSource(u32 ulStream, const GDRV_st_Buffer* pstBuffer, u32 ulOffset, u32 ulStride)
{
    if (!pstBuffer) {
        m_pDevice->SetStreamSource(ulStream, nullptr, 0, 0);
        return;
    }
    m_pDevice->SetStreamSource(ulStream, static_cast<IDirect3DVertexBuffer9*>(pstBuffer->m_pBuffer), ulOffset,
                               ulStride);
}

void GDRV_fn_vSetTexture(u32 ulSampler, const TEX_st_Texture* pstTexture)
{
    GDRV_fn_vBindTexture(ulSampler, pstTexture ? pstTexture->m_pTexture : nullptr);
}

void GDRV_fn_vBindTexture(u32 ulSampler, IDirect3DBaseTexture9* pTexture)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!poDriver || !poDriver->m_pDevice)
        return;
    if (poDriver->m_stShadow.m_lDepth > 0)
        ++poDriver->m_stShadow.m_ulChanges;
    poDriver->m_pDevice->SetTexture(ulSampler, pTexture);
}

void GDRV_fn_vDrawQuad(const void* pVertices, u32 ulStride)
{
    // Two strip triangles read four vertices, so pVertices must hold 4 x ulStride bytes, 80 for a
    // stride of 20. The vertex layout must be set beforehand. DrawPrimitiveUP leaves stream 0
    // unbound, so a later draw from a buffer must bind it again.
    GDRV_g_poDriver->m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, pVertices, ulStride);
}

// ---- depth and colour passes ----

namespace {

// Depth test and depth writes on: what both passes and the end of the colour pass share.
void SetDepthPassStates(GDRV_cl_Driver* poDriver)
{
    // Both states are needed: with D3DRS_ZENABLE off, Direct3D writes no depth either.
    poDriver->vSetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    poDriver->vSetRenderState(D3DRS_ZENABLE, TRUE);
}

}  // namespace

void GDRV_fn_vBeginDepthOnlyPass()
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    poDriver->m_bColourPass = 0;
    poDriver->vPushRenderState(D3DRS_COLORWRITEENABLE);
    // A mask of 0 blocks all channels, so draws leave the colour target as it is.
    poDriver->vSetRenderState(D3DRS_COLORWRITEENABLE, 0);
    SetDepthPassStates(poDriver);
    poDriver->vSetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    poDriver->vSetPixelShader(nullptr);
}

void GDRV_fn_vBeginColourPass()
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    poDriver->m_bColourPass = 1;
    poDriver->vPushRenderState(D3DRS_COLORWRITEENABLE);
    poDriver->vSetRenderState(D3DRS_COLORWRITEENABLE, 15);
    SetDepthPassStates(poDriver);
    poDriver->vSetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // Less-or-equal lets through geometry drawn again at the very depth a depth-only pass left; a
    // strict less would reject it.
    poDriver->vSetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    poDriver->vSetPixelShader(nullptr);
}

void GDRV_fn_vEndColourPass()
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    poDriver->m_bColourPass = 0;
    // Only the colour mask returns to its saved value. Depth test, depth writes and blending get
    // fixed values below, so a caller that had others must set them again.
    poDriver->vPopRenderState(D3DRS_COLORWRITEENABLE);
    SetDepthPassStates(poDriver);
    poDriver->vSetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

// ---- user clip plane ----

void GDRV_fn_vSetClipPlane(const f32* pfPlane, const MTH_st_Matrix* pMatrix)
{
    // A plane moves with the transposed inverse of the matrix that moves points.
    MTH_st_Matrix stInverse, stTransposed;
    // The matrix must have an inverse. For a row-vector matrix that moves points by 5 along x, the
    // plane (1, 0, 0, -2), zero at x = 2, becomes (1, 0, 0, -7), zero at x = 7.
    MTH_fn_vInvert4x4(pMatrix, &stInverse);
    MTH_fn_vTransposeMatrix(&stInverse, &stTransposed);
    D3DXMATRIX stMatrix;
    std::memcpy(stMatrix.m, stTransposed.m, sizeof stMatrix.m);
    const D3DXPLANE stPlane = {pfPlane[0], pfPlane[1], pfPlane[2], pfPlane[3]};
    D3DXPLANE stOut;
    D3DXPlaneTransform(&stOut, &stPlane, &stMatrix);
    const f32 afOut[4] = {stOut.a, stOut.b, stOut.c, stOut.d};
    // While a vertex shader is in use, Direct3D reads clip planes in clip space, so pMatrix must
    // then lead to that space.
    GDRV_g_poDriver->m_pDevice->SetClipPlane(0, afOut);
}

void GDRV_fn_vPushClipPlane(const f32* pfPlane, const MTH_st_Matrix* pMatrix)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    // The stack saves the enable mask only. A nested push overwrites the coefficients of plane 0,
    // and popping the mask does not bring them back.
    poDriver->vPushRenderState(D3DRS_CLIPPLANEENABLE);
    // Bit 0 enables plane 0, the one GDRV_fn_vSetClipPlane fills.
    poDriver->vSetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    GDRV_fn_vSetClipPlane(pfPlane, pMatrix);
    if (REN_g_pstRendererState)
        REN_g_pstRendererState->m_pClipPlaneOwner = pfPlane;
    poDriver->m_ulCapsFlags |= GDRV_C_ulCapsClipPlaneActive;
}

// ---- stored render states ----

namespace {

struct IdRange {
    s32 m_lFirst, m_lLast;
};
// The render states a material may store.
constexpr IdRange kStorableStates[] = {
    {7, 9},     {14, 15},   {19, 20},   {22, 25},   {27, 29},   {34, 38},   {52, 60},   {128, 137},
    {152, 152}, {154, 163}, {165, 166}, {168, 168}, {171, 174}, {176, 176}, {178, 184}, {190, 192},
    {194, 195}, {198, 209},
};

// How a stored value becomes a device value, by state id.
enum ValueClass : u8 { kValuePlain, kValueSwap23, kValueBitIndex };
constexpr u32 kClassTableSize = 201;

constexpr std::array<u8, kClassTableSize> MakeValueClasses()
{
    // The braces zero the table, and zero is kValuePlain, so an id not named below passes its
    // value on unchanged.
    std::array<u8, kClassTableSize> a{};
    a[14] = kValueSwap23;
    a[45] = a[46] = a[47] = kValueBitIndex;
    return a;
}
constexpr std::array<u8, kClassTableSize> kValueClasses = MakeValueClasses();

}  // namespace

// Works as a filter, since an accepted id comes back unchanged. Both ends of a range count: 29
// lies in 27 to 29 and is returned, while 30 falls in a gap and gives GDRV_C_lNotAState.
s32 GDRV_fn_lTranslateRenderStateId(s32 lId)
{
    for (const IdRange& st : kStorableStates)
        if (lId >= st.m_lFirst && lId <= st.m_lLast)
            return lId;
    return GDRV_C_lNotAState;
}

s32 GDRV_fn_lTranslateRenderStateValue(s32 lId, s32 lValue)
{
    // The negative test guards the cast, which would turn -1 into 4294967295. The table covers ids
    // 0 to 200; the storable ids above that, up to 209, keep their values.
    if (lId < 0 || static_cast<u32>(lId) >= kClassTableSize)
        return lValue;
    switch (kValueClasses[static_cast<u32>(lId)]) {
    case kValueSwap23:
        return lValue == 2 ? 3 : lValue == 3 ? 2 : lValue;
    // For example, 8 becomes 4, while 12 has two bits and 256 is above the limit, so both stay as
    // they are.
    case kValueBitIndex:
        // A single bit 1 .. 128 becomes its position counted from 1.
        if (lValue > 0 && lValue <= 128 && std::has_single_bit(static_cast<u32>(lValue)))
            return std::countr_zero(static_cast<u32>(lValue)) + 1;
        return lValue;
    default:
        return lValue;
    }
}
