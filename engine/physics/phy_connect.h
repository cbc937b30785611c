#pragma once
// The physics and navigation module connects itself to the modules below
// it: collision's cooked meshes and cloth records, the world's physics and
// navigation calls, the AI conditions on bodies, contacts, triggers and
// navigation events, the game-object loader's dynamics and navigation
// blocks, and the world's re-initialisation of navigation shapes; and
// registers its resource type at its place in the engine's start-up.

// Fills the tables the module serves; run once before the engine starts.
void PHY_fn_vConnect();

// The load callback of navigation shapes (type 23609). The start-up calls it
// at its place: the order of registration numbers the key types.
void NAV_fn_vRegisterShapeType();
