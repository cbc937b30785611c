#include "engine/foundation/eng_datetime.h"

#include "engine/foundation/eng_language.h"
#include "trov/core/trov_system.h"

#include <cstdio>

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr s64 c_llEpochDelta = 11644473600LL;

void Widen(const char* sz, char16_t* pwsz)
{
    u32 i = 0;
    for (; sz[i] && i + 1 < ENG_C_ulDateTimeTextLength; ++i)
        pwsz[i] = static_cast<char16_t>(static_cast<u8>(sz[i]));
    pwsz[i] = 0;
}

}  // namespace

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
            const s32 hour12 = lHour % 12 == 0 ? 12 : lHour % 12;
            std::snprintf(text, sizeof text, "%d:%2.2d %s", hour12, lMinute, lHour < 12 ? "AM" : "PM");
        }
        Widen(text, pwszTime);
    }
}

void ENG_fn_vFormatDateTime(u64 ullFileTime, char16_t* pwszDate, char16_t* pwszTime)
{
    if (pwszDate)
        pwszDate[0] = 0;
    if (pwszTime)
        pwszTime[0] = 0;
    if (ullFileTime == 0)
        return;
    const s64 llSeconds = static_cast<s64>(ullFileTime / 10000000ULL) - c_llEpochDelta;
    Trov::CalendarTime stLocal;
    if (!Trov::GetCalendarTime(llSeconds, true, &stLocal))
        return;
    ENG_fn_vFormatCalendar(ENG_fn_ulGetLanguageId(), stLocal.m_uwYear, stLocal.m_uwMonth, stLocal.m_uwDay,
                           stLocal.m_uwHour, stLocal.m_uwMinute, pwszDate, pwszTime);
}
