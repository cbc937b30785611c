/*
 * Checks how a voice's parameters reach DirectSound buffers and how an attack and loop pair is
 * started. Each test wraps fresh buffers from a scripted device, applies a _SoundParam to them and
 * reads the resulting levels back from the device buffer, so what is compared is what the device
 * took. Buffers have to be wrapped before parameters are applied or levels read. Faults are
 * gathered by a SoundErrors object that must exist before the calls it watches.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_buffer_ex.h"
#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"
#include "rd_renderer_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using rd_test::RendererFixture;

// DirectSound does not let a buffer have both 3D and pan control, so the 3D set leaves pan out.
constexpr u32 kFlags3D = DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
constexpr u32 kFlags2D = DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;

TEST(RD_PanTable, EntriesFollowTheLogarithmOfEachSidesShare)
{
    struct Case {
        u32 m_ulPan;
        s32 m_lDSPan;
    };
    // Up to 64 the entry is 2000 * log10(pan / 64), rounded: 32 gives -602 and 63 gives -14. Above
    // 64 it mirrors with 128 - pan, so 96 gives 602. The shares of zero at 0 and 128 have no
    // logarithm and take the ends of the range, as do the entries past 128.
    for (const Case c : {Case{0, -10000}, Case{1, -3612}, Case{32, -602}, Case{63, -14}, Case{64, 0},
                         Case{96, 602}, Case{124, 2408}, Case{127, 3612}, Case{128, 10000}, Case{255, 10000}})
        EXPECT_EQ(RD_fn_lGetPanTableEntry(c.m_ulPan), c.m_lDSPan) << c.m_ulPan;
}

class RD_ApplyParams : public RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        ASSERT_EQ(Start(DS_te_DeviceKind::Scripted), 0);
    }
    // Attaches a new 48000 Hz buffer to rBuffer, telling the wrapper from the same flags whether
    // it is 3D, so the two cannot disagree.
    void Wrap(DSBufferEx& rBuffer, u32 ulFlags)
    {
        IDirectSoundBuffer* pBuffer = SND_fn_pCreatePoolShapedBuffer(48000, 1, ulFlags);
        ASSERT_NE(pBuffer, nullptr);
        ASSERT_EQ(rBuffer.Attach(pBuffer, ulFlags & DSBCAPS_CTRL3D ? 1 : 0, 0), 1u);
    }
    // Asks the device buffer rather than the wrapper, so a value that was computed but never set
    // would show.
    static DS_st_BufferLevels Levels(DSBufferEx& rBuffer)
    {
        DS_st_BufferLevels stLevels = {};
        EXPECT_TRUE(DS_fn_bGetBufferLevels(rBuffer.GetBuffer(), &stLevels));
        return stLevels;
    }
    // Pitch and volume are 16.16 fixed point: 2.0 becomes 131072 and -6 dB becomes -393216. A
    // sound that is not positioned carries the no-position flag, whatever its position fields
    // hold.
    static _SoundParam Params(f32 fPitch, f32 fVolumeDb, u8 ucPan, bool bPositioned)
    {
        _SoundParam stParams = {};
        stParams.m_rPitch = static_cast<SndReal>(fPitch * 65536.0f);
        stParams.m_rVolume = static_cast<SndReal>(fVolumeDb * 65536.0f);
        stParams.m_ucPan = ucPan;
        stParams.m_ulFlags = bPositioned ? 0u : u32{SND_C_ulParamNoPosition};
        return stParams;
    }
};

using RD_ApplyParamsToPair = RD_ApplyParams;

// A frequency out of the device's range is held at its nearest end, which the
// device takes; the parameters come with every update, and the fault is said
// once for the sample, naming it.
TEST_F(RD_ApplyParams, TheFrequencyIsPitchTimesTheResourcesHeldInTheDevicesRangeAndSaidOnce)
{
    struct Case {
        f32 m_fPitch;
        u32 m_ulFrequency, m_ulPlayed;
        bool m_bReported;
    };
    _tdstBlockResourceMem stRes = {};
    // Pitch 5 asks for 240000 Hz and is held at 200000. Pitch 0.001 is cut to 65 / 65536 in fixed
    // point, so 48000 Hz gives 47, not 48, and is held at 100.
    for (const Case c : {Case{1.0f, 48000, 48000, false}, Case{2.0f, 96000, 96000, false},
                         Case{5.0f, 240000, 200000, true}, Case{0.001f, 47, 100, true}}) {
        snd_fake::SoundErrors errors;
        DSBufferEx buffer;
        Wrap(buffer, kFlags2D);
        // A fault is said once per sample, so each case needs an id of its own or the second one
        // out of range could be silenced by the first.
        stRes.m_ulEditorId = 0x2B0 + c.m_ulFrequency;
        const _SoundParam stParams = Params(c.m_fPitch, 0.0f, 64, false);
        for (u32 i = 0; i < 200; ++i)  // 2 s of updates
            RD_fn_vApplyParams(&buffer, &stParams, 48000, &stRes);
        EXPECT_EQ(Levels(buffer).m_ulFrequency, c.m_ulPlayed) << c.m_fPitch;
        // The frequency is held in range before it is set; a value passed on unchecked would bring
        // a refusal from the device under number 8.
        EXPECT_TRUE(errors.Numbered(8).empty()) << "the device refuses nothing";
        const auto reports = errors.Numbered(29);
        ASSERT_EQ(reports.size(), c.m_bReported ? 1u : 0u) << c.m_fPitch;
        if (c.m_bReported) {
            char szExpected[128];
            std::snprintf(szExpected, sizeof szExpected,
                          "sample 0x%08X: frequency %u out of range for Direct Sound; played at %u",
                          stRes.m_ulEditorId, c.m_ulFrequency, c.m_ulPlayed);
            EXPECT_EQ(reports[0].m_Text, szExpected);
        }
    }
}

TEST_F(RD_ApplyParams, A2DBufferTakesThePanTableAndTheVolumeInHundredthsOfADecibel)
{
    struct Case {
        u8 m_ucPan;
        f32 m_fVolumeDb;
        LONG m_lPan;
        LONG m_lVolume;
    };
    // Decibels times 100: -12.5 becomes -1250. At -120 the product, -12000, is below DirectSound's
    // lowest volume and is held at -10000.
    for (const Case c : {Case{0, 0.0f, -10000, 0}, Case{64, -6.0f, 0, -600}, Case{124, -12.5f, 2408, -1250},
                         Case{64, -120.0f, 0, -10000}}) {
        DSBufferEx buffer;
        Wrap(buffer, kFlags2D);
        const _SoundParam stParams = Params(1.0f, c.m_fVolumeDb, c.m_ucPan, false);
        RD_fn_vApplyParams(&buffer, &stParams, 48000);
        const DS_st_BufferLevels stLevels = Levels(buffer);
        EXPECT_EQ(stLevels.m_lPan, c.m_lPan) << int(c.m_ucPan);
        EXPECT_EQ(stLevels.m_lVolume, c.m_lVolume) << c.m_fVolumeDb;
    }
}

TEST_F(RD_ApplyParams, A3DBufferWithItsProcessingOffTakesTheVolumeButNoPan)
{
    DSBufferEx buffer;
    Wrap(buffer, kFlags3D);
    // With 3D processing off the buffer can carry a sound without a position, and the volume is
    // applied as usual.
    buffer.Set3DEnabled(0);
    const _SoundParam stParams = Params(1.0f, -3.0f, 0, false);
    RD_fn_vApplyParams(&buffer, &stParams, 48000);
    EXPECT_EQ(Levels(buffer).m_lVolume, -300);
    // Pan 0 would be -10000 on a 2D buffer; here it is not applied, as the buffer has no pan
    // control.
    EXPECT_EQ(Levels(buffer).m_lPan, 0);
}

TEST_F(RD_ApplyParams, A3DBufferTakesPositionAndVelocityWithZTurned)
{
    DSBufferEx buffer;
    Wrap(buffer, kFlags3D);
    _SoundParam stParams = Params(1.0f, 0.0f, 64, true);
    stParams.m_stPosition = {1.0f, 2.0f, 3.0f};
    stParams.m_stVelocity = {4.0f, 5.0f, 6.0f};
    RD_fn_vApplyParams(&buffer, &stParams, 48000);
    const DS_st_BufferLevels stLevels = Levels(buffer);
    EXPECT_EQ(stLevels.m_vPosition.x, 1.0f);
    EXPECT_EQ(stLevels.m_vPosition.y, 2.0f);
    // Only z changes sign, in the position and the velocity alike; x and y pass through. Turning
    // one without the other would make an approaching sound shift pitch as if it were leaving.
    EXPECT_EQ(stLevels.m_vPosition.z, -3.0f);
    EXPECT_EQ(stLevels.m_vVelocity.x, 4.0f);
    EXPECT_EQ(stLevels.m_vVelocity.y, 5.0f);
    EXPECT_EQ(stLevels.m_vVelocity.z, -6.0f);
}

TEST_F(RD_ApplyParams, A3DBufferGivenASoundWithoutPositionReportsAndKeepsItsPosition)
{
    snd_fake::SoundErrors errors;
    DSBufferEx buffer;
    Wrap(buffer, kFlags3D);
    _SoundParam stParams = Params(1.0f, -6.0f, 64, false);
    // Filled in on purpose: the no-position flag has to win over these values, so the buffer stays
    // at the origin.
    stParams.m_stPosition = {1.0f, 2.0f, 3.0f};
    RD_fn_vApplyParams(&buffer, &stParams, 48000);
    const DS_st_BufferLevels stLevels = Levels(buffer);
    EXPECT_EQ(stLevels.m_vPosition.x, 0.0f);
    EXPECT_EQ(stLevels.m_vPosition.z, 0.0f);
    // A second update with the same fault must add no second report. With no resource passed, the
    // report names sample 0.
    RD_fn_vApplyParams(&buffer, &stParams, 48000);
    const auto reports = errors.Numbered(29);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].m_Text,
              "sample 0x00000000: no position specified for a 3D buffer; position requested for 3D buffers.");
}

TEST_F(RD_ApplyParamsToPair, BothBuffersTakeTheParametersAndFarDistancesWhenPositioned)
{
    struct Case {
        bool m_bAttack;
        u32 m_ulFlags;
        bool m_bPositioned;
        f32 m_fDistance;  // the pair's min and max distance afterwards
    };
    const f32 fDefault = DS_st_BufferLevels{}.m_fMinDistance;
    // Covers a pair with an attack, a loop buffer alone, and a 2D pair. DirectSound lowers the
    // volume only beyond the minimum distance, so 1.0e9 for both distances keeps distance from
    // changing the level set here.
    for (const Case c : {Case{true, kFlags3D, true, 1.0e9f}, Case{false, kFlags3D, true, 1.0e9f},
                         Case{true, kFlags2D, false, fDefault}}) {
        DSBufferEx attack, loop;
        if (c.m_bAttack)
            Wrap(attack, c.m_ulFlags);
        Wrap(loop, c.m_ulFlags);
        _SoundParam stParams = Params(2.0f, -6.0f, 64, c.m_bPositioned);
        // The rate passed is the sound's own, 24000 Hz, so pitch 2 must give 48000 in each wrapped
        // buffer.
        EXPECT_TRUE(RD_fn_bApplyParamsToPair(c.m_bAttack ? &attack : nullptr, &loop, &stParams, 24000));
        for (DSBufferEx* pBuffer : {&attack, &loop}) {
            // In the case without an attack that wrapper was never given a buffer, so there are no
            // levels to read.
            if (!pBuffer->GetBuffer())
                continue;
            const DS_st_BufferLevels stLevels = Levels(*pBuffer);
            EXPECT_EQ(stLevels.m_ulFrequency, 48000u);
            EXPECT_EQ(stLevels.m_lVolume, -600);
            // Distances belong to 3D buffers, so they are compared for those alone.
            if (c.m_ulFlags == kFlags3D) {
                EXPECT_EQ(stLevels.m_fMinDistance, c.m_fDistance);
                EXPECT_EQ(stLevels.m_fMaxDistance, c.m_fDistance);
            }
        }
    }
}

TEST_F(RD_ApplyParams, APairPlaysItsAttackOnceOrItsLoopBufferAloneLooping)
{
    for (const bool bAttack : {true, false}) {
        DSBufferEx attack, loop;
        if (bAttack)
            Wrap(attack, kFlags2D);
        Wrap(loop, kFlags2D);
        ASSERT_TRUE(RD_fn_bPlayPair(bAttack ? &attack : nullptr, &loop, 0));
        DWORD ulStatus = 0;
        if (bAttack) {
            ASSERT_EQ(attack.GetBuffer()->GetStatus(&ulStatus), DS_OK);
            // Both bits are masked so that a looping attack fails too: it has to play once and
            // end.
            EXPECT_EQ(ulStatus & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), DSBSTATUS_PLAYING);
            ASSERT_EQ(loop.GetBuffer()->GetStatus(&ulStatus), DS_OK);
            // While the attack plays, the loop buffer stays silent; started together, the two
            // would be heard over each other.
            EXPECT_EQ(ulStatus & DSBSTATUS_PLAYING, 0u);
        } else {
            ASSERT_EQ(loop.GetBuffer()->GetStatus(&ulStatus), DS_OK);
            // Without an attack the loop buffer starts at once, and already looping.
            EXPECT_EQ(ulStatus & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
        }
    }
    // With no buffer to start, the answer is false rather than a crash on the null pointers.
    EXPECT_FALSE(RD_fn_bPlayPair(nullptr, nullptr, 0));
}

}  // namespace
