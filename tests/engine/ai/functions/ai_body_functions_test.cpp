// The engine functions of one body, shape or joint of the current object's
// physics component and of the scene's settings, through their ids: the
// commands queued, their effect on the stand-in once replayed, the joints'
// limits and breaking limits, and the answers for parts that do not exist.
#include "engine/ai/functions/ai_body_functions.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_frame_work.h"
#include "tests/engine/ai/functions/ai_physics_fixture.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Engine functions are called by numeric id with a list of cells, and their effect is checked on
// the bodies, shapes and joints of one physics component. With Defer(true) the commands stay in
// the queue, where Stored and StoredWithId show them; after Defer(false), PHY_fn_vReplayCommands
// applies them and the reading ids see the result. The queue keeps its contents between calls, so
// a test that counts commands discards the old ones first. Bodies builds the component, and Shapes
// adds three known shapes to body 0 for the lookups by index, key and id.
class BodyFunctions : public AiPhysicsTest {
protected:
    // Shapes of body 0 put in the component's shape slots: a sphere of radius
    // 1 under key 0, a box of half size (1, 2, 3) under id 4, a capsule of
    // radius 0.5 and height 2 under key 2.
    void Shapes(PHY_st_Component* p)
    {
        GAO_st_GameObject* o = m_pContext->m_pstTargetObject;
        PHY_st_BodyRecord* b = p->m_stInstances.m_ppBodies[0];
        const MTH_st_Matrix m = At(0, 0, 10);
        const MTH_st_Vector3 half{1, 2, 3};
        PHY_st_ShapeRecord* r[3] = {PHY_fn_pCreateSphereShape(o, 1.0f, b, &m), PHY_fn_pCreateBoxShape(o, &half, b, &m),
                                    PHY_fn_pCreateCapsuleShape(o, 0.5f, 2.0f, b, &m)};
        // The sphere and the capsule get a key and the box gets an id, so one set of shapes serves
        // both kinds of lookup: 1814 with {2, 0} finds the capsule by key, with {4, 1} the box by
        // id.
        r[0]->m_ucZoneListIndex = 0;
        r[1]->m_ucZoneSetIndex = 4;
        r[2]->m_ucZoneListIndex = 2;
        for (u8 i = 0; i < 3; ++i) {
            // The stored index equals the slot, so the number a lookup answers can be used
            // directly as a position in m_ppShapes.
            r[i]->m_ucShapeIndex = i;
            p->m_stInstances.m_ppShapes[i] = r[i];
        }
    }
};

