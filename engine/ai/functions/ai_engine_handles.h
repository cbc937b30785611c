#pragma once
// Engine objects a script hands in by handle and a function keeps past the
// call (a slot, a queue, a device's effect): the handle is a plain number or
// pointer the frame cannot tell from any other, so before anything keeps it
// the function asks the object's own registry whether it is a live object of
// its kind. What is kept then holds a reference its owner's release
// respects. A handle that names none makes no call and is logged once per id.
#include "engine/ai/ai_resources.h"
#include "engine/ai/ai_script_names.h"
#include "trov/core/trov_types.h"

struct MAT_st_Material;
struct TEX_st_Texture;

// Each owner tells the scripts' notes (ai_script_names.h) of what it frees
// from the first check or hand-out on (the game starts it with the engine
// functions); every check below makes sure of it, and so does every hand-out
// through AI_fn_vGiveToScripts: a thing given before its owner told its free
// would leave no note.
void AI_fn_vListenForFreedScriptNames();
// The engine hands p, a thing of one of ucKinds (AI_C_ucGiven*), to a
// script: listening first, then given (ai_script_names.h).
void AI_fn_vGiveToScripts(const void* p, u8 ucKinds);
// The owner's answer about a handle a script names, refused once the thing
// the script named there was freed.
bool AI_fn_bScriptNamesLive(const void* p, AI_tdpfnIsLive pfnIsLive, u32 ulKind = 0);

// The handle when the loader records it as a loaded object of the type (a
// mix preset, a shared animated value: objects only the loader makes), else
// null. Null itself names nothing and is not logged.
void* AI_fn_pLiveResource(u16 uwId, const void* pHandle, LOA_TypeId uwType);
// The handle when it is a material made and not yet freed, else null.
MAT_st_Material* AI_fn_pstLiveMaterial(u16 uwId, const void* pHandle);
// The handle when it is a texture made and not yet freed, else null.
TEX_st_Texture* AI_fn_pstLiveTexture(u16 uwId, const void* pHandle);

// The references scripts themselves hold, per material: a script gets one
// where an id hands it a material of its own (a clone, a material made for
// it), and may drop only those. The references a keeper took (a list, a
// stream, a slot) stay the keeper's however often a script asks.
void AI_fn_vScriptTookMaterial(const MAT_st_Material* pstMaterial);
// One script reference of the material dropped: true, and the material
// released, while scripts hold one; false, nothing released, otherwise.
bool AI_fn_bScriptDropMaterial(u16 uwId, MAT_st_Material* pstMaterial);
// How many references scripts hold of the material.
u32 AI_fn_ulScriptMaterialReferences(const MAT_st_Material* pstMaterial);
