// The remote file server's side of a connection as the reply writer makes it,
// served to the "remote:" device over the loopback: what the device makes of
// it is what was written (a file's size and bytes, a listing's names, a path
// command's answer, an error's code). The seed inputs of the device's reply
// fuzz target (fuzz/corpus/remote_replies_fuzz/seed-*.bin) are made here by
// the writer; what each comes to is its row in
// fuzz/corpus/remote_replies_fuzz.outcomes.
#include "tools/lib/remote_reply_writer.h"
#include "tests/fuzz_seeds.h"

#include "trov/core/trov_error.h"
#include "trov/core/trov_network.h"
#include "trov/filesystem/trov_filesystem.h"
#include "trov/filesystem/trov_remote_device.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace KovaTools;

namespace {

// Serves one connection with the given replies, then sends nothing more and
// reads what the device says until it closes.
class OneConnection {
public:
    explicit OneConnection(Bytes replies) : m_Replies(std::move(replies))
    {
        m_iListener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_iListener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(m_iListener, 1);
        socklen_t length = sizeof sa;
        ::getsockname(m_iListener, reinterpret_cast<sockaddr*>(&sa), &length);
        m_usPort = ntohs(sa.sin_port);
        m_Thread = std::thread([this] { Serve(); });
    }
    ~OneConnection()
    {
        m_Thread.join();
        ::close(m_iListener);
    }
    unsigned Port() const { return m_usPort; }

private:
    void Serve()
    {
        const int fd = ::accept(m_iListener, nullptr, nullptr);
        if (fd < 0)
            return;
        for (std::size_t at = 0; at < m_Replies.size();) {
            const ssize_t n = ::send(fd, m_Replies.data() + at, m_Replies.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            at += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        char sink[4096];
        while (::recv(fd, sink, sizeof sink, 0) > 0) {
        }
        ::close(fd);
    }

    Bytes m_Replies;
    int m_iListener = -1;
    unsigned m_usPort = 0;
    std::thread m_Thread;
};

class RemoteReplyWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Trov::Network::Start());
        ASSERT_TRUE(Trov::MountFileSystem());
    }
    void TearDown() override
    {
        Trov::UnmountRemoteDevice();
        Trov::GetRemoteDeviceSettings() = Trov::RemoteDeviceSettings();
        Trov::UnmountFileSystem();
        Trov::Network::Stop();
    }
    // The device, talking to a server that answers with the replies.
    Trov::RemoteDevice* Serve(const RemoteReplies& replies)
    {
        m_Server = std::make_unique<OneConnection>(replies.Data());
        Trov::UnmountRemoteDevice();
        Trov::RemoteDeviceSettings& settings = Trov::GetRemoteDeviceSettings();
        std::snprintf(settings.szServerAddress, sizeof settings.szServerAddress, "127.0.0.1:%u", m_Server->Port());
        settings.lConnectValue = 5;
        if (!Trov::MountRemoteDevice())
            return nullptr;
        return Trov::GetRemoteDevice();
    }
    void Done() { m_Server.reset(); }

    std::unique_ptr<OneConnection> m_Server;
};

TEST_F(RemoteReplyWriter, AnOpenedFileHasTheWrittenSizeAndBytes)
{
    RemoteReplies replies;
    replies.Handshake().Answer(0xFF).Opened(11).Block("hello").Block(" world").Answer(0);
    Trov::RemoteDevice* device = Serve(replies);
    ASSERT_NE(device, nullptr);
    Trov::File* file = device->Open("remote:data\\f.bin", 7, Trov::FileModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), 11u);
    char text[12] = {};
    u32 got = 0;
    EXPECT_TRUE(file->Read(text, 11, &got));
    EXPECT_EQ(got, 11u);
    EXPECT_STREQ(text, "hello world");
    device->Close(file);
    Done();
}

TEST_F(RemoteReplyWriter, AnswersAndErrorsComeBackAsWritten)
{
    struct Case {
        const char* what;
        RemoteReplies replies;
        s32 time;                 // what AccessTime answers
        Trov::ErrorCode error;    // the last error when it answers -1
    };
    std::vector<Case> cases;
    cases.push_back({"an answer", RemoteReplies().Handshake().Answer(1234567), 1234567, Trov::Ok});
    cases.push_back({"an error", RemoteReplies().Handshake().Error(Trov::AccessDenied), -1, Trov::AccessDenied});
    cases.push_back({"another version", RemoteReplies().Handshake(kRemoteProtocolVersion - 1).Answer(5), -1,
                     Trov::DeviceNotReady});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Trov::RemoteDevice* device = Serve(c.replies);
        ASSERT_NE(device, nullptr);
        Trov::Path path("remote:data\\f.bin");
        Trov::ReportError(Trov::Ok);
        EXPECT_EQ(device->AccessTime(&path), c.time);
        EXPECT_EQ(Trov::GetLastError(), c.error);
        Done();
    }
}

