/*
 * Keeps a quadtree over the x-y plane of a world and uses it to cull objects per channel. A new
 * extent is only noted, with the object links marked stale; the link update then rebuilds the tree
 * and gives each stale visible object a link, a small rectangle of nodes. Classification writes a
 * frustum state into the node cells, and the link test combines those states and leaves flags on
 * the visual that the occlusion decision reads next. The same cell bytes also carry occlusion
 * results with a counter that ages. A link is only meaningful in the layout it was found in.
 */
#include "engine/world/wor_quad_tree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/foundation/eng_clock.h"
#include "engine/foundation/eng_thread.h"
#include "engine/foundation/geo_overlap.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_safe_data.h"
#include "engine/world/wor_activation.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_frame_work.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_float_cast.h"

namespace {

// Display-test flags of a visual: inside sets 0x4000 alone, anything else
// both.
constexpr u32 kLastNode = WOR_C_ulQuadNodes - 1;

// Motion below these rates per second keeps an occluded object hidden
// without a new query.
constexpr f32 kStillMovement = 1e-4f;
constexpr f32 kStillTurn = 0.0003f;
constexpr f32 kStillFieldOfView = 0.10471976f;

// Box in whole units, comparable with the s16 node bounds without rounding.
// WOR_fn_lFindQuadTreeLink widens it by 1 on each side when it fills it.
struct QueryBox {
    s32 lMinX, lMinY, lMaxX, lMaxY;
};

// Counts are stored less one, so a bare node number is already a valid link of 1 x 1; Descend
// relies on this when it returns the node itself. A count of 0 would wrap into the other bits.
u32 MakeLink(u32 ulNode, u32 ulColumns, u32 ulRows, bool bShared)
{
    return ulNode | (bShared ? u32(WOR_C_ulLinkSharedGrandparent) : 0u) | ((ulColumns - 1) << WOR_C_ulLinkColumnShift) |
           ((ulRows - 1) << WOR_C_ulLinkRowShift);
}

// The sum is taken in s32 because two s16 values can overflow, and the shift rounds down: -3 and 0
// give -2. BuildLevels splits nodes with this same function, so comparing a box with a mid-line
// compares it with the children's exact edge.
s32 MidX(const WOR_st_QuadNode& n)
{
    return (s32(n.m_wMinX) + s32(n.m_wMaxX)) >> 1;
}
s32 MidY(const WOR_st_QuadNode& n)
{
    return (s32(n.m_wMinY) + s32(n.m_wMaxY)) >> 1;
}

// Strict: a box that merely touches a node's edge does not overlap it, whereas Contains accepts a
// shared edge.
bool Overlaps(const QueryBox& b, const WOR_st_QuadNode& n)
{
    return b.lMaxX > n.m_wMinX && b.lMinX < n.m_wMaxX && b.lMaxY > n.m_wMinY && b.lMinY < n.m_wMaxY;
}

bool Contains(const WOR_st_QuadNode& n, const QueryBox& b)
{
    return b.lMinX >= n.m_wMinX && b.lMaxX <= n.m_wMaxX && b.lMinY >= n.m_wMinY && b.lMaxY <= n.m_wMaxY;
}

// ---------------------------------------------------------------------------
// Construction.

void InitSentinel(WOR_st_QuadNode* pNode)
{
    // Node 0 stands for both "no link" and "no neighbour". Its cells say partly in every channel,
    // so the tree neither accepts nor rejects an object with link 0, and WOR_fn_bDecideOcclusion
    // still tests the visual's own box.
    std::memset(pNode, 0, sizeof(*pNode));
    std::memset(pNode->m_aucCells, WOR_C_ucCellPartly, sizeof(pNode->m_aucCells));
    pNode->m_wMinX = pNode->m_wMinY = -WOR_C_lQuadLimit;
    pNode->m_wMaxX = pNode->m_wMaxY = WOR_C_lQuadLimit;
}

// Builds the levels below a root that already has its bounds. Level by level,
// the children of the k-th node of a level are the four consecutive nodes at
// 4k of the next. Neighbours come from each level's grid: the node east of
// (column, row) is (column + 1, row), whose minimum x is this maximum x.
s32 BuildLevels(WOR_st_QuadTree* pTree, u32 ulLevels)
{
    // Node 1 is the root, 2 to 5 are its children, 6 to 9 the children of node 2 and 10 to 13
    // those of node 3. The result is the number of leaves, 16 for three levels.
    WOR_st_QuadNode* a = pTree->m_astNodes;
    static thread_local u16 s_auwColumn[WOR_C_ulQuadNodes];
    static thread_local u16 s_auwRow[WOR_C_ulQuadNodes];
    // Holds one level of at most 64 x 64 cells, so the tree may have no more than seven levels.
    // Being thread-local, the tables stay off the stack and two threads can build different trees.
    static thread_local u16 s_auwGrid[4096];
    s_auwColumn[1] = s_auwRow[1] = 0;
    u32 ulStart = 1;
    u32 ulCount = 1;
    for (u32 ulLevel = 1; ulLevel < ulLevels; ++ulLevel) {
        const u32 ulNext = ulStart + ulCount;
        for (u32 k = 0; k < ulCount; ++k) {
            WOR_st_QuadNode& n = a[ulStart + k];
            const u32 ulFirst = ulNext + 4 * k;
            n.m_uwFirstChild = u16(ulFirst);
            const s16 wMidX = s16(MidX(n));
            const s16 wMidY = s16(MidY(n));
            for (u32 c = 0; c < 4; ++c) {
                WOR_st_QuadNode& ch = a[ulFirst + c];
                // Clearing drops old occlusion counters and leaves every cell with the same state.
                // Classify needs that agreement: it takes an unchanged full node as proof that its
                // whole subtree matches.
                std::memset(&ch, 0, sizeof(ch));
                ch.m_uwParent = u16(ulStart + k);
                ch.m_wMinX = (c & 1) ? wMidX : n.m_wMinX;
                ch.m_wMaxX = (c & 1) ? n.m_wMaxX : wMidX;
                ch.m_wMinY = (c & 2) ? wMidY : n.m_wMinY;
                ch.m_wMaxY = (c & 2) ? n.m_wMaxY : wMidY;
                // Bit 0 of c steps east and bit 1 steps north on a grid twice as fine: child 3 of
                // cell (1, 0) becomes cell (3, 1).
                s_auwColumn[ulFirst + c] = u16(s_auwColumn[ulStart + k] * 2 + (c & 1));
                s_auwRow[ulFirst + c] = u16(s_auwRow[ulStart + k] * 2 + ((c >> 1) & 1));
            }
        }
        ulStart = ulNext;
        ulCount *= 4;
        const u32 ulSide = 1u << ulLevel;
        // The whole level must be in the grid before neighbours are looked up, because an east or
        // north neighbour often has another parent and its number does not follow from this one.
        for (u32 k = 0; k < ulCount; ++k)
            s_auwGrid[s_auwRow[ulStart + k] * ulSide + s_auwColumn[ulStart + k]] = u16(ulStart + k);
        for (u32 k = 0; k < ulCount; ++k) {
            WOR_st_QuadNode& n = a[ulStart + k];
            const u32 ulColumn = s_auwColumn[ulStart + k];
            const u32 ulRow = s_auwRow[ulStart + k];
            // Nodes on the outer edge get 0, which ends the walk in ForEachLinkNode.
            n.m_uwEast = ulColumn + 1 < ulSide ? s_auwGrid[ulRow * ulSide + ulColumn + 1] : 0;
            n.m_uwNorth = ulRow + 1 < ulSide ? s_auwGrid[(ulRow + 1) * ulSide + ulColumn] : 0;
        }
    }
    for (u32 k = 0; k < ulCount; ++k)
        a[ulStart + k].m_uwFirstChild = 0;
    // Nodes past the last level are never reached; they stay cleared so that
    // the ageing walk over every node finds nothing in them.
    for (u32 i = ulStart + ulCount; i < WOR_C_ulQuadNodes; ++i)
        std::memset(&a[i], 0, sizeof(a[i]));
    return s32(ulCount);
}

void SetRoot(WOR_st_QuadTree* pTree, s32 lMinX, s32 lMinY, s32 lMaxX, s32 lMaxY)
{
    WOR_st_QuadNode& r = pTree->m_astNodes[1];
    std::memset(&r, 0, sizeof(r));
    r.m_wMinX = s16(lMinX);
    r.m_wMinY = s16(lMinY);
    r.m_wMaxX = s16(lMaxX);
    r.m_wMaxY = s16(lMaxY);
    // The root is its own parent, so climbing stops there and the grandparent of a node on the
    // second level is still a valid node.
    r.m_uwParent = 1;
}

// ---------------------------------------------------------------------------
// The link search.

struct Search {
    const WOR_st_QuadTree* pTree;
    QueryBox b;
    // Coarse links name one node or two of its children; fine links may cover up to nine
    // grandchildren, or smaller nodes when the box sits around a shared edge.
    bool bCoarse;

