#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"

#include "ExternLibs/Vusk/support/snd_fake_upper_half.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class SND_ToolEntry : public ::testing::Test {
protected:
    const _tdstBlockResourceMem* Resource(const snd_fake::ResourceDescription& description)
    {
        return m_Fake.GetResource(m_Fake.AddResource(description));
    }
    // A theme over its parts (0: a part record naming nothing).
    const _tdstBlockResourceMem* Theme(const std::vector<u32>& parts)
    {
        snd_fake::ThemeDescription description;
        for (u32 ulPart : parts)
            description.m_Parts.push_back({ulPart});
        return m_Fake.GetResource(m_Fake.AddTheme(description));
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::FakeUpperHalf m_Fake;
};

TEST_F(SND_ToolEntry, TheVoicesAResourceTakes)
{
    const u32 ulSample = m_Fake.AddResource({});
    const u32 ul3D = m_Fake.AddResource(
        {SND_C_ulResourceMultitrack, 1, 1, {{1, 2}, {2, 2}, {1, SND_C_ulTrackMode2D}, {1, 0}, {1, 1}}});
    const _tdstBlockResourceMem* pSample = m_Fake.GetResource(ulSample);
    const _tdstBlockResourceMem* p3D = m_Fake.GetResource(ul3D);
    struct Case {
        std::string m_Name;
        const _tdstBlockResourceMem* m_pRes;
        s32 m_lVoices;
    };
    const Case cases[] = {
        {"sample", pSample, 1},
        {"synth", Resource({SND_C_ulResourceType9, 1, 1, {}}), 1},
        {"silence", Resource({SND_C_ulResourceSilence, 1, 1, {}}), 0},
        {"no resource", nullptr, 0},
        {"2D multitrack", Resource({SND_C_ulResourceMultitrack, 1, 1, {{1, 3}, {2, 3}}}), 1},
        // mono and not 2D: the tracks of kinds 2, 0 and 1
        {"3D multitrack", p3D, 3},
        {"3D multitrack of stereo tracks", Resource({SND_C_ulResourceMultitrack, 1, 1, {{2, 2}, {1, 3}}}), 0},
        {"theme", Theme({ulSample, ul3D, 0}), 3},
        {"theme without parts", Theme({}), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SND_fn_lToolGetVoiceCount(c.m_pRes), c.m_lVoices) << c.m_Name;
}

}  // namespace
