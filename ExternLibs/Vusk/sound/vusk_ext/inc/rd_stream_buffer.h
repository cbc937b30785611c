#pragma once
// Hardware stream buffers: a tool's output played on a DirectSound buffer of
// its own (placed in 3D and given EAX like a hardware voice), a ring of
// twenty 10 ms blocks refilled ahead of the play cursor with a lead that
// follows the write cursor's jitter, and a silent tail once the tool has
// ended. Everything runs under the tool lock.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_buffer_ex.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

// Stream buffer states.
enum : u32 {
    RD_C_ulStreamFirstFill = 0,
    RD_C_ulStreamPlaying = 2,
    RD_C_ulStreamEnding = 3,  // the source has ended: silence is written
    RD_C_ulStreamEnded = 4,   // also before initialisation
    RD_C_ulStreamEndedToo = 5,
};

constexpr u32 RD_C_ulStreamBlocks = 20;

// What every stream buffer offers: made ended, with nothing set.
class RD_cl_StreamBufferBase {
public:
    RD_cl_StreamBufferBase() = default;
    RD_cl_StreamBufferBase(const RD_cl_StreamBufferBase&) = delete;
    RD_cl_StreamBufferBase& operator=(const RD_cl_StreamBufferBase&) = delete;
    virtual ~RD_cl_StreamBufferBase() = default;

    virtual bool Start() = 0;
    virtual u32 GetBlocksToWrite() = 0;
    virtual bool Create(const _SoundParam* pParams) = 0;
    virtual bool Play() = 0;
    // The locked block: its frames and where they go.
    virtual bool GetBlock(u32* pulFrames, void** ppBlock) = 0;
    virtual s32 Query5() { return 1; }
    virtual bool GetPlayCursor(u32* pulCursor) = 0;
    virtual bool LockBlock() = 0;
    virtual bool UnlockBlock() = 0;
    virtual u32 GetInitialBlocks() { return RD_C_ulStreamBlocks; }

    u32 GetState() const { return m_ulState; }

protected:
    u32 m_ulState = RD_C_ulStreamEnded;
};

class RD_cl_StreamBuffer : public RD_cl_StreamBufferBase {
public:
    ~RD_cl_StreamBuffer() override;

    // Keeps the source (not owned) and the resource; false when there is no
    // tool, a source is already set, or the tool's output is not 16-bit PCM
    // of one or two channels.
    bool Init(CTool* pSource, const _tdstBlockResourceMem* pRes, s32 lPriority);
    bool Create(const _SoundParam* pParams) override;
    // The first parameter application: opened from silence, far distances.
    bool Start() override;
    u32 GetBlocksToWrite() override;
    bool Play() override;
    bool GetBlock(u32* pulFrames, void** ppBlock) override;
    bool GetPlayCursor(u32* pulCursor) override;
    bool LockBlock() override;
    bool UnlockBlock() override;
    // Writes the blocks due (all twenty in the first fill); false when a
    // lock, an unlock or the start fails.
    bool Refill();
    // A playing buffer's stop: the next 10 ms from the write cursor fade to
    // silence, silence follows and the buffer is ending. False when it was
    // not playing or the device refused.
    bool FadeOut();
    // Its source is about to be paused: the source's next 10 ms are taken
    // now, faded to silence, and written next, before the paused silence;
    // the frames the source gives once resumed rise from silence as long.
    // Nothing for a buffer not playing.
    void PauseWithFade();
    // The voice has let go: neither the source nor the resource, which may
    // be unloaded with it, is read again.
    void Detach()
    {
        m_pSource = nullptr;
        m_pResource = nullptr;
        m_ulDetached = 1;
    }
    bool IsDetached() const { return m_ulDetached != 0; }

    bool IsStarted() const { return m_ulStarted != 0; }
    // Its source ended in the first fill and no voice was free to start it.
    bool IsPlayOwed() const { return m_ulPlayOwed != 0; }
    u32 GetFrequency() const { return m_ulFrequency; }
    u32 GetBlockSize() const { return m_ulBlockSize; }
    u32 GetBufferSize() const { return m_ulBufferSize; }
    f32 GetBlockDuration() const { return m_fBlockDuration; }
    f32 GetBufferDuration() const { return m_fBufferDuration; }
    u32 GetWritePosition() const { return m_ulWritePosition; }
    DSBufferEx* GetBufferEx() const { return m_pDSBufferEx; }
    const _tdstBlockResourceMem* GetResource() const { return m_pResource; }

private:
    bool WriteBlocks(u32 ulBlocks);
    // The block just written counted as filled, or written again past a gap
    // when the device ran past the mark meanwhile; false when it cannot be.
    bool CommitBlock();
    // A gap the device ran into: said once a voice; the next block fades in.
    void NoteGap(u64 ullTaken);
    // A resume after a gap: the block's frames rise from silence.
    void FadeInIfDue(void* pBlock, u32 ulFrames);
    // A source not ready, or paused, while its voice plays: the last frame
    // it gave falls to silence from the block's frame ulFrom on (AddFall),
    // the frames that come back fade in, and, with bSay (not ready), it is
    // said once a voice. With no new frame given (bGiven false), a fall
    // still running goes on as it is.
    void SourceGap(bool bGiven, bool bSay);
    // Adds what is left of the fall to the block's frames ulFrom to ulTo.
    void AddFall(s16* psBlock, u32 ulFrom, u32 ulTo);
    // The device has taken past what was written (ullTaken, counted as
    // m_ullWritten is): the writer goes on where the device is. False when
    // the device refused.
    bool CatchUp(u64 ullTaken);
    bool PlayOwed();

