// The OpenAL outputs: the system device with its pump thread, and the
// loopback device, mixed by the test or, headless, by a clock thread of ours.
// Each playing buffer streams its ring through one OpenAL source.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include "platform/base/plt_log.h"
#include "platform/base/plt_thread_start.h"
#include "platform/dsound/dsound_internal.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <limits>
#include <new>
#include <thread>

namespace DSound {

namespace {

class AlOutput;

// Makes an output's context current on this thread for one scope and puts
// back what the thread had: a context left current on a thread that ends (the
// sound engine's mixer, the frame workers) is never released by OpenAL.
class ContextScope {
public:
    explicit ContextScope(ALCcontext* pContext) : m_pPrevious(alcGetThreadContext())
    {
        if (m_pPrevious != pContext) {
            alcSetThreadContext(pContext);
            m_bChanged = true;
        }
    }
    ~ContextScope()
    {
        if (m_bChanged)
            alcSetThreadContext(m_pPrevious);
    }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    ALCcontext* m_pPrevious;
    bool m_bChanged = false;
};

struct Chunk {
    u32 ulOffset;
    u32 ulBytes;
    u32 ulFrames;
    ALuint uiBuffer;
    bool bTail = false;  // silence after a one-shot's end, not of the ring
    // Frames of that silence heard before the ring was written over the
    // rest of the chunk: the ring's bytes follow them.
    u32 ulSilentFrames = 0;
    // The fall to silence behind what a playing voice has queued, not of the
    // ring (see AlVoice::vTakeBackGuard); heard whole, it stays until OpenAL
    // has played it.
    bool bGuard = false;
    bool bHeard = false;
};

// How long what a voice has queued on the system device lasts: at least
// two of its pump's turns and a mixer's period, more while OpenAL's mixer is
// measured to take more at once (see AlOutput::vMeasureMixer), never more
// than kMostLeadMs, which a streaming client hears as delay; and on top of
// it what the mixer owes while it is late, up to kMostOwedMs, which it takes
// back as it catches up.
constexpr u32 kLeastQueuedMs = 20;
constexpr u32 kMostLeadMs = 100;
constexpr u32 kMostOwedMs = 200;
constexpr u32 kMostQueuedMs = kMostLeadMs + kMostOwedMs;
// A chunk holds 10 ms of the ring's own frames, or of its playing time when
// it plays faster (AlVoice::ulChunkFrames): kMostQueuedMs is queued in so many
// chunks, twice over for a looping ring whose every lap ends in a short one.
constexpr u32 kMostChunksQueued = 2 * (kMostQueuedMs * kChunksPerSecond / 1000 + 1);
// The chunks of the ring a voice queues, and room for the guard behind them
// and for one heard whole that OpenAL has not yet played out.
constexpr u32 kMostChunksHeld = kMostChunksQueued + 2;

// The chunks a voice has queued, oldest first. A ring of fixed size, so that
// the pump, which queues and takes back a chunk every few milliseconds on a
// thread with no caller to answer, never asks for memory.
class QueuedChunks {
public:
    bool empty() const { return m_ulCount == 0; }
    u32 size() const { return m_ulCount; }
    const Chunk& front() const { return m_astChunks[m_ulFirst]; }
    Chunk& back() { return (*this)[m_ulCount - 1]; }
    const Chunk& operator[](u32 ulIndex) const { return m_astChunks[(m_ulFirst + ulIndex) % kMostChunksHeld]; }
    Chunk& operator[](u32 ulIndex) { return m_astChunks[(m_ulFirst + ulIndex) % kMostChunksHeld]; }
    void push_back(const Chunk& stChunk)
    {
        m_astChunks[(m_ulFirst + m_ulCount) % kMostChunksHeld] = stChunk;
        ++m_ulCount;
    }
    void pop_front()
    {
        m_ulFirst = (m_ulFirst + 1) % kMostChunksHeld;
        --m_ulCount;
    }
    void clear() { m_ulFirst = m_ulCount = 0; }

private:
    Chunk m_astChunks[kMostChunksHeld] = {};
    u32 m_ulFirst = 0;
    u32 m_ulCount = 0;
};

// OpenAL takes small records from the C library for every buffer it queues
// and for the settings of a source it starts and, in the library the system
// offers, writes to them without looking whether it was given any: with no
// memory left the process would end inside OpenAL. The C library hands a
// block just freed on a thread to that thread's next request of its size, and
// a larger one freed there serves smaller requests, so blocks made and freed
// here a moment before are what OpenAL gets; when they cannot be made, OpenAL
// is not called. The sizes are those of the library's records, with room.
constexpr std::size_t kBytesOfAQueueRecord = 24;
constexpr std::size_t kBytesOfSourceSettings = 4096;
std::atomic<bool> s_bRefuseOpenAlMemory{false};
std::atomic<bool> s_bHoldSystemPump{false};

bool bRoomInOpenAl()
{
    if (s_bRefuseOpenAlMemory.load(std::memory_order_relaxed))
        return false;
    for (const std::size_t bytes : {kBytesOfSourceSettings, kBytesOfAQueueRecord}) {
        void* volatile room = std::malloc(bytes);
        if (!room)
            return false;
        std::free(room);
    }
    return true;
}

s16 swSample(float f)
{
    const float scaled = std::nearbyint(f * 32768.0f);
    return static_cast<s16>(std::min(32767.0f, std::max(-32768.0f, scaled)));
}

class AlVoice final : public Voice {
public:
    // Everything the pump needs is taken here, where running out of memory
    // is the creating call's answer.
    AlVoice(AlOutput& oOutput, BufferState& oBuffer) : m_oOutput(oOutput), m_oBuffer(oBuffer)
    {
        m_auiSpare.reserve(kMostChunksHeld);
        if (!m_oBuffer.b3D())
            m_aswScratch.resize(2 * static_cast<size_t>(ulMostChunkFrames()));
        m_aucCopy.resize(static_cast<size_t>(ulMostChunkFrames()) * m_oBuffer.ulBlockAlign());
    }
    ~AlVoice() override;

    HRESULT hPlay(bool bLooping) override;
    void vStop() override;
    // Ended once only the silence behind a one-shot's end is left, as the
    // caller hears it: a Play then starts the sound again.
    // A voice waiting to follow another's end counts as playing.
    bool bPlaying() override
    {
        vPump();
        return (m_uiSource != 0 && !bRingingOut()) || m_poLeader != nullptr;
    }
    bool bLooping() const override { return m_bLooping; }
    void vPump() override;
    void vCursors(DWORD& ulPlay, DWORD& ulWrite) override;
    void vSetPosition(DWORD ulPosition) override;
    void vApply() override;
    HRESULT hHandOver(Voice& oTo, u32 ulFromOffset, u32 ulToOffset, bool bLooping, u64 ullTakenAtMost) override;
    HRESULT hFollowOn(Voice& oTo, bool bLooping) override;
    void vRiseOnNextPlay() override { m_bRiseOnNextPlay = true; }
    void vFallIntoTheEnd(bool bFall) override { m_bFallIntoTheEnd = bFall; }

private:
    void vTopUp();
    // The top-up past taking back the guard.
    void vQueueMore();
    bool bRingingOut() const { return m_uiSource && m_bEndQueued && ulQueuedAhead(true) == 0; }
    u32 ulQueuedAhead(bool bRingOnly = false) const;
    bool bQueue(u32 ulOffset, u32 ulFrames, bool bTail = false, bool bGuard = false);
    // Takes back every chunk OpenAL has played, until the source's state
    // holds still over the look (a source that ran dry meanwhile has played
    // them all); answers that state.
    ALint lTakeBackPlayed();
    u32 ulRingChunks() const;
    // The guard: 10 ms of the last queued frame falling to silence, behind
    // what a playing voice has queued on the system device (see
    // vTakeBackGuard).
    u32 ulGuardFrames() const { return ulFadeFrames(); }
    // What is to be queued beyond the play position.
    u32 ulWanted() const;
    // What a calm machine needs queued, at the playing frequency.
    u32 ulCalmFrames() const { return static_cast<u32>(u64{m_oBuffer.m_ulFrequency} * kLeastQueuedMs / 1000); }
    // Frames a writer has filled beyond the write cursor: every frame of the
    // ring without a writer's mark.
    u64 ullWrittenAhead() const
    {
        const BufferState& b = m_oBuffer;
        const u32 align = b.ulBlockAlign();
        if (!b.m_bFilledMark || !align)
            return std::numeric_limits<u64>::max();
        return b.m_ullFilledTo > b.m_ullTaken ? (b.m_ullFilledTo - b.m_ullTaken) / align : 0;
    }
    void vQueueGuard();
    void vTakeBackGuard();
    // Frames of the guard the mixer may have read, and the source's state.
    u32 ulGuardHeard(ALint& lState) const;
    bool bRingOverGuard(Chunk& stGuard, bool& bReached, ALint& lState);
    // The guard was heard whole: the ring goes on rising from silence.
    void vGuardHeard(bool bStarved);
    void vSayStarved();
    struct PastMark;
    // A chunk's samples as OpenAL is handed them (panned, shaped past the
    // writer's mark); null, with what there was no room for, when refused.
    struct Samples {
        const void* pvData = nullptr;
        ALenum eFormat = AL_NONE;
        ALsizei lBytes = 0;
        const char* szRefused = nullptr;
    };
    Samples stSamples(u32 ulOffset, u32 ulFrames, bool bTail, PastMark& stPast, bool bGuard = false);
    void vRingOverTail();
    // The hand-over once both voices were pumped.
    void vMoveTo(AlVoice& oTo, u32 ulFromOffset, u32 ulToOffset, bool bLooping);
    // Leaves a follow, from either side: a follower no longer waits.
    void vUnfollow();
    // OpenAL ends a source in the mix that runs out of its queue and drops
    // what its 3D filter and resampler still owed of the last frames (the
    // far ear's delay and the filter's ring-out, some 60 frames): a one-shot
    // end falling near the end of a mix was heard cut mid-wave. 10 ms of
    // silence queued behind the end keeps the source mixing until those
    // frames are out.
    u32 ulTailFrames() const { return ulChunkFrames(); }
    void vFlush();
    void vRelease();
    u32 ulPlayCursor() const;
    // 10 ms of the ring's frames, or of its playing time when it plays
    // faster: at a raised frequency a chunk of the ring's own 10 ms lasts a
    // fraction of that, and what is queued would take ever more of them.
    u32 ulChunkFrames() const
    {
        const u32 rate = std::max<u32>(m_oBuffer.m_stFormat.nSamplesPerSec, m_oBuffer.m_ulFrequency);
        return std::clamp<u32>(rate / kChunksPerSecond, 1, ulMostChunkFrames());
    }
    // Whatever frequency the buffer is given later, and whichever voice's
    // chunks it takes on.
    static u32 ulMostChunkFrames() { return DSBFREQUENCY_MAX / kChunksPerSecond; }
    // A ring shorter than a chunk, looping, is queued as whole chunks of its
    // laps: chunks of one lap each, at most kMostChunksQueued of them, would
    // hold less than a mix slice, and the source would starve while it plays.
    bool bLapsInAChunk() const
    {
        const u32 align = m_oBuffer.ulBlockAlign();
        return m_oBuffer.ulSize() >= align && m_oBuffer.ulSize() / align < ulChunkFrames();
    }

