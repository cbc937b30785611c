#pragma once
// The pull interface of the software mixer: every source, decoder, processing
// stage, bus and output stage is a CTool that fills a buffer when its consumer
// asks. The order of the virtual operations is part of the interface: every
// tool class keeps it and appends its own operations after the destructor; the
// renderer at the end of the graph implements RDRenderer's operations in
// theirs.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_microphones.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <new>
#include <utility>

// Sample types of a stream format.
enum : u32 {
    SND_C_ulSampleUnset = 0,
    SND_C_ulSamplePcm16 = 1,    // interleaved signed 16-bit frames
    SND_C_ulSampleEncoded = 2,  // bytes a source hands to a decoder
    SND_C_ulSampleFloat = 3,    // one float block per channel
};

struct SToolFormat {
    u32 m_ulSampleType;
    u32 m_ulChannels;
    u32 m_ulFrequency;
};

// The request of Process: frames wanted, then where they go.
struct SToolBuffer {
    u32 m_ulFrameCount;
    void* m_pSamples;
};

// The request of Read: bytes wanted, then where they go.
struct SToolReadRequest {
    u32 m_ulSize;
    void* m_pBytes;
};

// Answers of Process and Read.
enum : s32 {
    SND_C_lToolError = -1,
    SND_C_lToolData = 0,
    SND_C_lToolPaused = 1,
    SND_C_lToolFinished = 2,
    SND_C_lToolSilence = 3,
    SND_C_lToolEnd = 4,
    SND_C_lToolEndNear = 5,
    SND_C_lToolNotReady = 6,
    SND_C_lToolSilenceEnd = 7,
    SND_C_lToolSilenceEndNear = 8,
};

// Tool states.
enum : u32 {
    SND_C_ulToolRunning = 0,
    SND_C_ulToolPausedState = 1,
    SND_C_ulToolFinishedState = 2,
};

// GetPosition of a tool that does not track it, and of a finished source.
constexpr SndReal SND_C_rToolNoPosition = SND_C_rTimeMinusOne;
constexpr SndReal SND_C_rToolPositionFinished = SND_C_rTimeMinusTwo;

class CTool {
public:
    CTool() = default;
    CTool(const CTool&) = delete;
    CTool& operator=(const CTool&) = delete;

    // 0: the port the input was given, or -1.
    virtual s32 Connect(CTool* pInput) = 0;
    // 1: 1 when the new input is connected, 0 otherwise.
    virtual s32 Reconnect(CTool* pInput, s32 lPort) = 0;
    // 2: 1 when that port was connected and is now free.
    virtual s32 Disconnect(s32 lPort) = 0;
    // 3
    virtual bool IsInputFormatCompatible(const SToolFormat& stFormat) = 0;
    // 4: a sample type and one or two channels.
    virtual bool IsFormatSupported(const SToolFormat& stFormat);
    // 5
    virtual bool SetFormat(const SToolFormat& stFormat);
    // 6: dB
    virtual void SetVolume(SndReal rVolume);
    // 7: bytes or frames of the source.
    virtual void Seek(u32 ulPosition);
    // 8: the argument is not used by any tool.
    virtual SndReal GetPosition(u32 ulUnused);
    // 9: seconds
    virtual void SeekTime(SndReal rTime);
    // 10: seconds, -1 when the tool does not track time.
    virtual f32 GetTime();
    // 11: no tool answers other than 0.
    virtual s32 Query();
    // 12
    virtual void Pause();
    // 13
    virtual void Resume();
    // 14
    virtual bool IsFinished();
    // 15: sources fill the bytes; the selector is 1 from a decoder.
    virtual s32 Read(SToolReadRequest* pRequest, u32* pulDelivered, CTool* pReader, u32 ulSelector);
    // 16
    virtual s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool* pCaller);
    // 17
    virtual void Reset();
    // 18: releases the sound data handle. Tools are destroyed through
    // SND_fn_vDestroyTool, never with delete.
    virtual ~CTool();

    void GetFormat(SToolFormat* pOut) const;
    u32 GetState() const { return m_ulState; }
    // Its input was sought back: an end it met no longer holds. A tool that
    // pulls through tools of its own restarts them too.
    virtual void RunAgainAfterSeek()
    {
        if (m_ulState == SND_C_ulToolFinishedState)
            m_ulState = SND_C_ulToolRunning;
    }
    u32 GetInputCount() const { return m_ulInputCount; }
    SNDObjectHandle& GetHandle() { return m_hData; }
    // A source whose last read ended before the bytes its sound data
    // states: a file cut short, an object holding fewer bytes.
    bool EndedShort() const { return m_bEndedShort; }

