// The seeds of the object load's fuzz target (fuzz/corpus/vusk_objects_fuzz):
// object files the writer makes, whole and damaged. The test checks that the
// saved seeds are these (with KOVA_WRITE_FUZZ_SEEDS set it writes them again)
// and loads each, which must end in an object or a refusal.
#include "tests/fuzz_seeds.h"

#include "ExternLibs/Vusk/snd_project_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace KovaTools;
using namespace snd_project_test;

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

std::vector<Bytes> Seeds()
{
    std::vector<Bytes> seeds;
    // One event of each type.
    seeds.push_back(WriteVuskEvent(VuskEvent::Resource(1, 1, 2).Set(12, 0x8000)));
    seeds.push_back(WriteVuskEvent(VuskEvent::Stop(2, 1)));
    seeds.push_back(WriteVuskEvent(VuskEvent::Make(3, 3)));
    seeds.push_back(WriteVuskEvent(VuskEvent::StopNGo(4, kNone, 1)));
    seeds.push_back(WriteVuskEvent(VuskEvent::Resource(5, 5, 2)));
    seeds.push_back(WriteVuskEvent(VuskEvent::Resource(6, 6, 2)));
    seeds.push_back(WriteVuskEvent(VuskEvent::Resource(7, 7, 2)));
    seeds.push_back(WriteVuskEvent(VuskEvent::Make(8, 8).Set(8, 3)));
    seeds.push_back(WriteVuskEvent(VuskEvent::Resource(9, 9, 2)));
    seeds.push_back(WriteVuskEvent(VuskEvent::Make(10, 10).Set(24, kNone)));
    VuskEvent switchEvent = VuskEvent::Switch(11, {{1, 0}, {3, 7}}, 2);
    switchEvent.listOffset = 8;
    seeds.push_back(WriteVuskEvent(switchEvent));
    seeds.push_back(WriteVuskEvent(VuskEvent::Multi(12, {1, 2, 3})));
    // Damaged events: a short block, a list past its data, an unknown type.
    VuskEvent shortEvent = VuskEvent::Make(13, 1);
    shortEvent.payloadSize = 99;
    seeds.push_back(WriteVuskEvent(shortEvent));
    VuskEvent longList = VuskEvent::Multi(14, {1});
    longList.countOverride = 5;
    seeds.push_back(WriteVuskEvent(longList));
    seeds.push_back(WriteVuskEvent(VuskEvent::Make(15, 13)));
    // Sound data, a resource, a streamed kind.
    seeds.push_back(WriteVuskObject(kVuskSoundDataKind, {1, 2, 3, 4}));
    seeds.push_back(WriteVuskObject(kVuskResourceKind, Bytes(140, 0)));
    seeds.push_back(WriteVuskObject(0x50000000, {}));
    // Projects: with every table, an old version, damaged tables.
    VuskProject project;
    project.gap = 4;
    project.reverbPresets = {Bytes(112, 1)};
    project.occlusionMaterials = {Bytes(44, 2)};
    project.mttChannels = {{"music", 3}};
    project.soundTextures = {{7, 0x20000001, 0, 0}};
    project.bankSets = {{"set", {"a", "b"}}};
    project.sndTocCounts[5] = 1;
    seeds.push_back(WriteVuskProject(project));
    VuskProject old;
    old.version = 0x001B0000;
    seeds.push_back(WriteVuskProject(old));
    VuskProject outside = project;
    outside.tableOverrides[224] = {0, 40};
    seeds.push_back(WriteVuskProject(outside));
    VuskProject noToc;
    noToc.emptySndToc = true;
    seeds.push_back(WriteVuskProject(noToc));
    // Resources of every type, then damaged lists.
    seeds.push_back(WriteVuskResource(VuskSequence(0x21, {0x28, 0x28, 0x28}, 1, 1, 1, 2, 3.0f)));
    seeds.push_back(WriteVuskResource(VuskSwitch(0x22, {{0x28, 0}, {0x28, 4}}, 2, 4, 1)));
    seeds.push_back(WriteVuskResource(VuskRandom(0x23, {{0x28, 32768, 0}, {0x28, 32768, 1}}, 8192, 0, 1)));
    seeds.push_back(WriteVuskResource(VuskTheme(0x24, {{0x28, {1, 0, 0, 0}}, {0x28, {}}}, 0x28, 0, 12.0f, 0xFFFF0000, 0,
                                                0x8000, 2)));
    const VuskCurve volume = {0, 3, {{0.0f, 0.0f}, {1.0f, -12.0f}}};
    const VuskCurve pitch = {1, 4, {{0.0f, 1.0f}, {0.5f, 2.0f}, {1.0f, 0.5f}}};
    seeds.push_back(WriteVuskResource(VuskMultiLayer(0x25, {{0x28, -1, 0, {volume}}, {0x28, 5, 1, {volume, pitch}}})));
    seeds.push_back(WriteVuskResource(VuskSilence(0x28, 0.75f)));
    SoundResource sample;
    sample.editorId = 0x26;
    sample.words = {{28, 0x30000001}, {52, 1}, {60, 1}, {68, 1}, {72, 22050}, {76, 44100}, {80, 100}, {84, 200}};
    seeds.push_back(WriteVuskResource(sample));
    SoundResource multitrack;
    multitrack.editorId = 0x27;
    multitrack.type = 6;
    const std::uint32_t track[12] = {22050, 1, 1, 0, 100, 2};
    for (std::uint32_t word : track)
        for (int i = 0; i < 4; ++i)
            multitrack.data.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    multitrack.dataOffset = static_cast<std::uint32_t>(multitrack.data.size());
    multitrack.data.resize(multitrack.data.size() + 32, 0);
    multitrack.words = {{48, 1}, {52, 3}, {112, 0x30000001}, {120, 44100}, {124, 32}};
    seeds.push_back(WriteVuskResource(multitrack));
    SoundResource longSequence = VuskSequence(0x29, {0x28});
    longSequence.words.push_back({44, 3});
    seeds.push_back(WriteVuskResource(longSequence));
    SoundResource farCurves = VuskMultiLayer(0x2A, {{0x28, -1, 0, {volume}}});
    farCurves.data[8] = 0xFF;
    seeds.push_back(WriteVuskResource(farCurves));
    // Lists that name their own resource, and a sample at a rate of 0.
    seeds.push_back(WriteVuskResource(VuskSequence(0x2B, std::vector<std::uint32_t>(64, 0x2B))));
    seeds.push_back(WriteVuskResource(VuskRandom(0x2C, std::vector<VuskRandomPart>(64, {0x2C, 1000}))));
    SoundResource still = sample;
    still.editorId = 0x2D;
    still.words.push_back({72, 0});
    seeds.push_back(WriteVuskResource(still));
    return seeds;
}

class VuskObjectsFuzzSeeds : public ProjectFixture {};

TEST_F(VuskObjectsFuzzSeeds, AreTheWritersObjects)
{
    const std::vector<Bytes> seeds = Seeds();
    kova_test::ExpectSavedSeeds(seeds, "vusk_objects_fuzz", "bao");
    VuskObjectFactory factory;
    u32 ulLoaded = 0;
    for (const Bytes& seed : seeds) {
        void* pObject = nullptr;
        u32 ulTag = 0;
        const s32 lResult = factory.LoadObjectFromMemory(0x1000, seed.data(), u32(seed.size()), &pObject, &ulTag);
        EXPECT_EQ(lResult == SND_C_hrOk, pObject != nullptr);
        if (pObject) {
            ++ulLoaded;
            factory.UnloadObject(0x1000, pObject, ulTag);
        }
    }
    // Every event but the three damaged ones, the sound data, the two
    // projects whose tables lie inside their data, the whole resources but
    // the sample (no mixer to load it), and the two lists naming their own
    // resource: with no project started their parts bind to nothing (the
    // resource tests refuse them on a project).
    EXPECT_EQ(ulLoaded, 12u + 1u + 2u + 7u + 2u);
}

}  // namespace
