/*
 * Builds the binary form of AI resources in two layers. The node assembler appends packed 32-bit
 * words to one list, the same form in which a code record holds its nodes. The record, descriptor
 * and name-table writers turn structs into bytes, which the model writer joins into a payload.
 * Keys of other resources stay out of the payload and go to a separate list that carries no
 * positions, so the order in which the writers run is part of the format. Stored memory and the
 * game-object block follow the same split.
 */
#include "tools/lib/ai_writer.h"

#include <cstring>

namespace KovaTools {

// ---------------------------------------------------------------- nodes

std::uint8_t CallClass(std::uint8_t cells)
{
    // The class is a six-bit prefix code whose number of leading one bits is 6 minus the cells:
    // three cells give 56, binary 111000. A count above 6 falls to 63 as well, the same code as no
    // cells.
    switch (cells) {
    case 6:
        return 0;
    case 5:
        return 32;
    case 4:
        return 48;
    case 3:
        return 56;
    case 2:
        return 60;
    case 1:
        return 62;
    default:
        return 63;
    }
}

NodeWriter& NodeWriter::Node(std::uint8_t byte0, std::uint8_t type, std::uint16_t operand)
{
    // The type is cut to six bits, so bits 14 and 15 of the word stay clear. SmallInt(-1) passes
    // byte 0 = 2, type 1 and operand 0xFFFF, which gives 0xFFFF0102.
    m_words.push_back(std::uint32_t(byte0) | (std::uint32_t(type & 0x3F) << 8) | (std::uint32_t(operand) << 16));
    return *this;
}

NodeWriter& NodeWriter::Word(std::uint32_t word)
{
    m_words.push_back(word);
    return *this;
}

NodeWriter& NodeWriter::Float(float value)
{
    // Copies the bit pattern; a numeric conversion would drop the fraction.
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return Word(bits);
}

NodeWriter& NodeWriter::Int(std::int32_t value)
{
    return Node(6, 1, 0).Word(static_cast<std::uint32_t>(value));
}

NodeWriter& NodeWriter::Real(float value)
{
    return Node(8, 1, 0).Float(value);
}

NodeWriter& NodeWriter::Scopes(std::size_t depth)
{
    for (std::size_t i = 0; i < depth; ++i)
        Node(0, 22, 0);
    return *this;
}

NodeWriter& NodeWriter::SmallInt(std::int16_t value)
{
    return Node(2, 1, static_cast<std::uint16_t>(value));
}

NodeWriter& NodeWriter::Text(const std::string& text)
{
    // The extra word leaves room for the terminating zero even when the length is a multiple of 4:
    // "abc" takes one word, "abcd" two, an empty text one. The operand holds this count, so it
    // must fit in 16 bits.
    const std::size_t words = text.size() / 4 + 1;
    Node(11, 1, std::uint16_t(words));
    std::vector<std::uint8_t> bytes(words * 4, 0);
    std::memcpy(bytes.data(), text.data(), text.size());
    for (std::size_t i = 0; i < words; ++i) {
        std::uint32_t w;
        std::memcpy(&w, bytes.data() + 4 * i, 4);
        Word(w);
    }
    return *this;
}

NodeWriter& NodeWriter::Vector(float x, float y, float z)
{
    return Node(9, 1, 0).Float(x).Float(y).Float(z);
}

NodeWriter& NodeWriter::Local(std::uint8_t kind, std::uint16_t offset, bool address)
{
    return Node(kind, address ? 7 : 2, offset);
}

NodeWriter& NodeWriter::ObjectVar(std::uint8_t kind, std::uint16_t offset, bool address)
{
    return Node(kind, address ? 8 : 3, offset);
}

NodeWriter& NodeWriter::StaticVar(std::uint8_t kind, std::uint16_t offset, bool address)
{
    return Node(kind, address ? 9 : 4, offset);
}

NodeWriter& NodeWriter::Assign(std::uint8_t operation, std::uint8_t kind, std::uint8_t valueKind)
{
    return Node(operation, 12, std::uint16_t(kind | (valueKind << 8)));
}

NodeWriter& NodeWriter::Unary(std::uint8_t operation, std::uint8_t kind, bool discard)
{
    return Node(operation, 13, std::uint16_t(kind | ((discard ? 1 : 0) << 8)));
}

NodeWriter& NodeWriter::Binary(std::uint8_t operation, std::uint8_t kind, std::uint8_t rightKind)
{
    return Node(operation, 14, std::uint16_t(kind | (rightKind << 8)));
}

NodeWriter& NodeWriter::Call(std::uint16_t id, std::uint8_t cells, std::uint8_t kind, bool push)
{
    const std::uint8_t cls = CallClass(cells);
    // The six class bits are split: the low three go to bits 1 to 3 of byte 0, the high three to
    // the top of the operand, which leaves 13 bits for the id. One cell gives class 62, so byte 0
    // gains 0x0C and the operand 0xE000.
    const std::uint8_t byte0 = std::uint8_t((push ? 0x80 : 0) | (kind & 0x70) | ((cls & 7) << 1));
    return Node(byte0, 15, std::uint16_t((id & 0x1FFF) | ((cls >> 3) << 13)));
}

NodeWriter& NodeWriter::Wait(std::uint16_t id, std::uint8_t arguments)
{
    return Node(arguments & 7, 20, id);
}

NodeWriter& NodeWriter::ChangeState(std::uint8_t state, bool stop)
{
    return Node(0, 17, std::uint16_t(state | ((stop ? 1 : 0) << 8)));
}

NodeWriter& NodeWriter::Jump(std::int16_t words)
{
    return Node(0, 24, static_cast<std::uint16_t>(words));
}

NodeWriter& NodeWriter::JumpIfFalse(std::int16_t words)
{
    return Node(0, 23, static_cast<std::uint16_t>(words));
}

NodeWriter& NodeWriter::PatchJump(std::size_t at, std::size_t target)
{
    // The distance counts from the jump node itself, not from the word after it: a jump at 5 to a
    // target at 12 stores 7. It must fit in a signed 16-bit number.
    const auto words = static_cast<std::uint16_t>(std::int16_t(std::int64_t(target) - std::int64_t(at)));
    // Only the operand half is replaced, so byte 0 and the type survive. at() throws
    // std::out_of_range if no word has been written at that position yet.
    m_words.at(at) = (m_words.at(at) & 0xFFFFu) | (std::uint32_t(words) << 16);
    return *this;
}

NodeWriter& NodeWriter::Return(std::uint8_t argumentCells, std::uint8_t returnNodes)
{
    return Node(0, 25, std::uint16_t(argumentCells | (returnNodes << 8)));
}

// ---------------------------------------------------------------- models

namespace {

void WriteFieldValue(ByteWriter& w, const AiField& f, std::vector<std::uint32_t>& refs)
{
    // Without bit 0 or bit 6 the field has no initial value, and its descriptor row ends after the
    // flags.
    if (!(f.flags & 0x41))
        return;
    const bool structure = (f.flags & 0x40) != 0;
    const bool reference = (f.flags & 0x80) != 0;
    if (f.size > 4 && !structure) {
        if (reference) {
            // The number of references follows from the size, not from the keys given: a 12-byte
            // field with one key yields that key and two of 0xFFFFFFFF, and surplus keys are
            // dropped. This keeps later references in their places.
            for (std::uint32_t i = 0; i < f.size / 4; ++i)
                refs.push_back(i < f.keys.size() ? f.keys[i] : 0xFFFFFFFFu);
        } else {
            Bytes b = f.bytes;
            // Cut or zero-filled to the declared size, since the next field's row starts right
            // behind these bytes.
            b.resize(f.size, 0);
            w.Raw(b);
        }
        return;
    }
    if (reference && !structure) {
        // Flag 0x100 suppresses the key of a single reference, and nothing goes to the payload in
        // either case. Large reference fields above do not look at this flag.
        if (!(f.flags & 0x100))
            refs.push_back(f.keys.empty() ? 0xFFFFFFFFu : f.keys[0]);
        return;
    }
    w.U32(f.word);
}

void WriteCodeBlock(ByteWriter& w, const AiCodeRecord& record, bool state, std::vector<std::uint32_t>& refs)
{
    if (!record.present) {
        w.U32(0);
        return;
    }
    const Bytes bytes = MakeAiRecord(record, state);
    // The size covers the record and the zero word after it, but not itself. A function without
    // nodes or references has an 8-byte record and is stored with size 12.
    w.U32(static_cast<std::uint32_t>(bytes.size() + 4)).Raw(bytes).U32(0);
    for (const AiCodeRecord::Reference& r : record.references)
        refs.push_back(r.key);
}

}  // namespace

Bytes MakeAiRecord(const AiCodeRecord& record, bool state)
{
    // Word positions inside a record count from its start, so node positions are shifted by the
    // header: two words for a state, which has an exit word, and one for a function.
    const std::uint32_t header = state ? 2 : 1;
    const std::uint32_t list = header + static_cast<std::uint32_t>(record.nodes.size());
    ByteWriter w;
    w.U16(record.locals).U16(static_cast<std::uint16_t>(list));
    // Zero can mean "no exit" because a real exit position is at least 2, even when the exit code
    // is the first node.
    if (state)
        w.U32(record.hasExit ? header + record.exitWord : 0);
    for (std::uint32_t word : record.nodes)
        w.U32(word);
    for (const AiCodeRecord::Reference& r : record.references)
        w.U16(static_cast<std::uint16_t>(header + r.word));
    // 0xFFFF ends the list. With an even number of references a second one is added so that the
    // record fills whole words: two references take four half-words, one takes two.
    w.U16(0xFFFF);
    if (record.references.size() % 2 == 0)
        w.U16(0xFFFF);
    return w.Take();
}

Bytes MakeAiDescriptor(const std::vector<AiField>& fields, std::vector<std::uint32_t>* references)
{
    std::vector<std::uint32_t> refs;
    ByteWriter w;
    w.U32(static_cast<std::uint32_t>(fields.size()));
    for (const AiField& f : fields) {
        w.U32(f.key).U32(f.size).U32(f.offset).U32(f.flags);
        WriteFieldValue(w, f, refs);
    }
    // Keys are appended to what the caller already holds, and a null pointer discards them.
    // MakeAiModelPayload, by contrast, replaces the caller's list.
    if (references)
        references->insert(references->end(), refs.begin(), refs.end());
    return w.Take();
}

Bytes MakeAiNameTable(const std::vector<AiNameRow>& rows)
{
    ByteWriter w;
    w.U32(static_cast<std::uint32_t>(rows.size()));
    for (const AiNameRow& row : rows) {
        w.U32(row.word).U32(static_cast<std::uint32_t>(row.entries.size()));
        for (const AiNameEntry& e : row.entries)
            w.Str(e.name).U32(e.value);
    }
    return w.Take();
}

Bytes MakeAiModelPayload(const AiModel& model, std::vector<std::uint32_t>* references)
{
    std::vector<std::uint32_t> refs;
    ByteWriter w;
    std::uint16_t flags = 0;
    if (model.hasParent)
        flags |= 0x1;
    if (model.hasEntries)
        flags |= 0x4;
    if (model.hasNameTable)
        flags |= 0x8;
    w.U32(model.staticSize).U32(model.objectSize);
    w.U32(static_cast<std::uint32_t>(model.states.size())).U32(static_cast<std::uint32_t>(model.functions.size()));
    w.U16(static_cast<std::uint16_t>(model.usedModels.size())).U16(flags);
    // The sizes decide whether a descriptor is written; fields listed under a size of 0 are left
    // out together with their references.
    if (model.staticSize)
        w.Raw(MakeAiDescriptor(model.staticFields, &refs));
    if (model.objectSize)
        w.Raw(MakeAiDescriptor(model.objectFields, &refs));
    for (const AiCodeRecord& r : model.states)
        WriteCodeBlock(w, r, true, refs);
    for (const AiCodeRecord& r : model.functions)
        WriteCodeBlock(w, r, false, refs);
    // Used models and then the parent come after the references of both descriptors and of all
    // states and functions. Moving this block up would shift every key behind it.
    refs.insert(refs.end(), model.usedModels.begin(), model.usedModels.end());
    if (model.hasParent)
        refs.push_back(model.parentKey);
    if (model.hasEntries)
        w.U8(model.initEntry).U8(model.exitEntry);
    if (model.hasNameTable)
        w.Raw(MakeAiNameTable(model.nameRows));
    if (references)
        *references = std::move(refs);
    return w.Take();
}

Bytes MakeAiModel(const AiModel& model)
{
    EntryOptions options;
    // Must run before MakeEntry, because it fills the reference list that is passed on in the
    // options.
    const Bytes payload = MakeAiModelPayload(model, &options.references);
    options.forceReferenceTable = true;
    return MakeEntry(payload, options);
}

// ---------------------------------------------------------------- stored memory

Bytes MakeAiStoredInstance(const AiStoredInstance& instance, std::vector<std::uint32_t>* references)
{
    ByteWriter w;
    w.U32(static_cast<std::uint32_t>(instance.size()));
    for (const AiStoredEntry& e : instance) {
        w.U32(e.key).U32(e.flags);
        // The length is written as given and is not derived from the bytes, so the caller has to
        // keep the two in agreement.
        if (e.flags & 0x200)
            w.U16(e.length);
        if (e.flags & 0x80) {
            if (references)
                references->insert(references->end(), e.keys.begin(), e.keys.end());
        } else if (e.bytes.empty()) {
            // An entry without bytes still takes up a value, a zero word, whatever its length
            // says.
            w.U32(0);
        } else {
            w.Raw(e.bytes);
        }
    }
    return w.Take();
}

Bytes MakeAiStoredMemory(const std::vector<AiStoredInstance>& instances)
{
    EntryOptions options;
    ByteWriter w;
    // The instances share one reference list and follow each other without a count in front.
    for (const AiStoredInstance& i : instances)
        w.Raw(MakeAiStoredInstance(i, &options.references));
    options.forceReferenceTable = true;
    return MakeEntry(w.Data(), options);
}

// ---------------------------------------------------------------- the block of a game object

void AppendAiBlock(const AiBlock& block, ByteWriter* payload, std::vector<std::uint32_t>* references)
{
    const std::uint32_t models =
        block.modelCount >= 0 ? static_cast<std::uint32_t>(block.modelCount) : static_cast<std::uint32_t>(block.modelKeys.size());
    // The short form has four bits for the model count, two for the priority and eight for the
    // track mask; anything larger forces the long form.
    const bool longForm = block.longForm || block.trackMask > 0xFF || models > 15 || block.priority > 3;
    payload->U8(static_cast<std::uint8_t>(block.trackMask & 0xFF));
    if (longForm) {
        // 0xFF marks the long form. A short-form byte can't equal it, as its bit 4 stays clear:
        // two models, priority 3 and stored memory give 0xE2, and the highest possible value is
        // 0xEF.
        payload->U8(0xFF).U8(static_cast<std::uint8_t>(models)).U8(block.priority);
        // Bit 0 tells whether memory is stored, and mask bits 8 to 14 move to bits 1 to 7, so a
        // mask of 0x0100 gives 0x02 here.
        payload->U8(static_cast<std::uint8_t>((block.stored ? 1 : 0) | (((block.trackMask >> 8) & 0x7F) << 1)));
    } else {
        payload->U8(static_cast<std::uint8_t>(models | (block.priority << 5) | (block.stored ? 0x80 : 0)));
    }
    for (const AiBlockTrack& t : block.tracks)
        payload->U8(t.slot).U8(t.state);
    references->insert(references->end(), block.modelKeys.begin(), block.modelKeys.end());
    if (block.stored) {
        references->push_back(block.storedKey);
        payload->U32(block.storedMask);
        // One key for each marked slot that exists: mask 5 with two models adds one key, though
        // the mask is written whole. The bound of 32 keeps the shift within the width of the mask.
        for (std::uint32_t i = 0; i < models && i < 32; ++i)
            if (block.storedMask & (1u << i))
                references->push_back(block.storedSkippedKey);
    }
}

Bytes MakeAiBlockEntry(const AiBlock& block)
{
    EntryOptions options;
    ByteWriter w;
    AppendAiBlock(block, &w, &options.references);
    options.forceReferenceTable = true;
    return MakeEntry(w.Data(), options);
}

}  // namespace KovaTools
