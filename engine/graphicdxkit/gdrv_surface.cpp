// Surface objects and the render-target stack, whose top is always what the
// device renders into.
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/foundation/eng_holder_count.h"

#include "trov/core/trov_memory.h"

#include <cstdint>
#include <cstring>

u32 GDRV_fn_ulSurfaceSize(const D3DSURFACE_DESC& stDesc)
{
    // Width x height x bytes per pixel, from the platform's one table of
    // format sizes (half a byte for DXT1); formats it does not know count 4 bytes.
    const u32 ulBits = D3D9_fn_ulBitsPerPixel(stDesc.Format);
    return static_cast<u32>(u64(stDesc.Width) * stDesc.Height * (ulBits ? ulBits : 32) / 8);
}

GDRV_st_Surface* GDRV_fn_pstWrapSurface(IDirect3DSurface9* pSurface)
{
    if (!pSurface)
        return nullptr;
    auto* pst = static_cast<GDRV_st_Surface*>(ENG_fn_pAlignedAlloc16(sizeof(GDRV_st_Surface)));
    if (!pst) {
        pSurface->Release();
        return nullptr;
    }
    std::memset(pst, 0, sizeof *pst);
    pst->m_uwRefCount = 1;
    pst->m_pSurface = pSurface;
    GDRV_fn_vSetTrackedOwner(pSurface, &pst->m_pSurface);
    D3DSURFACE_DESC stDesc;
    if (SUCCEEDED(pSurface->GetDesc(&stDesc)))
        pst->m_ulSize = GDRV_fn_ulSurfaceSize(stDesc);
    return pst;
}

bool GDRV_fn_bHoldSurface(GDRV_st_Surface* pst)
{
    static ENG_st_HolderKind s_stKind("GDRV: surface");
    return pst && ENG_fn_bTakeHolder(&pst->m_uwRefCount, &s_stKind);
}

void GDRV_fn_vReleaseSurface(GDRV_st_Surface* pstSurface)
{
    if (!pstSurface || --pstSurface->m_uwRefCount != 0)
        return;
    // The surface may outlive this object (another holder, or a tracked
    // default-pool surface): its tracking entry must not point in here.
    GDRV_fn_vForgetTrackedOwner(&pstSurface->m_pSurface);
    if (pstSurface->m_pSurface)
        pstSurface->m_pSurface->Release();
    ENG_fn_vAlignedFree16(pstSurface);
}

void GDRV_fn_vReleaseTexturePair(GDRV_st_TargetEntry* pstEntry)
{
    GDRV_fn_vReleaseSurface(pstEntry->m_pstColour);
    GDRV_fn_vReleaseSurface(pstEntry->m_pstDepth);
    pstEntry->m_pstColour = nullptr;
    pstEntry->m_pstDepth = nullptr;
}

GDRV_st_Surface* GDRV_fn_pstGetBackBuffer()
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    IDirect3DSurface9* pSurface = nullptr;
    if (!poDriver || !poDriver->m_pDevice ||
        FAILED(poDriver->m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pSurface)))
        return nullptr;
    return GDRV_fn_pstWrapSurface(pSurface);
}

bool GDRV_cl_Driver::bGetDepthSurface(GDRV_st_Surface** ppstSurface)
{
    IDirect3DSurface9* pSurface = nullptr;
    *ppstSurface = SUCCEEDED(m_pDevice->GetDepthStencilSurface(&pSurface)) ? GDRV_fn_pstWrapSurface(pSurface) : nullptr;
    return *ppstSurface != nullptr;
}

void GDRV_fn_vFillDefaultTarget(GDRV_st_TargetEntry* pstEntry)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    pstEntry->m_pstColour = GDRV_fn_pstGetBackBuffer();
    pstEntry->m_pstDepth = nullptr;
    poDriver->bGetDepthSurface(&pstEntry->m_pstDepth);
    pstEntry->m_uwX = 0;
    pstEntry->m_uwY = 0;
    pstEntry->m_uwWidth = GDRV_fn_uwGetSurfaceWidth(pstEntry->m_pstColour);
    pstEntry->m_uwHeight = GDRV_fn_uwGetSurfaceHeight(pstEntry->m_pstColour);
}

