#pragma once
// The viewport engine functions: the current world's viewports created,
// placed, ordered and deleted, bound to render targets, read back, their
// per-viewport renderer values set, points projected through them, the
// display list built by hand, and the render-target pool's targets acquired,
// checked, given back and sharing depth. A viewport index is the low byte of its cell;
// an index that names no viewport (past the table or a freed entry) does
// nothing and answers 0, false, 255, null or the zero vector, and so does
// every id while no world is current. The display-list ids queue their edits
// for the Draw task, which applies them before it builds or runs the list.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct MTH_st_Matrix;
struct MAT_st_Material;
struct MTH_st_Vector3;

// Ids 34, 3067: pixel width x relative width, to the nearest (ties to even).
u16 AI_fn_lViewGetViewportPixelWidth(u32 ulViewport);
// Id 1350: a viewport in the first active viewport's rectangle (a size that
// would reach past 1 is 1), its draw priority (low 4 bits) and frame
// interval (low byte; 0 counts as 1); its index, 255 when the table is full.
u8 AI_fn_ucViewCreateViewport(f32 fX, f32 fY, f32 fW, f32 fH, s32 lPriority, s32 lInterval);
// Id 1351: frees the viewport and stacks its index for reuse.
bool AI_fn_bViewDeleteViewport(u32 ulViewport);
// Id 1352: the first viewport in table order that is active; 255 for none.
u8 AI_fn_ucViewGetActiveViewport();
// Ids 1353, 1354: the relative rectangle (w is 1 when x + w > 1, h likewise);
// the reader writes x, y into the first vector and w, h into the second.
void AI_fn_vViewSetViewport(u32 ulViewport, f32 fX, f32 fY, f32 fW, f32 fH);
void AI_fn_vViewGetViewport(u32 ulViewport, MTH_st_Vector3* pstPosition, MTH_st_Vector3* pstSize);
// Ids 1355, 1356: draw priority (the index nibble kept) and frame interval
// (0 counts as 1); read back as (interval << 8) | priority.
void AI_fn_vViewSetViewportOrder(u32 ulViewport, s32 lPriority, s32 lInterval);
u16 AI_fn_lViewGetViewportOrder(u32 ulViewport);
// Id 1357: option word := (word & ~clear) | set.
void AI_fn_vViewChangeViewportFlags(u32 ulViewport, u32 ulSet, u32 ulClear);
// Id 1358: the pixel aspect of the viewport, or the applied override.
f32 AI_fn_fViewGetAspectRatio(u32 ulViewport);
// Id 1359: the matrix the viewport's camera follows.
void AI_fn_stViewGetCameraMatrix(MTH_st_Matrix* pstResult, u32 ulViewport);
// Id 1360: the object the entry follows (null: none).
GAO_st_GameObject* AI_fn_poViewGetViewportObject(u32 ulViewport);
// Ids 1364, 1367: the main and second render-target bytes.
u8 AI_fn_ucViewGetViewportTarget(u32 ulViewport);
u8 AI_fn_ucViewGetViewportSecondTarget(u32 ulViewport);
// Ids 1365, 1368: binds a pool target (255: the screen) as the main or the
// second target; false, nothing changed, for a target the pool lacks.
bool AI_fn_bViewSetViewportTarget(u32 ulViewport, u32 ulTarget);
bool AI_fn_bViewSetViewportSecondTarget(u32 ulViewport, u32 ulTarget);
// Id 1366: tag byte := the low byte; answers false.
bool AI_fn_bViewSetViewportTag(u32 ulViewport, s32 lTag);

// ---- the hand-built display list ----
// Id 1984: empties the list and keeps the renderer from building its own.
void AI_fn_vViewBeginManualDisplay();
// Id 1986: the renderer builds its list from the viewports again.
void AI_fn_vViewEndManualDisplay();
// Ids 1987, 1988, 1991, 1992, 1985: one command each.
void AI_fn_vViewCmdBeginViewport(u32 ulViewport);
void AI_fn_vViewCmdDrawViewport(u32 ulViewport, s32 lFlags, s32 lValue);
void AI_fn_vViewCmdCollectObjects(u32 ulViewport, s32 lFlags);
void AI_fn_vViewCmdRenderToTarget(u32 ulViewport);
void AI_fn_vViewCmdEndFrame();
// Id 1989: on the frames its interval selects, the viewport applied (the
// scene begun first when it is not).
void AI_fn_vViewCmdApplyViewport(u32 ulViewport);
// Id 1990: on selected frames after a successful command, the viewport's
// scene with the flags (0x100 added: its target is ended) and value, and the
// extra post pass when effect value 1 passes 0.05 in size.
void AI_fn_vViewCmdDrawScene(u32 ulViewport, s32 lFlags, s32 lValue);
// Id 1993: the renderer's per-frame marker byte, after a successful command.
void AI_fn_vViewCmdMarkFrame();
// Id 1994: the quad (a, b, c, d kept as half floats) queued on the
// renderer's quad list with its item (not 0) and flag (low byte 1).
void AI_fn_vViewCmdQueueQuad(f32 fA, f32 fB, f32 fC, f32 fD, u32 ulItem, u32 ulFlag);
// Id 2053: the material's image drawn in the viewport: rect4 (centre x, y,
// z and value; zeros when null), uv8 (the corners clockwise from the top
// left; (0,0) (1,0) (1,1) (0,1) when null), area4 (left, bottom, right, top;
// -0.5 -0.5 0.5 0.5 when null) and the mode byte (the width times the
// renderer's aspect). The command holds a reference of the material until
// the list is emptied; nothing without a material.
void AI_fn_vViewCmdDrawImage(u32 ulViewport, MAT_st_Material* pMaterial, const f32 (*pfRect)[4],
                             const f32 (*pfUV)[8], const f32 (*pfArea)[4], u32 ulMode);
