/*
 * Answers host name, address and own-name queries in Winsock's style on top of POSIX calls. A
 * lookup fills the calling thread's HostStorage and returns pointers into it, so the next lookup
 * on that thread overwrites the earlier answer. Names are tried as a dotted address, as the
 * machine's own name, in the hosts file and last in the system's resolver; addresses go through
 * the hosts file and then the resolver. The file path and the resolver switch are shared by the
 * whole process and guarded by a lock. Both lookups need a startup count above zero, while
 * gethostname and the text conversions do not check it.
 */
#pragma once
// Host names of the Winsock stand-in (included by winsock.h): the hosts
// file, the machine's own interface addresses and, when allowed, the
// system's resolver.

#include "platform/net/winsock.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <new>
#include <string>
#include <unistd.h>

namespace Winsock {
namespace Detail {

inline constexpr int kMaxAliases = 64;
inline constexpr int kMaxAddresses = 16;

// Bounded copy, always terminated.
inline void CopyText(char* szDestination, size_t ulSize, const char* szSource)
{
    // A null source leaves an empty string. The terminator is written in any case, so ulSize must
    // be at least 1; with ulSize 4, "abcdef" becomes "abc".
    size_t n = 0;
    for (; szSource && szSource[n] && n + 1 < ulSize; ++n)
        szDestination[n] = szSource[n];
    szDestination[n] = 0;
}

// One thread's lookup result, reused by its next lookup.
struct HostStorage {
    // Finish fills this with pointers into the same object, so a finished HostStorage must not be
    // copied or moved.
    hostent stHost;
    char szName[256];
    char aszAliases[kMaxAliases][81];
    char* apAliases[kMaxAliases + 1];
    in_addr astAddresses[kMaxAddresses];
    char* apAddresses[kMaxAddresses + 1];
    int iAliases;
    int iAddresses;
    char szDotted[16];

    // Forgets addresses and aliases as well as the name, so it has to run before anything is
    // added.
    void Reset(const char* szHostName)
    {
        iAliases = 0;
        iAddresses = 0;
        CopyText(szName, sizeof szName, szHostName);
    }
    void AddAlias(const char* szAlias)
    {
        if (iAliases < kMaxAliases)
            CopyText(aszAliases[iAliases++], sizeof aszAliases[0], szAlias);
    }
    // A repeated address is kept once, so several hosts lines or interfaces can feed the same
    // list; what does not fit in the 16 places is dropped.
    void AddAddress(in_addr address)
    {
        for (int i = 0; i < iAddresses; ++i)
            if (astAddresses[i].s_addr == address.s_addr)
                return;
        if (iAddresses < kMaxAddresses)
            astAddresses[iAddresses++] = address;
    }
    hostent* Finish()
    {
        for (int i = 0; i < iAliases; ++i)
            apAliases[i] = aszAliases[i];
        // The pointer arrays have one slot more than the data, which leaves room for the closing
        // null even when a list is full.
        apAliases[iAliases] = nullptr;
        for (int i = 0; i < iAddresses; ++i)
            apAddresses[i] = reinterpret_cast<char*>(&astAddresses[i]);
        apAddresses[iAddresses] = nullptr;
        stHost.h_name = szName;
        stHost.h_aliases = apAliases;
        stHost.h_addrtype = AF_INET;
        stHost.h_length = sizeof(in_addr);
        stHost.h_addr_list = apAddresses;
        return &stHost;
    }
};

inline thread_local HostStorage t_stHost;

inline std::mutex g_oConfigLock;
inline std::string g_sHostsFile = "/etc/hosts";
inline bool g_bSystemResolver = true;

inline void Configuration(std::string* pPath, bool* pSystem)
{
    // Path and switch are copied under one lock so that they belong together; the file is then
    // read without holding it.
    std::lock_guard<std::mutex> lock(g_oConfigLock);
    *pPath = g_sHostsFile;
    *pSystem = g_bSystemResolver;
}

inline bool SameName(const char* a, const char* b)
{
    return strcasecmp(a, b) == 0;
}

// Walks the IPv4 lines of the hosts file: fn(address, fields, count) answers
// true to stop.
template <typename F>
inline void ForEachHostsLine(const std::string& path, F&& fn)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return;
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        if (char* hash = std::strchr(line, '#'))
            *hash = 0;
        // The fields point into line, so the callback must copy what it wants to keep.
        char* fields[2 + kMaxAliases];
        int count = 0;
        char* save = nullptr;
        for (char* token = strtok_r(line, " \t\r\n", &save); token && count < 2 + kMaxAliases;
             token = strtok_r(nullptr, " \t\r\n", &save))
            fields[count++] = token;
        if (count < 2)
            continue;
        in_addr address;
        if (::inet_pton(AF_INET, fields[0], &address) != 1)
            continue;
        if (fn(address, fields, count))
            break;
    }
    std::fclose(f);
}

