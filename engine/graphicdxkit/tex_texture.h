#pragma once
// Textures: the reference-counted texture object around a Direct3D texture,
// the engine's texture format codes, texture creation with its fall-backs and
// the halving switch, the texture resource reader (types 20705 and 3718) with
// its optionally zlib-compressed level data, images read from TGA files or
// converted from TGA bytes in memory, and the release rule.
#include "engine/foundation/loa_load_buffer.h"
#include "platform/d3d9/d3d9.h"
#include "trov/core/trov_types.h"

struct GDRV_st_Surface;

// 16-byte aligned.
struct TEX_st_Texture {
    u16 m_uwRefCount;
    u8 m_ucFlags;          // TEX_C_ucFlag...; texture resources store this byte in their header
    u8 m_ucCreationFlags;  // TEX_C_ucCreate...
    IDirect3DBaseTexture9* m_pTexture;  // 2D or cube; null when creation failed
    u32 m_ulMemorySize;    // bytes of all levels (times 6 for a cube)
    u16 m_uwWidth;
    u16 m_uwHeight;
    u8 m_ucDataFlags;      // TEX_C_ucData...
    u8 m_ucLevelCount;  // kept from the device; no step reads it
    u8 m_ucFormat;  // engine format code of level 0
    u8 m_ucPad;
    u16 m_uwFlags2;  // 0x400 cube texture
};

// Flags byte.
constexpr u8 TEX_C_ucFlagLockFailed = 0x1;  // a cube face could not be locked
constexpr u8 TEX_C_ucFlagNotRegistered = 0x2;
constexpr u8 TEX_C_ucFlagTargetData = 0x4;
constexpr u8 TEX_C_ucFlagRenderTarget = 0x10;
constexpr u8 TEX_C_ucFlagWorldTarget = 0x20;
constexpr u8 TEX_C_ucFlagReducedCopy = 0x80;
// Creation flags.
constexpr u8 TEX_C_ucCreateDynamic = 0x1;
constexpr u8 TEX_C_ucCreateRenderTarget = 0x2;
constexpr u8 TEX_C_ucCreateAutoMipmaps = 0x4;
constexpr u8 TEX_C_ucCreateDepthStencil = 0x8;
// Data flags.
constexpr u8 TEX_C_ucDataNonPow2 = 0x1;
constexpr u8 TEX_C_ucDataTopSkipped = 0x2;
constexpr u8 TEX_C_ucDataCompressed = 0x4;
// Flags 2.
constexpr u16 TEX_C_uwFlags2Cube = 0x400;

// Resource types of stored textures (2-D and cube), which share one reader.
constexpr u16 TEX_C_uwTypeTexture = 20705;
constexpr u16 TEX_C_uwTypeCubeTexture = 3718;

// Resource flags of a texture resource.
constexpr u32 TEX_C_ulResourceZlib = 0x1;
constexpr u32 TEX_C_ulResourceVersioned = 0x4;
// The newest version of the texture resource the reader knows.
constexpr u16 TEX_C_uwNewestResourceVersion = 2;

// Engine format codes (TEX_eFormat) this layer names.
constexpr u8 TEX_C_ucFormatR8G8B8 = 1;
constexpr u8 TEX_C_ucFormatR5G6B5 = 2;
constexpr u8 TEX_C_ucFormatX8R8G8B8 = 4;
constexpr u8 TEX_C_ucFormatA8R8G8B8 = 5;
constexpr u8 TEX_C_ucFormatDXT1 = 8;
constexpr u8 TEX_C_ucFormatDXT5 = 12;
constexpr u8 TEX_C_ucFormatA8 = 13;
constexpr u8 TEX_C_ucFormatL8 = 14;
constexpr u8 TEX_C_ucFormatA16B16G16R16F = 31;
constexpr u8 TEX_C_ucFormatA16B16G16R16 = 32;
constexpr u8 TEX_C_ucFormatNoDevice8 = 38;
constexpr u8 TEX_C_ucFormatNoDevice4 = 39;

// Format code <-> Direct3D format (unknown: D3DFMT_UNKNOWN and 0), and the
// bits per pixel of a code's stored rows.
D3DFORMAT TEX_fn_eFormatToD3D(u8 ucFormat);
u8 TEX_fn_ucFormatFromD3D(D3DFORMAT eFormat);
u32 TEX_fn_ulFormatBits(u8 ucFormat);
bool TEX_fn_bIsDxtFormat(u8 ucFormat);
// floor(log2(max(width, height))) + 1, two fewer for DXT1..DXT5 (at least 1).
u8 TEX_fn_ucMipLevelsFor(u32 ulWidth, u32 ulHeight, u8 ucFormat);

