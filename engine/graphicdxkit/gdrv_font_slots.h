#pragma once
// The text renderer's font slots, written from a world's settings.
#include "trov/core/trov_types.h"

// A slot: the key text asks for, and the font key it gives (-1 none).
struct GDRV_st_FontPair {
    u32 m_ulValue;
    u32 m_ulKey;
};

struct GDRV_st_FontSlots {
    u32 m_ulFontKey;
    GDRV_st_FontPair m_astStyles[6];
    GDRV_st_FontPair m_stSeventh;
    GDRV_st_FontPair m_stEighth;
};

// The text renderer's record: the text context's slots (gdrv_font.h).
GDRV_st_FontSlots* GDRV_fn_pstGetFontSlots();
