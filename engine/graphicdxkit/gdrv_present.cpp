// Frame end and the immediate presents of the loading phase.
#include "engine/graphicdxkit/gdrv_present.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "trov/core/trov_float_cast.h"
#include "trov/core/trov_system.h"

#include <thread>

// Ends frames, and puts single pictures on screen outside the normal frame. The frame end draws
// the optional raster overlay, closes the scene and presents, unless a captured transition frame
// is being held on screen. The two immediate presents each run a complete scene of their own
// around one 64-pixel quad and leave the frame counters and the freeze flag alone. Both routes
// share the one-shot raster wait. Shaders, matrices and reset functions come from an installed
// table of calls, which has to be filled before the unbinding, the overlay or an immediate present
// runs, since its pointers are called without a test.
u32 GDRV_g_ulFrameCounter = 0;
// Restarted at 0 by a pending transition capture, then raised both by presents and by frames the
// freeze holds back. At 0 a frame is presented even while the freeze is set.
u32 GDRV_g_ulPresentCounter = 0;
// The frame end sets this at a capture but does not clear it; presents resume once it is written
// back to 0.
u8 GDRV_g_bFreezePresent = 0;
u8 GDRV_g_bDisplayRasters = 0;
// Borrowed, not owned: the overlay reads it at every draw, so the table and its rasters must stay
// alive while it is set. Null turns the overlay off.
const PRF_st_RasterTable* GDRV_g_pstRasterTable = nullptr;

namespace {

GDRV_st_PresentCalls s_stCalls;

constexpr u32 kQuadSize = 64;
constexpr u32 kFilterLinear = 1;

// The member order has to match the vertex declaration bound before the quad is drawn, and the
// size is passed along as the stride.
struct BusyVertex {  // 28 bytes
    f32 m_fX, m_fY, m_fZ, m_fRhw;
    u32 m_ulColour;
    f32 m_fU, m_fV;
};
struct ImageVertex {  // 24 bytes
    f32 m_fX, m_fY, m_fZ, m_fRhw;
    f32 m_fU, m_fV;
};
static_assert(sizeof(BusyVertex) == 28 && sizeof(ImageVertex) == 24);

void BackBufferSize(const GDRV_cl_Driver* poDriver, f32* pfWidth, f32* pfHeight)
{
    *pfWidth = static_cast<f32>(poDriver->m_pstPresentParameters->BackBufferWidth);
    *pfHeight = static_cast<f32>(poDriver->m_pstPresentParameters->BackBufferHeight);
}

// The texture on sampler 0, clamped, with linear filtering.
void BindClampedTexture(GDRV_cl_Driver* poDriver, const TEX_st_Texture* pstTexture)
{
    GDRV_fn_vSetTexture(0, pstTexture);
    poDriver->vSetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    poDriver->vSetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    poDriver->vSetSamplerFilter(kFilterLinear, 0, 0);
}

// End of an immediate present: scene closed, raster wait when asked, Present.
void EndAndPresent(GDRV_cl_Driver* poDriver)
{
    poDriver->vEndScene();
    // A one-shot request: the flag is cleared after one wait, so a later present waits only if
    // asked again.
    if (poDriver->m_bWaitForRaster) {
        GDRV_fn_vWaitForRaster();
        poDriver->m_bWaitForRaster = 0;
    }
    poDriver->m_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void GDRV_fn_vSetPresentCalls(const GDRV_st_PresentCalls* pCalls)
{
    // The table is copied, so the caller's own need not outlive the call. Null puts the
    // value-initialised table back.
    s_stCalls = pCalls ? *pCalls : GDRV_st_PresentCalls{};
}

const GDRV_st_PresentCalls& GDRV_fn_stPresentCalls()
{
    return s_stCalls;
}

void GDRV_fn_vUnbindAll()
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (poDriver && poDriver->m_pDevice && poDriver->m_pstCaps) {
        // Direct3D holds a reference to each bound resource, so indices, all streams and all
        // texture stages are emptied to let their owners really free them.
        poDriver->vSetIndices(nullptr);
        for (u32 i = 0; i < poDriver->m_pstCaps->MaxStreams; ++i)
            poDriver->vSetStreamSource(i, nullptr, 0, 0);
        for (u32 i = 0; i < poDriver->m_pstCaps->MaxTextureBlendStages; ++i)
            GDRV_fn_vSetTexture(i, nullptr);
    }
    // Both resets run even when there is no device to unbind from.
    s_stCalls.m_pfnResetEnvironment();
    s_stCalls.m_pfnResetRenderer();
}

void GDRV_fn_vPresentFrame()
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!poDriver || !poDriver->m_pDevice)
        return;
    // Counts every frame ended here, including those the freeze keeps off the screen.
    ++GDRV_g_ulFrameCounter;
    // The overlay issues draw calls, so it has to come before the scene is closed.
    if (GDRV_g_bDisplayRasters)
        GDRV_fn_vDrawEngineRasters();
    poDriver->vEndScene();
    if (GDRV_fn_bIsTransitionCapturePending()) {
        // The frame with the pending capture is still presented and leaves the counter at 1. The
        // next one finds the freeze set and a nonzero counter, raises it to 2 and returns without
        // a present, and so on until the freeze is cleared.
        GDRV_g_bFreezePresent = 1;
        GDRV_g_ulPresentCounter = 0;
    } else if (GDRV_g_bFreezePresent && GDRV_g_ulPresentCounter != 0) {
        // The captured frame stays on screen until a new world frame is drawn.
        ++GDRV_g_ulPresentCounter;
        // A raster wait requested for a held frame stays pending for the next frame that is really
        // presented.
        return;
    }
    if (poDriver->m_bWaitForRaster) {
        GDRV_fn_vWaitForRaster();
        poDriver->m_bWaitForRaster = 0;
    }
    poDriver->m_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
    ++GDRV_g_ulPresentCounter;
}

