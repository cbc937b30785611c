#pragma once
// Shaders as the rest of the engine meets them: the shader cache with its
// world groups and the standard, simple and start-up shaders (the
// shader-graph materials are shd_graph.h).
//
// The cache itself (keys, requests, entries) is shc_cache.h.
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shc_cache.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "engine/graphicdxkit/shaders/shd_named_textures.h"
#include "trov/core/trov_types.h"

class GDRV_cl_Driver;
class SHC_cl_ShaderCache;
struct GDRV_st_Shader;
struct SHC_st_PreloadedSet;

void SHC_fn_vCompileStartupShaders();
void SHC_fn_vReleaseStartupShaders();
// Creates up to ulCount pending shaders of a world group from a cache slot;
// the next slot, or -1 when the walk ends.
s32 SHC_fn_lCreatePendingShaders(u32 ulStartSlot, u8 ucWorldGroup, u32 ulCount);
// Makes a world group the shader cache's current group (255: none).
void SHC_fn_vSetCurrentGroup(u8 ucWorldGroup);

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
// Precompiled shader tables (type 1233); render materials, the default
// material, named texture lists and shader-graph materials (19716) are
// mat_material.h, shd_named_textures.h and shd_graph.h.
void* SHC_fn_pstLoadShaderTable(s32 lIndex, void* pData, u32, u32);

// Group 255 of SHC_fn_vReleaseGroupShaders: every group.
constexpr u8 SHC_C_ucAllGroups = 255;
// Releases the device objects of the group's graph shaders that only the
// cache holds; the entries keep their bytecode.
void SHC_fn_vReleaseGroupShaders(GDRV_cl_Driver* poDriver, u8 ucWorldGroup);
