// The seed inputs of the sound actions' fuzz target (fuzz/corpus/
// snd_actions_fuzz/seed-*.bin: a selector byte, 0 a sound component block,
// 1 an event action, 2 a mix-preset action, 3 a volumetric action, 4 an
// action list, then the entry; references name the target's game objects
// 0x10 to 0x13, bank group 0x20, sound bank 0x21 and event action 0x30) are
// made here by the writer.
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

Bytes Component(const ObjectSoundComponent& c)
{
    EntryOptions options;
    options.forceReferenceTable = true;
    const Bytes payload = WriteObjectSoundComponent(c, &options.references);
    return MakeEntry(payload, options);
}

std::vector<Bytes> MakeSeeds()
{
    ObjectSoundComponent bank;
    bank.flags = 0x2 | 0x8 | 0x80;
    bank.bankGroup = 0x20;
    bank.bank = 0x21;
    bank.rollOff = {1.0f, 2.0f, 3.0f, 4.0f};
    ObjectSoundComponent slots;
    slots.flags = 0x40 | 0x8;
    slots.slotGroups[2] = 0x20;
    slots.actionKind = 0;
    slots.action = 0x30;

    EventAction event;
    event.flags = 0x41;
    event.target = 0x11;
    event.delay = 0.5f;
    event.slot = 3;
    EventAction otherKind = event;
    otherKind.kind = 7;
    MixPresetAction preset;
    preset.time = 1.0f;
    VolumetricAction volumetric;
    volumetric.target = 0x12;
    volumetric.bank = 0x21;
    volumetric.mask = 0x3F;
    VolumetricAction kindTwo = volumetric;
    kindTwo.kind = 2;

    return {Seed(0, Component(bank)),
            Seed(0, Component(slots)),
            Seed(1, MakeEventAction(event)),
            Seed(1, MakeEventAction(otherKind)),
            Seed(2, MakeMixPresetAction(preset)),
            Seed(3, MakeVolumetricAction(volumetric)),
            Seed(3, MakeVolumetricAction(kindTwo)),
            Seed(4, MakeActionList({0x30, 0xFFFFFFFFu, 0x30}))};
}

TEST(SND_ActionsFuzzSeeds, TheSavedSeedsAreTheWritersOutput)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "snd_actions_fuzz", "bin");
}

}  // namespace
