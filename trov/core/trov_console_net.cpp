/*
 * Runs a threaded server that gives each accepted socket its own thread and ties it to a console
 * client. A listener thread accepts, asks CreateConnection for a started connection, appends it to
 * the shared list and then reaps those whose threads have ended. A connection thread receives into
 * its buffer and passes the characters to the client, whose replies return through SendAll. The
 * server's lock guards the connection list; each transport lock keeps a socket from being closed
 * under a sender. Take-down has one order: clear the running flag, wake and join the listeners,
 * then stop, join and destroy the connections.
 */
#include "trov/core/trov_console_net.h"
#include "trov/core/trov_in_place.h"

#include "trov/core/trov_format.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_network.h"
#include "trov/core/trov_socket.h"
#include "trov/core/trov_text.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace Trov {

static void StartListener(NetworkServerListener* pListener)
{
    // Without its thread the listener accepts nothing; the server goes on
    // with the listeners that run.
    if (!pListener->Start())
        LogF(LogError, "Trov: a network server's listener thread cannot start (%s): it accepts no connection\n",
             std::strerror(pListener->GetStartError()));
}

namespace {

constexpr u32 kListenerStack = 0x4000;
constexpr s32 kListenBacklog = 4;
constexpr s32 kListenerTimeout = 1;
// A listener whose accept fails at once (not a time-out) must not spin.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);

// Alignment is raised to at least 16: a type aligned to 8 gets 16, one aligned to 64 keeps 64. A
// failed allocation gives null and no constructor runs, so callers must test the result.
template <typename T, typename... A>
T* NewFrom(Allocator* pAllocator, A&&... args)
{
    void* p = pAllocator->AllocAligned(sizeof(T), alignof(T) < 16 ? 16 : alignof(T));
    return p ? new (p) T(static_cast<A&&>(args)...) : nullptr;
}

// Connections are deleted through their base type: the virtual destructor runs the whole chain,
// and Free gets the base pointer, so NetworkServerConnection must stay at the start of classes
// derived from it.
template <typename T>
void DeleteFrom(Allocator* pAllocator, T* pObject)
{
    pObject->~T();
    pAllocator->Free(pObject);
}

bool IsLive(const Thread* pThread)
{
    const u32 state = pThread->GetState();
    return state == ThreadBase::StateRunning || state == ThreadBase::StateSuspended;
}

InPlace<TelnetServer> g_oTelnet;
TelnetServer* g_pTelnet = nullptr;

}  // namespace

// Built on first use, so a host can change it at any time before the start. StartTelnetServer
// reads it when it builds the server; later changes count only for the next start.
ConsoleServerSettings& GetConsoleServerSettings()
{
    static ConsoleServerSettings s_settings;
    return s_settings;
}

// ---------------------------------------------------------------- connection

NetworkServerConnection::NetworkServerConnection(Socket* pTransport, Allocator* pAllocator, u32 ulBufferSize)
    : m_pTransport(pTransport), m_pAllocator(pAllocator ? pAllocator : GetDefaultAllocator()),
      m_ulBufferSize(ulBufferSize)
{
    SetName("Trov::NetworkServerConnection");
    m_pBuffer = static_cast<char*>(m_pAllocator->Alloc(ulBufferSize));
}

NetworkServerConnection::~NetworkServerConnection()
{
    {
        std::lock_guard<std::mutex> lock(m_oTransportLock);
        if (m_pTransport) {
            m_pTransport->CloseSocket();
            m_pTransport->Destroy();
            m_pTransport = nullptr;
        }
    }
    if (m_pBuffer)
        m_pAllocator->Free(m_pBuffer);
}

