#pragma once
// The scene renderer's frame work.

struct WOR_st_World;

// Frame task Draw's work: the frame's display commands, ending with the present.
void REN_fn_vDrawTask(WOR_st_World* pWorld);
// First step of Dust FX: the queued geometry-effect requests.
void REN_fn_vProcessEffectRequests();
