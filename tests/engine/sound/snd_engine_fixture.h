#pragma once
// The sound engine started on the loopback device, with the binding's
// volume-line table and context installed for the test: lines 0 to
// m_ucLines - 1 each have an object type of their own, so their volumes
// and fades can be read back from the sound engine.
#include <gtest/gtest.h>

#include <memory>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_types.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_engine.h"
#include "engine/foundation/eng_clock.h"
#include "engine/sound/snd_context.h"
#include "engine/sound/snd_mix_presets.h"
#include "engine/sound/snd_volume_lines.h"
#include "platform/dsound/dsound.h"

namespace kova_test {

class SoundEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DS_st_Machine stMachine;
        stMachine.m_eKind = DS_te_DeviceKind::Loopback;
        DS_fn_vSetMachine(stMachine);
        const SND_st_SoundEngineInit stInit{.m_hInstance = nullptr, .m_hWindow = nullptr, .m_szSoftDirectory = "."};
        ASSERT_TRUE(SND_fn_bInitSoundEngine(&stInit));
        SND_fn_vResetVolumeLines(m_pLines.get());
        m_pLines->m_ucLineCount = m_ucLines;
        for (u8 i = 0; i < m_ucLines; ++i)
            m_pLines->m_astLines[i].m_hObjectType = SND_fn_hAddSoundObjectType(nullptr, nullptr);
        m_pContext->m_ucStarted = 1;
        m_pContext->m_ucReady = 1;
        m_pContext->m_pstDefaultMixPreset = &m_stDefault;
        g_pstVolumeLines = m_pLines.get();
        g_pstSoundContext = m_pContext.get();
        SetNow(100.0);
    }
    void TearDown() override
    {
        g_pstSoundContext = nullptr;
        g_pstVolumeLines = nullptr;
        SND_fn_vDesInitSoundEngine();
    }
    static void SetNow(f64 dNow) { ENG_fn_pdGetClock()->m_dTotalRealTime = dNow; }
    // The line's object type volume (its fade's target).
    f32 Target(u8 ucLine) const { return SND_fn_fGetVolumeSoundObjectType(m_pLines->m_astLines[ucLine].m_hObjectType, 1); }
    const SND_st_VolumeFade& Fade(u8 ucLine) const
    {
        return SND_fn_pGetObjectType(m_pLines->m_astLines[ucLine].m_hObjectType)->m_stVolume;
    }

    u8 m_ucLines = 3;
    std::unique_ptr<SND_st_VolumeLines> m_pLines = std::make_unique<SND_st_VolumeLines>();
    std::unique_ptr<SND_st_SoundContext> m_pContext = std::make_unique<SND_st_SoundContext>();
    SND_st_MixPreset m_stDefault{};
};

}  // namespace kova_test
