#pragma once
// The effects (environment, lights, particles) connect themselves to the
// modules below them: the world's effect calls, the renderer's effect pool,
// particle passes and environment and light queries, the animated bones'
// effects, the physics' terrain, the game-object loader's light, dust,
// effect-list and environment blocks, and the engine options they apply.

// Fills the tables the effects serve; run once before the engine starts.
void ENV_fn_vConnect();
