// Animation sets (1140), lists (1122), linked records (23724) and the
// actor's animation reference.
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_connect.h"
#include "engine/animation/ani_sets.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_loader.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_world.h"
#include "tests/engine/animation/animation_fixture.h"
#include "tools/lib/world_writer.h"

#include <gtest/gtest.h>

#include <memory>

using namespace KovaTools;

namespace {

// Writes small data files, loads sets, lists, linked records and actors from them by key, and
// checks which objects are then resident and who counts them. Whether a set loads its animations
// depends on the worlds in the engine state, so a test opens its file, chooses the worlds with one
// of three helpers, and then loads. ObjectOf tells afterwards whether a nested request brought an
// object in. TearDown releases the actors' lists and the sets that LoadSet collected before the
// engine state, the module and the store go.
constexpr BIG_Key kAnim30 = 0x100;   // 30 frames
constexpr BIG_Key kAnim12 = 0x101;   // 12 frames
constexpr BIG_Key kSet = 0x200;
constexpr BIG_Key kList = 0x300;
constexpr BIG_Key kPair = 0x400;
constexpr BIG_Key kBlob = 0x500;
constexpr BIG_Key kEmptyList = 0x600;  // an entry without data: requests of it are refused
constexpr BIG_Key kObject = 0x700;
constexpr BIG_Key kBank = 0x650;   // banks load as blobs here: the test sees which slot they fill
constexpr BIG_Key kWorld = 0x800;      // key-list slot 35
// No test puts this key into its file, so a request for it is refused.
constexpr BIG_Key kAbsent = 0x999;
constexpr u16 kBlobType = 0x7001;
constexpr u16 kObjectType = 0x7002;

class AnimSets : public kova_test::AnimationTest {
protected:
    void SetUp() override
    {
        AnimationTest::SetUp();
        ANI_fn_vConnect();  // the world makes the test objects' actors through it
        GAO_fn_vInitStore();
        LOA_fn_lRegisterType(&kova_test::Blobs::Load, kBlobType);
        LOA_fn_lRegisterType(&LoadObject, kObjectType);
        LOA_fn_lRegisterType(&kova_test::Blobs::Load, kTypeAnimBank);
        ANI_fn_vInitModule();
        m_State.reset(new ENG_st_EngineState());
        m_State->m_ulPendingStart = 64;
        ENG_fn_vSetEngineState(m_State.get());
        // The loader and the completion callback are plain functions without a fixture to reach,
        // so their results are static and have to be emptied for each test.
        s_Objects.clear();
        s_OuterDone = 0;
    }
    void TearDown() override
    {
        for (GAO_st_GameObject* o : s_Objects) {
            // An object whose reference was refused has lost its actor, so the flag is tested
            // before the pointer is used.
            if (o->m_ulIdentityFlags & GAO_C_ulActor) {
                ANI_fn_vReleaseAnimList(static_cast<ANI_st_AnimList*>(o->m_pstActor->m_pAnimList));
                // Cleared so that nothing later releases the list a second time.
                o->m_pstActor->m_pAnimList = nullptr;
            }
        }
        // The vector has one element for each reference taken, so a set loaded three times is
        // released three times.
        for (void* p : m_Sets)
            ANI_fn_vReleaseAnimSet(static_cast<ANI_st_AnimSet*>(p));
        // The engine holds a plain pointer to the state, so it is taken away before the state is
        // freed.
        ENG_fn_vSetEngineState(nullptr);
        m_State.reset();
        ANI_fn_vCloseModule();
        GAO_fn_vFreeStore();
        GAO_fn_vFreeExtendedPool();
        AnimationTest::TearDown();
    }

    // The worlds loaded now: none, or one world that the key list does not
    // hold (every set of worlds), or the world of key-list slot 35.
    void NoWorld() { m_State->m_ulFinishedCount = 0; }
    void AnyWorld()
    {
        m_State->m_pstKeyList = nullptr;
        m_State->m_ulFinishedCount = 1;
    }
    void WorldOfSlot35()
    {
        m_KeyList = {};
        m_KeyList.m_uwCount = 40;
        // Slot 35 gets the world's key; the other 39 slots get filler keys, so no other slot can
        // match.
        for (u32 i = 0; i < 40; ++i)
            m_KeyList.m_aulKeys[i] = i == 35 ? kWorld : 0x9000 + i;
        m_State->m_pstKeyList = &m_KeyList;
        m_World.reset(new WOR_st_World());
        // The key needs an index in an open file, so Open has to run first. The object itself
        // stays owned by m_World.
        BIG_fn_bSetLoadedObject(BIG_fn_lKeyToIndex(kWorld), m_World.get());
        m_State->m_apstWorlds[0] = m_World.get();
        m_State->m_ulFinishedCount = 1;
    }

