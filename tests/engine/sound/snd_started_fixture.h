#pragma once
// The sound module started over a sound folder with a project (the test's
// own, or an empty one), the two archives and a bank 0x91 whose events play:
// kPlayEvent plays a silence of 2.5 s, kStopEvent stops it. The localised
// bank 0x92 holds one data object in and out of the language folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/sound/snd_banks.h"
#include "engine/sound/snd_context.h"
#include "engine/sound/snd_sound.h"
#include "engine/sound/snd_sound_folder_fixture.h"
#include "engine/world/wor_arrays.h"
#include "tools/lib/sound_binding_writer.h"
#include "tools/lib/trov_big_writer.h"
#include "tools/lib/vusk_object_writer.h"

namespace kova_test {

constexpr u32 kCommonData = 0x30000001;
constexpr u32 kLocalData = 0x30000002;
// Atomic ids add their kind to the editor ids.
constexpr u32 kPlayEvent = 0x1, kStopEvent = 0x2, kSilenceResource = 0x1;
constexpr u32 kPlay = KovaTools::kVuskEventKind | kPlayEvent;
constexpr u32 kStop = KovaTools::kVuskEventKind | kStopEvent;
constexpr u32 kSilence = KovaTools::kVuskResourceKind | kSilenceResource;

inline KovaTools::Bytes RawText(const std::string& text)
{
    return KovaTools::Bytes(text.begin(), text.end());
}

inline std::string Name(u32 ulId)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "%08x.bao", ulId);
    return sz;
}

class StartedSoundTest : public SoundFolderTest {
protected:
    void Start(const KovaTools::VuskProject& project = {})
    {
        LoadVolumeLines();
        WriteFile(Name(0x40000000), KovaTools::WriteVuskProject(project));

        // Each data object has a copy in and out of the language folder.
        KovaTools::TrovBigWriter archive(KovaTools::SoundArchiveOptions());
        archive.AddStored("BankList.dat", KovaTools::WriteBankList({{0x91, {kCommonData, kPlay, kStop, kSilence}}}));
        archive.AddStored("LocalisedBankList.dat", KovaTools::WriteBankList({{0x92, {kLocalData}}}));
        for (u32 id : {kCommonData, kLocalData}) {
            archive.AddStored(Name(id), KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, RawText("common")));
            archive.AddStored("english\\" + Name(id),
                              KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, RawText("english")));
        }
        archive.AddStored(Name(kPlay), KovaTools::WriteVuskEvent(
                                           KovaTools::VuskEvent::Resource(kPlayEvent, 1, kSilenceResource)));
        archive.AddStored(Name(kStop), KovaTools::WriteVuskEvent(KovaTools::VuskEvent::Stop(kStopEvent, kPlayEvent)));
        archive.AddStored(Name(kSilence),
                          KovaTools::WriteVuskResource(KovaTools::VuskSilence(kSilenceResource, 2.5f)));
        WriteFile("sound.big", archive.Build());
        ASSERT_TRUE(SND_fn_bStartSound(nullptr, nullptr));
        ASSERT_EQ(g_pstSoundContext->m_ucReady, 1);
        GiveLoaderTheWakeCallback();
    }
    // Queued loads counted as the loader counts them, then waited for.
    static void LoadBanks()
    {
        LOA_fn_pGetLoader()->vRunIdleCallbacks();
        LOA_fn_vWaitForAllLoads();
    }
    // A group holding one reference, of entries 0 to n - 1 that each play
    // the event on line 0 and the channel; null when the pools are spent.
    static SND_st_BankGroup* NewGroup(u32 ulEntries, u32 ulEvent, u8 ucChannel)
    {
        SND_st_BankGroup* g = SND_fn_pstNewBankGroup();
        if (!g)
            return nullptr;
        g->m_uwRefCount = 1;
        for (u32 i = 0; i < ulEntries; ++i) {
            SND_st_BankGroupEntry* e = SND_fn_pstNewBankGroupEntry();
            if (!e) {
                SND_fn_vReleaseBankGroup(g);
                return nullptr;
            }
            e->m_ucIndex = u8(i);
            e->m_pstEvent->m_ulEditorId = ulEvent;
            e->m_ucChannel = ucChannel;
            WOR_fn_lPtrArrayAdd(&g->m_stEntries, e);
        }
        return g;
    }
    // The banks go before the sound stops.
    static void UnloadBanks(std::initializer_list<u32> keys)
    {
        for (u32 k : keys)
            EXPECT_TRUE(SND_fn_bRequestBankUnload(k));
        SND_fn_vProcessBankRequests(g_pstSoundContext);
    }
};

// A bank group asking for bank 0x91 and a sound bank of key 0x92, written to
// "main.big" in the folder and asked of the loader as a world's are (entries
// 0x5000 and 0x5001); what each load gave lands in apLoaded. False when the
// file cannot be written or opened.
inline bool AskForAGroupAndABank(const std::string& szFolder, void* apLoaded[2])
{
    KovaTools::BankGroup g;
    g.flags = SND_C_ucBankGroupExplicitKey;
    g.bankKey = 0x91;
    KovaTools::SoundBank b;
    b.bankKey = 0x92;
    KovaTools::BigFileWriter w;
    w.Add(0x5000, SND_C_uwTypeBankGroup, KovaTools::MakeBankGroupEntry(g));
    w.Add(0x5001, SND_C_uwTypeSoundBank, KovaTools::MakeEntry(KovaTools::WriteSoundBank(b)));
    const std::string path = szFolder + "/main.big";
    BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
    if (!w.Write(path) || !km->bOpen(path.c_str()) || !km->bReadKeyTable())
        return false;
    for (u32 i = 0; i < 2; ++i)
        LOA_fn_pGetLoader()->bLoadIndex(BIG_fn_lKeyToIndex(0x5000 + i), 1, nullptr, &apLoaded[i]);
    return true;
}

}  // namespace kova_test
