// kova_ai_translate <file.big> <module.cpp>
//   Reads the AI models (type 1312) of a big file and writes the C++ of the
//   AI module that runs them (tools/lib/ai_translate.h). Fails, naming the
//   model, state and node, on code the translator does not cover; names the
//   same of a model it leaves out because the engine refuses it (a node
//   nested too deep).
// kova_ai_translate --seal <module>
//   Seals the module built from that source, in place, for the engine's
//   check before it maps a module.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/lib/ai_translate.h"
#include "tools/lib/ai_writer.h"

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--seal") {
        std::string error;
        if (!KovaTools::SealAiModuleFile(argv[2], &error)) {
            std::fprintf(stderr, "kova_ai_translate: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: kova_ai_translate <file.big> <module.cpp> | --seal <module>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kova_ai_translate: cannot read %s\n", argv[1]);
        return 1;
    }
    const KovaTools::Bytes big((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::pair<std::uint32_t, KovaTools::Bytes>> entries;
    std::string error;
    if (!KovaTools::ReadBigEntries(big, KovaTools::kTypeAiModel, &entries, &error)) {
        std::fprintf(stderr, "kova_ai_translate: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::vector<KovaTools::AiReadModel> models(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!KovaTools::ReadAiModelEntry(entries[i].first, entries[i].second, &models[i], &error)) {
            std::fprintf(stderr, "kova_ai_translate: %s: %s\n", argv[1], error.c_str());
            return 1;
        }
    std::string source;
    std::vector<std::string> notes;
    if (!KovaTools::TranslateAiModels(models, &source, &error, &notes)) {
        std::fprintf(stderr, "kova_ai_translate: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& note : notes)
        std::fprintf(stderr, "kova_ai_translate: %s\n", note.c_str());
    const std::vector<std::uint8_t> bytes(source.begin(), source.end());
    if (!KovaTools::WriteFileBytes(argv[2], bytes)) {
        std::fprintf(stderr, "kova_ai_translate: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("kova_ai_translate: %zu model(s) into %s\n", models.size() - notes.size(), argv[2]);
    return 0;
}
