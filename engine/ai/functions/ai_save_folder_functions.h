#pragma once
// The local save folder, language and transform-file engine functions. The
// save functions hand their arguments to the disk save device in order and
// answer its result unchanged (its negative codes included); a text the
// device gives is copied into a new AI string (the empty string when the
// pool is full), and string arguments are released on every path. Without
// a device they answer 0, -1, false or the null text.
//
// Transform files are small text files holding one transform each, in the
// save folder: a script's path is taken relative to it and refused when it
// could leave it. Their handles are indices (from 1) of a table of open
// files that this family keeps; every write is flushed, and AI shut-down
// closes them all.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

// Open transform files at a time.
constexpr u32 AI_C_ulTransformFiles = 16;

// ---- the save list ----
s32 AI_fn_lDiskGetSaveCount();                    // 1550
const u16* AI_fn_szDiskGetSaveName(s32 lIndex);   // 1551: null outside the list
const u16* AI_fn_szDiskGetSaveDate(s32 lIndex);   // 1552: null outside the list
const u16* AI_fn_szDiskGetSaveTime(s32 lIndex);   // 1553: null outside the list
const u16* AI_fn_szDiskGetCurrentDate();          // 1572
s32 AI_fn_lDiskEnumerate();                       // 1561, 1584: appends, as often as called
void AI_fn_vDiskClearList();                      // 1562
s32 AI_fn_lDiskFindSave(const u16* wszName);      // 1563
bool AI_fn_bDiskSaveExists(const u16* wszName);   // 1564
// 1558, 1582: 0, -32 list never made, -67 name (or its file) taken, -87 no
// file name can be made of it, -29 not written.
s32 AI_fn_lDiskSave(const u16* wszName, s32 lA, s32 lB);
// 1559, 1585: flag bit 0 restores the persistent variables, bit 1 the world
// state; 0, -48 bad index, -30 unreadable or damaged file (nothing restored).
s32 AI_fn_lDiskLoad(s32 lIndex, s32 lA, s32 lB, u32 ulFlags);
s32 AI_fn_lDiskDelete(s32 lIndex);                // 1560, 1583

// ---- the device's operations with fixed answers ----
const u16* AI_fn_szDiskGetText(s32 lA, s32 lB);   // 1554: the device's empty text
s32 AI_fn_lDiskQueryPair(s32 lA, s32 lB);         // 1555
void AI_fn_vDiskSetText(s32 lA, const u16* wsz);  // 1556, 1576: releases the text
void AI_fn_vDiskSetPair(s32 lA, s32 lB);          // 1557
const u16* AI_fn_szDiskGetEmptyText();            // 1565
s32 AI_fn_lDiskQueryA();                          // 1566
s32 AI_fn_lDiskQueryB();                          // 1567
s32 AI_fn_lDiskQueryC();                          // 1569, 1570, 1573
s32 AI_fn_lDiskQueryF();                          // 1571
bool AI_fn_bDiskQueryG(s32 lA);                   // 1574
void AI_fn_vDiskSetValue(s32 lA);                 // 1575, 1579
s32 AI_fn_lDiskQueryH();                          // 1577
s32 AI_fn_lDiskQueryI(s32 lA);                    // 1578
void AI_fn_vDiskCommand();                        // 1568, 1586

// ---- menus' texts ----
// 1580: the count with the language's thousands separators, or the cap
// followed by "+" when the count reaches it.
const u16* AI_fn_szFormatCountCapped(s32 lCount, s32 lCap);
// 2870: the number (1 to 14) of the current language's name in the
// language table; 0 for a name it does not hold.
u8 AI_fn_ucGetLanguageNumber();
// 2871: the current language's name.
const u16* AI_fn_szGetLanguageName();

// ---- transform files ----
// 2872: opens the file for writing (true) or reading; the handle, 0 when the
// path is refused, the file does not open or every handle is in use.
s32 AI_fn_lFileOpenText(const char* szPath, bool bWrite);
// 2873: the transform's first three columns as text; nothing for a handle
// that names no open file.
void AI_fn_vFileWriteTransform(s32 lFile, const MTH_st_Matrix* pMatrix);
// 2874: the next transform into the matrix's first three columns (the
// fourth untouched); true while the file is not at its end after the read,
// false for a handle that names no open file and for text that is not a
// transform (the numbers read before it are kept).
bool AI_fn_bFileReadTransform(s32 lFile, MTH_st_Matrix* pMatrix);
// AI shut-down: closes every open transform file.
void AI_fn_vCloseTransformFiles();
