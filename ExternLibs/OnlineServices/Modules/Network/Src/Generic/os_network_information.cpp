/*
 * Fills the core's lists of IPv4 addresses, hardware addresses and DNS servers from two IP Helper
 * queries, both run to the end inside start. The adapters are read first, and the DNS servers only
 * when an adapter address was found. Both readers append to the task's lists without clearing
 * them, so one task object serves one start. Addresses stay in network order throughout.
 */
#include "ExternLibs/OnlineServices/Modules/Network/Src/Generic/os_network_information.h"

#include <cstring>

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_logger.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_memory.h"
#include "platform/net/iphlpapi.h"
#include "platform/net/winsock.h"

namespace Os {
namespace {

constexpr u32 kAdapterInfoSize = 648;
constexpr u32 kAdapterAddressesSize = 144;

// Asks an IP Helper call with a first buffer and, when it answers with the
// size it needs, once more with that much. The buffer is the caller's to free
// (Trov::Free), also on failure.
template <typename T, typename F>
u32 AskGrowingOnce(u32 ulFirstSize, T** ppBuffer, F&& ask)
{
    // The call overwrites size with what it needs: if 648 bytes are too few for two entries, size
    // comes back as 1296 and the second buffer has that length. A list that grows again between
    // the two calls is not retried; the caller gets the error.
    u32 size = ulFirstSize;
    *ppBuffer = static_cast<T*>(Allocator()->AllocAligned(size, 16));
    u32 answer = ask(*ppBuffer, &size);
    if (answer == IpHelper::ERROR_BUFFER_OVERFLOW) {
        Trov::Free(*ppBuffer);
        *ppBuffer = static_cast<T*>(Allocator()->AllocAligned(size, 16));
        answer = ask(*ppBuffer, &size);
    }
    return answer;
}

}  // namespace

Trov::String formatMacAddress(const u8* pucMac)
{
    return formatText("%02x-%02x-%02x-%02x-%02x-%02x", pucMac[0], pucMac[1], pucMac[2], pucMac[3], pucMac[4],
                      pucMac[5]);
}

Trov::String formatIPAddress(u32 ulAddress)
{
    in_addr address;
    address.s_addr = ulAddress;
    return Trov::String(Winsock::inet_ntoa(address));
}

Result CoreTaskUpdateNetworkInformation::start()
{
    m_ulResult = readAdapters();
    if (m_ulResult == CoreResult::SUCCESS) {
        readDnsServers();
        // readDnsServers returns nothing, so a failed query and a machine without IPv4 DNS servers
        // both show up here as an empty list.
        if (m_aDnsAddresses.IsEmpty())
            m_ulResult = CoreResult::PRIMARY_DNS_IP_ADDESS_NOT_DETECTED;
    }
    return m_ulResult;
}

Result CoreTaskUpdateNetworkInformation::readAdapters()
{
    IpHelper::IP_ADAPTER_INFO* info = nullptr;
    const u32 answer = AskGrowingOnce(kAdapterInfoSize, &info, [](IpHelper::IP_ADAPTER_INFO* p, u32* pSize) {
        return IpHelper::GetAdaptersInfo(p, pSize);
    });
    if (answer == IpHelper::ERROR_SUCCESS) {
        for (const IpHelper::IP_ADAPTER_INFO* a = info; a; a = a->Next)
            for (const IpHelper::IP_ADDR_STRING* ip = &a->IpAddressList; ip; ip = ip->Next) {
                if (std::strcmp(ip->IpAddress.String, "0.0.0.0") == 0)
                    continue;
                m_aLocalAddresses.Append(Winsock::inet_addr(ip->IpAddress.String));
                MacAddress mac;
                // The address and its adapter's MAC are appended together, so equal indices belong
                // together. An adapter with two addresses has its MAC listed twice.
                std::memcpy(mac.m_aucBytes, a->Address, sizeof mac.m_aucBytes);
                m_aMacAddresses.Append(mac);
            }
    }
    Trov::Free(info);
    // Added after the adapters and without a MAC, so it ends the list and guarantees that element
    // 0 exists even when the query failed.
    m_aLocalAddresses.Append(Winsock::inet_addr("127.0.0.1"));
    m_ulPublicAddress = m_aLocalAddresses[0];
    return m_aMacAddresses.IsEmpty() ? CoreResult::MAC_ADDRESS_NOT_DETECTED : CoreResult::SUCCESS;
}

void CoreTaskUpdateNetworkInformation::readDnsServers()
{
    IpHelper::IP_ADAPTER_ADDRESSES* adapters = nullptr;
    const u32 answer =
        AskGrowingOnce(kAdapterAddressesSize, &adapters, [](IpHelper::IP_ADAPTER_ADDRESSES* p, u32* pSize) {
            return IpHelper::GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, p, pSize);
        });
    if (answer == IpHelper::ERROR_SUCCESS) {
        for (const IpHelper::IP_ADAPTER_ADDRESSES* a = adapters; a; a = a->Next)
            for (const IpHelper::IP_ADAPTER_DNS_SERVER_ADDRESS* d = a->FirstDnsServerAddress; d; d = d->Next) {
                // An IPv6 server has no IPv4 address to query.
                const sockaddr* sa = d->Address.lpSockaddr;
                // The length is tested before the cast below, which reads a whole sockaddr_in.
                if (!sa || sa->sa_family != AF_INET || d->Address.iSockaddrLength < int(sizeof(sockaddr_in)))
                    continue;
                const u32 address = reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr;
                m_aDnsAddresses.Append(address);
                OS_CORE_LOG(LOG_INFO, "Found DNS IP address: %s.", formatIPAddress(address).Text());
            }
    }
    Trov::Free(adapters);
}

}  // namespace Os