u16 GDRV_fn_uwGetSurfaceWidth(const GDRV_st_Surface* pstSurface)
{
    D3DSURFACE_DESC stDesc;
    if (!pstSurface || !pstSurface->m_pSurface || FAILED(pstSurface->m_pSurface->GetDesc(&stDesc)))
        return 0;
    return static_cast<u16>(stDesc.Width);
}

u16 GDRV_fn_uwGetSurfaceHeight(const GDRV_st_Surface* pstSurface)
{
    D3DSURFACE_DESC stDesc;
    if (!pstSurface || !pstSurface->m_pSurface || FAILED(pstSurface->m_pSurface->GetDesc(&stDesc)))
        return 0;
    return static_cast<u16>(stDesc.Height);
}

void GDRV_cl_Driver::vBindTargetSurfaces(const GDRV_st_Surface* pstColour, const GDRV_st_Surface* pstDepth)
{
    m_pDevice->SetRenderTarget(0, pstColour ? pstColour->m_pSurface : nullptr);
    m_pDevice->SetDepthStencilSurface(pstDepth ? pstDepth->m_pSurface : nullptr);
}

void GDRV_cl_Driver::vSetViewport(u32 ulX, u32 ulY, u32 ulWidth, u32 ulHeight)
{
    if (ulWidth == 0 || ulHeight == 0)
        return;
    const D3DVIEWPORT9 stViewport = {ulX, ulY, ulWidth, ulHeight, 0.0f, 1.0f};
    m_pDevice->SetViewport(&stViewport);
}

void GDRV_cl_Driver::vPushRenderTarget(const GDRV_st_TargetEntry* pstEntry)
{
    // Sixteen entries are all that nesting ever needs; a deeper push is
    // refused, and so is one whose colour or depth surface can take no
    // further holder: the entries below keep what they hold, and the
    // pusher's pop is counted off against the refusal.
    const bool bRoom = m_ulTargetCount < GDRV_C_ulTargetStackSize;
    const bool bColour = bRoom && (!pstEntry->m_pstColour || GDRV_fn_bHoldSurface(pstEntry->m_pstColour));
    if (!bColour || (pstEntry->m_pstDepth && !GDRV_fn_bHoldSurface(pstEntry->m_pstDepth))) {
        if (bColour)
            GDRV_fn_vReleaseSurface(pstEntry->m_pstColour);
        // The count stays at its top rather than wrap to none: a wrap would
        // hand the next pops the entries below.
        u32& ulRefused = m_aulRefusedPushes[m_ulTargetCount];
        if (ulRefused != UINT32_MAX)
            ++ulRefused;
        return;
    }
    GDRV_st_TargetEntry& stTop = m_astTargets[m_ulTargetCount++];
    stTop = *pstEntry;
    vBindTargetSurfaces(stTop.m_pstColour, stTop.m_pstDepth);
    vSetViewport(stTop.m_uwX, stTop.m_uwY, stTop.m_uwWidth, stTop.m_uwHeight);
}

void GDRV_cl_Driver::vPopRenderTarget()
{
    if (m_aulRefusedPushes[m_ulTargetCount] > 0) {
        --m_aulRefusedPushes[m_ulTargetCount];
        return;
    }
    // The back buffer's entry stays: popping it would leave nothing to render into.
    if (m_ulTargetCount <= 1)
        return;
    GDRV_fn_vReleaseTexturePair(&m_astTargets[--m_ulTargetCount]);
    const GDRV_st_TargetEntry& stTop = m_astTargets[m_ulTargetCount - 1];
    vBindTargetSurfaces(stTop.m_pstColour, stTop.m_pstDepth);
    vSetViewport(stTop.m_uwX, stTop.m_uwY, stTop.m_uwWidth, stTop.m_uwHeight);
}
