#pragma once
// The animation and skeleton module connects itself to the modules below
// it: the world's actor calls, the physics bodies' bone writes, the
// game-object loader's actor block; and registers its resource types at
// their place in the engine's start-up.

// Fills the tables the module serves; run once before the engine starts.
void ANI_fn_vConnect();

// The load callbacks of animations (type 1481) and of animation sets
// (type 23724). The start-up calls each at its place: the order of
// registration numbers the key types.
void ANI_fn_vRegisterAnimationType();
void ANI_fn_vRegisterSetType();
