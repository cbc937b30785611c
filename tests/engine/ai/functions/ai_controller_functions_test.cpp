// The character-controller engine functions through their ids: the sizes a
// controller is made with, its movement modes, teleport, resize and release
// through the queue, the group defaults of later controllers, and the
// answers without a controller.
#include "engine/ai/functions/ai_controller_functions.h"
#include "engine/physics/phy_controllers.h"
#include "tests/engine/ai/functions/ai_physics_fixture.h"

namespace {

// Fixture for controller tests: each controller belongs to the current target object, which later
// calls by id act on, so a test sets up its target before calling.
class ControllerFunctions : public AiPhysicsTest {
protected:
    void TearDown() override
    {
        // Id 1691 changes group defaults that later controllers pick up, so field 2 is set again
        // after each test.
        PHY_fn_vSetGroupField(2, 1);
        AiPhysicsTest::TearDown();
    }
    // A controller made through id 2377 (value 0) for a new target with one
    // body; its creation stored when asked.
    PHY_st_Controller* Controller(bool bDefer = false)
    {
        // The new body's object becomes the target before 2377 runs, and deferral is switched only
        // after that, so it governs the controller's creation and not the body setup.
        Bodies(1);
        Defer(bDefer);
        // A zero cell comes back as a null pointer, which is why callers assert on the result
        // before using it.
        return static_cast<PHY_st_Controller*>(Trov::CellToPointer(Call(2377, {V(0.5f, 0, 2), F(0.0f), F(0.7f)})));
    }
    // The mode is a three-bit field inside the flags word, so it ranges from 0 to 7.
    static u32 Mode(const PHY_st_Controller* c) { return (c->m_ulFlags >> PHY_C_ulCtrlModeShift) & 7u; }
};

TEST_F(ControllerFunctions, ACapsuleIsMadeFromTheSizeAndItsValueIsNeverZero)
{
    PHY_st_Controller* c = Controller(true);
    // Width 0.5 halves to radius 0.25 and height 2 halves to 1.0, so the height leaves out the
    // rounded caps.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ((std::vector<f32>{c->m_fRadius, c->m_fSecondExtent, c->m_fHalfHeight}),
              (std::vector<f32>{0.25f, 0.25f, 1.0f}));
    // The call passed 0 as the value, yet the record and the queued creation both hold 0.1.
    EXPECT_EQ(c->m_fStepOffset, 0.1f);
    const std::vector<QueuedCommand> made = StoredWithId(0);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].F(7), 0.1f);
    EXPECT_TRUE(Call(1687));
    EXPECT_EQ(Call(2388), 1u);
    EXPECT_TRUE(Call(2395));
    // The controller is unchanged here; only the deferral switch differs, and the answer of 2395
    // follows it.
    Defer(false);
    EXPECT_FALSE(Call(2395));
}

