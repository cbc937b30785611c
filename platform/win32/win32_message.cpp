/*
 * Gives each thread a Win32-style message queue and feeds it from SDL events, other threads and
 * other processes. PeekMessage drives it all: it runs remote actions, pumps SDL on SDL's thread,
 * takes a request to end the process, and only then looks for a message to return. Posted messages
 * wait in the owning thread's queue under its lock, while quitting is a flag beside them.
 * DispatchMessage and SendMessage call the window procedure directly, on the thread that owns the
 * window.
 */
#include "platform/win32/win32_message.h"

#include "platform/base/plt_log.h"
#include "platform/base/plt_switches.h"
#include "platform/win32/win32_end_request.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_thread_slot.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

namespace {

std::shared_ptr<W32_st_Queue>& ThreadQueue()
{
    // Kept for the process (never destroyed): the threads' queues outlive
    // static destruction.
    static auto* s_poSlot = new W32_cl_ThreadSlot<std::shared_ptr<W32_st_Queue>>;
    return s_poSlot->Get();
}

}  // namespace

u32 W32_fn_ulQuitAfterFromEnvironment()
{
    return PLT_fn_ulSwitchNumber("KOVA_QUIT_AFTER_FRAMES", 0, 0xFFFFFFFFu, 0, "the game does not quit by itself");
}

namespace {

// Read from the environment during static initialisation; 0 means no bound.
std::atomic<u32> g_ulQuitAfter{W32_fn_ulQuitAfterFromEnvironment()};
// Counts the PeekMessage calls that asked for everything, with removal, and found nothing.
std::atomic<u32> g_ulPasses{0};

// Milliseconds cut to 32 bits, which wrap after about 49.7 days: compare two times by their
// unsigned difference.
DWORD Now()
{
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Two zero bounds mean every message. A window filter also shuts out thread messages, whose hwnd
// is null.
bool InFilter(const MSG& m, HWND hWnd, UINT filterMin, UINT filterMax)
{
    if (hWnd && m.hwnd != hWnd)
        return false;
    if (filterMin == 0 && filterMax == 0)
        return true;
    return m.message >= filterMin && m.message <= filterMax;
}

// Takes the queue's lock, which is not recursive, so the caller must not hold it already.
void Post(W32_st_Queue* queue, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::mutex> guard(queue->m_oLock);
    queue->m_oPosted.push_back({hWnd, message, wParam, lParam, Now(), {0, 0}});
}

// SDL's letter keycodes are lower-case ASCII and virtual keys are upper-case, so SDLK_c becomes
// 'C'. Keys without a mapping give 0, and the pump drops them.
WPARAM VirtualKey(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z)
        return 'A' + static_cast<WPARAM>(key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9)
        return '0' + static_cast<WPARAM>(key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return VK_F1 + static_cast<WPARAM>(key - SDLK_F1);
    switch (key) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    default: return 0;
    }
}

// Keyboard and text events whose window id is unknown go to the foreground window; mouse and
// window events have no such fallback.
HWND EventWindow(Uint32 windowId)
{
    const HWND hWnd = W32_fn_hWindowFromSdl(windowId);
    return hWnd ? hWnd : GetForegroundWindow();
}

// Turns SDL's pending events into messages of this thread's windows.
void PumpSdlEvents(W32_st_Queue* queue)
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            // SDL's own request to end (signals come through the end-request
            // door instead): the application ends as after its own quit, and
            // destroys its windows itself once its device is released.
            // Closing the windows here would take the graphics context from
            // under the device's clean-up. A window the user closes comes as
            // its own close event.
            PostQuitMessage(0);
            break;
        case SDL_WINDOWEVENT: {
            const HWND hWnd = W32_fn_hWindowFromSdl(e.window.windowID);
            if (!hWnd)
                break;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED: W32_fn_vFocusChanged(hWnd, true); break;
            case SDL_WINDOWEVENT_FOCUS_LOST: W32_fn_vFocusChanged(hWnd, false); break;
            case SDL_WINDOWEVENT_SHOWN: W32_fn_vSdlShown(hWnd, true); break;
            case SDL_WINDOWEVENT_HIDDEN: W32_fn_vSdlShown(hWnd, false); break;
            case SDL_WINDOWEVENT_MAXIMIZED: W32_fn_vSdlZoomed(hWnd, true); break;
            // A minimised window is reported as not zoomed, the same as a restored one.
            case SDL_WINDOWEVENT_MINIMIZED:
            case SDL_WINDOWEVENT_RESTORED: W32_fn_vSdlZoomed(hWnd, false); break;
            // The close button only queues a command; nothing is destroyed here, and the window
            // procedure decides what follows.
            case SDL_WINDOWEVENT_CLOSE: Post(queue, hWnd, WM_SYSCOMMAND, SC_CLOSE, 0); break;
            default: break;
            }
            break;
        }
        case SDL_MOUSEMOTION: {
            const HWND hWnd = W32_fn_hWindowFromSdl(e.motion.windowID);
            if (!hWnd)
                break;
            // Sent rather than posted, so the window procedure handles the cursor before the move
            // is even queued. It runs inside the pump, with no queue lock held.
            SendMessage(hWnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
            WPARAM buttons = 0;
            if (e.motion.state & SDL_BUTTON_LMASK)
                buttons |= 0x0001;
            if (e.motion.state & SDL_BUTTON_RMASK)
                buttons |= 0x0002;
            if (e.motion.state & SDL_BUTTON_MMASK)
                buttons |= 0x0010;
            Post(queue, hWnd, WM_MOUSEMOVE, buttons, MAKELPARAM(e.motion.x, e.motion.y));
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const HWND hWnd = EventWindow(e.key.windowID);
            const WPARAM vk = VirtualKey(e.key.keysym.sym);
            if (!hWnd || !vk)
                break;
            const bool up = e.type == SDL_KEYUP;
            const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
            // Alt itself, F10 and any key pressed with Alt held travel as WM_SYSKEY messages; a
            // loop that handles only WM_KEYDOWN does not see them.
            const bool system = alt || vk == VK_MENU || vk == VK_F10;
            // The low bits hold a repeat count of 1, bit 29 says Alt is held, bit 30 that the key
            // was already down and bit 31 that it is being released. Releasing X with Alt held
            // gives 0xE0000001 in the low 32 bits.
            LPARAM lParam = 1;
            if (alt)
                lParam |= LPARAM(1) << 29;
            if (up || e.key.repeat)
                lParam |= LPARAM(1) << 30;
            if (up)
                lParam |= LPARAM(1) << 31;
            const UINT message = up ? (system ? WM_SYSKEYUP : WM_KEYUP) : (system ? WM_SYSKEYDOWN : WM_KEYDOWN);
            Post(queue, hWnd, message, vk, lParam);
            break;
        }
        case SDL_TEXTINPUT: {
            const HWND hWnd = EventWindow(e.text.windowID);
            if (!hWnd)
                break;
            // UTF-16 never needs more units than UTF-8 needs bytes, so the event's whole text
            // fits. Each unit is posted as its own WM_CHAR, so a character outside the basic plane
            // arrives as two messages.
            WCHAR units[SDL_TEXTINPUTEVENT_TEXT_SIZE + 1];
            W32_fn_ulUtf8ToUtf16(e.text.text, units, SDL_TEXTINPUTEVENT_TEXT_SIZE + 1);
            for (const WCHAR* u = units; *u; ++u)
                Post(queue, hWnd, WM_CHAR, *u, 1);
            break;
        }
        default:
            break;
        }
    }
}

}  // namespace

