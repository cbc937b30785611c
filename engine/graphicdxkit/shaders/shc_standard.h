#pragma once
// Standard shaders: the 16-byte key of a material drawn without a
// shader-graph material, its normalisation under the light budgets, the
// #define lists it gives over the built-in HLSL library, and the two tables
// (vertex, pixel) that map keys to shader objects so that the shader cache
// is asked once per key. Also the built-in sets: the simple shaders, the
// start-up pair, the four fallbacks and the precompiled tables (type 1233).
#include "platform/d3dx9/d3dx9.h"
#include "trov/core/trov_types.h"

struct GDRV_st_Shader;
class LOA_st_LoadBuffer;
struct MAT_st_ParamEntry;

// ---- the key ----
struct SHC_st_StandardKey {
    u32 m_aulWords[4];  // w0 material, lights and output; w1; w2 and w3 object
};

// Word 0.
constexpr u32 SHC_C_ulW0NoAmbient = 1u << 0;
constexpr u32 SHC_C_ulW0Lit = 1u << 1;
constexpr u32 SHC_C_ulW0SpotShift = 2;   // 3 bits
constexpr u32 SHC_C_ulW0PointShift = 5;  // 3 bits
constexpr u32 SHC_C_ulW0DirShift = 8;    // 2 bits
constexpr u32 SHC_C_ulW0VertexColour = 1u << 10;
constexpr u32 SHC_C_ulW0IntelWall = 1u << 11;
constexpr u32 SHC_C_ulW0IntelFloor = 1u << 12;
constexpr u32 SHC_C_ulW0PerTextureAlpha = 1u << 13;
constexpr u32 SHC_C_ulW0Blend3Shift = 14;
constexpr u32 SHC_C_ulW0Blend3One = 1u << SHC_C_ulW0Blend3Shift;
constexpr u32 SHC_C_ulW0TexCountShift = 16;
constexpr u32 SHC_C_ulW0OneTexture = 1u << SHC_C_ulW0TexCountShift;
constexpr u32 SHC_C_ulW0TwoTextures = 2u << SHC_C_ulW0TexCountShift;
constexpr u32 SHC_C_ulW0Blend2Shift = 18;
constexpr u32 SHC_C_ulW0Tc0Animation = 1u << 20;
constexpr u32 SHC_C_ulW0Tc1Animation = 1u << 21;
constexpr u32 SHC_C_ulW0EnvMap = 1u << 22;
constexpr u32 SHC_C_ulW0Specular = 1u << 23;
constexpr u32 SHC_C_ulW0Convolution7Tap = 1u << 24;
constexpr u32 SHC_C_ulW0EnvMask = 1u << 25;
constexpr u32 SHC_C_ulW0SpecularMask = 1u << 26;
constexpr u32 SHC_C_ulW0PixelFog = 1u << 27;
constexpr u32 SHC_C_ulW0HighPass = 1u << 28;
constexpr u32 SHC_C_ulW0Desaturate = 1u << 29;
constexpr u32 SHC_C_ulW0PixelPointOrSpot = 1u << 30;
constexpr u32 SHC_C_ulW0ScreenSpace = 1u << 31;
// Word 1.
constexpr u32 SHC_C_ulW1VertexSpecular = 1u << 0;
constexpr u32 SHC_C_ulW1ColourOutput16 = 1u << 1;
// Word 2.
constexpr u32 SHC_C_ulW2ParallelShadow = 1u << 0;
constexpr u32 SHC_C_ulW2SunShadow = 1u << 1;
constexpr u32 SHC_C_ulW2SkinShift = 3;  // 2 bits
constexpr u32 SHC_C_ulW2Skinned = 1u << 4;
constexpr u32 SHC_C_ulW2MorphShift = 5;  // 3 bits
constexpr u32 SHC_C_ulW2Pcf1 = 1u << 8;
constexpr u32 SHC_C_ulW2Compressed = 1u << 9;
constexpr u32 SHC_C_ulW2Instancing = 1u << 10;
constexpr u32 SHC_C_ulW2RenderShadowMap = 1u << 11;
constexpr u32 SHC_C_ulW2ApplyShadowMap = 1u << 12;
constexpr u32 SHC_C_ulW2NoColourOutput = 1u << 15;
constexpr u32 SHC_C_ulW2SinusShadow = 1u << 16;
constexpr u32 SHC_C_ulW2SinusShadowUV2 = 1u << 17;
constexpr u32 SHC_C_ulW2VegetationInstancing = 3u << 25;
constexpr u32 SHC_C_ulW2Transient = 1u << 29;
constexpr u32 SHC_C_ulW2SinusVariantShift = 30;
// Word 3.
constexpr u32 SHC_C_ulW3PointCollision = 1u << 6;
constexpr u32 SHC_C_ulW3Terrain = 1u << 8;
constexpr u32 SHC_C_ulW3TreeCollision = 1u << 11;
constexpr u32 SHC_C_ulW3ConeCollision = 1u << 16;
constexpr u32 SHC_C_ulW3LodTransition = 1u << 18;

