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

}  // namespace
