// Arbitrary bytes as one AI model entry (type 1312) read by the AI
// translator, then translated beside a model that names it as its parent:
// the reading ends in a model or a refusal, and the translation in a module's
// source, a refusal or a model left out, never in a crash or the tool's
// stack run out, however deep the code nests.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/ai_translate.h"
#include "tools/lib/ai_writer.h"
#include "fuzz/fuzz_outcome.h"

namespace {

constexpr std::uint32_t kFuzzedModel = 0x1000;
constexpr std::uint32_t kChild = 0x1001;

const KovaTools::AiReadModel& Child()
{
    static const KovaTools::AiReadModel s = [] {
        KovaTools::AiModel m;
        m.hasParent = true;
        m.parentKey = kFuzzedModel;
        m.states = {KovaTools::AiCodeRecord::Inherited(), KovaTools::AiCodeRecord::Inherited()};
        m.states[0].present = m.states[1].present = false;
        KovaTools::AiReadModel read;
        std::string error;
        KovaTools::ReadAiModelEntry(kChild, KovaTools::MakeAiModel(m), &read, &error);
        return read;
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const KovaTools::Bytes entry(data, data + size);
    KovaTools::AiReadModel model;
    std::string error;
    const bool bRead = KovaTools::ReadAiModelEntry(kFuzzedModel, entry, &model, &error);
    FuzzOutcome("model", bRead, error.c_str());
    if (!bRead)
        return 0;
    std::string source;
    std::vector<std::string> notes;
    FuzzOutcome("translation", KovaTools::TranslateAiModels({model, Child()}, &source, &error, &notes), error.c_str());
    return 0;
}
