// The world's quad tree: construction, link search, classification, link
// reading, occlusion marks and the occlusion decision.
#include "engine/world/wor_quad_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_frame_work.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_world.h"

namespace {

struct TreeDeleter {
    void operator()(WOR_st_QuadTree* p) const { WOR_fn_vFreeQuadTree(p); }
};
using TreePtr = std::unique_ptr<WOR_st_QuadTree, TreeDeleter>;

TreePtr NewTree()
{
    return TreePtr(WOR_fn_pstNewQuadTree());
}

u32 Find(const WOR_st_QuadTree* pTree, f32 x0, f32 y0, f32 x1, f32 y1, bool bCoarse = false, f32 z0 = 0.0f,
         f32 z1 = 10.0f, u32 ulStart = 0)
{
    const f32 af[6] = {x0, y0, z0, x1, y1, z1};
    return WOR_fn_lFindQuadTreeLink(af, ulStart, pTree, bCoarse);
}

const WOR_st_QuadNode& Node(const WOR_st_QuadTree* pTree, u32 i)
{
    return pTree->m_astNodes[i];
}

// The rectangle of a link, as the union of its nodes (they are contiguous).
struct Rect {
    s32 x0, y0, x1, y1;
};
Rect LinkRect(const WOR_st_QuadTree* pTree, u32 ulLink)
{
    const u32 ulFirst = WOR_fn_ulLinkNode(ulLink);
    u32 ulLast = ulFirst;
    for (u32 c = 1; c < WOR_fn_ulLinkColumns(ulLink); ++c)
        ulLast = Node(pTree, ulLast).m_uwEast;
    for (u32 r = 1; r < WOR_fn_ulLinkRows(ulLink); ++r)
        ulLast = Node(pTree, ulLast).m_uwNorth;
    return {Node(pTree, ulFirst).m_wMinX, Node(pTree, ulFirst).m_wMinY, Node(pTree, ulLast).m_wMaxX,
            Node(pTree, ulLast).m_wMaxY};
}

TEST(QuadTreeBuild, DefaultTreeHasSevenLevelsUnderTheSentinel)
{
    TreePtr t = NewTree();
    ASSERT_TRUE(t);
    const WOR_st_QuadNode& s = Node(t.get(), 0);
    EXPECT_EQ(s.m_wMinX, -32767);
    EXPECT_EQ(s.m_wMaxY, 32767);
    EXPECT_EQ(s.m_uwFirstChild, 0);
    for (u8 c : s.m_aucCells)
        EXPECT_EQ(c, 3);
    const WOR_st_QuadNode& r = Node(t.get(), 1);
    EXPECT_EQ(r.m_wMinX, -1200);
    EXPECT_EQ(r.m_wMaxY, 1200);
    EXPECT_EQ(r.m_uwParent, 1);
    // 1 + 4 + ... + 4096 = 5461 nodes: the last one is a leaf, all are used.
    u32 ulLeaves = 0;
    for (u32 i = 1; i <= 5461; ++i) {
        const WOR_st_QuadNode& n = Node(t.get(), i);
        EXPECT_LT(n.m_wMinX, n.m_wMaxX) << i;
        if (n.m_uwFirstChild == 0)
            ++ulLeaves;
        if (n.m_uwEast) {
            EXPECT_EQ(Node(t.get(), n.m_uwEast).m_wMinX, n.m_wMaxX) << i;
            EXPECT_EQ(Node(t.get(), n.m_uwEast).m_wMinY, n.m_wMinY) << i;
        }
        if (n.m_uwNorth) {
            EXPECT_EQ(Node(t.get(), n.m_uwNorth).m_wMinY, n.m_wMaxY) << i;
            EXPECT_EQ(Node(t.get(), n.m_uwNorth).m_wMinX, n.m_wMinX) << i;
        }
    }
    EXPECT_EQ(ulLeaves, 4096u);
    // A leaf in the middle of the grid has both neighbours; the north-east
    // corner leaf has none.
    EXPECT_NE(Node(t.get(), 1366).m_uwEast, 0);
    EXPECT_EQ(Node(t.get(), 5461).m_uwEast, 0);
    EXPECT_EQ(Node(t.get(), 5461).m_uwNorth, 0);
}

TEST(QuadTreeBuild, ExtentRoundsOutToMultiplesOf128)
{
    TreePtr t = NewTree();
    // 256 wide: 256, 128, 64, 32, 16 -> five levels, 256 leaves.
    EXPECT_EQ(WOR_fn_lBuildQuadTree(t.get(), 0.0f, 0.0f, 100.0f, 100.0f), 256);
    EXPECT_EQ(Node(t.get(), 1).m_wMinX, -128);
    EXPECT_EQ(Node(t.get(), 1).m_wMinY, -128);
    EXPECT_EQ(Node(t.get(), 1).m_wMaxX, 128);
    EXPECT_EQ(Node(t.get(), 1).m_wMaxY, 128);
    EXPECT_EQ(Node(t.get(), 1 + 4 + 16 + 64 + 1).m_uwFirstChild, 0);  // first node of level 5 is a leaf
    // A wild extent is held to the tree's range.
    WOR_fn_lBuildQuadTree(t.get(), -1e9f, -1e9f, 1e9f, 1e9f);
    EXPECT_EQ(Node(t.get(), 1).m_wMinX, -32767);
    EXPECT_EQ(Node(t.get(), 1).m_wMaxX, 32767);
}

TEST(QuadTreeLinks, EdgeCases)
{
    TreePtr t = NewTree();
    EXPECT_EQ(Find(t.get(), 0, 0, 1, 1, false, 0.0f, 111.0f), 0u);
    EXPECT_EQ(Find(t.get(), 0, 0, 1, 1, false, -21.0f, 0.0f), 0u);
    EXPECT_NE(Find(t.get(), 0, 0, 1, 1, false, -20.0f, 110.0f), 0u);
    // A box well inside one leaf (leaves are 37.5 wide here).
    const u32 ulLeaf = Find(t.get(), 10, 10, 20, 20);
    ASSERT_NE(ulLeaf, 0u);
    EXPECT_EQ(WOR_fn_ulLinkColumns(ulLeaf), 1u);
    EXPECT_EQ(WOR_fn_ulLinkRows(ulLeaf), 1u);
    const WOR_st_QuadNode& n = Node(t.get(), WOR_fn_ulLinkNode(ulLeaf));
    EXPECT_EQ(n.m_uwFirstChild, 0);
    EXPECT_LE(n.m_wMinX, 9);
    EXPECT_GE(n.m_wMaxX, 21);
    // Searching again from that leaf finds it again; a box that left the
    // old node completely stops the climb there and gets no link.
    EXPECT_EQ(Find(t.get(), 10, 10, 20, 20, false, 0, 10, ulLeaf), ulLeaf);
    EXPECT_EQ(Find(t.get(), 500, 500, 510, 510, false, 0, 10, ulLeaf), 0u);
    // Outside the root.
    EXPECT_EQ(Find(t.get(), 1300, 0, 1310, 10), 0u);
}

TEST(QuadTreeLinks, CoarseLinksSpanAtMostTwoNodes)
{
    TreePtr t = NewTree();
    // Straddles the root's x midline only, south of its y midline.
    const u32 l = Find(t.get(), -100, -500, 100, -400, true);
    ASSERT_NE(l, 0u);
    EXPECT_LE(WOR_fn_ulLinkColumns(l) * WOR_fn_ulLinkRows(l), 2u);
    EXPECT_EQ(l & WOR_C_ulLinkSharedGrandparent, 0u);
}

// For random boxes inside the tree, the nodes of the link found from the
// root cover the (widened) box, in both modes; a link that claims a shared
// grandparent lies inside it.
TEST(QuadTreeLinks, LinksCoverTheirBoxes)
{
    TreePtr t = NewTree();
    std::mt19937 rng(12345);
    for (int iTree = 0; iTree < 2; ++iTree) {
        if (iTree == 1)
            WOR_fn_lBuildQuadTree(t.get(), -300.0f, -700.0f, 900.0f, 500.0f);
        const WOR_st_QuadNode& root = Node(t.get(), 1);
        for (int i = 0; i < 4000; ++i) {
            std::uniform_real_distribution<f32> size(0.0f, i % 4 == 0 ? 600.0f : 60.0f);
            const f32 w = size(rng), h = size(rng);
            std::uniform_real_distribution<f32> px(root.m_wMinX + 2.0f, root.m_wMaxX - 2.0f - w);
            std::uniform_real_distribution<f32> py(root.m_wMinY + 2.0f, root.m_wMaxY - 2.0f - h);
            const f32 x = px(rng), y = py(rng);
            for (bool bCoarse : {false, true}) {
                const u32 l = Find(t.get(), x, y, x + w, y + h, bCoarse);
                ASSERT_NE(l, 0u) << x << "," << y << " " << w << "x" << h;
                const Rect r = LinkRect(t.get(), l);
                const s32 qx0 = s32(x) - 1, qy0 = s32(y) - 1, qx1 = s32(x + w) + 1, qy1 = s32(y + h) + 1;
                EXPECT_LE(r.x0, qx0);
                EXPECT_LE(r.y0, qy0);
                EXPECT_GE(r.x1, qx1);
                EXPECT_GE(r.y1, qy1) << x << "," << y << " " << w << "x" << h << " coarse " << bCoarse;
                if (l & WOR_C_ulLinkSharedGrandparent) {
                    const WOR_st_QuadNode& f = Node(t.get(), WOR_fn_ulLinkNode(l));
                    const WOR_st_QuadNode& g = Node(t.get(), Node(t.get(), f.m_uwParent).m_uwParent);
                    EXPECT_LE(g.m_wMinX, qx0);
                    EXPECT_LE(g.m_wMinY, qy0);
                    EXPECT_GE(g.m_wMaxX, qx1);
                    EXPECT_GE(g.m_wMaxY, qy1);
                }
            }
        }
    }
}

// A renderer whose frustum holds the west half (x <= 0), counting its tests.
int g_iTests = 0;
s32 WestHalf(const GEO_st_Box* pBox, const REN_st_Viewport*, f32)
{
    ++g_iTests;
    if (pBox->m_stMax.x <= 0.0f)
        return 1;
    if (pBox->m_stMin.x >= 0.0f)
        return 0;
    return 3;
}

class QuadTreeDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        WOR_st_RenderCalls c;
        c.m_pfnTestBoxFrustumLimited = &WestHalf;
        WOR_fn_vSetRenderCalls(&c);
        g_iTests = 0;
        GAO_fn_vInitStore();
        m_pWorld = WOR_fn_pstCreateWorld(0);
        ASSERT_TRUE(m_pWorld && m_pWorld->m_pstQuadTree);
        m_pTree = m_pWorld->m_pstQuadTree;
        m_stCamera.m_pstTransform = &m_stCamera.m_stOwnTransform;
        m_stViewport.m_pstCamera = &m_stCamera;
    }
    void TearDown() override
    {
        WOR_fn_vDestroyWorld(m_pWorld);
        GAO_fn_vFreeStore();
        GAO_fn_vFreeExtendedPool();
        WOR_fn_vSetRenderCalls(nullptr);
    }
    WOR_st_World* m_pWorld = nullptr;
    WOR_st_QuadTree* m_pTree = nullptr;
    REN_st_Camera m_stCamera{};
    REN_st_Viewport m_stViewport{};
};

