#pragma once
// The 36 engine options and the texture halving switch. Not built yet: the
// values hold the options' defaults (no registry is read) and applying an
// option reaches no setting.
#include "trov/core/trov_types.h"

constexpr u32 ENG_C_ulOptionCount = 36;
enum ENG_eOption : u32 {
    ENG_eOption_ScreenResolutionWidth = 0,
    ENG_eOption_ScreenResolutionHeight = 1,
    ENG_eOption_DegradedTextures = 16,
};

extern s32 ENG_al_OptionValues[ENG_C_ulOptionCount];
// The texture halving switch (degraded textures).
extern u8 TEX_g_bDegradedTextures;

// Applies one option's value to the setting that reads it; false when the
// option was not applied.
bool ENG_fn_bApplyOption(u32 ulOption);
