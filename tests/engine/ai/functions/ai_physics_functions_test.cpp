// The physics-component engine functions through their ids: the commands
// they queue (read from the deferred queue), their effect on the stand-in's
// bodies once replayed, and their answers without a component or a world.
#include "engine/ai/ai_arrays.h"
#include "engine/ai/functions/ai_physics_functions.h"
#include "engine/animation/ani_actor.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/col_body_poses.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "tests/common/error_log.h"
#include "tests/engine/ai/functions/ai_physics_fixture.h"
#include "tests/engine/ai/functions/ai_run_call_fixture.h"
#include "tests/engine/physics/phy_skinned_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using PhysicsFunctions = AiPhysicsTest;

TEST_F(PhysicsFunctions, TheComponentsSettersQueueTheirCommands)
{
    PHY_st_Component* p = Bodies(4);
    const f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
    struct Row {
        const char* szWhat;
        u16 uwId;
        std::vector<u32> aulCells;
        u32 ulCommand;
        u32 ulCommandCount;
        u32 ulBody;  // of the first command
        std::vector<f32> afWords;  // argument words 1.. of the first command
        u32 ulAnswer;
    };
    const std::vector<Row> rows = {
        {"a NaN velocity is zero", 352, {V(1, kNaN, 0)}, 50, 4, 0, {0, 0, 0}, 0},
        {"an infinite one too", 352, {V(1, INFINITY, 0)}, 50, 4, 0, {0, 0, 0}, 0},
        {"total mass shared", 358, {F(10)}, 26, 4, 0, {2.5f, 2.5f, 2.5f, 2.5f}, 0},
        {"box inertia", 363, {1, F(12), F(1), F(2), F(3)}, 26, 1, 1, {12, 13, 10, 5}, 5},
        {"mass and inertia factors", 362, {2, F(2), F(1), F(2), F(3)}, 26, 1, 2, {2, 2, 4, 6}, 5},
        {"mass past the bodies", 362, {4, F(2), F(1), F(2), F(3)}, 26, 0, 0, {}, 0},
        {"wake: mass from the shapes", 360, {1}, 24, 1, 1, {}, 1},
        {"wake past the bodies", 360, {7}, 24, 0, 0, {}, 0},
        {"wake all", 361, {}, 24, 4, 0, {}, 4},
        {"gravity off raises flag 1", 356, {0}, 41, 4, 0, {}, 0},
        {"kinematic body", 378, {2, 1}, 41, 1, 2, {}, 0},
        {"frozen: two flags each", 375, {1}, 41, 8, 0, {}, 0},
        {"stop", 393, {}, 29, 4, 0, {0, 0, 0}, 0},
    };
    for (const Row& r : rows) {
        Defer(true);
        PHY_fn_vDiscardCommands(Queue());
        EXPECT_EQ(Call(r.uwId, r.aulCells), r.ulAnswer) << r.szWhat;
        const std::vector<QueuedCommand> c = StoredWithId(r.ulCommand);
        ASSERT_EQ(c.size(), r.ulCommandCount) << r.szWhat;
        if (c.empty())
            continue;
        EXPECT_EQ(c[0].aulArgs[0], Trov::PointerToCell(ActorOf(p, r.ulBody))) << r.szWhat;
        for (size_t i = 0; i < r.afWords.size(); ++i)
            EXPECT_EQ(c[0].F(u32(i + 1)), r.afWords[i]) << r.szWhat << " word " << i + 1;
    }
    // Id 377 sends each body's record with the value's low byte.
    PHY_fn_vDiscardCommands(Queue());
    Call(377, {0x301});
    const std::vector<QueuedCommand> c = StoredWithId(46);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[3].aulArgs[0], Trov::PointerToCell(p->m_stInstances.m_ppBodies[3]));
    EXPECT_EQ(c[3].aulArgs[1], 1u);

    // Replayed, the stand-in's bodies carry what was queued.
    PHY_fn_vDiscardCommands(Queue());
    Call(363, {1, F(12), F(1), F(2), F(3)});
    Call(378, {2, 1});
    Defer(false);
    PHY_fn_vReplayCommands();
    EXPECT_EQ(ActorOf(p, 1)->getMass(), 12.0f);
    EXPECT_EQ(ActorOf(p, 1)->getMassSpaceInertiaTensor().x, 13.0f);
    EXPECT_TRUE(ActorOf(p, 2)->readBodyFlag(NX_BF_KINEMATIC));
}