    static Bytes AnimationOf(u16 frames)
    {
        Animation a;
        a.frameCount = frames;
        a.tracks = {{1, 0, {{1, ANI_C_eCurveScalarConstant, ScalarConstant(1)}}}};
        return AnimationEntry(a);
    }

    // Adds the entries the tests share and then opens the file, so a test adds its own entries
    // before calling this. A failed ASSERT here returns from the helper only, not from the test.
    void Open(BigFileWriter& w)
    {
        w.Add(kAnim30, kTypeAnimation, AnimationOf(30));
        w.Add(kAnim12, kTypeAnimation, AnimationOf(12));
        w.Add(kBlob, kBlobType, MakeEntry(Bytes(8, 2)));
        w.Add(kEmptyList, kTypeAnimList, {});
        // This entry only gives the key an index; WorldOfSlot35 supplies the object.
        w.Add(kWorld, 4515, MakeEntry(Bytes(4, 0)));
        ASSERT_TRUE(OpenMain(w));
    }

    // Loading takes a reference even when the set is already resident, so the pointer is recorded
    // on every successful call.
    ANI_st_AnimSet* LoadSet(BIG_Key key = kSet)
    {
        auto* s = static_cast<ANI_st_AnimSet*>(Load(key, 1));
        if (s)
            m_Sets.push_back(s);
        return s;
    }

    static ANI_st_Animation* AnimationAt(ANI_st_AnimSet* s, u32 i) { return ANI_fn_pstSetEntries(s)[i].m_pstAnimation; }

    // Objects of the test type: a game object with an actor whose reference
    // is the entry's first reference.
    static void* LoadObject(s32 index, void*, u32, u32)
    {
        // The entry must be open, because ANI_fn_vReadActorAnimRef takes the reference from it.
        BIG_fn_ulOpenEntry(index);
        GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
        GAO_fn_lChangeIdentityFlags(o, GAO_C_ulActor);
        // A marker: it shows later whether reading the reference reset the flags (0) or left them
        // alone (0x77).
        o->m_pstActor->m_uwFlags = 0x77;
        ANI_fn_vReadActorAnimRef(o->m_pstActor, o);
        s_Objects.push_back(o);
        return o;
    }
    static void OuterDone(u32, u32, u32, u32) { ++s_OuterDone; }

