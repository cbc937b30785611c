// Animation graphs: the shared node and link pools, templates compiled by a
// walk, and actor bindings to them.
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_overlay.h"
#include "engine/animation/ani_requests.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <deque>
#include <cstring>
#include <vector>

namespace {

// Each test starts the module afresh. TearDown frees the bindings before it closes the module,
// because freeing a binding drops its reference on a template that the graph manager holds.
class Graph : public ::testing::Test {
protected:
    void SetUp() override { ANI_fn_vInitModule(); }
    void TearDown() override
    {
        for (ANI_st_GraphBinding& b : m_Bindings)
            ANI_fn_vFreeBinding(&b);
        ANI_fn_vCloseModule();
    }
    ANI_st_GraphManager* M() { return ANI_fn_pstGetGraphManager(); }
    // Hands out a zeroed binding whose handle is set to "no graph" by hand: handle 0 is a real
    // template, the request graph's, so a merely zeroed binding would look bound to it.
    ANI_st_GraphBinding* NewBinding()
    {
        m_Bindings.push_back({});
        m_Bindings.back().m_hGraph = ANI_C_hNoGraph;
        return &m_Bindings.back();
    }
    // Copies an array of 16-bit entries into a vector, so that a test can compare a whole list,
    // order included, in one check.
    static std::vector<u16> List(const ENG_st_Array& a)
    {
        const u16* p = ENG_fn_pArrayData<u16>(&a);
        return std::vector<u16>(p, p + a.m_ulCount);
    }
    std::deque<ANI_st_GraphBinding> m_Bindings;  // stable addresses
};

// Creates a node of the given kind with sub kind 0. The cast to u16 turns the pool's -1 into
// 0xFFFF, so tests that expect a full pool call ANI_fn_lCreateNode directly.
u16 Node(u8 kind)
{
    return u16(ANI_fn_lCreateNode(kind, 0));
}

// The child comes first, then the parent. The default tag 0xFFFF lets the link into a template of
// whatever graph id; another tag limits it to that id.
u16 Link(u16 child, u16 parent, u16 tag = 0xFFFF)
{
    return u16(ANI_fn_lCreateLink(child, parent, 255, tag));
}

TEST_F(Graph, AFullNodePoolAnswersMinusOneAndStaysAsItIs)
{
    while (ANI_fn_lCreateNode(2, 0) >= 0) {
    }
    // The copy is taken after the pool has run full, so the byte comparison below sees only what
    // the failing call did.
    const ANI_st_NodePool before = *M()->m_pstNodes;
    EXPECT_EQ(before.m_ulFreeCount, 0u);
    EXPECT_EQ(ANI_fn_lCreateNode(0, 0), -1);
    EXPECT_EQ(std::memcmp(&before, M()->m_pstNodes, sizeof before), 0);
}

TEST_F(Graph, ALinkFromALeafIsRefusedAndTakesNothing)
{
    // An answer of -2 is this table's own mark for "a link is made"; the function itself never has
    // to return it. 0xFFFF is what a refused link answers. Kinds 0 and 5 take no children, kinds 2
    // and 4 do.
    struct Case {
        u8 parentKind;
        s32 answer;
    } cases[] = {{0, 0xFFFF}, {5, 0xFFFF}, {2, -2}, {4, -2}};
    for (const Case& c : cases) {
        const u16 parent = Node(c.parentKind), child = Node(0);
        const u32 freeLinks = M()->m_pstLinks->m_ulFreeCount;
        const s32 link = ANI_fn_lCreateLink(child, parent, 255, 0xFFFF);
        // Links are handed out in rising order, so the next index equals the count already in use.
        // The request graph holds 30 links, so the kind 2 case expects 2048 - 2018 = 30 and the
        // kind 4 case 31.
        if (c.answer == -2) {
            EXPECT_EQ(link, s32(M()->m_pstLinks->m_ulCapacity - freeLinks)) << "kind " << int(c.parentKind);
            EXPECT_EQ(M()->m_pstNodes->m_astEntries[parent].m_stChildLinks.m_ulCount, 1u);
        } else {
            EXPECT_EQ(link, c.answer) << "kind " << int(c.parentKind);
            EXPECT_EQ(M()->m_pstLinks->m_ulFreeCount, freeLinks);
            EXPECT_EQ(M()->m_pstNodes->m_astEntries[parent].m_stChildLinks.m_ulCount, 0u);
        }
    }
}

TEST_F(Graph, SubKindThreeStaysOnlyOnARoot)
{
    // The low four bits hold the kind and the next four the sub kind: kind 4 with sub kind 3 gives
    // 0x34. On kind 2 a sub kind of 3 is dropped to 0, giving 0x02, while 5 is kept, giving 0x52.
    EXPECT_EQ(M()->m_pstNodes->m_astEntries[ANI_fn_lCreateNode(4, 3)].m_ulWord & 0xFF, 0x34u);
    EXPECT_EQ(M()->m_pstNodes->m_astEntries[ANI_fn_lCreateNode(2, 3)].m_ulWord & 0xFF, 0x02u);
    EXPECT_EQ(M()->m_pstNodes->m_astEntries[ANI_fn_lCreateNode(2, 5)].m_ulWord & 0xFF, 0x52u);
}

TEST_F(Graph, TwoBindingsShareOneTemplateAndUnbindingOneKeepsIt)
{
    const u16 root = Node(2), a = Node(0);
    Link(a, root);
    ANI_st_GraphBinding* one = NewBinding();
    ANI_st_GraphBinding* two = NewBinding();
    // Root and graph id together name a template, so the second binding with the same pair gets
    // the same handle and only raises the reference count.
    const s32 h = ANI_fn_lBindGraph(one, root, 3);
    ASSERT_NE(h, ANI_C_hNoGraph);
    EXPECT_EQ(ANI_fn_lBindGraph(two, root, 3), h);
    EXPECT_EQ(ANI_fn_pGetTemplate(u16(h))->m_uwRefCount, 2);
    // Binding to root 0xFFFF is how a binding lets go of its graph without being freed itself.
    ANI_fn_lBindGraph(one, 0xFFFF, 0xFFFF);
    EXPECT_EQ(one->m_hGraph, ANI_C_hNoGraph);
    ASSERT_NE(ANI_fn_pGetTemplate(u16(h)), nullptr);
    EXPECT_EQ(ANI_fn_pGetTemplate(u16(h))->m_uwRefCount, 1);
    ANI_fn_vFreeBinding(two);
    EXPECT_EQ(ANI_fn_pGetTemplate(u16(h)), nullptr) << "the last reference frees the slot";
}

TEST_F(Graph, BindingBuildsThePerNodeStateAndRebindingKeepsIt)
{
    // The walk goes depth first, so the positions are root 0, blend 1, a 2, b 3 and empty 4. The
    // five nodes give five states, the four links four weights, and the two nodes of kind 0 two
    // cursors; the node of kind 5 gets no cursor.
    const u16 root = Node(4), blend = Node(2), a = Node(0), b = Node(0), empty = Node(5);
    Link(blend, root);
    Link(a, blend);
    Link(b, blend);
    Link(empty, root);
    ANI_st_GraphBinding* bind = NewBinding();
    const s32 h = ANI_fn_lBindGraph(bind, root, 1);
    ASSERT_NE(h, ANI_C_hNoGraph);
    ASSERT_EQ(bind->m_stStates.m_ulCount, 5u);
    ASSERT_EQ(bind->m_stWeights.m_ulCount, 4u);
    ASSERT_EQ(bind->m_stCursors.m_ulCount, 2u);
    auto* st = ENG_fn_pArrayData<ANI_st_ChannelState>(&bind->m_stStates);
    EXPECT_EQ(st[0].m_ulKind, 4u);
    EXPECT_EQ(st[0].m_ucSelectedSlot, 255);
    EXPECT_EQ(st[0].m_fCrossfadeLeft, 0.0f);
    EXPECT_EQ(st[2].m_ulKind, 0u);
    EXPECT_EQ(st[2].m_ulAnimationId, 0xFFFFu);
    EXPECT_EQ(st[2].m_fTimeScale, 1.0f);
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(st[i].m_ucStateFlags, 0x80) << "every node starts active";
    auto* cur = ENG_fn_pArrayData<ANI_st_NodeCursor>(&bind->m_stCursors);
    EXPECT_EQ(cur[1].m_ucFlags, 1);
    EXPECT_EQ(cur[1].m_stPlayer.m_ucEntry, 255);
    EXPECT_EQ(cur[1].m_fFramesDone, FLT_MAX);

    // One value is changed in each of the three arrays, all different from their starting values,
    // so a rebuild of any one of them would show. The checks fetch the array pointers again, since
    // a bind may replace the storage.
    st[2].m_fTime = 0.5f;
    ENG_fn_pArrayData<f32>(&bind->m_stWeights)[1] = 0.75f;
    cur[1].m_stPlayer.m_ucRepeats = 3;
    EXPECT_EQ(ANI_fn_lBindGraph(bind, root, 1), h);
    EXPECT_EQ(ENG_fn_pArrayData<ANI_st_ChannelState>(&bind->m_stStates)[2].m_fTime, 0.5f);
    EXPECT_EQ(ENG_fn_pArrayData<f32>(&bind->m_stWeights)[1], 0.75f);
    EXPECT_EQ(ENG_fn_pArrayData<ANI_st_NodeCursor>(&bind->m_stCursors)[1].m_stPlayer.m_ucRepeats, 3);
    // Binding again to the same root and id must not count a second reference, or the template
    // would outlive its last binding.
    EXPECT_EQ(ANI_fn_pGetTemplate(u16(h))->m_uwRefCount, 1);

    // Another id is another template (in the slot the old one freed), and
    // fresh states.
    const s32 h2 = ANI_fn_lBindGraph(bind, root, 2);
    EXPECT_EQ(h2, h);
    // The handle is the same number as before, so it can't tell the two templates apart; the graph
    // id and the cleared time do.
    EXPECT_EQ(ANI_fn_pGetTemplate(u16(h2))->m_uwGraphId, 2);
    EXPECT_EQ(ANI_fn_pGetTemplate(u16(h2))->m_uwRefCount, 1);
    EXPECT_EQ(ENG_fn_pArrayData<ANI_st_ChannelState>(&bind->m_stStates)[2].m_fTime, 0.0f);
}

TEST_F(Graph, LinksOfAnotherGraphIdAreLeftOut)
{
    const u16 root = Node(2), a = Node(0), b = Node(0), c = Node(0);
    const u16 la = Link(a, root, 5), lb = Link(b, root, 0xFFFF), lc = Link(c, root, 5);
    // Id 5 admits the links tagged 5 and the untagged one. Id 7 admits only the untagged lb, so a
    // and c, reached by no other link, drop out of the node list as well.
    struct Case {
        u16 id;
        std::vector<u16> nodes, links;
    } cases[] = {
        {5, {root, a, b, c}, {la, lb, lc}},
        {7, {root, b}, {lb}},
    };
    for (const Case& k : cases) {
        const u16 h = ANI_fn_hAcquireTemplate(root, k.id);
        const ANI_st_GraphTemplate* t = ANI_fn_pGetTemplate(h);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(List(t->m_stNodes), k.nodes) << "id " << k.id;
        EXPECT_EQ(List(t->m_stLinks), k.links) << "id " << k.id;
        // The root is the one node that is not an animation node, hence the size less one.
        EXPECT_EQ(t->m_uwAnimationNodes, k.nodes.size() - 1);
        EXPECT_EQ(List(t->m_stChildCount)[0], k.links.size());
    }
}

TEST_F(Graph, ANodeReachedTwiceIsListedOnce)
{
    // root -> x -> shared, root -> y -> shared
    const u16 root = Node(2), x = Node(2), y = Node(3), shared = Node(0);
    // The walk takes lx, l1, ly, l2 in that order. The second arrival at the shared node records
    // link l2 but adds no node, so there are four links and four nodes.
    const u16 lx = Link(x, root), ly = Link(y, root), l1 = Link(shared, x), l2 = Link(shared, y);
    const ANI_st_GraphTemplate* t = ANI_fn_pGetTemplate(ANI_fn_hAcquireTemplate(root, 0));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(List(t->m_stNodes), (std::vector<u16>{root, x, shared, y}));
    EXPECT_EQ(List(t->m_stLinks), (std::vector<u16>{lx, l1, ly, l2}));
    EXPECT_EQ(List(t->m_stAnimNodes), (std::vector<u16>{2}));
    // Children of y (position 3): one entry, link position 3 to node position 2.
    EXPECT_EQ(List(t->m_stFirstChild), (std::vector<u16>{0, 2, 3, 3}));
    // Each first-child entry is the running total of the counts before it: 0, then 2, then 2 + 1 =
    // 3, then 3 + 0 = 3. A node without children still has an entry, and only its count of 0 tells
    // it from the next node.
    EXPECT_EQ(List(t->m_stChildCount), (std::vector<u16>{2, 1, 0, 1}));
    EXPECT_EQ(List(t->m_stChildLink), (std::vector<u16>{0, 2, 1, 3}));
    EXPECT_EQ(List(t->m_stChildNode), (std::vector<u16>{1, 3, 2, 2}));
    // Takes a node position and a link position and answers the slot among that node's children.
    // Link 2 is the root's second child link, so slot 1; link 1 belongs to x, so asking the root
    // for it gives 255, the answer for "not found".
    EXPECT_EQ(ANI_fn_ucFindChildSlot(3, t, 3), 0);
    EXPECT_EQ(ANI_fn_ucFindChildSlot(0, t, 2), 1);
    EXPECT_EQ(ANI_fn_ucFindChildSlot(0, t, 1), 255);
    EXPECT_EQ(ANI_fn_ucFindNodePosition(t, 999), 255);
    EXPECT_EQ(ANI_fn_ucFindLinkPosition(t, l2), 3);
}

TEST_F(Graph, AResetWithRebuildGivesTheRequestGraphItsIndicesBack)
{
    // A copy, not a pointer: the reset rewrites the context in place, and the checks below need
    // the old indices.
    const ANI_st_RequestContext before = *ANI_fn_pstGetRequestContext();
    ASSERT_EQ(before.m_hGraph, 0);
    ANI_st_GraphBinding* bind = NewBinding();
    // The request graph's template now has two holders, the context and this binding, and both
    // references must survive the reset.
    ASSERT_EQ(ANI_fn_lBindGraph(bind, before.m_uwRoot, 0xFFFF), 0);
    // A second graph with its own template gives the reset something to drop, and would shift the
    // rebuilt indices if its nodes were not freed first.
    const u16 extra = Node(2);
    Link(Node(0), extra);
    ANI_fn_hAcquireTemplate(extra, 1);

    ANI_fn_vResetGraphManager(M(), 1, 0);
    const ANI_st_RequestContext* after = ANI_fn_pstGetRequestContext();
    EXPECT_EQ(after->m_uwRoot, before.m_uwRoot);
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(after->m_auwLayers[i], before.m_auwLayers[i]);
        EXPECT_EQ(after->m_auwLayerLinks[i], before.m_auwLayerLinks[i]);
    }
    for (u32 i = 0; i < 25; ++i) {
        EXPECT_EQ(after->m_auwSlots[i], before.m_auwSlots[i]);
        EXPECT_EQ(after->m_auwSlotLinks[i], before.m_auwSlotLinks[i]);
    }
    EXPECT_EQ(after->m_hGraph, 0);
    EXPECT_EQ(M()->m_stTemplates.m_ulCount, 1u) << "only the request graph's template stays";
    const ANI_st_GraphTemplate* t = ANI_fn_pGetTemplate(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m_uwRefCount, 2) << "the context and the binding";
    // The kept template stores pool indices, so it is only right if the rebuilt nodes and links
    // landed where the old ones were. Compiling the same root anew and comparing the lists proves
    // that.
    ANI_st_GraphTemplate* fresh = ANI_fn_pBuildTemplate(after->m_uwRoot, 0xFFFF);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(List(fresh->m_stNodes), List(t->m_stNodes));
    EXPECT_EQ(List(fresh->m_stLinks), List(t->m_stLinks));
    EXPECT_EQ(List(fresh->m_stChildNode), List(t->m_stChildNode));
    ANI_fn_vReleaseTemplate(fresh);
    EXPECT_EQ(ANI_fn_lBindGraph(bind, after->m_uwRoot, 0xFFFF), 0) << "the binding still matches";
}

