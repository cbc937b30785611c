// The seed inputs of the AI formats' fuzz target (fuzz/corpus/
// ai_formats_fuzz/seed-*.bin, one resource entry each) are made here by the
// writers: the test checks that the saved seeds are what the writers make,
// and with KOVA_WRITE_FUZZ_SEEDS set it writes them again. The keys are those
// of the fuzz target's archive: models 0x10 and 0x11, a resource 0x20, a
// material 0x21, the fuzzed entry's own keys 0x1000 to 0x1002.
#include "tools/lib/ai_writer.h"
#include "tests/fuzz_seeds.h"

#include <gtest/gtest.h>

using namespace KovaTools;

namespace {

std::vector<Bytes> MakeSeeds()
{
    AiCodeRecord state;
    state.locals = 2;
    NodeWriter code;
    code.Local(6, 0, true).Int(5).Assign(1, 6).Call(1104, 3, 0x10).Wait(1, 1).ChangeState(1);
    state.nodes = code.Words();
    state.references = {{2, 0x20}, {3, 0x11}, {4, 0x21}};
    state.hasExit = true;
    state.exitWord = 1;
    AiCodeRecord function;
    function.nodes = {0, 0};
    function.references = {{1, 0x1000}};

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
    longBlock.modelKeys = {0x11, 0x1000};
    longBlock.stored = true;
    longBlock.storedKey = 0x1001;
    longBlock.storedMask = 0x1;

    std::vector<Bytes> seeds;
    seeds.push_back(MakeAiModel(full));
    seeds.push_back(MakeAiStoredMemory({forA, forB}));
    seeds.push_back(MakeAiBlockEntry(shortBlock));
    seeds.push_back(MakeAiBlockEntry(longBlock));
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
    // Scopes nested 65,000 deep (a 260 KB record), which once overflowed
    // the machine stack.
    seeds.push_back(running(NodeWriter().Scopes(65000).SmallInt(1)));
    // Texts compared whose cells name none: a number never handed out as
    // text, a low one, an odd one.
    seeds.push_back(running(NodeWriter()
                                .Assign(1, 6).Local(6, 0, true).Binary(14, 11).Int(0x7FFFFFFF).Text("Kova")
                                .Assign(1, 6).Local(6, 0, true).Binary(15, 34).Int(0x12340).Int(0x12341)));
    // A state of a whole stack of locals that changes to itself at once,
    // each change clearing them anew, which once spent the node budget on
    // changes alone.
    AiModel changing;
    AiCodeRecord again;
    again.locals = 2048;
    again.nodes = NodeWriter().ChangeState(0, false).Words();
    changing.states = {again};
    seeds.push_back(MakeAiModel(changing));
    return seeds;
}

TEST(AiFuzzSeeds, SavedSeedsAreWhatTheWritersMake)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "ai_formats_fuzz", "bin");
}

}  // namespace