    static inline std::vector<GAO_st_GameObject*> s_Objects;
    static inline int s_OuterDone = 0;
    std::unique_ptr<ENG_st_EngineState> m_State;
    std::unique_ptr<WOR_st_World> m_World;
    ENG_st_KeyList m_KeyList = {};
    std::vector<void*> m_Sets;
};

// The defaults set all mask bits, so such a set loads its animations with any world. An entry
// lists repeat, value, next entry and animation key, and 255 as the next entry ends the play list.
AnimSet SetOf(std::vector<AnimSetEntry> entries, u32 low = 0xFFFFFFFFu, u32 high = 0xFFFFFFFFu)
{
    AnimSet s;
    s.setByte = 9;
    s.maskLow = low;
    s.maskHigh = high;
    s.entries = std::move(entries);
    return s;
}

TEST_F(AnimSets, WorldMaskDecidesWhetherTheAnimationsLoad)
{
    // The 64 mask bits stand for key-list slots, with slots from 32 up in the high word. Slot 35
    // is high bit 35 - 32 = 3, so the same bit in the low word does not load the animations.
    struct Case {
        const char* name;
        u32 low, high;
        int worlds;  // 0 none, 1 any, 2 the world of slot 35
        bool loads;
    } cases[] = {
        {"mask 0 with any world", 0, 0, 1, false},
        {"all ones with any world", ~0u, ~0u, 1, true},
        {"all ones without a world", ~0u, ~0u, 0, false},
        {"high bit 3 with slot 35", 0, 1u << 3, 2, true},
        {"low bit 3 with slot 35", 1u << 3, 0, 2, false},
        {"another high bit with slot 35", 0, 1u << 4, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BigFileWriter w;
        w.Add(kSet, kTypeAnimSet, AnimSetEntryBytes(SetOf({{2, 5, 255, kAnim30}}, c.low, c.high)));
        BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
        // From the second case on, a file is still open. Its sets are released before it closes,
        // and the vector is emptied so that TearDown does not release them again.
        if (km->bIsOpen()) {
            for (void* p : m_Sets)
                ANI_fn_vReleaseAnimSet(static_cast<ANI_st_AnimSet*>(p));
            m_Sets.clear();
            km->vClose(true);
            km->vFreeTables();
        }
        Open(w);
        // Chosen after Open, since the world of slot 35 needs the file's index for its key.
        if (c.worlds == 0)
            NoWorld();
        else if (c.worlds == 1)
            AnyWorld();
        else
            WorldOfSlot35();
        ANI_st_AnimSet* s = LoadSet();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->m_ucSetByte, 9);
        EXPECT_EQ(s->m_ucEntryCount, 1);
        EXPECT_EQ(ANI_fn_pstSetEntries(s)[0].m_ulKey, kAnim30);
        EXPECT_EQ(ANI_fn_pstSetEntries(s)[0].m_ucValue, 5);
        EXPECT_EQ((s->m_ucState & ANI_C_ucSetLoaded) != 0, c.loads);
        EXPECT_EQ(AnimationAt(s, 0) != nullptr, c.loads);
        // Repeat 2 of 30 frames gives 60; without the animation the total stays 0.
        EXPECT_EQ(s->m_uwTotalFrames, c.loads ? 60 : 0);
        if (c.loads) {
            EXPECT_EQ(AnimationAt(s, 0)->m_uwRefCount, 1);
        }
        // NoWorld leaves the key list as it is, so it is taken away before the next case.
        m_State->m_pstKeyList = nullptr;
    }
}

TEST_F(AnimSets, PlayListTotals)
{
    // The total adds repeat times frames along the play list: 1 x 30 + 3 x 12 = 66. A list that
    // loops, or an entry with repeat 0, has no end and gets 65000 instead.
    struct Case {
        const char* name;
        std::vector<AnimSetEntry> entries;
        u16 total;
    } cases[] = {
        {"repeat 2 of 30 frames", {{2, 0, 255, kAnim30}}, 60},
        {"two entries", {{1, 0, 1, kAnim30}, {3, 0, 255, kAnim12}}, 66},
        {"0 -> 1 -> 0", {{1, 0, 1, kAnim30}, {1, 0, 0, kAnim12}}, 65000},
        {"repeat 0", {{0, 0, 255, kAnim30}}, 65000},
        {"refused key adds nothing", {{1, 0, 1, kAbsent}, {1, 0, 255, kAnim12}}, 12},
        {"a key of another type is not asked for", {{1, 0, 1, kBlob}, {1, 0, 255, kAnim12}}, 12},
        {"no entries", {}, 0},
    };
    BigFileWriter w;
    for (u32 i = 0; i < std::size(cases); ++i)
        w.Add(kSet + i, kTypeAnimSet, AnimSetEntryBytes(SetOf(cases[i].entries)));
    Open(w);
    AnyWorld();
    for (u32 i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        ANI_st_AnimSet* s = LoadSet(kSet + i);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->m_uwTotalFrames, cases[i].total);
        // The loaded flag says that the pass over the entries was made. It is also set for the
        // empty set and for those with a refused key.
        EXPECT_TRUE(s->m_ucState & ANI_C_ucSetLoaded);
    }
    // The entry exists and could have been loaded, so null shows that the wrong type was skipped
    // before any request.
    EXPECT_EQ(ObjectOf(kBlob), nullptr);
}

