#pragma once
// String engine functions: AI code's 8-bit and UTF-16 texts - numbers to
// text and back, padding, parts, characters, conversions, formatted UTF-16
// text and the name tables of AI models.
//
// Every string argument is released after use, on every path. A new string
// is a temporary of the AI string pool sized in whole 32-byte units as each
// function says (w the width, n the count, integer division); when the pool
// has no room, or a count or position is negative, the answer is the shared
// empty text of the result's kind and nothing is allocated. No text is
// written past its units. Widths: w >= 0 pads with blanks to at least w
// characters, -m with zeros (numbers) or on the other side (texts) to at
// least m; the text is never cut by the width.
#include "trov/core/trov_types.h"

struct AI_st_Model;

// A new temporary run of the units of the AI string pool (the first unit's
// bytes); null when the pool has no room for them.
void* AI_fn_pNewTempUnits(u64 ullUnits);

// ---- numbers to text ----
// Id 1210: "%*ld" (w >= 0) or "%0*ld" with -w; (max(|w|, 12) + 32) / 32 units.
const char* AI_fn_szStrFormatInt(s32 lValue, s32 lWidth);
// Id 1228: the same in lower-case hexadecimal.
const char* AI_fn_szStrFormatHex(s32 lValue, s32 lWidth);
// Id 1220: precision -1 "%*f" (six decimals), otherwise "%*.*f", zero-padded
// for w < 0; (max(|w|, 31) + 32) / 32 units, more for a longer text.
const char* AI_fn_szStrFormatFloat(f32 fValue, s32 lWidth, s32 lPrecision);
// Ids 1229, 1238, 1230: as 1210, 1228 and 1220 in UTF-16, in (2 * max(|w|,
// 12) + 33) / 32 units (31 for the float) and cut to max(|w|, 12) (31)
// characters.
const u16* AI_fn_wszStrFormatInt(s32 lValue, s32 lWidth);
const u16* AI_fn_wszStrFormatHex(s32 lValue, s32 lWidth);
const u16* AI_fn_wszStrFormatFloat(f32 fValue, s32 lWidth, s32 lPrecision);

// ---- text to numbers ----
// Ids 1221 and 1222: the C library's decimal integer and float conversions
// (0 for no number or a null text).
s32 AI_fn_lStrToInt(const char* szText);
f32 AI_fn_fStrToFloat(const char* szText);
// Ids 1231 and 1232: the same over the low bytes of the first 51 characters.
s32 AI_fn_lWStrToInt(const u16* wszText);
f32 AI_fn_fWStrToFloat(const u16* wszText);

// ---- parts and lengths ----
// Ids 1224 and 1234: characters before the terminator; 0 for a null text.
s32 AI_fn_lStrLength(const char* szText);
s32 AI_fn_lWStrLength(const u16* wszText);
// Ids 1223 and 1233: w >= 0 the text then blanks up to w characters, w < 0
// blanks first up to -w; (max(length, |w|) + 32) / 32 units (UTF-16: (2 *
// max + 33) / 32).
const char* AI_fn_szStrPad(const char* szText, s32 lWidth);
const u16* AI_fn_wszStrPad(const u16* wszText, s32 lWidth);
// Ids 1225, 1235, 1226, 1236: the first or the last n characters (the
// whole text when it is shorter); (n + 32) / 32 units for the n taken
// (UTF-16: (2n + 33) / 32).
const char* AI_fn_szStrLeft(const char* szText, s32 lCount);
const u16* AI_fn_wszStrLeft(const u16* wszText, s32 lCount);
const char* AI_fn_szStrRight(const char* szText, s32 lCount);
const u16* AI_fn_wszStrRight(const u16* wszText, s32 lCount);
// Ids 1227 and 1237: up to n characters starting after the character at the
// position (n = 0: to the end); the empty text for a position at or past the
// length.
const char* AI_fn_szStrMid(const char* szText, s32 lPosition, s32 lCount);
const u16* AI_fn_wszStrMid(const u16* wszText, s32 lPosition, s32 lCount);
// Ids 1241 and 1242: the character at the index; 0 at or past the length.
u8 AI_fn_ucStrCharAt(const char* szText, u32 ulIndex);
u16 AI_fn_uwWStrCharAt(const u16* wszText, u32 ulIndex);
// Ids 1243 and 1244: a one-character text of the low 8 (16) bits, one unit.
const char* AI_fn_szStrFromChar(s32 lCharacter);
const u16* AI_fn_wszStrFromChar(s32 lCharacter);

// ---- conversions and formatted text ----
// Id 1239: each UTF-16 unit's low byte; (length + 33) / 32 units.
const char* AI_fn_szStrFromWide(const u16* wszText);
// Id 1240: each byte widened; (2 * length + 35) / 32 units.
const u16* AI_fn_wszStrToWide(const char* szText);
// Ids 1245 to 1250: the UTF-16 format with its conversions applied to 32-bit
// arguments (S a UTF-16 text, V a value), formatted into 499 characters at
// most and copied into (2 * length + 35) / 32 units. Integer and character
// conversions take the value; "%s" takes a UTF-16 text and "%S" an 8-bit
// one; floating conversions and "%n" take their argument and write nothing;
// a conversion without an argument left takes 0 (a text: the empty text).
const u16* AI_fn_wszStrFormatS(const u16* wszFormat, const u16* wszA);
const u16* AI_fn_wszStrFormatV(const u16* wszFormat, u32 ulA);
const u16* AI_fn_wszStrFormatSS(const u16* wszFormat, const u16* wszA, const u16* wszB);
const u16* AI_fn_wszStrFormatVV(const u16* wszFormat, u32 ulA, u32 ulB);
const u16* AI_fn_wszStrFormatSV(const u16* wszFormat, const u16* wszA, u32 ulB);
const u16* AI_fn_wszStrFormatVS(const u16* wszFormat, u32 ulA, const u16* wszB);

// ---- name tables ----
// Id 1251: the value of the first entry of the model's name tables with the
// name; the default when none has it or the model has no tables.
s32 AI_fn_lStrLookupName(const char* szName, const AI_st_Model* pModel, s32 lDefault);
// Id 1252: the name of the last entry of table number table (at most 20)
// with the value, in (length + 32) / 32 units; the empty text otherwise.
const char* AI_fn_szStrNameOfValue(s32 lValue, const AI_st_Model* pModel, u32 ulTable);
