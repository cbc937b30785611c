#include "tools/lib/ai_translate.h"

#include "engine/ai/ai_module_interface.h"
#include "platform/aimodule/aim_values.h"

#include <lzo/lzo1x.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace KovaTools {

namespace {

// ---------------------------------------------------------------- reading

// Little-endian fields one by one, every length checked before reading.
class Reader {
public:
    Reader(const std::uint8_t* p, std::size_t n) : m_p(p), m_n(n) {}
    bool Has(std::size_t n) const { return n <= m_n - m_at; }
    bool Skip(std::size_t n)
    {
        if (!Has(n))
            return Fail();
        m_at += n;
        return true;
    }
    bool U8(std::uint8_t* v)
    {
        if (!Has(1))
            return Fail();
        *v = m_p[m_at++];
        return true;
    }
    bool U16(std::uint16_t* v)
    {
        if (!Has(2))
            return Fail();
        *v = std::uint16_t(m_p[m_at] | (m_p[m_at + 1] << 8));
        m_at += 2;
        return true;
    }
    bool U32(std::uint32_t* v)
    {
        if (!Has(4))
            return Fail();
        *v = std::uint32_t(m_p[m_at]) | std::uint32_t(m_p[m_at + 1]) << 8 | std::uint32_t(m_p[m_at + 2]) << 16 |
             std::uint32_t(m_p[m_at + 3]) << 24;
        m_at += 4;
        return true;
    }
    std::size_t At() const { return m_at; }
    const std::uint8_t* Here() const { return m_p + m_at; }
    bool Failed() const { return m_failed; }

private:
    bool Fail()
    {
        m_failed = true;
        return false;
    }
    const std::uint8_t* m_p;
    std::size_t m_n;
    std::size_t m_at = 0;
    bool m_failed = false;
};

// The largest payload the engine's loader expands.
constexpr std::uint32_t kMaxExpandedEntry = 0x2FFFFFD;

bool LzoExpand(const std::uint8_t* in, std::size_t size, std::uint32_t expanded, Bytes* out)
{
    static const bool s_ready = lzo_init() == LZO_E_OK;
    if (!s_ready)
        return false;
    out->resize(expanded);
    lzo_uint length = expanded;
    return lzo1x_decompress_safe(in, size, out->data(), &length, nullptr) == LZO_E_OK && length == expanded;
}

bool Error(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// Every byte as an octal escape: the text is safe in a C++ string literal
// whatever it holds (the literal's own zero follows the text's).
std::string Escaped(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += '\\';
        out += char('0' + ((c >> 6) & 7));
        out += char('0' + ((c >> 3) & 7));
        out += char('0' + (c & 7));
    }
    return out;
}

std::string Hex(std::uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

// Skips a descriptor, counting the references its values take.
bool SkipDescriptor(Reader& r, std::size_t* references)
{
    std::uint32_t count = 0;
    if (!r.U32(&count) || count > 100000)
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t key, size, offset, flags;
        if (!r.U32(&key) || !r.U32(&size) || !r.U32(&offset) || !r.U32(&flags))
            return false;
        if (!(flags & 0x41))
            continue;
        const bool structure = (flags & 0x40) != 0;
        const bool reference = (flags & 0x80) != 0;
        if (size > 4 && !structure) {
            if (reference)
                *references += size / 4;
            else if (!r.Skip(size))
                return false;
            continue;
        }
        if (reference && !structure) {
            if (!(flags & 0x100))
                ++*references;
            continue;
        }
        if (!r.Skip(4))
            return false;
    }
    return true;
}

bool ReadRecord(Reader& r, bool state, AiReadRecord* out, std::vector<std::uint32_t>* positions)
{
    std::uint32_t length = 0;
    if (!r.U32(&length))
        return false;
    if (length == 0)
        return true;
    if (length < 8 || !r.Has(length))
        return false;
    Reader b(r.Here(), length - 4);
    r.Skip(length);
    std::uint16_t locals = 0, list = 0;
    if (!b.U16(&locals) || !b.U16(&list))
        return false;
    out->present = true;
    out->locals = locals;
    out->firstWord = state ? 2 : 1;
    if (state && !b.U32(&out->exitWord))
        return false;
    if (list < out->firstWord || std::size_t(list) * 4 > std::size_t(length) - 4)
        return false;
    out->endWord = list;
    out->words.assign(list, 0);
    Reader w(b.Here() - 4u * out->firstWord, std::size_t(length - 4));
    for (std::uint32_t i = 0; i < list; ++i)
        if (!w.U32(&out->words[i]))
            return false;
    if (out->exitWord && (out->exitWord < out->firstWord || out->exitWord >= list))
        return false;
    Reader p(b.Here() - 4u * out->firstWord + 4u * list, std::size_t(length - 4) - 4u * list);
    for (;;) {
        std::uint16_t at = 0;
        if (!p.U16(&at))
            return false;
        if (at == 0xFFFF)
            break;
        if (at < out->firstWord || at >= list)
            return false;
        positions->push_back(at);
    }
    return true;
}

}  // namespace

bool ReadBigEntries(const Bytes& big, std::uint16_t type, std::vector<std::pair<std::uint32_t, Bytes>>* entries,
                    std::string* error)
{
    Reader r(big.data(), big.size());
    std::uint16_t version = 0;
    std::uint8_t packed = 0, enabled = 0;
    std::uint32_t count = 0;
    if (!r.U16(&version) || !r.U8(&packed) || !r.U8(&enabled) || !r.U32(&count) || !r.Skip(104 - 8))
        return Error(error, "the big file's header is short");
    if (!packed)
        return Error(error, "the big file's key table is not in the packed form");
    std::uint16_t types[256];
    for (std::uint16_t& t : types)
        if (!r.U16(&t))
            return Error(error, "the big file's type table is short");
    if (count > (big.size() - r.At()) / 12)
        return Error(error, "the big file's key table runs past its end");
    const std::size_t dataStart = r.At() + std::size_t(count) * 12;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t code, key, typeAndSize;
        r.U32(&code);
        r.U32(&key);
        r.U32(&typeAndSize);
        if (types[typeAndSize >> 24] != type)
            continue;
        if (code >= 0xFE000000u)
            return Error(error, "entry " + Hex(key) + " is stored in copies");
        const std::size_t at = dataStart + code, size = typeAndSize & 0xFFFFFFu;
        if (at > big.size() || size > big.size() - at)
            return Error(error, "entry " + Hex(key) + " runs past the end of the big file");
        entries->emplace_back(key, Bytes(big.begin() + std::ptrdiff_t(at), big.begin() + std::ptrdiff_t(at + size)));
    }
    return true;
}

