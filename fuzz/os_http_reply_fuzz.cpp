// Arbitrary bytes as what an HTTP server answers the online client's request,
// handed over through a socket that cuts the stream where the input says:
// byte 0 is the number of cuts (at most 15), then each cut's position as two
// bytes (little-endian, into the stream), then the stream itself. At a cut the
// socket has nothing to read until the next update; at the end the peer has
// closed. Every reply must end the request (in a bounded number of updates)
// with a known result and a body that fits its buffer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ExternLibs/OnlineServices/Modules/Network/Src/Generic/os_http_connection.h"
#include "fuzz/fuzz_outcome.h"

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "os_http_reply_fuzz: %s\n", what);
    std::abort();
}

class CuttingSocket : public Trov::Socket {
public:
    CuttingSocket(const uint8_t* data, size_t size, std::vector<size_t> cuts)
        : m_pData(data), m_ulSize(size), m_aCuts(std::move(cuts))
    {
    }
    // Called once per update: the stream moves on to its next cut.
    void NextUpdate()
    {
        while (m_ulCut < m_aCuts.size() && m_aCuts[m_ulCut] <= m_ulAt)
            ++m_ulCut;
        m_ulLimit = m_ulCut < m_aCuts.size() ? m_aCuts[m_ulCut] : m_ulSize;
        if (m_ulCut < m_aCuts.size())
            ++m_ulCut;
    }
    s32 Send(const void*, u32 ulLength) override { return static_cast<s32>(ulLength); }
    s32 Receive(void* pBuffer, u32 ulSize) override
    {
        if (m_ulAt == m_ulSize)
            return 0;
        if (m_ulAt >= m_ulLimit) {
            m_lLastError = Trov::SocketWouldBlock;
            return -1;
        }
        size_t n = m_ulLimit - m_ulAt;
        if (n > ulSize)
            n = ulSize;
        uint8_t* out = static_cast<uint8_t*>(pBuffer);
        for (size_t i = 0; i < n; ++i)
            out[i] = m_pData[m_ulAt + i];
        m_ulAt += n;
        return static_cast<s32>(n);
    }
    bool Wait(bool* pRead, bool* pWrite, bool* pError) override
    {
        const bool readable = m_ulAt < m_ulLimit || m_ulAt == m_ulSize;
        if (pRead)
            *pRead = *pRead && readable;
        if (pError)
            *pError = false;
        (void)pWrite;  // always writable: the request goes out at once
        m_lLastError = Trov::SocketOk;
        return true;
    }

private:
    const uint8_t* m_pData;
    size_t m_ulSize;
    std::vector<size_t> m_aCuts;
    size_t m_ulCut = 0;
    size_t m_ulAt = 0;
    size_t m_ulLimit = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 20000)
        return 0;
    size_t at = 0;
    const size_t cutCount = size > 0 ? (data[0] & 15u) : 0;
    at = size > 0 ? 1 : 0;
    std::vector<size_t> cuts;
    for (size_t i = 0; i < cutCount && at + 2 <= size; ++i, at += 2)
        cuts.push_back(size_t(data[at]) | (size_t(data[at + 1]) << 8));
    const uint8_t* stream = data + at;
    const size_t streamSize = size - at;
    for (size_t& c : cuts)
        c = streamSize ? c % (streamSize + 1) : 0;
    std::sort(cuts.begin(), cuts.end());

    CuttingSocket socket(stream, streamSize, cuts);
    Os::NetworkTaskHTTPSend* task = new Os::NetworkTaskHTTPSend(&socket, Trov::String("GET / HTTP/1.1\r\n\r\n"));
    if (task->start() != Os::CoreResult::SUCCESS)
        Fail("start failed");
    // Every update takes at least a byte, a state step or a cut: the stream,
    // the cuts and the few states bound the updates a reply needs.
    const size_t most = 4 * (streamSize + cuts.size()) + 32;
    bool done = false;
    for (size_t i = 0; i < most && !done; ++i) {
        socket.NextUpdate();
        done = task->update(1);
    }
    if (!done)
        Fail("the request never ended");
    bool available = false;
    const Os::Result result = task->getResult(&available);
    if (result != Os::CoreResult::SUCCESS && result != Os::CoreResult::HTTP_CONNECTION_INVALID_HEADER &&
        result != Os::CoreResult::HTTP_CONNECTION_INVALID_DATA && result != Os::CoreResult::SOCKET_RECEIVE_ERROR)
        Fail("an unknown result");
    FuzzOutcome("reply", result == Os::CoreResult::SUCCESS,
                result == Os::CoreResult::HTTP_CONNECTION_INVALID_HEADER ? "invalid header"
                : result == Os::CoreResult::HTTP_CONNECTION_INVALID_DATA ? "invalid data"
                                                                          : "receive error");
    if (task->getBody().Length() >= Os::NetworkTaskHTTPSend::BodySize)
        Fail("a body larger than its buffer");
    if (task->getHeader().Length() > Os::NetworkTaskHTTPSend::HeaderSize)
        Fail("a header larger than its buffer");
    delete task;
    return 0;
}
