// The game-object functions through the typed call, on objects of the
// store: identity and flag bytes, the scale code, alpha, placement on the
// screen and by rotation, boxes, reference objects, tags, creation up to a
// full store, and a deletion asked for twice.
#include "engine/ai/functions/ai_object_functions.h"

#include "engine/ai/ai_messages.h"
#include "engine/ai/ai_object.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/eng_thread.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_safe_data.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_activation.h"
#include "engine/world/wor_bank.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_world.h"
#include "tests/common/error_log.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/ai/functions/ai_run_call_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace kova_test {
namespace {

using E = EngineCall;
constexpr u8 W = AI_C_ucKindWord;
constexpr u8 V = AI_C_ucKindVector;

class ObjectFunctions : public EngineCallTest {
protected:
    void SetUp() override
    {
        EngineCallTest::SetUp();
        GAO_fn_vInitStore();
        m_pObject = New(GAO_C_ulPlacement);
    }
    void TearDown() override
    {
        GAO_g_pstGlobalReferenceObject = nullptr;
        if (m_pWorld) {
            ENG_fn_vArrayFree(&m_pWorld->m_stListedObjects);
            WOR_g_CurrentWorld = nullptr;
        }
        for (GAO_st_GameObject* o : m_Made) {
            if (o->m_pstVisual == &m_Visual) {
                o->m_ulIdentityFlags &= ~u32(GAO_C_ulVisual);
                o->m_pstVisual = nullptr;
            }
            GAO_fn_lChangeIdentityFlags(o, 0);
        }
        GAO_fn_vFreeStore();
        EngineCallTest::TearDown();
    }
    GAO_st_GameObject* New(u32 ulIdentity)
    {
        GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
        EXPECT_NE(o, nullptr);
        if (o) {
            GAO_fn_lChangeIdentityFlags(o, ulIdentity);
            m_Made.push_back(o);
        }
        return o;
    }
    void GiveVisual(GAO_st_GameObject* o)
    {
        o->m_ulIdentityFlags |= GAO_C_ulVisual;
        o->m_pstVisual = &m_Visual;
    }
    WOR_st_World* World()
    {
        m_pWorld = std::make_unique<WOR_st_World>();
        WOR_g_CurrentWorld = m_pWorld.get();
        return m_pWorld.get();
    }
    CallResult Run(u16 uwId, const std::vector<u32>& aulCells, u8 ucKind = W)
    {
        return Call()(uwId, ucKind, aulCells, m_pObject);
    }
    MTH_st_Vector3 Position() const { return *GAO_fn_pstGetPosition(m_pObject); }

