// Arbitrary bytes as an atomic object file image handed to the sound engine's
// object load: every kind, the project description with its table checks,
// and event binding with its case tables and event lists. A loaded event is
// asked every query; a loaded project description is applied (the mixer is
// not running, so the project is then refused) and its tables emptied again.
// Every path must end in an object or a clean refusal, never outside a buffer.
#include <cstdint>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"
#include "fuzz/fuzz_sound_outcome.h"

namespace {

void Start()
{
    Init();
    SND_fn_bInitProjectSettings();
    SND_fn_bInitSndToc();
}

void AskEvent(const SNDObjectHandle& hEvent)
{
    _SND_tdstSoundEventDesc stDesc = {};
    stDesc.m_ulRequestMask = 0x1F;
    SND_fn_bGetSoundEventDescription(hEvent, &stDesc);
    SND_fn_fGetSoundEventDuration(hEvent);
    u32 aulLayout[4];
    u32 ulCount = 0;
    SND_fn_bGetEventTrackLayout(hEvent, 4, aulLayout, &ulCount);
    SND_fn_rGetEventRandomPitch(hEvent);
    SND_fn_bIsAtomicObjectPlayable(hEvent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_bStarted = (Start(), true);
    FuzzSoundListen();
    (void)s_bStarted;
    if (size > 0x100000)
        return 0;
    const u32 ulSize = static_cast<u32>(size);
    u32 ulKind = 0;
    if (size >= SND_C_ulObjectHeaderSize)
        ulKind = u32(data[32]) | u32(data[33]) << 8 | u32(data[34]) << 16 | u32(data[35]) << 24;
    const u32 ulId = (ulKind & SND_E_ADOT_MASK ? ulKind & SND_E_ADOT_MASK : SND_E_ADOT_SndData) | 0x123;
    {
        const SNDObjectHandle hObject = SND_fn_hLoadAtomicObject(ulId, data, ulSize);
        FuzzSoundOutcome("object", hObject.GetObject() != nullptr);
        if (const void* pObject = hObject.GetObject()) {
            if (ulKind == SND_E_ADOT_Event)
                AskEvent(hObject);
            if (ulKind == SND_E_ADOT_ProjectSettings) {
                SND_fn_lSetProjectSettings(static_cast<const u8*>(pObject));
                SND_fn_bClearProjectTables();
                SND_fn_vFreeSndToc();
            }
        }
    }
    SND_fn_vUnloadAtomicObject(ulId);
    return 0;
}
