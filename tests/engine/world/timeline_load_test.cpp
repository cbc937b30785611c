// Reading timeline resources: sizes, tables and events computed from the
// tracks, the track limit, stored events, damaged entries, and the loader's
// part (object targets, the key manager's table, release).
#include "tests/engine/world/timeline_fixture.h"

#include "engine/foundation/loa_big_fixture.h"
#include "engine/world/eng_state.h"
#include "engine/world/seq_module.h"
#include "engine/world/seq_sound_key.h"
#include "engine/world/seq_timeline_types.h"
#include "tools/lib/world_writer.h"

#include <cmath>

namespace kova_test {
namespace {

using namespace KovaTools;

TimelineKey SoundKey(float start, float end)
{
    TimelineKey k;
    k.type = SEQ_C_ucSoundKeyType;
    k.start = start;
    k.end = end;
    k.fields = MakeSoundKeyFields({});
    k.references = {0};  // no bank group
    return k;
}

// Two tracks: on the owner a container with state holding a stateful key and
// a key of zero length, and a plain container; on a named target a sound
// container with a sound key.
Timeline TwoTracks()
{
    Timeline t;
    t.objectSize = 1234;  // stored sizes are not trusted
    t.stateSize = 5678;
    t.tracks.push_back(Track({Container(kStateContainer, {Key(kRecordingKey, 0.2f, 0.4f, 1), Key(kStatelessKey, 0.1f, 0.1f, 2)}),
                              Container(kPlainContainer, {Key(kRecordingKey, 0.2f, 0.3f, 3)})}));
    TimelineTrack named = Track({SoundContainerOf({SoundKey(0.5f, 0.6f)}, true, 1)});
    named.target = TimelineTarget::Name;
    named.targetName = 7;
    t.tracks.push_back(named);
    return t;
}

using TimelineLoad = TimelineTest;

TEST_F(TimelineLoad, TwoTracksGiveComputedSizesTablesAndSortedEvents)
{
    SEQ_st_Timeline* tl = ReadTimeline(TwoTracks());
    ASSERT_NE(tl, nullptr);
    EXPECT_EQ(tl->m_uwRefCount, 0);
    EXPECT_EQ(tl->m_uwListIndex, SEQ_C_uwNotListed);
    EXPECT_EQ(tl->m_fDuration, 1.0f);
    ASSERT_EQ(tl->m_stTracks.m_ulCount, 2u);

    const u32 objects = sizeof(SEQ_st_Timeline) + 2 * sizeof(SEQ_st_Track) + sizeof(StateContainer) +
                        sizeof(PlainContainer) + sizeof(SEQ_cl_SoundContainer) + 2 * sizeof(StateKey) + sizeof(PlainKey) +
                        sizeof(SEQ_cl_SoundKey);
    EXPECT_EQ(tl->m_ulObjectSize, objects);
    // 16 (container) + 8 (a 4-byte key state keeps the next one aligned) + 0
    // + 0 + 8 + the sound container's handle list + the sound key's state.
    static_assert(sizeof(SEQ_st_SoundContainerState) == 16 && sizeof(SEQ_st_SoundKeyState) == 24);
    EXPECT_EQ(tl->m_ulStateSize, 72u);

    // Containers in track order, each with its track and state offset.
    ASSERT_EQ(tl->m_stContainers.m_ulCount, 3u);
    const u32 containerTracks[] = {0, 0, 1}, containerOffsets[] = {0, 24, 32};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(SEQ_fn_pstContainerEntries(tl)[i].m_pstContainer->m_ulTrackIndex, containerTracks[i]) << i;
        EXPECT_EQ(SEQ_fn_pstContainerEntries(tl)[i].m_ulStateOffset, containerOffsets[i]) << i;
    }
    // Keys in container order: each state follows its container's state.
    ASSERT_EQ(SEQ_fn_ulKeyCount(tl), 4u);
    const u32 keyContainers[] = {0, 0, 1, 2}, keyOffsets[] = {16, 24, 24, 48};
    for (u32 i = 0; i < 4; ++i) {
        const SEQ_st_KeyEntry& e = SEQ_fn_pstKeyEntries(tl)[i];
        EXPECT_EQ(e.m_pstKey->m_ulKeyIndex, i);
        EXPECT_EQ(e.m_pstKey->m_ulContainerIndex, keyContainers[i]) << i;
        EXPECT_EQ(e.m_ulStateOffset, keyOffsets[i]) << i;
    }
    // By time, then container: the zero-length key gives one event.
    EXPECT_EQ(EventList(tl), (std::vector<std::string>{"0.10:2/0", "0.20:1/0", "0.20:3/1", "0.30:3/1", "0.40:1/0",
                                                        "0.50:0/2", "0.60:0/2"}));

