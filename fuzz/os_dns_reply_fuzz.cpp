// Arbitrary bytes as one datagram that answers the online client's DNS query
// for "a.bc" (with the datagram's own identifier, so the reader goes past the
// identifier check). No datagram may make the reader look outside it, and an
// address only comes from a reply that holds one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_outcome.h"
#include "ExternLibs/OnlineServices/Modules/Network/Src/Generic/os_dns_resolver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > Os::Dns::PacketSize)
        return 0;
    const u16 id = size >= 2 ? static_cast<u16>((data[0] << 8) | data[1]) : 0;
    u8 query[Os::Dns::PacketSize];
    const u32 length = Os::Dns::buildQuery("a.bc", id, query, sizeof query);
    if (length != 22)
        std::abort();
    // Exactly the datagram's size, so that the sanitizer sees any read past it.
    u8* copy = static_cast<u8*>(std::malloc(size ? size : 1));
    for (size_t i = 0; i < size; ++i)
        copy[i] = data[i];
    u32 address = 0;
    const Os::Dns::Reply reply = Os::Dns::readReply(copy, static_cast<u32>(size), query, length, &address);
    // An address is what a reply loads to; the others say why there is none.
    static const char* const kWhy[] = {"not the answer to the query", "unreadable", "no address"};
    FuzzOutcome("reply", reply == Os::Dns::Reply::Address,
                reply == Os::Dns::Reply::Address ? nullptr : kWhy[static_cast<int>(reply)]);
    // The least reply holding an address: the header, the question echoed,
    // an answer whose name is the root (one byte, which the reader rightly
    // takes), its fixed fields and four address bytes.
    if (reply == Os::Dns::Reply::Address && size < 12 + 10 + 1 + 10 + 4) {
        std::fprintf(stderr, "os_dns_reply_fuzz: an address from a datagram too short to hold one\n");
        std::abort();
    }
    std::free(copy);
    return 0;
}