    const WOR_st_QuadNode& N(u32 i) const { return pTree->m_astNodes[i]; }
    u32 Grandparent(u32 i) const { return N(N(i).m_uwParent).m_uwParent; }
    // The box lies within the first node's grandparent (its minimum lies in
    // the first node already), so its state stands for every node.
    bool InGrandparent(u32 ulFirst) const
    {
        const WOR_st_QuadNode& g = N(Grandparent(ulFirst));
        return b.lMaxX <= g.m_wMaxX && b.lMaxY <= g.m_wMaxY;
    }

    u32 Descend(u32 ulNode) const;
    u32 Fine(u32 ulNode, s32 lMidX, s32 lMidY) const;
};

// Answers the link for the box below this node, or 0 when the node does not contain it. The box
// goes down as long as it lies in a single quadrant; the first mid-line it crosses decides the
// shape of the link.
u32 Search::Descend(u32 ulNode) const
{
    const WOR_st_QuadNode& n = N(ulNode);
    if (!Contains(n, b))
        return 0;
    if (n.m_uwFirstChild == 0)
        return ulNode;
    const s32 mx = MidX(n), my = MidY(n);
    const bool bWest = b.lMaxX <= mx, bEast = b.lMinX >= mx;
    const bool bSouth = b.lMaxY <= my, bNorth = b.lMinY >= my;
    if ((bWest || bEast) && (bSouth || bNorth)) {
        // Children are numbered south-west, south-east, north-west, north-east, so east adds 1 and
        // north adds 2.
        const u32 ulChild = n.m_uwFirstChild + (bEast ? 1 : 0) + (bNorth ? 2 : 0);
        if (const u32 ulLink = Descend(ulChild))
            return ulLink;
    }
    const u32 ulFirst = n.m_uwFirstChild;
    // A box that crosses only one mid-line takes the two children on its side, named by the
    // southern or western one. One that crosses both takes the node itself.
    if (bCoarse) {
        if (bWest)
            return MakeLink(ulFirst, 1, 2, false);
        if (bEast)
            return MakeLink(ulFirst + 1, 1, 2, false);
        if (bSouth)
            return MakeLink(ulFirst, 2, 1, false);
        if (bNorth)
            return MakeLink(ulFirst + 2, 2, 1, false);
        return ulNode;
    }
    // Fine needs grandchildren; when the children are leaves the node is the closest link
    // available.
    if (N(ulFirst).m_uwFirstChild == 0)
        return ulNode;
    return Fine(ulNode, mx, my);
}

// Fine mode: the box on the node's 4 x 4 grid of grandchildren.
u32 Search::Fine(u32 ulNode, s32 mx, s32 my) const
{
    const WOR_st_QuadNode& n = N(ulNode);
    const s32 alX[4] = {n.m_wMinX, (n.m_wMinX + mx) >> 1, mx, (mx + n.m_wMaxX) >> 1};
    const s32 alY[4] = {n.m_wMinY, (n.m_wMinY + my) >> 1, my, (my + n.m_wMaxY) >> 1};
    // Finds the first column or row touched and how many follow, from their lower edges. With
    // edges 0, 16, 32, 48, a box from 20 to 30 gives first 1, count 1. A box from 16 to 20 gives
    // first 0, count 2, since a touched edge counts for both sides.
    auto Span = [](const s32* pLeft, s32 lMin, s32 lMax, u32* pulFirst) {
        u32 ulFirst = 0;
        for (u32 i = 1; i < 4; ++i)
            ulFirst += pLeft[i] < lMin ? 1 : 0;
        u32 ulCount = 0;
        for (u32 i = ulFirst; i < 4 && pLeft[i] <= lMax; ++i)
            ++ulCount;
        *pulFirst = ulFirst;
        return std::max(ulCount, 1u);
    };
    u32 ulColumn = 0, ulRow = 0;
    const u32 ulColumns = Span(alX, b.lMinX, b.lMaxX, &ulColumn);
    const u32 ulRows = Span(alY, b.lMinY, b.lMaxY, &ulRow);
    // The high bit of column and row picks the child and the low bit the grandchild: column 2, row
    // 1 is the north-west child of the south-east child.
    const u32 ulChild = n.m_uwFirstChild + (ulColumn >> 1) + ((ulRow >> 1) << 1);
    u32 g = N(ulChild).m_uwFirstChild + (ulColumn & 1) + ((ulRow & 1) << 1);
    const u32 ulCells = ulColumns * ulRows;

    if (ulColumns == 1 && ulRows == 2) {
        // Narrows the pair while the box stays in the upper half of the south node and the lower
        // half of the north one. With rows 0 to 16 and 16 to 32, a box from 10 to 20 moves to 8 to
        // 16 and 16 to 24, then stops because 10 is below 12.
        while (N(g).m_uwFirstChild) {
            const WOR_st_QuadNode& f = N(g);
            // This neighbour exists: Span counted a second row, and each step down takes a
            // northern child, whose north neighbour lies in the same upper node.
            const WOR_st_QuadNode& up = N(f.m_uwNorth);
            if (!(b.lMinY >= MidY(f) && b.lMaxY <= MidY(up)))
                break;
            const s32 gx = MidX(f);
            if (b.lMaxX <= gx)
                g = f.m_uwFirstChild + 2;
            else if (b.lMinX >= gx)
                g = f.m_uwFirstChild + 3;
            else {
                // The box also crosses the vertical mid-line, so the pair widens to a block around
                // one corner and narrowing ends.
                const u32 ulBlock = f.m_uwFirstChild + 2;
                return MakeLink(ulBlock, 2, 2, InGrandparent(ulBlock));
            }
        }
        // With a single column the box can leave the grandparent only northward, so testing the
        // maximum y is enough.
        return MakeLink(g, 1, 2, b.lMaxY <= N(Grandparent(g)).m_wMaxY);
    }
    if (ulColumns == 2 && ulRows == 1) {
        while (N(g).m_uwFirstChild) {
            const WOR_st_QuadNode& f = N(g);
            const WOR_st_QuadNode& right = N(f.m_uwEast);
            if (!(b.lMinX >= MidX(f) && b.lMaxX <= MidX(right)))
                break;
            const s32 gy = MidY(f);
            if (b.lMaxY <= gy)
                g = f.m_uwFirstChild + 1;
            else if (b.lMinY >= gy)
                g = f.m_uwFirstChild + 3;
            else {
                const u32 ulBlock = f.m_uwFirstChild + 1;
                return MakeLink(ulBlock, 2, 2, InGrandparent(ulBlock));
            }
        }
        return MakeLink(g, 2, 1, b.lMaxX <= N(Grandparent(g)).m_wMaxX);
    }
    if (ulColumns == 2 && ulRows == 2) {
        // The box surrounds the corner shared by four nodes. Each step takes the quadrant of every
        // node next to that corner, as long as the box still fits in those four quadrants.
        while (N(g).m_uwFirstChild) {
            const WOR_st_QuadNode& f = N(g);
            const WOR_st_QuadNode& d = N(N(f.m_uwEast).m_uwNorth);
            if (!(MidX(f) <= b.lMinX && MidY(f) <= b.lMinY && MidX(d) >= b.lMaxX && MidY(d) >= b.lMaxY))
                break;
            g = f.m_uwFirstChild + 3;
        }
        return MakeLink(g, 2, 2, InGrandparent(g));
    }
    // Two by four cells. When they all lie on one side of a mid-line, two children cover the same
    // area with fewer nodes; a strip across the middle falls through to the grandchild link.
    if (ulCells == 8) {
        const u32 ulFirst = n.m_uwFirstChild;
        if (b.lMaxX <= mx)
            return MakeLink(ulFirst, 1, 2, true);
        if (b.lMinX >= mx)
            return MakeLink(ulFirst + 1, 1, 2, true);
        if (b.lMaxY <= my)
            return MakeLink(ulFirst, 2, 1, true);
        if (b.lMinY >= my)
            return MakeLink(ulFirst + 2, 2, 1, true);
    } else if (ulCells > 9) {
        // At 12 or 16 cells the node's own state replaces the walk over its grandchildren.
        return ulNode;
    }
    // The grandparent of g is ulNode, which contains the box, so the shared flag holds without a
    // test.
    return MakeLink(g, ulColumns, ulRows, true);
}

// Calls fn(node) for every node of a link's rectangle; stops when fn says so.
template <class F>
void ForEachLinkNode(const WOR_st_QuadTree* pTree, u32 ulLink, F fn)
{
    // Rows are reached through the north links of the first column and cells through the east
    // links. Index 0 or one past the last node ends a row or the walk, so link 0 visits nothing
    // and the sentinel is never written through here.
    u32 ulRowStart = WOR_fn_ulLinkNode(ulLink);
    const u32 ulColumns = WOR_fn_ulLinkColumns(ulLink), ulRows = WOR_fn_ulLinkRows(ulLink);
    for (u32 r = 0; r < ulRows && ulRowStart && ulRowStart <= kLastNode; ++r) {
        u32 ulNode = ulRowStart;
        for (u32 c = 0; c < ulColumns && ulNode && ulNode <= kLastNode; ++c) {
            if (!fn(pTree->m_astNodes[ulNode]))
                return;
            ulNode = pTree->m_astNodes[ulNode].m_uwEast;
        }
        ulRowStart = pTree->m_astNodes[ulRowStart].m_uwNorth;
    }
}

WOR_st_QuadNode* MutableNode(WOR_st_QuadTree* pTree, const WOR_st_QuadNode& n)
{
    return &pTree->m_astNodes[&n - pTree->m_astNodes];
}

// The box a link is searched for: the bounds record, or the axis-aligned
// box of its oriented form.
void LinkBox(const GAO_st_GameObject* pObject, f32* pfBox)
{
    // The caller must have checked m_pstBounds. The result is ordered minimum x, y, z, then
    // maximum x, y, z, the order in which WOR_fn_lFindQuadTreeLink reads it.
    GEO_st_Box stBox = pObject->m_pstBounds->m_stWorldBox;
    if (pObject->m_ulIdentityFlags & GAO_C_ulOrientedBounds)
        GEO_fn_vOrientedBoxBounds(&stBox, &pObject->m_pstBounds->m_stOriented);
    const f32 af[6] = {stBox.m_stMin.x, stBox.m_stMin.y, stBox.m_stMin.z,
                       stBox.m_stMax.x, stBox.m_stMax.y, stBox.m_stMax.z};
    std::memcpy(pfBox, af, sizeof(af));
}

// ---------------------------------------------------------------------------
// Classification.

struct Classifier {
    WOR_st_QuadTree* pTree;
    const REN_st_Viewport* pViewport;
    u8 ucChannel;
    s32 lCameraX, lCameraY;
    s32 lLimit;  // < 0: none

