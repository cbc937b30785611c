#pragma once
// What the device, its buffers and the outputs under them share. Everything
// here is guarded by the device's lock (Core::m_oLock), which every interface
// call takes for its whole duration, as do the output's own threads.
#include "platform/dsound/dsound.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <mutex>
#include <vector>

namespace DSound {

constexpr float kSpeedOfSound = 340.0f;
constexpr u32 kChunksPerSecond = 100;  // 10 ms chunks
constexpr u32 kPumpsPerSecond = 200;   // 5 ms pumps and loopback slices

// 10^(hundredths of a decibel / 2000), 0 at or below -10000.
float fGainOfMillibels(float fMillibels);

struct Source3D {
    D3DVECTOR vPosition = {0.0f, 0.0f, 0.0f};
    D3DVECTOR vVelocity = {0.0f, 0.0f, 0.0f};
    float fMinDistance = 1.0f;
    float fMaxDistance = 1.0e9f;
    DWORD ulMode = DS3DMODE_NORMAL;
};

// A source's EAX state, as last set through its property set.
struct EaxSource {
    LONG lRoom = 0;
    bool bSendActive = true;  // the active FX slots name FX slot 0
    EAXOBSTRUCTIONPROPERTIES stObstruction = {0, 0.0f};
    EAXOCCLUSIONPROPERTIES stOcclusion = {0, 0.25f, 1.5f, 1.0f};
};

// Linear gains of an EAX source's two paths, each a low-pass: the overall
// gain and the extra high-frequency gain.
struct EaxPaths {
    float fDirectGain;
    float fDirectGainHF;
    float fSendGain;
    float fSendGainHF;
};
EaxPaths stEaxPaths(const EaxSource& stSource);

// The EFX EAX-reverb parameters one reverb block becomes.
struct EfxReverb {
    float fDensity, fDiffusion, fGain, fGainHF, fGainLF;
    float fDecayTime, fDecayHFRatio, fDecayLFRatio;
    float fReflectionsGain, fReflectionsDelay, afReflectionsPan[3];
    float fLateGain, fLateDelay, afLatePan[3];
    float fEchoTime, fEchoDepth, fModulationTime, fModulationDepth;
    float fAirAbsorptionGainHF, fHFReference, fLFReference, fRoomRolloff;
    bool bDecayHFLimit;
    bool operator==(const EfxReverb&) const = default;
};
EfxReverb stEfxReverb(const EAXREVERBPROPERTIES& stBlock);
// What FX slot 0 holds before anything is set: no reverb.
EAXREVERBPROPERTIES stSilentReverb();

struct Core;

// One secondary buffer's bytes and settings, read by the output that plays it.
struct BufferState {
    Core* m_poCore = nullptr;
    DWORD m_ulFlags = 0;
    WAVEFORMATEX m_stFormat = {};
    std::vector<u8> m_aucRing;
    LONG m_lVolume = 0;
    LONG m_lPan = 0;
    DWORD m_ulFrequency = 0;
    Source3D m_stApplied;
    Source3D m_stPending;  // deferred settings waiting for the commit
    bool m_bPending = false;
    EaxSource m_stEax;
    // Bytes the write cursor has moved through since the buffer was made,
    // and how far of that count its writer has filled the ring
    // (DS_fn_bSetFilledTo); without a mark every byte is the ring's.
    u64 m_ullTaken = 0;
    u64 m_ullFilledTo = 0;
    bool m_bFilledMark = false;
    // The buffer's interface, as the game holds it: how the log names it.
    const void* m_pvInterface = nullptr;

    bool b3D() const { return (m_ulFlags & DSBCAPS_CTRL3D) != 0; }
    u32 ulSize() const { return static_cast<u32>(m_aucRing.size()); }
    u32 ulBlockAlign() const { return m_stFormat.nBlockAlign; }
};

// How one buffer sounds on its device's output.
class Voice {
public:
    virtual ~Voice() = default;
    // Starts at the buffer's position, or only changes looping when playing.
    virtual HRESULT hPlay(bool bLooping) = 0;
    // The position stays where the play cursor was.
    virtual void vStop() = 0;
    virtual bool bPlaying() = 0;
    virtual bool bLooping() const = 0;
    virtual void vPump() = 0;
    virtual void vCursors(DWORD& ulPlay, DWORD& ulWrite) = 0;
    virtual void vSetPosition(DWORD ulPosition) = 0;
    // Volume, pan, frequency, applied 3D settings or EAX state changed.
    virtual void vApply() = 0;
    // Bytes written through a lock, at Unlock.
    virtual void vCopied(DWORD, DWORD) {}
    // A lock handed out its copy of the ring.
    virtual void vLocked() {}
    // An Unlock is about to hand bytes over (the core's lock held).
    virtual void vUnlocking() {}
    // Gives this playing voice's output to oTo, which is not playing and has
    // the same format (DS_fn_hContinueOn says what is heard); this voice ends
    // stopped. Outputs without sources of their own cannot.
    virtual HRESULT hHandOver(Voice&, u32, u32, bool, u64) { return DSERR_UNSUPPORTED; }
    // oTo, not playing and of the same format, goes on from this one-shot
    // play's last frame on its output (DS_fn_hFollowOn says what is heard).
    virtual HRESULT hFollowOn(Voice&, bool) { return DSERR_UNSUPPORTED; }
    // The next play that starts a sound afresh rises from silence.
    virtual void vRiseOnNextPlay() {}
    // The ring's end is not where its wave ends (it was cut there): a
    // one-shot play falls from its last frame into the silence after it.
    virtual void vFallIntoTheEnd(bool) {}
};

// What a device sounds through.
class Output {
public:
    virtual ~Output() = default;
    // Called once the core exists; starts the output's threads. False when
    // they cannot start (said in the log): the device does not open.
    virtual bool bStart(Core&) { return true; }
    // Stops them; the core's lock is not held.
    virtual void vClose() {}
    virtual std::unique_ptr<Voice> poVoice(BufferState& oBuffer) = 0;
    virtual bool bEfx() const = 0;
    virtual void vApplyListener(const DS3DLISTENER&) {}
    // Changes between these two are heard together.
    virtual void vBeginBatch() {}
    virtual void vEndBatch() {}
    virtual void vSetReverb(const EAXREVERBPROPERTIES&) {}
    virtual s32 lRender(u32, s16*) { return -1; }
    // Loopback and headless outputs measure what they mix.
    virtual bool bMeasuresLevel() const { return false; }
    virtual bool bLevel(DS_st_Level&) const { return false; }
};

class SecondaryBuffer;

struct Core {
    std::mutex m_oLock;
    std::unique_ptr<Output> m_poOutput;
    std::vector<SecondaryBuffer*> m_apoBuffers;
    DS3DLISTENER m_stListener;
    DS3DLISTENER m_stPendingListener;
    bool m_bListenerPending = false;
    bool m_bEax = false;  // created through the EAX entry on an output with EFX
    EAXREVERBPROPERTIES m_stReverb;

