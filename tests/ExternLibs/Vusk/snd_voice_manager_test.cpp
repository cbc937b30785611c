/*
 * Drives the voice manager with a recording set of operations in place of real voices. A test
 * requests voices, which the manager lists by rank, then runs a pass, in which voices over the
 * budget are released and those within it are started. The operations append to a Recorder reached
 * through a global pointer, so a test can compare the exact calls and their order. Operations have
 * to be set before voices are requested, and a change of limits is refused while a voice exists.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_voice_manager.h"

#include "ExternLibs/Vusk/support/snd_resource_blocks.h"

#include "trov/core/trov_memory_count.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// An operation set that writes down every call; clients in m_Looping may
// wait silently, clients in m_FailStart cannot be started, handles are the
// client + 1000.
struct Recorder {
    std::vector<std::string> m_Calls;
    std::set<s32> m_Looping;
    std::set<s32> m_FailStart;
    std::set<s32> m_Dead;
    // Given back by SetParams for whichever client asks; 0 refuses the change and makes the
    // manager end the voice.
    s32 m_lSetParamsAnswer = 1;
    // The follow tag each start was made under, by client.
    std::vector<std::pair<s32, SND_st_FollowTag>> m_StartTags;
};
// The operations are plain function pointers without a context argument, so they find the current
// test's recorder here. It is set in SetUp and has to be valid whenever the manager may call one
// of them.
Recorder* g_pRecorder = nullptr;

// The call is written down before the outcome is chosen, so a failed start shows in m_Calls too.
// The tag is read at this moment because the manager sets it only around the start.
s32 Start(s32 lClient, s32*, _SoundParam*, s32, u32, SND_st_EffectChainDescription*)
{
    g_pRecorder->m_Calls.push_back("Start " + std::to_string(lClient));
    g_pRecorder->m_StartTags.emplace_back(lClient, SND_fn_stGetFollowTag());
    return g_pRecorder->m_FailStart.count(lClient) ? -1 : lClient + 1000;
}
// The text tells the two kinds of release apart: "ended" for a voice that is over, "virtual" for
// one that waits silently and may start again.
void Release(s32 lHandle, s32 lClient, u32 ulEnded)
{
    g_pRecorder->m_Calls.push_back("Release " + std::to_string(lClient) + " handle " + std::to_string(lHandle) +
                                   (ulEnded ? " ended" : " virtual"));
}
s32 SetParams(s32, s32 lClient, _SoundParam*, SND_st_EffectChainDescription*)
{
    g_pRecorder->m_Calls.push_back("SetParams " + std::to_string(lClient));
    return g_pRecorder->m_lSetParamsAnswer;
}
void Pause(s32, s32 lClient)
{
    g_pRecorder->m_Calls.push_back("Pause " + std::to_string(lClient));
}
void Resume(s32, s32 lClient)
{
    g_pRecorder->m_Calls.push_back("Resume " + std::to_string(lClient));
}
// A fixed time, distinct from the -1 the manager answers for a voice that is not playing.
f32 GetTime(s32, s32)
{
    return 2.5f;
}
s32 IsAlive(s32, s32 lClient)
{
    return g_pRecorder->m_Dead.count(lClient) ? 0 : 1;
}
// Decides what becomes of a voice over the budget: 1 lets it turn virtual, 0 ends it.
s32 CanVirtualize(s32 lClient, s32*)
{
    return g_pRecorder->m_Looping.count(lClient) ? 1 : 0;
}
// Clients from 100 belong to group 1.
u32 SelectGroup(const SND_st_ManagedVoiceRequest*, s32 lClient)
{
    return lClient >= 100 ? 1 : 0;
}

// The last slot, the group selector, may be null; the eight before it are required.
const SND_st_VoiceOperations kOperations = {&Start,   &Release, &SetParams,     &Pause, &Resume,
                                            &GetTime, &IsAlive, &CanVirtualize, nullptr};

class SND_VoiceManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_pRecorder = &m_Recorder;
        // Requests name a sample, so a resource block has to exist before the first voice is
        // created.
        m_lSample = static_cast<s32>(m_Blocks.AddResource({}));
        SND_fn_vInitVoiceManager(&m_Manager);
        m_Flat.m_ulFlags = SND_C_ulParamNoPosition;  // heard at full level
    }
    void TearDown() override
    {
        // The manager goes down while the recorder is still reachable, in case an operation is
        // called on the way.
        SND_fn_vDeinitVoiceManager(&m_Manager);
        g_pRecorder = nullptr;
    }

    // The capacity doubles as the limit of the single group, so the group limit never bites before
    // the capacity does. A failed ASSERT leaves only this helper, not the calling test.
    void Enable(u32 ulCapacity, const SND_st_VoiceOperations* pOps = &kOperations)
    {
        ASSERT_EQ(SND_fn_bSetVoiceOperations(&m_Manager, pOps, ulCapacity, &ulCapacity, 1), 1u);
    }
    // Requests a voice of one track at full level and without a follow tag. The voice is only
    // listed; it starts in a later pass.
    SND_st_ManagedVoice* Voice(s32 lClient, s32 lPriority, u32 ulCullable = 0)
    {
        const SND_st_ManagedVoiceRequest stRequest = {m_lSample, lClient, 1, &m_Flat, lPriority, ulCullable, nullptr};
        return SND_fn_pCreateManagedVoice(&m_Manager, &stRequest);
    }
    // The manager keeps its list in rank order, so this reads as the ranking, highest first.
    std::vector<s32> ListedClients() const
    {
        std::vector<s32> clients;
        for (const sndCListNode* p = m_Manager.m_lstVoices.GetHead(); p; p = p->m_pNext)
            clients.push_back(static_cast<const SND_st_ManagedVoice*>(p->m_pData)->m_lClient);
        return clients;
    }
    // Clears the record first, so the result holds only what this pass called; anything recorded
    // since the previous pass is dropped.
    std::vector<std::string> Pass()
    {
        m_Recorder.m_Calls.clear();
        SND_fn_vUpdateVoiceManager(&m_Manager);
        return m_Recorder.m_Calls;
    }

    // Members are destroyed in reverse order, so the manager and the blocks go before the memory
    // scope they were built under.
    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    snd_fake::ResourceBlocks m_Blocks{m_UpperHalf};
    Recorder m_Recorder;
    SND_st_VoiceManager m_Manager;
    _SoundParam m_Flat = {};
    s32 m_lSample = 0;
};

// A voice's follow tag holds when the manager starts it, in a later pass
// than its request and again after it was put aside; the caller's own tag
// is back after each pass.
TEST_F(SND_VoiceManager, EachStartIsMadeUnderItsVoicesFollowTag)
{
    // With room for one voice, 7 and 8 can't play together. Client 7 counts as looping, so it is
    // put aside and not ended, and can start a second time.
    Enable(1);
    const int key = 0;
    const int outer = 0;
    m_Recorder.m_Looping.insert(7);
    SND_st_ManagedVoiceRequest stRequest = {m_lSample, 7, 1, &m_Flat, 1, 0, nullptr, {&key, 2}};
    SND_st_ManagedVoice* pKeyed = SND_fn_pCreateManagedVoice(&m_Manager, &stRequest);
    ASSERT_NE(pKeyed, SND_fn_pNoManagedVoice());
    // Set after the request and before the pass: a start made under the caller's tag would be
    // recorded with &outer and 9.
    SND_fn_vSetFollowTag({&outer, 9});
    Pass();
    SND_st_ManagedVoice* pOther = Voice(8, 5);  // ranks higher: 7 is put aside
    Pass();
    SND_fn_vStopManagedVoice(&m_Manager, pOther);
    Pass();
    const SND_st_FollowTag stAfter = SND_fn_stGetFollowTag();
    // Cleared before the first ASSERT, which could leave the test early and let the tag leak into
    // later ones.
    SND_fn_vSetFollowTag({});
    EXPECT_EQ(stAfter.m_pKey, &outer);
    EXPECT_EQ(stAfter.m_ulSerial, 9u);
    ASSERT_EQ(m_Recorder.m_StartTags.size(), 3u);
    const s32 alClients[] = {7, 8, 7};
    // Client 8 was requested without a tag and starts under an empty one, not under the caller's.
    const void* apKeys[] = {&key, nullptr, &key};
    const u32 aulSerials[] = {2, 0, 2};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m_Recorder.m_StartTags[i].first, alClients[i]);
        EXPECT_EQ(m_Recorder.m_StartTags[i].second.m_pKey, apKeys[i]);
        EXPECT_EQ(m_Recorder.m_StartTags[i].second.m_ulSerial, aulSerials[i]);
    }
}

// A voice requested to follow another's last frame (the next part of a
// sequence, asked for while the part before it plays) ranks right below the
// voice it follows, whatever its own rank: under a full budget it waits and
// is put aside itself, the voice it follows plays on, and no other voice
// comes between them.
TEST_F(SND_VoiceManager, AVoiceThatFollowsAnotherNeverTakesItsPlace)
{
    struct Row {
        const char* name;
        s32 lFollowerPriority;
    };
    for (const Row row : {Row{"the same priority, newer", 1}, Row{"a higher priority", 5}}) {
        SCOPED_TRACE(row.name);
        // The second row needs an empty manager. Initialising also drops the operations, hence the
        // Enable that follows.
        SND_fn_vDeinitVoiceManager(&m_Manager);
        SND_fn_vInitVoiceManager(&m_Manager);
        Enable(2);
        const int key = 0;
        const SND_st_ManagedVoiceRequest stLeader = {m_lSample, 7, 1, &m_Flat, 1, 0, nullptr, {&key, 1}};
        ASSERT_NE(SND_fn_pCreateManagedVoice(&m_Manager, &stLeader), SND_fn_pNoManagedVoice());
        ASSERT_NE(Voice(8, 1), SND_fn_pNoManagedVoice());
        // At equal priority the newer voice ranks first, so 8 is started before 7.
        EXPECT_EQ(Pass(), (std::vector<std::string>{"Start 8", "Start 7"}));
        const SND_st_ManagedVoiceRequest stFollower = {m_lSample, 9, 1, &m_Flat, row.lFollowerPriority,
                                                       0,         nullptr, {&key, 2}};
        ASSERT_NE(SND_fn_pCreateManagedVoice(&m_Manager, &stFollower), SND_fn_pNoManagedVoice());
        // By its own rank the follower would stand ahead of 7 in both rows, as the newer voice or
        // by priority 5. Its tag, serial 2 after the leader's 1, puts it third, outside the budget
        // of two.
        EXPECT_EQ(ListedClients(), (std::vector<s32>{8, 7, 9}));
        const std::vector<std::string> calls = Pass();
        for (const std::string& call : calls) {
            // rfind with position 0 tests only the beginning of the text, so this checks that no
            // call starts with "Release 7 ".
            EXPECT_NE(call.rfind("Release 7 ", 0), 0u) << call << ": the leader plays on";
            EXPECT_NE(call, "Start 9") << "the follower waits";
        }
    }
}

// A chain of followers (parts of a sequence started ahead of the current
// one) requested out of its order: once its links are all listed, each
// ranks right below the one it follows, the chain whole, nothing between,
// its serials running past their type's maximum mid-chain or not.
TEST_F(SND_VoiceManager, AChainOfFollowersRanksInItsOrderWhateverOrderItWasRequestedIn)
{
    Enable(5);
    // From 0xFFFFFFFE the four links get the serials 0xFFFFFFFE, 0xFFFFFFFF, 0 and 1, so comparing
    // serials by size would break the chain.
    for (const u32 ulFirst : {1u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(ulFirst);
        const int key = 0;
        const auto request = [&](s32 lClient, u32 ulLink) {
            const SND_st_ManagedVoiceRequest st = {m_lSample, lClient, 1,      &m_Flat,
                                                   1,         0,       nullptr, {&key, ulFirst + ulLink}};
            ASSERT_NE(SND_fn_pCreateManagedVoice(&m_Manager, &st), SND_fn_pNoManagedVoice());
        };
        request(7, 0);
        // Link 3 arrives while links 1 and 2 are absent, so it has nothing to follow yet; it finds
        // its place once they are listed.
        request(11, 3);
        ASSERT_NE(Voice(8, 1), SND_fn_pNoManagedVoice());
        request(10, 2);
        request(9, 1);
        EXPECT_EQ(ListedClients(), (std::vector<s32>{8, 7, 9, 10, 11}));
        // Stopping a voice that hasn't started unlists it at once, so the head is read anew each
        // round. The next row relies on the empty list.
        while (const sndCListNode* pNode = m_Manager.m_lstVoices.GetHead())
            SND_fn_vStopManagedVoice(&m_Manager, static_cast<SND_st_ManagedVoice*>(pNode->m_pData));
    }
}

TEST_F(SND_VoiceManager, The64HighestRankedOf70PlayAndTheOthersAreReleased)
{
    Enable(64);
    std::vector<SND_st_ManagedVoice*> voices;
    for (s32 i = 0; i < 70; ++i) {
        // Odd clients may wait silently, which gives both outcomes among the voices that find no
        // room.
        if (i % 2)
            m_Recorder.m_Looping.insert(i);
        voices.push_back(Voice(i, i));  // client i has priority i
        ASSERT_NE(voices.back(), SND_fn_pNoManagedVoice());
        EXPECT_EQ(voices.back()->m_ulCost, 1u);
    }
    const std::vector<std::string> calls = Pass();
    // Six releases and 64 starts: each voice causes exactly one call.
    ASSERT_EQ(calls.size(), 70u);
    // The six lowest, never started, are released first, in list order.
    const std::vector<std::string> releases(calls.begin(), calls.begin() + 6);
    // Handle -2 marks a voice that was never started. The odd clients turn virtual, the even ones
    // end.
    EXPECT_EQ(releases, (std::vector<std::string>{"Release 5 handle -2 virtual", "Release 4 handle -2 ended",
                                                  "Release 3 handle -2 virtual", "Release 2 handle -2 ended",
                                                  "Release 1 handle -2 virtual", "Release 0 handle -2 ended"}));
    EXPECT_EQ(calls[6], "Start 69");
    EXPECT_EQ(calls[69], "Start 6");
    for (s32 i = 0; i < 70; ++i) {
        const u32 ulExpected = i >= 6 ? SND_C_ulVoicePlaying : i % 2 ? SND_C_ulVoiceVirtual : SND_C_ulVoiceEnded;
        EXPECT_EQ(voices[i]->m_ulState, ulExpected) << i;
    }
}

TEST_F(SND_VoiceManager, EachPassReleasesThenStartsInListOrder)
{
    Enable(2);
    m_Recorder.m_Looping.insert(3);
    SND_st_ManagedVoice* pA = Voice(1, 30);
    SND_st_ManagedVoice* pB = Voice(2, 20);
    SND_st_ManagedVoice* pC = Voice(3, 10);
    // Client 3 ranks last, yet its release comes before the starts: a pass finishes its releases
    // first.
    EXPECT_EQ(Pass(), (std::vector<std::string>{"Release 3 handle -2 virtual", "Start 1", "Start 2"}));

    // A louder newcomer pushes the lowest playing voice out; the virtual one
    // is not released again.
    SND_st_ManagedVoice* pD = Voice(4, 40);
    // Handle 1002 is what Start returned for client 2. That client is not looping, so it ends and
    // does not turn virtual.
    EXPECT_EQ(Pass(), (std::vector<std::string>{"Release 2 handle 1002 ended", "Start 4"}));
    EXPECT_EQ(pB->m_ulState, SND_C_ulVoiceEnded);

    // Room again: the virtual voice starts once more.
    SND_fn_vStopManagedVoice(&m_Manager, pA);
    // Stopping client 1 leaves 4 as the only playing voice, so the second place goes to 3.
    EXPECT_EQ(Pass(), (std::vector<std::string>{"Start 3"}));
    EXPECT_EQ(pC->m_ulState, SND_C_ulVoicePlaying);
    EXPECT_EQ(pD->m_ulState, SND_C_ulVoicePlaying);
    EXPECT_EQ(SND_fn_bIsManagedVoiceAlive(&m_Manager, pB), 0u);  // ended: destroyed
    EXPECT_EQ(ListedClients(), (std::vector<s32>{4, 3}));
}

TEST_F(SND_VoiceManager, ACullableVoiceAtTheCullLevelIsDroppedAndJustAboveItPlays)
{
    Enable(8);
    SND_st_ManagedVoice* pAt = Voice(1, 5, 1);
    SND_st_ManagedVoice* pAbove = Voice(2, 5, 1);
    SND_st_ManagedVoice* pKept = Voice(3, 5, 0);
    // Levels are decibels times 65536: -48 * 65536 = -3145728. They are written straight into the
    // records to hit the boundary, and the pass uses them as they stand.
    pAt->m_rLevel = -3145728;  // -48.0 dB
    // About -3145072, some 655 steps above the cull level.
    pAbove->m_rLevel = static_cast<SndReal>(-47.99 * 65536.0);
    pKept->m_rLevel = SND_C_rSilenceDb;  // not cullable: plays however quiet
    Pass();
    EXPECT_EQ(pAt->m_ulState, SND_C_ulVoiceEnded);
    EXPECT_EQ(pAbove->m_ulState, SND_C_ulVoicePlaying);
    EXPECT_EQ(pKept->m_ulState, SND_C_ulVoicePlaying);
}

TEST_F(SND_VoiceManager, TheLevelIsTheLowestOverTheTracks)
{
    Enable(8);
    // Without a microphone a positioned track is heard at silence.
    _SoundParam aTracks[2] = {m_Flat, {}};
    const SND_st_ManagedVoiceRequest stRequest = {m_lSample, 1, 2, aTracks, 5, 1, nullptr};
    SND_st_ManagedVoice* pVoice = SND_fn_pCreateManagedVoice(&m_Manager, &stRequest);
    ASSERT_NE(pVoice, SND_fn_pNoManagedVoice());
    // The flat track alone would give 0; the positioned one pulls the voice's level down to
    // silence.
    EXPECT_EQ(pVoice->m_rLevel, SND_C_rSilenceDb);
    _SoundParam aFlat[2] = {m_Flat, m_Flat};
    // The level is worked out again from the new parameters at once, without a pass and before the
    // voice has started.
    EXPECT_EQ(SND_fn_bSetManagedVoiceParams(&m_Manager, pVoice, aFlat, nullptr), 1u);
    EXPECT_EQ(pVoice->m_rLevel, 0);
}

TEST_F(SND_VoiceManager, RanksByPriorityThenLevelThenNewestFirst)
{
    Enable(8);
    Voice(1, 10);
    Voice(2, 10);   // same priority and level, newer: before 1
    Voice(3, 20);   // higher priority: first
    Voice(4, -50);  // below every other: last
    EXPECT_EQ(ListedClients(), (std::vector<s32>{3, 2, 1, 4}));

    // A quieter level moves a voice behind its equals.
    SND_st_ManagedVoice* pQuiet = static_cast<SND_st_ManagedVoice*>(m_Manager.m_lstVoices.GetHead()->m_pNext->m_pData);
    _SoundParam stPositioned = {};
    EXPECT_EQ(SND_fn_bSetManagedVoiceParams(&m_Manager, pQuiet, &stPositioned, nullptr), 1u);
    // At silence client 2 falls behind 1 but stays ahead of 4, because priority is compared before
    // level.
    EXPECT_EQ(ListedClients(), (std::vector<s32>{3, 1, 2, 4}));
}

TEST_F(SND_VoiceManager, SequenceNumbersAreLoweredPastTheLimit)
{
    Enable(8);
    SND_st_ManagedVoice* pOld = Voice(1, 5);
    SND_st_ManagedVoice* pRecent = Voice(2, 5);
    // The sequence number decides which of two equal voices is newer, so lowering the numbers must
    // keep their order.
    pOld->m_lSequence = 5;
    pRecent->m_lSequence = 0x0FFFFFF0;
    m_Manager.m_lSequence = 0x10000000;  // as after that many creations
    SND_st_ManagedVoice* pNew = Voice(3, 5);
    // 5 - 0x8000000 would be negative, so the number stops at 0.
    EXPECT_EQ(pOld->m_lSequence, 0);
    EXPECT_EQ(pRecent->m_lSequence, 0x0FFFFFF0 - 0x8000000);
    // The counter is lowered by the same amount, from 0x10000000 to 0x8000000, and then handed
    // out. That is still above the recent voice's 0x7FFFFF0, so the new voice ranks first.
    EXPECT_EQ(pNew->m_lSequence, 0x8000000);
    EXPECT_EQ(m_Manager.m_lSequence, 0x8000001);
    EXPECT_EQ(ListedClients().front(), 3);
}

TEST_F(SND_VoiceManager, APausedVirtualVoiceWaitsUntilResumed)
{
    Enable(1);
    m_Recorder.m_Looping.insert(2);
    SND_st_ManagedVoice* pFirst = Voice(1, 10);
    SND_st_ManagedVoice* pLooping = Voice(2, 5);
    Pass();
    ASSERT_EQ(pLooping->m_ulState, SND_C_ulVoiceVirtual);
    SND_fn_vPauseManagedVoice(&m_Manager, pLooping);
    // This frees the only place, so the pause alone keeps the looping voice from starting in the
    // next pass.
    SND_fn_vStopManagedVoice(&m_Manager, pFirst);
    EXPECT_EQ(Pass(), std::vector<std::string>{});
    // A virtual voice has no running time to ask for, so the answer is -1 and not the 2.5 of
    // GetTime.
    EXPECT_EQ(SND_fn_fGetManagedVoiceTime(&m_Manager, pLooping), -1.0f);
    SND_fn_vResumeManagedVoice(&m_Manager, pLooping);
    EXPECT_EQ(Pass(), (std::vector<std::string>{"Start 2"}));
    EXPECT_EQ(SND_fn_fGetManagedVoiceTime(&m_Manager, pLooping), 2.5f);
    // Cleared by hand, since no pass follows: for a playing voice, pause and resume reach the
    // operations directly.
    m_Recorder.m_Calls.clear();
    SND_fn_vPauseManagedVoice(&m_Manager, pLooping);
    SND_fn_vResumeManagedVoice(&m_Manager, pLooping);
    EXPECT_EQ(m_Recorder.m_Calls, (std::vector<std::string>{"Pause 2", "Resume 2"}));
}

TEST_F(SND_VoiceManager, LimitsCannotChangeWhileAVoiceExists)
{
    Enable(4);
    SND_st_ManagedVoice* pVoice = Voice(1, 5);
    const u32 aulLimits[] = {1, 1};
    // The refusal is complete: neither the capacity nor the number of limits changes.
    EXPECT_EQ(SND_fn_bSetVoiceLimits(&m_Manager, 9, aulLimits, 2), 0u);
    EXPECT_EQ(m_Manager.m_ulCapacity, 4u);
    EXPECT_EQ(m_Manager.m_ulLimitCount, 1u);
    SND_fn_vStopManagedVoice(&m_Manager, pVoice);
    EXPECT_EQ(SND_fn_bSetVoiceLimits(&m_Manager, 9, aulLimits, 2), 1u);
    EXPECT_EQ(m_Manager.m_ulCapacity, 9u);
    EXPECT_EQ(m_Manager.m_ulLimitCount, 2u);
}

TEST_F(SND_VoiceManager, AnOperationSetMissingAnyOfTheFirstEightIsRefused)
{
    for (u32 ulSlot = 0; ulSlot < 8; ++ulSlot) {
        SND_st_VoiceOperations stOps = kOperations;
        void* apSlots[9];
        // The set is copied as an array of nine pointers so that a slot can be cleared by index; a
        // slot added to the struct stops the build here.
        static_assert(sizeof apSlots == sizeof stOps);
        std::memcpy(apSlots, &stOps, sizeof stOps);
        apSlots[ulSlot] = nullptr;
        std::memcpy(&stOps, apSlots, sizeof stOps);
        EXPECT_EQ(SND_fn_bSetVoiceOperations(&m_Manager, &stOps, 4, nullptr, 0), 0u) << ulSlot;
        EXPECT_EQ(m_Manager.m_ulEnabled, 0u);
    }
    // The budget of 3 becomes both the capacity and the limit of a single group.
    const SND_st_VoiceOperationsWithBudget stBudget = {&kOperations, 3};
    EXPECT_EQ(SND_fn_bSetVoiceOperationsWithBudget(&m_Manager, &stBudget), 1u);
    EXPECT_EQ(m_Manager.m_ulCapacity, 3u);
    ASSERT_EQ(m_Manager.m_ulLimitCount, 1u);
    EXPECT_EQ(m_Manager.m_pLimits[0].m_ulLimit, 3u);
}

TEST_F(SND_VoiceManager, AFailedStartEndsTheVoiceWithoutRetry)
{
    Enable(4);
    m_Recorder.m_FailStart.insert(1);
    SND_st_ManagedVoice* pVoice = Voice(1, 5);
    EXPECT_EQ(Pass(), (std::vector<std::string>{"Start 1"}));
    EXPECT_EQ(pVoice->m_ulState, SND_C_ulVoiceEnded);
    EXPECT_EQ(pVoice->m_lHandle, -1);
    // Neither a second start nor a release is made for the failed voice.
    EXPECT_EQ(Pass(), std::vector<std::string>{});
    EXPECT_EQ(SND_fn_bIsManagedVoiceAlive(&m_Manager, pVoice), 0u);
    EXPECT_EQ(m_Manager.m_lstVoices.GetCount(), 0u);
}

TEST_F(SND_VoiceManager, AGroupLimitDropsAVoiceTheCapacityWouldTake)
{
    SND_st_VoiceOperations stOps = kOperations;
    // Without a selector the second limit would have no voices to apply to; here clients from 100
    // count against it.
    stOps.m_pfnSelectGroup = &SelectGroup;
    const u32 aulLimits[] = {8, 1};
    ASSERT_EQ(SND_fn_bSetVoiceOperations(&m_Manager, &stOps, 8, aulLimits, 2), 1u);
    SND_st_ManagedVoice* pFirst = Voice(100, 10);
    SND_st_ManagedVoice* pSecond = Voice(101, 5);
    SND_st_ManagedVoice* pOther = Voice(1, 1);
    // Three voices fit the capacity of 8, but group 1 takes one, so 101 is dropped. Client 1 has
    // the lowest priority and still plays, because it belongs to group 0.
    EXPECT_EQ(Pass(), (std::vector<std::string>{"Release 101 handle -2 ended", "Start 100", "Start 1"}));
    EXPECT_EQ(pFirst->m_ulState, SND_C_ulVoicePlaying);
    EXPECT_EQ(pSecond->m_ulState, SND_C_ulVoiceEnded);
    EXPECT_EQ(pOther->m_ulState, SND_C_ulVoicePlaying);
    EXPECT_EQ(m_Manager.m_pLimits[1].m_ulUsed, 1u);
}

TEST_F(SND_VoiceManager, ARefusedParameterChangeOrADeadVoiceEndsAndDestroysIt)
{
    Enable(4);
    SND_st_ManagedVoice* pRefused = Voice(1, 5);
    SND_st_ManagedVoice* pDead = Voice(2, 5);
    Pass();
    // Set after the pass, so both voices are already playing when one is refused and the other
    // found dead.
    m_Recorder.m_lSetParamsAnswer = 0;
    EXPECT_EQ(SND_fn_bSetManagedVoiceParams(&m_Manager, pRefused, &m_Flat, nullptr), 0u);
    m_Recorder.m_Dead.insert(2);
    EXPECT_EQ(SND_fn_bIsManagedVoiceAlive(&m_Manager, pDead), 0u);
    // Both records are gone without another pass: the two calls above unlist them themselves.
    EXPECT_EQ(m_Manager.m_lstVoices.GetCount(), 0u);
}

TEST_F(SND_VoiceManager, RecordsAreFreedWithTheManager)
{
    // Counted outside the inner scope, so the manager and the extra parameters have been destroyed
    // by the time of the compare.
    const u32 ulLive = Trov::GetLiveBlockCount();
    {
        SND_st_VoiceManager manager;
        SND_fn_vInitVoiceManager(&manager);
        const u32 ulCapacity = 4;
        ASSERT_EQ(SND_fn_bSetVoiceOperations(&manager, &kOperations, ulCapacity, &ulCapacity, 1), 1u);
        SND_st_EffectChainDescription stExtra;
        ASSERT_TRUE(stExtra.m_aParams.Resize(2));
        const SND_st_ManagedVoiceRequest stRequest = {m_lSample, 7, 1, &m_Flat, 1, 0, &stExtra};
        SND_st_ManagedVoice* pVoice = SND_fn_pCreateManagedVoice(&manager, &stRequest);
        ASSERT_NE(pVoice, SND_fn_pNoManagedVoice());
        EXPECT_EQ(pVoice->m_stExtra.m_aParams.GetCount(), 2u);
        EXPECT_EQ(pVoice->m_ulState, SND_C_ulVoiceWaiting);
        // Initialising a manager in use frees its waiting voice and disables it, so the operations
        // have to be set again before the next request.
        SND_fn_vInitVoiceManager(&manager);  // started again: the record goes
        EXPECT_EQ(manager.m_lstVoices.GetCount(), 0u);
        EXPECT_EQ(manager.m_ulEnabled, 0u);
        ASSERT_EQ(SND_fn_bSetVoiceOperations(&manager, &kOperations, ulCapacity, &ulCapacity, 1), 1u);
        ASSERT_NE(SND_fn_pCreateManagedVoice(&manager, &stRequest), SND_fn_pNoManagedVoice());
        // A voice is still listed here, so taking the manager down has to free its record.
        SND_fn_vDeinitVoiceManager(&manager);
    }
    EXPECT_EQ(Trov::GetLiveBlockCount(), ulLive);
}

}  // namespace
