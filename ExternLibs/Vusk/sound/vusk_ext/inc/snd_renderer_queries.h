#pragma once
// The renderer's EAX support, its EAX switch and its capability value, each
// asked under the sound lock.
#include "trov/core/trov_types.h"

// 0 when the tool manager is not initialised or the renderer not started.
u32 SND_fn_bIsEaxSupported();
// The renderer's answer; 0 when the tool manager is not initialised.
u32 SND_fn_bSetEaxEnabled(u32 bOn);
// 1 when the renderer has its DirectSound device (RDSound3D::GetDSObject
// hands the device itself), 0 when there is no renderer.
s32 SND_fn_lGetRendererCaps();