std::shared_ptr<W32_st_Queue> W32_fn_poThreadQueue()
{
    // Must be a reference: the new queue has to land in the thread's slot, or each call would make
    // another one.
    std::shared_ptr<W32_st_Queue>& queue = ThreadQueue();
    if (!queue)
        queue = std::make_shared<W32_st_Queue>();
    return queue;
}

BOOL PeekMessage(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax, UINT removeMessage)
{
    if (!msg)
        return FALSE;
    const std::shared_ptr<W32_st_Queue> queue = W32_fn_poThreadQueue();
    const bool remove = (removeMessage & PM_REMOVE) != 0;

    // Actions are popped one at a time and run after the lock is released, because running one may
    // post to this same queue.
    for (;;) {
        W32_st_RemoteAction action;
        {
            std::lock_guard<std::mutex> guard(queue->m_oLock);
            if (queue->m_oActions.empty())
                break;
            action = queue->m_oActions.front();
            queue->m_oActions.pop_front();
        }
        W32_fn_vRunRemoteAction(action);
    }
    // Pumping comes before the search below, so an event that SDL already holds can be returned by
    // this very call.
    if (W32_fn_bIsSdlThread())
        PumpSdlEvents(queue.get());
    // A request to end the process goes to the loop that pumps SDL's events,
    // or to whichever loop asks for every message before SDL's video starts.
    if ((W32_fn_bIsSdlThread() || (!hWnd && !W32_fn_bSdlVideoStarted())) && W32_fn_bTakeEndRequest())
        PostQuitMessage(0);

    {
        std::lock_guard<std::mutex> guard(queue->m_oLock);
        // The oldest match wins, and messages that do not match keep their place for a later call.
        for (auto it = queue->m_oPosted.begin(); it != queue->m_oPosted.end(); ++it) {
            if (!InFilter(*it, hWnd, filterMin, filterMax))
                continue;
            *msg = *it;
            if (remove)
                queue->m_oPosted.erase(it);
            return TRUE;
        }
        // The quit flag is looked at only after no posted message matched, so messages already
        // queued are delivered first. A call for one window is not given WM_QUIT, nor is one whose
        // range leaves it out. Removing it clears the flag, so one request is reported once.
        const bool quitWanted = !hWnd && ((filterMin == 0 && filterMax == 0) ||
                                          (WM_QUIT >= filterMin && WM_QUIT <= filterMax));
        if (queue->m_bQuit && quitWanted) {
            *msg = {nullptr, WM_QUIT, static_cast<WPARAM>(queue->m_iExitCode), 0, Now(), {0, 0}};
            if (remove)
                queue->m_bQuit = false;
            return TRUE;
        }
    }

    const u32 bound = g_ulQuitAfter.load();
    // With a bound of 3, two empty passes answer FALSE and the third returns WM_QUIT. The count
    // then equals the bound, so this does not fire again until W32_fn_vSetQuitAfterPasses resets
    // it.
    if (remove && !hWnd && filterMin == 0 && filterMax == 0 && bound > 0 && g_ulPasses.load() < bound) {
        if (++g_ulPasses == bound) {
            PLT_fn_vLogF(PLT_C_ulLogInfo, "Windows: quit posted after %u passes (KOVA_QUIT_AFTER_FRAMES)\n", bound);
            *msg = {nullptr, WM_QUIT, 0, 0, Now(), {0, 0}};
            return TRUE;
        }
    }
    return FALSE;
}

BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hWnd) {
        Post(W32_fn_poThreadQueue().get(), nullptr, message, wParam, lParam);
        return TRUE;
    }
    // The shared pointer is copied under the window lock, so the queue outlives a window destroyed
    // before the post. The window lock is released before the queue's own lock is taken.
    std::shared_ptr<W32_st_Queue> queue;
    {
        std::lock_guard<std::mutex> guard(W32_fn_oWindowLock());
        W32_st_Window* w = W32_fn_pGetWindow(hWnd);
        if (!w || w->m_bRemote) {
            SetLastError(w ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        queue = w->m_poQueue;
    }
    Post(queue.get(), hWnd, message, wParam, lParam);
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    const std::shared_ptr<W32_st_Queue> queue = W32_fn_poThreadQueue();
    std::lock_guard<std::mutex> guard(queue->m_oLock);
    // A flag instead of a queued message: several calls before the next read merge into one
    // WM_QUIT, with the last exit code.
    queue->m_bQuit = true;
    queue->m_iExitCode = exitCode;
}

// Calls the window procedure and returns its result only for a window of the calling thread. For
// another thread's window the message is merely queued and the answer is 0, so that 0 says nothing
// about how it was handled.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    W32_st_Window* w = W32_fn_pGetWindow(hWnd);
    if (!w || w->m_bRemote)
        return 0;
    if (w->m_poQueue != W32_fn_poThreadQueue()) {
        PostMessage(hWnd, message, wParam, lParam);
        return 0;
    }
    return w->m_pfnWndProc(hWnd, message, wParam, lParam);
}

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg)
        return FALSE;
    switch (msg->message) {
    // Only these four control keys become characters here. Printable text already arrives as
    // WM_CHAR from SDL's text input, so translating letters as well would enter them twice.
    case WM_KEYDOWN: {
        WPARAM character = 0;
        switch (msg->wParam) {
        case VK_BACK: character = 8; break;
        case VK_TAB: character = 9; break;
        case VK_RETURN: character = 13; break;
        case VK_ESCAPE: character = 27; break;
        default: break;
        }
        // Keeps the repeat count and drops the state bits: 0x40000001 becomes 1.
        if (character)
            PostMessage(msg->hwnd, WM_CHAR, character, msg->lParam & 0xFFFF);
        return TRUE;
    }
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        return TRUE;
    default:
        return FALSE;
    }
}

LRESULT DispatchMessage(const MSG* msg)
{
    if (!msg || !msg->hwnd)
        return 0;
    W32_st_Window* w = W32_fn_pGetWindow(msg->hwnd);
    // A window may be gone by the time its message is read, so it is looked up again. A message
    // for a missing, remote or other thread's window is dropped with 0.
    if (!w || w->m_bRemote || w->m_poQueue != W32_fn_poThreadQueue())
        return 0;
    return w->m_pfnWndProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void W32_fn_vSetQuitAfterPasses(u32 passes)
{
    // A new bound starts counting from zero, also after an earlier one was reached; 0 switches the
    // automatic quit off.
    g_ulQuitAfter = passes;
    g_ulPasses = 0;
}
