// Animation banks (1100): loading in both forms, item lookup by global
// index, copies and releases, and the edits and walks of bank trees.
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_bank.h"
#include "tests/engine/animation/animation_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KovaTools;

namespace {

constexpr BIG_Key kList1 = 0x310;
constexpr BIG_Key kList2 = 0x320;
constexpr BIG_Key kList3 = 0x330;
constexpr BIG_Key kOther = 0x340;  // an entry of another type
constexpr BIG_Key kBank = 0x400;
// Open never adds an entry under this key, so a bank that names it refers to something the archive
// does not hold.
constexpr BIG_Key kAbsent = 0x999;
constexpr u16 kOtherType = 0x7003;

// ---- records made by hand

ANI_st_AnimSet* ValidItem()
{
    ANI_st_AnimSet* s = ANI_fn_pCreateAnimSet(1);
    // A frame count above zero is part of what makes an item valid: the overlap test below sets it
    // to 0 and the lookup then passes the item over.
    s->m_uwTotalFrames = 10;
    // Callers store the item in a list without adding a reference, so this one stands for the
    // list's slot.
    s->m_uwRefCount = 1;
    return s;
}

// A list of `count` items from `first`; items named in `valid` are valid,
// the others null.
ANI_st_AnimList* HandList(u16 first, u32 count, const std::vector<u32>& valid = {})
{
    // The item slots start out null, and lookup treats a null slot as a missing item even though
    // the list covers its index.
    ANI_st_AnimList* l = ANI_fn_pCreateAnimList(count);
    // Item i answers the global index first + i, so a list of 3 from 100 answers 100 to 102.
    l->m_uwValue = first;
    // This reference is the test's own. A bank adds another, so the test still has to release the
    // list after releasing the bank.
    l->m_uwRefCount = 1;
    // The numbers in `valid` are positions within the list, not global indices.
    for (u32 i : valid)
        ANI_fn_ppstListItems(l)[i] = ValidItem();
    return l;
}

// Fills only the collected array and sets no tree, which is enough for lookup. The order of
// `lists` is the order in which they are searched.
ANI_st_Bank* HandBank(const std::vector<ANI_st_AnimList*>& lists)
{
    ANI_st_Bank* b = ANI_fn_pAllocBank();
    b->m_uwRefCount = 1;
    // The bank was never loaded under a key, so it is marked as a copy and its release leaves the
    // loader's table alone.
    b->m_ucCopied = 1;
    for (ANI_st_AnimList* l : lists) {
        ENG_fn_bArrayPushPointer(&b->m_stLists, l);
        // The array holds a reference of its own to each list, given back when the bank is
        // released.
        ++l->m_uwRefCount;
    }
    return b;
}

TEST(BankLookup, AListAnswersTheIndicesItCovers)
{
    ANI_st_AnimList* short3 = HandList(100, 3, {0, 1, 2});
    // Declared with 300 items, a list holds the 255 its count can say.
    ANI_st_AnimList* full = HandList(1000, 300);
    // The loop below writes 255 slots, so the count is asserted first. A count that wrapped would
    // be 300 - 256 = 44 and the writes would run past it.
    ASSERT_EQ(full->m_ucItemCount, 255);
    for (u32 i = 0; i < 255; ++i)
        ANI_fn_ppstListItems(full)[i] = ValidItem();
    ANI_st_Bank* a = HandBank({short3});
    ANI_st_Bank* b = HandBank({full});
    struct Case {
        const ANI_st_Bank* bank;
        u16 index;
        bool found;
    } cases[] = {
        {a, 99, false}, {a, 100, true}, {a, 102, true}, {a, 103, false},
        {b, 1000, true}, {b, 1254, true}, {b, 1255, false},
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so the check below also proves that a miss
        // writes the output, as -1. A hit writes the first index of the list, not the position of
        // the item.
        s32 first = 7;
        EXPECT_EQ(ANI_fn_pFindBankListItem(c.bank, c.index, &first) != nullptr, c.found) << c.index;
        EXPECT_EQ(first, c.found ? s32(c.bank == a ? 100 : 1000) : -1) << c.index;
    }
    ANI_fn_vReleaseBank(a);
    ANI_fn_vReleaseBank(b);
    ANI_fn_vReleaseAnimList(short3);
    ANI_fn_vReleaseAnimList(full);
}

TEST(BankLookup, OverlappingListsAnswerFromTheFirstThatHoldsAValidItem)
{
    // 10..14 with 12 missing; 11..13 complete.
    ANI_st_AnimList* first = HandList(10, 5, {0, 1, 3, 4});
    ANI_st_AnimList* second = HandList(11, 3, {0, 1, 2});
    ANI_st_Bank* bank = HandBank({first, second});
    s32 from = 0;
    // Both lists hold a valid item for 11. The first list wins because it comes first in the bank,
    // at position 11 - 10 = 1.
    EXPECT_EQ(ANI_fn_pFindBankListItem(bank, 11, &from), ANI_fn_ppstListItems(first)[1]);
    EXPECT_EQ(from, 10);
    // The first list covers 12, but its slot 2 is null, so the search goes on to the second list
    // at position 12 - 11 = 1 and reports that list's first index.
    EXPECT_EQ(ANI_fn_pFindBankListItem(bank, 12, &from), ANI_fn_ppstListItems(second)[1]);
    EXPECT_EQ(from, 11);
    // An item without frames is not valid either.
    ANI_fn_ppstListItems(second)[1]->m_uwTotalFrames = 0;
    // Now neither list has a valid item for 12: the slot is null in one and the item has no frames
    // in the other.
    EXPECT_EQ(ANI_fn_pFindBankItem(bank, 12), nullptr);

    // An actor's own list answers first, valid or not; without one, its bank.
    ANI_st_Actor* actor = ANI_fn_pCreateActor();
    // The actor is handed the bare pointer here, and the list further down, without a reference
    // being counted.
    actor->m_pBank = bank;
    EXPECT_EQ(ANI_fn_pGetBankItem(13, actor), ANI_fn_ppstListItems(first)[3]);
    actor->m_pAnimList = second;
    EXPECT_EQ(ANI_fn_pGetBankItem(13, actor), ANI_fn_ppstListItems(second)[2]);
    // This is the item whose frame count was set to 0. The bank refuses it, while the actor's own
    // list returns it.
    EXPECT_EQ(ANI_fn_pGetBankItem(12, actor), ANI_fn_ppstListItems(second)[1]);
    // The actor's own list starts at 11. The bank does hold a valid item for 10, but it is not
    // asked while the actor has a list.
    EXPECT_EQ(ANI_fn_pGetBankItem(10, actor), nullptr);
    // Releasing the actor gives back one reference to its list and one to its bank. They are
    // counted here first, or the releases below would drop more than were taken.
    ++second->m_uwRefCount;
    ++bank->m_uwRefCount;
    ANI_fn_vReleaseActor(actor);

    ANI_fn_vReleaseBank(bank);
    ANI_fn_vReleaseAnimList(first);
    ANI_fn_vReleaseAnimList(second);
}

// ---- loading

class Banks : public kova_test::AnimationTest {
protected:
    void SetUp() override
    {
        AnimationTest::SetUp();
        // The entry of the other type must be loadable by itself, because a test loads it directly
        // after the banks are in.
        LOA_fn_lRegisterType(&kova_test::Blobs::Load, kOtherType);
        ANI_fn_vInitModule();
    }
    void TearDown() override
    {
        ANI_fn_vCloseModule();
        AnimationTest::TearDown();
    }
    // Three empty lists, an entry of another type, and the banks under
    // kBank, kBank + 1...
    void Open(const std::vector<Bytes>& banks)
    {
        BigFileWriter w;
        for (BIG_Key k : {kList1, kList2, kList3})
            w.Add(k, kTypeAnimList, AnimListEntryBytes({0, u16(k), {}}));
        w.Add(kOther, kOtherType, kova_test::Text("other"));
        for (u32 i = 0; i < banks.size(); ++i)
            w.Add(kBank + i, kTypeAnimBank, banks[i]);
        ASSERT_TRUE(OpenMain(w));
    }
    ANI_st_Bank* LoadBank(u32 i = 0) { return static_cast<ANI_st_Bank*>(Load(kBank + i, 1)); }
    static u32 ChildCount(const ANI_st_Bank* b) { return b->m_pstTree->m_stChildren.m_ulCount; }
    static ANI_st_AnimList* List(BIG_Key k) { return static_cast<ANI_st_AnimList*>(ObjectOf(k)); }
    // Copies the pointers in array order without taking references, so comparing the result checks
    // the order too and leaves the counts as the bank set them.
    static std::vector<ANI_st_AnimList*> Collected(const ANI_st_Bank* b)
    {
        auto** p = ENG_fn_pArrayData<ANI_st_AnimList*>(&b->m_stLists);
        return {p, p + b->m_stLists.m_ulCount};
    }
    static ANI_st_BankNode* Child(const ANI_st_BankNode* n, u32 i)
    {
        return ENG_fn_pArrayData<ANI_st_BankNode*>(&n->m_stChildren)[i];
    }
};

// The completion counts the loads the bank asked for: with one key it
// cannot ask for, it still runs once the others are in.
TEST_F(Banks, AFlatBankCollectsItsListsOnceTheLoadsItAskedForAreIn)
{
    struct Case {
        const char* name;
        BIG_Key invalid;
    } cases[] = {{"-1", 0xFFFFFFFFu}, {"0", 0}, {"absent", kAbsent}, {"another type", kOther}};
    std::vector<Bytes> entries;
    for (const Case& c : cases) {
        Bank bank;
        // The unusable key stands second, so a bank that gave up at it would also lose the two
        // lists after it.
        bank.listKeys = {kList1, c.invalid, kList2, kList3};
        entries.push_back(BankEntryBytes(bank));
    }
    Open(entries);
    for (u32 i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        ANI_st_Bank* b = LoadBank(i);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(ObjectOf(kBank + i), b);
        EXPECT_EQ(b->m_uwDefaultIndex, 0xFFFF);
        EXPECT_EQ(b->m_ucCopied, 0);
        // Each key keeps its child node, even the unusable one, so positions in the tree match the
        // entry. Only the collected array skips it: 4 children, 3 lists.
        ASSERT_EQ(ChildCount(b), 4u);
        EXPECT_EQ(Child(b->m_pstTree, 1)->m_pList, nullptr);
        EXPECT_EQ(Child(b->m_pstTree, 1)->m_ucKind, ANI_C_ucNodeList);
        ASSERT_EQ(Collected(b), (std::vector<ANI_st_AnimList*>{List(kList1), List(kList2), List(kList3)}));
        // One reference from its node, one from the collected array.
        for (BIG_Key k : {kList1, kList2, kList3})
            EXPECT_EQ(List(k)->m_uwRefCount, 2);
        // A later, unrelated load finds no completion record left over.
        EXPECT_NE(Load(kOther), nullptr);
        EXPECT_EQ(Collected(b).size(), 3u);
        // The bank is the only holder of its lists, so they go with it and the next round loads
        // them afresh with counts starting over.
        ANI_fn_vReleaseBank(b);
        EXPECT_EQ(ObjectOf(kBank + i), nullptr);
        EXPECT_EQ(ObjectOf(kList1), nullptr);
    }
}

TEST_F(Banks, ABankThatAsksForNothingCollectsAtOnce)
{
    Bank bank;
    // Neither key leads to a load, so no later completion could fill the array. The bank has to
    // finish within its own load.
    bank.listKeys = {0xFFFFFFFFu, kOther};
    Open({BankEntryBytes(bank)});
    ANI_st_Bank* b = LoadBank();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(Collected(b).empty());
    EXPECT_EQ(ObjectOf(kOther), nullptr);
    // The next load completes into its own slot only.
    EXPECT_NE(Load(kList1, 1), nullptr);
    EXPECT_TRUE(Collected(b).empty());
    // The test loaded this list itself and the bank never took a reference to it, so releasing the
    // bank would not free it.
    ANI_fn_vReleaseAnimList(List(kList1));
    ANI_fn_vReleaseBank(b);
}

TEST_F(Banks, ATreeBankKeepsItsShapeAndOnlyTheCountOfItsNameGroups)
{
    Bank bank;
    bank.tree = true;
    bank.groups = {{"walk", {"slow", "fast"}}, {"idle", {}}};
    // In a BankNode the first number becomes the loaded node's kind, the second its value and the
    // fourth its second value. The fifth is the key, which matters for leaves.
    bank.root = {1, 3, "root", 0, 0, {}};
    BankNode inner{3, 1, "inner", 7, 0, {}};
    inner.children.push_back({2, 0, "", 0, kList2, {}});
    inner.children.push_back({2, 0, "", 0, kOther, {}});
    bank.root.children.push_back({2, 5, "", 0, kList1, {}});
    bank.root.children.push_back(inner);
    bank.root.children.push_back({4, 2, "last", 9, 0, {}});
    Open({BankEntryBytes(bank)});
    ANI_st_Bank* b = LoadBank();
    ASSERT_NE(b, nullptr);
    // Counts the groups themselves, walk and idle, and not the two names inside walk.
    EXPECT_EQ(b->m_ucGroupCount, 2);
    const ANI_st_BankNode* root = b->m_pstTree;
    EXPECT_EQ(root->m_ucKind, 1);
    EXPECT_EQ(root->m_ucValue, 3);
    ASSERT_EQ(ChildCount(b), 3u);
    EXPECT_EQ(Child(root, 0)->m_ucValue, 5);
    EXPECT_EQ(Child(root, 0)->m_lKey, s32(kList1));
    const ANI_st_BankNode* second = Child(root, 1);
    EXPECT_EQ(second->m_ucKind, 3);
    EXPECT_EQ(second->m_ucSecondValue, 7);
    ASSERT_EQ(second->m_stChildren.m_ulCount, 2u);
    EXPECT_EQ(Child(second, 1)->m_pList, nullptr);  // not a list: not asked for
    EXPECT_EQ(Child(root, 2)->m_ucKind, 4);
    EXPECT_EQ(Child(root, 2)->m_ucSecondValue, 9);
    // Lists are collected in depth-first order: the root's own leaf first, then the leaf inside
    // the second child. The leaf that names another type adds nothing.
    EXPECT_EQ(Collected(b), (std::vector<ANI_st_AnimList*>{List(kList1), List(kList2)}));
    EXPECT_EQ(ObjectOf(kOther), nullptr);
    ANI_fn_vReleaseBank(b);
    EXPECT_EQ(ObjectOf(kList2), nullptr);
}

// Raw tree-form payloads: header, no name groups, then the tree bytes.
Bytes TreeEntry(const Bytes& tree, std::vector<u32> refs, u8 groups = 0)
{
    // The header is a count byte, a 16-bit value and a byte that is 0x80 for a tree and 0 for a
    // flat bank. Only the tree form goes on with a group count.
    ByteWriter w;
    w.U8(0).U16(1).U8(0x80).U8(groups).Raw(tree);
    EntryOptions o;
    o.forceReferenceTable = true;
    o.references = std::move(refs);
    return MakeEntry(w.Data(), o);
}

// A raw flat-form entry naming n lists with these references.
Bytes FlatEntry(u8 n, std::vector<u32> refs)
{
    // The count n and the table are given separately, so an entry can claim more lists than it has
    // references.
    EntryOptions o;
    o.forceReferenceTable = true;
    o.references = std::move(refs);
    return MakeEntry(ByteWriter().U8(n).U16(0).U8(0).Data(), o);
}

// A chain of `depth` unnamed nodes, each the only child of the one before,
// ending in a leaf for the first reference.
Bytes Chain(u32 depth, bool whole)
{
    // An unnamed node takes three bytes, the last being its number of children. A leaf's bytes
    // hold no key, because leaves take theirs from the reference table in order.
    ByteWriter w;
    for (u32 i = 0; i < depth; ++i)
        w.U8(0).U8(0).U8(1);
    // Without the leaf, the last node still claims one child and the data ends where that child
    // should begin.
    if (whole)
        w.U8(2).U8(0).U8(0);
    return w.Take();
}

TEST_F(Banks, ADamagedEntryIsRefusedBeforeAnythingIsAskedFor)
{
    // The root claims two children, but the bytes of only one follow.
    const Bytes leafThenCut = ByteWriter().U8(1).U8(0).Str("r").U8(2).U8(2).U8(0).U8(0).Data();
    struct Case {
        const char* name;
        Bytes entry;
    } cases[] = {
        {"header cut short", MakeEntry(ByteWriter().U8(1).U16(0).Data(), {})},
        {"more keys than the table holds", FlatEntry(3, {kList1, kList2})},
        {"a name group without its end", TreeEntry(ByteWriter().Raw("walk", 4).Data(), {kList1}, 1)},
        {"a child the data does not hold", TreeEntry(leafThenCut, {kList1})},
        {"a leaf beyond the reference table", TreeEntry(ByteWriter().U8(1).U8(0).Str("r").U8(2).U8(2).U8(0).U8(0).U8(2).U8(0).U8(0).Data(), {kList1})},
        {"nesting deeper than the entry", TreeEntry(Chain(5000, false), {kList1})},
    };
    std::vector<Bytes> entries;
    for (const Case& c : cases)
        entries.push_back(c.entry);
    Open(entries);
    // A list already in stays as it was.
    ANI_st_AnimList* kept = static_cast<ANI_st_AnimList*>(Load(kList3, 1));
    ASSERT_NE(kept, nullptr);
    for (u32 i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(LoadBank(i), nullptr);
        EXPECT_TRUE(ReportedDamaged(kBank + i));
        // Some entries are sound up to their first leaf, which names this list, and fail only
        // after it. Its absence shows that the whole entry is checked before the first load is
        // requested.
        EXPECT_EQ(ObjectOf(kList1), nullptr);
        EXPECT_EQ(ObjectOf(kList2), nullptr);
        EXPECT_EQ(kept->m_uwRefCount, 1);
    }
    ANI_fn_vReleaseAnimList(kept);
}

TEST_F(Banks, ATreeAsDeepAsItsEntryLoadsClonesAndGoes)
{
    // The chain is 20000 nodes of three bytes plus a three-byte leaf, 60003 bytes in all. Loading,
    // copying and releasing each go down all those levels, where one nested call per level could
    // exhaust the stack.
    Open({TreeEntry(Chain(20000, true), {kList1})});
    ANI_st_Bank* b = LoadBank();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Collected(b), (std::vector<ANI_st_AnimList*>{List(kList1)}));
    ANI_st_Bank* copy = ANI_fn_pAllocBank();
    // Copies the whole tree, not just the pointer to it, so the new leaf and the new collected
    // array each take a reference to the list.
    ANI_fn_vCopyAnimRecord(copy, b);
    copy->m_ucCopied = 1;
    EXPECT_EQ(List(kList1)->m_uwRefCount, 4);  // two leaves, two collected arrays
    ANI_fn_vReleaseBank(copy);
    EXPECT_EQ(List(kList1)->m_uwRefCount, 2);
    ANI_fn_vReleaseBank(b);
    EXPECT_EQ(ObjectOf(kList1), nullptr);
}

