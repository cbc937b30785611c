// The AI timers and the frame clock through the typed call: timers paused
// from the start, set, paused and resumed over AI frames; indices past 15
// changing nothing; the constant ids.
#include "engine/ai/functions/ai_clock_functions.h"

#include "engine/ai/ai_tracks.h"
#include "engine/foundation/eng_clock.h"
#include "tests/engine/ai/functions/ai_engine_call.h"

#include <cstring>

namespace kova_test {
namespace {

// Script timers are set, paused, resumed and read by id while the test advances them by hand with
// AI_fn_vAdvanceTimers, and clock ids are compared with values written into the engine clock.
// Timers and pause mask are globals, so the fixture saves them, starts from zeroed, paused timers
// and restores them afterwards.
class ClockFunctions : public EngineCallTest {
protected:
    void SetUp() override
    {
        EngineCallTest::SetUp();
        std::memcpy(m_afSaved, AI_g_afTimers, sizeof m_afSaved);
        m_ulSavedMask = AI_g_ulTimerPauseMask;
        std::memset(AI_g_afTimers, 0, sizeof AI_g_afTimers);
        AI_g_ulTimerPauseMask = 0xFFFFFFFFu;  // as at program start
    }
    void TearDown() override
    {
        std::memcpy(AI_g_afTimers, m_afSaved, sizeof m_afSaved);
        AI_g_ulTimerPauseMask = m_ulSavedMask;
        EngineCallTest::TearDown();
    }
    f32 Timer(u32 ulTimer) { return Call()(692, AI_C_ucKindFloat, {ulTimer}).Float(); }

    f32 m_afSaved[AI_C_ulTimers] = {};
    u32 m_ulSavedMask = 0;
};

using E = EngineCall;

TEST_F(ClockFunctions, TimersRunOnlyBetweenSetOrResumeAndPause)
{
    AI_fn_vAdvanceTimers(0.5f);
    EXPECT_EQ(Timer(7), 0.0f) << "a timer never set stays at 0";
    // Setting a timer also starts it: 1.5 + 0.25 = 1.75. The advance while paused is lost, and
    // after resuming the count goes on from 1.75 to 2.
    Call()(689, AI_C_ucKindWord, {3, E::Float(1.5f)});
    AI_fn_vAdvanceTimers(0.25f);
    EXPECT_EQ(Timer(3), 1.75f);
    Call()(690, AI_C_ucKindWord, {3});
    AI_fn_vAdvanceTimers(0.25f);
    EXPECT_EQ(Timer(3), 1.75f);
    Call()(691, AI_C_ucKindWord, {3});
    AI_fn_vAdvanceTimers(0.25f);
    EXPECT_EQ(Timer(3), 2.0f);
    EXPECT_EQ(Timer(7), 0.0f);
}

TEST_F(ClockFunctions, IndicesPastFifteenChangeNothing)
{
    const u32 ulMask = AI_g_ulTimerPauseMask;
    // 16 is the first index past the timers. 31 still names a bit of the 32-bit pause mask, so
    // comparing the mask catches a call that checks the index too late.
    for (const u32 ulTimer : {16u, 31u, 0xFFFFFFFFu}) {
        Call()(689, AI_C_ucKindWord, {ulTimer, E::Float(4)});
        Call()(691, AI_C_ucKindWord, {ulTimer});
        EXPECT_EQ(AI_g_ulTimerPauseMask, ulMask) << ulTimer;
        EXPECT_EQ(Timer(ulTimer), 0.0f) << ulTimer;
    }
    for (u32 i = 0; i < AI_C_ulTimers; ++i)
        EXPECT_EQ(AI_g_afTimers[i], 0.0f) << i;
}

TEST_F(ClockFunctions, ClockReadingsAndConstants)
{
    ENG_st_Clock* c = ENG_fn_pdGetClock();
    // The whole clock is copied because it is shared by the program, and it is written back at the
    // end.
    const ENG_st_Clock stSaved = *c;
    // The game and real frame times differ so that an id reading the wrong one fails.
    c->m_fGameFrameTime = 0.02f;
    c->m_fRealFrameTime = 0.03f;
    c->m_ullFrameCounter = 77;
    EXPECT_EQ(Call()(680, AI_C_ucKindFloat, {}).Float(), 0.02f);
    EXPECT_EQ(Call()(687, AI_C_ucKindFloat, {}).Float(), 0.03f);
    EXPECT_EQ(Call()(683, AI_C_ucKindWord, {}).Int(), 77);
    EXPECT_EQ(Call()(693, AI_C_ucKindFloat, {}).Float(), 1.0f);
    EXPECT_EQ(Call()(682, AI_C_ucKindFloat, {}).Float(), 0.0f);
    EXPECT_EQ(Call()(684, AI_C_ucKindFloat, {}).Float(), 0.0f);
    *c = stSaved;
}

}  // namespace
}  // namespace kova_test
