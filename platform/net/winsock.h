#pragma once
// Winsock 2 over POSIX sockets: the calls the core library's transports make,
// with Winsock's names, return conventions (SOCKET_ERROR, INVALID_SOCKET) and
// per-thread last error (WSAGetLastError), whose values are the Windows socket
// error numbers. errno becomes one of them in one place, ErrorFromErrno.
//
// The socket constants (AF_INET, SOCK_STREAM, SOL_SOCKET, SO_REUSEADDR,
// TCP_NODELAY, FIONBIO, FIONREAD, ...) and records (sockaddr_in, in_addr,
// hostent, linger) are the system's own: Winsock shares their names and
// meaning. Everything else lives in namespace Winsock so that these names
// never meet the POSIX functions of the same name.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "platform/base/plt_types.h"

namespace Winsock {

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;
using WSAPOLLFD = pollfd;

constexpr u16 MakeWord(u8 low, u8 high)
{
    return static_cast<u16>(low | (high << 8));
}

// shutdown() directions.
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

// The Windows socket error numbers.
enum WsaError : int {
    WSA_NOT_ENOUGH_MEMORY = 8,
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEPFNOSUPPORT = 10046,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETOOMANYREFS = 10059,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAELOOP = 10062,
    WSAENAMETOOLONG = 10063,
    WSAEHOSTDOWN = 10064,
    WSAEHOSTUNREACH = 10065,
    WSAEPROCLIM = 10067,
    WSASYSNOTREADY = 10091,
    WSAVERNOTSUPPORTED = 10092,
    WSANOTINITIALISED = 10093,
    WSASYSCALLFAILURE = 10107,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

// The one table from errno to the Windows socket error numbers; an errno
// with no counterpart gives WSASYSCALLFAILURE.
inline int ErrorFromErrno(int iErrno);

inline int WSAGetLastError();
inline void WSASetLastError(int iError);

struct WSADATA {
    u16 wVersion;
    u16 wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
};

// Counted: every successful WSAStartup needs its WSACleanup. Answers 0 or the
// error (WSAVERNOTSUPPORTED below version 2.0, WSASYSNOTREADY while the
// subsystem is marked not ready, WSAEFAULT without a record).
inline int WSAStartup(u16 wVersionRequested, WSADATA* pData);
// SOCKET_ERROR with WSANOTINITIALISED when there is no start to undo.
inline int WSACleanup();

// Stand-in controls: the number of starts not yet cleaned up, and whether the
// socket subsystem is there at all (a machine without a network stack
// answers WSASYSNOTREADY to every start; ready by default).
inline int GetStartupCount();
inline void SetSubsystemReady(bool bReady);

// Sockets. New sockets need a started subsystem (WSANOTINITIALISED).
inline SOCKET socket(int af, int type, int protocol);
inline int closesocket(SOCKET s);
inline int bind(SOCKET s, const sockaddr* name, int namelen);
inline int listen(SOCKET s, int backlog);
inline SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
inline int connect(SOCKET s, const sockaddr* name, int namelen);
// Never raises SIGPIPE: a peer that went away is WSAECONNRESET.
inline int send(SOCKET s, const char* buf, int len, int flags);
inline int recv(SOCKET s, char* buf, int len, int flags);
inline int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen);
inline int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen);
inline int shutdown(SOCKET s, int how);
inline int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
inline int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
// FIONBIO (non-zero: non-blocking) and FIONREAD (bytes waiting).
inline int ioctlsocket(SOCKET s, long cmd, u32* argp);
inline int getsockname(SOCKET s, sockaddr* name, int* namelen);
inline int getpeername(SOCKET s, sockaddr* name, int* namelen);
// Timeout in milliseconds, negative: no limit. Answers the number of entries
// with events, 0 on time-out, SOCKET_ERROR on failure.
inline int WSAPoll(WSAPOLLFD* fds, u32 count, int timeout);

// Names. The results of gethostbyname and gethostbyaddr live in storage of
// the calling thread until its next lookup; null on failure with
// WSAHOST_NOT_FOUND (no such name), WSANO_DATA (no name for an address),
// WSATRY_AGAIN or WSANO_RECOVERY.
//
// Lookups read the hosts file first (/etc/hosts unless SetHostsFile named
// another), then ask the system's resolver when it is allowed. The local host
// name (and the empty name) answer the machine's own interface addresses, as
// Windows does: the first address up and not loopback first, loopback last.
inline int gethostname(char* name, int namelen);
inline hostent* gethostbyname(const char* name);
inline hostent* gethostbyaddr(const char* addr, int len, int type);
// INADDR_NONE for a text that is not a dotted IPv4 address.
inline u32 inet_addr(const char* cp);
// Dotted text in storage of the calling thread.
inline char* inet_ntoa(in_addr in);

// Stand-in control: the hosts file lookups read (null: /etc/hosts) and
// whether the system's resolver is asked after it. Tests name a file of their
// own and keep the resolver out, so that no lookup leaves the machine.
inline void SetHostsFile(const char* szPath, bool bSystemResolver);

}  // namespace Winsock

// The stand-in is all inline: the core library calls it, and so links with
// no library of its own below it.
#include "platform/net/winsock_calls.h"
#include "platform/net/winsock_names.h"
