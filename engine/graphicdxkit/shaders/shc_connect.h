#pragma once
// The shader cache, shaders and materials connect themselves to the device
// layer below them: the shaders of its presents, the render materials its
// geometry, meshes, fonts and movie streams hold, and the engine options
// they apply.

// Fills the tables the library serves; run once before the engine starts.
void SHC_fn_vConnect();
