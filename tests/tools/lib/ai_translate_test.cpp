// The AI translator's reading of model entries and big files, and the code it
// refuses. What the translated code does is tested against the interpreter
// (tests/engine/ai/ai_two_modes_test.cpp).
#include "tools/lib/ai_translate.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/ai/ai_module_interface.h"
#include "tools/lib/ai_writer.h"

using namespace KovaTools;

namespace {

AiModel ModelOf(const NodeWriter& w, std::uint16_t locals = 0)
{
    AiModel m;
    AiCodeRecord r;
    r.locals = locals;
    r.nodes = w.Words();
    m.states = {r};
    return m;
}

bool Translate(const std::vector<std::pair<std::uint32_t, AiModel>>& models, std::string* source, std::string* error)
{
    BigFileWriter big;
    for (const auto& [key, m] : models)
        big.Add(key, kTypeAiModel, MakeAiModel(m));
    big.Add(0x77, 0x1234, Bytes{1, 2, 3});
    std::vector<std::pair<std::uint32_t, Bytes>> entries;
    if (!ReadBigEntries(big.Build(), kTypeAiModel, &entries, error))
        return false;
    std::vector<AiReadModel> read(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        if (!ReadAiModelEntry(entries[i].first, entries[i].second, &read[i], error))
            return false;
    return TranslateAiModels(read, source, error);
}

TEST(AiTranslate, ReadsTheModelsOfABigFileWithTheirParentAndReferences)
{
    NodeWriter w;
    w.Call(10, 1, 0x10, false).Int(0);
    w.Return();
    AiModel parent = ModelOf(w);
    AiModel child;
    child.states = {AiCodeRecord::Inherited()};
    child.hasParent = true;
    child.parentKey = 0x100;
    child.states[0].present = false;
    parent.states[0].references = {{2, 0x4242}};  // the Int's word names a resource

    BigFileWriter big;
    big.Add(0x100, kTypeAiModel, MakeAiModel(parent));
    big.Add(0x101, kTypeAiModel, MakeAiModel(child));
    std::vector<std::pair<std::uint32_t, Bytes>> entries;
    std::string error;
    ASSERT_TRUE(ReadBigEntries(big.Build(), kTypeAiModel, &entries, &error)) << error;
    ASSERT_EQ(entries.size(), 2u);
    AiReadModel p, c;
    ASSERT_TRUE(ReadAiModelEntry(entries[0].first, entries[0].second, &p, &error)) << error;
    ASSERT_TRUE(ReadAiModelEntry(entries[1].first, entries[1].second, &c, &error)) << error;
    ASSERT_EQ(p.states.size(), 1u);
    EXPECT_TRUE(p.states[0].present);
    EXPECT_EQ(p.states[0].firstWord, 2u);
    EXPECT_EQ(p.states[0].endWord, 2u + w.Words().size());
    ASSERT_EQ(p.states[0].references.size(), 1u);
    EXPECT_EQ(p.states[0].references[0], (std::pair<std::uint32_t, std::uint32_t>{4, 0x4242}));
    EXPECT_TRUE(c.hasParent);
    EXPECT_EQ(c.parentKey, 0x100u);
    EXPECT_FALSE(c.states[0].present);

    // The child's inherited state runs the parent's code; the reference word
    // becomes the loaded resource of its key.
    std::string source;
    ASSERT_TRUE(TranslateAiModels({p, c}, &source, &error)) << error;
    EXPECT_NE(source.find("case 0x00000101u: return &g_oBehaviour_00000101;"), std::string::npos);
    EXPECT_NE(source.find("s32 M00000101_S0(Run& r)"), std::string::npos);
    EXPECT_NE(source.find("Ref(16962u)"), std::string::npos);
    EXPECT_NE(source.find("AI_BootDLL"), std::string::npos);
}

TEST(AiTranslate, DamagedEntriesAreRefusedWithTheirKey)
{
    const Bytes good = MakeAiModel(ModelOf(NodeWriter().Return()));
    std::string error;
    AiReadModel m;
    for (size_t cut : {size_t(1), size_t(8), good.size() / 2, good.size() - 1}) {
        SCOPED_TRACE(cut);
        const Bytes shorter(good.begin(), good.begin() + std::ptrdiff_t(cut));
        EXPECT_FALSE(ReadAiModelEntry(0x55, shorter, &m, &error));
        EXPECT_NE(error.find("0x00000055"), std::string::npos) << error;
    }
    std::vector<std::pair<std::uint32_t, Bytes>> entries;
    EXPECT_FALSE(ReadBigEntries(Bytes(100, 0), kTypeAiModel, &entries, &error));
}

// An LZO payload is read as the engine's loader reads it: the same model as
// the plain entry; one that does not expand to its announced size is refused.
TEST(AiTranslate, CompressedEntriesReadAsTheirPlainForm)
{
    NodeWriter w;
    for (int i = 0; i < 40; ++i)
        w.Call(10, 1, 0x10, false).Int(i % 3);
    w.Return();
    AiModel model = ModelOf(w);
    model.states[0].references = {{2, 0x4242}};
    EntryOptions options;
    const Bytes payload = MakeAiModelPayload(model, &options.references);
    options.forceReferenceTable = true;
    const Bytes plain = MakeEntry(payload, options);
    options.compress = true;
    Bytes packed = MakeEntry(payload, options);
    ASSERT_LT(packed.size(), plain.size());
    std::string error;
    AiReadModel a, b;
    ASSERT_TRUE(ReadAiModelEntry(0x60, plain, &a, &error)) << error;
    ASSERT_TRUE(ReadAiModelEntry(0x60, packed, &b, &error)) << error;
    ASSERT_EQ(b.states.size(), 1u);
    EXPECT_EQ(b.states[0].words, a.states[0].words);
    EXPECT_EQ(b.states[0].references, a.states[0].references);
    EXPECT_EQ(b.objectSize, a.objectSize);

    // The compression word follows the entry's version and flags.
    packed[2] = std::uint8_t(packed[2] + 1);
    EXPECT_FALSE(ReadAiModelEntry(0x61, packed, &b, &error));
    EXPECT_NE(error.find("0x00000061"), std::string::npos) << error;
    EXPECT_NE(error.find("does not expand"), std::string::npos) << error;
}

// Code the translator does not cover stops it, naming model, state and node.
TEST(AiTranslate, RefusesNodesItDoesNotCoverNamingWhere)
{
    const struct {
        const char* what;
        NodeWriter code;
        const char* says;
    } cases[] = {
        {"script call", NodeWriter().Int(0).Node(0, 16, 0).Return(), "script-function calls"},
        {"index", NodeWriter().Int(0).Node(4, 21, 3).Int(1).Local(6, 0).Return(), "index nodes"},
        {"scope", NodeWriter().Int(0).Node(0, 22, 2).Return(), "scope nodes"},
        {"unended wide text", NodeWriter().Int(0).Node(34, 1, 1).Word(0x00690068).Return(), "terminating zero"},
        {"unended text", NodeWriter().Int(0).Node(11, 1, 1).Word(0x61616161).Return(), "terminating zero"},
        {"world object", NodeWriter().Int(0).Node(0, 11, 0).Return(), "world object"},
        {"reserved", NodeWriter().Int(0).Node(0, 5, 0).Return(), "never occurs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string source, error;
        EXPECT_FALSE(Translate({{0xABC, ModelOf(c.code, 1)}}, &source, &error));
        // The offending node follows the 8-byte Int: byte 8 of the nodes, 16
        // of the record.
        EXPECT_NE(error.find("model 0x00000ABC, state 0, node at byte 16"), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(AiTranslate, RefusesJumpsWhereTheStackDepthsDisagree)
{
    // A loop that leaves a value on each pass.
    NodeWriter w;
    w.Int(1);
    w.Jump(-2);
    std::string source, error;
    EXPECT_FALSE(Translate({{0x10, ModelOf(w)}}, &source, &error));
    EXPECT_NE(error.find("stack depth"), std::string::npos) << error;
}

TEST(AiTranslate, RefusesASixteenthWaitInAState)
{
    NodeWriter w;
    for (int i = 0; i < 16; ++i)
        w.Wait(5, 1).SmallInt(1);
    w.Return();
    std::string source, error;
    EXPECT_FALSE(Translate({{0x11, ModelOf(w)}}, &source, &error));
    EXPECT_NE(error.find("more than 15 waits"), std::string::npos) << error;
}

// The translator walks code only as deep as the engine runs it: a state
// whose deepest node lies at the bound is written; one deeper (by a level,
// or as deep as a record holds) leaves its model out of the module, with a
// line naming the model, the state and the first node past the bound, while
// the other models are written, and the walk never runs out of the tool's
// stack.
TEST(AiTranslate, WalksNestedCodeOnlyAsDeepAsTheEngineRunsIt)
{
    const int bound = int(AI_C_ulNestingLevels);
    const struct {
        const char* shape;
        int words;  // a level takes
        void (*write)(NodeWriter&, int operators);
    } shapes[] = {
        {"and", 3,
         [](NodeWriter& w, int k) {
             for (int i = 0; i < k; ++i)
                 w.Binary(11, 6);
             w.SmallInt(0);
             for (int i = 0; i < k; ++i)
                 w.Jump(2).SmallInt(1);
         }},
        {"or", 3,
         [](NodeWriter& w, int k) {
             for (int i = 0; i < k; ++i)
                 w.Binary(12, 6);
             w.SmallInt(1);
             for (int i = 0; i < k; ++i)
                 w.Jump(2).SmallInt(0);
         }},
        {"not", 1,
         [](NodeWriter& w, int k) {
             for (int i = 0; i < k; ++i)
                 w.Unary(2, 6);
             w.SmallInt(0);
         }},
        {"call", 1,
         [](NodeWriter& w, int k) {
             for (int i = 0; i < k; ++i)
                 w.Call(10, 1, 0x10, true);
             w.SmallInt(0);
         }},
        {"parentheses", 1,
         [](NodeWriter& w, int k) {
             for (int i = 0; i < k; ++i)
                 w.Node(0, 28, 0);
             w.SmallInt(0);
         }},
    };
    NodeWriter plain;
    plain.Call(10, 1, 0x10, false).SmallInt(1).Return();
    for (const auto& shape : shapes)
        // A record's code ends within 65,535 words: the deepest it holds.
        for (int levels : {bound, bound + 1, 65000 / shape.words}) {
            SCOPED_TRACE(std::string(shape.shape) + ", " + std::to_string(levels) + " levels");
            // L0 = e: the assignment is level 0, its value level 1.
            NodeWriter w;
            w.Assign(1, 6).Local(6, 0, true);
            shape.write(w, levels - 1);
            w.Return();
            std::string source, error;
            std::vector<std::string> notes;
            BigFileWriter big;
            big.Add(0x100, kTypeAiModel, MakeAiModel(ModelOf(w, 2)));
            big.Add(0x200, kTypeAiModel, MakeAiModel(ModelOf(plain)));
            std::vector<std::pair<std::uint32_t, Bytes>> entries;
            ASSERT_TRUE(ReadBigEntries(big.Build(), kTypeAiModel, &entries, &error)) << error;
            std::vector<AiReadModel> read(entries.size());
            for (size_t i = 0; i < entries.size(); ++i)
                ASSERT_TRUE(ReadAiModelEntry(entries[i].first, entries[i].second, &read[i], &error)) << error;
            ASSERT_TRUE(TranslateAiModels(read, &source, &error, &notes)) << error;
            EXPECT_NE(source.find("case 0x00000200u: return &g_oBehaviour_00000200;"), std::string::npos);
            const bool written = source.find("case 0x00000100u: return &g_oBehaviour_00000100;") != std::string::npos;
            if (levels <= bound) {
                EXPECT_TRUE(written);
                EXPECT_TRUE(notes.empty()) << notes.front();
                continue;
            }
            EXPECT_FALSE(written);
            EXPECT_EQ(source.find("M00000100_S0"), std::string::npos);
            ASSERT_EQ(notes.size(), 1u);
            // The first node past the bound: the operator (or leaf) at word
            // 2 + bound of the nodes, after the state's 8-byte header.
            EXPECT_NE(notes[0].find("model 0x00000100, state 0, node at byte " + std::to_string(8 + 4 * (2 + bound)) +
                                    ": a node nested deeper than 256 levels"),
                      std::string::npos)
                << notes[0];
        }
}

// The engine runs the children of a model it refuses without it, inheriting
// nothing: a model left out for its nesting takes its children and their
// children out of the module with it, each named, even where they do not run
// the deep state themselves; a model of another line stays.
TEST(AiTranslate, LeavesOutTheDescendantsOfAModelNestedTooDeep)
{
    NodeWriter deep;
    deep.Assign(1, 6).Local(6, 0, true);
    for (std::uint32_t i = 0; i < AI_C_ulNestingLevels; ++i)
        deep.Unary(2, 6);
    deep.SmallInt(0).Return();
    NodeWriter plain;
    plain.Call(10, 1, 0x10, false).SmallInt(1).Return();
    AiModel parent = ModelOf(plain);
    AiCodeRecord deepState;
    deepState.locals = 1;
    deepState.nodes = deep.Words();
    parent.states.push_back(deepState);
    AiModel child = ModelOf(plain);  // only its own state 0
    child.hasParent = true;
    child.parentKey = 0x100;
    AiModel grandchild = ModelOf(plain);
    grandchild.hasParent = true;
    grandchild.parentKey = 0x101;
    std::string source, error;
    BigFileWriter big;
    big.Add(0x102, kTypeAiModel, MakeAiModel(grandchild));
    big.Add(0x100, kTypeAiModel, MakeAiModel(parent));
    big.Add(0x101, kTypeAiModel, MakeAiModel(child));
    big.Add(0x200, kTypeAiModel, MakeAiModel(ModelOf(plain)));
    std::vector<std::pair<std::uint32_t, Bytes>> entries;
    ASSERT_TRUE(ReadBigEntries(big.Build(), kTypeAiModel, &entries, &error)) << error;
    std::vector<AiReadModel> read(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        ASSERT_TRUE(ReadAiModelEntry(entries[i].first, entries[i].second, &read[i], &error)) << error;
    std::vector<std::string> notes;
    ASSERT_TRUE(TranslateAiModels(read, &source, &error, &notes)) << error;
    EXPECT_NE(source.find("return &g_oBehaviour_00000200;"), std::string::npos);
    for (const char* key : {"00000100", "00000101", "00000102"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(source.find(std::string("return &g_oBehaviour_") + key + ";"), std::string::npos);
        EXPECT_EQ(source.find(std::string("M") + key + "_S0"), std::string::npos);
    }
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_NE(notes[0].find("model 0x00000100, state 1"), std::string::npos) << notes[0];
    const std::string children = notes[1] + "\n" + notes[2];
    EXPECT_NE(children.find("model 0x00000101: it inherits from model 0x00000100"), std::string::npos) << children;
    EXPECT_NE(children.find("model 0x00000102: it inherits from model 0x00000100"), std::string::npos) << children;
}

// A model far down a line of parents inherits, as the engine gives it, the
// state only the line's first model holds, down to the line's bound; past
// it the engine runs the model without inheritance, and the translator
// leaves it to the interpreter, with a line. So does a ring of parents.
TEST(AiTranslate, AModelFarDownALineOfParentsRunsTheStateItInherits)
{
    struct Case {
        const char* name;
        std::uint32_t line;
        bool ring;      // the line's first model names its last as its parent
        bool inherits;  // the last model runs the first one's state 1
    };
    static constexpr Case kCases[] = {{"ten below", 10, false, true},
                                      {"as far below as the bound", AI_C_ulParentLine, false, true},
                                      {"seventy below", 70, false, false},
                                      {"a ring of three", 2, true, false},
                                      {"a model naming itself", 0, true, false}};
    NodeWriter plain;
    plain.Call(10, 1, 0x10, false).SmallInt(1).Return();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t first = 0x1000;
        AiModel head = ModelOf(plain);
        head.states.push_back(head.states[0]);
        head.hasParent = c.ring;
        head.parentKey = first + c.line;
        std::vector<std::pair<std::uint32_t, AiModel>> models = {{first, head}};
        for (std::uint32_t i = 1; i <= c.line; ++i) {
            AiModel m = ModelOf(plain);  // its own state 0; state 1 left to its parents
            m.states.push_back(AiCodeRecord::Inherited());
            m.states[1].present = false;
            m.hasParent = true;
            m.parentKey = first + i - 1;
            models.push_back({first + i, m});
        }
        BigFileWriter big;
        for (const auto& [key, m] : models)
            big.Add(key, kTypeAiModel, MakeAiModel(m));
        std::vector<std::pair<std::uint32_t, Bytes>> entries;
        std::string source, error;
        ASSERT_TRUE(ReadBigEntries(big.Build(), kTypeAiModel, &entries, &error)) << error;
        std::vector<AiReadModel> read(entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
            ASSERT_TRUE(ReadAiModelEntry(entries[i].first, entries[i].second, &read[i], &error)) << error;
        std::vector<std::string> notes;
        ASSERT_TRUE(TranslateAiModels(read, &source, &error, &notes)) << error;
        char last[16];
        std::snprintf(last, sizeof last, "%08X", first + c.line);
        EXPECT_EQ(source.find(std::string("return &g_oBehaviour_") + last + ";") != std::string::npos, c.inherits);
        EXPECT_EQ(source.find(std::string("M") + last + "_S1") != std::string::npos, c.inherits);
        bool noted = false;
        for (const std::string& n : notes)
            noted = noted || n.find(std::string("model 0x") + last + ": its line of parents") != std::string::npos;
        EXPECT_EQ(noted, !c.inherits);
    }
}

}  // namespace
