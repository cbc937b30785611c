/*
 * Tests the remote file device against a small server running inside the test program, reached
 * over loopback TCP or a named pipe. The device shakes hands on a connection and sends text
 * commands, each with a two-byte length in front; the server answers with little-endian integers,
 * data blocks or names taken from maps in memory. Tests steer the answers through m_Options, then
 * compare the device's results with the commands and write blocks the server recorded. Those
 * records are shared by the test and one thread per connection, under m_Lock. Two further tests
 * replace the server with a bare listening socket that never answers.
 */
#include "trov/filesystem/trov_remote_device.h"

#include "trov/core/trov_network.h"
#include "trov/core/trov_socket.h"
#include "trov/filesystem/bigfile_test_device.h"
#include "trov/filesystem/fs_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A small remote file server of the test's own on a free loopback port. Files
// live in memory under their server paths; it records every command and the
// length of every write block, and can misbehave on request.
class FileServer {
public:
    // The defaults make a well-behaved server; a test changes single fields between device calls
    // to provoke one deviation at a time.
    struct Options {
        // Equals the number the device sends in its own Connect command. The refusal test answers
        // 65539 instead.
        s32 handshakeAnswer = 65540;
        u32 readBlock = 4096;       // largest block it answers a read with
        bool splitHeads = false;     // block heads sent in two pieces
        // The block's head counts these bytes too, so the block is consistent in itself but longer
        // than the request.
        u32 surplus = 0;             // extra bytes appended to the first block of every read
        s32 readError = 0;           // a negative value answers every read with it alone
        s32 readStatus = 0;          // status word of every block
        u32 modeBits = 0xFF;         // what GetFileMode allows for an existing file
    };

    FileServer()
    {
        m_iListener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the system picks a free one at bind; getsockname then tells
        // which.
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_iListener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(m_iListener, 16);
        socklen_t length = sizeof sa;
        ::getsockname(m_iListener, reinterpret_cast<sockaddr*>(&sa), &length);
        m_usPort = ntohs(sa.sin_port);
        // Started last, when the socket already listens and the members declared after m_Acceptor,
        // such as m_Lock, exist. A client can connect as soon as the constructor returns.
        m_Acceptor = std::thread([this] { AcceptLoop(); });
    }
    // A server on a named pipe, as another process on the machine makes one:
    // the abstract Unix socket named by the pipe's full name.
    explicit FileServer(const std::string& pipe)
    {
        // m_usPort stays 0 for a pipe, which is how AcceptLoop tells the two kinds apart.
        m_iListener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        // The first byte of sun_path stays zero, which marks an abstract name on Linux: no file is
        // created, and the name disappears with the socket.
        std::memcpy(sa.sun_path + 1, pipe.data(), pipe.size());
        // The length is exact because an abstract name has no terminator; counting the rest of
        // sun_path would make the trailing zeros part of the name.
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + pipe.size());
        EXPECT_EQ(::bind(m_iListener, reinterpret_cast<sockaddr*>(&sa), length), 0);
        ::listen(m_iListener, 16);
        m_Acceptor = std::thread([this] { AcceptLoop(); });
    }
    ~FileServer()
    {
        // The acceptor stops first, within about one poll interval. After the join no further
        // client or thread can be added to the lists below.
        m_bStop = true;
        m_Acceptor.join();
        ::close(m_iListener);
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            // Shutting a socket down makes a blocked recv return, so its Serve loop ends.
            for (int fd : m_Clients)
                ::shutdown(fd, SHUT_RDWR);
            // Moved out so that the joins happen without the lock: a Serve thread may need m_Lock
            // before it can finish.
            threads.swap(m_Threads);
        }
        for (auto& t : threads)
            t.join();
    }

    u16 Port() const { return m_usPort; }
    std::vector<std::string> Commands()
    {
        // A copy made under the lock, since connection threads may append while the test goes
        // through the result.
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Commands;
    }
    std::vector<u32> WriteBlocks()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_WriteBlocks;
    }
    std::string File(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // An unknown path gives an empty string and, as operator[] does on a map, adds an entry
        // for it.
        return m_Files[path];
    }
    void Put(const std::string& path, const std::string& content)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Files[path] = content;
    }
    void List(const std::string& directory, std::vector<std::string> entries)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Listings[directory] = std::move(entries);
    }
    Options m_Options;