bool ReadAiModelEntry(std::uint32_t key, const Bytes& entry, AiReadModel* model, std::string* error)
{
    const std::string where = "model " + Hex(key) + ": ";
    Reader r(entry.data(), entry.size());
    std::uint8_t version = 0, flags = 0, skipped = 0;
    if (!r.U8(&version) || !r.U8(&flags) || version != 1)
        return Error(error, where + "not an entry of version 1");
    if ((flags & 0x1) && !r.U8(&skipped))
        return Error(error, where + "short entry header");
    std::uint32_t expanded = 0;
    if ((flags & 0x8) && !r.U32(&expanded))
        return Error(error, where + "short entry header");
    std::vector<std::uint32_t> refs;
    if (flags & 0x2) {
        std::uint16_t n = 0;
        if (!r.U16(&n))
            return Error(error, where + "short reference table");
        refs.resize(n);
        for (std::uint32_t& k : refs)
            if (!r.U32(&k))
                return Error(error, where + "short reference table");
    }
    if (flags & 0x4) {
        std::uint32_t n = 0;
        if (!r.U32(&n) || n < 4 || !r.Skip(n - 4))
            return Error(error, where + "short skipped block");
    }
    // A compression word that differs from the payload's size announces an
    // LZO1X payload of that many bytes, as the engine's loader reads it.
    Bytes payload;
    if ((flags & 0x8) && expanded != entry.size() - r.At()) {
        if (expanded > kMaxExpandedEntry || !LzoExpand(r.Here(), entry.size() - r.At(), expanded, &payload))
            return Error(error, where + "the compressed payload does not expand to its announced " +
                                    std::to_string(expanded) + " bytes");
        r = Reader(payload.data(), payload.size());
    }
    model->key = key;
    std::uint32_t states = 0, functions = 0;
    std::uint16_t used = 0, modelFlags = 0;
    if (!r.U32(&model->staticSize) || !r.U32(&model->objectSize) || !r.U32(&states) || !r.U32(&functions) ||
        !r.U16(&used) || !r.U16(&modelFlags) || states > 255 || functions > 4096)
        return Error(error, where + "damaged model header");
    std::size_t nextRef = 0;
    if (model->staticSize && !SkipDescriptor(r, &nextRef))
        return Error(error, where + "damaged static descriptor");
    if (model->objectSize && !SkipDescriptor(r, &nextRef))
        return Error(error, where + "damaged object descriptor");
    auto readAll = [&](std::uint32_t n, bool state, std::vector<AiReadRecord>* out) {
        out->resize(n);
        for (AiReadRecord& rec : *out) {
            std::vector<std::uint32_t> positions;
            if (!ReadRecord(r, state, &rec, &positions))
                return false;
            for (std::uint32_t at : positions) {
                if (nextRef >= refs.size())
                    return false;
                rec.references.emplace_back(at, refs[nextRef++]);
            }
        }
        return true;
    };
    if (!readAll(states, true, &model->states))
        return Error(error, where + "damaged state record");
    if (!readAll(functions, false, &model->functions))
        return Error(error, where + "damaged function record");
    nextRef += used;
    model->hasParent = (modelFlags & 0x1) != 0;
    if (model->hasParent) {
        if (nextRef >= refs.size())
            return Error(error, where + "the parent's key is missing");
        model->parentKey = refs[nextRef];
    }
    return true;
}

// ---------------------------------------------------------------- translating

namespace {

constexpr std::uint32_t kMaxDepth = 128;
constexpr std::uint32_t kMaxResumes = 15;

std::uint32_t KindSize(std::uint8_t k)
{
    if (k == 1 || k == 2 || k == 3)
        return 1;
    if (k == 4 || k == 5 || k == 32)
        return 2;
    if (k == 6 || k == 7 || k == 8 || k == 11 || (k >= 12 && k <= 24) || k == 33 || k == 34 || (k >= 65 && k <= 87) ||
        (k >= 96 && k <= 99))
        return 4;
    if (k == 9)
        return 12;
    if (k == 10)
        return 64;
    return 0;
}

// Argument cells of a call's class: 6 minus the leading one bits of its 6 bits.
std::uint32_t ClassCells(std::uint8_t byte0, std::uint16_t operand)
{
    const std::uint32_t c = std::uint32_t(((operand >> 13) << 3) | ((byte0 >> 1) & 7));
    std::uint32_t ones = 0;
    for (int b = 5; b >= 0 && ((c >> b) & 1); --b)
        ++ones;
    return ones >= 6 ? 0 : 6 - ones;
}

class StateWriter {
public:
    StateWriter(const std::map<std::uint32_t, const AiReadModel*>& models, const AiReadModel& head,
                const AiReadRecord& record, std::uint32_t state, bool exitCode)
        : m_models(models), m_head(head), m_record(record), m_state(state), m_exit(exitCode)
    {
        for (const auto& [word, key] : record.references)
            m_references[word] = key;
    }

    bool Write(const std::string& name, std::ostringstream* out, std::string* error)
    {
        // A first writing finds where blocks begin (every jump's target), so
        // the path that falls into one pays its nodes there.
        if (!m_blockStartsKnown) {
            StateWriter finder(m_models, m_head, m_record, m_state, m_exit);
            finder.m_blockStartsKnown = true;
            std::ostringstream unused;
            std::string ignored;
            if (finder.Write(name, &unused, &ignored))
                for (const auto& [t, depth] : finder.m_targets)
                    m_blockStarts.insert(t);
            m_blockStartsKnown = true;
        }
        const std::uint32_t first = m_exit ? m_record.exitWord : m_record.firstWord;
        const std::uint32_t end = (!m_exit && m_record.exitWord) ? m_record.exitWord : m_record.endWord;
        std::uint32_t w = first;
        while (w < end) {
            if (!Statement(w))
                return Error(error, m_error);
            m_called = false;
            if (!Node(w, &w))
                return Error(error, m_error);
            if (m_called)
                m_body << "    if (r.fresh && *g_pucInterrupted) return -1;\n";
        }
        if (!Statement(end))
            return Error(error, m_error);
        m_body << Charge() << "    return -1;\n";
        for (const auto& [t, depth] : m_targets)
            if (!m_statements.count(t))
                return Error(error, Where(t) + "a jump into the middle of a statement");
        if (m_depthMismatch)
            return Error(error, Where(first) + "jumps meet with different stack depths");

        *out << "s32 " << name << "(Run& r)\n{\n";
        *out << "    AIM_cl_Frame f(" << m_record.locals << ");\n";
        *out << "    u32* const L = f.m_pulCells;\n    (void)L;\n";
        *out << "    u32 S[" << (m_maxDepth ? m_maxDepth : 1) << "];\n    (void)S;\n";
        *out << "    const s32 resume = *r.v;\n    *r.v = -1;\n    (void)resume;\n";
        *out << "    if (!L) return -1;\n";
        if (m_resumes) {
            *out << "    switch (resume) {\n";
            for (std::uint32_t i = 0; i < m_resumes; ++i)
                *out << "    case " << i << ": goto R" << i << ";\n";
            *out << "    default: break;\n    }\n";
        }
        *out << m_body.str() << "}\n\n";
        return true;
    }

    // Exit functions called by state changes: {state, has exit}.
    std::set<std::uint32_t> m_exitCalls;
    // Write failed on a node nested deeper than the engine runs.
    bool TooDeep() const { return m_tooDeep; }

private:
    std::string Where(std::uint32_t w) const
    {
        char b[96];
        std::snprintf(b, sizeof b, "model 0x%08X, state %u%s, node at byte %u: ", m_head.key, m_state,
                      m_exit ? " (exit code)" : "", w * 4);
        return b;
    }
    bool Refuse(std::uint32_t w, const std::string& what)
    {
        m_error = Where(w) + what;
        return false;
    }
    bool Word(std::uint32_t w, std::uint32_t* v)
    {
        if (w >= m_record.endWord)
            return Refuse(w, "the record ends inside a node");
        *v = m_record.words[w];
        return true;
    }
    // The value of a word: a reference word holds its loaded resource.
    std::string Value(std::uint32_t w)
    {
        auto it = m_references.find(w);
        if (it != m_references.end())
            return "Ref(" + std::to_string(it->second) + "u)";
        return std::to_string(m_record.words[w]) + "u";
    }
    std::string S(std::uint32_t i) { return "S[" + std::to_string(i) + "]"; }
    // The text a cell points at, narrow (kind 11) or wide.
    static std::string TextOf(std::uint8_t k, const std::string& cell)
    {
        return std::string("AIM_fn_pPointer<const ") + (k == 11 ? "char" : "u16") + ">(" + cell + ")";
    }
    bool Push(std::uint32_t w, std::uint32_t n = 1)
    {
        m_depth += n;
        if (m_depth > kMaxDepth)
            return Refuse(w, "the value stack grows past " + std::to_string(kMaxDepth) + " cells");
        if (m_depth > m_maxDepth)
            m_maxDepth = m_depth;
        return true;
    }
    bool Pop(std::uint32_t w, std::uint32_t n)
    {
        if (m_depth < n)
            return Refuse(w, "a node takes more cells than its operands left");
        m_depth -= n;
        return true;
    }
    // A statement begins: its label, and the stack depth every way in
    // agrees on (values a statement leaves stay for the next one, as in the
    // interpreter).
    bool Statement(std::uint32_t w)
    {
        m_statements.insert(w);
        if (m_blockStarts.count(w))
            m_body << Charge();
        m_body << "L" << w << ":;\n";
        auto it = m_targets.find(w);
        if (it != m_targets.end()) {
            if (!m_unreachable && it->second != m_depth)
                return Refuse(w, "paths meet here with different stack depths");
            m_depth = it->second;
        } else if (m_unreachable) {
            m_depth = 0;
        }
        m_unreachable = false;
        m_statementDepth[w] = m_depth;
        return true;
    }
    // Spends, of the run's budget, the nodes written since the last charge:
    // charged where a block is left (every jump, taken or not, every return)
    // and where one falls into a jump's target, so a run pays the nodes of
    // the path it takes, as the interpreter counts them, and a branch not
    // taken costs nothing.
    std::string Charge()
    {
        const std::uint64_t nodes = m_nodes - m_charged;
        m_charged = m_nodes;
        if (!nodes)
            return "";
        return "    if (!AIM_fn_bSpendNodes(" + std::to_string(nodes) + "u)) return AI_C_lOutOfNodes;\n";
    }
    // A jump to the node at target from the node being written (its
    // operands written too); the caller writes Charge() before it.
    std::string Jump(std::uint32_t target)
    {
        return "goto " + Label(target) + ";";
    }
    std::string Label(std::uint32_t target)
    {
        auto it = m_targets.find(target);
        if (it == m_targets.end())
            m_targets[target] = m_depth;
        else if (it->second != m_depth)
            m_depthMismatch = true;
        if (m_statements.count(target) && m_statementDepth.count(target) && m_statementDepth[target] != m_depth)
            m_depthMismatch = true;
        // Appended rather than "L" + the number: GCC 12 reads the inlined
        // concatenation as an overlapping copy (-Wrestrict) that is none.
        std::string label = "L";
        label += std::to_string(target);
        return label;
    }
    std::uint32_t Target(std::uint32_t w, std::uint16_t operand)
    {
        return std::uint32_t(std::int64_t(w) + std::int16_t(operand));
    }

