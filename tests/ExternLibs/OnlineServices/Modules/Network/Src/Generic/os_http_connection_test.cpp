// The HTTP client against a server inside the test: it reads the request and
// replays a scripted reply in pieces with pauses between them, on the loopback.
#include "ExternLibs/OnlineServices/Modules/Network/Src/Generic/os_http_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_memory.h"
#include "tests/ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_test_support.h"

namespace os_test {
namespace {

// Serves one connection: reads the request up to its blank line, sends the
// pieces (a pause after each), then reads whatever else comes until the
// client closes or the test ends.
class ScriptedServer {
public:
    // Binding and listening finish before the thread starts, so Port() is valid on return and a
    // client may connect before Serve reaches accept.
    explicit ScriptedServer(std::vector<std::string> pieces) : m_aPieces(std::move(pieces))
    {
        m_iListener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_iListener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_iListener, 1) != 0)
            ADD_FAILURE() << "no loopback listener";
        socklen_t length = sizeof sa;
        ::getsockname(m_iListener, reinterpret_cast<sockaddr*>(&sa), &length);
        m_usPort = ntohs(sa.sin_port);
        // Started last, because Serve reads the listener and the pieces that are set above.
        m_oThread = std::thread([this] { Serve(); });
    }
    ~ScriptedServer()
    {
        // The flag makes Ready give up within about one 10 ms slice. The join must come before the
        // listener is closed, since the thread may still be polling it.
        m_bStop = true;
        m_oThread.join();
        ::close(m_iListener);
    }
    u16 Port() const { return m_usPort; }
    // Returns a copy made under the lock, as the server thread may be appending at the same
    // moment.
    std::string Received()
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        return m_sReceived;
    }

private:
    // Waits for the descriptor at most slices × 10 ms (in slices, so that the
    // test's end is seen).
    bool Ready(int fd, int slices = 500)
    {
        // The default of 500 slices waits about 5 s. False means that the time ran out or the test
        // is ending; callers treat both alike and stop reading.
        for (int i = 0; i < slices && !m_bStop; ++i) {
            pollfd p{fd, POLLIN, 0};
            // A closed peer also makes the descriptor ready; the recv that follows then returns 0
            // and ends the loop.
            if (::poll(&p, 1, 10) == 1)
                return true;
        }
        return false;
    }
    void Serve()
    {
        if (!Ready(m_iListener))
            return;
        const int fd = ::accept(m_iListener, nullptr, nullptr);
        // Without this the system could hold back small pieces and join them, and the client would
        // not see the cuts a test asks for.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char buffer[4096];
        // Received() takes and releases the lock within the condition, before the body takes it
        // again; the mutex is not recursive, so the two must not overlap.
        while (Received().find("\r\n\r\n") == std::string::npos && Ready(fd)) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            std::lock_guard<std::mutex> lock(m_oLock);
            m_sReceived.append(buffer, static_cast<size_t>(n));
        }
        // MSG_NOSIGNAL matters here: a client that refuses a reply may close while pieces are
        // left, and a plain send could then end the whole test program with SIGPIPE.
        for (const std::string& piece : m_aPieces) {
            ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
            // The pause makes it likely that the client reads each piece on its own.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A reply the client cannot finish on its own ends when the server
        // closes: after 1 s of quiet, well inside the client's wait.
        while (Ready(fd, 100)) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            // Later bytes are kept too, so a request that was sent twice shows in the comparison
            // with the expected text.
            std::lock_guard<std::mutex> lock(m_oLock);
            m_sReceived.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
    }

    std::vector<std::string> m_aPieces;
    int m_iListener = -1;
    u16 m_usPort = 0;
    // Written by the test's thread and read by the server's, hence atomic.
    std::atomic<bool> m_bStop{false};
    // Guards m_sReceived, which both threads use.
    std::mutex m_oLock;
    std::string m_sReceived;
    std::thread m_oThread;
};

struct Reply {
    bool m_bDone = false;
    s32 m_lTaskId = 0;
    std::string m_sBody;
    std::string m_sHeader;
    // Starts at -1 because 0 is a status the client does report, when it has no usable header.
    s32 m_lStatus = -1;
    Os::Result m_ulResult = 0;
};

struct RecordingHttpListener : Os::HTTPConnectionListener {
    void onSendRequest(s32 lTaskId, Os::SharedPointer<Os::HTTPConnection> pConnection, const Trov::String& oBody,
                       const Trov::String& oHeader, s32 lStatus, Os::Result result) override
    {
        // The values must follow the order of Reply's fields. The body is taken with its length,
        // so zero bytes in it survive; the header is taken as a C string.
        m_stReply = {true, lTaskId, std::string(oBody.Text(), oBody.Length()), oHeader.Text(), lStatus, result};
        m_bHadConnection = pConnection.get() != nullptr;
    }
    Reply m_stReply;
    bool m_bHadConnection = false;
};

