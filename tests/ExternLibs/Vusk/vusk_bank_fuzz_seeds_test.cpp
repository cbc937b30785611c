// The seeds of the bank loader's fuzz target (fuzz/corpus/vusk_bank_fuzz):
// bank files the writer makes, whole and damaged. The test checks that the
// saved seeds are these (with KOVA_WRITE_FUZZ_SEEDS set it writes them again)
// and loads each as the target does, in pieces: the whole ones load, the
// damaged ones fail.
#include "tests/fuzz_seeds.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_bank_files.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"

#include "ExternLibs/Vusk/snd_project_fixture.h"
#include "ExternLibs/Vusk/support/snd_bank_streams.h"

#include "tools/lib/vusk_bank_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

using namespace KovaTools;
using namespace snd_project_test;

// A bank with a bit of everything the loader reads: two events, two resources, a data area and two
// sub-blocks. Event 0x102 and the sequence 0x202 both name resource 0x201, which is in the same
// bank, so both references can be bound.
VuskBank Whole()
{
    VuskBank bank;
    bank.events = {VuskEvent::Make(0x101, 3), VuskEvent::Resource(0x102, 1, 0x201)};
    bank.resources = {VuskSilence(0x201, 1.0f), VuskSequence(0x202, {0x201})};
    bank.data = Bytes(24, 0);
    bank.data[16] = 0x01;  // the sequence's part 0x201
    bank.data[17] = 0x02;
    // The sequence's part list begins at byte 16 of the data, where the bytes 01 02 above read as
    // 0x201, low byte first.
    bank.resources[1].listOffset = 16;
    bank.subBlocks = {{0, Bytes(33000, 0x5A)}, {2, Bytes(64, 0x33)}};
    return bank;
}

struct Seed {
    VuskBank bank;
    bool bLoads;
};

// Each damaged seed starts from a fresh Whole() and changes one thing, so a failure points at that
// thing. The position in this list is the index the test traces.
std::vector<Seed> Seeds()
{
    std::vector<Seed> seeds;
    seeds.push_back({Whole(), true});
    VuskBank plain = Whole();
    plain.subBlocks.clear();
    seeds.push_back({plain, true});
    VuskBank version = Whole();
    version.version = 27 << 16;
    seeds.push_back({version, false});
    VuskBank wrap = Whole();
    // The cut below counts 256 bytes for two resources, 128 each; 0x02000000 of them come to 2^32
    // bytes, which is 0 in 32 bits.
    wrap.resourceCount = 0x02000000;
    seeds.push_back({wrap, false});
    VuskBank data = Whole();
    data.dataSize = 0xFFFFFFF0u;
    seeds.push_back({data, false});
    VuskBank kind = Whole();
    kind.subBlocks[1].kind = 4;
    seeds.push_back({kind, false});
    VuskBank oversized = Whole();
    oversized.subBlocks[0].size = 0x7FFFFFFF;
    seeds.push_back({oversized, false});
    VuskBank cut = Whole();
    // 524 bytes come before the sub-blocks' contents, so the file ends at 1524, 1000 bytes into
    // the first one's 33000.
    cut.cutAt = 28 + 200 + 256 + 24 + 16 + 1000;
    seeds.push_back({cut, false});
    return seeds;
}

class VuskBankFuzzSeeds : public ProjectFixture {};

TEST_F(VuskBankFuzzSeeds, SavedSeedsAreTheWritersAndLoadOrFail)
{
    const std::vector<Seed> seeds = Seeds();
    std::vector<Bytes> files;
    for (const Seed& seed : seeds)
        files.push_back(WriteVuskBank(seed.bank));
    kova_test::ExpectSavedSeeds(files, "vusk_bank_fuzz", "SB0");
    SND_st_BankLoader* pLoader = SND_fn_pCreateBankLoader();
    SND_st_BankUnloader* pUnloader = SND_fn_pCreateBankUnloader();
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        snd_fake::BankStreams streams;
        streams.m_Files["Fuzz.SB0"] = files[i];
        // The piece size follows from the file's size, so a seed is read the same way on every
        // run. It lies between 4096 and 36863; a file of 1524 bytes gives 5620.
        streams.m_ulMaxPiece = 4096 + static_cast<u32>(files[i].size() % 32768);
        SND_st_Bank stBank = {};
        std::snprintf(stBank.m_szName, sizeof stBank.m_szName, "Fuzz");
        SND_fn_vStartBankLoad(pLoader, &stBank);
        s32 lStatus;
        // Status 1 means there are steps left; the load ends at 3 when the bank is in and at 2
        // when it failed.
        while ((lStatus = SND_fn_lGetBankLoaderStatus(pLoader)) == 1)
            SND_fn_vBankLoaderStep(pLoader);
        EXPECT_EQ(lStatus, seeds[i].bLoads ? 3 : 2);
        if (seeds[i].bLoads) {
            EXPECT_EQ(stBank.m_pResources[0].m_ulLoaded, 1u);
            // Event 1 is the one that names resource 0x201, so this shows that the load bound it.
            EXPECT_EQ(SND_fn_ulEventWord(&stBank.m_pEvents[1], SND_C_ulEventBoundOffset), 1u);
        }
        // The unloader runs after a failed load too, with the bank marked as not loaded, and no
        // stream may be left open either way.
        stBank.m_ulLoaded = lStatus == 3;
        SND_fn_vStartBankUnload(pUnloader, &stBank);
        while (SND_fn_lGetBankUnloaderStatus(pUnloader) == 1)
            SND_fn_vBankUnloaderStep(pUnloader);
        EXPECT_EQ(streams.OpenCount(), 0u);
    }
    SND_fn_lDestroyBankLoader(pLoader);
    SND_fn_vDestroyBankUnloader(pUnloader);
}

}  // namespace