TEST_F(QuadTreeDisplay, ClassificationRevisitsOnlyThePartlyInsidePart)
{
    WOR_fn_vClassifyQuadTree(&m_stViewport, m_pTree, 5000.0f, 2);
    // The root is partly inside, its four children are each full.
    EXPECT_EQ(g_iTests, 5);
    const u16 f = Node(m_pTree, 1).m_uwFirstChild;
    EXPECT_EQ(Node(m_pTree, 1).m_aucCells[2], 3);
    EXPECT_EQ(Node(m_pTree, f).m_aucCells[2], 1);
    EXPECT_EQ(Node(m_pTree, f + 1).m_aucCells[2], 0);
    EXPECT_EQ(Node(m_pTree, 5461).m_aucCells[2], 0);
    EXPECT_EQ(Node(m_pTree, 1366).m_aucCells[2], 1);  // the first leaf, south-west
    EXPECT_EQ(Node(m_pTree, 1).m_aucCells[3], 0);      // other channels untouched
    // Nothing changed: the full children are not revisited.
    g_iTests = 0;
    WOR_fn_vClassifyQuadTree(&m_stViewport, m_pTree, 5000.0f, 2);
    EXPECT_EQ(g_iTests, 5);
    EXPECT_EQ(Node(m_pTree, 1366).m_aucCells[2], 1);
    // A camera far east with a distance limit: the west half turns outside
    // without a frustum test, a partly-inside subtree is settled.
    m_stCamera.m_stOwnTransform.m[3][0] = 1000.0f;
    g_iTests = 0;
    WOR_fn_vClassifyQuadTree(&m_stViewport, m_pTree, 100.0f, 2);
    EXPECT_EQ(Node(m_pTree, f).m_aucCells[2], 0);
    EXPECT_EQ(Node(m_pTree, 1366).m_aucCells[2], 0);
    EXPECT_EQ(Node(m_pTree, 1).m_aucCells[2], 3);
}