    // The address of a variable (a C++ expression of type u8*).
    bool VariableAddress(std::uint32_t w, std::uint8_t type, std::uint32_t offset, std::uint32_t width,
                         std::string* address)
    {
        const std::uint32_t need = width ? width : 1;
        const std::string scratch = "AIM_fn_pScratch(" + std::to_string(need) + ")";
        switch (type) {
        case 2:
        case 7:
            *address = std::uint64_t(offset) + need <= std::uint64_t(m_record.locals) * 4
                           ? "(reinterpret_cast<u8*>(L) + " + std::to_string(offset) + ")"
                           : scratch;
            return true;
        case 3:
        case 8:
            *address = std::uint64_t(offset) + need <= m_head.objectSize
                           ? "(r.mem ? r.mem + " + std::to_string(offset) + " : " + scratch + ")"
                           : scratch;
            return true;
        default: {
            // The model that owns the offset: the farthest parent whose
            // static data still holds it.
            const AiReadModel* m = &m_head;
            for (std::uint32_t up = 0; m->hasParent && up < AI_C_ulParentLine; ++up) {
                auto it = m_models.find(m->parentKey);
                if (it == m_models.end())
                    return Refuse(w, "a static variable of a parent that is not among the models");
                if (offset >= it->second->staticSize)
                    break;
                m = it->second;
            }
            const std::string data = "g_pStatic_" + Hex(m->key).substr(2);
            *address = std::uint64_t(offset) + need <= m->staticSize
                           ? "(" + data + " ? " + data + " + " + std::to_string(offset) + " : " + scratch + ")"
                           : scratch;
            return true;
        }
        }
    }

    // Whether the operand at w is the address of a variable (types 7 to 9)
    // at least as wide as what a node of kind k writes there: the variable
    // lies in its block or the scratch area, so the write needs no measuring.
    bool NamesVariable(std::uint32_t w, std::uint8_t k) const
    {
        if (w >= m_record.endWord)
            return false;
        const std::uint32_t word = m_record.words[w];
        const std::uint32_t type = (word >> 8) & 63;
        return type >= 7 && type <= 9 && KindSize(std::uint8_t(word)) >= AIM_fn_ulTargetBytes(k);
    }
    // Opens the block that writes the target of kind k whose cell is `cell`
    // (its operand at w) as t, of type `type`: a variable's address as it
    // is (nothing written without one); a computed one measured as the
    // interpreter measures it - the module's own frames and scratch area,
    // else the engine's answer - and the run fails when it names nothing.
    std::string TargetBlock(std::uint32_t w, std::uint8_t k, std::uint8_t use, const std::string& cell,
                            const std::string& type)
    {
        if (NamesVariable(w, k))
            return "    if (" + type + " t = AIM_fn_pPointer<" + type.substr(0, type.size() - 1) + ">(" + cell + ")) {";
        return "    { " + type + " t = reinterpret_cast<" + type + ">(Target(" + cell + ", " +
               std::to_string(AIM_fn_ulTargetBytes(k)) + "u, " + std::to_string(use) +
               ")); if (!t) return AI_C_lRunFailed;";
    }

