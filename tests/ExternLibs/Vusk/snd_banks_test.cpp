// Banks and bank sets: the request queue and the bank states, the bank sets
// with their reference counts, the bank mode's start, stop and reload, and
// its lookups. The bank files come from the writer through scripted stream
// hooks; the bank mode is started directly (a "BANK" project starts it in the
// atomic mode).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_banks.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"

#include "ExternLibs/Vusk/snd_project_fixture.h"
#include "ExternLibs/Vusk/support/snd_bank_streams.h"

#include "tools/lib/vusk_bank_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace snd_project_test;
using KovaTools::VuskBank;

// Compared whole with the newest text that Texts(8) returns, so wording, case and punctuation all
// count.
const char kAlreadyLoaded[] = "Warning: Bank is already loaded or is being loaded.";
const char kAlreadyUnloaded[] = "Warning: Bank is already unloaded or is being unloaded.";

// Two events, a silence of an editor id and one sub-block.
Bytes BankFile(u32 ulResource)
{
    // The ids leave a gap on purpose of the lookup test: 0x105 has to be found at index 1, and
    // 0x103, which lies between the two, has to miss.
    VuskBank bank;
    bank.events = {VuskEvent::Make(0x101, SND_E_Event_StopAll), VuskEvent::Make(0x105, SND_E_Event_StopAll)};
    // The resource id is the one thing that differs between the files for A and B, so a lookup by
    // it tells which bank answered; their event ids are the same.
    bank.resources = {KovaTools::VuskSilence(ulResource, 1.0f)};
    bank.data = Bytes(8, 1);
    bank.subBlocks = {{0, Bytes(100, 2)}};
    return KovaTools::WriteVuskBank(bank);
}

class SndBanksTest : public ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        m_Streams.m_Files = {{"A.SB0", BankFile(0x201)}, {"B.SB0", BankFile(0x202)}};
        // A fatal failure here makes gtest skip the test body, though TearDown still runs.
        ASSERT_TRUE(SND_fn_bStartBankMode());
    }
    void TearDown() override
    {
        // A test may already have ended the bank mode, for instance through
        // SND_fn_bDesInitDataLoadSnd, and a stop without a start is refused with an error.
        if (SND_fn_bIsBankModeInitialised())
            SND_fn_bStopBankMode();
        ProjectFixture::TearDown();
    }

    // Steps the queue until the bank's load is no longer in progress.
    static s32 FinishLoad(const SND_st_Bank* pBank)
    {
        // Load status 2 means in progress, 3 loaded and 1 failed. The bound of 10000 steps ends a
        // load that never settles; the result is then still 2 and the caller's check fails.
        for (int i = 0; i < 10000 && SND_fn_lGetBankLoadStatus(pBank) == 2; ++i)
            SND_fn_vProcessBankRequests();
        return SND_fn_lGetBankLoadStatus(pBank);
    }
    static s32 FinishUnload(const SND_st_Bank* pBank)
    {
        // Unload status has its own codes: 1 is in progress and 2 is done. With no unload under
        // way the loop ends at once, so call this after the request.
        for (int i = 0; i < 10000 && SND_fn_lGetBankUnloadStatus(pBank) == 1; ++i)
            SND_fn_vProcessBankRequests();
        return SND_fn_lGetBankUnloadStatus(pBank);
    }

    u32 Opens(const std::string& file) const
    {
        // Matches the end of the opened name, so a folder in front of the file makes no
        // difference. The size check has to come first: a name of 3 characters less the 5 of
        // "A.SB0" would wrap round, and compare would throw.
        const auto EndsWithFile = [&](const std::string& name) {
            return name.size() >= file.size() && name.compare(name.size() - file.size(), file.size(), file) == 0;
        };
        return static_cast<u32>(std::count_if(m_Streams.m_Opened.begin(), m_Streams.m_Opened.end(), EndsWithFile));
    }

    // Starts a "BANK" project with these sets.
    void StartBankProject(const std::vector<KovaTools::VuskBankSet>& sets)
    {
        StartMixer();
        VuskProject project;
        project.mode = "BANK";
        // Each entry pairs a set's name with the names of its banks, and a bank "A" is read from
        // the scripted file A.SB0.
        project.bankSets = sets;
        ASSERT_EQ(StartProject(project), SND_C_hrOk);
    }

    // m_Opened keeps every open, repeats included, which is how the tests tell a bank read again
    // from one that stayed in memory.
    snd_fake::BankStreams m_Streams;
};

