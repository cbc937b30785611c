// The seed inputs of the AI formats' fuzz target (fuzz/corpus/
// ai_formats_fuzz/seed-*.bin, one resource entry each) are made here by the
// writers: the test checks that the saved seeds are what the writers make,
// and with KOVA_WRITE_FUZZ_SEEDS set it writes them again. The keys are those
// of the fuzz target's archive: models 0x10 and 0x11, a resource 0x20, a
// material 0x21, the fuzzed entry's own keys 0x1000 to 0x1002. Every input of
// the corpus is then loaded beside the target's own entries as the target
// loads it, and must load or be refused with the line its row gives: a
// reader that starts refusing what a seed was written for fails here, not
// silently in the fuzzer.
#include "engine/ai/ai_model.h"
#include "fuzz/ai_formats_fixture.h"
#include "tests/engine/ai/ai_fixture.h"
#include "tools/lib/ai_writer.h"
#include "tests/fuzz_seeds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace KovaTools;

namespace {

std::vector<Bytes> MakeSeeds()
{
    // Locals 0 and 1: 5 assigned; a call whose three value words take the
    // resource, model B and the material; a wait of 100 ms; a change to
    // the inherited state 1, whose leave runs the exit code (a statement
    // setting local 1), then the return.
    AiCodeRecord state;
    state.locals = 2;
    NodeWriter code;
    code.Assign(1, 6).Local(6, 0, true).Int(5);
    code.Call(1104, 3, 0x10, false).Int(0).Int(0).Int(0);
    code.Wait(1, 1).Int(100).ChangeState(1);
    const std::size_t exitAt = code.Position();
    code.Assign(1, 6).Local(6, 4, true).SmallInt(7).Return();
    state.nodes = code.Words();
    state.references = {{6, 0x20}, {8, 0x11}, {10, 0x21}};
    state.hasExit = true;
    state.exitWord = std::uint32_t(exitAt);
    // A function returning its constant, whose value word takes the model
    // itself.
    AiCodeRecord function;
    function.nodes = NodeWriter().Return(0, 1).Int(0).Words();
    function.references = {{2, 0x1000}};

    AiModel full;
    full.staticSize = 12;
    full.staticFields = {{1, 4, 0, 0x1, 7}, {2, 8, 4, 0x81, 0, {}, {0x21, 0x20}}};
    full.objectSize = 24;
    full.objectFields = {{3, 4, 0, 0x3, 1},
                         {4, 8, 4, 0x1, 0, Bytes{1, 2, 3, 4, 5, 6, 7, 8}},
                         {5, 4, 12, 0x183},
                         {6, 8, 16, 0x40, 0x10}};
    full.states = {state, AiCodeRecord::Inherited()};
    full.functions = {function};
    full.usedModels = {0x10, 0x1000};
    full.hasParent = true;
    full.parentKey = 0x11;
    full.hasEntries = true;
    full.initEntry = 0;
    full.exitEntry = 0;
    full.hasNameTable = true;
    full.nameRows = {{1, {{"speed", 3}, {"size", 4}}}, {2, {}}};

    // The fixed block's two models: A (fields 1 to 3) and B (fields 1, 2).
    AiStoredInstance forA = {{1, 0, 4, Bytes{9, 0, 0, 0}},
                             {2, 0x280, 8, {}, {0x21, 0x20}},
                             {7, 0x200, 6, Bytes(6, 0x55)},
                             {3, 0, 4, Bytes{1, 0, 0, 0}}};
    AiStoredInstance forB = {{2, 0x80, 4, {}, {0x21}}, {1, 0, 4, Bytes{2, 0, 0, 0}}};

    AiBlock shortBlock;
    shortBlock.trackMask = 0x05;
    shortBlock.priority = 2;
    shortBlock.tracks = {{0, 0}, {1, 0}};
    shortBlock.modelKeys = {0x10, 0x11};
    AiBlock longBlock;
    longBlock.trackMask = 0x4003;
    longBlock.priority = 9;
    longBlock.tracks = {{0, 0}, {1, 0}, {0, 0}};
    // Models the target's archive holds as models: the fuzzed model's key
    // holds this block's own bytes there, which are no model.
    longBlock.modelKeys = {0x11, 0x10};
    longBlock.stored = true;
    longBlock.storedKey = 0x1001;
    longBlock.storedMask = 0x1;

    std::vector<Bytes> seeds;
    seeds.push_back(MakeAiModel(full));
    seeds.push_back(MakeAiStoredMemory({forA, forB}));
    seeds.push_back(MakeAiBlockEntry(shortBlock));
    seeds.push_back(MakeAiBlockEntry(longBlock));
    // A model of no states: it loads, and the target's track, which runs
    // state 0, fails its run on a state the model does not have.
    seeds.push_back(MakeAiModel(AiModel{}));

    // Code that once crashed, hung or ran outside its record, which the
    // target now refuses at load or runs to a failed run: a function calling
    // itself without end, jumps back past the record, onto themselves and
    // past the code, case entries to the end of the record; then a model
    // stored compressed.
    auto running = [](const NodeWriter& code, std::vector<AiCodeRecord> functions = {}) {
        AiModel m;
        AiCodeRecord s;
        s.locals = 1;
        s.nodes = code.Words();
        m.states = {s};
        m.functions = std::move(functions);
        return MakeAiModel(m);
    };
    constexpr std::uint8_t kScriptCall = 16, kCase = 29;
    AiCodeRecord recursive;
    recursive.nodes = NodeWriter().Node(0, kScriptCall, 0).Node(0, kScriptCall, 0).Return().Words();
    seeds.push_back(running(NodeWriter().Node(0, kScriptCall, 0).Return(), {recursive}));
    seeds.push_back(running(NodeWriter().Int(1).Jump(-2000)));
    seeds.push_back(running(NodeWriter().Jump(0)));
    seeds.push_back(running(NodeWriter().JumpIfFalse(50).Int(0).Return()));
    seeds.push_back(running(NodeWriter().Int(9).Node(1, kCase, 7).Jump(0)));
    EntryOptions packed;
    const Bytes payload = MakeAiModelPayload(full, &packed.references);
    packed.forceReferenceTable = true;
    packed.compress = true;
    seeds.push_back(MakeEntry(payload, packed));
    // Scopes nested 15,000 deep (a 60 KB record, under the target's 64 KB
    // input limit), as deep as once overflowed the machine stack.
    seeds.push_back(running(NodeWriter().Scopes(15000).SmallInt(1)));
    // Texts compared whose cells name none: a number never handed out as
    // text, a low one, an odd one.
    seeds.push_back(running(NodeWriter()
                                .Assign(1, 6).Local(6, 0, true).Binary(14, 11).Int(0x7FFFFFFF).Text("Kova")
                                .Assign(1, 6).Local(6, 0, true).Binary(15, 34).Int(0x12340).Int(0x12341)
                                .Return()));
    // A state of a whole stack of locals that changes to itself at once,
    // each change clearing them anew, which once spent the node budget on
    // changes alone.
    AiModel changing;
    AiCodeRecord again;
    again.locals = 2048;
    again.nodes = NodeWriter().ChangeState(0, false).Words();
    changing.states = {again};
    seeds.push_back(MakeAiModel(changing));
    // A condition wait posted for the running object (a timer of 0.5 s),
    // left in the wait list when the run ends: the object goes away with
    // its wait still listed.
    seeds.push_back(running(NodeWriter()
                                .Call(1400, 5, 0x10, false)
                                .SmallInt(0).SmallInt(1).Real(0.5f).SmallInt(1).SmallInt(0)
                                .Return()));
    return seeds;
}

TEST(AiFuzzSeeds, SavedSeedsAreWhatTheWritersMake)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "ai_formats_fuzz", "bin");
}