TEST_F(BodyFunctions, ForcesAndImpulsesQueueTheirCommandsWithTheirModes)
{
    PHY_st_Component* p = Bodies(2);
    // Deferring comes before the calls so that each command is still in the queue when its words
    // are inspected.
    Defer(true);
    struct Row {
        u16 uwId;
        std::vector<u32> aulCells;
        u32 ulCommand;
        u32 ulMode;  // the last word
        u32 ulAnswer;
    };
    const u32 f = V(1, 2, 3), at = V(4, 5, 6);
    // For id 434 the command follows from the third and fifth cells as 31 + 2 * third + fifth: 1
    // and 0 give 33, 1 and 1 give 34. For id 433 a nonzero fourth cell selects 35 or 36 by the
    // third cell, and a zero one selects 32 or 34. Ids 433 and 434 store 1 in the last word, the
    // others 0, which is what separates 435 from 433 where both give command 35.
    for (const Row& r : std::vector<Row>{{425, {1, f}, 29, 0, 0},
                                         {428, {1, f}, 30, 0, 5},
                                         {429, {1, f, at}, 31, 0, 8},
                                         {430, {1, f, at}, 32, 0, 8},
                                         {431, {1, f, at}, 33, 0, 8},
                                         {432, {1, f, at}, 34, 0, 8},
                                         {433, {1, f, 0, 1}, 35, 1, 0},
                                         {433, {1, f, 1, 1}, 36, 1, 0},
                                         {433, {1, f, 0, 0}, 32, 1, 0},
                                         {433, {1, f, 1, 0}, 34, 1, 0},
                                         {434, {1, f, 1, at, 1}, 34, 1, 0},
                                         {434, {1, f, 1, at, 0}, 33, 1, 0},
                                         {434, {1, f, 0, at, 1}, 32, 1, 0},
                                         {434, {1, f, 0, at, 0}, 31, 1, 0},
                                         {435, {1, f}, 35, 0, 0}}) {
        // Emptying the queue for each row lets the size check below count just this row's command.
        PHY_fn_vDiscardCommands(Queue());
        EXPECT_EQ(Call(r.uwId, r.aulCells), r.ulAnswer) << r.uwId;
        const std::vector<QueuedCommand> c = Stored();
        // This has to be an ASSERT, because the next lines read c[0] and the last word of its
        // arguments.
        ASSERT_EQ(c.size(), 1u) << r.uwId;
        EXPECT_EQ(c[0].ulId, r.ulCommand) << r.uwId;
        // Word 0 is the actor of body 1, and the vector starts at word 1, so F(1) is the x of f.
        EXPECT_EQ(c[0].aulArgs[0], Trov::PointerToCell(ActorOf(p, 1)));
        EXPECT_EQ(c[0].F(1), 1.0f);
        EXPECT_EQ(c[0].aulArgs.back(), r.ulMode) << r.uwId;
        // The impulse of id 433 without torque acts at the body's origin.
        if (r.uwId == 433 && c[0].aulArgs.size() == 8) {
            // Eight words are the actor, three for the vector, three for the point and the mode,
            // which puts the point in words 4 to 6. The size test leaves out the commands that
            // carry no point.
            EXPECT_EQ(c[0].F(4) + c[0].F(5) + c[0].F(6), 0.0f);
        }
    }
    // Past the bodies nothing is queued.
    PHY_fn_vDiscardCommands(Queue());
    // Two bodies have the indices 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(Call(429, {2, f, at}), 0u);
    Call(434, {2, f, 1, at, 1});
    EXPECT_EQ(Queue()->m_ulCount, 0u);
}

TEST_F(BodyFunctions, OneBodysStateIsSetThroughTheQueueAndReadBack)
{
    PHY_st_Component* p = Bodies(2);
    Defer(true);
    // Five setters run while deferred. Each has a reading id one higher (421 and 422, 438 and 439,
    // 440 and 441, 1856 and 1857, 417 and 418), which the checks after the replay use.
    Call(421, {1, V(0, 0, 5)});
    Call(438, {1, F(7)});
    Call(440, {1, F(0.25f)});
    Call(1856, {1, V(0, 1, 0)});
    Call(417, {1, V(3, 4, 5)});
    ASSERT_EQ(StoredWithId(26).size(), 1u);
    EXPECT_EQ(StoredWithId(26)[0].F(4), 7.0f) << "isotropic inertia";
    // The nines show that 422 writes its result even before the replay: z turns from 9 to the
    // body's present velocity of 0, not to the queued 5.
    MTH_st_Vector3 v{9, 9, 9};
    EXPECT_EQ(Call(422, {1}, &v), 1u);
    EXPECT_EQ(v.z, 0.0f) << "not replayed yet";
    Defer(false);
    // The replay must come before the reads below, since until then the setters exist only as
    // queued commands.
    PHY_fn_vReplayCommands();
    EXPECT_EQ(Call(422, {1}, &v), 1u);
    EXPECT_EQ(v.z, 5.0f);
    EXPECT_EQ(AsFloat(Call(439, {1})), 7.0f);
    EXPECT_EQ(AsFloat(Call(441, {1})), 0.25f);
    Call(1857, {1}, &v);
    EXPECT_EQ(v.y, 1.0f);
    EXPECT_TRUE(Call(418, {1}, &v));
    EXPECT_EQ(v.x, 3.0f);
    // Starting from zeros, the 1 read at m[0][0] must have been written by id 415. Row 3 holds the
    // position, so m[3][2] is the z of the (3, 4, 5) set through 417.
    MTH_st_Matrix m{};
    m.m[0][3] = 42;
    EXPECT_TRUE(Call(415, {1}, &m));
    EXPECT_EQ(m.m[3][2], 5.0f);
    EXPECT_EQ(m.m[0][0], 1.0f);
    EXPECT_EQ(m.m[0][3], 42.0f) << "the fourth column is not written";

    // A kinematic body has no velocity to read: the vector is left.
    ActorOf(p, 0)->raiseBodyFlag(NX_BF_KINEMATIC);
    v = {9, 9, 9};
    EXPECT_EQ(Call(422, {5}, &v), 0u);
    EXPECT_EQ(v.x, 9.0f);
    EXPECT_EQ(AsFloat(Call(439, {5})), 0.0f);
    EXPECT_FALSE(Call(453, {5}));
    EXPECT_TRUE(Call(1863));
}