    u32 m_ulChannels = 0;
    u32 m_ulFrequency = 0;
    u32 m_ulDetached = 0;
    CTool* m_pSource = nullptr;
    const _tdstBlockResourceMem* m_pResource = nullptr;
    u32 m_ulStarted = 0;
    u32 m_ulPlayOwed = 0;
    u32 m_ulWritePosition = 0;
    u32 m_ulBufferSize = 0;
    f32 m_fBufferDuration = 0.0f;
    u32 m_ulBlockSize = 0;
    f32 m_fBlockDuration = 0.0f;
    u32 m_ulBytesPerFrame = 0;
    f32 m_fBytesPerMs = 0.0f;
    s32 m_lPrio = 0;
    // Bytes counted from the buffer's creation: the device's count then, the
    // bytes filled since, the device's count at the last look and the filled
    // count where the end (the source's own or the stop's fade) lies.
    u64 m_ullTakenBase = 0;
    u64 m_ullWritten = 0;
    u64 m_ullLastTaken = 0;
    u64 m_ullEndTotal = 0;
    u32 m_ulFellBehind = 0;  // said once a voice
    u32 m_ulResumeFadeDue = 0;  // the next block written after a gap fades in
    u32 m_ulSourceLate = 0;     // said once a voice
    u32 m_ulDeviceGapOpen = 0;  // the device ran past the writer and nothing came back yet
    s16 m_asLastGiven[2] = {};  // the source's last frame written
    s16 m_asFallFrom[2] = {};
    u32 m_ulFallDone = 0;       // frames of the fall added so far
    u32 m_ulFallFrames = 0;     // its length; 0 with no fall going on
    u32 m_ulHeldFrames = 0;     // frames of the block being written that a first fill waits to complete
    s16* m_psPauseFade = nullptr;  // a pause's faded frames still to write (PauseWithFade)
    u32 m_ulPauseFadeFrames = 0;
    u32 m_ulPauseFadeWritten = 0;
    u32 m_ulRiseFrames = 0;        // frames of the rise after a pause not yet written
    u32 m_ulSampleId = 0;    // the resource's, kept for what is said after it is gone
    u32 m_ulLastPlayCursor = 0;
    void* m_pLockPart2 = nullptr;
    DWORD m_ulLockSize1 = 0;
    DWORD m_ulLockSize2 = 0;
    void* m_pLockPart1 = nullptr;
    f32 m_fAdvance = 0.0f;
    DSBufferEx* m_pDSBufferEx = nullptr;
};

// The reverb send of a resource: a sample's reverb word, a multitrack's
// first word and a synth's third word after the header, 1 for a silence; a
// theme, sequence, switch, random or multilayer has one when every resource
// it refers to has one; 0 otherwise.
u32 RD_fn_ulGetResourceReverbSend(const _tdstBlockResourceMem* pRes);

// The lead every stream buffer shares: milliseconds, and the 16.16 time of
// its last raise.
struct RD_st_StreamLead {
    f32 m_fSmoothedAdvance;
    f32 m_fSmoothedDeviation;
    f32 m_fTarget;
    SndReal m_rRaiseTime;
};
const RD_st_StreamLead& RD_fn_rstGetStreamLead();
void RD_fn_vResetStreamLead();

// The renderer's list of stream buffers.
// A buffer appended to the list; null when none can be made.
RD_cl_StreamBuffer* RD_fn_pCreateStreamBuffer(CTool* pSource, const _tdstBlockResourceMem* pRes, s32 lPriority,
                                              const _SoundParam* pParams);
// 1 when the buffer was in the list, else 0. A playing buffer fades out
// over 10 ms and one whose source has ended plays out what it holds: each is
// freed by the refills once played. Either way the source is not read again.
s32 RD_fn_lDestroyStreamBuffer(void* pBuffer);
// 0 without a buffer of the list, when the first application fails or when
// the buffer has ended; else 1 with the parameters applied.
s32 RD_fn_lSetStreamBufferParams(void* pBuffer, const _SoundParam* pParams);
// RD_C_ulStreamEnded for a buffer not in the list.
u32 RD_fn_ulGetStreamBufferState(void* pBuffer);
// A buffer of the list is told its source is about to be paused
// (RD_cl_StreamBuffer::PauseWithFade).
void RD_fn_vPauseStreamBufferWithFade(void* pBuffer);
// Refills the buffers in the given states, in list order, stopping at the
// first that fails.
void RD_fn_vRefillStreamBuffers(u32 ulStateA, u32 ulStateB);
void RD_fn_vDestroyStreamBuffers();
// Every playing buffer fades out as a stop does; the number still ending
// (fading or playing out their source's end).
u32 RD_fn_ulFadeOutStreamBuffers();
// The number of buffers not yet ended.
u32 RD_fn_ulStreamBuffersEnding();
