// The seed inputs of the world types' fuzz target (fuzz/corpus/
// wor_types_fuzz/seed-*.bin, one resource entry each, stored by the target
// under every world type), made here by the writers: the test checks that the
// saved seeds are what the writers make, and with KOVA_WRITE_FUZZ_SEEDS set
// writes them again. The keys are those of the target's archive: a game
// object 0x10, a blob 0x20, a navigation shape 0x30, the fuzzed entry from
// 0x1000 on in the order
// world, object table, navigation-shape list, world settings, key list,
// timeline.
#include "engine/world/seq_timeline_types.h"
#include "tests/fuzz_seeds.h"
#include "tools/lib/timeline_writer.h"
#include "tools/lib/world_writer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KovaTools;

namespace {

constexpr std::uint32_t kObject = 0x10, kBlob = 0x20, kNavShape = 0x30, kWorld = 0x1000;

Timeline TimelineSeed(bool nested)
{
    TimelineKey event;
    event.type = SEQ_C_ucEventKeyType;
    event.start = 0.1f;
    event.end = 0.5f;
    event.fields = Bytes(4, 0);
    TimelineContainer plain;
    plain.type = SEQ_C_ucPlainContainerType;
    plain.keys = {event, event};
    plain.fields = Bytes(4, 0);
    TimelineTrack track;
    track.target = TimelineTarget::Object;
    track.targetKey = kObject;
    track.containers = {plain};
    Timeline t;
    t.tracks = {track};
    if (nested) {
        TimelineKey child;
        child.type = SEQ_C_ucNestedTimelineKeyType;
        child.end = 1.0f;
        child.fields = Bytes(4, 0);
        child.references = {kWorld + 5};
        ByteWriter flags;
        flags.U32(0);
        child.fields.insert(child.fields.end(), flags.Data().begin(), flags.Data().end());
        TimelineContainer value;
        value.type = SEQ_C_ucValueContainerType;
        value.keys = {child};
        value.fields = Bytes(5, 1);
        t.tracks.push_back(TimelineTrack{TimelineTarget::Owner, 0, 0, {value}, "second", 0});
        t.events = {{0.1f, 0, 0}};
    }
    return t;
}

std::vector<Bytes> MakeSeeds()
{
    WorldResource world;
    world.objectTableKey = kWorld + 1;
    world.settingsKey = kWorld + 3;
    world.navShapeListKey = kWorld + 2;
    world.aiKey = kBlob;
    world.bankKeys = {kBlob};
    world.menuKeys = {kBlob, 0x999};
    world.hasWorldWords = world.hasSaveKey = world.hasItem19 = true;
    WorldResource old;
    old.version = 1;
    old.noBanks = true;
    old.subWorldKeys = {kWorld};
    WorldSettings settings;
    settings.version = 2;
    settings.activators = {{kObject, 1.5f}, {kBlob, 2.5f}};
    settings.fontKey = kBlob;
    EngineState state;
    state.firstWorldKey = kWorld;
    state.keyListKey = kWorld + 4;
    state.values = {1, 2, 3};
    return {
        MakeWorld(world),
        MakeWorld(old),
        MakeObjectTable({kObject, kBlob, 0xFFFFFFFFu}),
        MakeNavShapeList({kNavShape}),
        MakeWorldSettings(settings),
        MakeWorldSettings({}),
        MakeEngineState(state),
        MakeKeyList({kWorld, 0x999}),
        MakeTimeline(TimelineSeed(false)),
        MakeTimeline(TimelineSeed(true)),
    };
}

TEST(WorldFuzzSeeds, SavedSeedsAreWhatTheWritersMake)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "wor_types_fuzz", "bin");
}

}  // namespace
