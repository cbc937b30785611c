#pragma once
// The shader cache and the start-up shaders as the application shell meets
// them. Not built yet: there is no shader compiler or cache.
#include "trov/core/trov_types.h"

// The renderer switch that material layer set-up reads (off).
extern u8 MAT_bLayerSwitch;

void SHC_fn_vCompileStartupShaders();
void SHC_fn_vReleaseStartupShaders();
// Creates up to ulCount pending shaders of a world group from a cache slot;
// the next slot, or -1 when the walk ends.
s32 SHC_fn_lCreatePendingShaders(u32 ulStartSlot, u8 ucWorldGroup, u32 ulCount);
// Makes a world group the shader cache's current group.
void SHC_fn_vSetCurrentGroup(u8 ucWorldGroup);
