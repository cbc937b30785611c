#pragma once
// Writers of the AI resources: models (type 1312) with their descriptors,
// code records, used models, parent, entries and name table; stored memory
// (type 1334); the AI block stored inside a game-object entry; and a node
// assembler for the code of states and functions. References (resources a
// descriptor, a code record, the used-model list or the parent names) are
// gathered in the order the engine reads them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/lib/big_writer.h"

namespace KovaTools {

constexpr std::uint16_t kTypeAiModel = 1312;
constexpr std::uint16_t kTypeAiStoredMemory = 1334;

// ---------------------------------------------------------------- nodes

// Node word: byte 0 | type << 8 | operand << 16, some followed by extension
// words. Positions are word indexes in the node list.
class NodeWriter {
public:
    NodeWriter& Node(std::uint8_t byte0, std::uint8_t type, std::uint16_t operand);
    NodeWriter& Word(std::uint32_t word);
    NodeWriter& Float(float value);

    // Constants (type 1): a 32-bit int (kind 6, extension word), a float
    // (kind 8), a small int kept in the operand (kind 2, sign-extended).
    NodeWriter& Int(std::int32_t value);
    NodeWriter& Real(float value);
    NodeWriter& SmallInt(std::int16_t value);
    // A text constant (kind 11) stored after the node, zero-terminated and
    // padded to whole words.
    NodeWriter& Text(const std::string& text);
    // A vector constant (kind 9): the three floats follow the node.
    NodeWriter& Vector(float x, float y, float z);
    // Variables: local (types 2 / 7), object (3 / 8) and static (4 / 9), by
    // kind and byte offset; address pushes the address.
    NodeWriter& Local(std::uint8_t kind, std::uint16_t offset, bool address = false);
    NodeWriter& ObjectVar(std::uint8_t kind, std::uint16_t offset, bool address = false);
    NodeWriter& StaticVar(std::uint8_t kind, std::uint16_t offset, bool address = false);
    // Expressions: assignment (type 12, target node then value node follow),
    // unary (13) and binary operations (14).
    NodeWriter& Assign(std::uint8_t operation, std::uint8_t kind, std::uint8_t valueKind = 0);
    NodeWriter& Unary(std::uint8_t operation, std::uint8_t kind, bool discard = false);
    NodeWriter& Binary(std::uint8_t operation, std::uint8_t kind, std::uint8_t rightKind = 0);
    // Engine-function call (type 15) taking `cells` argument cells (0 to 6),
    // result kind (0x00 to 0x70), pushing its result when asked.
    NodeWriter& Call(std::uint16_t id, std::uint8_t cells, std::uint8_t kind, bool push = true);
    // Wait for condition `id` on `arguments` argument cells (type 20).
    NodeWriter& Wait(std::uint16_t id, std::uint8_t arguments);
    // State change (type 17) to a state; with `stop` the new state runs next frame.
    NodeWriter& ChangeState(std::uint8_t state, bool stop = true);
    // Jumps (types 24 and 23) by signed words from the jumping node.
    NodeWriter& Jump(std::int16_t words);
    NodeWriter& JumpIfFalse(std::int16_t words);
    // Scopes (type 22) nested `depth` deep, without object or model: the
    // node written next is the innermost one's body.
    NodeWriter& Scopes(std::size_t depth);
    // Return (type 25): argument cells dropped, return-expression nodes run.
    NodeWriter& Return(std::uint8_t argumentCells = 0, std::uint8_t returnNodes = 0);

    // Points the jump node written at `at` to the node at `target` (a
    // forward jump written before its target was known).
    NodeWriter& PatchJump(std::size_t at, std::size_t target);

    std::size_t Position() const { return m_words.size(); }
    const std::vector<std::uint32_t>& Words() const { return m_words; }

private:
    std::vector<std::uint32_t> m_words;
};

// The class bits of a call taking n cells (the widest class that gives n).
std::uint8_t CallClass(std::uint8_t cells);

// ---------------------------------------------------------------- models

// A state or function record. `references` are {word position in the
// nodes, key}: the engine writes each key's loaded resource into that word.
struct AiCodeRecord {
    bool present = true;                      // false: stored as size 0 (inherited)
    std::uint16_t locals = 0;
    std::vector<std::uint32_t> nodes;
    std::uint32_t exitWord = 0;               // state records: exit code position in the nodes (0: none)
    bool hasExit = false;
    struct Reference {
        std::uint32_t word;
        std::uint32_t key;
    };
    std::vector<Reference> references;

