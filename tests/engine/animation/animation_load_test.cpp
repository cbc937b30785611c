// The animation resource (1481): loading, the layout of the loaded block,
// the lists, the timeline reference, damaged entries and the release.
#include "tests/engine/animation/animation_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace KovaTools;

namespace {

// Loads animation entries from small archives written on the spot and compares the loaded block
// with what was written. A test fills in an animation, has it written next to a timeline and an
// unrelated entry, and loads it through the key manager, so the registered callback runs as it
// does for other loads. That callback also notes the reference cursor. Loaded animations are kept
// in a list and released before the archive fixture is taken down; a test that drops the last
// reference itself must take the animation off the list first. The damage test builds its own
// archive of shortened entries.
constexpr BIG_Key kAnim = 0x100;
constexpr BIG_Key kTimeline = 0x200;
constexpr BIG_Key kOther = 0x300;

// The loaders must be registered before the first load, which SetUp does after the base fixture is
// ready.
class AnimationLoad : public kova_test::AnimationTest {
protected:
    void SetUp() override
    {
        AnimationTest::SetUp();
        // The cursor is static and outlives a test, so it is reset to a value that no load
        // expected here leaves behind.
        s_lReferenceCursor = -1;
        LOA_fn_lRegisterType(&LoadAndWatch, ANI_C_uwTypeAnimation);
        RegisterTimelines();
    }
    void TearDown() override
    {
        // Releasing takes objects out of the key manager, so it has to come before the base class
        // takes that down.
        for (ANI_st_Animation* a : m_Loaded)
            ANI_fn_vReleaseAnimation(a);
        AnimationTest::TearDown();
    }

    // The load callback, and where the entry's reference cursor stood after it.
    static void* LoadAndWatch(s32 index, void* data, u32 a, u32 b)
    {
        void* p = ANI_fn_pLoadAnimation(index, data, a, b);
        s_lReferenceCursor = BIG_fn_pGetLoadBuffer()->m_lReferenceCursor;
        return p;
    }

    // Writes a fresh archive holding the animation and loads it.
    ANI_st_Animation* LoadOne(const Animation& animation)
    {
        BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
        // An archive from an earlier call is closed and its tables freed first, so a test can call
        // this several times with the same keys.
        if (km->bIsOpen()) {
            km->vClose(true);
            km->vFreeTables();
        }
        BigFileWriter w;
        w.Add(kAnim, kTypeAnimation, AnimationEntry(animation));
        // The timeline is written for every animation, but it counts only when the animation
        // refers to it.
        w.Add(kTimeline, SEQ_C_uwTimelineType, MakeTimeline(Timeline{}));
        w.Add(kOther, 4515, MakeEntry(Bytes(4, 1)));
        EXPECT_TRUE(OpenMain(w));
        auto* a = static_cast<ANI_st_Animation*>(Load(kAnim, 1));
        // Only a successful load is listed, since a refused entry leaves nothing to release.
        if (a)
            m_Loaded.push_back(a);
        return a;
    }

    static AnimTrack Track(u32 id, std::vector<AnimChannel> channels, u8 kind = 1)
    {
        return AnimTrack{id, kind, std::move(channels)};
    }

    // Returns null for a channel that was written empty. Neither index is checked here against the
    // counts.
    static const ANI_st_Curve* CurveOf(ANI_st_Animation* a, u32 track, u32 channel)
    {
        return ANI_fn_pstTrackChannels(ANI_fn_ppstAnimationTracks(a)[track])[channel].m_pstCurve;
    }

