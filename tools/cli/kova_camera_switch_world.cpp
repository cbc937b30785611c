// kova_camera_switch_world: writes the camera switch world
// (tools/lib/camera_switch_world_writer.h), two worlds whose switch frees
// the object the camera follows; the game must run on through the second
// world and shut down clean.
//
//   kova_camera_switch_world [--change-placement] <folder>
//       writes <folder>/camera_switch.big; with --change-placement the eye
//       re-makes its placement (engine function 250 setting 0x4) right
//       after the camera attaches to it
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/lib/camera_switch_world_writer.h"

int main(int argc, char** argv)
{
    const bool bChangePlacement = argc == 3 && std::strcmp(argv[1], "--change-placement") == 0;
    if (argc != 2 && !bChangePlacement) {
        std::fprintf(stderr, "usage: kova_camera_switch_world [--change-placement] <folder>\n");
        return 2;
    }
    const char* szFolder = argv[argc - 1];
    std::string error;
    if (!KovaTools::WriteCameraSwitchWorld(szFolder, &error, bChangePlacement)) {
        std::fprintf(stderr, "kova_camera_switch_world: %s\n", error.c_str());
        return 1;
    }
    std::printf("kova_camera_switch_world: wrote %s/camera_switch.big\n", szFolder);
    return 0;
}
