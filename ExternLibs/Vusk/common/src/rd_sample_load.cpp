#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"

u32 RD_fn_ulGetSampleDuration(const _tdstBlockResourceMem* pRes)
{
    const u64 ullFrames = SND_fn_ulResourceWord(pRes, SND_C_ulSampleTotalFramesOffset);
    const u32 ulFrequency = SND_fn_ulResourceWord(pRes, SND_C_ulSampleFrequencyOffset);
    if (!ulFrequency)
        return 0;
    // Past 65535 s the 16.16 word would wrap to a short duration.
    const u64 ullDuration = (ullFrames << 16) / ulFrequency;
    return ullDuration > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(ullDuration);
}

void RD_fn_vGetSampleFormat(const _tdstBlockResourceMem* pRes, u32* pulChannels, u32* pulFrequency)
{
    *pulChannels = RD_fn_ulGetSampleChannels(pRes);
    *pulFrequency = SND_fn_ulResourceWord(pRes, SND_C_ulSampleFrequencyOffset);
}

void RD_fn_vGetSampleStreamFlags(const _tdstBlockResourceMem* pRes, u32* pulFlags)
{
    if (!SND_fn_ulResourceWord(pRes, SND_C_ulSampleStreamedOffset))
        *pulFlags |= RD_C_ulStreamFlagMemory;
    else
        *pulFlags |= RD_fn_ulGetSampleSoftwareFlag(pRes) ? RD_C_ulStreamFlagSoftware : RD_C_ulStreamFlagHardware;
}

u32 RD_fn_ulGetSampleChannels(const _tdstBlockResourceMem* pRes)
{
    return SND_fn_ulResourceWord(pRes, SND_C_ulSampleChannelsOffset);
}

u32 RD_fn_ulGetSampleLoopFlag(const _tdstBlockResourceMem* pRes)
{
    return SND_fn_ulResourceWord(pRes, SND_C_ulSampleLoopsOffset);
}

u32 RD_fn_ulGetSampleSoftwareFlag(const _tdstBlockResourceMem* pRes)
{
    return SND_fn_ulResourceWord(pRes, SND_C_ulSampleSoftwareOffset);
}

u32 RD_fn_ulGetSampleReverbWord(const _tdstBlockResourceMem* pRes)
{
    return SND_fn_ulResourceWord(pRes, SND_C_ulSampleReverbOffset);
}

bool RD_fn_bCanPlayInHardware(const _tdstBlockResourceMem* pRes, const _SoundParam* pParams)
{
    if (!pRes)
        return false;
    const bool bNoPosition = !pParams || (pParams->m_ulFlags & SND_C_ulParamNoPosition);
    return RD_fn_ulGetSampleReverbWord(pRes) == 1 ||
           SND_fn_ulResourceWord(pRes, SND_C_ulSampleModeOffset) != SND_C_ulSampleMode2D ||
           (!bNoPosition && RD_fn_ulGetSampleChannels(pRes) == 1);
}

s32 RDSound3D::CanPlayInHardware(const void* pSampleBlock, const _SoundParam* pParams)
{
    return RD_fn_bCanPlayInHardware(static_cast<const _tdstBlockResourceMem*>(pSampleBlock), pParams) ? 1 : 0;
}
