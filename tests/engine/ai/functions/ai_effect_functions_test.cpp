// The effect functions through the typed call, read back from the object's
// own effect list and particle systems, the renderer's effect queue and the
// time of day's flash countdown and sky flash settings, the pool's light
// source and wind, and the current world's viewports.
#include "engine/ai/functions/ai_effect_functions.h"
#include "engine/graphicdxkit/render/ren_effect_kinds.h"

#include "engine/animation/skl_constraint_callbacks.h"
#include "engine/effects/env_environment.h"
#include "engine/effects/par_effect_list.h"
#include "engine/effects/par_emitter_instance.h"
#include "engine/effects/par_generator.h"
#include "engine/effects/par_generator_ref.h"
#include "engine/effects/par_system.h"
#include "engine/effects/par_particles.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/render/ren_connect.h"
#include "engine/graphicdxkit/render/ren_effect_pool.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "tests/engine/ai/functions/ai_engine_call.h"

#include <cstring>
#include <memory>
#include <vector>

namespace kova_test {
namespace {

using C = EngineCall;
// The kind tag that Path hands to the call helper together with its bytes, so the script array is
// built as an array of bytes.
constexpr u8 kByteArray = 1;

// The block is zeroed, so its child slots start null and a path finds only the child that GiveDust
// puts in. The high count matters because the unique_ptr frees the block itself: a release that
// reached zero would free it a second time.
std::unique_ptr<PAR_st_Generator> NewGenerator()
{
    auto g = std::make_unique<PAR_st_Generator>();
    std::memset(g.get(), 0, sizeof(PAR_st_Generator));
    g->m_uwRefCount = 1000;  // the test owns it; references never free it
    return g;
}

// Run passes m_Object as the object each call acts on. It starts with no identity flags, so it has
// neither an effect list nor a dust block until GiveList or GiveDust adds one, and a case that
// calls neither sees the answers for a bare object.
class EffectFunctions : public EngineCallTest {
protected:
    void SetUp() override
    {
        EngineCallTest::SetUp();
        REN_fn_vConnect();  // the world makes and reads its viewports through the renderer
        // Only the pointer is set here. GAO_C_ulExtended stays clear until GiveList or GiveDust
        // raises it, together with the flag of what they attach.
        m_Object.m_pstExtended = &m_Extended;
    }
    void TearDown() override
    {
        // Freeing the list also disposes of what its entries own, such as the emitter instance
        // that GeneratorsAndEventBits stores in entry 0, so a test must not free that itself.
        if (m_pList)
            PAR_fn_vFreeEffectList(m_pList);
        // The reference still points to m_pRootGenerator. The generators are members and die after
        // TearDown has returned, so the reference has to go here, while they exist.
        if (m_pDust)
            PAR_fn_vDestroyGeneratorRef(m_pDust);
        EngineCallTest::TearDown();
    }
    // An effect list of the element kinds on the object.
    PAR_st_EffectList& GiveList(const std::vector<u32>& kinds)
    {
        // Call this once per test: m_pList holds a single list, and that one is what TearDown
        // frees.
        m_pList = PAR_fn_pstCreateEffectList(u32(kinds.size()));
        for (size_t i = 0; i < kinds.size(); ++i)
            m_pList->m_pstEntries[i].m_ulKind = kinds[i];
        // The flags are or-ed in rather than assigned, so a list and a dust block can sit on the
        // same object.
        m_Object.m_ulIdentityFlags |= GAO_C_ulEffectList | GAO_C_ulExtended;
        m_Extended.m_pstEffectList = m_pList;
        return *m_pList;
    }
    // A dust block whose template defines child 0 (and nothing more): the
    // child generator, or the one given.
    PAR_cl_ParticleSystemInstance& GiveDust(PAR_st_Generator* pChild = nullptr)
    {
        // Passing the root generator as its own child gives a template that contains itself, which
        // the depth test uses to get levels without end.
        m_pRootGenerator->m_ast_Children[0].m_pst_Child = pChild ? pChild : m_pChildGenerator.get();
        // The reference is created from null and wired by hand: first its own generator pointer,
        // then the system's through PAR_fn_lSetSystemGenerator. The system returned at the end is
        // what the tests call the root.
        m_pDust = PAR_fn_pstCreateGeneratorRef(nullptr);
        m_pDust->m_pst_Generator = m_pRootGenerator.get();
        PAR_fn_lSetSystemGenerator(m_pRootGenerator.get(), m_pDust->m_po_System);
        m_Object.m_ulIdentityFlags |= GAO_C_ulParticles | GAO_C_ulExtended;
        m_Extended.m_pstGenerator = m_pDust;
        return *m_pDust->m_po_System;
    }
    // Null until a call has made the child. The template naming a child is not enough: the
    // system's own slot fills when a path first reaches it, so read this after the Run and not
    // before.
    PAR_cl_ParticleSystemInstance* Child0() const
    {
        const PAR_st_GeneratorRef* c = m_pDust->m_po_System->m_apst_Children[0];
        return c ? c->m_po_System : nullptr;
    }
    // Cells are raw 32-bit words, so floats, booleans and addresses go through the C helpers
    // first. Pass AI_C_ucKindVector for an id that answers a vector, since the default reads one
    // word.
    CallResult Run(u16 uwId, const std::vector<u32>& cells, u8 ucKind = AI_C_ucKindWord)
    {
        return Call()(uwId, ucKind, cells, &m_Object);
    }
    // Each byte is one step down the tree, and an empty path names the root. Byte 1 leads to child
    // 0 and byte 2 to child 1; bytes 0 and 17 lead to child 0 as well.
    u32 Path(const std::vector<u8>& bytes) { return C::Int(Call().Array<u8>(bytes, kByteArray)); }
    u32 Vec(f32 x, f32 y, f32 z) { return C::Cell(Call().Vector(x, y, z)); }

