// The animation actor, graph and node functions as AI code calls them: by
// id, on the current object's actor.
#include "engine/ai/ai_arrays.h"
#include "engine/ai/functions/ai_animation_functions.h"
#include "engine/animation/ani_bank.h"
#include "engine/animation/ani_connect.h"
#include "engine/animation/ani_phase.h"
#include "tests/engine/ai/functions/ai_animation_fixture.h"
#include "tests/engine/animation/animation_fixture.h"

namespace {

using kova_test::AnimatedObjectTest;
using kova_test::Body;

// The calls go by id through the base fixture, which supplies the actor, its binding and the
// request context used below.
class AnimFunctions : public AnimatedObjectTest {
protected:
    // Stands in as the AI value stack for the phase test. The context keeps raw pointers into it,
    // so it is a member that outlives the calls of a test.
    u32 m_aulStack[8] = {};
};

// The stored low byte is (before & ~mask) | value. In the first case 0x02 survives the mask 0x01
// and all of 0x05 is added, giving 0x07, while the high byte 0x01 stays as it was.
TEST_F(AnimFunctions, FlagsAreSetUnderTheMaskInTheLowByteOnly)
{
    struct Case {
        u16 before;
        u32 value, mask;
        u16 after;
    };
    const std::vector<Case> cases = {
        {0x0102, 0x05, 0x01, 0x0107},  // 0x04 set outside the mask, 0x02 kept
        {0x0100, 0x05, 0x01, 0x0105},
        {0x00FF, 0x00, 0x0F, 0x00F0},
        {0x0000, 0x1FF, 0x1FF, 0x00FF},  // the high byte is out of reach
    };
    for (const Case& c : cases) {
        A()->m_uwFlags = c.before;
        Call(478, {c.value, c.mask});
        EXPECT_EQ(A()->m_uwFlags, c.after) << std::hex << c.before << " " << c.value << " " << c.mask;
    }
    // One shared bit is enough for yes: 0x06 meets the flags in 0x04 although 0x02 is clear. The
    // second query shares only 0x100 with them, which lies above the low byte and does not count.
    A()->m_uwFlags = 0x0104;
    EXPECT_TRUE(Call(477, {0x06}));
    EXPECT_FALSE(Call(477, {0x100 | 0x03}));
}

TEST_F(AnimFunctions, ItemsResolveThroughTheListBeforeTheBank)
{
    std::vector<std::unique_ptr<kova_test::MemSet>> bankItems;
    bankItems.push_back(std::make_unique<kova_test::MemSet>(
        std::vector<kova_test::MemSet::Entry>{{m_Animation.get(), 1, 255}}, u16(31)));
    std::vector<u8> bankList = MakeList(200, bankItems);
    ANI_st_Bank* bank = ANI_fn_pAllocBank();
    ASSERT_NE(bank, nullptr);
    // This one reference is the test's own. The actor gets the pointer without being counted,
    // which is why the pointer is cleared before the bank is released at the end.
    bank->m_uwRefCount = 1;
    ASSERT_TRUE(ENG_fn_bArrayPushPointer(&bank->m_stLists, List(bankList)));
    // The bank's entry is another holder of the list, so its reference is added by hand.
    ++List(bankList)->m_uwRefCount;
    A()->m_pBank = bank;

    struct Case {
        u32 item;
        bool loaded;
    };
    // 200 is in the bank but answers no as long as the actor has a list. The last id is cut to 16
    // bits, so 0x10000 | 101 finds item 101.
    const std::vector<Case> withList = {{100, true}, {kNoFrames, false}, {kOneFrame, true}, {108, false},
                                        {99, false}, {200, false}, {0x10000 | 101, true}};
    for (const Case& c : withList)
        EXPECT_EQ(bool(Call(537, {c.item})), c.loaded) << c.item;
    EXPECT_FLOAT_EQ(CallF(502, {101}), 31.0f);
    EXPECT_EQ(Call(1340, {101, 0xFFFFFFFF}) & 0xFFu, 1u);
    EXPECT_EQ(Call(1340, {200, 0xFFFFFFFF}) & 0xFFu, 0u) << "the list comes first";
    EXPECT_FLOAT_EQ(CallF(462, {101, 0}), 1.0f) << "30 frames at 30 a second";
    // With 1 in the last cell the length is divided by the actor's rate: 30 frames at 30 a second
    // and a rate of 2 make 0.5. An id that resolves to nothing has length 0.
    A()->m_fRate = 2.0f;
    EXPECT_FLOAT_EQ(CallF(462, {101, 1}), 0.5f);
    EXPECT_FLOAT_EQ(CallF(462, {999, 1}), 0.0f);

    // Once the list is gone the bank is searched instead, so the two answers swap: 200 is found
    // and 100 is not.
    ANI_fn_vReleaseAnimList(A()->m_pAnimList);
    A()->m_pAnimList = nullptr;
    EXPECT_TRUE(Call(537, {200}));
    EXPECT_FALSE(Call(537, {100}));
    A()->m_pBank = nullptr;
    ANI_fn_vReleaseBank(bank);
}

TEST_F(AnimFunctions, ChannelVectorsAndMatricesAreReadOnlyWhenTheEvaluationDeliveredThem)
{
    // Each vector carries its channel number in x, so a copy from the wrong channel would show.
    for (u32 n = 0; n < 10; ++n)
        A()->m_astChannelVector[n] = {f32(n), 1.0f, 2.0f};
    A()->m_uwFlags = ANI_C_uwActorVectorTrack3;  // group B: 1, 3, 5, 6
    struct Case {
        u32 channel;
        bool delivered;
    };
    // Channel 9 has a vector but no flag for it, while 10 is past the ten vectors. Both are
    // refused in the same way.
    for (const Case& c : std::vector<Case>{{1, true}, {6, true}, {0, false}, {2, false}, {9, false}, {10, false}}) {
        static MTH_st_Vector3 out;  // cells name static storage, below 4 GB
        // The sevens are there to be overwritten: a refused call must write a zero vector and not
        // leave the caller's old value.
        out = {7, 7, 7};
        EXPECT_EQ(bool(Call(1346, {Cell(&out), c.channel})), c.delivered) << c.channel;
        const MTH_st_Vector3 want = c.delivered ? MTH_st_Vector3{f32(c.channel), 1, 2} : MTH_st_Vector3{};
        EXPECT_EQ(out.x, want.x) << c.channel;
        EXPECT_EQ(out.z, want.z) << c.channel;
    }

    A()->m_astMarkerMatrix[2].m[3][0] = 5.0f;
    // Bit n stands for marker n, so 0x04 makes marker 2 the only valid one.
    A()->m_ucMarkerValid = 0x04;
    static MTH_st_Matrix out;
    EXPECT_TRUE(Call(1343, {Cell(&out), 2}));
    EXPECT_EQ(out.m[3][0], 5.0f);
    // Marker 1 has its bit clear, and 8 and 255 have no bit in the byte at all. All three must
    // give the identity matrix, so one diagonal and one translation cell are spoiled before each
    // call.
    for (u32 n : {1u, 8u, 255u}) {
        out.m[3][0] = 9.0f;
        out.m[0][0] = 0.0f;
        EXPECT_FALSE(Call(1343, {Cell(&out), n})) << n;
        EXPECT_EQ(out.m[3][0], 0.0f) << n;
        EXPECT_EQ(out.m[0][0], 1.0f) << n;
    }
}

TEST_F(AnimFunctions, ScriptByteRateAndFactorAreTheActors)
{
    // The value is kept as a byte, so the 0x100 is lost and 0xA5 is read back.
    Call(470, {0x1A5});
    EXPECT_EQ(Call(469) & 0xFFu, 0xA5u);
    Call(473, {F(1.5f)});
    EXPECT_FLOAT_EQ(CallF(471), 1.5f);
    Call(538, {F(0.25f)});
    EXPECT_FLOAT_EQ(A()->m_fUpdateIntervalScale, 0.25f);
    EXPECT_FALSE(Call(1334));
    // Only the two low bits are written. 0xFF turns 0x0C into 0x0F, then 0x01 clears bit 1 and
    // gives 0x0D; bits 2 and 3 stay set throughout.
    A()->m_ucStateBits = 0x0C;
    Call(2305, {0xFF});
    EXPECT_EQ(A()->m_ucStateBits, 0x0F);
    Call(2305, {0x01});
    EXPECT_EQ(A()->m_ucStateBits, 0x0D);
    EXPECT_EQ(Call(479) & 0xFFFFu, 0xFFFFu) << "the list names no default";
    // The list byte is an offset from the list's first id, so 3 gives 100 + 3 = 103.
    List(m_List)->m_ucListByte = 3;
    EXPECT_EQ(Call(479) & 0xFFFFu, 103u);
}

TEST_F(AnimFunctions, AMorphWeightNeedsAGeometryAndTakesItsValuesOverFirst)
{
    Call(1345, {3, F(0.5f)});
    EXPECT_EQ(A()->m_stChannelValues.m_ulCount, 0u) << "no geometry";
    Body* b = New(0, 1);
    // One weight already held by the geometry. The actor must take it over before the new one is
    // added, or the first write would hide it.
    const GDRV_st_BoneWeight w{7, 0.25f, 1.0f};
    ASSERT_NE(ENG_fn_pArrayPush(&b->g->m_stWeights, sizeof w, &w), nullptr);
    Target(&b->o);
    // The first write clears the untaken flag and leaves two values. The target number is cut to
    // its low byte, so 0x103 means 3.
    Call(1345, {0x103, F(0.5f)});
    EXPECT_FALSE(b->a()->m_uwFlags & ANI_C_uwActorChannelsUntaken);
    EXPECT_EQ(b->a()->m_stChannelValues.m_ulCount, 2u) << "the geometry's value, then target 3";
    ENG_fn_vArrayFree(&b->a()->m_stChannelValues);
}

TEST_F(AnimFunctions, ControlRowsFillNoFurtherThanTheirEntriesAndDriveTheGraph)
{
    Call(490);  // the actor binds the request graph: its links are the variables
    const u16 linkA = C()->m_auwSlotLinks[1], linkB = C()->m_auwSlotLinks[2];
    // Two rows are made and row 0 gets room for two entries. This has to come before the entries
    // themselves, since an entry without room is dropped.
    Call(2300, {2});
    Call(2301, {0, 2});
    // The last cell chooses how an entry follows its row: 0 passes the row's value on, 1 passes
    // one minus it.
    Call(2302, {0, 0, linkA, 0});
    Call(2302, {0, 0, linkB, 1});
    Call(2302, {0, 0, C()->m_auwSlotLinks[3], 2});  // past the entry count: dropped
    const ANI_st_GraphParam& row = ENG_fn_pArrayData<ANI_st_GraphParam>(&B()->m_stParams)[0];
    // Both counts are checked, as the dropped third entry must neither be counted nor make the
    // array grow.
    EXPECT_EQ(row.m_ucTargetCount, 2);
    EXPECT_EQ(row.m_stTargets.m_ulCount, 2u);
    // One write to the row drives both links: linkA gets 0.25 and linkB 1 - 0.25 = 0.75. The third
    // link was never attached and stays at 0.
    Call(2303, {0, F(0.25f)});
    EXPECT_FLOAT_EQ(CallF(533, {linkA}), 0.25f);
    EXPECT_FLOAT_EQ(CallF(533, {linkB}), 0.75f);
    EXPECT_FLOAT_EQ(CallF(533, {C()->m_auwSlotLinks[3]}), 0.0f);
    EXPECT_FLOAT_EQ(CallF(2304, {0}), 0.25f);
    EXPECT_FLOAT_EQ(CallF(2304, {1}), 0.0f);
    Call(2302, {1, 0, linkA, 0});  // row 1 has no entries yet
    EXPECT_EQ(ENG_fn_pArrayData<ANI_st_GraphParam>(&B()->m_stParams)[1].m_ucTargetCount, 0);
    // With two rows, row 5 does not exist. Neither the entry nor the value may reach another row,
    // so linkA still reads 0.25.
    Call(2302, {5, 0, linkA, 0});  // no such row
    Call(2303, {5, F(1.0f)});
    EXPECT_FLOAT_EQ(CallF(533, {linkA}), 0.25f);
}

TEST_F(AnimFunctions, ANegativeStepAdvancesThePhaseByThePeriodLessTheStepModuloThePeriod)
{
    ANI_st_PhaseTrack& t = A()->m_stPhaseTrack;
    // A cycle of length 4 made of four segments of length 1, starting at 0, 1, 2 and 3, so the
    // whole part of a phase is also its segment number.
    t.m_ucKind = ANI_C_ucPhaseCyclic;
    t.m_fLength = 4.0f;
    for (u32 i = 0; i < 4; ++i) {
        const ANI_st_PhaseSegment s{f32(i), 1.0f};
        ASSERT_NE(ENG_fn_pArrayPush(&t.m_stSegments, sizeof s, &s), nullptr);
    }
    // 3104 answers with two values through the AI stack, so the context is pointed at the
    // fixture's eight cells first.
    AI_g_pstContext->m_pulStackBase = m_aulStack;
    AI_g_pstContext->m_pulStackTop = m_aulStack;
    AI_g_pstContext->m_pulStackEnd = m_aulStack + 8;
    Call(3105, {2, F(0.25f), 0x107});
    // The answer is the size in bytes, 8 for two cells. The cells hold the segment and the
    // fraction within it, in that order.
    EXPECT_EQ(Call(3104), 8u);
    EXPECT_EQ(AI_g_pstContext->m_pulStackTop - m_aulStack, 2);
    EXPECT_EQ(m_aulStack[0], 2u);
    EXPECT_EQ(m_aulStack[1], F(0.25f));
    // Puts the phase back to the start of segment 0, so that the next result depends on the step
    // alone.
    Call(3105, {0, F(0.0f), 0x107});
    EXPECT_EQ(A()->m_ucPhaseByte, 0x07);
    // 5 modulo 4 is 1, and 4 - 1 = 3, so from phase 0 the step of -5 ends at 3, in segment 3.
    EXPECT_NEAR(CallF(3108, {F(-5.0f)}), 3.0f, 1e-5f);
    EXPECT_EQ(A()->m_uwPhaseSegment, 3);
    // From 3 to the end of the cycle is 1, and from its start to 1 is another 1, which makes 2.
    EXPECT_NEAR(CallF(3106, {F(3.0f), F(1.0f), 0}), 2.0f, 1e-5f) << "across the end of the cycle";
    // A track of kind 0 has no cycle to step through, and -1 tells the caller so.
    t.m_ucKind = 0;
    EXPECT_EQ(CallF(3108, {F(1.0f)}), -1.0f);
}

TEST_F(AnimFunctions, NodesWhoseItemsNoLongerResolveAreListed)
{
    // The array table is global. It is made only if none exists, and only then freed at the end,
    // so a table made elsewhere survives this test.
    const bool bOwnTable = !AI_g_pstArrayTable && AI_fn_bCreateArrayTable();
    const AI_st_ArrayHandle h = AI_fn_hCreateArray(4, 8, 0, nullptr, 0);
    ASSERT_GE(h, 0);
    Call(482, {100, F(0.0f)});
    Call(489, {106, F(0.0f)});  // slot [0][0] plays 100, then 106
    Call(2881, {u32(h), 1});
    EXPECT_EQ(AI_fn_pGetArray(h)->m_lCount, 0) << "everything resolves";

    // The list now ends before 106 and resolves 100 to another record.
    ANI_st_AnimSet** items = ANI_fn_ppstListItems(List(m_List));
    // After the swap 100 names a different item than the one the node started with. With a count
    // of 3 the list ends at 102, so the queued 106 resolves to nothing.
    std::swap(items[0], items[2]);
    List(m_List)->m_ucItemCount = 3;
    const u32 slot = ANI_fn_ucFindNodePosition(ANI_fn_pGetTemplate(B()->m_hGraph), Slot(0, 0));
    // The second cell tells whether the playing item is also compared. The calls append to the
    // array and do not clear it, so the results pile up in call order.
    Call(2881, {u32(h), 1});
    Call(2881, {u32(h), 0});
    // Now only the changed item is left to report. The comparing call adds one entry and the other
    // adds none, which brings the total to three.
    List(m_List)->m_ucItemCount = kItems;  // 106 resolves again
    Call(2881, {u32(h), 1});
    Call(2881, {u32(h), 0});
    Call(2881, {0x7FFF, 1});  // no such array: nothing
    AI_st_Array* a = AI_fn_pGetArray(h);
    ASSERT_EQ(a->m_lCount, 3);
    EXPECT_EQ(u32(AI_fn_lArrayGetAt(a, 0)), slot | 0xC000u) << "next gone, item changed";
    EXPECT_EQ(u32(AI_fn_lArrayGetAt(a, 1)), slot) << "next gone, uncompared";
    EXPECT_EQ(u32(AI_fn_lArrayGetAt(a, 2)), slot | 0x4000u) << "item changed";
    // Undoes the swap so that the items stand in their first order again.
    std::swap(items[0], items[2]);
    AI_fn_lDestroyArray(h);
    if (bOwnTable)
        AI_fn_vFreeArrayTable();
}

TEST_F(AnimFunctions, GraphBuildingAnswersNoneWhenAPoolIsSpentOrTheParentTakesNoChildren)
{
    const u16 root = u16(Call(521, {0x14, 7, 0}));
    const u16 leaf = u16(Call(521, {0, 7, 0}));
    ASSERT_NE(root, 0xFFFF);
    ASSERT_NE(leaf, 0xFFFF);
    // The child comes first and the parent second, so this call tries to hang the root under an
    // animation node.
    EXPECT_EQ(Call(522, {root, leaf, 0, 0}) & 0xFFFFu, 0xFFFFu) << "an animation node has no children";
    const u16 link = u16(Call(522, {leaf, root, 0, 0}));
    EXPECT_NE(link, 0xFFFF);
    // Uses up the link pool directly, where failure is a negative number. The AI call has to turn
    // that into 0xFFFF.
    while (ANI_fn_lCreateLink(leaf, root, 0, 0) >= 0) {
    }
    EXPECT_EQ(Call(522, {leaf, root, 0, 0}) & 0xFFFFu, 0xFFFFu);
    while (ANI_fn_lCreateNode(0, 0) >= 0) {
    }
    EXPECT_EQ(Call(521, {0, 0, 0}) & 0xFFFFu, 0xFFFFu);
}

TEST_F(AnimFunctions, NodesOfTheActorsOwnGraphPlayQueueAndStop)
{
    const u16 root = u16(Call(521, {4, 9, 0}));
    const u16 node = u16(Call(521, {0, 0, 0}));
    Call(522, {node, root, 0, 9});  // the link's value: the graph it belongs to
    // The graph can be selected once its nodes and link exist. The 9 given to the root, the link
    // and this call ties them together.
    Call(523, {root, 9});
    ASSERT_NE(B()->m_hGraph, 0xFFFF);
    EXPECT_EQ(Call(3103, {node}) & 0xFFu, 1u);
    EXPECT_EQ(Call(3103, {0xFFF}) & 0xFFu, 255u);

    // The start phase of 2 is cut to 1, so the node is active and at its end at the same time, as
    // the next checks show.
    EXPECT_EQ(Call(524, {node, 101, F(2.0f)}) & 0x80u, 0x80u) << "active";
    EXPECT_EQ(Call(1330, {node}) & 0xFFFFu, 101u);
    EXPECT_FLOAT_EQ(CallF(530, {node}), 1.0f) << "phase clamped";
    EXPECT_TRUE(Call(531, {node})) << "a phase of 1 has ended";
    Call(1347, {node, F(0.5f)});
    EXPECT_FALSE(Call(531, {node})) << "playing";
    Call(1332, {node, 102});
    EXPECT_EQ(Call(1331, {node}) & 0xFFFFu, 102u);
    EXPECT_EQ(Call(1333, {node}), 0xFFFFFFFFu) << "no timeline plays";
    EXPECT_EQ(Call(1333, {root}), 0xFFFFFFFFu) << "not an animation node";
    Call(2306, {node, F(2.0f)});
    EXPECT_FLOAT_EQ(CallF(2307, {node}), 2.0f);
    EXPECT_FLOAT_EQ(CallF(2307, {root}), 1.0f) << "not an animation node";
    Call(529, {node});
    EXPECT_TRUE(Call(531, {node}));
    // A failed play does not leave the old item running: the node is emptied and its item reads as
    // 0xFFFF.
    EXPECT_EQ(Call(524, {node, 999, F(0.0f)}), 0xFFFFFFFFu) << "no such item empties the node";
    EXPECT_EQ(Call(1330, {node}) & 0xFFFFu, 0xFFFFu);
    // 0xFFFF as root takes the graph away from the actor.
    Call(523, {0xFFFF, 0});
    EXPECT_EQ(B()->m_hGraph, 0xFFFF);
}

TEST_F(AnimFunctions, ADriverLeadsTheGroupItsFollowersJoin)
{
    Body* driver = New();
    Body* second = New();
    // The role reads 0 outside a group, 1 for the driver and 2 for a follower.
    EXPECT_EQ(Call(467) & 0xFFu, 0u);
    Call(468, {Cell(&driver->o)});
    EXPECT_EQ(Call(467) & 0xFFu, 2u);
    Target(&second->o);
    Call(468, {Cell(&driver->o)});
    EXPECT_EQ(second->a()->m_pGroup, driver->a()->m_pGroup);
    Target(&driver->o);
    EXPECT_EQ(Call(467) & 0xFFu, 1u);
    Target(&second->o);
    // A null driver takes the current object out of its group.
    Call(468, {0});
    EXPECT_EQ(Call(467) & 0xFFu, 0u);
}

TEST_F(AnimFunctions, WithoutAnActorTheAnswersAreNone)
{
    Body* plain = NewWithoutActor();
    Target(&plain->o);
    const std::vector<std::pair<u16, u32>> answers = {
        {537, 0}, {469, 0}, {479, 0xFFFF}, {1330, 0xFFFF}, {502, 0}, {477, 0}, {1334, 0},
    };
    for (const auto& [id, want] : answers)
        EXPECT_EQ(Call(id, {100}), want) << id;
    // Setters have no answer to check. They only have to return without touching an actor.
    Call(478, {0xFF, 0xFF});
    Call(2300, {3});
    static MTH_st_Vector3 v;
    // The vector is zeroed even without an actor, so the caller does not go on with old values.
    v = {1, 1, 1};
    EXPECT_FALSE(Call(1346, {Cell(&v), 0}));
    EXPECT_EQ(v.x, 0.0f);
}

}  // namespace