// What each input of the corpus was written for, and what it must come to:
// loaded (no line) or refused with the line given. A model is loaded as the
// fuzzed model, stored memory as the fixed block's, a block as the fuzzed
// game object's (which is refused without a line). The target reads every
// input as all three, so the corpus rows also list what the input comes to
// as the two kinds it was not written for.
enum class As { Model, Stored, Block };
struct SeedRow {
    const char* file;
    As as;
    const char* refused;  // null: loads
};
const SeedRow kSeedRows[] = {
    {"seed-00.bin", As::Model, nullptr},
    {"seed-01.bin", As::Stored, nullptr},
    {"seed-02.bin", As::Block, nullptr},
    {"seed-03.bin", As::Block, nullptr},
    {"seed-04.bin", As::Model, nullptr},
    {"seed-05.bin", As::Model, nullptr},
    {"seed-06.bin", As::Model, "state record 0: a jump that does not land on a statement of its record"},
    {"seed-07.bin", As::Model, nullptr},
    {"seed-08.bin", As::Model, "state record 0: a jump that does not land on a statement of its record"},
    {"seed-09.bin", As::Model, "state record 0: a case entry without its jump and the code after it"},
    {"seed-10.bin", As::Model, nullptr},
    {"seed-11.bin", As::Model, "state record 0: a node nested deeper than 256 levels"},
    {"seed-12.bin", As::Model, nullptr},
    {"seed-13.bin", As::Model, nullptr},
    {"seed-14.bin", As::Model, nullptr},
    {"slow-budget-loop-every-frame.bin", As::Model, nullptr},
    {"slow-nested-failing-calls.bin", As::Model, nullptr},
    {"slow-static-data.bin", As::Model, "more than 1 MB of static data or object memory"},
    {"timeout-static-data-50mb.bin", As::Model, "more than 1 MB of static data or object memory"},
};

