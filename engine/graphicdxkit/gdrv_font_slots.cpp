#include "engine/graphicdxkit/gdrv_font_slots.h"

namespace {
GDRV_st_FontSlots s_stFontSlots{0xFFFFFFFFu, {}, {}, {}};
}

GDRV_st_FontSlots* GDRV_fn_pstGetFontSlots()
{
    return &s_stFontSlots;
}
