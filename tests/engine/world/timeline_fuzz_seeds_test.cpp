// The seed inputs of the timeline fuzz target (fuzz/corpus/seq_timeline_fuzz/
// seed-*.bin, one timeline entry each), made here by the timeline writer: the
// test checks that the saved seeds are what the writer makes, and with
// KOVA_WRITE_FUZZ_SEEDS set writes them again. The keys are those of the
// target's archive: a game object 0x10, a mix preset 0x20, an animation 0x21,
// a camera setting 0x22, a bank group 0x23, a sound bank 0x24 and the fuzzed
// timeline 0x1000.
#include "tests/fuzz_seeds.h"
#include "tools/lib/timeline_writer.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace KovaTools;

namespace {

constexpr std::uint32_t kObject = 0x10, kMixPreset = 0x20, kAnimation = 0x21, kCameraSetting = 0x22,
                        kBankGroup = 0x23, kSoundBank = 0x24, kTimeline = 0x1000, kAbsent = 0x777;

std::vector<Bytes> MakeSeeds()
{
    // Every type aimed at the owner, each key naming a resource of its own
    // type, all of which load; the same aimed at the object, its mix-preset,
    // animation, camera and sound keys naming nothing. The nested key playing
    // the timeline it lies in is not started.
    EveryTypeKeys keys;
    keys.object = kObject;
    keys.timeline = kTimeline;
    keys.mixPreset = kMixPreset;
    keys.animation = kAnimation;
    keys.cameraSetting = kCameraSetting;
    keys.bankGroup = kBankGroup;
    keys.soundBank = kSoundBank;
    const Timeline owner = MakeEveryTypeTimeline(keys);
    EveryTypeKeys absent = {kObject, kObject, kTimeline, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent};
    const Timeline object = MakeEveryTypeTimeline(absent);
    Timeline stored = owner;
    stored.events = {{0.1f, 0, 0}, {0.2f, 1, 0}, {0.4f, 2, 1}, {0.9f, 7, 2}};
    // Keys of zero length at the ends of the course, played by one step.
    Timeline ends;
    TimelineContainer plain;
    plain.fields = ByteWriter().U32(0).Take();
    plain.keys = {MakeAnimationKey(0.0f, 0.0f, kAbsent, 1), MakeSignalKey(1.0f, 1.0f, 2),
                  MakeObjectEventKey(0.0f, 1.0f, kObject), MakeCameraKey(0.0f, 1.0f, kAbsent, 0, 0.1f, 0.0f, 0)};
    TimelineTrack named;
    named.target = TimelineTarget::Name;
    named.targetName = 3;
    named.containers = {plain};
    TimelineTrack track;
    track.containers = {plain, MakeSoundContainer({}, 9)};
    ends.tracks = {track, named};
    ends.duration = 0.0f;
    // Nested keys that play the timeline they are in, with length and
    // without, both ways: each level would start the next several times.
    Timeline loop;
    TimelineContainer nests;
    nests.fields = ByteWriter().U32(0).Take();
    for (const auto& [start, end, flags] : {std::tuple{0.2f, 0.6f, 0x4u}, std::tuple{0.3f, 0.7f, 0u},
                                           std::tuple{0.4f, 0.4f, 0u}, std::tuple{0.4f, 0.4f, 0x5u}}) {
        TimelineKey nested;
        nested.type = 1;
        nested.start = start;
        nested.end = end;
        nested.fields = ByteWriter().U32(0).U32(flags).Take();
        nested.references = {kTimeline};
        nests.keys.push_back(nested);
    }
    loop.tracks = {TimelineTrack{}};
    loop.tracks[0].containers = {nests};
    return {MakeTimeline(owner), MakeTimeline(object), MakeTimeline(stored), MakeTimeline(ends),
            MakeTimeline(Timeline{}), MakeTimeline(loop)};
}

TEST(TimelineFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "seq_timeline_fuzz", "bin");
}

}  // namespace
