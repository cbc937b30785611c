// The visible objects of a viewport: masks, the always-visible rule, the
// object views' filter, the level-of-detail bound, the view slot with its
// quad-tree cells and occlusion decision, and the depth request.
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/foundation/eng_thread.h"
#include "engine/world/gao_bend.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_safe_data.h"
#include "engine/world/gao_store.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_quad_tree.h"
#include "engine/world/wor_world.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// A one-element geometry drawn with one material.
struct OneMaterialGeometry {
    MAT_st_Material m_stMaterial{};
    // The pointers run from geometry to element to this table to the material, all inside one
    // object, so the object must outlive each visual that points at its geometry.
    MAT_st_Material* m_apMaterials[1] = {&m_stMaterial};
    GDRV_st_GeometryElement m_stElement{};
    GDRV_st_Geometry m_stGeometry{};
    OneMaterialGeometry()
    {
        m_stElement.m_ucMaterialCount = 1;
        m_stElement.m_ppstMaterials = m_apMaterials;
        m_stGeometry.m_ucElementCount = 1;
        m_stGeometry.m_ucLodCount = 1;
        m_stGeometry.m_astElements = &m_stElement;
    }
    // A copy would keep pointers into the source object's members, so copying is ruled out.
    OneMaterialGeometry(const OneMaterialGeometry&) = delete;
    OneMaterialGeometry& operator=(const OneMaterialGeometry&) = delete;
};

// Holds one world and one viewport. The tests write objects straight into the world's visible
// array, run a collection and read the renderer's lists. The vectors own the objects, visuals and
// bounds, while the world keeps only raw pointers to the objects.
class REN_Collect : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        ASSERT_NE(REN_fn_pstCreateRendererState(), nullptr);
        m_pWorld = WOR_fn_pstCreateWorld(0);
        ASSERT_NE(m_pWorld, nullptr);
        ASSERT_NE(m_pWorld->m_stVisibleArray.m_ppObjects, nullptr);
        m_pViewport = REN_fn_pstCreateSizedViewport(640, 480, 0, 0);
        ASSERT_NE(m_pViewport, nullptr);
        // The quad tree tests its cells against the collected frustum.
        m_stSavedCalls = WOR_g_stRenderCalls;
        // Starts from the installed table and replaces three entries, so the other calls stay as
        // they were. The saved copy lets TearDown put the whole table back.
        WOR_st_RenderCalls stCalls = m_stSavedCalls;
        stCalls.m_pfnTestBoxFrustumLimited = &REN_fn_lTestBoxFrustumLimited;
        stCalls.m_pfnTestNodeInFrustum = &REN_fn_lTestVisualNode;
        stCalls.m_pfnTestVisualFrustum = &REN_fn_lTestVisualFrustum;
        WOR_fn_vSetRenderCalls(&stCalls);
    }
    void TearDown() override
    {
        // The call table is global and outlives the fixture, so the next test must find it as it
        // was before SetUp.
        WOR_fn_vSetRenderCalls(&m_stSavedCalls);
        // The world's table may still hold this viewport, and tests may have freed another one.
        // Emptying the table comes before the viewport and then the world are released.
        m_pWorld->m_stViewports.m_ulCount = 0;
        // The entries point into m_astObjects or to objects a test has already freed, so the slice
        // is emptied before the world goes.
        m_pWorld->m_stVisibleArray.m_aulCounts[GAO_C_ulVisibleVisuals] = 0;
        REN_fn_vFreeViewport(m_pViewport);
        WOR_fn_vDestroyWorld(m_pWorld);
        REN_fn_vCloseRendererState();
        GDRV_Test::TearDown();
    }
    // Objects with a visual each, in the world's slice of drawn visuals.
    void Place(u32 ulCount)
    {
        m_astObjects.assign(ulCount, GAO_st_GameObject{});
        GAO_st_Visual stZero;
        // Clearing by bytes makes each field of the visual zero, whatever defaults the type
        // declares.
        std::memset(&stZero, 0, sizeof stZero);
        m_astVisuals.assign(ulCount, stZero);
        for (u32 i = 0; i < ulCount; ++i) {
            GAO_st_GameObject& o = m_astObjects[i];
            o.m_ulIdentityFlags = GAO_C_ulVisual;
            o.m_pstVisual = &m_astVisuals[i];
            o.m_ulMask = 1;
            o.m_ucActivityFlags = GAO_C_ucVisible;
            o.m_ulSnapshotWord = 0xFFFFFFFF;
            o.m_ucDistanceFactor = GAO_C_ucDefaultDistanceFactor;
            // With all sixteen bits set, the visual matches a viewport with any layer bit, until a
            // test narrows the mask.
            m_astVisuals[i].m_uwViewportMask = 0xFFFF;
            m_pWorld->m_stVisibleArray.m_ppObjects[i] = &o;
        }
        // The boxes are only reserved here. An object has neither a bounds pointer nor the bounds
        // bit until Bound is called for it, and without them it is collected with no frustum test.
        m_astBounds.assign(ulCount, COL_st_ObjectBounds{});
        m_pWorld->m_stVisibleArray.m_aulOffsets[GAO_C_ulVisibleVisuals] = 0;
        m_pWorld->m_stVisibleArray.m_aulCounts[GAO_C_ulVisibleVisuals] = ulCount;
    }
    // Returns a copy in collection order, so the result stays valid after a later collection, and
    // comparing it checks order as well as content. A count of zero gives an empty vector.
    std::vector<GAO_st_Visual*> Collected() const
    {
        const ENG_st_Array& a = REN_fn_pstGetRendererState()->m_VisibleVisuals;
        auto** pp = static_cast<GAO_st_Visual**>(a.m_pData);
        return {pp, pp + a.m_ulCount};
    }
    // The lists are cleared first so that the result holds this collection alone. Mode 1 is the
    // ordinary view; the test that needs mode 0 has to call the collector itself.
    s32 Collect()
    {
        REN_fn_pstClearDisplayLists(REN_fn_pstGetRendererState());
        return REN_fn_lCollectViewportObjects(m_pWorld, m_pViewport, 1);
    }

    // Gives object i a box and its link into the world's quad tree.
    void Bound(u32 i, const GEO_st_Box& stBox)
    {
        m_astBounds[i].m_stWorldBox = stBox;
        m_astObjects[i].m_pstBounds = &m_astBounds[i];
        // The pointer and the identity bit are set together, since the bit is what says that an
        // object has bounds.
        m_astObjects[i].m_ulIdentityFlags |= GAO_C_ulBounds;
        // The tree search takes the box as six floats, the minimum corner first and then the
        // maximum.
        const f32 af[6] = {stBox.m_stMin.x, stBox.m_stMin.y, stBox.m_stMin.z,
                           stBox.m_stMax.x, stBox.m_stMax.y, stBox.m_stMax.z};
        m_astObjects[i].m_ulQuadTreeLink = WOR_fn_lFindQuadTreeLink(af, 0, m_pWorld->m_pstQuadTree, false);
        ASSERT_NE(m_astObjects[i].m_ulQuadTreeLink, 0u);
    }
    // The camera looks along +y from the origin: one box ahead, one behind.
    static constexpr GEO_st_Box kAhead = {{-1.0f, 50.0f, 0.0f}, {1.0f, 52.0f, 2.0f}};
    // The box ahead mirrored in y: 50 to 52 becomes -52 to -50, with the smaller value still in
    // the minimum corner.
    static constexpr GEO_st_Box kBehind = {{-1.0f, -52.0f, 0.0f}, {1.0f, -50.0f, 2.0f}};

    WOR_st_World* m_pWorld = nullptr;
    REN_st_Viewport* m_pViewport = nullptr;
    std::vector<COL_st_ObjectBounds> m_astBounds;
    WOR_st_RenderCalls m_stSavedCalls;
    std::vector<GAO_st_GameObject> m_astObjects;
    std::vector<GAO_st_Visual> m_astVisuals;
};

