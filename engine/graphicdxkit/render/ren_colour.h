#pragma once
// Conversions between float colours and byte colours, called per trail
// segment and per colour query: no branch on the values, no call.
#include "trov/core/trov_types.h"

// Four components in byte units to four bytes in the same order: each rounded
// to the nearest integer (ties to even, the default rounding mode) and
// clamped to 0..255. Values far outside the range (and NaN, which gives 0)
// are clamped before the integer conversion, so they saturate too.
void REN_fn_vPackColorBytes(f32 fC0, f32 fC1, f32 fC2, f32 fC3, u8* pucOut);
// Four bytes to four floats of the same values (0 to 255, no scaling).
void REN_fn_vUnpackColorBytes(const u8* pucBytes, f32* pfOut);
// Colour ulIndex of an array of (r, g, b, a) in 0..1 to its A8R8G8B8 word,
// each component x 255 rounded to the nearest (ties to even). Components
// outside 0..1 are clamped to it (NaN gives 0).
u32 REN_fn_ulPackColorArgb(u32 ulIndex, const f32 (*pafColours)[4]);
// The same sums one component at a time: the forms used where SSE2 is
// missing, and the reference the four-wide forms are checked against.
void REN_fn_vPackColorBytesScalar(f32 fC0, f32 fC1, f32 fC2, f32 fC3, u8* pucOut);
void REN_fn_vUnpackColorBytesScalar(const u8* pucBytes, f32* pfOut);
u32 REN_fn_ulPackColorArgbScalar(u32 ulIndex, const f32 (*pafColours)[4]);

// Packed A8R8G8B8 to (r, g, b, a), each byte / 255.
void REN_fn_vUnpackColor(u32 ulColour, f32* pfOut);
