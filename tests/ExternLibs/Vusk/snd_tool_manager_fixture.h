/*
 * Test support for the mixer manager, run with a recording renderer in place of a real one and
 * with players whose sound can be computed in advance. A test starts the manager through the
 * fixture's Start, which hands over a renderer. Playing a resource then goes through the player
 * factories to CreateTonePlayer, which looks the resource up in Tones() and builds one sine tool
 * per track. What the manager asks of players lands in Log(), and selected calls on the renderer
 * land in Events(). These three are process-wide statics that outlive the objects writing to them,
 * so SetUp empties them before each test.
 */
#pragma once
// The mixer manager started on a renderer of the test's choosing, with tone
// players in the player table: each player's outputs are sine tools of the
// frequency and level the test gave its resource.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"
#include "ExternLibs/Vusk/support/snd_fake_tools.h"
#include "ExternLibs/Vusk/support/snd_resource_blocks.h"

#include "trov/core/trov_cell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace snd_manager_test {

// Serves as the renderer's own format, as the format handed to Init, and as the fallback for a
// track requested with a frequency of 0.
constexpr SToolFormat kStereo44 = {SND_C_ulSamplePcm16, 2, 44100};

// A sine of one frequency and amplitude in every channel; finished when the
// test says so.
class ToneTool : public CTool {
public:
    ToneTool(f64 dFrequency, f64 dAmplitude) : m_dFrequency(dFrequency), m_dAmplitude(dAmplitude) {}
    s32 Connect(CTool*) override { return -1; }
    s32 Reconnect(CTool*, s32) override { return 0; }
    s32 Disconnect(s32) override { return 0; }
    bool IsInputFormatCompatible(const SToolFormat&) override { return false; }
    bool IsFinished() override { return m_bFinished; }
    // Writes interleaved samples with the same value in every channel, so 64 stereo frames fill
    // 128 s16 values. The frame counter is a member and runs on between calls, which keeps the
    // sine unbroken across buffer boundaries.
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*) override
    {
        auto* ps = static_cast<s16*>(pBuffer->m_pSamples);
        for (u32 f = 0; f < pBuffer->m_ulFrameCount; ++f, ++m_ullFrame) {
            // The phase comes from the absolute frame number instead of a running sum, so no
            // rounding error builds up. The division needs a non-zero frequency, which
            // CreateTonePlayer ensures by its fallback format.
            const f64 d = m_dAmplitude * std::sin(2.0 * M_PI * m_dFrequency * static_cast<f64>(m_ullFrame) /
                                                  m_stFormat.m_ulFrequency);
            for (u32 c = 0; c < m_stFormat.m_ulChannels; ++c)
                *ps++ = static_cast<s16>(std::lrint(d));
        }
        *pulProduced = pBuffer->m_ulFrameCount;
        return SND_C_lToolData;
    }
    // Only IsFinished reads this. Process goes on producing data after it is set.
    bool m_bFinished = false;

private:
    f64 m_dFrequency;
    f64 m_dAmplitude;
    u64 m_ullFrame = 0;
};

struct ToneSettings {
    f64 m_dFrequency = 440.0;
    f64 m_dLevelDb = -6.0;
};

// Everything the players were asked, for the tests to read.
struct PlayerLog {
    std::vector<std::string> m_Calls;
    std::vector<_SoundParam> m_Params;     // SetSoundParam, in order
    std::vector<SToolFormat> m_Formats;    // the formats each player was made with
    std::vector<u32> m_SourceFadeTracks;  // FadeTrackSource's track index
    bool m_bFinished = false;
    bool m_bFailCreation = false;
    bool m_bNoOutput = false;
};

// A function-local static in an inline function, so every file including this header shares one
// log.
inline PlayerLog& Log()
{
    static PlayerLog s_log;
    return s_log;
}

// Keyed by resource entry. Looking up a resource the test never set creates the default tone, 440
// Hz at -6 dB.
inline std::map<u32, ToneSettings>& Tones()
{
    static std::map<u32, ToneSettings> s_tones;
    return s_tones;
}