    GAO_st_GameObject* m_pObject = nullptr;
    std::vector<GAO_st_GameObject*> m_Made;
    GAO_st_Visual m_Visual{};
    std::unique_ptr<WOR_st_World> m_pWorld;
};

TEST_F(ObjectFunctions, IdentityFlagsChangeThroughTheFlagChange)
{
    *GAO_fn_pstGetPosition(m_pObject) = MTH_st_Vector3{1.0f, 2.0f, 3.0f};
    Run(250, {0, 0});
    EXPECT_EQ(m_pObject->m_ulIdentityFlags, GAO_C_ulPlacement);
    // A positioned object becomes one with a matrix at the same position.
    Run(250, {GAO_C_ulMatrix, 0});
    ASSERT_TRUE(GAO_fn_bHasMatrix(m_pObject));
    EXPECT_EQ(GAO_fn_pstGetMatrix(m_pObject)->m[3][0], 1.0f);
    EXPECT_EQ(GAO_fn_pstGetMatrix(m_pObject)->m[3][2], 3.0f);
    EXPECT_EQ(GAO_fn_pstGetMatrix(m_pObject)->m[1][1], 1.0f);
    EXPECT_TRUE(Run(251, {GAO_C_ulMatrix}).Bool());
    EXPECT_FALSE(Run(251, {GAO_C_ulVisual}).Bool());
    Run(250, {0, GAO_C_ulMatrix});
    EXPECT_FALSE(GAO_fn_bHasMatrix(m_pObject));
    EXPECT_EQ(Run(256, {}).Word(), E::Object(m_pObject));
}

TEST_F(ObjectFunctions, FlagBytesAndTheScaleCode)
{
    m_pObject->m_ucActivityFlags = 0;
    Run(252, {GAO_C_ucDeleteRequested, 0});
    EXPECT_EQ(m_pObject->m_ucActivityFlags, GAO_C_ucDeleteRequested | GAO_C_ucDeleteHeld);
    EXPECT_TRUE(Run(253, {0x110}).Bool());  // the mask's low 8 bits
    Run(252, {0x1, 0x18});
    EXPECT_EQ(m_pObject->m_ucActivityFlags, 0x1);

    EXPECT_EQ(Run(284, {0x6, 0}).Word(), 0x6u);
    EXPECT_EQ(Run(284, {0x1, 0x4}).Word(), 0x3u);
    EXPECT_TRUE(Run(285, {0x2}).Bool());
    EXPECT_FALSE(Run(285, {0x104}).Bool());

    struct Case {
        f32 m_fScale;
        u32 m_ulCode;
    };
    const f32 fInf = std::numeric_limits<f32>::infinity();
    for (const Case& c : {Case{0.005f, 0}, Case{1.0f, 99}, Case{1.1f, 100}, Case{16.0f, 249}, Case{20.0f, 249},
                          Case{std::numeric_limits<f32>::quiet_NaN(), 0}, Case{fInf, 249}, Case{-fInf, 0}}) {
        EXPECT_EQ(Run(266, {E::Float(c.m_fScale)}).Word() & 0xFF, c.m_ulCode) << c.m_fScale;
        EXPECT_EQ(m_pObject->m_ucDistanceFactor, c.m_ulCode) << c.m_fScale;
    }
}

TEST_F(ObjectFunctions, AlphaAndItsProductWithTheBase)
{
    EXPECT_EQ(Run(306, {}).Float(), 1.0f);  // no visual
    Run(276, {E::Float(0.5f)});
    GiveVisual(m_pObject);
    m_Visual.m_ucBaseAlpha = 200;
    struct Case {
        f32 m_fAlpha;
        u8 m_ucAlpha;
    };
    for (const Case& c : {Case{2.0f, 255}, Case{-1.0f, 0}, Case{0.5f, 128},
                          Case{std::numeric_limits<f32>::quiet_NaN(), 0}, Case{1.0f, 255}}) {
        Run(276, {E::Float(c.m_fAlpha)});
        EXPECT_EQ(m_Visual.m_ucFadeLevel, c.m_ucAlpha) << c.m_fAlpha;
        EXPECT_EQ(m_Visual.m_uwFadedAlpha, 200u * c.m_ucAlpha) << c.m_fAlpha;
    }
    EXPECT_EQ(Run(306, {}).Float(), 255 * 0.003921569f);
}

TEST_F(ObjectFunctions, ScreenPlacementByAnchor)
{
    Run(273, {E::Float(3.0f), E::Float(2.0f), E::Float(5.0f), 4});  // no visual: nothing
    EXPECT_EQ(Position().x, 0.0f);
    GiveVisual(m_pObject);
    struct Case {
        u32 m_ulAnchor;
        f32 m_fX, m_fZ;
    };
    for (const Case& c : {Case{4, 3.0f, -2.0f}, Case{0, 2.5f, -1.5f}, Case{8, 3.5f, -2.5f}, Case{9, 3.0f, -2.0f}}) {
        Run(273, {E::Float(3.0f), E::Float(2.0f), E::Float(5.0f), c.m_ulAnchor});
        EXPECT_EQ(Position().x, c.m_fX) << c.m_ulAnchor;
        EXPECT_EQ(Position().y, 5.0f) << c.m_ulAnchor;
        EXPECT_EQ(Position().z, c.m_fZ) << c.m_ulAnchor;
    }
    EXPECT_EQ(m_Visual.m_uwDrawFlags & GAO_C_uwDrawNoPalette, GAO_C_uwDrawNoPalette);
}

TEST_F(ObjectFunctions, DisplayFlagsAndVisibilityBytes)
{
    Run(344, {0x1, 0});  // no visual: nothing
    GiveVisual(m_pObject);
    m_Visual.m_uwDrawFlags = 0x0C;
    Run(344, {0x10001, 0x4});
    EXPECT_EQ(m_Visual.m_uwDrawFlags, 0x09);
    Run(396, {0x1F3});
    Run(397, {0x101});
    EXPECT_EQ(m_Visual.m_ucVisibilityFirst, 0xF3);
    EXPECT_EQ(m_Visual.m_ucVisibilitySecond, 0x01);
    // A visual without elements has the empty box: -huge - huge.
    EXPECT_LT(Run(328, {}, V).Vector().x, -3.4e38f);
    EXPECT_LT(Run(274, {}).Float(), -3.4e38f);
}

// The depth pre-pass flag of an element record: set and cleared alone,
// nothing past the records; on a thread reading the snapshot, the
// snapshot's visual leads to the geometry.
TEST_F(ObjectFunctions, ElementDepthPrePassFlag)
{
    Run(323, {0, 1});  // no visual: nothing
    GiveVisual(m_pObject);
    GDRV_st_GeometryElement astElements[2] = {};
    astElements[1].m_ucFlags = GDRV_C_ucElementRows;
    GDRV_st_Geometry stGeometry{};
    stGeometry.m_ucElementCount = 2;
    stGeometry.m_ucRecordCount = 2;
    stGeometry.m_astElements = astElements;
    m_Visual.m_pGeometry = &stGeometry;
    Run(323, {1, 1});
    EXPECT_EQ(astElements[1].m_ucFlags, GDRV_C_ucElementRows | GDRV_C_ucElementDepthPrePass);
    Run(323, {2, 1});
    Run(323, {E::Int(-1), 1});
    EXPECT_EQ(astElements[0].m_ucFlags, 0);
    Run(323, {1, 0});
    EXPECT_EQ(astElements[1].m_ucFlags, GDRV_C_ucElementRows);

    const bool bOwnSafeData = GAO_fn_pstGetSafeData() == nullptr;
    ASSERT_TRUE(bOwnSafeData ? GAO_fn_bCreateSafeData() : true);
    GAO_fn_vResetSafeData();
    m_pObject->m_ulSnapshotWord = GAO_fn_lStoreObjectSafeData(m_pObject);
    ASSERT_NE(m_pObject->m_ulSnapshotWord, GAO_C_ulSafeNone);
    m_Visual.m_pGeometry = nullptr;  // the live visual changed since the snapshot
    Run(323, {0, 1});
    EXPECT_EQ(astElements[0].m_ucFlags, 0);
    ENG_fn_vSetSafeDataFlag(1);
    Run(323, {0, 1});
    ENG_fn_vSetSafeDataFlag(0);
    EXPECT_EQ(astElements[0].m_ucFlags, GDRV_C_ucElementDepthPrePass);
    m_pObject->m_ulSnapshotWord = GAO_C_ulSafeNone;
    if (bOwnSafeData)
        GAO_fn_vFreeSafeData();
}

TEST_F(ObjectFunctions, PositionsRotationsAndScales)
{
    Run(259, {E::Cell(Call().Vector(4.0f, 5.0f, 6.0f))});
    EXPECT_EQ(Position().z, 6.0f);
    EXPECT_EQ(Run(258, {}, V).Vector().y, 5.0f);
    EXPECT_EQ(Run(325, {}).Float(), 1.0f);  // no matrix
    EXPECT_EQ(Run(329, {}, V).Vector().x, 1.0f);

    // A rotation gives the object a matrix and turns its axes.
    Run(315, {E::Float(1.5707964f)});
    ASSERT_TRUE(GAO_fn_bHasMatrix(m_pObject));
    const MTH_st_Vector3 x = Run(261, {}, V).Vector();
    EXPECT_NEAR(std::fabs(x.y), 1.0f, 1e-6f);
    EXPECT_NEAR(x.x, 0.0f, 1e-6f);
    EXPECT_EQ(Position().x, 4.0f);

    // An up vector keeps the scale of the rows; one along the old z axis
    // keeps the old x axis, so the basis does not collapse.
    MTH_st_Matrix stScaled{};
    MTH_fn_vSetIdentity(&stScaled);
    stScaled.m[0][0] = stScaled.m[1][1] = stScaled.m[2][2] = 2.0f;
    stScaled.m[3][0] = 7.0f;
    Run(341, {E::Cell(Call().Matrix(stScaled))});
    EXPECT_EQ(Run(325, {}).Float(), 2.0f);
    Run(311, {E::Cell(Call().Vector(0.0f, 0.0f, 3.0f))});
    const MTH_st_Vector3 y = Run(260, {}, V).Vector();
    EXPECT_NEAR(y.z, 1.0f, 1e-6f);
    EXPECT_NEAR(Run(261, {}, V).Vector().x, 1.0f, 1e-6f);
    EXPECT_NEAR(Run(262, {}, V).Vector().y, -1.0f, 1e-6f);
    const MTH_st_Vector3 s = Run(329, {}, V).Vector();
    EXPECT_NEAR(s.x, 2.0f, 1e-5f);
    EXPECT_NEAR(s.y, 2.0f, 1e-5f);
    EXPECT_NEAR(s.z, 2.0f, 1e-5f);
    EXPECT_EQ(GAO_fn_pstGetMatrix(m_pObject)->m[3][0], 7.0f);

    MTH_st_Matrix* pOut = Call().Matrix(MTH_st_Matrix{});
    Run(340, {E::Cell(pOut)});
    EXPECT_EQ(pOut->m[3][0], 7.0f);
}

TEST_F(ObjectFunctions, BoxesAreReadAndWritten)
{
    EXPECT_EQ(Run(301, {}).Float(), 0.0f);  // no bounds
    Run(250, {GAO_C_ulBounds, 0});
    ASSERT_NE(m_pObject->m_pstBounds, nullptr);
    m_pObject->m_ulBoxFlags = 0;
    Run(300, {E::Cell(Call().Vector(-1.0f, -2.0f, 0.0f)), E::Cell(Call().Vector(2.0f, 2.0f, 12.0f))});
    EXPECT_EQ(m_pObject->m_ulBoxFlags & GAO_C_ulBoxChanged, GAO_C_ulBoxChanged);
    EXPECT_EQ(Run(298, {}, V).Vector().y, -2.0f);
    EXPECT_EQ(Run(299, {}, V).Vector().z, 12.0f);
    EXPECT_EQ(Run(277, {}, V).Vector().x, 0.5f);
    EXPECT_EQ(Run(301, {}).Float(), 3.0f);
    EXPECT_EQ(Run(302, {}).Float(), 4.0f);
    EXPECT_EQ(Run(303, {}).Float(), 12.0f);
    EXPECT_EQ(Run(283, {}).Float(), 13.0f);
    // The oriented record ends at its sizes: the three values past them
    // read 0.0, whatever lies behind the record.
    Run(250, {GAO_C_ulOrientedBounds, 0});
    ASSERT_NE(m_pObject->m_pstBounds, nullptr);
    for (u16 uwId : {294, 295, 296})
        EXPECT_EQ(Run(uwId, {}).Float(), 0.0f) << uwId;
}

// Zone points go into the object's frame (rigid or scaled) unless given as
// local; the value's bits follow them; an index past the list does nothing.
TEST_F(ObjectFunctions, ZonePointsAreTakenIntoTheObjectsFrame)
{
    Run(250, {GAO_C_ulMatrix, 0});
    COL_st_Zone astZones[2];
    void* apZones[2] = {&astZones[0], &astZones[1]};
    for (COL_st_Zone& z : astZones)
        COL_fn_vResetZone(&z);
    COL_st_ZoneList stList{};
    stList.m_uwZoneCount = 2;
    stList.m_ppZones = apZones;
    GAO_st_ExtendedBlock stExtended{};
    stExtended.m_pstZoneList = &stList;
    m_pObject->m_pstExtended = &stExtended;
    m_pObject->m_ulIdentityFlags |= GAO_C_ulExtended | GAO_C_ulZoneList;

    struct Case {
        MTH_st_Matrix m_stMatrix;
        u32 m_ulLocal;
        MTH_st_Vector3 m_stA, m_stB;
        MTH_st_Vector3 m_stLocalA, m_stLocalB;
    };
    const MTH_st_Matrix stTurned = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}}};
    const MTH_st_Matrix stScaled = {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 4, 1}}};
    for (const Case& c : {Case{stTurned, 0, {10, 1, 0}, {10, 0, 3}, {1, 0, 0}, {0, 0, 3}},
                          Case{stScaled, 0, {2, 2, 6}, {0, 0, 4}, {1, 1, 1}, {0, 0, 0}},
                          Case{stScaled, 1, {2, 2, 6}, {0, 0, 4}, {2, 2, 6}, {0, 0, 4}}}) {
        *GAO_fn_pstGetMatrix(m_pObject) = c.m_stMatrix;
        Run(339, {0x101, E::Cell(Call().Vector(c.m_stA.x, c.m_stA.y, c.m_stA.z)),
                  E::Cell(Call().Vector(c.m_stB.x, c.m_stB.y, c.m_stB.z)), E::Float(0.5f), c.m_ulLocal});
        const f32* pf = astZones[1].m_stShape.m_af;
        const f32 afExpected[] = {c.m_stLocalA.x, c.m_stLocalA.y, c.m_stLocalA.z,
                                  c.m_stLocalB.x, c.m_stLocalB.y, c.m_stLocalB.z, 0.5f};
        for (u32 i = 0; i < 7; ++i)
            EXPECT_NEAR(pf[i], afExpected[i], 1e-5f) << c.m_ulLocal << " " << i;
    }
    const COL_st_ZoneShapeBlock stBefore = astZones[0].m_stShape;
    Run(339, {2, E::Cell(Call().Vector(1, 1, 1)), E::Cell(Call().Vector(1, 1, 1)), 0, 1});
    EXPECT_EQ(std::memcmp(&stBefore, &astZones[0].m_stShape, sizeof stBefore), 0);

    m_pObject->m_ulIdentityFlags &= ~u32(GAO_C_ulExtended | GAO_C_ulZoneList);
    m_pObject->m_pstExtended = nullptr;
}