TEST_F(PhysicsFunctions, ReadingsAskTheBodies)
{
    PHY_st_Component* p = Bodies(2, 0x12 | 0x04);  // both follow bones
    ActorOf(p, 0)->setMass(1);
    ActorOf(p, 1)->setMass(3);
    ActorOf(p, 0)->setAngularVelocity(NxVec3(4, 0, 0));
    ActorOf(p, 1)->setAngularVelocity(NxVec3(0, 4, 0));
    ActorOf(p, 0)->setLinearVelocity(NxVec3(0, 0, 8));
    // Ids 366 and 370 both answer the mass-weighted mean angular velocity.
    for (u16 id : {366, 370}) {
        MTH_st_Vector3 w{9, 9, 9};
        Call(id, {}, &w);
        EXPECT_FLOAT_EQ(w.x, 1.0f) << id;
        EXPECT_FLOAT_EQ(w.y, 3.0f) << id;
        EXPECT_FLOAT_EQ(w.z, 0.0f) << id;
    }
    EXPECT_FLOAT_EQ(AsFloat(Call(351)), 2.0f);
    EXPECT_FLOAT_EQ(AsFloat(Call(359)), 2.0f);
    EXPECT_EQ(Call(414), 2u);

    // Id 379: false while every body moves, true with one kinematic; 380 per body.
    EXPECT_FALSE(Call(379));
    EXPECT_FALSE(Call(380, {1}));
    ActorOf(p, 1)->raiseBodyFlag(NX_BF_KINEMATIC);
    EXPECT_TRUE(Call(379));
    EXPECT_TRUE(Call(380, {1}));
    EXPECT_FALSE(Call(380, {0}));

    // Marks of the body holders.
    Call(2396, {1, 1});
    EXPECT_TRUE(Call(2397, {1}));
    EXPECT_FALSE(Call(2397, {0}));
    Call(2396, {1, 0});
    EXPECT_FALSE(Call(2397, {1}));

    // The scene's gravity goes through the queue and is read back.
    Defer(true);
    EXPECT_EQ(Call(354, {V(0, 0, -3)}), 4u);
    ASSERT_EQ(StoredWithId(52).size(), 1u);
    EXPECT_EQ(StoredWithId(52)[0].F(3), -3.0f);
    Defer(false);
    PHY_fn_vReplayCommands();
    MTH_st_Vector3 g{};
    Call(355, {}, &g);
    EXPECT_EQ(g.z, -3.0f);
}

