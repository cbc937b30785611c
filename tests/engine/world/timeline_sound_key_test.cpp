// The sound key: what it asks of the sound binding on entering, crossing
// and leaving its range, its slot use counters, its events for the target's
// sequence module, and its fields.
#include "tests/engine/world/timeline_fixture.h"
#include "tests/engine/world/higher_records.h"

#include "engine/world/seq_module.h"

namespace kova_test {
namespace {

using namespace KovaTools;

// The sound binding as the key sees it, recording each request.
struct FakeSound {
    // The answer given for whichever slot index is asked about.
    bool enabled = true;
    // Use counters for slots 0 to 15; the seam answers null for a slot beyond them.
    u32 counters[16] = {};
    std::vector<std::string> log;
    // Goes up by one with each play, so the first sound after a reset has handle 100.
    s32 nextHandle = 100;
    int slotSound = 0;  // its address is the sound of every component slot

    // The seam's functions capture nothing, so they share their state through this one instance.
    // It outlives a test and has to be reset before the next.
    static FakeSound& Get()
    {
        static FakeSound s;
        return s;
    }
    s32 Play(std::string entry)
    {
        log.push_back(std::move(entry));
        return nextHandle++;
    }
};

// Entries are matched to the seam's members by position, so their order matters. Both play entries
// log through Play and return a fresh handle; the stop and release entries only log.
const SEQ_st_SoundSeam kFake = {
    [](u16) { return FakeSound::Get().enabled; },
    [](void*, GAO_st_GameObject*, u32 index) { return FakeSound::Get().Play("object " + std::to_string(index)); },
    [](GAO_st_GameObject*, u16 slot, u32 index) {
        return FakeSound::Get().Play("exclusive " + std::to_string(slot) + " " + std::to_string(index));
    },
    [](s32 handle, f32 fade) {
        // The fade is rounded to one decimal, so 0.2f reads as 0.2 in the log.
        char text[48];
        std::snprintf(text, sizeof(text), "stop %d %.1f", handle, double(fade));
        FakeSound::Get().log.push_back(text);
    },
    [](SND_st_ObjectSoundComponent*, u16 slot) { return slot < 16 ? &FakeSound::Get().counters[slot] : nullptr; },
    [](SND_st_ObjectSoundComponent*, u32) -> void* { return &FakeSound::Get().slotSound; },
    [](void*) { FakeSound::Get().log.push_back("release"); },
};

constexpr u16 kSlot = 3;
constexpr u8 kSound = 5;

// Describes a sound key, replacing a slot or sound index of 0 by the defaults. Fields of just
// {.mode = 1} therefore give slot 3 and sound 5, and a test cannot ask for index 0 through here.
TimelineKey SoundKey(float start, float end, SoundKeyFields fields = {})
{
    TimelineKey k;
    k.type = SEQ_C_ucSoundKeyType;
    k.start = start;
    k.end = end;
    if (!fields.slotIndex)
        fields.slotIndex = kSlot;
    if (!fields.soundIndex)
        fields.soundIndex = kSound;
    k.fields = MakeSoundKeyFields(fields);
    k.references = {0};
    return k;
}

// Plays one sound key on a target object against the fake binding. The accessors look at the first
// container and first key only, which is enough because StartWith builds timelines with exactly
// one of each.
class SoundKeyPlay : public TimelineTest {
protected:
    void SetUp() override
    {
        TimelineTest::SetUp();
        // Empties the log and counters and restarts the handles at 100, which the expectations
        // rely on.
        FakeSound::Get() = FakeSound();
        SEQ_fn_vSetSoundSeam(&kFake);
        m_Target = GAO_fn_pstNewGameObject();
        // Setting this flag gives the object its extended part and sound component, and both must
        // exist before a key plays on it.
        GAO_fn_lChangeIdentityFlags(m_Target, GAO_C_ulSound);
        ASSERT_NE(m_Target->m_pstExtended, nullptr);
        ASSERT_NE(m_Target->m_pstExtended->m_pstSound, nullptr);
    }

    // A sequence owned by the target over one sound container (its own sound,
    // or component slot 1) holding the key.
    SEQ_st_Sequence* StartWith(TimelineKey key, bool componentSlot = true)
    {
        Timeline t;
        t.tracks.push_back(Track({SoundContainerOf({std::move(key)}, componentSlot, 1)}));
        SEQ_st_Sequence* s = Start(t, m_Target);
        TheContainer()->m_pSound = &m_OwnSound;  // as the loader would have given it
        return s;
    }
    // Looks at the most recently started sequence, so StartWith must call Start first.
    SEQ_st_SoundContainer* TheContainer() const
    {
        return static_cast<SEQ_st_SoundContainer*>(SEQ_fn_pstContainerEntries(m_Sequences.back()->m_pstTimeline)[0].m_pstContainer);
    }
    SEQ_cl_SoundKey* KeyOf(SEQ_st_Sequence* s) const
    {
        return static_cast<SEQ_cl_SoundKey*>(SEQ_fn_pstKeyEntries(s->m_pstTimeline)[0].m_pstKey);
    }
    // A key's state lies in the sequence's state block at the offset held in the key's entry. The
    // pointer is good only while the sequence lives.
    static SEQ_st_SoundKeyState* KeyState(SEQ_st_Sequence* s)
    {
        return reinterpret_cast<SEQ_st_SoundKeyState*>(s->m_pStateBlock + SEQ_fn_pstKeyEntries(s->m_pstTimeline)[0].m_ulStateOffset);
    }
    static u32 PlayingHandles(SEQ_st_Sequence* s)
    {
        // The sole container's state is at the very start of the block, so no offset is added.
        return reinterpret_cast<SEQ_st_SoundContainerState*>(s->m_pStateBlock)->m_stHandles.m_ulCount;
    }
    static std::vector<std::string>& Log() { return FakeSound::Get().log; }