// A zone moved by a script is back where it was loaded once the object is
// reset.
TEST_F(ObjectFunctions, AResetPutsMovedZonesBack)
{
    COL_st_Zone stZone;
    COL_fn_vResetZone(&stZone);
    stZone.m_ucShapeType = COL_C_ucZoneCapsule;
    const f32 afLoaded[] = {0, 0, 0, 0, 2, 0, 0.25f};
    std::memcpy(stZone.m_stShape.m_af, afLoaded, sizeof afLoaded);
    stZone.m_stRestShape = stZone.m_stShape;
    void* apZones[1] = {&stZone};
    COL_st_ZoneList stList{};
    stList.m_uwZoneCount = 1;
    stList.m_ppZones = apZones;
    GAO_st_ExtendedBlock stExtended{};
    stExtended.m_pstZoneList = &stList;
    m_pObject->m_pstExtended = &stExtended;
    m_pObject->m_ulIdentityFlags |= GAO_C_ulExtended | GAO_C_ulZoneList;

    Run(339, {0, E::Cell(Call().Vector(5, 5, 5)), E::Cell(Call().Vector(6, 6, 6)), E::Float(1.5f), 1});
    ASSERT_EQ(stZone.m_stShape.m_af[0], 5.0f);
    Run(324, {0});
    for (u32 i = 0; i < 7; ++i)
        EXPECT_EQ(stZone.m_stShape.m_af[i], afLoaded[i]) << i;

    m_pObject->m_ulIdentityFlags &= ~u32(GAO_C_ulExtended | GAO_C_ulZoneList);
    m_pObject->m_pstExtended = nullptr;
}