private:
    void AcceptLoop()
    {
        while (!m_bStop) {
            pollfd p{m_iListener, POLLIN, 0};
            // The 20 ms limit lets the loop look at m_bStop regularly instead of blocking in
            // accept until a client comes.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept(m_iListener, nullptr, nullptr);
            if (fd < 0)
                continue;
            const int one = 1;
            // The option belongs to TCP. It sends small pieces at once, so the two parts of a
            // split head are not merged while waiting for an acknowledgement.
            if (m_usPort)
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Held until both lists are updated. The new thread can read its first command
            // meanwhile, but waits for the lock before recording it.
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Clients.push_back(fd);
            m_Threads.emplace_back([this, fd] {
                Serve(fd);
                ::close(fd);
            });
        }
    }

    static bool ReadAll(int fd, void* buffer, size_t size)
    {
        char* p = static_cast<char*>(buffer);
        while (size) {
            // recv may return fewer bytes than asked for, so the loop goes on until the buffer is
            // full. A closed connection or an error gives false, and a size of 0 succeeds at once.
            const ssize_t n = ::recv(fd, p, size, 0);
            if (n <= 0)
                return false;
            p += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    // MSG_NOSIGNAL turns a send to a client that hung up into an error return; otherwise SIGPIPE
    // would end the test program.
    static void WriteAll(int fd, const void* data, size_t size)
    {
        ::send(fd, data, size, MSG_NOSIGNAL);
    }
    static void WriteInt(int fd, s32 value)
    {
        // Low byte first whatever the host's order; -7 goes out as F9 FF FF FF.
        u8 b[4] = {u8(value), u8(value >> 8), u8(value >> 16), u8(value >> 24)};
        WriteAll(fd, b, 4);
    }
    // Sends the eight bytes in front of a data block: status, then length. Status 0 and length 4
    // give 00 00 00 00 04 00 00 00.
    void WriteHead(int fd, s32 status, s32 length)
    {
        u8 b[8];
        for (int i = 0; i < 4; ++i) {
            b[i] = u8(u32(status) >> (8 * i));
            b[4 + i] = u8(u32(length) >> (8 * i));
        }
        if (!m_Options.splitHeads) {
            WriteAll(fd, b, 8);
            return;
        }
        // Three bytes, then the rest: the head straddles two segments.
        WriteAll(fd, b, 3);
        // The pause makes it likely that the client receives the first three bytes alone and has
        // to put the head together itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        WriteAll(fd, b + 3, 5);
    }

    // Handles one command per round until the client hangs up. Commands from different connections
    // are carried out one at a time, because the lock is held from the choice of the command to
    // its last byte.
    void Serve(int fd)
    {
        // Both variables belong to the connection: Read and Write act on the file opened here, and
        // a listing starts over on a new connection.
        std::string open;        // server path of the file this connection opened
        size_t listed = 0;       // entries this connection has listed
        for (;;) {
            u8 head[2];
            if (!ReadAll(fd, head, 2))
                return;
            // The length is little-endian without a terminator, so the text is at most 65535
            // bytes.
            std::string text(head[0] | (head[1] << 8), '\0');
            if (!ReadAll(fd, text.data(), text.size()))
                return;
            {
                // Recorded before it is answered, so a test that has its answer will find the
                // command in the list. The inner scope ends before the lock is taken again below,
                // as std::mutex cannot be locked twice by one thread.
                std::lock_guard<std::mutex> lock(m_Lock);
                m_Commands.push_back(text);
            }
            // Fields are split at white space, so paths used with this server must not contain
            // spaces.
            std::istringstream in(text);
            std::string word;
            in >> word;
            std::lock_guard<std::mutex> lock(m_Lock);
            if (word == "Connect") {
                WriteInt(fd, m_Options.handshakeAnswer);
            } else if (word == "GetFileMode") {
                int mode;
                std::string path;
                in >> mode >> path;
                // An existing file answers with the configured bits. A missing one passes only if
                // the mode has the bit of value 4, as in Open below; otherwise the answer is -7,
                // which the device reports as FileNotFound.
                WriteInt(fd, m_Files.count(path) ? s32(m_Options.modeBits) : ((mode & 4) ? 0xFF : -7));
            } else if (word == "Open") {
                int mode;
                in >> mode >> open;
                if (!m_Files.count(open) && !(mode & 4)) {
                    WriteInt(fd, -7);
                    continue;
                }
                // For a missing file that may be created, this lookup is what creates it, empty.
                const u64 size = m_Files[open].size();
                WriteInt(fd, 1);
                // The size is 64 bits wide and goes out as two words, low half first.
                WriteInt(fd, s32(size));
                WriteInt(fd, s32(size >> 32));
            } else if (word == "Read") {
                long long size, position;
                in >> size >> position;
                if (m_Options.readError < 0) {
                    // A bare four-byte code stands where the eight-byte head would begin, so the
                    // client has to tell them apart by the sign of the first word.
                    WriteInt(fd, m_Options.readError);
                    continue;
                }
                const std::string& content = m_Files[open];
                size_t at = size_t(position);
                // The inner min keeps the subtraction from wrapping when the position lies past
                // the end: 10 bytes of content and position 12 give 10 - 10 = 0. Nothing at all is
                // sent then, so a client that asked at the end would wait.
                size_t left = std::min<size_t>(size_t(size), content.size() - std::min(at, content.size()));
                bool first = true;
                while (left) {
                    const size_t n = std::min<size_t>(left, m_Options.readBlock);
                    std::string block = content.substr(at, n);
                    if (first)
                        block += std::string(m_Options.surplus, '#');
                    first = false;
                    // block.size() includes the surplus, whereas the position and the rest below
                    // move by n alone, so the extra bytes do not count as file content.
                    WriteHead(fd, m_Options.readStatus, s32(block.size()));
                    WriteAll(fd, block.data(), block.size());
                    at += n;
                    left -= n;
                }
            } else if (word == "Write") {
                // Takes blocks until the announced size has arrived or an end mark stands in place
                // of a length. No answer is sent to a Write.
                long long size, position;
                in >> size >> position;
                std::string& content = m_Files[open];
                size_t at = size_t(position);
                for (long long got = 0; got < size;) {
                    u8 b[4];
                    if (!ReadAll(fd, b, 4))
                        return;
                    const u32 length = b[0] | (b[1] << 8) | (b[2] << 16) | (u32(b[3]) << 24);
                    // Compared before the length is used, so the mark does not lead to a buffer of
                    // that size.
                    if (length == 0xFEFEFEFEu)
                        break;
                    std::string data(length, '\0');
                    if (!ReadAll(fd, data.data(), length))
                        return;
                    // One entry per block lets a test see how the device cut its write.
                    m_WriteBlocks.push_back(length);
                    // replace needs a position inside the string, so the file grows first. A gap
                    // between the old end and the position is filled with zero bytes.
                    if (content.size() < at + length)
                        content.resize(at + length);
                    content.replace(at, length, data);
                    at += length;
                    got += length;
                }
            } else if (word == "Close") {
                WriteInt(fd, 0);
            } else if (word == "PathIteratorNext") {
                std::string directory;
                in >> directory;
                const auto& entries = m_Listings[directory];
                // The end of a listing is answered with -5, which the device reports as NotFound.
                // An unknown directory has an empty list and ends at once.
                if (listed >= entries.size()) {
                    WriteInt(fd, -5);
                    continue;
                }
                // Each request moves one entry on. The pattern in the command is not applied, so a
                // listing returns whatever the test put in.
                const std::string& name = entries[listed++];
                WriteInt(fd, s32(name.size()));
                WriteAll(fd, name.data(), name.size());
            } else if (word == "CreationTime" || word == "AccessTime" || word == "ModificationTime") {
                std::string path;
                in >> path;
                WriteInt(fd, m_Files.count(path) ? 1234567 : -5);
            } else if (word == "Exist" || word == "IsFile" || word == "Delete" || word == "Touch") {
                std::string path;
                in >> path;
                // count leaves the map unchanged, so asking about a file does not create it.
                const bool found = m_Files.count(path) != 0;
                if (found && word == "Delete")
                    m_Files.erase(path);
                WriteInt(fd, found ? 1 : -5);
            } else {
                // Create, CopyOrMove, IsDirectory and the like: done.
                WriteInt(fd, 1);
            }
        }
    }

    int m_iListener;
    u16 m_usPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_Acceptor;
    // Guards the lists and maps below, which the test thread, the acceptor and the connection
    // threads share.
    std::mutex m_Lock;
    std::vector<int> m_Clients;
    std::vector<std::thread> m_Threads;
    std::vector<std::string> m_Commands;
    std::vector<u32> m_WriteBlocks;
    std::map<std::string, std::string> m_Files;
    std::map<std::string, std::vector<std::string>> m_Listings;
};

class RemoteDeviceTest : public kova_test::TempFileSystem {
protected:
    void SetUp() override
    {
        TempFileSystem::SetUp();
        // The network has to run before the device is built and is stopped only after the device
        // and server are gone.
        ASSERT_TRUE(Trov::Network::Start());
        m_Server = std::make_unique<FileServer>();
        MakeDevice("127.0.0.1:" + std::to_string(m_Server->Port()));
    }
    void TearDown() override
    {
        m_Device.reset();
        m_Server.reset();
        // The settings are global, so an address or connect value set by one test would carry over
        // into the next.
        Trov::GetRemoteDeviceSettings() = Trov::RemoteDeviceSettings();
        Trov::Network::Stop();
        TempFileSystem::TearDown();
    }
    void MakeDevice(const std::string& address)
    {
        // The old device goes first, since the new one registers the same prefix.
        m_Device.reset();
        // The address is put into the global settings before the constructor runs, so the new
        // device starts out with it.
        std::strcpy(Trov::GetRemoteDeviceSettings().szServerAddress, address.c_str());
        m_Device = std::make_unique<Trov::RemoteDevice>();
        ASSERT_TRUE(m_Device->SetPrefixes("remote:\0"));
        ASSERT_TRUE(m_Device->IsRegistered());
    }
    Trov::File* Open(const char* path, u32 mode) { return m_pFs->Open(path, mode); }
    size_t CountCommands(const std::string& start)
    {
        size_t n = 0;
        // rfind with position 0 looks only at the start of the text, so the comparison adds 1 for
        // a command that begins with the given words.
        for (const std::string& c : m_Server->Commands())
            n += c.rfind(start, 0) == 0;
        return n;
    }

    std::unique_ptr<FileServer> m_Server;
    std::unique_ptr<Trov::RemoteDevice> m_Device;
};

TEST(RemotePath, SharingAndServerPath)
{
    // Without a block in angle brackets the sharing is SHARED and the server path is the text
    // after the prefix. With a single block, both ways of cutting give the same path.
    const struct {
        const char* path;
        bool afterLast;
        bool isPrivate;
        const char* server;
    } cases[] = {
        {"remote:data\\level.bin", false, false, "data\\level.bin"},
        {"remote:<PRIVATE>x", false, true, "x"},
        {"remote:<PRIVATE>x", true, true, "x"},
        {"remote:<SHARED>dir\\f", true, false, "dir\\f"},
        // Two blocks: opening takes the text after the first '>', the path
        // operations after the last one.
        {"remote:<PRIVATE>a><b", false, true, "a><b"},
        {"remote:<PRIVATE>a>b", true, true, "b"},
    };
    for (const auto& c : cases) {
        const Trov::RemotePathParts parts = Trov::SplitRemotePath(c.path, c.afterLast);
        EXPECT_EQ(parts.bPrivate, c.isPrivate) << c.path;
        EXPECT_STREQ(parts.szServerPath, c.server) << c.path;
    }
}

TEST_F(RemoteDeviceTest, HandshakeNamesTheSharingAndCounts)
{
    m_Server->Put("x", "12345");
    // Taken before the open, because the handshake carries the counter's value from before it is
    // raised.
    const u32 counter = Trov::RemoteDevice::GetConnectionCounter();
    Trov::File* file = Open("remote:<PRIVATE>x", Trov::FileModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), 5u);
    EXPECT_EQ(Trov::RemoteDevice::GetConnectionCounter(), counter + 1);
    const auto commands = m_Server->Commands();
    // Opening costs three commands on one connection: the handshake, the question which modes are
    // allowed, and the open itself.
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0], "Connect 65540 LE default PRIVATE 30 " + std::to_string(counter));
    EXPECT_EQ(commands[1], "GetFileMode 1 x");
    EXPECT_EQ(commands[2], "Open 1 x");
    m_pFs->Close(file);
    EXPECT_EQ(m_Server->Commands().back(), "Close");

    Trov::Path plain("remote:x");
    EXPECT_TRUE(m_pFs->Exist(&plain));
    // Indexes 0 to 3 are the open and close above. Exist makes a connection of its own and so
    // starts with a new handshake; the prefix comparison leaves out the counter.
    EXPECT_EQ(m_Server->Commands()[4].find("Connect 65540 LE default SHARED 30 "), 0u);
    EXPECT_EQ(m_Server->Commands()[5], "Exist x");
}

