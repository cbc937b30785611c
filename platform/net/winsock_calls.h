/*
 * Carries out Winsock's socket calls with the POSIX ones and turns their results into Winsock's
 * conventions. A failing POSIX call leaves its reason in errno; Fail translates that through
 * ErrorFromErrno into the calling thread's last error and answers the failure value. Arguments
 * refused before any system call set the last error directly. WSAStartup and WSACleanup keep a
 * process-wide count, and socket refuses to make a socket while it is 0, so a start must come
 * first.
 */
#pragma once
// The socket calls of the Winsock stand-in (included by winsock.h).
#include "platform/base/plt_wait.h"
#include "platform/net/winsock.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Winsock {
namespace Detail {

// One per thread, so a failure in one thread never replaces the error another is about to read.
inline thread_local int t_iLastError = 0;
// Successful starts not yet undone, shared by all threads; WSACleanup never takes it below 0.
inline std::atomic<int> g_iStartups{0};
inline std::atomic<bool> g_bReady{true};

// Records the failure of the POSIX call just made and answers the Winsock
// failure value of the call.
inline int Fail(int iResult = SOCKET_ERROR)
{
    // errno must still be that of the failed call, so nothing that may change it can come between
    // that call and this one.
    t_iLastError = ErrorFromErrno(errno);
    return iResult;
}

// Leaves the last error as it was: WSAGetLastError means something only after a call has reported
// failure.
inline int Succeed(int iResult)
{
    return iResult;
}

}  // namespace Detail

using namespace Detail;

// Several errno values may share one Winsock number, so the way back is not unique: EACCES and
// EPERM both give WSAEACCES.
inline int ErrorFromErrno(int iErrno)
{
    switch (iErrno) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    // EWOULDBLOCK has the same value on Linux, and a second label for it would not compile.
    case EAGAIN: return WSAEWOULDBLOCK;
    // A non-blocking connect under way: Winsock calls that "would block".
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    // Writing to a connection the peer has dropped.
    case EPIPE:
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSASYSCALLFAILURE;
    }
}

inline int WSAGetLastError()
{
    return t_iLastError;
}

inline void WSASetLastError(int iError)
{
    t_iLastError = iError;
}

// Errors are the return value itself and do not go into the thread's last error. Only a start that
// answers 0 is counted, so a refused one needs no WSACleanup.
inline int WSAStartup(u16 wVersionRequested, WSADATA* pData)
{
    if (!pData)
        return WSAEFAULT;
    if (!g_bReady.load(std::memory_order_acquire))
        return WSASYSNOTREADY;
    // The major version is the low byte and the minor the high one: 0x0202 is 2.2, while 0x0101
    // has major 1 and is refused.
    const u8 major = static_cast<u8>(wVersionRequested & 0xFF);
    const u8 minor = static_cast<u8>(wVersionRequested >> 8);
    std::memset(pData, 0, sizeof *pData);
    // Filled in before the version check, so a caller refused for its version can still read the
    // highest one offered.
    pData->wHighVersion = MakeWord(2, 2);
    if (major < 2)
        return WSAVERNOTSUPPORTED;
    // A request above 2.2 is served with 2.2, the highest there is.
    pData->wVersion = (major > 2 || minor > 2) ? MakeWord(2, 2) : wVersionRequested;
    std::strcpy(pData->szDescription, "Kova sockets over POSIX");
    std::strcpy(pData->szSystemStatus, "Running");
    g_iStartups.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

inline int WSACleanup()
{
    int n = g_iStartups.load(std::memory_order_acquire);
    // A plain subtraction could take the count below 0. Here a failed exchange reloads n and the
    // loop tests it again: if two threads undo a count of 1, one takes it to 0 and the other finds
    // n = 0 and fails. After a successful exchange n still holds the old count, at least 1.
    while (n > 0 && !g_iStartups.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
    }
    if (n <= 0) {
        t_iLastError = WSANOTINITIALISED;
        return SOCKET_ERROR;
    }
    return 0;
}

inline int GetStartupCount()
{
    return g_iStartups.load(std::memory_order_acquire);
}

inline void SetSubsystemReady(bool bReady)
{
    g_bReady.store(bReady, std::memory_order_release);
}

inline SOCKET socket(int af, int type, int protocol)
{
    if (g_iStartups.load(std::memory_order_acquire) <= 0) {
        t_iLastError = WSANOTINITIALISED;
        return INVALID_SOCKET;
    }
    // SOCK_CLOEXEC keeps the descriptor from being inherited by a program this process starts with
    // exec.
    const int s = ::socket(af, type | SOCK_CLOEXEC, protocol);
    return s < 0 ? Fail(INVALID_SOCKET) : Succeed(s);
}

inline int closesocket(SOCKET s)
{
    // Not repeated after EINTR: Linux has released the descriptor by then, and a second close
    // could hit one another thread has just opened.
    return ::close(s) < 0 ? Fail() : Succeed(0);
}

inline int bind(SOCKET s, const sockaddr* name, int namelen)
{
    return ::bind(s, name, static_cast<socklen_t>(namelen)) < 0 ? Fail() : Succeed(0);
}

inline int listen(SOCKET s, int backlog)
{
    return ::listen(s, backlog) < 0 ? Fail() : Succeed(0);
}

inline SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen)
{
    // The length goes in as the size of addr and comes back as the size of the address, by way of
    // a socklen_t because Winsock counts in int.
    socklen_t length = addrlen ? static_cast<socklen_t>(*addrlen) : 0;
    int r;
    do
        r = ::accept4(s, addr, addrlen ? &length : nullptr, SOCK_CLOEXEC);
    while (r < 0 && errno == EINTR);
    if (r < 0)
        return Fail(INVALID_SOCKET);
    if (addrlen)
        *addrlen = static_cast<int>(length);
    return r;
}

