/*
 * Serialises shader tables and one small fixed microcode blob into byte vectors. Every 32-bit
 * value goes through Put32, which shifts bytes out lowest first, so the result does not depend on
 * the host's byte order.
 */
#include "tools/lib/shader_writer.h"

namespace KovaTools {

namespace {

void Put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

Bytes MakeTinyMicrocode(std::uint32_t executionModel)
{
    constexpr std::uint32_t kEndWord = 0x0000FFFF;
    const std::uint32_t words[] = {
        0x07230203, 0x00010000, 0, 4, 0,  // magic, version 1.0, generator, id bound, reserved
        (5u << 16) | 15, executionModel, 1, 0x6E69616D, 0,  // OpEntryPoint model %1 "main"
        (5u << 16) | 54, 2, 1, 0, 3,  // OpFunction %2 %1 None %3
        (1u << 16) | 56,  // OpFunctionEnd
        kEndWord,
    };
    Bytes b;
    for (std::uint32_t w : words)
        Put32(b, w);
    return b;
}

Bytes MakeShaderTable(std::uint8_t kind, const std::vector<ShaderTableEntry>& entries)
{
    // Braces with a single byte select the list constructor: one byte holding kind, not kind bytes
    // of zero.
    Bytes b{kind};
    // The count keeps 16 bits, low byte first: 300 entries give 0x2C, 0x01.
    b.push_back(static_cast<std::uint8_t>(entries.size()));
    b.push_back(static_cast<std::uint8_t>(entries.size() >> 8));
    for (const ShaderTableEntry& e : entries) {
        Put32(b, static_cast<std::uint32_t>(e.code.size()));
        if (e.code.empty())
            continue;
        b.insert(b.end(), e.code.begin(), e.code.end());
        Put32(b, e.key);
    }
    return b;
}

}  // namespace KovaTools
