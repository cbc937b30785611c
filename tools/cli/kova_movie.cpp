// kova_movie: writes a movie of the movie player's raw-frame format with the
// writer's test pattern.
//
//   kova_movie <output> [width=<n>] [height=<n>] [frames=<n>] [rate=<n>] [tracks=<n>]
//
// Defaults: 64 x 64, 30 frames at 30 per second, one audio track.
#include "platform/bink/bink.h"
#include "tools/lib/movie_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace KovaTools;

namespace {

// Returns whether the argument names this setting, not whether its value is good: a bad value is
// reported, sets *pbBad and still returns true, so the caller tries no other name. *pulValue then
// keeps its default.
bool ParseSetting(const char* szArg, const char* szName, std::uint32_t ulMin, std::uint32_t ulMax,
                  std::uint32_t* pulValue, bool* pbBad)
{
    const std::size_t n = std::strlen(szName);
    // The '=' must follow the name directly, so "widths=8" does not match "width".
    if (std::strncmp(szArg, szName, n) != 0 || szArg[n] != '=')
        return false;
    char* end = nullptr;
    // Base 0 also takes hex and octal: "0x40" is 64 and "010" is 8. "-1" wraps to the largest
    // value and fails the upper bound.
    const unsigned long long v = std::strtoull(szArg + n + 1, &end, 0);
    // The first test catches an empty value ("width="), the second trailing text ("64px").
    if (end == szArg + n + 1 || *end || v < ulMin || v > ulMax) {
        std::fprintf(stderr, "kova_movie: %s must be a number from %u to %u\n", szName, ulMin, ulMax);
        *pbBad = true;
    } else {
        *pulValue = static_cast<std::uint32_t>(v);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s <output> [width=<n>] [height=<n>] [frames=<n>] [rate=<n>] [tracks=<n>]\n", argv[0]);
        return 2;
    }
    std::uint32_t width = 64, height = 64, frames = 30, rate = 30, tracks = 1;
    bool bBad = false;
    // The loop goes on after a bad setting, so one run reports them all; a repeated setting takes
    // its last valid value.
    for (int i = 2; i < argc; ++i) {
        if (!ParseSetting(argv[i], "width", 1, Bink::kMaxEdge, &width, &bBad) &&
            !ParseSetting(argv[i], "height", 1, Bink::kMaxEdge, &height, &bBad) &&
            !ParseSetting(argv[i], "frames", 1, Bink::kMaxFrames, &frames, &bBad) &&
            !ParseSetting(argv[i], "rate", 1, Bink::kMaxFrameRate, &rate, &bBad) &&
            !ParseSetting(argv[i], "tracks", 0, Bink::kMaxTracks, &tracks, &bBad)) {
            std::fprintf(stderr, "kova_movie: unknown setting \"%s\"\n", argv[i]);
            bBad = true;
        }
    }
    // A movie of more than 2 GB would be a mistake on the command line.
    if (!bBad && std::uint64_t(width) * height * 4 * frames > 0x7FFFFFFFull) {
        std::fprintf(stderr, "kova_movie: %ux%u x %u frames is more than 2 GB\n", width, height, frames);
        bBad = true;
    }
    if (bBad)
        return 2;
    MovieFile movie;
    // These casts keep the value only while Bink::kMaxEdge fits in 16 bits.
    movie.width = static_cast<std::uint16_t>(width);
    movie.height = static_cast<std::uint16_t>(height);
    movie.frames = frames;
    movie.frameRate = rate;
    movie.audioTracks = tracks;
    if (!WriteFileBytes(argv[1], MakeMovie(movie))) {
        std::fprintf(stderr, "kova_movie: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("kova_movie: %s, %ux%u, %u frames at %u per second, %u audio tracks\n", argv[1], width, height, frames,
                rate, tracks);
    return 0;
}
