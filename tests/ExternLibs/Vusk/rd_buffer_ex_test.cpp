/*
 * Checks the DirectSound buffer wrapper with the error reports, buffer pools and occlusion around
 * it. Most tests start a scripted or loopback device through the fixture, attach a buffer to a
 * DSBufferEx and drive it. They then read the outcome from the wrapper, from the copies the device
 * recorded, from rendered samples or from the property set. Where reports matter, a SoundErrors
 * object is set up before the calls that fail. The occlusion tests need a device only when they
 * look at what it received; the others work on the wrapper's own values and the fixture's clock.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_buffer_ex.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"
#include "rd_renderer_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using rd_test::RendererFixture;

// The two sets of creation flags, which also choose the pool. k3D contains DSBCAPS_CTRL3D and kPan
// does not, and Wrap goes by that bit when it attaches a buffer.
constexpr u32 kPan = 0x80E0;
constexpr u32 k3D = 0x80B0;

// A raw result code and the first line of the report it must lead to. The code is kept unsigned so
// that the table can show it in hex, and is cast to HRESULT at the call.
struct ResultCase {
    u32 m_ulResult;
    const char* m_szText;
};

class RD_CheckDSResult : public ::testing::TestWithParam<ResultCase> {};

// The report has three parts on lines of their own: the text for the result, "on calling", and the
// name of the call. No sample is given here, so no sample line follows.
TEST_P(RD_CheckDSResult, AFailureComposesItsTextAndTheCall)
{
    snd_fake::SoundErrors errors;
    EXPECT_EQ(SND_fn_bCheckDSResult(static_cast<HRESULT>(GetParam().m_ulResult), "Lock"), 0u);
    const auto reports = errors.Numbered(8);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].m_Text, std::string(GetParam().m_szText) + "\non calling\nLock");
}

// A result without a text of its own is printed in brackets as a signed number, so 0x80000000
// reads -2147483648. The value 1 is a failure although its sign bit is clear, so testing the sign
// alone would not do. The space at the end of the last text belongs to it.
INSTANTIATE_TEST_SUITE_P(
    Results, RD_CheckDSResult,
    ::testing::Values(
        ResultCase{0x88780096u, "Direct Sound : The buffer memory has been lost and must be restored"},
        ResultCase{1, "Direct Sound : Undetermined error (1)"},
        ResultCase{0x80000000u, "Direct Sound : Undetermined error (-2147483648)"},
        ResultCase{0x80004005u, "Direct Sound : Undetermined error"},
        ResultCase{0x8878000Au, "Direct Sound : Requested resources already in use"},
        ResultCase{0x80004002u, "Direct Sound : The requested COM interface is not available. "}));

TEST(RD_CheckDSResultSuccess, SuccessAndNoVirtualisationPassSilently)
{
    // DS_NO_VIRTUALIZATION is not DS_OK, yet it passes like it: the sound plays, only without the
    // 3D processing asked for. The result 1 in the table above shows that other positive values do
    // not pass.
    snd_fake::SoundErrors errors;
    EXPECT_EQ(SND_fn_bCheckDSResult(DS_OK, "Play"), 1u);
    EXPECT_EQ(SND_fn_bCheckDSResult(DS_NO_VIRTUALIZATION, "Play"), 1u);
    EXPECT_TRUE(errors.All().empty());
}

// A buffer is asked at every update: a call failing with one result is said
// once for the sample its buffer plays, naming it, or once for the device's
// own buffers; another call, result or sample is said on its own.
TEST(RD_CheckDSResultOnce, AFailureMetAtEveryUpdateIsSaidOnceForItsSampleAndCall)
{
    struct Call {
        u32 m_ulResult;
        const char* m_szCall;
        u32 m_ulSample;
    };
    // The calls made in each update, and the reports expected after all of them, in the order they
    // first came up.
    struct Case {
        const char* m_szWhat;
        std::vector<Call> m_Calls;
        std::vector<std::string> m_Said;
    };
    const std::string kLost = "Direct Sound : The buffer memory has been lost and must be restored\non calling\n";
    // Each row has sample numbers of its own, so no row depends on what was already said for
    // another. The number is printed as eight hex digits, and sample 0 stands for the device's own
    // buffers and gets no sample line.
    const Case cases[] = {
        {"the device's own", {{0x88780096u, "GetStatus", 0}}, {kLost + "GetStatus"}},
        {"one sample", {{0x88780096u, "GetStatus", 0x501}}, {kLost + "GetStatus\nfor sample 0x00000501"}},
        {"two samples",
         {{0x88780096u, "GetStatus", 0x502}, {0x88780096u, "GetStatus", 0x503}},
         {kLost + "GetStatus\nfor sample 0x00000502", kLost + "GetStatus\nfor sample 0x00000503"}},
        {"two calls of one sample",
         {{0x88780096u, "GetStatus", 0x504}, {0x88780096u, "SetMode", 0x504}},
         {kLost + "GetStatus\nfor sample 0x00000504", kLost + "SetMode\nfor sample 0x00000504"}},
        {"two results of one call",
         {{0x88780096u, "GetStatus", 0x505}, {1, "GetStatus", 0x505}},
         {kLost + "GetStatus\nfor sample 0x00000505",
          "Direct Sound : Undetermined error (1)\non calling\nGetStatus\nfor sample 0x00000505"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szWhat);
        snd_fake::SoundErrors errors;
        // With two calls in a row this makes 200 failures and still two reports. The return value
        // stays 0 each time: only the report is held back, not the failure.
        for (u32 ulUpdate = 0; ulUpdate < 100; ++ulUpdate)
            for (const Call& call : c.m_Calls)
                EXPECT_EQ(SND_fn_bCheckDSResult(static_cast<HRESULT>(call.m_ulResult), call.m_szCall, call.m_ulSample),
                          0u);
        std::vector<std::string> said;
        for (const auto& report : errors.Numbered(8))
            said.push_back(report.m_Text);
        EXPECT_EQ(said, c.m_Said);
    }
}

// Adds the wrapping of pooled buffers to the renderer fixture. The wrappers are locals of the test
// bodies, so they give their buffers back before the fixture is torn down.
class RD_BufferEx : public RendererFixture {
protected:
    // A pooled buffer wrapped; the wrapper gives it back at its end.
    void Wrap(DSBufferEx& rBuffer, u32 ulFrequency, u32 ulChannels, u32 ulFlags, bool bEax = false)
    {
        // A failed ASSERT in this helper leaves only the helper; the test that called it runs on,
        // with nothing attached.
        IDirectSoundBuffer* pBuffer = SND_fn_pGetPooledBuffer(ulFrequency, ulChannels, ulFlags);
        ASSERT_NE(pBuffer, nullptr);
        ASSERT_EQ(rBuffer.Attach(pBuffer, ulFlags & DSBCAPS_CTRL3D ? 1 : 0, bEax ? 1 : 0), 1u);
    }
};

TEST_F(RD_BufferEx, PlayAnsweredNoVirtualisationCountsAsPlaying)
{
    ASSERT_EQ(Start(DS_te_DeviceKind::Scripted), 0);
    DSBufferEx buffer;
    // With no buffer attached, Play answers an error itself instead of reaching for a device
    // buffer.
    EXPECT_EQ(buffer.Play(0, 0, 0), DSERR_INVALIDCALL);
    Wrap(buffer, 44100, 1, kPan);
    // Has to come right before the Play it is meant for, since it sets the answer of the next one
    // only.
    ASSERT_TRUE(DS_fn_bNoVirtualizationOnNextPlay(buffer.GetBuffer()));
    // The result is handed on unchanged, so the caller can see that virtualisation was refused,
    // while the flag below still counts the buffer as playing.
    EXPECT_EQ(buffer.Play(0, 0, DSBPLAY_LOOPING), DS_NO_VIRTUALIZATION);
    EXPECT_EQ(buffer.IsPlayingFlag(), 1u);
    EXPECT_EQ(buffer.IsPlaying(), 1u);
    buffer.Stop();
    EXPECT_EQ(buffer.IsPlayingFlag(), 0u);
}

TEST_F(RD_BufferEx, AStoppedBufferAnswersPlayCursorMinusOne)
{
    ASSERT_EQ(Start(DS_te_DeviceKind::Scripted), 0);
    DSBufferEx buffer;
    Wrap(buffer, 48000, 2, kPan);
    // Starting at 5, a value neither cursor may end with, shows that both are written: the play
    // cursor as minus one, the write cursor as 0.
    DWORD ulPlay = 5;
    DWORD ulWrite = 5;
    EXPECT_EQ(buffer.GetCurrentPosition(&ulPlay, &ulWrite), DS_OK);
    EXPECT_EQ(ulPlay, 0xFFFFFFFFu);
    EXPECT_EQ(ulWrite, 0u);
}

TEST_F(RD_BufferEx, ALargeWriteCopiesInBoundedStepsBeforeTheUnlock)
{
    ASSERT_EQ(Start(DS_te_DeviceKind::Scripted), 0);
    // 16-bit mono: 2 bytes a frame at 44100 frames gives the 88200 bytes a second.
    WAVEFORMATEX stFormat = {WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    DSBUFFERDESC stDesc = {};
    stDesc.dwSize = sizeof stDesc;
    stDesc.dwFlags = kPan;
    stDesc.dwBufferBytes = 150000;
    stDesc.lpwfxFormat = &stFormat;
    IDirectSoundBuffer* pBuffer = nullptr;
    // Made by the device directly, so it belongs to no pool, and the wrapper must cope with such a
    // buffer as well.
    ASSERT_EQ(RDSound3D::GetDSObject()->CreateSoundBuffer(&stDesc, &pBuffer, nullptr), DS_OK);
    DSBufferEx buffer;
    ASSERT_EQ(buffer.Attach(pBuffer, 0, 0), 1u);
    EXPECT_FALSE(SND_fn_bIsPooledBuffer(buffer.GetBuffer()));

    std::vector<u8> data(150000);
    // The pattern repeats every 256 bytes, and a step of 66688 is no multiple of that. A step
    // copied to or from the wrong offset therefore shows: byte 66688 must be 129, where byte 0 is
    // 1.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<u8>(i * 7 + 1);
    // BeginWrite already copies the first step of 66688 bytes. Each poll then copies one more,
    // giving 133376 after the second and leaving 16624 for the third.
    DSBufferWrite* pWrite = buffer.BeginWrite(data.data(), 150000);
    ASSERT_NE(pWrite, nullptr);
    EXPECT_EQ(pWrite->m_aulCopied[0], 66688u);
    // PollWrite answers 2 while bytes are left and 3 once all are copied and the buffer is
    // unlocked. A failed write gives 1 and an invalid handle 0, as the next test shows.
    ASSERT_EQ(DSBufferEx::PollWrite(pWrite), 2u);
    EXPECT_EQ(pWrite->m_aulCopied[0], 133376u);
    EXPECT_TRUE(DS_fn_astTakeCopies(buffer.GetBuffer()).empty());  // still locked
    // 16624 bytes were left for the third step, which unlocked.
    EXPECT_EQ(DSBufferEx::PollWrite(pWrite), 3u);
    // One record with all 150000 bytes: the steps share a single lock and do not unlock in
    // between.
    const auto copies = DS_fn_astTakeCopies(buffer.GetBuffer());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].m_aucBytes, data);
}

TEST_F(RD_BufferEx, InvalidAndFailedWrites)
{
    snd_fake::SoundErrors errors;
    EXPECT_EQ(DSBufferEx::PollWrite(nullptr), 0u);
    // Minus one is refused like null, before anything is read through it. Both are reported, so
    // this message is not held back after the first time.
    EXPECT_EQ(DSBufferEx::PollWrite(reinterpret_cast<DSBufferWrite*>(static_cast<intptr_t>(-1))), 0u);
    ASSERT_EQ(errors.Numbered(8).size(), 2u);
    EXPECT_EQ(errors.Numbered(8)[0].m_Text, "Invalid async DirectSound buffer write data handle.");

    ASSERT_EQ(Start(DS_te_DeviceKind::Scripted), 0);
    DSBufferEx buffer;
    Wrap(buffer, 16000, 1, kPan);
    ASSERT_TRUE(DS_fn_bFailNextLock(buffer.GetBuffer(), DSERR_INVALIDCALL));
    std::vector<u8> data(100, 1);
    // A failed lock still gives a handle that can be polled. The caller learns of the failure from
    // the 1 that PollWrite answers.
    DSBufferWrite* pWrite = buffer.BeginWrite(data.data(), 100);
    EXPECT_EQ(DSBufferEx::PollWrite(pWrite), 1u);
}

// A sample's buffers are written at each of its voices: a failed lock is said
// once for the sample, naming it.
TEST_F(RD_BufferEx, AFailedWriteNamesTheSampleItsBufferPlaysOnce)
{
    snd_fake::SoundErrors errors;
    ASSERT_EQ(Start(DS_te_DeviceKind::Scripted), 0);
    std::vector<u8> data(100, 1);
    for (u32 ulVoice = 0; ulVoice < 3; ++ulVoice) {
        // A new wrapper for each voice, so the memory of what was already said cannot live in the
        // wrapper; it goes by the sample.
        DSBufferEx buffer;
        Wrap(buffer, 16000, 1, kPan);
        // Set before the write, because the report of the failed lock takes the sample's number
        // from the wrapper.
        buffer.SetSampleId(0x0000a511);
        ASSERT_TRUE(DS_fn_bFailNextLock(buffer.GetBuffer(), DSERR_INVALIDCALL));
        EXPECT_EQ(DSBufferEx::PollWrite(buffer.BeginWrite(data.data(), 100)), 1u);
    }
    const auto reports = errors.Numbered(8);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].m_Text,
              "Direct Sound : Invalid call for object's current state\non calling\nLock\nfor sample 0x0000a511");
}

TEST_F(RD_BufferEx, PoolsServeTheirTwelveKeysAndUnpooledBuffersBeyond)
{
    ASSERT_EQ(Start(DS_te_DeviceKind::Scripted), 0);  // two voices a pool
    // No pool serves this rate, so the caller gets a buffer of its own. It goes back through the
    // same function as a pooled one, but must not be used afterwards.
    IDirectSoundBuffer* pOdd = SND_fn_pGetPooledBuffer(22050, 1, kPan);
    ASSERT_NE(pOdd, nullptr);
    EXPECT_FALSE(SND_fn_bIsPooledBuffer(pOdd));
    SND_fn_vReturnPooledBuffer(pOdd);  // released

    const u32 aulKeys[][3] = {{48000, 1, k3D}, {44100, 2, kPan}, {32000, 1, kPan}, {16000, 1, k3D}};
    for (const auto& k : aulKeys) {
        IDirectSoundBuffer* pA = SND_fn_pGetPooledBuffer(k[0], k[1], k[2]);
        IDirectSoundBuffer* pB = SND_fn_pGetPooledBuffer(k[0], k[1], k[2]);
        // With two voices a pool the third request finds none free. It is still served, by an
        // unpooled buffer, and does not fail.
        IDirectSoundBuffer* pC = SND_fn_pGetPooledBuffer(k[0], k[1], k[2]);
        ASSERT_TRUE(pA && pB && pC);
        EXPECT_TRUE(SND_fn_bIsPooledBuffer(pA)) << k[0];
        EXPECT_TRUE(SND_fn_bIsPooledBuffer(pB)) << k[0];
        EXPECT_NE(pA, pB);
        EXPECT_FALSE(SND_fn_bIsPooledBuffer(pC)) << k[0];  // the pool is used up
        // Given back while still looping: the return has to stop it, or the next user would get a
        // buffer that is already playing.
        pA->Play(0, 0, DSBPLAY_LOOPING);
        SND_fn_vReturnPooledBuffer(pA);
        // Starts with the playing bit set, so a GetStatus that wrote nothing would fail the check
        // below.
        DWORD ulStatus = 1;
        EXPECT_EQ(pA->GetStatus(&ulStatus), DS_OK);
        EXPECT_EQ(ulStatus & DSBSTATUS_PLAYING, 0u);
        // pB is still out, which leaves pA as the one free buffer of this pool.
        EXPECT_EQ(SND_fn_pGetPooledBuffer(k[0], k[1], k[2]), pA);  // free again
        SND_fn_vReturnPooledBuffer(pA);
        SND_fn_vReturnPooledBuffer(pB);
        SND_fn_vReturnPooledBuffer(pC);
    }
}

TEST_F(RD_BufferEx, AReturnedBufferComesBackAtFullLevelAndCentred)
{
    ASSERT_EQ(Start(DS_te_DeviceKind::Loopback), 0);
    IDirectSoundBuffer* pBuffer = SND_fn_pGetPooledBuffer(44100, 2, kPan);
    ASSERT_TRUE(SND_fn_bIsPooledBuffer(pBuffer));
    // Volume and pan are in hundredths of a decibel: -10000 is silence, and a pan of 10000 leaves
    // only the right channel. Either one left over would show in the rendered samples.
    pBuffer->SetVolume(-10000);
    pBuffer->SetPan(10000);
    SND_fn_vReturnPooledBuffer(pBuffer);
    // It must be the very same buffer; another one of the pool was never changed and would prove
    // nothing.
    ASSERT_EQ(SND_fn_pGetPooledBuffer(44100, 2, kPan), pBuffer);

    rd_test::Fill(pBuffer, std::vector<s16>(2 * 8820, 8000));  // the whole 200 ms
    ASSERT_EQ(pBuffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Room for 4410 stereo frames, which is 100 ms or half of the looping buffer.
    std::vector<s16> out(2 * 4410);
    ASSERT_EQ(DS_fn_lRenderLoopback(4410, out.data()), 4410);
    // Only the second half is compared, so the level during the first 50 ms of playing is not
    // covered. One step of rounding is allowed.
    for (u32 f = 2205; f < 4410; ++f) {
        EXPECT_NEAR(out[2 * f], 8000, 1) << f;
        EXPECT_NEAR(out[2 * f + 1], 8000, 1) << f;
    }
    SND_fn_vReturnPooledBuffer(pBuffer);
}

// ---- occlusion ----

SND_st_OcclusionInput OneLayer(f32 fWeight, std::vector<SND_st_OcclusionMaterialAmount> materials)
{
    // Cleared first, so the obstruction and the other layers are zero unless a test sets them.
    // Each material is given as its id and its amount, and the list must fit into m_astMaterials.
    SND_st_OcclusionInput stInput = {};
    stInput.m_ulLayerCount = 1;
    stInput.m_astLayers[0].m_fWeight = fWeight;
    stInput.m_astLayers[0].m_ulMaterialCount = static_cast<u32>(materials.size());
    for (size_t i = 0; i < materials.size(); ++i)
        stInput.m_astLayers[0].m_astMaterials[i] = materials[i];
    return stInput;
}

// Gives the occlusion tests one known material, number 7, whose values are easy to follow through
// the sums. Any other id counts as unknown.
class RD_BufferOcclusion : public RD_BufferEx {
protected:
    void SetUp() override
    {
        RD_BufferEx::SetUp();
        SND_st_OcclusionMaterial stMaterial = {};
        stMaterial.m_lId = 7;
        stMaterial.m_lOcclusion = -4000;
        stMaterial.m_fOcclusionLFRatio = 0.5f;
        stMaterial.m_fOcclusionRoomRatio = 2.0f;
        stMaterial.m_fOcclusionDirectRatio = 1.0f;
        m_UpperHalf.SetOcclusionMaterials({stMaterial});
    }
};

TEST_F(RD_BufferOcclusion, ALayerOfHalfWeightHalvesItsMaterial)
{
    DSBufferEx buffer;
    const SND_st_OcclusionInput stInput = OneLayer(0.5f, {{7, 1.0f}});
    buffer.SetOcclusion(&stInput);
    // Occlusion and ratios are all scaled by amount times weight, here 1.0 * 0.5: -4000 becomes
    // -2000, 0.5 becomes 0.25 and 2.0 becomes 1.0. The first occlusion a buffer gets applies at
    // once, without a glide.
    EXPECT_EQ(buffer.GetEaxOcclusion().m_lOcclusion, -2000);
    EXPECT_FLOAT_EQ(buffer.GetEaxOcclusion().m_fOcclusionLFRatio, 0.25f);
    EXPECT_FLOAT_EQ(buffer.GetEaxOcclusion().m_fOcclusionRoomRatio, 1.0f);
    EXPECT_FALSE(buffer.IsOcclusionTransiting());
}

TEST_F(RD_BufferOcclusion, ASmallAmountChangeIsImmediateALargeOneGlidesOverAQuarterSecond)
{
    DSBufferEx buffer;
    SND_st_OcclusionInput stInput = OneLayer(1.0f, {{7, 1.0f}});
    buffer.SetOcclusion(&stInput);
    ASSERT_EQ(buffer.GetEaxOcclusion().m_lOcclusion, -4000);

    // From 1.0 to 1.2 is a change of 0.2, within the 0.3 that applies at once: -4000 * 1.2 =
    // -4800.
    stInput = OneLayer(1.0f, {{7, 1.2f}});
    buffer.SetOcclusion(&stInput);
    EXPECT_FALSE(buffer.IsOcclusionTransiting());
    EXPECT_EQ(buffer.GetEaxOcclusion().m_lOcclusion, -4800);

    stInput = OneLayer(1.0f, {{7, 2.5f}});  // 1.2 -> 2.5: more than 0.3
    buffer.SetOcclusion(&stInput);
    EXPECT_TRUE(buffer.IsOcclusionTransiting());
    // The call that starts the glide does not move the value yet.
    EXPECT_EQ(buffer.GetEaxOcclusion().m_lOcclusion, -4800);
    rd_test::Advance(0.125);
    // The same input again must carry the glide on and not restart it. After 0.125 of 0.25 seconds
    // half of the way is done: -4800 + 0.5 * (-10000 + 4800) = -7400.
    buffer.SetOcclusion(&stInput);
    EXPECT_EQ(buffer.GetEaxOcclusion().m_lOcclusion, -7400);  // halfway to -10000
    // Now 0.375 seconds in, past the end: the value stops at its target and does not run beyond
    // it.
    rd_test::Advance(0.25);
    buffer.SetOcclusion(&stInput);
    EXPECT_FALSE(buffer.IsOcclusionTransiting());
    EXPECT_EQ(buffer.GetEaxOcclusion().m_lOcclusion, -10000);
}

TEST_F(RD_BufferOcclusion, FromOneToOneAndAHalfStartsATransition)
{
    DSBufferEx buffer;
    SND_st_OcclusionInput stInput = OneLayer(1.0f, {{7, 1.0f}});
    buffer.SetOcclusion(&stInput);
    stInput = OneLayer(1.0f, {{7, 1.5f}});
    buffer.SetOcclusion(&stInput);
    EXPECT_TRUE(buffer.IsOcclusionTransiting());
    // Still the old value; the target would be -4000 * 1.5 = -6000.
    EXPECT_EQ(buffer.GetEaxOcclusion().m_lOcclusion, -4000);
}

TEST_F(RD_BufferOcclusion, AnUnknownMaterialChangesNothing)
{
    snd_fake::SoundErrors errors;
    DSBufferEx buffer;
    SND_st_OcclusionInput stInput = OneLayer(1.0f, {{7, 1.0f}});
    buffer.SetOcclusion(&stInput);
    // Material 7 is valid and comes first, and its change of 0.5 would be enough to start a glide.
    // One unknown id makes the whole input void, so not even that part is applied.
    stInput = OneLayer(1.0f, {{7, 0.5f}, {99, 1.0f}});
    // Occlusion comes with every update: the material is said once.
    for (u32 i = 0; i < 20; ++i)
        buffer.SetOcclusion(&stInput);
    EXPECT_EQ(buffer.GetEaxOcclusion().m_lOcclusion, -4000);
    EXPECT_FALSE(buffer.IsOcclusionTransiting());
    ASSERT_EQ(errors.Numbered(8).size(), 1u);
    EXPECT_EQ(errors.Numbered(8)[0].m_Text, "Invalid occlusion material Id 99.");
}

TEST_F(RD_BufferOcclusion, TheDeviceReceivesTheRoomObstructionAndOcclusion)
{
    // The project's obstruction factor is the ratio the obstruction carries.
    f32 fFactor = 0.25f;
    // Project values are stored as 32-bit words, so the factor goes in as the bits of the float
    // and not as a converted number, which would be 0.
    u32 ulFactor;
    std::memcpy(&ulFactor, &fFactor, sizeof ulFactor);
    SND_fn_vSetProjectValue(SND_C_ulProjObstructionOffset, ulFactor);
    ASSERT_EQ(Start(DS_te_DeviceKind::Loopback), 0);
    DSBufferEx buffer;
    // Attached with EAX, which the property set read below depends on.
    Wrap(buffer, 44100, 1, k3D, true);
    buffer.SetReverbSend(1);
    EXPECT_EQ(buffer.SetEaxRoom(), 1u);
    SND_st_OcclusionInput stInput = OneLayer(0.5f, {{7, 1.0f}});
    stInput.m_fObstruction = 0.5f;
    // SetOcclusion only works out the values in the wrapper; SetEaxObstructionOcclusion is what
    // passes them to the device.
    buffer.SetOcclusion(&stInput);
    EXPECT_EQ(buffer.SetEaxObstructionOcclusion(0), 1u);

    // Everything is read back through the property set and not from the wrapper, so the checks see
    // what the device holds.
    IKsPropertySet* pSet = buffer.GetEaxBuffer();
    // Not 0, so that the 0 expected below must have come from the device.
    LONG lRoom = -1;
    EAXOBSTRUCTIONPROPERTIES stObstruction = {};
    EAXOCCLUSIONPROPERTIES stOcclusion = {};
    EAXACTIVEFXSLOTS stSlots = {};
    ULONG ulBytes = 0;
    ASSERT_EQ(pSet->Get(EAXPROPERTYID_EAX_Source, EAXSOURCE_ROOM, nullptr, 0, &lRoom, sizeof lRoom, &ulBytes), DS_OK);
    EXPECT_EQ(lRoom, 0);
    ASSERT_EQ(pSet->Get(EAXPROPERTYID_EAX_Source, EAXSOURCE_ACTIVEFXSLOTID, nullptr, 0, &stSlots, sizeof stSlots,
                        &ulBytes),
              DS_OK);
    EXPECT_TRUE(IsEqualGUID(stSlots.guidActiveFXSlots[1], EAX_PrimaryFXSlotID));
    ASSERT_EQ(pSet->Get(EAXPROPERTYID_EAX_Source, EAXSOURCE_OBSTRUCTIONPARAMETERS, nullptr, 0, &stObstruction,
                        sizeof stObstruction, &ulBytes),
              DS_OK);
    EXPECT_EQ(stObstruction.lObstruction, -3250);
    // The project's factor, unchanged: the obstruction amount of 0.5 does not scale it.
    EXPECT_FLOAT_EQ(stObstruction.flObstructionLFRatio, 0.25f);
    ASSERT_EQ(pSet->Get(EAXPROPERTYID_EAX_Source, EAXSOURCE_OCCLUSIONPARAMETERS, nullptr, 0, &stOcclusion,
                        sizeof stOcclusion, &ulBytes),
              DS_OK);
    // The same figures as for the layer of half weight above, this time as they arrived at the
    // device.
    EXPECT_EQ(stOcclusion.lOcclusion, -2000);
    EXPECT_FLOAT_EQ(stOcclusion.flOcclusionRoomRatio, 1.0f);
}

}  // namespace
