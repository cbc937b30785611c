/*
 * Shows message boxes and task dialogs through SDL and answers with the id of the chosen button.
 * Both entry points take the same path: write the text to stderr, tell the observer if one is set,
 * build a list of buttons and hand it to Show. Show either waits on an SDL box or, without a
 * usable display, answers at once with the first entry. The order of the list therefore decides
 * the unattended answer as well as the keyboard defaults.
 */
#include "platform/win32/win32_dialog.h"

#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_observer.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <vector>

namespace {

struct Button {
    int m_iId;
    const char* m_szText;
};

// A real display: SDL's video runs on something other than the dummy or
// offscreen drivers, or (not started yet) the environment names a display and
// no headless driver.
bool HasDisplay()
{
    // A null driver name does not count as headless, so an unset SDL_VIDEODRIVER leaves the
    // decision to the display variables.
    auto headless = [](const char* driver) {
        return driver && (strcasecmp(driver, "dummy") == 0 || strcasecmp(driver, "offscreen") == 0);
    };
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return !headless(SDL_GetCurrentVideoDriver());
    if (headless(std::getenv("SDL_VIDEODRIVER")))
        return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

Uint32 IconFlags(UINT type)
{
    // Bits 4 to 7 select the icon: MB_YESNO | MB_ICONWARNING is 0x34, which masks to 0x30 and
    // gives the warning flag.
    switch (type & 0xF0) {
    case MB_ICONERROR: return SDL_MESSAGEBOX_ERROR;
    case MB_ICONWARNING: return SDL_MESSAGEBOX_WARNING;
    case MB_ICONINFORMATION: return SDL_MESSAGEBOX_INFORMATION;
    default: return 0;
    }
}

// Shows the box where a display exists; otherwise (or when SDL cannot show
// it) the first button is the answer.
int Show(HWND owner, const char* title, const std::string& message, Uint32 flags, const std::vector<Button>& buttons)
{
    if (!HasDisplay())
        return buttons.front().m_iId;
    std::vector<SDL_MessageBoxButtonData> sdlButtons;
    for (size_t i = 0; i < buttons.size(); ++i) {
        // Return picks the first button and Escape the last; a lone button gets both flags.
        Uint32 buttonFlags = 0;
        if (i == 0)
            buttonFlags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (i + 1 == buttons.size())
            buttonFlags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        sdlButtons.push_back({buttonFlags, buttons[i].m_iId, buttons[i].m_szText});
    }
    SDL_MessageBoxData data = {};
    data.flags = flags;
    // A parent window is passed only on SDL's own thread; from another thread the box has no
    // parent.
    data.window = W32_fn_bIsSdlThread() ? W32_fn_pGetSdlWindow(owner) : nullptr;
    data.title = title;
    data.message = message.c_str();
    data.numbuttons = static_cast<int>(sdlButtons.size());
    data.buttons = sdlButtons.data();
    int chosen = buttons.front().m_iId;
    // SDL gives -1 when the box is closed without a button, which is answered like a failure to
    // show it.
    if (SDL_ShowMessageBox(&data, &chosen) != 0 || chosen < 0)
        return buttons.front().m_iId;
    return chosen;
}

std::string Text(const WCHAR* text)
{
    // Resource ids in place of texts name nothing the stand-in can load.
    return (text && !IS_INTRESOURCE(text)) ? W32_fn_oUtf16ToUtf8(text) : std::string();
}

}  // namespace

int MessageBox(HWND owner, const char* text, const char* caption, UINT type)
{
    if (!text)
        text = "";
    if (!caption)
        caption = "Error";
    // Logging and the observer come before Show, which may block until the user answers.
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    if (W32_cl_Observer* observer = W32_fn_poGetObserver())
        observer->vOnMessageBox(text, caption, type);
    std::vector<Button> buttons;
    switch (type & 0x0F) {
    case MB_OKCANCEL: buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}}; break;
    case MB_YESNO: buttons = {{IDYES, "Yes"}, {IDNO, "No"}}; break;
    default: buttons = {{IDOK, "OK"}}; break;
    }
    return Show(owner, caption, text, IconFlags(type), buttons);
}

HRESULT TaskDialog(HWND owner, HINSTANCE, const WCHAR* windowTitle, const WCHAR* mainInstruction,
                   const WCHAR* content, DWORD commonButtons, const WCHAR* icon, int* button)
{
    const std::string title = Text(windowTitle);
    const std::string instruction = Text(mainInstruction);
    const std::string body = Text(content);
    std::fprintf(stderr, "%s: %s\n%s\n", title.c_str(), instruction.c_str(), body.c_str());
    std::fflush(stderr);
    if (W32_cl_Observer* observer = W32_fn_poGetObserver())
        observer->vOnTaskDialog(title.c_str(), instruction.c_str(), body.c_str());

    // Table order, not the caller's, fixes the button order: Yes, No and Cancel together (0x0E)
    // make Yes the Return key's answer and Cancel the Escape key's.
    static const struct {
        DWORD m_ulBit;
        Button m_stButton;
    } s_aButtons[] = {
        {TDCBF_OK_BUTTON, {IDOK, "OK"}},       {TDCBF_YES_BUTTON, {IDYES, "Yes"}},
        {TDCBF_NO_BUTTON, {IDNO, "No"}},       {TDCBF_CANCEL_BUTTON, {IDCANCEL, "Cancel"}},
        {TDCBF_RETRY_BUTTON, {4, "Retry"}},    {TDCBF_CLOSE_BUTTON, {IDCLOSE, "Close"}},
    };
    std::vector<Button> buttons;
    for (const auto& b : s_aButtons)
        if (commonButtons & b.m_ulBit)
            buttons.push_back(b.m_stButton);
    // Show takes front() of the list, so it must hold at least one button.
    if (buttons.empty())
        buttons.push_back({IDOK, "OK"});
    Uint32 flags = 0;
    // The icons are resource ids dressed as pointers: they are compared by value and must not be
    // read as text.
    if (icon == TD_ERROR_ICON)
        flags = SDL_MESSAGEBOX_ERROR;
    else if (icon == TD_WARNING_ICON)
        flags = SDL_MESSAGEBOX_WARNING;
    else if (icon == TD_INFORMATION_ICON)
        flags = SDL_MESSAGEBOX_INFORMATION;
    std::string message = instruction;
    if (!body.empty())
        message += (message.empty() ? "" : "\n\n") + body;
    const int chosen = Show(owner, title.c_str(), message, flags, buttons);
    if (button)
        *button = chosen;
    return S_OK;
}
