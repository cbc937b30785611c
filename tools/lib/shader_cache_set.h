#pragma once
// Makes a shader cache set: the engine's own shader cache, opened writable in
// a folder, is run over a list of shader requests, so that the list, the
// association and the microcode files it writes are exactly what the game
// reads; optionally the three files are then copied to a shipped set's names.
#include "tools/lib/shader_cache_writer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace KovaTools {

struct ShaderCacheRequest {
    ShaderKey key{};
    std::string text;  // HLSL text; when empty, the file is compiled
    std::string file;  // a source file (the built-in sources are served by name)
    std::string entry;
    std::uint32_t profile = 0;  // index into the driver's profile table ("vs_3_0" is 5, "ps_3_0" 13)
    std::vector<std::pair<std::string, std::string>> defines;
};

struct ShaderCacheSetReport {
    unsigned requested = 0;
    unsigned failed = 0;  // compilation failed: not in the set
    unsigned keys = 0;    // keys in the cache afterwards
};

// The profile index of a profile name ("vs_3_0"), -1 when unknown.
int ShaderProfileIndex(const std::string& name);

// Runs the cache writable in the folder (a host path ending in '/'): valid
// working files there are read first, and each stored shader rewrites the
// list and association files and appends its microcode. With a suffix
// ("_LOW", ...) the three working files are then copied to the shipped
// names. False with a message when the folder or a copy cannot be written.
bool MakeShaderCacheSet(const std::string& folder, const std::vector<ShaderCacheRequest>& requests,
                        const std::string& suffix, ShaderCacheSetReport* report, std::string* error);

}  // namespace KovaTools
