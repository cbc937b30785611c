#pragma once
// The client's own resolver: one A query over UDP to the DNS servers the
// network information found, server after server, polled once per update.
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_task.h"
#include "trov/core/trov_array.h"
#include "trov/core/trov_socket.h"
#include "trov/core/trov_string.h"

namespace Os {

namespace Dns {

constexpr u32 PacketSize = 2048;
constexpr u32 MostHostNameLength = 1024;
constexpr u32 HeaderSize = 12;

// The query for the host name with the identifier: header (recursion
// desired, one question), the name as length-prefixed labels, type A, class
// IN. Answers its length, or 0 when the name has an empty label or one longer
// than 63 characters, or does not fit the buffer.
u32 buildQuery(const char* szHostName, u16 usId, u8* pucPacket, u32 ulCapacity);

enum class Reply {
    Ignored,     // not the answer to this query: the wait goes on
    Unreadable,  // the server's answer cannot be read
    NoAddress,   // the server answered without an address (or with an error)
    Address,     // the first A record after any CNAME records
};

// Reads one datagram that answers the query (the whole query as sent). Every
// read is bounded by the datagram's length. The address is in network order.
Reply readReply(const u8* pucReply, u32 ulLength, const u8* pucQuery, u32 ulQueryLength, u32* pulAddress);

}  // namespace Dns

class CoreTaskResolveHostName : public Task {
public:
    // Copies the core's DNS servers and port; starts at the given server
    // index when it is in the list, else at the first.
    CoreTaskResolveHostName(const Trov::String& oHostName, s32 lStartIndex);

    const char* getName() const override { return "CoreTaskResolveHostName"; }
    Result start() override;
    bool update(u32 ulElapsedMs) override;
    Result getResult(bool* pAvailable) override
    {
        *pAvailable = true;
        return m_ulResult;
    }

    // Network order; 0 until resolved.
    u32 getResolvedAddress() const { return m_ulResolvedAddress; }
    s32 getCurrentIndex() const { return m_lCurrentIndex; }

private:
    enum State : s32 { WaitToSend = 0, Send = 1, WaitForReply = 2, Read = 3, NextServer = 4 };

    bool sendQuery();
    // True when the task is done.
    bool readReply();
    bool nextServer();
    const char* serverText();

    Trov::String m_oHostName;
    u32 m_ulResolvedAddress = 0;
    Trov::UdpSocket m_oSocket;
    Trov::SocketAddress m_stServer;
    u32 m_ulServerAddress = 0;
    Trov::Array<u32> m_aServers;
    s32 m_lNextIndex = 0;
    s32 m_lCurrentIndex = 0;
    s32 m_lStartIndex = 0;
    u16 m_usPort = 53;
    u32 m_ulWaitTime = 0;
    Result m_ulResult = CoreResult::SUCCESS;
    s32 m_lState = WaitToSend;
    u8 m_aucQuery[Dns::PacketSize] = {};
    u32 m_ulQueryLength = 0;
    char m_szServerText[Trov::SocketAddress::TextSize] = {};
};

}  // namespace Os