TEST_F(PhysicsFunctions, ContactReportingKeepsItsListsAndFiltersContacts)
{
    PHY_st_Component* p = Bodies(2);
    Defer(true);
    Call(410, {3});
    EXPECT_EQ(Call(411), 3u);
    EXPECT_EQ(StoredWithId(47).size(), 2u);
    EXPECT_EQ(StoredWithId(47)[0].aulArgs[1], 2u);
    PHY_fn_vDiscardCommands(Queue());
    Call(410, {3});
    EXPECT_EQ(Queue()->m_ulCount, 0u) << "the mode is already set";

    // Two contacts: body 1 against another object, and body 0 against body 1.
    PHY_st_GrowList* l = p->m_stInstances.m_stContacts.m_pstListA;
    ASSERT_NE(l, nullptr);
    l->m_pData = ENG_fn_pAlignedAlloc16(2 * PHY_C_ulContactRecordSize);
    l->m_ulCapacity = 2;
    l->m_ulCount = 2;
    u8* const r[2] = {static_cast<u8*>(l->m_pData), static_cast<u8*>(l->m_pData) + PHY_C_ulContactRecordSize};
    std::memset(l->m_pData, 0, 2 * PHY_C_ulContactRecordSize);
    const u32 ulSelf = Trov::PointerToCell(m_pContext->m_pstTargetObject);
    auto put = [](u8* q, u32 at, u32 v) {
        for (int i = 0; i < 4; ++i)
            q[at + i] = u8(v >> (8 * i));
    };
    r[0][66] = 1;
    r[0][67] = 0;
    put(r[0], 76, ulSelf);
    put(r[0], 80, 0x1234);
    r[1][66] = 0;
    r[1][67] = 1;
    put(r[1], 76, ulSelf);
    put(r[1], 80, ulSelf);
    EXPECT_EQ(Call(413), 2u);

    const AI_st_ArrayHandle h = AI_fn_hCreateArray(4, 4, 1, nullptr, 0);
    AI_st_Array* a = AI_fn_pGetArray(h);
    ASSERT_NE(a, nullptr);
    AI_fn_vArraySetAt(a, 0, 77);
    EXPECT_EQ(Call(412, {u32(h), 0, 0, 255, 255}), 0u);
    EXPECT_EQ(a->m_lCount, 1) << "max 0 leaves the array";
    struct Filter {
        u32 ulMax, ulFlags, ulBody, ulShape;
        u32 ulAnswer;
        std::vector<u32> aulRecords;
    };
    // Max, body and shape are their cells' low byte: 0x201 asks for one,
    // 257 is body 1, 256 body 0, and -1 or 0x1FF is 255, any.
    for (const Filter& f : std::vector<Filter>{{8, 0, 255, 255, 2, {0, 1}},
                                               {1, 0, 255, 255, 1, {0}},
                                               {8, 1, 255, 255, 1, {0}},
                                               {8, 0, 1, 255, 2, {0, 1}},
                                               {8, 1, 0, 255, 0, {}},
                                               {8, 0, 5, 255, 255, {}},
                                               {0x201, 0, 255, 255, 1, {0}},
                                               {0xFFFFFFFFu, 0, 255, 255, 2, {0, 1}},
                                               {8, 0, 257, 255, 2, {0, 1}},
                                               {8, 0, 256, 255, 1, {1}},
                                               {8, 0, 0xFFFFFFFFu, 255, 2, {0, 1}},
                                               {8, 0, 255, 0x1FF, 2, {0, 1}}}) {
        SCOPED_TRACE(testing::Message() << "max " << f.ulMax << " body " << f.ulBody << " shape " << f.ulShape);
        (void)AI_fn_bClearArray(a);
        AI_fn_vArraySetAt(a, 0, 77);
        EXPECT_EQ(Call(412, {u32(h), f.ulMax, f.ulFlags, f.ulBody, f.ulShape}), f.ulAnswer);
        if (f.ulAnswer == 255) {
            EXPECT_EQ(a->m_lCount, 1) << "a body that reports nothing leaves the array";
            EXPECT_EQ(AI_fn_lArrayGetAt(a, 0), 77);
            continue;
        }
        EXPECT_EQ(a->m_lCount, s32(f.aulRecords.size()));
        if (a->m_lCount != s32(f.aulRecords.size()))
            continue;
        for (size_t i = 0; i < f.aulRecords.size(); ++i)
            EXPECT_EQ(u32(AI_fn_lArrayGetAt(a, s32(i))), Trov::PointerToCell(r[f.aulRecords[i]]));
    }
    AI_fn_lDestroyArray(h);
}

// The max, body and shape cells of a contact search are their low byte: -1
// is 255, any body or shape; 0x101 is body 1; a max of 0x100 asks for none.
TEST_F(PhysicsFunctions, ContactSearchNumbersAreTheirCellsLowByte)
{
    PHY_st_Component* p = Bodies(2);
    Call(410, {3});
    PHY_st_GrowList* l = p->m_stInstances.m_stContacts.m_pstListA;
    ASSERT_NE(l, nullptr);
    l->m_pData = ENG_fn_pAlignedAlloc16(2 * PHY_C_ulContactRecordSize);
    l->m_ulCapacity = 2;
    l->m_ulCount = 2;
    u8* const r[2] = {static_cast<u8*>(l->m_pData), static_cast<u8*>(l->m_pData) + PHY_C_ulContactRecordSize};
    std::memset(l->m_pData, 0, 2 * PHY_C_ulContactRecordSize);
    const u32 ulSelf = Trov::PointerToCell(m_pContext->m_pstTargetObject);
    std::memcpy(r[0] + 76, &ulSelf, 4);
    r[0][66] = 1;
    const u32 ulOther = 0x1234;
    std::memcpy(r[0] + 80, &ulOther, 4);
    r[1][67] = 1;
    std::memcpy(r[1] + 76, &ulSelf, 4);
    std::memcpy(r[1] + 80, &ulSelf, 4);
    const AI_st_ArrayHandle h = AI_fn_hCreateArray(4, 4, 1, nullptr, 0);
    AI_st_Array* a = AI_fn_pGetArray(h);
    ASSERT_NE(a, nullptr);
    struct Row {
        u32 ulMax, ulBody, ulShape, ulAnswer;
    };
    for (const Row& f : {Row{8, 0xFFFFFFFFu, 255, 2}, Row{8, 255, 0xFFFFFFFFu, 2}, Row{8, 0x101, 255, 2},
                         Row{0x108, 255, 255, 2}, Row{0x101, 255, 255, 1}, Row{0x100, 255, 255, 0},
                         Row{8, 0x105, 255, 255}}) {
        SCOPED_TRACE(testing::Message() << std::hex << "max " << f.ulMax << " body " << f.ulBody << " shape "
                                        << f.ulShape);
        (void)AI_fn_bClearArray(a);
        EXPECT_EQ(Call(412, {u32(h), f.ulMax, 0, f.ulBody, f.ulShape}), f.ulAnswer);
        if (f.ulAnswer != 255) {
            EXPECT_EQ(u32(a->m_lCount), f.ulAnswer);
        }
    }
    AI_fn_lDestroyArray(h);
}

