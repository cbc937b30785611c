#pragma once
// IP Helper over Linux: the machine's adapters and their name servers, in the
// shape of GetAdaptersInfo and GetAdaptersAddresses (records chained in the
// caller's buffer, ERROR_BUFFER_OVERFLOW with the size needed when it is too
// small).
//
// An adapter is an interface that is up, is not the loopback and has an IPv4
// address (getifaddrs); its hardware address is read from
// /sys/class/net/<name>/address. Linux keeps its name servers for the whole
// machine in /etc/resolv.conf ("nameserver" lines, IPv4 and IPv6): they are
// listed on the first adapter.
//
// A test replaces the machine with a fixed network (SetFixedNetwork), so that
// what the calls answer never depends on where the test runs.
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/base/plt_types.h"

namespace IpHelper {

constexpr u32 ERROR_SUCCESS = 0;
constexpr u32 ERROR_INVALID_PARAMETER = 87;
constexpr u32 ERROR_BUFFER_OVERFLOW = 111;
constexpr u32 ERROR_NO_DATA = 232;

constexpr u32 MAX_ADAPTER_NAME_LENGTH = 256;
constexpr u32 MAX_ADAPTER_ADDRESS_LENGTH = 8;

// The address families GetAdaptersAddresses takes.
constexpr u32 AF_UNSPEC_FAMILY = AF_UNSPEC;

struct IP_ADDRESS_STRING {
    char String[16];  // dotted IPv4 text
};

struct IP_ADDR_STRING {
    IP_ADDR_STRING* Next;
    IP_ADDRESS_STRING IpAddress;
    IP_ADDRESS_STRING IpMask;
    u32 Context;
};

struct IP_ADAPTER_INFO {
    IP_ADAPTER_INFO* Next;
    u32 ComboIndex;
    char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
    u32 AddressLength;
    u8 Address[MAX_ADAPTER_ADDRESS_LENGTH];
    u32 Index;
    IP_ADDR_STRING IpAddressList;  // first address; more through Next
};

struct SOCKET_ADDRESS {
    sockaddr* lpSockaddr;
    int iSockaddrLength;
};

struct IP_ADAPTER_DNS_SERVER_ADDRESS {
    u32 Length;
    u32 Reserved;
    IP_ADAPTER_DNS_SERVER_ADDRESS* Next;
    SOCKET_ADDRESS Address;
};

struct IP_ADAPTER_ADDRESSES {
    u32 Length;
    u32 IfIndex;
    IP_ADAPTER_ADDRESSES* Next;
    char* AdapterName;
    IP_ADAPTER_DNS_SERVER_ADDRESS* FirstDnsServerAddress;
    u8 PhysicalAddress[MAX_ADAPTER_ADDRESS_LENGTH];
    u32 PhysicalAddressLength;
};

// Every adapter with its IPv4 addresses. ERROR_INVALID_PARAMETER without a
// size; ERROR_NO_DATA when the machine has no adapter; ERROR_BUFFER_OVERFLOW
// (and the size needed) when the buffer is null or smaller.
u32 GetAdaptersInfo(IP_ADAPTER_INFO* pAdapterInfo, u32* pOutBufLen);

// Every adapter with its name servers of the family (AF_UNSPEC: both; AF_INET
// or AF_INET6: that one). The same answers as GetAdaptersInfo; flags and the
// reserved pointer are ignored.
u32 GetAdaptersAddresses(u32 ulFamily, u32 ulFlags, void* pReserved, IP_ADAPTER_ADDRESSES* pAdapterAddresses,
                         u32* pOutBufLen);

// A fixed network in place of the machine's: adapters with one IPv4 address
// (dotted) and a hardware address each, and name servers as address texts of
// either family (listed on the first adapter; without adapters, on none).
struct FixedAdapter {
    const char* szAddress;
    u8 aucMac[6];
};
struct FixedNetwork {
    const FixedAdapter* pAdapters;
    u32 ulAdapters;
    const char* const* ppszDnsServers;
    u32 ulDnsServers;
};
// The calls answer from the network given (kept by address) until null puts
// the machine back.
void SetFixedNetwork(const FixedNetwork* pNetwork);

// The resolver configuration file read for name servers (null: /etc/resolv.conf).
void SetResolverFile(const char* szPath);

}  // namespace IpHelper
