// Writes AI models into a big file for the AI translator, which turns them
// into the modules the AI core's tests and benchmarks boot: "two-modes", the
// programs of ai_two_modes_programs.h (the walk programs among them), or "bench", the benchmarks' bodies.
#include <cstdio>
#include <cstring>

#include "bench/ai_bench_program.h"
#include "tests/engine/ai/module/ai_two_modes_programs.h"
#include "tools/lib/big_writer.h"

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "two-modes") != 0 && std::strcmp(argv[1], "bench") != 0)) {
        std::fprintf(stderr, "usage: ai_module_models_writer two-modes|bench <file.big>\n");
        return 2;
    }
    KovaTools::BigFileWriter writer;
    if (std::strcmp(argv[1], "bench") == 0) {
        writer.Add(kAiBenchModelKey, KovaTools::kTypeAiModel, KovaTools::MakeAiModel(AiBenchModel()));
        writer.Add(kAiBenchCompareKey, KovaTools::kTypeAiModel, KovaTools::MakeAiModel(AiBenchCompareModel()));
    } else {
        for (const kova_test::TwoModesProgram& p : kova_test::TwoModesPrograms())
            writer.Add(p.key, KovaTools::kTypeAiModel, KovaTools::MakeAiModel(p.model));
        for (const kova_test::TwoModesProgram& p : kova_test::TwoModesWalkPrograms())
            writer.Add(p.key, KovaTools::kTypeAiModel, KovaTools::MakeAiModel(p.model));
        for (const kova_test::TwoModesNestedProgram& p : kova_test::TwoModesNestedPrograms())
            writer.Add(p.key, KovaTools::kTypeAiModel, KovaTools::MakeAiModel(p.model));
    }
    if (!writer.Write(argv[2])) {
        std::fprintf(stderr, "ai_module_models_writer: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