    // Translates the node at w (and its operands); *next is the node after.
    // The walk nests as the code does, and stops at the engine's bound on
    // it: the engine refuses the model that goes deeper, and the
    // translator's own stack is never what ends it.
    bool Node(std::uint32_t w, std::uint32_t* next)
    {
        struct Level {
            std::uint32_t& levels;
            explicit Level(std::uint32_t& l) : levels(++l) {}
            ~Level() { --levels; }
        } level(m_levels);
        // A statement's own node is level 0.
        if (m_levels > AI_C_ulNestingLevels + 1) {
            m_tooDeep = true;
            return Refuse(w, "a node nested deeper than " + std::to_string(AI_C_ulNestingLevels) + " levels");
        }
        std::uint32_t word = 0;
        if (!Word(w, &word))
            return false;
        ++m_nodes;
        const std::uint8_t b0 = std::uint8_t(word), type = std::uint8_t((word >> 8) & 63), b2 = std::uint8_t(word >> 16),
                           b3 = std::uint8_t(word >> 24);
        const std::uint16_t op = std::uint16_t(word >> 16);
        const std::uint32_t d = m_depth;
        switch (type) {
        case 1:
            return Constant(w, b0, op, next);
        case 2:
        case 3:
        case 4:
        case 7:
        case 8:
        case 9: {
            if (b0 == 35)
                return Refuse(w, "structure variables are not translated");
            std::uint32_t offset = op;
            *next = w + 1;
            if (op == 0x7FFF) {
                if (!Word(w + 1, &offset))
                    return false;
                *next = w + 2;
            }
            const std::uint32_t width = KindSize(b0);
            std::string a;
            if (!VariableAddress(w, type, offset, width, &a))
                return false;
            if (type >= 7) {
                if (!Push(w))
                    return false;
                m_body << "    " << S(d) << " = AIM_fn_ulCell(" << a << ");\n";
                return true;
            }
            m_body << "    { const u8* p = " << a << ";\n";
            if ((b0 >= 1 && b0 <= 5) || b0 == 32) {
                // The narrow kinds widen as the interpreter widens them.
                Push(w);
                m_body << "      " << S(d) << " = u32(AIM_fn_lReadTyped(" << (b0 == 32 ? 5 : b0) << ", p)); }\n";
                return true;
            }
            if (!Push(w, width / 4))
                return false;
            if (width / 4)
                m_body << "      std::memcpy(&" << S(d) << ", p, " << width << ");";
            m_body << " }\n";
            return true;
        }
        case 10:
            if (!Push(w))
                return false;
            m_body << "    " << S(d) << " = AIM_fn_ulCell(r.obj);\n";
            *next = w + 1;
            return true;
        case 12:
            return Assignment(w, b0, b2, b3, next);
        case 13:
            return Unary(w, b0, b2, b3, op, next);
        case 14:
            return Binary(w, b0, b2, b3, next);
        case 15:
            return Call(w, b0, op, next);
        case 17:
            return StateChange(w, b2, b3, next);
        case 18: {
            if (!Node(w + 1, next))
                return false;
            const std::uint32_t t = m_depth;
            if (b2 == 9 && b3 == 9) {
                if (!Pop(w, 3) || !Push(w))
                    return false;
                m_body << "    { u32* s = AIM_fn_pulVectorSlot(); if (s) std::memcpy(s, &" << S(t - 3)
                       << ", 12); " << S(t - 3) << " = AIM_fn_ulCell(s); }\n";
            } else if (b2 == 10 && b3 == 10) {
                if (!Pop(w, 16) || !Push(w))
                    return false;
                m_body << "    { u32* s = AIM_fn_pulMatrixSlot(); if (s) std::memcpy(s, &" << S(t - 16)
                       << ", 64); " << S(t - 16) << " = AIM_fn_ulCell(s); }\n";
            } else if (b3 == 8 && (b2 == 6 || b2 == 7)) {
                if (!Pop(w, 1) || !Push(w))
                    return false;
                m_body << "    " << S(t - 1) << " = AIM_fn_ulBits(f32(" << (b2 == 6 ? "s32" : "u32") << "(" << S(t - 1)
                       << ")));\n";
            }
            return true;
        }
        case 20:
            return Wait(w, b0, op, next);
        case 23: {
            if (!Node(w + 1, next) || !Pop(w, 1))
                return false;
            m_body << Charge() << "    if (!" << S(m_depth) << ") " << Jump(Target(w, op)) << "\n";
            return true;
        }
        case 24:
            m_body << Charge() << "    " << Jump(Target(w, op)) << "\n";
            m_unreachable = true;
            *next = w + 1;
            return true;
        case 25:
            if (b3 != 0 || b2 != 0)
                return Refuse(w, "a return with values belongs to script functions, which are not translated");
            m_body << Charge() << "    return -1;\n";
            m_unreachable = true;
            *next = w + 1;
            return true;
        case 26: {
            std::uint32_t q = w + 1;
            for (int i = 0; i < 3; ++i)
                if (!Node(q, &q))
                    return false;
            *next = q;
            return true;
        }
        case 27:
            return EveryFrames(w, b0, op, next);
        case 28:
            return Node(w + 1, next);
        case 32: {
            std::uint32_t q = w + 1;
            std::string f;
            if (b0 & 0x40) {
                if (!Word(q, &word))
                    return false;
                f = "AIM_fn_fFloat(" + std::to_string(word) + "u)";
                ++q;
            } else {
                if (!Node(q, &q) || !Pop(w, 1))
                    return false;
                f = "1.0f / AIM_fn_fFloat(" + S(m_depth) + ")";
            }
            m_body << Charge() << "    if (!g_poServices->EverySeconds(" << f << ")) " << Jump(Target(w, op)) << "\n";
            *next = q;
            return true;
        }
        case 33:
            m_body << Charge() << "    if (!g_poServices->FirstTimeInState()) " << Jump(Target(w, op)) << "\n";
            *next = w + 1;
            return true;
        case 11:
            return Refuse(w, "the world object node (type 11) is not translated");
        case 16:
            return Refuse(w, "script-function calls (type 16) are not translated");
        case 21:
        case 30:
            return Refuse(w, "index nodes (types 21 and 30) are not translated");
        case 22:
            return Refuse(w, "scope nodes (type 22) are not translated");
        case 29:
            return Case(w, next);
        case 34:
            return Refuse(w, "structure initialisation (type 34) is not translated");
        default:
            return Refuse(w, "node type " + std::to_string(type) + " never occurs in valid code");
        }
    }

    bool Constant(std::uint32_t w, std::uint8_t k, std::uint16_t op, std::uint32_t* next)
    {
        const std::uint32_t d = m_depth;
        switch (k) {
        case 1:
            Push(w);
            m_body << "    " << S(d) << " = " << (op != 0 ? 1 : 0) << "u;\n";
            *next = w + 1;
            return true;
        case 2:
        case 4:
            Push(w);
            m_body << "    " << S(d) << " = " << std::uint32_t(std::int32_t(std::int16_t(op))) << "u;\n";
            *next = w + 1;
            return true;
        case 3:
        case 5:
        case 32:
            Push(w);
            m_body << "    " << S(d) << " = " << op << "u;\n";
            *next = w + 1;
            return true;
        case 9:
            if (!Push(w, 3))
                return false;
            if (op == 0xFFFF) {
                m_body << "    " << S(d) << " = " << S(d + 1) << " = " << S(d + 2) << " = 0u;\n";
                *next = w + 1;
                return true;
            }
            if (w + 4 > m_record.endWord)
                return Refuse(w, "the record ends inside a node");
            for (std::uint32_t i = 0; i < 3; ++i)
                m_body << "    " << S(d + i) << " = " << Value(w + 1 + i) << ";\n";
            *next = w + 4;
            return true;
        case 11:
        case 34: {
            // The text follows the node in whole words, bytes or 16-bit
            // units; the module keeps a copy where AI code can reach it by
            // cell.
            const std::uint32_t words = op & 0x7FFFu;
            if (w + 1 + words > m_record.endWord)
                return Refuse(w, "the record ends inside a node");
            std::string text;
            for (std::uint32_t i = 0; i < words; ++i)
                for (std::uint32_t b = 0; b < 4; ++b)
                    text += char((m_record.words[w + 1 + i] >> (8 * b)) & 0xFF);
            const std::size_t unit = k == 11 ? 1 : 2;
            std::size_t end = 0;
            while (end + unit <= text.size() && text.compare(end, unit, std::string(unit, '\0')) != 0)
                end += unit;
            if (end + unit > text.size())
                return Refuse(w, "a text constant without its terminating zero");
            text.resize(end + unit);
            Push(w);
            m_body << "    " << S(d) << " = AIM_fn_ulText(\"" << Escaped(text) << "\", " << text.size() << "u);\n";
            *next = w + 1 + words;
            return true;
        }
        default:
            Push(w);
            if (op == 0xFFFF && k != 6 && k != 7) {
                m_body << "    " << S(d) << " = 0u;\n";
                *next = w + 1;
                return true;
            }
            if (w + 2 > m_record.endWord)
                return Refuse(w, "the record ends inside a node");
            m_body << "    " << S(d) << " = " << Value(w + 1) << ";\n";
            *next = w + 2;
            return true;
        }
    }

    bool Assignment(std::uint32_t w, std::uint8_t op, std::uint8_t k, std::uint8_t vk, std::uint32_t* next)
    {
        if (k == 35)
            return Refuse(w, "assignments of structures are not translated");
        if (k == 10 && op != 1)
            return Refuse(w, "matrix products are not translated");
        const std::uint32_t d = m_depth;
        std::uint32_t q = w + 1;
        if (!Node(q, &q))
            return false;
        const std::uint32_t valueAt = q;
        if (!Node(q, &q))
            return false;
        const std::uint32_t cells = k == 10 ? 16 : (k == 9 && vk == 9) ? 3 : 1;
        if (cells == 3 && m_depth == d + 2 && m_singleCellCall == valueAt && !WholeFromCall(w, d + 1))
            return false;
        if (m_depth != d + 1 + cells)
            return Refuse(w, "an assignment whose operands do not give its cells");
        const std::uint8_t assigned = AI_C_ucTargetAssigned;
        if (k == 10) {
            m_body << TargetBlock(w + 1, k, assigned, S(d), "u8*") << " std::memcpy(t, &" << S(d + 1) << ", 64); }\n";
        } else if (k == 11 || k == 34) {
            // A string slot takes the text or has it appended; the engine
            // owns the strings, so the services do both.
            const char* call = op == 1 ? (k == 11 ? "AssignText" : "AssignWideText")
                               : op == 2 ? (k == 11 ? "AppendText" : "AppendWideText")
                                         : nullptr;
            m_body << TargetBlock(w + 1, k, assigned, S(d), "u32*");
            if (call)
                m_body << " g_poServices->" << call << "(t, " << TextOf(k, S(d + 1))
                       << "); if (*t && AIM_fn_bInFrames(t)) g_poServices->MarkForSweep(AIM_fn_pPointer(*t));"
                       << " if (AIM_fn_bNodesSpent()) return AI_C_lOutOfNodes;";
            else
                m_body << " (void)t;";
            m_body << " }\n";
        } else {
            m_body << TargetBlock(w + 1, k, assigned, S(d), "u8*") << " AIM_fn_vAssign(" << unsigned(op) << ", "
                   << unsigned(k) << ", " << unsigned(vk) << ", t, &" << S(d + 1) << "); }\n";
        }
        m_depth = d;
        *next = q;
        return true;
    }

