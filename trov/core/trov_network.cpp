/*
 * Opens Winsock once for the process and keeps the machine's name and first IPv4 address as text.
 * Start and Stop share one flag under a lock and do not count calls: after two Starts a single
 * Stop closes Winsock. Both texts are empty until a Start fills them and again after a successful
 * Stop.
 */
#include "trov/core/trov_network.h"

#include "platform/net/winsock.h"
#include "trov/core/trov_text.h"

#include <cstring>
#include <mutex>

namespace Trov {
namespace Network {
namespace {

// Written only at start and stop, which the library's users do from one
// thread; the lock keeps a late reader from seeing half a name.
std::mutex g_oLock;
bool g_bStarted = false;
char g_szHostName[HostNameSize] = {};
char g_szAddress[AddressTextSize] = {};

}  // namespace

// Codes without a case of their own, such as WSAEFAULT, become Unknown.
ErrorCode StartErrorCode(s32 lWinsockError)
{
    switch (lWinsockError) {
    case Winsock::WSAEINPROGRESS: return Processing;
    case Winsock::WSAEPROCLIM: return Overflow;
    case Winsock::WSASYSNOTREADY: return DeviceNotReady;
    case Winsock::WSAVERNOTSUPPORTED: return Unsupported;
    default: return Unknown;
    }
}

ErrorCode StopErrorCode(s32 lWinsockError)
{
    switch (lWinsockError) {
    case Winsock::WSAEINPROGRESS: return Processing;
    case Winsock::WSAENETDOWN: return DeviceNotReady;
    case Winsock::WSANOTINITIALISED: return NotInitialized;
    default: return Unknown;
    }
}

bool Start()
{
    std::lock_guard<std::mutex> lock(g_oLock);
    if (g_bStarted)
        return true;
    ReportError(Ok);
    g_szHostName[0] = 0;
    g_szAddress[0] = 0;

    Winsock::WSADATA data;
    const int rc = Winsock::WSAStartup(Winsock::MakeWord(2, 2), &data);
    // WSAStartup returns its error code directly; WSAGetLastError cannot be relied on when startup
    // has failed.
    if (rc != 0) {
        ReportError(StartErrorCode(rc));
        return false;
    }

    char name[HostNameSize] = {};
    // A failed name or address lookup does not fail Start; the text concerned just stays empty.
    if (Winsock::gethostname(name, sizeof name) == 0) {
        StrCopy(sizeof g_szHostName, name, g_szHostName, sizeof g_szHostName);
        // The local name answers the machine's own addresses, the first one
        // that is not loopback first.
        if (const hostent* host = Winsock::gethostbyname(name); host && host->h_addr_list[0]) {
            in_addr address;
            std::memcpy(&address, host->h_addr_list[0], sizeof address);
            // inet_ntoa answers a buffer Winsock owns and reuses, so the text is copied at once.
            StrCopy(sizeof g_szAddress, Winsock::inet_ntoa(address), g_szAddress, sizeof g_szAddress);
        }
    }
    g_bStarted = true;
    return true;
}

bool Stop()
{
    std::lock_guard<std::mutex> lock(g_oLock);
    if (!g_bStarted)
        return true;
    // On failure the flag and both texts stay as they were, so Stop can be called again.
    if (Winsock::WSACleanup() != 0) {
        ReportError(StopErrorCode(Winsock::WSAGetLastError()));
        return false;
    }
    g_bStarted = false;
    g_szHostName[0] = 0;
    g_szAddress[0] = 0;
    return true;
}

bool IsStarted()
{
    std::lock_guard<std::mutex> lock(g_oLock);
    return g_bStarted;
}

const char* GetLocalHostName()
{
    return g_szHostName;
}

// The pointer is to the static buffer itself, so a later Stop empties the text a caller still
// holds.
const char* GetLocalAddressText()
{
    return g_szAddress;
}

}  // namespace Network
}  // namespace Trov
