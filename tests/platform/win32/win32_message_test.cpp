/*
 * Tests how windows, the message queue and SDL events work together behind the Win32 calls.
 * Windows of one test class share RecordingProc, which notes each call in g_oSeen before answering
 * it. What a test pulls with PeekMessage was queued, while what shows up in g_oSeen was sent
 * straight to the procedure or dispatched. The fixture clears the shared record, the creation
 * answer and the pass bound before each test, and destroys leftover windows after it. The last
 * test stands apart and checks how the quit bound is read from the environment.
 */
#include "platform/win32/win32_message.h"
#include "platform/base/plt_switches.h"
#include "platform/win32/win32_process.h"
#include "tests/common/plt_said.h"
#include "win32_test_support.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <thread>

namespace {

struct Seen {
    HWND m_hWnd;
    UINT m_uiMessage;
    WPARAM m_wParam;
    LPARAM m_lParam;
};

// Holds the calls for all windows in one list, so the order between two windows can be checked.
// Creating a window already fills it, so tests clear it before the step they look at.
std::vector<Seen> g_oSeen;
// TRUE lets WM_NCCREATE go on to DefWindowProc; another value is returned as it is and refuses the
// window.
LRESULT g_lAnswerNcCreate = TRUE;

LRESULT RecordingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Recorded before the message is handled, so messages that DefWindowProc sends from inside
    // land after the one that caused them.
    g_oSeen.push_back({hWnd, message, wParam, lParam});
    if (message == WM_NCCREATE && g_lAnswerNcCreate != TRUE)
        return g_lAnswerNcCreate;
    return DefWindowProc(hWnd, message, wParam, lParam);
}

std::vector<UINT> Messages()
{
    std::vector<UINT> out;
    for (const Seen& s : g_oSeen)
        out.push_back(s.m_uiMessage);
    return out;
}

// Removes without dispatching, so a queued message thrown away here never reaches RecordingProc.
// SDL events waiting at that time are turned into messages by the same calls.
void Drain()
{
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

class W32_Messages : public W32_cl_Home {
protected:
    void SetUp() override
    {
        W32_cl_Home::SetUp();
        g_oSeen.clear();
        g_lAnswerNcCreate = TRUE;
        // Zero means no bound. This has to come before Drain, whose last, empty look would
        // otherwise count as a pass.
        W32_fn_vSetQuitAfterPasses(0);
        WNDCLASSEX wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = RecordingProc;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = "KovaTestClass";
        RegisterClassEx(&wc);
        Drain();
    }
    void TearDown() override
    {
        // The list can hold handles a test has already destroyed, and the null of a refused
        // creation, so each is checked first.
        for (HWND h : m_oWindows)
            if (IsWindow(h))
                DestroyWindow(h);
        // Destroying windows can leave messages and events behind, which the next test would
        // otherwise find in its queue.
        Drain();
        W32_fn_vSetQuitAfterPasses(0);
        W32_cl_Home::TearDown();
    }
    // The window procedure runs inside CreateWindowEx, so g_oSeen has entries once this returns.
    // The handle is kept even when it is null.
    HWND Make(const char* title, DWORD style = WS_POPUP | WS_VISIBLE)
    {
        HWND h = CreateWindowEx(0, "KovaTestClass", title, style, 0, 0, 320, 200, nullptr, nullptr, nullptr, nullptr);
        m_oWindows.push_back(h);
        return h;
    }

    std::vector<HWND> m_oWindows;
};

}  // namespace