    AlOutput& m_oOutput;
    BufferState& m_oBuffer;
    ALuint m_uiSource = 0;  // held from Play to Stop or the end
    QueuedChunks m_astQueued;
    std::vector<ALuint> m_auiSpare;
    u32 m_ulPosition = 0;  // start of the first queued chunk; the play position while stopped
    u32 m_ulNext = 0;      // where the next chunk starts: the write cursor
    bool m_bLooping = false;
    bool m_bEndQueued = false;  // a one-shot play has queued its last chunk
    u32 m_ulTailQueued = 0;     // frames of silence queued behind that end
    bool m_bSettingsOwed = false;
    ALuint m_uiDirectFilter = 0;
    ALuint m_uiSendFilter = 0;
    std::vector<s16> m_aswScratch;
    // A chunk's bytes as heard when they are not the ring's as they stand:
    // a short ring's laps, or a chunk reaching past the writer's mark.
    std::vector<u8> m_aucCopy;

    // A writer that falls behind leaves the device past its mark, where the
    // ring holds nothing of its own. Cut there, the wave would stop on a
    // sample and be heard as a click: instead the last frame heard before
    // the mark falls to silence over 10 ms (a raised cosine: at 44.1 kHz no
    // step of it is more than 0.4 % of the frame's value), added to what
    // the ring holds there, so that a writer back within that time, rising
    // from silence itself, is heard over it.
    struct PastMark {
        std::array<s16, 2> asLast = {};  // the last frame handed to OpenAL
        bool bPast = false;              // that frame lay past the mark
        bool bFading = false;
        // Frames of the fall handed to OpenAL so far: counted in frames
        // heard, not in the ring's bytes, it holds on whichever ring the
        // source goes on with.
        u32 ulFallen = 0;
        std::array<s16, 2> asFrom = {};  // the frame falling
        // The ring rising from silence already heard (a loop handed on in
        // the silence behind a one-shot's end): frames risen so far.
        bool bRising = false;
        u32 ulRisen = 0;
        // The silence queued behind a one-shot's end holds its last frame's
        // fall (the ring was cut out of a longer wave).
        bool bEndFalls = false;
    };
    PastMark m_stPastMark;
    bool m_bSaidStarved = false;
    // The frequency the source was last given.
    u32 m_ulAppliedFrequency = 0;
    // When a top-up last left what the voice wants queued: a gap is said
    // with how long it has gone without (a pump refused memory tops up
    // nothing, however often it comes).
    std::chrono::steady_clock::time_point m_tToppedUp{};
    void vStampToppedUp();
    bool m_bRiseOnNextPlay = false;
    bool m_bFallIntoTheEnd = false;
    // The voice that goes on from this one-shot's last frame, queued in place
    // of the silence behind its end, and the voice this one waits on.
    AlVoice* m_poFollower = nullptr;
    AlVoice* m_poLeader = nullptr;
    // Silences what of the chunk taken at the write cursor lies past the
    // mark and adds the fall; st is the state after the chunk.
    void vShapePastMark(u8* pucChunk, u32 ulBytes, PastMark& st) const;
    void vShapeRise(u8* pucChunk, u32 ulBytes, PastMark& st) const;
    // The length of a fall or a rise, 10 ms as heard: of the buffer's own
    // frames, or more at a raised frequency, where 10 ms of them would go by
    // as fast as a cut.
    u32 ulFadeFrames() const { return ulChunkFrames(); }
};

enum class Mixing { System, ByTest, RealTime };

class AlOutput final : public Output {
public:
    AlOutput(ALCdevice* pDevice, ALCcontext* pContext, Mixing eMixing, u32 ulRate, bool bOfferEfx)
        : m_pDevice(pDevice), m_pContext(pContext), m_eMixing(eMixing), m_ulRate(ulRate)
    {
        const ContextScope use = oUse();
        alSpeedOfSound(kSpeedOfSound);
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        if (bOfferEfx && alcIsExtensionPresent(m_pDevice, "ALC_EXT_EFX"))
            vCreateReverb();
        if (m_eMixing == Mixing::System) {
            m_bMixerClock = alcIsExtensionPresent(m_pDevice, "ALC_SOFT_device_clock") != ALC_FALSE;
            // The device's period, as it says it (its mixes a second).
            ALCint refresh = 0;
            alcGetIntegerv(m_pDevice, ALC_REFRESH, 1, &refresh);
            if (refresh > 0) {
                const u32 periodMs = (1000 + static_cast<u32>(refresh) - 1) / static_cast<u32>(refresh);
                m_llPeriodNs = 1000000000 / refresh;
                // Without the clock: two of them, whatever the mixer takes at once.
                if (!m_bMixerClock)
                    m_ulSystemQueuedMs = std::clamp<u32>(2 * periodMs, kLeastQueuedMs, kMostLeadMs);
            }
        }
        if (m_eMixing != Mixing::System) {
            m_oLevel.vReset(ulRate);
            // What the mixing needs is taken here, where running out of
            // memory is the device's answer, not on the thread that mixes.
            m_afMix.resize(2 * static_cast<size_t>(ulSlice()));
            if (m_eMixing == Mixing::RealTime)
                m_aswClockMix.resize(2 * static_cast<size_t>(ulClockPiece()));
            // The first reverb settings fade in too: mixed away here, before
            // any voice can sound.
            while (m_ulGroupedFrames) {
                const u32 groups = (m_ulGroupedFrames + kFramesAGroup - 1) / kFramesAGroup;
                const u32 frames = std::min(ulSlice(), groups * kFramesAGroup);
                alcRenderSamplesSOFT(m_pDevice, m_afMix.data(), static_cast<ALCsizei>(frames));
                m_ulGroupedFrames -= std::min(m_ulGroupedFrames, frames);
            }
        }
    }
    ~AlOutput() override
    {
        {
            const ContextScope use = oUse();
            if (!m_auiSources.empty())
                alDeleteSources(static_cast<ALsizei>(m_auiSources.size()), m_auiSources.data());
            for (const RingingOut& r : m_astRingingOut)
                alDeleteBuffers(static_cast<ALsizei>(r.ulBuffers), r.auiBuffers.data());
            if (m_bEfx) {
                alDeleteAuxiliaryEffectSlots(1, &m_uiSlot);
                alDeleteEffects(1, &m_uiEffect);
            }
        }
        alcDestroyContext(m_pContext);
        alcCloseDevice(m_pDevice);
    }

    bool bOpenWav(const char* szPath) { return m_oWav.bOpen(szPath, m_ulRate); }

    bool bStart(Core& oCore) override
    {
        m_poCore = &oCore;
        vApplyListener(oCore.m_stListener);
        // The mixer runs from the device's opening: what it owes is counted
        // from here, before any voice plays.
        vMeasureMixer();
        // The standard library says a thread it cannot make (no memory, no
        // more threads) by throwing; this device then does not open.
        if (const int lRefused = PLT_fn_lThreadStartRefusal(); lRefused && m_eMixing != Mixing::ByTest) {
            PLT_fn_vLogF(PLT_C_ulLogError, "the sound device's mixing thread cannot start (%s): no sound\n",
                         std::strerror(lRefused));
            return false;
        }
        try {
            if (m_eMixing == Mixing::System)
                m_oThread = std::thread([this] { vPumpLoop(); });
            else if (m_eMixing == Mixing::RealTime)
                m_oThread = std::thread([this] { vClockLoop(); });
        } catch (const std::exception& e) {
            PLT_fn_vLogF(PLT_C_ulLogError, "the sound device's mixing thread cannot start (%s): no sound\n", e.what());
            return false;
        }
        return true;
    }
    void vClose() override
    {
        {
            std::lock_guard<std::mutex> lock(m_oStopLock);
            m_bStop = true;
        }
        m_oStop.notify_all();
        if (m_oThread.joinable())
            m_oThread.join();
        m_oWav.vClose();
    }

    std::unique_ptr<Voice> poVoice(BufferState& oBuffer) override { return std::make_unique<AlVoice>(*this, oBuffer); }
    bool bEfx() const override { return m_bEfx; }

    void vApplyListener(const DS3DLISTENER& l) override
    {
        if (!bRoomInOpenAl()) {
            vSayNoRoom("the listener's settings");
            return;
        }
        const ContextScope use = oUse();
        alListener3f(AL_POSITION, l.vPosition.x, l.vPosition.y, -l.vPosition.z);
        alListener3f(AL_VELOCITY, l.vVelocity.x, l.vVelocity.y, -l.vVelocity.z);
        const ALfloat orientation[6] = {l.vOrientFront.x, l.vOrientFront.y, -l.vOrientFront.z,
                                        l.vOrientTop.x,   l.vOrientTop.y,   -l.vOrientTop.z};
        alListenerfv(AL_ORIENTATION, orientation);
        alDopplerFactor(l.flDopplerFactor);
    }
    void vBeginBatch() override
    {
        const ContextScope use = oUse();
        alDeferUpdatesSOFT();
    }
    void vEndBatch() override
    {
        if (!bRoomInOpenAl()) {
            vSayNoRoom("a batch of settings");
            return;
        }
        const ContextScope use = oUse();
        alProcessUpdatesSOFT();
    }
    void vSetReverb(const EAXREVERBPROPERTIES& stBlock) override
    {
        if (!m_bEfx)
            return;
        const EfxReverb r = stEfxReverb(stBlock);
        // The same settings again change nothing OpenAL hears.
        if (m_bReverbHanded && r == m_stHandedReverb)
            return;
        const ContextScope use = oUse();
        const ALuint e = m_uiEffect;
        alEffectf(e, AL_EAXREVERB_DENSITY, r.fDensity);
        alEffectf(e, AL_EAXREVERB_DIFFUSION, r.fDiffusion);
        alEffectf(e, AL_EAXREVERB_GAIN, r.fGain);
        alEffectf(e, AL_EAXREVERB_GAINHF, r.fGainHF);
        alEffectf(e, AL_EAXREVERB_GAINLF, r.fGainLF);
        alEffectf(e, AL_EAXREVERB_DECAY_TIME, r.fDecayTime);
        alEffectf(e, AL_EAXREVERB_DECAY_HFRATIO, r.fDecayHFRatio);
        alEffectf(e, AL_EAXREVERB_DECAY_LFRATIO, r.fDecayLFRatio);
        alEffectf(e, AL_EAXREVERB_REFLECTIONS_GAIN, r.fReflectionsGain);
        alEffectf(e, AL_EAXREVERB_REFLECTIONS_DELAY, r.fReflectionsDelay);
        alEffectfv(e, AL_EAXREVERB_REFLECTIONS_PAN, r.afReflectionsPan);
        alEffectf(e, AL_EAXREVERB_LATE_REVERB_GAIN, r.fLateGain);
        alEffectf(e, AL_EAXREVERB_LATE_REVERB_DELAY, r.fLateDelay);
        alEffectfv(e, AL_EAXREVERB_LATE_REVERB_PAN, r.afLatePan);
        alEffectf(e, AL_EAXREVERB_ECHO_TIME, r.fEchoTime);
        alEffectf(e, AL_EAXREVERB_ECHO_DEPTH, r.fEchoDepth);
        alEffectf(e, AL_EAXREVERB_MODULATION_TIME, r.fModulationTime);
        alEffectf(e, AL_EAXREVERB_MODULATION_DEPTH, r.fModulationDepth);
        alEffectf(e, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, r.fAirAbsorptionGainHF);
        alEffectf(e, AL_EAXREVERB_HFREFERENCE, r.fHFReference);
        alEffectf(e, AL_EAXREVERB_LFREFERENCE, r.fLFReference);
        alEffectf(e, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, r.fRoomRolloff);
        alEffecti(e, AL_EAXREVERB_DECAY_HFLIMIT, r.bDecayHFLimit ? AL_TRUE : AL_FALSE);
        // A slot takes a copy of its effect: hand it over again.
        if (!bRoomInOpenAl()) {
            vSayNoRoom("the reverb's settings");
            return;
        }
        // Only settings the slot took count as handed: a refused hand-over is
        // tried again with the next change instead of being skipped as done.
        alGetError();
        alAuxiliaryEffectSloti(m_uiSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(e));
        if (alGetError() != AL_NO_ERROR)
            return;
        m_stHandedReverb = r;
        m_bReverbHanded = true;
        m_ulGroupedFrames = ulGroupedAfterAChange();
    }