TEST_F(BodyFunctions, ShapesAreFoundByIndexKeyOrIdAndTheirMaskChangesOnce)
{
    // The last argument asks for three shape slots; Shapes stores into them without a check, hence
    // the ASSERT that the table exists.
    PHY_st_Component* p = Bodies(1, 0x12, {}, 3);
    ASSERT_NE(p->m_stInstances.m_ppShapes, nullptr);
    Shapes(p);

    EXPECT_EQ(Call(455), 3u);
    EXPECT_EQ(Call(394, {0}), u32(NX_SHAPE_SPHERE));
    // Slots 0 to 2 are filled, so 3 is the first missing shape, and 255 is its answer because 0
    // could be a real shape type.
    EXPECT_EQ(Call(394, {3}), 255u);
    EXPECT_EQ(AsFloat(Call(1698, {0})), 1.0f);
    EXPECT_EQ(AsFloat(Call(1818, {0})), 1.0f);
    EXPECT_EQ(AsFloat(Call(1820, {0})), 0.0f) << "a sphere is no capsule";
    EXPECT_EQ(AsFloat(Call(1821, {0})), 0.0f);
    EXPECT_EQ(AsFloat(Call(1820, {2})), 0.5f);
    EXPECT_EQ(AsFloat(Call(1821, {2})), 2.0f);
    // Seven floats: one end in 0 to 2, the other in 3 to 5, the radius in 6. Adding the y and z
    // distances below gives 2 whichever of those two axes the capsule lies along.
    static f32 s_afEnds[7];
    EXPECT_EQ(Call(1697, {2, Trov::PointerToCell(s_afEnds)}), 1u);
    // The ends lie half the height apart along the capsule's axis.
    EXPECT_FLOAT_EQ(std::fabs(s_afEnds[1] - s_afEnds[4]) + std::fabs(s_afEnds[2] - s_afEnds[5]), 2.0f);
    EXPECT_EQ(s_afEnds[6], 0.5f);
    // For the sphere the function answers 0 and clears the buffer: the last float held 0.5 from
    // the capsule and must now be 0.
    EXPECT_EQ(Call(1697, {0, Trov::PointerToCell(s_afEnds)}), 0u);
    EXPECT_EQ(s_afEnds[0] + s_afEnds[6], 0.0f);
    MTH_st_Vector3* size = reinterpret_cast<MTH_st_Vector3*>(Trov::CellToPointer(V(0, 0, 0)));
    EXPECT_EQ(Call(1699, {1, Trov::PointerToCell(size)}), 1u);
    EXPECT_EQ(size->z, 6.0f) << "twice the half size";
    // The same holds for box sizes: asking for the sphere replaces the 6 left in z by 0.
    EXPECT_EQ(Call(1699, {0, Trov::PointerToCell(size)}), 0u);
    EXPECT_EQ(size->z, 0.0f);

    // By key, by id; 255 for a key that no shape carries.
    EXPECT_EQ(Call(1814, {2, 0}), 2u);
    EXPECT_EQ(Call(1814, {4, 1}), 1u);
    EXPECT_EQ(Call(1814, {7, 0}), 255u);
    EXPECT_EQ(Call(1813, {7, 0}), 255u);
    EXPECT_EQ(Call(1813, {2, 0}), 0u);

    // Without shape n: false and the identity.
    MTH_st_Matrix* m = reinterpret_cast<MTH_st_Matrix*>(ENG_fn_pAlignedAlloc16(sizeof(MTH_st_Matrix)));
    m_apBlocks.push_back(m);
    // With the matrix zeroed first, a diagonal sum of 4 can only come from an identity that the
    // call wrote.
    std::memset(m, 0, sizeof *m);
    EXPECT_FALSE(Call(1696, {3, Trov::PointerToCell(m)}));
    EXPECT_EQ(m->m[0][0] + m->m[1][1] + m->m[2][2] + m->m[3][3], 4.0f);
    EXPECT_TRUE(Call(1696, {1, Trov::PointerToCell(m)}));
    EXPECT_EQ(m->m[3][2], 20.0f) << "the shape sits 10 above its body";

    // Mask words: clear before set, the whole mask queued once.
    PHY_st_ShapeRecord* s = p->m_stInstances.m_ppShapes[2];
    s->m_aulMask[0] = 0x3;
    s->m_aulMask[1] = 0xF0;
    Defer(true);
    // After the key come two words to set and two to clear, in each pair the higher mask word
    // first. Word 0 is 0x3, loses 0x3 and gains 0x1, leaving 0x1; word 1 is 0xF0, loses 0x10 and
    // gains 0x1, leaving 0xE1.
    EXPECT_GT(s32(Call(1803, {2, 0x01, 0x1, 0x10, 0x3})), 0);
    EXPECT_EQ(Call(1811, {2}), 0x1u) << "bit 0 both cleared and set ends set";
    EXPECT_EQ(Call(1812, {2}), 0xE1u);
    EXPECT_EQ(StoredWithId(12).size(), 1u);
    // Id 1808 does the same for mask words 2 and 3, again higher word first: 0x8 ends in word 3
    // and 0x4 in word 2.
    Call(1808, {2, 0x8, 0x4, 0, 0});
    EXPECT_EQ(Call(1809, {2}), 0x4u);
    EXPECT_EQ(Call(1810, {2}), 0x8u);
    EXPECT_EQ(Call(1803, {7, 1, 1, 0, 0}), 0u) << "no shape with that key";
    Defer(false);
    PHY_fn_vReplayCommands();
    // Both changes must survive in the shape's own mask, although they were queued by two separate
    // calls.
    const NxGroupsMask g = s->m_pShape->getGroupsMask();
    EXPECT_EQ((std::vector<u32>{g.bits0, g.bits1, g.bits2, g.bits3}), (std::vector<u32>{0x1, 0xE1, 0x4, 0x8}));
    Defer(true);

    // Geometry commands by key; replayed they change the shapes.
    PHY_fn_vDiscardCommands(Queue());
    Call(1815, {0, F(2)});
    Call(1817, {2, F(0.25f), F(3)});
    // No shape has key 9, so three calls leave two commands.
    Call(1816, {9, V(1, 1, 1)});
    EXPECT_EQ(Stored().size(), 2u);
    Defer(false);
    PHY_fn_vReplayCommands();
    EXPECT_EQ(AsFloat(Call(1698, {0})), 2.0f);
    EXPECT_EQ(AsFloat(Call(1821, {2})), 3.0f);
    // The record keeps the low byte of the cell: 0x1A5 becomes 0xA5.
    Call(1864, {1, 0x1A5});
    EXPECT_EQ(p->m_stInstances.m_ppShapes[1]->m_ucFlags, 0xA5);
}