void GDRV_fn_vWaitForRaster()
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!poDriver || !poDriver->m_bSoftwareVSync)
        return;
    const u64 ullStart = Trov::GetPerformanceCounter();
    const f64 dSecondsPerTick = 1.0 / static_cast<f64>(Trov::GetPerformanceFrequency());
    for (;;) {
        std::this_thread::yield();
        D3DRASTER_STATUS stRaster;
        // A failed query also ends the wait, because without a scan line there is nothing to wait
        // for.
        if (FAILED(poDriver->m_pDevice->GetRasterStatus(0, &stRaster)) || stRaster.InVBlank)
            return;
        // Widened to a signed type so that the unsigned scan line compares correctly with a
        // negative bound.
        const s64 llLine = stRaster.ScanLine;
        if (llLine < poDriver->m_lRasterLowLine || llLine > poDriver->m_lRasterHighLine)
            return;
        const f64 dElapsed = static_cast<f64>(Trov::GetPerformanceCounter() - ullStart) * dSecondsPerTick;
        if (dElapsed >= poDriver->m_fRasterWaitBudget)
            return;
    }
}

void GDRV_fn_vPresentBusyIcon(const TEX_st_Texture* pstTexture)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!poDriver || !poDriver->m_pDevice)
        return;
    s_stCalls.m_pfnResetDrawCounters();
    s_stCalls.m_pfnResetRenderer();
    f32 fWidth, fHeight;
    BackBufferSize(poDriver, &fWidth, &fHeight);
    // The lower right corner sits at 90 percent of each side. On a 1280 x 720 back buffer the icon
    // covers x 1088 to 1152 and y 584 to 648.
    const f32 fRight = 0.9f * fWidth;
    const f32 fBottom = 0.9f * fHeight;
    const f32 fLeft = fRight - kQuadSize;
    const f32 fTop = fBottom - kQuadSize;
    const BusyVertex astQuad[4] = {
        {fLeft, fTop, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
        {fRight, fTop, 0.0f, 1.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
        {fLeft, fBottom, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 1.0f},
        {fRight, fBottom, 0.0f, 1.0f, 0xFFFFFFFFu, 1.0f, 1.0f},
    };
    poDriver->vBeginScene();
    // Culling and depth test are saved here and popped in reverse order below. The shader,
    // declaration and sampler settings are not put back.
    poDriver->vPushRenderState(D3DRS_CULLMODE);
    poDriver->vPushRenderState(D3DRS_ZENABLE);
    poDriver->vSetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    poDriver->vSetRenderState(D3DRS_ZENABLE, FALSE);
    poDriver->vSetPixelShader(s_stCalls.m_pfnGetSimplePixelShader(0));
    GDRV_fn_vSetVertexDeclaration(GDRV_C_ucFormatBusyIconQuad);
    BindClampedTexture(poDriver, pstTexture);
    poDriver->m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    GDRV_fn_vDrawQuad(astQuad, sizeof(BusyVertex));
    poDriver->vPopRenderState(D3DRS_ZENABLE);
    poDriver->vPopRenderState(D3DRS_CULLMODE);
    EndAndPresent(poDriver);
}

// fX and fY place the top left corner as fractions of the back buffer, while the size stays 64
// pixels: 0.5 on a width of 1280 gives x 640 to 704.
void GDRV_fn_vPresentImageAt(const TEX_st_Texture* pstTexture, f32 fX, f32 fY)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!pstTexture || !poDriver || !poDriver->m_pDevice || poDriver->m_ulTargetCount == 0)
        return;
    f32 fWidth, fHeight;
    BackBufferSize(poDriver, &fWidth, &fHeight);
    const f32 fLeft = fX * fWidth;
    const f32 fTop = fY * fHeight;
    const f32 fRight = fLeft + kQuadSize;
    const f32 fBottom = fTop + kQuadSize;
    const ImageVertex astQuad[4] = {
        {fLeft, fTop, 0.9f, 1.0f, 0.0f, 0.0f},
        {fRight, fTop, 0.9f, 1.0f, 1.0f, 0.0f},
        {fLeft, fBottom, 0.9f, 1.0f, 0.0f, 1.0f},
        {fRight, fBottom, 0.9f, 1.0f, 1.0f, 1.0f},
    };
    // The test for a zero target count above keeps this index from wrapping around.
    GDRV_st_TargetEntry& stTop = poDriver->m_astTargets[poDriver->m_ulTargetCount - 1];
    stTop.m_uwX = 0;
    stTop.m_uwY = 0;
    stTop.m_uwWidth = Trov::FloatToInt<u16>(fWidth);
    stTop.m_uwHeight = Trov::FloatToInt<u16>(fHeight);
    // Set before the Clear, which without rectangles fills only the current viewport. The target
    // entry gets the same rectangle so that the two agree.
    poDriver->vSetViewport(0, 0, stTop.m_uwWidth, stTop.m_uwHeight);

    IDirect3DDevice9* pDevice = poDriver->m_pDevice;
    poDriver->vBeginScene();
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    // Each render state changed below has to be in this list, or the change would outlast the
    // call.
    constexpr u32 kStates[] = {D3DRS_CULLMODE,         D3DRS_ZENABLE,         D3DRS_ZWRITEENABLE,
                               D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE, D3DRS_STENCILENABLE};
    for (u32 ulState : kStates)
        poDriver->vPushRenderState(ulState);
    GDRV_fn_vSetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    GDRV_fn_vSetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    GDRV_fn_vSetRenderState(D3DRS_ZENABLE, FALSE);
    GDRV_fn_vSetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    GDRV_fn_vSetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    GDRV_fn_vSetRenderState(D3DRS_STENCILENABLE, FALSE);
    GDRV_fn_vSetVertexShader(s_stCalls.m_pfnGetStartupVertexShader());
    poDriver->vSetPixelShader(s_stCalls.m_pfnGetStartupPixelShader());
    // Without a screen matrix, registers 0 to 3 keep whatever was there before.
    if (const MTH_st_Matrix* pstScreen = s_stCalls.m_pfnGetScreenMatrix())
        GDRV_fn_vSetVertexShaderConstants(0, &pstScreen->m[0][0], 4);
    const f32 afWhite[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    GDRV_fn_vSetVertexShaderConstants(12, afWhite, 1);
    GDRV_fn_vSetVertexDeclaration(GDRV_C_ucFormatImageQuad);
    BindClampedTexture(poDriver, pstTexture);
    GDRV_fn_vDrawQuad(astQuad, sizeof(ImageVertex));
    for (u32 i = sizeof kStates / sizeof kStates[0]; i-- > 0;)
        poDriver->vPopRenderState(kStates[i]);
    EndAndPresent(poDriver);
    // Keeps sampler 0 from holding on to the picture after its one present.
    GDRV_fn_vSetTexture(0, nullptr);
}

