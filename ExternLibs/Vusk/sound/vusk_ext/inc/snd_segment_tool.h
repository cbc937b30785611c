#pragma once
// The output stage the transition and looping players put after each part:
// it passes its input on unchanged and tells the player when a part ends,
// when its end is near and when the listener has heard the end, which is
// the renderer's latency after the last frame left the tool.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

// The frames below which a loop part is played from whole laps of it
// repeated (in memory): at the highest rate and pitch an output frame steps
// over about 580 input frames, so a part of this many ends no more often
// than a long loop's.
constexpr u32 SND_C_ulLeastLoopPartFrames = 4096;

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

    // The sound part a voice of this tool plays, named in the line said when
    // a pull asks for more part ends than the bound below allows; the tools
    // of one voice's tracks share the word that the voice was cut, and all
    // fade out with it. A player whose parts change names each as it comes.
    void SetOwner(u32 ulType, u32 ulEditorId, u32* pulVoiceCut = nullptr)
    {
        m_ulOwnerType = ulType;
        m_ulOwnerId = ulEditorId;
        m_pulVoiceCut = pulVoiceCut ? pulVoiceCut : &m_ulVoiceCut;
    }
    u32 GetOwnerId() const { return m_ulOwnerId; }
    // The part ends one pull of that many frames may take: a part of the
    // least loop length, at the highest rate and pitch, ends fewer times.
    // Past them the voice is cut: from the last frame it gave, each of its
    // tracks fades to silence over the stop fade and the voice ends.
    u32 MaxPartEndsPerPull(u32 ulFrames) const;
    // The part ends called since the tool was made, silences' included.
    u32 GetPartEndCount() const { return m_ulPartEnds; }
    // The pulls cut short by that bound.
    u32 GetCutPullCount() const { return m_ulCutPulls; }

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
    void SayCut(u32 ulEnds, u32 ulFrames);
    // Keeps the last frame of the pull's first ulFrames.
    void KeepLastFrame(const SToolBuffer* pBuffer, u32 ulFrames);
    // Fills the pull from ulFrom on with the cut's fade of the last frame,
    // then silence; the tool finishes when the fade is over.
    s32 PlayCutFade(SToolBuffer* pBuffer, u32 ulFrom, u32* pulProduced);
    // An input not ready within a pull: the last frame falls to silence
    // from there, the frames that come back rise from it, said once a voice.
    void StartGap();
    // Adds the fall and fades in the frames coming back, over [ulFrom, ulTo).
    void ShapeGap(SToolBuffer* pBuffer, u32 ulFrom, u32 ulTo);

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
    u32 m_ulPartEnds = 0;
    u32 m_ulCutPulls = 0;
    u32 m_ulOwnerType = 0;
    u32 m_ulOwnerId = 0;
    u32 m_ulVoiceCut = 0;
    u32* m_pulVoiceCut = &m_ulVoiceCut;
    u32 m_ulCutFadeFrames = 0;  // the fade's length, 0 before the cut
    u32 m_ulCutFadeDone = 0;
    s16 m_asLastFrame[2] = {};
    s16 m_asGapFrom[2] = {};
    u32 m_ulGapFallFrames = 0;  // 0 with no fall going on
    u32 m_ulGapFallDone = 0;
    u32 m_ulRiseFrames = 0;     // 0 with no rise due
    u32 m_ulRiseDone = 0;
    u32 m_ulGapSaid = 0;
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
