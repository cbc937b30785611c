// The main window: its creation with the graphics device and the main
// viewport, its window procedure, input capture and the activation of a
// running instance's window.
#include "engine/exe/eng_window.h"

#include "engine/exe/eng_shell_step.h"
#include "engine/foundation/inp_manager.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/exe/gdrv_graphics_modules.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/guinterface/gui_menus.h"
#include "engine/graphicdxkit/render/ren_render.h"

namespace {

// A popup style has no caption or border, so the window rectangle AdjustWindowRect works out
// equals the client area asked for: 1280 by 720 stays 1280 by 720.
constexpr DWORD kWindowStyle = WS_POPUP | WS_VISIBLE;
constexpr u16 kIconResource = 101;
// Format code of the HDR render target.
constexpr u32 kHdrTargetFormat = 32;

void ShowArrowCursor()
{
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
}

}  // namespace

// Only a real target index is asked whether it has depth. GDRV_C_ucNoTarget skips that question
// and reaches the share unchanged, so a view without a target stays distinct from one whose target
// has no depth.
void ENG_fn_vShareHdrDepth(REN_st_Viewport* pstViewport, u8 ucHdrTarget)
{
    u8 ucSource = REN_fn_ucGetViewportTarget(pstViewport);
    if (ucSource != GDRV_C_ucNoTarget && !GDRV_fn_bTargetHasDepth(ucSource))
        ucSource = GDRV_C_ucNoDepthTarget;
    ENG_fn_vShellStep("GDRV_fn_bShareDepthBuffer");
    GDRV_fn_bShareDepthBuffer(ucHdrTarget, ucSource);
}

// The result is the target the view ends up with, which is not the acquired one when the view
// turned that down. Depth is shared before the target is attached.
u8 ENG_fn_ucSetUpHdrTarget(REN_st_Viewport* pstViewport, u32 ulWidth, u32 ulHeight)
{
    ENG_fn_vShellStep("GDRV_fn_ucAcquireRenderTarget");
    u8 ucHdr = GDRV_fn_ucAcquireRenderTarget(ulWidth, ulHeight, kHdrTargetFormat, 0, 0);
    // The pool's refusal is no target.
    if (ucHdr == GDRV_C_ucTargetFailed)
        ucHdr = GDRV_C_ucNoTarget;
    if (ucHdr != GDRV_C_ucNoTarget)
        ENG_fn_vShareHdrDepth(pstViewport, ucHdr);
    if (!REN_fn_bSetViewportHdrTarget(pstViewport, ucHdr)) {
        // The view keeps the target it has; the one acquired for it goes
        // back, with the share just made.
        GDRV_fn_vGiveBackRenderTarget(ucHdr);
        ucHdr = REN_fn_ucGetViewportHdrTarget(pstViewport);
    }
    // The flag follows the target held now, read back after a refusal, so a view that kept an
    // earlier HDR target keeps the flag too. The other bits pass through untouched.
    const u32 ulFlags = REN_fn_ulGetViewportFlags(pstViewport);
    REN_fn_vSetViewportFlags(pstViewport, ucHdr != GDRV_C_ucNoTarget ? (ulFlags | REN_C_ulViewportHdr)
                                                                     : (ulFlags & ~REN_C_ulViewportHdr));
    return ucHdr;
}

