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

namespace {

// Replays one file; false when it cannot be read.
bool ReplayFile(const FUZZ_st_ReplayEntry* target, const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    target->pfnTestOneInput(bytes.data(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <fuzz target> <corpus folder or input file>...\n", argv[0]);
        return 2;
    }
    const FUZZ_st_ReplayEntry* target = FUZZ_g_aReplayEntries;
    while (target->szName && std::strcmp(target->szName, argv[1]) != 0)
        ++target;
    if (!target->szName) {
        std::fprintf(stderr, "%s: no fuzz target named %s\n", argv[0], argv[1]);
        return 2;
    }
    // A file is a corpus of one input; a folder holds the inputs, in any
    // depth. A path that gives no input is a failure: nothing was checked.
    std::size_t count = 0;
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::error_code ec;
        std::size_t here = 0;
        if (std::filesystem::is_regular_file(path, ec)) {
            if (!ReplayFile(target, path)) {
                std::fprintf(stderr, "%s: %s cannot be read\n", argv[0], argv[i]);
                status = 1;
                continue;
            }
            ++here;
        } else if (std::filesystem::is_directory(path, ec)) {
            for (std::filesystem::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
                if (!it->is_regular_file())
                    continue;
                if (!ReplayFile(target, it->path())) {
                    std::fprintf(stderr, "%s: %s cannot be read\n", argv[0], it->path().c_str());
                    status = 1;
                    continue;
                }
                ++here;
            }
            if (ec) {
                std::fprintf(stderr, "%s: %s cannot be listed: %s\n", argv[0], argv[i], ec.message().c_str());
                status = 1;
            }
        } else {
            std::fprintf(stderr, "%s: %s is no input file and no corpus folder\n", argv[0], argv[i]);
            status = 1;
            continue;
        }
        if (here == 0) {
            std::fprintf(stderr, "%s: %s holds no input\n", argv[0], argv[i]);
            status = 1;
        }
        count += here;
    }
    // An empty input always runs as well.
    target->pfnTestOneInput(nullptr, 0);
    std::printf("replayed %zu inputs\n", count);
    if (count == 0)
        std::fprintf(stderr, "%s: replayed nothing\n", argv[0]);
    return count == 0 ? 1 : status;
}
