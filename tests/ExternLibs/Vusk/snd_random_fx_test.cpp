/*
 * Tests the random events that a volumetric object fires around the listener: their rate, the cap
 * on live instances, their positions and what a failed play does. Each test creates an object from
 * a description based on a square area, steps the clock and the update together, then reads the
 * fixture's call log. The log accumulates, so the counts are totals since the start of the test
 * unless it is cleared.
 */
#include "ExternLibs/Vusk/snd_volumetric_fixture.h"

#include "trov/core/trov_rand.h"

#include <cmath>

namespace {

class SND_RandomFX : public snd_spatial_test::VolumetricTest {
protected:
    void SetUp() override
    {
        VolumetricTest::SetUp();
        // A fixed seed repeats the same random draws on each run.
        MTH_fn_vSeedRand(1234);
        m_ulEvent = AddEvent(20);
        m_hType = OrdinaryType();
        // A fatal failure in SetUp keeps the test body from running with a null type.
        ASSERT_NE(m_hType, nullptr);
    }

    // RandomFX of event 20, no followers.
    SND_tdstVolumetricDesc Random(u32 ulMax, f32 fFrequency, f32 fMin, f32 fMax) const
    {
        SND_tdstVolumetricDesc desc = SquareArea();
        desc.lRandomEventId = 20;
        desc.stRandomFX = {ulMax, fFrequency, 0.5f, fMin, fMax, 0.0f};
        return desc;
    }

    SND_tdhVolumetricObject Create(const SND_tdstVolumetricDesc& desc)
    {
        return SND_fn_hCreateVolumetricObject(&desc, &m_Owner, m_hType);
    }

    // Updates every 0.1 s.
    static void Run(u32 ulUpdates)
    {
        // The clock moves before each update, so 10 updates cover one second; at 10 events a
        // second, one falls due per update.
        for (u32 i = 0; i < ulUpdates; ++i) {
            Advance(0.1f);
            SND_fn_vUpdateVolumetricObjects();
        }
    }

    // What AddEvent returned for event 20: logged plays carry this value, while descriptions name
    // the event by 20.
    u32 m_ulEvent = 0;
    SND_tdhVolumetricType m_hType = nullptr;
};

TEST_F(SND_RandomFX, HalfAnEventASecondMakesFiveEventsInEachTenSecondWindow)
{
    ASSERT_NE(Create(Random(100, 0.5f, 1.0f, 3.0f)), SND_fn_hNoVolumetricObject());
    for (size_t window = 1; window <= 3; ++window) {
        // 100 updates are 10 s, and 0.5 events a second over 10 s gives 5; the cap of 100 is never
        // reached.
        Run(100);
        EXPECT_EQ(m_Log.Named("play").size(), 5 * window) << window;
    }
    for (const auto& play : m_Log.Named("play"))
        EXPECT_EQ(play.m_ulEvent, m_ulEvent);
}

TEST_F(SND_RandomFX, WithTheMaximumLiveTheOldestAreStoppedFirst)
{
    const SND_tdhVolumetricObject hObject = Create(Random(3, 10.0f, 1.0f, 3.0f));
    Run(20);
    const auto plays = m_Log.Named("play");
    ASSERT_EQ(plays.size(), 3u);  // no more while three live
    EXPECT_TRUE(m_Log.Named("stop").empty());

    // Lowering the cap from 3 to 1 with three live must stop two at the next update, without a new
    // play.
    const SND_tdstVolumetricRandomFX stOne = {1, 10.0f, 0.5f, 1.0f, 3.0f, 0.0f};
    ASSERT_TRUE(SND_fn_bSetVolumetricRandomFXParams(hObject, &stOne));
    Run(1);
    const auto stops = m_Log.Named("stop");
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].m_lRequest, plays[0].m_lRequest);
    EXPECT_EQ(stops[1].m_lRequest, plays[1].m_lRequest);
    EXPECT_EQ(m_Log.Named("play").size(), 3u);

    // An ended instance makes room for the next.
    EndPlay(plays[2]);
    // Time for about five events, but the cap of 1 lets only one through.
    Run(5);
    EXPECT_EQ(m_Log.Named("play").size(), 4u);
}

TEST_F(SND_RandomFX, EventsFireBetweenTheDistancesAroundTheListenerWithinTheHeight)
{
    SetListener(1.0f, -2.0f, 0.5f);
    for (f32 fHeight : {100.0f, 2.0f}) {
        m_Log.m_Calls.clear();
        SND_tdstVolumetricDesc desc = Random(1000, 10.0f, 2.0f, 5.0f);
        desc.fHeight = fHeight;
        const SND_tdhVolumetricObject hObject = Create(desc);
        Run(50);
        const auto plays = m_Log.Named("play");
        ASSERT_GE(plays.size(), 40u);
        for (const auto& play : plays) {
            const _SND_tdstVectorFloat st = PositionOf(play);
            const f32 dx = st.x - 1.0f, dy = st.y + 2.0f, dz = st.z - 0.5f;
            EXPECT_LE(std::fabs(st.z), fHeight / 2 + 1e-5f);
            EXPECT_LE(std::sqrt(dx * dx + dy * dy), 5.0f + 1e-4f);
            // At height 100 the limit of 50 either way lies beyond the 5 units around a listener
            // at 0.5, so the full distance is checked. At height 2 only the horizontal distance
            // is.
            if (fHeight == 100.0f) {
                const f32 d = std::sqrt(dx * dx + dy * dy + dz * dz);
                EXPECT_GE(d, 2.0f - 1e-4f);
                EXPECT_LE(d, 5.0f + 1e-4f);
            }
        }
        SND_fn_vDestroyVolumetricObject(hObject);
    }
}

TEST_F(SND_RandomFX, AnEventThatFailsToPlayIsNotTriedAgain)
{
    const SND_tdhVolumetricObject hObject = Create(Random(10, 10.0f, 1.0f, 3.0f));
    // While the engine is stopped every play fails.
    SND_fn_vSetSoundEngineStarted(false);
    Run(5);
    ASSERT_EQ(m_Log.Named("play").size(), 1u);
    EXPECT_EQ(m_Log.Named("play")[0].m_lRequest, -1);
    SND_fn_vSetSoundEngineStarted(true);
    // Five seconds with the engine running again add no play: restarting alone does not resume the
    // events.
    Run(50);
    EXPECT_EQ(m_Log.Named("play").size(), 1u);

    // While RandomFX is active an event must be named.
    EXPECT_FALSE(SND_fn_bSetVolumetricRandomFXEvent(hObject, -1));
    ASSERT_FALSE(m_Errors.All().empty());
    EXPECT_EQ(m_Errors.All().back().m_Text, "Invalid RandomFX Sound Event Editor Id.");
    // Setting the event again, even the same one, makes the object fire once more.
    EXPECT_TRUE(SND_fn_bSetVolumetricRandomFXEvent(hObject, 20));
    Run(5);
    EXPECT_GT(m_Log.Named("play").size(), 1u);
}

}  // namespace
