#pragma once
// The AI translator: reads AI models (type 1312) as the model writer writes
// them and writes the C++ of the AI module that runs them as machine code.
// One behaviour class per model, each state a function doing what its nodes
// do: engine functions through the boot block's table with the same cells,
// kinds and masks, waits recorded through services slot 9 and resumed
// through the state value (at most 15 resume points a state), state changes
// through slots 28 and 29 (the change taken before the exit code), the gates through slots 13 to 15; plus AI_BootDLL and the
// interface object that maps each model key to its behaviour.
//
// It covers the node types our AI code uses; any other node stops the
// translation with an error naming the model key, the state and the node
// offset.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/big_writer.h"

namespace KovaTools {

// A state or function record as stored: its words (header included) and the
// keys its reference words name.
struct AiReadRecord {
    bool present = false;
    std::uint16_t locals = 0;
    std::uint32_t exitWord = 0;   // states: first word of the exit code (0: none)
    std::uint32_t firstWord = 0;  // first node word (2 for states, 1 for functions)
    std::uint32_t endWord = 0;    // the reference list's word
    std::vector<std::uint32_t> words;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> references;  // {word, key}
};

struct AiReadModel {
    std::uint32_t key = 0;
    std::uint32_t staticSize = 0;
    std::uint32_t objectSize = 0;
    std::vector<AiReadRecord> states;
    std::vector<AiReadRecord> functions;
    bool hasParent = false;
    std::uint32_t parentKey = 0xFFFFFFFFu;
};

// The {key, entry} pairs of a type in a big file's bytes (the packed key
// table with plain positions, as the big writer writes it).
bool ReadBigEntries(const Bytes& big, std::uint16_t type, std::vector<std::pair<std::uint32_t, Bytes>>* entries,
                    std::string* error);
// A model entry; false with the reason when it is damaged or compressed.
bool ReadAiModelEntry(std::uint32_t key, const Bytes& entry, AiReadModel* model, std::string* error);
// The module's source; false with the reason (model key, state, node offset)
// when a model holds what the translator does not cover. A model holding a
// node nested deeper than the engine runs (AI_C_ulNestingLevels) is left
// out, with a line in *notes naming it, its state and the node: the engine
// refuses it as it reads it, in either mode. The models inheriting from it,
// which the engine runs without it, are left out too, a line each, and so is
// a model whose line of parents leads back to a model of it or runs past
// AI_C_ulParentLine models, which the engine runs without inheritance.
bool TranslateAiModels(const std::vector<AiReadModel>& models, std::string* source, std::string* error,
                       std::vector<std::string>* notes = nullptr);

// Seals a built module for the engine's check: appends "KOVAAIMS", the CRC-32
// of every byte before it and their count (little-endian), replacing a seal
// it already ends with. The module's bytes as they are sealed.
Bytes SealAiModule(const Bytes& module);
// The same on a file, in place; false with the reason.
bool SealAiModuleFile(const std::string& path, std::string* error);

}  // namespace KovaTools
