#pragma once
// The scene renderer connects itself to the modules below it: the world's
// view, camera and occlusion calls and its re-initialisation steps, the
// device layer's presents, the plants' view and clock, the frame report the
// AI conditions read, and the engine options it applies.

// Fills the tables the renderer serves; run once before the engine starts.
void REN_fn_vConnect();
