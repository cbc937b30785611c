// kova_camera_switch_world: writes the camera switch world
// (tools/lib/camera_switch_world_writer.h), two worlds whose switch frees
// the object the camera follows; the game must run on through the second
// world and shut down clean.
//
//   kova_camera_switch_world [--change-placement | --keep-first] <folder>
//       writes <folder>/camera_switch.big; with --change-placement the eye
//       re-makes its placement (engine function 250 setting 0x4) right
//       after the camera attaches to it; with --keep-first writes
//       <folder>/camera_switch_kept.big instead, whose switch keeps the first
//       world loaded and whose second world frees it with its own view
//       override on
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/lib/camera_switch_world_writer.h"

int main(int argc, char** argv)
{
    const bool bChangePlacement = argc == 3 && std::strcmp(argv[1], "--change-placement") == 0;
    const bool bKeepFirst = argc == 3 && std::strcmp(argv[1], "--keep-first") == 0;
    if (argc != 2 && !bChangePlacement && !bKeepFirst) {
        std::fprintf(stderr, "usage: kova_camera_switch_world [--change-placement | --keep-first] <folder>\n");
        return 2;
    }
    const char* szFolder = argv[argc - 1];
    std::string error;
    const bool bWritten = bKeepFirst ? KovaTools::WriteCameraSwitchKeptWorld(szFolder, &error)
                                     : KovaTools::WriteCameraSwitchWorld(szFolder, &error, bChangePlacement);
    if (!bWritten) {
        std::fprintf(stderr, "kova_camera_switch_world: %s\n", error.c_str());
        return 1;
    }
    std::printf("kova_camera_switch_world: wrote %s/%s\n", szFolder,
                bKeepFirst ? "camera_switch_kept.big" : "camera_switch.big");
    return 0;
}
