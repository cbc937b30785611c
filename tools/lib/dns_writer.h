#pragma once
// Writer of DNS replies as the online client's resolver reads them: the
// 12-byte header (identifier, flags, counts, all big-endian), the questions
// echoed (names as labels, type, class IN) and the answer records. The
// resolver's fuzz seeds are made with it.
#include "tools/lib/big_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KovaTools {

constexpr std::uint16_t kDnsTypeA = 1;
constexpr std::uint16_t kDnsTypeCname = 5;
constexpr std::uint16_t kDnsTypeAaaa = 28;

// A name as labels ("a.bc" -> 1 'a' 2 'b' 'c' 0).
Bytes DnsName(const std::string& dotted);
// A compression pointer to an offset of the datagram (0x0C: the first
// question's name).
Bytes DnsPointer(std::uint16_t offset = 0x0C);

struct DnsRecord {
    Bytes name = DnsPointer();
    std::uint16_t type = kDnsTypeA;
    std::uint16_t recordClass = 1;
    std::uint32_t ttl = 60;
    Bytes data;
    // The data length as written; the data's own length when negative.
    std::int32_t dataLength = -1;
};

struct DnsReply {
    std::uint16_t id = 0x1234;
    // A response, recursion desired and available, no error.
    std::uint16_t flags = 0x8180;
    std::vector<std::string> questions = {"a.bc"};
    std::uint16_t questionType = kDnsTypeA;
    std::vector<DnsRecord> answers;
};

Bytes MakeDnsReply(const DnsReply& reply);

}  // namespace KovaTools
