// The key types that act on the world around a timeline (object events, mix
// presets, animation requests and signals, camera blends), the sound
// container, the room left in the read lists, and a timeline holding every
// engine type.
#include "tests/engine/world/timeline_fixture.h"
#include "tests/engine/world/higher_records.h"

#include "engine/world/seq_key_types.h"
#include "engine/world/seq_module.h"
#include "engine/world/seq_timeline_types.h"
#include "engine/world/wor_module_calls.h"

#include <cstdarg>

namespace kova_test {
namespace {

using namespace KovaTools;

// What the subsystems above the world were asked, in order.
std::vector<std::string>& Asked()
{
    static std::vector<std::string> s;
    return s;
}
// Declared apart from the definition because GCC takes no attribute behind the parameter list of a
// definition. With it the compiler checks the arguments against the format.
std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Text(const char* format, ...)
{
    // vsnprintf cuts longer texts off at 127 characters; the return makes a std::string of the
    // buffer before it goes out of scope.
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// Stand-ins for an AI block, an actor and the resources keys name.
u8 g_ucDoneFlags = 0;
// Borrowed: it points at a signal on the stack of the test that sets it. SetUp puts it back to
// null, so no test starts with a pointer to a signal that is gone.
WOR_st_ActorSignal* g_pstSignal = nullptr;
int g_aiResource[4] = {};
AI_st_ObjectAI* const kAIBlock = reinterpret_cast<AI_st_ObjectAI*>(&g_aiResource[0]);
ANI_st_Actor* const kActor = reinterpret_cast<ANI_st_Actor*>(&g_aiResource[1]);
void* const kResource = &g_aiResource[2];

class KeyTypes : public TimelineTest {
protected:
    void SetUp() override
    {
        // The base registers the tests' own types first, so the engine's types registered next
        // take the numbers both use. Key type 0 is therefore the object event key here, not the
        // recording key.
        TimelineTest::SetUp();
        SEQ_fn_vRegisterTimelineTypes();
        Asked().clear();
        g_ucDoneFlags = 0;
        g_pstSignal = nullptr;
        m_SavedAI = WOR_g_stAICalls;
        m_SavedAnimation = WOR_g_stAnimationCalls;
        m_SavedSound = WOR_g_stSoundCalls;
        m_SavedRender = WOR_g_stRenderCalls;

        // Each table starts as a copy of the current one, so the calls not replaced below stay as
        // they were.
        WOR_st_AICalls ai = WOR_g_stAICalls;
        // Reads the global at each call, so a test changes the answer by setting g_ucDoneFlags,
        // without installing a new table.
        ai.m_pfnGetDoneFlags = [](const AI_st_ObjectAI*) { return g_ucDoneFlags; };
        ai.m_pfnResetObjectAI = [](AI_st_ObjectAI*, u32) { Asked().push_back("reset AI"); };
        ai.m_pfnReleaseResourceReference = [](void*) {
            Asked().push_back("release");
            return s32(1);
        };
        WOR_fn_vSetAICalls(&ai);
        WOR_st_AnimationCalls animation = WOR_g_stAnimationCalls;
        // This call and the next differ only in the word they record, which is how the animation
        // cases tell which of the two requests a key made.
        animation.m_pfnQueueTimedRequest = [](ANI_st_Actor*, void*, u32 value, GAO_st_GameObject*) {
            Asked().push_back(Text("timed %u", value));
            return s32(0);
        };
        animation.m_pfnQueueRequest = [](ANI_st_Actor*, void*, u32 value, GAO_st_GameObject*) {
            Asked().push_back(Text("plain %u", value));
            return s32(0);
        };
        animation.m_pfnGetPendingSignal = [](ANI_st_Actor*) { return g_pstSignal; };
        animation.m_pfnReleaseAnimation = [](void*) { Asked().push_back("release animation"); };
        WOR_fn_vSetAnimationCalls(&animation);
        WOR_st_SoundCalls sound = WOR_g_stSoundCalls;
        // The parameters bear the names of the MixPresetKeyFields values expected in them. The
        // call's order is a, d, c, b, e, and the recorded text keeps it.
        sound.m_pfnApplyMixPreset = [](void*, u8 a, f32 d, f32 c, u8 b, f32 e) {
            Asked().push_back(Text("preset %u %.1f %.1f %u %.1f", a, double(d), double(c), b, double(e)));
        };
        WOR_fn_vSetSoundCalls(&sound);
        WOR_st_RenderCalls render = WOR_g_stRenderCalls;
        render.m_pfnBlendCameraToSetting = [](void*, f32 time, u8 value) {
            Asked().push_back(Text("blend in %.2f %u", double(time), value));
        };
        render.m_pfnBlendCameraBack = [](f32 time) { Asked().push_back(Text("blend out %.2f", double(time))); };
        WOR_fn_vSetRenderCalls(&render);

        m_Owner = GAO_fn_pstNewGameObject();
        // A fatal failure in SetUp skips the test body but still runs TearDown, so the four tables
        // have to be saved before this point.
        ASSERT_NE(m_Owner, nullptr);
    }
    void TearDown() override
    {
        // The actor and AI pointers lead to plain ints, so they and their flags have to be off the
        // objects before the base frees the game-object store.
        for (GAO_st_GameObject* o : m_Faked) {
            // Clears both flags whichever of the two the object was given; clearing a bit that is
            // not set changes nothing. The extended flag stays, because that block is a real one
            // from the pool.
            o->m_ulIdentityFlags &= ~(GAO_C_ulActor | GAO_C_ulAI);
            o->m_pstActor = nullptr;
            // An object that was only given an actor may have no extended block.
            if (o->m_pstExtended)
                o->m_pstExtended->m_pstAI = nullptr;
        }
        // Keys release what they hold as their timelines go.
        TimelineTest::TearDown();
        WOR_fn_vSetAICalls(&m_SavedAI);
        WOR_fn_vSetAnimationCalls(&m_SavedAnimation);
        WOR_fn_vSetSoundCalls(&m_SavedSound);
        WOR_fn_vSetRenderCalls(&m_SavedRender);
    }

    void GiveActor(GAO_st_GameObject* o)
    {
        o->m_ulIdentityFlags |= GAO_C_ulActor;
        o->m_pstActor = kActor;
        m_Faked.push_back(o);
    }
    void GiveAI(GAO_st_GameObject* o)
    {
        // Overwrites the pointer, so the object must not have an extended block yet.
        o->m_pstExtended = GAO_fn_pstAllocExtendedBlock();
        // A failed ASSERT returns from this helper only; the calling test goes on, with the object
        // neither flagged nor listed in m_Faked.
        ASSERT_NE(o->m_pstExtended, nullptr);
        o->m_pstExtended->m_pstAI = kAIBlock;
        o->m_ulIdentityFlags |= GAO_C_ulExtended | GAO_C_ulAI;
        m_Faked.push_back(o);
    }

    // A sequence owned by the owner over one plain container with the key;
    // the key's reference is given the resource, as the loader would.
    SEQ_st_Sequence* StartWith(TimelineKey key)
    {
        TimelineContainer c = Container(SEQ_C_ucPlainContainerType, {std::move(key)});
        c.fields = ByteWriter().U32(0).Take();
        Timeline t;
        t.tracks.push_back(Track({std::move(c)}));
        // Start lists the sequence in m_Sequences, so in a loop the sequences of earlier cases
        // live on until TearDown unless the test frees them itself.
        return Start(t, m_Owner);
    }
    template <class K>
    static K* KeyOf(SEQ_st_Sequence* s)
    {
        // Takes the first key entry, the only one StartWith makes. The cast is unchecked: K must
        // be the key's real type or a base of it.
        return static_cast<K*>(SEQ_fn_pstKeyEntries(s->m_pstTimeline)[0].m_pstKey);
    }
    static std::vector<SEQ_st_ModuleEvent> Events(GAO_st_GameObject* o)
    {
        // No module yet means no event was queued, so this gives an empty list, not a failure.
        if (!o->m_pstExtended || !o->m_pstExtended->m_pstSequence)
            return {};
        const ENG_st_Array& a = o->m_pstExtended->m_pstSequence->m_stEvents;
        const auto* p = ENG_fn_pArrayData<SEQ_st_ModuleEvent>(&a);
        // Returns a copy, which stays valid when the module is replaced or its array grows.
        return {p, p + a.m_ulCount};
    }

    // StartWith uses whichever object is here when it is called; the animation test puts a new one
    // in for each case.
    GAO_st_GameObject* m_Owner = nullptr;
    std::vector<GAO_st_GameObject*> m_Faked;
    WOR_st_AICalls m_SavedAI;
    WOR_st_AnimationCalls m_SavedAnimation;
    WOR_st_SoundCalls m_SavedSound;
    WOR_st_RenderCalls m_SavedRender;
    HigherRecords m_stHigherRecords;  // the owner's sound component
};

// ---- object event key

struct Move {
    // True goes through SEQ_fn_vJumpTimelineTo, false through SEQ_fn_vMoveTimelineTo.
    bool jump;
    float to;
};
struct ObjectEventCase {
    const char* name;
    std::vector<Move> moves;
    // Values of the queued events, oldest first: 0 entered, 1 left, 2 passed over, 3 inside.
    std::vector<u32> codes;
};

TEST_F(KeyTypes, ObjectEventKeyQueuesACodeForEachEventButNoneForAJumpOver)
{
    // The key covers 0.2 to 0.4. One move from 0 to 0.5 queues a single 2, not a 0 and a 1, and
    // the way back to 0.1 gives the same 2. A jump is silent only when it clears the whole key:
    // jumping to 0.3 and then to 0.6 still queues 0 and 1.
    const ObjectEventCase cases[] = {
        {"enter, inside, leave", {{false, 0.2f}, {false, 0.3f}, {false, 0.5f}}, {0, 3, 1}},
        {"passed over", {{false, 0.5f}}, {2}},
        {"passed over backwards", {{true, 0.5f}, {false, 0.1f}}, {2}},
        {"jumped over", {{true, 0.5f}}, {}},
        {"jumped into and out of", {{true, 0.3f}, {true, 0.6f}}, {0, 1}},
    };
    for (const ObjectEventCase& c : cases) {
        // Takes the last case's module off the owner, so that its events are not counted again.
        GAO_fn_lSetSequenceModule(m_Owner, nullptr);
        SEQ_st_Sequence* s = StartWith(MakeObjectEventKey(0.2f, 0.4f, 0));
        for (const Move& m : c.moves) {
            if (m.jump)
                SEQ_fn_vJumpTimelineTo(m.to, s);
            else
                SEQ_fn_vMoveTimelineTo(m.to, s);
        }
        std::vector<u32> codes;
        for (const SEQ_st_ModuleEvent& e : Events(m_Owner)) {
            codes.push_back(e.m_ulValue);
            // The sequences of earlier cases are still alive, so their keys have other addresses
            // and an event left over from them would fail here.
            EXPECT_EQ(e.m_pstKey, KeyOf<SEQ_st_Key>(s)) << c.name;
            EXPECT_EQ(e.m_pstOwner, m_Owner) << c.name;
        }
        EXPECT_EQ(codes, c.codes) << c.name;
        // The case that is jumped over queues nothing, and back() on an empty vector is undefined.
        if (!c.codes.empty()) {
            // An event carries the time the timeline went to, not the key's edge: passing over a
            // key that ends at 0.4 on the way to 0.5 stores 0.5.
            EXPECT_EQ(Events(m_Owner).back().m_fTime, c.moves.back().to) << c.name;
        }
    }
}

TEST_F(KeyTypes, ObjectEventKeyResetsItsObjectOnlyWhileItsAIWasNotReset)
{
    GAO_st_GameObject* object = GAO_fn_pstNewGameObject();
    GiveAI(object);
    GAO_st_GameObject* plain = GAO_fn_pstNewGameObject();
    struct Case {
        const char* name;
        GAO_st_GameObject* object;
        u8 doneFlags;
        std::vector<std::string> asked;
    };
    // The first two cases each set one flag, 0x1 and 0x2, and only 0x2 holds the reset back. A key
    // that took any set flag as "already reset" would fail the first case.
    const Case cases[] = {
        {"AI not reset yet", object, 0x1, {"reset AI"}},
        {"AI reset already", object, 0x2, {}},
        {"no AI block", plain, 0x0, {}},
        {"no object", nullptr, 0x0, {}},
    };
    for (const Case& c : cases) {
        Asked().clear();
        g_ucDoneFlags = c.doneFlags;
        GAO_fn_lSetSequenceModule(m_Owner, nullptr);
        SEQ_st_Sequence* s = StartWith(MakeObjectEventKey(0.2f, 0.4f, 0));
        KeyOf<SEQ_st_ObjectEventKey>(s)->m_pstObject = c.object;
        SEQ_fn_vMoveTimelineTo(0.3f, s);
        // The key is destroyed with its timeline in TearDown. The pointer was put in without
        // taking a reference, so it must be gone before the key could give one back.
        KeyOf<SEQ_st_ObjectEventKey>(s)->m_pstObject = nullptr;  // not counted here
        EXPECT_EQ(Asked(), c.asked) << c.name;
        EXPECT_EQ(Events(m_Owner).size(), 1u) << c.name;  // the event goes in any case
    }
}

// ---- mix preset, animation, signal and camera keys

TEST_F(KeyTypes, MixPresetKeyAppliesItsPresetOnEnterAndReleasesIt)
{
    // Each value is different, so swapped fields would show in the recorded text. The value of f
    // has no place in that call.
    MixPresetKeyFields f{.a = 1, .b = 2, .c = 3.0f, .d = 4.0f, .e = 5.0f, .f = 6.0f};
    SEQ_st_Sequence* s = StartWith(MakeMixPresetKey(0.2f, 0.4f, 0, f));
    KeyOf<SEQ_st_MixPresetKey>(s)->m_pPreset = kResource;
    SEQ_fn_vMoveTimelineTo(0.3f, s);
    SEQ_fn_vMoveTimelineTo(0.5f, s);
    // The second move leaves the key at 0.5 and adds nothing: the preset is applied on entering
    // only.
    EXPECT_EQ(Asked(), (std::vector<std::string>{"preset 1 4.0 3.0 2 5.0"}));

    // The sequence holds the last reference of the timeline: freeing it
    // destroys the key, which releases its preset.
    Asked().clear();
    SEQ_fn_vFreeSequence(s);
    delete s;
    // TearDown frees whatever is still listed, so the sequence freed here has to come off the
    // list. It is the last one started, hence at the back.
    m_Sequences.pop_back();
    EXPECT_EQ(Asked(), (std::vector<std::string>{"release"}));
}

struct AnimationCase {
    const char* name;
    float start, end;
    std::vector<Move> moves;
    bool actor;
    std::vector<std::string> asked;
};

TEST_F(KeyTypes, AnimationKeyRequestsTheAnimationOnTheOwnersActor)
{
    // A key of zero length makes both requests, timed first, whether the move ends on it or passes
    // over it. A key with length makes only the timed one, and only when entered; passing over it
    // in one step asks for nothing.
    const AnimationCase cases[] = {
        {"zero length entered", 0.3f, 0.3f, {{false, 0.3f}}, true, {"timed 9", "plain 9"}},
        {"with length entered", 0.2f, 0.4f, {{false, 0.3f}}, true, {"timed 9"}},
        {"zero length passed over", 0.3f, 0.3f, {{false, 0.5f}}, true, {"timed 9", "plain 9"}},
        {"with length passed over", 0.2f, 0.4f, {{false, 0.5f}}, true, {}},
        {"zero length jumped over", 0.3f, 0.3f, {{true, 0.5f}}, true, {}},
        {"owner without actor", 0.3f, 0.3f, {{false, 0.3f}}, false, {}},
    };
    for (const AnimationCase& c : cases) {
        GAO_st_GameObject* owner = GAO_fn_pstNewGameObject();
        if (c.actor)
            GiveActor(owner);
        m_Owner = owner;
        Asked().clear();
        SEQ_st_Sequence* s = StartWith(MakeAnimationKey(c.start, c.end, 0, 9));
        KeyOf<SEQ_st_AnimationKey>(s)->m_pAnimation = kResource;
        for (const Move& m : c.moves) {
            if (m.jump)
                SEQ_fn_vJumpTimelineTo(m.to, s);
            else
                SEQ_fn_vMoveTimelineTo(m.to, s);
        }
        EXPECT_EQ(Asked(), c.asked) << c.name;
    }
}

TEST_F(KeyTypes, SignalKeyAnswersOnlyAPendingSignal)
{
    GiveActor(m_Owner);
    struct Case {
        const char* name;
        bool record;
        s32 count;
        WOR_st_ActorSignal after;
    };
    // Only a count above 0 is answered: the value 5 becomes the key's 77 and the count drops from
    // 2 straight to 0, not to 1. Counts of 0 and -1 leave the record as it was. Without a record
    // there is nothing to compare; the case shows that the key copes with a null answer.
    const Case cases[] = {
        {"pending", true, 2, {0, 77}},
        {"count 0", true, 0, {0, 5}},
        {"negative count", true, -1, {-1, 5}},
        {"no record", false, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        WOR_st_ActorSignal signal{c.count, 5};
        g_pstSignal = c.record ? &signal : nullptr;
        SEQ_st_Sequence* s = StartWith(MakeSignalKey(0.2f, 0.4f, 77));
        SEQ_fn_vMoveTimelineTo(0.3f, s);
        if (c.record) {
            EXPECT_EQ(signal.m_lCount, c.after.m_lCount) << c.name;
            EXPECT_EQ(signal.m_ulValue, c.after.m_ulValue) << c.name;
        }
    }
    // Passed over answers too, a jump over does not.
    WOR_st_ActorSignal signal{1, 5};
    g_pstSignal = &signal;
    SEQ_st_Sequence* s = StartWith(MakeSignalKey(0.2f, 0.4f, 77));
    SEQ_fn_vJumpTimelineTo(0.5f, s);
    EXPECT_EQ(signal.m_ulValue, 5u);
    // The jump has put the position behind the key, so this move crosses 0.4 to 0.2 backwards, and
    // that counts as passing over.
    SEQ_fn_vMoveTimelineTo(0.1f, s);
    EXPECT_EQ(signal.m_ulValue, 77u);
    EXPECT_EQ(signal.m_lCount, 0);
}

TEST_F(KeyTypes, CameraKeyBlendsInOnEnterAndOutOnLeave)
{
    struct Case {
        const char* name;
        u32 flag;
        std::vector<std::string> asked;
    };
    // Both keys store a blend-out time of 1.25. It is used only with flag 1; with flag 0 the key
    // blends out over 0.30, the default checked at the end of this test. The blend-in time is the
    // stored 0.50 either way.
    const Case cases[] = {
        {"blend-out time stored", 1, {"blend in 0.50 7", "blend out 1.25"}},
        {"blend-out time by default", 0, {"blend in 0.50 7", "blend out 0.30"}},
    };
    for (const Case& c : cases) {
        Asked().clear();
        SEQ_st_Sequence* s = StartWith(MakeCameraKey(0.2f, 0.4f, 0, c.flag, 0.5f, 1.25f, 7));
        KeyOf<SEQ_st_CameraKey>(s)->m_pSetting = kResource;
        SEQ_fn_vMoveTimelineTo(0.3f, s);
        SEQ_fn_vMoveTimelineTo(0.5f, s);
        KeyOf<SEQ_st_CameraKey>(s)->m_pSetting = nullptr;  // not counted here
        EXPECT_EQ(Asked(), c.asked) << c.name;
    }
    SEQ_st_CameraKey defaults;
    EXPECT_EQ(defaults.m_fBlendIn, 0.3f);
    EXPECT_EQ(defaults.m_fBlendOut, 0.3f);
    EXPECT_EQ(defaults.m_ucValue, 255);
}

// ---- sound container

TEST_F(KeyTypes, SoundContainerPlaysTheOwnersSlotAndFadesItsRequestsOutWhenTheSequenceEnds)
{
    struct Sound {
        std::vector<std::string> log;
        int slotSound = 0;
        s32 nextHandle = 40;
    };
    // Static, so that the lambdas below can use it without a capture. The assignment after it
    // clears what an earlier run of the test in the same process left.
    static Sound sound;
    sound = Sound();
    const SEQ_st_SoundSeam services = {
        [](u16) { return true; },
        [](void* pSound, GAO_st_GameObject*, u32) {
            // The member's address stands for the sound in the slot; its value is never read.
            sound.log.push_back(pSound == &sound.slotSound ? "play slot sound" : "play other");
            // Hands out 40, then 41, so the stops at the end can be matched to the two plays.
            return sound.nextHandle++;
        },
        [](GAO_st_GameObject*, u16, u32) { return s32(-1); },
        [](s32 handle, f32 fade) { sound.log.push_back(Text("stop %d %.1f", handle, double(fade))); },
        [](SND_st_ObjectSoundComponent*, u16) -> u32* { return nullptr; },
        [](SND_st_ObjectSoundComponent*, u32 slot) -> void* {
            sound.log.push_back(Text("slot %u", slot));
            return &sound.slotSound;
        },
        [](void*) {},
    };
    SEQ_fn_vSetSoundSeam(&services);
    GAO_fn_lChangeIdentityFlags(m_Owner, GAO_C_ulSound);

    SoundKeyFields fields{.slotIndex = 3, .soundIndex = 1};
    TimelineKey first;
    first.type = SEQ_C_ucSoundKeyType;
    first.start = 0.1f;
    first.end = 0.9f;
    first.fields = MakeSoundKeyFields(fields);
    first.references = {0};
    TimelineKey second = first;
    second.start = 0.2f;
    Timeline t;
    // The container names slot 7 while the keys' own fields say 3; the log has to show 7.
    t.tracks.push_back(Track({MakeSoundContainer({first, second}, 7)}));
    SEQ_st_Sequence* s = Start(t, m_Owner);
    // One step enters both keys, which start at 0.1 and 0.2. Both run to 0.9, so their requests
    // are still open when the sequence is freed.
    SEQ_fn_vMoveTimelineTo(0.5f, s);
    EXPECT_EQ(sound.log, (std::vector<std::string>{"slot 7", "play slot sound", "slot 7", "play slot sound"}));

    sound.log.clear();
    // Freed here and not in TearDown, so that the stops can be checked and happen while the local
    // services table still exists.
    SEQ_fn_vFreeSequence(s);
    delete s;
    m_Sequences.pop_back();
    EXPECT_EQ(sound.log, (std::vector<std::string>{"stop 40 0.2", "stop 41 0.2"}));
}

// ---- reading

TEST_F(KeyTypes, ReadListsKeepTheirCountRoundedUpToFour)
{
    struct Case {
        u32 containers;
        u32 keys;
        u32 containerRoom;
        u32 keyRoom;
    };
    // Counts on a multiple of four get no spare room and 0 stays 0: 9 gives 12, 5 gives 8, 4 gives
    // 4 and 1 gives 4.
    const Case cases[] = {{9, 1, 12, 4}, {4, 5, 4, 8}, {1, 0, 4, 0}};
    for (const Case& c : cases) {
        std::vector<TimelineKey> keys(c.keys, MakeSignalKey(0.2f, 0.4f, 1));
        TimelineContainer container = Container(SEQ_C_ucPlainContainerType, keys);
        container.fields = ByteWriter().U32(0).Take();
        Timeline t;
        t.tracks.push_back(Track(std::vector<TimelineContainer>(c.containers, container)));
        SEQ_st_Timeline* tl = ReadTimeline(t);
        ASSERT_NE(tl, nullptr);
        const SEQ_st_Track* track = ENG_fn_pArrayData<SEQ_st_Track*>(&tl->m_stTracks)[0];
        EXPECT_EQ(track->m_stContainers.m_ulCount, c.containers);
        EXPECT_EQ(track->m_stContainers.m_ulCapacity, c.containerRoom) << c.containers;
        const SEQ_st_Container* first = ENG_fn_pArrayData<SEQ_st_Container*>(&track->m_stContainers)[0];
        EXPECT_EQ(first->m_stKeys.m_ulCount, c.keys);
        EXPECT_EQ(first->m_stKeys.m_ulCapacity, c.keyRoom) << c.keys;
        // No sequence was started on this timeline, so the fixture does not know it and the test
        // has to release it.
        SEQ_fn_vReleaseTimeline(tl);
    }
}

Timeline EveryType()
{
    return MakeEveryTypeTimeline({});
}

TEST_F(KeyTypes, StoredTimelineHoldingEveryTypeLoadsWhole)
{
    // Starts as true, so the check below passes only if ReadTimeline got past the header and wrote
    // the result.
    bool overrun = true;
    SEQ_st_Timeline* tl = ReadTimeline(MakeTimeline(EveryType()), &overrun);
    ASSERT_NE(tl, nullptr);
    EXPECT_FALSE(overrun);
    ASSERT_EQ(tl->m_stContainers.m_ulCount, 4u);
    std::vector<u8> containerTypes, keyTypes;
    for (u32 i = 0; i < tl->m_stContainers.m_ulCount; ++i)
        containerTypes.push_back(SEQ_fn_pstContainerEntries(tl)[i].m_pstContainer->m_ucType);
    for (u32 i = 0; i < SEQ_fn_ulKeyCount(tl); ++i)
        keyTypes.push_back(SEQ_fn_pstKeyEntries(tl)[i].m_pstKey->m_ucType);
    EXPECT_EQ(containerTypes, (std::vector<u8>{0, 1, 2, 2}));
    // The checks below index the entries in this order, not by type number: index 3, read as the
    // mix preset key, is of type 4.
    EXPECT_EQ(keyTypes, (std::vector<u8>{0, 1, 3, 4, 5, 6, 7, 2}));

    const SEQ_st_KeyEntry* keys = SEQ_fn_pstKeyEntries(tl);
    const auto* object = static_cast<const SEQ_st_ObjectEventKey*>(keys[0].m_pstKey);
    EXPECT_EQ(object->m_ulValue0, 5u);
    EXPECT_EQ(object->m_ulValue1, 6u);
    EXPECT_EQ(static_cast<const SEQ_st_NestedTimelineKey*>(keys[1].m_pstKey)->m_ulFlags, 0x4u);
    EXPECT_EQ(static_cast<const SEQ_st_MixPresetKey*>(keys[3].m_pstKey)->m_ucA, 1);
    EXPECT_EQ(static_cast<const SEQ_st_AnimationKey*>(keys[4].m_pstKey)->m_ulRequestValue, 3u);
    EXPECT_EQ(static_cast<const SEQ_st_SignalKey*>(keys[5].m_pstKey)->m_ulValue, 4u);
    const auto* camera = static_cast<const SEQ_st_CameraKey*>(keys[6].m_pstKey);
    EXPECT_EQ(camera->m_fBlendIn, 0.5f);
    EXPECT_EQ(camera->m_fBlendOut, 0.6f);
    EXPECT_EQ(camera->m_ucValue, 2);
    const auto* slotContainer = static_cast<const SEQ_st_SoundContainer*>(SEQ_fn_pstContainerEntries(tl)[2].m_pstContainer);
    EXPECT_EQ(slotContainer->m_ulSoundFlags, 1u);
    EXPECT_EQ(slotContainer->m_lSlotIndex, 2);
    EXPECT_EQ(static_cast<const SEQ_st_ValueContainer*>(SEQ_fn_pstContainerEntries(tl)[1].m_pstContainer)->m_ucValue, 9);
    SEQ_fn_vReleaseTimeline(tl);

    // Cut anywhere in its last fields, the entry is refused.
    std::vector<u32> refs;
    // The references are taken out separately, so each entry below keeps the full list while only
    // its payload gets shorter.
    const Bytes payload = MakeTimelinePayload(EveryType(), &refs);
    for (size_t cut = 1; cut < 60; ++cut) {
        EntryOptions options;
        options.references = refs;
        // Starts as false: when the header does not parse, ReadTimeline returns nullptr without
        // touching it. Finding it true shows that the header was accepted and the reading of the
        // fields ran out of bytes.
        bool overrun = false;
        EXPECT_EQ(ReadTimeline(MakeEntry(Bytes(payload.begin(), payload.end() - cut), options), &overrun), nullptr)
            << cut;
        EXPECT_TRUE(overrun) << cut;
    }
}

}  // namespace
}  // namespace kova_test
