// The vertex writers of emitter instances into the particle rings: the
// three layouts word by word, the alignment of the sprite region, the
// region ends, the draw entry, the drawn share of the live particles, and
// the mesh colours and scales.
#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "tests/engine/effects/par_emitter_fixture.h"

#include <cstring>
#include <vector>

namespace kova_test {
namespace {

// Swaps the locked vertex buffers for two plain byte vectors, so a test can submit an emitter and
// read back the bytes it wrote. A test first sets flags and kind in m_pstDesc, because WithRecords
// starts the instance from that description and fills records to match its layout.
// PAR_fn_vSubmitEmitter then writes at a cursor in m_stRings, moves it on and appends a draw
// entry, which Entry reads. The two mesh tests leave the rings alone and check values computed
// from the record.
class EmitterSubmitTest : public EmitterTest {
protected:
    void SetUp() override
    {
        // The cursors start at 0 and the ends are byte counts: 2048 bytes hold 64 point vertices
        // of 32 bytes, and 20480 hold 128 quads of 160.
        EmitterTest::SetUp();
        m_stRings = {};
        m_stRings.m_pPointBase = m_Points.data();
        m_stRings.m_pQuadBase = m_Quads.data();
        m_stRings.m_lPointEnd = s32(m_Points.size());
        m_stRings.m_lQuadEnd = s32(m_Quads.size());
    }
    void TearDown() override
    {
        // Submits append to this array. It has to be emptied before the next SetUp, which zeroes
        // m_stRings and would lose whatever the array still held.
        ENG_fn_bArrayResize(&m_stRings.m_DrawEntries, sizeof(REN_st_RingDrawEntry), 0);
        EmitterTest::TearDown();
    }
    // n records of the description's layout: age 1 of 5 s, colour bytes 100
    // and 200, keys marked by their index, size-x keys 1000 to 4000 and
    // size-y keys twice those.
    PAR_st_EmitterInstance* WithRecords(u32 n)
    {
        // Size key times are fractions of the lifetime, so with 5 s the size segments end at 1.25
        // s and 2.5 s. Colour bytes are fractions of 255: 100 gives 1.96 s and 200 gives 3.92 s.
        m_pstDesc->m_af_SizeKeyTimes[1] = 0.25f;
        m_pstDesc->m_af_SizeKeyTimes[2] = 0.5f;
        PAR_st_EmitterInstance* e = Start();
        for (u32 i = 0; i < n; ++i) {
            auto& r = Record(i);
            r.m_aucNoise[0] = 10;
            r.m_aucNoise[1] = 20;
            r.m_aucNoise[2] = 30;
            // The lifetime noise byte: 127 adds no change, which keeps the life at exactly 5 s and
            // the expected fractions exact.
            r.m_aucNoise[3] = 127;
            r.m_vPos[0] = f32(i);
            r.m_vPos[1] = 2.0f;
            r.m_fAge = 1.0f;
            r.m_ucColorStart = 100;
            r.m_ucColorRange = 200;
            r.m_ucPhase = 7;
            for (u32 k = 0; k < 4; ++k) {
                r.m_aulColorKeys[k] = 0x11111111u * (k + 1);
                r.m_auwSizeXKeys[k] = u16(1000 * (k + 1));
            }
            // Stays null for plain sprite records, which get no size-y keys here; square quads
            // then repeat size x as size y.
            u16* puwY = nullptr;
            if (e->m_ucKind == PAR_e_KindSprites && !PAR_fn_bEmitterUsesSpriteRecords(m_pstDesc))
                puwY = Record<PAR_st_EmitterQuadParticle>(i).m_auwSizeYKeys;
            else if (e->m_ucKind != PAR_e_KindSprites)
                puwY = Record<PAR_st_EmitterSpinParticle>(i).m_auwSizeYKeys;
            if (puwY)
                for (u32 k = 0; k < 4; ++k)
                    puwY[k] = u16(2000 * (k + 1));
            if (e->m_ucKind != PAR_e_KindSprites)
                Record<PAR_st_EmitterSpinParticle>(i).m_stOrientation = {0, 0, 0, 1};
        }
        e->m_uwLiveCount = u16(n);
        return e;
    }
    // Index i counts 4-byte words from p. The copy through memcpy avoids reading a byte buffer
    // through a pointer of another type.
    static u32 Word(const u8* p, u32 i)
    {
        u32 ul;
        std::memcpy(&ul, p + 4 * i, 4);
        return ul;
    }
    static f32 Float(const u8* p, u32 i)
    {
        f32 f;
        std::memcpy(&f, p + 4 * i, 4);
        return f;
    }
    const REN_st_RingDrawEntry& Entry(u32 i) const
    {
        return ENG_fn_pArrayData<REN_st_RingDrawEntry>(&m_stRings.m_DrawEntries)[i];
    }