TEST_F(Graph, AGraphBeyondWhatOneEvaluationHoldsGetsNoTemplate)
{
    // Each limit is met from both sides. 127 leaves and the root make 128 nodes; 10 leaves and 150
    // extra links make 160 links; a chain of 30 and one leaf below it make a path of 31 links. One
    // more link or level gets no template.
    struct Case {
        const char* name;
        u32 leaves;     // animation nodes under one blend node
        u32 chain;      // blend nodes in a chain under the root
        u32 extraLinks; // more links from the root to its first leaf
        bool cycle;
        bool built;
    } cases[] = {
        {"127 animation nodes: 128 nodes", 127, 0, 0, false, true},
        {"129 animation nodes", 129, 0, 0, false, false},
        {"160 links", 10, 0, 150, false, true},
        {"161 links", 10, 0, 151, false, false},
        {"31 links deep", 1, 30, 0, false, true},
        {"32 links deep", 1, 31, 0, false, false},
        {"a cycle", 1, 2, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the pools between cases, so that the nodes and links of earlier cases don't use
        // them up.
        ANI_fn_vResetGraphManager(M(), 0, 0);
        const u16 root = Node(2);
        u16 parent = root;
        for (u32 i = 0; i < c.chain; ++i) {
            const u16 n = Node(2);
            Link(n, parent);
            parent = n;
        }
        // Closes the loop from the end of the chain back to the root: root, first, second, root.
        if (c.cycle)
            Link(root, parent);
        u16 first = 0xFFFF;
        for (u32 i = 0; i < c.leaves; ++i) {
            const u16 leaf = Node(0);
            Link(leaf, parent);
            if (first == 0xFFFF)
                first = leaf;
        }
        // Parallel links between the same two nodes each count towards the link limit, though the
        // leaf is listed once. This raises the link count without touching the node count.
        for (u32 i = 0; i < c.extraLinks; ++i)
            Link(first, root);
        ANI_st_GraphBinding* bind = NewBinding();
        const s32 h = ANI_fn_lBindGraph(bind, root, 0);
        EXPECT_EQ(h != ANI_C_hNoGraph, c.built);
        EXPECT_EQ(bind->m_hGraph, u16(h));
        if (!c.built) {
            EXPECT_EQ(bind->m_stStates.m_ulCount, 0u) << "left unbound";
            EXPECT_EQ(bind->m_stCursors.m_ulCount, 0u);
        }
        // Freed before the next reset, so no binding carries a template reference from one case
        // into another.
        ANI_fn_vFreeBinding(bind);
    }
}

TEST_F(Graph, AResetFreesEveryNodeAndMarksIt)
{
    const u16 a = Node(2);
    Link(Node(0), a);
    // The search starts after the given index, so -1 means from the beginning; as an answer, -1
    // means no used node is left.
    EXPECT_EQ(ANI_fn_lNextUsedNode(M()->m_pstNodes, -1), 0) << "the request graph's root";
    ANI_fn_vResetGraphManager(M(), 0, 1);
    EXPECT_EQ(M()->m_pstNodes->m_ulFreeCount, 2048u);
    EXPECT_EQ(ANI_fn_lNextUsedNode(M()->m_pstNodes, -1), -1);
    EXPECT_EQ(M()->m_pstLinks->m_astEntries[0].m_uwChild, 0xFFFF);
    EXPECT_EQ(M()->m_pstLinks->m_astEntries[0].m_ucMask, 255);
    EXPECT_EQ(M()->m_stTemplates.m_ulCount, 0u);
    // The index in a is still within the pool, but its node is no longer in use, and the acquire
    // has to notice that.
    EXPECT_EQ(ANI_fn_hAcquireTemplate(a, 0), ANI_C_hNoGraph) << "a freed root compiles to nothing";
}

}  // namespace