    explicit Core(std::unique_ptr<Output> poOutput);
    ~Core();
    void vPumpAll();
    // Hands the listener in force to the output and re-applies every voice
    // (the roll-off factor is the listener's); the lock is held.
    void vApplyListener();
    // Applies every deferred 3D setting; the lock is held.
    void vCommit();
};

// Runs the action on a secondary buffer's voice under its device's lock;
// false for anything that is not one of our secondary buffers.
bool bWithVoice(IDirectSoundBuffer* pBuffer, const std::function<bool(Voice&)>& action);

// 16-bit stereo WAV written as it comes, under the name with ".part" added,
// renamed to its name at the close once its header names what it holds.
// A write, the flush or the close that fails (a full disk, the file-size
// limit) is said once with the system's reason; the recording stops there,
// and at the close the file is cut to the whole frames that reached it and
// its header names exactly those (a file left without a header is removed,
// said).
class WavWriter {
public:
    bool bOpen(const char* szPath, u32 ulRate);
    void vWrite(const s16* pswFrames, u32 ulFrames);
    void vClose();
    ~WavWriter();
    // True once a write or the close has failed (said in the log).
    bool bFailed() const { return m_bFailed; }

private:
    void vHeader();
    void vFillHeader(u8* header) const;
    bool bPutHeader(int fd);
    void vFail(const char* szWhat, int lError);

    std::FILE* m_pFile = nullptr;
    std::string m_sPath;
    std::string m_sTemporary;
    u32 m_ulRate = 0;
    u32 m_ulDataBytes = 0;
    bool m_bFailed = false;
};

// The last second of a mix, kept to measure its level.
class LevelMeter {
public:
    void vReset(u32 ulRate);
    void vAdd(const s16* pswFrames, u32 ulFrames);
    bool bLevel(DS_st_Level& stLevel) const;

private:
    std::vector<s16> m_aswRing;  // interleaved stereo, one second
    u32 m_ulNext = 0;            // the frame the next mixed frame replaces
    u32 m_ulFilled = 0;
};

// The outputs.
const char* szSystemDeviceName();  // OpenAL's default device
std::unique_ptr<Output> poOpenSystemOutput(bool bOfferEfx);
std::unique_ptr<Output> poOpenLoopbackOutput(u32 ulRate, bool bOfferEfx, bool bRealTime, const char* szWavPath);
std::unique_ptr<Output> poOpenScriptedOutput();

// Property sets of a secondary buffer.
HRESULT hEaxGet(Core& oCore, BufferState& oBuffer, REFGUID set, ULONG ulId, void* pData, ULONG ulBytes,
                ULONG* pulReturned);
HRESULT hEaxSet(Core& oCore, BufferState& oBuffer, Voice& oVoice, REFGUID set, ULONG ulId, const void* pData,
                ULONG ulBytes);
HRESULT hEaxQuerySupport(const Core& oCore, REFGUID set, ULONG ulId, ULONG* pulSupport);

// The primary buffer of a device.
IDirectSoundBuffer* poNewPrimaryBuffer(std::shared_ptr<Core> poCore, DWORD ulFlags);
// A secondary buffer (format already checked).
HRESULT hNewSecondaryBuffer(std::shared_ptr<Core> poCore, const DSBUFFERDESC& stDesc, IDirectSoundBuffer** ppBuffer);

// Shared COM plumbing: the reference count of an object.
class RefCount {
public:
    ULONG ulAdd() { return ++m_ulRefs; }
    ULONG ulDrop() { return --m_ulRefs; }

private:
    std::atomic<ULONG> m_ulRefs{1};
};

}  // namespace DSound
