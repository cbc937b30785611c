#pragma once
// What the standard and built-in shader files share inside the folder.
#include "platform/d3dx9/d3dx9.h"
#include "trov/core/trov_types.h"

struct GDRV_st_Shader;

// Asks for a shader of a built-in source by its 24-byte cache key (six
// words; byte 22 category, byte 23 kind 1 vertex or 2 pixel). The entry's
// shader object, none when it does not compile; the caller adds its own
// reference to keep it.
GDRV_st_Shader* SHC_fn_pstRequestSourceShader(const u32 aulKey[6], const char* szFile, const char* szEntry,
                                              u32 ulProfile, const D3DXMACRO* pstDefines);

struct SHC_st_ShaderTable;
// Grows a table's arrays to hold ulWanted entries: doubling, from 4 (or,
// with bExactWhenEmpty, from ulWanted) when it has none. False when memory
// fails or the count would pass 0xFFFF.
bool SHC_fn_bReserveTable(SHC_st_ShaderTable* pstTable, u32 ulWanted, bool bExactWhenEmpty);
