// Screen capture into a material: scripts arm it, the post-processing pass
// or the end-of-frame service runs it, and the picture waits in slot A (for
// the AI) or slot B (for a screen transition). Every field is read and
// written under the capture lock: the arming comes from script code while the
// render path runs the capture.
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/tex_texture.h"

#include <cstring>
#include <mutex>

namespace {

// Copies the back buffer into a texture, has the installed functions wrap it in a material, and
// keeps that in one of two slots until it is taken. A countdown or a slot B request arms the
// capture; the post-processing and end-of-frame calls test these and run it, which clears both.
// The lock is recursive because those calls still hold it when they enter
// GDRV_fn_vCaptureScreenToMaterial. The material functions have to be set beforehand, or no
// material reaches a slot.
struct ScreenCapture {
    std::recursive_mutex m_oLock;
    s32 m_lCountdown = 0;
    u8 m_bSlotBRequest = 0;
    u8 m_bIncludeMenus = 0;
    MAT_st_Material* m_pstSlotA = nullptr;
    MAT_st_Material* m_pstSlotB = nullptr;
};

ScreenCapture& Capture()
{
    // Built on first use, so it is ready whichever caller comes first.
    static ScreenCapture s;
    return s;
}

GDRV_st_CaptureMaterialCalls g_stCalls = {};

void ReleaseSlot(MAT_st_Material*& pst)
{
    if (pst && g_stCalls.m_pfnRelease)
        g_stCalls.m_pfnRelease(pst);
    pst = nullptr;
}

}  // namespace

const GDRV_st_CaptureMaterialCalls& GDRV_fn_stCaptureMaterialCalls()
{
    return g_stCalls;
}

void GDRV_fn_vSetCaptureMaterialCalls(const GDRV_st_CaptureMaterialCalls* pstCalls)
{
    // Null puts back the empty set, after which a capture leaves its slot null.
    g_stCalls = pstCalls ? *pstCalls : GDRV_st_CaptureMaterialCalls{};
}

void GDRV_fn_vRequestScreenCapture(u8 bIncludeMenus, u8 bDelayed)
{
    ScreenCapture& st = Capture();
    std::lock_guard<std::recursive_mutex> oGuard(st.m_oLock);
    st.m_bIncludeMenus = bIncludeMenus ? 1 : 0;
    // 1 means the current frame. 2 is lowered to 1 by GDRV_fn_vServiceScreenCapture, so the
    // capture falls in the next frame.
    st.m_lCountdown = bDelayed ? 2 : 1;
}

void GDRV_fn_vRequestCaptureForTransition()
{
    ScreenCapture& st = Capture();
    std::lock_guard<std::recursive_mutex> oGuard(st.m_oLock);
    st.m_bSlotBRequest = 1;
}

void GDRV_fn_vPostProcessCapture()
{
    ScreenCapture& st = Capture();
    std::lock_guard<std::recursive_mutex> oGuard(st.m_oLock);
    // A slot B request runs at once, whatever the countdown or the menu choice; the capture then
    // resets the countdown as well.
    if ((st.m_lCountdown == 1 && !st.m_bIncludeMenus) || st.m_bSlotBRequest)
        GDRV_fn_vCaptureScreenToMaterial();
}

void GDRV_fn_vServiceScreenCapture()
{
    ScreenCapture& st = Capture();
    std::lock_guard<std::recursive_mutex> oGuard(st.m_oLock);
    if (st.m_lCountdown == 1) {
        // A capture with menus is left alone by the post-processing pass and runs here instead.
        if (st.m_bIncludeMenus)
            GDRV_fn_vCaptureScreenToMaterial();
        else
            st.m_lCountdown = 0;  // the post-processing pass had its chance this frame
    } else if (st.m_lCountdown > 0) {
        --st.m_lCountdown;
    }
}

void GDRV_fn_vCaptureScreenToMaterial()
{
    ScreenCapture& st = Capture();
    std::lock_guard<std::recursive_mutex> oGuard(st.m_oLock);
    // Both slots are emptied first, so at most one picture waits at a time and an untaken one is
    // given up.
    ReleaseSlot(st.m_pstSlotA);
    ReleaseSlot(st.m_pstSlotB);
    if (TEX_st_Texture* pstTexture = GDRV_fn_pstCaptureBackBuffer()) {
        pstTexture->m_ucFlags = TEX_C_ucFlagNotRegistered;
        // This reference belongs to this function and is the one given back below, once the
        // material has had its chance to take its own.
        pstTexture->m_uwRefCount = 1;
        MAT_st_Material* pstMaterial = g_stCalls.m_pfnMake ? g_stCalls.m_pfnMake(pstTexture) : nullptr;
        // The material took its own reference (or none was made).
        TEX_fn_vReleaseTexture(pstTexture);
        (st.m_bSlotBRequest ? st.m_pstSlotB : st.m_pstSlotA) = pstMaterial;
    }
    // Cleared even when the copy failed, so a failed capture is not tried again each frame. The
    // slot B request must survive until the slot has been chosen above.
    st.m_lCountdown = 0;
    st.m_bSlotBRequest = 0;
}

