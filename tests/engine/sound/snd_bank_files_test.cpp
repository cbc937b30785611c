// The bank loader and unloader driven one step at a time on bank files the
// writer makes, read through scripted stream hooks; and sound transfers.
// They sit with the engine's sound binding: the files come through its
// archives (snd_archive_files_fixture.h).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_bank_files.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"

#include "ExternLibs/Vusk/snd_project_fixture.h"
#include "ExternLibs/Vusk/support/snd_bank_streams.h"
#include "engine/sound/snd_archive_files_fixture.h"

#include "tools/lib/vusk_bank_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace snd_project_test;
using KovaTools::VuskBank;
using KovaTools::VuskSubBlock;

Bytes Pattern(u32 ulSize, u8 ucSeed)
{
    Bytes bytes(ulSize);
    for (u32 i = 0; i < ulSize; ++i)
        bytes[i] = static_cast<u8>(ucSeed + i * 7);
    return bytes;
}

// Three events (sorted by editor id), two silences, 16 bytes of data, a
// 70,000-byte sub-block that stays and one that goes after the resources.
VuskBank Forest()
{
    VuskBank bank;
    bank.events = {VuskEvent::Make(0x101, SND_E_Event_StopAll), VuskEvent::Make(0x102, SND_E_Event_StopAll),
                   VuskEvent::Make(0x105, SND_E_Event_StopAll)};
    bank.resources = {KovaTools::VuskSilence(0x201, 1.5f), KovaTools::VuskSilence(0x202, 2.5f)};
    bank.data = Pattern(16, 3);
    bank.subBlocks = {{0, Pattern(70000, 1)}, {2, Pattern(100, 9)}};
    return bank;
}

class SndBankFilesTest : public ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        m_pLoader = SND_fn_pCreateBankLoader();
        m_pUnloader = SND_fn_pCreateBankUnloader();
        m_stBank = SND_st_Bank{};
        std::snprintf(m_stBank.m_szName, sizeof m_stBank.m_szName, "Forest");
        m_stBank.m_ulState = SND_C_ulBankLoading;
    }
    void TearDown() override
    {
        SND_fn_lDestroyBankLoader(m_pLoader);
        // What a test left loaded goes as the unloader takes it apart.
        SND_fn_vStartBankUnload(m_pUnloader, &m_stBank);
        while (SND_fn_lGetBankUnloaderStatus(m_pUnloader) == 1)
            SND_fn_vBankUnloaderStep(m_pUnloader);
        SND_fn_vDestroyBankUnloader(m_pUnloader);
        ProjectFixture::TearDown();
    }

    // Steps until the loader answers something but "busy"; the steps taken.
    u32 Load(s32* plAnswer, u32 ulMaxSteps = 100000)
    {
        SND_fn_vStartBankLoad(m_pLoader, &m_stBank);
        u32 ulSteps = 0;
        s32 lStatus = 1;
        while ((lStatus = SND_fn_lGetBankLoaderStatus(m_pLoader)) == 1 && ulSteps < ulMaxSteps) {
            SND_fn_vBankLoaderStep(m_pLoader);
            ++ulSteps;
        }
        *plAnswer = lStatus;
        return ulSteps;
    }

    // Nothing of the load is left but, past the version check, the events.
    void ExpectNothingHeld(bool bEventsKept) const
    {
        EXPECT_EQ(m_stBank.m_pResources, nullptr);
        EXPECT_EQ(m_stBank.m_pData, nullptr);
        EXPECT_EQ(m_stBank.m_pDirectory, nullptr);
        EXPECT_EQ(m_stBank.m_ppSubBlocks, nullptr);
        EXPECT_EQ(m_stBank.m_pDiskCopies, nullptr);
        EXPECT_EQ(m_stBank.m_ulHasHeader, 0u);
        EXPECT_EQ(m_stBank.m_pEvents != nullptr, bEventsKept);
        EXPECT_EQ(m_Streams.OpenCount(), 0u);
    }

    snd_fake::BankStreams m_Streams;
    SND_st_BankLoader* m_pLoader = nullptr;
    SND_st_BankUnloader* m_pUnloader = nullptr;
    SND_st_Bank m_stBank;
};

