// A seen cell's 16-byte instances as its buffers hold them: every record
// recomputed from the cell's own sequence in draw order, the size byte by
// density, the fade bands of the distance table, and the slope bytes on a
// sloped sector.
#include "engine/effects/env_terrain_sector.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "tests/engine/effects/env_vegetation_fixture.h"

#include <cmath>
#include <cstring>

namespace kova_test {
namespace {

using namespace KovaTools;

class ENV_VegetationBuild : public ENV_VegetationTest {
protected:
    // The cell in slot 5 (origin 16, 16) built by one frame seen from above it.
    const ENV_st_VegetationCell* Built(const TerrainSector& s)
    {
        m_pst = Block(s);
        if (!m_pst)
            return nullptr;
        Look(24.0f, 24.0f);
        Frame(m_pst, 0.1f);
        const ENV_st_VegetationCell* c = CellAt(m_pst, 5);
        return c && c->m_bBuilt ? c : nullptr;
    }
    // The records of a layer's buffer.
    static std::vector<ENV_st_GrassInstance> Records(const ENV_st_VegetationCell* c, u32 l)
    {
        std::vector<ENV_st_GrassInstance> a(c->m_auwCounts[l]);
        void* p = nullptr;
        if (a.empty() || !GDRV_fn_bLockBuffer(c->m_apstBuffers[l], &p, 0, 0, GDRV_C_ulLockReadOnly))
            return {};
        std::memcpy(a.data(), p, a.size() * sizeof(ENV_st_GrassInstance));
        GDRV_fn_vUnlockBuffer(c->m_apstBuffers[l]);
        return a;
    }
    static TerrainSector OneCell(u8 ucMapByte) { return WithCells(16, {{5, ucMapByte}}); }

