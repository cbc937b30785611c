// Bendable vegetation: the generator, the material scan (a material with the
// excluded flag keeps its object out), the started and stopped lists (seven
// at most), the entry table's order and lookups, and the option switched off.
#include "engine/world/gao_bend.h"

#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/foundation/eng_thread.h"
#include "engine/world/gao_safe_data.h"
#include "engine/world/gao_store.h"
#include "engine/world/gao_identity.h"
#include "tests/engine/world/gao_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace kova_test {
namespace {

// Drives the bend state with made-up benders, parameters and time, and checks which objects get an
// entry, which start and stop events are listed and how entries are found again. SetUp installs
// callbacks that report the bender held in the two globals below, and Place moves it. Tests build
// visuals from lists of material flags, pass objects to GAO_fn_vUpdateBendable and then read the
// state's entry table and event lists. The state is made after the base fixture and freed before
// it. Two further tests cover the parameters read from a material and the place a plant has on a
// Draw worker.
GAO_st_Bender g_stBender{};
// The callbacks are lambdas without captures, turned into plain function pointers, so what they
// report has to live in globals. SetUp calls Place, which resets both for every test.
u32 g_ulBenders = 0;

class BendTest : public GaoTest {
protected:
    void SetUp() override
    {
        GaoTest::SetUp();
        m_pState = GAO_fn_pstInitBendState();
        ASSERT_NE(m_pState, nullptr);
        m_pState->m_ucEnabled = 1;
        GAO_st_BendCalls st{};
        // Every material gets the same radius and damping, so in these tests its flags alone
        // decide what becomes of the object.
        st.m_pfnGetParameters = [](const MAT_st_Material*, GAO_st_BendParameters* p) {
            *p = GAO_st_BendParameters{};
            p->m_fRadius = 1.0f;
            p->m_fDamping = 1.0f;
            return true;
        };
        st.m_pfnGetBenders = [](GAO_st_Bender* p) {
            *p = g_stBender;
            return g_ulBenders;
        };
        // Time stands still, so starts and stops come only from where the bender and the plants
        // are.
        st.m_pfnGetTime = [] { return 2.0f; };
        GAO_fn_vSetBendCalls(&st);
        // One bender just by the origin.
        Place(0.2f);
    }
    void TearDown() override
    {
        // The callbacks are withdrawn and the state freed while the geometries still exist. The
        // visuals go last, with the fixture's members, and by then nothing follows their geometry
        // pointers.
        GAO_fn_vSetBendCalls(nullptr);
        GAO_fn_vFreeBendState(m_pState);
        // The geometry holds the only references of its materials.
        for (GDRV_st_Geometry* p : m_apGeometries)
            GDRV_fn_sReleaseGeometry(p);
        GaoTest::TearDown();
    }
    static void Place(f32 x)
    {
        // Only x varies. With a plant radius of 1, a bender at 0.2 starts a plant at the origin
        // and one at 5.0 stops it.
        g_stBender = GAO_st_Bender{{x, -0.5f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f}};
        g_ulBenders = 1;
    }
    // A visual whose geometry has one element per list of material flags.
    GAO_st_Visual* Visual(const std::vector<std::vector<u32>>& elements)
    {
        GDRV_st_Geometry* pGeometry = GDRV_fn_pstAllocGeometry(static_cast<u32>(elements.size()), 1);
        m_apGeometries.push_back(pGeometry);
        u32 e = 0;
        for (const auto& flags : elements) {
            GDRV_st_GeometryElement* pElement = GDRV_fn_pstGetElement(pGeometry, 0, e++);
            // The element needs its material slots before any can be set; m then counts through
            // them.
            GDRV_fn_vResizeElementMaterials(pElement, static_cast<u32>(flags.size()));
            u32 m = 0;
            for (u32 ulFlags : flags) {
                // The new material is not released here: its one reference passes to the geometry,
                // and TearDown drops it by releasing that.
                MAT_st_Material* pMaterial = MAT_fn_pstCreateMaterial(0);
                pMaterial->m_ulFlags = ulFlags;
                GDRV_fn_vSetElementMaterial(pElement, pMaterial, m++);
            }
        }
        // Each visual is allocated on its own, so pointers returned earlier stay valid when the
        // vector grows.
        m_astVisuals.emplace_back(new GAO_st_Visual{});
        GAO_st_Visual* pVisual = m_astVisuals.back().get();
        pVisual->m_pGeometry = pGeometry;
        return pVisual;
    }

