// Segment trails: block sizes, the emission clock, the first sample, the
// anchor curve, smoothing, ageing and death, the stop, and the vertex ring's
// fill (on the headless device) with its reservation and its limit of one
// buffer.
#include "engine/effects/par_particles.h"
#include "engine/effects/par_trail.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tests/engine/effects/load_entry_fixture.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

void ExpectVec(const MTH_st_Vector3& a, f32 x, f32 y, f32 z)
{
    EXPECT_NEAR(a.x, x, 1e-5f);
    EXPECT_NEAR(a.y, y, 1e-5f);
    EXPECT_NEAR(a.z, z, 1e-5f);
}

class TrailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pTrail = PAR_fn_pstCreateTrail();
        ASSERT_NE(m_pTrail, nullptr);
        for (u32 i = 0; i < 8; ++i) {
            m_aLinks[i] = {};
            m_aLinks[i].m_ulKind = PAR_C_ulElementTracker;
            m_aLinks[i].m_p_Object = &m_aTrackers[i];
        }
    }
    void TearDown() override { PAR_fn_vFreeTrail(m_pTrail); }

    // One link to a tracker standing at (x, 0, 0); the trail's own anchor at
    // the origin; emitting with its first block.
    PAR_st_TrailBlock* Started(f32 x = 1.0f)
    {
        m_pTrail->m_ucLinkCount = 1;
        m_pTrail->m_apst_Links[0] = &m_aLinks[0];
        const MTH_st_Vector3 o = {0, 0, 0}, p = {x, 0, 0};
        PAR_fn_vResetTracker(&m_pTrail->m_stTracker, &o);
        PAR_fn_vResetTracker(&m_aTrackers[0], &p);
        return PAR_fn_bStartTrail(m_pTrail);
    }

    PAR_st_Trail* m_pTrail = nullptr;
    PAR_st_Tracker m_aTrackers[8]{};
    PAR_st_AttachedEffect m_aLinks[8]{};
};

TEST_F(TrailTest, BlocksRoundTheirRequestUpToAPowerOfTwoOf512AtMost)
{
    struct Case {
        u32 request, capacity;
    };
    for (const Case c : {Case{600, 512}, Case{20, 32}, Case{32, 32}, Case{1, 1}, Case{0, 0}}) {
        PAR_st_TrailBlock* b = PAR_fn_pstAllocTrailBlock(c.request);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->m_uwCapacity, c.capacity) << c.request;
        EXPECT_EQ(b->m_fRateFactor, 1.0f);
        EXPECT_EQ(b->m_uwLiveCount, 0);
        ENG_fn_vAlignedFree16(b);
    }
    // A trail of no links asks for 0 entries: nothing is ever emitted.
    PAR_st_TrailBlock* b = PAR_fn_bStartTrail(m_pTrail);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_uwCapacity, 0);
    for (u32 i = 0; i < 5; ++i)
        PAR_fn_ulEmitTrail(m_pTrail, 0.1f);
    EXPECT_EQ(b->m_uwLiveCount, 0);
}

TEST_F(TrailTest, OneUpdateMakesAtMostATenthOfASecondOfSamples)
{
    PAR_st_TrailBlock* b = Started();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_uwCapacity, 32);  // 1 link x 20 per second x 1 s
    // The first sample is written at the anchors' current positions and
    // not aged, whatever the frame's length.
    PAR_fn_ulEmitTrail(m_pTrail, 5.0f);
    EXPECT_EQ(b->m_uwLiveCount, 2);  // 2 samples at the default rate of 20
    EXPECT_LE(m_pTrail->m_fTimeAcc, 0.1f);
    const PAR_st_TrailSegment& s = b->m_pstEntries[0];
    ExpectVec(s.m_stA, 0, 0, 0);
    ExpectVec(s.m_stB, 1, 0, 0);
    EXPECT_EQ(s.m_fAge, 0.0f);
    EXPECT_EQ(s.m_bNew, 1);
    EXPECT_EQ(s.m_ulColor, 0x88FFFFFFu);
    // A frame of 0.02 s at 20 per second leaves 0.4 of a sample for later.
    m_pTrail->m_fTimeAcc = 0.0f;
    PAR_fn_ulEmitTrail(m_pTrail, 0.02f);
    EXPECT_EQ(b->m_uwLiveCount, 2);
    EXPECT_NEAR(m_pTrail->m_fTimeAcc, 0.02f, 1e-6f);
}