TEST(SndBankFileNames, AreTheBankNameAndThePlatformExtension)
{
    char szName[64];
    SND_fn_vMakeBankFileName("Forest", szName, sizeof szName);
    EXPECT_STREQ(szName, "Forest.SB0");
    SND_fn_vMakeBankFileName("A123456789B123456789C123456789D123456789", szName, sizeof szName);
    EXPECT_STREQ(szName, "A123456789B123456789C123456789D123456.SB0");
}

TEST_F(SndBankFilesTest, AWholeBankLoadsInOneStreamedPass)
{
    m_Streams.m_Files["Forest.SB0"] = KovaTools::WriteVuskBank(Forest());
    m_stBank.m_ulKeepCopy = 1;
    s32 lAnswer = 0;
    Load(&lAnswer);
    ASSERT_EQ(lAnswer, 3);
    EXPECT_EQ(SND_fn_lGetBankLoaderStatus(m_pLoader), 0);
    ASSERT_EQ(m_Streams.m_Opened.size(), 1u);
    EXPECT_EQ(m_Streams.m_Opened[0].substr(m_Streams.m_Opened[0].size() - 10), "Forest.SB0");
    // The header, the events, the disk blocks, the data, the directory, then
    // the big sub-block through the 32 KB buffers and the small one.
    EXPECT_EQ(m_Streams.m_Asks, (std::vector<u32>{28, 300, 256, 16, 16, 32768, 32768, 4464, 100}));
    EXPECT_EQ(m_Streams.OpenCount(), 0u);

    ASSERT_EQ(m_stBank.m_ulEventCount, 3u);
    EXPECT_EQ(SND_fn_ulEventWord(&m_stBank.m_pEvents[2], SND_C_ulEventEditorIdOffset), 0x105u);
    EXPECT_EQ(SND_fn_ulEventWord(&m_stBank.m_pEvents[2], SND_C_ulEventBoundOffset), 1u);
    ASSERT_EQ(m_stBank.m_ulResourceCount, 2u);
    EXPECT_EQ(m_stBank.m_pResources[1].m_ulEditorId, 0x202u);
    EXPECT_EQ(m_stBank.m_pResources[1].m_ulLoaded, 1u);
    EXPECT_EQ(SND_fn_fResourceFloat(&m_stBank.m_pResources[1], SND_C_ulSilenceLengthOffset), 2.5f);
    ASSERT_EQ(m_stBank.m_ulDataSize, 16u);
    EXPECT_EQ(Bytes(m_stBank.m_pData, m_stBank.m_pData + 16), Pattern(16, 3));
    ASSERT_EQ(m_stBank.m_ulSubBlockCount, 2u);
    EXPECT_EQ(Bytes(m_stBank.m_ppSubBlocks[0], m_stBank.m_ppSubBlocks[0] + 70000), Pattern(70000, 1));
    EXPECT_EQ(m_stBank.m_ppSubBlocks[1], nullptr) << "kind 2 goes once the resources are loaded";
    ASSERT_NE(m_stBank.m_pDataCopy, nullptr);
    EXPECT_EQ(Bytes(m_stBank.m_pDataCopy, m_stBank.m_pDataCopy + 16), Pattern(16, 3));
    EXPECT_EQ(SND_fn_ulEventWord(&m_stBank.m_pEventCopies[1], SND_C_ulEventEditorIdOffset), 0x102u);
}

TEST_F(SndBankFilesTest, PartialReadsAndWaitsGiveTheSameBank)
{
    m_Streams.m_Files["Forest.SB0"] = KovaTools::WriteVuskBank(Forest());
    m_Streams.m_ulMaxPiece = 1000;
    m_Streams.m_bWaitEachAsk = true;
    s32 lAnswer = 0;
    Load(&lAnswer);
    ASSERT_EQ(lAnswer, 3);
    EXPECT_EQ(Bytes(m_stBank.m_ppSubBlocks[0], m_stBank.m_ppSubBlocks[0] + 70000), Pattern(70000, 1));
    EXPECT_EQ(m_stBank.m_pResources[0].m_ulLoaded, 1u);
}