    // Static because the registered callback is a plain function and gets no pointer to the
    // fixture.
    static s32 s_lReferenceCursor;
    std::vector<ANI_st_Animation*> m_Loaded;
};
s32 AnimationLoad::s_lReferenceCursor = -1;

TEST_F(AnimationLoad, TracksChannelsAndCurvesAreCopiedInFileOrder)
{
    Animation a;
    a.frameCount = 40;
    // Different from the 30 that stands in when no rate is stored, so this value must have come
    // from the entry.
    a.rate = 24.0f;
    a.tracks = {Track(7, {{0x11, ANI_C_eCurveScalarFrames, ScalarFrames({1, 2, 3})},
                          {0x12, ANI_C_eCurveRotationConstant, RotationConstant({0, 0, 0, 1})}}),
                Track(9, {{0x21, ANI_C_eCurveHermite, HermiteCurve({{0, 1.0f}, {10, 2.0f}})}}, 3)};
    ANI_st_Animation* p = LoadOne(a);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_uwRefCount, 1);
    EXPECT_EQ(p->m_uwFrameCount, 40);
    EXPECT_EQ(p->m_fFrameRate, 24.0f);
    EXPECT_EQ(p->m_ucFlags, 0x04);
    EXPECT_EQ(p->m_ucMarker, 0);
    ASSERT_EQ(p->m_ucTrackCount, 2);
    ANI_st_Track* t1 = ANI_fn_ppstAnimationTracks(p)[1];
    EXPECT_EQ(t1->m_ulId, 9u);
    EXPECT_EQ(t1->m_ucKind, 3);
    EXPECT_EQ(t1->m_ucChannelCount, 1);
    EXPECT_EQ(ANI_fn_pstTrackChannels(ANI_fn_ppstAnimationTracks(p)[0])[1].m_ulCode, 0x12u);
    const ANI_st_Curve* c = CurveOf(p, 0, 0);
    EXPECT_EQ(c->m_uwFormat, ANI_C_eCurveScalarFrames);
    // Three floats of four bytes each.
    ASSERT_EQ(c->m_uwLength, 12);
    EXPECT_EQ(std::memcmp(ANI_fn_pucCurveData(c), ScalarFrames({1, 2, 3}).data(), 12), 0);
    // Frame 5 lies midway between the keys at 0 and 10, so the value is midway between 1 and 2.
    EXPECT_NEAR(ANI_fn_fSampleScalar(CurveOf(p, 1, 0), 0, 5.0f), 1.5f, 1e-5f);
    EXPECT_EQ(p->m_pstMatrixList, nullptr);
    EXPECT_EQ(p->m_pstPairList, nullptr);
    EXPECT_EQ(p->m_pstTimeline, nullptr);
}

TEST_F(AnimationLoad, WithoutTheRateFlagTheRateIsThirtyAndNoListIsRead)
{
    Animation a;
    // Bit 0x04, set in the default flags, is missing here, so neither a rate nor the extension
    // follows.
    a.flags = 0x01;
    a.frameCount = 12;
    a.extension = 0x0C;  // not written without the flag
    a.tracks = {Track(1, {{1, ANI_C_eCurveScalarConstant, ScalarConstant(2)}})};
    ANI_st_Animation* p = LoadOne(a);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_fFrameRate, 30.0f);
    EXPECT_EQ(p->m_ucFlags, 0x01);
    EXPECT_EQ(p->m_pstMatrixList, nullptr);
    EXPECT_EQ(p->m_pstPairList, nullptr);
    // The curve still reads correctly, so the loader did not skip bytes for the missing rate.
    EXPECT_EQ(ANI_fn_fSampleScalar(CurveOf(p, 0, 0), 0, 0.0f), 2.0f);
}

TEST_F(AnimationLoad, ZeroTracksLoad)
{
    Animation a;
    a.frameCount = 3;
    ANI_st_Animation* p = LoadOne(a);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_ucTrackCount, 0);
    EXPECT_EQ(p->m_uwFrameCount, 3);
}

