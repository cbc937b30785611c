#pragma once
// A throwaway home for a run of the kova executable: the folder the engine
// takes as drive C's "Kova" folder and a game folder holding kova itself.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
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

    void Remove() const
    {
        if (!m_home.empty())
            std::filesystem::remove_all(m_home);
    }
};
