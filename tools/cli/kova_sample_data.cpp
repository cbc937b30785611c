// kova_sample_data: writes the sample data set that scripts/run.sh runs kova
// on: a big file with the engine state record, its world key list and two
// worlds of a few game objects each, and the AI script that loads the second
// world a few frames in and switches to it, freeing the first.
//
//   kova_sample_data <folder>     writes <folder>/sample.big and <folder>/sample.ai
#include <cstdio>
#include <string>

#include "tools/lib/big_writer.h"
#include "tools/lib/world_writer.h"

using namespace KovaTools;

namespace {

constexpr std::uint32_t kKeyList = kEngineStateKey + 1;
constexpr std::uint32_t kFirstWorld = 0x00B10000;
constexpr std::uint32_t kSecondWorld = 0x00B20000;

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kova_sample_data <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];

    BigFileWriter w;
    EngineState state;
    state.firstWorldKey = kFirstWorld;
    state.keyListKey = kKeyList;
    w.Add(kEngineStateKey, kTypeEngineState, MakeEngineState(state));
    w.Add(kKeyList, kTypeKeyList, MakeKeyList({kFirstWorld, kSecondWorld}));
    AddSimpleWorld(&w, kFirstWorld, 3, 10.0f);
    AddSimpleWorld(&w, kSecondWorld, 4, 20.0f);
    if (!w.Write(folder + "/sample.big")) {
        std::fprintf(stderr, "kova_sample_data: cannot write %s/sample.big\n", folder.c_str());
        return 1;
    }

    char script[512];
    std::snprintf(script, sizeof(script),
                  "# Two frames in, ask for the second world; once it is loaded, switch\n"
                  "# to it and free the first.\n"
                  "after 2: WorldLoad 0x%08X 1\n"
                  "when WorldLoadState 0x%08X = 1: WorldSwitch 0x%08X 1 0\n",
                  kSecondWorld, kSecondWorld, kSecondWorld);
    const std::string text = script;
    if (!WriteFileBytes(folder + "/sample.ai", Bytes(text.begin(), text.end()))) {
        std::fprintf(stderr, "kova_sample_data: cannot write %s/sample.ai\n", folder.c_str());
        return 1;
    }
    std::printf("kova_sample_data: wrote %s/sample.big and %s/sample.ai\n", folder.c_str(), folder.c_str());
    return 0;
}
