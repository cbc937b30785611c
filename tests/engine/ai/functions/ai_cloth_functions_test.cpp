// The cloth tuning engine functions as scripts reach them: through the ids of
// the registration list, with their arguments in cells.
#include "engine/ai/functions/ai_function_call.h"
#include "engine/physics/phy_cloth.h"
#include "trov/core/trov_cell.h"

#include <gtest/gtest.h>

#include <bit>
#include <utility>
#include <functional>
#include <vector>

namespace {

u32 Call(u16 uwId, std::vector<u32> aulCells)
{
    return kova_test::CallEngineFunction(uwId, std::move(aulCells));
}
u32 F(f32 f) { return std::bit_cast<u32>(f); }
// The cell holds the address and not the vector, so what p points at must stay alive until the
// call returns.
u32 V(const MTH_st_Vector3* p) { return Trov::PointerToCell(p); }

// Vectors travel in cells: they live in static storage, below 4 GB.
const MTH_st_Vector3 s_stA{1.0f, 2.0f, 3.0f};
const MTH_st_Vector3 s_stB{4.0f, 5.0f, 6.0f};

// Valid indexes are 0 and 1, so the count itself serves the refusal cases as the first index out
// of range.
constexpr u32 kPoints = 2;
// Used past the end like kPoints. The fade case passes 0x100 | 2, whose low byte is still 2, so it
// is out of range whether or not the upper bits are dropped.
constexpr u32 kWinds = 2;

// Everything a tuning function may write, as bytes.
std::vector<u8> Snapshot(const PHY_st_Cloth* c)
{
    std::vector<u8> v;
    auto add = [&v](const void* p, size_t n) {
        const auto* b = static_cast<const u8*>(p);
        v.insert(v.end(), b, b + n);
    };
    add(c->m_pstWinds, kWinds * sizeof(PHY_st_ClothWind));
    add(c->m_pstPoints, kPoints * sizeof(PHY_st_ClothPoint));
    add(&c->m_ucWindIterations, 1);
    add(&c->m_fInertia, sizeof c->m_fInertia);
    return v;
}

// One table row: the call to make and what it should do. m_Cells is a function because the handle
// is not known until the test body has created the cloth.
struct Case {
    const char* m_szName;
    u16 m_uwId;
    std::function<std::vector<u32>(u32 h)> m_Cells;
    // Checks the cloth after the call; empty: the call changes nothing.
    std::function<void(const PHY_st_Cloth*)> m_Check;
};

// Compares exactly, which suits values that the functions store without arithmetic.
bool Same(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Each point keeps two positions and the cloth's parity selects the current one; flipping its low
// bit gives the other. At parity 0, current is entry 0 and newest is entry 1.
const MTH_st_Vector3& Newest(const PHY_st_Cloth* c, u32 n)
{
    return c->m_pstPoints[n].m_astPosition[PHY_fn_ucClothParity(c) ^ 1];
}
const MTH_st_Vector3& Current(const PHY_st_Cloth* c, u32 n)
{
    return c->m_pstPoints[n].m_astPosition[PHY_fn_ucClothParity(c)];
}

// Rows with a check describe accepted calls; those ending in an empty check describe refused ones,
// which must leave the snapshot as it was. Several checks expect zeros in fields that the call
// must not touch, relying on a newly created cloth.
const Case kCases[] = {
    {"2452 makes source 1 permanent at full strength", 2452,
     [](u32 h) { return std::vector<u32>{h, 1, 0x101, F(1.0f), F(3.0f)}; },
     [](const PHY_st_Cloth* c) {
         const PHY_st_ClothWind& w = c->m_pstWinds[1];
         EXPECT_EQ(w.m_ucKind, 1);  // low byte of the kind
         EXPECT_EQ(w.m_fInner, 1.0f);
         EXPECT_EQ(w.m_fOuter, 3.0f);
         // A negative time goes with a permanent source, and target and current strength are both
         // 1 at once, so no fade is pending.
         EXPECT_EQ(w.m_fTime, -1.0f);
         EXPECT_EQ(w.m_fTarget, 1.0f);
         EXPECT_EQ(w.m_fCurrent, 1.0f);
     }},
    {"2453 sets the force only", 2453, [](u32 h) { return std::vector<u32>{h, 0, V(&s_stA)}; },
     [](const PHY_st_Cloth* c) {
         EXPECT_TRUE(Same(c->m_pstWinds[0].m_stForce, s_stA));
         EXPECT_TRUE(Same(c->m_pstWinds[0].m_stPosition, {0, 0, 0}));
     }},
    {"2454 sets force and position", 2454, [](u32 h) { return std::vector<u32>{h, 0, V(&s_stA), V(&s_stB)}; },
     [](const PHY_st_Cloth* c) {
         EXPECT_TRUE(Same(c->m_pstWinds[0].m_stForce, s_stA));
         EXPECT_TRUE(Same(c->m_pstWinds[0].m_stPosition, s_stB));
     }},
    {"2455 starts a fade, strength unchanged", 2455, [](u32 h) { return std::vector<u32>{h, 1, F(0.09f), F(1.0f)}; },
     [](const PHY_st_Cloth* c) {
         EXPECT_EQ(c->m_pstWinds[1].m_fTime, 0.09f);
         EXPECT_EQ(c->m_pstWinds[1].m_fTarget, 1.0f);
         // The call records the time and the target but leaves the current strength at 0; the fade
         // itself has not advanced.
         EXPECT_EQ(c->m_pstWinds[1].m_fCurrent, 0.0f);
     }},
    {"2456 moves a free point's newest position only", 2456, [](u32 h) { return std::vector<u32>{h, 1, V(&s_stA)}; },
     [](const PHY_st_Cloth* c) {
         EXPECT_TRUE(Same(Newest(c, 1), s_stA));
         EXPECT_TRUE(Same(Current(c, 1), {0, 0, 0}));
     }},
    {"2456 moves a pinned point in both buffers", 2456, [](u32 h) { return std::vector<u32>{h, 0, V(&s_stA)}; },
     [](const PHY_st_Cloth* c) {
         // Point 0 is the one the test body pins before the call. Writing both buffers leaves no
         // old position behind, unlike the free point above.
         EXPECT_TRUE(Same(Newest(c, 0), s_stA));
         EXPECT_TRUE(Same(Current(c, 0), s_stA));
     }},
    {"2457 takes the low four bits and keeps the source count", 2457, [](u32 h) { return std::vector<u32>{h, 0x1F}; },
     [](const PHY_st_Cloth* c) {
         // 0x1F has bit 4 set as well. The answer 0x0F shows that bit dropped, and the next line
         // that it did not spill into the source count.
         EXPECT_EQ(PHY_fn_ucClothIterations(c), 0x0F);
         EXPECT_EQ(PHY_fn_ucClothWindCount(c), kWinds);
     }},
    {"2458 sets the inertia factor", 2458, [](u32 h) { return std::vector<u32>{h, F(0.7f)}; },
     [](const PHY_st_Cloth* c) { EXPECT_EQ(c->m_fInertia, 0.7f); }},
    // Bad handles and indexes.
    {"a handle of 128 or more names no cloth", 2458, [](u32) { return std::vector<u32>{0x80, F(0.7f)}; }, {}},
    {"a free slot names no cloth", 2457, [](u32 h) { return std::vector<u32>{h + 1, 3}; }, {}},
    {"a source past the cloth's count", 2452,
     [](u32 h) { return std::vector<u32>{h, kWinds, 1, F(1.0f), F(3.0f)}; }, {}},
    {"a force for a source past the count", 2454, [](u32 h) { return std::vector<u32>{h, kWinds, V(&s_stA), V(&s_stB)}; },
     {}},
    {"a fade for a source past the count", 2455, [](u32 h) { return std::vector<u32>{h, 0x100 | kWinds, F(1), F(1)}; },
     {}},
    {"a point past the cloth's count", 2456, [](u32 h) { return std::vector<u32>{h, kPoints, V(&s_stA)}; }, {}},
};

// Each row of kCases runs with a pool initialised anew. The test creates a single cloth, which is
// what makes h + 1 a free slot for the row that needs one.
class ClothFunctions : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { PHY_fn_vInitClothPool(); }
    void TearDown() override
    {
        PHY_fn_vReleaseAllCloth();
        PHY_fn_vInitClothPool();
    }
};

TEST_P(ClothFunctions, TuneTheNamedCloth)
{
    const Case& k = GetParam();
    // Creates the cloth directly, one row of two points and two wind sources with no object, so
    // these cases do not depend on the creation functions reached by id.
    const u8 h = PHY_fn_lCreateCloth(1, nullptr, kPoints, kWinds, 0);
    PHY_st_Cloth* c = PHY_fn_pstGetCloth(h);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->m_ucPointCount, kPoints);
    // Must precede the call, since 2456 treats pinned and free points differently. Point 1 keeps
    // its flags and serves as the free one.
    c->m_pucFlags[0] = PHY_C_ucPointPinnedFlags;
    const std::vector<u8> before = Snapshot(c);

    // Accepted and refused calls both answer 0, so the result cannot tell them apart; the state of
    // the cloth has to.
    EXPECT_EQ(Call(k.m_uwId, k.m_Cells(h)), 0u);

    if (k.m_Check)
        k.m_Check(c);
    else
        EXPECT_EQ(Snapshot(c), before);
}

// Test names may not hold spaces, so the row's index is used instead of m_szName. Counting starts
// at 0: Case6 is the row for 2457's low four bits.
INSTANTIATE_TEST_SUITE_P(Ids, ClothFunctions, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return "Case" + std::to_string(i.index); });

}  // namespace
