#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"

#include "ExternLibs/Vusk/support/snd_fake_upper_half.h"

#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class SND_ToolEntry : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (void* p : m_Blocks)
            Trov::GetDefaultAllocator()->Free(p);
    }
    const _tdstBlockResourceMem* Resource(const snd_fake::ResourceDescription& description)
    {
        return m_Fake.GetResource(m_Fake.AddResource(description));
    }
    // A theme block over its parts, as the load leaves it.
    const _tdstBlockResourceMem* Theme(const std::vector<const _tdstBlockResourceMem*>& parts)
    {
        auto* pTheme = static_cast<_tdstBlockResourceMem*>(Alloc(sizeof(_tdstBlockResourceMem)));
        auto* pRecords = static_cast<u32*>(Alloc(static_cast<u32>(parts.size()) * 20 + 4));
        for (size_t i = 0; i < parts.size(); ++i)
            pRecords[i * 5] = Trov::PointerToCell(parts[i]);
        pTheme->m_ulType = SND_C_ulResourceTheme;
        pTheme->m_aulTypeWords[(SND_C_ulThemePartListOffset - 20) / 4] = Trov::PointerToCell(pRecords);
        pTheme->m_aulTypeWords[(SND_C_ulThemePartCountOffset - 20) / 4] = static_cast<u32>(parts.size());
        return pTheme;
    }
    void* Alloc(u32 ulSize)
    {
        void* p = Trov::GetDefaultAllocator()->Alloc(ulSize);
        std::memset(p, 0, ulSize);
        m_Blocks.push_back(p);
        return p;
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::FakeUpperHalf m_Fake;
    std::vector<void*> m_Blocks;
};

TEST_F(SND_ToolEntry, TheVoicesAResourceTakes)
{
    const _tdstBlockResourceMem* pSample = Resource({});
    const _tdstBlockResourceMem* p3D = Resource(
        {SND_C_ulResourceMultitrack, 1, 1, {{1, 2}, {2, 2}, {1, SND_C_ulTrackMode2D}, {1, 0}, {1, 1}}});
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
        {"theme", Theme({pSample, p3D, nullptr}), 3},
        {"theme without parts", Theme({}), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SND_fn_lToolGetVoiceCount(c.m_pRes), c.m_lVoices) << c.m_Name;
}

}  // namespace