// A player face whose operations do nothing; the outputs are the test's.
template <class Base>
class QuietPlayer : public Base {
public:
    using Base::Base;
    void Pause() override {}
    void Resume() override {}
    void SeekTime(SndReal) override {}
    void Fade(SndReal, u32, SndReal, SND_tdpfnPlayerFadeEnd, void*) override {}
    void SetLevel(SndReal) override {}
    f32 GetTime() override { return 0.0f; }
    void GetGains(SndReal*, SndReal*, u32) override {}
    void SetSoundParam(const _SoundParam*, u32) override {}
    void SetEffectParams(const SND_st_EffectChainDescription*, u32) override {}
    void SetOcclusion(const SND_st_OcclusionInput*) override {}
    void GetFadeState(SND_st_FadeStateList*) override {}
    void SetFadeState(const SND_st_FadeStateList*) override {}
};

class TonePlayer : public QuietPlayer<CPlayer> {
public:
    explicit TonePlayer(u32 ulTracks) : QuietPlayer<CPlayer>(ulTracks) {}
    // The tools belong to the player. They were made by SND_fn_lCreateTool, so they go back
    // through its counterpart and not through delete.
    ~TonePlayer() override
    {
        for (ToneTool*& p : m_Tools)
            SND_fn_vDestroyTool(&p);
    }
    // Differs from the 0 of QuietPlayer, so a test can tell that this player really was asked.
    f32 GetTime() override { return 1.5f; }
    CTool* GetOutput(u32 ulTrack) override
    {
        // A track past the last tool answers null, as does every track while m_bNoOutput is set.
        return !Log().m_bNoOutput && ulTrack < m_Tools.size() ? m_Tools[ulTrack] : nullptr;
    }
    bool IsFinished() override { return Log().m_bFinished; }
    void SetSoundParam(const _SoundParam* pParams, u32) override
    {
        Log().m_Calls.push_back("SetSoundParam");
        // Stored as a copy, so the log stays readable after the caller's structure is gone.
        // pParams must not be null.
        Log().m_Params.push_back(*pParams);
    }
    void FadeTrackSource(SndReal, SndReal, u32, u32 ulTrack, u32) override
    {
        Log().m_SourceFadeTracks.push_back(ulTrack);
    }

    std::vector<ToneTool*> m_Tools;
};

// Matches the factory signature, so one function serves all three factory slots set in SetUp. On
// the failure path *ppPlayer is left untouched.
inline s32 CreateTonePlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest)
{
    if (Log().m_bFailCreation)
        return -1;
    const ToneSettings tone = Tones()[pRequest->m_ulResource];
    // Memory from SND_fn_pAlloc with placement new means that the player must be ended by a
    // destructor call and the matching free, never by a plain delete.
    void* pMemory = SND_fn_pAlloc(sizeof(TonePlayer), alignof(TonePlayer));
    auto* pPlayer = new (pMemory) TonePlayer(pRequest->m_ulTrackCount);
    for (u32 i = 0; i < pRequest->m_ulTrackCount; ++i) {
        // Logged before the fallback below is applied, so tests see the format exactly as the
        // manager requested it, a zero frequency included.
        Log().m_Formats.push_back(pRequest->m_pFormats[i]);
        ToneTool* pTool = nullptr;
        // 0 dB stands for 16384, half of the s16 range. The default -6 dB gives 16384 * 0.501,
        // about 8211. Levels above roughly +6 dB would no longer fit in the s16 that ToneTool
        // writes.
        const f64 dAmplitude = 16384.0 * std::pow(10.0, tone.m_dLevelDb / 20.0);
        SToolFormat stFormat = pRequest->m_pFormats[i];
        if (stFormat.m_ulFrequency == 0)
            stFormat = kStereo44;
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that answers s32.
        EXPECT_EQ(SND_fn_lCreateTool(&pTool, stFormat, tone.m_dFrequency, dAmplitude), 0);
        pPlayer->m_Tools.push_back(pTool);
    }
    *ppPlayer = pPlayer;
    return 0;
}

// PlayResource's failure answer.
inline bool Failed(const SToolVoice* pVoice)
{
    // The failure value is a pointer with all bits set, not null, so a plain null test would miss
    // it.
    return pVoice == reinterpret_cast<const SToolVoice*>(~static_cast<uintptr_t>(0));
}