// Fill a texture object: creates its Direct3D texture (a format code of 0
// only clears the object). With the halving switch on and more than one
// level, half the size and one level less are created (data flag 0x2).
void TEX_fn_vCreateTexture(u8 ucFormat, TEX_st_Texture* pstTexture, u32 ulWidth, u32 ulHeight, u32 ulLevels,
                           u8 ucCreationFlags);
void TEX_fn_vCreateCubeTexture(u8 ucFormat, TEX_st_Texture* pstTexture, u32 ulEdge, u32 ulLevels,
                               u8 ucCreationFlags);
// A new zeroed texture object; null when memory is out.
TEX_st_Texture* TEX_fn_pstCreateEmptyTexture();
// A new texture object with a one-level texture; null when memory is out.
TEX_st_Texture* TEX_fn_pstCreateFilledTexture(u32 ulWidth, u32 ulHeight, u8 ucFormat, u8 ucCreationFlags);

// Fill the levels from stored level data of ulAvailable bytes (the layout of
// the texture resource, zlib-compressed when data flag 0x4 is set). 1 when
// the data was taken (or the object has no texture to fill), 0 when the data
// is short, damaged or claims fewer bytes than the levels need: nothing is
// read beyond ulAvailable. *pulConsumed (when given) gets the bytes used.
s32 TEX_fn_lUploadTextureData(TEX_st_Texture* pstTexture, const u8* pData, u8 ucStoredFormat, u32 ulAvailable,
                              u32* pulConsumed = nullptr);
s32 TEX_fn_lUploadCubeTextureData(TEX_st_Texture* pstTexture, const u8* pData, u8 ucStoredFormat, u32 ulAvailable,
                                  u32* pulConsumed = nullptr);

// Reads a texture resource (header and data) from the main load buffer at its
// cursor, using the bytes left in the buffer, for the entry of that key-table
// index; the new texture has no reference yet. Null when none can be read
// (*pszWhy then says why).
TEX_st_Texture* TEX_fn_pstReadTexture(s32 lIndex, const char** pszWhy = nullptr);

// Reads a texture resource at the buffer's cursor (cube when bCube) and moves
// the cursor past what it used; null for a damaged resource (short header or
// data, a size or level count of 0, a version newer than 2, a format code
// without a device format); *pszWhy then says why. Reference count 0.
TEX_st_Texture* TEX_fn_pstReadTextureFrom(LOA_st_LoadBuffer* pBuffer, bool bCube, const char** pszWhy = nullptr);

// ---- levels, surfaces and copies ----
// Level 0 of a 2D texture wrapped in a new surface object (one reference);
// false, and no surface, when the object has no 2D texture with levels.
bool TEX_fn_bGetTopSurface(TEX_st_Texture* pstTexture, GDRV_st_Surface** ppstSurface);
// Rebuilds each level i of a 2D texture from level i - 1 with the box
// filter; false when a level is missing or cannot be filled (the levels
// before it are rebuilt).
bool TEX_fn_bRegenerateMipLevels(TEX_st_Texture* pstTexture);
// A new texture of half the width and height and one level less (at least
// one), its levels copied from levels 1 onward of the source with the point
// filter (a one-level source is scaled down from level 0); flags 0x86,
// reference count 0, made with the halving switch off. Null for cube
// textures, for an object without a texture and when a copy fails.
TEX_st_Texture* TEX_fn_pstCreateReducedCopy(const TEX_st_Texture* pstTexture);

// ---- cube faces ----
// The engine's faces are Z-up: 0 +X, 1 -X, 2 +Z, 3 -Z, 4 +Y, 5 -Y. The
// Direct3D face of an engine face; -1 for a number outside 0..5.
s32 TEX_fn_lCubeFace(u32 ulFace);
// Locks one level of an engine face of a cube texture (whole face, flags 0);
// on failure flag 0x1 of the object's flags byte is set and false returned.
// The caller unlocks the Direct3D face TEX_fn_lCubeFace gives.
bool TEX_fn_bLockCubeFace(u32 ulLevel, TEX_st_Texture* pstTexture, void** ppBits, s32* plPitch, u32 ulFace);
// One level of an engine face wrapped in a new surface object (one
// reference); null when the object has no cube texture with that face and level.
GDRV_st_Surface* TEX_fn_bGetCubeFaceSurface(TEX_st_Texture* pstTexture, u32 ulFace, u32 ulLevel);
// Width of one level of an engine face; 0 when there is no such level.
u16 TEX_fn_uwCubeFaceWidth(const TEX_st_Texture* pstTexture, u32 ulFace, u32 ulLevel);

