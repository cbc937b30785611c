// Sound actions read through the loader (the kinds that shape their data,
// lists of more than ten, short entries) and the choice of actions a
// trigger runs.
#include "engine/sound/snd_sound_actions.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/sound/snd_sound.h"
#include "engine/world/eng_state.h"
#include "tests/engine/sound/snd_bank_fixture.h"
#include "tests/engine/sound/snd_sound_object_maker.h"
#include "tools/lib/world_writer.h"

namespace kova_test {
namespace {

using namespace KovaTools;

// Checks sound actions from two sides: reading them from a big file written by the test, and
// choosing which ones a trigger runs. The loading tests add entries to a writer, open the result
// with OpenMain, fetch objects by key through Load and release them at the end. The trigger tests
// go without the loader: Give hangs fixture-owned actions on an object's sound component, a
// trigger is fired, and Runs reads back how often each action ran.
constexpr BIG_Key kAction = 0x7000, kList = 0x7100, kObject = 0x100;

// Load can only build a type whose loader is registered, so the four action types are registered
// before a test opens its file.
class SoundActionLoad : public BankTest {
protected:
    void SetUp() override
    {
        BankTest::SetUp();
        ENG_fn_vInitGameObjectStore();
        ENG_fn_vInitWorldLoaders();
        LOA_fn_lRegisterType(&SND_fn_pLoadEventAction, SND_C_uwTypeEventAction);
        LOA_fn_lRegisterType(&SND_fn_pLoadMixPresetAction, SND_C_uwTypeMixPresetAction);
        LOA_fn_lRegisterType(&SND_fn_pLoadVolumetricAction, SND_C_uwTypeVolumetricAction);
        LOA_fn_lRegisterType(&SND_fn_pLoadActionList, SND_C_uwTypeActionList);
    }
    void TearDown() override
    {
        // The base teardown runs while the game object store is still open. This is not the mirror
        // of SetUp, where the base also goes first.
        BankTest::TearDown();
        ENG_fn_vCloseGameObjectStore();
    }
};

TEST_F(SoundActionLoad, TheKindShapesTheData)
{
    EventAction event;
    event.flags = SND_C_ucActionHasSlot;
    // The byte 7 does not survive loading: the action comes back with kind SND_C_ucActionEvent and
    // m_ucUseCaller at 0.
    event.kind = 7;  // no use-caller byte follows
    event.trigger = 2;
    event.target = kObject;
    event.entry = 4;
    event.delay = 0.5f;
    event.slot = 6;
    VolumetricAction volumetric;
    volumetric.kind = 2;  // no bank, the level of a new action
    volumetric.value01 = 1.0f;
    volumetric.value20 = 3.0f;
    volumetric.value40 = -6.0f;
    volumetric.time = 2.0f;
    volumetric.curve = 4;
    volumetric.mask = 0x01;
    MixPresetAction preset;
    preset.kind = SND_C_ucActionEvent;  // a kind byte naming another record
    preset.time = 1.5f;
    BigFileWriter w;
    w.Add(kAction, kEventActionType, MakeEventAction(event));
    w.Add(kAction + 1, kVolumetricActionType, MakeVolumetricAction(volumetric));
    w.Add(kAction + 2, kMixPresetActionType, MakeMixPresetAction(preset));
    // The event's target key has to resolve to an object, so an empty game object is stored in the
    // same file.
    w.Add(kObject, kTypeGameObject, MakeGameObject({}));
    ASSERT_TRUE(OpenMain(w));

    // The cast is unchecked, so it must match the type the key was written with.
    auto* e = static_cast<SND_st_EventAction*>(Load(kAction, 1));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_ucKind, SND_C_ucActionEvent);
    EXPECT_EQ(e->m_ucUseCaller, 0);
    EXPECT_EQ(e->m_ucTrigger, 2);
    EXPECT_EQ(e->m_ucEntry, 4);
    EXPECT_EQ(e->m_fDelay, 0.5f);
    EXPECT_EQ(e->m_ulSlot, 6u);
    // No trigger has run the action yet, so its request field still holds -1.
    EXPECT_EQ(e->m_lRequest, -1);
    EXPECT_NE(e->m_pstTarget, nullptr);