// A renderer that records what the manager asks of it.
class RecordingRenderer : public snd_fake::FakeRenderer {
public:
    RecordingRenderer()
    {
        SetFormat(kStereo44);
        // CreateStreamBuffer hands out pointers into this vector, and growth would move the
        // elements and leave those pointers dangling. A test must therefore stay within 16 stream
        // buffers per renderer.
        m_Buffers.reserve(16);
    }
    ~RecordingRenderer() override { Events().push_back("destroyed"); }
    s32 Disconnect(s32 lPort) override
    {
        Events().push_back("disconnect " + std::to_string(lPort));
        return RDRenderer::Disconnect(lPort);
    }
    // Refusing here lets a test make Init fail at the point where the renderer is given its input.
    s32 Connect(CTool* pInput) override { return m_bRefuseInput ? -1 : RDRenderer::Connect(pInput); }
    u32 GetSpeakerMode() override { return m_ulSpeakerMode; }
    bool SetSpeakerMode(u32 ulMode) override
    {
        m_ulSpeakerMode = ulMode;
        return true;
    }
    void ActivateListener(const SND_st_MicrophoneData*) override { Events().push_back("activate listener"); }
    void SetListener(const SND_st_MicrophoneData*) override { Events().push_back("listener"); }
    void DeactivateListener() override { Events().push_back("deactivate listener"); }
    u32 GetNbAudibleVoices() override { return m_ulVoices; }
    SndReal GetLatency() override { return m_rLatency; }
    // Shares m_lHardware with CanPlayInHardware, so one setting turns hardware playing on for both
    // questions.
    s32 Query19() override { return m_lHardware; }
    s32 CanPlayInHardware(const void*, const _SoundParam*) override { return m_lHardware; }
    void Update() override { Events().push_back("update"); }
    void* CreateStreamBuffer(CTool* pSource, const _tdstBlockResourceMem*, s32, u32 ulTrack,
                             const _SoundParam* pParams, const void*) override
    {
        Events().push_back("stream buffer " + std::to_string(ulTrack));
        m_Buffers.push_back({pSource, ulTrack, *pParams, 0});
        return &m_Buffers.back();
    }
    s32 SetStreamBufferParams(void* pBuffer, const _SoundParam* pParams, const void*) override
    {
        static_cast<Buffer*>(pBuffer)->m_stParams = *pParams;
        return 1;
    }
    // Only counts. The record stays in m_Buffers, so its last parameters can still be read
    // afterwards.
    s32 DestroyStreamBuffer(void*) override
    {
        ++m_ulDestroyed;
        return 1;
    }
    u32 GetStreamBufferState(void* pBuffer) override { return static_cast<Buffer*>(pBuffer)->m_ulState; }

    struct Buffer {
        CTool* m_pSource;
        u32 m_ulTrack;
        _SoundParam m_stParams;
        u32 m_ulState;
    };
    std::vector<Buffer> m_Buffers;
    u32 m_ulDestroyed = 0;
    u32 m_ulSpeakerMode = 1;
    u32 m_ulVoices = 16;
    s32 m_lHardware = 0;
    bool m_bRefuseInput = false;
    SndReal m_rLatency = 0;

    // Static because the "destroyed" entry is written by the destructor and has to be readable
    // once the renderer is gone.
    static std::vector<std::string>& Events()
    {
        static std::vector<std::string> s_events;
        return s_events;
    }
    // Undoes Make: destructor first, then the free. The downcast holds only for renderers that
    // came from Make.
    static void Destroy(RDRenderer* pRenderer)
    {
        auto* p = static_cast<RecordingRenderer*>(pRenderer);
        p->~RecordingRenderer();
        SND_fn_vFree(p);
    }
    static RecordingRenderer* Make()
    {
        void* pMemory = SND_fn_pAlloc(sizeof(RecordingRenderer), alignof(RecordingRenderer));
        return new (pMemory) RecordingRenderer();
    }
};