TEST_F(SndBanksTest, LoadingTwiceWarnsAndUnloadingThenQueuesOneUnload)
{
    SND_st_Bank* pBank = SND_fn_pRequestBankLoad("A", 0);
    ASSERT_NE(pBank, nullptr);
    // A request only queues the work; the bank moves on when SND_fn_vProcessBankRequests is
    // called.
    EXPECT_EQ(pBank->m_ulState, SND_C_ulBankLoadQueued);
    EXPECT_EQ(SND_fn_pRequestBankLoad("a", 0), nullptr) << "names are compared without regard to case";
    EXPECT_EQ(Texts(8).back(), kAlreadyLoaded);
    EXPECT_EQ(FinishLoad(pBank), 3);
    EXPECT_EQ(pBank->m_ulLoaded, 1u);
    EXPECT_EQ(SND_fn_pRequestBankUnload("A"), pBank);
    EXPECT_EQ(pBank->m_ulState, SND_C_ulBankUnloadQueued);
    EXPECT_EQ(SND_fn_pRequestBankUnload("A"), nullptr);
    EXPECT_EQ(Texts(8).back(), kAlreadyUnloaded);
    EXPECT_EQ(FinishUnload(pBank), 2);
    // The bank's record outlives its contents: pBank can still be read after the unload, while
    // m_pResources has gone back to null.
    EXPECT_EQ(pBank->m_ulState, SND_C_ulBankNotLoaded);
    EXPECT_EQ(pBank->m_pResources, nullptr);
    EXPECT_EQ(Opens("A.SB0"), 1u);
    EXPECT_EQ(SND_fn_pRequestBankUnload("Nowhere"), nullptr);
    EXPECT_EQ(Texts(8).back(), "Invalid bank");
}

TEST_F(SndBanksTest, AnUnloadWhileLoadingAbortsTheLoaderAndALaterLoadStartsAfresh)
{
    SND_st_Bank* pBank = SND_fn_pRequestBankLoad("A", 0);
    SND_fn_vProcessBankRequests();
    ASSERT_EQ(pBank->m_ulState, SND_C_ulBankLoading);
    EXPECT_EQ(SND_fn_pRequestBankUnload("A"), pBank);
    // With the loader at work the unload skips the queued state and goes straight to unloading.
    // m_ulLoaded stays 0, as the load never completed.
    EXPECT_EQ(pBank->m_ulState, SND_C_ulBankUnloading);
    EXPECT_EQ(FinishUnload(pBank), 2);
    EXPECT_EQ(pBank->m_ulState, SND_C_ulBankNotLoaded);
    EXPECT_EQ(pBank->m_ulLoaded, 0u);
    EXPECT_EQ(pBank->m_pResources, nullptr);
    EXPECT_TRUE(SND_fn_bLoadBank("A", 0));
    // One open belongs to the aborted load and one to the fresh one, so nothing read before the
    // abort is reused.
    EXPECT_EQ(Opens("A.SB0"), 2u);
    EXPECT_EQ(pBank->m_pResources[0].m_ulLoaded, 1u);
}

TEST_F(SndBanksTest, AnUnloadWhenTheLoaderHasFinishedTakesItsAnswerThenUnloads)
{
    SND_st_Bank* pBank = SND_fn_pRequestBankLoad("A", 0);
    // The step that binds the events ends the load; its answer waits.
    while (!(pBank->m_pEvents && SND_fn_ulEventWord(&pBank->m_pEvents[0], SND_C_ulEventBoundOffset)))
        SND_fn_vProcessBankRequests();
    ASSERT_EQ(pBank->m_ulState, SND_C_ulBankLoading);
    EXPECT_EQ(SND_fn_pRequestBankUnload("A"), pBank);
    // The request itself collects the loader's answer, so the bank counts as loaded and gets an
    // ordinary queued unload instead of an abort.
    EXPECT_EQ(pBank->m_ulState, SND_C_ulBankUnloadQueued);
    EXPECT_EQ(pBank->m_ulLoaded, 1u);
    EXPECT_EQ(FinishUnload(pBank), 2);
    EXPECT_EQ(pBank->m_ulState, SND_C_ulBankNotLoaded);
    EXPECT_EQ(Opens("A.SB0"), 1u);
}