TEST_F(RemoteDeviceTest, RefusedHandshakeIsDeviceNotReady)
{
    m_Server->Put("x", "data");
    m_Server->m_Options.handshakeAnswer = 65539;
    EXPECT_EQ(Open("remote:x", Trov::FileModeRead), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::DeviceNotReady);
    Trov::Path path("remote:x");
    EXPECT_FALSE(m_pFs->Exist(&path));
    EXPECT_EQ(Trov::GetLastError(), Trov::DeviceNotReady);
    u32 mode = Trov::FileModeRead;
    EXPECT_FALSE(m_pFs->GetFileMode("remote:x", &mode));
    // The mode is filled with 0xFF even though the call failed, so the result has to be checked
    // before the bits are used.
    EXPECT_EQ(mode, 0xFFu);
    // Nothing but handshakes was sent.
    EXPECT_EQ(CountCommands("Connect "), m_Server->Commands().size());

    // No server at all.
    const u16 port = m_Server->Port();
    m_Server.reset();
    MakeDevice("127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(Open("remote:x", Trov::FileModeRead), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::DeviceNotReady);
}

TEST_F(RemoteDeviceTest, PipeAddressReachesTheServerOnThatPipe)
{
    // The process id keeps test programs running side by side from claiming the same pipe name.
    const std::string pipe = "\\\\.\\pipe\\kova-files-" + std::to_string(::getpid());
    // This also ends the TCP server from SetUp. The device still holds its address until
    // MakeDevice builds a new one.
    m_Server = std::make_unique<FileServer>(pipe);
    MakeDevice(pipe);
    m_Server->Put("x", "through the pipe");
    Trov::File* file = Open("remote:x", Trov::FileModeRead);
    ASSERT_NE(file, nullptr) << Trov::GetLastError();
    EXPECT_EQ(kova_test::ReadToEnd(file, 5), "through the pipe");
    m_pFs->Close(file);

    file = Open("remote:<PRIVATE>out", Trov::FileModeWrite | Trov::FileModeCreate);
    ASSERT_NE(file, nullptr);
    u32 written = 0;
    ASSERT_TRUE(Trov::FileSystem::Write(file, 7, "written", &written));
    m_pFs->Close(file);
    EXPECT_EQ(m_Server->File("out"), "written");
    Trov::Path path("remote:out");
    EXPECT_TRUE(m_pFs->Exist(&path));
    EXPECT_EQ(m_Server->Commands()[0].find("Connect 65540 LE default SHARED 30 "), 0u);

    // No server on the pipe: the device is not ready, as with TCP.
    m_Server.reset();
    // The abstract name vanished together with the server's socket, so connecting fails at once.
    EXPECT_EQ(Open("remote:x", Trov::FileModeRead), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::DeviceNotReady);
}

// A server that holds the pipe's name and never answers (hung): each open
// gives up after the connect value's seconds, the fifth as the first.
TEST_F(RemoteDeviceTest, PipeServerThatNeverAnswersIsNotReadyEveryTime)
{
    const std::string pipe = "\\\\.\\pipe\\kova-hung-" + std::to_string(::getpid());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path + 1, pipe.data(), pipe.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa),
                     socklen_t(offsetof(sockaddr_un, sun_path) + 1 + pipe.size())), 0);
    // Listening without accepting: a connection can wait in the short queue, but nothing reads its
    // handshake.
    ASSERT_EQ(::listen(listener, 0), 0);
    // One second for each open, so the five together stay far below the guard of 60 seconds.
    Trov::GetRemoteDeviceSettings().lConnectValue = 1;
    MakeDevice(pipe);
    std::atomic<int> opened{0}, tries{0};
    std::atomic<bool> done{false};
    std::thread opener([&] {
        // tries is raised only after an open has returned, so ended + 1 in the message below is
        // the number of the one that got stuck.
        for (int i = 0; i < 5; ++i, ++tries)
            if (Trov::File* file = Open("remote:x", Trov::FileModeRead)) {
                ++opened;
                m_pFs->Close(file);
            }
        done = true;
    });
    // A guard against a hang, not a measure.
    for (int i = 0; i < 600 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Noted before the listener is closed, because closing frees a stuck open and done would then
    // turn true as well.
    const bool bEnded = done;
    const int ended = tries;
    ::close(listener);  // frees an open still waiting to connect
    // Joined before the locals that the thread uses by reference go out of scope.
    opener.join();
    EXPECT_TRUE(bEnded) << "open " << ended + 1 << " waited past the connect value";
    EXPECT_EQ(opened.load(), 0);
}

