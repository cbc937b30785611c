#pragma once
// HTTP/1.1 over the client's own non-blocking TCP socket. A connection talks
// to one server; each request sent on it is a task that writes the request
// text as given and reads the reply's status, header and body a piece per
// update, then hands them to the connection's listeners.
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_listenable.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_shared_pointable.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_task.h"
#include "trov/core/trov_socket.h"
#include "trov/core/trov_string.h"

namespace Os {

class HTTPConnection;

class HTTPConnectionListener {
public:
    virtual ~HTTPConnectionListener() = default;
    // The status is 0 when no header was read; a status other than 200 comes
    // with SUCCESS, so a listener tests both. The default only lets go of the
    // connection.
    virtual void onSendRequest(s32 lTaskId, SharedPointer<HTTPConnection> pConnection, const Trov::String& oBody,
                               const Trov::String& oHeader, s32 lStatus, Result result);
};

class HTTPConnection : public SharedPointable, public TaskListener, public Listenable<HTTPConnectionListener> {
public:
    HTTPConnection();
    // Cancels its unfinished requests without notification, closes the socket.
    ~HTTPConnection() override;

    // Starts connecting to the IPv4 address (network order) and port; true
    // when the connect is under way.
    bool open(u32 ulAddress, u16 usPort);
    // Pushes a request task; answers its id.
    s32 send(const Trov::String& oRequest);

    void onTaskDone(Task* pTask, s32 lTaskId, s32 lKind, Result result) override;

private:
    Trov::Socket m_oSocket;
    u32 m_ulAddress = 0;
    u16 m_usPort = 0;
};

// Cookie values of a request or reply header replaced by "…", for the log.
Trov::String hideCookieValues(const char* szText);

class NetworkTaskHTTPSend : public Task {
public:
    static constexpr u32 HeaderSize = 1025;
    static constexpr u32 BodySize = 8192;
    static constexpr u32 ChunkLineSize = 64;
    static constexpr u32 ReadsPerUpdate = 256;

    // The socket is borrowed from the connection.
    NetworkTaskHTTPSend(Trov::Socket* pSocket, const Trov::String& oRequest);

    const char* getName() const override { return "NetworkTaskHTTPSend"; }
    bool update(u32 ulElapsedMs) override;
    Result getResult(bool* pAvailable) override
    {
        *pAvailable = true;
        return m_ulResult;
    }

    s32 getStatusCode() const { return m_lStatusCode; }
    // The header as read (both empty until read).
    Trov::String getHeader() const;
    Trov::String getBody() const;

private:
    enum State : s32 { WaitForConnection = 0, SendRequest = 1, WaitForReply = 2, Header = 3, Body = 4, Finished = 5 };
    enum class Read { Complete, Partial, Failed };

    void clearReply();
    Read readHeader();
    bool parseHeader();
    // Copies the value of a header line (the ulSkip-th after the first of
    // its name) into m_szValue. A line whose value has 15 characters or more
    // is there all the same: it answers TooLong, never Absent.
    enum class Value { Absent, Found, TooLong };
    Value findValue(const char* szName, u32 ulSkip = 0);
    Read readBodyPiece();
    Read readChunkLine();
    Read readChunkEnd();
    // At most ulMost bytes, when any are there (Partial: none yet). Failed:
    // the peer closed or the socket failed.
    // Each update may read the socket at most ReadsPerUpdate times: a reply
    // cut into thousands of tiny chunks is taken over several updates
    // instead of holding one of them (Partial once the budget is spent).
    Read receive(void* pBuffer, u32 ulMost, u32* pulCount);
    Read readByte(u8* pByte);
    // Appended to the body.
    Read receiveBody(u32 ulMost, u32* pulCount);

    u32 m_ulReadsLeft = 0;
    u32 m_ulHeaderLength = 0;
    char m_szVersion[15] = {};
    s32 m_lStatusCode = 0;
    u32 m_ulContentLength = 0;
    bool m_bChunked = false;
    bool m_bConnectionClose = false;
    char m_szHeader[HeaderSize + 1] = {};
    u32 m_ulChunkSize = 0;
    u32 m_ulChunkTaken = 0;
    bool m_bInChunk = false;
    bool m_bChunkEndPending = false;
    char m_szChunkLine[ChunkLineSize + 1] = {};
    u32 m_ulChunkLineLength = 0;
    bool m_bChunkExtension = false;
    u32 m_ulChunkEndRead = 0;
    u8 m_aucBody[BodySize] = {};
    u32 m_ulBodyLength = 0;
    bool m_bBodyComplete = false;
    u32 m_ulBodyReceived = 0;
    char m_szValue[15] = {};
    Trov::Socket* m_pSocket;
    Trov::String m_oRequest;
    Result m_ulResult = CoreResult::SUCCESS;
    s32 m_lState = WaitForConnection;
};

}  // namespace Os
