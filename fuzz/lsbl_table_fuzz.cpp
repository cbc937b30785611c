// Arbitrary bytes as a localized text table ("LSBL", type 20114): built, every
// text its index names read, and freed. A damaged table must be refused
// whole; an accepted one must only name texts inside its bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/foundation/eng_language.h"
#include "trov/core/trov_bytes.h"
#include "fuzz/fuzz_outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    std::vector<u8> bytes(data, data + size);
    ENG_st_StringTable* table = ENG_fn_pstBuildStringTable(bytes.data(), static_cast<u32>(bytes.size()), "English");
    FuzzOutcome("string table", table != nullptr);
    if (!table)
        return 0;
    // Every text the index names is read to its terminator, as a lookup
    // hands it out: the table promises one after its texts area.
    for (u32 i = 0; i < table->m_ulCount; ++i) {
        const u32 offset = Trov::ReadU32Le(table->m_pIndex + 6 * u64(i) + 2);
        if (offset >= table->m_ulTextChars)
            continue;
        u32 length = 0;
        while (table->m_pTexts[offset + length])
            ++length;
        if (offset + length > table->m_ulTextChars)
            std::abort();
    }
    ENG_fn_vFreeTable(table);
    return 0;
}
