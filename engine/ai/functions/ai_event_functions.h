#pragma once
// Event engine functions: AI code's access to the AI core's event store.
// Objects register a track (by its model) and an entry for an event; a raise
// runs every matching registration before it returns. Events may carry
// parameters declared once by a definition: 32-bit values, blocks, vectors
// of the store's pool and 128-byte buffers read and written through two
// cursors. Parameter indices count from 1.
//
// A text stored in a parameter is the slot's own copy, held by the slot
// until the slot is written again, so handlers of a later raise read it
// intact whatever became of the caller's string. A block pushed onto the
// value stack that does not fit there pushes nothing and answers 0. Buffer
// reads and writes never pass the buffer's 128 bytes (the store's rule).
#include "engine/ai/ai_array_handle.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

// ---- registration and raising ----
// Id 2002: the current object's track running the model of `track` (255:
// the running track's model) handles the event at the entry.
void AI_fn_vEventRegister(s32 lEvent, s32 lEntry, u32 ulTrack);
// Id 2003: removes those registrations again.
void AI_fn_vEventUnregister(s32 lEvent, s32 lEntry, u32 ulTrack);
// Ids 2000, 2001: the current object stands in (or no longer) for the
// listed objects over the events lowest..highest.
void AI_fn_vEventAddAlias(s32 lLowest, s32 lHighest, const u32* pulObjects, s32 lCount);
void AI_fn_vEventRemoveAlias(s32 lLowest, s32 lHighest, const u32* pulObjects, s32 lCount);
// Id 2004: every registration (null list) or those of the listed objects
// and their aliases; the sender is the running object.
void AI_fn_vEventRaise(s32 lEvent, const u32* pulObjects, s32 lCount, bool bActiveOnly);
// Id 1703: as 2004 (all objects, active or not) when the condition holds.
void AI_fn_vEventRaiseIf(s32 lEvent, bool bCondition, const u32* pulObjects, s32 lCount);
// Id 2021: as 2004 for the objects of an AI array; nothing for a handle
// naming no array.
void AI_fn_vEventRaiseForArray(s32 lEvent, AI_st_ArrayHandle hArray, bool bActiveOnly);

// ---- definitions (the current definition event, set by 2005) ----
void AI_fn_vEventBeginDefinition(s32 lEvent);          // 2005
void AI_fn_vEventAddParamKind1();                       // 2006
void AI_fn_vEventAddParamKind2();                       // 2009
void AI_fn_vEventAddParamKind3();                       // 2008
void AI_fn_vEventAddParamKind6();                       // 2032
void AI_fn_vEventAddParamVector();                      // 2007
void AI_fn_vEventAddParamBlock();                       // 2025
// Id 2033: the first free buffer; buffer 0, shared, when all 16 are taken.
void AI_fn_vEventAddParamBuffer();
void AI_fn_vEventEndDefinition();                       // 2010
bool AI_fn_bEventIsDefined(s32 lEvent);                 // 2019

// ---- parameter values ----
f32 AI_fn_fEventGetFloat(s32 lEvent, u32 ulIndex);                          // 2011
s32 AI_fn_lEventGetValue(s32 lEvent, u32 ulIndex);                          // 2012, 2014, 2030
void AI_fn_vEventGetVector(MTH_st_Vector3* pOut, s32 lEvent, u32 ulIndex);  // 2013
// Id 2026: the block's bytes into the destination; answers the destination.
// Nothing is copied unless the stored block still holds its count and the
// destination is script data that holds as many bytes.
void* AI_fn_pEventCopyBlock(s32 lEvent, u32 ulIndex, void* pDestination);
// Id 2028: the block's bytes onto the value stack; its size, 0 when it does
// not fit or the stored block no longer holds its count (nothing pushed).
s32 AI_fn_lEventPushBlock(s32 lEvent, u32 ulIndex);
void AI_fn_vEventSetFloat(s32 lEvent, u32 ulIndex, f32 fValue);                        // 2015
void AI_fn_vEventSetValue(s32 lEvent, u32 ulIndex, s32 lValue);                        // 2016, 2018
void AI_fn_vEventSetVector(s32 lEvent, u32 ulIndex, const MTH_st_Vector3* pVector);    // 2017
// Id 2027: a block that does not hold lSize bytes leaves the parameter as it was.
void AI_fn_vEventSetBlock(s32 lEvent, u32 ulIndex, const void* pData, s32 lSize);
// Id 2031: the slot holds its own copy of the text; the caller's string is
// used up.
void AI_fn_vEventSetString(s32 lEvent, u32 ulIndex, const char* szText);

// ---- buffer streams ----
s32 AI_fn_lEventReadByte(s32 lEvent, u32 ulIndex);                                   // 2034
s32 AI_fn_lEventReadInt(s32 lEvent, u32 ulIndex);                                    // 2035, 2045
f32 AI_fn_fEventReadFloat(s32 lEvent, u32 ulIndex);                                  // 2037
void AI_fn_vEventReadVector(MTH_st_Vector3* pOut, s32 lEvent, u32 ulIndex);          // 2036
void AI_fn_stEventReadMatrix(MTH_st_Matrix* pOut, s32 lEvent, u32 ulIndex);          // 2046
void AI_fn_vEventWriteByte(s32 lEvent, u32 ulIndex, s32 lValue);                     // 2038
void AI_fn_vEventWriteInt(s32 lEvent, u32 ulIndex, s32 lValue);                      // 2039, 2047
void AI_fn_vEventWriteFloat(s32 lEvent, u32 ulIndex, f32 fValue);                    // 2041
void AI_fn_vEventWriteVector(s32 lEvent, u32 ulIndex, const MTH_st_Vector3* pValue); // 2040
void AI_fn_vEventWriteMatrix(s32 lEvent, u32 ulIndex, const MTH_st_Matrix* pValue);  // 2048
void AI_fn_vEventRewindWrite(s32 lEvent, u32 ulIndex);                               // 2042
void AI_fn_vEventRewindRead(s32 lEvent, u32 ulIndex);                                // 2043

// ---- raise state ----
GAO_st_GameObject* AI_fn_poEventGetSender();  // 2023
s32 AI_fn_lEventGetCurrentId();               // 2024
bool AI_fn_bEventIsHandling();                // 2029
// Id 2022: track 255, the entry the innermost handler's track had when it
// started; another track, the entry it had before the outermost handler run
// of the current object's block, else its current entry.
u8 AI_fn_ucEventGetTrackEntry(u32 ulTrack);