// Each stage needs the one before: the class, the window, the device on its handle, then the
// viewport and its HDR target. Only a missing window or device gives false; without a viewport the
// result is still true and m_pstViewport is null.
bool ENG_fn_bCreateMainWindow(ENG_st_Application* pstApp)
{
    // One bad dimension replaces both, so a request of 1920 by 0 takes width and height from the
    // options and never mixes the two sources.
    if (pstApp->m_lRequestedWidth < 1 || pstApp->m_lRequestedHeight < 1) {
        pstApp->m_lRequestedWidth = ENG_al_OptionValues[ENG_eOption_ScreenResolutionWidth];
        pstApp->m_lRequestedHeight = ENG_al_OptionValues[ENG_eOption_ScreenResolutionHeight];
    }

    WNDCLASSEX stClass = {};
    stClass.cbSize = sizeof stClass;
    stClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    stClass.lpfnWndProc = ENG_fn_lWindowProc;
    stClass.hInstance = pstApp->m_hInstance;
    stClass.hIcon = LoadIcon(pstApp->m_hInstance, MAKEINTRESOURCE(kIconResource));
    stClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    stClass.lpszClassName = ENG_C_szWindowClass;
    ENG_fn_vShellStep("RegisterClassEx");
    RegisterClassEx(&stClass);  // already registered by an earlier window: the class stands

    pstApp->m_bFullScreen = 1;
    RECT stOuter = {0, 0, pstApp->m_lRequestedWidth, pstApp->m_lRequestedHeight};
    AdjustWindowRect(&stOuter, kWindowStyle, FALSE);
    ENG_fn_vShellStep("CreateWindowEx");
    // Messages reach ENG_fn_lWindowProc before this call returns, so its WM_NCCREATE case has
    // already stored the handle if ENG_g_pstApplication is set.
    pstApp->m_hWnd = CreateWindowEx(0, ENG_C_szWindowClass, ENG_C_szWindowTitle, kWindowStyle, 0, 0,
                                    stOuter.right - stOuter.left, stOuter.bottom - stOuter.top, nullptr, nullptr,
                                    pstApp->m_hInstance, nullptr);
    if (!pstApp->m_hWnd)
        return false;

    RECT stClient = {};
    GetClientRect(pstApp->m_hWnd, &stClient);
    // With the full-screen flag set, the device and viewport get the requested size and not the
    // measured client area.
    const u32 ulWidth = static_cast<u32>(pstApp->m_bFullScreen ? pstApp->m_lRequestedWidth : stClient.right - stClient.left);
    const u32 ulHeight = static_cast<u32>(pstApp->m_bFullScreen ? pstApp->m_lRequestedHeight : stClient.bottom - stClient.top);

    const HWND hWnd = pstApp->m_hWnd;
    const bool bWindowed = !pstApp->m_bFullScreen;
    // The device start-up copies the shell's HDR request into the driver.
    GDRV_g_bHdrRequest = ENG_g_bHdrRequest;
    if (!ENG_fn_lShellCall("GDRV_fn_bInitGraphicsDevice",
                           [&] { return GDRV_fn_bInitGraphicsDevice(bWindowed, hWnd, ulWidth, ulHeight) ? 1 : 0; }))
        return false;

    ENG_fn_vShellStep("REN_fn_pstCreateViewport");
    REN_st_Viewport* pstViewport = REN_fn_pstCreateViewport();
    pstApp->m_pstViewport = pstViewport;
    if (pstViewport) {
        REN_fn_vSetViewportRect(pstViewport, 0, 0, static_cast<s32>(ulWidth), static_cast<s32>(ulHeight));
        REN_fn_vUpdateViewportScale(pstViewport);
        REN_fn_vSetViewportFlags(pstViewport, REN_fn_ulGetViewportFlags(pstViewport) | REN_C_ulViewportInUse);
    }

    GDRV_cl_Driver* poDriver = GDRV_fn_poGetDriver();
    // The driver is asked after its start-up, since the request alone does not decide. The
    // returned target is ignored: failing to get one does not fail the window.
    if (poDriver && GDRV_fn_bIsHdrOn(poDriver) && pstViewport)
        ENG_fn_ucSetUpHdrTarget(pstViewport, ulWidth, ulHeight);
    return true;
}