    bool bMeasuresLevel() const override { return m_eMixing != Mixing::System; }
    bool bLevel(DS_st_Level& stLevel) const override { return m_oLevel.bLevel(stLevel); }

    // How long what a voice has queued beyond its play position must last.
    // The system device is pumped every 5 ms by a thread of ours while OpenAL
    // mixes it in periods of its own, as much at once as its mixer is seen to
    // take (vMeasureMixer); the loopback and headless devices pump before
    // each 5 ms slice they mix, so two slices are enough there. What is
    // queued is the gap between the play and write cursors, and a streaming
    // client writes its own lead beyond the write cursor: every millisecond
    // queued here is heard as delay.
    u32 ulQueuedMilliseconds() const { return m_eMixing == Mixing::System ? m_ulSystemQueuedMs : 10; }

    // Only the system device's voices run dry for a pump held up: OpenAL
    // mixes it on a thread of its own, whatever keeps our pump from its turn.
    // The loopback and headless devices pump every voice before each slice
    // they mix, under the same lock, so there what a voice queued runs out
    // only while OpenAL is refused memory for more.
    bool bGuardsQueues() const { return m_eMixing == Mixing::System; }
    // The frames of a buffer playing at ulFrequency that OpenAL's mixer has
    // read beyond a source's offset: its resampler reads past the last frame
    // it mixed. A source's offset is answered between mixes, and a mix
    // reads what it needs of a source as it starts: frames written beyond
    // this reach before the next mix starts are heard as written.
    u32 ulMixerReach(u32 ulFrequency) const
    {
        constexpr u32 kResamplerReach = 32;
        return static_cast<u32>((static_cast<u64>(kResamplerReach) * ulFrequency + m_ulRate - 1) / m_ulRate);
    }

    s32 lRender(u32 ulFrames, s16* pswOut) override
    {
        if (m_eMixing != Mixing::ByTest)
            return -1;
        vRender(ulFrames, pswOut);
        return static_cast<s32>(ulFrames);
    }

