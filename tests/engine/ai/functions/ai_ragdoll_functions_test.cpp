// The ragdoll engine functions as scripts reach them: through the ids of the
// registration list, with their arguments in cells, on the AI context's
// target object.
#include "engine/ai/ai_context.h"
#include "engine/ai/functions/ai_function_list.h"
#include "engine/ai/functions/ai_function_call.h"
#include "engine/physics/phy_ragdoll.h"
#include "tests/engine/physics/phy_component_fixture.h"

#include <bit>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// Calls the ragdoll functions by id and checks what they leave in the physics group table and in
// the ragdoll of the target object. Group calls work on the currently selected group, ragdoll
// calls on the context's target, so a test selects or targets first. No physics step runs here, so
// requests stay pending and a test writes step results into the ragdoll itself.
class RagdollFunctions : public PhysicsComponentTest {
protected:
    void SetUp() override
    {
        PhysicsComponentTest::SetUp();
        // The selection outlives a call, so each test starts from none rather than from what an
        // earlier one left.
        PHY_fn_vPhysGroupSelect(PHY_C_ucNoGroup);
        m_pContext = std::make_unique<AI_st_Context>();
        m_pPrevious = AI_g_pstContext;
        AI_g_pstContext = m_pContext.get();
    }
    void TearDown() override
    {
        // The global pointer goes back before the fixture, and with it the context it points to,
        // is destroyed.
        AI_g_pstContext = m_pPrevious;
        PhysicsComponentTest::TearDown();
    }

    // Calls engine function id with the cells; its 32-bit answer.
    static u32 Call(u16 uwId, std::vector<u32> aulCells = {}, void* pResult = nullptr)
    {
        return kova_test::CallEngineFunction(uwId, std::move(aulCells), pResult);
    }
    // A cell is 32 bits wide, so a float travels as its bit pattern, not as a converted integer.
    static u32 F(f32 f) { return std::bit_cast<u32>(f); }

    void Target(GAO_st_GameObject* o) { m_pContext->m_pstTargetObject = o; }
    // Reads through m_pstDynamics unchecked, so the object needs an attached physics component.
    static PHY_st_Ragdoll* RagdollOf(GAO_st_GameObject* o)
    {
        return static_cast<PHY_st_Ragdoll*>(o->m_pstDynamics->m_stInstances.m_pRagdoll);
    }

    std::unique_ptr<AI_st_Context> m_pContext;
    AI_st_Context* m_pPrevious = nullptr;
};

TEST_F(RagdollFunctions, GroupsAreMadeAndFilledThroughTheirIds)
{
    for (u8 g = 0; g < 4; ++g)
        EXPECT_EQ(Call(2220, {2}), g);
    EXPECT_EQ(Call(2220, {2}), 255u) << "all four taken";

    // Vectors travel in cells: they live in static storage, below 4 GB.
    static const MTH_st_Vector3 axis{0.0f, 1.0f, 0.0f}, swing{1.0f, 0.0f, 0.0f};
    Call(2223, {1});
    Call(2227, {1, PHY_C_ucJointSpherical, 7, 3, Cell(&axis)});
    Call(2228, {1, F(0.1f), F(0.2f), F(0.3f)});
    // The first two floats land crosswise, 2.0 in m_fB and 1.0 in m_fA; none of the values from
    // 2228 remain in the four fields checked below.
    Call(2229, {1, Cell(&swing), F(2.0f), F(1.0f), F(3.0f), F(4.0f)});
    Call(2224);
    Call(2227, {0, PHY_C_ucJointRevolute, 1, 2, Cell(&axis)});  // no group selected: nothing
    const PHY_st_PhysGroup* g = PHY_fn_pstPhysGroup(1);
    // Only bit 1 is set, for joint 1; had the call for joint 0 after the deselection worked, the
    // mask would be 0x3.
    EXPECT_EQ(g->m_uwJointMask, 0x2);
    const PHY_st_PhysGroupJoint& j = g->m_astJoints[1];
    EXPECT_EQ(j.m_ucBoneA, 7);
    EXPECT_EQ(j.m_ucBoneB, 3);
    EXPECT_EQ(j.m_stAxis.y, 1.0f);
    EXPECT_EQ(j.m_stSwingAxis.x, 1.0f);
    EXPECT_EQ((std::vector<f32>{j.m_fA, j.m_fB, j.m_fC, j.m_fD}), (std::vector<f32>{1.0f, 2.0f, 3.0f, 4.0f}));
}