// A contact search the run cannot pay leaves the script's array as it was:
// neither emptied nor holding contacts the answer says are none.
class ContactSearchCharges : public kova_test::RunCallTest {
protected:
    static AI_st_ArrayHandle& Handle()
    {
        static AI_st_ArrayHandle h;
        return h;
    }
    static std::vector<u32>& Answers()
    {
        static std::vector<u32> a;
        return a;
    }
};

// Contact records of an object for a test's length: every one between two
// parts of the object (skipped with flags bit 0, but walked) but the last,
// which is with another object.
class ObjectContacts {
public:
    ObjectContacts(GAO_st_GameObject* pObject, u32 ulContacts)
        : m_pObject(pObject),
          m_stList{ENG_fn_pAlignedAlloc16(ulContacts * PHY_C_ulContactRecordSize), ulContacts, ulContacts}
    {
        std::memset(m_stList.m_pData, 0, ulContacts * PHY_C_ulContactRecordSize);
        m_pLast = static_cast<u8*>(m_stList.m_pData) + (ulContacts - 1) * PHY_C_ulContactRecordSize;
        m_pLast[80] = 0x34;
        m_stComponent.m_ucKind = PHY_C_ucFullComponent;
        m_stComponent.m_stInstances.m_stContacts.m_pstListA = &m_stList;
        m_pObject->m_pstDynamics = &m_stComponent;
        m_pObject->m_ulIdentityFlags |= GAO_C_ulDynamics;
    }
    ~ObjectContacts()
    {
        m_pObject->m_pstDynamics = nullptr;
        m_pObject->m_ulIdentityFlags &= ~GAO_C_ulDynamics;
        ENG_fn_vAlignedFree16(m_stList.m_pData);
    }
    ObjectContacts(const ObjectContacts&) = delete;
    ObjectContacts& operator=(const ObjectContacts&) = delete;
    const u8* Last() const { return m_pLast; }

private:
    GAO_st_GameObject* m_pObject;
    PHY_st_GrowList m_stList;
    PHY_st_Component m_stComponent{};
    u8* m_pLast = nullptr;
};

TEST_F(ContactSearchCharges, AContactSearchTheRunCannotPayLeavesTheArray)
{
    using namespace kova_test;
    GAO_st_GameObject* o = Object(Model({Recording({})}));
    // More contacts than a node's items between two parts of the object.
    const ObjectContacts contacts(o, 3 * AI_C_ulWorkNodeItems + 1);
    Handle() = AI_fn_hCreateArray(4, 4, 1, nullptr, 0);
    AI_st_Array* a = AI_fn_pGetArray(Handle());
    ASSERT_NE(a, nullptr);
    Answers().clear();
    m_pContext->m_stFunctions.m_apfnSlots[kSeen] = [](void*, const u32*) -> u32 {
        AI_st_Array* p = AI_fn_pGetArray(Handle());
        AI_fn_vArraySetAt(p, 0, 77);
        Answers().push_back(AI_fn_ucPhysGetContacts(Handle(), 8, 1, 255, 255));
        Answers().push_back(u32(p->m_lCount));
        Answers().push_back(u32(AI_fn_lArrayGetAt(p, 0)));
        (void)AI_fn_bClearArray(p);
        AI_fn_vArraySetAt(p, 0, 77);
        // What is left of the budget goes, to the last item a node pays.
        AI_fn_bChargeItems(AI_fn_ullItemsLeft());
        Answers().push_back(AI_fn_ucPhysGetContacts(Handle(), 8, 1, 255, 255));
        Answers().push_back(u32(p->m_lCount));
        Answers().push_back(u32(AI_fn_lArrayGetAt(p, 0)));
        return 0;
    };
    Run(o);
    AI_fn_lDestroyArray(Handle());
    ASSERT_EQ(Answers().size(), 6u);
    EXPECT_EQ(Answers()[0], 1u) << "paid";
    EXPECT_EQ(Answers()[1], 1u);
    EXPECT_EQ(Answers()[2], Trov::PointerToCell(contacts.Last()));
    EXPECT_EQ(Answers()[3], 0u) << "past the budget";
    EXPECT_EQ(Answers()[4], 1u) << "the array is left as it was";
    EXPECT_EQ(Answers()[5], 77u);
}

