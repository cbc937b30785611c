// kova_effects_world: writes the effects world (tools/lib/effects_world_writer.h),
// a world of effects data the game must load, run and shut down clean on
// (scripts/effects_world_runs.sh runs it many times).
//
//   kova_effects_world <folder>
//       writes <folder>/effects.big
#include <cstdio>
#include <string>

#include "tools/lib/effects_world_writer.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kova_effects_world <folder>\n");
        return 2;
    }
    std::string error;
    if (!KovaTools::WriteEffectsWorld(argv[1], &error)) {
        std::fprintf(stderr, "kova_effects_world: %s\n", error.c_str());
        return 1;
    }
    std::printf("kova_effects_world: wrote %s/effects.big\n", argv[1]);
    return 0;
}