    u8 Test(const WOR_st_QuadNode& n) const
    {
        // A cheap rejection by a square around the camera before the frustum test. With the camera
        // at x 0 and a limit of 100, a node starting at x 100 is already outside.
        if (lLimit >= 0 && (lCameraX - lLimit >= n.m_wMaxX || n.m_wMinX >= lCameraX + lLimit ||
                            lCameraY - lLimit >= n.m_wMaxY || n.m_wMinY >= lCameraY + lLimit))
            return WOR_C_ucCellOutside;
        // Nodes have no height of their own, so each is tested as a column over the tree's full
        // vertical range.
        const GEO_st_Box stBox{{f32(n.m_wMinX), f32(n.m_wMinY), WOR_C_fQuadBottom},
                               {f32(n.m_wMaxX), f32(n.m_wMaxY), WOR_C_fQuadTop}};
        const s32 l = WOR_g_stRenderCalls.m_pfnTestBoxFrustumLimited(&stBox, pViewport, lLimit >= 0 ? f32(lLimit) : 0.0f);
        return l == 0 ? WOR_C_ucCellOutside : l == 1 ? WOR_C_ucCellInside : WOR_C_ucCellPartly;
    }
    u8 State(u32 i) const { return pTree->m_astNodes[i].m_aucCells[ucChannel] & WOR_C_ucCellStateMask; }
    void SetState(u32 i, u8 ucState)
    {
        u8& c = pTree->m_astNodes[i].m_aucCells[ucChannel];
        // Occlusion bit and counter share this byte and must survive a change of frustum state.
        c = u8((c & ~WOR_C_ucCellStateMask) | ucState);
    }
    // The node and its whole subtree take a full state.
    void Fill(u32 i, u8 ucState)
    {
        SetState(i, ucState);
        if (const u32 f = pTree->m_astNodes[i].m_uwFirstChild)
            for (u32 c = 0; c < 4; ++c)
                Fill(f + c, ucState);
    }
    // A partly-inside node turned full: nodes whose state differs take it,
    // a full one with its subtree; the walk goes on below nodes that had it
    // already or were partly inside.
    void Settle(u32 i, u8 ucState)
    {
        const u8 ucOld = State(i);
        if (ucOld != ucState && ucOld != WOR_C_ucCellPartly) {
            Fill(i, ucState);
            return;
        }
        SetState(i, ucState);
        if (const u32 f = pTree->m_astNodes[i].m_uwFirstChild)
            for (u32 c = 0; c < 4; ++c)
                Settle(f + c, ucState);
    }
    // Keeps the rule that a node fully inside or outside has a subtree of the same state. An
    // unchanged full node can therefore be left at once, and only partly visible nodes have their
    // children tested. Writing a full state to the node alone would leave wrong states below it.
    void Classify(u32 i)
    {
        const u8 ucNew = Test(pTree->m_astNodes[i]);
        const u8 ucOld = State(i);
        const u32 f = pTree->m_astNodes[i].m_uwFirstChild;
        if (ucNew == WOR_C_ucCellPartly) {
            SetState(i, ucNew);
            if (f)
                for (u32 c = 0; c < 4; ++c)
                    Classify(f + c);
            return;
        }
        if (ucNew == ucOld)
            return;
        if (ucOld == WOR_C_ucCellPartly)
            Settle(i, ucNew);
        else
            Fill(i, ucNew);
    }
};

}  // namespace

