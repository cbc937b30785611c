#pragma once
// The output stage the transition and looping players put after each part:
// it passes its input on unchanged and tells the player when a part ends,
// when its end is near and when the listener has heard the end, which is
// the renderer's latency after the last frame left the tool.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

using SND_tdpfnSegmentCallback = void (*)(void* pArgument);

class CSegmentTool : public CSingleInputTool {
public:
    // With the no-delay flag the ends are reported as they pass the tool.
    explicit CSegmentTool(bool bNoDelay);

    // Sets the start delay: the latency in frames, 0 with the no-delay flag.
    s32 Connect(CTool* pInput) override;
    // Exactly the tool's own format.
    bool IsInputFormatCompatible(const SToolFormat& stFormat) override;
    // Position over frequency; -1.0 with the no-delay flag, -2.0 finished.
    f32 GetTime() override;
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool* pCaller) override;
    // Drops the input link.
    void Reset() override;

    void SetPartEndCallback(SND_tdpfnSegmentCallback pfn, void* pArgument);
    void SetStopDoneCallback(SND_tdpfnSegmentCallback pfn, void* pArgument);
    void SetEndNearCallback(SND_tdpfnSegmentCallback pfn, void* pArgument);
    void SetEndHeardCallback(SND_tdpfnSegmentCallback pfn, void* pArgument);
    // Calls stop-done after that many seconds have been pulled, then starts
    // over. The value is kept for the caller.
    void StopAfter(SndReal rLength, u32 ulValue);

    // Set, a segment left without input past its tail keeps running (its
    // player connects the next part late) instead of finishing; cleared
    // with no input come and the tail over, it finishes then.
    void SetInputAwaited(bool bAwaited);
    // While held, a tool whose part ended without a next one plays silence
    // and stays running, for the next part to be connected later.
    void HoldForNextPart(bool bHold) { m_ulHeld = bHold ? 1 : 0; }
    // Without an input, plays that many frames of silence and then calls the
    // part-end callback again, within the same pull, for the next part to be
    // connected at that very frame.
    void HoldSilence(u32 ulFrames) { m_ulSilenceLeft = ulFrames; }
    // The frames passed on since the tool was made, parts and silences: a
    // callback made within a pull sees those of the pull so far.
    u64 GetFramesPassed() const { return m_ullFramesPassed; }

    s32 GetSegmentPosition() const { return m_lPosition; }
    bool IsInTail() const { return m_ulInTail != 0; }

private:
    struct Callback {
        SND_tdpfnSegmentCallback m_pfn = nullptr;
        void* m_pArgument = nullptr;
        void operator()() const
        {
            if (m_pfn)
                m_pfn(m_pArgument);
        }
    };
    s32 LatencyFrames() const;
    void Restart();

    u32 m_ulNoDelay;
    Callback m_PartEnd, m_StopDone, m_EndNear, m_EndHeard;
    u32 m_ulStopPending = 0;
    s32 m_lStopLength = 0;
    u32 m_ulStopValue = 0;
    s32 m_lStopCounter = 0;
    u32 m_ulInputEnded = 0;
    u32 m_ulInTail = 0;
    u32 m_ulInputAwaited = 0;
    u32 m_ulHeld = 0;
    u32 m_ulSilenceLeft = 0;
    u64 m_ullFramesPassed = 0;
    u32 m_ulNearEndPending = 0;
    s32 m_lTail = 0;
    u32 m_ulEndNearCalled = 0;
    s32 m_lMarker = -1;
    u32 m_ulFrameSize = 0;
    s32 m_lPosition = 0;
    s32 m_lStartDelay = 0;
    u32 m_ulStartDelayPending = 1;
    SndReal m_rLatency;
};

s32 SND_fn_lCreateSegmentTool(CSegmentTool** ppHolder, const SToolFormat& stFormat, bool bNoDelay);
