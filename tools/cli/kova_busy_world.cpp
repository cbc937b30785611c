// kova_busy_world: writes the busy world (tools/lib/busy_world_writer.h):
// a crowd of walking, animated, sounding characters on one navigation floor,
// with particle fountains and static scenery, for measuring the frame as the
// crowd grows (bench/busy_world.cpp runs it).
//
//   kova_busy_world <characters> <folder> [<game folder>] [--seed <n>]
//       writes <folder>/busy.big and the sound folder into the game folder
//       (where kova runs from; default <folder>)
//   kova_busy_world --ai-models <big file>
//       writes the characters' AI model alone, which the AI module is built from
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/effects/par_default_materials.h"
#include "tools/lib/busy_world_writer.h"

using namespace KovaTools;

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--ai-models") {
        BigFileWriter models;
        AddBusyWorldModels(&models);
        if (!models.Write(argv[2])) {
            std::fprintf(stderr, "kova_busy_world: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    std::vector<std::string> args;
    BusyWorldOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seed" && i + 1 < argc)
            options.seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else
            args.push_back(a);
    }
    char* end = nullptr;
    const unsigned long characters = args.empty() ? 0 : std::strtoul(args[0].c_str(), &end, 10);
    if (args.size() < 2 || args.size() > 3 || !end || *end || characters == 0 ||
        characters >= kBusyWorldObjectStore) {
        std::fprintf(stderr, "usage: kova_busy_world <characters 1..%u> <folder> [<game folder>] [--seed <n>]\n"
                             "       kova_busy_world --ai-models <big file>\n",
                     kBusyWorldObjectStore - 1);
        return 2;
    }
    options.characters = static_cast<unsigned>(characters);
    options.particleMaterialKey = PAR_fn_ulDefaultMaterialKey(0);
    const std::string game = args.size() == 3 ? args[2] : args[1];
    BusyWorldCounts counts;
    std::string error;
    if (!WriteBusyWorld(args[1], game, options, &counts, &error)) {
        std::fprintf(stderr, "kova_busy_world: %s\n", error.c_str());
        return 1;
    }
    std::printf("kova_busy_world: wrote %s/busy.big: %u characters, %u fountains, %u statics (%u objects) on a "
                "floor %.0f m across\n",
                args[1].c_str(), counts.characters, counts.fountains, counts.statics, counts.objects,
                static_cast<double>(counts.floorSide));
    return 0;
}