// ---------------------------------------------------------------------------

WOR_st_QuadTree* WOR_fn_pstNewQuadTree()
{
    // The block comes from the aligned allocator, so it must go back through WOR_fn_vFreeQuadTree
    // and not through delete. A failed allocation gives null; otherwise the tree is ready for use
    // at the default extent.
    void* p = ENG_fn_pAlignedAlloc16(sizeof(WOR_st_QuadTree));
    if (!p)
        return nullptr;
    auto* pTree = new (p) WOR_st_QuadTree();
    WOR_fn_vInitQuadTree(pTree);
    return pTree;
}

void WOR_fn_vFreeQuadTree(WOR_st_QuadTree* pTree)
{
    // No destructor runs, so a node or tree member that owned memory would leak here.
    ENG_fn_vAlignedFree16(pTree);
}

void WOR_fn_vInitQuadTree(WOR_st_QuadTree* pTree)
{
    if (!pTree)
        return;
    InitSentinel(&pTree->m_astNodes[0]);
    const s32 l = s32(WOR_C_fDefaultExtent);
    SetRoot(pTree, -l, -l, l, l);
    BuildLevels(pTree, WOR_C_ulQuadMaxLevels);
    // Drops any noted extent, which would otherwise replace this default layout at the next link
    // update.
    pTree->m_ucRebuildPending = 0;
}

