#pragma once
// The occlusion test box: a unit cube in a vertex and an index buffer, the
// render states of the test draws, the draw of one object box, and the pool
// of query handles the scene renderer keeps. It lives in the renderer state.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/geo_types.h"
#include "trov/core/trov_types.h"

struct GDRV_st_Buffer;

struct REN_st_OcclusionBox {
    GDRV_st_Buffer* m_pstVertices;  // 8 x three floats
    GDRV_st_Buffer* m_pstIndices;   // 36 u16: twelve triangles
};

// The renderer's occlusion-query pool: the driver's query handles it holds
// and the free list of their indices.
struct REN_st_OcclusionPool {
    ENG_st_Array m_stHandles;  // u32 query handles of the driver
    ENG_st_Array m_stFree;     // u32 indices into m_stHandles
};

constexpr u32 REN_C_ulOcclusionBoxVertices = 8;
constexpr u32 REN_C_ulOcclusionBoxIndices = 36;
constexpr u32 REN_C_ulOcclusionBoxStride = 12;
// The declaration-table entry of a single FLOAT3 POSITION.
constexpr u32 REN_C_ulPositionDeclaration = 52;
// Shader-constant register of the occlusion matrix.
constexpr u32 REN_C_ulOcclusionMatrixRegister = 0;

extern const f32 REN_C_afOcclusionBoxVertices[REN_C_ulOcclusionBoxVertices * 3];
extern const u16 REN_C_auwOcclusionBoxIndices[REN_C_ulOcclusionBoxIndices];

// Creates both buffers (managed, software processing without hardware vertex
// processing) with one reference each and fills them; a buffer that cannot
// be made stays null, one that cannot be locked stays unfilled.
void REN_fn_vCreateOcclusionBox(REN_st_OcclusionBox* pstBox);
// The renderer's occlusion shaders, declaration 52, the cube as stream 0
// with stride 12 and as indices, clockwise culling and no depth writes.
void REN_fn_vBeginOcclusionDraws();
// One draw of the renderer state's cube scaled and moved onto the box.
void REN_fn_vDrawOcclusionBox(const GEO_st_Box* pstBox);
// Releases both buffers.
void REN_fn_vFreeOcclusionBox(REN_st_OcclusionBox* pstBox);
