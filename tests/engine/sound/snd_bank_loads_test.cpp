// Banks loaded by the sound engine itself after a full sound start against a
// sound folder beside the test program: the localised list's objects come
// from the language folder of the bank archive and the common list's from
// outside it, and a bank group entry's duration is its event's length.
#include "engine/sound/snd_banks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"
#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"
#include "engine/ai/ai_resources.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/sound/snd_bank_requests.h"
#include "engine/sound/snd_context.h"
#include "engine/sound/snd_load_update_thread.h"
#include "engine/sound/snd_sound.h"
#include "tests/engine/sound/snd_started_fixture.h"
#include "engine/world/wor_arrays.h"
#include "tools/lib/sound_binding_writer.h"
#include "tools/lib/trov_big_writer.h"
#include "tools/lib/vusk_object_writer.h"

namespace {

using KovaTools::Bytes;
using namespace kova_test;

class SND_BankLoads : public kova_test::StartedSoundTest {
protected:
    // The bytes of a loaded data object.
    static std::string Loaded(u32 ulId)
    {
        SNDObjectHandle h = SND_fn_hLoadAtomicObject(ulId);
        const auto* p = static_cast<const char*>(h.GetObject());
        std::string s = p ? std::string(p, SND_fn_ulGetAtomicObjectSize(p)) : std::string();
        h.Release();
        SND_fn_vUnloadAtomicObject(ulId);
        return s;
    }
};

TEST_F(SND_BankLoads, TheLocalisedListsObjectsComeFromTheLanguageFolder)
{
    Start();
    EXPECT_TRUE(SND_fn_bRequestBankLoad(0x91));
    EXPECT_TRUE(SND_fn_bRequestBankLoad(0x92));
    LoadBanks();
    EXPECT_EQ(Loaded(kCommonData), "common");
    EXPECT_EQ(Loaded(kLocalData), "english");
    EXPECT_EQ(g_pstSoundContext->m_ucLocalisedLoad, 0);
    UnloadBanks({0x91, 0x92});
}

TEST_F(SND_BankLoads, AnEntrysDurationIsItsEventsLength)
{
    Start();
    EXPECT_TRUE(SND_fn_bRequestBankLoad(0x91));
    LoadBanks();
    SND_st_BankGroup* pGroup = SND_fn_pstNewBankGroup();
    for (u32 ulEvent : {kPlayEvent, kStopEvent, 0x99u}) {
        SND_st_BankGroupEntry* e = SND_fn_pstNewBankGroupEntry();
        e->m_ucIndex = u8(pGroup->m_stEntries.m_ulCount);
        e->m_pstEvent->m_ulEditorId = ulEvent;
        WOR_fn_lPtrArrayAdd(&pGroup->m_stEntries, e);
    }
    pGroup->m_uwRefCount = 1;
    EXPECT_FLOAT_EQ(SND_fn_fGetBankGroupEntryDuration(pGroup, 0), 2.5f);
    EXPECT_EQ(SND_fn_fGetBankGroupEntryDuration(pGroup, 1), -1.0f);  // not a resource event
    EXPECT_EQ(SND_fn_fGetBankGroupEntryDuration(pGroup, 2), 0.0f);   // an event not loaded
    SND_fn_vReleaseBankGroup(pGroup);
    UnloadBanks({0x91});
}

TEST_F(SND_BankLoads, AiDataDropsItsBanksAndGroupsThroughTheirReleases)
{
    Start();
    void* apLoaded[2] = {};
    ASSERT_TRUE(AskForAGroupAndABank(m_Sound.string(), apLoaded));
    BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
    LOA_fn_vWaitForAllLoads();
    ASSERT_NE(apLoaded[0], nullptr);
    ASSERT_NE(apLoaded[1], nullptr);
    EXPECT_EQ(SND_fn_ulGetBankRequestCount(0x91), 1u);
    EXPECT_EQ(SND_fn_ulGetBankRequestCount(0x92), 1u);
    for (void* p : apLoaded)
        EXPECT_EQ(AI_fn_lReleaseResourceReference(p), 1);
    EXPECT_EQ(SND_fn_ulGetBankRequestCount(0x91), 0u);
    EXPECT_EQ(SND_fn_ulGetBankRequestCount(0x92), 0u);
    EXPECT_EQ(km->pGetObject(BIG_fn_lKeyToIndex(0x5000)), nullptr);
    EXPECT_EQ(km->pGetObject(BIG_fn_lKeyToIndex(0x5001)), nullptr);
    SND_fn_vProcessBankRequests(g_pstSoundContext);
    km->vClose(true);
}

// The game frees its world (its banks' unloads are queued) and closes the
// sound before the load and update thread's next pass: the stop does that
// pass, and the sound engine goes with every object unloaded instead of
// reporting them still loaded.
class SND_BankLoadsAtStop : public kova_test::StartedSoundTest {
protected:
    snd_fake::SoundErrors m_Errors;
};

TEST_F(SND_BankLoadsAtStop, TheBanksStillQueuedForUnloadAreUnloadedBeforeTheSoundEngineGoes)
{
    Start();
    ASSERT_TRUE(SND_fn_bRequestBankLoad(0x91));
    LoadBanks();
    SND_fn_vStopLoadUpdateThread();
    ASSERT_TRUE(SND_fn_bRequestBankUnload(0x91));
    u32 ulQueued = 0;
    ASSERT_EQ(SND_fn_ulGetQueuedBankUnloads(&ulQueued, 1), 1u);
    SND_fn_vStopSound(g_pstSoundContext);
    EXPECT_EQ(SND_fn_ulGetQueuedBankUnloads(&ulQueued, 1), 0u);
    for (const auto& e : m_Errors.All())
        ADD_FAILURE() << e.m_Text;
}

}  // namespace