inline int connect(SOCKET s, const sockaddr* name, int namelen)
{
    // Unlike the transfers below, this is not repeated after EINTR: the connection goes on being
    // made, and a second call would report EALREADY. A non-blocking connect under way fails with
    // WSAEWOULDBLOCK.
    return ::connect(s, name, static_cast<socklen_t>(namelen)) < 0 ? Fail() : Succeed(0);
}

inline int send(SOCKET s, const char* buf, int len, int flags)
{
    // Checked before the cast, which would turn -1 into an enormous size_t.
    if (len < 0) {
        t_iLastError = WSAEINVAL;
        return SOCKET_ERROR;
    }
    ssize_t n;
    // MSG_NOSIGNAL turns the signal for a dropped connection into EPIPE, reported as
    // WSAECONNRESET. The count answered may be less than len, and the caller sends the rest.
    do
        n = ::send(s, buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n < 0 ? Fail() : static_cast<int>(n);
}

inline int recv(SOCKET s, char* buf, int len, int flags)
{
    if (len < 0) {
        t_iLastError = WSAEINVAL;
        return SOCKET_ERROR;
    }
    ssize_t n;
    do
        n = ::recv(s, buf, static_cast<size_t>(len), flags);
    while (n < 0 && errno == EINTR);
    // 0 is no failure: on a stream it means the peer has finished sending, provided len was not 0.
    return n < 0 ? Fail() : static_cast<int>(n);
}

inline int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen)
{
    if (len < 0) {
        t_iLastError = WSAEINVAL;
        return SOCKET_ERROR;
    }
    ssize_t n;
    do
        n = ::sendto(s, buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL, to, static_cast<socklen_t>(tolen));
    while (n < 0 && errno == EINTR);
    return n < 0 ? Fail() : static_cast<int>(n);
}

inline int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen)
{
    if (len < 0) {
        t_iLastError = WSAEINVAL;
        return SOCKET_ERROR;
    }
    socklen_t length = fromlen ? static_cast<socklen_t>(*fromlen) : 0;
    ssize_t n;
    do
        n = ::recvfrom(s, buf, static_cast<size_t>(len), flags, from, fromlen ? &length : nullptr);
    while (n < 0 && errno == EINTR);
    // On failure *fromlen keeps the caller's value; it is written only once a message has been
    // received.
    if (n < 0)
        return Fail();
    if (fromlen)
        *fromlen = static_cast<int>(length);
    return static_cast<int>(n);
}

inline int shutdown(SOCKET s, int how)
{
    // A direction other than SD_RECEIVE or SD_SEND shuts down both.
    const int posix = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : SHUT_RDWR;
    return ::shutdown(s, posix) < 0 ? Fail() : Succeed(0);
}

inline int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen)
{
    // The option's value is passed on unconverted, so it must have the layout the system expects
    // for that option.
    return ::setsockopt(s, level, optname, optval, static_cast<socklen_t>(optlen)) < 0 ? Fail() : Succeed(0);
}

inline int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen)
{
    socklen_t length = optlen ? static_cast<socklen_t>(*optlen) : 0;
    if (::getsockopt(s, level, optname, optval, &length) < 0)
        return Fail();
    if (optlen)
        *optlen = static_cast<int>(length);
    return 0;
}

inline int ioctlsocket(SOCKET s, long cmd, u32* argp)
{
    if (!argp) {
        t_iLastError = WSAEFAULT;
        return SOCKET_ERROR;
    }
    if (cmd == static_cast<long>(FIONBIO)) {
        // The flags are read first and only O_NONBLOCK is changed, since F_SETFL replaces the
        // whole set and would drop others such as O_APPEND.
        const int flags = ::fcntl(s, F_GETFL);
        if (flags < 0)
            return Fail();
        const int wanted = *argp ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
        return ::fcntl(s, F_SETFL, wanted) < 0 ? Fail() : Succeed(0);
    }
    if (cmd == static_cast<long>(FIONREAD)) {
        // The system writes an int, so it goes into a local one before being stored as u32.
        int pending = 0;
        if (::ioctl(s, FIONREAD, &pending) < 0)
            return Fail();
        *argp = pending > 0 ? static_cast<u32>(pending) : 0u;
        return 0;
    }
    // Commands other than the two above never reach the system.
    t_iLastError = WSAEINVAL;
    return SOCKET_ERROR;
}

inline int getsockname(SOCKET s, sockaddr* name, int* namelen)
{
    // A local length is always passed, and copied back only on success, so a failure leaves
    // *namelen as it was.
    socklen_t length = namelen ? static_cast<socklen_t>(*namelen) : 0;
    if (::getsockname(s, name, &length) < 0)
        return Fail();
    if (namelen)
        *namelen = static_cast<int>(length);
    return 0;
}

inline int getpeername(SOCKET s, sockaddr* name, int* namelen)
{
    socklen_t length = namelen ? static_cast<socklen_t>(*namelen) : 0;
    if (::getpeername(s, name, &length) < 0)
        return Fail();
    if (namelen)
        *namelen = static_cast<int>(length);
    return 0;
}

// A signal that cuts the wait short resumes it for what is left of the time
// given (the shared wait of the stand-ins).
inline int WSAPoll(WSAPOLLFD* fds, u32 count, int timeout)
{
    // WSAPOLLFD is pollfd itself, so the array needs no conversion.
    const int r = PLT_fn_iPoll(fds, count, timeout);
    return r < 0 ? Fail() : r;
}

}  // namespace Winsock
