#pragma once
// Between interleaved 16-bit frames and one float block per channel. A pair
// of converters around float tools hands the 16-bit result back into the
// buffer the first one was given.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

class CFormatConverterTool : public CSingleInputTool {
public:
    enum Mode : u32 { E_None = 0, E_ToFloat = 1, E_ToPcm = 2 };

    ~CFormatConverterTool() override;
    // 16-bit or float with the same channels and frequency; sets the mode.
    bool IsInputFormatCompatible(const SToolFormat& stFormat) override;
    // 16-bit or float with one or two channels.
    bool IsFormatSupported(const SToolFormat& stFormat) override;
    // The request's buffer pointer becomes the converted block.
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool* pCaller) override;

    // The converter whose input buffer receives this one's 16-bit frames.
    void SetPartner(CFormatConverterTool* pPartner) { m_pPartner = pPartner; }
    Mode GetMode() const { return m_eMode; }

private:
    Mode m_eMode = E_None;
    // The converted block: floats from 16-bit input, 16-bit samples from
    // floats when there is no partner.
    f32* m_pfOutput = nullptr;
    u32 m_ulFloatCapacity = 0;
    s16* m_psOutput = nullptr;
    u32 m_ulPcmCapacity = 0;
    CFormatConverterTool* m_pPartner = nullptr;
    void* m_pLastInput = nullptr;
};

s32 SND_fn_lCreateConverterTool(CFormatConverterTool** ppHolder, const SToolFormat& stFormat);
