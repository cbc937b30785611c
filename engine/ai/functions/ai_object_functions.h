#pragma once
// The game-object engine functions: what scripts read and change of the
// object their AI runs on (its identity, state and flag bytes, placement,
// rotations, scale code, bounds, children, tag and alpha), and the objects
// they create, clone, delete and give texts. The current object is the AI
// context's; with none, a function does nothing and answers 0, false, null
// or the zero vector. A function that reads a component the object lacks
// answers the same.
//
// The object's four flag bytes are its activity flags (0: 0x8 deletion
// asked, 0x10 set with it), its distance-factor byte (1: the scale code),
// its world index (2: the tag, naming a tag key through the keyed tables)
// and its mode flags (3: the bits scripts use).
#include "engine/ai/ai_array_handle.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

// ---- flags and identity ----
void AI_fn_vObjSetFlags(u32 ulSet, u32 ulClear);        // 250
bool AI_fn_bObjTestFlags(u32 ulMask);                   // 251
void AI_fn_vObjSetFlagByte(u32 ulSet, u32 ulClear);     // 252: 0x8 brings 0x10
bool AI_fn_bObjTestFlagByte(u32 ulMask);                // 253
s32 AI_fn_lObjSetStateFlags(u32 ulSet, u32 ulClear);    // 254
bool AI_fn_bObjTestStateFlags(u32 ulMask);              // 255
GAO_st_GameObject* AI_fn_poObjGetSelf();                // 256
u8 AI_fn_ucObjSetUserBits(u32 ulSet, u32 ulClear);      // 284: an effect list runs again
bool AI_fn_bObjTestUserBits(u32 ulMask);                // 285
s32 AI_fn_lObjGetTag();                                 // 307
// 266: s clamped to [0.01, 16]; below 1.1 the code is (s - 0.01) x 100,
// else (s - 1.1) x 10 + 100, to the nearest.
u8 AI_fn_lObjSetScaleCode(f32 fScale);
u8 AI_fn_ucObjGetMarkValue();                           // 342
u8 AI_fn_ucObjGetMarkByte();                            // 343
void AI_fn_vObjSetMarkFlag();                           // 345
void AI_fn_vObjClearMarkFlag();                         // 346
// 276: the visual's alpha byte (a clamped to [0, 1], x 255 to the nearest)
// and the product of its base byte and the alpha.
void AI_fn_vObjSetAlpha(f32 fAlpha);
f32 AI_fn_fObjGetAlpha();                               // 306: 1 without a visual
// 344: the visual's display-flag word; a change takes it out of a shared
// group.
void AI_fn_vObjSetDisplayFlags(u32 ulSet, u32 ulClear);
// 396, 397: the visual's two visibility bytes.
void AI_fn_vObjSetVisualByteA(u32 ulValue);
void AI_fn_vObjSetVisualByteB(u32 ulValue);

// ---- placement ----
void AI_fn_vObjGetSecondPosition(MTH_st_Vector3* pOut);  // 257
// 259: children move by the difference; the body is marked moved; the box
// is brought up to date.
void AI_fn_vObjSetPosition(const MTH_st_Vector3* pPosition);
// 273: anchors 0 to 8 shift x and y by half a unit (a 3 x 3 grid in reading
// order); the object is placed at (x, depth, -y). Only for objects with a
// visual (then drawn rigid) or an effect list (then placed on the grid).
void AI_fn_vObjPlaceOnScreen(f32 fX, f32 fY, f32 fDepth, u32 ulAnchor);
void AI_fn_vObjCopyPlacement(GAO_st_GameObject* pSource);  // 308
void AI_fn_vObjGetMatrix(MTH_st_Matrix* pOut);             // 340: unchanged without a matrix
u16 AI_fn_lObjSetMatrix(const MTH_st_Matrix* pMatrix);     // 341
void AI_fn_vObjSetUpVector(const MTH_st_Vector3* pUp);     // 311
void AI_fn_vObjSetDirection(const MTH_st_Vector3* pDirection, const MTH_st_Vector3* pUp);  // 312
void AI_fn_vObjRotateWorldX(f32 fAngle);                   // 313
void AI_fn_vObjRotateWorldY(f32 fAngle);                   // 314
void AI_fn_vObjRotateWorldZ(f32 fAngle);                   // 315
void AI_fn_vObjRotateLocalX(f32 fAngle);                   // 316
void AI_fn_vObjRotateLocalY(f32 fAngle);                   // 317
void AI_fn_vObjRotateLocalZ(f32 fAngle);                   // 318
void AI_fn_vObjGetAxisY(MTH_st_Vector3* pOut);             // 260
void AI_fn_vObjGetAxisX(MTH_st_Vector3* pOut);             // 261
void AI_fn_vObjGetAxisZ(MTH_st_Vector3* pOut);             // 262
f32 AI_fn_fObjGetMaxScale();                               // 325
void AI_fn_vObjGetScale(MTH_st_Vector3* pOut);             // 329
void AI_fn_vObjUpdateBox();                                // 310