// A contact list of few matches is walked no further than the run can pay:
// here only the records a node's items pay for are there behind a count of
// many more, so a walk to the list's end would read past them.
TEST_F(ContactSearchCharges, AContactWalkStopsWhereTheRunCannotPay)
{
    using namespace kova_test;
    GAO_st_GameObject* o = Object(Model({Recording({})}));
    std::vector<u8> aRecords(AI_C_ulWorkNodeItems * PHY_C_ulContactRecordSize);
    PHY_st_GrowList stList{aRecords.data(), 1u << 20, 1u << 20};
    PHY_st_Component stComponent{};
    stComponent.m_ucKind = PHY_C_ucFullComponent;
    stComponent.m_stInstances.m_stContacts.m_pstListA = &stList;
    o->m_pstDynamics = &stComponent;
    o->m_ulIdentityFlags |= GAO_C_ulDynamics;
    Handle() = AI_fn_hCreateArray(4, 4, 1, nullptr, 0);
    ASSERT_NE(AI_fn_pGetArray(Handle()), nullptr);
    Answers().clear();
    m_pContext->m_stFunctions.m_apfnSlots[kSeen] = [](void*, const u32*) -> u32 {
        AI_st_Array* p = AI_fn_pGetArray(Handle());
        AI_fn_vArraySetAt(p, 0, 77);
        // What is left of the budget goes, to the last item a node pays.
        AI_fn_bChargeItems(AI_fn_ullItemsLeft());
        Answers().push_back(u32(AI_fn_ullItemsLeft() < AI_C_ulWorkNodeItems));
        // Every contact is between parts of the object: skipped, but walked.
        Answers().push_back(AI_fn_ucPhysGetContacts(Handle(), 8, 1, 255, 255));
        Answers().push_back(u32(p->m_lCount));
        Answers().push_back(u32(AI_fn_lArrayGetAt(p, 0)));
        return 0;
    };
    Run(o);
    o->m_pstDynamics = nullptr;
    o->m_ulIdentityFlags &= ~GAO_C_ulDynamics;
    AI_fn_lDestroyArray(Handle());
    ASSERT_EQ(Answers().size(), 4u);
    EXPECT_EQ(Answers()[0], 1u) << "less than a node's items left";
    EXPECT_EQ(Answers()[1], 0u) << "past the budget";
    EXPECT_EQ(Answers()[2], 1u) << "the array is left as it was";
    EXPECT_EQ(Answers()[3], 77u);
}

// The array is emptied only once the run can pay for its elements too: a
// search whose few contacts are paid but whose array of more elements than a
// node's characters is not answers 0 and leaves the array whole, neither
// emptied nor grown by the contact it found.
TEST_F(ContactSearchCharges, AnArrayTheRunCannotPayToEmptyIsLeftWhole)
{
    using namespace kova_test;
    GAO_st_GameObject* o = Object(Model({Recording({})}));
    // A contact between parts of the object, then one with another object.
    const ObjectContacts contacts(o, 2);
    constexpr s32 kElements = 2 * AI_C_ulTextNodeCharacters;
    Handle() = AI_fn_hCreateArray(4, kElements, 1, nullptr, 0);
    AI_st_Array* a = AI_fn_pGetArray(Handle());
    ASSERT_NE(a, nullptr);
    Answers().clear();
    m_pContext->m_stFunctions.m_apfnSlots[kSeen] = [](void*, const u32*) -> u32 {
        AI_st_Array* p = AI_fn_pGetArray(Handle());
        for (const bool bDrained : {false, true}) {
            (void)AI_fn_bClearArray(p);
            for (s32 i = 0; i < kElements; ++i)
                AI_fn_vArraySetAt(p, i, 77);
            // What is left of the budget goes, to the last item a node pays.
            if (bDrained)
                AI_fn_bChargeItems(AI_fn_ullItemsLeft());
            Answers().push_back(AI_fn_ucPhysGetContacts(Handle(), 8, 1, 255, 255));
            Answers().push_back(u32(p->m_lCount));
            Answers().push_back(u32(AI_fn_lArrayGetAt(p, 0)));
        }
        return 0;
    };
    ErrorLog log;
    Run(o);
    AI_fn_lDestroyArray(Handle());
    EXPECT_EQ(Answers(), (std::vector<u32>{1, 1, Trov::PointerToCell(contacts.Last()), 0, u32(kElements), 77}))
        << "paid: the contact alone; past the budget: none, the array whole";
}