TEST_F(Banks, OnlyALoadedBankLeavesTheLoadersTable)
{
    Bank bank;
    bank.listKeys = {kList1, kList2};
    Open({BankEntryBytes(bank)});
    ANI_st_Bank* b = LoadBank();
    ASSERT_NE(b, nullptr);
    ANI_st_Bank* copy = ANI_fn_pAllocBank();
    ANI_fn_vCopyAnimRecord(copy, b);
    copy->m_ucCopied = 1;  // as the AI code that derives it does
    EXPECT_EQ(Collected(copy), Collected(b));
    EXPECT_EQ(List(kList1)->m_uwRefCount, 4);
    ANI_fn_vReleaseBank(copy);
    // The copy was made from the bank stored under this key, yet releasing it must not remove the
    // original from the table.
    EXPECT_EQ(ObjectOf(kBank), b);
    EXPECT_EQ(List(kList1)->m_uwRefCount, 2);

    // A second holder keeps it; the last release takes it out.
    ++b->m_uwRefCount;
    ANI_fn_vReleaseBank(b);
    EXPECT_EQ(ObjectOf(kBank), b);
    ANI_fn_vReleaseBank(b);
    EXPECT_EQ(ObjectOf(kBank), nullptr);
}

// ---- trees edited and walked

class BankTrees : public ::testing::Test {
protected:
    // Cases name nodes with this enum because Free and Build replace the nodes for each case.
    // NodeOf turns a name into the current pointer.
    enum Which { A, B, C, Group, Root, Stranger };

