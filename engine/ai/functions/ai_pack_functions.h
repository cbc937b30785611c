#pragma once
// The engine functions through which AI code (a menu for added content)
// lists the extra packs, enables, opens and closes them, reads the values
// and image name of each pack's "sp.txt", builds a material from a pack's
// image and queries the pack's root object. A pack index is the low 8 bits
// of its cell; an index not below the table's count gives the row's failure
// value.
#include "trov/core/trov_types.h"

struct MAT_st_Material;

// Refills the table from the data folder; the count.
u8 AI_fn_ucPackFind();
u8 AI_fn_ucPackGetCount();
bool AI_fn_bPackEnable(u32 ulPack);
// Opens every enabled pack, the main key table read again first.
s32 AI_fn_lPackOpenAll();
// Disables the pack and closes its key manager.
bool AI_fn_bPackClose(u32 ulPack);
s32 AI_fn_lPackGetValue1(u32 ulPack);
s32 AI_fn_lPackGetValue2(u32 ulPack);
// The pack folder followed by the image name, in one buffer of the program
// that the next call overwrites; null for a bad index.
const char* AI_fn_szPackGetImagePath(u32 ulPack);
// The pack's cached material, else one made from the TGA image at the path
// (a one-layer material, blended, the image's texture clamped in its slot)
// and cached in the pack. Null, with nothing made or cached, when the image
// cannot be read.
MAT_st_Material* AI_fn_pPackGetMaterial(u32 ulPack, const char* szTgaPath);
// The root object's queries: operation 2, then operations 3 to 6 and 8 to
// 10 with the value (B to H); 0 for a bad index or a pack without root
// object.
u16 AI_fn_uwPackRootQueryA(u32 ulPack);
s32 AI_fn_lPackRootQueryB(u32 ulPack, s32 lValue);
s32 AI_fn_lPackRootQueryC(u32 ulPack, s32 lValue);
s32 AI_fn_lPackRootQueryD(u32 ulPack, s32 lValue);
s32 AI_fn_lPackRootQueryE(u32 ulPack, s32 lValue);
s32 AI_fn_lPackRootQueryF(u32 ulPack, s32 lValue);
s32 AI_fn_lPackRootQueryG(u32 ulPack, s32 lValue);
s32 AI_fn_lPackRootQueryH(u32 ulPack, s32 lValue);
// Operation 7 with the pack cell as its out word and the value: the word it
// left there (the pack cell itself when it wrote none); -1 for a bad index.
s32 AI_fn_lPackRootQueryPair(u32 ulPack, s32 lValue);