TEST_F(ObjectFunctions, ReferenceObjectsAndTheRenderFocus)
{
    EXPECT_EQ(Run(286, {0}).Float(), 999999.0f);  // no world
    WOR_st_World* w = World();
    GAO_st_GameObject* pOther = New(GAO_C_ulPlacement);
    *GAO_fn_pstGetPosition(pOther) = MTH_st_Vector3{3.0f, 4.0f, 0.0f};
    w->m_apstReferenceObjects[2] = pOther;
    w->m_apstReferenceObjects[7] = pOther;
    EXPECT_EQ(Run(286, {2}).Float(), 5.0f);
    EXPECT_EQ(Run(286, {7}).Float(), 5.0f);
    EXPECT_EQ(Run(286, {8}).Float(), 999999.0f);
    EXPECT_EQ(Run(286, {3}).Float(), 999999.0f);
    EXPECT_EQ(Run(287, {2}, V).Vector().y, 4.0f);

    Run(395, {1});
    EXPECT_EQ(GAO_g_pstGlobalReferenceObject, m_pObject);
    Run(395, {0});
    EXPECT_EQ(GAO_g_pstGlobalReferenceObject, nullptr);

    Run(309, {0});
    Run(309, {1});
    EXPECT_EQ(w->m_pstListedSpecial, m_pObject);
    EXPECT_EQ(w->m_stListedObjects.m_ulCount, 1u);
    EXPECT_EQ(Run(304, {}).Int(), 0);
    EXPECT_EQ(Run(305, {0}).Word(), 0u);
}

TEST_F(ObjectFunctions, MarksKeepTheirSecondByte)
{
    Run(345, {});
    ASSERT_NE(m_pObject->m_pstExtended, nullptr);
    m_pObject->m_pstExtended->m_ucExtendedByte0 |= 0x05;
    m_pObject->m_pstExtended->m_ucExtendedByte1 = 9;
    EXPECT_EQ(Run(342, {}).Word() & 0xFF, 0x05u);
    EXPECT_EQ(m_pObject->m_pstExtended->m_ucExtendedByte0, 0x85);
    Run(346, {});
    EXPECT_EQ(m_pObject->m_pstExtended->m_ucExtendedByte0, 0x05);
    EXPECT_EQ(Run(343, {}).Word() & 0xFF, 9u);
}