    bool Unary(std::uint32_t w, std::uint8_t op, std::uint8_t k, std::uint8_t b3, std::uint16_t operand,
               std::uint32_t* next)
    {
        if (!Node(w + 1, next))
            return false;
        const std::uint32_t t = m_depth;
        if (op == 5) {
            if (!Pop(w, 3) || !Push(w))
                return false;
            if (operand < 3)
                m_body << "    " << S(t - 3) << " = " << S(t - 3 + operand) << ";\n";
            else
                m_body << "    " << S(t - 3) << " = 0u;\n";
            return true;
        }
        if (op >= 6 && op <= 9) {
            if (!Pop(w, 1))
                return false;
            if (NamesVariable(w + 1, k))
                m_body << "    { u8* t = AIM_fn_pPointer(" << S(t - 1) << ");";
            else
                m_body << "    { u8* t = Target(" << S(t - 1) << ", " << AIM_fn_ulTargetBytes(k) << "u, "
                       << unsigned(AI_C_ucTargetStepped) << "); if (!t) return AI_C_lRunFailed;";
            m_body << " const u32 v = t ? AIM_fn_ulStep(" << unsigned(op) << ", " << unsigned(k) << ", t) : 0u; (void)v;";
            if (!(b3 & 1)) {
                Push(w);
                m_body << " " << S(t - 1) << " = v;";
            }
            m_body << " }\n";
            return true;
        }
        if (!Pop(w, 1) || !Push(w))
            return false;
        m_body << "    " << S(t - 1) << " = AIM_fn_ulUnary(" << unsigned(op) << ", " << unsigned(k) << ", " << S(t - 1)
               << ");\n";
        return true;
    }

    bool Binary(std::uint32_t w, std::uint8_t op, std::uint8_t k, std::uint8_t rk, std::uint32_t* next)
    {
        if (k == 10 || k == 73)
            return Refuse(w, "matrix and vector-address operations are not translated");
        const std::uint32_t d = m_depth;
        std::uint32_t q = w + 1;
        if (!Node(q, &q))
            return false;
        if (k == 9 && m_depth == d + 1 && m_singleCellCall == w + 1 && !WholeFromCall(w, d))
            return false;
        std::string skip;
        std::uint32_t jumpTarget = 0;
        if (op == 11 || op == 12) {
            std::uint32_t j = 0;
            if (!Word(q, &j))
                return false;
            if (((j >> 8) & 63) != 24)
                return Refuse(w, "a logical operator without the jump over its right operand");
            jumpTarget = Target(q, std::uint16_t(j >> 16));
            skip = "B" + std::to_string(w);
            // The skip runs the jump word after the left operand, a node
            // the interpreter pays; the path into the right operand steps
            // over it for nothing.
            m_body << Charge() << "    if (" << S(m_depth - 1) << " == " << (op == 11 ? 0 : 1)
                   << "u) { if (!AIM_fn_bSpendNodes(1u)) return AI_C_lOutOfNodes; goto " << skip << "; }\n";
            ++q;
        }
        const std::uint32_t right = q;
        if (!Node(q, &q))
            return false;
        if (k == 9 && rk == 9 && m_depth == d + 4 && m_singleCellCall == right && !WholeFromCall(w, d + 3))
            return false;
        if (!skip.empty() && jumpTarget != q)
            return Refuse(w, "a logical operator whose jump does not end at its right operand");
        if (k == 9) {
            const std::uint32_t rc = rk == 9 ? 3 : rk == 10 ? 16 : 1;
            if (m_depth != d + 3 + rc)
                return Refuse(w, "a vector operation whose operands do not give its cells");
            const std::uint32_t n = (rk == 9 && (op == 14 || op == 19)) ? 1 : 3;
            m_body << "    AIM_fn_ulVectorBinary(" << unsigned(op) << ", " << unsigned(rk) << ", &" << S(d) << ", &"
                   << S(d + 3) << ");\n";
            m_depth = d + n;
        } else if (k == 11 || k == 34) {
            if (m_depth != d + 2)
                return Refuse(w, "an operation whose operands do not give its cells");
            if (op == 1) {
                // The concatenation is built in a slot of the module's whose
                // string the sweep after the object's turn frees, as it frees
                // the interpreter's temporaries; a full pool gives the empty
                // text, as there.
                const char* append = k == 11 ? "AppendText" : "AppendWideText";
                m_body << "    { u32* t = AIM_fn_pulTextSlot(); if (t) { g_poServices->" << append << "(t, "
                       << TextOf(k, S(d)) << "); g_poServices->" << append << "(t, " << TextOf(k, S(d + 1))
                       << "); if (*t) g_poServices->MarkForSweep(AIM_fn_pPointer(*t)); }\n      " << S(d)
                       << " = t && *t ? *t : AIM_fn_ulText(\"\\0\\0\", " << (k == 11 ? 1 : 2) << "u); }\n"
                       << "    if (AIM_fn_bNodesSpent()) return AI_C_lOutOfNodes;\n";
            } else {
                // A comparison the run cannot pay ends the run before its
                // answer is used, as the interpreter stores nothing after it.
                m_body << "    " << S(d) << " = TextCompare(" << unsigned(op) << ", " << unsigned(k) << ", " << S(d)
                       << ", " << S(d + 1) << ");\n"
                       << "    if (AIM_fn_bNodesSpent()) return AI_C_lOutOfNodes;\n";
            }
            m_depth = d + 1;
        } else {
            if (m_depth != d + 2)
                return Refuse(w, "an operation whose operands do not give its cells");
            m_body << "    " << S(d) << " = AIM_fn_ulBinary(" << unsigned(op) << ", " << unsigned(k) << ", " << S(d)
                   << ", " << S(d + 1) << ");\n";
            m_depth = d + 1;
        }
        if (!skip.empty())
            m_body << Charge() << skip << ":;\n";
        *next = q;
        return true;
    }

    bool Call(std::uint32_t w, std::uint8_t b0, std::uint16_t op, std::uint32_t* next)
    {
        const std::uint32_t n = ClassCells(b0, op);
        std::uint32_t q = w + 1;
        for (std::uint32_t i = 0; i < n; ++i)
            if (!Node(q, &q))
                return false;
        if (!Pop(w, n))
            return false;
        const std::uint32_t base = m_depth;
        const std::uint8_t kind = b0 & 0x70;
        const bool hidden = kind == 0x00 || kind == 0x70;
        const std::uint32_t id = op & 0x1FFFu;
        const std::uint32_t cells = kind == 0x00 ? 16 : kind == 0x70 ? 3 : 1;
        m_called = true;
        m_body << "    { alignas(16) u32 o[16] = {}; u32 v = 0; (void)o;\n";
        if (n + (hidden ? 1 : 0) <= 6 && id < 3390) {
            m_body << "      const u32 a[6] = {";
            for (std::uint32_t i = 0; i < 6; ++i)
                m_body << (i ? ", " : "") << (i < n ? S(base + i) : "0u");
            // Every call gets the result storage, as in the interpreter: a
            // function that writes a vector or a matrix may be called by a
            // node of another kind.
            // The engine pays the texts a call hands it from the budget: one
            // that spent the last of it ends the run here, as the
            // interpreter's next node would.
            m_body << "};\n      if (AI_tdpfnEngineFunction fn = g_ppfnFunctions[" << id << "]) v = AIM_fn_ulMaskResult("
                   << unsigned(kind) << ", fn(o, a));\n      if (AIM_fn_bNodesSpent()) return AI_C_lOutOfNodes;\n";
        }
        if (b0 & 0x80) {
            if (!Push(w, hidden ? cells : 1))
                return false;
            if (!hidden)
                m_singleCellCall = w;
            if (hidden)
                m_body << "      std::memcpy(&" << S(base) << ", o, " << cells * 4 << ");";
            else
                m_body << "      " << S(base) << " = v;";
        }
        m_body << " (void)v; }\n";
        *next = q;
        return true;
    }

