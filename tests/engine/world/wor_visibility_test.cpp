// Distance visibility: the five display lists, their time-sliced sweeps with
// hysteresis, the fading, the rebuild after a load and the forced update.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_activation.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_frame_work.h"
#include "engine/world/wor_visibility.h"
#include "engine/world/wor_world.h"
#include "tests/engine/world/objects_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kova_test {
namespace {

// Seconds per frame reported to the fading. It sits at namespace scope so that the clock lambda
// needs no capture and converts to a plain function pointer.
f32 g_fStep = 0.25f;
// The distance class whose factor is 1: distances count as they are.
constexpr u8 kUnitDistanceFactor = 99;

// Drawn puts objects straight into a chosen display list and Viewport adds cameras at the origin,
// so an object's x is its distance. Tests then run sweeps, which move objects between lists, and
// Frame, which advances the fades, and read the list back with Group. A test that adds no viewport
// has every object count as near.
class VisibilityTest : public WorldObjectsTest {
protected:
    void SetUp() override
    {
        WorldObjectsTest::SetUp();
        WOR_fn_vSetVisibilityClock([] { return g_fStep; });
        // Multiples of a camera's view distance that bound the outer lists: with a distance of 100
        // the middle list reaches to 400 and the near list to 200.
        m_pWorld->m_afVisibilityDistances[0] = 4.0f;
        m_pWorld->m_afVisibilityDistances[1] = 2.0f;
    }
    void TearDown() override
    {
        // The objects' visuals point at the geometry without holding it.
        for (GAO_st_GameObject* p : m_apHeld)
            if (p->m_pstVisual)
                p->m_pstVisual->m_pGeometry = nullptr;
        // One geometry is shared by all Drawn objects, so it is released once, after their
        // pointers to it have been cleared.
        GDRV_fn_sReleaseGeometry(m_pGeometry);
        WOR_fn_vSetVisibilityClock(nullptr);
        WorldObjectsTest::TearDown();
    }
    // A drawable object at x on the axis, in a display list.
    GAO_st_GameObject* Drawn(f32 x, u8 ucGroup)
    {
        GAO_st_GameObject* p = Held(GAO_C_ulPlacement | GAO_C_ulVisual);
        *GAO_fn_pstGetPosition(p) = {x, 0.0f, 0.0f};
        p->m_ucDistanceFactor = kUnitDistanceFactor;
        p->m_pstVisual->m_pGeometry = m_pGeometry;
        // The object is always in the active group; only the display list varies with ucGroup.
        WOR_fn_vInsertGameObject(p, m_pWorld, WOR_C_ucActiveGroup, ucGroup);
        return p;
    }
    // A viewport whose camera at the origin sees to the given distance;
    // marked used unless told otherwise.
    void Viewport(f32 fDistance, bool bUsed = true)
    {
        auto pCamera = std::make_unique<REN_st_Camera>();
        MTH_fn_vSetIdentity(&pCamera->m_stOwnTransform);
        // A quarter turn, the angle at which the computed range equals the view distance; a
        // narrower angle lengthens it.
        pCamera->m_fFieldOfView = 1.5707963f;
        pCamera->m_fFar = 2100.0f;
        pCamera->m_fViewDistance = fDistance;
        auto pViewport = std::make_unique<REN_st_Viewport>();
        pViewport->m_pstCamera = pCamera.get();
        const u8 ucIndex = WOR_fn_ucAddViewport(m_pWorld, pViewport.get());
        // 255 is taken as no index given, and must be ruled out before the index is used as a
        // shift count below.
        ASSERT_NE(ucIndex, 255);
        if (bUsed)
            m_pWorld->m_ulViewportsUsed |= 1u << ucIndex;
        // The viewport points at the camera and the world at the viewport, both without owning
        // them. Moving the unique_ptr leaves the object where it is, so those pointers hold while
        // the vectors do.
        m_apCameras.push_back(std::move(pCamera));
        m_apViewports.push_back(std::move(pViewport));
        // Must follow the marking: the range is worked out here, and a viewport not yet marked
        // used would get a range of 0.
        WOR_fn_vUpdateViewportMotion(m_pWorld);
    }
    // The display list is kept in the upper four bits, so 0x30 reads as list 3.
    static u8 Group(const GAO_st_GameObject* p) { return static_cast<u8>(p->m_ucTableGroups >> 4); }
    // The Visibility task's passes at full coverage.
    void SweepAll()
    {
        // The passes run from the visible list outwards, so an object that one of them moves
        // nearer is not met again in the same call. The hidden list has its own pass, E, which is
        // left out here.
        GAO_fn_vTablePassA(m_pWorld, 100);
        GAO_fn_vTablePassB(m_pWorld, 100);
        GAO_fn_vTablePassC(m_pWorld, 100, 1);
        GAO_fn_vTablePassD(m_pWorld, 100);
    }
    // A frame's share of the work without any sweep: fade levels and countdowns move here, while
    // the list an object is in is left to the sweeps.
    void Frame()
    {
        GAO_fn_vUpdateVisibleTables(m_pWorld);
        WOR_fn_vUpdateCrossViewportInfo(m_pWorld);
    }

