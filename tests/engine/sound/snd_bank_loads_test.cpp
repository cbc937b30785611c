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
#include "engine/ai/ai_resources.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/sound/snd_context.h"
#include "engine/sound/snd_sound.h"
#include "engine/sound/snd_sound_folder_fixture.h"
#include "engine/world/wor_arrays.h"
#include "tools/lib/sound_binding_writer.h"
#include "tools/lib/trov_big_writer.h"
#include "tools/lib/vusk_object_writer.h"

namespace {

using KovaTools::Bytes;

constexpr u32 kCommonData = 0x30000001;
constexpr u32 kLocalData = 0x30000002;
// Atomic ids add their kind to the editor ids.
constexpr u32 kPlayEvent = 0x1, kStopEvent = 0x2, kSilenceResource = 0x1;
constexpr u32 kPlay = KovaTools::kVuskEventKind | kPlayEvent;
constexpr u32 kStop = KovaTools::kVuskEventKind | kStopEvent;
constexpr u32 kSilence = KovaTools::kVuskResourceKind | kSilenceResource;

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::string Name(u32 ulId)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "%08x.bao", ulId);
    return sz;
}

class SND_BankLoads : public kova_test::SoundFolderTest {
protected:
    void Start()
    {
        LoadVolumeLines();
        WriteFile(Name(0x40000000), KovaTools::WriteVuskProject(KovaTools::VuskProject{}));

        // Each data object has a copy in and out of the language folder.
        KovaTools::TrovBigWriter archive(KovaTools::SoundArchiveOptions());
        archive.AddStored("BankList.dat", KovaTools::WriteBankList({{0x91, {kCommonData, kPlay, kStop, kSilence}}}));
        archive.AddStored("LocalisedBankList.dat", KovaTools::WriteBankList({{0x92, {kLocalData}}}));
        for (u32 id : {kCommonData, kLocalData}) {
            archive.AddStored(Name(id), KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, Text("common")));
            archive.AddStored("english\\" + Name(id),
                              KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, Text("english")));
        }
        archive.AddStored(Name(kPlay), KovaTools::WriteVuskEvent(
                                           KovaTools::VuskEvent::Resource(kPlayEvent, 1, kSilenceResource)));
        archive.AddStored(Name(kStop), KovaTools::WriteVuskEvent(KovaTools::VuskEvent::Stop(kStopEvent, kPlayEvent)));
        archive.AddStored(Name(kSilence),
                          KovaTools::WriteVuskResource(KovaTools::VuskSilence(kSilenceResource, 2.5f)));
        WriteFile("sound.big", archive.Build());
        ASSERT_TRUE(SND_fn_bStartSound(nullptr, nullptr));
        ASSERT_EQ(g_pstSoundContext->m_ucReady, 1);
        // The start gives the loader its pending-work callback once per
        // program; this test's loader is new.
        const ENG_st_Array& stWork = LOA_fn_pGetLoader()->m_stPendingWork;
        bool bFound = false;
        const auto* pfnCallbacks = ENG_fn_pArrayData<LOA_fn_ulPendingWorkCallback>(&stWork);
        for (u32 i = 0; i < stWork.m_ulCount; ++i)
            bFound = bFound || pfnCallbacks[i] == &SND_fn_bWakeLoadUpdateThread;
        if (!bFound)
            LOA_fn_vAddPendingWorkCallback(&SND_fn_bWakeLoadUpdateThread);
    }
    // Queued loads counted as the loader counts them, then waited for.
    static void LoadBanks()
    {
        LOA_fn_pGetLoader()->vRunIdleCallbacks();
        LOA_fn_vWaitForAllLoads();
    }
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
    // The banks go before the sound stops.
    static void UnloadBanks(std::initializer_list<u32> keys)
    {
        for (u32 k : keys)
            EXPECT_TRUE(SND_fn_bRequestBankUnload(k));
        SND_fn_vProcessBankRequests(g_pstSoundContext);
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
    KovaTools::BankGroup g;
    g.flags = SND_C_ucBankGroupExplicitKey;
    g.bankKey = 0x91;
    KovaTools::SoundBank b;
    b.bankKey = 0x92;
    KovaTools::BigFileWriter w;
    w.Add(0x5000, SND_C_uwTypeBankGroup, KovaTools::MakeBankGroupEntry(g));
    w.Add(0x5001, SND_C_uwTypeSoundBank, KovaTools::MakeEntry(KovaTools::WriteSoundBank(b)));
    const std::string path = (m_Sound / "main.big").string();
    ASSERT_TRUE(w.Write(path));
    BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
    ASSERT_TRUE(km->bOpen(path.c_str()) && km->bReadKeyTable());
    void* apLoaded[2] = {};
    for (u32 i = 0; i < 2; ++i)
        LOA_fn_pGetLoader()->bLoadIndex(BIG_fn_lKeyToIndex(0x5000 + i), 1, nullptr, &apLoaded[i]);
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

}  // namespace
