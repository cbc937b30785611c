// The camera switch world as its writer makes it, run by kova (the sanitized
// kova in the sanitized build): the first world's eye takes the main
// viewport's camera, the second world is loaded and switched to with the
// first freed (the eye with it), and the game runs its frames in the second
// world and shuts down with no sanitizer report.
#include "tools/lib/camera_switch_world_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "kova_run_home.h"
#include "kova_test_paths.h"

namespace {

// Each row runs kova for 200 frames: the plain world, and the one whose eye
// re-makes its placement (110, then 250 setting 0x4) while the camera
// follows it, so that every frame until the switch reads the new block.
TEST(CameraSwitchWorld, SwitchesAwayFromTheFollowedObjectAndRunsToItsEndClean)
{
    for (const bool bChangePlacement : {false, true}) {
        SCOPED_TRACE(bChangePlacement ? "110 then 250 (4, 0)" : "110");
        KovaRunHome run;
        ASSERT_TRUE(run.Make("/tmp/kova_camera_switch_world_test_XXXXXX"));
        std::string error;
        ASSERT_TRUE(KovaTools::WriteCameraSwitchWorld(run.m_data, &error, bChangePlacement)) << error;
        run.PutKova();

        std::string out;
        const bool bExited = run.Run("KOVA_SOUND=off KOVA_QUIT_AFTER_FRAMES=200", "camera_switch.big", &out);
        run.Remove();
        ASSERT_TRUE(bExited) << out;
        for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
            EXPECT_EQ(out.find(report), std::string::npos) << report << "\n" << out;
        // The switch happened early, so most frames run in the second world.
        for (const char* line : {"kova: world 0x00E10000 loaded", "kova: world 0x00E20000 loaded",
                                 "kova: switch to world 0x00E20000", "kova: world 0x00E10000 freed",
                                 "kova: main loop ended after 200 frames", "kova: Trov::Shutdown"})
            EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
}

// The kept-world file: the switch keeps the first world loaded, and the
// second world's script switches its own bloom override on and frees the
// first. The override outlives that free, and its key still works the
// frame after: off (2068) and on again (2067), one override active.
TEST(CameraSwitchWorld, AKeptWorldsFreeLeavesTheRunningWorldsOverrideAndKey)
{
    KovaRunHome run;
    ASSERT_TRUE(run.Make("/tmp/kova_camera_switch_kept_test_XXXXXX"));
    std::string error;
    ASSERT_TRUE(KovaTools::WriteCameraSwitchKeptWorld(run.m_data, &error)) << error;
    run.PutKova();

    std::string out;
    const bool bExited = run.Run("KOVA_SOUND=off KOVA_QUIT_AFTER_FRAMES=120", "camera_switch_kept.big", &out);
    run.Remove();
    ASSERT_TRUE(bExited) << out;
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
        EXPECT_EQ(out.find(report), std::string::npos) << report << "\n" << out;
    EXPECT_EQ(out.find("no such key"), std::string::npos) << out;
    // In this order: the override on, the kept world freed with the viewport
    // spared, the key off and on again with the first override still there.
    size_t at = 0;
    for (const char* line :
         {"kova: switch to world 0x00E20000", "kova: view settings override 1 on (1 overrides active)",
          "kova: world 0x00E10000 freed while not running: viewport 0 kept as it is", "kova: world 0x00E10000 freed",
          "kova: view settings override 1 on (1 overrides active)", "kova: main loop ended after 120 frames"}) {
        const size_t found = out.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << out;
        if (found != std::string::npos)
            at = found + 1;
    }
    // What the run said of the view from the switch on.
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("view settings") != std::string::npos || line.find("kova: world") != std::string::npos ||
            line.find("kova: switch") != std::string::npos)
            std::printf("%s\n", line.c_str());
}

// The same file whose script frees nothing: the game ends with the kept
// world still loaded, and the engine's close frees it after the
// application's viewport, which the kept world still lists.
TEST(CameraSwitchWorld, AGameThatEndsWithAKeptWorldLoadedShutsDownClean)
{
    KovaRunHome run;
    ASSERT_TRUE(run.Make("/tmp/kova_camera_switch_kept_end_test_XXXXXX"));
    std::string error;
    ASSERT_TRUE(KovaTools::WriteCameraSwitchKeptWorld(run.m_data, &error, false)) << error;
    run.PutKova();

    std::string out;
    const bool bExited = run.Run("KOVA_SOUND=off KOVA_QUIT_AFTER_FRAMES=60", "camera_switch_kept.big", &out);
    run.Remove();
    EXPECT_TRUE(bExited);
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
        EXPECT_EQ(out.find(report), std::string::npos) << report << "\n" << out;
    for (const char* line : {"kova: switch to world 0x00E20000", "kova: main loop ended after 60 frames",
                             "kova: world 0x00E20000 freed", "kova: world 0x00E10000 freed", "kova: Trov::Shutdown"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    const size_t report = out.find("ERROR: AddressSanitizer");
    if (report != std::string::npos)
        std::printf("%s\n", out.substr(report, 600).c_str());
}

}  // namespace
