#pragma once
// A fresh KOVA_HOME and headless video per test, the shell's globals back at
// their load values, and a recorder of the shell's steps that can also replace
// the answers of chosen calls.
#include "engine/exe/eng_application.h"
#include "engine/exe/eng_shell_step.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/world/wor_world.h"
#include "platform/win32/win32_message.h"
#include "platform/win32/win32_observer.h"
#include "platform/win32/win32_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct ENG_st_StepRecorder {
    std::vector<std::string> m_oSteps;
    // Answers given in place of a call, in turn; the last one stays.
    std::map<std::string, std::deque<s32>> m_oAnswers;
    std::function<void(const std::string&)> m_oOnStep;

    static ENG_st_StepRecorder& Get()
    {
        static ENG_st_StepRecorder s_recorder;
        return s_recorder;
    }
    static bool Hook(const char* szStep, s32* plResult)
    {
        ENG_st_StepRecorder& r = Get();
        r.m_oSteps.emplace_back(szStep);
        if (r.m_oOnStep)
            r.m_oOnStep(szStep);
        auto it = r.m_oAnswers.find(szStep);
        if (it == r.m_oAnswers.end() || it->second.empty())
            return false;
        *plResult = it->second.front();
        if (it->second.size() > 1)
            it->second.pop_front();
        return true;
    }
    size_t Count(const std::string& step) const { return std::count(m_oSteps.begin(), m_oSteps.end(), step); }
    bool Has(const std::string& step) const { return Count(step) > 0; }
};

// The game's window class with the given procedure, and a window of it.
inline HWND ENG_fn_hMakeGameWindow(WNDPROC pfnProc, int iSize)
{
    UnregisterClass(ENG_C_szWindowClass, nullptr);
    WNDCLASSEX wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = pfnProc;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = ENG_C_szWindowClass;
    RegisterClassEx(&wc);
    return CreateWindowEx(0, ENG_C_szWindowClass, ENG_C_szWindowTitle, WS_POPUP | WS_VISIBLE, 0, 0, iSize, iSize,
                          nullptr, nullptr, nullptr, nullptr);
}

class ENG_cl_ShellTest : public W32_cl_Home {
protected:
    void SetUp() override
    {
        W32_cl_Home::SetUp();
        unsetenv("KOVA_QUIT_AFTER_FRAMES");
        W32_fn_vSetQuitAfterPasses(0);
        ENG_g_QuitFlag = 0;
        ENG_g_ulInitialWorldKey = 0xFFFFFFFFu;
        ENG_al_OptionValues[ENG_eOption_DegradedTextures] = 0;
        TEX_g_bDegradedTextures = 0;
        ENG_g_pstApplication = nullptr;
        WOR_g_CurrentWorld = nullptr;
        ENG_st_StepRecorder& r = ENG_st_StepRecorder::Get();
        r.m_oSteps.clear();
        r.m_oAnswers.clear();
        r.m_oOnStep = nullptr;
        ENG_fn_vSetShellStepHook(&ENG_st_StepRecorder::Hook);
        W32_fn_vSetObserver(&m_oPlatform);
        // Each test registers the game's window class with the procedure it needs.
        UnregisterClass(ENG_C_szWindowClass, nullptr);
    }
    void TearDown() override
    {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        W32_fn_vSetObserver(nullptr);
        ENG_fn_vSetShellStepHook(nullptr);
        ENG_st_StepRecorder::Get().m_oOnStep = nullptr;
        ENG_g_pstApplication = nullptr;
        ENG_g_QuitFlag = 0;
        W32_cl_Home::TearDown();
    }
    ENG_st_StepRecorder& Steps() { return ENG_st_StepRecorder::Get(); }

    W32_st_Recorder m_oPlatform;
};
