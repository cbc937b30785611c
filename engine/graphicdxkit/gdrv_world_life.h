#pragma once
// The graphics layer as a world's free meets it: the renderer's shared
// dynamic buffers and the fonts a world's settings hold by key.
#include "trov/core/trov_types.h"

// Releases the renderer's shared dynamic buffers. Not built yet: the
// renderer makes none.
void GDRV_fn_vReleaseSharedBuffers();
// Drops the reference a world holds on the font of a key: the loaded object
// of the key (of its target, for an alias key) loses one count and, at zero,
// is forgotten by the key manager; a font is then freed with its material.
void GDRV_fn_vReleaseFontKey(u32 ulKey);