    GAO_st_BendState* m_pState = nullptr;
    std::vector<GDRV_st_Geometry*> m_apGeometries;
    std::vector<std::unique_ptr<GAO_st_Visual>> m_astVisuals;
};

TEST_F(BendTest, GeneratorStartsAtItsSeedAndStepsByItsFactors)
{
    // The stored word is the seed itself; the first call returns the stepped value. Exact numbers
    // pin the whole sequence, as any other seed or factor would change them.
    EXPECT_EQ(m_pState->m_ulRandom, 62867542u);
    EXPECT_EQ(GAO_fn_ulNextBendRandom(m_pState), 3219321331u);
    EXPECT_EQ(GAO_fn_ulNextBendRandom(m_pState), 133867684u);
    // A half turn from the low 17 bits.
    const f32 f = GAO_fn_fBendHalfTurn(m_pState);
    // The upper bound lies just above pi, leaving room for rounding at the largest 17-bit value.
    EXPECT_GE(f, 0.0f);
    EXPECT_LT(f, 3.1416f);
}

// Whatever else the materials ask for, the excluded flag keeps the object out.
struct ScanCase {
    // The outer list has one entry per geometry element, the inner one the flags of each material
    // in that element.
    std::vector<std::vector<u32>> m_aaElements;
    u8 m_ucState;
    // True for the bend and swing states only; a visual with no plant flag or with the excluded
    // one leaves no entry in the table.
    bool m_bEntry;
};
class BendScanTest : public BendTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(BendScanTest, MaterialsChooseTheKindOrKeepTheObjectOut)
{
    const ScanCase& c = GetParam();
    GAO_st_Visual* pVisual = Visual(c.m_aaElements);
    GAO_st_GameObject* p = New();
    GAO_fn_vUpdateBendable(m_pState, p, pVisual);
    EXPECT_EQ(pVisual->m_ucBendState, c.m_ucState);
    u32 ulIndex = 0;
    EXPECT_EQ(GAO_fn_bFindBendEntry(&m_pState->m_stEntries, m_pState->m_ucSorted, p, &ulIndex), c.m_bEntry);
}

// Flag 0x20000 gives bend, 0x80000 swing and 0x40000 excludes. In the fifth case the swing flag is
// in the first element and the excluding one in the second, so the scan may not stop at the first
// plant material. In the last case the first element has no plant flag at all, and the kind comes
// from the second.
INSTANTIATE_TEST_SUITE_P(
    Materials, BendScanTest,
    ::testing::Values(ScanCase{{{0x20000}}, GAO_C_ucBendBend, true}, ScanCase{{{0x80000}}, GAO_C_ucBendSwing, true},
                      ScanCase{{{0x1, 0x2}}, GAO_C_ucBendNone, false},
                      ScanCase{{{0x20000, 0x40000}}, GAO_C_ucBendExcluded, false},
                      ScanCase{{{0x80000}, {0x1, 0x40000}}, GAO_C_ucBendExcluded, false},
                      ScanCase{{{0x1}, {0x80000, 0x20000}}, GAO_C_ucBendSwing, true}));

TEST_F(BendTest, OfEightObjectsStartingTogetherSevenAreListed)
{
    // All eight objects share one visual; entries belong to objects, so each still gets its own.
    GAO_st_Visual* pVisual = Visual({{0x20000}});
    std::vector<GAO_st_GameObject*> v;
    for (int i = 0; i < 8; ++i) {
        v.push_back(New());
        GAO_fn_vUpdateBendable(m_pState, v.back(), pVisual);
    }
    // The eighth start finds the list full and is dropped, while the first seven keep the order of
    // their updates.
    EXPECT_EQ(m_pState->m_lStartedCount, 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(m_pState->m_apstStarted[i], v[i]);
    GAO_st_GameObject* apOut[GAO_C_ulBendEventSlots] = {};
    EXPECT_EQ(GAO_fn_ulTakeBendEvents(m_pState, true, apOut), 7u);
    EXPECT_EQ(apOut[6], v[6]);
    EXPECT_EQ(m_pState->m_lStartedCount, 0);
    // Taking the events empties the list, so each start is handed out once.
    EXPECT_EQ(GAO_fn_ulTakeBendEvents(m_pState, true, apOut), 0u);

    // The bender walks away: every plant stops, seven are listed.
    Place(5.0f);
    for (GAO_st_GameObject* p : v)
        GAO_fn_vUpdateBendable(m_pState, p, pVisual);
    EXPECT_EQ(m_pState->m_lStoppedCount, 7);
    u32 ulIndex = 0;
    // The last object updated is the one whose stop found no room in the list. Its entry must
    // record the stop all the same: event state 2 and no longer active.
    ASSERT_TRUE(GAO_fn_bFindBendEntry(&m_pState->m_stEntries, 1, v[7], &ulIndex));
    const GAO_st_BendEntry& e = ENG_fn_pArrayData<GAO_st_BendEntry>(&m_pState->m_stEntries)[ulIndex];
    EXPECT_EQ(e.m_lEventState, 2);
    EXPECT_EQ(e.m_ucActive, 0);
}

class BendSortTest : public BendTest, public ::testing::WithParamInterface<u32> {};

TEST_P(BendSortTest, TableStaysSortedAndLookupsFindEveryObject)
{
    GAO_st_Visual* pVisual = Visual({{0x80000}});
    std::vector<GAO_st_GameObject*> v;
    for (u32 i = 0; i < GetParam(); ++i)
        v.push_back(New());
    // Seeding with the count makes a failing order come back on the next run.
    std::mt19937 stRandom(GetParam());
    std::shuffle(v.begin(), v.end(), stRandom);
    for (GAO_st_GameObject* p : v)
        GAO_fn_vUpdateBendable(m_pState, p, pVisual);
    ASSERT_EQ(m_pState->m_stEntries.m_ulCount, GetParam());
    EXPECT_EQ(m_pState->m_ucSorted, 1);
    // The array is fetched after the last update, since adding entries may move it; the lookups
    // below add none.
    const auto* pEntries = ENG_fn_pArrayData<const GAO_st_BendEntry>(&m_pState->m_stEntries);
    // Strictly rising keys prove both the order and that no object was entered twice. They are
    // compared as integers because < on pointers to unrelated objects has no specified result.
    for (u32 i = 1; i < GetParam(); ++i)
        EXPECT_LT(reinterpret_cast<uintptr_t>(pEntries[i - 1].m_pstKey), reinterpret_cast<uintptr_t>(pEntries[i].m_pstKey));
    // A second shuffle makes the order of the lookups independent of the order of insertion.
    std::shuffle(v.begin(), v.end(), stRandom);
    for (GAO_st_GameObject* p : v) {
        u32 ulIndex = 0;
        ASSERT_TRUE(GAO_fn_bFindBendEntry(&m_pState->m_stEntries, 1, p, &ulIndex));
        EXPECT_EQ(pEntries[ulIndex].m_pstObject, p);
    }
    // A visual's address was never entered as an object, so the search must fail; the index
    // pointer may be null.
    EXPECT_FALSE(GAO_fn_bFindBendEntry(&m_pState->m_stEntries, 1, reinterpret_cast<GAO_st_GameObject*>(pVisual), nullptr));
}

INSTANTIATE_TEST_SUITE_P(Counts, BendSortTest, ::testing::Values(2u, 59u, 60u, 300u));

TEST_F(BendTest, DisabledRecordChangesNothing)
{
    m_pState->m_ucEnabled = 0;
    GAO_st_Visual* pVisual = Visual({{0x20000}});
    GAO_st_GameObject* p = New();
    // The generator's word is saved so that even a single random draw by a disabled state would
    // show.
    const u32 ulRandom = m_pState->m_ulRandom;
    GAO_fn_vUpdateBendable(m_pState, p, pVisual);
    // Not scanned differs from the none state, which a visual gets after a scan that found no
    // plant flag.
    EXPECT_EQ(pVisual->m_ucBendState, GAO_C_ucBendNotScanned);
    EXPECT_EQ(m_pState->m_stEntries.m_ulCount, 0u);
    EXPECT_EQ(m_pState->m_lStartedCount, 0);
    EXPECT_EQ(m_pState->m_ulRandom, ulRandom);
    EXPECT_EQ(GAO_fn_pstGetBendEntry(pVisual, m_pState), nullptr);
}

TEST_F(BendTest, RendererFindsTheEntryOfTheObjectsVisual)
{
    GAO_st_GameObject* p = New(GAO_C_ulVisual);
    ASSERT_NE(p->m_pstVisual, nullptr);
    GAO_st_Visual* pShared = Visual({{0x20000}});
    // The object's visual borrows a geometry with a bend material; its own is kept so that it can
    // be put back.
    GDRV_st_Geometry* pOwn = p->m_pstVisual->m_pGeometry;
    p->m_pstVisual->m_pGeometry = pShared->m_pGeometry;
    GAO_fn_vUpdateBendable(m_pState, p, p->m_pstVisual);
    // The lookup starts from the visual alone and must still lead to the object's entry.
    const GAO_st_BendEntry* pEntry = GAO_fn_pstGetBendEntry(p->m_pstVisual, m_pState);
    ASSERT_NE(pEntry, nullptr);
    EXPECT_EQ(pEntry->m_pstObject, p);
    EXPECT_EQ(pEntry->m_lKind, GAO_C_lBendKindBend);
    EXPECT_EQ(pEntry->m_ucActive, 1);
    // TearDown releases the borrowed geometry through m_apGeometries, so it must not also go with
    // the object's visual.
    p->m_pstVisual->m_pGeometry = pOwn;
}

// The store hands a released object's slot to the next new object: that
// object is a stranger to the plant that stood there and must start afresh,
// and AI code must not be handed the released one.
TEST_F(BendTest, AReleasedObjectTakesItsEntryAndItsEventsWithIt)
{
    GAO_st_Visual* pVisual = Visual({{0x20000}});
    GAO_st_GameObject* apObjects[3] = {New(), New(), New()};
    for (GAO_st_GameObject* p : apObjects)
        GAO_fn_vUpdateBendable(m_pState, p, pVisual);
    ASSERT_EQ(m_pState->m_lStartedCount, 3);
    // Taking the middle of three shows that the started list closes the gap and keeps its order:
    // objects 0 and 2 end up in slots 0 and 1.
    GAO_st_GameObject* pGone = apObjects[1];
    GAO_fn_lRelease(pGone, 0);

    EXPECT_EQ(m_pState->m_stEntries.m_ulCount, 2u);
    // The released pointer serves only as a key here and is not followed.
    EXPECT_FALSE(GAO_fn_bFindBendEntry(&m_pState->m_stEntries, m_pState->m_ucSorted, pGone, nullptr));
    for (GAO_st_GameObject* p : {apObjects[0], apObjects[2]})
        EXPECT_TRUE(GAO_fn_bFindBendEntry(&m_pState->m_stEntries, m_pState->m_ucSorted, p, nullptr));
    ASSERT_EQ(m_pState->m_lStartedCount, 2);
    EXPECT_EQ(m_pState->m_apstStarted[0], apObjects[0]);
    EXPECT_EQ(m_pState->m_apstStarted[1], apObjects[2]);

    GAO_st_GameObject* pNext = New();
    // The rest proves something only if the new object has the old address, so a different slot
    // ends the test.
    ASSERT_EQ(pNext, pGone);  // the same slot
    GAO_fn_vUpdateBendable(m_pState, pNext, pVisual);
    // A third start event for the reused address shows that the object began with a new entry
    // instead of taking over the old one.
    EXPECT_EQ(m_pState->m_lStartedCount, 3);
    EXPECT_EQ(m_pState->m_apstStarted[2], pNext);
}

// The plant parameters a material's float block gives, by the flag that
// chose its kind; the bend block wins when both are set.
TEST(BendParameters, MaterialsGiveTheirBlockByKind)
{
    MAT_st_Material* pMaterial = MAT_fn_pstCreateMaterial(0);
    ASSERT_NE(pMaterial, nullptr);
    // Each parameter holds its index plus 0.5, so an expected value names its source: 5.5 is
    // parameter 5.
    for (u32 i = 0; i < MAT_C_ulParamCount; ++i)
        pMaterial->m_afParams[i] = static_cast<f32>(i) + 0.5f;
    GAO_st_BendParameters st{};
    pMaterial->m_ulFlags = MAT_C_ulEmissiveParam;
    // A material with neither block flag gives no parameters, and neither does a null material.
    EXPECT_FALSE(GAO_fn_bReadBendParameters(pMaterial, &st));
    EXPECT_FALSE(GAO_fn_bReadBendParameters(nullptr, &st));

    // Block A alone and both blocks together must read alike. The third frequency is parameter 5,
    // so the frequencies start at 3, and the outer radius, which belongs to block B, stays 0.
    for (const u32 ulFlags : {MAT_C_ulParamBlockA, MAT_C_ulParamBlockA | MAT_C_ulParamBlockB}) {
        pMaterial->m_ulFlags = ulFlags;
        ASSERT_TRUE(GAO_fn_bReadBendParameters(pMaterial, &st));
        EXPECT_EQ(st.m_fRadius, 0.5f);
        EXPECT_EQ(st.m_fAccumulatorRate, 1.5f);
        EXPECT_EQ(st.m_fDamping, 2.5f);
        EXPECT_EQ(st.m_afFrequencies[2], 5.5f);
        EXPECT_EQ(st.m_fOuterRadius, 0.0f);
    }
    pMaterial->m_ulFlags = MAT_C_ulParamBlockB;
    ASSERT_TRUE(GAO_fn_bReadBendParameters(pMaterial, &st));
    EXPECT_EQ(st.m_fOuterRadius, 0.5f);
    EXPECT_EQ(st.m_fInnerRadius, 1.5f);
    EXPECT_EQ(st.m_fDamping, 2.5f);
    EXPECT_EQ(st.m_fMinAmplitude, 4.5f);
    EXPECT_EQ(st.m_fAmplitude, 5.5f);
    EXPECT_EQ(st.m_fBaseRate, 6.5f);
    EXPECT_EQ(st.m_fRateFactor, 10.5f);
    // The structure still held 0.5 here from the loop above, so the read has to clear the fields
    // its block does not give.
    EXPECT_EQ(st.m_fRadius, 0.0f);
    // No references remain: reading the parameters took none.
    EXPECT_EQ(MAT_fn_lReleaseMaterial(pMaterial), 0);
}

// On a Draw worker the plant stands where the frame's snapshot has it, not
// where the live object went since.
TEST_F(BendTest, DrawWorkersTakeThePlantsPlaceFromTheSnapshot)
{
    ASSERT_TRUE(GAO_fn_bCreateSafeData());
    // The snapshot store is reset before any position is put into it.
    GAO_fn_vResetSafeData();
    GAO_st_Visual* pVisual = Visual({{0x20000}});
    GAO_st_GameObject* pNear = New(GAO_C_ulPlacement);
    GAO_st_GameObject* pFar = New(GAO_C_ulPlacement);
    for (GAO_st_GameObject* p : {pNear, pFar}) {
        *GAO_fn_pstGetPosition(p) = {0.0f, 0.0f, 0.0f};
        // The word returned by the store ties the object to its snapshot, taken while it stood at
        // the origin.
        p->m_ulSnapshotWord = GAO_fn_lStoreObjectSafeData(p);
        *GAO_fn_pstGetPosition(p) = {40.0f, 0.0f, 0.0f};  // moved after the snapshot
    }
    // Both plants have the same snapshot and the same live place; only this flag differs. With -1
    // the update reads the origin, 0.2 from the bender, and the plant starts. With 0 it reads the
    // live x of 40, out of reach, so only pNear is listed.
    ENG_fn_vSetSafeDataFlag(-1);
    GAO_fn_vUpdateBendable(m_pState, pNear, pVisual);
    ENG_fn_vSetSafeDataFlag(0);
    GAO_fn_vUpdateBendable(m_pState, pFar, pVisual);
    GAO_fn_vFreeSafeData();
    ASSERT_EQ(m_pState->m_lStartedCount, 1);
    EXPECT_EQ(m_pState->m_apstStarted[0], pNear);
}

}  // namespace
}  // namespace kova_test
