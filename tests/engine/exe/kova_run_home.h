#pragma once
// A throwaway home for a run of the kova executable: the folder the engine
// takes as drive C's "Kova" folder and a game folder holding kova itself.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "kova_test_paths.h"

struct KovaRunHome {
    std::string m_home, m_data, m_game;

    // Makes the folders under a fresh name from the pattern (ending in XXXXXX);
    // false when no folder could be made.
    bool Make(const char* szPattern)
    {
        std::string pattern = szPattern;
        if (!mkdtemp(pattern.data()))
            return false;
        m_home = pattern;
        m_data = m_home + "/drives/C/Kova";
        m_game = m_home + "/game";
        std::filesystem::create_directories(m_data);
        std::filesystem::create_directories(m_game);
        return true;
    }

    // Linked where the file system allows it: the executable is large.
    void PutKova() const
    {
        const std::filesystem::path kova = std::string(KOVA_BINARY_DIR) + "/bin/kova";
        std::error_code ec;
        std::filesystem::create_hard_link(kova, m_game + "/kova", ec);
        if (ec)
            std::filesystem::copy_file(kova, m_game + "/kova");
    }

    // Runs kova headless on C:\Kova\<szBigFile> with the given variables
    // before it (the stack-reuse check of the sanitized build always on);
    // answers whether it exited 0, with everything it printed in *pLog.
    // szVideo: SDL's video driver ("offscreen" draws real pixels through GL).
    bool Run(const std::string& environment, const char* szBigFile, std::string* pLog,
             const char* szVideo = "dummy") const
    {
        const std::string log = m_home + "/kova.log";
        const std::string command = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_stack_use_after_return=1 " +
                                    environment + " KOVA_HOME=" + m_home +
                                    " SDL_VIDEODRIVER=" + szVideo + " SDL_AUDIODRIVER=dummy " + m_game +
                                    "/kova /bgl 'C:\\Kova\\" + szBigFile + "' > " + log + " 2>&1";
        const int status = std::system(command.c_str());
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        *pLog = text.str();
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    void Remove() const
    {
        if (!m_home.empty())
            std::filesystem::remove_all(m_home);
    }
};
