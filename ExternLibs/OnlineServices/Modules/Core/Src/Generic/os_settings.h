#pragma once
// The online client's settings, read once when the core is created from the
// engine's key of the settings registry (REG_DWORD values; a missing or
// unusable value keeps its default).
#include "trov/core/trov_types.h"

namespace Os {

struct ClientSettings {
    // "OnlineDnsPort": the UDP port DNS queries go to.
    u16 m_usDnsPort = 53;
};

ClientSettings readClientSettings();

}  // namespace Os
