// The code check proves a record once, as it is read: each row's code is
// proven or refused with the reason the interpreter would otherwise meet
// while running it.
#include "engine/ai/ai_code_check.h"
#include "engine/ai/ai_model.h"
#include "tools/lib/ai_writer.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using KovaTools::AiCodeRecord;
using KovaTools::NodeWriter;

// Builds small code records from nodes, runs AI_fn_szCheckCode over them and compares the verdict
// with the expected one: null for proven, otherwise a reason containing the row's fragment. A
// row's function fills a NodeWriter and an AiCodeRecord, MakeAiRecord turns them into bytes, and
// Record holds those in the form the check takes. The second test asks for statement positions
// after a successful check, so the check has to run first.
constexpr std::uint8_t kScriptCall = 16, kScope = 22, kCase = 29, kStructureInit = 34;

// A record as the loader keeps it, its reference positions among it.
struct Record {
    // Owns the byte block and the statement map, both released by the destructor. A Record must
    // therefore not be copied, or two of them would free the same blocks.
    AI_st_CodeRecord m_st{};
    std::vector<u16> m_Positions;
    explicit Record(const AiCodeRecord& r, bool state)
    {
        const KovaTools::Bytes b = KovaTools::MakeAiRecord(r, state);
        m_st.m_pBytes = static_cast<u8*>(ENG_fn_pAlignedAlloc16(u32(b.size())));
        std::memcpy(m_st.m_pBytes, b.data(), b.size());
        m_st.m_ulSize = u32(b.size());
        // References count words from the first node, positions from the start of the record. A
        // state's header takes two words and a function's one, so a reference to word 2 of a state
        // is stored as position 4.
        const u32 ulHeaderWords = state ? 2 : 1;
        for (const auto& ref : r.references)
            m_Positions.push_back(u16(ulHeaderWords + ref.word));
        // This points into the vector's own storage, so it is taken after the last push_back; a
        // later one could move the storage and leave the pointer dangling.
        m_st.m_puwPositions = m_Positions.data();
        m_st.m_uwReferenceCount = u16(m_Positions.size());
    }
    ~Record()
    {
        ENG_fn_vAlignedFree16(m_st.m_pBytes);
        ENG_fn_vAlignedFree16(m_st.m_pulStatements);
    }
};

