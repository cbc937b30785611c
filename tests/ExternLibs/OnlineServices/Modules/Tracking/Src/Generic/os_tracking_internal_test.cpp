// The tracking client against servers inside the test, on the loopback: a DNS
// responder answering 127.0.0.1 for every name, the configuration service,
// the session server (holding a key pair made here) and the statistics
// server. Everything runs in the test's thread: each pass advances the clock
// the test drives, updates the core and lets every server answer.
#include "ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking_internal.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "tests/ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_test_support.h"
#include "tests/ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking_test_seed.h"
#include "trov/core/trov_system.h"

namespace os_test {
namespace {

using namespace Os::Tracking;

std::string S(const Trov::String& o)
{
    return std::string(o.Text(), o.Length());
}

// The time in milliseconds, since SetUp registers Now with 1000 ticks a second. It stands still
// unless a test or Run adds to it, which is what lets tests compare exact durations.
u64 s_ullNow = 0;
u64 Now()
{
    return s_ullNow;
}

// Opens a socket on the loopback and hands back its descriptor, which the caller must close. The
// address is zeroed, so the port asked for is 0 and the system picks a free one, read back through
// getsockname. The socket does not block, because client and servers share one thread and a
// waiting call would stop both.
int Bound(int type, u16* pusPort)
{
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        ADD_FAILURE() << "no loopback socket";
    socklen_t length = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length);
    *pusPort = ntohs(sa.sin_port);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

// Answers 127.0.0.1 for every A query.
class DnsResponder {
public:
    DnsResponder() { m_iFd = Bound(SOCK_DGRAM, &m_usPort); }
    ~DnsResponder() { ::close(m_iFd); }
    // Takes at most one datagram a call and returns at once when none is waiting.
    void Poll()
    {
        u8 query[512];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(m_iFd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // 12 bytes is the size of a DNS header; the test also catches the -1 of an empty socket.
        if (n < 12)
            return;
        ++m_iQueries;
        // The answer starts as a copy of the query, so the id and the question go back unchanged
        // for the resolver to match.
        std::vector<u8> r(query, query + n);
        // These two bytes are the flags: a response, recursion desired and available, no error.
        r[2] = 0x81;
        r[3] = 0x80;
        // The low byte of the answer count, for the one record appended below.
        r[7] = 1;
        // The name is a pointer to offset 12, where the question's name starts right after the
        // header. Then come type A, class IN, a lifetime of 60 seconds, a length of 4 and the
        // address 127.0.0.1.
        const u8 answer[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1};
        r.insert(r.end(), answer, answer + sizeof answer);
        ::sendto(m_iFd, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
    u16 m_usPort = 0;
    int m_iFd;
    int m_iQueries = 0;
};

// The head keeps the line end of its last header, because Field looks for one after the value it
// returns.
struct Request {
    std::string m_sHead;
    std::string m_sBody;
    // Splits the body at each ampersand and URL-decodes the values, leaving the names as they
    // came. A piece without an equals sign is skipped. Handlers look names up with the map's index
    // operator, so a missing field reads as empty text and fails their checks.
    std::map<std::string, std::string> Form() const
    {
        std::map<std::string, std::string> form;
        size_t start = 0;
        while (start <= m_sBody.size()) {
            size_t end = m_sBody.find('&', start);
            if (end == std::string::npos)
                end = m_sBody.size();
            const std::string pair = m_sBody.substr(start, end - start);
            // Splits at the first equals sign, so later ones stay in the value.
            const size_t eq = pair.find('=');
            if (eq != std::string::npos)
                form[pair.substr(0, eq)] = S(UrlEncoder::decode(Trov::String(pair.substr(eq + 1).c_str())));
            start = end + 1;
        }
        return form;
    }
    // Finds a header by its exact name, case included, and answers an empty text when there is
    // none. The line end before the name keeps it from matching inside another header's name or in
    // the request line.
    std::string Field(const char* szName) const
    {
        const size_t at = m_sHead.find(std::string("\r\n") + szName + ": ");
        if (at == std::string::npos)
            return "";
        // Skips the name and four more characters: the line end before it and the colon and blank
        // after it. For Cookie that is 6 + 4 = 10.
        const size_t start = at + std::strlen(szName) + 4;
        return m_sHead.substr(start, m_sHead.find("\r\n", start) - start);
    }
};
using Handler = std::function<std::string(const Request&)>;

// The extra headers must bring their own line ends. The Content-Length tells the client where the
// body stops, as the server does not close the connection after a reply.
std::string Reply(int iStatus, const std::string& body, const std::string& extra = "")
{
    return "HTTP/1.1 " + std::to_string(iStatus) + " X\r\n" + extra + "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Serves every connection, keeping it open for further requests.
class HttpServer {
public:
    explicit HttpServer(Handler handler) : m_oHandler(std::move(handler))
    {
        m_iListener = Bound(SOCK_STREAM, &m_usPort);
        ::listen(m_iListener, 8);
    }
    ~HttpServer()
    {
        for (auto& c : m_aConnections)
            ::close(c.first);
        ::close(m_iListener);
    }
    // Each call accepts at most one new connection and answers at most one complete request per
    // connection. What is still incomplete stays in the connection's buffer for a later call.
    void Poll()
    {
        const int fd = ::accept(m_iListener, nullptr, nullptr);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            m_aConnections.push_back({fd, ""});
            ++m_iAccepted;
        }
        for (auto& c : m_aConnections) {
            char buffer[4096];
            ssize_t n;
            // Stops both when nothing is waiting and when the client has closed. A closed
            // connection stays in the list, and its descriptor is released in the destructor.
            while ((n = ::recv(c.first, buffer, sizeof buffer, 0)) > 0)
                c.second.append(buffer, static_cast<size_t>(n));
            const size_t end = c.second.find("\r\n\r\n");
            if (end == std::string::npos)
                continue;
            Request request{c.second.substr(0, end + 2), ""};
            const std::string length = request.Field("Content-Length");
            const size_t size = length.empty() ? 0 : std::stoul(length);
            // The 4 is the blank line's two line ends between head and body. Until the whole body
            // has arrived the request is left untouched in the buffer.
            if (c.second.size() < end + 4 + size)
                continue;
            request.m_sBody = c.second.substr(end + 4, size);
            // Removes just this request, so the start of a following one on the same connection is
            // kept.
            c.second.erase(0, end + 4 + size);
            // Recorded before the handler runs, so the list also counts requests that are refused
            // or get no answer.
            m_aRequests.push_back(request);
            // An empty text from the handler sends nothing and leaves the connection open, which
            // is how a test makes a client wait until its time-out.
            const std::string reply = m_oHandler(request);
            ::send(c.first, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }
    u16 m_usPort = 0;
    int m_iAccepted = 0;
    std::vector<Request> m_aRequests;

private:
    Handler m_oHandler;
    int m_iListener;
    // Each descriptor with the bytes received on it that no answered request has used up yet.
    std::vector<std::pair<int, std::string>> m_aConnections;
};

// The signing key text is the base64 of the AES key.
const u8 kAesIv[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
const u8 kAesKey[16] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5};
const char kSessionKey[] = "AgcBCAIIAQgCCAQFCQAEBQ==";

// A tag as the statistics server saw it: the decrypted text without its padding, and the value of
// the Cookie header.
struct ReceivedTag {
    std::string m_sPlain;
    std::string m_sCookie;
};

// Plays the client against the four servers below. The core is not created by the base fixture's
// set-up, because the clock, the seed source and the settings must be in place first.
class OsTracking : public OsTest {
protected:
    bool CreateCoreAtSetUp() const override { return false; }

    void SetUp() override
    {
        OsTest::SetUp();
        setSeedSource(&CountingSeed);
        s_ullNow = 1000000;
        Trov::SetPerformanceCounter(&Now, 1000);
        // Run for the key pair it makes, whose public half goes into the settings below; the
        // server itself needs no server key, so the result is not looked at.
        m_oServerCrypto.initialize(Trov::String(""));
        // The ports are known here because the servers bind their sockets when the fixture is
        // constructed, before SetUp runs.
        WriteSetting("OnlineDnsPort", m_oDns.m_usPort);
        WriteSetting("OnlineConfigPort", m_oConfig.m_usPort);
        if (WithServices()) {
            WriteText("OnlineConfigHost", "config.test");
            WriteText("OnlineTrackingServerKey", m_oServerCrypto.getClientPublicKeyText().Text());
        }
        ASSERT_EQ(CreateCore(), kSuccess);
        ASSERT_EQ(Tag::create(), kSuccess);
    }
    void TearDown() override
    {
        // The key holds memory of the library's only after a successful import, which the flag
        // records.
        if (m_bClientKey)
            rsa_free(&m_stClientKey);
        // The core ends while the test's clock and seed source are still set; they are put back
        // after it, so that nothing running at shutdown sees them change.
        OsTest::TearDown();
        EXPECT_EQ(Tag::getSingleton(), nullptr) << "the core's end ends the tracking system";
        Trov::SetPerformanceCounter(nullptr, 0);
        setSeedSource(nullptr);
    }

    void WriteText(const char* szName, const char* szText)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Morvane\\Varn Pelmora\\1.0\\Engine\\", 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size counts the ending zero, as a REG_SZ value should: 12 bytes for the 11
        // characters of config.test.
        ASSERT_EQ(RegSetValueEx(key, szName, 0, REG_SZ, reinterpret_cast<const BYTE*>(szText),
                                static_cast<DWORD>(std::strlen(szText) + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // False: the settings' defaults (no configuration host, no server key).
    virtual bool WithServices() const { return true; }

    // Null before Tag::create and after the core's end, so it is of use only between SetUp and
    // TearDown.
    TagInternal* Tracking() { return static_cast<TagInternal*>(Tag::getSingleton()); }
    bool Send(const char* szName, const char* szValue, s32 lSession)
    {
        return Tracking()->send(Trov::String(szName), Trov::String(szValue), lSession);
    }

    // Passes of 100 ms until the condition holds (at most the given time).
    bool Run(const std::function<bool()>& done, u32 ulMostMs = 120000)
    {
        // The condition is tested before time moves, so a condition that already holds costs no
        // pass. The time is the test's and not the machine's: 120000 ms are 1200 passes.
        for (u32 t = 0; t < ulMostMs; t += 100) {
            if (done())
                return true;
            // The clock and the step given to the core move by the same 100 ms, so both ways of
            // measuring time agree.
            s_ullNow += 100;
            Core()->update(100);
            // Several short rounds give data time to cross the loopback, and let a server read in
            // a later round what had not arrived in the first.
            for (int i = 0; i < 3; ++i) {
                m_oDns.Poll();
                m_oConfig.Poll();
                m_oSessionServer.Poll();
                m_oStatsServer.Poll();
                ::usleep(200);
            }
        }
        return done();
    }

    // The condition never holds, so the full time goes by: 300 ms are three passes.
    void Pass(u32 ulMs) { Run([] { return false; }, ulMs); }

    // Both server names resolve to the loopback through the DNS responder, so the ports alone tell
    // the two servers apart. The two switches spoil one port each: one replaces the session port's
    // text, the other leaves the statistics port out.
    std::string ConfigReply(const Request&)
    {
        return Reply(200, "<?xml version=\"1.0\"?><RESPONSE><UmProductID><VALUE>prod</VALUE></UmProductID>"
                          "<UmTypeID><VALUE>type</VALUE></UmTypeID><UmSTSServerName><VALUE>sts.test</VALUE>"
                          "</UmSTSServerName><UmSTSServerPort><VALUE>" +
                              (m_sSessionPort.empty() ? std::to_string(m_oSessionServer.m_usPort) : m_sSessionPort) +
                              "</VALUE></UmSTSServerPort><UmUTSServerName><VALUE>uts.test</VALUE></UmUTSServerName>" +
                              (m_bNoStatsPort ? std::string()
                                              : "<UmUTSServerPort><VALUE>" + std::to_string(m_oStatsServer.m_usPort) +
                                                    "</VALUE></UmUTSServerPort>") +
                              "</RESPONSE>");
    }

    // Decrypts phase 1 with the server key, checks its signature keyed with
    // the client key, answers a challenge under the client key; phase 2 is
    // checked against the challenge and answered with cookies and the keys.
    std::string SessionReply(const Request& request)
    {
        auto form = request.Form();
        // Fails the request before anything is decrypted or recorded, and counts down, so the
        // handshake that follows can succeed.
        if (m_iFailPhase1 > 0 && form["svcid"] == "c") {
            --m_iFailPhase1;
            return Reply(500, "");
        }
        // The settings give the client this object's public key as the server key, so the object's
        // own private key opens what the client sends.
        Trov::String plain;
        if (!m_oServerCrypto.decryptForClient(Trov::String(form["body"].c_str()), &plain))
            return Reply(400, "");
        Trov::String signature;
        if (form["svcid"] == "c") {
            // The first four characters are the field's name and equals sign; the rest is the
            // client's public key, base64 inside URL encoding. The signature is keyed with that
            // base64 text, not with the bytes it decodes to.
            const std::string keyText = S(UrlEncoder::decode(plain.Mid(4, plain.Length() - 4)));
            if (!signText(plain, Trov::String(keyText.c_str()), &signature) || S(signature) != form["sig"])
                return Reply(401, "");
            Trov::String der;
            base64Decode(Trov::String(keyText.c_str()), &der);
            // A later handshake brings a key again, and importing over the old one would leak it.
            if (m_bClientKey)
                rsa_free(&m_stClientKey);
            m_bClientKey = rsa_import(reinterpret_cast<const u8*>(der.Text()), der.Length(), &m_stClientKey) ==
                           CRYPT_OK;
            Trov::String body;
            // Encrypts with the imported key directly, since this object was given no server key
            // that encryptForServer could use.
            m_oServerCrypto.rsaEncryptText(Trov::String(m_sChallenge.c_str()), &m_stClientKey, &body);
            return Reply(200, S(body));
        }
        // Signing with the challenge shows that the client could decrypt the answer to phase 1.
        if (!signText(plain, Trov::String(m_sChallenge.c_str()), &signature) || S(signature) != form["sig"])
            return Reply(401, "");
        // Reached only with a good signature, so the size of this list is the number of handshakes
        // that got through phase 2.
        m_aPhase2.push_back(S(plain));
        // The base64 texts are URL-encoded because they end in equals signs, which would otherwise
        // stand among the separators of the form.
        const std::string keys = "sct=svc.1&iv=" + S(UrlEncoder::encode(base64Encode(kAesIv, 16))) +
                                 "&key=" + S(UrlEncoder::encode(Trov::String(kSessionKey)));
        Trov::String body;
        m_oServerCrypto.rsaEncryptText(Trov::String(keys.c_str()), &m_stClientKey, &body);
        return Reply(200, S(body), "Set-Cookie: sess=s3cr3tcookie; path=/\r\n");
    }

    // Decrypts the tag with the session IV and key, checks the signature and
    // the cookie, then answers the next scripted status (200 when none).
    std::string StatsReply(const Request& request)
    {
        auto form = request.Form();
        Trov::String cipher;
        base64Decode(Trov::String(form["body"].c_str()), &cipher);
        // Decrypts with the library itself instead of the client's AES class, so an error in that
        // class cannot cancel itself out here.
        const Os::Tracking::Algorithms a = registerAlgorithms();
        symmetric_CBC cbc;
        std::string plain(cipher.Length(), '\0');
        // Starts anew from the same IV for each tag, as the client does for each message.
        cbc_start(a.m_iAes, kAesIv, kAesKey, 16, 0, &cbc);
        cbc_decrypt(reinterpret_cast<const u8*>(cipher.Text()), reinterpret_cast<u8*>(&plain[0]), cipher.Length(),
                    &cbc);
        cbc_done(&cbc);
        // Cuts the zero padding: a text of 17 characters arrives as 32 bytes and goes back to 17.
        plain.resize(std::strlen(plain.c_str()));
        Trov::String signature;
        // The signed text is the URL-encoded service id directly followed by the tag, with nothing
        // between: svc%2e1 and then tag=.
        const std::string message = S(UrlEncoder::encode(Trov::String(form["svcid"].c_str()))) + plain;
        Trov::String keyText;
        if (!signText(Trov::String(message.c_str()), Trov::String(kSessionKey), &signature) ||
            S(signature) != form["sig"] || form["svcid"] != "svc.1")
            return Reply(401, "");
        // Recorded before the status is chosen, so a tag that is posted again appears again: the
        // list counts posts, not different tags.
        m_aTags.push_back({plain, request.Field("Cookie")});
        int status = 200;
        if (!m_aStatuses.empty()) {
            status = m_aStatuses.front();
            m_aStatuses.erase(m_aStatuses.begin());
        }
        // 0: no answer at all.
        return status ? Reply(status, "") : std::string();
    }

    bool LogHolds(const std::string& text) const
    {
        for (const LogLine& l : m_pOutput->m_aLines)
            if (l.m_sMessage.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Counts lines that hold the text; a line holding it twice counts once.
    int LogCount(const std::string& text) const
    {
        int n = 0;
        for (const LogLine& l : m_pOutput->m_aLines)
            n += l.m_sMessage.find(text) != std::string::npos;
        return n;
    }

    Crypto m_oServerCrypto;
    rsa_key m_stClientKey{};
    // True while the key above holds an imported key that has to be freed.
    bool m_bClientKey = false;
    // The blanks and the ampersand make encoding matter: phase 2 must bring them back as %20 and
    // %26.
    std::string m_sChallenge = "challenge text & more";
    int m_iFailPhase1 = 0;
    bool m_bNoStatsPort = false;
    std::string m_sSessionPort;  // the session server's port text when set
    std::vector<std::string> m_aPhase2;
    std::vector<ReceivedTag> m_aTags;
    // The answers to the next tags, taken from the front. A refused signature uses none up.
    std::vector<int> m_aStatuses;
    DnsResponder m_oDns;
    HttpServer m_oConfig{[this](const Request& r) { return ConfigReply(r); }};
    HttpServer m_oSessionServer{[this](const Request& r) { return SessionReply(r); }};
    HttpServer m_oStatsServer{[this](const Request& r) { return StatsReply(r); }};
};

TEST_F(OsTracking, TagsQueuedEarlyGoOutInOrderOnceTheSessionIsOpen)
{
    ASSERT_TRUE(Send("GAME_START", "PLAYMODE=Solo", 1));
    // The second tag's dt=500 below comes from this step.
    s_ullNow += 500;
    // Sent with -1, the tag joins session 1, which is already there: it comes out as number 1
    // between that session's own two tags.
    ASSERT_TRUE(Send("LEVEL_START", "LvlName=a b", -1));
    ASSERT_TRUE(Send("LEVEL_STOP", "ISCOMPLETE=1", 1));
    // Nothing before the first step, 2 s after creation.
    const u64 created = s_ullNow;
    ASSERT_TRUE(Run([&] { return Tracking()->getState() != TagInternal::NeedNetwork; }));
    // The pass that ends the 2000 ms wait runs no step; the next one does.
    EXPECT_EQ(s_ullNow - created, 2100u);
    ASSERT_TRUE(Run([&] { return m_aTags.size() == 3; }));

    ASSERT_EQ(m_oConfig.m_aRequests.size(), 1u);
    EXPECT_EQ(m_oConfig.m_aRequests[0].m_sHead,
              "GET /MatchMakingConfig.aspx?action=g_mmc&gid=0123456789abcdef0123456789abcdef&locale=en-US"
              "&format=xml HTTP/1.1\r\nHost: config.test\r\nConnection: close\r\n");
    ASSERT_EQ(m_aPhase2.size(), 1u);
    // The tag field joins the type and the product of the configuration reply with a dot, which is
    // encoded as %2e.
    EXPECT_EQ(m_aPhase2[0], "chg=challenge%20text%20%26%20more&plf=PC&tag=type%2eprod&mid=02005E102030&tuid=&ver=3%2e0%2e0");
    EXPECT_EQ(m_oSessionServer.m_aRequests[0].m_sBody.rfind("svcid=c&body=", 0), 0u);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text and leaves the rest open.
    EXPECT_EQ(m_aTags[0].m_sPlain.rfind("tag=GAME%5fSTART&value=PLAYMODE%3dSolo&seqno=0&dt=0", 0), 0u)
        << m_aTags[0].m_sPlain;
    EXPECT_EQ(m_aTags[0].m_sPlain.find("tuid"), std::string::npos);
    EXPECT_EQ(m_aTags[1].m_sPlain.rfind("tag=LEVEL%5fSTART&value=LvlName%3da%20b&seqno=1&dt=500", 0), 0u);
    EXPECT_EQ(m_aTags[2].m_sPlain.rfind("tag=LEVEL%5fSTOP&value=ISCOMPLETE%3d1&seqno=2&", 0), 0u);
    EXPECT_EQ(m_aTags[0].m_sCookie, "sess=s3cr3tcookie");
    EXPECT_EQ(LogCount("Session [1]: flagged as master session."), 1);
    EXPECT_EQ(m_oStatsServer.m_iAccepted, 1) << "one connection carries every tag";

    // An idle session lets its connection go; the next tag connects anew.
    ASSERT_TRUE(Run([&] { return Tracking()->findSession(1)->getState() == Session::Dispatch; }));
    // Three more passes let the idle session close its connection before the next tag is queued,
    // so the second accept below is certain to be a new one.
    Pass(300);
    ASSERT_TRUE(Send("GAME_STOP", "x", 1));
    ASSERT_TRUE(Run([&] { return m_aTags.size() == 4; }));
    EXPECT_EQ(m_oStatsServer.m_iAccepted, 2);

    // No secret reaches the log.
    const std::string log = Log();
    // The values looked for are the cookie's, the signing key, the decrypted session reply and the
    // start of the encoded IV. The cookie's name may be logged, as the last check shows.
    EXPECT_EQ(log.find("s3cr3tcookie"), std::string::npos);
    EXPECT_EQ(log.find(kSessionKey), std::string::npos);
    EXPECT_EQ(log.find("svc.1&iv"), std::string::npos);
    EXPECT_EQ(log.find(S(base64Encode(kAesIv, 16)).substr(0, 20)), std::string::npos);
    EXPECT_TRUE(LogHolds("Cookie set with values: sess"));
}

TEST_F(OsTracking, ASecondSessionIdHandshakesOnItsOwn)
{
    ASSERT_TRUE(Send("A", "1", 1));
    ASSERT_TRUE(Send("B", "2", 2));
    ASSERT_TRUE(Run([&] { return m_aTags.size() == 2; }));
    // Each id goes through a whole handshake, while the master flag is given out once.
    EXPECT_EQ(m_aPhase2.size(), 2u);
    EXPECT_EQ(LogCount("flagged as master session."), 1);
}

struct ResultListener : TagListener {
    void onTagResult(const Trov::String& oName, const Trov::String&, s32 lSessionId, Os::Result result) override
    {
        m_aResults.push_back(S(oName) + " " + std::to_string(lSessionId) + " " + std::to_string(result));
    }
    std::vector<std::string> m_aResults;
};

TEST_F(OsTracking, Rejected403HandshakesAgainAndServerErrorsDropTheTagAtTheThird)
{
    ResultListener listener;
    Tracking()->addListener(&listener);
    // Five posts follow: FIRST gets 403, then 500 three times on the new session, and SECOND gets
    // 200 because the list is empty. The 403 does not count towards the three errors, and the
    // third error drops the tag, so two retries are logged.
    m_aStatuses = {403, 500, 500, 500};
    ASSERT_TRUE(Send("FIRST", "1", -1));
    ASSERT_TRUE(Send("SECOND", "2", -1));
    ASSERT_TRUE(Run([&] { return m_aTags.size() == 5; }, 200000));
    EXPECT_EQ(m_aPhase2.size(), 2u) << "the 403 made a new handshake";
    EXPECT_EQ(m_aTags[0].m_sPlain.rfind("tag=FIRST", 0), 0u);
    EXPECT_EQ(m_aTags[1].m_sPlain.rfind("tag=FIRST", 0), 0u);
    EXPECT_TRUE(LogHolds("Session [-1]: tag [0] rejected (session invalidated)."));
    EXPECT_EQ(LogCount("needs to be retried."), 2);
    EXPECT_TRUE(LogHolds("Session [-1]: tag [0] dropped."));
    // SECOND keeps the number it was queued with, although FIRST was dropped and the session was
    // opened again.
    EXPECT_EQ(m_aTags[4].m_sPlain.rfind("tag=SECOND&value=2&seqno=1&", 0), 0u) << m_aTags[4].m_sPlain;
    // The dropped tag with the result of its last post (a 500 arrives as a
    // successful request), the accepted one with success.
    ASSERT_TRUE(Run([&] { return listener.m_aResults.size() == 2; }));
    // 65536 is 0x10000, the success result.
    EXPECT_EQ(listener.m_aResults, (std::vector<std::string>{"FIRST -1 65536", "SECOND -1 65536"}));
    Tracking()->removeListener(&listener);
}

TEST_F(OsTracking, AFailedHandshakeSleepsAndStartsAgain)
{
    m_iFailPhase1 = 1;
    ASSERT_TRUE(Send("A", "1", -1));
    ASSERT_TRUE(Run([&] { return LogHolds("failed handshaking (phase 1)"); }));
    const u64 failedAt = s_ullNow;
    ASSERT_TRUE(Run([&] { return m_aTags.size() == 1; }));
    // The failed session waits at least 10 s before it connects again, hence the two connecting
    // lines below.
    EXPECT_GE(s_ullNow - failedAt, 10000u);
    EXPECT_TRUE(LogHolds("Session [-1]: waking up."));
    EXPECT_EQ(LogCount("Session [-1]: connecting to STS."), 2);
}

TEST_F(OsTracking, APostTimeOutPutsTheWholeSystemToSleep)
{
    // Status 0 makes the statistics server record the tag and stay silent, so the post can end
    // only by the client's time-out.
    m_aStatuses = {0};
    ASSERT_TRUE(Send("A", "1", -1));
    ASSERT_TRUE(Run([&] { return LogHolds("Tracking system is sleeping."); }));
    // Taken at the moment the sleep begins and compared when it ends, so a single request in
    // between would show.
    const size_t requests = m_oSessionServer.m_aRequests.size() + m_oStatsServer.m_aRequests.size();
    const u64 sleptAt = s_ullNow;
    // The first wake-up ended the start's 2 s wait.
    ASSERT_TRUE(Run([&] { return LogCount("Tracking system is no longer sleeping.") == 2; }));
    EXPECT_EQ(s_ullNow - sleptAt, 60000u);
    EXPECT_EQ(m_oSessionServer.m_aRequests.size() + m_oStatsServer.m_aRequests.size(), requests)
        << "no request while the system sleeps";
    // Two entries for one tag: the post that got no answer and the one after waking.
    ASSERT_TRUE(Run([&] { return m_aTags.size() == 2; }));
    EXPECT_EQ(m_aTags[1].m_sPlain.rfind("tag=A&value=1&seqno=0&", 0), 0u) << "the same tag, reconnected";
}

TEST_F(OsTracking, AConfigurationLackingAPortKeepsAskingAndOpensNoSession)
{
    m_bNoStatsPort = true;
    m_sSessionPort = "  -1";
    ASSERT_TRUE(Send("A", "1", -1));
    // The condition is tested before the core's next update, so the second reply has not been read
    // yet and the missing property is logged once.
    ASSERT_TRUE(Run([&] { return m_oConfig.m_aRequests.size() == 2; }));
    EXPECT_EQ(Tracking()->getSTSPort(), 65535) << "the low 16 bits of -1";
    // Both counts are 1, so the statistics port is the one property reported; the odd session port
    // counts as present.
    EXPECT_EQ(LogCount("Pravix property missing:"), 1);
    EXPECT_EQ(LogCount("Pravix property missing: UmUTSServerPort"), 1);
    EXPECT_FALSE(LogHolds("UM parameters"));
    EXPECT_TRUE(m_oSessionServer.m_aRequests.empty());
    EXPECT_EQ(Tracking()->getState(), TagInternal::WaitSettings);
}

TEST_F(OsTracking, RefusedTags)
{
    EXPECT_FALSE(Send(std::string(101, 'n').c_str(), "v", -1));
    EXPECT_TRUE(LogHolds("Tag name too long."));
    EXPECT_FALSE(Send("n", std::string(1001, 'v').c_str(), -1));
    EXPECT_TRUE(LogHolds("Tag value too long."));
    // The longest name and value allowed, one character below each refusal above. This tag is the
    // first pending one, and the 99 of the loop fill the queue to 100. No pass runs in between, so
    // none of them is sent.
    EXPECT_TRUE(Send(std::string(100, 'n').c_str(), std::string(1000, 'v').c_str(), -1));
    for (int i = 1; i < 100; ++i)
        ASSERT_TRUE(Send("n", "v", -1));
    EXPECT_FALSE(Send("n", "v", -1)) << "the 101st pending tag";
    EXPECT_TRUE(LogHolds("dropped (maximum pending tags reached)."));
    EXPECT_EQ(Tag::create(), Os::CoreResult::MODULE_ALREADY_CREATED);
}

class OsTrackingDefaults : public OsTracking {
protected:
    // The DNS and configuration ports are still written, so a request sent in spite of the
    // defaults would reach the test's own servers and be counted.
    bool WithServices() const override { return false; }
};

// With the settings' defaults the configuration request ends at once and
// nothing is sent: no DNS query, no connection; the tags stay queued.
TEST_F(OsTrackingDefaults, NothingLeavesTheMachine)
{
    ASSERT_TRUE(Send("A", "1", -1));
    // A second sleep means that the system has woken and tried again in between, so the checks
    // below cover more than the first attempt.
    ASSERT_TRUE(Run([&] { return LogCount("Tracking system is sleeping.") == 2; }, 200000));
    EXPECT_TRUE(LogHolds("RSA public key decoding failed."));
    EXPECT_TRUE(LogHolds("Completed task (TaskID=2) in 0 sec: CoreResult::PRAVIX_UNREACHABLE")) << Log();
    EXPECT_EQ(m_oDns.m_iQueries, 0);
    EXPECT_EQ(m_oConfig.m_iAccepted + m_oSessionServer.m_iAccepted + m_oStatsServer.m_iAccepted, 0);
    EXPECT_FALSE(LogHolds("connecting to STS"));
    EXPECT_EQ(Tracking()->findSession(-1)->getPendingCount(), 1u);
}

}  // namespace
}  // namespace os_test