TEST_F(ObjectFunctions, CreationTagsAndAFullStore)
{
    *GAO_fn_pstGetPosition(m_pObject) = MTH_st_Vector3{1.0f, 1.0f, 2.0f};
    const u32 ulCell = Run(269, {0, 0x7A6}).Word();
    GAO_st_GameObject* pNew = static_cast<GAO_st_GameObject*>(Trov::CellToPointer(ulCell));
    ASSERT_NE(pNew, nullptr);
    m_Made.push_back(pNew);
    EXPECT_EQ(GAO_fn_pstGetPosition(pNew)->z, 2.0f);
    EXPECT_EQ(pNew->m_uwStateFlags & GAO_C_uwState0004, GAO_C_uwState0004);
    EXPECT_EQ(Call()(307, W, {}, pNew).Word(), 0x7A6u);
    // Tag -1: the creator's.
    const u32 ulSecond = Call()(269, W, {1, E::Int(-1)}, pNew).Word();
    GAO_st_GameObject* pSecond = static_cast<GAO_st_GameObject*>(Trov::CellToPointer(ulSecond));
    ASSERT_NE(pSecond, nullptr);
    m_Made.push_back(pSecond);
    EXPECT_EQ(Call()(307, W, {}, pSecond).Word(), 0x7A6u);

    // Clones stand at their source's position, hidden for a mode other than 0.
    for (u32 ulMode : {0u, 1u}) {
        const u32 ulClone = Run(268, {E::Object(pNew), ulMode, 0x99}).Word();
        GAO_st_GameObject* pClone = static_cast<GAO_st_GameObject*>(Trov::CellToPointer(ulClone));
        ASSERT_NE(pClone, nullptr);
        m_Made.push_back(pClone);
        EXPECT_EQ(GAO_fn_pstGetPosition(pClone)->z, 2.0f);
        EXPECT_EQ(Call()(307, W, {}, pClone).Word(), 0x99u);
        EXPECT_EQ((pClone->m_uwStateFlags & GAO_C_uwStateNeverActive) != 0, ulMode != 0);
    }
    EXPECT_EQ(Run(268, {0, 0, 0}).Word(), 0u);

    // The store of 4,096 is full: no object is made.
    std::vector<GAO_st_GameObject*> aFill;
    while (GAO_st_GameObject* o = GAO_fn_pstNewGameObject())
        aFill.push_back(o);
    EXPECT_EQ(GAO_fn_ulLiveObjectCount(), GAO_C_ulMaxObjects);
    EXPECT_EQ(Run(269, {0, 1}).Word(), 0u);
    for (GAO_st_GameObject* o : aFill)
        GAO_fn_lRelease(o, 0);
}

TEST_F(ObjectFunctions, ADeletionIsAskedForOnce)
{
    m_pObject->m_ucActivityFlags = 0;
    Run(271, {});
    EXPECT_EQ(m_pObject->m_ucActivityFlags, GAO_C_ucDeleteRequested | GAO_C_ucDeleteHeld);
    // The sweep let it wait once; a second call changes nothing.
    m_pObject->m_ucActivityFlags &= ~GAO_C_ucDeleteHeld;
    Run(271, {});
    EXPECT_EQ(m_pObject->m_ucActivityFlags, GAO_C_ucDeleteRequested);
}

// The deletion lets go at once of what the object holds: its second entries
// run once, the messages waiting for it are dropped, its sounds stop.
bool g_bSoundRunning = false;
std::vector<GAO_st_GameObject*> g_Stopped;

TEST_F(ObjectFunctions, ADeletionRunsTheSecondEntriesOnceAndLetsGoAtOnce)
{
    const bool bOwnStore = AI_g_pstMessageStore == nullptr;
    ASSERT_TRUE(bOwnStore ? AI_fn_bCreateMessageStore() : true);
    GAO_fn_lChangeIdentityFlags(m_pObject, m_pObject->m_ulIdentityFlags | GAO_C_ulExtendedWord);
    ASSERT_NE(m_pObject->m_pstExtended, nullptr);
    AI_st_ObjectAI* pAI = AI_fn_pstNewObjectAI(1);
    ASSERT_NE(pAI, nullptr);
    m_pObject->m_pstExtended->m_pstAI = pAI;
    m_pObject->m_ulIdentityFlags |= GAO_C_ulAI | GAO_C_ulSound;
    AI_st_ObjectAI* apTargets[] = {pAI};
    for (u16 uwId : {7, 8}) {
        AI_fn_bAppendMessageWord(uwId);
        ASSERT_GE(AI_fn_lPostMessage(apTargets, 1, 0, uwId, 100), 0);
    }
    ASSERT_EQ(pAI->m_uwPendingMessages, 2);

    const WOR_st_SoundCalls stKept = WOR_g_stSoundCalls;
    WOR_g_stSoundCalls.m_pfnIsSoundRunning = [] { return g_bSoundRunning; };
    WOR_g_stSoundCalls.m_pfnStopObjectSounds = [](GAO_st_GameObject* o, f32, u32) { g_Stopped.push_back(o); };
    g_bSoundRunning = true;
    g_Stopped.clear();
    m_pObject->m_ucActivityFlags = 0;
    Run(271, {});
    EXPECT_NE(pAI->m_ucDoneFlags & AI_C_ucDoneExitEntries, 0);
    EXPECT_EQ(pAI->m_uwPendingMessages, 0);
    EXPECT_FALSE(AI_fn_bHasMessageInRange(pAI, 0, 0x7FFF));
    EXPECT_EQ(g_Stopped, std::vector<GAO_st_GameObject*>{m_pObject});
    // A second call runs nothing again.
    pAI->m_ucDoneFlags &= ~AI_C_ucDoneExitEntries;
    Run(271, {});
    EXPECT_EQ(pAI->m_ucDoneFlags & AI_C_ucDoneExitEntries, 0);
    EXPECT_EQ(g_Stopped.size(), 1u);

    WOR_g_stSoundCalls = stKept;
    m_pObject->m_ulIdentityFlags &= ~u32(GAO_C_ulAI | GAO_C_ulSound);
    m_pObject->m_pstExtended->m_pstAI = nullptr;
    AI_fn_vFreeObjectAI(pAI);
    if (bOwnStore)
        AI_fn_vFreeMessageStore();
}

