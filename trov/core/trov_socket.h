#pragma once
// The core library's byte transports: TCP and UDP sockets and named pipes,
// all with one interface. Every transport keeps its own last transport error
// (a small code of its own, below) and reports the system's failures through
// it (a pipe also through the error hook): callers read it to tell a time-out
// from a peer that went away.
//
// A transport is blocking by default: reads, writes and accepts first wait,
// up to its time-out in whole seconds (-1: none), until it is ready.
#include "trov/core/trov_types.h"

struct sockaddr;

namespace Trov {

class Allocator;

// Transport error codes, from the Windows socket errors (SocketErrorFromWinsock).
enum SocketError : s32 {
    SocketOk = 0,
    SocketWouldBlock = 1,       // 10035
    SocketInProgress = 2,       // 10036
    SocketAlready = 3,          // 10037
    SocketNotSocket = 4,        // 10038
    SocketInvalid = 5,          // 10022
    SocketNoDestination = 6,    // 10039
    SocketMessageSize = 7,      // 10040
    SocketProtocolType = 8,     // 10041
    SocketNoProtocolOption = 9, // 10042
    SocketNoProtocol = 10,      // 10043
    SocketNotSupported = 11,    // 10045
    SocketNoFamily = 12,        // 10047
    SocketAddressInUse = 13,    // 10048
    SocketAddressNotAvailable = 14,  // 10049
    SocketNetworkDown = 15,     // 10050
    SocketNetworkUnreachable = 16,   // 10051
    SocketNetworkReset = 17,    // 10052
    SocketAborted = 18,         // 10053
    SocketReset = 19,           // 10054
    SocketNoBuffers = 20,       // 10055
    SocketConnected = 21,       // 10056
    SocketNotConnected = 22,    // 10057
    SocketTimedOut = 23,        // 10060, and a wait that ended without readiness
    SocketRefused = 24,         // 10061
    SocketHostDown = 25,        // 10064
    SocketHostUnreachable = 26, // 10065
    SocketTooManyOpen = 27,     // 10024
    SocketUnknown = 28,         // every other value
};

// The transport error of a Windows socket error number.
s32 SocketErrorFromWinsock(s32 lWinsockError);

// The clock transports measure their waits with, in milliseconds. The system's
// monotonic clock by default; a test may install its own, and every wait with
// a time-out then looks at the network in short slices and ends when that
// clock has passed its deadline. Null restores the system's clock.
using SocketClock = u64 (*)();
void SetSocketClock(SocketClock pfnClock);

// Result of a name lookup.
struct HostRecord {
    enum Result : s32 {
        Found = 0,
        NotFound = 1,
        Busy = 9,
        NotReady = 16,        // the name service could not be reached (try again)
        NotStarted = 17,      // the network is not started
        Failed = 27,          // any other failure of the name service
    };
    char m_szName[360];
    u32 m_ulAddress;   // IPv4, network order
    s32 m_lResult;
};

// No name: not found. A name that is not a dotted address is looked up by
// name. A dotted address is looked up in reverse: no name for it stores the
// dotted text as the name; a name found is stored, and each alias (at most
// 64, of 80 characters) whose own forward address is the given text replaces it.
// Needs a started network (Network::Start): NotStarted otherwise.
HostRecord ResolveHost(const char* szName);

// The address record of a transport (32 bytes as stored): an IPv4 socket
// address (family 2, port and address in network order, 8 zero bytes)
// followed by 16 bytes of room.
struct SocketAddress {
    static constexpr u32 TextSize = 16;  // dotted text with its terminator

    // Family 2, the port in network order and the host's address. A dotted
    // address is taken as it stands; a name is looked up, and a failed lookup
    // reports its code (clamped to 27) through the error hook, clears the
    // address and answers false.
    bool Set(const char* szHost, u16 usPort);
    // Any address (0.0.0.0) on the port.
    void SetAny(u16 usPort);
    void Clear();
    u16 GetPort() const;  // host order
    // Dotted text into a buffer of TextSize characters.
    void GetText(char* szText) const;

    // Always AF_INET once set: kept so the record lays out as the system's
    // address; nothing chooses by it.
    u16 m_usFamily = 0;
    u16 m_usPort = 0;     // network order
    u32 m_ulAddress = 0;  // network order
    u8 m_aucZero[8] = {};
    u8 m_aucRoom[16] = {};
};
static_assert(sizeof(SocketAddress) == 32, "the address record keeps its stored size");

// A TCP socket. Every operation clears the last transport error first and
// sets it when the operation fails.
class Socket {
public:
    static constexpr s32 InvalidHandle = -1;

