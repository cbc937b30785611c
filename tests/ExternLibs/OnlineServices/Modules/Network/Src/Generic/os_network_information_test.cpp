// The network information the core reads when it starts, from networks the
// tests give in place of the machine's.
#include "ExternLibs/OnlineServices/Modules/Network/Src/Generic/os_network_information.h"

#include "tests/ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_test_support.h"

namespace os_test {
namespace {

// The network-information task's end as the core's listeners hear it.
struct NetworkListener : Os::CoreListener {
    void onNetworkInformationUpdated(s32, Os::Result result) override
    {
        ++m_iCalls;
        m_ulResult = result;
    }
    int m_iCalls = 0;
    Os::Result m_ulResult = 0;
};

class OsNetworkInformation : public OsTest {
protected:
    bool CreateCoreAtSetUp() const override { return false; }

    // Creates the core on the network and lets its first task run.
    Os::Result Read(const IpHelper::FixedNetwork& network)
    {
        IpHelper::SetFixedNetwork(&network);
        EXPECT_EQ(CreateCore(), kSuccess);
        NetworkListener listener;
        Core()->addListener(&listener);
        Core()->update(0);
        Core()->removeListener(&listener);
        EXPECT_EQ(listener.m_iCalls, 1);
        return listener.m_ulResult;
    }
};

TEST_F(OsNetworkInformation, WithoutAdaptersOnlyTheLoopbackIsLocalAndTheNetworkIsNotReady)
{
    const char* const dns[] = {"127.0.0.1"};
    EXPECT_EQ(Read({nullptr, 0, dns, 1}), 0x10064u);
    EXPECT_FALSE(Core()->isNetworkReady());
    // A failed reading leaves the core's state as it was cleared.
    EXPECT_EQ(Core()->getLocalIPAddresses().Count(), 0u);
    EXPECT_EQ(Core()->getDNSIPAddresses().Count(), 0u);
    EXPECT_TRUE(Logged("Completed task (TaskID=1) in 0 sec: CoreResult::MAC_ADDRESS_NOT_DETECTED", Os::LOG_ERROR))
        << Log();
}

TEST_F(OsNetworkInformation, OnlyIPv4NameServersAreListed)
{
    const struct {
        std::vector<const char*> servers;
        Os::Result result;
        std::vector<u32> listed;
    } cases[] = {
        {{"::1", "127.0.0.1"}, 0x10000, {0x0100007F}},
        {{"::1"}, 0x10066, {}},
        {{}, 0x10066, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.servers.size());
        const IpHelper::FixedNetwork network{&kLoopbackAdapter, 1, c.servers.data(), u32(c.servers.size())};
        EXPECT_EQ(Read(network), c.result) << Log();
        std::vector<u32> listed(Core()->getDNSIPAddresses().begin(), Core()->getDNSIPAddresses().end());
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(Core()->isNetworkReady(), c.result == kSuccess);
        Os::Core::destroy();
    }
}

TEST_F(OsNetworkInformation, EveryAdapterAddressCountsWithItsHardwareAddress)
{
    // More adapters than the first buffer holds: the task asks again with the
    // size the call answers.
    std::vector<IpHelper::FixedAdapter> adapters;
    std::vector<std::string> texts;
    for (int i = 0; i < 6; ++i)
        texts.push_back("127.0.1." + std::to_string(i + 1));
    for (int i = 0; i < 6; ++i)
        adapters.push_back({texts[size_t(i)].c_str(), {2, 0, 0, 0, 0, u8(i)}});
    const IpHelper::FixedNetwork network{adapters.data(), 6, kLoopbackDns, 1};
    EXPECT_EQ(Read(network), kSuccess);
    const Trov::Array<u32>& local = Core()->getLocalIPAddresses();
    ASSERT_EQ(local.Count(), 7u);
    EXPECT_EQ(local[5], 0x0601007Fu);
    EXPECT_EQ(local[6], 0x0100007Fu);
    EXPECT_EQ(Core()->getPublicIPAddress(), 0x0101007Fu);
    EXPECT_EQ(Core()->getMACAddress()[5], 0);
}

}  // namespace
}  // namespace os_test