TEST_F(RagdollFunctions, TheTargetsRagdollIsMadeRequestedAndTuned)
{
    GAO_st_GameObject* o = Object();
    Attach(o, Description({{0, 0, 0}}));
    Target(o);
    EXPECT_FALSE(Call(2239)) << "no ragdoll yet";
    EXPECT_FALSE(Call(2237));
    Call(2222, {2});
    PHY_st_Ragdoll* r = RagdollOf(o);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_ucGroup, 2);
    EXPECT_FALSE(Call(2239)) << "current state 4";

    Call(2226, {PHY_C_ucRagdollSimulated, 1, 0, 1});
    EXPECT_EQ(PHY_fn_ucRagdollRequested(r), PHY_C_ucRagdollSimulated);
    // Comparing the whole byte also proves that the argument passed as 0 set no flag.
    EXPECT_EQ(r->m_ucFlags, PHY_C_ucRagdollGravity | 0x10);
    Call(2221, {7});
    // The call only stores the request; the anchor bone itself still reads 255.
    EXPECT_EQ(r->m_ucAnchorRequest, 7);
    EXPECT_EQ(r->m_ucAnchorBone, 255);
    static const MTH_st_Vector3 point{1, 2, 3}, impulse{0, 0, 9};
    Call(2230, {Cell(&point), Cell(&impulse), 4});
    EXPECT_EQ(r->m_ucFlags & PHY_C_ucRagdollImpulsePending, PHY_C_ucRagdollImpulsePending);
    EXPECT_EQ(r->m_stImpulsePoint.z, 3.0f);
    EXPECT_EQ(r->m_stImpulse.z, 9.0f);
    EXPECT_EQ(r->m_ucImpulseBone, 4);
    Call(2234, {F(0.5f)});
    Call(2240, {F(1.5f)});
    EXPECT_EQ(r->m_fRestThreshold, 0.5f);
    EXPECT_EQ(r->m_fInheritance, 1.5f);
    Call(2236, {1});
    EXPECT_EQ(r->m_ucFlags & PHY_C_ucRagdollContactTest, PHY_C_ucRagdollContactTest);
    // Set by hand in place of a physics step, as is the state below, so that the two queries
    // answer true.
    r->m_ucFlags |= PHY_C_ucRagdollContactResult;
    EXPECT_TRUE(Call(2237));
    r->m_ucState = 0x00;
    EXPECT_TRUE(Call(2239));

    // The matrix of the body bound to a bone: the identity without one.
    MTH_st_Matrix m{};
    // The matrix starts zeroed, so the 1 on its diagonal can only come from the call.
    Call(2231, {3}, &m);
    EXPECT_EQ(m.m[0][0], 1.0f);
    EXPECT_EQ(m.m[3][0], 0.0f);

    // A new ragdoll replaces the old one.
    Call(2222, {1});
    // The ragdoll is fetched again because r still points to the replaced one.
    EXPECT_NE(RagdollOf(o), nullptr);
    EXPECT_EQ(RagdollOf(o)->m_ucGroup, 1);

    // Without a physics component nothing is made.
    GAO_st_GameObject* bare = Object();
    Target(bare);
    Call(2222, {0});
    EXPECT_FALSE(Call(2239));
    // Has no expectation of its own: it passes by returning although the target has no ragdoll.
    Call(2226, {1, 0, 0, 0});
}

TEST_F(RagdollFunctions, TemplatesPastTheFourthAndBoneBits)
{
    for (u8 g = 0; g < 4; ++g)
        EXPECT_EQ(Call(2220, {u32(10 + g)}), g);
    // A copy by value, so that the comparison shows any byte the refused fifth request changed.
    const PHY_st_PhysGroupTable before = *PHY_fn_pstGetPhysGroupTable();
    EXPECT_EQ(Call(2220, {99}), 255u);
    EXPECT_EQ(std::memcmp(&before, PHY_fn_pstGetPhysGroupTable(), sizeof before), 0) << "nothing written";

    static const MTH_st_Vector3 axis{0.0f, 0.0f, 1.0f};
    struct Row {
        u32 ulBone;
        u16 uwMask;
    };
    Call(2223, {2});
    // Bits add up over the rows: bone 5 gives 0x20, bone 0 makes it 0x21, and bone 15, the top bit
    // of the 16-bit mask, 0x8021.
    for (const Row& r : {Row{5, 0x20}, Row{0, 0x21}, Row{15, 0x8021}}) {
        Call(2227, {r.ulBone, PHY_C_ucJointRevolute, 1, 2, Cell(&axis)});
        EXPECT_EQ(PHY_fn_pstPhysGroup(2)->m_uwJointMask, r.uwMask) << r.ulBone;
    }
    Call(2224);
}

}  // namespace