TEST_F(AnimSets, RefreshFollowsTheWorldsAndLeavesTheOuterRecordAlone)
{
    BigFileWriter w;
    w.Add(kSet, kTypeAnimSet, AnimSetEntryBytes(SetOf({{2, 0, 255, kAnim30}})));
    Open(w);
    AnyWorld();
    ANI_st_AnimSet* s = LoadSet();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(AnimationAt(s, 0), nullptr);

    // The world goes: asking for the set again releases its animations.
    NoWorld();
    // Asking for a resident set returns the same object but tests its mask against the worlds
    // again.
    EXPECT_EQ(LoadSet(), s);
    EXPECT_EQ(AnimationAt(s, 0), nullptr);
    // The set held the only reference, so the animation is freed and not just unlinked.
    EXPECT_EQ(ObjectOf(kAnim30), nullptr);
    EXPECT_FALSE(s->m_ucState & ANI_C_ucSetLoaded);

    // It comes back: the animations are requested again and the total is
    // computed again, while a completion record the requester attached to
    // its own two requests still waits for both.
    AnyWorld();
    // A wrong total on purpose, so that the 60 below must come from a new computation.
    s->m_uwTotalFrames = 1234;
    // The record waits for two requests: the set below and the blob after it. If the set's nested
    // animation request were counted too, OuterDone would already have run when the set came back.
    LOA_fn_vSetRequestNotify(&OuterDone, 2, 0, 0, 0, 0);
    EXPECT_EQ(LoadSet(), s);
    EXPECT_EQ(s_OuterDone, 0);
    EXPECT_TRUE(s->m_ucState & ANI_C_ucSetLoaded);
    ASSERT_NE(AnimationAt(s, 0), nullptr);
    EXPECT_EQ(AnimationAt(s, 0)->m_uwRefCount, 1);
    EXPECT_EQ(s->m_uwTotalFrames, 60);
    Load(kBlob);
    EXPECT_EQ(s_OuterDone, 1);

    // Refreshing through the list's hook does the same for each item.
    NoWorld();
    ANI_fn_vRefreshAnimSet(s, nullptr);
    EXPECT_EQ(AnimationAt(s, 0), nullptr);
    // The three LoadSet calls took one reference each; the refresh took none.
    EXPECT_EQ(s->m_uwRefCount, 3);
}

TEST_F(AnimSets, ListsHoldTheirSets)
{
    BigFileWriter w;
    w.Add(kSet, kTypeAnimSet, AnimSetEntryBytes(SetOf({{1, 0, 255, kAnim12}})));
    w.Add(kSet + 1, kTypeAnimSet, AnimSetEntryBytes(SetOf({{1, 0, 255, kAnim30}}, 0, 0)));
    AnimList l;
    l.listByte = 4;
    l.value = 0xBEEF;
    // One key of each kind: a set that loads, a missing key, a set whose mask is 0, and an
    // animation where a set belongs.
    l.setKeys = {kSet, kAbsent, kSet + 1, kAnim30};
    w.Add(kList, kTypeAnimList, AnimListEntryBytes(l));
    Open(w);
    AnyWorld();
    auto* list = static_cast<ANI_st_AnimList*>(Load(kList, 1));
    ASSERT_NE(list, nullptr);
    // Items that could not be filled keep their place as null, so the later ones keep their index.
    EXPECT_EQ(list->m_ucItemCount, 4);
    EXPECT_EQ(list->m_ucListByte, 4);
    EXPECT_EQ(list->m_uwValue, 0xBEEF);
    ANI_st_AnimSet** items = ANI_fn_ppstListItems(list);
    ASSERT_NE(items[0], nullptr);
    EXPECT_EQ(items[1], nullptr);
    EXPECT_EQ(items[0]->m_uwRefCount, 1);
    EXPECT_NE(AnimationAt(items[0], 0), nullptr);
    EXPECT_EQ(AnimationAt(items[2], 0), nullptr);
    // An animation is no set: the item is not asked for.
    EXPECT_EQ(items[3], nullptr);
    EXPECT_EQ(ObjectOf(kAnim30), nullptr);

    // The world goes and the list is asked for again: its sets let go.
    NoWorld();
    // This takes a second reference to the list. The count is set to 1 further down so that a
    // single release reaches zero.
    EXPECT_EQ(Load(kList, 1), list);
    EXPECT_EQ(AnimationAt(items[0], 0), nullptr);
    EXPECT_EQ(ObjectOf(kAnim12), nullptr);

    // Release to zero releases the sets.
    list->m_uwRefCount = 1;
    ANI_fn_vReleaseAnimList(list);
    EXPECT_EQ(ObjectOf(kList), nullptr);
    // The list held the only reference to the set, so the set goes with it.
    EXPECT_EQ(ObjectOf(kSet), nullptr);
}

