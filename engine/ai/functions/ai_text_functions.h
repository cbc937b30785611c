#pragma once
// Localized text, text object and time engine functions: the current
// language and its texts by id, display-text objects made and changed with
// the text settings AI code keeps, and an ISO 8601 UTC time stamp shown as
// the user's local date and time.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

// The text settings, one record for the program; only id 1372 resets them.
struct AI_st_TextSettings {
    u8 m_ucEnabled;     // set by id 1372, cleared by id 1373; read by nothing else
    u8 m_ucStateA;      // the text state's byte
    u8 m_ucColourMode;  // non-zero: the text state takes the colour pair
    s32 m_lFontKey;     // -1 or a key without a font: the default font
    f32 m_fStateB;      // the text state's float
    f32 m_fSizeX;       // the two size values the text is built with
    f32 m_fSizeY;
    u32 m_aulColours[2];
};
extern AI_st_TextSettings AI_g_stTextSettings;

// Id 1370: the current language number, 1 to 14.
s32 AI_fn_lTextGetLanguage();
// Id 1371: the localized text of the id (taken as its low 16 bits) in a new
// wide string of (2 * length + 35) / 32 units; the shared wide empty text
// when no table is loaded, the id has no text or the pool is full.
const u16* AI_fn_wszTextGetLocalized(s32 lId);
// Id 1372: enabled, and every other setting but the colour pair back to its
// default (0, font key -1); answers false.
bool AI_fn_bTextResetSettings();
// Id 1373: clears the enabled byte.
void AI_fn_vTextDisableSettings();
// Ids 1378, 1379, 1380: store the settings.
void AI_fn_vTextSetFont(s32 lFontKey, u32 ulStateA, f32 fStateB);
void AI_fn_vTextSetSize(f32 fSizeX, f32 fSizeY);
void AI_fn_vTextSetColours(u32 ulColourMode, s32 lColour1, s32 lColour2);
// Ids 1374 and 1375: a new text object of the (wide) text built with the
// settings, in the current world; null when the store has no object left.
// Release the text.
GAO_st_GameObject* AI_fn_poTextCreate(const char* szText);
GAO_st_GameObject* AI_fn_poTextCreateWide(const u16* wszText);
// Ids 1376 and 1377: the current object's text becomes the (wide) text,
// built with the settings; release the text.
void AI_fn_vTextSetString(const char* szText);
void AI_fn_vTextSetStringWide(const u16* wszText);
// Id 3145: the wide stamp "YYYY-MM-DDThh:mm:ssZ" (read as the format
// "%04u-%02u-%02uT%02u:%02u:%02uZ" reads it: all six fields must be read)
// in the local time zone, as the user's locale's short date, a space and its
// time with seconds, in a new wide string; the static wide text "???" for a
// null stamp, one that does not match or names no moment, a failed
// formatting or a full pool. Releases the stamp.
const u16* AI_fn_szTimeIsoToLocalText(const u16* wszStamp);