// ---- engine rasters ----

namespace {

constexpr u32 kRasterSimpleVertexShader = 2;
constexpr u32 kRasterSimplePixelShader = 1;
constexpr f32 kRasterLeft = 50.0f;
constexpr f32 kRasterTop = 50.0f;
constexpr f32 kRasterRowStep = 20.0f;
constexpr f32 kRasterBarHeight = 16.0f;
// The grid lines are written without a bounds check, so this limit is what bounds them: at most
// 299 ticks give 300 vertical lines and 4 border lines, 608 vertices or 12160 bytes. Raising it
// needs a ring buffer that can hold more.
constexpr u32 kRasterTickLimit = 300;
// The alphas go in the top byte above an entry's 24-bit colour: 0xB0 is about 69 percent opaque,
// 0x40 about 25.
constexpr u32 kMainAlpha = 0xB0000000u;
constexpr u32 kSecondAlpha = 0x40000000u;
constexpr u32 kMarkerColour = 0x80FF0000u;

struct RasterVertex {  // 20 bytes
    f32 m_fX, m_fY, m_fZ;
    u32 m_ulColour;
    f32 m_fPad;
};
static_assert(sizeof(RasterVertex) == 20);

// Writes quads as triangle lists, never past the limit.
struct QuadWriter {
    RasterVertex* m_pstOut;
    u32 m_ulCount = 0;

