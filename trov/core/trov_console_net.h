#pragma once
// The debug console over telnet: a network server whose listener threads
// accept connections and turn each into a connection thread that feeds the
// received characters to a console client and sends its replies back, with
// line ends converted for telnet.
//
// The console lets any peer run every command, so the server listens on the
// loopback address unless the host configures another bind address; the
// address and the port (23) are settings. Named pipes are not offered.
#include "trov/core/trov_console.h"
#include "trov/core/trov_list.h"
#include "trov/core/trov_thread.h"
#include "trov/core/trov_types.h"

#include <atomic>
#include <mutex>

namespace Trov {

class Allocator;
class NetworkServer;
class Socket;

// Settings a host may change before Trov::Init starts the telnet server.
struct ConsoleServerSettings {
    // Dotted local address to listen on; empty: every address of the machine.
    char szBindAddress[64] = "127.0.0.1";
    // 0 takes a free port (see NetworkServer::GetListeningPort).
    u16 usPort = 23;
};
ConsoleServerSettings& GetConsoleServerSettings();

// Why a connection ended.
enum DisconnectReason : u32 {
    DisconnectShutdown = 0,  // the server took it down
    DisconnectClosed = 1,    // closed from this side (the console's "bye")
    DisconnectFailed = 3,    // the peer went away or a receive failed
    DisconnectIdle = 4,      // no input for the idle limit
};

// One accepted connection, served by its own thread.
class NetworkServerConnection : public Thread {
public:
    // Takes the accepted transport over; allocates a receive buffer of the
    // given size from the allocator (IsValid tells whether it could).
    NetworkServerConnection(Socket* pTransport, Allocator* pAllocator, u32 ulBufferSize);
    // Closes and destroys the transport and frees the buffer; the thread must
    // have ended.
    ~NetworkServerConnection() override;

    bool IsValid() const { return m_pBuffer != nullptr && m_pTransport != nullptr; }

    void Run() override;

    virtual void OnConnect() {}
    virtual void OnDisconnect(u32 /*ulReason*/) {}
    virtual void OnClose() {}
    virtual void OnIdle() {}
    virtual void OnData(const char* pData, u32 ulLength) = 0;

    // Ends the connection once: OnDisconnect(reason), stopping set, OnClose,
    // transport closed. Nothing when it is already stopping.
    void Disconnect(u32 ulReason);
    // Sends every byte on the transport; false when it is closed or failed.
    // Any thread may send (console replies may come from other threads).
    bool SendAll(const void* pData, u32 ulLength);

    // Hands the transport back (a connection that could not start).
    Socket* ReleaseTransport()
    {
        Socket* transport = m_pTransport;
        m_pTransport = nullptr;
        return transport;
    }
    // Asks a running connection to end, from another thread: its thread wakes
    // at once and leaves without touching the connection's state.
    void RequestStop();
    // True for the one caller that sets the reaped flag first.
    bool TryReap();

    bool IsStopping() const { return m_bStopping.load(std::memory_order_acquire); }
    u32 GetIdleCount() const { return m_ulIdleCount.load(std::memory_order_relaxed); }
    u32 GetIdleLimit() const { return m_ulIdleLimit; }
    void SetIdleLimit(u32 ulTimeouts) { m_ulIdleLimit = ulTimeouts; }
    Socket* GetTransport() const { return m_pTransport; }
    Allocator* GetAllocator() const { return m_pAllocator; }

protected:
    Socket* m_pTransport;
    Allocator* m_pAllocator;
    std::atomic<bool> m_bStopping{false};
    std::atomic<bool> m_bStopRequested{false};
    std::atomic<bool> m_bReaped{false};
    u32 m_ulTimeout = 1;       // receive time-out in seconds
    u32 m_ulIdleLimit = 60;    // in time-outs; 0 = none
    std::atomic<u32> m_ulIdleCount{0};
    char* m_pBuffer = nullptr;
    u32 m_ulBufferSize;
    // Guards the transport against a close while another thread sends.
    std::mutex m_oTransportLock;
};

// A listener: its own transport with a 1-second time-out, so its loop looks at
// the server's running flag every second.
class NetworkServerListener : public Thread {
public:
    NetworkServerListener(NetworkServer* pServer, u16 usPort, const char* szBindAddress, Allocator* pAllocator,
                          void* pContext);
    ~NetworkServerListener() override;

    void Run() override;
    // Wakes the listener out of its wait for a connection.
    void Wake();