// The machine's IPv4 interface addresses that are up: others first, loopback last.
inline void AddInterfaceAddresses(HostStorage* pStore)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (int loopbackPass = 0; loopbackPass < 2; ++loopbackPass)
            for (ifaddrs* it = list; it; it = it->ifa_next) {
                if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !(it->ifa_flags & IFF_UP))
                    continue;
                if (((it->ifa_flags & IFF_LOOPBACK) != 0) != (loopbackPass == 1))
                    continue;
                pStore->AddAddress(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr);
            }
        ::freeifaddrs(list);
    }
    if (pStore->iAddresses == 0) {
        in_addr loopback;
        loopback.s_addr = htonl(INADDR_LOOPBACK);
        pStore->AddAddress(loopback);
    }
}

inline int FromAddrInfoError(int iError)
{
    switch (iError) {
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
    case EAI_AGAIN: return WSATRY_AGAIN;
    default: return WSANO_RECOVERY;
    }
}

}  // namespace Detail

using namespace Detail;

inline void SetHostsFile(const char* szPath, bool bSystemResolver)
{
    std::lock_guard<std::mutex> lock(g_oConfigLock);
    g_sHostsFile = szPath && *szPath ? szPath : "/etc/hosts";
    g_bSystemResolver = bSystemResolver;
}

inline int gethostname(char* name, int namelen)
{
    if (!name || namelen <= 0) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    if (::gethostname(name, static_cast<size_t>(namelen)) < 0) {
        WSASetLastError(errno == ENAMETOOLONG ? WSAEFAULT : ErrorFromErrno(errno));
        return SOCKET_ERROR;
    }
    // POSIX does not promise a terminator when the name is cut to fit.
    name[namelen - 1] = 0;
    return 0;
}

// A name is looked up in a copy of the hosts file's path: memory running out
// there answers WSA_NOT_ENOUGH_MEMORY, as the system's lookups do.
inline hostent* gethostbyname(const char* name)
try {
    if (GetStartupCount() <= 0) {
        WSASetLastError(WSANOTINITIALISED);
        return nullptr;
    }
    if (!name) {
        WSASetLastError(WSAEFAULT);
        return nullptr;
    }
    HostStorage& store = t_stHost;
    store.Reset(name);

    // A dotted address stands for itself.
    in_addr dotted;
    if (::inet_pton(AF_INET, name, &dotted) == 1) {
        store.AddAddress(dotted);
        return store.Finish();
    }

    // Zeroed and passed one byte short, so the text stays terminated even if the name is cut.
    char local[256] = {};
    ::gethostname(local, sizeof local - 1);
    // An empty name asks for this machine. The machine's own name is answered from the interfaces
    // before the hosts file is opened, so an entry for it there has no effect.
    if (!*name || SameName(name, local)) {
        store.Reset(local);
        AddInterfaceAddresses(&store);
        return store.Finish();
    }

    std::string hostsFile;
    bool systemResolver;
    Configuration(&hostsFile, &systemResolver);
    bool found = false;
    ForEachHostsLine(hostsFile, [&](in_addr address, char** fields, int count) {
        // The first line that matches sets the official name and the aliases; later ones only add
        // their address. A line with the names alpha, beta and gamma, asked for beta, gives h_name
        // alpha with the aliases beta and gamma.
        for (int i = 1; i < count; ++i) {
            if (!SameName(fields[i], name))
                continue;
            if (!found) {
                store.Reset(fields[1]);
                for (int a = 2; a < count; ++a)
                    store.AddAlias(fields[a]);
                found = true;
            }
            store.AddAddress(address);
            break;
        }
        return false;
    });
    if (found)
        return store.Finish();
    if (!systemResolver) {
        WSASetLastError(WSAHOST_NOT_FOUND);
        return nullptr;
    }

    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* result = nullptr;
    const int rc = ::getaddrinfo(name, nullptr, &hints, &result);
    if (rc != 0) {
        WSASetLastError(FromAddrInfoError(rc));
        return nullptr;
    }
    // The canonical name replaces the asked one before the addresses go in, since Reset clears
    // them.
    if (result->ai_canonname)
        store.Reset(result->ai_canonname);
    for (addrinfo* it = result; it; it = it->ai_next)
        if (it->ai_family == AF_INET)
            store.AddAddress(reinterpret_cast<const sockaddr_in*>(it->ai_addr)->sin_addr);
    ::freeaddrinfo(result);
    if (!store.iAddresses) {
        WSASetLastError(WSANO_DATA);
        return nullptr;
    }
    return store.Finish();
} catch (const std::bad_alloc&) {
    WSASetLastError(WSA_NOT_ENOUGH_MEMORY);
    return nullptr;
}