    // Age 1 in segment 0 of the colours (ends at 100 x 5 / 255) and of the
    // sizes (ends at 1.25 s): f = 26213, size x 1000 + 799, size y 2000 + 1599.
    static constexpr u32 kSizeX = 1799, kSizeY = 3599;
    // Noise bytes packed from low to high, giving 0x7F1E140A.
    static constexpr u32 kNoise = 10 | 20 << 8 | 30 << 16 | 127u << 24;
    // Neither vector is resized after construction, so the raw base pointers taken in SetUp stay
    // valid through a test.
    std::vector<u8> m_Points = std::vector<u8>(2048);
    std::vector<u8> m_Quads = std::vector<u8>(20480);
    REN_st_DynamicRings m_stRings;
};

TEST_F(EmitterSubmitTest, PointSprites)
{
    m_pstDesc->m_ulFlagsA = 0;
    m_pstDesc->m_ulFlagsB = PAR_C_ulEmitterPointSprites;
    PAR_st_EmitterInstance* e = WithRecords(2);
    // A cursor of 4 is rounded up to 16. The 12 bytes skipped also come off the region's end, and
    // two vertices of 32 bytes bring the cursor to 80.
    m_stRings.m_lPointCursor = 4;
    PAR_fn_vSubmitEmitter(e, &m_stRings);
    ASSERT_EQ(m_stRings.m_DrawEntries.m_ulCount, 1u);
    EXPECT_EQ(e->m_lDrawSlot, 0);
    EXPECT_EQ(Entry(0).m_ulPointOffset, 16u);
    EXPECT_EQ(Entry(0).m_ulPointCount, 2u);
    EXPECT_EQ(Entry(0).m_ulQuadCount, 0u);
    EXPECT_EQ(Entry(0).m_pOwner, e);
    EXPECT_EQ(m_stRings.m_lPointCursor, 16 + 64);
    EXPECT_EQ(m_stRings.m_lPointEnd, 2048 - 12);
    const u8* p = m_Points.data() + 16 + 32;  // the second particle
    EXPECT_EQ(Float(p, 0), 1.0f);
    EXPECT_EQ(Float(p, 1), 2.0f);
    EXPECT_EQ(Float(p, 3), 1.0f);
    EXPECT_EQ(Word(p, 4), 0x11111111u);
    EXPECT_EQ(Word(p, 5), 0x22222222u);
    EXPECT_EQ(Word(p, 6), kNoise);
    // The low byte is the start of colour segment 0, the middle 16 bits are size x, and the top
    // byte is the segment's length, 100.
    EXPECT_EQ(Word(p, 7), 0u | kSizeX << 8 | 100u << 24);
}

TEST_F(EmitterSubmitTest, Quads)
{
    struct Case {
        const char* name;
        u32 flagsA;
        u32 sizeY;
    };
    const Case cases[] = {{"quad records", 0, kSizeY}, {"square", PAR_C_ulEmitterSquare, kSizeX}};
    constexpr u32 kCorners[4] = {0xFF000000u, 0x0000FF00u, 0x00FFFFFFu, 0xFFFF00FFu};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a fresh fixture: otherwise the last case's draw entry would remain, the
        // count would be 2 and Entry(0) would describe the old submit.
        TearDown();
        m_pstInstance = nullptr;
        SetUp();
        m_pstDesc->m_ulFlagsA = c.flagsA;
        PAR_st_EmitterInstance* e = WithRecords(1);
        Record(0).m_fAge = 3.0f;  // colour segment 1 (1.96 to 3.92 s), size segment 2
        m_stRings.m_lQuadCursor = 160;
        PAR_fn_vSubmitEmitter(e, &m_stRings);
        ASSERT_EQ(m_stRings.m_DrawEntries.m_ulCount, 1u);
        EXPECT_EQ(Entry(0).m_ulQuadOffset, 160u);
        EXPECT_EQ(Entry(0).m_ulQuadCount, 1u);
        EXPECT_EQ(Entry(0).m_ulPointCount, 0u);
        EXPECT_EQ(m_stRings.m_lQuadCursor, 320);
        // Size segment 2 spans 2.5 to 5 s: f = 6553.
        const u32 sizeX = 3000 + ((1000 * 6553) >> 15);
        const u32 sizeY = c.flagsA ? sizeX : 6000 + ((2000 * 6553) >> 15);
        // A quad is four vertices of 40 bytes. Of the words checked, only word 7 differs between
        // them; word 8 carries the phase, then the start of colour segment 1 (100) and its length
        // (200 - 100).
        for (u32 v = 0; v < 4; ++v) {
            const u8* p = m_Quads.data() + 160 + 40 * v;
            EXPECT_EQ(Word(p, 4), 0x22222222u);
            EXPECT_EQ(Word(p, 5), 0x33333333u);
            EXPECT_EQ(Word(p, 7), kCorners[v]);
            EXPECT_EQ(Word(p, 8), 7u | 100u << 8 | 100u << 16);
            EXPECT_EQ(Word(p, 9), sizeX | sizeY << 16);
        }
    }
}

TEST_F(EmitterSubmitTest, SpinQuadsFollowTheAxisOrder)
{
    struct Case {
        u8 axis;
        f32 corner0[3];  // corner 0 of a particle at (0, 2, 0)
    };
    // Size keys are scaled by 0.003051851, so sx is about 5.49 and sy about 10.98. With the
    // identity orientation, corner 0 for axis 2 lies near (-2.75, 7.49, 0).
    const f32 sx = f32(kSizeX) * 0.003051851f, sy = f32(kSizeY) * 0.003051851f;
    const Case cases[] = {
        {2, {-0.5f * sx, 2.0f + 0.5f * sy, 0.0f}},  // corners in x and y, scale (sx, sy, 1)
        {5, {-0.5f * sx, 2.0f, 0.5f * sy}},         // corners in x and z, scale (sx, 1, sy)
    };
    constexpr u32 kCorners[4] = {0x0000FF00u, 0x00000000u, 0x00FF0000u, 0x00FFFF00u};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.axis));
        TearDown();
        m_pstInstance = nullptr;
        SetUp();
        m_pstDesc->m_ulFlagsA = 0;
        m_pstDesc->m_ulFlagsB = PAR_C_ulEmitterSpin;
        m_pstDesc->m_ucParticleKind = PAR_e_KindSpinSprites;
        m_pstDesc->m_ucRotationAxis = c.axis;
        PAR_st_EmitterInstance* e = WithRecords(1);
        PAR_fn_vSubmitEmitter(e, &m_stRings);
        EXPECT_EQ(Entry(0).m_ulQuadCount, 1u);
        EXPECT_EQ(m_stRings.m_lQuadCursor, 144);
        for (u32 i = 0; i < 3; ++i)
            EXPECT_NEAR(Float(m_Quads.data(), i), c.corner0[i], 1e-4f) << i;
        // Spin vertices take 36 bytes, 144 a quad. The corner pattern fills the middle two bytes
        // of word 7, between the colour segment's start and length, and the phase moves to the top
        // byte of word 8.
        for (u32 v = 0; v < 4; ++v) {
            const u8* p = m_Quads.data() + 36 * v;
            EXPECT_EQ(Word(p, 6), kNoise);
            EXPECT_EQ(Word(p, 7), 0u | kCorners[v] | 100u << 24);
            EXPECT_EQ(Word(p, 8), 7u << 24);
        }
    }
}