    explicit Socket(Allocator* pAllocator = nullptr);
    // Closes a handle its owner left open.
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Runs the destructor and returns the memory to the allocator the
    // transport came from (transports made by CreateTransport or Accept).
    void Destroy();

    // (Re)creates the socket after closing an open one.
    virtual bool Open();
    // When open: closes, handle -1, blocking on, time-out -1. Clears the error.
    virtual bool CloseSocket();
    // Any address on the port (0: a free port), then reads the bound address back.
    virtual bool Bind(u16 usPort);
    // The given local address (dotted) on the port.
    virtual bool Bind(const char* szAddress, u16 usPort);
    // Blocking with a time-out, a peer that has not answered when it has
    // passed fails the connect with SocketTimedOut; without one, the
    // system's own limit ends the wait.
    virtual bool Connect(const char* szHost, u16 usPort);
    // The bytes sent. Blocking with a time-out, what the peer took before
    // it passed (the rest is the caller's to send again); -1 on failure, or
    // with SocketTimedOut when nothing went within it.
    virtual s32 Send(const void* pData, u32 ulLength);
    // -1 on failure or time-out, 0 when the peer closed; both set the error.
    virtual s32 Receive(void* pBuffer, u32 ulSize);
    // In: the conditions to wait for; out: those that hold. False with
    // SocketTimedOut when none came within the time-out.
    virtual bool Wait(bool* pRead, bool* pWrite, bool* pError);
    // Mask bits: 1 read, 2 write, 4 error.
    virtual bool WaitFor(u32 ulMask);
    virtual bool SetReuseAddress(bool bReuse);
    virtual bool GetReuseAddress();
    virtual bool SetBlocking(bool bBlocking);
    virtual bool IsBlocking() { return m_bBlocking; }
    virtual bool SetSendBuffer(u32 ulSize);
    virtual u32 GetSendBuffer();
    virtual bool SetReceiveBuffer(u32 ulSize);
    virtual u32 GetReceiveBuffer();
    virtual u32 GetPendingBytes();
    virtual bool IsOpen() { return m_lHandle != InvalidHandle; }
    virtual u16 GetPort() { return m_stAddress.GetPort(); }
    // Dotted text of the stored address, in a buffer of 16 characters.
    virtual const char* GetAddressText();
    virtual const char* GetName() { return GetAddressText(); }
    // A new transport from this one's allocator with the peer's address, or null.
    virtual Socket* Accept();
    virtual bool Listen(s32 lBacklog);
    // True keeps the send delay (no-delay off); false switches no-delay on.
    virtual bool SetDelay(bool bDelay);
    virtual bool GetDelay();
    virtual bool SetLinger(bool bLinger);
    virtual bool GetLinger();
    // Seconds the close lingers when lingering is on.
    virtual u32 GetLingerTime();

    // Wakes a thread blocked on this transport: both directions are shut, so
    // waits and receives end at once; the handle stays open until closed.
    // Leaves the transport's state (its last error) alone, so another thread
    // may call it.
    bool Shutdown();
    // Send for a thread other than the one that reads the transport: it
    // waits and sends as Send does but leaves the transport's state alone.
    // -1 on failure.
    s32 SendDetached(const void* pData, u32 ulLength);

    void SetTimeout(s32 lSeconds) { m_lTimeout = lSeconds; }
    s32 GetTimeout() const { return m_lTimeout; }
    s32 GetLastError() const { return m_lLastError; }
    void ClearError() { m_lLastError = SocketOk; }
    s32 GetHandle() const { return m_lHandle; }
    const SocketAddress& GetAddress() const { return m_stAddress; }
    Allocator* GetAllocator() const { return m_pAllocator; }

protected:
    // The last Winsock error as the transport's error; answers false.
    bool SetWinsockError();
    // Binds and reads the bound address back.
    bool BindTo(const SocketAddress& stLocal);
    // Adopts an accepted handle.
    void Attach(s32 lHandle, const SocketAddress& stPeer);
    bool SetOption(int iLevel, int iName, int iValue);
    bool GetOption(int iLevel, int iName, int* pValue);
    // Blocking with a time-out: waits for the condition first.
    bool WaitReady(bool bWrite);
    // Connects to the peer, waiting for the connection at most the time-out.
    bool ConnectWithin(const sockaddr* pPeer, int iLength);
    virtual bool OpenHandle();

    s32 m_lLastError = SocketOk;
    bool m_bBlocking = true;
    s32 m_lTimeout = -1;
    Allocator* m_pAllocator;
    s32 m_lHandle = InvalidHandle;
    SocketAddress m_stAddress;
    char m_szAddressText[SocketAddress::TextSize] = {};
};

// A UDP socket: the same waiting and error rules; the stream-only operations
// (Connect, Accept, Listen, delay and linger) answer false with
// SocketNotSupported.
class UdpSocket : public Socket {
public:
    explicit UdpSocket(Allocator* pAllocator = nullptr) : Socket(pAllocator) {}

