#pragma once
// What the standard and built-in shader files share inside the folder.
#include "platform/d3dx9/d3dx9.h"
#include "trov/core/trov_types.h"

#include "engine/graphicdxkit/shaders/shc_cache.h"

struct SHC_st_ShaderTable;
// Grows a table's arrays to hold ulWanted entries: doubling, from 4 (or,
// with bExactWhenEmpty, from ulWanted) when it has none. False when memory
// fails or the count would pass 0xFFFF.
bool SHC_fn_bReserveTable(SHC_st_ShaderTable* pstTable, u32 ulWanted, bool bExactWhenEmpty);