    // A sequence's block holds each state at its offset.
    SEQ_st_Sequence* s = Start(tl, nullptr);
    ASSERT_NE(s->m_pStateBlock, nullptr);
    EXPECT_EQ(s->m_ulStateSize, 72u);
    EXPECT_EQ(*reinterpret_cast<u32*>(s->m_pStateBlock + 16), 0xC0DE0001u);
    EXPECT_EQ(*reinterpret_cast<u32*>(s->m_pStateBlock + 24), 0xC0DE0003u);
    EXPECT_EQ(reinterpret_cast<SEQ_st_SoundKeyState*>(s->m_pStateBlock + 48)->m_lHandle, -1);
    EXPECT_EQ(s->m_fPosition, SEQ_C_fBeforeStart);
    EXPECT_EQ(s->m_stActive.m_ulBitCount, 4u);
}

TEST_F(TimelineLoad, EventsWithEqualTimesGoByContainerThenKey)
{
    Timeline t;
    t.tracks.push_back(Track({Container(kPlainContainer, {Key(kStatelessKey, 0.5f, 0.5f, 1)}),
                              Container(kPlainContainer, {Key(kStatelessKey, 0.5f, 0.5f, 2), Key(kStatelessKey, 0.2f, 0.5f, 3)})}));
    t.tracks.push_back(Track({Container(kPlainContainer, {Key(kStatelessKey, 0.5f, 0.9f, 4)})}));
    SEQ_st_Timeline* tl = ReadTimeline(t);
    ASSERT_NE(tl, nullptr);
    EXPECT_EQ(EventList(tl), (std::vector<std::string>{"0.20:3/1", "0.50:1/0", "0.50:2/1", "0.50:3/1", "0.50:4/2",
                                                        "0.90:4/2"}));
    SEQ_fn_vReleaseTimeline(tl);
}

TEST_F(TimelineLoad, StoredTimelineOf255TracksKeeps254)
{
    Timeline t;
    for (u32 i = 0; i < 255; ++i)
        t.tracks.push_back(Track({Container(kPlainContainer, {Key(kStatelessKey, 0.5f, 0.5f, i)})}));
    // Read after the ignored track: it only lands if the reader kept its place.
    t.events = {{0.5f, 253, 253}};
    SEQ_st_Timeline* tl = ReadTimeline(t);
    ASSERT_NE(tl, nullptr);
    EXPECT_EQ(tl->m_stTracks.m_ulCount, 254u);
    EXPECT_EQ(SEQ_fn_ulKeyCount(tl), 254u);
    ASSERT_EQ(tl->m_stEvents.m_ulCount, 1u);
    EXPECT_EQ(SEQ_fn_pstEvents(tl)[0].m_uwKey, 253);
    EXPECT_EQ(tl->m_ulObjectSize,
              sizeof(SEQ_st_Timeline) + 254 * (sizeof(SEQ_st_Track) + sizeof(PlainContainer) + sizeof(PlainKey)));
    SEQ_fn_vReleaseTimeline(tl);
}

struct StoredCase {
    const char* name;
    std::vector<TimelineEvent> events;
    std::vector<std::string> expected;
};

TEST_F(TimelineLoad, StoredEventsReplaceComputedOnesOnlyWhenUsable)
{
    const std::vector<std::string> computed = {"0.20:1/0", "0.20:3/1", "0.30:3/1", "0.40:1/0"};
    const StoredCase cases[] = {
        {"kept as stored", {{0.25f, 1, 1}, {0.7f, 0, 0}}, {"0.25:3/1", "0.70:1/0"}},
        {"key out of range", {{0.25f, 2, 1}}, computed},
        {"container out of range", {{0.25f, 1, 2}}, computed},
        {"out of time order", {{0.7f, 0, 0}, {0.25f, 1, 1}}, computed},
        {"time not a number", {{std::nanf(""), 0, 0}}, computed},
    };
    for (const StoredCase& c : cases) {
        Timeline t;
        t.tracks.push_back(Track({Container(kPlainContainer, {Key(kRecordingKey, 0.2f, 0.4f, 1)}),
                                  Container(kPlainContainer, {Key(kRecordingKey, 0.2f, 0.3f, 3)})}));
        t.events = c.events;
        SEQ_st_Timeline* tl = ReadTimeline(t);
        ASSERT_NE(tl, nullptr) << c.name;
        EXPECT_EQ(EventList(tl), c.expected) << c.name;
        SEQ_fn_vReleaseTimeline(tl);
    }
}

TEST_F(TimelineLoad, EntryWithoutPayloadGivesNoTimeline)
{
    EXPECT_EQ(ReadTimeline(MakeEntry({})), nullptr);
}

TEST_F(TimelineLoad, DamagedEntryIsRefusedWhole)
{
    Timeline t = TwoTracks();
    t.tracks[1].containers[0].keys.push_back(Key(kRecordingKey, 0.7f, 0.8f, 9));
    std::vector<u32> refs;
    const Bytes payload = MakeTimelinePayload(t, &refs);

    // Cut inside the second track; cut by one byte (the stored-event count);
    // and the same entry with a key of a type nobody registered in the
    // second track, whose length nobody knows.
    Bytes cut(payload.begin(), payload.end() - 20);
    Bytes oneShort(payload.begin(), payload.end() - 1);
    Timeline u = TwoTracks();
    u.tracks[1].containers[0].keys.push_back(Key(5, 0.7f, 0.8f, 9));
    Bytes unknown = MakeTimelinePayload(u, &refs);

    for (const Bytes& bytes : {cut, oneShort, unknown}) {
        EntryOptions options;
        options.references = refs;
        bool overrun = false;
        EXPECT_EQ(ReadTimeline(MakeEntry(bytes, options), &overrun), nullptr);
        EXPECT_TRUE(overrun);
    }
}

TEST_F(TimelineLoad, KeyRangeThatIsNotANumberLeavesAnEmptyTimeline)
{
    Timeline t;
    t.tracks.push_back(Track({Container(kPlainContainer, {Key(kRecordingKey, std::nanf(""), 0.4f, 1)})}));
    t.duration = -2.0f;
    SEQ_st_Timeline* tl = ReadTimeline(t);
    ASSERT_NE(tl, nullptr);
    EXPECT_EQ(tl->m_stTracks.m_ulCount, 0u);
    EXPECT_EQ(SEQ_fn_ulKeyCount(tl), 0u);
    EXPECT_EQ(tl->m_stEvents.m_ulCount, 0u);
    EXPECT_EQ(tl->m_fDuration, 1.0f);
    // A sequence of it moves without touching anything.
    SEQ_st_Sequence* s = Start(tl, nullptr);
    SEQ_fn_vMoveTimelineTo(0.5f, s);
    EXPECT_EQ(s->m_fPosition, 0.5f);
    EXPECT_TRUE(Calls().empty());
}

// ---------------------------------------------------------------- through the loader

constexpr u32 kTimeline = 0x5000;
constexpr u32 kSecondTimeline = 0x5001;
constexpr u32 kObject = 0x900;
constexpr u32 kHolder = 0x6000;
constexpr u16 kTypeHolder = 3002;

// A resource holding timeline references as game objects do.
void* LoadHolder(s32 index, void*, u32, u32)
{
    if (BIG_fn_ulOpenEntry(index) == 0)
        return nullptr;
    SEQ_st_Module* module = SEQ_fn_pstNewSequenceModule();
    SEQ_fn_vReadTimelineReferences(&module->m_stTimelines);
    return module;
}

class TimelineLoader : public BigFileTest {
protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        ENG_fn_vInitGameObjectStore();
        SEQ_fn_vInitTimelineModule();
        // The recording key takes its number back from the engine's object
        // event key; the containers are the engine's.
        SEQ_fn_bRegisterKeyType(kRecordingKey, &g_oStateKeyType);
        LOA_fn_lRegisterType(&LoadHolder, kTypeHolder);
    }
    void TearDown() override
    {
        SEQ_fn_vCloseTimelineModule();
        SEQ_fn_vClearTypeRegistries();
        ENG_fn_vCloseGameObjectStore();
        BigFileTest::TearDown();
    }

