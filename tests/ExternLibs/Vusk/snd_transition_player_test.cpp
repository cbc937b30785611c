#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_transition_player.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_deferred_calls.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_fade_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"
#include "ExternLibs/Vusk/snd_tool_manager_fixture.h"
#include "ExternLibs/Vusk/snd_lock_elsewhere.h"
#include "trov/filesystem/fs_test_support.h"

#include "trov/core/trov_cell.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <new>
#include <string>
#include <thread>
#include <vector>

using snd_manager_test::QuietPlayer;

namespace {

constexpr SToolFormat kMono = {SND_C_ulSamplePcm16, 1, 44100};
constexpr u32 kPartFrames = 300;

// One track of a part: its value for kPartFrames frames, the end near
// announced 100 frames before the end.
class PartTool : public CTool {
public:
    explicit PartTool(s16 sValue) : m_sValue(sValue) {}
    s32 Connect(CTool*) override { return -1; }
    s32 Reconnect(CTool*, s32) override { return 0; }
    s32 Disconnect(s32) override { return 0; }
    bool IsInputFormatCompatible(const SToolFormat&) override { return false; }
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*) override
    {
        const u32 ulTake = pBuffer->m_ulFrameCount < m_ulLeft ? pBuffer->m_ulFrameCount : m_ulLeft;
        auto* ps = static_cast<s16*>(pBuffer->m_pSamples);
        for (u32 i = 0; i < ulTake * m_stFormat.m_ulChannels; ++i)
            ps[i] = m_sValue;
        m_ulLeft -= ulTake;
        *pulProduced = ulTake;
        if (m_ulLeft == 0) {
            m_ulState = SND_C_ulToolFinishedState;
            return SND_C_lToolEnd;
        }
        if (m_ulLeft <= 100 && !m_bNear) {
            m_bNear = true;
            return SND_C_lToolEndNear;
        }
        return SND_C_lToolData;
    }

private:
    s16 m_sValue;
    u32 m_ulLeft = kPartFrames;
    bool m_bNear = false;
};

// A sub-player of one part: every track plays the part's editor id.
class PartPlayer : public QuietPlayer<CPlayer> {
public:
    PartPlayer(u32 ulTracks, s16 sValue, u32 ulResource = 0) : QuietPlayer<CPlayer>(ulTracks)
    {
        m_hResource = SNDObjectHandle(ulResource);
        for (u32 i = 0; i < ulTracks; ++i) {
            PartTool* pTool = nullptr;
            SND_fn_lCreateTool(&pTool, kMono, sValue);
            m_Tools.push_back(pTool);
        }
        ++s_lLive;
    }
    ~PartPlayer() override
    {
        for (PartTool*& p : m_Tools)
            SND_fn_vDestroyTool(&p);
        --s_lLive;
    }
    CTool* GetOutput(u32 ulTrack) override { return ulTrack < m_Tools.size() ? m_Tools[ulTrack] : nullptr; }
    void GetFadeState(SND_st_FadeStateList* pList) override { SND_fn_bAppendFadeState(pList, {}, 0); }
    void SetFadeState(const SND_st_FadeStateList*) override { ++m_ulFadeStatesSet; }
    void Fade(SndReal rDuration, u32, SndReal, SND_tdpfnPlayerFadeEnd, void*) override { m_rFade = rDuration; }

    std::vector<PartTool*> m_Tools;
    u32 m_ulFadeStatesSet = 0;
    SndReal m_rFade = -1;
    static inline s32 s_lLive = 0;
};

std::vector<u32> g_NextPartValues;
std::vector<u32> g_PartChangedValues;
// Set, the parts' players are made the way the real ones may be: under the
// sound lock (a loop part registered as an object, a file looked for).
bool g_bMakingTakesTheSoundLock = false;

