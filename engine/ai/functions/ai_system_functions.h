#pragma once
// What every engine-function id shares beyond its own work: the stubs that
// stand behind many ids (one function each, whatever the ids they serve),
// and the few system functions that open the library: printing, a
// viewport's pixel height and the low-definition texture switch.
#include "trov/core/trov_types.h"

// ---- shared stubs ----
void AI_fn_vSysNothing();
s32 AI_fn_lSysZero();
bool AI_fn_bSysFalse();
bool AI_fn_bSysTrue();
// Release their string argument (the first, or the second) and do nothing
// else: AI code hands over the string whatever the id does with it.
void AI_fn_vSysReleaseString(const char* szText);
void AI_fn_vSysReleaseSecondString(u32 ulIgnored, const char* szText);
u32 AI_fn_lSysEcho(u32 ulCell);
s32 AI_fn_lSysMinusOne();
// The program's shared empty text, never a pool string.
const char* AI_fn_szSysEmptyString();
// A new temporary pool string holding the empty text; the shared empty text
// (nothing allocated) when the pool is full.
const char* AI_fn_szSysNewEmptyString();
u8 AI_fn_ucSysMaxByte();
u16 AI_fn_lSysZeroShort();
s32 AI_fn_lSysTwo();
f32 AI_fn_fSysZero();

// ---- system ids ----
// Writes the text to the standard output, then "\n" as a second write;
// releases the string.
void AI_fn_vSysPrint(const char* szText);
// Pixel height of viewport n (low 8 bits) of the current world: its base
// height times its relative height, to the nearest integer (ties to even).
// 0 for an index at or above the world's viewport count, an empty entry or
// no current world.
u16 AI_fn_lViewGetViewportPixelHeight(u32 ulViewport);
// The two switches "/LowDefTex" sets at start-up: textures created from now
// on are reduced (true) or not (false).
void AI_fn_vSysSetLowDefTextures(bool bOn);

// ---- fixed answers for services the game does not have ----
// Each pushes its record's cells on the AI value stack and answers the
// record's size in bytes (0, nothing pushed, when the stack is full).
// Id 2709: {0, 0}.
s32 AI_fn_lSysPushEmptyPair();
// Id 2720: five words 0xFFFF; the stored value becomes 0xFFFF too.
s32 AI_fn_lSysPushNoneRecord();
// Ids 2722, 2723: one value kept for AI code (0xFFFF at start).
void AI_fn_vSysSetStoredValue(s32 lValue);
s32 AI_fn_lSysGetStoredValue();
// Id 2725.
s32 AI_fn_lSysSix();
// Id 2735: {0, 0, 1, 0, 1, 0, an empty 16-byte text}.
s32 AI_fn_lSysPushDefaultRecord();
// Id 2742: {int 1, float 0.0, u16 1, byte 0, byte 0}.
s32 AI_fn_lSysPushOneRecord();
