/*
 * Tests the sound layer's containers: a red-black tree map, a keyed list, a counted array and an
 * intrusive list. The leak checks open a memory scope, count the live blocks and keep the
 * containers in an inner block, so that the destructors have run when the count is compared. The
 * map is judged after its inserts and erases by walking its nodes against the tree rules, not just
 * by looking keys up.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"

#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"

#include "trov/core/trov_memory_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The red-black rules below a node; answers its black height (0 on a fault).
u32 CheckedBlackHeight(const sndCMapNode* pNode, u32 ulLow, u32 ulHigh, bool* pbOk)
{
    // The head stands in for each missing child, so it is the black leaf where the walk ends.
    // Faults only clear pbOk, which the caller must set to true first. A black node with two such
    // leaves answers 1 + 1 = 2, a red one 1.
    if (pNode->m_ucIsHead)
        return 1;
    if (pNode->m_ulKey < ulLow || pNode->m_ulKey > ulHigh)
        *pbOk = false;
    if (pNode->m_ucRed && (pNode->m_pLeft->m_ucRed || pNode->m_pRight->m_ucRed))
        *pbOk = false;
    // One head is shared by all the leaves, so its parent link cannot name each node above it and
    // is left out here.
    if ((!pNode->m_pLeft->m_ucIsHead && pNode->m_pLeft->m_pParent != pNode) ||
        (!pNode->m_pRight->m_ucIsHead && pNode->m_pRight->m_pParent != pNode))
        *pbOk = false;
    // Keys on the left must be smaller than this one. At key 0 the limit stays 0, since 0 - 1
    // would wrap to the largest value and let any key pass.
    const u32 ulLeft = CheckedBlackHeight(pNode->m_pLeft, ulLow, pNode->m_ulKey ? pNode->m_ulKey - 1 : 0, pbOk);
    const u32 ulRight = CheckedBlackHeight(pNode->m_pRight, pNode->m_ulKey + 1, ulHigh, pbOk);
    if (ulLeft != ulRight)
        *pbOk = false;
    return ulLeft + (pNode->m_ucRed ? 0 : 1);
}

TEST(SND_Map, AnEmptyMapIsItsHeadLinkedToItself)
{
    snd_fake::SoundMemoryScope memory;
    sndCMap map;
    // There are no null links: a failed search or a walk past the end answers the head, so callers
    // compare with it rather than with null.
    sndCMapNode* pHead = map.GetHead();
    EXPECT_EQ(pHead->m_pParent, pHead);
    EXPECT_EQ(pHead->m_pLeft, pHead);
    EXPECT_EQ(pHead->m_pRight, pHead);
    EXPECT_EQ(map.Find(5), pHead);
    EXPECT_EQ(sndCMap::Predecessor(pHead), pHead);
}

TEST(SND_Map, InsertsKeepTheTreeBalancedAndInKeyOrder)
{
    snd_fake::SoundMemoryScope memory;
    const u32 ulLive = Trov::GetLiveBlockCount();
    {
        sndCMap map;
        std::vector<u32> keys;
        // 73 and 200 share no factor, so each key comes exactly once: 1, 74, 147, 20 and so on.
        for (u32 i = 0; i < 200; ++i)
            keys.push_back((i * 73) % 200 + 1);  // 1..200 in a scattered order
        for (u32 ulKey : keys) {
            sndCMapNode* pNode = map.Insert(ulKey, reinterpret_cast<void*>(uintptr_t(ulKey * 10)));
            ASSERT_EQ(pNode->m_ulKey, ulKey);
            bool bOk = true;
            CheckedBlackHeight(map.GetRoot(), 0, ~0u, &bOk);
            ASSERT_TRUE(bOk) << "after " << ulKey;
            // Checked apart, because the walk above accepts a red root.
            ASSERT_FALSE(map.GetRoot()->m_ucRed);
        }
        EXPECT_EQ(map.GetCount(), 200u);
        // A key already there answers its node and leaves its value.
        EXPECT_EQ(map.Insert(42, nullptr)->m_pValue, reinterpret_cast<void*>(uintptr_t(420)));
        EXPECT_EQ(map.GetCount(), 200u);
        EXPECT_EQ(map.Find(77)->m_pValue, reinterpret_cast<void*>(uintptr_t(770)));
        EXPECT_EQ(map.Find(201), map.GetHead());

        // Backwards from the head: every key, largest first, then the head.
        u32 ulExpected = 200;
        // One step back from the head leads to the largest key. The 200 keys bring ulExpected down
        // to 0, so a walk that stops early is caught too.
        sndCMapNode* pNode = sndCMap::Predecessor(map.GetHead());
        for (; !pNode->m_ucIsHead; pNode = sndCMap::Predecessor(pNode))
            EXPECT_EQ(pNode->m_ulKey, ulExpected--);
        EXPECT_EQ(ulExpected, 0u);
        EXPECT_EQ(sndCMap::Successor(map.GetFirst())->m_ulKey, 2u);
    }
    EXPECT_EQ(Trov::GetLiveBlockCount(), ulLive);
}

TEST(SND_List, NodesAreFoundByKeyFromTheHeadOrAStartNode)
{
    snd_fake::SoundMemoryScope memory;
    const u32 ulLive = Trov::GetLiveBlockCount();
    {
        sndCList list;
        int aValues[4] = {};
        // The keys stand as 7, 3, 7, 9, since the list keeps duplicates where the map does not.
        // Without a start node the search begins at the head; with one it does not wrap round, so
        // 3 is not found from pC.
        sndCListNode* pA = list.AddTail(7, &aValues[0]);
        sndCListNode* pB = list.AddTail(3, &aValues[1]);
        sndCListNode* pC = list.AddTail(7, &aValues[2]);
        list.AddTail(9, &aValues[3]);
        EXPECT_EQ(list.GetCount(), 4u);
        EXPECT_EQ(SND_fn_pFindListNodeByKey(&list, 7, nullptr), pA);
        EXPECT_EQ(SND_fn_pFindListNodeByKey(&list, 7, pB), pC);
        EXPECT_EQ(SND_fn_pFindListNodeByKey(&list, 3, pC), nullptr);
        EXPECT_EQ(SND_fn_pFindListNodeByKey(&list, 5, nullptr), nullptr);
        list.Remove(pA);
        EXPECT_EQ(list.GetHead(), pB);
        EXPECT_EQ(pB->m_pPrevious, nullptr);
        list.Remove(list.GetTail());
        EXPECT_EQ(list.GetTail(), pC);
        EXPECT_EQ(list.GetCount(), 2u);
        list.Clear();
        EXPECT_EQ(list.GetHead(), nullptr);
        EXPECT_EQ(list.GetCount(), 0u);
        list.AddTail(1, nullptr);  // freed with the list
    }
    EXPECT_EQ(Trov::GetLiveBlockCount(), ulLive);
}

TEST(SND_CountedArray, ResizeKeepsTheValuesAndCopiesCopyThem)
{
    snd_fake::SoundMemoryScope memory;
    const u32 ulLive = Trov::GetLiveBlockCount();
    {
        sndCUIntArray a;
        EXPECT_EQ(a.GetCount(), 0u);
        ASSERT_TRUE(a.Resize(3));
        for (u32 i = 0; i < 3; ++i)
            a[i] = 100 + i;
        ASSERT_TRUE(a.Resize(50));
        EXPECT_EQ(a.GetCount(), 50u);
        EXPECT_EQ(a[2], 102u);
        // Shrinking lowers the count but keeps the storage. The huge size after it is refused with
        // false and leaves the count at 2.
        ASSERT_TRUE(a.Resize(2));
        EXPECT_EQ(a.GetCapacity(), 50u);
        EXPECT_FALSE(a.Resize(0x7FFFFFFF));
        EXPECT_EQ(a.GetCount(), 2u);

        sndCUIntArray b;
        b = a;
        EXPECT_EQ(b.GetCount(), 2u);
        EXPECT_EQ(b[1], 101u);
        sndCIntArray c;
        ASSERT_TRUE(c.Resize(1));
        c[0] = -5;
        const sndCIntArray d(c);
        EXPECT_EQ(d[0], -5);
    }
    EXPECT_EQ(Trov::GetLiveBlockCount(), ulLive);
}

}  // namespace

namespace {

bool MapHolds(sndCMap& map, const std::vector<u32>& keys)
{
    // keys must be ascending and without duplicates, as the walk is compared with it directly. The
    // root's colour counts only if the head's parent is a real node, which it is not in an empty
    // map.
    bool bOk = map.GetHead()->m_pParent->m_ucIsHead || !map.GetRoot()->m_ucRed;
    CheckedBlackHeight(map.GetRoot(), 0, 0xFFFFFFFFu, &bOk);
    std::vector<u32> walked;
    for (sndCMapNode* p = map.GetFirst(); !p->m_ucIsHead; p = sndCMap::Successor(p))
        walked.push_back(p->m_ulKey);
    // front and back are undefined on an empty vector, hence the separate case. The head's right
    // link must lead to the largest key, so erasing that key has to move the link.
    const bool bEnds = keys.empty() ? map.GetFirst() == map.GetHead()
                                    : map.GetFirst()->m_ulKey == keys.front() &&
                                          map.GetHead()->m_pRight->m_ulKey == keys.back();
    return bOk && bEnds && walked == keys && map.GetCount() == keys.size();
}

TEST(SND_Map, ErasingKeepsTheTreeBalancedAndItsEnds)
{
    snd_fake::SoundMemoryScope memory;
    const u32 ulLive = Trov::GetLiveBlockCount();
    {
        sndCMap map;
        std::vector<u32> keys;
        for (u32 i = 0; i < 200; ++i) {
            // 1009 is prime, so the 200 products leave different remainders: 0, 856, 703 and so
            // on. Key 0 is among them.
            const u32 ulKey = (i * 7919u) % 1009u;
            map.Insert(ulKey, nullptr);
            keys.push_back(ulKey);
        }
        std::sort(keys.begin(), keys.end());
        // Smallest, largest, then every third from the middle out: each
        // removal case of the tree is met on the way.
        std::vector<u32> order = {keys.front(), keys.back()};
        // Indexes 1, 4, 7 and so on up to 196, in rising order. Both ends are left out because
        // they are in the list already and a second erase would answer false. In all 68 keys go
        // and 132 remain.
        for (size_t i = 1; i + 1 < keys.size(); i += 3)
            order.push_back(keys[i]);
        for (u32 ulKey : order) {
            ASSERT_TRUE(map.Erase(ulKey));
            keys.erase(std::find(keys.begin(), keys.end(), ulKey));
            ASSERT_TRUE(MapHolds(map, keys)) << "after " << ulKey;
        }
        EXPECT_FALSE(map.Erase(order.front()));
        sndCMap copy;
        ASSERT_TRUE(copy.CopyFrom(map));
        EXPECT_TRUE(MapHolds(copy, keys));
        // The largest key goes each time, so the head's link to it must move at every step, until
        // the map is empty.
        while (!keys.empty()) {
            ASSERT_TRUE(map.Erase(keys.back()));
            keys.pop_back();
            ASSERT_TRUE(MapHolds(map, keys));
        }
    }
    EXPECT_EQ(Trov::GetLiveBlockCount(), ulLive);
}

// The links and the owner sit in the item itself, so an item can be in one list at a time.
struct Item : sndCIntrusiveNode<Item> {
    int m_iValue;
};

TEST(SND_IntrusiveList, NodesKnowTheirListAndLeaveOnlyTheirOwn)
{
    sndCIntrusiveList<Item> list, other;
    Item a{{}, 1}, b{{}, 2}, c{{}, 3};
    for (Item* p : {&a, &b, &c})
        EXPECT_TRUE(list.AddTail(p));
    // b belongs to the first list, so both calls answer false and must leave it there: the removal
    // that follows still succeeds, and clears its owner.
    EXPECT_FALSE(other.AddTail(&b));
    EXPECT_FALSE(other.Remove(&b));
    EXPECT_TRUE(list.Remove(&b));
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetFirst()->m_pNext, &c);
    EXPECT_EQ(list.GetLast()->m_pPrevious, &a);
    EXPECT_EQ(b.m_pOwner, nullptr);
    EXPECT_TRUE(list.Remove(&a));
    EXPECT_TRUE(list.Remove(&c));
    EXPECT_EQ(list.GetFirst(), nullptr);
    EXPECT_EQ(list.GetLast(), nullptr);
}

}  // namespace