// Receive runs without the transport lock, because holding it through a wait would block SendAll
// from other threads. The pointer stays good meanwhile, since only the destructor destroys the
// transport, after the thread has ended.
void NetworkServerConnection::Run()
{
    m_pTransport->SetTimeout(static_cast<s32>(m_ulTimeout));
    OnConnect();
    while (!IsStopping() && !m_bStopRequested.load(std::memory_order_acquire)) {
        const s32 received = m_pTransport->Receive(m_pBuffer, m_ulBufferSize);
        // Taken down from outside: the server finishes the job after the join.
        if (m_bStopRequested.load(std::memory_order_acquire))
            break;
        if (received > 0) {
            m_ulIdleCount.store(0, std::memory_order_relaxed);
            OnData(m_pBuffer, static_cast<u32>(received));
        } else {
            const bool timedOut = received < 0 && m_pTransport->GetLastError() == SocketTimedOut;
            if (timedOut) {
                // With a limit of 60, time-outs 1 to 59 call OnIdle and the 60th disconnects;
                // received data restarts the count. A limit of 0 counts nothing and never
                // disconnects for idleness.
                const u32 idle = m_ulIdleLimit ? m_ulIdleCount.fetch_add(1, std::memory_order_relaxed) + 1 : 0;
                if (m_ulIdleLimit == 0 || idle < m_ulIdleLimit) {
                    OnIdle();
                    continue;
                }
            }
            Disconnect(timedOut ? DisconnectIdle : DisconnectFailed);
            break;
        }
        // A handler in OnData may have closed the transport. If it went through Disconnect, as
        // TelnetClient::Close does, the stopping flag is set and this second Disconnect does
        // nothing, so the first reason stands.
        if (!m_pTransport->IsOpen()) {
            Disconnect(DisconnectFailed);
            break;
        }
    }
}

void NetworkServerConnection::Disconnect(u32 ulReason)
{
    if (IsStopping())
        return;
    // OnDisconnect runs before the close, and the lock is taken only after both callbacks:
    // std::mutex is not recursive, so a callback that calls SendAll could not take it again.
    OnDisconnect(ulReason);
    m_bStopping.store(true, std::memory_order_release);
    OnClose();
    std::lock_guard<std::mutex> lock(m_oTransportLock);
    if (m_pTransport)
        m_pTransport->CloseSocket();
}

// The lock covers the whole loop, so the bytes of one call stay together when several threads
// send. After a short send the rest follows: 31 bytes with 20 sent leaves 11 for the next round.
bool NetworkServerConnection::SendAll(const void* pData, u32 ulLength)
{
    std::lock_guard<std::mutex> lock(m_oTransportLock);
    if (!m_pTransport || !m_pTransport->IsOpen())
        return false;
    const char* p = static_cast<const char*>(pData);
    while (ulLength) {
        const s32 sent = m_pTransport->SendDetached(p, ulLength);
        if (sent <= 0)
            return false;
        p += sent;
        ulLength -= static_cast<u32>(sent);
    }
    return true;
}

void NetworkServerConnection::RequestStop()
{
    // The flag comes before the shutdown, so that the woken thread finds it set when Receive
    // returns. m_bStopping stays clear, which lets the later Disconnect(DisconnectShutdown) still
    // run its callbacks.
    m_bStopRequested.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> lock(m_oTransportLock);
    if (m_pTransport)
        m_pTransport->Shutdown();
}