TEST_F(AnimationLoad, EmptyChannelHasNoBlockAndLeavesNoGap)
{
    Animation a;
    a.tracks = {Track(1, {{1, ANI_C_eCurveScalarFrames, ScalarFrames({1, 2})},
                          {2, ANI_C_eCurvePackedKeys, {}},
                          {3, ANI_C_eCurveHermite, HermiteCurve({{0, 5.0f}})}})};
    ANI_st_Animation* p = LoadOne(a);
    ASSERT_NE(p, nullptr);
    const ANI_st_Curve* first = CurveOf(p, 0, 0);
    // The channel itself stays in the list and keeps its index; only its curve pointer is null.
    EXPECT_EQ(CurveOf(p, 0, 1), nullptr);
    const ANI_st_Curve* third = CurveOf(p, 0, 2);
    ASSERT_NE(third, nullptr);
    // The first curve takes its header and two floats, 8 bytes, and the third starts right behind
    // it. The empty channel between them takes no space in the block.
    EXPECT_EQ(reinterpret_cast<const u8*>(third), reinterpret_cast<const u8*>(first) + sizeof(ANI_st_Curve) + 8);
    EXPECT_EQ(third->m_uwLength, 7);
    EXPECT_EQ(ANI_fn_fSampleScalar(third, 0, 0.0f), 5.0f);
}

TEST_F(AnimationLoad, MarkerTrackSetsTheMarker)
{
    for (bool marker : {false, true}) {
        SCOPED_TRACE(marker);
        Animation a;
        // The marker stands in the middle, so a loader that looked only at the first or the last
        // track would miss it.
        a.tracks = {Track(5, {}), Track(marker ? ANI_C_ulMarkerTrackId : 6, {}), Track(8, {})};
        ANI_st_Animation* p = LoadOne(a);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->m_ucMarker, marker ? 1 : 0);
    }
}

TEST_F(AnimationLoad, MatrixListIsReadBeforeThePairList)
{
    Animation a;
    // Both list bits, 0x04 and 0x08. The second load below keeps 0x08 alone and gets the pair
    // list, so 0x04 stands for the matrix list.
    a.extension = 0x0C;
    a.tracks = {Track(1, {{1, ANI_C_eCurveScalarConstant, ScalarConstant(1)}})};
    a.matrixEntries = {{0xAABBCCDD, 0x1234}, {7, 8}};
    // Sixteen different values, so a shifted or swapped element shows: m[3][3] is element 15 and
    // must be 15.5.
    for (int i = 0; i < 16; ++i)
        a.matrix[i] = float(i) + 0.5f;
    a.pairValue = 0x4321;
    a.pairFloat = 2.25f;
    a.pairs = {{1, 2}, {3, 4}, {5, 6}};
    ANI_st_Animation* p = LoadOne(a);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->m_pstMatrixList, nullptr);
    ASSERT_NE(p->m_pstPairList, nullptr);
    const ENG_st_Array& m = p->m_pstMatrixList->m_stEntries;
    ASSERT_EQ(m.m_ulCount, 2u);
    EXPECT_EQ(ENG_fn_pArrayData<ANI_st_AnimMatrixEntry>(&m)[0].m_ulKey, 0xAABBCCDDu);
    EXPECT_EQ(ENG_fn_pArrayData<ANI_st_AnimMatrixEntry>(&m)[0].m_uwValue, 0x1234);
    EXPECT_EQ(p->m_pstMatrixList->m_stMatrix.m[0][0], 0.5f);
    EXPECT_EQ(p->m_pstMatrixList->m_stMatrix.m[3][3], 15.5f);
    EXPECT_EQ(p->m_pstPairList->m_uwValue, 0x4321);
    EXPECT_EQ(p->m_pstPairList->m_fValue, 2.25f);
    const ENG_st_Array& pairs = p->m_pstPairList->m_stEntries;
    ASSERT_EQ(pairs.m_ulCount, 3u);
    EXPECT_EQ(ENG_fn_pArrayData<ANI_st_AnimPair>(&pairs)[2].m_ulSecond, 6u);

    // The pair list alone.
    a.extension = 0x08;
    // The matrix entries are still filled in, but without their bit no matrix list may appear.
    ANI_st_Animation* pairsOnly = LoadOne(a);
    ASSERT_NE(pairsOnly, nullptr);
    EXPECT_EQ(pairsOnly->m_pstMatrixList, nullptr);
    EXPECT_EQ(pairsOnly->m_pstPairList->m_stEntries.m_ulCount, 3u);
}