    static Bytes ObjectTimeline()
    {
        Timeline t;
        TimelineTrack track = Track({Container(kPlainContainer, {Key(kRecordingKey, 0.2f, 0.4f, 1)})});
        // The module's own container of type 0 reads one word more than the
        // test's.
        track.containers[0].fields = Bytes(4, 0);
        track.target = TimelineTarget::Object;
        track.targetKey = kObject;
        t.tracks.push_back(track);
        return MakeTimeline(t);
    }
};

TEST_F(TimelineLoader, LoadsTimelineWithItsTargetObjectAndReleasesBoth)
{
    EXPECT_TRUE(LOA_fn_bHasLoadCallback(SEQ_C_uwTimelineType));
    BigFileWriter w;
    w.Add(kTimeline, kTypeTimeline, ObjectTimeline());
    w.Add(kObject, kTypeGameObject, MakeGameObject({}));
    ASSERT_TRUE(OpenMain(w));

    auto* tl = static_cast<SEQ_st_Timeline*>(Load(kTimeline, 1));
    ASSERT_NE(tl, nullptr);
    EXPECT_EQ(tl->m_uwRefCount, 1);
    EXPECT_EQ(BIG_fn_lGetKeyOfObject(tl), kTimeline);
    const SEQ_st_Track* track = ENG_fn_pArrayData<SEQ_st_Track*>(&tl->m_stTracks)[0];
    auto* object = static_cast<GAO_st_GameObject*>(track->m_pTarget);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_uwRefCount, 1);
    EXPECT_EQ(BIG_fn_lGetKeyOfObject(object), kObject);
    const u32 live = GAO_fn_ulLiveObjectCount();

    // The object target plays on the object, whoever owns the sequence.
    SEQ_st_Sequence s;
    SEQ_fn_bHoldTimeline(tl);
    SEQ_fn_vInitSequence(&s, nullptr, tl);
    EXPECT_EQ(ENG_fn_pArrayData<GAO_st_GameObject*>(&s.m_stTargets)[0], object);
    SEQ_fn_vFreeSequence(&s);
    EXPECT_EQ(tl->m_uwRefCount, 1);

    SEQ_fn_vReleaseTimeline(tl);
    EXPECT_EQ(BIG_fn_lGetKeyOfObject(tl), BIG_Key(-1));
    EXPECT_EQ(GAO_fn_ulLiveObjectCount(), live - 1);
}

