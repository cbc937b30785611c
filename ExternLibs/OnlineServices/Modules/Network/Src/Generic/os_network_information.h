#pragma once
// The machine's network information as the core keeps it: local IPv4
// addresses, the hardware address of each, and the IPv4 DNS servers, read
// through IP Helper when the core starts.
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_task.h"
#include "trov/core/trov_array.h"
#include "trov/core/trov_string.h"

namespace Os {

struct MacAddress {
    u8 m_aucBytes[6];
};

// "%02x-%02x-%02x-%02x-%02x-%02x".
Trov::String formatMacAddress(const u8* pucMac);
// The dotted text of an IPv4 address in network order.
Trov::String formatIPAddress(u32 ulAddress);

// All of its work is in start; its update reports done at once. MAC_ADDRESS_
// NOT_DETECTED without an adapter address, PRIMARY_DNS_IP_ADDESS_NOT_DETECTED
// without an IPv4 DNS server.
class CoreTaskUpdateNetworkInformation : public Task {
public:
    const char* getName() const override { return "CoreTaskUpdateNetworkInformation"; }
    Result start() override;
    Result getResult(bool* pAvailable) override
    {
        *pAvailable = true;
        return m_ulResult;
    }

    // Network order; 127.0.0.1 always last.
    const Trov::Array<u32>& getLocalAddresses() const { return m_aLocalAddresses; }
    // One per usable adapter address.
    const Trov::Array<MacAddress>& getMACAddresses() const { return m_aMacAddresses; }
    const Trov::Array<u32>& getDNSAddresses() const { return m_aDnsAddresses; }
    u32 getPublicAddress() const { return m_ulPublicAddress; }
    // Always zero on this platform.
    const u8* getPlatformAddress() const { return m_aucPlatformAddress; }

private:
    Result readAdapters();
    void readDnsServers();

    Trov::Array<u32> m_aLocalAddresses;
    Trov::Array<MacAddress> m_aMacAddresses;
    Trov::Array<u32> m_aDnsAddresses;
    u32 m_ulPublicAddress = 0;
    u8 m_aucPlatformAddress[20] = {};
    Result m_ulResult = CoreResult::SUCCESS;
};

}  // namespace Os
