/*
 * Gives tests a fixture that points KOVA_HOME at a new temporary directory and deletes it
 * afterwards, and an observer that turns callbacks into lists a test can compare. A test installs
 * its recorder itself with W32_fn_vSetObserver; the fixture takes it out again in TearDown.
 * Fixtures that override SetUp have to call the one here first.
 */
#pragma once
// A fresh KOVA_HOME and the headless video driver for each test, and an
// observer that records what the stand-in reports.
#include "platform/win32/win32_observer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

class W32_cl_Home : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the directory's real name over the X's, so this must be a writable array,
        // not a pointer to a literal.
        char pattern[] = "/tmp/kova-w32-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_oHome = pattern;
        setenv("KOVA_HOME", m_oHome.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    void TearDown() override
    {
        // The recorder may be a local of the test body, which has ended by now, so the pointer
        // must not stay installed.
        W32_fn_vSetObserver(nullptr);
        std::system(("rm -rf '" + m_oHome + "'").c_str());
    }

    std::string m_oHome;
};

struct W32_st_Recorder : W32_cl_Observer {
    struct Call {
        HWND m_hWnd;
        UINT m_uiMessage;
        WPARAM m_wParam;
    };
    void vOnDefWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM) override
    {
        m_oDefault.push_back({hWnd, message, wParam});
    }
    void vOnMessageBox(const char* text, const char* caption, UINT type) override
    {
        m_oBoxes.push_back(std::string(caption) + "|" + text);
        m_uiLastBoxType = type;
    }
    void vOnTaskDialog(const char* title, const char* instruction, const char* content) override
    {
        m_oDialogs.push_back(std::string(title) + "|" + instruction + "|" + content);
    }
    void vOnRemoteRequest(HWND, const char* request) override { m_oRemote.push_back(request); }

    std::vector<Call> m_oDefault;
    std::vector<std::string> m_oBoxes;
    UINT m_uiLastBoxType = 0;
    std::vector<std::string> m_oDialogs;
    std::vector<std::string> m_oRemote;
};
