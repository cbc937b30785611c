#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class RD_SampleBlock : public ::testing::Test {
protected:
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
    for (const Case c : {Case{0, 0, 4}, Case{0, 1, 4}, Case{1, 1, 1}, Case{1, 0, 2}}) {
        Word(SND_C_ulSampleStreamedOffset) = c.m_ulStreamed;
        Word(SND_C_ulSampleSoftwareOffset) = c.m_ulSoftware;
        u32 ulFlags = 0x80;
        RD_fn_vGetSampleStreamFlags(&m_stRes, &ulFlags);
        EXPECT_EQ(ulFlags, 0x80 | c.m_ulFlag) << c.m_ulStreamed << c.m_ulSoftware;
    }
}

TEST_F(RD_SampleBlock, TheOtherAccessorsReadTheirWords)
{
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
    EXPECT_FALSE(RD_fn_bCanPlayInHardware(nullptr, nullptr));
    struct Case {
        std::string m_Name;
        u32 m_ulReverb;
        u32 m_ulMode;
        bool m_bPositioned;
        u32 m_ulChannels;
        bool m_bHardware;
    };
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
        stParams.m_ulFlags = c.m_bPositioned ? 0u : u32{SND_C_ulParamNoPosition};
        EXPECT_EQ(RD_fn_bCanPlayInHardware(&m_stRes, &stParams), c.m_bHardware) << c.m_Name;
    }
}

}  // namespace