// A reset keeps the messages waiting for an AI object and makes the first
// current again; without messages it answers the tables' move.
TEST_F(ObjectFunctions, AResetKeepsTheWaitingMessages)
{
    World();
    const bool bOwnStore = AI_g_pstMessageStore == nullptr;
    ASSERT_TRUE(bOwnStore ? AI_fn_bCreateMessageStore() : true);
    // Without AI the answer is the tables' move: -1 for an object in no table.
    EXPECT_EQ(Run(324, {0}).Int(), -1);
    GAO_fn_lChangeIdentityFlags(m_pObject, m_pObject->m_ulIdentityFlags | GAO_C_ulExtendedWord);
    AI_st_ObjectAI* pAI = AI_fn_pstNewObjectAI(1);
    ASSERT_NE(pAI, nullptr);
    m_pObject->m_pstExtended->m_pstAI = pAI;
    m_pObject->m_ulIdentityFlags |= GAO_C_ulAI;
    EXPECT_EQ(Run(324, {0}).Int(), -1);  // no message waits
    AI_st_ObjectAI* apTargets[] = {pAI};
    for (u32 ulId : {7u, 8u}) {
        AI_fn_bAppendMessageWord(ulId * 10);
        ASSERT_GE(AI_fn_lPostMessage(apTargets, 1, 0, static_cast<u16>(ulId), 100), 0);
    }
    EXPECT_EQ(Run(324, {0x100}).Int(), 7);
    EXPECT_EQ(pAI->m_uwPendingMessages, 2);
    EXPECT_EQ(AI_fn_ulReadMessageWord(), 70u);
    EXPECT_EQ(AI_fn_lGetNthMessage(pAI, 1), 8);
    EXPECT_EQ(AI_fn_lGetNthMessage(pAI, 2), AI_C_uwNoMessage);

    m_pObject->m_ulIdentityFlags &= ~u32(GAO_C_ulAI);
    m_pObject->m_pstExtended->m_pstAI = nullptr;
    AI_fn_vFreeObjectAI(pAI);
    if (bOwnStore)
        AI_fn_vFreeMessageStore();
}

// Templates of the world's banks: cloned at the current object's position,
// and their state by entry, key and pack.
TEST_F(ObjectFunctions, BankTemplatesAreClonedAndTheirStateRead)
{
    WOR_st_World* w = World();
    *GAO_fn_pstGetPosition(m_pObject) = MTH_st_Vector3{4.0f, 5.0f, 6.0f};
    GAO_st_GameObject* pTemplate = New(GAO_C_ulPlacement);
    WOR_st_IncludedObject astObjects[3] = {};
    astObjects[0].m_ulKey = 0x1234;
    astObjects[0].m_pstObject = pTemplate;
    astObjects[1].m_ulKey = 0;  // no key
    astObjects[2].m_ulKey = 0x5678;  // absent until its world loads
    WOR_st_Bank stBank{};
    stBank.m_uwCount = 3;
    stBank.m_pstObjects = astObjects;
    w->m_apstBanks[WOR_C_ulBankSlots - 1] = &stBank;

    const u32 ulClone = Run(270, {WOR_C_ulBankSlots - 1, 0, 0, 0x42}).Word();
    GAO_st_GameObject* pClone = static_cast<GAO_st_GameObject*>(Trov::CellToPointer(ulClone));
    ASSERT_NE(pClone, nullptr);
    m_Made.push_back(pClone);
    EXPECT_EQ(GAO_fn_pstGetPosition(pClone)->y, 5.0f);
    EXPECT_EQ(Call()(307, W, {}, pClone).Word(), 0x42u);
    Call().ExpectAnswers({
        {270, W, {WOR_C_ulBankSlots - 1, 2, 0, 0}, 0},  // the entry's object is absent
        {270, W, {WOR_C_ulBankSlots - 1, 3, 0, 0}, 0},  // past the count
        {270, W, {WOR_C_ulBankSlots, 0, 0, 0}, 0},      // past the slots
        {270, W, {0, 0, 0, 0}, 0},                      // an empty slot
        {322, W, {WOR_C_ulBankSlots - 1, 1}, 0},        // key 0
        {322, W, {WOR_C_ulBankSlots - 1, 3}, 0},
        {322, W, {WOR_C_ulBankSlots, 0}, 0},
        {322, W, {WOR_C_ulBankSlots - 1, 0}, 0},        // no big file holds the key
    });
    w->m_apstBanks[WOR_C_ulBankSlots - 1] = nullptr;
}

}  // namespace
}  // namespace kova_test

namespace kova_test {
namespace {

constexpr u8 kInts = 6;

// Four AI objects in the world's AI category list, one of them marked
// removed, one without a mask block; the query keeps the list's order or
// sorts nearest first.
TEST_F(ObjectFunctions, AIObjectsWithinARadius)
{
    WOR_st_World* w = World();
    GAO_st_GameObject* aObjects[4] = {};
    const f32 afX[4] = {3.0f, 1.0f, 2.0f, 0.5f};
    for (u32 i = 0; i < 4; ++i) {
        aObjects[i] = New(GAO_C_ulPlacement | (i == 3 ? 0u : u32(GAO_C_ulMaskBlock)));
        *GAO_fn_pstGetPosition(aObjects[i]) = MTH_st_Vector3{afX[i], 0.0f, i == 0 ? 10.0f : 0.0f};
    }
    GAO_st_GameObject* pRemoved = New(GAO_C_ulPlacement | GAO_C_ulMaskBlock);
    void* apSlice[6] = {aObjects[0], aObjects[1],
                        reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(pRemoved) | 1u), aObjects[2],
                        aObjects[3], nullptr};
    w->m_stCategoryArray.m_ppObjects = apSlice;
    w->m_stCategoryArray.m_ulCapacity = 6;
    w->m_stCategoryArray.m_aulOffsets[GAO_C_eCategoryAI] = 0;
    w->m_stCategoryArray.m_aulCounts[GAO_C_eCategoryAI] = 6;