bool NetworkServerConnection::TryReap()
{
    bool expected = false;
    return m_bReaped.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------- listener

NetworkServerListener::NetworkServerListener(NetworkServer* pServer, u16 usPort, const char* szBindAddress,
                                             Allocator* pAllocator, void* pContext)
    : m_pTransport(nullptr), m_usPort(usPort), m_pServer(pServer), m_pAllocator(pAllocator), m_pContext(pContext)
{
    StrCopy(sizeof m_szBindAddress, szBindAddress ? szBindAddress : "", m_szBindAddress, sizeof m_szBindAddress);
    SetName("Trov::NetworkServer");
    SetStackSize(kListenerStack);
    SetPriority(PriorityNormal);
    m_pTransport = NewFrom<Socket>(m_pAllocator, m_pAllocator);
}

NetworkServerListener::~NetworkServerListener()
{
    std::lock_guard<std::mutex> lock(m_oTransportLock);
    if (m_pTransport) {
        m_pTransport->CloseSocket();
        m_pTransport->Destroy();
    }
}

void NetworkServerListener::Wake()
{
    std::lock_guard<std::mutex> lock(m_oTransportLock);
    if (m_pTransport)
        m_pTransport->Shutdown();
}

void NetworkServerListener::Run()
{
    if (!m_pTransport)
        return;
    bool listening;
    {
        std::lock_guard<std::mutex> lock(m_oTransportLock);
        if (!m_pTransport->IsOpen())
            m_pTransport->Open();
        m_pTransport->SetTimeout(kListenerTimeout);
        listening = m_pTransport->IsOpen() && m_pTransport->SetReuseAddress(true) &&
                    m_pTransport->Bind(m_szBindAddress, m_usPort) && m_pTransport->Listen(kListenBacklog);
    }
    if (!listening) {
        // Without its port the listener has nothing to wait for: it ends
        // instead of failing its accepts in a loop.
        LogF(LogWarning, "Trov::NetworkServer: cannot listen on %s:%u (transport error %d)\n",
             m_szBindAddress[0] ? m_szBindAddress : "*", static_cast<u32>(m_usPort), m_pTransport->GetLastError());
        std::lock_guard<std::mutex> lock(m_oTransportLock);
        m_pTransport->CloseSocket();
        return;
    }
    m_usListeningPort.store(m_pTransport->GetPort(), std::memory_order_release);
    // OnStart and OnStop come in pairs on the listener's own thread; a listener that could not
    // listen calls neither.
    m_pServer->OnStart();

    while (m_pServer->IsRunning()) {
        // Accept waits outside the lock so that Wake can take it and shut the socket down. Until
        // CreateConnection succeeds the accepted socket belongs to this loop; afterwards the
        // connection owns it.
        if (Socket* accepted = m_pTransport->Accept()) {
            if (NetworkServerConnection* connection = m_pServer->CreateConnection(accepted, this, m_pContext)) {
                m_pServer->AddConnection(connection);
            } else {
                accepted->CloseSocket();
                accepted->Destroy();
            }
        } else {
            const bool timedOut = m_pTransport->GetLastError() == SocketTimedOut;
            m_pServer->OnAcceptFailed(this);
            // A Wake during a stop also fails the accept without a time-out; the running test then
            // skips the pause and lets the loop end.
            if (!timedOut && m_pServer->IsRunning())
                std::this_thread::sleep_for(kAcceptBackoff);
        }
        m_pServer->Reap();
    }

    m_usListeningPort.store(0, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(m_oTransportLock);
        m_pTransport->CloseSocket();
    }
    m_pServer->OnStop();
}

// ---------------------------------------------------------------- server

NetworkServer::NetworkServer(u16 usPort, const char* szBindAddress, Allocator* pAllocator)
    : m_pAllocator(pAllocator ? pAllocator : GetDefaultAllocator()), m_oConnections(m_pAllocator),
      m_oListeners(m_pAllocator), m_usPort(usPort)
{
    StrCopy(sizeof m_szBindAddress, szBindAddress ? szBindAddress : "", m_szBindAddress, sizeof m_szBindAddress);
}

NetworkServer::~NetworkServer()
{
    // Listeners first, so that no connection arrives after the take-down.
    m_bRunning.store(false, std::memory_order_release);
    for (auto* n = m_oListeners.First(); n != m_oListeners.End(); n = n->m_pNext) {
        NetworkServerListener* listener = List<NetworkServerListener*>::Value(n);
        listener->Wake();
        if (listener->GetState() != ThreadBase::StateNeverStarted)
            listener->Wait(0);
    }
    StopConnections(true);
    for (auto* n = m_oListeners.First(); n != m_oListeners.End(); n = n->m_pNext)
        DeleteFrom(m_pAllocator, List<NetworkServerListener*>::Value(n));
    m_oListeners.FreeAll();
}

NetworkServerListener* NetworkServer::AddListener(void* pContext)
{
    if (!Network::IsStarted())
        Log(LogWarning, "Could not initialize this server, because network is not initialized.\n");
    NetworkServerListener* listener =
        NewFrom<NetworkServerListener>(m_pAllocator, this, m_usPort, m_szBindAddress, m_pAllocator, pContext);
    if (!listener)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        if (!m_oListeners.Append(listener)) {
            DeleteFrom(m_pAllocator, listener);
            return nullptr;
        }
    }
    if (m_bStarted)
        StartListener(listener);
    return listener;
}

