// IP Helper over Linux: the buffer-size answers of both calls, the name
// servers by family, and the machine's own adapters and resolver file.
#include "platform/net/iphlpapi.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace IpHelper;

// The last byte of each hardware address equals the last number of the same entry's IP address, so
// a mix-up between the two adapters would show in the checks.
const FixedAdapter kAdapters[] = {{"127.0.0.5", {2, 0, 0, 0, 0, 5}}, {"127.0.0.6", {2, 0, 0, 0, 0, 6}}};
// The third entry parses as neither family, so the expected lists leave it out: three servers for
// AF_UNSPEC, two for AF_INET, one for AF_INET6.
const char* const kServers[] = {"127.0.0.53", "::1", "not an address", "127.0.0.54"};
// The counts 2 and 4 are written by hand and must be changed together with the arrays.
const FixedNetwork kNetwork{kAdapters, 2, kServers, 4};

class IpHelperTest : public ::testing::Test {
protected:
    void SetUp() override { SetFixedNetwork(&kNetwork); }
    void TearDown() override
    {
        // Both overrides are cleared even if the test stopped at a failed ASSERT, so neither
        // reaches the next test.
        SetFixedNetwork(nullptr);
        SetResolverFile(nullptr);
    }
};

// The call asked twice: for the size, then with a buffer of that size.
template <typename T, typename F>
std::vector<u64> AskForSizeThenRead(F&& call, u32* pAnswer)
{
    // A null buffer with size 0 must answer the overflow code and write the needed size here.
    u32 size = 0;
    EXPECT_EQ(call(nullptr, &size), ERROR_BUFFER_OVERFLOW);
    EXPECT_GT(size, 0u);
    // A buffer one byte too short must be refused as well, with the full size written back over
    // the short one.
    u32 small = size - 1;
    // Elements of u64 align the block for structures that hold pointers. The division rounds up,
    // so a size of 9 bytes gives 2 words.
    std::vector<u64> buffer((size + 7) / 8);
    EXPECT_EQ(call(reinterpret_cast<T*>(buffer.data()), &small), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(small, size);
    *pAnswer = call(reinterpret_cast<T*>(buffer.data()), &size);
    // Returning the vector moves or elides it, so its heap block stays in place and pointers the
    // call wrote into the block remain valid.
    return buffer;
}

TEST_F(IpHelperTest, AdapterInfoAnswersItsSizeThenEveryAdapterWithItsAddress)
{
    u32 answer = 0;
    std::vector<u64> buffer =
        AskForSizeThenRead<IP_ADAPTER_INFO>([](IP_ADAPTER_INFO* p, u32* s) { return GetAdaptersInfo(p, s); }, &answer);
    ASSERT_EQ(answer, ERROR_SUCCESS);
    const IP_ADAPTER_INFO* first = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data());
    EXPECT_STREQ(first->IpAddressList.IpAddress.String, "127.0.0.5");
    EXPECT_EQ(first->AddressLength, 6u);
    EXPECT_EQ(first->Address[5], 5);
    ASSERT_NE(first->Next, nullptr);
    EXPECT_STREQ(first->Next->IpAddressList.IpAddress.String, "127.0.0.6");
    EXPECT_EQ(first->Next->Next, nullptr);
    EXPECT_EQ(GetAdaptersInfo(nullptr, nullptr), ERROR_INVALID_PARAMETER);

    // With no adapter the answer is ERROR_NO_DATA and not a size request; the machine test below
    // relies on this to skip itself.
    const FixedNetwork none{nullptr, 0, kServers, 1};
    SetFixedNetwork(&none);
    u32 size = 0;
    EXPECT_EQ(GetAdaptersInfo(nullptr, &size), ERROR_NO_DATA);
}

