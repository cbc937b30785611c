/*
 * Fetches the service's configuration in steps that span several updates. start() launches a child
 * task that resolves the host name, onTaskDone() stores the address it found, update() then opens
 * the connection and sends the request, and onSendRequest() loads the reply into the property set.
 * The phase changes only in start() and update(); the callbacks leave m_ulResult, m_ulAddress and
 * m_bDataReceived behind for update() to read.
 */
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_configuration_task.h"

#include <cstring>

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_logger.h"
#include "ExternLibs/OnlineServices/Modules/Network/Src/Generic/os_dns_resolver.h"

namespace Os {

Trov::String buildConfigurationRequest(const Trov::String& oApplicationId, const Trov::String& oLocale,
                                       const Trov::String& oHostName)
{
    Trov::String request("GET /MatchMakingConfig.aspx?action=g_mmc&gid=");
    request.Append(oApplicationId);
    request.Append("&locale=");
    request.Append(oLocale);
    request.Append("&format=xml HTTP/1.1\r\nHost: ");
    request.Append(oHostName);
    // The empty line after the last header ends the request, so nothing may be appended after it.
    request.Append("\r\nConnection: close\r\n\r\n");
    return request;
}

bool utf8ToWide(const char* pText, u32 ulLength, Trov::WString* pWide)
{
    // Read as unsigned bytes, since a signed char would turn bytes from 0x80 up into negative
    // values and upset the comparisons below.
    const auto* p = reinterpret_cast<const u8*>(pText);
    // Built aside and assigned after the last sequence, so a failure leaves *pWide as it was.
    Trov::WString wide;
    u32 i = 0;
    while (i < ulLength) {
        // The lead byte gives the number of continuation bytes and the top bits of the code; each
        // continuation byte adds six more. E2 82 AC starts with count 2 and code 2, becomes 0x82
        // after the second byte and 0x20AC after the third.
        const u8 lead = p[i];
        u32 count = 0;
        u32 code = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            count = 1;
            code = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            count = 2;
            code = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            count = 3;
            code = lead & 0x07u;
        } else {
            return false;
        }
        // i is below ulLength here, so the subtraction cannot wrap. A sequence cut off by the end
        // of the text fails before a byte past it is read.
        if (ulLength - i - 1 < count)
            return false;
        for (u32 k = 1; k <= count; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i + k] & 0x3Fu);
        }
        // The smallest code that needs each count of continuation bytes. C0 80 decodes to 0 with
        // count 1, which is below 0x80, and is refused as overlong.
        static constexpr u32 kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (code < kLeast[count] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        if (code >= 0x10000) {
            // For 0x1F600 the offset is 0xF600: its top part 0x3D gives 0xD83D and its low ten
            // bits 0x200 give 0xDE00.
            const char16_t pair[] = {static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)),
                                     static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF))};
            wide.Append(pair, 2);
        } else {
            const char16_t unit = static_cast<char16_t>(code);
            wide.Append(&unit, 1);
        }
        i += count + 1;
    }
    *pWide = wide;
    return true;
}

Result loadConfigurationReply(const Trov::String& oBody, PravixPropertySet* pSet)
{
    const char* body = oBody.Text();
    // Whatever stands before the marker is skipped, and the length is cut to match: with 100 bytes
    // and the marker at 20, 80 are converted.
    const char* response = oBody.IsEmpty() ? nullptr : std::strstr(body, "<RESPONSE");
    Trov::WString wide;
    if (!response || !utf8ToWide(response, oBody.Length() - static_cast<u32>(response - body), &wide) ||
        !pSet->load(wide)) {
        // An empty body gives the same result but has no text to log.
        if (!oBody.IsEmpty())
            OS_CORE_LOG(LOG_ERROR, "Pravix invalid data: %s", body);
        return CoreResult::PRAVIX_INVALID_DATA;
    }
    OS_CORE_LOG(LOG_INFO, "Data validated from Pravix");
    return CoreResult::SUCCESS;
}

CoreTaskGetPravixSettings::CoreTaskGetPravixSettings(s32 lDnsServerIndex, const Trov::String& oHostName,
                                                     u16 usPort, const Trov::String& oApplicationId,
                                                     const Trov::String& oLocale, PravixPropertySet* pSet)
    : m_usPort(usPort),
      m_lDnsServerIndex(lDnsServerIndex),
      m_oHostName(oHostName),
      m_oApplicationId(oApplicationId),
      m_oLocale(oLocale),
      m_pSet(pSet)
{
}

