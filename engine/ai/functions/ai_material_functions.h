#pragma once
// The material-change engine functions. AI code runs while the renderer may
// be drawing a material on a worker thread, so every change but the clone
// and the point tables is queued on the safe-data change list and applied
// between frames; a change that does not fit the list is dropped with the
// references it took. A null material queues nothing.
#include "trov/core/trov_types.h"

struct MAT_st_Material;

// Id 1150: the vertex colour factor {1, 1, 1, alpha}; an alpha below 0.9883
// marks the material blended at once. 1 when queued.
u8 AI_fn_lMatSetOpacity(MAT_st_Material* pstMaterial, f32 fAlpha);
// Ids 1151, 1152, 1160: the four (three and 1.0) cells as a shader
// parameter change. 1 when queued.
s32 AI_fn_lMatSetColourA(MAT_st_Material* pstMaterial, u32 ulA, u32 ulB, u32 ulC, u32 ulD);
s32 AI_fn_lMatSetColourB(MAT_st_Material* pstMaterial, u32 ulA, u32 ulB, u32 ulC, u32 ulD);
s32 AI_fn_lMatSetColourC(MAT_st_Material* pstMaterial, u32 ulA, u32 ulB, u32 ulC);
// Id 1155: binds render target n of the pool (none past the pool's count)
// with mode 0, 1, 2, 3 mapped to 0, 1, 2, 6; false for any other mode.
bool AI_fn_bMatBindRenderTarget(MAT_st_Material* pstMaterial, u32 ulTarget, u32 ulMode, bool bFlag);
// Ids 1156, 1157, 1158: slot changes of kinds 7, 8 and 9; the resource and
// value cells travel as they are.
void AI_fn_vMatQueueSlotChange(MAT_st_Material* pstMaterial, u32 ulSlot, u32 ulResource, u32 ulValue);
void AI_fn_vMatQueueSlotSet(MAT_st_Material* pstMaterial, u32 ulSlot, u32 ulResource);
void AI_fn_vMatQueueSlotValue(MAT_st_Material* pstMaterial, u32 ulSlot, u32 ulResource, u32 ulValue);
// Id 1159: a new instance of the material.
MAT_st_Material* AI_fn_pMatCloneMaterial(MAT_st_Material* pstMaterial);
// Id 1161: vertex parameter 8 from record A's seven (x, y) pairs over its
// width and height (floats 14, 15), pixel parameter 7 from record B's seven
// values over its float 7, written at once on the first layer.
void AI_fn_vMatSetPointTables(MAT_st_Material* pstMaterial, const f32 (*pfA)[16], const f32 (*pfB)[8]);