s32 WOR_fn_lBuildQuadTree(WOR_st_QuadTree* pTree, f32 fMinX, f32 fMinY, f32 fMaxX, f32 fMaxY)
{
    if (!pTree)
        return 0;
    // Saturate before the integer conversion: a wild extent must not wrap.
    auto Int = [](f32 f) {
        // NaN fails both range comparisons and ends as 0.
        return f >= 65536.0f ? 65536 : f <= -65536.0f ? -65536 : std::isnan(f) ? 0 : s32(f);
    };
    auto Down = [](s32 l) { return l & ~127; };
    // Bounds land on multiples of 128 with a margin outward: -300 becomes -428 and then -512,
    // while 300 becomes 428 and then 384. The limit keeps them within the s16 node fields.
    const s32 lMinX = std::max(Down(Int(fMinX) - 128), -WOR_C_lQuadLimit);
    const s32 lMinY = std::max(Down(Int(fMinY) - 128), -WOR_C_lQuadLimit);
    const s32 lMaxX = std::min(Down(Int(fMaxX) + 128), WOR_C_lQuadLimit);
    const s32 lMaxY = std::min(Down(Int(fMaxY) + 128), WOR_C_lQuadLimit);
    u32 ulLevels = 1;
    s32 lSize = std::min(lMaxX - lMinX, lMaxY - lMinY);
    // The shorter side is halved until it is 16 or less, or the level limit is reached. A side of
    // 256 takes five levels and ends with leaves 16 wide.
    while (lSize > 16 && ulLevels < WOR_C_ulQuadMaxLevels) {
        ++ulLevels;
        lSize /= 2;
    }
    InitSentinel(&pTree->m_astNodes[0]);
    SetRoot(pTree, lMinX, lMinY, lMaxX, lMaxY);
    return BuildLevels(pTree, ulLevels);
}

void WOR_fn_vApplyQuadTreeRebuild(WOR_st_QuadTree* pTree)
{
    if (!pTree || !pTree->m_ucRebuildPending)
        return;
    pTree->m_ucRebuildPending = 0;
    const f32* e = pTree->m_afPendingExtent;
    WOR_fn_lBuildQuadTree(pTree, e[0], e[1], e[2], e[3]);
}

void WOR_fn_vSetQuadTreeExtent(WOR_st_World* pWorld)
{
    if (!pWorld || !pWorld->m_pstQuadTree || pWorld->m_ulIncludableKind != 0)
        return;
    GEO_st_Box stBox = GEO_fn_stEmptyBox();
    const WOR_st_SlotTable* pTable = &pWorld->mo_AllGameObjectTable;
    const auto* pSlots = WOR_fn_pSlots<const WOR_st_ObjectSlot>(pTable);
    constexpr u32 kDrawnBox = GAO_C_ulVisual | GAO_C_ulBounds | GAO_C_ulLitByLights;
    for (u32 i = 0; pSlots && i < pTable->m_ulCount; ++i) {
        if (WOR_fn_bIsSlotFree(&pSlots[i]))
            continue;
        auto* pObject = static_cast<GAO_st_GameObject*>(pSlots[i].m_pObject);
        if (!pObject)
            continue;
        // Set before the filters below, so objects that do not count for the extent are searched
        // again too. The old node number goes as well, as it would name a node of the previous
        // layout.
        pObject->m_ulQuadTreeLink = WOR_C_ulLinkStale;
        if ((pObject->m_ulIdentityFlags & kDrawnBox) != kDrawnBox || !pObject->m_pstBounds || !pObject->m_pstVisual)
            continue;
        // A sky's box would stretch the tree and make the nodes larger for all other objects.
        if (pObject->m_pstVisual->m_ulFlags & GAO_C_ulVisualSky)
            continue;
        f32 af[6];
        LinkBox(pObject, af);
        stBox.m_stMin = {std::min(stBox.m_stMin.x, af[0]), std::min(stBox.m_stMin.y, af[1]),
                         std::min(stBox.m_stMin.z, af[2])};
        stBox.m_stMax = {std::max(stBox.m_stMax.x, af[3]), std::max(stBox.m_stMax.y, af[4]),
                         std::max(stBox.m_stMax.z, af[5])};
    }
    // Still the empty box, so no object counted; the default extent keeps the tree usable.
    if (stBox.m_stMin.x > stBox.m_stMax.x)
        stBox = GEO_st_Box{{-WOR_C_fDefaultExtent, -WOR_C_fDefaultExtent, -WOR_C_fDefaultExtent},
                           {WOR_C_fDefaultExtent, WOR_C_fDefaultExtent, WOR_C_fDefaultExtent}};
    pWorld->m_stBox = stBox;
    WOR_st_QuadTree* pTree = pWorld->m_pstQuadTree;
    pTree->m_afPendingExtent[0] = stBox.m_stMin.x;
    pTree->m_afPendingExtent[1] = stBox.m_stMin.y;
    pTree->m_afPendingExtent[2] = stBox.m_stMax.x;
    pTree->m_afPendingExtent[3] = stBox.m_stMax.y;
    // The tree itself stays as it is until WOR_fn_vUpdateQuadTreeLinks applies the extent, just
    // before it searches the stale links again.
    pTree->m_ucRebuildPending = 1;
    WOR_g_stRenderCalls.m_pfnSetOcclusionWorldBox(&pWorld->m_stBox);
}

