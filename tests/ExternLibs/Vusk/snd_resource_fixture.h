#pragma once
// Resources loaded from the object writer's blocks on a started project, the
// resource layer started on the loopback device (the test holding the tool
// lock, so the mixer steps only when asked), and the blocks the tests play.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_voices.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_decoders.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_param.h"

#include "ExternLibs/Vusk/snd_heard_fixture.h"
#include "ExternLibs/Vusk/snd_project_fixture.h"

#include "platform/dsound/dsound.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace snd_resource_test {

using namespace snd_project_test;
using KovaTools::SoundResource;

// A multitrack of mono PCM tracks of one kind (2: positioned) on a
// multitrack channel, its data of ulDataSize bytes in memory (not streamed)
// as the sound data ulDataKey.
inline SoundResource MultitrackOver(u32 ulEditorId, u32 ulChannel, u32 ulTracks, u32 ulKind, u32 ulRate,
                                    u32 ulFrames, u32 ulDataKey, u32 ulDataSize)
{
    constexpr u32 kShift = SND_C_ulDiskTypeWordShift;
    SoundResource resource;
    resource.editorId = ulEditorId;
    resource.type = SND_C_ulResourceMultitrack;
    for (u32 t = 0; t < ulTracks; ++t) {
        const u32 aulTrack[12] = {ulRate, 1, 1, 0, ulFrames, ulKind};
        const auto* pBytes = reinterpret_cast<const u8*>(aulTrack);
        resource.data.insert(resource.data.end(), pBytes, pBytes + sizeof aulTrack);
    }
    resource.dataOffset = static_cast<u32>(resource.data.size());
    resource.data.resize(resource.data.size() + 64, 0);
    resource.words = {{SND_C_ulMultitrackTrackCountOffset + kShift, ulTracks},
                      {SND_C_ulMultitrackChannelIdOffset + kShift, ulChannel},
                      {SND_C_ulDiskMultitrackDataIdOffset, ulDataKey},
                      {SND_C_ulDiskMultitrackRateOffset, 2 * ulRate},
                      {SND_C_ulDiskMultitrackSizeOffset, ulDataSize}};
    return resource;
}

// Positioned tracks of half a second at 22.05 kHz over 64 bytes under the
// key 0x30000F01.
inline SoundResource Multitrack(u32 ulEditorId, u32 ulChannel, u32 ulTracks)
{
    return MultitrackOver(ulEditorId, ulChannel, ulTracks, 2, 22050, 11025, 0x30000F01, 64);
}

// A mono in-memory sample mixed by the device: its load makes its buffers a
// bounded number of bytes per poll.
inline SoundResource HardwareSample(u32 ulEditorId, u32 ulDataKey, u32 ulBytes)
{
    SoundResource sample;
    sample.editorId = ulEditorId;
    sample.type = SND_C_ulResourceSample;
    sample.words = {{28u, ulDataKey}, {32u, 1u},         {36u, 1u},         {60u, u32(SND_C_ulFormatPcm)},
                    {68u, 1u},        {72u, 44100u},     {76u, 88200u},     {80u, ulBytes / 2},
                    {84u, ulBytes},   {112u, SND_C_ulSampleMode2D},         {120u, 1u},
                    {124u, 0xFFFFFFFFu}};
    return sample;
}

// The sample with wave markers {time in seconds, name}: its data area starts
// with the list {name offset, time}, then the names.
inline SoundResource WithMarkers(SoundResource sample, const std::vector<std::pair<f32, std::string>>& markers)
{
    const u32 ulList = static_cast<u32>(sample.data.size());
    u32 ulName = ulList + 8 * static_cast<u32>(markers.size());
    for (const auto& [fTime, name] : markers) {
        u32 ulTime;
        std::memcpy(&ulTime, &fTime, sizeof ulTime);
        for (const u32 ulWord : {ulName, ulTime})
            for (u32 b = 0; b < 4; ++b)
                sample.data.push_back(static_cast<u8>(ulWord >> (8 * b)));
        ulName += static_cast<u32>(name.size()) + 1;
    }
    for (const auto& marker : markers)
        sample.data.insert(sample.data.end(), marker.second.c_str(), marker.second.c_str() + marker.second.size() + 1);
    sample.words.push_back({SND_C_ulDiskSampleMarkerListOffset, ulList});
    sample.words.push_back({SND_C_ulDiskSampleMarkerCountOffset, static_cast<u32>(markers.size())});
    return sample;
}

// Unpositioned parameters at 0 dB, neutral pitch.
inline _SoundParam Flat()
{
    _SoundParam stParams = {};
    stParams.m_rPitch = SND_C_rOne;
    stParams.m_ucPan = 64;
    stParams.m_ulFlags = SND_C_ulParamNoPosition;
    return stParams;
}