inline hostent* gethostbyaddr(const char* addr, int len, int type)
try {
    if (GetStartupCount() <= 0) {
        WSASetLastError(WSANOTINITIALISED);
        return nullptr;
    }
    if (!addr || len != static_cast<int>(sizeof(in_addr))) {
        WSASetLastError(WSAEFAULT);
        return nullptr;
    }
    if (type != AF_INET) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return nullptr;
    }
    in_addr address;
    // Copied out before the storage is touched: addr may point into this thread's previous result.
    std::memcpy(&address, addr, sizeof address);
    HostStorage& store = t_stHost;

    std::string hostsFile;
    bool systemResolver;
    Configuration(&hostsFile, &systemResolver);
    bool found = false;
    ForEachHostsLine(hostsFile, [&](in_addr lineAddress, char** fields, int count) {
        if (lineAddress.s_addr != address.s_addr)
            return false;
        store.Reset(fields[1]);
        for (int a = 2; a < count; ++a)
            store.AddAlias(fields[a]);
        found = true;
        return true;
    });
    if (!found) {
        if (!systemResolver) {
            WSASetLastError(WSANO_DATA);
            return nullptr;
        }
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr = address;
        char host[NI_MAXHOST];
        // NI_NAMEREQD makes an address without a name fail, where the call would otherwise return
        // its digits as text.
        const int rc = ::getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr,
                                     0, NI_NAMEREQD);
        if (rc != 0) {
            // No name for the address: Winsock's "valid name, no data record".
            WSASetLastError(rc == EAI_NONAME ? WSANO_DATA : FromAddrInfoError(rc));
            return nullptr;
        }
        store.Reset(host);
    }
    // Added last, because Reset on either path has cleared the list.
    store.AddAddress(address);
    return store.Finish();
} catch (const std::bad_alloc&) {
    WSASetLastError(WSA_NOT_ENOUGH_MEMORY);
    return nullptr;
}

// Only four-part dotted decimal is accepted. The all-ones broadcast address yields the same value
// as an error, INADDR_NONE.
inline u32 inet_addr(const char* cp)
{
    in_addr address;
    if (!cp || ::inet_pton(AF_INET, cp, &address) != 1)
        return INADDR_NONE;
    return address.s_addr;
}

inline char* inet_ntoa(in_addr in)
{
    // Sixteen bytes hold the longest dotted form, 15 characters, and its terminator. The text has
    // a field of its own, so a host lookup does not disturb it.
    char* text = t_stHost.szDotted;
    if (!::inet_ntop(AF_INET, &in, text, sizeof t_stHost.szDotted))
        text[0] = 0;
    return text;
}

}  // namespace Winsock