TEST_F(PhysicsFunctions, ScaleOfTheObject)
{
    Bodies(1);
    EXPECT_EQ(Call(385, {F(2)}), 1u);
    EXPECT_EQ(Call(385, {F(2)}), 0u) << "already that scale";
    Call(387, {F(3)});
    EXPECT_FLOAT_EQ(AsFloat(Call(390)), 1.0f);
    EXPECT_FLOAT_EQ(AsFloat(Call(391)), 3.0f);
    EXPECT_FLOAT_EQ(AsFloat(Call(384)), 1.0f);
    Target(Object());
    EXPECT_FLOAT_EQ(AsFloat(Call(392)), 1.0f) << "no matrix";
}

// A limb let go of without keeping its zone is drawn as nothing: the bone
// its zone hangs on gets a palette entry of scale 1e-4. Kept, or on a zone
// on no bone, the palette is left as it was.
TEST_F(PhysicsFunctions, ADetachedLimbShrinksItsBone)
{
    struct Case {
        const char* szWhat;
        u32 ulKeep;
        u16 uwZoneFlags;
        bool bShrunk;
    };
    for (const Case& c : {Case{"let go", 0, COL_C_uwZoneOnBone, true}, Case{"kept", 1, COL_C_uwZoneOnBone, false},
                          Case{"zone on no bone", 0, 0, false}}) {
        PHY_st_Component* p = Bodies(2);
        // Body 1 hangs on zone 0 of the list, which sits on bone 2.
        PHY_st_BodyEntry& e = p->m_pstDescription->m_pstConfigurations[0].m_pstBodies[1];
        e.m_ucFlags = u8((e.m_ucFlags & ~0x0C) | (COL_C_ucAttachZone << 2));
        e.m_ucAttachIndex = 0;
        COL_st_Zone stZone;
        COL_fn_vResetZone(&stZone);
        stZone.m_ucShapeType = COL_C_ucZoneSphere;
        stZone.m_uwFlags = c.uwZoneFlags;
        stZone.m_ucBone = 2;
        void* apZones[1] = {&stZone};
        COL_st_ZoneList stList{};
        stList.m_uwZoneCount = 1;
        stList.m_ppZones = apZones;
        GAO_st_ExtendedBlock stExtended{};
        stExtended.m_pstZoneList = &stList;
        kova_test::SkinnedObject stSkin;
        GAO_st_GameObject* o = m_pContext->m_pstTargetObject;
        o->m_pstExtended = &stExtended;
        o->m_pstVisual = &stSkin.m_stVisual;
        o->m_ulIdentityFlags |= GAO_C_ulExtended | GAO_C_ulZoneList | GAO_C_ulVisual;

        EXPECT_EQ(Call(383, {1, c.ulKeep}), 1u) << c.szWhat;
        MTH_st_Matrix stWant;
        MTH_fn_vSetIdentity(&stWant);
        if (c.bShrunk)
            stWant.m[0][0] = stWant.m[1][1] = stWant.m[2][2] = 1e-4f;
        EXPECT_EQ(std::memcmp(&stSkin.m_astPalette[2], &stWant, sizeof stWant), 0) << c.szWhat;
        MTH_fn_vSetIdentity(&stWant);
        for (u32 b : {0u, 1u, 3u, 4u})
            EXPECT_EQ(std::memcmp(&stSkin.m_astPalette[b], &stWant, sizeof stWant), 0) << c.szWhat << " bone " << b;

        o->m_ulIdentityFlags &= ~u32(GAO_C_ulExtended | GAO_C_ulZoneList | GAO_C_ulVisual);
        o->m_pstExtended = nullptr;
        o->m_pstVisual = nullptr;
    }
}