TEST_F(TrailTest, AHugeOrUndefinedRateWritesNoMoreSamplesThanTheBlockHoldsWhateverItsLinks)
{
    struct Case {
        u8 links;
        f32 rate;
        u32 firstFrame;  // samples the first update writes; none after it
    };
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    // Two links ask for the largest block, 512 entries: 255 samples of two
    // fill it up to the one entry kept free.
    for (const Case c : {Case{0, 1.7e38f, 0}, Case{0, inf, 0}, Case{0, nan, 0}, Case{2, 1.7e38f, 255},
                         Case{2, inf, 255}, Case{2, nan, 0}}) {
        SCOPED_TRACE(::testing::Message() << int(c.links) << " links at " << c.rate);
        PAR_fn_vReleaseTrail(m_pTrail);
        PAR_fn_vInitTrail(m_pTrail);
        m_pTrail->m_fRate = c.rate;
        m_pTrail->m_ucLinkCount = c.links;
        for (u32 i = 0; i < c.links; ++i)
            m_pTrail->m_apst_Links[i] = &m_aLinks[i];
        PAR_st_TrailBlock* b = PAR_fn_bStartTrail(m_pTrail);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(PAR_fn_ulEmitTrail(m_pTrail, 0.1f), c.firstFrame);
        for (u32 f = 0; f < 4; ++f)
            EXPECT_EQ(PAR_fn_ulEmitTrail(m_pTrail, 0.1f), 0u);
        EXPECT_EQ(b->m_uwLiveCount, c.firstFrame * c.links);
        EXPECT_FALSE(std::isnan(m_pTrail->m_fTimeAcc));
    }
}

TEST_F(TrailTest, TheCurvePassesThroughItsEndsWithTheTrackedTangents)
{
    PAR_st_Tracker k{};
    const MTH_st_Vector3 ap[4] = {{3, 0, 0}, {2, 1, 0}, {1, 0, 0}, {0, 0, 0}};
    for (int i = 3; i >= 0; --i)
        PAR_fn_vPushTracker(&k, &ap[i]);
    ExpectVec(k.m_stV, 1, -1, 0);        // p0 - p1
    ExpectVec(k.m_stA, 0.5f, 0, 0);      // (p0 - p2) / 4
    ExpectVec(k.m_stB, 2, 1, 0);         // p1 - p3
    // The step before the newest: from p2 to p1.
    ExpectVec(PAR_fn_stTrailCurve(&k, 0, 0.0f), 1, 0, 0);
    ExpectVec(PAR_fn_stTrailCurve(&k, 0, 1.0f), 2, 1, 0);
    // With flag 0x10 the newest step: from p1 to p0.
    ExpectVec(PAR_fn_stTrailCurve(&k, PAR_C_ucTrailNewestStep, 0.0f), 2, 1, 0);
    ExpectVec(PAR_fn_stTrailCurve(&k, PAR_C_ucTrailNewestStep, 1.0f), 3, 0, 0);
    // The start tangent: the slope at 0 is m0 (b, or a with flag 0x10).
    const f32 h = 1e-3f;
    const MTH_st_Vector3 d0 = PAR_fn_stTrailCurve(&k, 0, h);
    EXPECT_NEAR((d0.x - 1.0f) / h, 2.0f, 1e-2f);
    EXPECT_NEAR(d0.y / h, 1.0f, 1e-2f);
    const MTH_st_Vector3 d1 = PAR_fn_stTrailCurve(&k, PAR_C_ucTrailNewestStep, h);
    EXPECT_NEAR((d1.x - 2.0f) / h, 0.5f, 1e-2f);
    // And at 1 it is m1 (a, or v with flag 0x10).
    const MTH_st_Vector3 e1 = PAR_fn_stTrailCurve(&k, PAR_C_ucTrailNewestStep, 1.0f - h);
    EXPECT_NEAR((3.0f - e1.x) / h, 1.0f, 1e-2f);
    EXPECT_NEAR((0.0f - e1.y) / h, -1.0f, 1e-2f);
}

