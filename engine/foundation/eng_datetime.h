#pragma once
// The date and time texts of a file time in the current language's form.
#include "trov/core/trov_system.h"
#include "trov/core/trov_types.h"

// A file time counts 100-nanosecond steps since 1601-01-01 UTC. Each text
// buffer, when given, holds at least ENG_C_ulDateTimeTextLength characters.
// A file time of 0 gives two empty texts; otherwise the local date (English
// month/day/year, Japanese year/month/day, German, Russian and Czech
// day.month.year, Hungarian year.month.day., others day/month/year) and time
// ("H:MM" 0 to 23 in English, "H:MM AM"/"H:MM PM" 1 to 12 in the others).
constexpr u32 ENG_C_ulDateTimeTextLength = 32;
void ENG_fn_vFormatDateTime(u64 ullFileTime, char16_t* pwszDate, char16_t* pwszTime);

// The same for given local calendar fields and language (the part that does
// not depend on the clock or the time zone).
void ENG_fn_vFormatCalendar(u32 ulLanguage, s32 lYear, s32 lMonth, s32 lDay, s32 lHour, s32 lMinute,
                            char16_t* pwszDate, char16_t* pwszTime);

// ---- the user's locale ----
// Writes the short date and the time with hours, minutes and seconds of a
// local calendar moment in the form of the user's locale, each a terminated
// wide text of at most ulCapacity characters with its terminator; false when
// either cannot be formatted.
using ENG_tdpfnLocaleDateTime = bool (*)(const Trov::CalendarTime* pstLocal, char16_t* pwszDate, char16_t* pwszTime,
                                         u32 ulCapacity);
// The formatter in use: by default the C library's date ("%x") and time
// ("%X") of the environment's locale (LC_ALL, LC_TIME, LANG), or of the "C"
// locale when that one cannot be had. Null restores the default.
void ENG_fn_vSetLocaleDateTimeFormatter(ENG_tdpfnLocaleDateTime pfnFormatter);
bool ENG_fn_bFormatLocaleDateTime(const Trov::CalendarTime* pstLocal, char16_t* pwszDate, char16_t* pwszTime,
                                  u32 ulCapacity);
