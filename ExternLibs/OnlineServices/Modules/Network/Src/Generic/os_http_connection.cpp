/*
 * Sends an HTTP request over a non-blocking socket and collects the reply across many updates. The
 * connection owns the socket and pushes one task per request, which borrows that socket; when the
 * task ends, onTaskDone() hands body, header, status and result to the listeners. The task moves
 * from waiting for the connection through sending, waiting for the reply, header and body to
 * finished. Its progress is kept in members, since the bytes may stop at any point and a later
 * update must resume there.
 */
#include "ExternLibs/OnlineServices/Modules/Network/Src/Generic/os_http_connection.h"

#include <cstdlib>
#include <cstring>

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_logger.h"
#include "ExternLibs/OnlineServices/Modules/Network/Src/Generic/os_network_information.h"
#include "ExternLibs/OnlineServices/Modules/Network/Src/Generic/os_socket_poll.h"
#include "trov/core/trov_number.h"
#include "trov/core/trov_text.h"

namespace Os {
namespace {

// Longest header value, version or status text taken; statusText in parseHeader() is one byte
// larger for the ending zero.
constexpr u32 kMostValueLength = 14;
// A Content-Length no body can have: the body read refuses it.
constexpr u32 kRefusedLength = 0xFFFFFFFFu;
constexpr char kHidden[] = "\xE2\x80\xA6";  // "…"

// The first characters of the text are the prefix, compared without case.
bool StartsWithNoCase(const char* szText, const char* szPrefix)
{
    // A text shorter than the prefix stops at its terminating zero, which equals no prefix
    // character, so nothing past it is read.
    for (; *szPrefix; ++szText, ++szPrefix)
        if (Trov::ToLower(static_cast<u8>(*szText)) != Trov::ToLower(static_cast<u8>(*szPrefix)))
            return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- connection

void HTTPConnectionListener::onSendRequest(s32, SharedPointer<HTTPConnection>, const Trov::String&,
                                           const Trov::String&, s32, Result)
{
}

HTTPConnection::HTTPConnection() = default;

HTTPConnection::~HTTPConnection()
{
    // Its requests read through the socket: they go before it closes.
    if (TaskManager* manager = TaskManager::current())
        manager->cancelTaskByListenerWithoutNotification(this);
    m_oSocket.CloseSocket();
}

// True means the connection stands or is under way, not that the server has accepted it: the
// task's first state waits until the socket can be written.
bool HTTPConnection::open(u32 ulAddress, u16 usPort)
{
    m_ulAddress = ulAddress;
    m_usPort = usPort;
    // Non-blocking mode has to be set before Connect, which would otherwise hold the caller until
    // the attempt is decided.
    if (!m_oSocket.Open() || !m_oSocket.SetBlocking(false))
        return false;
    m_oSocket.SetTimeout(0);
    if (m_oSocket.Connect(formatIPAddress(ulAddress).Text(), usPort))
        return true;
    const s32 error = m_oSocket.GetLastError();
    // The usual outcome of a non-blocking connect: the attempt is still running.
    if (error == Trov::SocketWouldBlock || error == Trov::SocketInProgress)
        return true;
    OS_CORE_LOG(LOG_ERROR, "Connection attempt failed with error code %d", error);
    return false;
}

// Answers what the manager's push gives for the task, or 0 when there is no manager or the task
// could not be made. The task keeps a pointer to m_oSocket, so it must not outlive the connection;
// the destructor cancels it for that reason.
s32 HTTPConnection::send(const Trov::String& oRequest)
{
    TaskManager* manager = TaskManager::current();
    if (!manager)
        return 0;
    auto* task = New<NetworkTaskHTTPSend>(&m_oSocket, oRequest);
    return task ? manager->push(task, this, 0, 0) : 0;
}

void HTTPConnection::onTaskDone(Task* pTask, s32 lTaskId, s32 lKind, Result result)
{
    // send() pushes its tasks with kind 0, and the cast to NetworkTaskHTTPSend below relies on
    // that.
    if (lKind != 0) {
        OS_CORE_LOG(LOG_FATAL, "Default case should not occur.");
        OS_ASSERT(false, "!\"Default case should not occur.\"");
        return;
    }
    // Listeners may let go of the connection while they are told.
    const SharedPointer<HTTPConnection> self(this);
    auto* task = static_cast<NetworkTaskHTTPSend*>(pTask);
    const Trov::String body = task->getBody();
    const Trov::String header = task->getHeader();
    const s32 status = task->getStatusCode();
    notify([&](HTTPConnectionListener* l) {
        l->onSendRequest(lTaskId, SharedPointer<HTTPConnection>(this), body, header, status, result);
    });
}

// Copies a text for the log with the cookie values blanked, line by line: "Cookie: a=1; b=2"
// becomes "Cookie: a=…; b=…". Attributes go the same way, so the path in "Path=/" on a Set-Cookie
// line is hidden too. Other lines are copied unchanged.
Trov::String hideCookieValues(const char* szText)
{
    Trov::String out;
    const char* p = szText;
    while (*p) {
        const char* end = p;
        while (*end && *end != '\n')
            ++end;
        // The newline counts as part of its line, so the output keeps the line breaks of the
        // input.
        if (*end == '\n')
            ++end;
        if (StartsWithNoCase(p, "Cookie:") || StartsWithNoCase(p, "Set-Cookie:")) {
            const char* q = p;
            while (q < end) {
                if (*q != '=') {
                    out.Append(q++, 1);
                    continue;
                }
                out.Append("=");
                out.Append(kHidden);
                // Starts on the equals sign itself and passes any further one, so a value such as
                // x=y is hidden whole. It stops at the semicolon or the line end, which the outer
                // loop then copies.
                while (q < end && *q != ';' && *q != '\r' && *q != '\n')
                    ++q;
            }
        } else {
            out.Append(p, static_cast<u32>(end - p));
        }
        p = end;
    }
    return out;
}

// ---------------------------------------------------------------- request task

NetworkTaskHTTPSend::NetworkTaskHTTPSend(Trov::Socket* pSocket, const Trov::String& oRequest)
    : m_pSocket(pSocket), m_oRequest(oRequest)
{
}

Trov::String NetworkTaskHTTPSend::getHeader() const
{
    return Trov::String(m_szHeader, m_ulHeaderLength);
}

Trov::String NetworkTaskHTTPSend::getBody() const
{
    return Trov::String(reinterpret_cast<const char*>(m_aucBody), m_ulBodyLength);
}

// Puts the parsing state back to its start, once the request has gone out and again after an
// interim reply. A new member that tracks progress through a reply must be reset here too, or the
// second header would continue from the first.
void NetworkTaskHTTPSend::clearReply()
{
    m_ulHeaderLength = 0;
    std::memset(m_szHeader, 0, sizeof m_szHeader);
    std::memset(m_szVersion, 0, sizeof m_szVersion);
    m_lStatusCode = 0;
    m_ulContentLength = 0;
    m_bChunked = false;
    m_bConnectionClose = false;
    m_ulChunkSize = 0;
    m_ulChunkTaken = 0;
    m_bInChunk = false;
    m_bChunkEndPending = false;
    m_ulChunkLineLength = 0;
    m_bChunkExtension = false;
    m_ulChunkEndRead = 0;
    m_ulBodyLength = 0;
    m_bBodyComplete = false;
    m_ulBodyReceived = 0;
}

// Runs one state per call and answers true when the task is over. Failures after the request has
// been sent set the result and go to Finished, so the end is reported one update later.
bool NetworkTaskHTTPSend::update(u32)
{
    // Caps the socket reads of one update, so that taking a long header byte by byte cannot hold
    // up the caller. Once they are spent, receive() reports Partial.
    m_ulReadsLeft = ReadsPerUpdate;
    switch (m_lState) {
    case WaitForConnection: {
        bool read = false, write = true, error = true;
        if (!pollSocket(m_pSocket, &read, &write, &error) || error) {
            m_ulResult = CoreResult::SOCKET_SEND_ERROR;
            return true;
        }
        if (write) {
            // Serves as the count of request bytes sent until clearReply() gives it back to the
            // header.
            m_ulHeaderLength = 0;
            m_lState = SendRequest;
        }
        return false;
    }
    case SendRequest: {
        // What a full socket did not take goes in the next update, so the
        // server never sees half a request followed by nothing.
        const u32 length = m_oRequest.Length();
        // Offers just the unsent rest: with 600 of 1000 bytes gone, the next call sends 400 from
        // offset 600.
        const s32 n = m_ulHeaderLength < length
                          ? m_pSocket->Send(m_oRequest.Text() + m_ulHeaderLength, length - m_ulHeaderLength)
                          : 0;
        // A would-block error is no failure: the count stays as it is and the next update tries
        // again.
        if (n < 0 && m_pSocket->GetLastError() != Trov::SocketWouldBlock) {
            OS_CORE_LOG(LOG_ERROR, "HTTP request attempt failed with error code %d", m_pSocket->GetLastError());
            m_ulResult = CoreResult::SOCKET_SEND_ERROR;
            return true;
        }
        if (n > 0)
            m_ulHeaderLength += static_cast<u32>(n);
        if (m_ulHeaderLength < length)
            return false;
        OS_CORE_LOG(LOG_DEBUG, "HTTP request sent: %s\n", hideCookieValues(m_oRequest.Text()).Text());
        // Has to wait until the whole request is out, because it zeroes the count of bytes sent,
        // which from here on counts header bytes.
        clearReply();
        m_lState = WaitForReply;
        return false;
    }
    case WaitForReply: {
        bool read = true, write = false, error = true;
        if (!pollSocket(m_pSocket, &read, &write, &error) || error) {
            m_ulResult = CoreResult::SOCKET_RECEIVE_ERROR;
            m_lState = Finished;
        } else if (read) {
            m_lState = Header;
        }
        return false;
    }
    case Header: {
        const Read r = readHeader();
        // The bytes read so far stay in m_szHeader, and readHeader() appends to them when the
        // socket has more.
        if (r == Read::Partial) {
            m_lState = WaitForReply;
            return false;
        }
        if (r == Read::Failed) {
            OS_CORE_LOG(LOG_ERROR, "Could not read HTTP header");
            m_ulResult = CoreResult::HTTP_CONNECTION_INVALID_HEADER;
            m_lState = Finished;
            return false;
        }
        OS_CORE_LOG(LOG_INFO, "HTTP header received: %s", hideCookieValues(m_szHeader).Text());
        if (!parseHeader()) {
            OS_CORE_LOG(LOG_ERROR, "Could not parse HTTP header.");
            m_ulResult = CoreResult::HTTP_CONNECTION_INVALID_HEADER;
            m_lState = Finished;
        } else if (m_lStatusCode == 100) {
            // An interim answer: the real header follows on the same request.
            clearReply();
            m_lState = WaitForReply;
        } else {
            // Any other final status finishes with its header and an empty body; the body bytes
            // are not read.
            m_lState = m_lStatusCode == 200 ? Body : Finished;
        }
        return false;
    }
    case Body: {
        const Read r = readBodyPiece();
        // Partial needs no branch: the state stays Body, and the next update calls readBodyPiece()
        // again.
        if (r == Read::Failed) {
            OS_CORE_LOG(LOG_ERROR, "Could not read HTTP response");
            m_ulResult = CoreResult::HTTP_CONNECTION_INVALID_DATA;
            // What came before the fault is no reply: a failure carries no body.
            m_ulBodyLength = 0;
            m_aucBody[0] = 0;
            m_lState = Finished;
        } else if (m_bBodyComplete) {
            OS_CORE_LOG(LOG_INFO, "HTTP response received");
            m_lState = Finished;
        }
        return false;
    }
    default:
        return true;
    }
}

// One counted read from the socket. Complete means at least one byte came, perhaps fewer than
// asked for; Partial means nothing is there yet or this update's reads are spent. Failed covers
// errors and a count of 0, which is the peer closing, so a reply cut short by a close is a
// failure.
NetworkTaskHTTPSend::Read NetworkTaskHTTPSend::receive(void* pBuffer, u32 ulMost, u32* pulCount)
{
    if (!m_ulReadsLeft)
        return Read::Partial;
    --m_ulReadsLeft;
    const s32 n = m_pSocket->Receive(pBuffer, ulMost);
    if (n > 0) {
        *pulCount = static_cast<u32>(n);
        return Read::Complete;
    }
    return n < 0 && m_pSocket->GetLastError() == Trov::SocketWouldBlock ? Read::Partial : Read::Failed;
}

NetworkTaskHTTPSend::Read NetworkTaskHTTPSend::readByte(u8* pByte)
{
    u32 count = 0;
    return receive(pByte, 1, &count);
}

// Appends to the body without checking for room: the callers bound ulMost by a Content-Length or
// chunk size they have already held against the buffer.
NetworkTaskHTTPSend::Read NetworkTaskHTTPSend::receiveBody(u32 ulMost, u32* pulCount)
{
    const Read r = receive(m_aucBody + m_ulBodyLength, ulMost, pulCount);
    if (r == Read::Complete) {
        m_ulBodyLength += *pulCount;
        m_ulBodyReceived += *pulCount;
    }
    return r;
}

NetworkTaskHTTPSend::Read NetworkTaskHTTPSend::readHeader()
{
    // A byte at a time, so nothing of the body is taken with the header; a
    // header that has not all come yet is kept for the next update.
    for (;;) {
        u8 b = 0;
        const Read r = readByte(&b);
        if (r != Read::Complete)
            return r;
        // The zero written after each byte keeps the header a proper string for the parser. At the
        // limit it lands on index HeaderSize, so the array needs HeaderSize + 1 bytes.
        m_szHeader[m_ulHeaderLength++] = static_cast<char>(b);
        m_szHeader[m_ulHeaderLength] = 0;
        // Tested before the length limit, so a header whose blank line ends exactly at HeaderSize
        // is still accepted.
        if (m_ulHeaderLength >= 4 && std::memcmp(m_szHeader + m_ulHeaderLength - 4, "\r\n\r\n", 4) == 0)
            return Read::Complete;
        if (m_ulHeaderLength == HeaderSize) {
            OS_CORE_LOG(LOG_ERROR, "The header is too long");
            return Read::Failed;
        }
    }
}

// Finds a header line by name, ignoring case, and puts its value in m_szValue, which each call
// overwrites. ulSkip passes over that many matching lines first, so 1 finds the second. Blanks
// before the value are dropped, those after it are kept.
NetworkTaskHTTPSend::Value NetworkTaskHTTPSend::findValue(const char* szName, u32 ulSkip)
{
    std::memset(m_szValue, 0, sizeof m_szValue);
    const u32 nameLength = static_cast<u32>(std::strlen(szName));
    for (const char* line = m_szHeader; *line;) {
        const char* next = std::strstr(line, "\r\n");
        if (!next)
            return Value::Absent;
        if (StartsWithNoCase(line, szName)) {
            const char* p = line + nameLength;
            while (p < next && (*p == ' ' || *p == '\t'))
                ++p;
            // The colon must follow the name, blanks aside, so "Connection" does not match a line
            // that begins "Connection-Id:".
            if (p < next && *p == ':' && ulSkip) {
                --ulSkip;
            } else if (p < next && *p == ':') {
                ++p;
                while (p < next && (*p == ' ' || *p == '\t'))
                    ++p;
                const u32 length = static_cast<u32>(next - p);
                if (length > kMostValueLength)
                    return Value::TooLong;
                std::memcpy(m_szValue, p, length);
                return Value::Found;
            }
        }
        // The header ends in a blank line, so the last step lands on the terminating zero and the
        // loop stops.
        line = next + 2;
    }
    return Value::Absent;
}

// Splits a first line such as "HTTP/1.1 200 OK" into the version "HTTP/1.1" and the status 200,
// then reads the fields that tell where the body ends. False refuses the whole reply.
bool NetworkTaskHTTPSend::parseHeader()
{
    if (!StartsWithNoCase(m_szHeader, "http")) {
        OS_CORE_LOG(LOG_ERROR, "Header missing http header");
        return false;
    }
    const auto tokenEnd = [](const char* p) {
        while (*p && *p != ' ' && *p != '\r' && *p != '\n')
            ++p;
        return p;
    };
    const char* version = m_szHeader;
    const char* versionEnd = tokenEnd(version);
    if (versionEnd - version > static_cast<long>(kMostValueLength)) {
        OS_CORE_LOG(LOG_ERROR, "Could not read HTTP version");
        return false;
    }
    std::memcpy(m_szVersion, version, static_cast<size_t>(versionEnd - version));
    const char* status = *versionEnd == ' ' ? versionEnd + 1 : versionEnd;
    const char* statusEnd = tokenEnd(status);
    char statusText[15] = {};
    if (statusEnd == status || statusEnd - status > static_cast<long>(kMostValueLength)) {
        OS_CORE_LOG(LOG_ERROR, "Could not read HTTP status code");
        return false;
    }
    std::memcpy(statusText, status, static_cast<size_t>(statusEnd - status));
    // A status past 32 bits is held, not cut: "4294967496" is no 200.
    m_lStatusCode = Trov::TextToS32(statusText);
    // The remaining fields matter just for a body, and update() reads one for status 200 alone.
    if (m_lStatusCode != 200)
        return true;

    // A coding too long to read could not be told from chunked: neither
    // way of reading the body would be sure, so the reply is refused.
    const Value eCoding = findValue("Transfer-Encoding");
    if (eCoding == Value::TooLong) {
        OS_CORE_LOG(LOG_ERROR, "Could not read HTTP parameter: Transfer-Encoding");
        return false;
    }
    m_bChunked = eCoding == Value::Found && StartsWithNoCase(m_szValue, "chunked");
    // A chunked reply may carry a length as well, but readBodyPiece() then goes by the chunks and
    // does not look at m_ulContentLength.
    if (const Value eLength = findValue("Content-Length"); eLength != Value::Absent) {
        // A length past 32 bits, one that is not a number (a value too long
        // to read is neither), or a second line that says another length
        // names no body this reply can take: the body read refuses it rather
        // than take a truncated length or pick one of two.
        u64 ullLength = 0;
        const char* p = m_szValue;
        // Stops as soon as the value passes 32 bits, so ullLength cannot overflow: 4294967296 is
        // held in full and fails the test below.
        for (; *p >= '0' && *p <= '9' && ullLength <= 0xFFFFFFFFull; ++p)
            ullLength = ullLength * 10 + u64(*p - '0');
        // With no digits p is still at the start. "12" passes, also with a blank after it; "12a"
        // does not.
        const bool bNumber = eLength == Value::Found && p != m_szValue && (*p == 0 || *p == ' ' || *p == '\t') &&
                             ullLength <= 0xFFFFFFFFull;
        char szFirst[sizeof m_szValue];
        // findValue() overwrites m_szValue, so the first value is set aside before further lines
        // are looked up.
        std::memcpy(szFirst, m_szValue, sizeof szFirst);
        bool bAgreed = true;
        Value eNext = Value::Absent;
        // The values are compared as text, so 12 and 012 disagree and the length is refused.
        for (u32 ulSkip = 1; bAgreed && (eNext = findValue("Content-Length", ulSkip)) != Value::Absent; ++ulSkip)
            bAgreed = eNext == Value::Found && std::strcmp(szFirst, m_szValue) == 0;
        m_ulContentLength = bNumber && bAgreed ? static_cast<u32>(ullLength) : kRefusedLength;
    } else if (!m_bChunked) {
        OS_CORE_LOG(LOG_ERROR, "Could not find HTTP parameter: Content-Length");
        return false;
    }
    if (findValue("Connection") == Value::Found) {
        m_bConnectionClose = StartsWithNoCase(m_szValue, "close");
    } else {
        OS_CORE_LOG(LOG_WARN, "Could not find HTTP parameter: Connection");
        // A value too long to read ends up here as well and counts as close, like a missing one.
        m_bConnectionClose = true;
    }
    return true;
}

// Complete means this step went well; whether the body is finished is told by m_bBodyComplete.
// With a length, a call makes at most one read. With chunks, the loop runs until the body ends,
// the socket has no more or the update's reads are spent.
NetworkTaskHTTPSend::Read NetworkTaskHTTPSend::readBodyPiece()
{
    // One byte of the buffer stays for the terminating zero.
    constexpr u32 room = BodySize - 1;
    if (!m_bChunked) {
        if (m_ulContentLength > room)
            return Read::Failed;
        u32 count = 0;
        // A length of 0 skips the read and is complete at once; a read of zero bytes would yield
        // no count above 0, which receive() takes for a failure.
        if (m_ulBodyReceived < m_ulContentLength) {
            const Read r = receiveBody(m_ulContentLength - m_ulBodyReceived, &count);
            if (r != Read::Complete)
                return r;
        }
        if (m_ulBodyReceived == m_ulContentLength) {
            m_aucBody[m_ulBodyLength] = 0;
            m_bBodyComplete = true;
        }
        return Read::Complete;
    }
    for (;;) {
        // The line end after a chunk must be consumed before the next size line, or
        // readChunkLine() would take it for a line without digits. Both flags are members, so a
        // call after Partial picks up at the same spot.
        if (m_bChunkEndPending) {
            const Read r = readChunkEnd();
            if (r != Read::Complete)
                return r;
            m_bChunkEndPending = false;
        }
        if (!m_bInChunk) {
            const Read r = readChunkLine();
            if (r == Read::Failed)
                OS_CORE_LOG(LOG_ERROR, "Could not read HTTP chunk size");
            if (r != Read::Complete)
                return r;
            if (m_ulChunkSize == 0) {
                m_aucBody[m_ulBodyLength] = 0;
                m_bBodyComplete = true;
                return Read::Complete;
            }
            // Each chunk accepted here fits, so m_ulBodyLength stays at or below room and the
            // subtraction cannot wrap. With a room of 99 and 90 bytes taken, a chunk of 9 passes
            // and one of 10 is refused.
            if (m_ulChunkSize > room - m_ulBodyLength)
                return Read::Failed;
            m_bInChunk = true;
            m_ulChunkTaken = 0;
        }
        u32 count = 0;
        const Read r = receiveBody(m_ulChunkSize - m_ulChunkTaken, &count);
        if (r != Read::Complete)
            return r;
        // A chunk may come in several reads; the next one asks just for the rest.
        m_ulChunkTaken += count;
        if (m_ulChunkTaken == m_ulChunkSize) {
            m_bInChunk = false;
            m_bChunkEndPending = true;
        }
    }
}

// Reads a line such as "1A;x" and sets m_ulChunkSize to 26. The text and its length are members,
// so a line split between two updates is continued, not begun again.
NetworkTaskHTTPSend::Read NetworkTaskHTTPSend::readChunkLine()
{
    for (;;) {
        u8 b = 0;
        const Read r = readByte(&b);
        if (r != Read::Complete)
            return r;
        if (b == '\n')
            break;
        // An extension after ";" is dropped, but its bytes count toward the
        // line's cap, as CR bytes do (kept, they end the size's digits): a
        // line that never ends is refused either way.
        if (m_ulChunkLineLength == ChunkLineSize) {
            OS_CORE_LOG(LOG_ERROR, "HTTP chunk size too big");
            return Read::Failed;
        }
        if (m_bChunkExtension) {
            ++m_ulChunkLineLength;
            continue;
        }
        if (b == ';') {
            m_bChunkExtension = true;
            // Ends the size's digits here; the bytes of the extension are counted but not stored.
            m_szChunkLine[m_ulChunkLineLength++] = 0;
            continue;
        }
        m_szChunkLine[m_ulChunkLineLength++] = static_cast<char>(b);
    }
    // A line at the cap puts this zero on index ChunkLineSize, so the array needs one byte more
    // than that.
    m_szChunkLine[m_ulChunkLineLength] = 0;
    const char* p = m_szChunkLine;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    u64 size = 0;
    u32 digits = 0;
    for (; Trov::HexDigitValue(static_cast<u8>(*p)) < 16; ++p, ++digits) {
        size = size * 16 + Trov::HexDigitValue(static_cast<u8>(*p));
        // Clamping in each round keeps the sum from overflowing, however many digits come.
        // BodySize is one more than the room for a body, so a clamped size cannot pass as one that
        // fits.
        if (size > BodySize)
            size = BodySize;  // larger than any body that fits: refused by the caller
    }
    // Reset before the digits are judged, so that the next size line starts empty.
    m_ulChunkLineLength = 0;
    m_bChunkExtension = false;
    // An empty line or a lone "0x" has no digits; let through, it would pass as size 0 and end the
    // body early.
    if (digits == 0)
        return Read::Failed;
    m_ulChunkSize = static_cast<u32>(size);
    // One line per chunk: a reply may have thousands.
    OS_CORE_LOG(LOG_DEBUG, "HTTP chunk size read: %u", m_ulChunkSize);
    return Read::Complete;
}

// Takes the CR LF that follows a chunk's data and fails on any other byte. The count is a member
// because the CR may come in one update and the LF in the next.
NetworkTaskHTTPSend::Read NetworkTaskHTTPSend::readChunkEnd()
{
    static constexpr char kEnd[] = "\r\n";
    while (m_ulChunkEndRead < 2) {
        u8 b = 0;
        const Read r = readByte(&b);
        if (r != Read::Complete)
            return r;
        if (b != static_cast<u8>(kEnd[m_ulChunkEndRead]))
            return Read::Failed;
        ++m_ulChunkEndRead;
    }
    m_ulChunkEndRead = 0;
    return Read::Complete;
}

}  // namespace Os