TEST_F(REN_Collect, AViewportWithoutLayersCollectsNothing)
{
    Place(2);
    REN_st_RendererState* p = REN_fn_pstGetRendererState();
    // A marker value in the view matrix. If it survives, the collection returned before setting up
    // the view; with a layer bit set, the same call must overwrite it.
    p->m_mView.m[3][0] = 42.0f;
    m_pViewport->m_uwLayerMask = 0;
    EXPECT_EQ(Collect(), 0);
    EXPECT_TRUE(Collected().empty());
    EXPECT_EQ(p->m_mView.m[3][0], 42.0f);
    m_pViewport->m_uwLayerMask = 1;
    EXPECT_EQ(Collect(), 2);
    EXPECT_NE(p->m_mView.m[3][0], 42.0f);
}

// The bound is the smaller of far plane and view distance, times 1.05, times the square of 90
// degrees over the field of view, times the global scale. No objects are placed, as Collect runs
// only for the bound it stores.
TEST_F(REN_Collect, TheLevelOfDetailBoundFollowsTheFieldOfView)
{
    // The scale is global, so it is saved here and put back before the last check, which also uses
    // it in its expected value.
    const f32 fScale = REN_g_fCameraViewDistanceScale;
    REN_st_Camera* pCamera = m_pViewport->m_pstCamera;
    pCamera->m_fFieldOfView = 1.5707963f;
    pCamera->m_fFar = 100.0f;
    // Far beyond the far plane, so the far plane decides: 100 * 1.05 = 105 at scale 1 and 210 at
    // scale 2.
    pCamera->m_fViewDistance = 1000.0f;
    for (f32 f : {1.0f, 2.0f}) {
        REN_g_fCameraViewDistanceScale = f;
        EXPECT_NEAR(REN_fn_fViewportLodDistance(pCamera), 105.0f * f, 1e-3f);
        Collect();
        // The collection keeps the bound squared, 11025 at scale 1 and 44100 at scale 2.
        EXPECT_NEAR(REN_g_fLodDistanceSq, 105.0f * f * 105.0f * f, 0.1f);
    }
    REN_g_fCameraViewDistanceScale = fScale;
    pCamera->m_fFieldOfView = 1.5707963f / 2.0f;  // half the angle: four times the bound
    // Now the view distance is below the far plane of 100 and decides: 50 * 1.05 * 4 = 210 times
    // the scale.
    pCamera->m_fViewDistance = 50.0f;
    EXPECT_NEAR(REN_fn_fViewportLodDistance(pCamera), 50.0f * 1.05f * 4.0f * fScale, 1e-3f);
}

// Two separate steps are told apart: marking a visual as unoccluded in the view slots, and
// collecting it. Object 0 passes the first and fails the second, object 1 passes both, and object
// 2 passes neither.
TEST_F(REN_Collect, AlwaysVisibleObjectsAreMarkedInEverySlotButNeedTheVisibleBit)
{
    Place(3);
    m_astObjects[0].m_uwStateFlags = GAO_C_uwState0002;  // always visible, not marked visible
    m_astObjects[0].m_ucActivityFlags = 0;
    m_astVisuals[1].m_ulFlags = GAO_C_ulVisualNeverFades;  // always visible by its visual, marked visible
    // Sets the bits of slots 0 and 15, as if earlier queries had left results. An always-visible
    // visual must have them cleared, or an old answer could still hide it.
    m_astVisuals[1].m_ulViewMask = 0x8001;
    m_astObjects[2].m_ucActivityFlags = 0;  // neither
    Collect();
    EXPECT_EQ(Collected(), (std::vector<GAO_st_Visual*>{&m_astVisuals[1]}));
    // Marked although it was not collected, so the always-visible rule is applied before the
    // visible bit is tested.
    EXPECT_EQ(m_astVisuals[0].m_uwOcclusionWord, GAO_C_uwOcclusionAllSlots);
    EXPECT_EQ(m_astVisuals[1].m_uwOcclusionWord, GAO_C_uwOcclusionAllSlots);
    EXPECT_EQ(m_astVisuals[1].m_ulViewMask, 0u);
    EXPECT_EQ(m_astVisuals[2].m_uwOcclusionWord, 0);
}

