#pragma once
// Inside the D3DX stand-in: what its parts share. Not for engine code.
#include "platform/d3dx9/d3dx9.h"

#include <string>
#include <string_view>

namespace D3DX9 {

// A new buffer holding a copy of the bytes (zeroed when pData is null), or
// null when there is no memory.
ID3DXBuffer* NewBuffer(const void* pData, DWORD ulSize);

// The text with the rewrites of d3dx9_rewrite.cpp applied.
std::string RewriteForGlslang(std::string_view sText);

// The assembly program as HLSL with entry "main" and its profile; false with
// the error lines when it is outside the subset (d3dx9_assemble.cpp).
bool TranslateAssembly(std::string_view sText, std::string* psHlsl, std::string* psProfile, std::string* psErrors);

}  // namespace D3DX9

namespace D3DX9 {

// ---- half floats (d3dx9_math.cpp) ----
u16 FloatToHalf(float f);
float HalfToFloat(u16 uw);

// ---- pixels (d3dx9_pixels.cpp) ----
// A pixel on its way between two formats: red, green, blue, alpha. Unsigned
// channels are 0 to 1, signed ones -1 to 1.
struct Colour {
    float r, g, b, a;
};

enum class FormatClass : u8 {
    None,      // the loader does not convert it
    Unsigned,  // colour, luminance, alpha, floating point, DXT1 to DXT5
    Signed,    // bump-map formats with signed channels
};
FormatClass ClassOf(D3DFORMAT eFormat);

// One pixel of an uncompressed format the loader converts.
Colour DecodePixel(D3DFORMAT eFormat, const u8* pucPixel);
void EncodePixel(D3DFORMAT eFormat, const Colour& st, u8* pucPixel);

// One 4 x 4 block of DXT1 to DXT5 (8 bytes for DXT1, 16 for the others),
// pixels row by row. The encoder fits only the pixels whose bit is set in
// ulUsed (bit y * 4 + x): those outside the surface at its right and bottom
// edges are not.
void DecodeBlock(D3DFORMAT eFormat, const u8* pucBlock, Colour astPixels[16]);
void EncodeBlock(D3DFORMAT eFormat, const Colour astPixels[16], u32 ulUsed, u8* pucBlock);

}  // namespace D3DX9
