#pragma once
// The entries the AI formats' fuzz target puts beside the fuzzed one, and its
// seed test too: two models (B derives from A), a resource, a material and a
// game-object entry whose AI block holds both models and names the fuzzed
// stored memory. A's state is valid code whose value word takes the
// material, so that both models load and B gets its parent: a fuzzed model
// naming either, and fuzzed stored memory for the block, reach their code.
#include <cstdint>

#include "tools/lib/ai_writer.h"

namespace ai_formats_fuzz {

constexpr std::uint32_t kModelA = 0x10;
constexpr std::uint32_t kModelB = 0x11;
constexpr std::uint32_t kThing = 0x20;
constexpr std::uint32_t kMaterial = 0x21;
constexpr std::uint32_t kFixedBlock = 0x30;
constexpr std::uint32_t kFuzzedModel = 0x1000;
constexpr std::uint32_t kFuzzedStored = 0x1001;
constexpr std::uint32_t kFuzzedBlock = 0x1002;
constexpr std::uint16_t kTypeBlock = 0x7A7A;
constexpr std::uint16_t kTypeThing = 0x7B7B;
constexpr std::uint16_t kTypeMaterial = 13364;

inline void AddFixture(KovaTools::BigFileWriter& w)
{
    using namespace KovaTools;
    AiModel a;
    a.objectSize = 16;
    a.objectFields = {{1, 4, 0, 0x3, 5}, {2, 8, 4, 0x83, 0, {}, {kThing, kMaterial}}, {3, 4, 12, 0x2}};
    a.staticSize = 8;
    a.staticFields = {{4, 4, 0, 0x1, 9}, {5, 4, 4, 0x81, 0, {}, {kMaterial}}};
    // The material's cell kept in a local: the constant's value word (3)
    // takes the reference; then the return.
    AiCodeRecord state;
    state.locals = 1;
    state.nodes = NodeWriter().Assign(1, 33).Local(33, 0, true).Int(0).Return().Words();
    state.references = {{3, kMaterial}};
    a.states = {state};
    AiModel b;
    b.objectSize = 8;
    b.objectFields = {{1, 4, 0, 0x2}, {2, 4, 4, 0x83, 0, {}, {kMaterial}}};
    b.usedModels = {kModelA};
    b.hasParent = true;
    b.parentKey = kModelA;
    AiBlock block;
    block.trackMask = 0x3;
    block.tracks = {{0, 0}, {1, 0}};
    block.modelKeys = {kModelA, kModelB};
    block.stored = true;
    block.storedKey = kFuzzedStored;
    block.storedMask = 0x3;

    w.Add(kModelA, kTypeAiModel, MakeAiModel(a));
    w.Add(kModelB, kTypeAiModel, MakeAiModel(b));
    w.Add(kThing, kTypeThing, MakeEntry(Bytes(4, 1)));
    w.Add(kMaterial, kTypeMaterial, MakeEntry(Bytes(4, 2)));
    w.Add(kFixedBlock, kTypeBlock, MakeAiBlockEntry(block));
}

}  // namespace ai_formats_fuzz