// A count of 0 means no holder at every door: a texture just made or read
// has none, its first holder makes the count 1, and a maker that keeps what
// it made counts itself. The release: one reference fewer, and with the last
// one (or none) the object leaves the loader's table (unless flag 0x2), its
// texture is untracked and released and the object freed; a render target's
// texture (flag 0x10) is counted the same way, the pool or renderer that made
// it being one of its holders, and frees the whole render target with its
// last holder (TEX_fn_vFreeRenderTarget).
// One reference more, under the count's lock, for a holder that can be
// refused: false, nothing taken, when the count is full (it never wraps to a
// count the next release would free under its holders); a refused holder
// holds nothing and lets go of nothing. The loader's holders of textures and
// cube textures come through here (its per-type hook).
bool TEX_fn_bAddTextureReference(const void* pTexture);
void TEX_fn_vReleaseTexture(TEX_st_Texture* pstTexture);
// A reference for a holder of a handle from outside, taken only when the
// texture is live, in one step with that check (a release on another task
// cannot free it in between).
bool TEX_fn_bHoldIfLive(const void* pTexture);
// Whether the address is a texture made (TEX_fn_pstCreateEmptyTexture) and not
// yet freed; it reads nothing there. A render target's own texture is the
// pool's and is not one of them.
bool TEX_fn_bIsLiveTexture(const void* pTexture);
// Called with every texture freed, once it has left the list of live ones and
// before its memory goes: a table that names textures by address marks it
// there, or a later texture made at the same address answers for it. One
// listener; null removes it.
void TEX_fn_vSetFreeListener(void (*pfnFreed)(const void* pTexture));
// The same as TEX_fn_bAddTextureReference, for a holder that keeps the
// texture past its caller's hold.
bool TEX_fn_bHoldTexture(TEX_st_Texture* pstTexture);
// How many holders the texture has, read under the count's lock (0 for null).
u16 TEX_fn_uwTextureHolders(const TEX_st_Texture* pstTexture);
// Sets bits of the flags byte.
void TEX_fn_vSetTextureFlags(TEX_st_Texture* pstTexture, u32 ulFlags);

// ---- images ----
struct TEX_st_Image {
    u16 m_uwHeight;
    u16 m_uwWidth;
    u8 m_ucBytesPerPixel;
    u8 m_ucFormat;
    u8* m_pPixels;  // rows top-down, 16-byte aligned block owned by the image
    u32 m_ulLength;
};

// A new empty image (free it with TEX_fn_vFreeImage); null when memory is out.
TEX_st_Image* TEX_fn_pstCreateImage();
// Frees the pixels and the image.
void TEX_fn_vFreeImage(TEX_st_Image* pstImage);
// Reads an uncompressed true-colour TGA file (24 or 32 bits) into the image,
// rows top-down: an origin of (0, 0) marks rows stored bottom-up, a y-origin
// of the width minus one rows stored top-down. Anything else (a missing file,
// a short file, colour maps, run-length data, other depths, other origins)
// leaves the image untouched: null; the image on success.
TEX_st_Image* TEX_fn_pstReadTgaFile(const char* szPath, TEX_st_Image* pstImage);
// The same from TGA bytes in memory.
bool TEX_fn_bReadTgaBytes(TEX_st_Image* pstImage, const u8* pTga, u32 ulSize);
// Converts a TGA held in memory (ulSize bytes) into a 32-bit image (B, G, R,
// A, format 4 or 5 by the alpha bits): uncompressed true-colour of 24 or 32
// bits and grey of 8, 24 or 32 bits, rows flipped unless the y-origin is
// not 0; any other kind fills the image with magenta. A TGA shorter than its header and pixels leaves the image untouched.
void TEX_fn_vConvertTgaImage(TEX_st_Image* pstImage, const u8* pTga, u32 ulSize);
// Gives the texture a one-level texture of the image's format and size and
// copies the rows in (nothing for cube textures).
void TEX_fn_vUploadImage(const TEX_st_Image* pstImage, TEX_st_Texture* pstTexture);
