#include "engine/graphicdxkit/eng_options.h"

// The defaults of the options table, in option order.
s32 ENG_al_OptionValues[ENG_C_ulOptionCount] = {
    800, 600, 0, 333, 10, 1, 1, 0, 10, 10, 3, 1, 10, 0, 10, 10, 0, 8,
    0,   10,  3, 1,   1,  1, 2, 10, 100, 100, 0, 133, 10, 0, 1, 0, 0, 0,
};

u8 TEX_g_bDegradedTextures = 0;

// Not built yet: the settings the options feed do not exist.
bool ENG_fn_bApplyOption(u32)
{
    return false;
}
