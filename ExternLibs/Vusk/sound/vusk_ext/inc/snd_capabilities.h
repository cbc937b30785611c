#pragma once
// What the processor and the system offer the lower half: exported tests
// that answer 1 or 0. Only the SSE test (the lower half's vector paths) and
// the Win32 test (the options reader) are asked by the sound engine itself.
#include "trov/core/trov_types.h"

struct WAVEFORMATEX;

// The processor reports SSE (and it executes: every processor that reports
// it here does).
bool SND_Is_SSE_Supported();
// The processor has the CPUID instruction.
u32 SND_fn_bTestSnd_Pentium();
// CPUID reports MMX.
u32 SND_fn_bTestSnd_MMX();
// The wave mapper's device offers the format; formats other than 1 or 2
// channels of 8 or 16 bits are none of its standard ones and answer 0.
u32 SND_fn_bTestSnd_WinMM(const WAVEFORMATEX* pFormat);
// Any platform but Win32s.
u32 SND_fn_bTestSnd_Win32();
// Windows NT 4.
u32 SND_fn_bTestSnd_WinNT4();
