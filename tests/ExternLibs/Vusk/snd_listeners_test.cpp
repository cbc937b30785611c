/*
 * Exercises the position caches through which users of one sound object share its position and
 * velocity. A get finds or makes the cache for a type and object and adds a reference, which a
 * release gives back. The type's registry finds caches by client key and object, while the global
 * cache registry invalidates and refreshes the listed ones once a frame. Counting callbacks show
 * when a value was really read.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_listeners.h"

#include "ExternLibs/Vusk/snd_object_types_fixture.h"

namespace {

using namespace snd_object_test;

// The callbacks get no context pointer, so their counts live in globals that SetUp must clear for
// each test.
u32 g_ulPositionCalls = 0;
u32 g_ulVelocityCalls = 0;
// Answers the object number as x, so a test can see which object was read.
void Position(u32 ulObject, _SND_tdstVectorFloat* pOut)
{
    ++g_ulPositionCalls;
    *pOut = {static_cast<f32>(ulObject), 0.0f, 0.0f};
}
void Velocity(u32, _SND_tdstVectorFloat* pOut)
{
    ++g_ulVelocityCalls;
    *pOut = {0.0f, 1.0f, 0.0f};
}

class SND_Listeners : public ObjectTypesFixture {
protected:
    void SetUp() override
    {
        ObjectTypesFixture::SetUp();
        g_ulPositionCalls = g_ulVelocityCalls = 0;
        _SND_tdstObjectTypeCallbacks stCallbacks = {};
        stCallbacks.m_pfnPosition = &Position;
        stCallbacks.m_pfnVelocity = &Velocity;
        // The tests use types 0 and 1 by number, so the handles must come out in this order.
        ASSERT_EQ(SND_fn_hAddSoundObjectType(&stCallbacks, nullptr), 0);
        ASSERT_EQ(SND_fn_hAddSoundObjectType(&stCallbacks, nullptr), 1);
        m_pRegistry = SND_fn_pGetObjectType(0)->m_pRegistry;
    }
    // One frame: every cache of an alive instance invalidated, then read
    // once.
    static void Frame()
    {
        SND_fn_pGetCacheRegistry()->InvalidateAll();
        // Only stale caches are read here, so without the invalidation before it a frame would
        // make no calls.
        SND_fn_pGetCacheRegistry()->RefreshStale();
    }
    SND_cl_TypeCacheRegistry* m_pRegistry = nullptr;
};

TEST_F(SND_Listeners, TwoUsersOfAnObjectShareOneCacheReadOncePerFrame)
{
    // The last argument decides whether the cache is also listed in the global registry and so
    // refreshed by Frame.
    SND_cl_PositionCache* pFirst = SND_fn_pGetPositionCache(0, 42, true);
    SND_cl_PositionCache* pSecond = SND_fn_pGetPositionCache(0, 42, true);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst, pSecond);
    EXPECT_EQ(pFirst->GetRefCount(), 2);
    // Another object or another type: another cache.
    SND_cl_PositionCache* pOther = SND_fn_pGetPositionCache(0, 43, false);
    SND_cl_PositionCache* pOtherType = SND_fn_pGetPositionCache(1, 42, false);
    EXPECT_NE(pOther, pFirst);
    EXPECT_NE(pOtherType, pFirst);

    for (int frame = 0; frame < 3; ++frame) {
        Frame();
        EXPECT_EQ(pFirst->GetPosition().x, 42.0f);
        EXPECT_EQ(pSecond->GetVelocity().y, 1.0f);
    }
    // Three frames give three calls: the getters find fresh values and add none, and the two
    // unlisted caches are not refreshed.
    EXPECT_EQ(g_ulPositionCalls, 3u);
    EXPECT_EQ(g_ulVelocityCalls, 3u);

    // A cache outside the frame's list is read by its getters while stale.
    EXPECT_EQ(pOther->GetPosition().x, 43.0f);
    // The second read is answered from the first, so the count goes from 3 to 4 and not to 5.
    EXPECT_EQ(pOther->GetPosition().x, 43.0f);
    EXPECT_EQ(g_ulPositionCalls, 4u);
    // A new object makes the held position stale, or the next read would still answer 43.
    pOther->SetObject(44);
    EXPECT_EQ(pOther->GetPosition().x, 44.0f);

    // pFirst and pSecond are the same cache, released twice for its two references.
    for (SND_cl_PositionCache* p : {pFirst, pSecond, pOther, pOtherType})
        SND_fn_vReleasePositionCache(p);
}

TEST_F(SND_Listeners, TheLastReleaseDestroysTheCacheAndBothRegistriesForgetIt)
{
    SND_cl_PositionCache* pCache = SND_fn_pGetPositionCache(0, 42, true);
    // The result is dropped on purpose: only the second reference matters, and both releases go
    // through pCache.
    SND_fn_pGetPositionCache(0, 42, true);
    ASSERT_NE(pCache, nullptr);
    EXPECT_EQ(pCache->GetRegistryCount(), 2u);
    EXPECT_EQ(m_pRegistry->GetCacheCount(), 1u);
    EXPECT_EQ(SND_fn_pGetCacheRegistry()->GetCount(), 1u);

    SND_fn_vReleasePositionCache(pCache);
    EXPECT_EQ(m_pRegistry->FindCache(SND_fn_lGetClientKey(), 42), pCache);
    SND_fn_vReleasePositionCache(pCache);
    // pCache is dangling from here on, so the checks ask the registries and not the cache.
    EXPECT_EQ(m_pRegistry->GetCacheCount(), 0u);
    EXPECT_EQ(m_pRegistry->FindCache(SND_fn_lGetClientKey(), 42), nullptr);
    EXPECT_EQ(SND_fn_pGetCacheRegistry()->GetCount(), 0u);

    // The next user makes a fresh one.
    SND_cl_PositionCache* pAgain = SND_fn_pGetPositionCache(0, 42, false);
    ASSERT_NE(pAgain, nullptr);
    EXPECT_EQ(pAgain->GetRefCount(), 1);
    SND_fn_vReleasePositionCache(pAgain);
}

TEST_F(SND_Listeners, ADestroyedRegistryLeavesEveryCachesSet)
{
    SND_cl_PositionCache* pCache = SND_fn_pGetPositionCache(0, 42, true);
    SND_cl_PositionCache* pOther = SND_fn_pGetPositionCache(0, 43, false);
    ASSERT_NE(pCache, nullptr);
    ASSERT_NE(pOther, nullptr);
    SND_fn_pGetTypeRegistryList()->DeleteRegistry(m_pRegistry);
    // Clearing the type's pointer keeps later code from following the deleted registry.
    SND_fn_pGetObjectType(0)->m_pRegistry = nullptr;
    // The listed cache goes from two registries to one, the unlisted one from one to none.
    EXPECT_EQ(pCache->GetRegistryCount(), 1u);
    EXPECT_TRUE(pCache->IsListedIn(SND_fn_pGetCacheRegistry()));
    EXPECT_EQ(pOther->GetRegistryCount(), 0u);
    // The callbacks went with the registry: the cache answers what it holds.
    EXPECT_EQ(pOther->GetPosition().x, 0.0f);
    SND_fn_vReleasePositionCache(pCache);
    SND_fn_vReleasePositionCache(pOther);
    // A release must still take the cache off the global list when the type's registry is already
    // gone.
    EXPECT_EQ(SND_fn_pGetCacheRegistry()->GetCount(), 0u);
    // Unknown types have no cache.
    EXPECT_EQ(SND_fn_pGetPositionCache(7, 42, false), nullptr);
}

}  // namespace