TEST_F(REN_Collect, LayersViewportMasksAndObjectViewsFilterTheVisuals)
{
    Place(3);
    // This flag lets visual 0 through the filter for object views; visual 1 lacks it and drops out
    // once such views are in progress.
    m_astVisuals[0].m_ulFlags = GAO_C_ulVisualTemplate8000;
    m_astObjects[2].m_ulMask = 0x4;
    // Object masks are tested against this world mask: 1 & 3 is set, while 4 & 3 is zero and keeps
    // object 2 out in each step of the test.
    m_pWorld->m_ulDisplayLayerMask = 0x3;
    Collect();
    EXPECT_EQ(Collected(), (std::vector<GAO_st_Visual*>{&m_astVisuals[0], &m_astVisuals[1]}));
    m_pWorld->m_ucObjectViewsInProgress = 1;
    Collect();
    EXPECT_EQ(Collected(), (std::vector<GAO_st_Visual*>{&m_astVisuals[0]}));
    // A visual is collected only by the viewports its own mask names.
    m_pWorld->m_ucObjectViewsInProgress = 0;
    m_astVisuals[0].m_uwViewportMask = 0x2;
    m_astVisuals[1].m_uwViewportMask = 0x5;
    // Visual 0 drops out because 0x2 & 0x4 is zero, and visual 1 stays because 0x5 & 0x4 is set.
    // Its object mask is still 1, so object layers are compared with the world's mask and not with
    // the viewport's.
    m_pViewport->m_uwLayerMask = 0x4;
    Collect();
    EXPECT_EQ(Collected(), (std::vector<GAO_st_Visual*>{&m_astVisuals[1]}));
}

// The visual flag differs between the live object and its stored copy. The object-view filter
// accepts only visuals with the flag, so what is collected shows which of the two was read.
TEST_F(REN_Collect, InSnapshotModeTheSnapshotCopyIsCollected)
{
    // The store and the snapshot data must exist before an object is created and stored.
    GAO_fn_vInitStore();
    ASSERT_TRUE(GAO_fn_bCreateSafeData());
    GAO_fn_vResetSafeData();
    GAO_st_GameObject* pObject = GAO_fn_pstNewGameObject();
    ASSERT_NE(pObject, nullptr);
    // Setting the visual bit also gives the object its visual, which the next assertion relies on.
    GAO_fn_lChangeIdentityFlags(pObject, GAO_C_ulPlacement | GAO_C_ulVisual);
    ASSERT_NE(pObject->m_pstVisual, nullptr);
    pObject->m_ulMask = 1;
    pObject->m_ucActivityFlags = GAO_C_ucVisible;
    pObject->m_pstVisual->m_ulFlags |= GAO_C_ulVisualTemplate8000;
    // The flag is set before this call and cleared after it. The returned word ties the live
    // object to its copy and replaces whatever the object held before.
    pObject->m_ulSnapshotWord = GAO_fn_lStoreObjectSafeData(pObject);
    pObject->m_pstVisual->m_ulFlags &= ~GAO_C_ulVisualTemplate8000;  // changed after the snapshot
    m_pWorld->m_stVisibleArray.m_ppObjects[0] = pObject;
    m_pWorld->m_stVisibleArray.m_aulOffsets[GAO_C_ulVisibleVisuals] = 0;
    m_pWorld->m_stVisibleArray.m_aulCounts[GAO_C_ulVisibleVisuals] = 1;
    m_pWorld->m_ucObjectViewsInProgress = 1;  // only visuals with 0x8000 are taken

    // Switches this thread to the snapshot for one collection only. It is switched back before the
    // checks, which read the live object through pObject.
    ENG_fn_vSetSafeDataFlag(-1);
    Collect();
    ENG_fn_vSetSafeDataFlag(0);
    const std::vector<GAO_st_Visual*> apSnapshot = Collected();
    ASSERT_EQ(apSnapshot.size(), 1u);
    EXPECT_NE(apSnapshot[0], pObject->m_pstVisual);
    EXPECT_TRUE(apSnapshot[0]->m_ulFlags & GAO_C_ulVisualTemplate8000);
    Collect();  // the live object, as a thread outside the snapshot sees it
    EXPECT_TRUE(Collected().empty());

    // The slice still names the object, so it is emptied before the store that owns the object is
    // freed.
    m_pWorld->m_stVisibleArray.m_aulCounts[GAO_C_ulVisibleVisuals] = 0;
    GAO_fn_vFreeSafeData();
    GAO_fn_vFreeStore();
    GAO_fn_vFreeExtendedPool();
}

