// Replays every saved input of a fuzz target's corpus folder, so the ordinary
// build checks the inputs the fuzzer once found interesting. One program holds
// every target; the first argument names the one to replay.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/replay_entries.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <fuzz target> <corpus folder>\n", argv[0]);
        return 2;
    }
    const FUZZ_st_ReplayEntry* target = FUZZ_g_aReplayEntries;
    while (target->szName && std::strcmp(target->szName, argv[1]) != 0)
        ++target;
    if (!target->szName) {
        std::fprintf(stderr, "%s: no fuzz target named %s\n", argv[0], argv[1]);
        return 2;
    }
    const char* szFolder = argv[2];
    std::size_t count = 0;
    std::error_code ec;
    if (std::filesystem::is_directory(szFolder, ec)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(szFolder)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            target->pfnTestOneInput(bytes.data(), bytes.size());
            ++count;
        }
    }
    // An empty input always runs, so a target with no corpus yet is still exercised.
    target->pfnTestOneInput(nullptr, 0);
    std::printf("replayed %zu inputs\n", count);
    return 0;
}