namespace {

// A lattice of shared children as deep as a template takes (two nodes a
// layer, each a child of both nodes above): 2^30 paths from the root. The
// phase step walks it, every link weighed, in a bounded count of steps
// rather than down every path (minutes, even unsanitized).
TEST_F(Graph, ThePhaseStepOverALatticeOfSharedChildrenIsBounded)
{
    // With 30 layers the lattice stays inside the template limits: 1 + 60 = 61 nodes, 2 + 29 * 4 =
    // 118 links and a depth of 30.
    constexpr u32 kLayers = 30;
    const u16 root = Node(2);
    u16 above[2] = {root, root};
    // Both entries of the array start as the root, so the first layer must link to one of them
    // only, or the root would get every child twice.
    u32 ulAbove = 1;
    for (u32 d = 0; d < kLayers; ++d) {
        const u16 a = Node(2), b = Node(2);
        for (u32 i = 0; i < ulAbove; ++i) {
            Link(a, above[i]);
            Link(b, above[i]);
        }
        above[0] = a;
        above[1] = b;
        ulAbove = 2;
    }
    ANI_st_GraphBinding* bind = NewBinding();
    ASSERT_NE(ANI_fn_lBindGraph(bind, root, 0), 0xFFFF);
    const ANI_st_GraphTemplate* t = ANI_fn_pGetTemplate(bind->m_hGraph);
    ASSERT_NE(t, nullptr) << "the template takes the lattice";
    ASSERT_EQ(t->m_stNodes.m_ulCount, 1 + 2 * kLayers);
    f32* W = ENG_fn_pArrayData<f32>(&bind->m_stWeights);
    for (u32 i = 0; i < bind->m_stWeights.m_ulCount; ++i)
        W[i] = 1.0f;
    ANI_st_Actor actor{};
    actor.m_ulPhaseSource = 0;
    const auto start = std::chrono::steady_clock::now();
    // All nodes here are of kind 2, so the step finds no phase to report and answers -1, yet it
    // still marks the phase as done.
    EXPECT_EQ(ANI_fn_fStepPhase(&actor, bind, 0.1f), -1.0f) << "no animation node gives a phase";
    EXPECT_EQ(bind->m_ucPhaseDone, 1);
    // The limit is deliberately wide: it only has to separate a bounded walk from one that goes
    // down every path.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