    const AI_st_ArrayHandle h = Call().Array<u32>({77}, kInts);
    const auto Found = [&](f32 fRadius, u32 ulFlags) {
        Run(349, {E::Cell(Call().Vector(0.0f, 0.0f, 0.0f)), E::Float(fRadius), E::Int(h), ulFlags});
        std::vector<u32> a;
        const AI_st_Array* p = AI_fn_pGetArray(h);
        for (s32 i = 0; p && i < p->m_lCount; ++i)
            a.push_back(u32(AI_fn_lArrayGetAt(p, i)));
        return a;
    };
    const auto Mask = [&](u32 i) { return E::Cell(aObjects[i]->m_pstMaskBlock); };
    // Flags 0: the list's order, the mask blocks; the far one (z 10) is out.
    EXPECT_EQ(Found(5.0f, 0), (std::vector<u32>{Mask(1), Mask(2)}));
    // Flags 5: nearest first, the objects; in the plane (2) z does not count.
    EXPECT_EQ(Found(5.0f, 5), (std::vector<u32>{E::Object(aObjects[1]), E::Object(aObjects[2])}));
    EXPECT_EQ(Found(5.0f, 7),
              (std::vector<u32>{E::Object(aObjects[1]), E::Object(aObjects[2]), E::Object(aObjects[0])}));
    EXPECT_TRUE(Found(0.5f, 0).empty());
    w->m_stCategoryArray.m_ppObjects = nullptr;
}

}  // namespace
}  // namespace kova_test

namespace kova_test {
namespace {

// A world with one 1280 x 720 viewport: the box's corners on its screen, and
// the viewport whose camera follows the object.
// A point goes through the current camera, is scaled to the depth and
// comes back as the object's place; a point in the camera's plane or no
// camera leaves the object where it is.
TEST_F(ObjectFunctions, PlacementAtADepthOfTheCurrentCamera)
{
    const MTH_st_Vector3 stStart{7.0f, 7.0f, 7.0f};
    *GAO_fn_pstGetPosition(m_pObject) = stStart;
    Run(330, {E::Cell(Call().Vector(1, 2, 3)), E::Float(8.0f)});
    EXPECT_EQ(Position().x, 7.0f);  // no renderer state

    auto pState = std::make_unique<REN_st_RendererState>();
    REN_st_Camera stCamera{};
    const MTH_st_Matrix stTransform = {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 2, 1}}};
    stCamera.m_pstTransform = &stTransform;
    pState->m_pstCamera = &stCamera;
    REN_st_RendererState* pKept = REN_g_pstRendererState;
    REN_g_pstRendererState = pState.get();
    Run(330, {E::Cell(Call().Vector(1, -2, 3)), E::Float(8.0f)});  // third component 0
    EXPECT_EQ(Position().z, 7.0f);
    Run(330, {E::Cell(Call().Vector(1, 2, 3)), E::Float(8.0f)});
    EXPECT_NEAR(Position().x, 2.0f, 1e-5f);
    EXPECT_NEAR(Position().y, 6.0f, 1e-5f);
    EXPECT_NEAR(Position().z, 6.0f, 1e-5f);
    REN_g_pstRendererState = pKept;
}

TEST_F(ObjectFunctions, ScreenCornersAndTheFollowingViewport)
{
    WOR_st_World* w = World();
    REN_st_Viewport* pViewport = REN_fn_pstCreateSizedViewport(1280, 720, 0, 0);
    ASSERT_NE(pViewport, nullptr);
    ASSERT_EQ(WOR_fn_ucAddViewport(w, pViewport), 0);
    EXPECT_EQ(Run(278, {0}, V).Vector().x, 0.0f);  // no box
    EXPECT_EQ(Run(267, {}).Int(), -1);

    Run(250, {GAO_C_ulBounds | GAO_C_ulMatrix, 0});
    m_pObject->m_pstBounds->m_stWorldBox = GEO_st_Box{{-1.0f, 4.0f, -0.5f}, {2.0f, 6.0f, 1.5f}};
    f32 afMin[2] = {1e30f, 1e30f}, afMax[2] = {-1e30f, -1e30f}, fDepth = 0.0f;
    for (u32 i = 0; i < 8; ++i) {
        const GEO_st_Box& b = m_pObject->m_pstBounds->m_stWorldBox;
        const f32 afCorner[3] = {(i & 1) ? b.m_stMax.x : b.m_stMin.x, (i & 2) ? b.m_stMax.y : b.m_stMin.y,
                                 (i & 4) ? b.m_stMax.z : b.m_stMin.z};
        f32 af[3];
        REN_fn_vProjectToViewport(pViewport, af, afCorner);
        if (i == 0)
            fDepth = af[2];
        for (u32 c = 0; c < 2; ++c) {
            afMin[c] = std::min(afMin[c], af[c]);
            afMax[c] = std::max(afMax[c], af[c]);
        }
    }
    const MTH_st_Vector3 stMin = Run(278, {0x100}, V).Vector();  // the low 8 bits name viewport 0
    const MTH_st_Vector3 stMax = Run(279, {0}, V).Vector();
    EXPECT_FLOAT_EQ(stMin.x, afMin[0] / 1280.0f);
    EXPECT_FLOAT_EQ(stMin.y, afMin[1] / 720.0f);
    EXPECT_FLOAT_EQ(stMax.x, afMax[0] / 1280.0f);
    EXPECT_FLOAT_EQ(stMax.y, afMax[1] / 720.0f);
    EXPECT_FLOAT_EQ(stMin.z, fDepth);
    EXPECT_LT(stMin.x, stMax.x);
    EXPECT_EQ(Run(279, {1}, V).Vector().x, 0.0f);  // no viewport 1

    pViewport->m_pstCamera->m_pstTransform = GAO_fn_pstGetMatrix(m_pObject);
    EXPECT_EQ(Run(267, {}).Int(), 0);
    pViewport->m_pstCamera->m_pstTransform = nullptr;
    REN_fn_vFreeViewport(pViewport);
    ENG_fn_vArrayFree(&w->m_stViewports);
    ENG_fn_vArrayFree(&w->m_stFreeViewports);
}

}  // namespace
}  // namespace kova_test

