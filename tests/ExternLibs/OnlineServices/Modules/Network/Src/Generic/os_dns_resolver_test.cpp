// The resolver against name servers inside the test: UDP responders on
// loopback addresses answer each query with scripted datagrams.
#include "ExternLibs/OnlineServices/Modules/Network/Src/Generic/os_dns_resolver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_memory.h"
#include "tests/ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_test_support.h"

namespace os_test {
namespace {

using Bytes = std::vector<u8>;

struct Datagram {
    Bytes m_aBytes;
    bool m_bFromOtherPort = false;
};
// What a server sends back for a query (nothing: it stays silent).
using Script = std::function<std::vector<Datagram>(const Bytes& query)>;

// A server's position here is the index that m_aAsked and the start index use. The addresses
// differ so that three sockets can share one port number.
const char* const kThreeServers[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
const IpHelper::FixedNetwork kThreeServerNetwork{&kLoopbackAdapter, 1, kThreeServers, 3};

// Appends the high byte first, as DNS messages need: 0x8180 becomes 0x81, 0x80.
void PutU16(Bytes* p, u16 v)
{
    p->push_back(static_cast<u8>(v >> 8));
    p->push_back(static_cast<u8>(v));
}

// A reply to the query: its identifier and question, the flags, and the
// answer records (each: name, type, data) after the counts given.
struct Record {
    // The name is in its encoded form, so that a test can give labels or pointers that are
    // malformed.
    Bytes m_aName;
    u16 m_usType;
    Bytes m_aData;
};
// The query must hold at least the 12 header bytes. The question count is written as given while
// the question itself is copied once, so a count of 2 makes a header that disagrees with its
// content.
Bytes Reply(const Bytes& query, u16 usFlags, u16 usQuestions, const std::vector<Record>& records)
{
    Bytes r(query.begin(), query.begin() + 2);
    PutU16(&r, usFlags);
    PutU16(&r, usQuestions);
    PutU16(&r, static_cast<u16>(records.size()));
    // No authority or additional records follow.
    PutU16(&r, 0);
    PutU16(&r, 0);
    // The question starts right after the 12-byte header and is echoed unchanged to the end of the
    // query.
    r.insert(r.end(), query.begin() + 12, query.end());
    for (const Record& rec : records) {
        r.insert(r.end(), rec.m_aName.begin(), rec.m_aName.end());
        PutU16(&r, rec.m_usType);
        // Class IN, then a time to live of 60 seconds in four bytes, then the length of the data.
        PutU16(&r, 1);
        r.insert(r.end(), {0, 0, 0, 60});
        PutU16(&r, static_cast<u16>(rec.m_aData.size()));
        r.insert(r.end(), rec.m_aData.begin(), rec.m_aData.end());
    }
    return r;
}
// A compression pointer: the two top bits mark it and the rest is offset 12, where the question's
// name begins.
const Bytes kToQuestion = {0xC0, 0x0C};
Record A(u8 last)
{
    return {kToQuestion, 1, {10, 0, 0, last}};
}
Record Cname()
{
    return {kToQuestion, 5, {3, 'w', 'w', 'w', 0xC0, 0x0C}};
}

// Runs three UDP sockets and the core on one thread: Resolve alternates between updating the core
// and answering what it sent. The fixture is itself the core's listener, so the end of a
// resolution lands in its m_lDoneId, m_ulResult and m_ulAddress.
class OsDns : public OsTest, public Os::CoreListener {
protected:
    const IpHelper::FixedNetwork* Network() const override { return &kThreeServerNetwork; }
    // The core reads its settings when created, and the port is known only after the sockets are
    // bound, so creation waits for SetUp below.
    bool CreateCoreAtSetUp() const override { return false; }

    void SetUp() override
    {
        OsTest::SetUp();
        // Port 0 lets the system choose for the first server; the port it got is carried into the
        // next rounds, because the client has one port setting for all three addresses.
        u16 port = 0;
        for (int i = 0; i < 3; ++i) {
            m_aServers[i] = ::socket(AF_INET, SOCK_DGRAM, 0);
            ASSERT_GE(m_aServers[i], 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(port);
            ASSERT_EQ(::inet_pton(AF_INET, kThreeServers[i], &sa.sin_addr), 1);
            ASSERT_EQ(::bind(m_aServers[i], reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << kThreeServers[i];
            socklen_t length = sizeof sa;
            ::getsockname(m_aServers[i], reinterpret_cast<sockaddr*>(&sa), &length);
            port = ntohs(sa.sin_port);
        }
        WriteSetting("OnlineDnsPort", port);
        ASSERT_EQ(CreateCore(), kSuccess);
        Core()->update(0);
        ASSERT_EQ(Core()->getDNSIPAddresses().Count(), 3u);
        Core()->addListener(this);
    }
    void TearDown() override
    {
        // The listener is this fixture, so it is taken off before the base class destroys the
        // core. The check covers a setup that stopped before a core existed.
        if (Core())
            Core()->removeListener(this);
        OsTest::TearDown();
        // The sockets close after the core is gone; -1 marks one that was never opened.
        for (int s : m_aServers)
            if (s >= 0)
                ::close(s);
    }
    void onHostNameResolved(s32 lTaskId, Os::Result result, u32 ulAddress) override
    {
        m_lDoneId = lTaskId;
        m_ulResult = result;
        m_ulAddress = ulAddress;
    }

    struct Outcome {
        Os::Result m_ulResult = 0;
        u32 m_ulAddress = 0;
        std::vector<int> m_aAsked;  // server indices in the order asked
        std::vector<Bytes> m_aQueries;
    };

    // Resolves the name; each server asked answers with the next script
    // (silence once they run out). A silent server's wait is run out at once.
    Outcome Resolve(const std::string& host, std::vector<Script> scripts, s32 lStartIndex = -1)
    {
        Outcome out;
        // Cleared so that the id of an earlier resolution cannot end this one's loop.
        m_lDoneId = 0;
        RecordingListener tasks;
        s32 id;
        // Without a start index the core picks the server and reports through onHostNameResolved.
        // With one, the task is pushed directly and its end reaches the local listener, which gets
        // no address, so m_ulAddress stays 0.
        if (lStartIndex < 0)
            id = Core()->resolveHostName(Trov::String(host.c_str()));
        else
            id = Core()->getTaskManager()->push(Os::New<Os::CoreTaskResolveHostName>(Trov::String(host.c_str()), lStartIndex),
                                                &tasks, 0, 0);
        bool silent = false;
        for (int step = 0; step < 300; ++step) {
            // The core's clock is what it is told here, so a silent server costs a single step of
            // 2001 ms instead of a real wait. With three silent servers the updates that follow a
            // query are long and the test still finishes at once.
            Core()->update(silent ? 2001 : 10);
            silent = false;
            if (m_lDoneId == id || tasks.Find(id))
                break;
            for (int i = 0; i < 3; ++i) {
                pollfd p{m_aServers[i], POLLIN, 0};
                // A zero time-out makes this a mere look: the core runs on the same thread, so
                // blocking here would stop it from sending.
                if (::poll(&p, 1, 0) != 1)
                    continue;
                u8 buffer[2048];
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t n =
                    ::recvfrom(m_aServers[i], buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (n <= 0)
                    continue;
                const Bytes query(buffer, buffer + n);
                out.m_aAsked.push_back(i);
                out.m_aQueries.push_back(query);
                // Scripts go by the order of queries, not by server: if server 2 is asked first,
                // it answers with scripts[0].
                const size_t turn = out.m_aAsked.size() - 1;
                const std::vector<Datagram> replies = turn < scripts.size() ? scripts[turn](query) : std::vector<Datagram>{};
                silent = replies.empty();
                for (const Datagram& d : replies) {
                    // The extra socket is not bound, so the system gives it a port of its own on
                    // sending. The datagram then comes from a port the query was not sent to.
                    const int sender = d.m_bFromOtherPort ? ::socket(AF_INET, SOCK_DGRAM, 0) : m_aServers[i];
                    ::sendto(sender, d.m_aBytes.data(), d.m_aBytes.size(), 0, reinterpret_cast<sockaddr*>(&from),
                             length);
                    if (d.m_bFromOtherPort)
                        ::close(sender);
                }
            }
        }
        if (const RecordingListener::Done* d = tasks.Find(id)) {
            out.m_ulResult = d->m_ulResult;
        } else {
            // Reached also when the 300 steps run out, in which case the ids differ and the log is
            // printed.
            EXPECT_EQ(m_lDoneId, id) << "the resolution never ended\n" << Log();
            out.m_ulResult = m_ulResult;
            out.m_ulAddress = m_ulAddress;
        }
        return out;
    }

    int m_aServers[3] = {-1, -1, -1};
    s32 m_lDoneId = 0;
    Os::Result m_ulResult = 0;
    u32 m_ulAddress = 0;
};

// The returned script holds copies of both arguments, so it may outlive the call that made it.
Script Answer(std::function<Bytes(const Bytes&)> make, bool bFromOtherPort = false)
{
    return [=](const Bytes& q) { return std::vector<Datagram>{{make(q), bFromOtherPort}}; };
}
Script Silence()
{
    return [](const Bytes&) { return std::vector<Datagram>{}; };
}

TEST_F(OsDns, TheQueryIsARandomIdAndTheNameAsLabels)
{
    std::vector<u16> ids;
    for (int i = 0; i < 4; ++i) {
        const Outcome o = Resolve("a.bc", {Answer([](const Bytes& q) { return Reply(q, 0x8180, 1, {A(7)}); })});
        ASSERT_EQ(o.m_aQueries.size(), 1u);
        const Bytes& q = o.m_aQueries[0];
        // After the identifier come the flags 0x0100 (recursion desired), one question and three
        // zero counts. The name follows as 1 'a', 2 'b' 'c', 0, then type A and class IN.
        EXPECT_EQ(Bytes(q.begin() + 2, q.end()),
                  (Bytes{0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x61, 0x02, 0x62, 0x63, 0x00,
                         0x00, 0x01, 0x00, 0x01}));
        ids.push_back(static_cast<u16>((q[0] << 8) | q[1]));
    }
    // Two equal identifiers may occur by chance, so the test fails only when all four agree, which
    // for uniform 16-bit values happens once in 2^48.
    EXPECT_FALSE(ids[0] == ids[1] && ids[1] == ids[2] && ids[2] == ids[3]) << "the identifiers are not random";
}

TEST_F(OsDns, RepliesOfTheFirstServerDecideWhetherTheNextIsAsked)
{
    const auto flagsReply = [](u16 flags, u16 questions, std::vector<Record> records) {
        return Answer([=](const Bytes& q) { return Reply(q, flags, questions, records); });
    };
    const auto otherId = [](const Bytes& q) {
        Bytes r = Reply(q, 0x8180, 1, {A(9)});
        // An exclusive or with a nonzero value always changes the byte, so this identifier can
        // never match the query's.
        r[1] ^= 0x5A;
        return r;
    };
    const auto good = [](const Bytes& q) { return Reply(q, 0x8180, 1, {A(7)}); };
    // Two of the malformed names: 0xC0 0xFF points to offset 255 in a reply of 38 bytes, and 0x41
    // begins with the bits 01, which mark neither a plain label nor a pointer.
    const struct {
        const char* name;
        Script first;
        Os::Result result;
        u32 address;
        const char* logged;  // what the first server's answer logged
        std::vector<int> asked;
    } cases[] = {
        {"an A record", flagsReply(0x8180, 1, {A(7)}), 0x10000, 0x0700000A, "Host name resolved to 10.0.0.7.", {0}},
        {"CNAME then A", flagsReply(0x8180, 1, {Cname(), A(8)}), 0x10000, 0x0800000A, "Host name resolved to 10.0.0.8.",
         {0}},
        {"CNAME only", flagsReply(0x8180, 1, {Cname()}), 0x1012D, 0, "Invalid response from DNS server 127.0.0.1.",
         {0, 1, 2}},
        {"no answer", flagsReply(0x8183, 1, {}), 0x1012D, 0, "DNS server 127.0.0.1 failed to resolve host name.",
         {0, 1, 2}},
        {"silence", Silence(), 0x1012D, 0, "Request sent to DNS server 127.0.0.2.", {0, 1, 2}},
        {"two questions", flagsReply(0x8180, 2, {A(7)}), 0x1012D, 0, "More than 1 response received.", {0, 1, 2}},
        {"14 bytes", Answer([](const Bytes& q) { return Bytes(q.begin(), q.begin() + 14); }), 0x1012D, 0,
         "Invalid response from DNS server 127.0.0.1.", {0, 1, 2}},
        {"question type AAAA",
         Answer([](const Bytes& q) {
             Bytes r = Reply(q, 0x8180, 1, {A(7)});
             // The query ends with two bytes of type and two of class, so size - 3 is the low byte
             // of the type. For a.bc the query has 22 bytes and this is byte 19; 28 is AAAA.
             r[q.size() - 3] = 28;
             return r;
         }),
         0x1012D, 0, "Invalid query type.", {0, 1, 2}},
        {"a pointer past the end", flagsReply(0x8180, 1, {{{0xC0, 0xFF}, 1, {10, 0, 0, 7}}}), 0x1012D, 0,
         "Invalid response from DNS server 127.0.0.1.", {0, 1, 2}},
        {"a label with top bits 01", flagsReply(0x8180, 1, {{{0x41, 'x', 0}, 1, {10, 0, 0, 7}}}), 0x1012D, 0,
         "Invalid response from DNS server 127.0.0.1.", {0, 1, 2}},
        {"another port first",
         [=](const Bytes& q) { return std::vector<Datagram>{{good(q), true}, {Reply(q, 0x8180, 1, {A(6)}), false}}; },
         0x10000, 0x0600000A, "Host name resolved to 10.0.0.6.", {0}},
        {"another id first",
         [=](const Bytes& q) { return std::vector<Datagram>{{otherId(q), false}, {good(q), false}}; }, 0x10000,
         0x0700000A, "Host name resolved to 10.0.0.7.", {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_pOutput->m_aLines.clear();
        // One script is given, so servers 1 and 2 stay silent when asked. A first reply that is
        // refused therefore ends in 0x1012D after all three.
        const Outcome o = Resolve("a.bc", {c.first});
        EXPECT_EQ(o.m_ulResult, c.result) << Log();
        EXPECT_EQ(o.m_ulAddress, c.address);
        EXPECT_TRUE(Logged(c.logged)) << Log();
        // Each resolution starts at the server that answered last: the first.
        EXPECT_EQ(o.m_aAsked, c.asked);
    }
}

TEST_F(OsDns, ServersAreTriedFromTheStartIndexThenFromTheFirst)
{
    const struct {
        s32 start;
        // Start 2 wraps round to 0 and 1; start 5 lies beyond the three servers, and the order
        // begins at 0.
        std::vector<int> asked;
    } cases[] = {{2, {2, 0, 1}}, {5, {0, 1, 2}}, {0, {0, 1, 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        const Outcome o = Resolve("a.bc", {}, c.start);
        EXPECT_EQ(o.m_aAsked, c.asked);
        EXPECT_EQ(o.m_ulResult, 0x1012Du);
    }
    // The core remembers the server that answered and starts there.
    const Outcome second = Resolve("a.bc", {Silence(), Answer([](const Bytes& q) { return Reply(q, 0x8180, 1, {A(7)}); })});
    // The failed resolutions above did not move the remembered index: this one still begins at
    // server 0, then gets its answer from server 1.
    EXPECT_EQ(second.m_aAsked, (std::vector<int>{0, 1}));
    EXPECT_EQ(Core()->getDNSServerIndex(), 1);
    const Outcome third = Resolve("a.bc", {Answer([](const Bytes& q) { return Reply(q, 0x8180, 1, {A(7)}); })});
    EXPECT_EQ(third.m_aAsked, (std::vector<int>{1}));
}

TEST_F(OsDns, AHostNameOf1025CharactersEndsInStart)
{
    const Outcome o = Resolve(std::string(1025, 'a'), {});
    EXPECT_EQ(o.m_ulResult, 0x10190u);
    // The length is refused before any query leaves, so no server sees one.
    EXPECT_TRUE(o.m_aAsked.empty());
    EXPECT_TRUE(Logged("Host name to resolve is too long.", Os::LOG_ERROR));
}

}  // namespace
}  // namespace os_test