    // A call that answers one cell where a vector is taken read an element
    // larger than a cell (an array's vector): it pushed the element's other
    // cells onto the engine's value stack before its answer, the last cell.
    // They come back from there, in front of the answer, as the interpreter
    // finds them.
    bool WholeFromCall(std::uint32_t w, std::uint32_t at)
    {
        if (!Push(w, 2))
            return false;
        m_body << "    { const u32* p = g_poServices->PopBytes(8u); if (!p) return AI_C_lRunFailed; " << S(at + 2)
               << " = " << S(at) << "; " << S(at) << " = p[0]; " << S(at + 1) << " = p[1]; }\n";
        return true;
    }

    bool StateChange(std::uint32_t w, std::uint8_t state, std::uint8_t b3, std::uint32_t* next)
    {
        std::uint32_t q = w + 1;
        // As interpreted: the change is taken first (one the run has no room
        // for runs no exit code and fails the run), then the old state's exit
        // code runs, and only then is a computed target evaluated, so it sees
        // what the exit code did; a target that fails leaves the track where
        // it is.
        // The exit code runs through the engine, which knows the state is
        // being left: a change that exit code makes names where the leave
        // goes (the latest change wins) and does not leave the state again.
        // A change made in the exit code itself ends it, the engine taking
        // its state as the leave's. The leave goes on whatever becomes of
        // the exit code, its budget spent included: the engine puts the
        // budget back as it stood before the exit code ran, the target is
        // paid from it, and the engine then settles what the run has left
        // (none: the run ends at the change), as the interpreter's change.
        m_body << Charge() << "    if (!g_poServices->TakeStateChange()) return AI_C_lRunFailed;\n";
        const bool leaves = !m_exit && m_record.exitWord;
        const std::string leave = "leave" + std::to_string(w);
        if (leaves)
            m_body << "    AI_st_Leave " << leave << "; s32 left" << w << "; left" << w
                   << " = g_poServices->LeaveStateKeeping(&" << leave << ");\n";
        std::string target = std::to_string(state) + "u";
        if (b3 & 2) {
            const std::string head = m_body.str();
            if (!Node(q, &q) || !Pop(w, 1))
                return false;
            target = "u8(" + S(m_depth) + ")";
            // The target's nodes are paid before the change is made, as the
            // interpreter pays them: one the run cannot pay leaves the track.
            m_body << Charge();
            // Every way out of a failed target settles the leave first, as
            // the interpreter's change does: the run is charged the exit
            // code's nodes and the leave is no longer under way.
            if (leaves) {
                std::string code = m_body.str().substr(head.size());
                for (const char* fail : {"return AI_C_lRunFailed;", "return AI_C_lOutOfNodes;"}) {
                    const std::string from = fail;
                    const std::string to = "{ g_poServices->SettleLeave(&" + leave + "); " + from + " }";
                    for (std::size_t at = code.find(from); at != std::string::npos; at = code.find(from, at + to.size()))
                        code.replace(at, from.size(), to);
                }
                m_body.str("");
                m_body << head << code;
            }
        }
        if (leaves)
            target = "left" + std::to_string(w) + " >= 0 ? u8(left" + std::to_string(w) + ") : " + target;
        m_body << "    { const u8 s = " << target << ";\n";
        m_body << "      g_poServices->EnterState(s);\n";
        if (leaves)
            m_body << "      const bool on = g_poServices->SettleLeave(&" << leave << "); (void)on;\n";
        m_body << "      return " << ((b3 & 1) || m_exit ? "-1" : leaves ? "on ? s32(s) : -1" : "s32(s)") << "; }\n";
        m_unreachable = true;
        *next = q;
        return true;
    }

    bool Wait(std::uint32_t w, std::uint8_t b0, std::uint16_t id, std::uint32_t* next)
    {
        const std::uint32_t n = b0 & 7;
        std::uint32_t q = w + 1;
        for (std::uint32_t i = 0; i < n; ++i)
            if (!Node(q, &q))
                return false;
        if (!Pop(w, n))
            return false;
        if (m_depth != 0)
            return Refuse(w, "a wait inside an expression");
        if (m_resumes >= kMaxResumes)
            return Refuse(w, "more than 15 waits in one state");
        const std::uint32_t k = m_resumes++;
        m_body << Charge() << "    { u32 c[8] = {";
        for (std::uint32_t i = 0; i < 8; ++i)
            m_body << (i ? ", " : "") << (i < n ? S(i) : "0u");
        m_body << "};\n      const AI_tdpfnCondition fn = " << (id < 128 ? "g_ppfnConditions[" + std::to_string(id) + "]" : "nullptr")
               << ";\n      if (!fn) return -1;\n"
               << "      if (!fn(1, c)) {\n"
               << "        u32* slot = nullptr;\n"
               << "        if (g_poServices->SetPendingCondition(r.obj, r.model, " << id << ", &slot) && slot) {\n"
               << "          std::memcpy(slot, c, sizeof c);\n"
               << "          *r.v = " << k << ";\n        }\n        return -1;\n      } }\n";
        m_body << "R" << k << ":;\n";
        *next = q;
        return true;
    }

    // A run of case entries (a case word and one node each): the popped
    // value's low 16 bits pick the first entry that matches, a default entry
    // matches anything; with none the run is left. The entries' nodes are
    // statements of their own.
    bool Case(std::uint32_t w, std::uint32_t* next)
    {
        if (!Pop(w, 1))
            return false;
        m_body << Charge() << "    { const u16 v = u16(" << S(m_depth) << "); (void)v;\n";
        std::uint32_t e = w;
        // Each entry passed over before the one taken (or all of them) is
        // paid as a node, as the interpreter's walk pays it.
        const auto pay = [](std::uint32_t passed) {
            return passed ? "if (!AIM_fn_bSpendNodes(" + std::to_string(passed) + "u)) return AI_C_lOutOfNodes; "
                          : std::string();
        };
        for (;;) {
            std::uint32_t word = 0;
            if (e >= m_record.endWord || !Word(e, &word) || ((word >> 8) & 63) != 29)
                break;
            const std::uint8_t b0 = std::uint8_t(word);
            const std::uint32_t passed = (e - w) / 2;
            if (b0 == 1)
                m_body << "      if (v == " << (word >> 16) << "u) { " << pay(passed) << "goto " << Label(e + 1)
                       << "; }\n";
            else if (b0 == 3)
                m_body << "      { " << pay(passed) << "goto " << Label(e + 1) << "; }\n";
            e += 2;
        }
        m_body << "      { " << pay((e - w) / 2) << "goto " << Label(e) << "; } }\n";
        m_unreachable = true;
        for (std::uint32_t at = w; at < e; at += 2) {
            std::uint32_t after = 0;
            if (!Statement(at + 1) || !Node(at + 1, &after))
                return false;
            if (after != at + 2)
                return Refuse(at, "a case entry whose node is more than one word");
        }
        *next = e;
        return true;
    }