TEST_F(W32_Messages, PostedMessagesComeInOrderAndStayWithoutRemoval)
{
    ASSERT_TRUE(PostMessage(nullptr, WM_USER + 1, 10, 0));
    ASSERT_TRUE(PostMessage(nullptr, WM_USER + 2, 20, 0));
    MSG msg;
    // Looking without removal leaves the message at the head, so the next call gives the same one
    // again.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    EXPECT_EQ(msg.wParam, 10u);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(W32_Messages, FilterByRangeAndWindow)
{
    HWND a = Make("A");
    HWND b = Make("B");
    PostMessage(a, WM_USER + 1, 1, 0);
    PostMessage(b, WM_USER + 2, 2, 0);
    PostMessage(a, WM_USER + 3, 3, 0);
    MSG msg;
    // The filter on b passes over the older message for a without losing it.
    ASSERT_TRUE(PeekMessage(&msg, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2);
    // Equal lower and upper bounds pick out one message number, here the third post, although the
    // first is still waiting.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, a);
    EXPECT_EQ(msg.wParam, 3u);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 1u);
}

TEST_F(W32_Messages, QuitComesAfterEveryPostedMessage)
{
    // Quit is asked for before WM_USER is posted, yet WM_USER has to come out first: WM_QUIT is
    // held back until no posted message is left.
    PostQuitMessage(7);
    PostMessage(nullptr, WM_USER, 0, 0);
    MSG msg;
    // A window filter never answers WM_QUIT.
    HWND a = Make("A");
    EXPECT_FALSE(PeekMessage(&msg, a, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    // WM_QUIT is handed out once; removing it uses up the request.
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(W32_Messages, BoundedRunQuitsAtTheNthEmptyPass)
{
    // With a bound of 3, the first look is empty pass one. The look that finds WM_USER is not
    // empty and does not count. The next is pass two, and the third gives WM_QUIT instead of
    // FALSE.
    W32_fn_vSetQuitAfterPasses(3);
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    // Looking without removing, or at one window, is no pass of a pump.
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    PostMessage(nullptr, WM_USER, 0, 0);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(W32_Messages, CreationAndDestructionMessages)
{
    HWND h = Make("Creation");
    ASSERT_NE(h, nullptr);
    // The whole list is compared, so an extra message fails as well as a missing one. WM_SETFOCUS
    // is there because the window is created visible.
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SETFOCUS}));
    EXPECT_EQ(GetForegroundWindow(), h);
    EXPECT_TRUE(IsWindowVisible(h));
    RECT rc;
    ASSERT_TRUE(GetClientRect(h, &rc));
    // A popup without border or caption has no frame, so the client area is the full 320 by 200.
    EXPECT_EQ(rc.right, 320);
    EXPECT_EQ(rc.bottom, 200);

    g_oSeen.clear();
    ASSERT_TRUE(DestroyWindow(h));
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_KILLFOCUS, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
    EXPECT_FALSE(DestroyWindow(h));

    // A new window in the freed slot does not answer to the old handle.
    HWND next = Make("Next", WS_POPUP);
    EXPECT_NE(next, h);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(IsWindowVisible(next));
}

TEST_F(W32_Messages, RefusedCreation)
{
    // With FALSE as the answer to WM_NCCREATE, WM_CREATE is never sent, but WM_NCDESTROY still is,
    // so a procedure can release what it set up.
    g_lAnswerNcCreate = FALSE;
    EXPECT_EQ(Make("Refused"), nullptr);
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_NCCREATE, WM_NCDESTROY}));
    EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST_F(W32_Messages, DispatchAndSendReachTheProcedure)
{
    HWND h = Make("Dispatch");
    g_oSeen.clear();
    PostMessage(h, WM_USER + 5, 55, 66);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    DispatchMessage(&msg);
    SendMessage(h, WM_USER + 6, 0, 0);
    // The posted message arrives through DispatchMessage, the sent one directly. The size is
    // asserted because the lines below index the list.
    ASSERT_EQ(g_oSeen.size(), 2u);
    EXPECT_EQ(g_oSeen[0].m_uiMessage, WM_USER + 5);
    EXPECT_EQ(g_oSeen[0].m_wParam, 55u);
    EXPECT_EQ(g_oSeen[0].m_lParam, 66);
    EXPECT_EQ(g_oSeen[1].m_uiMessage, WM_USER + 6);
}

TEST_F(W32_Messages, PostsFromOtherThreadsReachTheOwnersQueue)
{
    HWND h = Make("Threads");
    // Joining first makes sure the post is done before this thread looks; PeekMessage does not
    // wait.
    std::thread([h] { PostMessage(h, WM_USER + 9, 9, 0); }).join();
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, h);
    EXPECT_EQ(msg.message, WM_USER + 9);
}

