/*
 * Implements TCP, UDP and local pipe sockets over the Winsock-style calls, together with address
 * handling, host name lookup and translation of system errors into the library's own codes. The
 * UDP and pipe kinds reuse the TCP class's handle, blocking flag, time-out and last error, and
 * replace the operations that differ. Blocking calls with a time-out of 0 or more wait through a
 * poll against a deadline; other calls go straight to the system. Most calls first reset the last
 * error and set it again on failure, so it has to be read before the next call. The pipe is
 * carried by an abstract Unix socket and moves between listening, connected and unconnected, with
 * one client served at a time. CreateTransport picks pipe or TCP from the address text.
 */
#include "trov/core/trov_socket.h"

#include "platform/net/winsock.h"
#include "trov/core/trov_error.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_text.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>
#include <new>
#include <thread>

#include <sys/un.h>

namespace Trov {
namespace {

// Null means the steady clock. It is atomic because a thread in a wait may read it while another
// installs a clock.
std::atomic<SocketClock> g_pfnClock{nullptr};

// With a clock of its own installed, a wait looks at the network in slices
// this long and measures its time-out on that clock.
constexpr int kClockSliceMs = 5;

// Objects made here must be given back to the same allocator, which is what Socket::Destroy does
// with the allocator it remembers.
template <typename T, typename... A>
T* NewFrom(Allocator* pAllocator, A&&... args)
{
    // The alignment asked for is at least 16, and more when the type needs it: a type aligned to 8
    // gets 16, one aligned to 32 gets 32.
    void* p = pAllocator->AllocAligned(sizeof(T), alignof(T) < 16 ? 16 : alignof(T));
    // When the allocator gives nothing, no constructor runs and the answer is null; the callers
    // have to test for it.
    return p ? new (p) T(static_cast<A&&>(args)...) : nullptr;
}

// The system calls take an int length. A u32 of 3000000000 would turn negative in a plain cast, so
// it is held at 2147483647; the caller learns from the answered count that less was moved.
int ClampLength(u32 ulLength)
{
    return ulLength > static_cast<u32>(INT_MAX) ? INT_MAX : static_cast<int>(ulLength);
}

// Accepts a dotted IPv4 text and nothing else, with no lookup. The address is answered in network
// byte order, and *pAddress keeps its old value on failure, which lets the callers pass a preset
// field.
bool ParseDotted(const char* szText, u32* pAddress)
{
    in_addr address;
    if (!szText || ::inet_pton(AF_INET, szText, &address) != 1)
        return false;
    *pAddress = address.s_addr;
    return true;
}

// Milliseconds on the transports' clock (a test's own when installed).
u64 PipeClockMs()
{
    // The pointer is loaded once into a local, so a clock removed between the test and the call
    // cannot lead to a call through null.
    if (const SocketClock clock = g_pfnClock.load(std::memory_order_acquire))
        return clock();
    // The steady clock does not jump when the wall time is set, so a deadline computed from it
    // stays valid.
    return static_cast<u64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
}

// One poll of one socket until a time on the transports' clock. Answers the
// poll's result (0: time-out).
int PollBefore(Winsock::WSAPOLLFD* pPoll, u64 ulDeadlineMs)
{
    // The deadline must come from PipeClockMs, so that it and the time compared with it are on one
    // clock.
    const SocketClock clock = g_pfnClock.load(std::memory_order_acquire);
    if (!clock) {
        const u64 now = PipeClockMs();
        // The difference is unsigned, so a deadline already past is turned into 0 first; without
        // the test it would wrap to a huge wait. With 0 the poll still looks once.
        const u64 left = ulDeadlineMs > now ? ulDeadlineMs - now : 0;
        // poll takes its wait as an int of milliseconds, so what is left is held at INT_MAX, about
        // 24.8 days.
        return Winsock::WSAPoll(pPoll, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
    }
    for (;;) {
        // An installed clock need not move with real time, so the system cannot be given the whole
        // wait. Each round polls for 5 ms of real time and then asks the clock; the socket is
        // looked at once even when the deadline has passed.
        const int r = Winsock::WSAPoll(pPoll, 1, kClockSliceMs);
        if (r != 0 || clock() >= ulDeadlineMs)
            return r;
    }
}

// One poll of one socket; timeout in seconds, negative for none. Answers the
// poll's result (0: time-out).
int PollOne(Winsock::WSAPOLLFD* pPoll, s32 lTimeoutSeconds)
{
    // Without a time-out there is no deadline to compute, so an installed clock plays no part and
    // the system waits until something happens.
    if (lTimeoutSeconds < 0)
        return Winsock::WSAPoll(pPoll, 1, -1);
    // The seconds are widened before the multiplication: 3000000 seconds are 3000000000 ms, more
    // than an s32 holds.
    return PollBefore(pPoll, PipeClockMs() + static_cast<u64>(lTimeoutSeconds) * 1000);
}

// A send with a time-out takes the room the system has, piece by piece,
// until all is sent or the time-out has passed: writable means only that
// some room exists, and one blocking send of more than that room would wait
// with no limit. Each piece is sent without blocking and leaves the
// socket's own mode alone (another thread may be reading it). Answers the
// bytes sent; when none went, -1 with *pError the system's error, or 0 when
// the time-out passed first.
int SendWithin(s32 lHandle, const char* pData, u32 ulLength, s32 lTimeoutSeconds, int* pError)
{
    *pError = 0;
    // The count sent is answered in a signed 32-bit value, so one call takes on no more than
    // INT_MAX bytes.
    const int iTotal = ClampLength(ulLength);
    // One deadline is set for the whole send. Computing it anew for each piece would let a slowly
    // reading peer stretch the call without end.
    const u64 deadline = PipeClockMs() + static_cast<u64>(lTimeoutSeconds) * 1000;
    int sent = 0;
    for (;;) {
        Winsock::WSAPOLLFD poll{};
        poll.fd = lHandle;
        poll.events = POLLOUT;
        const int r = PollBefore(&poll, deadline);
        if (r == 0)
            break;
        // A failed poll is passed on as if the send had failed, so both kinds of failure fetch
        // their error in the one place below. For a send of 10000 bytes where the system first
        // takes 4000, the next round sends 6000 from offset 4000.
        const int n = r == Winsock::SOCKET_ERROR ? r : Winsock::send(lHandle, pData + sent, iTotal - sent, MSG_DONTWAIT);
        if (n == Winsock::SOCKET_ERROR) {
            const int error = Winsock::WSAGetLastError();
            // The room seen was taken before the send: wait for more.
            if (error == Winsock::WSAEWOULDBLOCK)
                continue;
            *pError = error;
            break;
        }
        // If the deadline passes after 4000 of 10000 bytes, the loop ends through the poll's 0 and
        // the answer is 4000 with *pError still 0.
        sent += n;
        if (sent >= iTotal)
            return sent;
    }
    // What went is answered; a failure after it shows in the next send.
    return sent > 0 ? sent : -1;
}

// Sorts lookup errors into the results a HostRecord carries. WSANO_DATA counts as not found here;
// ResolveHost deals with it beforehand for a dotted address, where it means something else.
s32 HostResultFromWinsock(int iError)
{
    switch (iError) {
    case Winsock::WSAHOST_NOT_FOUND:
    case Winsock::WSANO_DATA: return HostRecord::NotFound;
    case Winsock::WSAEINPROGRESS: return HostRecord::Busy;
    case Winsock::WSATRY_AGAIN:
    case Winsock::WSAENETDOWN: return HostRecord::NotReady;
    case Winsock::WSANOTINITIALISED: return HostRecord::NotStarted;
    default: return HostRecord::Failed;
    }
}

// szText must have room for SocketAddress::TextSize characters. The address is in network byte
// order, and a failed conversion leaves the empty text.
void DottedText(u32 ulAddress, char* szText)
{
    in_addr address;
    address.s_addr = ulAddress;
    if (!::inet_ntop(AF_INET, &address, szText, SocketAddress::TextSize))
        szText[0] = 0;
}

}  // namespace

// ---------------------------------------------------------------- errors

s32 SocketErrorFromWinsock(s32 lWinsockError)
{
    // Anything not listed becomes SocketUnknown, so a system error never passes for SocketOk,
    // which only 0 gives.
    switch (lWinsockError) {
    case 0: return SocketOk;
    case Winsock::WSAEINVAL: return SocketInvalid;
    case Winsock::WSAEMFILE: return SocketTooManyOpen;
    case Winsock::WSAEWOULDBLOCK: return SocketWouldBlock;
    case Winsock::WSAEINPROGRESS: return SocketInProgress;
    case Winsock::WSAEALREADY: return SocketAlready;
    case Winsock::WSAENOTSOCK: return SocketNotSocket;
    case Winsock::WSAEDESTADDRREQ: return SocketNoDestination;
    case Winsock::WSAEMSGSIZE: return SocketMessageSize;
    case Winsock::WSAEPROTOTYPE: return SocketProtocolType;
    case Winsock::WSAENOPROTOOPT: return SocketNoProtocolOption;
    case Winsock::WSAEPROTONOSUPPORT: return SocketNoProtocol;
    case Winsock::WSAEOPNOTSUPP: return SocketNotSupported;
    case Winsock::WSAEAFNOSUPPORT: return SocketNoFamily;
    case Winsock::WSAEADDRINUSE: return SocketAddressInUse;
    case Winsock::WSAEADDRNOTAVAIL: return SocketAddressNotAvailable;
    case Winsock::WSAENETDOWN: return SocketNetworkDown;
    case Winsock::WSAENETUNREACH: return SocketNetworkUnreachable;
    case Winsock::WSAENETRESET: return SocketNetworkReset;
    case Winsock::WSAECONNABORTED: return SocketAborted;
    case Winsock::WSAECONNRESET: return SocketReset;
    case Winsock::WSAENOBUFS: return SocketNoBuffers;
    case Winsock::WSAEISCONN: return SocketConnected;
    case Winsock::WSAENOTCONN: return SocketNotConnected;
    case Winsock::WSAETIMEDOUT: return SocketTimedOut;
    case Winsock::WSAECONNREFUSED: return SocketRefused;
    case Winsock::WSAEHOSTDOWN: return SocketHostDown;
    case Winsock::WSAEHOSTUNREACH: return SocketHostUnreachable;
    default: return SocketUnknown;
    }
}

void SetSocketClock(SocketClock pfnClock)
{
    // The release store pairs with the acquire loads in the waits: a thread that sees the new
    // clock also sees what was set up before it was installed. Null brings the steady clock back.
    g_pfnClock.store(pfnClock, std::memory_order_release);
}

// ---------------------------------------------------------------- names

HostRecord ResolveHost(const char* szName)
{
    HostRecord record{};
    // The result starts as not found, so the early return for a null or empty name already carries
    // a proper answer.
    record.m_lResult = HostRecord::NotFound;
    if (!szName || !*szName)
        return record;

    u32 dotted = 0;
    // A name that is not dotted takes the forward lookup, and the first address of the list is the
    // one kept. A dotted text goes on to the reverse lookup below.
    if (!ParseDotted(szName, &dotted)) {
        const hostent* host = Winsock::gethostbyname(szName);
        if (!host || !host->h_addr_list[0]) {
            record.m_lResult = HostResultFromWinsock(Winsock::WSAGetLastError());
            return record;
        }
        StrCopy(sizeof record.m_szName, host->h_name, record.m_szName, sizeof record.m_szName);
        // The address is copied as raw bytes and so stays in network byte order, as the rest of
        // the socket code expects it.
        std::memcpy(&record.m_ulAddress, host->h_addr_list[0], sizeof record.m_ulAddress);
        record.m_lResult = HostRecord::Found;
        return record;
    }

    record.m_ulAddress = dotted;
    const hostent* host = Winsock::gethostbyaddr(reinterpret_cast<const char*>(&dotted), sizeof dotted, AF_INET);
    if (!host) {
        const int error = Winsock::WSAGetLastError();
        // For a reverse lookup WSANO_DATA means that the address has no name, which is no failure.
        // Other errors clear the address again, so a failed record does not carry one.
        if (error != Winsock::WSANO_DATA) {
            record.m_ulAddress = 0;
            record.m_lResult = HostResultFromWinsock(error);
            return record;
        }
        // A valid address without a name: the text given is its name.
        StrCopy(sizeof record.m_szName, szName, record.m_szName, sizeof record.m_szName);
        record.m_lResult = HostRecord::Found;
        return record;
    }
    StrCopy(sizeof record.m_szName, host->h_name, record.m_szName, sizeof record.m_szName);
    // The forward lookups below reuse the lookup storage: copy the aliases first.
    constexpr u32 kMaxAliases = 64;
    // Each alias is held in 81 bytes, and at most 64 are kept, so the table has a fixed 5184 bytes
    // on the stack whatever the name service answers.
    char aliases[kMaxAliases][81];
    u32 count = 0;
    for (char** alias = host->h_aliases; alias && *alias && count < kMaxAliases; ++alias)
        StrCopy(sizeof aliases[0], *alias, aliases[count++], sizeof aliases[0]);
    // An alias replaces the host's main name when its own forward lookup leads back to the address
    // asked for. The loop does not stop at a match, so the last such alias is the one kept.
    for (u32 i = 0; i < count; ++i) {
        const hostent* forward = Winsock::gethostbyname(aliases[i]);
        if (!forward || !forward->h_addr_list[0])
            continue;
        u32 address;
        std::memcpy(&address, forward->h_addr_list[0], sizeof address);
        char text[SocketAddress::TextSize];
        DottedText(address, text);
        // The comparison is on the dotted text, and looks at the first address of the alias alone.
        if (std::strcmp(text, szName) == 0)
            StrCopy(sizeof record.m_szName, aliases[i], record.m_szName, sizeof record.m_szName);
    }
    record.m_lResult = HostRecord::Found;
    return record;
}

// ---------------------------------------------------------------- address

bool SocketAddress::Set(const char* szHost, u16 usPort)
{
    u32 address = 0;
    // A dotted address needs no lookup: connecting to one must not depend on
    // the name service (a reverse lookup only names it).
    if (!ParseDotted(szHost, &address)) {
        // Null and empty names end here too: ResolveHost answers not found for them, the error is
        // reported and the address is left cleared.
        const HostRecord host = ResolveHost(szHost);
        if (host.m_lResult != HostRecord::Found) {
            ReportError(static_cast<u32>(host.m_lResult));
            Clear();
            return false;
        }
        address = host.m_ulAddress;
    }
    // The fields are written only once the address is known, and from a cleared state, so nothing
    // of an earlier address remains.
    Clear();
    m_usFamily = AF_INET;
    // Port and address are stored in network byte order: port 8080 is 0x1F90 and lies in memory as
    // 1F 90. ToSockaddr and FromSockaddr therefore copy the fields without converting, and GetPort
    // turns the port back.
    m_usPort = htons(usPort);
    m_ulAddress = address;
    return true;
}

void SocketAddress::SetAny(u16 usPort)
{
    Clear();
    m_usFamily = AF_INET;
    m_usPort = htons(usPort);
    m_ulAddress = htonl(INADDR_ANY);
}

void SocketAddress::Clear()
{
    *this = SocketAddress();
}

u16 SocketAddress::GetPort() const
{
    return ntohs(m_usPort);
}

void SocketAddress::GetText(char* szText) const
{
    DottedText(m_ulAddress, szText);
}

namespace {

// The structure is zeroed first, so its padding bytes go to the system as 0. The family is set to
// IPv4 whatever the address object holds.
sockaddr_in ToSockaddr(const SocketAddress& stAddress)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = stAddress.m_usPort;
    sa.sin_addr.s_addr = stAddress.m_ulAddress;
    return sa;
}

SocketAddress FromSockaddr(const sockaddr_in& sa)
{
    SocketAddress address;
    address.m_usFamily = AF_INET;
    address.m_usPort = sa.sin_port;
    address.m_ulAddress = sa.sin_addr.s_addr;
    return address;
}

}  // namespace

// ---------------------------------------------------------------- TCP socket

Socket::Socket(Allocator* pAllocator) : m_pAllocator(pAllocator ? pAllocator : GetDefaultAllocator()) {}

// Closes the handle straight through the system, without the reset of the other members that
// CloseSocket does, since the object ends here.
Socket::~Socket()
{
    // An owner that forgot CloseSocket must not leak the handle.
    if (m_lHandle != InvalidHandle)
        Winsock::closesocket(m_lHandle);
}

void Socket::Destroy()
{
    // The allocator is copied out first, because the member no longer exists once the destructor
    // has run. The object must have been made from that allocator, and nothing may touch it after
    // this call.
    Allocator* allocator = m_pAllocator;
    this->~Socket();
    allocator->Free(this);
}

// Must be called before another socket call can change the system's last error. It answers false
// so that callers can write the success test, then || and this call, as one return.
bool Socket::SetWinsockError()
{
    m_lLastError = SocketErrorFromWinsock(Winsock::WSAGetLastError());
    return false;
}

bool Socket::OpenHandle()
{
    m_lHandle = Winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    return m_lHandle != InvalidHandle || SetWinsockError();
}

bool Socket::Open()
{
    // An open handle is closed first, or it would be overwritten and lost. CloseSocket also resets
    // the blocking mode and the time-out, so both have to be set again after a reopen.
    if (IsOpen())
        CloseSocket();
    m_lLastError = SocketOk;
    return OpenHandle();
}

bool Socket::CloseSocket()
{
    if (IsOpen()) {
        Winsock::closesocket(m_lHandle);
        m_lHandle = InvalidHandle;
        // The next handle starts in the system's blocking mode, so the flag must say so again;
        // otherwise SetBlocking(false) would see no change and skip the system call.
        m_bBlocking = true;
        m_lTimeout = -1;
    }
    m_lLastError = SocketOk;
    return true;
}

bool Socket::Shutdown()
{
    return IsOpen() && Winsock::shutdown(m_lHandle, Winsock::SD_BOTH) == 0;
}

// Sends like Send but does not touch the socket's last error, neither to reset it nor to set it: a
// failure shows only as -1. The time-out rule is the same.
s32 Socket::SendDetached(const void* pData, u32 ulLength)
{
    if (!IsOpen())
        return -1;
    if (m_bBlocking && m_lTimeout >= 0) {
        int error;
        return SendWithin(m_lHandle, static_cast<const char*>(pData), ulLength, m_lTimeout, &error);
    }
    const int n = Winsock::send(m_lHandle, static_cast<const char*>(pData), ClampLength(ulLength), 0);
    return n == Winsock::SOCKET_ERROR ? -1 : n;
}

// Takes over a handle that is already connected. A handle held before is not closed, so this is
// for a fresh object such as the one Accept has just made.
void Socket::Attach(s32 lHandle, const SocketAddress& stPeer)
{
    m_lHandle = lHandle;
    m_stAddress = stPeer;
    m_lLastError = SocketOk;
}

bool Socket::BindTo(const SocketAddress& stLocal)
{
    const sockaddr_in sa = ToSockaddr(stLocal);
    if (Winsock::bind(m_lHandle, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
        return SetWinsockError();
    // The address is read back from the system instead of copied from the request: after a bind to
    // port 0 it holds the port the system chose.
    sockaddr_in bound{};
    int length = sizeof bound;
    if (Winsock::getsockname(m_lHandle, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return SetWinsockError();
    m_stAddress = FromSockaddr(bound);
    return true;
}

bool Socket::Bind(u16 usPort)
{
    m_lLastError = SocketOk;
    SocketAddress any;
    any.SetAny(usPort);
    return BindTo(any);
}

bool Socket::Bind(const char* szAddress, u16 usPort)
{
    if (!szAddress || !*szAddress)
        return Bind(usPort);
    m_lLastError = SocketOk;
    SocketAddress local;
    // Sets family and port; the parse below then replaces the address alone. Names are not looked
    // up here, so a text that is not dotted fails as not available.
    local.SetAny(usPort);
    if (!ParseDotted(szAddress, &local.m_ulAddress)) {
        m_lLastError = SocketAddressNotAvailable;
        return false;
    }
    return BindTo(local);
}

bool Socket::Connect(const char* szHost, u16 usPort)
{
    m_lLastError = SocketOk;
    SocketAddress peer;
    // The time-out covers the connection attempt alone. A host name is resolved here first, and
    // that takes as long as the lookup takes.
    if (!peer.Set(szHost, usPort)) {
        m_lLastError = SocketAddressNotAvailable;
        return false;
    }
    const sockaddr_in sa = ToSockaddr(peer);
    // This pair of tests is used throughout: a time-out counts only in blocking mode, and a
    // negative one means waiting without limit.
    if (m_bBlocking && m_lTimeout >= 0) {
        if (!ConnectWithin(reinterpret_cast<const sockaddr*>(&sa), sizeof sa))
            return false;
    } else if (Winsock::connect(m_lHandle, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        return SetWinsockError();
    }
    // Stored after success only, so a failed attempt leaves the earlier address in place.
    m_stAddress = peer;
    return true;
}

// The caller has checked that the socket is in blocking mode, so m_bBlocking stays true while the
// system's mode is switched for a moment.
bool Socket::ConnectWithin(const sockaddr* pPeer, int iLength)
{
    // The system's own connect gives up only after minutes on a peer that
    // never answers: the connect is started without blocking and its end
    // waited for with the time-out, then the socket blocks again.
    u32 mode = 1;
    if (Winsock::ioctlsocket(m_lHandle, static_cast<long>(FIONBIO), &mode) != 0)
        return SetWinsockError();
    int error = 0;
    bool bTimedOut = false;
    if (Winsock::connect(m_lHandle, pPeer, iLength) != 0) {
        error = Winsock::WSAGetLastError();
        // A connect that has merely been started reports one of these two codes. Another error is
        // final and goes past the wait to the restoring of the mode.
        if (error == Winsock::WSAEWOULDBLOCK || error == Winsock::WSAEINPROGRESS) {
            Winsock::WSAPOLLFD poll{};
            poll.fd = m_lHandle;
            poll.events = POLLOUT;
            const int r = PollOne(&poll, m_lTimeout);
            if (r == Winsock::SOCKET_ERROR) {
                error = Winsock::WSAGetLastError();
            } else if (r == 0) {
                bTimedOut = true;
            } else {
                // Writable means only that the attempt has ended, not that it succeeded. SO_ERROR
                // holds the outcome as an errno number, which is translated first because the
                // error table works on Winsock numbers.
                int pending = 0;
                int length = sizeof pending;
                if (Winsock::getsockopt(m_lHandle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending),
                                        &length) != 0)
                    error = Winsock::WSAGetLastError();
                else
                    error = pending ? Winsock::ErrorFromErrno(pending) : 0;
            }
        }
    }
    // Timed out, failed and connected all come through here, so blocking mode is restored before
    // the outcome is answered. The error was saved earlier, as this call may change the system's
    // last one.
    mode = 0;
    Winsock::ioctlsocket(m_lHandle, static_cast<long>(FIONBIO), &mode);
    if (bTimedOut) {
        m_lLastError = SocketTimedOut;
        return false;
    }
    if (error) {
        m_lLastError = SocketErrorFromWinsock(error);
        return false;
    }
    return true;
}

// Waits for one direction, with the socket's own time-out. On false, Wait has already set the last
// error, so callers just return.
bool Socket::WaitReady(bool bWrite)
{
    bool read = !bWrite, write = bWrite, error = false;
    return Wait(&read, &write, &error);
}

s32 Socket::Send(const void* pData, u32 ulLength)
{
    m_lLastError = SocketOk;
    if (m_bBlocking && m_lTimeout >= 0) {
        int error;
        const int n = SendWithin(m_lHandle, static_cast<const char*>(pData), ulLength, m_lTimeout, &error);
        // SendWithin leaves the error at 0 when time ran out before a byte went, and that is how a
        // time-out is told from a system failure.
        if (n < 0)
            m_lLastError = error ? SocketErrorFromWinsock(error) : SocketTimedOut;
        return n;
    }
    const int n = Winsock::send(m_lHandle, static_cast<const char*>(pData), ClampLength(ulLength), 0);
    if (n == Winsock::SOCKET_ERROR) {
        SetWinsockError();
        return -1;
    }
    return n;
}

s32 Socket::Receive(void* pBuffer, u32 ulSize)
{
    m_lLastError = SocketOk;
    if (m_bBlocking && m_lTimeout >= 0 && !WaitReady(false))
        return -1;
    const int n = Winsock::recv(m_lHandle, static_cast<char*>(pBuffer), ClampLength(ulSize), 0);
    if (n == Winsock::SOCKET_ERROR) {
        SetWinsockError();
        return -1;
    }
    // 0: the peer closed the connection; nothing failed on this side.
    return n;
}

// Each flag is both question and answer: true on entry asks for the condition, on return it tells
// whether it holds. A null pointer asks nothing. The wait follows m_lTimeout even in non-blocking
// mode, and a time-out of 0 just looks.
bool Socket::Wait(bool* pRead, bool* pWrite, bool* pError)
{
    m_lLastError = SocketOk;
    const bool wantRead = pRead && *pRead;
    const bool wantWrite = pWrite && *pWrite;
    const bool wantError = pError && *pError;
    Winsock::WSAPOLLFD poll{};
    poll.fd = m_lHandle;
    // The error condition is asked for as POLLPRI, urgent data. POLLERR, POLLHUP and POLLNVAL are
    // reported by poll without being asked for.
    poll.events = static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0) | (wantError ? POLLPRI : 0));
    const int r = PollOne(&poll, m_lTimeout);
    if (r == Winsock::SOCKET_ERROR)
        return SetWinsockError();
    const short events = poll.revents;
    // A handle that is not open makes poll return at once with POLLNVAL. It is treated like a
    // time-out for the flags, and told apart from it by the last error.
    if (r == 0 || (events & POLLNVAL)) {
        if (pRead)
            *pRead = false;
        if (pWrite)
            *pWrite = false;
        if (pError)
            *pError = false;
        m_lLastError = (events & POLLNVAL) ? SocketNotSocket : SocketTimedOut;
        return false;
    }
    // A closed or failed connection counts as readable and writable, as
    // select reports it: the next call then tells what happened.
    const short broken = POLLERR | POLLHUP;
    if (pRead)
        *pRead = wantRead && (events & (POLLIN | broken));
    if (pWrite)
        *pWrite = wantWrite && (events & (POLLOUT | broken));
    if (pError)
        *pError = wantError && (events & (POLLPRI | POLLERR));
    return true;
}

bool Socket::WaitFor(u32 ulMask)
{
    // Bit 0 asks for reading, bit 1 for writing, bit 2 for errors: a mask of 3 waits until the
    // socket can be read or written. Which of them came true is not answered.
    bool read = (ulMask & 1) != 0, write = (ulMask & 2) != 0, error = (ulMask & 4) != 0;
    return Wait(&read, &write, &error);
}

bool Socket::SetOption(int iLevel, int iName, int iValue)
{
    m_lLastError = SocketOk;
    return Winsock::setsockopt(m_lHandle, iLevel, iName, reinterpret_cast<const char*>(&iValue), sizeof iValue) ==
               0 ||
           SetWinsockError();
}

bool Socket::GetOption(int iLevel, int iName, int* pValue)
{
    m_lLastError = SocketOk;
    // The value is cleared first, so it is defined even when the system call fails.
    int length = sizeof *pValue;
    *pValue = 0;
    return Winsock::getsockopt(m_lHandle, iLevel, iName, reinterpret_cast<char*>(pValue), &length) == 0 ||
           SetWinsockError();
}

bool Socket::SetReuseAddress(bool bReuse)
{
    return SetOption(SOL_SOCKET, SO_REUSEADDR, bReuse ? 1 : 0);
}

bool Socket::GetReuseAddress()
{
    int value;
    // False means either that the option is off or that it could not be read; the last error tells
    // the two apart. The other getters built on GetOption work the same way.
    return GetOption(SOL_SOCKET, SO_REUSEADDR, &value) && value != 0;
}

bool Socket::SetBlocking(bool bBlocking)
{
    m_lLastError = SocketOk;
    if (bBlocking == m_bBlocking)
        return true;
    u32 nonBlocking = bBlocking ? 0 : 1;
    if (Winsock::ioctlsocket(m_lHandle, static_cast<long>(FIONBIO), &nonBlocking) != 0)
        return SetWinsockError();
    // The flag follows the system: it changes only after the call succeeded, so the time-out tests
    // keep matching the real mode of the handle.
    m_bBlocking = bBlocking;
    return true;
}

bool Socket::SetSendBuffer(u32 ulSize)
{
    return SetOption(SOL_SOCKET, SO_SNDBUF, static_cast<int>(ulSize > INT_MAX ? INT_MAX : ulSize));
}

u32 Socket::GetSendBuffer()
{
    int value;
    return GetOption(SOL_SOCKET, SO_SNDBUF, &value) && value > 0 ? static_cast<u32>(value) : 0;
}

bool Socket::SetReceiveBuffer(u32 ulSize)
{
    return SetOption(SOL_SOCKET, SO_RCVBUF, static_cast<int>(ulSize > INT_MAX ? INT_MAX : ulSize));
}

u32 Socket::GetReceiveBuffer()
{
    int value;
    return GetOption(SOL_SOCKET, SO_RCVBUF, &value) && value > 0 ? static_cast<u32>(value) : 0;
}

u32 Socket::GetPendingBytes()
{
    m_lLastError = SocketOk;
    u32 pending = 0;
    if (Winsock::ioctlsocket(m_lHandle, static_cast<long>(FIONREAD), &pending) != 0) {
        SetWinsockError();
        return 0;
    }
    // A result of 0 is also what a failure gives, with the last error then set.
    return pending;
}

const char* Socket::GetAddressText()
{
    // The text lies in the socket itself, so the pointer is good while the socket lives and the
    // next call overwrites the text. It shows the peer after Connect or Attach, the local address
    // after a bind.
    m_stAddress.GetText(m_szAddressText);
    return m_szAddressText;
}

// The socket answered is a new object that the caller owns and gives back with Destroy. It does
// not take over this socket's time-out or blocking mode.
Socket* Socket::Accept()
{
    m_lLastError = SocketOk;
    if (m_bBlocking && m_lTimeout >= 0 && !WaitReady(false))
        return nullptr;
    sockaddr_in peer{};
    int length = sizeof peer;
    const s32 handle = Winsock::accept(m_lHandle, reinterpret_cast<sockaddr*>(&peer), &length);
    if (handle == Winsock::INVALID_SOCKET) {
        SetWinsockError();
        return nullptr;
    }
    Socket* accepted = NewFrom<Socket>(m_pAllocator, m_pAllocator);
    if (!accepted) {
        // No object exists yet to own the accepted handle, so it has to be closed here or it would
        // stay open.
        Winsock::closesocket(handle);
        m_lLastError = SocketNoBuffers;
        return nullptr;
    }
    accepted->Attach(handle, FromSockaddr(peer));
    return accepted;
}

bool Socket::Listen(s32 lBacklog)
{
    m_lLastError = SocketOk;
    return Winsock::listen(m_lHandle, lBacklog) == 0 || SetWinsockError();
}

bool Socket::SetDelay(bool bDelay)
{
    // The system's option is the opposite of this one: TCP_NODELAY at 1 switches the delay off, so
    // the value is turned round here and again in GetDelay.
    return SetOption(IPPROTO_TCP, TCP_NODELAY, bDelay ? 0 : 1);
}

bool Socket::GetDelay()
{
    int value;
    return GetOption(IPPROTO_TCP, TCP_NODELAY, &value) && value == 0;
}

bool Socket::SetLinger(bool bLinger)
{
    m_lLastError = SocketOk;
    linger current{};
    int length = sizeof current;
    // The current setting is read first, because the option carries the on switch and the linger
    // time together: writing back the structure read changes the switch and keeps the time.
    if (Winsock::getsockopt(m_lHandle, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&current), &length) != 0)
        return SetWinsockError();
    if ((current.l_onoff != 0) == bLinger)
        return true;
    current.l_onoff = bLinger ? 1 : 0;
    return Winsock::setsockopt(m_lHandle, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&current),
                               sizeof current) == 0 ||
           SetWinsockError();
}

bool Socket::GetLinger()
{
    m_lLastError = SocketOk;
    linger current{};
    int length = sizeof current;
    if (Winsock::getsockopt(m_lHandle, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&current), &length) != 0)
        return SetWinsockError();
    return current.l_onoff != 0;
}