TEST_F(SndBanksTest, ALoadWhileUnloadingLoadsTheBankAgainAfterTheUnload)
{
    ASSERT_TRUE(SND_fn_bLoadBank("A", 0));
    SND_st_Bank* pBank = SND_fn_pRequestBankUnload("A");
    // A load while the unload is only queued just drops it.
    EXPECT_EQ(SND_fn_pRequestBankLoad("A", 0), pBank);
    // Nothing had been freed yet, so the bank is simply loaded again without its file being
    // opened.
    EXPECT_EQ(pBank->m_ulState, SND_C_ulBankLoaded);
    SND_fn_pRequestBankUnload("A");
    SND_fn_vProcessBankRequests();
    ASSERT_EQ(pBank->m_ulState, SND_C_ulBankUnloading);
    EXPECT_EQ(SND_fn_pRequestBankLoad("A", 0), pBank);
    // Once unloading has begun it can't be dropped, so this state remembers that a load must
    // follow. Its load status is 2, which keeps FinishLoad stepping through both halves.
    EXPECT_EQ(pBank->m_ulState, SND_C_ulBankUnloadingThenLoad);
    EXPECT_EQ(FinishLoad(pBank), 3);
    EXPECT_EQ(pBank->m_ulLoaded, 1u);
    // The first load and the one after the real unload make two; the dropped unload cost no open.
    EXPECT_EQ(Opens("A.SB0"), 2u);
}

TEST_F(SndBanksTest, StatusesFollowTheStates)
{
    // With true an unknown name gets a record, not loaded; with false the search only finds what
    // is there, so B gives null.
    SND_st_Bank* pBank = SND_fn_pFindBank("A", true);
    ASSERT_NE(pBank, nullptr);
    EXPECT_EQ(pBank->m_ulState, SND_C_ulBankNotLoaded);
    EXPECT_EQ(SND_fn_pFindBank("B", false), nullptr);
    // Indexed by state, with slot 0 unused as the states run from 1 to 8. The two codes differ: 2
    // is in progress for a load but done for an unload. State 7 is in progress in both, 2 here and
    // 1 below.
    const s32 alLoad[9] = {0, 2, 2, 3, 1, 0, 0, 2, 0};
    const s32 alUnload[9] = {0, 2, 0, 0, 0, 1, 1, 1, 2};
    for (u32 ulState = 1; ulState <= 8; ++ulState) {
        SCOPED_TRACE(ulState);
        pBank->m_ulState = ulState;
        EXPECT_EQ(SND_fn_lGetBankLoadStatus(pBank), alLoad[ulState]);
        EXPECT_EQ(SND_fn_lGetBankUnloadStatus(pBank), alUnload[ulState]);
    }
    // The loop set states by hand on a bank that holds nothing, so the true one is put back before
    // TearDown stops the bank mode.
    pBank->m_ulState = SND_C_ulBankNotLoaded;
    EXPECT_EQ(SND_fn_lGetBankLoadStatus(nullptr), 0);
    EXPECT_EQ(Texts(8).back(), "Invalid sound bank handle.");
}

TEST_F(SndBanksTest, AFailedLoadEndsInItsStateAndCanBeForgotten)
{
    SND_st_Bank* pBank = SND_fn_pRequestBankLoad("Missing", 0);
    EXPECT_EQ(FinishLoad(pBank), 1);
    EXPECT_EQ(pBank->m_ulState, SND_C_ulBankLoadFailed);
    EXPECT_FALSE(SND_fn_bLoadBank("Missing", 0));
    EXPECT_EQ(SND_fn_pRequestBankUnload("Missing"), pBank);
    // A failed bank has nothing to unload, so the request settles it at once, with no step of the
    // queue.
    EXPECT_EQ(pBank->m_ulState, SND_C_ulBankNotLoaded);
}

TEST_F(SndBanksTest, LookupsSearchTheLoadedBanks)
{
    ASSERT_TRUE(SND_fn_bLoadBank("A", 0));
    ASSERT_TRUE(SND_fn_bLoadBank("B", 0));
    const _tdstBlockResourceMem* pResource = SND_fn_pstGetBankResource(0x202);
    ASSERT_NE(pResource, nullptr);
    // The lookup returns the entry inside the bank's own table, not a copy, so the pointer is good
    // only while that bank stays loaded.
    EXPECT_EQ(pResource, &SND_fn_pFindBank("B", false)->m_pResources[0]);
    EXPECT_EQ(SND_fn_pstGetBankResource(0x203), nullptr);
    const _SND_tdstBlockEvent* pEvent = SND_fn_pstFindBankEvent(0x105);
    ASSERT_NE(pEvent, nullptr);
    // Both banks hold 0x105, and the one loaded first answers.
    EXPECT_EQ(pEvent, &SND_fn_pFindBank("A", false)->m_pEvents[1]);
    EXPECT_EQ(SND_fn_pstFindBankEvent(0x103), nullptr);
    EXPECT_TRUE(SND_fn_hGetBankEventHandle(0x105).IsEmpty());
    ASSERT_TRUE(SND_fn_bUnloadBank("B"));
    EXPECT_EQ(SND_fn_pstGetBankResource(0x202), nullptr);
}

