#include "trov/core/trov_console_net.h"

#include "platform/net/winsock.h"
#include "trov/init/trov_init.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_network.h"
#include "trov/core/trov_socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Generous bounds for things that happen "at once" or "within a second":
// they only keep a broken build from hanging, they time nothing.
constexpr auto kPatience = std::chrono::seconds(20);

template <typename F>
bool Eventually(F&& condition)
{
    const auto end = Clock::now() + kPatience;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A clock that moves a second on every look: each 1-second receive of a
// connection times out after one short look at the network.
std::atomic<u64> g_ullFastClock{0};
u64 FastClock()
{
    return g_ullFastClock.fetch_add(1000) + 1000;
}

// The peer's side: a plain TCP client.
class Peer {
public:
    ~Peer()
    {
        if (m_iFd >= 0)
            ::close(m_iFd);
    }
    int Connect(const char* szAddress, u16 usPort)
    {
        m_iFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(usPort);
        ::inet_pton(AF_INET, szAddress, &sa.sin_addr);
        return ::connect(m_iFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : errno;
    }
    void Send(const std::string& text) { ASSERT_EQ(::send(m_iFd, text.data(), text.size(), MSG_NOSIGNAL), (ssize_t)text.size()); }
    // Reads until the text has arrived, the server closed, or patience ran out.
    bool ReadUntil(const std::string& text)
    {
        const auto end = Clock::now() + kPatience;
        while (m_Received.find(text) == std::string::npos) {
            if (m_bClosed || Clock::now() > end || !ReadSome())
                return m_Received.find(text) != std::string::npos;
        }
        return true;
    }
    // Reads until the server closes the connection.
    bool ReadToEnd()
    {
        const auto end = Clock::now() + kPatience;
        while (!m_bClosed && Clock::now() < end)
            if (!ReadSome())
                break;
        return m_bClosed;
    }
    std::string m_Received;
    bool m_bClosed = false;

private:
    bool ReadSome()
    {
        pollfd p{m_iFd, POLLIN, 0};
        if (::poll(&p, 1, 100) < 0)
            return false;
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
            return true;
        char buffer[512];
        const ssize_t n = ::recv(m_iFd, buffer, sizeof buffer, 0);
        if (n <= 0)
            m_bClosed = true;
        else
            m_Received.append(buffer, static_cast<size_t>(n));
        return true;
    }
    int m_iFd = -1;
};

std::mutex g_oLogLock;
std::vector<std::string> g_Log;
void CaptureLog(u32, const char* text)
{
    std::lock_guard<std::mutex> lock(g_oLogLock);
    g_Log.emplace_back(text ? text : "");
}
int LogCount(const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_oLogLock);
    int n = 0;
    for (const std::string& line : g_Log)
        n += line == text;
    return n;
}

std::string g_sLongReply;
s32 SayAB(u32 level, u32, char**)
{
    Trov::Log(level, "a\nb");
    return Trov::ConsoleStay;
}
s32 SayLong(u32 level, u32, char**)
{
    Trov::Log(level, g_sLongReply.c_str());
    return Trov::ConsoleStay;
}

// The library started with its telnet server on a free loopback port.
class TelnetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kova-telnet-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_Home = pattern;
        ::setenv("KOVA_HOME", pattern, 1);
        m_SettingsBefore = Trov::GetConsoleServerSettings();
        Trov::GetConsoleServerSettings().usPort = 0;
        ASSERT_NE(Trov::AddLibraryUser(), nullptr);
        m_pServer = Trov::GetTelnetServer();
        ASSERT_NE(m_pServer, nullptr);
        ASSERT_TRUE(Eventually([&] { return m_pServer->GetListeningPort() != 0; }));
        m_usPort = m_pServer->GetListeningPort();
        ASSERT_GE(Trov::Console::RegisterCommand(nullptr, Trov::Delegate::FromFunction(&SayAB), "ab", ""), 0);
        ASSERT_GE(Trov::Console::RegisterCommand(nullptr, Trov::Delegate::FromFunction(&SayLong), "long", ""), 0);
    }
    void TearDown() override
    {
        Trov::SetSocketClock(nullptr);
        Trov::RemoveLibraryUser();
        Trov::GetConsoleServerSettings() = m_SettingsBefore;
        std::error_code ec;
        std::filesystem::remove_all(m_Home, ec);
    }

    // A connected peer that has seen the root menu.
    void Open(Peer* peer)
    {
        ASSERT_EQ(peer->Connect("127.0.0.1", m_usPort), 0);
        ASSERT_TRUE(peer->ReadUntil("<<< ROOT MENU >>>")) << peer->m_Received;
        // The whole key help, up to its closing line and the empty line after it.
        ASSERT_TRUE(peer->ReadUntil(" 'help'      List of available commands\r\n" + std::string(66, '-') + "\r\n\r\n"));
        peer->m_Received.clear();
    }

    std::string m_Home;
    Trov::ConsoleServerSettings m_SettingsBefore;
    Trov::TelnetServer* m_pServer = nullptr;
    u16 m_usPort = 0;
};

