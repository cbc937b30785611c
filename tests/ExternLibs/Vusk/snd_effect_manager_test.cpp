/*
 * Drives the effect registry and the chain functions from the caller's side and checks results,
 * ids and log text together. Registry tests build their own CEffectManager, so ids start at 0
 * there; the test of the private effects works on the shared instance and measures ids from the
 * first one it receives. Chains are built independently of any registry: ids in them are looked up
 * when an effect is created from an entry. Expected log counts cover the whole test so far,
 * because the capture is a fixture member that is not cleared in between.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effect_manager.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effects.h"
#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"
#include "trov/filesystem/fs_test_support.h"

#include "trov/core/trov_memory_count.h"

#include <gtest/gtest.h>

namespace {

// Four distinct callback pairs.
template <int N>
s32 CreateNothing(u32, CEffect** ppEffect)
{
    *ppEffect = nullptr;
    // The different return value keeps the instantiations from being identical code. A linker that
    // folds identical functions could otherwise give two of them one address, and two pairs would
    // then look like the same effect.
    return N;
}
template <int N>
s32 DestroyNothing(u32, CEffect*)
{
    return N;
}
const SND_st_EffectCallbacks kPairs[] = {{&CreateNothing<0>, &DestroyNothing<0>},
                                         {&CreateNothing<1>, &DestroyNothing<1>},
                                         {&CreateNothing<2>, &DestroyNothing<2>},
                                         {&CreateNothing<3>, &DestroyNothing<3>}};

class SND_EffectManager : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, after the test body's locals, so a registry declared
    // in a test is gone before this scope ends.
    snd_fake::SoundMemoryScope m_Memory;
    kova_test::LogCapture m_Log;
};

TEST_F(SND_EffectManager, AFreshRegistryHandsOutIdsFromZeroAndNeverAgain)
{
    CEffectManager registry;
    for (u32 i = 0; i < 4; ++i) {
        // 99 is a value no registration here can return, so a call that forgot to write the id
        // would be noticed.
        u32 ulId = 99;
        ASSERT_EQ(registry.RegisterEffect(&kPairs[i], &ulId), 0);
        EXPECT_EQ(ulId, i);
        EXPECT_TRUE(registry.IsEffectRegistered(i));
    }
    EXPECT_EQ(registry.UnregisterEffect(3), 0);
    EXPECT_FALSE(registry.IsEffectRegistered(3));
    u32 ulId = 99;
    // Pair 3 had id 3 before. It is accepted again, since it is no longer registered, but gets 4:
    // ids come from a counter and not from the first free place.
    ASSERT_EQ(registry.RegisterEffect(&kPairs[3], &ulId), 0);
    EXPECT_EQ(ulId, 4u);
    EXPECT_EQ(registry.UnregisterEffect(3), SND_C_lEffectFail);
    EXPECT_EQ(m_Log.CountContaining("Could not unregister this Effect ID (3), because it is not registered"), 1u);
    // Emptying the registry leaves its destructor nothing to report. Id 3 is left out because it
    // was refused just above.
    for (u32 i : {0u, 1u, 2u, 4u})
        EXPECT_EQ(registry.UnregisterEffect(i), 0);
}

TEST_F(SND_EffectManager, RefusedRegistrations)
{
    CEffectManager registry;
    u32 ulFirst = 0;
    ASSERT_EQ(registry.RegisterEffect(&kPairs[0], &ulFirst), 0);
    struct Case {
        SND_st_EffectCallbacks m_stPair;
        const char* m_szMessage;
    };
    // The first case holds a copy of kPairs[0] at another address, so the duplicate has to be
    // found by comparing the callbacks, not the address of the struct.
    const Case cases[] = {
        {kPairs[0], "This effect is already registered (ID = 0)"},
        {{nullptr, &DestroyNothing<1>}, "SND_RegisterEffect -> Invalid CreateFx callback value (should not be NULL)"},
        {{&CreateNothing<1>, nullptr}, "SND_RegisterEffect -> Invalid DestroyFx callback value (should not be NULL)"},
    };
    for (const Case& c : cases) {
        u32 ulId = 77;
        EXPECT_EQ(registry.RegisterEffect(&c.m_stPair, &ulId), SND_C_lEffectFail) << c.m_szMessage;
        // A refusal leaves the caller's id as it was.
        EXPECT_EQ(ulId, 77u);
        EXPECT_EQ(m_Log.CountContaining(c.m_szMessage), 1u) << c.m_szMessage;
    }
    // Three refusals used up no id: one successful registration took 0, so the next is still 1.
    EXPECT_EQ(registry.GetNextId(), 1u);
    registry.UnregisterEffect(ulFirst);
}

TEST_F(SND_EffectManager, ARegistryLeftWithEffectsReportsItAndFreesThem)
{
    // Baseline for the leak check below; it is taken before the registry exists so that the
    // registry's own blocks count too.
    const u32 ulLive = Trov::GetLiveBlockCount();
    {
        CEffectManager registry;
        u32 ulId;
        registry.RegisterEffect(&kPairs[0], &ulId);
        registry.RegisterEffect(&kPairs[1], &ulId);
        // ulId was overwritten by the second registration, so the first effect is named by its
        // known id 0. Id 1 stays behind for the destructor to report and free.
        registry.UnregisterEffect(0);
    }
    EXPECT_EQ(Trov::GetLiveBlockCount(), ulLive);
    EXPECT_EQ(m_Log.CountContaining("CEffectManager::~CEffectManager() -> Not all effects have been unregistered"), 1u);
    {
        CEffectManager registry;
        u32 ulId;
        registry.RegisterEffect(&kPairs[0], &ulId);
        registry.UnregisterEffect(ulId);
    }
    // The count is still the 1 from the first registry, so the second one, emptied before its
    // scope ended, reported nothing.
    EXPECT_EQ(m_Log.CountContaining("Not all effects have been unregistered"), 1u);
}

TEST_F(SND_EffectManager, ChainsCopyTheirEntries)
{
    const u32 ulLive = Trov::GetLiveBlockCount();
    SND_st_EffectChainEntry stA = {7, 70};
    SND_st_EffectChainEntry stB = {8, 80};
    // stA appears twice on purpose: positions 0 and 2 must become two separate copies, not one
    // shared entry.
    const SND_st_EffectChainEntry* apEntries[] = {&stA, &stB, &stA};
    VUSKFXCHAINHANDLE hChain = nullptr;
    // The first argument is a size in bytes, not a count. Three pointers give 3 * sizeof(pointer),
    // which the chain turns back into m_ulCount = 3.
    ASSERT_EQ(CreateEffectChain(sizeof apEntries, apEntries, &hChain), 0);
    // Changing the source after creation shows whether the chain kept its own copy: entry 0 must
    // still read 7.
    stA.m_ulEffectId = 0;
    ASSERT_EQ(hChain->m_ulCount, 3u);
    EXPECT_GE(hChain->m_ulCapacity, 3u);
    EXPECT_EQ(hChain->m_ppEntries[0]->m_ulEffectId, 7u);
    EXPECT_EQ(hChain->m_ppEntries[1]->m_ulArgument, 80u);
    EXPECT_NE(hChain->m_ppEntries[0], hChain->m_ppEntries[2]);
    EXPECT_EQ(DestroyEffectChain(&hChain), 0);
    EXPECT_EQ(hChain, nullptr);
    EXPECT_EQ(Trov::GetLiveBlockCount(), ulLive);
}

TEST_F(SND_EffectManager, RefusedChains)
{
    const SND_st_EffectChainEntry stA = {7, 70};
    const SND_st_EffectChainEntry* apEntries[] = {&stA, nullptr};
    // A non-null start value proves that a refused call writes null to the handle. The pointer is
    // never followed.
    VUSKFXCHAINHANDLE hChain = reinterpret_cast<VUSKFXCHAINHANDLE>(this);
    EXPECT_EQ(CreateEffectChain(0, apEntries, &hChain), SND_C_lEffectFail);
    EXPECT_EQ(hChain, nullptr);
    EXPECT_EQ(m_Log.CountContaining("CreateEffectChain -> Invalid number of effects, should be greater than 0"), 1u);
    EXPECT_EQ(CreateEffectChain(sizeof apEntries, nullptr, &hChain), SND_C_lEffectFail);
    // The array itself is valid here but its second entry is null, which refuses the whole chain.
    // Together with the null array before it, that makes the 2 pointer messages counted below.
    EXPECT_EQ(CreateEffectChain(sizeof apEntries, apEntries, &hChain), SND_C_lEffectFail);
    EXPECT_EQ(hChain, nullptr);
    EXPECT_EQ(m_Log.CountContaining("CreateEffectChain -> Invalid Pointer"), 2u);
    // hChain is null after the refusals, so this is the case of destroying a chain that does not
    // exist.
    EXPECT_EQ(DestroyEffectChain(&hChain), SND_C_lEffectFail);
    EXPECT_EQ(m_Log.CountContaining("DestroyEffectChain -> Invalid VUSKFXCHAINHANDLE Object"), 1u);
}

TEST_F(SND_EffectManager, AChainNamingAnUnregisteredIdFailsOnlyWhenAnEffectIsMadeFromIt)
{
    CEffectManager registry;
    const SND_st_EffectChainEntry stEntry = {5, 0};
    const SND_st_EffectChainEntry* apEntries[] = {&stEntry};
    VUSKFXCHAINHANDLE hChain = nullptr;
    // Creation succeeds although id 5 is unknown, because the chain does not consult a registry.
    ASSERT_EQ(CreateEffectChain(sizeof apEntries, apEntries, &hChain), 0);
    CEffect* pEffect = reinterpret_cast<CEffect*>(this);
    EXPECT_EQ(registry.CreateEffect(hChain->m_ppEntries[0], &pEffect), SND_C_lEffectFail);
    EXPECT_EQ(m_Log.CountContaining("Could not create effect, this Effect ID (5), has not beent registered"), 1u);
    EXPECT_EQ(registry.DestroyEffect(hChain->m_ppEntries[0], pEffect), SND_C_lEffectFail);
    EXPECT_EQ(m_Log.CountContaining("Could not destroy effect, this Effect ID (5), has not been registered"), 1u);
    EXPECT_EQ(registry.DestroyEffect(hChain->m_ppEntries[0], nullptr), SND_C_lEffectFail);
    // This shorter text also matches the message counted just before. The total staying at 1 means
    // the null effect was refused without adding such a message.
    EXPECT_EQ(m_Log.CountContaining("Could not destroy effect"), 1u);
    DestroyEffectChain(&hChain);
}

TEST_F(SND_EffectManager, ThePrivateEffectsAndTheirChain)
{
    SND_st_PrivateEffectIds* pIds = SND_fn_pGetPrivateEffectIds();
    ASSERT_EQ(SND_fn_lRegisterPrivateEffects(pIds), 0);
    // The registry is shared by the process, so earlier registrations may have moved its counter.
    // The ids are therefore checked as offsets from the first.
    const u32 ulFirst = pIds->m_ulLowPass;
    EXPECT_EQ(pIds->m_ulBandPass, ulFirst + 1);
    EXPECT_EQ(pIds->m_ulOcclusionFilter, ulFirst + 2);
    EXPECT_EQ(pIds->m_ulEmpty, ulFirst + 3);

    ASSERT_EQ(SND_fn_lCreatePrivateEffectChain(), 0);
    VUSKFXCHAINHANDLE hChain = SND_fn_hGetPrivateEffectChain();
    ASSERT_NE(hChain, nullptr);
    ASSERT_EQ(hChain->m_ulCount, 2u);
    // The chain order is not the registration order: the occlusion filter, registered third, comes
    // first, and the low-pass, registered first, comes second.
    EXPECT_EQ(hChain->m_ppEntries[0]->m_ulEffectId, pIds->m_ulOcclusionFilter);
    EXPECT_EQ(hChain->m_ppEntries[1]->m_ulEffectId, pIds->m_ulLowPass);

    CEffectManager& registry = CEffectManager::GetInstance();
    for (u32 i = 0; i < 2; ++i) {
        CEffect* pEffect = nullptr;
        ASSERT_EQ(registry.CreateEffect(hChain->m_ppEntries[i], &pEffect), 0);
        ASSERT_NE(pEffect, nullptr);
        s32 lMode = 0;
        EXPECT_EQ(pEffect->GetMode(&lMode), 0);
        EXPECT_EQ(lMode, 1);
        EXPECT_EQ(registry.DestroyEffect(hChain->m_ppEntries[i], pEffect), 0);
    }

    // The chain goes first, while the ids its entries name are still registered.
    SND_fn_vDestroyPrivateEffectChain();
    EXPECT_EQ(SND_fn_hGetPrivateEffectChain(), nullptr);
    EXPECT_EQ(SND_fn_lUnregisterPrivateEffects(pIds), 0);
    EXPECT_EQ(pIds->m_ulLowPass, 0u);
    EXPECT_FALSE(registry.IsEffectRegistered(ulFirst));
    // The unregistered ids keep their place so they are never handed out again.
    EXPECT_EQ(registry.GetNextId(), ulFirst + 4);
    // The mixer's stop runs again when its manager is freed: nothing is left
    // to take back, and nothing is reported.
    EXPECT_EQ(SND_fn_lUnregisterPrivateEffects(pIds), 0);
    // Covers both unregister calls, so the second one, made with the ids already set back, did not
    // try them against the registry.
    EXPECT_EQ(m_Log.CountContaining("Could not unregister"), 0u);
}

}  // namespace
