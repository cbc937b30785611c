/*
 * Answers AI code's calls for localized text, display-text objects and local time. The text
 * settings live in one global record: the setters only store into it, and the create and change
 * calls read it when they run, so a setting must be stored before the text it is meant for. Those
 * calls, like the time conversion, release the string they are given, which the caller must not
 * use afterwards. The conversion reads the stamp, checks and formats it, then copies the result
 * into a pool string; a failure at one of these steps ends in the same static text.
 */
#include "engine/ai/functions/ai_text_functions.h"

#include "engine/ai/ai_context.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/ai/functions/ai_string_functions.h"
#include "engine/foundation/eng_datetime.h"
#include "engine/foundation/eng_language.h"
#include "engine/world/gao_script_objects.h"
#include "trov/core/trov_system.h"

#include <cstring>
#include <ctime>

// Font key -1 from the start, so text made before any settings call gets the default font.
AI_st_TextSettings AI_g_stTextSettings = {0, 0, 0, -1, 0.0f, 0.0f, 0.0f, {0, 0}};

namespace {

constexpr u16 kUnknownTime[] = {'?', '?', '?', 0};
// Characters of the joined date and time before the terminator.
constexpr u32 kTimeTextChars = 1023;

// Reads up to ulDigits decimal digits (after blanks, as the C library's
// scan of an unsigned field does); false when there is none.
bool ReadField(const u16*& p, u32 ulDigits, u32* pulValue)
{
    // Blanks are skipped before each field and do not count towards its width, so "2024- 3-01"
    // reads like "2024-03-01".
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    u32 ulValue = 0, n = 0;
    // With at most four digits per field the value stays below 10000 and cannot overflow.
    for (; n < ulDigits && *p >= '0' && *p <= '9'; ++n, ++p)
        ulValue = ulValue * 10 + (*p - '0');
    *pulValue = ulValue;
    return n > 0;
}

// The six fields of the stamp, read as "%04u-%02u-%02uT%02u:%02u:%02uZ"
// reads them: the "Z" after the last field is not needed for the count.
bool ReadStamp(const u16* p, u32 aulFields[6])
{
    static constexpr u32 kDigits[6] = {4, 2, 2, 2, 2, 2};
    // The 0 marks the last field: nothing is compared after it and any text that follows is
    // ignored.
    static constexpr char kAfter[6] = {'-', '-', 'T', ':', ':', 0};
    for (u32 i = 0; i < 6; ++i) {
        if (!ReadField(p, kDigits[i], &aulFields[i]))
            return false;
        // A stamp that ends early fails here, because its terminator differs from the separator;
        // nothing is read beyond it.
        if (kAfter[i] && *p++ != u16(kAfter[i]))
            return false;
    }
    return true;
}

// The local date and time of the UTC fields, joined by a space.
bool LocalText(const u32 aulFields[6], u16* pwszOut)
{
    // The C library counts years from 1900 and months from 0: 2024-03-05 is stored as 124, 2, 5.
    std::tm tm{};
    tm.tm_year = s32(aulFields[0]) - 1900;
    tm.tm_mon = s32(aulFields[1]) - 1;
    tm.tm_mday = s32(aulFields[2]);
    tm.tm_hour = s32(aulFields[3]);
    tm.tm_min = s32(aulFields[4]);
    tm.tm_sec = s32(aulFields[5]);
    const s64 llSeconds = s64(timegm(&tm));
    // The conversion also takes the 31st of June or the hour 25; only a
    // moment that reads back as written is one.
    Trov::CalendarTime stUtc;
    // 2023-06-31 comes back as 2023-07-01, so the month differs and the stamp is refused. A second
    // of 60 fails in the same way.
    if (!Trov::GetCalendarTime(llSeconds, false, &stUtc) || stUtc.m_uwYear != aulFields[0] ||
        stUtc.m_uwMonth != aulFields[1] || stUtc.m_uwDay != aulFields[2] || stUtc.m_uwHour != aulFields[3] ||
        stUtc.m_uwMinute != aulFields[4] || stUtc.m_uwSecond != aulFields[5])
        return false;
    Trov::CalendarTime stLocal;
    char16_t awDate[kTimeTextChars + 1], awTime[kTimeTextChars + 1];
    if (!Trov::GetCalendarTime(llSeconds, true, &stLocal) ||
        !ENG_fn_bFormatLocaleDateTime(&stLocal, awDate, awTime, kTimeTextChars + 1))
        return false;
    // The date, the space and the time share one limit of 1023 characters, so the terminator still
    // fits; pwszOut must hold 1024.
    u32 n = 0;
    for (const char16_t* p = awDate; *p && n < kTimeTextChars; ++p)
        pwszOut[n++] = *p;
    if (n < kTimeTextChars)
        pwszOut[n++] = ' ';
    for (const char16_t* p = awTime; *p && n < kTimeTextChars; ++p)
        pwszOut[n++] = *p;
    pwszOut[n] = 0;
    return true;
}

GAO_st_GameObject* CurrentObject()
{
    return AI_g_pstContext ? AI_g_pstContext->m_pstTargetObject : nullptr;
}

}  // namespace

s32 AI_fn_lTextGetLanguage()
{
    return s32(ENG_fn_ulGetLanguageId());
}