class ResourceFixture : public ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        SND_fn_vSetOptions("Sound Manager Options", "NB_AUDIBLE_VOICES", "4");
        DS_st_Machine stMachine;
        stMachine.m_eKind = DeviceKind();
        DS_fn_vSetMachine(stMachine);
        EnterCriticalSectionTool_();
        ++m_ulToolLocks;
        ASSERT_EQ(SND_fn_bInitResourceLayer(nullptr), 1u);
        ASSERT_EQ(StartProject(Project()), SND_C_hrOk);
    }

    void TearDown() override
    {
        for (s32 l = 0; l < static_cast<s32>(SND_C_ulResVoiceCount); ++l)
            SND_fn_vStopResourceVoice(l);
        for (u32 ulId : m_Loaded)
            SND_fn_vUnloadAtomicObject(ulId);
        m_Loaded.clear();
        SND_fn_vDesInitResourceLayer();
        ProjectFixture::TearDown();
    }

    virtual VuskProject Project() const { return VuskProject(); }
    // The headless device mixes on its own clock once the tool lock is free.
    virtual DS_te_DeviceKind DeviceKind() const { return DS_te_DeviceKind::Loopback; }

    SNDObjectHandle LoadResource(const SoundResource& resource)
    {
        return Load(0x20000000 | resource.editorId, KovaTools::WriteVuskResource(resource));
    }

    static _tdstBlockResourceMem* Block(const SNDObjectHandle& h)
    {
        return static_cast<_tdstBlockResourceMem*>(h.GetObject());
    }

    static u32 MemWord(const SNDObjectHandle& h, u32 ulOffset)
    {
        return SND_fn_ulResourceWord(Block(h), ulOffset);
    }

    s32 Play(const SNDObjectHandle& h, s32 lOwner = 0, const SND_st_GameParameters* pGame = nullptr)
    {
        _SoundParam stParams = Flat();
        return SND_fn_lPlayResource(h.GetId(), lOwner, &stParams, 0, 0, pGame, nullptr);
    }

    // A sample the mixer plays in software over 4000 bytes of the sound data
    // 0x30000E01 (loaded first when needed): theme parts must be.
    SNDObjectHandle MixedSample(u32 ulEditorId)
    {
        if (!m_bMixedData)
            Load(0x30000E01, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, Bytes(4000, 0x11)));
        m_bMixedData = true;
        return LoadResource(Mixed(HardwareSample(ulEditorId, 0x30000E01, 4000)));
    }

    // A multitrack of mono 44.1 kHz tracks mixed together (not positioned) on
    // a multitrack channel, its MTT data in memory as the sound data ulDataKey.
    SNDObjectHandle InMemoryMultitrack(u32 ulEditorId, u32 ulChannel, u32 ulDataKey,
                                       const std::vector<std::vector<s16>>& tracks)
    {
        const Bytes mtt = snd_heard::WriteMttTracks(tracks);
        Load(ulDataKey, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, mtt));
        const u32 ulFrames = tracks.empty() ? 0 : static_cast<u32>(tracks[0].size());
        return LoadResource(MultitrackOver(ulEditorId, ulChannel, static_cast<u32>(tracks.size()),
                                           SND_C_ulTrackMode2D, 44100, ulFrames, ulDataKey,
                                           static_cast<u32>(mtt.size())));
    }

    static SoundResource Mixed(SoundResource sample)
    {
        sample.words.push_back({48u, 1u});
        return sample;
    }

    // An unpositioned play event over a sample of the frames, mixed in
    // software at 44.1 kHz, with the resource's volume offset.
    SNDObjectHandle SampleEvent(u32 ulEditorId, const std::vector<s16>& frames, SndReal rVolumeOffset = 0)
    {
        const u32 ulData = 0x30000B00 + ulEditorId;
        Load(ulData, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, KovaTools::WritePcm16(frames)));
        SoundResource sample = Mixed(HardwareSample(ulEditorId, ulData, 2 * static_cast<u32>(frames.size())));
        sample.words.push_back({20u, static_cast<u32>(rVolumeOffset)});
        LoadResource(sample);
        return LoadEvent(KovaTools::VuskEvent::Resource(ulEditorId, SND_E_Event_Play, ulEditorId)
                             .Set(SND_C_ulEventPositionedOffset, 0));
    }

    static u32 FreeRecords()
    {
        u32 ulFree = 0;
        for (s32 l = 0; l < static_cast<s32>(SND_C_ulResVoiceCount); ++l)
            ulFree += SND_fn_pstGetResVoice(l)->m_ulFree;
        return ulFree;
    }

    bool m_bMixedData = false;
};

}  // namespace snd_resource_test
