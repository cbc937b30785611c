// kova_shader_cache: makes a shader cache set by running the engine's cache
// writable over the requests of a text file, one per line:
//   <48-digit key> <profile> <entry point> <HLSL file> [NAME=VALUE ...]
// (blank lines and lines starting with '#' are skipped; the file is compiled
// from its text, so includes of the built-in sources resolve as in the game).
//   kova_shader_cache <output folder> <requests file> [set suffix, e.g. _LOW]
#include "engine/graphicdxkit/shaders/shc_cache.h"
#include "tools/lib/shader_cache_set.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

bool ReadText(const std::string& path, std::string* text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s <output folder> <requests file> [set suffix]\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    std::ifstream in(argv[2]);
    if (!in) {
        std::fprintf(stderr, "kova_shader_cache: cannot read %s\n", argv[2]);
        return 1;
    }
    std::vector<KovaTools::ShaderCacheRequest> requests;
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string keyText, profile, entry, file;
        fields >> keyText >> profile >> entry >> file;
        KovaTools::ShaderCacheRequest r;
        SHC_st_CacheKey stKey;
        SHC_fn_vParseKeyText(keyText.size() == SHC_C_ulKeyTextLength ? keyText.c_str() : "", &stKey);
        const int profileIndex = KovaTools::ShaderProfileIndex(profile);
        if (!SHC_fn_bKeyIsStorable(&stKey) || profileIndex < 0 || entry.empty() || file.empty()) {
            std::fprintf(stderr, "kova_shader_cache: %s:%u: expected <48-digit key> <profile> <entry> <file>\n",
                         argv[2], number);
            return 1;
        }
        std::copy(std::begin(stKey.m_aulWords), std::end(stKey.m_aulWords), r.key.begin());
        r.profile = static_cast<std::uint32_t>(profileIndex);
        r.entry = entry;
        if (!ReadText(file, &r.text)) {
            std::fprintf(stderr, "kova_shader_cache: %s:%u: cannot read %s\n", argv[2], number, file.c_str());
            return 1;
        }
        for (std::string define; fields >> define;) {
            const std::size_t eq = define.find('=');
            r.defines.emplace_back(define.substr(0, eq), eq == std::string::npos ? "" : define.substr(eq + 1));
        }
        requests.push_back(std::move(r));
    }
    KovaTools::ShaderCacheSetReport report;
    std::string error;
    if (!KovaTools::MakeShaderCacheSet(folder, requests, argc == 4 ? argv[3] : "", &report, &error)) {
        std::fprintf(stderr, "kova_shader_cache: %s\n", error.c_str());
        return 1;
    }
    std::printf("kova_shader_cache: %u requests, %u failed to compile, %u keys in %s\n", report.requested,
                report.failed, report.keys, folder.c_str());
    return report.failed ? 1 : 0;
}
