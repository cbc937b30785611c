#pragma once
// A stand-in for what the sound engine's upper half does not build yet, for
// the lower half's tests: it installs the upper-half call table with the
// upper half's own object table and options file (in a temporary soft
// directory) and serves what the tests put in it: resource blocks, the sound
// context, the two archive devices over archives built in memory, the
// project's occlusion settings and materials and its stream parameters. One at
// a time; its end destroys the object table.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

struct SToolVoice;
#include "ExternLibs/Vusk/support/snd_resource_blocks.h"
#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"

#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

    // ---- object table ----
    // Registers the object in the upper half's table; the fake holds the
    // registration's reference until its end or DropRegistration.
    u32 AddObject(void* pObject);
    void DropRegistration(u32 ulEntry);
    // 24-bit count; 0 for a freed or unknown entry.
    u32 GetReferenceCount(u32 ulEntry) const;
    bool IsEntryLive(u32 ulEntry) const;
    // A memory block made from the description (below 4 GB, as the engine's
    // are), entered in the object table.
    u32 AddResource(const ResourceDescription& description);
    _tdstBlockResourceMem* GetResource(u32 ulEntry) const;
    u32 AddTheme(const ThemeDescription& description);
    // A resource of a type made of other resources (sequence, switch, random,
    // multilayer) whose list names those entries.
    u32 AddComposite(u32 ulType, const std::vector<u32>& references);
    void SetResourceWord(u32 ulEntry, u32 ulByteOffset, u32 ulValue);
    // An atomic object with an id, its bytes (absent: not loaded) and the
    // file a sound data object names (empty: none), entered in the table.
    u32 AddAtomic(u32 ulId, const std::string& data, bool bLoaded = true, const std::string& fileName = "");

    // ---- sound context ----
    u8 m_ucLocalisedLoad = 0;
    u32 m_ulLanguage = 0;
    std::string m_LanguageFolder = "english";

    // ---- archives ----
    // Builds "sound.big" and "stream.big" with their files (keyed by their
    // normalised names, as the engine's archives are), serves them on
    // "sndfake:" and mounts them as "sndbf:" and "strmbf:". Holds a core reference
    // until the archives are taken down. False when a mount failed.
    bool MountArchives(const std::vector<ArchiveFile>& sound, const std::vector<ArchiveFile>& stream);
    void UnmountArchives();
    // While held, reads of "stream.big" wait (at most 10 s) for the release.
    void HoldStreamReads(bool bHold);
    // Reads of "stream.big" waiting at the hold now.
    u32 HeldStreamReads() const;
    // Every path the existence entry was asked about, in order.
    std::vector<std::string> m_ExistsProbes;

    // ---- options file: "VUSK.INI" in this soft directory ----
    const std::string& SoftDirectory() const { return m_SoftFolder.Path(); }

    // ---- project ----
    // The occlusion settings and materials, reverb presets, stream count and
    // multitrack channels go into the upper half's own project settings.
    void SetOcclusionMaterials(const std::vector<SND_st_OcclusionMaterial>& materials);
    void SetReverbPresets(const std::vector<SND_st_ReverbPreset>& presets);
    void SetOcclusionSettings(const SND_st_OcclusionSettings& stSettings);
    void SetStreamParam(s32 lValue);
    // A channel's volume table (the channels made before keep theirs only
    // until this call: the list is made anew).
    sndCUIntArray* AddMTTChannel(u32 ulChannelId);
    f32 m_fObstructionLFRatio = 0.0f;
    s32 m_lResVoiceState = 1;
    s32 m_lDataLoadMode = 0;

    // ---- the software mixer's notifications ----
    // Bytes kept below 4 GB for the fake's life; answers their cell.
    u32 KeepBytes(const void* pBytes, u32 ulSize);
    // A marker key with a callback (that ignores what it gets) in the upper
    // half's wave-marker registrations.
    void AddWaveMarkerCallBack(s32 lKey);
    struct QueuedMarker {
        s32 m_lKey;
        std::string m_Name;
        u32 m_ulValue;
        bool operator==(const QueuedMarker&) const = default;
    };
    // Every marker queued, by key, in queue order; the arrays are emptied.
    std::vector<QueuedMarker> TakeWaveMarkers();

    // Sound textures by id.
    std::map<u32, SND_st_SoundTexture> m_SoundTextures;

    // ---- resources as the theme channels see them ----
    // Durations in seconds by resource entry (absent: unknown).
    std::map<u32, f32> m_Durations;
    // The lists of the composites, by their blocks.
    std::map<const _tdstBlockResourceMem*, std::vector<u32>> m_References;
    // A notification key with a callback (that ignores what it gets) in the
    // upper half's notification registrations.
    void AddNotificationCallBack(s32 lKey);
    struct Notification {
        s32 m_lKey;
        SND_st_ResourceNotification m_stEntry;
    };
    // Every notification queued, by key, in queue order; the arrays emptied.
    std::vector<Notification> TakeNotifications();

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
    // When set, the record plays on the mixer manager: the start, the next
    // part, the time, the parameters and the stop reach its voice.
    bool m_bTransitionsOnManager = false;
    SToolVoice* m_pTransitionVoice = nullptr;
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
    TemporaryFolder m_SoftFolder;
    std::vector<u32> m_Registered;
    std::vector<u32> m_MTTChannels;
    std::vector<void*> m_Blocks;  // resource memory to free
    struct Atomic {
        u32 m_ulId;
        std::string m_Data;
        bool m_bLoaded;
        std::string m_FileName;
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
