// The sound engine's frame update (SND_fn_vSynchroSound) over 256 playing
// instances of silence resources in 64 object groups of four, the engine
// started on the loopback device, against a plain loop doing the same
// per-instance work on an array: per group one copy of the 2636-byte
// parameter block into the scratch, per instance a copy of the scratch with
// the object type's and the object's volume added (clamped at -96 dB), and
// the scratch copied back into the instance's block.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_instances.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_types.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_engine.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_param.h"

#include "platform/dsound/dsound.h"
#include "tools/lib/vusk_object_writer.h"

#include "side_by_side.h"

#include <vector>

namespace {

constexpr u32 kGroups = 64;
constexpr u32 kPerGroup = 4;
constexpr u32 kInstances = kGroups * kPerGroup;

SndReal AddClamped(SndReal rVolume, SndReal rAdded)
{
    const s64 llSum = s64(rVolume) + rAdded;
    return llSum < SND_C_rSilenceDb ? SND_C_rSilenceDb : static_cast<SndReal>(llSum);
}

SNDObjectHandle Load(u32 ulId, const KovaTools::Bytes& image)
{
    return SND_fn_hLoadAtomicObject(ulId, image.data(), static_cast<u32>(image.size()));
}

// The engine started with a project, one hour of silence and an unplaced
// play event over it; false when any step failed.
bool StartEngine(SNDObjectHandle* phEvent)
{
    DS_st_Machine stMachine;
    stMachine.m_eKind = DS_te_DeviceKind::Loopback;
    DS_fn_vSetMachine(stMachine);
    const SND_st_SoundEngineInit stInit = {nullptr, nullptr, "."};
    if (!SND_fn_bInitSoundEngine(&stInit))
        return false;
    SNDObjectHandle hProject =
        Load(SND_C_ulProjectSettingsId, KovaTools::WriteVuskProject(KovaTools::VuskProject()));
    const auto* pDesc = static_cast<const u8*>(hProject.GetObject());
    const bool bProject = pDesc && SND_fn_lSetProjectSettings(pDesc) == SND_C_hrOk;
    hProject.Release();
    SND_fn_vUnloadAtomicObject(SND_C_ulProjectSettingsId);
    if (!bProject)
        return false;
    Load(0x20000701, KovaTools::WriteVuskResource(KovaTools::VuskSilence(0x701, 3600.0f))).Release();
    *phEvent = Load(0x10000702, KovaTools::WriteVuskEvent(KovaTools::VuskEvent::Resource(0x702, SND_E_Event_Play, 0x701)
                                                              .Set(SND_C_ulEventPositionedOffset, 0)));
    return !phEvent->IsEmpty();
}

void BM_SynchroSound(benchmark::State& state)
{
    SNDObjectHandle hEvent;
    if (!StartEngine(&hEvent)) {
        state.SkipWithError("the sound engine did not start");
        SND_fn_vDesInitSoundEngine();
        return;
    }
    const SND_tdhObjectType hType = SND_fn_hAddSoundObjectType(nullptr, nullptr);
    for (u32 ulObject = 0; ulObject < kGroups; ++ulObject)
        for (u32 k = 0; k < kPerGroup; ++k)
            SND_fn_lSendSoundRequest(ulObject, hType, hEvent, 0, 0.0f, 0, SND_C_ulAllTracks);
    SND_fn_vSynchroSound();
    if (SND_fn_pGetInstanceList()->GetCount() != kInstances) {
        state.SkipWithError("not every instance plays");
    } else {
        std::vector<_SoundParam> blocks(kInstances);
        std::vector<SndReal> objectVolumes(kGroups, 0);
        const SndReal rTypeVolume = 0;
        _SoundParam stScratch = {};
        kova_bench::RunSideBySide(
            state, [] { SND_fn_vSynchroSound(); },
            [&] {
                for (u32 g = 0; g < kGroups; ++g) {
                    stScratch = blocks[g * kPerGroup];
                    for (u32 k = 0; k < kPerGroup; ++k) {
                        _SoundParam stCopy = stScratch;
                        stCopy.m_rVolume = AddClamped(AddClamped(stCopy.m_rVolume, rTypeVolume), objectVolumes[g]);
                        benchmark::DoNotOptimize(stCopy);
                        blocks[g * kPerGroup + k] = stScratch;
                    }
                }
                benchmark::ClobberMemory();
            },
            1.0 / 60.0);
        state.counters["instances"] = static_cast<double>(SND_fn_pGetInstanceList()->GetCount());
    }
    hEvent.Release();
    SND_fn_vDesInitSoundEngine();
}

BENCHMARK(BM_SynchroSound)->Unit(benchmark::kMicrosecond);

}  // namespace