TEST_F(AnimSets, LinkedRecordNeedsBothReferences)
{
    BigFileWriter w;
    w.Add(kPair, kTypeRefPair, RefPairEntryBytes(0x55, kBlob, kAnim12));
    w.Add(kPair + 1, kTypeRefPair, RefPairEntryBytes(0x66, kBlob + 1, kAbsent));
    w.Add(kPair + 2, kTypeRefPair, RefPairEntryBytes(0x77, kAbsent, 0));
    // Refused records that name themselves, or each other.
    w.Add(kPair + 3, kTypeRefPair, RefPairEntryBytes(1, kPair + 3, kAbsent));
    w.Add(kPair + 4, kTypeRefPair, RefPairEntryBytes(1, kAbsent, kPair + 5));
    w.Add(kPair + 5, kTypeRefPair, RefPairEntryBytes(1, kPair + 4, kAbsent));
    w.Add(kBlob + 1, kBlobType, MakeEntry(Bytes(8, 3)));
    Open(w);
    auto* pair = static_cast<ANI_st_RefPair*>(Load(kPair, 1));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->m_uwValue, 0x55);
    EXPECT_EQ(pair->m_pFirst, ObjectOf(kBlob));
    EXPECT_EQ(pair->m_pSecond, ObjectOf(kAnim12));
    // Neither object is counted by the record.
    EXPECT_EQ(static_cast<ANI_st_Animation*>(pair->m_pSecond)->m_uwRefCount, 0);

    // The second reference refused: no record, but the first request still
    // completes (into the record, which is freed once it has).
    EXPECT_EQ(Load(kPair + 1, 1), nullptr);
    // The blob is resident although its record was refused, so the request for it was left to
    // finish.
    EXPECT_NE(ObjectOf(kBlob + 1), nullptr);
    EXPECT_EQ(Load(kPair + 2, 1), nullptr);
    // A refused record asks for no linked record: the loads end.
    for (BIG_Key key : {kPair + 3, kPair + 4})
        EXPECT_EQ(Load(key, 1), nullptr) << key;
    EXPECT_EQ(ObjectOf(kPair + 5), nullptr);

    ANI_fn_vReleaseRefObject(pair);
    EXPECT_EQ(ObjectOf(kPair), nullptr);
    // Releasing the record did not touch the animation, so the test releases it itself.
    ANI_fn_vReleaseAnimation(static_cast<ANI_st_Animation*>(ObjectOf(kAnim12)));
}

TEST_F(AnimSets, ActorReferenceFillsTheSlotOfItsType)
{
    BigFileWriter w;
    EntryOptions o;
    const BIG_Key refs[] = {kList, kBank, kBlob, kSet, 0xFFFFFFFFu, kEmptyList};
    // One object for each reference, with the keys kObject to kObject + 5 in the order of the
    // expected table.
    for (u32 i = 0; i < std::size(refs); ++i) {
        o.references = {refs[i]};
        w.Add(kObject + i, kObjectType, MakeEntry(Bytes(4, 0), o));
    }
    w.Add(kList, kTypeAnimList, AnimListEntryBytes(AnimList{}));
    w.Add(kSet, kTypeAnimSet, AnimSetEntryBytes(SetOf({})));
    w.Add(kBank, kTypeAnimBank, MakeEntry(Bytes(4, 9)));
    Open(w);
    struct Expect {
        bool list, bank, actor;
    } expected[] = {
        {true, false, true},    // 1122: the list slot
        {false, true, true},    // 1100: the bank slot
        {false, false, true},   // the blob type: neither slot
        {false, false, true},   // 1140: neither slot
        {false, false, true},   // -1
        {false, false, false},  // 1122 refused: the actor goes
    };
    for (u32 i = 0; i < std::size(refs); ++i) {
        SCOPED_TRACE(i);
        auto* o = static_cast<GAO_st_GameObject*>(Load(kObject + i));
        ASSERT_NE(o, nullptr);
        EXPECT_EQ((o->m_ulIdentityFlags & GAO_C_ulActor) != 0, expected[i].actor);
        // Without an actor there is no slot to look at, and the pointer must not be followed.
        if (!expected[i].actor)
            continue;
        EXPECT_EQ(o->m_pstActor->m_pAnimList != nullptr, expected[i].list);
        EXPECT_EQ(o->m_pstActor->m_pBank != nullptr, expected[i].bank);
        // Only the reference -1, at index 4, leaves the marker from LoadObject; reading any of the
        // others resets the flags, even when neither slot is filled.
        EXPECT_EQ(o->m_pstActor->m_uwFlags, i == 4 ? 0x77 : 0);
    }
    EXPECT_EQ(s_Objects[0]->m_pstActor->m_pAnimList, ObjectOf(kList));
    EXPECT_EQ(static_cast<ANI_st_AnimList*>(ObjectOf(kList))->m_uwRefCount, 1);
    EXPECT_EQ(s_Objects[1]->m_pstActor->m_pBank, ObjectOf(kBank));
    EXPECT_EQ(kova_test::BigFileTest::AsBlob(ObjectOf(kBank))->m_uwRefCount, 1);
    // The slot holds a test blob and not a real bank, so it is emptied before the actor is torn
    // down.
    s_Objects[1]->m_pstActor->m_pBank = nullptr;
}