TEST_F(REN_Collect, TheViewSlotsCellsLeaveOutObjectsBehindTheCamera)
{
    ASSERT_NE(m_pWorld->m_pstQuadTree, nullptr);
    // Takes slot 0, so that the viewport under test gets slot 1. A nonzero slot shows that the
    // number is looked up and not just left at zero.
    REN_st_Viewport* pOther = REN_fn_pstCreateSizedViewport(320, 240, 0, 0);
    ASSERT_NE(pOther, nullptr);
    ASSERT_EQ(WOR_fn_ucAddViewport(m_pWorld, pOther), 0);
    ASSERT_EQ(WOR_fn_ucAddViewport(m_pWorld, m_pViewport), 1);
    Place(2);
    Bound(0, kAhead);
    Bound(1, kBehind);
    Collect();
    REN_st_RendererState* p = REN_fn_pstGetRendererState();
    EXPECT_EQ(p->m_ucViewSlot, 1);
    // The bit is 1 shifted by the slot: slot 1 gives 0x2.
    EXPECT_EQ(m_pWorld->m_ulViewportsUsed, 0x2u);
    EXPECT_EQ(Collected(), (std::vector<GAO_st_Visual*>{&m_astVisuals[0]}));
    // Drawn with a query in its slot: the decision marks it due.
    EXPECT_TRUE(m_astVisuals[0].m_ulViewMask & GAO_C_ulViewMaskQueryDue);

    // Turned around, the camera sees the other one in the same slot.
    MTH_st_Matrix& c = m_pViewport->m_pstCamera->m_stOwnTransform;
    // Negating the x and y axes together is a half turn about z. The view direction goes from +y
    // to -y, and the axes keep their handedness.
    c.m[0][0] = -1.0f;
    c.m[1][1] = -1.0f;
    Collect();
    EXPECT_EQ(Collected(), (std::vector<GAO_st_Visual*>{&m_astVisuals[1]}));

    // A viewport outside the world's table has no slot of its own.
    m_pWorld->m_stViewports.m_ulCount = 1;
    // With the count at 1, entry 1 is outside the table although its pointer is still stored. The
    // viewport falls back to slot 15 and its frustum still decides what is collected.
    Collect();
    EXPECT_EQ(p->m_ucViewSlot, 15);
    EXPECT_EQ(Collected(), (std::vector<GAO_st_Visual*>{&m_astVisuals[1]}));
    REN_fn_vFreeViewport(pOther);
}

TEST_F(REN_Collect, AnObjectFoundOccludedStaysHiddenUnlessTheViewIssuesNoQueries)
{
    ASSERT_EQ(WOR_fn_ucAddViewport(m_pWorld, m_pViewport), 0);
    Place(2);
    Bound(0, kAhead);
    // Also in front of the camera, so the frustum keeps both objects and only the occlusion state
    // can separate them.
    Bound(1, {{5.0f, 60.0f, 0.0f}, {7.0f, 62.0f, 2.0f}});
    // The last query of slot 0 found object 0 hidden, and its cells agree.
    m_astVisuals[0].m_ulViewMask = 0x1;
    // Marks slot 0 of each node except node 0, since zero stands for no link. The byte holds 20 in
    // bits 3 to 7 (20 << 3 is 160) and the state in the low bits. Object 1's cells are marked as
    // well, yet it is collected: the cells alone do not hide an object whose own bit is clear.
    for (u32 i = 1; i < WOR_C_ulQuadNodes; ++i)
        m_pWorld->m_pstQuadTree->m_astNodes[i].m_aucCells[0] = u8((20 << 3) | WOR_C_ucCellOccluded);
    Collect();
    EXPECT_EQ(Collected(), (std::vector<GAO_st_Visual*>{&m_astVisuals[1]}));
    // Object views (mode 0) draw without queries.
    REN_fn_pstClearDisplayLists(REN_fn_pstGetRendererState());
    // Called directly because Collect passes mode 1. The stored occlusion state is unchanged, so
    // only the mode brings object 0 back.
    REN_fn_lCollectViewportObjects(m_pWorld, m_pViewport, 0);
    EXPECT_EQ(Collected(), (std::vector<GAO_st_Visual*>{&m_astVisuals[0], &m_astVisuals[1]}));
}

TEST_F(REN_Collect, CloseRangeViewportsDropObjectsBeyondTheLevelOfDetailBound)
{
    // L = 105 with the default camera and scale 1: one object inside it
    // (the store's start builds the distance factors).
    GAO_fn_vInitStore();
    REN_g_fCameraViewDistanceScale = 1.0f;
    Place(2);
    Bound(0, kAhead);
    // About 300 units away, beyond the bound of 105 but still within the view.
    Bound(1, {{-1.0f, 300.0f, 0.0f}, {1.0f, 302.0f, 2.0f}});
    struct Case {
        u16 uwLayers;
        std::vector<GAO_st_Visual*> apExpected;
    };
    // The two masks differ only in bit 0x800. Without it the far object is kept in spite of the
    // bound; with it only the object at about 50 units remains.
    const Case aCases[] = {{0x1, {&m_astVisuals[0], &m_astVisuals[1]}}, {0x801, {&m_astVisuals[0]}}};
    for (const Case& c : aCases) {
        m_pViewport->m_uwLayerMask = c.uwLayers;
        Collect();
        EXPECT_EQ(Collected(), c.apExpected) << c.uwLayers;
    }
    GAO_fn_vFreeStore();
}

TEST_F(REN_Collect, AMaterialReadingSceneDepthAsksTheWorldForIt)
{
    Place(2);
    static SHD_st_GraphMaterial s_stGraph;
    // The graph is static, so a repeated run would otherwise start with the depth flag of the run
    // before.
    s_stGraph = {};
    OneMaterialGeometry stGeometry;
    stGeometry.m_stMaterial.m_pstGraph = &s_stGraph;
    m_astVisuals[1].m_pGeometry = &stGeometry.m_stGeometry;
    // The first collection must clear this value by itself, as no material asks for depth yet. The
    // second shows that one material is enough to set it again.
    m_pWorld->m_ucNeedsDepth = 1;  // left from an earlier viewport
    Collect();
    EXPECT_EQ(m_pWorld->m_ucNeedsDepth, 0);
    // The request is found by following the visual to its geometry, element, material and graph.
    s_stGraph.m_astSubGraphs[0].m_ulFlags = SHD_C_ulGraphDepth;
    Collect();
    EXPECT_EQ(m_pWorld->m_ucNeedsDepth, 1);
    EXPECT_EQ(Collected().size(), 2u);
    // The geometry is local to the test while the visuals live on in the fixture, so the pointer
    // is dropped before it would dangle.
    m_astVisuals[1].m_pGeometry = nullptr;
}

