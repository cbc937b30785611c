#include "trov/core/trov_network.h"
#include "trov/core/trov_socket.h"

#include "platform/net/winsock.h"
#include "trov/core/trov_error.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A clock that moves a second on every look: each wait with a time-out of a
// second ends after one short look at the network.
std::atomic<u64> g_ullFastClock{0};
u64 FastClock()
{
    return g_ullFastClock.fetch_add(1000) + 1000;
}

class SocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Trov::Network::Start());
        char pattern[] = "/tmp/kova-sock-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_Folder = pattern;
        const std::string hosts = m_Folder + "/hosts";
        std::ofstream(hosts) << "127.0.0.1 localhost\n"
                                "127.0.0.5 official.test alias.one alias.two\n"
                                "127.0.0.8 other.test\n"
                                "127.0.0.8 nine.alias\n"
                                "127.0.0.9 nine.test nine.alias\n";
        Winsock::SetHostsFile(hosts.c_str(), false);
        Trov::ReportError(Trov::Ok);
    }
    void TearDown() override
    {
        Trov::SetSocketClock(nullptr);
        Winsock::SetHostsFile(nullptr, true);
        Trov::Network::Stop();
        std::error_code ec;
        std::filesystem::remove_all(m_Folder, ec);
    }

    // A listening transport on a free loopback port.
    void Listen(Trov::Socket* listener)
    {
        ASSERT_TRUE(listener->Open());
        ASSERT_TRUE(listener->Bind("127.0.0.1", 0));
        ASSERT_NE(listener->GetPort(), 0);
        ASSERT_TRUE(listener->Listen(4));
    }
    // A connected pair: the client, and the server's side from Accept.
    Trov::Socket* Pair(Trov::Socket* listener, Trov::Socket* client)
    {
        EXPECT_TRUE(client->Open());
        EXPECT_TRUE(client->Connect("127.0.0.1", listener->GetPort()));
        return listener->Accept();
    }

    std::string m_Folder;
};

TEST(SocketErrors, WinsockTable)
{
    const s32 table[][2] = {
        {0, 0},      {10022, 5},  {10024, 27}, {10035, 1},  {10036, 2},  {10037, 3},  {10038, 4},
        {10039, 6},  {10040, 7},  {10041, 8},  {10042, 9},  {10043, 10}, {10045, 11}, {10047, 12},
        {10048, 13}, {10049, 14}, {10050, 15}, {10051, 16}, {10052, 17}, {10053, 18}, {10054, 19},
        {10055, 20}, {10056, 21}, {10057, 22}, {10060, 23}, {10061, 24}, {10064, 25}, {10065, 26},
        // Every other value, neighbours of the table included.
        {10004, 28}, {10044, 28}, {10046, 28}, {10058, 28}, {10062, 28}, {11001, 28}, {-1, 28},
    };
    for (const auto& row : table)
        EXPECT_EQ(Trov::SocketErrorFromWinsock(row[0]), row[1]) << row[0];
}

TEST(NetworkStart, ErrorTables)
{
    using Trov::Network::StartErrorCode;
    using Trov::Network::StopErrorCode;
    EXPECT_EQ(StartErrorCode(10036), Trov::Processing);
    EXPECT_EQ(StartErrorCode(10067), Trov::Overflow);
    EXPECT_EQ(StartErrorCode(10091), Trov::DeviceNotReady);
    EXPECT_EQ(StartErrorCode(10092), Trov::Unsupported);
    EXPECT_EQ(StartErrorCode(10050), Trov::Unknown);
    EXPECT_EQ(StopErrorCode(10036), Trov::Processing);
    EXPECT_EQ(StopErrorCode(10050), Trov::DeviceNotReady);
    EXPECT_EQ(StopErrorCode(10093), Trov::NotInitialized);
    EXPECT_EQ(StopErrorCode(10091), Trov::Unknown);
}