    bool Connect(const char* szHost, u16 usPort) override;
    Socket* Accept() override;
    bool Listen(s32 lBacklog) override;
    bool SetDelay(bool bDelay) override;
    bool GetDelay() override;
    bool SetLinger(bool bLinger) override;
    bool GetLinger() override;
    u32 GetLingerTime() override;

    s32 SendTo(const void* pData, u32 ulLength, const SocketAddress& stTo);
    s32 ReceiveFrom(void* pBuffer, u32 ulSize, SocketAddress* pFrom);

protected:
    bool OpenHandle() override;
};

// The named-pipe prefix: "\\.\pipe\" (9 characters, compared exactly).
extern const char g_szPipePrefix[];
bool IsPipeAddress(const char* szAddress);

// A named pipe: a byte transport with the socket's interface, known by its
// name ("\\.\pipe\<name>"; a name given without the prefix gets it). It is
// the Unix domain stream socket of the abstract namespace whose name is the
// pipe's full name, so that another process on the machine reaches it by
// that name and nothing is left in the file system when it goes.
//
// One instance: the side that serves (Bind, Listen or Accept) holds the name
// alone; Accept connects this pipe itself to one client (it answers the pipe,
// not a new transport), and while it is connected no other client gets in.
// The client side opens and connects to the name (the port is not used).
// Receive answers what is waiting up to the size, and when it does not wait
// (not blocking) 0 when nothing is. Failures set the transport error, report
// LowLevelError through the error hook and answer -1 (false). The operations
// a pipe has no use for (reuse, delay, linger) answer false or 0 with
// SocketNotSupported.
class NamedPipe : public Socket {
public:
    // The longest pipe name, prefix included: what an abstract Unix socket
    // name holds.
    static constexpr u32 MaxNameLength = 107;

    explicit NamedPipe(Allocator* pAllocator = nullptr, const char* szName = nullptr);

    bool CloseSocket() override;
    // The pipe takes its name (the port is not used).
    bool Bind(u16 usPort) override;
    bool Bind(const char* szAddress, u16 usPort) override;
    // szHost: the pipe to open (its name, with or without the prefix); null
    // or empty: this pipe's own name. A server that takes no client (hung,
    // or serving another) fails it with SocketTimedOut once the time-out has
    // passed; with none (or not blocking: SocketWouldBlock) at once.
    bool Connect(const char* szHost, u16 usPort) override;
    // Writes every byte (blocking), what the pipe took before the time-out
    // passed (blocking with one; -1 with SocketTimedOut when nothing went),
    // or what the pipe takes (not blocking).
    s32 Send(const void* pData, u32 ulLength) override;
    s32 Receive(void* pBuffer, u32 ulSize) override;
    // Waits for a client (blocking: up to the time-out; not blocking: only
    // one already waiting) and connects this pipe to it. Answers this pipe.
    // While connected the pipe keeps its name (another server cannot take
    // it, another client is refused); once a read or write finds the client
    // gone, Accept waits for the next one.
    Socket* Accept() override;
    bool Listen(s32 lBacklog) override;
    bool SetReuseAddress(bool bReuse) override;
    bool GetReuseAddress() override;
    bool SetDelay(bool bDelay) override;
    bool GetDelay() override;
    bool SetLinger(bool bLinger) override;
    bool GetLinger() override;
    u32 GetLingerTime() override;
    u16 GetPort() override { return 0; }
    // The pipe's name.
    const char* GetAddressText() override { return m_szName; }
    const char* GetName() override { return m_szName; }

    bool IsConnected() const { return m_bConnected; }

protected:
    bool OpenHandle() override;

private:
    // The operation's failure: the transport error from the system's, and
    // LowLevelError through the error hook.
    bool Fail();
    bool FailWith(s32 lError);
    // After a failed read or write: the other side gone ends the connection.
    void CheckGone();

    char m_szName[MaxNameLength + 1] = {};
    bool m_bNameValid = false;
    bool m_bListening = false;
    bool m_bConnected = false;
    // The server's listening end while it is connected: it holds the name.
    s32 m_lListenHandle = InvalidHandle;
};

// A transport for an address text, from the allocator (null: the default
// one): a named pipe for an address in pipe form, a TCP socket for any other;
// null when the memory cannot be had (OutOfMemory through the error hook).
Socket* CreateTransport(Allocator* pAllocator, const char* szAddress);

}  // namespace Trov
