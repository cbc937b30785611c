// The cone and sphere object queries through their ids: distance and cone
// limits, the ranking that puts the best object first, output arrays that
// keep what they held, the sight option, and the see-through rules applied
// to a cast's hits.
#include "engine/ai/functions/ai_cone_query_functions.h"

#include "engine/physics/phy_queries.h"
#include "tests/engine/ai/functions/ai_collision_fixture.h"

#include <bit>

namespace kova_test {
namespace {

using E = EngineCall;
constexpr u8 kInts = 6;

class ConeQuery : public CollisionFunctions {
protected:
    void SetUp() override
    {
        CollisionFunctions::SetUp();
        for (u32 k = 0; k < 3; ++k)
            m_out[k] = Call().Array<u32>({}, kInts);
    }
    // A query from the origin along +z, radius 0.
    AI_st_ObjectQuery* Query(const std::vector<GAO_st_GameObject*>& objects, f32 fMax, f32 fSlope, u8 ucOptions = 0)
    {
        std::vector<u32> cells;
        for (GAO_st_GameObject* o : objects)
            cells.push_back(E::Object(o));
        auto* q = Block<AI_st_ObjectQuery>();
        q->m_afDirection[2] = 1.0f;
        q->m_fMaxDistance = fMax;
        q->m_fSlope = fSlope;
        q->m_ulInput = u32(Call().Array<u32>(cells, kInts));
        q->m_ulObjects = u32(m_out[0]);
        q->m_ulDistances = u32(m_out[1]);
        q->m_ulScores = u32(m_out[2]);
        q->m_aucBodies[0] = q->m_aucBodies[1] = q->m_aucBodies[2] = 255;
        q->m_ucOptions = ucOptions;
        return q;
    }
    void Run(u16 uwId, const AI_st_ObjectQuery* q) { Call()(uwId, AI_C_ucKindWord, {E::Cell(q)}); }
    std::vector<u32> Out(u32 k) const
    {
        const AI_st_Array* a = AI_fn_pGetArray(m_out[k]);
        std::vector<u32> v;
        for (s32 i = 0; a && i < a->m_lCount; ++i)
            v.push_back(u32(AI_fn_lArrayGetAt(a, i)));
        return v;
    }
    static std::vector<u32> Floats(const std::vector<f32>& f)
    {
        std::vector<u32> v;
        for (f32 x : f)
            v.push_back(std::bit_cast<u32>(x));
        return v;
    }