bool NetworkServer::Start()
{
    if (!Network::IsStarted()) {
        Log(LogWarning, "Could not initialize this server, because Network is not initialize.\n");
        return false;
    }
    // Set before a thread starts: a listener tests the flag at the top of its loop and, after an
    // earlier Stop, would find it false and end.
    m_bRunning.store(true, std::memory_order_release);
    m_bStarted = true;
    // The listener list changes only on the owner's thread (AddListener), the
    // one that starts and stops the server: no lock, which the listeners'
    // reaping needs while they are waited for.
    for (auto* n = m_oListeners.First(); n != m_oListeners.End(); n = n->m_pNext) {
        NetworkServerListener* listener = List<NetworkServerListener*>::Value(n);
        if (!IsLive(listener))
            StartListener(listener);
    }
    return true;
}

// Stops accepting only: open connections keep running until StopConnections(true) or the
// destructor. The time limit applies to each listener in turn, so two listeners at 500 may take
// 1000.
bool NetworkServer::Stop(u32 ulWaitMilliseconds)
{
    if (!Network::IsStarted())
        return false;
    m_bRunning.store(false, std::memory_order_release);
    m_bStarted = false;
    for (auto* n = m_oListeners.First(); n != m_oListeners.End(); n = n->m_pNext) {
        NetworkServerListener* listener = List<NetworkServerListener*>::Value(n);
        if (!IsLive(listener))
            continue;
        // Woken, the listener sees the running flag at once instead of
        // after its next second of waiting.
        listener->Wake();
        listener->Wait(ulWaitMilliseconds);
    }
    return true;
}

void NetworkServer::AddConnection(NetworkServerConnection* pConnection)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    if (!m_oConnections.Append(pConnection)) {
        // No node for it: it cannot be tracked, so it is taken down now.
        pConnection->RequestStop();
        // The server's lock is held through this wait, as in StopConnections, so a connection's
        // thread must not call server methods that take m_oLock.
        pConnection->Wait(0);
        DestroyConnection(pConnection);
    }
}

void NetworkServer::DestroyConnection(NetworkServerConnection* pConnection)
{
    DeleteFrom(pConnection->GetAllocator(), pConnection);
}

void NetworkServer::StopConnections(bool bAll)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    for (auto* n = m_oConnections.First(); n != m_oConnections.End();) {
        auto* next = n->m_pNext;
        NetworkServerConnection* connection = List<NetworkServerConnection*>::Value(n);
        const bool live = IsLive(connection);
        // The order of the tests matters: TryReap succeeds only once, so it must not run for a
        // live connection that is being skipped, or no later pass could take it down.
        if ((live && !bAll) || !connection->TryReap()) {
            n = next;
            continue;
        }
        // The thread ends before anything of its connection is touched: it
        // may be inside a receive or a console command.
        if (live)
            connection->RequestStop();
        connection->Wait(0);
        // After the join this runs the callbacks for a thread that left on RequestStop. A
        // connection that ended through its own Disconnect is already stopping, so nothing runs
        // twice.
        connection->Disconnect(DisconnectShutdown);
        m_oConnections.Erase(n);
        DestroyConnection(connection);
        n = next;
    }
}

void NetworkServer::Reap()
{
    StopConnections(false);
}

u32 NetworkServer::GetConnectionCount()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_oConnections.Count();
}

u32 NetworkServer::GetListenerCount()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_oListeners.Count();
}

