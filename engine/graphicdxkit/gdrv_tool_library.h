#pragma once
// The optional development library ("PTCforPC.dll"): surface compression and
// shader compilers of a console tool chain. Loaded once per run when present;
// its four entry points stay null otherwise.
#include "platform/win32/win32_types.h"

extern FARPROC GDRV_g_pfnCompressSurfaceFromXenon;
extern FARPROC GDRV_g_pfnCompressSurfaceToXenon;
extern FARPROC GDRV_g_pfnCompileHlslShader;
extern FARPROC GDRV_g_pfnCompileAsmShader;

void GDRV_fn_vLoadToolLibrary();
// Frees the library and clears the entry points.
void GDRV_fn_vFreeToolLibrary();