TEST_F(SndBanksTest, StopUnloadsEveryBankAndAStopWithoutStartIsRefused)
{
    ASSERT_TRUE(SND_fn_bLoadBank("A", 1));
    SND_fn_pRequestBankLoad("B", 0);
    // One step leaves B in the middle of its load, so the stop meets a loaded bank and a working
    // loader together and must still close every stream.
    SND_fn_vProcessBankRequests();
    EXPECT_TRUE(SND_fn_bStopBankMode());
    EXPECT_FALSE(SND_fn_bIsBankModeInitialised());
    EXPECT_FALSE(SND_fn_bStopBankMode());
    EXPECT_EQ(Texts(8).back(), "ERROR: Cannot unload project, project has not been initialized yet.");
    EXPECT_EQ(m_Streams.OpenCount(), 0u);
    ASSERT_TRUE(SND_fn_bStartBankMode());
    // Stopping drops the records too, so after a restart A is unknown until it is asked for again.
    EXPECT_EQ(SND_fn_pFindBank("A", false), nullptr);
}

TEST_F(SndBanksTest, ALanguageChangeReloadsEveryLoadedBank)
{
    ASSERT_TRUE(SND_fn_bLoadBank("A", 0));
    // Gives B a record without loading it; the reload must pass it over, hence no open of B.SB0.
    SND_fn_pFindBank("B", true);
    SND_fn_vReloadBanks();
    EXPECT_EQ(Opens("A.SB0"), 2u);
    EXPECT_EQ(Opens("B.SB0"), 0u);
    EXPECT_EQ(SND_fn_pFindBank("A", false)->m_ulState, SND_C_ulBankLoaded);
}

TEST_F(SndBanksTest, ABankProjectStartsTheBankModeInTheAtomicMode)
{
    StartBankProject({});
    EXPECT_EQ(Texts(8).back(), "Configuration allows only atomic loading mode");
    EXPECT_EQ(SND_fn_lGetProjectDataLoadMode(), SND_C_lLoadModeAtomic);
    EXPECT_TRUE(SND_fn_bIsBankModeInitialised());
    EXPECT_TRUE(SND_fn_bLoadBank("A", 0));
    EXPECT_TRUE(SND_fn_bDesInitDataLoadSnd());
    EXPECT_FALSE(SND_fn_bIsBankModeInitialised());
}

TEST_F(SndBanksTest, BankSetsShareTheirBanksByReferenceCount)
{
    StartBankProject({{"Day", {"A", "B"}}, {"Night", {"A"}}});
    ASSERT_TRUE(SND_fn_bLoadBankSet("Day"));
    ASSERT_TRUE(SND_fn_bLoadBankSet("night"));
    SND_st_Bank* pA = SND_fn_pFindBank("A", false);
    SND_st_Bank* pB = SND_fn_pFindBank("B", false);
    // Day and Night both name A, so its count is 2, yet its file was opened once: the second set
    // only raised the count.
    EXPECT_EQ(pA->m_lReferences, 2);
    EXPECT_EQ(pB->m_lReferences, 1);
    EXPECT_EQ(Opens("A.SB0"), 1u);
    EXPECT_EQ(SND_fn_lGetBankSetLoadStatus(SND_fn_pFindBankSet("Day")), 3);

    ASSERT_TRUE(SND_fn_bUnloadBankSet("Day"));
    // Unloading Day lowers both counts. A goes from 2 to 1 and stays for Night, while B goes from
    // 1 to 0 and is unloaded.
    EXPECT_EQ(pA->m_ulState, SND_C_ulBankLoaded);
    EXPECT_EQ(pA->m_lReferences, 1);
    EXPECT_EQ(pB->m_ulState, SND_C_ulBankNotLoaded);
    ASSERT_TRUE(SND_fn_bUnloadBankSet("Night"));
    EXPECT_EQ(pA->m_ulState, SND_C_ulBankNotLoaded);
    EXPECT_EQ(pA->m_lReferences, 0);
    EXPECT_EQ(SND_fn_lGetBankSetUnloadStatus(SND_fn_pFindBankSet("Night")), 2);
}