    auto* v = static_cast<SND_st_VolumetricAction*>(Load(kAction + 1, 1));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_ucKind, SND_C_ucActionVolumetric);
    EXPECT_EQ(v->m_pstBank, nullptr);
    EXPECT_EQ(v->m_ulLevel, 2u);
    // The mask was written as 0x01; loading keeps that bit and adds 0x40, giving 0x41.
    EXPECT_EQ(v->m_ucMask, 0x41);
    EXPECT_EQ(v->m_fValue01, 1.0f);
    EXPECT_EQ(v->m_fValue20, 3.0f);
    EXPECT_EQ(v->m_fValue40, -6.0f);
    EXPECT_EQ(v->m_fTime, 2.0f);
    EXPECT_EQ(v->m_ucCurve, 4);

    // Releases and runs go by the kind, so a mix-preset action keeps its own.
    auto* m = static_cast<SND_st_MixPresetAction*>(Load(kAction + 2, 1));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_ucKind, SND_C_ucActionMixPreset);
    EXPECT_EQ(m->m_fTime, 1.5f);
    EXPECT_EQ(m->m_fDuration, -1.0f);
    // One release call serves the three record types, so a wrong m_ucKind would treat an object as
    // another struct.
    SND_fn_vReleaseSoundAction(e);
    SND_fn_vReleaseSoundAction(v);
    SND_fn_vReleaseSoundAction(m);
}

// Twelve keys go into a list with room for ten, and a second list claims more keys than it has.
// The first loads shortened, the second not at all.
TEST_F(SoundActionLoad, AListKeepsTenAndTakesNothingBeyond)
{
    BigFileWriter w;
    std::vector<u32> keys;
    for (u32 i = 0; i < 12; ++i) {
        EventAction a;
        // The trigger repeats the action's position, so the check after loading also proves that
        // the list keeps the order of its keys.
        a.trigger = u8(i);
        w.Add(kAction + i, kEventActionType, MakeEventAction(a));
        keys.push_back(kAction + i);
    }
    w.Add(kList, kActionListType, MakeActionList(keys));
    w.Add(kList + 1, kActionListType, MakeActionList({kAction}, 3));  // its count runs past its keys
    ASSERT_TRUE(OpenMain(w));
    auto* l = static_cast<SND_st_SoundActionList*>(Load(kList, 1));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->m_ucCount, 10);
    for (u32 i = 0; i < 10; ++i) {
        ASSERT_NE(l->m_apstActions[i], nullptr) << i;
        EXPECT_EQ(l->m_apstActions[i]->m_ucTrigger, i);
        // A count of 1 means the list is the sole holder of the action, which the last check of
        // this test relies on.
        EXPECT_EQ(l->m_apstActions[i]->m_uwRefCount, 1);
    }
    BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
    // Looking up the two surplus keys shows that their actions were not loaded at all, rather than
    // loaded and left out of the list.
    EXPECT_EQ(km->pGetObject(BIG_fn_lKeyToIndex(kAction + 10)), nullptr);
    EXPECT_EQ(km->pGetObject(BIG_fn_lKeyToIndex(kAction + 11)), nullptr);
    // A count of 3 with one key present fails the whole list; it does not yield a list of one
    // action.
    EXPECT_EQ(Load(kList + 1, 1), nullptr);
    SND_fn_vReleaseSoundActionList(l);
    // Releasing the list gives up its single reference to the action, so the key no longer leads
    // to an object.
    EXPECT_EQ(km->pGetObject(BIG_fn_lKeyToIndex(kAction)), nullptr);
}

// ---- triggers, on actions made here ----

