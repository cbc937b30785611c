#pragma once
// The shader cache, the shader tables and the materials as the graphics
// start-up and shut-down meet them. Not built yet: there is no shader
// compiler, so no cache, table, simple shader or material can be made, and
// their load callbacks load nothing.
#include "trov/core/trov_types.h"

struct GDRV_st_Shader;
struct SHC_st_PreloadedSet;
class SHC_cl_ShaderCache;

// ---- shader cache ----
// Reads the three files of a shipped cache set (association, list,
// microcode); null when none was read.
SHC_st_PreloadedSet* SHC_fn_pstPreloadCacheSet(const char* szAssociation, const char* szList, const char* szMicrocode);
void SHC_fn_vFreePreload(SHC_st_PreloadedSet* pstSet);
// Makes and opens the cache from the preloaded set (which it frees).
SHC_cl_ShaderCache* SHC_fn_pstCreateCache(SHC_st_PreloadedSet* pstPreload);
void SHC_fn_vSetBackupInterval(SHC_cl_ShaderCache* poCache, u32 ulInterval);
void SHC_fn_vCloseCache(SHC_cl_ShaderCache* poCache);

// ---- standard and simple shaders ----
// The standard-shader array and the vertex and pixel shader tables.
void SHC_fn_vCreateStandardShaders();
void SHC_fn_vReleaseStandardShaders();
void SHC_fn_vCompileSimpleShaders();
void SHC_fn_vReleaseSimpleShaders();
// A simple shader by table index; null when absent.
GDRV_st_Shader* SHC_fn_pstGetSimpleVertexShader(u32 ulIndex);
GDRV_st_Shader* SHC_fn_pstGetSimplePixelShader(u32 ulIndex);
// The start-up pair; null when absent.
GDRV_st_Shader* SHC_fn_pstGetStartupVertexShader();
GDRV_st_Shader* SHC_fn_pstGetStartupPixelShader();

// ---- load callbacks ----
// Precompiled shader tables (type 1233), render materials (13364),
// shader-graph materials (19716), named texture lists (21094).
void* SHC_fn_pstLoadShaderTable(s32 lIndex, void* pData, u32, u32);
void* MAT_fn_pstLoadMaterial(s32 lIndex, void* pData, u32, u32);
void* SHD_fn_pstLoadGraphMaterial(s32 lIndex, void* pData, u32, u32);
void* SHD_fn_pstLoadNamedTextureList(s32 lIndex, void* pData, u32, u32);

// ---- default render material ----
void MAT_fn_vCreateDefaultMaterial();
// Removes its texture holder from the texture manager and releases it.
void MAT_fn_vReleaseDefaultMaterial();
