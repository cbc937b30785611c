#pragma once
// Reading back what a test drew: only the OpenGL back end draws pixels (the
// headless device keeps none), so pixel tests run under KOVA_RENDERER=gl
// and skip otherwise.
#include "platform/d3d9/d3d9.h"
#include "trov/core/trov_types.h"

#include <cstdlib>
#include <cstring>
#include <vector>

inline bool GDRV_fn_bTestDrawsPixels()
{
    const char* psz = std::getenv("KOVA_RENDERER");
    return psz && std::strcmp(psz, "gl") == 0;
}

// The pixel (ulX, ulY) of the device's render target 0, its colour bytes
// without the alpha; 0 when it cannot be read.
inline u32 GDRV_fn_ulBackBufferPixel(IDirect3DDevice9* pDevice, u32 ulX, u32 ulY)
{
    IDirect3DSurface9* pBack = nullptr;
    pDevice->GetRenderTarget(0, &pBack);
    if (!pBack)
        return 0;
    D3DSURFACE_DESC st = {};
    pBack->GetDesc(&st);
    IDirect3DSurface9* pCopy = nullptr;
    pDevice->CreateOffscreenPlainSurface(st.Width, st.Height, st.Format, D3DPOOL_SYSTEMMEM, &pCopy, nullptr);
    u32 ul = 0;
    D3DLOCKED_RECT stLocked;
    if (pCopy && SUCCEEDED(pDevice->GetRenderTargetData(pBack, pCopy)) &&
        SUCCEEDED(pCopy->LockRect(&stLocked, nullptr, D3DLOCK_READONLY))) {
        std::memcpy(&ul, static_cast<const u8*>(stLocked.pBits) + ulY * stLocked.Pitch + ulX * 4, 4);
        pCopy->UnlockRect();
    }
    if (pCopy)
        pCopy->Release();
    pBack->Release();
    return ul & 0xFFFFFFu;
}

// Every pixel of the device's render target 0, row by row, its colour bytes
// without the alpha; its size goes to *pulWidth and *pulHeight. Pixels that
// cannot be read are 0xDEADBEEF.
inline std::vector<u32> GDRV_fn_aulReadBackBuffer(IDirect3DDevice9* pDevice, u32* pulWidth, u32* pulHeight)
{
    *pulWidth = *pulHeight = 0;
    IDirect3DSurface9* pBack = nullptr;
    pDevice->GetRenderTarget(0, &pBack);
    if (!pBack)
        return {};
    D3DSURFACE_DESC st = {};
    pBack->GetDesc(&st);
    *pulWidth = st.Width;
    *pulHeight = st.Height;
    IDirect3DSurface9* pCopy = nullptr;
    pDevice->CreateOffscreenPlainSurface(st.Width, st.Height, st.Format, D3DPOOL_SYSTEMMEM, &pCopy, nullptr);
    std::vector<u32> aul(std::size_t(st.Width) * st.Height, 0xDEADBEEFu);
    D3DLOCKED_RECT stLocked;
    if (pCopy && SUCCEEDED(pDevice->GetRenderTargetData(pBack, pCopy)) &&
        SUCCEEDED(pCopy->LockRect(&stLocked, nullptr, D3DLOCK_READONLY))) {
        for (u32 y = 0; y < st.Height; ++y)
            std::memcpy(&aul[std::size_t(y) * st.Width], static_cast<const u8*>(stLocked.pBits) + y * stLocked.Pitch,
                        st.Width * 4);
        pCopy->UnlockRect();
        for (u32& ul : aul)
            ul &= 0xFFFFFFu;
    }
    if (pCopy)
        pCopy->Release();
    pBack->Release();
    return aul;
}