TEST_F(REN_Collect, DrawnObjectsAreHandedToTheBendableVegetation)
{
    Place(3);
    OneMaterialGeometry stGeometry;
    // All three visuals share this bendable material, so the visible bit alone makes the
    // difference between them.
    stGeometry.m_stMaterial.m_ulFlags = MAT_C_ulParamBlockA;
    for (GAO_st_Visual& st : m_astVisuals)
        st.m_pGeometry = &stGeometry.m_stGeometry;
    m_astObjects[2].m_ucActivityFlags = 0;  // not drawn this frame

    // Without the record nothing is looked at.
    ASSERT_EQ(GAO_fn_pstGetBendState(), nullptr);
    Collect();
    EXPECT_EQ(m_astVisuals[0].m_ucBendState, GAO_C_ucBendNotScanned);

    GAO_st_BendState* pBend = GAO_fn_pstInitBendState();
    ASSERT_NE(pBend, nullptr);
    // The record has to exist and be enabled before the collection hands visuals over.
    pBend->m_ucEnabled = 1;
    Collect();
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(m_astVisuals[i].m_ucBendState, i < 2 ? GAO_C_ucBendBend : GAO_C_ucBendNotScanned) << i;
    // Visuals 0 and 1 have an entry each. Visual 2 was not collected and so keeps its unscanned
    // state.
    EXPECT_EQ(pBend->m_stEntries.m_ulCount, 2u);
    EXPECT_NE(GAO_fn_pstGetBendEntry(&m_astVisuals[1], pBend), nullptr);
    EXPECT_EQ(GAO_fn_pstGetBendEntry(&m_astVisuals[2], pBend), nullptr);
    // The record is global, and this test expects to find none at its start, so it must not be
    // left behind.
    GAO_fn_vFreeBendState(pBend);
    for (GAO_st_Visual& st : m_astVisuals)
        st.m_pGeometry = nullptr;
}

}  // namespace