// A clock that moves a second on every look: the device's waits of many
// seconds end after a few short looks at the network.
std::atomic<u64> g_ullFastClock{0};
u64 FastClock()
{
    // fetch_add returns the old value, so 1000 is added once more: the first look gives 1000, the
    // second 2000. Being atomic, the clock can be read from several threads.
    return g_ullFastClock.fetch_add(1000) + 1000;
}

// A connect value that gives no time (0 or less) still bounds every wait
// for a hung server (it holds the address and never takes a client), over
// TCP and over a pipe: the first open waits for the handshake's answer, the
// next ones for room at the server; each ends not ready.
TEST_F(RemoteDeviceTest, HungServerWithoutAConnectValueIsNotReady)
{
    struct Case {
        bool bPipe;
        s32 lConnectValue;
    };
    // Each transport is tried with 0 and with a negative value.
    for (const Case& c : {Case{false, 0}, Case{false, -1}, Case{true, 0}, Case{true, -7}}) {
        SCOPED_TRACE(testing::Message() << (c.bPipe ? "pipe" : "tcp") << " connect value " << c.lConnectValue);
        const std::string pipe = "\\\\.\\pipe\\kova-silent-" + std::to_string(::getpid());
        const int listener = ::socket(c.bPipe ? AF_UNIX : AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        std::string address;
        if (c.bPipe) {
            sockaddr_un sa{};
            sa.sun_family = AF_UNIX;
            std::memcpy(sa.sun_path + 1, pipe.data(), pipe.size());
            ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa),
                             socklen_t(offsetof(sockaddr_un, sun_path) + 1 + pipe.size())), 0);
            address = pipe;
        } else {
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
            socklen_t length = sizeof sa;
            ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &length), 0);
            address = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
        }
        // Room for one client in the queue, which nothing empties.
        ASSERT_EQ(::listen(listener, 0), 0);
        Trov::GetRemoteDeviceSettings().lConnectValue = c.lConnectValue;
        MakeDevice(address);
        // Set before the opening thread starts and taken back after it is joined, so the clock
        // does not change under a running wait. The assertions that could leave the test early all
        // come before it.
        Trov::SetSocketClock(FastClock);
        std::atomic<int> opened{0}, tries{0}, notReady{0};
        std::atomic<bool> done{false};
        std::thread opener([&] {
            for (int i = 0; i < 3; ++i, ++tries) {
                if (Trov::File* file = Open("remote:x", Trov::FileModeRead)) {
                    ++opened;
                    m_pFs->Close(file);
                } else {
                    // Asked on the opening thread right after the failed open, before another call
                    // can change the error.
                    notReady += Trov::GetLastError() == Trov::DeviceNotReady;
                }
            }
            done = true;
        });
        // A guard against a hang, not a measure.
        for (int i = 0; i < 300 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const bool bEnded = done;
        const int ended = tries;
        ::close(listener);  // frees an open still waiting for the server
        opener.join();
        Trov::SetSocketClock(nullptr);
        EXPECT_TRUE(bEnded) << "open " << ended + 1 << " waited for the hung server for good";
        EXPECT_EQ(opened.load(), 0);
        // Counting the code as well as the failures shows that each of the three opens ended in
        // DeviceNotReady and not in some other error.
        EXPECT_EQ(notReady.load(), 3);
    }
}

