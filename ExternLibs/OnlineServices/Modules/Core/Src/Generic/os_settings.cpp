#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_settings.h"

#include "platform/win32/win32_registry.h"

namespace Os {
namespace {
// The engine's settings key (the engine keeps its own settings there too).
constexpr const char* kSettingsKey = "Software\\Morvane\\Varn Pelmora\\1.0\\Engine\\";
}  // namespace

ClientSettings readClientSettings()
{
    ClientSettings settings;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return settings;
    DWORD type = REG_NONE;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueEx(key, "OnlineDnsPort", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value && value > 0 && value <= 0xFFFF)
        settings.m_usDnsPort = static_cast<u16>(value);
    RegCloseKey(key);
    return settings;
}

}  // namespace Os