TEST_F(SndBankFilesTest, ABankWithoutSubBlocksGoesFromTheDirectoryToTheResources)
{
    VuskBank bank = Forest();
    bank.subBlocks.clear();
    m_Streams.m_Files["Forest.SB0"] = KovaTools::WriteVuskBank(bank);
    s32 lAnswer = 0;
    Load(&lAnswer);
    ASSERT_EQ(lAnswer, 3);
    EXPECT_EQ(m_Streams.m_Asks, (std::vector<u32>{28, 300, 256, 16}));
    EXPECT_EQ(m_stBank.m_pResources[1].m_ulLoaded, 1u);
}

TEST_F(SndBankFilesTest, BadBankFilesFailAndLeaveNothingButTheEvents)
{
    struct Case {
        const char* szName;
        std::function<void(VuskBank&)> change;
        bool bFile;
        u32 ulError;
        const char* szText;
        bool bEventsKept;
    };
    const Case cases[] = {
        {"another version", [](VuskBank& b) { b.version = 27 << 16; }, true, 9,
         "The version of the bank Forest is incorrect.", false},
        {"no file", [](VuskBank&) {}, false, 12, "Problem while opening the bank file Forest.", false},
        {"a sub-block of memory kind 4", [](VuskBank& b) { b.subBlocks[1].kind = 4; }, true, 10,
         "Problem while Allocating memory for Bank Forest.", true},
        // 128 R wraps a 32-bit sum to a small size.
        {"a resource count whose blocks wrap 32 bits", [](VuskBank& b) { b.resourceCount = 0x02000000; }, true, 13,
         "The bank Forest is corrupted.", false},
        {"an event count whose blocks wrap 32 bits", [](VuskBank& b) { b.eventCount = 0x028F5C29; }, true, 13,
         "The bank Forest is corrupted.", false},
        {"a data size past the file", [](VuskBank& b) { b.dataSize = 0xFFFFFFF0u; }, true, 13,
         "The bank Forest is corrupted.", false},
        {"a sub-block larger than the file", [](VuskBank& b) { b.subBlocks[0].size = 0xFFFFFF00u; }, true, 13,
         "The bank Forest is corrupted.", true},
        {"a file cut in its sub-blocks", [](VuskBank& b) { b.cutAt = 28 + 300 + 256 + 16 + 16 + 5000; }, true, 13,
         "The bank Forest is corrupted.", true},
        {"a file cut in its header", [](VuskBank& b) { b.cutAt = 20; }, true, 13, "The bank Forest is corrupted.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        VuskBank bank = Forest();
        c.change(bank);
        m_Streams.m_Files.clear();
        if (c.bFile)
            m_Streams.m_Files["Forest.SB0"] = KovaTools::WriteVuskBank(bank);
        const size_t mark = Mark();
        s32 lAnswer = 0;
        Load(&lAnswer);
        EXPECT_EQ(lAnswer, 2);
        EXPECT_EQ(SND_fn_lGetBankLoaderStatus(m_pLoader), 0) << "answered once";
        const auto reported = Since(mark, c.ulError);
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.back().m_Text, c.szText);
        ExpectNothingHeld(c.bEventsKept);
        // The next load of the bank starts from a clean record.
        SND_fn_vFree(m_stBank.m_pEvents);
        m_stBank.m_pEvents = nullptr;
        m_stBank.m_ulEventCount = 0;
    }
}