TEST(NetworkStart, OnceAndReportedWhenMissing)
{
    ASSERT_FALSE(Trov::Network::IsStarted());
    const int before = Winsock::GetStartupCount();
    ASSERT_TRUE(Trov::Network::Start());
    ASSERT_TRUE(Trov::Network::Start());
    EXPECT_EQ(Winsock::GetStartupCount(), before + 1) << "a started network answers at once";
    EXPECT_STRNE(Trov::Network::GetLocalHostName(), "");
    EXPECT_STRNE(Trov::Network::GetLocalAddressText(), "");
    EXPECT_TRUE(Trov::Network::Stop());
    EXPECT_EQ(Winsock::GetStartupCount(), before);
    EXPECT_STREQ(Trov::Network::GetLocalHostName(), "");

    Winsock::SetSubsystemReady(false);
    EXPECT_FALSE(Trov::Network::Start());
    EXPECT_EQ(Trov::GetLastError(), Trov::DeviceNotReady);
    EXPECT_FALSE(Trov::Network::IsStarted());
    Winsock::SetSubsystemReady(true);
    Trov::ReportError(Trov::Ok);
}

TEST_F(SocketTest, ReceiveTimeOutKeepsTheSocketOpen)
{
    Trov::Socket listener, client;
    Listen(&listener);
    Trov::Socket* server = Pair(&listener, &client);
    ASSERT_NE(server, nullptr);

    Trov::SetSocketClock(&FastClock);
    server->SetTimeout(1);
    char buffer[8];
    EXPECT_EQ(server->Receive(buffer, sizeof buffer), -1);
    EXPECT_EQ(server->GetLastError(), Trov::SocketTimedOut);
    EXPECT_TRUE(server->IsOpen());

    // Still usable: what arrives next is read.
    ASSERT_EQ(client.Send("abc", 3), 3);
    server->SetTimeout(-1);
    EXPECT_EQ(server->Receive(buffer, sizeof buffer), 3);
    EXPECT_EQ(server->GetLastError(), Trov::SocketOk);
    EXPECT_EQ(std::string(buffer, 3), "abc");

    // The peer closing reads as 0 bytes.
    client.CloseSocket();
    EXPECT_EQ(server->Receive(buffer, sizeof buffer), 0);
    server->CloseSocket();
    server->Destroy();
}

TEST_F(SocketTest, AcceptCarriesThePeerAndOptionsHold)
{
    Trov::Socket listener, client;
    Listen(&listener);
    EXPECT_STREQ(listener.GetAddressText(), "127.0.0.1");
    Trov::Socket* server = Pair(&listener, &client);
    ASSERT_NE(server, nullptr);
    EXPECT_STREQ(server->GetAddressText(), "127.0.0.1");
    EXPECT_STREQ(server->GetName(), "127.0.0.1");
    EXPECT_EQ(client.GetPort(), listener.GetPort());

    EXPECT_TRUE(client.SetDelay(false));
    EXPECT_FALSE(client.GetDelay());
    EXPECT_TRUE(client.SetDelay(true));
    EXPECT_TRUE(client.GetDelay());
    EXPECT_TRUE(client.SetLinger(true));
    EXPECT_TRUE(client.GetLinger());
    EXPECT_TRUE(client.SetLinger(false));
    EXPECT_FALSE(client.GetLinger());
    EXPECT_TRUE(client.SetReceiveBuffer(16384));
    EXPECT_GE(client.GetReceiveBuffer(), 16384u);
    EXPECT_TRUE(listener.GetReuseAddress() || listener.SetReuseAddress(true));

    // Non-blocking: an empty receive would block.
    ASSERT_TRUE(server->SetBlocking(false));
    EXPECT_FALSE(server->IsBlocking());
    char buffer[4];
    EXPECT_EQ(server->Receive(buffer, sizeof buffer), -1);
    EXPECT_EQ(server->GetLastError(), Trov::SocketWouldBlock);

    ASSERT_EQ(client.Send("xy", 2), 2);
    server->SetTimeout(30);
    ASSERT_TRUE(server->SetBlocking(true));
    EXPECT_TRUE(server->WaitFor(1));
    EXPECT_EQ(server->GetPendingBytes(), 2u);

    // Closing resets the transport to its defaults.
    server->CloseSocket();
    EXPECT_FALSE(server->IsOpen());
    EXPECT_TRUE(server->IsBlocking());
    EXPECT_EQ(server->GetTimeout(), -1);
    server->Destroy();
}

