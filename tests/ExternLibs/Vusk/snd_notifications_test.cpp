/*
 * Checks how queued wave markers and resource notifications reach the callbacks registered for
 * their key. The helpers put items straight into the engine's two maps, a frame takes the pending
 * items out and dispatches them, and the callbacks append what they receive to one global list
 * that the tests then compare. A callback has to be registered before a notification can be queued
 * under its key, while a marker can be queued under any key.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_notifications.h"

#include "ExternLibs/Vusk/snd_object_types_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace snd_object_test;

// One callback call as it was received. The values are copied out, so the checks made after the
// dispatch don't depend on the items' memory.
struct Delivery {
    std::string m_Listener;
    u32 m_ulCount;
    std::vector<u32> m_Values;
};
std::vector<Delivery> g_Deliveries;

// A callback is given no key, so each letter makes a separate function whose name shows which
// registration was called: Markers<'a'> records "a".
template <char Name>
void Markers(u32 ulCount, const void* pItems)
{
    const auto* pMarkers = static_cast<const SND_st_WaveMarkerElement*>(pItems);
    Delivery delivery{std::string(1, Name), ulCount, {}};
    for (u32 i = 0; i < ulCount; ++i)
        delivery.m_Values.push_back(pMarkers[i].m_ulValue);
    g_Deliveries.push_back(delivery);
}

void Notifications(u32 ulCount, const void* pItems)
{
    const auto* pItem = static_cast<const SND_st_ResourceNotification*>(pItems);
    Delivery delivery{"n", ulCount, {}};
    for (u32 i = 0; i < ulCount; ++i)
        delivery.m_Values.push_back(pItem[i].m_ulValue);
    g_Deliveries.push_back(delivery);
}

class SND_Notifications : public ObjectTypesFixture {
protected:
    void SetUp() override
    {
        ObjectTypesFixture::SetUp();
        // The list is global and outlives each test, so what an earlier test recorded has to go
        // before the counts are compared.
        g_Deliveries.clear();
    }
    // As the mixer queues a marker: under the key's node, made when absent.
    static void QueueMarker(s32 lKey, const char* szName, u32 ulValue)
    {
        sndCMap* pMap = SND_fn_pGetWaveMarkerMap();
        sndCMapNode* pNode = pMap->Find(static_cast<u32>(lKey));
        // Find answers the head node for a key that is absent.
        if (pNode == pMap->GetHead()) {
            auto* pArray = static_cast<SND_st_WaveMarkerArray*>(SND_fn_pAlloc(sizeof(SND_st_WaveMarkerArray)));
            *pArray = {};
            pNode = pMap->Insert(static_cast<u32>(lKey), pArray);
        }
        auto* pArray = static_cast<SND_st_WaveMarkerArray*>(pNode->m_pValue);
        // The array has to hold one more element before the slot at the old count is written
        // below.
        ASSERT_TRUE(SND_fn_bReserveWaveMarkers(pArray, pArray->m_ulCount + 1));
        char* szCopy = static_cast<char*>(SND_fn_pAlloc(static_cast<u32>(std::strlen(szName) + 1)));
        std::strcpy(szCopy, szName);
        pArray->m_pElements[pArray->m_ulCount++] = {szCopy, ulValue};
    }
    // As the theme channels queue one: only under a key that has a node.
    static bool QueueNotification(s32 lKey, u32 ulValue)
    {
        sndCMap* pMap = SND_fn_pGetResourceNotificationMap();
        sndCMapNode* pNode = pMap->Find(static_cast<u32>(lKey));
        if (pNode == pMap->GetHead())
            return false;
        auto* pArray = static_cast<SND_st_ResourceNotificationArray*>(pNode->m_pValue);
        const u32 ulCount = pArray->GetCount();
        // ASSERT_TRUE returns without a value on failure, which a function returning bool can't
        // do, hence EXPECT_TRUE.
        EXPECT_TRUE(pArray->Resize(ulCount + 1));
        (*pArray)[ulCount] = {1, 2, 3, 4, ulValue, 0xFFFFFFFFu};
        return true;
    }
    static void Frame() { SND_fn_vDispatchNotifications(SND_fn_pTakePendingNotifications()); }
};

TEST_F(SND_Notifications, EachRegisteredKeyGetsItsPendingItemsOnceWithTheirCount)
{
    SND_fn_vSetWaveMarkerCallBack(1, &Markers<'a'>);
    SND_fn_vSetWaveMarkerCallBack(2, &Markers<'b'>);
    SND_fn_vSetNotificationCallBack(SND_E_NotifyResources, 3, &Notifications);
    EXPECT_TRUE(SND_fn_bHasWaveMarkerCallBack(1));
    // Key 3 has a resource callback only, and the two kinds are registered apart.
    EXPECT_FALSE(SND_fn_bHasWaveMarkerCallBack(3));
    EXPECT_FALSE(QueueNotification(4, 9));
    QueueMarker(1, "m1", 10);
    QueueMarker(1, "m2", 11);
    QueueMarker(5, "nobody", 12);  // a key without callback: dropped
    ASSERT_TRUE(QueueNotification(3, 20));

    Frame();
    // Key 1's two markers arrive in one call and key 3's notification in another; key 2 has
    // nothing pending and isn't called.
    ASSERT_EQ(g_Deliveries.size(), 2u);
    EXPECT_EQ(g_Deliveries[0].m_Listener, "a");
    EXPECT_EQ(g_Deliveries[0].m_ulCount, 2u);
    EXPECT_EQ(g_Deliveries[0].m_Values, (std::vector<u32>{10, 11}));
    EXPECT_EQ(g_Deliveries[1].m_Listener, "n");
    EXPECT_EQ(g_Deliveries[1].m_Values, (std::vector<u32>{20}));

    // Taken out: the next frame has nothing.
    g_Deliveries.clear();
    EXPECT_EQ(SND_fn_pTakePendingNotifications(), nullptr);
    // Key 2 was registered before the first frame: a callback stays registered from one frame to
    // the next.
    QueueMarker(2, "m3", 13);
    Frame();
    ASSERT_EQ(g_Deliveries.size(), 1u);
    EXPECT_EQ(g_Deliveries[0].m_Listener, "b");
}

TEST_F(SND_Notifications, ClearingAKeyDropsItsPendingItemsWithoutACall)
{
    SND_fn_vSetWaveMarkerCallBack(1, &Markers<'a'>);
    QueueMarker(1, "m1", 10);
    SND_fn_vSetWaveMarkerCallBack(1, nullptr);
    EXPECT_FALSE(SND_fn_bHasWaveMarkerCallBack(1));
    Frame();
    EXPECT_TRUE(g_Deliveries.empty());

    // A new callback on the key starts with nothing pending.
    SND_fn_vSetWaveMarkerCallBack(1, &Markers<'a'>);
    QueueMarker(1, "m2", 11);
    // Replacing the callback directly, with no null in between, also drops "m2": neither "a" nor
    // "c" gets it.
    SND_fn_vSetWaveMarkerCallBack(1, &Markers<'c'>);
    Frame();
    EXPECT_TRUE(g_Deliveries.empty());
}

TEST_F(SND_Notifications, AKeyClearedBetweenTakeOutAndDispatchReceivesNothing)
{
    SND_fn_vSetWaveMarkerCallBack(1, &Markers<'a'>);
    SND_fn_vSetWaveMarkerCallBack(2, &Markers<'b'>);
    QueueMarker(1, "m1", 10);
    QueueMarker(2, "m2", 11);
    SND_st_PendingNotifications* pPending = SND_fn_pTakePendingNotifications();
    ASSERT_NE(pPending, nullptr);
    // "m1" is already in the taken batch, so the dispatch itself has to notice that key 1 no
    // longer has a callback.
    SND_fn_vSetWaveMarkerCallBack(1, nullptr);
    SND_fn_vDispatchNotifications(pPending);
    ASSERT_EQ(g_Deliveries.size(), 1u);
    EXPECT_EQ(g_Deliveries[0].m_Listener, "b");
}

// A callback that clears its own key while it is being called.
void ClearsItself(u32, const void*)
{
    g_Deliveries.push_back({"self", 0, {}});
    SND_fn_vSetWaveMarkerCallBack(6, nullptr);
}

TEST_F(SND_Notifications, ACallbackMayCallTheSoundEngineDuringTheDispatch)
{
    SND_fn_vSetWaveMarkerCallBack(6, &ClearsItself);
    QueueMarker(6, "m", 1);
    Frame();
    ASSERT_EQ(g_Deliveries.size(), 1u);
    // The clearing made inside the callback has taken effect once the dispatch returns.
    EXPECT_FALSE(SND_fn_bHasWaveMarkerCallBack(6));
}

}  // namespace