    // Something to draw: a geometry of no element.
    GDRV_st_Geometry* m_pGeometry = GDRV_fn_pstAllocGeometry(0, 1);
    std::vector<std::unique_ptr<REN_st_Camera>> m_apCameras;
    std::vector<std::unique_ptr<REN_st_Viewport>> m_apViewports;
};

TEST_F(VisibilityTest, WithoutViewportsObjectsComeNearerOneListPerSweep)
{
    // The distances in these tests are read as they stand, which holds only while this table entry
    // is 1.
    ASSERT_NEAR(GAO_g_afDistanceFactorInvSq[kUnitDistanceFactor], 1.0f, 1e-5f);
    GAO_st_GameObject* p = Drawn(500.0f, WOR_C_ucWaitingFar);
    // With no viewport even 500 counts as near, yet each sweep raises the object by a single list,
    // so three sweeps are needed from the far list.
    GAO_fn_vSweepVisibilityGroup0(m_pWorld, 100);
    EXPECT_EQ(Group(p), WOR_C_ucWaitingMiddle);
    GAO_fn_vSweepVisibilityGroup(m_pWorld, WOR_C_ucWaitingMiddle, 100);
    EXPECT_EQ(Group(p), WOR_C_ucWaitingNear);
    // Both bits of 0x42 stay clear in the waiting lists and are set together on entering the
    // visible one.
    EXPECT_EQ(p->m_ucActivityFlags & 0x42, 0);
    GAO_fn_vSweepVisibilityGroup2(m_pWorld, 100);
    EXPECT_EQ(Group(p), WOR_C_ucVisibleGroup);
    EXPECT_EQ(p->m_ucActivityFlags & 0x42, 0x42);
    EXPECT_EQ(Live(m_pWorld->m_stVisibleTable), 1u);
    // A move must also take the object out of the list it left, or it would be swept twice.
    for (const WOR_st_SlotTable& t : m_pWorld->m_astInactiveGroupLists)
        EXPECT_EQ(Live(t), 0u);
    // The object's display index must name its own slot in the new table, since later moves find
    // the entry through it.
    const auto* pSlot = WOR_fn_pSlots<WOR_st_PairSlot>(&m_pWorld->m_stVisibleTable) + p->m_uwDisplayIndex;
    EXPECT_EQ(pSlot->m_pPointer, p);
}

TEST_F(VisibilityTest, ObjectsMoveBetweenRangesWithHysteresis)
{
    Viewport(100.0f);  // group 2 within 200 (factor 2), group 1 within 400 (factor 4)
    // Each border has a dead band from 0.95 to 1.05 of its distance, in which an object keeps its
    // list. At 200 the band is 190 to 210: 185 comes nearer, 215 goes farther and 205 stays. At
    // 400 it is 380 to 420, so 375 comes nearer, 390 stays and 430 leaves.
    struct Case {
        f32 x;
        u8 ucFrom;
        u8 ucTo;
    } const cases[] = {
        {98.0f, WOR_C_ucVisibleGroup, WOR_C_ucVisibleGroup},  // inside 1.05: stays
        {108.0f, WOR_C_ucVisibleGroup, WOR_C_ucVisibleGroup}, // starts fading, stays
        {94.0f, WOR_C_ucWaitingNear, WOR_C_ucVisibleGroup},
        {97.0f, WOR_C_ucWaitingNear, WOR_C_ucWaitingNear},    // between 0.95 and 1.05
        {215.0f, WOR_C_ucWaitingNear, WOR_C_ucWaitingMiddle},
        {185.0f, WOR_C_ucWaitingMiddle, WOR_C_ucWaitingNear},
        {205.0f, WOR_C_ucWaitingMiddle, WOR_C_ucWaitingMiddle},
        {430.0f, WOR_C_ucWaitingMiddle, WOR_C_ucWaitingFar},
        {375.0f, WOR_C_ucWaitingFar, WOR_C_ucWaitingMiddle},
        {390.0f, WOR_C_ucWaitingFar, WOR_C_ucWaitingFar},
    };
    std::vector<GAO_st_GameObject*> apObjects;
    for (const Case& c : cases)
        apObjects.push_back(Drawn(c.x, c.ucFrom));
    GAO_fn_vSweepVisualTable(m_pWorld, 100);
    GAO_fn_vSweepVisibilityGroup2(m_pWorld, 100);
    // Objects that moved up from group 1 or 0 are not swept twice in a pass.
    GAO_fn_vSweepVisibilityGroup(m_pWorld, WOR_C_ucWaitingMiddle, 100);
    // Objects moved outwards are met again by the next sweep and must stay put: 430 left the
    // middle list for being over 420, and coming back would need less than 380.
    GAO_fn_vSweepVisibilityGroup0(m_pWorld, 100);
    for (size_t i = 0; i < apObjects.size(); ++i)
        EXPECT_EQ(Group(apObjects[i]), cases[i].ucTo) << cases[i].x;
    // At 108 the object is past 105 and gets the flag but keeps its place in the visible list
    // until the fade has run; at 98 it gets no flag.
    EXPECT_TRUE(apObjects[1]->m_pstVisual->m_ulFlags & GAO_C_ulVisualFadingOut);
    EXPECT_FALSE(apObjects[0]->m_pstVisual->m_ulFlags & GAO_C_ulVisualFadingOut);
    // The sweep also leaves the squared distance in the visual, here 98 x 98 = 9604.
    EXPECT_EQ(apObjects[0]->m_pstVisual->m_fSizeDistanceSq, 98.0f * 98.0f);
}

TEST_F(VisibilityTest, ALeavingVisualFadesForOneSecondBeforeItLeaves)
{
    Viewport(100.0f);
    GAO_st_GameObject* p = Drawn(150.0f, WOR_C_ucVisibleGroup);
    GAO_st_Visual* pVisual = p->m_pstVisual;
    ASSERT_EQ(pVisual->m_ucFadeLevel, 255);
    std::vector<u8> levels;
    // The limit of six frames ends the loop if the object never leaves. In the expected run the
    // fifth sweep finds the level at 0 and moves the object, so the inner test breaks before a
    // fifth level is stored.
    for (u32 ulFrame = 0; ulFrame < 6 && Group(p) == WOR_C_ucVisibleGroup; ++ulFrame) {
        GAO_fn_vSweepVisualTable(m_pWorld, 100);
        if (Group(p) != WOR_C_ucVisibleGroup)
            break;
        EXPECT_TRUE(pVisual->m_ulFlags & GAO_C_ulVisualFadingOut);
        Frame();
        levels.push_back(pVisual->m_ucFadeLevel);
    }
    // A quarter second is worth 64 levels: 255, 191, 127, 63, and the last step stops at 0 instead
    // of wrapping round.
    EXPECT_EQ(levels, (std::vector<u8>{191, 127, 63, 0}));  // 4 frames of 0.25 s
    EXPECT_EQ(Group(p), WOR_C_ucWaitingNear);
    EXPECT_EQ(p->m_ucActivityFlags & 0x42, 0);

    // Coming back it fades in again, and is drawn from the first frame.
    m_apCameras[0]->m_fViewDistance = 1000.0f;
    // The camera was changed directly, so the world's record of its range must be worked out again
    // before the sweep; 150 is then well inside 1000.
    WOR_fn_vUpdateViewportMotion(m_pWorld);
    GAO_fn_vSweepVisibilityGroup2(m_pWorld, 100);
    ASSERT_EQ(Group(p), WOR_C_ucVisibleGroup);
    EXPECT_FALSE(pVisual->m_ulFlags & GAO_C_ulVisualFadingOut);
    Frame();
    EXPECT_EQ(pVisual->m_ucFadeLevel, 64);
    // The faded alpha is the fade level times 255, so it has to be updated whenever the level is.
    EXPECT_EQ(pVisual->m_uwFadedAlpha, 64 * 255);
}

TEST_F(VisibilityTest, TheFadingLowersTheCountdownAndStopsUnderTheExclusiveMode)
{
    GAO_st_GameObject* p = Drawn(1.0f, WOR_C_ucVisibleGroup);
    p->m_pstVisual->m_ucVisibilityCountdown = 2;
    p->m_pstVisual->m_ucFadeLevel = 0;
    Frame();
    EXPECT_EQ(p->m_pstVisual->m_ucVisibilityCountdown, 1);
    EXPECT_EQ(p->m_pstVisual->m_ucFadeLevel, 64);
    // The frame under this mode must leave the level at 64; a running fade would have brought it
    // to 128.
    m_pWorld->m_ucExclusiveAIMode = 1;
    Frame();
    EXPECT_EQ(p->m_pstVisual->m_ucFadeLevel, 64);
    m_pWorld->m_ucExclusiveAIMode = 0;
}

TEST_F(VisibilityTest, AViewportNotMarkedUsedCountsForNothing)
{
    Viewport(10.0f, false);
    // A range of 0 with a huge weight is the record of a viewport that takes no part. With no
    // other viewport the test below answers as if there were none, so an object at 1000 is in
    // range.
    EXPECT_EQ(m_pWorld->m_astCameras[0].m_fRange, 0.0f);
    EXPECT_EQ(m_pWorld->m_astCameras[0].m_fWeight, 1e20f);
    GAO_st_GameObject* p = Drawn(1000.0f, WOR_C_ucVisibleGroup);
    EXPECT_TRUE(WOR_fn_bIsObjectInViewRange(p, m_pWorld, nullptr, 1.0f));
    // Bit 0 stands for viewport 0. Once it is set and the record updated, the range of 10 applies
    // and the same object falls outside.
    m_pWorld->m_ulViewportsUsed = 1;
    WOR_fn_vUpdateViewportMotion(m_pWorld);
    EXPECT_EQ(m_pWorld->m_astCameras[0].m_fRange, 10.0f);
    EXPECT_FALSE(WOR_fn_bIsObjectInViewRange(p, m_pWorld, nullptr, 1.0f));
}

TEST_F(VisibilityTest, TheTestsExclusionsAndTheMotionRecord)
{
    Viewport(10.0f);
    GAO_st_GameObject* p = Drawn(100.0f, WOR_C_ucWaitingFar);
    EXPECT_FALSE(WOR_fn_bIsObjectInViewRange(p, m_pWorld, nullptr, 1.0f));
    // This flag overrides distance: the object at 100 passes although the range is 10.
    GAO_fn_vSetVisualFlags(p->m_pstVisual, GAO_C_ulVisualNeverFades);
    EXPECT_TRUE(WOR_fn_bIsObjectInViewRange(p, m_pWorld, nullptr, 1.0f));
    p->m_pstVisual->m_pGeometry = nullptr;
    // A visual without geometry is refused even with the flag still set, so the check for
    // something to draw outranks it.
    EXPECT_FALSE(WOR_fn_bIsObjectInViewRange(p, m_pWorld, nullptr, 1.0f));

    // A narrow field of view reaches farther; moving and turning are smoothed down.
    WOR_st_CameraRecord& r = m_pWorld->m_astCameras[0];
    m_apCameras[0]->m_fFieldOfView = 1.5707963f / 2.0f;
    m_apCameras[0]->m_stOwnTransform.m[3][0] = 5.0f;
    WOR_fn_vUpdateViewportMotion(m_pWorld);
    // Halving the angle multiplies the range by four, from 10 to 40, and the weight is one over
    // its square, 1 / 1600. The movement is the squared step, 5 x 5 = 25.
    EXPECT_FLOAT_EQ(r.m_fRange, 40.0f);
    EXPECT_FLOAT_EQ(r.m_fWeight, 1.0f / 1600.0f);
    EXPECT_FLOAT_EQ(r.m_fMovement, 25.0f);
    EXPECT_FLOAT_EQ(r.m_fFieldOfViewChange, 1.5707963f / 2.0f);
    WOR_fn_vUpdateViewportMotion(m_pWorld);
    // With the camera still, the movement decays to 0.7 of its value, 25 to 17.5, while the change
    // of angle drops to 0 at once.
    EXPECT_FLOAT_EQ(r.m_fMovement, 17.5f);
    EXPECT_EQ(r.m_fFieldOfViewChange, 0.0f);
    m_apCameras[0]->m_stOwnTransform.m[3][0] = 50.0f;
    WOR_fn_vUpdateViewportMotion(m_pWorld);
    // The step from 5 to 50 squares to 2025, which is capped at 100.
    EXPECT_EQ(r.m_fMovement, 100.0f);
}

TEST_F(VisibilityTest, EachPassCoversItsShareOfItsList)
{
    Viewport(1.0f);  // everything far: nothing enters the visual table
    struct Case {
        u8 ucGroup;
        // The passes take different arguments, so each row wraps its own with the percentage built
        // in, giving them all one signature.
        void (*pfnPass)(WOR_st_World*);
        // The cursor kept in the table ends one past the share: 34 percent of 100 objects leaves
        // it at 35.
        u32 ulCursor;
    } const cases[] = {
        {WOR_C_ucVisibleGroup, [](WOR_st_World* w) { GAO_fn_vTablePassA(w, 34); }, 35},
        {WOR_C_ucWaitingNear, [](WOR_st_World* w) { GAO_fn_vTablePassB(w, 10); }, 11},
        {WOR_C_ucWaitingMiddle, [](WOR_st_World* w) { GAO_fn_vTablePassC(w, 5, 1); }, 6},
        {WOR_C_ucWaitingFar, [](WOR_st_World* w) { GAO_fn_vTablePassD(w, 2); }, 3},
        {WOR_C_ucHiddenGroup, [](WOR_st_World* w) { GAO_fn_vTablePassE(w, 2); }, 3},
    };
    for (const Case& c : cases) {
        for (u32 i = 0; i < 100; ++i)
            Drawn(10000.0f, c.ucGroup);
        // Objects are added before the pass because its share is taken from the length of this
        // list.
        WOR_st_SlotTable* pTable = WOR_fn_pstDisplayTable(m_pWorld, c.ucGroup);
        c.pfnPass(m_pWorld);
        EXPECT_EQ(pTable->m_ulWord, c.ulCursor) << int(c.ucGroup);
    }
}

TEST_F(VisibilityTest, TheForcedUpdateConvergesFullyFadedIn)
{
    std::vector<GAO_st_GameObject*> apObjects;
    for (u8 g : {WOR_C_ucWaitingFar, WOR_C_ucWaitingMiddle, WOR_C_ucWaitingNear})
        apObjects.push_back(Drawn(5.0f, g));
    // The starting states are mixed on purpose: one visual fully faded, one flagged as fading out.
    // Both must end as if they had always been visible.
    apObjects[0]->m_pstVisual->m_ucFadeLevel = 0;
    GAO_fn_vSetVisualFlags(apObjects[2]->m_pstVisual, GAO_C_ulVisualFadingOut);
    // One call has to do what takes three sweeps for the object in the far list. It is given no
    // world, so it finds the one to update by itself.
    GAO_fn_vForceVisibilityUpdate();
    for (GAO_st_GameObject* p : apObjects) {
        EXPECT_EQ(Group(p), WOR_C_ucVisibleGroup);
        EXPECT_EQ(p->m_pstVisual->m_ucFadeLevel, 255);
        EXPECT_EQ(p->m_pstVisual->m_uwFadedAlpha, 65025);
        EXPECT_FALSE(p->m_pstVisual->m_ulFlags & GAO_C_ulVisualFadingOut);
    }
    EXPECT_EQ(Live(m_pWorld->m_stVisibleTable), 3u);
}

TEST_F(VisibilityTest, TheRebuildSortsTheAllTableIntoTheLists)
{
    Viewport(100.0f);
    // Each object starts in a list that is wrong for it, so a right result can only come from the
    // rebuild. By distance 50 is within 100, 150 within 200, 300 within 400, and 900 is beyond
    // them all.
    GAO_st_GameObject* pNear = Drawn(50.0f, WOR_C_ucWaitingFar);
    GAO_st_GameObject* pMiddle = Drawn(150.0f, WOR_C_ucVisibleGroup);  // within 2 x 100
    GAO_st_GameObject* pFar = Drawn(300.0f, WOR_C_ucVisibleGroup);     // within 4 x 100
    GAO_st_GameObject* pFarthest = Drawn(900.0f, WOR_C_ucWaitingNear);
    GAO_st_GameObject* pHidden = Drawn(10.0f, WOR_C_ucVisibleGroup);
    // Only the flag changes here and the tables are left alone. At 10 the object would count as
    // visible, so the rebuild must look at the flag before the distance.
    GAO_fn_vSetStateFlags(pHidden, static_cast<u16>(pHidden->m_uwStateFlags | GAO_C_uwStateHidden));
    // The loader lists every object in the all table, with its reference.
    for (GAO_st_GameObject* p : {pNear, pMiddle, pFar, pFarthest, pHidden}) {
        WOR_fn_lObjectSlotAdd(&m_pWorld->mo_AllGameObjectTable, p, p->m_ulIdentityFlags, 0, 0);
        ++p->m_uwRefCount;
    }
    // Taken after the all table's reference is added; sorting into the lists must neither add nor
    // drop one.
    const u16 uwRefs = pNear->m_uwRefCount;
    GAO_fn_vRebuildVisibilityLists(m_pWorld);
    EXPECT_EQ(Group(pNear), WOR_C_ucVisibleGroup);
    // The rebuild gives the final level at once, 255 in the visible list and 0 for a waiting
    // object, so nothing fades in or out after a load.
    EXPECT_EQ(pNear->m_pstVisual->m_ucFadeLevel, 255);
    EXPECT_EQ(pNear->m_ucActivityFlags & 0x42, 0x42);
    EXPECT_EQ(Group(pMiddle), WOR_C_ucWaitingNear);
    EXPECT_EQ(Group(pFar), WOR_C_ucWaitingMiddle);
    EXPECT_EQ(Group(pFarthest), WOR_C_ucWaitingFar);
    EXPECT_EQ(pFar->m_pstVisual->m_ucFadeLevel, 0);
    EXPECT_EQ(pFar->m_pstVisual->m_uwFadedAlpha, 0);
    EXPECT_EQ(pFar->m_ucActivityFlags & 0x42, 0);
    EXPECT_EQ(Group(pHidden), WOR_C_ucHiddenGroup);
    EXPECT_EQ(pNear->m_uwRefCount, uwRefs);
    EXPECT_EQ(Live(m_pWorld->m_stVisibleTable), 1u);
}

TEST_F(VisibilityTest, HidingAndShowingAgreeWithTheSweepsAndTheVisibleLists)
{
    GAO_st_GameObject* p = Drawn(1.0f, WOR_C_ucVisibleGroup);
    // The old flags are read before the change because the table update is given them next to the
    // object's new ones.
    u16 uwOld = p->m_uwStateFlags;
    GAO_fn_vSetStateFlags(p, static_cast<u16>(uwOld | GAO_C_uwStateHidden));
    GAO_fn_lSetStateFlagsAndTables(m_pWorld, p, uwOld, true);
    SweepAll();
    // The hidden list's own pass runs too, and must not bring back an object whose flag is still
    // set.
    GAO_fn_vTablePassE(m_pWorld, 100);
    EXPECT_EQ(Group(p), WOR_C_ucHiddenGroup);
    GAO_fn_vUpdateVisibleTables(m_pWorld);
    EXPECT_EQ(m_pWorld->m_stVisibleArray.m_aulCounts[GAO_C_ulVisibleVisuals], 0u);

    uwOld = p->m_uwStateFlags;
    GAO_fn_vSetStateFlags(p, static_cast<u16>(uwOld & ~GAO_C_uwStateHidden));
    GAO_fn_lSetStateFlagsAndTables(m_pWorld, p, uwOld, true);
    SweepAll();
    EXPECT_EQ(Group(p), WOR_C_ucVisibleGroup);
    GAO_fn_vUpdateVisibleTables(m_pWorld);
    // Fatal on failure, since the first entry read below means something only when the count is at
    // least 1.
    ASSERT_EQ(m_pWorld->m_stVisibleArray.m_aulCounts[GAO_C_ulVisibleVisuals], 1u);
    EXPECT_EQ(m_pWorld->m_stVisibleArray.m_ppObjects[0], p);
    EXPECT_EQ(Live(m_pWorld->m_stHiddenTable), 0u);
}

}  // namespace
}  // namespace kova_test
