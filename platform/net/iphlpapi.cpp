/*
 * Lists the network adapters and name servers of a Linux machine as linked records packed into one
 * buffer of the caller. Read gathers Adapter and NameServer lists, from a fixed network if one is
 * set and otherwise from getifaddrs, sysfs and the resolver file. The two query calls then work
 * alike: add up the size needed, refuse a buffer that is too small, zero it and lay the records
 * out behind a moving pointer. The size sum and the layout must take the same steps, or the
 * records run past the buffer.
 */
#include "platform/net/iphlpapi.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace IpHelper {
namespace {

struct Adapter {
    std::string m_sName;
    u32 m_ulIndex = 0;
    u8 m_aucMac[6] = {};
    // 0 when no hardware address was read, otherwise 6; the query calls copy just this many bytes.
    u32 m_ulMacLength = 0;
    // Runs in step with m_aMasks: entry i of one belongs to entry i of the other, so both grow
    // together.
    std::vector<in_addr> m_aAddresses;
    std::vector<in_addr> m_aMasks;
};

struct NameServer {
    // Room for either family; ss_family tells which one it holds, and GetAdaptersAddresses filters
    // on it.
    sockaddr_storage m_stAddress;
    int m_iLength;
};

std::atomic<const FixedNetwork*> g_pFixed{nullptr};
// Guards g_sResolverFile alone; the fixed network goes through the atomic pointer.
std::mutex g_oFileLock;
std::string g_sResolverFile = "/etc/resolv.conf";

// "aa:bb:cc:dd:ee:ff" from the interface's sysfs entry; nothing for an
// interface without one (or with another length).
void ReadMac(Adapter* pAdapter)
{
    const std::string path = "/sys/class/net/" + pAdapter->m_sName + "/address";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return;
    unsigned b[6];
    // All six bytes must parse before any is stored, so a shorter address leaves the length at 0.
    if (std::fscanf(f, "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) == 6) {
        for (int i = 0; i < 6; ++i)
            pAdapter->m_aucMac[i] = static_cast<u8>(b[i]);
        pAdapter->m_ulMacLength = 6;
    }
    std::fclose(f);
}

// Tries the text as IPv4, then as IPv6; false means it is neither, and the callers drop the entry.
bool ParseServer(const char* szText, NameServer* pServer)
{
    std::memset(pServer, 0, sizeof *pServer);
    // Both pointers view the same zeroed storage, so the port and the other fields not set here
    // stay 0.
    sockaddr_in* v4 = reinterpret_cast<sockaddr_in*>(&pServer->m_stAddress);
    sockaddr_in6* v6 = reinterpret_cast<sockaddr_in6*>(&pServer->m_stAddress);
    if (::inet_pton(AF_INET, szText, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        pServer->m_iLength = sizeof(sockaddr_in);
        return true;
    }
    if (::inet_pton(AF_INET6, szText, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        pServer->m_iLength = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

void ReadMachine(std::vector<Adapter>* pAdapters, std::vector<NameServer>* pServers)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        // getifaddrs gives one entry per address, so an interface with two IPv4 addresses comes up
        // twice; the search by name gathers both under one Adapter.
        for (ifaddrs* it = list; it; it = it->ifa_next) {
            if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !(it->ifa_flags & IFF_UP) ||
                (it->ifa_flags & IFF_LOOPBACK) || !it->ifa_name)
                continue;
            Adapter* adapter = nullptr;
            for (Adapter& a : *pAdapters)
                if (a.m_sName == it->ifa_name)
                    adapter = &a;
            if (!adapter) {
                pAdapters->emplace_back();
                adapter = &pAdapters->back();
                adapter->m_sName = it->ifa_name;
                adapter->m_ulIndex = ::if_nametoindex(it->ifa_name);
                ReadMac(adapter);
            }
            adapter->m_aAddresses.push_back(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr);
            in_addr mask{};
            if (it->ifa_netmask && it->ifa_netmask->sa_family == AF_INET)
                mask = reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr;
            adapter->m_aMasks.push_back(mask);
        }
        ::freeifaddrs(list);
    }

    std::string path;
    {
        // The path is copied under the lock, so the file is read without holding it and
        // SetResolverFile never waits for the disk.
        std::lock_guard<std::mutex> lock(g_oFileLock);
        path = g_sResolverFile;
    }
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return;
    char line[512];
    // The widths in the sscanf format are one less than the arrays, leaving room for the
    // terminator. Lines with another keyword, or with no second word, are passed over.
    while (std::fgets(line, sizeof line, f)) {
        char keyword[16];
        char address[64];
        // A line longer than the buffer continues in the next read; its rest
        // never starts with the keyword and a separate address, so it is skipped.
        if (std::sscanf(line, " %15s %63s", keyword, address) != 2 || std::strcmp(keyword, "nameserver") != 0)
            continue;
        NameServer server;
        if (ParseServer(address, &server))
            pServers->push_back(server);
    }
    std::fclose(f);
}

void ReadFixed(const FixedNetwork& net, std::vector<Adapter>* pAdapters, std::vector<NameServer>* pServers)
{
    for (u32 i = 0; i < net.ulAdapters; ++i) {
        Adapter a;
        a.m_sName = "fixed" + std::to_string(i);
        // Counts from 1, as Linux does for interfaces: 0 is what if_nametoindex answers on
        // failure.
        a.m_ulIndex = i + 1;
        std::memcpy(a.m_aucMac, net.pAdapters[i].aucMac, 6);
        a.m_ulMacLength = 6;
        in_addr address{};
        if (::inet_pton(AF_INET, net.pAdapters[i].szAddress, &address) == 1) {
            a.m_aAddresses.push_back(address);
            a.m_aMasks.push_back(in_addr{htonl(0xFFFFFF00u)});
        }
        pAdapters->push_back(a);
    }
    for (u32 i = 0; i < net.ulDnsServers; ++i) {
        NameServer server;
        if (ParseServer(net.ppszDnsServers[i], &server))
            pServers->push_back(server);
    }
}

void Read(std::vector<Adapter>* pAdapters, std::vector<NameServer>* pServers)
{
    // The acquire pairs with the release in SetFixedNetwork, so the fields behind the pointer are
    // seen as they were filled in before it was set.
    if (const FixedNetwork* fixed = g_pFixed.load(std::memory_order_acquire))
        ReadFixed(*fixed, pAdapters, pServers);
    else
        ReadMachine(pAdapters, pServers);
}

// Rounds up to a multiple of 8, so that a record placed after another keeps its pointers aligned
// within the buffer: 13 gives 20 & ~7 = 16, and 16 stays 16.
constexpr u32 Aligned(u32 ulSize)
{
    return (ulSize + 7u) & ~7u;
}

void Dotted(in_addr address, char* szText)
{
    if (!::inet_ntop(AF_INET, &address, szText, 16))
        szText[0] = 0;
}

}  // namespace

// The network is read afresh on each call, so the size can grow between asking for it and passing
// the buffer; a caller must be ready for a second ERROR_BUFFER_OVERFLOW.
u32 GetAdaptersInfo(IP_ADAPTER_INFO* pAdapterInfo, u32* pOutBufLen)
{
    if (!pOutBufLen)
        return ERROR_INVALID_PARAMETER;
    std::vector<Adapter> adapters;
    std::vector<NameServer> servers;
    Read(&adapters, &servers);
    if (adapters.empty())
        return ERROR_NO_DATA;

    u32 needed = 0;
    // The first address sits inside IP_ADAPTER_INFO, so three addresses need two extra records.
    // The test for none keeps size() - 1 from wrapping round.
    for (const Adapter& a : adapters)
        needed += Aligned(sizeof(IP_ADAPTER_INFO)) +
                  Aligned(sizeof(IP_ADDR_STRING)) * (a.m_aAddresses.empty() ? 0u : u32(a.m_aAddresses.size() - 1));
    if (!pAdapterInfo || *pOutBufLen < needed) {
        *pOutBufLen = needed;
        return ERROR_BUFFER_OVERFLOW;
    }
    // Zeroing ends the chains: the last record of each keeps a null Next without being written
    // again.
    std::memset(pAdapterInfo, 0, needed);
    u8* at = reinterpret_cast<u8*>(pAdapterInfo);
    IP_ADAPTER_INFO* previous = nullptr;
    for (const Adapter& a : adapters) {
        IP_ADAPTER_INFO* info = reinterpret_cast<IP_ADAPTER_INFO*>(at);
        at += Aligned(sizeof(IP_ADAPTER_INFO));
        if (previous)
            previous->Next = info;
        previous = info;
        info->ComboIndex = a.m_ulIndex;
        info->Index = a.m_ulIndex;
        std::snprintf(info->AdapterName, sizeof info->AdapterName, "%s", a.m_sName.c_str());
        info->AddressLength = a.m_ulMacLength;
        std::memcpy(info->Address, a.m_aucMac, a.m_ulMacLength);
        // An adapter without an address shows "0.0.0.0", as the system's does.
        std::strcpy(info->IpAddressList.IpAddress.String, "0.0.0.0");
        std::strcpy(info->IpAddressList.IpMask.String, "0.0.0.0");
        IP_ADDR_STRING* entry = &info->IpAddressList;
        for (size_t i = 0; i < a.m_aAddresses.size(); ++i) {
            if (i > 0) {
                IP_ADDR_STRING* next = reinterpret_cast<IP_ADDR_STRING*>(at);
                at += Aligned(sizeof(IP_ADDR_STRING));
                entry->Next = next;
                entry = next;
            }
            Dotted(a.m_aAddresses[i], entry->IpAddress.String);
            Dotted(a.m_aMasks[i], entry->IpMask.String);
        }
    }
    return ERROR_SUCCESS;
}

// The family chooses name servers, not adapters: with AF_INET6 the same adapters are listed, but
// with IPv6 servers only.
u32 GetAdaptersAddresses(u32 ulFamily, u32, void*, IP_ADAPTER_ADDRESSES* pAdapterAddresses, u32* pOutBufLen)
{
    if (!pOutBufLen || (ulFamily != AF_UNSPEC && ulFamily != AF_INET && ulFamily != AF_INET6))
        return ERROR_INVALID_PARAMETER;
    std::vector<Adapter> adapters;
    std::vector<NameServer> all;
    Read(&adapters, &all);
    if (adapters.empty())
        return ERROR_NO_DATA;
    std::vector<NameServer> servers;
    for (const NameServer& s : all)
        if (ulFamily == AF_UNSPEC || s.m_stAddress.ss_family == ulFamily)
            servers.push_back(s);

    u32 needed = 0;
    for (const Adapter& a : adapters)
        needed += Aligned(sizeof(IP_ADAPTER_ADDRESSES)) + Aligned(u32(a.m_sName.size() + 1));
    // Counted once, not per adapter, because the loop below hangs the servers on the first record
    // alone.
    needed += u32(servers.size()) * (Aligned(sizeof(IP_ADAPTER_DNS_SERVER_ADDRESS)) + Aligned(sizeof(sockaddr_in6)));
    if (!pAdapterAddresses || *pOutBufLen < needed) {
        *pOutBufLen = needed;
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memset(pAdapterAddresses, 0, needed);
    u8* at = reinterpret_cast<u8*>(pAdapterAddresses);
    IP_ADAPTER_ADDRESSES* previous = nullptr;
    for (size_t n = 0; n < adapters.size(); ++n) {
        const Adapter& a = adapters[n];
        IP_ADAPTER_ADDRESSES* record = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(at);
        at += Aligned(sizeof(IP_ADAPTER_ADDRESSES));
        if (previous)
            previous->Next = record;
        previous = record;
        record->Length = sizeof(IP_ADAPTER_ADDRESSES);
        record->IfIndex = a.m_ulIndex;
        record->PhysicalAddressLength = a.m_ulMacLength;
        std::memcpy(record->PhysicalAddress, a.m_aucMac, a.m_ulMacLength);
        // The name lies in the buffer right behind its record, terminator included: "eth0" takes 5
        // bytes and moves the pointer by 8.
        record->AdapterName = reinterpret_cast<char*>(at);
        std::memcpy(at, a.m_sName.c_str(), a.m_sName.size() + 1);
        at += Aligned(u32(a.m_sName.size() + 1));
        if (n != 0)
            continue;
        IP_ADAPTER_DNS_SERVER_ADDRESS* last = nullptr;
        for (const NameServer& s : servers) {
            IP_ADAPTER_DNS_SERVER_ADDRESS* dns = reinterpret_cast<IP_ADAPTER_DNS_SERVER_ADDRESS*>(at);
            at += Aligned(sizeof(IP_ADAPTER_DNS_SERVER_ADDRESS));
            sockaddr* address = reinterpret_cast<sockaddr*>(at);
            // The slot has the size of the larger IPv6 address for either family, matching the sum
            // above; iSockaddrLength tells how much of it is used.
            at += Aligned(sizeof(sockaddr_in6));
            std::memcpy(address, &s.m_stAddress, static_cast<size_t>(s.m_iLength));
            dns->Length = sizeof(IP_ADAPTER_DNS_SERVER_ADDRESS);
            dns->Address.lpSockaddr = address;
            dns->Address.iSockaddrLength = s.m_iLength;
            if (last)
                last->Next = dns;
            else
                record->FirstDnsServerAddress = dns;
            last = dns;
        }
    }
    return ERROR_SUCCESS;
}

// A call that has already loaded the old pointer goes on reading it, so the old network must stay
// alive until such calls have returned.
void SetFixedNetwork(const FixedNetwork* pNetwork)
{
    g_pFixed.store(pNetwork, std::memory_order_release);
}

void SetResolverFile(const char* szPath)
{
    std::lock_guard<std::mutex> lock(g_oFileLock);
    // Null and an empty text both bring back the default; a read under way keeps the path it
    // copied.
    g_sResolverFile = szPath && *szPath ? szPath : "/etc/resolv.conf";
}

}  // namespace IpHelper