CoreTaskGetPravixSettings::~CoreTaskGetPravixSettings()
{
    // The connection is held by a shared pointer and may outlive this task, so it must not keep a
    // pointer to it. It is null when start() did not get as far as making one.
    if (m_pConnection)
        m_pConnection->removeListener(this);
}

Result CoreTaskGetPravixSettings::start()
{
    m_ulResult = CoreResult::SUCCESS;
    m_bDataReceived = false;
    // Without a configured service nothing is sent anywhere.
    if (m_oHostName.IsEmpty()) {
        OS_CORE_LOG(LOG_WARN, "No Pravix host name is set.");
        m_ulResult = CoreResult::PRAVIX_UNREACHABLE;
        return m_ulResult;
    }
    m_pConnection = New<HTTPConnection>();
    auto* resolve = m_pConnection ? New<CoreTaskResolveHostName>(m_oHostName, m_lDnsServerIndex) : nullptr;
    TaskManager* manager = TaskManager::current();
    // The last arguments name this task as the listener and 0 as the kind, the one kind that
    // onTaskDone() accepts. An id of 0 counts as failure.
    const s32 child = resolve && manager ? manager->push(resolve, this, 0, 0) : 0;
    if (!child) {
        // Freed here only when there was no manager to hand it to; after push() the task is not
        // touched again.
        if (!manager)
            Delete(resolve);
        OS_CORE_LOG(LOG_ERROR, "Pravix settings cannot be asked: out of memory.");
        m_ulResult = CoreResult::UNKNOWN;
        return m_ulResult;
    }
    m_pConnection->addListener(this);
    m_lPhase = Connecting;
    manager->link(this, child);
    return CoreResult::SUCCESS;
}

void CoreTaskGetPravixSettings::onTaskDone(Task* pTask, s32, s32 lKind, Result result)
{
    if (lKind != 0) {
        OS_CORE_LOG(LOG_FATAL, "Default case should not occur.");
        OS_ASSERT(false, "!\"Default case should not occur.\"");
        return;
    }
    auto* resolve = static_cast<CoreTaskResolveHostName*>(pTask);
    m_ulResult = result;
    m_ulAddress = resolve->getResolvedAddress();
    // Taken over from the resolver whatever the result, for getDnsServerIndex() to hand out.
    m_lDnsServerIndex = resolve->getCurrentIndex();
}

bool CoreTaskGetPravixSettings::update(u32)
{
    switch (m_lPhase) {
    case Connecting:
        // Tested before the address, because a failed lookup can leave the address at 0 and the
        // task would then go on waiting. The resolver's error stays in m_ulResult as this task's
        // own.
        if (m_ulResult != CoreResult::SUCCESS)
            return true;
        // SUCCESS with address 0 is the state that start() leaves before the first lookup has
        // reported.
        if (m_ulAddress == 0)
            return false;
        OS_CORE_LOG(LOG_INFO, "Connecting to Pravix");
        if (!m_pConnection->open(m_ulAddress, m_usPort)) {
            m_ulResult = CoreResult::PRAVIX_UNREACHABLE;
            return true;
        }
        // The id is kept so that onSendRequest() can tell the reply to this request from others.
        m_lSendTaskId = m_pConnection->send(buildConfigurationRequest(m_oApplicationId, m_oLocale, m_oHostName));
        m_lPhase = WaitingForReply;
        return false;
    case WaitingForReply:
        if (!m_bDataReceived)
            return false;
        m_lPhase = Finished;
        return true;
    default:
        OS_CORE_LOG(LOG_FATAL, "Default case should not occur.");
        OS_ASSERT(false, "!\"Default case should not occur.\"");
        return true;
    }
}

void CoreTaskGetPravixSettings::onTerminate()
{
    if (m_pConnection)
        m_pConnection->removeListener(this);
}

void CoreTaskGetPravixSettings::onSendRequest(s32 lTaskId, SharedPointer<HTTPConnection>, const Trov::String& oBody,
                                              const Trov::String&, s32, Result result)
{
    if (lTaskId != m_lSendTaskId)
        return;
    // Set before the result is looked at, so that a failed request also ends the wait in update().
    m_bDataReceived = true;
    OS_CORE_LOG(LOG_INFO, "Data received from Pravix");
    if (result != CoreResult::SUCCESS) {
        m_ulResult = result;
        return;
    }
    OS_CORE_LOG(LOG_DEBUG, "Received info from Pravix:\n%s", oBody.Text());
    m_ulResult = loadConfigurationReply(oBody, m_pSet);
}

}  // namespace Os
