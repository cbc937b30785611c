#pragma once
// What scripts were given by address: a texture, a bank group, a material or
// a loaded resource travels to a script as its 4-byte address, and the
// script may keep it past the thing's life. Its owner's registry says
// whether something of the kind lives there, not whether it is the thing the
// script got: once freed, the allocator hands the address to the next thing
// of the same size. So every address a script was given or named while it
// was live is noted here, and when the thing there is freed the note says
// so: from then the address names nothing to scripts, whatever is made
// there later, until the engine itself gives a script the new thing there
// (a memory reset, a code record's references, a function's answer). An
// address no script was given is judged by its owner alone.
//
// One note per address ever named; the allocator hands the same addresses
// out again, so the notes are as many as the addresses such things took at
// once, not as many as were made.
#include "trov/core/trov_types.h"

// The engine hands p to a script: p names what lives there now (an address
// whose thing was freed is judged by its owner again, and noted as named, so
// the new thing's free marks it too).
void AI_fn_vGivenToScripts(const void* p);
// The owner's answer: whether a thing of the kind lives at p (ulKind says
// which kind to an owner of several).
using AI_tdpfnIsLive = bool (*)(const void* p, u32 ulKind);
// Whether a script may name p: never once the thing it was given or named
// there was freed (until p is given again); otherwise the owner's answer,
// noted when true. The owner is asked under the lock the frees' notes take,
// so a free after the answer is noted after it.
bool AI_fn_bScriptNameHolds(const void* p, AI_tdpfnIsLive pfnIsLive, u32 ulKind = 0);
// Told by an owner when the thing at p is freed (before its memory goes).
void AI_fn_vScriptNamedThingFreed(const void* p);
// Whether p was named to scripts and the thing there has been freed since.
bool AI_fn_bScriptNameIsStale(const void* p);
