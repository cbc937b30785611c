#include "engine/graphicdxkit/gdrv_font_slots.h"

namespace {
constexpr GDRV_st_FontPair kEmpty{0xFFFFFFFFu, 0xFFFFFFFFu};
// Empty until a world's after-load initialisation writes its fonts.
GDRV_st_FontSlots s_stFontSlots{0xFFFFFFFFu, {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty}, kEmpty, kEmpty};
}

GDRV_st_FontSlots* GDRV_fn_pstGetFontSlots()
{
    return &s_stFontSlots;
}
