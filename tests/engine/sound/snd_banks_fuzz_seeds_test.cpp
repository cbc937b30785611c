// The seed inputs of the banks' fuzz target (fuzz/corpus/snd_banks_fuzz/
// seed-*.bin: a selector byte, 0 a sound bank entry, 1 a bank group entry
// whose references name the target's game objects 0x10 to 0x13, 2 a bank
// list file, then the bytes) are made here by the writer.
#include "tests/fuzz_seeds.h"
#include "tools/lib/sound_binding_writer.h"

#include <gtest/gtest.h>

using namespace KovaTools;

namespace {

Bytes Seed(std::uint8_t ucSelector, const Bytes& bytes)
{
    Bytes seed{ucSelector};
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    return seed;
}

std::vector<Bytes> MakeSeeds()
{
    SoundBank current;
    current.bankKey = 0x99;
    current.sourceIds = {0x10000001u, 0x10000002u};
    SoundBank old = current;
    old.format = 0x00001;
    old.keyFlags = 0;

    BankGroupEntry plain;
    plain.index = 0;
    plain.editorId = 0x10000003u;
    plain.values = {1, 2, 3, 4};
    BankGroupEntry objects = plain;
    objects.index = 2;
    objects.name = "with objects";
    objects.hasObjects = 1;
    objects.objects = {0x10, 0x11, 0xFFFFFFFFu, 0x13};
    BankGroupEntry legacy = plain;
    legacy.index = 3;
    legacy.format = 0x00002;
    legacy.oldReference = 0x12;
    BankGroupEntry noBlock = plain;
    noBlock.index = 4;
    noBlock.format = 0x10001;
    BankGroup group;
    group.flags = 0x11;
    group.bankKey = 0x98;
    group.radius = 20.0f;
    group.entries = {plain, objects, legacy, noBlock};

    return {Seed(0, MakeEntry(WriteSoundBank(current))), Seed(0, MakeEntry(WriteSoundBank(old))),
            Seed(1, MakeBankGroupEntry(group)), Seed(1, MakeBankGroupEntry(BankGroup{})),
            Seed(2, WriteBankList({{1, {0x10000001u, 0x20000001u}}, {2, {}}, {0x90000000u, {0x50000000u}}}))};
}

TEST(SND_BanksFuzzSeeds, TheSavedSeedsAreTheWritersOutput)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "snd_banks_fuzz", "bin");
}

}  // namespace