TEST_F(W32_Messages, DefaultProcedureHandling)
{
    W32_st_Recorder recorder;
    W32_fn_vSetObserver(&recorder);
    HWND h = Make("Default");

    // The class cursor over the client area.
    SetCursor(nullptr);
    EXPECT_EQ(DefWindowProc(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), TRUE);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));

    // Alt released alone asks for the window menu.
    g_oSeen.clear();
    SendMessage(h, WM_SYSKEYUP, VK_MENU, 0);
    // Entry 0 is WM_SYSKEYUP itself; the command sent by the default procedure follows at 1.
    ASSERT_GE(g_oSeen.size(), 2u);
    EXPECT_EQ(g_oSeen[1].m_uiMessage, WM_SYSCOMMAND);
    EXPECT_EQ(g_oSeen[1].m_wParam, SC_KEYMENU);

    // The close command closes; closing destroys.
    g_oSeen.clear();
    SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    // Each step is sent from inside the one before: the command leads to WM_CLOSE, and that to
    // destruction, with focus lost before WM_DESTROY.
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_KILLFOCUS, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(recorder.m_oDefault.empty());
}

TEST_F(W32_Messages, TranslateTurnsControlKeysIntoCharacters)
{
    HWND h = Make("Keys");
    const MSG down = {h, WM_KEYDOWN, VK_RETURN, 1, 0, {0, 0}};
    EXPECT_TRUE(TranslateMessage(&down));
    const MSG letter = {h, WM_KEYDOWN, 'A', 1, 0, {0, 0}};
    // The letter is accepted too, but it queues nothing, as the last check shows.
    EXPECT_TRUE(TranslateMessage(&letter));
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_CHAR);
    EXPECT_EQ(msg.wParam, 13u);
    // The repeat count of 1 in the key message's lParam is carried over to the character.
    EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(msg.lParam)), 1);
    // Printable characters come from SDL's text input, not from here.
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

// SDL's own request to end (SDL_QUIT) ends the message
// loop as the application's own quit does; its windows, and with them the
// graphics context, stay until the application destroys them.
TEST_F(W32_Messages, AnEndRequestQuitsAndLeavesTheWindowsToTheApplication)
{
    HWND h = Make("Ending");
    // Clears what creating the window left behind, so the loop below sees the effects of SDL_QUIT
    // alone.
    Drain();
    SDL_Event e = {};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    MSG msg;
    bool bQuit = false;
    // Runs on after WM_QUIT until the queue is empty, so a WM_CLOSE coming later would be noticed
    // too.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        bQuit = bQuit || msg.message == WM_QUIT;
        EXPECT_NE(msg.message, static_cast<UINT>(WM_CLOSE));
    }
    EXPECT_TRUE(bQuit);
    EXPECT_TRUE(IsWindow(h));
}

TEST_F(W32_Messages, SdlEventsBecomeMessages)
{
    HWND h = Make("Events");
    SDL_Window* sdl = W32_fn_pGetSdlWindow(h);
    ASSERT_NE(sdl, nullptr);
    Drain();
    g_oSeen.clear();

    SDL_Event e = {};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(sdl);
    // The three bytes are two characters: C3 A9 is UTF-8 for U+00E9, as (0x03 << 6) | 0x29 = 0xE9.
    // One text event thus gives two WM_CHAR messages, and three events give four messages.
    std::strcpy(e.text.text, "a\xC3\xA9");  // "aé"
    SDL_PushEvent(&e);
    // SDL_Event is a union, so it is zeroed to keep bytes of the last event out of the next.
    e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(sdl);
    e.motion.x = 12;
    // A negative position checks the sign: -3 is packed as the 16-bit value 0xFFFD and has to be
    // read back as -3.
    e.motion.y = -3;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(sdl);
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);

    std::vector<MSG> got;
    MSG msg;
    // Nothing is dispatched, so the SC_CLOSE command is collected without closing the window.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        got.push_back(msg);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].message, WM_CHAR);
    EXPECT_EQ(got[0].wParam, static_cast<WPARAM>('a'));
    EXPECT_EQ(got[1].message, WM_CHAR);
    EXPECT_EQ(got[1].wParam, 0xE9u);
    EXPECT_EQ(got[2].message, WM_MOUSEMOVE);
    EXPECT_EQ(GET_X_LPARAM(got[2].lParam), 12);
    EXPECT_EQ(GET_Y_LPARAM(got[2].lParam), -3);
    EXPECT_EQ(got[3].message, WM_SYSCOMMAND);
    EXPECT_EQ(got[3].wParam, SC_CLOSE);
    // The pointer move was announced to the window first.
    ASSERT_EQ(g_oSeen.size(), 1u);
    EXPECT_EQ(g_oSeen[0].m_uiMessage, WM_SETCURSOR);
    EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(g_oSeen[0].m_lParam)), HTCLIENT);
}