class AiFuzzCorpus : public kova_test::AiLoadTest, public ::testing::WithParamInterface<SeedRow> {};

TEST_P(AiFuzzCorpus, EachInputLoadsOrIsRefusedAsItsRowSays)
{
    using namespace ai_formats_fuzz;
    const SeedRow& row = GetParam();
    const std::string path = std::string(KOVA_SOURCE_DIR) + "/fuzz/corpus/ai_formats_fuzz/" + row.file;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const Bytes entry((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_LE(entry.size(), 1u << 16) << "past the target's input limit: the fuzzer never reads it";

    AddFixture(m_Writer);
    m_Writer.Add(kFuzzedModel, AI_C_uwTypeModel, entry);
    m_Writer.Add(kFuzzedStored, AI_C_uwTypeStoredMemory, entry);
    m_Writer.Add(kFuzzedBlock, kTypeBlock, entry);
    Open();
    kova_test::ErrorLog log;
    const size_t before = Blocks().size();
    Load(kFixedBlock, 0);
    const size_t fixed = Blocks().size() - before;
    Load(kFuzzedBlock, 0);
    const size_t fuzzed = Blocks().size() - before - fixed;
    AI_st_Model* model = LoadModel(kFuzzedModel, 1);

    // The target's own entries load whatever the input: both models, A the
    // parent of B, and the fixed block.
    EXPECT_EQ(log.Count("model 0x00000010 refused"), 0u);
    EXPECT_EQ(log.Count("model 0x00000011 refused"), 0u);
    EXPECT_NE(AI_fn_pstGetLoadedModel(kModelA), nullptr);
    EXPECT_NE(AI_fn_pstGetLoadedModel(kModelB), nullptr);
    EXPECT_EQ(fixed, 1u) << "the fixed block";

    std::string got;
    switch (row.as) {
    case As::Model: {
        const std::string line = "AI: model 0x00001000 refused: ";
        for (const std::string& e : log.Errors())
            if (e.find(line) != std::string::npos)
                got = e.substr(e.find(line) + line.size());
        if (model == nullptr && got.empty())
            got = "(no model, no line)";
        break;
    }
    case As::Stored:
        for (const std::string& e : log.Errors())
            if (e.find("stored memory 0x00001001") != std::string::npos)
                got = e;
        break;
    case As::Block:
        if (fuzzed == 0)
            got = "(no block)";
        break;
    }
    while (!got.empty() && got.back() == '\n')
        got.pop_back();
    if (row.refused)
        EXPECT_EQ(got, row.refused);
    else
        EXPECT_EQ(got, "") << "written to load";

    if (model)
        AI_fn_vReleaseModel(model);
    while (!Blocks().empty())
        FreeBlock(Blocks().back());
    for (u32 key : {kFuzzedModel, kModelB, kModelA}) {
        AI_st_Model* m = AI_fn_pstGetLoadedModel(key);
        if (m && m->m_wRefCount <= 0 && (m->m_uwHeldByModels & AI_C_uwHeldCount) == 0 &&
            (m->m_uwChildWord & AI_C_uwChildCount) == 0)
            AI_fn_vReleaseModel(m);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, AiFuzzCorpus, ::testing::ValuesIn(kSeedRows),
                         [](const ::testing::TestParamInfo<SeedRow>& i) {
                             std::string n = i.param.file;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

// Every file of the corpus has its row: an input added without one, or a
// row whose input went away, fails here.
TEST(AiFuzzSeeds, EveryInputOfTheCorpusHasItsRow)
{
    std::vector<std::string> files, rows;
    for (const auto& e : std::filesystem::directory_iterator(std::string(KOVA_SOURCE_DIR) +
                                                             "/fuzz/corpus/ai_formats_fuzz"))
        files.push_back(e.path().filename().string());
    for (const SeedRow& r : kSeedRows)
        rows.push_back(r.file);
    std::sort(files.begin(), files.end());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(files, rows);
}

}  // namespace