TEST_F(SocketTest, WaitWithoutReadinessTimesOut)
{
    Trov::Socket listener;
    Listen(&listener);
    Trov::SetSocketClock(&FastClock);
    listener.SetTimeout(1);
    EXPECT_EQ(listener.Accept(), nullptr);
    EXPECT_EQ(listener.GetLastError(), Trov::SocketTimedOut);
    bool read = true, write = false, error = false;
    EXPECT_FALSE(listener.Wait(&read, &write, &error));
    EXPECT_FALSE(read);
    EXPECT_EQ(listener.GetLastError(), Trov::SocketTimedOut);
}

TEST_F(SocketTest, RefusedConnection)
{
    Trov::Socket listener;
    Listen(&listener);
    const u16 port = listener.GetPort();
    listener.CloseSocket();
    Trov::Socket client;
    ASSERT_TRUE(client.Open());
    EXPECT_FALSE(client.Connect("127.0.0.1", port));
    EXPECT_EQ(client.GetLastError(), Trov::SocketRefused);
    EXPECT_TRUE(client.Open()) << "Open makes a fresh socket after a failure";
}

// Runs the connect on a thread of its own, with a guard against a hang (not
// a measure); when the guard ran out, calls free, which must end the connect
// still waiting. Answers whether the connect ended before the guard.
template <typename F, typename G>
bool EndsBeforeTheGuard(F&& connect, G&& free)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        connect();
        done = true;
    });
    for (int i = 0; i < 300 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool bEnded = done;
    if (!bEnded)
        free();
    t.join();
    return bEnded;
}