    bool EveryFrames(std::uint32_t w, std::uint8_t b0, std::uint16_t op, std::uint32_t* next)
    {
        std::uint32_t q = w + 1;
        std::string open;
        if (b0 & 0x80) {
            const std::uint32_t m = b0 & 0x3F;
            if ((m & (m + 1)) != 0)
                return Refuse(w, "a frame mask that is not one less than a power of two");
            open = m == 0 ? "true" : "g_poServices->EveryFrames(" + std::to_string(m + 1) + "u)";
        } else if (b0 & 0x40) {
            const std::uint32_t n = b0 & 0x3F;
            open = n <= 1 ? "true" : "g_poServices->EveryFrames(" + std::to_string(n) + "u)";
        } else {
            if (!Node(q, &q) || !Pop(w, 1))
                return false;
            open = "(" + S(m_depth) + " <= 1u || g_poServices->EveryFrames(" + S(m_depth) + "))";
        }
        m_body << Charge() << "    if (!" << open << ") " << Jump(Target(w, op)) << "\n";
        *next = q;
        return true;
    }

public:
    std::string ExitName() const
    {
        // Appended piece by piece for the same reason as labels.
        std::string name = "M";
        name += Hex(m_head.key).substr(2);
        name += "_X";
        name += std::to_string(m_state);
        return name;
    }

private:
    const std::map<std::uint32_t, const AiReadModel*>& m_models;
    const AiReadModel& m_head;
    const AiReadRecord& m_record;
    std::uint32_t m_state;
    bool m_exit;
    std::map<std::uint32_t, std::uint32_t> m_references;
    std::ostringstream m_body;
    std::set<std::uint32_t> m_statements;
    std::map<std::uint32_t, std::uint32_t> m_targets;  // jump target -> stack depth there
    std::map<std::uint32_t, std::uint32_t> m_statementDepth;
    bool m_unreachable = false;
    bool m_depthMismatch = false;
    std::uint32_t m_depth = 0;
    std::uint32_t m_maxDepth = 0;
    std::uint32_t m_resumes = 0;
    std::uint64_t m_nodes = 0;    // nodes written so far
    std::uint64_t m_charged = 0;  // of them, those a charge written so far pays
    bool m_blockStartsKnown = false;
    std::set<std::uint32_t> m_blockStarts;  // statements a jump reaches
    bool m_called = false;
    std::uint32_t m_singleCellCall = ~0u;  // the last call node that pushed a one-cell answer
    std::uint32_t m_levels = 0;            // nodes of the walk open now, the statement's own one included
    bool m_tooDeep = false;
    std::string m_error;
};

// The record a model runs for a state: its own, else its nearest parent's.
const AiReadRecord* StateRecord(const std::map<std::uint32_t, const AiReadModel*>& models, const AiReadModel& m,
                                std::uint32_t state)
{
    const AiReadModel* at = &m;
    for (std::uint32_t up = 0; at && up <= AI_C_ulParentLine; ++up) {
        if (state < at->states.size() && at->states[state].present)
            return &at->states[state];
        if (!at->hasParent)
            return nullptr;
        auto it = models.find(at->parentKey);
        at = it == models.end() ? nullptr : it->second;
    }
    return nullptr;
}

// False when the model's line of parents leads back to a model of it or
// runs past AI_C_ulParentLine models: the engine gives such a model, and
// every model below it, no parent.
bool LineOfParentsEnds(const std::map<std::uint32_t, const AiReadModel*>& models, const AiReadModel& m)
{
    std::set<std::uint32_t> seen = {m.key};
    const AiReadModel* at = &m;
    for (std::uint32_t parents = 1; at->hasParent; ++parents) {
        auto it = models.find(at->parentKey);
        if (it == models.end())
            return true;
        if (parents > AI_C_ulParentLine || !seen.insert(it->first).second)
            return false;
        at = it->second;
    }
    return true;
}

}  // namespace