TEST_F(RemoteDeviceTest, ModesTheServerDoesNotAllowAreRefused)
{
    m_Server->Put("x", "data");
    m_Server->m_Options.modeBits = Trov::FileModeRead | Trov::FileModePositionable;
    EXPECT_EQ(Open("remote:x", Trov::FileModeRead | Trov::FileModeWrite), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::BadParameter);
    EXPECT_EQ(m_Device->GetLastError(), Trov::BadParameter);
    // Refused although the server allows this bit: the mode asks for neither reading nor writing.
    EXPECT_EQ(Open("remote:x", Trov::FileModePositionable), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::BadParameter);
    // The device decides from the answer to GetFileMode, before it sends an Open.
    EXPECT_EQ(CountCommands("Open "), 0u);
    // The server's own refusal comes back as its code.
    EXPECT_EQ(Open("remote:missing", Trov::FileModeRead), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::FileNotFound);
}

TEST_F(RemoteDeviceTest, ReadsInBlocksAndNothingAtTheEnd)
{
    std::string content;
    for (int i = 0; i < 3000; ++i)
        content += static_cast<char>('a' + i % 26);
    m_Server->Put("big", content);
    m_Server->m_Options.readBlock = 1000;
    Trov::File* file = Open("remote:big", Trov::FileModeRead | Trov::FileModePositionable);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(kova_test::ReadToEnd(file, 700), content);
    EXPECT_TRUE(file->IsEndOfFile());

    // At the end: 0 bytes, success, nothing sent.
    const size_t before = m_Server->Commands().size();
    char byte;
    u32 got = 99;
    // The count starts at 99, so the 0 below must have been written by the call.
    EXPECT_TRUE(file->Read(&byte, 1, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(m_Server->Commands().size(), before);

    // A read is cut to what the file still holds.
    u64 position = 2990;
    ASSERT_TRUE(Trov::FileSystem::SetPosition(file, &position));
    char tail[64];
    ASSERT_TRUE(Trov::FileSystem::Read(file, sizeof tail, tail, &got));
    EXPECT_EQ(got, 10u);
    // The request already carries 10, so the cut is made by the device and not by the server.
    EXPECT_EQ(m_Server->Commands().back(), "Read 10 2990");
    m_pFs->Close(file);
}

TEST_F(RemoteDeviceTest, SplitHeadsAndLongBlocksKeepTheStreamInStep)
{
    m_Server->Put("f", "0123456789abcdefghij");
    m_Server->m_Options.splitHeads = true;
    m_Server->m_Options.readBlock = 4;
    Trov::File* file = Open("remote:f", Trov::FileModeRead);
    ASSERT_NE(file, nullptr);
    char buffer[8] = {};
    u32 got = 0;
    // Six bytes come as blocks of 4 and 2, each with its head split into three and five bytes.
    ASSERT_TRUE(Trov::FileSystem::Read(file, 6, buffer, &got));
    EXPECT_EQ(std::string(buffer, got), "012345");

    // Every first block now carries 10 bytes more than asked for.
    m_Server->m_Options.surplus = 10;
    m_Server->m_Options.readBlock = 64;
    ASSERT_TRUE(Trov::FileSystem::Read(file, 3, buffer, &got));
    EXPECT_EQ(std::string(buffer, got), "678");
    // Starts at position 9: 6 and 3 bytes were delivered before, and the surplus did not move the
    // position.
    ASSERT_TRUE(Trov::FileSystem::Read(file, 5, buffer, &got));
    EXPECT_EQ(std::string(buffer, got), "9abcd");
    m_pFs->Close(file);
}

TEST_F(RemoteDeviceTest, ReadErrorsAndStatuses)
{
    m_Server->Put("f", "0123456789");
    Trov::File* file = Open("remote:f", Trov::FileModeRead);
    ASSERT_NE(file, nullptr);
    char buffer[16];
    u32 got = 0;

    // A status is reported and logged, and the data still read.
    kova_test::LogCapture log;
    // This status stands in the head of a normal block, in contrast to readError, which replaces
    // the blocks altogether.
    m_Server->m_Options.readStatus = Trov::InputError;
    ASSERT_TRUE(Trov::FileSystem::Read(file, 4, buffer, &got));
    EXPECT_EQ(std::string(buffer, got), "0123");
    EXPECT_TRUE(log.Contains("Error when reading data on remote file server: 21: InputError"));

    // A bare error code instead of blocks fails the read with that code.
    m_Server->m_Options.readStatus = 0;
    // The server sends the code negated, and the device turns it back into AccessDenied.
    m_Server->m_Options.readError = -Trov::AccessDenied;
    EXPECT_FALSE(Trov::FileSystem::Read(file, 4, buffer, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(Trov::GetLastError(), Trov::AccessDenied);

    // The connection is still in step for the next read.
    m_Server->m_Options.readError = 0;
    // Continues at byte 4: the failed read did not move the position.
    ASSERT_TRUE(Trov::FileSystem::Read(file, 6, buffer, &got));
    EXPECT_EQ(std::string(buffer, got), "456789");
    m_pFs->Close(file);
}

TEST_F(RemoteDeviceTest, WritesGoInBlocksOf6144)
{
    std::string data(10000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    // The server does not know this file; the create bit lets both its mode check and its open
    // pass.
    Trov::File* file = Open("remote:<PRIVATE>out", Trov::FileModeWrite | Trov::FileModeCreate);
    ASSERT_NE(file, nullptr);
    u32 written = 0;
    ASSERT_TRUE(Trov::FileSystem::Write(file, static_cast<u32>(data.size()), data.data(), &written));
    EXPECT_EQ(written, 10000u);
    EXPECT_EQ(file->GetSize(), 10000u);
    // A Write gets no answer, but Close does on the same connection, so the blocks have been
    // handled before the server gets to the Close.
    m_pFs->Close(file);
    // 10000 bytes make one full block of 6144 and a rest of 3856. One command announces them
    // together.
    EXPECT_EQ(m_Server->WriteBlocks(), (std::vector<u32>{6144, 3856}));
    EXPECT_EQ(m_Server->File("out"), data);
    EXPECT_EQ(CountCommands("Write 10000 0"), 1u);
}

TEST_F(RemoteDeviceTest, PathOperations)
{
    m_Server->Put("a.txt", "x");
    Trov::Path file("remote:a.txt"), missing("remote:b.txt"), directory("remote:<PRIVATE>dir");
    EXPECT_TRUE(m_pFs->Exist(&file));
    EXPECT_FALSE(m_pFs->Exist(&missing));
    EXPECT_EQ(Trov::GetLastError(), Trov::NotFound);
    // The calls made directly on the device below take a path that has been resolved first.
    ASSERT_TRUE(m_pFs->ResolvePath(&file));
    EXPECT_EQ(m_Device->CreationTime(&file), 1234567);
    ASSERT_TRUE(m_pFs->ResolvePath(&missing));
    // A time cannot carry an error code, so -1 stands for failure.
    EXPECT_EQ(m_Device->ModificationTime(&missing), -1);
    EXPECT_TRUE(m_pFs->CreateDirectory(&directory));
    EXPECT_EQ(m_Server->Commands().back(), "Create DIRECTORY dir");

    Trov::Path copy("remote:<PRIVATE>copy.txt");
    ASSERT_TRUE(m_pFs->ResolvePath(&copy));
    EXPECT_TRUE(m_Device->Copy(&file, &copy));
    const auto commands = m_Server->Commands();
    // Each path travels without its options, followed by its own sharing word, so source and
    // target may differ.
    EXPECT_EQ(commands.back(), "CopyOrMove COPY a.txt SHARED copy.txt PRIVATE");
    // The entry before the last is the handshake of the copy's own connection.
    EXPECT_NE(commands[commands.size() - 2].find(" PRIVATE "), std::string::npos) << "copies shake hands as PRIVATE";
}

TEST_F(RemoteDeviceTest, Listings)
{
    // The server sends names with their directory in front, and the second ends in a separator.
    m_Server->List("dir", {"dir\\one.txt", "dir\\sub\\"});
    Trov::Path directory("remote:<PRIVATE>dir");
    ASSERT_TRUE(m_pFs->ResolvePath(&directory));
    // Creating the iterator already fetches the first entry, which is why HasCurrent holds before
    // an Advance.
    Trov::PathIterator* it = m_Device->CreatePathIterator(&directory, "*.txt");
    ASSERT_NE(it, nullptr);
    ASSERT_TRUE(it->HasCurrent());
    // The device puts its prefix and the directory's options back in front of the server's name,
    // so the result can be opened as it is.
    EXPECT_STREQ(it->Current()->GetTextPtr(), "remote:<PRIVATE>dir\\one.txt");
    ASSERT_TRUE(it->Advance());
    EXPECT_STREQ(it->Current()->GetTextPtr(), "remote:<PRIVATE>dir\\sub") << "one trailing separator goes";
    EXPECT_FALSE(it->Advance());
    EXPECT_FALSE(it->HasCurrent());
    EXPECT_EQ(it->Current(), nullptr);
    m_Device->DestroyPathIterator(it);
    // Two requests for the names and a third that learns of the end.
    EXPECT_EQ(CountCommands("PathIteratorNext dir *.txt"), 3u);
    EXPECT_EQ(CountCommands("Connect "), 1u) << "one connection for the whole listing";

    // An empty directory ends at the first advance with the server's code.
    Trov::Path empty("remote:empty");
    // The server has no list for this directory, so its first answer is already the end code.
    ASSERT_TRUE(m_pFs->ResolvePath(&empty));
    it = m_Device->CreatePathIterator(&empty, nullptr);
    ASSERT_NE(it, nullptr);
    EXPECT_FALSE(it->HasCurrent());
    EXPECT_EQ(Trov::GetLastError(), Trov::NotFound);
    m_Device->DestroyPathIterator(it);

    // A name that cannot fit the 255 characters of a path is refused.
    m_Server->List("long", {std::string(300, 'n')});
    Trov::Path longer("remote:long");
    ASSERT_TRUE(m_pFs->ResolvePath(&longer));
    it = m_Device->CreatePathIterator(&longer, nullptr);
    EXPECT_FALSE(it->HasCurrent());
    EXPECT_EQ(Trov::GetLastError(), Trov::Overflow);
    m_Device->DestroyPathIterator(it);
}

}  // namespace
