#pragma once
// The world connects itself to the layers below it and to the tables it
// holds for its own calls that tests replace: the plants' material
// parameters, and the bendable-vegetation option.

// Fills the tables the world serves; run once before the engine starts.
void WOR_fn_vConnect();
