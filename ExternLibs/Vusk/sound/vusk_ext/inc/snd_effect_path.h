#pragma once
// A voice's effect chain as a line of effect nodes behind an input tool,
// kept in step with the voice's effect parameters and on/off states.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effect_node.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_player.h"

class CEffectPath : public CPlayer {
public:
    CEffectPath() : CPlayer(1) {}
    ~CEffectPath() override;

    void Pause() override {}
    void Resume() override {}
    void SeekTime(SndReal) override {}
    void Fade(SndReal, u32, SndReal, SND_tdpfnPlayerFadeEnd, void*) override {}
    void SetLevel(SndReal) override {}
    f32 GetTime() override { return -1.0f; }
    void GetGains(SndReal*, SndReal*, u32) override {}
    // The last node, or the input when there is none.
    CTool* GetOutput(u32 ulTrack) override;
    void SetSoundParam(const _SoundParam*, u32) override {}
    void SetEffectParams(const SND_st_EffectChainDescription*, u32) override {}
    void SetOcclusion(const SND_st_OcclusionInput*) override {}
    void GetFadeState(SND_st_FadeStateList*) override {}
    void SetFadeState(const SND_st_FadeStateList*) override {}
    // 19: every node in order.
    virtual void Reset();

    // 0, or 0x80004005 (or the failing step's answer) with the path left
    // empty and without input.
    s32 Build(const sndCArray<SND_st_EffectChainEntry*>& aEntries, CTool* pInput);
    // Parameters in increasing id, then the on/off state, node by node; stops
    // at the first parameter an effect refuses (0x80004005).
    s32 SetFXParams(const sndCArray<SND_st_EffectParamEntry>& aEntries);
    // True when no node is active.
    bool IsBypassed() const;
    TEffectNode* GetFirstNode() const { return GetNode(0); }
    TEffectNode* GetNode(u32 ulIndex) const { return ulIndex < m_ulCount ? m_ppNodes[ulIndex] : nullptr; }
    u32 GetNodeCount() const { return m_ulCount; }
    CTool* GetInput() const { return m_pInput; }

private:
    void Clear();

    CTool* m_pInput = nullptr;
    s32 m_lFirstLink = -1;
    TEffectNode** m_ppNodes = nullptr;
    u32 m_ulCapacity = 0;
    u32 m_ulCount = 0;
};