// A link is read as a motion tracker only when it names one: a link to an
// element of another kind (or to none) follows the trail's own anchor.
TEST_F(TrailTest, OnlyTrackerElementsAreAnchors)
{
    PAR_st_TrailBlock* b = Started(4.0f);
    m_aLinks[0].m_ulKind = PAR_C_ulElementEmitter;
    PAR_fn_ulEmitTrail(m_pTrail, 0.05f);
    ASSERT_EQ(b->m_uwLiveCount, 1);
    ExpectVec(b->m_pstEntries[0].m_stB, 0, 0, 0);
    m_aLinks[0].m_ulKind = PAR_C_ulElementTracker;
    PAR_fn_vReleaseTrail(m_pTrail);
    m_pTrail->m_ucFlags = 0;
    b = PAR_fn_bStartTrail(m_pTrail);
    PAR_fn_ulEmitTrail(m_pTrail, 0.05f);
    ASSERT_EQ(b->m_uwLiveCount, 1);
    ExpectVec(b->m_pstEntries[0].m_stB, 4, 0, 0);
}

TEST_F(TrailTest, SmoothingModes)
{
    const MTH_st_Vector3 in[2] = {{0, 0, 0}, {2, 4, 0}};
    struct Case {
        u8 mode;
        MTH_st_Vector3 out[2];
    };
    const Case cases[] = {
        {0, {{0, 0, 0}, {2, 4, 0}}},   {1, {{1, 2, 0}, {1, 2, 0}}},  {2, {{2, 4, 0}, {2, 4, 0}}},
        {3, {{0, 0, 0}, {0, 0, 0}}},   {4, {{-2, -4, 0}, {4, 8, 0}}},  // spread 2: p + (p - mean) x 2
        {5, {{0, 0, 0}, {4, 8, 0}}},   {6, {{-2, -4, 0}, {2, 4, 0}}}, {7, {{0, 0, 0}, {2, 4, 0}}},
    };
    m_pTrail->m_ucLinkCount = 1;
    m_pTrail->m_fSpread = 2.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        m_pTrail->m_ucSmoothing = c.mode;
        MTH_st_Vector3 out[2];
        PAR_fn_vSmoothTrailPoints(in, m_pTrail, out);
        for (u32 i = 0; i < 2; ++i)
            ExpectVec(out[i], c.out[i].x, c.out[i].y, c.out[i].z);
    }
}

TEST_F(TrailTest, AnEntryThatPassesItsLifeDiesWhereItIs)
{
    PAR_st_TrailSegment s{};
    s.m_bAlive = 1;
    s.m_fAgeRate = 2.0f;
    s.m_stVelocityA = {1, 0, 0};
    s.m_ulColorStart = 0xFF000000u;
    s.m_ulColorEnd = 0x00FFFFFFu;
    PAR_fn_vStepTrailSegment(&s, 0.25f);  // age 0.5: half way, moved by 0.5
    EXPECT_EQ(s.m_bAlive, 1);
    ExpectVec(s.m_stA, 0.5f, 0, 0);
    EXPECT_EQ(s.m_ulColor, 0x80808080u);
    PAR_fn_vStepTrailSegment(&s, 0.3f);  // age 1.1
    EXPECT_EQ(s.m_bAlive, 0);
    ExpectVec(s.m_stA, 0.5f, 0, 0);
}

