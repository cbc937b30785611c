#pragma once
// The AI benchmarks' state bodies. The main one: a loop of arithmetic on
// local variables, a case, an engine-function call and jumps.
//   i = 0; sum = 0;
//   while (i < kAiBenchLoops) { sum = sum + i * 3; switch (i & 3) { case 0: sum = sum + f(); } i++; }
// The text one: a loop of comparisons of a text the engine holds with a
// constant, its count handed to an engine function at the end.
//   i = 0; n = 0;
//   while (i < kAiBenchCompares) { n = n + (text() == "Kova engine"); i++ } count(n);
#include <cstdint>
#include <vector>

#include "tools/lib/ai_writer.h"

constexpr std::int32_t kAiBenchLoops = 1000;
constexpr std::uint16_t kAiBenchFunction = 100;
// The key of the model holding the body, as the benchmark's module knows it.
constexpr std::uint32_t kAiBenchModelKey = 0x00B50000u;
constexpr std::int32_t kAiBenchCompares = 10000;
constexpr std::uint16_t kAiBenchTextFunction = 101;   // answers the cell of kAiBenchText, held by the engine
constexpr std::uint16_t kAiBenchCountFunction = 102;  // takes the count of equal compares
constexpr std::uint32_t kAiBenchCompareKey = 0x00B50001u;
constexpr char kAiBenchText[] = "Kova engine";

// Points the jump written at `at` to the node at `to`.
inline void AiBenchPatch(std::vector<std::uint32_t>& words, std::size_t at, std::size_t to)
{
    words[at] = (words[at] & 0xFFFF) | (std::uint32_t(std::uint16_t(std::int32_t(to) - std::int32_t(at))) << 16);
}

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
    AiBenchPatch(words, loop, end);
    AiBenchPatch(words, cases + 1, zero);
    AiBenchPatch(words, cases + 3, next);
    AiBenchPatch(words, back, loop);
    return words;
}

inline std::vector<std::uint32_t> AiBenchCompareProgram()
{
    KovaTools::NodeWriter w;
    w.Assign(1, 6).Local(6, 0, true).Int(0);
    w.Assign(1, 6).Local(6, 4, true).Int(0);
    const std::size_t loop = w.Position();
    w.JumpIfFalse(0).Binary(15, 6).Local(6, 0).Int(kAiBenchCompares);
    w.Assign(1, 6).Local(6, 4, true).Binary(1, 6).Local(6, 4);
    w.Binary(14, 11).Call(kAiBenchTextFunction, 0, 0x10).Text(kAiBenchText);
    w.Unary(6, 6, true).Local(6, 0, true);
    const std::size_t back = w.Position();
    w.Jump(0);
    const std::size_t end = w.Position();
    w.Call(kAiBenchCountFunction, 1, 0x10, false).Local(6, 4);
    w.Return();
    std::vector<std::uint32_t> words = w.Words();
    AiBenchPatch(words, loop, end);
    AiBenchPatch(words, back, loop);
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

inline KovaTools::AiModel AiBenchCompareModel()
{
    KovaTools::AiModel m = AiBenchModel();
    m.states[0].nodes = AiBenchCompareProgram();
    return m;
}
