/*
 * Drives the game's window procedure and message pump against a real window handle and checks the
 * results in the application record, the input manager, the quit flag, the cursor and the log of
 * messages that reached the default procedure. The fixture connects the record and the input
 * manager before it makes the window, because creation already sends messages that use both. Tests
 * then mostly call the procedure directly, and DefaultSaw tells a message passed on from one
 * swallowed.
 */
#include "engine/foundation/inp_manager.h"
#include "engine/exe/eng_window.h"
#include "shell_test_support.h"

namespace {

class ENG_WindowProc : public ENG_cl_ShellTest {
protected:
    void SetUp() override
    {
        ENG_cl_ShellTest::SetUp();
        m_stApp = {};
        // Must precede the window's creation, during which the procedure writes the handle and the
        // capture flag through this pointer.
        ENG_g_pstApplication = &m_stApp;
        ASSERT_NE(INP_fn_pCreateManager(nullptr), nullptr);
        m_hWnd = ENG_fn_hMakeGameWindow(ENG_fn_lWindowProc, 640);
        ASSERT_NE(m_hWnd, nullptr);
        // Creation has filled the log; emptying it leaves each test only the messages it causes
        // itself.
        m_oPlatform.m_oDefault.clear();
    }
    void TearDown() override
    {
        // The close test has already destroyed its window by now. Otherwise it goes while m_stApp
        // and the input manager still exist, since losing the focus updates both.
        if (IsWindow(m_hWnd))
            DestroyWindow(m_hWnd);
        INP_fn_vDeleteManager();
        ENG_cl_ShellTest::TearDown();
    }
    bool DefaultSaw(UINT message) const
    {
        // Matches on the message number alone, over everything logged since the last clear.
        for (const auto& call : m_oPlatform.m_oDefault)
            if (call.m_uiMessage == message)
                return true;
        return false;
    }

    ENG_st_Application m_stApp;
    HWND m_hWnd = nullptr;
};

}  // namespace

TEST_F(ENG_WindowProc, CreationRecordsTheWindowAndCapturesInput)
{
    EXPECT_EQ(m_stApp.m_hWnd, m_hWnd);
    // Created visible: the window has the focus, so input is captured.
    EXPECT_EQ(m_stApp.m_bInputCaptured, 1);
    EXPECT_TRUE(INP_fn_pGetManager()->INP_fn_bHasFocus());
}

TEST_F(ENG_WindowProc, RepeatedCharactersAreCappedAtEight)
{
    INP_cl_Manager* input = INP_fn_pGetManager();
    // The low word of lParam is the repeat count: 20 is cut to 8, then 3 more 'y' bring the text
    // to 11.
    ENG_fn_lWindowProc(m_hWnd, WM_CHAR, 'x', MAKELPARAM(20, 0));
    EXPECT_EQ(input->INP_fn_ulGetTextLength(), 8u);
    ENG_fn_lWindowProc(m_hWnd, WM_CHAR, 'y', MAKELPARAM(3, 0));
    ASSERT_EQ(input->INP_fn_ulGetTextLength(), 11u);
    const std::u16string text(input->INP_fn_pwszGetText(), 11);
    EXPECT_EQ(text, u"xxxxxxxxyyy");
    EXPECT_TRUE(DefaultSaw(WM_CHAR));
}

