#pragma once
// The engine's sound binding connects itself to the modules below it: the
// world's sound calls, the game-object loader's sound block, the movie
// volume a movie starts with and the sound engine's way to its archives.

// Fills the tables the sound binding serves; run once before the engine
// starts.
void SND_fn_vConnect();