TEST_F(EmitterSubmitTest, WritersStopAtTheirRegionsEnd)
{
    m_pstDesc->m_ulFlagsA = 0;
    PAR_st_EmitterInstance* e = WithRecords(3);
    m_stRings.m_lQuadCursor = 100;
    // Two quads need 320 bytes and the region is one byte short of that, so the second is dropped
    // whole and the cursor stops at 100 + 160.
    m_stRings.m_lQuadEnd = 100 + 2 * 160 - 1;  // room for one
    PAR_fn_vSubmitEmitter(e, &m_stRings);
    EXPECT_EQ(Entry(0).m_ulQuadCount, 1u);
    EXPECT_EQ(m_stRings.m_lQuadCursor, 260);
    // A refused lock leaves no room at all.
    m_stRings.m_pPointBase = nullptr;
    m_stRings.m_lPointCursor = -1;
    m_stRings.m_lPointEnd = 0;
    m_pstDesc->m_ulFlagsB = PAR_C_ulEmitterPointSprites;
    // An entry is still appended when no vertex fits, with a count of 0, and the instance's draw
    // slot moves on to it.
    PAR_fn_vSubmitEmitter(e, &m_stRings);
    EXPECT_EQ(Entry(1).m_ulPointCount, 0u);
    EXPECT_EQ(e->m_lDrawSlot, 1);
}