TEST_F(AnimSets, AGameObjectsActorBlockIsItsAnimationReference)
{
    // The object loader with the animation module's actor reader, as the
    // engine's start-up connects them.
    GAO_st_LoadCalls stCalls{};
    // The reader returns nothing, but the hook has to report success, so a small wrapper answers
    // true. It captures nothing and so converts to a plain function pointer.
    stCalls.m_pfnReadActor = [](GAO_st_GameObject* pObject) {
        ANI_fn_vReadActor(pObject);
        return true;
    };
    stCalls.m_pfnSkipActor = &ANI_fn_vSkipActor;
    GAO_fn_vSetLoadCalls(&stCalls);
    LOA_fn_lRegisterType(&GAO_fn_pstLoadGameObject, kTypeGameObject);
    GameObject stored;
    stored.identityFlags = 0x400000 | 0x10 | 0x1;
    stored.actor.references = {kList};
    // The value arrives intact only if the actor block before it was read to its exact end.
    stored.layerMask = 0xABCD;  // read after the actor block
    BigFileWriter w;
    w.Add(kObject, kTypeGameObject, MakeGameObject(stored));
    w.Add(kList, kTypeAnimList, AnimListEntryBytes(AnimList{}));
    Open(w);
    auto* o = static_cast<GAO_st_GameObject*>(Load(kObject));
    ASSERT_NE(o, nullptr);
    // This object does not come from LoadObject, so it is recorded by hand for TearDown to release
    // its list.
    s_Objects.push_back(o);
    ASSERT_NE(o->m_pstActor, nullptr);
    EXPECT_EQ(o->m_pstActor->m_pAnimList, ObjectOf(kList));
    EXPECT_EQ(o->m_ulMask, 0xABCDu);
    // The calls are global, so they are disconnected for the tests that follow.
    GAO_fn_vSetLoadCalls(nullptr);
}

TEST_F(AnimSets, DamagedEntriesAreRefusedBeforeAnythingIsRequested)
{
    BigFileWriter w;
    // A set of two entries whose payload holds one, and one with one reference.
    Bytes set = AnimSetEntryBytes(SetOf({{1, 0, 255, kAnim30}, {1, 0, 255, kAnim12}}));
    // A stored entry is four bytes, so this removes the second one while the count still says two.
    set.erase(set.end() - 4, set.end());
    w.Add(kSet, kTypeAnimSet, set);
    EntryOptions one;
    one.references = {kAnim30};
    // Here both entries are complete, but the second has no reference to take its animation key
    // from.
    w.Add(kSet + 1, kTypeAnimSet,
          MakeEntry(ByteWriter().U8(2).U8(0).U16(0).U32(0).U32(~0u).U32(~0u).U32(0x00FF0001).U32(0x00FF0001).Data(), one));
    // A list of three sets with two references; a header cut short.
    one.references = {kSet, kSet};
    w.Add(kList, kTypeAnimList, MakeEntry(ByteWriter().U8(3).U8(0).U16(0).Data(), one));
    // Two bytes, where the full header above takes four.
    w.Add(kList + 1, kTypeAnimList, MakeEntry(ByteWriter().U8(0).U8(0).Data()));
    // A linked record with one reference, and one cut short.
    one.references = {kBlob};
    w.Add(kPair, kTypeRefPair, MakeEntry(Bytes(14, 0), one));
    Bytes pair = RefPairEntryBytes(1, kBlob, kBlob);
    // One byte short is enough to be refused.
    pair.erase(pair.end() - 1, pair.end());
    w.Add(kPair + 1, kTypeRefPair, pair);
    Open(w);
    AnyWorld();
    for (BIG_Key key : {kSet, kSet + 1, kList, kList + 1, kPair, kPair + 1}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(Load(key, 1), nullptr);
        EXPECT_TRUE(ReportedDamaged(key));
    }
    // Nothing the damaged entries refer to was loaded, so their sizes and reference counts are
    // checked before the first request goes out.
    EXPECT_EQ(ObjectOf(kAnim30), nullptr);
    EXPECT_EQ(ObjectOf(kBlob), nullptr);
}

}  // namespace
