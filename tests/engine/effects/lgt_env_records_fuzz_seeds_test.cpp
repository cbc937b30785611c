// The seed inputs of the light and environment record fuzz target
// (fuzz/corpus/lgt_env_records_fuzz/seed-*.bin), made here by the effects
// writer: a kind byte (0 lights, 1 environments) and one entry of records.
// The test checks that the saved seeds are what the writer makes, and with
// KOVA_WRITE_FUZZ_SEEDS set writes them again.
#include "tests/fuzz_seeds.h"
#include "tools/lib/effects_writer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KovaTools;

namespace {

Bytes Seed(std::uint8_t kind, const Bytes& payload, std::vector<std::uint32_t> references)
{
    EntryOptions options;
    options.references = std::move(references);
    options.forceReferenceTable = true;
    Bytes seed{kind};
    const Bytes entry = MakeEntry(payload, options);
    seed.insert(seed.end(), entry.begin(), entry.end());
    return seed;
}

std::vector<Bytes> MakeSeeds()
{
    std::vector<Bytes> seeds;
    // Lights: every kind at the first and last versions, a kind-4 light and
    // a shadowing sun with day keys, one after another.
    for (std::uint8_t v : {0, 5, 10, 13}) {
        ByteWriter w;
        std::vector<std::uint32_t> references;
        for (std::uint8_t kind : {1, 2, 3, 4}) {
            Light l;
            l.version = v;
            l.kind = kind;
            l.extraWord = 1;
            if (kind == 3) {
                l.flags = 0x4800;
                l.dayKeyMask = 0x8001;
            }
            w.Raw(MakeLightRecord(l));
            const std::vector<std::uint32_t> table = LightReferenceTable(l);
            references.insert(references.end(), table.begin(), table.end());
        }
        seeds.push_back(Seed(0, w.Data(), references));
    }
    // Environments of every curve version, each entry holding two.
    for (std::uint8_t v : {0, 1, 2, 3, 4}) {
        Environment e;
        e.version = v;
        e.versionByte = v != 0;
        e.masks = {0x8001, 0x3, 0x1, 0x10};
        ByteWriter w;
        w.Raw(MakeEnvironmentRecord(e)).Raw(MakeEnvironmentRecord(e));
        seeds.push_back(Seed(1, w.Data(), {}));
    }
    return seeds;
}

TEST(LightEnvironmentFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "lgt_env_records_fuzz", "bin");
}

}  // namespace
