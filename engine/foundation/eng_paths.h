#pragma once
// Where the game lives: the module folder and the folders derived from it,
// and thin file helpers. The language id and localized texts, which callers
// of start-up meet beside the folders, are in eng_language.h.
#include "engine/foundation/eng_language.h"
#include "trov/core/trov_types.h"

constexpr u32 ENG_C_ulMaxPath = 260;

// Drive and folder of the executable with a trailing separator, into a buffer
// of ENG_C_ulMaxPath characters; empty when the module path is empty or does
// not fit 260 characters.
void ENG_fn_vGetModuleFolder(char* szPath);
// Fills the module-folder buffer with the executable's folder (no trailing
// separator) and returns it; empty when the path does not fit 260 characters.
const char* ENG_fn_szGetModuleFolderNoSlash();
// The module-folder buffer (filled when empty) and a separator.
void ENG_fn_vGetDataFolder(char* szPath);
// Appends "Sound_Bin_PC" and a separator to the path.
void ENG_fn_vGetSoundFolder(char* szPath);
// Whether a path exists.
bool ENG_fn_bFileExists(const char* szPath);
