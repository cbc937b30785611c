#pragma once
// Vertex streams (resource type 23299): one 32-bit value per vertex of a
// mesh in a vertex buffer of their own, attached to an element of a visual
// record as a second stream beside the element's mesh.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "trov/core/trov_types.h"

class LOA_st_LoadBuffer;

constexpr u16 GDRV_C_uwTypeVertexStream = 23299;

// Load callback of type 23299: the buffer object (reference count 0, flags 0,
// both sizes n x 4) with its n values; null for an empty or damaged entry, a
// stream of no values, or a buffer that cannot be made or locked. Released
// with GDRV_fn_vReleaseBuffer.
void* GDRV_fn_pstLoadVertexDataStream(s32 lIndex, void* pData, u32, u32);
// The same from the load buffer's cursor.
GDRV_st_Buffer* GDRV_fn_pstReadVertexStreamFrom(LOA_st_LoadBuffer* pBuffer);