// A file that ends early, or a stream answer the loader has no use for,
// fails the load with a line naming the bank and its file.
TEST_F(SndBankFilesTest, UnexpectedStreamAnswersFailTheLoad)
{
    const struct {
        s32 lAnswer;
        const char* szText;
    } cases[] = {
        {SND_E_StreamEndOfFile, "The bank file Forest.SB0 of the bank Forest ended early, at byte 33384."},
        {5, "Reading the bank file Forest.SB0 of the bank Forest failed: unexpected stream answer 5."},
        {9, "Reading the bank file Forest.SB0 of the bank Forest failed: unexpected stream answer 9."},
    };
    for (const auto& c : cases) {
        const s32 lAnswer = c.lAnswer;
        SCOPED_TRACE(lAnswer);
        m_Streams.m_Files["Forest.SB0"] = KovaTools::WriteVuskBank(Forest());
        m_Streams.m_lForcedAnswer = lAnswer;
        m_Streams.m_ulForceFromAsk = 6;  // the second piece of the big sub-block
        m_Streams.m_Asks.clear();
        const size_t mark = Mark();
        s32 lStatus = 0;
        Load(&lStatus);
        EXPECT_EQ(lStatus, 2);
        const auto reported = Since(mark, 13);
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].m_Text, c.szText);
        ExpectNothingHeld(true);
    }
}

TEST_F(SndBankFilesTest, TheErrorStateFreesOnePiecePerStepAndKeepsTheEventsForTheNextLoad)
{
    m_Streams.m_Files["Forest.SB0"] = KovaTools::WriteVuskBank(Forest());
    SND_fn_vStartBankLoad(m_pLoader, &m_stBank);
    // Until the first resource is loaded: everything before it is made.
    while (!(m_stBank.m_pResources && m_stBank.m_pResources[0].m_ulLoaded))
        SND_fn_vBankLoaderStep(m_pLoader);
    const _SND_tdstBlockEvent* pEvents = m_stBank.m_pEvents;
    SND_fn_vAbortBankLoad(m_pLoader);
    u32 ulSteps = 0;
    while (SND_fn_lGetBankLoaderStatus(m_pLoader) == 1) {
        SND_fn_vBankLoaderStep(m_pLoader);
        ++ulSteps;
    }
    // Closing, waiting, the events, one step per started resource (one) and
    // the array, one per sub-block held (two) and the directory, the rest.
    EXPECT_EQ(ulSteps, 1u + 1u + 1u + (1u + 1u) + (2u + 1u) + 1u);
    EXPECT_EQ(SND_fn_lGetBankLoaderStatus(m_pLoader), 0);
    ExpectNothingHeld(true);
    EXPECT_EQ(SND_fn_ulEventWord(&m_stBank.m_pEvents[0], SND_C_ulEventBoundOffset), 0u);

    s32 lAnswer = 0;
    Load(&lAnswer);
    ASSERT_EQ(lAnswer, 3);
    EXPECT_EQ(m_stBank.m_pEvents, pEvents) << "the event array of the failed load is used again";
}

// A bank refused before its events were bound still holds their file
// words: a bound word of 1 there, a multi list reaching far past the block
// or a reference to some entry are the file's, and releasing them read and
// wrote wherever they pointed.
TEST_F(SndBankFilesTest, ABankRefusedBeforeBindingReleasesNoneOfItsEventsWords)
{
    VuskBank bank = Forest();
    VuskEvent multi = VuskEvent::Multi(0x103, {});
    multi.countOverride = 0x01000000;
    VuskEvent stop = VuskEvent::Stop(0x104, 0xFFFFFFFF).Set(SND_C_ulEventReferenceOffset, 0x00012345);
    for (VuskEvent* pEvent : {&multi, &stop})
        pEvent->Set(SND_C_ulEventBoundOffset, 1);
    bank.events = {bank.events[0], multi, stop};
    bank.cutAt = 28 + 300 + 256 + 16 + 16 + 5000;  // in the sub-blocks: after the events
    m_Streams.m_Files["Forest.SB0"] = KovaTools::WriteVuskBank(bank);
    const size_t mark = Mark();
    s32 lAnswer = 0;
    Load(&lAnswer);
    EXPECT_EQ(lAnswer, 2);
    ASSERT_FALSE(Since(mark, 13).empty());
    ExpectNothingHeld(true);
    for (u32 i = 0; i < m_stBank.m_ulEventCount; ++i)
        EXPECT_EQ(SND_fn_ulEventWord(&m_stBank.m_pEvents[i], SND_C_ulEventBoundOffset), 0u) << i;

    // Loaded whole, the same events bind as bank events do (the multi's list
    // lies outside its block and is refused), and the unload at the end
    // releases only what was bound.
    bank.cutAt = -1;
    m_Streams.m_Files["Forest.SB0"] = KovaTools::WriteVuskBank(bank);
    Load(&lAnswer);
    EXPECT_EQ(lAnswer, 3);
    EXPECT_EQ(SND_fn_ulEventWord(&m_stBank.m_pEvents[1], SND_C_ulEventBoundOffset), 0u);
}