// An object reset builds its bodies again from their description, the
// let-go limb among them: the pose written after it draws that limb again,
// whether the reset comes from the object code or from a script.
TEST_F(PhysicsFunctions, AnObjectResetDrawsItsLetGoLimbAgain)
{
    struct Way {
        const char* szWhat;
        void (*fnReset)(GAO_st_GameObject*);
    };
    const Way aWays[] = {
        {"the object's reset", [](GAO_st_GameObject* o) { GAO_fn_vResetGameObject(o, 0); }},
        {"engine function 324", [](GAO_st_GameObject*) { Call(324, {0}); }},
    };
    for (const Way& w : aWays) {
        SCOPED_TRACE(w.szWhat);
        PHY_st_Component* p = Bodies(2);
        PHY_st_BodyEntry& e = p->m_pstDescription->m_pstConfigurations[0].m_pstBodies[1];
        e.m_ucFlags = u8((e.m_ucFlags & ~0x0C) | (COL_C_ucAttachZone << 2));
        e.m_ucAttachIndex = 0;
        COL_st_Zone stZone;
        COL_fn_vResetZone(&stZone);
        stZone.m_ucShapeType = COL_C_ucZoneSphere;
        stZone.m_uwFlags = COL_C_uwZoneOnBone;
        stZone.m_ucBone = 2;
        void* apZones[1] = {&stZone};
        COL_st_ZoneList stList{};
        stList.m_uwZoneCount = 1;
        stList.m_ppZones = apZones;
        GAO_st_ExtendedBlock stExtended{};
        stExtended.m_pstZoneList = &stList;
        kova_test::SkinnedObject stSkin;
        GAO_st_GameObject* o = m_pContext->m_pstTargetObject;
        o->m_pstExtended = &stExtended;
        o->m_pstVisual = &stSkin.m_stVisual;
        o->m_ulIdentityFlags |= GAO_C_ulExtended | GAO_C_ulZoneList | GAO_C_ulVisual;

        EXPECT_EQ(Call(383, {1, 0}), 1u);
        ASSERT_FLOAT_EQ(stSkin.m_astPalette[2].m[0][0], 1e-4f);
        w.fnReset(o);
        // The next pose written.
        MTH_fn_vSetIdentity(&stSkin.m_astPalette[2]);
        GAO_fn_vHoldShrunkBones(&stSkin.m_stVisual);
        EXPECT_FLOAT_EQ(stSkin.m_astPalette[2].m[0][0], 1.0f) << "the limb stays drawn as nothing after the reset";

        o->m_ulIdentityFlags &= ~u32(GAO_C_ulExtended | GAO_C_ulZoneList | GAO_C_ulVisual);
        o->m_pstExtended = nullptr;
        o->m_pstVisual = nullptr;
    }
}