// ---- the actor's bank, with lists loaded from a big file

namespace {

using kova_test::Body;

// Three lists and one set. The set serves as a key of the wrong type.
constexpr BIG_Key kListA = 0x500, kListB = 0x501, kListC = 0x502, kSet = 0x510;

class AnimBankFunctions : public kova_test::AnimationTest {
protected:
    void SetUp() override
    {
        AnimationTest::SetUp();
        ANI_fn_vConnect();  // the world makes an object's actor through the animation module
        ANI_fn_vInitModule();
        m_pContext = std::make_unique<AI_st_Context>();
        m_pPrevious = AI_g_pstContext;
        AI_g_pstContext = m_pContext.get();
        KovaTools::BigFileWriter w;
        for (BIG_Key k : {kListA, kListB, kListC})
            w.Add(k, KovaTools::kTypeAnimList, KovaTools::AnimListEntryBytes({0, u16(k), {}}));
        w.Add(kSet, KovaTools::kTypeAnimSet, KovaTools::AnimSetEntryBytes({}));
        ASSERT_TRUE(OpenMain(w));
        for (BIG_Key k : {kListA, kListB, kListC})
            ASSERT_NE(Load(k, 1), nullptr);
        m_pBody = std::make_unique<Body>();
        m_pContext->m_pstTargetObject = &m_pBody->o;
    }
    void TearDown() override
    {
        // The body goes while the animation module is still open, because its actor belongs to
        // that module.
        m_pBody.reset();
        AI_g_pstContext = m_pPrevious;
        ANI_fn_vCloseModule();
        AnimationTest::TearDown();
    }
    static ANI_st_AnimList* L(BIG_Key k) { return static_cast<ANI_st_AnimList*>(ObjectOf(k)); }
    ANI_st_Actor* A() { return m_pBody->a(); }
    // Reads the slots from the bank's tree, not from the collected lists, so an emptied slot shows
    // as null in its place.
    std::vector<ANI_st_AnimList*> Slots()
    {
        std::vector<ANI_st_AnimList*> v;
        const ANI_st_BankNode* t = A()->m_pBank ? A()->m_pBank->m_pstTree : nullptr;
        for (u32 i = 0; t && i < t->m_stChildren.m_ulCount; ++i)
            v.push_back(ENG_fn_pArrayData<ANI_st_BankNode*>(&t->m_stChildren)[i]->m_pList);
        return v;
    }
    static u32 Call(u16 uwId, std::vector<u32> aulCells = {})
    {
        return kova_test::CallEngineFunction(uwId, std::move(aulCells));
    }

