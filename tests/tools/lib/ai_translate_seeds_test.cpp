// The seed inputs of the AI translator's fuzz target (fuzz/corpus/
// ai_translate_fuzz/seed-*.ent: model entries) are made here by the model
// writer: the test checks that the saved seeds are what the writer makes and
// that the translator reads and writes each (leaving out the models nested
// deeper than the engine runs), and with KOVA_WRITE_FUZZ_SEEDS set it writes
// them again.
#include "tools/lib/ai_translate.h"
#include "tests/fuzz_seeds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/lib/ai_writer.h"

using namespace KovaTools;

namespace {

AiModel OneState(const NodeWriter& w, std::uint16_t locals = 0, int exitWord = -1)
{
    AiModel m;
    AiCodeRecord r;
    r.locals = locals;
    r.nodes = w.Words();
    if (exitWord >= 0) {
        r.hasExit = true;
        r.exitWord = std::uint32_t(exitWord);
    }
    m.states = {r};
    return m;
}

struct Seed {
    Bytes entry;
    bool leftOut;  // nested deeper than the engine runs
};

std::vector<Seed> MakeSeeds()
{
    std::vector<Seed> seeds;
    {  // a call, a loop over a case, a wait, a state change, exit code
        NodeWriter w;
        w.Call(10, 1, 0x10, false).SmallInt(1);
        w.Assign(1, 6).Local(6, 0, true).SmallInt(0);
        const std::size_t top = w.Position();
        w.JumpIfFalse(0).Binary(15, 6).Local(6, 0).SmallInt(4);
        w.Local(6, 0);
        w.Node(1, 29, 1).Jump(2).Node(3, 29, 0).Jump(1);
        w.Unary(8, 6, true).Local(6, 0, true);
        w.Jump(std::int16_t(std::int64_t(top) - std::int64_t(w.Position())));
        w.PatchJump(top, w.Position());
        w.Wait(5, 1).SmallInt(2);
        w.ChangeState(0);
        const int exitWord = int(w.Position());
        w.Call(10, 1, 0x10, false).SmallInt(3).Return();
        seeds.push_back({MakeAiModel(OneState(w, 1, exitWord)), false});
    }
    {  // logical ands one level past the engine's bound
        NodeWriter w;
        w.Assign(1, 6).Local(6, 0, true);
        for (int i = 0; i < 256; ++i)
            w.Binary(11, 6);
        w.SmallInt(0);
        for (int i = 0; i < 256; ++i)
            w.Jump(2).SmallInt(1);
        w.Return();
        seeds.push_back({MakeAiModel(OneState(w, 1)), true});
    }
    {  // nots as deep as a record holds
        NodeWriter w;
        w.Assign(1, 6).Local(6, 0, true);
        for (int i = 0; i < 65000; ++i)
            w.Unary(2, 6);
        w.SmallInt(0).Return();
        seeds.push_back({MakeAiModel(OneState(w, 1)), true});
    }
    return seeds;
}

TEST(AiTranslateFuzzSeeds, SavedSeedsAreWhatTheWriterMakesAndEachIsTranslated)
{
    const std::vector<Seed> seeds = MakeSeeds();
    std::vector<Bytes> entries;
    for (const Seed& s : seeds)
        entries.push_back(s.entry);
    kova_test::ExpectSavedSeeds(entries, "ai_translate_fuzz", "ent");
    for (size_t i = 0; i < seeds.size(); ++i) {
        SCOPED_TRACE(i);
        AiReadModel model;
        std::string error, source;
        std::vector<std::string> notes;
        ASSERT_TRUE(ReadAiModelEntry(0x1000, seeds[i].entry, &model, &error)) << error;
        ASSERT_TRUE(TranslateAiModels({model}, &source, &error, &notes)) << error;
        EXPECT_EQ(notes.size(), seeds[i].leftOut ? 1u : 0u);
        EXPECT_EQ(source.find("g_oBehaviour_00001000;") == std::string::npos, seeds[i].leftOut);
    }
}

}  // namespace