TEST_F(ControllerFunctions, MovementModesKeepTheSecondStateWord)
{
    PHY_st_Controller* c = Controller();
    ASSERT_NE(c, nullptr);
    // The first call writes mode 3 to both state words; 2399 below then changes only the flags,
    // leaving 3 in the pending word.
    Call(1690, {V(1, 0, 0), V(0, 0, 2)});
    EXPECT_EQ(Mode(c), 3u);
    EXPECT_EQ(c->m_ulPendingAttachMode & 7u, 3u);
    EXPECT_EQ(c->m_stPendingAttach.z, 2.0f);
    Call(2399, {V(0, 4, 0)});
    EXPECT_EQ(Mode(c), 1u);
    EXPECT_EQ(c->m_ulPendingAttachMode & 7u, 3u);
    EXPECT_EQ(c->m_stMotion.y, 4.0f);
    for (const auto& [id, mode] : std::vector<std::pair<u16, u32>>{{1682, 2}, {1683, 4}, {1693, 5}}) {
        Call(id, {V(0, 0, 1), V(0, 0, 1)});
        EXPECT_EQ(Mode(c), mode) << id;
    }
    // 5 is the mode of 1693, the last id in the loop, which therefore writes the pending word as
    // 1690 does.
    EXPECT_EQ(c->m_ulPendingAttachMode & 7u, 5u);

    // Teleport: both positions, on the ground, command 2 raised to the centre.
    c->m_ulFlags |= PHY_C_ulCtrlInAir;
    // Deferral starts only now, so the teleport is the one command 2 in the queue.
    Defer(true);
    EXPECT_EQ(Call(2380, {V(1, 2, 3)}), 4u);
    EXPECT_EQ(c->m_ulFlags & PHY_C_ulCtrlInAir, 0u);
    EXPECT_EQ(c->m_ulPendingAttachMode & 7u, 0u);
    MTH_st_Vector3 v{};
    Call(2391, {}, &v);
    EXPECT_EQ(v.z, 3.0f);
    Call(2398, {}, &v);
    EXPECT_EQ(v.x, 1.0f);
    ASSERT_EQ(StoredWithId(2).size(), 1u);
    // The readers give back the feet at z 3, while the command carries the capsule's centre: 3 + 1
    // + 0.25 = 4.25.
    EXPECT_FLOAT_EQ(StoredWithId(2)[0].F(3), 3.0f + 1.0f + 0.25f);

    // Resize keeps the feet; command 4; release forgets the controller.
    EXPECT_EQ(Call(2381, {V(1, 0, 2)}), 8u);
    EXPECT_EQ(c->m_fRadius, 0.5f);
    EXPECT_EQ(Call(2384, {F(0.3f)}), 2u);
    EXPECT_EQ(Call(2379), 1u);
    EXPECT_EQ(StoredWithId(1)[0].aulArgs[0], c->m_ulControllerIndex);
    // The release is still only queued, yet the object already answers that it has no controller.
    EXPECT_FALSE(Call(1687));
}

// Moving the object (348) or setting its matrix (347) takes its character
// controller along, raised to the capsule's centre like a teleport.
TEST_F(ControllerFunctions, PlacingTheObjectMovesItsController)
{
    PHY_st_Controller* c = Controller();
    ASSERT_NE(c, nullptr);
    GAO_st_GameObject* o = m_pContext->m_pstTargetObject;
    Defer(true);
    Call(348, {V(1, 2, 3)});
    EXPECT_EQ(GAO_fn_pstGetPosition(o)->z, 3.0f);
    ASSERT_EQ(StoredWithId(2).size(), 1u);
    EXPECT_EQ(StoredWithId(2)[0].F(1), 1.0f);
    EXPECT_FLOAT_EQ(StoredWithId(2)[0].F(3), 3.0f + 1.0f + 0.25f);

    // The matrix is passed by address, in a block aligned to 16 bytes.
    auto* m = static_cast<MTH_st_Matrix*>(ENG_fn_pAlignedAlloc16(sizeof(MTH_st_Matrix)));
    m_apBlocks.push_back(m);
    *m = MTH_st_Matrix{};
    m->m[0][0] = m->m[1][1] = m->m[2][2] = m->m[3][3] = 1.0f;
    m->m[3][0] = 5.0f;
    m->m[3][2] = -1.0f;
    Call(347, {Trov::PointerToCell(m)});
    EXPECT_EQ(GAO_fn_pstGetMatrix(o)->m[3][0], 5.0f);
    // The queue still holds the command from 348, so the one from 347 is at index 1.
    ASSERT_EQ(StoredWithId(2).size(), 2u);
    EXPECT_EQ(StoredWithId(2)[1].F(1), 5.0f);
    EXPECT_FLOAT_EQ(StoredWithId(2)[1].F(3), -1.0f + 1.0f + 0.25f);
}

