#pragma once
// The shader cache as its callers meet it: every generated shader is asked
// for with a 24-byte key; the cache compiles only what it does not hold,
// lets keys whose bytecode is identical share one entry and one device
// shader, and makes the device shaders of graph shaders per world group.
#include "platform/d3dx9/d3dx9.h"
#include "trov/core/trov_types.h"

class GDRV_cl_Driver;
class SHC_cl_ShaderCache;
struct GDRV_st_Shader;

// ---- keys ----

// Six 32-bit words compared whole. Bytes are numbered as in the cache files
// (little-endian words): byte 21 the world group, 22 the category, 23 the
// kind. A key whose bytes 22 and 23 are both 0 marks an empty slot and is
// never stored.
struct SHC_st_CacheKey {
    u32 m_aulWords[6];
};

constexpr u32 SHC_C_ulKeyBytes = 24;
constexpr u32 SHC_C_ulKeyByteWorldGroup = 21;
constexpr u32 SHC_C_ulKeyByteCategory = 22;
constexpr u32 SHC_C_ulKeyByteKind = 23;
// Text form: 48 lower-case hexadecimal digits.
constexpr u32 SHC_C_ulKeyTextLength = 48;

// Categories (byte 22): who asked for the shader.
constexpr u8 SHC_C_ucCategoryGraph = 1;          // shader-graph shaders, byte 21 the world group
constexpr u8 SHC_C_ucCategoryGraphFallback = 2;  // graph fallback and error shaders, never written to files
constexpr u8 SHC_C_ucCategoryPostProcess = 3;
constexpr u8 SHC_C_ucCategoryParticles = 4;
constexpr u8 SHC_C_ucCategorySimple = 5;    // 16-bit table index at byte 12, all else 0
constexpr u8 SHC_C_ucCategoryStandard = 6;  // word 0 is 0, words 1-4 the standard key, bytes 20-21 0
constexpr u8 SHC_C_ucCategoryDecals = 7;    // the impact decals' built-in shaders, word 0 the variant

// Kinds (byte 23).
constexpr u8 SHC_C_ucKindVertex = 1;
constexpr u8 SHC_C_ucKindPixel = 2;

inline u8 SHC_fn_ucGetKeyByte(const SHC_st_CacheKey* pstKey, u32 ulByte)
{
    return static_cast<u8>(pstKey->m_aulWords[ulByte / 4] >> (8 * (ulByte % 4)));
}

inline void SHC_fn_vSetKeyByte(SHC_st_CacheKey* pstKey, u32 ulByte, u8 ucValue)
{
    u32& ulWord = pstKey->m_aulWords[ulByte / 4];
    const u32 ulShift = 8 * (ulByte % 4);
    ulWord = (ulWord & ~(0xFFu << ulShift)) | (u32(ucValue) << ulShift);
}

// The 16-bit value at an even byte offset.
inline u16 SHC_fn_uwGetKeyHalf(const SHC_st_CacheKey* pstKey, u32 ulByte)
{
    return static_cast<u16>(SHC_fn_ucGetKeyByte(pstKey, ulByte) | (SHC_fn_ucGetKeyByte(pstKey, ulByte + 1) << 8));
}

inline void SHC_fn_vSetKeyHalf(SHC_st_CacheKey* pstKey, u32 ulByte, u16 uwValue)
{
    SHC_fn_vSetKeyByte(pstKey, ulByte, static_cast<u8>(uwValue));
    SHC_fn_vSetKeyByte(pstKey, ulByte + 1, static_cast<u8>(uwValue >> 8));
}

bool SHC_fn_bKeysEqual(const SHC_st_CacheKey* pstA, const SHC_st_CacheKey* pstB);
bool SHC_fn_bKeysDiffer(const SHC_st_CacheKey* pstA, const SHC_st_CacheKey* pstB);
// Whether a key may be stored (bytes 22 and 23 not both 0).
bool SHC_fn_bKeyIsStorable(const SHC_st_CacheKey* pstKey);

// Writes the 48 digits and a terminating NUL (CR LF before the NUL when
// asked): a buffer of at least 51 characters.
void SHC_fn_vFormatKeyText(const SHC_st_CacheKey* pstKey, char* szBuffer, bool bNewline);
// Reads 48 hexadecimal digits; text that is not 48 hexadecimal digits gives
// the all-zero key, which is never stored.
void SHC_fn_vParseKeyText(const char* szText, SHC_st_CacheKey* pstKey);

// ---- entries ----