TEST_F(TelnetTest, LineEndsBecomeCarriageReturnLineFeed)
{
    Peer peer;
    Open(&peer);
    peer.Send("ab\r\n");
    ASSERT_TRUE(peer.ReadUntil("b"));
    EXPECT_EQ(peer.m_Received.substr(0, 4), "a\r\nb");
}

TEST_F(TelnetTest, LongRepliesArriveWholeAndInOrder)
{
    g_sLongReply.clear();
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        const std::string line = "line " + std::to_string(i) + " of the long reply\n";
        g_sLongReply += line;
        expected += line.substr(0, line.size() - 1) + "\r\n";
    }
    // A run of line feeds, each of which doubles in the piece it falls in.
    g_sLongReply += std::string(40, '\n') + "end";
    for (int i = 0; i < 40; ++i)
        expected += "\r\n";
    expected += "end";
    Peer peer;
    Open(&peer);
    peer.Send("long\r\n");
    ASSERT_TRUE(peer.ReadUntil("end"));
    EXPECT_EQ(peer.m_Received.substr(0, expected.size()), expected);
}

TEST_F(TelnetTest, ByeClosesAndTheListenerReaps)
{
    Peer peer;
    Open(&peer);
    // The listener may list the connection a moment after the peer is greeted.
    EXPECT_TRUE(Eventually([&] { return m_pServer->GetConnectionCount() == 1u; }));
    peer.Send("bye\r\n");
    EXPECT_TRUE(peer.ReadToEnd());
    EXPECT_NE(peer.m_Received.find("\r\nConnection closed by remote user\r\n"), std::string::npos) << peer.m_Received;
    EXPECT_TRUE(Eventually([&] { return m_pServer->GetConnectionCount() == 0; }));
}

TEST_F(TelnetTest, SixtySecondsWithoutInputDisconnect)
{
    Peer peer;
    Open(&peer);
    // The listener may list the connection a moment after the peer is greeted.
    u32 idle = 0;
    EXPECT_TRUE(Eventually([&] {
        m_pServer->ForEachConnection([&](Trov::NetworkServerConnection* c) { idle = c->GetIdleLimit(); });
        return idle != 0;
    }));
    EXPECT_EQ(idle, 60u);
    Trov::SetSocketClock(&FastClock);
    EXPECT_TRUE(peer.ReadToEnd());
    EXPECT_TRUE(Eventually([&] { return m_pServer->GetConnectionCount() == 0; }));
}

TEST_F(TelnetTest, ShutdownTakesLiveConnectionsDown)
{
    Peer first, second;
    Open(&first);
    Open(&second);
    EXPECT_TRUE(Eventually([&] { return m_pServer->GetConnectionCount() == 2; }));
    Trov::RemoveLibraryUser();
    EXPECT_TRUE(first.ReadToEnd());
    EXPECT_TRUE(second.ReadToEnd());
    EXPECT_EQ(Trov::GetTelnetServer(), nullptr);
    ASSERT_NE(Trov::AddLibraryUser(), nullptr);  // for TearDown
}

TEST(TelnetWithoutNetwork, BothWarningsAndNoListenerThread)
{
    char pattern[] = "/tmp/kova-telnet-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    ::setenv("KOVA_HOME", pattern, 1);
    const Trov::Delegate sink = Trov::Delegate::FromFunction(&CaptureLog);
    ASSERT_TRUE(Trov::AddLogSink(sink));
    g_Log.clear();
    Winsock::SetSubsystemReady(false);
    ASSERT_NE(Trov::AddLibraryUser(), nullptr);
    Winsock::SetSubsystemReady(true);

    EXPECT_EQ(LogCount("Warning: network not initialized!\n"), 1);
    EXPECT_EQ(LogCount("Could not initialize this server, because network is not initialized.\n"), 1);
    EXPECT_EQ(LogCount("Could not initialize this server, because Network is not initialize.\n"), 1);
    Trov::TelnetServer* server = Trov::GetTelnetServer();
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(server->GetListenerCount(), 1u);
    EXPECT_EQ(server->GetListener(0)->GetState(), Trov::ThreadBase::StateNeverStarted);
    EXPECT_FALSE(server->Stop(0));

    Trov::RemoveLibraryUser();
    Trov::RemoveLogSink(sink);
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
}

// ---- the connection loop, driven by a scripted transport