// Id 2062: the renderer's scene vector.
void AI_fn_vViewSetSceneVector(const MTH_st_Vector3* pstValue);

// ---- render targets of the pool ----
// Id 1369: a world-scoped target of the size (-1: the screen's), colour
// format 0 X8R8G8B8, 1 A8R8G8B8, 2 A4R4G4B4, 3 R5G6B5, 4 A16B16G16R16,
// 5 A16B16G16R16F, else the driver's code 47, with the device's depth
// format or none; its index, 254 when the pool cannot make it, 255 when
// depth is asked for and the device has none.
u8 AI_fn_ucViewAcquireTarget(s32 lWidth, s32 lHeight, u32 ulFormat, bool bDepth);
// Id 1983: the same in A16B16G16R16.
u8 AI_fn_ucViewAcquireColourTarget(s32 lWidth, s32 lHeight, bool bDepth);
// Id 1980: gives the target back to the pool for reuse; false (with a line)
// for an index that names no target a script acquired and still holds, which
// changes nothing. One a view, an image or a material still shows goes back
// once the last of them lets go: true, with a line saying so.
bool AI_fn_bViewQueueTarget(u32 ulTarget);
// Id 1981: 255 stays 255; an index that names no target with a surface 254.
u8 AI_fn_ucViewCheckTarget(u32 ulTarget);
// Id 1982: the target uses the source's depth buffer (255: the device's).
bool AI_fn_bViewShareDepth(u32 ulSource, u32 ulTarget);

// ---- per-viewport renderer values ----
// Id 1995: on sets 0x0001 and 0x0004 of the switch word unless 0x0001 is
// set already; off clears 0x0001 only.
void AI_fn_vViewSetViewportSwitch(u32 ulViewport, bool bOn);
// Id 1998: the curve key (float 0) and three rows of five control points
// (floats 1 to 15, 4.0 = full) of the viewport's colour curves.
void AI_fn_vViewSetColourCurves(u32 ulViewport, const MTH_st_Matrix* pstCurves);
// Ids 2051, 2054, 2064, 1996, 2065, 2052: the effect values, byte and pairs
// (numbered 1 to 9; any other number changes nothing).
void AI_fn_vViewSetViewportEffect1(u32 ulViewport, f32 fValue);
void AI_fn_vViewSetViewportEffect2(u32 ulViewport, f32 fValue);
void AI_fn_vViewSetViewportEffect3(u32 ulViewport, u32 ulByte, f32 fA, f32 fB, f32 fC);
void AI_fn_vViewSetViewportEffect4(u32 ulViewport, f32 fValue);
void AI_fn_vViewSetViewportEffect5(u32 ulViewport, f32 fValue);
void AI_fn_vViewSetViewportEffectPair(u32 ulViewport, void* pValue, u32 ulPair, f32 fAmount);
// Ids 2058, 2063: flags 0x0080 and 0x0100 of the flags word.
void AI_fn_vViewSetViewportFlag80(u32 ulViewport, bool bOn);
void AI_fn_vViewSetViewportFlag100(u32 ulViewport, bool bOn);

// ---- projection ----
// Id 2059: a screen point (x, y from the anchor, z the depth) back into the
// world, or camera space.
void AI_fn_vViewScreenToWorld(MTH_st_Vector3* pstResult, u32 ulViewport, const MTH_st_Vector3* pstPoint, bool bCamera,
                              s32 lAnchor);
// Id 2060: a point to anchored screen coordinates (3.4028235e38 thrice on
// the camera plane); true.
bool AI_fn_bViewWorldToScreen(MTH_st_Vector3* pstOut, u32 ulViewport, const MTH_st_Vector3* pstPoint, bool bCamera,
                              bool bClamp, s32 lAnchor);
// Id 2061: a point to pixels of the viewport; whether it lies inside.
bool AI_fn_bViewWorldToPixel(MTH_st_Vector3* pstOut, u32 ulViewport, const MTH_st_Vector3* pstPoint, bool bCamera,
                             bool bClamp);