TEST_F(BodyFunctions, JointLimitsAndBreakingLimitsByType)
{
    PHY_st_Component* p = Bodies(2, 0x12, {1, 3});  // revolute, prismatic
    EXPECT_EQ(Call(1822), 2u);
    MTH_st_Vector3* lo = reinterpret_cast<MTH_st_Vector3*>(Trov::CellToPointer(V(9, 9, 9)));
    MTH_st_Vector3* hi = reinterpret_cast<MTH_st_Vector3*>(Trov::CellToPointer(V(9, 9, 9)));
    const u32 clo = Trov::PointerToCell(lo), chi = Trov::PointerToCell(hi);

    // The limits are given in the wrong order, low 30 and high 10. The high one is raised to the
    // low one, so both read back as 30.
    Call(1823, {0, V(30, 0, 0), V(10, 0, 0)});
    Call(1824, {0, clo, chi});
    EXPECT_NEAR(lo->x, 30.0f, 1e-3f);
    EXPECT_NEAR(hi->x, 30.0f, 1e-3f);
    EXPECT_EQ(lo->y + lo->z + hi->y + hi->z, 0.0f);

    // An empty range on the prismatic joint is opened to 1e-4 on either side of zero, and it is
    // reported in z where the revolute joint uses x.
    Call(1823, {1, V(0, 0, 0), V(0, 0, 0)});
    Call(1824, {1, clo, chi});
    EXPECT_NEAR(lo->z, -1e-4f, 1e-6f);
    EXPECT_NEAR(hi->z, 1e-4f, 1e-6f);

    // A negative breaking limit is stored as FLT_MAX. Ids 1834 and 1836 set two separate limits,
    // so the 50 given next must not disturb this one.
    Call(1834, {0, F(-1)});
    EXPECT_EQ(AsFloat(Call(1835, {0})), FLT_MAX);
    Call(1836, {0, F(50)});
    EXPECT_EQ(AsFloat(Call(1837, {0})), 50.0f);
    EXPECT_EQ(AsFloat(Call(1835, {0})), FLT_MAX) << "the force stays";

    MTH_st_Vector3* info = reinterpret_cast<MTH_st_Vector3*>(Trov::CellToPointer(V(0, 0, 0)));
    EXPECT_TRUE(Call(1832, {0, Trov::PointerToCell(info)}));
    EXPECT_EQ(info->x, f32(NX_JOINT_REVOLUTE));
    EXPECT_EQ(info->z, 1.0f);

    // Ids 1840 and 1841 write the zero vector for a joint that exists too.
    for (u16 id : {1840, 1841}) {
        // The nines make sure that a zero sum means the vector was written.
        MTH_st_Vector3 v{9, 9, 9};
        Call(id, {0}, &v);
        EXPECT_EQ(v.x + v.y + v.z, 0.0f) << id;
    }

    // A released joint is left alone and counted.
    Call(1838, {0});
    EXPECT_EQ(Call(1833), 1u);
    *lo = {9, 9, 9};
    Call(1824, {0, clo, chi});
    EXPECT_EQ(lo->x, 9.0f);
    // The 5 must not be taken: a released joint reads 0, neither this value nor the earlier
    // FLT_MAX.
    Call(1834, {0, F(5)});
    EXPECT_EQ(AsFloat(Call(1835, {0})), 0.0f);
    EXPECT_FALSE(Call(1832, {0, Trov::PointerToCell(info)}));
    // Releasing the same joint again must not count it twice, so the total stays 1.
    Call(1838, {0});
    EXPECT_EQ(Call(1833), 1u);
    (void)p;
}

