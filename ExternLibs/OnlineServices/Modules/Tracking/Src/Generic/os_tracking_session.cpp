// A tracking session: its tags, its cookie and the requests it sends to the
// tracking server, numbered across the process so that every start is told apart.
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_logger.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_memory.h"
#include "ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking_internal.h"
#include "platform/wininet/wininet.h"

namespace Os::Tracking {

namespace {
// Process-wide: every initialization of any session takes the next number.
s32 s_lNextSessionNumber = 1;

// Kept in m_ulResult from the start of a request until its callback. The waiting states stay put
// while they see it and read any other value as the outcome.
constexpr Result kWaiting = TagResult::WAITING_FOR_RESULT;

// Widens byte by byte, without a code page. The cast to u8 matters where char is signed: byte 0xE9
// becomes U+00E9, while sign extension would make it U+FFE9.
Trov::WString widen(const Trov::String& oText)
{
    Trov::WString wide;
    for (u32 i = 0; i < oText.Length(); ++i) {
        const char16_t c = static_cast<u8>(oText.Text()[i]);
        wide.Append(&c, 1);
    }
    return wide;
}

// The cookie's name, for the log: its value stays out of it.
Trov::String cookieName(const Trov::String& oCookie)
{
    // Stops at the first "=" or ";" or at the end: "sid=abc; path=/" gives "sid", and a text with
    // neither is returned whole.
    u32 length = 0;
    while (length < oCookie.Length() && oCookie.Text()[length] != '=' && oCookie.Text()[length] != ';')
        ++length;
    return oCookie.Mid(0, length);
}
}  // namespace

Session::Session(TagInternal* pOwner, s32 lId) : m_pOwner(pOwner), m_lId(lId)
{
    Core::getSingleton()->addListener(this);
}

Session::~Session()
{
    // The core may already be gone at this point, so its pointer is tested here, while the
    // constructor needs a living core.
    if (Core* core = Core::getSingleton())
        core->removeListener(this);
    // Takes this object off the connection's listeners; the connection is shared and could outlive
    // the session.
    closeConnection();
    Delete(m_pAes);
}

bool Session::pushTag(const Trov::String& oName, const Trov::String& oValue)
{
    // With 100 tags waiting, the new one is refused and the older ones stay. The return comes
    // before m_bUserIdUpdate is cleared, so the mark is kept for the next tag that is accepted.
    if (m_aPending.Count() >= MostPendingTags) {
        OS_TRACKING_LOG(LOG_WARN, "Session [%d]: tag {%s,%s} dropped (maximum pending tags reached).", m_lId,
                        oName.Text(), oValue.Text());
        return false;
    }
    OS_TRACKING_LOG(LOG_INFO, "Session [%d]: tag {%s,%s} queued.", m_lId, oName.Text(), oValue.Text());
    PendingTag tag;
    tag.m_oName = oName;
    tag.m_oValue = oValue;
    // The mark left by setId goes to a single tag, the first one queued after the change.
    tag.m_ucUserIdUpdate = m_bUserIdUpdate ? 1 : 0;
    m_bUserIdUpdate = false;
    // The time of queueing, not of sending, feeds the "dt" field, so sleeps and retries do not
    // shift the time reported for a tag.
    tag.m_ulQueueTime = getTickCount();
    m_aPending.Append(tag);
    return true;
}

void Session::setId(s32 lId)
{
    m_lId = lId;
    m_bUserIdUpdate = true;
}

void Session::update(u32 ulElapsedMs)
{
    // The update that ends the pause does not step yet. With 10000 ms to sleep and updates of 4000
    // ms, the rest goes 6000, 2000, -2000 (set to 0), and the fourth update runs step().
    if (m_lSleep >= 1) {
        m_lSleep -= static_cast<s32>(ulElapsedMs);
        if (m_lSleep < 1) {
            OS_TRACKING_LOG(LOG_INFO, "Session [%d]: waking up.", m_lId);
            m_lSleep = 0;
        }
        return;
    }
    step();
}

// Leaves m_lState alone: after the pause, step() runs whichever state the caller has set, before
// or after this call. Since the connection is closed, that state has to be one that opens a new
// one.
void Session::sleep()
{
    closeConnection();
    m_lSleep = SessionSleepMs;
    OS_TRACKING_LOG(LOG_INFO, "Session [%d]: sleeping.", m_lId);
}

void Session::closeConnection()
{
    if (m_pConnection) {
        // Unregistering has to come first: once the pointer is dropped the session can no longer
        // reach the connection, which would still hold it as a listener.
        m_pConnection->removeListener(this);
        m_pConnection = nullptr;
    }
}

// Starts the session over with new keys and a new number but keeps the queued tags. Their stored
// session number no longer matches, so stateSendTag numbers them again from 0.
void Session::invalidate()
{
    OS_TRACKING_LOG(LOG_INFO, "Session [%d]: initializing.", m_lId);
    m_lSequence = 0;
    m_lSessionNumber = s_lNextSessionNumber++;
    m_bUserIdUpdate = false;
    m_oUserId.Release();
    m_stKeys = SessionKeys();
    // Time zero is the queue time of the oldest waiting tag, so no offset falls before it. Tags
    // queued at 5000 and 7500 are sent with dt 0 and 2500.
    m_ulStartTime = m_aPending.IsEmpty() ? getTickCount() : m_aPending[0].m_ulQueueTime;
    closeConnection();
    Delete(m_pAes);
    // Must be null after the delete: stateSendTag tests the pointer, and readPhase2Reply and the
    // destructor delete it again.
    m_pAes = nullptr;
    updateUserID(GetSTSConnection);
}

void Session::updateUserID(s32 lNextState)
{
    OS_TRACKING_LOG(LOG_INFO, "Session [%d]: updating user id.", m_lId);
    m_oUserId = Trov::String("");
    m_lState = lNextState;
}

void Session::removeTag()
{
    m_aPending.Erase(0);
}

void Session::dropTag()
{
    OS_TRACKING_LOG(LOG_WARN, "Session [%d]: tag [%d] dropped.", m_lId, m_aPending[0].m_lSequence);
    // Listeners are told before the erase, because the argument refers to the element inside the
    // queue.
    m_pOwner->notifyTagListeners(m_aPending[0], m_lId, m_ulResult);
    removeTag();
    m_lState = Dispatch;
}

void Session::sendRequest(bool bBuilt, const Trov::String& oRequest, s32 lNextState)
{
    m_lState = lNextState;
    m_ulResult = kWaiting;
    // Forgets the previous task, so that its id is not left standing when nothing is sent.
    m_lTaskId = 0;
    if (!bBuilt || !m_pConnection) {
        // Nothing is sent: the wait ends at once as a failed request.
        m_ulResult = TagResult::REQUEST_ERROR;
        return;
    }
    m_lTaskId = m_pConnection->send(oRequest);
}

Trov::String Session::cookieText() const
{
    const Trov::WString url = widen(m_pOwner->getSettings().m_oCookieUrl);
    DWORD size = 0;
    Trov::String text;
    // The first call passes no buffer and just asks for the size; the second fills a buffer of
    // that size. A failure of either gives an empty text, and the request is still built.
    if (!InternetGetCookieW(url.Text(), nullptr, nullptr, &size) || size == 0)
        return text;
    Trov::WString data;
    data.Resize(size, u'\0');
    if (!InternetGetCookieW(url.Text(), nullptr, data.GetWritable(0), &size))
        return text;
    // Ends at the terminator or at the reported size, whichever comes first, so no zero character
    // gets into the header line. Each character is cut to its low byte, the reverse of widen().
    for (u32 i = 0; i < size && data.Text()[i] != 0; ++i) {
        const char c = static_cast<char>(data.Text()[i] & 0xFF);
        text.Append(&c, 1);
    }
    return text;
}

void Session::setCookie(const Trov::String& oHeader)
{
    const Trov::WString url = widen(m_pOwner->getSettings().m_oCookieUrl);
    for (const Trov::String& cookie : readSetCookieFields(oHeader)) {
        // With a null name, WinINet takes the name from the data itself, so the field text goes in
        // whole, attributes included. The store is keyed by the URL in the settings, which the
        // sessions of one owner share.
        InternetSetCookieW(url.Text(), nullptr, widen(cookie).Text());
        OS_TRACKING_LOG(LOG_INFO, "Cookie set with values: %s", cookieName(cookie).Text());
    }
}

// Introduces the client: its public key is sent encrypted for the server, and the same key text
// also keys the signature. No cookie goes along, and the service id is the fixed "c", as the real
// one arrives with the session keys.
void Session::stateHandshakePhase1()
{
    Crypto& crypto = m_pOwner->getCrypto();
    const Trov::String& publicKey = crypto.getClientPublicKeyText();
    Trov::String plain("key=");
    plain.Append(UrlEncoder::encode(publicKey));
    Trov::String body;
    if (!crypto.encryptForServer(plain, &body))
        OS_TRACKING_LOG(LOG_ERROR, "Failed to encrypt data.");
    Trov::String signature;
    if (!signText(plain, publicKey, &signature))
        OS_TRACKING_LOG(LOG_ERROR, "Failed to retrieve signature.");
    Trov::String request;
    const bool built = buildPost("/session.ashx", m_pOwner->getSTSHost(), nullptr,
                                 buildForm(Trov::String("c"), body, signature), &request);
    OS_TRACKING_LOG(LOG_INFO, "Session [%d]: handshaking (phase 1) with the STS.", m_lId);
    m_oLastReply.Release();
    sendRequest(built, request, HandshakingPhase1);
}

void Session::stateHandshakePhase2()
{
    Crypto& crypto = m_pOwner->getCrypto();
    Trov::String challenge;
    // Reads the phase 1 reply, so this must run before m_oLastReply is released below. The
    // decrypted challenge is used twice, as a field of the answer and as the key of its signature.
    if (!crypto.decryptForClient(m_oLastReply, &challenge))
        OS_TRACKING_LOG(LOG_ERROR, "Failed to decrypt data.");
    const Trov::String plain = buildPhase2Text(challenge, m_pOwner->getProductType(), m_pOwner->getProductId(),
                                               m_pOwner->getMachineId(), m_oUserId);
    Trov::String body;
    if (!crypto.encryptForServer(plain, &body))
        OS_TRACKING_LOG(LOG_ERROR, "Failed to encrypt data.");
    Trov::String signature;
    if (!signText(plain, challenge, &signature))
        OS_TRACKING_LOG(LOG_ERROR, "Failed to retrieved signature.");
    const Trov::String cookie = cookieText();
    Trov::String request;
    // The plain text is measured as well as the finished pieces. If it is too long, buildPost is
    // skipped and sendRequest reports a request error, which leads to a sleep and a new handshake.
    const bool built = fitsWorkBuffer(plain) && buildPost("/session.ashx", m_pOwner->getSTSHost(), &cookie,
                                                          buildForm(Trov::String("s"), body, signature), &request);
    OS_TRACKING_LOG(LOG_INFO, "Session [%d]: handshaking (phase 2) with the STS.", m_lId);
    m_oLastReply.Release();
    sendRequest(built, request, HandshakingPhase2);
}

bool Session::readPhase2Reply()
{
    Trov::String keysText;
    SessionKeys keys;
    if (!m_pOwner->getCrypto().decryptForClient(m_oLastReply, &keysText) || !readSessionKeys(keysText, &keys))
        return false;
    // The new cipher is started on the side and replaces the old one only once it works, so a
    // false return leaves m_pAes and m_stKeys as they were.
    auto* aes = New<AesSession>();
    if (!aes)
        return false;
    if (!aes->start(keys.m_oIv, keys.m_oKey)) {
        Delete(aes);
        return false;
    }
    Delete(m_pAes);
    m_pAes = aes;
    m_stKeys = keys;
    return true;
}

void Session::stateSendTag()
{
    PendingTag& tag = m_aPending[0];
    // A tag is numbered once per session: a retry keeps its sequence number, while a new session
    // gives it another. Fresh tags hold session number 0 and real ones start at 1, so the first
    // send always numbers.
    if (tag.m_lSessionNumber != m_lSessionNumber) {
        tag.m_lSessionNumber = m_lSessionNumber;
        tag.m_lSequence = m_lSequence;
        m_lSequence = m_lSequence + 1 < 0 ? 0 : m_lSequence + 1;
    }
    const Trov::String plain = buildTagText(tag.m_oName, tag.m_oValue, tag.m_lSequence,
                                            tag.m_ulQueueTime - m_ulStartTime, tag.m_ucUserIdUpdate != 0, m_oUserId);
    OS_TRACKING_LOG(LOG_DEBUG, "%s", plain.Text());
    Trov::String body;
    if (!m_pAes || !m_pAes->encryptText(plain, m_stKeys.m_oIv, &body)) {
        OS_TRACKING_LOG(LOG_ERROR, "Data encryption failure.");
        m_ulResult = TagResult::ENCRYPTION_ERROR;
        // An encryption failure drops the tag at once, without going through the retry count.
        dropTag();
        return;
    }
    const Trov::String serviceId = UrlEncoder::encode(m_stKeys.m_oServiceId);
    // The signature covers the encoded service id followed by the unencrypted tag text, and is
    // keyed with the session key. The form gets the same encoded id, so the two must stay in step.
    Trov::String message = serviceId;
    message.Append(plain);
    Trov::String signature;
    if (!signText(message, m_stKeys.m_oKey, &signature))
        OS_TRACKING_LOG(LOG_ERROR, "Failed to retrieved signature.");
    const Trov::String cookie = cookieText();
    Trov::String request;
    const bool built = buildPost("/stats.ashx?system=prd", m_pOwner->getUTSHost(), &cookie,
                                 buildForm(serviceId, body, signature), &request);
    OS_TRACKING_LOG(LOG_INFO, "Session [%d]: sending tag [%d] {%s,%s}.", m_lId, tag.m_lSequence,
                    tag.m_oName.Text(), tag.m_oValue.Text());
    sendRequest(built, request, SendingTag);
}

void Session::stateSendingTag()
{
    if (m_ulResult == kWaiting)
        return;
    const s32 sequence = m_aPending[0].m_lSequence;
    if (m_ulResult == CoreResult::SUCCESS && m_lStatus == 200) {
        OS_TRACKING_LOG(LOG_INFO, "Session [%d]: tag [%d] accepted.", m_lId, sequence);
        m_pOwner->notifyTagListeners(m_aPending[0], m_lId, m_ulResult);
        removeTag();
        m_lState = Dispatch;
    } else if (m_ulResult == CoreResult::SUCCESS && m_lStatus == 403) {
        OS_TRACKING_LOG(LOG_WARN, "Session [%d]: tag [%d] rejected (session invalidated).", m_lId, sequence);
        // The tag stays at the head of the queue and is sent again, newly numbered, after a fresh
        // handshake. Its retry count is not reset.
        invalidate();
    } else if (m_ulResult == CoreResult::TASK_TIMEOUT || m_ulResult == CoreResult::SOCKET_SEND_ERROR) {
        // A timeout or send error pauses the whole system rather than this session, and does not
        // count as a retry, so the tag is kept however often this happens.
        m_pOwner->sleep();
        m_lState = GetUTSConnection;
        closeConnection();
    } else if (++m_aPending[0].m_ucRetries >= 3) {
        // Reached at the third counted failure: counts 1 and 2 lead to the sleep and retry below,
        // count 3 gives the tag up. Statuses other than 200 and 403 count too.
        dropTag();
    } else {
        OS_TRACKING_LOG(LOG_WARN, "Session [%d]: tag [%d] needs to be retried.", m_lId, sequence);
        sleep();
        m_lState = GetUTSConnection;
    }
}

void Session::connect(const char* szServer, const Trov::String& oHost, s32 lWaitState)
{
    OS_TRACKING_LOG(LOG_INFO, "Session [%d]: connecting to %s.", m_lId, szServer);
    m_lState = lWaitState;
    m_ulResult = kWaiting;
    m_lTaskId = Core::getSingleton()->resolveHostName(oHost);
}

// Does one state's work per call and never blocks; callbacks store results that a later call
// reads. The usual path is Initialize, STS connection, two handshake phases, Dispatch, UTS
// connection, SendTag, SendingTag, and back to Dispatch until the queue is empty.
void Session::step()
{
    switch (m_lState) {
    case Initialize:
        invalidate();
        break;
    case GetSTSConnection:
        connect("STS", m_pOwner->getSTSHost(), WaitSTSConnection);
        break;
    case WaitSTSConnection:
        if (m_ulResult == CoreResult::SUCCESS) {
            m_lState = HandshakePhase1;
        } else if (m_ulResult != kWaiting) {
            // A failed connection to the STS takes a new session number for the next try, while a
            // failed handshake phase goes back to GetSTSConnection under the same number.
            invalidate();
            sleep();
        }
        break;
    case HandshakePhase1:
        stateHandshakePhase1();
        break;
    case HandshakingPhase1:
        if (m_ulResult == CoreResult::SUCCESS && m_lStatus == 200) {
            // The connection stays open, because phase 2 sends its request over it.
            m_lState = HandshakePhase2;
        } else if (m_ulResult != kWaiting) {
            OS_TRACKING_LOG(LOG_ERROR, "Session [%d]: failed handshaking (phase 1) with the STS server.", m_lId);
            m_lState = GetSTSConnection;
            sleep();
        }
        break;
    case HandshakePhase2:
        stateHandshakePhase2();
        break;
    case HandshakingPhase2:
        // The reply is read only after a 200. If its keys cannot be used, the result is still
        // SUCCESS and not kWaiting, so the failure branch below takes over.
        if (m_ulResult == CoreResult::SUCCESS && m_lStatus == 200 && readPhase2Reply()) {
            // Needed before Dispatch, which takes any open connection for one to the UTS and would
            // send tags to the STS.
            closeConnection();
            m_lState = Dispatch;
        } else if (m_ulResult != kWaiting) {
            OS_TRACKING_LOG(LOG_ERROR, "Session [%d]: failed handshaking (phase 2) with the STS server.", m_lId);
            m_lState = GetSTSConnection;
            sleep();
        }
        break;
    case Dispatch: {
        if (m_aPending.IsEmpty()) {
            // An idle session holds no connection; while tags remain, the same one serves them in
            // turn.
            closeConnection();
            break;
        }
        const s32 next = m_pConnection ? SendTag : GetUTSConnection;
        // The user id is refreshed only when this session has already numbered a tag; both
        // branches end in the same next state.
        if (m_aPending[0].m_ucUserIdUpdate && m_lSequence > 0)
            updateUserID(next);
        else
            m_lState = next;
        break;
    }
    case Spare:
        break;
    case GetUTSConnection:
        connect("UTS", m_pOwner->getUTSHost(), WaitUTSConnection);
        break;
    case WaitUTSConnection:
        if (m_ulResult == CoreResult::SUCCESS) {
            m_lState = SendTag;
        } else if (m_ulResult != kWaiting) {
            m_lState = GetUTSConnection;
            sleep();
        }
        break;
    case SendTag:
        stateSendTag();
        break;
    case SendingTag:
        stateSendingTag();
        break;
    default:
        OS_TRACKING_LOG(LOG_FATAL, "Session [%d]: invalid state %d", m_lId, m_lState);
        OS_ASSERT(false, "!\"Unexpected session state.\"");
        break;
    }
}

void Session::onHostNameResolved(s32 lTaskId, Result result, u32 ulAddress)
{
    // Drops answers to tasks other than the latest one, so a late result cannot disturb the
    // current wait.
    if (lTaskId != m_lTaskId)
        return;
    m_ulResult = result;
    if (result != CoreResult::SUCCESS)
        return;
    // The wait state tells which server was being resolved; it cannot change in between, as step()
    // stays there until a result is in.
    const u16 port = m_lState == WaitSTSConnection   ? m_pOwner->getSTSPort()
                     : m_lState == WaitUTSConnection ? m_pOwner->getUTSPort()
                                                     : 0;
    closeConnection();
    m_pConnection = New<HTTPConnection>();
    if (!m_pConnection) {
        m_ulResult = TagResult::CONNECTION_ERROR;
        return;
    }
    m_pConnection->addListener(this);
    // Overwrites the SUCCESS stored above, so the waiting state goes on only if the connection
    // could also be opened.
    if (!m_pConnection->open(ulAddress, port))
        m_ulResult = TagResult::CONNECTION_ERROR;
}

void Session::onSendRequest(s32 lTaskId, SharedPointer<HTTPConnection>, const Trov::String& oBody,
                            const Trov::String& oHeader, s32 lStatus, Result result)
{
    if (lTaskId != m_lTaskId)
        return;
    m_ulResult = result;
    m_lStatus = lStatus;
    m_oLastReply = oBody;
    // Cookies are stored from successful phase 2 and tag replies, the two kinds of request that
    // send cookies back; those of a phase 1 reply are ignored.
    if ((m_lState == HandshakingPhase2 || m_lState == SendingTag) && result == CoreResult::SUCCESS && lStatus == 200)
        setCookie(oHeader);
}

}  // namespace Os::Tracking