// A blocking connect with a time-out: a server with room connects and the
// socket blocks again; a server whose queue is full and never emptied (hung)
// ends the connect when the time-out has passed, not when the system gives
// up minutes later; no server is refused.
TEST_F(SocketTest, ConnectKeepsToItsTimeOut)
{
    enum Server { Room, Hung, None };
    struct Case {
        const char* szName;
        Server eServer;
        bool bConnects;
        s32 lError;
    };
    const Case cases[] = {
        {"room", Room, true, Trov::SocketOk},
        {"hung", Hung, false, Trov::SocketTimedOut},
        {"none", None, false, Trov::SocketRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        Trov::Socket listener, queued;
        ASSERT_TRUE(listener.Open());
        ASSERT_TRUE(listener.Bind("127.0.0.1", 0));
        const u16 port = listener.GetPort();
        if (c.eServer == None) {
            listener.CloseSocket();
        } else {
            ASSERT_TRUE(listener.Listen(c.eServer == Hung ? 0 : 4));
        }
        if (c.eServer == Hung) {
            // The one place in the queue taken.
            ASSERT_TRUE(queued.Open());
            ASSERT_TRUE(queued.Connect("127.0.0.1", port));
        }
        Trov::SetSocketClock(&FastClock);
        Trov::Socket client;
        ASSERT_TRUE(client.Open());
        client.SetTimeout(5);
        bool bConnected = false;
        EXPECT_TRUE(EndsBeforeTheGuard([&] { bConnected = client.Connect("127.0.0.1", port); },
                                       [&] { listener.CloseSocket(); }))
            << "the connect waited past its time-out";
        Trov::SetSocketClock(nullptr);
        EXPECT_EQ(bConnected, c.bConnects);
        EXPECT_EQ(client.GetLastError(), c.lError);
        EXPECT_EQ(::fcntl(client.GetHandle(), F_GETFL) & O_NONBLOCK, 0) << "the socket no longer blocks";
        if (c.bConnects) {
            EXPECT_EQ(client.GetPort(), port);
            Trov::Socket* server = listener.Accept();
            ASSERT_NE(server, nullptr);
            EXPECT_EQ(server->Send("k", 1), 1);
            char k = 0;
            EXPECT_EQ(client.Receive(&k, 1), 1);
            EXPECT_EQ(k, 'k');
            server->CloseSocket();
            server->Destroy();
        }
    }
}

// A connect with a time-out ends as a blocking one would for the callers
// that do not wait: a time-out of 0 (no wait on sends and receives) still
// reaches a server with room, and signals handled with restart semantics
// arriving while the connect waits neither end it with an error nor stretch
// the wait past its time-out.
namespace {
void NoteSignal(int) {}
}  // namespace

TEST_F(SocketTest, ConnectWithATimeOutSurvivesZeroAndSignals)
{
    struct sigaction stNew {}, stOld{};
    stNew.sa_handler = &NoteSignal;
    stNew.sa_flags = SA_RESTART;
    ASSERT_EQ(::sigaction(SIGUSR2, &stNew, &stOld), 0);
    struct Case {
        const char* szName;
        s32 lTimeout;
        bool bHung;
        bool bSignal;
        bool bConnects;
        s32 lError;
    };
    const Case cases[] = {
        {"room, time-out 0", 0, false, false, true, Trov::SocketOk},
        {"hung, signalled", 2, true, true, false, Trov::SocketTimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        Trov::Socket listener, queued;
        ASSERT_TRUE(listener.Open());
        ASSERT_TRUE(listener.Bind("127.0.0.1", 0));
        const u16 port = listener.GetPort();
        ASSERT_TRUE(listener.Listen(c.bHung ? 0 : 4));
        if (c.bHung) {
            ASSERT_TRUE(queued.Open());
            ASSERT_TRUE(queued.Connect("127.0.0.1", port));
        }
        Trov::Socket client;
        ASSERT_TRUE(client.Open());
        client.SetTimeout(c.lTimeout);
        std::atomic<bool> done{false};
        bool bConnected = false;
        std::thread t([&] {
            bConnected = client.Connect("127.0.0.1", port);
            done = true;
        });
        // A guard against a hang (not a measure): signals keep coming, as a
        // profiling timer's or a child's would, until the connect ends or
        // four times its time-out has passed.
        for (int i = 0; i < 80 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (c.bSignal && !done)
                ::pthread_kill(t.native_handle(), SIGUSR2);
        }
        const bool bEnded = done;
        if (!bEnded)
            listener.CloseSocket();
        t.join();
        EXPECT_TRUE(bEnded) << "the connect waited past its time-out";
        EXPECT_EQ(bConnected, c.bConnects);
        EXPECT_EQ(client.GetLastError(), c.lError);
    }
    ::sigaction(SIGUSR2, &stOld, nullptr);
}

// A send with a time-out to a peer that takes nothing ends when the time-out
// has passed, whatever the size handed over: the room the system has is
// filled and the rest is not waited for for good.
TEST_F(SocketTest, SendWithATimeOutToAPeerThatNeverReadsEnds)
{
    const std::vector<char> data(64u << 20, 'k');
    for (const bool bPipe : {false, true}) {
        SCOPED_TRACE(bPipe ? "pipe" : "tcp");
        const std::string name = "\\\\.\\pipe\\kova-full-" + std::to_string(::getpid());
        Trov::Socket listener;
        Trov::NamedPipe server(nullptr, name.c_str()), pipeClient(nullptr, name.c_str());
        Trov::Socket tcpClient;
        Trov::Socket* peer = nullptr;
        Trov::Socket* client = bPipe ? static_cast<Trov::Socket*>(&pipeClient) : &tcpClient;
        if (bPipe) {
            ASSERT_TRUE(server.Open());
            ASSERT_TRUE(server.Listen(1));
            ASSERT_TRUE(pipeClient.Open());
            ASSERT_TRUE(pipeClient.Connect(nullptr, 0));
            peer = server.Accept();
        } else {
            Listen(&listener);
            peer = Pair(&listener, &tcpClient);
        }
        ASSERT_NE(peer, nullptr);
        client->SetTimeout(1);
        s32 lSent = 0;
        EXPECT_TRUE(EndsBeforeTheGuard([&] { lSent = client->Send(data.data(), u32(data.size())); },
                                       [&] { peer->CloseSocket(); }))
            << "the send waited for good for a peer that takes nothing";
        EXPECT_LT(lSent, s32(data.size()));
        // What went is answered; with the peer's room still full, the next
        // send sends nothing and says it timed out.
        EXPECT_GT(lSent, 0);
        s32 lNext = 0;
        EXPECT_TRUE(EndsBeforeTheGuard([&] { lNext = client->Send(data.data(), u32(data.size())); },
                                       [&] { peer->CloseSocket(); }));
        EXPECT_EQ(lNext, -1);
        EXPECT_EQ(client->GetLastError(), Trov::SocketTimedOut);
        if (!bPipe)
            peer->Destroy();
    }
}

TEST_F(SocketTest, UdpDatagrams)
{
    Trov::UdpSocket a, b;
    ASSERT_TRUE(a.Open());
    ASSERT_TRUE(b.Open());
    ASSERT_TRUE(a.Bind("127.0.0.1", 0));
    ASSERT_TRUE(b.Bind("127.0.0.1", 0));
    Trov::SocketAddress to;
    ASSERT_TRUE(to.Set("127.0.0.1", b.GetPort()));
    EXPECT_EQ(a.SendTo("ping", 4, to), 4);
    char buffer[8];
    Trov::SocketAddress from;
    b.SetTimeout(30);
    EXPECT_EQ(b.ReceiveFrom(buffer, sizeof buffer, &from), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_EQ(from.GetPort(), a.GetPort());

    EXPECT_FALSE(a.Listen(1));
    EXPECT_EQ(a.GetLastError(), Trov::SocketNotSupported);
    EXPECT_EQ(a.Accept(), nullptr);
    EXPECT_FALSE(a.Connect("127.0.0.1", 1));
    EXPECT_FALSE(a.SetDelay(true));
}

TEST_F(SocketTest, NamedPipeCarriesBothWaysToOneClient)
{
    const std::string name = "\\\\.\\pipe\\kova-test-" + std::to_string(::getpid());
    Trov::Socket* server = Trov::CreateTransport(nullptr, name.c_str());
    ASSERT_NE(dynamic_cast<Trov::NamedPipe*>(server), nullptr);
    EXPECT_STREQ(server->GetName(), name.c_str());
    ASSERT_TRUE(server->Open());
    ASSERT_TRUE(server->Listen(1));
    // One instance: a second server on the name is refused.
    Trov::NamedPipe rival(nullptr, name.c_str());
    EXPECT_FALSE(rival.Listen(1));
    EXPECT_EQ(Trov::GetLastError(), Trov::LowLevelError);

    // A name without the prefix gets it.
    Trov::NamedPipe client(nullptr, name.c_str() + 9);
    EXPECT_STREQ(client.GetName(), name.c_str());
    ASSERT_TRUE(client.Open());
    ASSERT_TRUE(client.Connect(nullptr, 0));
    EXPECT_EQ(server->Accept(), server) << "accepting connects the pipe itself";

    EXPECT_EQ(client.Send("hello", 5), 5);
    char buffer[16] = {};
    server->SetTimeout(5);
    EXPECT_EQ(server->Receive(buffer, 3), 3);
    EXPECT_EQ(server->Receive(buffer + 3, sizeof buffer), 2) << "what is waiting, up to the size";
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(server->Send("back", 4), 4);
    EXPECT_EQ(client.Receive(buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "back");

    // Not waiting: nothing there is 0, not a failure.
    ASSERT_TRUE(client.SetBlocking(false));
    EXPECT_EQ(client.Receive(buffer, sizeof buffer), 0);
    EXPECT_EQ(client.GetLastError(), Trov::SocketOk);

    // While connected no other client gets in.
    Trov::NamedPipe second(nullptr, name.c_str());
    ASSERT_TRUE(second.Open());
    EXPECT_FALSE(second.Connect(nullptr, 0));
    EXPECT_EQ(Trov::GetLastError(), Trov::LowLevelError);

    // The client goes: the server's pipe is broken, and says so.
    client.CloseSocket();
    Trov::ReportError(Trov::Ok);
    EXPECT_EQ(server->Receive(buffer, sizeof buffer), -1);
    EXPECT_EQ(Trov::GetLastError(), Trov::LowLevelError);
    EXPECT_TRUE(server->IsOpen());
    server->CloseSocket();
    server->Destroy();

    // The prefix is compared exactly: another letter case is a TCP address.
    Trov::Socket* tcp = Trov::CreateTransport(nullptr, "\\\\.\\PIPE\\console");
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(dynamic_cast<Trov::NamedPipe*>(tcp), nullptr);
    EXPECT_TRUE(tcp->Open());
    tcp->CloseSocket();
    tcp->Destroy();
    // A name too long for the system is refused, not cut.
    Trov::NamedPipe tooLong(nullptr, (name + std::string(200, 'x')).c_str());
    ASSERT_TRUE(tooLong.Open());
    EXPECT_FALSE(tooLong.Listen(1));
    EXPECT_EQ(tooLong.GetLastError(), Trov::SocketInvalid);
}

// A pipe server that holds its name but never takes a client (a hung
// server): every client's connect ends, within its time-out, in a failure.
TEST_F(SocketTest, NamedPipeConnectToAServerThatNeverAcceptsEnds)
{
    const std::string name = "\\\\.\\pipe\\kova-stuck-" + std::to_string(::getpid());
    Trov::NamedPipe server(nullptr, name.c_str());
    ASSERT_TRUE(server.Open());
    ASSERT_TRUE(server.Listen(1));
    std::atomic<int> connected{0};
    std::atomic<bool> done{false};
    std::thread clients([&] {
        for (int i = 0; i < 4; ++i) {
            Trov::NamedPipe client(nullptr, name.c_str());
            client.Open();
            client.SetTimeout(1);
            connected += client.Connect(nullptr, 0) ? 1 : 0;
            client.CloseSocket();
        }
        done = true;
    });
    // A guard against a hang, not a measure: four time-outs of a second each
    // end long before it.
    for (int i = 0; i < 600 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool bEnded = done;
    server.CloseSocket();  // frees a client still waiting in connect
    clients.join();
    EXPECT_TRUE(bEnded) << "a client's connect waited past its time-out";
    // One instance: a client the server has not taken is not connected either.
    EXPECT_LE(connected.load(), 1);
}

// A client with no time-out (or not blocking) does not wait for a pipe whose
// server has no room for it: the connect fails at once instead of waiting
// for good on a hung server.
TEST_F(SocketTest, NamedPipeClientWithoutATimeOutFailsAtOnceOnABusyServer)
{
    const std::string name = "\\\\.\\pipe\\kova-busy-" + std::to_string(::getpid());
    Trov::NamedPipe server(nullptr, name.c_str());
    ASSERT_TRUE(server.Open());
    ASSERT_TRUE(server.Listen(1));
    // The first client is queued for the server, which never takes it.
    Trov::NamedPipe first(nullptr, name.c_str());
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(first.Connect(nullptr, 0));
    struct Case {
        bool bBlocking;
        s32 lTimeout;
        s32 lError;
    };
    for (const Case& c : {Case{true, -1, Trov::SocketTimedOut}, Case{true, 0, Trov::SocketTimedOut},
                          Case{false, -1, Trov::SocketWouldBlock}}) {
        SCOPED_TRACE(testing::Message() << "blocking " << c.bBlocking << " time-out " << c.lTimeout);
        Trov::NamedPipe client(nullptr, name.c_str());
        ASSERT_TRUE(client.Open());
        ASSERT_TRUE(client.SetBlocking(c.bBlocking));
        client.SetTimeout(c.lTimeout);
        bool bConnected = true;
        EXPECT_TRUE(EndsBeforeTheGuard([&] { bConnected = client.Connect(nullptr, 0); },
                                       [&] { server.CloseSocket(); }))
            << "the client waited for a server that never takes it";
        EXPECT_FALSE(bConnected);
        EXPECT_EQ(client.GetLastError(), c.lError);
        EXPECT_FALSE(client.IsConnected());
    }
    server.CloseSocket();
}

// One instance: while the server is connected to a client, the name is not
// free for another server; and a client gone is no client taken again.
TEST_F(SocketTest, NamedPipeKeepsItsNameAndForgetsAClientThatWent)
{
    const std::string name = "\\\\.\\pipe\\kova-one-" + std::to_string(::getpid());
    Trov::NamedPipe server(nullptr, name.c_str());
    ASSERT_TRUE(server.Open());
    ASSERT_TRUE(server.Listen(1));
    Trov::NamedPipe client(nullptr, name.c_str());
    ASSERT_TRUE(client.Open());
    ASSERT_TRUE(client.Connect(nullptr, 0));
    ASSERT_EQ(server.Accept(), &server);

    Trov::NamedPipe rival(nullptr, name.c_str());
    ASSERT_TRUE(rival.Open());
    EXPECT_FALSE(rival.Listen(1)) << "a second server took the name of a connected pipe";
    rival.CloseSocket();
    Trov::NamedPipe second(nullptr, name.c_str());
    ASSERT_TRUE(second.Open());
    second.SetTimeout(1);
    EXPECT_FALSE(second.Connect(nullptr, 0)) << "a second client was told it is connected";
    second.CloseSocket();

    client.CloseSocket();
    char c = 0;
    EXPECT_EQ(server.Receive(&c, 1), -1);
    server.SetTimeout(1);
    EXPECT_EQ(server.Accept(), nullptr) << "accepting answered a client that went as connected";
    // The server serves the next client on the same name.
    Trov::NamedPipe next(nullptr, name.c_str());
    ASSERT_TRUE(next.Open());
    EXPECT_TRUE(next.Connect(nullptr, 0));
    EXPECT_EQ(server.Accept(), &server);
    EXPECT_EQ(next.Send("k", 1), 1);
    EXPECT_EQ(server.Receive(&c, 1), 1);
    EXPECT_EQ(c, 'k');
    server.CloseSocket();
}

TEST_F(SocketTest, ResolveHost)
{
    // No name.
    EXPECT_EQ(Trov::ResolveHost(nullptr).m_lResult, Trov::HostRecord::NotFound);
    EXPECT_EQ(Trov::ResolveHost("").m_lResult, Trov::HostRecord::NotFound);

    Trov::HostRecord host = Trov::ResolveHost("alias.two");
    EXPECT_EQ(host.m_lResult, Trov::HostRecord::Found);
    EXPECT_STREQ(host.m_szName, "official.test");
    EXPECT_EQ(host.m_ulAddress, Winsock::inet_addr("127.0.0.5"));

    EXPECT_EQ(Trov::ResolveHost("nowhere.test").m_lResult, Trov::HostRecord::NotFound);

    // A dotted address whose reverse lookup has no data keeps its text.
    host = Trov::ResolveHost("127.0.0.77");
    EXPECT_EQ(host.m_lResult, Trov::HostRecord::Found);
    EXPECT_STREQ(host.m_szName, "127.0.0.77");
    EXPECT_EQ(host.m_ulAddress, Winsock::inet_addr("127.0.0.77"));

    // A reverse lookup names the official name, unless an alias leads back to
    // the same address (nine.alias leads to 127.0.0.8 first, so it does not).
    host = Trov::ResolveHost("127.0.0.5");
    EXPECT_STREQ(host.m_szName, "alias.two");
    host = Trov::ResolveHost("127.0.0.9");
    EXPECT_STREQ(host.m_szName, "nine.test");

    // A failed lookup of an address clears it and reports through the hook.
    Trov::SocketAddress address;
    EXPECT_FALSE(address.Set("nowhere.test", 80));
    EXPECT_EQ(Trov::GetLastError(), Trov::BadParameter);
    EXPECT_EQ(address.m_usFamily, 0);
    EXPECT_TRUE(address.Set("other.test", 8088));
    EXPECT_EQ(address.GetPort(), 8088);
    char text[Trov::SocketAddress::TextSize];
    address.GetText(text);
    EXPECT_STREQ(text, "127.0.0.8");

    Trov::Network::Stop();
    EXPECT_EQ(Trov::ResolveHost("other.test").m_lResult, Trov::HostRecord::NotStarted);
}

}  // namespace
