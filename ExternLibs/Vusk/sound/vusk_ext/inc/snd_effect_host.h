#pragma once
// The stage that runs a voice's effect chain in float between two format
// converters, and turns the voice's occlusion materials and obstruction into
// the band filter and the low-pass at the end of that chain. Filter changes
// of a large step glide over a quarter of a second.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_converter_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effect_path.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_timers.h"

// The band filter an occlusion gives.
struct SND_st_OcclusionFilter {
    f32 m_fCentre;     // Hz
    f32 m_fBandwidth;  // Hz
    f32 m_fGain;       // dB
    u32 m_ulFlags;     // bit 0 band, bit 1 gain
};

class CEffectHostTool : public CSingleInputTool {
public:
    ~CEffectHostTool() override;

    // One input, handed to the float converter; -1 when one is connected or
    // its format is refused.
    s32 Connect(CTool* pInput) override;
    s32 Disconnect(s32 lPort) override;
    // 16-bit or float, of the host's own type, channels and frequency.
    bool IsInputFormatCompatible(const SToolFormat& stFormat) override;
    // Makes the two converters for the format.
    bool SetFormat(const SToolFormat& stFormat) override;
    // The input itself while no effect is active, else the chain.
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool* pCaller) override;
    void Reset() override;
    // The converters and every effect node met the end with the host.
    void RunAgainAfterSeek() override;

    // The voice's chain followed by the engine's occlusion filter and
    // low-pass; rebuilt when the chain changed.
    void ApplyEffectParams(const SND_st_EffectChainDescription* pDescription);
    // Recomputes the band filter; an unknown material leaves it as it was.
    void UpdateOcclusion(const SND_st_OcclusionInput* pOcclusion);
    // Sets the filter and low-pass when something changed (or when forced).
    void ApplyOcclusion(bool bForce);

    const SND_st_OcclusionFilter& GetFilter() const { return m_stFilter; }
    const CEffectPath& GetPath() const { return m_Path; }

private:
    struct Effect {
        SND_st_EffectChainEntry m_stEntry;
        SND_st_EffectParamEntry m_stParams;  // the map is the host's own
    };
    void FreeEffects();
    bool CopyEffects(const SND_st_EffectChainDescription* pDescription);
    void CopyStates(const SND_st_EffectChainDescription* pDescription);
    void ApplyParams();
    void LinkOutput();
    void EndTransition();

    CFormatConverterTool* m_pToFloat = nullptr;
    CEffectPath m_Path;
    CFormatConverterTool* m_pToPcm = nullptr;
    s32 m_lOutputLink = -1;
    u32 m_ulRebuildPending = 1;
    sndCArray<SND_st_EffectChainEntry*> m_aEntries;  // point into m_aEffects
    sndCArray<SND_st_EffectParamEntry> m_aParams;
    Effect* m_pEffects = nullptr;
    u32 m_ulEffectCount = 0;
    // Occlusion.
    u32 m_ulInitialised = 0;
    u32 m_ulFilterChanged = 0;
    u32 m_ulObstructionChanged = 0;
    f32 m_fObstruction = 0.0f;
    SND_st_OcclusionFilter m_stFilter = {20000.0f, 20000.0f, 0.0f, 0};
    SND_tdhTimer m_hTransition = SND_fn_hNoTimer();
    u32 m_ulMaterialCount = 0;
    f32 m_fAmountSum = 0.0f;
    SND_st_OcclusionFilter m_stTransitionStart = {20000.0f, 20000.0f, 0.0f, 0};
};

s32 SND_fn_lCreateEffectHostTool(CEffectHostTool** ppHolder, const SToolFormat& stFormat);

// The renderer whose default occlusion material (id -1) the hosts use; the
// mixer manager sets it with the renderer it made. Without one that material
// shapes no filter.
void SND_fn_vSetOcclusionRenderer(RDRenderer* pRenderer);
