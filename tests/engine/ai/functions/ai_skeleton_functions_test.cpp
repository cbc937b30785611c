// The skeleton functions as AI code calls them: bone requests queued on the
// current object's chain in the skeleton module's shared list, applied by
// id 1312, and the actor's bone settings.
#include "engine/ai/functions/ai_skeleton_functions.h"
#include "engine/ai/ai_script_data.h"
#include "engine/animation/skl_requests.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/foundation/eng_clock.h"
#include "tests/engine/ai/functions/ai_animation_fixture.h"
#include "tests/engine/animation/skeleton_rig.h"

#include <cmath>

namespace {

using kova_test::AnimatedObjectTest;
using kova_test::Rig;

// Each test gets a freshly started skeleton module and its own arm rig, so request numbers start
// at 0 and no pose carries over from another test.
class SkeletonFunctions : public AnimatedObjectTest {
protected:
    void SetUp() override
    {
        AnimatedObjectTest::SetUp();
        SKL_fn_vInitSkeletonModule();
        m_pRig = std::make_unique<Rig>(kova_test::ArmParents(), kova_test::ArmRest());
        Target(&m_pRig->o);
        m_fSavedFrameTime = ENG_fn_pdGetClock()->m_fGameFrameTime;
    }
    // Undoes the set-up in reverse: the rig goes while the skeleton module still exists, and the
    // base fixture goes last.
    void TearDown() override
    {
        // The clock outlives the fixture, so a frame time set by one test would change how far
        // rate-limited bones move in the next.
        ENG_fn_pdGetClock()->m_fGameFrameTime = m_fSavedFrameTime;
        m_pRig.reset();
        SKL_fn_vFreeSkeletonModule();
        AnimatedObjectTest::TearDown();
    }
    // Reads a slot of the shared list by the number a queuing call answered; valid only while the
    // module is started.
    static SKL_st_BoneRequest& Request(u32 i) { return SKL_fn_pstGetSkeletonModule()->m_pstRequests[i]; }
    std::unique_ptr<Rig> m_pRig;
    f32 m_fSavedFrameTime = 0.0f;
};

TEST_F(SkeletonFunctions, RequestsOfOneActorLinkInQueueOrder)
{
    const s32 first = s32(Call(1305, {1, 0x0123, V(0, 0, 1), F(0.0f), 2, 0x80}));
    const s32 second = s32(Call(1304, {2, 0x0123, V(1, 0, 0), V(0, 1, 0), F(0.0f), 0x83}));
    // The answers are slot numbers, and the checks below index the list with them, so a refused
    // request (-1) has to stop the test here.
    ASSERT_EQ(first, 0);
    ASSERT_EQ(second, 1);
    EXPECT_EQ(Request(0).m_uwNext, 1);
    EXPECT_EQ(Request(1).m_uwNext, SKL_C_uwEndOfChain);
    EXPECT_EQ(m_pRig->a()->m_uwRequestHead, 0);
    EXPECT_EQ(m_pRig->a()->m_uwRequestTail, 1);

    struct Case {
        u32 index;
        u8 kind, bone, mode, flag;
    };
    // Request 1 was queued with 0x83, which splits into mode 3 and flag 1. Request 0 was given
    // mode 2 without the 0x80 bit, so its flag stays 0; the 0x80 in its last cell does not set it.
    for (const Case& c : std::vector<Case>{{0, 2, 1, 2, 0}, {1, 1, 2, 3, 1}}) {
        const SKL_st_BoneRequest& r = Request(c.index);
        EXPECT_EQ(r.m_ucOperation, c.kind) << c.index;
        EXPECT_EQ(r.m_ucBone, c.bone) << c.index;
        EXPECT_EQ(r.m_ucSpace, c.mode) << c.index;
        EXPECT_EQ(r.m_ucFlags, c.flag) << c.index;
        EXPECT_EQ(r.m_uwAxes, 0x0123) << c.index;
        EXPECT_NE(r.m_pfnOperation, nullptr) << c.index;
    }
    EXPECT_EQ(Request(1).m_stSecond.y, 1.0f);
}

TEST_F(SkeletonFunctions, APositionRequestPlacesTheBoneOrMovesItNoFasterThanItsRate)
{
    // With 0.1 s a frame, a rate of 2 allows a step of 0.2, while a rate of 0 sets no limit and
    // the bone arrives at once.
    ENG_fn_pdGetClock()->m_fGameFrameTime = 0.1f;
    Call(1310, {2, V(2, 3, 4), F(0.0f), 1, 0});
    Call(1312);
    EXPECT_NEAR(m_pRig->Model(2).m[3][0], 2.0f, 1e-4f);
    EXPECT_NEAR(m_pRig->Model(2).m[3][1], 3.0f, 1e-4f);
    EXPECT_NEAR(m_pRig->Model(2).m[3][2], 4.0f, 1e-4f);
    EXPECT_EQ(m_pRig->a()->m_uwRequestHead, SKL_C_uwEndOfChain) << "applied and emptied";

    // The target is 5 away but one frame allows 2 * 0.1 = 0.2, so the bone stops at z 0.2.
    Call(1310, {0, V(0, 0, 5), F(2.0f), 1, 0});
    Call(1312);
    EXPECT_NEAR(m_pRig->Model(0).m[3][2], 0.2f, 1e-4f);
    // Id 1311 moves relative to the present place: 0.1 is below the 0.2 limit, so z goes from 0.2
    // to 0.3.
    Call(1311, {0, V(0, 0, 0.1f), F(2.0f), 1, 0});
    Call(1312);
    EXPECT_NEAR(m_pRig->Model(0).m[3][2], 0.3f, 1e-4f) << "within the limit: whole";
}

TEST_F(SkeletonFunctions, AChainIsPosedAtOnce)
{
    static u8 chain[] = {1, 0};
    static u16 axes[] = {0x0123};
    static MTH_st_Vector3 directions[] = {{0, 1, 0}};
    static MTH_st_Vector3 positions[] = {{0, 0, 1}};
    // No call of 1312 follows: the matrices must already be changed when this one returns.
    EXPECT_EQ(Call(1314, {Cell(chain), Cell(axes), Cell(directions), Cell(positions), 0, 0x81}), 1u);
    kova_test::ExpectMatrixNear(m_pRig->Model(0), kova_test::Translation(0, 0, 1));
    // Bone 2 is not posed itself; it rests 2 along x and takes over bone 0's shift of 1 along z.
    kova_test::ExpectMatrixNear(m_pRig->Model(2), kova_test::Translation(2, 0, 1));  // carried
    EXPECT_EQ(Call(1315, {0, Cell(axes), Cell(directions), Cell(positions), 0, 0x81}), 0u) << "no chain";
}

TEST_F(SkeletonFunctions, SettingsAreTheActorsAndRequestsNeedAnActor)
{
    // Every value differs (0.5 up to 8.5), so a shifted or short copy shows; index 8 is the last
    // one.
    static f32 block[9];
    for (u32 i = 0; i < 9; ++i)
        block[i] = f32(i) + 0.5f;
    Call(1317, {Cell(block)});
    EXPECT_EQ(m_pRig->a()->m_afMotionParams[8], 8.5f);
    // Written only into script data that holds all nine.
    auto* out = static_cast<f32*>(AI_fn_pvNewScriptData(9 * sizeof(f32)));
    Call(1316, {Cell(out)});
    EXPECT_EQ(out[3], 3.5f);
    EXPECT_FALSE(kova_test::CallNodeRefuses(1316, {Cell(out)}));
    EXPECT_TRUE(kova_test::CallNodeRefuses(1316, {0x12340u}));
    // One float into the block leaves 32 of its 36 bytes, too few for nine floats.
    EXPECT_TRUE(kova_test::CallNodeRefuses(1316, {Cell(out + 1)}));  // eight left
    EXPECT_TRUE(kova_test::CallNodeRefuses(1316, {Cell(block)}));    // the program's memory
    EXPECT_FALSE(kova_test::CallNodeRefuses(1317, {Cell(block)}));   // read from there
    AI_fn_vFreeScriptData(out);
    // Only the low 8 bits are compared: 0x1FE comes back as 0xFE.
    Call(1319, {0x1FE});
    EXPECT_EQ(Call(1320) & 0xFFu, 0xFEu);

    EXPECT_EQ(s32(Call(1300)), -1) << "nothing plays";
    EXPECT_EQ(Call(1301) & 0xFFu, 0u);

    // Without the actor flag the request is refused with -1, though the rig is still there. The
    // flag is put back so that tear-down meets the object as it was built.
    m_pRig->o.m_ulIdentityFlags &= ~GAO_C_ulActor;
    EXPECT_EQ(s32(Call(1310, {0, V(0, 0, 1), F(0.0f), 1, 0})), -1);
    m_pRig->o.m_ulIdentityFlags |= GAO_C_ulActor;
}

}  // namespace
