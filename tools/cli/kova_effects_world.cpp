// kova_effects_world: writes the effects world (tools/lib/effects_world_writer.h),
// a world of effects data the game must load, run and shut down clean on
// (scripts/effects_world_runs.sh runs it many times).
//
//   kova_effects_world [--point-sprites] <folder>
//       writes <folder>/effects.big; with --point-sprites the effect list's
//       emitters draw their particles as point sprites
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/lib/effects_world_writer.h"

int main(int argc, char** argv)
{
    KovaTools::EffectsWorldOptions options;
    if (argc == 3 && std::strcmp(argv[1], "--point-sprites") == 0) {
        options.pointSprites = true;
        ++argv;
        --argc;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: kova_effects_world [--point-sprites] <folder>\n");
        return 2;
    }
    std::string error;
    if (!KovaTools::WriteEffectsWorld(argv[1], &error, options)) {
        std::fprintf(stderr, "kova_effects_world: %s\n", error.c_str());
        return 1;
    }
    std::printf("kova_effects_world: wrote %s/effects.big\n", argv[1]);
    return 0;
}