bool TranslateAiModels(const std::vector<AiReadModel>& models, std::string* source, std::string* error,
                       std::vector<std::string>* notes)
{
    std::map<std::uint32_t, const AiReadModel*> byKey;
    for (const AiReadModel& m : models)
        byKey[m.key] = &m;

    std::ostringstream functions, classes, out;
    struct Written {
        const AiReadModel* model;
        std::string functions, behaviour;
    };
    std::vector<Written> kept;
    std::set<std::uint32_t> tooDeepModels;
    for (const AiReadModel& m : models) {
        const std::string id = Hex(m.key).substr(2);
        if (!LineOfParentsEnds(byKey, m)) {
            // The engine runs it with its own records only; the interpreter
            // runs it so in both modes.
            if (notes)
                notes->push_back("model " + Hex(m.key) + ": its line of parents leads back to a model of it or runs past " +
                                 std::to_string(AI_C_ulParentLine) +
                                 " models; the engine runs it without inheritance, left out of the module");
            continue;
        }
        std::ostringstream dispatch, own;
        // A model the engine refuses for its nesting is left out whole: the
        // engine never binds it, in either mode.
        bool tooDeep = false;
        for (std::uint32_t s = 0; s < m.states.size() && !tooDeep; ++s) {
            const AiReadRecord* rec = StateRecord(byKey, m, s);
            if (!rec)
                continue;
            const std::string body = "M" + id + "_S" + std::to_string(s);
            StateWriter exit(byKey, m, *rec, s, true);
            const std::string exitName = exit.ExitName();
            std::string why;
            if (rec->exitWord) {
                own << "s32 " << exitName << "(Run& r);\n";
                if (!exit.Write(exitName, &own, &why)) {
                    if (!exit.TooDeep())
                        return Error(error, why);
                    tooDeep = true;
                }
            }
            StateWriter state(byKey, m, *rec, s, false);
            if (!tooDeep && !state.Write(body, &own, &why)) {
                if (!state.TooDeep())
                    return Error(error, why);
                tooDeep = true;
            }
            if (tooDeep && notes)
                notes->push_back(why + "; the engine refuses the model, left out of the module");
            dispatch << "        case " << s << ": return ucExit ? " << (rec->exitWord ? exitName + "(r)" : "-1")
                     << " : " << body << "(r);\n";
        }
        if (tooDeep) {
            tooDeepModels.insert(m.key);
            continue;
        }
        std::ostringstream behaviour;
        behaviour << "class Behaviour_" << id << " final : public AI_cl_Behaviour {\n"
                << "public:\n"
                << "    void Execute(u8 ucState, u8 ucExit, s32* plValue, u8* pMemory, GAO_st_GameObject* pObject, "
                   "u8 ucFresh) override\n"
                << "    {\n"
                << "        AIM_cl_RunBudget budget(g_poServices->NodesLeft());\n"
                << "        Run r{plValue, pMemory, pObject, ucFresh, m_pModel};\n"
                << "        s32 next = Dispatch(ucState, ucExit, r);\n"
                << "        // A state change that goes on at once runs the new state now.\n"
                << "        for (int guard = 0; next >= 0 && guard < int(AI_C_ulStateChanges); ++guard)\n"
                << "            next = Dispatch(u8(next), 0, r);\n"
                << "        if (next == AI_C_lOutOfNodes || next == AI_C_lRunFailed)\n"
                << "            *plValue = next;\n"
                << "    }\n"
                << "    void Bind(u8* pStatic, AI_st_Model* pModel) override\n"
                << "    {\n"
                << "        g_pStatic_" << id << " = pStatic;\n"
                << "        m_pModel = pModel;\n"
                << "    }\n\n"
                << "private:\n"
                << "    static s32 Dispatch(u8 ucState, u8 ucExit, Run& r)\n"
                << "    {\n"
                << "        (void)ucExit;\n"
                << "        switch (ucState) {\n"
                << dispatch.str() << "        default: *r.v = -1; return -1;\n"
                << "        }\n"
                << "    }\n"
                << "    AI_st_Model* m_pModel = nullptr;\n"
                << "};\n"
                << "Behaviour_" << id << " g_oBehaviour_" << id << ";\n\n";
        kept.push_back({&m, own.str(), behaviour.str()});
    }
    // The engine runs the child of a model it refused without that parent,
    // inheriting nothing: the child is left to the interpreter too, so that
    // it runs the same states in both modes.
    std::vector<const AiReadModel*> written;
    for (const Written& k : kept) {
        const AiReadModel* at = k.model;
        for (std::uint32_t up = 0; at && at->hasParent && up < AI_C_ulParentLine; ++up) {
            auto it = byKey.find(at->parentKey);
            at = it == byKey.end() ? nullptr : it->second;
            if (at && tooDeepModels.count(at->key))
                break;
        }
        if (at && at != k.model && tooDeepModels.count(at->key)) {
            if (notes)
                notes->push_back("model " + Hex(k.model->key) + ": it inherits from model " + Hex(at->key) +
                                 ", which the engine refuses (a node nested too deep); left out of the module");
            continue;
        }
        written.push_back(k.model);
        functions << k.functions;
        classes << k.behaviour;
    }
    out << "// The AI module of " << written.size() << " model(s), written by the AI translator. Do not edit.\n"
        << "#include <cstring>\n\n"
        << "#include \"engine/ai/ai_module_interface.h\"\n"
        << "#include \"platform/aimodule/aim_runtime.h\"\n"
        << "#include \"platform/aimodule/aim_values.h\"\n"
        << "#include \"platform/base/plt_room.h\"\n\n"
        << "#pragma GCC diagnostic ignored \"-Wunused-label\"\n\n"
        << "namespace {\n\n"
        << "AI_tdpfnEngineFunction* g_ppfnFunctions = nullptr;\n"
        << "AI_tdpfnCondition* g_ppfnConditions = nullptr;\n"
        << "AI_cl_EngineServices* g_poServices = nullptr;\n"
        << "u8* g_pucInterrupted = nullptr;\n\n"
        << "// What a state runs with.\n"
        << "struct Run {\n    s32* v;\n    u8* mem;\n    GAO_st_GameObject* obj;\n    u8 fresh;\n    AI_st_Model* model;\n};\n\n"
        << "// The loaded resource of a key named by the code.\n"
        << "[[maybe_unused]] u32 Ref(u32 ulKey)\n{\n    return AIM_fn_ulCell(g_poServices->LoadedObject(ulKey));\n}\n\n"
        << "// Two texts compared as the interpreter compares them, in place: texts of\n"
        << "// the module's text area that end inside it are read here; any other cell\n"
        << "// the engine reads as the interpreter does (a cell naming no text is the\n"
        << "// empty text).\n"
        << "[[maybe_unused]] u32 TextCompare(u8 op, u8 k, u32 a, u32 b)\n{\n"
        << "    const u32 unit = k == 11 ? 1u : 2u;\n"
        << "    if ((!a || AIM_fn_bInTextArea(a, unit)) && (!b || AIM_fn_bInTextArea(b, unit)))\n"
        << "        return AIM_fn_ulTextCompare(op, k, AIM_fn_pPointer(a), AIM_fn_pPointer(b));\n"
        << "    return g_poServices->CompareTexts(op, k, a, b);\n}\n\n";
    out << "// A target AI code computed: the module's own frames and scratch area, else\n"
        << "// what the engine measures, which fails the run when the cell names nothing\n"
        << "// of script data.\n"
        << "[[maybe_unused]] u8* Target(u32 ulCell, u32 ulBytes, u8 ucUse)\n{\n"
        << "    if (u8* p = AIM_fn_pOwnData(ulCell, ulBytes))\n"
        << "        return p;\n"
        << "    return g_poServices->ComputedTarget(ulCell, ulBytes, ucUse);\n}\n\n";
    for (const AiReadModel& m : models)
        out << "u8* g_pStatic_" << Hex(m.key).substr(2) << " = nullptr;\n";
    out << "\n" << functions.str() << classes.str();
    out << "class Interface final : public AI_cl_ModuleInterface {\n"
        << "public:\n"
        << "    AI_cl_Behaviour* GetBehaviour(u32 ulKey) override\n"
        << "    {\n"
        << "        switch (ulKey) {\n";
    for (const AiReadModel* m : written)
        out << "        case " << Hex(m->key) << "u: return &g_oBehaviour_" << Hex(m->key).substr(2) << ";\n";
    out << "        default: return nullptr;\n"
        << "        }\n"
        << "    }\n"
        << "    void Release() override { AIM_fn_vUnmapLowBlock(); }\n"
        << "    void Frame() override {}\n"
        << "};\n"
        << "Interface g_oInterface;\n\n"
        << "}  // namespace\n\n"
        << "extern \"C\" __attribute__((visibility(\"default\"))) AI_cl_ModuleInterface* AI_BootDLL(const AI_st_BootBlock* "
           "pBlock)\n"
        << "{\n"
        << "    if (!pBlock || pBlock->m_ulVersion != AI_C_ulInterfaceVersion || pBlock->m_ulRevision != "
           "AI_C_ulInterfaceRevision ||\n"
        << "        pBlock->m_ulLevel != AI_C_ulInterfaceLevel || !AIM_fn_bMapLowBlock())\n"
        << "        return nullptr;\n"
        << "    g_ppfnFunctions = AIM_fn_pPointer<AI_tdpfnEngineFunction>(pBlock->m_ulFunctionTable);\n"
        << "    g_ppfnConditions = AIM_fn_pPointer<AI_tdpfnCondition>(pBlock->m_ulConditionTable);\n"
        << "    g_poServices = AIM_fn_pPointer<AI_cl_EngineServices>(pBlock->m_ulServices);\n"
        << "    g_pucInterrupted = AIM_fn_pPointer<u8>(pBlock->m_ulInterrupted);\n"
        << "    return &g_oInterface;\n"
        << "}\n\n"
        << "extern \"C\" __attribute__((visibility(\"default\"))) void AI_ArenaRange(u64 ullFirst, u64 ullBytes)\n"
        << "{\n"
        << "    PLT_fn_vSetArenaRange(std::uintptr_t(ullFirst), std::size_t(ullBytes));\n"
        << "}\n\n"
        << "extern \"C\" __attribute__((visibility(\"default\"))) void AI_TextArea(u32* pulFirstCell, u32* pulBytes)\n"
        << "{\n"
        << "    AIM_fn_vTextArea(pulFirstCell, pulBytes);\n"
        << "}\n\n"
        << "extern \"C\" __attribute__((visibility(\"default\"))) void AI_DataArea(u32* pulFirstCell, u32* pulBytes)\n"
        << "{\n"
        << "    AIM_fn_vDataArea(pulFirstCell, pulBytes);\n"
        << "}\n\n"
        << "extern \"C\" __attribute__((visibility(\"default\"))) bool AI_ModelSizes(u32 ulKey, u32* pulStatic, u32* "
           "pulObject)\n"
        << "{\n"
        << "    switch (ulKey) {\n";
    for (const AiReadModel* m : written)
        out << "    case " << Hex(m->key) << "u: *pulStatic = " << m->staticSize << "u; *pulObject = " << m->objectSize
            << "u; return true;\n";
    out << "    default: return false;\n"
        << "    }\n"
        << "}\n";
    *source = out.str();
    return true;
}

namespace {
constexpr char kSealMagic[8] = {'K', 'O', 'V', 'A', 'A', 'I', 'M', 'S'};
constexpr std::size_t kSealSize = 16;
}  // namespace

Bytes SealAiModule(const Bytes& module)
{
    Bytes body = module;
    if (body.size() >= kSealSize && std::memcmp(&body[body.size() - kSealSize], kSealMagic, 8) == 0) {
        const std::uint8_t* c = &body[body.size() - 4];
        const std::uint32_t count = c[0] | c[1] << 8 | c[2] << 16 | std::uint32_t(c[3]) << 24;
        if (count == body.size() - kSealSize)
            body.resize(count);
    }
    const std::uint32_t crc = std::uint32_t(crc32(crc32(0L, Z_NULL, 0), body.data(), uInt(body.size())));
    const std::uint32_t count = std::uint32_t(body.size());
    body.insert(body.end(), kSealMagic, kSealMagic + 8);
    for (std::uint32_t v : {crc, count})
        for (int i = 0; i < 4; ++i)
            body.push_back(std::uint8_t(v >> (8 * i)));
    return body;
}

bool SealAiModuleFile(const std::string& path, std::string* error)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot read " + path;
        return false;
    }
    Bytes bytes;
    std::uint8_t chunk[16384];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    const bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) {
        *error = "cannot read " + path;
        return false;
    }
    if (!WriteFileBytes(path, SealAiModule(bytes))) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace KovaTools