TEST(AiCodeCheck, RecordsAreProvenOrRefusedWithTheirReason)
{
    struct Row {
        const char* what;
        std::function<void(NodeWriter&, AiCodeRecord&)> code;
        // Only a fragment of the reason is compared, so the rest of its wording may change without
        // breaking a row.
        const char* refused;  // null: proven
        bool state = true;
    } const rows[] = {
        {"arithmetic on locals, a loop and a case",
         [](NodeWriter& w, AiCodeRecord& r) {
             r.locals = 2;
             w.Assign(1, 6).Local(6, 4, true).Binary(1, 6).Local(6, 0).Int(1);  // words 0..5
             w.JumpIfFalse(6).Binary(15, 6).Local(6, 4).Int(9);                // 6..10
             // A jump's distance counts from its own word: 11 - 11 is word 0, the assignment that
             // starts the loop.
             w.Jump(-11);                                                        // 11
             // Both jumps lead to the return: 14 + 4 and 16 + 2 are 18.
             w.Local(6, 0).Node(1, kCase, 3).Jump(4).Node(3, kCase, 0).Jump(2);  // 12..16
             w.SmallInt(0).Return();                                             // 17, 18
         },
         nullptr},
        {"a logical and whose jump lands after its right operand",
         [](NodeWriter& w, AiCodeRecord&) {
             // The and sits in word 2, its operands in 3 and 5 and its jump in 4. 4 + 2 is word 6,
             // the first one after the right operand.
             w.Assign(1, 6).ObjectVar(6, 0, true).Binary(11, 6).SmallInt(1).Jump(2).SmallInt(0).Return();
         },
         nullptr},
        {"a logical and whose jump lands elsewhere",
         [](NodeWriter& w, AiCodeRecord&) {
             // Here 4 + 3 is word 7, one past the return, so skipping the right operand would not
             // continue at the word that follows it.
             w.Assign(1, 6).ObjectVar(6, 0, true).Binary(11, 6).SmallInt(1).Jump(3).SmallInt(0).Return();
         },
         "does not land after it"},
        {"a logical and without its jump",
         [](NodeWriter& w, AiCodeRecord&) {
             // Word 4, where the and expects its jump, holds a plain number instead.
             w.Assign(1, 6).ObjectVar(6, 0, true).Binary(11, 6).SmallInt(1).SmallInt(2).SmallInt(0).Return();
         },
         "without its jump"},
        {"a script call on an object: the model's word after the object, a reference",
         [](NodeWriter& w, AiCodeRecord& r) {
             w.Node(0x08 | 1, kScriptCall, 0).Node(0, 10, 0).Word(0).SmallInt(4).Return();
             // Word 2 is the plain word behind the call's object node, so a reference may be
             // written there. The next row names word 1, the object node itself, and is refused.
             r.references = {{2, 0x10}};
         },
         nullptr},
        {"a reference into a node's own word",
         [](NodeWriter& w, AiCodeRecord& r) {
             w.Node(0x08 | 1, kScriptCall, 0).Node(0, 10, 0).Word(0).SmallInt(4).Return();
             r.references = {{1, 0x10}};
         },
         "a reference written into a node's own word"},
        {"a reference into a text", [](NodeWriter& w, AiCodeRecord& r) {
             w.Text("abcdefg").Return();
             // Word 1 lies behind the text's node, within the text, and gets the same reason as a
             // node's own word.
             r.references = {{1, 0x10}};
         },
         "a reference written into a node's own word"},
        {"a structure initialisation's words take references",
         [](NodeWriter& w, AiCodeRecord& r) {
             w.Node(0, kStructureInit, 0x7FFF).Word(0).Word(0).Word(0).Word(0).Return();
             // The node is word 0 and its four words are 1 to 4; the references take the first and
             // the last of them.
             r.references = {{1, 0x10}, {4, 0x11}};
         },
         nullptr},
        {"an exit entry on a statement",
         [](NodeWriter& w, AiCodeRecord& r) {
             w.Int(1).Return();
             r.hasExit = true;
             // Int takes words 0 and 1, so word 2 is the return. The next row's entry, word 1, is
             // the number's value.
             r.exitWord = 2;
         },
         nullptr},
        {"an exit entry inside a node",
         [](NodeWriter& w, AiCodeRecord& r) {
             w.Int(1).Return();
             r.hasExit = true;
             r.exitWord = 1;
         },
         "an exit entry that is not a statement"},
        {"a reserved node type", [](NodeWriter& w, AiCodeRecord&) { w.Node(0, 5, 0).Return(); }, "never holds"},
        {"a one-cell local past the frame",
         [](NodeWriter& w, AiCodeRecord& r) {
             r.locals = 1;
             // Offset 4 is the second four-byte cell, but the frame has one. The first row uses
             // the same offset with two locals and is proven.
             w.Assign(1, 6).Local(6, 4, true).Int(1).Return();
         },
         "a local outside its frame"},
        {"a case entry as an operand",
         [](NodeWriter& w, AiCodeRecord&) { w.Node(0, kScope, 0).Node(1, kCase, 0).Jump(1).Return(); },
         "inside an expression"},
        {"a state change that goes on at once, as an operand",
         [](NodeWriter& w, AiCodeRecord&) { w.Binary(12, 6).ChangeState(1, false).Jump(2).SmallInt(0).Return(); },
         "a state change that goes on at once inside an expression"},
        {"a state change that stops the run, as an operand",
         [](NodeWriter& w, AiCodeRecord&) { w.Binary(12, 6).ChangeState(1, true).Jump(2).SmallInt(0).Return(); },
         nullptr},
        {"a state change that goes on at once, as a statement",
         [](NodeWriter& w, AiCodeRecord&) { w.ChangeState(1, false).Return(); }, nullptr},
        {"a function's return value runs past its end",
         [](NodeWriter& w, AiCodeRecord&) { w.Return(0, 1); }, "past the end of its record", false},
        {"a function's return value", [](NodeWriter& w, AiCodeRecord&) { w.Return(0, 1).SmallInt(3); }, nullptr,
         false},
        {"a return among an engine call's arguments ends them (the run stops)",
         [](NodeWriter& w, AiCodeRecord&) { w.Call(100, 3, 0x10, false).SmallInt(1).Return(); }, nullptr},
        {"an engine call short of its arguments",
         [](NodeWriter& w, AiCodeRecord&) { w.Call(100, 3, 0x10, false).SmallInt(1).SmallInt(2); },
         "past the end of its record"},
        {"scopes whose innermost node lies 256 levels under its statement",
         [](NodeWriter& w, AiCodeRecord&) { w.Scopes(256).SmallInt(1).Return(); }, nullptr},
        {"scopes whose innermost node lies 257 levels under its statement",
         [](NodeWriter& w, AiCodeRecord&) { w.Scopes(257).SmallInt(1).Return(); }, "nested deeper than 256 levels"},
        {"scopes nested 65,000 deep", [](NodeWriter& w, AiCodeRecord&) { w.Scopes(65000).SmallInt(1).Return(); },
         "nested deeper than 256 levels"},
        {"a function's operand 257 levels deep",
         [](NodeWriter& w, AiCodeRecord&) { w.Return(0, 1).Scopes(256).SmallInt(3); }, "nested deeper than 256 levels",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        NodeWriter w;
        AiCodeRecord r;
        row.code(w, r);
        // The words are taken after the row's function has run, since it writes the nodes as well
        // as the locals, references and exit entry.
        r.nodes = w.Words();
        Record rec(r, row.state);
        // The header size passed here has to match the kind of record built above, or the check
        // would start at the wrong word.
        const char* szWhy = AI_fn_szCheckCode(&rec.m_st, row.state ? AI_C_ulStateHeader : AI_C_ulFunctionHeader);
        if (row.refused) {
            ASSERT_NE(szWhy, nullptr);
            EXPECT_NE(std::string(szWhy).find(row.refused), std::string::npos) << szWhy;
            // The verdict stays in the record: 1 for proven, 2 for refused. A refused record is
            // left without a statement map.
            EXPECT_EQ(rec.m_st.m_ucChecked, 2);
            EXPECT_EQ(rec.m_st.m_pulStatements, nullptr);
        } else {
            EXPECT_EQ(szWhy, nullptr) << szWhy;
            EXPECT_EQ(rec.m_st.m_ucChecked, 1);
        }
    }
}

// The statements' map the run trusts for a resumed wait: the first word of
// each statement, none of the words inside one.
TEST(AiCodeCheck, TheMapHoldsEveryStatementAndNothingInsideOne)
{
    NodeWriter w;
    w.Int(7);                                           // word 0, its value word 1
    w.Assign(1, 6).ObjectVar(6, 0, true).SmallInt(2);   // 2..4
    w.Wait(1, 1).SmallInt(1);                           // 5, 6
    w.Return();                                         // 7
    AiCodeRecord r;
    r.nodes = w.Words();
    Record rec(r, true);
    ASSERT_EQ(AI_fn_szCheckCode(&rec.m_st, AI_C_ulStateHeader), nullptr);
    // Operands count as inside a statement even when they are nodes of their own, as words 3, 4
    // and 6 are; so does the value in word 1.
    const bool abStatement[8] = {true, false, true, false, false, true, false, true};
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(AI_fn_bStatementAt(&rec.m_st, AI_C_ulStateHeader + 4 * i), abStatement[i]) << i;
    EXPECT_FALSE(AI_fn_bStatementAt(&rec.m_st, 0));                             // the header
    EXPECT_FALSE(AI_fn_bStatementAt(&rec.m_st, AI_C_ulStateHeader + 2));        // not a word
    EXPECT_FALSE(AI_fn_bStatementAt(&rec.m_st, AI_C_ulStateHeader + 4 * 8));    // the record's end
    EXPECT_FALSE(AI_fn_bStatementAt(&rec.m_st, 0xFFFFu * 4));
}

}  // namespace
