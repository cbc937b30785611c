#pragma once
// One registered effect as a tool: it pulls float frames from its input and
// lets the effect work on them, in the block layout the effect asks for.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effects.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

// The layout an effect answers from GetMode when it wants one block per
// channel.
constexpr s32 SND_C_lEffectLayoutPerChannel = 2;

class TEffectNode : public CSingleInputTool {
public:
    // Gives the effect back to the registry.
    ~TEffectNode() override;
    // Clears the input; always 1.
    s32 Disconnect(s32 lPort) override;
    // Floats with the node's own channel count and frequency.
    bool IsInputFormatCompatible(const SToolFormat& stFormat) override;
    // Floats with one or two channels.
    bool IsFormatSupported(const SToolFormat& stFormat) override;
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool* pCaller) override;

    CEffect* GetEffect() const { return m_pEffect; }
    u8 GetActive() const { return m_ucActive; }
    void SetActiveByte(u8 ucActive) { m_ucActive = ucActive; }

private:
    friend s32 SND_fn_lCreateNodeEffect(TEffectNode* pNode, const SND_st_EffectChainEntry* pEntry);
    CEffect* m_pEffect = nullptr;
    SND_st_EffectChainEntry m_stEntry = {0, 0};
    u8 m_ucActive = 1;
    f32* m_pfPlanar = nullptr;
    u32 m_ulPlanarCapacity = 0;  // samples
};

s32 SND_fn_lCreateEffectNode(TEffectNode** ppHolder, const SToolFormat& stFormat);
// The node makes its effect through the registry: 0, or 0x80004005 with no
// effect.
s32 SND_fn_lCreateNodeEffect(TEffectNode* pNode, const SND_st_EffectChainEntry* pEntry);
// The record holds the value type in its first word, the value after it.
s32 SND_fn_lSetNodeEffectParam(TEffectNode* pNode, u8 ucParam, const u32* pulRecord);
