#pragma once
// The sound engine's own upper half for a test's lifetime: its object table,
// its project settings and its options file "VUSK.INI" in a temporary soft
// directory. The archive and sound-context entries an engine filled in the
// table are left as they are. One at a time; its end destroys the object
// table and frees the settings, so that the next test starts from an empty
// upper half.
#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "tools/lib/vusk_object_writer.h"
#include "trov/core/trov_types.h"

#include <string>
#include <vector>

namespace snd_fake {

class UpperHalfScope {
public:
    UpperHalfScope();
    ~UpperHalfScope();
    UpperHalfScope(const UpperHalfScope&) = delete;
    UpperHalfScope& operator=(const UpperHalfScope&) = delete;

    const std::string& SoftDirectory() const { return m_SoftFolder.Path(); }

    // An object the test keeps, entered in the object table through the
    // table's own registration (not owned: the table never frees it); its
    // entry holds the registration's reference until the scope ends or
    // Release lets it go.
    u32 AddObject(void* pObject);
    // An object loaded by the upper half's factory from the image the
    // object writer makes of the bytes (sound data: `KovaTools::kVuskSoundDataKind`); it is
    // unloaded at the scope's end.
    SNDObjectHandle LoadObject(u32 ulId, u32 ulKind, const std::string& bytes);
    // An object image the writers made whole, loaded and unloaded alike.
    SNDObjectHandle LoadImage(u32 ulId, const KovaTools::Bytes& image);
    SNDObjectHandle LoadSoundData(u32 ulId, const std::string& bytes)
    {
        return LoadObject(ulId, KovaTools::kVuskSoundDataKind, bytes);
    }
    // Its entry, the factory's reference the only one.
    u32 AddSoundData(u32 ulId, const std::string& bytes) { return LoadSoundData(ulId, bytes).GetId(); }
    // Bytes kept below 4 GB (as the engine's blocks are) until after the
    // object table is gone; answers their cell.
    u32 KeepBytes(const void* pBytes, u32 ulSize);
    void* KeepZeroed(u32 ulSize);

    // The upper half's own wave-marker and resource-notification maps: a key
    // given a callback (that ignores what it gets), and every entry queued
    // under a key, in queue order (the arrays are emptied).
    static void AddWaveMarkerCallBack(s32 lKey);
    struct QueuedMarker {
        s32 m_lKey;
        std::string m_Name;
        u32 m_ulValue;
        bool operator==(const QueuedMarker&) const = default;
    };
    static std::vector<QueuedMarker> TakeWaveMarkers();
    static void AddNotificationCallBack(s32 lKey);
    struct Notification {
        s32 m_lKey;
        SND_st_ResourceNotification m_stEntry;
    };
    static std::vector<Notification> TakeNotifications();

    // Lets one reference of an entry go (the registration's first, for an
    // entry AddObject made); the last one frees the entry.
    void Release(u32 ulEntry);
    // 24-bit count; 0 for a freed or unknown entry.
    static u32 ReferenceCount(u32 ulEntry);
    static bool IsEntryLive(u32 ulEntry);

    // The project's settings stored as a project's start stores them from
    // its description (the mixer need not run for these).
    static void SetOcclusionMaterials(const std::vector<SND_st_OcclusionMaterial>& materials);
    static void SetOcclusionSettings(const SND_st_OcclusionSettings& stSettings);
    static void SetReverbPresets(const std::vector<SND_st_ReverbPreset>& presets);
    static void SetStreamCount(s32 lValue);
    // The project's sound textures over samples in the object table, bound
    // to them as a project's start binds its textures (the table is made
    // anew from the list).
    struct Texture {
        u32 m_ulId;
        u32 m_ulSample;  // entry
        f32 m_fReferenceSpeed;
        f32 m_fClickPeriod;
    };
    static void SetSoundTextures(const std::vector<Texture>& textures);
    // A multitrack channel's volume table (the channels made before keep
    // theirs only until this call: the list is made anew).
    sndCUIntArray* AddMTTChannel(u32 ulChannelId);

private:
    TemporaryFolder m_SoftFolder;
    std::vector<u32> m_Loaded;
    std::vector<u32> m_Registered;
    std::vector<void*> m_Kept;
    std::vector<u32> m_MTTChannels;
};

}  // namespace snd_fake
