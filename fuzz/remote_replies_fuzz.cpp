// Arbitrary bytes as what a remote file server answers: a peer on the loopback
// sends them on the one connection an operation of the "remote:" device makes
// (handshake, mode, open, reads, writes and close of a file; one path
// command; a listing), then stops sending and drains what the device says.
// No answer may crash the device, make it wait for ever, write outside the
// caller's buffers, or end in a success that did not happen.
//
// Input: byte 0 picks the operation, byte 1 its argument; the rest is the
// server's side of the connection.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fuzz/fuzz_outcome.h"
#include "trov/core/trov_error.h"
#include "trov/core/trov_network.h"
#include "trov/filesystem/trov_filesystem.h"
#include "trov/filesystem/trov_remote_device.h"

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "remote_replies_fuzz: %s\n", what);
    std::abort();
}

// Serves one connection at a time with the current replies. It lives for the
// whole process (its thread is never joined).
class Peer {
public:
    Peer()
    {
        m_iListener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_iListener < 0 || ::bind(m_iListener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::listen(m_iListener, 8) != 0)
            Fail("no loopback listener");
        socklen_t length = sizeof sa;
        ::getsockname(m_iListener, reinterpret_cast<sockaddr*>(&sa), &length);
        m_usPort = ntohs(sa.sin_port);
        std::thread([this] { Loop(); }).detach();
    }

    u16 Port() const { return m_usPort; }

    // The replies of the next connection.
    void Expect(const uint8_t* data, size_t size)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Replies.assign(data, data + size);
        ++m_ulExpected;
    }
    // Until the peer has served and closed the connection of the last Expect.
    void WaitServed()
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        if (!m_Done.wait_for(lock, std::chrono::seconds(20), [this] { return m_ulServed >= m_ulExpected; }))
            Fail("the operation never connected or never closed its connection");
    }

private:
    void Loop()
    {
        for (;;) {
            const int fd = ::accept(m_iListener, nullptr, nullptr);
            if (fd < 0)
                continue;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::vector<uint8_t> replies;
            {
                std::lock_guard<std::mutex> lock(m_Lock);
                replies = m_Replies;
            }
            size_t at = 0;
            while (at < replies.size()) {
                const ssize_t n = ::send(fd, replies.data() + at, replies.size() - at, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                at += static_cast<size_t>(n);
            }
            // Nothing more comes: every wait of the device for more ends.
            ::shutdown(fd, SHUT_WR);
            char sink[4096];
            while (::recv(fd, sink, sizeof sink, 0) > 0) {
            }
            ::close(fd);
            std::lock_guard<std::mutex> lock(m_Lock);
            ++m_ulServed;
            m_Done.notify_all();
        }
    }

    int m_iListener = -1;
    u16 m_usPort = 0;
    std::mutex m_Lock;
    std::condition_variable m_Done;
    std::vector<uint8_t> m_Replies;
    u64 m_ulExpected = 0;
    u64 m_ulServed = 0;
};

struct Harness {
    Harness()
    {
        if (!Trov::Network::Start() || !Trov::MountFileSystem())
            Fail("no network or file system");
        Trov::RemoteDeviceSettings& settings = Trov::GetRemoteDeviceSettings();
        std::snprintf(settings.szServerAddress, sizeof settings.szServerAddress, "127.0.0.1:%u",
                      static_cast<unsigned>(peer.Port()));
        settings.lConnectValue = 5;
        settings.ulRetryDelayMs = 1;
        if (!Trov::MountRemoteDevice())
            Fail("no remote device");
        device = Trov::GetRemoteDevice();
    }
    Peer peer;
    Trov::RemoteDevice* device = nullptr;
};

// What the device answered an operation: done, or refused with the error it
// reported (the line it logged when it reported none).
void Answered(const char* szWhat, bool bDone)
{
    if (!FuzzOutcomeListenerSlot())
        return;
    const Trov::ErrorCode code = Trov::GetLastError();
    FuzzOutcome(szWhat, bDone, bDone || code == Trov::Ok ? nullptr : Trov::GetErrorName(code));
}

// A read that answers true has served all that was asked and the file still
// held; a false one has reported why.
void ReadChecked(Trov::File* file, u32 size)
{
    static std::vector<uint8_t> buffer;
    // Exactly the asked size, so that the sanitizer sees any write past it.
    buffer.assign(size, 0);
    u64 remaining = 0;
    file->GetRemaining(&remaining);
    const u32 expected = remaining < size ? static_cast<u32>(remaining) : size;
    Trov::ReportError(Trov::Ok);
    u32 got = 0xFFFFFFFFu;
    const bool ok = file->Read(buffer.data(), size, &got);
    if (got > expected)
        Fail("a read counted more than it asked for");
    if (ok && got != expected)
        Fail("a short read answered true");
    if (!ok && Trov::GetLastError() == Trov::Ok)
        Fail("a failed read reported nothing");
    Answered("read", ok);
    u64 position = 0;
    file->GetPosition(&position);
    if (position > file->GetSize())
        Fail("the position ran past the size");
}

