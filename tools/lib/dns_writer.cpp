/*
 * Builds the bytes of a DNS reply by appending header, questions and answer records to one buffer
 * in wire order. Question names are encoded here from dotted text, while a record's name arrives
 * already encoded, as labels or as a pointer.
 */
#include "tools/lib/dns_writer.h"

namespace KovaTools {
namespace {

void PutU16(Bytes* p, std::uint32_t v)
{
    // High byte first; bits above the low 16 are dropped.
    p->push_back(static_cast<std::uint8_t>(v >> 8));
    p->push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

Bytes DnsName(const std::string& dotted)
{
    Bytes out;
    std::size_t start = 0;
    while (start < dotted.size()) {
        std::size_t end = dotted.find('.', start);
        if (end == std::string::npos)
            end = dotted.size();
        out.push_back(static_cast<std::uint8_t>(end - start));
        out.insert(out.end(), dotted.begin() + start, dotted.begin() + end);
        // Steps past the dot. After the last label this exceeds the size and ends the loop.
        start = end + 1;
    }
    out.push_back(0);
    return out;
}

Bytes DnsPointer(std::uint16_t offset)
{
    // The two top bits mark a pointer: offset 0x0C becomes C0 0C.
    return {static_cast<std::uint8_t>(0xC0 | (offset >> 8)), static_cast<std::uint8_t>(offset)};
}

Bytes MakeDnsReply(const DnsReply& reply)
{
    Bytes out;
    PutU16(&out, reply.id);
    PutU16(&out, reply.flags);
    PutU16(&out, std::uint32_t(reply.questions.size()));
    PutU16(&out, std::uint32_t(reply.answers.size()));
    PutU16(&out, 0);
    PutU16(&out, 0);
    for (const std::string& q : reply.questions) {
        const Bytes name = DnsName(q);
        out.insert(out.end(), name.begin(), name.end());
        PutU16(&out, reply.questionType);
        PutU16(&out, 1);
    }
    for (const DnsRecord& r : reply.answers) {
        out.insert(out.end(), r.name.begin(), r.name.end());
        PutU16(&out, r.type);
        PutU16(&out, r.recordClass);
        PutU16(&out, r.ttl >> 16);
        PutU16(&out, r.ttl & 0xFFFF);
        // A given length may disagree with the bytes that follow.
        PutU16(&out, r.dataLength < 0 ? std::uint32_t(r.data.size()) : std::uint32_t(r.dataLength));
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    return out;
}

}  // namespace KovaTools
