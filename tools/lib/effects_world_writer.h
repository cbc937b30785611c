#pragma once
// The effects world: a big file whose one world holds what a designer's
// effects archive may bring at once, for running the game on it under the
// sanitizers and many times in a row: a particle fountain whose generator
// asks for the default material without a colour texture (its validation
// fails), a sun and a lamp placed by position (12 bytes, no matrix) with day
// keys over the day, the lamp's intensity, ranges and fades stored NaN or
// infinite and one of its day keys stored empty, an object with its own
// effect list of two emitters, a terrain sector of 8 x 8 samples in 2 x 2
// tiles, and world settings whose environment stores a NaN fog density.
// Everything lies before the camera (at the origin, looking along +y).
#include <cstdint>
#include <string>

#include "tools/lib/big_writer.h"

namespace KovaTools {

constexpr std::uint32_t kEffectsWorld = 0x00E00000;
// The objects a run may trace.
constexpr std::uint32_t kEffectsWorldFountain = kEffectsWorld + 0x20;
constexpr std::uint32_t kEffectsWorldSun = kEffectsWorld + 0x21;
constexpr std::uint32_t kEffectsWorldLamp = kEffectsWorld + 0x22;
constexpr std::uint32_t kEffectsWorldEmitters = kEffectsWorld + 0x23;
// The elements of the emitter object's effect list.
constexpr unsigned kEffectsWorldListElements = 2;

// What may vary between runs of the world.
struct EffectsWorldOptions {
    // The effect list's two emitters draw their particles as point sprites
    // (their descriptions' flags B 0x1000000) instead of quads.
    bool pointSprites = false;
};

// The whole file: the engine state naming the world first, the world, its
// objects and resources.
void AddEffectsWorld(BigFileWriter* w, const EffectsWorldOptions& options = {});

// Writes "<folder>/effects.big"; false with a message in *pError when it
// cannot be written.
bool WriteEffectsWorld(const std::string& folder, std::string* pError, const EffectsWorldOptions& options = {});

}  // namespace KovaTools