TEST_F(QuadTreeDisplay, ReadingALink)
{
    GAO_st_GameObject* pObject = GAO_fn_pstNewGameObject();
    ASSERT_TRUE(pObject);
    GAO_st_Visual stVisual{};
    WOR_fn_vClassifyQuadTree(&m_stViewport, m_pTree, 5000.0f, 0);
    struct Case {
        f32 x0, x1;
        s32 lExpected;
        u16 uwFlags;
    } aCases[] = {
        {-600, -580, 1, 0x4000},   // west: inside
        {580, 600, 0, 0x6000},     // east: outside
        {-20, 20, 1, 0x4000},      // in and out: the states OR-ed read inside
    };
    for (const Case& c : aCases) {
        pObject->m_ulQuadTreeLink = Find(m_pTree, c.x0, 10, c.x1, 30);
        EXPECT_EQ(WOR_fn_lTestObjectLink(pObject, 0, &stVisual, m_pWorld), c.lExpected) << c.x0;
        EXPECT_EQ(stVisual.m_uwDisplayFlags & (GAO_C_uwDisplayCulled | GAO_C_uwDisplayTreeTested), c.uwFlags) << c.x0;
    }
    pObject->m_ulQuadTreeLink = 0;  // none: the sentinel, always partly inside
    EXPECT_EQ(WOR_fn_lTestObjectLink(pObject, 0, &stVisual, m_pWorld), 3);
}