TEX_st_Texture* GDRV_fn_pstCaptureBackBuffer()
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    IDirect3DSurface9* pBack = nullptr;
    if (!poDriver || !poDriver->m_pDevice ||
        FAILED(poDriver->m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack)))
        return nullptr;
    D3DSURFACE_DESC stDesc;
    IDirect3DSurface9* pCopy = nullptr;
    // GetRenderTargetData copies only into a system-memory surface of the same size and format,
    // hence the plain surface made from the back buffer's description.
    const bool bCopied =
        SUCCEEDED(pBack->GetDesc(&stDesc)) &&
        SUCCEEDED(poDriver->m_pDevice->CreateOffscreenPlainSurface(stDesc.Width, stDesc.Height, stDesc.Format,
                                                                  D3DPOOL_SYSTEMMEM, &pCopy, nullptr)) &&
        SUCCEEDED(poDriver->m_pDevice->GetRenderTargetData(pBack, pCopy));
    pBack->Release();
    if (!bCopied) {
        // The surface exists already if only the last of the three steps failed.
        if (pCopy)
            pCopy->Release();
        return nullptr;
    }
    // Back-buffer formats the table does not know are read as X8R8G8B8.
    u8 ucFormat = TEX_fn_ucFormatFromD3D(stDesc.Format);
    if (!ucFormat)
        ucFormat = TEX_C_ucFormatX8R8G8B8;
    TEX_st_Texture* pstTexture = nullptr;
    D3DLOCKED_RECT stRect;
    if (SUCCEEDED(pCopy->LockRect(&stRect, nullptr, D3DLOCK_READONLY))) {
        if ((pstTexture = TEX_fn_pstCreateEmptyTexture())) {
            TEX_fn_vCreateTexture(ucFormat, pstTexture, stDesc.Width, stDesc.Height, 1, 0);
            // Rows as the surface holds them, one after the other.
            const u32 ulRow = stDesc.Width * (TEX_fn_ulFormatBits(ucFormat) / 8);
            auto* pTexture = static_cast<IDirect3DTexture9*>(pstTexture->m_pTexture);
            D3DLOCKED_RECT stLevel;
            if (pTexture && SUCCEEDED(pTexture->LockRect(0, &stLevel, nullptr, 0))) {
                // The two pitches may differ and may exceed the pixel data, so rows are copied
                // singly: 1280 pixels of 32 bits are 5120 bytes.
                for (u32 y = 0; y < stDesc.Height; ++y)
                    std::memcpy(static_cast<u8*>(stLevel.pBits) + static_cast<size_t>(y) * stLevel.Pitch,
                                static_cast<const u8*>(stRect.pBits) + static_cast<size_t>(y) * stRect.Pitch, ulRow);
                pTexture->UnlockRect(0);
            }
        }
        pCopy->UnlockRect();
    }
    pCopy->Release();
    return pstTexture;
}

MAT_st_Material* GDRV_fn_pstTakeCapture(u8 bSlotB)
{
    ScreenCapture& st = Capture();
    std::lock_guard<std::recursive_mutex> oGuard(st.m_oLock);
    MAT_st_Material*& pstSlot = bSlotB ? st.m_pstSlotB : st.m_pstSlotA;
    MAT_st_Material* pst = pstSlot;
    // Emptied without a release: the material now belongs to the caller, and a second take gives
    // null.
    pstSlot = nullptr;
    return pst;
}

bool GDRV_fn_bIsTransitionCapturePending()
{
    ScreenCapture& st = Capture();
    std::lock_guard<std::recursive_mutex> oGuard(st.m_oLock);
    // True only while a finished picture waits in slot B; a request alone does not count.
    return st.m_pstSlotB != nullptr;
}

void GDRV_fn_vGetCaptureState(s32* plCountdown, u8* pbSlotBRequest, u8* pbIncludeMenus)
{
    ScreenCapture& st = Capture();
    std::lock_guard<std::recursive_mutex> oGuard(st.m_oLock);
    // Each pointer may be null. The values are read under one lock and so belong to the same
    // moment.
    if (plCountdown)
        *plCountdown = st.m_lCountdown;
    if (pbSlotBRequest)
        *pbSlotBRequest = st.m_bSlotBRequest;
    if (pbIncludeMenus)
        *pbIncludeMenus = st.m_bIncludeMenus;
}

void GDRV_fn_vClearScreenCapture()
{
    ScreenCapture& st = Capture();
    std::lock_guard<std::recursive_mutex> oGuard(st.m_oLock);
    ReleaseSlot(st.m_pstSlotA);
    ReleaseSlot(st.m_pstSlotB);
    st.m_lCountdown = 0;
    st.m_bSlotBRequest = 0;
    st.m_bIncludeMenus = 0;
}
