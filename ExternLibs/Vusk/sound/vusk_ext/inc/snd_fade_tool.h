#pragma once
// Stage 4 of a voice chain: a volume envelope along one of the twelve fade
// curves, applied by driving the gain stage's volume before each pull.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

// What a player saves and restores of a fade, in this order.
struct SND_st_FadeState {
    SndReal m_rProgress;  // 0 .. 1.0
    u32 m_ulCurve;
    SndReal m_rDuration;  // seconds
    SndReal m_rStart;     // dB
    SndReal m_rTarget;    // dB
    u32 m_ulFading;
    SndReal m_rCurrent;  // dB
};

// The fade states a player writes and reads back, one per track, each
// tagged with the multitrack channel it belongs to (0 outside multitracks).
struct SND_st_PlayerFadeState {
    SND_st_FadeState m_stState;
    u32 m_ulChannelId;
};
struct SND_st_FadeStateList {
    sndCArray<SND_st_PlayerFadeState> m_aEntries;
};
// Appends an entry; false without memory.
bool SND_fn_bAppendFadeState(SND_st_FadeStateList* pList, const SND_st_FadeState& stState, u32 ulChannelId);
// The first entry of the channel at or after an index; null when none.
const SND_st_PlayerFadeState* SND_fn_pstFindFadeState(const SND_st_FadeStateList* pList, u32 ulChannelId,
                                                      u32 ulFrom);

class CFadeTool : public CSingleInputTool {
public:
    // Any format.
    bool IsInputFormatCompatible(const SToolFormat&) override { return true; }
    // The base volume, added to the fade level.
    void SetVolume(SndReal rVolume) override { m_rBaseVolume = rVolume; }
    f32 GetTime() override;
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool* pCaller) override;

    // A zero duration stops any fade and sets the target at once; otherwise
    // the fade starts from the level reached.
    void StartFade(SndReal rDuration, u32 ulCurve, SndReal rTarget);
    void SetLevel(SndReal rLevel);
    void GetState(SND_st_FadeState* pState) const;
    void SetState(const SND_st_FadeState& stState);

    SndReal GetCurrent() const { return m_rCurrent; }
    SndReal GetTarget() const { return m_rTarget; }
    bool IsFading() const { return m_ulFading != 0; }

private:
    s32 TotalFrames() const;

    SndReal m_rBaseVolume = 0;
    s32 m_lRemaining = 0;
    SndReal m_rTarget = 0;
    u32 m_ulFading = 0;
    SndReal m_rDuration = 0;
    u32 m_ulCurve = 0;
    SndReal m_rStart = 0;
    SndReal m_rCurrent = 0;
};

s32 SND_fn_lCreateFadeTool(CFadeTool** ppHolder, const SToolFormat& stFormat);