TEST_F(TrailTest, AStoppedTrailAgesAtItsStopRateUntilItsLastBlockGoes)
{
    PAR_st_TrailBlock* b = Started();
    m_pTrail->m_fStopRate = 0.5f;
    PAR_fn_ulEmitTrail(m_pTrail, 0.1f);
    ASSERT_EQ(b->m_uwLiveCount, 2);
    PAR_fn_vTrimTrailBlocks(m_pTrail);
    EXPECT_FALSE(m_pTrail->m_ucFlags & PAR_C_ucTrailEmitting);
    EXPECT_EQ(b->m_fRateFactor, 0.5f);
    EXPECT_EQ(m_pTrail->m_ucBlockCount, 1);
    PAR_fn_vAgeTrail(m_pTrail, 1.0f);  // the new marks go
    PAR_fn_vAgeTrail(m_pTrail, 1.0f);  // half of a life at the stop rate
    EXPECT_EQ(b->m_uwLiveCount, 2);
    EXPECT_FALSE(PAR_fn_bTrailFinished(m_pTrail));
    PAR_fn_vAgeTrail(m_pTrail, 1.5f);
    EXPECT_EQ(m_pTrail->m_ucBlockCount, 0);
    EXPECT_TRUE(PAR_fn_bTrailFinished(m_pTrail));
}

TEST_F(TrailTest, TheStreamReadsItsVersionsAndRefusesTooManyLinks)
{
    // Fields read by version: the rate from 7, flag and smoothing bytes
    // from 6 (below, a word whose bit 0x80 gives flag 0x1).
    struct Case {
        u32 version;
        f32 rate;
        u8 flags, smoothing;
    };
    for (const Case c : {Case{7, 30.0f, 0x10, 4}, Case{6, 20.0f, 0x10, 4}, Case{5, 20.0f, 0x1, 1}}) {
        KovaTools::ByteWriter w;
        w.U32(0x11223344).U32(0x55667788).F32(2.0f).F32(3.0f);
        if (c.version >= 7)
            w.F32(30.0f);
        w.U8(2).U32(7).U32(9);
        if (c.version >= 6)
            w.U8(0x10).U8(4);
        else
            w.U16(0x80);
        w.F32(0.5f).F32(1.5f);
        KovaTools::Bytes v = w.Take();
        kova_test::EntryBuffer b(v, {0xFFFFFFFFu});
        ASSERT_NE(b.Get(), nullptr);
        PAR_st_Trail* t = PAR_fn_pstCreateTrail();
        ASSERT_TRUE(PAR_fn_bReadTrail(t, b.Get(), c.version)) << c.version;
        EXPECT_EQ(t->m_ulColorStart, 0x11223344u);
        EXPECT_EQ(t->m_fLifetime, 3.0f);
        EXPECT_EQ(t->m_fRate, c.rate);
        EXPECT_EQ(t->m_ucLinkCount, 2);
        EXPECT_EQ(t->m_aulLinkTags[1], 9u);
        EXPECT_EQ(t->m_ucFlags, c.flags);
        EXPECT_EQ(t->m_ucSmoothing, c.smoothing);
        EXPECT_EQ(t->m_fSpread, 1.5f);
        EXPECT_EQ(t->m_pst_Material, nullptr);
        EXPECT_EQ(LOA_fn_ulRemaining(b.Get()), 0u);
        // Cut anywhere, the record is refused.
        for (u32 n = 0; n < v.size(); ++n) {
            kova_test::EntryBuffer cut(KovaTools::Bytes(v.begin(), v.begin() + n), {0xFFFFFFFFu});
            EXPECT_FALSE(PAR_fn_bReadTrail(t, cut.Get(), c.version)) << n;
        }
        // Nine links do not fit a trail.
        v[16 + (c.version >= 7 ? 4 : 0)] = 9;
        kova_test::EntryBuffer nine(v, {0xFFFFFFFFu});
        EXPECT_FALSE(PAR_fn_bReadTrail(t, nine.Get(), c.version));
        PAR_fn_vFreeTrail(t);
    }
}

// ---- the vertex ring