const u16* AI_fn_wszTextGetLocalized(s32 lId)
{
    if (!ENG_fn_pstGetStringTable())
        return AI_C_wszEmptyString;
    // Only the low 16 bits count: 65536 asks for key 0, whose text equals the default one below
    // and so gives the empty text.
    const char16_t* pwszText = ENG_fn_pwszGetLocalizedString(u16(lId));
    // Key 0 always answers the default text that stands for a missing one.
    if (!pwszText || pwszText == ENG_fn_pwszGetLocalizedString(0))
        return AI_C_wszEmptyString;
    u32 n = 0;
    while (pwszText[n])
        ++n;
    // This is 2n + 4 bytes rounded up to units of 32: 14 characters give 63 / 32 = 1 unit, 15 give
    // 65 / 32 = 2.
    auto* wsz = static_cast<u16*>(AI_fn_pNewTempUnits((2 * u64(n) + 35) / 32));
    if (!wsz)
        return AI_C_wszEmptyString;
    std::memcpy(wsz, pwszText, (size_t(n) + 1) * 2);
    return wsz;
}

bool AI_fn_bTextResetSettings()
{
    AI_st_TextSettings& s = AI_g_stTextSettings;
    // The colour pair may keep old values, since colour mode 0 means the text state does not take
    // it.
    s.m_ucEnabled = 1;
    s.m_ucStateA = 0;
    s.m_ucColourMode = 0;
    s.m_lFontKey = -1;
    s.m_fStateB = 0.0f;
    s.m_fSizeX = 0.0f;
    s.m_fSizeY = 0.0f;
    return false;
}

void AI_fn_vTextDisableSettings()
{
    AI_g_stTextSettings.m_ucEnabled = 0;
}

void AI_fn_vTextSetFont(s32 lFontKey, u32 ulStateA, f32 fStateB)
{
    AI_g_stTextSettings.m_lFontKey = lFontKey;
    // Cut to a byte: 256 is stored as 0.
    AI_g_stTextSettings.m_ucStateA = u8(ulStateA);
    AI_g_stTextSettings.m_fStateB = fStateB;
}

void AI_fn_vTextSetSize(f32 fSizeX, f32 fSizeY)
{
    AI_g_stTextSettings.m_fSizeX = fSizeX;
    AI_g_stTextSettings.m_fSizeY = fSizeY;
}

void AI_fn_vTextSetColours(u32 ulColourMode, s32 lColour1, s32 lColour2)
{
    AI_g_stTextSettings.m_ucColourMode = u8(ulColourMode);
    AI_g_stTextSettings.m_aulColours[0] = u32(lColour1);
    AI_g_stTextSettings.m_aulColours[1] = u32(lColour2);
}

GAO_st_GameObject* AI_fn_poTextCreate(const char* szText)
{
    const AI_st_TextSettings& s = AI_g_stTextSettings;
    GAO_st_GameObject* pObject = nullptr;
    GAO_fn_vCreateTextObject(&pObject, szText, u32(s.m_lFontKey), s.m_ucStateA, s.m_fStateB,
                             s.m_fSizeX, s.m_fSizeY, s.m_ucColourMode, s.m_aulColours);
    // Released only now, because the creation above still reads the text.
    AI_fn_vFreeTempString(szText);
    return pObject;
}

GAO_st_GameObject* AI_fn_poTextCreateWide(const u16* wszText)
{
    const AI_st_TextSettings& s = AI_g_stTextSettings;
    GAO_st_GameObject* pObject = nullptr;
    GAO_fn_vCreateWideTextObject(&pObject, wszText, u32(s.m_lFontKey),
                                 s.m_ucStateA, s.m_fStateB, s.m_fSizeX, s.m_fSizeY, s.m_ucColourMode, s.m_aulColours);
    AI_fn_vFreeTempString(wszText);
    return pObject;
}

void AI_fn_vTextSetString(const char* szText)
{
    const AI_st_TextSettings& s = AI_g_stTextSettings;
    GAO_fn_vSetTextObjectTextNarrow(u32(s.m_lFontKey), CurrentObject(), szText, s.m_ucStateA,
                                    s.m_fStateB, s.m_fSizeX, s.m_fSizeY, s.m_ucColourMode, s.m_aulColours);
    AI_fn_vFreeTempString(szText);
}

void AI_fn_vTextSetStringWide(const u16* wszText)
{
    const AI_st_TextSettings& s = AI_g_stTextSettings;
    GAO_fn_vSetTextObjectTextWide(u32(s.m_lFontKey), CurrentObject(), wszText,
                                  s.m_ucStateA, s.m_fStateB, s.m_fSizeX, s.m_fSizeY, s.m_ucColourMode, s.m_aulColours);
    AI_fn_vFreeTempString(wszText);
}

const u16* AI_fn_szTimeIsoToLocalText(const u16* wszStamp)
{
    u32 aulFields[6];
    u16 awText[kTimeTextChars + 1];
    const u16* wsz = nullptr;
    // The order matters: each step needs the one before it, and the fields are valid only once the
    // whole stamp was read.
    if (wszStamp && ReadStamp(wszStamp, aulFields) && LocalText(aulFields, awText))
        wsz = AI_fn_wszNewTempWideString(awText);
    // The stamp is released on failure as well, so the caller never has to.
    AI_fn_vFreeTempString(wszStamp);
    return wsz ? wsz : kUnknownTime;
}