// The light counts of word 0 and their writer.
u32 SHC_fn_ulSpotCount(const SHC_st_StandardKey& stKey);
u32 SHC_fn_ulPointCount(const SHC_st_StandardKey& stKey);
u32 SHC_fn_ulDirCount(const SHC_st_StandardKey& stKey);
void SHC_fn_vSetLightCounts(SHC_st_StandardKey* pstKey, u32 ulSpot, u32 ulPoint, u32 ulDir);

// Lights a shader takes at a level: vertex 6 at levels 3 to 5, else 5;
// pixel 2 at levels 10 to 13, else 0.
u32 SHC_fn_ulVertexLightBudget(s32 lVertexLevel);
u32 SHC_fn_ulPixelLightBudget(s32 lPixelLevel);

// ---- normalisation (in place, before every table search) ----
// The rules both kinds share: vertex colour, set-1 animation, intel maps.
void SHC_fn_vNormaliseCommon(SHC_st_StandardKey* pstKey);
void SHC_fn_lClampVSLights(SHC_st_StandardKey* pstKey, u32 ulBudget);
// ucColourOutput16: the viewport's RGB16 output switch (0 in the renderer's
// alternative pass).
void SHC_fn_vClampPSLights(SHC_st_StandardKey* pstKey, u32 ulBudget, u8 ucColourOutput16);
// Both at the driver's levels and the renderer's switches.
s32 SHC_fn_lNormaliseVSKey(SHC_st_StandardKey* pstKey);
void SHC_fn_vNormalisePSKey(SHC_st_StandardKey* pstKey);

// ---- define lists ----
// The global list: {name, value} pairs ended by a null pair, rebuilt for
// every cache miss.
constexpr u32 SHC_C_ulDefineCapacity = 60;
const D3DXMACRO* SHC_fn_pstDefines();
u32 SHC_fn_ulDefineCount();
// ucSoftShadows: the renderer's soft-shadow switch (PCF type 3).
void SHC_fn_vBuildVSDefinesAt(const SHC_st_StandardKey& stKey, s32 lVertexLevel, u8 ucSoftShadows);
void SHC_fn_vBuildPSDefinesAt(const SHC_st_StandardKey& stKey, s32 lPixelLevel, u8 ucSoftShadows);
// At the driver's levels and the renderer's switch.
void SHC_fn_vBuildVSDefines(const SHC_st_StandardKey& stKey);
void SHC_fn_vBuildPSDefines(const SHC_st_StandardKey& stKey);

// ---- tables ----
struct SHC_st_ShaderTable {
    u16 m_uwRefCount;
    u16 m_uwCount;
    u16 m_uwCapacity;
    u16 m_uwLastHit;
    u16 m_uwPreviousHit;
    SHC_st_StandardKey* m_pstKeys;
    GDRV_st_Shader** m_ppstShaders;
};

// A table with one reference and no entry; null when memory fails.
SHC_st_ShaderTable* SHC_fn_pstCreateShaderTable();
// Both standard tables (one reference each); false when memory fails.
bool SHC_fn_bCreateShaderTables();
SHC_st_ShaderTable* SHC_fn_pstGetVSTable();
SHC_st_ShaderTable* SHC_fn_pstGetPSTable();
// Drops the table's count; at zero every shader loses its reference and the
// arrays go. The record is freed in any case.
void SHC_fn_vReleaseShaderTable(SHC_st_ShaderTable* pstTable);
void SHC_fn_vReleaseVSTable();
void SHC_fn_vReleasePSTable();
// Appends {key, shader} (one reference added, growing 4, 8, 16...); the
// index, or -1 when memory fails.
s32 SHC_fn_lAppendTableEntry(SHC_st_ShaderTable* pstTable, const SHC_st_StandardKey& stKey,
                             GDRV_st_Shader* pstShader);
// Looks the key up: the last hit, the hit before it, then every entry in
// order; a hit moves the memory of hits. The index or -1; the comparisons
// made go to *pulCompared when asked.
s32 SHC_fn_lFindTableKey(SHC_st_ShaderTable* pstTable, const SHC_st_StandardKey& stKey, u32* pulCompared);

