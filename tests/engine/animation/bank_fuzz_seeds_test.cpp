// The seed inputs of the bank fuzz target (fuzz/corpus/ani_bank_fuzz/
// seed-*.bin) are made here by the bank writer: the test checks that the
// saved seeds are what the writer makes, and with KOVA_WRITE_FUZZ_SEEDS set
// it writes them again. An input is the count of references, one selector
// byte per reference (0-2 the archive's lists 0x30-0x32, 3 an entry of
// another type, 4 a set, 5 an absent key, 6 the key -1, 7 the key 0), then
// the bank's payload.
#include "tests/fuzz_seeds.h"
#include "tools/lib/animation_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace KovaTools;

namespace {

constexpr std::uint32_t kChoices[] = {0x30, 0x31, 0x32, 0x40, 0x20, 0x999, 0xFFFFFFFFu, 0};

Bytes Input(const Bank& bank)
{
    std::vector<std::uint32_t> refs;
    const Bytes payload = BankPayload(bank, &refs);
    ByteWriter w;
    w.U8(static_cast<std::uint8_t>(refs.size()));
    for (std::uint32_t k : refs)
        w.U8(static_cast<std::uint8_t>(std::find(std::begin(kChoices), std::end(kChoices), k) - std::begin(kChoices)));
    w.Raw(payload);
    return w.Take();
}

std::vector<Bytes> MakeSeeds()
{
    Bank flat;
    flat.listKeys = {0x30, 0xFFFFFFFFu, 0x31, 0x40};
    Bank none;
    none.listKeys = {0, 0x20};
    Bank tree;
    tree.tree = true;
    tree.groups = {{"walk", {"slow", "fast"}}, {"idle", {}}};
    tree.root = {1, 0, "root", 0, 0, {}};
    BankNode group{3, 1, "group", 4, 0, {}};
    group.children = {{2, 0, "", 0, 0x31, {}}, {2, 0, "", 0, 0x999, {}}};
    tree.root.children = {{2, 0, "", 0, 0x30, {}}, group, {4, 2, "end", 9, 0, {}}, {2, 0, "", 0, 0x32, {}}};
    Bank deep;
    deep.tree = true;
    deep.root = {1, 0, "a", 0, 0, {}};
    BankNode* at = &deep.root;
    for (int i = 0; i < 12; ++i) {
        at->children.push_back({1, std::uint8_t(i), "n", 0, 0, {}});
        at = &at->children.back();
    }
    at->children.push_back({2, 0, "", 0, 0x30, {}});
    return {Input(flat), Input(none), Input(tree), Input(deep)};
}

TEST(AnimationBankFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "ani_bank_fuzz", "bin");
}

}  // namespace
