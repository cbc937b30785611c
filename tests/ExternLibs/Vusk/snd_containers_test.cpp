#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"

#include "ExternLibs/Vusk/support/snd_fake_upper_half.h"

#include "trov/core/trov_memory_count.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The red-black rules below a node; answers its black height (0 on a fault).
u32 CheckedBlackHeight(const sndCMapNode* pNode, u32 ulLow, u32 ulHigh, bool* pbOk)
{
    if (pNode->m_ucIsHead)
        return 1;
    if (pNode->m_ulKey < ulLow || pNode->m_ulKey > ulHigh)
        *pbOk = false;
    if (pNode->m_ucRed && (pNode->m_pLeft->m_ucRed || pNode->m_pRight->m_ucRed))
        *pbOk = false;
    if ((!pNode->m_pLeft->m_ucIsHead && pNode->m_pLeft->m_pParent != pNode) ||
        (!pNode->m_pRight->m_ucIsHead && pNode->m_pRight->m_pParent != pNode))
        *pbOk = false;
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
        for (u32 i = 0; i < 200; ++i)
            keys.push_back((i * 73) % 200 + 1);  // 1..200 in a scattered order
        for (u32 ulKey : keys) {
            sndCMapNode* pNode = map.Insert(ulKey, reinterpret_cast<void*>(uintptr_t(ulKey * 10)));
            ASSERT_EQ(pNode->m_ulKey, ulKey);
            bool bOk = true;
            CheckedBlackHeight(map.GetRoot(), 0, ~0u, &bOk);
            ASSERT_TRUE(bOk) << "after " << ulKey;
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
