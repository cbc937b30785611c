/*
 * Checks the Winsock layer from errno translation and counted startup to loopback sockets and host
 * lookups. The first two tests use no fixture and manage any startup themselves; the others run
 * inside one that starts the subsystem, writes a hosts file and undoes both afterwards. Socket
 * tests get a listener on a port the kernel picked, connect to it and follow the bytes and errors
 * between the two ends. The error number is shared state that a later call may replace, so it is
 * read straight after the call that failed.
 */
#include "platform/net/winsock.h"
#include "tests/common/allocation_hook.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace Winsock;

// The subsystem started for the test, and a hosts file of its own so that no
// lookup leaves the machine.
class WinsockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(Winsock::WSAStartup(MakeWord(2, 2), &data), 0);
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kova-net-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_Folder = pattern;
        m_Hosts = m_Folder + "/hosts";
        // The stream closes at the end of the statement, so the whole file is on disk before the
        // lookups are pointed at it. It holds a name with two aliases and a trailing comment, and
        // a name spread over two lines.
        std::ofstream(m_Hosts) << "# test hosts\n"
                                  "127.0.0.1 localhost\n"
                                  "127.0.0.5 official.test alias.one alias.two  # comment\n"
                                  "::1 ip6-localhost\n"
                                  "127.0.0.6 second.test\n"
                                  "127.0.0.7 second.test\n";
        Winsock::SetHostsFile(m_Hosts.c_str(), false);
    }
    void TearDown() override
    {
        Winsock::SetHostsFile(nullptr, true);
        // This balances the startup in SetUp. A missed cleanup would leave the count raised for
        // later tests in the process.
        EXPECT_EQ(Winsock::WSACleanup(), 0);
        // The error_code form reports a failed removal without throwing, so leftovers in the
        // folder cannot fail the test.
        std::error_code ec;
        std::filesystem::remove_all(m_Folder, ec);
    }

    // A listening socket on a free loopback port.
    SOCKET Listen(u16* pPort)
    {
        const SOCKET s = Winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // The zeroed structure leaves the port at 0, which asks the kernel for a free one;
        // getsockname reads back the port it chose.
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = Winsock::inet_addr("127.0.0.1");
        EXPECT_EQ(Winsock::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        EXPECT_EQ(Winsock::listen(s, 4), 0);
        // The length goes in as the room available and comes back as the size used, so it needs a
        // variable.
        int length = sizeof sa;
        EXPECT_EQ(Winsock::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &length), 0);
        *pPort = ntohs(sa.sin_port);
        // The caller owns the socket and closes it.
        return s;
    }
    SOCKET Connect(u16 port)
    {
        const SOCKET s = Winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = Winsock::inet_addr("127.0.0.1");
        // The result goes into a member because the return value is the socket, which is handed
        // back even when the connection failed. Nothing is called after connect, so the caller can
        // still read its error number, and must close the socket either way.
        m_iConnect = Winsock::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        return s;
    }

    std::string m_Folder;
    std::string m_Hosts;
    int m_iConnect = 0;
};

