/*
 * Looks up four optional functions of a development DLL at run time, so that a run without it only
 * leaves their pointers null. Loading fills the global pointers; a caller must test the one it
 * uses, since a single name can be absent too.
 */
#include "engine/graphicdxkit/gdrv_tool_library.h"

#include "platform/win32/win32_process.h"

FARPROC GDRV_g_pfnCompressSurfaceFromXenon = nullptr;
FARPROC GDRV_g_pfnCompressSurfaceToXenon = nullptr;
FARPROC GDRV_g_pfnCompileHlslShader = nullptr;
FARPROC GDRV_g_pfnCompileAsmShader = nullptr;

namespace {

HMODULE s_hToolLibrary = nullptr;
bool s_bTried = false;

}  // namespace

void GDRV_fn_vLoadToolLibrary()
{
    if (s_bTried)
        return;
    // Set before the attempt, so a missing library is not searched for again.
    s_bTried = true;
    s_hToolLibrary = LoadLibrary("PTCforPC.dll");
    if (!s_hToolLibrary)
        return;
    GDRV_g_pfnCompressSurfaceFromXenon = GetProcAddress(s_hToolLibrary, "DLL_b_XGCompressSurfaceFromXenon");
    GDRV_g_pfnCompressSurfaceToXenon = GetProcAddress(s_hToolLibrary, "DLL_b_XGCompressSurfaceToXenon");
    GDRV_g_pfnCompileHlslShader = GetProcAddress(s_hToolLibrary, "XEN_bCompileHLSLShader");
    GDRV_g_pfnCompileAsmShader = GetProcAddress(s_hToolLibrary, "XEN_bCompileAsmShader");
}

void GDRV_fn_vFreeToolLibrary()
{
    if (s_hToolLibrary)
        FreeLibrary(s_hToolLibrary);
    // s_bTried stays set: a later load call returns at once.
    s_hToolLibrary = nullptr;
    GDRV_g_pfnCompressSurfaceFromXenon = nullptr;
    GDRV_g_pfnCompressSurfaceToXenon = nullptr;
    GDRV_g_pfnCompileHlslShader = nullptr;
    GDRV_g_pfnCompileAsmShader = nullptr;
}