TEST_F(BodyFunctions, SceneTimingIgnoresValuesOutOfRange)
{
    // The substep count is not part of the component, so it is saved here and put back at the end;
    // otherwise later tests would run with this test's value.
    const u32 ulSaved = PHY_fn_ulGetSubstepCount();
    Call(1853, {3});
    struct Row {
        u16 uwId;
        std::vector<u32> aulCells;
        u32 ulIterations;
        f32 fTime;
    };
    // The rows build on each other. Counts 0 and 11 are refused and leave the 3, while 10 is
    // accepted. Id 1849 treats its two values separately: a time of 1e-7 is stored as 0, and the
    // count 0x10B is refused, leaving 4, while its time of 0.02 is taken. A time of -1 means the
    // row does not check it.
    for (const Row& r : std::vector<Row>{{1853, {0}, 3, -1},
                                         {1853, {11}, 3, -1},
                                         {1853, {10}, 10, -1},
                                         {1849, {F(1e-7f), 4}, 4, 0.0f},
                                         {1849, {F(0.02f), 0x10B}, 4, 0.02f}}) {
        Call(r.uwId, r.aulCells);
        EXPECT_EQ(Call(1854), r.ulIterations) << r.uwId;
        if (r.fTime >= 0) {
            EXPECT_EQ(AsFloat(Call(1850)), r.fTime) << r.uwId;
        }
    }
    Call(1851, {F(1e-9f)});
    EXPECT_EQ(AsFloat(Call(1852)), 0.0f);
    Call(1851, {F(0.05f)});
    EXPECT_EQ(AsFloat(Call(1852)), 0.05f);

    // The default material through the queue.
    Defer(true);
    EXPECT_EQ(Call(1847, {F(0.75f)}), 2u);
    Call(1843, {F(0.5f)});
    // Two values were set but just one command 57 is expected, so the other call queues a
    // different id.
    EXPECT_EQ(StoredWithId(57).size(), 1u);
    Defer(false);
    PHY_fn_vReplayCommands();
    EXPECT_EQ(AsFloat(Call(1848)), 0.75f);
    EXPECT_EQ(AsFloat(Call(1844)), 0.5f);
    PHY_fn_vSetSubstepCount(ulSaved);
}

