// The seed inputs of the DNS reply fuzz target (fuzz/corpus/
// os_dns_reply_fuzz/seed-*.bin) are made here by the DNS reply writer: the
// test checks that the saved seeds are what the writer makes, and with
// KOVA_WRITE_FUZZ_SEEDS set writes them again. Each answers the target's
// query for "a.bc"; what each comes to is its row in
// fuzz/corpus/os_dns_reply_fuzz.outcomes.
#include "tools/lib/dns_writer.h"
#include "tests/fuzz_seeds.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KovaTools;

namespace {

DnsRecord A(std::uint8_t last)
{
    DnsRecord r;
    r.data = {10, 0, 0, last};
    return r;
}

DnsRecord Cname(Bytes name = DnsPointer())
{
    DnsRecord r;
    r.name = std::move(name);
    r.type = kDnsTypeCname;
    r.data = DnsName("c.de");
    return r;
}

DnsReply With(std::vector<DnsRecord> answers)
{
    DnsReply r;
    r.answers = std::move(answers);
    return r;
}

std::vector<Bytes> MakeSeeds()
{
    std::vector<DnsReply> replies;
    // Addresses: an A record named by a pointer; a CNAME and then an A
    // record, both named by labels; the question echoed in capitals.
    replies.push_back(With({A(7)}));
    replies.push_back(With({Cname(DnsName("a.bc")), [] {
                                DnsRecord r = A(8);
                                r.name = DnsName("c.de");
                                return r;
                            }()}));
    DnsReply capitals = With({A(9)});
    capitals.questions = {"A.BC"};
    replies.push_back(capitals);
    // No address: an error code; no answer; a CNAME alone.
    DnsReply error;
    error.flags = 0x8183;
    replies.push_back(error);
    replies.push_back(With({}));
    replies.push_back(With({Cname()}));
    // Not this query's answer: a question about another name; a datagram
    // that is no response.
    DnsReply other = With({A(7)});
    other.questions = {"x.bc"};
    replies.push_back(other);
    DnsReply query = With({A(7)});
    query.flags = 0x0100;
    replies.push_back(query);
    // Unreadable: two questions; a question of another type; an AAAA
    // answer; an A record whose data runs past the datagram; an answer
    // named by a pointer past the datagram; a label with top bits 01.
    DnsReply two = With({A(7)});
    two.questions = {"a.bc", "a.bc"};
    replies.push_back(two);
    DnsReply aaaa = With({});
    aaaa.questionType = kDnsTypeAaaa;
    replies.push_back(aaaa);
    DnsRecord six;
    six.type = kDnsTypeAaaa;
    six.data = Bytes(16, 0x20);
    replies.push_back(With({six}));
    DnsRecord past = A(7);
    past.dataLength = 40;
    replies.push_back(With({past}));
    DnsRecord far = A(7);
    far.name = DnsPointer(0x3FF);
    replies.push_back(With({far}));
    DnsRecord odd = A(7);
    odd.name = {0x41, 'x', 0};
    replies.push_back(With({odd}));

    std::vector<Bytes> seeds;
    for (const DnsReply& r : replies)
        seeds.push_back(MakeDnsReply(r));
    return seeds;
}

TEST(DnsReplySeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "os_dns_reply_fuzz", "bin");
}

}  // namespace