    ENV_st_Vegetation* m_pst = nullptr;
};

u32 Step(u32 x)
{
    return x * 3877u + 29573u;
}
f32 Fraction(u32 x)
{
    return static_cast<f32>(x & 0x1FFFF) * 7.629453e-6f;
}

// A map of two layers, all densities and shades, some texels bare; layer 1
// draws variants with thresholds 0.3, 0.6, 0.9. Each record is recomputed:
// the pattern walked in order, each point on a growing texel drawing from
// the sequence seeded with the cell's index 6 its x and y jitter, byte 14,
// its variant (layer 1 only), fade, size and byte 15.
TEST_F(ENV_VegetationBuild, EachRecordFollowsTheCellsSequenceInDrawOrder)
{
    TerrainSector s = OneCell(0);
    std::vector<u8>& map = s.vegetationBlock.cells[0].map;
    for (u32 i = 0; i < 16; ++i)
        map[i] = i % 5 == 0 ? GrassByte(i % 2, 0) : GrassByte(i % 2, 1 + i % 7, i % 8);
    s.vegetationBlock.layers[1].variants = 1;
    s.vegetationBlock.layers[1].thresholds = {0.0f, 0.3f, 0.6f, 0.9f};
    s.vegetationBlock.layers[1].sizeJitter = 0.4f;
    const ENV_st_VegetationCell* c = Built(s);
    ASSERT_NE(c, nullptr);
    const std::vector<ENV_st_GrassInstance> aRecords[2] = {Records(c, 0), Records(c, 1)};
    ASSERT_FALSE(aRecords[0].empty());
    ASSERT_FALSE(aRecords[1].empty());

    const ENV_st_VegetationPattern& p = m_pst->m_stPattern;
    const f32 f = 50.0f;
    u32 x = 6, aulN[2] = {};
    for (u32 k = 0; k < p.m_ulPointCount; ++k) {
        const f32 px = p.m_pfPoints[2 * k], py = p.m_pfPoints[2 * k + 1];
        const u8 b = map[static_cast<u32>(px / 4.0f) + 4 * static_cast<u32>(py / 4.0f)];
        if ((b & 7) == 0)
            continue;
        const u32 l = (b >> 3) & 3, n = aulN[l]++, N = c->m_auwCounts[l];
        SCOPED_TRACE(testing::Message() << "point " << k << " layer " << l << " instance " << n);
        const ENV_st_VegetationLayer& L = m_pst->m_astLayers[l];
        x = Step(x);
        const f32 fX = 16.0f + px + (Fraction(x) * 2.0f - 1.0f) * 0.5f;
        x = Step(x);
        const f32 fY = 16.0f + py + (Fraction(x) * 2.0f - 1.0f) * 0.5f;
        const u32 ulA = x = Step(x);
        u8 ucColumn = 0, ucRow = 1;
        if (l == 1) {
            x = Step(x);
            const u32 v = Fraction(x) >= 0.9f ? 3 : Fraction(x) >= 0.6f ? 2 : Fraction(x) >= 0.3f ? 1 : 0;
            ucColumn = v & 1;
            ucRow = 1 - (v >> 1);
        }
        x = Step(x);
        const f32 fBand = n < u32(N * 0.33f + 0.5f) ? 0.0f : n < u32(N * 0.66f + 0.5f) ? 0.25f * f : 0.5f * f;
        const s16 wFade = static_cast<s16>(Fraction(x) * 10.0f + fBand);
        x = Step(x);
        const f32 fSize = 127.0f * (1.0f - (Fraction(x) - 0.5f) * L.m_fSizeJitter) * (0.3f + 0.7f * (b & 7) / 7.0f);
        const u32 ulB = x = Step(x);

        const ENV_st_GrassInstance& I = aRecords[l][n];
        EXPECT_EQ(I.m_wX, static_cast<s16>((fX - 24.0f) * 1000.0f));
        EXPECT_EQ(I.m_wY, static_cast<s16>((fY - 24.0f) * 1000.0f));
        EXPECT_EQ(I.m_wZ, 0);
        EXPECT_EQ(I.m_wFade, wFade);
        EXPECT_EQ(I.m_ucColumn, ucColumn);
        EXPECT_EQ(I.m_ucRow, ucRow);
        EXPECT_EQ(I.m_ucShade, (7 - (b >> 5)) * 32);
        EXPECT_EQ(I.m_ucSize, static_cast<u8>(fSize));
        EXPECT_EQ(I.m_ucSlopeX, 127);
        EXPECT_EQ(I.m_ucSlopeY, 127);
        EXPECT_EQ(I.m_ucRandomA, ulA & 0xFF);
        EXPECT_EQ(I.m_ucRandomB, ulB & 0xFF);
    }
    EXPECT_EQ(aulN[0], c->m_auwCounts[0]);
    EXPECT_EQ(aulN[1], c->m_auwCounts[1]);
}

// Without size jitter the size byte is 127 x (0.3 + 0.7 x density / 7):
// density 7 the full 127 (factor 1.0), density 1 a factor of 0.4.
TEST_F(ENV_VegetationBuild, TheSizeByteFollowsTheDensity)
{
    for (const auto& c : {std::pair<u32, u8>{7, 127}, std::pair<u32, u8>{1, 50}, std::pair<u32, u8>{4, 88}}) {
        SCOPED_TRACE(c.first);
        TearDown();
        SetUp();
        TerrainSector s = OneCell(GrassByte(0, c.first));
        s.vegetationBlock.layers[0].sizeJitter = 0.0f;
        const ENV_st_VegetationCell* pstCell = Built(s);
        ASSERT_NE(pstCell, nullptr);
        const std::vector<ENV_st_GrassInstance> a = Records(pstCell, 0);
        ASSERT_EQ(a.size(), 64u);
        for (const ENV_st_GrassInstance& I : a)
            ASSERT_EQ(I.m_ucSize, c.second);
    }
}

// Without spread the fade offsets are the bands': the first 21 of 64
// (0.33 of them) take the last band's (1 - 1.0) x 50, up to 42 (0.66) the
// middle band's (1 - 0.75) x 50, the rest the first band's (1 - 0.5) x 50.
TEST_F(ENV_VegetationBuild, FadeOffsetsFollowTheBandsOfTheDistanceTable)
{
    TerrainSector s = OneCell(GrassByte(0, 7));
    s.vegetationBlock.fadeSpread = 0.0f;
    const ENV_st_VegetationCell* c = Built(s);
    ASSERT_NE(c, nullptr);
    const std::vector<ENV_st_GrassInstance> a = Records(c, 0);
    ASSERT_EQ(a.size(), 64u);
    for (u32 n = 0; n < 64; ++n)
        EXPECT_EQ(a[n].m_wFade, n < 21 ? 0 : n < 42 ? 12 : 25) << n;
}

// On a slope, a layer that aligns to it stores 127 + 80.85071 x each slope
// and the height above the cell's base (the ground at its centre); one
// that does not keeps 127.
TEST_F(ENV_VegetationBuild, SlopeBytesAndHeightsFollowTheGround)
{
    TerrainSector s = OneCell(GrassByte(0, 7));
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x)
            s.heights[x + 64 * y] = static_cast<u16>(x * 2 + y);
    s.heightUnit = 0.1f;
    s.vegetationBlock.layers[0].slopeAlign = 1;
    s.vegetationBlock.layers[0].positionJitter = 0.0f;
    const ENV_st_VegetationCell* c = Built(s);
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->m_fBaseHeight, ENV_fn_fSampleHeight(m_pstSector, 24.0f, 24.0f));
    const std::vector<ENV_st_GrassInstance> a = Records(c, 0);
    ASSERT_EQ(a.size(), 64u);
    const ENV_st_VegetationPattern& p = m_pst->m_stPattern;
    for (u32 n = 0; n < 64; ++n) {
        const f32 fX = 16.0f + p.m_pfPoints[2 * n], fY = 16.0f + p.m_pfPoints[2 * n + 1];
        f32 h = 0.0f, fSlopeY = 0.0f, fSlopeX = 0.0f;
        ENV_fn_vSampleHeightAndSlope(m_pstSector, fX, fY, &h, &fSlopeY, &fSlopeX);
        EXPECT_EQ(a[n].m_ucSlopeX, static_cast<u8>(127.0f + 80.85071f * fSlopeX)) << n;
        EXPECT_EQ(a[n].m_ucSlopeY, static_cast<u8>(127.0f + 80.85071f * fSlopeY)) << n;
        EXPECT_EQ(a[n].m_wZ, static_cast<s16>((h - c->m_fBaseHeight) * 1000.0f)) << n;
    }
    EXPECT_NE(a[0].m_ucSlopeX, 127);
}

}  // namespace
}  // namespace kova_test