    // For the voices; the device's lock is held.
    [[nodiscard]] ContextScope oUse() const { return ContextScope(m_pContext); }
    ALuint uiTakeSource()
    {
        const ContextScope use = oUse();
        if (!m_auiFreeSources.empty()) {
            const ALuint source = m_auiFreeSources.back();
            m_auiFreeSources.pop_back();
            return source;
        }
        alGetError();
        ALuint source = 0;
        alGenSources(1, &source);
        if (alGetError() != AL_NO_ERROR)
            return 0;
        m_auiSources.push_back(source);
        return source;
    }
    void vGiveSource(ALuint uiSource)
    {
        const ContextScope use = oUse();
        alSourceStop(uiSource);
        alSourcei(uiSource, AL_BUFFER, 0);
        if (m_bEfx) {
            alSourcei(uiSource, AL_DIRECT_FILTER, AL_FILTER_NULL);
            alSource3i(uiSource, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
        }
        m_auiFreeSources.push_back(uiSource);
    }
    ALuint uiSlot() const { return m_uiSlot; }

    // A one-shot stopped while the silence behind its end rings out was
    // heard to its end: its source plays that silence out (the last frame's
    // fall, what the 3D filter still owes), then is given back with its
    // chunks. False, the caller keeping the source, when there is no room.
    bool bRingOut(ALuint uiSource, const QueuedChunks& astQueued)
    {
        RingingOut r;
        for (u32 i = 0; i < astQueued.size(); ++i)
            r.auiBuffers[r.ulBuffers++] = astQueued[i].uiBuffer;
        r.uiSource = uiSource;
        try {
            m_astRingingOut.push_back(r);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    // Before each mix and pump: the sources rung out are given back.
    void vGiveBackRungOut()
    {
        if (m_astRingingOut.empty())
            return;
        const ContextScope use = oUse();
        std::erase_if(m_astRingingOut, [this](const RingingOut& r) {
            ALint state = AL_STOPPED;
            alGetSourcei(r.uiSource, AL_SOURCE_STATE, &state);
            if (state == AL_PLAYING)
                return false;
            vGiveSource(r.uiSource);
            alDeleteBuffers(static_cast<ALsizei>(r.ulBuffers), r.auiBuffers.data());
            return true;
        });
    }

    // A voice that ran dry for the first time, said at the end of the pump's
    // turn in one line with every other its turn found: a stall runs every
    // playing voice dry at once, and a line each would bury the log. One a
    // caller's look found is said at once: the caller may not look again.
    // ulNotToppedUpMs is how long the voice went without a top-up that left
    // what it wanted queued. Kept in place: the pump asks for no memory.
    void vNoteRunDry(const BufferState& b, u32 ulNotToppedUpMs)
    {
        RunDry& r = m_stRunDry;
        if (r.ulVoices < r.aszBuffers.size())
            std::snprintf(r.aszBuffers[r.ulVoices].data(), r.aszBuffers[r.ulVoices].size(),
                          "buffer %p (%u bytes, %u Hz, %u channel%s%s)", b.m_pvInterface, b.ulSize(),
                          static_cast<u32>(b.m_stFormat.nSamplesPerSec), static_cast<u32>(b.m_stFormat.nChannels),
                          b.m_stFormat.nChannels == 1 ? "" : "s", b.b3D() ? ", placed" : "");
        ++r.ulVoices;
        r.ulLongestMs = std::max(r.ulLongestMs, ulNotToppedUpMs);
        if (std::this_thread::get_id() != m_oThread.get_id())
            vSayRunDry();
    }
    void vSayRunDry()
    {
        RunDry& r = m_stRunDry;
        if (!r.ulVoices)
            return;
        const u32 named = std::min<u32>(r.ulVoices, static_cast<u32>(r.aszBuffers.size()));
        char more[32] = "";
        if (r.ulVoices > named)
            std::snprintf(more, sizeof more, " and %u more", r.ulVoices - named);
        PLT_fn_vLogF(PLT_C_ulLogWarning,
                     "kova: sound: the system output ran dry, not topped up for %u ms: a gap was heard in %u voice%s, "
                     "of %s%s%s%s%s%s\n",
                     r.ulLongestMs, r.ulVoices, r.ulVoices == 1 ? "" : "s", r.aszBuffers[0].data(),
                     named > 1 ? ", " : "", named > 1 ? r.aszBuffers[1].data() : "", named > 2 ? ", " : "",
                     named > 2 ? r.aszBuffers[2].data() : "", more);
        r = {};
    }

    // Said once a device: the pump runs every few milliseconds.
    void vSayNoRoom(const char* szWhat)
    {
        if (!m_bSaidNoRoom.exchange(true))
            PLT_fn_vLogF(PLT_C_ulLogError,
                         "the sound output found no memory for %s: until there is, what it cannot hand OpenAL is not "
                         "heard\n",
                         szWhat);
    }

private:
    void vCreateReverb()
    {
        alGetError();
        alGenEffects(1, &m_uiEffect);
        alEffecti(m_uiEffect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        alGenAuxiliaryEffectSlots(1, &m_uiSlot);
        if (alGetError() != AL_NO_ERROR) {
            PLT_fn_vLogF(PLT_C_ulLogError, "OpenAL offers no EAX reverb: sounding without EAX\n");
            return;
        }
        m_bEfx = true;
        vSetReverb(stSilentReverb());
    }

    // OpenAL's reverb cross-fades its delay lines over the frames after a
    // change of its decay or density, stepping in groups of four; a mix that
    // ends inside a group leaves it asking its filters for no frames, and they
    // run on past their memory. For a while after each change OpenAL is asked
    // for whole groups only, a caller's length served from a group mixed
    // ahead whose frames left over come first in its next call.
    static constexpr u32 kFramesAGroup = 4;
    u32 ulGroupedAfterAChange() const { return std::max<u32>(kFramesAGroup, m_ulRate / 20); }  // 50 ms
    // A multiple of the group, as near 5 ms as the rate allows.
    u32 ulSlice() const
    {
        return std::max<u32>(kFramesAGroup, m_ulRate / kPumpsPerSecond / kFramesAGroup * kFramesAGroup);
    }
    // The most the clock thread mixes at once: 100 ms.
    u32 ulClockPiece() const { return std::max<u32>(1, m_ulRate / 10); }

    // Mixes in slices of 5 ms, topping up the queues before each.
    void vRender(u32 ulFrames, s16* pswOut)
    {
        u32 done = 0;
        for (; done < ulFrames && m_ulAheadNext < m_ulAheadEnd; ++done, ++m_ulAheadNext) {
            pswOut[2 * done] = swSample(m_afAhead[2 * m_ulAheadNext]);
            pswOut[2 * done + 1] = swSample(m_afAhead[2 * m_ulAheadNext + 1]);
        }
        const u32 slice = ulSlice();
        while (done < ulFrames) {
            const u32 left = ulFrames - done;
            u32 frames = std::min(slice, left);
            if (m_ulGroupedFrames)
                frames = left >= kFramesAGroup ? std::min(slice, left / kFramesAGroup * kFramesAGroup) : kFramesAGroup;
            m_ulGroupedFrames -= std::min(m_ulGroupedFrames, frames);
            m_poCore->vPumpAll();
            vGiveBackRungOut();
            const ContextScope use = oUse();
            alcRenderSamplesSOFT(m_pDevice, m_afMix.data(), static_cast<ALCsizei>(frames));
            const u32 handed = std::min(frames, left);
            s16* out = pswOut + 2 * static_cast<size_t>(done);
            for (u32 i = 0; i < 2 * handed; ++i)
                out[i] = swSample(m_afMix[i]);
            if (handed < frames) {
                std::copy(m_afMix.begin() + 2 * handed, m_afMix.begin() + 2 * frames, m_afAhead.begin());
                m_ulAheadNext = 0;
                m_ulAheadEnd = frames - handed;
            }
            done += handed;
        }
        m_oLevel.vAdd(pswOut, ulFrames);
    }

    bool bWait(std::chrono::steady_clock::time_point until)
    {
        std::unique_lock<std::mutex> lock(m_oStopLock);
        return !m_oStop.wait_until(lock, until, [this] { return m_bStop; });
    }

    void vPumpLoop()
    {
        const auto period = std::chrono::microseconds(1000000 / kPumpsPerSecond);
        for (auto next = std::chrono::steady_clock::now(); bWait(next += period);) {
            if (s_bHoldSystemPump.load(std::memory_order_relaxed))
                continue;
            std::lock_guard<std::mutex> lock(m_poCore->m_oLock);
            vMeasureMixer();
            m_poCore->vPumpAll();
            vGiveBackRungOut();
            vSayRunDry();
        }
    }

public:
    // OpenAL mixes the system device in periods on a thread of its own and,
    // late itself on a busy machine, catches up on what it owes at once:
    // between two of our pumps on time it may take more than the 20 ms a
    // calm machine needs queued, and every voice runs dry together. The
    // device's clock counts what was mixed. What the mixer owes now (the
    // clock behind ours, against the least it has been behind, which may
    // creep up as a device's own clock runs slow) it takes at its next
    // turn: that is queued on top, and taken back as it catches up. What it
    // took between two looks, the pump's own lateness with it, it may take
    // again: the largest seen, let go slowly, is the lead queued twice over.
    // A library without the clock is sized from the device's period.
    void vMeasureMixer()
    {
        if (!m_bMixerClock)
            return;
        ALCint64SOFT clock = 0;
        alcGetInteger64vSOFT(m_pDevice, ALC_DEVICE_CLOCK_SOFT, 1, &clock);
        const s64 wall =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        const s64 behind = wall - clock;
        constexpr s64 kNsAMs = 1000000;
        if (m_bMixerSeen) {
            constexpr s64 kPumpNs = 1000000000 / kPumpsPerSecond;
            // Looks come from the pump's turns and from every Play: what is
            // let go follows the time between them, not their count, or a
            // game starting many sounds would let the lead go at once.
            const s64 elapsed = std::clamp<s64>(wall - m_llMixerWall, 0, 1024 * kPumpNs);
            // A clock set anew is no mix.
            const s64 taken = std::clamp<s64>(clock - m_llMixerClock, 0, kMostLeadMs * kNsAMs);
            // Half of it let go in some 3.5 s.
            m_llMostTakenNs = taken > m_llMostTakenNs
                                  ? taken
                                  : m_llMostTakenNs - m_llMostTakenNs * elapsed / (1024 * kPumpNs);
            // A device clock slower than ours by up to 0.1 % owes nothing.
            m_llLeastBehind = std::min(behind, m_llLeastBehind + elapsed / 1000);
        } else {
            m_llLeastBehind = behind;
        }
        const s64 lead = std::clamp<s64>((2 * m_llMostTakenNs + kNsAMs - 1) / kNsAMs, kLeastQueuedMs, kMostLeadMs);
        // Up to a period it owes between its turns as it should: the least
        // lead covers that.
        const s64 late = behind - m_llLeastBehind - m_llPeriodNs;
        const s64 owed = std::clamp<s64>((late + kNsAMs - 1) / kNsAMs, 0, kMostOwedMs);
        m_ulSystemQueuedMs = static_cast<u32>(lead + owed);
        m_llMixerClock = clock;
        m_llMixerWall = wall;
        m_bMixerSeen = true;
    }

private:
    // Mixes what the wall clock says is due every 10 ms, and once more at
    // the end, so that the mixed length follows the elapsed time.
    void vClockLoop()
    {
        const auto start = std::chrono::steady_clock::now();
        const auto period = std::chrono::milliseconds(10);
        u64 mixed = 0;
        auto mixDue = [&] {
            const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - start);
            const u64 due = static_cast<u64>(elapsed.count()) * m_ulRate / 1000000;
            // A late wake-up is mixed in pieces the buffer made at the start holds.
            while (mixed < due) {
                const u32 count = static_cast<u32>(std::min<u64>(due - mixed, ulClockPiece()));
                std::lock_guard<std::mutex> lock(m_poCore->m_oLock);
                vRender(count, m_aswClockMix.data());
                m_oWav.vWrite(m_aswClockMix.data(), count);
                mixed += count;
            }
        };
        for (auto next = start; bWait(next += period);)
            mixDue();
        mixDue();
    }

    ALCdevice* m_pDevice;
    ALCcontext* m_pContext;
    Mixing m_eMixing;
    u32 m_ulRate;
    Core* m_poCore = nullptr;
    bool m_bEfx = false;
    ALuint m_uiEffect = 0;
    ALuint m_uiSlot = 0;
    std::vector<ALuint> m_auiSources;
    std::vector<ALuint> m_auiFreeSources;
    struct RingingOut {
        ALuint uiSource = 0;
        std::array<ALuint, kMostChunksHeld> auiBuffers = {};
        u32 ulBuffers = 0;
    };
    std::vector<RingingOut> m_astRingingOut;
    std::vector<float> m_afMix;
    // Frames of the last group mixed that no caller has had yet.
    std::array<float, 2 * kFramesAGroup> m_afAhead = {};
    u32 m_ulGroupedFrames = 0;  // still to be mixed in whole groups
    EfxReverb m_stHandedReverb = {};
    bool m_bReverbHanded = false;
    u32 m_ulAheadNext = 0;
    u32 m_ulAheadEnd = 0;
    std::vector<s16> m_aswClockMix;
    WavWriter m_oWav;
    LevelMeter m_oLevel;
    std::thread m_oThread;
    std::mutex m_oStopLock;
    std::condition_variable m_oStop;
    bool m_bStop = false;
    std::atomic<bool> m_bSaidNoRoom{false};
    // The voices run dry since the pump's last turn (vNoteRunDry).
    struct RunDry {
        u32 ulVoices = 0;
        u32 ulLongestMs = 0;
        std::array<std::array<char, 96>, 3> aszBuffers = {};
    };
    RunDry m_stRunDry;
    // The system device's mixer as measured by the pump (vMeasureMixer).
    u32 m_ulSystemQueuedMs = kLeastQueuedMs;
    bool m_bMixerClock = false;
    bool m_bMixerSeen = false;
    s64 m_llMixerClock = 0;
    s64 m_llMixerWall = 0;
    s64 m_llPeriodNs = 0;
    s64 m_llMostTakenNs = 0;
    s64 m_llLeastBehind = 0;
};

AlVoice::~AlVoice()
{
    vStop();
    const ContextScope use = m_oOutput.oUse();
    if (!m_auiSpare.empty())
        alDeleteBuffers(static_cast<ALsizei>(m_auiSpare.size()), m_auiSpare.data());
    if (m_uiDirectFilter)
        alDeleteFilters(1, &m_uiDirectFilter);
    if (m_uiSendFilter)
        alDeleteFilters(1, &m_uiSendFilter);
}

HRESULT AlVoice::hPlay(bool bLooping)
{
    const ContextScope use = m_oOutput.oUse();
    // Waiting to follow another's end, it plays already: only its looping
    // changes.
    if (m_poLeader) {
        m_bLooping = bLooping;
        return DS_OK;
    }
    const bool bRise = m_bRiseOnNextPlay;
    m_bRiseOnNextPlay = false;
    if (m_uiSource) {
        // Looping again after the last chunk was queued: carry on from the start.
        // Played again in the silence after its end: the ring is queued
        // behind that silence, on the source whose 3D filter still rings out.
        if (bRingingOut()) {
            m_bEndQueued = false;
            m_ulTailQueued = 0;
            m_bLooping = bLooping;
            vPump();
            return DS_OK;
        }
        m_bLooping = bLooping;
        if (bLooping && m_bEndQueued) {
            m_bEndQueued = false;
            m_ulTailQueued = 0;
            vRingOverTail();
        }
        vPump();
        return DS_OK;
    }
    m_uiSource = m_oOutput.uiTakeSource();
    if (!m_uiSource)
        return DSERR_ALLOCATED;
    // What the mixer owes as the sound starts, which may be before the
    // pump's next turn.
    m_oOutput.vMeasureMixer();
    m_tToppedUp = std::chrono::steady_clock::now();
    m_bLooping = bLooping;
    m_bEndQueued = false;
    m_ulTailQueued = 0;
    m_ulNext = m_ulPosition;
    m_stPastMark = {};
    m_stPastMark.bRising = bRise;
    vApply();
    vTopUp();
    // Without the memory OpenAL needs to start it, the pump starts the
    // voice once there is.
    if (bRoomInOpenAl())
        alSourcePlay(m_uiSource);
    return DS_OK;
}

void AlVoice::vStop()
{
    const ContextScope use = m_oOutput.oUse();
    vPump();
    // A follower stopped no longer waits; a play stopped before its end is
    // followed by nothing, nor are those waiting behind its follower.
    for (AlVoice* p = m_poFollower; p;) {
        AlVoice* next = p->m_poFollower;
        p->vUnfollow();
        p = next;
    }
    vUnfollow();
    if (!m_uiSource)
        return;
    m_ulPosition = ulPlayCursor();
    // Cut there, the source would drop its last frames' fall and the 3D
    // filter's tail.
    if (bRingingOut() && m_oOutput.bRingOut(m_uiSource, m_astQueued)) {
        m_astQueued.clear();
        m_uiSource = 0;
        m_ulNext = m_ulPosition;
        m_bEndQueued = false;
        m_ulTailQueued = 0;
        m_stPastMark = {};
        return;
    }
    vRelease();
}

void AlVoice::vPump()
{
    if (!m_uiSource)
        return;
    const ContextScope use = m_oOutput.oUse();
    if (m_bSettingsOwed)
        vApply();
    const ALint settled = lTakeBackPlayed();
    if (m_oOutput.bGuardsQueues())
        vTakeBackGuard();
    // Where the ring stood before this pump queued more.
    const u32 ulOld = m_astQueued.size();
    const u32 ulNext = m_ulNext;
    const u64 ullTaken = m_oBuffer.m_ullTaken;
    const bool bEndQueued = m_bEndQueued;
    const u32 ulTailQueued = m_ulTailQueued;
    const PastMark stPast = m_stPastMark;
    vQueueMore();
    ALint state = AL_STOPPED;
    alGetSourcei(m_uiSource, AL_SOURCE_STATE, &state);
    // The mixer ran out of what was queued while this pump queued more
    // (a pump come back just as the guard ran out): it played every old
    // chunk, and what was just queued, shaped to go on from them, is not
    // heard from a source that stopped. It is taken back and queued again,
    // rising from the silence.
    if (m_oOutput.bGuardsQueues() && settled == AL_PLAYING && state == AL_STOPPED && m_astQueued.size() > ulOld) {
        for (u32 i = 0; !m_astQueued.empty(); ++i) {
            const Chunk chunk = m_astQueued.front();
            ALuint buffer = chunk.uiBuffer;
            alGetError();
            alSourceUnqueueBuffers(m_uiSource, 1, &buffer);
            if (alGetError() != AL_NO_ERROR)
                break;
            m_auiSpare.push_back(chunk.uiBuffer);
            if (i < ulOld && !chunk.bTail && !chunk.bGuard)
                m_ulPosition = (chunk.ulOffset + chunk.ulBytes) % m_oBuffer.ulSize();
            m_astQueued.pop_front();
        }
        if (m_astQueued.empty()) {
            m_ulNext = ulNext;
            m_oBuffer.m_ullTaken = ullTaken;
            m_bEndQueued = bEndQueued;
            m_ulTailQueued = ulTailQueued;
            m_stPastMark = stPast;
            vGuardHeard(true);
            vQueueMore();
        }
    }
    // Starved (the pump came late, or memory ran out for the chunks): carry
    // on from what is queued, or stay silent until something is. Started
    // before a follower takes the source on: OpenAL counts every chunk
    // queued on a stopped source as played, and the follower's pump would
    // take back this voice's last frames unheard. A source played again
    // starts from the head of its queue: a guard heard whole that is still
    // there would be heard again.
    if (state != AL_PLAYING && !m_astQueued.empty()) {
        while (!m_astQueued.empty() && m_astQueued.front().bGuard && m_astQueued.front().bHeard) {
            ALuint buffer = m_astQueued.front().uiBuffer;
            alGetError();
            alSourceUnqueueBuffers(m_uiSource, 1, &buffer);
            if (alGetError() != AL_NO_ERROR)
                break;
            m_auiSpare.push_back(buffer);
            m_astQueued.pop_front();
        }
        if (!m_astQueued.empty() && bRoomInOpenAl()) {
            alSourcePlay(m_uiSource);
            state = AL_PLAYING;
        }
    }
    vStampToppedUp();
    // The end is queued: the follower goes on behind it, in the same pump,
    // before the source could run dry.
    if (m_poFollower && m_bEndQueued) {
        AlVoice& oTo = *m_poFollower;
        vUnfollow();
        vMoveTo(oTo, m_oBuffer.ulSize(), oTo.m_ulPosition, oTo.m_bLooping);
        return;
    }
    if (state == AL_PLAYING)
        return;
    if (m_astQueued.empty() && m_bEndQueued) {
        // A one-shot play has reached the end of the ring: it stands at the
        // ring's start, or where it was set while its end rang out.
        const u32 ulAfter = m_ulNext;
        vRelease();
        m_ulPosition = m_ulNext = ulAfter;
    }
}

ALint AlVoice::lTakeBackPlayed()
{
    ALint before = AL_STOPPED;
    alGetSourcei(m_uiSource, AL_SOURCE_STATE, &before);
    for (;;) {
        ALint processed = 0;
        alGetSourcei(m_uiSource, AL_BUFFERS_PROCESSED, &processed);
        for (; processed > 0 && !m_astQueued.empty(); --processed) {
            const Chunk chunk = m_astQueued.front();
            ALuint buffer = chunk.uiBuffer;
            alGetError();
            alSourceUnqueueBuffers(m_uiSource, 1, &buffer);
            if (alGetError() != AL_NO_ERROR)
                return before;
            m_auiSpare.push_back(chunk.uiBuffer);
            if (!chunk.bTail && !chunk.bGuard)
                m_ulPosition = (chunk.ulOffset + chunk.ulBytes) % m_oBuffer.ulSize();
            m_astQueued.pop_front();
            // Played out before the pump could write over it: the source ran dry.
            if (chunk.bGuard && !chunk.bHeard)
                vGuardHeard(true);
        }
        ALint after = AL_STOPPED;
        alGetSourcei(m_uiSource, AL_SOURCE_STATE, &after);
        if (after == before)
            return after;
        before = after;
    }
}

void AlVoice::vCursors(DWORD& ulPlay, DWORD& ulWrite)
{
    const ContextScope use = m_oOutput.oUse();
    vPump();
    if (!m_uiSource) {
        ulPlay = ulWrite = m_ulPosition;
        return;
    }
    ulPlay = ulPlayCursor();
    ulWrite = m_ulNext;
}

void AlVoice::vSetPosition(DWORD ulPosition)
{
    const ContextScope use = m_oOutput.oUse();
    // The write cursor moves from the play cursor (where the flush leaves
    // the count) forward to the new position: the count follows it there.
    const u32 ulFrom = m_uiSource ? ulPlayCursor() : m_ulPosition;
    const u32 size = m_oBuffer.ulSize();
    if (size)
        m_oBuffer.m_ullTaken += (ulPosition % size + size - ulFrom % size) % size;
    // An ended one-shot whose silence still rings out stays ended, and
    // stands at the new position once that is out.
    if (bRingingOut()) {
        m_ulNext = ulPosition;
        return;
    }
    if (m_uiSource)
        vFlush();
    m_ulPosition = m_ulNext = ulPosition;
    m_bEndQueued = false;
    m_ulTailQueued = 0;
    if (m_uiSource) {
        vTopUp();
        if (bRoomInOpenAl())
            alSourcePlay(m_uiSource);
    }
}

void AlVoice::vApply()
{
    if (!m_uiSource)
        return;
    // Settings that cannot be handed over now are the pump's to hand over.
    m_bSettingsOwed = !bRoomInOpenAl();
    if (m_bSettingsOwed) {
        m_oOutput.vSayNoRoom("a sound's settings");
        return;
    }
    const ContextScope use = m_oOutput.oUse();
    const ALuint s = m_uiSource;
    const BufferState& b = m_oBuffer;
    alSourcef(s, AL_GAIN, fGainOfMillibels(static_cast<float>(b.m_lVolume)));
    alSourcef(s, AL_PITCH, static_cast<float>(b.m_ulFrequency) / static_cast<float>(b.m_stFormat.nSamplesPerSec));
    // A raised frequency plays what is queued out faster, and the system
    // device's mixer does not wait for the pump's next turn: the queue of a
    // playing source is topped up to the new frequency now, and lasts what
    // it did. (A source not started yet, or taken again after a stop, is
    // topped up as it is started: its chunks count as played until then.)
    if (b.m_ulFrequency > m_ulAppliedFrequency && m_oOutput.bGuardsQueues()) {
        ALint state = AL_STOPPED;
        alGetSourcei(s, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING)
            vTopUp();
    }
    m_ulAppliedFrequency = b.m_ulFrequency;
    if (!b.b3D()) {
        alSourcei(s, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(s, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSource3f(s, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
    } else {
        const Source3D& p = b.m_stApplied;
        const bool atListener = p.ulMode == DS3DMODE_DISABLE;
        alSourcei(s, AL_DIRECT_CHANNELS_SOFT, AL_FALSE);
        alSourcei(s, AL_SOURCE_RELATIVE, atListener || p.ulMode == DS3DMODE_HEADRELATIVE ? AL_TRUE : AL_FALSE);
        if (atListener) {
            alSource3f(s, AL_POSITION, 0.0f, 0.0f, 0.0f);
            alSource3f(s, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        } else {
            alSource3f(s, AL_POSITION, p.vPosition.x, p.vPosition.y, -p.vPosition.z);
            alSource3f(s, AL_VELOCITY, p.vVelocity.x, p.vVelocity.y, -p.vVelocity.z);
        }
        alSourcef(s, AL_REFERENCE_DISTANCE, p.fMinDistance);
        alSourcef(s, AL_MAX_DISTANCE, std::max(p.fMinDistance, p.fMaxDistance));
        alSourcef(s, AL_ROLLOFF_FACTOR, atListener ? 0.0f : b.m_poCore->m_stListener.flRolloffFactor);
    }
    if (!m_oOutput.bEfx() || !b.m_poCore->m_bEax)
        return;
    if (!m_uiDirectFilter) {
        alGenFilters(1, &m_uiDirectFilter);
        alFilteri(m_uiDirectFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        alGenFilters(1, &m_uiSendFilter);
        alFilteri(m_uiSendFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    }
    const EaxPaths paths = stEaxPaths(b.m_stEax);
    alFilterf(m_uiDirectFilter, AL_LOWPASS_GAIN, paths.fDirectGain);
    alFilterf(m_uiDirectFilter, AL_LOWPASS_GAINHF, paths.fDirectGainHF);
    alFilterf(m_uiSendFilter, AL_LOWPASS_GAIN, paths.fSendGain);
    alFilterf(m_uiSendFilter, AL_LOWPASS_GAINHF, paths.fSendGainHF);
    alSourcei(s, AL_DIRECT_FILTER, static_cast<ALint>(m_uiDirectFilter));
    const ALint slot = paths.fSendGain > 0.0f ? static_cast<ALint>(m_oOutput.uiSlot()) : AL_EFFECTSLOT_NULL;
    alSource3i(s, AL_AUXILIARY_SEND_FILTER, slot, 0, static_cast<ALint>(m_uiSendFilter));
}

// The source goes on with its queue as it is: a source stopped and played
// again, or a new one, starts its resampler and its HRTF filter without the
// sound before, which is heard as a gap and a garbled start. The chunks move
// to oTo counted in its ring, and oTo queues its own behind them.
HRESULT AlVoice::hHandOver(Voice& oTo, u32 ulFromOffset, u32 ulToOffset, bool bLooping, u64 ullTakenAtMost)
{
    auto* to = dynamic_cast<AlVoice*>(&oTo);
    if (!to || &to->m_oOutput != &m_oOutput)
        return DSERR_INVALIDPARAM;
    const ContextScope use = m_oOutput.oUse();
    // Takes back what was heard, and ends a one-shot play heard to its end.
    vPump();
    to->vPump();
    if (!m_uiSource || to->m_uiSource || to->m_poLeader)
        return DSERR_INVALIDCALL;
    // Looked at after the pump: oTo's ring was written for a place the
    // device had not passed yet.
    if (m_oBuffer.m_ullTaken > ullTakenAtMost)
        return S_FALSE;
    // What was to follow this play's end follows nothing now.
    vUnfollow();
    vMoveTo(*to, ulFromOffset, ulToOffset, bLooping);
    return DS_OK;
}

HRESULT AlVoice::hFollowOn(Voice& oTo, bool bLooping)
{
    auto* to = dynamic_cast<AlVoice*>(&oTo);
    if (!to || to == this || &to->m_oOutput != &m_oOutput)
        return DSERR_INVALIDPARAM;
    const ContextScope use = m_oOutput.oUse();
    vPump();
    to->vPump();
    // A buffer that waits itself may be followed: the chain is handed on
    // one end after another.
    if ((!m_uiSource && !m_poLeader) || m_bLooping || m_poFollower || to->m_uiSource || to->m_poLeader)
        return DSERR_INVALIDCALL;
    // The end and the silence behind it are queued already: the follower is
    // written over what of that silence OpenAL has not mixed.
    if (m_bEndQueued) {
        vMoveTo(*to, m_oBuffer.ulSize(), to->m_ulPosition, bLooping);
        return DS_OK;
    }
    m_poFollower = to;
    to->m_poLeader = this;
    to->m_bLooping = bLooping;
    return DS_OK;
}

void AlVoice::vUnfollow()
{
    if (m_poLeader)
        m_poLeader->m_poFollower = nullptr;
    if (m_poFollower)
        m_poFollower->m_poLeader = nullptr;
    m_poLeader = m_poFollower = nullptr;
}

void AlVoice::vMoveTo(AlVoice& oTo, u32 ulFromOffset, u32 ulToOffset, bool bLooping)
{
    AlVoice* to = &oTo;
    const ContextScope use = m_oOutput.oUse();
    const u32 size = to->m_oBuffer.ulSize();
    auto toRing = [&](u32 ulAt) {
        const s64 at = (static_cast<s64>(ulAt) - ulFromOffset + ulToOffset) % size;
        return static_cast<u32>(at < 0 ? at + size : at);
    };
    const u32 end = m_bEndQueued ? m_oBuffer.ulSize() : m_ulNext;
    // What each voice holds stays within what its spares were sized for.
    while (!to->m_auiSpare.empty() && to->m_auiSpare.size() + m_astQueued.size() > kMostChunksHeld) {
        alDeleteBuffers(1, &to->m_auiSpare.back());
        to->m_auiSpare.pop_back();
    }
    to->m_astQueued.clear();
    u64 ullHanded = 0;
    for (u32 i = 0; i < m_astQueued.size(); ++i) {
        Chunk chunk = m_astQueued[i];
        chunk.ulOffset = toRing(chunk.ulOffset);
        to->m_astQueued.push_back(chunk);
        if (!chunk.bTail && !chunk.bGuard)
            ullHanded += chunk.ulBytes;
    }
    to->m_uiSource = m_uiSource;
    // oTo's count follows its write cursor to where the chunks it takes on
    // end, and holds them: a Stop takes back those not played, so laps of
    // the ring are added where they reach behind the count's start.
    u64& ullCount = to->m_oBuffer.m_ullTaken;
    ullCount += (toRing(end) + size - to->m_ulPosition % size) % size;
    if (ullCount < ullHanded)
        ullCount += (ullHanded - ullCount + size - 1) / size * size;
    to->m_ulNext = toRing(end);
    to->m_ulPosition = to->m_astQueued.empty() ? to->m_ulNext : to->m_astQueued.front().ulOffset;
    to->m_bLooping = bLooping;
    to->m_bEndQueued = false;
    to->m_ulTailQueued = 0;
    // The wave goes on from what this voice handed last, and a fall past
    // this ring's mark goes on where it stood: cut short, it would step
    // from its frame to whatever oTo's ring holds.
    to->m_stPastMark = m_stPastMark;
    to->m_bSaidStarved = to->m_bSaidStarved || m_bSaidStarved;
    to->m_tToppedUp = m_tToppedUp;
    m_stPastMark = {};
    m_uiSource = 0;
    m_astQueued.clear();
    m_ulPosition = m_ulNext = end % m_oBuffer.ulSize();
    m_bEndQueued = false;
    m_ulTailQueued = 0;
    m_bSettingsOwed = false;
    to->vRingOverTail();
    to->vApply();
    // A source that had run dry starts again on what oTo queues.
    to->vPump();
}

// Measured at the playing frequency, so that a raised pitch, which plays the
// ring faster, still finds enough queued.
u32 AlVoice::ulWanted() const
{
    const BufferState& b = m_oBuffer;
    const u64 frequency = b.m_ulFrequency;
    u64 wanted = frequency * m_oOutput.ulQueuedMilliseconds() / 1000;
    const u64 least = ulCalmFrames();
    // A looping ring is a stream's as often as a sound's: its writer fills
    // it ahead of the write cursor, which must stay within the ring. A
    // deeper queue is kept to half of it, never less than a calm machine's.
    const u32 align = b.ulBlockAlign();
    if (m_bLooping && align && !bLapsInAChunk())
        wanted = std::min(wanted, std::max<u64>(b.ulSize() / align / 2, least));
    // A writer's mark says how far it has filled: a queue deepened at once
    // (the pump back from a stall measures the mixer as having taken all
    // that time) would take the silence past it, and the bytes the writer
    // puts there next would go unheard. Beyond a calm machine's queue it
    // waits for the writer, who keeps ahead of what is taken.
    if (b.m_bFilledMark && align)
        wanted = std::min(wanted, std::max<u64>(ulQueuedAhead(true) + ullWrittenAhead(), least));
    return static_cast<u32>(std::max<u64>(1, wanted));
}

void AlVoice::vTopUp()
{
    if (m_oOutput.bGuardsQueues())
        vTakeBackGuard();
    vQueueMore();
    vStampToppedUp();
}

void AlVoice::vStampToppedUp()
{
    if (m_uiSource && (m_bEndQueued || ulRingChunks() >= kMostChunksQueued || ulQueuedAhead() >= ulWanted()))
        m_tToppedUp = std::chrono::steady_clock::now();
}

void AlVoice::vQueueMore()
{
    const ContextScope use = m_oOutput.oUse();
    const bool guarded = m_oOutput.bGuardsQueues();
    const u32 align = m_oBuffer.ulBlockAlign();
    const u32 size = m_oBuffer.ulSize();
    const u32 wanted = ulWanted();
    u32 ahead = ulQueuedAhead();
    // A one-shot whose ring has less than a guard's length left to queue is
    // queued to its end: the silence behind the end guards it, and the ring
    // never ends inside a guard.
    auto owesTheEnd = [&] { return guarded && !m_bLooping && (size - m_ulNext) / align < ulGuardFrames(); };
    // A guard left standing is the last chunk until the next pump: nothing
    // queued behind it would be heard after its fall.
    if (!m_astQueued.empty() && m_astQueued.back().bGuard && !m_astQueued.back().bHeard)
        return;
    // A follower takes the silence's place.
    while (ahead < wanted && ulRingChunks() < kMostChunksQueued && m_bEndQueued && !m_poFollower &&
           m_ulTailQueued < ulTailFrames()) {
        const u32 frames = std::min(ulChunkFrames(), ulTailFrames() - m_ulTailQueued);
        if (!bQueue(0, frames, true))
            return;
        ahead += frames;
        m_ulTailQueued += frames;
    }
    while ((ahead < wanted || owesTheEnd()) && ulRingChunks() < kMostChunksQueued && !m_bEndQueued) {
        const bool bLaps = m_bLooping && bLapsInAChunk();
        const u32 frames = bLaps ? ulChunkFrames() : std::min(ulChunkFrames(), (size - m_ulNext) / align);
        // Beyond a calm machine's queue, only what the writer has filled.
        if (ahead >= ulCalmFrames() && frames > ullWrittenAhead())
            break;
        if (!bQueue(m_ulNext, frames))
            return;
        ahead += frames;
        m_ulNext += frames * align;
        if (bLaps) {
            m_ulNext %= size;
        } else if (m_ulNext >= size) {
            m_ulNext = 0;
            m_bEndQueued = !m_bLooping;
            // The end is queued: what is still wanted is the tail's.
            if (m_bEndQueued) {
                vQueueMore();
                return;
            }
        }
    }
    if (guarded)
        vQueueGuard();
}

u32 AlVoice::ulRingChunks() const
{
    u32 chunks = 0;
    for (u32 i = 0; i < m_astQueued.size(); ++i)
        chunks += !m_astQueued[i].bGuard;
    return chunks;
}

void AlVoice::vQueueGuard()
{
    const u32 align = m_oBuffer.ulBlockAlign();
    if (!m_uiSource || m_bEndQueued || m_astQueued.empty() || m_astQueued.back().bGuard ||
        m_astQueued.size() >= kMostChunksHeld)
        return;
    if (!m_bLooping && (m_oBuffer.ulSize() - m_ulNext) / align < ulGuardFrames())
        return;
    bQueue(m_ulNext, ulGuardFrames(), false, true);
}

// The system device's pump is a thread of ours, and a loaded machine keeps
// it from its turn for longer than what a voice has queued lasts: OpenAL
// then plays the queue out, cut mid-wave, and the pump starts the source
// again mid-wave, with no rise. Behind what it queues, a playing voice keeps
// a guard: 10 ms of its last frame falling to silence, so that a source that
// runs dry is heard fading out. A pump that wants more queued first writes
// the ring's next frames over the guard, seamlessly, where the mixer has not
// reached it (its resampler reads a little past a source's offset, and a
// mix reads what it needs as it starts); a guard the mixer has reached is
// heard whole, and the ring rises from the silence behind it, on the source
// still playing or on one started again. A voice so late it heard the guard
// says so, once.
u32 AlVoice::ulGuardHeard(ALint& lState) const
{
    ALint offset = 0;
    alGetSourcei(m_uiSource, AL_SAMPLE_OFFSET, &offset);
    lState = AL_STOPPED;
    alGetSourcei(m_uiSource, AL_SOURCE_STATE, &lState);
    u32 before = 0;
    for (u32 i = 0; i + 1 < m_astQueued.size(); ++i)
        before += m_astQueued[i].ulFrames;
    const u64 reached = static_cast<u64>(std::max(offset, 0)) +
                        (lState == AL_PLAYING ? m_oOutput.ulMixerReach(m_oBuffer.m_ulFrequency) : 0);
    const u32 frames = m_astQueued[m_astQueued.size() - 1].ulFrames;
    return reached > before ? static_cast<u32>(std::min<u64>(reached - before, frames)) : 0;
}

void AlVoice::vTakeBackGuard()
{
    if (!m_uiSource || m_astQueued.empty() || !m_astQueued.back().bGuard || m_astQueued.back().bHeard)
        return;
    ALint state = AL_STOPPED;
    bool reached = ulGuardHeard(state) > 0;
    // Enough queued before it, the guard stays: the queue, and the write
    // cursor, lead by what they did without it.
    if (state != AL_STOPPED && !reached && (ulQueuedAhead() >= ulWanted() || ulRingChunks() >= kMostChunksQueued))
        return;
    // Written over beyond a calm machine's queue, it would reach past what a
    // writer has filled (see ulWanted): it stays until the writer is there.
    if (state != AL_STOPPED && !reached && ulQueuedAhead() >= ulCalmFrames() && ulGuardFrames() > ullWrittenAhead())
        return;
    // Without the memory to queue a guard behind them, the ring's frames
    // written over this one would be the last queued, and cut off when
    // they run out: it stays, and is heard falling.
    if (state != AL_STOPPED && !reached && !bRoomInOpenAl())
        return;
    if (state == AL_STOPPED) {
        // Ran dry since it was last looked at: every chunk has been played.
        lTakeBackPlayed();
        return;
    }
    // A guard the mixer has reached is heard whole, and the ring rises
    // behind it: its next mix may run the rest of it out before what goes
    // on from it is queued, so the ring written into it could be cut there.
    if (!reached && bRingOverGuard(m_astQueued.back(), reached, state))
        return;
    if (state == AL_STOPPED) {
        lTakeBackPlayed();
        return;
    }
    // Reached meanwhile, or refused: the guard stays and is heard.
    if (reached) {
        m_astQueued.back().bHeard = true;
        vGuardHeard(true);
    }
}

// False when the mixer reached the guard while the ring was shaped (a last
// look just before the write says so in bReached and lState), or when
// OpenAL refused.
bool AlVoice::bRingOverGuard(Chunk& stGuard, bool& bReached, ALint& lState)
{
    BufferState& b = m_oBuffer;
    const u32 align = b.ulBlockAlign();
    const u32 size = b.ulSize();
    const u32 frames = stGuard.ulFrames;
    // Looping turned off since the guard was queued, with the ring's end
    // inside it: the guard is heard, and the rest of the ring rises behind it.
    if (!m_bLooping && m_ulNext + frames * align > size) {
        stGuard.bHeard = true;
        vGuardHeard(false);
        return true;
    }
    PastMark past = m_stPastMark;
    const Samples samples = stSamples(m_ulNext, frames, false, past);
    if (!samples.pvData) {
        m_oOutput.vSayNoRoom(samples.szRefused);
        return false;
    }
    bReached = ulGuardHeard(lState) > 0;
    if (lState == AL_STOPPED || bReached)
        return false;
    alGetError();
    alBufferSubDataSOFT(stGuard.uiBuffer, samples.eFormat, samples.pvData, 0, samples.lBytes);
    if (alGetError() != AL_NO_ERROR)
        return false;
    m_stPastMark = past;
    stGuard.bGuard = false;
    stGuard.ulOffset = m_ulNext;
    stGuard.ulBytes = frames * align;
    b.m_ullTaken += stGuard.ulBytes;
    m_ulNext += stGuard.ulBytes;
    if (!m_bLooping && m_ulNext >= size) {
        m_ulNext = 0;
        m_bEndQueued = true;
    } else {
        m_ulNext %= size;
    }
    return true;
}

void AlVoice::vGuardHeard(bool bStarved)
{
    m_stPastMark.asLast = {};
    m_stPastMark.bFading = false;
    m_stPastMark.bEndFalls = false;
    m_stPastMark.bRising = true;
    m_stPastMark.ulRisen = 0;
    if (bStarved)
        vSayStarved();
}

void AlVoice::vSayStarved()
{
    if (m_bSaidStarved)
        return;
    m_bSaidStarved = true;
    const auto away = std::chrono::steady_clock::now() - m_tToppedUp;
    m_oOutput.vNoteRunDry(m_oBuffer, static_cast<u32>(std::clamp<s64>(
                                         std::chrono::duration_cast<std::chrono::milliseconds>(away).count(), 0,
                                         std::numeric_limits<u32>::max())));
}

// A buffer without 3D control is panned here and queued as stereo. False,
// with nothing queued, when OpenAL or the memory under it refuses: the voice
// plays on what it has and the next pump tries again.
AlVoice::Samples AlVoice::stSamples(u32 ulOffset, u32 ulFrames, bool bTail, PastMark& past, bool bGuard)
{
    Samples st;
    BufferState& b = m_oBuffer;
    const u8* data = b.m_aucRing.data() + ulOffset;
    const size_t bytes = static_cast<size_t>(ulFrames) * b.ulBlockAlign();
    if (m_aucCopy.size() < bytes) {
        st.szRefused = "a chunk's copy";
        return st;
    }
    if (bGuard) {
        // The last frame queued falls into silence, whatever the ring holds
        // there and wherever the writer's mark stands.
        std::fill_n(m_aucCopy.begin(), bytes, u8{0});
        data = m_aucCopy.data();
        past.bFading = true;
        past.ulFallen = 0;
        past.asFrom = past.asLast;
        past.bPast = true;
        past.bRising = false;
    } else if (bTail) {
        std::fill_n(m_aucCopy.begin(), bytes, u8{0});
        data = m_aucCopy.data();
        // The silence behind a ring that was cut out of a longer wave: its
        // last frame falls into it as past a writer's mark, not stepping.
        if (m_bFallIntoTheEnd && m_ulTailQueued == 0) {
            past.bEndFalls = true;
            past.bFading = true;
            past.ulFallen = 0;
            past.asFrom = past.asLast;
        }
    } else if (ulOffset + bytes > b.ulSize()) {
        // Laps of a short ring, or the ring's end and its start, from where
        // the chunk starts.
        for (size_t i = 0; i < bytes; ++i)
            m_aucCopy[i] = b.m_aucRing[(ulOffset + i) % b.ulSize()];
        data = m_aucCopy.data();
    }
    // The rise goes first: a fall still heard is added whole over the frames
    // rising under it.
    if (past.bRising && !bTail) {
        if (data != m_aucCopy.data())
            std::memcpy(m_aucCopy.data(), data, bytes);
        vShapeRise(m_aucCopy.data(), static_cast<u32>(bytes), past);
        data = m_aucCopy.data();
    }
    if (b.m_bFilledMark || past.bFading) {
        if (data != m_aucCopy.data())
            std::memcpy(m_aucCopy.data(), data, bytes);
        vShapePastMark(m_aucCopy.data(), static_cast<u32>(bytes), past);
        data = m_aucCopy.data();
    } else if (bytes >= b.ulBlockAlign()) {
        std::memcpy(past.asLast.data(), data + bytes - b.ulBlockAlign(), b.ulBlockAlign());
        past.bPast = false;
    }
    const u32 channels = b.m_stFormat.nChannels;
    if (b.b3D()) {
        st.pvData = data;
        st.eFormat = AL_FORMAT_MONO16;
        st.lBytes = static_cast<ALsizei>(ulFrames * 2);
        return st;
    }
    const float left = fGainOfMillibels(static_cast<float>(std::min<LONG>(0, -b.m_lPan)));
    const float right = fGainOfMillibels(static_cast<float>(std::min<LONG>(0, b.m_lPan)));
    // Sized for a whole chunk when the voice was made.
    if (m_aswScratch.size() < 2 * static_cast<size_t>(ulFrames)) {
        st.szRefused = "a chunk's samples";
        return st;
    }
    for (u32 i = 0; i < ulFrames; ++i) {
        s16 l;
        s16 r;
        std::memcpy(&l, data + i * channels * 2, 2);
        if (channels == 2)
            std::memcpy(&r, data + i * 4 + 2, 2);
        else
            r = l;
        m_aswScratch[2 * i] = static_cast<s16>(std::lrint(l * left));
        m_aswScratch[2 * i + 1] = static_cast<s16>(std::lrint(r * right));
    }
    st.pvData = m_aswScratch.data();
    st.eFormat = AL_FORMAT_STEREO16;
    st.lBytes = static_cast<ALsizei>(ulFrames * 4);
    return st;
}

// A buffer without 3D control is panned here and queued as stereo. False,
// with nothing queued, when OpenAL or the memory under it refuses: the voice
// plays on what it has and the next pump tries again.
bool AlVoice::bQueue(u32 ulOffset, u32 ulFrames, bool bTail, bool bGuard)
{
    const ContextScope use = m_oOutput.oUse();
    ALuint buffer = 0;
    if (!m_auiSpare.empty()) {
        buffer = m_auiSpare.back();
        m_auiSpare.pop_back();
    } else {
        alGetError();
        alGenBuffers(1, &buffer);
        if (alGetError() != AL_NO_ERROR) {
            m_oOutput.vSayNoRoom("a new OpenAL buffer");
            return false;
        }
    }
    // A buffer that is not queued goes back among the spares, which have
    // room for every buffer the voice may hold.
    auto refuse = [&](const char* szWhat) {
        m_auiSpare.push_back(buffer);
        m_oOutput.vSayNoRoom(szWhat);
        return false;
    };
    BufferState& b = m_oBuffer;
    const size_t bytes = static_cast<size_t>(ulFrames) * b.ulBlockAlign();
    // Kept as it stands until the chunk is queued: a chunk refused is
    // shaped again when it is taken again.
    PastMark past = m_stPastMark;
    const Samples samples = stSamples(ulOffset, ulFrames, bTail, past, bGuard);
    if (!samples.pvData)
        return refuse(samples.szRefused);
    alGetError();
    alBufferData(buffer, samples.eFormat, samples.pvData, samples.lBytes,
                 static_cast<ALsizei>(b.m_stFormat.nSamplesPerSec));
    // A buffer whose samples OpenAL could not take would play what it held
    // before: it is not queued.
    if (alGetError() != AL_NO_ERROR)
        return refuse("a chunk's samples in OpenAL");
    if (!bRoomInOpenAl())
        return refuse("OpenAL's record of a queued chunk");
    alSourceQueueBuffers(m_uiSource, 1, &buffer);
    if (alGetError() != AL_NO_ERROR)
        return refuse("a queued chunk in OpenAL");
    // The guard is no byte of the ring: written over, it goes on from the
    // last frame queued before it, as the chunk it stands for would.
    if (bGuard) {
        Chunk guard = {ulOffset, 0, ulFrames, buffer};
        guard.bGuard = true;
        m_astQueued.push_back(guard);
        return true;
    }
    m_astQueued.push_back({ulOffset, ulFrames * b.ulBlockAlign(), ulFrames, buffer, bTail});
    // Counted once queued: a chunk refused is taken again. The tail is no
    // byte of the ring.
    if (!bTail)
        b.m_ullTaken += bytes;
    m_stPastMark = past;
    return true;
}

// A voice going on after its end's silence was queued (handed over, a
// follower, or played looping again) goes on with its ring where that
// silence was to be.
// OpenAL takes back no chunk it has not played, so the silence is written
// over with the ring's next frames. A silence already begun when the loop
// comes (the device mixes on while the game looks: a late look finds the
// end mixed) was heard: what OpenAL has not mixed of it is written over
// with the ring rising from silence over 10 ms, so that neither the rest of
// the silence nor a step into the ring's wave is heard.
void AlVoice::vRingOverTail()
{
    if (!m_uiSource)
        return;
    const ContextScope use = m_oOutput.oUse();
    ALint offset = 0;
    alGetSourcei(m_uiSource, AL_SAMPLE_OFFSET, &offset);
    u32 played = static_cast<u32>(std::max(offset, 0));
    BufferState& b = m_oBuffer;
    const u32 size = b.ulSize();
    for (u32 i = 0; i < m_astQueued.size() && size; ++i) {
        Chunk& chunk = m_astQueued[i];
        const u32 heard = std::min(played, chunk.ulFrames);
        played -= heard;
        if (!chunk.bTail || heard >= chunk.ulFrames)
            continue;
        PastMark past = m_stPastMark;
        // The fall into the silence goes on under the rise from where it
        // was heard to; a silence not yet heard is written over whole, the
        // ring going on from its last frame.
        past.bFading = past.bEndFalls && heard > 0 && heard < ulFadeFrames();
        past.bEndFalls = false;
        past.ulFallen = heard;
        if (heard > 0) {
            past.bRising = true;
            past.ulRisen = 0;
        }
        const u32 frames = chunk.ulFrames - heard;
        // A one-shot ring shorter than the silence left is queued behind it.
        if (!m_bLooping && m_ulNext + frames * b.ulBlockAlign() > size)
            return;
        const Samples samples = stSamples(m_ulNext, frames, false, past);
        if (!samples.pvData)
            return;
        const ALsizei lFrameBytes = samples.lBytes / static_cast<ALsizei>(frames);
        alGetError();
        alBufferSubDataSOFT(chunk.uiBuffer, samples.eFormat, samples.pvData,
                            static_cast<ALsizei>(heard) * lFrameBytes, samples.lBytes);
        if (alGetError() != AL_NO_ERROR)
            return;
        m_stPastMark = past;
        chunk.ulOffset = m_ulNext;
        chunk.ulBytes = frames * b.ulBlockAlign();
        chunk.ulSilentFrames = heard;
        chunk.bTail = false;
        b.m_ullTaken += chunk.ulBytes;
        m_ulNext += chunk.ulBytes;
        // A one-shot whose ring ended over the silence: its own end follows.
        if (!m_bLooping && m_ulNext >= size) {
            m_ulNext = 0;
            m_bEndQueued = true;
            return;
        }
        m_ulNext %= size;
    }
}

void AlVoice::vShapeRise(u8* pucChunk, u32 ulBytes, PastMark& st) const
{
    const u32 align = m_oBuffer.ulBlockAlign();
    const u32 channels = std::min<u32>(m_oBuffer.m_stFormat.nChannels, 2);
    const u32 fadeFrames = ulFadeFrames();
    for (u32 at = 0; at + align <= ulBytes && st.bRising; at += align) {
        if (st.ulRisen >= fadeFrames) {
            st.bRising = false;
            break;
        }
        const u32 k = st.ulRisen++;
        const float gain = 0.5f - 0.5f * std::cos(3.14159265f * static_cast<float>(k + 1) /
                                                  static_cast<float>(fadeFrames + 1));
        std::array<s16, 2> frame = {};
        std::memcpy(frame.data(), pucChunk + at, 2 * channels);
        for (u32 c = 0; c < channels; ++c)
            frame[c] = static_cast<s16>(std::lrint(gain * static_cast<float>(frame[c])));
        std::memcpy(pucChunk + at, frame.data(), 2 * channels);
    }
    if (ulBytes >= align)
        std::memcpy(st.asLast.data(), pucChunk + ulBytes - align, 2 * channels);
}

void AlVoice::vShapePastMark(u8* pucChunk, u32 ulBytes, PastMark& st) const
{
    const BufferState& b = m_oBuffer;
    const u32 align = b.ulBlockAlign();
    const u32 channels = std::min<u32>(b.m_stFormat.nChannels, 2);
    const u32 fadeFrames = ulFadeFrames();
    for (u32 at = 0; at + align <= ulBytes; at += align) {
        const u64 count = b.m_ullTaken + at;
        std::array<s16, 2> frame = {};
        std::memcpy(frame.data(), pucChunk + at, 2 * channels);
        if (b.m_bFilledMark && count >= b.m_ullFilledTo) {
            if (!st.bPast) {
                st.bFading = true;
                st.ulFallen = 0;
                st.asFrom = st.asLast;
            }
            st.bPast = true;
            frame = {};
        } else {
            st.bPast = false;
        }
        if (st.bFading) {
            if (st.ulFallen >= fadeFrames) {
                st.bFading = false;
            } else {
                const u32 k = st.ulFallen++;
                const float gain = 0.5f + 0.5f * std::cos(3.14159265f * static_cast<float>(k + 1) /
                                                          static_cast<float>(fadeFrames + 1));
                for (u32 c = 0; c < channels; ++c) {
                    const long sum = frame[c] + std::lrint(gain * static_cast<float>(st.asFrom[c]));
                    frame[c] = static_cast<s16>(std::clamp<long>(sum, -32768, 32767));
                }
            }
        }
        std::memcpy(pucChunk + at, frame.data(), 2 * channels);
        st.asLast = frame;
    }
}

// Takes every chunk back from the source, which stays held. What was queued
// and not played is no longer taken: the write cursor goes back to the play
// cursor, and the count with it, so that the count stays the ring's offset of
// the next byte the device takes (a writer that was overtaken goes on there).
void AlVoice::vFlush()
{
    const ContextScope use = m_oOutput.oUse();
    const u64 ullUnplayed = static_cast<u64>(ulQueuedAhead(true)) * m_oBuffer.ulBlockAlign();
    m_oBuffer.m_ullTaken -= std::min(ullUnplayed, m_oBuffer.m_ullTaken);
    alSourceStop(m_uiSource);
    alSourcei(m_uiSource, AL_BUFFER, 0);
    for (u32 i = 0; i < m_astQueued.size(); ++i)
        m_auiSpare.push_back(m_astQueued[i].uiBuffer);
    m_astQueued.clear();
    // The source stopped: it starts again from silence.
    m_stPastMark = {};
}

void AlVoice::vRelease()
{
    const ContextScope use = m_oOutput.oUse();
    vFlush();
    m_oOutput.vGiveSource(m_uiSource);
    m_uiSource = 0;
    m_ulNext = m_ulPosition;
    m_bEndQueued = false;
    m_ulTailQueued = 0;
}

// Frames queued and not yet played; with bRingOnly, of the ring's own bytes
// (the tail behind a one-shot's end left out).
u32 AlVoice::ulQueuedAhead(bool bRingOnly) const
{
    const ContextScope use = m_oOutput.oUse();
    if (m_astQueued.empty())
        return 0;
    ALint offset = 0;
    alGetSourcei(m_uiSource, AL_SAMPLE_OFFSET, &offset);
    u32 played = static_cast<u32>(std::max(offset, 0));
    // A guard lasts only until the next pump writes over it.
    u32 ahead = 0;
    for (u32 i = 0; i < m_astQueued.size(); ++i) {
        const Chunk& chunk = m_astQueued[i];
        const u32 heard = std::min(played, chunk.ulFrames);
        played -= heard;
        if (chunk.bGuard)
            continue;
        if (!bRingOnly)
            ahead += chunk.ulFrames - heard;
        else if (!chunk.bTail)
            ahead += chunk.ulFrames - std::max(heard, chunk.ulSilentFrames);
    }
    return ahead;
}

u32 AlVoice::ulPlayCursor() const
{
    const ContextScope use = m_oOutput.oUse();
    ALint offset = 0;
    alGetSourcei(m_uiSource, AL_SAMPLE_OFFSET, &offset);
    u32 left = static_cast<u32>(std::max(offset, 0));
    for (u32 i = 0; i < m_astQueued.size(); ++i) {
        const Chunk& chunk = m_astQueued[i];
        // The tail lies past the ring's end, where the write cursor is.
        if (chunk.bTail)
            return m_ulNext;
        // A guard lies between the ring's frames: in it, the play cursor is
        // at the next frame of the ring.
        if (chunk.bGuard) {
            if (left < chunk.ulFrames)
                return chunk.ulOffset % m_oBuffer.ulSize();
            left -= chunk.ulFrames;
            continue;
        }
        // A chunk handed over from another ring may run past this one's end;
        // in the silence heard before its ring, the cursor is at the ring's.
        if (left < chunk.ulFrames) {
            const u32 ring = left - std::min(left, chunk.ulSilentFrames);
            return (chunk.ulOffset + ring * m_oBuffer.ulBlockAlign()) % m_oBuffer.ulSize();
        }
        left -= chunk.ulFrames;
    }
    return m_ulNext;
}

std::vector<ALCint> aAttributes(bool bLoopback, u32 ulRate)
{
    std::vector<ALCint> attributes = {ALC_HRTF_SOFT, ALC_TRUE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE,
                                      ALC_MAX_AUXILIARY_SENDS, 1, ALC_MONO_SOURCES, 512, ALC_STEREO_SOURCES, 256};
    if (bLoopback) {
        const ALCint format[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, static_cast<ALCint>(ulRate)};
        attributes.insert(attributes.end(), std::begin(format), std::end(format));
    }
    attributes.push_back(0);
    return attributes;
}

// OpenAL makes every voice a context may play at once in one block and, in
// the library the system offers, writes to it without looking whether it was
// given (some 32 KiB a voice): a context is made only when that much memory is
// there a moment before.
constexpr std::size_t kBytesAVoiceMayTake = 48 * 1024;

ALCcontext* pCreateContext(ALCdevice* pDevice, const std::vector<ALCint>& attributes)
{
    std::size_t voices = 0;
    for (std::size_t i = 0; i + 1 < attributes.size(); i += 2)
        if (attributes[i] == ALC_MONO_SOURCES || attributes[i] == ALC_STEREO_SOURCES)
            voices += static_cast<std::size_t>(std::max(attributes[i + 1], 0));
    void* volatile room = std::malloc(voices * kBytesAVoiceMayTake);
    if (!room) {
        PLT_fn_vLogF(PLT_C_ulLogError, "no memory for the %zu voices of a sound device: it does not open\n", voices);
        return nullptr;
    }
    std::free(room);
    return alcCreateContext(pDevice, attributes.data());
}

// An output that cannot be made in memory leaves nothing of OpenAL open; the
// caller answers for the memory.
std::unique_ptr<AlOutput> poOutput(ALCdevice* pDevice, ALCcontext* pContext, Mixing eMixing, u32 ulRate, bool bOfferEfx)
{
    try {
        return std::make_unique<AlOutput>(pDevice, pContext, eMixing, ulRate, bOfferEfx);
    } catch (...) {
        alcDestroyContext(pContext);
        alcCloseDevice(pDevice);
        throw;
    }
}

}  // namespace

const char* szSystemDeviceName()
{
    const char* name = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
    return name && *name ? name : "OpenAL Soft";
}

std::unique_ptr<Output> poOpenSystemOutput(bool bOfferEfx)
{
    const std::vector<ALCint> attributes = aAttributes(false, 0);
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device)
        return nullptr;
    ALCcontext* context = pCreateContext(device, attributes);
    if (!context) {
        alcCloseDevice(device);
        return nullptr;
    }
    ALCint rate = 44100;
    alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
    return poOutput(device, context, Mixing::System, static_cast<u32>(rate), bOfferEfx);
}

std::unique_ptr<Output> poOpenLoopbackOutput(u32 ulRate, bool bOfferEfx, bool bRealTime, const char* szWavPath)
{
    const std::vector<ALCint> attributes = aAttributes(true, ulRate);
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device) {
        PLT_fn_vLogF(PLT_C_ulLogError, "OpenAL offers no loopback device\n");
        return nullptr;
    }
    if (!alcIsRenderFormatSupportedSOFT(device, static_cast<ALCsizei>(ulRate), ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
        PLT_fn_vLogF(PLT_C_ulLogError, "OpenAL cannot mix at %u Hz\n", ulRate);
        alcCloseDevice(device);
        return nullptr;
    }
    ALCcontext* context = pCreateContext(device, attributes);
    if (!context) {
        alcCloseDevice(device);
        return nullptr;
    }
    auto output = poOutput(device, context, bRealTime ? Mixing::RealTime : Mixing::ByTest, ulRate, bOfferEfx);
    if (szWavPath && *szWavPath && bRealTime)
        output->bOpenWav(szWavPath);
    return output;
}

}  // namespace DSound

void DS_fn_vRefuseOpenAlMemory(BOOL bRefuse)
{
    DSound::s_bRefuseOpenAlMemory.store(bRefuse != FALSE, std::memory_order_relaxed);
}

void DS_fn_vHoldSystemPump(BOOL bHold)
{
    DSound::s_bHoldSystemPump.store(bHold != FALSE, std::memory_order_relaxed);
}