    void SetUp() override
    {
        // Empty lists are enough here, since these tests compare only list pointers and reference
        // counts.
        for (ANI_st_AnimList*& l : m_Lists)
            l = HandList(0, 0);
        Build();
    }
    void TearDown() override
    {
        Free();
        for (ANI_st_AnimList* l : m_Lists) {
            // With the bank gone only the test's reference may be left. A higher count means an
            // edit leaked one, a lower count that one was given back twice.
            EXPECT_EQ(l->m_uwRefCount, 1);
            ANI_fn_vReleaseAnimList(l);
        }
    }
    // root { group { A(L1), B(L2) }, C(L3) }, its lists collected.
    void Build()
    {
        m_Bank = ANI_fn_pAllocBank();
        m_Bank->m_uwRefCount = 1;
        m_Bank->m_ucCopied = 1;
        m_Bank->m_pstTree = Node(ANI_C_ucNodeNamed);
        m_Group = Node(ANI_C_ucNodeNamed);
        // The root has no children yet, so position 9 lies past the end and the group is appended
        // as its first child, as 255 appends in Leaf.
        ANI_fn_vInsertBankNode(9, m_Group, m_Bank->m_pstTree);
        m_A = Leaf(m_Lists[0], m_Group);
        m_B = Leaf(m_Lists[1], m_Group);
        m_C = Leaf(m_Lists[2], m_Bank->m_pstTree);
        // Despite its name this call rebuilds the collected array from the leaves. After it, each
        // list in the tree has three references: the test's, its leaf's and the array's.
        ANI_fn_vClearAnimList(m_Bank);
    }
    void Free() { ANI_fn_vReleaseBank(m_Bank); }
    ANI_st_BankNode* NodeOf(Which w)
    {
        switch (w) {
        case A: return m_A;
        case B: return m_B;
        case C: return m_C;
        case Group: return m_Group;
        case Root: return m_Bank->m_pstTree;
        default: return &m_Stranger;
        }
    }
    static ANI_st_BankNode* Node(u8 kind)
    {
        ANI_st_BankNode* n = ANI_fn_pNewBankNode();
        n->m_ucKind = kind;
        return n;
    }
    static ANI_st_BankNode* Leaf(ANI_st_AnimList* l, ANI_st_BankNode* parent)
    {
        ANI_st_BankNode* n = Node(0);
        // Goes through the call instead of setting the field, because the call also takes the
        // leaf's reference to the list.
        ANI_fn_vSetSlotAnimList(l, n);
        ANI_fn_vInsertBankNode(255, n, parent);
        return n;
    }
    // Looks at direct children only. A child that is a group has no list and shows as null, which
    // Lists writes as -1.
    static std::vector<ANI_st_AnimList*> Leaves(const ANI_st_BankNode* n)
    {
        std::vector<ANI_st_AnimList*> v;
        for (u32 i = 0; i < n->m_stChildren.m_ulCount; ++i)
            v.push_back(ENG_fn_pArrayData<ANI_st_BankNode*>(&n->m_stChildren)[i]->m_pList);
        return v;
    }
    std::vector<ANI_st_AnimList*> Lists(std::initializer_list<int> indices)
    {
        std::vector<ANI_st_AnimList*> v;
        for (int i : indices)
            v.push_back(i < 0 ? nullptr : m_Lists[i]);
        return v;
    }