TEST_F(QuadTreeDisplay, AgeingDropsFreshAndLastCountersOutsideThePeriod)
{
    WOR_st_QuadNode* a = m_pTree->m_astNodes;
    a[10].m_aucCells[1] = u8(31 << 3 | 1);
    a[11].m_aucCells[1] = u8(1 << 3 | 4);
    a[12].m_aucCells[1] = u8(5 << 3);
    WOR_fn_vAgeCellCounters(1, m_pTree, 7, 4);
    EXPECT_EQ(a[10].m_aucCells[1], u8(30 << 3 | 1));
    EXPECT_EQ(a[11].m_aucCells[1], u8(0 << 3 | 4));
    EXPECT_EQ(a[12].m_aucCells[1], u8(5 << 3));
    WOR_fn_vAgeCellCounters(1, m_pTree, 8, 4);
    EXPECT_EQ(a[10].m_aucCells[1], u8(29 << 3 | 1));
    EXPECT_EQ(a[11].m_aucCells[1], u8(0 << 3 | 4));
    EXPECT_EQ(a[12].m_aucCells[1], u8(4 << 3));
}

WOR_st_OcclusionList g_stList;
u32 g_ulRead = 0;
WOR_st_OcclusionList* List()
{
    return &g_stList;
}
u32 Read(u8, s32)
{
    return g_ulRead;
}