    // A record stored as size 0: its model inherits it.
    static AiCodeRecord Inherited()
    {
        AiCodeRecord r;
        r.present = false;
        return r;
    }
};

// A descriptor field. The initial value is written as the flags say: a word
// (`word`) for sizes up to 4 and structures, `bytes` for larger fields, or
// references (`keys`, one per 4 bytes of a large field) with flag 0x80.
struct AiField {
    AiField(std::uint32_t key_ = 0, std::uint32_t size_ = 4, std::uint32_t offset_ = 0, std::uint32_t flags_ = 0,
            std::uint32_t word_ = 0, Bytes bytes_ = {}, std::vector<std::uint32_t> keys_ = {})
        : key(key_), size(size_), offset(offset_), flags(flags_), word(word_), bytes(std::move(bytes_)),
          keys(std::move(keys_))
    {
    }
    std::uint32_t key;
    std::uint32_t size;
    std::uint32_t offset;
    std::uint32_t flags;
    std::uint32_t word;
    Bytes bytes;
    std::vector<std::uint32_t> keys;
};

struct AiNameEntry {
    std::string name;
    std::uint32_t value = 0;
};
struct AiNameRow {
    std::uint32_t word = 0;
    std::vector<AiNameEntry> entries;
};

struct AiModel {
    std::uint32_t staticSize = 0;
    std::uint32_t objectSize = 0;
    std::vector<AiField> staticFields;        // written when staticSize is not 0
    std::vector<AiField> objectFields;        // written when objectSize is not 0
    std::vector<AiCodeRecord> states;
    std::vector<AiCodeRecord> functions;
    std::vector<std::uint32_t> usedModels;
    bool hasParent = false;
    std::uint32_t parentKey = 0xFFFFFFFFu;
    bool hasEntries = false;
    std::uint8_t initEntry = 255;
    std::uint8_t exitEntry = 255;
    bool hasNameTable = false;
    std::vector<AiNameRow> nameRows;
};

// The bytes of one record (header, nodes, reference list), as the engine
// keeps it.
Bytes MakeAiRecord(const AiCodeRecord& record, bool state);
// The payload, and the references it reads, in order.
Bytes MakeAiModelPayload(const AiModel& model, std::vector<std::uint32_t>* references);
// The entry (header, reference table, payload).
Bytes MakeAiModel(const AiModel& model);
// A descriptor alone (count, fields, values), with its references.
Bytes MakeAiDescriptor(const std::vector<AiField>& fields, std::vector<std::uint32_t>* references);
Bytes MakeAiNameTable(const std::vector<AiNameRow>& rows);

// ---------------------------------------------------------------- stored memory

// A stored entry: field key, flags (bit 9 writes the 16-bit length), then the
// value: `bytes` (4 for a word), or `keys` with flag 0x80.
struct AiStoredEntry {
    AiStoredEntry(std::uint32_t key_ = 0, std::uint32_t flags_ = 0, std::uint16_t length_ = 4, Bytes bytes_ = {},
                  std::vector<std::uint32_t> keys_ = {})
        : key(key_), flags(flags_), length(length_), bytes(std::move(bytes_)), keys(std::move(keys_))
    {
    }
    std::uint32_t key;
    std::uint32_t flags;
    std::uint16_t length;
    Bytes bytes;
    std::vector<std::uint32_t> keys;
};
using AiStoredInstance = std::vector<AiStoredEntry>;

Bytes MakeAiStoredInstance(const AiStoredInstance& instance, std::vector<std::uint32_t>* references);
// Type 1334: one instance per marked model slot, in slot order.
Bytes MakeAiStoredMemory(const std::vector<AiStoredInstance>& instances);

// ---------------------------------------------------------------- the block of a game object

struct AiBlockTrack {
    std::uint8_t slot = 0;
    std::uint8_t state = 0;
};
struct AiBlock {
    std::uint16_t trackMask = 0;              // bits 0-7, or 0-14 in the long form
    bool longForm = false;                    // forced by mask bits above 7 or more than 15 models
    std::uint8_t priority = 3;                // 0 to 3 in the short form
    std::vector<AiBlockTrack> tracks;         // one per set mask bit, in track order
    std::vector<std::uint32_t> modelKeys;
    bool stored = false;
    std::uint32_t storedKey = 0xFFFFFFFFu;
    std::uint32_t storedMask = 0;             // model slots whose memory is stored
    std::uint32_t storedSkippedKey = 0xFFFFFFFFu;  // the key written per stored slot (skipped)
    int modelCount = -1;                      // -1: the number of model keys
};
// Appends the stored block to a game-object payload and its references.
void AppendAiBlock(const AiBlock& block, ByteWriter* payload, std::vector<std::uint32_t>* references);
// An entry holding only the stored block.
Bytes MakeAiBlockEntry(const AiBlock& block);

}  // namespace KovaTools