class SND_TransitionPlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        PartPlayer::s_lLive = 0;
        g_NextPartValues.clear();
        g_PartChangedValues.clear();
        SND_st_PlayerFactories stFactories;
        g_bMakingTakesTheSoundLock = false;
        stFactories.m_pfnStream = [](CPlayer** pp, const SND_st_PlayerRequest* pRequest) -> s32 {
            if (g_bMakingTakesTheSoundLock)
                SND_cl_SoundLockGuard lock;
            const auto* pRes = SND_fn_pstGetLoadedResource(pRequest->m_ulResource);
            if (!pRes)
                return -1;
            *pp = new (SND_fn_pAlloc(sizeof(PartPlayer), alignof(PartPlayer)))
                PartPlayer(pRequest->m_ulTrackCount, static_cast<s16>(pRes->m_ulEditorId), pRequest->m_ulResource);
            return 0;
        };
        SND_fn_vSetPlayerFactories(&stFactories);
        SND_fn_vToolSetNextPartCallback([](void* p) { g_NextPartValues.push_back(Trov::PointerToCell(p)); });
        SND_fn_vToolSetPartChangedCallback([](void* p) { g_PartChangedValues.push_back(Trov::PointerToCell(p)); });
    }
    void TearDown() override
    {
        SND_fn_vDestroyPlayer(&m_pPlayer);
        SND_fn_vRemoveDeferredCalls(nullptr);
        SND_fn_vToolSetNextPartCallback(nullptr);
        SND_fn_vToolSetPartChangedCallback(nullptr);
        SND_fn_vSetPlayerFactories(nullptr);
    }

    u32 Part(u32 ulValue)
    {
        snd_fake::ResourceDescription description;
        description.m_ulEditorId = ulValue;
        return m_Blocks.AddResource(description);
    }
    CTransitionPlayer* Make(u32 ulTracks, u32 ulFirst, u32 ulNext)
    {
        std::vector<SToolFormat> formats(ulTracks, kMono);
        m_Params.assign(ulTracks, _SoundParam{});
        const SND_st_PlayerRequest stRequest = {0, ulTracks, formats.data(), m_Params.data(), nullptr,
                                                ulFirst, ulNext, 0x77};
        EXPECT_EQ(SND_fn_lCreateTransitionPlayer(&m_pPlayer, &stRequest), 0);
        return static_cast<CTransitionPlayer*>(m_pPlayer);
    }
    // Pulls one track's output; the values heard.
    std::vector<s16> Pull(u32 ulTrack, u32 ulFrames)
    {
        std::vector<s16> out(ulFrames);
        SToolBuffer stBuffer = {ulFrames, out.data()};
        u32 ulProduced = 0;
        m_pPlayer->GetOutput(ulTrack)->Process(&stBuffer, &ulProduced, nullptr);
        out.resize(ulProduced);
        return out;
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    snd_fake::ResourceBlocks m_Blocks{m_UpperHalf};
    std::vector<_SoundParam> m_Params;
    CPlayer* m_pPlayer = nullptr;
};

TEST_F(SND_TransitionPlayer, WithoutANextPartTheVoiceEndsAndItsSubPlayerGoesOnceEveryTrackPassed)
{
    CTransitionPlayer* pPlayer = Make(2, Part(5), 0);
    EXPECT_EQ(PartPlayer::s_lLive, 1);
    EXPECT_EQ(Pull(0, 400).size(), kPartFrames);
    EXPECT_EQ(pPlayer->GetCurrentPart(), 0u);
    EXPECT_NE(pPlayer->GetCurrentPlayer(), nullptr) << "track 1 has not passed";
    Pull(1, 400);
    EXPECT_EQ(pPlayer->GetCurrentPlayer(), nullptr);
    EXPECT_EQ(PartPlayer::s_lLive, 0);
    // Once the segments have finished the voice's time stays 0.0.
    Pull(0, 10);
    Pull(1, 10);
    EXPECT_EQ(pPlayer->GetSegment(0)->GetTime(), -2.0f);
    EXPECT_EQ(pPlayer->GetSegment(1)->GetTime(), -2.0f);
    EXPECT_EQ(pPlayer->GetTime(), 0.0f);
}