// Receive answers come from a script: >0 data, 0 peer closed, -1 time-out,
// -2 any other failure; after the script, failures.
class ScriptedSocket : public Trov::Socket {
public:
    explicit ScriptedSocket(std::vector<int> script) : m_Script(std::move(script)) { m_lHandle = 1000; }
    ~ScriptedSocket() override { m_lHandle = InvalidHandle; }
    s32 Receive(void* buffer, u32 size) override
    {
        const int step = m_ulCalls < m_Script.size() ? m_Script[m_ulCalls] : -2;
        ++m_ulCalls;
        m_lLastError = step == -1 ? Trov::SocketTimedOut : step == -2 ? Trov::SocketReset : Trov::SocketOk;
        if (step <= 0)
            return step < 0 ? -1 : 0;
        std::memset(buffer, 'x', size);
        return step;
    }
    bool CloseSocket() override
    {
        m_lHandle = InvalidHandle;
        return true;
    }
    std::vector<int> m_Script;
    u32 m_ulCalls = 0;
};

class RecordingConnection : public Trov::NetworkServerConnection {
public:
    explicit RecordingConnection(Trov::Socket* transport) : NetworkServerConnection(transport, nullptr, 32) {}
    void OnConnect() override { ++m_iConnects; }
    void OnIdle() override { ++m_iIdles; }
    void OnData(const char*, u32 length) override { m_ulBytes += length; }
    void OnDisconnect(u32 reason) override { m_Reasons.push_back(reason); }
    void OnClose() override { ++m_iCloses; }
    int m_iConnects = 0, m_iIdles = 0, m_iCloses = 0;
    u32 m_ulBytes = 0;
    std::vector<u32> m_Reasons;
};

ScriptedSocket* MakeScripted(std::vector<int> script)
{
    void* p = Trov::GetDefaultAllocator()->AllocAligned(sizeof(ScriptedSocket), 16);
    return new (p) ScriptedSocket(std::move(script));
}

TEST(ConnectionLoop, IdleLimitCountsConsecutiveTimeOuts)
{
    std::vector<int> script(59, -1);
    script.push_back(5);
    script.insert(script.end(), 60, -1);
    ScriptedSocket* transport = MakeScripted(script);
    RecordingConnection connection(transport);
    connection.Run();
    EXPECT_EQ(connection.m_iConnects, 1);
    EXPECT_EQ(connection.m_ulBytes, 5u);
    // 59 quiet seconds are fine; the 60th in a row ends the connection.
    EXPECT_EQ(transport->m_ulCalls, 120u);
    EXPECT_EQ(connection.m_iIdles, 59 + 59);
    EXPECT_EQ(connection.m_Reasons, std::vector<u32>{Trov::DisconnectIdle});
    EXPECT_EQ(connection.m_iCloses, 1);
    EXPECT_TRUE(connection.IsStopping());
    EXPECT_FALSE(transport->IsOpen());
}

TEST(ConnectionLoop, FailuresAndPeerCloseEndWithReasonThree)
{
    const std::vector<int> scripts[] = {{3, 0}, {-1, -2}};
    for (const auto& script : scripts) {
        ScriptedSocket* transport = MakeScripted(script);
        RecordingConnection connection(transport);
        connection.Run();
        EXPECT_EQ(connection.m_Reasons, std::vector<u32>{Trov::DisconnectFailed});
        EXPECT_EQ(transport->m_ulCalls, 2u);
    }
    // Without an idle limit, time-outs never end it.
    ScriptedSocket* transport = MakeScripted(std::vector<int>(500, -1));
    RecordingConnection connection(transport);
    connection.SetIdleLimit(0);
    connection.Run();
    EXPECT_EQ(connection.m_iIdles, 500);
    EXPECT_EQ(connection.m_Reasons, std::vector<u32>{Trov::DisconnectFailed});
    // A second disconnect changes nothing.
    connection.Disconnect(Trov::DisconnectClosed);
    EXPECT_EQ(connection.m_Reasons.size(), 1u);
}

// ---- the default bind address, seen from another address of the machine

// In a network namespace of its own (so that nothing leaves the machine),
// loopback gets a second, non-loopback address: 198.18.0.1.
bool MakePrivateNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &request) < 0)
        return false;
    request.ifr_flags |= IFF_UP;
    const bool up = ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    ::close(s);
    if (!up)
        return false;

    const int link = ::socket(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE);
    if (link < 0)
        return false;
    struct {
        nlmsghdr header;
        ifaddrmsg address;
        char attributes[64];
    } message{};
    message.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    message.header.nlmsg_type = RTM_NEWADDR;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL | NLM_F_ACK;
    message.address.ifa_family = AF_INET;
    message.address.ifa_prefixlen = 32;
    message.address.ifa_index = ::if_nametoindex("lo");
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&message) + NLMSG_ALIGN(message.header.nlmsg_len));
    attribute->rta_type = IFA_LOCAL;
    attribute->rta_len = RTA_LENGTH(4);
    in_addr address;
    ::inet_pton(AF_INET, "198.18.0.1", &address);
    std::memcpy(RTA_DATA(attribute), &address, 4);
    message.header.nlmsg_len = NLMSG_ALIGN(message.header.nlmsg_len) + attribute->rta_len;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool added = ::sendto(link, &message, message.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                          sizeof kernel) >= 0;
    char reply[256];
    const ssize_t n = added ? ::recv(link, reply, sizeof reply, 0) : -1;
    const auto* answer = reinterpret_cast<const nlmsghdr*>(reply);
    added = n >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr))) && answer->nlmsg_type == NLMSG_ERROR &&
            static_cast<const nlmsgerr*>(NLMSG_DATA(answer))->error == 0;
    ::close(link);
    return added;
}

