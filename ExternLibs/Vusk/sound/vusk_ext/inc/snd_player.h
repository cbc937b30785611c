#pragma once
// The player interface: one object per playing resource part that builds the
// part's small tool graph, forwards the voice's parameters to it and reports
// its time, gains and end. The mixer manager talks to players only through
// these slots, whose order is part of the interface.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effect_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_param.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

// The fade states of a player's tracks, defined with the fade tool.
struct SND_st_FadeStateList;
// Called when a fade given to slot 6 has ended.
using SND_tdpfnPlayerFadeEnd = void (*)(void* pContext);

class CPlayer {
public:
    explicit CPlayer(u32 ulNbOutputs) : m_ulNbOutputs(ulNbOutputs) {}
    CPlayer(const CPlayer&) = delete;
    CPlayer& operator=(const CPlayer&) = delete;

    // 0: releases the resource handle.
    virtual ~CPlayer();
    // 1: 16-bit PCM with one or two channels.
    virtual bool IsFormatSupported(const SToolFormat& stFormat);
    // 2: stored when slot 1 accepts it.
    virtual bool SetFormat(const SToolFormat& stFormat);
    virtual void Pause() = 0;                  // 3
    virtual void Resume() = 0;                 // 4
    virtual void SeekTime(SndReal rTime) = 0;  // 5: seconds
    // 6: over the duration (seconds) along the curve to the target (dB).
    virtual void Fade(SndReal rDuration, u32 ulCurve, SndReal rTarget, SND_tdpfnPlayerFadeEnd pfnEnd,
                      void* pContext) = 0;
    virtual void SetLevel(SndReal rLevel) = 0;  // 7: dB, at once
    // 8: seconds; -1.0 without a source, -2.0 when finished.
    virtual f32 GetTime() = 0;
    // 9: linear gains (sound reals).
    virtual void GetGains(SndReal* prLeft, SndReal* prRight, u32 ulTrack) = 0;
    // 10: the tool that delivers that output.
    virtual CTool* GetOutput(u32 ulTrack) = 0;
    // 11: true when any output tool reports finished.
    virtual bool IsFinished();
    virtual void SetSoundParam(const _SoundParam* pParams, u32 ulTrack) = 0;                     // 12
    virtual void SetEffectParams(const SND_st_EffectChainDescription* pChain, u32 ulTrack) = 0;  // 13
    virtual void SetOcclusion(const SND_st_OcclusionInput* pOcclusion) = 0;                     // 14
    // 15 and 16: multitrack players only.
    virtual void FadeTrackSource(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack, u32 ulChannelId);
    virtual void FadeTrackOutput(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack, u32 ulChannelId);
    virtual void GetFadeState(SND_st_FadeStateList* pList) = 0;        // 17
    virtual void SetFadeState(const SND_st_FadeStateList* pList) = 0;  // 18

    void GetFormat(SToolFormat* pOut) const { *pOut = m_stFormat; }
    // The resource block of the part it plays; null when none is loaded.
    const void* GetResourceObject() const { return m_hResource.GetObject(); }
    u32 GetNbOutputs() const { return m_ulNbOutputs; }

protected:
    SNDObjectHandle m_hResource;
    SToolFormat m_stFormat = {};
    u32 m_ulNbOutputs;
};
