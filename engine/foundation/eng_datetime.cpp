/*
 * Turns a file time or a calendar moment into wide date and time texts by two separate routes. The
 * first goes from the file time to seconds since 1970, then to local calendar fields, and lets the
 * engine's language choose the order of the fields. The second passes calendar fields to a
 * replaceable formatter, which by default asks the C library for the forms of the user's locale.
 * Both build a narrow text first and widen it byte by byte.
 */
#include "engine/foundation/eng_datetime.h"

#include "engine/foundation/eng_language.h"
#include "trov/core/trov_system.h"

#include <clocale>
#include <cstdio>
#include <ctime>

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr s64 c_llEpochDelta = 11644473600LL;

// Copies at most 31 characters and then the terminator, so the target must hold
// ENG_C_ulDateTimeTextLength characters.
void Widen(const char* sz, char16_t* pwsz)
{
    u32 i = 0;
    for (; sz[i] && i + 1 < ENG_C_ulDateTimeTextLength; ++i)
        pwsz[i] = static_cast<char16_t>(static_cast<u8>(sz[i]));
    pwsz[i] = 0;
}

// Formats one field of the moment with the locale into the wide text; the
// bytes of a multi-byte locale are widened one by one.
bool FormatWithLocale(const std::tm* ptm, const char* szFormat, locale_t hLocale, char16_t* pwszOut, u32 ulCapacity)
{
    char text[256];
    const size_t ulLength = hLocale ? strftime_l(text, sizeof text, szFormat, ptm, hLocale)
                                    : std::strftime(text, sizeof text, szFormat, ptm);
    // strftime answers 0 when the text does not fit its buffer. A length equal to the capacity is
    // refused too, because the terminator needs one more place: 10 characters need a capacity of
    // 11.
    if (ulLength == 0 || ulLength >= ulCapacity)
        return false;
    // The bound is inclusive so that the terminator is copied with the text.
    for (size_t i = 0; i <= ulLength; ++i)
        pwszOut[i] = static_cast<char16_t>(static_cast<u8>(text[i]));
    return true;
}

bool DefaultLocaleDateTime(const Trov::CalendarTime* pstLocal, char16_t* pwszDate, char16_t* pwszTime, u32 ulCapacity)
{
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
    tm.tm_year = pstLocal->m_uwYear - 1900;
    tm.tm_mon = pstLocal->m_uwMonth - 1;
    tm.tm_mday = pstLocal->m_uwDay;
    tm.tm_hour = pstLocal->m_uwHour;
    tm.tm_min = pstLocal->m_uwMinute;
    tm.tm_sec = pstLocal->m_uwSecond;
    // The empty name selects the locale of the environment. If it cannot be made, the handle is
    // null and FormatWithLocale falls back to plain strftime.
    const locale_t hLocale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    const bool bDone = FormatWithLocale(&tm, "%x", hLocale, pwszDate, ulCapacity) &&
                       FormatWithLocale(&tm, "%X", hLocale, pwszTime, ulCapacity);
    if (hLocale)
        freelocale(hLocale);
    return bDone;
}

ENG_tdpfnLocaleDateTime s_pfnLocaleDateTime = &DefaultLocaleDateTime;

}  // namespace

void ENG_fn_vSetLocaleDateTimeFormatter(ENG_tdpfnLocaleDateTime pfnFormatter)
{
    s_pfnLocaleDateTime = pfnFormatter ? pfnFormatter : &DefaultLocaleDateTime;
}

bool ENG_fn_bFormatLocaleDateTime(const Trov::CalendarTime* pstLocal, char16_t* pwszDate, char16_t* pwszTime,
                                  u32 ulCapacity)
{
    // Checked here so that a replacement formatter always gets real buffers and room for at least
    // a terminator.
    if (!pstLocal || !pwszDate || !pwszTime || ulCapacity == 0)
        return false;
    return s_pfnLocaleDateTime(pstLocal, pwszDate, pwszTime, ulCapacity);
}

void ENG_fn_vFormatCalendar(u32 ulLanguage, s32 lYear, s32 lMonth, s32 lDay, s32 lHour, s32 lMinute,
                            char16_t* pwszDate, char16_t* pwszTime)
{
    char text[ENG_C_ulDateTimeTextLength];
    if (pwszDate) {
        switch (ulLanguage) {
        case ENG_e_LangEnglish:
            std::snprintf(text, sizeof text, "%d/%d/%d", lMonth, lDay, lYear);
            break;
        case ENG_e_LangJapanese:
            std::snprintf(text, sizeof text, "%d/%d/%d", lYear, lMonth, lDay);
            break;
        case ENG_e_LangGerman:
        case ENG_e_LangRussian:
        case ENG_e_LangCzech:
            std::snprintf(text, sizeof text, "%d.%d.%d", lDay, lMonth, lYear);
            break;
        case ENG_e_LangHungarian:
            std::snprintf(text, sizeof text, "%d.%d.%d.", lYear, lMonth, lDay);
            break;
        default:
            std::snprintf(text, sizeof text, "%d/%d/%d", lDay, lMonth, lYear);
            break;
        }
        Widen(text, pwszDate);
    }
    if (pwszTime) {
        if (ulLanguage == ENG_e_LangEnglish) {
            std::snprintf(text, sizeof text, "%d:%2.2d", lHour, lMinute);
        } else {
            // Hours 0 and 12 both show as 12, and 13 shows as 1; the suffix turns to PM at 12, so
            // 0:05 reads "12:05 AM".
            const s32 hour12 = lHour % 12 == 0 ? 12 : lHour % 12;
            std::snprintf(text, sizeof text, "%d:%2.2d %s", hour12, lMinute, lHour < 12 ? "AM" : "PM");
        }
        Widen(text, pwszTime);
    }
}

void ENG_fn_vFormatDateTime(u64 ullFileTime, char16_t* pwszDate, char16_t* pwszTime)
{
    // Both texts are emptied first, so a zero file time or a failed conversion leaves empty texts
    // instead of old contents.
    if (pwszDate)
        pwszDate[0] = 0;
    if (pwszTime)
        pwszTime[0] = 0;
    if (ullFileTime == 0)
        return;
    // 10,000,000 steps of 100 nanoseconds make a second. File time 116444736000000000 gives
    // 11644473600 seconds, which less the epoch delta is 0, the start of 1970.
    const s64 llSeconds = static_cast<s64>(ullFileTime / 10000000ULL) - c_llEpochDelta;
    Trov::CalendarTime stLocal;
    if (!Trov::GetCalendarTime(llSeconds, true, &stLocal))
        return;
    ENG_fn_vFormatCalendar(ENG_fn_ulGetLanguageId(), stLocal.m_uwYear, stLocal.m_uwMonth, stLocal.m_uwDay,
                           stLocal.m_uwHour, stLocal.m_uwMinute, pwszDate, pwszTime);
}