u32 Socket::GetLingerTime()
{
    m_lLastError = SocketOk;
    linger current{};
    int length = sizeof current;
    if (Winsock::getsockopt(m_lHandle, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&current), &length) != 0) {
        SetWinsockError();
        return 0;
    }
    // The time is answered whether lingering is on or off; GetLinger tells which.
    return current.l_linger > 0 ? static_cast<u32>(current.l_linger) : 0;
}

// ---------------------------------------------------------------- UDP socket

bool UdpSocket::OpenHandle()
{
    m_lHandle = Winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    return m_lHandle != InvalidHandle || SetWinsockError();
}

namespace {
// Shared refusal for the operations a datagram socket does not have: it sets the last error and
// gives back the answer passed in, without a system call.
template <typename R>
R StreamOnly(s32* pError, R result)
{
    *pError = SocketNotSupported;
    return result;
}
}  // namespace

bool UdpSocket::Connect(const char*, u16) { return StreamOnly(&m_lLastError, false); }
// The type is spelled out because nullptr alone would deduce its own type and not Socket*.
Socket* UdpSocket::Accept() { return StreamOnly<Socket*>(&m_lLastError, nullptr); }
bool UdpSocket::Listen(s32) { return StreamOnly(&m_lLastError, false); }
bool UdpSocket::SetDelay(bool) { return StreamOnly(&m_lLastError, false); }
bool UdpSocket::GetDelay() { return StreamOnly(&m_lLastError, false); }
bool UdpSocket::SetLinger(bool) { return StreamOnly(&m_lLastError, false); }
bool UdpSocket::GetLinger() { return StreamOnly(&m_lLastError, false); }
u32 UdpSocket::GetLingerTime() { return StreamOnly(&m_lLastError, 0u); }