TEST_F(SndBankFilesTest, AnAlreadyLoadedBankIsDoneAtOnce)
{
    m_stBank.m_ulLoaded = 1;
    s32 lAnswer = 0;
    EXPECT_EQ(Load(&lAnswer), 1u);
    EXPECT_EQ(lAnswer, 3);
    EXPECT_TRUE(m_Streams.m_Opened.empty());
    m_stBank.m_ulLoaded = 0;
}

TEST_F(SndBankFilesTest, TheUnloaderTakesTheBankApartOnePiecePerStep)
{
    m_Streams.m_Files["Forest.SB0"] = KovaTools::WriteVuskBank(Forest());
    s32 lAnswer = 0;
    Load(&lAnswer);
    ASSERT_EQ(lAnswer, 3);
    m_stBank.m_ulLoaded = 1;
    SND_fn_vStartBankUnload(m_pUnloader, &m_stBank);
    std::vector<u32> resourcesLoaded;
    u32 ulSteps = 0;
    while (SND_fn_lGetBankUnloaderStatus(m_pUnloader) == 1) {
        SND_fn_vBankUnloaderStep(m_pUnloader);
        if (m_stBank.m_pResources)
            resourcesLoaded.push_back(m_stBank.m_pResources[0].m_ulLoaded + m_stBank.m_pResources[1].m_ulLoaded);
        ++ulSteps;
    }
    EXPECT_EQ(SND_fn_lGetBankUnloaderStatus(m_pUnloader), 0);
    EXPECT_EQ(m_stBank.m_ulLoaded, 0u);
    // The flag, the stops and update, a block per step, the one sub-block
    // held and the directory, the header.
    EXPECT_EQ(ulSteps, 1u + 1u + (2u + 1u) + (1u + 1u) + 1u);
    EXPECT_EQ(resourcesLoaded, (std::vector<u32>{2, 2, 1, 0}));
    EXPECT_EQ(m_stBank.m_pEvents, nullptr);
    EXPECT_EQ(m_stBank.m_ppSubBlocks, nullptr);
    ExpectNothingHeld(false);
}

TEST(SndResourceMemoryKinds, FollowTheDiskBlock)
{
    struct Case {
        u32 ulType;
        std::vector<std::pair<u32, u32>> words;
        s32 lKind;
    };
    const Case cases[] = {
        {SND_C_ulResourceSample, {{48, 1}}, 1},
        {SND_C_ulResourceSample, {{120, 7}, {124, 7}}, 2},
        {SND_C_ulResourceSample, {{120, 7}, {124, 1}}, 2},
        {SND_C_ulResourceSample, {{120, 7}, {124, 3}}, 0},
        {SND_C_ulResourceSample, {{40, 1}, {48, 1}}, -2},
        {SND_C_ulResourceMultitrack, {}, 1},
        {SND_C_ulResourceMultitrack, {{44, 1}}, -2},
        {SND_C_ulResourceSilence, {}, -2},
    };
    snd_fake::SoundErrors errors;
    for (const Case& c : cases) {
        _tdstBlockResourceDisk stDisk = {};
        stDisk.m_ulType = c.ulType;
        for (const auto& [ulOffset, ulValue] : c.words)
            std::memcpy(reinterpret_cast<u8*>(&stDisk) + ulOffset, &ulValue, 4);
        EXPECT_EQ(SND_fn_lGetResourceMemoryKind(&stDisk), c.lKind);
    }
    EXPECT_EQ(errors.Numbered(8).back().m_Text, "\nResource must not be streamed!\n");
}