TEST(WinsockErrors, ErrnoBecomesTheWindowsNumber)
{
    // Two pairs share a number: a broken pipe counts as a reset connection, and a connection still
    // in progress counts as would-block. EDOM stands for the errno values without a counterpart,
    // which fall to WSASYSCALLFAILURE.
    const struct {
        int errnoValue;
        int expected;
    } cases[] = {
        {0, 0},
        {ETIMEDOUT, WSAETIMEDOUT},
        {ECONNRESET, WSAECONNRESET},
        {EPIPE, WSAECONNRESET},
        {ECONNREFUSED, WSAECONNREFUSED},
        {EAGAIN, WSAEWOULDBLOCK},
        {EINPROGRESS, WSAEWOULDBLOCK},
        {EADDRINUSE, WSAEADDRINUSE},
        {EMFILE, WSAEMFILE},
        {EHOSTUNREACH, WSAEHOSTUNREACH},
        {EDOM, WSASYSCALLFAILURE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Winsock::ErrorFromErrno(c.errnoValue), c.expected) << c.errnoValue;
}

TEST(WinsockStartup, CountedAndChecked)
{
    WSADATA data;
    // Counts are compared with this starting value, so the test also holds when something else in
    // the process has already started the subsystem.
    const int before = Winsock::GetStartupCount();
    EXPECT_EQ(Winsock::WSAStartup(MakeWord(1, 1), &data), WSAVERNOTSUPPORTED);
    EXPECT_EQ(Winsock::WSAStartup(MakeWord(2, 2), nullptr), WSAEFAULT);
    // The switch must go back to true before the test ends, or later startups in the process would
    // be refused too.
    Winsock::SetSubsystemReady(false);
    EXPECT_EQ(Winsock::WSAStartup(MakeWord(2, 2), &data), WSASYSNOTREADY);
    Winsock::SetSubsystemReady(true);
    // None of the three refused startups may raise the count.
    EXPECT_EQ(Winsock::GetStartupCount(), before);

    // These answers exist only while nobody holds a startup; with a count above zero the socket
    // would be created.
    if (before == 0) {
        EXPECT_EQ(Winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP), INVALID_SOCKET);
        EXPECT_EQ(Winsock::WSAGetLastError(), WSANOTINITIALISED);
        EXPECT_EQ(Winsock::WSACleanup(), SOCKET_ERROR);
        EXPECT_EQ(Winsock::WSAGetLastError(), WSANOTINITIALISED);
    }
    ASSERT_EQ(Winsock::WSAStartup(MakeWord(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, MakeWord(2, 2));
    // A second startup needs a second cleanup: the count goes to before + 2 and returns to before
    // after both.
    ASSERT_EQ(Winsock::WSAStartup(MakeWord(2, 2), &data), 0);
    EXPECT_EQ(Winsock::GetStartupCount(), before + 2);
    EXPECT_EQ(Winsock::WSACleanup(), 0);
    EXPECT_EQ(Winsock::WSACleanup(), 0);
    EXPECT_EQ(Winsock::GetStartupCount(), before);
}

TEST_F(WinsockTest, RefusedConnectAndPendingBytes)
{
    u16 port = 0;
    const SOCKET listener = Listen(&port);
    const SOCKET client = Connect(port);
    ASSERT_EQ(m_iConnect, 0);
    const SOCKET server = Winsock::accept(listener, nullptr, nullptr);
    ASSERT_NE(server, INVALID_SOCKET);

    // Starting at 99 shows that the call really wrote the 0.
    u32 pending = 99;
    EXPECT_EQ(Winsock::ioctlsocket(server, static_cast<long>(FIONREAD), &pending), 0);
    EXPECT_EQ(pending, 0u);
    // Without this, recv on the empty socket would wait forever instead of answering
    // WSAEWOULDBLOCK.
    u32 nonBlocking = 1;
    ASSERT_EQ(Winsock::ioctlsocket(server, static_cast<long>(FIONBIO), &nonBlocking), 0);
    char buffer[16];
    EXPECT_EQ(Winsock::recv(server, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(Winsock::WSAGetLastError(), WSAEWOULDBLOCK);

    ASSERT_EQ(Winsock::send(client, "hello", 5, 0), 5);
    // The bytes may not have arrived when send returns, so the test waits up to ten seconds for
    // them before it asks for the count.
    WSAPOLLFD poll{server, POLLIN, 0};
    ASSERT_EQ(Winsock::WSAPoll(&poll, 1, 10000), 1);
    EXPECT_EQ(Winsock::ioctlsocket(server, static_cast<long>(FIONREAD), &pending), 0);
    EXPECT_EQ(pending, 5u);

    // Writing to a peer that went away answers an error, never a signal.
    Winsock::closesocket(server);
    int result = 0;
    // The first send after the close can still succeed, because the kernel accepts the byte before
    // the peer's reset arrives. The loop therefore repeats until one fails, at most 100 times.
    for (int i = 0; i < 100 && result != SOCKET_ERROR; ++i)
        result = Winsock::send(client, "x", 1, 0);
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(Winsock::WSAGetLastError(), WSAECONNRESET);
    Winsock::closesocket(client);

    // Nobody listens any more: refused.
    Winsock::closesocket(listener);
    // The listener's port is reused, now that it is closed, to get an address where nothing
    // answers.
    const SOCKET late = Connect(port);
    EXPECT_EQ(m_iConnect, SOCKET_ERROR);
    EXPECT_EQ(Winsock::WSAGetLastError(), WSAECONNREFUSED);
    Winsock::closesocket(late);
}

TEST_F(WinsockTest, NamesFromTheHostsFile)
{
    // The lookup uses an alias in capitals: case is ignored, and the entry comes back under its
    // official name, the first on the line.
    hostent* host = Winsock::gethostbyname("ALIAS.ONE");
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->h_name, "official.test");
    in_addr address;
    // The list holds raw address bytes behind char pointers; copying them out avoids reading
    // through a wrongly typed pointer.
    std::memcpy(&address, host->h_addr_list[0], sizeof address);
    EXPECT_STREQ(Winsock::inet_ntoa(address), "127.0.0.5");
    ASSERT_NE(host->h_aliases[0], nullptr);
    EXPECT_STREQ(host->h_aliases[0], "alias.one");
    EXPECT_STREQ(host->h_aliases[1], "alias.two");
    // The list ends with null after two names, so the trailing comment did not become an alias.
    EXPECT_EQ(host->h_aliases[2], nullptr);

    // Every line of a name adds its address.
    host = Winsock::gethostbyname("second.test");
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->h_addr_list[1], nullptr);
    EXPECT_EQ(host->h_addr_list[2], nullptr);

    EXPECT_EQ(Winsock::gethostbyname("nowhere.test"), nullptr);
    EXPECT_EQ(Winsock::WSAGetLastError(), WSAHOST_NOT_FOUND);

    // inet_addr gives the address in network byte order, so its four bytes can be passed as they
    // are.
    const u32 known = Winsock::inet_addr("127.0.0.5");
    host = Winsock::gethostbyaddr(reinterpret_cast<const char*>(&known), 4, AF_INET);
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->h_name, "official.test");

    const u32 unknown = Winsock::inet_addr("127.0.0.99");
    EXPECT_EQ(Winsock::gethostbyaddr(reinterpret_cast<const char*>(&unknown), 4, AF_INET), nullptr);
    // An unknown address answers WSANO_DATA, while an unknown name above answers
    // WSAHOST_NOT_FOUND.
    EXPECT_EQ(Winsock::WSAGetLastError(), WSANO_DATA);

    EXPECT_EQ(Winsock::inet_addr("not an address"), INADDR_NONE);
}

// Memory running out while a name is looked up answers no host and
// WSA_NOT_ENOUGH_MEMORY; the next lookup finds it.
TEST_F(WinsockTest, ALookupThatRunsOutOfMemoryAnswersNotEnoughMemory)
{
    const u32 known = Winsock::inet_addr("127.0.0.5");
    // The number selects which allocation of the lookup fails, 0 being the first. A lookup may
    // need fewer than three, so for 1 and 2 both outcomes are accepted.
    for (long n : {0L, 1L, 2L}) {
        SCOPED_TRACE(n);
        for (bool bByAddress : {false, true}) {
            hostent* host;
            bool bFailed;
            {
                // The failure is armed for the lookup alone and disarmed before any check, since
                // the test framework allocates memory too.
                kova_test::FailingAllocation oFail(n);
                host = bByAddress ? Winsock::gethostbyaddr(reinterpret_cast<const char*>(&known), 4, AF_INET)
                                  : Winsock::gethostbyname("alias.one");
                bFailed = oFail.bDisarm();
            }
            // The first allocation is always made: the table does not pass by.
            if (n == 0) {
                EXPECT_TRUE(bFailed);
            }
            if (bFailed) {
                EXPECT_EQ(host, nullptr);
                EXPECT_EQ(Winsock::WSAGetLastError(), WSA_NOT_ENOUGH_MEMORY);
            } else {
                EXPECT_NE(host, nullptr);
            }
            // The same lookup is repeated with memory available, to show that the failed one left
            // nothing half built behind.
            host = bByAddress ? Winsock::gethostbyaddr(reinterpret_cast<const char*>(&known), 4, AF_INET)
                              : Winsock::gethostbyname("alias.one");
            ASSERT_NE(host, nullptr);
            EXPECT_STREQ(host->h_name, "official.test");
        }
    }
}

TEST_F(WinsockTest, LocalNameAnswersTheInterfaces)
{
    char name[256];
    ASSERT_EQ(Winsock::gethostname(name, sizeof name), 0);
    hostent* host = Winsock::gethostbyname(name);
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->h_name, name);
    int count = 0;
    while (host->h_addr_list[count])
        ++count;
    ASSERT_GE(count, 1);
    // Loopback comes last, after every other interface.
    in_addr last;
    std::memcpy(&last, host->h_addr_list[count - 1], sizeof last);
    EXPECT_EQ(ntohl(last.s_addr) >> 24, 127u);
    // The bound leaves out the last entry, already checked. With loopback alone, count is 1 and
    // the loop does not run.
    for (int i = 0; i + 1 < count; ++i) {
        in_addr a;
        std::memcpy(&a, host->h_addr_list[i], sizeof a);
        EXPECT_NE(ntohl(a.s_addr) >> 24, 127u);
    }
}

}  // namespace