    GAO_st_GameObject m_Object{};
    GAO_st_ExtendedBlock m_Extended{};
    PAR_st_EffectList* m_pList = nullptr;
    PAR_st_GeneratorRef* m_pDust = nullptr;
    std::unique_ptr<PAR_st_Generator> m_pRootGenerator = NewGenerator();
    std::unique_ptr<PAR_st_Generator> m_pChildGenerator = NewGenerator();
};

TEST_F(EffectFunctions, ElementVectorsAndDirections)
{
    PAR_st_EffectList& l = GiveList({PAR_C_ulElementEmitter, PAR_C_ulElementTrail});
    Run(1183, {0x100, Vec(0.0f, 3.0f, 4.0f)});  // element 0 by the cell's low 8 bits
    // A reference into the live entry, so the checks below see what later calls write without
    // fetching it again.
    const MTH_st_Matrix& m = l.m_pstEntries[0].m_st_Matrix;
    // The direction is row 1 of the matrix and is stored at unit length: (0, 3, 4) has length 5,
    // which gives (0, 0.6, 0.8).
    EXPECT_FLOAT_EQ(m.m[1][0], 0.0f);
    EXPECT_FLOAT_EQ(m.m[1][1], 0.6f);
    EXPECT_FLOAT_EQ(m.m[1][2], 0.8f);
    EXPECT_FLOAT_EQ(Run(1184, {0}, AI_C_ucKindVector).Vector().z, 0.8f);

    // The position is row 3 of the matrix, so z = 3 lands in m[3][2], and 1182 reads the same row
    // back.
    Run(1181, {1, Vec(1.0f, 2.0f, 3.0f)});
    EXPECT_EQ(l.m_pstEntries[1].m_st_Matrix.m[3][2], 3.0f);
    EXPECT_EQ(Run(1182, {1}, AI_C_ucKindVector).Vector().y, 2.0f);

    // A copy, because m follows the entry. The null vector has no length to divide by, and the
    // call must leave the whole matrix as it was, not just row 1.
    const MTH_st_Matrix before = m;
    Run(1183, {0, Vec(0.0f, 0.0f, 0.0f)});  // no direction to take
    EXPECT_EQ(std::memcmp(&before, &m, sizeof m), 0);
    // The list has two elements, so index 2 is the first one out of range: the write is dropped
    // and the read answers a zero vector.
    Run(1181, {2, Vec(9.0f, 9.0f, 9.0f)});  // past the count
    EXPECT_EQ(Run(1182, {2}, AI_C_ucKindVector).Vector().x, 0.0f);
}

TEST_F(EffectFunctions, ListAndElementFlags)
{
    PAR_st_EffectList& l = GiveList({PAR_C_ulElementEmitter, PAR_C_ulElementTrail, PAR_C_ulElementTracker});
    EXPECT_EQ(Run(1180, {}).Word(), 3u);
    // 1199 is true when there is no list; the bare object in
    // WithoutListOrDustBlockTheAnswersAreNeutral answers 1.
    EXPECT_FALSE(Run(1199, {}).Bool());
    // 1200 tells a trail from other kinds: element 1 is one, element 0 is an emitter.
    EXPECT_TRUE(Run(1200, {1}).Bool());
    EXPECT_FALSE(Run(1200, {0}).Bool());

    Run(1187, {C::Bool(true)});
    EXPECT_TRUE(l.m_ulFlags & PAR_C_ulListSuspended);
    EXPECT_TRUE(Run(1197, {}).Bool());
    Run(1187, {C::Bool(false)});
    EXPECT_FALSE(Run(1197, {}).Bool());

    // The flags are taken before the calls, so comparing whole words proves that switching an
    // element off and on changes its disabled bit and no other.
    const u32 ulFlags1 = l.m_pstEntries[1].m_ulFlags;
    const u32 ulFlags2 = l.m_pstEntries[2].m_ulFlags;
    Run(1188, {1, C::Bool(true)});
    EXPECT_EQ(l.m_pstEntries[1].m_ulFlags, ulFlags1 | PAR_C_ulElementDisabled);
    EXPECT_TRUE(Run(1198, {1}).Bool());
    Run(1188, {1, C::Bool(false)});
    EXPECT_EQ(l.m_pstEntries[1].m_ulFlags, ulFlags1 & ~PAR_C_ulElementDisabled);
    Run(1186, {2});
    EXPECT_EQ(l.m_pstEntries[2].m_ulFlags, ulFlags2 | PAR_C_ulElementRestart);
    // 1186 restarted element 2 alone; 1185 takes no index and marks the whole list, so elements 0
    // and 1 gain the bit here.
    Run(1185, {});
    for (u32 i = 0; i < 3; ++i)
        EXPECT_TRUE(l.m_pstEntries[i].m_ulFlags & PAR_C_ulElementRestart) << i;
}

TEST_F(EffectFunctions, StoppingClearsTheRunningFlag)
{
    PAR_st_EffectList& l = GiveList({PAR_C_ulElementTrail, PAR_C_ulElementTrail, PAR_C_ulElementTracker});
    l.m_pstEntries[0].m_ulFlags = PAR_C_ulElementActive;
    l.m_pstEntries[1].m_ulFlags = PAR_C_ulElementActive;
    // 1193 asks whether the trails are all running. One stopped trail makes it false, although
    // element 0 still runs.
    EXPECT_TRUE(Run(1193, {}).Bool()) << "the tracker does not count";
    EXPECT_TRUE(Run(1194, {1}).Bool());
    Run(1190, {1});
    EXPECT_FALSE(Run(1194, {1}).Bool());
    EXPECT_FALSE(Run(1193, {}).Bool());
    // 1189 stops what is left and answers how many elements it stopped: 1 now, because element 1
    // was stopped above, and 0 on the repeat.
    EXPECT_EQ(Run(1189, {}).Int(), 1) << "only element 0 still ran";
    EXPECT_EQ(l.m_pstEntries[0].m_ulFlags & PAR_C_ulElementActive, 0u);
    EXPECT_EQ(Run(1189, {}).Int(), 0);
}

TEST_F(EffectFunctions, GeneratorsAndEventBits)
{
    PAR_st_EffectList& l = GiveList({PAR_C_ulElementEmitter, PAR_C_ulElementEmitter, PAR_C_ulElementTrail});
    auto* pInstance = PAR_fn_pstCreateEmitterInstance();
    ASSERT_NE(pInstance, nullptr);
    pInstance->m_uwFlags = PAR_C_uwEmitting;
    l.m_pstEntries[0].m_p_Object = pInstance;  // the list owns it
    // 1196 asks whether an element's generator has finished. An emitting one has not, an emitter
    // element without an instance counts as finished, and a trail answers false because it has no
    // generator to ask about.
    EXPECT_FALSE(Run(1196, {0}).Bool());
    EXPECT_TRUE(Run(1196, {1}).Bool()) << "no generator, none active";
    EXPECT_FALSE(Run(1196, {2}).Bool()) << "not a generator";
    // 1195 puts the same question to the whole list: the one emitting instance holds it at false,
    // and clearing that instance's flag is enough to turn it, since element 1 has none.
    EXPECT_FALSE(Run(1195, {}).Bool());
    pInstance->m_uwFlags = 0;
    EXPECT_TRUE(Run(1195, {}).Bool());

    l.m_pstEntries[1].m_ulStartMask = 1u << 3;
    l.m_pstEntries[2].m_ulStartMask = 1u << 3;  // a trail takes no event
    // The cell is 35, and 35 & 31 = 3. The answer is the number of elements started: element 1
    // counts, while the trail with the same mask does not.
    EXPECT_EQ(Run(1201, {3 | 0x20}).Word(), 1u) << "bit 3, by the low 5 bits";
    EXPECT_TRUE(l.m_pstEntries[1].m_ulFlags & PAR_C_ulElementActive);
    // The started mask remembers the event bit. That is why the second 1201 with the same bit
    // answers 0, even though the element's start mask still holds it.
    EXPECT_EQ(l.m_pstEntries[1].m_ulStartedMask, 1u << 3);
    EXPECT_EQ(Run(1201, {3}).Word(), 0u) << "started once for the bit";
}

TEST_F(EffectFunctions, WithoutListOrDustBlockTheAnswersAreNeutral)
{
    // Neutral does not mean zero throughout: the rows expecting 1 are questions whose true answer
    // fits an object with nothing on it. The 2651 row compares the float's bits as a word.
    const struct {
        u16 uwId;
        std::vector<u32> cells;
        u32 ulExpected;
    } rows[] = {
        {1180, {}, 0},
        {1199, {}, 1},
        {1194, {0}, 0},
        {1189, {}, 0},
        {1205, {}, 1},
        {1207, {}, 0},
        {1209, {0}, 1},
        {2651, {C::Float(1.0f)}, C::Float(0.0f)},
        {2653, {Path({})}, 1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Run(r.uwId, r.cells).Word(), r.ulExpected) << "id " << r.uwId;
    // The counter is shared and the fixture does not reset it, so the tests compare it with its
    // value before the call and not with a fixed number.
    const u32 ulTriggers = AI_fn_ulDustTriggerCount();
    Run(1206, {});
    EXPECT_EQ(AI_fn_ulDustTriggerCount(), ulTriggers) << "no dust block, no trigger";
}

TEST_F(EffectFunctions, PathsNameChildrenOfTheRoot)
{
    PAR_cl_ParticleSystemInstance& root = GiveDust();
    EXPECT_EQ(Run(1207, {}).Word(), 1u);
    const struct {
        std::vector<u8> path;
        bool bChild;
    } rows[] = {{{}, false}, {{0}, true}, {{1}, true}, {{17}, true}};
    for (const auto& r : rows) {
        // Cleared for each row, so that a child's path which wrongly wrote to the root would show
        // as a 7 here.
        root.m_ulBurstMin = 0;
        Run(2656, {Path(r.path), 7, 9});
        // Looked up after the call, because the first child path is what makes child 0. The later
        // rows reach that same child again.
        PAR_cl_ParticleSystemInstance* s = r.bChild ? Child0() : &root;
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->m_ulBurstMin, 7u) << r.path.size();
        EXPECT_EQ(s->m_ulBurstMax, 9u);
        if (r.bChild) {
            EXPECT_EQ(root.m_ulBurstMin, 0u);
            // The child outlives the row, so its value is cleared; otherwise the next path would
            // pass on the 7 left by this one.
            s->m_ulBurstMin = 0;
        }
    }
    // Child 1 is not in the template: the path names nothing.
    Run(2656, {Path({2}), 5, 5});
    EXPECT_EQ(root.m_apst_Children[1], nullptr);
    EXPECT_TRUE(Run(2653, {Path({2})}).Bool());
}

// A template whose child is the template itself has levels without end. A
// path from the script's array goes as deep as the tree's own walks (31
// levels below the root) and no deeper: a longer one names nothing and makes
// nothing, where each of its steps would make a level.
TEST_F(EffectFunctions, APathPastTheTreesDepthNamesNothingAndMakesNoLevel)
{
    PAR_cl_ParticleSystemInstance& root = GiveDust(m_pRootGenerator.get());
    // Follows child 0 down n times from the root and gives null as soon as a level has not been
    // made, so it looks without making anything.
    const auto level = [&](u32 n) {
        PAR_cl_ParticleSystemInstance* s = &root;
        for (u32 i = 0; i < n && s; ++i) {
            const PAR_st_GeneratorRef* c = s->m_apst_Children[0];
            s = c ? c->m_po_System : nullptr;
        }
        return s;
    };
    const struct {
        u32 steps;
        bool named;
    } rows[] = {{PAR_C_ulMaxTreeDepth - 1, true}, {PAR_C_ulMaxTreeDepth, false}, {1000, false}};
    // The order matters. The first row makes the 31 levels that are allowed, so the refused rows
    // start from a full tree: a new reference or a level at PAR_C_ulMaxTreeDepth could come only
    // from them.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.steps);
        const u32 ulReferences = PAR_g_stSystemStats.m_ulReferences;
        Run(2656, {Path(std::vector<u8>(r.steps, 1)), 7, 9});
        if (r.named) {
            ASSERT_NE(level(r.steps), nullptr);
            EXPECT_EQ(level(r.steps)->m_ulBurstMin, 7u);
        } else {
            EXPECT_EQ(PAR_g_stSystemStats.m_ulReferences, ulReferences) << "a level was made";
            EXPECT_EQ(level(PAR_C_ulMaxTreeDepth), nullptr);
        }
    }
}

TEST_F(EffectFunctions, ShapesRangesAndColours)
{
    PAR_cl_ParticleSystemInstance& root = GiveDust();
    // The range comes reversed, 5 to 2. The larger bound is brought down to the smaller, so both
    // radii end at 2 and the minimum never passes the maximum.
    Run(2658, {Path({}), C::Float(5.0f), C::Float(2.0f)});
    EXPECT_EQ(root.m_ulShape, 3u);
    EXPECT_EQ(root.m_fRadiusMin, 2.0f);
    EXPECT_EQ(root.m_fRadiusMax, 2.0f);
    Run(2660, {Path({}), C::Float(1.0f), C::Float(4.0f)});
    EXPECT_EQ(root.m_ulShape, 2u);
    EXPECT_EQ(root.m_fRadiusMin, 1.0f);
    Run(2661, {Path({}), Vec(1, 2, 3), Vec(4, 5, 6)});
    EXPECT_EQ(root.m_ulShape, 1u);
    EXPECT_EQ(root.m_st_ExtentMax[2], 6.0f);

    // The colours are packed as alpha, red, green, blue from the high byte down, each with its own
    // strength. For 0x80FF0000 at 0.5, red goes from 1 to 0.5, while alpha stays 0x80 / 255 = 128
    // / 255: the strength does not scale it.
    Run(2666, {Path({}), 0x80FF0000u, 0xFF00FF00u, C::Float(0.5f), C::Float(1.0f)});
    EXPECT_TRUE(root.m_bColorOverride);
    const f32 expectedA[4] = {0.5f, 0.0f, 0.0f, 128.0f / 255.0f};
    const f32 expectedB[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(root.m_st_ColorOverrideA[i], expectedA[i]) << i;
        EXPECT_FLOAT_EQ(root.m_st_ColorOverrideB[i], expectedB[i]) << i;
    }
}

TEST_F(EffectFunctions, EmittingAtTheRootReachesItsChildren)
{
    PAR_cl_ParticleSystemInstance& root = GiveDust();
    Run(2656, {Path({1}), 1, 1});  // makes child 0
    ASSERT_NE(Child0(), nullptr);
    // The empty path switches the root and passes the value down to children that exist, which is
    // why child 0 has to be made first.
    Run(2664, {Path({}), C::Bool(true)});
    EXPECT_TRUE(root.m_bEmitting);
    EXPECT_TRUE(Child0()->m_bEmitting);
    Run(2664, {Path({1}), C::Bool(false)});
    EXPECT_FALSE(Child0()->m_bEmitting);
    EXPECT_TRUE(root.m_bEmitting) << "a child's path changes the child only";
}

TEST_F(EffectFunctions, ADustTriggerCountsAndRecordsTheObject)
{
    GiveDust();
    const u32 ulBefore = AI_fn_ulDustTriggerCount();
    Run(1206, {});
    EXPECT_EQ(AI_fn_ulDustTriggerCount(), ulBefore + 1);
    // The object is recorded by address as well as counted, so this reads back the object that Run
    // passed in.
    EXPECT_EQ(AI_fn_pstLastDustObject(), &m_Object);
    Run(1208, {16});  // no such child: the dust effect alone
    EXPECT_EQ(AI_fn_ulDustTriggerCount(), ulBefore + 2);
}

TEST_F(EffectFunctions, PooledRequestsPastTheFramesLimitAreDropped)
{
    // The request queue is shared between tests. It is emptied here so that the counts below start
    // from zero, and again at the end so that no request is left for a later test.
    REN_fn_vResetEffectPool();
    m_Object.m_uwStateFlags = GAO_C_uwStateNoBroadPhase;
    Run(2670, {1, 1, 0, Vec(0, 0, 0), Vec(1, 1, 1)});
    EXPECT_EQ(REN_fn_ulPendingEffectRequests(), 0u) << "state flag 0x8 refuses";
    m_Object.m_uwStateFlags = 0;
    // Two requests more than the queue holds. The surplus is dropped without replacing or growing
    // anything, so the pending count stops exactly at the limit.
    for (u32 i = 0; i < REN_C_ulEffectRequests + 2; ++i)
        Run(2670, {1, 1, 0, Vec(0, 0, 0), Vec(1, 1, 1)});
    EXPECT_EQ(REN_fn_ulPendingEffectRequests(), REN_C_ulEffectRequests);
    REN_fn_vResetEffectPool();
}

TEST_F(EffectFunctions, LightningAndItsFlashCountdown)
{
    const struct {
        bool bOn;
        s32 lA, lB;
        bool bLightning;
    } rows[] = {{true, 1, 2, true}, {true, 0, 2, false}, {true, 1, 0, false}, {false, 1, 2, false}};
    for (const auto& r : rows) {
        // The flag starts at the opposite of what the row expects, so a call that wrote nothing
        // would fail. Lightning needs the switch on and both numbers non-zero.
        ENV_bLightningOn = !r.bLightning;
        Run(2671, {C::Bool(r.bOn), C::Int(r.lA), C::Int(r.lB)});
        EXPECT_EQ(ENV_bLightningOn, r.bLightning) << r.bOn << " " << r.lA << " " << r.lB;
    }
    ENV_lFlashFrames = 0;
    Run(2680, {});
    EXPECT_EQ(ENV_lFlashFrames, 5);
    ENV_lFlashFrames = 0;
    ENV_bLightningOn = false;
}

TEST_F(EffectFunctions, TheSkyFlashSettingsKeepWhatScriptsGive)
{
    const struct {
        bool bOn;
        s32 lA, lB;
        s32 lKeptA, lKeptB, lSecondFlag;
    } rows[] = {{true, 3, 4, 3, 4, 1}, {true, 0, 4, 0, 0, 0}, {false, 3, 4, 0, 0, 0}};
    for (const auto& r : rows) {
        // The nines differ from both the kept values and the zeros, so a field set to 0 can be
        // told from one left alone.
        ENV_stSkyFlash = ENV_st_SkyFlash{9, 9, 9, 0.0f, 0, 0};
        Run(2671, {C::Bool(r.bOn), C::Int(r.lA), C::Int(r.lB)});
        EXPECT_EQ(ENV_stSkyFlash.m_lA, r.lKeptA) << r.bOn << " " << r.lA;
        EXPECT_EQ(ENV_stSkyFlash.m_lB, r.lKeptB) << r.bOn << " " << r.lA;
        EXPECT_EQ(ENV_stSkyFlash.m_lSecondFlag, r.lSecondFlag) << r.bOn << " " << r.lA;
    }
    EXPECT_EQ(ENV_stSkyFlash.m_fStrength, 0.0f) << "a refused switch leaves the strength";
    // An accepted switch raises the strength to 1, from the 0 that the refused last row left.
    Run(2671, {C::Bool(true), 1, 2});
    EXPECT_EQ(ENV_stSkyFlash.m_fStrength, 1.0f);

    Run(2672, {C::Int(5), C::Int(6)});
    EXPECT_EQ(ENV_stSkyFlash.m_lThirdA, 5);
    EXPECT_EQ(ENV_stSkyFlash.m_lThirdB, 6);
    Run(2672, {C::Int(0), C::Int(6)});
    EXPECT_EQ(ENV_stSkyFlash.m_lThirdA, 0);
    EXPECT_EQ(ENV_stSkyFlash.m_lThirdB, 0) << "b is kept only beside a non-zero a";
    // 2678 writes the second flag as given, whereas 2671 sets it to 1 or 0 according to whether
    // its numbers were accepted.
    Run(2678, {C::Int(7)});
    EXPECT_EQ(ENV_stSkyFlash.m_lSecondFlag, 7);
    ENV_stSkyFlash = ENV_st_SkyFlash{};
    ENV_bLightningOn = false;
}

TEST_F(EffectFunctions, TheFlashDirectionIsTheWindOfThePooledStreaks)
{
    // One kind-49 streak in an empty pool takes record 0; its velocity is
    // 0.8 to 1.2 times the wind on x and y.
    MTH_st_Matrix stAt{};
    for (u32 i = 0; i < 4; ++i)
        stAt.m[i][i] = 1.0f;
    const u32 at = C::Cell(Call().Matrix(stAt));
    // Spawns one streak, reads its velocity and empties the pool again, so each reading finds its
    // streak in record 0.
    auto StreakVelocity = [&](u32 ulAxis) {
        Run(2668, {49, 1, 0, at, 0, 0});
        const f32 f = REN_fn_pstGetEffectPool()->m_astParticles[0].m_afVelocity[ulAxis];
        REN_fn_vResetEffectPool();
        return f;
    };
    REN_fn_vResetEffectPool();
    Run(2677, {Vec(10.0f, -20.0f, 0.0f)});
    const f32 fX = StreakVelocity(0);
    EXPECT_GE(fX, 8.0f);
    EXPECT_LE(fX, 12.0f);
    // Given again after the helper's pool reset, so the second reading does not depend on the wind
    // surviving it. With -20 on y the velocity lies between -24 and -16.
    Run(2677, {Vec(10.0f, -20.0f, 0.0f)});
    const f32 fY = StreakVelocity(1);
    EXPECT_LE(fY, -16.0f);
    EXPECT_GE(fY, -24.0f);

    Run(2677, {Vec(10.0f, 0.0f, 0.0f)});
    Run(2677, {0});
    EXPECT_GE(StreakVelocity(0), 8.0f) << "a null vector leaves the wind";
}

// A burst answers how many particles it made; a script's huge count stops at
// the whole pool, and a refusing allocator stops it at once.
TEST_F(EffectFunctions, APooledBurstStopsWhenThePoolIsTakenOrRefuses)
{
    MTH_st_Matrix stAt{};
    for (u32 i = 0; i < 4; ++i)
        stAt.m[i][i] = 1.0f;
    const u32 at = C::Cell(Call().Matrix(stAt));
    struct Case {
        u32 ulCount;
        s32 lMade;
    };
    // The two huge counts also fix how the cell is read: 0xFFFFFFFF would be -1 as a signed number
    // and make nothing, yet it fills the pool just as 0x7FFFFFFF does.
    for (const Case& c : {Case{0, 0}, Case{5, 5}, Case{REN_C_ulEffectParticles, s32(REN_C_ulEffectParticles)},
                          Case{0x7FFFFFFFu, s32(REN_C_ulEffectParticles)}, Case{0xFFFFFFFFu, s32(REN_C_ulEffectParticles)}}) {
        REN_fn_vResetEffectPool();
        EXPECT_EQ(Run(2668, {0, c.ulCount, 0, at, 0, 0}).Int(), c.lMade) << c.ulCount;
    }
    EXPECT_EQ(Run(2668, {0, 5, 0, 0, 0, 0}).Int(), 0) << "no transform";

    // An allocator that gives three records and then refuses is asked once more.
    static u32 s_ulAsked = 0;
    // The counter is static because the allocator is a plain function pointer, whose lambda can
    // capture nothing; it is therefore set back by hand on each run.
    s_ulAsked = 0;
    const auto pfnAlloc = REN_g_pfnEffectAlloc;
    REN_g_pfnEffectAlloc = [](REN_st_EffectPool* pstPool) -> s32 {
        return ++s_ulAsked <= 3 ? REN_fn_lAllocEffectRecord(pstPool) : -1;
    };
    REN_fn_vResetEffectPool();
    EXPECT_EQ(Run(2668, {0, 0x7FFFFFFFu, 0, at, 0, 0}).Int(), 3);
    // The real allocator goes back before the checks. The count of 4 shows that the burst ends at
    // the first refusal: three records, one refusal, and no further requests out of 0x7FFFFFFF.
    REN_g_pfnEffectAlloc = pfnAlloc;
    EXPECT_EQ(s_ulAsked, 4u);
    REN_fn_vResetEffectPool();
}

TEST_F(EffectFunctions, ALitObjectWithAMatrixBecomesThePoolsLightSource)
{
    LGT_st_Light stLight{};
    GAO_st_MatrixPlacement stPlacement{};
    // Both pointers are set before the object is copied into low memory, since the copy takes them
    // as they stand.
    m_Object.m_pPlacement = &stPlacement;
    m_Extended.m_pstLight = &stLight;
    // The object cell needs an object in low memory.
    GAO_st_GameObject* o = Call().Block(std::vector<GAO_st_GameObject>{m_Object});
    const struct {
        u32 ulIdentity;
        bool bTaken;
    } rows[] = {
        {GAO_C_ulExtended | GAO_C_ulLight | GAO_C_ulPlacement | GAO_C_ulMatrix, true},
        {GAO_C_ulExtended | GAO_C_ulLight | GAO_C_ulPlacement, false},
        {GAO_C_ulExtended | GAO_C_ulPlacement | GAO_C_ulMatrix, false},
    };
    for (const auto& r : rows) {
        // A valid source is put in first, so a refused row has to clear it and not merely leave it
        // unset.
        REN_fn_vSetEffectLightSource(&stLight, &stPlacement);
        o->m_ulIdentityFlags = r.ulIdentity;
        Run(2676, {C::Object(o)});
        // Starts at an address that is neither expected answer, so the getter must write it in
        // both cases, null included.
        const void* pPlacement = &stLight;
        EXPECT_EQ(REN_fn_pstGetEffectLightSource(&pPlacement), r.bTaken ? &stLight : nullptr) << r.ulIdentity;
        EXPECT_EQ(pPlacement, r.bTaken ? &stPlacement : nullptr) << r.ulIdentity;
    }
    o->m_ulIdentityFlags = rows[0].ulIdentity;
    Run(2676, {C::Object(o)});
    Run(2676, {C::Object(nullptr)});
    EXPECT_EQ(REN_fn_pstGetEffectLightSource(nullptr), nullptr) << "no object clears it";
    Run(2676, {C::Object(o)});
    REN_fn_vResetEffectPool();
    EXPECT_EQ(REN_fn_pstGetEffectLightSource(nullptr), nullptr) << "a world re-initialisation clears it";
    // stLight and stPlacement are locals, so the fixture's object drops its pointers to them
    // before they go out of scope.
    m_Object.m_pPlacement = nullptr;
    m_Extended.m_pstLight = nullptr;
}

// The viewport effect settings on viewport 0 of a current world; index 1
// names no viewport.
TEST_F(EffectFunctions, ViewportEffectSettings)
{
    WOR_st_World stWorld{};
    WOR_g_CurrentWorld = &stWorld;
    // Id 1350 makes the viewport, and the low byte of its answer is the viewport's index, 0 here.
    // The calls below name it by that index.
    ASSERT_EQ(Call()(1350, AI_C_ucKindWord, {C::Float(0.0f), C::Float(0.0f), C::Float(1.0f), C::Float(1.0f), 0, 1}).Word() & 0xFF, 0u);
    REN_st_Viewport* v = WOR_fn_pstGetViewport(&stWorld, 0);
    ASSERT_NE(v, nullptr);
    const u32 ulFlags = v->m_ulViewFlags;

    // The missing viewport goes first: its four calls must leave viewport 0 as it was. The pass
    // with index 0 then makes the changes that are checked after the loop.
    for (const u32 n : {1u, 0u}) {
        Run(2674, {n, C::Int(0x1A5)});
        Run(2675, {n, C::Bool(true)});
        Run(2679, {n});
        Run(2681, {n, C::Bool(true), C::Int(5), C::Int(-1), C::Int(8)});
        if (n == 1) {
            EXPECT_EQ(v->m_ucByteB, 0u);
            EXPECT_EQ(v->m_ulViewFlags, ulFlags);
            EXPECT_EQ(v->m_aulWordsB[0], 0u);
        }
    }
    // Only the low byte of the cell is kept: 0x1A5 becomes 0xA5.
    EXPECT_EQ(v->m_ucByteB, 0xA5u);
    EXPECT_EQ(v->m_ulViewFlags, ulFlags | 0x10u | 0x20u);
    EXPECT_EQ(v->m_aulWordsB[0], 1u);
    // The distances arrive as integers and are stored as floats, with negative values kept.
    EXPECT_EQ(v->m_fFocus, 5.0f);
    EXPECT_EQ(v->m_fNearRange, -1.0f);
    EXPECT_EQ(v->m_fFarRange, 8.0f);
    Run(2675, {0, C::Bool(false)});
    Run(2681, {0, C::Bool(false), C::Int(1), C::Int(2), C::Int(3)});
    EXPECT_EQ(v->m_ulViewFlags, ulFlags);
    EXPECT_EQ(v->m_fFarRange, 3.0f) << "the distances are stored with the flag off too";

    // The viewport is deleted while its world is still the current one. The world is a local, so
    // the global must then be cleared and the world's arrays freed by hand.
    WOR_fn_bDeleteViewport(0, &stWorld);
    WOR_g_CurrentWorld = nullptr;
    ENG_fn_vArrayFree(&stWorld.m_stViewports);
    ENG_fn_vArrayFree(&stWorld.m_stFreeViewports);
    ENG_fn_vArrayFree(&stWorld.m_stDisplayList);
}

// A callback record with the x beyond which a point of kind 2 breaks it.
struct Fence {
    // Must stay the first member: the list hands Beyond a pointer to this base, and the cast back
    // to Fence works only if both share one address.
    SKL_st_ConstraintCallback m_stBase;
    f32 m_fLimit;
};

// Breaks for kind 2 alone and only strictly past the limit. With a limit of 100 a point at x = 50
// holds, with 10 it breaks, and the last parameter plays no part.
bool Beyond(const SKL_st_ConstraintCallback* pstSelf, s32 lKind, const MTH_st_Vector3* pstPoint, f32)
{
    return lKind == 2 && pstPoint->x > reinterpret_cast<const Fence*>(pstSelf)->m_fLimit;
}

TEST_F(EffectFunctions, TheConstraintCallbackListHoldsSixteen)
{
    // Seventeen records; only the last, which the full list refuses, breaks
    // for x = 50. Engine code fills the list: a script names no callback
    // record, so its add and remove are refused even for a real one.
    std::vector<Fence> fences(17, Fence{{&Beyond}, 100.0f});
    fences[16].m_fLimit = 10.0f;
    Fence* f = Call().Records(fences);
    auto p = [f](u32 i) { return &f[i].m_stBase; };
    ASSERT_EQ(SKL_fn_ulConstraintCallbackCount(), 0u);
    Run(3045, {C::Cell(nullptr)});
    Run(3045, {C::Cell(p(0))});
    EXPECT_EQ(SKL_fn_ulConstraintCallbackCount(), 0u) << "null and a script's record are refused";
    // The seventeenth add is refused because the list is full. The point at x = 50 shows which one
    // is missing, as that record alone would break for it.
    for (u32 i = 0; i < 17; ++i)
        SKL_fn_bAddConstraintCallback(p(i));
    EXPECT_EQ(SKL_fn_ulConstraintCallbackCount(), 16u);
    const u32 point = Vec(50.0f, 0.0f, 0.0f);
    EXPECT_FALSE(Run(3049, {2, point, C::Float(0.0f)}).Bool()) << "the seventeenth was not added";

    Run(3046, {C::Cell(p(3))});
    EXPECT_EQ(SKL_fn_ulConstraintCallbackCount(), 16u) << "a script removes none either";
    SKL_fn_vRemoveConstraintCallback(p(3));
    EXPECT_EQ(SKL_fn_ulConstraintCallbackCount(), 15u);
    SKL_fn_bAddConstraintCallback(p(16));
    EXPECT_TRUE(Run(3049, {2, point, C::Float(0.0f)}).Bool());
    EXPECT_FALSE(Run(3049, {1, point, C::Float(0.0f)}).Bool());
    // The list is shared and the records live only as long as this test, so they all have to come
    // out. Removing record 3 a second time does no harm.
    for (u32 i = 0; i < 17; ++i)
        SKL_fn_vRemoveConstraintCallback(p(i));
    EXPECT_EQ(SKL_fn_ulConstraintCallbackCount(), 0u);
}

}  // namespace
}  // namespace kova_test