TEST_F(BodyFunctions, WithoutAComponentNothingIsQueuedOrRead)
{
    Target(Object());
    Defer(true);
    const u32 v = V(1, 1, 1);
    auto* pMatrix = static_cast<MTH_st_Matrix*>(ENG_fn_pAlignedAlloc16(sizeof(MTH_st_Matrix)));
    m_apBlocks.push_back(pMatrix);
    *pMatrix = At(1, 2, 3);
    const u32 m = Trov::PointerToCell(pMatrix);
    // The vectors and the matrix passed here are valid, so an answer of 0 comes from the absent
    // component and not from a null argument.
    for (const auto& [id, cells] : std::vector<std::pair<u16, std::vector<u32>>>{
             {416, {0, m}}, {417, {0, v}}, {419, {0, v, v, v}}, {421, {0, v}}, {423, {0, v}}, {425, {0, v}},
             {428, {0, v}}, {429, {0, v, v}}, {433, {0, v, 0, 0}}, {434, {0, v, 0, v, 0}}, {435, {0, v}},
             {438, {0, F(1)}}, {440, {0, F(1)}}, {442, {0, F(1)}}, {452, {0, 1}}, {456, {0, 1}}, {1803, {0, 1, 1, 0, 0}},
             {1815, {0, F(1)}}, {1823, {0, v, v}}, {1827, {0, v}}, {1830, {0, v, F(1), F(1)}}, {1834, {0, F(1)}},
             {1838, {0}}, {1856, {0, v}}, {1858, {0, v}}, {1861, {0, 1}}, {1864, {0, 1}}, {2394, {0}}})
        EXPECT_EQ(Call(id, cells), 0u) << id;
    EXPECT_EQ(Queue()->m_ulCount, 0u);
    for (u16 id : {439, 441, 443, 453, 455, 1698, 1811, 1822, 1833, 1835, 1863})
        EXPECT_EQ(Call(id, {0}), 0u) << id;
    // These three answer an index or a type, for which 0 would be a real value, so 255 stands for
    // none.
    for (u16 id : {394, 1813, 1814})
        EXPECT_EQ(Call(id, {0}), 255u) << id;
}

}  // namespace
