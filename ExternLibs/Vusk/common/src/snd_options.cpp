/*
 * Finds VUSK.INI in the soft directory, reads the debug switch from it and binds the debug entry
 * points to match. SND_fn_vReadIniOptions has to run first: it fills g_acOptionsPath, which the
 * option reads and writes below then use. A debug library it loads stays loaded until
 * SND_fn_vFreeDebugLibrary drops it.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_options.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_debug_bridge.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_string.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "platform/win32/win32_process.h"
#include "platform/win32/win32_profile.h"

namespace {

char g_acOptionsPath[SND_C_ulDirectorySize] = {};
HMODULE g_hDebugLibrary = nullptr;
bool g_bDebugSwitch = false;

// Soft directory + "\" + the name, each appended within 255 characters.
void BuildSoftPath(char* szBuffer, const char* szName)
{
    szBuffer[0] = '\0';
    SND_fn_vStrncat(szBuffer, SND_fn_szGetSoftDirectory(), SND_C_ulDirectorySize);
    SND_fn_vStrncat(szBuffer, "\\", SND_C_ulDirectorySize);
    SND_fn_vStrncat(szBuffer, szName, SND_C_ulDirectorySize);
}

}  // namespace

void SND_fn_vReadIniOptions()
{
    BuildSoftPath(g_acOptionsPath, "VUSK.INI");
    if (!SND_fn_bTestSnd_Win32())
        SND_fn_vDisplayError(4, "Windows needed");
    char acSections[256];
    GetPrivateProfileSectionNamesA(acSections, sizeof acSections, g_acOptionsPath);
    char acValue[16];
    SND_fn_bGetOptions("Options", "SUPERVISATER_ON_OFF", acValue, sizeof acValue);
    // Once the switch has been on it stays on: a later read with another value still goes on to
    // bind the library, until SND_fn_vFreeDebugLibrary clears the flag.
    if (SND_fn_lStriCmp(acValue, "ON") != 0 && !g_bDebugSwitch) {
        SND_fn_vBindDebugEntryPoints(nullptr);
        return;
    }
    g_bDebugSwitch = true;
    // A library already loaded is kept, so a repeated read does not raise its load count, which
    // the single FreeLibrary would not bring back to zero.
    if (!g_hDebugLibrary) {
        char acLibrary[SND_C_ulDirectorySize];
        acLibrary[0] = '\0';
        SND_fn_vStrncat(acLibrary, SND_fn_szGetSoftDirectory(), sizeof acLibrary);
        SND_fn_vStrncat(acLibrary, "\\SNDdbgV.DLL", sizeof acLibrary);
        g_hDebugLibrary = LoadLibrary(acLibrary);
        if (!g_hDebugLibrary)
            SND_fn_vDisplayError(17, acLibrary);
    }
    SND_fn_vBindDebugEntryPoints(g_hDebugLibrary);
}

const char* SND_fn_szGetOptionsPath()
{
    return g_acOptionsPath;
}

void* SND_fn_vGetHModuleDbg()
{
    return g_hDebugLibrary;
}

void SND_fn_vFreeDebugLibrary()
{
    // The table must not keep entries into the library it frees; the switch
    // is read again at the next start.
    SND_fn_vUnbindDebugEntryPoints();
    g_bDebugSwitch = false;
    if (g_hDebugLibrary)
        FreeLibrary(g_hDebugLibrary);
    g_hDebugLibrary = nullptr;
}

bool SND_fn_bReadOptionsFile(const char* szSection, const char* szKey, char* szBuffer, u32 ulSize)
{
    // "None" stands for a missing key, so a stored value of None reads as missing too. The buffer
    // needs at least 5 bytes, or the cut default no longer compares equal and a missing key counts
    // as found.
    GetPrivateProfileStringA(szSection, szKey, "None", szBuffer, ulSize, g_acOptionsPath);
    return SND_fn_lStriCmp(szBuffer, "None") != 0;
}

void SND_fn_vSetOptions(const char* szSection, const char* szKey, const char* szValue)
{
    // Before the options file is known there is nowhere to write.
    if (!g_acOptionsPath[0])
        return;
    if (!WritePrivateProfileStringA(szSection, szKey, szValue, g_acOptionsPath))
        SND_fn_vDisplayError(8, "Cannot change options in VUSK.INI (check if file has write access).");
}