// The shader of a normalised key through the shader cache (category 6),
// with one reference that is the caller's; null when it does not compile.
GDRV_st_Shader* SHC_fn_pstVertexShaderByKey(const SHC_st_StandardKey& stKey);
GDRV_st_Shader* SHC_fn_pstPixelShaderByKey(const SHC_st_StandardKey& stKey);
s32 SHC_fn_lAddVertexShader(SHC_st_ShaderTable* pstTable, const SHC_st_StandardKey& stKey);
s32 SHC_fn_lAddPixelShader(SHC_st_ShaderTable* pstTable, const SHC_st_StandardKey& stKey);
// Index of a normalised key, added on a miss; -1 without shader. A key
// whose shader cannot be made is kept without one: it is not compiled again
// while the table lives.
s32 SHC_fn_lFindOrAddVS(const SHC_st_StandardKey& stKey, SHC_st_ShaderTable* pstTable);
s32 SHC_fn_lFindOrAddPS(const SHC_st_StandardKey& stKey, SHC_st_ShaderTable* pstTable);
// Normalises a copy of the key, finds or adds it; the normalised key goes to
// *pstOut. The index, or -1.
s32 SHC_fn_lLookupVSKey(const SHC_st_StandardKey& stKey, SHC_st_StandardKey* pstOut);
s32 SHC_fn_lLookupPSKey(const SHC_st_StandardKey& stKey, SHC_st_StandardKey* pstOut);
// Looks up, binds the shader and uploads the parameters at the time; false
// when there is no shader.
s32 SHC_fn_lSetVSAndParams(const SHC_st_StandardKey& stKey, SHC_st_StandardKey* pstOut,
                           MAT_st_ParamEntry* pstParams, u32 ulCount, f32 fTime);
s32 SHC_fn_lSetPSAndParams(const SHC_st_StandardKey& stKey, SHC_st_StandardKey* pstOut,
                           MAT_st_ParamEntry* pstParams, u32 ulCount, f32 fTime);
s32 SHC_fn_lUploadVSParams(SHC_st_ShaderTable* pstTable, s32 lIndex, MAT_st_ParamEntry* pstParams,
                           u32 ulCount, f32 fTime);
s32 SHC_fn_lUploadPSParams(SHC_st_ShaderTable* pstTable, s32 lIndex, MAT_st_ParamEntry* pstParams,
                           u32 ulCount, f32 fTime);

// ---- built-in sets ----
constexpr u32 SHC_C_ulSimpleVertexCount = 12;
constexpr u32 SHC_C_ulSimplePixelCount = 18;
// Entry points by table index.
extern const char* const SHC_C_aszSimpleVertexEntries[SHC_C_ulSimpleVertexCount];
extern const char* const SHC_C_aszSimplePixelEntries[SHC_C_ulSimplePixelCount];
// The inline source of the start-up pair.
extern const char SHC_C_szStartupShaders[];

// The fallbacks the shader cache holds from open to close, by index. Each
// compiled when absent. (Their compile and release are the cache's face,
// shc_cache.h.) The vertex ones decode compressed records; the float twins
// read the 64-byte records as they stand.
constexpr u32 SHC_C_ulFallbackVertex = 0;
constexpr u32 SHC_C_ulFallbackSkinnedVertex = 1;
constexpr u32 SHC_C_ulFallbackPixel = 2;
constexpr u32 SHC_C_ulFallbackRedPixel = 3;
constexpr u32 SHC_C_ulFallbackFloatVertex = 4;
constexpr u32 SHC_C_ulFallbackFloatSkinnedVertex = 5;
constexpr u32 SHC_C_ulFallbackCount = 6;
GDRV_st_Shader* SHC_fn_pstGetFallbackShader(u32 ulIndex);

// ---- precompiled tables (type 1233) ----
constexpr u16 SHC_C_uwTypeShaderTable = 1233;
// Reads a table's entries from the buffer (after the kind byte) into the
// table; false when the data is damaged (the entries read so far stay).
bool SHC_fn_bReadVSTable(SHC_st_ShaderTable* pstTable, LOA_st_LoadBuffer* pBuffer);
bool SHC_fn_bReadPSTable(SHC_st_ShaderTable* pstTable, LOA_st_LoadBuffer* pBuffer);
// A whole resource (kind byte first) as a table of no reference; null for
// another kind, or for damaged data (then *pbDamaged is set). Damaged data:
// a count or size beyond what remains, or bytecode that is not whole words.
SHC_st_ShaderTable* SHC_fn_pstReadShaderTable(LOA_st_LoadBuffer* pBuffer, bool* pbDamaged);
