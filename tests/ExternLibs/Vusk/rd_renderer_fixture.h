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

#include <algorithm>
#include <cmath>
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

// What a device played (interleaved stereo) of a source whose left side is
// the ramp 1, 2, ... lTotal: frame by frame, the source's frames in order,
// each once with its exact value, the last one ending the sound; only the
// ulFadeFrames frames that come back after silence (a writer overtaken by its
// device fades in where it resumes) carry them times a gain in [0, 1] that
// rises. Where that fade starts is read from the exact frames after it, whose
// value is their place plus a constant. A device that runs past its writer
// falls from the last frame it had into the silence over ulFadeFrames, on the
// stop fade's raised cosine; any other frames there (a stray frame of the
// ring, a level held and then dropped, a step down) are a click. With
// bFromAnyFrame the sound may begin past the source's first frame (a bus whose
// first block the device had partly taken before it was written).
inline void ExpectRampHeardOnceInOrder(const std::vector<s16>& stereo, s32 lTotal, size_t ulFadeFrames,
                                       bool bFromAnyFrame = false)
{
    const size_t ulHeard = stereo.size() / 2;
    const auto at = [&](size_t f) { return s32(stereo[2 * f]); };
    s32 lNext = 1;  // the value of the source's next frame
    size_t lastSound = 0;
    // From a sounding frame f - 1 into silence, cut or fallen: the frame
    // after the fall. Within 1 of the curve, for the rounding of each frame.
    const auto fall = [&](size_t f) {
        if (f >= ulHeard || at(f) == 0)
            return f;
        const f64 dFrom = at(f - 1);
        size_t g = f;
        for (; g < ulHeard && g - f < ulFadeFrames; ++g) {
            const f64 dDue =
                dFrom * (0.5 + 0.5 * std::cos(3.14159265358979 * f64(g - f + 1) / f64(ulFadeFrames + 1)));
            if (std::abs(f64(at(g)) - dDue) > 1.0) {
                ADD_FAILURE() << "frame " << g << " is " << at(g) << " where the fall from frame " << f - 1 << " ("
                              << dFrom << ") is at " << dDue;
                return g;
            }
        }
        return g;
    };
    for (size_t f = 0; f < ulHeard && lNext <= lTotal;) {
        if (at(f) == 0) {
            ++f;
            continue;
        }
        if (lNext > 1 && f == lastSound + 1 && at(f) != lNext) {
            const size_t g = fall(f);
            ASSERT_TRUE(g >= ulHeard || at(g) == 0)
                << "frame " << f << " is " << at(f) << " where " << lNext << " was due, not a fall into silence";
            f = g;
            continue;
        }
        if (bFromAnyFrame && lNext == 1 && at(f) > 0)
            lNext = at(f);
        if (at(f) == lNext) {
            ++lNext;
            lastSound = f++;
            continue;
        }
        ASSERT_TRUE(lNext > 1 && at(f - 1) == 0)
            << "frame " << f << " is " << at(f) << " where " << lNext << " was due, not after silence";
        const size_t probe = f + ulFadeFrames + 8;
        ASSERT_LT(probe, ulHeard);
        ASSERT_NE(at(probe), 0) << "the resume at " << f << " sounds past its fade";
        const s64 llStart = s64(lNext) - (s64(at(probe)) - s64(probe));
        ASSERT_GT(llStart, s64(lastSound)) << "the fade-in at " << f << " starts after the silence began";
        ASSERT_LE(llStart, s64(f)) << "the fade-in at " << f << " starts no later than its first sounding frame";
        f32 fGain = 0.0f;
        for (size_t k = 0; k < ulFadeFrames && lNext <= lTotal; ++k, ++lNext) {
            const s32 lHeard = at(size_t(llStart) + k);
            ASSERT_GE(lHeard, 0) << "fade-in frame " << k << " at " << f;
            ASSERT_LE(lHeard, lNext) << "fade-in frame " << k << " at " << f;
            const f32 fNow = f32(lHeard) / f32(lNext);
            ASSERT_GE(fNow, fGain - 1.0f / f32(lNext)) << "fade-in frame " << k << " at " << f << ": its gain falls";
            fGain = std::max(fGain, fNow);
        }
        f = size_t(llStart) + ulFadeFrames;
        lastSound = f - 1;
    }
    EXPECT_EQ(lNext, lTotal + 1) << "every frame heard once, the voice ending on its last frame";
    for (size_t f = lastSound + 1 < ulHeard ? fall(lastSound + 1) : ulHeard; f < ulHeard; ++f)
        ASSERT_EQ(at(f), 0) << "frame " << f << " heard after the voice's last";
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
