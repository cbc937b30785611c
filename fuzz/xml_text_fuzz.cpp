// Arbitrary bytes as UTF-16 text for the core library's XML reader: parsed,
// then walked the way its users walk it (every child of every element, its
// name and its text). A malformed document must end in a clean refusal, a
// well-formed one in a walk that stays inside the text.
#include <cstdint>
#include <cstring>
#include <vector>

#include "trov/core/trov_string.h"
#include "trov/core/trov_xml.h"
#include "fuzz/fuzz_outcome.h"

namespace {

// Visits the found elements depth first, bounded so a deep document cannot
// take the fuzzer's stack.
void Walk(Trov::XmlReader& reader, u32 depth)
{
    if (depth > 64 || !reader.FindChild(nullptr))
        return;
    for (u32 i = 0; i < 256; ++i) {
        const s32 found = reader.GetFound();
        reader.GetName(found);
        reader.GetText(found);
        if (!reader.FindNextChild(nullptr) || reader.GetFound() == found)
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    std::vector<char16_t> text(size / 2);
    if (!text.empty())
        std::memcpy(text.data(), data, text.size() * 2);
    const Trov::WString string(text.data(), static_cast<u32>(text.size()));
    Trov::XmlReader reader;
    const bool bParsed = reader.Parse(string);
    FuzzOutcome("document", bParsed);
    if (!bParsed)
        return 0;
    for (u32 depth = 0; depth < 64; ++depth) {
        Walk(reader, depth);
        if (!reader.EnterChild())
            break;
    }
    for (u32 i = 1; i < reader.GetElementCount(); ++i) {
        reader.GetName(static_cast<s32>(i));
        reader.GetText(static_cast<s32>(i));
    }
    return 0;
}
