#pragma once
// The AI core connects itself to the modules below it: the world's object
// queries and life cycle, the game-object loader's AI block and the save
// system's view of the world all reach the AI core through the tables this
// fills.

// Fills the tables the AI core serves; run once before the engine starts.
void AI_fn_vConnect();