// A started manager on a recording renderer, with tone players.
class ManagerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Log() = PlayerLog();
        Tones().clear();
        RecordingRenderer::Events().clear();
        SND_st_PlayerFactories stFactories;
        stFactories.m_pfnStream = &CreateTonePlayer;
        stFactories.m_pfnLoopingStream = &CreateTonePlayer;
        stFactories.m_pfnLoopingMultitrack = &CreateTonePlayer;
        SND_fn_vSetPlayerFactories(&stFactories);
        m_pManager = SND_fn_pGetToolManager();
        ASSERT_NE(m_pManager, nullptr);
    }

    void TearDown() override
    {
        // Stopping comes before the factories are removed. Tests that stopped the manager
        // themselves reach this as a second Uninit.
        m_pManager->Uninit();
        m_pManager->SetUserBusCallBack(nullptr);
        SND_fn_vSetPlayerFactories(nullptr);
    }

    // Installs a recording renderer and starts.
    s32 Start(RecordingRenderer** ppRenderer = nullptr)
    {
        // The configuration hook runs before the renderer is installed, so Init already sees the
        // changed voices or speaker mode. The manager receives the renderer together with the
        // function that destroys it; after a failed start or an Uninit, m_pRenderer and
        // *ppRenderer point to a destroyed object.
        m_pRenderer = RecordingRenderer::Make();
        if (m_pConfigure)
            m_pConfigure(m_pRenderer);
        if (ppRenderer)
            *ppRenderer = m_pRenderer;
        m_pManager->InstallRenderer(m_pRenderer, &RecordingRenderer::Destroy);
        return m_pManager->Init(kStereo44, nullptr);
    }

    // A multitrack whose track records are set by the test: channels and
    // mode per track.
    u32 AddMultitrack(const std::vector<std::pair<u32, u32>>& tracks, bool b3D, bool bHardwareFlag = false)
    {
        snd_fake::ResourceDescription description;
        description.m_ulType = SND_C_ulResourceMultitrack;
        for (const auto& [ulChannels, ulMode] : tracks)
            description.m_Tracks.push_back({ulChannels, ulMode});
        const u32 ulEntry = m_Blocks.AddResource(description);
        SetWord(ulEntry, SND_C_ulMultitrack3DTracksOffset, b3D ? 1 : 0);
        SetWord(ulEntry, SND_C_ulMultitrackHardwareOffset, bHardwareFlag ? 1 : 0);
        return ulEntry;
    }

    u32 AddSample()
    {
        snd_fake::ResourceDescription description;
        return m_Blocks.AddResource(description);
    }

    void SetWord(u32 ulEntry, u32 ulOffset, u32 ulValue)
    {
        // Offsets count bytes from the start of the resource, and the type words begin at byte 20.
        // An offset of 28 gives (28 - 20) / 4 = 2, the third word. An offset below 20 would wrap,
        // since the arithmetic is unsigned.
        m_Blocks.GetResource(ulEntry)->m_aulTypeWords[(ulOffset - 20) / 4] = ulValue;
    }

    SND_st_TrackRecord* Track(u32 ulEntry, u32 ulTrack)
    {
        return const_cast<SND_st_TrackRecord*>(SND_fn_pstGetTrackRecord(m_Blocks.GetResource(ulEntry), ulTrack));
    }

    static _SoundParam Params3D()
    {
        _SoundParam stParams = {};
        stParams.m_rPitch = SND_C_rOne;
        stParams.m_ucPan = 64;
        stParams.m_stPosition = {0.0f, 0.0f, 10.0f};
        stParams.m_stRollOff = {-1.0f, -1.0f, -1.0f, -1.0f};
        return stParams;
    }

    // Declaration order matters: m_Blocks is built on m_UpperHalf, and members are destroyed in
    // reverse, so the memory scope goes last.
    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    snd_fake::ResourceBlocks m_Blocks{m_UpperHalf};
    CToolManager* m_pManager = nullptr;
    RecordingRenderer* m_pRenderer = nullptr;
    // A plain function pointer, so only lambdas without captures fit. A test passing a varying
    // value has to go through a static.
    void (*m_pConfigure)(RecordingRenderer*) = nullptr;
};

}  // namespace snd_manager_test
