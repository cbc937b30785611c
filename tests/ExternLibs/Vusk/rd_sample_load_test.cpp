/*
 * Checks how a sample's resource block is read and how it is filled from its disk form. The first
 * tests write words into a zeroed memory block and question the accessors, with no renderer
 * started. The later ones build a disk block and load it on a scripted device, either stepped
 * (begin, then poll until the answer is no longer 2) or in one synchronous call, then read back
 * the words, slots and voice manager it left. A block that loaded is marked as loaded and unloaded
 * again; one whose load failed is only checked for leftovers.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_buffer_ex.h"
#include "rd_renderer_fixture.h"

#include "trov/core/trov_cell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class RD_SampleBlock : public ::testing::Test {
protected:
    // Offsets count bytes from the start of the block and the type words begin at byte 20, so
    // offset 20 is index 0 and 28 is index 2. An offset below 20 would wrap round to a huge index.
    u32& Word(u32 ulOffset) { return m_stRes.m_aulTypeWords[(ulOffset - 20) / 4]; }
    _tdstBlockResourceMem m_stRes = {};
};

TEST_F(RD_SampleBlock, DurationIsTotalFramesOverFrequencyIn16_16)
{
    struct Case {
        u32 m_ulFrames;
        u32 m_ulFrequency;
        u32 m_ulDuration;
    };
    // The result is frames * 65536 / frequency: 22050 at 44100 gives 0x8000, half a second. An
    // hour at 48000 Hz is 172800000 frames, whose product no longer fits 32 bits though the result
    // does. 0xFFFFFFFF frames last about 89478 seconds, more than the 16 whole bits hold, so the
    // answer stays at the maximum; a frequency of 0 gives 0.
    for (const Case c : {Case{44100, 44100, 0x10000}, Case{22050, 44100, 0x8000}, Case{1, 3, 21845},
                         Case{48000 * 3600, 48000, 3600u << 16},
                         Case{0xFFFFFFFF, 48000, 0xFFFFFFFF}, Case{100, 0, 0}}) {
        Word(SND_C_ulSampleTotalFramesOffset) = c.m_ulFrames;
        Word(SND_C_ulSampleFrequencyOffset) = c.m_ulFrequency;
        EXPECT_EQ(RD_fn_ulGetSampleDuration(&m_stRes), c.m_ulDuration) << c.m_ulFrames << " / " << c.m_ulFrequency;
    }
}

TEST_F(RD_SampleBlock, StreamFlagsSayMemorySoftwareStreamOrHardwareStream)
{
    struct Case {
        u32 m_ulStreamed;
        u32 m_ulSoftware;
        u32 m_ulFlag;
    };
    // The software word matters only for a streamed sample: without streaming the flag is 4 either
    // way.
    for (const Case c : {Case{0, 0, 4}, Case{0, 1, 4}, Case{1, 1, 1}, Case{1, 0, 2}}) {
        Word(SND_C_ulSampleStreamedOffset) = c.m_ulStreamed;
        Word(SND_C_ulSampleSoftwareOffset) = c.m_ulSoftware;
        // A bit set beforehand shows that the call adds its flag to the word and leaves the
        // caller's other bits alone.
        u32 ulFlags = 0x80;
        RD_fn_vGetSampleStreamFlags(&m_stRes, &ulFlags);
        EXPECT_EQ(ulFlags, 0x80 | c.m_ulFlag) << c.m_ulStreamed << c.m_ulSoftware;
    }
}

TEST_F(RD_SampleBlock, TheOtherAccessorsReadTheirWords)
{
    // The block starts zeroed, so an accessor that looked at an unset word would answer 0 and not
    // the value written here.
    Word(SND_C_ulSampleChannelsOffset) = 2;
    Word(SND_C_ulSampleFrequencyOffset) = 22050;
    Word(SND_C_ulSampleLoopsOffset) = 1;
    Word(SND_C_ulSampleSoftwareOffset) = 1;
    Word(SND_C_ulSampleReverbOffset) = 3;
    u32 ulChannels = 0, ulFrequency = 0;
    RD_fn_vGetSampleFormat(&m_stRes, &ulChannels, &ulFrequency);
    EXPECT_EQ(ulChannels, 2u);
    EXPECT_EQ(ulFrequency, 22050u);
    EXPECT_EQ(RD_fn_ulGetSampleChannels(&m_stRes), 2u);
    EXPECT_EQ(RD_fn_ulGetSampleLoopFlag(&m_stRes), 1u);
    EXPECT_EQ(RD_fn_ulGetSampleSoftwareFlag(&m_stRes), 1u);
    EXPECT_EQ(RD_fn_ulGetSampleReverbWord(&m_stRes), 3u);
}

TEST_F(RD_SampleBlock, HardwarePlayIsRefusedOnlyToA2DModeSampleWithoutReverbUnlessPlacedAndMono)
{
    // Without a block and parameters the answer is a plain no, not a crash.
    EXPECT_FALSE(RD_fn_bCanPlayInHardware(nullptr, nullptr));
    struct Case {
        std::string m_Name;
        u32 m_ulReverb;
        u32 m_ulMode;
        bool m_bPositioned;
        u32 m_ulChannels;
        bool m_bHardware;
    };
    // The first three rows share reverb 0 and mode 7, where only a placed mono sample passes. The
    // last two each change one of those words and pass although they are stereo and not placed.
    const Case cases[] = {
        {"2D mode, placed mono", 0, 7, true, 1, true},
        {"2D mode, not placed", 0, 7, false, 1, false},
        {"2D mode, placed stereo", 0, 7, true, 2, false},
        {"reverb word 1", 1, 7, false, 2, true},
        {"another mode", 0, 3, false, 2, true},
    };
    for (const Case& c : cases) {
        Word(SND_C_ulSampleReverbOffset) = c.m_ulReverb;
        Word(SND_C_ulSampleModeOffset) = c.m_ulMode;
        Word(SND_C_ulSampleChannelsOffset) = c.m_ulChannels;
        _SoundParam stParams = {};
        // The flag says that there is no position, so a placed sound is the one with the bit
        // clear.
        stParams.m_ulFlags = c.m_bPositioned ? 0u : u32{SND_C_ulParamNoPosition};
        EXPECT_EQ(RD_fn_bCanPlayInHardware(&m_stRes, &stParams), c.m_bHardware) << c.m_Name;
    }
}

}  // namespace

namespace {

using rd_test::RendererFixture;

// The stepped load is given no data handle, so the disk block must carry the same key under which
// the test stored the sound data.
constexpr u32 kDataKey = 0x30000100;

// A disk block of a mono 16-bit sample at 44100 Hz over the sound data of
// kDataKey: its size, loop and slot words as given.
struct DiskSample {
    u32 m_ulBytes = 200000;
    u32 m_ulSlots = 2;
    // 0xFFFFFFFF stands for no budget: the sample then loads without a voice manager.
    u32 m_ulBudget = 4;
    u32 m_ulStreamed = 0;
    u32 m_ulSoftware = 0;
};

_tdstBlockResourceDisk MakeDisk(const DiskSample& sample)
{
    _tdstBlockResourceDisk stDisk = {};
    // Words are copied in by byte offset from the start of the block; those not set stay 0 from
    // the initialiser above.
    auto set = [&](u32 ulOffset, u32 ulValue) { std::memcpy(reinterpret_cast<u8*>(&stDisk) + ulOffset, &ulValue, 4); };
    set(0, 0x00020001);
    set(4, SND_C_ulResourceSample);
    set(28, kDataKey);
    set(32, 1);
    set(40, sample.m_ulStreamed);
    set(48, sample.m_ulSoftware);
    set(68, 1);
    set(72, 44100);
    set(76, 88200);
    set(80, 1234);  // attack frames as the disk gives them
    set(84, sample.m_ulBytes);
    set(120, sample.m_ulSlots);
    set(124, sample.m_ulBudget);
    return stDisk;
}

class RD_ResourceLoad : public RendererFixture {
protected:
    void SetUp() override
    {
        // The base comes first: it installs the test clock and its start value before the renderer
        // is created.
        RendererFixture::SetUp();
        ASSERT_EQ(Start(DS_te_DeviceKind::Scripted), 0);
    }
    u32 Word(u32 ulOffset) const { return SND_fn_ulResourceWord(&m_stRes, ulOffset); }
    // Polls to the end: the answers in order.
    std::vector<s32> PollToEnd(s32 lRequest)
    {
        // An answer of 2 means more polls are needed, 3 that the load is done, 1 that it failed
        // and 0 that the request is unknown. The limit of 1000 turns a load that never ends into a
        // failed expectation instead of a hang.
        std::vector<s32> answers;
        do
            answers.push_back(RD_fn_lPollLoadResource(lRequest));
        while (answers.back() == 2 && answers.size() < 1000);
        return answers;
    }
    _tdstBlockResourceMem m_stRes = {};
};

TEST_F(RD_ResourceLoad, ASteppedLoadMakesEachSlotAChunkAPollAndItsVoiceManager)
{
    // The handle keeps a reference of its own for the whole test, which is the one still counted
    // after the unload.
    const SNDObjectHandle hData = m_UpperHalf.LoadSoundData(kDataKey, std::string(200000, '\x11'));
    const u32 ulData = hData.GetId();
    const _tdstBlockResourceDisk stDisk = MakeDisk({});
    const s32 lRequest = RD_fn_lBeginLoadResource(&stDisk, &m_stRes, nullptr, 0);
    ASSERT_GT(lRequest, 0);
    const std::vector<s32> answers = PollToEnd(lRequest);
    EXPECT_EQ(answers.back(), 3);
    // Two slots of four chunks each, one chunk a poll at most.
    EXPECT_GE(answers.size(), 2u * (200000 / SND_C_ulWriteChunk + 1));
    EXPECT_EQ(RD_fn_lPollLoadResource(lRequest), 0);  // gone once done
    EXPECT_EQ(m_stRes.m_ulType, SND_C_ulResourceSample);
    EXPECT_EQ(m_stRes.m_ulEditorId, 0x00020001u);
    EXPECT_EQ(Word(SND_C_ulSampleDataOffset), ulData);
    EXPECT_EQ(Word(SND_C_ulSampleTotalFramesOffset), 100000u);  // computed from the size
    ASSERT_EQ(Word(SND_C_ulSampleSlotCountOffset), 2u);
    auto* ppSlots = Trov::CellToPointer<RD_st_VoiceSlot*>(Word(SND_C_ulSampleSlotsOffset));
    ASSERT_NE(ppSlots, nullptr);
    for (u32 i = 0; i < 2; ++i) {
        ASSERT_NE(ppSlots[i], nullptr);
        EXPECT_EQ(ppSlots[i]->m_ulPreallocated, 1u);
        EXPECT_EQ(ppSlots[i]->m_ulSize, 200000u);
    }
    auto* pManager = Trov::CellToPointer<SND_st_VoiceManager>(Word(SND_C_ulSampleVoiceManagerOffset));
    ASSERT_NE(pManager, nullptr);
    EXPECT_EQ(pManager->m_ulCapacity, 4u);

    // The tests set this mark themselves before each unload.
    m_stRes.m_ulLoaded = 1;
    // With 1 the unload also gives up the load's reference on the data and clears its word; with
    // 0, as in the tests below, that reference is left to the caller.
    RD_fn_vUnloadResource(&m_stRes, 1);
    EXPECT_EQ(m_stRes.m_ulType, 0u);
    EXPECT_EQ(Word(SND_C_ulSampleSlotsOffset), 0u);
    EXPECT_EQ(Word(SND_C_ulSampleVoiceManagerOffset), 0u);
    EXPECT_EQ(Word(SND_C_ulSampleDataOffset), 0u);
    EXPECT_EQ(m_UpperHalf.ReferenceCount(ulData), 1u);  // the test's handle
}

TEST_F(RD_ResourceLoad, StreamedSoftwareAndBudgetlessSamplesLoadAsTheirKindWants)
{
    m_UpperHalf.AddSoundData(kDataKey, std::string(4000, '\x22'));
    struct Case {
        std::string m_Name;
        DiskSample m_Sample;
        u32 m_ulSlots;
        bool m_bManager;
        u32 m_ulDescriptionSize;
        u32 m_ulFrames;
    };
    // Streamed and software samples get no slots, even though their disk blocks ask for two. The
    // frame count is 4000 bytes / 2 = 2000, except for the software sample, which keeps the disk's
    // 1234.
    const Case cases[] = {
        {"streamed", {4000, 2, 4, 1, 0}, 0, false, 36, 2000},
        {"software", {4000, 2, 4, 0, 1}, 0, false, 0, 1234},
        {"no budget", {4000, 1, 0xFFFFFFFF, 0, 0}, 1, false, 0, 2000},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that no word left by the previous kind can pass for one this
        // load wrote.
        m_stRes = {};
        const _tdstBlockResourceDisk stDisk = MakeDisk(c.m_Sample);
        const std::vector<s32> answers = PollToEnd(RD_fn_lBeginLoadResource(&stDisk, &m_stRes, nullptr, 0));
        EXPECT_EQ(answers.back(), 3) << c.m_Name;
        EXPECT_EQ(Word(SND_C_ulSampleSlotCountOffset), c.m_ulSlots) << c.m_Name;
        EXPECT_EQ(Word(SND_C_ulSampleVoiceManagerOffset) != 0, c.m_bManager) << c.m_Name;
        // Only a streamed sample has a description here, which also moves its data reference one
        // word further on, as the choice of ulHeld below reflects.
        EXPECT_EQ(Word(SND_C_ulSampleDataOffset + 16), c.m_ulDescriptionSize) << c.m_Name;
        EXPECT_EQ(Word(SND_C_ulSampleTotalFramesOffset), c.m_ulFrames) << c.m_Name;
        EXPECT_EQ(Word(SND_C_ulSampleSoftwareOffset), c.m_Sample.m_ulSoftware) << c.m_Name;
        // The reference the load took on the data is the upper half's to drop.
        const u32 ulHeld = Word(c.m_ulDescriptionSize ? SND_C_ulSampleDataOffset + 4 : SND_C_ulSampleDataOffset);
        EXPECT_NE(ulHeld, 0u) << c.m_Name;
        // The unload below is called with 0 and does not drop this reference, so each case has to
        // do it once itself.
        SND_fn_ulDropEntryReference(ulHeld);
        m_stRes.m_ulLoaded = 1;
        RD_fn_vUnloadResource(&m_stRes, 0);
    }
}

TEST_F(RD_ResourceLoad, ASynchronousLoadMakesItsSlotsAtOnce)
{
    const u32 ulData = m_UpperHalf.AddSoundData(kDataKey, std::string(4000, '\x33'));
    const _tdstBlockResourceDisk stDisk = MakeDisk({4000, 3, 0xFFFFFFFF, 0, 0});
    // The data's id travels in the pointer argument as a number, widened through uintptr_t; it is
    // not an address.
    m_pRenderer->LoadResource(&stDisk, &m_stRes, reinterpret_cast<void*>(static_cast<uintptr_t>(ulData)), 0);
    EXPECT_EQ(Word(SND_C_ulSampleDataOffset), ulData);
    ASSERT_EQ(Word(SND_C_ulSampleSlotCountOffset), 3u);
    auto* ppSlots = Trov::CellToPointer<RD_st_VoiceSlot*>(Word(SND_C_ulSampleSlotsOffset));
    for (u32 i = 0; i < 3; ++i)
        EXPECT_NE(ppSlots[i], nullptr);
    // Frames from the disk block: the unit flag is only a software sample's.
    EXPECT_EQ(Word(SND_C_ulSampleTotalFramesOffset), 1234u);
    m_stRes.m_ulLoaded = 1;
    m_pRenderer->UnloadResource(&m_stRes, 0);
    EXPECT_EQ(Word(SND_C_ulSampleDataOffset), ulData);  // kept
    EXPECT_EQ(m_stRes.m_ulType, 0u);
}

// The synchronous load refuses what the stepped one does: a looping sample
// whose loop part has no bytes is said with its id and left without a type or
// slots; one whose loop part has bytes loads.
TEST_F(RD_ResourceLoad, ASynchronousLoadRefusesALoopPartOfNoBytes)
{
    const u32 ulData = m_UpperHalf.AddSoundData(kDataKey, std::string(4000, '\x33'));
    for (const u32 ulLoopBytes : {0u, 2000u}) {
        SCOPED_TRACE(std::to_string(ulLoopBytes) + " loop byte(s)");
        m_stRes = {};
        // The attack takes 2000 of the 4000 bytes, so the second round's 2000 loop bytes use up
        // exactly the rest.
        _tdstBlockResourceDisk stDisk = MakeDisk({2000, 3, 0xFFFFFFFF, 0, 0});
        const u32 ulLoops = 1;
        std::memcpy(reinterpret_cast<u8*>(&stDisk) + SND_C_ulDiskSampleLoopsOffset, &ulLoops, 4);
        std::memcpy(reinterpret_cast<u8*>(&stDisk) + SND_C_ulDiskSampleLoopSizeOffset, &ulLoopBytes, 4);
        // Made anew in each round, so the refusal of the first is not counted against the second.
        snd_fake::SoundErrors errors;
        m_pRenderer->LoadResource(&stDisk, &m_stRes, reinterpret_cast<void*>(static_cast<uintptr_t>(ulData)), 0);
        const auto said = errors.Numbered(30);
        if (ulLoopBytes == 0) {
            EXPECT_EQ(m_stRes.m_ulType, 0u);
            EXPECT_EQ(Word(SND_C_ulSampleSlotCountOffset), 0u);
            ASSERT_EQ(said.size(), 1u);
            EXPECT_EQ(said[0].m_Text, "The sample 0x00020001 loops, but its loop part after an attack of 2000 bytes has "
                                      "no bytes: there is nothing to repeat.");
            // A refused block has no type and no slots, so there is nothing to unload.
            continue;
        }
        EXPECT_TRUE(said.empty());
        EXPECT_EQ(m_stRes.m_ulType, SND_C_ulResourceSample);
        EXPECT_EQ(Word(SND_C_ulSampleSlotCountOffset), 3u);
        m_stRes.m_ulLoaded = 1;
        m_pRenderer->UnloadResource(&m_stRes, 0);
    }
}

// The attack's run-on into the loop and the time played count bytes with
// the sample's own rate times its frame, whatever the disk states (a tool
// may leave it 0: each part of a voice then ended early).
TEST_F(RD_ResourceLoad, TheBytesASecondAVoiceCountsWithAreTheDatasOwn)
{
    m_UpperHalf.AddSoundData(kDataKey, std::string(4000, '\x44'));
    for (const u32 ulStated : {0u, 1u, 88200u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(ulStated);
        m_stRes = {};
        _tdstBlockResourceDisk stDisk = MakeDisk({4000, 1, 0xFFFFFFFF, 0, 0});
        std::memcpy(reinterpret_cast<u8*>(&stDisk) + SND_C_ulDiskSampleBytesPerSecondOffset, &ulStated, 4);
        const std::vector<s32> answers = PollToEnd(RD_fn_lBeginLoadResource(&stDisk, &m_stRes, nullptr, 0));
        EXPECT_EQ(answers.back(), 3);
        // 44100 frames of one 16-bit channel make 44100 * 2 = 88200 bytes a second, whichever of
        // the four values the disk states.
        EXPECT_EQ(Word(SND_C_ulSampleBytesPerSecondOffset), 88200u);
        SND_fn_ulDropEntryReference(Word(SND_C_ulSampleDataOffset));
        m_stRes.m_ulLoaded = 1;
        RD_fn_vUnloadResource(&m_stRes, 0);
    }
}

TEST_F(RD_ResourceLoad, AFailedLoadLeavesNoSlotBehind)
{
    struct Case {
        std::string m_Name;
        DiskSample m_Sample;
        u32 m_ulHeld;
    };
    // The first case holds one byte less than the 4000 the disk block promises; the second has all
    // its data but asks for 100000 slots.
    for (const Case& c : {Case{"short data", {4000, 2, 4, 0, 0}, 3999},
                          Case{"slots past reason", {4000, 100000, 4, 0, 0}, 4000}}) {
        // Adding the held size gives each case its own key, so the second cannot be served the
        // first one's short data.
        const u32 ulKey = kDataKey + c.m_ulHeld;
        m_UpperHalf.AddSoundData(ulKey, std::string(c.m_ulHeld, '\x44'));
        _tdstBlockResourceDisk stDisk = MakeDisk(c.m_Sample);
        std::memcpy(reinterpret_cast<u8*>(&stDisk) + 28, &ulKey, 4);
        m_stRes = {};
        snd_fake::SoundErrors errors;
        EXPECT_EQ(PollToEnd(RD_fn_lBeginLoadResource(&stDisk, &m_stRes, nullptr, 0)).back(), 1) << c.m_Name;
        EXPECT_EQ(Word(SND_C_ulSampleSlotsOffset), 0u) << c.m_Name;
        EXPECT_EQ(Word(SND_C_ulSampleSlotCountOffset), 0u) << c.m_Name;
        EXPECT_EQ(errors.Numbered(8).size(), 1u) << c.m_Name;
    }
    // The value a refused begin returns can be polled like any other request and is answered as
    // unknown, so PollToEnd stops after one poll.
    EXPECT_EQ(RD_fn_lPollLoadResource(-1), 0);
    EXPECT_EQ(RD_fn_lBeginLoadResource(nullptr, &m_stRes, nullptr, 0), -1);
}

}  // namespace