u32 WOR_fn_lFindQuadTreeLink(const f32* pfBox, u32 ulStart, const WOR_st_QuadTree* pTree, bool bCoarse)
{
    if (!pfBox || !pTree)
        return 0;
    // Written as negated comparisons so that a NaN height also fails. Answer 0 leads to the
    // sentinel, which reads as partly visible.
    if (!(pfBox[2] >= WOR_C_fQuadBottom) || !(pfBox[5] <= WOR_C_fQuadTop))
        return 0;
    // Coordinates beyond the tree's range cannot be inside it; clamping them
    // keeps the integer conversion defined.
    auto Int = [](f32 f) { return std::isnan(f) ? 0 : s32(std::clamp(f, -65536.0f, 65536.0f)); };
    // Conversion cuts toward zero and could shrink the box, so each side moves out by 1: -10.7
    // becomes -11 and 10.7 becomes 11.
    Search s{pTree, {Int(pfBox[0]) - 1, Int(pfBox[1]) - 1, Int(pfBox[3]) + 1, Int(pfBox[4]) + 1}, bCoarse};
    u32 ulNode = (ulStart <= 1 || ulStart > kLastNode) ? 1 : ulStart;
    while (ulNode != 1 && Overlaps(s.b, pTree->m_astNodes[ulNode]))
        ulNode = pTree->m_astNodes[ulNode].m_uwParent;
    return s.Descend(ulNode);
}

void WOR_fn_vUpdateQuadTreeLinks()
{
    WOR_st_World* pWorld = WOR_g_CurrentWorld;
    if (!pWorld || pWorld->m_ucQuadTreeSkip || pWorld->m_ucExclusiveAIMode || !pWorld->m_pstQuadTree)
        return;
    WOR_st_QuadTree* pTree = pWorld->m_pstQuadTree;
    // Must come before the search, or the links found would belong to the layout about to be
    // replaced.
    WOR_fn_vApplyQuadTreeRebuild(pTree);
    const WOR_st_ObjectArray& a = pWorld->m_stVisibleArray;
    const u32 ulFirst = a.m_aulOffsets[GAO_C_ulVisibleVisuals];
    // Clamped to the capacity so that an overlong count cannot run past the array.
    const u32 ulEnd = std::min(ulFirst + a.m_aulCounts[GAO_C_ulVisibleVisuals], a.m_ulCapacity);
    for (u32 i = ulFirst; a.m_ppObjects && i < ulEnd; ++i) {
        auto* pObject = static_cast<GAO_st_GameObject*>(a.m_ppObjects[i]);
        if (!pObject)
            continue;
        if (!(pObject->m_ulIdentityFlags & GAO_C_ulBounds) || !pObject->m_pstBounds) {
            pObject->m_ulQuadTreeLink = 0;
            continue;
        }
        if (!(pObject->m_ulQuadTreeLink & WOR_C_ulLinkStale))
            continue;
        const bool bCoarse = !(pObject->m_uwStateFlags & GAO_C_uwState4000) ||
                             (pObject->m_ulIdentityFlags & (GAO_C_ulAI | GAO_C_ulLocalBounds)) ||
                             (pObject->m_uwStateFlags & GAO_C_uwStateComputeBox);
        f32 af[6];
        LinkBox(pObject, af);
        // The new link carries no stale mark, so the object is skipped from now on until something
        // marks it again.
        pObject->m_ulQuadTreeLink =
            WOR_fn_lFindQuadTreeLink(af, WOR_fn_ulLinkNode(pObject->m_ulQuadTreeLink), pTree, bCoarse);
    }
    pWorld->m_ucQuadLinksByte = 0;
}

void WOR_fn_vClassifyQuadTree(const REN_st_Viewport* pViewport, WOR_st_QuadTree* pTree, f32 fDistance, u8 ucChannel)
{
    if (!pViewport || !pTree || ucChannel >= WOR_C_ulQuadChannels)
        return;
    Classifier c{pTree, pViewport, ucChannel, 0, 0, -1};
    if (pViewport->m_pstCamera && pViewport->m_pstCamera->m_pstTransform) {
        const MTH_st_Matrix& m = *pViewport->m_pstCamera->m_pstTransform;
        c.lCameraX = Trov::FloatToInt<s32>(Trov::ClampFloat(m.m[3][0], -65536.0f, 65536.0f, 0.0f));
        c.lCameraY = Trov::FloatToInt<s32>(Trov::ClampFloat(m.m[3][1], -65536.0f, 65536.0f, 0.0f));
    }
    // Negative, NaN or distances from 1600 up leave the limit at -1, and the frustum alone
    // decides.
    if (fDistance >= 0.0f && fDistance < 1600.0f)
        c.lLimit = s32(fDistance);
    c.Classify(1);
}

