#include "engine/graphicdxkit/gdrv_managers.h"

#include "engine/graphicdxkit/gdrv_font.h"
#include "trov/core/trov_memory.h"

#include <cstring>

// The text context lives here; fonts and the layout are in gdrv_font.cpp.
// (The scatter table lives in gdrv_scatter.cpp, the render-target pool in
// gdrv_render_targets.cpp, the screen capture in gdrv_screen_capture.cpp.)

GDRV_st_TextContext* GDRV_fn_pstCreateTextContext(u8 ucEscape, f32 fScale, u32 ulFontKey)
{
    auto* pst = static_cast<GDRV_st_TextContext*>(ENG_fn_pAlignedAlloc16(sizeof(GDRV_st_TextContext)));
    if (!pst)
        return nullptr;
    std::memset(static_cast<void*>(pst), 0, sizeof *pst);
    pst->m_ucEscape = ucEscape;
    pst->m_lAdvanceMode = 1;
    pst->m_fScale = fScale;
    pst->m_pstSlots = GDRV_fn_pstGetFontSlots();
    GDRV_fn_vSetCurrentFont(pst, ulFontKey);
    GDRV_g_pstTextContext = pst;
    return pst;
}

void GDRV_fn_vFreeTextContext(GDRV_st_TextContext* pstContext)
{
    if (!pstContext)
        return;
    GDRV_fn_vSetCurrentFont(pstContext, 0xFFFFFFFFu);
    GDRV_fn_vReleaseGlyphCache(pstContext);
    if (GDRV_g_pstTextContext == pstContext)
        GDRV_g_pstTextContext = nullptr;
    ENG_fn_vAlignedFree16(pstContext);
}