// Child process: 0 when the default console refuses the other address and
// a server listening on every address accepts it; 77 when no namespace could
// be made; otherwise the failed step.
int CheckOtherAddressInPrivateNetwork()
{
    if (!MakePrivateNetwork())
        return 77;
    if (!Trov::Network::Start())
        return 2;
    Trov::TelnetServer defaults(0, Trov::ConsoleServerSettings().szBindAddress);
    Trov::TelnetServer everywhere(0, "");
    defaults.AddListener(nullptr);
    everywhere.AddListener(nullptr);
    if (!defaults.Start() || !everywhere.Start())
        return 3;
    if (!Eventually([&] { return defaults.GetListeningPort() && everywhere.GetListeningPort(); }))
        return 4;
    Peer fromOther, control, fromLoopback;
    if (fromOther.Connect("198.18.0.1", defaults.GetListeningPort()) != ECONNREFUSED)
        return 5;
    if (control.Connect("198.18.0.1", everywhere.GetListeningPort()) != 0)
        return 6;
    if (fromLoopback.Connect("127.0.0.1", defaults.GetListeningPort()) != 0)
        return 7;
    defaults.Stop(0);
    everywhere.Stop(0);
    return 0;
}

TEST(TelnetBind, DefaultSettingsRefuseOtherAddresses)
{
    const Trov::ConsoleServerSettings settings;
    EXPECT_STREQ(settings.szBindAddress, "127.0.0.1");
    EXPECT_EQ(settings.usPort, 23);

    ASSERT_TRUE(Trov::Network::Start());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(CheckOtherAddressInPrivateNetwork());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    Trov::Network::Stop();
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no network namespace can be made here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Test programs run side by side, and each one that starts the library starts
// a console server: with the game's port held by another program, a test
// program's server still listens (on a free port) and says nothing, so no
// warning lands in the log a test is reading.
std::mutex g_oSaidLock;
std::string g_sSaid;
void KeepSaid(u32, const char* szText)
{
    std::lock_guard<std::mutex> lock(g_oSaidLock);
    g_sSaid += szText ? szText : "";
}

TEST(TelnetBind, ATestProgramLeavesTheGamesPortToOthers)
{
    // Held here as another program would hold it; one that already holds it
    // does as well.
    const int lHolder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(lHolder, 0);
    const int lYes = 1;
    ::setsockopt(lHolder, SOL_SOCKET, SO_REUSEADDR, &lYes, sizeof lYes);
    sockaddr_in stGame{};
    stGame.sin_family = AF_INET;
    stGame.sin_port = htons(Trov::ConsoleServerSettings().usPort);
    stGame.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(lHolder, reinterpret_cast<sockaddr*>(&stGame), sizeof stGame) == 0)
        ::listen(lHolder, 1);

    char szHome[] = "/tmp/kova-telnet-XXXXXX";
    ASSERT_NE(::mkdtemp(szHome), nullptr);
    ::setenv("KOVA_HOME", szHome, 1);
    g_sSaid.clear();
    const Trov::Delegate oSink = Trov::Delegate::FromFunction(&KeepSaid);
    ASSERT_TRUE(Trov::AddLogSink(oSink));
    ASSERT_NE(Trov::AddLibraryUser(), nullptr);
    Trov::TelnetServer* pServer = Trov::GetTelnetServer();
    ASSERT_NE(pServer, nullptr);
    // Either the server listens or its listener gives up with its line.
    EXPECT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> lock(g_oSaidLock);
        return pServer->GetListeningPort() != 0 || g_sSaid.find("cannot listen") != std::string::npos;
    }));
    const u16 usListening = pServer->GetListeningPort();
    Trov::RemoveLibraryUser();
    Trov::RemoveLogSink(oSink);
    ::close(lHolder);
    std::error_code ec;
    std::filesystem::remove_all(szHome, ec);

    EXPECT_NE(usListening, 0);
    EXPECT_NE(usListening, Trov::ConsoleServerSettings().usPort);
    EXPECT_EQ(g_sSaid.find("cannot listen"), std::string::npos) << g_sSaid;
}

}  // namespace