s32 WOR_fn_lTestObjectLink(const GAO_st_GameObject* pObject, u8 ucChannel, GAO_st_Visual* pVisual,
                           const WOR_st_World* pWorld)
{
    // Partly is the answer whenever the tree cannot tell: no object, no tree, a channel out of
    // range or a bad node number.
    s32 lResult = WOR_C_ucCellPartly;
    const WOR_st_QuadTree* pTree = pWorld ? pWorld->m_pstQuadTree : nullptr;
    if (pObject && pTree && ucChannel < WOR_C_ulQuadChannels) {
        const u32 ulLink = pObject->m_ulQuadTreeLink & ~WOR_C_ulLinkStale;
        const u32 ulNode = WOR_fn_ulLinkNode(ulLink);
        auto State = [&](const WOR_st_QuadNode& n) { return s32(n.m_aucCells[ucChannel] & WOR_C_ucCellStateMask); };
        if (ulNode > kLastNode) {
            lResult = WOR_C_ucCellPartly;
        } else if (WOR_fn_ulLinkColumns(ulLink) == 1 && WOR_fn_ulLinkRows(ulLink) == 1) {
            lResult = State(pTree->m_astNodes[ulNode]);
        } else {
            const WOR_st_QuadNode& g = pTree->m_astNodes[pTree->m_astNodes[pTree->m_astNodes[ulNode].m_uwParent].m_uwParent];
            // The flag promises that the grandparent contains the box, so its full state holds for
            // each node of the link and saves the walk. A partly visible grandparent says nothing
            // about them.
            if ((ulLink & WOR_C_ulLinkSharedGrandparent) && State(g) != WOR_C_ucCellPartly) {
                lResult = State(g);
            } else {
                // States are OR-ed, so 0 is the neutral start and a mix of inside and outside adds
                // up to partly. The walk ends there, as more nodes cannot change the answer.
                lResult = 0;
                ForEachLinkNode(pTree, ulLink, [&](const WOR_st_QuadNode& n) {
                    lResult |= State(n);
                    return lResult != WOR_C_ucCellPartly;
                });
            }
        }
    }
    if (pVisual) {
        // Only a full inside clears the culled flag. That pair of flags lets
        // WOR_fn_bDecideOcclusion skip its own frustum test, so this must run first for the same
        // channel.
        pVisual->m_uwDisplayFlags = u16(pVisual->m_uwDisplayFlags | GAO_C_uwDisplayTreeTested);
        if (lResult == WOR_C_ucCellInside)
            pVisual->m_uwDisplayFlags = u16(pVisual->m_uwDisplayFlags & ~GAO_C_uwDisplayCulled);
        else
            pVisual->m_uwDisplayFlags = u16(pVisual->m_uwDisplayFlags | GAO_C_uwDisplayCulled);
    }
    return lResult;
}

u8 WOR_fn_ucLinkOcclusionCode(const WOR_st_QuadTree* pTree, u32 ulLink, u8 ucChannel)
{
    ulLink &= ~WOR_C_ulLinkStale;
    const u32 ulNode = WOR_fn_ulLinkNode(ulLink);
    if (!pTree || ucChannel >= WOR_C_ulQuadChannels || ulNode > kLastNode)
        return 0;
    // A single node gives its raw cell, frustum state included; callers should read only the
    // occlusion bit and the counter.
    if (WOR_fn_ulLinkColumns(ulLink) == 1 && WOR_fn_ulLinkRows(ulLink) == 1)
        return pTree->m_astNodes[ulNode].m_aucCells[ucChannel];
    u8 ucMinCounter = WOR_C_ucCellFresh;
    u32 ulOccluded = 0, ulNodes = 0;
    ForEachLinkNode(pTree, ulLink, [&](const WOR_st_QuadNode& n) {
        const u8 c = n.m_aucCells[ucChannel];
        ucMinCounter = std::min<u8>(ucMinCounter, c >> 3);
        ulOccluded += (c & WOR_C_ucCellOccluded) ? 1 : 0;
        ++ulNodes;
        return true;
    });
    // Nodes must agree before the link counts as occluded, and the oldest result sets the counter.
    // Counters 5 and 2, both occluded, give 2 with the bit; if one is visible, the bit is clear.
    const bool bAgree = ulOccluded == 0 || ulOccluded == ulNodes;
    return u8(ucMinCounter * 8 + (bAgree && ulOccluded ? WOR_C_ucCellOccluded : 0));
}

