#pragma once
// The engine's instances on real voices: the resource layer on the loopback
// device (the test holds the tool lock, so the mixer mixes only when the
// test renders), a started project and engine, and a test clock.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_engine.h"
#include "ExternLibs/Vusk/snd_event_instances_fixture.h"
#include "ExternLibs/Vusk/snd_heard_fixture.h"
#include "ExternLibs/Vusk/snd_resource_fixture.h"

namespace snd_resource_test {

class EngineVoicesFixture : public ResourceFixture {
protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        snd_object_test::g_ullNow = 1000;
        Trov::SetPerformanceCounter(&snd_object_test::Now, 1000);
        SND_fn_vSetProjectInitialized();
        SND_fn_vSetSoundEngineStarted(true);
        m_pOutput = RDSound3D::GetSingleton();
        ASSERT_NE(m_pOutput, nullptr);
    }
    void TearDown() override
    {
        SND_fn_vKillAllObjectTypes();
        SND_fn_vFreeObjectTypes();
        SND_fn_vFreeListenerRegistries();
        SND_fn_vSetSoundEngineStarted(false);
        ResourceFixture::TearDown();
        Trov::SetPerformanceCounter(nullptr, 0);
    }

    // What the device plays over that many 10 ms mix steps.
    std::vector<s16> Render(u32 ulSteps) { return snd_heard::RenderSteps(m_pOutput, ulSteps); }

    RDSound3D* m_pOutput = nullptr;
};

}  // namespace snd_resource_test
