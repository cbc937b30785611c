#pragma once
// The main window: its creation with the graphics device, its window
// procedure, input capture and activation, and the HDR target's depth buffer
// of the first viewport.
#include "engine/exe/eng_application.h"

// True when the window and the graphics device exist.
bool ENG_fn_bCreateMainWindow(ENG_st_Application* pstApp);

LRESULT ENG_fn_lWindowProc(HWND hWnd, UINT uiMessage, WPARAM wParam, LPARAM lParam);

// Acquires (1) or releases (0) keyboard and mouse for the main window.
void ENG_fn_vCaptureInput(u8 bCapture);

// Brings a running instance's window to the front.
void ENG_fn_vActivateWindow(HWND hWnd);

// The HDR target shares the depth buffer of the viewport's own render target:
// 255 when the viewport has none, 254 when that target is out of the pool or
// has no depth surface.
void ENG_fn_vShareHdrDepth(REN_st_Viewport* pstViewport, u8 ucHdrTarget);
// The main viewport's HDR target: a screen-size format-32 target from the
// pool sharing the viewport's depth; a refused acquire leaves no target and
// the HDR flag off, a target the viewport cannot hold leaves it the one it
// had. The viewport's HDR target (GDRV_C_ucNoTarget: none).
u8 ENG_fn_ucSetUpHdrTarget(REN_st_Viewport* pstViewport, u32 ulWidth, u32 ulHeight);