bool WOR_fn_bDecideOcclusion(GAO_st_Visual* pVisual, const WOR_st_World* pWorld, const GAO_st_GameObject* pObject,
                             u8 ucChannel, bool bOcclusionOn, const REN_st_Viewport* pViewport)
{
    if (!pVisual || !pObject)
        return false;
    // Tested and not culled means the tree found the object fully inside, so a frustum test of its
    // box would add nothing.
    const bool bInside =
        (pVisual->m_uwDisplayFlags & (GAO_C_uwDisplayTreeTested | GAO_C_uwDisplayCulled)) == GAO_C_uwDisplayTreeTested;
    if (!bInside && pVisual->m_pstBox) {
        const bool bSecond = pWorld && pWorld->m_ucVisualFrustumTest;
        const s32 l = bSecond ? WOR_g_stRenderCalls.m_pfnTestVisualFrustum(pVisual, pViewport)
                              : WOR_g_stRenderCalls.m_pfnTestNodeInFrustum(pVisual, pViewport);
        if (l == 0)
            return false;
    }
    pVisual->m_pOcclusionObject = pObject;
    if (!bOcclusionOn) {
        pVisual->m_ulViewMask |= GAO_C_ulViewMaskQueryDue;
        return true;
    }
    const u8 c = WOR_fn_ucLinkOcclusionCode(pWorld ? pWorld->m_pstQuadTree : nullptr, pObject->m_ulQuadTreeLink,
                                            ucChannel);
    const u8 ucCounter = c >> 3;
    // Channels from 31 up have no bit of their own; their objects take the path of a visual last
    // seen visible.
    const u32 ulBit = ucChannel < 31 ? 1u << ucChannel : 0;
    if (pVisual->m_ulViewMask & ulBit) {
        // A visual hidden by its last query stays hidden only while its cells still hold an aged
        // or occluded result and the camera is nearly still. Otherwise it is drawn again with a
        // new query, or it could never reappear.
        if (((c & WOR_C_ucCellOccluded) || ucCounter != WOR_C_ucCellFresh) && ucCounter >= 1 && pWorld &&
            ucChannel < WOR_C_ulMaxViewports) {
            const WOR_st_CameraRecord& r = pWorld->m_astCameras[ucChannel];
            // The floor avoids division by zero. A movement of 0.00001 in a 0.02 second frame is
            // 0.0005 per second, above kStillMovement, so the object is queried again.
            const f32 fStep = std::max(ENG_fn_pdGetClock()->m_fGameFrameTime, ENG_C_fMinFrameTime);
            if (r.m_fMovement / fStep <= kStillMovement && r.m_fTurn / fStep <= kStillTurn &&
                std::fabs(r.m_fFieldOfViewChange) / fStep <= kStillFieldOfView) {
                pVisual->m_ulViewMask &= ~GAO_C_ulViewMaskQueryDue;
                return false;
            }
        }
    } else if (!(c & WOR_C_ucCellOccluded) && ucCounter >= 2) {
        // Visible with a result that has not run low: drawn without the cost of another query.
        // Once the counter falls below 2, the path below asks for one.
        pVisual->m_ulViewMask &= ~GAO_C_ulViewMaskQueryDue;
        return true;
    }
    pVisual->m_ulViewMask |= GAO_C_ulViewMaskQueryDue;
    pVisual->m_lQueryResult = c;
    return true;
}

void WOR_fn_vMarkOcclusionResults(WOR_st_QuadTree* pTree, u8 ucChannel)
{
    WOR_st_OcclusionList* pList = WOR_g_stRenderCalls.m_pfnGetOcclusionList();
    if (!pTree || ucChannel >= WOR_C_ulQuadChannels || !pList || !pList->m_ulCount || !pList->m_ppObjects)
        return;
    const s32 lSnapshot = ENG_fn_lGetSafeDataFlag();
    // The count is held to the list length, since it drives both the loop and the move of the
    // remaining entries.
    const u32 ulRead = std::min(WOR_g_stRenderCalls.m_pfnReadOcclusionQueries(ucChannel, lSnapshot), pList->m_ulCount);
    for (u32 i = 0; i < ulRead; ++i) {
        const GAO_st_GameObject* pObject = pList->m_ppObjects[i];
        const GAO_st_Visual* pVisual = pObject ? GAO_fn_pstReadVisual(pObject) : nullptr;
        if (!pVisual)
            continue;
        const bool bOccluded = (pVisual->m_ulViewMask >> ucChannel) & 1;
        // One visible object makes all nodes of its link visible, even over an occluded mark. An
        // occluded object marks only nodes whose counter has run out, so it cannot hide a cell
        // that still holds a visible result.
        ForEachLinkNode(pTree, pObject->m_ulQuadTreeLink & ~WOR_C_ulLinkStale, [&](const WOR_st_QuadNode& n) {
            u8& c = MutableNode(pTree, n)->m_aucCells[ucChannel];
            if (!bOccluded)
                c = u8((WOR_C_ucCellFresh << 3) | (c & WOR_C_ucCellStateMask));
            else if ((c >> 3) == 0)
                c = u8((WOR_C_ucCellFresh << 3) | WOR_C_ucCellOccluded | (c & WOR_C_ucCellStateMask));
            return true;
        });
    }
    // Queries not read yet move to the front and wait for the next call; the ranges may overlap,
    // hence memmove.
    std::memmove(pList->m_ppObjects, pList->m_ppObjects + ulRead, (pList->m_ulCount - ulRead) * sizeof(*pList->m_ppObjects));
    pList->m_ulCount -= ulRead;
}

void WOR_fn_vRecordQueryPixels(GAO_st_Visual* pVisual, u8 ucChannel, u32 ulPixels)
{
    if (!pVisual || ucChannel >= 31)
        return;
    // A few visible pixels still count as hidden. The result is one bit per channel, while the
    // countdown is shared by all channels and restarts when any of them sees the visual.
    if (ulPixels < WOR_C_ulOccludedBelowPixels) {
        pVisual->m_ulViewMask |= 1u << ucChannel;
    } else {
        pVisual->m_ulViewMask &= ~(1u << ucChannel);
        pVisual->m_ucVisibilityCountdown = 255;
    }
}

void WOR_fn_vAgeCellCounters(u8 ucChannel, WOR_st_QuadTree* pTree, u64 ullFrame, u8 ucPeriod)
{
    if (!pTree || ucChannel >= WOR_C_ulQuadChannels)
        return;
    // A period of 0 turns the periodic step off and also keeps the modulo from dividing by zero.
    const bool bAll = ucPeriod != 0 && ullFrame % ucPeriod == 0;
    for (u32 i = 1; i <= kLastNode; ++i) {
        u8& c = pTree->m_astNodes[i].m_aucCells[ucChannel];
        const u8 ucCounter = c >> 3;
        // The fresh value and 1 drop on each call, the values between only on period frames. A
        // result is thus fresh for one call, ages slowly, and leaves 1 at once. Subtracting 8
        // takes one from the counter and keeps the lower three bits.
        if (ucCounter && (bAll || ucCounter == 1 || ucCounter == WOR_C_ucCellFresh))
            c = u8(c - 8);
    }
}