TEST_F(IpHelperTest, NameServersOfTheAskedFamilyAreListedOnTheFirstAdapter)
{
    // The expected lists keep the order of kServers within each family.
    const struct {
        u32 family;
        std::vector<std::string> servers;
    } cases[] = {
        {AF_UNSPEC, {"127.0.0.53", "::1", "127.0.0.54"}},
        {AF_INET, {"127.0.0.53", "127.0.0.54"}},
        {AF_INET6, {"::1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        u32 answer = 0;
        std::vector<u64> buffer = AskForSizeThenRead<IP_ADAPTER_ADDRESSES>(
            [&](IP_ADAPTER_ADDRESSES* p, u32* s) { return GetAdaptersAddresses(c.family, 0, nullptr, p, s); }, &answer);
        ASSERT_EQ(answer, ERROR_SUCCESS);
        const IP_ADAPTER_ADDRESSES* first = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
        std::vector<std::string> servers;
        for (const IP_ADAPTER_DNS_SERVER_ADDRESS* d = first->FirstDnsServerAddress; d; d = d->Next) {
            char text[64] = {};
            const sockaddr* sa = d->Address.lpSockaddr;
            // The family stored in the address picks the structure to read it as. The 64
            // characters of text are enough for the longest IPv6 form.
            if (sa->sa_family == AF_INET)
                ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
            else
                ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
            servers.push_back(text);
        }
        EXPECT_EQ(servers, c.servers);
        // The servers belong to the first adapter alone, so the second must exist and have an
        // empty list.
        ASSERT_NE(first->Next, nullptr);
        EXPECT_EQ(first->Next->FirstDnsServerAddress, nullptr);
    }
    u32 size = 0;
    // The size pointer is valid here, so it is the unknown family that gets refused.
    EXPECT_EQ(GetAdaptersAddresses(12345, 0, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
}

TEST_F(IpHelperTest, TheMachinesAdaptersCarryTheirSysfsAddressAndTheResolverFilesServers)
{
    // SetUp installed the fixed network; removing it makes the calls read the real machine.
    SetFixedNetwork(nullptr);
    char path[] = "/tmp/kova-resolv-XXXXXX";
    // mkstemp creates the file and puts the chosen name into path. Only the name is needed, so the
    // descriptor is closed at once.
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The unnamed stream closes at the end of the statement, so the file is complete before it is
    // read. A leading blank and a tab separator must be accepted, and the bogus server dropped.
    std::ofstream(path) << "# comment\nsearch example.test\nnameserver 192.0.2.53\n nameserver\t2001:db8::53\n"
                           "nameserver bogus\noptions ndots:2\n";
    SetResolverFile(path);
    u32 size = 0;
    if (GetAdaptersInfo(nullptr, &size) == ERROR_NO_DATA) {
        // GTEST_SKIP returns from the test, so the file has to be removed first.
        std::remove(path);
        GTEST_SKIP() << "this machine has no adapter besides the loopback";
    }
    std::vector<u64> info((size + 7) / 8);
    ASSERT_EQ(GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(info.data()), &size), ERROR_SUCCESS);
    for (const IP_ADAPTER_INFO* a = reinterpret_cast<const IP_ADAPTER_INFO*>(info.data()); a; a = a->Next) {
        EXPECT_STRNE(a->AdapterName, "lo");
        std::ifstream sys(std::string("/sys/class/net/") + a->AdapterName + "/address");
        std::string mac;
        if (std::getline(sys, mac) && a->AddressLength == 6) {
            // Six pairs of digits, five colons and the terminator: 12 + 5 + 1 = 18.
            char text[18];
            std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", a->Address[0], a->Address[1],
                          a->Address[2], a->Address[3], a->Address[4], a->Address[5]);
            EXPECT_EQ(mac, text);
        }
    }
    size = 0;
    ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, &size), ERROR_BUFFER_OVERFLOW);
    std::vector<u64> addresses((size + 7) / 8);
    // The pointer is taken before the block is filled, but it is read only after the call has
    // succeeded.
    const auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(addresses.data());
    ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(addresses.data()),
                                   &size),
              ERROR_SUCCESS);
    int count = 0;
    for (const IP_ADAPTER_DNS_SERVER_ADDRESS* d = first->FirstDnsServerAddress; d; d = d->Next)
        ++count;
    // Three nameserver lines less the bogus one leave two, and the IPv4 one stands first as in the
    // file.
    EXPECT_EQ(count, 2);
    ASSERT_NE(first->FirstDnsServerAddress, nullptr);
    EXPECT_EQ(first->FirstDnsServerAddress->Address.lpSockaddr->sa_family, AF_INET);
    std::remove(path);
}

}  // namespace