TEST_F(SND_TransitionPlayer, TwoTracksMoveOneByOneOntoTheNextPart)
{
    const u32 ulA = Part(5), ulB = Part(9);
    CTransitionPlayer* pPlayer = Make(2, ulA, ulB);
    CPlayer* pFirst = pPlayer->GetCurrentPlayer();
    // Track 0 passes the end of A without a gap into B.
    const std::vector<s16> heard0 = Pull(0, 400);
    ASSERT_EQ(heard0.size(), 400u);
    EXPECT_EQ(std::count(heard0.begin(), heard0.end(), 5), static_cast<long>(kPartFrames));
    EXPECT_EQ(std::count(heard0.begin(), heard0.end(), 9), 100);
    // The end-near queued the next-part hook with the voice's value.
    EXPECT_EQ(SND_fn_ulGetDeferredCallCount(), 1u);
    CPlayer* pSecond = pPlayer->GetNextPlayer();
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(pPlayer->GetCurrentPlayer(), pFirst) << "track 1 still plays A";
    EXPECT_EQ(pPlayer->GetCurrentPart(), ulB);

    const std::vector<s16> heard1 = Pull(1, 400);
    EXPECT_EQ(std::count(heard1.begin(), heard1.end(), 9), 100);
    EXPECT_EQ(pPlayer->GetCurrentPlayer(), pSecond);
    EXPECT_EQ(pPlayer->GetNextPlayer(), nullptr);
    EXPECT_EQ(PartPlayer::s_lLive, 1);
    EXPECT_EQ(static_cast<PartPlayer*>(pSecond)->m_ulFadeStatesSet, 2u);

    // Both ends heard on the next pulls (no latency here): the part-changed
    // hook follows.
    EXPECT_TRUE(g_PartChangedValues.empty());
    Pull(0, 10);
    Pull(1, 10);
    SND_fn_vRunDeferredCalls();
    EXPECT_EQ(g_NextPartValues, std::vector<u32>{0x77});
    EXPECT_EQ(g_PartChangedValues, std::vector<u32>{0x77});
}

// A pull cut for the part ends it asks is said with the part the track was
// playing then: each track names its part as it moves onto it, not the
// theme's first.
TEST_F(SND_TransitionPlayer, EachTrackNamesThePartItPlaysForTheLineOfACut)
{
    CTransitionPlayer* pPlayer = Make(2, Part(5), Part(9));
    EXPECT_EQ(pPlayer->GetSegment(0)->GetOwnerId(), 5u);
    EXPECT_EQ(pPlayer->GetSegment(1)->GetOwnerId(), 5u);
    Pull(0, 400);
    EXPECT_EQ(pPlayer->GetSegment(0)->GetOwnerId(), 9u);
    EXPECT_EQ(pPlayer->GetSegment(1)->GetOwnerId(), 5u) << "track 1 still plays the first part";
    Pull(1, 400);
    EXPECT_EQ(pPlayer->GetSegment(1)->GetOwnerId(), 9u);
}

TEST_F(SND_TransitionPlayer, APartGivenWhileOneIsNextWaitsBehindIt)
{
    const u32 ulA = Part(5), ulB = Part(9), ulC = Part(11);
    CTransitionPlayer* pPlayer = Make(1, ulA, ulB);
    EXPECT_EQ(pPlayer->SetNextPart(ulC), 1);
    EXPECT_EQ(pPlayer->GetNextPart(), ulB);
    EXPECT_EQ(pPlayer->GetQueuedPart(), ulC);
    const std::vector<s16> heard = Pull(0, 700);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 5), static_cast<long>(kPartFrames));
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 9), static_cast<long>(kPartFrames));
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 11), 100);
}