TEST_F(W32_Messages, FocusEventsMoveTheForegroundWindow)
{
    HWND a = Make("A");
    HWND b = Make("B");
    EXPECT_EQ(GetForegroundWindow(), b);
    Drain();
    g_oSeen.clear();
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(W32_fn_pGetSdlWindow(a));
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
    // The focus messages are recorded although Drain dispatches nothing: they are sent straight to
    // the procedure while the event is taken in. The old window hears of its loss first.
    Drain();
    EXPECT_EQ(GetForegroundWindow(), a);
    ASSERT_EQ(g_oSeen.size(), 2u);
    EXPECT_EQ(g_oSeen[0].m_hWnd, b);
    EXPECT_EQ(g_oSeen[0].m_uiMessage, WM_KILLFOCUS);
    EXPECT_EQ(g_oSeen[1].m_hWnd, a);
    EXPECT_EQ(g_oSeen[1].m_uiMessage, WM_SETFOCUS);
}

TEST_F(W32_Messages, FindAndRaiseWindowsOfThisProcess)
{
    HWND a = Make("Find Me");
    // Class names match without regard to case, window titles only exactly.
    EXPECT_EQ(FindWindow("kovatestclass", "Find Me"), a);
    EXPECT_EQ(FindWindow("KovaTestClass", "find me"), nullptr);
    EXPECT_EQ(GetLastActivePopup(a), a);
    EXPECT_EQ(W32_fn_ulGetRaiseCount(a), 0u);
    EXPECT_TRUE(BringWindowToTop(a));
    EXPECT_TRUE(SetForegroundWindow(a));
    // BringWindowToTop and SetForegroundWindow each add one to the count.
    EXPECT_EQ(W32_fn_ulGetRaiseCount(a), 2u);
    EXPECT_TRUE(ShowWindow(a, SW_SHOWMAXIMIZED));
    EXPECT_TRUE(IsZoomed(a));
    ShowWindow(a, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(a));
    // The result tells whether the window was visible before the call, so hiding a visible one
    // gives TRUE.
    EXPECT_TRUE(ShowWindow(a, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(a));
}

// KOVA_QUIT_AFTER_FRAMES is a whole number or nothing: every other value is
// said once, with the bound that is used instead (none).
TEST(W32_QuitAfterSwitch, EachBadValueIsSaidOnceAndMeansNoBound)
{
    struct Case {
        const char* m_szText;
        u32 m_ulPasses;
        bool m_bSaid;
    };
    // 4294967295 is the largest value 32 bits hold; one more is refused, not wrapped to 0. An
    // empty text counts as not set and is not reported.
    const Case aCases[] = {
        {"300", 300, false},
        {"0", 0, false},
        {"4294967295", 0xFFFFFFFFu, false},
        {"-1", 0, true},
        {"abc", 0, true},
        {"12345678901234567890", 0, true},  // 20 digits
        {"4294967296", 0, true},
        {"30 frames", 0, true},
        {"", 0, false},
    };
    // Done once before the loop, not for each case: a bad value must be reported even when a
    // different one was reported earlier.
    PLT_fn_vForgetSaidSwitchesForTest();
    kova_test::PltSaid oSaid;
    std::vector<std::string>& aSaid = kova_test::PltSaid::Lines();
    for (const Case& c : aCases) {
        aSaid.clear();
        setenv("KOVA_QUIT_AFTER_FRAMES", c.m_szText, 1);
        EXPECT_EQ(W32_fn_ulQuitAfterFromEnvironment(), c.m_ulPasses) << c.m_szText;
        // The second read must give the same value without adding a second line.
        EXPECT_EQ(W32_fn_ulQuitAfterFromEnvironment(), c.m_ulPasses) << c.m_szText;
        if (c.m_bSaid) {
            ASSERT_EQ(aSaid.size(), 1u) << c.m_szText;
            EXPECT_EQ(aSaid[0], std::string("KOVA_QUIT_AFTER_FRAMES=") + c.m_szText +
                                      " is not a whole number from 0 to 4294967295: the game does not quit by itself\n");
        } else {
            EXPECT_TRUE(aSaid.empty()) << c.m_szText;
        }
    }
    // The environment belongs to the whole process, so the variable must not stay set for later
    // tests.
    unsetenv("KOVA_QUIT_AFTER_FRAMES");
}
