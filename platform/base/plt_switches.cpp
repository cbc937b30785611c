#include "platform/base/plt_switches.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/base/plt_log.h"

namespace {

std::mutex g_oSaidLock;
bool g_bSaidFull = false;  // that the rest go unsaid was said
// Never destroyed: a switch may be read as late as static destruction.
std::set<std::string>& Said()
{
    static auto* s_poSaid = new std::set<std::string>;
    return *s_poSaid;
}

}  // namespace

bool PLT_fn_bParseSwitchNumber(const char* szText, u64 ullMin, u64 ullMax, u64* pullValue)
{
    if (!szText || !*szText)
        return false;
    u64 ullValue = 0;
    for (const char* p = szText; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        const u64 ullDigit = u64(*p - '0');
        if (ullValue > (~u64(0) - ullDigit) / 10)
            return false;  // past 64 bits
        ullValue = ullValue * 10 + ullDigit;
    }
    if (ullValue < ullMin || ullValue > ullMax)
        return false;
    *pullValue = ullValue;
    return true;
}

u32 PLT_fn_ulSwitchNumber(const char* szName, u32 ulMin, u32 ulMax, u32 ulDefault, const char* szInstead)
{
    const char* szText = std::getenv(szName);
    if (!szText || !*szText)
        return ulDefault;
    u64 ullValue = 0;
    if (PLT_fn_bParseSwitchNumber(szText, ulMin, ulMax, &ullValue))
        return u32(ullValue);
    char szWhy[96];
    std::snprintf(szWhy, sizeof szWhy, "not a whole number from %u to %u", ulMin, ulMax);
    PLT_fn_vSayBadSwitch(szName, szText, szWhy, szInstead);
    return ulDefault;
}

s32 PLT_fn_lSwitchWord(const char* szName, const char* const* apszWords, const char* szInstead)
{
    const char* szText = std::getenv(szName);
    if (!szText || !*szText)
        return -1;
    std::string sWords;
    for (s32 i = 0; apszWords[i]; ++i) {
        if (std::strcmp(szText, apszWords[i]) == 0)
            return i;
        sWords += sWords.empty() ? "" : apszWords[i + 1] ? ", " : " or ";
        sWords += apszWords[i];
    }
    PLT_fn_vSayBadSwitch(szName, szText, ("none of " + sWords).c_str(), szInstead);
    return -2;
}

bool PLT_fn_bFirstSaying(const char* szKey)
{
    std::lock_guard<std::mutex> guard(g_oSaidLock);
    if (Said().count(szKey))
        return false;
    // A value of countless bad entries would otherwise be remembered (and
    // said) entry by entry without end: past the bound nothing more is said.
    if (Said().size() >= PLT_C_ulSayingsKept) {
        if (!g_bSaidFull)
            PLT_fn_vLogF(PLT_C_ulLogError, "more bad switch values than %u: the rest are not said\n",
                         static_cast<unsigned>(PLT_C_ulSayingsKept));
        g_bSaidFull = true;
        return false;
    }
    return Said().insert(szKey).second;
}

u32 PLT_fn_ulSayingsKeptForTest()
{
    std::lock_guard<std::mutex> guard(g_oSaidLock);
    return u32(Said().size());
}

void PLT_fn_vSayBadSwitch(const char* szName, const char* szValue, const char* szWhy, const char* szInstead)
{
    if (!PLT_fn_bFirstSaying((std::string(szName) + "=" + szValue).c_str()))
        return;
    // A value as long as a log line would push out what is wrong with it:
    // its start is shown, marked as cut, and the reason always reaches the log.
    constexpr int c_lShown = 240;
    const bool bValueCut = std::strlen(szValue) > std::size_t(c_lShown);
    const bool bInsteadCut = std::strlen(szInstead) > std::size_t(2 * c_lShown);
    PLT_fn_vLogF(PLT_C_ulLogError, "%s=%.*s%s is %s: %.*s%s\n", szName, c_lShown, szValue, bValueCut ? "\xE2\x80\xA6" : "",
                 szWhy, 2 * c_lShown, szInstead, bInsteadCut ? "\xE2\x80\xA6" : "");
}

void PLT_fn_vForgetSaidSwitchesForTest()
{
    std::lock_guard<std::mutex> guard(g_oSaidLock);
    Said().clear();
    g_bSaidFull = false;
}
