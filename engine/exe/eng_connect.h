#pragma once
// The shell connects what it serves itself to the modules below it: the
// per-world reset of every module in the engine's order, and the graphics
// report of a world made current by a switch.

// Fills the shell's entries; run once before the engine starts, after the
// libraries have connected themselves.
void ENG_fn_vConnect();