    std::unique_ptr<AI_st_Context> m_pContext;
    AI_st_Context* m_pPrevious = nullptr;
    std::unique_ptr<Body> m_pBody;
};

TEST_F(AnimBankFunctions, LoadingAListIntoAnObjectWithoutActorMakesTheActorAndAPrivateBank)
{
    // Makes the object truly actorless: the actor is released, and both the pointer and the
    // identity flag that announce one are cleared.
    ANI_fn_vReleaseActor(A());
    m_pBody->o.m_pstActor = nullptr;
    m_pBody->o.m_ulIdentityFlags &= ~GAO_C_ulActor;
    Call(539, {kListA, 3});
    ASSERT_NE(A(), nullptr);
    ASSERT_NE(A()->m_pBank, nullptr);
    EXPECT_EQ(A()->m_pBank->m_ucCopied, 1);
    EXPECT_EQ(Slots(), std::vector<ANI_st_AnimList*>{L(kListA)});
    EXPECT_EQ(Call(1349, {0}), kListA);
    EXPECT_EQ(Call(1349, {1}), 0xFFFFFFFFu);

    // A further list goes into a copy, at the slot asked for, clamped.
    ANI_st_Bank* first = A()->m_pBank;
    ++first->m_uwRefCount;  // held here, to see that the actor let it go
    Call(539, {kListB, 0});
    // A slot past the end is clamped to the last one in use. With B, A in place 9 becomes 1, and C
    // goes in before A.
    Call(539, {kListC, 9});
    EXPECT_NE(A()->m_pBank, first);
    EXPECT_EQ(first->m_uwRefCount, 1);
    ANI_fn_vReleaseBank(first);
    EXPECT_EQ(Slots(), (std::vector<ANI_st_AnimList*>{L(kListB), L(kListC), L(kListA)}));
    EXPECT_EQ(A()->m_pBank->m_stLists.m_ulCount, 3u) << "the lists collected again";
}

TEST_F(AnimBankFunctions, TheActorsOwnListTakesTheOtherSlot)
{
    struct Case {
        u32 slot;
        std::vector<BIG_Key> slots;
    };
    for (const Case& c : std::vector<Case>{{0, {kListA, kListB}}, {1, {kListB, kListA}}}) {
        // Each case starts without a bank, so that the list loaded meets only the actor's own
        // list.
        ANI_fn_vSetActorBank(nullptr, A());
        A()->m_pAnimList = L(kListA);
        ++L(kListA)->m_uwRefCount;
        // The actor's own list A ends up at the slot number given and B at the other: 0 gives A, B
        // and 1 gives B, A. A then belongs to the bank, and the actor's pointer is null.
        Call(539, {kListB, c.slot});
        EXPECT_EQ(A()->m_pAnimList, nullptr) << c.slot;
        EXPECT_EQ(Slots(), (std::vector<ANI_st_AnimList*>{L(c.slots[0]), L(c.slots[1])})) << c.slot;
    }
}

TEST_F(AnimBankFunctions, ReplacingAListMakesTheBankPrivateAndIgnoresKeysOfOtherTypes)
{
    Call(539, {kListA, 0});
    Call(539, {kListB, 1});  // slot 1 of one slot: clamped to 0, before A
    // Replaces the list in slot 1, so A gives way to C and the number of slots stays two.
    Call(2310, {kListC, 1});
    EXPECT_EQ(Slots(), (std::vector<ANI_st_AnimList*>{L(kListB), L(kListC)}));
    Call(2310, {kListA, 5});  // no such slot: the lists are collected again only
    EXPECT_EQ(Slots(), (std::vector<ANI_st_AnimList*>{L(kListB), L(kListC)}));
    // The emptied slot is kept, so C does not move down and is still found at 1.
    Call(2310, {kSet, 0});  // a set is no list: the slot empties
    EXPECT_EQ(Slots(), (std::vector<ANI_st_AnimList*>{nullptr, L(kListC)}));
    EXPECT_EQ(Call(1349, {0}), 0xFFFFFFFFu);
    EXPECT_EQ(Call(1349, {1}), kListC);
}

}  // namespace
