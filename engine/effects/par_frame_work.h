#pragma once
// Particle effects' per-frame work (frame task Special FX).

void PAR_fn_vSpecialFXFrame();