// A group leader letting go of a second limb: its followers already draw
// their own copies of its pose, each whole, and keep them so; only the
// leader goes without both limbs.
TEST_F(PhysicsFunctions, ALeadersSecondLetGoLimbLeavesItsFollowersWhole)
{
    PHY_st_Component* p = Bodies(3);
    // Bodies 1 and 2 hang on zones 0 and 1 of the list, on bones 2 and 3.
    COL_st_Zone astZones[2];
    void* apZones[2] = {&astZones[0], &astZones[1]};
    for (u8 i = 0; i < 2; ++i) {
        PHY_st_BodyEntry& e = p->m_pstDescription->m_pstConfigurations[0].m_pstBodies[i + 1];
        e.m_ucFlags = u8((e.m_ucFlags & ~0x0C) | (COL_C_ucAttachZone << 2));
        e.m_ucAttachIndex = i;
        COL_fn_vResetZone(&astZones[i]);
        astZones[i].m_ucShapeType = COL_C_ucZoneSphere;
        astZones[i].m_uwFlags = COL_C_uwZoneOnBone;
        astZones[i].m_ucBone = u8(2 + i);
    }
    COL_st_ZoneList stList{};
    stList.m_uwZoneCount = 2;
    stList.m_ppZones = apZones;
    GAO_st_ExtendedBlock stExtended{};
    stExtended.m_pstZoneList = &stList;
    kova_test::SkinnedObject stLeader;
    auto* pFollowerVisual = static_cast<GAO_st_Visual*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_Visual)));
    GAO_fn_vInitVisual(pFollowerVisual);
    GAO_fn_vSetBoneMatrixCount(pFollowerVisual, kova_test::SkinnedObject::kBones);
    GAO_st_GameObject stFollower{};
    stFollower.m_ulIdentityFlags = GAO_C_ulVisual;
    stFollower.m_pstVisual = pFollowerVisual;
    GAO_st_GameObject* o = m_pContext->m_pstTargetObject;
    o->m_pstExtended = &stExtended;
    o->m_pstVisual = &stLeader.m_stVisual;
    // The object leads a group of one follower, which draws from its pose.
    ANI_st_ActorGroup stGroup{o, {}};
    ANI_st_Actor stActor{};
    stActor.m_pGroup = &stGroup;
    stActor.m_uwFlags = ANI_C_uwActorGroupLeader;
    o->m_pstActor = &stActor;
    o->m_ulIdentityFlags |= GAO_C_ulExtended | GAO_C_ulZoneList | GAO_C_ulVisual | GAO_C_ulActor;
    ASSERT_TRUE(ENG_fn_bArrayPushPointer(&stGroup.m_stMembers, &stFollower));
    pFollowerVisual->m_pstExternalPalette = &stLeader.m_stPalette;

    auto Shrunk = [](const GAO_st_Visual& v, u32 b) {
        const GAO_st_MatrixPalette* q = v.m_pstExternalPalette ? v.m_pstExternalPalette : v.m_pstPalette;
        return q->m_pstBoneMatrices[b].m[0][0] == 1e-4f;
    };
    EXPECT_EQ(Call(383, {1, 0}), 1u);
    EXPECT_EQ(Call(383, {2, 0}), 1u);
    EXPECT_TRUE(Shrunk(stLeader.m_stVisual, 2));
    EXPECT_TRUE(Shrunk(stLeader.m_stVisual, 3));
    for (u32 b = 0; b < kova_test::SkinnedObject::kBones; ++b)
        EXPECT_FALSE(Shrunk(*pFollowerVisual, b)) << "the follower's bone " << b;

    ENG_fn_vArrayFree(&stGroup.m_stMembers);
    pFollowerVisual->m_pstExternalPalette = nullptr;
    GAO_fn_vFreeVisual(pFollowerVisual);
    ENG_fn_vAlignedFree16(pFollowerVisual);
    o->m_ulIdentityFlags &= ~u32(GAO_C_ulExtended | GAO_C_ulZoneList | GAO_C_ulVisual | GAO_C_ulActor);
    o->m_pstExtended = nullptr;
    o->m_pstVisual = nullptr;
    o->m_pstActor = nullptr;
}

TEST_F(PhysicsFunctions, WithoutAComponentNothingIsQueuedOrRead)
{
    Target(Object());
    Defer(true);
    const std::vector<std::pair<u16, std::vector<u32>>> calls = {
        {352, {V(1, 1, 1)}}, {353, {F(2)}}, {356, {1}}, {358, {F(3)}}, {360, {0}}, {361, {}},
        {362, {0, F(1), F(1), F(1), F(1)}}, {363, {0, F(1), F(1), F(1), F(1)}}, {364, {V(1, 1, 1)}},
        {367, {0, 1}}, {368, {0, 1}}, {369, {V(1, 1, 1)}}, {371, {1}}, {372, {0, 1}}, {373, {1}}, {374, {0}},
        {375, {1}}, {376, {1}}, {377, {1}}, {378, {0, 1}}, {381, {}}, {382, {0, 1, 1}}, {383, {0, 0}},
        {393, {}}, {408, {1}}, {410, {2}}, {412, {0, 8, 0, 255, 255}}, {2396, {0, 1}}};
    for (const auto& [id, cells] : calls)
        EXPECT_EQ(Call(id, cells), 0u) << id;
    EXPECT_EQ(Queue()->m_ulCount, 0u);
    for (u16 id : {357, 359, 409, 411, 413, 414, 2397})
        EXPECT_EQ(Call(id, {0}), 0u) << id;
    MTH_st_Vector3 v{9, 9, 9};
    Call(350, {}, &v);
    EXPECT_EQ(v.x + v.y + v.z, 0.0f);
}

// Without a physics world the scene's functions do nothing.
class PhysicsFunctionsWithoutWorld : public PhysicsObjectsTest {};

TEST_F(PhysicsFunctionsWithoutWorld, GravityIsNeitherSetNorRead)
{
    AI_st_Context stContext{};
    AI_st_Context* pPrevious = AI_g_pstContext;
    AI_g_pstContext = &stContext;
    static const MTH_st_Vector3 g{0, 0, -5};
    EXPECT_EQ(kova_test::CallEngineFunction(354, {Trov::PointerToCell(&g)}), 0u);
    MTH_st_Vector3 out{9, 9, 9};
    kova_test::CallEngineFunction(355, {}, &out);
    EXPECT_EQ(out.x + out.y + out.z, 0.0f);
    AI_g_pstContext = pPrevious;
}

}  // namespace