TEST_F(SndBanksTest, BankSetRequestsInTheWrongStateAreRefused)
{
    StartBankProject({{"Day", {"A"}}});
    struct Case {
        const char* szName;
        // Load and unload requests share this signature, which lets one loop run both kinds.
        u8* (*pfnRequest)(const char*, s32);
        const char* szSet;
        s32 lDeferred;
        const char* szText;  // null: none
    };
    const Case cases[] = {
        {"an unknown set", &SND_fn_pRequestBankSetLoad, "Dusk", 0, "BankSet not found."},
        {"a deferred flag of 2", &SND_fn_pRequestBankSetLoad, "Day", 2, nullptr},
        {"unloading an unloaded set", &SND_fn_pRequestBankSetUnload, "Day", 0, "BankSet not loaded."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const size_t mark = Mark();
        u8* pSet = c.pfnRequest(c.szSet, c.lDeferred);
        // Only the row with the flag of 2 has its result checked, as it is refused without a text;
        // the other rows are told by their text.
        if (c.lDeferred != 0) {
            EXPECT_EQ(pSet, nullptr);
        }
        const auto reported = Since(mark, 8);
        ASSERT_EQ(reported.size(), c.szText ? 1u : 0u);
        if (c.szText) {
            EXPECT_EQ(reported[0].m_Text, c.szText);
        }
    }
    EXPECT_EQ(SND_fn_ulGetBankSetState(SND_fn_pFindBankSet("Day")), SND_C_ulBankSetUnloaded);
    ASSERT_TRUE(SND_fn_bLoadBankSet("Day"));
    const size_t mark = Mark();
    // Unlike a single bank, a set that is already loaded is returned along with the warning. The
    // bank's count must stay 1, or one unload would no longer free it.
    EXPECT_NE(SND_fn_pRequestBankSetLoad("Day", 0), nullptr);
    EXPECT_EQ(Since(mark, 8).back().m_Text, "Warning: BankSet already loaded or is being loaded.");
    EXPECT_EQ(SND_fn_pFindBank("A", false)->m_lReferences, 1);
}

TEST_F(SndBanksTest, AFailedBankFailsItsSetAndDropsTheCountsOfWhatIsNotLoaded)
{
    StartBankProject({{"Broken", {"A", "Missing"}}});
    EXPECT_FALSE(SND_fn_bLoadBankSet("Broken"));
    const u8* pSet = SND_fn_pFindBankSet("Broken");
    EXPECT_EQ(SND_fn_ulGetBankSetState(pSet), SND_C_ulBankSetFailed);
    EXPECT_EQ(SND_fn_lGetBankSetLoadStatus(pSet), 1);
    // The failed set keeps its hold only on what did load: Missing falls back to 0 while A stays
    // at 1, which the unload below then releases.
    EXPECT_EQ(SND_fn_pFindBank("Missing", false)->m_lReferences, 0);
    EXPECT_EQ(SND_fn_pFindBank("A", false)->m_lReferences, 1);
    EXPECT_EQ(SND_fn_pFindBank("A", false)->m_ulState, SND_C_ulBankLoaded);
    // A failed set may be unloaded, and loaded again.
    EXPECT_TRUE(SND_fn_bUnloadBankSet("Broken"));
    EXPECT_EQ(SND_fn_pFindBank("A", false)->m_ulState, SND_C_ulBankNotLoaded);
}

TEST_F(SndBanksTest, ALanguageChangeReloadsTheLoadedBankSets)
{
    StartBankProject({{"Day", {"A"}}, {"Night", {"B"}}});
    ASSERT_TRUE(SND_fn_bLoadBankSet("Day"));
    SND_fn_vReloadBanks();
    EXPECT_EQ(Opens("A.SB0"), 2u);
    EXPECT_EQ(Opens("B.SB0"), 0u);
    EXPECT_EQ(SND_fn_ulGetBankSetState(SND_fn_pFindBankSet("Day")), SND_C_ulBankSetLoaded);
    // The reload leaves the count as it was, so a single unload of Day is still enough to free A.
    EXPECT_EQ(SND_fn_pFindBank("A", false)->m_lReferences, 1);
}

}  // namespace