    void* GetContext() const { return m_pContext; }
    // The port it listens on once listening (0 before, and after it failed).
    u16 GetListeningPort() const { return m_usListeningPort.load(std::memory_order_acquire); }

private:
    Socket* m_pTransport;
    std::mutex m_oTransportLock;
    u16 m_usPort;
    char m_szBindAddress[64];
    NetworkServer* m_pServer;
    Allocator* m_pAllocator;
    void* m_pContext;
    std::atomic<u16> m_usListeningPort{0};
};

class NetworkServer {
public:
    NetworkServer(u16 usPort, const char* szBindAddress, Allocator* pAllocator = nullptr);
    // Takes every connection down, stops and destroys the listeners.
    virtual ~NetworkServer();
    NetworkServer(const NetworkServer&) = delete;
    NetworkServer& operator=(const NetworkServer&) = delete;

    virtual void OnStart() {}
    virtual void OnStop() {}
    // A started connection for the accepted transport, or null (the caller
    // then destroys the transport).
    virtual NetworkServerConnection* CreateConnection(Socket* pAccepted, NetworkServerListener* pListener,
                                                      void* pContext) = 0;
    virtual void OnAcceptFailed(NetworkServerListener* /*pListener*/) {}

    // Without a network: logs its warning and goes on. Starts the listener
    // when the server is already started. Null when it cannot be made.
    NetworkServerListener* AddListener(void* pContext);
    // False (with a warning) without a network; else starts every listener
    // that is not running.
    bool Start();
    // False without a network; clears running and waits for every running
    // listener (0: without limit).
    bool Stop(u32 ulWaitMilliseconds);
    // Takes down the connections that have ended, or every one.
    void StopConnections(bool bAll);

    // The listener's work after each accept attempt: connections that ended
    // are unlinked, waited for and destroyed.
    void Reap();
    // Under the server's lock, appends a new connection.
    void AddConnection(NetworkServerConnection* pConnection);
    // Runs the destructor and frees the connection through its allocator.
    static void DestroyConnection(NetworkServerConnection* pConnection);

    bool IsRunning() const { return m_bRunning.load(std::memory_order_acquire); }
    bool IsStarted() const { return m_bStarted; }
    u16 GetPort() const { return m_usPort; }
    const char* GetBindAddress() const { return m_szBindAddress; }
    Allocator* GetAllocator() const { return m_pAllocator; }
    u32 GetConnectionCount();
    u32 GetListenerCount();
    NetworkServerListener* GetListener(u32 ulIndex);
    // The port the first listener listens on (0 while it is not listening).
    u16 GetListeningPort();
    // fn(connection) for each connection, under the server's lock.
    template <typename F>
    void ForEachConnection(F&& fn)
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        for (auto* n = m_oConnections.First(); n != m_oConnections.End(); n = n->m_pNext)
            fn(List<NetworkServerConnection*>::Value(n));
    }

protected:
    Allocator* m_pAllocator;
    List<NetworkServerConnection*> m_oConnections;
    std::atomic<bool> m_bRunning{true};
    bool m_bStarted = false;
    std::mutex m_oLock;
    List<NetworkServerListener*> m_oListeners;
    u16 m_usPort;
    char m_szBindAddress[64];
};

class TelnetConnection;

// The console client of a telnet connection: its replies go to the peer.
class TelnetClient : public ConsoleClient {
public:
    explicit TelnetClient(TelnetConnection* pConnection);
    // Pieces of at most 31 characters, each "\n" sent as "\r\n".
    void Send(const char* pText, u32 ulLength) override;
    // Ends the connection (reason 1).
    void Close() override;

private:
    TelnetConnection* m_pConnection;
};

class TelnetConnection : public NetworkServerConnection {
public:
    static constexpr u32 BufferSize = 32;
    static constexpr u32 StackSize = 0x8000;

    TelnetConnection(Socket* pTransport, Allocator* pAllocator);

    void OnConnect() override { m_oClient.Start(); }
    void OnIdle() override { m_oClient.Tick(); }
    void OnData(const char* pData, u32 ulLength) override { m_oClient.Input(pData, ulLength); }

    TelnetClient& GetClient() { return m_oClient; }

private:
    TelnetClient m_oClient;
};

class TelnetServer : public NetworkServer {
public:
    TelnetServer(u16 usPort, const char* szBindAddress, Allocator* pAllocator = nullptr)
        : NetworkServer(usPort, szBindAddress, pAllocator)
    {
    }
    NetworkServerConnection* CreateConnection(Socket* pAccepted, NetworkServerListener* pListener,
                                              void* pContext) override;
};

// Steps of Trov::Init and Trov::Shutdown: the library's telnet server, made
// with the settings above, its listener added and started (without a network
// both steps log their warnings and the server stays idle); stopped without
// a time limit and destroyed.
TelnetServer* StartTelnetServer();
void StopTelnetServer();
// Null while the library is stopped.
TelnetServer* GetTelnetServer();

}  // namespace Trov