// ---- bounds ----
void AI_fn_vObjGetBoxMin(MTH_st_Vector3* pOut);            // 298
void AI_fn_vObjGetBoxMax(MTH_st_Vector3* pOut);            // 299
void AI_fn_vObjGetBoxCentre(MTH_st_Vector3* pOut);         // 277
f32 AI_fn_fObjGetBoxSizeX();                               // 301
f32 AI_fn_fObjGetBoxSizeY();                               // 302
f32 AI_fn_fObjGetBoxSizeZ();                               // 303
f32 AI_fn_fObjGetBoxDiagonal();                            // 283
void AI_fn_vObjSetBox(const MTH_st_Vector3* pMin, const MTH_st_Vector3* pMax);  // 300
void AI_fn_vObjGetOrientedBoxAxisX(MTH_st_Vector3* pOut);  // 290
void AI_fn_vObjGetOrientedBoxAxisY(MTH_st_Vector3* pOut);  // 291
void AI_fn_vObjGetOrientedBoxAxisZ(MTH_st_Vector3* pOut);  // 292
void AI_fn_vObjGetOrientedBoxHalfSize(MTH_st_Vector3* pOut);  // 293
void AI_fn_vObjGetOrientedBoxCentre(MTH_st_Vector3* pOut);    // 297
// 274, 275: width and height of the visual's element boxes, times the
// smallest scale of a matrix object; 328: their size. 0 without a visual.
f32 AI_fn_fObjGetVisualWidth();
f32 AI_fn_fObjGetVisualHeight();
void AI_fn_vObjGetVisualSize(MTH_st_Vector3* pOut);

// 278, 279: the corners of the object's box projected into viewport n (low
// 8 bits) of the world: the smallest or largest x and y, each over the
// viewport's pixel width or height, and the first corner's depth; the zero
// vector without a box or such a viewport.
void AI_fn_vObjGetScreenMin(MTH_st_Vector3* pOut, s32 lViewport);
void AI_fn_vObjGetScreenMax(MTH_st_Vector3* pOut, s32 lViewport);

// ---- other objects ----
f32 AI_fn_fObjDistanceToReference(u32 ulSlot);             // 286: 999999 for no object
void AI_fn_vObjVectorToReference(MTH_st_Vector3* pOut, u32 ulSlot);  // 287
s32 AI_fn_lObjGetChildCount();                             // 304
GAO_st_GameObject* AI_fn_poObjGetChild(s32 lIndex);        // 305
void AI_fn_vObjRegisterInWorldList(bool bSpecial);         // 309
// 267: the first viewport of the world whose camera follows the object's
// placement; -1 when none does.
s32 AI_fn_lObjGetViewportIndex();
s32 AI_fn_lObjGetResourceKey();                            // 337: -1 when not loaded from one
GAO_st_GameObject* AI_fn_poObjFromKey(u32 ulKey);          // 338
// 349: the array emptied, then the objects of the world's AI category list
// (entries marked removed left out) that have a mask block (identity 0x400)
// and lie within the radius of the centre (flags bit 1: in the x-y plane),
// nearest first with flags bit 0, as objects (bit 2) or the cells of their
// mask blocks.
void AI_fn_vObjFindAIObjectsInRadius(const MTH_st_Vector3* pCentre, f32 fRadius, AI_st_ArrayHandle hArray,
                                     u32 ulFlags);

// ---- creation and deletion ----
// 269: a new object of the current world at the current object's position,
// hidden or shown, with the tag key (-1: the current object's); null when
// the store is full.
GAO_st_GameObject* AI_fn_poObjCreate(bool bHidden, s32 lTag);
// 268: a clone of the source at its own position, hidden for a mode other
// than 0; its first entries run.
GAO_st_GameObject* AI_fn_poObjClone(GAO_st_GameObject* pSource, s32 lMode, s32 lTag);
// 271: asks for the deletion once (flag byte 0 bits 0x18), running the AI's
// second entries; the world's deletion sweep removes it.
void AI_fn_vObjDelete();

// ---- display texts ----
GAO_st_GameObject* AI_fn_poObjCreateNumberText(s32 lNumber, u32 ulFont, u32 ulStyle, f32 fSize);  // 272
GAO_st_GameObject* AI_fn_poObjCreateNumberTextEx(s32 lNumber, u32 ulFont, u32 ulStyle, f32 fSize, f32 fLayoutA,
                                                 f32 fLayoutB);  // 333
GAO_st_GameObject* AI_fn_poObjCreateText(const char* szText, u32 ulFont, u32 ulStyle, f32 fSize);  // 288
GAO_st_GameObject* AI_fn_poObjCreateTextEx(const char* szText, u32 ulFont, u32 ulStyle, f32 fSize, f32 fLayoutA,
                                           f32 fLayoutB);  // 331
GAO_st_GameObject* AI_fn_poObjCreateWideText(const u16* wszText, u32 ulFont, u32 ulStyle, f32 fSize);  // 326
GAO_st_GameObject* AI_fn_poObjCreateWideTextEx(const u16* wszText, u32 ulFont, u32 ulStyle, f32 fSize,
                                               f32 fLayoutA, f32 fLayoutB);  // 332
void AI_fn_vObjSetNumberText(s32 lNumber, u32 ulFont, u32 ulStyle, f32 fSize);  // 282
void AI_fn_vObjSetNumberTextEx(s32 lNumber, u32 ulFont, u32 ulStyle, f32 fSize, f32 fLayoutA, f32 fLayoutB);  // 336
void AI_fn_vObjSetText(const char* szText, u32 ulFont, u32 ulStyle, f32 fSize);  // 289
void AI_fn_vObjSetTextEx(const char* szText, u32 ulFont, u32 ulStyle, f32 fSize, f32 fLayoutA,
                         f32 fLayoutB);  // 334
void AI_fn_vObjSetWideText(const u16* wszText, u32 ulFont, u32 ulStyle, f32 fSize);  // 327
void AI_fn_vObjSetWideTextEx(const u16* wszText, u32 ulFont, u32 ulStyle, f32 fSize, f32 fLayoutA,
                             f32 fLayoutB);  // 335

// ---- renderer ----
// 395: the current object becomes the renderer's designated object, or
// none; its release forgets it.
void AI_fn_vObjSetRenderFocus(bool bOn);
