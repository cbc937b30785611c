#pragma once
// The options file "VUSK.INI" in the soft directory and the optional sound
// debug library that it switches on. SND_fn_bGetOptions and
// SND_fn_vSetOptions (snd_upper_half.h) read and write it.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_capabilities.h"
#include "trov/core/trov_types.h"

// Once, after the soft directory is set: builds the options file's path,
// tests the platform (error 4 "Windows needed" when it fails, and goes on),
// and loads soft directory + "\SNDdbgV.DLL" when "Options" /
// "SUPERVISATER_ON_OFF" is "ON" (any case); a failed load reports error 17
// with the path and the sound engine runs without it.
void SND_fn_vReadIniOptions();
// The options file's path ("" before SND_fn_vReadIniOptions).
const char* SND_fn_szGetOptionsPath();
// The debug library's module; null when it is not loaded.
void* SND_fn_vGetHModuleDbg();
// Frees the debug library and unbinds the sound engine's table of its entries
// (every entry its default, bound again by the next options read).
void SND_fn_vFreeDebugLibrary();

// The key's value (or "None") into the buffer, as the file holds it.
bool SND_fn_bReadOptionsFile(const char* szSection, const char* szKey, char* szBuffer, u32 ulSize);
