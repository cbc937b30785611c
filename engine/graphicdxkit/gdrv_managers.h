#pragma once
// Graphics managers that the graphics start-up makes and its shut-down frees:
// the text context (fonts), the scatter table, the render-target pool and
// the screen capture. Only the scatter table is built (gdrv_scatter.h): the
// others cannot be made yet, so their creation answers null, and nothing is
// ever captured.
#include "trov/core/trov_types.h"

struct GDRV_st_TextContext;
struct GDRV_st_ScatterTable;
struct GDRV_st_RenderTargetPool;

// The text context with its escape character, scale and font key (-1 none).
GDRV_st_TextContext* GDRV_fn_pstCreateTextContext(u8 ucEscape, f32 fScale, u32 ulFontKey);
// Releases the font and the glyph cache and frees the context.
void GDRV_fn_vFreeTextContext(GDRV_st_TextContext* pstContext);

// The point scatter's table (its 2,052 jitter values are made on first use);
// it becomes GDRV_g_pstScatterTable until freed.
GDRV_st_ScatterTable* GDRV_fn_pstCreateScatterTable();
void GDRV_fn_vFreeScatterTable(GDRV_st_ScatterTable* pstTable);

// The render-target pool (with its device listener).
GDRV_st_RenderTargetPool* GDRV_fn_pstCreateRenderTargetPool();
// Releases every target of the pool.
void GDRV_fn_vReleaseRenderTargets(GDRV_st_RenderTargetPool* pstPool);
// Releases every target and frees the pool.
void GDRV_fn_vReleaseRenderTargetPool(GDRV_st_RenderTargetPool* pstPool);
// Releases the data of the world-scoped targets.
void GDRV_fn_vPurgeWorldTargets(GDRV_st_RenderTargetPool* pstPool);

// Whether a capture for a screen transition waits in its slot (read under the
// capture lock).
bool GDRV_fn_bIsTransitionCapturePending();
