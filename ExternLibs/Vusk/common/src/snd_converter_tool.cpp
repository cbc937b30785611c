/*
 * Pulls a block from the input tool and turns interleaved 16-bit PCM into planar float, or the
 * reverse, or passes it on unchanged. IsInputFormatCompatible picks the direction, so it has to
 * accept the input format before Process runs. A converter to PCM with a partner writes its result
 * into the block the partner last read.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_converter_tool.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr f32 kFromPcm = 1.0f / 32767.0f;

bool IsPcmOrFloat(u32 ulType)
{
    return ulType == SND_C_ulSamplePcm16 || ulType == SND_C_ulSampleFloat;
}

}  // namespace

CFormatConverterTool::~CFormatConverterTool()
{
    // Only the tool's own buffers are freed; m_pLastInput points at samples received from the
    // input.
    SND_fn_vFree(m_pfOutput);
    SND_fn_vFree(m_psOutput);
}

bool CFormatConverterTool::IsInputFormatCompatible(const SToolFormat& stFormat)
{
    if (!IsPcmOrFloat(stFormat.m_ulSampleType) || stFormat.m_ulChannels != m_stFormat.m_ulChannels ||
        stFormat.m_ulFrequency != m_stFormat.m_ulFrequency)
        return false;
    // Only the sample type may differ between input and output. A refused format leaves the
    // earlier mode in place.
    m_eMode = stFormat.m_ulSampleType == m_stFormat.m_ulSampleType ? E_None
              : stFormat.m_ulSampleType == SND_C_ulSampleFloat    ? E_ToPcm
                                                                   : E_ToFloat;
    return true;
}

bool CFormatConverterTool::IsFormatSupported(const SToolFormat& stFormat)
{
    return IsPcmOrFloat(stFormat.m_ulSampleType) && (stFormat.m_ulChannels == 1 || stFormat.m_ulChannels == 2);
}

s32 CFormatConverterTool::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    const s32 lCode = PullFrom(m_pInput, pBuffer, pulProduced);
    // Silence, errors and empty blocks go on without their samples being touched.
    if (lCode == SND_C_lToolSilence || lCode == SND_C_lToolError || m_eMode == E_None || *pulProduced == 0)
        return lCode;
    const u32 ulGot = *pulProduced;

    const u32 ulChannels = m_stFormat.m_ulChannels;
    const u32 ulFrames = std::min(ulGot, pBuffer->m_ulFrameCount);
    if (m_eMode == E_ToFloat) {
        // The product is formed in 64 bits so that it cannot wrap before the size is checked.
        if (!SND_fn_bGrowToolBuffer(&m_pfOutput, &m_ulFloatCapacity, u64(ulChannels) * ulFrames)) {
            *pulProduced = 0;
            return SND_C_lToolError;
        }
        const auto* psInput = static_cast<const s16*>(pBuffer->m_pSamples);
        f32* pfOutput = m_pfOutput;
        for (u32 c = 0; c < ulChannels; ++c)
            for (u32 f = 0; f < ulFrames; ++f)
                pfOutput[c * ulFrames + f] = static_cast<f32>(psInput[f * ulChannels + c]) * kFromPcm;
        // Must be saved before m_pSamples is redirected to the float buffer.
        m_pLastInput = pBuffer->m_pSamples;
        pBuffer->m_pSamples = m_pfOutput;
        return lCode;
    }
    s16* psOutput = m_pPartner ? static_cast<s16*>(m_pPartner->m_pLastInput) : nullptr;
    if (!psOutput) {
        if (!SND_fn_bGrowToolBuffer(&m_psOutput, &m_ulPcmCapacity, u64(ulChannels) * ulFrames)) {
            *pulProduced = 0;
            return SND_C_lToolError;
        }
        psOutput = m_psOutput;
    }
    const auto* pfInput = static_cast<const f32*>(pBuffer->m_pSamples);
    for (u32 c = 0; c < ulChannels; ++c)
        for (u32 f = 0; f < ulFrames; ++f) {
            // Effects may lift a block above full scale: it is held there
            // rather than wrapped round.
            const f32 fValue = std::nearbyint(pfInput[c * ulFrames + f] * 32767.0f);
            // 1.5 scales to about 49150 and is held at 32767. NaN passes through clamp unchanged
            // and has no s16 value, so it becomes 0.
            psOutput[f * ulChannels + c] =
                static_cast<s16>(std::isnan(fValue) ? 0 : std::clamp(fValue, -32768.0f, 32767.0f));
        }
    pBuffer->m_pSamples = psOutput;
    return lCode;
}

s32 SND_fn_lCreateConverterTool(CFormatConverterTool** ppHolder, const SToolFormat& stFormat)
{
    return SND_fn_lCreateTool(ppHolder, stFormat);
}