TEST_F(ControllerFunctions, RecordValuesAreSetAndRead)
{
    PHY_st_Controller* c = Controller();
    ASSERT_NE(c, nullptr);
    MTH_st_Vector3 v{};
    Call(1685, {V(0, 0, -4)});
    Call(1686, {}, &v);
    EXPECT_EQ(v.z, -4.0f);
    Call(2389, {V(0, 1, 0)});
    Call(2390, {}, &v);
    EXPECT_EQ(v.y, 1.0f);
    c->m_stVelocity = {5, 0, 0};
    Call(2392, {}, &v);
    EXPECT_EQ(v.x, 5.0f);
    c->m_ulCollisionFlags = 4;
    EXPECT_EQ(Call(2378), 4u);
    Call(2386, {0x30});
    EXPECT_EQ(c->m_ulActiveGroups, 0x30u);
    // These two take whole numbers and store them as floats, 2 becoming 2.0, whereas 1681 below
    // takes the float's bits.
    Call(2383, {2});
    Call(2385, {7});
    EXPECT_EQ(c->m_fGravityScale, 2.0f);
    EXPECT_EQ(c->m_fPushStrength, 7.0f);
    Call(1681, {0, F(3.5f)});
    EXPECT_EQ(AsFloat(Call(1680, {0})), 3.5f);
    // Slot 1 was not written, so it reads zero and shows that slot 0 was set alone.
    EXPECT_EQ(AsFloat(Call(1680, {1})), 0.0f);
}

TEST_F(ControllerFunctions, GroupDefaultsShapeLaterControllers)
{
    // The defaults are copied when a controller is made, so this has to come before Controller().
    Call(1691, {40, 8});
    PHY_st_Controller* c = Controller();
    ASSERT_NE(c, nullptr);
    // Word 0 and word 2 are the upper halves of the two 64-bit masks.
    EXPECT_EQ(c->m_aulGroupWords[0], 1u << 8);
    EXPECT_EQ(c->m_aulGroupWords[1], 0u);
    // Bit 40 is bit 8 of the upper half, and the width of 8 gives eight ones from there: 0xFF <<
    // 8.
    EXPECT_EQ(c->m_aulGroupWords[2], 0xFFu << 8);
    EXPECT_EQ(c->m_aulGroupWords[3], 0u);
}

TEST_F(ControllerFunctions, PairFlagsBetweenTwoObjectsNeedBothBodies)
{
    // The component is kept because the next Bodies call moves the target on to another object.
    PHY_st_Component* pA = Bodies(2);
    GAO_st_GameObject* a = m_pContext->m_pstTargetObject;
    Bodies(1);
    GAO_st_GameObject* b = m_pContext->m_pstTargetObject;
    Defer(true);
    EXPECT_EQ(Call(1694, {Trov::PointerToCell(a), 1, Trov::PointerToCell(b), 0, 8}), 4u);
    ASSERT_EQ(StoredWithId(53).size(), 1u);
    EXPECT_EQ(StoredWithId(53)[0].aulArgs[1], Trov::PointerToCell(pA->m_stInstances.m_ppBodies[1]));
    EXPECT_EQ(StoredWithId(53)[0].aulArgs[3], 8u);
    // The first object has bodies 0 and 1, so index 2 is one past the end and the call answers 0.
    EXPECT_EQ(Call(1694, {Trov::PointerToCell(a), 2, Trov::PointerToCell(b), 0, 8}), 0u);
    EXPECT_EQ(Call(1694, {Trov::PointerToCell(a), 255, Trov::PointerToCell(b), 0, 8}), 0u) << "no extra body";
}

TEST_F(ControllerFunctions, WithoutAControllerNothingIsQueuedOrRead)
{
    // The target has a body but no controller, so the zeros below come from the missing controller
    // alone.
    Bodies(1);
    Defer(true);
    const u32 v = V(1, 1, 1);
    for (const auto& [id, cells] : std::vector<std::pair<u16, std::vector<u32>>>{
             {2379, {}}, {2380, {v}}, {2381, {v}}, {2384, {1}}, {1682, {v}}, {1690, {v, v}}, {1685, {v}},
             {2383, {1}}, {2386, {1}}, {2389, {v}}, {1687, {}}, {1684, {}}, {1688, {0}}, {2378, {}}, {2399, {v}}})
        EXPECT_EQ(Call(id, cells), 0u) << id;
    EXPECT_EQ(Queue()->m_ulCount, 0u);
    for (u16 id : {2391, 2398, 2392, 1686, 2390}) {
        // The nines show that each reader really writes zeros instead of leaving the output as it
        // was.
        MTH_st_Vector3 out{9, 9, 9};
        Call(id, {}, &out);
        EXPECT_EQ(out.x + out.y + out.z, 0.0f) << id;
    }
}

}  // namespace
