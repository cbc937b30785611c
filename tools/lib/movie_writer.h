#pragma once
// Writer of the movie player's raw-frame movie files (the layout is told in
// platform/bink/bink.h): a header and X8R8G8B8 frames. Tests, the fuzz seeds
// and the sample data set make their movies with it.
#include "tools/lib/big_writer.h"

#include <cstdint>
#include <functional>

namespace KovaTools {

struct MovieFile {
    std::uint32_t version = 1;
    std::uint16_t width = 4;
    std::uint16_t height = 4;
    std::uint32_t frames = 2;
    std::uint32_t frameRate = 30;
    std::uint32_t audioTracks = 0;
    // Pixel (x, y) of frame f (0-based) as 0xXXRRGGBB; by default
    // MoviePatternPixel.
    std::function<std::uint32_t(std::uint32_t f, std::uint32_t x, std::uint32_t y)> pixel;
};

// A pattern that tells frames apart: a bar sweeping across, the frame number
// in the blue channel, the position in red and green.
std::uint32_t MoviePatternPixel(std::uint32_t frame, std::uint32_t x, std::uint32_t y, std::uint32_t width);

Bytes MakeMovie(const MovieFile& movie);

}  // namespace KovaTools
