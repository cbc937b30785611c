/*
 * Copies the calls the upper half reports into the living SoundObjectLog, which the plain watcher
 * function finds through g_pLog. Added and removed types go to lists of their own; the other kinds
 * become named entries in m_Calls, which Named filters in order.
 */
#include "ExternLibs/Vusk/support/snd_sound_object_log.h"

namespace snd_fake {

namespace {

SoundObjectLog* g_pLog = nullptr;

// The two type kinds have no name and give null. Watch returns before it asks for them, as a
// std::string must not be made from null.
const char* NameOf(SND_st_SpatialObjectCall::Kind eKind)
{
    using Kind = SND_st_SpatialObjectCall::Kind;
    switch (eKind) {
    case Kind::Play: return "play";
    case Kind::Stop: return "stop";
    case Kind::Pause: return "pause";
    case Kind::Resume: return "resume";
    case Kind::Kill: return "kill";
    case Kind::Volume: return "volume";
    case Kind::TypeVolume: return "type volume";
    case Kind::AddType:
    case Kind::RemoveType: break;
    }
    return nullptr;
}

void Watch(const SND_st_SpatialObjectCall& rCall)
{
    using Kind = SND_st_SpatialObjectCall::Kind;
    if (rCall.m_eKind == Kind::AddType) {
        // An add that got no type is left out, so the list holds the types that were really added.
        if (rCall.m_hType != SND_C_hNoSoundObjectType)
            g_pLog->m_ObjectTypes.push_back(*rCall.m_pCalls);
        return;
    }
    if (rCall.m_eKind == Kind::RemoveType) {
        g_pLog->m_RemovedObjectTypes.push_back(rCall.m_hType);
        return;
    }
    // The values are copied into a vector of the log's own, so the entry does not depend on the
    // caller's array afterwards. Without an array the list is empty.
    g_pLog->m_Calls.push_back({NameOf(rCall.m_eKind), rCall.m_pObject, rCall.m_hType, rCall.m_ulEvent,
                               rCall.m_lRequest, rCall.m_fVolumeDb, rCall.m_fFadeTime, rCall.m_ulCurve,
                               rCall.m_pulValues ? std::vector<u32>(rCall.m_pulValues,
                                                                    rCall.m_pulValues + rCall.m_ulValueCount)
                                                 : std::vector<u32>()});
}

}  // namespace

SoundObjectLog::SoundObjectLog()
{
    // Set before the watcher goes in, as Watch writes through it unchecked; the destructor undoes
    // the two in reverse.
    g_pLog = this;
    SND_fn_vWatchSpatialObjects(&Watch);
}

SoundObjectLog::~SoundObjectLog()
{
    SND_fn_vWatchSpatialObjects(nullptr);
    g_pLog = nullptr;
}

std::vector<SoundObjectLog::Call> SoundObjectLog::Named(const std::string& name) const
{
    std::vector<Call> found;
    for (const Call& call : m_Calls)
        if (call.m_Name == name)
            found.push_back(call);
    return found;
}

}  // namespace snd_fake