// The drawn share is the live count over truncate(1 / fraction); a fraction
// above 1 used to divide by zero and now draws every live particle.
TEST_F(EmitterSubmitTest, DrawnShareOfTheLiveParticles)
{
    struct Case {
        f32 fraction;
        u32 drawn;
    };
    // For 0.3, 1 / 0.3 truncates to 3 and 10 / 3 gives 3. For 1.5 the divisor truncates to 0,
    // which means all ten. For 0.0000001 the divisor is about ten million, so nothing is drawn.
    const Case cases[] = {{0.3f, 3}, {0.5f, 5}, {1.0f, 10}, {1.5f, 10}, {0.0f, 0}, {0.0000001f, 0}};
    m_pstDesc->m_ulFlagsA = 0;
    // Set before WithRecords, which writes ten records straight into the instance's particle
    // storage.
    m_pstDesc->m_uwMaxParticles = 10;
    PAR_st_EmitterInstance* e = WithRecords(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        e->m_fDrawFraction = c.fraction;
        EXPECT_EQ(PAR_fn_ulEmitterDrawCount(e), c.drawn);
        // Entries pile up over the cases, so the old count is the index of the next one. A share
        // of 0 must append none, unlike a full region.
        const u32 ulEntries = m_stRings.m_DrawEntries.m_ulCount;
        m_stRings.m_lQuadCursor = 0;
        PAR_fn_vSubmitEmitter(e, &m_stRings);
        if (c.drawn == 0) {
            EXPECT_EQ(m_stRings.m_DrawEntries.m_ulCount, ulEntries);
        } else {
            EXPECT_EQ(Entry(ulEntries).m_ulQuadCount, c.drawn);
        }
    }
}

TEST_F(EmitterSubmitTest, MeshColoursBlendTheSegment)
{
    m_pstDesc->m_ucParticleKind = PAR_e_KindMeshes;
    PAR_st_EmitterInstance* e = WithRecords(1);
    auto& r = Record<PAR_st_EmitterMeshParticle>(0);
    r.m_aulColorKeys[0] = 0xFF000000u;
    r.m_aulColorKeys[1] = 0x00FF8040u;
    r.m_fAge = 0.98f;  // about half way through segment 0 (0 to 1.96 s)
    // Blends the record's keys at its age and stores the resulting colour and size in the record
    // itself.
    PAR_fn_vEmitterMeshColors(e);
    EXPECT_EQ(r.m_ulColor, 0x807F4020u);  // t = 0.4998: 127.55 and 127.45 round apart
    // 0.98 s of 1.25 s is 25690 in 15-bit fixed point, so the size is 1000 + 783.
    EXPECT_EQ(r.m_uwSizeX, 1000u + ((1000u * 25690u) >> 15));
}

TEST_F(EmitterSubmitTest, MeshScaleFollowsTheRotationKind)
{
    struct Case {
        u8 axis;
        bool yFirst[3];  // whether each axis takes size y
    };
    const Case cases[] = {{0, {false, false, false}}, {1, {true, false, true}}, {2, {true, true, false}},
                          {3, {false, true, true}},   {4, {true, false, true}}, {6, {false, false, false}}};
    m_pstDesc->m_ucParticleKind = PAR_e_KindMeshes;
    m_pstDesc->m_ulFlagsA |= PAR_C_ulEmitterWindOnProcessor;
    PAR_st_EmitterInstance* e = WithRecords(1);
    // No update runs in this test, so the instance's flag is set by hand to agree with the
    // description.
    e->m_uwFlags |= PAR_C_uwWindOnProcessor;
    auto& r = Record<PAR_st_EmitterMeshParticle>(0);
    // The current sizes are written directly, without the blending step, so the scales depend on
    // these two numbers alone: about 3.05 and 6.10.
    r.m_uwSizeX = 1000;
    r.m_uwSizeY = 2000;
    r.m_fAge = 2.0f;
    const f32 sx = 1000 * 0.003051851f, sy = 2000 * 0.003051851f;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.axis));
        m_pstDesc->m_ucRotationAxis = c.axis;
        MTH_st_Matrix m;
        PAR_fn_vEmitterMeshPlacement(&m, e, &r, false);
        // The orientation is the identity, so the diagonal holds the bare scale of each axis.
        for (u32 i = 0; i < 3; ++i)
            EXPECT_NEAR(m.m[i][i], c.yFirst[i] ? sy : sx, 1e-5f) << i;
        // The record's position, with the gravity of its age.
        EXPECT_EQ(m.m[3][1], 2.0f);
        // Half of gravity times age squared, with age 2; the record adds no height of its own.
        EXPECT_NEAR(m.m[3][2], 0.5f * 4.0f * m_pstDesc->m_fGravity, 1e-6f);
    }
}

}  // namespace
}  // namespace kova_test
