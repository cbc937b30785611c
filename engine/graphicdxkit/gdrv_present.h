#pragma once
// The end of a frame (EndScene and Present, with the software vertical-sync
// wait and the freeze after a screen capture), the two immediate presents of
// the loading phase and the developer display of the engine rasters.
#include "trov/core/trov_no_module.h"
#include "trov/core/trov_types.h"

struct GDRV_st_Shader;
struct MTH_st_Matrix;
struct TEX_st_Texture;

// What the presents call of the shaders and of the scene renderer, which sit
// above the device layer; each fills its entries when it connects itself. Until it does:
// no shader, no matrix, nothing to reset.
struct GDRV_st_PresentCalls {
    // The renderer's two draw counters that an immediate present disturbs,
    // and its cached state.
    void (*m_pfnResetDrawCounters)() = ENG_C_stNoModule;
    void (*m_pfnResetRenderer)() = ENG_C_stNoModule;
    // The renderer's default environment at the start of the day, made the
    // environment it draws with.
    void (*m_pfnResetEnvironment)() = ENG_C_stNoModule;
    // The engine's screen matrix and the renderer's view matrix.
    const MTH_st_Matrix* (*m_pfnGetScreenMatrix)() = ENG_C_stNoModule;
    const MTH_st_Matrix* (*m_pfnGetViewMatrix)() = ENG_C_stNoModule;
    // The simple shaders by table index and the start-up pair.
    GDRV_st_Shader* (*m_pfnGetSimpleVertexShader)(u32) = ENG_C_stNoModule;
    GDRV_st_Shader* (*m_pfnGetSimplePixelShader)(u32) = ENG_C_stNoModule;
    GDRV_st_Shader* (*m_pfnGetStartupVertexShader)() = ENG_C_stNoModule;
    GDRV_st_Shader* (*m_pfnGetStartupPixelShader)() = ENG_C_stNoModule;
};
// Puts in the calls (null: the answers of no module).
void GDRV_fn_vSetPresentCalls(const GDRV_st_PresentCalls* pCalls);
// The calls in effect.
const GDRV_st_PresentCalls& GDRV_fn_stPresentCalls();

// Frames ended, presents since the last capture, and the freeze that keeps the
// captured frame on screen until scene rendering draws a new world frame (it
// clears the flag).
extern u32 GDRV_g_ulFrameCounter;
extern u32 GDRV_g_ulPresentCounter;
extern u8 GDRV_g_bFreezePresent;
// The "/DisplayEngineRasters" switch.
extern u8 GDRV_g_bDisplayRasters;

// A world is freed: nothing stays bound (indices, every stream, every
// texture stage), the renderer draws with its default environment again and
// its cached state is reset.
void GDRV_fn_vUnbindAll();

// The last display command of the Draw task.
void GDRV_fn_vPresentFrame();
// Waits, within the driver's budget, until the raster leaves the band where
// presenting would tear; returns at once without software vertical sync.
void GDRV_fn_vWaitForRaster();
// The world switch's busy icon, presented at once.
void GDRV_fn_vPresentBusyIcon(const TEX_st_Texture* pstTexture);
// The loading screen's 64 x 64 image with its top-left corner at (fX x width,
// fY x height), presented at once; nothing for a null texture.
void GDRV_fn_vPresentImageAt(const TEX_st_Texture* pstTexture, f32 fX, f32 fY);

// ---- engine rasters ----
// What the rasters display reads of the profiler's timing records. Times are
// in ticks of the display's scale (0 to the tick count).
struct PRF_st_RasterEntry {
    u32 m_ulColour;  // RGB; the display supplies the alpha
    f32 m_fStart;
    f32 m_fEnd;
    f32 m_fSecondStart;
    f32 m_fSecondEnd;
};
struct PRF_st_Raster {
    u32 m_ulEntryCount;
    const PRF_st_RasterEntry* m_pstEntries;
};
struct PRF_st_RasterTable {
    u32 m_ulRasterCount;
    const PRF_st_Raster* m_pstRasters;
    u32 m_ulSelected;     // the marked raster (out of range: none)
    u32 m_ulDisplayMode;  // non-zero: both times are shown
    u32 m_ulTickCount;
};
// The profiler's table; null while the profiler keeps none.
extern const PRF_st_RasterTable* GDRV_g_pstRasterTable;
// Vertices the display writes at most into one ring buffer.
constexpr u32 GDRV_C_ulRasterVertexLimit = 6138;
void GDRV_fn_vDrawEngineRasters();