TEST_F(QuadTreeDisplay, QueryResultsMarkTheLinkedCells)
{
    WOR_st_RenderCalls c;
    c.m_pfnGetOcclusionList = &List;
    c.m_pfnReadOcclusionQueries = &Read;
    WOR_fn_vSetRenderCalls(&c);
    GAO_st_GameObject* apObjects[3];
    GAO_st_Visual astVisuals[3]{};
    for (int i = 0; i < 3; ++i) {
        apObjects[i] = GAO_fn_pstNewGameObject();
        ASSERT_TRUE(apObjects[i]);
        apObjects[i]->m_ulIdentityFlags |= GAO_C_ulVisual;
        apObjects[i]->m_pstVisual = &astVisuals[i];
    }
    apObjects[0]->m_ulQuadTreeLink = Find(m_pTree, -100, -100, 100, -90);  // spans nodes
    apObjects[1]->m_ulQuadTreeLink = Find(m_pTree, 300, 300, 310, 310);
    apObjects[2]->m_ulQuadTreeLink = Find(m_pTree, 600, 600, 610, 610);
    // Fewer than 5 pixels: occluded on that channel; 5 or more: visible.
    WOR_fn_vRecordQueryPixels(&astVisuals[0], 2, 4);
    WOR_fn_vRecordQueryPixels(&astVisuals[1], 2, 5);
    EXPECT_EQ(astVisuals[0].m_ulViewMask, 0x4u);
    EXPECT_EQ(astVisuals[1].m_ulViewMask, 0u);
    EXPECT_EQ(astVisuals[1].m_ucVisibilityCountdown, 255);
    const u32 n1 = WOR_fn_ulLinkNode(apObjects[1]->m_ulQuadTreeLink);
    m_pTree->m_astNodes[n1].m_aucCells[2] = u8(3 << 3 | 4 | 1);
    GAO_st_GameObject* apQueried[3] = {apObjects[0], apObjects[1], apObjects[2]};
    g_stList = {apQueried, 3};
    g_ulRead = 2;  // the third query is not ready yet
    WOR_fn_vMarkOcclusionResults(m_pTree, 2);
    EXPECT_EQ(WOR_fn_ucLinkOcclusionCode(m_pTree, apObjects[0]->m_ulQuadTreeLink, 2), u8(31 << 3 | 4));
    EXPECT_EQ(m_pTree->m_astNodes[n1].m_aucCells[2], u8(31 << 3 | 1));
    EXPECT_EQ(g_stList.m_ulCount, 1u);
    EXPECT_EQ(g_stList.m_ppObjects[0], apObjects[2]);
    // An occluded object leaves cells that still count alone.
    m_pTree->m_astNodes[n1].m_aucCells[2] = u8(6 << 3);
    astVisuals[1].m_ulViewMask = 0x4;
    apQueried[0] = apObjects[1];
    g_stList = {apQueried, 1};
    g_ulRead = 1;
    WOR_fn_vMarkOcclusionResults(m_pTree, 2);
    EXPECT_EQ(m_pTree->m_astNodes[n1].m_aucCells[2], u8(6 << 3));
    // The visuals are the test's own: the objects let go of them.
    for (GAO_st_GameObject* p : apObjects) {
        p->m_ulIdentityFlags &= ~GAO_C_ulVisual;
        p->m_pstVisual = nullptr;
    }
}

TEST_F(QuadTreeDisplay, OcclusionDecision)
{
    GAO_st_GameObject* pObject = GAO_fn_pstNewGameObject();
    ASSERT_TRUE(pObject);
    pObject->m_ulQuadTreeLink = Find(m_pTree, 10, 10, 20, 20);
    const u32 ulNode = WOR_fn_ulLinkNode(pObject->m_ulQuadTreeLink);
    ENG_fn_pdGetClock()->m_fGameFrameTime = 0.5f;
    const u8 ucChannel = 1;
    struct Case {
        u8 ucCell;       // the link's cell byte
        bool bOccluded;  // last query found it occluded
        f32 fMovement, fTurn, fFov;  // per frame of 0.5 s
        bool bOcclusionOn;
        bool bDrawn;
        bool bQuery;
    } aCases[] = {
        {31 << 3, true, 0, 0, 0, true, true, true},                       // cells just seen: ask again
        {31 << 3 | 4, true, 0, 0, 0, true, false, false},                // cells just occluded: hidden
        {30 << 3 | 4, true, 0.5e-4f, 1.5e-4f, 0.0523f, true, false, false},  // still: stays hidden
        {30 << 3 | 4, true, 0.6e-4f, 0, 0, true, true, true},             // moved
        {30 << 3 | 4, true, 0, 0.2e-3f, 0, true, true, true},             // turned
        {30 << 3 | 4, true, 0, 0, 0.06f, true, true, true},               // zoomed
        {0 << 3 | 4, true, 0, 0, 0, true, true, true},                    // counter run out
        {2 << 3, false, 0, 0, 0, true, true, false},                      // seen lately: no query
        {1 << 3, false, 0, 0, 0, true, true, true},                       // not lately enough
        {2 << 3 | 4, false, 0, 0, 0, true, true, true},                   // cells say occluded
        {30 << 3 | 4, true, 0, 0, 0, false, true, true},                  // occlusion off
    };
    for (const Case& c : aCases) {
        GAO_st_Visual stVisual{};
        stVisual.m_uwDisplayFlags = GAO_C_uwDisplayTreeTested;  // inside: no frustum test
        stVisual.m_ulViewMask = c.bOccluded ? 1u << ucChannel : 0;
        m_pTree->m_astNodes[ulNode].m_aucCells[ucChannel] = c.ucCell;
        WOR_st_CameraRecord& r = m_pWorld->m_astCameras[ucChannel];
        r.m_fMovement = c.fMovement;
        r.m_fTurn = c.fTurn;
        r.m_fFieldOfViewChange = c.fFov;
        const bool bDrawn =
            WOR_fn_bDecideOcclusion(&stVisual, m_pWorld, pObject, ucChannel, c.bOcclusionOn, &m_stViewport);
        EXPECT_EQ(bDrawn, c.bDrawn) << int(c.ucCell) << " " << c.fMovement;
        EXPECT_EQ((stVisual.m_ulViewMask >> 31) != 0, c.bQuery) << int(c.ucCell) << " " << c.fMovement;
        EXPECT_EQ(stVisual.m_pOcclusionObject, pObject);
    }
    // A visual not known to be inside is tested against the frustum; the
    // renderer of these tests finds nothing in view.
    GAO_st_Visual stVisual{};
    GEO_st_Box stBox{};
    stVisual.m_pstBox = &stBox;
    EXPECT_FALSE(WOR_fn_bDecideOcclusion(&stVisual, m_pWorld, pObject, ucChannel, true, &m_stViewport));
    EXPECT_EQ(stVisual.m_pOcclusionObject, nullptr);
}