// A cut timeline whose nested key names the timeline itself has asked for
// its own entry before it is refused: that request is answered, not read
// again (which would ask again for ever), and the refused timeline goes once
// the loader is idle.
TEST_F(TimelineLoader, ACutTimelineNamingItselfIsRefusedOnce)
{
    TimelineKey nested;
    nested.type = SEQ_C_ucNestedTimelineKeyType;
    nested.end = 1.0f;
    nested.fields = Bytes(8, 0);
    nested.references = {kTimeline};
    TimelineContainer container = Container(kPlainContainer, {nested});
    container.fields = Bytes(4, 0);
    Timeline t;
    t.tracks.push_back(Track({container}));
    Bytes entry = MakeTimeline(t);
    entry.pop_back();
    BigFileWriter w;
    w.Add(kTimeline, kTypeTimeline, entry);
    ASSERT_TRUE(OpenMain(w));
    EXPECT_EQ(Load(kTimeline, 1), nullptr);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kTimeline)), nullptr);
    // Read again later, it is refused again (and asks for nothing more).
    EXPECT_EQ(Load(kTimeline, 1), nullptr);
}

// Keys naming an entry of another type would be read, and released, as the
// type they expect: a game object as a timeline or a sound bank group, a
// timeline as a game object.
// They are left out; the timeline and the holder still load.
TEST_F(TimelineLoader, KeysNamingAnotherTypeAreLeftOut)
{
    TimelineKey nested;
    nested.type = SEQ_C_ucNestedTimelineKeyType;
    nested.end = 1.0f;
    nested.fields = Bytes(8, 0);
    nested.references = {kObject};
    TimelineKey sound;
    sound.type = SEQ_C_ucSoundKeyType;
    sound.end = 1.0f;
    sound.fields = MakeSoundKeyFields({});
    sound.references = {kObject};
    TimelineContainer container = Container(kPlainContainer, {nested, sound});
    container.fields = Bytes(4, 0);
    TimelineTrack track = Track({container});
    track.target = TimelineTarget::Object;
    track.targetKey = kSecondTimeline;
    Timeline t;
    t.tracks.push_back(track);
    BigFileWriter w;
    w.Add(kTimeline, kTypeTimeline, MakeTimeline(t));
    w.Add(kSecondTimeline, kTypeTimeline, MakeTimeline(Timeline{}));
    w.Add(kObject, kTypeGameObject, MakeGameObject({}));
    EntryOptions options;
    options.references = {kObject, kSecondTimeline};
    w.Add(kHolder, kTypeHolder, MakeEntry(ByteWriter().U8(2).Take(), options));
    ASSERT_TRUE(OpenMain(w));

    auto* tl = static_cast<SEQ_st_Timeline*>(Load(kTimeline, 1));
    ASSERT_NE(tl, nullptr);
    const SEQ_st_Track* loaded = ENG_fn_pArrayData<SEQ_st_Track*>(&tl->m_stTracks)[0];
    EXPECT_EQ(loaded->m_pTarget, nullptr);
    const SEQ_st_Container* holder = ENG_fn_pArrayData<SEQ_st_Container*>(&loaded->m_stContainers)[0];
    const auto* key = static_cast<const SEQ_st_NestedTimelineKey*>(ENG_fn_pArrayData<SEQ_st_Key*>(&holder->m_stKeys)[0]);
    EXPECT_EQ(key->m_pstTimeline, nullptr);
    const auto* soundKey = static_cast<const SEQ_cl_SoundKey*>(ENG_fn_pArrayData<SEQ_st_Key*>(&holder->m_stKeys)[1]);
    EXPECT_EQ(soundKey->m_pBankGroup, nullptr);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kObject)), nullptr);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kSecondTimeline)), nullptr);

    auto* module = static_cast<SEQ_st_Module*>(Load(kHolder));
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(module->m_stTimelines.m_ulCount, 2u);
    auto** timelines = ENG_fn_pArrayData<SEQ_st_Timeline*>(&module->m_stTimelines);
    EXPECT_EQ(timelines[0], nullptr);
    EXPECT_EQ(BIG_fn_lGetKeyOfObject(timelines[1]), kSecondTimeline);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kObject)), nullptr);

    SEQ_fn_vReleaseSequenceModule(module);
    SEQ_fn_vReleaseTimeline(tl);
}