void OpenAndUse(Trov::RemoteDevice* device, u8 argument)
{
    static const u32 kModes[] = {
        Trov::FileModeRead,
        Trov::FileModeRead | Trov::FileModePositionable,
        Trov::FileModeWrite | Trov::FileModeCreate,
        Trov::FileModeRead | Trov::FileModeWrite,
        Trov::FileModePositionable,
        Trov::FileModeRead | Trov::FileModeWrite | Trov::FileModeCreate | Trov::FileModePositionable,
    };
    static const u32 kSizes[] = {1, 7, 512, 6000, 70000};
    const u32 mode = kModes[argument % (sizeof kModes / sizeof kModes[0])];
    Trov::ReportError(Trov::Ok);
    Trov::File* file = device->Open("remote:<PRIVATE>data\\f.bin", 7, mode);
    Answered("open", file != nullptr);
    if (!file)
        return;
    for (u32 i = 0; i < 6 && !file->IsEndOfFile(); ++i)
        ReadChecked(file, kSizes[(argument / 8 + i) % (sizeof kSizes / sizeof kSizes[0])]);
    u64 position = argument & 0x40 ? ~0ull : 3;
    file->SetPosition(&position);
    ReadChecked(file, 16);
    if (mode & Trov::FileModeWrite) {
        static const std::vector<uint8_t> data(7000, 0x5A);
        u32 written = 0;
        Trov::ReportError(Trov::Ok);
        const bool ok = file->Write(data.data(), static_cast<u32>(data.size()), &written);
        if (written > data.size() || (ok && written != data.size()))
            Fail("a write miscounted");
        Answered("write", ok);
    }
    device->Close(file);
}

void PathCommand(Trov::RemoteDevice* device, u8 argument)
{
    Trov::Path path("remote:<SHARED>data\\f.bin");
    Trov::Path other("remote:<PRIVATE>data\\g.bin");
    Trov::GetFileSystem()->ResolvePath(&path);
    Trov::GetFileSystem()->ResolvePath(&other);
    Trov::ReportError(Trov::Ok);
    bool done = false;
    switch (argument % 12) {
    case 0: {
        u32 mode = Trov::FileModeRead;
        done = device->GetFileMode("remote:data\\f.bin", 7, &mode);
        if (!done && mode != 0xFF)
            Fail("a failed mode query left its mode");
        break;
    }
    case 1: done = device->Exist(&path); break;
    case 2: done = device->IsDirectory(&path); break;
    case 3: done = device->IsFile(&path); break;
    case 4: done = device->CreateFile(&path); break;
    case 5: done = device->CreateDirectory(&path); break;
    case 6: done = device->AccessTime(&path) >= 0; break;
    case 7: done = device->CreationTime(&path) >= 0; break;
    case 8: done = device->ModificationTime(&path) >= 0; break;
    case 9: done = device->Touch(&path); break;
    case 10: done = device->Delete(&path); break;
    default: done = device->Copy(&path, &other); break;
    }
    Answered("path command", done);
}

void List(Trov::RemoteDevice* device, u8 argument)
{
    Trov::Path directory(argument & 1 ? "remote:<PRIVATE>data" : "remote:data\\sub");
    Trov::GetFileSystem()->ResolvePath(&directory);
    Trov::ReportError(Trov::Ok);
    Trov::PathIterator* it = device->CreatePathIterator(&directory, argument & 2 ? "*.bin" : nullptr);
    Answered("listing", it != nullptr);
    if (!it)
        return;
    for (u32 i = 0; i < 64 && it->HasCurrent(); ++i) {
        const Trov::Path* current = it->Current();
        if (!current || std::strlen(current->GetTextPtr()) > 255)
            Fail("a listed name is longer than a path");
        it->Advance();
    }
    device->DestroyPathIterator(it);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 16384)
        return 0;
    static Harness* harness = new Harness();
    harness->peer.Expect(data + 2, size - 2);
    switch (data[0] % 3) {
    case 0: OpenAndUse(harness->device, data[1]); break;
    case 1: PathCommand(harness->device, data[1]); break;
    default: List(harness->device, data[1]); break;
    }
    harness->peer.WaitServed();
    return 0;
}