// Cases that break still go on to DefWindowProc. Only the hidden cursor and the three refused
// system commands return early and keep the message from it.
LRESULT ENG_fn_lWindowProc(HWND hWnd, UINT uiMessage, WPARAM wParam, LPARAM lParam)
{
    switch (uiMessage) {
    case WM_NCCREATE:
        // The handle is needed this early because WM_SETFOCUS can arrive while CreateWindowEx is
        // still running, and the capture passes m_hWnd to the input manager.
        if (ENG_g_pstApplication)
            ENG_g_pstApplication->m_hWnd = hWnd;
        if (INP_cl_Manager* poInput = INP_fn_pGetManager())
            poInput->INP_fn_vRequestExclusiveMouse();
        break;
    case WM_SETFOCUS:
        ENG_fn_vCaptureInput(1);
        break;
    // One loss of focus can bring several of these messages; the captured flag turns the later
    // releases into no-ops.
    case WM_KILLFOCUS:
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
        ENG_fn_vCaptureInput(0);
        ShowArrowCursor();
        break;
    case WM_CLOSE:
        ENG_g_QuitFlag = 1;
        ShowArrowCursor();
        break;  // DefWindowProc destroys the window
    case WM_SETCURSOR:
        // Returning TRUE stops DefWindowProc from putting the class's arrow back. In the
        // background the message goes through and the arrow shows.
        if (GetForegroundWindow() == hWnd) {
            SetCursor(nullptr);
            return TRUE;
        }
        break;
    case WM_CHAR:
        // The low word of lParam is the repeat count: 3 adds the character three times, 20 adds it
        // eight times.
        if (INP_cl_Manager* poInput = INP_fn_pGetManager()) {
            // A held key repeats at most 8 characters per message.
            u32 ulRepeat = LOWORD(static_cast<std::uintptr_t>(lParam));
            if (ulRepeat > 8)
                ulRepeat = 8;
            for (u32 i = 0; i < ulRepeat; ++i)
                poInput->INP_fn_vAddTextChar(static_cast<char16_t>(wParam));
        }
        break;
    case WM_SYSCOMMAND:
        // No menu by Alt, no screen saver, no monitor power-down while the game runs.
        if (wParam == SC_KEYMENU || wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER)
            return 0;
        break;
    case WM_MOUSEMOVE:
        if (GetForegroundWindow() == hWnd) {
            RECT stClient = {};
            GetClientRect(hWnd, &stClient);
            GUI_fn_vPostMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), stClient.right - stClient.left,
                                  stClient.bottom - stClient.top);
        }
        break;
    default:
        break;
    }
    return DefWindowProc(hWnd, uiMessage, wParam, lParam);
}

// m_bInputCaptured makes repeated calls harmless, as the work is done only when the state changes.
// Without an input manager or application nothing happens and the flag stays as it was.
void ENG_fn_vCaptureInput(u8 bCapture)
{
    INP_cl_Manager* poInput = INP_fn_pGetManager();
    ENG_st_Application* pstApp = ENG_g_pstApplication;
    if (!poInput || !pstApp)
        return;
    if (bCapture) {
        if (pstApp->m_bInputCaptured)
            return;
        pstApp->m_bInputCaptured = 1;
        poInput->INP_fn_vSetWindow(pstApp->m_hWnd);
        poInput->INP_fn_vSetFocus(true);
    } else {
        if (!pstApp->m_bInputCaptured)
            return;
        pstApp->m_bInputCaptured = 0;
        // Focus has to be off before the vibration is applied, or the motors would not be sent
        // zero.
        poInput->INP_fn_vReleaseDevices();
        poInput->INP_fn_vSetFocus(false);
        // Without focus the motors are sent zero at once.
        poInput->INP_fn_vApplyVibration();
    }
}

void ENG_fn_vActivateWindow(HWND hWnd)
{
    const HWND hPopup = GetLastActivePopup(hWnd);
    // This has to be worked out before the calls below change the foreground window. It is true
    // when the window's own popup, such as a message box, is already in front: raising it would
    // show nothing new, so its caption flashes instead.
    const bool bFlash = hPopup != hWnd && hPopup == GetLastActivePopup(GetForegroundWindow());
    if (IsWindowVisible(hWnd)) {
        BringWindowToTop(hWnd);
        // A maximised window stays maximised; SW_RESTORE would shrink it. A minimised one is
        // brought back.
        ShowWindow(hWnd, IsZoomed(hWnd) ? SW_SHOWMAXIMIZED : SW_RESTORE);
    }
    if (IsWindowVisible(hPopup)) {
        if (hPopup != hWnd)
            BringWindowToTop(hPopup);
        SetForegroundWindow(hPopup);
    }
    if (bFlash) {
        // Three flashes of the caption, 75 milliseconds apart.
        const FLASHWINFO stFlash = {sizeof(FLASHWINFO), hPopup, FLASHW_CAPTION, 3, 75};
        FlashWindowEx(&stFlash);
    }
}
