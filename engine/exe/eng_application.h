#pragma once
// The application shell: single instance, parental controls, command line,
// start-up, the main window and its procedure, the main loop and shut-down.
// Every engine subsystem is started and stopped from here, on the main thread,
// in a fixed order.
#include "platform/win32/win32_window.h"
#include "trov/core/trov_types.h"

struct REN_st_Viewport;

struct ENG_st_Application {
    HINSTANCE m_hInstance;
    HWND m_hWnd;  // set while the window is being created, and from the creation result
    REN_st_Viewport* m_pstViewport;
    char m_szBigFileName[260];
    u8 m_bPause;  // handed to every frame; nothing in the shell sets it
    // The shader-file, clean-cache and no-halt flags are recorded from the
    // command line and change nothing; only the rasters flag is read.
    u8 m_bShaderFile;
    u8 m_bCleanCache;
    u8 m_bEngineRasters;
    u8 m_bNoHaltOnAiError;
    u8 m_bBigFileMissing;
    u8 m_bInputCaptured;
    u8 m_bFullScreen;
    s32 m_lRequestedWidth;  // below 1: the engine options give the size
    s32 m_lRequestedHeight;
};

// The application record while WinMain runs the program, else null.
extern ENG_st_Application* ENG_g_pstApplication;
// Set by WM_CLOSE and WM_QUIT; ends the main loop.
extern u8 ENG_g_QuitFlag;
// The world that "/key" names (BIG_C_ulNoKey: none).
extern u32 ENG_g_ulInitialWorldKey;
// HDR request (on), copied into the graphics driver's HDR flag when the driver
// is created; it does not hold while the material layer switch
// (MAT_bLayerSwitch, off) is on.
extern u8 ENG_g_bHdrRequest;

// Command-line defaults and texts of the shell.
constexpr const char* ENG_C_szWindowClass = "KovaEngine";
constexpr const char* ENG_C_szWindowTitle = "Varn Pelmora";
constexpr const char* ENG_C_szMutexName = "Local\\Varn Pelmora";
constexpr const char* ENG_C_szDefaultBigFile = "dvd:Kova.big";
constexpr u32 ENG_C_ulEngineStateKey = 0x02000000;

// The whole program; 0 always.
int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, char* szCommandLine, int iShowCommand);
void ENG_fn_vRunApplication(HINSTANCE hInstance, const char* szCommandLine);
void ENG_fn_vParseCommandLine(ENG_st_Application* pstApp, const char* szCommandLine);
// True when the main loop may run.
bool ENG_fn_bStartUp(ENG_st_Application* pstApp);
// True when the big file is open and holds the engine state key.
bool ENG_fn_bOpenBigFile(ENG_st_Application* pstApp);
// True when a current world resulted; otherwise shows the start-up error.
bool ENG_fn_bLoadInitialMap(ENG_st_Application* pstApp);
void ENG_fn_vShutDown(ENG_st_Application* pstApp);
// Frames, world changes, the device test and the message pump until the quit flag is set.
void ENG_fn_vRunMainLoop(ENG_st_Application* pstApp);

void ENG_fn_vPumpMessages();

// Start-up, main loop and shut-down report each call into another subsystem
// to this hook, under the called function's name, so that tests can follow
// the order. For a call that answers a result, a hook that returns true
// replaces the call and *plResult is taken as its answer. Null removes it.
using ENG_tdpfn_bShellStep = bool (*)(const char* szStep, s32* plResult);
