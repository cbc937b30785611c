/*
 * Drives the Trov containers and signals through small fixed scenarios and, for the balanced tree
 * and the map, through seeded random changes mirrored in a standard container. After the random
 * rounds a recursive checker inspects the structure, and a full walk is compared with the model.
 * The tree, queue and intrusive list link objects that the tests hold in local storage, so those
 * objects must outlive their use. The tests that store strings detect lost or extra references by
 * checking whether a write moves the text buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "trov/core/trov_array.h"
#include "trov/core/trov_hash.h"
#include "trov/core/trov_list.h"
#include "trov/core/trov_map.h"
#include "trov/core/trov_signal.h"
#include "trov/core/trov_string.h"
#include "trov/core/trov_tree.h"

namespace {

// --- balanced tree ------------------------------------------------------------

struct TreeNode {
    // The node carries no height or balance field, so the checker obtains heights through
    // Tree::Height.
    TreeNode* m_pLeft = nullptr;
    TreeNode* m_pRight = nullptr;
    u32 m_ulKey = 0;
};
using Tree = Trov::BalancedTree<TreeNode, &TreeNode::m_ulKey>;

// Checks order and the height balance; answers the node count.
int CheckTree(const TreeNode* n, u32 low, u32 high)
{
    if (!n)
        return 0;
    // The bounds come from all ancestors, not just the parent, so a key misplaced deep in a
    // subtree is caught too.
    EXPECT_GE(n->m_ulKey, low);
    EXPECT_LE(n->m_ulKey, high);
    const int d = Tree::Height(n->m_pLeft) - Tree::Height(n->m_pRight);
    EXPECT_LE(std::abs(d), 1) << "node " << n->m_ulKey;
    // A node with key 10 in the range 0 to 20 passes 0 to 9 to the left and 10 to 20 to the right.
    // For key 0 the subtraction would wrap to 0xFFFFFFFF and lift the upper bound of the left
    // side, hence the special case.
    return 1 + CheckTree(n->m_pLeft, low, n->m_ulKey ? n->m_ulKey - 1 : 0) + CheckTree(n->m_pRight, n->m_ulKey, high);
}

TEST(BalancedTree, InsertingOneTwoThreeLeavesTwoAtTheRoot)
{
    TreeNode nodes[3];
    Tree tree;
    // Ascending keys are the case that degenerates into a chain with 1 at the root if no rotation
    // happens.
    for (u32 i = 0; i < 3; ++i) {
        nodes[i].m_ulKey = i + 1;
        tree.Insert(&nodes[i]);
    }
    ASSERT_NE(tree.Root(), nullptr);
    EXPECT_EQ(tree.Root()->m_ulKey, 2u);
    EXPECT_EQ(tree.Root()->m_pLeft, &nodes[0]);
    EXPECT_EQ(tree.Root()->m_pRight, &nodes[2]);
}

TEST(BalancedTree, RemovingTheOnlyNodeLeavesNoRoot)
{
    TreeNode n;
    n.m_ulKey = 9;
    Tree tree;
    tree.Insert(&n);
    // Remove hands back the caller's own node; a key that is not there gives null, as the second
    // call shows.
    EXPECT_EQ(tree.Remove(9), &n);
    EXPECT_EQ(tree.Root(), nullptr);
    EXPECT_EQ(tree.Remove(9), nullptr);
}

TEST(BalancedTree, StaysOrderedAndBalancedUnderRandomChanges)
{
    // The vector gets its full size here and never grows, because the tree keeps pointers to its
    // elements.
    std::vector<TreeNode> nodes(300);
    std::mt19937 rng(5);
    Tree tree;
    std::set<u32> present;
    for (u32 i = 0; i < nodes.size(); ++i) {
        // The keys run 1, 4, 7 up to 898, which leaves gaps for the lookup of an absent key at the
        // end.
        nodes[i].m_ulKey = i * 3 + 1;
        tree.Insert(&nodes[i]);
        present.insert(nodes[i].m_ulKey);
    }
    // Each round toggles one node: a present one is removed, an absent one goes back in.
    // Reinserting the same object also shows that links left from its earlier stay do no harm.
    for (int round = 0; round < 600; ++round) {
        const u32 i = rng() % nodes.size();
        if (present.count(nodes[i].m_ulKey)) {
            EXPECT_EQ(tree.Remove(nodes[i].m_ulKey), &nodes[i]);
            present.erase(nodes[i].m_ulKey);
        } else {
            tree.Insert(&nodes[i]);
            present.insert(nodes[i].m_ulKey);
        }
    }
    EXPECT_EQ(CheckTree(tree.Root(), 0, 0xFFFFFFFF), static_cast<int>(present.size()));
    std::vector<u32> walked;
    tree.ForEach([&](TreeNode* n) { walked.push_back(n->m_ulKey); });
    // The set iterates in ascending order, so equality proves both the contents and the order of
    // ForEach.
    EXPECT_EQ(walked, std::vector<u32>(present.begin(), present.end()));
    TreeNode* parent = nullptr;
    const u32 some = *std::next(present.begin(), present.size() / 2);
    TreeNode* found = tree.Find(some, &parent);
    ASSERT_NE(found, nullptr);
    // The root has no parent to compare with, so only other nodes are checked against the parent
    // that Find reported.
    if (found != tree.Root()) {
        EXPECT_TRUE(parent && (parent->m_pLeft == found || parent->m_pRight == found));
    }
    EXPECT_EQ(tree.Find(2), nullptr);
}

// --- lists and queue --------------------------------------------------------

TEST(List, FreeAllEmptiesItAndPointsTheSentinelAtItself)
{
    Trov::List<u32> list;
    for (u32 i = 0; i < 5; ++i)
        ASSERT_NE(list.Append(i), nullptr);
    list.InsertBefore(list.First(), 100);
    EXPECT_EQ(list.Count(), 6u);
    std::vector<u32> values;
    // The end of the list is a sentinel node, not null, so the walk has to compare with End().
    for (auto* n = list.First(); n != list.End(); n = n->m_pNext)
        values.push_back(Trov::List<u32>::Value(n));
    EXPECT_EQ(values, (std::vector<u32>{100, 0, 1, 2, 3, 4}));
    list.Erase(list.First());
    EXPECT_EQ(list.Count(), 5u);
    list.FreeAll();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.First(), list.End());
    EXPECT_EQ(list.Last(), list.End());
}

TEST(List, AppendsAChainOfPreparedNodes)
{
    using L = Trov::List<int>;
    L list;
    list.Append(1);
    // The nodes come from the default allocator and are not freed here: AppendNodes passes them to
    // the list.
    L::Node* a = static_cast<L::Node*>(Trov::GetDefaultAllocator()->Alloc(sizeof(L::Node)));
    L::Node* b = static_cast<L::Node*>(Trov::GetDefaultAllocator()->Alloc(sizeof(L::Node)));
    a->m_oValue = 2;
    b->m_oValue = 3;
    // Only the link inside the chain is set. The backward links and the link after b are still
    // uninitialised, and AppendNodes has to fill them, which the last checks read back.
    a->m_pNext = b;
    list.AppendNodes(a, b, 2);
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(L::Value(list.Last()), 3);
    EXPECT_EQ(L::Value(list.Last()->m_pPrev), 2);
    EXPECT_EQ(list.Last()->m_pNext, list.End());
}

struct Element {
    // Two independent sets of links: the queue uses m_pNext and the intrusive list uses m_oLinks.
    Element* m_pNext = nullptr;
    Trov::ListLinks<Element> m_oLinks;
    int m_id = 0;
};

TEST(Queue, PopFromEmptyIsNullAndRemoveAfterFixesTheTail)
{
    Trov::Queue<Element> q;
    EXPECT_EQ(q.PopFront(), nullptr);
    Element e[3];
    q.Append(&e[1]);
    q.PushFront(&e[0]);
    q.Append(&e[2]);
    // The queue is now e[0], e[1], e[2]. Removing the last element through its predecessor must
    // move the tail back to e[1], or the next append would link behind a removed element.
    EXPECT_EQ(q.RemoveAfter(&e[1]), &e[2]);
    EXPECT_EQ(q.Tail(), &e[1]);
    // A null predecessor stands for the position before the head, so this removes the first
    // element.
    EXPECT_EQ(q.RemoveAfter(nullptr), &e[0]);
    EXPECT_EQ(q.PopFront(), &e[1]);
    EXPECT_EQ(e[1].m_pNext, nullptr);
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_EQ(q.Tail(), nullptr);
}

TEST(IntrusiveList, UnlinkFixesHeadTailAndNeighbours)
{
    using L = Trov::IntrusiveList<Element, &Element::m_oLinks>;
    L list;
    Element e[4];
    for (auto& x : e)
        list.PushBack(&x);
    list.Unlink(&e[0]);
    EXPECT_EQ(list.Head(), &e[1]);
    EXPECT_EQ(e[0].m_oLinks.m_pNext, nullptr);
    list.Unlink(&e[3]);
    EXPECT_EQ(list.Tail(), &e[2]);
    list.PushBack(&e[3]);
    // The list is e[1], e[2], e[3] at this point, so the move gives e[2], e[3], e[1] and leaves
    // e[2] as a head without predecessor.
    list.MoveToTail(&e[1]);
    std::vector<Element*> order;
    for (Element* x = list.Head(); x; x = L::Next(x))
        order.push_back(x);
    EXPECT_EQ(order, (std::vector<Element*>{&e[2], &e[3], &e[1]}));
    EXPECT_EQ(L::Prev(&e[2]), nullptr);
}

// --- arrays -------------------------------------------------------------------

TEST(Array, GrowsByHalfOrToWhatIsNeeded)
{
    // The new capacity is the larger of the need and the old capacity plus half, rounded down.
    // From 10, a need of 11 gives 15 and a need of 20 gives 20; from 1, half is 0, so the need of
    // 2 decides. A need that already fits changes nothing.
    const struct {
        u32 capacity;
        u32 needed;
        u32 grown;
    } kCases[] = {{10, 11, 15}, {10, 20, 20}, {0, 1, 1}, {10, 10, 10}, {1, 2, 2}, {4, 5, 6}};
    for (const auto& c : kCases) {
        Trov::Array<u32> a;
        // Starting from an empty array, half of nothing is 0, so this reserve sets exactly the
        // capacity of the case.
        ASSERT_TRUE(a.Reserve(c.capacity));
        ASSERT_TRUE(a.Reserve(c.needed));
        EXPECT_EQ(a.Capacity(), c.grown) << c.capacity << " -> " << c.needed;
    }
    Trov::Array<u64, Trov::ArrayGrowth::Exact> exact;
    exact.Reserve(10);
    exact.Reserve(11);
    EXPECT_EQ(exact.Capacity(), 11u);
}

TEST(Array, InsertEraseResizeClearAndFree)
{
    Trov::Array<u32> a;
    for (u32 i = 0; i < 5; ++i)
        ASSERT_TRUE(a.Append(i));
    ASSERT_TRUE(a.Insert(2, 99));
    EXPECT_EQ(std::vector<u32>(a.begin(), a.end()), (std::vector<u32>{0, 1, 99, 2, 3, 4}));
    a.Erase(0);
    EXPECT_EQ(std::vector<u32>(a.begin(), a.end()), (std::vector<u32>{1, 99, 2, 3, 4}));
    // The array holds five elements, so index 7 lies past the end and is refused without a change.
    EXPECT_FALSE(a.Insert(7, 1));
    ASSERT_TRUE(a.Resize(8));
    // Resize from five to eight must zero the new elements 5 to 7.
    EXPECT_EQ(a[5], 0u);
    EXPECT_EQ(a[7], 0u);
    // Clear drops the elements but keeps the storage for reuse, while Free gives the storage up as
    // well.
    const u32 capacity = a.Capacity();
    a.Clear();
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(a.Capacity(), capacity);
    a.Free();
    EXPECT_EQ(a.Capacity(), 0u);
    EXPECT_EQ(a.Data(), nullptr);
}

TEST(Array, StringElementsKeepTheirReferencesAcrossGrowth)
{
    Trov::Array<Trov::String> a;
    Trov::String keep("shared text");
    // Forty appends force several reallocations, each of which has to carry the string references
    // over without losing or doubling one.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(a.Append(keep));
    for (auto& s : a)
        EXPECT_TRUE(s == "shared text");
    a.Free();
    // Every copy was released: the original owns its buffer alone again.
    const char* before = keep.Text();
    *keep.GetWritable(0) = 'S';
    EXPECT_EQ(keep.Text(), before);
}

// --- hash table ---------------------------------------------------------------

TEST(HashTable, ReinsertingAKeyReplacesTheValueAndKeepsTheCount)
{
    // With 37 buckets, 42 leaves remainder 5, so both keys share a chain and replacing or removing
    // one must leave the other intact.
    Trov::HashTable<u32> table(37);
    // The bucket table appears with the first insert, so Find must cope with a table that has
    // none.
    EXPECT_FALSE(table.HasBuckets());
    EXPECT_EQ(table.Find(5), nullptr);
    ASSERT_TRUE(table.Insert(5, 50));
    ASSERT_TRUE(table.Insert(42, 420));  // same bucket as 5
    EXPECT_TRUE(table.HasBuckets());
    EXPECT_EQ(table.Count(), 2u);
    ASSERT_TRUE(table.Insert(5, 51));
    EXPECT_EQ(table.Count(), 2u);
    EXPECT_EQ(*table.Find(5), 51u);
    EXPECT_EQ(*table.Find(42), 420u);
    EXPECT_TRUE(table.Remove(42));
    EXPECT_FALSE(table.Remove(42));
    table.Clear();
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_TRUE(table.HasBuckets());
    EXPECT_EQ(table.Find(5), nullptr);
}

// --- ordered map --------------------------------------------------------------

// Checks the red-black rules and parent links; answers the black height.
int CheckRedBlack(Trov::MapNodeBase* n, Trov::MapNodeBase* parent)
{
    // An empty subtree counts as one black level, so a lone black root answers 2.
    if (!n)
        return 1;
    EXPECT_EQ(n->m_pParent, parent);
    // Colour 0 is red and 1 is black: a red node may not have a red child.
    if (n->m_ulColour == 0) {
        EXPECT_TRUE(!n->m_pLeft || n->m_pLeft->m_ulColour == 1);
        EXPECT_TRUE(!n->m_pRight || n->m_pRight->m_ulColour == 1);
    }
    const int l = CheckRedBlack(n->m_pLeft, n);
    const int r = CheckRedBlack(n->m_pRight, n);
    // Both sides must hold the same number of black nodes on the way down, so either count can be
    // passed up.
    EXPECT_EQ(l, r);
    return l + (n->m_ulColour == 1 ? 1 : 0);
}

TEST(Map, MatchesAnOrderedModelUnderRandomChanges)
{
    Trov::Map<int> map;
    std::map<s32, int> model;
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        // The cast comes before the subtraction so that it is done in signed arithmetic. Keys run
        // from -200 to 199, which exercises signed ordering.
        const s32 key = static_cast<s32>(rng() % 400) - 200;
        if (rng() % 3) {
            // Like emplace on the model, inserting an existing key keeps the old value. If the map
            // replaced it, the value comparison in the forward walk would fail.
            const auto result = map.Insert(key, round);
            ASSERT_NE(result.m_pNode, nullptr);
            EXPECT_EQ(result.m_bInserted, model.emplace(key, round).second);
        } else {
            EXPECT_EQ(map.Erase(key), model.erase(key) == 1);
        }
    }
    ASSERT_EQ(map.Count(), model.size());
    ASSERT_NE(map.Root(), nullptr);
    EXPECT_EQ(map.Root()->m_ulColour, 1u);
    // The header acts as parent of the root and as end marker of the walks.
    CheckRedBlack(map.Root(), map.Header());
    auto it = model.begin();
    for (auto* n = map.First(); n != map.Header(); n = map.Next(n), ++it) {
        ASSERT_NE(it, model.end());
        EXPECT_EQ(map.AsNode(n)->m_lKey, it->first);
        EXPECT_EQ(map.AsNode(n)->m_oValue, it->second);
    }
    EXPECT_EQ(it, model.end());
    // Backwards from the header.
    auto rit = model.rbegin();
    // Stepping back from the header gives the last node.
    for (auto* n = map.Prev(map.Header()); n != map.Header(); n = map.Prev(n), ++rit) {
        ASSERT_NE(rit, model.rend());
        EXPECT_EQ(map.AsNode(n)->m_lKey, rit->first);
        // Leaves at the first node, so the test does not depend on what Prev answers there.
        if (n == map.First())
            break;
    }
    EXPECT_EQ(map.AsNode(map.First())->m_lKey, model.begin()->first);
    EXPECT_EQ(map.AsNode(map.Last())->m_lKey, model.rbegin()->first);
    EXPECT_EQ(map.Find(1000), nullptr);
}

TEST(Map, ClearLeavesAnEmptyHeaderAndDropsOneReferenceOfEachString)
{
    Trov::String first("first value");
    Trov::String second("second value");
    const char* firstText = first.Text();
    const char* secondText = second.Text();
    {
        // The inner scope destroys the map before the strings are written to, so a reference
        // released twice or kept by the destructor would also show.
        Trov::Map<Trov::String> map;
        ASSERT_TRUE(map.Insert(3, first).m_bInserted);
        ASSERT_TRUE(map.Insert(-8, second).m_bInserted);
        // The same string sits under keys 3 and 12, so Clear must drop two references to it.
        ASSERT_TRUE(map.Insert(12, first).m_bInserted);
        // Key -8 sorts before 3 and 12.
        EXPECT_TRUE(map.AsNode(map.First())->m_oValue == "second value");
        map.Clear();
        EXPECT_EQ(map.Count(), 0u);
        EXPECT_EQ(map.Root(), nullptr);
        EXPECT_EQ(map.First(), map.Header());
        EXPECT_EQ(map.Last(), map.Header());
        map.Clear();  // again: nothing changes
        EXPECT_EQ(map.Count(), 0u);
        EXPECT_EQ(map.First(), map.Header());
    }
    // Each handle owns its buffer alone again: writing does not copy it.
    *first.GetWritable(0) = 'F';
    *second.GetWritable(0) = 'S';
    EXPECT_EQ(first.Text(), firstText);
    EXPECT_EQ(second.Text(), secondText);
}

// --- signals ------------------------------------------------------------------

struct Listener : Trov::SignalListener {
    explicit Listener(u32 answer) : m_answer(answer) {}
    // Remembers only the latest call and answers the preset bits, so the combined result shows who
    // was called.
    u32 OnSignal(u32 event, void* argument) override
    {
        m_event = event;
        m_argument = argument;
        return m_answer;
    }
    u32 m_answer;
    u32 m_event = 0;
    void* m_argument = nullptr;
};

// Adds the event number to the counter behind context, plus one for a non-null argument.
u32 FunctionListener(u32 event, void* argument, void* context)
{
    *static_cast<u32*>(context) += event + (argument ? 1 : 0);
    return 0x10;
}

TEST(Signal, EmitCallsEveryListenerInOrderAndOrsTheirAnswers)
{
    // Seven events, 0 to 6, with room for four listeners each.
    Trov::Signal<7, 4> signal;
    int argument = 0;
    EXPECT_EQ(signal.Emit(4, &argument), 0u);  // no listeners
    Listener a(0x1), b(0x4);
    u32 context = 0;
    ASSERT_TRUE(signal.Connect(4, &a));
    ASSERT_TRUE(signal.Connect(4, &FunctionListener, &context));
    ASSERT_TRUE(signal.Connect(4, &b));
    // 0x1, 0x10 and 0x4 combine to 0x15.
    EXPECT_EQ(signal.Emit(4, &argument), 0x15u);
    EXPECT_EQ(a.m_event, 4u);
    EXPECT_EQ(b.m_argument, &argument);
    // A single call with event 4 and an argument adds 4 + 1.
    EXPECT_EQ(context, 5u);
    EXPECT_EQ(signal.Emit(3, &argument), 0u);
    EXPECT_EQ(signal.Emit(7, &argument), 0u);  // no such event

    // Connecting the same listener twice is allowed and takes the fourth and last place.
    ASSERT_TRUE(signal.Connect(4, &a));
    EXPECT_FALSE(signal.Connect(4, &b));  // four listeners at most
    EXPECT_TRUE(signal.Disconnect(4, Trov::SignalEntry::Of(&b)));
    EXPECT_EQ(signal.ListenerCount(4), 3u);
}

TEST(ArraySignal, KeepsListenersInGrowableTables)
{
    Trov::ArraySignal<3> signal;
    EXPECT_EQ(signal.Emit(0, nullptr), 0u);
    std::vector<Listener> listeners;
    for (u32 i = 0; i < 10; ++i)
        listeners.emplace_back(1u << i);
    // Connecting waits until the vector is complete, since growth would move the listeners and
    // leave the signal with stale pointers.
    for (auto& l : listeners)
        ASSERT_TRUE(signal.Connect(2, &l));
    // Bits 0 to 9 make 0x3FF; without the first listener bit 0 is missing.
    EXPECT_EQ(signal.Emit(2, nullptr), 0x3FFu);
    EXPECT_TRUE(signal.Disconnect(2, Trov::SignalEntry::Of(&listeners[0])));
    EXPECT_EQ(signal.Emit(2, nullptr), 0x3FEu);
    signal.Release();
    EXPECT_EQ(signal.ListenerCount(2), 0u);
}

}  // namespace
