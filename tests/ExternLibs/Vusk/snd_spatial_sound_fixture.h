#pragma once
// What the zone and volumetric tests share: the engine's instances on real
// voices (a started project and engine, the loopback device stepped only by
// the test), the lower half's requests on sound objects logged on their way
// to the upper half's own types and instances, play events loaded by editor
// id from the writers' images, and the test clock (1000 ticks a second).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_types.h"
#include "ExternLibs/Vusk/snd_engine_voices_fixture.h"
#include "ExternLibs/Vusk/support/snd_sound_object_log.h"

#include <cstring>
#include <vector>

namespace snd_spatial_test {

using Call = snd_fake::SoundObjectLog::Call;

class SpatialSoundFixture : public snd_resource_test::EngineVoicesFixture {
protected:
    // The multitracks play on the project's one multitrack channel.
    static constexpr u32 kMultitrackChannel = 3;
    snd_project_test::VuskProject Project() const override
    {
        snd_project_test::VuskProject project;
        project.mttChannels = {{"followers", kMultitrackChannel}};
        return project;
    }

    static void Advance(f32 fSeconds) { snd_object_test::g_ullNow += static_cast<u64>(fSeconds * 1000.0f + 0.5f); }

    // A play event of a tenth of a second of sine (its sound data and sample
    // loaded with it) that leaves every roll-off distance to the object it
    // plays on. Answers its entry.
    u32 AddEvent(s32 lEditorId)
    {
        const u32 ulId = static_cast<u32>(lEditorId);
        const u32 ulData = 0x30000B00 + ulId;
        const std::vector<s16> frames = snd_heard::Sine(441.0, 8000.0, 44100, 4410);
        Load(ulData, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, KovaTools::WritePcm16(frames)));
        LoadResource(Mixed(snd_resource_test::HardwareSample(ulId, ulData, 2 * static_cast<u32>(frames.size()))));
        return LoadPlayEvent(ulId);
    }

    // A play event of a multitrack whose tracks have these kinds (2: placed
    // in 3D, its own position each), over a tenth of a second of silence.
    u32 AddMultitrackEvent(s32 lEditorId, const std::vector<u32>& kinds)
    {
        const u32 ulId = static_cast<u32>(lEditorId);
        const u32 ulData = 0x30000C00 + ulId;
        const u32 ulCount = static_cast<u32>(kinds.size());
        const KovaTools::Bytes mtt =
            snd_heard::WriteMttTracks(std::vector<std::vector<s16>>(ulCount, std::vector<s16>(4410, 0)));
        Load(ulData, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, mtt));
        KovaTools::SoundResource resource = snd_resource_test::MultitrackOver(
            ulId, kMultitrackChannel, ulCount, 2, 44100, 4410, ulData, static_cast<u32>(mtt.size()));
        // Each track's record is twelve words, its kind the sixth.
        for (u32 i = 0; i < ulCount; ++i)
            std::memcpy(resource.data.data() + 48 * i + 20, &kinds[i], sizeof(u32));
        LoadResource(resource);
        return LoadPlayEvent(ulId);
    }

    // The upper half's instance of a play; null when it failed or ended.
    static const SND_st_Instance* InstanceOf(const Call& play)
    {
        return play.m_lRequest > 0 ? SND_st_Instance::FindByRequest(static_cast<u32>(play.m_lRequest)) : nullptr;
    }
    // The slots the upper half reads an instance's object through.
    static const _SND_tdstObjectTypeCallbacks* SlotsOf(const SND_st_Instance* pInstance)
    {
        return SND_fn_pGetObjectTypeCallbacks(pInstance->m_hType);
    }
    // The play's voice comes to its end: the upper half takes its instance down.
    static void EndPlay(const Call& play) { SND_fn_vStopRequest(static_cast<u32>(play.m_lRequest)); }

    snd_fake::SoundObjectLog m_Log;

private:
    u32 LoadPlayEvent(u32 ulId)
    {
        constexpr u32 kDefaultDistance = 0xC0000000u;  // -2.0
        KovaTools::VuskEvent event = KovaTools::VuskEvent::Resource(ulId, SND_E_Event_Play, ulId);
        event.Set(SND_C_ulEventPositionedOffset, 0);
        for (u32 i = 0; i < 4; ++i)
            event.Set(SND_C_ulEventPlayRollOffOffset + 4 * i, kDefaultDistance);
        const SNDObjectHandle hEvent = LoadEvent(event);
        EXPECT_NE(hEvent.GetObject(), nullptr) << ulId;
        return hEvent.GetId();
    }
};

}  // namespace snd_spatial_test