protected:
    // The common head of Process and Read: false with the answer and a count of
    // 0 when the tool is not running.
    bool IsRunning(u32* pulCount, s32* plResult) const;

    SNDObjectHandle m_hData;
    u32 m_ulState = SND_C_ulToolRunning;
    u32 m_ulInputCount = 0;
    SToolFormat m_stFormat = {};
    bool m_bEndedShort = false;
};

// The connection rules of a tool with one input on port 0.
class CSingleInputTool : public CTool {
public:
    // Takes the input when none is connected and slot 3 accepts its format.
    s32 Connect(CTool* pInput) override;
    s32 Reconnect(CTool* pInput, s32 lPort) override;
    s32 Disconnect(s32 lPort) override;
    CTool* GetInput() const { return m_pInput; }

protected:
    // The pull of a stage that hands on what it reads: the state's answer
    // when not running; -1 with no frames without a source, for its -1 and
    // for an answer no tool gives; answers 2 and 4 finish the stage.
    s32 PullFrom(CTool* pSource, SToolBuffer* pBuffer, u32* pulProduced);

    CTool* m_pInput = nullptr;
};

class CDecoderTool;
using SND_tdpfnReleaseDecoder = void (*)(CDecoderTool** ppDecoder);

// Decoders read encoded bytes from their input; their owner releases them
// through m_pfnRelease rather than destroying them itself.
class CDecoderTool : public CSingleInputTool {
public:
    bool IsInputFormatCompatible(const SToolFormat& stFormat) override;
    // The sound data its faults name and are said once for: a voice may
    // read its own copy of a sample's bytes, whose faults are the sample's.
    // 0: the data of its handle.
    void SetDataId(u32 ulId) { m_ulDataId = ulId; }
    u32 GetDataId() const;

    SND_tdpfnReleaseDecoder m_pfnRelease = nullptr;

private:
    u32 m_ulDataId = 0;
};

// The base format check: a sample type and one or two channels.
bool SND_fn_bIsToolFormatSupported(const SToolFormat& stFormat);

// Runs the destructor and frees the memory; the holder is cleared.
void SND_fn_vDestroyTool(CTool** ppHolder);
// The ordinary release of a decoder.
void SND_fn_vReleaseDecoder(CDecoderTool** ppDecoder);

template <class T>
void SND_fn_vDestroyTool(T** ppHolder)
{
    CTool* pTool = *ppHolder;
    SND_fn_vDestroyTool(&pTool);
    *ppHolder = nullptr;
}

// The creation every tool class uses: allocates (alignment 4), constructs
// with the arguments and sets the format; 0 with the tool in the holder, or
// -1 with nothing left behind.
template <class T, class... A>
s32 SND_fn_lCreateTool(T** ppHolder, const SToolFormat& stFormat, A&&... args)
{
    void* pMemory = SND_fn_pAlloc(sizeof(T), 4);
    if (!pMemory)
        return -1;
    T* pTool = new (pMemory) T(std::forward<A>(args)...);
    if (!pTool->SetFormat(stFormat)) {
        SND_fn_vDestroyTool(&pTool);
        return -1;
    }
    *ppHolder = pTool;
    return 0;
}

// The tools' scratch buffers only grow: a block for the count (alignment 8)
// replaces a smaller one, without its contents. False, with the old block
// kept, when the count passes 1 GB or the memory cannot be had.
template <class T>
bool SND_fn_bGrowToolBuffer(T** ppBuffer, u32* pulCapacity, u64 ullCount)
{
    if (ullCount <= *pulCapacity)
        return true;
    if (ullCount * sizeof(T) > 0x40000000u)
        return false;
    T* pNew = static_cast<T*>(SND_fn_pAlloc(static_cast<u32>(ullCount * sizeof(T)), 8));
    if (!pNew)
        return false;
    SND_fn_vFree(*ppBuffer);
    *ppBuffer = pNew;
    *pulCapacity = static_cast<u32>(ullCount);
    return true;
}

// The sink at the end of the master graph; the renderer derives from it.
class RDRenderer {
public:
    RDRenderer() = default;
    RDRenderer(const RDRenderer&) = delete;
    RDRenderer& operator=(const RDRenderer&) = delete;