// The pull that reaches a part's end-near holds the tool lock alone, which
// must never wait for the sound lock (the sound task takes the tool lock
// inside it). With the sound lock taken by another thread there, the next
// part's player is not made in the pull but put off; the deferred calls make
// it once the lock is free, before the part ends, and the track goes on into
// it without a gap.
TEST_F(SND_TransitionPlayer, ANextPartsPlayerIsPutOffWhileTheSoundLockIsTakenAndMadeBeforeThePartEnds)
{
    g_bMakingTakesTheSoundLock = true;
    CTransitionPlayer* pPlayer = Make(1, Part(5), Part(9));
    const u32 ulFaults = SND_fn_ulGetLockOrderFaults();
    snd_test::SoundLockElsewhere elsewhere;
    std::vector<s16> heard;
    {
        SND_cl_ToolLockGuard tool;
        heard = Pull(0, 250);  // past the end-near, short of the end
        elsewhere.Release();
    }
    elsewhere.Join();
    EXPECT_EQ(SND_fn_ulGetLockOrderFaults(), ulFaults) << "the pull waited for the sound lock";
    EXPECT_EQ(pPlayer->GetNextPlayer(), nullptr) << "made while the sound lock was taken";
    {
        SND_cl_ToolLockGuard tool;
        SND_fn_vRunDeferredCalls();
    }
    EXPECT_NE(pPlayer->GetNextPlayer(), nullptr);
    const std::vector<s16> rest = Pull(0, 150);
    heard.insert(heard.end(), rest.begin(), rest.end());
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 5), static_cast<long>(kPartFrames));
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 9), 100);
    EXPECT_EQ(SND_fn_ulGetToolLockDepth(), 0u);
}

// The sound lock is held by another thread from before the part's end-near
// until past its end (a load under the sound lock longer than the end-near's
// lead): the next part's player cannot be made in time. The pulls still never
// wait for the lock; the tracks fall silent at the end, and once the lock is
// free the deferred calls start the next part, whole from its first frame,
// late rather than never, and say so once.
TEST_F(SND_TransitionPlayer, ANextPartPutOffPastThePartsEndStartsLateOnceTheSoundLockIsFree)
{
    for (const u32 ulTracks : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(ulTracks) + " track(s)");
        TearDown();
        SetUp();
        kova_test::LogCapture log;
        g_bMakingTakesTheSoundLock = true;
        const u32 ulNext = Part(9);
        CTransitionPlayer* pPlayer = Make(ulTracks, Part(5), ulNext);
        const u32 ulFaults = SND_fn_ulGetLockOrderFaults();
        snd_test::SoundLockElsewhere elsewhere;
        std::vector<std::vector<s16>> heard(ulTracks);
        {
            SND_cl_ToolLockGuard tool;
            for (u32 t = 0; t < ulTracks; ++t) {
                heard[t] = Pull(t, 250);  // past the end-near
                const std::vector<s16> more = Pull(t, 100);  // past the end
                heard[t].insert(heard[t].end(), more.begin(), more.end());
            }
            elsewhere.Release();
        }
        elsewhere.Join();
        EXPECT_EQ(SND_fn_ulGetLockOrderFaults(), ulFaults) << "a pull waited for the sound lock";
        EXPECT_EQ(pPlayer->GetCurrentPart(), ulNext);
        EXPECT_FALSE(log.Contains("late")) << "said before it started";
        {
            SND_cl_SoundLockGuard sound;
            SND_cl_ToolLockGuard tool;
            SND_fn_vRunDeferredCalls();
        }
        EXPECT_NE(pPlayer->GetCurrentPlayer(), nullptr);
        EXPECT_EQ(PartPlayer::s_lLive, 1) << "the ended part's player kept, or the late one not made";
        for (u32 t = 0; t < ulTracks; ++t) {
            for (u32 i = 0; i < 4; ++i) {
                const std::vector<s16> rest = Pull(t, 150);
                heard[t].insert(heard[t].end(), rest.begin(), rest.end());
            }
            EXPECT_EQ(std::count(heard[t].begin(), heard[t].end(), 5), static_cast<long>(kPartFrames)) << t;
            EXPECT_EQ(std::count(heard[t].begin(), heard[t].end(), 9), static_cast<long>(kPartFrames))
                << "track " << t << ": the next part, its player put off past the end";
        }
        EXPECT_EQ(log.CountContaining("the theme part 9 started"), 1u) << log.Text();
    }
}