TEST_F(QuadTreeDisplay, LinkUpdateAndExtent)
{
    GAO_st_GameObject* a = GAO_fn_pstNewGameObject();
    GAO_st_GameObject* b = GAO_fn_pstNewGameObject();
    GAO_st_GameObject* c = GAO_fn_pstNewGameObject();
    ASSERT_TRUE(a && b && c);
    for (GAO_st_GameObject* p : {a, b})
        GAO_fn_lChangeIdentityFlags(p, GAO_C_ulBounds);
    ASSERT_TRUE(a->m_pstBounds && b->m_pstBounds);
    a->m_pstBounds->m_stWorldBox = {{10, 10, 0}, {20, 20, 5}};
    b->m_pstBounds->m_stWorldBox = {{10, 10, 0}, {20, 20, 5}};
    a->m_ulQuadTreeLink = WOR_C_ulLinkStale;
    b->m_ulQuadTreeLink = 77;  // up to date: kept
    c->m_ulQuadTreeLink = 77;  // no bounds: none
    WOR_st_ObjectArray& v = m_pWorld->m_stVisibleArray;
    v.m_ppObjects[0] = a;
    v.m_ppObjects[1] = b;
    v.m_ppObjects[2] = c;
    v.m_aulOffsets[0] = 0;
    v.m_aulCounts[0] = 3;
    m_pWorld->m_ucQuadLinksByte = 1;
    WOR_g_CurrentWorld = m_pWorld;
    WOR_fn_vUpdateQuadTreeLinks();
    EXPECT_EQ(a->m_ulQuadTreeLink, Find(m_pTree, 10, 10, 20, 20, true));
    EXPECT_NE(a->m_ulQuadTreeLink, 0u);
    EXPECT_EQ(b->m_ulQuadTreeLink, 77u);
    EXPECT_EQ(c->m_ulQuadTreeLink, 0u);
    EXPECT_EQ(m_pWorld->m_ucQuadLinksByte, 0);

    // While the world is frozen nothing moves.
    a->m_ulQuadTreeLink = WOR_C_ulLinkStale;
    m_pWorld->m_ucExclusiveAIMode = 1;
    WOR_fn_vUpdateQuadTreeLinks();
    EXPECT_EQ(a->m_ulQuadTreeLink, WOR_C_ulLinkStale);
    m_pWorld->m_ucExclusiveAIMode = 0;

    // The after-load extent: no drawn boxes in the world gives the default
    // extent; the rebuild waits for the next link update.
    WOR_fn_vSetQuadTreeExtent(m_pWorld);
    EXPECT_EQ(m_pTree->m_ucRebuildPending, 1);
    EXPECT_EQ(m_pTree->m_afPendingExtent[2], 1200.0f);
    m_pTree->m_afPendingExtent[0] = 0.0f;
    m_pTree->m_afPendingExtent[1] = 0.0f;
    m_pTree->m_afPendingExtent[2] = 100.0f;
    m_pTree->m_afPendingExtent[3] = 100.0f;
    WOR_fn_vUpdateQuadTreeLinks();
    EXPECT_EQ(m_pTree->m_ucRebuildPending, 0);
    EXPECT_EQ(Node(m_pTree, 1).m_wMaxX, 128);
    WOR_g_CurrentWorld = nullptr;
}

}  // namespace