namespace kova_test {
namespace {

// A burst's particles draw their material for frames after the call, and a
// queued request spawns them a frame later: the script's owner letting the
// material go right after the call must leave it alive for them.
TEST_F(EffectFunctions, PooledParticlesKeepTheirMaterialPastItsOwnersRelease)
{
    GAO_st_MatrixPlacement stPlacement{};
    for (u32 i = 0; i < 4; ++i)
        stPlacement.m_stMatrix.m[i][i] = 1.0f;
    const u32 at = C::Cell(Call().Matrix(stPlacement.m_stMatrix));
    m_Object.m_pPlacement = &stPlacement;
    for (const u16 uwId : {u16(2670), u16(2668)}) {
        REN_fn_vResetEffectPool();
        MAT_st_Material* pMaterial = MAT_fn_pstCreateMaterial(0);
        ASSERT_NE(pMaterial, nullptr);
        pMaterial->m_uwRefCount = 1;  // the script's own reference
        if (uwId == 2668)
            Run(2668, {0, 1, C::Cell(pMaterial), at, 0, 0});
        else
            Run(2670, {0, 1, C::Cell(pMaterial), 0, 0});
        // The two ids differ here: 2670 leaves a request waiting, while 2668 has already made its
        // particle. Either way something besides the script must hold the material by now.
        EXPECT_EQ(REN_fn_ulPendingEffectRequests(), uwId == 2670 ? 1u : 0u) << uwId;
        MAT_fn_lReleaseMaterial(pMaterial);  // the script lets its material go
        ASSERT_NE(REN_fn_pstGetEffectPool(), nullptr);
        // Turns the waiting request into a particle, and for 2668 finds nothing to do, so both ids
        // arrive at one live particle. The material was released before this step, so the request
        // must have held its own reference.
        REN_fn_vProcessEffectRequests();
        ASSERT_EQ(REN_fn_pstGetEffectPool()->m_ulLiveCount, 1u) << uwId;
        EXPECT_TRUE(MAT_fn_bIsLiveMaterial(pMaterial)) << uwId << ": a particle still draws it";
        // The object-view pass reads each particle's material flags.
        auto pState = std::make_unique<REN_st_RendererState>();
        int iView = 0;
        pState->m_pstObjectView = &iView;
        // The renderer state is swapped in for the draw alone and put back straight after it,
        // because pState and iView end with this pass.
        REN_st_RendererState* pSaved = REN_g_pstRendererState;
        REN_g_pstRendererState = pState.get();
        std::vector<f32> afOut(4096);
        PAR_fn_ulDrawAllSystems(64, afOut.data());
        REN_g_pstRendererState = pSaved;
        REN_fn_vResetEffectPool();
    }
    m_Object.m_pPlacement = nullptr;
}

// Every id that keeps a script's material past its call names only a live
// material: a number that never was one, an odd one and a material already
// freed are refused at the call, and nothing is made with them.
TEST_F(EffectFunctions, MaterialKeepersRefuseHandlesThatNameNoMaterial)
{
    MTH_st_Matrix stAt{};
    for (u32 i = 0; i < 4; ++i)
        stAt.m[i][i] = 1.0f;
    const u32 at = C::Cell(Call().Matrix(stAt));
    MAT_st_Material* pFreed = MAT_fn_pstCreateMaterial(1);
    ASSERT_NE(pFreed, nullptr);
    const u32 ulFreed = C::Cell(pFreed);
    // The address is kept as a number while the material itself goes, which gives a handle that
    // once was right and no longer is.
    MAT_fn_lReleaseMaterial(pFreed);
    struct Case {
        u16 uwId;
        u32 ulAt;  // the material's cell
        u32 ulCells;
    };
    // ulAt is the material's place among the id's ulCells cells; the other cells stay zero. For
    // 2668 that is cell 2 of 6, with the transform in cell 3.
    for (const Case& c : {Case{2607, 0, 6}, Case{2668, 2, 6}, Case{2670, 2, 5}, Case{1155, 0, 4}, Case{1156, 0, 4},
                          Case{1157, 0, 3}, Case{1158, 0, 4}, Case{2352, 1, 2}, Case{1512, 1, 4}, Case{966, 2, 3}}) {
        for (const u32 ulHandle : {0x12340u, 0x12341u, ulFreed}) {
            std::vector<u32> cells(c.ulCells, 0);
            if (c.uwId == 2668)
                cells[3] = at;
            cells[c.ulAt] = ulHandle;
            REN_fn_vResetEffectPool();
            Run(c.uwId, cells);
            EXPECT_EQ(REN_fn_ulPendingEffectRequests(), 0u) << c.uwId << " " << ulHandle;
            ASSERT_NE(REN_fn_pstGetEffectPool(), nullptr);
            EXPECT_EQ(REN_fn_pstGetEffectPool()->m_ulLiveCount, 0u) << c.uwId << " " << ulHandle;
        }
    }
    REN_fn_vResetEffectPool();
}

}  // namespace
}  // namespace kova_test
