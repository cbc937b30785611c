#pragma once
// The decoder tools: each sits behind a source or the multitrack splitter,
// pulls coded bytes with Read (selector 1) and hands interleaved signed 16-bit
// frames to the tool behind it. The software channel picks one by the sound
// data's format code: 1 PCM, 2 the sound engine's own ADPCM, 3 IMA ADPCM,
// 4 Ogg Vorbis. Each creation answers 0 with the decoder in the holder, or -1
// with nothing left; the decoder is released through its m_pfnRelease.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

enum : u32 {
    SND_C_ulFormatPcm = 1,
    SND_C_ulFormatAdpcm = 2,
    SND_C_ulFormatIma = 3,
    SND_C_ulFormatOggVorbis = 4,
};

s32 SND_fn_lCreatePcmDecoder(CDecoderTool** ppTool, const SToolFormat& stFormat, const SNDObjectHandle& hData);
s32 SND_fn_lCreateImaDecoder(CDecoderTool** ppTool, const SToolFormat& stFormat, const SNDObjectHandle& hData);
s32 SND_fn_lCreateOggDecoder(CDecoderTool** ppTool, const SToolFormat& stFormat, const SNDObjectHandle& hData);
s32 SND_fn_lCreateAdpcmDecoder(CDecoderTool** ppTool, const SToolFormat& stFormat, const SNDObjectHandle& hData);

// The decoder's own allocations for the Ogg Vorbis library's data. The
// system's Ogg and Vorbis libraries allocate through the C library and cannot
// be routed here.
void* SND_fn_pOggMalloc(u32 ulSize);
void* SND_fn_pOggCalloc(u32 ulCount, u32 ulSize);
void* SND_fn_pOggRealloc(void* p, u32 ulSize);
void SND_fn_vOggFree(void* p);

// Float samples to 16 bits: the vector path (one or two channels with the
// processor's support) clamps to [-1, 1] then scales by 32767; the other path
// scales, truncates and then clamps. Both give the same results.
// ppfChannels[c][from + i] goes to psOut[i * ulChannels + c].
void SND_fn_vOggFloatToPcm(const f32* const* ppfChannels, u32 ulChannels, u32 ulFrom, u32 ulFrames, s16* psOut,
                           bool bVector);

// The decoder of a data format (1 to 4 above) with the chain's source
// format; any other format reports number 24 and answers -1.
s32 SND_fn_pCreateDecoderTool(CDecoderTool** ppTool, const SToolFormat& stFormat, u32 ulDataFormat,
                              const SNDObjectHandle& hData);
