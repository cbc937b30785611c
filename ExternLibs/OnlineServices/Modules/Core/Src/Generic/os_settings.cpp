/*
 * Reads the client's settings from the current user's registry. readClientSettings starts from the
 * defaults in ClientSettings and lets each helper overwrite one only when a usable value is found.
 * Each read opens and closes the key itself, so one failed read does not affect the others.
 */
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_settings.h"

#include "platform/win32/win32_registry.h"

namespace Os {
namespace {
// The engine's settings key (the engine keeps its own settings there too).
constexpr const char* kSettingsKey = "Software\\Morvane\\Varn Pelmora\\1.0\\Engine\\";

// A port: 1 to 65535.
void readPort(const char* szName, u16* pusPort)
{
    // The range is checked before the cast because narrowing would hide a bad value: 70000 would
    // become port 4464.
    u32 value = 0;
    if (readSettingNumber(szName, &value) && value > 0 && value <= 0xFFFF)
        *pusPort = static_cast<u16>(value);
}
}  // namespace

bool readSettingNumber(const char* szName, u32* pulValue)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = REG_NONE;
    DWORD value = 0;
    DWORD size = sizeof value;
    // Type and size must both match before the value counts. The out value is written only after
    // that, which is what keeps a default intact.
    const bool ok = RegQueryValueEx(key, szName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                        ERROR_SUCCESS &&
                    type == REG_DWORD && size == sizeof value;
    RegCloseKey(key);
    if (ok)
        *pulValue = value;
    return ok;
}

bool readSettingText(const char* szName, Trov::String* pText)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = REG_NONE;
    DWORD size = 0;
    // The first query passes no buffer and only learns the type and the size in bytes. The second
    // fetches the data, and fails if the value has grown in between.
    bool ok = RegQueryValueEx(key, szName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ;
    if (ok) {
        Trov::String text;
        text.Resize(size);
        ok = size == 0 || RegQueryValueEx(key, szName, nullptr, &type, reinterpret_cast<BYTE*>(text.GetWritable(0)),
                                          &size) == ERROR_SUCCESS;
        if (ok) {
            // The stored terminator, if any, is not part of the text.
            u32 length = 0;
            // The registry does not promise a terminator, so the scan is bounded by size as well.
            // "abc" stored with its terminator has size 4 and gives length 3.
            while (length < size && text.Text()[length] != '\0')
                ++length;
            pText->Assign(text.Text(), length);
        }
    }
    RegCloseKey(key);
    return ok;
}

ClientSettings readClientSettings()
{
    ClientSettings settings;
    readPort("OnlineDnsPort", &settings.m_usDnsPort);
    readPort("OnlineConfigPort", &settings.m_usConfigurationPort);
    readSettingText("OnlineConfigHost", &settings.m_oConfigurationHost);
    return settings;
}

}  // namespace Os