// The destination is given with each datagram, so no connection is needed. With a time-out set,
// the call first waits for room to send.
s32 UdpSocket::SendTo(const void* pData, u32 ulLength, const SocketAddress& stTo)
{
    m_lLastError = SocketOk;
    if (m_bBlocking && m_lTimeout >= 0 && !WaitReady(true))
        return -1;
    const sockaddr_in sa = ToSockaddr(stTo);
    const int n = Winsock::sendto(m_lHandle, static_cast<const char*>(pData), ClampLength(ulLength), 0,
                                  reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (n == Winsock::SOCKET_ERROR) {
        SetWinsockError();
        return -1;
    }
    return n;
}

s32 UdpSocket::ReceiveFrom(void* pBuffer, u32 ulSize, SocketAddress* pFrom)
{
    m_lLastError = SocketOk;
    if (m_bBlocking && m_lTimeout >= 0 && !WaitReady(false))
        return -1;
    sockaddr_in from{};
    int length = sizeof from;
    const int n = Winsock::recvfrom(m_lHandle, static_cast<char*>(pBuffer), ClampLength(ulSize), 0,
                                    reinterpret_cast<sockaddr*>(&from), &length);
    if (n == Winsock::SOCKET_ERROR) {
        SetWinsockError();
        return -1;
    }
    // The sender is stored only after a datagram arrived; on failure *pFrom keeps its old value,
    // and null means the caller does not want it.
    if (pFrom)
        *pFrom = FromSockaddr(from);
    return n;
}

// ---------------------------------------------------------------- pipe names

const char g_szPipePrefix[] = "\\\\.\\pipe\\";

// Compares the 9 characters of the prefix, sizeof being 10 with the terminator. The test is
// case-sensitive, and a null address is no pipe, which makes CreateTransport choose TCP for it.
bool IsPipeAddress(const char* szAddress)
{
    return szAddress && std::strncmp(szAddress, g_szPipePrefix, sizeof g_szPipePrefix - 1) == 0;
}

// ---------------------------------------------------------------- named pipe

namespace {

// The abstract Unix socket address of a pipe name: a leading zero byte, then
// the name without its terminator.
int PipeSockaddr(const char* szName, sockaddr_un* pAddress)
{
    std::memset(pAddress, 0, sizeof *pAddress);
    pAddress->sun_family = AF_UNIX;
    const size_t length = std::strlen(szName);
    // One byte of sun_path goes to the leading zero. With the 108 bytes Linux has there, a name
    // may be 107 characters long; an empty or longer one answers 0, which callers treat as
    // invalid.
    if (length == 0 || length + 1 > sizeof pAddress->sun_path)
        return 0;
    std::memcpy(pAddress->sun_path + 1, szName, length);
    // In the abstract name space every byte within the length belongs to the name, so the length
    // must be exact or both ends would use different names. A full name of 11 characters gives 2 +
    // 1 + 11 = 14 on Linux.
    return static_cast<int>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// The full name of a pipe address: the prefix is added when missing. False
// when it does not fit.
bool PipeName(const char* szAddress, char* szName, u32 ulSize)
{
    if (!szAddress)
        return false;
    const size_t prefix = IsPipeAddress(szAddress) ? 0 : sizeof g_szPipePrefix - 1;
    const size_t length = std::strlen(szAddress);
    // A total of 9 means nothing follows the prefix, from an empty text or from the bare prefix,
    // and is refused. The text abc needs 9 + 3 + 1 = 13 bytes.
    if (prefix + length + 1 > ulSize || prefix + length == sizeof g_szPipePrefix - 1)
        return false;
    std::memcpy(szName, g_szPipePrefix, prefix);
    // One byte more than the length takes the terminator along. When the address already had the
    // prefix, the copy before this one moved 0 bytes.
    std::memcpy(szName + prefix, szAddress, length + 1);
    return true;
}

}  // namespace

// A name that does not fit leaves the pipe constructed but without a name. Bind then fails, and
// Connect works only when it is given a name of its own.
NamedPipe::NamedPipe(Allocator* pAllocator, const char* szName) : Socket(pAllocator)
{
    m_bNameValid = PipeName(szName, m_szName, sizeof m_szName);
    if (!m_bNameValid)
        m_szName[0] = 0;
}

// Pipe failures differ from those of the other sockets: besides setting the last error they go to
// the error hook, as the general LowLevelError. The detail stays in the last error.
bool NamedPipe::FailWith(s32 lError)
{
    m_lLastError = lError;
    ReportError(LowLevelError);
    return false;
}

bool NamedPipe::Fail()
{
    return FailWith(SocketErrorFromWinsock(Winsock::WSAGetLastError()));
}

bool NamedPipe::OpenHandle()
{
    // A new handle is neither listening nor connected, so the flags are cleared before it is made
    // and are right even when that fails.
    m_bListening = m_bConnected = false;
    m_lHandle = Winsock::socket(AF_UNIX, SOCK_STREAM, 0);
    return m_lHandle != InvalidHandle || Fail();
}

bool NamedPipe::CloseSocket()
{
    // A Unix socket hands what was written to the reader at once: there is
    // nothing to flush before the pipe is disconnected and closed.
    m_bListening = m_bConnected = false;
    // While a client is served the pipe holds two handles, the connection in m_lHandle and the
    // listening end here. Both must be closed to free the name.
    if (m_lListenHandle != InvalidHandle) {
        Winsock::closesocket(m_lListenHandle);
        m_lListenHandle = InvalidHandle;
    }
    return Socket::CloseSocket();
}

void NamedPipe::CheckGone()
{
    // A client (or server) that went leaves the pipe unconnected: the server
    // may then wait for the next client.
    if (Winsock::WSAGetLastError() == Winsock::WSAECONNRESET)
        m_bConnected = false;
}

// The port has no meaning for a pipe; the address is the name kept in the object. The handle must
// have been opened before.
bool NamedPipe::Bind(u16)
{
    m_lLastError = SocketOk;
    if (!IsOpen())
        return FailWith(SocketNotSocket);
    sockaddr_un address;
    const int length = m_bNameValid ? PipeSockaddr(m_szName, &address) : 0;
    if (!length)
        return FailWith(SocketInvalid);
    if (Winsock::bind(m_lHandle, reinterpret_cast<const sockaddr*>(&address), length) != 0)
        return Fail();
    return true;
}

bool NamedPipe::Bind(const char* szAddress, u16 usPort)
{
    // A given name replaces the one from the constructor, and one that does not fit clears it, so
    // the bind below fails instead of taking the old name. Null or empty keeps the name.
    if (szAddress && *szAddress) {
        m_bNameValid = PipeName(szAddress, m_szName, sizeof m_szName);
        if (!m_bNameValid)
            m_szName[0] = 0;
    }
    return Bind(usPort);
}

bool NamedPipe::Listen(s32)
{
    m_lLastError = SocketOk;
    if (m_bListening)
        return true;
    // A pipe still serving a client cannot listen. Send or Receive clears the flag once they find
    // the other side gone, and after that the next Listen goes on below.
    if (m_bConnected)
        return FailWith(SocketConnected);
    if (m_lListenHandle != InvalidHandle) {
        // The client served went: the name is let go with the old ends, and
        // taken again below, for the next client.
        Winsock::closesocket(m_lListenHandle);
        // The handles are closed directly and not through CloseSocket, which would also reset the
        // time-out and the blocking flag the owner has set.
        m_lListenHandle = InvalidHandle;
        Winsock::closesocket(m_lHandle);
        m_lHandle = InvalidHandle;
        if (!OpenHandle())
            return false;
    }
    if (!IsOpen() && !Open())
        return false;
    // One instance: the name is held by this pipe alone, and a client waits
    // only while no other is connected.
    sockaddr_un bound;
    // An unbound Unix socket reports an address of the family alone, so a length no longer than
    // the offset of the path means there is no name yet. A pipe bound by the caller is not bound
    // twice.
    int boundLength = sizeof bound;
    if (Winsock::getsockname(m_lHandle, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0)
        return Fail();
    if (boundLength <= static_cast<int>(offsetof(sockaddr_un, sun_path)) && !Bind(u16(0)))
        return false;
    // No queue beyond the one client the pipe takes next: another waits in
    // connect (up to its time-out) rather than being told it is connected.
    if (Winsock::listen(m_lHandle, 0) != 0)
        return Fail();
    m_bListening = true;
    return true;
}

// Answers this same object and not a new socket, so the result must not be destroyed as a second
// one. While connected it answers itself again, and it starts listening when that was not done.
Socket* NamedPipe::Accept()
{
    m_lLastError = SocketOk;
    if (m_bConnected)
        return this;
    if (!m_bListening && !Listen(1))
        return nullptr;
    if (m_bBlocking && m_lTimeout >= 0 && !WaitReady(false)) {
        ReportError(LowLevelError);
        return nullptr;
    }
    if (!m_bBlocking) {
        Winsock::WSAPOLLFD poll{};
        poll.fd = m_lHandle;
        poll.events = POLLIN;
        // The poll is needed although the pipe is non-blocking: Listen may have made a new handle,
        // which starts in the system's blocking mode, and accept on it would wait.
        if (Winsock::WSAPoll(&poll, 1, 0) <= 0) {
            // No client waiting is no failure of the pipe.
            m_lLastError = SocketWouldBlock;
            return nullptr;
        }
    }
    const s32 client = Winsock::accept(m_lHandle, nullptr, nullptr);
    if (client == Winsock::INVALID_SOCKET) {
        Fail();
        return nullptr;
    }
    // The listening end keeps the name while this pipe is connected, as a
    // pipe of one instance does, but takes no client: a client that comes
    // meanwhile is refused, and another server cannot bind the name.
    Winsock::shutdown(m_lHandle, Winsock::SD_RECEIVE);
    // The handles trade places so that Send, Receive and the waits, which use m_lHandle, work on
    // the connection.
    m_lListenHandle = m_lHandle;
    m_lHandle = client;
    m_bListening = false;
    m_bConnected = true;
    if (!m_bBlocking) {
        // An accepted socket does not take over the listening one's mode on Linux, so the
        // non-blocking mode is set on it again.
        u32 nonBlocking = 1;
        Winsock::ioctlsocket(m_lHandle, static_cast<long>(FIONBIO), &nonBlocking);
    }
    return this;
}

bool NamedPipe::Connect(const char* szHost, u16)
{
    m_lLastError = SocketOk;
    // Of the same size as m_szName: the copies between the two each take the full size of their
    // target, so the sizes have to stay equal.
    char name[MaxNameLength + 1];
    if (szHost && *szHost) {
        if (!PipeName(szHost, name, sizeof name))
            return FailWith(SocketInvalid);
    } else if (m_bNameValid) {
        std::memcpy(name, m_szName, sizeof name);
    } else {
        return FailWith(SocketInvalid);
    }
    // Tested before anything is opened, because Open would close the handles of a pipe in use.
    if (m_bConnected || m_bListening)
        return FailWith(SocketConnected);
    if (!IsOpen() && !Open())
        return false;
    sockaddr_un address;
    const int length = PipeSockaddr(name, &address);
    if (!length)
        return FailWith(SocketInvalid);
    // A server that holds the name but takes no client (hung, or serving
    // another) has no room for this one: a Unix socket's connect that does
    // not block then fails at once, and is tried again until the time-out
    // has passed. Without a time-out the busy pipe fails the first try, as a
    // pipe of one instance does, so no client waits for good.
    u32 mode = 1;
    if (Winsock::ioctlsocket(m_lHandle, static_cast<long>(FIONBIO), &mode) != 0)
        return Fail();
    // A time-out of 3 gives 3000 ms. Zero, a negative time-out or non-blocking mode gives 0, and
    // the loop then ends after the first try.
    const u64 waitMs = m_bBlocking && m_lTimeout > 0 ? static_cast<u64>(m_lTimeout) * 1000 : 0;
    const u64 startMs = PipeClockMs();
    bool bConnected;
    s32 lWinsockError;
    for (;;) {
        bConnected = Winsock::connect(m_lHandle, reinterpret_cast<const sockaddr*>(&address), length) == 0;
        lWinsockError = bConnected ? 0 : Winsock::WSAGetLastError();
        // Only a full pipe is worth another try; other errors, such as a name nobody holds, end
        // the loop at once. The time already spent is measured on the transports' clock.
        if (bConnected || lWinsockError != Winsock::WSAEWOULDBLOCK || PipeClockMs() - startMs >= waitMs)
            break;
        // The pause is 5 ms of real time even with a clock installed; that clock decides only when
        // to give up.
        std::this_thread::sleep_for(std::chrono::milliseconds(kClockSliceMs));
    }
    // A blocking pipe gets its mode back whether or not it connected. One set to non-blocking
    // keeps the mode switched on above.
    if (m_bBlocking) {
        mode = 0;
        Winsock::ioctlsocket(m_lHandle, static_cast<long>(FIONBIO), &mode);
    }
    if (!bConnected) {
        // For a blocking pipe a server that stayed busy is a time-out. For a non-blocking one the
        // same code is passed on as SocketWouldBlock.
        if (m_bBlocking && lWinsockError == Winsock::WSAEWOULDBLOCK)
            return FailWith(SocketTimedOut);
        return FailWith(SocketErrorFromWinsock(lWinsockError));
    }
    // The name is taken over after success only, so a failed attempt with another name leaves the
    // pipe's own name as it was.
    std::memcpy(m_szName, name, sizeof m_szName);
    m_bNameValid = true;
    m_bConnected = true;
    return true;
}

s32 NamedPipe::Send(const void* pData, u32 ulLength)
{
    m_lLastError = SocketOk;
    // The comma form reports the failure and then answers -1, since FailWith itself answers false,
    // which would read as 0 bytes.
    if (!m_bConnected)
        return FailWith(SocketNotConnected), -1;
    const char* p = static_cast<const char*>(pData);
    if (m_bBlocking && m_lTimeout >= 0) {
        int error;
        const int n = SendWithin(m_lHandle, p, ulLength, m_lTimeout, &error);
        if (n >= 0)
            return n;
        // A reset means the other side has gone. Clearing the flag lets a server listen for its
        // next client.
        if (error == Winsock::WSAECONNRESET)
            m_bConnected = false;
        return FailWith(error ? SocketErrorFromWinsock(error) : SocketTimedOut), -1;
    }
    u32 sent = 0;
    // A blocking pipe without a time-out goes on until all is sent. A non-blocking one sends once
    // and answers how much was taken, which may be less than asked.
    while (sent < ulLength) {
        const int n = Winsock::send(m_lHandle, p + sent, ClampLength(ulLength - sent), 0);
        if (n == Winsock::SOCKET_ERROR) {
            // Not blocking: what the pipe took so far is what was sent.
            if (!m_bBlocking && Winsock::WSAGetLastError() == Winsock::WSAEWOULDBLOCK && sent > 0)
                break;
            CheckGone();
            return Fail(), -1;
        }
        sent += static_cast<u32>(n);
        if (!m_bBlocking)
            break;
    }
    return static_cast<s32>(sent > static_cast<u32>(INT_MAX) ? INT_MAX : sent);
}

s32 NamedPipe::Receive(void* pBuffer, u32 ulSize)
{
    m_lLastError = SocketOk;
    if (!m_bConnected)
        return FailWith(SocketNotConnected), -1;
    // WaitReady has already set the last error; passing it through FailWith keeps the code and
    // adds the report to the error hook.
    if (m_bBlocking && m_lTimeout >= 0 && !WaitReady(false))
        return FailWith(m_lLastError), -1;
    if (!m_bBlocking) {
        // Only what is waiting: none is 0, unless the other side has gone.
        Winsock::WSAPOLLFD poll{};
        poll.fd = m_lHandle;
        poll.events = POLLIN;
        const int r = Winsock::WSAPoll(&poll, 1, 0);
        if (r == Winsock::SOCKET_ERROR)
            return Fail(), -1;
        // In non-blocking mode 0 means that nothing is waiting. This differs from Socket::Receive,
        // where 0 is a closed connection; a pipe reports that as -1 with SocketReset.
        if (r == 0)
            return 0;
    }
    // Must come before recv: a read of 0 bytes answers 0, which the test further down would take
    // for the other end having closed.
    if (ulSize == 0)
        return 0;
    const int n = Winsock::recv(m_lHandle, static_cast<char*>(pBuffer), ClampLength(ulSize), 0);
    if (n == Winsock::SOCKET_ERROR) {
        CheckGone();
        return Fail(), -1;
    }
    if (n == 0) {
        // The other end closed: the pipe is broken.
        m_bConnected = false;
        return FailWith(SocketReset), -1;
    }
    return n;
}

namespace {
// Counterpart of StreamOnly for the pipe. It sets the last error without a report to the error
// hook, unlike the pipe's real failures.
template <typename R>
R PipeHasNo(s32* pError, R result)
{
    *pError = SocketNotSupported;
    return result;
}
}  // namespace

bool NamedPipe::SetReuseAddress(bool) { return PipeHasNo(&m_lLastError, false); }
bool NamedPipe::GetReuseAddress() { return PipeHasNo(&m_lLastError, false); }
bool NamedPipe::SetDelay(bool) { return PipeHasNo(&m_lLastError, false); }
bool NamedPipe::GetDelay() { return PipeHasNo(&m_lLastError, false); }
bool NamedPipe::SetLinger(bool) { return PipeHasNo(&m_lLastError, false); }
bool NamedPipe::GetLinger() { return PipeHasNo(&m_lLastError, false); }
u32 NamedPipe::GetLingerTime() { return PipeHasNo(&m_lLastError, 0u); }

// ---------------------------------------------------------------- transports

Socket* CreateTransport(Allocator* pAllocator, const char* szAddress)
{
    // Filled in here because NewFrom calls the allocator directly.
    if (!pAllocator)
        pAllocator = GetDefaultAllocator();
    // The transport is made but not opened, and a TCP one does not keep the address, so it has to
    // be given again to Connect or Bind. The caller owns the object and releases it with Destroy.
    Socket* transport = IsPipeAddress(szAddress) ? NewFrom<NamedPipe>(pAllocator, pAllocator, szAddress)
                                                 : NewFrom<Socket>(pAllocator, pAllocator);
    // The failure is reported here, but the answer is still null and the caller has to test for
    // it.
    if (!transport)
        ReportError(OutOfMemory);
    return transport;
}

}  // namespace Trov