// States of an entry.
constexpr u8 SHC_C_ucStateNew = 0;
constexpr u8 SHC_C_ucStateCompiled = 2;
constexpr u8 SHC_C_ucStateStored = 3;  // device shader made, or nothing to make
constexpr u8 SHC_C_ucStateFailed = 4;  // compilation failed
constexpr u8 SHC_C_ucStateHeld = 5;    // bytecode held without device shader

// A shader request, which is also the cache's entry once stored. The source
// fields point into the caller's storage and are cleared when the request
// returns. The count is one per cache slot naming the entry plus one per
// caller that keeps it.
struct alignas(16) SHC_st_ShaderEntry {
    SHC_st_CacheKey m_stKey;
    u8* m_pucBytecode;  // own copy, 16-byte aligned
    u32 m_ulBytecodeSize;
    u32 m_ulCrc;
    const char* m_szSourceFile;
    const char* m_szSourceText;
    void* m_pSpare;
    const char* m_szEntryPoint;
    u32 m_ulProfile;  // index into the driver's profile table
    const D3DXMACRO* m_pstDefines;  // ends with a null pair
    u8 m_ucSpare;
    u16 m_uwSpare;
    GDRV_st_Shader* m_pstShader;  // holds one reference
    u8 m_ucState;
    u32 m_ulMicrocodePosition;
    u16 m_uwRefCount;
};

// A zeroed request with count 0; null when memory is out.
SHC_st_ShaderEntry* SHC_fn_pstAllocShaderRequest();
// Asks the cache for the request's key. On return *ppstEntry names the entry
// that now holds the key (the request itself, or a cached entry when the
// request was merged, shared or freed); its m_pstShader is the result (null
// on failure). True when a compile was tried. The caller keeps the entry only
// while it holds a reference (raise m_uwRefCount, then
// SHC_fn_vReleaseShaderRequest); an entry with count 0 is in no slot and is
// the caller's to release. Callers that keep the shader object add their
// own reference to it. Without a cache the request is compiled and made a
// device shader on its own.
bool SHC_fn_bRequestShader(SHC_st_ShaderEntry** ppstEntry, bool bForce);
// The shader of a key whose source is the text: from the cache when it holds
// the key, else compiled with the entry point and the driver's profile and
// cached. The shader object with one more reference (the caller's); null
// when it does not compile.
GDRV_st_Shader* SHC_fn_pstRequestTextShader(const SHC_st_CacheKey* pstKey, const char* szText, const char* szEntry,
                                            u32 ulProfile);
// The shader of a key (six words; byte 22 category, byte 23 kind 1 vertex or
// 2 pixel) whose source is a built-in or HLSL-folder file, compiled with the
// entry point, profile and defines when the cache does not hold it. The
// shader object with one more reference (the caller's); null when it does
// not compile.
GDRV_st_Shader* SHC_fn_pstRequestSourceShader(const u32 aulKey[6], const char* szFile, const char* szEntry,
                                              u32 ulProfile, const D3DXMACRO* pstDefines);
// One reference fewer (none taken from a count of 0); at zero the entry is
// freed.
void SHC_fn_vReleaseShaderRequest(SHC_st_ShaderEntry* pstEntry);
// One more holder of an entry; false when its count is full, the holder then
// going without it.
bool SHC_fn_bHoldShaderRequest(SHC_st_ShaderEntry* pstEntry);
// Releases the device shader, frees the bytecode and zeroes the record but
// its count.
void SHC_fn_vFreeShaderRequest(SHC_st_ShaderEntry* pstEntry);

// The entry the cache holds under a key; null when none (or no cache).
const SHC_st_ShaderEntry* SHC_fn_pstFindEntry(const SHC_st_CacheKey* pstKey);
// A count that moves whenever what a key finds may have changed (a slot
// filled, emptied or moved, an entry or its device shader released or made,
// another cache made active): a caller that remembers a lookup keeps it
// only while the count stays.
u32 SHC_fn_ulCacheChanges();

// ---- the single cache ----

// The cache made by SHC_fn_pstCreateCache; null before and after.
SHC_cl_ShaderCache* SHC_fn_poGetCache();
// The current world group (-1 none).
s32 SHC_fn_lGetCurrentGroup();
// Keys whose bytecode the cache read from the preloaded shader-cache set
// when it opened (0 without cache).
u32 SHC_fn_ulPreloadedKeyCount();

// The four fallback shaders the cache holds from open to close; compiled
// from inline text when not yet present.
void SHC_fn_vCompileFallbackShaders();
void SHC_fn_vReleaseFallbackShaders();