NetworkServerListener* NetworkServer::GetListener(u32 ulIndex)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // The index counts down to the match: 1 fails on the first node, becomes 0 and matches the
    // second. An index past the end gives null.
    for (auto* n = m_oListeners.First(); n != m_oListeners.End(); n = n->m_pNext)
        if (ulIndex-- == 0)
            return List<NetworkServerListener*>::Value(n);
    return nullptr;
}

u16 NetworkServer::GetListeningPort()
{
    NetworkServerListener* listener = GetListener(0);
    return listener ? listener->GetListeningPort() : 0;
}

// ---------------------------------------------------------------- telnet

TelnetClient::TelnetClient(TelnetConnection* pConnection)
    : ConsoleClient(nullptr, pConnection->GetAllocator()), m_pConnection(pConnection)
{
}

void TelnetClient::Send(const char* pText, u32 ulLength)
{
    // Pieces of at most 31 characters, so that a line end never straddles two.
    constexpr u32 kPiece = 31;
    char piece[kPiece + 1];
    u32 used = 0;
    for (u32 i = 0; i < ulLength; ++i) {
        const char c = pText[i];
        const u32 need = c == '\n' ? 2 : 1;
        // With 30 characters held, a line end needs 2 more and 32 exceeds 31: the 30 go out and
        // the "\r\n" opens the next piece. A failed send drops the rest of the text.
        if (used + need > kPiece) {
            if (!m_pConnection->SendAll(piece, used))
                return;
            used = 0;
        }
        if (c == '\n')
            piece[used++] = '\r';
        piece[used++] = c;
    }
    if (used)
        m_pConnection->SendAll(piece, used);
}

void TelnetClient::Close()
{
    m_pConnection->Disconnect(DisconnectClosed);
}

// The base is built before m_oClient, whose constructor reads the allocator through this. Input
// longer than the 32-byte buffer reaches the client in several OnData calls.
TelnetConnection::TelnetConnection(Socket* pTransport, Allocator* pAllocator)
    : NetworkServerConnection(pTransport, pAllocator, BufferSize), m_oClient(this)
{
    char name[64];
    FormatArgs(name, sizeof name, "TelnetConnection %s", pTransport ? pTransport->GetAddressText() : "");
    SetName(name);
    SetStackSize(StackSize);
    SetPriority(PriorityNormal);
}

NetworkServerConnection* TelnetServer::CreateConnection(Socket* pAccepted, NetworkServerListener*, void*)
{
    TelnetConnection* connection = NewFrom<TelnetConnection>(m_pAllocator, pAccepted, m_pAllocator);
    if (!connection)
        return nullptr;
    // IsValid comes first so that no thread runs without a receive buffer. Once started, the
    // connection may end before AddConnection lists it; the object stays until a later reap.
    if (connection->IsValid() && connection->Start())
        return connection;
    if (connection->IsValid())
        LogF(LogError, "Trov: a console connection is refused: its thread cannot start (%s)\n",
             std::strerror(connection->GetStartError()));
    // Dropped: the listener destroys the accepted transport itself.
    connection->ReleaseTransport();
    // With the transport still attached, the destructor would destroy the socket and the listener
    // would destroy it again.
    DestroyConnection(connection);
    return nullptr;
}

// ---------------------------------------------------------------- library server

TelnetServer* StartTelnetServer()
{
    if (g_pTelnet)
        return g_pTelnet;
    const ConsoleServerSettings& settings = GetConsoleServerSettings();
    g_pTelnet = g_oTelnet.Construct(settings.usPort, settings.szBindAddress, GetDefaultAllocator());
    g_pTelnet->AddListener(nullptr);
    g_pTelnet->Start();
    return g_pTelnet;
}

void StopTelnetServer()
{
    if (!g_pTelnet)
        return;
    // The listeners call the virtual CreateConnection, so they are joined while the TelnetServer
    // is still whole. The pointer is cleared before Destroy so that GetTelnetServer does not hand
    // out a server being destroyed.
    g_pTelnet->Stop(0);
    g_pTelnet = nullptr;
    g_oTelnet.Destroy();
}

TelnetServer* GetTelnetServer()
{
    return g_pTelnet;
}

}  // namespace Trov