TEST_F(SND_TransitionPlayer, AFadeStopsEverySegmentAfterItsLengthAndCallsTheEnd)
{
    CTransitionPlayer* pPlayer = Make(2, Part(5), 0);
    static u32 s_ulEnds;
    s_ulEnds = 0;
    PartPlayer* pSub = static_cast<PartPlayer*>(pPlayer->GetCurrentPlayer());
    u32 ulOne = 1;
    pPlayer->Fade(SND_C_rOne / 441, 0, SND_C_rSilenceDb, [](void* p) { s_ulEnds += *static_cast<u32*>(p); }, &ulOne);
    EXPECT_EQ(pSub->m_rFade, SND_C_rOne / 441);
    Pull(0, 50);
    EXPECT_EQ(s_ulEnds, 0u);
    Pull(0, 60);
    EXPECT_EQ(s_ulEnds, 1u);
    EXPECT_EQ(pPlayer->GetCurrentPlayer(), nullptr);
    Pull(1, 110);
    EXPECT_EQ(s_ulEnds, 1u) << "the end is called once";
}

}  // namespace

// ---- a theme heard through its channel on the loopback device ----

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_channels.h"
#include "ExternLibs/Vusk/snd_heard_fixture.h"

namespace {

// The parts the upper half's transition voice is given, started or queued,
// in order.
class SND_TransitionHeard : public snd_heard::HeardFixture {
protected:
    void SetUp() override
    {
        HeardFixture::SetUp();
        s_Parts.clear();
        SND_fn_vWatchTransitionVoice([](const SND_st_TransitionVoiceCall& rCall) {
            if (rCall.m_eKind == SND_st_TransitionVoiceCall::Kind::Start ||
                rCall.m_eKind == SND_st_TransitionVoiceCall::Kind::Next)
                s_Parts.push_back(rCall.m_ulResource);
        });
    }
    void TearDown() override
    {
        SND_fn_vWatchTransitionVoice(nullptr);
        HeardFixture::TearDown();
    }

    static inline std::vector<u32> s_Parts;
};

TEST_F(SND_TransitionHeard, AThemeOfTwoPartsIsHeardPartAThenPartBWithNothingLostOrDoubled)
{
    // The parts are one ramp cut in two, in steps of 4, which the gain's
    // fixed arithmetic keeps exactly: the output must run on step by step.
    // Each part lasts longer than the output's latency.
    constexpr u32 kLength = 22050;
    std::vector<s16> a(kLength), b(kLength);
    for (u32 i = 0; i < kLength; ++i) {
        a[i] = snd_heard::Ramp(i);
        b[i] = snd_heard::Ramp(kLength + i);
    }
    const u32 ulA = AddSample(a, 44100), ulB = AddSample(b, 44100);
    snd_fake::ThemeDescription theme;
    theme.m_Parts = {{ulA}, {ulB}};
    const _SoundParam stParams = Params2D(0.0f, 0);
    const SND_st_ThemeRequest stRequest = {{0, -1}, SND_C_ulThemeNoJump};
    u32 ulOwner = 0;
    Render(30);
    ASSERT_NE(SND_fn_pAddThemeToChannel(&ulOwner, m_Blocks.AddTheme(theme), &stParams, &stRequest, 0, 10, nullptr),
              reinterpret_cast<SThemePlaylist*>(~uintptr_t(0)));
    const auto* pChannel = static_cast<const CThemeChannel*>(SND_fn_pGetThemeChannelList()->GetHead()->m_pData);

    // The device's first fill runs ahead of its steady lead: start past it.
    std::vector<s16> out;
    // B queued behind A is a pending change until the channel hears of it.
    size_t changedAt = 0;
    bool bQueued = false;
    for (u32 i = 0; i < 200; ++i) {
        const std::vector<s16> block = Render(1);
        out.insert(out.end(), block.begin(), block.end());
        bQueued = bQueued || pChannel->m_lstPending.GetCount() == 2;
        if (bQueued && !changedAt && pChannel->m_lstPending.GetCount() == 1)
            changedAt = out.size() / 2;
    }
    EXPECT_EQ(s_Parts, (std::vector<u32>{ulA, ulB}));

    size_t start = 0;
    EXPECT_EQ(snd_heard::RampErrors(out, 2 * kLength, &start), 0u);
    // The channel learnt of the change once the boundary had been heard.
    EXPECT_GE(changedAt, start + kLength);
}

}  // namespace