class TrailRingTest : public TrailTest {
protected:
    void SetUp() override
    {
        TrailTest::SetUp();
        D3D9_fn_vResetMachine();
        ASSERT_TRUE(GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(std::uintptr_t(0x2000)), 64, 64, true));
        PAR_fn_vCreateTrailBuffers(nullptr);
    }
    void TearDown() override
    {
        GDRV_fn_vRemoveSharedBufferOwner(&PAR_g_stTrailRing);
        PAR_fn_vReleaseTrailBuffers(nullptr);
        TrailTest::TearDown();
        GDRV_fn_vDestroyDriver();
        D3D9_fn_vResetMachine();
    }
    // A block of ulLinks links and ulSamples samples from slot ulHead, every
    // entry alive with A at (sample, column, 0).
    PAR_st_TrailBlock* Filled(u32 ulLinks, u32 ulSamples, u32 ulCapacity, u32 ulHead = 0)
    {
        PAR_fn_vReleaseTrail(m_pTrail);
        m_pTrail->m_ucLinkCount = u8(ulLinks);
        PAR_st_TrailBlock* b = PAR_fn_pstAllocTrailBlock(ulCapacity);
        m_pTrail->m_apst_Blocks[0] = b;
        m_pTrail->m_ucBlockCount = 1;
        b->m_uwHead = b->m_uwTail = u16(ulHead);
        for (u32 k = 0; k < ulSamples; ++k)
            for (u32 o = 0; o < ulLinks; ++o) {
                PAR_st_TrailSegment& s = b->m_pstEntries[b->m_uwTail];
                s = {};
                s.m_bAlive = 1;
                s.m_stA = {f32(k), f32(o), 0};
                s.m_stB = {f32(k), f32(o + 1), 0};
                s.m_ulColor = 0xFF00FF00u;
                b->m_uwTail = u16((b->m_uwTail + 1) & (ulCapacity - 1));
                ++b->m_uwLiveCount;
            }
        return b;
    }
};

TEST_F(TrailRingTest, TheRingIsGivenBackWithTheSharedBuffersAndMadeAgainOnce)
{
    const auto Live = [] {
        return std::count_if(std::begin(PAR_g_stTrailRing.m_apstBuffers), std::end(PAR_g_stTrailRing.m_apstBuffers),
                             [](const GDRV_st_Buffer* pst) { return pst != nullptr; });
    };
    ASSERT_EQ(Live(), PAR_C_ulTrailRingBuffers);
    for (u32 ulWorld = 0; ulWorld < 2; ++ulWorld) {
        SCOPED_TRACE(ulWorld);
        const u32 ulBefore = GDRV_fn_ulSharedBuffersReleased();
        GDRV_fn_vReleaseSharedBuffers();  // a main world's free
        EXPECT_EQ(GDRV_fn_ulSharedBuffersReleased() - ulBefore, PAR_C_ulTrailRingBuffers);
        EXPECT_EQ(Live(), 0);
        GDRV_fn_vMakeSharedBuffers();  // the next world's after-load
        EXPECT_EQ(Live(), PAR_C_ulTrailRingBuffers);
        GDRV_st_Buffer* const pFirst = PAR_g_stTrailRing.m_apstBuffers[0];
        GDRV_fn_vMakeSharedBuffers();  // made twice: the set is kept
        EXPECT_EQ(PAR_g_stTrailRing.m_apstBuffers[0], pFirst);
    }
}

