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

TEST(CameraSwitchWorld, SwitchesAwayFromTheFollowedObjectAndRunsToItsEndClean)
{
    KovaRunHome run;
    ASSERT_TRUE(run.Make("/tmp/kova_camera_switch_world_test_XXXXXX"));
    const std::string &home = run.m_home, &game = run.m_game;
    std::string error;
    ASSERT_TRUE(KovaTools::WriteCameraSwitchWorld(run.m_data, &error)) << error;
    run.PutKova();

    const std::string log = home + "/kova.log";
    const std::string command =
        "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_stack_use_after_return=1 KOVA_SOUND=off KOVA_HOME=" +
        home + " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KOVA_QUIT_AFTER_FRAMES=200 " + game +
        "/kova /bgl 'C:\\Kova\\camera_switch.big' > " + log + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string out = text.str();
    run.Remove();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
        EXPECT_EQ(out.find(report), std::string::npos) << report << "\n" << out;
    // The switch happened early, so most frames run in the second world.
    for (const char* line : {"kova: world 0x00E10000 loaded", "kova: world 0x00E20000 loaded",
                             "kova: switch to world 0x00E20000", "kova: world 0x00E10000 freed",
                             "kova: main loop ended after 200 frames", "kova: Trov::Shutdown"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

}  // namespace
