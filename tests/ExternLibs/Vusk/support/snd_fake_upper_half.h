#pragma once
// What is left of a stand-in for the sound engine's upper half, for the lower
// half's tests whose entries the upper half's own table does not serve yet,
// or serves only over a started project: over the upper half's own table,
// object table and settings (UpperHalfScope) it answers the sound context,
// archives built in memory (the engine's sit above the sound engine), atomic
// objects the test hands in, the data load mode, the lists of composite
// resources, resource durations, a recording transition voice and recording
// sound-object calls. One at a time.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "ExternLibs/Vusk/support/snd_resource_blocks.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class SND_cl_SoundArchive;

namespace snd_fake {

struct ArchiveFile {
    std::string m_Name;  // within the archive, e.g. "english\\voice.wav"
    std::string m_Data;
};

class GatedDevice;

class FakeUpperHalf {
public:
    FakeUpperHalf();
    ~FakeUpperHalf();
    FakeUpperHalf(const FakeUpperHalf&) = delete;
    FakeUpperHalf& operator=(const FakeUpperHalf&) = delete;

    // ---- resources (in the upper half's own object table) ----
    u32 AddResource(const ResourceDescription& description) { return m_Blocks.AddResource(description); }
    _tdstBlockResourceMem* GetResource(u32 ulEntry) const { return ResourceBlocks::GetResource(ulEntry); }
    u32 AddTheme(const ThemeDescription& description) { return m_Blocks.AddTheme(description); }
    void SetResourceWord(u32 ulEntry, u32 ulByteOffset, u32 ulValue)
    {
        ResourceBlocks::SetResourceWord(ulEntry, ulByteOffset, ulValue);
    }
    // A resource of a type made of other resources (sequence, switch, random,
    // multilayer) whose list names those entries.
    u32 AddComposite(u32 ulType, const std::vector<u32>& references);
    // An atomic object with an id and its bytes (not loaded: absent), entered
    // in the table.
    u32 AddAtomic(u32 ulId, const std::string& data, bool bLoaded = true);

    // ---- archives ----
    // Builds "sound.big" and "stream.big" with their files (keyed by their
    // normalised names, as the engine's archives are), serves them on
    // "sndfake:" and mounts them as "sndbf:" and "strmbf:". Holds a core reference
    // until the archives are taken down. False when a mount failed.
    bool MountArchives(const std::vector<ArchiveFile>& sound, const std::vector<ArchiveFile>& stream);
    void UnmountArchives();
    // While held, reads of "stream.big" wait (at most 10 s) for the release.
    void HoldStreamReads(bool bHold);

    // ---- project ----
    void SetStreamParam(s32 lValue) { UpperHalfScope::SetStreamCount(lValue); }
    s32 m_lDataLoadMode = 0;

    // ---- resources as the theme channels see them ----
    // Durations in seconds by resource entry (absent: unknown).
    std::map<u32, f32> m_Durations;
    // The lists of the composites, by their blocks.
    std::map<const _tdstBlockResourceMem*, std::vector<u32>> m_References;
    void AddNotificationCallBack(s32 lKey) { UpperHalfScope::AddNotificationCallBack(lKey); }
    using Notification = UpperHalfScope::Notification;
    std::vector<Notification> TakeNotifications() { return UpperHalfScope::TakeNotifications(); }

    // ---- resource voices: the theme channels' transition voice ----
    // Every call, in order: "start" (resource: the first part, value: the
    // player value), "apply", "next" (the part queued), "stop", "flush",
    // "markers", "pause", "resume", "resource" (the part now heard),
    // "volume" (a track volume event).
    struct ResVoiceCall {
        std::string m_Name;
        u32 m_ulResource = 0;
        u32 m_ulValue = 0;
        SndReal m_rTarget = 0;
        SndReal m_rDuration = 0;
        u32 m_ulCurve = 0;
        u32 m_ulTrack = 0;
        u32 m_ulChannelId = 0;
    };
    std::vector<ResVoiceCall> m_ResVoiceCalls;
    std::vector<ResVoiceCall> ResVoiceCallsNamed(const std::string& name) const;
    // The parts started and queued on the transition voice, in order.
    std::vector<u32> PartsQueued() const;
    bool m_bFailTransitionStart = false;
    s32 m_lApplyAnswer = 1;
    bool m_bRefuseNextPart = false;  // a part that is not loaded is always refused
    s32 m_lMarkersAnswer = 1;
    f32 m_fVoiceTime = 0.0f;
    // The record the transition start answers.
    SND_st_ResVoice* ResVoice() const { return m_pResVoice; }
    // The player value of the last transition start.
    u32 m_ulPlayerValue = 0;

    // ---- sound objects and events ----
    // Every request on sound objects and types, in order: "play", "stop",
    // "pause", "resume", "kill", "volume", "type volume".
    struct SoundCall {
        std::string m_Name;
        void* m_pObject = nullptr;
        u32 m_ulType = 0;
        u32 m_ulEvent = 0;
        s32 m_lRequest = -1;  // the play's answer, or the request stopped
        f32 m_fVolumeDb = 0.0f;
        f32 m_fFadeTime = 0.0f;
        u32 m_ulCurve = 0;
        std::vector<u32> m_Values;
    };
    std::vector<SoundCall> m_SoundCalls;
    std::vector<SoundCall> CallsNamed(const std::string& name) const;
    // Plays answer ids from here on, or -1 while failing; a play marks its
    // object playing until the test says otherwise.
    s32 m_lNextRequest = 100;
    bool m_bFailPlays = false;
    std::map<void*, bool> m_Playing;
    // The types made (the handle is the index + 1).
    std::vector<SND_st_SoundObjectTypeCalls> m_ObjectTypes;
    std::vector<u32> m_RemovedObjectTypes;
    // An event under an editor id; with tracks it is a 3D multitrack event
    // (0 marks an invalid 3D track). Answers its entry.
    u32 AddEvent(s32 lEditorId, std::vector<u32> tracks = {}, bool bMultitrack3D = false);
    std::map<s32, u32> m_Events;
    std::map<u32, std::pair<bool, std::vector<u32>>> m_EventTracks;
    std::map<u32, f32> m_InaudibleDistances;  // by event entry

    static FakeUpperHalf* Get();

private:
    friend struct Calls;
    UpperHalfScope m_UpperHalf;
    ResourceBlocks m_Blocks{m_UpperHalf};
    struct Atomic {
        u32 m_ulId;
        std::string m_Data;
        bool m_bLoaded;
        u32 m_ulEntry;
    };
    std::vector<std::unique_ptr<Atomic>> m_Atomics;
    std::unique_ptr<GatedDevice> m_pFiles;
    std::unique_ptr<SND_cl_SoundArchive> m_pBank;
    std::unique_ptr<SND_cl_SoundArchive> m_pStream;
    bool m_bCoreHeld = false;
    SND_st_ResVoice* m_pResVoice = nullptr;
    std::vector<std::unique_ptr<u32>> m_EventObjects;
};

}  // namespace snd_fake