    void vQuad(f32 fX0, f32 fY0, f32 fX1, f32 fY1, u32 ulColour)
    {
        // A quad that does not fit whole is dropped silently, so a crowded table loses its last
        // bars and the buffer is not overrun.
        if (m_ulCount + 6 > GDRV_C_ulRasterVertexLimit)
            return;
        const RasterVertex a = {fX0, fY0, 0.0f, ulColour, 0.0f}, b = {fX1, fY0, 0.0f, ulColour, 0.0f},
                           c = {fX0, fY1, 0.0f, ulColour, 0.0f}, d = {fX1, fY1, 0.0f, ulColour, 0.0f};
        RasterVertex* p = m_pstOut + m_ulCount;
        // The triangles a-b-c and b-d-c share the diagonal and wind the same way.
        p[0] = a, p[1] = b, p[2] = c, p[3] = b, p[4] = d, p[5] = c;
        m_ulCount += 6;
    }
};

// The next of the two ring buffers; alternates every call.
u32 s_ulRasterRing = 0;

// The ring is slots 2 and 3 of the shared geometry; ulSlot must be 0 or 1.
IDirect3DVertexBuffer9* RingBuffer(u32 ulSlot)
{
    GDRV_st_Buffer* pstBuffer = GDRV_g_stSharedGeometry.m_apstBuffers[2 + ulSlot];
    return pstBuffer ? static_cast<IDirect3DVertexBuffer9*>(pstBuffer->m_pBuffer) : nullptr;
}

RasterVertex* LockRing(IDirect3DVertexBuffer9* pBuffer)
{
    void* pData = nullptr;
    if (!pBuffer || FAILED(pBuffer->Lock(0, 0, &pData, D3DLOCK_NOSYSLOCK)))
        return nullptr;
    return static_cast<RasterVertex*>(pData);
}

}  // namespace

