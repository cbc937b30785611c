#pragma once
// The saved-game engine functions: the save-information record of named
// values, the list of saves, saving, reading and deleting a save, and four
// typed streams in which scripts keep their own data, all through the
// save-data container and the save slot service. Requests answer at once
// with a status code (1 started or done, 5 no container or service, 6 busy,
// 7 bad argument, 25 no service, record or another slot) and finish on the
// storage worker; scripts poll. String arguments are released on every path.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

// ---- save information ----
s32 AI_fn_lSaveNewInfo(s32 lSlot);                                     // 3194
s32 AI_fn_lSaveSetInfoValue(s32 lSlot, const char* szName, s32 lValue);  // 3196
s32 AI_fn_lSaveSetInfoFloat(s32 lSlot, const char* szName, f32 fValue);  // 3198
// 3195, 3197: the named value of the current record, else the default; 0
// without a container.
s32 AI_fn_lSaveGetInfoValue(s32 lSlot, const char* szName, s32 lDefault);
f32 AI_fn_fSaveGetInfoFloat(s32 lSlot, const char* szName, f32 fDefault);
s32 AI_fn_lSaveWriteInfo(s32 lSlot);                                   // 3193
s32 AI_fn_lSaveReadInfo(s32 lSlot);                                    // 3192

// ---- saves ----
s32 AI_fn_lSaveEnumerate(s32 lDevice, s32 lValue);                     // 3202
// 3204: the saves of the last enumeration; 0 while busy or without service
// or storage.
s32 AI_fn_lSaveGetCount();
s32 AI_fn_lSaveGetListValue(s32 lSave, s32 lIndex);                    // 3205: 0 when none
s32 AI_fn_lSaveGetListKey(s32 lSave);                                  // 3206: -1 when none
// 3207: "YYYY-MM-DDThh:mm:ssZ", the zero form for no date or the container
// itself; the empty string without a container or when the pool is full.
const u16* AI_fn_szSaveGetListDate(s32 lSave);
// 3210 with the current world's state, 3199 without.
s32 AI_fn_lSaveWrite(s32 lSlot, s32 lTag, const u16* wszName, const u16* wszComment, s32 lPassed, s32 lHeader);
s32 AI_fn_lSaveWriteNoWorld(s32 lSlot, s32 lTag, const u16* wszName, const u16* wszComment, s32 lPassed,
                            s32 lHeader);
s32 AI_fn_lSaveRead(s32 lSlot);                                        // 3211
s32 AI_fn_lSaveDelete(s32 lSave);                                      // 3212
s32 AI_fn_lSaveCheckSpace(s32 lValue);                                 // 3203
s32 AI_fn_lSaveSetSize(s32 lSize, s32 lCount);                         // 3201
void AI_fn_vSaveClear();                                               // 3200
bool AI_fn_bSaveHasLoadedData();                                       // 3220

// ---- streams: writes answer the stream's status (5 without a container);
// reads answer 0 or the zero value unless the container is reading; the
// vector and matrix reads write the caller's record ----
s32 AI_fn_lSaveStreamWriteInt(s32 lValue);                             // 3231
s32 AI_fn_lSaveStreamWriteFloat(f32 fValue);                           // 3232
s32 AI_fn_lSaveStreamWriteVector(const MTH_st_Vector3* pValue);        // 3233
s32 AI_fn_lSaveStreamWriteMatrix(const MTH_st_Matrix* pValue);         // 3234
s32 AI_fn_lSaveStreamWriteInt4(s32 lValue);                            // 3235
s32 AI_fn_lSaveStreamReadInt();                                        // 3221
f32 AI_fn_fSaveStreamReadFloat();                                      // 3222
void AI_fn_vSaveStreamReadVector(MTH_st_Vector3* pOut);                // 3223
void AI_fn_vSaveStreamReadMatrix(MTH_st_Matrix* pOut);                 // 3224
s32 AI_fn_lSaveStreamReadInt4();                                       // 3225
