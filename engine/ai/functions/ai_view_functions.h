#pragma once
// The view-settings engine functions of the AI engine-function library that
// register a view-settings record as an override of the active viewport and
// blend it in. Both act on the blender of the current world's active viewport
// and do nothing without one.
#include "trov/core/trov_types.h"

struct REN_st_ViewSettings;

// Id 2066: registers the record (one more reference, a private working copy)
// and answers its key's low word; -1 for a null record or without an active
// viewport.
s32 AI_fn_lViewRegisterSettings(REN_st_ViewSettings* pstSettings);
// Id 2067: for a registered key, an active override with a new working copy
// of the entry's source, and a blend over fTime seconds of every group the
// entry's working record defines. An unknown key changes nothing.
void AI_fn_vViewActivateSettings(s32 lKey, f32 fTime);

// Id 2056: the post-processing colour overlay: the colour (its alpha byte
// 0xFF when opaque, else 0), both phases whole, phase rates 1 / time (times
// at least 0.0001 s).
void AI_fn_vViewStartColourFade(s32 lColour, u8 bOpaque, f32 fTime1, f32 fTime2);
// Id 2057: shortens the overlay's phases, the second first: a phase whose
// remaining fraction is above the time ends at once for a time of 0, else
// runs on at 1 / time.
void AI_fn_vViewShortenColourFade(f32 fTime1, f32 fTime2);