    AI_st_ArrayHandle m_out[3] = {};
};

TEST_F(ConeQuery, ASphereQueryPutsTheNearestFirstAndScoresMinusOne)
{
    GAO_st_GameObject* a = Object({5, 0, 0});
    GAO_st_GameObject* b = Object({0, 3, 0});
    GAO_st_GameObject* c = Object({0, 0, -4});
    GAO_st_GameObject* edge = Object({10, 0, 0});  // exactly at the maximum distance
    Run(1608, Query({a, b, edge, c}, 10, 0));
    EXPECT_EQ(Out(0), (std::vector<u32>{E::Object(b), E::Object(a), E::Object(c)}));
    EXPECT_EQ(Out(1), Floats({3, 5, 4}));
    EXPECT_EQ(Out(2), Floats({-1, -1, -1}));

    // A second query appends; its best displaces the old first to the end.
    GAO_st_GameObject* d = Object({1, 0, 0});
    Run(1608, Query({d}, 10, 0));
    EXPECT_EQ(Out(0), (std::vector<u32>{E::Object(d), E::Object(a), E::Object(c), E::Object(b)}));
}

TEST_F(ConeQuery, ConesRankByScoreOrDistanceAndFailBehindTheOrigin)
{
    GAO_st_GameObject* wide = Object({1, 0, 2});     // score 0.5
    GAO_st_GameObject* narrow = Object({1, 0, 8});   // score 0.125
    GAO_st_GameObject* outside = Object({3, 0, 2});  // score 1.5, beyond slope 1
    GAO_st_GameObject* behind = Object({0, 0, -2});
    GAO_st_GameObject* skipped = Object({0, 0, 1});
    AI_st_ObjectQuery* q = Query({wide, narrow, outside, behind, skipped}, 20, 1);
    q->m_ulSkip = E::Object(skipped);
    Run(1606, q);
    EXPECT_EQ(Out(0), (std::vector<u32>{E::Object(narrow), E::Object(wide)}));
    EXPECT_EQ(Out(2), Floats({0.125f, 0.5f}));

    // By distance (option bit 4) the nearer one leads.
    for (u32 k = 0; k < 3; ++k)
        AI_fn_bClearArray(AI_fn_pGetArray(m_out[k]));
    Run(1606, Query({narrow, wide, behind}, 20, 1, AI_C_ucQueryRankByDistance));
    EXPECT_EQ(Out(0), (std::vector<u32>{E::Object(wide), E::Object(narrow)}));
}

TEST_F(ConeQuery, TheObjectsScaleWidensOnlyTheFirstConeQuery)
{
    // 2 across at 4 along: the radius 0.5 times scale 3 brings it inside a
    // slope of 0.25, the unscaled radius does not.
    GAO_st_GameObject* o = Object({2, 0, 4});
    MTH_st_Matrix& m = static_cast<GAO_st_MatrixPlacement*>(o->m_pPlacement)->m_stMatrix;
    for (int r = 0; r < 3; ++r)
        m.m[r][r] = 3.0f;
    AI_st_ObjectQuery* q = Query({o}, 20, 0.25f);
    q->m_fRadius = 0.5f;
    Run(1607, q);
    EXPECT_TRUE(Out(0).empty());
    Run(1606, q);
    EXPECT_EQ(Out(0), (std::vector<u32>{E::Object(o)}));
}

TEST_F(ConeQuery, WithoutTheSightBitEverythingThatPassesIsListed)
{
    GAO_st_GameObject* a = Object({0, 0, 5});
    // Sight on, with no scene to cast into: the cone's first ray meets
    // nothing and counts as seen, the sphere's does not.
    struct Case {
        u16 id;
        u8 options;
        size_t listed;
    };
    for (const Case& c : std::vector<Case>{{1607, 0, 1}, {1609, 0, 1}, {1607, AI_C_ucQuerySight, 1},
                                           {1609, AI_C_ucQuerySight, 0}}) {
        for (u32 k = 0; k < 3; ++k)
            AI_fn_bClearArray(AI_fn_pGetArray(m_out[k]));
        Run(c.id, Query({a}, 10, 1, c.options));
        EXPECT_EQ(Out(0).size(), c.listed) << c.id << " " << int(c.options);
    }
    // A body point of an object without bodies passes the object over.
    AI_st_ObjectQuery* q = Query({a}, 10, 1);
    q->m_aucBodies[0] = 0;
    for (u32 k = 0; k < 3; ++k)
        AI_fn_bClearArray(AI_fn_pGetArray(m_out[k]));
    Run(1609, q);
    EXPECT_TRUE(Out(0).empty());
    // A handle that names no array: nothing is read or written.
    q = Query({a}, 10, 1);
    q->m_ulScores = u32(-1);
    Run(1608, q);
    EXPECT_TRUE(Out(0).empty());
}

TEST_F(ConeQuery, TheFirstBlockingHitDecidesWhetherTheObjectIsSeen)
{
    GAO_st_GameObject* tested = Object();
    GAO_st_GameObject* other = Object();
    auto hit = [](GAO_st_GameObject* o, u16 kind, u16 override4 = 0xFFFF, bool valid = true) {
        PHY_st_RayHit h{};
        const u32 cell = E::Object(o);
        std::memcpy(h.m_aucBytes + 24, &cell, 4);
        h.m_aucBytes[49] = valid ? PHY_C_ucHitValid : 0;
        for (u32 k = 0; k < 8; ++k) {
            const u16 w = k == 0 ? kind : k == 4 ? override4 : 0;
            h.m_aucBytes[52 + 2 * k] = u8(w);
            h.m_aucBytes[53 + 2 * k] = u8(w >> 8);
        }
        return h;
    };
    struct Case {
        const char* what;
        std::vector<PHY_st_RayHit> hits;
        bool seeThrough;
        s32 expected;
    };
    const std::vector<Case> cases = {
        {"another object blocks first", {hit(other, 100), hit(tested, 100)}, false, 0},
        {"a kind-118 surface lets the view through", {hit(other, 118), hit(tested, 100)}, false, 1},
        {"an invalid hit is passed over", {hit(other, 100, 0xFFFF, false), hit(tested, 100)}, false, 1},
        {"override 156 lets through", {hit(other, 100, 156), hit(tested, 200)}, false, 1},
        {"override 157 blocks", {hit(other, 118, 157), hit(tested, 100)}, false, 0},
        {"kind 109 only in the see-through variant", {hit(other, 109), hit(tested, 100)}, false, 0},
        {"kind 109 in the variant", {hit(other, 109), hit(tested, 100)}, true, 1},
        {"the object's own kind-96 surface blocks: seen", {hit(tested, 96)}, false, 1},
        {"nothing blocks", {hit(other, 96), hit(tested, 111)}, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AI_fn_lRaySeesObject(c.hits.data(), u32(c.hits.size()), tested, c.seeThrough), c.expected)
            << c.what;
}

}  // namespace
}  // namespace kova_test
