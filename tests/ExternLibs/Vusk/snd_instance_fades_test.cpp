/*
 * Checks how stops, pauses, resumes, kills and fades change a sound instance. A test starts an
 * instance with Voice, calls the public function for a fade, moves the clock with AdvanceSeconds
 * and runs a single fade step by hand on an empty parameter block, so the volume left in the block
 * is the fade's own attenuation. Fade states change in those steps and not when time passes, so a
 * test that moves the clock must also run the step before it looks at the state. Pauses are
 * counted, and that count decides whether an instance is updated or left alone.
 */
#include "ExternLibs/Vusk/snd_event_instances_fixture.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_objects.h"

namespace {

using namespace snd_instance_test;

constexpr u32 kObject = 7;
// A curve whose attenuation changes all along the fade.
constexpr u32 kCurve = 1;

class SND_InstanceFades : public InstancesFixture {
protected:
    // Each call plays a new event, so two calls give two instances of the same object with
    // different request ids.
    SND_st_Instance* Voice() { return Linked(Event(SND_E_Event_Play), kObject); }
    // The volume the steps leave on a block at 0 dB.
    static SndReal PauseFadeVolume(SND_st_Instance* pInstance)
    {
        _SoundParam st = {};
        SND_fn_vPauseFadeSteps(pInstance, &st);
        return st.m_rVolume;
    }
    // Takes the slot and not the instance, because the step may end the instance. Once *pbAlive is
    // false the pointer must not be used; ask by request id instead.
    static SndReal FadeOutVolume(SND_st_Instance** ppSlot, bool* pbAlive)
    {
        _SoundParam st = {};
        *pbAlive = SND_fn_bFadeOutStep(ppSlot, &st);
        return st.m_rVolume;
    }
};

// Rounding of the curve's 16.16 position.
constexpr SndReal kTolerance = SND_C_rOne / 64;

TEST_F(SND_InstanceFades, AStopWithoutFadeEndsTheInstanceAtOnce)
{
    const u32 ulRequest = Voice()->m_ulRequestId;
    // A time of 0 takes the instance out within the call, with no fade step or update in between.
    SND_fn_vStopRequestWithFade(ulRequest, 0.0f, kCurve);
    EXPECT_FALSE(Playing(ulRequest));
    EXPECT_EQ(Count(), 0u);
}

TEST_F(SND_InstanceFades, TheLowerHalfStopsARequestByItsSignedValue)
{
    const u32 ulRequest = Voice()->m_ulRequestId;
    // The "no request" value must match no instance, so the running one stays.
    SND_fn_vStopSpatialRequestWithFade(SND_C_lNoRequest, 0.0f, kCurve);
    EXPECT_TRUE(Playing(ulRequest));
    SND_fn_vStopSpatialRequestWithFade(static_cast<s32>(ulRequest), 0.0f, kCurve);
    EXPECT_FALSE(Playing(ulRequest));
}

TEST_F(SND_InstanceFades, PausingTwiceAndResumingOnceLeavesTheInstancePaused)
{
    SND_st_Instance* pInstance = Voice();
    const u32 ulRequest = pInstance->m_ulRequestId;
    SND_fn_vPauseObjectType(m_hType);
    SND_fn_vPauseObjectType(m_hType);
    SND_fn_vResumeObjectType(m_hType);
    // The first resume only lowers the count from 2 to 1. The voices get their resume mark when
    // the count reaches 0.
    EXPECT_EQ(pInstance->m_lPauseCount, 1);
    EXPECT_EQ(pInstance->m_ulResumePending, 0u);
    // Paused, the update leaves its voice alone (none plays here).
    _SoundParam st = {};
    EXPECT_TRUE(SND_fn_lUpdateInstanceByKind(&pInstance, &st));
    SND_fn_vResumeObjectType(m_hType);
    EXPECT_EQ(pInstance->m_lPauseCount, 0);
    EXPECT_EQ(pInstance->m_ulResumePending, 1u);
    // No longer paused, the update looks for a voice, finds none playing and ends the instance.
    EXPECT_FALSE(SND_fn_lUpdateInstanceByKind(&pInstance, &st));
    EXPECT_FALSE(Playing(ulRequest));
}

TEST_F(SND_InstanceFades, PausesAndResumesWaitForTheStartedEngine)
{
    SND_st_Instance* pInstance = Voice();
    // Until the engine is started again, the three calls below must leave the pause count and the
    // alive mark as they were.
    SND_fn_vSetSoundEngineStarted(false);
    SND_fn_vPauseAllObjectTypes();
    SND_fn_vPauseRequestWithFade(pInstance->m_ulRequestId, 1.0f, kCurve);
    SND_fn_vSetRequestAlive(pInstance->m_ulRequestId, false);
    EXPECT_EQ(pInstance->m_lPauseCount, 0);
    EXPECT_EQ(pInstance->m_ulAlive, 1u);
    // Puts the engine back to started. The checks above are EXPECTs, which do not return, so this
    // runs even when one of them fails.
    SND_fn_vSetSoundEngineStarted(true);
}

TEST_F(SND_InstanceFades, AReversedPauseFadeTurnsBackAtTheSameAttenuation)
{
    SND_st_Instance* pInstance = Voice();
    SND_fn_vPauseSoundObjectWithFade(kObject, m_hType, 2.0f, kCurve);
    AdvanceSeconds(0.5f);
    const SndReal rAtTurn = PauseFadeVolume(pInstance);
    // Half a second of a 2 second fade has passed, so a quarter is gone and the curve stands at
    // 0.75.
    EXPECT_NEAR(rAtTurn, Curve(0.75f, kCurve), kTolerance);
    // The curve must really differ between the two positions, or the checks after the turn would
    // hold even if the fade stood still.
    ASSERT_LT(rAtTurn, Curve(0.875f, kCurve));
    // The resume asks for another time; the fade keeps its own.
    SND_fn_vResumeSoundObjectWithFade(kObject, m_hType, 5.0f, 3);
    EXPECT_NEAR(PauseFadeVolume(pInstance), rAtTurn, kTolerance);
    AdvanceSeconds(0.25f);
    // The way back runs at the old pace: 0.25 of 2 seconds is 0.125, and 0.75 + 0.125 = 0.875.
    // With the 5 seconds asked for it would be 0.8.
    EXPECT_NEAR(PauseFadeVolume(pInstance), Curve(0.875f, kCurve), kTolerance);
    AdvanceSeconds(0.25f);
    EXPECT_EQ(PauseFadeVolume(pInstance), 0);
    EXPECT_EQ(pInstance->m_ulPauseFadeState, SND_C_ulPauseFadeNone);
    EXPECT_EQ(pInstance->m_lPauseCount, 0);
}

TEST_F(SND_InstanceFades, APauseFadeThatEndsPausesTheVoices)
{
    SND_st_Instance* pInstance = Voice();
    SND_fn_vPauseRequestWithFade(pInstance->m_ulRequestId, 1.0f, kCurve);
    EXPECT_EQ(pInstance->m_ulPauseFadeState, SND_C_ulPauseFadePausing);
    AdvanceSeconds(1.0f);
    // Called for its effect: this step sees that the time is up, ends the fade and raises the
    // pause count.
    PauseFadeVolume(pInstance);
    EXPECT_EQ(pInstance->m_ulPauseFadeState, SND_C_ulPauseFadeNone);
    EXPECT_EQ(pInstance->m_lPauseCount, 1);
    _SoundParam st = {};
    EXPECT_TRUE(SND_fn_lUpdateInstanceByKind(&pInstance, &st));
}

TEST_F(SND_InstanceFades, AResumeAtOnceDuringAPauseFadeOnlyRemovesTheFade)
{
    SND_st_Instance* pInstance = Voice();
    SND_fn_vPauseRequestWithFade(pInstance->m_ulRequestId, 2.0f, kCurve);
    AdvanceSeconds(0.5f);
    SND_fn_vResumeRequestWithFade(pInstance->m_ulRequestId, 0.0f, kCurve);
    // The count rises only when a pause fade ends, so a fade cut short has nothing to take back
    // and the count must not fall below 0.
    EXPECT_EQ(pInstance->m_lPauseCount, 0);
    EXPECT_EQ(pInstance->m_ulPauseFadeState, SND_C_ulPauseFadeNone);
    EXPECT_EQ(pInstance->m_hPauseFadeTimer, SND_fn_hNoTimer());
    // The voices were never paused: nothing to resume.
    EXPECT_EQ(pInstance->m_ulResumePending, 0u);
    EXPECT_EQ(PauseFadeVolume(pInstance), 0);
}

TEST_F(SND_InstanceFades, KillingATypeWithoutInstancesRemovesItsObjectVolumesAtOnce)
{
    SND_fn_vChangeVolumeObject(kObject, m_hType, -6.0f);
    SND_fn_vChangeVolumeObject(kObject + 1, m_hType, -3.0f);
    // With no instance there is no later end that could clear the volumes, so the kill itself must
    // drop both entries.
    SND_fn_vKillObjectType(m_hType, nullptr, 0);
    EXPECT_EQ(SND_fn_pGetObjectType(m_hType)->m_lstObjectVolumes.GetCount(), 0u);
}

TEST_F(SND_InstanceFades, AnObjectsVolumeGoesWithItsLastKilledInstance)
{
    SND_fn_vChangeVolumeObject(kObject, m_hType, -6.0f);
    const u32 ulSpared = Voice()->m_ulRequestId;
    const u32 ulKilled = Voice()->m_ulRequestId;
    SND_fn_vKillObject(kObject, m_hType, &ulSpared, 1);
    EXPECT_FALSE(Playing(ulKilled));
    EXPECT_TRUE(Playing(ulSpared));
    // The spared instance still uses the object's volume, so the entry outlives the kill. It goes
    // when that last instance stops, here through its request.
    EXPECT_FLOAT_EQ(SND_fn_fGetVolumeSoundObject(kObject, m_hType, 0), -6.0f);
    SND_fn_vStopRequest(ulSpared);
    EXPECT_EQ(SND_fn_pGetObjectType(m_hType)->m_lstObjectVolumes.GetCount(), 0u);
}

TEST_F(SND_InstanceFades, AShortenedFadeOutGoesOnFromWhereItIsAndEndsOnTime)
{
    SND_st_Instance* pInstance = Voice();
    const u32 ulRequest = pInstance->m_ulRequestId;
    SND_fn_vStopRequestWithFade(ulRequest, 4.0f, kCurve);
    AdvanceSeconds(1.0f);
    bool bAlive = false;
    const SndReal rBefore = FadeOutVolume(&pInstance, &bAlive);
    ASSERT_TRUE(bAlive);
    EXPECT_NEAR(rBefore, Curve(0.75f, kCurve), kTolerance);
    // Makes sure the curve falls between the two positions, so that the later check cannot pass on
    // an unchanged volume.
    ASSERT_LT(Curve(0.375f, kCurve), rBefore);
    // Three seconds were left and one is asked for, so the fade must fall from 0.75 to 0 within
    // one second. After half of it the position is 0.375.
    SND_fn_vStopRequestWithFade(ulRequest, 1.0f, kCurve);
    // No jump: the same attenuation right after the change.
    EXPECT_NEAR(FadeOutVolume(&pInstance, &bAlive), rBefore, kTolerance);
    AdvanceSeconds(0.5f);
    EXPECT_NEAR(FadeOutVolume(&pInstance, &bAlive), Curve(0.375f, kCurve), kTolerance);
    // At 0.999 seconds the instance must still live, and at 1.0 it must be gone: the new time
    // counts from the second stop, not from the first.
    AdvanceSeconds(0.499f);
    FadeOutVolume(&pInstance, &bAlive);
    EXPECT_TRUE(bAlive);
    AdvanceSeconds(0.001f);
    FadeOutVolume(&pInstance, &bAlive);
    EXPECT_FALSE(bAlive);
    EXPECT_FALSE(Playing(ulRequest));
}

TEST_F(SND_InstanceFades, ALongerStopDuringAFadeOutOnlyTakesItsCurve)
{
    SND_st_Instance* pInstance = Voice();
    SND_fn_vStopRequestWithFade(pInstance->m_ulRequestId, 2.0f, kCurve);
    AdvanceSeconds(1.0f);
    // One second is left of the first fade, less than the 3 asked for. The earlier end wins, so
    // the time stays at 2 seconds and only the curve is replaced.
    SND_fn_vStopRequestWithFade(pInstance->m_ulRequestId, 3.0f, 2);
    EXPECT_EQ(pInstance->m_rFadeOutTime, Seconds(2.0f));
    EXPECT_EQ(pInstance->m_ulFadeOutCurve, 2u);
}

TEST_F(SND_InstanceFades, AFadeInRisesToFullVolume)
{
    SND_st_Instance* pInstance = Voice();
    // Sets the fade up by hand, as a start with a fade would need: timer, length and curve
    // together.
    pInstance->m_hFadeInTimer = SND_fn_hCreateTimer();
    pInstance->m_rFadeInTime = Seconds(2.0f);
    pInstance->m_ulFadeInCurve = kCurve;
    AdvanceSeconds(0.5f);
    _SoundParam st = {};
    SND_fn_vFadeInStep(pInstance, &st);
    EXPECT_NEAR(st.m_rVolume, Curve(0.25f, kCurve), kTolerance);
    AdvanceSeconds(1.5f);
    // Clears the attenuation of the first step; otherwise a finished fade that leaves the block
    // alone would show the old value.
    st = {};
    SND_fn_vFadeInStep(pInstance, &st);
    EXPECT_EQ(st.m_rVolume, 0);
    EXPECT_EQ(pInstance->m_hFadeInTimer, SND_fn_hNoTimer());
}

}  // namespace