TEST(SndSoundTransfers, CopyAtTheirFirstPollAndRefuseWhatIsNotOne)
{
    snd_fake::SoundMemoryScope memory;
    snd_fake::SoundErrors errors;
    for (u32 ulKind : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(ulKind);
        const Bytes source = Pattern(300, static_cast<u8>(ulKind));
        Bytes destination(300, 0);
        SND_st_SoundTransfer* pTransfer = SND_fn_pStartSoundTransfer(source.data(), destination.data(), 300, ulKind);
        ASSERT_NE(pTransfer, nullptr);
        EXPECT_EQ(SND_fn_lPollSoundTransfer(pTransfer), 3);
        EXPECT_EQ(destination, source);
    }
    Bytes bytes(8);
    EXPECT_EQ(SND_fn_pStartSoundTransfer(bytes.data(), bytes.data(), 8, 4), nullptr);
    EXPECT_EQ(SND_fn_lPollSoundTransfer(nullptr), 0);
    // A record that was never a transfer.
    alignas(8) u8 aucNotATransfer[64] = {};
    EXPECT_EQ(SND_fn_lPollSoundTransfer(reinterpret_cast<SND_st_SoundTransfer*>(aucNotATransfer)), 0);
    ASSERT_EQ(errors.Numbered(8).size(), 2u);
    EXPECT_EQ(errors.Numbered(8)[1].m_Text, "Invalid sound transfer handle.");
    {
        snd_fake::NoSoundMemory noMemory;
        EXPECT_EQ(SND_fn_pStartSoundTransfer(bytes.data(), bytes.data(), 8, 0), nullptr);
    }
    EXPECT_EQ(errors.Numbered(10).size(), 1u);
}

}  // namespace

namespace {

// The sound engine's own stream hooks over the engine's stream archive.
class SndBankFilesOnTheArchive : public ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        SND_fn_bInitStreamAsyncSnd(0, 1.0f);
    }
    void TearDown() override
    {
        SND_fn_vDesInitStreamAsyncSnd();
        m_Archives.Unmount();
        ProjectFixture::TearDown();
    }

    snd_archive_files::MountedArchives m_Archives;
};

TEST_F(SndBankFilesOnTheArchive, ABankLoadsThroughTheEngineStreams)
{
    const Bytes file = KovaTools::WriteVuskBank(Forest());
    ASSERT_TRUE(m_Archives.Mount({{"unused.bin", "x"}}, {{"forest.sb0", std::string(file.begin(), file.end())}}));
    SND_st_BankLoader* pLoader = SND_fn_pCreateBankLoader();
    SND_st_BankUnloader* pUnloader = SND_fn_pCreateBankUnloader();
    SND_st_Bank stBank = {};
    std::snprintf(stBank.m_szName, sizeof stBank.m_szName, "Forest");
    SND_fn_vStartBankLoad(pLoader, &stBank);
    s32 lStatus;
    while ((lStatus = SND_fn_lGetBankLoaderStatus(pLoader)) == 1)
        SND_fn_vBankLoaderStep(pLoader);
    EXPECT_EQ(lStatus, 3);
    ASSERT_EQ(stBank.m_ulSubBlockCount, 2u);
    EXPECT_EQ(Bytes(stBank.m_ppSubBlocks[0], stBank.m_ppSubBlocks[0] + 70000), Pattern(70000, 1));
    EXPECT_EQ(SND_fn_fResourceFloat(&stBank.m_pResources[0], SND_C_ulSilenceLengthOffset), 1.5f);
    stBank.m_ulLoaded = 1;
    SND_fn_vStartBankUnload(pUnloader, &stBank);
    while (SND_fn_lGetBankUnloaderStatus(pUnloader) == 1)
        SND_fn_vBankUnloaderStep(pUnloader);
    SND_fn_lDestroyBankLoader(pLoader);
    SND_fn_vDestroyBankUnloader(pUnloader);
}

}  // namespace