TEST_F(TrailRingTest, ABlockReservesByItsLiveCountAndDrawsAllButTheLastJoin)
{
    struct Case {
        u32 samples, head, capacity;
        u32 ringAfter;  // the ring's count after the fill (what it reserved is what it wrote)
    };
    // 20 entries of one link: 2 x 20 + 4 = 44 written, 40 drawn; 21: 46.
    for (const Case c : {Case{20, 0, 32, 44}, Case{21, 0, 32, 46}, Case{20, 24, 32, 44}}) {
        SCOPED_TRACE(c.samples);
        PAR_g_stTrailRing.m_ulCurrent = 0;
        PAR_g_stTrailRing.m_ulCount = 0;
        PAR_st_TrailBlock* b = Filled(1, c.samples, c.capacity, c.head);
        u32 ulVertices = 0;
        EXPECT_EQ(PAR_fn_lFillTrailSegments(m_pTrail, 0, &ulVertices), 0u);
        EXPECT_EQ(ulVertices, 2 * c.samples);
        EXPECT_EQ(b->m_uwVertexCount, 2 * c.samples);
        EXPECT_EQ(PAR_g_stTrailRing.m_ulCount, c.ringAfter);
    }
    // 21 entries reserve 48: after 16 vertices they no longer fit the
    // buffer (46 written would have), so the ring moves on.
    PAR_g_stTrailRing.m_ulCurrent = 0;
    PAR_g_stTrailRing.m_ulCount = 16;
    Filled(1, 21, 32);
    u32 ulCount = 0;
    EXPECT_EQ(PAR_fn_lFillTrailSegments(m_pTrail, 0, &ulCount), 0u);  // the next buffer's start
    EXPECT_EQ(ulCount, 42u);
    EXPECT_EQ(PAR_g_stTrailRing.m_ulCurrent, 1u);
    PAR_g_stTrailRing.m_ulCurrent = 0;
    PAR_g_stTrailRing.m_ulCount = 46;
    // The next fill does not fit after 46 vertices: the ring moves on and
    // starts the next buffer at 0.
    u32 ulVertices = 0;
    Filled(1, 10, 32);
    EXPECT_EQ(PAR_fn_lFillTrailSegments(m_pTrail, 0, &ulVertices), 0u);
    EXPECT_EQ(PAR_g_stTrailRing.m_ulCurrent, 1u);
    EXPECT_EQ(PAR_g_stTrailRing.m_ulCount, 24u);
    // A second block after it in the same buffer starts at 24.
    Filled(1, 4, 32);
    EXPECT_EQ(PAR_fn_lFillTrailSegments(m_pTrail, 0, &ulVertices), 24u);
    EXPECT_EQ(ulVertices, 8u);
    // An empty block writes nothing.
    PAR_st_TrailBlock* b = Filled(1, 0, 32);
    EXPECT_EQ(PAR_fn_lFillTrailSegments(m_pTrail, 0, &ulVertices), 0u);
    EXPECT_EQ(ulVertices, 0u);
    EXPECT_EQ(b->m_uwVertexCount, 0);
}

TEST_F(TrailRingTest, ABlockLargerThanABufferDrawsItsNewestSamplesAsOneStrip)
{
    // 100 samples of 2 links would need 2 x 200 + 8 vertices; one buffer
    // holds 64: the newest 14 samples (2 x 28 + 8 = 64).
    PAR_st_TrailBlock* b = Filled(2, 100, 256);
    u32 ulVertices = 0;
    EXPECT_EQ(PAR_fn_lFillTrailSegments(m_pTrail, 0, &ulVertices), 0u);
    EXPECT_EQ(ulVertices, 60u);
    EXPECT_EQ(PAR_g_stTrailRing.m_ulCount, 64u);
    // What was written: column 0's newest 14 entries from sample 86 on.
    auto* pBuffer = static_cast<IDirect3DVertexBuffer9*>(PAR_g_stTrailRing.m_apstBuffers[PAR_g_stTrailRing.m_ulCurrent]->m_pBuffer);
    void* p = nullptr;
    ASSERT_EQ(pBuffer->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    f32 af[6];
    std::memcpy(af, p, 24);
    EXPECT_EQ(af[0], 86.0f);
    EXPECT_EQ(af[1], 0.0f);
    std::memcpy(af, static_cast<u8*>(p) + 27 * 24, 24);  // column 0's last B
    EXPECT_EQ(af[0], 99.0f);
    EXPECT_EQ(af[1], 1.0f);
    pBuffer->Unlock();
    EXPECT_EQ(b->m_uwLiveCount, 200);  // the block keeps its entries
}

}  // namespace
