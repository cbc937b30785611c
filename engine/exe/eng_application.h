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
// True when the window and the graphics device exist.
bool ENG_fn_bCreateMainWindow(ENG_st_Application* pstApp);
// True when a current world resulted; otherwise shows the start-up error.
bool ENG_fn_bLoadInitialMap(ENG_st_Application* pstApp);
void ENG_fn_vShutDown(ENG_st_Application* pstApp);
// Frames, world changes, the device test and the message pump until the quit flag is set.
void ENG_fn_vRunMainLoop(ENG_st_Application* pstApp);

LRESULT ENG_fn_lWindowProc(HWND hWnd, UINT uiMessage, WPARAM wParam, LPARAM lParam);
// Acquires (1) or releases (0) keyboard and mouse for the main window.
void ENG_fn_vCaptureInput(u8 bCapture);
void ENG_fn_vPumpMessages();
// Brings a running instance's window to the front.
void ENG_fn_vActivateWindow(HWND hWnd);

// Parental controls: false only when the platform answered that the current
// user may not run the game at the executable's path.
bool ENG_fn_bParentalAccessGranted();
// The blocked user's task dialog, in the current language (nothing when the
// common controls or their TaskDialog are missing).
void ENG_fn_vShowParentalBlock(HINSTANCE hInstance);
// Main instruction and content for a language id (1 to 14; any other id uses
// the first row).
const char16_t* ENG_fn_pwszParentalInstruction(u32 ulLanguageId);
const char16_t* ENG_fn_pwszParentalContent(u32 ulLanguageId);

// Start-up, main loop and shut-down report each call into another subsystem
// to this hook, under the called function's name, so that tests can follow
// the order. For a call that answers a result, a hook that returns true
// replaces the call and *plResult is taken as its answer. Null removes it.
using ENG_tdpfn_bShellStep = bool (*)(const char* szStep, s32* plResult);
void ENG_fn_vSetShellStepHook(ENG_tdpfn_bShellStep pfnHook);