namespace {

// The world's lights at the start of a frame: each is updated; a cube-map
// light with a cube texture takes the renderer's cube-map slot, the others
// without flag 0x10 become the world's extra lights, four at most.
std::vector<const LGT_st_Light*> g_apUpdated;
// Kept at file scope because the calls are plain function pointers, and a lambda turns into one
// only if it captures nothing.
const LGT_st_Light* g_pWithCube = nullptr;

TEST_F(REN_Collect, WorldLightsFillTheCubeSlotAndTheExtraLights)
{
    struct L {
        u8 ucKind;
        u16 uwFlags;
    };
    // Light 0 is of another kind and light 2 has flag 0x10, so neither becomes an extra light.
    // Light 3 gets the cube texture below. That leaves 1, 4, 5, 6 and 7 for four places.
    const L kLights[] = {{1, 0}, {4, 0}, {4, 0x10}, {4, 0}, {4, 0}, {4, 0}, {4, 0}, {4, 0}};
    constexpr u32 n = std::size(kLights);
    std::vector<LGT_st_Light> astLights(n);
    std::vector<GAO_st_ExtendedBlock> astBlocks(n);
    std::vector<GAO_st_GameObject> aoObjects(n + 1);
    WOR_st_ObjectArray& a = m_pWorld->m_stCategoryArray;
    ASSERT_NE(a.m_ppObjects, nullptr);
    // The test writes n + 1 entries itself, so the array must have room for the additional object
    // that has no light.
    ASSERT_GE(a.m_ulCapacity, n + 1);
    for (u32 i = 0; i < n; ++i) {
        astLights[i].m_ucKind = kLights[i].ucKind;
        astLights[i].m_uwFlags = kLights[i].uwFlags;
        astBlocks[i].m_pstLight = &astLights[i];
        aoObjects[i].m_ulIdentityFlags = GAO_C_ulLight;
        aoObjects[i].m_pstExtended = &astBlocks[i];
        a.m_ppObjects[i] = &aoObjects[i];
    }
    // An object of the slice without a light record is passed over; the
    // last light appears twice.
    a.m_ppObjects[n] = &aoObjects[n];
    a.m_aulOffsets[GAO_C_eCategoryLight] = 0;
    a.m_aulCounts[GAO_C_eCategoryLight] = n + 1;

    REN_st_HigherCalls stCalls;
    stCalls.m_pfnUpdateLight = [](LGT_st_Light* p) { g_apUpdated.push_back(p); };
    stCalls.m_pfnGetCubeMapTexture = [](const LGT_st_Light* p) {
        // Static because its address is returned. One texture is enough, as the lights differ only
        // in whether they have one.
        static TEX_st_Texture s_stCube{};
        return p == g_pWithCube ? &s_stCube : nullptr;
    };
    REN_fn_vSetHigherCalls(&stCalls);
    g_apUpdated.clear();
    g_pWithCube = &astLights[3];
    REN_st_RendererState* p = REN_fn_pstGetRendererState();
    // The old slot count and the old extra-light count are set on purpose: both must start again
    // from zero in each call instead of adding up.
    p->m_ucCubeSlot = 1;  // left from the last frame
    m_pWorld->m_ucExtraLightCount = 3;
    REN_fn_vPrepareWorldLights(m_pWorld);

    // One update for each of the eight lights and none for the ninth object, which has no light
    // record.
    EXPECT_EQ(g_apUpdated.size(), n);
    EXPECT_EQ(p->m_ucCubeSlot, 1);
    EXPECT_EQ(p->m_aulLightSlots[0], &astLights[3]);
    EXPECT_EQ(p->m_ucLightState2, 0);
    // Lights 1, 4, 5 and 6; light 7, the fifth, finds the array full.
    ASSERT_EQ(m_pWorld->m_ucExtraLightCount, 4);
    const LGT_st_Light* apExpected[4] = {&astLights[1], &astLights[4], &astLights[5], &astLights[6]};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(m_pWorld->m_apstExtraLights[i], apExpected[i]) << i;

    // The same light twice is one extra light.
    astBlocks[2].m_pstLight = &astLights[1];
    // The slice now gives lights 0, 1 and 1. Light 3 with the cube texture lies outside it, so the
    // cube slot must fall back to zero.
    a.m_aulCounts[GAO_C_eCategoryLight] = 3;
    REN_fn_vPrepareWorldLights(m_pWorld);
    EXPECT_EQ(m_pWorld->m_ucExtraLightCount, 1);
    EXPECT_EQ(p->m_ucCubeSlot, 0);

    REN_fn_vSetHigherCalls(nullptr);
    // The objects, blocks and lights are locals, so the world's slice is emptied and its pointers
    // are cleared before they go out of scope.
    a.m_aulCounts[GAO_C_eCategoryLight] = 0;
    for (u32 i = 0; i <= n; ++i)
        a.m_ppObjects[i] = nullptr;
}

// ---- effect lists, particle holders and the time of day ----

// The display sub-record of each object, as the effects module answers it.
std::vector<std::pair<const GAO_st_GameObject*, REN_st_DisplaySubRecord*>> g_astSubRecords;
// Looks the object up by address in the test's own table and answers null for an object that is
// not listed. The records remain owned by the test.
REN_st_DisplaySubRecord* SubRecordOf(const GAO_st_GameObject* pObject)
{
    for (auto& [pOwner, pRecord] : g_astSubRecords)
        if (pOwner == pObject)
            return pRecord;
    return nullptr;
}

// Copies the pointers in list order without types, so lists of different element types can be
// compared in the same way.
std::vector<void*> ArrayOf(const ENG_st_Array& a)
{
    auto** pp = static_cast<void**>(a.m_pData);
    return std::vector<void*>(pp, pp + a.m_ulCount);
}

TEST_F(REN_Collect, EffectListsFollowTheDisplayHiddenMaskAndBoxRules)
{
    struct Case {
        const char* pszName;
        u16 uwState;
        u8 ucActivity;
        u32 ulLayers;      // the object's
        u16 uwRecordMask;
        const GEO_st_Box* pstBox;  // null: no bounds (identity 0x200 clear)
        u32 ulFlags;       // the record's before
        bool bQueued;
        u32 ulFlagsAfter;
    };
    // A queued record gains 0x80. A box test that is carried out first clears 0x40 and 0x80, so
    // 0x40 becomes 0x80 ahead of the camera and 0xC0 becomes 0 behind it. Flags 0x8 and 0x2 skip
    // the test, so 0x48 becomes 0xC8 even behind the camera. Without a box 0x40 is kept, giving
    // 0xC0.
    const Case kCases[] = {
        {"plain", 0, 0, 1, 1, nullptr, 0x40, true, 0xC0},
        {"not displayed", GAO_C_uwState2000, 0, 1, 1, nullptr, 0, false, 0},
        {"displayed", GAO_C_uwState2000 | GAO_C_uwState0002, 0, 1, 1, nullptr, 0, true, 0x80},
        {"hidden", 0, 0x8, 1, 1, nullptr, 0, false, 0},
        {"other layer", 0, 0, 4, 1, nullptr, 0, false, 0},
        {"other viewports", 0, 0, 1, 2, nullptr, 0, false, 0},
        {"box ahead", 0, 0, 1, 1, &kAhead, 0x40, true, 0x80},
        {"box behind", 0, 0, 1, 1, &kBehind, 0xC0, false, 0},
        {"box behind, drawn untested", 0, 0, 1, 1, &kBehind, 0x48, true, 0xC8},
        {"box behind, drawn untested (0x2)", 0, 0, 1, 1, &kBehind, 0x2, true, 0x82},
    };
    constexpr u32 n = std::size(kCases);
    Place(n);
    std::vector<REN_st_DisplaySubRecord> astRecords(n);
    g_astSubRecords.clear();
    for (u32 i = 0; i < n; ++i) {
        const Case& c = kCases[i];
        GAO_st_GameObject& o = m_astObjects[i];
        o.m_uwStateFlags = c.uwState;
        // This replaces the visible bit set by Place. The plain row is queued all the same, so
        // effect lists do not need that bit, while bit 0x8 hides them.
        o.m_ucActivityFlags = c.ucActivity;
        o.m_ulMask = c.ulLayers;
        if (c.pstBox)
            Bound(i, *c.pstBox);
        astRecords[i] = {c.ulFlags, 0, nullptr, c.uwRecordMask};
        g_astSubRecords.push_back({&o, &astRecords[i]});
    }
    // The objects are the world's effect-list objects, not its visuals.
    WOR_st_ObjectArray& a = m_pWorld->m_stVisibleArray;
    // Place listed the same objects as visuals. With that slice empty they can be reached only as
    // effect lists, and the last check expects no visuals.
    a.m_aulCounts[GAO_C_ulVisibleVisuals] = 0;
    a.m_aulOffsets[GAO_C_ulVisibleEffectLists] = 0;
    a.m_aulCounts[GAO_C_ulVisibleEffectLists] = n;
    m_pWorld->m_ulDisplayLayerMask = 0x3;
    REN_st_HigherCalls stCalls;
    stCalls.m_pfnGetDisplaySubRecord = &SubRecordOf;
    REN_fn_vSetHigherCalls(&stCalls);
    Collect();
    REN_fn_vSetHigherCalls(nullptr);
    a.m_aulCounts[GAO_C_ulVisibleEffectLists] = 0;

    std::vector<void*> apExpected;
    for (u32 i = 0; i < n; ++i) {
        SCOPED_TRACE(kCases[i].pszName);
        // Built in table order, so the comparison also requires the records to be queued in the
        // order of the objects.
        if (kCases[i].bQueued)
            apExpected.push_back(&astRecords[i]);
        EXPECT_EQ(astRecords[i].m_ulFlags, kCases[i].ulFlagsAfter);
    }
    EXPECT_EQ(ArrayOf(REN_fn_pstGetRendererState()->m_DeferredSubRecords), apExpected);
    EXPECT_TRUE(Collected().empty());
}

// A particle holder as the effects module describes it.
struct FakeHolder {
    REN_st_ParticleHolderView stView;
};
// The collector sees a holder only through this copied view, so the tests can pass their own type
// behind the untyped pointer.
void DescribeHolder(const void* pHolder, REN_st_ParticleHolderView* pstView)
{
    *pstView = static_cast<const FakeHolder*>(pHolder)->stView;
}

TEST_F(REN_Collect, ParticleHoldersAreTakenWithTheirChildrenDepthFirst)
{
    // Only the addresses matter: they make the instance and system pointers non-null.
    static const int s_iInstance = 0, s_iSystem = 0;
    // This is just a non-null address and not a real graph. The test depends on whether a graph is
    // present, so nothing may read through it.
    SHD_st_GraphMaterial* pstGraph = reinterpret_cast<SHD_st_GraphMaterial*>(&m_astVisuals);
    MAT_st_Material stWithGraph{}, stWithout{};
    stWithGraph.m_pstGraph = pstGraph;
    // System flag 1 asks for the default material in place of the holder's own. Holder 2 is
    // therefore taken without a material of its own, and holder 3 is refused in spite of having
    // one.
    auto Holder = [&](u8 bActive, u32 ulFlags, const MAT_st_Material* pMaterial, bool bDefault) {
        FakeHolder st{};
        st.stView.m_pInstance = &s_iInstance;
        st.stView.m_pSystem = &s_iSystem;
        st.stView.m_bActive = bActive;
        st.stView.m_ulSystemFlags = ulFlags;
        st.stView.m_pstMaterial = pMaterial;
        st.stView.m_pstDefaultMaterial = bDefault ? pstGraph : nullptr;
        return st;
    };
    // Object 0: an inactive root (not taken) with children in slots 2 and 5:
    // slot 2 draws with its own graph material and has a child of its own
    // that draws with a default material; slot 5 wants a default material
    // that does not exist. Object 1 is hidden, object 2 not displayed,
    // object 3 has a holder without instance under which nothing is looked at.
    FakeHolder aHolders[] = {
        Holder(0, 0, &stWithGraph, false),  // 0 root of object 0
        Holder(1, 0, &stWithGraph, false),  // 1 slot 2 of the root
        Holder(1, 1, nullptr, true),        // 2 slot 0 of holder 1
        Holder(1, 1, &stWithGraph, false),  // 3 slot 5 of the root
        Holder(1, 0, &stWithGraph, false),  // 4 object 1's
        Holder(1, 0, &stWithGraph, false),  // 5 object 2's
        Holder(1, 0, &stWithout, false),    // 6 object 3's, no instance
        Holder(1, 0, &stWithGraph, false),  // 7 under holder 6
    };
    aHolders[0].stView.m_apChildren[2] = &aHolders[1];
    aHolders[0].stView.m_apChildren[5] = &aHolders[3];
    aHolders[1].stView.m_apChildren[0] = &aHolders[2];
    // A missing instance ends the descent, so holder 7 is not reached although it could be drawn.
    // An inactive holder, such as the root of object 0, is only left out itself and its children
    // are still visited.
    aHolders[6].stView.m_pInstance = nullptr;
    aHolders[6].stView.m_apChildren[0] = &aHolders[7];

    Place(5);
    std::vector<GAO_st_ExtendedBlock> astBlocks(5);
    // The blocks expect a typed reference, so the holders' addresses are cast on the way in and
    // DescribeHolder casts them back. The last entry is null and must be passed over.
    PAR_st_GeneratorRef* apRefs[] = {reinterpret_cast<PAR_st_GeneratorRef*>(&aHolders[0]),
                                     reinterpret_cast<PAR_st_GeneratorRef*>(&aHolders[4]),
                                     reinterpret_cast<PAR_st_GeneratorRef*>(&aHolders[5]),
                                     reinterpret_cast<PAR_st_GeneratorRef*>(&aHolders[6]), nullptr};
    for (u32 i = 0; i < 5; ++i) {
        astBlocks[i].m_pstGenerator = apRefs[i];
        m_astObjects[i].m_pstExtended = &astBlocks[i];
        // Replaces the visual bit from Place, so these objects are particle holders only.
        m_astObjects[i].m_ulIdentityFlags = GAO_C_ulParticles;  // object 4: a reference-less holder
    }
    m_astObjects[1].m_ucActivityFlags = 0x8;
    m_astObjects[2].m_uwStateFlags = GAO_C_uwState2000;
    WOR_st_ObjectArray& a = m_pWorld->m_stVisibleArray;
    a.m_aulCounts[GAO_C_ulVisibleVisuals] = 0;
    a.m_aulOffsets[GAO_C_ulVisibleDust] = 0;
    a.m_aulCounts[GAO_C_ulVisibleDust] = 5;
    REN_st_HigherCalls stCalls;
    stCalls.m_pfnDescribeParticleHolder = &DescribeHolder;
    REN_fn_vSetHigherCalls(&stCalls);
    Collect();
    EXPECT_EQ(ArrayOf(REN_fn_pstGetRendererState()->m_ParticleObjects),
              (std::vector<void*>{&aHolders[1], &aHolders[2]}));
    // Directly: an active root is taken before its children.
    REN_fn_pstClearDisplayLists(REN_fn_pstGetRendererState());
    aHolders[0].stView.m_bActive = 1;
    // The result counts the holders taken: the root, holder 1 and holder 2 make three, and holder
    // 3 adds nothing for lack of a default material.
    EXPECT_EQ(REN_fn_lCollectParticleHolder(&aHolders[0]), 3);
    EXPECT_EQ(ArrayOf(REN_fn_pstGetRendererState()->m_ParticleObjects),
              (std::vector<void*>{&aHolders[0], &aHolders[1], &aHolders[2]}));
    EXPECT_EQ(REN_fn_lCollectParticleHolder(nullptr), 0);
    REN_fn_vSetHigherCalls(nullptr);
    a.m_aulCounts[GAO_C_ulVisibleDust] = 0;
}

// What the collection asked of the effects module, in order.
std::vector<std::string> g_astAsked;
// At file scope, like the log above, so that the lambdas can reach it without capturing.
ENV_st_Environment* g_pstAskedEnvironment = nullptr;

TEST_F(REN_Collect, TheTimeOfDayReachesTheTerrainTheEnvironmentAndTheLights)
{
    // A world environment, two lights of which one is on another layer and
    // one is flagged for the frame's light list, and a terrain.
    std::vector<u8> aucEnvironment(sizeof(ENV_st_Environment));
    // Zeroed bytes serve as the environment. The test's own evaluate call only compares the
    // address and reads nothing from it.
    auto* pstEnvironment = reinterpret_cast<ENV_st_Environment*>(aucEnvironment.data());
    GAO_st_EnvironmentHolder stHolder = {1, pstEnvironment, nullptr, 0};
    m_pWorld->m_stSettings.m_pstCurrentEnvironment = &stHolder;
    g_pstAskedEnvironment = pstEnvironment;
    // These values are handed on unchanged. 0.25 is exact in binary and prints as 0.250000, so the
    // log can be compared as text.
    m_pWorld->m_fDayFraction = 0.25f;
    m_pWorld->m_fDayStartHour = 20.0f;
    m_pWorld->m_fDayEndHour = 44.0f;
    m_pWorld->m_aucPaused[1] = 1;
    m_pWorld->m_ulDisplayLayerMask = 0x1;
    LGT_st_Light astLights[2] = {};
    // Both lights have the same flags and differ only in their object masks. With the world's
    // layer mask at 1, the light on layer 2 is neither asked nor listed.
    astLights[0].m_uwFlags = LGT_C_uwBackLists | LGT_C_uwEnabled;
    astLights[1].m_uwFlags = LGT_C_uwBackLists | LGT_C_uwEnabled;
    GAO_st_ExtendedBlock astBlocks[2] = {};
    GAO_st_GameObject aoLights[2] = {};
    WOR_st_ObjectArray& a = m_pWorld->m_stCategoryArray;
    for (u32 i = 0; i < 2; ++i) {
        astBlocks[i].m_pstLight = &astLights[i];
        aoLights[i].m_ulIdentityFlags = GAO_C_ulLight;
        aoLights[i].m_pstExtended = &astBlocks[i];
        aoLights[i].m_ulMask = i == 0 ? 1 : 2;
        a.m_ppObjects[i] = &aoLights[i];
    }
    a.m_aulOffsets[GAO_C_eCategoryLight] = 0;
    a.m_aulCounts[GAO_C_eCategoryLight] = 2;
    static const ENV_st_Terrain s_stTerrain{};
    // Statics again, filled in before the calls are installed, since the lambdas may not capture
    // the fixture or the locals.
    static REN_st_Viewport* s_pViewport;
    static LGT_st_Light* s_pLight;
    s_pViewport = m_pViewport;
    s_pLight = &astLights[0];

    REN_st_HigherCalls stCalls;
    stCalls.m_pfnGetWorldTerrain = [](const WOR_st_World*) { return &s_stTerrain; };
    // An unexpected argument adds a question mark to the entry, so one comparison of the log
    // checks the arguments, the number of calls and their order.
    stCalls.m_pfnUpdateTerrainLod = [](const ENV_st_Terrain* p, REN_st_Viewport* v, u8 bPaused) {
        g_astAsked.push_back(std::string("terrain") + (p == &s_stTerrain && v == s_pViewport ? "" : "?") +
                             (bPaused ? " paused" : ""));
    };
    stCalls.m_pfnEvaluateEnvironment = [](ENV_st_Environment* p, f32 f) {
        g_astAsked.push_back("environment " + std::to_string(f) + (p == g_pstAskedEnvironment ? "" : "?"));
    };
    stCalls.m_pfnSetTimeOfDay = [](f32 f, LGT_st_Light* p, f32 fStart, f32 fEnd) {
        g_astAsked.push_back("light " + std::to_string(f) + " " + std::to_string(fStart) + " " +
                             std::to_string(fEnd) + (p == s_pLight ? "" : "?"));
    };
    REN_fn_vSetHigherCalls(&stCalls);
    g_astAsked.clear();
    Collect();
    // The order is part of the check: terrain first, then the environment, then the lights.
    EXPECT_EQ(g_astAsked, (std::vector<std::string>{"terrain paused", "environment 0.250000",
                                                    "light 0.250000 20.000000 44.000000"}));
    EXPECT_EQ(ArrayOf(REN_fn_pstGetRendererState()->m_FlaggedLights), (std::vector<void*>{&astLights[0]}));

    // Without an environment or a terrain only the lights are asked.
    m_pWorld->m_stSettings.m_pstCurrentEnvironment = nullptr;
    // A null terrain must suppress the terrain update as well, so that entry disappears from the
    // log.
    stCalls.m_pfnGetWorldTerrain = [](const WOR_st_World*) -> const ENV_st_Terrain* { return nullptr; };
    REN_fn_vSetHigherCalls(&stCalls);
    g_astAsked.clear();
    Collect();
    EXPECT_EQ(g_astAsked, (std::vector<std::string>{"light 0.250000 20.000000 44.000000"}));

    REN_fn_vSetHigherCalls(nullptr);
    // The light objects are locals, so the world must not keep them in its slice after the test.
    a.m_aulCounts[GAO_C_eCategoryLight] = 0;
    a.m_ppObjects[0] = a.m_ppObjects[1] = nullptr;
}

}  // namespace