    // 0
    virtual ~RDRenderer();
    // 1: -1 when an input is connected or its format is refused; else the
    // port of slot 43.
    virtual s32 Connect(CTool* pInput);
    // 2
    virtual s32 Reconnect(CTool* pInput, s32 lPort);
    // 3: 1 only with an input and slot 43's port.
    virtual s32 Disconnect(s32 lPort);
    virtual bool IsInputFormatCompatible(const SToolFormat& stFormat) = 0;         // 4
    virtual bool SetSpeakerMode(u32 ulMode) = 0;                                  // 5
    virtual bool IsSpeakerModeSupported(u32 ulMode) = 0;                          // 6
    virtual u32 GetSpeakerMode() = 0;                                             // 7
    virtual void GetVoiceLimits(const u32** ppulLimits, u32* pulCount) = 0;       // 8
    virtual s32 Query9() = 0;                                                     // 9
    virtual u32 GetSpeakerAngleIndex(u32 ulChannel) = 0;                          // 10
    // 11: seconds (16.16)
    virtual SndReal GetLatency();
    // 12: what slot 11 answers.
    virtual SndReal GetUpdatePeriod();
    virtual u32 GetNbAudibleVoices() = 0;  // 13
    virtual void SetNbAudibleVoices(u32 ulCount);  // 14
    virtual void NoOperation15();                  // 15
    virtual s32 Query16();                         // 16: hardware effects
    virtual s32 IsEaxAvailable();                  // 17: hardware occlusion
    // 18: the member after the format.
    virtual const void* GetDefaultOcclusionMaterial();
    virtual s32 Query19();  // 19: hardware playback
    virtual s32 Query20();  // 20
    virtual s32 Query21(u32 ulA, u32 ulB, u32 ulC, u32 ulD, u32 ulE, u32 ulF);  // 21
    virtual s32 CanPlayInHardware(const void* pSampleBlock, const _SoundParam* pParams);  // 22
    virtual s32 DestroyStreamBuffer(void* pBuffer);  // 23
    virtual s32 SetStreamBufferParams(void* pBuffer, const _SoundParam* pParams, const void* pExtra);  // 24
    virtual s32 Query25(void* pBuffer, const _tdstBlockResourceMem* pRes);  // 25
    virtual void Update() = 0;                                              // 26
    virtual void SetDefaultRollOff(const _RollOffParam* pRollOff) = 0;     // 27
    virtual void SetDopplerFactor(SndReal rFactor) = 0;                     // 28
    virtual void ActivateListener(const SND_st_MicrophoneData* pListener) = 0;  // 29
    virtual void SetListener(const SND_st_MicrophoneData* pListener) = 0;       // 30
    virtual void DeactivateListener() = 0;                                      // 31
    virtual s32 Query32() = 0;                                                  // 32
    virtual void NoOperation33() = 0;                                           // 33
    virtual void SetReverbEffect(u32 ulReverbId) = 0;                           // 34
    virtual s32 Query35(u32 ulValue) = 0;                                       // 35
    virtual s32 Query36() = 0;                                                  // 36
    virtual s32 Query37() = 0;                                                  // 37
    virtual void LoadResource(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes, void* pData,
                              u32 ulExtra);                                     // 38
    virtual void UnloadResource(_tdstBlockResourceMem* pRes, u32 ulFreeData) = 0;  // 39
    virtual void PurgeCachedVoices(void* pSoundData);                             // 40
    virtual s32 BeginLoadResource(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes, void* pData,
                                  u32 ulExtra) = 0;  // 41
    virtual s32 PollLoadResource(s32 lRequest) = 0;  // 42
    // 43: the port the renderer gives its input.
    virtual s32 GetInputPort() = 0;
    // 44: stored when CTool's format check accepts it.
    virtual bool SetFormat(const SToolFormat& stFormat);
    // 45: a hardware stream buffer that plays the tool's output; null when
    // none can be made.
    virtual void* CreateStreamBuffer(CTool* pSource, const _tdstBlockResourceMem* pRes, s32 lPriority, u32 ulTrack,
                                     const _SoundParam* pParams, const void* pExtra);
    // 46: the buffer's state; 4 and 5 once it has played to its end.
    virtual u32 GetStreamBufferState(void* pBuffer);

    void GetFormat(SToolFormat* pOut) const;
    CTool* GetInput() const { return m_pInput; }
    u32 GetInputCount() const { return m_ulInputCount; }

protected:
    CTool* m_pInput = nullptr;
    u32 m_ulReserved = 0;
    u32 m_ulInputCount = 0;
    SToolFormat m_stFormat = {};
};

// The roll-off level (dB) of a positioned sound heard at a listener position:
// its own roll-off when the block carries one (flag bit 2), else the default.
f32 RD_fn_fDistanceVolume(const _SoundParam* pParams, const _SND_tdstVectorFloat* pListener);