    ANI_st_AnimList* m_Lists[4] = {};
    ANI_st_Bank* m_Bank = nullptr;
    ANI_st_BankNode *m_Group = nullptr, *m_A = nullptr, *m_B = nullptr, *m_C = nullptr;
    ANI_st_BankNode m_Stranger{};
};

TEST_F(BankTrees, AddingAListGoesBeforeALeafOrFirstUnderAGroup)
{
    // Only children of the node that would receive the new leaf count as holding the list already.
    // List 0 sits in the group, yet it can still be added before C under the root.
    struct Case {
        const char* name;
        Which target;
        int list;
        bool added;
        Which holder;
        std::initializer_list<int> after;  // the holder's children's lists, -1 none
    } cases[] = {
        {"the target's parent holds it already", A, 1, false, Group, {0, 1}},
        {"the root holds it already", Root, 2, false, Root, {-1, 2}},
        {"a node of no tree", Stranger, 3, false, Group, {0, 1}},
        {"before the target leaf", B, 3, true, Group, {0, 3, 1}},
        {"first under a group with children", Group, 3, true, Group, {3, 0, 1}},
        {"before a leaf of the root", C, 0, true, Root, {-1, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case may have added a leaf, so each one starts from a fresh tree.
        Free();
        Build();
        ANI_st_AnimList* list = m_Lists[c.list];
        const u16 before = list->m_uwRefCount;
        EXPECT_EQ(ANI_fn_bAddBankList(list, NodeOf(c.target), m_Bank), c.added);
        EXPECT_EQ(Leaves(NodeOf(c.holder)), Lists(c.after));
        // Only the new leaf takes a reference, as the collected array is not rebuilt by this call.
        // List 3 goes from 1 to 2.
        EXPECT_EQ(list->m_uwRefCount, before + (c.added ? 1 : 0));
    }
}

TEST_F(BankTrees, ACloneTakesAReferenceToEveryLeafsList)
{
    ANI_st_BankNode* clone = ANI_fn_pCloneBankNode(m_Bank->m_pstTree);
    ASSERT_NE(clone, nullptr);
    // The test's, the leaf's, the collected array's, the clone's.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_Lists[i]->m_uwRefCount, 4) << i;
    ASSERT_EQ(clone->m_stChildren.m_ulCount, 2u);
    const ANI_st_BankNode* group = ENG_fn_pArrayData<ANI_st_BankNode*>(&clone->m_stChildren)[0];
    EXPECT_NE(group, m_Group);
    EXPECT_EQ(Leaves(group), Lists({0, 1}));
    ENG_st_Array lists;
    // Gathers the pointers without counting references, which is why freeing the plain array is
    // enough to dispose of it.
    ANI_fn_vListBankLists(clone, &lists);
    auto** p = ENG_fn_pArrayData<ANI_st_AnimList*>(&lists);
    EXPECT_EQ(std::vector<ANI_st_AnimList*>(p, p + lists.m_ulCount), Lists({0, 1, 2}));
    ENG_fn_vArrayFree(&lists);
    // Frees the children and gives back their references but not the node's own block, so that is
    // freed separately.
    ANI_fn_vFreeBankNode(clone);
    ENG_fn_vAlignedFree16(clone);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_Lists[i]->m_uwRefCount, 3) << i;
}

TEST_F(BankTrees, RebuildingTheCollectedListsKeepsOneReferenceFromTheBank)
{
    // Each list already has three references after Build. A rebuild that did not give back the old
    // array's references would show 4, 5 and 6 over the rounds.
    for (int round = 0; round < 3; ++round) {
        ANI_fn_vClearAnimList(m_Bank);
        auto** p = ENG_fn_pArrayData<ANI_st_AnimList*>(&m_Bank->m_stLists);
        EXPECT_EQ(std::vector<ANI_st_AnimList*>(p, p + m_Bank->m_stLists.m_ulCount), Lists({0, 1, 2}));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(m_Lists[i]->m_uwRefCount, 3) << i;  // the test's, the leaf's, the bank's
    }
}

}  // namespace