TEST_F(AnimationLoad, TimelineIsTheSecondReference)
{
    // The cursor ends at 1 with no reference or one, and at 2 once there is a second, even if that
    // key is 0, 0xFFFFFFFF or 0x999, which the archive does not hold. In those rows the animation
    // still loads, without a timeline.
    struct Case {
        std::vector<u32> references;
        bool timeline;
        s32 cursor;
    } cases[] = {
        {{}, false, 1},
        {{kOther}, false, 1},
        {{kOther, kTimeline}, true, 2},
        {{kOther, 0xFFFFFFFFu}, false, 2},
        {{kOther, 0}, false, 2},
        {{kOther, 0x999}, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.references.size());
        Animation a;
        a.references = c.references;
        ANI_st_Animation* p = LoadOne(a);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(s_lReferenceCursor, c.cursor);
        EXPECT_EQ(p->m_pstTimeline != nullptr, c.timeline);
        if (c.timeline) {
            EXPECT_EQ(p->m_pstTimeline, ObjectOf(kTimeline));
            // One reference, held by the animation, so the release below must free the timeline
            // too.
            EXPECT_EQ(p->m_pstTimeline->m_uwRefCount, 1);
        }
        // Taken off the list first, or TearDown would release the same animation again.
        m_Loaded.pop_back();
        ANI_fn_vReleaseAnimation(p);
        // The release dropped the timeline's only reference.
        EXPECT_EQ(ObjectOf(kTimeline), nullptr);
        EXPECT_EQ(ObjectOf(kAnim), nullptr);
    }
}

TEST_F(AnimationLoad, ReleaseKeepsTheAnimationUntilTheLastReference)
{
    Animation a;
    ANI_st_Animation* p = LoadOne(a);
    ASSERT_NE(p, nullptr);
    // A second load returns the same object and adds a reference instead of making a copy.
    EXPECT_EQ(Load(kAnim, 1), p);
    EXPECT_EQ(p->m_uwRefCount, 2);
    ANI_fn_vReleaseAnimation(p);
    EXPECT_EQ(ObjectOf(kAnim), p);
    // The remaining reference belongs to the list and is dropped in TearDown.
    EXPECT_EQ(p->m_uwRefCount, 1);
}

TEST_F(AnimationLoad, EntryCutShortAnywhereIsRefusedAsDamaged)
{
    Animation a;
    // Both lists, an empty channel and two kinds of curve are present, so the cuts fall into many
    // different parts of the layout.
    a.extension = 0x0C;
    a.tracks = {Track(1, {{1, ANI_C_eCurveScalarFrames, ScalarFrames({1, 2, 3})}, {2, 0, {}}}),
                Track(2, {{3, ANI_C_eCurveVectorKeys, VectorKeys({{0, {1, 2, 3}}})}})};
    a.matrixEntries = {{1, 2}};
    a.pairs = {{3, 4}};
    const Bytes payload = AnimationPayload(a);
    BigFileWriter w;
    // The entry under kAnim + n holds the first n bytes of the payload. The prefix is wrapped as a
    // complete entry, so only the animation inside it is short.
    for (std::size_t n = 1; n < payload.size(); ++n)
        w.Add(kAnim + BIG_Key(n), kTypeAnimation, MakeEntry(Bytes(payload.begin(), payload.begin() + n)));
    w.Add(kAnim, kTypeAnimation, MakeEntry(payload));
    ASSERT_TRUE(OpenMain(w));
    for (std::size_t n = 1; n < payload.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Load(kAnim + BIG_Key(n), 1), nullptr);
        // The log is searched for this entry's own key, so a message about another length does not
        // count.
        EXPECT_TRUE(ReportedDamaged(kAnim + BIG_Key(n)));
    }
    // The uncut payload loads without a report, which shows that the refusals came from the
    // missing bytes and not from the content.
    auto* p = static_cast<ANI_st_Animation*>(Load(kAnim, 1));
    ASSERT_NE(p, nullptr);
    m_Loaded.push_back(p);
    EXPECT_FALSE(ReportedDamaged(kAnim));
}

}  // namespace
