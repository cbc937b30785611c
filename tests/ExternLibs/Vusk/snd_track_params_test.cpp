/*
 * Checks how the manager turns a voice's parameter block into the block of one multitrack track:
 * position, flags, roll-off and occlusion. Each test writes a mode, speaker and optional roll-off
 * into a fresh one-track multitrack, resolves a copy of its block and compares the result. Nothing
 * is played; the manager only has to be started and a microphone has to exist.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_microphones.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"
#include "ExternLibs/Vusk/snd_tool_manager_fixture.h"
#include "trov/filesystem/fs_test_support.h"

#include <cstring>
#include <functional>

using namespace snd_manager_test;

namespace {

// Keeps a microphone alive for the whole test, since the distance used by the speaker modes is
// measured to it. It is created after Start and destroyed before the base fixture is taken down.
class SND_TrackParams : public ManagerFixture {
protected:
    void SetUp() override
    {
        ManagerFixture::SetUp();
        ASSERT_EQ(Start(), 0);
        const SND_st_MicrophoneData stData = {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
        m_pMicrophone = SND_fn_pCreateMicrophone(&stData);
        ASSERT_NE(m_pMicrophone, nullptr);
    }
    void TearDown() override
    {
        SND_fn_vDestroyMicrophone(m_pMicrophone);
        ManagerFixture::TearDown();
    }

    // One 3D track of the mode, speaker and own roll-off, resolved as track 0.
    _SoundParam Resolve(u32 ulMode, u32 ulSpeaker, const _SoundParam& stBlock, const f32* pfOwnRollOff = nullptr)
    {
        // Each call adds a multitrack of its own, so nothing carries over between calls. The
        // track's twelve words are copied out, changed and copied back with memcpy, which avoids
        // reading the raw block through a pointer of another type. The 16 bytes of roll-off are
        // four floats and are written only when given. The caller's block is left as it was,
        // because a copy is resolved.
        const u32 ulRes = AddMultitrack({{1, ulMode}}, true);
        u32 aulWords[12];
        std::memcpy(aulWords, Track(ulRes, 0), sizeof aulWords);
        aulWords[SND_C_ulTrackWordSpeaker] = ulSpeaker;
        aulWords[SND_C_ulTrackWordOwnRollOff] = pfOwnRollOff ? 1 : 0;
        if (pfOwnRollOff)
            std::memcpy(&aulWords[SND_C_ulTrackWordRollOff], pfOwnRollOff, 16);
        std::memcpy(Track(ulRes, 0), aulWords, sizeof aulWords);
        _SoundParam stOut = stBlock;
        m_pManager->ResolveTrackParams(m_Blocks.GetResource(ulRes), 0, &stOut);
        return stOut;
    }

    SND_st_Microphone* m_pMicrophone = nullptr;
};

// Compares exactly: the values are copied through or are markers such as -1, so no rounding is to
// be allowed for.
bool SameRollOff(const _RollOffParam& a, const _RollOffParam& b)
{
    return a.fDistSatur == b.fDistSatur && a.fDistMax == b.fDistMax && a.fFadeStart == b.fFadeStart &&
           a.fFadeEnd == b.fFadeEnd;
}

}  // namespace

TEST_F(SND_TrackParams, TracksArePlacedByTheirModeAndSpeaker)
{
    _SoundParam stBlock = Params3D();
    // A 6-8-10 triangle: the point lies 10 from the origin and off to one side, so a track moved
    // to the front differs from one left in place.
    stBlock.m_stPosition = {6.0f, 0.0f, 8.0f};
    const f32 fDistance = SND_fn_fGetDistanceToMicrophone(&stBlock);
    const _RollOffParam stSpeaker = *SND_fn_pGetSpeakerRollOff();
    // Four times -1 stands for a block without a roll-off of its own.
    const _RollOffParam stNone = {-1.0f, -1.0f, -1.0f, -1.0f};
    _SoundParam stBlock2D = stBlock;
    stBlock2D.m_ulFlags = SND_C_ulParamNoPosition;

    struct Case {
        const char* m_szName;
        u32 m_ulMode;
        u32 m_ulSpeaker;
        const _SoundParam* m_pBlock;
        _SND_tdstVectorFloat m_stPosition;
        u32 m_ulFlags;
        _RollOffParam m_stRollOff;
    };
    // A 3D block on speaker 5 keeps its distance but is turned to the front, with no roll-off
    // added. The 2D block has no distance to keep, so it gets 1 in front, loses its no-position
    // flag and takes the speaker's roll-off. Mode 3 does the reverse: the position stays in the
    // block, but the flag makes it unused.
    const Case aCases[] = {
        {"speaker 5 keeps the distance in front", 0, 5, &stBlock, {0.0f, 0.0f, fDistance}, SND_C_ulParamNoDoppler,
         stNone},
        {"speaker 5 on a 2D block", 0, 5, &stBlock2D, {0.0f, 0.0f, 1.0f},
         SND_C_ulParamNoDoppler | SND_C_ulParamOwnRollOff, stSpeaker},
        {"speaker 0 at the front speaker", 0, 0, &stBlock, {0.0f, 0.0f, 10.0f},
         SND_C_ulParamNoDoppler | SND_C_ulParamOwnRollOff, stSpeaker},
        {"mode 3 is 2D", 3, 0, &stBlock, {6.0f, 0.0f, 8.0f}, SND_C_ulParamNoDoppler | SND_C_ulParamNoPosition,
         stNone},
    };
    for (const Case& c : aCases) {
        const _SoundParam stOut = Resolve(c.m_ulMode, c.m_ulSpeaker, *c.m_pBlock);
        EXPECT_NEAR(stOut.m_stPosition.x, c.m_stPosition.x, 1e-3f) << c.m_szName;
        EXPECT_NEAR(stOut.m_stPosition.y, c.m_stPosition.y, 1e-3f) << c.m_szName;
        EXPECT_NEAR(stOut.m_stPosition.z, c.m_stPosition.z, 1e-3f) << c.m_szName;
        EXPECT_EQ(stOut.m_ulFlags, c.m_ulFlags) << c.m_szName;
        EXPECT_TRUE(SameRollOff(stOut.m_stRollOff, c.m_stRollOff)) << c.m_szName;
    }
}

TEST_F(SND_TrackParams, AUserBusTrackAsksTheCallbackOrReportsItsAbsence)
{
    const _SoundParam stBlock = Params3D();
    {
        // The capture covers only the part without a callback, which has to run before one is
        // registered below.
        kova_test::LogCapture log;
        // Resolve makes its own multitrack and causes the first report; the 20 passes over the
        // second multitrack add one more. That is why the error is counted twice and the id just
        // once.
        const _SoundParam stOut = Resolve(1, 3, stBlock);
        // Tracks are placed again at every update: said once a multitrack.
        const u32 ulRes = AddMultitrack({{1, 1}}, true);
        m_Blocks.GetResource(ulRes)->m_ulEditorId = 0x3000d001;
        for (u32 i = 0; i < 20; ++i) {
            _SoundParam stAgain = stBlock;
            m_pManager->ResolveTrackParams(m_Blocks.GetResource(ulRes), 0, &stAgain);
        }
        EXPECT_EQ(log.CountContaining("Sound error 24"), 2u);
        EXPECT_EQ(log.CountContaining("(multitrack 0x3000d001)"), 1u);
        EXPECT_EQ(log.CountContaining(
                      "User Bus call back is not registered please use SND_fn_vSetRetUserBusCallBack() function"),
                  2u);
        // Without a callback the track is still given a place, 10 in front, and is not dropped.
        EXPECT_FLOAT_EQ(stOut.m_stPosition.z, 10.0f);
    }
    // The first coordinate repeats the speaker number, so x = 3 shows that the track's speaker was
    // passed on, while y and z show that the callback's output was used.
    SND_fn_vSetRetUserBusCallBack([](u32 ulSpeaker, f32* pf) {
        pf[0] = static_cast<f32>(ulSpeaker);
        pf[1] = 2.0f;
        pf[2] = 3.0f;
    });
    const _SoundParam stOut = Resolve(1, 3, stBlock);
    EXPECT_FLOAT_EQ(stOut.m_stPosition.x, 3.0f);
    EXPECT_FLOAT_EQ(stOut.m_stPosition.y, 2.0f);
    EXPECT_FLOAT_EQ(stOut.m_stPosition.z, 3.0f);
}

TEST_F(SND_TrackParams, AnOwnPositionTrackTakesTheEntriesKeyedByItsIndex)
{
    _SoundParam stBlock = Params3D();
    // The position entries are stored against the order of their keys: key 0 is in the second one.
    // A lookup by place in the array would return the nines, a lookup by key returns (1, 2, 3).
    // The occlusions are in key order, and key 0 gives 0.25.
    stBlock.m_ulTrackPositionCount = 2;
    stBlock.m_astTrackPositions[0] = {{9.0f, 9.0f, 9.0f}, 1};
    stBlock.m_astTrackPositions[1] = {{1.0f, 2.0f, 3.0f}, 0};
    stBlock.m_ulTrackOcclusionCount = 2;
    stBlock.m_astTrackOcclusions[0].m_ulKey = 0;
    stBlock.m_astTrackOcclusions[0].m_stOcclusion.m_fObstruction = 0.25f;
    stBlock.m_astTrackOcclusions[1].m_ulKey = 1;
    stBlock.m_astTrackOcclusions[1].m_stOcclusion.m_fObstruction = 0.75f;
    const _SoundParam stOut = Resolve(2, 0, stBlock);
    EXPECT_FLOAT_EQ(stOut.m_stPosition.x, 1.0f);
    EXPECT_FLOAT_EQ(stOut.m_stPosition.z, 3.0f);
    EXPECT_FLOAT_EQ(stOut.m_stOcclusion.m_fObstruction, 0.25f);
}

TEST_F(SND_TrackParams, RollOffDefaultsAndNone)
{
    _RollOffParam stDefault = {};
    SND_fn_vGetDefaultRollOff(&stDefault);
    // In a track's own roll-off -2 asks for the default of that one field, and other values are
    // kept. Saturation distance and fade start therefore come from the defaults, while 5 and 9
    // stay.
    const f32 afDefaults[4] = {-2.0f, 5.0f, -2.0f, 9.0f};
    const f32 afNone[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    _SoundParam stBlock = Params3D();
    _SoundParam stOut = Resolve(2, 0, stBlock, afDefaults);
    EXPECT_TRUE(SameRollOff(stOut.m_stRollOff, {stDefault.fDistSatur, 5.0f, stDefault.fFadeStart, 9.0f}));
    EXPECT_NE(stOut.m_ulFlags & SND_C_ulParamOwnRollOff, 0u);

    // With -1 in all four fields the track brings no roll-off, so the flag must be left as the
    // block had it. Running both states catches code that sets it as well as code that clears it.
    for (u32 ulBefore : {0u, u32(SND_C_ulParamOwnRollOff)}) {
        stBlock.m_ulFlags = ulBefore;
        stOut = Resolve(2, 0, stBlock, afNone);
        EXPECT_EQ(stOut.m_ulFlags & SND_C_ulParamOwnRollOff, ulBefore);
    }
}