TEST_F(ENG_WindowProc, SystemCommandsThatTheGameRefuses)
{
    for (const WPARAM command : {SC_KEYMENU, SC_SCREENSAVE, SC_MONITORPOWER}) {
        m_oPlatform.m_oDefault.clear();
        EXPECT_EQ(ENG_fn_lWindowProc(m_hWnd, WM_SYSCOMMAND, command, 0), 0);
        EXPECT_FALSE(DefaultSaw(WM_SYSCOMMAND)) << command;
    }
    // Only those exact values: with the system's low bits set the command goes on.
    ENG_fn_lWindowProc(m_hWnd, WM_SYSCOMMAND, SC_KEYMENU | 0x1, 0);
    EXPECT_TRUE(DefaultSaw(WM_SYSCOMMAND));
    m_oPlatform.m_oDefault.clear();
    ENG_fn_lWindowProc(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(DefaultSaw(WM_SYSCOMMAND));
}

TEST_F(ENG_WindowProc, AltAloneOpensNoMenu)
{
    // Alt released: the default procedure asks for the menu, which the game refuses.
    SendMessage(m_hWnd, WM_SYSKEYUP, VK_MENU, 0);
    // A count of one shows that the menu command which followed the key was stopped before the
    // default procedure.
    ASSERT_EQ(m_oPlatform.m_oDefault.size(), 1u);
    EXPECT_EQ(m_oPlatform.m_oDefault[0].m_uiMessage, WM_SYSKEYUP);
}

TEST_F(ENG_WindowProc, CloseSetsTheQuitFlagAndDestroysTheWindow)
{
    // With no cursor set beforehand, the arrow found below can only come from the close.
    SetCursor(nullptr);
    ENG_fn_lWindowProc(m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(ENG_g_QuitFlag, 1);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));
    EXPECT_FALSE(IsWindow(m_hWnd));
    // Destruction took the focus away, releasing input.
    EXPECT_EQ(m_stApp.m_bInputCaptured, 0);
}

TEST_F(ENG_WindowProc, CursorHiddenOverTheForegroundWindowOnly)
{
    const LPARAM where = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE);
    EXPECT_EQ(ENG_fn_lWindowProc(m_hWnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hWnd), where), TRUE);
    EXPECT_EQ(GetCursor(), nullptr);
    EXPECT_FALSE(DefaultSaw(WM_SETCURSOR));

    // Another window takes the foreground: the default class cursor applies.
    WNDCLASSEX wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "KovaOther";
    RegisterClassEx(&wc);
    HWND other = CreateWindowEx(0, "KovaOther", "Other", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                nullptr, nullptr, nullptr);
    // The second half depends on the new window really having taken the foreground.
    ASSERT_EQ(GetForegroundWindow(), other);
    EXPECT_EQ(ENG_fn_lWindowProc(m_hWnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hWnd), where), TRUE);
    EXPECT_TRUE(DefaultSaw(WM_SETCURSOR));
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));
    DestroyWindow(other);
}

TEST_F(ENG_WindowProc, FocusCapturesAndReleasesInput)
{
    INP_cl_Manager* input = INP_fn_pGetManager();
    for (const UINT lost : {WM_KILLFOCUS, WM_CANCELMODE, WM_CAPTURECHANGED}) {
        SetCursor(nullptr);
        ENG_fn_lWindowProc(m_hWnd, lost, 0, 0);
        EXPECT_EQ(m_stApp.m_bInputCaptured, 0) << lost;
        EXPECT_FALSE(input->INP_fn_bHasFocus());
        EXPECT_FALSE(input->INP_fn_bHasFrameFocus());
        EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));
        // Captures again, so the next message in the list also starts from the captured state.
        ENG_fn_lWindowProc(m_hWnd, WM_SETFOCUS, 0, 0);
        EXPECT_EQ(m_stApp.m_bInputCaptured, 1);
        EXPECT_TRUE(input->INP_fn_bHasFocus());
        EXPECT_TRUE(input->INP_fn_bHasFrameFocus());
    }
}

TEST_F(ENG_WindowProc, WithoutInputManagerFocusChangesNothing)
{
    INP_fn_vDeleteManager();
    ENG_fn_lWindowProc(m_hWnd, WM_KILLFOCUS, 0, 0);
    // Still the 1 that creation left.
    EXPECT_EQ(m_stApp.m_bInputCaptured, 1);
    // Nothing to compare: the character only has to be survived without a manager.
    ENG_fn_lWindowProc(m_hWnd, WM_CHAR, 'x', 1);
}

TEST_F(ENG_WindowProc, PumpSetsTheQuitFlagOnQuitWithoutDispatchingIt)
{
    PostMessage(m_hWnd, WM_USER, 0, 0);
    PostQuitMessage(0);
    // Posted behind the quit, so the pump must not stop there but dispatch this one in the same
    // call.
    PostMessage(m_hWnd, WM_USER + 1, 0, 0);
    ENG_fn_vPumpMessages();
    EXPECT_EQ(ENG_g_QuitFlag, 1);
    EXPECT_TRUE(DefaultSaw(WM_USER));
    EXPECT_TRUE(DefaultSaw(WM_USER + 1));
    EXPECT_FALSE(DefaultSaw(WM_QUIT));
}
