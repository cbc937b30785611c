#pragma once
// Writer of game materials (type 7604) and their lists (type 7596): the
// engine state's material list names a list, whose links name the materials.
#include <cstdint>
#include <vector>

#include "tools/lib/big_writer.h"

namespace KovaTools {

constexpr std::uint16_t kTypeGameMaterial = 7604;
constexpr std::uint16_t kTypeGameMaterialList = 7596;

// A material: id, kind and the kind's fields in stream order, each written at
// the kind's width (kind 0: 4, 4, 2, 2, 4, 4, 2, 2 then eight of 4; kind 1: one
// of 1; kind 2: five of 1; kind 3: four of 4; kinds 4 to 7: eight of 4, four
// of 2, four of 1, one of 4). Missing values are written as 0, extra ones
// dropped; a kind above 7 gets no fields. Floats go in as their bits.
struct GameMaterial {
    std::uint16_t id = 0;
    std::uint8_t kind = 0;
    std::vector<std::uint32_t> values;
};
Bytes MakeGameMaterial(const GameMaterial& material);
// The number of fields a kind's record carries in the stream.
unsigned GameMaterialFieldCount(std::uint8_t kind);
// A list whose links are the material keys (-1 for an empty link).
Bytes MakeGameMaterialList(const std::vector<std::uint32_t>& materialKeys);
std::uint32_t FloatBits(float f);

}  // namespace KovaTools
