#pragma once
// A renderer started on a device of the test's choosing, under the tool lock
// for the test's whole life: the mixer thread then waits, and the test steps
// the renderer itself. The upper half is the sound engine's own, with its
// options file in a temporary folder and resource blocks built in memory.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/support/snd_fake_tools.h"
#include "ExternLibs/Vusk/support/snd_resource_blocks.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"

#include "trov/core/trov_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace rd_test {

constexpr SToolFormat kStereo44 = {SND_C_ulSamplePcm16, 2, 44100};

// The clock of the sound timers, moved by the tests.
inline u64 g_ullNow = 0;
inline u64 Now()
{
    return g_ullNow;
}
// 1 tick = 1 microsecond.
inline void Advance(f64 dSeconds)
{
    g_ullNow += static_cast<u64>(dSeconds * 1e6 + 0.5);
}

// Writes the samples from the start of the buffer.
inline void Fill(IDirectSoundBuffer* pBuffer, const std::vector<s16>& samples)
{
    void* pPart1 = nullptr;
    void* pPart2 = nullptr;
    DWORD ulBytes1 = 0;
    DWORD ulBytes2 = 0;
    const DWORD ulBytes = static_cast<DWORD>(samples.size() * 2);
    ASSERT_EQ(pBuffer->Lock(0, ulBytes, &pPart1, &ulBytes1, &pPart2, &ulBytes2, 0), DS_OK);
    std::memcpy(pPart1, samples.data(), ulBytes1);
    ASSERT_EQ(pBuffer->Unlock(pPart1, ulBytes1, pPart2, ulBytes2), DS_OK);
}

class RendererFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Trov::SetPerformanceCounter(&Now, 1000000);
        g_ullNow = 1000000;
    }

    void TearDown() override
    {
        RDSound3D::Destroy(&m_pRenderer);
        if (m_pScript)
            SND_fn_vDestroyTool(&m_pScript);
        while (m_ulToolLocks > 0) {
            QuitCriticalSectionTool();
            --m_ulToolLocks;
        }
        DS_fn_vSetMachine(DS_st_Machine());
        Trov::SetPerformanceCounter(nullptr, 0);
    }

    static std::string Option(const char* szSection, const char* szKey)
    {
        char szValue[1100] = {};
        SND_fn_bGetOptions(szSection, szKey, szValue, sizeof szValue);
        return szValue;
    }

    // Few pooled buffers, unless a test asks for the default.
    s32 Start(const DS_st_Machine& stMachine, const SToolFormat& stFormat = kStereo44, bool bSmallPools = true)
    {
        if (bSmallPools)
            SND_fn_vSetOptions("Sound Manager Options", "NB_AUDIBLE_VOICES", "2");
        DS_fn_vSetMachine(stMachine);
        if (m_ulToolLocks == 0) {
            EnterCriticalSectionTool_();
            ++m_ulToolLocks;
        }
        const RD_st_StartParameters stStart = {nullptr};
        return RDSound3D::Create(&m_pRenderer, stFormat, &stStart);
    }

    s32 Start(DS_te_DeviceKind eKind, const SToolFormat& stFormat = kStereo44)
    {
        DS_st_Machine stMachine;
        stMachine.m_eKind = eKind;
        return Start(stMachine, stFormat);
    }

    // A scripted source of the output format connected to the renderer.
    snd_fake::ScriptTool* Connect(const SToolFormat& stFormat = kStereo44)
    {
        m_pScript = snd_fake::MakeScript(stFormat);
        EXPECT_NE(m_pScript, nullptr);
        EXPECT_EQ(m_pRenderer->Connect(m_pScript), 0);
        return m_pScript;
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    snd_fake::ResourceBlocks m_Blocks{m_UpperHalf};
    RDSound3D* m_pRenderer = nullptr;
    snd_fake::ScriptTool* m_pScript = nullptr;
    u32 m_ulToolLocks = 0;
};

}  // namespace rd_test