// The blank line at the end is what the server waits for before it replies.
const std::string kRequest = "GET /config HTTP/1.1\r\nHost: config.test\r\n\r\n";

class OsHttp : public OsTest {
protected:
    // Sends the request to a server that replays the pieces; the core is
    // updated every millisecond until the listener is told (20 s at most).
    Reply Exchange(const std::vector<std::string>& pieces, const std::string& request = kRequest)
    {
        // Declared before the connection, so the server and the listener outlive it.
        ScriptedServer server(pieces);
        RecordingHttpListener listener;
        {
            Os::SharedPointer<Os::HTTPConnection> connection(Os::New<Os::HTTPConnection>());
            connection->addListener(&listener);
            EXPECT_TRUE(connection->open(htonl(INADDR_LOOPBACK), server.Port()));
            const s32 id = connection->send(Trov::String(request.c_str()));
            // The limit is real time, while the core is told 1 ms per round. Each round sleeps at
            // least that long, so the core's clock does not run ahead of the server's pauses.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!listener.m_stReply.m_bDone && std::chrono::steady_clock::now() < end) {
                Core()->update(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_TRUE(listener.m_stReply.m_bDone) << "no answer\n" << Log();
            EXPECT_EQ(listener.m_stReply.m_lTaskId, id);
            EXPECT_TRUE(listener.m_bHadConnection);
            // The listener is a local object and must be off the connection before it goes.
            connection->removeListener(&listener);
        }
        // The server's thread may still be reading here; the copy holds what has arrived so far.
        m_sServerReceived = server.Received();
        return listener.m_stReply;
    }
    std::string m_sServerReceived;
};

// Turns a reply into one piece per byte, so every place where the client could be interrupted in
// its parsing is a cut.
std::vector<std::string> Bytes1(const std::string& text)
{
    std::vector<std::string> v;
    for (char c : text)
        v.emplace_back(1, c);
    return v;
}

// A chunked reply of n chunks of one byte each.
std::string ManyChunks(u32 n)
{
    // Each chunk takes 6 bytes on the wire for 1 byte of body: 8,191 of them make 49,146 bytes
    // between the header and the final chunk.
    std::string s = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (u32 i = 0; i < n; ++i)
        s += "1\r\nc\r\n";
    return s + "0\r\n\r\n";
}

TEST_F(OsHttp, ScriptedRepliesEndWithTheirResultStatusAndBody)
{
    // The header is 58 bytes and the body 11. The case in three pieces cuts after byte 20, inside
    // "Content-Length", and after byte 60, two bytes into the body: "he" and "llo world".
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\nhello world";
    // The first chunk size has an extension after the semicolon, which must not count. The chunks
    // of 5 and 6 bytes join into the 11 bytes of "hello world", and the 0 chunk ends the body
    // although the connection is kept alive.
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: keep-alive\r\n\r\n"
                                "5;name=value\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
    // The result and the status are separate: a 404 is a successful exchange with an empty body,
    // and a reply refused after its status line was read still tells 200. Some numbers are chosen
    // to expose a cut: 4294967298 is 2^32 + 2, whose low 32 bits would match the two bytes "ab".
    // The chunk size 2328 is hexadecimal for 9,000.
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        Os::Result result;
        s32 status;
        std::string body;
        const char* logged;
        s32 level;
    } cases[] = {
        {"404", {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"}, 0x10000, 404, "",
         "HTTP header received: HTTP/1.1 404", Os::LOG_INFO},
        {"200 without Content-Length", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc"}, 0x101F4, 200, "",
         "Could not find HTTP parameter: Content-Length", Os::LOG_ERROR},
        {"Content-Length 0", {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"}, 0x10000, 200, "",
         "HTTP response received", Os::LOG_INFO},
        {"a Connection value of 15 characters",
         {"HTTP/1.1 200 OK\r\nConnection: keep-alive, tea\r\nContent-Length: 2\r\n\r\nhi"}, 0x10000, 200, "hi",
         "Could not find HTTP parameter: Connection", Os::LOG_WARN},
        {"no Connection", {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"}, 0x10000, 200, "hi",
         "Could not find HTTP parameter: Connection", Os::LOG_WARN},
        {"1025 header bytes without the blank line", {"HTTP/1.1 200 OK\r\nX-Pad: " + std::string(1025, 'p')}, 0x101F4,
         0, "", "The header is too long", Os::LOG_ERROR},
        {"100 then 200", {"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}, 0x10000,
         200, "ok", "HTTP response received", Os::LOG_INFO},
        {"cut into single bytes", Bytes1(ok), 0x10000, 200, "hello world", "HTTP response received", Os::LOG_INFO},
        {"in three pieces", {ok.substr(0, 20), ok.substr(20, 40), ok.substr(60)}, 0x10000, 200, "hello world",
         "HTTP response received", Os::LOG_INFO},
        {"chunked without Content-Length", {chunked}, 0x10000, 200, "hello world", "HTTP chunk size read: 6",
         Os::LOG_DEBUG},
        {"chunked, cut inside its lines", Bytes1(chunked), 0x10000, 200, "hello world", "HTTP response received",
         Os::LOG_INFO},
        {"a body of 9,000 bytes",
         {"HTTP/1.1 200 OK\r\nContent-Length: 9000\r\nConnection: close\r\n\r\n", std::string(9000, 'b')}, 0x101F5,
         200, "", "Could not read HTTP response", Os::LOG_ERROR},
        {"a chunk of 9,000 bytes",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2328\r\n", std::string(9000, 'b')}, 0x101F5, 200,
         "", "Could not read HTTP response", Os::LOG_ERROR},
        // A length is taken whole or refused, never cut to 32 bits.
        {"a Content-Length past 32 bits",
         {"HTTP/1.1 200 OK\r\nContent-Length: 4294967298\r\nConnection: close\r\n\r\nab"}, 0x101F5, 200, "",
         "Could not read HTTP response", Os::LOG_ERROR},
        {"two Content-Length lines that differ",
         {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\ncontent-length: 5\r\n\r\nhello"}, 0x101F5,
         200, "", "Could not read HTTP response", Os::LOG_ERROR},
        // A value of 15 characters or more is a line all the same: a second
        // length, whatever its length, that is not the first refuses the reply.
        {"a second Content-Length longer than 14 characters",
         {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\nContent-Length: 000000000000005\r\n\r\nhello"},
         0x101F5, 200, "", "Could not read HTTP response", Os::LOG_ERROR},
        {"a first Content-Length longer than 14 characters",
         {"HTTP/1.1 200 OK\r\nContent-Length: 000000000000002\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi"},
         0x101F5, 200, "", "Could not read HTTP response", Os::LOG_ERROR},
        {"a Transfer-Encoding longer than 14 characters",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, deflate, chunked\r\nContent-Length: 2\r\n\r\nhi"}, 0x101F4, 200, "",
         "Could not read HTTP parameter: Transfer-Encoding", Os::LOG_ERROR},
        // Thousands of one-byte chunks are read over several updates, with
        // no line per chunk but at debug level.
        {"8,191 one-byte chunks", {ManyChunks(8191)}, 0x10000, 200, std::string(8191, 'c'),
         "HTTP response received", Os::LOG_INFO},
        {"two Content-Length lines that agree",
         {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi"}, 0x10000,
         200, "hi", "HTTP response received", Os::LOG_INFO},
        {"a chunk extension past the line's 64 bytes",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;" + std::string(70, 'x') + "\r\nhello\r\n0\r\n\r\n"},
         0x101F5, 200, "", "HTTP chunk size too big", Os::LOG_ERROR},
        {"CR bytes past the line's 64 bytes",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5" + std::string(70, '\r') + "\nhello\r\n0\r\n\r\n"},
         0x101F5, 200, "", "HTTP chunk size too big", Os::LOG_ERROR},
        {"a chunk and no final chunk, then the connection closes",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"},
         0x101F5, 200, "", "Could not read HTTP response", Os::LOG_ERROR},
        {"a body shorter than its length, then the connection closes",
         {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"},
         0x101F5, 200, "", "Could not read HTTP response", Os::LOG_ERROR},
        {"not HTTP", {"SSH-2.0-OpenSSH\r\n\r\n"}, 0x101F4, 0, "", "Header missing http header", Os::LOG_ERROR},
        // 2^32 + 200 reads as the largest status, not as its low bits (200).
        {"a status past 32 bits", {"HTTP/1.1 4294967496 OK\r\nContent-Length: 2\r\n\r\nhi"}, 0x10000, 0x7FFFFFFF,
         "", "HTTP header received: HTTP/1.1 4294967496", Os::LOG_INFO},
        {"a closed connection before the blank line", {"HTTP/1.1 200 OK\r\n"}, 0x101F4, 0, "",
         "Could not read HTTP header", Os::LOG_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that a line logged by an earlier reply cannot satisfy the
        // check.
        m_pOutput->m_aLines.clear();
        const Reply r = Exchange(c.pieces);
        EXPECT_EQ(r.m_ulResult, c.result) << Log();
        EXPECT_EQ(r.m_lStatus, c.status);
        EXPECT_EQ(r.m_sBody, c.body);
        EXPECT_TRUE(Logged(c.logged, c.level)) << Log();
        // The request went out whole, once.
        EXPECT_EQ(m_sServerReceived, kRequest);
        // The sizes may appear at debug level, as the chunked case above expects, but not at info
        // level, where thousands of chunks would flood the log.
        EXPECT_FALSE(Logged("HTTP chunk size read", Os::LOG_INFO)) << Log();
    }
}

TEST_F(OsHttp, CookieValuesNeverReachTheLog)
{
    const std::string request = "GET /session HTTP/1.1\r\nHost: sts.test\r\nCookie: sid=s3cr3t; lang=en\r\n\r\n";
    const Reply r =
        Exchange({"HTTP/1.1 200 OK\r\nSet-Cookie: sid=n3wv4lue; Path=/\r\nContent-Length: 0\r\n\r\n"}, request);
    EXPECT_EQ(r.m_ulResult, kSuccess);
    // The listener still gets the header as it came.
    EXPECT_NE(r.m_sHeader.find("sid=n3wv4lue"), std::string::npos);
    // Searches the whole log at every level, not just the two lines checked below.
    const std::string log = Log();
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
    EXPECT_EQ(log.find("n3wv4lue"), std::string::npos) << log;
    // The bytes E2 80 A6 are an ellipsis in UTF-8. It stands in for each cookie value while the
    // names and the other header lines stay readable.
    EXPECT_TRUE(Logged("HTTP request sent: GET /session HTTP/1.1\r\nHost: sts.test\r\nCookie: sid=\xE2\x80\xA6; lang=\xE2\x80\xA6\r\n",
                       Os::LOG_DEBUG))
        << log;
    // The Path attribute is shortened in the same way: whatever follows an equals sign in this
    // line is replaced, not just the cookie's own value.
    EXPECT_TRUE(Logged("Set-Cookie: sid=\xE2\x80\xA6; Path=\xE2\x80\xA6\r\n", Os::LOG_INFO)) << log;
}

TEST_F(OsHttp, AConnectionThatCannotBeMadeEndsTheRequestWithASendError)
{
    // A port nobody listens on: bind one, then let it go.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one, and getsockname tells which. The socket
    // never listens.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t length = sizeof sa;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &length);
    ::close(s);
    RecordingHttpListener listener;
    Os::SharedPointer<Os::HTTPConnection> connection(Os::New<Os::HTTPConnection>());
    connection->addListener(&listener);
    // The result of open is left unchecked, because the failure is expected through the listener.
    connection->open(htonl(INADDR_LOOPBACK), ntohs(sa.sin_port));
    connection->send(Trov::String(kRequest.c_str()));
    // Ends after at most 2,000 rounds of at least 1 ms, so a missing answer fails the checks below
    // instead of hanging.
    for (int i = 0; i < 2000 && !listener.m_stReply.m_bDone; ++i) {
        Core()->update(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(listener.m_stReply.m_ulResult, 0x1012Cu) << Log();
    // The listener starts with -1, so 0 also shows that it was told.
    EXPECT_EQ(listener.m_stReply.m_lStatus, 0);
    connection->removeListener(&listener);
}

TEST_F(OsHttp, ALastReferenceDroppedMidRequestCancelsItSilently)
{
    // With no pieces the server accepts and reads but sends nothing, which keeps the request
    // pending while the connection is dropped.
    ScriptedServer server({});
    RecordingHttpListener listener;
    {
        Os::SharedPointer<Os::HTTPConnection> connection(Os::New<Os::HTTPConnection>());
        connection->addListener(&listener);
        ASSERT_TRUE(connection->open(htonl(INADDR_LOOPBACK), server.Port()));
        connection->send(Trov::String(kRequest.c_str()));
        // One update lets the task get under way, so the drop at the closing brace meets a request
        // in progress.
        Core()->update(1);
    }
    EXPECT_TRUE(Logged("Cancelling task by listener", Os::LOG_INFO)) << Log();
    // The task count is checked after one more update, which gives the manager a pass in which to
    // drop the cancelled task.
    Core()->update(1);
    EXPECT_EQ(Core()->getTaskManager()->getTaskCount(), 0u);
    // The listener was never removed from the connection, so its silence comes from the
    // cancellation itself.
    EXPECT_FALSE(listener.m_stReply.m_bDone);
}

}  // namespace
}  // namespace os_test
