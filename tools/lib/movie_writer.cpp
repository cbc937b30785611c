/*
 * Builds an uncompressed movie: a header, then the frames in order with rows from y = 0 and pixels
 * from x = 0, coloured by the caller's function or the default pattern.
 */
#include "tools/lib/movie_writer.h"

namespace KovaTools {

std::uint32_t MoviePatternPixel(std::uint32_t frame, std::uint32_t x, std::uint32_t y, std::uint32_t width)
{
    // Tests width first so that 0 does not reach the modulo. With width 4, frame 5 has its bar at
    // x = 1.
    const bool bBar = width && x == frame % width;
    const std::uint32_t r = bBar ? 0xFF : (x * 37) & 0xFF;
    const std::uint32_t g = bBar ? 0xFF : (y * 53) & 0xFF;
    const std::uint32_t b = frame & 0xFF;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

Bytes MakeMovie(const MovieFile& movie)
{
    ByteWriter w;
    w.Raw("KMOV", 4).U32(movie.version).U16(movie.width).U16(movie.height).U32(movie.frames).U32(movie.frameRate)
        .U32(movie.audioTracks);
    for (std::uint32_t f = 0; f < movie.frames; ++f)
        for (std::uint32_t y = 0; y < movie.height; ++y)
            for (std::uint32_t x = 0; x < movie.width; ++x)
                w.U32(movie.pixel ? movie.pixel(f, x, y) : MoviePatternPixel(f, x, y, movie.width));
    return w.Take();
}

}  // namespace KovaTools