class SoundActionTriggers : public ::testing::Test {
protected:
    // The component may point at m_stList or at an action local to a test body that has already
    // ended. Both pointers are cleared before m_Objects, the last member to be destroyed, goes
    // away.
    void TearDown() override
    {
        SoundObjectMaker::Component(m_pObject)->m_pstActionList = nullptr;
        SoundObjectMaker::Component(m_pObject)->m_pstAction = nullptr;
    }
    // A list of actions without target (a run only counts) with these triggers.
    void Give(std::vector<u8> triggers)
    {
        // The vector gets its final size before addresses into it are taken, because growing it
        // later could move the actions. Assigning fresh ones also starts the run counts at zero
        // for the next case.
        m_astActions.assign(triggers.size(), SND_st_EventAction{});
        m_stList = SND_st_SoundActionList{};
        for (std::size_t i = 0; i < triggers.size(); ++i) {
            m_astActions[i].m_ucKind = SND_C_ucActionEvent;
            m_astActions[i].m_ucTrigger = triggers[i];
            m_stList.m_apstActions[i] = &m_astActions[i];
        }
        m_stList.m_ucCount = u8(triggers.size());
        SND_st_ObjectSoundComponent* c = SoundObjectMaker::Component(m_pObject);
        // Kind 1 makes the component use its action list; the single-action test sets 0 to use
        // m_pstAction instead.
        c->m_ucActionKind = 1;
        c->m_pstActionList = &m_stList;
    }
    std::vector<u32> Runs() const
    {
        std::vector<u32> runs;
        for (const SND_st_EventAction& a : m_astActions)
            runs.push_back(a.m_ulRunCount);
        return runs;
    }

    SoundObjectMaker m_Objects;
    // Initialised from m_Objects, so it must stay declared after it.
    GAO_st_GameObject* m_pObject = m_Objects.New();
    std::vector<SND_st_EventAction> m_astActions;
    SND_st_SoundActionList m_stList{};
};

TEST_F(SoundActionTriggers, ATriggerRunsItsActionsAndSomeOthers)
{
    struct Case {
        const char* szWhat;
        std::vector<u8> triggers;
        s32 lTrigger;
        std::vector<u32> runs;
    };
    // A runs row lines up with its triggers row. Trigger 3 brings the 1s along, while 7 leaves
    // them alone. Trigger 6 depends on the list: {0, 6, 1, 0} gives {1, 1, 0, 1}, but {0, 1, 2}
    // has no 6, so even its 0 stays unrun.
    const Case cases[] = {
        {"3 runs 3 and 1", {0, 1, 3, 4}, 3, {0, 1, 1, 0}},
        {"6 with a 6 in the list runs 0 and 6", {0, 6, 1, 0}, 6, {1, 1, 0, 1}},
        {"6 without a 6 runs nothing", {0, 1, 2}, 6, {0, 0, 0}},
        {"7 runs only 7", {7, 1, 0}, 7, {1, 0, 0}},
    };
    for (const Case& k : cases) {
        Give(k.triggers);
        SND_fn_vRunObjectSoundTrigger(m_pObject, k.lTrigger);
        EXPECT_EQ(Runs(), k.runs) << k.szWhat;
    }
    Give({0, 1, 1});
    // This call takes no trigger number: it runs the two actions with trigger 1 and leaves the 0
    // alone.
    SND_fn_lRunObjectSoundActions1(m_pObject);
    EXPECT_EQ(Runs(), (std::vector<u32>{0, 1, 1}));
    SND_fn_vResetSoundActionList(&m_stList);
    EXPECT_EQ(Runs(), (std::vector<u32>{0, 0, 0}));
}

TEST_F(SoundActionTriggers, TheSingleActionAnswersOneForTwoToFive)
{
    SND_st_EventAction stAction{};
    stAction.m_ucKind = SND_C_ucActionEvent;
    stAction.m_ucTrigger = 1;
    SND_st_ObjectSoundComponent* c = SoundObjectMaker::Component(m_pObject);
    c->m_ucActionKind = 0;
    c->m_pstAction = &stAction;
    c->m_ulFlags |= SND_C_ulComponentActions;
    // 2 and 5 are the ends of the range that runs a single action with trigger 1; 6 and 0 lie just
    // outside it. Four calls therefore leave a count of 2.
    for (s32 lTrigger : {2, 5, 6, 0})
        SND_fn_vRunObjectSoundTrigger(m_pObject, lTrigger);
    EXPECT_EQ(stAction.m_ulRunCount, 2u);
    // The world's reset of the object clears the single action's count.
    SND_fn_vResetObjectSoundActions(c);
    EXPECT_EQ(stAction.m_ulRunCount, 0u);
}

}  // namespace
}  // namespace kova_test
