// The collision engine functions through their ids as AI code calls them:
// the cone test, zone lookups and surface words, the iteration over the
// current object's overlap list (also past 256 entries), the hit and overlap
// records pushed in both interpreter and compiled mode, casts refused before
// the scene, casts and the controller sweep in a physics scene; then the zone overlap query in world space and the AI core's
// zone condition that now reaches it.
#include "engine/ai/functions/ai_collision_functions.h"

#include "engine/ai/ai_condition_waits.h"
#include "engine/ai/ai_system_conditions.h"
#include "engine/ai/functions/ai_calling_frame.h"
#include "engine/ai/functions/ai_functions_connect.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_controllers.h"
#include "engine/physics/phy_game_material.h"
#include "engine/physics/phy_queries.h"
#include "engine/physics/phy_world.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"
#include "tests/common/error_log.h"
#include "tests/engine/ai/functions/ai_collision_fixture.h"
#include "tests/engine/ai/functions/ai_run_call_fixture.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>

namespace kova_test {
namespace {

using E = EngineCall;
constexpr u8 W = AI_C_ucKindWord;
constexpr u8 B = AI_C_ucKindByte;
constexpr u8 S = AI_C_ucKindShort;
constexpr u32 kDone = AI_C_ulOverlapDone;

// ---------------------------------------------------------------- cone test

TEST_F(CollisionFunctions, TheConeTestMeasuresHowFarAPointsSphereReachesIntoTheCone)
{
    struct Case {
        MTH_st_Vector3 point;
        f32 radius;
        MTH_st_Vector3 expected;
    };
    const Case cases[] = {
        {{0, 0, -3}, 1, {0, 0, -1}},          // behind the origin
        {{0, 0, 10}, 1, {0, 0, -1}},          // exactly at the maximum distance
        {{0, 0, 5}, 1, {-3.5f, -0.2f, 1}},    // on the axis
        {{3, 0, 4}, 1, {2 - 2, 0.5f, 1}},     // across 3 - 1, along 4: 2 - 0.5 * 4
        {{2, 0, 0}, 0.5f, {-0.5f, 0, 1}},     // square to the axis
    };
    const f32* pLimits = Call().Block<f32>({10.0f, 0.5f});
    for (const Case& c : cases) {
        const MTH_st_Vector3 v =
            Call()(614, AI_C_ucKindVector,
                   {E::Cell(Call().Vector(0, 0, 0)), E::Cell(Call().Vector(0, 0, 1)), E::Cell(pLimits),
                    E::Cell(Call().Vector(c.point.x, c.point.y, c.point.z)), E::Float(c.radius)})
                .Vector();
        EXPECT_NEAR(v.x, c.expected.x, 1e-5f) << c.point.x << " " << c.point.z;
        EXPECT_NEAR(v.y, c.expected.y, 1e-5f) << c.point.x << " " << c.point.z;
        EXPECT_EQ(v.z, c.expected.z) << c.point.x << " " << c.point.z;
    }
    // Limits of one number: the slope would be read past the block.
    const f32* pOne = Call().Block<f32>({10.0f});
    const MTH_st_Vector3 v = Call()(614, AI_C_ucKindVector,
                                    {E::Cell(Call().Vector(0, 0, 0)), E::Cell(Call().Vector(0, 0, 1)), E::Cell(pOne),
                                     E::Cell(Call().Vector(3, 0, 4)), E::Float(1.0f)})
                                 .Vector();
    EXPECT_EQ(v.z, 0.0f) << "refused";
}

// ---------------------------------------------------------------- zones of the zone set

TEST_F(CollisionFunctions, ZonesAreFoundByKeyAfterTheStartAndReadWordByWord)
{
    GAO_st_GameObject* o = Object();
    COL_st_Zone* z0 = Sphere({0, 0, 0}, 1);
    COL_st_Zone* z2 = Sphere({0, 0, 0}, 1);
    z0->m_ucHeaderByte = 7;
    z2->m_ucHeaderByte = 7;
    for (u16 k = 0; k < 8; ++k)
        z2->m_stTail.m_auwCodes[k] = u16(100 + k);
    ZoneSet(o, {z0, nullptr, z2});
    EXPECT_EQ(Call()(602, S, {}, o).Word(), 3u);
    struct Case {
        u32 key;
        s32 start;
        u32 expected;
    };
    for (const Case& c : std::vector<Case>{{7, -1, 0}, {7, 0, 2}, {7, 2, 255}, {8, -1, 255}, {7, 0x1FFFF, 0}})
        EXPECT_EQ(Call()(554, B, {c.key, E::Int(c.start)}, o).Word(), c.expected) << c.key << " " << c.start;

    // The current object's zone 2 (bits 14-19); word 9 reads word 7.
    EXPECT_EQ(Call()(580, S, {2u << 14, E::Bool(false), 3}, o).Word(), 103u);
    EXPECT_EQ(Call()(580, S, {2u << 14, E::Bool(false), 9}, o).Word(), 107u);
    EXPECT_EQ(Call()(580, S, {(2u << 14) | kDone, E::Bool(false), 3}, o).Word(), 0u);
    // The zone (bits 8-13) of listed object 0.
    GAO_st_GameObject* p = Object();
    List(p, {o});
    EXPECT_EQ(Call()(580, S, {2u << 8, E::Bool(true), 1}, p).Word(), 101u);
    // Past the zone table, past the list, an empty entry: nothing read.
    EXPECT_EQ(Call()(580, S, {9u << 8, E::Bool(true), 1}, p).Word(), 0u);
    EXPECT_EQ(Call()(580, S, {(2u << 8) | 5, E::Bool(true), 1}, p).Word(), 0u);
    EXPECT_EQ(Call()(580, S, {1u << 14, E::Bool(false), 1}, o).Word(), 0u);

    // Without a zone set: no zones, none found.
    GAO_st_GameObject* bare = Object();
    EXPECT_EQ(Call()(602, S, {}, bare).Word(), 0u);
    EXPECT_EQ(Call()(554, B, {7, E::Int(-1)}, bare).Word(), 255u);
}

// ---------------------------------------------------------------- bounds

TEST_F(CollisionFunctions, PointsAreInsideTheStoredBoxOrTheOrientedBoxMovedByThePosition)
{
    GAO_st_GameObject* a = Object({100, 0, 0});
    WorldBox(a, {0, 0, 0}, {1, 1, 1});
    GAO_st_GameObject* b = Object({10, 0, 0});
    Oriented(b, {0, 0, 0}, {2, 2, 2});
    GAO_st_GameObject* at = Object({1, 1, 1});
    struct Case {
        GAO_st_GameObject* current;
        MTH_st_Vector3 point;
        bool inside;
    };
    for (const Case& c : std::vector<Case>{{a, {1, 1, 1}, true},    // inclusive, no offset
                                           {a, {1, 1, 1.01f}, false},
                                           {b, {10.9f, 0, 0}, true},
                                           {b, {0, 0, 0}, false}})
        EXPECT_EQ(Call()(574, AI_C_ucKindBool, {E::Cell(Call().Vector(c.point.x, c.point.y, c.point.z))}, c.current)
                      .Bool(),
                  c.inside)
            << c.point.x;
    EXPECT_TRUE(Call()(575, AI_C_ucKindBool, {E::Object(at)}, a).Bool());
    EXPECT_FALSE(Call()(575, AI_C_ucKindBool, {E::Object(b)}, a).Bool());
}

// ---------------------------------------------------------------- overlap iteration

class OverlapIteration : public CollisionFunctions {
protected:
    // Current object with an oriented box at the origin, listing three
    // objects of which only the second's box reaches it.
    void SetUp() override
    {
        CollisionFunctions::SetUp();
        m_o = Object();
        Oriented(m_o, {0, 0, 0}, {2, 2, 2});
        for (f32 x : {10.0f, 0.5f, 20.0f}) {
            GAO_st_GameObject* l = Object();
            WorldBox(l, {x, 0, 0}, {x + 1, 1, 1});
            m_listed.push_back(l);
        }
        List(m_o, m_listed);
    }
    u32 Next(u32 v) { return Call()(581, W, {v}, m_o).Word(); }