// Draws one row per raster with a bar for each entry, then a tick grid over them. It has to run
// inside an open scene, and the bars and the grid go through different ring buffers, so neither
// overwrites the other within a call.
void GDRV_fn_vDrawEngineRasters()
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    const PRF_st_RasterTable* pstTable = GDRV_g_pstRasterTable;
    if (!poDriver || !poDriver->m_pDevice || !pstTable)
        return;
    IDirect3DDevice9* pDevice = poDriver->m_pDevice;
    // There is no return between this and the matching end call, so a buffer that cannot be locked
    // skips its part but still closes the overlay state.
    GDRV_fn_vBeginOverlayState();
    GDRV_fn_vSetVertexShader(s_stCalls.m_pfnGetSimpleVertexShader(kRasterSimpleVertexShader));
    poDriver->vSetPixelShader(s_stCalls.m_pfnGetSimplePixelShader(kRasterSimplePixelShader));
    GDRV_fn_vSetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    poDriver->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    GDRV_fn_vSetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    GDRV_fn_vSetRenderState(D3DRS_ZENABLE, FALSE);
    GDRV_fn_vSetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // The shader receives the inverse of the view matrix, transposed; with no view matrix,
    // registers 0 to 3 stay as they were.
    if (const MTH_st_Matrix* pstView = s_stCalls.m_pfnGetViewMatrix()) {
        MTH_st_Matrix stInverse, stTransposed;
        MTH_fn_vInvert4x4(pstView, &stInverse);
        MTH_fn_vTransposeMatrix(&stInverse, &stTransposed);
        GDRV_fn_vSetVertexShaderConstants(0, &stTransposed.m[0][0], 4);
    }
    const f32 afZero[4] = {};
    GDRV_fn_vSetVertexShaderConstants(12, afZero, 1);

    f32 fWidth, fHeight;
    BackBufferSize(poDriver, &fWidth, &fHeight);
    const f32 fSpan = fWidth - 2.0f * kRasterLeft;
    // A table with zero ticks counts as one, which avoids dividing by zero.
    const u32 ulTicks = pstTable->m_ulTickCount ? pstTable->m_ulTickCount : 1;
    // Pixels per tick. At width 1280 the span is 1180, so 2 ticks give 590, and an entry from 0.5
    // to 1.0 covers x 345 to 640.
    const f32 fScale = fSpan / static_cast<f32>(ulTicks);
    const f32 fBottom = kRasterTop + kRasterRowStep * static_cast<f32>(pstTable->m_ulRasterCount);

    u32 ulLargest = 0;
    for (u32 i = 0; i < pstTable->m_ulRasterCount; ++i)
        ulLargest = pstTable->m_pstRasters[i].m_ulEntryCount > ulLargest ? pstTable->m_pstRasters[i].m_ulEntryCount
                                                                         : ulLargest;
    // Flipped even when there are no bars, because the grid below takes the other slot.
    s_ulRasterRing ^= 1;
    // When no raster has an entry, the whole pass is skipped, the selection marker included.
    if (ulLargest > 0) {
        IDirect3DVertexBuffer9* pBuffer = RingBuffer(s_ulRasterRing);
        if (RasterVertex* pstOut = LockRing(pBuffer)) {
            QuadWriter oWriter{pstOut};
            for (u32 ulRow = 0; ulRow < pstTable->m_ulRasterCount; ++ulRow) {
                const PRF_st_Raster& stRaster = pstTable->m_pstRasters[ulRow];
                const f32 fY = kRasterTop + kRasterRowStep * static_cast<f32>(ulRow);
                // Written before the row's entries, so they blend over the marker. A selection at
                // or beyond the raster count marks no row.
                if (ulRow == pstTable->m_ulSelected)
                    oWriter.vQuad(kRasterLeft, fY, kRasterLeft + fSpan, fY + kRasterBarHeight, kMarkerColour);
                for (u32 e = 0; e < stRaster.m_ulEntryCount; ++e) {
                    const PRF_st_RasterEntry& st = stRaster.m_pstEntries[e];
                    const u32 ulRgb = st.m_ulColour & 0xFFFFFFu;
                    oWriter.vQuad(kRasterLeft + st.m_fStart * fScale, fY, kRasterLeft + st.m_fEnd * fScale,
                                  fY + kRasterBarHeight, kMainAlpha | ulRgb);
                    if (pstTable->m_ulDisplayMode)
                        oWriter.vQuad(kRasterLeft + st.m_fSecondStart * fScale, fY,
                                      kRasterLeft + st.m_fSecondEnd * fScale, fY + kRasterBarHeight,
                                      kSecondAlpha | ulRgb);
                }
            }
            // Direct3D needs the buffer unlocked before drawing from it, and it is unlocked even
            // if no quad was written.
            pBuffer->Unlock();
            if (oWriter.m_ulCount) {
                pDevice->SetStreamSource(0, pBuffer, 0, sizeof(RasterVertex));
                pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, oWriter.m_ulCount / 3);
            }
        }
    }
    if (pstTable->m_ulTickCount < kRasterTickLimit) {
        IDirect3DVertexBuffer9* pBuffer = RingBuffer(s_ulRasterRing ^ 1);
        if (RasterVertex* pstOut = LockRing(pBuffer)) {
            u32 n = 0;
            auto line = [&](f32 fX0, f32 fY0, f32 fX1, f32 fY1) {
                pstOut[n++] = {fX0, fY0, 0.0f, 0xFFFFFFFFu, 0.0f};
                pstOut[n++] = {fX1, fY1, 0.0f, 0xFFFFFFFFu, 0.0f};
            };
            const u32 ulCount = pstTable->m_ulTickCount;
            // Inclusive, so that both ends get a line: 4 ticks make 5 lines, at 0, 1/4, 1/2, 3/4
            // and all of the span.
            for (u32 i = 0; i <= ulCount; ++i) {
                const f32 fX = kRasterLeft + fSpan * static_cast<f32>(i) / static_cast<f32>(ulCount ? ulCount : 1);
                line(fX, kRasterTop - 4.0f, fX, fBottom);
            }
            line(kRasterLeft, kRasterTop - 4.0f, kRasterLeft + fSpan, kRasterTop - 4.0f);
            line(kRasterLeft + fSpan, kRasterTop - 4.0f, kRasterLeft + fSpan, fBottom);
            line(kRasterLeft + fSpan, fBottom, kRasterLeft, fBottom);
            line(kRasterLeft, fBottom, kRasterLeft, kRasterTop - 4.0f);
            pBuffer->Unlock();
            pDevice->SetStreamSource(0, pBuffer, 0, sizeof(RasterVertex));
            pDevice->DrawPrimitive(D3DPT_LINELIST, 0, n / 2);
        }
    }
    // The stream was set directly on the device, so it is emptied the same way and no ring buffer
    // stays bound.
    pDevice->SetStreamSource(0, nullptr, 0, 0);
    GDRV_fn_vEndOverlayState();
}
