/*
 * Turns a host name into an IPv4 address by asking DNS servers over UDP, one after another,
 * without blocking. The task copies the server list when it is built, start() opens the socket,
 * and each update() runs one step: wait until the socket can send, send the query, wait for an
 * answer, read it, or move on to the next server. The query bytes stay in the task because a reply
 * is accepted only when it matches them. A failed server leaves its error in m_ulResult, which
 * stands unless a later server replaces it.
 */
#include "ExternLibs/OnlineServices/Modules/Network/Src/Generic/os_dns_resolver.h"

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_core_internal.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_logger.h"
#include "ExternLibs/OnlineServices/Modules/Network/Src/Generic/os_network_information.h"
#include "ExternLibs/OnlineServices/Modules/Network/Src/Generic/os_socket_poll.h"
#include "platform/win32/win32_crypt.h"
#include "trov/core/trov_text.h"

#include <cstring>

namespace Os {
namespace Dns {
namespace {

constexpr u32 kReplyWaitMs = 2000;
constexpr u16 kTypeA = 1;
constexpr u16 kTypeCname = 5;
constexpr u16 kClassIn = 1;
constexpr u16 kFlagResponse = 0x8000;
constexpr u16 kResponseCodeMask = 0x000F;

// High byte first, as DNS sends it: the bytes 01 2C read as 300. Callers check beforehand that
// both bytes are there.
u16 ReadU16(const u8* p)
{
    return static_cast<u16>((p[0] << 8) | p[1]);
}

void WriteU16(u8* p, u16 v)
{
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}

// The offset after the name at *pAt, every byte read inside the datagram. A
// compression pointer (top bits 11) takes two bytes and ends the name; the
// target must lie inside the datagram. Labels with the top bits 01 or 10 are
// not defined: false.
bool SkipName(const u8* p, u32 ulLength, u32* pAt)
{
    u32 at = *pAt;
    for (;;) {
        if (at >= ulLength)
            return false;
        const u8 b = p[at];
        if (b == 0) {
            *pAt = at + 1;
            return true;
        }
        if ((b & 0xC0) == 0xC0) {
            if (at + 2 > ulLength)
                return false;
            // The low six bits of the first byte and the whole second byte form the offset: C0 0C
            // points at 12, where the question's name begins. The target is range-checked but not
            // followed, so pointers that form a loop cannot hang the walk.
            const u32 target = ((b & 0x3Fu) << 8) | p[at + 1];
            if (target >= ulLength)
                return false;
            *pAt = at + 2;
            return true;
        }
        if (b & 0xC0)
            return false;
        // Steps over the length byte and its label: a three-letter label at offset 12 leads to 16.
        // The next round checks the new offset before reading there.
        at += 1u + b;
    }
}

}  // namespace

u32 buildQuery(const char* szHostName, u16 usId, u8* pucPacket, u32 ulCapacity)
{
    if (ulCapacity < HeaderSize)
        return 0;
    WriteU16(pucPacket + 0, usId);
    WriteU16(pucPacket + 2, 0x0100);  // recursion desired
    WriteU16(pucPacket + 4, 1);
    WriteU16(pucPacket + 6, 0);
    WriteU16(pucPacket + 8, 0);
    WriteU16(pucPacket + 10, 0);
    u32 at = HeaderSize;
    const char* label = szHostName;
    for (;;) {
        u32 n = 0;
        while (label[n] && label[n] != '.')
            ++n;
        // An empty label covers an empty name, doubled dots and a trailing dot: "a." gives up on
        // its second round.
        if (n == 0 || n > 63 || at + 1 + n > ulCapacity)
            return 0;
        pucPacket[at++] = static_cast<u8>(n);
        for (u32 i = 0; i < n; ++i)
            pucPacket[at++] = static_cast<u8>(label[i]);
        if (!label[n])
            break;
        label += n + 1;
    }
    // Five more bytes are needed: the zero that ends the name, two for the type and two for the
    // class. "a.bc" comes to 12 + 2 + 3 + 1 + 4 = 22 bytes.
    if (at + 5 > ulCapacity)
        return 0;
    pucPacket[at++] = 0;
    WriteU16(pucPacket + at, kTypeA);
    WriteU16(pucPacket + at + 2, kClassIn);
    return at + 4;
}

Reply readReply(const u8* p, u32 ulLength, const u8* pucQuery, u32 ulQueryLength, u32* pulAddress)
{
    // Past this test the twelve header bytes can be read without further checks.
    if (ulLength <= 14)
        return Reply::Unreadable;
    // Only the answer to this query counts: the same identifier, a response.
    if (ulQueryLength < HeaderSize || ReadU16(p) != ReadU16(pucQuery) || !(ReadU16(p + 2) & kFlagResponse))
        return Reply::Ignored;
    // The question count must be exactly one, since the comparison below expects a single
    // question; zero is refused too.
    if (ReadU16(p + 4) != 1) {
        OS_CORE_LOG(LOG_ERROR, "More than 1 response received.");
        return Reply::Unreadable;
    }
    u32 at = HeaderSize;
    // Type and class follow the name, four bytes in all. The type is tested here; the class is
    // covered by the comparison with the query.
    if (!SkipName(p, ulLength, &at) || at + 4 > ulLength || ReadU16(p + at) != kTypeA) {
        OS_CORE_LOG(LOG_ERROR, "Invalid query type.");
        return Reply::Unreadable;
    }
    at += 4;
    // ... and the same question (names compare without case).
    const u32 questionLength = at - HeaderSize;
    // Equal lengths keep the loop below inside the query buffer.
    if (questionLength != ulQueryLength - HeaderSize)
        return Reply::Ignored;
    // Label lengths are at most 63, below the letter A at 65, so folding case leaves them as they
    // are.
    for (u32 i = 0; i < questionLength; ++i)
        if (Trov::ToLower(p[HeaderSize + i]) != Trov::ToLower(pucQuery[HeaderSize + i]))
            return Reply::Ignored;
    // Tested after the question has matched, so an error meant for another query does not count
    // against this server.
    if ((ReadU16(p + 2) & kResponseCodeMask) != 0)
        return Reply::NoAddress;
    const u16 answers = ReadU16(p + 6);
    if (answers == 0)
        return Reply::NoAddress;
    for (u16 n = 0; n < answers; ++n) {
        // After the owner name come type, class, time to live and data length: 2 + 2 + 4 + 2 = 10
        // bytes, with the data length at offset 8.
        if (!SkipName(p, ulLength, &at) || at + 10 > ulLength)
            return Reply::Unreadable;
        const u16 type = ReadU16(p + at);
        const u16 dataLength = ReadU16(p + at + 8);
        at += 10;
        if (at + dataLength > ulLength)
            return Reply::Unreadable;
        // An alias is stepped over because the address it leads to may follow in the same reply.
        if (type == kTypeCname) {
            at += dataLength;
            continue;
        }
        // Any other record, or an address that is not four bytes long, ends the read; later
        // records are not looked at.
        if (type != kTypeA || dataLength != 4)
            return Reply::Unreadable;
        // A byte copy, because the record may sit at any alignment; it also keeps the address in
        // network order.
        std::memcpy(pulAddress, p + at, 4);
        return Reply::Address;
    }
    // Reached when all the answers were aliases; the task then goes on to the next server.
    return Reply::Unreadable;
}

}  // namespace Dns

namespace {
// A fresh query identifier from the system's random source; 0 when the
// source fails (the reply checks still hold).
u16 RandomId()
{
    HCRYPTPROV provider = 0;
    u16 id = 0;
    // CRYPT_VERIFYCONTEXT needs no stored key container, so the call does not depend on the user
    // having one.
    if (CryptAcquireContext(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
        BYTE bytes[2] = {};
        if (CryptGenRandom(provider, sizeof bytes, bytes))
            id = static_cast<u16>((bytes[0] << 8) | bytes[1]);
        CryptReleaseContext(provider, 0);
    }
    return id;
}
}  // namespace

CoreTaskResolveHostName::CoreTaskResolveHostName(const Trov::String& oHostName, s32 lStartIndex)
    : m_oHostName(oHostName)
{
    // Without a core the list stays empty and the port stays 53; start() then returns the error
    // set below instead of asking anyone.
    if (const Core* core = CoreInternal::find()) {
        for (u32 a : core->getDNSIPAddresses())
            m_aServers.Append(a);
        m_usPort = core->getDNSPort();
    }
    if (m_aServers.IsEmpty()) {
        OS_CORE_LOG(LOG_ERROR, "There were not dns adresses");
        m_ulResult = CoreResult::PRIMARY_DNS_IP_ADDESS_NOT_DETECTED;
    }
    // The start index picks the first server, and m_lNextIndex walks the list from its head with
    // that one left out. Three servers and index 2 give the order 2, 0, 1; an index outside the
    // list gives 0, 1, 2.
    if (lStartIndex >= 0 && static_cast<u32>(lStartIndex) < m_aServers.Count()) {
        m_lCurrentIndex = lStartIndex;
        m_lNextIndex = 0;
    } else {
        m_lCurrentIndex = 0;
        m_lNextIndex = 1;
    }
    m_lStartIndex = m_lCurrentIndex;
    m_ulServerAddress = m_aServers.IsEmpty() ? 0 : m_aServers[static_cast<u32>(m_lCurrentIndex)];
}

Result CoreTaskResolveHostName::start()
{
    OS_CORE_LOG(LOG_INFO, "Resolving host name %s.", m_oHostName.Text());
    // A name of 1024 characters makes a query of 12 + 1025 + 1 + 4 = 1042 bytes, so what passes
    // here fits the packet of 2048.
    if (m_oHostName.Length() > Dns::MostHostNameLength) {
        OS_CORE_LOG(LOG_ERROR, "Host name to resolve is too long.");
        return CoreResult::DNS_HOST_NAME_TOO_LONG;
    }
    // Without a server there is nobody to ask.
    if (m_aServers.IsEmpty())
        return m_ulResult;
    // Non-blocking, so that a send or receive does not stall the update that makes it.
    if (m_oSocket.Open())
        m_oSocket.SetBlocking(false);
    m_oSocket.SetTimeout(0);
    return CoreResult::SUCCESS;
}

// The text lives in a member that the next call overwrites, so it has to be used at once.
const char* CoreTaskResolveHostName::serverText()
{
    Trov::SocketAddress address;
    address.m_ulAddress = m_ulServerAddress;
    address.GetText(m_szServerText);
    return m_szServerText;
}

// Runs one state per call and answers true when the task is done. A socket that fails while being
// polled ends the task outright; a failed send, a timeout or a bad reply moves on to the next
// server.
bool CoreTaskResolveHostName::update(u32 ulElapsedMs)
{
    switch (m_lState) {
    case WaitToSend: {
        // The flags go in as what to ask about and come back as what holds.
        bool read = false, write = true, error = true;
        if (!pollSocket(&m_oSocket, &read, &write, &error) || error) {
            m_ulResult = CoreResult::SOCKET_SEND_ERROR;
            return true;
        }
        if (write)
            m_lState = Send;
        return false;
    }
    case Send:
        if (!sendQuery()) {
            OS_CORE_LOG(LOG_ERROR, "Failed sending request to DNS server %s.", serverText());
            m_ulResult = CoreResult::SOCKET_SEND_ERROR;
            m_lState = NextServer;
        } else {
            OS_CORE_LOG(LOG_INFO, "Request sent to DNS server %s.", serverText());
            m_ulWaitTime = 0;
            m_lState = WaitForReply;
        }
        return false;
    case WaitForReply: {
        m_ulWaitTime += ulElapsedMs;
        bool read = true, write = false, error = true;
        if (!pollSocket(&m_oSocket, &read, &write, &error) || error) {
            m_ulResult = CoreResult::SOCKET_RECEIVE_ERROR;
            return true;
        }
        if (read)
            m_lState = Read;
        // Tested after the read flag, so once the time is up the move to the next server wins,
        // even if a datagram has just come in.
        if (m_ulWaitTime > Dns::kReplyWaitMs) {
            m_ulResult = CoreResult::SOCKET_RECEIVE_ERROR;
            m_lState = NextServer;
        }
        return false;
    }
    case Read:
        return readReply();
    case NextServer:
        return nextServer();
    default:
        return true;
    }
}

bool CoreTaskResolveHostName::sendQuery()
{
    // Built anew for each server with a fresh identifier, which helps to tell a late answer to an
    // earlier query apart.
    m_ulQueryLength = Dns::buildQuery(m_oHostName.Text(), RandomId(), m_aucQuery, sizeof m_aucQuery);
    if (m_ulQueryLength == 0)
        return false;
    m_stServer.Clear();
    m_stServer.m_usFamily = 2;
    m_stServer.m_ulAddress = m_ulServerAddress;
    // The port goes out in network order: 53 is 0x0035 and becomes 0x3500.
    m_stServer.m_usPort = static_cast<u16>((m_usPort >> 8) | (m_usPort << 8));
    return m_oSocket.SendTo(m_aucQuery, m_ulQueryLength, m_stServer) == static_cast<s32>(m_ulQueryLength);
}

bool CoreTaskResolveHostName::readReply()
{
    u8 reply[Dns::PacketSize];
    Trov::SocketAddress from;
    const s32 n = m_oSocket.ReceiveFrom(reply, sizeof reply, &from);
    // Stands when nothing could be received, which then counts against the server like a garbled
    // reply.
    Dns::Reply answer = Dns::Reply::Unreadable;
    u32 address = 0;
    if (n > 0 && (from.m_ulAddress != m_stServer.m_ulAddress || from.m_usPort != m_stServer.m_usPort))
        answer = Dns::Reply::Ignored;  // not from the server asked
    else if (n > 0)
        answer = Dns::readReply(reply, static_cast<u32>(n), m_aucQuery, m_ulQueryLength, &address);
    switch (answer) {
    case Dns::Reply::Ignored:
        // The wait time is not reset, so stray datagrams cannot stretch the time this server is
        // given.
        m_lState = WaitForReply;
        return false;
    case Dns::Reply::Unreadable:
        OS_CORE_LOG(LOG_ERROR, "Invalid response from DNS server %s.", serverText());
        m_ulResult = CoreResult::DNS_RESPONSE_UNREADABLE;
        m_lState = NextServer;
        return false;
    case Dns::Reply::NoAddress:
        OS_CORE_LOG(LOG_INFO, "DNS server %s failed to resolve host name.", serverText());
        m_ulResult = CoreResult::DNS_REQUEST_FAILED;
        m_lState = NextServer;
        return false;
    case Dns::Reply::Address:
        m_ulResolvedAddress = address;
        OS_CORE_LOG(LOG_INFO, "Host name resolved to %s.", formatIPAddress(address).Text());
        m_ulResult = CoreResult::SUCCESS;
        return true;
    }
    return true;
}

bool CoreTaskResolveHostName::nextServer()
{
    // The first server asked is not asked again.
    if (m_lNextIndex == m_lStartIndex)
        ++m_lNextIndex;
    // The list is used up, and the task ends with the result of the last server tried.
    if (m_lNextIndex < 0 || static_cast<u32>(m_lNextIndex) >= m_aServers.Count())
        return true;
    m_lCurrentIndex = m_lNextIndex++;
    m_ulServerAddress = m_aServers[static_cast<u32>(m_lCurrentIndex)];
    // A zero address ends the walk, even when other entries follow it.
    if (m_ulServerAddress == 0)
        return true;
    m_lState = WaitToSend;
    return false;
}

}  // namespace Os