    GAO_st_GameObject* m_o = nullptr;
    std::vector<GAO_st_GameObject*> m_listed;
};

TEST_F(OverlapIteration, TheWalkStopsAtTheOverlappingObjectThenFinishesWithTheCount)
{
    const u32 start = Call()(576, W, {}, m_o).Word();
    EXPECT_EQ(start, 0x0C000000u);
    const u32 first = Next(start);
    EXPECT_EQ(first, 0x08000001u);  // index 1, bit 26 clear, bit 27 copied
    EXPECT_EQ(Call()(579, W, {first}, m_o).Word(), E::Object(m_listed[1]));
    EXPECT_FALSE(Call()(578, AI_C_ucKindBool, {first}, m_o).Bool());
    const u32 end = Next(first);
    EXPECT_EQ(end, 0x18000003u);
    EXPECT_TRUE(Call()(578, AI_C_ucKindBool, {end}, m_o).Bool());
    EXPECT_EQ(Call()(579, W, {end}, m_o).Word(), 0u);
    EXPECT_EQ(Next(end), end);
    // Restarting an answer finds the same object again.
    EXPECT_EQ(Next(Call()(577, W, {first}, m_o).Word()), first);
}

TEST_F(OverlapIteration, FiltersPassOverObjectsThatLackTheirBits)
{
    GAO_st_GameObject* l = m_listed[1];
    l->m_ulIdentityFlags |= 0x4000;
    l->m_uwStateFlags = 0x0100;
    l->m_ucActivityFlags |= 0x40;
    l->m_ucKind = 9;
    struct Case {
        u16 id;
        u32 arg;
        bool found;
    };
    for (const Case& c : std::vector<Case>{{582, 0x4000, true},
                                           {582, 0x8000, false},
                                           {583, 0x4000 | GAO_C_ulBounds, true},
                                           {583, 0x4000 | 0x8000, false},
                                           {584, 0x0100, true},
                                           {584, 0x0200, false},
                                           {585, 0x140, true},
                                           {585, 0x80, false},
                                           {586, 0x109, true},
                                           {586, 8, false}})
        EXPECT_EQ(Call()(c.id, W, {AI_C_ulOverlapStart, c.arg}, m_o).Word(),
                  c.found ? 0x08000001u : 0x18000003u)
            << c.id << " " << c.arg;
}

TEST_F(OverlapIteration, AnObjectWithItsAxisAlignedBoxPassesUnorientedObjectsAtOnce)
{
    GAO_st_GameObject* o = Object();
    WorldBox(o, {0, 0, 0}, {1, 1, 1});
    GAO_st_GameObject* far = Object();
    Oriented(far, {50, 0, 0}, {1, 1, 1});
    List(o, {far, m_listed[0]});
    EXPECT_EQ(Call()(581, W, {AI_C_ulOverlapStart}, o).Word(), 0x08000001u);
    // An inactive object lists nothing.
    o->m_ucActivityFlags = 0;
    EXPECT_EQ(Call()(581, W, {AI_C_ulOverlapStart | 5}, o).Word(), 0x18000000u);
}

TEST_F(OverlapIteration, ALongListFinishesOnceIndex255HasBeenPassed)
{
    GAO_st_GameObject* o = Object();
    WorldBox(o, {0, 0, 0}, {1, 1, 1});
    std::vector<GAO_st_GameObject*> many(300, m_listed[0]);
    List(o, many);
    o->m_ucModeFlags |= GAO_C_ucModeLargeOverlap;
    u32 v = AI_C_ulOverlapStart;
    u32 steps = 0;
    while (!(v & kDone) && steps < 400) {
        v = Call()(581, W, {v}, o).Word();
        ++steps;
    }
    EXPECT_EQ(steps, 257u);  // 256 entries named, then the end
    EXPECT_EQ(v & 0xFF, 255u);
}

// ---------------------------------------------------------------- records pushed

TEST_F(CollisionFunctions, HitRecordsArePushedAsWordsOrAsTheirAddressInCompiledMode)
{
    PHY_st_HitCollector* c = PHY_fn_pstGetHitCollector();
    ASSERT_NE(c, nullptr);
    PHY_st_RayHit* hits = Block<PHY_st_RayHit>(2);
    for (u32 k = 0; k < PHY_C_ulRayHitSize; ++k) {
        hits[0].m_aucBytes[k] = u8(k);
        hits[1].m_aucBytes[k] = u8(k + 100);
    }
    const PHY_st_HitList saved = c->m_stList;
    c->m_stList = PHY_st_HitList{hits, 2, 2};

    const CallResult words = Call()(611, W, {1});
    ASSERT_EQ(words.m_aulStack.size(), 18u);
    EXPECT_EQ(words.Int(), 68);
    EXPECT_EQ(0, std::memcmp(words.m_aulStack.data(), hits[1].m_aucBytes, 68));
    // Past the hits: a record without an object.
    const CallResult past = Call()(611, W, {2});
    ASSERT_EQ(past.m_aulStack.size(), 18u);
    EXPECT_EQ(past.m_aulStack[6], 0u);

    AI_g_ucCompiledMode = 1;
    const CallResult address = Call()(611, W, {1});
    EXPECT_EQ(address.m_aulStack, (std::vector<u32>{E::Cell(&hits[1]), 68}));

    // 621 with an array handle that names no array casts nothing: the
    // static record keeps its other fields but has no object and no flags.
    AI_g_ucCompiledMode = 0;
    const u32 from = E::Cell(Call().Vector(0, 0, 0)), to = E::Cell(Call().Vector(0, 0, 5));
    const CallResult none = Call()(621, W, {from, to, 1, 1, E::Int(-1)});
    ASSERT_EQ(none.m_aulStack.size(), 18u);
    EXPECT_EQ(none.m_aulStack[6], 0u);
    EXPECT_EQ(none.m_aulStack[12] & 0xFF00, 0u);
    EXPECT_EQ(c->m_stList.m_ulCount, 0u);  // nothing left for 611 either
    EXPECT_EQ(Call()(623, W, {from, to, 1, 1, E::Int(-1)}).Int(), 0);
    c->m_stList = saved;
}

TEST_F(CollisionFunctions, OverlapEntriesArePushedAsTwoCellsInEitherMode)
{
    PHY_st_OverlapCollector* c = PHY_fn_pstGetOverlapCollector();
    ASSERT_NE(c, nullptr);
    Call()(550, W, {0, 0, 0, 0, E::Bool(true)});
    EXPECT_EQ(c->m_ucKeepDuplicates, 1);
    EXPECT_EQ(c->m_ulCount, 0u);
    u8 entries[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const PHY_st_OverlapCollector saved = *c;
    c->m_pucEntries = entries;
    c->m_ulCount = 2;
    AI_g_ucCompiledMode = 1;
    EXPECT_EQ(Call()(551, W, {1}).m_aulStack, (std::vector<u32>{0x0C0B0A09, 0x100F0E0D, 8}));
    EXPECT_EQ(Call()(551, W, {2}).m_aulStack, (std::vector<u32>{0, 0, 8}));
    *c = saved;
}

TEST_F(CollisionFunctions, RefusedCastsHitNothingAndLeaveTheOutVectorZero)
{
    for (const auto& seg : std::vector<std::pair<MTH_st_Vector3, MTH_st_Vector3>>{
             {{0, 0, 0}, {1e20f, 0, 0}}, {{1, 1, 1}, {1, 1, 1.00005f}}}) {
        const u32 from = E::Cell(Call().Vector(seg.first.x, seg.first.y, seg.first.z));
        const u32 to = E::Cell(Call().Vector(seg.second.x, seg.second.y, seg.second.z));
        MTH_st_Vector3* out = Call().Vector(7, 7, 7);
        EXPECT_FALSE(Call()(589, AI_C_ucKindBool, {from, to}).Bool());
        EXPECT_EQ(Call()(590, W, {from, to, 0, E::Cell(out)}).Word(), 0u);
        EXPECT_TRUE(out->x == 0 && out->y == 0 && out->z == 0);
        *out = MTH_st_Vector3{7, 7, 7};
        EXPECT_EQ(Call()(591, B, {from, to, 0, E::Cell(out)}).Word(), 0u);
        EXPECT_TRUE(out->x == 0 && out->y == 0 && out->z == 0);
        EXPECT_EQ(Call()(624, W, {from, to, 1, 1, 0, 0}).Int(), 0);
        EXPECT_EQ(Call()(622, W, {from, to, 1, 1, 0, 0}).m_aulStack[6], 0u);
    }
}

// ---------------------------------------------------------------- casts in a scene

// The physics module started over an empty material list, with objects of
// the store carrying static spheres of radius 0.5 on the x axis.
class SceneCasts : public CollisionFunctions {
protected:
    void SetUp() override
    {
        CollisionFunctions::SetUp();
        std::memset(&m_stState, 0, sizeof m_stState);
        m_stState.m_pMaterialList = &m_stMaterials;
        m_pPrevious = ENG_fn_pstGetEngineState();
        ENG_fn_vSetEngineState(&m_stState);
        GAO_fn_vInitStore();
        ASSERT_TRUE(ENG_fn_vInitPhysicsModule());
    }
    void TearDown() override
    {
        PHY_fn_vCloseModule();
        PHY_fn_vReleaseModuleRecords();
        GAO_fn_vFreeStore();
        GAO_fn_vFreeExtendedPool();
        ENG_fn_vSetEngineState(m_pPrevious);
        CollisionFunctions::TearDown();
    }
    GAO_st_GameObject* WithSphere(f32 x)
    {
        GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
        o->m_ucActivityFlags |= GAO_C_ucActive;
        MTH_st_Matrix m;
        MTH_fn_vSetIdentity(&m);
        const MTH_st_Vector3 at{x, 0, 0};
        MTH_fn_vSetRow(&m, 3, &at);
        PHY_fn_lSetShapeGroups(PHY_fn_pCreateSphereShape(o, 0.5f, nullptr, &m), 1, 1, 1, 1);
        return o;
    }

    ENG_st_EngineState m_stState;
    ENG_st_GameMaterialList m_stMaterials{};
    ENG_st_EngineState* m_pPrevious = nullptr;
};

TEST_F(SceneCasts, SegmentsFindTheNearestObjectAndSkipTheIgnoredOnes)
{
    GAO_st_GameObject* a = WithSphere(4);
    GAO_st_GameObject* b = WithSphere(8);
    const u32 from = E::Cell(Call().Vector(0, 0, 0));
    const u32 to = E::Cell(Call().Vector(10, 0, 0));
    EXPECT_TRUE(Call()(589, AI_C_ucKindBool, {from, to}).Bool());
    EXPECT_FALSE(Call()(589, AI_C_ucKindBool, {from, E::Cell(Call().Vector(3, 0, 0))}).Bool());
    MTH_st_Vector3* out = Call().Vector(0, 0, 0);
    EXPECT_EQ(Call()(590, W, {from, to, 0, E::Cell(out)}).Word(), E::Object(a));
    EXPECT_NEAR(out->x, 3.5f, 1e-4f);

    EXPECT_EQ(Call()(624, W, {from, to, 1, 1, 0, 0}).Int(), 2);
    const u32* ignoreA = Call().Block<u32>({E::Object(a)});
    EXPECT_EQ(Call()(624, W, {from, to, 1, 1, E::Cell(ignoreA), 1}).Int(), 1);
    // The nearest hit left, pushed whole: its object is b.
    const CallResult r = Call()(622, W, {from, to, 1, 1, E::Cell(ignoreA), 1});
    ASSERT_EQ(r.m_aulStack.size(), 18u);
    EXPECT_EQ(r.m_aulStack[6], E::Object(b));
    EXPECT_EQ(r.Word(), 68u);
    EXPECT_EQ(Call()(623, W, {from, to, 1, 1, E::Int(Call().Array<u32>({E::Object(a), E::Object(b)}, 12))}).Int(), 0);
}

TEST_F(SceneCasts, SegmentsMeetCharacterControllersAsSpheresAboveTheirFeet)
{
    GAO_st_GameObject* owner = GAO_fn_pstNewGameObject();
    owner->m_ucActivityFlags |= GAO_C_ucActive;
    const MTH_st_Vector3 feet{0, 0, 0}, dims{1, 1, 2};
    ASSERT_NE(PHY_fn_pCreateController(&feet, &dims, owner, 0.3f, 0.7f), nullptr);
    const u32 from = E::Cell(Call().Vector(-5, 0, 1));
    const u32 to = E::Cell(Call().Vector(5, 0, 1));
    MTH_st_Vector3* out = Call().Vector(9, 9, 9);
    EXPECT_TRUE(Call()(552, AI_C_ucKindBool, {from, to, E::Cell(out), 0, 0}).Bool());
    EXPECT_NEAR(out->x, -1.0f, 1e-4f);  // radius 0.5 + half height 0.5
    const u32* ignore = Call().Block<u32>({E::Object(owner)});
    EXPECT_FALSE(Call()(552, AI_C_ucKindBool, {from, to, E::Cell(out), E::Cell(ignore), 1}).Bool());
    EXPECT_EQ(out->x, 5.0f);
    // The list is read only as far as its count.
    EXPECT_TRUE(Call()(552, AI_C_ucKindBool, {from, to, E::Cell(out), E::Cell(ignore), 0}).Bool());
    *out = MTH_st_Vector3{9, 9, 9};
    EXPECT_FALSE(Call()(552, AI_C_ucKindBool, {from, 0, E::Cell(out), 0, 0}).Bool());
    EXPECT_EQ(out->x, 9.0f);
}

// An ignore list is read only as far as the block that holds it: a count past
// it makes no cast, the same count over a block that long casts as usual.
TEST_F(SceneCasts, AnIgnoreListCountedPastItsBlockMakesNoCast)
{
    GAO_st_GameObject* a = WithSphere(4);
    WithSphere(8);
    GAO_st_GameObject* owner = GAO_fn_pstNewGameObject();
    owner->m_ucActivityFlags |= GAO_C_ucActive;
    const MTH_st_Vector3 feet{0, 20, 0}, dims{1, 1, 2};
    ASSERT_NE(PHY_fn_pCreateController(&feet, &dims, owner, 0.3f, 0.7f), nullptr);
    const u32 from = E::Cell(Call().Vector(0, 0, 0));
    const u32 to = E::Cell(Call().Vector(10, 0, 0));
    const u32 sweepFrom = E::Cell(Call().Vector(-5, 20, 1));
    const u32 sweepTo = E::Cell(Call().Vector(5, 20, 1));
    const u32 out = E::Cell(Call().Vector(9, 9, 9));
    constexpr u32 kCount = 200;
    // Cells naming no object: the whole list ignores nothing.
    const u32 whole = E::Cell(Call().Block(std::vector<u32>(kCount, 0)));
    const u32 one = E::Cell(Call().Block(std::vector<u32>{0}));
    struct Row {
        const char* m_szName;
        std::function<u32(u32)> m_fnRun;  // the outcome for an ignore list cell
        u32 m_ulWhole, m_ulPast;
    };
    const Row rows[] = {
        {"624 counts the hits", [&](u32 l) { return Call()(624, W, {from, to, 1, 1, l, kCount}).Word(); }, 2, 0},
        {"622 pushes the nearest hit's object",
         [&](u32 l) {
             const CallResult r = Call()(622, W, {from, to, 1, 1, l, kCount});
             return r.m_aulStack.size() == 18u ? r.m_aulStack[6] : ~0u;
         },
         E::Object(a), 0},
        {"552 meets the controller",
         [&](u32 l) { return u32(Call()(552, AI_C_ucKindBool, {sweepFrom, sweepTo, out, l, kCount}).Bool()); }, 1,
         0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.m_szName);
        EXPECT_EQ(r.m_fnRun(whole), r.m_ulWhole);
        EXPECT_EQ(r.m_fnRun(one), r.m_ulPast);
    }
}

// ---------------------------------------------------------------- zone overlap query

class ZoneQuery : public CollisionFunctions {
protected:
    u32 Query(u32 v, GAO_st_GameObject* o, s32 mask = -1) { return AI_fn_lColZoneQuery(v, o, mask); }
    static u32 Pair(u32 listed, u32 own, u32 other, u32 first)
    {
        return listed | (other << 8) | (own << 14) | (first << 20) | AI_C_ulOverlapRestart;
    }
};

TEST_F(ZoneQuery, ShapesOverlapInWorldSpaceTouchingIncluded)
{
    struct Case {
        const char* what;
        std::vector<f32> own;
        u8 ownType;
        std::vector<f32> other;
        u8 otherType;
        MTH_st_Vector3 otherAt;
        bool overlap;
    };
    const std::vector<Case> cases = {
        {"spheres touching", {0, 0, 0, 1}, COL_C_ucZoneSphere, {0, 0, 0, 1}, COL_C_ucZoneSphere, {2, 0, 0}, true},
        {"spheres apart", {0, 0, 0, 1}, COL_C_ucZoneSphere, {0, 0, 0, 1}, COL_C_ucZoneSphere, {2.01f, 0, 0}, false},
        {"sphere and box", {0, 0, 0, 1}, COL_C_ucZoneSphere, {-1, -1, -1, 1, 1, 1}, COL_C_ucZoneBoxMinMax, {1.9f, 0, 0}, true},
        {"boxes", {0, 0, 0, 1, 1, 1}, COL_C_ucZoneBoxMinMax, {0, 0, 0, 1, 1, 1}, COL_C_ucZoneBoxMinMax, {1.5f, 0, 0}, false},
        {"capsule and sphere", {0, 0, 0, 0, 0, 4, 0.5f}, COL_C_ucZoneCapsule, {0, 0, 0, 0.5f}, COL_C_ucZoneSphere, {1, 0, 2}, true},
        {"capsule and box", {0, 0, 0, 0, 0, 4, 0.5f}, COL_C_ucZoneCapsule, {0, 0, 0, 1, 1, 1}, COL_C_ucZoneBoxMinMax, {0.6f, 0, 1}, false},
        {"capsules", {0, 0, 0, 0, 0, 4, 0.5f}, COL_C_ucZoneCapsule, {0, 0, 0, 4, 0, 0, 0.5f}, COL_C_ucZoneCapsule, {-2, 1, 2}, true},
        {"a zone of another type", {0, 0, 0}, COL_C_ucZonePoint, {0, 0, 0, 1}, COL_C_ucZoneSphere, {0, 0, 0}, false},
    };
    // Finished: the count in the index byte, the start's zone bits kept.
    const u32 none = kDone | AI_C_ulZoneFromFirst | 1;
    for (const Case& c : cases) {
        GAO_st_GameObject* o = Object();
        GAO_st_GameObject* l = Object(c.otherAt);
        ZoneList(o, {Zone(c.ownType, c.own)});
        ZoneList(l, {Zone(c.otherType, c.other)});
        List(o, {l});
        EXPECT_EQ(Query(AI_C_ulOverlapStart, o), c.overlap ? Pair(0, 0, 0, 0) : none) << c.what;
        // Mixed pairs answer the same whichever object holds which shape.
        List(l, {o});
        l->m_ucActivityFlags = GAO_C_ucActive;
        EXPECT_EQ(Query(AI_C_ulOverlapStart, l), c.overlap ? Pair(0, 0, 0, 0) : none) << c.what;
    }
}

TEST_F(ZoneQuery, RotationMovesABoxesCentreButNotItsExtentsAndScaleGrowsOnlyRadii)
{
    // A box 2 long in x centred at (1, 0, 0); the object turned 45 degrees
    // about z puts the centre at (0.707, 0.707, 0) and keeps the extents.
    GAO_st_GameObject* o = Object();
    MTH_st_Matrix& m = static_cast<GAO_st_MatrixPlacement*>(o->m_pPlacement)->m_stMatrix;
    const f32 s = std::sqrt(0.5f);
    const MTH_st_Vector3 x{s, s, 0}, y{-s, s, 0};
    MTH_fn_vSetRow(&m, 0, &x);
    MTH_fn_vSetRow(&m, 1, &y);
    ZoneList(o, {Zone(COL_C_ucZoneBoxMinMax, {0, -0.1f, -0.1f, 2, 0.1f, 0.1f})});
    auto probe = [&](MTH_st_Vector3 at) {
        GAO_st_GameObject* l = Object(at);
        ZoneList(l, {Sphere({0, 0, 0}, 0.01f)});
        List(o, {l});
        return !(Query(AI_C_ulOverlapStart, o) & kDone);
    };
    EXPECT_TRUE(probe({s + 0.99f, s, 0}));   // along world x, within the unrotated extent 1
    EXPECT_FALSE(probe({s, s + 0.2f, 0}));   // the rotated box would reach here, the world box does not
    EXPECT_FALSE(probe({2, 0, 0}));          // the unmoved box's end

    // Scaled by 2 along x: sphere and capsule radii double, box extents stay.
    struct Case {
        COL_st_Zone* zone;
        MTH_st_Vector3 probeAt;
        bool overlap;
    };
    GAO_st_GameObject* scaled = Object();
    MTH_st_Matrix& n = static_cast<GAO_st_MatrixPlacement*>(scaled->m_pPlacement)->m_stMatrix;
    n.m[0][0] = 2.0f;
    const std::vector<Case> cases = {
        {Sphere({0, 0, 0}, 1), {0, 1.9f, 0}, true},
        {Zone(COL_C_ucZoneCapsule, {0, 0, 0, 0, 0, 1, 1}), {0, 1.9f, 0.5f}, true},
        {Zone(COL_C_ucZoneBoxMinMax, {-1, -1, -1, 1, 1, 1}), {0, 1.1f, 0}, false},
        {Zone(COL_C_ucZoneBoxMinMax, {-1, -1, -1, 1, 1, 1}), {0, 0.9f, 0}, true},
    };
    for (const Case& c : cases) {
        GAO_st_GameObject* l = Object(c.probeAt);
        ZoneList(l, {Sphere({0, 0, 0}, 0.01f)});
        ZoneList(scaled, {c.zone});
        List(scaled, {l});
        EXPECT_EQ(!(Query(AI_C_ulOverlapStart, scaled) & kDone), c.overlap) << c.probeAt.y;
    }
}

TEST_F(ZoneQuery, PairsComeInTableOrderThenTheNextListedObject)
{
    // Own zones: 0 without bit 5, 1 and 2 taking part. Listed object A has
    // zones overlapping own zone 1 (its zones 0 and 2), B one zone.
    GAO_st_GameObject* o = Object();
    ZoneList(o, {Sphere({0, 0, 0}, 5, 0), Sphere({0, 0, 0}, 1), Sphere({100, 0, 0}, 1)});
    GAO_st_GameObject* a = Object();
    ZoneList(a, {Sphere({0, 0, 0}, 1), Sphere({50, 0, 0}, 1), Sphere({0, 0, 1}, 1)});
    GAO_st_GameObject* b = Object();
    ZoneList(b, {Sphere({100, 0, 1}, 1)});
    List(o, {a, b});

    const u32 first = Query(AI_C_ulOverlapStart, o);
    EXPECT_EQ(first, Pair(0, 1, 0, 1));
    const u32 second = Query(first, o);
    EXPECT_EQ(second, Pair(0, 1, 2, 1));
    const u32 third = Query(second, o);
    EXPECT_EQ(third, Pair(1, 2, 0, 1));
    EXPECT_EQ(AI_fn_poColZoneQueryObject(o, third), b);
    const u32 end = Query(third, o);
    EXPECT_EQ(end & (kDone | AI_C_ulOverlapRestart | 0xFF), kDone | 2);
    EXPECT_EQ(Query(end, o), end);

    // A mask the listed objects lack skips them; -1 takes every one.
    b->m_ulIdentityFlags |= 0x4000;
    EXPECT_EQ(Query(AI_C_ulOverlapStart, o, 0x4000), Pair(1, 2, 0, 1));
    EXPECT_EQ(Query(AI_C_ulOverlapStart, o, 0x8000) & kDone, kDone);
}

TEST_F(ZoneQuery, SubjectsWithoutTakingZonesOrWithLongListsFinish)
{
    GAO_st_GameObject* o = Object();
    ZoneList(o, {Sphere({0, 0, 0}, 1, 0)});
    GAO_st_GameObject* l = Object();
    ZoneList(l, {Sphere({0, 0, 0}, 1)});
    List(o, {l});
    EXPECT_EQ(Query(AI_C_ulOverlapStart, o), AI_C_ulOverlapStart | kDone);

    // 300 listed objects, none overlapping: the walk ends after index 255.
    GAO_st_GameObject* p = Object();
    ZoneList(p, {Sphere({0, 0, 0}, 1)});
    GAO_st_GameObject* far = Object({50, 0, 0});
    ZoneList(far, {Sphere({0, 0, 0}, 1)});
    List(p, std::vector<GAO_st_GameObject*>(300, far));
    EXPECT_EQ(Query(AI_C_ulOverlapStart, p) & (kDone | 0xFF), kDone | 255);
    EXPECT_EQ(Query(AI_C_ulOverlapStart, nullptr) & kDone, kDone);
}

// The most listed objects, each with the most zones, none overlapping the
// own zones: a query asked from the start looks at every pair and ends past
// the last listed object.
TEST_F(ZoneQuery, AQueryOverTheMostPairsFindsNoneAndEndsPastTheLastListedObject)
{
    GAO_st_GameObject* o = Object();
    GAO_st_GameObject* far = Object({50, 0, 0});
    std::vector<COL_st_Zone*> own, other;
    for (u32 i = 0; i < 64; ++i) {
        own.push_back(Sphere({0, 0, 0}, 1));
        other.push_back(Sphere({0, 0, 0}, 1));
    }
    ZoneList(o, own);
    ZoneList(far, other);
    List(o, std::vector<GAO_st_GameObject*>(255, far));
    EXPECT_EQ(Query(AI_C_ulOverlapStart, o) & (kDone | 0xFF), kDone | 255);
}

TEST_F(ZoneQuery, TheZoneConditionHoldsForTwoOverlappingZones)
{
    ASSERT_TRUE(AI_fn_bCreateConditionWaits());
    AI_fn_vConnectFunctions();
    GAO_st_GameObject* o = Object();
    GAO_st_GameObject* l = Object({2, 0, 0});
    ZoneList(o, {Sphere({0, 0, 0}, 1)});
    ZoneList(l, {Sphere({0, 0, 0}, 1)});
    List(o, {l});
    s32 ints[6] = {-1, -1, -1, -1, -1, -1};
    f32 floats[6] = {-1, -1, -1, -1, -1, -1};
    u32 words[6] = {};
    AI_fn_vStageWaitInts(ints);
    AI_fn_vStageWaitFloats(floats);
    AI_fn_vStageWaitWords(words);
    ASSERT_GT(AI_fn_lAddConditionWait(0.0f, o, 0, 0, 6, 0, 0), 0);
    AI_st_ConditionWaitList* w = AI_g_pstConditionWaits;
    const s32 i = AI_fn_lGetWaitCount() - 1;
    w->m_lCurrentIndex = i;
    w->m_pstCurrent = &w->m_astWaits[i];
    std::memset(w->m_aucResultCounts, 0, sizeof w->m_aucResultCounts);
    EXPECT_TRUE(w->m_apfnConditions[6](w));
    EXPECT_EQ(AI_fn_pstResultObject(0), l);
    AI_fn_vSetConditionCalls(nullptr);
    AI_fn_vFreeConditionWaits();
}

// A zone query pays the pairs it tests from its run's budget: a loop of
// queries over the most listed objects of the most zones, none overlapping
// the own zones, ends with the budget's line after a bounded count of turns;
// over one listed object of one zone the same loop finishes.
class ZoneQueryWalks : public RunCallTest {
protected:
    void TearDown() override
    {
        for (GAO_st_GameObject* o : m_Made)
            FreeStoreObject(o);
        RunCallTest::TearDown();
    }
    // An active object at `at` of `zones` unit spheres about its origin.
    GAO_st_GameObject* ZoneObject(MTH_st_Vector3 at, u32 zones)
    {
        GAO_st_GameObject* o = NewStoreObject();
        m_Made.push_back(o);
        GAO_st_MatrixPlacement* m = &m_Placements.emplace_back();
        MTH_fn_vSetIdentity(&m->m_stMatrix);
        MTH_fn_vSetRow(&m->m_stMatrix, 3, &at);
        o->m_pPlacement = m;
        o->m_pstExtended = &m_Extended.emplace_back();
        o->m_pstBounds = &m_Bounds.emplace_back();
        std::vector<void*>& table = m_ZoneTables.emplace_back();
        for (u32 i = 0; i < zones; ++i) {
            COL_st_Zone* z = &m_Zones.emplace_back();
            COL_fn_vResetZone(z);
            z->m_ucShapeType = COL_C_ucZoneSphere;
            z->m_uwFlags = 0x20;
            z->m_stShape.m_af[3] = 1.0f;
            table.push_back(z);
        }
        COL_st_ZoneList* l = &m_ZoneLists.emplace_back();
        l->m_uwZoneCount = u16(zones);
        l->m_ppZones = table.data();
        o->m_pstExtended->m_pstZoneList = l;
        o->m_ulIdentityFlags =
            GAO_C_ulPlacement | GAO_C_ulMatrix | GAO_C_ulExtended | GAO_C_ulBounds | GAO_C_ulZoneList;
        o->m_ucActivityFlags = GAO_C_ucActive;
        return o;
    }
    void List(GAO_st_GameObject* o, std::vector<GAO_st_GameObject*> listed)
    {
        std::vector<GAO_st_GameObject*>& v = m_Lists.emplace_back(std::move(listed));
        o->m_ulIdentityFlags |= GAO_C_ulOverlapList;
        o->m_pstExtended->m_ppOverlap = v.data();
        o->m_pstExtended->m_uwOverlapCount = u16(v.size());
    }
    static GAO_st_GameObject*& Querying()
    {
        static GAO_st_GameObject* o = nullptr;
        return o;
    }
    static u32& Queries()
    {
        static u32 n = 0;
        return n;
    }

    std::vector<GAO_st_GameObject*> m_Made;
    // Deques keep the addresses that objects point to.
    std::deque<GAO_st_MatrixPlacement> m_Placements;
    std::deque<GAO_st_ExtendedBlock> m_Extended;
    std::deque<COL_st_ObjectBounds> m_Bounds;
    std::deque<COL_st_Zone> m_Zones;
    std::deque<std::vector<void*>> m_ZoneTables;
    std::deque<COL_st_ZoneList> m_ZoneLists;
    std::deque<std::vector<GAO_st_GameObject*>> m_Lists;
};

TEST_F(ZoneQueryWalks, ALoopOfQueriesOverTheMostPairsEndsWithTheBudget)
{
    constexpr s32 kTurns = 20;
    // Each turn tests 255 * 64 * 64 pairs, each at what placing and comparing
    // two zones costs (16 items); the turn the budget ends is counted too.
    constexpr u64 kMostTurns = u64(AI_C_ulNodeBudget) * AI_C_ulWorkNodeItems / (255ull * 64 * 64 * 16) + 1;
    static_assert(kMostTurns < u64(kTurns) / 2);
    m_pContext->m_stFunctions.m_apfnSlots[kSeen] = [](void*, const u32*) -> u32 {
        AI_fn_lColZoneQuery(AI_C_ulOverlapStart, Querying(), -1);
        ++Queries();
        return 0;
    };
    struct Case {
        u32 listed;
        u32 zones;
        bool budget;
    };
    for (const Case& c : {Case{255, 64, true}, Case{1, 1, false}}) {
        SCOPED_TRACE(c.listed);
        GAO_st_GameObject* o = ZoneObject({0, 0, 0}, c.zones);
        List(o, std::vector<GAO_st_GameObject*>(c.listed, ZoneObject({50, 0, 0}, c.zones)));
        Querying() = o;
        Queries() = 0;
        AI_fn_vReportRepeatedErrors();
        ErrorLog log;
        Run(Object(Model({Loop(NodeWriter(), kTurns)})));
        if (c.budget) {
            EXPECT_LE(Queries(), kMostTurns) << "tested past what the budget pays";
            EXPECT_EQ(log.Count("a run past its budget of nodes"), 1u);
        } else {
            EXPECT_EQ(Queries(), u32(kTurns));
            EXPECT_EQ(log.Count("a run past its budget of nodes"), 0u);
        }
    }
}

// A cast's ignore list is read from an array as long as the script made it:
// a loop of casts over an array of 1,000,000 cells naming no object pays each
// walk from its run's budget, ending with the budget's line after a bounded
// count of cells read, where its own nodes alone would let it finish its 400
// turns. A list that is full (255 objects) takes nothing more, so the rest of
// the array is not read: over an array of one object's cell the loop
// finishes. (No scene: the cast itself hits nothing.)
class IgnoreArrayWalks : public RunCallTest {};

TEST_F(IgnoreArrayWalks, ALoopOfCastsOverAMillionElementArrayEndsWithTheBudget)
{
    constexpr s32 kElements = 1000000;
    constexpr s32 kTurns = 400;
    const u64 ulMostTurns = u64(AI_C_ulNodeBudget) * AI_C_ulWorkNodeItems / kElements;
    ASSERT_LT(ulMostTurns, u64(kTurns) / 2);
    struct Case {
        const char* name;
        bool object;  // every cell names the running object, or none names any
        bool budget;
    };
    const Case cases[] = {
        {"cells naming no object", false, true},
        {"an object's cell, filling the list", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Vector local at 0 (the segment's ends), the counter at 16.
        NodeWriter body;
        const AI_st_ArrayHandle h = AI_fn_hCreateArray(4, kElements, AI_C_ucObjectArrayKind, nullptr, 0);
        body.Call(623, 5, W, false)
            .Node(0, 18, 9 | (9 << 8))
            .Local(9, 0)
            .Node(0, 18, 9 | (9 << 8))
            .Local(9, 0)
            .Int(1)
            .Int(1)
            .Int(s32(h));
        GAO_st_GameObject* o = Object(Model({Loop(body, kTurns, 16, 20)}));
        AI_st_Array* a = AI_fn_pGetArray(h);
        ASSERT_NE(a, nullptr);
        ASSERT_GE(a->m_lCapacity, kElements);
        const u32 ulCell = c.object ? Trov::PointerToCell(o) : 0u;
        std::fill_n(reinterpret_cast<u32*>(a->m_pData), kElements, ulCell);
        a->m_lCount = kElements;
        SeenCalls().clear();
        ErrorLog log;
        Run(o);
        const size_t turns = SeenCalls().size();
        if (c.budget) {
            EXPECT_LE(turns, ulMostTurns) << "read past what the budget pays";
            EXPECT_GE(turns, ulMostTurns * 9 / 10) << "the budget, not something else, ends it";
            EXPECT_EQ(log.Count("a run past its budget of nodes"), 1u);
        } else {
            EXPECT_EQ(turns, size_t(kTurns));
            EXPECT_EQ(log.Count("a run past its budget of nodes"), 0u);
        }
        AI_fn_lDestroyArray(h);
    }
}

}  // namespace
}  // namespace kova_test