namespace kova_test {
namespace {

// Id 322 on templates whose keys the big file holds: one stored in the main
// file, one reached through a pack link.
class BankTemplateState : public BigFileTest {
protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        m_Context.Make();
    }
    void TearDown() override
    {
        WOR_g_CurrentWorld = nullptr;
        m_Context.Undo();
        BigFileTest::TearDown();
    }
    EngineCallContext m_Context;
};

TEST_F(BankTemplateState, AnswersByWhereTheKeyIsStored)
{
    KovaTools::BigFileWriter w;
    w.Add(0x2001, 0, KovaTools::MakeEntry({1, 2, 3, 4}));
    w.Add(0x2002, 0, KovaTools::MakeEntry({5, 6, 7, 8}));
    ASSERT_TRUE(OpenMain(w));
    BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
    BIG_st_KeyEntry stPacked;
    ASSERT_TRUE(km->bGetEntryOfKey(0x2002, &stPacked));
    stPacked.m_ulPosition = (BIG_C_ulPackCode << 24) | (1u << 17);
    ASSERT_TRUE(km->bReplaceEntries(stPacked));

    auto pWorld = std::make_unique<WOR_st_World>();
    WOR_g_CurrentWorld = pWorld.get();
    WOR_st_IncludedObject astObjects[3] = {};
    astObjects[0].m_ulKey = 0x2001;
    astObjects[1].m_ulKey = 0x2002;
    astObjects[2].m_ulKey = 0x2003;  // not in the big file
    WOR_st_Bank stBank{};
    stBank.m_uwCount = 3;
    stBank.m_pstObjects = astObjects;
    pWorld->m_apstBanks[5] = &stBank;
    m_Context.Call().ExpectAnswers({
        {322, W, {5, 0}, 1},
        {322, W, {5, 1}, 0},
        {322, W, {5, 2}, 0},
        {322, W, {0x10005, 0}, 1},  // the low 16 bits name the bank
    });
}

// A radius query empties the script's array and fills it with what it
// finds: the world's AI list it walks and the elements it empties are paid
// before the array changes, so a run that cannot pay either leaves the array
// as it was; while it can pay, the array holds the one object found.
class RadiusCharges : public RunCallTest {
protected:
    struct Case {
        const char* pszName;
        u32 ulWalked;     // AI list entries besides the one found
        s32 lElements;    // the array's elements before the query
    };
    static const Case*& Row()
    {
        static const Case* p = nullptr;
        return p;
    }
    static AI_st_ArrayHandle& Handle()
    {
        static AI_st_ArrayHandle h{};
        return h;
    }
    static std::vector<u32>& Answers()
    {
        static std::vector<u32> v;
        return v;
    }
};

TEST_F(RadiusCharges, AQueryTheRunCannotPayLeavesTheArrayAsItWas)
{
    static constexpr Case kCases[] = {
        {"the list walked", 2 * AI_C_ulWorkNodeItems, 4},
        {"the array emptied", 0, 2 * AI_C_ulTextNodeCharacters},
    };
    GAO_st_GameObject* o = Object(Model({Recording({})}));
    GAO_st_GameObject* pFound = NewStoreObject();
    ASSERT_NE(pFound, nullptr);
    GAO_fn_lChangeIdentityFlags(pFound, GAO_C_ulPlacement | GAO_C_ulMaskBlock);
    ASSERT_NE(pFound->m_pstMaskBlock, nullptr);
    *GAO_fn_pstGetPosition(pFound) = MTH_st_Vector3{1.0f, 0.0f, 0.0f};
    Handle() = AI_fn_hCreateArray(4, 4, 1, nullptr, 0);
    m_pContext->m_stFunctions.m_apfnSlots[kSeen] = [](void*, const u32*) -> u32 {
        static const MTH_st_Vector3 s_stCentre{0.0f, 0.0f, 0.0f};
        AI_st_Array* a = AI_fn_pGetArray(Handle());
        for (const bool bDrained : {false, true}) {
            (void)AI_fn_bClearArray(a);
            for (s32 i = 0; i < Row()->lElements; ++i)
                AI_fn_vArraySetAt(a, i, 77);
            // What is left of the budget goes, to the last item a node pays.
            if (bDrained)
                AI_fn_bChargeItems(AI_fn_ullItemsLeft());
            AI_fn_vObjFindAIObjectsInRadius(&s_stCentre, 5.0f, Handle(), 0);
            Answers().push_back(u32(a->m_lCount));
            Answers().push_back(u32(AI_fn_lArrayGetAt(a, 0)));
        }
        return 0;
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // The running object has no mask block: walked, never found.
        std::vector<GAO_st_GameObject*> ai(c.ulWalked, o);
        ai.push_back(pFound);
        World(ai);
        Row() = &c;
        Answers().clear();
        ErrorLog log;
        Run(o);
        EXPECT_EQ(Answers(), (std::vector<u32>{1, EngineCall::Cell(pFound->m_pstMaskBlock), u32(c.lElements), 77}))
            << "paid: the object found; past the budget: the array as it was";
    }
    AI_fn_lDestroyArray(Handle());
    GAO_fn_lChangeIdentityFlags(pFound, 0);
    FreeStoreObject(pFound);
}

}  // namespace
}  // namespace kova_test