TEST_F(TimelineLoader, ObjectTargetThatDoesNotLoadPlaysOnNothing)
{
    BigFileWriter w;
    w.Add(kTimeline, kTypeTimeline, ObjectTimeline());  // kObject is not in the file
    ASSERT_TRUE(OpenMain(w));
    auto* tl = static_cast<SEQ_st_Timeline*>(Load(kTimeline, 1));
    ASSERT_NE(tl, nullptr);
    GAO_st_GameObject* owner = GAO_fn_pstNewGameObject();
    SEQ_st_Sequence s;
    SEQ_fn_bHoldTimeline(tl);
    SEQ_fn_vInitSequence(&s, owner, tl);
    EXPECT_EQ(ENG_fn_pArrayData<GAO_st_GameObject*>(&s.m_stTargets)[0], nullptr);
    SEQ_fn_vFreeSequence(&s);
    SEQ_fn_vReleaseTimeline(tl);
}

TEST_F(TimelineLoader, ObjectReadsItsTimelineReferencesCounted)
{
    BigFileWriter w;
    Timeline empty;
    w.Add(kTimeline, kTypeTimeline, MakeTimeline(empty));
    w.Add(kSecondTimeline, kTypeTimeline, MakeTimeline(empty));
    EntryOptions options;
    options.references = {kTimeline, kSecondTimeline};
    w.Add(kHolder, kTypeHolder, MakeEntry(ByteWriter().U8(2).Take(), options));
    ASSERT_TRUE(OpenMain(w));

    auto* module = static_cast<SEQ_st_Module*>(Load(kHolder));
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(module->m_stTimelines.m_ulCount, 2u);
    auto** timelines = ENG_fn_pArrayData<SEQ_st_Timeline*>(&module->m_stTimelines);
    EXPECT_EQ(BIG_fn_lGetKeyOfObject(timelines[0]), kTimeline);
    EXPECT_EQ(BIG_fn_lGetKeyOfObject(timelines[1]), kSecondTimeline);
    EXPECT_EQ(timelines[0]->m_uwRefCount, 1);
    EXPECT_TRUE(SEQ_fn_bModuleHasTimelines(module));

    // Marks go by the key manager's index of the resource.
    SEQ_fn_vMarkResource(timelines[1]);
    SEQ_fn_vMarkResource(timelines[1]);
    EXPECT_TRUE(SEQ_fn_bIsResourceMarked(timelines[1]));
    EXPECT_FALSE(SEQ_fn_bIsResourceMarked(timelines[0]));
    GAO_st_GameObject* unrecorded = GAO_fn_pstNewGameObject();
    SEQ_fn_vMarkResource(unrecorded);
    EXPECT_FALSE(SEQ_fn_bIsResourceMarked(unrecorded));
    SEQ_fn_vClearMarkedResources();
    EXPECT_FALSE(SEQ_fn_bIsResourceMarked(timelines[1]));

    SEQ_st_Timeline* first = timelines[0];
    SEQ_st_Module* clone = SEQ_fn_pstCloneSequenceModule(module);
    EXPECT_EQ(first->m_uwRefCount, 2);
    SEQ_fn_vReleaseSequenceModule(module);
    EXPECT_EQ(first->m_uwRefCount, 1);
    EXPECT_EQ(BIG_fn_lGetKeyOfObject(first), kTimeline);
    SEQ_fn_vReleaseSequenceModule(clone);
    EXPECT_EQ(BIG_fn_lGetKeyOfObject(first), BIG_Key(-1));
}

}  // namespace
}  // namespace kova_test