    GAO_st_GameObject* m_Target = nullptr;
    int m_OwnSound = 0;
    HigherRecords m_stHigherRecords;  // the target's sound component
};

TEST_F(SoundKeyPlay, EnteringPlaysAndHoldsTheSlotUntilLeft)
{
    SEQ_st_Sequence* s = StartWith(SoundKey(0.2f, 0.4f));
    SEQ_fn_vMoveTimelineTo(0.3f, s);
    EXPECT_EQ(Log(), (std::vector<std::string>{"object 5"}));
    EXPECT_EQ(FakeSound::Get().counters[kSlot], 1);
    EXPECT_EQ(KeyState(s)->m_lHandle, 100);
    EXPECT_EQ(KeyState(s)->m_pstObject, m_Target);
    EXPECT_EQ(PlayingHandles(s), 1u);

    SEQ_fn_vMoveTimelineTo(0.5f, s);
    // Leaving gives the slot back and forgets the object and the listed handle, but asks for no
    // stop: the log keeps its single entry.
    EXPECT_EQ(FakeSound::Get().counters[kSlot], 0);
    EXPECT_EQ(KeyState(s)->m_pstObject, nullptr);
    EXPECT_EQ(PlayingHandles(s), 0u);
    EXPECT_EQ(Log().size(), 1u);
}

TEST_F(SoundKeyPlay, CrossingPlaysOnceButAJumpPlaysNothing)
{
    SEQ_st_Sequence* s = StartWith(SoundKey(0.2f, 0.3f));
    SEQ_fn_vJumpTimelineTo(0.5f, s);
    EXPECT_TRUE(Log().empty());
    // The jump left the position at 0.5, so this move passes the whole key backwards, and that
    // does play.
    SEQ_fn_vMoveTimelineTo(0.0f, s);
    EXPECT_EQ(Log(), (std::vector<std::string>{"object 5"}));
    // A one-shot only keeps its handle.
    EXPECT_EQ(KeyState(s)->m_lHandle, 100);
    EXPECT_EQ(FakeSound::Get().counters[kSlot], 0);
    EXPECT_EQ(PlayingHandles(s), 0u);
}

// One sound source with its conditions, and the requests expected on entering the key; an empty
// log means that nothing may be asked of the binding.
struct PlayCase {
    const char* name;
    bool componentSlot;
    SoundKeyFields fields;
    bool enabled;
    u32 busy;  // the slot's use counter before
    std::vector<std::string> log;
};

TEST_F(SoundKeyPlay, SoundSourceAndConditionsDecideWhatPlays)
{
    // The exclusive request carries 1, the container's component slot, and not the key's slot
    // index 3. Mode 1 looks at the use counter first, so 2 refuses and 0 plays, while mode 0 plays
    // whatever the counter says.
    const PlayCase cases[] = {
        {"component slot", true, {}, true, 0, {"object 5"}},
        {"container's own sound names no event", false, {}, true, 0, {}},
        {"exclusive", true, {.exclusive = true}, true, 0, {"exclusive 1 5"}},
        {"slot index not enabled", true, {}, false, 0, {}},
        {"busy slot refuses in mode 1", true, {.mode = 1}, true, 2, {}},
        {"free slot plays in mode 1", true, {.mode = 1}, true, 0, {"object 5"}},
        {"busy slot plays in mode 0", true, {}, true, 2, {"object 5"}},
    };
    for (const PlayCase& c : cases) {
        FakeSound::Get() = FakeSound();
        FakeSound::Get().enabled = c.enabled;
        // Set after the reset and before the move, since entering the key is what reads the
        // counter.
        FakeSound::Get().counters[kSlot] = c.busy;
        SEQ_st_Sequence* s = StartWith(SoundKey(0.2f, 0.4f, c.fields), c.componentSlot);
        SEQ_fn_vMoveTimelineTo(0.3f, s);
        EXPECT_EQ(Log(), c.log) << c.name;
    }
}

TEST_F(SoundKeyPlay, EventModeQueuesForTheTargetsSequenceModule)
{
    for (const bool componentSlot : {true, false}) {
        // Takes away the module and the attached flag left by the previous round, so each round
        // shows that queueing an event makes them anew.
        GAO_fn_lSetSequenceModule(m_Target, nullptr);
        m_Target->m_ucActivityFlags = 0;
        SEQ_st_Sequence* s = StartWith(SoundKey(0.2f, 0.4f, {.mode = SEQ_C_ucSoundModeEvent}), componentSlot);
        SEQ_fn_vMoveTimelineTo(0.3f, s);
        EXPECT_TRUE(Log().empty());
        ASSERT_TRUE(m_Target->m_ulIdentityFlags & GAO_C_ulSequence);
        SEQ_st_Module* module = m_Target->m_pstExtended->m_pstSequence;
        ASSERT_NE(module, nullptr);
        ASSERT_EQ(SEQ_fn_lGetModuleEventCount(module), 1);
        const SEQ_st_ModuleEvent& e = ENG_fn_pArrayData<SEQ_st_ModuleEvent>(&module->m_stEvents)[0];
        EXPECT_EQ(e.m_ulValue, 0u);
        EXPECT_EQ(e.m_pstKey, KeyOf(s));
        EXPECT_EQ(e.m_pstOwner, m_Target);
        EXPECT_EQ(e.m_hSequence, -1);  // no sequence manager lists it
        // The time is the position reached by the move, not the key's start at 0.2.
        EXPECT_EQ(e.m_fTime, 0.3f);
        EXPECT_EQ(e.m_ulState, 0x100u);  // moved, not playing, not ended
        EXPECT_TRUE(m_Target->m_ucActivityFlags & GAO_C_ucSequenceAttached);
        // The container's component slot number, or -1 when it uses its own sound.
        EXPECT_EQ(KeyOf(s)->m_pstParameters->m_lContainerValue, componentSlot ? 1 : -1);
    }
}

TEST_F(SoundKeyPlay, ReleasingTheStateStopsTheSoundWhenAskedAndGivesTheSlotBack)
{
    // Bit 0 of the flags decides whether the key stops its sound when its state is released.
    for (const u32 flags : {1u, 0u}) {
        FakeSound::Get() = FakeSound();
        SEQ_st_Timeline* tl = nullptr;
        {
            SEQ_st_Sequence* s = StartWith(SoundKey(0.2f, 0.4f, {.flags = flags}));
            tl = s->m_pstTimeline;
            SEQ_fn_vMoveTimelineTo(0.3f, s);
            ASSERT_EQ(FakeSound::Get().counters[kSlot], 1);
            // Freeing the sequence gives up its reference, so this one keeps the timeline until
            // the release at the end of the round.
            SEQ_fn_bHoldTimeline(tl);
            // Freed by hand to see what the release logs. It then has to leave the fixture's list,
            // or it would be freed a second time.
            SEQ_fn_vFreeSequence(s);
            delete s;
            m_Sequences.pop_back();
        }
        EXPECT_EQ(FakeSound::Get().counters[kSlot], 0) << flags;
        // The key stops its own sound at once when asked; the container
        // fades out every request still listed as the sequence ends.
        EXPECT_EQ(Log(), flags ? (std::vector<std::string>{"object 5", "stop 100 0.0", "stop 100 0.2"})
                               : (std::vector<std::string>{"object 5", "stop 100 0.2"}));
        SEQ_fn_vReleaseTimeline(tl);
    }
}

TEST_F(SoundKeyPlay, ReadsItsFields)
{
    SoundKeyFields fields;
    // The values differ from the defaults and from one another. This slot index has no counter in
    // the fake, which does not matter because the sequence is never moved.
    fields.slotIndex = 0x1234;
    fields.mode = 2;
    fields.exclusive = true;
    fields.flag = true;
    fields.soundIndex = 0xAB;
    fields.value = 2.5f;
    fields.flags = 0x81;
    SEQ_st_Sequence* s = StartWith(SoundKey(0.1f, 0.7f, fields));
    const SEQ_cl_SoundKey* key = KeyOf(s);
    EXPECT_EQ(key->m_ucType, SEQ_C_ucSoundKeyType);
    EXPECT_EQ(key->m_fStart, 0.1f);
    EXPECT_EQ(key->m_fEnd, 0.7f);
    EXPECT_EQ(key->m_pstParameters->m_uwSoundSlotIndex, 0x1234);
    EXPECT_EQ(key->m_pstParameters->m_ucMode, 2);
    EXPECT_EQ(key->m_pstParameters->m_ucFlag, 1);
    EXPECT_EQ(key->m_ucExclusive, 1);
    EXPECT_EQ(key->m_ucSoundIndex, 0xAB);
    // The sound index is stored twice, in the key and in its parameters, and both must agree.
    EXPECT_EQ(key->m_pstParameters->m_ulSlot, 0xABu);
    EXPECT_EQ(key->m_fValue, 2.5f);
    EXPECT_EQ(key->m_ulFlags, 0x81u);
    EXPECT_EQ(key->m_pBankGroup, nullptr);
}

}  // namespace
}  // namespace kova_test
