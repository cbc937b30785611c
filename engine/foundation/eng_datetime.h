#pragma once
// The date and time texts of a file time in the current language's form.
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
