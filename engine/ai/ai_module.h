#pragma once
// AI start-up and shut-down, and the AI module beside the executable.
//
// AI start makes every AI store, registers the AI resource types and starts
// the online core (and, when it starts, the tracking system). Application
// start-up then searches the data folder for "AI_PC_F.DLL", "AI_PC_R.DLL"
// and "AI_PC_D.DLL", in that order. Once the initial map has loaded, the
// module found is loaded and booted: its entry AI_BootDLL receives the boot
// block and answers the interface object, which gives each loaded model its
// behaviour object, parents before children; tracks then run in compiled
// mode. Without a module, or when it cannot be loaded or its entry gives no
// interface, the node interpreter runs. World changes reset the per-world
// stores and boot again; shut-down frees everything and unloads the module.
#include "engine/ai/ai_module_interface.h"
#include "trov/core/trov_string.h"

// 1 while the code that runs is translated: outside any run, while a
// compiled AI module is loaded; inside a run, while its model has a
// behaviour object (a model without one runs interpreted, each run setting
// the mode and putting the one around it back). Engine functions hand
// translated code a larger result as one cell, and the string pool treats
// every pool string in a slot as held.
extern u8 AI_g_ucCompiledMode;

// AI_fn_lFindAIDll's answers: the file found, or none.
constexpr s32 AI_C_lModuleF = 2;
constexpr s32 AI_C_lModuleR = 1;
constexpr s32 AI_C_lModuleD = 0;
constexpr s32 AI_C_lNoModule = 3;
// The search buffer's size.
constexpr u32 AI_C_ulModulePathSize = 512;

// The online core and tracking calls AI start-up makes (the online client's
// by default; tests put in their own).
struct AI_st_OnlineSeam {
    u32 (*m_pfnCreateCore)(const Trov::String& oApplicationId, const Trov::String& oLocale, void* pLogOutput);
    bool (*m_pfnCreateTracking)();
    void (*m_pfnDestroyCore)();
};
// Null puts the online client's calls back.
void AI_fn_vSetOnlineSeam(const AI_st_OnlineSeam* pCalls);

// AI start-up: the context with the engine-function table of the
// registered list, every AI store in order, the AI types 1312 and 1334, the
// online core. Once, after the core library and the engine base.
void AI_fn_vInitAI();
// Searches the data folder: the path of the first module file that opens
// goes into szBuffer (AI_C_ulModulePathSize bytes) and AI_C_lModuleF, R or D
// is answered; AI_C_lNoModule (empty path) when none does.
s32 AI_fn_lFindAIDll(char* szBuffer);
// Once the initial map has loaded: when a module was found and none is
// loaded, loads and boots it. -1 when the module could not be loaded (the
// interpreter runs), else 0.
s32 AI_fn_lLoadAndBootAIDll();
// A world change at a lifetime level: the per-world stores reset, the module
// boots again and binds every model again.
void AI_fn_vReinitAI(u32 ulLevel);
// Unloads the module: every behaviour object null, the interface released,
// the library closed, interpreter mode.
void AI_fn_vFreeAIDll();
// AI shut-down, after the engine has closed.
void AI_fn_vCloseAI();
// What the engine-function library holds until AI shut-down (its open
// files): shut-down calls it first. Null for nothing.
void AI_fn_vSetFunctionsCloseCall(void (*pfnClose)());
// The module-found flag that the load after the initial map reads.
void AI_fn_vSetModuleFound(bool bFound);
// The module's per-frame work (interface slot 3), at the start of every AI
// frame; nothing without an interface.
void AI_fn_vRunModuleFrame();

// The module loaded: its letter ('f', 'r' or 'd'; 0 none) and whether an
// interface is held.
u8 AI_fn_ucModuleLetter();
bool AI_fn_bModuleBooted();
// The folder searched instead of the data folder (with a trailing
// separator); null searches the data folder again. Tests use it.
void AI_fn_vSetModuleFolder(const char* szFolder);