TEST_F(RemoteReplyWriter, AListingNamesWhatWasWritten)
{
    RemoteReplies replies;
    replies.Handshake().Name("data\\one.bin").Name("data\\sub\\").Error(Trov::FileNotFound);
    Trov::RemoteDevice* device = Serve(replies);
    ASSERT_NE(device, nullptr);
    Trov::Path directory("remote:data");
    Trov::PathIterator* it = device->CreatePathIterator(&directory, nullptr);
    ASSERT_NE(it, nullptr);
    std::vector<std::string> names;
    for (; it->HasCurrent(); it->Advance())
        names.push_back(it->Current()->GetTextPtr());
    EXPECT_EQ(names, (std::vector<std::string>{"remote:data\\one.bin", "remote:data\\sub"}));
    EXPECT_EQ(Trov::GetLastError(), Trov::FileNotFound);
    device->DestroyPathIterator(it);
    Done();
}

// The bytes i * 7 (mod 256): a file's data whose every offset tells.
std::string Pattern(std::size_t n)
{
    std::string s(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 7);
    return s;
}

Bytes Input(RemoteFuzzOperation operation, std::uint8_t argument, const RemoteReplies& replies)
{
    return MakeRemoteFuzzInput(operation, argument, replies);
}

// Each is served on the one connection of the target's operation (byte 0:
// open, read and close; a path command; a listing; byte 1 its argument).
std::vector<Bytes> MakeSeeds()
{
    using Op = RemoteFuzzOperation;
    const auto Opened = [](std::uint64_t size) {
        RemoteReplies r;
        r.Handshake().Answer(0xFF).Opened(size);
        return r;
    };
    std::vector<Bytes> seeds;
    // A file of 20 bytes read in pieces of 1, 7 and 512 bytes, then 16 from
    // byte 3, and closed.
    RemoteReplies whole = Opened(20);
    whole.Block("A").Block("BCDEFGH").Block("IJKLMNOPQRST").Block("DEFGHIJKLMNOPQRS").Answer(0);
    seeds.push_back(Input(Op::OpenAndUse, 0, whole));
    // Blocks with the statuses 21 and 28, read past; the last read answered
    // by a status without its length.
    seeds.push_back(Input(Op::OpenAndUse, 0,
                          Opened(20).Block("A", 21).Block("BCDEFGH").Block("IJKLMNOPQRST", 28).Answer(0)));
    // A read answered by an error, then the close.
    seeds.push_back(Input(Op::OpenAndUse, 0, Opened(20).Error(21).Answer(0)));
    // Blocks longer and shorter than what each read asked for; the last read
    // answered by a status without its length.
    seeds.push_back(
        Input(Op::OpenAndUse, 0, Opened(20).Block("ABCDE").Block("FGH").Block("IJKL").Block("MNOPQRST").Answer(0)));
    // Blocks of length 0 and -5.
    seeds.push_back(Input(Op::OpenAndUse, 0, Opened(20).Block("").Answer(0)));
    seeds.push_back(Input(Op::OpenAndUse, 0, Opened(20).BlockClaiming(-5, "").Answer(0)));
    // An empty file opened to write: 7,000 bytes go out in two blocks.
    seeds.push_back(Input(Op::OpenAndUse, 2, Opened(0).Answer(0)));
    // 7,000 bytes read and rewritten: a block of 512, 6,000 in blocks of
    // 3,488, the next read answered by a status without its length.
    RemoteReplies large = Opened(7000);
    large.Block(Pattern(512)).Blocks(Pattern(6000), 3488).Answer(0);
    seeds.push_back(Input(Op::OpenAndUse, 21, large));
    // Refusals: no such file; a mode the server does not allow; another
    // protocol version.
    seeds.push_back(Input(Op::OpenAndUse, 0,
                          RemoteReplies().Handshake().Answer(0xFF).Opened(0, -static_cast<s32>(Trov::FileNotFound))));
    seeds.push_back(Input(Op::OpenAndUse, 3, RemoteReplies().Handshake().Answer(1)));
    seeds.push_back(Input(Op::OpenAndUse, 0, RemoteReplies().Handshake(kRemoteProtocolVersion - 1)));
    // Path commands: a mode query, an existence, a time, a refused copy, an
    // unanswered delete.
    seeds.push_back(Input(Op::PathCommand, 0, RemoteReplies().Handshake().Answer(41)));
    seeds.push_back(Input(Op::PathCommand, 1, RemoteReplies().Handshake().Answer(1)));
    seeds.push_back(Input(Op::PathCommand, 7, RemoteReplies().Handshake().Answer(1234567)));
    seeds.push_back(Input(Op::PathCommand, 11, RemoteReplies().Handshake().Error(Trov::AccessDenied)));
    seeds.push_back(Input(Op::PathCommand, 10, RemoteReplies().Handshake()));
    // Listings: two names (one a folder) and a server error; a name longer
    // than a path; an error of no known code and a stray word; an empty name
    // and one cut short.
    seeds.push_back(Input(Op::Listing, 0,
                          RemoteReplies().Handshake().Name("data\\sub\\one.bin").Name("data\\sub\\two\\").Error(5)));
    seeds.push_back(Input(Op::Listing, 3, RemoteReplies().Handshake().Name(std::string(300, 'x'))));
    seeds.push_back(Input(Op::Listing, 1, RemoteReplies().Handshake().Name("abc").Error(100).Answer(INT_MIN)));
    seeds.push_back(Input(Op::Listing, 2, RemoteReplies().Handshake().Name("").NameClaiming(10, "aaaa")));
    return seeds;
}

TEST(RemoteReplySeeds, AreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "remote_replies_fuzz", "bin");
}

}  // namespace
