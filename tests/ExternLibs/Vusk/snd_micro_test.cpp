/*
 * Checks that a second microphone is refused, that a microphone's record is built from the
 * installed callbacks, and that sound objects are counted tokens. The callbacks are plain
 * functions without a context, so a test hands them their vectors through g_stFront and g_stTop
 * before it asks for the record, and reads back from g_ulCalls how often the front was asked for.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_micro.h"

#include "ExternLibs/Vusk/snd_object_types_fixture.h"

#include <set>

namespace {

using namespace snd_object_test;

class SND_Micro : public ObjectTypesFixture {};

TEST_F(SND_Micro, ASecondMicrophoneIsRefusedAndTheFirstStays)
{
    const SND_tdhMicro hFirst = SND_fn_hAddMicro();
    ASSERT_NE(hFirst, SND_fn_hNoMicro());
    EXPECT_EQ(SND_fn_hAddMicro(), SND_fn_hNoMicro());
    EXPECT_EQ(m_Errors.Numbered(8).size(), 1u);
    EXPECT_EQ(SND_fn_rGetMicros().GetCount(), 1u);
    EXPECT_EQ(SND_fn_rGetMicros().GetFirst(), hFirst);
    // Killing the handle that stands for no microphone must leave the list as it is.
    SND_fn_vKillMicro(SND_fn_hNoMicro());
    EXPECT_EQ(SND_fn_rGetMicros().GetCount(), 1u);
    SND_fn_vKillMicro(hFirst);
    EXPECT_EQ(SND_fn_rGetMicros().GetCount(), 0u);
    // The kill freed the place, so a new microphone is accepted where the second one was refused.
    const SND_tdhMicro hAgain = SND_fn_hAddMicro();
    EXPECT_NE(hAgain, SND_fn_hNoMicro());
}

_SND_tdstVectorFloat g_stFront;
_SND_tdstVectorFloat g_stTop;
u32 g_ulCalls = 0;
void Front(SND_tdhMicro, _SND_tdstVectorFloat* pOut)
{
    ++g_ulCalls;
    *pOut = g_stFront;
}
void Top(SND_tdhMicro, _SND_tdstVectorFloat* pOut)
{
    *pOut = g_stTop;
}
void Position(SND_tdhMicro, _SND_tdstVectorFloat* pOut)
{
    *pOut = {4.0f, 5.0f, 6.0f};
}

bool Same(const _SND_tdstVectorFloat& a, const _SND_tdstVectorFloat& b)
{
    // Exact comparison holds here because 2 / 2 and 0.5 / 0.5 give 1 without rounding, and the
    // other values are passed through.
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

TEST_F(SND_Micro, TheRecordComesFromTheCallbacksWithItsVectorsBroughtNearUnitLength)
{
    const SND_tdhMicro hMicro = SND_fn_hAddMicro();
    SND_st_MicrophoneData stRecord = {};
    SND_fn_vComputeMicroRecord(hMicro, &stRecord);
    // Before any callbacks are set, the record gets defaults: origin, no velocity, front along z
    // and side along x.
    EXPECT_TRUE(Same(stRecord.m_stPosition, {0, 0, 0}));
    EXPECT_TRUE(Same(stRecord.m_stVelocity, {0, 0, 0}));
    EXPECT_TRUE(Same(stRecord.m_stFront, {0, 0, 1}));
    EXPECT_TRUE(Same(stRecord.m_stSide, {1, 0, 0}));

    // The second callback is null and must be tolerated. Top's vector ends up in m_stSide.
    const SND_st_MicroCallbacks stCallbacks = {&Position, nullptr, &Front, &Top};
    SND_fn_vSetObjectCallbacks(&stCallbacks);
    const struct {
        _SND_tdstVectorFloat stFront, stTop;
        _SND_tdstVectorFloat stFrontOut, stTopOut;
    } cases[] = {
        // Exactly zero: a long x (front) or y (top), then shortened.
        {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        // Pseudo-norms 2 and 0.5 are divided by them; 1.2 is kept.
        {{0, 0, 2}, {0.5f, 0, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, 1.2f, 0}, {1.45f, 0, 0}, {0, 1.2f, 0}, {1.45f, 0, 0}},
    };
    for (const auto& c : cases) {
        g_stFront = c.stFront;
        g_stTop = c.stTop;
        SND_fn_vComputeMicroRecord(hMicro, &stRecord);
        EXPECT_TRUE(Same(stRecord.m_stFront, c.stFrontOut))
            << stRecord.m_stFront.x << " " << stRecord.m_stFront.y << " " << stRecord.m_stFront.z;
        EXPECT_TRUE(Same(stRecord.m_stSide, c.stTopOut))
            << stRecord.m_stSide.x << " " << stRecord.m_stSide.y << " " << stRecord.m_stSide.z;
        EXPECT_TRUE(Same(stRecord.m_stPosition, {4, 5, 6}));
    }

    // Each frame every microphone is asked once.
    g_ulCalls = 0;
    // The count is cleared first because the loop above has already called Front.
    SND_fn_vFillMicroRecord();
    EXPECT_EQ(g_ulCalls, 1u);
}

TEST_F(SND_Micro, SoundObjectsAreDistinctTokensFreedAtShutDown)
{
    std::set<void*> tokens;
    for (int i = 0; i < 3; ++i) {
        void* pToken = SND_fn_hCreateSoundObject();
        ASSERT_NE(pToken, nullptr);
        // The set drops duplicates, so three entries prove three different tokens.
        tokens.insert(pToken);
    }
    EXPECT_EQ(tokens.size(), 3u);
    EXPECT_EQ(SND_fn_ulGetSoundObjectCount(), 3u);
    SND_fn_vFreeSoundObjects();
    EXPECT_EQ(SND_fn_ulGetSoundObjectCount(), 0u);
}

}  // namespace
