#pragma once
// The online client's settings, read from the engine's key of the settings
// registry (REG_DWORD numbers, REG_SZ texts); a missing or unusable value
// keeps its default.
#include "trov/core/trov_string.h"
#include "trov/core/trov_types.h"

namespace Os {

struct ClientSettings {
    // "OnlineDnsPort": the UDP port DNS queries go to.
    u16 m_usDnsPort = 53;
    // "OnlineConfigHost": the configuration service's host name. Empty: the
    // configuration request fails at once and nothing is sent.
    Trov::String m_oConfigurationHost;
    // "OnlineConfigPort": its TCP port.
    u16 m_usConfigurationPort = 3074;
};

// Read once when the core is created.
ClientSettings readClientSettings();

// One value of the client's key: a REG_SZ text (without its terminator), or a
// REG_DWORD number. False when missing or of another type.
bool readSettingText(const char* szName, Trov::String* pText);
bool readSettingNumber(const char* szName, u32* pulValue);

}  // namespace Os
