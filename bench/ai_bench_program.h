#pragma once
// The AI benchmarks' state body: a loop of arithmetic on local variables, a
// case, an engine-function call and jumps.
//   i = 0; sum = 0;
//   while (i < kAiBenchLoops) { sum = sum + i * 3; switch (i & 3) { case 0: sum = sum + f(); } i++; }
#include <cstdint>
#include <vector>

#include "tools/lib/ai_writer.h"

constexpr std::int32_t kAiBenchLoops = 1000;
constexpr std::uint16_t kAiBenchFunction = 100;
// The key of the model holding the body, as the benchmark's module knows it.
constexpr std::uint32_t kAiBenchModelKey = 0x00B50000u;

inline std::vector<std::uint32_t> AiBenchProgram()
{
    KovaTools::NodeWriter w;
    w.Assign(1, 6).Local(6, 0, true).Int(0);
    w.Assign(1, 6).Local(6, 4, true).Int(0);
    const std::size_t loop = w.Position();
    w.JumpIfFalse(0).Binary(15, 6).Local(6, 0).Int(kAiBenchLoops);
    w.Assign(1, 6).Local(6, 4, true).Binary(1, 6).Local(6, 4).Binary(3, 6).Local(6, 0).Int(3);
    w.Binary(6, 6).Local(6, 0).Int(3);
    const std::size_t cases = w.Position();
    w.Node(1, 29, 0).Jump(0).Node(3, 29, 0).Jump(0);
    const std::size_t zero = w.Position();
    w.Assign(1, 6).Local(6, 4, true).Binary(1, 6).Local(6, 4).Call(kAiBenchFunction, 0, 0x10);
    const std::size_t next = w.Position();
    w.Unary(6, 6, true).Local(6, 0, true);
    const std::size_t back = w.Position();
    w.Jump(0);
    const std::size_t end = w.Position();
    w.Return();
    std::vector<std::uint32_t> words = w.Words();
    auto Patch = [&](std::size_t at, std::size_t to) {
        words[at] = (words[at] & 0xFFFF) |
                    (std::uint32_t(std::uint16_t(std::int32_t(to) - std::int32_t(at))) << 16);
    };
    Patch(loop, end);
    Patch(cases + 1, zero);
    Patch(cases + 3, next);
    Patch(back, loop);
    return words;
}

// The model: one state running the body with two locals.
inline KovaTools::AiModel AiBenchModel()
{
    KovaTools::AiModel m;
    KovaTools::AiCodeRecord r;
    r.locals = 2;
    r.nodes = AiBenchProgram();
    m.states = {r};
    return m;
}
