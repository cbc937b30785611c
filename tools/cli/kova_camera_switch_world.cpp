// kova_camera_switch_world: writes the camera switch world
// (tools/lib/camera_switch_world_writer.h), two worlds whose switch frees
// the object the camera follows; the game must run on through the second
// world and shut down clean.
//
//   kova_camera_switch_world <folder>
//       writes <folder>/camera_switch.big
#include <cstdio>
#include <string>

#include "tools/lib/camera_switch_world_writer.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kova_camera_switch_world <folder>\n");
        return 2;
    }
    std::string error;
    if (!KovaTools::WriteCameraSwitchWorld(argv[1], &error)) {
        std::fprintf(stderr, "kova_camera_switch_world: %s\n", error.c_str());
        return 1;
    }
    std::printf("kova_camera_switch_world: wrote %s/camera_switch.big\n", argv[1]);
    return 0;
}
