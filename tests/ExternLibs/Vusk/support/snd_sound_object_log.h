#pragma once
// Every request the lower half makes on sound objects and types, recorded in
// order as the upper half tells its watcher (SND_fn_vWatchSpatialObjects)
// while it does the work, so that a test sees what the lower half asked. It
// stops watching at its end. One at a time.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_objects.h"

#include <string>
#include <vector>

namespace snd_fake {

class SoundObjectLog {
public:
    SoundObjectLog();
    ~SoundObjectLog();
    SoundObjectLog(const SoundObjectLog&) = delete;
    SoundObjectLog& operator=(const SoundObjectLog&) = delete;

    // "play", "stop", "pause", "resume", "kill", "volume", "type volume".
    struct Call {
        std::string m_Name;
        void* m_pObject = nullptr;
        SND_tdhSoundObjectType m_ulType = SND_C_hNoSoundObjectType;
        u32 m_ulEvent = 0;
        s32 m_lRequest = SND_C_lNoRequest;  // the play's answer, or the request stopped
        f32 m_fVolumeDb = 0.0f;
        f32 m_fFadeTime = 0.0f;
        u32 m_ulCurve = 0;
        std::vector<u32> m_Values;
    };
    std::vector<Call> m_Calls;
    std::vector<Call> Named(const std::string& name) const;
    // The lower half's calls of each type it added, in order, and the types
    // it removed.
    std::vector<SND_st_SoundObjectTypeCalls> m_ObjectTypes;
    std::vector<SND_tdhSoundObjectType> m_RemovedObjectTypes;
};

}  // namespace snd_fake
